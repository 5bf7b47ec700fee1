// The "Image" tab played by a scripted user in a "Models Context" window: "Open..." shows a file,
// the zoom buttons walk the factors, the read-out follows the pointer, file and image names, an
// unreadable file keeps the image, the scroll bars follow the zoomed image and the frame, and the
// rubber band drawn over the picture.
#include <atomic>
#include <cstdio>

#include "editor/core/layout_manager.h"

#include "test_image_tab_support.h"

namespace {

using zkeltest::ImageTabTest;
using zkeltest::UiDriver;

// Drives the image tab through window messages and direct calls, then compares its labels,
// buttons, records and pixels with values worked out from synthetic images. Each test opens its
// window on the context that SetUp allocated and closes it with CloseOk before TearDown frees that
// context. Direct changes to the tab go through InEditorThread, which hands results back in
// captured variables, while clicks and mouse moves go through the fixture's helpers.
class ImageTabWindowTest : public ImageTabTest {
 protected:
  void SetUp() override {
    // The base fixture comes up first and goes down last, so the context is allocated and freed
    // while it is still up.
    ImageTabTest::SetUp();
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
  }
  void TearDown() override {
    ZkelFree(context_);
    ImageTabTest::TearDown();
  }
  // Builds the text the read-out should show. A format starting with 'd' prints whole coordinates,
  // anything else two decimals: ReadOut("f", 1.5, 2.5, 7) gives " x: 1.50   y: 2.50   I:7". The
  // tests expect whole numbers at zoom 1 and 1/4, and decimals at zoom 2.
  std::u16string ReadOut(const char* format, double x, double y, int v) {
    char text[96];
    if (format[0] == 'd')
      std::snprintf(text, sizeof text, " x: %d   y: %d    I:%d", static_cast<int>(x), static_cast<int>(y), v);
    else
      std::snprintf(text, sizeof text, " x: %.2f   y: %.2f   I:%d", x, y, v);
    return Wide(text);
  }
  ZorId context_ = 0;
};

TEST_F(ImageTabWindowTest, OpenZoomAndReadOut) {
  const std::string path = WriteImage("target.png", 64, 48);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver, context_);
  ASSERT_NE(Tab(), nullptr);
  EXPECT_FALSE(TabHasImage());
  EXPECT_FALSE(Enabled(kImageZoomInId));

