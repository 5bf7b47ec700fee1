// A model defined from an edge result of the host's edge extraction, end to end through the
// exported functions on both paths: the result is freed after the definition, and the model
// still preprocesses and finds its object in a turned and shifted target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_scene.h"
#include "zor/buffers.h"
#include "zor/edges.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

constexpr std::int64_t kWidth = 640;
constexpr std::int64_t kHeight = 480;
constexpr double kRegionX = 120.0;
constexpr double kRegionY = 110.0;
constexpr double kRegionWidth = 160.0;
constexpr double kRegionHeight = 100.0;
// The object sits at the region model's reference point.
constexpr double kModelX = kRegionX + (kRegionWidth - 1.0) / 2.0;
constexpr double kModelY = kRegionY + (kRegionHeight - 1.0) / 2.0;

double AngleDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

class EdgeResultFindTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(EdgeResultFindTest, ModelOfAFreedEdgeResultFindsItsObjectTurnedAndShifted) {
  OnBothPaths([&](Path path) {
    SCOPED_TRACE(zkeltest::PathName(path));
    const zor::ZorId scene = zkeltest::RenderObjectScene(kWidth, kHeight, {{kModelX, kModelY, 0.0}});
    const zor::ZorId edgeContext = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
    const zor::ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
    ASSERT_TRUE(zor::edge::Control(edgeContext, zor::edge::kControlKeep, zor::edge::kKeepAll));
    ASSERT_TRUE(zor::edge::Calculate(edgeContext, scene, 0, 0, 0, edges, 0));
    zor::edge::Free(edgeContext);

    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    zor::ClearLastError();
    ZkelDefineInt64(context, Z_EDGE_RESULT, static_cast<ZorInt64>(edges), static_cast<ZorInt64>(kRegionX),
                    static_cast<ZorInt64>(kRegionY), static_cast<ZorInt64>(kRegionWidth),
                    static_cast<ZorInt64>(kRegionHeight));
    EXPECT_FALSE(zor::LastError().has_value()) << (zor::LastError() ? zor::ToUtf8(zor::LastError()->message) : "");
    zor::edge::Free(edges);  // the model keeps its own copy
    ZkelPreprocess(context, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value())
        << (zor::LastError() ? std::to_string(zor::LastError()->code) + " " + zor::ToUtf8(zor::LastError()->message) : "");

    const double x = kModelX + 73.3;
    const double y = kModelY - 21.6;
    const zor::ZorId target = zkeltest::RenderObjectScene(kWidth, kHeight, {{x, y, 40.0}});
    const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ZkelFind(context, target, result);
    ZorInt64 count = 0;
    ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
    ASSERT_EQ(count, 1);
    double fx = 0.0;
    double fy = 0.0;
    double angle = 0.0;
    double score = 0.0;
    ZkelGetResult(result, 0, Z_POSITION_X, &fx);
    ZkelGetResult(result, 0, Z_POSITION_Y, &fy);
    ZkelGetResult(result, 0, Z_ANGLE, &angle);
    ZkelGetResult(result, 0, 5120, &score);
    EXPECT_NEAR(fx, x, 0.25);
    EXPECT_NEAR(fy, y, 0.25);
    EXPECT_NEAR(AngleDifference(angle, 40.0), 0.0, 0.15);
    EXPECT_GE(score, 90.0);

    ZkelFree(result);
    ZkelFree(context);
    zor::FreeBuffer(target);
    zor::FreeBuffer(scene);
  });
}

}  // namespace
