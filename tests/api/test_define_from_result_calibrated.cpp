// A model defined from an occurrence of a result: from a found result it finds the occurrence
// it came from again; from an occurrence of a calibrated model it takes that model's calibration
// and holds its points in that model's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "api/control_workers.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "edges/chains/chain_list.h"
#include "geo_context_doubles.h"
#include "models/model_kinds.h"
#include "numerics/occurrence_record.h"
#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

// Switched on in the result before the find that fills it, so that a later definition can draw on
// the target's edgels.
constexpr ZorInt64 kResultKeepsTargetForDefinition = 330;

using CFound = zkeltest::CFoundObject;

// The smaller angle between two directions, from 0 to 180 degrees whatever turns they include:
// 359.9 and 0.1 differ by 359.8, which gives 0.2.
double AngleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

class DefineFromFoundResultTest : public zkeltest::HostTest {
 protected:
  // Without a time limit the outcome cannot depend on how fast or how loaded the machine is.
  static void NoTimeOut(ZorId context) { ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE); }
};
// A round trip: find an object, define a second model from that occurrence, and find it in the
// same target. The first find runs once, and both paths define from its one result.
TEST_F(DefineFromFoundResultTest, TheModelFindsTheOccurrenceItCameFrom) {
  zkeltest::CObjectFind first(Z_GEOMETRIC);
  NoTimeOut(first.Context());
  const ZorId result = first.Result();
  ZkelControlInt64(result, Z_DEFAULT, kResultKeepsTargetForDefinition, Z_ENABLE);
  first.Define();
  first.Preprocess();
  const ZorId target = first.RenderTarget({{310.4, 240.8, 30.0}});
  const std::vector<CFound> found = first.Find(target);
  ASSERT_EQ(found.size(), 1u);
  // The second find is held against this measured pose and not against the rendered one, so the
  // first find's own small error does not count.
  const CFound original = found[0];
  OnBothPaths([&](Path) {
    const ZorId second = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    NoTimeOut(second);
    ZkelDefineInt64(second, Z_RESULT_OCCURRENCE, static_cast<ZorInt64>(result), 0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value()) << (zor::LastError() ? zor::ToUtf8(zor::LastError()->message) : "");
    CGeoContext* context = LookUpObject(second).Context();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->GetModelCount(), 1);
    auto* made = dynamic_cast<CGeoImageSourceModel*>(context->GetModel(0));
    ASSERT_NE(made, nullptr);
    // Only a floor: enough points to show that an outline was taken over, without fixing the exact
    // number.
    EXPECT_GT(made->GetPointX().GetSize(), 100);
    EXPECT_FALSE(made->IsCalibrated());
    // The new model makes the context one that still has to be preprocessed before it can search.
    ZkelPreprocess(second, Z_DEFAULT);
    const std::vector<CFound> refound = zkeltest::FindObjects(second, target);
    // Freed ahead of the assertion, which would leave the lambda and skip it.
    ZkelFree(second);
    ASSERT_EQ(refound.size(), 1u);
    // Position and angle agree only if the new model kept the reference point and the frame of the
    // one it came from.
    EXPECT_NEAR(refound[0].x, original.x, 0.05);
    EXPECT_NEAR(refound[0].y, original.y, 0.05);
    EXPECT_LT(AngleApart(refound[0].angle, original.angle), 0.1);
  });
  zor::FreeBuffer(target);
}

// The set makes the calibrations and, as a member, outlives the test body and both path runs that
// use them.
class DefineFromCalibratedResultTest : public zkeltest::HostTest {
 protected:
  zkeltest::CalibrationSet calibrations_;
};

