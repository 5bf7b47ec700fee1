// The "Models Context" window opened through the exported API on a geometric context with one
// image model, played from a user thread; helpers run code in the editor's thread, give the image
// tab's records an image, record the messages the main view receives and write PNG snapshots.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/context/context_pages.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/layout_manager.h"
#include "editor/core/operations.h"
#include "platform/ui/gdi.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "support/ui_driver.h"
#include "zor/buffers.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zor/settings.h"
#include "zorkel/zorkel.h"

namespace zkeltest {

inline constexpr double kDef = static_cast<double>(Z_DEFAULT);
inline constexpr zwin::UINT kRunInEditorMessage = zwin::WM_APP + 77;
inline constexpr ZorInt64 kOverlayKey = 7;

// An L-shaped bright plate with a hole on a dark ground, w x h pixels, the plate's box centred at
// (cx, cy) (80 x 60 pixels), edges smoothed by 4 x 4 samples per pixel.
inline ZorId MakePlateImage(ZorInt64 width, ZorInt64 height, double cx, double cy) {
  auto inside = [](double x, double y) {
    const bool plate = (x >= -40 && x <= 40 && y >= -30 && y <= -8) || (x >= -40 && x <= -10 && y >= -30 && y <= 30);
    return plate && (x + 25) * (x + 25) + (y - 12) * (y - 12) > 36.0;
  };
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 40);
  for (ZorInt64 y = 0; y < height; ++y)
    for (ZorInt64 x = 0; x < width; ++x) {
      int n = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) n += inside(x + (sx + 0.5) / 4.0 - 0.5 - cx, y + (sy + 0.5) / 4.0 - 0.5 - cy) ? 1 : 0;
      pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(40 + n * 160 / 16);
    }
  const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, pixels.data(), pixels.size());
  return id;
}

inline zwin::LRESULT RunInEditorProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kRunInEditorMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
  return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The class of the windows through which the editor's thread runs a test's code (once a process).
inline bool RegisterInvokerClass() {
  static const bool registered = [] {
    zwin::WNDCLASSW wc;
    wc.lpfnWndProc = &RunInEditorProc;
    wc.lpszClassName = u"ZkelLayoutTestInvoker";
    return zwin::RegisterClassW(&wc) != 0;
  }();
  return registered;
}

// The messages of a background operation as the main view received them.
struct CMessageLog {
  std::mutex mutex;
  std::vector<zwin::UINT> messages;
  // Runs in the editor's thread after the main view answered the message.
  std::function<void(zwin::UINT, zwin::WPARAM)> after;
  zwin::WNDPROC previous = nullptr;
  std::vector<zwin::UINT> Get() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }
  bool Has(zwin::UINT m) {
    std::lock_guard<std::mutex> lock(mutex);
    for (zwin::UINT x : messages)
      if (x == m) return true;
    return false;
  }
};
inline CMessageLog* g_messageLog = nullptr;

inline zwin::LRESULT LoggingProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  CMessageLog* log = g_messageLog;
  const zwin::LRESULT r = zwin::CallWindowProcW(log->previous, hwnd, message, wParam, lParam);
  if (message >= kOperationStartedMessage && message <= kFindDoneMessage) {
    {
      std::lock_guard<std::mutex> lock(log->mutex);
      log->messages.push_back(message);
    }
    if (log->after) log->after(message, wParam);
  }
  return r;
}

class ContextWindowTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
    zor::SetDisplayGuard(0);
    image_ = MakePlateImage(320, 240, 160.0, 120.0);
    ZkelAlloc(zor::kDefaultSystem, ContextKind(), Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
    ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image_), 100, 70, 120, 100);
    ASSERT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 1);
    if (ContextKind() == Z_GEOMETRIC_CONTROLLED) {
      ZkelControlInt64(context_, Z_CONTEXT, Z_FIRST_LEVEL, 2);
      ZkelControlInt64(context_, Z_CONTEXT, Z_LAST_LEVEL, 0);
    }
    zor::ClearLastError();
  }
  void TearDown() override {
    g_messageLog = nullptr;
    ZkelFree(context_);
    zor::FreeBuffer(image_);
    if (overlay_) zor::FreeBuffer(overlay_);
    if (target_) zor::FreeBuffer(target_);
    WriteHostSetting(u"General", u"UseInteractiveDialogs", 0);
    ReleaseInteractiveApp();
    HostTest::TearDown();
  }

  // The kind of geometric context the window edits (the controlled kind preprocesses and finds).
  virtual ZorInt64 ContextKind() const { return Z_GEOMETRIC_CONTROLLED; }

  template <class Call>
  void Open(UiDriver& driver, Call call) {
    invoker_ = nullptr;
    driver.Start([this, call] {
      if (RegisterInvokerClass())
        invoker_ = zwin::CreateWindowExW(0, u"ZkelLayoutTestInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                         nullptr, nullptr);
      call();
      zwin::DestroyWindow(invoker_);
      return 0;
    });
  }
  zwin::HWND OpenContextWindow(UiDriver& driver, bool inquire = false) {
    if (inquire)
      Open(driver, [this] { ZkelInquire(context_, Z_CONTEXT, 0, nullptr); });
    else
      Open(driver, [this] { ZkelControlDouble(context_, Z_CONTEXT, 0, kDef); });
    return driver.WaitFor(inquire ? u"Models Context Inquire" : u"Models Context");
  }
  void InEditorThread(std::function<void()> f) {
    ASSERT_TRUE(UiDriver::WaitUntil([this] { return invoker_.load() != nullptr; }));
    zwin::SendMessageW(invoker_, kRunInEditorMessage, 0, reinterpret_cast<zwin::LPARAM>(&f));
  }
  // The control's text emptied and the text typed into it as keys, then the window's queue run.
  void Retype(UiDriver& driver, zwin::HWND top, int id, const std::u16string& text) {
    zwin::HWND control = UiDriver::Control(top, id);
    InEditorThread([&] { zwin::SetWindowTextW(control, u""); });
    driver.TypeInto(top, id, text);
    zwin::SendMessageW(top, zwin::WM_NULL, 0, 0);
  }
  // A right double-click on the page with the keys held: on the geometric context's normal page
  // at its gesture spot, on another page near its bottom right corner.
  static void GestureOnPage(zwin::HWND top, int pageId, const std::vector<int>& keys) {
    zwin::HWND page = UiDriver::Control(top, pageId);
    ASSERT_NE(page, nullptr);
    zwin::RECT r{};
    zwin::GetWindowRect(page, &r);
    const bool geometric = pageId == static_cast<int>(kGeoContextNormalTemplate);
    const zwin::POINT at = geometric ? zwin::POINT{r.left + 216, r.top + 40} : zwin::POINT{r.right - 12, r.bottom - 6};
    for (int k : keys) zwin::input::KeyDown(k);
    zwin::input::Click(zwin::input::Button::kRight, at);
    zwin::input::Click(zwin::input::Button::kRight, at);
    for (int k : keys) zwin::input::KeyUp(k);
  }
  // The main view of the open window (read in the editor's thread).
  CLayoutManager* Layout() {
    CLayoutManager* layout = nullptr;
    InEditorThread([&] {
      if (CEditorState* state = GetInteractiveApp(); state && state->dialog)
        layout = dynamic_cast<CLayoutManager*>(state->dialog->MainView());
    });
    return layout;
  }
  // The image tab's records filled as the image tab would: the target image and an overlay.
  void GiveImage(ZorId target = 0) {
    if (target == 0) target = image_;
    const ZorInt64 w = zor::InquireBuffer(target, zor::kBufferSizeX), h = zor::InquireBuffer(target, zor::kBufferSizeY);
    overlay_ = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeUnsigned8, zor::kAttributeImage);
    zor::FillBuffer(overlay_, 99.0);
    currentImage_ = std::make_unique<CCurrentImage>(0, target, zwin::CString(u"plate.png"));
    display_ = std::make_unique<CImageDisplay>(0, overlay_);
    display_->keyingValue = kOverlayKey;
    for (int i = 0; i < 8; ++i) display_->colours[i] = 0x40000000 + i;
    InEditorThread([this] {
      GetInteractiveApp()->currentImage = currentImage_.get();
      GetInteractiveApp()->imageDisplay = display_.get();
    });
  }
  // Logs the operation messages of the main view from now on.
  void LogMessages(CMessageLog& log) {
    g_messageLog = &log;
    InEditorThread([&] {
      const zwin::HWND view = GetInteractiveApp()->dialog->MainView()->m_hWnd;
      log.previous = reinterpret_cast<zwin::WNDPROC>(
          zwin::SetWindowLongPtrW(view, zwin::GWLP_WNDPROC, reinterpret_cast<zwin::LONG_PTR>(&LoggingProc)));
    });
  }
  // Waits for the operation to end (its last message logged).
  static bool WaitForEnd(CMessageLog& log) {
    return UiDriver::WaitUntil([&] { return log.Has(kOperationEndedMessage); });
  }
  void Snapshot(zwin::HWND h, const char* name) {
    const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
    std::filesystem::create_directories(folder);
    InEditorThread([&] {
      zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
      EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (folder / name).string()));
    });
  }
  // The tab of the context sheet clicked as a user does.
  void ClickSheetTab(zwin::HWND top, int index) {
    zwin::HWND tab = UiDriver::Control(top, kSheetTabId);
    ASSERT_NE(tab, nullptr);
    zwin::RECT r{};
    zwin::SendMessageW(tab, zwin::TCM_GETITEMRECT, static_cast<zwin::WPARAM>(index), reinterpret_cast<zwin::LPARAM>(&r));
    zwin::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    zwin::ClientToScreen(tab, &at);
    zwin::input::Click(zwin::input::Button::kLeft, at);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return zwin::SendMessageW(tab, zwin::TCM_GETCURSEL, 0, 0) == index; }));
    // The click's notification has been served once the window answers a send.
    zwin::SendMessageW(top, zwin::WM_NULL, 0, 0);
  }
  static std::u16string Text(zwin::HWND top, int id) { return zwin::GetWindowText(UiDriver::Control(top, id)); }
  static bool Enabled(zwin::HWND top, int id) { return zwin::IsWindowEnabled(UiDriver::Control(top, id)) != 0; }
  static std::vector<std::u16string> Entries(zwin::HWND top, int id) {
    zwin::HWND c = UiDriver::Control(top, id);
    std::vector<std::u16string> out;
    const int n = static_cast<int>(zwin::SendMessageW(c, zwin::CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char16_t buffer[256] = {};
      zwin::SendMessageW(c, zwin::CB_GETLBTEXT, static_cast<zwin::WPARAM>(i), reinterpret_cast<zwin::LPARAM>(buffer));
      out.emplace_back(buffer);
    }
    return out;
  }
  double Setting(ZorInt64 type) {
    double v = 0.0;
    ZkelInquire(context_, Z_CONTEXT, type, &v);
    return v;
  }

  ZorId context_ = 0;
  ZorId image_ = 0;
  ZorId overlay_ = 0;
  ZorId target_ = 0;
  std::unique_ptr<CCurrentImage> currentImage_;
  std::unique_ptr<CImageDisplay> display_;
  std::atomic<zwin::HWND> invoker_{nullptr};
};

}  // namespace zkeltest
