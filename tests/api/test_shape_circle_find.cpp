// Circles found end to end through the exported functions, on both call paths: a circle context
// with one or more circle models, preprocessed, searched in images of known circles, and read back
// value by value.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/shapes.h"
#include "support/time_out_sweep.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/errors.h"
#include "zor/host.h"
#include "zor/objects.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kDefaultValue = static_cast<double>(Z_DEFAULT);
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kTimedOut = 10;
constexpr ZorInt64 kContextIdentifier = 4112;
constexpr ZorInt64 kTargetEdgesSaved = 2679;
constexpr ZorInt64 kPixelUnits = 4096;
// Integer-held values are read as 64-bit integers only when the type asks for them.
constexpr ZorInt64 kAsInt64 = 0x6000000000LL;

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
    ZkelGetResult(result, Z_DEFAULT, type | kAsInt64, &v);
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

using ShapeCircleFindThreadTest = ShapeCircleFindTest;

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
    double acceptance;  // a disc with 60 % of its outline cannot score 60
  };
  const Case cases[] = {
      {"clean", 0.0, false, 0.25, 60.0},
      {"noise 10", 10.0, false, 0.5, 60.0},
      {"40 % occluded", 0.0, true, 0.5, 40.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zkeltest::ShapeCanvas canvas = OneDisc(c.noise, c.occluded);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const ZorId context = MakeContext({30.0}, {}, {{Z_ACCEPTANCE, c.acceptance}});
      const ZorId result = MakeResult();
      const ZorId image = canvas.MakeImage();
      const std::vector<Found> found = FindIn(context, result, image);
      EXPECT_EQ(found.size(), 1u);
      if (found.size() == 1) {
      EXPECT_NEAR(found[0].x, 100.3, c.within);
      EXPECT_NEAR(found[0].y, 120.7, c.within);
      EXPECT_NEAR(found[0].radius, 30.0, c.within);
      // The scale within 0.01 in every case (measured: 0.0011 clean, 0.0012 with noise, 0.0033
      // occluded).
      EXPECT_NEAR(found[0].scale, 1.0, 0.01);
      if (c.occluded) {
        EXPECT_NEAR(found[0].coverage, 60.0, 10.0);
      } else {
        EXPECT_GT(found[0].score, 60.0);
      }
      }
      EXPECT_EQ(General(result, kTimedOut), 0);
      EXPECT_EQ(General(result, kContextIdentifier), static_cast<ZorInt64>(context));
      zor::FreeBuffer(image);
      ZkelFree(result);
      ZkelFree(context);
    });
  }
}


// Five circles of radii 20 to 40 on clutter of bars and squares, in image coordinates.
struct FiveCircles {
  zkeltest::ShapeCanvas canvas{320, 240, 180.0};
  std::vector<zkeltest::ShapeTruth> truth;
  FiveCircles() {
    canvas.Rectangle(10.0, 10.0, 70.0, 16.0, 90.0);
    canvas.Rectangle(250.0, 200.0, 270.0, 220.0, 60.0);
    canvas.Rectangle(150.0, 20.0, 156.0, 70.0, 230.0);
    canvas.Rectangle(280.0, 20.0, 300.0, 40.0, 100.0);
    const double circles[5][3] = {
        {60.0, 70.0, 20.0}, {140.0, 120.0, 40.0}, {250.0, 90.0, 30.0}, {60.0, 180.0, 25.0}, {200.0, 190.0, 35.0}};
    // Darker circles score alike; one bright one on the dark side of the clutter.
    for (const auto& c : circles) {
      canvas.Disc(c[0] + kCanvasShift, c[1] + kCanvasShift, c[2], c[2] == 30.0 ? 250.0 : 40.0);
      zkeltest::ShapeTruth t;
      t.centreX = c[0];
      t.centreY = c[1];
      t.a = t.b = c[2];
      truth.push_back(t);
    }
    canvas.Noise(3.0, 11);
  }
};

const std::vector<std::pair<ZorInt64, double>> kScaleRange = {{Z_SEARCH_SCALE_RANGE, static_cast<double>(Z_ENABLE)}};

