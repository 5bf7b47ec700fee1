// The automatic definition end to end through the exported functions, on both paths: a scene of
// one distinctive object among repeated discs gives a model that is found once in that scene, and
// in a turned and shifted copy of the scene at its region centre carried by the known transform;
// a flat image gives no model and its message, and so does a scene whose inner image the host refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CObjectCopy;
using zkeltest::OnBothPaths;
using zkeltest::Path;

constexpr std::int64_t kWidth = 640;
constexpr std::int64_t kHeight = 480;
constexpr double kDiscRadius = 14.0;
constexpr double kCentreX = 320.0;
constexpr double kCentreY = 240.0;

// The scene's transform: turned by a degrees about the image centre (counter-clockwise on the
// screen, as the object renderer turns a copy), then shifted.
struct CSceneTransform {
  double angleDegrees = 0.0;
  double shiftX = 0.0;
  double shiftY = 0.0;

  void Apply(double x, double y, double* outX, double* outY) const {
    const double a = angleDegrees * std::numbers::pi / 180.0;
    const double dx = x - kCentreX;
    const double dy = y - kCentreY;
    *outX = kCentreX + std::cos(a) * dx + std::sin(a) * dy + shiftX;
    *outY = kCentreY - std::sin(a) * dx + std::cos(a) * dy + shiftY;
  }
};

const CObjectCopy kObject{230.0, 210.0, 0.0};
const double kDiscs[][2] = {{420.0, 120.0}, {470.0, 310.0}, {120.0, 360.0}, {360.0, 380.0}, {150.0, 110.0}};

// The scene under the transform: the object and the discs, 8 x 8 samples per pixel.
zor::ZorId RenderScene(const CSceneTransform& t) {
  CObjectCopy object = kObject;
  t.Apply(kObject.x, kObject.y, &object.x, &object.y);
  object.angleDegrees = t.angleDegrees;
  std::vector<std::uint8_t> pixels = zkeltest::RenderObjectPixels(kWidth, kHeight, {object});
  for (const auto& disc : kDiscs) {
    double cx = 0.0;
    double cy = 0.0;
    t.Apply(disc[0], disc[1], &cx, &cy);
    for (std::int64_t py = static_cast<std::int64_t>(cy - kDiscRadius - 2); py <= cy + kDiscRadius + 2; ++py) {
      for (std::int64_t px = static_cast<std::int64_t>(cx - kDiscRadius - 2); px <= cx + kDiscRadius + 2; ++px) {
        int inside = 0;
        for (int sy = 0; sy < 8; ++sy) {
          for (int sx = 0; sx < 8; ++sx) {
            const double dx = static_cast<double>(px) + (sx + 0.5) / 8 - 0.5 - cx;
            const double dy = static_cast<double>(py) + (sy + 0.5) / 8 - 0.5 - cy;
            inside += dx * dx + dy * dy <= kDiscRadius * kDiscRadius ? 1 : 0;
          }
        }
        if (inside == 0) continue;
        pixels[static_cast<std::size_t>(py * kWidth + px)] = static_cast<std::uint8_t>(
            zkeltest::kSceneBackground + (zkeltest::kSceneObject - zkeltest::kSceneBackground) * inside / 64);
      }
    }
  }
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, kWidth, kHeight, zor::kTypeUnsigned8, 20);
  zor::PutBuffer(image, pixels.data(), pixels.size());
  return image;
}

using CFound = zkeltest::CFoundObject;
using zkeltest::FindObjects;

double AngleDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

ZorInt64 ModelCount(zor::ZorId context) {
  ZorInt64 models = -1;
  ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS | (ZorInt64{0x6} << 36), &models);
  return models;
}

// A definition that found no suitable model: its message, and no model added to the empty context.
void ExpectNoModelAndItsMessage(zor::ZorId context) {
  const auto report = zor::LastError();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->code, 30003);
  EXPECT_EQ(zor::ToUtf8(report->message), "Cannot automatically define a suitable model from this image.");
  EXPECT_EQ(ModelCount(context), 0);
}

class AutoModelFindTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(AutoModelFindTest, DefinedModelIsFoundOnceAndFollowsTheTransform) {
  OnBothPaths([&](Path path) {
    SCOPED_TRACE(zkeltest::PathName(path));
    const zor::ZorId scene = RenderScene({});
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    zor::ClearLastError();
    ZkelDefineDouble(context, Z_AUTO_DEFINE, static_cast<double>(scene), 0.0, 0.0, Z_DEFAULT, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value());
    ZorInt64 models = 0;
    ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS | (ZorInt64{0x6} << 36), &models);
    ASSERT_EQ(models, 1);
    double referenceX = 0.0;
    double referenceY = 0.0;
    ZkelInquire(context, 0, Z_ALLOC_REFERENCE_X, &referenceX);
    ZkelInquire(context, 0, Z_ALLOC_REFERENCE_Y, &referenceY);
    ZkelPreprocess(context, Z_DEFAULT);

    const std::vector<CFound> own = FindObjects(context, scene);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NEAR(own[0].x, referenceX, 0.25);
    EXPECT_NEAR(own[0].y, referenceY, 0.25);
    EXPECT_NEAR(AngleDifference(own[0].angle, 0.0), 0.0, 0.15);
    EXPECT_GE(own[0].score, 90.0);

    const CSceneTransform transform{40.0, 73.3, -21.6};
    const zor::ZorId moved = RenderScene(transform);
    const std::vector<CFound> found = FindObjects(context, moved);
    ASSERT_EQ(found.size(), 1u);
    double x = 0.0;
    double y = 0.0;
    transform.Apply(referenceX, referenceY, &x, &y);
    EXPECT_NEAR(found[0].x, x, 0.25);
    EXPECT_NEAR(found[0].y, y, 0.25);
    EXPECT_NEAR(AngleDifference(found[0].angle, 40.0), 0.0, 0.15);
    EXPECT_GE(found[0].score, 90.0);

    ZkelFree(context);
    zor::FreeBuffer(moved);
    zor::FreeBuffer(scene);
  });
}

TEST_F(AutoModelFindTest, AnEmptyAutomaticModelIsDefinedByItsControl) {
  OnBothPaths([&](Path path) {
    SCOPED_TRACE(zkeltest::PathName(path));
    const zor::ZorId scene = RenderScene({});
    const zor::ZorId flat = zor::AllocateBuffer(zor::kDefaultSystem, 128, 128, zor::kTypeUnsigned8, 20);
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    ZkelDefineDouble(context, Z_AUTO_DEFINE, 0.0, 0.0, 0.0, Z_DEFAULT, Z_DEFAULT);
    double empty = 0.0;
    ZkelInquire(context, 0, Z_AUTO_DEFINE_EMPTY, &empty);
    EXPECT_EQ(empty, 1.0);
    double displacement = 0.0;
    ZkelInquire(context, 0, 237, &displacement);
    EXPECT_EQ(displacement, 0.0);

    // A flat image leaves the model empty; the scene defines it, and it is found there.
    ZkelControlInt64(context, 0, Z_AUTO_DEFINE, static_cast<ZorInt64>(flat));
    ZkelInquire(context, 0, Z_AUTO_DEFINE_EMPTY, &empty);
    EXPECT_EQ(empty, 1.0);
    zor::ClearLastError();
    ZkelControlInt64(context, 0, Z_AUTO_DEFINE, static_cast<ZorInt64>(scene));
    ZkelInquire(context, 0, Z_AUTO_DEFINE_EMPTY, &empty);
    EXPECT_EQ(empty, 0.0);
    zor::ClearLastError();
    ZkelPreprocess(context, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value());
    EXPECT_EQ(FindObjects(context, scene).size(), 1u);

    ZkelFree(context);
    zor::FreeBuffer(flat);
    zor::FreeBuffer(scene);
  });
}

TEST_F(AutoModelFindTest, FlatImageGivesNoModelAndItsMessage) {
  OnBothPaths([&](Path path) {
    SCOPED_TRACE(zkeltest::PathName(path));
    const zor::ZorId flat = zor::AllocateBuffer(zor::kDefaultSystem, 128, 128, zor::kTypeUnsigned8, 20);
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    zor::ClearLastError();
    ZkelDefineDouble(context, Z_AUTO_DEFINE, static_cast<double>(flat), 0.0, 0.0, Z_DEFAULT, Z_DEFAULT);
    ExpectNoModelAndItsMessage(context);
    ZkelFree(context);
    zor::FreeBuffer(flat);
  });
}

