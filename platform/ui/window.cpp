// Windows and classes: the window table, creation and destruction, geometry with the fixed
// non-client frame, text, styles, z-order and the default window procedure.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/ui/dialog.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/nonclient.h"

namespace zwin {
namespace detail {

namespace {
// Kept per thread, so a failure in one thread is not seen by another. The calls here store a code
// when they fail and leave it alone on success, so where a return of 0 is also a valid answer the
// caller has to clear it first with SetLastError(0).
thread_local DWORD tLastError = 0;
// Called by CreateWindowExW on the same thread, once the window is in the table and before its
// first message.
thread_local CreateHook tCreateHook = nullptr;
thread_local void* tCreateHookContext = nullptr;
// Counts down by one with each CreateWindowExW call on this thread; while it is above zero the
// call fails as if out of memory.
thread_local int tRefusedCreations = 0;

// Handles stay below 2^53 so that they pass through a double unchanged.
constexpr std::uint64_t kHandleLimit = std::uint64_t{1} << 53;
}  // namespace

Layer& L() {
  static Layer* layer = new Layer;  // never destroyed: thread exits may still reach it
  return *layer;
}

// The step of 4 leaves the two low bits of the start value unchanged in each handle. GetSystemMenu
// puts its own tag in bit 0, so the step must stay even.
std::uint64_t NewHandleValue() {
  Layer& l = L();
  std::uint64_t v = l.nextHandle;
  l.nextHandle += 4;
  if (l.nextHandle >= kHandleLimit) l.nextHandle = kHandleLimit - 4;  // not reached in practice
  return v;
}

// Takes no lock: the caller holds the layer mutex and may use the pointer only while it does,
// because a record can be erased once the lock is free. A window in the kDestroying state is still
// found, so its handlers can work with it during WM_DESTROY and WM_NCDESTROY.
Window* Find(HWND hwnd) {
  auto it = L().windows.find(HandleValue(hwnd));
  if (it == L().windows.end() || it->second->life == WindowLife::kDead) return nullptr;
  return it->second.get();
}

Window* FindOrFail(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) tLastError = ERROR_INVALID_WINDOW_HANDLE;
  return w;
}

// Folds ASCII letters only, so "Button" and "BUTTON" share one key while accented letters keep
// their case. Each class lookup by name must go through this, because the class table is keyed by
// the folded form.
std::u16string UpperName(std::u16string_view name) {
  std::u16string s(name);
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// The menu bar counts only for windows without WS_CHILD; for a child the menu argument of creation
// is a control id instead.
RECT InsetsOf(const Window& w) {
  RECT in = NonClientInsets(w.style, w.exStyle);
  if (w.menu && !(w.style & WS_CHILD)) in.top += GetSystemMetrics(SM_CYMENU);
  return in;
}

// A minimized window has an empty client area whatever its rectangle says. Otherwise the insets
// are taken off and the result stops at zero: with 8 on either side a width of 100 gives 84, and a
// width of 10 gives 0, not -6.
SIZE ClientSizeOf(const Window& w) {
  if (w.style & WS_MINIMIZE) return {0, 0};
  RECT in = InsetsOf(w);
  LONG cx = (w.rect.right - w.rect.left) - in.left - in.right;
  LONG cy = (w.rect.bottom - w.rect.top) - in.top - in.bottom;
  return {std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
}

// Works in mutual recursion with ScreenRectOf, one level up per round, until a window without a
// parent ends it. Parent links must therefore not form a loop, which SetParent checks.
POINT ClientOriginOf(const Window& w) {
  RECT in = InsetsOf(w);
  RECT r = ScreenRectOf(w);
  return {r.left + in.left, r.top + in.top};
}

// A child's rect is relative to its parent's client origin. With a top-level window at (100, 50)
// and insets of 8 left and 31 top, a child at (10, 10) lands at (118, 91) on the screen. If the
// parent can't be found, the rect is returned unshifted.
RECT ScreenRectOf(const Window& w) {
  RECT r = w.rect;
  if (w.parent) {
    if (Window* p = Find(w.parent)) {
      POINT o = ClientOriginOf(*p);
      r.left += o.x;
      r.right += o.x;
      r.top += o.y;
      r.bottom += o.y;
    }
  }
  return r;
}

// Needs WS_VISIBLE on the window and on each ancestor up the parent links. Owners play no part,
// and a parent that can't be found ends the walk as if it were the root.
bool VisibleChain(const Window& w) {
  const Window* c = &w;
  while (c) {
    if (!(c->style & WS_VISIBLE)) return false;
    c = c->parent ? Find(c->parent) : nullptr;
  }
  return true;
}

// A window is not its own descendant, and an owned window is not a descendant of its owner, since
// only parent links are followed.
bool IsDescendant(HWND ancestor, HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && w->parent) {
    if (w->parent == ancestor) return true;
    w = Find(w->parent);
  }
  return false;
}

namespace {
// Any record still in the table, also one destroyed while its handler runs.
Window* Record(HWND hwnd) {
  auto it = L().windows.find(HandleValue(hwnd));
  return it == L().windows.end() ? nullptr : it->second.get();
}

// Needs both conditions: the window is dead and none of its handlers is on the stack. DestroyTree
// and DepthGuard both call it, and whichever comes last does the erasing. Window pointers to that
// record are invalid afterwards.
void EraseIfFinished(HWND hwnd) {
  Window* w = Record(hwnd);
  if (w && w->life == WindowLife::kDead && w->handlerDepth == 0) L().windows.erase(HandleValue(hwnd));
}

// Takes back the handlerDepth count that CallProc added, also when the handler leaves by an
// exception. It holds the handle and looks the record up again, because the record may be gone by
// then.
struct DepthGuard {
  HWND hwnd;
  ~DepthGuard() {
    std::lock_guard lock(L().mutex);
    if (Window* w = Record(hwnd)) {
      --w->handlerDepth;
      EraseIfFinished(hwnd);
    }
  }
};
}  // namespace

// The handler runs with the mutex free, so it can call back into functions that lock it. The
// procedure is copied under the lock, so replacing it from inside a handler takes effect with the
// next message. A window without a procedure gets the default one.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return 0;
    proc = w->proc;
    // Raised under the same lock as the lookup, so the record can't be erased by EraseIfFinished
    // between finding it and running its handler.
    ++w->handlerDepth;
  }
  // Declared after the locked block has ended, because its destructor takes the mutex itself.
  DepthGuard guard{hwnd};
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Call with the mutex held and while the window is still linked and not yet dead: the descendant
// checks walk parent links, and the owner is read through Find.
void ForgetWindowInput(HWND hwnd) {
  Layer& l = L();
  if (l.focus && (l.focus == hwnd || IsDescendant(hwnd, l.focus))) l.focus = nullptr;
  if (l.capture && (l.capture == hwnd || IsDescendant(hwnd, l.capture))) l.capture = nullptr;
  if (l.active == hwnd) {
    Window* w = Find(hwnd);
    HWND owner = w ? w->owner : nullptr;
    // Activation passes to the owner if it still exists, otherwise no window is active. The focus
    // follows only when the steps above left none, so a focus held elsewhere is kept.
    l.active = owner && Find(owner) ? owner : nullptr;
    if (l.active && !l.focus) l.focus = l.active;
  }
  if (l.lastClickWindow == hwnd) l.lastClickWindow = nullptr;
  // Covers this window's own timers; the timers of its children go when each child gets its own
  // call.
  std::erase_if(l.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace detail

using namespace detail;

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }

void SetThreadCreateHook(CreateHook hook, void* context) {
  tCreateHook = hook;
  tCreateHookContext = context;
}

void RefuseWindowCreations(int count) { tRefusedCreations = count > 0 ? count : 0; }

// ---- Classes -------------------------------------------------------------------------------------

namespace {
// A class is named either by a string or by its atom passed in place of the pointer. The atom case
// must be settled first, since such a pointer can't be read as text; it scans the table because
// the keys are names.
const WindowClass* FindClass(const char16_t* name) {
  if (!name) return nullptr;
  Layer& l = L();
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& [k, c] : l.classes)
      if (c->atom == atom) return c.get();
    return nullptr;
  }
  auto it = l.classes.find(UpperName(name));
  return it == l.classes.end() ? nullptr : it->second.get();
}

// The caller holds the mutex. An atom is used up only when registration succeeds, and the three
// fields that may be null, such as the brush, are stored as given.
ATOM RegisterLocked(const WNDCLASSW& wc, bool system) {
  Layer& l = L();
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName)) {
    tLastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::u16string key = UpperName(wc.lpszClassName);
  if (l.classes.count(key)) {
    tLastError = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  auto c = std::make_unique<WindowClass>();
  c->name = wc.lpszClassName;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  // A negative size counts as no extra bytes, since CreateWindowExW converts this value to an
  // unsigned size.
  c->windowExtra = std::max(wc.cbWndExtra, 0);
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->cursor = wc.hCursor;
  c->brush = wc.hbrBackground;
  c->atom = l.nextAtom++;
  c->system = system;
  // Read before the record moves into the table, since c is empty after that.
  ATOM atom = c->atom;
  l.classes.emplace(std::move(key), std::move(c));
  return atom;
}
}  // namespace

