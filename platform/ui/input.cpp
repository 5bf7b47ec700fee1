// Input state and synthesized input: focus, activation, capture, key states, the cursor (position,
// clip rectangle, shape, cursor objects) and the mouse and keyboard events that the presenter (or
// a test driver) feeds in. Mouse input is routed like Win32: to the capture window, else through
// WM_NCHITTEST from the top-level window under the cursor down its enabled, visible children
// (HTTRANSPARENT passes to the window beneath), with WM_SETCURSOR before each mouse message.
#include <algorithm>
#include <cstdlib>

#include "platform/ui/layer_state.h"

namespace zwin {
namespace detail {

namespace {
// Turns injected mouse and keyboard events into queued messages and keeps the focus, activation,
// capture and cursor state they depend on. Mouse input takes two steps: the input functions post a
// raw message carrying only a screen point, and CookRawMouse later picks the final window, message
// code and coordinates, or drops it. Key messages are posted complete. The state lives in the
// shared Layer behind its mutex, which is released before messages are sent, because window
// procedures call back into these same functions.
UINT ButtonDownMessage(input::Button b) {
  return b == input::Button::kLeft ? WM_LBUTTONDOWN : b == input::Button::kRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
}
int ButtonKey(input::Button b) {
  return b == input::Button::kLeft ? VK_LBUTTON : b == input::Button::kRight ? VK_RBUTTON : VK_MBUTTON;
}

WPARAM MouseKeyFlags(const BYTE* keys) {
  WPARAM f = 0;
  if (keys[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (keys[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (keys[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// The top-level window under a screen point (visible, by rectangle), mutex held.
HWND TopLevelAt(POINT p) {
  // The first match wins, so the order of topLevel decides which of two overlapping windows gets
  // the point.
  for (HWND h : L().topLevel) {
    Window* w = Find(h);
    if (w && (w->style & WS_VISIBLE) && PtInRect(w->rect, p)) return h;
  }
  return nullptr;
}

// The right and bottom edges are exclusive: on a screen 800 wide, x = 900 becomes 799. The inner
// max keeps the upper bound from falling below the lower one, which std::clamp requires. The mutex
// must be held.
void ClampToClip(POINT& p) {
  Layer& l = L();
  RECT c = l.clipped ? l.clip : RECT{0, 0, l.screenWidth, l.screenHeight};
  p.x = std::clamp<LONG>(p.x, c.left, std::max(c.left, c.right - 1));
  p.y = std::clamp<LONG>(p.y, c.top, std::max(c.top, c.bottom - 1));
}

// Queues the event for the thread of the capture window, or else of the top-level window under the
// point; with neither, the event is lost. Child windows are not looked up here, since that means
// sending WM_NCHITTEST, which cannot be done under the mutex the caller holds.
void PostRawMouse(UINT kind, POINT p, WPARAM extra) {
  Layer& l = L();
  HWND target = l.capture ? l.capture : TopLevelAt(p);
  if (!target) return;
  Window* w = Find(target);
  if (!w) return;
  MSG m;
  m.hwnd = target;
  m.message = kind;
  m.wParam = extra;
  m.pt = p;
  m.time = Now();
  PostTo(*w->thread, m, true);
}

// Descends from a window through hit tests (mutex not held). Answers the window and its code.
HWND DescendHitTest(HWND hwnd, POINT screen, LRESULT* code, bool skipDisabled) {
  LRESULT hit = HitTest(hwnd, screen);
  // Only a client hit leads further down; a border or caption hit ends the search at that window.
  while (hit == HTCLIENT) {
    HWND next = nullptr;
    LRESULT nextHit = HTNOWHERE;
    for (HWND c : ChildWindows(hwnd)) {
      RECT r;
      if (!IsWindowVisible(c) || !GetWindowRect(c, &r) || !PtInRect(r, screen)) continue;
      if (skipDisabled && !IsWindowEnabled(c)) continue;
      LRESULT h = HitTest(c, screen);
      // A transparent child is passed over and the next sibling under the point is asked. If no
      // child takes the point, the current window keeps it with HTCLIENT.
      if (h == HTTRANSPARENT) continue;
      next = c;
      nextHit = h;
      break;
    }
    if (!next) break;
    hwnd = next;
    hit = nextHit;
  }
  *code = hit;
  return hwnd;
}

// Client and non-client mouse messages are numbered in the same order, so one offset converts them
// all. It is negative and wraps as unsigned, and the addition wraps back: 0x201 (WM_LBUTTONDOWN)
// becomes 0xA1 (WM_NCLBUTTONDOWN).
constexpr UINT kNonClientOffset = WM_NCMOUSEMOVE - WM_MOUSEMOVE;
}  // namespace

LRESULT HitTest(HWND hwnd, POINT screen) {
  return SendMessageW(hwnd, WM_NCHITTEST, 0, PointToLParam(screen));
}

// Rewrites a raw mouse message in place and returns true if it is to be delivered, false if it is
// to be dropped. It sends several messages on the way, so the mutex must not be held on entry.
bool CookRawMouse(MSG& msg) {
  const UINT kind = msg.message;
  POINT pt = msg.pt;
  HWND capture = GetCapture();
  HWND target;
  LRESULT hit = HTCLIENT;
  if (capture && IsWindow(capture)) {
    // Captured input skips hit testing and keeps HTCLIENT, so the window gets client coordinates
    // even for points outside it, where they may be negative.
    target = capture;
  } else {
    // Posted while another window held the capture (released since): the point is looked up from
    // that window's top-level window, not from the window that held it.
    HWND from = GetAncestor(msg.hwnd, GA_ROOT);
    target = DescendHitTest(from ? from : msg.hwnd, pt, &hit, true);
    if (hit == HTNOWHERE || hit == HTTRANSPARENT) return false;
  }
  bool disabledTop = !IsWindowEnabled(GetAncestor(target, GA_ROOT));
  if (kind != WM_MOUSEWHEEL) {
    // A disabled top-level window still gets WM_SETCURSOR, with HTERROR and the mouse message, so
    // it can react to the attempt; the input itself is dropped just after.
    LRESULT code = disabledTop ? HTERROR : hit;
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<std::uint32_t>(code), kind));
  }
  if (disabledTop) return false;
  BYTE keys[256];
  {
    std::lock_guard lock(L().mutex);
    std::copy(std::begin(CurrentQueue()->keyState), std::end(CurrentQueue()->keyState), keys);
  }
  UINT message = kind;
  if (kind == WM_LBUTTONDOWN || kind == WM_RBUTTONDOWN || kind == WM_MBUTTONDOWN) {
    // Activation of the clicked top-level window, unless the window asks otherwise
    // (WM_MOUSEACTIVATE: popups such as menus and drop-down lists do not activate).
    HWND root = GetAncestor(target, GA_ROOT);
    if (root && GetActiveWindow() != root) {
      LRESULT how = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                                 MAKELPARAM(static_cast<std::uint32_t>(hit), kind));
      if (how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT) SetActiveWindow(root);
      // Returning here also skips the double-click record below, so an eaten press does not count
      // as the first of a pair.
      if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT) return false;
    }
    std::lock_guard lock(L().mutex);
    Layer& l = L();
    Window* w = Find(target);
    // A double click needs the same window and button, at most 500 ms between presses and little
    // movement. The lastClickWasDouble test stops a third quick press from pairing with the
    // second: four fast presses arrive as down, double, down, double.
    bool dbl = w && (w->cls->style & CS_DBLCLKS) && !l.lastClickWasDouble && l.lastClickWindow == target &&
               l.lastClickMessage == kind && msg.time - l.lastClickTime <= GetDoubleClickTime() &&
               std::abs(pt.x - l.lastClickPos.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(pt.y - l.lastClickPos.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    l.lastClickWindow = target;
    l.lastClickMessage = kind;
    l.lastClickTime = msg.time;
    l.lastClickPos = pt;
    l.lastClickWasDouble = dbl;
    if (dbl) message = kind + 2;  // WM_xBUTTONDBLCLK
  }
  msg.hwnd = target;
  if (kind == WM_MOUSEWHEEL) {
    // The wheel goes to the focus window (Win32's classic rule), else the window under the cursor.
    if (HWND f = GetFocus()) msg.hwnd = f;
    // The raw message carries the wheel delta in its low word; it moves to the high word and the
    // key flags take its place. The coordinates stay in screen units, unlike those of client mouse
    // messages.
    msg.wParam = MAKEWPARAM(static_cast<std::uint32_t>(MouseKeyFlags(keys)), static_cast<std::uint32_t>(msg.wParam));
    msg.lParam = PointToLParam(pt);
    msg.message = WM_MOUSEWHEEL;
    return true;
  }
  if (hit == HTCLIENT) {
    POINT c = pt;
    ScreenToClient(target, &c);
    msg.message = message;
    msg.wParam = MouseKeyFlags(keys);
    msg.lParam = PointToLParam(c);
  } else {
    msg.message = message + kNonClientOffset;
    // Non-client messages carry the hit code instead of key flags, and a screen point instead of a
    // client one.
    msg.wParam = static_cast<WPARAM>(hit);
    msg.lParam = PointToLParam(pt);
  }
  return true;
}

}  // namespace detail

using namespace detail;

// ---- Focus, activation, capture ------------------------------------------------------------------

HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    std::lock_guard lock(L().mutex);
    if (hwnd && !FindOrFail(hwnd)) return nullptr;
    old = L().focus;
    if (old == hwnd) return old;
  }
  if (hwnd) {
    // Activation comes first, and its handlers may move the focus themselves. That is why old is
    // read again afterwards and the work stops if hwnd already has the focus.
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (root && GetActiveWindow() != root) SetActiveWindow(root);
    std::lock_guard lock(L().mutex);
    old = L().focus;
    if (old == hwnd) return old;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  {
    std::lock_guard lock(L().mutex);
    // Looked up again because the WM_KILLFOCUS handler may have destroyed hwnd. The focus is
    // stored before WM_SETFOCUS goes out, so GetFocus inside that handler already answers the new
    // window.
    L().focus = hwnd && Find(hwnd) ? hwnd : nullptr;
  }
  if (hwnd && IsWindow(hwnd)) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard lock(L().mutex);
  return L().focus;
}

// Stores the new window before sending anything, so handlers that ask for the active window see it
// and a nested call for the same window returns at once. The old window is deactivated before the
// new one is raised and activated. A null result can mean either that no window was active or that
// hwnd is invalid.
HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    std::lock_guard lock(L().mutex);
    if (hwnd && !FindOrFail(hwnd)) return nullptr;
    old = L().active;
    if (old == hwnd) return old;
    L().active = hwnd;
  }
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  }
  if (hwnd) {
    BringWindowToTop(hwnd);
    // The window about to take the focus may realize its palette first.
    SendMessageW(hwnd, WM_QUERYNEWPALETTE, 0, 0);
    SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  }
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard lock(L().mutex);
  return L().active;
}

BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) != hwnd || GetActiveWindow() == hwnd; }
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard lock(L().mutex);
    if (hwnd && !FindOrFail(hwnd)) return nullptr;
    old = L().capture;
    L().capture = hwnd;
    if (PresenterHooks* p = Presenter()) p->GrabChanged();
  }
  // Setting the capture again on its present owner sends nothing; otherwise the window that lost
  // it learns the new owner from lParam.
  if (old && old != hwnd && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard lock(L().mutex);
    old = L().capture;
    L().capture = nullptr;
    if (PresenterHooks* p = Presenter()) p->GrabChanged();
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard lock(L().mutex);
  return L().capture;
}

