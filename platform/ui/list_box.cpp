// The list box: entries with item data, single and multiple selections with a caret, user choices
// by mouse and keyboard with their notifications, the window's own vertical bar and the classic
// look.
#include <algorithm>
#include <cstring>

#include "platform/ui/control_painting.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"

namespace zwin {
using namespace detail;

namespace {

// Keeps the entries, selection and scroll position of one list box in a ListBox object and turns
// window messages into changes of it. ListBoxProc fetches that object through ControlState and
// hands it to the helpers. Mouse presses and selecting keys end in UserSelect, which sends
// LBN_SELCHANGE; the LB_ messages change the same state without notifying. The indices current,
// caret and anchor are -1 for none and must be shifted together whenever entries are inserted or
// removed. Scrolling goes through SetTop, which clamps the first visible entry, so code that
// changes the entry count or the height has to update the bar itself.
struct Entry {
  std::u16string text;
  LPARAM data = 0;
  bool selected = false;  // multiple-selection list boxes
};

struct ListBox {
  std::vector<Entry> entries;
  int current = -1;  // the selection of a single-selection list box
  // The entry that carries the focus rectangle and from which the keys move. With multiple
  // selection it is separate from what is selected.
  int caret = -1;
  int anchor = -1;  // the start of a Shift range
  // Index of the first entry shown. SetTop keeps it between 0 and Count - Rows.
  int top = 0;
  // In pixels; WM_CREATE and WM_SETFONT replace this start value with the measured font height
  // plus 2.
  int itemHeight = 16;
};

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }
bool Multiple(HWND h) { return (StyleOf(h) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0; }
int Count(const ListBox& l) { return static_cast<int>(l.entries.size()); }
// Takes 64 bits so that a wParam is checked before it is narrowed: 0x100000000 is refused here,
// while as an int it would pass as entry 0.
bool Valid(const ListBox& l, std::int64_t i) { return i >= 0 && i < Count(l); }

// The parent's handler runs inside this call and may send LB_ messages back, so callers finish
// their changes to the state first and touch it no more afterwards.
void Notify(HWND h, WORD code) {
  if (!(StyleOf(h) & LBS_NOTIFY)) return;
  if (HWND parent = GetParent(h))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(GetDlgCtrlID(h)), code),
                 reinterpret_cast<LPARAM>(h));
}

