// Facing segments: the facing test, the overlap, the facing point of one chain point, the pairing
// of a segment list with its overlaps, and the active count of a correspondence set.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "matching/edge_set.h"
#include "matching/chain_correspondence.h"
#include "matching/chain_matcher.h"
#include "find/chain_scene.h"

namespace {

using zkeltest::CChainScene;
using zkeltest::kScenePi;

constexpr int kUp = 64;

// The pair list of a segment (empty when none was made).
std::int64_t PairCount(const CSegmentPairLists& lists, const CEdgeSegment* s) {
  const auto i = static_cast<std::size_t>(s->index);
  return i < lists.pairs.size() && lists.pairs[i] ? lists.pairs[i]->GetSize() : 0;
}

TEST(FacingSegmentsTest, ParallelSegmentsPairWithinTheRadius) {
  struct Case {
    double gap;
    bool paired;
  };
  const Case cases[] = {{5.0, true}, {6.3, true}, {7.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    CEdgeSet set;
    CChainScene scene(set);
    CEdgeSegment* a = scene.AddLine({0.0, 0.0}, {20.0, 0.0}, kUp);
    CEdgeSegment* b = scene.AddLine({0.0, c.gap}, {20.0, c.gap}, kUp + 128);
    scene.AddLine({0.0, 60.0}, {60.0, 60.0}, kUp);  // widens the box to cells of about 10
    CChainMatcher& matcher = scene.Build(10.0);
    CSegmentPairLists lists;
    matcher.PairSegments(scene.AllSegments(), lists);
    ASSERT_EQ(PairCount(lists, a), c.paired ? 1 : 0);
    ASSERT_EQ(PairCount(lists, b), c.paired ? 1 : 0);
    if (c.paired) {
      EXPECT_EQ((*lists.pairs[0])[0], b);
      EXPECT_EQ((*lists.pairs[1])[0], a);
      EXPECT_EQ((*lists.overlaps[0])[0], 100);
      EXPECT_EQ((*lists.overlaps[1])[0], 100);
      EXPECT_EQ(lists.pairs[0]->GetGrowStep(), 4);
    }
  }
}

TEST(FacingSegmentsTest, CrossingSegmentsPairOnlyWhenNearlyParallel) {
  struct Case {
    double degrees;
    bool paired;
  };
  const Case cases[] = {{5.0, true}, {10.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    CEdgeSet set;
    CChainScene scene(set);
    CEdgeSegment* a = scene.AddLine({0.0, 0.0}, {20.0, 0.0}, kUp);
    const double t = c.degrees * kScenePi / 180.0;
    scene.AddLine({10.0 - 10.0 * std::cos(t), -10.0 * std::sin(t)}, {10.0 + 10.0 * std::cos(t), 10.0 * std::sin(t)},
                  kUp);
    scene.AddLine({0.0, 60.0}, {60.0, 60.0}, kUp);  // widens the box
    CChainMatcher& matcher = scene.Build(10.0);
    CSegmentPairLists lists;
    matcher.PairSegments(scene.AllSegments(), lists);
    EXPECT_EQ(PairCount(lists, a), c.paired ? 1 : 0);
  }
}

TEST(FacingSegmentsTest, AShortSegmentBesideALongOneHoldsItsShareOfIt) {
  CEdgeSet set;
  CChainScene scene(set);
  CEdgeSegment* longOne = scene.AddLine({0.0, 0.0}, {40.0, 0.0}, kUp);
  CEdgeSegment* shortOne = scene.AddLine({15.0, 3.0}, {25.0, 3.0}, kUp + 128);
  scene.AddLine({0.0, 60.0}, {60.0, 60.0}, kUp);  // widens the box
  CChainMatcher& matcher = scene.Build(10.0);
  CSegmentPairLists lists;
  matcher.PairSegments(scene.AllSegments(), lists);
  ASSERT_EQ(PairCount(lists, longOne), 1);
  ASSERT_EQ(PairCount(lists, shortOne), 1);
  // Beside the long one in the short one's list: the long one covers all of it.
  EXPECT_EQ((*lists.overlaps[1])[0], 100);
  // Beside the short one in the long one's list: its 10 of 40 pixels.
  EXPECT_EQ((*lists.overlaps[0])[0], 25);

  CPoint2D first{0.0, 0.0};
  CPoint2D second{0.0, 0.0};
  EXPECT_DOUBLE_EQ(CChainMatcher::SegmentOverlap(*shortOne, *longOne, first, second), 0.25);
  EXPECT_DOUBLE_EQ(first.x, 15.0);
  EXPECT_DOUBLE_EQ(second.x, 25.0);
  EXPECT_DOUBLE_EQ(first.y, 0.0);

  // A second call only appends: entries already there stay, found pairs are not repeated.
  lists.pairs[0]->Append(nullptr);
  matcher.PairSegments(scene.AllSegments(), lists);
  EXPECT_EQ(PairCount(lists, longOne), 2);
  EXPECT_EQ((*lists.pairs[0])[0], shortOne);
  EXPECT_EQ((*lists.pairs[0])[1], nullptr);
}

TEST(FacingSegmentsTest, ASegmentWithAdjacentEndCellsIsProbedAtItsStartOnly) {
  struct Case {
    const char* name;
    double partnerX;
    bool paired;
  };
  // The probed segment spans two neighbouring cells; a partner beside its start is found, one
  // beside its end only is not (the list holds the probed segment alone).
  const Case cases[] = {{"beside the start", 0.0, true}, {"beside the end", 9.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEdgeSet set;
    CChainScene scene(set);
    CEdgeSegment* probed = scene.AddLine({0.0, 0.0}, {12.0, 0.0}, kUp);
    scene.AddLine({c.partnerX, 3.0}, {c.partnerX + 3.0, 3.0}, kUp);
    scene.AddLine({0.0, 60.0}, {60.0, 60.0}, kUp);  // widens the box
    CChainMatcher& matcher = scene.Build(10.0);
    std::int64_t c0 = 0;
    std::int64_t r0 = 0;
    std::int64_t c1 = 0;
    std::int64_t r1 = 0;
    matcher.CellOf(0.0, 0.0, c0, r0);
    matcher.CellOf(12.0, 0.0, c1, r1);
    ASSERT_EQ(c1 - c0, 1);
    CGrowArray<CEdgeSegment*> only;
    only.Append(probed);
    CSegmentPairLists lists;
    matcher.PairSegments(only, lists);
    EXPECT_EQ(PairCount(lists, probed), c.paired ? 1 : 0);
  }
}

TEST(FacingSegmentsTest, FacingPointOfAChainPoint) {
  CEdgeSet set;
  CChainScene scene(set);
  CEdgeSegment* a = scene.AddLine({0.0, 0.0}, {20.0, 0.0}, kUp);
  CEdgeSegment* b = scene.AddLine({0.0, 4.0}, {20.0, 4.0}, kUp + 128);
  scene.AddLine({30.0, -10.0}, {30.0, 40.0}, 0);  // across, never facing; widens the box
  CChainMatcher& matcher = scene.Build(10.0);
  CEdgeSegment* facing = nullptr;
  std::int64_t index = -1;
  // a is registered first: its own point would be a near hit that ends the search, were the
  // query segment not left out of it.
  ASSERT_TRUE(matcher.MatchPointToChain(*a, 8, 40.0, 3, facing, index));
  EXPECT_EQ(facing, b);
  EXPECT_EQ(index, 8);
  // Within 16 + 2 the partner is a candidate but not nearer than the tolerance 15.
  EXPECT_FALSE(matcher.MatchPointToChain(*a, 8, 15.0, 3, facing, index));
  EXPECT_EQ(facing, nullptr);
  // Same direction only: the reversed partner does not qualify.
  EXPECT_FALSE(matcher.MatchPointToChain(*a, 8, 40.0, 0, facing, index));

  // The facing test itself: the crossing line is not parallel; a point beyond the other's chord
  // does not face it.
  const CEdgeSegment* across = scene.Segment(2);
  EXPECT_FALSE(CChainMatcher::AreSegmentsFacing(*a, 10, *across, 10, 0.1));
  EXPECT_TRUE(CChainMatcher::AreSegmentsFacing(*a, 10, *b, 10, 0.1));
  CEdgeSet shiftedSet;
  CChainScene shifted(shiftedSet);
  CEdgeSegment* c = shifted.AddLine({25.0, 4.0}, {45.0, 4.0}, kUp);
  EXPECT_FALSE(CChainMatcher::AreSegmentsFacing(*a, 10, *c, 0, 0.1));
}

TEST(ChainCorrespondenceTest, CountsActiveItemsAndKeepsTheReciprocalWithoutAny) {
  CChainCorrespondence set;
  EXPECT_EQ(set.activeCount, 0);
  EXPECT_EQ(set.activeReciprocal, 0.0);
  CCorrespondenceItem items[4];
  items[1].active = 1;
  items[3].active = 2;
  for (CCorrespondenceItem& item : items) set.items.Append(&item);
  set.CountActiveItems();
  EXPECT_EQ(set.activeCount, 2);
  EXPECT_DOUBLE_EQ(set.activeReciprocal, 0.5);
  items[1].active = 0;
  items[3].active = 0;
  set.CountActiveItems();
  EXPECT_EQ(set.activeCount, 0);
  EXPECT_DOUBLE_EQ(set.activeReciprocal, 0.5);
}

}  // namespace
