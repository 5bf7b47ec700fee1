// The synthetic shapes: extents, margins and boxes after a define, the flipped Y axis, the corner
// radii each shape accepts, the size checks, the read-only exchange of the shape parameters,
// clones, and the answers of the synthetic family's other operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "settings/warnings.h"
#include "models/synthetic_models.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

// Exercises the synthetic shape models by defining a shape, reading its geometry back and
// comparing it with values worked out by hand. A define sets the extent, the extent with its
// margins gives the box, and flipping the Y axis, changing a margin or cloning is then checked
// against that state. The fixture compares the number of live buffers before and after a test, so
// models must release the calibration carrier they own. kDefault is the answer expected from an
// inquiry for a parameter that was not set explicitly, such as the width of an undefined square.
constexpr double kDefault = 268435456.0;

// Wraps each test in a leak check on the buffer count. Models are locals of the test bodies, so
// they are already destroyed when TearDown compares the counts.
class SyntheticModelTest : public zkeltest::HostTest {
 protected:
  // The base set-up runs first, so whatever buffers it makes belong to the starting count and are
  // not taken for leaks.
  void SetUp() override {
    HostTest::SetUp();
    buffersAtStart_ = zor::LiveBufferCount();
  }
  // Compares before the base tear-down, the mirror image of SetUp. After it, buffers released by
  // the base would distort the count.
  void TearDown() override {
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    HostTest::TearDown();
  }

  static std::unique_ptr<CGeoRectangleModel> Rectangle(double w, double h) {
    auto model = std::make_unique<CGeoRectangleModel>();
    model->Define(kShapePolarityTowardsCentre, w, h);
    return model;
  }
  // Passes a local copy of in by address, so one helper serves both directions: an inquiry returns
  // what the model wrote there, and a check hands the model the value to judge. The exchange's own
  // answer goes to status, which must not be null.
  static double Exchange(CGeoModel& model, std::int64_t type, std::int32_t mode, int* status, double in = 0.0) {
    double value = in;
    *status = model.ExchangeValue(type, &value, mode);
    return value;
  }

  long buffersAtStart_ = 0;
};

// Expects the order x0, y0, x1, y1. The comparison takes -0.0 and 0.0 as equal, so the sign of a
// zero needs a check of its own.
void ExpectExtent(const CGeoSyntheticModel& model, double x0, double y0, double x1, double y1) {
  const double* e = model.GetExtent();
  EXPECT_DOUBLE_EQ(e[0], x0);
  EXPECT_DOUBLE_EQ(e[1], y0);
  EXPECT_DOUBLE_EQ(e[2], x1);
  EXPECT_DOUBLE_EQ(e[3], y1);
}

// The box is given as origin and size, unlike the extent, which is given as two corners.
void ExpectBox(const CGeoModel& model, double x, double y, double w, double h) {
  EXPECT_DOUBLE_EQ(model.GetBoxOriginX(), x);
  EXPECT_DOUBLE_EQ(model.GetBoxOriginY(), y);
  EXPECT_DOUBLE_EQ(model.GetBoxWidth(), w);
  EXPECT_DOUBLE_EQ(model.GetBoxHeight(), h);
}

