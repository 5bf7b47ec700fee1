// Internal state of the window layer, shared by its translation units. Everything here is guarded
// by the one layer mutex; window procedures are always called with it released.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/zwin.h"

namespace zwin::detail {

struct ThreadQueue;

// A message sent to a window of another thread, waiting for the target's loop to run it.
struct SendRecord {
  std::function<void()> task;  // a task run on the thread instead of a message (no sender waits)
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
};

// A posted message with the key state at the moment it was made (input messages set the
// receiving thread's key state from it when they are retrieved). Raw mouse input is posted to the
// thread of the top-level window under the cursor and becomes a mouse message when retrieved.
struct Posted {
  MSG msg;
  std::shared_ptr<const std::array<BYTE, 256>> keys;
  bool rawMouse = false;
};

struct ThreadQueue {
  DWORD threadId = 0;
  bool alive = true;
  std::condition_variable wake;
  std::deque<Posted> posted;
  std::deque<std::shared_ptr<SendRecord>> sends;  // incoming
  bool quitPosted = false;
  int quitCode = 0;
  // The message being handled (for GetMessagePos, GetMessageTime).
  POINT messagePos;
  DWORD messageTime = 0;
  int inSend = 0;
  BYTE keyState[256] = {};  // bit 7 down, bit 0 toggled
};

struct WindowClass {
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH brush = nullptr;
  ATOM atom = 0;
  bool system = false;
};

enum class WindowLife { kAlive, kDestroying, kDead };

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<ThreadQueue> thread;
  const WindowClass* cls = nullptr;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // children only
  HWND owner = nullptr;   // top-level windows only
  int id = 0;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect;  // window rectangle: parent client coordinates for a child, screen for a top-level
  RECT restoreRect;  // before a maximize or minimize
  std::u16string text;
  std::vector<HWND> children;  // z-order, top first
  std::vector<BYTE> extra;
  LONG_PTR userData = 0;
  HFONT font = nullptr;
  WindowLife life = WindowLife::kAlive;
  int handlerDepth = 0;
  bool redraw = true;
  bool hasUpdate = false;  // updateRects is not empty
  bool erasePending = false;
  bool internalPaint = false;
  bool framePending = false;  // the frame is painted (WM_NCPAINT) before the next WM_PAINT's erase
  bool closeGreyed = false;
  // Dialog state.
  bool dialogEnded = false;
  INT_PTR dialogResult = 0;
  HWND lastFocus = nullptr;
  int defId = 0;  // DM_SETDEFID; 0: the first BS_DEFPUSHBUTTON
  HMENU menu = nullptr;  // the menu bar of a top-level window
  HFONT dialogFont = nullptr;  // the template's font, made for the dialog and deleted with it
  // The window's own scroll bars (SB_HORZ, SB_VERT) or, for a scroll-bar control, its bar in [0].
  struct ScrollBar {
    int min = 0, max = 0, pos = 0, trackPos = 0;
    UINT page = 0;
    UINT arrowsDisabled = 0;  // ESB_ flags
  } scroll[2];
  std::vector<RECT> updateRects;  // the update region: disjoint rectangles, client coordinates
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  DWORD due = 0;
  TIMERPROC proc = nullptr;
  std::shared_ptr<ThreadQueue> thread;
  bool pending = false;
};

struct Cursor {
  CursorData data;
};

// Who shows the layer's windows on a display (the X11 presenter). Its calls only queue work for
// its own thread and may come with the layer mutex held; they never call back into the layer.
struct PresenterHooks {
  virtual ~PresenterHooks() = default;
  // A top-level window was shown, hidden, moved, retitled or destroyed; shown: it is visible now.
  virtual void WindowChanged(HWND hwnd, bool shown) = 0;
  virtual void CursorChanged() = 0;            // SetCursor
  virtual void CursorWarped(POINT screen) = 0;  // SetCursorPos
  virtual void GrabChanged() = 0;              // ClipCursor or the capture changed
};

