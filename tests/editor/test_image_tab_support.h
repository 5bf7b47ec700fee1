// The fixture of the image tab tests: a "Models Context" window opened by ZkelControl from a user
// thread, with calls run in the editor's thread, and small image files written for the tab.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "editor/views/image_area.h"
#include "editor/views/tab_image.h"
#include "platform/ui/gdi.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "support/page_controls.h"
#include "support/ui_driver.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace zkeltest {

inline constexpr zwin::UINT kRunInEditorMessage = zwin::WM_APP + 78;

inline zwin::LRESULT EditorInvokerProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kRunInEditorMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
  return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
}

class ImageTabTest : public HostTest, protected CPageControls {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
    zor::SetDisplayGuard(0);
    // One folder per test: the tests may run side by side in several processes.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(ZKEL_BUILD_DIR) / "test_files" / "image_tab" /
              (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    zor::testing::ReleaseClock();
    WriteHostSetting(u"General", u"UseInteractiveDialogs", 0);
    ReleaseInteractiveApp();
    HostTest::TearDown();
  }

  // Opens "Models Context" on the context from the user thread; answers the window.
  zwin::HWND OpenContextWindow(UiDriver& driver, ZorId context) {
    invoker_ = nullptr;
    driver.Start([this, context] {
      static const bool registered = [] {
        zwin::WNDCLASSW wc;
        wc.lpfnWndProc = &EditorInvokerProc;
        wc.lpszClassName = u"ZkelImageTabTestInvoker";
        return zwin::RegisterClassW(&wc) != 0;
      }();
      if (registered)
        invoker_ = zwin::CreateWindowExW(0, u"ZkelImageTabTestInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr,
                                         nullptr, nullptr, nullptr);
      ZkelControlDouble(context, Z_CONTEXT, 0, Z_DEFAULT);
      zwin::DestroyWindow(invoker_);
      return 0;
    });
    zwin::HWND h = driver.WaitFor(u"Models Context");
    InEditorThread([this] { dialog_ = GetInteractiveApp()->dialog; });
    return h;
  }
  void InEditorThread(std::function<void()> f) {
    ASSERT_TRUE(UiDriver::WaitUntil([this] { return invoker_ != nullptr; }));
    zwin::SendMessageW(invoker_, kRunInEditorMessage, 0, reinterpret_cast<zwin::LPARAM>(&f));
  }
  CTabImage* Tab() const { return dialog_ != nullptr ? dialog_->ImageTab() : nullptr; }
  zwin::HWND PageWindow() const override { return Tab()->m_hWnd; }
  // Whether the tab holds an image, read on the editor's thread (which loads it).
  bool TabHasImage() {
    bool has = false;
    InEditorThread([&] { has = Tab()->HasImage(); });
    return has;
  }
  // Shows the image tab.
  void SelectImageTab() {
    InEditorThread([this] {
      zwin::HWND tab = dialog_->TabControl();
      zwin::SendMessageW(tab, zwin::TCM_SETCURSEL, 1, 0);
      zwin::NMHDR n{tab, static_cast<zwin::UINT_PTR>(kEditorTabControlId), zwin::TCN_SELCHANGE};
      zwin::SendMessageW(zwin::GetParent(tab), zwin::WM_NOTIFY, kEditorTabControlId, reinterpret_cast<zwin::LPARAM>(&n));
    });
  }
  // A grey image whose pixel (x, y) is PixelValue(x, y), written as a PNG under the name.
  std::string WriteImage(const std::string& name, std::int64_t width, std::int64_t height) {
    const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
    for (std::int64_t y = 0; y < height; ++y)
      for (std::int64_t x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y * width + x)] = PixelValue(x, y);
    EXPECT_TRUE(zor::PutBuffer(id, pixels.data(), pixels.size()));
    const std::filesystem::path png = folder_ / (name + ".written.png");
    EXPECT_TRUE(zor::SaveImageFile(id, png.string()));
    zor::FreeBuffer(id);
    const std::filesystem::path path = folder_ / name;
    std::filesystem::rename(png, path);  // the host reads the format from the file's first bytes
    return path.string();
  }
  static std::uint8_t PixelValue(std::int64_t x, std::int64_t y) { return static_cast<std::uint8_t>((7 * x + 13 * y + 5) % 251); }
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  // A point in the tab view's client coordinates at the image window's pixel (x, y).
  zwin::POINT AtWindowPixel(int x, int y) const {
    zwin::RECT r{};
    zwin::GetWindowRect(Tab()->ImageWindow()->m_hWnd, &r);
    zwin::POINT p{r.left + x, r.top + y};
    zwin::ScreenToClient(Tab()->m_hWnd, &p);
    return p;
  }
  void Mouse(zwin::UINT message, zwin::POINT p) {
    InEditorThread([&] {
      zwin::SendMessageW(Tab()->m_hWnd, message, message == zwin::WM_MOUSEMOVE ? 0 : zwin::MK_LBUTTON,
                         zwin::MAKELPARAM(p.x, p.y));
    });
  }
  // The button's own click, in the editor's thread.
  void Click(int id) {
    InEditorThread([&] { zwin::SendMessageW(Control(id), zwin::BM_CLICK, 0, 0); });
  }

  std::filesystem::path folder_;
  std::atomic<zwin::HWND> invoker_{nullptr};
  COkCancelInteractiveDialog* dialog_ = nullptr;
};

}  // namespace zkeltest
