// Run-time classes, command targets, the window objects with their handle map, subclassing,
// message maps with reflection, pretranslation and data exchange.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/mfc/afxwin.h"
#include "platform/ui/menu.h"

namespace zwin {

// ---- Run-time classes ----------------------------------------------------------------------------

namespace {
std::mutex& ClassMutex() {
  static std::mutex m;
  return m;
}
// Function-local, so the map exists by the time the first AfxClassInit uses it, even when that
// happens during static initialisation of another source file.
std::map<std::string, CRuntimeClass*>& ClassRegistry() {
  static std::map<std::string, CRuntimeClass*> r;
  return r;
}
}  // namespace

// Stores the pointer itself, so the class object must outlive the registry. A second registration
// under the same name replaces the first.
AfxClassInit::AfxClassInit(CRuntimeClass* cls) {
  std::lock_guard lock(ClassMutex());
  ClassRegistry()[cls->m_lpszClassName] = cls;
}

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// Walks from this class up through the base getters, so a class counts as derived from itself. A
// null base is derived from by none, and the walk ends with false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr) {
    if (c == base) return true;
    // A class that names itself as its base would keep the loop going for ever.
    if (c->m_pfnGetBaseClass && c->m_pfnGetBaseClass() == c) break;
  }
  return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* className) {
  if (!className) return nullptr;
  std::lock_guard lock(ClassMutex());
  auto it = ClassRegistry().find(className);
  if (it != ClassRegistry().end()) return it->second;
  // A name nobody registered: a misspelt name, or a class whose object a static link left out.
  // Said once a name, on standard error, as the window that wanted it stays empty.
  static std::set<std::string> reported;
  // The insert succeeds once per name, which limits the message to one line. The set has no lock
  // of its own: the class mutex taken above guards it.
  if (reported.insert(className).second)
    std::fprintf(stderr, "zwin: no run-time class \"%s\" can be made (it is not registered)\n", className);
  return nullptr;
}

// Gives null both for an unknown name and for a known class without a factory function, so callers
// have one failure to test.
CObject* CRuntimeClass::CreateObject(const char* className) {
  const CRuntimeClass* c = FromName(className);
  return c ? c->CreateObject() : nullptr;
}

CRuntimeClass* CObject::GetThisClass() {
  static CRuntimeClass rc{"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};
  return &rc;
}
CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }

CRuntimeClass* CCmdTarget::GetThisClass() {
  static CRuntimeClass rc{"CCmdTarget", static_cast<int>(sizeof(CCmdTarget)), nullptr, &CObject::GetThisClass};
  return &rc;
}
CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return GetThisClass(); }

// ---- Message maps --------------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // An entry with a null function ends a table. The search loops test nothing else, so a table
  // without that last entry would be read past its end.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the most derived map first and then its bases, so a derived entry hides a base one.
// Commands and notifications must match the code and fall within nID to nLastID: an entry for 10
// to 20 takes id 15 but not 21. Reflected ones compare the code only, since the control handles
// its own message, and other messages match by number alone.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  bool ranged = message == WM_COMMAND || message == WM_NOTIFY;
  bool reflected = message == WM_REFLECT_BASE + WM_COMMAND || message == WM_REFLECT_BASE + WM_NOTIFY;
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      if (e->nMessage != message) continue;
      if (ranged && (e->nCode != code || id < e->nID || id > e->nLastID)) continue;
      if (reflected && e->nCode != code) continue;
      return e;
    }
    if (map->pfnGetBaseMap && map->pfnGetBaseMap() == map) break;
  }
  return nullptr;
}

