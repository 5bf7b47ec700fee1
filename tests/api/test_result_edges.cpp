// The result's edges as flat arrays: the mapping of chain points, the rotation of direction
// codes, segments of closed and open chains, wrapping runs and the target edgels of an
// occurrence's box.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/direction_codes.h"
#include "engine/geo_result.h"
#include "edges/chains/chain_list.h"
#include "geo_context_doubles.h"
#include "numerics/occurrence_record.h"
#include "support/host_fixture.h"

namespace {

class ResultEdgesTest : public zkeltest::HostTest {
 protected:
  // The points and the codes go into two separate arrays of the chain and nothing here compares
  // their lengths, so a caller passes one code for each point. The returned reference points into
  // the list, which has to outlive it.
  static CEdgeChain& AddChain(CChainList& list, const std::vector<CPoint2D>& points,
                              const std::vector<std::uint8_t>& codes, bool closed) {
    CEdgeChain& chain = list.Append();
    for (const CPoint2D& p : points) chain.points.Append(p);
    for (std::uint8_t c : codes) chain.directionCodes.Append(c);
    chain.closed = closed ? 1 : 0;
    return chain;
  }
  // Only the two upper rows are filled; the third stays (0, 0, 1) from the identity, so the matrix
  // is an affine pose.
  static CMatrix Pose(double r00, double r01, double r02, double r10, double r11, double r12) {
    CMatrix m(CMatrix::IdentityTag{}, 3);
    m.Row(0)[0] = r00;
    m.Row(0)[1] = r01;
    m.Row(0)[2] = r02;
    m.Row(1)[0] = r10;
    m.Row(1)[1] = r11;
    m.Row(1)[2] = r12;
    return m;
  }
  CGeoResult result_{0};
  CGrowArray<double> xs_, ys_;
  CGrowArray<std::uint8_t> codes_;
};

TEST_F(ResultEdgesTest, ALevelScaleMapsBackToTheImage) {
  CChainList list;
  AddChain(list, {{10.0, 4.0}}, {0}, false);
  result_.SetLevelScale(0.5);
  // The numbers fit a mapping that keeps pixel centres: (10 + 0.5) / 0.5 - 0.5 = 20.5 and (4 +
  // 0.5) / 0.5 - 0.5 = 8.5. A plain division by the scale would give 20 and 8.
  EXPECT_EQ(result_.BuildEdgelArrays(list, CEdgelMapping{}, xs_, ys_, codes_), 1);
  EXPECT_DOUBLE_EQ(xs_[0], 20.5);
  EXPECT_DOUBLE_EQ(ys_[0], 8.5);
}

TEST_F(ResultEdgesTest, CalibratedSourcesChainScaleAndRegionOrigin) {
  CChainList list;
  CEdgeChain& chain = AddChain(list, {{10.0, 6.0}}, {0}, false);
  chain.nominalScale = 2.0;
  result_.SetPixelSize(0.5);
  CEdgelMapping mapping;
  mapping.calibrated = true;
  mapping.offsetX = 2.0;
  mapping.offsetY = 1.0;
  mapping.regionOrigin = true;
  // The region's corner is added last, so neither the pixel size nor the chain's scale touches it:
  // x = 100 + (10 - 2) / 0.5 / 2 = 108 and y = 200 + (6 - 1) / 0.5 / 2 = 205.
  result_.GetTargetCacheKey().region[0] = 100.0;
  result_.GetTargetCacheKey().region[1] = 200.0;
  result_.BuildEdgelArrays(list, mapping, xs_, ys_, codes_);
  EXPECT_DOUBLE_EQ(xs_[0], 100.0 + (10.0 - 2.0) / 0.5 / 2.0);
  EXPECT_DOUBLE_EQ(ys_[0], 200.0 + (6.0 - 1.0) / 0.5 / 2.0);
}

TEST_F(ResultEdgesTest, APoseTurnsTheCodesWithTheWrapBy255) {
  struct Case {
    const char* name;
    double r00, r01;
    std::uint8_t q;
  };
  // A full turn counts 256 here, so a quarter is 64 and three quarters are 192, while the sums
  // below wrap by 255.
  const Case cases[] = {{"quarter turn", 0.0, 1.0, 64}, {"three quarters", 0.0, -1.0, 192}, {"none", 1.0, 0.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CMatrix pose = Pose(c.r00, c.r01, 0.0, -c.r01, c.r00, 0.0);
    EXPECT_EQ(PoseRotationCode(pose), c.q);
  }
  // 200 + 64 = 264 passes 255 and loses 255, which leaves 9; a wrap by 256 would leave 8. A sum of
  // exactly 255 stays as it is.
  EXPECT_EQ(RotateDirectionCode(200, 64), 9);
  EXPECT_EQ(RotateDirectionCode(10, 64), 74);
  EXPECT_EQ(RotateDirectionCode(191, 64), 255);

  CChainList list;
  AddChain(list, {{1.0, 2.0}, {3.0, 4.0}}, {200, 10}, false);
  const CPoseMatrix pose = Pose(0.0, 1.0, 5.0, -1.0, 0.0, 7.0);
  CEdgelMapping mapping;
  // The mapping holds only the address, so the pose has to live until the arrays are built.
  mapping.pose = &pose;
  result_.BuildEdgelArrays(list, mapping, xs_, ys_, codes_);
  EXPECT_EQ(codes_[0], 9);
  EXPECT_EQ(codes_[1], 74);
  // Row 0 gives 0 * 1 + 1 * 2 + 5 = 7 and row 1 gives -1 * 1 + 0 * 2 + 7 = 6.
  EXPECT_DOUBLE_EQ(xs_[0], 2.0 + 5.0);
  EXPECT_DOUBLE_EQ(ys_[0], -1.0 + 7.0);
}

TEST_F(ResultEdgesTest, ClosedChainsJoinTheirFirstEdgelOpenOnesEndInPlace) {
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    CChainList list;
    AddChain(list, {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}}, {0, 0, 0}, closed);
    CGrowArray<double> x1, y1, x2, y2;
    // Each edgel starts one segment, so the count is 3 in both cases. The last segment of an open
    // chain has no next edgel and ends on its own start, (1, 1), with length zero.
    ASSERT_EQ(result_.BuildEdgelSegments(list, CEdgelMapping{}, x1, y1, x2, y2), 3);
    ASSERT_EQ(x2.GetSize(), 3);
    EXPECT_EQ(x2[0], 1.0);
    EXPECT_EQ(y2[1], 1.0);
    EXPECT_EQ(x2[2], closed ? 0.0 : 1.0);
    EXPECT_EQ(y2[2], closed ? 0.0 : 1.0);
  }
}

