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
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CObjectCopy;

using CFound = zkeltest::CFoundObject;
using zkeltest::kPixelUnits;
using zkeltest::kWorldUnits;

// The model: the upright copy at the centre of a 160 x 100 region at (100, 90) of a 480 x 360
// picture; the targets are of that size.
const zkeltest::CObjectModelPicture kModelPicture{480, 360, 100.0, 90.0, 160.0, 100.0};

class CalibratedFindTest : public zkeltest::HostTest {
 protected:
  // Finds the copies with the model and the target under the calibration (none when 0), reading
  // the positions in the units asked.
  std::vector<CFound> Find(ZorInt64 kind, ZorId calibration, const std::vector<CObjectCopy>& copies,
                           ZorInt64 units) {
    zkeltest::CObjectFind find(kind, kModelPicture, calibration);
    find.Define();
    find.Number(static_cast<ZorInt64>(copies.size()));
    if (kind == Z_GEOMETRIC_CONTROLLED) {
      // The second mode searches the angles around the model's own: here those of the copies.
      ZkelControlInt64(find.Context(), Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
      ZkelControlDouble(find.Context(), 0, Z_ANGLE, 20.0);
      ZkelControlDouble(find.Context(), 0, Z_ANGLE_DELTA_NEG, 30.0);
      ZkelControlDouble(find.Context(), 0, Z_ANGLE_DELTA_POS, 30.0);
    }
    find.Preprocess();
    const std::vector<CFound> found = find.Find(copies, units);
    if (std::getenv("ZKEL_SHOW_FOUND") != nullptr) {
      for (const CFound& f : found) {
        std::printf("units %lld: %.3f %.3f %.3f\n", static_cast<long long>(units), f.x, f.y, f.angle);
      }
    }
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
