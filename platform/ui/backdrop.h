// Backdrop painters: a service outside the window layer (the host's displays) paints a window's
// client area between WM_ERASEBKGND and WM_PAINT. BeginPaint calls the window's painter, if it
// has one, with the paint context after the background is erased, so that the window's own
// WM_PAINT handler draws on top of what the painter put there.
#pragma once
#include "platform/ui/zwin.h"

namespace zwin {

// Called on the window's thread with the layer's lock released; `paint` is the update rectangle
// (client coordinates) that the context clips to.
using BackdropPainter = void (*)(HWND hwnd, HDC dc, const RECT& paint, void* context);
// Installs a window's painter (null removes it). False for a window that does not exist.
BOOL SetBackdropPainter(HWND hwnd, BackdropPainter painter, void* context);
// Removes the painter of a window when it is the one given (a window destroyed or reused by
// another service keeps its own); true when it was removed.
bool ClearBackdropPainter(HWND hwnd, BackdropPainter painter, void* context);

namespace detail {
// BeginPaint's call: runs the window's painter when it has one and the context is not null.
void PaintBackdrop(HWND hwnd, HDC dc, const RECT& paint);
}  // namespace detail

}  // namespace zwin
