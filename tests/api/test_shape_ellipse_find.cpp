// Ellipses found end to end through the exported functions, on both call paths: an ellipse
// context with one model, preprocessed, searched in images of known ellipses, and read back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/shapes.h"
#include "support/time_out_sweep.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/host.h"
#include "zor/objects.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDefaultValue = static_cast<double>(Z_DEFAULT);
constexpr ZorInt64 kEllipseContext = 0x20000;
constexpr ZorInt64 kTimedOut = 10;
constexpr ZorInt64 kPixelUnits = 4096;
constexpr ZorInt64 kAsDouble = 0x5000000000LL;
// The canvas's pixel (i, j) covers [i, i + 1) x [j, j + 1); results put pixel centres at integers.
constexpr double kPixelCentre = 0.5;

// One occurrence as read back (pixel units).
struct Found {
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0, angle = 0.0, ratio = 0.0, score = 0.0;
};

// The difference of two orientations in degrees, modulo 180.
double AngleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 180.0);
  return std::min(d, 180.0 - d);
}

class ShapeEllipseFindTest : public zkeltest::LeakCheckedHostTest {
 protected:
  static ZorId MakeContext(double width, double height, const std::vector<std::pair<ZorInt64, double>>& models = {}) {
    ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, kEllipseContext, Z_DEFAULT, &id);
    ZkelDefineDouble(id, Z_DEFAULT, kDefaultValue, width, height, kDefaultValue, kDefaultValue);
    for (const auto& [type, value] : models) ZkelControlDouble(id, 0, type, value);
    ZkelPreprocess(id, Z_DEFAULT);
    return id;
  }
  static ZorId MakeResult() {
    ZorId id = 0;
    ZkelAllocResult(zor::kDefaultSystem, kEllipseContext, &id);
    return id;
  }
  static double General(ZorId result, ZorInt64 type) {
    double v = -1.0;
    ZkelGetResult(result, Z_DEFAULT, type | kAsDouble, &v);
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
      out[i].width = get(Z_WIDTH);
      out[i].height = get(Z_HEIGHT);
      out[i].angle = get(Z_ANGLE);
      out[i].ratio = get(Z_ASPECT_RATIO);
      out[i].score = get(Z_SCORE);
    }
    return out;
  }
  static std::vector<Found> FindIn(ZorId context, ZorId result, ZorId target) {
    zor::ClearLastError();
    ZkelFind(context, target, result);
    const auto error = zor::LastError();
    EXPECT_FALSE(error) << (error ? std::string(error->message.begin(), error->message.end()) : std::string());
    return Occurrences(result);
  }
  // The drawn ellipse the occurrence matches: centre within max(2, 0.05 a), both axes within 10 %
  // and the orientation within 5 degrees (modulo 180).
  static const zkeltest::ShapeTruth* Match(const Found& f, const std::vector<zkeltest::ShapeTruth>& truth) {
    for (const zkeltest::ShapeTruth& t : truth) {
      const double within = std::max(2.0, 0.05 * t.a);
      if (std::hypot(f.x - (t.centreX - kPixelCentre), f.y - (t.centreY - kPixelCentre)) > within) continue;
      if (std::fabs(f.width - 2.0 * t.a) > 0.2 * t.a || std::fabs(f.height - 2.0 * t.b) > 0.2 * t.b) continue;
      if (AngleApart(f.angle, -t.angle / kPi * 180.0) > 5.0) continue;
      return &t;
    }
    return nullptr;
  }
};

// A bright scene with one dark filled ellipse of 60 x 30 turned by 25 degrees (counter-clockwise
// as the results count angles: -25 degrees in the image's axes).
zkeltest::ShapeCanvas OneEllipse(double noise) {
  zkeltest::ShapeCanvas canvas(200, 160, 200.0);
  canvas.Ellipse(97.4, 81.6, 30.0, 15.0, -25.0 * kPi / 180.0, 50.0);
  if (noise > 0.0) canvas.Noise(noise, 11);
  return canvas;
}

}  // namespace

