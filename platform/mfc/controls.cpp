// Buttons and statics of the framework.
#include <utility>

#include "platform/mfc/controls.h"

namespace zwin {

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, u"", WS_POPUP | style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr,
                  nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char16_t* text, const RECT* rect, UINT_PTR id) {
  if (!wnd) return FALSE;
  TOOLINFOW ti;
  if (rect) {
    ti.hwnd = wnd->m_hWnd;
    ti.uId = id;
    ti.rect = *rect;
  } else {
    ti.hwnd = zwin::GetParent(wnd->m_hWnd);
    ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    ti.uFlags = TTF_IDISHWND;
  }
  ti.lpszText = const_cast<char16_t*>(text);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
  if (!wnd) return;
  TOOLINFOW ti;
  ti.hwnd = wnd->m_hWnd;
  ti.uId = id;
  SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

int CComboBox::GetLBText(int index, CString& text) const {
  LRESULT n = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(static_cast<std::int64_t>(index)));
  if (n < 0) return static_cast<int>(CB_ERR);
  std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
  LRESULT got = SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(static_cast<std::int64_t>(index)), reinterpret_cast<LPARAM>(buffer.data()));
  if (got < 0) return static_cast<int>(CB_ERR);
  buffer.resize(static_cast<std::size_t>(got));
  text = CString(buffer);
  return static_cast<int>(got);
}

namespace {
// The reflected WM_DRAWITEM of an owner-drawn control: its DrawItem draws, and the parent's
// message counts as handled.
template <class Control>
bool DrawReflected(Control& control, UINT message, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return false;
  control.DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
  if (result) *result = TRUE;
  return true;
}
}  // namespace

BOOL CButton::Create(const char16_t* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"BUTTON", caption, style, rect, parent, id);
}

void CButton::DrawItem(DRAWITEMSTRUCT*) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return DrawReflected(*this, message, lParam, result) || CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CStatic::Create(const char16_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"STATIC", text, style, rect, parent, id);
}

void CStatic::DrawItem(DRAWITEMSTRUCT*) {}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return DrawReflected(*this, message, lParam, result) || CWnd::OnChildNotify(message, wParam, lParam, result);
}

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : m_pParentWnd(parent) {
  for (COLORREF& c : m_custom) c = RGB(255, 255, 255);
  m_cc.rgbResult = initial;
  m_cc.Flags = flags | CC_RGBINIT;
  m_cc.lpCustColors = m_custom;
}

INT_PTR CColorDialog::DoModal() {
  if (m_pParentWnd && m_pParentWnd->m_hWnd) m_cc.hwndOwner = GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT);
  else if (CWnd* main = AfxGetMainWnd(); main && IsWindow(main->m_hWnd)) m_cc.hwndOwner = main->m_hWnd;
  if (m_cc.hwndOwner && GetWindowThreadId(m_cc.hwndOwner) != GetCurrentThreadId()) m_cc.hwndOwner = nullptr;
  return ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}

int AfxMessageBox(const char16_t* text, UINT type, UINT) {
  HWND owner = nullptr;
  if (CWnd* main = AfxGetMainWnd(); main && IsWindow(main->m_hWnd)) owner = main->m_hWnd;
  if (!owner) owner = GetActiveWindow();
  if (owner && GetWindowThreadId(owner) != GetCurrentThreadId()) owner = nullptr;
  CWinApp* app = AfxGetApp();
  const char16_t* caption = app && app->m_pszAppName ? app->m_pszAppName : u"ZORKEL";
  return MessageBoxW(owner, text, caption, type);
}

// ---- Menus ---------------------------------------------------------------------------------------

namespace {
thread_local std::unordered_map<std::uint64_t, std::unique_ptr<CMenu>> tTemporaryMenus;
}  // namespace

CMenu::~CMenu() {
  if (!m_bTemporary) DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu || !IsMenu(menu)) return nullptr;
  auto& temp = tTemporaryMenus[HandleValue(menu)];
  if (!temp) {
    temp = std::make_unique<CMenu>();
    temp->m_hMenu = menu;
    temp->m_bTemporary = true;
  }
  return temp.get();
}

BOOL CMenu::Attach(HMENU menu) {
  if (!menu || m_hMenu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() { return std::exchange(m_hMenu, nullptr); }

BOOL CMenu::LoadMenu(UINT id) {
  if (m_hMenu) return FALSE;
  HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(id), RT_MENU);
  return Attach(LoadMenuW(module, MAKEINTRESOURCEW(id)));
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  return zwin::DestroyMenu(Detach());
}

}  // namespace zwin
