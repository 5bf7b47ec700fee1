// Menus: menu objects and their items, menu resources, menu bars, the popup windows with their
// loop (TrackPopupMenu and the menu bar), and accelerator tables. Menu data lives under the
// layer's mutex.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/menu.h"
#include "platform/ui/nonclient.h"

namespace zwin {
using namespace detail;

namespace {

// In items built by MakeItem either id or popup is filled: a popup item leaves id at 0. A popup
// handle names another entry in Menus(), and DestroyMenuLocked follows it, so an item owns its
// submenu until RemoveMenu detaches it.
struct Item {
  std::u16string text;
  UINT id = 0;
  UINT flags = 0;  // MF_ state and kind bits
  HMENU popup = nullptr;
};

struct Menu {
  std::vector<Item> items;
  bool popup = false;
};

// A snapshot made when the window opens: itemRects holds one rectangle per item, in item order,
// and is not recomputed if the menu changes later. A selected value of -1 means no item is
// highlighted.
struct Popup {  // an open popup window
  HMENU menu = nullptr;
  int selected = -1;
  std::vector<RECT> itemRects;  // client coordinates of the popup window
};

// The map is allocated once and never deleted, so it stays usable while static objects are
// destroyed at exit. Access goes with the layer's mutex held; the same holds for the two maps
// below.
std::unordered_map<std::uint64_t, Menu>& Menus() {
  static auto* m = new std::unordered_map<std::uint64_t, Menu>;
  return *m;
}
std::unordered_map<std::uint64_t, Popup>& Popups() {  // by popup window
  static auto* m = new std::unordered_map<std::uint64_t, Popup>;
  return *m;
}
std::unordered_map<std::uint64_t, std::vector<AcceleratorEntry>>& Accelerators() {
  static auto* m = new std::unordered_map<std::uint64_t, std::vector<AcceleratorEntry>>;
  return *m;
}

constexpr int kFrame = 3, kSeparatorHeight = 9, kCheckColumn = 20, kArrowColumn = 20, kAccelGap = 12,
              kBarItemPadding = 8;
// The state bits a menu template may set and GetMenuState reports. Kind bits such as MF_POPUP and
// MF_SEPARATOR are left out, because FromTemplateLocked derives them from the shape of the item.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

// The pointer refers to a map element, which survives insertions of other menus but not the
// erasure of its own entry. Use it only while the mutex stays held, and copy the data out before
// unlocking.
Menu* FindMenu(HMENU menu) {  // mutex held
  auto it = Menus().find(HandleValue(menu));
  return it == Menus().end() ? nullptr : &it->second;
}

Menu* FindMenuOrFail(HMENU menu) {
  Menu* m = FindMenu(menu);
  if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return m;
}

// The item named by position or command (searching the popups for a command), with its menu.
struct Found {
  // Null means nothing was found. The menu can be a submenu of the one searched, so callers must
  // edit through this pointer and not through the handle they started with.
  Menu* menu = nullptr;
  std::size_t index = 0;
};
// By position only the given menu is considered. By command the menu's own items are tried first,
// then its submenus depth first, so a direct item wins over a nested one with the same id.
// Separators and popup items never match by command. The depth limit ends the search if menus
// contain each other.
Found FindItem(HMENU menu, UINT item, UINT flags, int depth = 0) {
  Menu* m = FindMenu(menu);
  if (!m || depth > 16) return {};
  if (flags & MF_BYPOSITION) return item < m->items.size() ? Found{m, item} : Found{};
  for (std::size_t i = 0; i < m->items.size(); ++i)
    if (!m->items[i].popup && !(m->items[i].flags & MF_SEPARATOR) && m->items[i].id == item) return {m, i};
  for (const Item& it : m->items)
    if (it.popup)
      if (Found f = FindItem(it.popup, item, flags, depth + 1); f.menu) return f;
  return {};
}

HMENU NewMenuLocked(bool popup) {
  std::uint64_t v = NewHandleValue();
  Menus()[v].popup = popup;
  return HandleFromValue<HMENU>(v);
}

// Runs with the mutex held. MF_BYPOSITION is dropped because it says how the caller addressed the
// item and is no property of the item itself. A separator keeps no text even when some is passed.
Item MakeItem(UINT flags, UINT_PTR idOrPopup, const char16_t* text) {
  Item it;
  it.flags = flags & ~(MF_BYPOSITION);
  if (flags & MF_POPUP) {
    it.popup = HandleFromValue<HMENU>(idOrPopup);
    if (Menu* sub = FindMenu(it.popup)) sub->popup = true;
  } else {
    it.id = static_cast<UINT>(idOrPopup);
  }
  if (!(flags & MF_SEPARATOR) && text) it.text = text;
  return it;
}

// Builds the menu tree recursively under one lock. A nonempty popup list makes a popup item, and
// an item without text, id and popup list becomes a separator; any other entry is a plain command.
HMENU FromTemplateLocked(const std::vector<MenuTemplateItem>& items, bool popup) {
  HMENU h = NewMenuLocked(popup);
  for (const MenuTemplateItem& t : items) {
    Item it;
    it.text = t.text;
    it.id = t.id;
    it.flags = t.flags & kStateBits;
    if (!t.popup.empty()) {
      it.popup = FromTemplateLocked(t.popup, true);
      it.flags |= MF_POPUP;
    } else if (t.text.empty() && t.id == 0) {
      it.flags |= MF_SEPARATOR;
    }
    FindMenu(h)->items.push_back(std::move(it));
  }
  return h;
}

// The text without its "&" marks (a doubled "&&" stays one), cut at the tab.
std::u16string Label(const std::u16string& text, std::u16string* accel = nullptr) {
  std::u16string out;
  std::size_t tab = text.find(u'\t');
  for (std::size_t i = 0; i < text.size() && i < tab; ++i) {
    // A single mark is skipped and the letter after it is kept; for a doubled mark the next line
    // steps onto the second one and keeps that. "&Save\tCtrl+S" gives "Save" with accel "Ctrl+S",
    // and "A&&B" gives "A&B". A mark that is the last character of the text is kept as it is.
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] != u'&') continue;
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  if (accel) *accel = tab == std::u16string::npos ? u"" : text.substr(tab + 1);
  return out;
}

// Folds only A to Z; other characters compare exactly as typed.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Returns the lower-case letter after the first single "&", or 0 if there is none. Doubled marks
// are stepped over as a pair, so "A&&B &Copy" gives 'c' and not 'b'.
char16_t Mnemonic(const std::u16string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return Lower(text[i + 1]);
  }
  return 0;
}