TEST_F(ShapeCircleFindTest, FiveCirclesOnClutterAreFoundBestFirstAndTheNumbersKeepTheBest) {
  const FiveCircles scene;
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId image = scene.canvas.MakeImage();
    const ZorId result = MakeResult();
    // Scale range 0.5 to 2.0 about the radius 30: every circle of the scene, and all of them.
    const ZorId all = MakeContext({30.0}, kScaleRange, {{Z_NUMBER, static_cast<double>(Z_ALL)}});
    std::vector<Found> found = FindIn(all, result, image);
    EXPECT_EQ(found.size(), 5u);
    std::vector<const zkeltest::ShapeTruth*> matched;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const zkeltest::ShapeTruth* t = Match(found[i], scene.truth, 1.0);
      EXPECT_NE(t, nullptr) << "occurrence " << i << " at " << found[i].x << ", " << found[i].y;
      if (t != nullptr) {
        EXPECT_EQ(std::count(matched.begin(), matched.end(), t), 0) << "one occurrence per circle";
        matched.push_back(t);
        EXPECT_NEAR(found[i].scale, t->a / 30.0, 0.02);
      }
      if (i > 0) {
        EXPECT_GE(found[i - 1].score, found[i].score) << "best score first";
      }
    }
    const std::vector<Found> five = found;

    // The model's number keeps the best three.
    const ZorId three = MakeContext({30.0}, kScaleRange, {{Z_NUMBER, 3.0}});
    found = FindIn(three, result, image);
    ASSERT_EQ(found.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(Match(found[i], scene.truth, 1.0), nullptr);

    // Two models, and the context's number 1: the single best of both.
    const ZorId two = MakeContext({25.0, 35.0}, {{Z_SEARCH_SCALE_RANGE, static_cast<double>(Z_ENABLE)}, {Z_NUMBER, 1.0}},
                                  {{Z_NUMBER, static_cast<double>(Z_ALL)}});
    found = FindIn(two, result, image);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(Match(found[0], scene.truth, 1.0), nullptr);
    if (!five.empty()) {
      EXPECT_GE(found[0].score + 1e-9, five.back().score);
    }

    for (ZorId context : {all, three, two}) ZkelFree(context);
    ZkelFree(result);
    zor::FreeBuffer(image);
  });
}

TEST_F(ShapeCircleFindTest, TimeLimitsStopsAndEmptyImagesGiveNoOccurrence) {
  const zkeltest::ShapeCanvas disc = OneDisc(0.0, false);
  const zkeltest::ShapeCanvas uniform(256, 256, 120.0);
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId image = disc.MakeImage();
    const ZorId flat = uniform.MakeImage();
    const ZorId result = MakeResult();

    // A time limit of 0 expires at the first poll.
    const ZorId hurried = MakeContext({30.0}, {{Z_TIMEOUT, 0.0}});
    EXPECT_TRUE(FindIn(hurried, result, image).empty());
    EXPECT_EQ(General(result, kTimedOut), 1);

    // A stop raised before the find stops it at once; the next find is a normal one.
    const ZorId context = MakeContext({30.0});
    ZkelControlDouble(context, Z_CONTEXT, Z_STOP_FIND, kDefaultValue);
    EXPECT_TRUE(FindIn(context, result, image).empty());
    EXPECT_EQ(General(result, kTimedOut), 1);
    EXPECT_EQ(FindIn(context, result, image).size(), 1u);
    EXPECT_EQ(General(result, kTimedOut), 0);

    // Nothing to find: no occurrence, not timed out.
    EXPECT_TRUE(FindIn(context, result, flat).empty());
    EXPECT_EQ(General(result, kTimedOut), 0);

    ZkelFree(hurried);
    ZkelFree(context);
    ZkelFree(result);
    zor::FreeBuffer(image);
    zor::FreeBuffer(flat);
  });
}