void detail::RegisterSystemClass(const WNDCLASSW& wc) {
  std::lock_guard lock(L().mutex);
  RegisterLocked(wc, true);
}

// System classes are set up before the lock is taken and before the argument is checked, so the
// first call does it even with a null pointer.
ATOM RegisterClassW(const WNDCLASSW* wc) {
  EnsureSystemClasses();
  if (!wc) {
    tLastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::lock_guard lock(L().mutex);
  return RegisterLocked(*wc, false);
}

// The instance is ignored. A system class is reported as not found, so callers can't remove it.
BOOL UnregisterClassW(const char16_t* name, HINSTANCE) {
  std::lock_guard lock(L().mutex);
  const WindowClass* c = FindClass(name);
  if (!c || c->system) {
    tLastError = ERROR_CANNOT_FIND_WND_CLASS;
    return FALSE;
  }
  // Each record still in the table counts, including a dead one whose handler has not returned,
  // because its cls pointer would dangle once the class is erased.
  for (auto& [k, w] : L().windows)
    if (w->cls == c) {
      tLastError = 1412;  // ERROR_CLASS_HAS_WINDOWS
      return FALSE;
    }
  L().classes.erase(UpperName(c->name));
  return TRUE;
}

// With a null out pointer this only tells whether the class exists. The returned name points into
// the class record and is valid until the class is unregistered.
BOOL GetClassInfoW(HINSTANCE, const char16_t* name, WNDCLASSW* out) {
  EnsureSystemClasses();
  std::lock_guard lock(L().mutex);
  const WindowClass* c = FindClass(name);
  if (!c) {
    tLastError = ERROR_CANNOT_FIND_WND_CLASS;
    return FALSE;
  }
  if (out) {
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->cbWndExtra = c->windowExtra;
    out->hInstance = c->instance;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->brush;
    out->lpszClassName = c->name.c_str();
  }
  return TRUE;
}

std::u16string GetClassName(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w ? w->cls->name : std::u16string();
}

// Cuts the name to fit and always leaves room for the terminator: "Button" with a count of 4 gives
// "But" and returns 3. An unknown window returns 0 and leaves the buffer untouched.
int GetClassNameW(HWND hwnd, char16_t* buffer, int count) {
  std::u16string name = GetClassName(hwnd);
  if (name.empty() || !buffer || count <= 0) return 0;
  int n = std::min<int>(static_cast<int>(name.size()), count - 1);
  std::copy_n(name.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

DWORD GetClassStyle(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w ? w->cls->style : 0;
}
HCURSOR GetClassCursor(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w ? w->cls->cursor : nullptr;
}
HBRUSH GetClassBrush(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w ? w->cls->brush : nullptr;
}

// ---- Geometry of the frame -----------------------------------------------------------------------

RECT NonClientInsets(DWORD style, DWORD exStyle) {
  // At most one base frame applies, the thick frame before the dialog frame before the thin
  // border. The client and static edges then add to it on all four sides.
  int frame = 0;
  if (style & WS_THICKFRAME)
    frame = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    frame = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER)
    frame = GetSystemMetrics(SM_CXBORDER);
  if (exStyle & WS_EX_CLIENTEDGE) frame += GetSystemMetrics(SM_CXEDGE);
  if (exStyle & WS_EX_STATICEDGE) frame += GetSystemMetrics(SM_CXBORDER);
  RECT in{frame, frame, frame, frame};
  // WS_CAPTION consists of two bits, the border and the dialog frame, so both must be set; a
  // window with WS_BORDER alone has no caption.
  if ((style & WS_CAPTION) == WS_CAPTION)
    in.top += GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  if (style & WS_VSCROLL) in.right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) in.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return in;
}

// Goes from a wanted client rectangle to the window rectangle. With insets of 8 left, right and
// bottom and 31 top, {0, 0, 200, 100} becomes {-8, -31, 208, 108}. Scroll bars are left out even
// when the style has them, so the caller must add their room.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) {
    tLastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  RECT in = NonClientInsets(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle);
  if (menu) in.top += GetSystemMetrics(SM_CYMENU);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

// ---- Creation and destruction --------------------------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     void* param) {
  // Refused before anything is made: no handle is used up, the create hook does not run and no
  // message is sent.
  if (tRefusedCreations > 0) {
    --tRefusedCreations;
    tLastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  EnsureSystemClasses();
  HWND hwnd;
  {
    std::lock_guard lock(L().mutex);
    const WindowClass* cls = FindClass(className);
    if (!cls) {
      tLastError = ERROR_CANNOT_FIND_WND_CLASS;
      return nullptr;
    }
    Window* pw = nullptr;
    if (parent) {
      pw = FindOrFail(parent);
      // Find also returns windows being destroyed, so the state is checked too; a child added then
      // would miss the list of children that DestroyTree has already copied.
      if (!pw || pw->life != WindowLife::kAlive) {
        tLastError = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
      }
    } else if (style & WS_CHILD) {
      tLastError = ERROR_TLW_WITH_WSCHILD;
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    hwnd = HandleFromValue<HWND>(NewHandleValue());
    w->handle = hwnd;
    w->thread = CurrentQueue();
    w->cls = cls;
    w->proc = cls->proc;
    w->instance = instance ? instance : cls->instance;
    // The window starts hidden whatever the caller asked for. ShowWindow sets the bit at the end,
    // after the creation, size and move messages, while the handlers can still read the requested
    // style in the CREATESTRUCTW.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    if ((style & WS_CHILD) == 0 && (style & WS_POPUP) == 0) w->style |= WS_CLIPSIBLINGS;
    // A default x places the window at (0, 0) and drops the given y. A default width likewise
    // replaces both sizes with 640 by 480.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = 640;
      height = 480;
    }
    w->rect = {x, y, x + width, y + height};
    w->restoreRect = w->rect;
    if (windowName) w->text = windowName;
    w->extra.assign(static_cast<std::size_t>(cls->windowExtra), 0);
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child the menu argument carries the control id that GetDlgItem looks for.
      w->id = static_cast<int>(HandleValue(menuOrId));
      pw->children.push_back(hwnd);  // a new child goes to the bottom: tab order is creation order
    } else {
      HWND owner = parent;
      // A caller may pass a child as owner; the walk then climbs to the top-level window that
      // contains it.
      while (owner) {  // the owner is always a top-level window
        Window* o = Find(owner);
        if (!o || !o->parent) break;
        owner = o->parent;
      }
      w->owner = owner;
      // The window takes over the menu: DestroyTree destroys it along with the window. A handle
      // that is not a known menu is dropped.
      if (menuOrId && IsMenuLocked(menuOrId)) w->menu = menuOrId;
      // The front of the list is the top of the z-order, so a new top-level window starts above
      // the others.
      L().topLevel.insert(L().topLevel.begin(), hwnd);
    }
    L().windows.emplace(HandleValue(hwnd), std::move(w));
  }
  // The lock is free here, so the hook can already use the handle, for example to replace the
  // window procedure before WM_NCCREATE arrives.
  if (tCreateHook) tCreateHook(hwnd, tCreateHookContext);
  // Lives on this stack frame, so handlers must not keep the pointer past the creation messages.
  // Position and size hold the values after the defaults were filled in.
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  // WM_NCCREATE stops the creation by returning 0 and WM_CREATE by returning -1. After a refused
  // WM_NCCREATE no WM_CREATE is sent.
  if (!CallProc(hwnd, WM_NCCREATE, 0, lp) || CallProc(hwnd, WM_CREATE, 0, lp) == -1) {
    // The handler may have destroyed the window itself. The error is set after the destruction,
    // since the handlers run there can store codes of their own.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    tLastError = 1411;  // ERROR_WINDOW_CREATE_FAILED... reported as a failed creation
    return nullptr;
  }
  // A handler can destroy its window and still report success, so the handle is tested again here
  // and once more before it is returned.
  if (!IsWindow(hwnd)) return nullptr;
  SIZE cl;
  POINT origin;
  {
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    cl = ClientSizeOf(*w);
    RECT in = InsetsOf(*w);
    // Uses the stored rect, not the screen one, so a child hears its position relative to the
    // parent's client area.
    origin = {w->rect.left + in.left, w->rect.top + in.top};
  }
  CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<std::uint32_t>(cl.cx), static_cast<std::uint32_t>(cl.cy)));
  CallProc(hwnd, WM_MOVE, 0, PointToLParam(origin));
  // A child is shown without activation, a top-level window with it.
  if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

