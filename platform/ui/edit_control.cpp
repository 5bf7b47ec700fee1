// The edit control: single-line text with an anchor and a caret, typing and editing keys, the
// selection messages, notifications and its classic look.
#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/standard_controls.h"

namespace zwin {
using namespace detail;

namespace {
// Extra bytes: anchor, caret, first shown pixel (horizontal scroll), limit (0: none), modified.
constexpr int kAnchor = 0, kCaret = 8, kScroll = 16, kLimit = 24, kModified = 32;

// Keeps the control's state in the window's own extra bytes, in slots eight bytes apart because
// GetWindowLongPtrW moves pointer-sized values. The text itself is the window text, so anchor and
// caret are only indices into a string stored elsewhere; ReplaceSelection, ScrollToCaret and Paint
// clamp them again before use.
int Get(HWND h, int at) { return static_cast<int>(GetWindowLongPtrW(h, at)); }
void Set(HWND h, int at, int v) { SetWindowLongPtrW(h, at, v); }
DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }

// The message is sent, not posted: the parent's handler runs before this returns, so callers
// finish their changes to text and selection first.
void Notify(HWND hwnd, WORD code) {
  if (HWND parent = GetParent(hwnd))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(GetDlgCtrlID(hwnd)), code),
                 reinterpret_cast<LPARAM>(hwnd));
}

// Clamps both ends to the text but keeps their order, since an anchor behind the caret is how a
// leftward selection is held: with 5 characters, (7, 2) is stored as anchor 5, caret 2.
void SetSelection(HWND hwnd, int anchor, int caret) {
  int n = static_cast<int>(GetWindowText(hwnd).size());
  Set(hwnd, kAnchor, std::clamp(anchor, 0, n));
  Set(hwnd, kCaret, std::clamp(caret, 0, n));
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Replaces the selection with text (by the user when notify): the caret follows the new text.
void ReplaceSelection(HWND hwnd, std::u16string_view insert, bool notify) {
  std::u16string t = GetWindowText(hwnd);
  int a = Get(hwnd, kAnchor), c = Get(hwnd, kCaret);
  // Anchor and caret may stand in either order, so the lower one starts the range and the higher
  // one ends it.
  auto from = static_cast<std::size_t>(std::clamp(std::min(a, c), 0, static_cast<int>(t.size())));
  auto to = static_cast<std::size_t>(std::clamp(std::max(a, c), 0, static_cast<int>(t.size())));
  int limit = Get(hwnd, kLimit);
  // The room is counted after the selection is gone: with limit 10, 9 characters and 3 of them
  // selected, 6 remain and 4 may come in. The floor of zero covers text already longer than the
  // limit; the selection is then still removed but nothing is inserted.
  std::size_t room = limit > 0 ? static_cast<std::size_t>(std::max<std::int64_t>(limit - static_cast<std::int64_t>(t.size() - (to - from)), 0))
                               : insert.size();
  insert = insert.substr(0, std::min(room, insert.size()));
  t.replace(from, to - from, insert);
  // Calls DefWindowProcW directly, because WM_SETTEXT through EditProc would reset caret, scroll
  // and modified flag and send its own notifications.
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  int at = static_cast<int>(from + insert.size());
  Set(hwnd, kAnchor, at);
  Set(hwnd, kCaret, at);
  Set(hwnd, kModified, 1);
  InvalidateRect(hwnd, nullptr, TRUE);
  if (notify) {
    Notify(hwnd, EN_UPDATE);
    Notify(hwnd, EN_CHANGE);
  }
}

int TextWidth(HWND hwnd, std::u16string_view text) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  return TextExtentInFont(font, text).cx;
}

// Keeps the caret inside the client area by the horizontal scroll.
void ScrollToCaret(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  std::u16string t = GetWindowText(hwnd);
  int caretX = TextWidth(hwnd, std::u16string_view(t).substr(0, static_cast<std::size_t>(std::clamp(Get(hwnd, kCaret), 0, static_cast<int>(t.size())))));
  // The 4 pixels are the 2-pixel left margin at which Paint starts the text and the same on the
  // right; the minimum of 1 serves very narrow windows.
  int scroll = Get(hwnd, kScroll), width = std::max<int>(c.right - 4, 1);
  // Scrolls no further than needed. With width 100, a caret at 130 gives scroll 30; moving it back
  // to 20 then gives scroll 20, and positions between 30 and 130 would have left the scroll alone.
  if (caretX - scroll > width) scroll = caretX - width;
  if (caretX < scroll) scroll = caretX;
  if (scroll != Get(hwnd, kScroll)) {
    Set(hwnd, kScroll, std::max(scroll, 0));
    InvalidateRect(hwnd, nullptr, TRUE);
  }
}