// The margins come out as a tenth of the size along their axis: 40 wide gives 4 left and right, 20
// high gives 2 above and below. The box is the extent grown by them, so it starts at -20 - 4 = -24
// and is 40 + 4 + 4 = 48 wide.
TEST_F(SyntheticModelTest, DefineSetsUpExtentMarginsBoxAndCarrier) {
  auto rect = Rectangle(40, 20);
  EXPECT_EQ(rect->GetType(), kModelTypeRectangle);
  ExpectExtent(*rect, -20, -10, 20, 10);
  EXPECT_DOUBLE_EQ(rect->GetMarginLeft(), 4.0);
  EXPECT_DOUBLE_EQ(rect->GetMarginRight(), 4.0);
  EXPECT_DOUBLE_EQ(rect->GetMarginTop(), 2.0);
  EXPECT_DOUBLE_EQ(rect->GetMarginBottom(), 2.0);
  ExpectBox(*rect, -24, -12, 48, 24);
  EXPECT_EQ(rect->GetReferenceX(), 0.0);
  EXPECT_EQ(rect->GetReferenceY(), 0.0);
  EXPECT_EQ(rect->GetReferenceAngle(), 0.0);
  EXPECT_EQ(rect->GetPixelScale(), 1.0);
  EXPECT_EQ(rect->GetCornerRadius(), 0.0);
  EXPECT_EQ(rect->GetShapePolarity(), kShapePolarityTowardsCentre);
  // The corner radius counts as explicitly set after a define, although no radius was passed in
  // and its value is 0.
  EXPECT_TRUE(rect->GetExplicitSettings().Contains(kModelTypeCornerRadius));
  const double* attributes = rect->GetImageAttributes();
  EXPECT_EQ(attributes[0], 1.0);  // bands
  EXPECT_EQ(attributes[2], 8.0);  // depth
  EXPECT_EQ(attributes[3], 8.0);
  EXPECT_EQ(rect->GetModelImage(), 0);
  // The model has a carrier buffer of one by one element right after the define, before a
  // calibration is associated.
  const ZorId carrier = rect->GetCalibrationBuffer();
  ASSERT_NE(carrier, 0);
  EXPECT_EQ(zor::InquireBuffer(carrier, zor::kBufferSizeX), 1);
  EXPECT_EQ(zor::InquireBuffer(carrier, zor::kBufferSizeY), 1);
  EXPECT_EQ(rect->GetAssociatedCalibration(), 0);

  // A segment has no height: its height margins come from its length.
  CGeoSegmentModel segment;
  segment.Define(kShapePolarityAwayFromCentre, 50);
  ExpectExtent(segment, -25, 0, 25, 0);
  for (double m : {segment.GetMarginLeft(), segment.GetMarginRight(), segment.GetMarginTop(),
                   segment.GetMarginBottom()}) {
    EXPECT_DOUBLE_EQ(m, 5.0);
  }
  // With a length of 50 the margins are 5, so the box is 10 high around an extent of height 0.
  ExpectBox(segment, -30, -5, 60, 10);
  EXPECT_EQ(segment.GetShapePolarity(), kShapePolarityAny);  // the define's polarity is ignored

  // The margin setters recompute the box from the extent.
  auto wide = Rectangle(100, 50);
  // Four different margins show which side each setter moves. The extent is (-50, -25) to (50,
  // 25), so left 3 gives x = -53, top 1 gives y = -26, the width is 100 + 3 + 4 = 107 and the
  // height 50 + 1 + 2 = 53.
  wide->SetBoxMarginTop(1);
  wide->SetBoxMarginBottom(2);
  wide->SetBoxMarginLeft(3);
  wide->SetBoxMarginRight(4);
  ExpectBox(*wide, -53, -26, 107, 53);
}