// Reads the key state of the calling thread's queue, while GetAsyncKeyState reads the layer-wide
// state that injected input changes at once. A held key gives a negative value and bit 0 is the
// toggle: a stored 0x81 returns 0xFF81.
short GetKeyState(int virtualKey) {
  std::lock_guard lock(L().mutex);
  BYTE s = CurrentQueue()->keyState[virtualKey & 0xFF];
  return static_cast<short>(((s & 0x80) ? 0xFF80 : 0) | (s & 1));
}

short GetAsyncKeyState(int virtualKey) {
  std::lock_guard lock(L().mutex);
  return (L().asyncKeys[virtualKey & 0xFF] & 0x80) ? static_cast<short>(0x8000) : 0;
}

// ---- Cursor --------------------------------------------------------------------------------------

BOOL SetCursorPos(int x, int y) {
  {
    std::lock_guard lock(L().mutex);
    POINT p{x, y};
    ClampToClip(p);
    // Compared after clamping, so pushing against the edge of the clip rectangle, or setting the
    // same position again, posts no WM_MOUSEMOVE.
    if (p == L().cursorPos) return TRUE;
    L().cursorPos = p;
    if (PresenterHooks* h = Presenter()) h->CursorWarped(p);
    PostRawMouse(WM_MOUSEMOVE, p, 0);
  }
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  std::lock_guard lock(L().mutex);
  *point = L().cursorPos;
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  std::lock_guard lock(L().mutex);
  Layer& l = L();
  PresenterHooks* presenter = Presenter();
  if (!rect) {
    l.clipped = false;
    if (presenter) presenter->GrabChanged();
    return TRUE;
  }
  RECT screen{0, 0, l.screenWidth, l.screenHeight};
  // The request is cut to the screen: on 800 x 600, {700, 500, 900, 700} becomes {700, 500, 800,
  // 600}. If nothing is left, the clip becomes one pixel at the requested corner, so {50, 50, 50,
  // 50} turns into {50, 50, 51, 51}.
  RECT c{std::max(rect->left, screen.left), std::max(rect->top, screen.top), std::min(rect->right, screen.right),
         std::min(rect->bottom, screen.bottom)};
  if (c.right <= c.left || c.bottom <= c.top) c = {rect->left, rect->top, rect->left + 1, rect->top + 1};
  l.clip = c;
  l.clipped = true;
  // The stored position moves into the new clip at once, but no mouse move is posted for it.
  ClampToClip(l.cursorPos);
  if (presenter) presenter->GrabChanged();
  return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
  if (!rect) return FALSE;
  std::lock_guard lock(L().mutex);
  Layer& l = L();
  *rect = l.clipped ? l.clip : RECT{0, 0, l.screenWidth, l.screenHeight};
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard lock(L().mutex);
  HCURSOR old = L().cursor;
  L().cursor = cursor;
  if (old != cursor)
    if (PresenterHooks* p = Presenter()) p->CursorChanged();
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard lock(L().mutex);
  return L().cursor;
}

