// Painting through an off-screen bitmap: a control that never erases on its own lets its default
// processing erase and paint into a memory device context, then copies it to the screen at once.
#pragma once
#include "platform/ui/zwin.h"

class CBufferedPaintBase {
 public:
  virtual ~CBufferedPaintBase() = default;
  // The control's own default processing of a message.
  virtual zwin::LRESULT CallDefault(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) = 0;
};

// The WM_PAINT handler of the buffered controls.
void PaintBuffered(CBufferedPaintBase& control, zwin::HWND window);
