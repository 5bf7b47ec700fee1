// The chain matcher: grid set-up, registration, the candidate searches and their early stops,
// the walks around closed chains, the refinement, the batch searches and the two-nearest search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "matching/edge_set.h"
#include "matching/chain_matcher.h"
#include "matching/edge_direction.h"
#include "find/chain_scene.h"

namespace {

using zkeltest::AppendLine;
using zkeltest::CChainScene;

// Code of an edge whose normal points up in the image (y counted upwards by the codes).
constexpr int kUp = 64;

class ChainMatcherTest : public ::testing::Test {
 protected:
  CEdgeSet set;
  CChainScene scene{set};
};

TEST_F(ChainMatcherTest, GridMapsTheBoxInsideARingOfTwoCells) {
  scene.AddLine({10.0, 20.0}, {50.0, 20.0}, kUp);
  scene.AddLine({10.0, 60.0}, {50.0, 60.0}, kUp);
  CChainMatcher& matcher = scene.Build(10.0);
  // Box 9..51 x 19..61: ceil(42 / 10) = 5 cells plus 4 each way.
  EXPECT_EQ(matcher.GetColumns(), 9);
  EXPECT_EQ(matcher.GetRows(), 9);
  EXPECT_EQ(matcher.GetDirectionTolerance(), 32);
  std::int64_t c = 0;
  std::int64_t r = 0;
  ASSERT_TRUE(matcher.CellOf(9.0, 19.0, c, r));
  EXPECT_EQ(c, 2);
  EXPECT_EQ(r, 2);
  ASSERT_TRUE(matcher.CellOf(51.0, 61.0, c, r));
  EXPECT_EQ(c, matcher.GetColumns() - 3);
  EXPECT_EQ(r, matcher.GetRows() - 3);
  EXPECT_FALSE(matcher.CellOf(-1e300, 0.0, c, r));
  EXPECT_FALSE(matcher.CellOf(std::nan(""), 30.0, c, r));

  // A single point: its box (point +- 1) over the three middle cells of 3 + 4.
  CEdgeSet single;
  CChainScene one(single);
  one.AddSegment(one.AddChain({{5.0, 5.0}, {5.0, 5.0}}, false, kUp), 0, 1);
  CChainMatcher& small = one.Build(3.0);
  EXPECT_EQ(small.GetColumns(), 7);
  ASSERT_TRUE(small.CellOf(5.0, 5.0, c, r));
  EXPECT_EQ(c, 3);
  EXPECT_EQ(r, 3);
}

TEST_F(ChainMatcherTest, AQueryOnTheSampledPointEndsTheSearchAtOnce) {
  // Two lines close together in the same cells: the first registered is tested first.
  CEdgeSegment* first = scene.AddLine({0.0, 10.0}, {20.0, 10.0}, kUp);
  scene.AddLine({0.0, 11.0}, {20.0, 11.0}, kUp);
  scene.AddLine({0.0, 40.0}, {20.0, 40.0}, kUp);  // widens the box
  CChainMatcher& matcher = scene.Build(50.0);
  ASSERT_EQ(matcher.FindCandidateSegments(7.0, 10.0, 100.0, kUp, 0), 1);
  const CSegmentCandidate* list = matcher.CandidatesOf(0);
  EXPECT_EQ(list[0].segment, first);
  EXPECT_EQ(list[0].index, 7);
  EXPECT_EQ(list[0].distance, 0.0);
  EXPECT_EQ(list[1].segment, nullptr);
  EXPECT_EQ(matcher.GetVisitedCount(), 1);
  // Off the line by more than the near hit both are collected.
  EXPECT_EQ(matcher.FindCandidateSegments(7.0, 13.5, 100.0, kUp, 0), 2);
  EXPECT_EQ(matcher.GetVisitedCount(), 2);
}

TEST_F(ChainMatcherTest, QueriesInTheOutermostRingFindNothing) {
  scene.AddLine({0.0, 0.0}, {40.0, 0.0}, kUp);
  scene.AddLine({0.0, 40.0}, {40.0, 40.0}, kUp);
  CChainMatcher& matcher = scene.Build(10.0);
  // Cell width of the mapping: the box (-1 .. 41) over columns 2 .. columns - 3.
  const double cell = 42.0 / static_cast<double>(matcher.GetColumns() - 4);
  struct Case {
    const char* name;
    double x;
    double y;
    bool found;
  };
  const Case cases[] = {
      {"column 1", -1.0 - 0.5 * cell, 0.0, true},
      {"column 0", -1.0 - 1.5 * cell, 0.0, false},
      {"last column", 41.0 + 1.5 * cell, 40.0, false},
      {"row 0", 0.0, -1.0 - 1.5 * cell, false},
      {"last row", 40.0, 41.0 + 1.5 * cell, false},
      {"far outside", -1e6, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matcher.FindCandidateSegments(c.x, c.y, 1e6, kUp, 2) > 0, c.found);
  }
}

TEST_F(ChainMatcherTest, ClosedChainsWrapTheSampledIndexAndTheWalk) {
  // A closed square of 40 points whose index 0 lies in the middle of its first side.
  std::vector<CPoint2D> square;
  AppendLine(square, {0.0, 0.0}, {10.0, 0.0});
  AppendLine(square, {10.0, 0.0}, {10.0, 10.0});
  AppendLine(square, {10.0, 10.0}, {0.0, 10.0});
  AppendLine(square, {0.0, 10.0}, {0.0, 0.0});
  std::vector<CPoint2D> rotated;
  for (std::size_t j = 0; j < square.size(); ++j) rotated.push_back(square[(j + 5) % square.size()]);
  CEdgeChain* chain = scene.AddChain(rotated, true, kUp);
  // The first side from index 35 over the end of the chain to index 5.
  CEdgeSegment* side = scene.AddSegment(chain, 35, 5);
  ASSERT_EQ(side->pointCount, 11);
  CChainMatcher& matcher = scene.Build(20.0);

  // Sampled index 35 + round(10 x 0.7) = 42 is index 2.
  ASSERT_EQ(matcher.FindCandidateSegments(7.0, 0.3, 1.0, kUp, 0), 1);
  EXPECT_EQ(matcher.CandidatesOf(0)[0].index, 2);
  EXPECT_NEAR(matcher.CandidatesOf(0)[0].distance, 0.09, 1e-12);

  // From index 38 (3, 0) toward (5.2, 0): 39, then over the end to 0, then 1 is farther.
  std::int64_t index = -1;
  double distance = 0.0;
  matcher.WalkToNearestPoint(5.2, 0.0, CSegmentCandidate{side, 38, 2.2 * 2.2}, index, distance);
  EXPECT_EQ(index, 0);
  EXPECT_NEAR(distance, 0.04, 1e-12);
  // Backward from index 3 (8, 0) toward (4.4, 0): down to 0 and on from 39.
  matcher.WalkToNearestPoint(4.4, 0.0, CSegmentCandidate{side, 3, 3.6 * 3.6}, index, distance);
  EXPECT_EQ(index, 39);
  // The walk keeps inside the outer range: toward a point beyond index 35 it stops there.
  matcher.WalkToNearestPoint(-3.0, 0.0, CSegmentCandidate{side, 37, 25.0}, index, distance);
  EXPECT_EQ(index, 35);
}

TEST_F(ChainMatcherTest, RefinementAtAChainsFirstPoint) {
  const std::vector<CPoint2D> points = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};
  struct Case {
    const char* name;
    bool closed;
    CPoint2D expected;
    double distance;
  };
  // Query (-0.2, 0.3): point 0 is nearest; an open chain has only the piece toward point 1 (the
  // projection stays on point 0), a closed one also the piece toward point 7.
  const Case cases[] = {{"open", false, {0.0, 0.0}, 0.13}, {"closed", true, {0.0, 0.3}, 0.04}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEdgeSet edgeSet;
    CChainScene s(edgeSet);
    CEdgeChain* chain = s.AddChain(points, c.closed, kUp);
    s.AddSegment(chain, 0, 3);
    s.AddSegment(chain, 4, 7);
    CChainMatcher& matcher = s.Build(5.0);
    CEdgeChain* found = nullptr;
    std::int64_t index = -1;
    double distance = 0.0;
    CPoint2D point{0.0, 0.0};
    ASSERT_TRUE(matcher.FindNearestPointRefined(-0.2, 0.3, 1.0, kUp, 2, found, index, distance, point));
    EXPECT_EQ(found, chain);
    EXPECT_EQ(index, 0);
    EXPECT_NEAR(point.x, c.expected.x, 1e-12);
    EXPECT_NEAR(point.y, c.expected.y, 1e-12);
    EXPECT_NEAR(distance, c.distance, 1e-12);
  }
}

