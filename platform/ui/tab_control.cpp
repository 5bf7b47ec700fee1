// The tab control: its tabs, the current tab and the focus, the row's geometry, clicks and the
// selection notifications, and the classic look.
#include <algorithm>

#include "platform/ui/control_painting.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/standard_controls.h"

namespace zwin {
using namespace detail;

namespace {
// One tab's text plus the caller's own value and image index. The last two are kept for
// TCM_GETITEMW to hand back, and only the text enters into a tab's measured width.
struct Tab {
  std::u16string text;
  LPARAM data = 0;
  int image = -1;
};
// Per-window state. current is -1 or an index into tabs, so each insertion or removal has to
// correct it. fixedWidth counts only under TCS_FIXEDWIDTH, and a fixedHeight of 0 means the height
// follows the font.
struct Tabs {
  std::vector<Tab> tabs;
  int current = -1;
  int fixedWidth = 96;
  int fixedHeight = 0;
};

HFONT FontOf(HWND h) { return reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)); }

int RowHeight(HWND h, const Tabs& t) { return t.fixedHeight ? t.fixedHeight : TextExtentInFont(FontOf(h), u"Xg").cy + 6; }

// Tabs have no stored positions: the widths of those before index are summed on each call, so
// index must be valid. With TCS_FIXEDWIDTH and width 96, tab 2 starts at 2 + 96 + 96 = 194 and
// ends at 290. Otherwise a tab is its text plus 12 pixels.
RECT ItemRect(HWND h, const Tabs& t, int index) {
  bool fixed = (GetWindowLongPtrW(h, GWL_STYLE) & TCS_FIXEDWIDTH) != 0;
  int x = 2;
  for (int i = 0; i < index; ++i)
    x += fixed ? t.fixedWidth : TextExtentInFont(FontOf(h), t.tabs[static_cast<std::size_t>(i)].text).cx + 12;
  int w = fixed ? t.fixedWidth : TextExtentInFont(FontOf(h), t.tabs[static_cast<std::size_t>(index)].text).cx + 12;
  return {x, 2, x + w, 2 + RowHeight(h, t)};
}

