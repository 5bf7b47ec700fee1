// The framework's wrappers of the standard controls: buttons and statics with their owner-drawn
// DrawItem (reached through the parent's reflected WM_DRAWITEM); menus.
#pragma once
#include <memory>
#include <unordered_map>

#include "platform/mfc/afxwin.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/standard_controls.h"

namespace zwin {

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  using CWnd::Create;
  BOOL Create(const char16_t* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight ? 1 : 0); }
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Called for BS_OWNERDRAW buttons; a button that is owner-drawn must override it.
  virtual void DrawItem(DRAWITEMSTRUCT* dis);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  using CWnd::Create;
  BOOL Create(const char16_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  // Called for SS_OWNERDRAW statics; a static that is owner-drawn must override it.
  virtual void DrawItem(DRAWITEMSTRUCT* dis);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  void SetSel(int start, int end, BOOL noScroll = FALSE) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(static_cast<std::int64_t>(start)), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
  }
  void GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
  }
  void ReplaceSel(const char16_t* text) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
  void LimitText(int chars = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(chars)); }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly ? 1 : 0)); }
};

class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
 public:
  int GetScrollPos() const { return zwin::GetScrollPos(m_hWnd, SB_CTL); }
  int SetScrollPos(int pos, BOOL redraw = TRUE) { return zwin::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
  void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE) { zwin::SetScrollRange(m_hWnd, SB_CTL, minPos, maxPos, redraw); }
  void GetScrollRange(int* minPos, int* maxPos) const { zwin::GetScrollRange(m_hWnd, SB_CTL, minPos, maxPos); }
  BOOL SetScrollInfo(SCROLLINFO* info, BOOL redraw = TRUE) { return zwin::SetScrollInfo(m_hWnd, SB_CTL, info, redraw) != 0 || info; }
  BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL) const {
    if (info) info->fMask = mask;
    return zwin::GetScrollInfo(m_hWnd, SB_CTL, info);
  }
  int GetScrollLimit() const { return zwin::GetScrollLimit(m_hWnd, SB_CTL); }
  BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) { return zwin::EnableScrollBar(m_hWnd, SB_CTL, arrows); }
};

// The combo box; InsertString is virtual (a derived combo may keep its own table in step).
class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  int AddString(const char16_t* text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  virtual int InsertString(int index, const char16_t* text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(static_cast<std::int64_t>(index)),
                                        reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(static_cast<std::int64_t>(index)))); }
  int GetLBTextLen(int index) const { return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(static_cast<std::int64_t>(index)))); }
  // The entry's text; an index out of range leaves text as it was and answers CB_ERR.
  int GetLBText(int index, CString& text) const;
  UINT_PTR GetItemData(int index) const { return static_cast<UINT_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(static_cast<std::int64_t>(index)))); }
  int SetItemData(int index, UINT_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(static_cast<std::int64_t>(index)), static_cast<LPARAM>(data)));
  }
  int FindStringExact(int start, const char16_t* text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(static_cast<std::int64_t>(start)), reinterpret_cast<LPARAM>(text)));
  }
  int FindString(int start, const char16_t* text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(static_cast<std::int64_t>(start)), reinterpret_cast<LPARAM>(text)));
  }
  BOOL SetEditSel(int start, int end) {
    return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, static_cast<LPARAM>(MAKELPARAM(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end)) & 0xFFFFFFFF)));
  }
  DWORD GetEditSel() const { return static_cast<DWORD>(SendMessage(CB_GETEDITSEL)); }
  BOOL LimitText(int chars) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(chars))); }
  int GetItemHeight(int index) const { return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(static_cast<std::int64_t>(index)))); }
  int SetItemHeight(int index, UINT height) {
    return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(static_cast<std::int64_t>(index)), height));
  }
  int GetDroppedWidth() const { return static_cast<int>(SendMessage(CB_GETDROPPEDWIDTH)); }
  int SetDroppedWidth(UINT width) { return static_cast<int>(SendMessage(CB_SETDROPPEDWIDTH, width)); }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show ? 1 : 0); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
  BOOL GetComboBoxInfo(COMBOBOXINFO* info) const { return zwin::GetComboBoxInfo(m_hWnd, info); }
};

class CSliderCtrl : public CWnd {
  DECLARE_DYNAMIC(CSliderCtrl)
 public:
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  void SetRange(int minPos, int maxPos, BOOL redraw = FALSE) {
    SendMessage(TBM_SETRANGE, redraw ? 1 : 0,
                static_cast<LPARAM>(MAKELPARAM(static_cast<std::uint16_t>(minPos), static_cast<std::uint16_t>(maxPos)) & 0xFFFFFFFF));
  }
  void GetRange(int& minPos, int& maxPos) const {
    minPos = static_cast<int>(SendMessage(TBM_GETRANGEMIN));
    maxPos = static_cast<int>(SendMessage(TBM_GETRANGEMAX));
  }
  int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
  int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
  int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
  int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
  void GetThumbRect(RECT* r) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(r)); }
};

class CTabCtrl : public CWnd {
  DECLARE_DYNAMIC(CTabCtrl)
 public:
  int InsertItem(int index, const char16_t* text) {
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char16_t*>(text);
    return static_cast<int>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
  }
  BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(static_cast<std::int64_t>(index)))); }
  void SetCurFocus(int index) { SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(static_cast<std::int64_t>(index))); }
  BOOL GetItemRect(int index, RECT* r) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
  }
  void AdjustRect(BOOL larger, RECT* r) { SendMessage(TCM_ADJUSTRECT, larger ? 1 : 0, reinterpret_cast<LPARAM>(r)); }
};

class CToolTipCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolTipCtrl)
 public:
  using CWnd::Create;
  BOOL Create(CWnd* parent, DWORD style = 0);
  // A window tool (rect null: the window itself, TTF_IDISHWND) or a rectangle of the window with
  // an id; text LPSTR_TEXTCALLBACKW asks the window at every showing.
  BOOL AddTool(CWnd* wnd, const char16_t* text = LPSTR_TEXTCALLBACKW, const RECT* rect = nullptr, UINT_PTR id = 0);
  void DelTool(CWnd* wnd, UINT_PTR id = 0);
  void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
  int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
  void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate ? 1 : 0); }
  void SetDelayTime(UINT delay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, delay); }
  int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
  void Pop() { SendMessage(TTM_POP); }
};

// The colour dialog: DoModal answers IDOK (GetColor the choice) or IDCANCEL.
class CColorDialog : public CObject {
 public:
  explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
  virtual INT_PTR DoModal();
  COLORREF GetColor() const { return m_cc.rgbResult; }
  CHOOSECOLORW m_cc;

 private:
  CWnd* m_pParentWnd;
  COLORREF m_custom[16] = {};
};

// The file dialog. The filter is given as "description|patterns|...||". While the dialog runs the
// object is the hook's child dialog of the file dialog (GetParent() is the file dialog itself, which
// answers the CDM_ messages), and the file dialog's notifications reach the virtual operations.
// DoModal answers IDOK, IDCANCEL, or 0 when the dialog failed (CommDlgExtendedError tells why).
using POSITION = const void*;
class CFileDialog : public CWnd {
  DECLARE_DYNAMIC(CFileDialog)

 public:
  static constexpr DWORD kNameBufferSize = 260;
  explicit CFileDialog(BOOL openFileDialog, const char16_t* defaultExtension = nullptr,
                       const char16_t* fileName = nullptr, DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       const char16_t* filter = nullptr, CWnd* parent = nullptr, DWORD size = 0,
                       BOOL vistaStyle = TRUE);
  ~CFileDialog() override;
  virtual INT_PTR DoModal();

  // The first selected path (the single path, or the folder joined with the first name).
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  // The selected paths in turn: a position over lpstrFile, null after the last.
  POSITION GetStartPosition() const;
  CString GetNextPathName(POSITION& position) const;
  // While the dialog runs: the current folder and the text of the file-name field.
  CString GetFolderPath() const;

  OPENFILENAMEW m_ofn;
  BOOL m_bOpenFileDialog;
  BOOL m_bVistaStyle;

 protected:
  virtual void OnInitDone() {}
  virtual void OnFileNameChange() {}
  virtual void OnFolderChange() {}
  virtual void OnTypeChange() {}
  // Non-zero keeps the dialog open.
  virtual BOOL OnFileNameOK() { return FALSE; }

 private:
  static INT_PTR HookProc(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
  std::u16string m_filter;       // with its "\0" separators
  std::u16string m_defaultExtension;
  char16_t m_szFileName[kNameBufferSize] = {};
  CWnd* m_pParentWnd;
};

// A message box over the calling thread's main window (else its active window), captioned with
// the application's name ("ZORKEL" without an application).
int AfxMessageBox(const char16_t* text, UINT type = MB_OK, UINT helpId = 0);

// A menu object; it destroys its menu when it goes (unless detached). GetSubMenu and FromHandle
// answer objects that only view a menu (kept for the thread's life, never destroying it).
class CMenu : public CObject {
 public:
  CMenu() = default;
  ~CMenu() override;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }
  static CMenu* FromHandle(HMENU menu);
  BOOL Attach(HMENU menu);
  HMENU Detach();
  BOOL CreateMenu() { return Attach(zwin::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(zwin::CreatePopupMenu()); }
  // The menu resource of the module that holds it (AfxFindResourceHandle).
  BOOL LoadMenu(UINT id);
  BOOL DestroyMenu();
  CMenu* GetSubMenu(int position) const { return FromHandle(zwin::GetSubMenu(m_hMenu, position)); }
  UINT CheckMenuItem(UINT item, UINT check) { return zwin::CheckMenuItem(m_hMenu, item, check); }
  UINT EnableMenuItem(UINT item, UINT enable) { return zwin::EnableMenuItem(m_hMenu, item, enable); }
  BOOL DeleteMenu(UINT item, UINT flags) { return zwin::DeleteMenu(m_hMenu, item, flags); }
  BOOL RemoveMenu(UINT item, UINT flags) { return zwin::RemoveMenu(m_hMenu, item, flags); }
  BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char16_t* text = nullptr) {
    return zwin::AppendMenuW(m_hMenu, flags, idOrPopup, text);
  }
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, const char16_t* text = nullptr) {
    return zwin::InsertMenuW(m_hMenu, position, flags, idOrPopup, text);
  }
  int GetMenuItemCount() const { return zwin::GetMenuItemCount(m_hMenu); }
  UINT GetMenuItemID(int position) const { return zwin::GetMenuItemID(m_hMenu, position); }
  UINT GetMenuState(UINT item, UINT flags) const { return zwin::GetMenuState(m_hMenu, item, flags); }
  int GetMenuString(UINT item, CString& text, UINT flags) const {
    text = CString(zwin::GetMenuString(m_hMenu, item, flags));
    return text.GetLength();
  }
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr) {
    return zwin::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
  }

 private:
  bool m_bTemporary = false;
};

}  // namespace zwin
