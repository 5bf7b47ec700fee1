// The system window classes every dialog needs: the dialog class, and the message behaviour of
// buttons, statics and edits (BN_CLICKED, check states, default-button codes, SS_NOTIFY hit
// testing, EN_CHANGE). Drawing is the drawing service's.
#include <mutex>

#include "platform/ui/dialog.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/owner_draw.h"

namespace zwin {
using namespace detail;

namespace {
// Extra bytes of the controls: 0 check state, 8 pressed flag, 16 the image of BM_SETIMAGE.
constexpr int kCheckOffset = 0, kPressedOffset = 8, kImageOffset = 16, kControlExtra = 24;

// Sends WM_COMMAND with the control's id in the low word, the code in the high word and the handle
// in lParam. The send is synchronous, so the parent may have destroyed the control by the time it
// returns; callers should do this last.
void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent)
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(GetDlgCtrlID(hwnd)), code),
                 reinterpret_cast<LPARAM>(hwnd));
}

// The button types are numbers, not flags, so they must be masked out and compared whole; testing
// single bits would confuse one type with another.
DWORD ButtonType(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

// Updates the check state of the automatic types and then notifies, so that a parent asking for
// BM_GETCHECK inside BN_CLICKED already gets the new state. The other types only notify, and their
// state is the parent's to change.
void ClickButton(HWND hwnd) {
  DWORD type = ButtonType(hwnd);
  InvalidateRect(hwnd, nullptr, TRUE);
  if (type == BS_AUTOCHECKBOX) {
    SetWindowLongPtrW(hwnd, kCheckOffset, GetWindowLongPtrW(hwnd, kCheckOffset) ? BST_UNCHECKED : BST_CHECKED);
  } else if (type == BS_AUTO3STATE) {
    // Steps through unchecked 0, checked 1 and indeterminate 2, then back: (2 + 1) % 3 is 0.
    SetWindowLongPtrW(hwnd, kCheckOffset, (GetWindowLongPtrW(hwnd, kCheckOffset) + 1) % 3);
  } else if (type == BS_AUTORADIOBUTTON) {
    if (HWND parent = GetParent(hwnd))
      for (HWND c : ChildWindows(parent))
        if (c != hwnd && UpperName(GetClassName(c)) == u"BUTTON" && ButtonType(c) == BS_AUTORADIOBUTTON &&
            GetWindowLongPtrW(c, kCheckOffset) != BST_UNCHECKED) {
          // The other automatic radio buttons are cleared before this one is set, and only those
          // not already clear are written and redrawn.
          SetWindowLongPtrW(c, kCheckOffset, BST_UNCHECKED);
          InvalidateRect(c, nullptr, TRUE);
        }
    SetWindowLongPtrW(hwnd, kCheckOffset, BST_CHECKED);
  }
  Notify(hwnd, BN_CLICKED);
}

UINT ButtonDrawState(HWND hwnd) {
  UINT state = 0;
  if (GetWindowLongPtrW(hwnd, kPressedOffset)) state |= ODS_SELECTED;
  if (!IsWindowEnabled(hwnd)) state |= ODS_DISABLED;
  if (GetFocus() == hwnd) state |= ODS_FOCUS;
  return state;
}

// Redraws only when the flag really changes, because one click can clear it twice: once on the
// button's release and once on the loss of the capture.
void SetPressed(HWND hwnd, bool pressed) {
  bool was = GetWindowLongPtrW(hwnd, kPressedOffset) != 0;
  SetWindowLongPtrW(hwnd, kPressedOffset, pressed ? 1 : 0);
  if (was != pressed) InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      if (ButtonType(hwnd) == BS_OWNERDRAW) {
        // An owner-drawn button paints nothing itself: the parent gets the whole state in one
        // WM_DRAWITEM. A device context in wParam is drawn into directly; with none,
        // PaintOwnerDrawn begins a paint of its own.
        PaintOwnerDrawn(hwnd, ODT_BUTTON, ODA_DRAWENTIRE, ButtonDrawState(hwnd), reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PaintButton(hwnd, reinterpret_cast<HDC>(wParam), static_cast<int>(GetWindowLongPtrW(hwnd, kCheckOffset)),
                  GetWindowLongPtrW(hwnd, kPressedOffset) != 0,
                  HandleFromValue<HICON>(static_cast<std::uint64_t>(GetWindowLongPtrW(hwnd, kImageOffset))));
      return 0;
    // Nothing is erased here. The nonzero answer says that the background is dealt with, which
    // leaves the whole area to WM_PAINT.
    case WM_ERASEBKGND: return 1;
    case BM_SETIMAGE: {
      if (wParam != IMAGE_ICON) return 0;
      // The previous icon goes back to the caller and is not destroyed here, so the caller must
      // still free it if it owns it.
      LONG_PTR old = SetWindowLongPtrW(hwnd, kImageOffset, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case BM_GETIMAGE: return wParam == IMAGE_ICON ? GetWindowLongPtrW(hwnd, kImageOffset) : 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: {
      DWORD type = ButtonType(hwnd);
      // The dialog code tells a dialog which button is its default now and which could become it,
      // and it sets radio buttons apart for the arrow keys.
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case WM_NCHITTEST:
      // A group box lies around other controls, so it lets the mouse through to them.
      if (ButtonType(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case BM_GETCHECK: return GetWindowLongPtrW(hwnd, kCheckOffset);
    case BM_SETCHECK: SetWindowLongPtrW(hwnd, kCheckOffset, static_cast<LONG_PTR>(wParam)); InvalidateRect(hwnd, nullptr, TRUE); return 0;
    // The pressed flag is added as bit 4 to the check state in the low bits: a checked button held
    // down answers 1 | 4 = 5.
    case BM_GETSTATE: return GetWindowLongPtrW(hwnd, kCheckOffset) | (GetWindowLongPtrW(hwnd, kPressedOffset) ? 4 : 0);
    case BM_SETSTATE: SetPressed(hwnd, wParam != 0); return 0;
    case BM_SETSTYLE:
      // Only the low word holds button styles. The high word, with WS_VISIBLE, WS_TABSTOP and the
      // other window styles, must survive the change.
      SetWindowLongPtrW(hwnd, GWL_STYLE, (GetWindowLongPtrW(hwnd, GWL_STYLE) & ~LONG_PTR{0xFFFF}) | static_cast<LONG_PTR>(wParam & 0xFFFF));
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(hwnd)) ClickButton(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The class has CS_DBLCLKS, so the second of two quick presses comes as a double click and
      // has to count as a press too.
      SetPressed(hwnd, true);
      // With the capture the release arrives here even when the mouse has left the button.
      SetCapture(hwnd);
      if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      // Read before anything else, since SetPressed and the WM_CAPTURECHANGED that follows
      // ReleaseCapture both clear the flag.
      bool pressed = GetWindowLongPtrW(hwnd, kPressedOffset) != 0;
      SetPressed(hwnd, false);
      if (GetCapture() == hwnd) ReleaseCapture();
      RECT r;
      GetClientRect(hwnd, &r);
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // A click needs the press and the release on the same button; dragging off before letting go
      // cancels it.
      if (pressed && PtInRect(r, p)) ClickButton(hwnd);
      return 0;
    }
    // When another window takes the capture the press is given up, so a later release is no click.
    case WM_CAPTURECHANGED: SetPressed(hwnd, false); return 0;
    case WM_KEYUP:
      if (wParam == static_cast<WPARAM>(VK_SPACE)) ClickButton(hwnd);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW) {
        PaintOwnerDrawn(hwnd, ODT_STATIC, ODA_DRAWENTIRE, IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED,
                        reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PaintStatic(hwnd, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_NCHITTEST:
      // Without SS_NOTIFY a static is transparent to the mouse: the window beneath gets it.
      if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_NOTIFY)) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONUP:
      // Mouse input gets this far only for statics with SS_NOTIFY, since the hit test above passes
      // over the rest.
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

}  // namespace

LRESULT PaintOwnerDrawn(HWND control, UINT ctlType, UINT action, UINT state, HDC dc) {
  PAINTSTRUCT ps;
  // A paint is begun and ended here only when no context was given; a caller's context stays the
  // caller's to release.
  bool own = dc == nullptr;
  if (own) dc = BeginPaint(control, &ps);
  DRAWITEMSTRUCT dis;
  dis.CtlType = ctlType;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
  dis.itemAction = action;
  dis.itemState = state;
  dis.hwndItem = control;
  dis.hDC = dc;
  GetClientRect(control, &dis.rcItem);
  HWND parent = GetParent(control);
  // The structure lives on this stack frame, so the parent may use it only until the message
  // returns.
  LRESULT r = parent ? SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis)) : 0;
  if (own) EndPaint(control, &ps);
  return r;
}

void detail::RegisterControlClass(const char16_t* name, WNDPROC proc, int extra, UINT style) {
  WNDCLASSW wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.lpszClassName = name;
  RegisterSystemClass(wc);
}

void detail::EnsureSystemClasses() {
  static std::once_flag once;
  // Threads that arrive during the first registration wait for its end. Nothing called inside may
  // come back to EnsureSystemClasses, because a nested call on the same flag would wait for
  // itself.
  std::call_once(once, [] {
    WNDCLASSW wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = &DialogProcDefault;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    // A class brush may be a system colour index plus one, so that colour 0 differs from a null
    // brush.
    wc.hbrBackground = HandleFromValue<HBRUSH>(COLOR_3DFACE + 1);
    wc.lpszClassName = kDialogClassName;
    RegisterSystemClass(wc);
    // Starting afresh drops the dialog's brush. From here the record is reused, so a field that is
    // not set again carries over: Static keeps the extra bytes of Button.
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
    wc.cbWndExtra = kEditExtra;
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.hbrBackground = HandleFromValue<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = u"Edit";
    RegisterSystemClass(wc);
    EnsureCommonControlClasses();
    EnsureScrollBarClass();
    EnsureComboBoxClasses();
    EnsureTrackbarClass();
    EnsureListBoxClass();
    EnsureComboBoxExClass();
    EnsureTabControlClass();
    EnsureTooltipClass();
    EnsureStatusBarClass();
  });
}

}  // namespace zwin
