/*
 * Checks how chains are ranked by a priority taken from their measures, how resemblance between
 * chains lowers that priority, and which match threshold follows from a tolerance. The pair step
 * writes weightFactor into the chains its segments point to, and the priority scales with that
 * factor. The sort refreshes fitParameter from the magnitudes before it compares, so a value set
 * beforehand does not decide the order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_segmenter.h"
#include "models/chain_weighting.h"
#include "models/model_edge_set_ops.h"

namespace {

// A chain with the measures that the priority reads.
CEdgeChain MakeChain(bool closed, double length, double straightness = 100.0) {
  CEdgeChain chain;
  chain.closed = closed ? 1 : 0;
  chain.length = length;
  chain.boxDiagonal = 10.0;
  chain.fitParameter = 4.0;
  chain.straightness = straightness;
  return chain;
}

TEST(ChainPriority, ShortChainsCountNothingAndClosedCurvedChainsTriple) {
  struct Case {
    bool closed;
    double length;
    double straightness;
    double priority;
  };
  // The rows sit on both sides of each limit: an open chain counts from length 6, a closed one
  // from 9, and tripling needs a straightness below 20, so 19.9 gives 3 x 40 = 120 while exactly
  // 20 stays at 40.
  const Case cases[] = {
      {false, 5.9, 100.0, 0.0}, {false, 6.0, 100.0, 40.0}, {true, 8.9, 1.0, 0.0},
      {true, 9.0, 100.0, 40.0}, {true, 30.0, 19.9, 120.0}, {true, 30.0, 20.0, 40.0},
      {false, 30.0, 1.0, 40.0},  // an open chain is never tripled
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ChainPriority(MakeChain(c.closed, c.length, c.straightness)), c.priority)
        << "closed " << c.closed << " length " << c.length << " fit " << c.straightness;
  }
  CEdgeChain lowered = MakeChain(false, 30.0);
  lowered.weightFactor = 0.5;
  EXPECT_DOUBLE_EQ(ChainPriority(lowered), 20.0);
}

// Chains of ten points on a line, each with a segment over its whole length; pairs given by
// (segment, partner, score).
class ChainPairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 10; ++i) chains[k].points.Append(CPoint2D{static_cast<double>(i), 10.0 * k});
      chains[k].closed = 0;
      chains[k].length = 100.0;
      segments.Append(new CEdgeSegment(&chains[k]));
    }
    // One partner list per segment. Segment k lies on chain k, so the indices passed to Pair also
    // name chains.
    partners.SetSize(3);
  }
  // The length belongs to the segment, not to the pair: a second call for the same segment also
  // changes what its earlier partners contribute.
  void Pair(std::int64_t segment, std::int64_t partner, double length, std::int64_t score) {
    segments[segment]->length = length;
    partners[segment].Append(CSegmentPartner{partner, score});
  }

  CEdgeChain chains[3];
  CEdgeSegmentList segments;
  CSegmentPartners partners;
};

TEST_F(ChainPairsTest, AChainResemblingItselfAbove40Weighs05) {
  Pair(0, 0, 45.0, 100);  // v = 100 x 45 / 100 = 45 = T = A(c, c)
  Pair(1, 1, 40.0, 100);  // 40: not above
  WeightChainsFromPairs(segments, partners);
  EXPECT_EQ(chains[0].weightFactor, 0.5);
  EXPECT_EQ(chains[1].weightFactor, 1.0);
}

TEST_F(ChainPairsTest, AnOpenChainResemblingALongerOneWeighs02) {
  chains[1].length = 200.0;
  Pair(0, 1, 60.0, 100);  // A(c, d) = 60 > 50, d longer
  Pair(2, 0, 60.0, 100);  // d not longer: stays
  WeightChainsFromPairs(segments, partners);
  EXPECT_EQ(chains[0].weightFactor, 0.2);
  EXPECT_EQ(chains[2].weightFactor, 1.0);
  EXPECT_EQ(chains[1].weightFactor, 1.0);  // no partners of its own
}

TEST_F(ChainPairsTest, ClosedChainsAreNeverLoweredForOthersAndZeroScoresCountNothing) {
  chains[0].closed = 1;
  chains[1].length = 200.0;
  Pair(0, 1, 60.0, 100);
  // A score of 0 gives v = 0 x 100 / 100 = 0, so even a full-length resemblance to itself stays
  // below the limit of 40.
  Pair(2, 2, 100.0, 0);
  WeightChainsFromPairs(segments, partners);
  EXPECT_EQ(chains[0].weightFactor, 1.0);
  EXPECT_EQ(chains[2].weightFactor, 1.0);
}

TEST_F(ChainPairsTest, ALaterPartnerOverridesAnEarlierOne) {
  chains[1].length = 200.0;
  // Partner chain 1 first (0.2), then the chain itself (0.5).
  Pair(0, 1, 60.0, 100);
  // Both rules apply to chain 0, and the expected 0.5 is the larger factor: the last partner
  // decides, not the lowest weight.
  partners[0].Append(CSegmentPartner{0, 100});  // A(c, c) = 60
  WeightChainsFromPairs(segments, partners);
  EXPECT_EQ(chains[0].weightFactor, 0.5);
}

TEST(SortChainsByPriority, OrdersByPriorityAndCachesTheMeanRootMagnitude) {
  CModelEdgeSet set;
  CEdgeChain a = MakeChain(false, 30.0);
  CEdgeChain b = MakeChain(false, 30.0);
  CEdgeChain c = MakeChain(false, 3.0);
  for (std::uint16_t m : {16, 36}) a.magnitudes.Append(m);  // mean root 5
  for (std::uint16_t m : {81, 81}) b.magnitudes.Append(m);  // mean root 9
  // Appended in neither priority order nor its reverse; c is shorter than 6, so its priority is 0
  // and it must move to the end.
  set.allChains.Append(&c);
  set.allChains.Append(&a);
  set.allChains.Append(&b);
  CGrowArray<CEdgeChain*> order;
  SortChainsByPriority(set, order);
  ASSERT_EQ(order.GetSize(), 3);
  EXPECT_EQ(order[0], &b);
  EXPECT_EQ(order[1], &a);
  EXPECT_EQ(order[2], &c);
  EXPECT_DOUBLE_EQ(a.fitParameter, 5.0);
  EXPECT_DOUBLE_EQ(c.fitParameter, 0.0);  // no magnitudes: over one point
  EXPECT_EQ(a.fitCached, 1);
  // The chains are locals declared after the set and are destroyed before it, so their addresses
  // are taken out first.
  set.allChains.SetSize(0);
}

TEST(ModelMatchThreshold, FromTheToleranceAndTheAxisLength) {
  EXPECT_EQ(ModelMatchThreshold(2.0, 0.0, false), 7.0);
  EXPECT_EQ(ModelMatchThreshold(1.0, 0.0, false), 5.0);
  EXPECT_EQ(ModelMatchThreshold(0.5, 0.0, false), 4.0);
  // The results without an axis fit 2 x tolerance + 3 with the fraction dropped: 0.25 gives 3.5,
  // hence 3.
  EXPECT_EQ(ModelMatchThreshold(0.25, 0.0, false), 3.0);
  EXPECT_EQ(ModelMatchThreshold(2.0, 400.0, true), 23.0);
  EXPECT_EQ(ModelMatchThreshold(2.0, 10.0, true), 8.0);
  // The axis length counts only when the flag is set: 400 leaves the threshold at 7 here, against
  // 23 above.
  EXPECT_EQ(ModelMatchThreshold(2.0, 400.0, false), 7.0);
}

}  // namespace