TEST_F(ShapeEllipseFindTest, OneEllipseIsFoundWithItsAxesAndOrientation) {
  struct Case {
    const char* what;
    double noise;
    double axes, centre, degrees;
  };
  const Case cases[] = {{"clean", 0.0, 0.5, 0.3, 1.0}, {"noise 10", 10.0, 1.0, 1.0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zkeltest::ShapeCanvas canvas = OneEllipse(c.noise);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const ZorId context = MakeContext(60.0, 30.0);
      const ZorId result = MakeResult();
      const ZorId image = canvas.MakeImage();
      const std::vector<Found> found = FindIn(context, result, image);
      EXPECT_EQ(found.size(), 1u);
      if (!found.empty()) {
        EXPECT_NEAR(found[0].width, 60.0, c.axes);
        EXPECT_NEAR(found[0].height, 30.0, c.axes);
        EXPECT_NEAR(found[0].x, 97.4 - kPixelCentre, c.centre);
        EXPECT_NEAR(found[0].y, 81.6 - kPixelCentre, c.centre);
        EXPECT_LT(AngleApart(found[0].angle, 25.0), c.degrees) << found[0].angle;
        EXPECT_NEAR(found[0].ratio, 1.0, 0.02);
      }
      EXPECT_EQ(General(result, kTimedOut), 0.0);
      zor::FreeBuffer(image);
      ZkelFree(result);
      ZkelFree(context);
    });
  }
}

TEST_F(ShapeEllipseFindTest, OccludedEllipsesOfSeveralRatiosAndTheOrientationRange) {
  // Four ellipses of semi-major axis 30, ratios 1.5 to 2.5, with about 30 % of each outline
  // covered: the part to the right of 0.55 of the ellipse's half extent in x.
  zkeltest::ShapeCanvas canvas(320, 240, 200.0);
  struct Drawn {
    double cx, cy, ratio, degrees;
  };
  const Drawn drawn[] = {{70, 60, 1.5, 30.0}, {230, 60, 2.0, 160.0}, {70, 175, 2.5, 35.0}, {230, 175, 1.8, 75.0}};
  for (const Drawn& d : drawn) canvas.Ellipse(d.cx, d.cy, 30.0, 30.0 / d.ratio, -d.degrees * kPi / 180.0, 50.0);
  for (const Drawn& d : drawn) {
    const double phi = d.degrees * kPi / 180.0, a = 30.0, b = 30.0 / d.ratio;
    const double ex = std::hypot(a * std::cos(phi), b * std::sin(phi));
    const double ey = std::hypot(a * std::sin(phi), b * std::cos(phi));
    canvas.Occlude(d.cx + 0.55 * ex, d.cy - ey - 2.0, d.cx + ex + 2.0, d.cy + ey + 2.0);
  }
  const std::vector<zkeltest::ShapeTruth> truth = canvas.Truth();
  struct Case {
    const char* what;
    bool ranged;
    std::size_t expected;
  };
  for (const Case& c : {Case{"any orientation", false, 4}, Case{"30 +- 10 degrees", true, 2}}) {
    SCOPED_TRACE(c.what);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      std::vector<std::pair<ZorInt64, double>> settings = {{Z_NUMBER, static_cast<double>(Z_ALL)},
                                                           {Z_MODEL_ASPECT_RATIO, 8216.0},
                                                           {Z_MODEL_ASPECT_RATIO_MAX_FACTOR, 3.0}};
      if (c.ranged) {
        settings.push_back({Z_ANGLE, 30.0});
        settings.push_back({Z_ANGLE_DELTA_NEG, 10.0});
        settings.push_back({Z_ANGLE_DELTA_POS, 10.0});
      }
      const ZorId context = MakeContext(60.0, 30.0, settings);
      ZkelControlDouble(context, Z_CONTEXT, Z_NUMBER, static_cast<double>(Z_ALL));
      const ZorId result = MakeResult();
      const ZorId image = canvas.MakeImage();
      const std::vector<Found> found = FindIn(context, result, image);
      EXPECT_EQ(found.size(), c.expected);
      for (const Found& f : found) {
        const zkeltest::ShapeTruth* t = Match(f, truth);
        EXPECT_NE(t, nullptr) << f.x << " " << f.y << " " << f.width << " " << f.height << " " << f.angle;
        if (c.ranged) {
          EXPECT_LT(AngleApart(f.angle, 30.0), 10.5) << f.angle;
        }
      }
      zor::FreeBuffer(image);
      ZkelFree(result);
      ZkelFree(context);
    });
  }
}