namespace {
// Runs when the window is dead, with the mutex held. Each sender still waiting gets the result 0
// and is woken, as no handler will answer it any more; posted messages for the window are dropped.
void FailPendingSends(Window& w) {
  auto& q = *w.thread;
  for (auto it = q.sends.begin(); it != q.sends.end();) {
    if ((*it)->hwnd == w.handle) {
      (*it)->result = 0;
      (*it)->done = true;
      if ((*it)->sender) (*it)->sender->wake.notify_all();
      it = q.sends.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(q.posted, [&](const Posted& m) { return m.msg.hwnd == w.handle; });
}

// Takes a window from kAlive through kDestroying to kDead. Windows it owns go first, then it is
// hidden, then WM_DESTROY reaches it before its children and WM_NCDESTROY after them. The lock is
// released around each of these steps because they run handlers.
void DestroyTree(HWND hwnd) {
  std::vector<HWND> owned;
  {
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    if (!w || w->life != WindowLife::kAlive) return;
    // Only owned windows of the same thread are collected, and they are copied out because
    // destroying them changes the topLevel list.
    for (HWND t : L().topLevel)
      if (Window* o = Find(t); o && o->owner == hwnd && o->thread == w->thread) owned.push_back(t);
  }
  for (HWND o : owned) DestroyTree(o);
  bool visible;
  {
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    // Handlers of the owned windows ran in between and may already have destroyed this one.
    if (!w || w->life != WindowLife::kAlive) return;
    visible = (w->style & WS_VISIBLE) != 0;
  }
  if (visible)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  std::vector<HWND> children;
  {
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    // From here on a further DestroyWindow on this handle returns TRUE and does nothing, which
    // stops a WM_DESTROY handler from starting the destruction again.
    w->life = WindowLife::kDestroying;
    ForgetWindowInput(hwnd);
    // Copied because each child removes itself from the parent's list as it dies.
    children = w->children;
  }
  CallProc(hwnd, WM_DESTROY, 0, 0);
  for (HWND c : children) DestroyTree(c);
  CallProc(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(L().mutex);
  // Uses Record rather than Find, so that the lookup does not depend on the life state.
  Window* w = Record(hwnd);
  if (!w) return;
  w->life = WindowLife::kDead;
  if (w->menu) DestroyMenuLocked(std::exchange(w->menu, nullptr));
  if (w->parent) {
    if (Window* p = Record(w->parent)) std::erase(p->children, hwnd);
  } else {
    std::erase(L().topLevel, hwnd);
    // Only windows without a parent are reported to the presenter, here while the mutex is held.
    if (PresenterHooks* p = Presenter()) p->WindowChanged(hwnd, false);
  }
  FailPendingSends(*w);
  // If a handler of this window called DestroyWindow, its depth is still above zero and the record
  // stays; the DepthGuard of that handler erases it on the way out.
  EraseIfFinished(hwnd);
}
}  // namespace

// Only the thread that owns the window may destroy it; others get ERROR_ACCESS_DENIED. A window
// already being destroyed counts as success.
BOOL DestroyWindow(HWND hwnd) {
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (w->thread != CurrentQueue()) {
      tLastError = ERROR_ACCESS_DENIED;
      return FALSE;
    }
    if (w->life != WindowLife::kAlive) return TRUE;
  }
  DestroyTree(hwnd);
  return TRUE;
}

// Takes no lock itself, so the caller must hold the mutex. Handles are collected first because
// erasing entries during the loop would invalidate its iterator.
void detail::DestroyThreadWindows(ThreadQueue& q) {
  // The thread ends: its windows go without messages (nothing can run them any more).
  std::vector<HWND> mine;
  for (auto& [v, w] : L().windows)
    if (w->thread.get() == &q) mine.push_back(w->handle);
  for (HWND h : mine) {
    Window* w = Record(h);
    if (!w) continue;
    ForgetWindowInput(h);
    if (w->parent) {
      // The parent may have been erased earlier in this same loop, or belong to another thread and
      // live on; only in the second case is there a list to correct.
      if (Window* p = Record(w->parent)) std::erase(p->children, h);
    } else {
      std::erase(L().topLevel, h);
      if (PresenterHooks* p = Presenter()) p->WindowChanged(h, false);
    }
    L().windows.erase(HandleValue(h));
  }
}

// Stays true during WM_DESTROY and WM_NCDESTROY and turns false once the window is dead, even if
// its record is still held by a running handler.
BOOL IsWindow(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  return Find(hwnd) != nullptr;
}

int LiveWindowCount() {
  std::lock_guard lock(L().mutex);
  int n = 0;
  for (auto& [v, w] : L().windows)
    if (w->life != WindowLife::kDead) ++n;
  return n;
}

// Returns a copy in z-order, topmost first, so the caller can walk it without the lock; a handle
// in it may die meanwhile.
std::vector<HWND> TopLevelWindows() {
  std::lock_guard lock(L().mutex);
  std::vector<HWND> out;
  for (HWND h : L().topLevel)
    if (Find(h)) out.push_back(h);
  return out;
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::lock_guard lock(L().mutex);
  std::vector<HWND> out;
  if (Window* w = FindOrFail(parent))
    for (HWND h : w->children)
      if (Find(h)) out.push_back(h);
  return out;
}

// ---- Relations -----------------------------------------------------------------------------------

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard lock(L().mutex);
  return IsDescendant(parent, hwnd) ? TRUE : FALSE;
}

// WS_CHILD decides whether the parent or the owner is returned. Null can mean a bad handle or
// simply that there is none; the last error tells them apart if it was cleared before.
HWND GetParent(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  return w->owner && Find(w->owner) ? w->owner : nullptr;
}

HWND SetParent(HWND hwnd, HWND newParent) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  Window* np = newParent ? FindOrFail(newParent) : nullptr;
  // Refuses the window itself and its own descendants as new parent, because such a loop would
  // make ScreenRectOf and the other parent walks run without end.
  if (!w || (newParent && !np) || hwnd == newParent || (newParent && IsDescendant(hwnd, newParent))) {
    // When a handle was bad, the code that FindOrFail stored is kept.
    if (w && np) tLastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  HWND old = w->parent;
  if (old) {
    if (Window* p = Find(old)) std::erase(p->children, hwnd);
  } else {
    std::erase(L().topLevel, hwnd);
  }
  // The stored rect is not converted, so the same numbers now count from the new parent's client
  // origin, or from the screen without a parent. Style bits are left alone as well.
  w->parent = newParent;
  if (np) {
    // A moved window goes to the top of its new siblings, unlike a newly created child, which goes
    // to the bottom.
    np->children.insert(np->children.begin(), hwnd);
  } else {
    L().topLevel.insert(L().topLevel.begin(), hwnd);
  }
  return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  // GA_PARENT gives the direct parent, null for a top-level window. Other flags climb to the root,
  // and GA_ROOTOWNER goes on from there along the owners.
  if (flags == GA_PARENT) return w->parent;
  while (w->parent) w = Find(w->parent);
  if (flags == GA_ROOTOWNER)
    while (w->owner && Find(w->owner)) w = Find(w->owner);
  return w->handle;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  // Siblings are the parent's children or, without a parent, the top-level windows, front being
  // topmost. In a list A, B, C the next of A is B, and the previous of A is null.
  const std::vector<HWND>* list = &L().topLevel;
  if (w->parent) list = &Find(w->parent)->children;
  if (list->empty()) return nullptr;
  auto it = std::find(list->begin(), list->end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == list->begin() || it == list->end()) ? nullptr : *(it - 1);
    default: tLastError = ERROR_INVALID_PARAMETER; return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) {
  if (!hwnd) {
    std::lock_guard lock(L().mutex);
    return L().topLevel.empty() ? nullptr : L().topLevel.front();
  }
  return GetWindow(hwnd, GW_CHILD);
}

// Looks at direct children only. If two share an id, the one higher in the z-order is returned.
HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(dialog);
  if (!w) return nullptr;
  for (HWND c : w->children)
    if (Window* cw = Find(c); cw && cw->id == id) return c;
  tLastError = 1421;  // ERROR_CONTROL_ID_NOT_FOUND
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w ? w->id : 0;
}

