// The trackbar: range, position, page and line sizes, the thumb's drag, channel presses and keys
// with their scroll codes and the released-capture notification, and the classic look.
#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/standard_controls.h"

namespace zwin {
using namespace detail;

namespace {
// The thumb's centre travels from kInset to the length less kInset. With half a thumb being 5
// pixels, it stays 3 pixels inside the start.
constexpr int kInset = 8, kThumbWidth = 11, kThumbHeight = 21;

// pos is kept between min and max. Until pageSet is true, page follows the range as a fifth of it.
// dragging and pressed mark the two kinds of mouse press and are not both set by one press.
struct Track {
  int min = 0, max = 100, pos = 0, page = 20, line = 1;
  bool pageSet = false;
  bool dragging = false;
  bool pressed = false;  // a press on the channel, released later
  int grabOffset = 0;
};

Track* StateOf(HWND h) { return reinterpret_cast<Track*>(GetWindowLongPtrW(h, 0)); }
bool Vertical(HWND h) { return (GetWindowLongPtrW(h, GWL_STYLE) & TBS_VERT) != 0; }

// The position travels in the high word, so only 16 bits arrive: 70000 is received as 4464. A
// parent using larger ranges needs TBM_GETPOS for the full value.
void Scroll(HWND h, WORD code, int pos) {
  if (HWND parent = GetParent(h))
    SendMessageW(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL,
                 MAKEWPARAM(code, static_cast<std::uint32_t>(static_cast<std::uint16_t>(pos))), reinterpret_cast<LPARAM>(h));
}

void ReleasedCapture(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  NMHDR n;
  n.hwndFrom = h;
  n.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
  n.code = NM_RELEASEDCAPTURE;
  SendMessageW(parent, WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
}

int Length(HWND h) {
  RECT c;
  GetClientRect(h, &c);
  return Vertical(h) ? c.bottom : c.right;
}

// Gives the pixel of the thumb's centre along the main axis. For a length of 216 the span is 200,
// so position 50 in 0 to 100 gives 8 + 100 = 108. The 64-bit product keeps wide ranges from
// overflowing, and an empty range avoids dividing by zero.
int PixelOf(HWND h, const Track& t, int pos) {
  int span = std::max(Length(h) - 2 * kInset, 1);
  if (t.max <= t.min) return kInset;
  return kInset + static_cast<int>(static_cast<std::int64_t>(pos - t.min) * span / (t.max - t.min));
}

// The inverse of PixelOf, rounded to the nearest position by adding half the span. With the same
// numbers, pixel 108 gives (100 * 100 + 100) / 200 = 50. Pixels beyond the ends clamp to the ends.
int PositionOf(HWND h, const Track& t, int pixel) {
  int span = std::max(Length(h) - 2 * kInset, 1);
  if (t.max <= t.min) return t.min;
  std::int64_t p = std::clamp(pixel - kInset, 0, span);
  return t.min + static_cast<int>((p * (t.max - t.min) + span / 2) / span);
}

// Centred across the control and placed on PixelOf along it. In a 216 by 30 control at position 50
// this is {103, 4, 114, 25}. A control thinner than the thumb gets it flush with its top or left
// edge.
RECT ThumbRect(HWND h, const Track& t) {
  RECT c;
  GetClientRect(h, &c);
  int at = PixelOf(h, t, t.pos);
  if (Vertical(h)) {
    int x = std::max<int>((c.right - kThumbHeight) / 2, 0);
    return {x, at - kThumbWidth / 2, x + kThumbHeight, at - kThumbWidth / 2 + kThumbWidth};
  }
  int y = std::max<int>((c.bottom - kThumbHeight) / 2, 0);
  return {at - kThumbWidth / 2, y, at - kThumbWidth / 2 + kThumbWidth, y + kThumbHeight};
}

RECT ChannelRect(HWND h) {
  RECT c;
  GetClientRect(h, &c);
  if (Vertical(h)) {
    int x = c.right / 2 - 2;
    return {x, kInset, x + 4, c.bottom - kInset};
  }
  int y = c.bottom / 2 - 2;
  return {kInset, y, c.right - kInset, y + 4};
}

// Moves the thumb (answers whether it moved).
bool MoveTo(HWND h, Track& t, int pos) {
  // The upper bound is never below min, so a reversed range pins the position to min and
  // std::clamp gets ordered bounds.
  pos = std::clamp(pos, t.min, std::max(t.min, t.max));
  if (pos == t.pos) return false;
  t.pos = pos;
  InvalidateRect(h, nullptr, TRUE);
  return true;
}

void Paint(HWND h, HDC given) {
  PAINTSTRUCT ps;
  // BeginPaint is used only when the sender gave no context. Its EndPaint below stands outside the
  // state test, so the pair stays matched when there is nothing to draw.
  HDC dc = given ? given : BeginPaint(h, &ps);
  Track* t = StateOf(h);
  if (dc && t) {
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, GetSysColorBrush(COLOR_3DFACE));
    RECT channel = ChannelRect(h);
    DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
    RECT thumb = ThumbRect(h, *t);
    FillRect(dc, &thumb, GetSysColorBrush(IsWindowEnabled(h) ? COLOR_3DFACE : COLOR_3DSHADOW));
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
  }
  if (!given) EndPaint(h, &ps);
}

LRESULT TrackbarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Track* t = ControlState<Track>(h, message);
  if (!t) return DefWindowProcW(h, message, wParam, lParam);
  auto redraw = [&](bool yes) {
    if (yes) InvalidateRect(h, nullptr, TRUE);
  };
  // Every range change passes through here, so the page size and position are brought into line
  // together. A range of 0 to 50 gives a page of 10, and 0 to 3 gives the minimum of 1. The parent
  // is not told.
  auto range = [&](int lo, int hi) {
    t->min = lo;
    t->max = hi;
    if (!t->pageSet) t->page = std::max((t->max - t->min) / 5, 1);
    t->pos = std::clamp(t->pos, t->min, std::max(t->min, t->max));
  };
  switch (message) {
    case TBM_GETPOS: return t->pos;
    case TBM_GETRANGEMIN: return t->min;
    case TBM_GETRANGEMAX: return t->max;
    case TBM_SETPOS:
      MoveTo(h, *t, static_cast<int>(lParam));
      redraw(wParam != 0);
      return 0;
    case TBM_SETRANGE:
      // The words are sign-extended, so this message covers -32768 to 32767. TBM_SETRANGEMIN and
      // TBM_SETRANGEMAX take full integers.
      range(static_cast<std::int16_t>(LOWORD(static_cast<std::uint64_t>(lParam))),
            static_cast<std::int16_t>(HIWORD(static_cast<std::uint64_t>(lParam))));
      redraw(wParam != 0);
      return 0;
    case TBM_SETRANGEMIN: range(static_cast<int>(lParam), t->max); redraw(wParam != 0); return 0;
    case TBM_SETRANGEMAX: range(t->min, static_cast<int>(lParam)); redraw(wParam != 0); return 0;
    case TBM_SETPAGESIZE: {
      int old = t->page;
      t->page = static_cast<int>(lParam);
      t->pageSet = true;
      return old;
    }
    case TBM_GETPAGESIZE: return t->page;
    case TBM_SETLINESIZE: {
      int old = t->line;
      t->line = static_cast<int>(lParam);
      return old;
    }
    case TBM_GETLINESIZE: return t->line;
    case TBM_GETTHUMBRECT:
      if (auto* r = reinterpret_cast<RECT*>(lParam)) *r = ThumbRect(h, *t);
      return 0;
    case TBM_GETCHANNELRECT:
      if (auto* r = reinterpret_cast<RECT*>(lParam)) *r = ChannelRect(h);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      if (GetWindowLongPtrW(h, GWL_STYLE) & WS_TABSTOP) SetFocus(h);
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT thumb = ThumbRect(h, *t);
      int along = Vertical(h) ? p.y : p.x;
      // Capture keeps moves and the release coming here when the cursor leaves the control.
      SetCapture(h);
      if (PtInRect(thumb, p)) {
        t->dragging = true;
        // Remembers how far from the centre the thumb was gripped, so it does not jump. Centre 108
        // pressed at 111 gives 3, and moving to 131 then reads pixel 128.
        t->grabOffset = along - PixelOf(h, *t, t->pos);
      } else {
        t->pressed = true;
        bool before = along < PixelOf(h, *t, t->pos);
        // Steps one page towards the press, not to it: 50 with page 20 becomes 30 or 70. The
        // parent gets the code even when the thumb was already at the end.
        MoveTo(h, *t, t->pos + (before ? -t->page : t->page));
        Scroll(h, before ? TB_PAGEUP : TB_PAGEDOWN, t->pos);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (t->dragging && GetCapture() == h) {
        int along = Vertical(h) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        if (MoveTo(h, *t, PositionOf(h, *t, along - t->grabOffset))) Scroll(h, TB_THUMBTRACK, t->pos);
      }
      return 0;
    case WM_LBUTTONUP: {
      bool dragged = t->dragging, pressed = t->pressed;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED. With the flags still set,
      // that handler would report the end of tracking a second time.
      t->dragging = t->pressed = false;
      if (GetCapture() == h) ReleaseCapture();
      // A drag sends its final position first, then the end of tracking. A channel press sends
      // only the end.
      if (dragged) Scroll(h, TB_THUMBPOSITION, t->pos);
      if (dragged || pressed) {
        Scroll(h, TB_ENDTRACK, t->pos);
        ReleasedCapture(h);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Reached with a flag set when capture is lost in mid-press. The position stays where the
      // drag left it, and the parent still gets its end of tracking.
      if ((t->dragging || t->pressed) && reinterpret_cast<HWND>(lParam) != h) {
        t->dragging = t->pressed = false;
        Scroll(h, TB_ENDTRACK, t->pos);
        ReleasedCapture(h);
      }
      return 0;
    case WM_KEYDOWN: {
      auto vk = static_cast<int>(wParam);
      int to = t->pos;
      WORD code;
      switch (vk) {
        case VK_LEFT: case VK_UP: to -= t->line; code = TB_LINEUP; break;
        case VK_RIGHT: case VK_DOWN: to += t->line; code = TB_LINEDOWN; break;
        case VK_PRIOR: to -= t->page; code = TB_PAGEUP; break;
        case VK_NEXT: to += t->page; code = TB_PAGEDOWN; break;
        case VK_HOME: to = t->min; code = TB_TOP; break;
        case VK_END: to = t->max; code = TB_BOTTOM; break;
        default: return DefWindowProcW(h, message, wParam, lParam);
      }
      // MoveTo clamps the target, so the code sent next carries the position really reached: 95
      // plus a page of 20 reports 100 in the default range.
      MoveTo(h, *t, to);
      Scroll(h, code, t->pos);
      return 0;
    }
    case WM_KEYUP: {
      auto vk = static_cast<int>(wParam);
      // The same eight keys as in WM_KEYDOWN, so each handled key press is closed by TB_ENDTRACK.
      if (vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT ||
          vk == VK_HOME || vk == VK_END)
        Scroll(h, TB_ENDTRACK, t->pos);
      return DefWindowProcW(h, message, wParam, lParam);
    }
    // Paint fills the thumb with a different colour when the window is disabled, so a change of
    // state needs a repaint.
    case WM_ENABLE: redraw(true); return 0;
    case WM_PAINT: Paint(h, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}
}  // namespace

// Ties the class name to TrackbarProc. This has to happen before a window of the class is created.
void detail::EnsureTrackbarClass() {
  RegisterControlClass(TRACKBAR_CLASSW, &TrackbarProc, 8, CS_DBLCLKS | CS_PARENTDC);
}

}  // namespace zwin
