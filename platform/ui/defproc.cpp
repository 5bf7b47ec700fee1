// The default window procedure and the sizing loop.
#include <algorithm>
#include <cstring>

#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/menu.h"
#include "platform/ui/nonclient.h"

namespace zwin {
using namespace detail;

namespace {
// Answers the messages a window leaves to the system and turns presses on its frame into moves,
// sizing, menus or closing. Hit testing names the part under the pointer, and DefWindowProcW turns
// that code into a cursor or, on a press, into a command, a menu, a scroll or MouseSizingLoop. The
// mouse loop and SizeWindowByEdge both size through MovedByEdge and SizingStep, so WM_SIZING and
// the tracking limits apply to either. Window records are touched under L().mutex, and the lock is
// dropped before a message is sent, so handlers run without it.
LRESULT DefaultHitTest(HWND hwnd, POINT p) {
  DWORD style, exStyle;
  RECT r, in;
  {
    // The style and rectangles are copied here, and the tests below work on the copies after the
    // lock is gone.
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return HTNOWHERE;
    style = w->style;
    exStyle = w->exStyle;
    r = ScreenRectOf(*w);
    in = InsetsOf(*w);
  }
  if (!PtInRect(r, p)) return HTNOWHERE;
  // The client area is the window less its insets: a window of {100, 100, 300, 250} with insets 4,
  // 23, 4, 4 has the client {104, 123, 296, 246}.
  RECT client{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
  if (PtInRect(client, p)) return HTCLIENT;
  // MenuBarRect counts from the window's corner, so the screen point is shifted before the test. A
  // bar without height means there is no menu to hit.
  if (RECT bar = MenuBarRect(hwnd); bar.bottom > bar.top) {
    POINT w{p.x - r.left, p.y - r.top};
    if (PtInRect(bar, w)) return HTMENU;
  }
  int sb = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  bool v = style & WS_VSCROLL, h = style & WS_HSCROLL;
  if (v && h && p.x >= client.right && p.y >= client.bottom && p.x < client.right + sb && p.y < client.bottom + sh)
    return (style & WS_CHILD) ? HTSIZE : HTSIZE;
  // The bars lie just outside the client area, and the ranges are half open: with client.right at
  // 296 and a bar 16 wide, x from 296 to 311 belongs to the bar.
  if (v && p.x >= client.right && p.x < client.right + sb && p.y >= client.top && p.y < client.bottom) return HTVSCROLL;
  if (h && p.y >= client.bottom && p.y < client.bottom + sh && p.x >= client.left && p.x < client.right) return HTHSCROLL;
  // WS_CAPTION consists of two bits, one of which is WS_BORDER, so the whole mask is compared; a
  // plain border would pass a nonzero test.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    // The left inset also holds the client edge, which lies inside the caption's level, so it is
    // taken off: an inset of 6 with an edge of 2 leaves a frame of 4.
    int frame = in.left - ((exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 0);
    int capTop = r.top + frame, capBottom = capTop + GetSystemMetrics(SM_CYCAPTION);
    if (p.y >= capTop && p.y < capBottom && p.x >= r.left + frame && p.x < r.right - frame) {
      // The close button takes the last SM_CXSIZE pixels of the caption, so it has to be tested
      // before HTCAPTION.
      if ((style & WS_SYSMENU) && p.x >= r.right - frame - GetSystemMetrics(SM_CXSIZE)) return HTCLOSE;
      return HTCAPTION;
    }
  }
  if (style & WS_THICKFRAME) {
    int f = GetSystemMetrics(SM_CXFRAME);
    bool left = p.x < r.left + f, right = p.x >= r.right - f, top = p.y < r.top + f, bottom = p.y >= r.bottom - f;
    // Corners come before sides, because a point in a corner sets two of the flags and would
    // otherwise be reported as a plain side.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  return HTBORDER;
}

// Returns 0 for a hit that sizes nothing. That is also the value of kMoveWhole, so the caller must
// test the result before starting a loop with it. The size grip counts as the bottom right corner.
WPARAM EdgeOfHit(LRESULT hit) {
  switch (hit) {
    case HTLEFT: return WMSZ_LEFT;
    case HTRIGHT: return WMSZ_RIGHT;
    case HTTOP: return WMSZ_TOP;
    case HTTOPLEFT: return WMSZ_TOPLEFT;
    case HTTOPRIGHT: return WMSZ_TOPRIGHT;
    case HTBOTTOM: return WMSZ_BOTTOM;
    case HTBOTTOMLEFT: return WMSZ_BOTTOMLEFT;
    case HTBOTTOMRIGHT: case HTSIZE: return WMSZ_BOTTOMRIGHT;
    default: return 0;
  }
}

// One step of sizing: the proposed rectangle (screen, or parent client for a child) goes through
// WM_SIZING and the tracking limits of WM_GETMINMAXINFO, then the window moves.
void SizingStep(HWND hwnd, WPARAM edge, RECT proposed) {
  // The handler may rewrite the rectangle through the pointer, so this comes before the limits,
  // which then hold for its answer too.
  SendMessageW(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&proposed));
  MINMAXINFO mmi;
  // These are the defaults a window gets when its WM_GETMINMAXINFO handler leaves the structure
  // alone.
  mmi.ptMaxSize = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXSCREEN) + 24, GetSystemMetrics(SM_CYSCREEN) + 24};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  // A proposed width of 50 with a minimum of 112 becomes 112, and so does an inverted, negative
  // one. The minimum must not exceed the maximum, as std::clamp requires.
  LONG w = std::clamp<LONG>(proposed.right - proposed.left, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
  LONG h = std::clamp<LONG>(proposed.bottom - proposed.top, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
  bool leftEdge = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
  bool topEdge = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  // The side opposite the dragged edge stays where it is: dragging the left edge with the right at
  // 300 and a limited width of 112 puts the left at 188.
  if (leftEdge) proposed.left = proposed.right - w; else proposed.right = proposed.left + w;
  if (topEdge) proposed.top = proposed.bottom - h; else proposed.bottom = proposed.top + h;
  SetWindowPos(hwnd, nullptr, proposed.left, proposed.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives a copy taken under the lock, or an empty rectangle when the window no longer exists.
RECT OwnRect(HWND hwnd) {  // in the coordinates SetWindowPos takes
  std::lock_guard lock(L().mutex);
  Window* w = Find(hwnd);
  return w ? w->rect : RECT{};
}

// The "edge" of a move by the caption: the whole rectangle follows the pointer.
constexpr WPARAM kMoveWhole = 0;

// Works on a copy, so the caller's rectangle keeps its values: {10, 10, 110, 60} with WMSZ_LEFT
// and dx 5 gives {15, 10, 110, 60}. Edges may cross here; SizingStep puts that right. An unknown
// edge changes nothing.
RECT MovedByEdge(RECT r, WPARAM edge, int dx, int dy) {
  switch (edge) {
    case kMoveWhole: r.left += dx; r.right += dx; r.top += dy; r.bottom += dy; break;
    case WMSZ_LEFT: r.left += dx; break;
    case WMSZ_RIGHT: r.right += dx; break;
    case WMSZ_TOP: r.top += dy; break;
    case WMSZ_BOTTOM: r.bottom += dy; break;
    case WMSZ_TOPLEFT: r.left += dx; r.top += dy; break;
    case WMSZ_TOPRIGHT: r.right += dx; r.top += dy; break;
    case WMSZ_BOTTOMLEFT: r.left += dx; r.bottom += dy; break;
    case WMSZ_BOTTOMRIGHT: r.right += dx; r.bottom += dy; break;
    default: break;
  }
  return r;
}

// The mouse sizing loop started by a button press on a sizing border: capture, then every move
// is a sizing step until the button is released or the capture is lost.
void MouseSizingLoop(HWND hwnd, WPARAM edge, POINT start) {
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  // Each step starts from this rectangle rather than from the last one, so steps cut short by the
  // limits do not add up to a drift. Escape also returns to it.
  RECT base = OwnRect(hwnd);
  SetCapture(hwnd);
  MSG msg;
  bool quit = false;
  // The capture is the loop's condition: whoever releases it, as WM_CANCELMODE does below, ends
  // the sizing.
  while (GetCapture() == hwnd) {
    LoopMessage got = GetLoopMessage(&msg);
    if (got == LoopMessage::kServed) continue;
    if (got == LoopMessage::kQuit) {
      quit = true;
      break;
    }
    if (msg.message == WM_MOUSEMOVE && msg.hwnd == hwnd) {
      POINT p = msg.pt;
      // Only the distance from the press counts, so screen points also serve a child whose
      // rectangle is in parent coordinates. From (200, 100) to (230, 90) gives dx 30 and dy -10.
      RECT moved = MovedByEdge(base, edge, p.x - start.x, p.y - start.y);
      // A move keeps the size, so it skips WM_SIZING and the limits.
      if (edge == kMoveWhole)
        SetWindowPos(hwnd, nullptr, moved.left, moved.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      else
        SizingStep(hwnd, edge, moved);
    } else if (msg.message == WM_LBUTTONUP) {
      // The release is used up here and not dispatched to the window.
      break;
    } else if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      SetWindowPos(hwnd, nullptr, base.left, base.top, base.right - base.left, base.bottom - base.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    } else {
      // Other messages still reach their windows, so painting and the like go on during the drag.
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The loop has taken the quit message, so it is posted again for the loop outside. The exit code
  // is still in msg because nothing was fetched after it.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  // The capture may already belong to another window, and then it must be left alone.
  if (GetCapture() == hwnd) ReleaseCapture();
  SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

LRESULT SysCommand(HWND hwnd, WPARAM command) {
  // The low four bits of a system command are reserved for the system, so they are masked off:
  // 0xF063 counts as SC_CLOSE, 0xF060.
  switch (command & 0xFFF0) {
    case SC_CLOSE: {
      DWORD clsStyle = GetClassStyle(hwnd);
      // The close button and Alt+F4 both arrive here, so a disabled menu item or CS_NOCLOSE stops
      // both.
      if (!IsSystemMenuItemEnabled(hwnd, SC_CLOSE) || (clsStyle & CS_NOCLOSE)) return 0;
      // Sending WM_CLOSE instead of destroying the window lets its procedure refuse or ask first.
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    }
    case SC_MAXIMIZE:
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX) ShowWindow(hwnd, SW_MAXIMIZE);
      return 0;
    case SC_MINIMIZE:
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MINIMIZEBOX) ShowWindow(hwnd, SW_MINIMIZE);
      return 0;
    case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
    default: return 0;
  }
}
}  // namespace

// Does one sizing step without the mouse, framed by the same enter and exit messages as a drag.
// TRUE means the step was made, not that the edge moved by the full distance, since the limits
// still apply.
BOOL SizeWindowByEdge(HWND hwnd, WPARAM edge, int dx, int dy) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The range also keeps out 0, which MovedByEdge would take as a move of the whole window.
  if (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  SizingStep(hwnd, edge, MovedByEdge(OwnRect(hwnd), edge, dx, dy));
  SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      auto cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // A window created without a name keeps the text it has. TRUE lets the creation go on either
      // way.
      if (cs && cs->lpszName) {
        std::lock_guard lock(L().mutex);
        if (Window* w = Find(hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      {
        std::lock_guard lock(L().mutex);
        Window* w = FindOrFail(hwnd);
        if (!w) return FALSE;
        auto text = reinterpret_cast<const char16_t*>(lParam);
        // A null pointer clears the text.
        w->text = text ? text : u"";
        L().windowsChanged.notify_all();
        // The presenter hears of top-level windows only; a child's text is not reported.
        if (!w->parent)
          if (PresenterHooks* p = Presenter()) p->WindowChanged(hwnd, (w->style & WS_VISIBLE) != 0);
        // Without a caption the frame does not show the text, so there is nothing to redraw.
        // Otherwise the lock ends with this block, before RedrawFrame.
        if ((w->style & WS_CAPTION) != WS_CAPTION) return TRUE;
      }
      RedrawFrame(hwnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard lock(L().mutex);
      Window* w = FindOrFail(hwnd);
      auto buffer = reinterpret_cast<char16_t*>(lParam);
      // wParam is the buffer's size in characters with the terminator. Zero has to leave here,
      // because wParam - 1 would wrap to a huge count.
      if (!w || !buffer || wParam == 0) return 0;
      // Long text is cut to fit: "Hello" with a wParam of 4 copies "Hel" and a terminator and
      // returns 3.
      std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(L().mutex);
      Window* w = FindOrFail(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      std::lock_guard lock(L().mutex);
      // The window just stores the handle; whoever made the font still has to delete it.
      if (Window* w = Find(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(L().mutex);
      Window* w = Find(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_SETREDRAW: {
      std::lock_guard lock(L().mutex);
      if (Window* w = Find(hwnd)) w->redraw = wParam != 0;
      return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND: return SysCommand(hwnd, wParam);
    case WM_SYSKEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & KF_ALTDOWN_BIT)) {
        // The focus is often in a control, so the command goes to the top-level window, which is
        // the one to close.
        HWND root = GetAncestor(hwnd, GA_ROOT);
        SendMessageW(root ? root : hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      } else if (wParam == static_cast<WPARAM>(VK_F10) && GetKeyState(VK_SHIFT) < 0) {
        // Shift+F10 must be tested before plain F10, which would match it too. An lParam of -1
        // marks a menu asked for by keyboard, without a pointer position.
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
      } else if (wParam == static_cast<WPARAM>(VK_F10)) {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (root && GetMenu(root)) RunMenuBar(root, POINT{}, 0, true);
      }
      return 0;
    case WM_SYSCHAR: {
      // Alt and a letter: the menu bar's item with that mnemonic.
      HWND root = GetAncestor(hwnd, GA_ROOT);
      // The comparison leaves out Alt+Space and control characters, which name no menu item.
      if (root && GetMenu(root) && wParam > u' ') RunMenuBar(root, POINT{}, static_cast<char16_t>(wParam), true);
      return 0;
    }
    case WM_KEYUP:
      if (wParam == static_cast<WPARAM>(VK_APPS))
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
      return 0;
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // WM_CONTEXTMENU carries screen coordinates while WM_RBUTTONUP has client ones. The
      // non-client case below is already in screen coordinates and passes lParam on as it is.
      ClientToScreen(hwnd, &p);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), PointToLParam(p));
      return 0;
    }
    case WM_NCRBUTTONUP:
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
      return 0;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEACTIVATE:
      // A child hands these messages to its parent, so they climb until a window answers or the
      // top-level one gives the default.
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) {
        HWND parent = GetParent(hwnd);
        if (parent) return SendMessageW(parent, message, wParam, lParam);
      }
      return message == WM_MOUSEACTIVATE ? MA_ACTIVATE : 0;
    case WM_NCHITTEST: return DefaultHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETCURSOR: {
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) {
        HWND parent = GetParent(hwnd);
        // The parent is asked first, so it can set the cursor for its children; TRUE from it ends
        // the matter.
        if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      }
      // The hit code is the low word, sign extended because some codes, such as HTERROR, are
      // negative.
      LRESULT hit = static_cast<std::int16_t>(LOWORD(static_cast<std::uint64_t>(lParam)));
      if (hit == HTCLIENT) {
        // Without a class cursor the current one stays.
        if (HCURSOR c = GetClassCursor(hwnd)) SetCursor(c);
        return FALSE;
      }
      std::uint32_t id = IDC_ARROW;
      switch (hit) {
        case HTLEFT: case HTRIGHT: id = IDC_SIZEWE; break;
        case HTTOP: case HTBOTTOM: id = IDC_SIZENS; break;
        case HTTOPLEFT: case HTBOTTOMRIGHT: case HTSIZE: id = IDC_SIZENWSE; break;
        case HTTOPRIGHT: case HTBOTTOMLEFT: id = IDC_SIZENESW; break;
        default: break;
      }
      SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(id)));
      return FALSE;
    }
    case WM_NCLBUTTONDOWN: {
      LRESULT hit = static_cast<LRESULT>(wParam);
      if (hit == HTCLOSE) {
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      } else if (hit == HTCAPTION && !(GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_MAXIMIZE | WS_MINIMIZE))) {
        MouseSizingLoop(hwnd, kMoveWhole, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      } else if (hit == HTMENU) {
        RunMenuBar(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0, false);
      } else if (TrackOwnScrollBar(hwnd, hit, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
      } else if (WPARAM edge = EdgeOfHit(hit); edge && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_THICKFRAME)) {
        // Non-client messages carry screen coordinates, as msg.pt does, so the loop can subtract
        // one from the other.
        MouseSizingLoop(hwnd, edge, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto pos = reinterpret_cast<WINDOWPOS*>(lParam);
      DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      // Applies the tracking limits to size changes that do not come from a drag as well.
      // Maximized and minimized windows are left out, since their size is not the user's choice.
      if (pos && !(pos->flags & SWP_NOSIZE) && (style & WS_THICKFRAME) && !(style & (WS_MAXIMIZE | WS_MINIMIZE))) {
        MINMAXINFO mmi;
        mmi.ptMaxSize = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXSCREEN) + 24, GetSystemMetrics(SM_CYSCREEN) + 24};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        pos->cx = std::clamp(pos->cx, static_cast<int>(mmi.ptMinTrackSize.x), static_cast<int>(mmi.ptMaxTrackSize.x));
        pos->cy = std::clamp(pos->cy, static_cast<int>(mmi.ptMinTrackSize.y), static_cast<int>(mmi.ptMaxTrackSize.y));
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      SIZE s;
      POINT origin;
      DWORD style;
      {
        std::lock_guard lock(L().mutex);
        Window* w = Find(hwnd);
        if (!w) return 0;
        s = ClientSizeOf(*w);
        RECT in = InsetsOf(*w);
        // The client area's corner in the same coordinates as the window's rectangle, which is
        // what WM_MOVE reports.
        origin = {w->rect.left + in.left, w->rect.top + in.top};
        style = w->style;
      }
      if (pos && !(pos->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, PointToLParam(origin));
      // A changed frame can alter the client area while the window's size stays the same, so it
      // sends WM_SIZE too.
      if (pos && (!(pos->flags & SWP_NOSIZE) || (pos->flags & SWP_FRAMECHANGED))) {
        WPARAM type = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageW(hwnd, WM_SIZE, type, MAKELPARAM(static_cast<std::uint32_t>(s.cx), static_cast<std::uint32_t>(s.cy)));
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) {
        HWND f = GetFocus();
        // Focus that is already on the window or inside it is kept.
        if (!f || (f != hwnd && !IsChild(hwnd, f))) SetFocus(hwnd);
      }
      return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_ERASEBKGND: {
      // The class brush fills the client area, in the context the message carries.
      HBRUSH brush = GetClassBrush(hwnd);
      // Zero tells the sender that the background was not erased.
      if (!brush) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      if (wParam) FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair validates the update region; by the Win32 rules WM_PAINT would otherwise
      // keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCACTIVATE: PaintNonClient(hwnd, wParam != 0); return TRUE;
    case WM_NCPAINT: PaintNonClient(hwnd, GetActiveWindow() == hwnd); return 0;
    case ZWM_GETBARSTATE: return OwnBarState(hwnd, wParam, lParam);
    case WM_QUERYNEWPALETTE: return 0;
    default: return 0;
  }
}

}  // namespace zwin