// Popup items pass this test too, so a caller that wants a command must check popup separately, as
// Choose does.
bool Choosable(const Item& it) { return !(it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)); }

// ---- Layout --------------------------------------------------------------------------------------

std::vector<RECT> PopupLayout(const Menu& m, SIZE* size) {
  // Two passes: the first finds the widest label and the widest accelerator text, the second
  // stacks the rows at that common width. With a label of 60 and an accelerator text of 40, the
  // row is 20 + 60 + (40 + 12) + 20 = 152 wide and the window 158, with the frame on both sides.
  int labelWidth = 0, accelWidth = 0;
  for (const Item& it : m.items) {
    if (it.flags & MF_SEPARATOR) continue;
    std::u16string accel;
    std::u16string label = Label(it.text, &accel);
    labelWidth = std::max<int>(labelWidth, TextExtentInFont(nullptr, label).cx);
    if (!accel.empty()) accelWidth = std::max<int>(accelWidth, TextExtentInFont(nullptr, accel).cx + kAccelGap);
  }
  int width = kCheckColumn + labelWidth + accelWidth + kArrowColumn;
  std::vector<RECT> rects;
  // Rows start below the top frame. With a menu height of 19, an item followed by a separator
  // takes 3 to 22 and 22 to 31, and the window height is 31 + 3 = 34.
  int y = kFrame;
  for (const Item& it : m.items) {
    int h = (it.flags & MF_SEPARATOR) ? kSeparatorHeight : GetSystemMetrics(SM_CYMENU);
    rects.push_back({kFrame, y, kFrame + width, y + h});
    y += h;
  }
  *size = {width + 2 * kFrame, y + kFrame};
  return rects;
}