// Sends WM_NOTIFY synchronously, so n can live on the stack. Without a parent answer is left
// untouched, which is why UserSelect starts refuse at 0: an orphan control may change freely.
void Notify(HWND h, UINT code, LRESULT* answer = nullptr) {
  HWND parent = GetParent(h);
  if (!parent) return;
  NMHDR n;
  n.hwndFrom = h;
  n.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
  n.code = code;
  LRESULT r = SendMessageW(parent, WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
  if (answer) *answer = r;
}

// A change by the user (or TCM_SETCURFOCUS): asks first, then tells.
void UserSelect(HWND h, Tabs& t, int index) {
  // Out-of-range indices end here, so key handling can pass current - 1 or current + 1 unchecked.
  // Choosing the current tab again sends no notification.
  if (index < 0 || index >= static_cast<int>(t.tabs.size()) || index == t.current) return;
  LRESULT refuse = 0;
  Notify(h, TCN_SELCHANGING, &refuse);
  // The parent's handler may have destroyed the control, so the window is tested before t is
  // touched again. A nonzero answer vetoes the change.
  if (refuse || !IsWindow(h)) return;
  t.current = index;
  InvalidateRect(h, nullptr, TRUE);
  // Sent last, once current holds the new index, so a handler that asks for TCM_GETCURSEL gets the
  // new tab.
  Notify(h, TCN_SELCHANGE);
}

void Paint(HWND h, Tabs& t, HDC given) {
  ControlPainting painting(h, given);
  if (HDC dc = painting.dc()) {
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, GetSysColorBrush(COLOR_3DFACE));
    int row = 2 + RowHeight(h, t);
    RECT panel{c.left, row, c.right, c.bottom};
    DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    for (int i = 0; i < static_cast<int>(t.tabs.size()); ++i) {
      RECT r = ItemRect(h, t, i);
      // The current tab grows by 2 pixels left, right and upwards. Its bottom goes 1 pixel down
      // over the panel's top edge, which was drawn earlier, so the tab looks joined to the panel.
      if (i == t.current) r = {r.left - 2, r.top - 2, r.right + 2, r.bottom + 1};
      RECT face = r;
      FillRect(dc, &face, GetSysColorBrush(COLOR_3DFACE));
      DrawEdge(dc, &face, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
      const std::u16string& text = t.tabs[static_cast<std::size_t>(i)].text;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
}

LRESULT TabProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Tabs* t = ControlState<Tabs>(h, message);
  if (!t) return DefWindowProcW(h, message, wParam, lParam);
  auto count = static_cast<std::int64_t>(t->tabs.size());
  // Compared as signed 64-bit values, so a wParam of -1 is rejected as negative and a large one is
  // not cut down to a valid index.
  auto valid = [&](WPARAM i) { return static_cast<std::int64_t>(i) >= 0 && static_cast<std::int64_t>(i) < count; };
  switch (message) {
    case TCM_GETITEMCOUNT: return count;
    case TCM_INSERTITEMW: {
      auto* item = reinterpret_cast<const TCITEMW*>(lParam);
      auto at = static_cast<std::int64_t>(wParam);
      if (!item || at < 0) return -1;
      // An index past the end appends: with 3 tabs, inserting at 10 gives index 3, and that is the
      // value answered.
      at = std::min(at, count);
      Tab tab;
      if ((item->mask & TCIF_TEXT) && item->pszText) tab.text = item->pszText;
      if (item->mask & TCIF_PARAM) tab.data = item->lParam;
      if (item->mask & TCIF_IMAGE) tab.image = item->iImage;
      t->tabs.insert(t->tabs.begin() + at, std::move(tab));
      // Keeps the same tab current when one is put at or before it: current 1 with an insertion at
      // 0 becomes 2. The first tab added to an empty control becomes current without a
      // notification.
      if (t->current >= at) ++t->current;
      if (t->current < 0 && t->tabs.size() == 1) t->current = 0;
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
      auto* item = reinterpret_cast<TCITEMW*>(lParam);
      if (!item || !valid(wParam)) return FALSE;
      Tab& tab = t->tabs[wParam];
      if (message == TCM_SETITEMW) {
        if ((item->mask & TCIF_TEXT) && item->pszText) tab.text = item->pszText;
        if (item->mask & TCIF_PARAM) tab.data = item->lParam;
        if (item->mask & TCIF_IMAGE) tab.image = item->iImage;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // cchTextMax counts the terminator. A 10-unit text with cchTextMax 5 gives 4 units and the
        // closing zero.
        std::size_t n = std::min<std::size_t>(tab.text.size(), static_cast<std::size_t>(item->cchTextMax) - 1);
        std::copy_n(tab.text.data(), n, item->pszText);
        item->pszText[n] = 0;
      }
      if (item->mask & TCIF_PARAM) item->lParam = tab.data;
      if (item->mask & TCIF_IMAGE) item->iImage = tab.image;
      return TRUE;
    }
    case TCM_DELETEITEM: {
      if (!valid(wParam)) return FALSE;
      auto i = static_cast<int>(wParam);
      t->tabs.erase(t->tabs.begin() + i);
      // Removing the current tab leaves none current; no neighbour is chosen. Removing an earlier
      // one shifts the index, so current 2 becomes 1 after tab 0 goes.
      if (t->current == i) t->current = -1;
      else if (t->current > i) --t->current;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      t->tabs.clear();
      t->current = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS: return t->current;
    // Changes the tab silently, unlike TCM_SETCURFOCUS, which goes through UserSelect and can be
    // refused. An invalid index changes nothing.
    case TCM_SETCURSEL: {
      int old = t->current;
      if (!valid(wParam)) return -1;
      t->current = static_cast<int>(wParam);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_SETCURFOCUS:
      UserSelect(h, *t, valid(wParam) ? static_cast<int>(wParam) : -1);
      return 0;
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || !valid(wParam)) return FALSE;
      *r = ItemRect(h, *t, static_cast<int>(wParam));
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* hit = reinterpret_cast<TCHITTESTINFO*>(lParam);
      if (!hit) return -1;
      for (int i = 0; i < static_cast<int>(count); ++i)
        if (PtInRect(ItemRect(h, *t, i), hit->pt)) {
          hit->flags = 6;  // TCHT_ONITEM
          return i;
        }
      hit->flags = 1;  // TCHT_NOWHERE
      return -1;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      // For a 20-pixel row top is 22, so a window rectangle {0, 0, 200, 100} gives the page area
      // {4, 26, 196, 96}. A nonzero wParam runs the same sums backwards.
      int top = 2 + RowHeight(h, *t);
      if (wParam) *r = {r->left - 4, r->top - top - 4, r->right + 4, r->bottom + 4};
      else *r = {r->left + 4, r->top + top + 4, r->right - 4, r->bottom - 4};
      return 0;
    }
    case TCM_SETITEMSIZE: {
      // Answers the height in use, even when it came from the font, and must be read before the
      // fields change. Setting a height of 0 returns to the font's height.
      LRESULT old = MAKELPARAM(static_cast<std::uint32_t>(t->fixedWidth), static_cast<std::uint32_t>(RowHeight(h, *t))) & 0xFFFFFFFF;
      t->fixedWidth = LOWORD(static_cast<std::uint64_t>(lParam));
      t->fixedHeight = HIWORD(static_cast<std::uint64_t>(lParam));
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      for (int i = 0; i < static_cast<int>(count); ++i)
        if (PtInRect(ItemRect(h, *t, i), p)) {
          if (!(GetWindowLongPtrW(h, GWL_STYLE) & TCS_FOCUSNEVER)) SetFocus(h);
          UserSelect(h, *t, i);
          break;
        }
      return 0;
    }
    case WM_KEYDOWN:
      // With no current tab, Right selects tab 0 and Left gives -2, which UserSelect ignores.
      if (wParam == static_cast<WPARAM>(VK_LEFT)) UserSelect(h, *t, t->current - 1);
      else if (wParam == static_cast<WPARAM>(VK_RIGHT)) UserSelect(h, *t, t->current + 1);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: Paint(h, *t, reinterpret_cast<HDC>(wParam)); return 0;
    // Paint fills the whole client area, so a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}
}  // namespace

// The redraw styles repaint everything on a resize, as the panel's edge follows the client size.
void detail::EnsureTabControlClass() {
  RegisterControlClass(WC_TABCONTROLW, &TabProc, 8, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW);
}

}  // namespace zwin
