// The layer's own non-client look: the frame (thick sizing border, dialog frame, thin border,
// client and static edges), the caption with the window text and the close box (greyed while
// SC_CLOSE is greyed in the window menu), the scroll-bar areas of WS_VSCROLL / WS_HSCROLL and the
// size grip in their corner. The hit-test codes of DefWindowProc match these areas, so a person can
// move, size and close windows with the mouse.
//
// Geometry (pixels, window coordinates; f is the frame width of NonClientInsets without the edges):
//   caption: rows f .. f + SM_CYCAPTION - 1 between the frame's columns; its text starts 5 pixels in,
//     bold, in the caption text colour; the close box is the square of side SM_CYCAPTION - 4 that
//     ends 2 pixels before the frame and 2 pixels below the caption's top (HTCLOSE answers the whole
//     SM_CXSIZE columns at the caption's right end);
//   menu bar (a top-level window with a menu): the SM_CYMENU row right below the caption, above
//     the client and static edges (MenuBarRect, HTMENU);
//   scroll bars: SM_CXVSCROLL wide (SM_CYHSCROLL high) beside the client area, in the look of the
//     scroll-bar control (scroll.h) with the window's bar state (below);
//   the corner box where both bars meet: the size grip when the window has WS_THICKFRAME.
#pragma once
#include "platform/ui/gdi.h"
#include "platform/ui/zwin.h"

namespace zwin {

// Asked of a window while its scroll-bar areas are painted: wParam SB_HORZ (0) or SB_VERT (1),
// lParam a SCROLLINFO (common_controls.h) to fill with range, page and position. DefWindowProc
// answers the window's own bar (SetScrollInfo); a window keeping its own scrolling answers its own
// state. The same answer is drawn and tracked by a press on the bar. An answer of 0 paints the bar
// without a thumb and its arrows inactive, and a press on it does nothing.
inline constexpr UINT ZWM_GETBARSTATE = 0x03F0;

// A context over the whole window rectangle (frame and client), released with ReleaseDC.
HDC GetWindowDC(HWND hwnd);

// Paints the frame of a window in the active or inactive look (DefWindowProc's WM_NCPAINT and
// WM_NCACTIVATE). Nothing for a window without a frame or one that is not visible.
void PaintNonClient(HWND hwnd, bool active);

// The close box of the caption in window coordinates; empty when the window has none.
RECT CloseBoxRect(HWND hwnd);

namespace detail {
// The frame must be repainted (its size, text, activation or close box changed): sent on the
// window's thread, posted from any other.
void RedrawFrame(HWND hwnd);
}  // namespace detail

}  // namespace zwin
