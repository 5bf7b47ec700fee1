// Circles found end to end through the exported functions, on both call paths: a circle context
// with one or more circle models, preprocessed, searched in images of known circles, and read back
// value by value.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/shapes.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/host.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kDefaultValue = static_cast<double>(Z_DEFAULT);
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kTimedOut = 10;
constexpr ZorInt64 kContextIdentifier = 4112;
constexpr ZorInt64 kTargetEdgesSaved = 2679;
constexpr ZorInt64 kOutputUnits = 1300;
constexpr ZorInt64 kPixelUnits = 4096;

// One occurrence as read back.
struct Found {
  double x = 0.0, y = 0.0, radius = 0.0, scale = 0.0, score = 0.0, coverage = 0.0, positionX = 0.0;
  ZorInt64 polarity = 0;
};

class ShapeCircleFindTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // A preprocessed circle context with one model per radius.
  static ZorId MakeContext(const std::vector<double>& radii, const std::vector<std::pair<ZorInt64, double>>& context = {},
                           const std::vector<std::pair<ZorInt64, double>>& models = {}) {
    ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, kCircleContext, Z_DEFAULT, &id);
    for (double r : radii) ZkelDefineDouble(id, Z_CIRCLE, kDefaultValue, r, kDefaultValue, kDefaultValue, kDefaultValue);
    for (const auto& [type, value] : context) ZkelControlDouble(id, Z_CONTEXT, type, value);
    for (const auto& [type, value] : models) ZkelControlDouble(id, Z_ALL, type, value);
    ZkelPreprocess(id, Z_DEFAULT);
    return id;
  }
  static ZorId MakeResult() {
    ZorId id = 0;
    ZkelAllocResult(zor::kDefaultSystem, kCircleContext, &id);
    return id;
  }
  // A general value of the result (the number, the time-out flag, the context identifier).
  static ZorInt64 General(ZorId result, ZorInt64 type) {
    ZorInt64 v = -1;
    ZkelGetResult(result, Z_DEFAULT, type, &v);
    return v;
  }
  static std::vector<Found> Occurrences(ZorId result) {
    std::vector<Found> out(static_cast<std::size_t>(General(result, Z_NUMBER)));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const ZorInt64 k = static_cast<ZorInt64>(i);
      auto get = [&](ZorInt64 type) {
        double v = 0.0;
        ZkelGetResultOutputUnits(result, k, type, kPixelUnits, &v);
        return v;
      };
      out[i].x = get(Z_CENTER_X);
      out[i].y = get(Z_CENTER_Y);
      out[i].radius = get(Z_RADIUS);
      out[i].scale = get(Z_SCALE);
      out[i].score = get(Z_SCORE);
      out[i].coverage = get(Z_MODEL_COVERAGE);
      out[i].positionX = get(Z_POSITION_X);
      out[i].polarity = static_cast<ZorInt64>(get(Z_POLARITY));
    }
    return out;
  }
  // Finds in the image and answers the occurrences.
  static std::vector<Found> FindIn(ZorId context, ZorId result, ZorId target) {
    zor::ClearLastError();
    ZkelFind(context, target, result);
    EXPECT_FALSE(zor::LastError()) << (zor::LastError() ? std::string(zor::LastError()->message.begin(),
                                                                         zor::LastError()->message.end())
                                                        : std::string());
    return Occurrences(result);
  }
  // The true circle that the occurrence matches (within max(2, 0.05 r) and 10 % of the radius).
  static const zkeltest::ShapeTruth* Match(const Found& f, const std::vector<zkeltest::ShapeTruth>& truth,
                                           double within) {
    for (const zkeltest::ShapeTruth& t : truth) {
      if (std::hypot(f.x - t.centreX, f.y - t.centreY) <= within && std::fabs(f.radius - t.a) <= within) return &t;
    }
    return nullptr;
  }
};

// The canvas puts pixel (i, j) over [i, i + 1) x [j, j + 1); the image's coordinates put the
// pixel's centre at (i, j).
constexpr double kCanvasShift = 0.5;

// A bright 256 x 256 scene with one dark disc of radius 30 at (100.3, 120.7) in image
// coordinates.
zkeltest::ShapeCanvas OneDisc(double noise, bool occluded) {
  zkeltest::ShapeCanvas canvas(256, 256, 200.0);
  const double x = 100.3 + kCanvasShift, y = 120.7 + kCanvasShift;
  canvas.Disc(x, y, 30.0, 50.0);
  // 40 % of the outline: the part of the circle right of x = centre + r cos(0.4 pi).
  if (occluded) canvas.Occlude(x + 30.0 * std::cos(0.4 * 3.141592653589793), 0.0, 256.0, 256.0);
  if (noise > 0.0) canvas.Noise(noise, 7);
  return canvas;
}

TEST_F(ShapeCircleFindTest, OneDiscIsFoundWithItsCentreRadiusAndScore) {
  struct Case {
    const char* what;
    double noise;
    bool occluded;
    double within;
  };
  const Case cases[] = {
      {"clean", 0.0, false, 0.25},
      {"noise 10", 10.0, false, 0.5},
      {"40 % occluded", 0.0, true, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zkeltest::ShapeCanvas canvas = OneDisc(c.noise, c.occluded);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const ZorId context = MakeContext({30.0});
      const ZorId result = MakeResult();
      const ZorId image = canvas.MakeImage();
      const std::vector<Found> found = FindIn(context, result, image);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_NEAR(found[0].x, 100.3, c.within);
      EXPECT_NEAR(found[0].y, 120.7, c.within);
      EXPECT_NEAR(found[0].radius, 30.0, c.within);
      EXPECT_NEAR(found[0].scale, 1.0, 0.01 + c.within / 30.0);
      if (c.occluded) {
        EXPECT_NEAR(found[0].coverage, 60.0, 10.0);
      } else {
        EXPECT_GT(found[0].score, 60.0);
      }
      EXPECT_EQ(General(result, kTimedOut), 0);
      EXPECT_EQ(General(result, kContextIdentifier), static_cast<ZorInt64>(context));
      zor::FreeBuffer(image);
      ZkelFree(result);
      ZkelFree(context);
    });
  }
}

}  // namespace
