/*
 * Verifies how much of a circle's or ellipse's outline is covered by segments, arcs and whole
 * candidates, as a fraction of one turn. It starts with the static helpers for intervals and
 * angles, then measures single arcs, and then candidates whose arcs may overlap. In a candidate,
 * outline shared by two parts is taken from the coverage of both and added to the overlap. The
 * merge and conflict decisions at the end rest on the same angular intervals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "simpleshape/finder/shape_coverage.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

// The ends lie on the circle at the two angles, and from greater than to gives a clockwise
// segment. The length is the straight distance between the ends and not the arc's: at radius 10, a
// range of 90 degrees gives about 14.14.
CShapeSegment Chord(const CShapePoint& centre, double radius, double from, double to) {
  CShapeSegment s(PointOnCircle(centre, radius, from), PointOnCircle(centre, radius, to));
  s.length = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
  return s;
}

TEST(ShapeCoverageTest, IntervalOverlapOfEveryWrapCase) {
  struct Case {
    const char* name;
    double a0, a1, b0, b1;  // degrees
    double overlap;
    double start;
  };
  // An interval whose end is smaller than its start passes angle 0. In AWraps, 350 to 10 and 0 to
  // 20 share 0 to 10, so the overlap is 10 and starts at 0. In BothWrap, 350 to 20 and 340 to 10
  // share 350 to 10, which makes 20 starting at 350.
  const Case cases[] = {
      {"AWraps", 350, 10, 0, 20, 10, 0},
      {"Touching", 10, 20, 20, 30, 0, 20},
      {"Inside", 12, 18, 10, 30, 6, 12},
      {"Containing", 5, 40, 10, 30, 20, 10},
      {"BWraps", 0, 20, 350, 10, 10, 0},
      {"BothWrap", 350, 20, 340, 10, 20, 350},
      {"Apart", 10, 20, 40, 50, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to -1 degree so that the row Apart can show that start is left alone when nothing is
    // shared. Touching intervals have an overlap of 0 too, but they do set it, to 20.
    double start = -kDeg;
    const double overlap = CShapeCoverage::IntervalOverlap(c.a0 * kDeg, c.a1 * kDeg, c.b0 * kDeg, c.b1 * kDeg, start);
    EXPECT_NEAR(overlap / kDeg, c.overlap, 1e-9);
    EXPECT_NEAR(start / kDeg, c.start, 1e-9);
  }
}

TEST(ShapeCoverageTest, CoverageOfAnExtentAboutCirclesAndEllipses) {
  // With a ratio of 1 the place on the outline and the orientation of 0.3 make no difference: an
  // extent of 0.5 radians is 0.5 / (2 * pi) of a turn, about 0.0796.
  for (const double start : {0.0, 1.0, 2.5, 5.0}) {
    EXPECT_DOUBLE_EQ(CShapeCoverage::CoverageOfExtent(start, 0.5, 1.0, 0.3), 0.5 * 0.15915494309189535);
  }
  EXPECT_EQ(CShapeCoverage::CoverageOfExtent(1.0, 0.0, 2.0, 0.0), 0.0);
  // Ratio 2: the same extent counts more near the end of the first axis than near the second.
  const double nearFirst = CShapeCoverage::CoverageOfExtent(0.0, 0.2, 2.0, 0.0);
  const double nearSecond = CShapeCoverage::CoverageOfExtent(kPi / 2 - 0.1, 0.2, 2.0, 0.0);
  EXPECT_NE(nearFirst, nearSecond);
  EXPECT_NEAR(CShapeCoverage::CoverageOfExtent(0.3, 0.2, 2.0, 0.3), nearFirst, 1e-12) << "relative to the orientation";
  // A quarter of an ellipse is a quarter turn whatever the ratio.
  EXPECT_NEAR(CShapeCoverage::CoverageOfExtent(0.0, kPi / 2, 3.0, 0.0), 0.25, 1e-12);
  EXPECT_EQ(CShapeCoverage::EllipseAngle(kPi / 2 + 1e-4, 3.0), kPi / 2) << "near a quarter turn";
  // The tangent of 45 degrees is 1, so a ratio of 2 turns the angle into atan(2), about 63.4
  // degrees.
  EXPECT_NEAR(CShapeCoverage::EllipseAngle(kPi / 4, 2.0), std::atan(2.0), 1e-15);
}

TEST(ShapeCoverageTest, AngularExtentAndItsRefusals) {
  const CShapePoint centre{0.0, 0.0};
  double start = -1.0, end = -1.0;
  // Ending at 370 degrees makes the segment run counter-clockwise through angle 0. The extent is
  // 20 degrees although the stored end, 10, is smaller than the stored start, 350.
  const CShapeSegment ccw = Chord(centre, 10.0, 350 * kDeg, 370 * kDeg);
  EXPECT_NEAR(CShapeCoverage::AngularExtent(ccw, centre, start, end, 1), 20 * kDeg, 1e-12);
  EXPECT_NEAR(start / kDeg, 350.0, 1e-9);
  EXPECT_NEAR(end / kDeg, 10.0, 1e-9) << "the interval passes angle 0";
  EXPECT_EQ(CShapeCoverage::AngularExtent(ccw, centre, start, end, -1), 0.0) << "direction -1 refuses it";
  const CShapeSegment cw = Chord(centre, 10.0, 40 * kDeg, 30 * kDeg);
  EXPECT_NEAR(CShapeCoverage::AngularExtent(cw, centre, start, end, -1), 10 * kDeg, 1e-12);
  EXPECT_NEAR(start / kDeg, 30.0, 1e-9) << "stored counter-clockwise from the end point";
  EXPECT_EQ(CShapeCoverage::AngularExtent(cw, centre, start, end, 1), 0.0);
  // Direction 0 takes a segment whichever way it turns. Directions 1 and -1 give 0.0 for one that
  // turns the other way.
  EXPECT_NEAR(CShapeCoverage::AngularExtent(cw, centre, start, end, 0), 10 * kDeg, 1e-12);

  // A segment along one ray makes the arc's measurement fail.
  CShapeSegmentArray segments;
  segments.Append(Chord(centre, 10.0, 0.0, 0.3));
  // Both ends lie at 45 degrees seen from the centre, so the segment has no angular extent.
  segments.Append(CShapeSegment({12.0, 12.0}, {15.0, 15.0}));
  CShapeArc arc;
  arc.turnSign = 1;
  arc.segments.Append(CShapeSegmentRef{&segments, 0});
  ASSERT_TRUE(CShapeCoverage::MeasureArc(arc, centre, 1.0, 0.0));
  EXPECT_NEAR(arc.coverage, 0.3 * 0.15915494309189535, 1e-12);
  arc.segments.Append(CShapeSegmentRef{&segments, 1});
  EXPECT_FALSE(CShapeCoverage::MeasureArc(arc, centre, 1.0, 0.0));
  // A failed measurement resets the coverage and does not keep the part that the first segment had
  // contributed.
  EXPECT_EQ(arc.coverage, 0.0);
  // The arc refers to its segments by array and index, so a mark set in the array is seen through
  // the arc without touching the arc itself.
  segments[1].removed = 1;
  EXPECT_TRUE(CShapeCoverage::MeasureArc(arc, centre, 1.0, 0.0)) << "removed segments are skipped";
}

// A candidate of arcs on the circle of radius 10 about (3, 4), each given as a range of degrees
// cut into three segments.
class ShapeCandidateCoverageTest : public ::testing::Test {
 protected:
  void SetUp() override { m_segments.Reserve(64); }
  // Cuts the range into equal thirds, so 0 to 90 becomes chords over 0 to 30, 30 to 60 and 60 to
  // 90. Use from less than to, because turnSign is fixed at 1, the counter-clockwise direction.
  void AddArc(double from, double to) {
    const std::int64_t index = m_arcs.GetSize();
    m_arcs.SetSize(index + 1);
    CShapeArc& arc = m_arcs[index];
    arc.turnSign = 1;
    arc.centreX = 3.0;
    arc.centreY = 4.0;
    for (int i = 0; i < 3; ++i) {
      const double a = (from + (to - from) * i / 3.0) * kDeg, b = (from + (to - from) * (i + 1) / 3.0) * kDeg;
      m_segments.Append(Chord(kCentre, 10.0, a, b));
      arc.segments.Append(CShapeSegmentRef{&m_segments, m_segments.GetSize() - 1});
    }
  }
  // Collects the arcs that exist at the time of the call, so AddArc has to come first. The
  // returned reference points into m_candidates, and the candidate refers to the fixture's arcs,
  // so later edits of an arc show through.
  CShapeCandidate& Candidate() {
    m_candidates.SetSize(1);
    CShapeCandidate& c = m_candidates[0];
    c.centreX = kCentre.x;
    c.centreY = kCentre.y;
    for (std::int64_t i = 0; i < m_arcs.GetSize(); ++i) c.arcs.Append(CShapeArcRef{&m_arcs, i});
    c.AssignOwner(0, &m_candidates);
    return c;
  }
  static constexpr CShapePoint kCentre{3.0, 4.0};
  CShapeSegmentArray m_segments;
  CShapeArcArray m_arcs;
  CShapeCandidateArray m_candidates;
  CShapeCoverage m_coverage;
};

TEST_F(ShapeCandidateCoverageTest, TwoArcsOnOneQuarterCountNowhere) {
  AddArc(0, 90);
  AddArc(0, 90);
  CShapeCandidate& c = Candidate();
  ASSERT_TRUE(m_coverage.MeasureCandidate(c));
  EXPECT_LE(c.coverage, 1.0);
  EXPECT_NEAR(c.coverage, 0.0, 1e-9) << "doubly traced outline counts nowhere";
  // Each arc covers 0.25 and loses all of it to the other, which leaves a coverage of 0 and an
  // overlap of 0.25 + 0.25.
  EXPECT_NEAR(c.overlap, 0.5, 1e-9) << "each arc's shared quarter";
  EXPECT_TRUE(m_coverage.CandidateArcsConflict(c));
}

TEST_F(ShapeCandidateCoverageTest, DisjointArcsAddUpAndTheExcessGoesToTheOverlap) {
  AddArc(0, 90);
  AddArc(180, 270);
  CShapeCandidate& c = Candidate();
  ASSERT_TRUE(m_coverage.MeasureCandidate(c));
  EXPECT_NEAR(c.coverage, 0.5, 1e-9);
  EXPECT_NEAR(c.overlap, 0.0, 1e-12);
  EXPECT_FALSE(m_coverage.CandidateArcsConflict(c));
  // Loose segments that cover the rest and more: the coverage stops at 1.
  m_segments.Append(Chord(kCentre, 10.0, 85 * kDeg, 185 * kDeg));
  m_segments.Append(Chord(kCentre, 10.0, 265 * kDeg, 365 * kDeg));
  c.AddLooseSegment(CShapeSegmentRef{&m_segments, m_segments.GetSize() - 2});
  c.AddLooseSegment(CShapeSegmentRef{&m_segments, m_segments.GetSize() - 1});
  // Set back so that the overlap expected below comes from the second measurement alone.
  c.overlap = 0.0;
  ASSERT_TRUE(m_coverage.MeasureCandidate(c));
  // Each loose segment shares 5 degrees with each arc it meets, and both sides lose the share.
  EXPECT_NEAR(c.coverage, 340.0 / 360.0, 1e-9);
  // The parts add up to 90 + 90 + 100 + 100 = 380 degrees. There are four shared stretches of 5
  // degrees, each lost on two sides, so 40 degrees move to the overlap and 340 remain.
  EXPECT_NEAR(c.overlap, 40.0 / 360.0, 1e-9);
}

TEST_F(ShapeCandidateCoverageTest, TheCoverageStopsAtOneTurn) {
  AddArc(0, 120);
  AddArc(120, 240);
  AddArc(240, 360);
  CShapeCandidate& c = Candidate();
  // A loose segment that no arc overlaps counts in full: the sum passes one turn.
  CShapeSegmentArray extra;
  extra.Append(Chord(kCentre, 10.0, 30 * kDeg, 40 * kDeg));
  c.AddLooseSegment(CShapeSegmentRef{&extra, 0});
  // Rebuilds the first arc with a gap from 30 to 40 degrees, the stretch that the loose segment
  // covers. The parts are then 30 + 80 + 10 + 120 + 120 = 360 degrees with nothing shared.
  m_arcs[0].segments.SetSize(0);
  m_segments.Append(Chord(kCentre, 10.0, 0.0, 30 * kDeg));
  m_segments.Append(Chord(kCentre, 10.0, 40 * kDeg, 120 * kDeg));
  m_arcs[0].segments.Append(CShapeSegmentRef{&m_segments, m_segments.GetSize() - 2});
  m_arcs[0].segments.Append(CShapeSegmentRef{&m_segments, m_segments.GetSize() - 1});
  ASSERT_TRUE(m_coverage.MeasureCandidate(c));
  EXPECT_NEAR(c.coverage, 1.0, 1e-9);
  EXPECT_LE(c.coverage, 1.0);
  EXPECT_NEAR(c.overlap, 0.0, 1e-9);
}

TEST_F(ShapeCandidateCoverageTest, MergingWithAndWithoutASecondCandidate) {
  AddArc(0, 90);
  CShapeCandidate& a = Candidate();
  CVector shape(6);
  shape[0] = kCentre.x;
  shape[1] = kCentre.y;
  // The axes are 10.005 and 10.0, and the orientation is 0.4. The call writes into this vector, so
  // the later calls in the loop start from the snapped circle.
  shape[2] = 10.005;
  shape[3] = 10.0;
  shape[4] = 0.4;
  double coverageA = -1.0, coverageB = -1.0;
  // With no second candidate the answer is false and the second coverage is set to 0.0, so the
  // -1.0 put in before does not survive.
  EXPECT_FALSE(m_coverage.CandidatesMergeable(a, nullptr, shape, coverageA, coverageB));
  EXPECT_NEAR(coverageA, 0.25, 1e-9) << "the first candidate's coverage still comes out";
  EXPECT_EQ(coverageB, 0.0);
  EXPECT_EQ(shape[3], 10.005) << "a ratio of 1.0005 is snapped to a circle";
  EXPECT_EQ(shape[4], 0.0);

  // A second candidate on the opposite quarter merges; one on the same quarter does not.
  for (const double from : {180.0, 10.0}) {
    SCOPED_TRACE(from);
    CShapeSegmentArray segments;
    CShapeArcArray arcs;
    arcs.SetSize(1);
    arcs[0].turnSign = 1;
    for (int i = 0; i < 3; ++i) {
      segments.Append(Chord(kCentre, 10.0, (from + 30.0 * i) * kDeg, (from + 30.0 * (i + 1)) * kDeg));
      arcs[0].segments.Append(CShapeSegmentRef{&segments, i});
    }
    CShapeCandidateArray others;
    others.SetSize(1);
    others[0].arcs.Append(CShapeArcRef{&arcs, 0});
    others[0].AssignOwner(0, &others);
    const bool mergeable = m_coverage.CandidatesMergeable(a, &others[0], shape, coverageA, coverageB);
    EXPECT_EQ(mergeable, from == 180.0);
    if (from == 180.0) {
      EXPECT_NEAR(coverageB, 0.25, 1e-9);
    }
  }
}

TEST_F(ShapeCandidateCoverageTest, ConflictsOfArcsAndCandidates) {
  AddArc(0, 90);
  CShapeCandidate& c = Candidate();
  ASSERT_TRUE(m_coverage.MeasureCandidate(c));
  // An arc over the candidate's quarter conflicts, one over the next quarter does not.
  for (const double from : {20.0, 90.0}) {
    SCOPED_TRACE(from);
    CShapeSegmentArray segments;
    CShapeArc arc;
    arc.turnSign = 1;
    for (int i = 0; i < 3; ++i) {
      segments.Append(Chord(kCentre, 10.0, (from + 20.0 * i) * kDeg, (from + 20.0 * (i + 1)) * kDeg));
      arc.segments.Append(CShapeSegmentRef{&segments, i});
    }
    double arcCoverage = 0.0;
    EXPECT_EQ(m_coverage.ArcConflictsWithCandidate(c, arc, true), from == 20.0);
    EXPECT_EQ(m_coverage.ArcOverlapsCandidate(c, arc, arcCoverage, true), from == 20.0);
    if (from == 90.0) {
      EXPECT_NEAR(arcCoverage, 60.0 / 360.0, 1e-9);
    }
    EXPECT_EQ(m_coverage.ArcsConflictAboutCentre(m_arcs[0], arc, kCentre), from == 20.0);
    EXPECT_EQ(m_coverage.FirstSegmentsOverlap(m_arcs[0], arc, false), from == 20.0);
    // The segments stay as they were and only the sign is reversed, so they now disagree with the
    // arc's direction. That is a conflict even for the arc that shares no outline.
    arc.turnSign = -1;
    EXPECT_TRUE(m_coverage.ArcConflictsWithCandidate(c, arc, true)) << "turning the wrong way about the centre";
  }
}

TEST(ShapeCoverageTest, OfferedHelpers) {
  const CShapePoint centre{1.0, 1.0};
  // The point lies straight below the centre. The angle comes out as 270 degrees and not as -90.
  EXPECT_NEAR(CShapeCoverage::PolarAngle({1.0, 0.0}, centre), 1.5 * kPi, 1e-15);
  EXPECT_EQ(CShapeCoverage::CompareAbsolute(-2.0, 1.0), 1);
  EXPECT_EQ(CShapeCoverage::CompareAbsolute(-1.0, 1.0), 0);
  EXPECT_EQ(CShapeCoverage::CompareAbsolute(0.5, -1.0), -1);
  CShapeSegmentArray segments;
  segments.Append(Chord(centre, 5.0, 0.0, kPi / 2));
  segments.Append(Chord(centre, 5.0, kPi / 2, kPi));
  CShapeArc arc;
  for (std::int64_t i = 0; i < 2; ++i) arc.segments.Append(CShapeSegmentRef{&segments, i});
  EXPECT_NEAR(CShapeCoverage::ChainCoverage(arc, centre), 0.5, 1e-12);
  EXPECT_NEAR(CShapeCoverage::SegmentCoverage(segments[0], centre, 1.0, 0.0, 0), 0.25, 1e-12);
  // The segment turns counter-clockwise, so direction -1 gives it no coverage, while direction 0
  // above accepts the other one in full.
  EXPECT_EQ(CShapeCoverage::SegmentCoverage(segments[1], centre, 1.0, 0.0, -1), 0.0);
  EXPECT_NEAR(CShapeCoverage::SegmentCoverageSum(arc), 0.25, 1e-12);
}

}  // namespace
