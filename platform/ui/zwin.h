// The window layer: a headless stand-in for the Windows window manager. Windows, classes,
// geometry, the message queues of the threads, painting protocol, input state, metrics, timers on
// a layer clock, and the resource modules. One layer per process (it lives in libzwin.so).
//
// GUI calls may run on any thread; a window belongs to the thread that created it, and its
// procedure runs only on that thread. A call with an unknown or destroyed window handle fails
// (0 or null) and sets the last error to ERROR_INVALID_WINDOW_HANDLE.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/win32_numbers.h"
#include "platform/ui/zwin_types.h"

namespace zwin {

// ---- Errors --------------------------------------------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD code);

// ---- Classes -------------------------------------------------------------------------------------
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(const char16_t* name, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, const char16_t* name, WNDCLASSW* out);
int GetClassNameW(HWND hwnd, char16_t* buffer, int count);
std::u16string GetClassName(HWND hwnd);  // empty when the handle is bad
DWORD GetClassStyle(HWND hwnd);
HCURSOR GetClassCursor(HWND hwnd);
HBRUSH GetClassBrush(HWND hwnd);

// ---- Windows -------------------------------------------------------------------------------------
HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     void* param);
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetParent(HWND hwnd);  // the parent of a child, the owner of a top-level window
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);  // null: the top-most top-level window
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
DWORD GetWindowThreadId(HWND hwnd);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
BOOL SetWindowTextW(HWND hwnd, const char16_t* text);
int GetWindowTextW(HWND hwnd, char16_t* buffer, int count);
int GetWindowTextLengthW(HWND hwnd);
std::u16string GetWindowText(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);  // answers whether the window was visible before
BOOL IsWindowVisible(HWND hwnd);          // the window and all its ancestors are visible
BOOL EnableWindow(HWND hwnd, BOOL enable);  // answers whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
// The fixed non-client frame of a style: how far the client area sits inside the window rectangle
// (borders, edges, caption and scroll bars).
RECT NonClientInsets(DWORD style, DWORD exStyle);
HWND WindowFromPoint(POINT screenPoint);
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint);
// Every window alive in the process (created and not yet destroyed).
int LiveWindowCount();
// Top-level windows in z-order, top first.
std::vector<HWND> TopLevelWindows();
std::vector<HWND> ChildWindows(HWND parent);  // direct children in z-order, top first

// ---- System menu ---------------------------------------------------------------------------------
// The window menu's Close entry: EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_GRAYED).
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
DWORD EnableSystemMenuItem(HWND hwnd, UINT command, UINT flags);  // answers the previous flags
BOOL IsSystemMenuItemEnabled(HWND hwnd, UINT command);
// EnableMenuItem for the system menus handed out by GetSystemMenu; other menus are the menu
// service's (answers -1 for a menu this layer does not know).
DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags);

// ---- Messages ------------------------------------------------------------------------------------
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);  // 0 on WM_QUIT, -1 on a bad window
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
DWORD GetMessagePos();  // of the message being handled, packed as MAKELPARAM(x, y)
LONG GetMessageTime();
BOOL InSendMessage();
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
DWORD GetCurrentThreadId();

// ---- Painting ------------------------------------------------------------------------------------
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// Device contexts come from the drawing service; a layer without it answers null with
// ERROR_CALL_NOT_IMPLEMENTED from GetDC, and BeginPaint then validates without a context.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
struct DeviceContextProvider {
  virtual ~DeviceContextProvider() = default;
  virtual HDC Acquire(HWND hwnd, const RECT* clip) = 0;  // clip in client coordinates, or null
  // BeginPaint's context, clipped to the update region (disjoint rectangles, client coordinates).
  virtual HDC AcquireForPaint(HWND hwnd, const std::vector<RECT>& area) {
    RECT box{};
    bool any = false;
    for (const RECT& a : area) {
      box = any ? RECT{std::min(box.left, a.left), std::min(box.top, a.top), std::max(box.right, a.right),
                       std::max(box.bottom, a.bottom)}
                : a;
      any = true;
    }
    return Acquire(hwnd, &box);
  }
  virtual void Release(HWND hwnd, HDC dc) = 0;
};
void SetDeviceContextProvider(DeviceContextProvider* provider);

// ---- Input state ---------------------------------------------------------------------------------
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
short GetKeyState(int virtualKey);       // as of the last input message the thread retrieved
short GetAsyncKeyState(int virtualKey);  // as of now
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name);
HICON LoadIconW(HINSTANCE instance, const char16_t* name);
HCURSOR CreateCursor(HINSTANCE instance, int xHotSpot, int yHotSpot, int width, int height,
                     const void* andPlane, const void* xorPlane);
