// The combo box: its entries and selection, the edit child of CBS_DROPDOWN, the drop-down list
// window, user choices by mouse and keyboard with their notifications, and the classic look.
#include <algorithm>

#include "platform/ui/common_controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/nonclient.h"
#include "platform/ui/standard_controls.h"

namespace zwin {
using namespace detail;

namespace {

// Implements the combo box as a field window with a separate popup for its list, both working on
// one Combo record. ComboProc answers the CB_ messages and the field's input, ListProc handles the
// mouse and scrolling of the dropped list, and EditChildProc offers the edit's keys to the combo
// first. User choices go through Choose, which notifies the parent, while selection by message
// goes through Select, which does not. OpenList gives the list the mouse capture; CloseList hides
// it and reports how it ended. Layout sets the row height on which the other measurements rest.
struct Entry {
  std::u16string text;
  LPARAM data = 0;
};

struct Combo {
  std::vector<Entry> entries;
  // Either -1 or a valid index into entries. Insertions and deletions before it must shift it so
  // that it stays on the same entry.
  int current = -1;
  HWND edit = nullptr;
  // Serves as the open flag: OpenList sets it to listWindow, and CloseList nulls it before doing
  // anything else.
  HWND list = nullptr;        // while dropped
  HWND listWindow = nullptr;  // the drop-down list, hidden while closed
  int hover = -1;       // the list's highlighted entry
  int top = 0;          // the list's first shown entry
  // The height given at creation, which covers the field and the list together.
  int droppedHeight = 0;
  // A lower limit only: the list is never narrower than the combo itself.
  int droppedWidth = 0;
  // Zero until the first Layout, which WM_SIZE checks before it lays out again.
  int itemHeight = 0;
  bool settingText = false;  // the combo writes its edit: no CBN_EDITCHANGE
  bool trackingBar = false;  // the list's scroll bar is being pressed (the list keeps its capture)
  // The edit's procedure from before it was subclassed; EditChildProc hands on to it what the
  // combo does not use.
  WNDPROC editSuper = nullptr;
};

// The class reserves eight extra bytes for this pointer. It can be null, so code reached from the
// edit or the list checks it.
Combo* StateOf(HWND hwnd) { return reinterpret_cast<Combo*>(GetWindowLongPtrW(hwnd, 0)); }
DWORD TypeOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & CBS_TYPEMASK; }

void Notify(HWND combo, WORD code) {
  if (HWND parent = GetParent(combo))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(GetDlgCtrlID(combo)), code),
                 reinterpret_cast<LPARAM>(combo));
}

// Folds only the ASCII letters, so searching and sorting ignore the case of a to z but treat
// accented letters as different in each case.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }
bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}
// The length is tested first so that the cut never runs past the text. An empty prefix matches any
// entry.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Three pixels above and three below a row, matching the place where Layout puts the edit: a row
// of 16 makes a field of 22.
int FieldHeight(const Combo& c) { return c.itemHeight + 6; }

void SetEditText(HWND combo, Combo& c, const std::u16string& text) {
  if (c.edit) {
    // The edit reports EN_UPDATE and EN_CHANGE while its text is being set, and the flag keeps the
    // combo from passing them on as the user's typing.
    c.settingText = true;
    SetWindowTextW(c.edit, text.c_str());
    c.settingText = false;
  }
  InvalidateRect(combo, nullptr, TRUE);
}

// Programmatic selection: no notification. -1 or an index out of range clears it (CB_ERR).
LRESULT Select(HWND combo, Combo& c, WPARAM index) {
  // The index comes unsigned; as a signed number, the usual -1 for no selection is negative and
  // fails the range check.
  auto i = static_cast<std::int64_t>(index);
  if (i < 0 || i >= static_cast<std::int64_t>(c.entries.size())) {
    c.current = -1;
    SetEditText(combo, c, u"");
    return CB_ERR;
  }
  c.current = static_cast<int>(i);
  SetEditText(combo, c, c.entries[static_cast<std::size_t>(i)].text);
  // Selects the whole text, so that typing replaces it.
  if (c.edit) SendMessageW(c.edit, EM_SETSEL, 0, -1);
  return c.current;
}

// A user's choice: the selection, the text, and one CBN_SELCHANGE.
void Choose(HWND combo, Combo& c, int index) {
  // This also covers Return in a list with no highlighted entry, where the index is -1.
  if (index < 0 || index >= static_cast<int>(c.entries.size())) return;
  // Compared before Select overwrites the current index. Picking the same entry again restores the
  // edit's text but sends no notification.
  bool changed = index != c.current;
  Select(combo, c, static_cast<WPARAM>(index));
  if (changed) Notify(combo, CBN_SELCHANGE);
}