TEST_F(ShapeCircleFindTest, CalibratedTargetsGiveThePixelResultsOfTheUncalibratedOne) {
  const zkeltest::ShapeCanvas disc = OneDisc(0.0, false);
  // The model's radius is a world length: the disc's 30 pixels times the calibration's scale.
  struct Case {
    const char* what;
    zor::AffineMap map;
    double worldRadius;
  };
  const Case cases[] = {
      {"scale only", zor::AffineMap{0.5, 0.0, 0.0, 0.0, 0.5, 0.0}, 15.0},
      {"rotated", zor::AffineMap{0.8, -0.6, 10.0, 0.6, 0.8, -5.0}, 30.0},
      {"mirrored", zor::AffineMap{-1.0, 0.0, 300.0, 0.0, 1.0, 0.0}, 30.0},
  };
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId image = disc.MakeImage();
    const ZorId context = MakeContext({30.0});
    const ZorId plainResult = MakeResult();
    const std::vector<Found> plain = FindIn(context, plainResult, image);
    ZkelFree(plainResult);
    ASSERT_EQ(plain.size(), 1u);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      zkeltest::CalibrationSet calibrations;
      ASSERT_TRUE(zor::AssociateCalibrationById(image, calibrations.Make(c.map)));
      const ZorId world = MakeContext({c.worldRadius});
      const ZorId result = MakeResult();
      const std::vector<Found> found = FindIn(world, result, image);
      ZkelFree(world);
      EXPECT_EQ(found.size(), 1u);
      if (found.size() == 1) {
        EXPECT_NEAR(found[0].x, plain[0].x, 0.5);
        EXPECT_NEAR(found[0].y, plain[0].y, 0.5);
        EXPECT_NEAR(found[0].radius, plain[0].radius, 0.5);
        EXPECT_EQ(found[0].polarity, plain[0].polarity);
      }
      ZkelFree(result);
      zor::AssociateCalibrationById(image, 0);
    }
    ZkelFree(context);
    zor::FreeBuffer(image);
  });
}

TEST_F(ShapeCircleFindTest, AnEdgeResultOfTheImageGivesTheSameOccurrence) {
  const zkeltest::ShapeCanvas disc = OneDisc(0.0, false);
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId image = disc.MakeImage();
    const ZorId result = MakeResult();
    const ZorId context = MakeContext({30.0});
    const std::vector<Found> plain = FindIn(context, result, image);
    ASSERT_EQ(plain.size(), 1u);
    const ZorId edgeContext = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
    const ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
    ASSERT_TRUE(zor::edge::Calculate(edgeContext, image, 0, 0, 0, edges, zor::kDefault));
    const std::vector<Found> found = FindIn(context, result, edges);
    EXPECT_EQ(found.size(), 1u);
    if (found.size() == 1) {
      EXPECT_NEAR(found[0].x, plain[0].x, 0.25);
      EXPECT_NEAR(found[0].y, plain[0].y, 0.25);
      EXPECT_NEAR(found[0].radius, plain[0].radius, 0.25);
    }
    zor::edge::Free(edges);
    zor::edge::Free(edgeContext);
    ZkelFree(context);
    ZkelFree(result);
    zor::FreeBuffer(image);
  });
}

