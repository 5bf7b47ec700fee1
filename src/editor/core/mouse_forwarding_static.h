// A picture control that hands its mouse input to the page drawing in it, and asks that page
// to repaint the picture instead of erasing it.
#pragma once
#include <cstdint>

#include "platform/mfc/controls.h"

// Posted to the receiving ancestor in place of erasing the picture's background.
inline constexpr zwin::UINT kPictureRepaintMessage = 0x800E;

class CMouseForwardingStatic : public zwin::CStatic {
 public:
  // The number of parent steps to the window that receives the input.
  void SetLevels(std::int64_t levels) { m_levels = levels; }
  std::int64_t GetLevels() const { return m_levels; }

  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

 private:
  zwin::HWND Receiver() const;

  std::int64_t m_levels = 1;
};
