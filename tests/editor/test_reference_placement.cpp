// The reference point and angle placed with the mouse on the advanced model page: the view's
// conversions both ways, the cursor placed and clipped, the moves that write the values, Shift
// switching between point and angle, the click that ends it, the angle through a calibration,
// and a placement that never outlives the page or leaves the keyboard dead.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/ui/gdi.h"
#include "test_model_advanced_support.h"

namespace {

using zkeltest::kDefValue;
using zkeltest::ModelAdvancedTest;
using Page = CModelControlAdvanced;
using zwin::POINT;

class ReferencePlacementTest : public ModelAdvancedTest {
 protected:
  // A geometric context with one image model of w x h, its reference at (rx, ry) and angle a.
  void Scene(ZorInt64 w, ZorInt64 h, double rx, double ry, double angle = 0.0, ZorId calibration = 0) {
    MakeContext(Z_GEOMETRIC);
    AddImageModel(w, h, calibration);
    ZkelControlDouble(document_.contextId, 0, Z_REFERENCE_X, rx);
    ZkelControlDouble(document_.contextId, 0, Z_REFERENCE_Y, ry);
    ZkelControlDouble(document_.contextId, 0, Z_REFERENCE_ANGLE, angle);
  }
  // The screen point of a model point, as the placement puts the cursor there.
  POINT ScreenOf(double x, double y) {
    const POINT q = page_->Placement().ModelToClient(x, y);
    zwin::RECT frame{};
    zwin::GetWindowRect(Control(Page::kViewFrame), &frame);
    return {frame.left + q.x, frame.top + q.y};
  }
  bool PageHoldsCapture() const { return zwin::GetCapture() == page_->m_hWnd; }
};

TEST_F(ReferencePlacementTest, ViewPixelsConvertByZoomAndShowTheirReadOut) {
  struct Case {
    double zoom;
    int col, row;
    double x, y;
    const char16_t* readOut;
  } cases[] = {
      {4.0, 0, 0, -0.50, -0.50, u"x: -0.50   y: -0.50"},
      {4.0, 1, 0, -0.25, -0.50, u"x: -0.25   y: -0.50"},
      {4.0, 2, 0, 0.00, -0.50, u"x: 0.00   y: -0.50"},
      {4.0, 3, 0, 0.25, -0.50, u"x: 0.25   y: -0.50"},
      {2.0, 10, 7, 4.5, 3.0, u"x: 4.50   y: 3.00"},
      {1.0, 10, 7, 10.0, 7.0, u"x: 10   y: 7"},
      {0.5, 10, 7, 20.0, 14.0, u"x: 20   y: 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " " << c.col);
    Scene(40, 40, 0.0, 0.0);
    OpenPage(c.zoom);
    ASSERT_NE(page_->ViewWindow(), nullptr);
    EXPECT_EQ(page_->GetZoomFactor(), c.zoom);
    POINT p = ViewPixel(c.col, c.row);
    double x = 0.0, y = 0.0;
    page_->Placement().ClientToModel(p, &x, &y);
    EXPECT_DOUBLE_EQ(x, c.x);
    EXPECT_DOUBLE_EQ(y, c.y);
    // The model point comes back where it was read (to the view pixel).
    const POINT back = page_->Placement().ModelToClient(x, y);
    POINT frameOrigin{0, 0};
    zwin::MapWindowPoints(Control(Page::kViewFrame), page_->m_hWnd, &frameOrigin, 1);
    const POINT pixel = ViewPixel(c.col, c.row);
    EXPECT_LE(std::abs(back.x + frameOrigin.x - pixel.x), 1);
    EXPECT_LE(std::abs(back.y + frameOrigin.y - pixel.y), 1);
    MoveTo(ViewPixel(c.col, c.row));
    EXPECT_EQ(Text(Page::kReadOut), c.readOut);
    ClosePage();
  }
}

TEST_F(ReferencePlacementTest, WithoutAViewWindowThePointConvertsToTheOrigin) {
  MakeContext(Z_GEOMETRIC);
  OpenPage();
  ASSERT_EQ(page_->ViewWindow(), nullptr);
  POINT p{50, 60};
  double x = 1.0, y = 1.0;
  page_->Placement().ClientToModel(p, &x, &y);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(p.x, 50);
}

TEST_F(ReferencePlacementTest, APositionPlacementMovesSwitchesAndEndsWithAClick) {
  Scene(80, 80, 20.0, 30.0);
  OpenPage();
  Choose(Page::kReferenceX, 2);
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kPosition);
  EXPECT_EQ(document_.placementFlag, 1);
  // The cursor lies on the reference point, clipped to the displayed model.
  EXPECT_EQ(Cursor(), ScreenOf(20.0, 30.0));
  zwin::RECT clip{};
  ASSERT_TRUE(Clipped(&clip));
  const zwin::RECT expected = page_->Placement().GetCursorClipRect();
  EXPECT_EQ(clip.left, expected.left);
  EXPECT_EQ(clip.right, expected.right);
  EXPECT_EQ(clip.right - clip.left, 80);
  EXPECT_EQ(clip.bottom - clip.top, 80);

  // Each move writes the point as it is shown (whole pixels at zoom 1).
  MoveTo(ViewPixel(10, 12));
  EXPECT_EQ(Value(Z_REFERENCE_X), 10.0);
  EXPECT_EQ(Value(Z_REFERENCE_Y), 12.0);
  EXPECT_EQ(Text(Page::kReferenceX), u"10");
  EXPECT_EQ(Text(Page::kReferenceY), u"12");

  // Shift held: the cursor jumps to the angle handle, a quarter of the larger side away.
  EXPECT_TRUE(OfferKey(zwin::WM_KEYDOWN, zwin::VK_SHIFT));
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kAngle);
  EXPECT_EQ(Cursor(), ScreenOf(30.0, 12.0));
  EXPECT_FALSE(Clipped());
  EXPECT_TRUE(PageHoldsCapture());
  EXPECT_TRUE(OfferKey(zwin::WM_KEYDOWN, zwin::VK_SHIFT, true));  // a repeat switches nothing
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kAngle);
  // Released: back on the point, clipped again.
  EXPECT_TRUE(OfferKey(zwin::WM_KEYUP, zwin::VK_SHIFT));
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kPosition);
  EXPECT_EQ(Cursor(), ScreenOf(10.0, 12.0));
  EXPECT_TRUE(Clipped());
  EXPECT_FALSE(PageHoldsCapture());
  // Other keys are swallowed while placing.
  EXPECT_TRUE(OfferKey(zwin::WM_KEYDOWN, zwin::VK_ESCAPE));

  const int edited = pane_.edited;
  ClickAt(ViewPixel(10, 12));
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kIdle);
  EXPECT_EQ(document_.placementFlag, 0);
  EXPECT_EQ(page_->Combo(Page::kReferenceX).GetCurSel(), 3);
  EXPECT_EQ(page_->Combo(Page::kReferenceY).GetCurSel(), 3);
  EXPECT_GT(pane_.edited, edited);
  EXPECT_FALSE(Clipped());
  EXPECT_EQ(zwin::GetCapture(), nullptr);
  EXPECT_FALSE(OfferKey(zwin::WM_KEYDOWN, zwin::VK_ESCAPE));
}