TEST_F(ShapeCircleFindTest, SavedTargetEdgesDrawTheEdgePixelsOfEachOccurrence) {
  const FiveCircles scene;
  zkeltest::OnBothPaths([&](zkeltest::Path path) {
    const ZorId image = scene.canvas.MakeImage();
    const ZorId result = MakeResult();
    const ZorId context = MakeContext({30.0}, {{Z_SEARCH_SCALE_RANGE, static_cast<double>(Z_ENABLE)},
                                              {Z_SAVE_TARGET_EDGES, static_cast<double>(Z_ENABLE)}},
                                      {{Z_NUMBER, static_cast<double>(Z_ALL)}});
    const std::vector<Found> found = FindIn(context, result, image);
    ASSERT_EQ(found.size(), 5u);
    ZorInt64 saved = -1;
    ZkelInquire(result, Z_DEFAULT, kTargetEdgesSaved | kAsInt64, &saved);
    EXPECT_EQ(saved, 1);

    const ZorId drawn = zor::AllocateBuffer(zor::kDefaultSystem, 320, 240, zor::kTypeUnsigned8, zor::kAttributeImage);
    std::vector<std::uint8_t> pixels(320 * 240, 0);
    zor::PutBuffer(drawn, pixels.data(), pixels.size());
    zor::ClearLastError();
    ZkelDraw(zor::kDefault, result, drawn, 0x80004, Z_ALL, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError());
    zor::GetBuffer(drawn, pixels.data(), pixels.size());
    // Every painted pixel lies on the outline of an occurrence, and each outline is painted.
    std::vector<int> painted(found.size(), 0);
    long stray = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (pixels[static_cast<std::size_t>(y * 320 + x)] == 0) continue;
        bool near = false;
        for (std::size_t k = 0; k < found.size(); ++k) {
          if (std::fabs(std::hypot(x - found[k].x, y - found[k].y) - found[k].radius) < 2.0) {
            ++painted[k];
            near = true;
          }
        }
        stray += near ? 0 : 1;
      }
    }
    EXPECT_EQ(stray, 0);
    for (std::size_t k = 0; k < found.size(); ++k) EXPECT_GT(painted[k], 5.0 * found[k].radius) << "occurrence " << k;
    // Beside the demonstration's pictures, never in the folder the test runs from.
    const auto folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures";
    std::filesystem::create_directories(folder);
    const std::string name = std::string("shape_circle_edges_") + (path == zkeltest::Path::Direct ? "direct" : "recorded") + ".png";
    EXPECT_TRUE(zor::SaveImageFile(drawn, (folder / name).string()));
    zor::FreeBuffer(drawn);
    ZkelFree(context);
    ZkelFree(result);
    zor::FreeBuffer(image);
  });
}

// A time-out at any read of the clock, the candidate building's and the fits' polls among them,
// ends ZkelFind timed out with what it had verified, and leaves nothing behind.
TEST_F(ShapeCircleFindTest, ATimeOutAtAnyPollEndsTheFindTimedOut) {
  const FiveCircles scene;
  const ZorId image = scene.canvas.MakeImage();
  const ZorId result = MakeResult();
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const std::int64_t reads = zkeltest::ExpectATimeOutAtEveryClockRead(
        [&](double limit) {
          const ZorId context =
              MakeContext({30.0}, {{Z_SEARCH_SCALE_RANGE, static_cast<double>(Z_ENABLE)}, {Z_TIMEOUT, limit}},
                          {{Z_NUMBER, static_cast<double>(Z_ALL)}});
          zkeltest::CTimedFind found;
          for (const Found& f : FindIn(context, result, image)) found.poses.push_back({f.x, f.y, f.radius});
          found.timedOut = General(result, kTimedOut) == 1;
          ZkelFree(context);
          return found;
        },
        5);
    EXPECT_GT(reads, 10);
  });
  ZkelFree(result);
  zor::FreeBuffer(image);
}