TEST_F(ChainMatcherTest, BatchSearchesUseTheWiderRadius) {
  CEdgeSegment* line = scene.AddLine({0.0, 0.0}, {30.0, 0.0}, kUp);
  scene.AddLine({0.0, 40.0}, {30.0, 40.0}, kUp);  // widens the box
  CChainMatcher& matcher = scene.Build(10.0);
  // Tolerance 4: the single search collects within 4 + 2 = 6, the batch within (2 + 2)^2 = 16; a
  // point 3 px away (9) is a candidate of the batch search only, and beyond the tolerance.
  CEdgeChain* chain = nullptr;
  std::int64_t index = 0;
  double distance = 0.0;
  EXPECT_FALSE(matcher.FindNearestPoint(10.0, 3.0, 4.0, kUp, 0, chain, index, distance));
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(matcher.FindCandidateSegments(10.0, 3.0, 6.0, kUp, 0), 0);

  const double x[] = {10.0, 12.0, 14.0};
  const double y[] = {3.0, 1.5, 0.5};
  const std::uint8_t active[] = {1, 1, 0};
  const std::uint8_t codes[] = {kUp, kUp, kUp};
  CEdgeChain* chains[3] = {nullptr, nullptr, nullptr};
  std::int64_t indices[3] = {0, 0, 0};
  double distances[3] = {0.0, 0.0, 0.0};
  const CMatchQueries queries{x, y, active, codes, 3};
  matcher.FindNearestPoints(queries, 4.0, 0, CMatchResults{chains, indices, distances, nullptr, nullptr});
  EXPECT_EQ(matcher.CandidatesOf(0)[0].segment, line);
  EXPECT_EQ(chains[0], nullptr);  // 9 > 4
  EXPECT_EQ(indices[0], 10);
  EXPECT_DOUBLE_EQ(distances[0], 9.0);
  EXPECT_EQ(chains[1], line->chain);
  EXPECT_EQ(indices[1], 12);
  EXPECT_DOUBLE_EQ(distances[1], 2.25);
  EXPECT_EQ(chains[2], nullptr);  // inactive
  EXPECT_EQ(matcher.CandidatesOf(2)[0].segment, nullptr);
}

