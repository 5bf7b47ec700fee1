// Fixture of the display tests: a visible borderless layer window whose background is blue, the
// buffers a test makes, and the checks that every test leaves no buffer, object, display or window
// behind.
#pragma once
#include <cstdint>
#include <vector>

#include "buffer_fixture.h"
#include "platform/ui/gdi.h"
#include "zor/display.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zor/objects.h"

namespace zkeltest {

inline constexpr std::uint32_t kBackground = 0x0000FF;  // the window's class brush, as 0x00RRGGBB

class DisplayTest : public BufferTest {
 protected:
  static constexpr int kClientWidth = 64, kClientHeight = 48;

  void SetUp() override {
    BufferTest::SetUp();
    objectsAtStart_ = zor::LiveObjectCount();
    windowsAtStart_ = zwin::LiveWindowCount();
    hwnd_ = MakeWindow();
    ASSERT_NE(hwnd_, nullptr);
    display_ = zor::AllocateDisplay(zor::kDefaultSystem, zor::kDefault, u"Z_DEFAULT", 0x1000000);
    ASSERT_NE(display_, 0);
  }
  void TearDown() override {
    if (display_ != 0) zor::FreeDisplay(display_);
    if (zwin::IsWindow(hwnd_)) zwin::DestroyWindow(hwnd_);
    EXPECT_EQ(zor::LiveDisplayCount(), 0);
    EXPECT_EQ(zwin::LiveWindowCount(), windowsAtStart_);
    BufferTest::TearDown();
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_) << "a test left host objects behind";
  }

  static zwin::HWND MakeWindow() {
    static const char16_t* name = [] {
      zwin::WNDCLASSW wc;
      wc.lpfnWndProc = &zwin::DefWindowProcW;
      wc.hbrBackground = zwin::CreateSolidBrush(zwin::RGB(0, 0, 255));  // lives as long as the process
      wc.lpszClassName = u"ZorDisplayTest";
      zwin::RegisterClassW(&wc);
      return u"ZorDisplayTest";
    }();
    return zwin::CreateWindowExW(0, name, u"display", zwin::WS_POPUP | zwin::WS_VISIBLE, 10, 10, kClientWidth,
                                 kClientHeight, nullptr, nullptr, nullptr, nullptr);
  }

  zor::ZorInt64 Window() const { return static_cast<zor::ZorInt64>(zwin::HandleValue(hwnd_)); }

  // A buffer of the test whose sample (x, y) of band 0 is f(x, y).
  template <typename F>
  zor::ZorId MakeFilled(zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 bands, F f) {
    const zor::ZorId id = Make(sizeX, sizeY, zor::kTypeUnsigned8, bands);
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(sizeX * sizeY * bands));
    for (zor::ZorInt64 b = 0; b < bands; ++b)
      for (zor::ZorInt64 y = 0; y < sizeY; ++y)
        for (zor::ZorInt64 x = 0; x < sizeX; ++x)
          samples[static_cast<std::size_t>((b * sizeY + y) * sizeX + x)] = static_cast<std::uint8_t>(f(x, y));
    Put(id, samples);
    return id;
  }

  // Paints what is pending and answers the client area's pixels (0x00RRGGBB).
  zwin::WindowImage Shot() {
    zwin::UpdateWindow(hwnd_);
    zwin::WindowImage image;
    EXPECT_TRUE(zwin::SnapshotWindow(hwnd_, true, &image));
    return image;
  }
  static std::uint32_t Grey(int v) { return static_cast<std::uint32_t>(v) * 0x010101u; }

  // Whether the window has a repaint pending; the pending repaint is taken.
  bool TakeRepaint() {
    zwin::RECT r{};
    const bool pending = zwin::GetUpdateRect(hwnd_, &r, zwin::FALSE) != 0;
    zwin::ValidateRect(hwnd_, nullptr);
    return pending;
  }

  zor::ZorId Overlay() const { return static_cast<zor::ZorId>(zor::InquireDisplay(display_, zor::kDisplayOverlay)); }

  zwin::HWND hwnd_ = nullptr;
  zor::ZorId display_ = 0;

 private:
  long objectsAtStart_ = 0;
  int windowsAtStart_ = 0;
};

}  // namespace zkeltest