// A disc cut by a thin band into a large arc and a small cap: the two arcs are too unequal to be
// grouped, so the extension of the large one's candidate takes the cap and polls the clock inside
// its walk over the ring's arcs. Cut short at every read of the clock, the find reports the time-out
// and at most the disc, each time from a fit of the arcs it reports. Before the extension the
// large arc's candidate is current and reported; once it has taken the cap it has no fit of its
// arcs until its refit, so a time-out inside the walk reports nothing, between limits that report
// the disc; after the refit the occurrence is the full find's, to the bit.
TEST_F(ShapeCircleFindTest, ATimeOutInsideTheExtensionOfACandidateReportsNoHalfExtendedCandidate) {
  zkeltest::ShapeCanvas canvas(256, 256, 200.0);
  const double x = 100.3 + kCanvasShift, y = 120.7 + kCanvasShift;
  canvas.Disc(x, y, 30.0, 50.0);
  canvas.Occlude(x + 25.0, 0.0, x + 29.0, 256.0);
  const ZorId image = canvas.MakeImage();
  const ZorId result = MakeResult();
  const auto find = [&](double limit) {
    zor::testing::SetClock(0.0);
    zor::testing::SetClockStepPerRead(0.001);
    const ZorId context = MakeContext({30.0}, {{Z_TIMEOUT, limit}}, {{Z_NUMBER, static_cast<double>(Z_ALL)}});
    zor::testing::ResetCallCounts();
    const std::vector<Found> found = FindIn(context, result, image);
    ZkelFree(context);
    return found;
  };
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const std::vector<Found> full = find(1e9);
    const auto reads = static_cast<std::int64_t>(zor::testing::CallCount(1824));
    EXPECT_EQ(General(result, kTimedOut), 0);
    ASSERT_EQ(full.size(), 1u);
    std::vector<std::size_t> counts;
    for (std::int64_t n = 0; n < reads; ++n) {
      SCOPED_TRACE(n);
      const std::vector<Found> cut = find(static_cast<double>(n));
      counts.push_back(cut.size());
      EXPECT_EQ(General(result, kTimedOut), 1);
      ASSERT_LE(cut.size(), 1u);
      for (const Found& f : cut) {
        EXPECT_NEAR(f.x, 100.3, 0.5);
        EXPECT_NEAR(f.y, 120.7, 0.5);
        EXPECT_NEAR(f.radius, 30.0, 0.5);
      }
    }
    zor::testing::ReleaseClock();
    // Cut inside the walk: nothing, between the large arc's candidate and the extended one.
    const auto indexOf = [&](std::size_t from, std::size_t count) {
      return static_cast<std::int64_t>(std::find(counts.begin() + static_cast<std::ptrdiff_t>(from), counts.end(), count) -
                                       counts.begin());
    };
    const std::int64_t gap = indexOf(static_cast<std::size_t>(indexOf(0, 1)), 0);
    ASSERT_LT(gap, reads) << "no time-out inside the extension";
    const std::int64_t after = indexOf(static_cast<std::size_t>(gap), 1);
    ASSERT_LT(after, reads);
    EXPECT_EQ(indexOf(static_cast<std::size_t>(after), 0), reads) << "the extended candidate lost again";
    for (std::int64_t n = after; n < reads; ++n) {
      const std::vector<Found> cut = find(static_cast<double>(n));
      ASSERT_EQ(cut.size(), 1u) << n;
      EXPECT_EQ(cut[0].x, full[0].x) << n;
      EXPECT_EQ(cut[0].y, full[0].y) << n;
      EXPECT_EQ(cut[0].radius, full[0].radius) << n;
    }
    zor::testing::ReleaseClock();
  });
  ZkelFree(result);
  zor::FreeBuffer(image);
}

// A stop from another thread while a find runs: the find returns at its next poll, timed out.
std::atomic<int> g_findStage{0};  // 1: the find reads the clock, 2: the stop is raised

void HoldUntilStopped() {
  int expected = 0;
  if (!g_findStage.compare_exchange_strong(expected, 1)) return;
  for (int i = 0; i < 20000 && g_findStage.load() != 2; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

TEST_F(ShapeCircleFindThreadTest, AStopFromAnotherThreadEndsTheFindAsTimedOut) {
  const FiveCircles scene;
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId image = scene.canvas.MakeImage();
    const ZorId result = MakeResult();
    // A time limit that never ends the find but makes the edge extraction read the clock.
    const ZorId context = MakeContext({30.0}, {{Z_SEARCH_SCALE_RANGE, static_cast<double>(Z_ENABLE)}, {Z_TIMEOUT, 1e9}},
                                      {{Z_NUMBER, static_cast<double>(Z_ALL)}});
    g_findStage.store(0);
    zor::edge::SetClockReadHook(&HoldUntilStopped);
    std::thread stopper([&] {
      while (g_findStage.load() != 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
      ZkelControlDouble(context, Z_CONTEXT, Z_STOP_FIND, kDefaultValue);
      g_findStage.store(2);
    });
    ZkelFind(context, image, result);
    stopper.join();
    zor::edge::SetClockReadHook(nullptr);
    EXPECT_EQ(General(result, kTimedOut), 1);
    EXPECT_EQ(General(result, Z_NUMBER), 0);
    // The stop was consumed: the next find runs to its end.
    ZkelFind(context, image, result);
    EXPECT_EQ(General(result, kTimedOut), 0);
    EXPECT_EQ(General(result, Z_NUMBER), 5);
    ZkelFree(context);
    ZkelFree(result);
    zor::FreeBuffer(image);
  });
}

}  // namespace