// The caller must hold the layer mutex. The cursor belongs to the table until DestroyCursor erases
// it.
HCURSOR detail::NewCursorLocked(CursorData data) {
  auto c = std::make_unique<Cursor>();
  c->data = std::move(data);
  HCURSOR h = HandleFromValue<HCURSOR>(NewHandleValue());
  L().cursors.emplace(HandleValue(h), std::move(c));
  return h;
}

HCURSOR CreateCursor(HINSTANCE instance, int xHotSpot, int yHotSpot, int width, int height, const void* andPlane,
                     const void* xorPlane) {
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || !andPlane || !xorPlane || xHotSpot < 0 ||
      yHotSpot < 0 || xHotSpot >= width || yHotSpot >= height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CursorData d;
  d.instance = instance;
  d.hotX = xHotSpot;
  d.hotY = yHotSpot;
  d.width = width;
  d.height = height;
  // Rows are padded to 16 bits, so a cursor 20 wide and 32 high needs 4 * 32 = 128 bytes in each
  // plane. Both buffers must hold that many; they are copied, so the caller may free them
  // afterwards.
  std::size_t bytes = static_cast<std::size_t>((width + 15) / 16 * 2) * static_cast<std::size_t>(height);
  auto a = static_cast<const BYTE*>(andPlane);
  auto x = static_cast<const BYTE*>(xorPlane);
  d.andPlane.assign(a, a + bytes);
  d.xorPlane.assign(x, x + bytes);
  std::lock_guard lock(L().mutex);
  return NewCursorLocked(std::move(d));
}

