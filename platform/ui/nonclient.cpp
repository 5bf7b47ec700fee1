// The non-client look: frame, caption, close box, scroll-bar areas and the size grip, painted
// through a whole-window context into the top-level window's surface.
#include "platform/ui/nonclient.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/common_controls.h"
#include "platform/ui/gdi_state.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/menu.h"
#include "platform/ui/scroll.h"

namespace zwin {
namespace {
// Paints the parts of a window outside its client area and finds its close box. PaintNonClient
// copies the window's state into a Frame under the layer's mutex, then paints without the lock
// from the outside in: border, caption, menu bar, edges, scroll bars. Each step shrinks the inner
// rectangle that the next one starts from, so their order is the layout. RedrawFrame triggers this
// by WM_NCPAINT, sent or posted depending on the window's thread.
constexpr int kCaptionTextLeft = 5;
constexpr int kCloseMargin = 2;


// A copy of the window's state, so that painting can send messages and call other window functions
// without holding the mutex.
struct Frame {
  DWORD style = 0, exStyle = 0;
  RECT window{};  // window coordinates: (0, 0, width, height)
  RECT insets{};
  // Not filled by ReadFrame: the caller sets it from BorderOf before any rectangle is computed.
  int frame = 0;  // the border proper (thick, dialog or thin), without client and static edges
  bool closeGreyed = false;
  bool classNoClose = false;
  bool menuBar = false;  // a top-level window's menu: one row below the caption
  std::u16string text;
};

bool ReadFrame(HWND hwnd, Frame* f) {
  std::lock_guard lock(detail::L().mutex);
  detail::Window* w = detail::Find(hwnd);
  if (!w || !detail::VisibleChain(*w)) return false;
  f->style = w->style;
  f->exStyle = w->exStyle;
  f->window = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  f->closeGreyed = w->closeGreyed;
  f->classNoClose = (w->cls->style & CS_NOCLOSE) != 0;
  // For a child window the menu field does not count as a menu, so no row is reserved for it.
  f->menuBar = w->menu && !(w->style & WS_CHILD);
  f->text = w->text;
  return true;
}

// The order matters when styles combine. WS_CAPTION contains both WS_BORDER and WS_DLGFRAME, so a
// captioned window gets the dialog border of 3 unless WS_THICKFRAME raises it to 4.
int BorderOf(DWORD style, DWORD exStyle) {
  if (style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// WS_CAPTION is two bits, and both must be set; a plain nonzero test would also accept a window
// with only WS_BORDER.
bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

RECT CaptionRect(const Frame& f) {
  int h = GetSystemMetrics((f.exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  return {f.frame, f.frame, f.window.right - f.frame, f.frame + h};
}

RECT CloseBoxOf(const Frame& f) {
  if (!HasCaption(f.style) || !(f.style & WS_SYSMENU)) return RECT{};
  RECT cap = CaptionRect(f);
  // A square as high as the caption less both margins: 23 - 4 = 19. In a window 200 wide with a
  // frame of 3, the box runs from x = 176 to 195 and y = 5 to 24.
  int side = (cap.bottom - cap.top) - 2 * kCloseMargin;
  return {cap.right - kCloseMargin - side, cap.top + kCloseMargin, cap.right - kCloseMargin, cap.bottom - kCloseMargin};
}

HFONT CaptionFont() {
  // Made once on first use and shared by all captions, so callers must not delete it.
  static HFONT font = [] {
    LOGFONTW lf;
    lf.lfHeight = -11;
    lf.lfWeight = FW_BOLD;
    return gdi::CreateLayerFont(lf);
  }();
  return font;
}

void PaintBorder(HDC dc, const Frame& f, RECT* inner) {
  RECT r = f.window;
  if (f.style & WS_THICKFRAME) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    RECT in{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    // The raised edge takes the outer 2 pixels, and one ring fills each remaining pixel: a frame
    // of 4 needs 2 rings.
    for (int i = 0; i < f.frame - 2; ++i) {
      RECT ring{in.left + i, in.top + i, in.right - i, in.bottom - i};
      FrameRect(dc, &ring, GetSysColorBrush(COLOR_3DFACE));
    }
  } else if ((f.style & WS_DLGFRAME) || (f.exStyle & WS_EX_DLGMODALFRAME)) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    // The third pixel of the dialog border, inside the 2-pixel raised edge.
    RECT ring{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    FrameRect(dc, &ring, GetSysColorBrush(COLOR_3DFACE));
  } else if (f.style & WS_BORDER) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
  }
  *inner = {r.left + f.frame, r.top + f.frame, r.right - f.frame, r.bottom - f.frame};
}

void PaintCaption(HDC dc, const Frame& f, bool active, RECT* inner) {
  if (!HasCaption(f.style)) return;
  RECT cap = CaptionRect(f);
  FillRect(dc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  RECT close = CloseBoxOf(f);
  // Without a close box the text runs to the caption's right edge, less the margin; with one it
  // stops 2 pixels before the box, and a longer title gets an ellipsis.
  RECT text{cap.left + kCaptionTextLeft, cap.top, (gdi::IsEmpty(close) ? cap.right : close.left) - kCloseMargin, cap.bottom};
  HFONT old = SelectObject(dc, CaptionFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  DrawTextW(dc, f.text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  // The caption font outlives this context, so the previous font is selected back before the
  // context is released.
  SelectObject(dc, old);
  if (!gdi::IsEmpty(close)) {
    UINT state = DFCS_CAPTIONCLOSE | ((f.closeGreyed || f.classNoClose) ? DFCS_INACTIVE : 0);
    DrawFrameControl(dc, &close, DFC_CAPTION, state);
  }
  // Only the top moves; the sides and the bottom were already set by PaintBorder.
  inner->top = cap.bottom;
}

void PaintEdges(HDC dc, const Frame& f, RECT* inner) {
  if (f.exStyle & WS_EX_CLIENTEDGE) {
    // The client edge lies outside the static edge, so a window with both loses 2 + 1 pixels on
    // each side.
    DrawEdge(dc, inner, EDGE_SUNKEN, BF_RECT);
    int e = GetSystemMetrics(SM_CXEDGE);
    *inner = {inner->left + e, inner->top + e, inner->right - e, inner->bottom - e};
  }
  if (f.exStyle & WS_EX_STATICEDGE) {
    DrawEdge(dc, inner, BDR_SUNKENOUTER, BF_RECT);
    *inner = {inner->left + 1, inner->top + 1, inner->right - 1, inner->bottom - 1};
  }
}

// One bar in the state the window answers (DefWindowProc: its own bar; a list view: its rows).
void PaintBar(HDC dc, HWND hwnd, RECT bar, bool vertical) {
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  // The window itself is asked, so a control that keeps its own scroll position can answer. This
  // needs the layer's mutex to be free, since the handler may take it.
  bool known = SendMessageW(hwnd, ZWM_GETBARSTATE, vertical ? SB_VERT : SB_HORZ, reinterpret_cast<LPARAM>(&si)) != 0;
  detail::PaintScrollBar(dc, si, bar, vertical, known);
}

void PaintBars(HDC dc, HWND hwnd, const Frame& f, const RECT& inner) {
  bool v = f.style & WS_VSCROLL, h = f.style & WS_HSCROLL;
  int vw = GetSystemMetrics(SM_CXVSCROLL), hh = GetSystemMetrics(SM_CYHSCROLL);
  // The bars are cut from the right and bottom: an inner area of 200 x 100 with both bars leaves
  // 183 x 83 and a 17 x 17 corner.
  RECT client{inner.left, inner.top, inner.right - (v ? vw : 0), inner.bottom - (h ? hh : 0)};
  if (v) PaintBar(dc, hwnd, RECT{client.right, client.top, inner.right, client.bottom}, true);
  if (h) PaintBar(dc, hwnd, RECT{client.left, client.bottom, client.right, inner.bottom}, false);
  if (v && h) {
    RECT corner{client.right, client.bottom, inner.right, inner.bottom};
    // Only a window that can be resized shows the grip; otherwise the corner is filled, as neither
    // bar paints it.
    if (f.style & WS_THICKFRAME)
      DrawFrameControl(dc, &corner, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    else
      FillRect(dc, &corner, GetSysColorBrush(COLOR_3DFACE));
  }
}
}  // namespace

HDC GetWindowDC(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return gdi::GetWindowDcFor(hwnd);
}

RECT CloseBoxRect(HWND hwnd) {
  Frame f;
  {
    std::lock_guard lock(detail::L().mutex);
    detail::Window* w = detail::Find(hwnd);
    if (!w) return RECT{};
    // Reads only what the geometry needs and, unlike ReadFrame, does not require the window to be
    // visible.
    f.style = w->style;
    f.exStyle = w->exStyle;
    f.window = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  }
  f.frame = BorderOf(f.style, f.exStyle);
  return CloseBoxOf(f);
}

void PaintNonClient(HWND hwnd, bool active) {
  Frame f;
  if (!ReadFrame(hwnd, &f)) return;
  RECT in = NonClientInsets(f.style, f.exStyle);
  // A window without any non-client area is left before a context is taken for it.
  if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0 && !f.menuBar) return;
  f.frame = BorderOf(f.style, f.exStyle);
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  RECT inner;
  PaintBorder(dc, f, &inner);
  PaintCaption(dc, f, active, &inner);
  if (f.menuBar) {
    PaintMenuBar(hwnd, dc);
    // The menu row lies between caption and edges, so the top must move before PaintEdges runs.
    inner.top += GetSystemMetrics(SM_CYMENU);
  }
  PaintEdges(dc, f, &inner);
  PaintBars(dc, hwnd, f, inner);
  ReleaseDC(hwnd, dc);
}

// Leaves out windows that are not alive, have redrawing turned off, are hidden or have no frame.
// The decision is made under the mutex, but the message goes out after it is released, because
// PaintNonClient locks it again.
void detail::RedrawFrame(HWND hwnd) {
  bool mine;
  {
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    if (!w || w->life != WindowLife::kAlive || !w->redraw || !VisibleChain(*w)) return;
    RECT in = InsetsOf(*w);
    if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
    // A window of this thread is painted at once; for another thread's window the message is
    // posted, so the caller does not wait for that thread.
    mine = w->thread == CurrentQueue();
  }
  if (mine)
    SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  else
    PostMessageW(hwnd, WM_NCPAINT, 1, 0);
}

}  // namespace zwin