// A flip negates the two Y values and swaps them, so that the first corner keeps the lower Y. The
// shapes centred in Y come out unchanged; the triangle does not, as its origin lies a third of its
// height from one edge.
TEST_F(SyntheticModelTest, ExtentsOfEveryShapeAndTheFlippedYAxis) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<CGeoSyntheticModel>()> make;
    // The corners x0, y0, x1, y1 before the flip; the expectations after it are derived from the
    // same four numbers.
    double extent[4];
  };
  const Case cases[] = {
      {"circle", [] { auto m = std::make_unique<CGeoCircleModel>(); m->Define(256, 7); return m; }, {-7, -7, 7, 7}},
      {"ellipse", [] { auto m = std::make_unique<CGeoEllipseModel>(); m->Define(256, 30, 10); return m; },
       {-15, -5, 15, 5}},
      {"square", [] { auto m = std::make_unique<CGeoSquareModel>(); m->Define(256, 12, 12); return m; },
       {-6, -6, 6, 6}},
      {"ring", [] { auto m = std::make_unique<CGeoRingModel>(); m->Define(256, 10, 15); return m; },
       {-15, -15, 15, 15}},
      {"cross", [] { auto m = std::make_unique<CGeoCrossModel>(); m->Define(256, 60, 40, 10, 8); return m; },
       {-30, -20, 30, 20}},
      {"diamond", [] { auto m = std::make_unique<CGeoDiamondModel>(); m->Define(256, 20, 30); return m; },
       {-10, -15, 10, 15}},
      {"triangle", [] { auto m = std::make_unique<CGeoTriangleModel>(); m->Define(256, 30, 30); return m; },
       {-15, -20, 15, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = c.make();
    ExpectExtent(*model, c.extent[0], c.extent[1], c.extent[2], c.extent[3]);
    model->SetYAxisFlipped(true);
    EXPECT_TRUE(model->IsYAxisFlipped());
    ExpectExtent(*model, c.extent[0], -c.extent[3], c.extent[2], -c.extent[1]);
    // The box follows the mirrored extent with the margins of the define.
    ExpectBox(*model, c.extent[0] - model->GetMarginLeft(), -c.extent[3] - model->GetMarginTop(),
              c.extent[2] - c.extent[0] + model->GetMarginLeft() + model->GetMarginRight(),
              c.extent[3] - c.extent[1] + model->GetMarginTop() + model->GetMarginBottom());
  }
  CGeoTriangleModel triangle;
  triangle.Define(256, 30, 30);
  triangle.SetYAxisFlipped(true);
  // The extent -20 to 10 in Y becomes -10 to 20. With margins of 3 the box starts at -10 - 3 = -13
  // and is 30 + 3 + 3 = 36 high.
  ExpectExtent(triangle, -15, -10, 15, 20);
  ExpectBox(triangle, -18, -13, 36, 36);

  CGeoSegmentModel segment;
  segment.Define(0, 50);
  segment.SetYAxisFlipped(true);
  // Negating the segment's Y of 0.0 gives a negative zero. ExpectExtent cannot tell the two zeros
  // apart, hence the look at the sign bit.
  EXPECT_TRUE(std::signbit(segment.GetExtent()[1]));  // -0.0
}

// The limits are strict. For the square and the rectangle the limit is half the shorter side, for
// this cross half the bar thickness, and for the diamond and the triangle the radius of the
// inscribed circle. Shapes without corners refuse even a radius of 0.
TEST_F(SyntheticModelTest, CornerRadiiEachShapeAccepts) {
  CGeoSquareModel square;
  square.Define(256, 10, 10);
  CGeoRectangleModel rectangle;
  rectangle.Define(256, 40, 20);
  CGeoCrossModel cross;
  cross.Define(256, 100, 100, 20, 20);
  CGeoDiamondModel diamond;  // inscribed: 1 / (2 / 100) = 50 > 4 r^2 while r < 3.5355
  diamond.Define(256, 10, 10);
  // The limit is the area over half the perimeter. Base 30 and height 30 give an area of 450 and
  // two sides of 33.541, so 450 / 48.541 = 9.2705.
  CGeoTriangleModel triangle;  // r below 9.2705
  triangle.Define(256, 30, 30);
  CGeoCircleModel circle;
  circle.Define(256, 50);
  CGeoEllipseModel ellipse;
  ellipse.Define(256, 50, 20);
  CGeoSegmentModel segment;
  segment.Define(0, 50);
  CGeoRingModel ring;
  ring.Define(256, 10, 50);
  // Holds plain pointers to the shapes above, which therefore have to be declared before the table
  // and outlive the loop.
  struct Case {
    const char* name;
    const CGeoSyntheticModel* model;
    double radius;
    bool accepted;
  };
  const Case cases[] = {
      {"square 4.9", &square, 4.9, true},       {"square 5.0", &square, 5.0, false},
      {"rectangle 9.9", &rectangle, 9.9, true}, {"rectangle 10", &rectangle, 10.0, false},
      {"cross 9", &cross, 9.0, true},           {"cross 10", &cross, 10.0, false},
      {"diamond 3.5", &diamond, 3.5, true},     {"diamond 3.6", &diamond, 3.6, false},
      {"triangle 9", &triangle, 9.0, true},     {"triangle 9.5", &triangle, 9.5, false},
      {"circle 0", &circle, 0.0, false},        {"circle 1", &circle, 1.0, false},
      {"ellipse 0", &ellipse, 0.0, false},      {"segment 0", &segment, 0.0, false},
      {"ring 0", &ring, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.model->AcceptsCornerRadius(c.radius), c.accepted) << c.name;
  }
  // A cross whose arms are too short refuses a radius its bars would take.
  CGeoCrossModel stubby;
  stubby.Define(256, 40, 40, 20, 20);
  // Bars 20 thick would allow a radius up to 10, but here the overall size less the thickness
  // decides: 4 x 4.9 = 19.6 still fits under 20.
  EXPECT_TRUE(stubby.AcceptsCornerRadius(4.9));
  EXPECT_FALSE(stubby.AcceptsCornerRadius(5.0));  // 40 - 20 = 20 is not above 4 r
}

// The edge distance of a ring is limited to half the width of its band: (15 - 10) / 2 = 2.5. The
// wide ring, whose band would give 50, stays at 16, and so does the small rectangle.
TEST_F(SyntheticModelTest, MaxEdgeDistanceAndPolarityModes) {
  CGeoRingModel narrow;
  narrow.Define(256, 10, 15);
  EXPECT_DOUBLE_EQ(narrow.GetMaxEdgeDistance(), 2.5);
  CGeoRingModel disc;
  disc.Define(256, 0, 100);
  EXPECT_DOUBLE_EQ(disc.GetMaxEdgeDistance(), 16.0);
  EXPECT_DOUBLE_EQ(Rectangle(10, 10)->GetMaxEdgeDistance(), 16.0);

  CGeoCircleModel circle;
  // The mode is set before the define to show what the define does to it: a known polarity leaves
  // the 1 alone, while kShapePolarityAny replaces it with 3.
  circle.SetPolarityModeValue(1);
  circle.Define(kShapePolarityAwayFromCentre, 20);
  EXPECT_TRUE(circle.HasKnownPolarity());
  EXPECT_EQ(circle.GetPolarityMode(), 1);
  circle.Define(kShapePolarityAny, 20);
  EXPECT_FALSE(circle.HasKnownPolarity());
  EXPECT_EQ(circle.GetPolarityMode(), 3);
  CGeoSegmentModel segment;
  segment.SetPolarityModeValue(1);
  segment.Define(kShapePolarityAwayFromCentre, 20);
  // The segment drops the polarity it is given, so its mode becomes 3 even though the same call on
  // a circle keeps 1.
  EXPECT_EQ(segment.GetPolarityMode(), 3);
}

// The codes tell too small from too large, and calibrated from not: 2 and 1 without a calibration,
// 4 and 5 with one. 0 means the size is accepted. The upper limit is looked at only when the
// argument is true, so a circle of radius 600 passes CheckSize(false).
TEST_F(SyntheticModelTest, SizeChecks) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CGeoSyntheticModel>()> make;
    bool calibrated;
    int check;         // CheckSize(false)
    int checkMaximum;  // CheckSize(true)
  };
  // Returns a factory, so that the table can hold models not yet built. The radius is captured by
  // value because the factory runs after this call has returned.
  auto circle = [](double r) {
    return [r] {
      auto m = std::make_unique<CGeoCircleModel>();
      m->Define(256, r);
      return std::unique_ptr<CGeoSyntheticModel>(std::move(m));
    };
  };
  auto segment = [](double length) {
    return [length] {
      auto m = std::make_unique<CGeoSegmentModel>();
      m->Define(0, length);
      return std::unique_ptr<CGeoSyntheticModel>(std::move(m));
    };
  };
  // The NaN radius is answered like one that is too small, in both kinds of check, and so does not
  // slip through as a valid size.
  const Case cases[] = {
      {"circle 1", circle(1), false, 2, 2},          {"circle 600", circle(600), false, 0, 1},
      {"circle 1 calibrated", circle(1), true, 4, 4}, {"circle 600 calibrated", circle(600), true, 0, 5},
      {"circle 10", circle(10), false, 0, 0},        {"circle nan", circle(std::nan("")), false, 2, 2},
      {"segment 50", segment(50), false, 0, 0},      {"segment 2", segment(2), false, 2, 2},
      {"segment 2000", segment(2000), false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = c.make();
    // Sets the flag alone, without associating a calibration; that is enough to switch the codes.
    model->SetCalibrated(c.calibrated);
    EXPECT_EQ(model->CheckSize(false), c.check);
    EXPECT_EQ(model->CheckSize(true), c.checkMaximum);
  }

  // The checks measure pixels: pixel scale (or the calibration's pixel size) and nominal scale.
  CGeoCircleModel small;
  small.Define(256, 1);
  // Radius 1 is a diameter of 2, and 2 x 2.0 = 4 pixels is enough where 2 pixels are not.
  small.SetPixelScale(2.0);
  EXPECT_EQ(small.CheckSize(true), 0);  // 4 pixels
  small.SetCalibrated(true);
  // Once calibrated, the diameter is divided by the pixel size and the pixel scale of 2 no longer
  // counts: 2 / 0.5 = 4 pixels pass, 2 / 1.0 = 2 pixels do not.
  small.SetCalibrationPixelSize(0.5);
  EXPECT_EQ(small.CheckSize(true), 0);
  small.SetCalibrationPixelSize(1.0);
  EXPECT_EQ(small.CheckSize(true), 4);
  small.SetCalibrated(false);
  // Back without calibration both scales multiply: 2 x 2.0 x 0.5 = 2 pixels, too small again.
  small.SetNominalScale(0.5);
  EXPECT_EQ(small.CheckSize(true), 2);  // 2 pixels

  // At a scale there is no maximum.
  CGeoCircleModel large;
  large.Define(256, 600);
  EXPECT_EQ(large.CheckSizeAtScale(1.0), 0);
  // The diameter of 1200 shrinks to 1200 x 0.002 = 2.4 pixels, below the minimum.
  EXPECT_EQ(large.CheckSizeAtScale(0.002), 2);
  large.SetCalibrated(true);
  EXPECT_EQ(large.CheckSizeAtScale(0.002), 4);
  CGeoSegmentModel line;
  line.Define(0, 50);
  // For a segment the length is measured: 50 x 0.1 = 5 pixels pass, 50 x 0.05 = 2.5 do not.
  EXPECT_EQ(line.CheckSizeAtScale(0.1), 0);
  EXPECT_EQ(line.CheckSizeAtScale(0.05), 2);
}