TEST_F(ChainMatcherTest, BatchNearHitShortcutTriesThePreviousSegmentFirst) {
  // Two lines; consecutive queries along the second one: after the first near hit the next query
  // gets the shortcut segment as its only candidate, even though the first line lies closer in
  // registration order.
  scene.AddLine({0.0, 0.0}, {30.0, 0.0}, kUp);
  CEdgeSegment* second = scene.AddLine({0.0, 0.5}, {30.0, 0.5}, kUp);
  CChainMatcher& matcher = scene.Build(50.0);
  const double x[] = {5.0, 6.0, 7.0};
  const double y[] = {0.5, 0.5, 0.5};
  const std::uint8_t codes[] = {kUp, kUp, kUp};
  matcher.FindCandidateSegmentsBatch(CMatchQueries{x, y, nullptr, codes, 3}, 16.0, 0);
  // Query 0 tests the first line first: a near hit (0.25) ends it.
  EXPECT_NE(matcher.CandidatesOf(0)[0].segment, second);
  EXPECT_EQ(matcher.CandidatesOf(0)[1].segment, nullptr);
  // The next queries retry that segment and end there.
  EXPECT_EQ(matcher.CandidatesOf(1)[0].segment, matcher.CandidatesOf(0)[0].segment);
  EXPECT_EQ(matcher.CandidatesOf(1)[1].segment, nullptr);
  EXPECT_EQ(matcher.CandidatesOf(2)[1].segment, nullptr);
  EXPECT_GE(matcher.GetStorageSize(), 16384);
}