// Tries the matching entries from the most derived map towards the base until one handles the
// message. The result is written only on success, so a caller's value survives when all of them
// decline.
bool CCmdTarget::OnCmdMsg(UINT message, UINT id, UINT code, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const AFX_MSGMAP* map = GetMessageMap();
  for (;;) {
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(map, message, code, id);
    if (!e) return false;
    LRESULT r = 0;
    if (e->pfn(this, wParam, lParam, &r)) {
      if (result) *result = r;
      return true;
    }
    // An _EX handler that declined: look further down the chain after this entry's map.
    const AFX_MSGMAP* owner = map;
    // The entry does not say which map holds it, so the chain is searched again by address.
    // Continuing from that map's base is what guarantees progress: searching the same map again
    // would find the declining entry each time.
    for (const AFX_MSGMAP* m = map; m; m = m->pfnGetBaseMap ? m->pfnGetBaseMap() : nullptr) {
      bool here = false;
      for (const AFX_MSGMAP_ENTRY* x = m->lpEntries; x->pfn; ++x)
        if (x == e) here = true;
      if (here) {
        owner = m;
        break;
      }
    }
    map = owner->pfnGetBaseMap ? owner->pfnGetBaseMap() : nullptr;
    if (!map) return false;
  }
}

// ---- Handle map ----------------------------------------------------------------------------------

namespace {
std::mutex& MapMutex() {
  static std::mutex m;
  return m;
}
// Holds the windows bound to long-lived objects, at most one object a handle. It is allocated once
// and not freed, so window objects destroyed at program exit can still remove themselves.
std::unordered_map<std::uint64_t, CWnd*>& PermanentMap() {
  static auto* m = new std::unordered_map<std::uint64_t, CWnd*>;
  return *m;
}

// Kept per thread: the stack of messages that AfxWndProc is handling, and the wrappers that
// FromHandle makes for windows without an object of their own.
struct ThreadState {
  std::vector<MSG> messages;  // the messages being handled, innermost last
  std::unordered_map<std::uint64_t, std::unique_ptr<CWnd>> temporaries;
  ~ThreadState() {
    // The wrappers do not own their windows. Without a handle, the CWnd destructor leaves both the
    // window and the permanent map alone.
    for (auto& [h, w] : temporaries) w->m_hWnd = nullptr;
  }
};
thread_local ThreadState tState;
}  // namespace

// The lock covers the lookup only and does not keep the object alive after the return.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard lock(MapMutex());
  auto it = PermanentMap().find(HandleValue(hwnd));
  return it == PermanentMap().end() ? nullptr : it->second;
}

// Prefers the permanent object and otherwise makes a wrapper, or reuses the one this thread
// already has for the handle. A wrapper lasts until AfxDeleteTempMap or the end of the thread, so
// its pointer must not be stored. Null and dead handles give null.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  if (!IsWindow(hwnd)) return nullptr;
  auto& temp = tState.temporaries[HandleValue(hwnd)];
  if (!temp) {
    temp = std::make_unique<CWnd>();
    temp->m_hWnd = hwnd;
    temp->m_bTemporary = true;
  }
  return temp.get();
}

void AfxDeleteTempMap() {
  for (auto& [h, w] : tState.temporaries) w->m_hWnd = nullptr;
  tState.temporaries.clear();
}

int AfxLiveWindowObjects() {
  std::lock_guard lock(MapMutex());
  return static_cast<int>(PermanentMap().size());
}

// Keeps the pairing one to one: it refuses when this object already has a window or when the
// handle already has a permanent object. Temporary wrappers do not count.
BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || m_hWnd) return FALSE;
  std::lock_guard lock(MapMutex());
  if (!PermanentMap().emplace(HandleValue(hwnd), this).second) return FALSE;
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h && !m_bTemporary) {
    std::lock_guard lock(MapMutex());
    auto it = PermanentMap().find(HandleValue(h));
    // The entry is removed only if it names this object, so a stale handle value cannot unregister
    // another object's window.
    if (it != PermanentMap().end() && it->second == this) PermanentMap().erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

// Attaches before the procedure is swapped, because AfxWndProc finds the object through the
// permanent map. PreSubclassWindow runs in between: m_hWnd is already usable there, but messages
// still go to the old procedure.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
  PreSubclassWindow();
  m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // If the window already ran AfxWndProc, keeping that as the previous procedure would make
  // DefWindowProc call back into this object without end. Null sends defaults to DefWindowProcW
  // instead.
  if (m_pfnSuper == &AfxWndProc) m_pfnSuper = nullptr;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  // A missing control needs no test of its own: GetDlgItem gives null, which SubclassWindow
  // refuses.
  return parent ? SubclassWindow(zwin::GetDlgItem(parent->m_hWnd, static_cast<int>(id))) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (!m_hWnd) return nullptr;
  // Must come before Detach, which clears m_hWnd. With no saved procedure the window is left with
  // DefWindowProcW.
  SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper ? m_pfnSuper : &DefWindowProcW));
  m_pfnSuper = nullptr;
  return Detach();
}