DWORD GetWindowThreadId(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w ? w->thread->threadId : 0;
}

// ---- Window data ---------------------------------------------------------------------------------

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return 0;
  // Named indexes are negative and select a field; other values are byte offsets into the extra
  // bytes of the window.
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return static_cast<LONG_PTR>(HandleValue(w->parent ? w->parent : w->owner));
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  // The whole value must fit. With 16 extra bytes and an 8-byte LONG_PTR, offset 8 is accepted and
  // 9 is not. The negative test comes first because the cast would turn such an index into a huge
  // number.
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    tLastError = 1413;  // ERROR_INVALID_INDEX
    return 0;
  }
  LONG_PTR v;
  // Copied by bytes because the offset need not be aligned for a LONG_PTR.
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss;
    {
      std::lock_guard lock(L().mutex);
      Window* w = FindOrFail(hwnd);
      if (!w) return 0;
      ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    }
    ss.styleNew = static_cast<DWORD>(value);
    WPARAM which = static_cast<WPARAM>(static_cast<std::int64_t>(index));
    // Sent without the lock and before the change, so the handler can alter styleNew; the value
    // stored below is what it left there.
    SendMessageW(hwnd, WM_STYLECHANGING, which, reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard lock(L().mutex);
      // Looked up again because the handler may have destroyed the window.
      Window* w = FindOrFail(hwnd);
      if (!w) return 0;
      DWORD& stored = index == GWL_STYLE ? w->style : w->exStyle;
      // True only if the visible bit goes from off to on. Position, focus and painting are not
      // touched on this path, unlike with ShowWindow.
      bool shown = index == GWL_STYLE && (ss.styleNew & ~stored & WS_VISIBLE);
      stored = ss.styleNew;
      if (shown) L().windowsChanged.notify_all();  // a driver may wait for it to appear
    }
    SendMessageW(hwnd, WM_STYLECHANGED, which, reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG_PTR>(ss.styleOld);
  }
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = static_cast<int>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    default: break;
  }
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    tLastError = 1413;
    return 0;
  }
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