TEST_F(ReferencePlacementTest, AnEnlargedViewWritesTheSubPixelPoint) {
  Scene(40, 40, 5.0, 5.0);
  OpenPage(2.0);
  Choose(Page::kReferenceY, 2);
  ASSERT_EQ(page_->Placement().State(), CPlacementState::kPosition);
  MoveTo(ViewPixel(21, 10));
  EXPECT_EQ(Text(Page::kReferenceX), u"10.0000");
  EXPECT_EQ(Text(Page::kReferenceY), u"4.5000");
  EXPECT_EQ(Value(Z_REFERENCE_X), 10.0);
  EXPECT_EQ(Value(Z_REFERENCE_Y), 4.5);
}

TEST_F(ReferencePlacementTest, AReferenceOutsideTheViewPutsTheCursorMidModel) {
  Scene(60, 40, -500.0, -500.0);
  OpenPage();
  Choose(Page::kReferenceX, 2);
  const zwin::RECT c = page_->Placement().GetCursorClipRect();
  EXPECT_EQ(Cursor(), (POINT{c.left + (c.right - c.left) / 2, c.top + (c.bottom - c.top) / 2}));
}

TEST_F(ReferencePlacementTest, TheAngleFollowsTheHandleAndTheCalibration) {
  const double kPi = 3.14159265358979323846;
  auto rotation = [&](double degrees) {
    const double r = degrees * kPi / 180.0;
    return zor::AffineMap{std::cos(r), -std::sin(r), 0.0, std::sin(r), std::cos(r), 0.0};
  };
  struct Case {
    const char* name;
    double rotate;     // the calibration's rotation (none when NaN)
    bool convertible;  // the reference point converts
    int col, row;      // the mouse, with the reference at (40, 40)
    double written;
    const char16_t* text;
  } cases[] = {
      {"straight above", NAN, true, 40, 10, 90.0, u"90.0          "},
      {"below the horizontal", NAN, true, 70, 41, 358.09, u"358.1          "},
      // The stand-in maps the direction (cos a, -sin a) of an angle counted counter-clockwise on
      // the screen by the linear part: a rotation by +30 degrees takes 30 away.
      {"rotated by 30", 30.0, true, 70, 40, 330.0, u"330.0          "},
      {"rotated by 0.006", 0.006, true, 70, 40, 360.0, u"360.0          "},
      {"not convertible", 30.0, false, 70, 40, 0.0, u"0.0          "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZorId calibration = 0;
    if (!std::isnan(c.rotate))
      calibration = c.convertible ? calibrations_.Make(rotation(c.rotate))
                                  : calibrations_.Make(rotation(c.rotate), zor::PixelRectangle{0, 0, 5, 5});
    Scene(80, 80, 40.0, 40.0, 0.0, calibration);
    OpenPage();
    EXPECT_EQ(zor::InquireCalibrationItem(page_->ProbeBuffer(), zor::kCalibrationPresent) != 0.0, calibration != 0);
    Choose(Page::kReferenceAngle, 2);
    ASSERT_EQ(page_->Placement().State(), CPlacementState::kAngle);
    EXPECT_TRUE(PageHoldsCapture());
    EXPECT_EQ(Cursor(), ScreenOf(60.0, 40.0));  // the handle of angle 0, 20 pixels to the right
    MoveTo(ViewPixel(c.col, c.row));
    EXPECT_EQ(Text(Page::kReferenceAngle), c.text);
    // The model keeps an angle of a whole turn as 0.
    EXPECT_NEAR(Value(Z_REFERENCE_ANGLE), std::fmod(std::round(c.written * 10.0) / 10.0, 360.0), 1e-9);
    // The capture lets a click anywhere end it.
    ClickAt(POINT{-5, -5});
    EXPECT_EQ(page_->Placement().State(), CPlacementState::kIdle);
    EXPECT_EQ(zwin::GetCapture(), nullptr);
    EXPECT_EQ(page_->Combo(Page::kReferenceAngle).GetCurSel(), 3);
    ClosePage();
  }
}

TEST_F(ReferencePlacementTest, PlacedAnglesRoundToHundredthsIntoTheTurn) {
  struct Case {
    double in, out;
  } cases[] = {{90.0, 90.0}, {-0.006, 359.99}, {-0.004, 0.0}, {12.345, 12.35}, {-90.0, 270.0}, {NAN, 0.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(PlacedAngle(c.in), c.out, 1e-9) << c.in;
    EXPECT_FALSE(std::signbit(PlacedAngle(c.in))) << c.in;
  }
}

TEST_F(ReferencePlacementTest, AFlippedSyntheticModelReadsUpwardsAndThePlacedCursorReadsBack) {
  static const char kDrawing[] =
      "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
      "0\r\nLINE\r\n8\r\n0\r\n10\r\n0.0\r\n20\r\n0.0\r\n11\r\n60.0\r\n21\r\n0.0\r\n"
      "0\r\nLINE\r\n8\r\n0\r\n10\r\n60.0\r\n20\r\n0.0\r\n11\r\n60.0\r\n21\r\n40.0\r\n"
      "0\r\nCIRCLE\r\n8\r\n0\r\n10\r\n30.0\r\n20\r\n20.0\r\n40\r\n10.0\r\n"
      "0\r\nENDSEC\r\n0\r\nEOF\r\n";
  MakeContext(Z_GEOMETRIC);
  ZkelDefineFromFileW(document_.contextId, 512, reinterpret_cast<const wchar_t*>(kDrawing), Z_MEMORY);
  ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 1);
  document_.selectedModel = 0;
  ZkelControlDouble(document_.contextId, 0, Z_CAD_Y_AXIS, 65536.0);
  ZkelControlDouble(document_.contextId, 0, Z_REFERENCE_X, 3.0);
  ZkelControlDouble(document_.contextId, 0, Z_REFERENCE_Y, -5.0);
  OpenPage(2.0);
  ASSERT_NE(page_->ViewWindow(), nullptr);
  ASSERT_EQ(page_->Placement().Conversion().flipY, 1);
  ASSERT_EQ(page_->Placement().Conversion().synthetic, 1);
  double y1 = 0.0, y2 = 0.0, x = 0.0;
  POINT a = ViewPixel(20, 10), b = ViewPixel(20, 30);
  page_->Placement().ClientToModel(a, &x, &y1);
  page_->Placement().ClientToModel(b, &x, &y2);
  EXPECT_LT(y2, y1);
  Choose(Page::kReferenceX, 2);
  ASSERT_EQ(page_->Placement().State(), CPlacementState::kPosition);
  MoveTo(CursorInPage());
  const double onePixel = 1.0 / page_->GetZoomFactor();
  EXPECT_NEAR(Value(Z_REFERENCE_X), 3.0, onePixel);
  EXPECT_NEAR(Value(Z_REFERENCE_Y), -5.0, onePixel);
}

TEST_F(ReferencePlacementTest, AnEmptyAutomaticModelStartsNoPlacement) {
  MakeContext(Z_GEOMETRIC);
  ZkelDefineDouble(document_.contextId, 0x40000, 0, 10, 10, kDefValue, kDefValue);
  document_.selectedModel = 0;
  OpenPage();
  for (int id : {Page::kReferenceX, Page::kReferenceAngle}) {
    Choose(id, 2);
    EXPECT_EQ(document_.placementFlag, 0);
    EXPECT_EQ(page_->Placement().State(), CPlacementState::kIdle);
    EXPECT_FALSE(OfferKey(zwin::WM_KEYDOWN, 'A'));
    EXPECT_FALSE(Clipped());
    EXPECT_EQ(zwin::GetCapture(), nullptr);
  }
}

TEST_F(ReferencePlacementTest, APlacementEndsWhenThePageGoesOrTheModeIsCancelled) {
  enum class End { kDestroy, kCancelMode, kCaptureTaken };
  struct Case {
    const char* name;
    int combo;
    End end;
  } cases[] = {
      {"page destroyed", Page::kReferenceX, End::kDestroy},
      {"page destroyed while turning", Page::kReferenceAngle, End::kDestroy},
      {"cancel mode", Page::kReferenceX, End::kCancelMode},
      {"capture taken", Page::kReferenceAngle, End::kCaptureTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene(60, 60, 20.0, 20.0);
    OpenPage();
    Choose(c.combo, 2);
    ASSERT_NE(page_->Placement().State(), CPlacementState::kIdle);
    const zwin::HWND page = page_->m_hWnd;
    if (c.end == End::kDestroy) ClosePage();
    else if (c.end == End::kCancelMode) zwin::SendMessageW(page, zwin::WM_CANCELMODE, 0, 0);
    else zwin::SetCapture(pane_.m_hWnd);
    EXPECT_FALSE(Clipped());
    EXPECT_NE(zwin::GetCapture(), page);
    EXPECT_EQ(document_.placementFlag, 0);
    if (page_) {
      EXPECT_EQ(page_->Placement().State(), CPlacementState::kIdle);
    }
    zwin::ReleaseCapture();
    ClosePage();
  }
}

TEST_F(ReferencePlacementTest, ASnapshotDuringAPlacementShowsTheMarkAtTheWrittenPoint) {
  Scene(80, 60, 20.0, 20.0);
  OpenPage(2.0, kViewImage);
  Choose(Page::kReferenceX, 2);
  MoveTo(ViewPixel(100, 70));
  const double x = Value(Z_REFERENCE_X), y = Value(Z_REFERENCE_Y);
  page_->RedrawModelView();
  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  zwin::RedrawWindow(page_->m_hWnd, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
  EXPECT_TRUE(zwin::SaveSnapshotPng(pane_.m_hWnd, true, (folder / "model_advanced_placement.png").string()));
  zwin::WindowImage image;
  ASSERT_TRUE(zwin::SnapshotWindow(pane_.m_hWnd, true, &image));
  // The mark's magenta pixels lie around the view position of the written point.
  POINT at{static_cast<int>(std::lround((x + 0.5) * 2.0)), static_cast<int>(std::lround((y + 0.5) * 2.0))};
  zwin::MapWindowPoints(page_->ViewWindow(), pane_.m_hWnd, &at, 1);
  long sy = 0, n = 0;
  for (int r = 0; r < image.height; ++r)
    for (int col = 0; col < image.width; ++col) {
      const std::uint32_t p = image.pixels[static_cast<std::size_t>(r) * image.width + col];
      if (((p >> 16) & 0xFF) == 0xFF && ((p >> 8) & 0xFF) == 0 && (p & 0xFF) == 0xFF) {
        sy += r;
        ++n;
      }
    }
  ASSERT_GT(n, 0) << "no magenta in the view";
  // The mark's axis points along the angle (0: to the right), so only its row centres on the point.
  EXPECT_NEAR(static_cast<double>(sy) / n, at.y, 3.0);
  bool markAtPoint = false;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      markAtPoint |= (image.At(at.x + dx, at.y + dy) & 0xFFFFFF) == 0xFF00FF;
  EXPECT_TRUE(markAtPoint);
}

}  // namespace