// ---- Window objects ------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// Destroys the window if it still exists and belongs to this thread, as Win32 lets only the
// creating thread destroy a window. Messages sent meanwhile still reach this object, but virtual
// calls now end in CWnd's versions, since the derived parts are already gone. A derived class that
// needs its own handlers during destruction must call DestroyWindow earlier.
CWnd::~CWnd() {
  if (m_hWnd && !m_bTemporary) {
    if (IsWindow(m_hWnd) && GetWindowThreadId(m_hWnd) == GetCurrentThreadId()) ::zwin::DestroyWindow(m_hWnd);
    Detach();
  }
}

// Called from within CreateWindowExW with the CWnd that CreateEx passed, to bind the new handle
// while creation is still under way.
void AfxCreateHook(HWND hwnd, void* context) {
  auto* w = static_cast<CWnd*>(context);
  // Cleared first, so that a further window created while this one is being made is not bound to
  // the same object.
  SetThreadCreateHook(nullptr, nullptr);
  if (!w->Attach(hwnd)) return;
  w->m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
}

// Supplies a class with double clicks and an arrow cursor when the caller named none. Overrides
// may change any field, as CreateEx creates the window from the structure afterwards, and
// returning FALSE cancels the creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, void* param) {
  if (m_hWnd) return FALSE;
  CREATESTRUCTW cs;
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = windowName;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.hwndParent = parent;
  cs.hMenu = idOrMenu;
  cs.hInstance = AfxGetInstanceHandle();
  cs.lpCreateParams = param;
  if (!PreCreateWindow(cs)) return FALSE;
  SetThreadCreateHook(&AfxCreateHook, this);
  HWND h = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                           cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // The hook clears itself when it runs. This covers a creation that failed before reaching it,
  // which would otherwise leave a pointer to this object for the thread's next window.
  SetThreadCreateHook(nullptr, nullptr);
  return h != nullptr;
}

// Turns the rectangle into position and size: {10, 20, 110, 50} becomes x 10, y 20, width 100,
// height 30. For a child window the menu argument carries the control id, hence the conversion of
// id to HMENU.
BOOL CWnd::Create(const char16_t* className, const char16_t* windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  HandleFromValue<HMENU>(static_cast<std::uint64_t>(id)), context);
}

// WM_NCDESTROY arrives during this call and detaches the object. When no other handler of the
// object is running, PostNcDestroy also runs before the return and may delete it, so callers must
// not rely on the object afterwards.
BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::zwin::DestroyWindow(m_hWnd);
}

// The procedure of every attached window. It records the message for Default, counts how deeply
// the object is nested in its own handlers, and passes the message to the virtual WindowProc. A
// handle without an object, as after the detach in WM_NCDESTROY, gets the system default.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* w = CWnd::FromHandlePermanent(hwnd);
  if (!w) return DefWindowProcW(hwnd, message, wParam, lParam);
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  tState.messages.push_back(m);
  ++w->m_nHandlerDepth;
  // Runs on every way out, exceptions included. If a WM_COMMAND handler (depth 1) destroys its
  // window, WM_NCDESTROY arrives at depth 2 and only sets the flag. PostNcDestroy then waits until
  // the command handler has returned and the depth is 0, so the object is not deleted beneath it.
  struct Exit {
    CWnd* w;
    ~Exit() {
      tState.messages.pop_back();
      if (--w->m_nHandlerDepth == 0 && w->m_bPostNcDestroyPending) {
        w->m_bPostNcDestroyPending = false;
        w->PostNcDestroy();  // may delete the object
      }
    }
  } exit{w};
  return w->WindowProc(message, wParam, lParam);
}