// ---- Text ----------------------------------------------------------------------------------------

BOOL SetWindowTextW(HWND hwnd, const char16_t* text) {
  if (!IsWindow(hwnd)) {
    tLastError = ERROR_INVALID_WINDOW_HANDLE;
    return FALSE;
  }
  // The text goes through the window procedure, so a window can handle it its own way. A null
  // pointer is sent as an empty string.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    tLastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetWindowTextW(HWND hwnd, char16_t* buffer, int count) {
  if (!buffer || count <= 0) return 0;
  // Cleared before the handle check, so the caller has an empty string even when the call fails.
  buffer[0] = 0;
  if (!IsWindow(hwnd)) {
    tLastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

std::u16string GetWindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return {};
  // One character more than the length, for the terminator. The string is then cut to what was
  // really copied, because the text can change between the two messages.
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(hwnd, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(std::max(got, 0)));
  return s;
}

// ---- Visibility, enabling, position --------------------------------------------------------------

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  // Uses Find, so asking about a dead handle does not touch the last error.
  Window* w = Find(hwnd);
  return w && VisibleChain(*w);
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  // Looks at the window's own bit only; a disabled ancestor does not count.
  return w && !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Already in the wanted state: nothing changes and no WM_ENABLE is sent. The result is the
    // former disabled state, so enabling a disabled window returns TRUE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
      // A disabled window can't keep the focus, nor can anything inside it. Capture is released
      // only if this very window holds it.
      if (L().focus && (L().focus == hwnd || IsDescendant(hwnd, L().focus))) L().focus = nullptr;
      if (L().capture == hwnd) L().capture = nullptr;
    }
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