TEST_F(ChainMatcherTest, ASegmentInManyCellsIsTestedOncePerQuery) {
  scene.AddLine({0.0, 0.0}, {100.0, 40.0}, kUp);
  CChainMatcher& matcher = scene.Build(4.0);
  std::int64_t c = 0;
  std::int64_t r = 0;
  ASSERT_TRUE(matcher.CellOf(50.0, 20.0, c, r));
  std::int64_t cellsHolding = 0;
  for (std::int64_t dr = -1; dr <= 1; ++dr) {
    for (std::int64_t dc = -1; dc <= 1; ++dc) cellsHolding += matcher.Cell(r + dr, c + dc).count;
  }
  EXPECT_GE(cellsHolding, 3);
  EXPECT_EQ(matcher.FindCandidateSegments(50.0, 21.0, 100.0, kUp, 3), 1);
  EXPECT_EQ(matcher.GetVisitedCount(), 1);
}

TEST_F(ChainMatcherTest, ThreeHundredSegmentsInOneCellStayRegistered) {
  // A frame makes the box large; the stack of 300 short lines lies inside one cell.
  scene.AddLine({0.0, 0.0}, {300.0, 0.0}, kUp);
  scene.AddLine({0.0, 300.0}, {300.0, 300.0}, kUp);
  std::vector<CEdgeSegment*> stack;
  for (int i = 0; i < 300; ++i) {
    const double y = 100.0 + 0.1 * i;
    stack.push_back(scene.AddSegment(scene.AddChain({{110.0, y}, {112.0, y}}, false, kUp), 0, 1));
  }
  CChainMatcher& matcher = scene.Build(100.0);
  std::int64_t c = 0;
  std::int64_t r = 0;
  ASSERT_TRUE(matcher.CellOf(111.0, 115.0, c, r));
  EXPECT_EQ(matcher.Cell(r, c).count, 300u);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(matcher.FindCandidateSegments(110.0, 100.0 + 0.1 * i, 0.001, kUp, 0), 1) << i;
    EXPECT_EQ(matcher.CandidatesOf(0)[0].segment, stack[static_cast<std::size_t>(i)]) << i;
  }
  // Below the stack nothing is a near hit: the list stops at 31.
  EXPECT_EQ(matcher.FindCandidateSegments(111.0, 98.5, 1000.0, kUp, 0), CChainMatcher::kMaxCandidates);
  EXPECT_EQ(matcher.CandidatesOf(0)[31].segment, nullptr);
}

