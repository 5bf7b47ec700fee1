// The system window classes every dialog needs: the dialog class, and the message behaviour of
// buttons, statics and edits (BN_CLICKED, check states, default-button codes, SS_NOTIFY hit
// testing, EN_CHANGE). Drawing is the drawing service's.
#include <mutex>

#include "platform/ui/dialog.h"
#include "platform/ui/layer_state.h"

namespace zwin {
using namespace detail;

namespace {
// Extra bytes of the controls: 0 check state, 8 pressed flag.
constexpr int kCheckOffset = 0, kPressedOffset = 8, kControlExtra = 16;

void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent)
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(GetDlgCtrlID(hwnd)), code),
                 reinterpret_cast<LPARAM>(hwnd));
}

DWORD ButtonType(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

void ClickButton(HWND hwnd) {
  DWORD type = ButtonType(hwnd);
  if (type == BS_AUTOCHECKBOX) {
    SetWindowLongPtrW(hwnd, kCheckOffset, GetWindowLongPtrW(hwnd, kCheckOffset) ? BST_UNCHECKED : BST_CHECKED);
  } else if (type == BS_AUTO3STATE) {
    SetWindowLongPtrW(hwnd, kCheckOffset, (GetWindowLongPtrW(hwnd, kCheckOffset) + 1) % 3);
  } else if (type == BS_AUTORADIOBUTTON) {
    if (HWND parent = GetParent(hwnd))
      for (HWND c : ChildWindows(parent))
        if (c != hwnd && UpperName(GetClassName(c)) == u"BUTTON" && ButtonType(c) == BS_AUTORADIOBUTTON)
          SetWindowLongPtrW(c, kCheckOffset, BST_UNCHECKED);
    SetWindowLongPtrW(hwnd, kCheckOffset, BST_CHECKED);
  }
  Notify(hwnd, BN_CLICKED);
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: {
      DWORD type = ButtonType(hwnd);
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case WM_NCHITTEST:
      if (ButtonType(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case BM_GETCHECK: return GetWindowLongPtrW(hwnd, kCheckOffset);
    case BM_SETCHECK: SetWindowLongPtrW(hwnd, kCheckOffset, static_cast<LONG_PTR>(wParam)); InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case BM_GETSTATE: return GetWindowLongPtrW(hwnd, kCheckOffset) | (GetWindowLongPtrW(hwnd, kPressedOffset) ? 4 : 0);
    case BM_SETSTATE: SetWindowLongPtrW(hwnd, kPressedOffset, wParam ? 1 : 0); return 0;
    case BM_SETSTYLE:
      SetWindowLongPtrW(hwnd, GWL_STYLE, (GetWindowLongPtrW(hwnd, GWL_STYLE) & ~LONG_PTR{0xFFFF}) | static_cast<LONG_PTR>(wParam & 0xFFFF));
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(hwnd)) ClickButton(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetWindowLongPtrW(hwnd, kPressedOffset, 1);
      SetCapture(hwnd);
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      bool pressed = GetWindowLongPtrW(hwnd, kPressedOffset) != 0;
      SetWindowLongPtrW(hwnd, kPressedOffset, 0);
      if (GetCapture() == hwnd) ReleaseCapture();
      RECT r;
      GetClientRect(hwnd, &r);
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (pressed && PtInRect(r, p)) ClickButton(hwnd);
      return 0;
    }
    case WM_CAPTURECHANGED: SetWindowLongPtrW(hwnd, kPressedOffset, 0); return 0;
    case WM_KEYUP:
      if (wParam == static_cast<WPARAM>(VK_SPACE)) ClickButton(hwnd);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      // Without SS_NOTIFY a static is transparent to the mouse: the window beneath gets it.
      if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_NOTIFY)) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONUP:
      Notify(hwnd, 0);  // STN_CLICKED
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_CHANGE);  // as Win32, a set text is a change too
      return r;
    }
    case WM_CHAR: {
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & ES_READONLY) return 0;
      std::u16string t = GetWindowText(hwnd);
      auto ch = static_cast<char16_t>(wParam);
      if (ch == 8) {
        if (t.empty()) return 0;
        t.pop_back();
      } else if (ch >= 0x20) {
        if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & ES_NUMBER) && (ch < u'0' || ch > u'9')) return 0;
        t.push_back(ch);
      } else {
        return 0;
      }
      DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_UPDATE);
      Notify(hwnd, EN_CHANGE);
      return 0;
    }
    case WM_SETFOCUS: Notify(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: Notify(hwnd, EN_KILLFOCUS); return 0;
    case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}
}  // namespace

void detail::EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = &DialogProcDefault;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hbrBackground = HandleFromValue<HBRUSH>(COLOR_3DFACE + 1);
    wc.lpszClassName = kDialogClassName;
    RegisterSystemClass(wc);
    wc = WNDCLASSW{};
    wc.style = CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &ButtonProc;
    wc.cbWndExtra = kControlExtra;
    wc.lpszClassName = u"Button";
    RegisterSystemClass(wc);
    wc.lpfnWndProc = &StaticProc;
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpszClassName = u"Static";
    RegisterSystemClass(wc);
    wc.lpfnWndProc = &EditProc;
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.hbrBackground = HandleFromValue<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = u"Edit";
    RegisterSystemClass(wc);
    EnsureCommonControlClasses();
  });
}

}  // namespace zwin