BOOL DestroyCursor(HCURSOR cursor) {
  std::lock_guard lock(L().mutex);
  auto it = L().cursors.find(HandleValue(cursor));
  // System cursors are refused because systemCursors keeps their handles and would go on handing
  // out an erased one.
  if (it == L().cursors.end() || it->second->data.systemId) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  // Clears the current cursor first, so GetCursor does not answer a handle that no longer exists.
  if (L().cursor == cursor) L().cursor = nullptr;
  L().cursors.erase(it);
  return TRUE;
}

// Copies the data out under the lock, so the result stays valid if the cursor is destroyed later.
// With a null out it only tells whether the handle exists.
bool GetCursorData(HCURSOR cursor, CursorData* out) {
  std::lock_guard lock(L().mutex);
  auto it = L().cursors.find(HandleValue(cursor));
  if (it == L().cursors.end()) return false;
  if (out) *out = it->second->data;
  return true;
}

// Creates the cursor on the first request for an id and returns the same handle from then on. It
// has no pixel planes; systemId alone tells which shape is meant. The mutex must be held.
HCURSOR detail::LoadSystemCursorLocked(std::uint32_t id) {
  auto& sys = L().systemCursors;
  if (auto it = sys.find(id); it != sys.end()) return it->second;
  CursorData d;
  d.systemId = id;
  d.width = d.height = 32;
  HCURSOR h = NewCursorLocked(std::move(d));
  sys[id] = h;
  return h;
}