TEST_F(ChainMatcherTest, DirectionTestNearAnIndex) {
  struct Case {
    const char* name;
    bool closed;
    std::int64_t k;
    std::int64_t code;
    bool expected;
  };
  // Codes 0, 100, 200 along three points; tolerance 32, same direction only.
  const Case cases[] = {
      {"at the point", false, 1, 100, true},   {"previous point", false, 1, 10, true},
      {"next point", false, 1, 190, true},     {"none near", false, 1, 150, false},
      {"open chain, no previous", false, 0, 200, false}, {"closed chain wraps back", true, 0, 200, true},
      {"closed chain wraps on", true, 2, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEdgeSet edgeSet;
    CChainScene s(edgeSet);
    CEdgeChain* chain = s.AddChain({{0, 0}, {1, 0}, {2, 0}}, c.closed, 0);
    chain->directionCodes[1] = 100;
    chain->directionCodes[2] = 200;
    s.AddWholeSegment(chain);
    CChainMatcher& matcher = s.Build(5.0);
    EXPECT_EQ(matcher.IsDirectionCompatibleNear(*chain, c.k, c.code, 0), c.expected);
  }
}

TEST_F(ChainMatcherTest, DirectionTestAgreesWithThePointTestForEveryCodePair) {
  // A one-point chain: the test near its point is the point's own test, for every code of the
  // point and the query, every polarity mode and tolerances from none to beyond a half turn (also
  // query codes off the circle), with modes and tolerances changing between calls.
  CEdgeChain* chain = scene.AddChain({{5.0, 5.0}}, false, 0);
  scene.AddWholeSegment(chain);
  CChainMatcher& matcher = scene.Build(5.0);
  const std::int64_t modes[] = {0, 1, 2, 3, 4, -1};
  const std::int64_t tolerances[] = {-1, 0, 1, 16, 32, 63, 64, 127, 128, 200};
  std::int64_t agreements = 0;
  for (const std::int64_t tolerance : tolerances) {
    matcher.SetDirectionTolerance(tolerance);
    for (std::int64_t pointCode = 0; pointCode < 256; ++pointCode) {
      chain->directionCodes[0] = static_cast<std::uint8_t>(pointCode);
      for (const std::int64_t mode : modes) {
        for (std::int64_t query = -2; query < 258; ++query) {
          const bool expected = IsEdgeDirectionCompatible(*chain, 0, query, mode, tolerance);
          ASSERT_EQ(matcher.IsDirectionCompatibleNear(*chain, 0, query, mode), expected)
              << "tolerance " << tolerance << " point " << pointCode << " mode " << mode << " query " << query;
          agreements += expected ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(agreements, 0);
}

TEST_F(ChainMatcherTest, PolarityModesFilterCandidates) {
  scene.AddLine({0.0, 0.0}, {20.0, 0.0}, kUp);
  scene.AddLine({0.0, 40.0}, {20.0, 40.0}, kUp);  // widens the box
  CChainMatcher& matcher = scene.Build(10.0);
  struct Case {
    std::int64_t code;
    std::int64_t mode;
    std::int64_t found;
  };
  const Case cases[] = {{kUp, 0, 1}, {kUp, 1, 0}, {kUp + 128, 0, 0}, {kUp + 128, 1, 1},
                        {kUp + 128, 2, 1}, {kUp + 128, 3, 1}, {kUp + 64, 3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(matcher.FindCandidateSegments(5.0, 1.5, 10.0, c.code, c.mode), c.found) << c.code << " " << c.mode;
  }
}

TEST_F(ChainMatcherTest, TwoNearestSegmentsNearestFirst) {
  CEdgeSegment* near = scene.AddLine({0.0, 1.0}, {20.0, 1.0}, kUp);
  CEdgeSegment* far = scene.AddLine({0.0, -2.0}, {20.0, -2.0}, kUp);
  CChainMatcher& matcher = scene.Build(10.0);
  struct Case {
    double tolerance;
    std::int64_t kept;
  };
  const Case cases[] = {{9.0, 2}, {3.0, 1}, {0.5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    CSegmentHit hits[2];
    ASSERT_EQ(matcher.FindTwoNearestSegments(10.2, 0.0, c.tolerance, kUp, 0, hits), c.kept);
    if (c.kept >= 1) {
      EXPECT_EQ(hits[0].segment, near);
      EXPECT_NEAR(hits[0].distance, 1.0, 1e-12);  // refined onto the line
      EXPECT_NEAR(hits[0].point.x, 10.2, 1e-12);
    }
    EXPECT_EQ(hits[1].segment, c.kept == 2 ? far : nullptr);
    if (c.kept == 0) {
      EXPECT_EQ(hits[0].segment, nullptr);
    }
  }
}

TEST_F(ChainMatcherTest, AddedChainsJoinTheGridAndExcludedSegmentsAreSkipped) {
  scene.AddLine({0.0, 0.0}, {20.0, 0.0}, kUp);
  scene.AddLine({0.0, 20.0}, {20.0, 20.0}, kUp);
  CChainMatcher& matcher = scene.Build(10.0);
  EXPECT_EQ(matcher.FindCandidateSegments(10.0, 10.0, 4.0, kUp, 0), 0);
  // A new chain after construction, registered through AddChains.
  CEdgeSegment* added = scene.AddLine({0.0, 10.0}, {20.0, 10.0}, kUp);
  scene.RefreshLists();
  CGrowArray<CEdgeChain*> chains;
  chains.Append(added->chain);
  matcher.AddChains(chains);
  ASSERT_EQ(matcher.FindCandidateSegments(10.0, 10.0, 4.0, kUp, 0), 1);
  EXPECT_EQ(matcher.CandidatesOf(0)[0].segment, added);
  added->excluded = 1;
  EXPECT_EQ(matcher.FindCandidateSegments(10.0, 10.0, 4.0, kUp, 0), 0);
}

TEST_F(ChainMatcherTest, TheEdgeSetsMatcherRegistersItsOwnSegmentLists) {
  CEdgeSegment* line = scene.AddLine({0.0, 0.0}, {20.0, 0.0}, kUp);
  scene.AddLine({0.0, 20.0}, {20.0, 20.0}, kUp);
  BuildChainSegmentLists(scene.Segments(), set.chainSegments);
  set.EnsureChainMatcher(set.allChains, 10.0);
  ASSERT_NE(set.chainMatcher, nullptr);
  ASSERT_EQ(set.chainMatcher->FindCandidateSegments(5.0, 0.5, 4.0, kUp, 0), 1);
  EXPECT_EQ(set.chainMatcher->CandidatesOf(0)[0].segment, line);
  EXPECT_EQ(set.chainMatcher->SegmentHolding(line->chain, 20), line);
  EXPECT_EQ(set.chainMatcher->SegmentHolding(line->chain, 21), nullptr);
  set.SetDirectionTolerance(12);
  EXPECT_EQ(set.chainMatcher->GetDirectionTolerance(), 12);
  set.Reset();
  EXPECT_EQ(set.chainSegments.GetSize(), 0);
}

// ---- The candidate search against its earlier form ----------------------------------------------

// The rounding of the sampled index as the search did it before (the library's rounding).
std::int64_t OldNearestIndex(double v) { return static_cast<std::int64_t>(std::round(v)); }

TEST(ChainMatcherRounding, NearestChainIndexRoundsAsTheLibraryDoes) {
  // Halves (both signs), their neighbours one ulp away, small and large integers and fractions.
  std::vector<double> values{0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                             1e15 + 0.5, -1e15 - 0.5, 4503599627370495.5, 4503599627370496.0, 9007199254740991.0,
                             DBL_MIN, -DBL_MIN, 1e-300};
  for (double base = 0.5; base < 1e6; base = base * 3.0 + 1.0) {
    for (double v : {base, -base, std::floor(base) + 0.5, -(std::floor(base) + 0.5)}) {
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, v > 0.0 ? 1e300 : -1e300));
    }
  }
  std::mt19937_64 random(108);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  for (int i = 0; i < 20000; ++i) values.push_back(wide(random));
  for (double v : values) EXPECT_EQ(NearestChainIndex(v), OldNearestIndex(v)) << std::hexfloat << v;
}

// The candidate list as the search built it before: the nine cells in their order, a segment
// tested once (excluded ones passed over, not marked), the sampled point by the library's
// rounding, stopped at a near hit or at the list's limit.
std::vector<CSegmentCandidate> OldCandidates(const CChainMatcher& matcher, double x, double y, double radius,
                                             std::int64_t code, std::int64_t mode) {
  static constexpr std::int64_t kCells[9][2] = {{0, 0},  {0, -1}, {-1, 0}, {1, 0},  {0, 1},
                                                {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  std::vector<CSegmentCandidate> list;
  std::int64_t column = 0;
  std::int64_t row = 0;
  matcher.CellOf(x, y, column, row);
  if (column < 1 || column >= matcher.GetColumns() - 1 || row < 1 || row >= matcher.GetRows() - 1) return list;
  std::vector<const CEdgeSegment*> visited;
  for (const auto& offset : kCells) {
    const CSegmentCell& cell = matcher.Cell(row + offset[0], column + offset[1]);
    for (std::uint32_t i = 0; i < cell.count; ++i) {
      const CEdgeSegment* s = cell.segments[i];
      if (std::find(visited.begin(), visited.end(), s) != visited.end() || s->excluded != 0) continue;
      visited.push_back(s);
      const CEdgeChain& chain = *s->chain;
      const std::int64_t n = chain.GetPointCount();
      const CPoint2D& start = chain.points[s->start];
      double t = (x - start.x) * s->chordDx + (y - start.y) * s->chordDy;
      if (!(t > 0.0)) t = 0.0;
      if (t > 1.0) t = 1.0;
      std::int64_t k = OldNearestIndex(static_cast<double>(s->start) + static_cast<double>(s->pointCount - 1) * t);
      if (chain.closed == 1 && k > n - 1) k -= n;
      if (k < 0 || k >= n) continue;
      const double dx = x - chain.points[k].x;
      const double dy = y - chain.points[k].y;
      const double d2 = dx * dx + dy * dy;
      if (!(d2 <= radius) || !matcher.IsDirectionCompatibleNear(chain, k, code, mode)) continue;
      list.push_back(CSegmentCandidate{const_cast<CEdgeSegment*>(s), k, d2});
      if (d2 <= CChainMatcher::kNearHit || static_cast<std::int64_t>(list.size()) >= CChainMatcher::kMaxCandidates) {
        return list;
      }
    }
  }
  return list;
}

TEST_F(ChainMatcherTest, CandidateListsEqualTheEarlierSearchOnARandomClutter) {
  // Many short lines of every direction crossing one another, some closed rings, a few segments
  // excluded: crowded cells, segments in many cells, near hits and full lists.
  std::mt19937_64 random(1080);
  std::uniform_real_distribution<double> position(0.0, 120.0);
  std::uniform_real_distribution<double> angle(0.0, 2.0 * zkeltest::kScenePi);
  std::uniform_real_distribution<double> length(2.0, 30.0);
  for (int i = 0; i < 400; ++i) {
    const CPoint2D a{position(random), position(random)};
    const double t = angle(random);
    const double l = length(random);
    scene.AddLine(a, {a.x + l * std::cos(t), a.y + l * std::sin(t)});
  }
  for (int i = 0; i < 6; ++i) {
    std::vector<CPoint2D> ring;
    const CPoint2D c{position(random), position(random)};
    for (int k = 0; k < 40; ++k) {
      const double t = 2.0 * zkeltest::kScenePi * k / 40.0;
      ring.push_back({c.x + 9.0 * std::cos(t), c.y + 9.0 * std::sin(t)});
    }
    CEdgeChain* chain = scene.AddChain(ring, true);
    scene.AddSegment(chain, 30, 9, 28, 11);  // wraps past the first point
    scene.AddSegment(chain, 10, 29);
  }
  for (std::int64_t i = 0; i < scene.SegmentCount(); i += 7) scene.Segment(i)->excluded = 1;
  std::int64_t found = 0;  // lists with candidates, and lists stopped at the limit
  std::int64_t full = 0;
  for (const double cellSize : {3.0, 8.0, 25.0}) {
    CChainMatcher& matcher = scene.Build(cellSize);
    std::uniform_real_distribution<double> query(-10.0, 130.0);
    std::uniform_int_distribution<int> codes(0, 255);
    for (int q = 0; q < 3000; ++q) {
      const double x = query(random);
      const double y = query(random);
      const std::int64_t code = codes(random);
      const std::int64_t mode = q % 4;
      const double radius = q % 3 == 0 ? 1000.0 : 30.0;
      const std::vector<CSegmentCandidate> expected = OldCandidates(matcher, x, y, radius, code, mode);
      const std::int64_t count = matcher.FindCandidateSegments(x, y, radius, code, mode);
      ASSERT_EQ(count, static_cast<std::int64_t>(expected.size())) << cellSize << " " << q;
      found += count > 0 ? 1 : 0;
      full += count == CChainMatcher::kMaxCandidates ? 1 : 0;
      const CSegmentCandidate* list = matcher.CandidatesOf(0);
      for (std::int64_t j = 0; j < count; ++j) {
        EXPECT_EQ(list[j].segment, expected[static_cast<std::size_t>(j)].segment) << cellSize << " " << q;
        EXPECT_EQ(list[j].index, expected[static_cast<std::size_t>(j)].index) << cellSize << " " << q;
        EXPECT_EQ(list[j].distance, expected[static_cast<std::size_t>(j)].distance) << cellSize << " " << q;
      }
      EXPECT_EQ(list[count].segment, nullptr);
    }
  }
  EXPECT_GT(found, 1000);
  EXPECT_GT(full, 10);
}


}  // namespace