// The bar's row in window coordinates (mutex held): between the frame's columns, right below the
// caption and above the client and static edges, as the non-client painter lays it out.
RECT BarRow(const Window& w) {
  // The insets include the client and static edges, which lie inside the bar, so their widths are
  // taken off again. With a left inset of 6 and a client edge of 2, the row of a window 200 wide
  // runs from 4 to 196.
  RECT in = NonClientInsets(w.style, w.exStyle);
  int edges = ((w.exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 0) +
              ((w.exStyle & WS_EX_STATICEDGE) ? GetSystemMetrics(SM_CXBORDER) : 0);
  LONG width = w.rect.right - w.rect.left;
  int frame = in.left - edges, top = in.top - edges;
  return {frame, top, width - frame, top + GetSystemMetrics(SM_CYMENU)};
}

// Items of a menu bar in window coordinates of its window (mutex held).
std::vector<RECT> BarLayout(const Window& w, const Menu& m) {
  RECT row = BarRow(w);
  int top = row.top;
  int x = row.left;
  std::vector<RECT> rects;
  int h = GetSystemMetrics(SM_CYMENU);
  for (const Item& it : m.items) {
    int cx = TextExtentInFont(nullptr, Label(it.text)).cx + 2 * kBarItemPadding;
    rects.push_back({x, top, x + cx, top + h});
    x += cx;
  }
  return rects;
}

// ---- The popup window ----------------------------------------------------------------------------

void PaintPopup(HWND hwnd, HDC given) {
  // BeginPaint and EndPaint are used only when no device context was handed in; a given one
  // belongs to the caller and is left open.
  PAINTSTRUCT ps;
  HDC dc = given ? given : BeginPaint(hwnd, &ps);
  Popup p;
  Menu m;
  {
    // Popup and menu are copied under the mutex and drawn after it is released. If either is gone,
    // the copies stay empty and only the background and frame are painted.
    std::lock_guard lock(L().mutex);
    auto it = Popups().find(HandleValue(hwnd));
    if (it != Popups().end()) {
      p = it->second;
      if (Menu* found = FindMenu(p.menu)) m = *found;
    }
  }
  if (dc) {
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    RECT frame = client;
    DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
    SetBkMode(dc, TRANSPARENT);
    // Both bounds are needed: the items are read now, while the rectangles date from the opening
    // of the popup, so the two counts can differ.
    for (std::size_t i = 0; i < m.items.size() && i < p.itemRects.size(); ++i) {
      const Item& it = m.items[i];
      RECT r = p.itemRects[i];
      if (it.flags & MF_SEPARATOR) {
        // A band two pixels high in the middle of the row: with a separator height of 9 it runs
        // from r.top + 3 to r.top + 5.
        RECT line{r.left + 1, r.top + kSeparatorHeight / 2 - 1, r.right - 1, r.top + kSeparatorHeight / 2 + 1};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        continue;
      }
      bool selected = static_cast<int>(i) == p.selected;
      bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
      if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      // Grey wins over the selection: a disabled item under the selection gets the highlight
      // background but keeps grey text.
      SetTextColor(dc, GetSysColor(grey ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
      std::u16string accel;
      std::u16string label = Label(it.text, &accel);
      RECT text{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
      DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      if (!accel.empty())
        DrawTextW(dc, accel.c_str(), static_cast<int>(accel.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
      COLORREF ink = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
      HPEN pen = CreatePen(PS_SOLID, 1, ink);
      HPEN old = SelectObject(dc, pen);
      int cy = (r.top + r.bottom) / 2;
      if (it.flags & MF_CHECKED) {  // a check mark in the first column
        // Three copies of the same stroke, each one pixel lower, give the mark its thickness.
        for (int k = 0; k < 3; ++k) {
          MoveToEx(dc, r.left + 6, cy - 1 + k, nullptr);
          LineTo(dc, r.left + 8, cy + 1 + k);
          LineTo(dc, r.left + 13, cy - 4 + k);
        }
      }
      if (it.popup) {  // the arrow of a popup item
        // LineTo leaves out its end point, so the four vertical strokes are 7, 5, 3 and 1 pixels
        // high and form a triangle pointing right.
        for (int k = 0; k < 4; ++k) {
          MoveToEx(dc, r.right - 12 + k, cy - 3 + k, nullptr);
          LineTo(dc, r.right - 12 + k, cy + 4 - k);
        }
      }
      // The old pen must go back into the device context first, because a pen must not be deleted
      // while it is selected.
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
  if (!given) EndPaint(hwnd, &ps);
}

LRESULT PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: PaintPopup(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    // Reports the background as erased; PaintPopup fills the whole client area itself, so a
    // separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    // A click on a popup must not activate it, so the owner stays the active window while the menu
    // is open.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCDESTROY: {
      std::lock_guard lock(L().mutex);
      // The counterpart of the entry made in OpenPopup. Doing it here covers a popup destroyed by
      // any route, not just through CloseFrom.
      Popups().erase(HandleValue(hwnd));
      return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void EnsurePopupClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    EnsureSystemClasses();
    RegisterControlClass(kPopupMenuClassName, &PopupProc, 0, CS_SAVEBITS | CS_DBLCLKS);
  });
}

// ---- The loop ------------------------------------------------------------------------------------

struct Tracker {
  HWND owner = nullptr;
  UINT flags = 0;
  std::vector<HWND> open;  // popup windows, outermost first
  HWND bar = nullptr;      // the window whose menu bar runs the loop, or null
  int barItem = -1;
  bool ended = false;
  UINT chosen = 0;
  bool hasChoice = false;
};
// Set by RunLoop for as long as it runs. Being per thread, it lets EndMenu stop the caller's own
// loop and lets RunMenuBar and TrackPopupMenu refuse to start a second one on the same thread.
thread_local Tracker* tTracker = nullptr;

// Returns null if the menu does not exist or no window could be made; t.open is then unchanged,
// which callers use to tell whether a popup appeared. The alignment comes as its own argument
// because submenus and bar popups pass 0 and do not inherit the alignment in t.flags.
HWND OpenPopup(Tracker& t, HMENU menu, POINT at, UINT align) {
  EnsurePopupClass();
  SIZE size;
  std::vector<RECT> rects;
  {
    std::lock_guard lock(L().mutex);
    Menu* m = FindMenu(menu);
    if (!m) return nullptr;
    rects = PopupLayout(*m, &size);
  }
  // Sent with the mutex released, because the owner's handler may call menu functions that take
  // it.
  if (!(t.flags & TPM_NONOTIFY))
    SendMessageW(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  // Alignment moves the anchor before clamping: with a popup 100 wide and x at 300, centring
  // starts it at 250 and right alignment at 200.
  if (align & TPM_CENTERALIGN) at.x -= size.cx / 2;
  else if (align & TPM_RIGHTALIGN) at.x -= size.cx;
  if (align & TPM_VCENTERALIGN) at.y -= size.cy / 2;
  else if (align & TPM_BOTTOMALIGN) at.y -= size.cy;
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Keeps the popup on the screen. On a screen 1024 wide a popup 200 wide starts at 824 at most.
  // The inner max keeps the upper bound from going below 0 for a popup larger than the screen,
  // since std::clamp needs ordered bounds.
  at.x = std::clamp<LONG>(at.x, 0, std::max<LONG>(sw - size.cx, 0));
  at.y = std::clamp<LONG>(at.y, 0, std::max<LONG>(sh - size.cy, 0));
  HWND w = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupMenuClassName, u"", WS_POPUP, at.x, at.y, size.cx,
                           size.cy, t.owner, nullptr, nullptr, nullptr);
  if (!w) return nullptr;
  {
    std::lock_guard lock(L().mutex);
    // The entry is keyed by the window handle, so it can only follow creation, and it must come
    // before the window is shown or the first paint would find no items.
    Popups()[HandleValue(w)] = Popup{menu, -1, rects};
  }
  SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  t.open.push_back(w);
  {
    std::lock_guard lock(L().mutex);
    // Wakes WaitForPopupMenu, after the popup is both recorded and visible, since the waiter
    // checks for both.
    L().windowsChanged.notify_all();
  }
  return w;
}

// Keeps the first level popups and closes the rest, innermost first; level 0 closes all. Each
// handle leaves t.open before its window is destroyed, so the list never names a window being torn
// down.
void CloseFrom(Tracker& t, std::size_t level) {
  while (t.open.size() > level) {
    HWND w = t.open.back();
    t.open.pop_back();
    DestroyWindow(w);
  }
}

// Returns a copy that can be used without the lock. For a window with no entry it is an empty
// Popup with a null menu and selection -1.
Popup PopupOf(HWND w) {
  std::lock_guard lock(L().mutex);
  auto it = Popups().find(HandleValue(w));
  return it == Popups().end() ? Popup{} : it->second;
}

// An index of -1 clears the highlight. The early return avoids a repaint for every mouse move
// within the same item.
void Select(HWND w, int index) {
  {
    std::lock_guard lock(L().mutex);
    auto it = Popups().find(HandleValue(w));
    if (it == Popups().end() || it->second.selected == index) return;
    it->second.selected = index;
  }
  InvalidateRect(w, nullptr, TRUE);
}

// Copies the item out, so the result stays usable if the menu changes afterwards. An index of -1,
// meaning no selection, is accepted and returns false with *out untouched.
bool ItemOf(HMENU menu, int index, Item* out) {
  std::lock_guard lock(L().mutex);
  Menu* m = FindMenu(menu);
  if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return false;
  *out = m->items[static_cast<std::size_t>(index)];
  return true;
}

// Opens the popup of a selected popup item to the right of it.
void OpenSubmenu(Tracker& t, std::size_t level, int index) {
  HWND w = t.open[level];
  Item it;
  if (!ItemOf(PopupOf(w).menu, index, &it) || !it.popup || (it.flags & (MF_GRAYED | MF_DISABLED))) return;
  RECT r = PopupOf(w).itemRects[static_cast<std::size_t>(index)];
  // Raising the window by the frame height lines up its first row with the parent row: a row at 41
  // puts the popup at 38 and its first item at 38 + 3 = 41, unless clamping to the screen moves
  // it.
  POINT at{r.right, r.top - kFrame};
  ClientToScreen(w, &at);
  OpenPopup(t, it.popup, at, 0);
}

// Ignoring greyed items, separators and popup items leaves ended unset, so the menu stays open
// after a click or Enter on them.
void Choose(Tracker& t, const Item& it) {
  if (!Choosable(it) || it.popup) return;
  t.chosen = it.id;
  t.hasChoice = true;
  t.ended = true;
}

// The popup level and item under a screen point; level -1 when outside every popup.
std::pair<int, int> HitOpen(const Tracker& t, POINT screen) {
  // Searches from the innermost popup outwards, because a submenu may overlap its parent and lies
  // on top of it. A point on a popup's frame gives its level with item -1, which still counts as
  // inside the menus.
  for (int level = static_cast<int>(t.open.size()) - 1; level >= 0; --level) {
    HWND w = t.open[static_cast<std::size_t>(level)];
    RECT wr;
    GetWindowRect(w, &wr);
    if (!PtInRect(wr, screen)) continue;
    POINT p = screen;
    ScreenToClient(w, &p);
    Popup pp = PopupOf(w);
    for (std::size_t i = 0; i < pp.itemRects.size(); ++i)
      if (PtInRect(pp.itemRects[i], p)) return {level, static_cast<int>(i)};
    return {level, -1};
  }
  return {-1, -1};
}

int BarItemAt(HWND bar, POINT screen) {
  HMENU menu = GetMenu(bar);
  return menu ? MenuItemFromPoint(bar, menu, screen) : -1;
}

// Makes the item current even if it has no popup; the popups of the previous item are closed
// either way.
void OpenBarItem(Tracker& t, int index) {
  CloseFrom(t, 0);
  t.barItem = index;
  HMENU menu = GetMenu(t.bar);
  Item it;
  if (!ItemOf(menu, index, &it)) return;
  if (!it.popup) return;
  RECT r;
  if (!GetMenuItemRect(t.bar, menu, static_cast<UINT>(index), &r)) return;
  // The popup hangs from the lower left corner of the bar item, in screen coordinates.
  OpenPopup(t, it.popup, POINT{r.left, r.bottom}, 0);
}

void MoveSelection(HWND w, int step) {
  Popup p = PopupOf(w);
  Menu m;
  {
    std::lock_guard lock(L().mutex);
    if (Menu* found = FindMenu(p.menu)) m = *found;
  }
  int n = static_cast<int>(m.items.size());
  if (n == 0) return;
  int i = p.selected;
  for (int k = 0; k < n; ++k) {
    // Wraps at both ends: with 5 items, going up from 0 gives (0 - 1 + 5) % 5 = 4. Without a
    // selection it starts at the first or the last item, depending on the direction. Separators
    // are skipped but greyed items are not, and after n steps a menu of separators alone gives up.
    i = (i < 0) ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    if (!(m.items[static_cast<std::size_t>(i)].flags & MF_SEPARATOR)) {
      Select(w, i);
      return;
    }
  }
}

// Keys act on the innermost popup. With no popup open, Escape is the only key that has an effect.
void HandleKey(Tracker& t, UINT vk) {
  if (t.open.empty()) {
    if (vk == VK_ESCAPE) t.ended = true;
    return;
  }
  std::size_t level = t.open.size() - 1;
  HWND w = t.open.back();
  Popup p = PopupOf(w);
  switch (vk) {
    case VK_ESCAPE:
      if (level == 0) t.ended = true;  // the last popup: nothing is chosen
      else CloseFrom(t, level);
      return;
    case VK_UP: MoveSelection(w, -1); return;
    case VK_DOWN: MoveSelection(w, 1); return;
    case VK_LEFT:
      // In a submenu Left goes back one level. In the first popup of a bar it moves to the
      // previous bar item and stops at the first, without wrapping.
      if (level > 0) CloseFrom(t, level);
      else if (t.bar) OpenBarItem(t, std::max(t.barItem - 1, 0));
      return;
    case VK_RIGHT: {
      Item it;
      if (ItemOf(p.menu, p.selected, &it) && it.popup) {
        OpenSubmenu(t, level, p.selected);
        // OpenSubmenu may decline, for instance on a greyed item, so the list is checked for
        // growth before the first item of the new popup is selected.
        if (t.open.size() > level + 1) MoveSelection(t.open.back(), 1);
      } else if (t.bar) {
        // Stops at the last bar item: with 4 items and item 3 open, min(4, 3) stays at 3. The
        // inner max covers a count of 0 or the -1 of an invalid menu, so the index never goes
        // negative.
        OpenBarItem(t, std::min(t.barItem + 1, std::max(GetMenuItemCount(GetMenu(t.bar)) - 1, 0)));
      }
      return;
    }
    case VK_RETURN: {
      Item it;
      if (!ItemOf(p.menu, p.selected, &it)) return;
      if (it.popup) {
        OpenSubmenu(t, level, p.selected);
        if (t.open.size() > level + 1) MoveSelection(t.open.back(), 1);
      } else {
        Choose(t, it);
      }
      return;
    }
    default: return;
  }
}

void HandleChar(Tracker& t, char16_t ch) {
  if (t.open.empty()) return;
  std::size_t level = t.open.size() - 1;
  HWND w = t.open.back();
  HMENU menu = PopupOf(w).menu;
  Menu m;
  {
    std::lock_guard lock(L().mutex);
    if (Menu* found = FindMenu(menu)) m = *found;
  }
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    // The first item with a matching mnemonic wins, and only the innermost popup is searched. A
    // greyed match is highlighted, but Choose and OpenSubmenu refuse it.
    if (Mnemonic(m.items[i].text) != Lower(ch)) continue;
    Select(w, static_cast<int>(i));
    if (m.items[i].popup) OpenSubmenu(t, level, static_cast<int>(i));
    else Choose(t, m.items[i]);
    return;
  }
}

// Runs the loop until a choice, a cancel, WM_QUIT or the loss of the capture.
void RunLoop(Tracker& t) {
  Tracker* outer = tTracker;
  tTracker = &t;
  HWND captureWindow = t.bar ? t.bar : t.owner;
  // Capture brings mouse messages to this thread even when the pointer is outside its windows, so
  // a press elsewhere can end the loop. It also serves as the sign that the loop may go on.
  SetCapture(captureWindow);
  MSG msg;
  bool quit = false;
  bool moved = false;
  while (!t.ended) {
    if (GetCapture() != captureWindow) break;  // taken away (WM_CANCELMODE, another capture)
    LoopMessage got = GetLoopMessage(&msg);
    if (got == LoopMessage::kServed) continue;
    // WM_QUIT is taken from the queue here, so it is posted again with its exit code once the
    // popups are closed; otherwise the caller's own message loop would never see it.
    if (got == LoopMessage::kQuit) {
      quit = true;
      break;
    }
    switch (msg.message) {
      case WM_MOUSEMOVE: {
        moved = true;
        auto [level, item] = HitOpen(t, msg.pt);
        if (level >= 0) {
          HWND w = t.open[static_cast<std::size_t>(level)];
          // Popups deeper than the one under the pointer are closed before the selection changes,
          // so an open submenu always belongs to the item being pointed at.
          CloseFrom(t, static_cast<std::size_t>(level) + 1);
          Select(w, item);
          Item it;
          if (item >= 0 && ItemOf(PopupOf(w).menu, item, &it) && it.popup) OpenSubmenu(t, static_cast<std::size_t>(level), item);
        } else if (t.bar) {
          int bi = BarItemAt(t.bar, msg.pt);
          // Moving along the bar switches popups without a click. The comparison keeps the current
          // popup from being rebuilt on every move over its own bar item.
          if (bi >= 0 && bi != t.barItem) OpenBarItem(t, bi);
        }
        break;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDBLCLK: {
        auto [level, item] = HitOpen(t, msg.pt);
        // A press inside a popup does nothing yet: the choice is made on release, so a press, drag
        // and release works as well as a click.
        if (level < 0) {
          int bi = t.bar ? BarItemAt(t.bar, msg.pt) : -1;
          if (bi < 0) t.ended = true;  // a press outside the menus ends the loop
          else if (bi != t.barItem) OpenBarItem(t, bi);
        }
        break;
      }
      case WM_LBUTTONUP:
      case WM_RBUTTONUP: {
        // The right button chooses only if the caller asked for it with TPM_RIGHTBUTTON.
        if (msg.message == WM_RBUTTONUP && !(t.flags & TPM_RIGHTBUTTON)) break;
        auto [level, item] = HitOpen(t, msg.pt);
        if (level < 0 || item < 0) break;  // a release elsewhere keeps the menu open
        HWND w = t.open[static_cast<std::size_t>(level)];
        Item it;
        if (ItemOf(PopupOf(w).menu, item, &it)) {
          if (it.popup) OpenSubmenu(t, static_cast<std::size_t>(level), item);
          else Choose(t, it);
        }
        break;
      }
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (msg.wParam == static_cast<WPARAM>(VK_MENU) || msg.wParam == static_cast<WPARAM>(VK_F10)) t.ended = true;
        else HandleKey(t, static_cast<UINT>(msg.wParam));
        // Translation produces the WM_CHAR or WM_SYSCHAR messages that HandleChar needs for
        // mnemonics.
        if (msg.wParam != static_cast<WPARAM>(VK_ESCAPE)) TranslateMessage(&msg);
        break;
      case WM_CHAR:
      case WM_SYSCHAR: HandleChar(t, static_cast<char16_t>(msg.wParam)); break;
      // Swallowed, so that key releases and wheel turns do not reach the windows while a menu is
      // open.
      case WM_KEYUP:
      case WM_SYSKEYUP:
      case WM_MOUSEWHEEL: break;
      default:
        // Other messages, paints among them, are dispatched as usual, so the windows of this
        // thread keep working during the loop.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        break;
    }
  }
  (void)moved;
  CloseFrom(t, 0);
  // Released only if still held; after a loss of capture it may belong to another window, which
  // must keep it.
  if (GetCapture() == captureWindow) ReleaseCapture();
  tTracker = outer;
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

}  // namespace

// ---- Layer hooks -------------------------------------------------------------------------------

bool detail::IsMenuLocked(HMENU menu) { return FindMenu(menu) != nullptr; }

void detail::DestroyMenuLocked(HMENU menu) {
  auto it = Menus().find(HandleValue(menu));
  if (it == Menus().end()) return;
  // The items are moved out and the entry erased before the submenus are visited. A menu that
  // contains itself then finds no entry the second time, and the recursion ends.
  std::vector<Item> items = std::move(it->second.items);
  Menus().erase(it);
  for (const Item& i : items)
    if (i.popup) DestroyMenuLocked(i.popup);
}

// Returns the previous grey and disabled bits, or -1 as a DWORD if the menu or the item is not
// found. Flags without either bit enable the item, and other bits such as MF_CHECKED are
// preserved.
DWORD detail::EnableMenuItemLocked(HMENU menu, UINT item, UINT flags) {
  if (!FindMenuOrFail(menu)) return static_cast<DWORD>(-1);
  Found f = FindItem(menu, item, flags);
  if (!f.menu) return static_cast<DWORD>(-1);
  Item& it = f.menu->items[f.index];
  DWORD old = it.flags & (MF_GRAYED | MF_DISABLED);
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

// ---- Menu objects --------------------------------------------------------------------------------

HMENU CreateMenu() {
  std::lock_guard lock(L().mutex);
  return NewMenuLocked(false);
}

HMENU CreatePopupMenu() {
  std::lock_guard lock(L().mutex);
  return NewMenuLocked(true);
}

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard lock(L().mutex);
  if (!FindMenuOrFail(menu)) return FALSE;
  // Windows that use this menu as their bar let go of it first, so none keeps the handle of a
  // destroyed menu.
  for (auto& [v, w] : L().windows)
    if (w->menu == menu) w->menu = nullptr;
  DestroyMenuLocked(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard lock(L().mutex);
  return FindMenu(menu) != nullptr;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char16_t* text) {
  std::lock_guard lock(L().mutex);
  Menu* m = FindMenuOrFail(menu);
  if (!m) return FALSE;
  // Checked before anything is changed, so a bad submenu handle leaves the menu as it was.
  if ((flags & MF_POPUP) && !FindMenu(HandleFromValue<HMENU>(idOrPopup))) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // The new item goes in front of the one found, and to the end if the position is -1 or matches
  // nothing. With a command id the match may lie in a submenu, and the item is then inserted
  // there.
  std::size_t at = m->items.size();
  if (position != static_cast<UINT>(-1)) {
    Found f = FindItem(menu, position, flags);
    if (f.menu) {
      m = f.menu;
      at = f.index;
    }
  }
  m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(flags, idOrPopup, text));
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char16_t* text) {
  return InsertMenuW(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idOrPopup, text);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char16_t* text) {
  std::lock_guard lock(L().mutex);
  if (!FindMenuOrFail(menu)) return FALSE;
  Found f = FindItem(menu, position, flags);
  if (!f.menu) return FALSE;
  Item& it = f.menu->items[f.index];
  // The replaced submenu is destroyed with its item, unless the same handle is passed again to
  // change just the text or state. The new item takes its state from flags alone, so an earlier
  // check mark is lost unless MF_CHECKED is given again.
  if (it.popup && it.popup != HandleFromValue<HMENU>(idOrPopup)) DestroyMenuLocked(it.popup);
  it = MakeItem(flags, idOrPopup, text);
  return TRUE;
}

namespace {
BOOL Remove(HMENU menu, UINT item, UINT flags, bool destroyPopup) {
  std::lock_guard lock(L().mutex);
  if (!FindMenuOrFail(menu)) return FALSE;
  Found f = FindItem(menu, item, flags);
  if (!f.menu) return FALSE;
  // Read before the erase, which destroys the item. Without destroyPopup the submenu stays alive
  // and the caller becomes responsible for it.
  HMENU popup = f.menu->items[f.index].popup;
  f.menu->items.erase(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index));
  if (popup && destroyPopup) DestroyMenuLocked(popup);
  return TRUE;
}
}  // namespace

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return Remove(menu, item, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) { return Remove(menu, item, flags, false); }

HMENU LoadMenuIndirectW(const MenuTemplate* tmpl) {
  if (!tmpl) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(L().mutex);
  return FromTemplateLocked(tmpl->items, false);
}

HMENU LoadMenuW(HINSTANCE instance, const char16_t* name) {
  const ResourceEntry* e = LockResource(FindResourceW(instance, name, RT_MENU));
  if (!e || !e->menu) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return LoadMenuIndirectW(e->menu);
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard lock(L().mutex);
  Menu* m = FindMenuOrFail(menu);
  // A bad position and an item without a submenu both give null; the last error is set only for an
  // invalid menu handle.
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
  return m->items[static_cast<std::size_t>(position)].popup;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(L().mutex);
  Menu* m = FindMenuOrFail(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard lock(L().mutex);
  Menu* m = FindMenuOrFail(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
  const Item& it = m->items[static_cast<std::size_t>(position)];
  // A popup item has no command id, so it gives the same -1 as a bad position.
  return it.popup ? static_cast<UINT>(-1) : it.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(L().mutex);
  if (!FindMenuOrFail(menu)) return static_cast<UINT>(-1);
  Found f = FindItem(menu, item, flags);
  if (!f.menu) return static_cast<UINT>(-1);
  const Item& it = f.menu->items[f.index];
  UINT state = it.flags & (kStateBits | MF_SEPARATOR | MF_POPUP | MF_MENUBREAK | MF_MENUBARBREAK);
  if (it.popup)
    if (Menu* sub = FindMenu(it.popup)) state = (state & 0xFF) | (static_cast<UINT>(sub->items.size()) << 8);
  return state;
}

std::u16string GetMenuString(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(L().mutex);
  // An unknown item and an item without text both give an empty string; no last error is set.
  Found f = FindItem(menu, item, flags);
  return f.menu ? f.menu->items[f.index].text : std::u16string{};
}

int GetMenuStringW(HMENU menu, UINT item, char16_t* buffer, int count, UINT flags) {
  std::u16string text;
  {
    std::lock_guard lock(L().mutex);
    Found f = FindItem(menu, item, flags);
    if (!f.menu) return 0;
    text = f.menu->items[f.index].text;
  }
  // Without a buffer the full length is returned, not counting the terminator. Otherwise count
  // includes the terminator: "Options" with a count of 5 stores "Opti" and returns 4. The text is
  // the raw one, with its "&" marks and tab.
  if (!buffer || count <= 0) return static_cast<int>(text.size());
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(count) - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard lock(L().mutex);
  if (!FindMenuOrFail(menu)) return static_cast<DWORD>(-1);
  Found f = FindItem(menu, item, check);
  if (!f.menu) return static_cast<DWORD>(-1);
  Item& it = f.menu->items[f.index];
  DWORD old = it.flags & MF_CHECKED;
  it.flags = (it.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

// ---- Menu bars -----------------------------------------------------------------------------------

BOOL SetMenu(HWND hwnd, HMENU menu) {
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    // Child windows carry no menu bar; GetMenu and MenuBarRect test the same style.
    if (w->style & WS_CHILD) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (menu && !FindMenuOrFail(menu)) return FALSE;
    w->menu = menu;  // the previous menu is the caller's again
  }
  // The bar takes space from the client area, so SWP_FRAMECHANGED has the frame worked out again.
  // It is called after the lock's scope ends; a null menu takes the same path and removes the bar.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RedrawFrame(hwnd);  // the bar is part of the frame
  return TRUE;
}

RECT MenuBarRect(HWND hwnd) {
  std::lock_guard lock(L().mutex);
  Window* w = Find(hwnd);
  // An empty rectangle tells the caller there is no bar; otherwise the result is in window
  // coordinates, not screen coordinates.
  if (!w || !w->menu || (w->style & WS_CHILD)) return RECT{};
  return BarRow(*w);
}

// Gives screen coordinates. Open popups of the menu are tried first and hwnd plays no part in
// that; only if none matches is the menu taken as the bar of hwnd. A popup's rectangles are offset
// by its client origin, those of a bar by the window's corner.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT* item) {
  if (!item) return FALSE;
  std::lock_guard lock(L().mutex);
  // An open popup of this menu.
  for (auto& [v, p] : Popups()) {
    if (p.menu != menu || position >= p.itemRects.size()) continue;
    Window* pw = Find(HandleFromValue<HWND>(v));
    if (!pw) continue;
    POINT o = ClientOriginOf(*pw);
    RECT r = p.itemRects[position];
    *item = {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
    return TRUE;
  }
  Window* w = Find(hwnd);
  Menu* m = FindMenu(menu);
  if (!w || !m || w->menu != menu || position >= m->items.size()) return FALSE;
  RECT r = BarLayout(*w, *m)[position];
  RECT wr = ScreenRectOf(*w);
  *item = {r.left + wr.left, r.top + wr.top, r.right + wr.left, r.bottom + wr.top};
  return TRUE;
}

// Returns the index of the first item under the point, or -1. An invalid menu has a count of -1,
// so the loop does not run.
int MenuItemFromPoint(HWND hwnd, HMENU menu, POINT screen) {
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    RECT r;
    if (GetMenuItemRect(hwnd, menu, static_cast<UINT>(i), &r) && PtInRect(r, screen)) return i;
  }
  return -1;
}

void PaintMenuBar(HWND hwnd, HDC dc) {
  std::vector<RECT> rects;
  Menu m;
  RECT bar = MenuBarRect(hwnd);
  int selected = -1;
  {
    // Items and rectangles are taken under one lock, so they match index for index in the drawing
    // loop, which runs unlocked.
    std::lock_guard lock(L().mutex);
    Window* w = Find(hwnd);
    Menu* found = w ? FindMenu(w->menu) : nullptr;
    if (!found) return;
    m = *found;
    rects = BarLayout(*w, m);
  }
  // The open item is drawn sunken only while this thread's loop runs for this very window;
  // tTracker is thread local, so painting must happen on the same thread to see it.
  if (tTracker && tTracker->bar == hwnd) selected = tTracker->barItem;
  FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
  SetBkMode(dc, TRANSPARENT);
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    RECT r = rects[i];
    bool grey = (m.items[i].flags & (MF_GRAYED | MF_DISABLED)) != 0;
    if (static_cast<int>(i) == selected) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    SetTextColor(dc, GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    std::u16string label = Label(m.items[i].text);
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  }
}

void detail::RunMenuBar(HWND hwnd, POINT screen, char16_t mnemonic, bool byKeyboard) {
  HMENU menu = GetMenu(hwnd);
  // With a loop already running on this thread the call does nothing, so a menu cannot be started
  // from within another.
  if (!menu || tTracker) return;
  Tracker t;
  t.owner = hwnd;
  t.bar = hwnd;
  SendMessageW(hwnd, WM_ENTERMENULOOP, FALSE, 0);
  SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  // Found after WM_INITMENU, because the window may change its menu in that handler. A mouse start
  // takes the item under the point, a mnemonic the first item that matches, and a bare keyboard
  // start the first item. If nothing matches, the index stays -1 and no loop runs.
  int index = -1;
  if (!byKeyboard) {
    index = MenuItemFromPoint(hwnd, menu, screen);
  } else if (mnemonic) {
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n && index < 0; ++i)
      if (Mnemonic(GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION)) == Lower(mnemonic)) index = i;
  } else {
    index = 0;
  }
  if (index >= 0) {
    Item it;
    ItemOf(menu, index, &it);
    if (!it.popup) {
      // A command on the bar itself: chosen at once.
      if (Choosable(it)) {
        t.hasChoice = true;
        t.chosen = it.id;
      }
    } else {
      OpenBarItem(t, index);
      // When started from the keyboard, the first item is selected so that Enter and the arrows
      // have something to act on; with the mouse nothing is selected yet.
      if (byKeyboard && !t.open.empty()) MoveSelection(t.open.back(), 1);
      DrawMenuBar(hwnd);
      RunLoop(t);
    }
  }
  // Drawn once more after RunLoop has reset tTracker, so the bar no longer shows an item as open.
  DrawMenuBar(hwnd);
  SendMessageW(hwnd, WM_EXITMENULOOP, FALSE, 0);
  // Posted after WM_EXITMENULOOP, so the command is handled when the menu is fully closed. The
  // window is tested again because handlers run during the loop may have destroyed it.
  if (t.hasChoice && IsWindow(hwnd)) PostMessageW(hwnd, WM_COMMAND, t.chosen, 0);
}

// ---- Popups --------------------------------------------------------------------------------------

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // The owner must exist: it receives the notifications, owns the popup windows and holds the
  // capture during the loop.
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (tTracker) return FALSE;  // one menu loop at a time on a thread
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  bool notify = !(flags & TPM_NONOTIFY);
  if (notify) {
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  }
  if (!OpenPopup(t, menu, POINT{x, y}, flags)) return FALSE;
  RunLoop(t);
  if (notify && IsWindow(owner)) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  // With TPM_RETURNCMD the command id is the return value and no WM_COMMAND is posted; 0 stands
  // for no choice. Otherwise the result is TRUE even if the user cancelled.
  if (flags & TPM_RETURNCMD) return t.hasChoice ? static_cast<BOOL>(t.chosen) : 0;
  if (t.hasChoice && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, t.chosen, 0);
  return TRUE;
}

BOOL EndMenu() {
  if (!tTracker) return FALSE;
  // Only sets the flag; RunLoop notices it on its next pass and closes the popups itself.
  tTracker->ended = true;
  return TRUE;
}

HWND WaitForPopupMenu(int timeoutMilliseconds) {
  std::unique_lock lock(L().mutex);
  // The deadline is fixed once, so wake-ups for other window changes do not lengthen the wait. A
  // popup that is already visible is returned without waiting, and a timeout gives null.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    HWND innermost = nullptr;
    for (HWND h : L().topLevel) {
      Window* w = Find(h);
      if (w && w->life == WindowLife::kAlive && (w->style & WS_VISIBLE) && Popups().count(HandleValue(h))) {
        innermost = h;
        break;  // z-order, top first: the newest popup
      }
    }
    if (innermost) return innermost;
    if (L().windowsChanged.wait_until(lock, until) == std::cv_status::timeout) return nullptr;
  }
}

HMENU MenuOfPopupWindow(HWND popup) {
  std::lock_guard lock(L().mutex);
  auto it = Popups().find(HandleValue(popup));
  return it == Popups().end() ? nullptr : it->second.menu;
}

// ---- Accelerators --------------------------------------------------------------------------------

HACCEL CreateAcceleratorTableW(const AcceleratorEntry* entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(L().mutex);
  std::uint64_t v = NewHandleValue();
  // The entries are copied, so the caller's array need not outlive the call.
  Accelerators()[v].assign(entries, entries + count);
  return HandleFromValue<HACCEL>(v);
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, const char16_t* name) {
  const ResourceEntry* e = LockResource(FindResourceW(instance, name, RT_ACCELERATOR));
  // An empty table counts as missing, so the error names the resource and not the count that
  // CreateAcceleratorTableW would reject.
  if (!e || !e->accelerators || e->accelerators->empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateAcceleratorTableW(e->accelerators->data(), static_cast<int>(e->accelerators->size()));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  std::lock_guard lock(L().mutex);
  return Accelerators().erase(HandleValue(table)) ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg) {
  if (!msg || !IsWindow(hwnd)) return 0;
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!key && !chr) return 0;
  // Worked on as a copy, so that WM_COMMAND is sent without the lock and its handler may even
  // destroy the table.
  std::vector<AcceleratorEntry> entries;
  {
    std::lock_guard lock(L().mutex);
    auto it = Accelerators().find(HandleValue(table));
    if (it == Accelerators().end()) return 0;
    entries = it->second;
  }
  // GetKeyState is negative while a key is down. The result uses the same bits as an entry's
  // flags, so the two can be compared directly.
  BYTE mods = static_cast<BYTE>((GetKeyState(VK_SHIFT) < 0 ? FSHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? FCONTROL : 0) |
                                (GetKeyState(VK_MENU) < 0 ? FALT : 0));
  for (const AcceleratorEntry& e : entries) {
    bool match;
    // A virtual key entry needs exactly its modifiers: one for Ctrl+S does not fire on
    // Ctrl+Shift+S. A character entry compares only Alt, because Shift and Ctrl are already
    // reflected in the character.
    if (e.flags & FVIRTKEY)
      match = key && e.key == msg->wParam && (e.flags & (FSHIFT | FCONTROL | FALT)) == mods;
    else
      match = chr && e.key == msg->wParam && ((e.flags & FALT) != 0) == ((mods & FALT) != 0);
    if (!match) continue;
    // The 1 in the high word marks the command as coming from an accelerator; menu choices leave
    // it 0. The first matching entry wins, and returning 1 tells the caller not to process the
    // message further.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(e.command, 1), 0);
    return 1;
  }
  return 0;
}

}  // namespace zwin