TEST_F(ResultEdgesTest, ARunPastTheChainsEndWraps) {
  CChainList list;
  std::vector<CPoint2D> points;
  std::vector<std::uint8_t> codes;
  for (int i = 0; i < 10; ++i) {
    points.push_back({static_cast<double>(i), 0.0});
    // The code repeats the point's index, so a position and a code taken from different edgels
    // would show.
    codes.push_back(static_cast<std::uint8_t>(100 + i));
  }
  const CEdgeChain& chain = AddChain(list, points, codes, false);
  // The run starts at edgel 8, ends at edgel 2 and has 5 edgels: 8, 9, 0, 1, 2. It wraps although
  // the chain itself is open.
  const CChainRun run{&chain, 8, 2, 5};
  result_.AppendChainRunEdgels(run, CEdgelMapping{}, xs_, ys_, codes_);
  const double expected[] = {8, 9, 0, 1, 2};
  ASSERT_EQ(xs_.GetSize(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(xs_[i], expected[i]);
    EXPECT_EQ(codes_[i], 100 + static_cast<int>(expected[i]));
  }

  // Only the selected records give segments, each run open.
  CGrowArray<CSelectableRun> records;
  records.Append(CSelectableRun{1, run});
  records.Append(CSelectableRun{0, CChainRun{&chain, 0, 9, 10}});
  CGrowArray<double> x1, y1, x2, y2;
  EXPECT_EQ(result_.BuildRunSegments(records, CEdgelMapping{}, x1, y1, x2, y2), 5);
  // The run's last segment ends on its own edgel at x = 2; joined to the run's first edgel it
  // would end at 8.
  EXPECT_EQ(x2[4], 2.0);
}

TEST_F(ResultEdgesTest, TargetEdgelsOnTheBoxBordersCount) {
  auto* model = new zkeltest::CTestModel(10.0, 6.0);  // box 0..9 x 0..5
  result_.GetModelCopies().Append(model);
  auto* record = new COccurrenceRecord();
  // Model to target: shift by (100, 50); the reverse takes it back.
  record->m_forward.Row(0)[2] = 100.0;
  record->m_forward.Row(1)[2] = 50.0;
  // The reverse matrix is stored apart from the forward one and has to be set to match it. It
  // takes (109, 55) to the box corner (9, 5), (109.5, 52) to (9.5, 2) and (100, 49.9) to (0,
  // -0.1).
  record->m_reverse.Row(0)[2] = -100.0;
  record->m_reverse.Row(1)[2] = -50.0;
  result_.GetOccurrences().Append(record);

  xs_.Append(109.0);  // last column
  ys_.Append(55.0);   // last row
  xs_.Append(109.5);  // beyond
  ys_.Append(52.0);
  xs_.Append(100.0);
  ys_.Append(49.9);  // above
  CGrowArray<std::uint8_t> mask;
  result_.SelectEdgelsInOccurrenceBox(0, xs_, ys_, mask);
  ASSERT_EQ(mask.GetSize(), 3);
  EXPECT_EQ(mask[0], 1);
  EXPECT_EQ(mask[1], 0);
  EXPECT_EQ(mask[2], 0);

  // The same edgels as the target's chains: two of the three lie outside.
  auto* list = new CChainList();
  AddChain(*list, {{109.0, 55.0}, {109.5, 52.0}, {100.0, 49.9}, {101.0, 51.0}}, {1, 2, 3, 4}, false);
  result_.GetTargetEdges().Reset(list);
  result_.SetTargetType(0x28000004);  // no region origin
  // Only the first and the fourth edgel lie in the box; the general index below counts all four.
  EXPECT_EQ(result_.CountEdgeValues(0, 56 + 0x80000), 2);
  EXPECT_EQ(result_.CountEdgeValues(kResultGeneralIndex, 56), 4);
  double values[4] = {};
  EXPECT_EQ(result_.FillEdgeValues(0, 67 + 0x80000, values), 2);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[1], 2.0) << "a gap starts a new run";
  EXPECT_EQ(result_.FillEdgeValues(0, 258 + 0x80000, values), 2);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[1], 4.0);
}

}  // namespace