TEST_F(ShapeEllipseFindTest, TheOccludersEdgeStaysInTheArcOfARatioTwoEllipseTurnedBy120Degrees) {
  // The ellipse of ratio 2 of the table above turned by 120 degrees in place of 160, behind the
  // same 30 % occluder. The contour runs 25 px down the occluder's straight edge into the
  // ellipse. Against the arc's first fit that edge strays at most 2.6 px, and the outlier
  // threshold is three times the deviation just past half the weight (2.4 px here): only one of
  // its vertices is an outlier, and the widening of the best run, away from the worst outlier at
  // the arc's other end, takes the arc's start back in. The pieces cut off are short, so the arc
  // keeps most of the edge and its ellipse comes out smaller, off-centre and turned by about 10
  // degrees: that is what the splitting rules give, not a cut at the corner.
  zkeltest::ShapeCanvas canvas(320, 240, 200.0);
  const double cx = 230.0, cy = 60.0, a = 30.0, b = 15.0, phi = 120.0 * kPi / 180.0;
  canvas.Ellipse(cx, cy, a, b, -phi, 50.0);
  const double ex = std::hypot(a * std::cos(phi), b * std::sin(phi));
  const double ey = std::hypot(a * std::sin(phi), b * std::cos(phi));
  canvas.Occlude(cx + 0.55 * ex, cy - ey - 2.0, cx + ex + 2.0, cy + ey + 2.0);
  const std::vector<zkeltest::ShapeTruth> truth = canvas.Truth();
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId context = MakeContext(60.0, 30.0, {{Z_NUMBER, static_cast<double>(Z_ALL)},
                                                   {Z_MODEL_ASPECT_RATIO, 8216.0},
                                                   {Z_MODEL_ASPECT_RATIO_MAX_FACTOR, 3.0}});
    const ZorId result = MakeResult();
    const ZorId image = canvas.MakeImage();
    const std::vector<Found> found = FindIn(context, result, image);
    ASSERT_EQ(found.size(), 1u);
    const Found& f = found[0];
    EXPECT_EQ(Match(f, truth), nullptr);
    EXPECT_LT(f.x, cx - kPixelCentre - 3.0) << "drawn towards the edge's side of the contour";
    EXPECT_LT(f.width, 0.9 * 2.0 * a);
    EXPECT_GT(AngleApart(f.angle, 120.0), 5.0);
    EXPECT_LT(AngleApart(f.angle, 120.0), 15.0);
    zor::FreeBuffer(image);
    ZkelFree(result);
    ZkelFree(context);
  });
}

TEST_F(ShapeEllipseFindTest, NoArcsAndTimeOutsLeaveNoOccurrence) {
  // Straight edges only: a dark square on a bright field.
  zkeltest::ShapeCanvas dark(160, 160, 50.0);
  dark.Disc(80.0, 80.0, 400.0, 200.0);
  dark.Occlude(40.0, 40.0, 120.0, 120.0);
  const zkeltest::ShapeCanvas one = OneEllipse(0.0);
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId context = MakeContext(60.0, 30.0);
    const ZorId result = MakeResult();
    const ZorId image = dark.MakeImage();
    EXPECT_EQ(FindIn(context, result, image).size(), 0u);
    EXPECT_EQ(General(result, kTimedOut), 0.0);
    zor::FreeBuffer(image);

    // No time at all.
    ZkelControlDouble(context, Z_CONTEXT, Z_TIMEOUT, 0.0);
    const ZorId target = one.MakeImage();
    EXPECT_EQ(FindIn(context, result, target).size(), 0u);
    EXPECT_EQ(General(result, kTimedOut), 1.0);
    zor::FreeBuffer(target);
    ZkelFree(result);
    ZkelFree(context);
  });
}