BOOL DestroyCursor(HCURSOR cursor);
struct CursorData {
  HINSTANCE instance = nullptr;
  std::uint32_t systemId = 0;  // IDC_ value of a system cursor, else 0
  int hotX = 0, hotY = 0, width = 0, height = 0;
  std::vector<BYTE> andPlane, xorPlane;  // 1 bit a pixel, rows padded to 16 bits
};
bool GetCursorData(HCURSOR cursor, CursorData* out);
UINT GetDoubleClickTime();

// ---- Metrics -------------------------------------------------------------------------------------
int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT winIni);
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
int SysColorOfBrush(HBRUSH brush);  // COLOR_ index of a system-colour brush (also COLOR_x + 1), or -1
int GetDeviceCaps(HDC dc, int index);  // screen answers: LOGPIXELSX/Y, HORZRES, VERTRES
int MulDiv(int number, int numerator, int denominator);
LONG GetDialogBaseUnits();
BOOL MapDialogRect(HWND dialog, RECT* rect);
// Hooks for tests and the presenter: the screen size (default 1920 x 1080) and the logical pixels
// per inch (default 96 x 96).
void SetScreenSize(int width, int height);
void SetLogPixels(int x, int y);
// Test hook: GetSystemMetrics(index) answers value until the override is cleared (indices 0 to
// 127); ClearSystemMetricOverrides restores the fixed table.
void SetSystemMetricOverride(int index, int value);
void ClearSystemMetricOverrides();

// ---- Timers and the layer clock ------------------------------------------------------------------
// The layer clock starts at 0; due timers post WM_TIMER (one pending a timer) to their window's
// thread, and message times read this clock. It moves only when told (AdvanceClock: tests control
// time) until a live run makes it follow real time (UseLiveClock, monotonic milliseconds; the X11
// presenter turns it on when it connects to a display). AdvanceClock still steps a live clock.
DWORD GetTickCount();
void AdvanceClock(DWORD milliseconds);
void UseLiveClock(bool live);
bool LiveClock();
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- Synthesized input (where the presenter feeds the layer) -------------------------------------
namespace input {
enum class Button { kLeft, kRight, kMiddle };
void MouseMove(POINT screenPoint);
void MouseDown(Button button, POINT screenPoint);
void MouseUp(Button button, POINT screenPoint);
void Click(Button button, POINT screenPoint);  // move, down, up
void Wheel(int delta, POINT screenPoint);
void KeyDown(int virtualKey);  // a second KeyDown without KeyUp is a repeat (lParam bit 30)
void KeyUp(int virtualKey);
void Char(char16_t ch);
void Key(int virtualKey);  // down, the character it types (if any), up
void ResetInputState();    // every key and button up, no capture or clip, cursor at (0, 0)
}  // namespace input

// ---- Reading the tree ----------------------------------------------------------------------------
// One line per window, indented by depth: class, id, text, named styles and window rectangle.
std::string DumpWindowTree(HWND root = nullptr);
std::string StyleNames(DWORD style, DWORD exStyle);

// Text helpers between UTF-8 and the layer's UTF-16.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace zwin

namespace zwin {
// Called on the creating thread for every window of that thread right after its handle exists and
// before WM_NCCREATE (the framework attaches its window objects here). Null clears it.
using CreateHook = void (*)(HWND hwnd, void* context);
void SetThreadCreateHook(CreateHook hook, void* context);
// Test hook: the next `count` window creations on the calling thread fail before any window is
// made (CreateWindowExW answers null, last error ERROR_NOT_ENOUGH_MEMORY); 0 ends the refusal.
void RefuseWindowCreations(int count);

// The sizing loop without a mouse: WM_ENTERSIZEMOVE, WM_SIZING with the edge and the proposed
// rectangle, the WM_GETMINMAXINFO tracking limits, the move, WM_EXITSIZEMOVE. dx and dy move the
// given edge (WMSZ_ value) in screen pixels.
BOOL SizeWindowByEdge(HWND hwnd, WPARAM edge, int dx, int dy);

// Waits (on an event the layer signals whenever a window is shown or its text changes) until a
// visible top-level window with this caption exists; null after the timeout.
HWND WaitForVisibleWindow(const std::u16string& caption, int timeoutMilliseconds);
}  // namespace zwin
