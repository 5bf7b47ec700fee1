// A model defined from an edge result of the host's edge extraction, end to end through the
// exported functions on both paths: the result is freed after the definition, and the model
// still preprocesses and finds its object in a turned and shifted target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/edges.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

// The object sits at the region model's reference point.
using CRegion = zkeltest::CObjectModelRegion;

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
    zkeltest::CObjectFind find(Z_GEOMETRIC);
    const zor::ZorId edgeContext = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
    const zor::ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
    ASSERT_TRUE(zor::edge::Control(edgeContext, zor::edge::kControlKeep, zor::edge::kKeepAll));
    ASSERT_TRUE(zor::edge::Calculate(edgeContext, find.ModelPicture(), 0, 0, 0, edges, 0));
    zor::edge::Free(edgeContext);

    zor::ClearLastError();
    ZkelDefineInt64(find.Context(), Z_EDGE_RESULT, static_cast<ZorInt64>(edges), static_cast<ZorInt64>(CRegion::kX),
                    static_cast<ZorInt64>(CRegion::kY), static_cast<ZorInt64>(CRegion::kWidth),
                    static_cast<ZorInt64>(CRegion::kHeight));
    EXPECT_FALSE(zor::LastError().has_value()) << (zor::LastError() ? zor::ToUtf8(zor::LastError()->message) : "");
    zor::edge::Free(edges);  // the model keeps its own copy
    find.Preprocess();
    EXPECT_FALSE(zor::LastError().has_value())
        << (zor::LastError() ? std::to_string(zor::LastError()->code) + " " + zor::ToUtf8(zor::LastError()->message) : "");

    const double x = CRegion::kReferenceX + 73.3;
    const double y = CRegion::kReferenceY - 21.6;
    const std::vector<zkeltest::CFoundObject> found = find.Find({{x, y, 40.0}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].x, x, 0.25);
    EXPECT_NEAR(found[0].y, y, 0.25);
    EXPECT_NEAR(AngleDifference(found[0].angle, 40.0), 0.0, 0.15);
    EXPECT_GE(found[0].score, 90.0);
  });
}

}  // namespace
