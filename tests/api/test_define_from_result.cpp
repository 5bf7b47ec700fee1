// A model defined from the target edgels of one occurrence of a result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "api/control_workers.h"
#include "engine/direction_codes.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "edges/chains/chain_list.h"
#include "geo_context_doubles.h"
#include "models/model_kinds.h"
#include "numerics/occurrence_record.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/errors.h"
#include "zor/notify.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

// Only a sum above 255 wraps, and by 255, not 256: 250 + 10 = 260 gives 5, while 245 + 10 = 255
// stays 255 and does not become 0.
TEST(DirectionCodeRotation, WrapsBy255) {
  EXPECT_EQ(RotateDirectionCode(250, 10), 5);
  EXPECT_EQ(RotateDirectionCode(245, 10), 255);
}

class DefineFromResultTest : public zkeltest::HostTest {};

// Builds by hand what a find would leave in a result: a model copy, one occurrence turned by 30
// degrees and moved to (50, 40), and target edgels. The definition must carry the edgels back
// through the pose, drop those outside the box and measure the rest from the copy's reference.
TEST_F(DefineFromResultTest, TheTargetEdgelsInTheBoxBecomeAModelInItsFrame) {
  OnBothPaths([&](Path) {
    ZorId context = 0;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context);
    const ZorId resultId = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    CGeoResult& result = *LookUpObject(resultId).Result();

    auto* copy = new zkeltest::CTestModel(20.3, 10.7);  // box 0..19 x 0..9 at the model's pixels
    // The reference is off the origin so that the expected points show it being subtracted: (5, 5)
    // becomes (3.5, 2.5).
    copy->SetReference(1.5, 2.5, 0.0);
    result.GetModelCopies().Append(copy);
    const double angle = M_PI / 6.0, c = std::cos(angle), s = std::sin(angle);
    auto* record = new COccurrenceRecord();
    // Model to target: a turn, then the shift. Model point (5, 5) lands at about (51.83, 46.83).
    double* f0 = record->m_forward.Row(0);
    double* f1 = record->m_forward.Row(1);
    f0[0] = c, f0[1] = -s, f0[2] = 50.0;
    f1[0] = s, f1[1] = c, f1[2] = 40.0;
    double* r0 = record->m_reverse.Row(0);
    double* r1 = record->m_reverse.Row(1);
    // The inverse has to be filled in by hand to match: the turn transposed, and the shift turned
    // back and negated, about (-63.30, -9.64). It takes (50, 40) back to the model's origin.
    r0[0] = c, r0[1] = s, r0[2] = -(c * 50.0 + s * 40.0);
    r1[0] = -s, r1[1] = c, r1[2] = -(-s * 50.0 + c * 40.0);
    result.GetOccurrences().Append(record);

    // Target edgels: model points (5, 5) and (15, 8) inside, (25, 5) outside, mapped to the target.
    auto* list = new CChainList();
    CEdgeChain& chain = list->Append();
    // The outside point stands between the two inside ones, so dropping it must close the gap: the
    // third edgel becomes the model's second point.
    const double model[3][2] = {{5.0, 5.0}, {25.0, 5.0}, {15.0, 8.0}};
    for (const auto& p : model) {
      chain.points.Append(CPoint2D{c * p[0] - s * p[1] + 50.0, s * p[0] + c * p[1] + 40.0});
      chain.directionCodes.Append(250);
    }
    chain.closed = 0;
    result.GetTargetEdges().Reset(list);
    // No find has run to set these, so the test marks the edges as present and the result as fit
    // for a definition.
    result.SetTargetEdgesAvailable(true);
    result.SetTargetType(0x28000004);
    result.SetUsableForDefinition(true);

    // Drops the notices of the set-up, leaving only those of the definition below.
    zor::TakeChangeLog();
    ZkelDefineInt64(context, 0x24000004, resultId, 0.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError().has_value()) << (zor::LastError() ? zor::ToUtf8(zor::LastError()->message) : "");
    CGeoContext& ctx = *LookUpObject(context).Context();
    ASSERT_EQ(ctx.GetModelCount(), 1);
    auto* made = dynamic_cast<CGeoImageSourceModel*>(ctx.GetModel(0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), 0x24000004);
    ASSERT_EQ(made->GetPointX().GetSize(), 2);
    EXPECT_NEAR(made->GetPointX()[0], 5.0 - 1.5, 1e-9);
    EXPECT_NEAR(made->GetPointY()[0], 5.0 - 2.5, 1e-9);
    EXPECT_NEAR(made->GetPointX()[1], 15.0 - 1.5, 1e-9);
    EXPECT_NEAR(made->GetPointY()[1], 8.0 - 2.5, 1e-9);
    // 30 / 360 of 255 is 21.25, cut to 21. Starting from 250 the sum is 271, so the expected code,
    // 16, also goes through the wrap.
    const std::uint8_t q = 21;  // 30 degrees in codes
    EXPECT_EQ(made->GetPointCodes()[0], RotateDirectionCode(250, q));
    // Both points come from one chain with a dropped edgel between them, yet they carry different
    // labels.
    EXPECT_EQ(made->GetPointLabels()[0], 1);
    EXPECT_EQ(made->GetPointLabels()[1], 2);
    // The copy's 20.3 x 10.7 comes back as 20 x 10: the fraction is cut, as rounding would give 11
    // for the height.
    EXPECT_EQ(made->GetBoxWidth(), 20.0);
    EXPECT_EQ(made->GetBoxHeight(), 10.0);
    bool list2049 = false, model2050 = false;
    for (const zor::ChangeNotice& n : zor::TakeChangeLog()) {
      list2049 = list2049 || (n.id == context && n.event == 2049);
      model2050 = model2050 || (n.id == context && n.event == 2050);
    }
    EXPECT_TRUE(list2049);
    EXPECT_TRUE(model2050);
    ZkelFree(resultId);
    ZkelFree(context);
  });
}

}  // namespace
