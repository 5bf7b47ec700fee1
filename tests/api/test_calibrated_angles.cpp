// Angles through a calibration that turns the image: the host's angle conversion, the world
// reference angle of a geometric model and the ellipse finder's world angle all take the turn
// from the angle, and the ellipse's pixel-unit angle is the one of the uncalibrated find.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/object_scene.h"
#include "support/shapes.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr ZorInt64 kEllipseContext = 0x20000;
constexpr ZorInt64 kPixelUnits = 4096;
constexpr ZorInt64 kWorldUnits = 8192;
constexpr ZorInt64 kAsDouble = 0x5000000000LL;
constexpr double kDefaultValue = static_cast<double>(Z_DEFAULT);

// The difference of two angles in degrees, modulo the period.
double Apart(double a, double b, double period) {
  const double d = std::fmod(std::fabs(a - b), period);
  return std::min(d, period - d);
}

// Pixels of the size turned by the angle (degrees) and shifted: world = s R(turn) pixel + origin.
zor::AffineMap Turned(double degrees, double size) {
  const double r = degrees * kPi / 180.0;
  return {size * std::cos(r), -size * std::sin(r), 30.0, size * std::sin(r), size * std::cos(r), -20.0};
}

class CalibratedAngleTest : public zkeltest::HostTest {
 protected:
  // The orientation of the one ellipse found in the target, in the units asked.
  static std::vector<double> FindEllipse(ZorId target, double width, double height, ZorInt64 units) {
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, kEllipseContext, Z_DEFAULT, &context);
    ZkelDefineDouble(context, Z_DEFAULT, kDefaultValue, width, height, kDefaultValue, kDefaultValue);
    ZkelPreprocess(context, Z_DEFAULT);
    ZorId result = 0;
    ZkelAllocResult(zor::kDefaultSystem, kEllipseContext, &result);
    ZkelFind(context, target, result);
    std::vector<double> angles;
    double count = 0.0;
    ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | kAsDouble, &count);
    if (count == 1.0) {
      double angle = 0.0;
      ZkelGetResultOutputUnits(result, 0, Z_ANGLE, units, &angle);
      angles.push_back(angle);
    }
    ZkelFree(result);
    ZkelFree(context);
    return angles;
  }
  zkeltest::CalibrationSet calibrations_;
};

TEST_F(CalibratedAngleTest, ATurnOfTheWorldIsTakenFromEveryAngle) {
  constexpr double kEllipseAngle = 25.0;  // counter-clockwise on the screen
  constexpr double kReferenceAngle = 37.5;
  zkeltest::ShapeCanvas canvas(200, 160, 200.0);
  canvas.Ellipse(97.4, 81.6, 30.0, 15.0, -kEllipseAngle * kPi / 180.0, 50.0);
  const ZorId ellipse = canvas.MakeImage();
  const ZorId object = zkeltest::RenderObjectScene(200, 160, {{99.5, 79.5, 0.0}});
  const std::vector<double> plain = FindEllipse(ellipse, 60.0, 30.0, kPixelUnits);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_LT(Apart(plain[0], kEllipseAngle, 180.0), 1.0);

  struct Case {
    double turn;
    double size;
  };
  for (const Case& c : {Case{0.0, 1.0}, Case{20.0, 1.0}, Case{-50.0, 0.5}, Case{90.0, 2.0}, Case{160.0, 1.0}}) {
    SCOPED_TRACE(c.turn);
    const ZorId calibration = calibrations_.Make(Turned(c.turn, c.size));
    for (double angle : {0.0, kReferenceAngle, 300.0}) {
      double host = -1.0;
      ASSERT_TRUE(zor::ConvertAngle(calibration, zor::kPixelToWorld, zor::kAngleInDegrees, 10.0, 10.0, angle, &host));
      EXPECT_LT(Apart(host, angle - c.turn, 360.0), 1e-9) << angle;
      double back = -1.0;
      ASSERT_TRUE(zor::ConvertAngle(calibration, zor::kWorldToPixel, zor::kAngleInDegrees, 10.0, 10.0, host, &back));
      EXPECT_LT(Apart(back, angle, 360.0), 1e-9) << angle;
    }

    // A geometric model of the calibrated image: its reference angle in the world.
    ASSERT_TRUE(zor::AssociateCalibrationById(object, calibration));
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
      ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(object), 20.0, 10.0, 160.0, 140.0);
      ZkelControlDouble(context, 0, Z_REFERENCE_ANGLE, kReferenceAngle);
      double world = -1.0;
      ZkelInquire(context, 0, Z_WORLD_REFERENCE_ANGLE, &world);
      EXPECT_LT(Apart(world, kReferenceAngle - c.turn, 360.0), 1e-6) << world;
      EXPECT_FALSE(zor::LastError().has_value());
      ZkelFree(context);
    });
    zor::AssociateCalibrationById(object, 0);

    // The ellipse in the calibrated image: its world size is the pixel size times the scale.
    ASSERT_TRUE(zor::AssociateCalibrationById(ellipse, calibration));
    const std::vector<double> world = FindEllipse(ellipse, 60.0 * c.size, 30.0 * c.size, kWorldUnits);
    const std::vector<double> pixels = FindEllipse(ellipse, 60.0 * c.size, 30.0 * c.size, kPixelUnits);
    ASSERT_EQ(world.size(), 1u);
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_LT(Apart(world[0], plain[0] - c.turn, 180.0), 1.0) << world[0];
    EXPECT_LT(Apart(pixels[0], plain[0], 180.0), 1.0) << pixels[0];
    zor::AssociateCalibrationById(ellipse, 0);
    EXPECT_FALSE(zor::LastError().has_value());
  }
  zor::FreeBuffer(ellipse);
  zor::FreeBuffer(object);
}

}  // namespace
