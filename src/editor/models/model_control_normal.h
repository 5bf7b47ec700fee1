// The "Model Controls" page of the model list pane: the per-model search settings of the
// selected model (or of every model at once) and, beside them, a view of the model with its own
// zoom, scroll bars and a cursor read-out in model coordinates; "Auto Define" defines an empty
// automatic-definition model from the editor's current image.
#pragma once
#include <cstdint>

#include "editor/controls/settings_combo.h"
#include "editor/core/settings_page_base.h"
#include "editor/models/model_view.h"
#include "platform/mfc/controls.h"

class CDoc;

inline constexpr std::uint32_t kModelNormalTemplate = 2003;
inline constexpr int kModelNumberId = 1012;
inline constexpr int kAutoDefineId = 1209;

// Registers template 2003 in the editor's resource module (once).
void RegisterModelNormalTemplate();

class CModelControlNormal : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelControlNormal)

 public:
  static constexpr int kComboCount = 10;
  // In the order of the settings table: 1073, 1002, 1003, 1004, 1008, 1006, 1007, 1011, 1009, 1010.
  static const int kComboIds[kComboCount];

  CModelControlNormal();
  ~CModelControlNormal() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  void RedrawModelView();
  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

  CKelGuiComboBox& Combo(int id);
  CModelView& View() { return m_view; }

 private:
  CDoc* Document() const;
  bool ShapeContext() const;
  bool ModelShows();
  void FillLists();
  void OnNumberSelection();
  void OnNumberTyping();
  void OnNumberKillFocus();
  void OnZoomIn();
  void OnZoomOut();
  void OnAutoDefine();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);

  zwin::CComboBox m_number;
  CComboValueTable m_numberTable;
  CComboValueTable m_tables[kComboCount];
  CKelGuiComboBox m_combos[kComboCount];
  zwin::CEdit m_readOut;
  zwin::CScrollBar m_vbar;
  zwin::CScrollBar m_hbar;
  zwin::CButton m_zoomIn;
  zwin::CButton m_zoomOut;
  zwin::CStatic m_frame;
  CModelView m_view;
  ZorInt64 m_modelCount = 0;
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};