namespace {
// Removes the window first, so that the position of the other one is looked up in the list without
// it: moving A after B in A, B, C gives B, C and then B, A, C. If the other window is not a
// sibling, the window goes to the top; the topmost values are treated as plain top.
void MoveInZOrder(std::vector<HWND>& list, HWND hwnd, HWND after) {
  std::erase(list, hwnd);
  if (after == HWND_BOTTOM) {
    list.push_back(hwnd);
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list.insert(list.begin(), hwnd);
  } else {
    auto it = std::find(list.begin(), list.end(), after);
    list.insert(it == list.end() ? list.begin() : it + 1, hwnd);
  }
}
}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS pos;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    // Values the caller asked to keep are filled in from the window, so the WINDOWPOS that
    // handlers see is complete.
    if (flags & SWP_NOMOVE) {
      x = w->rect.left;
      y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      cx = w->rect.right - w->rect.left;
      cy = w->rect.bottom - w->rect.top;
    }
    // Showing a visible window or hiding a hidden one is dropped from the flags. Further down
    // these bits therefore stand for a real change, unless a handler sets them.
    if ((flags & SWP_SHOWWINDOW) && (w->style & WS_VISIBLE)) flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !(w->style & WS_VISIBLE)) flags &= ~SWP_HIDEWINDOW;
    pos = {hwnd, insertAfter, x, y, std::max(cx, 0), std::max(cy, 0), flags};
  }
  // The handler may edit pos, so the code after this reads pos and its flags instead of the
  // arguments.
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  bool hidden = false;
  RECT oldScreen;
  HWND parent = nullptr;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    // Taken before the move, since the area the window leaves must be repainted in the parent.
    oldScreen = ScreenRectOf(*w);
    parent = w->parent;
    // The sizes are limited again because the handler could have made them negative.
    w->rect = {pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
    if (!(pos.flags & SWP_NOZORDER)) {
      if (w->parent) {
        if (Window* p = Find(w->parent)) MoveInZOrder(p->children, hwnd, pos.hwndInsertAfter);
      } else {
        MoveInZOrder(L().topLevel, hwnd, pos.hwndInsertAfter);
      }
    }
    if (pos.flags & SWP_SHOWWINDOW) {
      w->style |= WS_VISIBLE;
      L().windowsChanged.notify_all();
    }
    if (pos.flags & SWP_HIDEWINDOW) {
      w->style &= ~WS_VISIBLE;
      hidden = true;
      if (L().focus && (L().focus == hwnd || IsDescendant(hwnd, L().focus))) L().focus = nullptr;
    }
  }
  if (!(pos.flags & SWP_NOREDRAW)) {
    bool changed = !(pos.flags & SWP_NOSIZE) || !(pos.flags & SWP_NOMOVE) || (pos.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW));
    // A window that has just been hidden is not invalidated; its parent still is, below, to fill
    // the gap.
    if (changed && !hidden) InvalidateRect(hwnd, nullptr, TRUE);
    // A window coming into view shows every descendant whole, frames included.
    if ((pos.flags & SWP_SHOWWINDOW) && !hidden)
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    if ((changed || (pos.flags & SWP_FRAMECHANGED)) && !hidden) RedrawFrame(hwnd);
    if (changed && parent && IsWindow(parent)) {
      POINT tl{oldScreen.left, oldScreen.top}, br{oldScreen.right, oldScreen.bottom};
      // The old area is converted from screen to parent client coordinates, as InvalidateRect
      // takes those.
      ScreenToClient(parent, &tl);
      ScreenToClient(parent, &br);
      RECT r{tl.x, tl.y, br.x, br.y};
      InvalidateRect(parent, &r, TRUE);
    }
  }
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  if (!parent)
    if (PresenterHooks* p = Presenter()) p->WindowChanged(hwnd, IsWindowVisible(hwnd));
  // Follows from the dropped flags above: a window is activated when it becomes visible, not when
  // it already was. The lock is released before SetActiveWindow is called.
  if ((pos.flags & SWP_SHOWWINDOW) && !(pos.flags & SWP_NOACTIVATE)) {
    std::unique_lock lock(L().mutex);
    Window* w = Find(hwnd);
    bool topLevel = w && !(w->style & WS_CHILD);
    lock.unlock();
    if (topLevel) SetActiveWindow(hwnd);
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // Without repaint neither the window nor the uncovered part of its parent is invalidated.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Changes the order among siblings only. SWP_SHOWWINDOW is missing, so the window is neither shown
// nor activated by SetWindowPos.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL ShowWindow(HWND hwnd, int command) {
  bool wasVisible, child, zoomed, iconic;
  RECT restore;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
    zoomed = (w->style & WS_MAXIMIZE) != 0;
    iconic = (w->style & WS_MINIMIZE) != 0;
    // Remembered only in the normal state. Going from normal to maximized to minimized therefore
    // keeps the normal rectangle, and SW_RESTORE returns to it.
    if (!zoomed && !iconic) w->restoreRect = w->rect;
    restore = w->restoreRect;
  }
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  switch (command) {
    case SW_HIDE:
      if (!wasVisible) return FALSE;
      // Sent before the change, so the handler still finds the window visible.
      SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_HIDEWINDOW | SWP_NOACTIVATE);
      return TRUE;
    case SW_MAXIMIZE: {
      MINMAXINFO mmi;
      RECT in;
      {
        std::lock_guard lock(L().mutex);
        Window* w = Find(hwnd);
        in = InsetsOf(*w);
        w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
      }
      int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
      int frame = in.left;
      // Enlarged so that the frame lies outside the screen: 1920 by 1080 with a frame of 8 gives
      // 1936 by 1096 at (-8, -8).
      mmi.ptMaxSize = {sw + 2 * frame, sh + 2 * frame};
      mmi.ptMaxPosition = {-frame, -frame};
      mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
      mmi.ptMaxTrackSize = mmi.ptMaxSize;
      // The handler may change the proposed size and position, which are read back for the move
      // below.
      SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
      SetWindowPos(hwnd, nullptr, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x, mmi.ptMaxSize.y,
                   SWP_NOZORDER | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
      return wasVisible;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: {
      {
        std::lock_guard lock(L().mutex);
        Window* w = Find(hwnd);
        // Minimizing drops the maximized bit, so a later restore leads to the normal rectangle and
        // not back to the maximized one.
        w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
      }
      if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
      // Parked far outside the screen but still marked visible. ClientSizeOf reports an empty
      // client area meanwhile.
      SetWindowPos(hwnd, nullptr, -32000, -32000, 160, GetSystemMetrics(SM_CYCAPTION) + 8,
                   SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      return wasVisible;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      // Only a maximized or minimized window needs its rectangle back; otherwise this is a plain
      // show and falls through.
      if (zoomed || iconic) {
        {
          std::lock_guard lock(L().mutex);
          Find(hwnd)->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
        }
        if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        SetWindowPos(hwnd, nullptr, restore.left, restore.top, restore.right - restore.left,
                     restore.bottom - restore.top, SWP_NOZORDER | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
        return wasVisible;
      }
      [[fallthrough]];
    default: {
      if (wasVisible) return TRUE;
      // Children are not activated, nor are windows shown with one of the two commands that ask
      // for none.
      bool activate = !child && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
      SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
      return FALSE;
    }
  }
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w || !rect) return FALSE;
  *rect = ScreenRectOf(*w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w || !rect) return FALSE;
  SIZE s = ClientSizeOf(*w);
  *rect = {0, 0, s.cx, s.cy};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w || !point) return FALSE;
  POINT o = ClientOriginOf(*w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w || !point) return FALSE;
  POINT o = ClientOriginOf(*w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

// A null window stands for the screen, whose origin is (0, 0). From a client origin of (118, 91)
// to one of (100, 50) each point moves by (18, 41).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  std::lock_guard lock(L().mutex);
  POINT a{0, 0}, b{0, 0};
  if (from) {
    Window* w = FindOrFail(from);
    if (!w) return 0;
    a = ClientOriginOf(*w);
  }
  if (to) {
    Window* w = FindOrFail(to);
    if (!w) return 0;
    b = ClientOriginOf(*w);
  }
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // The shift is packed with x in the low word and y in the high word, so a shift of -1 reads as
  // 0xFFFF. A result of 0 means either no shift or a bad handle.
  return MAKELPARAM(static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy)) & 0xFFFFFFFF;
}

// ---- System menu ---------------------------------------------------------------------------------

HMENU GetSystemMenu(HWND hwnd, BOOL) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  // The system menu's handle is the window's handle with the low bit set: unique, never reused.
  return HandleFromValue<HMENU>(HandleValue(hwnd) | 1);
}