  // "Open..." with the file typed into the layer's file dialog.
  zwin::PostMessageW(zwin::GetDlgItem(h, kOpenButtonId), zwin::BM_CLICK, 0, 0);
  // The click was posted, not sent, so this thread is free to wait for the dialog that the click
  // opens.
  zwin::HWND files = driver.WaitFor(u"Open");
  ASSERT_NE(files, nullptr);
  driver.TypeInto(files, 1148, Wide(path));
  driver.CloseOk(files);
  ASSERT_TRUE(UiDriver::WaitUntil([this] { return TabHasImage(); }));
  // The wait above ends as soon as an image is there, perhaps before the load has finished. The
  // empty task gets its turn only when the editor's thread is free again, so the labels are read
  // after that.
  InEditorThread([] {});
  EXPECT_EQ(Text(kImageFileNameId), u" File Name: target.png");
  EXPECT_EQ(Text(kImageZoomLabelId), u"Zoom: 1");
  // Opening a file also brings the image tab to the front; its index is 1, after "Context" at 0.
  EXPECT_EQ(zwin::SendMessageW(dialog_->TabControl(), zwin::TCM_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(zwin::IsWindowVisible(Tab()->m_hWnd));
  InEditorThread([this] {
    const CEditorState* state = GetInteractiveApp();
    // The editor's state has to refer to the tab's own records, not to equal copies.
    EXPECT_EQ(state->currentImage, Tab()->CurrentImage());
    EXPECT_EQ(state->imageDisplay, Tab()->ImageDisplayRecord());
    EXPECT_EQ(Tab()->CurrentImage()->name, zwin::CString(u"target"));
    EXPECT_EQ(Tab()->ImageDisplayRecord()->colours[2], 0x4000FF00);
    EXPECT_NE(Tab()->ImageDisplayRecord()->overlay, 0);
    EXPECT_EQ(Tab()->ImageWidth(), 64);
    EXPECT_EQ(Tab()->ImageHeight(), 48);
  });
  EXPECT_TRUE(Enabled(kImageZoomInId));
  EXPECT_TRUE(Enabled(kImageZoomOutId));
  EXPECT_EQ(zwin::GetDlgCtrlID(Tab()->ImageWindow()->m_hWnd), static_cast<int>(kImageWindowId));

  // The pixel (0, 0) reads like any other.
  Mouse(zwin::WM_MOUSEMOVE, AtWindowPixel(0, 0));
  EXPECT_EQ(Text(kImageReadOutId), ReadOut("d", 0, 0, PixelValue(0, 0)));

  // Four zoom-in clicks reach 16, where zoom in is off.
  const char16_t* up[] = {u"Zoom: 2", u"Zoom: 4", u"Zoom: 8", u"Zoom: 16"};
  for (const char16_t* label : up) {
    Click(kImageZoomInId);
    EXPECT_EQ(Text(kImageZoomLabelId), label);
  }
  EXPECT_FALSE(Enabled(kImageZoomInId));
  EXPECT_TRUE(Enabled(kImageZoomOutId));
  zwin::RECT win{};
  zwin::GetClientRect(Tab()->ImageWindow()->m_hWnd, &win);
  // The image window itself grows with the zoom: 64 pixels at 16 make 1024.
  EXPECT_EQ(win.right, 64 * 16);
  for (int i = 0; i < 4; ++i) Click(kImageZoomOutId);
  EXPECT_EQ(Text(kImageZoomLabelId), u"Zoom: 1");
  EXPECT_TRUE(Enabled(kImageZoomInId));
  const char16_t* down[] = {u"Zoom: 1/2", u"Zoom: 1/4", u"Zoom: 1/8", u"Zoom: 1/16"};
  for (const char16_t* label : down) {
    Click(kImageZoomOutId);
    EXPECT_EQ(Text(kImageZoomLabelId), label);
  }
  EXPECT_FALSE(Enabled(kImageZoomOutId));

  // At 1/4 the window pixel (3, 5) is the image pixel (12, 20); at 2 it is (1.5, 2.5).
  Click(kImageZoomInId);
  Click(kImageZoomInId);
  // Two clicks up from 1/16 give 1/8 and then 1/4. The factors are powers of two, which a double
  // holds exactly, so they can be compared for equality.
  ASSERT_EQ(Tab()->Zoom(), 0.25);
  Mouse(zwin::WM_MOUSEMOVE, AtWindowPixel(3, 5));
  EXPECT_EQ(Text(kImageReadOutId), ReadOut("d", 12, 20, PixelValue(12, 20)));
  for (int i = 0; i < 3; ++i) Click(kImageZoomInId);
  ASSERT_EQ(Tab()->Zoom(), 2.0);
  Mouse(zwin::WM_MOUSEMOVE, AtWindowPixel(3, 5));
  // The value is that of the pixel the point falls in: (1.5, 2.5) is cut down to (1, 2).
  EXPECT_EQ(Text(kImageReadOutId), ReadOut("f", 1.5, 2.5, PixelValue(1, 2)));

  // Outside the image with no drag the read-out stays; during a drag it follows the clamped
  // pointer and I keeps the last value.
  const std::u16string before = Text(kImageReadOutId);
  zwin::RECT frame{};
  zwin::GetWindowRect(zwin::GetDlgItem(Tab()->m_hWnd, kImageFrameId), &frame);
  zwin::POINT outside{-20, -30};
  Mouse(zwin::WM_MOUSEMOVE, outside);
  EXPECT_EQ(Text(kImageReadOutId), before);
  Mouse(zwin::WM_LBUTTONDOWN, AtWindowPixel(3, 5));
  // At zoom 2 the image covers 128 x 96 window pixels, and this point lies 70 and 40 beyond them.
  // Clamped to (128, 96) and halved it reads (64, 48), one past the last pixel, where there is no
  // value to read.
  const zwin::POINT pastEnd = AtWindowPixel(64 * 2 + 70, 48 * 2 + 40);
  Mouse(zwin::WM_MOUSEMOVE, pastEnd);
  EXPECT_EQ(Text(kImageReadOutId), ReadOut("f", 64, 48, PixelValue(1, 2))) << "clamped to the zoomed image's end";
  Mouse(zwin::WM_MOUSEMOVE, outside);
  // The origin is a real pixel, so here the value is read afresh instead of being kept.
  EXPECT_EQ(Text(kImageReadOutId), ReadOut("f", 0, 0, PixelValue(0, 0))) << "clamped to its origin";
  Mouse(zwin::WM_LBUTTONUP, outside);
  EXPECT_EQ(zwin::GetCapture(), nullptr);

  const std::filesystem::path pictures = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(pictures);
  InEditorThread([&] {
    // RDW_UPDATENOW paints before the call returns, so the snapshot shows the current state.
    zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
    EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (pictures / "image_tab_zoom2.png").string()));
  });
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ImageTabWindowTest, FileAndImageNamesAndAnUnreadableFileKeepsTheImage) {
  const std::string dotted = WriteImage("part.a.tif", 20, 16);
  const std::string plain = WriteImage("noext", 20, 16);
  WriteImage("whole.png", 20, 16);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver, context_);
  ASSERT_NE(Tab(), nullptr);
  struct Case {
    std::string path;
    std::u16string shown, name;
  };
  const std::filesystem::path previous = std::filesystem::current_path();
  // The third case is a bare file name, found only through the current folder. That folder belongs
  // to the whole process, so it is put back after the loop.
  std::filesystem::current_path(folder_);
  // The label shows the file name without its folder, while the image's name stops at the first
  // dot: "part.a.tif" gives "part", and a name without a dot gives an empty one.
  const Case cases[] = {
      {dotted, u" File Name: part.a.tif", u"part"},
      {plain, u" File Name: noext", u""},
      {"whole.png", u" File Name: whole.png", u"whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bool shown = false;
    InEditorThread([&] { shown = Tab()->LoadImageFile(Wide(c.path).c_str()); });
    ASSERT_TRUE(shown);
    EXPECT_EQ(Text(kImageFileNameId), c.shown);
    EXPECT_EQ(Tab()->CurrentImage()->name.str(), c.name);
  }
  std::filesystem::current_path(previous);

  // A file that cannot be read: the image, its records and the name stay; nothing is left behind.
  const ZorId image = Tab()->ImageBuffer();
  // Compared by address below, so replacing the record with an equal one would fail too.
  const CCurrentImage* record = Tab()->CurrentImage();
  // Taken before the failing loads, so a buffer left behind by either of them would raise the
  // count.
  const long buffers = zor::LiveBufferCount();
  // One path does not exist; the other exists but is a folder.
  for (const std::string& bad : {(folder_ / "missing.png").string(), folder_.string()}) {
    // Starts as true, so only an answer from the load can make it false.
    bool shown = true;
    InEditorThread([&] { shown = Tab()->LoadImageFile(Wide(bad).c_str()); });
    EXPECT_FALSE(shown) << bad;
    EXPECT_EQ(Tab()->ImageBuffer(), image);
    EXPECT_EQ(Tab()->CurrentImage(), record);
    EXPECT_EQ(Text(kImageFileNameId), u" File Name: whole.png");
    EXPECT_EQ(zor::LiveBufferCount(), buffers);
  }
  // A buffer copy shows too, and keeps the file name.
  const ZorId buffer = zor::AllocateBuffer(zor::kDefaultSystem, 30, 10, zor::kTypeUnsigned8, zor::kAttributeImage);
  bool shown = false;
  InEditorThread([&] { shown = Tab()->SetImageBuffer(buffer); });
  EXPECT_TRUE(shown);
  EXPECT_EQ(Tab()->ImageWidth(), 30);
  EXPECT_EQ(Tab()->CurrentImage()->name.str(), u"");
  // The window is still open here, which relies on the tab showing a copy of the buffer.
  zor::FreeBuffer(buffer);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

// The new-image notifications that reach the main view, counted by a procedure put in front of
// its own.
std::atomic<int> g_imageChanged{0};
// Saved in the editor's thread by the same statement that installs the counting procedure, so it
// is set before that thread dispatches another message to the view.
zwin::WNDPROC g_mainViewProc = nullptr;
zwin::LRESULT CountingImageChanges(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kImageChangedMessage) g_imageChanged.fetch_add(1);
  // The counted message is passed on as well, so the view behaves as it would without the counter.
  return zwin::CallWindowProcW(g_mainViewProc, hwnd, message, wParam, lParam);
}

