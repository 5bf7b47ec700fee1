// The automatic definition end to end through the exported functions, on both paths: a scene of
// one distinctive object among repeated discs gives a model that is found once in that scene, and
// in a turned and shifted copy of the scene at its region centre carried by the known transform;
// a flat image gives no model and its message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/errors.h"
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
    const auto report = zor::LastError();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->code, 30003);
    EXPECT_EQ(zor::ToUtf8(report->message), "Cannot automatically define a suitable model from this image.");
    ZorInt64 models = -1;
    ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS | (ZorInt64{0x6} << 36), &models);
    EXPECT_EQ(models, 0);
    ZkelFree(context);
    zor::FreeBuffer(flat);
  });
}

}  // namespace