// Folds a to z and nothing else; accented and non-Latin letters compare by their code unit.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }
// Gives -1, 0 or 1 without regard to ASCII case. When one text is the start of the other the
// shorter comes first: "ab" against "ABC" gives -1.
int CompareFolded(std::u16string_view a, std::u16string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return Fold(a[i]) < Fold(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Counts whole rows, and at least one even in a tiny window. A client height of 100 with entries
// of 18 gives 5; the cut sixth row is painted but not counted.
int Rows(HWND h, const ListBox& l) {
  RECT r;
  GetClientRect(h, &r);
  return std::max(r.bottom / std::max(l.itemHeight, 1), 1);
}

// With nMax at count - 1 and the page at Rows, the furthest bar position equals SetTop's limit: 20
// entries and 5 rows give a range of 0 to 19 and a last position of 15.
void UpdateBar(HWND h, const ListBox& l) {
  if (!(StyleOf(h) & WS_VSCROLL)) return;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(Count(l) - 1, 0);
  si.nPage = static_cast<UINT>(Rows(h, l));
  si.nPos = l.top;
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

// Callers may pass a value out of range, as it is clamped here. An unchanged top returns early
// without touching the bar, so a caller that changed the count must call UpdateBar as well.
void SetTop(HWND h, ListBox& l, int top) {
  top = std::clamp(top, 0, std::max(Count(l) - Rows(h, l), 0));
  if (top == l.top) return;
  l.top = top;
  UpdateBar(h, l);
  InvalidateRect(h, nullptr, TRUE);
}

// Scrolls as little as possible: an entry above the view becomes the first row, one below it the
// last whole row. Entry 12 with 5 rows gives top 8; a visible entry moves nothing.
void ShowEntry(HWND h, ListBox& l, int i) {
  if (i < 0) return;
  int rows = Rows(h, l);
  if (i < l.top) SetTop(h, l, i);
  else if (i >= l.top + rows) SetTop(h, l, i - rows + 1);
}

// The index must be valid, since the multiple-selection branch reads the entry without a check.
bool IsSelected(HWND h, const ListBox& l, int i) { return Multiple(h) ? l.entries[static_cast<std::size_t>(i)].selected : i == l.current; }

// After an entry left at index i (removed) the indices above it move down by one.
int AfterRemoval(int index, int i) { return index == i ? -1 : (index > i ? index - 1 : index); }

// Gives -1 outside the client area and in the blank space below the last entry. With top 3 and
// height 18, y = 40 lies in row 2 and so in entry 5.
int EntryAt(HWND h, const ListBox& l, POINT p) {
  RECT r;
  GetClientRect(h, &r);
  if (p.x < 0 || p.x >= r.right || p.y < 0 || p.y >= r.bottom) return -1;
  int i = l.top + p.y / std::max(l.itemHeight, 1);
  return i < Count(l) ? i : -1;
}

// Fills the whole client area before drawing rows, which is why WM_ERASEBKGND can claim to be done
// without painting.
void Paint(HWND h, ListBox& l, HDC given) {
  ControlPainting scope(h, given);
  HDC dc = scope.dc();
  if (!dc) return;
  RECT r;
  GetClientRect(h, &r);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  FillRect(dc, &r, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_3DFACE));
  const bool focused = GetFocus() == h;
  // Runs while a row's upper edge is still inside the client area, so a partly visible last row is
  // drawn too.
  for (int i = l.top, y = 0; i < Count(l) && y < r.bottom; ++i, y += l.itemHeight) {
    RECT item{0, y, r.right, y + l.itemHeight};
    const bool selected = IsSelected(h, l, i);
    if (selected) FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text{item.left + 2, item.top, item.right, item.bottom};
    const std::u16string& t = l.entries[static_cast<std::size_t>(i)].text;
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // Comes after the highlight and the text so that neither covers the rectangle.
    if (focused && i == l.caret) DrawFocusRect(dc, &item);
  }
}

// A user's choice of entry i: with extended selection, ctrl toggles and shift extends from the
// anchor; multiple selection toggles; single selection selects. Notifies when anything changed.
void UserSelect(HWND h, ListBox& l, int i, bool ctrl, bool shift) {
  if (!Valid(l, i)) return;
  bool changed = false;
  const DWORD style = StyleOf(h);
  // Tested before LBS_MULTIPLESEL, so extended behaviour wins when a window has both styles.
  if (style & LBS_EXTENDEDSEL) {
    // Without a valid anchor a Shift press falls through to the ctrl or plain branch, which then
    // sets one.
    if (shift && Valid(l, l.anchor)) {
      int lo = std::min(l.anchor, i), hi = std::max(l.anchor, i);
      for (int k = 0; k < Count(l); ++k) {
        // Selects the range and clears the rest, unless ctrl keeps earlier choices. The anchor
        // stays put: from anchor 2 a press on 5 selects 2 to 5, and a next one on 1 gives 1 to 2.
        bool want = (k >= lo && k <= hi) || (ctrl && l.entries[static_cast<std::size_t>(k)].selected);
        changed |= l.entries[static_cast<std::size_t>(k)].selected != want;
        l.entries[static_cast<std::size_t>(k)].selected = want;
      }
    } else if (ctrl) {
      auto& e = l.entries[static_cast<std::size_t>(i)];
      e.selected = !e.selected;
      changed = true;
      l.anchor = i;
    } else {
      for (int k = 0; k < Count(l); ++k) {
        bool want = k == i;
        changed |= l.entries[static_cast<std::size_t>(k)].selected != want;
        l.entries[static_cast<std::size_t>(k)].selected = want;
      }
      l.anchor = i;
    }
  } else if (style & LBS_MULTIPLESEL) {
    auto& e = l.entries[static_cast<std::size_t>(i)];
    e.selected = !e.selected;
    changed = true;
  } else {
    // Pressing the entry that is already selected sends no notification, though the caret and the
    // view are still brought to it.
    changed = l.current != i;
    l.current = i;
  }
  l.caret = i;
  ShowEntry(h, l, i);
  InvalidateRect(h, nullptr, TRUE);
  // Last on purpose: the parent sees the finished selection and caret when it asks from its
  // handler, and nothing here reads the state after it.
  if (changed) Notify(h, LBN_SELCHANGE);
}

LRESULT Key(HWND h, ListBox& l, int vk) {
  int n = Count(l);
  if (n == 0) return 0;
  // The caret is the start of a move; without one the selected entry serves, and failing that the
  // first.
  int from = l.caret >= 0 ? l.caret : (l.current >= 0 ? l.current : 0);
  int rows = Rows(h, l);
  int to = from;
  switch (vk) {
    case VK_UP: to = from - 1; break;
    // With no caret yet, Down lands on the first entry instead of stepping past it to the second.
    case VK_DOWN: to = l.caret < 0 ? 0 : from + 1; break;
    // A page moves by rows - 1 so that one entry stays in view: with 5 rows, Page Up goes from 14
    // to 10.
    case VK_PRIOR: to = from - (rows - 1); break;
    case VK_NEXT: to = from + (rows - 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_SPACE:
      if (StyleOf(h) & LBS_MULTIPLESEL) UserSelect(h, l, from, false, false);
      return 0;
    default: return 0;
  }
  // The early return for an empty list matters here, because clamp needs an upper bound that is
  // not below 0.
  to = std::clamp(to, 0, n - 1);
  // With this style the movement keys shift the caret alone, and Space toggles the entry under it.
  if (StyleOf(h) & LBS_MULTIPLESEL) {
    l.caret = to;
    ShowEntry(h, l, to);
    InvalidateRect(h, nullptr, TRUE);
    return 0;
  }
  // Ctrl is not passed on, so a move selects the target alone, or the range from the anchor with
  // Shift in an extended list.
  UserSelect(h, l, to, false, GetKeyState(VK_SHIFT) < 0);
  return 0;
}

// Serves both LB_ADDSTRING (sortedAdd) and LB_INSERTSTRING, which keeps its given place even in a
// sorted list. Returns the index used or LB_ERR.
LRESULT Insert(HWND h, ListBox& l, std::int64_t at, const char16_t* text, bool sortedAdd) {
  if (!text) text = u"";
  int n = Count(l);
  int i;
  if (sortedAdd && (StyleOf(h) & LBS_SORT)) {
    // Walks past entries that compare lower or equal, so equal texts keep the order they were
    // added in: adding "b" to A, B, C gives index 2.
    i = 0;
    while (i < n && CompareFolded(l.entries[static_cast<std::size_t>(i)].text, text) <= 0) ++i;
  } else if (at == -1 || sortedAdd) {
    i = n;
  } else if (at < 0 || at > n) {
    return LB_ERR;
  } else {
    i = static_cast<int>(at);
  }
  l.entries.insert(l.entries.begin() + i, Entry{text, 0, false});
  // Keeps the indices on the entries they meant: inserting at 2 turns a current of 2 into 3. As i
  // is at least 0, a -1 for none is left alone.
  for (int* index : {&l.current, &l.caret, &l.anchor})
    if (*index >= i) ++*index;
  UpdateBar(h, l);
  InvalidateRect(h, nullptr, TRUE);
  return i;
}

LRESULT ListBoxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  ListBox* l = ControlState<ListBox>(h, message);
  if (!l) return DefWindowProcW(h, message, wParam, lParam);
  const auto index = static_cast<std::int64_t>(wParam);
  switch (message) {
    case WM_CREATE:
    case WM_SETFONT: {
      // The default handling has to come first, because the height below is measured with the font
      // that WM_GETFONT answers.
      if (message == WM_SETFONT) DefWindowProcW(h, message, wParam, lParam);
      HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
      l->itemHeight = TextExtentInFont(font, u"Xg").cy + 2;
      UpdateBar(h, *l);
      if (message == WM_SETFONT && LOWORD(lParam)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    // A taller window can leave top past its new limit, so it is clamped again: 20 entries, 5 rows
    // growing to 8, and top 15 becomes 12.
    case WM_SIZE: UpdateBar(h, *l); SetTop(h, *l, l->top); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      int i = EntryAt(h, *l, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      // A press below the last entry takes the focus but leaves the selection as it was.
      if (i >= 0) UserSelect(h, *l, i, (wParam & MK_CONTROL) != 0, (wParam & MK_SHIFT) != 0);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      int i = EntryAt(h, *l, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      if (i >= 0) Notify(h, LBN_DBLCLK);
      return 0;
    }
    // Uses the sign of the wheel delta and not its size: each message moves three entries.
    case WM_MOUSEWHEEL: SetTop(h, *l, l->top + (static_cast<short>(HIWORD(wParam)) > 0 ? -3 : 3)); return 0;
    case WM_VSCROLL: {
      int rows = Rows(h, *l);
      switch (LOWORD(wParam)) {
        case SB_LINEUP: SetTop(h, *l, l->top - 1); break;
        case SB_LINEDOWN: SetTop(h, *l, l->top + 1); break;
        case SB_PAGEUP: SetTop(h, *l, l->top - rows); break;
        case SB_PAGEDOWN: SetTop(h, *l, l->top + rows); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTop(h, *l, static_cast<int>(HIWORD(wParam))); break;
        case SB_TOP: SetTop(h, *l, 0); break;
        // The count lies past the limit; SetTop's clamp turns it into the last full page.
        case SB_BOTTOM: SetTop(h, *l, Count(*l)); break;
        default: break;
      }
      return 0;
    }
    case WM_KEYDOWN: return Key(h, *l, static_cast<int>(wParam));
    case LB_ADDSTRING: return Insert(h, *l, -1, reinterpret_cast<const char16_t*>(lParam), true);
    case LB_INSERTSTRING: return Insert(h, *l, index, reinterpret_cast<const char16_t*>(lParam), false);
    case LB_DELETESTRING: {
      if (!Valid(*l, index)) return LB_ERR;
      int i = static_cast<int>(index);
      l->entries.erase(l->entries.begin() + i);
      for (int* k : {&l->current, &l->caret, &l->anchor}) *k = AfterRemoval(*k, i);
      // Removing an entry may lower the limit of top. The bar is updated separately because SetTop
      // returns early when top stays the same, although the range has shrunk.
      SetTop(h, *l, l->top);
      UpdateBar(h, *l);
      InvalidateRect(h, nullptr, TRUE);
      return Count(*l);
    }
    case LB_RESETCONTENT:
      l->entries.clear();
      l->current = l->caret = l->anchor = -1;
      l->top = 0;
      UpdateBar(h, *l);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case LB_GETCOUNT: return Count(*l);
    case LB_GETCURSEL:
      // With multiple selection there is no single selected entry, so the caret stands in for it.
      if (Multiple(h)) return l->caret;
      return l->current;
    case LB_SETCURSEL:
      if (Multiple(h)) return LB_ERR;
      // Any invalid index clears the selection, but -1 is the regular way to do so and answers 0,
      // where the others answer LB_ERR.
      if (!Valid(*l, index)) {
        l->current = -1;
        InvalidateRect(h, nullptr, TRUE);
        return index == -1 ? 0 : LB_ERR;
      }
      l->current = l->caret = static_cast<int>(index);
      ShowEntry(h, *l, l->current);
      InvalidateRect(h, nullptr, TRUE);
      return l->current;
    case LB_GETSEL: {
      auto i = static_cast<std::int64_t>(wParam);
      if (!Valid(*l, i)) return LB_ERR;
      return IsSelected(h, *l, static_cast<int>(i)) ? 1 : 0;
    }
    case LB_SETSEL: {  // wParam: select or not; lParam: the entry, -1 all
      if (!Multiple(h)) return LB_ERR;
      // Narrowed to 32 bits before it is widened, so that 0xFFFFFFFF passed without sign extension
      // still reads as -1, meaning all entries.
      auto i = static_cast<std::int64_t>(static_cast<std::int32_t>(lParam));
      if (i == -1) {
        for (auto& e : l->entries) e.selected = wParam != 0;
      } else if (Valid(*l, i)) {
        l->entries[static_cast<std::size_t>(i)].selected = wParam != 0;
        l->caret = static_cast<int>(i);
      } else {
        return LB_ERR;
      }
      InvalidateRect(h, nullptr, TRUE);
      return LB_OKAY;
    }
    case LB_GETSELCOUNT: {
      if (!Multiple(h)) return LB_ERR;
      return std::count_if(l->entries.begin(), l->entries.end(), [](const Entry& e) { return e.selected; });
    }
    case LB_GETSELITEMS: {  // wParam: capacity; lParam: int array
      if (!Multiple(h)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      auto capacity = static_cast<std::int64_t>(wParam);
      if (!out || capacity < 0) return LB_ERR;
      std::int64_t n = 0;
      // Fills the array in ascending order and stops at its capacity, so the answer is the number
      // written, not necessarily the number selected.
      for (int i = 0; i < Count(*l) && n < capacity; ++i)
        if (l->entries[static_cast<std::size_t>(i)].selected) out[n++] = i;
      return n;
    }
    case LB_GETTEXTLEN:
      if (!Valid(*l, index)) return LB_ERR;
      return static_cast<LRESULT>(l->entries[static_cast<std::size_t>(index)].text.size());
    case LB_GETTEXT: {  // lParam: a buffer of at least LB_GETTEXTLEN + 1 characters
      if (!Valid(*l, index) || !lParam) return LB_ERR;
      const std::u16string& t = l->entries[static_cast<std::size_t>(index)].text;
      auto* out = reinterpret_cast<char16_t*>(lParam);
      // The extra character copied is the terminating null; the answer below leaves it out.
      std::memcpy(out, t.c_str(), (t.size() + 1) * sizeof(char16_t));
      return static_cast<LRESULT>(t.size());
    }
    case LB_GETITEMDATA:
      if (!Valid(*l, index)) return LB_ERR;
      return l->entries[static_cast<std::size_t>(index)].data;
    case LB_SETITEMDATA:
      if (!Valid(*l, index)) return LB_ERR;
      l->entries[static_cast<std::size_t>(index)].data = lParam;
      return LB_OKAY;
    case LB_FINDSTRINGEXACT: {  // wParam: the entry before the first one searched (-1: from the start)
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      if (!text) return LB_ERR;
      int n = Count(*l);
      int start = Valid(*l, index) ? static_cast<int>(index) + 1 : 0;
      for (int k = 0; k < n; ++k) {
        // Wraps around so that all entries are tried once: with 5 entries and wParam 2 the order
        // is 3, 4, 0, 1, 2. An empty list never reaches the division.
        int i = (start + k) % n;
        if (CompareFolded(l->entries[static_cast<std::size_t>(i)].text, text) == 0) return i;
      }
      return LB_ERR;
    }
    case LB_GETTOPINDEX: return l->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list too, so a caller can reset the view without asking
      // for the count.
      if (!Valid(*l, index) && !(index == 0 && Count(*l) == 0)) return LB_ERR;
      SetTop(h, *l, static_cast<int>(index));
      return LB_OKAY;
    case LB_GETCARETINDEX: return l->caret;
    case LB_SETCARETINDEX:
      if (!Valid(*l, index)) return LB_ERR;
      l->caret = static_cast<int>(index);
      ShowEntry(h, *l, l->caret);
      InvalidateRect(h, nullptr, TRUE);
      return LB_OKAY;
    case LB_GETITEMHEIGHT: return l->itemHeight;
    case LB_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (!Valid(*l, index) || !out) return LB_ERR;
      RECT r;
      GetClientRect(h, &r);
      // Entries scrolled out still get a rectangle: with top 5 and height 18, entry 3 starts at y
      // = -36.
      int y = (static_cast<int>(index) - l->top) * l->itemHeight;
      *out = RECT{0, y, r.right, y + l->itemHeight};
      return LB_OKAY;
    }
    case WM_PAINT: Paint(h, *l, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}

}  // namespace

// The 8 extra bytes hold the ListBox pointer that ControlState keeps in slot 0; CS_DBLCLKS is
// needed for WM_LBUTTONDBLCLK to arrive.
void detail::EnsureListBoxClass() { RegisterControlClass(WC_LISTBOXW, &ListBoxProc, 8, CS_DBLCLKS | CS_PARENTDC); }

}  // namespace zwin
