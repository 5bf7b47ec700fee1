/*
 * Exercises the segment, arc and candidate records and the small ordering and angle functions
 * beside them. Arcs and candidates do not hold segments themselves but refer to them by array and
 * index, so the visited and removed marks are shared by all who list the same segment. An arc has
 * one owning candidate at a time, and much of the checking is about what happens to marks, owner
 * and rank when arcs are taken, split, released or used up. Candidates are given their index and
 * array before they take arcs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "simpleshape/finder/shape_records.h"

namespace {

// A graph-like store: n segments along a line, one arc per group of segments, and candidates.
class ShapeRecordsTest : public ::testing::Test {
 protected:
  void MakeSegments(std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
      // Each segment ends half a unit above the start of the next one, so starts and ends are
      // distinct points.
      CShapeSegment segment(CShapePoint{static_cast<double>(i), 0.0}, CShapePoint{static_cast<double>(i + 1), 0.5});
      // The length is set by hand to 1, 2, 3 and so on, not measured. A sum therefore tells which
      // segments were counted.
      segment.length = 1.0 + static_cast<double>(i);
      m_segments.Append(segment);
    }
  }
  // A new arc of segments [from, to), answered by its index.
  std::int64_t MakeArc(std::int64_t from, std::int64_t to, double coverage = 0.5) {
    // Fills the arc with easily told values. The radius 7 differs from the deviation 0.25 so that
    // a deviation replaced by the radius is noticed, and the signs are non-zero so that a piece
    // which received them differs from a default arc.
    CShapeArc arc;
    for (std::int64_t i = from; i < to; ++i) arc.segments.Append(CShapeSegmentRef{&m_segments, i});
    arc.coverage = coverage;
    arc.rank = coverage;
    arc.radius = 7.0;
    arc.fitDeviation = 0.25;
    arc.turnSign = -1;
    arc.polaritySign = 1;
    m_arcs.Append(arc);
    return m_arcs.GetSize() - 1;
  }
  // The reference returned points into the array and is good only until the next append, which may
  // move the elements. The candidate learns its index and array after it has been stored, when
  // both are final.
  CShapeCandidate& MakeCandidate() {
    m_candidates.Append(CShapeCandidate());
    const std::int64_t index = m_candidates.GetSize() - 1;
    m_candidates[index].AssignOwner(index, &m_candidates);
    return m_candidates[index];
  }
  CShapeSegment& Segment(std::int64_t i) { return m_segments[i]; }

  CShapeSegmentArray m_segments;
  CShapeArcArray m_arcs;
  CShapeCandidateArray m_candidates;
};

TEST_F(ShapeRecordsTest, ConstructionDefaults) {
  CShapeArc arc;
  EXPECT_EQ(arc.axisRatio, 1.0);
  // A new list grows by at least this step or by doubling, and it already has room for 16 entries
  // before anything is appended.
  EXPECT_EQ(arc.segments.GetGrowStep(), 16);
  EXPECT_EQ(arc.segments.GetGrowMultiplier(), 2);
  EXPECT_EQ(arc.segments.GetCapacity(), 16);
  EXPECT_EQ(arc.Owner(), nullptr);
  CShapeCandidate candidate;
  EXPECT_EQ(candidate.axisRatio, 1.0);
  EXPECT_EQ(candidate.settled, 0);
  EXPECT_EQ(candidate.arcs.GetCapacity(), 16);
  EXPECT_EQ(candidate.looseSegments.GetSize(), 0);
  CShapeSegment segment(CShapePoint{1, 2}, CShapePoint{3, 4});
  EXPECT_EQ(segment.polarity, 0);
  EXPECT_EQ(segment.visited, 0);
  EXPECT_EQ(segment.removed, 0);
  EXPECT_EQ(segment.end.y, 4.0);
}

// Describes an arc by its segment count and coverage, with the segments whose ends should be
// picked for a three-point fit.
struct FitPointsCase {
  const char* name;
  std::int64_t segments;
  double coverage;
  // (segment, true for P0 / false for P1) of the three points.
  std::int64_t first, second, third;
  bool secondIsStart;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const FitPointsCase& c, std::ostream* os) { *os << c.name; }

// Joins the record stores with the case parameter, so that each case works on fresh arrays.
class ShapeFitPointsTest : public ShapeRecordsTest, public ::testing::WithParamInterface<FitPointsCase> {};

TEST_P(ShapeFitPointsTest, ChoosesThreePoints) {
  const FitPointsCase& c = GetParam();
  MakeSegments(c.segments);
  const std::int64_t a = MakeArc(0, c.segments, c.coverage);
  CGrowArray<CShapePointRef> points;
  m_arcs[a].CollectFitPoints(points);
  ASSERT_EQ(points.GetSize(), 3);
  // Addresses are compared, not coordinates: the collected points must refer to the segments in
  // the store and not to copies.
  EXPECT_EQ(points[0].point, &Segment(c.first).start);
  EXPECT_EQ(points[1].point, c.secondIsStart ? &Segment(c.second).start : &Segment(c.second).end);
  EXPECT_EQ(points[2].point, &Segment(c.third).start);
  for (const CShapePointRef& p : points) EXPECT_EQ(p.weight, 1.0);
}

// Up to a coverage of 0.6 the points are the two ends of the arc and its middle. Above that, the
// expected numbers agree with a span of n x 0.6 / coverage: 10 x 0.6 / 0.8 = 7.5 is cut to 7, and
// the third point is half of that, 3. The span is at least 2, and with only two segments the end
// of the arc is used again.
INSTANTIATE_TEST_SUITE_P(Coverages, ShapeFitPointsTest,
                         ::testing::Values(FitPointsCase{"Half", 10, 0.5, 0, 9, 5, false},
                                           FitPointsCase{"AtLimit", 10, 0.6, 0, 9, 5, false},
                                           FitPointsCase{"Wide", 10, 0.8, 0, 7, 3, true},
                                           FitPointsCase{"NearlyFull", 10, 1.0, 0, 6, 3, true},
                                           FitPointsCase{"FloorOfTwo", 10, 4.0, 0, 2, 1, true},
                                           FitPointsCase{"TwoSegments", 2, 0.9, 0, 1, 1, false}),
                         [](const ::testing::TestParamInfo<FitPointsCase>& info) { return std::string(info.param.name); });

TEST_F(ShapeRecordsTest, MarkDoneConsumesOnce) {
  MakeSegments(6);
  const std::int64_t a = MakeArc(0, 4);
  CShapeCandidate& candidate = MakeCandidate();
  candidate.Start(a, &m_arcs);
  // Segment 5 is loose and segment 4 belongs to nothing, so the test can tell what MarkDone
  // reaches.
  candidate.AddLooseSegment(CShapeSegmentRef{&m_segments, 5});
  // The loose segment, of length 6, is not part of this sum.
  EXPECT_EQ(candidate.OwnedArcLength(), 1.0 + 2.0 + 3.0 + 4.0);
  candidate.MarkDone();
  EXPECT_EQ(candidate.done, 1);
  EXPECT_EQ(m_arcs[a].used, 1);
  for (std::int64_t i : {0, 1, 2, 3, 5}) EXPECT_EQ(Segment(i).removed, 1) << i;
  EXPECT_EQ(Segment(4).removed, 0);
  EXPECT_EQ(candidate.OwnedArcLength(), 0.0);
  // A second call finds the candidate done and touches nothing.
  m_arcs[a].used = 0;
  // The marks are cleared by hand so that a repeated MarkDone would be seen setting them again.
  Segment(5).removed = 0;
  candidate.MarkDone();
  EXPECT_EQ(m_arcs[a].used, 0);
  EXPECT_EQ(Segment(5).removed, 0);
}

TEST_F(ShapeRecordsTest, ReleaseLeavesArcsTakenByAnother) {
  MakeSegments(8);
  const std::int64_t a = MakeArc(0, 4, 0.4);
  const std::int64_t b = MakeArc(4, 8, 0.3);
  // Both candidates are created before any reference is taken, because the second append may move
  // the first.
  MakeCandidate();
  MakeCandidate();
  CShapeCandidate& first = m_candidates[0];
  CShapeCandidate& second = m_candidates[1];
  first.Start(a, &m_arcs);
  first.AddArcAt(b, &m_arcs);
  EXPECT_EQ(first.arcs.GetSize(), 2);
  first.AddArcAt(b, &m_arcs);  // already in the list
  EXPECT_EQ(first.arcs.GetSize(), 2);
  // Marks all eight segments while both arcs still belong to the first candidate, so the checks
  // after the release can tell whose marks were cleared.
  first.MarkSegments();
  first.settled = 1;
  second.AddArcAt(b, &m_arcs);  // takes the arc over
  // Losing an arc changes what the first candidate was computed from, so it no longer counts as
  // settled.
  EXPECT_EQ(first.settled, 0);
  EXPECT_EQ(m_arcs[b].Owner(), &second);

  first.Release();
  EXPECT_EQ(first.alive, 0);
  EXPECT_EQ(first.arcs.GetSize(), 0);
  // A released candidate gets its radius as residual. Its arc is treated likewise: the rank drops
  // to 0 and the deviation goes from 0.25 to the radius 7.
  EXPECT_EQ(first.fitResidual, first.radius);
  EXPECT_EQ(m_arcs[a].Owner(), nullptr);
  EXPECT_EQ(m_arcs[a].rank, 0.0);
  EXPECT_EQ(m_arcs[a].fitDeviation, 7.0);
  for (std::int64_t i = 0; i < 4; ++i) EXPECT_EQ(Segment(i).visited, 0) << i;
  // The other candidate's arc keeps its owner, rank and marks.
  EXPECT_EQ(m_arcs[b].Owner(), &second);
  EXPECT_EQ(m_arcs[b].rank, 0.3);
  for (std::int64_t i = 4; i < 8; ++i) EXPECT_EQ(Segment(i).visited, 1) << i;
}

TEST_F(ShapeRecordsTest, StartTakesTheArc) {
  MakeSegments(3);
  const std::int64_t a = MakeArc(0, 3, 0.45);
  m_arcs[a].centreX = 3.0;
  m_arcs[a].centreY = 4.0;
  m_arcs[a].further = 9.0;
  m_arcs[a].constrained = 1;
  CShapeCandidate& candidate = MakeCandidate();
  // A leftover value is planted here to show that Start resets the overlap instead of keeping it.
  candidate.overlap = 2.0;
  candidate.Start(a, &m_arcs);
  EXPECT_EQ(candidate.alive, 1);
  // The arc's coverage of 0.45 is also its rank, and the candidate shows it as both score and
  // coverage.
  EXPECT_EQ(candidate.score, 0.45);
  EXPECT_EQ(candidate.coverage, 0.45);
  EXPECT_EQ(candidate.fitResidual, 0.25);
  EXPECT_EQ(candidate.radius, 7.0);
  EXPECT_EQ(candidate.centreY, 4.0);
  EXPECT_EQ(candidate.further, 9.0);
  EXPECT_EQ(candidate.constrained, 1);
  EXPECT_EQ(candidate.polaritySign, 1);
  EXPECT_EQ(candidate.overlap, 0.0);
  EXPECT_EQ(m_arcs[a].Owner(), &candidate);
}

TEST_F(ShapeRecordsTest, SplitWithoutEndPieces) {
  MakeSegments(6);
  const std::int64_t a = MakeArc(0, 6);
  m_arcs[a].MarkSegments();
  // The last segment is marked removed after the arc has been marked visited, which sets up the
  // one segment that the split must not unmark.
  Segment(5).removed = 1;
  Segment(5).visited = 1;
  CShapeArc first, middle, last;
  // The cuts give the ranges [0, 1), [1, 5) and [5, 6). Both end pieces would have a single
  // segment, so they stay empty and keep their default signs, and the live segment 0 loses its
  // visited mark.
  m_arcs[a].Split(1, 5, first, middle, last);
  EXPECT_EQ(first.segments.GetSize(), 0);
  EXPECT_EQ(last.segments.GetSize(), 0);
  ASSERT_EQ(middle.segments.GetSize(), 4);
  EXPECT_EQ(middle.segments[0].index, 1);
  EXPECT_EQ(middle.turnSign, -1);
  EXPECT_EQ(middle.polaritySign, 1);
  EXPECT_EQ(first.turnSign, 0);
  EXPECT_EQ(Segment(0).visited, 0);
  EXPECT_EQ(Segment(5).visited, 1);  // removed: left as it is
  for (std::int64_t i = 1; i < 5; ++i) EXPECT_EQ(Segment(i).visited, 1);
  // The arc that was split is emptied and gets rank 0 and its radius as deviation, just like an
  // arc let go by Release.
  EXPECT_EQ(m_arcs[a].segments.GetSize(), 0);
  EXPECT_EQ(m_arcs[a].rank, 0.0);
  EXPECT_EQ(m_arcs[a].fitDeviation, 7.0);
}

TEST_F(ShapeRecordsTest, SplitIntoThree) {
  MakeSegments(7);
  const std::int64_t a = MakeArc(0, 7);
  CShapeArc first, middle, last;
  // Here the ranges are [0, 2), [2, 4) and [4, 7). End pieces of two and three segments are long
  // enough to be kept, and they take over the signs of the arc.
  m_arcs[a].Split(2, 4, first, middle, last);
  EXPECT_EQ(first.segments.GetSize(), 2);
  EXPECT_EQ(middle.segments.GetSize(), 2);
  ASSERT_EQ(last.segments.GetSize(), 3);
  EXPECT_EQ(last.segments[0].index, 4);
  EXPECT_EQ(last.turnSign, -1);
}

TEST_F(ShapeRecordsTest, CopiesAreDeep) {
  MakeSegments(4);
  const std::int64_t a = MakeArc(0, 4);
  CShapeCandidate& source = MakeCandidate();
  source.Start(a, &m_arcs);
  source.AddLooseSegment(CShapeSegmentRef{&m_segments, 3});
  source.tolerance = 1.5;
  CShapeCandidate copy(source);
  EXPECT_EQ(copy.tolerance, 1.5);
  // The copy keeps the index of its source. Its lists are its own, but their entries still refer
  // to the same arcs and segments.
  EXPECT_EQ(copy.self, source.self);
  copy.arcs.SetSize(0);
  copy.looseSegments.Append(CShapeSegmentRef{&m_segments, 0});
  EXPECT_EQ(source.arcs.GetSize(), 1);
  EXPECT_EQ(source.looseSegments.GetSize(), 1);
  CShapeCandidate assigned;
  assigned = source;
  // Assignment carries the growth setting over along with the contents.
  EXPECT_EQ(assigned.arcs.GetGrowStep(), source.arcs.GetGrowStep());
  assigned.looseSegments.SetSize(0);
  EXPECT_EQ(source.looseSegments.GetSize(), 1);

  CShapeArc arcCopy(m_arcs[a]);
  arcCopy.segments.SetSize(1);
  EXPECT_EQ(m_arcs[a].segments.GetSize(), 4);
  EXPECT_EQ(arcCopy.segments.GetGrowStep(), m_arcs[a].segments.GetGrowStep());
}

TEST_F(ShapeRecordsTest, RemovedAndLooseSegmentLists) {
  MakeSegments(6);
  const std::int64_t a = MakeArc(0, 3);
  CShapeCandidate& candidate = MakeCandidate();
  candidate.Start(a, &m_arcs);
  for (std::int64_t i : {3, 4, 5}) candidate.AddLooseSegment(CShapeSegmentRef{&m_segments, i});
  EXPECT_FALSE(candidate.HasRemovedSegment());
  Segment(1).removed = 1;
  EXPECT_TRUE(candidate.HasRemovedSegment());
  // Segment 1, of length 2, is still listed but no longer counted, which leaves 1 + 3.
  // DropRemovedSegments then takes it out of the list and keeps the order of the others.
  EXPECT_EQ(m_arcs[a].TotalLength(), 1.0 + 3.0);
  m_arcs[a].DropRemovedSegments();
  ASSERT_EQ(m_arcs[a].segments.GetSize(), 2);
  EXPECT_EQ(m_arcs[a].segments[1].index, 2);

  Segment(4).removed = 1;
  candidate.DropRemovedLooseSegments();
  ASSERT_EQ(candidate.looseSegments.GetSize(), 2);
  EXPECT_EQ(candidate.looseSegments[1].index, 5);
  // Of the remaining loose segments 3 and 5 only the second is marked visited, so it is the one
  // that is kept.
  Segment(5).visited = 1;
  candidate.KeepVisitedLooseSegments();
  ASSERT_EQ(candidate.looseSegments.GetSize(), 1);
  EXPECT_EQ(candidate.looseSegments[0].index, 5);
  candidate.settled = 1;
  // Dropping the loose segments also clears their visited marks and makes the candidate unsettled,
  // since its contents have changed.
  candidate.DropLooseSegments();
  EXPECT_EQ(candidate.settled, 0);
  EXPECT_EQ(Segment(5).visited, 0);
  EXPECT_EQ(candidate.looseSegments.GetSize(), 0);

  candidate.DetachArcs();
  EXPECT_EQ(m_arcs[a].Owner(), nullptr);
  EXPECT_EQ(candidate.arcs.GetSize(), 0);
}

// A result of -1 puts the first argument ahead of the second. Candidates with a higher score
// therefore come first, and arcs of equal rank compare as 0 with no further criterion.
TEST(ShapeOrderingTest, ThreeWayComparisons) {
  EXPECT_EQ(CompareDoublesFalling(2.0, 1.0), -1);
  EXPECT_EQ(CompareDoublesFalling(1.0, 2.0), 1);
  EXPECT_EQ(CompareDoublesFalling(1.0, 1.0), 0);
  EXPECT_EQ(CompareDoublesRising(1.0, 2.0), -1);
  EXPECT_EQ(CompareDoublesRising(2.0, 1.0), 1);
  EXPECT_EQ(CompareDoublesRising(2.0, 2.0), 0);
  // The first four values point the other way, so the comparison passes only if it looks at the
  // fifth alone.
  const double low[5] = {9, 9, 9, 9, 1};
  const double high[5] = {0, 0, 0, 0, 2};
  EXPECT_EQ(CompareByFifthValue(low, high), -1);
  EXPECT_EQ(CompareByFifthValue(high, low), 1);
  CShapeCandidateArray candidates(2);
  candidates[0].score = 0.3;
  candidates[1].score = 0.8;
  EXPECT_EQ(CompareCandidatesByScore({&candidates, 0}, {&candidates, 1}), 1);
  EXPECT_EQ(CompareCandidatesByScore({&candidates, 1}, {&candidates, 0}), -1);
  CShapeArcArray arcs(2);
  arcs[0].rank = 0.9;
  arcs[1].rank = 0.9;
  EXPECT_EQ(CompareArcsByRank({&arcs, 0}, {&arcs, 1}), 0);
}

struct FoldCase {
  const char* name;
  double a, reference;
  double foldedA, foldedReference;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class ShapeFoldAngleTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(ShapeFoldAngleTest, Folds) {
  const FoldCase& c = GetParam();
  double a = c.a;
  double reference = c.reference;
  // Both angles are passed by reference and may be changed, so the test works on copies of the
  // case values.
  FoldAngleDifference(a, reference);
  EXPECT_NEAR(a, c.foldedA, 1e-12);
  EXPECT_NEAR(reference, c.foldedReference, 1e-12);
}

constexpr double kPi = 3.141592653589793;

// Angles more than pi / 2 from zero are shifted by pi: 3.0 becomes about -0.14 and -3.0 about
// 0.14. Both arguments can shift in one call, as with -2.9 and -2.0, which become about 0.24 and
// 1.14.
INSTANTIATE_TEST_SUITE_P(Angles, ShapeFoldAngleTest,
                         ::testing::Values(FoldCase{"Near", 0.1, 0.2, 0.1, 0.2},
                                           FoldCase{"FlipsDown", 3.0, 0.0, 3.0 - kPi, 0.0},
                                           FoldCase{"FlipsUpAtZero", -3.0, 0.0, -3.0 + kPi, 0.0},
                                           FoldCase{"ReferenceFolded", 0.0, 3.0, 0.0, 3.0 - kPi},
                                           FoldCase{"ReferenceFoldedUp", -2.9, -2.0, -2.9 + kPi, -2.0 + kPi}),
                         [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

TEST(ShapeAngleTest, AlignPointAndReplace) {
  double a = 0.1;
  // The angle moves in whole steps of pi until it is within pi / 2 of the target. A distance of
  // 2.5 pi takes two steps up, and one of -1.5 pi takes one step down.
  AlignAngleTo(a, 0.1 + 2.5 * kPi);
  EXPECT_NEAR(a, 0.1 + 2.0 * kPi, 1e-12);
  a = 0.1;
  AlignAngleTo(a, 0.1 - 1.5 * kPi);
  EXPECT_NEAR(a, 0.1 - kPi, 1e-12);
  // The angle is measured towards growing y: a quarter turn from the centre (1, 2) with radius 3
  // gives (1, 2 + 3).
  const CShapePoint p = PointOnCircle(CShapePoint{1.0, 2.0}, 3.0, kPi / 2.0);
  EXPECT_NEAR(p.x, 1.0, 1e-12);
  EXPECT_NEAR(p.y, 5.0, 1e-12);
  // All three integers are 0, so the replacement can only go by address. Both entries for x are
  // replaced, not just the first.
  int x = 0, y = 0, z = 0;
  CGrowArray<int*> list;
  list.Append(&x);
  list.Append(&y);
  list.Append(&x);
  ReplaceInList(&x, &z, list);
  EXPECT_EQ(list[0], &z);
  EXPECT_EQ(list[1], &y);
  EXPECT_EQ(list[2], &z);
}

}  // namespace
