// Angle and point conversions of affine calibrations against finite differences of the map.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "zor/calibration.h"
#include "zor/host.h"

namespace {

// One parameter of the suite. mirrored is set by hand and must agree with the sign of the map's
// determinant, as in Mirrored, where 0.5 * -0.25 is negative.
struct MapCase {
  const char* name;
  zor::AffineMap map;
  bool mirrored;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

// Must stay above kMaps, whose Rotated entry reads both: objects in one file are initialised in
// order of definition. That entry turns by 0.6 radians and scales by 2.
const double kCos = std::cos(0.6), kSin = std::sin(0.6);
const MapCase kMaps[] = {
    {"Identity", {}, false},
    {"Rotated", {2.0 * kCos, -2.0 * kSin, 5.0, 2.0 * kSin, 2.0 * kCos, -1.0}, false},
    {"Anisotropic", {0.5, 0.3, 3.0, -0.1, 2.5, 7.0}, false},
    {"Mirrored", {0.5, 0.0, 3.0, 0.0, -0.25, 7.0}, true},
};

// The angle (degrees, in [0, 360)) of a direction, counter-clockwise as an image shows it (y down).
double AngleOf(double dx, double dy) {
  double a = std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
  // atan2 ends at 180, so straight down, (0, 1), comes out as -90 and becomes 270.
  if (a < 0.0) a += 360.0;
  return a;
}
// Wraps into [-180, 180], so 359.9 against 0.1 differs by -0.2 and not by 359.8.
double AngleDifference(double a, double b) { return std::remainder(a - b, 360.0); }

class CalibrationAngleTest : public zkeltest::HostTest, public ::testing::WithParamInterface<MapCase> {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::CalibrationInfo info;
    info.pixelToWorld = GetParam().map;
    calibration_ = zor::AllocateCalibration(zor::kDefaultSystem, info);
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_NE(calibration_, 0);
  }
  void TearDown() override {
    zor::ReleaseCalibration(calibration_);
    HostTest::TearDown();
  }
  zor::ZorId calibration_ = 0;
};

TEST_P(CalibrationAngleTest, AnglesFollowTheMapAndPointsComeBack) {
  const double x = 12.25, y = -3.5, h = 1e-4;
  for (zor::ZorInt64 direction : {zor::kPixelToWorld, zor::kWorldToPixel}) {
    for (double angle : {0.0, 30.0, 135.0, 300.0}) {
      // Starting converted at -1 makes the range check below fail if a call reports success
      // without writing a result.
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0, converted = -1;
      const double a = angle * std::numbers::pi / 180.0;
      ASSERT_TRUE(zor::ConvertPoint(calibration_, direction, x, y, &x0, &y0));
      // The map is affine, so h adds no truncation error; it only has to be large enough to keep
      // rounding under the 1e-6 tolerance.
      ASSERT_TRUE(zor::ConvertPoint(calibration_, direction, x + h * std::cos(a), y - h * std::sin(a), &x1, &y1));
      ASSERT_TRUE(zor::ConvertAngle(calibration_, direction, zor::kAngleInDegrees, x, y, angle, &converted));
      EXPECT_NEAR(AngleDifference(converted, AngleOf(x1 - x0, y1 - y0)), 0.0, 1e-6) << direction << " " << angle;
      EXPECT_GE(converted, 0.0);
      EXPECT_LT(converted, 360.0);
      if (std::string(GetParam().name) == "Identity") {
        EXPECT_NEAR(converted, angle, 1e-12);
      }
    }
  }
  // Pixel to world and back, one point and n points in shared arrays.
  double wx = 0, wy = 0, px = 0, py = 0;
  ASSERT_TRUE(zor::ConvertPoint(calibration_, zor::kPixelToWorld, x, y, &wx, &wy));
  ASSERT_TRUE(zor::ConvertPoint(calibration_, zor::kWorldToPixel, wx, wy, &px, &py));
  EXPECT_NEAR(px, x, 1e-9);
  EXPECT_NEAR(py, y, 1e-9);
  std::vector<double> xs = {x, 0.0, 40.0}, ys = {y, 1.0, -8.0};
  const std::vector<double> x0 = xs, y0 = ys;
  // Input and output are the same arrays, so both coordinates of a point must be read before
  // either is overwritten: in Rotated the new y depends on the old x.
  ASSERT_TRUE(zor::ConvertPointArrays(calibration_, zor::kPixelToWorld, 3, xs.data(), ys.data(), xs.data(), ys.data()));
  EXPECT_NEAR(xs[0], wx, 1e-12);
  EXPECT_NEAR(ys[0], wy, 1e-12);
  std::vector<double> bx(3), by(3);
  ASSERT_TRUE(zor::ConvertPointArrays(calibration_, zor::kWorldToPixel, 3, xs.data(), ys.data(), bx.data(), by.data()));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(bx[i], x0[i], 1e-9);
    EXPECT_NEAR(by[i], y0[i], 1e-9);
  }
  EXPECT_EQ(zor::InquireCalibrationItem(calibration_, zor::kCalibrationHandedness),
            static_cast<double>(GetParam().mirrored ? zor::kHandednessReversed : zor::kHandednessKept));
}

// gtest allows only letters, digits and underscores in these names and needs them unique, which
// binds new entries in kMaps.
INSTANTIATE_TEST_SUITE_P(Maps, CalibrationAngleTest, ::testing::ValuesIn(kMaps),
                         [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

}  // namespace
