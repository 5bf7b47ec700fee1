// The "Model Masking" window that ZkelMask opens with interactive dialogs on, played by a scripted
// user: a left drag over the view paints separate squares that the model has after OK and loses
// after Cancel, and a picture of the window after a stroke.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "editor/models/model_control_mask.h"
#include "platform/ui/gdi.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "support/ui_driver.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zor/settings.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::UiDriver;
// Plays a user against the mask window: the ZkelMask call runs inside a job handed to UiDriver,
// while the test body sends input and reads results back. Open makes a small invoker window in
// that job, and InEditorThread sends it a pointer to a function, so the page object is touched
// only in the editor's thread. PaintStroke performs the whole gesture and returns once the mask
// has changed. DontCare and Squares then give the real and the expected mask as byte images of the
// same size, so they can be compared directly.
constexpr zwin::UINT kRunMessage = zwin::WM_APP + 78;
constexpr int kW = 40, kH = 30;

// lParam points at the sender's std::function. That is valid only because SendMessageW blocks
// until this procedure returns; a posted message would leave a dangling pointer.
zwin::LRESULT InvokerProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kRunMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
  return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
}

zwin::HWND MakeInvoker() {
  // A class name can be registered only once per process, so the result is kept in a static for
  // later windows.
  static const bool registered = [] {
    zwin::WNDCLASSW wc;
    wc.lpfnWndProc = &InvokerProc;
    wc.lpszClassName = u"ZkelMaskWindowTestInvoker";
    return zwin::RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return zwin::CreateWindowExW(0, u"ZkelMaskWindowTestInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               nullptr, nullptr);
}

class MaskingWindowTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
    zor::SetDisplayGuard(0);
    image_ = zor::AllocateBuffer(zor::kDefaultSystem, kW, kH, 8, 0);
    zor::FillBuffer(image_, 40.0);
    // The plate covers x 10 to 29 and y 8 to 21. Filling the child region writes 200 into image_
    // itself, so the child can be freed at once.
    const ZorId plate = zor::AllocateRegionChild(image_, 10, 8, 20, 14);
    zor::FillBuffer(plate, 200.0);
    zor::FreeBuffer(plate);
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
    // The model spans the whole image, so a model pixel and an image pixel have the same
    // coordinates in the masks below.
    ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image_), 0, 0, kW, kH);
    ASSERT_EQ(ZkelInquire(context_, Z_CONTEXT, 302, nullptr), 1);
    zor::ClearLastError();
  }
  void TearDown() override {
    ZkelFree(context_);
    zor::FreeBuffer(image_);
    zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0);
    ReleaseInteractiveApp();
    HostTest::TearDown();
  }
  // The invoker must be created and destroyed inside this job, since a window belongs to the
  // thread that made it. The handle is not reset afterwards, so a caller that opens a second
  // window must first set invoker_ to null.
  void Open(UiDriver& driver) {
    driver.Start([this] {
      invoker_ = MakeInvoker();
      ZkelMask(context_, 0, 0, 0, Z_DEFAULT);
      zwin::DestroyWindow(invoker_);
      return 0;
    });
  }
  void InEditorThread(std::function<void()> f) {
    ASSERT_TRUE(UiDriver::WaitUntil([this] { return invoker_ != nullptr; }));
    // The address of the local f may be passed because the send is synchronous; objects that f
    // captures by reference stay alive for the same reason.
    zwin::SendMessageW(invoker_, kRunMessage, 0, reinterpret_cast<zwin::LPARAM>(&f));
  }
  // The model's don't-care mask drawn back by the module.
  std::vector<std::uint8_t> DontCare() {
    const ZorId into = zor::AllocateBuffer(zor::kDefaultSystem, kW, kH, zor::kTypeUnsigned8, 0);
    zor::FillBuffer(into, 0.0);
    const ZorId gc = zor::AllocateGraphicContext(zor::kDefaultSystem);
    // Masked pixels are drawn as 255 over a buffer of 0, the same two values that Squares writes.
    zor::SetGraphicColour(gc, 255.0);
    ZkelDraw(gc, context_, into, 8, 0, Z_DEFAULT);
    zor::FreeGraphicContext(gc);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kW * kH));
    zor::GetBuffer(into, out.data(), out.size());
    zor::FreeBuffer(into);
    return out;
  }
  // With side 3 the half is 3 / 2 = 1, so a centre at 4 covers 3, 4 and 5. Pixels beyond the model
  // are dropped, and an empty list gives the blank mask.
  static std::vector<std::uint8_t> Squares(const std::vector<zwin::POINT>& centres, int side) {
    std::vector<std::uint8_t> m(static_cast<std::size_t>(kW * kH), 0);
    for (const zwin::POINT& c : centres)
      for (int y = c.y - side / 2; y < c.y - side / 2 + side; ++y)
        for (int x = c.x - side / 2; x < c.x - side / 2 + side; ++x)
          if (x >= 0 && x < kW && y >= 0 && y < kH) m[static_cast<std::size_t>(y * kW + x)] = 255;
    return m;
  }
  // Opens the window, sets a brush of 3 in its edit, drags over the model pixels with the left
  // button and waits until the page has sent the stroke. Answers the window.
  zwin::HWND PaintStroke(UiDriver& driver, const std::vector<zwin::POINT>& pixels) {
    Open(driver);
    zwin::HWND h = driver.WaitFor(u"Model Masking");
    zwin::RECT view{};
    double factor = 1.0;
    InEditorThread([&] {
      auto* page = dynamic_cast<CModelControlMask*>(GetInteractiveApp()->dialog->MainView());
      ASSERT_NE(page, nullptr);
      page_ = page;
      zwin::HWND edit = zwin::GetDlgItem(page->m_hWnd, kBrushEditId);
      zwin::SetWindowTextW(edit, u"3");
      // The change notice is sent by hand, so the page has handled the new brush size before the
      // drag begins.
      zwin::SendMessageW(page->m_hWnd, zwin::WM_COMMAND, zwin::MAKEWPARAM(kBrushEditId, zwin::EN_CHANGE),
                         reinterpret_cast<zwin::LPARAM>(edit));
      ASSERT_NE(page->View().ViewWindow(), nullptr);
      zwin::GetWindowRect(page->View().ViewWindow()->m_hWnd, &view);
      factor = page->View().GetZoomFactor();
    });
    EXPECT_GE(factor, 1.0) << "the window zooms the model to fit";
    // Adding 0.5 aims at the middle of a zoomed pixel: at factor 4, pixel 4 maps to offset 18,
    // inside its span of 16 to 19.
    auto screen = [&](const zwin::POINT& p) {
      return zwin::POINT{view.left + static_cast<int>((p.x + 0.5) * factor), view.top + static_cast<int>((p.y + 0.5) * factor)};
    };
    // The pointer first rests over the view until the read-out follows it.
    const std::u16string rest = driver.Text(h, kModelReadOutId);
    EXPECT_TRUE(UiDriver::WaitUntil([&] {
      zwin::input::MouseMove(screen(pixels[0]));
      return driver.Text(h, kModelReadOutId) != rest;
    })) << "the page did not see the pointer";
    zwin::input::MouseDown(zwin::input::Button::kLeft, screen(pixels[0]));
    // The button went down on pixel 0, so the moves start at 1. No points are sent in between; a
    // single pixel becomes a plain click.
    for (std::size_t i = 1; i < pixels.size(); ++i) zwin::input::MouseMove(screen(pixels[i]));
    zwin::input::MouseUp(zwin::input::Button::kLeft, screen(pixels.back()));
    EXPECT_TRUE(UiDriver::WaitUntil([&] {
      bool sent = false;
      // Any difference from a blank mask counts as arrival, so the mask must be blank before the
      // stroke.
      InEditorThread([&] { sent = !page_->Stroking() && DontCare() != Squares({}, 3); });
      return sent;
    })) << "the stroke did not reach the model";
    return h;
  }

  ZorId context_ = 0, image_ = 0;
  CModelControlMask* page_ = nullptr;  // used in the editor's thread only
  // Atomic because the editor's thread stores it while the test's thread polls it.
  std::atomic<zwin::HWND> invoker_{nullptr};
};

