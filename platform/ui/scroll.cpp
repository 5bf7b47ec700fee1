// Scroll bars: the state of a window's own bars and of the scroll-bar control, the Win32 rules
// of range, page and position, showing and hiding a window's bars, user input on either (a
// tracking loop that sends the scroll codes), the control's look, and ScrollWindow.
#include <algorithm>
#include <climits>

#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/nonclient.h"
#include "platform/ui/scroll.h"

namespace zwin {
using namespace detail;

namespace {
using Bar = Window::ScrollBar;

// The highest position, at which the last page is in view: a range of 0 to 99 with page 10 gives
// 90. A page of 0 or 1 leaves the maximum itself.
int LimitOf(const Bar& b) { return b.max - std::max(static_cast<int>(b.page) - 1, 0); }
// The range holds more than one page: a window's own bar is needed.
bool Scrollable(const Bar& b) { return b.max > b.min && b.page <= static_cast<UINT>(b.max - b.min); }

// Applies SetScrollInfo's fields by Win32's rules; answers the new position.
int Apply(Bar& b, const SCROLLINFO& si) {
  // Range, page and position are applied in this order because each is limited by the one before.
  // An inverted range shrinks to the single position nMin.
  if (si.fMask & SIF_RANGE) {
    b.min = si.nMin;
    b.max = std::max(si.nMin, si.nMax);
  }
  // Counted in 64 bits, since a range over all of int has 2^32 positions.
  std::int64_t size = static_cast<std::int64_t>(b.max) - b.min + 1;
  if (si.fMask & SIF_PAGE) b.page = static_cast<UINT>(std::min<std::int64_t>(si.nPage, size));
  // Needed even when no page is given: a smaller range can leave the stored page too large.
  if (b.page > size) b.page = static_cast<UINT>(size);
  if (si.fMask & SIF_POS) b.pos = si.nPos;
  // Runs on every call, so a new range or page also pulls the position in. With 0 to 99 and page
  // 10, a request for 95 ends at 90. The inner max keeps the upper bound from falling below b.min,
  // which clamp requires.
  b.pos = std::clamp(b.pos, b.min, std::max(b.min, LimitOf(b)));
  b.trackPos = b.pos;
  return b.pos;
}

// Writes only the fields named in the mask; the caller's other fields keep their values.
void Fill(const Bar& b, SCROLLINFO* si) {
  if (si->fMask & SIF_RANGE) {
    si->nMin = b.min;
    si->nMax = b.max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = b.page;
  if (si->fMask & SIF_POS) si->nPos = b.pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b.trackPos;
}


// A window's own bar: after a change the bar is shown while it can scroll, else hidden (or, with
// SIF_DISABLENOSCROLL, kept and disabled); a change of the frame resizes the client area and
// repaints the frame, as the answer tells.
bool UpdateOwnBar(HWND hwnd, int bar, bool disableNoScroll) {
  bool frameChanged = false;
  {
    // The style changes under the mutex, but SetWindowPos is called after its release, as it can
    // run window procedures.
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    if (!w) return false;
    DWORD flag = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    Bar& b = w->scroll[bar];
    bool need = Scrollable(b);
    DWORD style = w->style;
    if (need) {
      style |= flag;
      // A range that can scroll also clears an earlier disabling, including one made through
      // EnableScrollBar.
      b.arrowsDisabled = ESB_ENABLE_BOTH;
    } else if (disableNoScroll) {
      style |= flag;
      b.arrowsDisabled = ESB_DISABLE_BOTH;
    } else {
      style &= ~flag;
    }
    frameChanged = style != w->style;
    w->style = style;
  }
  // The zeros are ignored because of the no-move and no-size flags; SWP_FRAMECHANGED makes the
  // window work out its client area again.
  if (frameChanged)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return frameChanged;
}

// The callers use SB_HORZ and SB_VERT as indexes into the window's bars, so SB_BOTH and other
// values must be stopped here.
bool ValidBar(int bar) { return bar == SB_HORZ || bar == SB_VERT || bar == SB_CTL; }

// ---- Geometry and input --------------------------------------------------------------------------

enum class Part { kNone, kLineUp, kPageUp, kThumb, kPageDown, kLineDown };

// The pixel geometry of a bar, shared by painting and hit testing so that a press meets the part
// that is seen.
struct Layout {
  bool vertical = false;
  RECT area;  // the whole bar
  int arrow = 0;
  int thumbStart = 0, thumbSize = 0;  // along the bar, from the area's start
  int track = 0;                       // the length between the arrows
};

// A bar 200 long and 16 thick, with range 0 to 99, page 10 and position 45, has arrows of 16 and a
// track of 168. The thumb is 10 * 168 / 100 = 16, if the system minimum is no larger, leaving 152
// to travel; it starts at 16 + 45 * 152 / 90 = 92. The range must not be inverted, or the division
// by size could fail.
Layout LayoutOf(const Bar& b, RECT area, bool vertical) {
  Layout l;
  l.vertical = vertical;
  l.area = area;
  int length = vertical ? area.bottom - area.top : area.right - area.left;
  int thickness = vertical ? area.right - area.left : area.bottom - area.top;
  // On a bar shorter than two full arrows each gets half the length, so they do not overlap.
  l.arrow = std::min(thickness, length / 2);
  l.track = std::max(length - 2 * l.arrow, 0);
  std::int64_t size = static_cast<std::int64_t>(b.max) - b.min + 1;
  int minThumb = GetSystemMetrics(vertical ? SM_CYVTHUMB : SM_CXHTHUMB);
  int thumb = b.page ? static_cast<int>(static_cast<std::int64_t>(b.page) * l.track / size) : minThumb;
  // The minimum is applied first and the track last, so the thumb fits even on a track shorter
  // than the minimum.
  thumb = std::min(std::max(thumb, minThumb), l.track);
  l.thumbSize = thumb;
  int limit = LimitOf(b);
  int travel = l.track - thumb;
  // Without room to scroll the thumb rests against the first arrow, which also avoids a division
  // by zero.
  l.thumbStart = l.arrow + (limit > b.min ? static_cast<int>(static_cast<std::int64_t>(b.pos - b.min) * travel / (limit - b.min)) : 0);
  return l;
}

// The tests run from the start of the bar, except that the far arrow comes before the thumb. In
// the example of LayoutOf, 0 to 15 is line up, 16 to 91 page up, 92 to 107 the thumb, 108 to 183
// page down and 184 to 199 line down.
Part HitPart(const Layout& l, POINT p) {
  if (!PtInRect(l.area, p)) return Part::kNone;
  int at = l.vertical ? p.y - l.area.top : p.x - l.area.left;
  int length = l.vertical ? l.area.bottom - l.area.top : l.area.right - l.area.left;
  if (at < l.arrow) return Part::kLineUp;
  if (at >= length - l.arrow) return Part::kLineDown;
  if (at < l.thumbStart) return Part::kPageUp;
  if (at < l.thumbStart + l.thumbSize) return Part::kThumb;
  return Part::kPageDown;
}

// The position a thumb dragged by offset pixels from its start would show.
int TrackPosition(const Bar& b, const Layout& l, int startPos, int offset) {
  // Reverses LayoutOf: the starting position becomes a pixel, the offset is added, and the result
  // is turned back into a position. Starting at 45 with limit 90 and travel 152, the start pixel
  // is 76; a drag of 10 gives 86, and (86 * 90 + 76) / 152 is 51.
  int limit = LimitOf(b);
  int travel = l.track - l.thumbSize;
  if (travel <= 0 || limit <= b.min) return b.min;
  std::int64_t startPixel = static_cast<std::int64_t>(startPos - b.min) * travel / (limit - b.min);
  std::int64_t pixel = std::clamp<std::int64_t>(startPixel + offset, 0, travel);
  // Adding half the travel rounds to the nearest position. With more positions than pixels, some
  // cannot be reached by dragging.
  return b.min + static_cast<int>((pixel * (limit - b.min) + travel / 2) / travel);
}

// Where a bar's state lives and who hears about it. For a window's own bar both are the same
// window and control is 0; for the control, the parent is notified and control carries the bar's
// handle.
struct Target {
  HWND bar = nullptr;     // the window holding the state
  int which = SB_CTL;     // SB_HORZ, SB_VERT, or SB_CTL
  HWND notify = nullptr;  // who gets WM_HSCROLL / WM_VSCROLL
  LPARAM control = 0;     // lParam of the messages
  bool vertical = false;
};

void Send(const Target& t, WORD code, int pos) {
  // A handler may destroy the receiver during a drag, and a control may have no parent.
  if (!IsWindow(t.notify)) return;
  // The message has room for 16 bits of position, so 70000 arrives as 4464. A receiver with a
  // larger range reads the full value from nTrackPos through GetScrollInfo.
  SendMessageW(t.notify, t.vertical ? WM_VSCROLL : WM_HSCROLL,
               MAKEWPARAM(code, static_cast<std::uint32_t>(static_cast<std::uint16_t>(pos))), t.control);
}

// The arrow state is not part of SCROLLINFO and keeps its default here. For own bars OwnBarState
// covers this by refusing to answer for a disabled bar.
Bar BarOf(const SCROLLINFO& si) {
  Bar b;
  b.min = si.nMin;
  b.max = si.nMax;
  b.page = si.nPage;
  b.pos = si.nPos;
  b.trackPos = si.nTrackPos;
  return b;
}

// Every field of a bar's state, whatever the mask asks.
void Answer(const Bar& b, SCROLLINFO* si) {
  si->nMin = b.min;
  si->nMax = b.max;
  si->nPage = b.page;
  si->nPos = b.pos;
  si->nTrackPos = b.trackPos;
}

// Own bars are asked by message, so a window class can answer from state of its own; the mutex is
// not held during that call. The control's state is read directly, from slot 0.
bool ReadBar(const Target& t, Bar* out) {
  if (t.which != SB_CTL) {  // a window's own bar: the state it answers (a list view keeps its own)
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    if (!SendMessageW(t.bar, ZWM_GETBARSTATE, static_cast<WPARAM>(t.which), reinterpret_cast<LPARAM>(&si))) return false;
    *out = BarOf(si);
    return true;
  }
  std::lock_guard lock(L().mutex);
  Window* w = Find(t.bar);
  if (!w) return false;
  *out = w->scroll[t.which == SB_CTL ? 0 : t.which];
  return true;
}

void SetTrack(const Target& t, int pos) {
  std::lock_guard lock(L().mutex);
  if (Window* w = Find(t.bar)) w->scroll[t.which == SB_CTL ? 0 : t.which].trackPos = pos;
}

// A press on a bar (area in screen coordinates): the code of the part, and while the thumb is
// held, SB_THUMBTRACK for every move; at the release SB_THUMBPOSITION (thumb) and SB_ENDSCROLL.
void TrackBar(const Target& t, RECT area, POINT start) {
  Bar b;
  // A bar with both arrows disabled ignores the press: no code is sent and no capture taken.
  if (!ReadBar(t, &b) || b.arrowsDisabled == ESB_DISABLE_BOTH) return;
  Layout l = LayoutOf(b, area, t.vertical);
  Part part = HitPart(l, start);
  // Arrows and track send their code at once, before the capture; the thumb sends nothing until it
  // moves.
  switch (part) {
    case Part::kNone: return;
    case Part::kLineUp: Send(t, SB_LINEUP, 0); break;
    case Part::kLineDown: Send(t, SB_LINEDOWN, 0); break;
    case Part::kPageUp: Send(t, SB_PAGEUP, 0); break;
    case Part::kPageDown: Send(t, SB_PAGEDOWN, 0); break;
    case Part::kThumb: break;
  }
  HWND captureWindow = t.bar;
  // The capture brings mouse moves from outside the bar too. Losing it, for instance to a window
  // opened by a handler, ends the loop.
  SetCapture(captureWindow);
  int startPos = b.pos, trackPos = b.pos;
  MSG msg;
  bool quit = false;
  while (GetCapture() == captureWindow) {
    LoopMessage got = GetLoopMessage(&msg);
    if (got == LoopMessage::kServed) continue;
    if (got == LoopMessage::kQuit) {
      quit = true;
      break;
    }
    if (msg.message == WM_MOUSEMOVE && part == Part::kThumb) {
      // The state is read again for each move, since a handler of SB_THUMBTRACK may have changed
      // the range or page. Position and offset both count from the press, so rounding errors do
      // not add up.
      Bar now;
      if (!ReadBar(t, &now)) break;
      int offset = t.vertical ? msg.pt.y - start.y : msg.pt.x - start.x;
      int pos = TrackPosition(now, LayoutOf(now, area, t.vertical), startPos, offset);
      if (pos != trackPos) {
        trackPos = pos;
        // Stored before the message goes out, so the handler can already read the full position as
        // nTrackPos.
        SetTrack(t, pos);
        Send(t, SB_THUMBTRACK, pos);
      }
    } else if (msg.message == WM_LBUTTONUP) {
      break;
    } else if (msg.message == WM_MOUSEMOVE) {
      // Presses on the arrows and the track act once; the layer has no auto-repeat.
    } else {
      // Other messages are still dispatched, so painting and timers go on while the button is
      // held.
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Released before the closing codes are sent, so their handlers find the mouse free; a capture
  // already taken by another window is left alone.
  if (GetCapture() == captureWindow) ReleaseCapture();
  // Sent even if the thumb did not move, then with the starting position. The bar's own position
  // is not changed here: the receiver has to set it, or the thumb stays where it was.
  if (part == Part::kThumb) Send(t, SB_THUMBPOSITION, trackPos);
  Send(t, SB_ENDSCROLL, 0);
  // The handlers have now had their chance to set the position, so the track position returns to
  // what the bar really holds.
  SetTrack(t, [&] {
    Bar after;
    return ReadBar(t, &after) ? after.pos : 0;
  }());
  // This loop consumed the quit message, so it is posted again with the same exit code for the
  // loop outside.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

// ---- The control ---------------------------------------------------------------------------------

void PaintBar(HWND hwnd, HDC given) {
  PAINTSTRUCT ps;
  // A device context passed in is painted on directly, without BeginPaint and EndPaint, so the
  // window's update region is left alone.
  HDC dc = given ? given : BeginPaint(hwnd, &ps);
  if (dc) {
    SCROLLINFO si;
    bool vertical = false, disabled = false;
    {
      // The state is copied under the mutex and drawn after its release.
      std::lock_guard lock(L().mutex);
      Window* w = Find(hwnd);
      if (w) {
        const Bar& b = w->scroll[0];
        Answer(b, &si);
        vertical = (w->style & SBS_VERT) != 0;
        disabled = (w->style & WS_DISABLED) || b.arrowsDisabled == ESB_DISABLE_BOTH;
      }
    }
    RECT client;
    GetClientRect(hwnd, &client);
    PaintScrollBar(dc, si, client, vertical, !disabled);
  }
  if (!given) EndPaint(hwnd, &ps);
}

LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs f on the control's state under the mutex and gives 0 if the window is gone. Redrawing is
  // kept outside f, so it happens without the lock.
  auto withBar = [&](auto&& f) -> LRESULT {
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    return w ? f(w->scroll[0]) : 0;
  };
  auto redraw = [&](bool yes) {
    if (yes) InvalidateRect(hwnd, nullptr, TRUE);
  };
  switch (message) {
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
      if (!si) return 0;
      LRESULT r = withBar([&](Bar& b) { return static_cast<LRESULT>(Apply(b, *si)); });
      // The control is not hidden when it has nothing to scroll; with this flag its arrows are
      // switched off or on instead.
      if ((si->fMask & SIF_DISABLENOSCROLL)) withBar([&](Bar& b) {
          b.arrowsDisabled = Scrollable(b) ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
          return LRESULT{0};
        });
      redraw(wParam != 0);
      return r;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
      if (!si) return FALSE;
      return withBar([&](Bar& b) {
        Fill(b, si);
        return LRESULT{TRUE};
      });
    }
    case SBM_SETPOS: {
      LRESULT old = withBar([&](Bar& b) {
        // The answer is the position before the change, while Apply limits the new one to the
        // range and page.
        int previous = b.pos;
        SCROLLINFO si;
        si.fMask = SIF_POS;
        si.nPos = static_cast<int>(wParam);
        Apply(b, si);
        return static_cast<LRESULT>(previous);
      });
      redraw(lParam != 0);
      return old;
    }
    case SBM_GETPOS: return withBar([](Bar& b) { return static_cast<LRESULT>(b.pos); });
    // Both set the range and answer the previous position; just the second one repaints.
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      LRESULT old = withBar([&](Bar& b) {
        int previous = b.pos;
        SCROLLINFO si;
        si.fMask = SIF_RANGE;
        si.nMin = static_cast<int>(wParam);
        si.nMax = static_cast<int>(lParam);
        Apply(b, si);
        return static_cast<LRESULT>(previous);
      });
      redraw(message == SBM_SETRANGEREDRAW);
      return old;
    }
    case SBM_GETRANGE:
      return withBar([&](Bar& b) {
        // Either pointer may be null, and that end of the range is then left out.
        if (auto* lo = reinterpret_cast<int*>(wParam)) *lo = b.min;
        if (auto* hi = reinterpret_cast<int*>(lParam)) *hi = b.max;
        return LRESULT{0};
      });
    case SBM_ENABLE_ARROWS: {
      withBar([&](Bar& b) {
        b.arrowsDisabled = static_cast<UINT>(wParam) & ESB_DISABLE_BOTH;
        return LRESULT{0};
      });
      redraw(true);
      return TRUE;
    }
    case WM_ENABLE: redraw(true); return 0;
    case WM_LBUTTONDOWN:
    // The class receives double clicks, so the second of two quick presses comes as this message
    // and must scroll like the first.
    case WM_LBUTTONDBLCLK: {
      DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      if (style & SBS_SIZEGRIP) return 0;
      RECT area;
      GetClientRect(hwnd, &area);
      POINT o{0, 0};
      ClientToScreen(hwnd, &o);
      // Area and press are moved to screen coordinates, since TrackBar compares them with msg.pt,
      // which is in screen coordinates.
      area = {area.left + o.x, area.top + o.y, area.right + o.x, area.bottom + o.y};
      POINT p{GET_X_LPARAM(lParam) + o.x, GET_Y_LPARAM(lParam) + o.y};
      Target t{hwnd, SB_CTL, GetParent(hwnd), reinterpret_cast<LPARAM>(hwnd), (style & SBS_VERT) != 0};
      TrackBar(t, area, p);
      return 0;
    }
    case WM_GETDLGCODE: return 0;
    case WM_PAINT: PaintBar(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    // Claims the erasing as done: painting covers the arrows and the whole track, so a separate
    // erase would only flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}
}  // namespace

void detail::PaintScrollBar(HDC dc, const SCROLLINFO& si, RECT area, bool vertical, bool enabled) {
  Bar b = BarOf(si);
  // The values come from outside and may not have passed through Apply, so its limits are repeated
  // here. LayoutOf needs a range of at least one position to divide by.
  b.max = std::max(b.min, b.max);
  b.page = static_cast<UINT>(std::min<std::int64_t>(b.page, static_cast<std::int64_t>(b.max) - b.min + 1));
  b.pos = std::clamp(b.pos, b.min, std::max(b.min, LimitOf(b)));
  Layout l = LayoutOf(b, area, vertical);
  // Turns a stretch along the bar into a rectangle across its full thickness, so the rest of the
  // drawing serves both directions.
  auto along = [&](int from, int to) {
    return vertical ? RECT{area.left, area.top + from, area.right, area.top + to}
                    : RECT{area.left + from, area.top, area.left + to, area.bottom};
  };
  int length = vertical ? area.bottom - area.top : area.right - area.left;
  // A bar with just one possible position is drawn like a disabled one: grey arrows and no thumb.
  bool active = enabled && LimitOf(b) > b.min;
  UINT inactive = active ? 0 : DFCS_INACTIVE;
  RECT up = along(0, l.arrow), down = along(length - l.arrow, length), track = along(l.arrow, length - l.arrow);
  DrawFrameControl(dc, &up, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive);
  DrawFrameControl(dc, &down, DFC_SCROLL, (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive);
  FillRect(dc, &track, GetSysColorBrush(COLOR_3DLIGHT));
  if (!active || l.thumbSize <= 0) return;
  RECT thumb = along(l.thumbStart, l.thumbStart + l.thumbSize);
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

LRESULT detail::OwnBarState(HWND hwnd, WPARAM bar, LPARAM info) {
  auto* si = reinterpret_cast<SCROLLINFO*>(info);
  if (!si || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  std::lock_guard lock(L().mutex);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  const Bar& b = w->scroll[bar];
  // Refusing makes ReadBar fail, and with it TrackBar, so presses on a disabled bar do nothing.
  if (b.arrowsDisabled == ESB_DISABLE_BOTH) return FALSE;
  Answer(b, si);
  return TRUE;
}

void detail::EnsureScrollBarClass() {
  // CS_HREDRAW and CS_VREDRAW repaint the whole bar on a change of size, because the thumb and the
  // far arrow move with it.
  RegisterControlClass(WC_SCROLLBARW, &ScrollBarProc, 0, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW);
}

// Answers whether the hit was on a scroll bar, not whether scrolling happened: a window that is
// gone still gives true.
bool detail::TrackOwnScrollBar(HWND hwnd, LRESULT hit, POINT screen) {
  if (hit != HTHSCROLL && hit != HTVSCROLL) return false;
  RECT area;
  {
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    if (!w) return true;
    RECT r = ScreenRectOf(*w);
    RECT in = InsetsOf(*w);
    // The client rectangle in screen coordinates, found by taking the frame's insets off the
    // window. The vertical bar lies just right of it and the horizontal one just below.
    RECT client{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
    if (hit == HTVSCROLL) area = {client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom};
    else area = {client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  }
  bool vertical = hit == HTVSCROLL;
  // Called after the mutex is released, because TrackBar runs a message loop until the button
  // comes up.
  TrackBar(Target{hwnd, vertical ? SB_VERT : SB_HORZ, hwnd, 0, vertical}, area, screen);
  return true;
}

// ---- The calls ---------------------------------------------------------------------------------

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (!info || !ValidBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  int pos;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return 0;
    pos = Apply(w->scroll[bar], *info);
  }
  // A changed frame has already been repainted by UpdateOwnBar, even if redraw is false; otherwise
  // redraw decides.
  if (!UpdateOwnBar(hwnd, bar, (info->fMask & SIF_DISABLENOSCROLL) != 0) && redraw) RedrawFrame(hwnd);  // the thumb
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (!info || !ValidBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  Fill(w->scroll[bar], info);
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  // Read first, to have the old position to answer. The mask stays SIF_POS, so setting the new one
  // leaves range and page alone.
  if (!GetScrollInfo(hwnd, bar, &si)) return 0;
  int previous = si.nPos;
  si.nPos = pos;
  SetScrollInfo(hwnd, bar, &si, redraw);
  return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = minPos;
  si.nMax = maxPos;
  // Checked here because the 0 from SetScrollInfo may be a real position as well as a failure.
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  SetScrollInfo(hwnd, bar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
  if (minPos) *minPos = si.nMin;
  if (maxPos) *maxPos = si.nMax;
  return TRUE;
}

int GetScrollLimit(HWND hwnd, int bar) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE;
  if (!GetScrollInfo(hwnd, bar, &si)) return 0;
  // The same sum as LimitOf, but made from GetScrollInfo's answer, so it also serves the
  // scroll-bar control.
  return si.nMax - std::max(static_cast<int>(si.nPage) - 1, 0);
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (bar == SB_HORZ || bar == SB_BOTH) w->scroll[SB_HORZ].arrowsDisabled = arrows & ESB_DISABLE_BOTH;
    // SB_BOTH reaches both bars. The mask drops bits that do not belong to the two arrows.
    if (bar == SB_VERT || bar == SB_BOTH) w->scroll[SB_VERT].arrowsDisabled = arrows & ESB_DISABLE_BOTH;
  }
  RedrawFrame(hwnd);  // the bar's look
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  // ShowWindow answers the earlier visibility, not success, so its result is dropped and TRUE
  // given.
  if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE), TRUE;
  DWORD flags = (bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL | WS_VSCROLL);
  bool changed;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    // Only the style changes, not range or position. A later SetScrollInfo decides again from the
    // range and may undo this.
    DWORD style = show ? (w->style | flags) : (w->style & ~flags);
    changed = style != w->style;
    w->style = style;
  }
  // A bar already in the wanted state causes no new layout or repaint.
  if (changed)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, void*, RECT* updateRect,
                   UINT flags) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  RECT client;
  GetClientRect(hwnd, &client);
  RECT area = scroll ? *scroll : client;
  // The overlap of both rectangles. If they do not meet, it comes out empty or inverted, and the
  // answer below is 1.
  if (clip) area = {std::max(area.left, clip->left), std::max(area.top, clip->top), std::min(area.right, clip->right),
                    std::min(area.bottom, clip->bottom)};
  if (flags & SW_SCROLLCHILDREN) {
    // No pixels are copied: the children are moved, and the invalidated area is painted anew by
    // the window at its new scroll position.
    for (HWND c : ChildWindows(hwnd)) {
      RECT r;
      GetWindowRect(c, &r);
      POINT tl{r.left, r.top};
      ScreenToClient(hwnd, &tl);
      // With a scroll rectangle, a child moves when its top left corner lies inside; the clip
      // rectangle plays no part in this.
      if (scroll && !PtInRect(*scroll, tl)) continue;
      SetWindowPos(c, nullptr, tl.x + dx, tl.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (updateRect) *updateRect = area;
  if (flags & SW_INVALIDATE)
    RedrawWindow(hwnd, &area, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | ((flags & SW_ERASE) ? RDW_ERASE : 0));
  return (area.right > area.left && area.bottom > area.top) ? 2 : 1;  // SIMPLEREGION, NULLREGION
}

// Children move along only when the whole client area scrolls; with a scroll rectangle they stay
// where they are.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr,
                        SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN)) != 0;
}

}  // namespace zwin
