// Buttons and statics of the framework, the colour and file dialogs.
#include <algorithm>
#include <utility>

#include "platform/mfc/controls.h"

namespace zwin {

// Turns method calls on control objects into window messages, and runs the common dialogs and
// menus behind small objects. Owner-drawn buttons and statics receive their parent's WM_DRAWITEM
// through OnChildNotify, which passes it to DrawItem. The file dialog works through a hook: the
// constructor stores the object in the dialog's structure, the hook attaches it to the hook
// window, and later notifications reach its virtual methods. Dialogs and message boxes accept only
// an owner window of the calling thread. Menu objects either own their handle or merely view it.
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CFileDialog, CWnd)

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, u"", WS_POPUP | style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr,
                  nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char16_t* text, const RECT* rect, UINT_PTR id) {
  if (!wnd) return FALSE;
  TOOLINFOW ti;
  // A rectangle tool belongs to the window itself and is told apart by id. A whole-window tool
  // belongs to the parent and carries the window handle as its id, which TTF_IDISHWND announces.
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
  // The index is widened through a signed type so that -1 stays -1 in the message parameter.
  LRESULT n = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(static_cast<std::int64_t>(index)));
  if (n < 0) return static_cast<int>(CB_ERR);
  // One unit more than the length, for the terminator that CB_GETLBTEXT writes. For "abc" n is 3,
  // the buffer holds 4, and the resize to got cuts it back to 3.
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
  // TRUE is the answer to WM_DRAWITEM that says it was processed.
  if (result) *result = TRUE;
  return true;
}
}  // namespace

BOOL CButton::Create(const char16_t* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"BUTTON", caption, style, rect, parent, id);
}

// Draws nothing, yet DrawReflected still reports the message as handled, so the base class gets no
// second chance at it.
void CButton::DrawItem(DRAWITEMSTRUCT*) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Only messages that DrawReflected declines go on to CWnd.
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
  // CC_RGBINIT is always added, as without it the dialog would ignore the initial colour in
  // rgbResult.
  m_cc.Flags = flags | CC_RGBINIT;
  // The custom colours live in this object, so changes the user makes to them are still there at
  // its next DoModal.
  m_cc.lpCustColors = m_custom;
}

INT_PTR CColorDialog::DoModal() {
  if (m_pParentWnd && m_pParentWnd->m_hWnd) m_cc.hwndOwner = GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT);
  else if (CWnd* main = AfxGetMainWnd(); main && IsWindow(main->m_hWnd)) m_cc.hwndOwner = main->m_hWnd;
  // An owner that belongs to another thread is dropped and the dialog runs without one.
  if (m_cc.hwndOwner && GetWindowThreadId(m_cc.hwndOwner) != GetCurrentThreadId()) m_cc.hwndOwner = nullptr;
  return ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}

// ---- File dialog -------------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName,
                         DWORD flags, const char16_t* filter, CWnd* parent, DWORD, BOOL vistaStyle)
    : m_bOpenFileDialog(openFileDialog), m_bVistaStyle(vistaStyle), m_pParentWnd(parent) {
  if (filter) {
    // "a|b|c|d||" -> "a\0b\0c\0d\0\0"
    m_filter = filter;
    std::replace(m_filter.begin(), m_filter.end(), u'|', u'\0');
  }
  // The list must end with an empty string, so two terminators are added even if the caller left
  // out the closing bars: "a|b" becomes a, b and the empty end. This has to happen before c_str()
  // is taken below, since growing the string may move it.
  m_filter.push_back(u'\0');
  m_filter.push_back(u'\0');
  if (defaultExtension) m_defaultExtension = defaultExtension;
  if (fileName) {
    std::u16string name = fileName;
    // At most 259 characters are copied, which leaves room for the terminator; a longer name is
    // cut.
    std::size_t n = std::min<std::size_t>(name.size(), kNameBufferSize - 1);
    std::copy_n(name.data(), n, m_szFileName);
    m_szFileName[n] = u'\0';
  }
  m_ofn.Flags = flags | OFN_ENABLEHOOK | OFN_EXPLORER;
  // These pointers lead into the object's own members, so it must stay in place for as long as
  // m_ofn is used.
  m_ofn.lpstrFilter = filter ? m_filter.c_str() : nullptr;
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = kNameBufferSize;
  m_ofn.lpstrDefExt = defaultExtension ? m_defaultExtension.c_str() : nullptr;
  m_ofn.lpfnHook = &CFileDialog::HookProc;
  // HookProc is static and gets its object back from this field at WM_INITDIALOG.
  m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
}