// Centres lie 8 pixels apart in x, so squares of 3 leave gaps; a joined line would fail the
// comparison.
const std::vector<zwin::POINT> kStroke = {{4, 4}, {12, 6}, {20, 8}, {28, 10}};

TEST_F(MaskingWindowTest, OkKeepsTheSeparateSquaresOfADragAndCancelPutsTheMaskBack) {
  struct Case {
    bool ok;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ok ? "OK" : "Cancel");
    // The OK round leaves its squares in the context. Without this reset, the Cancel round would
    // start from them.
    ZorId blank = zor::AllocateBuffer(zor::kDefaultSystem, kW, kH, zor::kTypeUnsigned8, 0);
    zor::FillBuffer(blank, 0.0);
    ZkelMask(context_, 0, blank, Z_DONT_CARE, Z_DEFAULT);
    zor::FreeBuffer(blank);
    UiDriver driver;
    invoker_ = nullptr;
    zwin::HWND h = PaintStroke(driver, kStroke);
    std::vector<std::uint8_t> during;
    InEditorThread([&] { during = DontCare(); });
    // The squares are in the model before the window closes, so Cancel has to restore the old
    // mask, not merely skip a write.
    EXPECT_EQ(during, Squares(kStroke, 3));
    if (c.ok) driver.CloseOk(h);
    else driver.CloseCancel(h);
    EXPECT_EQ(driver.Result(), 0);
    EXPECT_EQ(DontCare(), c.ok ? Squares(kStroke, 3) : Squares({}, 3));
  }
}

TEST_F(MaskingWindowTest, APictureAfterAStrokeShowsTheSquareOverTheModelImage) {
  UiDriver driver;
  zwin::HWND h = PaintStroke(driver, {{20, 15}});
  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  InEditorThread([&] {
    // Forces the painting now, so both pictures include the stroke.
    zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
    EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (folder / "model_masking_stroke.png").string()));
    zwin::WindowImage shot;
    ASSERT_TRUE(zwin::SnapshotWindow(page_->View().ViewWindow()->m_hWnd, true, &shot));
    const double f = page_->View().GetZoomFactor();
    auto at = [&](double x, double y) { return shot.At(static_cast<int>(x * f), static_cast<int>(y * f)); };
    auto channel = [](std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
    // Inside the square: green over the plate's grey; on the plate away from it: the image; in
    // the background away from the plate's edges: its darker grey.
    const std::uint32_t square = at(20.5, 15.5), plate = at(14.5, 11.5), background = at(3.5, 3.5);
    // Only the order of the channels is checked, as the overlay's exact colour is not fixed here.
    // The greys below are exact: 200 is 0xC8 and 40 is 0x28.
    EXPECT_GT(channel(square, 8), channel(square, 16)) << std::hex << square;
    EXPECT_GT(channel(square, 8), channel(square, 0)) << std::hex << square;
    EXPECT_EQ(plate, 0xC8C8C8u) << std::hex << plate;
    EXPECT_EQ(background, 0x282828u) << std::hex << background;
  });
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

}  // namespace