void Paint(HWND hwnd, HDC given) {
  PAINTSTRUCT ps;
  // A device context handed in through wParam belongs to the caller, so BeginPaint and EndPaint
  // are used only when there is none.
  HDC dc = given ? given : BeginPaint(hwnd, &ps);
  if (dc) {
    DWORD style = StyleOf(hwnd);
    bool enabled = IsWindowEnabled(hwnd), focused = GetFocus() == hwnd;
    RECT c;
    GetClientRect(hwnd, &c);
    FillRect(dc, &c, GetSysColorBrush((enabled && !(style & ES_READONLY)) ? COLOR_WINDOW : COLOR_3DFACE));
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    HFONT old = font ? SelectObject(dc, font) : nullptr;
    std::u16string t = GetWindowText(hwnd);
    // Masks a local copy of the same length, so anchor and caret still index it correctly.
    if (style & ES_PASSWORD) t.assign(t.size(), u'*');
    int n = static_cast<int>(t.size());
    int a = std::clamp(Get(hwnd, kAnchor), 0, n), k = std::clamp(Get(hwnd, kCaret), 0, n);
    int from = std::min(a, k), to = std::max(a, k);
    int x0 = 2 - Get(hwnd, kScroll);
    // The height of a fixed letter centres the line, so it has the same place when the text is
    // empty.
    SIZE line = TextExtentInFont(font, u"X");
    int y = std::max<int>((c.bottom - line.cy) / 2, 0);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    TextOutW(dc, x0, y, t.c_str(), n);
    // The selected part is drawn a second time over the whole line, and only with the focus;
    // without it the selection is kept but not shown.
    if (focused && to > from) {
      int sx = x0 + TextWidth(hwnd, std::u16string_view(t).substr(0, static_cast<std::size_t>(from)));
      int ex = x0 + TextWidth(hwnd, std::u16string_view(t).substr(0, static_cast<std::size_t>(to)));
      RECT sel{sx, y, ex, y + line.cy};
      FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      TextOutW(dc, sx, y, t.c_str() + from, to - from);
    }
    if (focused && enabled) {
      int cx = x0 + TextWidth(hwnd, std::u16string_view(t).substr(0, static_cast<std::size_t>(k)));
      RECT caret{cx, y, cx + 1, y + line.cy};
      FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
    if (old) SelectObject(dc, old);
  }
  if (!given) EndPaint(hwnd, &ps);
}

void Key(HWND hwnd, int vk) {
  std::u16string t = GetWindowText(hwnd);
  int n = static_cast<int>(t.size());
  int a = Get(hwnd, kAnchor), c = Get(hwnd, kCaret);
  bool shift = GetKeyState(VK_SHIFT) < 0;
  int to = c;
  switch (vk) {
    // Without Shift an existing selection collapses to its left end instead of stepping: anchor 2,
    // caret 5 goes to 2. With Shift the anchor stays and the caret goes to 4.
    case VK_LEFT: to = (!shift && a != c) ? std::min(a, c) : c - 1; break;
    case VK_RIGHT: to = (!shift && a != c) ? std::max(a, c) : c + 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n; break;
    case VK_DELETE:
      if (StyleOf(hwnd) & ES_READONLY) return;
      // With nothing selected, the character after the caret is made the selection for
      // ReplaceSelection to remove. At the end of the text there is none, and no notification goes
      // out.
      if (a == c) {
        if (c >= n) return;
        Set(hwnd, kCaret, c + 1);
      }
      ReplaceSelection(hwnd, u"", true);
      ScrollToCaret(hwnd);
      return;
    default: return;
  }
  to = std::clamp(to, 0, n);
  SetSelection(hwnd, shift ? a : to, to);
  ScrollToCaret(hwnd);
}
}  // namespace

