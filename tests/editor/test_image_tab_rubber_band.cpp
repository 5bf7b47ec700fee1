// The rubber band of the image tab: its image rectangle at a zoom, the dotted frame over whole
// image pixels, the quick-click rule on the host clock, clamping to the zoomed image, and the
// scaling of its edges by a zoom change.
#include <gtest/gtest.h>

#include "editor/views/rubber_band.h"
#include "platform/mfc/afxgdi.h"
#include "platform/ui/gdi.h"
#include "support/host_fixture.h"
#include "zor/testing.h"

namespace {

class RubberBandTest : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    zor::testing::ReleaseClock();
    HostTest::TearDown();
  }
  // A drag from a to b at the zoom on a width x height image, released after the seconds.
  static CRubberBand Drag(zwin::POINT a, zwin::POINT b, double zoom, double seconds, std::int64_t width = 100,
                          std::int64_t height = 100) {
    CRubberBand band;
    zor::testing::SetClock(10.0);
    band.BeginDrag(a, zoom, 0.0, 0.0, width, height);
    band.UpdateDrag(b);
    zor::testing::AdvanceClock(seconds);
    band.EndDrag(band.LastPoint());
    return band;
  }
};

TEST_F(RubberBandTest, ImageRectangleAndTheDrawnFrameAtZoomTwo) {
  CRubberBand band = Drag({3, 3}, {8, 6}, 2.0, 1.0);
  ASSERT_TRUE(band.IsValid());
  const zwin::RECT r = band.GetImageRect(2.0);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.bottom, 3);
  const zwin::RECT s = band.SnappedRect(2.0);
  EXPECT_EQ(s.left, 2);
  EXPECT_EQ(s.top, 2);
  EXPECT_EQ(s.right, 10);
  EXPECT_EQ(s.bottom, 8);

  // Drawn into a white canvas: red dots on the frame's edges only, nothing filled.
  zwin::HDC screen = zwin::GetDC(nullptr);
  zwin::HDC memory = zwin::CreateCompatibleDC(screen);
  zwin::HBITMAP bitmap = zwin::CreateCompatibleBitmap(screen, 16, 16);
  auto old = zwin::SelectObject(memory, bitmap);
  zwin::RECT all{0, 0, 16, 16};
  zwin::HBRUSH white = zwin::CreateSolidBrush(zwin::RGB(255, 255, 255));
  zwin::FillRect(memory, &all, white);
  zwin::DeleteObject(white);
  {
    zwin::CDC dc;
    dc.Attach(memory);
    band.Draw(dc, 2.0);
    dc.Detach();
  }
  int red = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const zwin::COLORREF c = zwin::GetPixel(memory, x, y);
      const bool onFrame = (x == 2 || x == 9) && y >= 2 && y <= 7 ? true : (y == 2 || y == 7) && x >= 2 && x <= 9;
      if (c == zwin::RGB(255, 0, 0)) {
        ++red;
        EXPECT_TRUE(onFrame) << x << "," << y;
      } else {
        EXPECT_EQ(c, zwin::RGB(255, 255, 255)) << x << "," << y;
      }
    }
  }
  EXPECT_GE(red, 10) << "dotted: about every other pixel of the 24 on the frame";
  EXPECT_LT(red, 24);
  zwin::SelectObject(memory, old);
  zwin::DeleteObject(bitmap);
  zwin::DeleteDC(memory);
  zwin::ReleaseDC(nullptr, screen);
}

TEST_F(RubberBandTest, QuickClicksAndQuickSmallDragsLeaveNoSelection) {
  struct Case {
    const char* what;
    zwin::POINT a, b;
    double seconds;
    bool valid;
  } cases[] = {
      {"click released after 0.2 s", {5, 5}, {5, 5}, 0.2, false},
      {"click held 0.6 s", {5, 5}, {5, 5}, 0.6, true},
      {"quick drag over 12 x 12 pixels", {5, 5}, {16, 16}, 0.1, true},
      {"quick drag over 10 x 10 pixels", {5, 5}, {14, 14}, 0.1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRubberBand band = Drag(c.a, c.b, 1.0, c.seconds);
    EXPECT_EQ(band.IsValid(), c.valid);
    EXPECT_FALSE(band.IsTracking());
  }
  CRubberBand held = Drag({5, 5}, {5, 5}, 1.0, 0.6);
  const zwin::RECT one = held.GetImageRect(1.0);
  EXPECT_EQ(one.right - one.left + 1, 1);
  EXPECT_EQ(one.bottom - one.top + 1, 1);
}

TEST_F(RubberBandTest, ClampedToTheZoomedImageAndScaledByAZoomChange) {
  CRubberBand past = Drag({600, 10}, {700, -5}, 1.0, 1.0, 640, 480);
  EXPECT_EQ(past.GetImageRect(1.0).right, 639);
  EXPECT_EQ(past.GetImageRect(1.0).top, 0);
  EXPECT_EQ(past.GetImageRect(1.0).left, 600);

  CRubberBand band = Drag({10, 10}, {20, 20}, 1.0, 1.0);
  ASSERT_TRUE(band.IsValid());
  band.ScaleEdges(2.0 / 1.0);
  EXPECT_EQ(band.left, 20.0);
  EXPECT_EQ(band.right, 40.0);
  EXPECT_EQ(band.GetImageRect(2.0).left, 10);
  EXPECT_EQ(band.GetImageRect(2.0).right, 20);

  band.UpdateDrag({3, 4});  // outside a drag: only the point is kept
  EXPECT_EQ(band.left, 20.0);
  EXPECT_EQ(band.LastPoint().x, 3);
  band.Reset();
  EXPECT_FALSE(band.IsValid());
  EXPECT_EQ(band.right, 0.0);
}

}  // namespace