struct Layer {
  std::mutex mutex;
  std::uint64_t nextHandle = 0x10000;
  std::unordered_map<std::uint64_t, std::unique_ptr<Window>> windows;
  std::vector<HWND> topLevel;  // z-order, top first
  std::map<std::u16string, std::unique_ptr<WindowClass>> classes;  // key: upper-case name
  ATOM nextAtom = 0xC000;
  std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> threads;
  DWORD nextThreadId = 1;
  std::vector<Timer> timers;
  DWORD clock = 0;
  // The live clock (UseLiveClock): clock = liveBase + monotonic milliseconds since liveStart.
  bool liveClock = false;
  bool clockTicker = false;  // the thread that moves a live clock runs
  DWORD liveBase = 0;
  std::uint64_t liveStart = 0;
  // Input state.
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  POINT cursorPos;
  bool clipped = false;
  RECT clip;
  HCURSOR cursor = nullptr;
  BYTE asyncKeys[256] = {};
  int lastKeyDown = -1;
  // Double-click detection.
  HWND lastClickWindow = nullptr;
  UINT lastClickMessage = 0;
  DWORD lastClickTime = 0;
  POINT lastClickPos;
  bool lastClickWasDouble = false;
  std::unordered_map<std::uint64_t, std::unique_ptr<Cursor>> cursors;
  std::unordered_map<std::uint32_t, HCURSOR> systemCursors;
  std::vector<HBRUSH> sysBrushes;  // made once, under the mutex; unchanged after
  std::atomic<bool> sysBrushesReady{false};  // set once sysBrushes is made
  // Read without the mutex (metrics are asked while it is held).
  std::atomic<int> screenWidth{1920}, screenHeight{1080};
  std::atomic<int> logPixelsX{96}, logPixelsY{96};
  DeviceContextProvider* dcProvider = nullptr;
  std::condition_variable windowsChanged;  // a window was shown or retitled
  std::atomic<PresenterHooks*> presenter{nullptr};
};

Layer& L();
// The layer clock now (mutex held): a live clock first catches up with real time, posting the
// timers that fell due.
DWORD Now();
void MoveClock(DWORD to);  // sets the clock and posts due timers (mutex held)
inline PresenterHooks* Presenter() { return L().presenter.load(std::memory_order_acquire); }
// Runs a task on the thread that owns a window, from the loops that serve its sends; false when the
// window or its thread is gone.
bool RunOnWindowThread(HWND hwnd, std::function<void()> task);
std::uint64_t NewHandleValue();  // with the mutex held
Window* Find(HWND hwnd);        // alive or being destroyed; null otherwise (mutex held)
Window* FindOrFail(HWND hwnd);  // as Find, setting ERROR_INVALID_WINDOW_HANDLE when null
std::shared_ptr<ThreadQueue> CurrentQueue();  // made on first use (mutex held)
std::u16string UpperName(std::u16string_view name);
RECT ScreenRectOf(const Window& w);
// The window's non-client insets: those of its styles plus its menu bar (mutex held).
RECT InsetsOf(const Window& w);
// Menus of the menu service (mutex held): a menu and its popups go; EnableMenuItem of a menu.
void DestroyMenuLocked(HMENU menu);
bool IsMenuLocked(HMENU menu);
DWORD EnableMenuItemLocked(HMENU menu, UINT item, UINT flags);
// The menu bar's loop, opened by a press at a screen point (HTMENU) or by the keyboard (the item
// of the mnemonic, or the first one for F10); mutex not held.
void RunMenuBar(HWND hwnd, POINT screen, char16_t mnemonic, bool byKeyboard);  // window rectangle in screen coordinates (mutex held)
POINT ClientOriginOf(const Window& w);  // screen position of the client origin (mutex held)
SIZE ClientSizeOf(const Window& w);
bool VisibleChain(const Window& w);  // mutex held
bool IsDescendant(HWND ancestor, HWND hwnd);  // mutex held
// Calls the window's procedure on this thread (the caller's thread owns the window).
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the sends queued to the thread (lock held, released around each handler); true when it ran any.
bool ServeIncomingSends(std::unique_lock<std::mutex>& lock, ThreadQueue& q);
// GetMessageW for the layer's own loops (modal dialog, sizing), which must look at their end
// condition after every handler they run: it also answers kServed, with no message, once it ran
// sends, since a sent handler can end the loop (a dialog destroyed, the capture released) without
// posting anything that would wake it.
enum class LoopMessage { kMessage, kQuit, kServed };
LoopMessage GetLoopMessage(MSG* msg);
void UpdateKeyStateFromMessage(ThreadQueue& q, const MSG& msg);
void ForgetWindowInput(HWND hwnd);
void DestroyThreadWindows(ThreadQueue& q);  // mutex held
// Posts to a queue (mutex held) and wakes its thread.
void PostTo(ThreadQueue& q, const MSG& msg, bool rawMouse = false);
// Wakes the owner thread of a window (an update region appeared).
void WakeOwner(const Window& w);
// Turns a retrieved raw mouse record into the mouse message it delivers; false: dropped.
bool CookRawMouse(MSG& msg);  // mutex held: focus, capture, active refer no more to hwnd
void EnsureSystemClasses();
void RegisterSystemClass(const WNDCLASSW& wc);  // mutex not held
// A control class of the layer: no brush, the given class style and extra bytes.
void RegisterControlClass(const char16_t* name, WNDPROC proc, int extra, UINT style);
LRESULT DialogProcDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Hit test of a window at a screen point, through WM_NCHITTEST (mutex not held).
LRESULT HitTest(HWND hwnd, POINT screen);
HCURSOR NewCursorLocked(CursorData data);
HCURSOR LoadSystemCursorLocked(std::uint32_t id);  // made once per IDC_ value