// Points into the thread's message stack. A nested message may reallocate that stack, so copy the
// fields before doing anything that sends messages.
const MSG* CWnd::GetCurrentMessage() { return tState.messages.empty() ? nullptr : &tState.messages.back(); }

// Repeats the current message with its original parameters, whatever the handler did to its own
// copies. The fields are read before the call, so nested messages that move the stack do no harm.
// Outside a handler it does nothing and gives 0.
LRESULT CWnd::Default() {
  const MSG* m = GetCurrentMessage();
  return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  if (!OnWndMsg(message, wParam, lParam, &r)) r = DefWindowProc(message, wParam, lParam);
  return r;
}

// Sorts a message by kind: commands and notifications go through their virtual handlers, owner
// drawing may go back to the control, and the rest is looked up in the message map. FALSE makes
// WindowProc call the default procedure.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    if (!lParam) return FALSE;
    return OnNotify(wParam, lParam, result);
  }
  if (message == WM_NCDESTROY) {
    *result = Default();
    HWND h = m_hWnd;
    // Done after Default, which still needs m_hWnd and the saved procedure, and before Detach,
    // which clears the handle. The window gets its earlier procedure back if it still exists.
    if (m_pfnSuper && IsWindow(h)) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Detach();
    m_bPostNcDestroyPending = true;  // runs when the outermost handler of this object returns
    return TRUE;
  }
  if (message == WM_DRAWITEM && lParam && !AfxFindMessageEntry(GetMessageMap(), message, 0, 0)) {
    // No handler of the parent's own: the control draws itself.
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    // Menu items have no control window to reflect to. They return FALSE and so reach the default
    // procedure, as do controls without a permanent object.
    if (dis->CtlType == ODT_MENU || !ReflectChildNotify(dis->hwndItem, message, wParam, lParam, result)) return FALSE;
    *result = TRUE;
    return TRUE;
  }
  UINT code = 0;
  if (message == WM_REFLECT_BASE + WM_COMMAND) code = HIWORD(wParam);
  if (message == WM_REFLECT_BASE + WM_NOTIFY) code = reinterpret_cast<const NMHDR*>(lParam)->code;
  const AFX_MSGMAP* map = GetMessageMap();
  // The id is 0 because the search ignores it here: WM_COMMAND and WM_NOTIFY have already returned
  // above.
  const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(map, message, code, 0);
  if (!e) return FALSE;
  if (message >= WM_REFLECT_BASE) {
    // Reflected entries may decline (the _EX forms): route like commands.
    return CCmdTarget::OnCmdMsg(message, 0, code, wParam, lParam, result);
  }
  LRESULT r = 0;
  // Unlike a reflected message, one declined here is not offered to base maps. It goes to the
  // default procedure.
  if (!e->pfn(this, wParam, lParam, &r)) return FALSE;
  *result = r;
  return TRUE;
}

// Only children with a permanent object can take their own notifications. For other controls FALSE
// lets the parent carry on with its own map.
BOOL CWnd::ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  CWnd* c = FromHandlePermanent(child);
  return c ? c->OnChildNotify(message, wParam, lParam, result) : FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  // Adding the base gives the child's map a separate number, so its entry for a reflected
  // WM_COMMAND is not confused with commands sent to the child itself.
  BOOL handled = OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, &r);
  if (handled && result) *result = r;
  return handled;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the id and the high word the code: 0x00010005 is id 5 with code 1. Menu
  // commands carry no control handle and skip the reflection below.
  UINT id = LOWORD(wParam), code = HIWORD(wParam);
  auto control = reinterpret_cast<HWND>(lParam);
  if (control && ReflectChildNotify(control, WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  return OnCmdMsg(WM_COMMAND, id, code, wParam, lParam, nullptr);
}

// The control gets the first chance, and the parent's map sees only what the control did not
// handle.
BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* n = reinterpret_cast<NMHDR*>(lParam);
  if (n->hwndFrom && ReflectChildNotify(n->hwndFrom, WM_NOTIFY, wParam, lParam, result)) return TRUE;
  auto id = static_cast<UINT>(n->idFrom);
  // A tooltip's window tool names the window: the map sees its control id.
  if (n->code == TTN_NEEDTEXTW && (reinterpret_cast<NMTTDISPINFOW*>(n)->uFlags & TTF_IDISHWND))
    id = static_cast<UINT>(zwin::GetDlgCtrlID(reinterpret_cast<HWND>(n->idFrom)));
  if (n->code == TTN_NEEDTEXTA && (reinterpret_cast<NMTTDISPINFOA*>(n)->uFlags & TTF_IDISHWND))
    id = static_cast<UINT>(zwin::GetDlgCtrlID(reinterpret_cast<HWND>(n->idFrom)));
  return OnCmdMsg(WM_NOTIFY, id, n->code, wParam, lParam, result);
}

