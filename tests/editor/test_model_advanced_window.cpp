// The advanced model page inside a "Models Control" window opened through the exported call (made
// in the window's main view in place of what the view shows), played by a scripted user: "Interactive" chosen from the list, the mouse moving the reference point,
// Shift held and released, Escape swallowed while placing, and the window closed during a
// placement leaving neither a cursor clip nor a mouse capture behind.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/window_kinds.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_control_advanced.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "support/ui_driver.h"
#include "zor/buffers.h"
#include "zor/display.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::UiDriver;
using Page = CModelControlAdvanced;
constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr zwin::UINT kRunMessage = zwin::WM_APP + 93;

zwin::LRESULT InvokerProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kRunMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
  return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
}

class ModelAdvancedWindowTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
    zor::SetDisplayGuard(0);
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    image_ = zor::AllocateBuffer(zor::kDefaultSystem, 80, 60, 8, 0);
    zor::FillBuffer(image_, 40.0);
    ZkelDefineDouble(context_, 4 + 0x40000000, static_cast<double>(image_), 0, 0, 80, 60);
    ZkelControlDouble(context_, 0, Z_REFERENCE_X, 20.0);
    ZkelControlDouble(context_, 0, Z_REFERENCE_Y, 20.0);
    zor::ClearLastError();
  }
  void TearDown() override {
    ZkelFree(context_);
    zor::FreeBuffer(image_);
    zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0);
    ReleaseInteractiveApp();
    HostTest::TearDown();
  }
  // Opens the window on model 0 from the user thread, with an invoker of that thread.
  void Open(UiDriver& driver) {
    invoker_ = nullptr;
    driver.Start([this] {
      static const bool registered = [] {
        zwin::WNDCLASSW wc;
        wc.lpfnWndProc = &InvokerProc;
        wc.lpszClassName = u"ZkelAdvancedPageInvoker";
        return zwin::RegisterClassW(&wc) != 0;
      }();
      if (registered)
        invoker_ = zwin::CreateWindowExW(0, u"ZkelAdvancedPageInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr,
                                         nullptr, nullptr, nullptr);
      ZkelControlDouble(context_, 0, 0, kDef);
      zwin::DestroyWindow(invoker_);
      return 0;
    });
  }
  void InEditorThread(std::function<void()> f) {
    ASSERT_TRUE(UiDriver::WaitUntil([this] { return invoker_ != nullptr; }));
    zwin::SendMessageW(invoker_, kRunMessage, 0, reinterpret_cast<zwin::LPARAM>(&f));
  }
  // The page made in the window's main view, as the model list pane makes its pages.
  void AddPage(zwin::HWND window) {
    InEditorThread([&] {
      zwin::HWND view = UiDriver::Control(window, 2036);
      ASSERT_NE(view, nullptr);
      auto* pane = dynamic_cast<zwin::CView*>(zwin::CWnd::FromHandlePermanent(view));
      ASSERT_NE(pane, nullptr);
      document_ = dynamic_cast<CDoc*>(pane->GetDocument());
      ASSERT_NE(document_, nullptr);
      document_->selectedModel = 0;
      // The page takes the view's whole area: whatever the view shows of its own is put away.
      for (zwin::HWND child : zwin::ChildWindows(view)) zwin::ShowWindow(child, zwin::SW_HIDE);
      page_ = new CModelControlAdvanced;
      zwin::CCreateContext context;
      context.m_pCurrentDoc = document_;
      ASSERT_TRUE(page_->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{0, 0, 700, 330}, pane,
                                kModelAdvancedTemplate, &context));
      page_->OnInitialUpdate();
    });
  }
  double Reference(ZorInt64 type) {
    double v = 0.0;
    InEditorThread([&] { ZkelInquire(context_, 0, type, &v); });
    return v;
  }
  static bool Clipped() {
    zwin::RECT r{};
    zwin::GetClipCursor(&r);
    return !(r.left <= 0 && r.top <= 0 && r.right >= zwin::GetSystemMetrics(zwin::SM_CXSCREEN) &&
             r.bottom >= zwin::GetSystemMetrics(zwin::SM_CYSCREEN));
  }
  // The screen point of view pixel (col, row).
  zwin::POINT ViewPixel(int col, int row) {
    zwin::POINT p{col, row};
    InEditorThread([&] { zwin::ClientToScreen(page_->ViewWindow(), &p); });
    return p;
  }

  ZorId context_ = 0;
  ZorId image_ = 0;
  CDoc* document_ = nullptr;
  CModelControlAdvanced* page_ = nullptr;
  std::atomic<zwin::HWND> invoker_{nullptr};
};

TEST_F(ModelAdvancedWindowTest, APlacementPlayedByAUserEndsCleanlyWhenTheWindowCloses) {
  struct Case {
    const char* name;
    bool cancelButton;
  } cases[] = {{"close", false}, {"Cancel", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver driver;
    Open(driver);
    zwin::HWND h = driver.WaitFor(u"Models Control");
    ASSERT_NE(h, nullptr);
    AddPage(h);
    driver.Choose(h, Page::kReferenceX, 2);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return Clipped(); })) << "no placement started";
    bool placing = false;
    InEditorThread([&] { placing = document_->placementFlag == 1; });
    EXPECT_TRUE(placing);

    // The pane's view options set the zoom (1 without Auto-Zoom); the pointer goes to the view
    // pixel that shows model point (30, 25) at that zoom.
    double zoom = 0.0;
    InEditorThread([&] { zoom = page_->GetZoomFactor(); });
    EXPECT_GE(zoom, 1.0);
    const int step = zoom >= 1.0 ? static_cast<int>(zoom) : 1;
    zwin::input::MouseMove(ViewPixel(30 * step + step / 2, 25 * step + step / 2));
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return Reference(Z_REFERENCE_X) == 30.0; }));
    EXPECT_EQ(Reference(Z_REFERENCE_Y), 25.0);
    // Shift held turns the angle: no clip, the page captures the mouse.
    zwin::input::KeyDown(zwin::VK_SHIFT);
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return !Clipped(); }));
    zwin::input::KeyUp(zwin::VK_SHIFT);
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return Clipped(); }));
    // Escape is swallowed while placing: the window stays.
    driver.Key(zwin::VK_ESCAPE);
    zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
    EXPECT_TRUE(zwin::IsWindow(h));

    if (c.cancelButton) {
      InEditorThread([&] { zwin::PostMessageW(h, zwin::WM_COMMAND, zwin::IDCANCEL, 0); });
    } else {
      zwin::PostMessageW(h, zwin::WM_CLOSE, 0, 0);
    }
    driver.Result();
    EXPECT_FALSE(Clipped());
    EXPECT_EQ(zwin::GetCapture(), nullptr);
    ReleaseInteractiveApp();
  }
}

}  // namespace