TEST_F(ShapeEllipseFindTest, AContextBackFromItsStreamFindsTheSameOccurrences) {
  const zkeltest::ShapeCanvas canvas = OneEllipse(10.0);
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ZorId saved = MakeContext(60.0, 30.0, {{Z_ANGLE, 25.0}, {Z_ANGLE_DELTA_NEG, 20.0}, {Z_ANGLE_DELTA_POS, 20.0}});
    ZorInt64 size = 0;
    ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT,
                &saved, &size);
    ASSERT_GT(size, 0);
    std::vector<char> block(static_cast<std::size_t>(size));
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &saved,
                nullptr);
    ZorId restored = 0;
    ZkelRestoreA(block.data(), zor::kDefaultSystem, Z_MEMORY, &restored);
    ASSERT_NE(restored, 0);
    ZkelPreprocess(restored, Z_DEFAULT);
    const ZorId image = canvas.MakeImage();
    const ZorId first = MakeResult();
    const ZorId second = MakeResult();
    const std::vector<Found> before = FindIn(saved, first, image);
    const std::vector<Found> after = FindIn(restored, second, image);
    EXPECT_EQ(before.size(), 1u);
    EXPECT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
      EXPECT_EQ(after[i].x, before[i].x);
      EXPECT_EQ(after[i].y, before[i].y);
      EXPECT_EQ(after[i].width, before[i].width);
      EXPECT_EQ(after[i].height, before[i].height);
      EXPECT_EQ(after[i].angle, before[i].angle);
      EXPECT_EQ(after[i].score, before[i].score);
    }
    zor::FreeBuffer(image);
    ZkelFree(first);
    ZkelFree(second);
    ZkelFree(restored);
    ZkelFree(saved);
  });
}

// The pixel images of the world axes of a pixel ellipse (centre, full axes, angle counter-clockwise
// on the screen in degrees) under the pixel-to-world map: with M = L [a e1, b e2] the world ellipse
// is t -> L c + M (cos t, sin t), its axes the images M v of the right singular vectors v of M, and
// their pixel images the same combinations of the pixel half axes a e1 and b e2. Width is the
// longer world axis; the angle is its pixel image's.
Found WorldAxesInPixels(const Found& pixel, const zor::AffineMap& map) {
  const double phi = -pixel.angle * kPi / 180.0;  // y down
  const double a = pixel.width / 2.0, b = pixel.height / 2.0;
  const double p[2][2] = {{a * std::cos(phi), -b * std::sin(phi)}, {a * std::sin(phi), b * std::cos(phi)}};
  const double m[2][2] = {{map.xx * p[0][0] + map.xy * p[1][0], map.xx * p[0][1] + map.xy * p[1][1]},
                          {map.yx * p[0][0] + map.yy * p[1][0], map.yx * p[0][1] + map.yy * p[1][1]}};
  // The right singular vectors: the eigenvectors of M^T M, the first at angle t with
  // tan 2t = 2 (M^T M)01 / ((M^T M)00 - (M^T M)11); the longer world axis is the larger eigenvalue's.
  const double g00 = m[0][0] * m[0][0] + m[1][0] * m[1][0];
  const double g11 = m[0][1] * m[0][1] + m[1][1] * m[1][1];
  const double g01 = m[0][0] * m[0][1] + m[1][0] * m[1][1];
  const double t = 0.5 * std::atan2(2.0 * g01, g00 - g11);
  auto image = [&](double u) {
    return std::pair<double, double>{p[0][0] * std::cos(u) + p[0][1] * std::sin(u),
                                     p[1][0] * std::cos(u) + p[1][1] * std::sin(u)};
  };
  const auto [x1, y1] = image(t);
  const auto [x2, y2] = image(t + kPi / 2.0);
  Found out = pixel;
  out.width = 2.0 * std::hypot(x1, y1);
  out.height = 2.0 * std::hypot(x2, y2);
  out.angle = -std::atan2(y1, x1) * 180.0 / kPi;
  return out;
}

// A time-out at any read of the clock, every pass's polls among them, ends ZkelFind timed out with
// only what it had verified, and leaves nothing behind.
TEST_F(ShapeEllipseFindTest, ATimeOutAtAnyPollEndsTheFindTimedOut) {
  // Four ellipses of semi-major axis 30 and ratios 1.5 to 2.5, so that a find cut short between
  // its acceptances shows.
  zkeltest::ShapeCanvas canvas(320, 240, 200.0);
  for (const auto& [cx, cy, ratio, degrees] : {std::array<double, 4>{70, 60, 1.5, 30.0}, {230, 60, 2.0, 160.0},
                                               {70, 175, 2.5, 35.0}, {230, 175, 1.8, 75.0}}) {
    canvas.Ellipse(cx, cy, 30.0, 30.0 / ratio, -degrees * kPi / 180.0, 50.0);
  }
  const ZorId image = canvas.MakeImage();
  const ZorId result = MakeResult();
  const ZorId context = MakeContext(60.0, 30.0, {{Z_NUMBER, static_cast<double>(Z_ALL)},
                                                 {Z_MODEL_ASPECT_RATIO, 8216.0},
                                                 {Z_MODEL_ASPECT_RATIO_MAX_FACTOR, 3.0}});
  ZkelControlDouble(context, Z_CONTEXT, Z_NUMBER, static_cast<double>(Z_ALL));
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const std::int64_t reads = zkeltest::ExpectATimeOutAtEveryClockRead(
        [&](double limit) {
          ZkelControlDouble(context, Z_CONTEXT, Z_TIMEOUT, limit);
          zkeltest::CTimedFind found;
          for (const Found& f : FindIn(context, result, image)) found.poses.push_back({f.x, f.y, f.width});
          found.timedOut = General(result, kTimedOut) == 1;
          return found;
        },
        4);
    EXPECT_GT(reads, 10);
  });
  ZkelFree(context);
  ZkelFree(result);
  zor::FreeBuffer(image);
}