DWORD EnableSystemMenuItem(HWND hwnd, UINT command, UINT flags) {
  DWORD old;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    // SC_CLOSE is the only item with a state here; other commands and bad handles give -1.
    if (!w || command != SC_CLOSE) return static_cast<DWORD>(-1);
    old = w->closeGreyed ? MF_GRAYED : MF_ENABLED;
    bool greyed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    // Nothing changed, so the frame is not redrawn.
    if (greyed == w->closeGreyed) return old;
    w->closeGreyed = greyed;
  }
  RedrawFrame(hwnd);  // the close box shows the change
  return old;
}

BOOL IsSystemMenuItemEnabled(HWND hwnd, UINT command) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  return command != SC_CLOSE || !w->closeGreyed;
}

// Bit 0 tells the two kinds of menu apart. A handle of 21 is the system menu of window 20, and an
// even one is an ordinary menu handled under the lock.
DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  std::uint64_t v = HandleValue(menu);
  if (!(v & 1)) {
    std::lock_guard lock(L().mutex);
    return EnableMenuItemLocked(menu, item, flags);
  }
  return EnableSystemMenuItem(HandleFromValue<HWND>(v & ~std::uint64_t{1}), item, flags);
}

}  // namespace zwin

namespace zwin {
HWND WaitForVisibleWindow(const std::u16string& caption, int timeoutMilliseconds) {
  std::unique_lock lock(L().mutex);
  // Computed once, so wakeups for other windows do not extend the total wait.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    // Checked before the first wait, so a window already visible is returned at once. The caption
    // must match exactly, and of several matches the topmost wins.
    for (HWND h : L().topLevel)
      if (Window* w = Find(h); w && w->life == WindowLife::kAlive && (w->style & WS_VISIBLE) && w->text == caption)
        return h;
    // The wait releases the mutex, which lets other threads create and show windows. The calling
    // thread handles no messages meanwhile, so a window that is still to appear must come from
    // another thread.
    if (L().windowsChanged.wait_until(lock, until) == std::cv_status::timeout) return nullptr;
  }
}
}  // namespace zwin
