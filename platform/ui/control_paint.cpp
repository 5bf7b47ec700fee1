// The classic look of buttons and statics, painted into the context WM_PAINT's wParam carries or
// into BeginPaint's: push buttons (raised, sunken while pressed, a dark frame when default, the
// focus rectangle, an icon of BM_SETIMAGE instead of the text), 13 x 13 check boxes and radio
// buttons with their marks and the text to the right, etched group boxes with the text in the top
// edge, and statics (text left, centred or right with word breaks, black rectangles, sunken
// edges). Disabled controls draw their text in COLOR_GRAYTEXT. Statics and the boxes fill with the
// brush their parent answers to WM_CTLCOLORSTATIC (COLOR_3DFACE without one).
#include <algorithm>

#include "platform/ui/control_painting.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"

namespace zwin {
using namespace detail;

namespace {
constexpr int kBox = 13;

HBRUSH Background(HWND hwnd, HDC dc) {
  HWND parent = GetParent(hwnd);
  LRESULT b = parent ? SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)) : 0;
  return b ? reinterpret_cast<HBRUSH>(b) : GetSysColorBrush(COLOR_3DFACE);
}

void Text(HDC dc, HWND hwnd, RECT r, UINT format, bool enabled) {
  std::u16string t = GetWindowText(hwnd);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, format);
}

// An icon of the layer (1-bit planes): AND 0 pixels take the XOR bit as white or black.
void DrawIconAt(HDC dc, HICON icon, int x, int y) {
  CursorData d;
  if (!GetCursorData(HandleFromValue<HCURSOR>(HandleValue(icon)), &d)) return;
  int stride = ((d.width + 15) / 16) * 2;
  for (int row = 0; row < d.height; ++row)
    for (int col = 0; col < d.width; ++col) {
      std::size_t at = static_cast<std::size_t>(row) * stride + col / 8;
      int bit = 7 - col % 8;
      bool andBit = at < d.andPlane.size() && ((d.andPlane[at] >> bit) & 1);
      bool xorBit = at < d.xorPlane.size() && ((d.xorPlane[at] >> bit) & 1);
      if (!andBit) SetPixel(dc, x + col, y + row, xorBit ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
}

void CheckMark(HDC dc, RECT box, COLORREF ink) {
  HPEN pen = CreatePen(PS_SOLID, 1, ink);
  HPEN old = SelectObject(dc, pen);
  for (int k = 0; k < 3; ++k) {  // a 7-pixel tick, three pixels thick
    MoveToEx(dc, box.left + 3, box.top + 5 + k, nullptr);
    LineTo(dc, box.left + 5, box.top + 7 + k);
    LineTo(dc, box.left + 10, box.top + 2 + k);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}
}  // namespace

void detail::PaintButton(HWND hwnd, HDC given, int check, bool pressed, HICON image) {
  ControlPainting painting(hwnd, given);
  HDC dc = painting.dc();
  if (!dc) return;
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  DWORD type = style & BS_TYPEMASK;
  bool enabled = IsWindowEnabled(hwnd), focused = GetFocus() == hwnd;
  RECT c;
  GetClientRect(hwnd, &c);
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
    FillRect(dc, &c, GetSysColorBrush(COLOR_3DFACE));
    RECT r = c;
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
      r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    if (pressed) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_3DSHADOW));
    } else {
      RECT e = r;
      DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
    }
    int shift = pressed ? 1 : 0;
    if (image) {
      DrawIconAt(dc, image, (c.right - 16) / 2 + shift, (c.bottom - 16) / 2 + shift);
    } else {
      RECT t{r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
      Text(dc, hwnd, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
    }
    if (focused) {
      RECT f{c.left + 4, c.top + 4, c.right - 4, c.bottom - 4};
      DrawFocusRect(dc, &f);
    }
    return;
  }
  FillRect(dc, &c, Background(hwnd, dc));
  if (type == BS_GROUPBOX) {
    SIZE line = TextExtentInFont(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), u"X");
    RECT frame{c.left, c.top + line.cy / 2, c.right, c.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    std::u16string t = GetWindowText(hwnd);
    if (!t.empty()) {
      SIZE ext = TextExtentInFont(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), t);
      RECT gap{c.left + 6, c.top, c.left + 10 + ext.cx, c.top + line.cy};
      FillRect(dc, &gap, Background(hwnd, dc));
      RECT tr{c.left + 8, c.top, c.right, c.top + line.cy};
      Text(dc, hwnd, tr, DT_LEFT | DT_TOP | DT_SINGLELINE, enabled);
    }
    return;
  }
  // Check boxes and radio buttons: the box, its mark, the text beside it.
  bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  int top = std::max<int>((c.bottom - kBox) / 2, 0);
  RECT box{c.left, top, c.left + kBox, top + kBox};
  HBRUSH field = GetSysColorBrush(enabled && !pressed ? COLOR_WINDOW : COLOR_3DFACE);
  COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  if (radio) {
    HPEN edge = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
    HPEN oldPen = SelectObject(dc, edge);
    HBRUSH oldBrush = SelectObject(dc, field);
    Ellipse(dc, box.left, box.top, box.right - 1, box.bottom - 1);
    if (check == BST_CHECKED) {
      HBRUSH dot = CreateSolidBrush(ink);
      HPEN none = HandleFromValue<HPEN>(HandleValue(GetStockObject(NULL_PEN)));
      SelectObject(dc, none);
      SelectObject(dc, dot);
      Ellipse(dc, box.left + 4, box.top + 4, box.left + 9, box.top + 9);
      SelectObject(dc, field);
      DeleteObject(dot);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(edge);
  } else {
    FillRect(dc, &box, field);
    RECT e = box;
    DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
    if (check == BST_CHECKED) CheckMark(dc, box, ink);
    if (check == BST_INDETERMINATE) CheckMark(dc, box, GetSysColor(COLOR_3DSHADOW));
  }
  RECT t{c.left + kBox + 4, c.top, c.right, c.bottom};
  Text(dc, hwnd, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE, enabled);
  if (focused) {
    SIZE ext = TextExtentInFont(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), GetWindowText(hwnd));
    RECT f{t.left - 1, (c.bottom - ext.cy) / 2 - 1, t.left + ext.cx + 1, (c.bottom + ext.cy) / 2 + 1};
    DrawFocusRect(dc, &f);
  }
}

void detail::PaintStatic(HWND hwnd, HDC given) {
  ControlPainting painting(hwnd, given);
  HDC dc = painting.dc();
  if (!dc) return;
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  DWORD type = style & SS_TYPEMASK;
  RECT c;
  GetClientRect(hwnd, &c);
  switch (type) {
    case SS_BLACKRECT: FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYRECT: FillRect(dc, &c, GetSysColorBrush(COLOR_3DSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_BLACKFRAME: FrameRect(dc, &c, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &c, GetSysColorBrush(COLOR_3DSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &c, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_ETCHEDFRAME: {
      RECT e = c;
      DrawEdge(dc, &e, EDGE_ETCHED, BF_RECT);
      return;
    }
    default: break;
  }
  FillRect(dc, &c, Background(hwnd, dc));
  RECT r = c;
  if (style & SS_SUNKEN) {
    RECT e = c;
    DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT);
    r = {c.left + 1, c.top + 1, c.right - 1, c.bottom - 1};
  }
  if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP) {
    UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
    format |= type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
    if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    Text(dc, hwnd, r, format, IsWindowEnabled(hwnd));
  }
}

}  // namespace zwin