CFileDialog::~CFileDialog() { Detach(); }

// Connects the hook window with its CFileDialog. WM_INITDIALOG attaches the object, later messages
// find it by window handle, and WM_NCDESTROY detaches it. Messages that come before the attachment
// find no object and are left to default handling.
INT_PTR CFileDialog::HookProc(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEW*>(lParam);
    auto* self = ofn ? reinterpret_cast<CFileDialog*>(ofn->lCustData) : nullptr;
    if (self) self->Attach(hook);
    return TRUE;
  }
  auto* self = dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(hook));
  if (!self) return FALSE;
  if (message == WM_NCDESTROY) {
    self->Detach();
    return FALSE;
  }
  if (message != WM_NOTIFY) return FALSE;
  const auto* n = reinterpret_cast<const OFNOTIFYW*>(lParam);
  if (!n) return FALSE;
  LONG_PTR result = 0;
  switch (n->hdr.code) {
    case CDN_INITDONE: self->OnInitDone(); break;
    case CDN_SELCHANGE: self->OnFileNameChange(); break;
    case CDN_FOLDERCHANGE: self->OnFolderChange(); break;
    case CDN_TYPECHANGE: self->OnTypeChange(); break;
    case CDN_FILEOK: result = self->OnFileNameOK() ? 1 : 0; break;
    default: return FALSE;
  }
  // A dialog procedure's return value only says whether the message was handled; the actual
  // answer, such as the 1 from CDN_FILEOK that keeps the dialog open, travels in DWLP_MSGRESULT.
  SetWindowLongPtrW(hook, DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR CFileDialog::DoModal() {
  // Cleared on each run, so that an owner chosen by an earlier DoModal is not reused.
  m_ofn.hwndOwner = nullptr;
  if (m_pParentWnd && m_pParentWnd->m_hWnd) m_ofn.hwndOwner = GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT);
  else if (CWnd* main = AfxGetMainWnd(); main && IsWindow(main->m_hWnd)) m_ofn.hwndOwner = main->m_hWnd;
  if (m_ofn.hwndOwner && GetWindowThreadId(m_ofn.hwndOwner) != GetCurrentThreadId()) m_ofn.hwndOwner = nullptr;
  const BOOL ok = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
  Detach();
  if (ok) return IDOK;
  // Cancelling and failing both make the call return false; only an error code of 0 means that the
  // user cancelled.
  return CommDlgExtendedError() == 0 ? IDCANCEL : 0;
}

