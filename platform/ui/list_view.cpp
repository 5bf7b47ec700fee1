// The list view ("SysListView32") in report view with owner data: columns (with its header
// child), the item count, item states kept by the control, its vertical bar and, for columns wider
// than the client area, its horizontal bar (keys Left and Right, the wheel with Shift), painting that asks
// LVN_GETDISPINFOW for the visible rows and displayed columns only, mouse selection (click, Ctrl,
// Shift, a marquee begun off the rows), keys, hit tests and LVN_/NM_ notifications.
#include <memory>
#include <utility>

#include "platform/ui/common_controls.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/nonclient.h"

namespace zwin {
// Runs a report-style list whose rows are either kept in items or, with LVS_OWNERDATA, asked from
// the parent as they are needed. ListViewProc finds the ListView object in the window's extra
// bytes and passes it to the helpers; painting and measuring both get a cell's content through
// AskDispInfo. Selection and focus live in states, one byte a row in both modes, and are reported
// to the parent by synchronous notifications. The view is described by top (rows) and left
// (pixels), and the scroll bars are answered from these on request. After a change of the count,
// the columns or the size, UpdateBar has to run to clamp both and to show or hide the bars.
void RegisterHeaderClass();

namespace {
// All in pixels. The least row height of 17 holds a 16-pixel icon and one more line at the bottom,
// where the grid line is drawn.
constexpr int kIconSize = 16, kIndentStep = 16, kIconLeft = 2, kLabelPadding = 6, kMinRowHeight = 17;
// Characters offered to the parent for one cell's text, and also the most that is read back from
// it.
constexpr int kTextBuffer = 260;
constexpr int kWheelRows = 3;
constexpr int kLineColumns = 30;  // pixels a horizontal line step scrolls

// The control's own copy of a column. The header child shows the same width, text and format, and
// SyncHeaderItem copies changes to it.
struct Column {
  int width = 0;
  std::u16string text;
  int fmt = LVCFMT_LEFT;
  // Stored and given back by LVM_GETCOLUMNW; cells are looked up by the column's position instead.
  int subItem = 0;
};

// An item the list view keeps (without LVS_OWNERDATA).
struct Item {
  // May be shorter than the column list, a missing entry reading as empty. This vector and
  // callback have the same length, so both must be resized together.
  std::vector<std::u16string> texts;  // by column
  std::vector<bool> callback;         // the text of a column is asked of the parent
  int image = I_IMAGENONE;
  int indent = 0;
  LPARAM param = 0;
};

struct ListView {
  HWND hwnd = nullptr;
  std::vector<Item> items;  // empty with owner data
  HWND header = nullptr;
  DWORD exStyle = 0;
  std::vector<Column> columns;
  // Equals the size of states and, for kept items, the size of items; insertions and deletions
  // have to change them together.
  int count = 0;
  // LVIS_ bits of each row, of which the control sets LVIS_SELECTED and LVIS_FOCUSED.
  std::vector<BYTE> states;
  // Row that has the focus rectangle, or -1. SetState keeps it in step with the LVIS_FOCUSED bit
  // in states.
  int focus = -1;
  int mark = -1;  // the selection mark (Shift ranges start here)
  int top = 0;
  int left = 0;  // pixels the columns are scrolled to the left
  // Null until WM_SETFONT gives one, and then FontOf falls back to the default GUI font. The
  // control does not delete it.
  HFONT font = nullptr;
  // Belongs to whoever set it: LVM_SETIMAGELIST hands the previous list back, and nothing is
  // destroyed with the window.
  HIMAGELIST small = nullptr;
  // A button press off the rows that may become a marquee.
  bool pressedOff = false;
  bool marquee = false;
  // Client coordinates of the press, the fixed corner of the marquee.
  POINT pressAt;
};

// Null before WM_NCCREATE has stored the object and again after WM_NCDESTROY.
ListView* Of(HWND hwnd) { return reinterpret_cast<ListView*>(GetWindowLongPtrW(hwnd, 0)); }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool OwnerData(const ListView& lv) { return (StyleOf(lv.hwnd) & LVS_OWNERDATA) != 0; }

HFONT FontOf(const ListView& lv) {
  return lv.font ? lv.font : HandleFromValue<HFONT>(HandleValue(GetStockObject(DEFAULT_GUI_FONT)));
}
int TextHeight(const ListView& lv) { return TextExtentInFont(FontOf(lv), u"Ag").cy; }
// Adds 3 pixels to the text height but leaves room for an icon: a text height of 13 gives 17, not
// 16, and one of 16 gives 19.
int RowHeight(const ListView& lv) { return std::max(TextHeight(lv) + 3, kMinRowHeight); }
// Zero without a header child, which lets the row arithmetic below work unchanged in both cases.
int HeaderHeight(const ListView& lv) { return lv.header ? TextHeight(lv) + 6 : 0; }

RECT Client(const ListView& lv) {
  RECT r;
  GetClientRect(lv.hwnd, &r);
  return r;
}
// Whole rows under the header: a client height of 200, a header of 19 and rows of 17 give 10. It
// can be 0, so callers that step by a page raise it to 1.
int PageRows(const ListView& lv) {
  RECT c = Client(lv);
  return std::max(0, static_cast<int>(c.bottom - HeaderHeight(lv)) / RowHeight(lv));
}
int TopLimit(const ListView& lv) { return std::max(0, lv.count - PageRows(lv)); }
// Works for rows out of view as well; the result is then above the header's lower edge or below
// the client area.
int RowTop(const ListView& lv, int item) { return HeaderHeight(lv) + (item - lv.top) * RowHeight(lv); }
int TotalWidth(const ListView& lv) {
  int w = 0;
  for (const Column& c : lv.columns) w += c.width;
  return w;
}
// Measured from the left edge of the first column before scrolling; callers subtract lv.left to
// get a client coordinate.
int ColumnLeft(const ListView& lv, int column) {
  int x = 0;
  for (int i = 0; i < column; ++i) x += lv.columns[static_cast<std::size_t>(i)].width;
  return x;
}
bool ShowsIcon(const ListView& lv, int column) {
  return lv.small && (column == 0 || (lv.exStyle & LVS_EX_SUBITEMIMAGES));
}

// Fills the common header and returns the parent's answer, or 0 without a parent. The parent's
// handler runs before this returns and may send messages that change the list, so row numbers
// taken earlier may no longer hold.
LRESULT SendNotify(const ListView& lv, NMHDR& hdr, UINT code) {
  hdr.hwndFrom = lv.hwnd;
  hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(lv.hwnd));
  hdr.code = code;
  HWND parent = GetParent(lv.hwnd);
  return parent ? SendMessageW(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr)) : 0;
}

void NotifyItemChanged(const ListView& lv, int item, UINT oldState, UINT newState) {
  NMLISTVIEW nm;
  nm.iItem = item;
  nm.uOldState = oldState;
  nm.uNewState = newState;
  nm.uChanged = LVIF_STATE;
  SendNotify(lv, nm.hdr, LVN_ITEMCHANGED);
}

// Tests against top + PageRows inclusively, because the row after the last whole one can be partly
// visible.
void InvalidateItem(const ListView& lv, int item) {
  if (item < lv.top || item > lv.top + PageRows(lv)) return;
  RECT c = Client(lv);
  RECT r{0, RowTop(lv, item), c.right, RowTop(lv, item) + RowHeight(lv)};
  InvalidateRect(lv.hwnd, &r, TRUE);
}

// Leaves out the strip of the header, which is a window of its own.
void InvalidateRows(const ListView& lv) {
  RECT c = Client(lv);
  RECT r{0, HeaderHeight(lv), c.right, c.bottom};
  InvalidateRect(lv.hwnd, &r, TRUE);
}

int LeftLimit(const ListView& lv) { return std::max(0, TotalWidth(lv) - static_cast<int>(Client(lv).right)); }

void LayoutHeader(ListView& lv);