// ---- Tooltips ------------------------------------------------------------------------------------

namespace {
struct ThreadTips {
  HWND tip = nullptr;
  HWND toolWindow = nullptr;  // the tool's owner and id last added
  UINT_PTR toolId = 0;
  bool haveTool = false;
  ~ThreadTips() {
    if (tip && IsWindow(tip) && GetWindowThreadId(tip) == GetCurrentThreadId()) ::zwin::DestroyWindow(tip);
  }
};
thread_local ThreadTips tTips;

// Gives the thread's single tooltip window, making it on first use. The tooltip is owned by a
// top-level window and is destroyed with it, so a dead handle leads to a new one, and the
// remembered tool is dropped because the new window knows none.
HWND ThreadToolTip(HWND owner) {
  if (tTips.tip && IsWindow(tTips.tip)) return tTips.tip;
  tTips.toolWindow = nullptr;
  tTips.toolId = 0;
  tTips.haveTool = false;
  HWND root = GetAncestor(owner, GA_ROOT);
  tTips.tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, u"", WS_POPUP, 0, 0, 0, 0, root, nullptr, nullptr, nullptr);
  // Limits the width to half the screen, 960 on a screen 1920 wide. Setting a maximum width is
  // also what lets a tooltip break its text into lines.
  if (tTips.tip) SendMessageW(tTips.tip, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN) / 2);
  return tTips.tip;
}
}  // namespace

BOOL CWnd::EnableToolTips(BOOL enable) {
  m_bToolTips = enable != 0;
  if (!enable && tTips.tip && IsWindow(tTips.tip)) SendMessageW(tTips.tip, TTM_POP, 0, 0);
  return TRUE;
}