// Searches from the entry after start, wraps round, and tests start itself last; -1 or a start out
// of range begins at entry 0. With five entries and start 3 the order is 4, 0, 1, 2, 3. An empty
// combo never enters the loop, so there is no division by zero.
int Find(const Combo& c, WPARAM start, const char16_t* text, bool exact) {
  if (!text) return static_cast<int>(CB_ERR);
  int n = static_cast<int>(c.entries.size());
  auto s = static_cast<std::int64_t>(start);
  int first = (s < 0 || s >= n) ? 0 : static_cast<int>(s) + 1;
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    const std::u16string& t = c.entries[static_cast<std::size_t>(i)].text;
    if (exact ? SameText(t, text) : StartsWith(t, text)) return i;
  }
  return static_cast<int>(CB_ERR);
}

// The button is as wide as a vertical scroll bar and stays two pixels inside the sunken edge.
// Painting, layout and mouse tests all take it from here, so that they agree.
RECT ButtonRect(HWND combo) {
  RECT r;
  GetClientRect(combo, &r);
  int w = GetSystemMetrics(SM_CXVSCROLL);
  return {r.right - w - 2, 2, r.right - 2, r.bottom - 2};
}

// Whole rows in the dropped height below the field (the list's border is 1 pixel), at least one.
int ListRows(const Combo& c) {
  // With a dropped height of 127 and rows of 16, the field takes 22 and the border 2; the
  // remaining 103 hold 6 whole rows.
  int h = c.droppedHeight - FieldHeight(c) - 2;
  return std::max(h / std::max(c.itemHeight, 1), 1);
}

// Goes back from whole rows to pixels, so no partial row shows: 6 rows of 16 need 98.
int ListHeight(const Combo& c) { return ListRows(c) * c.itemHeight + 2; }

// Creates the popup once and reuses it while it exists. It is a popup owned by the combo and not a
// child, so that it can reach beyond the edges of the parent window.
HWND MakeListWindow(HWND combo, Combo& c) {
  if (c.listWindow && IsWindow(c.listWindow)) return c.listWindow;
  RECT wr;
  GetWindowRect(combo, &wr);
  c.listWindow = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kComboListClassName, u"", WS_POPUP | WS_BORDER,
                                 wr.left, wr.bottom, std::max<int>(c.droppedWidth, wr.right - wr.left), ListHeight(c),
                                 combo, nullptr, nullptr, nullptr);
  // Messages sent during the creation arrive before this link is set, which is why ListProc must
  // work without a combo.
  if (c.listWindow) SetWindowLongPtrW(c.listWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(combo));
  return c.listWindow;
}

// ---- The list ------------------------------------------------------------------------------------

