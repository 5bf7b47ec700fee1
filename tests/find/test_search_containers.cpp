// The small containers of the candidate search: running statistics, the segment set of mapped
// reference segments, and the edge-direction test.

#include <gtest/gtest.h>

#include <cstdint>

#include "edges/chains/edge_chain.h"
#include "matching/edge_direction.h"
#include "find/running_stats.h"
#include "find/segment_set.h"
#include "numerics/occurrence_record.h"

namespace {

TEST(RunningStatsTest, EmptyFinishKeepsTheMeanAndRestoresTheEmptyExtremes) {
  // The extremes are set by hand to ordinary values so that the test sees Finish() overwrite them
  // when nothing was added. The minimum ends at the very low value and the maximum at the very
  // high one, the reverse of what collecting values needs.
  CRunningStats stats;
  stats.mean = 4.5;
  stats.minimum = 1.0;
  stats.maximum = 2.0;
  stats.Finish();
  EXPECT_EQ(stats.mean, 4.5);
  EXPECT_EQ(stats.minimum, -1.7e307);
  EXPECT_EQ(stats.maximum, 1.7e307);
  EXPECT_EQ(stats.variance, 0.0);
}

TEST(RunningStatsTest, ResetInvertsTheExtremesSoThatTheFirstValueSetsBoth) {
  CRunningStats stats;
  stats.Reset(true);
  stats.Add(3.0);
  stats.Add(5.0);
  stats.Add(10.0);
  stats.Finish();
  EXPECT_EQ(stats.minimum, 3.0);
  EXPECT_EQ(stats.maximum, 10.0);
  // The sum is 18 and the sum of squares 9 + 25 + 100 = 134; these feed the mean 18 / 3 and the
  // variance below.
  EXPECT_DOUBLE_EQ(stats.mean, 6.0);
  EXPECT_DOUBLE_EQ(stats.variance, 13.0);  // |3 x 134 - 324| / (2 x 3)
  EXPECT_DOUBLE_EQ(stats.standardDeviation * stats.standardDeviation, 13.0);
  stats.Reset(false);  // values present: the extremes stay
  EXPECT_EQ(stats.minimum, 3.0);
}

// A pose that translates by (tx, ty) and turns by the similarity (a, b).
COccurrenceRecord Pose(double a, double b, double tx, double ty) {
  // Only the first two rows are written; the third stays as the record's constructor leaves it.
  // With a = 1 and b = 0 the pose is a pure shift, which most tests here use to set distances
  // directly.
  COccurrenceRecord pose;
  double* row0 = pose.m_forward.Row(0);
  double* row1 = pose.m_forward.Row(1);
  row0[0] = a;
  row0[1] = b;
  row0[2] = tx;
  row1[0] = -b;
  row1[1] = a;
  row1[2] = ty;
  return pose;
}

class SegmentSetTest : public ::testing::Test {
 protected:
  // With this horizontal segment of length 10, a pure shift along x moves both end points by the
  // same amount, so a match depends only on the difference of two shifts and the tolerance of 1.
  void SetUp() override {
    set.SetReferenceSegment(0.0, 0.0, 10.0, 0.0);
    set.SetTolerance(1.0);
  }
  CSegmentSet set;
  // The owners only lend their addresses as identities; the tests never fill them in.
  COccurrenceRecord owners[3];
};

TEST_F(SegmentSetTest, MapsTheReferenceSegmentAsASimilarity) {
  // A quarter turn: the far end (10, 0) goes to x = 0 + 5 = 5 and y = -10 + 6 = -4.
  set.AddTransformedSegment(Pose(0.0, 1.0, 5.0, 6.0), 0, &owners[0]);
  const CMappedSegment& e = set.GetStored().GetFirst()->payload;
  // x' = a x + b y + tx, y' = a y - b x + ty
  EXPECT_DOUBLE_EQ(e.x0, 5.0);
  EXPECT_DOUBLE_EQ(e.y0, 6.0);
  EXPECT_DOUBLE_EQ(e.x1, 5.0);
  EXPECT_DOUBLE_EQ(e.y1, -4.0);
  EXPECT_EQ(e.owner, &owners[0]);
}

TEST_F(SegmentSetTest, PolarityFiltersTheEntriesConsidered) {
  set.AddTransformedSegment(Pose(1.0, 0.0, 0.0, 0.0), 1, &owners[0]);
  const COccurrenceRecord query = Pose(1.0, 0.0, 0.5, 0.0);  // both ends 0.25 away
  struct Case {
    std::int64_t query;
    bool matches;
  };
  // The stored entry has polarity 1. A query of -1 accepts it whatever its polarity, 0 rejects it,
  // and 1, 2 and 3 accept it.
  for (const Case c : {Case{-1, true}, Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}}) {
    EXPECT_EQ(set.HasMatchingSegment(query, c.query), c.matches) << "query polarity " << c.query;
  }
  // Changing the stored entry in place takes effect in the next query, and the answers for 0 and 1
  // swap.
  set.GetStored().GetFirst()->payload.polarity = 0;
  EXPECT_FALSE(set.HasMatchingSegment(query, 1));
  EXPECT_TRUE(set.HasMatchingSegment(query, 0));
}