// The host refuses the inner image that the definition cuts inside the displacement margins: the
// edges of a scene that defines a model otherwise are never prepared, the definition fails with its
// message, no model is added, nothing is left allocated, and the context defines from the same scene
// once the host allocates again.
TEST_F(AutoModelFindTest, HostRefusingTheInnerImageFailsTheDefinition) {
  OnBothPaths([&](Path path) {
    SCOPED_TRACE(zkeltest::PathName(path));
    const zor::ZorId scene = RenderScene({});
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    zor::ClearLastError();
    zor::testing::ResetCallCounts();
    zor::testing::FailNextAllocation();
    ZkelDefineDouble(context, Z_AUTO_DEFINE, static_cast<double>(scene), 4.0, 4.0, Z_DEFAULT, Z_DEFAULT);
    // The refusal was taken by the one host object asked for, the inner image's child buffer: no
    // copy, no trace record, no edges.
    EXPECT_FALSE(zor::testing::TakeAllocationFailure());
    EXPECT_EQ(zor::testing::CallCount(1755), 1u);
    EXPECT_EQ(zor::testing::CallCount(112), 1u);
    EXPECT_EQ(zor::testing::CallCount(1222), 0u);
    ExpectNoModelAndItsMessage(context);
    zor::ClearLastError();
    ZkelDefineDouble(context, Z_AUTO_DEFINE, static_cast<double>(scene), 4.0, 4.0, Z_DEFAULT, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value());
    EXPECT_EQ(ModelCount(context), 1);
    ZkelFree(context);
    zor::FreeBuffer(scene);
  });
}


// An automatic definition holds the context's find while it runs, on both paths and both ways of
// asking for it (a new model, or the control of a model): a find of the context started on another
// thread meanwhile is refused with its message, and the definition, asked while no find runs,
// defines its model. (Without the hold the find ran on the model list and the search data that
// the definition changes.)
TEST_F(AutoModelFindTest, AFindStartedDuringTheAutomaticDefinitionIsRefused) {
  struct Way {
    const char* name;
    void (*define)(zor::ZorId context, zor::ZorId image);
    ZorInt64 models;  // after the definition
  };
  const Way ways[] = {
      {"new model",
       [](zor::ZorId context, zor::ZorId image) {
         ZkelDefineDouble(context, Z_AUTO_DEFINE, static_cast<double>(image), 0.0, 0.0, Z_DEFAULT, Z_DEFAULT);
       },
       2},
      {"control of the model",
       [](zor::ZorId context, zor::ZorId image) {
         ZkelControlInt64(context, 0, Z_AUTO_DEFINE, static_cast<ZorInt64>(image));
       },
       1},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    OnBothPaths([&](Path path) {
      SCOPED_TRACE(zkeltest::PathName(path));
      const zor::ZorId scene = RenderScene({});
      const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
      ZkelDefineDouble(context, Z_AUTO_DEFINE, static_cast<double>(scene), 0.0, 0.0, Z_DEFAULT, Z_DEFAULT);
      ZkelPreprocess(context, Z_DEFAULT);
      const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
      const std::string busy = "A ZkelFind() is currently in progress.";

      std::atomic<bool> started{false};
      std::atomic<bool> done{false};
      bool defined = false;
      std::thread definer([&] {
        started.store(true);
        // A definition asked while one of the finds below runs is refused in its turn: asked again.
        for (;;) {
          zor::ClearLastError();
          way.define(context, scene);
          const auto report = zor::LastError();
          if (!report.has_value() || zor::ToUtf8(report->message) != busy) {
            defined = !report.has_value();
            break;
          }
        }
        done.store(true);
      });
      while (!started.load()) std::this_thread::yield();
      int refused = 0;
      while (!done.load()) {
        zor::ClearLastError();
        ZkelFind(context, scene, result);
        const auto report = zor::LastError();
        if (report.has_value() && zor::ToUtf8(report->message) == busy) {
          ++refused;
        } else {
          // Room for the definition between two finds.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      definer.join();
      EXPECT_TRUE(defined);
      EXPECT_GT(refused, 0);
      EXPECT_EQ(ModelCount(context), way.models);
      ZkelFree(result);
      ZkelFree(context);
      zor::FreeBuffer(scene);
    });
  }
}

}  // namespace
