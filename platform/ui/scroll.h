// Scroll bars: the window's own bars (WS_HSCROLL / WS_VSCROLL, SB_HORZ and SB_VERT) and the
// scroll-bar control ("ScrollBar", SB_CTL), with Win32's rules:
//   the range is nMin..nMax, the page is at most the range's size (nMax - nMin + 1), and the
//   position lies within nMin..nMax - max(nPage - 1, 0) (the scroll limit, GetScrollLimit);
//   a window's own bar is shown while its range holds more than a page and hidden otherwise
//   (disabled instead with SIF_DISABLENOSCROLL), which changes the client area (WM_SIZE);
//   user input sends WM_HSCROLL / WM_VSCROLL (code in the low word, the 16-bit position of the
//   thumb codes in the high word; lParam the control, or 0 for a window's own bar to the window
//   itself) and moves nothing: the receiver sets the position.
// The control's look (classic): arrow boxes of the bar's thickness at both ends, a thumb of
// nPage / (range size) of the track (at least SM_CXHTHUMB), a 3D-light track.
#pragma once
#include "platform/ui/common_controls.h"
#include "platform/ui/zwin.h"

namespace zwin {

inline constexpr const char16_t* WC_SCROLLBARW = u"ScrollBar";
inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                      SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
inline constexpr WORD SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                      SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4,
                      SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
inline constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_RTDN = 2, ESB_DISABLE_BOTH = 3;
inline constexpr DWORD SBS_HORZ = 0x0, SBS_VERT = 0x1, SBS_SIZEGRIP = 0x10;
inline constexpr UINT SBM_SETPOS = 0xE0, SBM_GETPOS = 0xE1, SBM_SETRANGE = 0xE2, SBM_GETRANGE = 0xE3,
                      SBM_ENABLE_ARROWS = 0xE4, SBM_SETRANGEREDRAW = 0xE6, SBM_SETSCROLLINFO = 0xE9,
                      SBM_GETSCROLLINFO = 0xEA;
inline constexpr UINT SW_SCROLLCHILDREN = 0x1, SW_INVALIDATE = 0x2, SW_ERASE = 0x4;

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);  // answers the position
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);  // answers the previous position
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
// nMax - max(nPage - 1, 0): the largest position (MFC's CWnd::GetScrollLimit).
int GetScrollLimit(HWND hwnd, int bar);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// Moves the children by (dx, dy) (with SW_SCROLLCHILDREN; ScrollWindow always does) and
// invalidates the scrolled area (the layer repaints what moved rather than copying pixels).
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, void* updateRegion,
                   RECT* updateRect, UINT flags);
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);

namespace detail {
// Paints a bar of the classic look into area (the control's client area, or a window's own bar
// area in its whole-window context): the arrows are inactive unless the bar is enabled and its
// range holds more than a page; the thumb shows then. The same geometry answers presses.
void PaintScrollBar(HDC dc, const SCROLLINFO& si, RECT area, bool vertical, bool enabled);
}  // namespace detail

}  // namespace zwin