TEST_F(SegmentSetTest, FindMatchingSegmentsReportsEachOwnerOnce) {
  set.AddTransformedSegment(Pose(1.0, 0.0, 0.0, 0.0), 0, &owners[0]);
  set.AddTransformedSegment(Pose(1.0, 0.0, 0.5, 0.0), 0, &owners[1]);
  set.AddTransformedSegment(Pose(1.0, 0.0, 0.2, 0.0), 0, &owners[0]);
  set.AddTransformedSegment(Pose(1.0, 0.0, 3.0, 0.0), 0, &owners[2]);  // too far
  CGrowArray<COccurrenceRecord*> found;
  // The query's shift of 0.1 is 0.1, 0.4 and 0.1 away from the first three entries and 2.9 from
  // the last. The first and third share an owner, so three matching entries give two results, in
  // the order in which their owners were first met.
  ASSERT_EQ(set.FindMatchingSegments(Pose(1.0, 0.0, 0.1, 0.0), -1, found), 2);
  ASSERT_EQ(found.GetSize(), 2);
  EXPECT_EQ(found[0], &owners[0]);
  EXPECT_EQ(found[1], &owners[1]);
  // An end point exactly at the tolerance still matches.
  EXPECT_TRUE(set.HasMatchingSegment(Pose(1.0, 0.0, 4.0, 0.0), 0));
  // The nearest entry is the one shifted by 3.0: 4.0 is exactly 1 away and matches, 4.01 is past
  // the tolerance.
  EXPECT_FALSE(set.HasMatchingSegment(Pose(1.0, 0.0, 4.01, 0.0), 0));
}

TEST_F(SegmentSetTest, DistancesAndTheMergeOfTheResultList) {
  set.AddTransformedSegment(Pose(1.0, 0.0, 0.0, 0.0), 0, &owners[0]);
  set.AddPoseSegment(Pose(1.0, 0.0, 2.0, 0.0), -1, &owners[1]);
  set.AddPoseSegment(Pose(1.0, 0.0, 4.0, 0.0), -1, &owners[1]);
  set.SetResultPolarity(&owners[1], 1);  // the first entry of the owner only
  EXPECT_EQ(set.GetResults().GetFirst()->payload.polarity, 1);
  EXPECT_EQ(set.GetResults().GetLast()->payload.polarity, -1);
  // Result-list entries take part in no query until they are merged.
  EXPECT_FALSE(set.HasMatchingSegment(Pose(1.0, 0.0, 2.0, 0.0), -1));
  set.MergeResults();
  EXPECT_EQ(set.GetResults().GetCount(), 0);
  ASSERT_EQ(set.GetStored().GetCount(), 3);

  CGrowArray<COccurrenceRecord*> who;
  CGrowArray<double> distances;
  // Each distance is the mean of the two squared end point distances: 1, 1 and 9 for shifts that
  // differ by 1, 1 and 3. Unlike the matching query, this one applies no tolerance and lists an
  // owner once per entry. Merged entries follow the ones already stored.
  set.ComputeSegmentDistances(Pose(1.0, 0.0, 1.0, 0.0), who, distances);
  ASSERT_EQ(distances.GetSize(), 3);
  EXPECT_EQ(who[1], &owners[1]);
  EXPECT_DOUBLE_EQ(distances[0], (1.0 + 1.0) / 2.0);
  EXPECT_DOUBLE_EQ(distances[2], (9.0 + 9.0) / 2.0);
  set.ClearAll();
  // Both arrays still hold three entries from the call above, so a size of 0 shows that the
  // function empties its output even when the set has no segments.
  set.ComputeSegmentDistances(Pose(1.0, 0.0, 1.0, 0.0), who, distances);
  EXPECT_EQ(distances.GetSize(), 0);
}

TEST(EdgeDirectionTest, SameAndReverseDirectionsByPolarityMode) {
  CEdgeChain chain;
  chain.directionCodes.SetSize(4);
  chain.directionCodes[0] = 0;
  chain.directionCodes[1] = 255;
  chain.directionCodes[2] = 254;
  chain.directionCodes[3] = 129;
  struct Case {
    std::int64_t point;
    std::int64_t mode;
    bool compatible;
  };
  // Each point's code is compared with direction 0 at a tolerance of 1. Code 129 is one away from
  // the reverse direction 128 and so passes in modes 1, 2, 4 and 7, but not in mode 0. Code 255
  // passes in modes 0 and 3 and fails in mode 1, which wants the reverse direction.
  const Case cases[] = {
      {1, 0, true},  {2, 0, false},  // circular: 0 and 255 are one code apart, 0 and 254 two
      {0, 0, true},  {3, 0, false},  {3, 1, true},  {1, 1, false}, {3, 2, true},
      {1, 3, true},  {2, 3, false}, {3, 4, true},  {0, 4, false}, {3, 7, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEdgeDirectionCompatible(chain, c.point, 0, c.mode, 1), c.compatible)
        << "point " << c.point << " mode " << c.mode;
  }
}

}  // namespace
