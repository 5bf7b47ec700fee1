/*
 * Sends a control's default erase and then its default paint into a memory context of the client
 * area's size, and copies the finished picture to the window in one step.
 */
#include "editor/results/buffered_paint.h"

#include "platform/ui/gdi.h"

void PaintBuffered(CBufferedPaintBase& control, zwin::HWND window) {
  zwin::PAINTSTRUCT ps;
  zwin::HDC dc = zwin::BeginPaint(window, &ps);
  if (dc == nullptr) return;
  zwin::RECT client;
  zwin::GetClientRect(window, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  zwin::HDC memory = zwin::CreateCompatibleDC(dc);
  zwin::HBITMAP bitmap = zwin::CreateCompatibleBitmap(dc, w, h);
  zwin::HBITMAP previous = zwin::SelectObject(memory, bitmap);
  const auto asParam = reinterpret_cast<zwin::WPARAM>(memory);
  control.CallDefault(zwin::WM_ERASEBKGND, asParam, 0);
  control.CallDefault(zwin::WM_PAINT, asParam, 0);
  zwin::BitBlt(dc, 0, 0, w, h, memory, 0, 0, zwin::SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a device context, so the previous one
  // goes back first.
  zwin::SelectObject(memory, previous);
  zwin::DeleteObject(bitmap);
  zwin::DeleteDC(memory);
  zwin::EndPaint(window, &ps);
}