// The bars follow the count and the page, the columns' width and the client width; the top row
// and the left edge stay within their limits. A bar that comes or goes changes the client area,
// so the other bar is looked at again.
void UpdateBar(ListView& lv) {
  // A second round is needed because one bar can cause the other: a vertical bar narrows the
  // client area, and columns that fitted exactly now need the horizontal one.
  for (int round = 0; round < 2; ++round) {
    DWORD style = StyleOf(lv.hwnd);
    DWORD want = style & ~(WS_VSCROLL | WS_HSCROLL);
    if (lv.count > PageRows(lv)) want |= WS_VSCROLL;
    if (TotalWidth(lv) > Client(lv).right) want |= WS_HSCROLL;
    if (want == style) break;
    SetWindowLongPtrW(lv.hwnd, GWL_STYLE, static_cast<LONG_PTR>(want));
    // Nothing moves; SWP_FRAMECHANGED has the frame worked out again, so that Client in the next
    // round reports the area left beside the bars.
    SetWindowPos(lv.hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  // Done after the bars are settled, since a horizontal bar takes height away and so changes
  // PageRows and the limit.
  lv.top = std::clamp(lv.top, 0, TopLimit(lv));
  int left = std::clamp(lv.left, 0, LeftLimit(lv));
  if (left != lv.left) {
    lv.left = left;
    LayoutHeader(lv);
    InvalidateRows(lv);
  }
  // Positions are not pushed to the bars: the ZWM_GETBARSTATE handler answers from top and left,
  // so the frame has to be redrawn to show new ones.
  if (StyleOf(lv.hwnd) & (WS_VSCROLL | WS_HSCROLL)) detail::RedrawFrame(lv.hwnd);  // the thumbs follow
}

// Clamps, so callers can add or subtract a step without checking. The header is a separate window
// and has to be moved along with the cells.
void ScrollLeftTo(ListView& lv, int left) {
  left = std::clamp(left, 0, LeftLimit(lv));
  if (left == lv.left) return;
  lv.left = left;
  LayoutHeader(lv);
  InvalidateRows(lv);
  detail::RedrawFrame(lv.hwnd);
}

// Clamps to 0 and TopLimit and does nothing when the row is already on top, so repeated scrolling
// at either end causes no repainting.
void ScrollTo(ListView& lv, int top) {
  top = std::clamp(top, 0, TopLimit(lv));
  if (top == lv.top) return;
  lv.top = top;
  InvalidateRows(lv);
  detail::RedrawFrame(lv.hwnd);  // the bar's thumb
}

// Changes one item's state (focus stays unique) and notifies.
void SetState(ListView& lv, int item, UINT state, UINT mask) {
  if (item < 0 || item >= lv.count) return;
  auto& slot = lv.states[static_cast<std::size_t>(item)];
  UINT old = slot;
  // Bits outside the mask keep their value. A selected row given state LVIS_FOCUSED with a mask of
  // both bits ends focused and no longer selected.
  UINT now = (old & ~mask) | (state & mask);
  // No change means no notification, which lets callers set a state without testing it first.
  if (now == old) return;
  // The row that had the focus loses its bit and is reported before the new one is, so the parent
  // sees the loss ahead of the gain.
  if ((now & LVIS_FOCUSED) && lv.focus >= 0 && lv.focus != item) {
    int was = lv.focus;
    UINT o = lv.states[static_cast<std::size_t>(was)];
    lv.states[static_cast<std::size_t>(was)] = static_cast<BYTE>(o & ~LVIS_FOCUSED);
    NotifyItemChanged(lv, was, o, o & ~LVIS_FOCUSED);
    InvalidateItem(lv, was);
  }
  slot = static_cast<BYTE>(now);
  // The focus index is settled before the notification below, so a parent that asks for the
  // focused item in its handler gets the new one.
  if (now & LVIS_FOCUSED) lv.focus = item;
  else if (lv.focus == item) lv.focus = -1;
  NotifyItemChanged(lv, item, old, now);
  InvalidateItem(lv, item);
}

// Every item at once: one notification for item -1.
void SetAllStates(ListView& lv, UINT state, UINT mask) {
  bool changed = false;
  for (auto& s : lv.states) {
    BYTE now = static_cast<BYTE>((s & ~mask) | (state & mask));
    changed |= now != s;
    s = now;
  }
  if (mask & LVIS_FOCUSED) lv.focus = (state & LVIS_FOCUSED) && lv.count ? lv.count - 1 : -1;
  // Rows that all had the wanted bits already produce neither a notification nor a repaint.
  if (!changed) return;
  // One call stands for all rows, so the old state is given as the opposite of the new one within
  // the mask: clearing the selection reports old LVIS_SELECTED and new 0.
  NotifyItemChanged(lv, -1, ~state & mask, state & mask);
  InvalidateRows(lv);
}

int SelectedCount(const ListView& lv) {
  int n = 0;
  for (BYTE s : lv.states) n += (s & LVIS_SELECTED) ? 1 : 0;
  return n;
}

// Sends at most one notification, for item -1, and none when nothing is selected.
void DeselectAll(ListView& lv) {
  if (SelectedCount(lv)) SetAllStates(lv, 0, LVIS_SELECTED);
}

// Selects the range between two items (owner data: one LVN_ODSTATECHANGED), the rest deselected.
void SelectRange(ListView& lv, int a, int b) {
  // The two ends may come in either order, but both have to be rows of the list: the owner-data
  // loop below indexes states without a check.
  int from = std::min(a, b), to = std::max(a, b);
  // Looks for selected rows outside the range, so that growing a selection, say from 3-5 to 3-8,
  // sends no deselection first.
  bool outside = false;
  for (int i = 0; i < lv.count; ++i)
    if ((i < from || i > to) && (lv.states[static_cast<std::size_t>(i)] & LVIS_SELECTED)) outside = true;
  // Clears the rows inside the range too; they are selected again below.
  if (outside) DeselectAll(lv);
  if (!OwnerData(lv)) {  // kept items change one by one
    for (int i = from; i <= to; ++i) SetState(lv, i, LVIS_SELECTED, LVIS_SELECTED);
    return;
  }
  // Sets the bits directly rather than through SetState, which would send one notification for
  // each row of a range that may be very long.
  for (int i = from; i <= to; ++i) lv.states[static_cast<std::size_t>(i)] |= LVIS_SELECTED;
  NMLVODSTATECHANGE nm;
  nm.iFrom = from;
  nm.iTo = to;
  nm.uNewState = LVIS_SELECTED;
  nm.uOldState = 0;
  SendNotify(lv, nm.hdr, LVN_ODSTATECHANGED);
  InvalidateRows(lv);
}

// Scrolls by the least amount that brings the row in, and not at all if it is in view.
void EnsureVisible(ListView& lv, int item, bool partialOk) {
  if (item < 0 || item >= lv.count) return;
  int page = std::max(PageRows(lv), 1);
  if (item < lv.top) {
    ScrollTo(lv, item);
  } else if (item >= lv.top + page) {
    // With partialOk, a last row cut off by the lower edge counts as visible.
    bool partlyShown = partialOk && RowTop(lv, item) < Client(lv).bottom;
    // Makes the row the last whole one: item 25 with a page of 10 gives top 16.
    if (!partlyShown) ScrollTo(lv, item - page + 1);
  }
}

// ---- Hit tests ------------------------------------------------------------------------------------

void SubItemHitTest(const ListView& lv, LVHITTESTINFO& info) {
  // Set up as a miss, so the early returns below leave item -1 behind.
  info.flags = LVHT_NOWHERE;
  info.iItem = -1;
  info.iSubItem = 0;
  POINT p = info.pt;
  RECT c = Client(lv);
  if (p.y < HeaderHeight(lv)) {
    info.flags = LVHT_ABOVE;
    return;
  }
  if (p.y >= c.bottom) {
    info.flags = LVHT_BELOW;
    return;
  }
  int item = lv.top + (p.y - HeaderHeight(lv)) / RowHeight(lv);
  if (item < 0 || item >= lv.count) return;
  // Columns are walked from the scrolled origin. A point right of the last column matches none and
  // stays a miss, which is what allows a marquee to begin there.
  int x = -lv.left;
  for (std::size_t col = 0; col < lv.columns.size(); ++col) {
    int w = lv.columns[col].width;
    if (p.x >= x && p.x < x + w) {
      info.iItem = item;
      info.iSubItem = static_cast<int>(col);
      int iconLeft = x + kIconLeft;
      // The icon is tested by its horizontal extent alone, over the full height of the row.
      if (ShowsIcon(lv, static_cast<int>(col)) && p.x >= iconLeft && p.x < iconLeft + kIconSize)
        info.flags = LVHT_ONITEMICON;
      else
        info.flags = LVHT_ONITEMLABEL;
      return;
    }
    x += w;
  }
}

// ---- Painting ---------------------------------------------------------------------------------

struct DispInfo {
  std::u16string text;
  int image = I_IMAGENONE;
  int indent = 0;
};

// Gets the content of one cell for painting, measuring and LVM_GETITEMW. Owner data always asks
// the parent; a kept item answers by itself unless its text or image is marked as a callback.
DispInfo AskDispInfo(const ListView& lv, int item, int subItem) {
  NMLVDISPINFOW nm;
  // Zeroed so that a parent that does not answer leaves an empty text, just as iImage is preset to
  // no image.
  char16_t buffer[kTextBuffer] = {};
  DispInfo kept;
  nm.item.mask = LVIF_TEXT;
  if (ShowsIcon(lv, subItem)) nm.item.mask |= LVIF_IMAGE;
  if (subItem == 0) nm.item.mask |= LVIF_INDENT;
  if (!lv.items.empty()) {
    // A kept item: the parent is asked only for what it keeps itself.
    const Item& it = lv.items[static_cast<std::size_t>(item)];
    auto col = static_cast<std::size_t>(subItem);
    bool textCallback = col < it.callback.size() && it.callback[col];
    // A text past the end of the vector stays empty, as does a callback text until the parent
    // supplies it.
    if (col < it.texts.size() && !textCallback) kept.text = it.texts[col];
    kept.image = subItem == 0 ? it.image : I_IMAGENONE;
    kept.indent = subItem == 0 ? it.indent : 0;
    // Strips the request down to what the item does not hold; when nothing remains, the kept
    // content is returned without a notification.
    nm.item.mask &= (textCallback ? LVIF_TEXT : 0) | (kept.image == I_IMAGECALLBACK ? LVIF_IMAGE : 0);
    if (!nm.item.mask) return kept;
    nm.item.lParam = it.param;
  }
  nm.item.iItem = item;
  nm.item.iSubItem = subItem;
  nm.item.pszText = buffer;
  nm.item.cchTextMax = kTextBuffer;
  nm.item.iImage = I_IMAGENONE;
  nm.item.state = lv.states[static_cast<std::size_t>(item)];
  SendNotify(lv, nm.hdr, LVN_GETDISPINFOW);
  DispInfo d = kept;
  // Here the image alone was asked for, so the kept text must not be overwritten from the
  // untouched buffer.
  if (!lv.items.empty() && !(nm.item.mask & LVIF_TEXT)) {
    d.image = nm.item.iImage;
    return d;
  }
  // The parent may have pointed pszText at a string of its own instead of filling the buffer, so
  // the text is read through the pointer and copied at once.
  if (nm.item.pszText) {
    const char16_t* t = nm.item.pszText;
    // Counts up to kTextBuffer characters, so a buffer filled to the end without a terminating
    // null is not read past.
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(kTextBuffer) && t[n]) ++n;
    d.text.assign(t, n);
  }
  if (lv.items.empty() || (nm.item.mask & LVIF_IMAGE)) d.image = nm.item.iImage;
  // A negative indent would pull the cell to the left of its column, so it counts as 0.
  if (lv.items.empty()) d.indent = std::max(0, nm.item.iIndent);
  return d;
}

// Paints the rows that meet the area. Being able to skip rows and columns matters with owner data,
// where each drawn cell costs a round trip to the parent.
void PaintRows(ListView& lv, HDC dc, const RECT& area) {
  RECT c = Client(lv);
  int rowH = RowHeight(lv);
  int first = lv.top + std::max(0, static_cast<int>(area.top) - HeaderHeight(lv)) / rowH;
  // The - 1 keeps an area that ends on a row boundary from taking in the next row: with a header
  // of 19 and rows of 17, an area from 19 to 53 gives (34 - 1) / 17 = 1, so two rows.
  int last = std::min(lv.count - 1, lv.top + (std::max(0, static_cast<int>(area.bottom) - HeaderHeight(lv)) - 1) / rowH);
  HFONT old = SelectObject(dc, FontOf(lv));
  SetBkMode(dc, TRANSPARENT);
  bool focused = GetFocus() == lv.hwnd;
  bool fullRow = lv.exStyle & LVS_EX_FULLROWSELECT;
  int total = TotalWidth(lv);
  for (int item = first; item <= last; ++item) {
    int y = RowTop(lv, item);
    RECT row{0, y, c.right, y + rowH};
    bool selected = lv.states[static_cast<std::size_t>(item)] & LVIS_SELECTED;
    FillRect(dc, &row, GetSysColorBrush(COLOR_WINDOW));
    int x = -lv.left;
    for (std::size_t col = 0; col < lv.columns.size(); ++col) {
      int w = lv.columns[col].width;
      RECT cell{x, y, x + w, y + rowH};
      // Moves on before the visibility test, so that skipped columns still take up their width.
      x += w;
      // Only the displayed sub-items: inside the client area and the area being painted.
      if (w <= 0 || cell.right <= std::max<LONG>(area.left, 0) || cell.left >= std::min(area.right, c.right)) continue;
      DispInfo d = AskDispInfo(lv, item, static_cast<int>(col));
      int left = cell.left + (col == 0 ? d.indent * kIndentStep : 0);
      if (ShowsIcon(lv, static_cast<int>(col))) {
        // An item without an image draws nothing, yet the next step keeps its space so that labels
        // line up down the column.
        if (d.image >= 0) ImageList_Draw(lv.small, d.image, dc, left + kIconLeft, y + (rowH - kIconSize) / 2, 0);
        left += kIconLeft + kIconSize;
      }
      RECT label{left, y, cell.right, y + rowH};
      // Without LVS_EX_FULLROWSELECT the highlight is limited to the first column.
      if (selected && (fullRow ? true : col == 0)) {
        // In the first column the band starts after the indent and the icon, so these stay on the
        // window colour; the other columns are filled from edge to edge.
        RECT band = fullRow ? (col == 0 ? RECT{left, y, cell.right, y + rowH} : cell) : label;
        // Without the keyboard focus a selected row is shown in the button-face colour, and its
        // text keeps the normal colour below.
        FillRect(dc, &band, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_3DFACE));
      }
      SetTextColor(dc, GetSysColor(selected && focused && (fullRow || col == 0) ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      RECT text{label.left + kLabelPadding, y, label.right - kLabelPadding, y + rowH};
      // The low two bits of the format hold the alignment; the others are flags that would upset
      // the comparison.
      int fmt = lv.columns[col].fmt & 3;
      UINT align = fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
      DrawTextW(dc, d.text.c_str(), -1, &text, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (lv.exStyle & LVS_EX_GRIDLINES) {
      // Ends at the last column or at the client edge, whichever comes first, so no line runs into
      // the blank space beside the columns.
      RECT h{0, y + rowH - 1, std::min<LONG>(total - lv.left, c.right), y + rowH};
      FillRect(dc, &h, GetSysColorBrush(COLOR_3DLIGHT));
      int gx = -lv.left;
      for (const Column& col : lv.columns) {
        gx += col.width;
        RECT v{gx - 1, y, gx, y + rowH};
        FillRect(dc, &v, GetSysColorBrush(COLOR_3DLIGHT));
      }
    }
    // Drawn after the cells and the grid, which would otherwise paint over it.
    // LVS_EX_FULLROWSELECT stretches it across the columns instead of the first one only.
    if (focused && item == lv.focus) {
      RECT f{(fullRow ? 0 : kLabelPadding / 2) - lv.left, y,
             fullRow ? std::min<LONG>(total - lv.left, c.right) : (lv.columns.empty() ? 0 : lv.columns[0].width) - lv.left,
             y + rowH};
      DrawFocusRect(dc, &f);
    }
  }
  // Below the last row.
  int end = RowTop(lv, std::max(last + 1, first));
  // For an empty list the end is the header's lower edge, so this fills everything below the
  // header.
  if (end < area.bottom) {
    RECT rest{area.left, std::max<LONG>(end, area.top), area.right, area.bottom};
    FillRect(dc, &rest, GetSysColorBrush(COLOR_WINDOW));
  }
  SelectObject(dc, old);
}

// Shifts the header left by the scrolled amount and makes it wide enough to reach the client's
// right edge. With a client width of 300 and columns of 400 scrolled by 50, it sits at -50 and is
// 400 wide; columns of 200 unscrolled still get 300.
void LayoutHeader(ListView& lv) {
  if (!lv.header) return;
  RECT c = Client(lv);
  SetWindowPos(lv.header, nullptr, -lv.left, 0, std::max<LONG>(c.right + lv.left, TotalWidth(lv)), HeaderHeight(lv),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void SyncHeaderItem(const ListView& lv, int index) {
  if (!lv.header) return;
  const Column& col = lv.columns[static_cast<std::size_t>(index)];
  HDITEMW hd;
  hd.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
  hd.cxy = col.width;
  // A local copy, because the header structure wants a writable pointer; it lives until the
  // synchronous send has returned.
  std::u16string text = col.text;
  hd.pszText = text.data();
  hd.fmt = col.fmt;
  SendMessageW(lv.header, HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&hd));
}

// ---- Columns --------------------------------------------------------------------------------------

int AutoWidth(ListView& lv, int column, bool useHeader) {
  int widest = 0;
  // Measures the rows in view, the partly visible one included, rather than the whole list, which
  // with owner data would mean asking the parent for all of it.
  for (int item = lv.top; item < std::min(lv.count, lv.top + PageRows(lv) + 1); ++item) {
    DispInfo d = AskDispInfo(lv, item, column);
    int w = TextExtentInFont(FontOf(lv), d.text).cx + 2 * kLabelPadding;
    if (ShowsIcon(lv, column)) w += kIconLeft + kIconSize;
    if (column == 0) w += d.indent * kIndentStep;
    widest = std::max(widest, w);
  }
  if (useHeader) {
    widest = std::max(widest, TextExtentInFont(FontOf(lv), lv.columns[static_cast<std::size_t>(column)].text).cx + 2 * kLabelPadding);
    // The last column also takes what is left of the client width: with 500 pixels and 320 used by
    // the columns before it, it gets at least 180.
    if (column == static_cast<int>(lv.columns.size()) - 1)
      widest = std::max(widest, static_cast<int>(Client(lv).right) - ColumnLeft(lv, column));
  }
  return widest;
}

BOOL SetColumnWidth(ListView& lv, int column, int width) {
  if (column < 0 || column >= static_cast<int>(lv.columns.size())) return FALSE;
  // The two automatic values are negative themselves and so must be recognised before negative
  // widths are refused.
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
    width = AutoWidth(lv, column, width == LVSCW_AUTOSIZE_USEHEADER);
  else if (width < 0)
    return FALSE;
  lv.columns[static_cast<std::size_t>(column)].width = width;
  SyncHeaderItem(lv, column);
  LayoutHeader(lv);
  InvalidateRows(lv);
  // Last, since a new width may call for a horizontal bar or make lv.left too large.
  UpdateBar(lv);
  return TRUE;
}

LRESULT InsertColumn(ListView& lv, int at, const LVCOLUMNW* in) {
  if (!in || at < 0) return -1;
  // An index past the end appends the column; the answer is the index really used.
  at = std::min(at, static_cast<int>(lv.columns.size()));
  Column col;
  if (in->mask & LVCF_WIDTH) col.width = std::max(in->cx, 0);
  if ((in->mask & LVCF_TEXT) && in->pszText) col.text = in->pszText;
  if (in->mask & LVCF_FMT) col.fmt = in->fmt;
  // Without an explicit sub-item the column's position is taken.
  col.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : at;
  lv.columns.insert(lv.columns.begin() + at, col);
  for (Item& it : lv.items)  // the kept texts of the columns after it move along
    if (static_cast<std::size_t>(at) < it.texts.size()) {
      it.texts.insert(it.texts.begin() + at, std::u16string());
      it.callback.insert(it.callback.begin() + at, false);
    }
  // The header's items must keep the same order as lv.columns, because its notifications are
  // matched to columns by index.
  if (lv.header) {
    HDITEMW hd;
    hd.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    hd.cxy = col.width;
    hd.pszText = col.text.data();
    hd.fmt = col.fmt;
    SendMessageW(lv.header, HDM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&hd));
    LayoutHeader(lv);
  }
  InvalidateRows(lv);
  UpdateBar(lv);
  return at;
}

// Takes the column's kept texts away as well, so that the texts behind it stay under their own
// columns. Items whose texts end before it need no change.
BOOL DeleteColumn(ListView& lv, int column) {
  if (column < 0 || column >= static_cast<int>(lv.columns.size())) return FALSE;
  lv.columns.erase(lv.columns.begin() + column);
  for (Item& it : lv.items)
    if (static_cast<std::size_t>(column) < it.texts.size()) {
      it.texts.erase(it.texts.begin() + column);
      it.callback.erase(it.callback.begin() + column);
    }
  if (lv.header) SendMessageW(lv.header, HDM_DELETEITEM, static_cast<WPARAM>(column), 0);
  InvalidateRows(lv);
  UpdateBar(lv);
  return TRUE;
}

BOOL SetItemCount(ListView& lv, LPARAM count, DWORD flags) {
  if (count < 0 || count > 100000000) return FALSE;
  if (!OwnerData(lv)) return TRUE;  // kept items: only a hint of the number to come
  int old = lv.count;
  lv.count = static_cast<int>(count);
  // Rows that remain keep their selection and new ones start with no bits set. Rows cut off lose
  // theirs without a notification.
  lv.states.resize(static_cast<std::size_t>(lv.count), 0);
  if (lv.focus >= lv.count) lv.focus = -1;
  if (lv.mark >= lv.count) lv.mark = -1;
  // By default a new count goes back to the first row; with LVSICF_NOSCROLL UpdateBar merely
  // clamps the old position.
  if (!(flags & LVSICF_NOSCROLL)) lv.top = 0;
  UpdateBar(lv);
  if (flags & LVSICF_NOINVALIDATEALL) {
    // Only the rows that appeared or went away.
    int from = std::min(old, lv.count);
    // Growing from 10 to 15 rows repaints from row 10 down. If the first changed row lies below
    // the view, nothing needs painting.
    if (from < lv.top + PageRows(lv) + 1) {
      RECT c = Client(lv);
      RECT r{0, std::max(RowTop(lv, std::max(from, lv.top)), HeaderHeight(lv)), c.right, c.bottom};
      InvalidateRect(lv.hwnd, &r, TRUE);
    }
  } else {
    InvalidateRows(lv);
  }
  return TRUE;
}

// ---- Kept items -----------------------------------------------------------------------------------

void NotifyItem(const ListView& lv, UINT code, int item, LPARAM param) {
  NMLISTVIEW nm;
  nm.iItem = item;
  nm.lParam = param;
  SendNotify(lv, nm.hdr, code);
}

// Extends both vectors together with empty texts when the column lies past their end.
void SetText(Item& it, int column, const char16_t* text) {
  auto col = static_cast<std::size_t>(column);
  if (it.texts.size() <= col) {
    it.texts.resize(col + 1);
    it.callback.resize(col + 1, false);
  }
  // LPSTR_TEXTCALLBACKW is a marker recognised by its pointer value and must not be read as a
  // string, so the stored text stays empty for it.
  it.callback[col] = text == LPSTR_TEXTCALLBACKW;
  it.texts[col] = text && text != LPSTR_TEXTCALLBACKW ? text : u"";
}

// Rows from an item on moved (an insertion or deletion there).
void ItemsMoved(ListView& lv, int from) {
  // Runs before the rectangle is worked out because it may change lv.top, on which RowTop depends.
  UpdateBar(lv);
  RECT c = Client(lv);
  RECT r{0, std::max(RowTop(lv, std::max(from, lv.top)), HeaderHeight(lv)), c.right, c.bottom};
  InvalidateRect(lv.hwnd, &r, TRUE);
}

LRESULT InsertItem(ListView& lv, const LVITEMW* in) {
  // A new item starts with its first column; texts for the others are set later with
  // LVM_SETITEMTEXTW or LVM_SETITEMW.
  if (!in || OwnerData(lv) || in->iSubItem != 0 || lv.count >= 100000000) return -1;
  int at = std::clamp(in->iItem, 0, lv.count);
  Item it;
  if (in->mask & LVIF_TEXT) SetText(it, 0, in->pszText);
  if (in->mask & LVIF_IMAGE) it.image = in->iImage;
  if (in->mask & LVIF_INDENT) it.indent = std::max(in->iIndent, 0);
  if (in->mask & LVIF_PARAM) it.param = in->lParam;
  lv.items.insert(lv.items.begin() + at, std::move(it));
  UINT state = (in->mask & LVIF_STATE) ? in->state & in->stateMask & (LVIS_SELECTED | LVIS_FOCUSED) : 0;
  // Starts with no bits and gets its state from SetState further down, so the change is notified
  // and any other row gives up the focus.
  lv.states.insert(lv.states.begin() + at, 0);
  ++lv.count;
  // Rows from the insertion point on have moved down by one: inserting at 3 turns focus 3 into 4.
  // A value of -1 stays as it is.
  if (lv.focus >= at) ++lv.focus;
  if (lv.mark >= at) ++lv.mark;
  // Sent once items, states and count agree again, since the parent may query the list from its
  // handler.
  NotifyItem(lv, LVN_INSERTITEM, at, 0);
  if (state) SetState(lv, at, state, state);
  ItemsMoved(lv, at);
  return at;
}

BOOL DeleteItem(ListView& lv, int item) {
  if (OwnerData(lv) || item < 0 || item >= lv.count) return FALSE;
  // Goes out while the item is still in place, so the parent can read it and release what its
  // param refers to.
  NotifyItem(lv, LVN_DELETEITEM, item, lv.items[static_cast<std::size_t>(item)].param);
  if (item >= lv.count) return FALSE;  // the parent deleted items meanwhile
  lv.items.erase(lv.items.begin() + item);
  lv.states.erase(lv.states.begin() + item);
  --lv.count;
  // The focus is dropped with its row and otherwise follows its item up: deleting row 2 turns
  // focus 5 into 4.
  if (lv.focus == item) lv.focus = -1;
  else if (lv.focus > item) --lv.focus;
  if (lv.mark == item) lv.mark = -1;
  else if (lv.mark > item) --lv.mark;
  ItemsMoved(lv, item);
  return TRUE;
}

BOOL DeleteAllItems(ListView& lv) {
  // The parent may answer LVN_DELETEALLITEMS with TRUE to spare itself one LVN_DELETEITEM an item.
  NMLISTVIEW nm;
  nm.iItem = -1;
  // Any nonzero answer skips the loop. Both kinds of notification are sent before the items are
  // cleared, while their params still exist.
  if (!SendNotify(lv, nm.hdr, LVN_DELETEALLITEMS))
    for (int i = 0; i < lv.count; ++i) NotifyItem(lv, LVN_DELETEITEM, i, lv.items[static_cast<std::size_t>(i)].param);
  lv.items.clear();
  lv.states.clear();
  lv.count = 0;
  lv.focus = lv.mark = -1;
  lv.top = 0;
  ItemsMoved(lv, 0);
  return TRUE;
}

// Sub-item 0 is accepted even before the first column exists, so items can be added ahead of the
// columns.
bool ValidItem(const ListView& lv, const LVITEMW* in) {
  return in && !OwnerData(lv) && in->iItem >= 0 && in->iItem < lv.count && in->iSubItem >= 0 &&
         (in->iSubItem == 0 || in->iSubItem < static_cast<int>(lv.columns.size()));
}

BOOL SetItem(ListView& lv, const LVITEMW* in) {
  if (!ValidItem(lv, in)) return FALSE;
  Item& it = lv.items[static_cast<std::size_t>(in->iItem)];
  if (in->mask & LVIF_TEXT) SetText(it, in->iSubItem, in->pszText);
  // Image, indent, param and state belong to the item as a whole; for a sub-item just the text is
  // taken.
  if (in->iSubItem == 0) {
    if (in->mask & LVIF_IMAGE) it.image = in->iImage;
    if (in->mask & LVIF_INDENT) it.indent = std::max(in->iIndent, 0);
    if (in->mask & LVIF_PARAM) it.param = in->lParam;
    if (in->mask & LVIF_STATE) SetState(lv, in->iItem, in->state, in->stateMask & (LVIS_SELECTED | LVIS_FOCUSED));
  }
  InvalidateItem(lv, in->iItem);
  return TRUE;
}

// An item's text, image, indent, param and state: kept items answer what they keep (asking the
// parent for callback texts), owner data asks the parent as painting does.
BOOL GetItem(ListView& lv, LVITEMW* out) {
  const bool owner = OwnerData(lv);
  if (!out || out->iItem < 0 || out->iItem >= lv.count || out->iSubItem < 0 ||
      (out->iSubItem != 0 && out->iSubItem >= static_cast<int>(lv.columns.size())))
    return FALSE;
  // Null with owner data, so the expressions below test owner before they use it.
  const Item* it = owner ? nullptr : &lv.items[static_cast<std::size_t>(out->iItem)];
  DispInfo asked;
  // A kept item needs this step for its text alone, as image and indent are read from it directly.
  if ((out->mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT)) && (owner || (out->mask & LVIF_TEXT)))
    asked = AskDispInfo(lv, out->iItem, out->iSubItem);
  if ((out->mask & LVIF_TEXT) && out->pszText && out->cchTextMax > 0) {
    // Leaves room for the terminating null: a buffer of 4 characters receives "Nam" from "Name".
    std::size_t n = std::min<std::size_t>(asked.text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
    std::copy_n(asked.text.data(), n, out->pszText);
    out->pszText[n] = 0;
  }
  if (out->mask & LVIF_IMAGE) out->iImage = owner ? asked.image : out->iSubItem == 0 ? it->image : I_IMAGENONE;
  if (out->mask & LVIF_INDENT) out->iIndent = owner ? asked.indent : out->iSubItem == 0 ? it->indent : 0;
  // With owner data the control stores no param, so the answer is 0.
  if (out->mask & LVIF_PARAM) out->lParam = owner ? 0 : it->param;
  if (out->mask & LVIF_STATE) out->state = lv.states[static_cast<std::size_t>(out->iItem)] & out->stateMask;
  return TRUE;
}

// Searches from the row next to start, which itself is not tested, so passing -1 begins at row 0
// and passing each result back walks through all matches. Returns -1 at the end.
int NextItem(const ListView& lv, int start, UINT flags) {
  // When several state flags are given a row must have them all; with none, the next row matches.
  auto matches = [&](int i) {
    UINT s = lv.states[static_cast<std::size_t>(i)];
    if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) return false;
    if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) return false;
    return true;
  };
  if (flags & LVNI_ABOVE) {
    // A start beyond the end is pulled back to the count, so the search upwards begins at the last
    // row.
    for (int i = std::min(start, lv.count) - 1; i >= 0; --i)
      if (matches(i)) return i;
    return -1;
  }
  for (int i = std::max(start + 1, 0); i < lv.count; ++i)
    if (matches(i)) return i;
  return -1;
}

// ---- Mouse and keys -------------------------------------------------------------------------------

void ClickNotify(const ListView& lv, UINT code, POINT p) {
  LVHITTESTINFO hit;
  hit.pt = p;
  SubItemHitTest(lv, hit);
  NMITEMACTIVATE nm;
  nm.iItem = hit.iItem;
  nm.iSubItem = hit.iSubItem;
  nm.ptAction = p;
  if (GetKeyState(VK_SHIFT) < 0) nm.uKeyFlags |= 0x4;    // LVKF_SHIFT
  if (GetKeyState(VK_CONTROL) < 0) nm.uKeyFlags |= 0x2;  // LVKF_CONTROL
  SendNotify(lv, nm.hdr, code);
}

void SelectForClick(ListView& lv, int item, bool ctrl, bool shift) {
  bool single = StyleOf(lv.hwnd) & LVS_SINGLESEL;
  // The range runs from the mark, which stays where it is, so a second Shift click measures from
  // the same start. Without a mark the press counts as a ctrl or plain one.
  if (shift && !single && lv.mark >= 0) {
    SelectRange(lv, lv.mark, item);
    SetState(lv, item, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if (ctrl && !single) {
    UINT s = lv.states[static_cast<std::size_t>(item)];
    // The focus bit is in both state and mask, so the row takes the focus whether the toggle
    // selects or deselects it.
    SetState(lv, item, ((s & LVIS_SELECTED) ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    lv.mark = item;
  } else {
    // Checks for other selected rows so that a press on the sole selected row does not deselect
    // and reselect it with needless notifications.
    bool others = false;
    for (int i = 0; i < lv.count; ++i)
      if (i != item && (lv.states[static_cast<std::size_t>(i)] & LVIS_SELECTED)) others = true;
    if (others) DeselectAll(lv);
    SetState(lv, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    lv.mark = item;
  }
}

void ButtonDown(ListView& lv, POINT p, bool right) {
  if (GetFocus() != lv.hwnd) SetFocus(lv.hwnd);
  LVHITTESTINFO hit;
  hit.pt = p;
  SubItemHitTest(lv, hit);
  bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  if (hit.iItem >= 0) {
    if (right) {
      // A right press on a row that is already selected keeps the whole selection, so that a
      // command can apply to all of it.
      if (!(lv.states[static_cast<std::size_t>(hit.iItem)] & LVIS_SELECTED)) SelectForClick(lv, hit.iItem, false, false);
    } else {
      SelectForClick(lv, hit.iItem, ctrl, shift);
    }
    return;
  }
  if (right) return;
  lv.pressedOff = true;
  lv.marquee = false;
  lv.pressAt = p;
  // With the capture, moves and the release keep arriving when the cursor leaves the window, which
  // the marquee needs.
  SetCapture(lv.hwnd);
}

void MarqueeMove(ListView& lv, POINT p) {
  if (!lv.pressedOff) return;
  if (!lv.marquee) {
    // The marquee waits until the cursor has gone the system's drag distance in one direction, so
    // a slightly shaky click does not start it.
    if (std::abs(p.x - lv.pressAt.x) < GetSystemMetrics(SM_CXDRAG) && std::abs(p.y - lv.pressAt.y) < GetSystemMetrics(SM_CYDRAG))
      return;
    NMLISTVIEW nm;
    nm.ptAction = lv.pressAt;
    if (SendNotify(lv, nm.hdr, LVN_MARQUEEBEGIN)) {  // refused: no marquee
      lv.pressedOff = false;
      if (GetCapture() == lv.hwnd) ReleaseCapture();
      return;
    }
    lv.marquee = true;
    if (GetKeyState(VK_CONTROL) >= 0) DeselectAll(lv);
  }
  // The rows the marquee's rectangle crosses become the selection.
  int rowH = RowHeight(lv);
  int y0 = std::min(p.y, lv.pressAt.y), y1 = std::max(p.y, lv.pressAt.y);
  // Rows are computed from the two vertical ends. With top 5, a header of 19 and rows of 17, a
  // drag from y = 30 to 70 gives 11 / 17 = 0 and 51 / 17 = 3, so rows 5 to 8.
  int first = std::max(0, lv.top + (y0 - HeaderHeight(lv)) / rowH);
  int last = std::min(lv.count - 1, lv.top + (y1 - HeaderHeight(lv)) / rowH);
  // The rectangle must also reach the columns sideways: one that stays to the right of the last
  // column selects nothing.
  if (first <= last && std::min(p.x, lv.pressAt.x) < TotalWidth(lv) - lv.left) SelectRange(lv, first, last);
}

void ButtonUp(ListView& lv, POINT p) {
  if (lv.pressedOff) {
    // Remembered first, because the flags are cleared here and again by WM_CAPTURECHANGED when the
    // capture goes.
    bool wasMarquee = lv.marquee;
    lv.pressedOff = false;
    lv.marquee = false;
    if (GetCapture() == lv.hwnd) ReleaseCapture();
    // A plain click off the rows clears the selection; with Ctrl or Shift held, or after a
    // marquee, it stays.
    if (!wasMarquee && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0) DeselectAll(lv);
  }
  ClickNotify(lv, NM_CLICK, p);
}

void KeyDown(ListView& lv, WPARAM vk) {
  NMLVKEYDOWN nk;
  nk.wVKey = static_cast<WORD>(vk);
  // The parent hears of the key before the list acts on it, and also when the list is empty.
  SendNotify(lv, nk.hdr, LVN_KEYDOWN);
  if (lv.count == 0) return;
  int page = std::max(PageRows(lv), 1);
  int at = lv.focus >= 0 ? lv.focus : 0;
  int to;
  switch (vk) {
    case VK_UP: to = at - 1; break;
    case VK_DOWN: to = lv.focus < 0 ? 0 : at + 1; break;
    // First goes to the top row in view and from there a page less one row further: with top 20
    // and a page of 10, focus 25 moves to 20 and then to 11.
    case VK_PRIOR: to = at == lv.top ? at - page + 1 : lv.top; break;
    // The mirror of Page Up: with top 20 and a page of 10, focus 25 moves to 29 and then to 38.
    case VK_NEXT: to = at == lv.top + page - 1 ? at + page - 1 : lv.top + page - 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = lv.count - 1; break;
    case VK_SPACE:
      // Selects the focused row and does not toggle it, so a second press changes nothing.
      if (lv.focus >= 0) SetState(lv, lv.focus, LVIS_SELECTED, LVIS_SELECTED);
      return;
    case VK_LEFT:
    case VK_RIGHT:  // the columns scroll sideways
      ScrollLeftTo(lv, lv.left + (vk == VK_LEFT ? -kLineColumns : kLineColumns));
      return;
    default: return;
  }
  to = std::clamp(to, 0, lv.count - 1);
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  // With Ctrl the focus moves alone and the selection stays as it is.
  if (ctrl) {
    SetState(lv, to, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if (shift && !(StyleOf(lv.hwnd) & LVS_SINGLESEL)) {
    // Without a mark the range starts at the row the key moved from, and that row is kept for
    // later Shift moves.
    if (lv.mark < 0) lv.mark = at;
    SelectRange(lv, lv.mark, to);
    SetState(lv, to, LVIS_FOCUSED, LVIS_FOCUSED);
  } else {
    SelectForClick(lv, to, false, false);
  }
  EnsureVisible(lv, to, false);
}

// A bar's scroll codes: rows on the vertical bar, pixels on the horizontal one.
void BarScroll(ListView& lv, bool sideways, WORD code, int thumb) {
  const int line = sideways ? kLineColumns : 1;
  // A sideways page is the client width, a vertical one the whole rows in view; at least 1 keeps a
  // page step from standing still in a tiny window.
  const int page = sideways ? std::max(static_cast<int>(Client(lv).right), 1) : std::max(PageRows(lv), 1);
  const int now = sideways ? lv.left : lv.top;
  int to = now;
  switch (code) {
    case 0: to = now - line; break;                                  // SB_LINEUP / SB_LINELEFT
    case 1: to = now + line; break;                                  // SB_LINEDOWN / SB_LINERIGHT
    case 2: to = now - page; break;                                  // SB_PAGEUP / SB_PAGELEFT
    case 3: to = now + page; break;                                  // SB_PAGEDOWN / SB_PAGERIGHT
    case 4: case 5: to = thumb; break;                               // SB_THUMBPOSITION, SB_THUMBTRACK
    case 6: to = 0; break;                                           // SB_TOP / SB_LEFT
    case 7: to = sideways ? LeftLimit(lv) : TopLimit(lv); break;     // SB_BOTTOM / SB_RIGHT
    default: return;
  }
  // Targets may lie outside the limits, such as now - page near the top; both functions clamp.
  if (sideways) ScrollLeftTo(lv, to);
  else ScrollTo(lv, to);
}

void Paint(ListView& lv, HDC given) {
  // A caller's device context gets the entire client area and leaves the update region alone,
  // since BeginPaint is not called.
  if (given) {
    RECT c = Client(lv);
    PaintRows(lv, given, c);
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(lv.hwnd, &ps);
  // Limited to the update rectangle, which also limits the cells that the parent is asked for.
  if (dc) PaintRows(lv, dc, ps.rcPaint);
  EndPaint(lv.hwnd, &ps);
}

LRESULT OnNotifyFromHeader(ListView& lv, const NMHDR* hdr) {
  // WM_NOTIFY can come from other children as well; theirs are ignored.
  if (!hdr || hdr->hwndFrom != lv.header) return 0;
  auto* nm = reinterpret_cast<const NMHEADERW*>(hdr);
  if (hdr->code == HDN_ITEMCLICKW) {
    NMLISTVIEW out;
    // A header click concerns a column and no row, hence -1; the parent decides what to do, such
    // as sorting.
    out.iItem = -1;
    out.iSubItem = nm->iItem;
    SendNotify(lv, out.hdr, LVN_COLUMNCLICK);
  } else if (hdr->code == HDN_ITEMCHANGEDW && nm->pitem && (nm->pitem->mask & HDI_WIDTH) && nm->iItem >= 0 &&
             nm->iItem < static_cast<int>(lv.columns.size())) {
    // The header already has the new width, so it is copied into the column and not sent back.
    lv.columns[static_cast<std::size_t>(nm->iItem)].width = nm->pitem->cxy;
    LayoutHeader(lv);
    InvalidateRows(lv);
    UpdateBar(lv);
  }
  return 0;
}

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ListView* lv = Of(hwnd);
  // Creation and destruction are handled apart from the rest, because everything after this switch
  // relies on lv not being null.
  switch (message) {
    case WM_NCCREATE: {
      auto* state = new ListView;
      state->hwnd = hwnd;
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
      delete lv;
      // Clearing the slot makes any later message take the default path instead of reaching the
      // deleted object.
      SetWindowLongPtrW(hwnd, 0, 0);
      return 0;
    default: break;
  }
  if (!lv) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      if (!(StyleOf(hwnd) & LVS_NOCOLUMNHEADER)) {
        // Created with no size; LayoutHeader gives it its place, and its notifications arrive here
        // as the child's parent.
        lv->header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd, nullptr, nullptr, nullptr);
        LayoutHeader(*lv);
      }
      return 0;
    case WM_SIZE:
      LayoutHeader(*lv);
      UpdateBar(*lv);
      return 0;
    case WM_SETFONT:
      lv->font = reinterpret_cast<HFONT>(wParam);
      // The header gets the same font because its height is computed from the list's font; the
      // layout and the bars then follow the new row height.
      if (lv->header) SendMessageW(lv->header, WM_SETFONT, wParam, lParam);
      LayoutHeader(*lv);
      UpdateBar(*lv);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(lv->font);
    case WM_SETREDRAW: {
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      // Changes made while drawing was off were not shown, so the rows and the frame with its bars
      // are all painted again.
      if (wParam) {
        InvalidateRect(hwnd, nullptr, TRUE);
        detail::RedrawFrame(hwnd);
      }
      return r;
    }
    case WM_ERASEBKGND: {
      if (!wParam) return 1;
      RECT c = Client(*lv);
      // The strip of the header is left out, as the header window paints it.
      c.top = HeaderHeight(*lv);
      FillRect(reinterpret_cast<HDC>(wParam), &c, GetSysColorBrush(COLOR_WINDOW));
      return 1;
    }
    case WM_PAINT: Paint(*lv, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      NMHDR hdr;
      SendNotify(*lv, hdr, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      // Selected rows change colour with the focus and the focus rectangle comes or goes, so the
      // rows are repainted.
      InvalidateRows(*lv);
      return 0;
    }
    case WM_LBUTTONDOWN:
    // The second press of a double click arrives as this message in place of WM_LBUTTONDOWN, so it
    // has to select like one.
    case WM_LBUTTONDBLCLK:
      ButtonDown(*lv, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, false);
      if (message == WM_LBUTTONDBLCLK) ClickNotify(*lv, NM_DBLCLK, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_MOUSEMOVE: MarqueeMove(*lv, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_LBUTTONUP: ButtonUp(*lv, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_RBUTTONDOWN: ButtonDown(*lv, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, true); return 0;
    case WM_RBUTTONUP:
      ClickNotify(*lv, NM_RCLICK, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_CAPTURECHANGED:
      // When something else takes the capture the pending press is given up; rows the marquee has
      // selected so far stay selected.
      lv->pressedOff = false;
      lv->marquee = false;
      return 0;
    case WM_KEYDOWN: KeyDown(*lv, wParam); return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: BarScroll(*lv, message == WM_HSCROLL, LOWORD(wParam), static_cast<short>(HIWORD(wParam))); return 0;
    case WM_MOUSEWHEEL: {
      // Counts whole notches: a delta of 240 gives 2 steps and scrolls 6 rows up, or 180 pixels to
      // the left with Shift.
      int steps = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
      if (LOWORD(wParam) & MK_SHIFT) ScrollLeftTo(*lv, lv->left - steps * kWheelRows * kLineColumns);  // sideways
      else ScrollTo(*lv, lv->top - steps * kWheelRows);
      return 0;
    }
    case LVM_SCROLL:
      ScrollLeftTo(*lv, lv->left + static_cast<int>(static_cast<std::int64_t>(wParam)));
      // The vertical distance comes in pixels and is turned into whole rows: 40 pixels with rows
      // of 17 scroll 2.
      ScrollTo(*lv, lv->top + static_cast<int>(lParam) / RowHeight(*lv));
      return TRUE;

    case WM_NOTIFY: return OnNotifyFromHeader(*lv, reinterpret_cast<const NMHDR*>(lParam));

    case LVM_GETITEMCOUNT: return lv->count;
    case LVM_SETITEMCOUNT: return SetItemCount(*lv, static_cast<LPARAM>(static_cast<std::int64_t>(wParam)), static_cast<DWORD>(lParam));
    // Owner data has no items to delete, so setting the count to 0 does the work without per-item
    // notifications.
    case LVM_DELETEALLITEMS: return OwnerData(*lv) ? SetItemCount(*lv, 0, 0) : DeleteAllItems(*lv);
    case LVM_INSERTITEMW: return InsertItem(*lv, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM: return DeleteItem(*lv, static_cast<int>(static_cast<std::int64_t>(wParam)));
    case LVM_SETITEMW: return SetItem(*lv, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMW: return GetItem(*lv, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMTEXTW: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in) return FALSE;
      // Works on a copy, since the row comes from wParam and the mask is narrowed to the text; the
      // caller's structure stays unchanged.
      LVITEMW it = *in;
      it.mask = LVIF_TEXT;
      it.iItem = static_cast<int>(static_cast<std::int64_t>(wParam));
      return SetItem(*lv, &it);
    }
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      if (!out) return 0;
      out->mask = LVIF_TEXT;
      out->iItem = static_cast<int>(static_cast<std::int64_t>(wParam));
      return GetItem(*lv, out) ? static_cast<LRESULT>(std::char_traits<char16_t>::length(out->pszText)) : 0;
    }
    case LVM_INSERTCOLUMNW: return InsertColumn(*lv, static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_DELETECOLUMN: return DeleteColumn(*lv, static_cast<int>(wParam));
    case LVM_GETCOLUMNWIDTH: {
      auto i = static_cast<int>(wParam);
      if (i < 0 || i >= static_cast<int>(lv->columns.size())) return 0;
      return lv->columns[static_cast<std::size_t>(i)].width;
    }
    // The low word is read as signed, so that the negative automatic widths come through.
    case LVM_SETCOLUMNWIDTH: return SetColumnWidth(*lv, static_cast<int>(wParam), static_cast<short>(LOWORD(static_cast<std::uint64_t>(lParam))));
    case LVM_GETCOLUMNW: {
      auto i = static_cast<int>(wParam);
      auto* out = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (i < 0 || i >= static_cast<int>(lv->columns.size()) || !out) return FALSE;
      const Column& c = lv->columns[static_cast<std::size_t>(i)];
      if (out->mask & LVCF_WIDTH) out->cx = c.width;
      if (out->mask & LVCF_FMT) out->fmt = c.fmt;
      if (out->mask & LVCF_SUBITEM) out->iSubItem = c.subItem;
      if ((out->mask & LVCF_TEXT) && out->pszText && out->cchTextMax > 0) {
        std::size_t n = std::min<std::size_t>(c.text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
        std::copy_n(c.text.data(), n, out->pszText);
        out->pszText[n] = 0;
      }
      return TRUE;
    }
    case LVM_SETCOLUMNW: {
      auto i = static_cast<int>(wParam);
      auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (i < 0 || i >= static_cast<int>(lv->columns.size()) || !in) return FALSE;
      Column& c = lv->columns[static_cast<std::size_t>(i)];
      if (in->mask & LVCF_WIDTH) c.width = std::max(in->cx, 0);
      if (in->mask & LVCF_FMT) c.fmt = in->fmt;
      if ((in->mask & LVCF_TEXT) && in->pszText) c.text = in->pszText;
      SyncHeaderItem(*lv, i);
      InvalidateRows(*lv);
      return TRUE;
    }
    case LVM_GETSTRINGWIDTHW: {
      auto* text = reinterpret_cast<const char16_t*>(lParam);
      if (!text) return 0;
      return std::min(TextExtentInFont(FontOf(*lv), text).cx, 32767);
    }
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(lv->header);
    case LVM_SETIMAGELIST: {
      // The small image list is the one that rows are drawn with; other kinds are not stored and
      // answer 0.
      if (wParam != static_cast<WPARAM>(LVSIL_SMALL)) return 0;
      HIMAGELIST old = std::exchange(lv->small, reinterpret_cast<HIMAGELIST>(lParam));
      InvalidateRows(*lv);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      // A mask of 0 means all styles, so the new value then replaces the old one completely;
      // otherwise just the masked bits change.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : ~DWORD{0};
      DWORD old = lv->exStyle;
      lv->exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
      InvalidateRows(*lv);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return lv->exStyle;
    case LVM_SETITEMSTATE: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      auto item = static_cast<int>(static_cast<std::int64_t>(wParam));
      if (!in) return FALSE;
      UINT mask = in->stateMask & (LVIS_FOCUSED | LVIS_SELECTED);
      if (item == -1) {
        SetAllStates(*lv, in->state, mask);
        return TRUE;
      }
      if (item < 0 || item >= lv->count) return FALSE;
      SetState(*lv, item, in->state, mask);
      // A row selected by message becomes the start of later Shift ranges, as one selected by a
      // click does.
      if ((in->state & mask & LVIS_SELECTED)) lv->mark = item;
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      auto item = static_cast<int>(static_cast<std::int64_t>(wParam));
      if (item < 0 || item >= lv->count) return 0;
      return lv->states[static_cast<std::size_t>(item)] & static_cast<UINT>(lParam);
    }
    case LVM_GETSELECTEDCOUNT: return SelectedCount(*lv);
    case LVM_GETNEXTITEM: return NextItem(*lv, static_cast<int>(static_cast<std::int64_t>(wParam)), static_cast<UINT>(lParam));
    case LVM_GETSELECTIONMARK: return lv->mark;
    case LVM_SETSELECTIONMARK: {
      int old = lv->mark;
      auto m = static_cast<int>(lParam);
      // A value outside -1 to count - 1 is ignored and the present mark stays.
      lv->mark = m >= -1 && m < lv->count ? m : old;
      return old;
    }
    case LVM_ENSUREVISIBLE: {
      auto item = static_cast<int>(static_cast<std::int64_t>(wParam));
      if (item < 0 || item >= lv->count) return FALSE;
      EnsureVisible(*lv, item, lParam != 0);
      return TRUE;
    }
    case LVM_GETTOPINDEX: return lv->top;
    case LVM_GETCOUNTPERPAGE: return PageRows(*lv);
    case LVM_REDRAWITEMS: {
      auto from = static_cast<int>(wParam), to = static_cast<int>(lParam);
      if (from < 0 || to < from) return FALSE;
      // Cut down to the rows in view, so a request for a huge range does not loop over all of it.
      for (int i = std::max(from, lv->top); i <= std::min(to, lv->top + PageRows(*lv)); ++i) InvalidateItem(*lv, i);
      return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      if (!info) return -1;
      SubItemHitTest(*lv, *info);
      if (message == LVM_HITTEST) info->iSubItem = 0;
      return info->iItem;
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      auto item = static_cast<int>(static_cast<std::int64_t>(wParam));
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || item < 0 || item >= lv->count) return FALSE;
      // The caller's rectangle also carries the request: the sub-item in top and the wanted part
      // in left. Both must be read before the rectangle is overwritten with the answer.
      int sub = message == LVM_GETSUBITEMRECT ? r->top : 0;
      int code = r->left;
      if (sub < 0 || sub >= static_cast<int>(lv->columns.size())) {
        // A list without columns still answers LVM_GETITEMRECT, with a rectangle of zero width; a
        // sub-item needs an existing column.
        if (message == LVM_GETSUBITEMRECT || !lv->columns.empty()) return FALSE;
      }
      int y = RowTop(*lv, item);
      int x = lv->columns.empty() ? 0 : ColumnLeft(*lv, sub);
      int w = lv->columns.empty() ? 0 : lv->columns[static_cast<std::size_t>(sub)].width;
      // The bounds of an item span all columns, while the other parts refer to the first one.
      if (message == LVM_GETITEMRECT && code == LVIR_BOUNDS) w = TotalWidth(*lv) - x;
      x -= lv->left;
      *r = {x, y, x + w, y + RowHeight(*lv)};
      if (code == LVIR_ICON && ShowsIcon(*lv, sub)) *r = {x + kIconLeft, y, x + kIconLeft + kIconSize, y + RowHeight(*lv)};
      else if (code == LVIR_LABEL && ShowsIcon(*lv, sub)) r->left = x + kIconLeft + kIconSize;
      return TRUE;
    }
    case ZWM_GETBARSTATE:
      if (wParam == 0) {  // SB_HORZ: pixels of the columns
        auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!si) return FALSE;
        si->nMin = 0;
        // With the client width as the page, the last position equals LeftLimit: columns of 800 in
        // a client width of 500 give a range of 0 to 799 and a last position of 300.
        si->nMax = std::max(TotalWidth(*lv) - 1, 0);
        si->nPage = static_cast<UINT>(std::max<LONG>(Client(*lv).right, 0));
        si->nPos = lv->left;
        si->nTrackPos = lv->left;
        return TRUE;
      }
      // Bar 1 is the vertical one and shares the answer in rows with LVM_GETVSCROLLINFO below.
      if (wParam != 1) return FALSE;
      [[fallthrough]];
    case LVM_GETVSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
      if (!si) return FALSE;
      si->nMin = 0;
      // Paired with a page of whole rows, this puts the last position at TopLimit; an empty list
      // gives a range of 0 to 0.
      si->nMax = std::max(lv->count - 1, 0);
      si->nPage = static_cast<UINT>(PageRows(*lv));
      si->nPos = lv->top;
      si->nTrackPos = lv->top;
      return TRUE;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}
}  // namespace

// Registers the header's class first, as a list view creates a header child in WM_CREATE.
void detail::EnsureCommonControlClasses() {
  RegisterHeaderClass();
  WNDCLASSW wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &ListViewProc;
  // Room for the ListView pointer that WM_NCCREATE stores in slot 0 and Of reads.
  wc.cbWndExtra = 8;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
  wc.lpszClassName = WC_LISTVIEWW;
  RegisterSystemClass(wc);
}

}  // namespace zwin
