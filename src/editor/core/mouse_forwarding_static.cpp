/*
 * Sends mouse input to an ancestor window in that window's own coordinates, and turns background
 * erasing into a posted repaint request.
 */
#include "editor/core/mouse_forwarding_static.h"

#include "platform/ui/zwin.h"

using namespace zwin;

HWND CMouseForwardingStatic::Receiver() const {
  HWND window = m_hWnd;
  // Running out of parents gives null, and nothing is forwarded.
  for (std::int64_t i = 0; i < m_levels && window != nullptr; ++i) window = zwin::GetParent(window);
  return window;
}

LRESULT CMouseForwardingStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      if (const HWND receiver = Receiver()) {
        RECT rect{};
        zwin::GetWindowRect(m_hWnd, &rect);
        POINT origin{rect.left, rect.top};
        zwin::ScreenToClient(receiver, &origin);
        // With the control at (30, 20) in the receiver, a click at (5, 7) becomes (35, 27).
        const POINT point{origin.x + GET_X_LPARAM(lParam), origin.y + GET_Y_LPARAM(lParam)};
        SendMessageW(receiver, message, wParam, PointToLParam(point));
      }
      break;
    case WM_ERASEBKGND:
      if (const HWND receiver = Receiver()) PostMessageW(receiver, kPictureRepaintMessage, 0, 0);
      // Nonzero tells Windows the background needs no further erasing.
      return 1;
    default:
      break;
  }
  return CStatic::WindowProc(message, wParam, lParam);
}
