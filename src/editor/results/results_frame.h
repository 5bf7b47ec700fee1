// The "Results" window that ZkelGetResult opens: a dialog around a flat results list with the
// buttons Copy, Copy With Headers, Delete, Delete All and Close.
#pragma once
#include "editor/results/result_control.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"

inline constexpr unsigned kResultsFrameTemplate = 177;
inline constexpr int kResultsCopy = 1283, kResultsCopyWithHeaders = 1233, kResultsDelete = 1231,
                     kResultsDeleteAll = 1230, kResultsClose = 1232;

class CResultsFrame : public zwin::CDialog {
 public:
  // Without forModal the window is made at once, modeless.
  CResultsFrame(zwin::CWnd* owner, bool forModal);
  ~CResultsFrame() override;
  void SetTitle(const char16_t* title) { m_title = title ? title : u""; }
  CResultControl& List() { return m_list; }
  zwin::BOOL OnInitDialog() override;

 protected:
  void OnSizing(zwin::UINT edge, zwin::RECT* r);
  void OnSize(zwin::UINT type, int cx, int cy);
  void OnGetMinMaxInfo(zwin::MINMAXINFO* info);
  void OnCopy() { m_list.CopySelectionToClipboard(false); }
  void OnCopyWithHeaders() { m_list.CopySelectionToClipboard(true); }
  void OnDeleteSelected() { m_list.DeleteSelectedRows(); }
  void OnDeleteAll() { m_list.ClearRows(); }
  void OnClose() { EndDialog(zwin::IDOK); }
  DECLARE_MESSAGE_MAP()

 private:
  void CreateList();
  std::u16string m_title = u"Results";
  int m_lastWidth = 0, m_lastHeight = 0;
  zwin::UINT m_edge = 0;
  bool m_initialised = false;
  int m_minWidth = 0, m_minHeight = 0;
  // Members go in reverse: the list first, then the buttons and the title.
  zwin::CButton m_copy, m_copyWithHeaders, m_delete, m_deleteAll, m_close;
  CResultControl m_list;
};

// Registers template 177 in the editor's resource module (once).
void RegisterResultsFrameTemplate();