// Shape parameters can be inquired through the exchange but change only through a define. An
// inquiry gives the defined value, an inquiry of the default gives a fixed value per parameter,
// and a control is refused without touching the model.
TEST_F(SyntheticModelTest, ShapeParametersAreReadOnlyWithDefaults) {
  int status = -1;
  CGeoCircleModel circle;
  circle.Define(kShapePolarityTowardsCentre, 33);
  EXPECT_EQ(Exchange(circle, kShapeTypeRadius, kExchangeInquire, &status), 33.0);
  EXPECT_EQ(status, kExchangeDone);
  EXPECT_EQ(Exchange(circle, kShapeTypeRadius, kExchangeInquireDefault, &status), 100.0);
  EXPECT_EQ(Exchange(circle, kShapeTypePolarity, kExchangeInquire, &status), 128.0);
  EXPECT_EQ(Exchange(circle, kShapeTypePolarity, kExchangeInquireDefault, &status), 128.0);
  double value = 40.0;
  EXPECT_EQ(circle.ExchangeValue(kShapeTypeRadius, &value, kExchangeControl), kExchangeReadOnly);
  EXPECT_EQ(circle.ExchangeValue(kShapeTypeRadius, &value, kExchangeControl | kExchangeValidate), kExchangeReadOnly);
  EXPECT_EQ(circle.GetRadius(), 33.0);
  // Being read only does not make a parameter unsupported: this question is still answered with
  // done.
  EXPECT_EQ(circle.ExchangeValue(kShapeTypeRadius, &value, kExchangeSupported), kExchangeDone);
  // Another shape's parameter, and any other setting, are not the shape's own.
  EXPECT_EQ(circle.ExchangeValue(kShapeTypeWidth, &value, kExchangeInquire), kExchangeTypeNotHandled);

  struct Case {
    const char* name;
    std::function<std::unique_ptr<CGeoModel>()> make;
    std::int64_t type;
    double inquired;
    double byDefault;
  };
  // The two thicknesses of the cross differ, 12 and 8, so that a mix-up would show. The last two
  // entries have no explicit value to report: the segment ignores the polarity passed to its
  // define, and the square was never defined.
  const Case cases[] = {
      {"ring outer", [] { auto m = std::make_unique<CGeoRingModel>(); m->Define(256, 10, 15); return m; },
       kShapeTypeOuterRadius, 15.0, 120.0},
      {"ring inner", [] { auto m = std::make_unique<CGeoRingModel>(); m->Define(256, 10, 15); return m; },
       kShapeTypeInnerRadius, 10.0, 100.0},
      {"cross horizontal", [] { auto m = std::make_unique<CGeoCrossModel>(); m->Define(256, 60, 40, 12, 8); return m; },
       kShapeTypeHorizontalThickness, 12.0, 10.0},
      {"cross vertical", [] { auto m = std::make_unique<CGeoCrossModel>(); m->Define(256, 60, 40, 12, 8); return m; },
       kShapeTypeVerticalThickness, 8.0, 10.0},
      {"triangle height", [] { auto m = std::make_unique<CGeoTriangleModel>(); m->Define(256, 30, 20); return m; },
       kShapeTypeHeight, 20.0, 100.0},
      {"segment length", [] { auto m = std::make_unique<CGeoSegmentModel>(); m->Define(256, 50); return m; },
       kShapeTypeLength, 50.0, 100.0},
      {"segment polarity", [] { auto m = std::make_unique<CGeoSegmentModel>(); m->Define(256, 50); return m; },
       kShapeTypePolarity, kDefault, 285212672.0},
      {"undefined square width", [] { return std::make_unique<CGeoSquareModel>(); }, kShapeTypeWidth, kDefault,
       100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = c.make();
    EXPECT_EQ(Exchange(*model, c.type, kExchangeInquire, &status), c.inquired);
    EXPECT_EQ(status, kExchangeDone);
    EXPECT_EQ(Exchange(*model, c.type, kExchangeInquireDefault, &status), c.byDefault);
    EXPECT_EQ(status, kExchangeDone);
  }

  // The check of a control answers as the control does, whatever the value: read only.
  CGeoEllipseModel ellipse;
  ellipse.Define(256, 30, 20);
  // 55.0 would be a usable width, so the refusal cannot come from the value itself. Adding the
  // supported bit to the check must not turn the answer into done either.
  for (double v : {-1.0, 0.0, 55.0, std::nan("")}) {
    for (std::int32_t mode : {kExchangeValidate, kExchangeValidate | kExchangeSupported}) {
      Exchange(ellipse, kShapeTypeWidth, mode, &status, v);
      EXPECT_EQ(status, kExchangeReadOnly);
      Exchange(ellipse, kShapeTypePolarity, mode, &status, v);
      EXPECT_EQ(status, kExchangeReadOnly);
    }
  }
  EXPECT_EQ(Exchange(ellipse, kShapeTypeWidth, kExchangeInquire, &status), 30.0);
}

// Each source is defined, then changed with setters, then cloned. The clone must match it in type
// and state, yet have its own carrier and release exactly that one.
TEST_F(SyntheticModelTest, ClonesCopyTheDefinitionAndOwnTheirCarrier) {
  zor::testing::StartFreeLog();
  // The positions matter: the unchecked casts below pick the shapes by index, so a change of order
  // here has to be made there as well.
  std::unique_ptr<CGeoSyntheticModel> sources[] = {
      std::make_unique<CGeoCircleModel>(),  std::make_unique<CGeoEllipseModel>(),
      std::make_unique<CGeoRectangleModel>(), std::make_unique<CGeoSquareModel>(),
      std::make_unique<CGeoSegmentModel>(), std::make_unique<CGeoRingModel>(),
      std::make_unique<CGeoCrossModel>(),   std::make_unique<CGeoDiamondModel>(),
      std::make_unique<CGeoTriangleModel>(),
  };
  static_cast<CGeoCircleModel&>(*sources[0]).Define(kShapePolarityTowardsCentre, 21);
  static_cast<CGeoEllipseModel&>(*sources[1]).Define(kShapePolarityTowardsCentre, 30, 20);
  static_cast<CGeoRectangleModel&>(*sources[2]).Define(kShapePolarityTowardsCentre, 40, 20);
  static_cast<CGeoSquareModel&>(*sources[3]).Define(kShapePolarityTowardsCentre, 16, 16);
  static_cast<CGeoSegmentModel&>(*sources[4]).Define(kShapePolarityTowardsCentre, 50);
  static_cast<CGeoRingModel&>(*sources[5]).Define(kShapePolarityTowardsCentre, 10, 20);
  static_cast<CGeoCrossModel&>(*sources[6]).Define(kShapePolarityTowardsCentre, 60, 40, 12, 8);
  static_cast<CGeoDiamondModel&>(*sources[7]).Define(kShapePolarityTowardsCentre, 20, 30);
  static_cast<CGeoTriangleModel&>(*sources[8]).Define(kShapePolarityTowardsCentre, 30, 30);

  for (auto& source : sources) {
    SCOPED_TRACE(source->GetType());
    // None of these values is what a define leaves behind, so a clone that merely repeated the
    // define would fail the comparisons.
    source->SetBoxMarginLeft(7.5);
    // The setter stores the radius without asking AcceptsCornerRadius, so 0.5 also sticks on a
    // circle or a ring.
    source->SetCornerRadius(0.5);
    source->SetCalibrationPixelSize(0.25);
    source->SetYAxisFlipped(true);
    std::unique_ptr<CGeoModel> clone(source->Clone());
    auto* copy = dynamic_cast<CGeoSyntheticModel*>(clone.get());
    ASSERT_NE(copy, nullptr);
    const CGeoModel& copyRef = *copy;
    const CGeoModel& sourceRef = *source;
    // typeid on a reference to the base gives the dynamic type, so a clone made as a different
    // shape is noticed here.
    EXPECT_EQ(typeid(copyRef), typeid(sourceRef));
    EXPECT_EQ(copy->GetType(), source->GetType());
    EXPECT_EQ(copy->GetShapePolarity(), source->GetShapePolarity());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy->GetExtent()[i], source->GetExtent()[i]);
    EXPECT_EQ(copy->GetMarginLeft(), 7.5);
    EXPECT_EQ(copy->GetMarginTop(), source->GetMarginTop());
    EXPECT_EQ(copy->GetCornerRadius(), 0.5);
    EXPECT_EQ(copy->GetCalibrationPixelSize(), 0.25);
    EXPECT_TRUE(copy->IsYAxisFlipped());
    ExpectBox(*copy, source->GetBoxOriginX(), source->GetBoxOriginY(), source->GetBoxWidth(),
              source->GetBoxHeight());
    // The parameters travel; the set of explicitly set types does not.
    int status = -1;
    // Picks a size parameter the shape actually has, since an exchange of another shape's
    // parameter is not handled. The shapes not named here have a width.
    const std::int64_t parameter = source->GetType() == kModelTypeCircle    ? kShapeTypeRadius
                                   : source->GetType() == kModelTypeSegment ? kShapeTypeLength
                                   : source->GetType() == kModelTypeRing    ? kShapeTypeOuterRadius
                                                                            : kShapeTypeWidth;
    double fromDefault = 0.0;
    EXPECT_EQ(copy->ExchangeValue(parameter, &fromDefault, kExchangeInquire), kExchangeDone);
    // The copy holds the size but answers as if it had not been set, while the source still
    // reports its own number.
    EXPECT_EQ(fromDefault, kDefault);
    EXPECT_NE(Exchange(*source, parameter, kExchangeInquire, &status), kDefault);
    // A carrier of its own.
    EXPECT_NE(copy->GetCalibrationBuffer(), 0);
    // If both shared one buffer, it would be freed twice.
    EXPECT_NE(copy->GetCalibrationBuffer(), source->GetCalibrationBuffer());
    // The id has to be read before the reset, which leaves copy dangling.
    const ZorId carrier = copy->GetCalibrationBuffer();
    // Empties the log of earlier frees, so that the next reading holds only what destroying the
    // clone released.
    zor::testing::TakeFreeLog();
    clone.reset();
    EXPECT_EQ(zor::testing::TakeFreeLog(), std::vector<ZorId>{carrier});
  }
  const auto& cross = static_cast<const CGeoCrossModel&>(*sources[6]);
  std::unique_ptr<CGeoModel> crossCopy(cross.Clone());
  const auto& copied = static_cast<const CGeoCrossModel&>(*crossCopy);
  // The getters show that the dimensions were copied, which an inquiry on a clone would not
  // reveal.
  EXPECT_EQ(copied.GetShapeWidth(), 60.0);
  EXPECT_EQ(copied.GetShapeHeight(), 40.0);
  EXPECT_EQ(copied.GetHorizontalThickness(), 12.0);
  EXPECT_EQ(copied.GetVerticalThickness(), 8.0);
}