UINT GetDoubleClickTime() { return 500; }

// ---- Synthesized input ---------------------------------------------------------------------------

namespace input {

void MouseMove(POINT p) { SetCursorPos(p.x, p.y); }

// Moves the stored position without posting a WM_MOUSEMOVE; Click calls MouseMove first for that
// reason. The async button state changes here at once, before the posted message is handled.
void MouseDown(Button button, POINT p) {
  std::lock_guard lock(L().mutex);
  ClampToClip(p);
  L().cursorPos = p;
  L().asyncKeys[ButtonKey(button)] |= 0x80;
  PostRawMouse(ButtonDownMessage(button), p, 0);
}

void MouseUp(Button button, POINT p) {
  std::lock_guard lock(L().mutex);
  ClampToClip(p);
  L().cursorPos = p;
  L().asyncKeys[ButtonKey(button)] &= ~0x80;
  // Each button's up message is numbered one above its down message.
  PostRawMouse(ButtonDownMessage(button) + 1, p, 0);
}

void Click(Button button, POINT p) {
  MouseMove(p);
  MouseDown(button, p);
  MouseUp(button, p);
}

void Wheel(int delta, POINT p) {
  std::lock_guard lock(L().mutex);
  ClampToClip(p);
  L().cursorPos = p;
  // The casts keep just 16 bits: -120 becomes 0xFF88, without sign bits spilling into the rest of
  // wParam. CookRawMouse relies on finding the delta there.
  PostRawMouse(WM_MOUSEWHEEL, p, static_cast<WPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta))));
}

