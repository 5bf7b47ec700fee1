// The X11 presenter: shows the layer's windows on an X display (xcb), when $DISPLAY names one.
//
// Each visible top-level window gets an undecorated X window at its screen position (the layer's
// frame is its own non-client look). The presenter never draws: after a context of a window's
// surface is released, the changed part of the surface goes to the X window by put-image requests
// (split under the server's request limit); an Expose sends the exposed part again. Headless and
// presented pixels are one surface, and the screen metrics stay the layer's (1920 x 1080) whatever
// the X screen is.
//
// X input enters through the layer's input entry (zwin::input): buttons, wheel (buttons 4 and 5),
// motion, keys through the core keyboard mapping (keysyms to virtual keys; printable keys that no
// virtual key types arrive as characters), focus (activates the window on its thread) and
// WM_DELETE_WINDOW (WM_SYSCOMMAND SC_CLOSE, inert while the close box is greyed). A window the
// window manager moved follows on its own thread. The layer's cursor becomes an X cursor (system
// cursors from the X cursor font, CreateCursor's planes as a cursor of their own: inverting pixels
// black with a white outline); SetCursorPos warps the pointer; ClipCursor confines the pointer by a
// grab while a layer window holds the capture.
//
// Threads: one presenter thread owns the connection. It is opened when the first top-level window
// is shown and closed after the last presented window is gone (the server then holds none of the
// session's resources). Layer calls only queue requests for it. A lost connection turns the
// session headless (one line on standard error); no window or message is lost. $ZWIN_HEADLESS set
// to a non-empty value keeps every window headless. A session that connects makes the layer's clock
// live (UseLiveClock): a person at the display meets real time.
#pragma once
#include <cstdint>

#include "platform/ui/zwin.h"

namespace zwin {

// Whether a session holds an X connection now.
bool PresenterConnected();
// Whether windows would be shown on an X display: $DISPLAY names one and $ZWIN_HEADLESS is empty
// (false without the xcb headers).
bool PresenterHasDisplay();
// Whether a window can reach a user: it is shown on a display, or a driver (a test playing the
// user) drives the headless windows. A modal window that reaches no one waits for ever.
bool WindowsReachAUser();
// A driver of headless windows says so for as long as it drives them (the calls nest).
void BeginDrivingHeadlessWindows();
void EndDrivingHeadlessWindows();
// The X window that presents a top-level window (0: none).
std::uint32_t PresentedWindow(HWND hwnd);
// Waits until every request queued so far has been carried out and the server has answered a
// round trip (false after the timeout, or when no session runs).
bool FlushPresenter(int timeoutMilliseconds);

}  // namespace zwin
