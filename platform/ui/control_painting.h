// The painting scope of a control: the context WM_PAINT's wParam carries, or BeginPaint's (ended
// with the scope); the control's font selected and transparent text for the scope.
#pragma once
#include "platform/ui/gdi.h"

namespace zwin::detail {

class ControlPainting {
 public:
  ControlPainting(HWND hwnd, HDC given) : hwnd_(hwnd), dc_(given), own_(given == nullptr) {
    if (own_) dc_ = BeginPaint(hwnd, &ps_);
    if (!dc_) return;
    if (auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0))) oldFont_ = SelectObject(dc_, font);
    SetBkMode(dc_, TRANSPARENT);
  }
  ~ControlPainting() {
    if (dc_ && oldFont_) SelectObject(dc_, oldFont_);
    if (own_) EndPaint(hwnd_, &ps_);
  }
  ControlPainting(const ControlPainting&) = delete;
  ControlPainting& operator=(const ControlPainting&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_;
  HDC dc_;
  bool own_;
  HFONT oldFont_ = nullptr;
};

}  // namespace zwin::detail