TEST_F(SyntheticModelTest, SyntheticFamilyAnswers) {
  // Declared before the model, so that the model associated with one of these calibrations is
  // destroyed first.
  zkeltest::CalibrationSet calibrations;
  auto rect = Rectangle(40, 20);  // box (-24, -12) 48 x 24
  EXPECT_TRUE(rect->IsSynthetic());
  EXPECT_TRUE(rect->CheckCalibrationKind());
  // The scaled size is the box times the scale, 48 x 2 = 96. The pixel size adds half a unit
  // before scaling and then rounds up, so the height gives 24.5 x 2 = 49.
  rect->SetPixelScale(2.0);
  EXPECT_EQ(rect->GetScaledWidth(), 96.0);
  EXPECT_EQ(rect->GetScaledHeight(), 48.0);
  EXPECT_EQ(rect->GetPixelWidth(), 97.0);  // ceil(48.5 x 2)
  EXPECT_EQ(rect->GetPixelHeight(), 49.0);
  EXPECT_EQ(rect->GetWidth(), 48.0);
  rect->SetPixelScale(0.3);
  EXPECT_EQ(rect->GetPixelWidth(), std::ceil(48.5 * 0.3));

  // The world box is refreshed by this call. Uncalibrated, it is the box times the pixel scale.
  rect->UpdateWorldBox();
  const double scaled[4] = {-24 * 0.3, -12 * 0.3, 24 * 0.3, 12 * 0.3};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(rect->GetWorldBox()[i], scaled[i]);
  double xs[2] = {3.0, 6.0};
  double ys[2] = {0.3, 0.6};
  // Divides by the pixel scale, 3.0 / 0.3 = 10. A null array leaves that axis out.
  rect->PixelToModelUnits(2, xs, nullptr);
  EXPECT_DOUBLE_EQ(xs[0], 10.0);
  EXPECT_DOUBLE_EQ(xs[1], 20.0);
  EXPECT_EQ(ys[0], 0.3);
  // Without a calibration the argument has no effect and both sizes are 1.
  rect->UpdatePixelSizeRange(3.0);
  EXPECT_EQ(rect->GetPixelSizeMin(), 1.0);
  EXPECT_EQ(rect->GetPixelSizeMax(), 1.0);
  EXPECT_EQ(rect->GetWorldScale(), 1.0);
  double px = 0.0;
  double py = 0.0;
  // Uncalibrated points pass through unchanged; the pixel scale of 0.3 is not applied.
  EXPECT_TRUE(rect->ConvertPoint(zor::kPixelToWorld, 1.5, -2.5, &px, &py));
  EXPECT_EQ(px, 1.5);
  EXPECT_EQ(py, -2.5);
  EXPECT_TRUE(rect->ConvertPoints(zor::kPixelToWorld, 2, xs, ys, xs, ys));  // in place
  EXPECT_DOUBLE_EQ(xs[0], 10.0);

  // Calibrated: the world scale and the pixel sizes follow the calibration.
  const ZorId calibration = calibrations.Make({0.5, 0.0, 0.0, 0.0, 0.5, 0.0});
  rect->AssociateCalibration(calibration);
  ASSERT_TRUE(rect->IsCalibrated());
  rect->SetCalibrationPixelSize(0.5);
  // The world scale is the inverse of the pixel size, 1 / 0.5 = 2, and the size range below is the
  // argument times the pixel size, 3.0 x 0.5 = 1.5.
  EXPECT_DOUBLE_EQ(rect->GetWorldScale(), 2.0);
  rect->UpdatePixelSizeRange(3.0);
  EXPECT_DOUBLE_EQ(rect->GetPixelSizeMin(), 1.5);
  EXPECT_DOUBLE_EQ(rect->GetPixelSizeMax(), 1.5);
  rect->UpdateWorldBox();
  EXPECT_EQ(rect->GetWorldBox()[0], -24.0);  // no pixel scale once calibrated
  xs[0] = 3.0;
  // Once calibrated the values are left alone, where the same 3.0 became 10 before.
  rect->PixelToModelUnits(1, xs, ys);
  EXPECT_EQ(xs[0], 3.0);

  rect->SetNominalScale(2.0);
  // The reset goes to 1, not to the nominal scale of 2.
  rect->ResetReferenceScale();
  EXPECT_EQ(rect->GetReferenceScale(), 1.0);
}

}  // namespace
