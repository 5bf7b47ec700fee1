/*
 * Fills circle (type 8) and ellipse (type 16) occurrences from hand-made input, appends them to a
 * result object and reads them back by numeric result type. The fixture holds one result per test,
 * so an occurrence's index is its place in the order of the Add calls. Values are stored as given
 * and turned into pixel units at reading, when a calibration is attached to the result. The later
 * tests compare those converted values and the drawn graphics with figures worked out separately,
 * by hand or by a small map class.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "shape_test_doubles.h"
#include "simpleshape/shape_object_factory.h"
#include "simpleshape/shape_occurrence.h"
#include "simpleshape/shape_result.h"
#include "support/host_fixture.h"
#include "zor/calibration.h"
#include "zor/graphics.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

using namespace shapetest;

namespace {

constexpr double kPi = 3.141592653589793;
// Or-ed into a result type, this asks the public call to write a double. The receiving variable
// must have the matching type, as the int32 read with 0x3000000000 shows further down.
constexpr std::int64_t kAsDouble = 0x5000000000LL;

class ShapeOccurrenceTest : public zkeltest::HostTest {
 protected:
  // The base set-up has to come first because the allocation needs the host's default system.
  // TearDown goes the other way round and frees the result while the host is still up.
  void SetUp() override {
    HostTest::SetUp();
    m_result = ZkelAllocResult(zor::kDefaultSystem, Z_CIRCLE_SHAPE, nullptr);
  }
  void TearDown() override {
    ZkelFree(m_result);
    HostTest::TearDown();
  }
  // The object pointer is cast to the base first and then down to CShapeResult, so that any offset
  // between the two is applied. Casting straight to the derived class would skip that adjustment.
  CShapeResult* Result() const {
    return static_cast<CShapeResult*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(m_result)));
  }
  // An occurrence of the model type filled from the input and appended to the result.
  CShapeOccurrence* Add(std::int64_t modelType, const CShapeOccurrenceInput& input) {
    // The 3 is the model index, which comes back later under result type 0xD9.
    std::unique_ptr<CShapeOccurrence> occurrence = CreateShapeOccurrence(modelType, 3, Result());
    occurrence->Fill(input);
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards. From
    // then on the result owns the occurrence and the caller may use the pointer only while the
    // result keeps it.
    CShapeOccurrence* raw = occurrence.get();
    Result()->AppendOccurrence(std::move(occurrence));
    return raw;
  }
  // Reads the value twice into the same variable, first through the public call and then through
  // the object's own GetResult. The second write replaces the first, so the number returned is the
  // one from the direct read.
  double Read(std::int64_t index, std::int64_t type, std::int64_t units = Z_DEFAULT) {
    double value = -1.0;
    ZkelGetResultOutputUnits(m_result, index, type | kAsDouble, units, &value);
    // The cursor carries the element type itself, so the direct read gets the plain result type
    // without the kAsDouble bits.
    CTypedValueCursor cursor(&value, kAsDouble);
    Result()->GetResult(index, type, units, &cursor);
    return value;
  }

  ZorId m_result = 0;
};

// Builds input for a model of radius 10, so the scale is r / 10 and a radius of 15 gives 1.5. The
// position equals the centre unless a test moves it. Scores are fractions here and percentages
// when read: 0.8 becomes 80, 0.75 becomes 75 and 0.9 becomes 90, while the residual 0.5 reads as
// 0.25.
CShapeOccurrenceInput Circle(double cx, double cy, double r) {
  CShapeOccurrenceInput in;
  in.centreX = cx;
  in.centreY = cy;
  in.radius = r;
  in.pointX = cx;
  in.pointY = cy;
  in.modelRadius = 10.0;
  in.modelWidth = in.modelHeight = 20.0;
  in.rawScore = 0.8;
  in.coverage = 0.75;
  in.residual = 0.5;
  in.sizeScore = 0.9;
  in.contrastSign = 1;
  return in;
}

}  // namespace

TEST_F(ShapeOccurrenceTest, TheFillGivesScoresPolarityAngleAndTransform) {
  // The first four fields go into the input and the last three are the values expected back.
  struct Case {
    std::int64_t foreground;
    int sign;
    double coverageMax;
    double orientation;
    double polarity;
    double score;
    double angle;
  };
  // The score is 80 x 100 / coverageMax: 50 gives 160, a limit of 200 counts as 100 and gives 80,
  // and 0 gives 0 instead of a division. Foreground 256 swaps the polarity answers of signs 1 and
  // -1 compared with 128, and sign 0 has an answer of its own. The angle is the negated
  // orientation in degrees within one turn, so pi / 2 becomes 270.
  const Case cases[] = {
      {128, -1, 100.0, kPi / 2.0, -1.0, 80.0, 270.0},   {128, 0, 100.0, -kPi / 2.0, 285212672.0, 80.0, 90.0},
      {128, 1, 50.0, 0.0, 4.0, 160.0, 0.0},             {256, 1, 0.0, 0.0, -1.0, 0.0, 0.0},
      {256, -1, 200.0, 0.0, 4.0, 80.0, 0.0},
  };
  std::int64_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    CShapeOccurrenceInput in = Circle(30.0, 40.0, 15.0);
    in.foreground = c.foreground;
    in.contrastSign = c.sign;
    in.coverageMax = c.coverageMax;
    in.orientation = c.orientation;
    in.userLabel = 0x20000000;
    CShapeOccurrence* occurrence = Add(8, in);
    EXPECT_EQ(Read(index, 0x4000), c.polarity);
    EXPECT_NEAR(Read(index, 0x1400), c.score, 1e-12);
    EXPECT_NEAR(Read(index, 0x800), c.angle, 1e-9);
    // These values are the same in all five cases. In particular the coverage stays 75 even where
    // coverageMax changes the score.
    EXPECT_EQ(Read(index, 0x1600), 75.0);
    EXPECT_EQ(Read(index, 0x99D), 90.0);
    EXPECT_EQ(Read(index, 0x1700), 0.25);
    EXPECT_EQ(Read(index, 0xE4), 536870912.0) << "the label as stored, never Z_DEFAULT";
    EXPECT_EQ(Read(index, 0xD9), 3.0);
    EXPECT_EQ(Read(index, 0x40), 15.0);
    EXPECT_EQ(Read(index, 0x8010), 1.5);
    // The reverse transform undoes the forward one.
    const CShapeOccurrenceValues& v = occurrence->Values();
    // Both transforms store four numbers: a and b of the matrix (a, b; -b, a), then the x and y
    // offsets. The test point has different coordinates with different signs, so a swapped axis or
    // a wrong sign would show.
    const double x = 7.0, y = -3.0;
    const double fx = v.forward[0] * x + v.forward[1] * y + v.forward[2];
    const double fy = -v.forward[1] * x + v.forward[0] * y + v.forward[3];
    EXPECT_NEAR(v.reverse[0] * fx + v.reverse[1] * fy + v.reverse[2], x, 1e-9);
    EXPECT_NEAR(-v.reverse[1] * fx + v.reverse[0] * fy + v.reverse[3], y, 1e-9);
    ++index;
  }
  std::int32_t modelIndex = 0;
  ZkelGetResult(m_result, 0, 0xD9 | 0x3000000000LL, &modelIndex);
  EXPECT_EQ(modelIndex, 3);
}

TEST_F(ShapeOccurrenceTest, TheAngleWrapsByOneStep) {
  struct Case {
    double reference, angle, expected;
  };
  // The sum loses 360 once, and only when it is above 360: 350 + 20 gives 10 and 360 + 359 gives
  // 359, but exactly 360 stays 360.
  const Case cases[] = {{350, 20, 10}, {360, 0, 360}, {360, 359, 359}, {0, 0, 0}};
  CShapeOccurrence* occurrence = Add(8, Circle(0, 0, 10));
  for (const Case& c : cases) {
    // The two angles are added at reading time, so overwriting the stored values is enough and no
    // new Fill is needed.
    occurrence->Values().referenceAngle = c.reference;
    occurrence->Values().angle = c.angle;
    EXPECT_EQ(Read(0, 0x800), c.expected) << c.reference << " + " << c.angle;
  }
}

TEST_F(ShapeOccurrenceTest, EachClassAnswersItsOwnResultTypes) {
  Add(8, Circle(0, 0, 10));
  // With radius 20 and axis ratio 2 the full axes are 40 and 20. The model has the same axes, so
  // both the scale and the ratio of the axis ratios come out as 1.
  CShapeOccurrenceInput in = Circle(0, 0, 20);
  in.axisRatio = 2.0;
  in.modelMajorAxis = 40.0;
  in.modelMinorAxis = 20.0;
  Add(16, in);
  // The radius belongs to the circle and the axes to the ellipse, and each class raises an error
  // for the other's type.
  EXPECT_EQ(RaisedBy([&] { Read(1, 0x40); }), u"This ResultType is not available for this object type.");
  EXPECT_EQ(RaisedBy([&] { Read(0, 0x10000); }), u"This ResultType is not available for this object type.");
  EXPECT_EQ(RaisedBy([&] { Read(0, 0x1400 | 0x10000000); }), u"No default value is available.");
  // The 0x400000000000 bit asks whether a type is available. The answer is 1 or 0, and the ellipse
  // gives 0 for the very type that raises an error without the bit.
  EXPECT_EQ(Read(0, 0x40 | 0x400000000000LL), 1.0);
  EXPECT_EQ(Read(1, 0x40 | 0x400000000000LL), 0.0);
  EXPECT_EQ(Read(1, 0x10000), 40.0);
  EXPECT_EQ(Read(1, 0x13D), 20.0);
  EXPECT_EQ(Read(1, 0x1771), 1.0) << "the found axis ratio over the model's";
  EXPECT_EQ(Read(1, 0x8010), 1.0);
}

TEST_F(ShapeOccurrenceTest, WorldValuesReadInPixelUnitsThroughASimilarityCalibration) {
  // world = (10, 20) + 2 x pixel: the world circle at (30, 40) of radius 10 is the pixel circle at
  // (10, 10) of radius 5.
  ASSERT_NE(zor::CalibrateUniform(m_result, 10.0, 20.0, 2.0, 2.0, 0.0, zor::kDefault), 0);
  Add(8, Circle(30.0, 40.0, 10.0));
  // Units 4096 ask for pixels and 8192 for world values. The offset is removed before dividing by
  // the scale: (30 - 10) / 2 = 10 and (40 - 20) / 2 = 10.
  EXPECT_NEAR(Read(0, 4, 4096), 10.0, 1e-9);
  EXPECT_NEAR(Read(0, 5, 4096), 10.0, 1e-9);
  EXPECT_NEAR(Read(0, 0x3400, 4096), 10.0, 1e-9);
  EXPECT_NEAR(Read(0, 0x40, 4096), 5.0, 1e-9);
  // The scale is a ratio of two lengths converted alike: it stays 1 under a similarity.
  EXPECT_NEAR(Read(0, 0x8010, 4096), 1.0, 1e-9);
  EXPECT_NEAR(Read(0, 0x4003, 4096), 10.0, 1e-9);
  EXPECT_NEAR(Read(0, 0x4004, 4096), 10.0, 1e-9);
  EXPECT_NEAR(Read(0, 0x4001, 4096), 1.0, 1e-9);
  EXPECT_NEAR(Read(0, 0x4002, 4096), 0.0, 1e-9);
  EXPECT_NEAR(Read(0, 0x4011, 4096), 1.0, 1e-9);
  // With scale 1 and no rotation the reverse transform only shifts back, so its offsets are the
  // forward ones, 10 and 10, negated.
  EXPECT_NEAR(Read(0, 0x4013, 4096), -10.0, 1e-9);
  EXPECT_NEAR(Read(0, 0x4014, 4096), -10.0, 1e-9);
  EXPECT_EQ(Read(0, 0x40, 8192), 10.0) << "world units: the stored value";
}

TEST_F(ShapeOccurrenceTest, DrawingPaintsOutlineBoxAndMarker) {
  Add(8, Circle(30.0, 40.0, 10.0));
  const ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  // All three draws go to one list, so the counts add up: the outline is one graphic, the box one
  // more and the marker two more.
  ZkelDraw(zor::kDefault, m_result, list, 0x4, Z_DEFAULT, Z_DEFAULT);
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount), 1);
  ZkelDraw(zor::kDefault, m_result, list, 0x20, Z_DEFAULT, Z_DEFAULT);
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount), 2);
  ZkelDraw(zor::kDefault, m_result, list, 0x40, Z_DEFAULT, Z_DEFAULT);
  EXPECT_EQ(zor::InquireGraphicList(list, zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount), 4);
  zor::FreeGraphicList(list);

  // Each part alone: the outline within a pixel of radius 10 about (30, 40); the box of 20 and two
  // margins of 0.1 x 20 a side, about the centre; the marker about the position.
  struct Part {
    std::int64_t operation;
    double left, right, top, bottom;  // the extent of the records, within a pixel
  };
  // The outline spans 30 +/- 10 and 40 +/- 10. The box reaches 10 + 0.1 x 20 = 12 from the centre,
  // which gives 18 to 42 across and 28 to 52 down.
  const Part parts[] = {{0x4, 20, 40, 30, 50}, {0x20, 18, 42, 28, 52}};
  for (const Part& part : parts) {
    SCOPED_TRACE(part.operation);
    const ZorId alone = zor::AllocateGraphicList(zor::kDefaultSystem);
    ZkelDraw(zor::kDefault, m_result, alone, part.operation, Z_DEFAULT, Z_DEFAULT);
    // The extent starts inside out so that the first record sets all four sides. If nothing were
    // drawn, these values would stay and the comparisons would fail.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const zor::GraphicRecord& r : zor::GraphicListRecords(alone)) {
      left = std::min({left, static_cast<double>(r.x0), static_cast<double>(r.x1)});
      right = std::max({right, static_cast<double>(r.x0), static_cast<double>(r.x1)});
      top = std::min({top, static_cast<double>(r.y0), static_cast<double>(r.y1)});
      bottom = std::max({bottom, static_cast<double>(r.y0), static_cast<double>(r.y1)});
    }
    EXPECT_NEAR(left, part.left, 1.0);
    EXPECT_NEAR(right, part.right, 1.0);
    EXPECT_NEAR(top, part.top, 1.0);
    EXPECT_NEAR(bottom, part.bottom, 1.0);
    zor::FreeGraphicList(alone);
  }
}

namespace {

// The pixel-to-world map of the test: world = M pixel + t, M = R(30 degrees) diag(2, -0.5), a
// rotation, unequal scales and a mirror; and the inverse map's linear part by its closed form.
struct CTestMap {
  double m11, m12, m21, m22, tx, ty;
  CTestMap() {
    // Multiplying the rotation (c, -s; s, c) by diag(2, -0.5) gives the four entries below. The
    // determinant is -c*c - s*s = -1, and its negative sign is the mirror.
    const double c = std::cos(kPi / 6.0), s = std::sin(kPi / 6.0);
    m11 = 2.0 * c;
    m12 = 0.5 * s;
    m21 = 2.0 * s;
    m22 = -0.5 * c;
    tx = 5.0;
    ty = -7.0;
  }
  // Converts a difference between two points, so the offset plays no part. Positions go through
  // ToPixel, which subtracts the offset first.
  void ToPixelLinear(double x, double y, double* px, double* py) const {
    const double det = m11 * m22 - m12 * m21;
    *px = (m22 * x - m12 * y) / det;
    *py = (-m21 * x + m11 * y) / det;
  }
  void ToPixel(double x, double y, double* px, double* py) const { ToPixelLinear(x - tx, y - ty, px, py); }
  // The pixel length of a vector depends on its direction under this map: a world unit along x is
  // about 1.09 pixels long and one along y is 1.75.
  double Length(double x, double y) const {
    double px = 0.0, py = 0.0;
    ToPixelLinear(x, y, &px, &py);
    return std::hypot(px, py);
  }
  // The direction of the angle (degrees, counter-clockwise on the screen: (cos a, -sin a)) in
  // pixel units, counted the same way, in [0, 360).
  double Angle(double degrees) const {
    double px = 0.0, py = 0.0;
    ToPixelLinear(std::cos(degrees * kPi / 180.0), -std::sin(degrees * kPi / 180.0), &px, &py);
    // atan2 gives values from -180 to 180, and adding 360 to the negative ones brings them into
    // one turn. The y is negated because angles count counter-clockwise while y grows downwards.
    double a = std::atan2(-py, px) * 180.0 / kPi;
    if (a < 0.0) a += 360.0;
    return a;
  }
};

}  // namespace

TEST_F(ShapeOccurrenceTest, PixelValuesFollowTheFormulasThroughARotatedMirroredUnequalCalibration) {
  const CTestMap map;
  zor::CalibrationInfo info;
  // The library's map is filled row by row, each offset after its row, which is not the field
  // order of CTestMap.
  info.pixelToWorld = zor::AffineMap{map.m11, map.m12, map.tx, map.m21, map.m22, map.ty};
  const ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, info);
  ASSERT_NE(calibration, 0);
  ASSERT_TRUE(zor::AssociateCalibrationWith(calibration, m_result, zor::kDefault));

  CShapeOccurrenceInput in = Circle(30.0, 40.0, 12.0);
  // The position is moved off the centre so that reading one in place of the other cannot pass.
  in.pointX = 33.0;
  in.pointY = 38.0;
  in.orientation = 0.4;
  in.referenceAngle = 15.0;
  const CShapeOccurrence& circle = *Add(8, in);
  CShapeOccurrenceInput e = in;
  e.axisRatio = 2.5;
  e.modelMajorAxis = 40.0;
  e.modelMinorAxis = 20.0;
  e.modelWidth = 40.0;
  e.modelHeight = 20.0;
  const CShapeOccurrence& ellipse = *Add(16, e);

  double x = 0.0, y = 0.0;
  map.ToPixel(30.0, 40.0, &x, &y);
  for (std::int64_t index : {0, 1}) {
    SCOPED_TRACE(index);
    EXPECT_NEAR(Read(index, 4, 4096), x, 1e-9);
    EXPECT_NEAR(Read(index, 5, 4096), y, 1e-9);
    EXPECT_NEAR(Read(index, 0x4003, 4096), x, 1e-9);
    EXPECT_NEAR(Read(index, 0x4004, 4096), y, 1e-9);
  }
  map.ToPixel(33.0, 38.0, &x, &y);
  EXPECT_NEAR(Read(0, 0x3400, 4096), x, 1e-9);
  EXPECT_NEAR(Read(0, 0x4400, 4096), y, 1e-9);
  const double storedAngle = circle.Values().angle;
  // The reference angle is added and wrapped in world units before the conversion. The order
  // matters because this map does not preserve angles.
  EXPECT_NEAR(Read(0, 0x800, 4096), map.Angle(CShapeOccurrence::WrapAngle(15.0 + storedAngle)), 1e-9);
  // The radius: the mean of the two converted half-diameters.
  EXPECT_NEAR(Read(0, 0x40, 4096), (map.Length(24.0, 0.0) + map.Length(0.0, 24.0)) / 4.0, 1e-9);
  // The scale: the mean of the length ratios, which a linear map leaves as stored.
  EXPECT_NEAR(Read(0, 0x8010, 4096), 1.2, 1e-9);
  // The transform: the rotation-scale matrix of the converted angle and scale.
  const double phiDegrees = map.Angle(storedAngle) - map.Angle(0.0);
  // Turns a counter-clockwise screen angle into the matrix angle, which has the opposite sign. An
  // angle of 270 gives 360 - 270 = 90, the same direction as -270.
  const double phi = (phiDegrees > 180.0 ? 360.0 - phiDegrees : -phiDegrees) * kPi / 180.0;
  EXPECT_NEAR(Read(0, 0x4001, 4096), 1.2 * std::cos(phi), 1e-9);
  EXPECT_NEAR(Read(0, 0x4002, 4096), -1.2 * std::sin(phi), 1e-9);
  EXPECT_NEAR(Read(0, 0x4011, 4096), std::cos(phi) / 1.2, 1e-9);

  // The ellipse: the converted axes along and across the orientation.
  const double theta = CShapeOccurrence::WrapAngle(ellipse.Values().angle);
  const double axisAngle = (theta > 180.0 ? 360.0 - theta : -theta) * kPi / 180.0;
  const double c = std::cos(axisAngle), s = std::sin(axisAngle);
  // The full axes are 2 x 12 = 24 and 24 / 2.5 = 9.6. Each is converted as a vector along its own
  // direction, since the map stretches directions differently.
  const double width = map.Length(24.0 * c, 24.0 * s), height = map.Length(-9.6 * s, 9.6 * c);
  EXPECT_NEAR(Read(1, 0x10000, 4096), width, 1e-9);
  EXPECT_NEAR(Read(1, 0x13D, 4096), height, 1e-9);
  const double scale = 24.0 / 40.0;
  // Dividing the axes by the scale 0.6 gives reference lengths of 40 and 16. They are converted
  // along the plain x and y directions, so the ratios to the turned axes no longer equal the
  // stored scale.
  const double p0p1 = map.Length(2.0 * 12.0 / scale, 0.0), p2p3 = map.Length(0.0, 2.0 * 4.8 / scale);
  EXPECT_NEAR(Read(1, 0x8010, 4096), (width / p0p1 + height / p2p3) / 2.0, 1e-9);
  EXPECT_NEAR(Read(1, 0x1771, 4096), (width * p2p3) / (height * p0p1), 1e-9);
  EXPECT_NEAR(Read(1, 0x10000, 8192), 24.0, 1e-12) << "world units: as stored";
  // The result lives until TearDown, so the calibration is detached from it before being released.
  zor::AssociateCalibrationWith(0, m_result, zor::kDefault);
  zor::ReleaseCalibration(calibration);
}