// The drawing service's part of GetDeviceCaps (RASTERCAPS, colour depth, palette sizes).
int DrawingDeviceCaps(int index);
// The window classes of the common controls (list view, header), registered with the system ones.
void EnsureCommonControlClasses();
// The scroll-bar control's class, registered with the system ones; the combo box's.
void EnsureScrollBarClass();
void EnsureComboBoxClasses();
void EnsureTrackbarClass();
void EnsureListBoxClass();
void EnsureComboBoxExClass();
// The extended error of the calling thread's last common dialog.
void SetCommDlgExtendedError(DWORD code);
void EnsureTabControlClass();
void EnsureTooltipClass();
void EnsureStatusBarClass();
// The classic look of buttons (the check state, pressed, an icon instead of the text) and statics.
void PaintButton(HWND hwnd, HDC given, int check, bool pressed, HICON image);
void PaintStatic(HWND hwnd, HDC given);
// The edit control's procedure and its extra bytes.
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline constexpr int kEditExtra = 40;
// A press on a window's own scroll bar (hit HTHSCROLL or HTVSCROLL, screen point): runs the
// bar's tracking on the state the window answers to ZWM_GETBARSTATE; false for any other hit.
bool TrackOwnScrollBar(HWND hwnd, LRESULT hit, POINT screen);
// DefWindowProc's ZWM_GETBARSTATE: the window's own bar (SB_HORZ or SB_VERT) as SetScrollInfo left
// it, every field filled; 0 for another bar or while both of its arrows are disabled.
LRESULT OwnBarState(HWND hwnd, WPARAM bar, LPARAM info);

// A control's state object in its first extra slot: made at WM_NCCREATE, deleted at WM_NCDESTROY
// (null then, and before creation); the procedure passes those two messages on to DefWindowProc.
template <class State>
State* ControlState(HWND hwnd, UINT message) {
  if (message == WM_NCCREATE) SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new State));
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
  if (message == WM_NCDESTROY && state) {
    SetWindowLongPtrW(hwnd, 0, 0);
    delete state;
    return nullptr;
  }
  return message == WM_NCCREATE ? nullptr : state;
}

inline bool PtInRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace zwin::detail