TEST_F(ShapeEllipseFindTest, CalibratedTargetsGiveThePixelResultsOfTheUncalibratedFind) {
  const zkeltest::ShapeCanvas canvas = OneEllipse(0.0);
  // The world shape of the ellipse is another ellipse, so the model takes a wide size and ratio
  // range. Under an anisotropic map the pixel-unit axes are the images of the world axes, which
  // are conjugate diameters of the pixel ellipse rather than its axes: they are computed from the
  // uncalibrated find's ellipse and the map (WorldAxesInPixels).
  const std::vector<std::pair<ZorInt64, double>> open = {{Z_MODEL_ASPECT_RATIO, 8216.0},
                                                         {Z_MODEL_ASPECT_RATIO_MAX_FACTOR, -1.0},
                                                         {Z_SCALE_MIN_FACTOR, 0.3},
                                                         {Z_SCALE_MAX_FACTOR, 2.0}};
  struct Case {
    const char* what;
    zor::AffineMap map;
    double worldWidth, worldHeight;
    bool similar;
    bool angle;  // the angle compared (an anisotropic map shears it)
  };
  const Case cases[] = {
      {"mirrored, halved", zor::AffineMap{-0.5, 0.0, 300.0, 0.0, 0.5, 0.0}, 30.0, 15.0, true, true},
      {"mirrored, scaled apart", zor::AffineMap{-1.0, 0.0, 300.0, 0.0, 0.5, 0.0}, 50.0, 25.0, false, false},
      {"turned", zor::AffineMap{0.8, -0.6, 10.0, 0.6, 0.8, -5.0}, 60.0, 30.0, true, true},
  };
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId image = canvas.MakeImage();
    const ZorId context = MakeContext(60.0, 30.0, open);
    const ZorId plainResult = MakeResult();
    const std::vector<Found> plain = FindIn(context, plainResult, image);
    ZkelFree(plainResult);
    EXPECT_EQ(plain.size(), 1u);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      zkeltest::CalibrationSet calibrations;
      EXPECT_TRUE(zor::AssociateCalibrationById(image, calibrations.Make(c.map)));
      const ZorId world = MakeContext(c.worldWidth, c.worldHeight, open);
      const ZorId result = MakeResult();
      const std::vector<Found> found = FindIn(world, result, image);
      EXPECT_EQ(found.size(), 1u);
      if (found.size() == 1 && plain.size() == 1) {
        EXPECT_NEAR(found[0].x, plain[0].x, 0.5);
        EXPECT_NEAR(found[0].y, plain[0].y, 0.5);
        if (c.similar) {
          EXPECT_NEAR(found[0].width, plain[0].width, 0.5);
          EXPECT_NEAR(found[0].height, plain[0].height, 0.5);
        } else {
          const Found expected = WorldAxesInPixels(plain[0], c.map);
          // The same pixel fit seen through the map: measured within 0.0005 px and 0.0005 degree.
          EXPECT_NEAR(found[0].width, expected.width, 0.05);
          EXPECT_NEAR(found[0].height, expected.height, 0.05);
          EXPECT_LT(AngleApart(found[0].angle, expected.angle), 0.05) << found[0].angle << " " << expected.angle;
        }
        if (c.angle) {
          EXPECT_LT(AngleApart(found[0].angle, plain[0].angle), 1.0) << found[0].angle << " " << plain[0].angle;
        }
      }
      zor::AssociateCalibrationById(image, 0);
      ZkelFree(result);
      ZkelFree(world);
    }
    ZkelFree(context);
    zor::FreeBuffer(image);
  });
}
