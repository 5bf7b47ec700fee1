// The header control ("SysHeader32"): items with a width and a text, hit testing, painting, a
// click (HDN_ITEMCLICKW) and divider drags that resize (HDN_BEGINTRACKW, HDN_ITEMCHANGEDW per move,
// HDN_ENDTRACKW), all notified to the parent.
#include <memory>
#include <utility>

#include "platform/ui/common_controls.h"
#include "platform/ui/layer_state.h"

namespace zwin {
namespace {
// Keeps one heap-allocated Header per window, reached through the window's extra bytes, and
// answers the control's messages from it. Item positions are not stored: rectangles and hit tests
// add up widths from the left, so changing one width moves every later item. A left press goes
// through HitTest and starts either a divider drag or a click; mouse moves and the release then
// act on whichever was recorded, and losing the capture cancels both. The parent is told
// synchronously, so its handler runs in the middle of the message being processed.
constexpr int kDividerGrab = 4, kTextPadding = 6;

struct HeaderItem {
  int width = 0;
  std::u16string text;
  int fmt = 0;
};

// Both pressed and tracking are -1 when idle, and a left press sets one of the two. The trackStart
// values have meaning only while tracking is 0 or more.
struct Header {
  std::vector<HeaderItem> items;
  HFONT font = nullptr;
  int pressed = -1;   // item pressed for a click
  int tracking = -1;  // item whose divider is dragged
  int trackStartX = 0, trackStartWidth = 0;
};

Header* Of(HWND hwnd) { return reinterpret_cast<Header*>(GetWindowLongPtrW(hwnd, 0)); }

// Sends WM_NOTIFY and waits for the answer, so nm can live on the stack. Without a parent the
// result is 0, which the HDN_BEGINTRACKW caller reads as permission to drag.
LRESULT Notify(HWND hwnd, UINT code, int item, HDITEMW* hd) {
  NMHEADERW nm;
  nm.hdr.hwndFrom = hwnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  nm.hdr.code = code;
  nm.iItem = item;
  nm.pitem = hd;
  HWND parent = GetParent(hwnd);
  return parent ? SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) : 0;
}

// The left edge is the sum of the widths before index: with widths 40, 60 and 30, index 2 spans x
// 100 to 130. The caller must pass an index within items, since nothing is checked here.
RECT ItemRect(const Header& h, HWND hwnd, int index) {
  RECT client;
  GetClientRect(hwnd, &client);
  int x = 0;
  for (int i = 0; i < index; ++i) x += h.items[static_cast<std::size_t>(i)].width;
  return {x, 0, x + h.items[static_cast<std::size_t>(index)].width, client.bottom};
}

// Returns the item index or -1, and sets flags on every path. On a divider the index is that of
// the item to its left, the one whose width a drag changes.
int HitTest(const Header& h, HWND hwnd, POINT p, UINT* flags) {
  RECT client;
  GetClientRect(hwnd, &client);
  *flags = HHT_NOWHERE;
  if (p.y < 0 || p.y >= client.bottom) return -1;
  // Dividers first, the rightmost winning (a zero-width column's divider stays reachable).
  int right = 0;
  std::vector<int> edges;
  for (const HeaderItem& it : h.items) edges.push_back(right += it.width);
  // Walking from the right lets a collapsed column be pulled open again. With widths 50, 0 and 30
  // the edges are 50, 50 and 80; x = 52 lies within 4 of both edges at 50, and item 1, the
  // zero-width one, is returned.
  for (int i = static_cast<int>(edges.size()) - 1; i >= 0; --i)
    if (p.x >= edges[static_cast<std::size_t>(i)] - kDividerGrab && p.x <= edges[static_cast<std::size_t>(i)] + kDividerGrab) {
      *flags = HHT_ONDIVIDER;
      return i;
    }
  int x = 0;
  for (std::size_t i = 0; i < h.items.size(); ++i) {
    if (p.x >= x && p.x < x + h.items[i].width) {
      *flags = HHT_ONHEADER;
      return static_cast<int>(i);
    }
    x += h.items[i].width;
  }
  // Here x is the total width of the items. A point left of 0 keeps HHT_NOWHERE.
  if (p.x >= x) *flags = HHT_TORIGHT;
  return -1;
}

void Paint(Header& h, HWND hwnd, HDC dc) {
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
  // The font is null until WM_SETFONT supplies one, so the stock GUI font stands in. The previous
  // font is put back at the end, leaving the caller's DC as it was.
  HFONT old = SelectObject(dc, h.font ? h.font : HandleFromValue<HFONT>(HandleValue(GetStockObject(DEFAULT_GUI_FONT))));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (std::size_t i = 0; i < h.items.size(); ++i) {
    RECT r = ItemRect(h, hwnd, static_cast<int>(i));
    if (r.right <= r.left) continue;
    // DrawEdge gets a copy, so the text rectangle below is worked out from the untouched item
    // bounds.
    RECT e = r;
    DrawEdge(dc, &e, static_cast<int>(i) == h.pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT t{r.left + kTextPadding, r.top, r.right - kTextPadding, r.bottom};
    // Only the low two bits of fmt choose the alignment, so other format flags may be set beside
    // them. Anything that is neither right nor centre is drawn left.
    UINT align = (h.items[i].fmt & 3) == LVCFMT_RIGHT ? DT_RIGHT : (h.items[i].fmt & 3) == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    DrawTextW(dc, h.items[i].text.c_str(), -1, &t, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SelectObject(dc, old);
}

void FillItem(const HeaderItem& it, HDITEMW* out) {
  if (out->mask & HDI_WIDTH) out->cxy = it.width;
  if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
  if ((out->mask & HDI_TEXT) && out->pszText && out->cchTextMax > 0) {
    // One place is kept for the terminator: with cchTextMax 5, at most 4 characters are copied and
    // the fifth is 0. Longer text is cut without any signal to the caller.
    std::size_t n = std::min<std::size_t>(it.text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
    std::copy_n(it.text.data(), n, out->pszText);
    out->pszText[n] = 0;
  }
}

// Only fields named in the mask are touched, so HDM_SETITEMW can change a width and keep the text.
// For a new item, the fields left out keep their zero or empty defaults. Negative widths become 0,
// which keeps the running sums in ItemRect and HitTest from going backwards.
void TakeItem(HeaderItem& it, const HDITEMW* in) {
  if (in->mask & HDI_WIDTH) it.width = std::max(in->cxy, 0);
  if (in->mask & HDI_FORMAT) it.fmt = in->fmt;
  if ((in->mask & HDI_TEXT) && in->pszText) it.text = in->pszText;
}

LRESULT HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Header* h = Of(hwnd);
  switch (message) {
    case WM_NCCREATE:
      // The window owns this object from here until WM_NCDESTROY deletes it.
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new Header));
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
      delete h;
      SetWindowLongPtrW(hwnd, 0, 0);
      return 0;
    default: break;
  }
  // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no Header and get default
  // handling.
  if (!h) return DefWindowProcW(hwnd, message, wParam, lParam);
  auto count = static_cast<int>(h->items.size());
  switch (message) {
    case HDM_GETITEMCOUNT: return count;
    case HDM_INSERTITEMW: {
      auto* in = reinterpret_cast<const HDITEMW*>(lParam);
      if (!in) return -1;
      // An index past the end appends: with 3 items, 10 becomes 3. A negative one inserts at the
      // front. The position really used is returned.
      int at = std::clamp(static_cast<int>(wParam), 0, count);
      HeaderItem it;
      TakeItem(it, in);
      h->items.insert(h->items.begin() + at, it);
      InvalidateRect(hwnd, nullptr, TRUE);
      return at;
    }
    case HDM_DELETEITEM: {
      auto i = static_cast<int>(wParam);
      if (i < 0 || i >= count) return FALSE;
      h->items.erase(h->items.begin() + i);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case HDM_GETITEMW: {
      auto i = static_cast<int>(wParam);
      auto* out = reinterpret_cast<HDITEMW*>(lParam);
      if (i < 0 || i >= count || !out) return FALSE;
      FillItem(h->items[static_cast<std::size_t>(i)], out);
      return TRUE;
    }
    case HDM_SETITEMW: {
      auto i = static_cast<int>(wParam);
      auto* in = reinterpret_cast<const HDITEMW*>(lParam);
      if (i < 0 || i >= count || !in) return FALSE;
      TakeItem(h->items[static_cast<std::size_t>(i)], in);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case HDM_GETITEMRECT: {
      auto i = static_cast<int>(wParam);
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (i < 0 || i >= count || !out) return FALSE;
      *out = ItemRect(*h, hwnd, i);
      return TRUE;
    }
    case HDM_HITTEST: {
      auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
      if (!info) return -1;
      info->iItem = HitTest(*h, hwnd, info->pt, &info->flags);
      return info->iItem;
    }
    case WM_SETFONT: h->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(h->font);
    // Paint fills the whole client area itself, so reporting the background as erased avoids a
    // second fill.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      // A DC passed in wParam is drawn to directly, without BeginPaint, so the window's update
      // region is left alone.
      if (wParam) {
        Paint(*h, hwnd, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) Paint(*h, hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETCURSOR: {
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(hwnd, &p);
      UINT flags;
      HitTest(*h, hwnd, p, &flags);
      if (flags == HHT_ONDIVIDER) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_SIZEWE)));
        return TRUE;
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      UINT flags;
      int i = HitTest(*h, hwnd, p, &flags);
      if (i < 0) return 0;
      if (flags == HHT_ONDIVIDER) {
        HDITEMW hd;
        hd.mask = HDI_WIDTH;
        // The width is read back from hd after the notification, so a parent that changes cxy in
        // its handler sets the width the drag starts from.
        hd.cxy = h->items[static_cast<std::size_t>(i)].width;
        if (Notify(hwnd, HDN_BEGINTRACKW, i, &hd)) return 0;  // the parent refused the drag
        h->tracking = i;
        h->trackStartX = p.x;
        h->trackStartWidth = hd.cxy;
      } else {
        h->pressed = i;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      // With the capture, moves and the release reach this window even when the cursor leaves it,
      // so a drag or click is always seen to its end or cancelled by WM_CAPTURECHANGED.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (h->tracking < 0) return 0;
      // Measured from the start of the drag, not from the last move, so clamping at 0 does not
      // build up an offset. With start width 100 and start x 103, x = 90 gives 87 and x = -20
      // gives 0.
      int width = std::max(0, h->trackStartWidth + GET_X_LPARAM(lParam) - h->trackStartX);
      HeaderItem& it = h->items[static_cast<std::size_t>(h->tracking)];
      // A move that leaves the width as it is, such as a purely vertical one, sends no
      // notifications and repaints nothing.
      if (width == it.width) return 0;
      it.width = width;
      HDITEMW hd;
      hd.mask = HDI_WIDTH;
      hd.cxy = width;
      Notify(hwnd, HDN_TRACKW, h->tracking, &hd);
      Notify(hwnd, HDN_ITEMCHANGEDW, h->tracking, &hd);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Both values must be taken before ReleaseCapture, which sends WM_CAPTURECHANGED to this
      // same window and resets them there.
      int tracked = std::exchange(h->tracking, -1), pressed = std::exchange(h->pressed, -1);
      if (GetCapture() == hwnd) ReleaseCapture();
      if (tracked >= 0) {
        HDITEMW hd;
        hd.mask = HDI_WIDTH;
        hd.cxy = h->items[static_cast<std::size_t>(tracked)].width;
        Notify(hwnd, HDN_ENDTRACKW, tracked, &hd);
      } else if (pressed >= 0) {
        InvalidateRect(hwnd, nullptr, TRUE);
        UINT flags;
        // A click counts only if the button is released over the body of the item it was pressed
        // on. Releasing on a divider or another item just raises the button again.
        if (HitTest(*h, hwnd, p, &flags) == pressed && flags == HHT_ONHEADER) Notify(hwnd, HDN_ITEMCLICKW, pressed, nullptr);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      h->tracking = -1;
      h->pressed = -1;
      return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}
}  // namespace

void RegisterHeaderClass() {
  WNDCLASSW wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW;
  wc.lpfnWndProc = &HeaderProc;
  // Room for the Header pointer that Of reads at offset 0.
  wc.cbWndExtra = 8;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
  wc.lpszClassName = WC_HEADERW;
  detail::RegisterSystemClass(wc);
}

}  // namespace zwin