namespace {
void PostKey(int vk, bool down) {
  Layer& l = L();
  vk &= 0xFF;
  bool wasDown = (l.asyncKeys[vk] & 0x80) != 0;
  if (down) {
    // Bit 7 means held and bit 0 is the toggle, which flips only on a fresh press. From 0x00 a
    // press gives 0x81, a release 0x01, the next press 0x80 and its release 0x00; auto-repeat
    // leaves the toggle alone.
    l.asyncKeys[vk] = static_cast<BYTE>(0x80 | ((wasDown ? l.asyncKeys[vk] : l.asyncKeys[vk] ^ 1) & 1));
  } else {
    l.asyncKeys[vk] &= ~0x80;
  }
  bool alt = (l.asyncKeys[VK_MENU] & 0x80) != 0;
  bool ctrl = (l.asyncKeys[VK_CONTROL] & 0x80) != 0;
  HWND target = l.focus ? l.focus : l.active;
  if (!target) return;
  Window* w = Find(target);
  if (!w) return;
  // Alt without Ctrl, Alt itself, F10, and any key while no window has the focus go out as system
  // keys. Alt is named separately because on its own release the alt flag above is already false.
  bool sys = (alt && !ctrl) || vk == VK_MENU || vk == VK_F10 || (!l.focus);
  MSG m;
  m.hwnd = target;
  m.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  m.wParam = static_cast<WPARAM>(vk);
  LPARAM lp = 1;
  if (alt) lp |= KF_ALTDOWN_BIT;
  // Marks the key as down before this event: true for every release, and for a press only when it
  // repeats.
  if (down ? wasDown : true) lp |= KF_REPEAT_BIT;
  if (!down) lp |= KF_UP_BIT;
  m.lParam = lp;
  m.time = Now();
  m.pt = l.cursorPos;
  PostTo(*w->thread, m);
}
}  // namespace

void KeyDown(int virtualKey) {
  std::lock_guard lock(L().mutex);
  PostKey(virtualKey, true);
}

void KeyUp(int virtualKey) {
  std::lock_guard lock(L().mutex);
  PostKey(virtualKey, false);
}

void Key(int virtualKey) {
  KeyDown(virtualKey);
  KeyUp(virtualKey);
}

// Posts the character directly, with no key messages around it and no change to the key states.
void Char(char16_t ch) {
  std::lock_guard lock(L().mutex);
  Layer& l = L();
  HWND target = l.focus ? l.focus : l.active;
  Window* w = target ? Find(target) : nullptr;
  if (!w) return;
  MSG m;
  m.hwnd = target;
  m.message = WM_CHAR;
  m.wParam = ch;
  m.lParam = 1;
  m.time = Now();
  m.pt = l.cursorPos;
  PostTo(*w->thread, m);
}

// Drops the capture without sending WM_CAPTURECHANGED and leaves focus, activation and cursor
// shape as they are. Of the per-queue key states, only the calling thread's is cleared.
void ResetInputState() {
  std::lock_guard lock(L().mutex);
  Layer& l = L();
  std::fill(std::begin(l.asyncKeys), std::end(l.asyncKeys), BYTE{0});
  l.capture = nullptr;
  l.clipped = false;
  l.cursorPos = {0, 0};
  if (PresenterHooks* p = Presenter()) p->GrabChanged();
  // With no last window recorded, the next press cannot complete a double click begun before the
  // reset.
  l.lastClickWindow = nullptr;
  std::fill(std::begin(CurrentQueue()->keyState), std::end(CurrentQueue()->keyState), BYTE{0});
}

}  // namespace input

// ---- Hit testing from outside --------------------------------------------------------------------

HWND WindowFromPoint(POINT screenPoint) {
  HWND top;
  {
    std::lock_guard lock(L().mutex);
    // The lock covers only this lookup; the descent below sends WM_NCHITTEST and must run without
    // it.
    top = TopLevelAt(screenPoint);
  }
  if (!top) return nullptr;
  LRESULT code;
  return DescendHitTest(top, screenPoint, &code, true);
}

// Looks at direct children by rectangle alone: no WM_NCHITTEST is sent, and hidden or disabled
// children count too. A point inside the parent but over no child gives the parent, and one
// outside its client area gives null.
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint) {
  POINT screen = clientPoint;
  if (!ClientToScreen(parent, &screen)) return nullptr;
  RECT r;
  GetClientRect(parent, &r);
  if (!PtInRect(r, clientPoint)) return nullptr;
  for (HWND c : ChildWindows(parent)) {
    RECT cr;
    if (GetWindowRect(c, &cr) && PtInRect(cr, screen)) return c;
  }
  return parent;
}

}  // namespace zwin