LRESULT detail::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      // The text is stored and the state reset before the parent is told, so a handler that asks
      // already sees the new text and a clear modified flag.
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      Set(hwnd, kAnchor, 0);
      Set(hwnd, kCaret, 0);
      Set(hwnd, kScroll, 0);
      Set(hwnd, kModified, 0);
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_UPDATE);
      Notify(hwnd, EN_CHANGE);  // as Win32, a set text is a change too
      return r;
    }
    case WM_CHAR: {
      DWORD style = StyleOf(hwnd);
      if (style & ES_READONLY) return 0;
      auto ch = static_cast<char16_t>(wParam);
      if (ch == 8) {  // backspace: the selection, else the character before the caret
        int a = Get(hwnd, kAnchor), c = Get(hwnd, kCaret);
        if (a == c) {
          if (c == 0) return 0;
          // The character before the caret becomes the selection: caret 4 sets anchor 3, and
          // ReplaceSelection removes that one character.
          Set(hwnd, kAnchor, c - 1);
        }
        ReplaceSelection(hwnd, u"", true);
      } else if (ch >= 0x20) {
        // ES_NUMBER filters typed characters only; text from WM_SETTEXT or EM_REPLACESEL does not
        // pass here.
        if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) return 0;
        ReplaceSelection(hwnd, std::u16string_view(&ch, 1), true);
      } else {
        return 0;
      }
      ScrollToCaret(hwnd);
      return 0;
    }
    case WM_KEYDOWN: Key(hwnd, static_cast<int>(wParam)); return 0;
    case EM_GETSEL: {
      int a = Get(hwnd, kAnchor), c = Get(hwnd, kCaret);
      int from = std::min(a, c), to = std::max(a, c);
      if (auto* s = reinterpret_cast<DWORD*>(wParam)) *s = static_cast<DWORD>(from);
      if (auto* e = reinterpret_cast<DWORD*>(lParam)) *e = static_cast<DWORD>(to);
      // The packed result has 16 bits for each end, so positions above 65535 come back whole only
      // through the two pointers, either of which may be null.
      return static_cast<LRESULT>(MAKELPARAM(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)) & 0xFFFFFFFF);
    }
    case EM_SETSEL: {
      int start = static_cast<int>(static_cast<std::int64_t>(wParam)), end = static_cast<int>(lParam);
      int n = static_cast<int>(GetWindowText(hwnd).size());
      if (start == -1) {  // no selection; the caret stays
        int c = Get(hwnd, kCaret);
        SetSelection(hwnd, c, c);
        return 0;
      }
      // An end of -1 means the end of the text: (0, -1) on 5 characters selects 0 to 5 with the
      // caret at 5.
      if (end < 0 || end > n) end = n;
      SetSelection(hwnd, start, end);
      return 0;
    }
    case EM_REPLACESEL: {
      auto* text = reinterpret_cast<const char16_t*>(lParam);
      // Null text inserts nothing and so deletes the selection. ES_READONLY holds back typing, not
      // this message.
      ReplaceSelection(hwnd, text ? std::u16string_view(text) : std::u16string_view(), true);
      ScrollToCaret(hwnd);
      return 0;
    }
    case EM_SCROLLCARET: ScrollToCaret(hwnd); return TRUE;
    case EM_LIMITTEXT: Set(hwnd, kLimit, static_cast<int>(wParam)); return 0;
    case EM_GETLIMITTEXT: return Get(hwnd, kLimit) > 0 ? Get(hwnd, kLimit) : 0x7FFFFFFE;
    case EM_GETMODIFY: return Get(hwnd, kModified);
    case EM_SETMODIFY: Set(hwnd, kModified, wParam ? 1 : 0); return 0;
    case EM_SETREADONLY: {
      DWORD style = StyleOf(hwnd);
      SetWindowLongPtrW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case WM_SETFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      // The caret goes to the character boundary nearest the press.
      std::u16string t = GetWindowText(hwnd);
      // Undoes the offset Paint applies, turning the press into a distance from the start of the
      // text. Boundary 0 is the first candidate: with boundaries at 0, 8 and 16, x = 11 gives
      // distances 11, 3 and 5, so the caret goes to 1. A tie keeps the earlier boundary.
      int x = GET_X_LPARAM(lParam) - 2 + Get(hwnd, kScroll), best = 0, bestDistance = x < 0 ? -x : x;
      for (int i = 1; i <= static_cast<int>(t.size()); ++i) {
        int d = TextWidth(hwnd, std::u16string_view(t).substr(0, static_cast<std::size_t>(i))) - x;
        if (d < 0) d = -d;
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      SetSelection(hwnd, best, best);
      return 0;
    }
    case WM_PAINT: Paint(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    // Paint fills the whole client area itself, so erasing is reported as done.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace zwin
