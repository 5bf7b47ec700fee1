/*
 * Checks circle and ellipse fitting, scoring and candidate refitting on points generated from
 * known circles, so the expected values can be worked out by hand. The first tests pass plain
 * point lists, conic coefficients or numbers to the algorithm. The fixture tests build layered
 * records instead: segments name chain points by index, arcs refer to segments, and candidates
 * refer to arcs. A test then changes one record, such as a segment's removed flag, and calls the
 * algorithm again to see what is refitted, kept or released.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "simpleshape/finder/shape_algorithm.h"
#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"

namespace {

constexpr double kPi = 3.141592653589793;
const CShapePoint kCentre{3.0, 4.0};

// The list stores pointers into the caller's vector, so that vector must outlive the list. Every
// point gets the same weight of 1.0.
CShapePointList ListOf(const std::vector<CShapePoint>& points) {
  CShapePointList list;
  for (const CShapePoint& p : points) list.Append(CShapePointRef{&p, 1.0});
  return list;
}

TEST(ShapeAlgorithmFitTest, FivePointsOnACircle) {
  std::vector<CShapePoint> points;
  // Angles run from 0 to 1.6 radians, about 92 degrees, so the whole circle has to be recovered
  // from roughly a quarter of it.
  for (int i = 0; i < 5; ++i) points.push_back(PointOnCircle(kCentre, 10.0, 0.4 * i));
  CShapeAlgorithm algorithm;
  // Slots 0 and 1 take the centre and 2 and 3 the two radii; SnapShape reads 4 as the orientation
  // and 5 as the constrained flag. Filling with -1 makes a slot the fit never wrote show up in the
  // checks.
  CVector shape(6, -1.0);
  double deviation = -1.0;
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, 5, shape, deviation));
  EXPECT_NEAR(shape[0], 3.0, 1e-9);
  EXPECT_NEAR(shape[1], 4.0, 1e-9);
  EXPECT_NEAR(shape[2], 10.0, 1e-9);
  EXPECT_NEAR(shape[3], 10.0, 1e-9);
  EXPECT_EQ(shape[5], 0.0);
  EXPECT_NEAR(deviation, 0.0, 1e-9);
  CShapeArc arc;
  // A non-zero start value, so the 0.0 expected below proves that SnapShape writes the orientation
  // for a circle too.
  arc.orientation = 2.0;
  CShapeAlgorithm::SnapShape(shape, arc);
  EXPECT_EQ(arc.axisRatio, 1.0);
  EXPECT_EQ(arc.orientation, 0.0);
  EXPECT_EQ(arc.radius, shape[2]);
}

TEST(ShapeAlgorithmFitTest, NoisyPointsAndCollinearPoints) {
  // The seed fixes the engine's sequence, but normal_distribution may turn it into different
  // values in different standard libraries, hence the loose bounds below.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.3);
  std::vector<CShapePoint> points;
  for (int i = 0; i < 200; ++i) {
    const CShapePoint p = PointOnCircle({50.0, 40.0}, 25.0, 2.0 * kPi * i / 200.0);
    points.push_back(CShapePoint{p.x + noise(random), p.y + noise(random)});
  }
  CShapeAlgorithm algorithm;
  CVector shape(6, 0.0);
  double deviation = 0.0;
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, 200, shape, deviation));
  EXPECT_NEAR(shape[0], 50.0, 0.1);
  EXPECT_NEAR(shape[1], 40.0, 0.1);
  EXPECT_NEAR(shape[2], 25.0, 0.1);
  // Noise of 0.3 on each axis leaves a radial spread of about 0.3, which the two bounds enclose.
  EXPECT_GT(deviation, 0.2);
  EXPECT_LT(deviation, 0.5);

  std::vector<CShapePoint> line;
  // Points on the line y = 7 determine no finite circle, so the fit has to report failure.
  for (int i = 0; i < 6; ++i) line.push_back(CShapePoint{2.0 * i, 7.0});
  CVector untouched(6, 0.0);
  EXPECT_FALSE(algorithm.Fit(ListOf(line), 0, 6, untouched));
  // A failed fit must still leave numbers in the vector, because a NaN would spread into whatever
  // is computed from it.
  for (std::int64_t i = 0; i < 6; ++i) EXPECT_FALSE(std::isnan(untouched[i])) << i;
  std::vector<CShapePoint> same(5, CShapePoint{1.0, 1.0});
  EXPECT_FALSE(algorithm.Fit(ListOf(same), 0, 5, untouched)) << "points in one place";
}

TEST(ShapeAlgorithmFitTest, ConicsAndTheirShapes) {
  CVector shape(6, 0.0);
  // (x - 1)^2 / 4 + (y + 2)^2 = 1 times 4: x^2 + 4 y^2 - 2 x + 16 y + 13 = 0.
  ASSERT_TRUE(CShapeAlgorithm::EllipseFromConic(1.0, 0.0, 4.0, -2.0, 16.0, 13.0, shape));
  EXPECT_NEAR(shape[0], 1.0, 1e-12);
  EXPECT_NEAR(shape[1], -2.0, 1e-12);
  // Moving the origin to the centre turns the constant into 13 - 1 - 16 = -4, so the half axes are
  // sqrt(4 / 4) = 1 along y and sqrt(4 / 1) = 2 along x. The first radius is therefore not
  // necessarily the longer one.
  EXPECT_NEAR(shape[2], 1.0, 1e-12) << "along the axis of the larger coefficient";
  EXPECT_NEAR(shape[3], 2.0, 1e-12);
  EXPECT_FALSE(CShapeAlgorithm::EllipseFromConic(1.0, 0.0, 1.0, 0.0, 0.0, 1.0, shape)) << "x^2 + y^2 + 1 = 0";
  CShapeArc arc;
  // The axis ratio is slot 2 over slot 3, here 20 / 10 = 2. With unequal radii the orientation is
  // kept, unlike in the circle case.
  shape[2] = 20.0;
  shape[3] = 10.0;
  shape[4] = 0.7;
  shape[5] = 1.0;
  CShapeAlgorithm::SnapShape(shape, arc);
  EXPECT_EQ(arc.axisRatio, 2.0);
  EXPECT_EQ(arc.orientation, 0.7);
  EXPECT_EQ(arc.constrained, 1);
}

TEST(ShapeAlgorithmScoreTest, SizeScores) {
  CShapeAlgorithm algorithm;
  algorithm.SetFactors(0.25, 1.0);
  // For radius 20, ratio 1 and these factors the deviation limit is 10. A deviation that reaches
  // it scores zero whatever the coverage.
  for (const double coverage : {0.1, 0.5, 1.0}) EXPECT_EQ(algorithm.WeightedSizeScore(coverage, 20.0, 1.0, 10.0), 0.0);
  EXPECT_DOUBLE_EQ(algorithm.WeightedSizeScore(0.8, 20.0, 1.0, 2.0), 0.8 * (1.0 - 2.0 / 10.0));
  // Here four times the deviation is set against the same limit of 10: a deviation of 1 gives 1 -
  // 4 / 10, while 10 would give 1 - 40 / 10 = -3 and is held at 0.
  EXPECT_DOUBLE_EQ(algorithm.SizeScore(1.0, 20.0, 1.0), 1.0 - 4.0 / 10.0);
  EXPECT_EQ(algorithm.SizeScore(10.0, 20.0, 1.0), 0.0);
  const double a[3] = {0, 0, 5}, b[3] = {0, 0, 7};
  // A positive result puts a after b, because its third value 5 is smaller than 7; the first two
  // values are equal and play no part.
  EXPECT_EQ(CShapeAlgorithm::CompareByThirdDescending(a, b), 1);
  EXPECT_EQ(CShapeAlgorithm::CompareByThirdDescending(b, a), -1);
  EXPECT_EQ(CShapeAlgorithm::CompareByThirdDescending(a, a), 0);
  CMatrix square(2, 3);
  square.Fill(5.0);
  // With the flag set, the 2 by 3 matrix becomes 4 by 4 and none of the old 5.0 entries survive.
  CShapeAlgorithm::ResizeSquare(square, 4, true);
  ASSERT_EQ(square.Rows(), 4);
  ASSERT_EQ(square.Columns(), 4);
  for (std::int64_t i = 0; i < 4; ++i) {
    for (std::int64_t j = 0; j < 4; ++j) EXPECT_EQ(square.Row(i)[j], 0.0);
  }
  square.Row(1)[1] = 3.0;
  CShapeAlgorithm::ResizeSquare(square, 4, false);
  EXPECT_EQ(square.Row(1)[1], 3.0) << "kept without the zeroing";
  CShapeCandidateBuilder builder;
  EXPECT_EQ(builder.algorithm, nullptr);
  // Range and model are set before Init to show that Init clears both flags, so a caller has to
  // set them after it. The factor 0.3 is still there afterwards, which means the value alone does
  // not tell whether a range is set.
  builder.SetRange(0.3, 0.7);
  builder.modelSet = 1;
  CShapeCoverage coverage;
  builder.Init(&coverage, &algorithm, nullptr);
  EXPECT_EQ(builder.rangeSet, 0);
  EXPECT_EQ(builder.modelSet, 0);
  EXPECT_EQ(builder.toleranceFactor, 0.3);
  EXPECT_EQ(builder.algorithm, &algorithm);
  builder.SetRange(0.2, 0.9);
  EXPECT_EQ(builder.rangeSet, 1);
  builder.Clear();
  EXPECT_EQ(builder.rangeSet, 0);
}

// One chain of 40 points on the circle of radius 10 about (3, 4), closed; arcs of segments
// between chosen points of it.
class ShapeAlgorithmArcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CShapeChainTables& t = m_edges.Tables();
    // Neighbouring points are 9 degrees apart, so each step between them is 1/40 = 0.025 of the
    // circle. The coverages expected in the tests are step counts times this.
    for (int i = 0; i < 40; ++i) t.points.Append(PointOnCircle(kCentre, 10.0, 2.0 * kPi * i / 40.0));
    t.chains.Append(CShapeChain{0, 40, 1});
    m_segments.Reserve(64);
    m_algorithm.SetShared(&m_coverage, &m_edges, 1.0);
    m_algorithm.SetFactors(0.25, 1.0);
  }
  std::int64_t Segment(std::int64_t p0, std::int64_t p1) {
    CShapeSegment s(m_edges.Tables().points[p0], m_edges.Tables().points[p1]);
    s.length = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
    s.startPoint = p0;
    s.endPoint = p1;
    m_segments.Append(s);
    return m_segments.GetSize() - 1;
  }
  // An arc of segments between consecutive breaks (each a point index).
  std::int64_t Arc(const std::vector<std::int64_t>& breaks) {
    // Callers get an index, which stays usable when a later call grows the array.
    const std::int64_t index = m_arcs.GetSize();
    m_arcs.SetSize(index + 1);
    m_arcs[index].turnSign = 1;
    // Deliberately wrong: a successful refit replaces it with 10, and a failed one reports it as
    // the deviation.
    m_arcs[index].radius = 5.0;
    // n breaks give n - 1 segments that share their inner points; a single break gives none.
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      m_arcs[index].segments.Append(CShapeSegmentRef{&m_segments, Segment(breaks[i], breaks[i + 1])});
    }
    return index;
  }
  // The returned reference points into m_candidates, which the next call grows. Tests that start a
  // second candidate therefore reach the first through m_candidates[0].
  CShapeCandidate& Candidate(const std::vector<std::int64_t>& arcs) {
    const std::int64_t index = m_candidates.GetSize();
    m_candidates.SetSize(index + 1);
    CShapeCandidate& c = m_candidates[index];
    for (std::int64_t a : arcs) c.arcs.Append(CShapeArcRef{&m_arcs, a});
    c.AssignOwner(index, &m_candidates);
    return c;
  }
  CShapeEdgeSource m_edges;
  CShapeCoverage m_coverage;
  CShapeAlgorithm m_algorithm;
  CShapeSegmentArray m_segments;
  CShapeArcArray m_arcs;
  CShapeCandidateArray m_candidates;
};

TEST_F(ShapeAlgorithmArcTest, RefitArcNeedsMoreThanFourPointsOverTwoSegments) {
  const std::int64_t fits = Arc({0, 2, 4});
  ASSERT_TRUE(m_algorithm.RefitArc(m_arcs[fits]));
  const CShapeArc& arc = m_arcs[fits];
  EXPECT_EQ(arc.fitted, 1);
  EXPECT_NEAR(arc.centreX, 3.0, 1e-9);
  EXPECT_NEAR(arc.centreY, 4.0, 1e-9);
  EXPECT_NEAR(arc.radius, 10.0, 1e-9);
  EXPECT_EQ(arc.axisRatio, 1.0);
  EXPECT_NEAR(arc.fitDeviation, 0.0, 1e-9);
  // Points 0 to 4 span four steps, 4 / 40 = 0.1.
  EXPECT_NEAR(arc.coverage, 0.1, 1e-9);
  EXPECT_DOUBLE_EQ(arc.rank, m_algorithm.WeightedSizeScore(arc.coverage, arc.radius, 1.0, arc.fitDeviation));

  // Two segments of two points each: four points are too few.
  const std::int64_t few = Arc({10, 11});
  m_arcs[few].segments.Append(CShapeSegmentRef{&m_segments, Segment(12, 13)});
  // Non-zero values, so the zeros below show that the failed refit resets them.
  m_arcs[few].rank = 0.5;
  m_arcs[few].coverage = 0.3;
  EXPECT_FALSE(m_algorithm.RefitArc(m_arcs[few]));
  EXPECT_EQ(m_arcs[few].rank, 0.0);
  EXPECT_EQ(m_arcs[few].coverage, 0.0);
  EXPECT_EQ(m_arcs[few].fitDeviation, 5.0) << "reset: the deviation is the radius";
  EXPECT_EQ(m_arcs[few].fitted, 0);
}

TEST_F(ShapeAlgorithmArcTest, ResolvingACandidateFromItsArcs) {
  const std::int64_t a = Arc({0, 3, 6, 9});
  ASSERT_TRUE(m_algorithm.RefitArc(m_arcs[a]));
  m_arcs[a].polaritySign = -1;
  const std::int64_t unfit = Arc({20, 21});  // one segment: never fits
  CShapeCandidate& one = Candidate({a, unfit});
  // Set to a non-zero value to show that resolving clears it.
  one.overlap = 0.4;
  ASSERT_TRUE(m_algorithm.ResolveFromArcs(one));
  EXPECT_EQ(one.centreX, m_arcs[a].centreX);
  EXPECT_EQ(one.radius, m_arcs[a].radius);
  // Only one arc fits, so the candidate copies that arc's circle and takes its rank as the score.
  EXPECT_EQ(one.score, m_arcs[a].rank);
  EXPECT_EQ(one.polaritySign, -1);
  EXPECT_EQ(one.overlap, 0.0);
  EXPECT_EQ(one.settled, 1);

  const std::int64_t b = Arc({20, 23, 26});
  CShapeCandidate& two = Candidate({b});
  m_candidates[1].arcs.Append(CShapeArcRef{&m_arcs, a});  // a's owner stays the first
  // Appending to the list does not change the arc's owner, so ownership is moved to the second
  // candidate by hand.
  m_arcs[a].SetOwner(CShapeCandidateRef{&m_candidates, 1});
  two.centreX = 99.0;
  ASSERT_TRUE(m_algorithm.ResolveFromArcs(m_candidates[1]));
  EXPECT_EQ(m_candidates[1].centreX, 99.0) << "two fitted arcs: nothing changes";
  EXPECT_EQ(m_candidates[1].settled, 0);

  const std::int64_t c = Arc({30, 31});
  CShapeCandidate& none = Candidate({c});
  EXPECT_FALSE(m_algorithm.ResolveFromArcs(none));
}

TEST_F(ShapeAlgorithmArcTest, CurrentCandidatesAndTheirFit) {
  const std::int64_t a = Arc({0, 3, 6, 9});
  CShapeCandidate& c = Candidate({a});
  // The done flag alone makes the candidate current, although nothing has been fitted yet.
  c.done = 1;
  EXPECT_EQ(m_algorithm.IsCandidateCurrent(c, false), 1);
  c.done = 0;
  EXPECT_EQ(m_algorithm.IsCandidateCurrent(c, false), 0) << "not fitted";
  c.axisRatio = 1.0;
  m_algorithm.FitCandidate(c, false);
  EXPECT_EQ(c.settled, 1);
  EXPECT_NEAR(c.centreX, 3.0, 1e-9);
  EXPECT_NEAR(c.radius, 10.0, 1e-9);
  // Points 0 to 9 span nine steps, 9 / 40 = 0.225.
  EXPECT_NEAR(c.coverage, 0.225, 1e-9);
  EXPECT_NEAR(c.score, c.coverage, 1e-9) << "no deviation";
  EXPECT_EQ(m_algorithm.IsCandidateCurrent(c, false), 1);
  m_segments[m_arcs[a].segments[1].index].removed = 1;
  EXPECT_EQ(m_algorithm.IsCandidateCurrent(c, false), 0) << "a segment of it is removed";
  // The refit drops the removed segment and fits what is left.
  m_algorithm.FitCandidate(c, false);
  EXPECT_EQ(c.settled, 1);
  // Without points 3 to 6, six of the nine steps remain, 6 / 40 = 0.15.
  EXPECT_NEAR(c.coverage, 0.15, 1e-9);
  EXPECT_EQ(m_arcs[a].segments.GetSize(), 2);
  // Too few points left: the candidate is released.
  m_segments[m_arcs[a].segments[1].index].removed = 1;
  // The earlier refit shortened the list, so index 1 now names the segment from point 6 to 9. Only
  // the one from 0 to 3 is left, too little for a fit.
  m_algorithm.FitCandidate(c, false);
  EXPECT_EQ(c.alive, 0);
  EXPECT_EQ(c.arcs.GetSize(), 0);
  EXPECT_EQ(CShapeAlgorithm::CountActiveSegments(c), 0);
}

// Records what a fit is given.
class CRecordingAlgorithm : public CShapeAlgorithm {
 public:
  bool Fit(const CShapePointList& points, std::int64_t first, std::int64_t last, CVector& shape) override {
    // Clearing first means the vector describes the latest fit only, not a running total.
    weights.clear();
    for (std::int64_t i = first; i < last; ++i) weights.push_back(points[i].weight);
    return CShapeAlgorithm::Fit(points, first, last, shape);
  }
  std::vector<double> weights;
};

TEST_F(ShapeAlgorithmArcTest, MergedFitsWeighVerticesAndMiddlePoints) {
  CRecordingAlgorithm algorithm;
  algorithm.SetShared(&m_coverage, &m_edges, 1.0);
  const std::int64_t a = Arc({0, 2, 6, 8});  // lengths l, 2 l', l
  CShapeCandidate& first = Candidate({a});
  CVector shape(6, 0.0);
  double coverageA = 0.0, coverageB = 0.0, deviationA = 0.0, deviationB = 0.0;
  // With no second candidate there is nothing to merge, so the result is false even though shape
  // and coverageA are filled in.
  EXPECT_FALSE(algorithm.FitMergedCandidates(first, nullptr, shape, coverageA, coverageB, deviationA, deviationB));
  EXPECT_NEAR(shape[0], 3.0, 1e-9) << "the shape is still fitted";
  EXPECT_NEAR(coverageA, 0.2, 1e-9);
  const double l0 = m_segments[0].length, l1 = m_segments[1].length, l2 = m_segments[2].length;
  // Each segment gives its middle point its full length and each end half of it, and a shared
  // vertex adds both halves. With lengths of about 3.13, 6.18 and 3.13 the weights are 1.56, 3.13,
  // 4.65, 6.18, 4.65, 3.13 and 1.56.
  const std::vector<double> expected = {l0 / 2, l0, l0 / 2 + l1 / 2, l1, l1 / 2 + l2 / 2, l2, l2 / 2};
  ASSERT_EQ(algorithm.weights.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(algorithm.weights[i], expected[i]) << i;

  // A second candidate on the far side of the circle merges with it.
  const std::int64_t b = Arc({20, 24, 28});
  CShapeCandidate& second = Candidate({b});
  ASSERT_TRUE(algorithm.FitMergedCandidates(m_candidates[0], &second, shape, coverageA, coverageB, deviationA,
                                            deviationB));
  EXPECT_NEAR(coverageB, 0.2, 1e-9);
  EXPECT_NEAR(deviationA, 0.0, 1e-6);
  EXPECT_NEAR(deviationB, 0.0, 1e-6);
  // An arc of n segments supplies 2n + 1 points, so three and two segments give 7 and 5, all
  // passed in a single fit.
  EXPECT_EQ(algorithm.weights.size(), 7u + 5u);
}

}  // namespace
