// The find on calibrated pictures: a model defined on a calibrated image is found in a target
// under the same calibration, and the occurrences read in pixels are those of the uncalibrated
// find while in world units they are the calibration's image of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/object_scene.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CObjectCopy;

constexpr ZorInt64 kPixelUnits = 4096;
constexpr ZorInt64 kWorldUnits = 8192;
constexpr ZorInt64 kAsInt64 = 0x6LL << 36;
constexpr std::int64_t kWidth = 480;
constexpr std::int64_t kHeight = 360;
// The model: the upright copy at the centre of a 160 x 100 region at (100, 90).
constexpr double kRegionX = 100.0, kRegionY = 90.0, kRegionWidth = 160.0, kRegionHeight = 100.0;
constexpr double kModelX = kRegionX + (kRegionWidth - 1.0) / 2.0;
constexpr double kModelY = kRegionY + (kRegionHeight - 1.0) / 2.0;

struct CFound {
  double x = 0.0, y = 0.0, angle = 0.0;
};

class CalibratedFindTest : public zkeltest::HostTest {
 protected:
  // Finds the copies with the model and the target under the calibration (none when 0), reading
  // the positions in the units asked.
  std::vector<CFound> Find(ZorInt64 kind, ZorId calibration, const std::vector<CObjectCopy>& copies,
                           ZorInt64 units) {
    const ZorId modelScene = zkeltest::RenderObjectScene(kWidth, kHeight, {{kModelX, kModelY, 0.0}});
    const ZorId target = zkeltest::RenderObjectScene(kWidth, kHeight, copies);
    if (calibration != 0) {
      EXPECT_TRUE(zor::AssociateCalibrationById(modelScene, calibration));
      EXPECT_TRUE(zor::AssociateCalibrationById(target, calibration));
    }
    const ZorId context = ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, nullptr);
    const ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(modelScene), kRegionX, kRegionY, kRegionWidth,
                    kRegionHeight);
    ZkelControlInt64(context, 0, Z_NUMBER, static_cast<ZorInt64>(copies.size()));
    if (kind == Z_GEOMETRIC_CONTROLLED) {
      // The second mode searches the angles around the model's own: here those of the copies.
      ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
      ZkelControlDouble(context, 0, Z_ANGLE, 20.0);
      ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 30.0);
      ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 30.0);
    }
    ZkelPreprocess(context, Z_DEFAULT);
    ZkelFind(context, target, result);
    ZorInt64 count = 0;
    ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | kAsInt64, &count);
    std::vector<CFound> found(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
      ZkelGetResultOutputUnits(result, i, Z_POSITION_X, units, &found[i].x);
      ZkelGetResultOutputUnits(result, i, Z_POSITION_Y, units, &found[i].y);
      ZkelGetResultOutputUnits(result, i, Z_ANGLE, units, &found[i].angle);
      if (std::getenv("ZKEL_SHOW_FOUND") != nullptr) {
        std::printf("units %lld: %.3f %.3f %.3f\n", static_cast<long long>(units), found[i].x, found[i].y,
                    found[i].angle);
      }
    }
    ZkelFree(result);
    ZkelFree(context);
    zor::FreeBuffer(target);
    zor::FreeBuffer(modelScene);
    return found;
  }

  static double AngleApart(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
  }

  zkeltest::CalibrationSet calibrations_;
};

const std::vector<CObjectCopy> kCopies = {{150.3, 120.6, 0.0}, {330.7, 230.2, 37.5}};

// The copy nearest to (x, y), or null.
const CFound* Nearest(const std::vector<CFound>& found, double x, double y, double within) {
  const CFound* best = nullptr;
  for (const CFound& f : found)
    if (std::hypot(f.x - x, f.y - y) <= within && (best == nullptr || std::hypot(f.x - x, f.y - y) <
                                                                          std::hypot(best->x - x, best->y - y)))
      best = &f;
  return best;
}

// The world point of a pixel under the map.
void ToWorld(const zor::AffineMap& m, double x, double y, double* wx, double* wy) {
  *wx = m.xx * x + m.xy * y + m.x0;
  *wy = m.yx * x + m.yy * y + m.y0;
}

TEST_F(CalibratedFindTest, CopiesAreFoundInPixelsAndInWorldUnits) {
  struct Case {
    const char* name;
    ZorInt64 kind;
    double size;     // world units per pixel
    double degrees;  // how far the world axes are turned from the pixel axes
    double x0, y0;
    double angleWithin;  // degrees: turned pixels are sampled less evenly
  };
  const Case cases[] = {
      {"unit pixels, shifted", Z_GEOMETRIC, 1.0, 0.0, 30.0, -20.0, 0.2},
      {"half-size pixels", Z_GEOMETRIC, 0.5, 0.0, 12.5, 4.0, 0.2},
      {"double-size pixels", Z_GEOMETRIC, 2.0, 0.0, -100.0, 50.0, 0.2},
      {"turned world", Z_GEOMETRIC, 0.75, 30.0, 40.0, -15.0, 0.3},
      {"second mode, shifted", Z_GEOMETRIC_CONTROLLED, 0.5, 0.0, -60.0, 25.0, 0.2},
      {"second mode, turned world", Z_GEOMETRIC_CONTROLLED, 1.5, -20.0, 5.0, 70.0, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double turn = c.degrees * std::numbers::pi / 180.0;
    const zor::AffineMap map{c.size * std::cos(turn), -c.size * std::sin(turn), c.x0,
                             c.size * std::sin(turn), c.size * std::cos(turn), c.y0};
    const ZorId calibration = calibrations_.Make(map);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const std::vector<CFound> pixels = Find(c.kind, calibration, kCopies, kPixelUnits);
      EXPECT_FALSE(zor::LastError().has_value());
      zor::ClearLastError();
      const std::vector<CFound> world = Find(c.kind, calibration, kCopies, kWorldUnits);
      EXPECT_FALSE(zor::LastError().has_value());
      zor::ClearLastError();
      ASSERT_EQ(pixels.size(), kCopies.size());
      ASSERT_EQ(world.size(), kCopies.size());
      for (const CObjectCopy& copy : kCopies) {
        SCOPED_TRACE(copy.angleDegrees);
        const CFound* p = Nearest(pixels, copy.x, copy.y, 2.0);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->x, copy.x, 0.2);
        EXPECT_NEAR(p->y, copy.y, 0.2);
        EXPECT_LT(AngleApart(p->angle, copy.angleDegrees), c.angleWithin);
        double wx = 0.0, wy = 0.0;
        ToWorld(map, copy.x, copy.y, &wx, &wy);
        const CFound* w = Nearest(world, wx, wy, 2.0 * c.size);
        ASSERT_NE(w, nullptr);
        EXPECT_NEAR(w->x, wx, 0.2 * c.size);
        EXPECT_NEAR(w->y, wy, 0.2 * c.size);
        EXPECT_LT(AngleApart(w->angle, copy.angleDegrees), c.angleWithin);
      }
    });
  }
}

}  // namespace