// Finds the first visible child under the point, given in client coordinates, and returns its
// control id or -1. The child's handle becomes the tool id, and the text is asked for later by
// notification.
INT_PTR CWnd::OnToolHitTest(POINT point, TOOLINFOW* ti) const {
  for (HWND c : ChildWindows(m_hWnd)) {
    if (!zwin::IsWindowVisible(c)) continue;
    RECT r;
    zwin::GetWindowRect(c, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    zwin::ScreenToClient(m_hWnd, &tl);
    zwin::ScreenToClient(m_hWnd, &br);
    // Right and bottom edges are outside, so two children that touch never both claim a pixel.
    if (point.x < tl.x || point.x >= br.x || point.y < tl.y || point.y >= br.y) continue;
    if (ti) {
      ti->hwnd = m_hWnd;
      ti->uId = reinterpret_cast<UINT_PTR>(c);
      ti->uFlags = TTF_IDISHWND;
      ti->lpszText = LPSTR_TEXTCALLBACKW;
    }
    return zwin::GetDlgCtrlID(c);
  }
  return -1;
}

// Drives the shared tooltip from a mouse message: it finds the nearest window up the parent chain
// with tooltips enabled, hit-tests there, swaps the registered tool if it changed, and relays the
// message.
void CWnd::FilterToolTipMessage(const MSG* msg) {
  CWnd* owner = nullptr;
  for (HWND h = msg->hwnd; h; h = (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD) ? zwin::GetParent(h) : nullptr)
    if (CWnd* w = FromHandlePermanent(h); w && w->m_bToolTips) {
      owner = w;
      break;
    }
  if (!owner) return;
  POINT screen{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
  zwin::ClientToScreen(msg->hwnd, &screen);
  POINT client = screen;
  zwin::ScreenToClient(owner->m_hWnd, &client);
  TOOLINFOW ti;
  INT_PTR hit = owner->OnToolHitTest(client, &ti);
  // Must precede the comparison below, since making a new tooltip window forgets the remembered
  // tool. Without that, the new window would never be given the current one.
  HWND tip = ThreadToolTip(owner->m_hWnd);
  if (!tip) return;
  // Testing hit first matters, because the hit test fills in ti only when it finds a child.
  bool same = tTips.haveTool && hit >= 0 && tTips.toolWindow == ti.hwnd && tTips.toolId == ti.uId;
  if (!same && tTips.haveTool) {
    TOOLINFOW old;
    old.hwnd = tTips.toolWindow;
    old.uId = tTips.toolId;
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&old));
    tTips.haveTool = false;
  }
  if (hit < 0) return;
  if (!same) {
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    tTips.toolWindow = ti.hwnd;
    tTips.toolId = ti.uId;
    tTips.haveTool = true;
  }
  // The message as the tool sees it: in the tool window's (or the tool's own window's) coordinates.
  MSG relayed = *msg;
  relayed.hwnd = (ti.uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(ti.uId) : ti.hwnd;
  POINT at = screen;
  zwin::ScreenToClient(relayed.hwnd, &at);
  relayed.lParam = PointToLParam(at);
  SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

HMENU CWnd::GetMenuHandle() const { return zwin::GetMenu(m_hWnd); }
BOOL CWnd::SetMenuHandle(HMENU menu) { return zwin::SetMenu(m_hWnd, menu); }
BOOL CWnd::DrawMenuBar() { return zwin::DrawMenuBar(m_hWnd); }

void CWnd::OnDrawItem(int, DRAWITEMSTRUCT* dis) {
  // For a parent whose own WM_DRAWITEM handler calls this base version: OnWndMsg skipped the
  // reflection because the map had an entry, so it is offered here.
  if (dis && dis->CtlType != ODT_MENU && ReflectChildNotify(dis->hwndItem, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(dis), nullptr))
    return;
  Default();
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Offers a message to each permanent object from the target window up to stop, which is included.
// The climb also ends at the first window without WS_CHILD, so a popup's messages do not reach its
// owner.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  // The range leaves out the mouse wheel, whose position is in screen coordinates, whereas the
  // filter expects client ones.
  if ((msg->message >= WM_MOUSEMOVE && msg->message <= WM_MBUTTONDBLCLK)) FilterToolTipMessage(msg);
  for (HWND h = msg->hwnd; h;) {
    if (CWnd* w = FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return TRUE;
    if (h == stop) break;
    if (!(GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD)) break;
    h = zwin::GetParent(h);
  }
  return FALSE;
}

void CWnd::CalcWindowRect(RECT* clientRect, UINT adjustType) {
  DWORD ex = GetExStyle();
  // Leaves the sunken client edge out of the computed frame.
  if (adjustType == adjustBorder) ex &= ~WS_EX_CLIENTEDGE;
  AdjustWindowRectEx(clientRect, GetStyle(), FALSE, ex);
  if (adjustType == adjustOutside) {
    // AdjustWindowRectEx takes no account of scroll bars, so their size is added here. With a bar
    // 17 wide, the right edge moves out by 17.
    if (GetStyle() & WS_VSCROLL) clientRect->right += GetSystemMetrics(SM_CXVSCROLL);
    if (GetStyle() & WS_HSCROLL) clientRect->bottom += GetSystemMetrics(SM_CYHSCROLL);
  }
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
  // Removal comes first, so a bit named in both arguments ends up set.
  DWORD old = GetStyle(), now = (old & ~remove) | add;
  if (old == now) return FALSE;
  SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(now));
  // Windows caches frame data, so a change to border styles shows only after a call with
  // SWP_FRAMECHANGED. With swpFlags 0 no such call is made.
  if (swpFlags) zwin::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
  DWORD old = GetExStyle(), now = (old & ~remove) | add;
  if (old == now) return FALSE;
  SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(now));
  if (swpFlags) zwin::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

void CWnd::ClientToScreen(RECT* r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  zwin::ClientToScreen(m_hWnd, &a);
  zwin::ClientToScreen(m_hWnd, &b);
  *r = {a.x, a.y, b.x, b.y};
}

void CWnd::ScreenToClient(RECT* r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  zwin::ScreenToClient(m_hWnd, &a);
  zwin::ScreenToClient(m_hWnd, &b);
  *r = {a.x, a.y, b.x, b.y};
}

// ---- Window classes ------------------------------------------------------------------------------

const char16_t* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex m;
  // Callers keep pointers to these names. Set nodes do not move when others are added, and the set
  // is not freed, so the pointers stay valid.
  static auto* names = new std::set<std::u16string>;
  char buf[160];
  // The name is built from every argument, so equal requests share one class and any difference
  // makes a new one. With 64-bit handles at full length it takes 80 characters, well within the
  // buffer.
  std::snprintf(buf, sizeof buf, "Afx:%llx:%x:%llx:%llx:%llx",
                static_cast<unsigned long long>(HandleValue(AfxGetInstanceHandle())), classStyle,
                static_cast<unsigned long long>(HandleValue(cursor)), static_cast<unsigned long long>(HandleValue(background)),
                static_cast<unsigned long long>(HandleValue(icon)));
  std::u16string name = Utf16FromUtf8(buf);
  // Held until after RegisterClassW, so a second thread asking for the same class does not get the
  // name before the registration has been attempted.
  std::lock_guard lock(m);
  auto [it, fresh] = names->insert(name);
  if (fresh) {
    WNDCLASSW wc;
    wc.style = classStyle;
    // Only a starting point: AfxCreateHook puts AfxWndProc in its place and keeps this one for
    // default handling.
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = it->c_str();
    RegisterClassW(&wc);
  }
  return it->c_str();
}

// ---- Data exchange -------------------------------------------------------------------------------

namespace {
struct ExchangeFailed {};
}  // namespace

HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = zwin::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!h) Fail();
  return h;
}

