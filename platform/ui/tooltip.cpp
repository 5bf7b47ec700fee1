// The tooltip control: tools, relayed mouse messages, the delays on layer timers, the text asked
// for by TTN_NEEDTEXTW / TTN_NEEDTEXTA, wrapping and the look.
#include <algorithm>
#include <cstring>

#include "platform/ui/control_painting.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/standard_controls.h"

namespace zwin {
using namespace detail;

namespace {
// Both timers are used as one-shots: WM_TIMER kills whichever fired before acting on it. The first
// delays showing, the second limits how long a tip stays.
constexpr UINT_PTR kInitialTimer = 1, kPopTimer = 2;

// With TTF_IDISHWND, id holds a window handle and rect is ignored. Otherwise rect is an area in
// hwnd's client coordinates. hwnd receives the text request when callback is set.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect;
  bool callback = false;
  std::u16string text;
  LPARAM data = 0;
};

// hot and shown are indices into tools, or -1. They differ on purpose: after a tip times out,
// shown is -1 but hot stays, so moving within the same tool does not bring the tip back.
struct Tips {
  std::vector<Tool> tools;
  int hot = -1;      // the tool under the cursor
  int shown = -1;    // the tool whose tip shows
  POINT cursor;      // screen
  bool active = true;
  int maxWidth = -1;
  UINT initial = 500, autopop = 5000;
};

bool Same(const Tool& a, const TOOLINFOW& b) { return a.hwnd == b.hwnd && a.id == b.uId; }

// The first match in insertion order wins, so of two overlapping rectangles the one added earlier
// supplies the tip.
int ToolAt(const Tips& t, HWND hwnd, POINT client) {
  for (std::size_t i = 0; i < t.tools.size(); ++i) {
    const Tool& tool = t.tools[i];
    if (tool.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(tool.id) == hwnd) return static_cast<int>(i);
    } else if (tool.hwnd == hwnd && PtInRect(tool.rect, client)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Sends a tool's window the request for its text (either record), the buffer ready in szText.
template <class Info>
void Ask(HWND tip, const Tool& tool, UINT code, Info& info) {
  info.hdr = {tip, tool.id, code};
  info.uFlags = tool.flags;
  info.lParam = tool.data;
  // Pointing lpszText at the record's own buffer lets the handler either fill szText or replace
  // the pointer. TextOf tells the two apart by comparing them.
  info.lpszText = info.szText;
  SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
}

// Fixed text is returned at once. Callback text is fetched on each showing, after asking the
// window whether it wants the ANSI or the wide record; ANSI answers are read as UTF-8. An empty
// result makes Show give up.
std::u16string TextOf(HWND tip, const Tool& tool) {
  if (!tool.callback) return tool.text;
  if (!IsWindow(tool.hwnd)) return {};
  LRESULT format = SendMessageW(tool.hwnd, WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(tip), NF_QUERY);
  if (format == NFR_ANSI) {
    NMTTDISPINFOA info;
    Ask(tip, tool, TTN_NEEDTEXTA, info);
    if (!info.lpszText) return {};
    const char* s = info.lpszText == info.szText ? info.szText : info.lpszText;
    // The built-in buffer may be filled to the end without a terminator, so its length is bounded.
    // A pointer supplied by the handler has to be terminated.
    std::size_t n = info.lpszText == info.szText ? strnlen(info.szText, sizeof info.szText) : std::strlen(s);
    return Utf16FromUtf8(std::string_view(s, n));
  }
  NMTTDISPINFOW info;
  Ask(tip, tool, TTN_NEEDTEXTW, info);
  // The callback marker is not a real address and must not be read as text.
  if (!info.lpszText || info.lpszText == LPSTR_TEXTCALLBACKW) return {};
  if (info.lpszText == info.szText) {
    std::size_t n = 0;
    while (n < 80 && info.szText[n]) ++n;
    return std::u16string(info.szText, n);
  }
  return info.lpszText;
}

void Hide(HWND tip, Tips& t) {
  // Killed even when no tip shows, so a leftover timer cannot cut short a later tip.
  KillTimer(tip, kPopTimer);
  if (t.shown < 0) return;
  t.shown = -1;
  ShowWindow(tip, SW_HIDE);
}

void Show(HWND tip, Tips& t) {
  if (t.hot < 0 || !t.active) return;
  // A copy, because TextOf sends messages to the tool's window, and its handler may change the
  // tool list and leave a reference dangling.
  const Tool tool = t.tools[static_cast<std::size_t>(t.hot)];
  std::u16string text = TextOf(tip, tool);
  if (text.empty()) return;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(tip, WM_GETFONT, 0, 0));
  SIZE ext = TextExtentInFont(font, text);
  int width = ext.cx, height = ext.cy;
  if (t.maxWidth > 0 && width > t.maxWidth) {
    // Wrapped at words: measured by the drawing service on a screen context.
    HDC dc = GetDC(nullptr);
    // DT_CALCRECT draws nothing: it takes the width from r and writes back the wrapped size. If no
    // context is available, the unwrapped size stands.
    RECT r{0, 0, t.maxWidth, 0};
    HFONT old = (dc && font) ? SelectObject(dc, font) : nullptr;
    if (dc) {
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      if (old) SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
      width = r.right;
      height = r.bottom;
    }
  }
  SetWindowTextW(tip, text.c_str());
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // The additions match Paint's margins, 4 pixels at each side and 3 above and below.
  int w = width + 8, h = height + 6;
  // On a 1920 by 1080 screen, a 100 by 20 tip for a cursor at (1900, 1070) lands at (1820, 1060).
  // The inner max keeps the upper bound from going below 0 for an oversized tip, as std::clamp
  // requires ordered bounds.
  int x = std::clamp<int>(t.cursor.x, 0, std::max(sw - w, 0)), y = std::clamp<int>(t.cursor.y + 20, 0, std::max(sh - h, 0));
  t.shown = t.hot;
  SetWindowPos(tip, HWND_TOP, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SetTimer(tip, kPopTimer, t.autopop, nullptr);
}

void Paint(HWND tip, const Tips& t, HDC given) {
  ControlPainting painting(tip, given);
  HDC dc = painting.dc();
  if (!dc) return;
  RECT c;
  GetClientRect(tip, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_INFOBK));
  FrameRect(dc, &c, GetSysColorBrush(COLOR_WINDOWFRAME));
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  // Show stored the text as the window text, so repainting does not ask the tool's window again.
  std::u16string text = GetWindowText(tip);
  RECT r{c.left + 4, c.top + 3, c.right - 4, c.bottom - 3};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, (t.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX);
}

LRESULT TipProc(HWND tip, UINT message, WPARAM wParam, LPARAM lParam) {
  Tips* t = ControlState<Tips>(tip, message);
  if (!t) return DefWindowProcW(tip, message, wParam, lParam);
  switch (message) {
    case TTM_ADDTOOLW:
    case TTM_UPDATETIPTEXTW:
    case TTM_NEWTOOLRECTW: {
      auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
      if (!info) return FALSE;
      Tool* found = nullptr;
      for (Tool& tool : t->tools)
        if (Same(tool, *info) && (message != TTM_ADDTOOLW || (info->uFlags & TTF_IDISHWND))) found = &tool;
      if (message == TTM_ADDTOOLW && !found) {
        // Rectangle tools may share an id: each addition is a tool of its own.
        t->tools.push_back({});
        // Taken after push_back, since growing the vector may move its elements.
        found = &t->tools.back();
      }
      if (!found) return FALSE;
      // TTM_UPDATETIPTEXTW changes only the text, TTM_NEWTOOLRECTW only the rectangle, and
      // TTM_ADDTOOLW everything.
      if (message != TTM_UPDATETIPTEXTW) {
        found->rect = info->rect;
        if (message == TTM_NEWTOOLRECTW) return TRUE;
        found->flags = info->uFlags;
        found->hwnd = info->hwnd;
        found->id = info->uId;
        found->data = info->lParam;
      }
      found->callback = info->lpszText == LPSTR_TEXTCALLBACKW;
      found->text = (!found->callback && info->lpszText) ? std::u16string(info->lpszText) : std::u16string();
      return TRUE;
    }
    case TTM_DELTOOLW: {
      auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
      if (!info) return 0;
      // Erasing shifts the later indices, so the tip is hidden and hot cleared first. An initial
      // timer still running then finds hot at -1 and shows nothing.
      Hide(tip, *t);
      t->hot = -1;
      std::erase_if(t->tools, [&](const Tool& tool) { return Same(tool, *info); });
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(t->tools.size());
    case TTM_ACTIVATE:
      t->active = wParam != 0;
      if (!t->active) Hide(tip, *t);
      return 0;
    case TTM_SETDELAYTIME: {
      auto ms = static_cast<UINT>(LOWORD(static_cast<std::uint64_t>(lParam)));
      if (wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC) t->initial = ms;
      // An automatic delay of 500 gives 500 for the first showing and 5000 for the stay, the same
      // as the defaults. Timers already running keep their interval.
      if (wParam == TTDT_AUTOPOP || wParam == TTDT_AUTOMATIC) t->autopop = wParam == TTDT_AUTOMATIC ? ms * 10 : ms;
      return 0;
    }
    case TTM_SETMAXTIPWIDTH: {
      int old = t->maxWidth;
      t->maxWidth = static_cast<int>(lParam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return t->maxWidth;
    case TTM_POP: Hide(tip, *t); return 0;
    case TTM_RELAYEVENT: {
      auto* msg = reinterpret_cast<const MSG*>(lParam);
      if (!msg) return 0;
      if (msg->message == WM_MOUSEMOVE) {
        POINT client{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        POINT screen = client;
        ClientToScreen(msg->hwnd, &screen);
        // Updated on every relayed move, so the tip appears where the cursor rests when the timer
        // fires.
        t->cursor = screen;
        int hot = ToolAt(*t, msg->hwnd, client);
        // Only a change of tool restarts the delay. Moving on to no tool hides the tip and leaves
        // the timer off.
        if (hot != t->hot) {
          Hide(tip, *t);
          t->hot = hot;
          KillTimer(tip, kInitialTimer);
          if (hot >= 0) SetTimer(tip, kInitialTimer, t->initial, nullptr);
        }
      } else if ((msg->message >= WM_LBUTTONDOWN && msg->message <= WM_MBUTTONDBLCLK) || msg->message == WM_MOUSEWHEEL) {
        KillTimer(tip, kInitialTimer);
        Hide(tip, *t);
      }
      return 0;
    }
    case WM_TIMER:
      KillTimer(tip, wParam);
      if (wParam == kInitialTimer) Show(tip, *t);
      else if (wParam == kPopTimer) Hide(tip, *t);
      return 0;
    // Lets the mouse through to the window below, so a tip under the cursor does not interrupt its
    // tool's mouse moves.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT: Paint(tip, *t, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(tip, message, wParam, lParam);
  }
}
}  // namespace

void detail::EnsureTooltipClass() { RegisterControlClass(TOOLTIPS_CLASSW, &TipProc, 8, CS_SAVEBITS); }

}  // namespace zwin
