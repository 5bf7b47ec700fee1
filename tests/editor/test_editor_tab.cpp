// The editor's tab control and frame: the tab paints through one copy of an off-screen bitmap,
// pixel for pixel what the plain control paints; the frame erases only inside its own painting;
// and the "Models Context" window uses both, repainting its tab in one step after a resize, its
// results list refreshing the image display.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/core/window_scope.h"
#include "editor/results/result_control.h"
#include "editor/views/editor_frame.h"
#include "editor/views/editor_tab_ctrl.h"
#include "test_image_tab_support.h"

namespace {

using zkeltest::ImageTabTest;
using zkeltest::UiDriver;

// The drawing calls made on a window's screen context (not the off-screen ones).
std::vector<std::string> ScreenCalls(const std::vector<zwin::GdiRecord>& records, zwin::HWND window) {
  // Order and repeats are kept, so a list of one entry means exactly one drawing call reached the
  // window.
  std::vector<std::string> calls;
  for (const zwin::GdiRecord& r : records)
    if (r.hwnd == window) calls.push_back(r.call);
  return calls;
}

// Gives the controls a visible popup parent without opening the editor. The module state and the
// resource switch are declared before top_, so they are in force before the window object exists
// and until after it is destroyed.
class EditorViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(top_.CreateEx(0, nullptr, u"Views", zwin::WS_POPUP | zwin::WS_VISIBLE, 50, 50, 460, 200, nullptr, nullptr));
  }
  void TearDown() override { top_.DestroyWindow(); }
  // Gives both controls the same items and the same selection, without which their pixels could
  // not be compared.
  static void AddTabs(zwin::CTabCtrl& tab) {
    tab.InsertItem(0, u"Context");
    tab.InsertItem(1, u"Image");
    tab.SetCurSel(1);
  }
  zwin::AFX_MAINTAIN_STATE2 state_{zwin::AfxGetStaticModuleState()};
  CResourceModuleSwitch resources_{kEditorModuleName};
  zwin::CWnd top_;
};

TEST_F(EditorViewsTest, TabPaintsInOneCopyWhatThePlainControlPaints) {
  CEditorTabCtrl buffered;
  zwin::CTabCtrl plain;
  const zwin::DWORD style = zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::TCS_FIXEDWIDTH;
  // Both controls are 200 by 145 and lie side by side in the 460 wide parent, from 5 to 205 and
  // from 230 to 430, so neither covers the other.
  ASSERT_TRUE(buffered.Create(zwin::WC_TABCONTROLW, u"", style, zwin::RECT{5, 5, 205, 150}, &top_, 1));
  ASSERT_TRUE(plain.Create(zwin::WC_TABCONTROLW, u"", style, zwin::RECT{230, 5, 430, 150}, &top_, 2));
  AddTabs(buffered);
  AddTabs(plain);
  // A result of 1 tells the system that the background is dealt with, so no separate erase shows
  // before the copy.
  EXPECT_EQ(buffered.SendMessage(zwin::WM_ERASEBKGND, 0, 0), 1);

  zwin::InvalidateRect(buffered.m_hWnd, nullptr, zwin::TRUE);
  zwin::InvalidateRect(plain.m_hWnd, nullptr, zwin::TRUE);
  zwin::StartGdiRecording();
  // UpdateWindow paints before it returns, which keeps both paintings inside the recording.
  zwin::UpdateWindow(buffered.m_hWnd);
  zwin::UpdateWindow(plain.m_hWnd);
  zwin::StopGdiRecording();
  const std::vector<zwin::GdiRecord> records = zwin::TakeGdiRecords();
  EXPECT_EQ(ScreenCalls(records, buffered.m_hWnd), (std::vector<std::string>{"BitBlt"}));
  // Shows that the recorder does see a painting made of several calls, so the single BitBlt above
  // means something.
  EXPECT_GT(ScreenCalls(records, plain.m_hWnd).size(), 1u);

  zwin::WindowImage a, b;
  ASSERT_TRUE(zwin::SnapshotWindow(buffered.m_hWnd, true, &a));
  ASSERT_TRUE(zwin::SnapshotWindow(plain.m_hWnd, true, &b));
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels) << "the copy shows what the control paints";
  // Two blank pictures would be equal as well, so at least one pixel must differ from the one at
  // (1, 1).
  EXPECT_NE(std::count(a.pixels.begin(), a.pixels.end(), a.At(1, 1)), static_cast<std::ptrdiff_t>(a.pixels.size()))
      << "the tabs and the panel's edges are drawn";
}

