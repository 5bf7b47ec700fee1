// The status bar: its place at the parent's bottom, parts and their texts, the size grip that
// sizes the top-level window, and the classic look.
#include <algorithm>

#include "platform/ui/control_painting.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/standard_controls.h"

namespace zwin {
using namespace detail;

namespace {
// Implements the status bar's window class: StatusProc answers the messages from one Status per
// window, and the helpers compute geometry afresh from the current client area and font. The two
// vectors always have the same length, at least one, because SB_SETPARTS changes both together and
// refuses a count of zero; painting and the text messages index them relying on that. Changes to
// parts or texts only invalidate the window, and Paint later draws from the stored state.
struct Status {
  std::vector<int> edges{-1};
  std::vector<std::u16string> texts{u""};
};

HFONT FontOf(HWND h) { return reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)); }
int Height(HWND h) { return TextExtentInFont(FontOf(h), u"Xg").cy + 8; }
bool HasGrip(HWND h) { return (GetWindowLongPtrW(h, GWL_STYLE) & SBARS_SIZEGRIP) != 0; }

// Spans the parent's client width at its bottom edge: with a client height of 300 and a bar height
// of 21, the top lands at 279. Without a parent the bar stays where it is.
void Place(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  RECT pc;
  GetClientRect(parent, &pc);
  int height = Height(h);
  SetWindowPos(h, nullptr, 0, pc.bottom - height, pc.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT GripRect(HWND h) {
  RECT c;
  GetClientRect(h, &c);
  int s = GetSystemMetrics(SM_CXVSCROLL);
  return {c.right - s, c.bottom - s, c.right, c.bottom};
}

// Needs i below the part count. A part starts 2 pixels after the previous edge, and a negative
// edge means the client's right end less the grip. Edges {100, -1} in a 300-pixel bar with a
// 17-pixel grip give 0..100 and 102..283. The max keeps a part squeezed out by a narrow window at
// zero width rather than negative.
RECT PartRect(HWND h, const Status& s, std::size_t i) {
  RECT c;
  GetClientRect(h, &c);
  int left = i == 0 ? 0 : s.edges[i - 1] + 2;
  int right = s.edges[i] < 0 ? c.right - (HasGrip(h) ? GetSystemMetrics(SM_CXVSCROLL) : 0) : s.edges[i];
  return {left, 2, std::max(right, left), c.bottom};
}

void Paint(HWND h, const Status& s, HDC given) {
  ControlPainting painting(h, given);
  if (HDC dc = painting.dc()) {
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, GetSysColorBrush(COLOR_3DFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (std::size_t i = 0; i < s.edges.size(); ++i) {
      RECT r = PartRect(h, s, i);
      RECT e = r;
      DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT);
      RECT t{r.left + 3, r.top, r.right - 2, r.bottom};
      DrawTextW(dc, s.texts[i].c_str(), static_cast<int>(s.texts[i].size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    if (HasGrip(h)) {
      RECT g = GripRect(h);
      DrawFrameControl(dc, &g, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    }
  }
}

LRESULT StatusProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Status* s = ControlState<Status>(h, message);
  if (!s) return DefWindowProcW(h, message, wParam, lParam);
  switch (message) {
    case WM_CREATE: Place(h); return 0;
    case WM_SIZE:
      // The parent forwards its own WM_SIZE (lParam not the bar's size): take the place again.
      if (HWND parent = GetParent(h)) {
        RECT pc, wr;
        GetClientRect(parent, &pc);
        GetWindowRect(h, &wr);
        POINT tl{wr.left, wr.top};
        ScreenToClient(parent, &tl);
        // Place resizes the window, which can bring WM_SIZE back here; moving only when the top or
        // width is off ends that recursion.
        if (tl.y != pc.bottom - Height(h) || wr.right - wr.left != pc.right) Place(h);
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case SB_SETPARTS: {
      auto* edges = reinterpret_cast<const int*>(lParam);
      // The cap of 256 matches the text messages, which take the part from the low byte, 0 to 255.
      if (!edges || wParam == 0 || wParam > 256) return FALSE;
      s->edges.assign(edges, edges + wParam);
      // Surviving parts keep their texts and added ones start empty.
      s->texts.resize(wParam);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETPARTS: {
      auto* edges = reinterpret_cast<int*>(lParam);
      // Copies no more than the caller's count, yet the answer is the full number of parts, so a
      // null pointer just asks for it.
      if (edges) std::copy_n(s->edges.begin(), std::min<std::size_t>(wParam, s->edges.size()), edges);
      return static_cast<LRESULT>(s->edges.size());
    }
    case SB_SETTEXTW: {
      std::size_t part = wParam & 0xFF;
      if (part >= s->texts.size()) return FALSE;
      auto* text = reinterpret_cast<const char16_t*>(lParam);
      s->texts[part] = text ? text : u"";
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case SB_GETTEXTLENGTHW:
    case SB_GETTEXTW: {
      std::size_t part = wParam & 0xFF;
      if (part >= s->texts.size()) return 0;
      const std::u16string& t = s->texts[part];
      if (message == SB_GETTEXTW)
        if (auto* out = reinterpret_cast<char16_t*>(lParam)) {
          std::copy(t.begin(), t.end(), out);
          out[t.size()] = 0;
        }
      return static_cast<LRESULT>(t.size());
    }
    case SB_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || wParam >= s->edges.size()) return FALSE;
      *r = PartRect(h, *s, wParam);
      return TRUE;
    }
    case WM_SETTEXT:
      s->texts[0] = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
      InvalidateRect(h, nullptr, TRUE);
      return DefWindowProcW(h, message, wParam, lParam);
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      HWND root = GetAncestor(h, GA_ROOT);
      if (HasGrip(h) && PtInRect(GripRect(h), p) && root && (GetWindowLongPtrW(root, GWL_STYLE) & WS_THICKFRAME)) {
        // Non-client messages carry screen coordinates, while the press arrived in the bar's own.
        ClientToScreen(h, &p);
        SendMessageW(root, WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, PointToLParam(p));
      }
      return 0;
    }
    case WM_SETCURSOR: {
      POINT p;
      GetCursorPos(&p);
      // WM_SETCURSOR carries no position, so the pointer's is fetched and converted for the grip
      // test.
      ScreenToClient(h, &p);
      if (HasGrip(h) && PtInRect(GripRect(h), p)) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_SIZENWSE)));
        return TRUE;
      }
      return DefWindowProcW(h, message, wParam, lParam);
    }
    case WM_PAINT: Paint(h, *s, reinterpret_cast<HDC>(wParam)); return 0;
    // Paint fills the entire client area itself, so a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, message, wParam, lParam);
  }
}
}  // namespace

// The redraw styles repaint the whole bar on a resize, as the grip and an open-ended part move
// with the right edge.
void detail::EnsureStatusBarClass() { RegisterControlClass(STATUSCLASSNAMEW, &StatusProc, 8, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW); }

}  // namespace zwin