POSITION CFileDialog::GetStartPosition() const {
  return m_ofn.lpstrFile && m_ofn.lpstrFile[0] ? static_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

// After a multiple selection the buffer holds the folder, then each name, each ended by a null,
// with an extra null at the end. For "/d", "a", "b" the first call skips the folder, returns
// "/d/a" and moves position to "b"; the second returns "/d/b" and sets position to null. A single
// selection is one full path, returned at once.
CString CFileDialog::GetNextPathName(POSITION& position) const {
  const auto* p = static_cast<const char16_t*>(position);
  if (!p || !m_ofn.lpstrFile) {
    position = nullptr;
    return CString();
  }
  const char16_t* start = m_ofn.lpstrFile;
  const char16_t* end = start + m_ofn.nMaxFile;
  // The search stops at the end of the buffer, so a missing terminator does not carry it further.
  auto length = [end](const char16_t* s) { return static_cast<std::size_t>(std::find(s, end, u'\0') - s); };
  const std::size_t folderLength = length(start);
  const char16_t* afterFolder = start + folderLength + 1;
  // The flag alone is not enough: if only one file was picked, nothing follows the first string
  // and that string is already the whole path.
  const bool multiple = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && afterFolder < end && *afterFolder != u'\0';
  if (!multiple) {
    position = nullptr;
    return CString(std::u16string(start, folderLength).c_str());
  }
  if (p == start) p = afterFolder;
  const std::size_t nameLength = length(p);
  std::u16string path(start, folderLength);
  // A folder that already ends in a slash, such as the root, gets no second one.
  if (path.empty() || path.back() != u'/') path.push_back(u'/');
  path.append(p, nameLength);
  const char16_t* next = p + nameLength + 1;
  position = next < end && *next != u'\0' ? static_cast<POSITION>(next) : nullptr;
  return CString(path.c_str());
}

CString CFileDialog::GetPathName() const {
  POSITION position = GetStartPosition();
  return position ? GetNextPathName(position) : CString();
}

CString CFileDialog::GetFileName() const {
  std::u16string path = GetPathName().GetString();
  std::size_t slash = path.rfind(u'/');
  return CString(slash == std::u16string::npos ? path.c_str() : path.substr(slash + 1).c_str());
}

CString CFileDialog::GetFileExt() const {
  std::u16string name = GetFileName().GetString();
  // Only the part after the last dot counts: "a.tar.gz" gives "gz", while a name without a dot
  // gives an empty string.
  std::size_t dot = name.rfind(u'.');
  return CString(dot == std::u16string::npos ? u"" : name.substr(dot + 1).c_str());
}

CString CFileDialog::GetFolderPath() const {
  // The object is attached to the hook window, whose parent is the real file dialog. Before and
  // after the run there is no handle and the result is empty.
  HWND dialog = m_hWnd ? ::zwin::GetParent(m_hWnd) : nullptr;
  if (!dialog) return CString();
  auto needed = SendMessageW(dialog, CDM_GETFOLDERPATH, 0, 0);
  if (needed <= 0) return CString();
  std::u16string text(static_cast<std::size_t>(needed), u'\0');
  SendMessageW(dialog, CDM_GETFOLDERPATH, static_cast<WPARAM>(needed), reinterpret_cast<LPARAM>(text.data()));
  // The reported size includes the terminator: for "/d" it is 3, and the text is cut to 2.
  text.resize(static_cast<std::size_t>(needed - 1));
  return CString(text.c_str());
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
// Viewing objects by handle value, one map per thread. The map owns them, so callers must not
// delete what FromHandle returns.
thread_local std::unordered_map<std::uint64_t, std::unique_ptr<CMenu>> tTemporaryMenus;
}  // namespace

CMenu::~CMenu() {
  if (!m_bTemporary) DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu || !IsMenu(menu)) return nullptr;
  // Repeated calls for the same handle on one thread answer the same object. The pointer stays
  // valid as the map grows, because the map holds the object through a unique_ptr.
  auto& temp = tTemporaryMenus[HandleValue(menu)];
  if (!temp) {
    temp = std::make_unique<CMenu>();
    temp->m_hMenu = menu;
    temp->m_bTemporary = true;
  }
  return temp.get();
}

BOOL CMenu::Attach(HMENU menu) {
  // Refuses to replace a handle already held, which would otherwise be lost without being
  // destroyed.
  if (!menu || m_hMenu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() { return std::exchange(m_hMenu, nullptr); }

BOOL CMenu::LoadMenu(UINT id) {
  // Checked before loading, because Attach would refuse the new menu and leave it without an
  // owner.
  if (m_hMenu) return FALSE;
  HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(id), RT_MENU);
  return Attach(LoadMenuW(module, MAKEINTRESOURCEW(id)));
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  // Detach empties m_hMenu first, so a second call or the destructor finds nothing to destroy. The
  // zwin:: prefix selects the free function instead of this method.
  return zwin::DestroyMenu(Detach());
}

}  // namespace zwin