TEST_F(ImageTabWindowTest, TheMainViewHearsOfEachNewImageOnce) {
  const std::string first = WriteImage("first.png", 20, 16);
  const std::string second = WriteImage("second.png", 24, 18);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver, context_);
  ASSERT_NE(Tab(), nullptr);
  // The counter is global, so it is cleared before the counting procedure goes in.
  g_imageChanged = 0;
  InEditorThread([] {
    const zwin::HWND view = GetInteractiveApp()->dialog->MainView()->m_hWnd;
    g_mainViewProc = reinterpret_cast<zwin::WNDPROC>(
        zwin::SetWindowLongPtrW(view, zwin::GWLP_WNDPROC, reinterpret_cast<zwin::LONG_PTR>(&CountingImageChanges)));
  });
  struct Step {
    std::string path;
    bool shown;
    int heard;
  };
  // The third field is a running total: the missing file adds nothing, and showing the first file
  // again counts as a new image.
  const Step steps[] = {
      {first, true, 1},
      {second, true, 2},
      {(folder_ / "missing.png").string(), false, 2},
      {first, true, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.path);
    // Starts as the opposite of the expected answer, so a load that never ran cannot pass.
    bool shown = !step.shown;
    InEditorThread([&] { shown = Tab()->LoadImageFile(Wide(step.path).c_str()); });
    EXPECT_EQ(shown, step.shown);
    EXPECT_EQ(g_imageChanged.load(), step.heard);
  }
  // A zoom change is no new image; a buffer shown is.
  Click(kImageZoomInId);
  Click(kImageZoomOutId);
  EXPECT_EQ(g_imageChanged.load(), 3);
  const ZorId buffer = zor::AllocateBuffer(zor::kDefaultSystem, 30, 10, zor::kTypeUnsigned8, zor::kAttributeImage);
  bool shown = false;
  InEditorThread([&] { shown = Tab()->SetImageBuffer(buffer); });
  EXPECT_TRUE(shown);
  EXPECT_EQ(g_imageChanged.load(), 4);
  zor::FreeBuffer(buffer);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ImageTabWindowTest, ScrollBarsFollowTheZoomedImageAndTheFrame) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver, context_);
  ASSERT_NE(Tab(), nullptr);
  SelectImageTab();
  zwin::HWND frame = zwin::GetDlgItem(Tab()->m_hWnd, kImageFrameId);
  zwin::HWND hbar = zwin::GetDlgItem(Tab()->m_hWnd, kImageHScrollId);
  zwin::RECT fr{};
  zwin::GetClientRect(frame, &fr);
  // The image widths below are built from the measured frame, so the test does not depend on the
  // dialog's layout.
  const int fw = fr.right;
  ASSERT_GT(fw, 20);

  // Narrower than the frame: no horizontal scrolling.
  bool shown = false;
  InEditorThread([&] { shown = Tab()->LoadImageFile(Wide(WriteImage("narrow.png", fw - 10, 12)).c_str()); });
  ASSERT_TRUE(shown);
  EXPECT_FALSE(zwin::IsWindowEnabled(hbar));

  // One pixel wider than the frame scrolls without a fault.
  InEditorThread([&] { shown = Tab()->LoadImageFile(Wide(WriteImage("wider.png", fw + 1, 12)).c_str()); });
  ASSERT_TRUE(shown);
  EXPECT_TRUE(zwin::IsWindowEnabled(hbar));
  // The image window's left edge in the frame's client coordinates: 0 when unscrolled, negative
  // once scrolled to the right.
  auto windowLeft = [this] {
    zwin::RECT r{};
    zwin::GetWindowRect(Tab()->ImageWindow()->m_hWnd, &r);
    zwin::POINT p{r.left, r.top};
    zwin::ScreenToClient(zwin::GetDlgItem(Tab()->m_hWnd, kImageFrameId), &p);
    return p.x;
  };
  // There is only one pixel to travel, so line and page steps alike must be cut to that range. The
  // lower bound of -2 leaves one pixel of slack.
  for (zwin::UINT code : {zwin::SB_LINERIGHT, zwin::SB_PAGERIGHT, zwin::SB_LINELEFT, zwin::SB_PAGELEFT}) {
    InEditorThread([&] { zwin::SendMessageW(Tab()->m_hWnd, zwin::WM_HSCROLL, code, reinterpret_cast<zwin::LPARAM>(hbar)); });
    EXPECT_LE(windowLeft(), 0) << code;
    EXPECT_GE(windowLeft(), -2) << code;
  }

  // A wide image scrolled to its right end; when the frame grows, the image follows it back.
  InEditorThread([&] { shown = Tab()->LoadImageFile(Wide(WriteImage("wide.png", fw + 60, 12)).c_str()); });
  ASSERT_TRUE(shown);
  InEditorThread([&] {
    for (int i = 0; i < 10; ++i)
      zwin::SendMessageW(Tab()->m_hWnd, zwin::WM_HSCROLL, zwin::SB_PAGERIGHT, reinterpret_cast<zwin::LPARAM>(hbar));
  });
  // The image is 60 pixels wider than the frame, so its right end puts the left edge near -60.
  EXPECT_LT(windowLeft(), -50);
  zwin::RECT view{};
  zwin::GetWindowRect(Tab()->m_hWnd, &view);
  InEditorThread([&] {
    Tab()->SetWindowPos(nullptr, 0, 0, view.right - view.left + 30, view.bottom - view.top,
                        zwin::SWP_NOMOVE | zwin::SWP_NOZORDER);
  });
  zwin::GetClientRect(frame, &fr);
  EXPECT_EQ(fr.right, fw + 30);
  // That is (fw + 30) - (fw + 60) = -30: the image moves back by the 30 pixels the frame gained,
  // and no empty strip opens on the right.
  EXPECT_EQ(windowLeft(), fr.right - (fw + 60)) << "the right edges meet";
  // The size is counted from the first measurement in view, so the tab is now 100 pixels wider in
  // total, not 130. The frame then exceeds the image by 40.
  InEditorThread([&] {
    Tab()->SetWindowPos(nullptr, 0, 0, view.right - view.left + 100, view.bottom - view.top,
                        zwin::SWP_NOMOVE | zwin::SWP_NOZORDER);
  });
  EXPECT_EQ(windowLeft(), 0) << "the image fits";
  EXPECT_FALSE(zwin::IsWindowEnabled(hbar));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ImageTabWindowTest, RubberBandOverThePicture) {
  const std::string path = WriteImage("band.png", 40, 30);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver, context_);
  ASSERT_NE(Tab(), nullptr);
  SelectImageTab();
  bool shown = false;
  InEditorThread([&] { shown = Tab()->LoadImageFile(Wide(path).c_str()); });
  ASSERT_TRUE(shown);
  Click(kImageZoomInId);
  ASSERT_EQ(Tab()->Zoom(), 2.0);
  // The hold time is taken from the host clock, so setting it by hand makes the drag last exactly
  // one second on any machine.
  zor::testing::SetClock(5.0);
  Mouse(zwin::WM_LBUTTONDOWN, AtWindowPixel(3, 3));
  Mouse(zwin::WM_MOUSEMOVE, AtWindowPixel(8, 6));
  zor::testing::AdvanceClock(1.0);
  Mouse(zwin::WM_LBUTTONUP, AtWindowPixel(8, 6));
  ASSERT_TRUE(Tab()->Band().IsValid());
  // Window pixels are divided by the zoom and cut down: 3 gives 1, 8 gives 4 and 6 gives 3. Right
  // and bottom are the last pixels inside the rectangle.
  const zwin::RECT r = Tab()->Band().GetImageRect(2.0);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.bottom, 3);

  // The canvas of the image window: red dots on the frame (2, 2)-(10, 8), the picture elsewhere.
  zwin::WindowImage canvas;
  InEditorThread([&] {
    zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
    ASSERT_TRUE(zwin::SnapshotWindow(Tab()->ImageWindow()->m_hWnd, true, &canvas));
  });
  // A failed ASSERT inside the lambda leaves only the lambda, so the canvas is checked again
  // before its pixels are read.
  ASSERT_GE(canvas.width, 20);
  int red = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 14; ++x) {
      // Image pixels 1 to 4 across and 1 to 3 down cover window pixels 2 to 9 and 2 to 7 at zoom
      // 2. The ends 10 and 8 are exclusive, so the frame's last column is 9 and its last row 7.
      const bool onFrame = ((x == 2 || x == 9) && y >= 2 && y <= 7) || ((y == 2 || y == 7) && x >= 2 && x <= 9);
      const bool isRed = canvas.At(x, y) == 0xFF0000;
      if (isRed) ++red;
      // A pixel on the frame may fall between two dots, so only red away from the frame is an
      // error.
      if (!onFrame) {
        EXPECT_FALSE(isRed) << x << "," << y;
      }
    }
  }
  // The frame has 24 pixels and is dotted, so the bound stays well below half of them.
  EXPECT_GE(red, 8);
  // Window pixel (12, 12) shows image pixel (6, 6) at zoom 2, with its grey value repeated in all
  // three colour bytes.
  const std::uint32_t grey = PixelValue(6, 6);
  EXPECT_EQ(canvas.At(12, 12), (grey << 16) | (grey << 8) | grey) << "the picture at zoom 2";
  const std::filesystem::path pictures = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(pictures);
  EXPECT_TRUE(zwin::SaveImagePng(canvas, (pictures / "image_tab_band.png").string()));

  // Zooming in moves the band with the image; a quick click leaves none.
  Click(kImageZoomOutId);
  Mouse(zwin::WM_LBUTTONDOWN, AtWindowPixel(10, 10));
  Mouse(zwin::WM_MOUSEMOVE, AtWindowPixel(20, 20));
  zor::testing::AdvanceClock(1.0);
  Mouse(zwin::WM_LBUTTONUP, AtWindowPixel(20, 20));
  ASSERT_TRUE(Tab()->Band().IsValid());
  Click(kImageZoomInId);
  // The edges are kept in window pixels: going from zoom 1 to 2 turns 10 and 20 into 20 and 40,
  // over the same part of the image.
  EXPECT_EQ(Tab()->Band().left, 20.0);
  EXPECT_EQ(Tab()->Band().right, 40.0);
  Mouse(zwin::WM_LBUTTONDOWN, AtWindowPixel(5, 5));
  // Released after 0.2 seconds without a move, the press counts as a click, and the earlier band
  // is gone as well.
  zor::testing::AdvanceClock(0.2);
  Mouse(zwin::WM_LBUTTONUP, AtWindowPixel(5, 5));
  EXPECT_FALSE(Tab()->Band().IsValid());
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

}  // namespace