// The pose is the identity here, so whatever moves the points between the world and the model's
// pixels is the calibration alone.
TEST_F(DefineFromCalibratedResultTest, TheModelTakesTheCopysCalibrationAndItsPixels) {
  zor::SetCalibrationsInUse(true);
  // The copy's model pixels in the world: turned, halved and shifted.
  const double a = 20.0 * M_PI / 180.0;
  // Half of the cosine and sine of 20 degrees are about 0.470 and 0.171. Without an offset, pixel
  // (0, 0) lies at (10, -4) in the world.
  const zor::AffineMap map{0.5 * std::cos(a), -0.5 * std::sin(a), 10.0, 0.5 * std::sin(a), 0.5 * std::cos(a), -4.0};
  const ZorId calibration = calibrations_.Make(map);
  OnBothPaths([&](Path) {
    const ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    const ZorId resultId = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    CGeoResult& result = *LookUpObject(resultId).Result();
    // The copy's pixels lie at an offset in the calibrated image, as a region's do.
    const ZorId region = zor::AllocateBuffer(zor::kDefaultSystem, 1, 1, zor::kTypeUnsigned8, 20);
    // The region is only a carrier, so one pixel is enough: calibration and offset are put on it,
    // the copy takes them over, and it is freed at once. The conversions below therefore work from
    // what the copy holds itself.
    ASSERT_TRUE(zor::AssociateCalibrationById(region, calibration));
    ASSERT_TRUE(zor::SetCalibrationOffset(region, 7, 3));
    auto* copy = new zkeltest::CTestModel(40.0, 30.0);
    copy->AssociateCalibration(region);
    zor::FreeBuffer(region);
    ASSERT_TRUE(copy->IsCalibrated());
    result.GetModelCopies().Append(copy);
    // Occurrence and target in world units, the pose the identity: the target edgels are the
    // copy's points in the world.
    result.GetOccurrences().Append(new COccurrenceRecord());
    // All three lie inside the copy's 40 x 30 box, so none may be dropped.
    const double pixels[3][2] = {{5.0, 5.0}, {15.0, 8.0}, {30.0, 20.0}};
    auto* list = new CChainList();
    CEdgeChain& chain = list->Append();
    for (const auto& p : pixels) {
      double wx = 0.0, wy = 0.0;
      // Taken through the copy's own buffer, so the edgels include the region's offset just as a
      // real target's would.
      ASSERT_TRUE(zor::ConvertPoint(copy->GetCalibrationBuffer(), zor::kPixelToWorld, p[0], p[1], &wx, &wy));
      chain.points.Append(CPoint2D{wx, wy});
      chain.directionCodes.Append(10);
    }
    chain.closed = 0;
    result.GetTargetEdges().Reset(list);
    result.SetTargetEdgesAvailable(true);
    result.SetTargetType(0x28000004);
    result.SetUsableForDefinition(true);

    ZkelDefineInt64(context, Z_RESULT_OCCURRENCE, resultId, 0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value()) << (zor::LastError() ? zor::ToUtf8(zor::LastError()->message) : "");
    CGeoContext& ctx = *LookUpObject(context).Context();
    ASSERT_EQ(ctx.GetModelCount(), 1);
    auto* made = dynamic_cast<CGeoImageSourceModel*>(ctx.GetModel(0));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsCalibrated());
    // The very calibration of the copy is attached, compared by identifier, and not another one
    // with equal numbers.
    EXPECT_EQ(zor::AttachedCalibration(made->GetCalibrationBuffer()), calibration);
    EXPECT_EQ(made->GetAssociatedCalibration(), calibration);
    EXPECT_EQ(ctx.GetModelsCalibrationState(nullptr, nullptr), kCalibrationCompatible);
    double answer = 0.0;
    ZkelInquire(context, 0, Z_CALIBRATED, &answer);
    EXPECT_EQ(answer, 1.0);
    // Its pixels are the copy's, offset included.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Any pixel would do as a probe. If the offset (7, 3) were lost, the two world points would
    // lie about 2.78 apart in x and 2.61 in y, far beyond the comparison below.
    ASSERT_TRUE(zor::ConvertPoint(copy->GetCalibrationBuffer(), zor::kPixelToWorld, 13.0, 7.0, &x0, &y0));
    ASSERT_TRUE(zor::ConvertPoint(made->GetCalibrationBuffer(), zor::kPixelToWorld, 13.0, 7.0, &x1, &y1));
    EXPECT_DOUBLE_EQ(x1, x0);
    EXPECT_DOUBLE_EQ(y1, y0);
    // Back in the copy's pixels, each point inside the box.
    ASSERT_EQ(made->GetPointX().GetSize(), 3);
    // This copy was given no reference, so the expected values are the pixels themselves with
    // nothing subtracted.
    for (std::int64_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(made->GetPointX()[k], pixels[k][0], 1e-9) << k;
      EXPECT_NEAR(made->GetPointY()[k], pixels[k][1], 1e-9) << k;
    }
    ZkelFree(resultId);
    ZkelFree(context);
  });
}

}  // namespace