// The list shows a vertical bar when it holds more entries than rows.
void UpdateListBar(Combo& c) {
  if (!c.listWindow) return;
  bool need = static_cast<int>(c.entries.size()) > ListRows(c);
  auto style = static_cast<DWORD>(GetWindowLongPtrW(c.listWindow, GWL_STYLE));
  // The style is touched only when it has to change, because each change makes the frame be
  // computed again.
  if (need != ((style & WS_VSCROLL) != 0)) {
    SetWindowLongPtrW(c.listWindow, GWL_STYLE, static_cast<LONG_PTR>(need ? (style | WS_VSCROLL) : (style & ~WS_VSCROLL)));
    // SWP_FRAMECHANGED makes the window work out its client area anew, with or without the room
    // for the bar.
    SetWindowPos(c.listWindow, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  if (need) detail::RedrawFrame(c.listWindow);  // the thumb follows the first shown entry
}

void ScrollListTo(Combo& c, int top) {
  // The last allowed top still fills the list: ten entries in six rows give 0 to 4. With fewer
  // entries than rows only 0 is left.
  top = std::clamp(top, 0, std::max(static_cast<int>(c.entries.size()) - ListRows(c), 0));
  if (top == c.top) return;
  c.top = top;
  if (c.listWindow) {
    InvalidateRect(c.listWindow, nullptr, TRUE);
    detail::RedrawFrame(c.listWindow);
  }
}

void CloseList(HWND combo, Combo& c, bool chose) {
  if (!c.list) return;
  HWND list = c.list;
  // Cleared before the capture is released: the release sends WM_CAPTURECHANGED to the list, whose
  // handler would otherwise close it a second time and repeat the notifications.
  c.list = nullptr;
  if (GetCapture() == list) ReleaseCapture();
  ShowWindow(list, SW_HIDE);
  InvalidateRect(combo, nullptr, TRUE);
  // A caller with a choice calls Choose after this, so the parent sees CBN_CLOSEUP, CBN_SELENDOK
  // and then CBN_SELCHANGE.
  Notify(combo, CBN_CLOSEUP);
  Notify(combo, chose ? CBN_SELENDOK : CBN_SELENDCANCEL);
}

void OpenList(HWND combo, Combo& c) {
  if (c.list || TypeOf(combo) == CBS_SIMPLE) return;
  // Sent before anything is measured, so that a parent can fill the combo in its handler and the
  // list opens with the new entries.
  Notify(combo, CBN_DROPDOWN);
  // The handler may have destroyed the combo, and its record must then not be touched.
  if (!IsWindow(combo)) return;
  RECT wr;
  GetWindowRect(combo, &wr);
  int width = std::max<int>(c.droppedWidth, wr.right - wr.left);
  int rows = ListRows(c);
  c.hover = c.current;
  // Puts the current entry in the first row unless that would leave empty rows at the end. With 20
  // entries and 6 rows, entry 10 gives top 10, entry 18 gives 14, and no selection gives 0.
  c.top = std::clamp(c.current, 0, std::max(static_cast<int>(c.entries.size()) - rows, 0));
  HWND list = MakeListWindow(combo, c);
  if (!list) return;
  c.list = list;
  UpdateListBar(c);
  SetWindowPos(list, HWND_TOP, wr.left, wr.bottom, width, ListHeight(c), SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // The list never takes the focus, so it needs the capture to see presses outside it, which close
  // it.
  SetCapture(list);
  InvalidateRect(combo, nullptr, TRUE);
}

// Answers -1 outside the client area, which the capture makes possible, and below the last entry.
// With top 4 and rows of 16, a point at y 35 is in entry 4 + 2 = 6.
int EntryAt(HWND list, const Combo& c, POINT client) {
  RECT r;
  GetClientRect(list, &r);
  if (client.x < r.left || client.x >= r.right || client.y < r.top || client.y >= r.bottom) return -1;
  int i = c.top + client.y / std::max(c.itemHeight, 1);
  return i < static_cast<int>(c.entries.size()) ? i : -1;
}

void PaintList(HWND list, HDC given) {
  PAINTSTRUCT ps;
  // A paint is begun, and ended below, only when the caller gave no context.
  HDC dc = given ? given : BeginPaint(list, &ps);
  HWND combo = reinterpret_cast<HWND>(GetWindowLongPtrW(list, GWLP_USERDATA));
  Combo* c = IsWindow(combo) ? StateOf(combo) : nullptr;
  if (dc && c) {
    RECT r;
    GetClientRect(list, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0));
    HFONT old = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    for (int i = c->top, y = 0; i < static_cast<int>(c->entries.size()) && y < r.bottom; ++i, y += c->itemHeight) {
      RECT item{0, y, r.right, y + c->itemHeight};
      bool hot = i == c->hover;
      if (hot) FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      RECT text{item.left + 2, item.top, item.right, item.bottom};
      const std::u16string& t = c->entries[static_cast<std::size_t>(i)].text;
      // The text is passed with its length, and DT_NOPREFIX shows an ampersand as it is instead of
      // underlining the next letter.
      DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    // The font belongs to whoever set it on the combo, so the context gets its old one back before
    // it is released.
    if (old) SelectObject(dc, old);
  }
  if (!given) EndPaint(list, &ps);
}

LRESULT ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND combo = reinterpret_cast<HWND>(GetWindowLongPtrW(list, GWLP_USERDATA));
  Combo* c = (combo && IsWindow(combo)) ? StateOf(combo) : nullptr;
  switch (message) {
    // Clicking the list must not activate it, or the combo would lose the focus and close the
    // list.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
      if (c) {
        int i = EntryAt(list, *c, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // When the mouse is over no entry, the highlight stays on the last one it touched.
        if (i >= 0 && i != c->hover) {
          c->hover = i;
          InvalidateRect(list, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (c) {
        // A press on an entry does nothing yet; the release chooses. A release over no entry is
        // ignored, so letting go of the button that opened the list leaves it open.
        int i = EntryAt(list, *c, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(list, &screen);
        // Under the capture, a press on the scroll bar arrives as a client message too, so the
        // list has to ask for the hit itself.
        LRESULT hit = SendMessageW(list, WM_NCHITTEST, 0, PointToLParam(screen));
        if (message == WM_LBUTTONDOWN && hit == HTVSCROLL) {
          // The bar tracks the press with the list's own capture, which the list takes back after.
          c->trackingBar = true;
          DefWindowProcW(list, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTVSCROLL), PointToLParam(screen));
          // Messages handled while the bar was tracked may have destroyed the combo, so its record
          // is used again only after this check.
          if (IsWindow(combo) && StateOf(combo) == c) {
            c->trackingBar = false;
            // Tracking ended with the capture released. Without taking it back, the open list
            // would miss presses outside it.
            if (c->list == list) SetCapture(list);
          }
        } else if (i >= 0 && message == WM_LBUTTONUP) {
          CloseList(combo, *c, true);
          Choose(combo, *c, i);
        } else if (i < 0 && message == WM_LBUTTONDOWN) {
          // A press outside the list closes it; on the combo's button it only closes.
          CloseList(combo, *c, false);
        }
      }
      return 0;
    case WM_MOUSEWHEEL:
      // The high word must be read as signed: a positive turn moves up one row, whatever its size.
      if (c) ScrollListTo(*c, c->top + (static_cast<short>(HIWORD(wParam)) > 0 ? -1 : 1));
      return 0;
    case WM_VSCROLL:
      if (c) {
        int rows = ListRows(*c);
        switch (LOWORD(wParam)) {
          case 0: ScrollListTo(*c, c->top - 1); break;     // SB_LINEUP
          case 1: ScrollListTo(*c, c->top + 1); break;     // SB_LINEDOWN
          case 2: ScrollListTo(*c, c->top - rows); break;  // SB_PAGEUP
          case 3: ScrollListTo(*c, c->top + rows); break;  // SB_PAGEDOWN
          case 4: case 5: ScrollListTo(*c, static_cast<short>(HIWORD(wParam))); break;  // the thumb
          case 6: ScrollListTo(*c, 0); break;                                         // SB_TOP
          // Deliberately past the end; ScrollListTo brings it back to the last full page.
          case 7: ScrollListTo(*c, static_cast<int>(c->entries.size())); break;       // SB_BOTTOM
          default: break;
        }
      }
      return 0;
    case ZWM_GETBARSTATE: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
      if (!c || !si || wParam != 1) return FALSE;  // SB_VERT only
      si->nMin = 0;
      // With ten entries and six rows the range is 0 to 9 and the page 6, so the thumb stops at 9
      // - 6 + 1 = 4, the same limit that ScrollListTo keeps.
      si->nMax = std::max(static_cast<int>(c->entries.size()) - 1, 0);
      si->nPage = static_cast<UINT>(ListRows(*c));
      si->nPos = c->top;
      si->nTrackPos = c->top;
      return TRUE;
    }
    case WM_CAPTURECHANGED:
      // Closes the list when another window takes the capture. A closing in progress, the scroll
      // bar's own tracking and the list taking the capture again are left out.
      if (c && c->list == list && !c->trackingBar && reinterpret_cast<HWND>(lParam) != list) CloseList(combo, *c, false);
      return 0;
    case WM_PAINT: PaintList(list, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(list, message, wParam, lParam);
  }
}

// ---- Keys ----------------------------------------------------------------------------------------

// The arrows, F4 and Alt+Down, Return and Escape of the combo or its edit; true when used.
bool ComboKey(HWND combo, Combo& c, int vk) {
  // The key is down when the state is negative, that is, when its high bit is set.
  bool alt = GetKeyState(VK_MENU) < 0;
  if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
    if (c.list) CloseList(combo, c, true);
    else OpenList(combo, c);
    return true;
  }
  int n = static_cast<int>(c.entries.size());
  if (c.list) {
    if (vk == VK_RETURN) {
      // Kept before closing, because a parent that drops the list again from a notification would
      // reset the highlight.
      int i = c.hover;
      CloseList(combo, c, true);
      Choose(combo, c, i);
      return true;
    }
    if (vk == VK_ESCAPE) {
      CloseList(combo, c, false);
      return true;
    }
    if ((vk == VK_DOWN || vk == VK_UP) && n > 0) {
      // In the open list the arrows move only the highlight; the selection waits for Return. From
      // -1, both arrows go to entry 0.
      c.hover = std::clamp(c.hover + (vk == VK_DOWN ? 1 : -1), 0, n - 1);
      int rows = ListRows(c);
      if (c.hover < c.top) ScrollListTo(c, c.hover);
      // Scrolls just far enough to make the highlight the last row: with six rows from top 0,
      // moving to entry 6 makes the top 1.
      if (c.hover >= c.top + rows) ScrollListTo(c, c.hover - rows + 1);
      InvalidateRect(c.list, nullptr, TRUE);
      return true;
    }
    return false;
  }
  // With the list closed, these keys change the selection at once, and each real change notifies
  // the parent. An empty combo leaves them unused.
  if ((vk == VK_DOWN || vk == VK_UP || vk == VK_HOME || vk == VK_END) && n > 0) {
    int i = vk == VK_HOME ? 0 : vk == VK_END ? n - 1 : std::clamp(c.current + (vk == VK_DOWN ? 1 : -1), 0, n - 1);
    if (c.current < 0 && vk == VK_UP) i = 0;
    Choose(combo, c, i);
    return true;
  }
  return false;
}

// The dialog code of the combo or its edit: while the list is dropped, Return and Escape belong to
// the list (they close it) and never reach the dialog as OK or Cancel.
LRESULT DialogCode(const Combo& c, LRESULT code, WPARAM key, LPARAM lParam) {
  auto* msg = reinterpret_cast<const MSG*>(lParam);
  bool keyMessage = msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR);
  // The key codes of Return and Escape are their characters too.
  bool closesList = key == static_cast<WPARAM>(VK_RETURN) || key == static_cast<WPARAM>(VK_ESCAPE);
  // A dialog asks for this code before it acts on a key, and DLGC_WANTMESSAGE makes it deliver the
  // key to the control instead.
  if (c.list && keyMessage && closesList) code |= DLGC_WANTMESSAGE;
  return code;
}

LRESULT EditChildProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND combo = GetParent(edit);
  Combo* c = combo ? StateOf(combo) : nullptr;
  // Falls back to the default procedure when the combo's record or the saved procedure is not
  // there.
  WNDPROC super = c && c->editSuper ? c->editSuper : &DefWindowProcW;
  if (c && message == WM_GETDLGCODE)
    return DialogCode(*c, CallWindowProcW(super, edit, message, wParam, lParam), wParam, lParam);
  // A key that the combo uses stops here, so an arrow that changes the selection does not also
  // move the caret.
  if (c && message == WM_KEYDOWN && ComboKey(combo, *c, static_cast<int>(wParam))) return 0;
  // Keys pressed with Alt come as system keys, so Alt+Down is seen only here.
  if (c && message == WM_SYSKEYDOWN && ComboKey(combo, *c, static_cast<int>(wParam))) return 0;
  if (c && message == WM_CHAR && (wParam == u'\r' || wParam == 27) && c->list) return 0;
  return CallWindowProcW(super, edit, message, wParam, lParam);
}

// ---- The combo -----------------------------------------------------------------------------------

void Layout(HWND combo, Combo& c) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0));
  c.itemHeight = TextExtentInFont(font, u"Xg").cy + 2;
  RECT wr;
  GetClientRect(combo, &wr);
  // Resizing sends WM_SIZE, which calls Layout again. The inner call finds the height already
  // right and stops there; without the test the two would call each other without end.
  if (wr.bottom != FieldHeight(c))
    SetWindowPos(combo, nullptr, 0, 0, wr.right, FieldHeight(c), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (c.edit) {
    RECT b = ButtonRect(combo);
    // Starting at x 3 with this width, the edit ends one pixel before the button. The limit of 0
    // covers a combo narrower than its button.
    MoveWindow(c.edit, 3, 3, std::max<int>(b.left - 4, 0), c.itemHeight, TRUE);
  }
  // The hidden list keeps the rows of the font (its height is read before it drops).
  if (c.listWindow && IsWindow(c.listWindow) && !c.list) {
    RECT lr;
    GetWindowRect(c.listWindow, &lr);
    SetWindowPos(c.listWindow, nullptr, 0, 0, lr.right - lr.left, ListHeight(c), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void PaintCombo(HWND combo, Combo& c, HDC given) {
  PAINTSTRUCT ps;
  HDC dc = given ? given : BeginPaint(combo, &ps);
  if (dc) {
    RECT r;
    GetClientRect(combo, &r);
    bool enabled = IsWindowEnabled(combo);
    FillRect(dc, &r, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_3DFACE));
    RECT edge = r;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    RECT b = ButtonRect(combo);
    // The button looks pushed for as long as the list is open.
    DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLDOWN | (c.list ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    // Only this type draws its own text; in the others the edit child covers the field.
    if (TypeOf(combo) == CBS_DROPDOWNLIST) {
      RECT field{3, 3, b.left - 1, r.bottom - 3};
      // While the list is open, the highlight is shown there and not in the field.
      bool focused = GetFocus() == combo && !c.list;
      if (focused) FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
      if (c.current >= 0) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0));
        HFONT old = font ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text{field.left + 2, field.top, field.right, field.bottom};
        const std::u16string& t = c.entries[static_cast<std::size_t>(c.current)].text;
        DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (old) SelectObject(dc, old);
      }
      if (focused) DrawFocusRect(dc, &field);
    }
  }
  if (!given) EndPaint(combo, &ps);
}

LRESULT Insert(HWND combo, Combo& c, std::int64_t at, const char16_t* text) {
  if (!text) text = u"";
  auto n = static_cast<std::int64_t>(c.entries.size());
  if (at == -1) {
    at = n;
    // Walks to the first entry that sorts after the new text, so an equal text goes behind those
    // already there: "pear" goes after "Pear". This relies on the entries already being in order.
    if (GetWindowLongPtrW(combo, GWL_STYLE) & CBS_SORT) {
      at = 0;
      while (at < n) {
        const std::u16string& e = c.entries[static_cast<std::size_t>(at)].text;
        std::u16string_view t(text);
        bool before = std::lexicographical_compare(t.begin(), t.end(), e.begin(), e.end(),
                                                   [](char16_t x, char16_t y) { return Fold(x) < Fold(y); });
        if (before) break;
        ++at;
      }
    }
  }
  if (at < 0 || at > n) return CB_ERR;
  c.entries.insert(c.entries.begin() + at, Entry{text, 0});
  // An entry put at or before the current one moves it down: with entry 2 current, an insertion at
  // 1 makes it 3.
  if (c.current >= at) ++c.current;
  if (c.list) InvalidateRect(c.list, nullptr, TRUE);
  return at;
}

LRESULT ComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  Combo* c = ControlState<Combo>(combo, message);
  if (!c) return DefWindowProcW(combo, message, wParam, lParam);
  auto valid = [&](WPARAM i) {
    auto k = static_cast<std::int64_t>(i);
    return k >= 0 && k < static_cast<std::int64_t>(c->entries.size());
  };
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // Recorded before Layout, which shrinks the window to the height of the field.
      c->droppedHeight = cs ? cs->cy : 0;
      c->droppedWidth = cs ? cs->cx : 0;
      DWORD type = TypeOf(combo);
      if (type == CBS_DROPDOWN || type == CBS_SIMPLE) {
        // The size of 10 by 10 is only a placeholder until Layout places the edit.
        c->edit = CreateWindowExW(0, u"Edit", cs && cs->lpszName ? cs->lpszName : u"",
                                  WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10, combo,
                                  HandleFromValue<HMENU>(static_cast<std::uint64_t>(kComboEditId)), nullptr, nullptr);
        // Answering -1 makes the creation of the combo fail.
        if (!c->edit) return -1;
        c->editSuper = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(c->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditChildProc)));
      }
      Layout(combo, *c);
      if (type != CBS_SIMPLE && !MakeListWindow(combo, *c)) return -1;
      return 0;
    }
    case WM_DESTROY:
      CloseList(combo, *c, false);
      if (c->listWindow && IsWindow(c->listWindow)) DestroyWindow(c->listWindow);
      c->listWindow = nullptr;
      return 0;
    case WM_SETFONT: {
      // The default handler has to store the font first, since Layout asks the combo for it with
      // WM_GETFONT.
      DefWindowProcW(combo, message, wParam, lParam);
      if (c->edit) SendMessageW(c->edit, WM_SETFONT, wParam, lParam);
      Layout(combo, *c);
      return 0;
    }
    case WM_SIZE:
      if (c->itemHeight) Layout(combo, *c);
      return 0;
    case WM_COMMAND:
      // A command from a menu has a zero lParam, which would equal a missing edit, so the edit is
      // tested too.
      if (reinterpret_cast<HWND>(lParam) == c->edit && c->edit) {
        switch (HIWORD(wParam)) {
          case EN_UPDATE:
            if (!c->settingText) Notify(combo, CBN_EDITUPDATE);
            break;
          case EN_CHANGE:
            if (!c->settingText) Notify(combo, CBN_EDITCHANGE);
            break;
          case EN_SETFOCUS: Notify(combo, CBN_SETFOCUS); break;
          case EN_KILLFOCUS:
            // Leaving the edit with the list open counts as a cancel.
            if (c->list) CloseList(combo, *c, false);
            Notify(combo, CBN_KILLFOCUS);
            break;
          default: break;
        }
      }
      return 0;
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<const char16_t*>(lParam);
      if (c->edit) {
        SetEditText(combo, *c, text ? text : u"");
        return TRUE;
      }
      if (TypeOf(combo) == CBS_DROPDOWNLIST) {
        // A drop-down list has no free text, so its text can only be set to that of an entry, and
        // the search starts from the first one.
        int i = Find(*c, static_cast<WPARAM>(-1), text ? text : u"", true);
        if (i < 0) return CB_ERR;
        Select(combo, *c, static_cast<WPARAM>(i));
        return TRUE;
      }
      return DefWindowProcW(combo, message, wParam, lParam);
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      std::u16string text = c->edit ? GetWindowText(c->edit)
                            : c->current >= 0 ? c->entries[static_cast<std::size_t>(c->current)].text
                                              : std::u16string();
      if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      // A zero size must stop here, because the subtraction below would wrap to a huge count.
      if (!buffer || wParam == 0) return 0;
      // One place is kept for the ending zero: a buffer of 5 gets 4 characters, and 4 is returned.
      std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
      std::copy_n(text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case CB_ADDSTRING: return Insert(combo, *c, -1, reinterpret_cast<const char16_t*>(lParam));
    case CB_INSERTSTRING: {
      auto at = static_cast<std::int64_t>(wParam);
      // Insert takes -1 to mean the sorted place, while this message means the end even with
      // CBS_SORT, so the end is passed as a number.
      return Insert(combo, *c, at == -1 ? static_cast<std::int64_t>(c->entries.size()) : at,
                    reinterpret_cast<const char16_t*>(lParam));
    }
    case CB_DELETESTRING: {
      if (!valid(wParam)) return CB_ERR;
      auto i = static_cast<int>(wParam);
      c->entries.erase(c->entries.begin() + i);
      if (c->current == i) {
        c->current = -1;
        InvalidateRect(combo, nullptr, TRUE);
      } else if (c->current > i) {
        // The entry stays selected but has moved up by one.
        --c->current;
      }
      return static_cast<LRESULT>(c->entries.size());
    }
    case CB_RESETCONTENT:
      c->entries.clear();
      c->current = -1;
      SetEditText(combo, *c, u"");
      return CB_OKAY;
    case CB_GETCOUNT: return static_cast<LRESULT>(c->entries.size());
    case CB_GETCURSEL: return c->current;
    case CB_SETCURSEL: return Select(combo, *c, wParam);
    case CB_GETLBTEXT: {
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      if (!valid(wParam) || !buffer) return CB_ERR;
      const std::u16string& t = c->entries[wParam].text;
      // The message carries no buffer size, so the caller must have room for the CB_GETLBTEXTLEN
      // length plus the ending zero.
      std::copy(t.begin(), t.end(), buffer);
      buffer[t.size()] = 0;
      return static_cast<LRESULT>(t.size());
    }
    case CB_GETLBTEXTLEN: return valid(wParam) ? static_cast<LRESULT>(c->entries[wParam].text.size()) : CB_ERR;
    case CB_GETITEMDATA: return valid(wParam) ? c->entries[wParam].data : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid(wParam)) return CB_ERR;
      c->entries[wParam].data = lParam;
      return CB_OKAY;
    case CB_FINDSTRINGEXACT: return Find(*c, wParam, reinterpret_cast<const char16_t*>(lParam), true);
    case CB_FINDSTRING: return Find(*c, wParam, reinterpret_cast<const char16_t*>(lParam), false);
    case CB_SELECTSTRING: {
      int i = Find(*c, wParam, reinterpret_cast<const char16_t*>(lParam), false);
      return i < 0 ? CB_ERR : Select(combo, *c, static_cast<WPARAM>(i));
    }
    case CB_SETEDITSEL: {
      if (!c->edit) return CB_ERR;
      // The positions are 16-bit signed, so 0xFFFF reads as -1, which EM_SETSEL takes as no
      // selection at the start or as the end of the text at the end.
      auto start = static_cast<std::int16_t>(LOWORD(static_cast<std::uint64_t>(lParam)));
      auto end = static_cast<std::int16_t>(HIWORD(static_cast<std::uint64_t>(lParam)));
      SendMessageW(c->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<std::int64_t>(start)), end);
      return TRUE;
    }
    case CB_GETEDITSEL:
      if (!c->edit) return CB_ERR;
      return SendMessageW(c->edit, EM_GETSEL, wParam, lParam);
    case CB_LIMITTEXT:
      if (!c->edit) return CB_ERR;
      SendMessageW(c->edit, EM_LIMITTEXT, wParam, 0);
      return TRUE;
    case CB_GETITEMHEIGHT:
      // Index -1 asks for the field; the other values get the row height, which all entries share.
      if (static_cast<std::int64_t>(wParam) == -1) return FieldHeight(*c);
      return c->itemHeight;
    case CB_SETITEMHEIGHT:
      if (static_cast<std::int64_t>(lParam) <= 0 || lParam > 255) return CB_ERR;
      c->itemHeight = static_cast<int>(lParam);
      return CB_OKAY;
    case CB_GETDROPPEDWIDTH: {
      RECT wr;
      GetWindowRect(combo, &wr);
      return std::max<int>(c->droppedWidth, wr.right - wr.left);
    }
    case CB_SETDROPPEDWIDTH: {
      RECT wr;
      GetWindowRect(combo, &wr);
      c->droppedWidth = static_cast<int>(wParam);
      return std::max<int>(c->droppedWidth, wr.right - wr.left);
    }
    case CB_SHOWDROPDOWN:
      if (wParam) OpenList(combo, *c);
      else CloseList(combo, *c, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return c->list ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return CB_ERR;
      // Covers the field and the list as it would be when dropped, whether or not it is open.
      RECT wr;
      GetWindowRect(combo, &wr);
      *r = {wr.left, wr.top, wr.left + std::max<int>(c->droppedWidth, wr.right - wr.left),
            wr.top + FieldHeight(*c) + ListHeight(*c)};
      return TRUE;
    }
    case CB_GETCOMBOBOXINFO: {
      auto* info = reinterpret_cast<COMBOBOXINFO*>(lParam);
      if (!info) return FALSE;
      RECT cr;
      GetClientRect(combo, &cr);
      info->rcButton = ButtonRect(combo);
      info->rcItem = {3, 3, info->rcButton.left - 1, cr.bottom - 3};
      info->stateButton = c->list ? 0x8 : 0;  // STATE_SYSTEM_PRESSED
      info->hwndCombo = combo;
      info->hwndItem = c->edit ? c->edit : combo;
      info->hwndList = c->listWindow;
      info->listHeight = ListHeight(*c);
      return TRUE;
    }
    case WM_GETDLGCODE: return DialogCode(*c, DLGC_WANTARROWS | DLGC_WANTCHARS, wParam, lParam);
    case WM_SETFOCUS:
      if (c->edit) {
        // The focus goes on to the edit, whose EN_SETFOCUS gives the parent its CBN_SETFOCUS;
        // notifying here as well would report it twice.
        SetFocus(c->edit);
        SendMessageW(c->edit, EM_SETSEL, 0, -1);
      } else {
        InvalidateRect(combo, nullptr, TRUE);
        Notify(combo, CBN_SETFOCUS);
      }
      return 0;
    case WM_KILLFOCUS:
      // With an edit, this message only means that the focus went to the edit. The real loss is
      // reported through EN_KILLFOCUS.
      if (!c->edit) {
        if (c->list) CloseList(combo, *c, false);
        InvalidateRect(combo, nullptr, TRUE);
        Notify(combo, CBN_KILLFOCUS);
      }
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (ComboKey(combo, *c, static_cast<int>(wParam))) return 0;
      return DefWindowProcW(combo, message, wParam, lParam);
    case WM_CHAR:
      if (!c->edit && wParam > u' ') {  // a drop-down list selects by its first letter
        char16_t ch[2] = {static_cast<char16_t>(wParam), 0};
        // Starting after the current entry makes repeated presses go round: with Apple, Avocado
        // and Banana and Apple current, the letter a gives Avocado and then Apple again.
        int i = Find(*c, static_cast<WPARAM>(c->current), ch, false);
        if (i >= 0) Choose(combo, *c, i);
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!IsWindowEnabled(combo)) return 0;
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT b = ButtonRect(combo);
      bool onButton = p.x >= b.left;
      // With an edit only the button drops the list; without one, the whole field does.
      if (c->edit && !onButton) return 0;
      SetFocus(c->edit ? c->edit : combo);
      if (c->list) CloseList(combo, *c, false);
      else OpenList(combo, *c);
      return 0;
    }
    case WM_ENABLE:
      // The edit is a window of its own and would otherwise go on taking input while the combo is
      // disabled.
      if (c->edit) EnableWindow(c->edit, wParam != 0);
      InvalidateRect(combo, nullptr, TRUE);
      return 0;
    case WM_PAINT: PaintCombo(combo, *c, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(combo, message, wParam, lParam);
  }
}
}  // namespace

void detail::EnsureComboBoxClasses() {
  RegisterControlClass(WC_COMBOBOXW, &ComboProc, 8, CS_DBLCLKS | CS_PARENTDC);
  // The list needs no extra bytes, since it finds the combo's record through its user data.
  RegisterControlClass(kComboListClassName, &ListProc, 0, CS_DBLCLKS | CS_SAVEBITS);
}

BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info) {
  if (!IsWindow(combo)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The combo's own procedure fills the record, so a null info answers FALSE there.
  return static_cast<BOOL>(SendMessageW(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(info)));
}

}  // namespace zwin