TEST_F(EditorViewsTest, FrameErasesOnlyInItsOwnPainting) {
  // Made by class name, so the test also depends on the class being registered for dynamic
  // creation.
  auto* frame = dynamic_cast<CEditorFrameWnd*>(zwin::CRuntimeClass::CreateObject("CEditorFrameWnd"));
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->Create(nullptr, u"", zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{10, 10, 110, 90}, &top_));
  zwin::StartGdiRecording();
  // Sent outside a painting, the message is answered with 1 but draws nothing. The one FillRect
  // expected below therefore belongs to the update that follows.
  EXPECT_EQ(frame->SendMessage(zwin::WM_ERASEBKGND, 0, 0), 1);
  zwin::InvalidateRect(frame->m_hWnd, nullptr, zwin::TRUE);
  zwin::UpdateWindow(frame->m_hWnd);
  zwin::StopGdiRecording();
  const std::vector<zwin::GdiRecord> records = zwin::TakeGdiRecords();
  EXPECT_EQ(ScreenCalls(records, frame->m_hWnd), (std::vector<std::string>{"FillRect"}));
  zwin::WindowImage shot;
  ASSERT_TRUE(zwin::SnapshotWindow(frame->m_hWnd, true, &shot));
  const zwin::COLORREF face = zwin::GetSysColor(zwin::COLOR_3DFACE);
  // A COLORREF keeps red in the low byte while the snapshot has it in the high one: red 0x10,
  // green 0x20 and blue 0x30 are 0x302010 as a COLORREF and 0x102030 here.
  const std::uint32_t rgb = (zwin::GetRValue(face) << 16) | (zwin::GetGValue(face) << 8) | zwin::GetBValue(face);
  EXPECT_EQ(shot.At(0, 0), rgb);
  EXPECT_EQ(shot.At(shot.width - 1, shot.height - 1), rgb);
  frame->DestroyWindow();  // the frame deletes itself
}

// Adds a geometric context to the image tab fixture, which opens the real window and runs work in
// the editor's thread. The context is made after the base is set up and freed before the base is
// torn down.
class EditorTabWindowTest : public ImageTabTest {
 protected:
  void SetUp() override {
    ImageTabTest::SetUp();
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
  }
  void TearDown() override {
    ZkelFree(context_);
    ImageTabTest::TearDown();
  }
  ZorId context_ = 0;
};

TEST_F(EditorTabWindowTest, ResizeRepaintsTheTabInOneStepAndTheListRefreshesTheDisplay) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver, context_);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(dialog_, nullptr);
  const zwin::HWND tab = dialog_->TabControl();
  std::vector<zwin::GdiRecord> records;
  bool tabClass = false, frameClass = false;
  InEditorThread([&] {
    // The permanent handle map belongs to a thread, so this lookup finds the tab object only in
    // the editor's thread.
    tabClass = dynamic_cast<CEditorTabCtrl*>(zwin::CWnd::FromHandlePermanent(tab)) != nullptr;
    frameClass = dialog_->Frame() != nullptr && dynamic_cast<CEditorFrameWnd*>(dialog_->Frame()) != nullptr;
    // Recording starts before the resize, so a painting made during the sizing would count as well
    // and break the single BitBlt expected below.
    zwin::StartGdiRecording();
    zwin::SizeWindowByEdge(h, zwin::WMSZ_BOTTOMRIGHT, 60, 40);
    // Forces any pending painting now, before the recording stops.
    zwin::UpdateWindow(tab);
    zwin::StopGdiRecording();
    records = zwin::TakeGdiRecords();
  });
  EXPECT_TRUE(tabClass);
  EXPECT_TRUE(frameClass);
  EXPECT_EQ(ScreenCalls(records, tab), (std::vector<std::string>{"BitBlt"}));

  // With an image shown, the results list's deselection asks the host to update the display.
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 64, 48, zor::kTypeUnsigned8, zor::kAttributeImage);
  InEditorThread([&] { Tab()->SetImageBuffer(image); });
  // The image tab has to be selected before the state's imageDisplay is used below.
  SelectImageTab();
  ZorId overlay = 0;
  std::vector<zor::BufferControl> controls;
  InEditorThread([&] {
    CEditorState* state = GetInteractiveApp();
    // A failed ASSERT leaves only the lambda. The overlay id then stays 0, and the check after the
    // call ends the test.
    ASSERT_NE(state->resultsList, nullptr);
    ASSERT_NE(state->imageDisplay, nullptr);
    overlay = state->imageDisplay->overlay;
    // Taking the log empties it, so the second take holds only what the deselection caused.
    zor::TakeBufferControlLog();
    state->resultsList->DeselectAllRows();
    controls = zor::TakeBufferControlLog();
  });
  ASSERT_NE(overlay, 0);
  ASSERT_EQ(controls.size(), 1u);
  // The notice goes to the overlay, not to the image buffer the test supplied.
  EXPECT_EQ(controls[0].buffer, overlay);
  EXPECT_EQ(controls[0].item, zor::kBufferChangeNotice);
  EXPECT_EQ(controls[0].value, zor::kDefault);

  InEditorThread([&] {
    // Repaints the window and its children at once, so the saved picture shows the finished state.
    zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ERASE | zwin::RDW_UPDATENOW | zwin::RDW_ALLCHILDREN);
  });
  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (folder / "editor_tabs_resized.png").string()));
  // The window is closed before the image it displays is freed.
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
  zor::FreeBuffer(image);
}

}  // namespace