// Does not return. The exception leaves DoDataExchange at once, so later fields are not exchanged,
// while those already done keep their new values. UpdateData turns it into FALSE.
void CDataExchange::Fail() {
  failed = true;
  throw ExchangeFailed{};
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const ExchangeFailed&) {
    return FALSE;
  }
  return TRUE;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The exchange runs on every UpdateData, but a control can be attached only once.
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(h)) dx->Fail();
}

namespace {
// Setting the text of an edit control notifies its parent and moves the caret, so equal text is
// left alone.
void SetTextIfDifferent(HWND h, const std::u16string& text) {
  if (GetWindowText(h) != text) SetWindowTextW(h, text.c_str());
}
}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = CString(GetWindowText(h));
  else SetTextIfDifferent(h, value.str());
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    std::string t = Utf8FromUtf16(GetWindowText(h));
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // "12 " is accepted, as trailing blanks were skipped. "12a" stops at the letter, and
    // 3000000000 exceeds the int range. Fail throws, so value keeps its old content.
    if (t.empty() || !end || *end || v < INT32_MIN || v > INT32_MAX) dx->Fail();
    value = static_cast<int>(v);
  } else {
    CString s;
    s.Format(u"%d", value);
    SetTextIfDifferent(h, s.str());
  }
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    std::string t = Utf8FromUtf16(GetWindowText(h));
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (t.empty() || !end || *end) dx->Fail();
    value = v;
  } else {
    CString s;
    // At 15 digits 0.1 is shown as 0.1, while 17 would show 0.10000000000000001.
    s.Format(u"%.*g", 15, value);  // DBL_DIG digits
    SetTextIfDifferent(h, s.str());
  }
}

// Carries the button's check state as a number: 0 unchecked, 1 checked, 2 indeterminate.
void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(SendMessageW(h, BM_GETCHECK, 0, 0));
  else SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

}  // namespace zwin
