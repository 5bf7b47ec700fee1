/*
 * Exercises an ellipse candidate builder from the rules for single arcs up to regrouping whole
 * candidates and collecting loose segments. The fixture samples one known ellipse into an edge
 * source, then hands coverage and fitting algorithm to the builder; tests cut arcs out of it by
 * point index and wrap them into candidates. Segments, arcs and candidates refer to each other by
 * array and index, so changing an element in its array is seen through the references to it.
 * Because the ellipse is known, expected values follow from its constants or from coverages
 * measured on the arcs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_ellipse_candidate_builder.h"
#include "simpleshape/finder/shape_ellipse_fit.h"
#include "simpleshape/finder/shape_graph.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr CShapePoint kCentre{60.0, 50.0};
constexpr double kMajor = 30.0;
constexpr double kRatio = 2.0;
constexpr double kTurn = 0.4;
// Neighbouring points are 5 degrees apart in the ellipse parameter: indices 0 to 12 span 60
// degrees, and 36 to 48 are the stretch opposite them.
constexpr int kPoints = 72;

// The parameter t is applied to the unrotated axes first, then the point is turned and shifted.
// The scale stretches both semi-axes about the centre, so 1.3 gives 39 and 19.5 and a point
// outside the outline at the same t.
CShapePoint OnEllipse(double t, double scale = 1.0, CShapePoint centre = kCentre) {
  const double u = scale * kMajor * std::cos(t), v = scale * kMajor / kRatio * std::sin(t);
  return CShapePoint{centre.x + u * std::cos(kTurn) - v * std::sin(kTurn),
                     centre.y + u * std::sin(kTurn) + v * std::cos(kTurn)};
}

// One closed chain of 72 points on the ellipse of semi-axes 30 and 15 about (60, 50) turned by
// 0.4, held by an edge source; arcs of the graph between chosen points of it.
class ShapeEllipseBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CShapeChainTables& t = m_edges.Tables();
    // The first point is not repeated at the end; point 72 would coincide with point 0.
    for (int i = 0; i < kPoints; ++i) t.points.Append(OnEllipse(2.0 * kPi * i / kPoints));
    t.chains.Append(CShapeChain{0, kPoints, 1});
    m_graph.Segments().Reserve(256);
    m_algorithm.SetShared(&m_coverage, &m_edges, 1.0);
    m_algorithm.SetFactors(0.25, 1.0);
    m_builder.Init(&m_coverage, &m_algorithm, nullptr);
    m_builder.SetRange(1.0, 0.5);
    // The first argument is the polarity, where a later test passes kAnyPolarity. The last two are
    // the maximum and minimum size, and they bracket the ellipse's semi-axis of 30.
    m_builder.SetModel(1, 0.0, 40.0, 20.0);
  }
  // Appends a segment that belongs to no arc until a caller refers to it. Indices are taken modulo
  // 72, so a run may pass the end of the chain; the returned index is into the graph's segment
  // array.
  std::int64_t Segment(std::int64_t p0, std::int64_t p1) {
    CShapeSegment s(m_edges.Tables().points[p0 % kPoints], m_edges.Tables().points[p1 % kPoints]);
    s.startPoint = p0 % kPoints;
    s.endPoint = p1 % kPoints;
    s.polarity = 1;
    CShapeGraph::UpdateLength(s);
    m_graph.Segments().Append(s);
    return m_graph.Segments().GetSize() - 1;
  }
  // Turns n break points into n - 1 joined segments. The ellipse parameters are written in
  // directly instead of being fitted, so a test of the arc rules does not depend on the fit. The
  // returned index stays valid when a later call resizes the arc array, which a reference need
  // not.
  std::int64_t Arc(const std::vector<std::int64_t>& breaks) {
    CShapeArcArray& arcs = m_graph.Arcs();
    const std::int64_t index = arcs.GetSize();
    arcs.SetSize(index + 1);
    CShapeArc& arc = arcs[index];
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      arc.segments.Append(CShapeSegmentRef{&m_graph.Segments(), Segment(breaks[i], breaks[i + 1])});
    }
    arc.turnSign = 1;
    arc.polaritySign = 1;
    arc.centreX = kCentre.x;
    arc.centreY = kCentre.y;
    arc.radius = kMajor;
    arc.axisRatio = kRatio;
    arc.orientation = kTurn;
    arc.fitDeviation = 0.05;
    arc.further = 0.001;
    // Has to run before the rank is set, since the rank is a copy of the arc's coverage.
    EXPECT_TRUE(CShapeCoverage::MeasureArc(arc, kCentre, kRatio, kTurn));
    arc.rank = arc.coverage;
    return index;
  }
  // Every point from..to (point indices, wrapping).
  static std::vector<std::int64_t> Run(std::int64_t from, std::int64_t to, std::int64_t step = 2) {
    std::vector<std::int64_t> breaks;
    // With the default step, Run(20, 32) gives 20, 22, ..., 32: seven breaks and so six segments.
    // The end is included only if whole steps reach it.
    for (std::int64_t p = from; p <= to; p += step) breaks.push_back(p);
    return breaks;
  }
  // Each call resizes m_candidates, so a reference returned earlier may no longer hold; tests with
  // two candidates index the first one again. The list must not be empty, because its first arc
  // starts the candidate.
  CShapeCandidate& Candidate(const std::vector<std::int64_t>& arcs) {
    const std::int64_t index = m_candidates.GetSize();
    m_candidates.SetSize(index + 1);
    CShapeCandidate& c = m_candidates[index];
    c.self = CShapeCandidateRef{&m_candidates, index};
    c.Start(arcs[0], &m_graph.Arcs());
    for (std::size_t i = 1; i < arcs.size(); ++i) c.AddArcAt(arcs[i], &m_graph.Arcs());
    return c;
  }

  CShapeEdgeSource m_edges;
  CShapeGraph m_graph;
  CShapeCandidateArray m_candidates;
  CShapeCoverage m_coverage;
  CShapeEllipseAlgorithm m_algorithm;
  CShapeEllipseCandidateBuilder m_builder;
};

TEST_F(ShapeEllipseBuilderTest, ArcRulesWeighTheAxisRatio) {
  const std::int64_t a = Arc(Run(0, 12));
  CShapeArc& arc = m_graph.Arcs()[a];
  EXPECT_EQ(m_builder.MaximumSize(), 40.0);
  EXPECT_EQ(m_builder.MinimumSize(), 20.0);
  // The limit is inclusive: exactly 0.25 passes and the slightly larger value below does not.
  arc.further = 0.25;
  EXPECT_TRUE(m_builder.AcceptsArc(arc)) << "a quarter of the tolerance factor";
  arc.further = 0.2500001;
  EXPECT_FALSE(m_builder.AcceptsArc(arc));
  double t = 0.0;
  // The second argument is the semi-axis, so the cap is 4 * 10 = 40 however large the first
  // argument is.
  m_builder.ArcTolerance(1000.0, 10.0, 2.0, 0.0, t);
  EXPECT_EQ(t, 40.0) << "at most four semi-axes";
  m_builder.ArcTolerance(0.5, 10.0, 2.0, 0.5, t);
  EXPECT_EQ(t, CShapeCandidateBuilder::ToleranceOf(0.5, 10.0, 2.0, 0.5, 2.0));

  // The angle tolerance of two arcs falls with the fourth power of the ratio: pi/32 at ratio 2.
  struct Case {
    double ratio, angle;
    bool compatible;
  };
  // The limit is pi/2 over the fourth power of the ratio: pi/2 at 1, pi/32 at 2 and pi/512 at 4.
  // The third case differs by almost pi, which is the same axis but for 0.99 * pi/32, so it
  // passes.
  const Case cases[] = {{2.0, 0.99 * kPi / 32.0, true}, {2.0, 1.01 * kPi / 32.0, false},
                        {2.0, kPi - 0.99 * kPi / 32.0, true}, {1.0, 0.99 * kPi / 2.0, true},
                        {4.0, 1.01 * kPi / 512.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    CShapeArc first = arc, second = arc;
    first.fitDeviation = second.fitDeviation = 1e-9;
    first.axisRatio = second.axisRatio = c.ratio;
    first.orientation = 0.1;
    second.orientation = 0.1 + c.angle;
    EXPECT_EQ(m_builder.ArcsCompatible(first, second), c.compatible);
  }
  CShapeArc moved = arc;
  // With a fit deviation of 0.05 the centres end up 0.21 apart, just beyond four deviations.
  moved.centreX += 4.0 * arc.fitDeviation + 0.01;
  EXPECT_FALSE(m_builder.ArcsCompatible(arc, moved));
  CShapeArc flipped = arc;
  flipped.polaritySign = -1;
  EXPECT_FALSE(m_builder.ArcsCompatible(arc, flipped));
}

TEST_F(ShapeEllipseBuilderTest, MergingAnArcAlignsTheOrientationsModuloPi) {
  const std::int64_t a = Arc(Run(0, 12));
  const std::int64_t b = Arc(Run(36, 48));
  CShapeCandidate& c = Candidate({a});
  CShapeArc arc = m_graph.Arcs()[b];
  // A plain mean of the two angles would, at equal weights, point a quarter turn away from the
  // axis both arcs share.
  arc.orientation = kTurn - kPi;  // the same axis
  arc.radius = 32.0;
  m_builder.MergeArc(c, arc);
  const double wa = arc.coverage, wc = m_graph.Arcs()[a].coverage;
  EXPECT_NEAR(c.angle, kTurn, 1e-12);
  EXPECT_NEAR(c.radius, (wa * 32.0 + wc * 30.0) / (wa + wc), 1e-12);
  // The minor semi-axes, 32 / 2 = 16 and 30 / 2 = 15, are averaged with the coverages as weights,
  // and the ratio comes from the two means. As both ratios are 2, it stays 2 whatever the weights.
  const double minor = (wa * 16.0 + wc * 15.0) / (wa + wc);
  EXPECT_NEAR(c.axisRatio, c.radius / minor, 1e-12);
  EXPECT_NEAR(c.centreX, kCentre.x, 1e-12);
}

TEST_F(ShapeEllipseBuilderTest, PairLinkTestOfArcsOnOneEllipse) {
  const std::int64_t a = Arc(Run(0, 12));
  const std::int64_t b = Arc(Run(20, 32));
  // One segment about 2 long, while the nearest end of the first arc is about 44 away; a quarter
  // of that gap is 11.
  const std::int64_t tiny = Arc({44, 45});
  CShapeArcArray& arcs = m_graph.Arcs();
  double gap = 0.0;
  ASSERT_TRUE(m_builder.PairLinkTest(arcs[a], arcs[b], gap));
  const CShapePoint& a1 = arcs[a].segments[arcs[a].segments.GetSize() - 1].Get().end;
  const CShapePoint& b0 = arcs[b].segments[0].Get().start;
  EXPECT_NEAR(gap, std::hypot(a1.x - b0.x, a1.y - b0.y), 1e-9) << "the nearest ends";
  EXPECT_TRUE(m_builder.ArcsLinkable(arcs[a], arcs[b]));
  EXPECT_FALSE(arcs[a].ownerValid != 0 || arcs[b].ownerValid != 0) << "no owner is left behind";

  // A shorter arc below a quarter of the gap links but cannot be scored.
  ASSERT_TRUE(m_builder.PairLinkTest(arcs[a], arcs[tiny], gap));
  // The link test still succeeds here; the -1 takes the place of a distance.
  EXPECT_EQ(gap, -1.0);

  // Ends more than twice the maximum size apart never link.
  m_builder.SetModel(1, 0.0, 5.0, 1.0);
  EXPECT_FALSE(m_builder.ArcsLinkable(arcs[a], arcs[b]));
  m_builder.SetModel(1, 0.0, 40.0, 20.0);

  // Other polarity, or candidates that do not hold exactly one arc.
  CShapeArc flipped = arcs[b];
  flipped.polaritySign = -1;
  EXPECT_FALSE(m_builder.ArcsLinkable(arcs[a], flipped));
  CShapeCandidate& one = Candidate({a});
  CShapeCandidate& two = Candidate({b, tiny});
  EXPECT_FALSE(m_builder.PairLinkTest(m_candidates[0], two, gap));
  // Takes the second candidate from two arcs to none, so both sides of the one-arc rule are tried.
  m_candidates[1].DetachArcs();
  EXPECT_FALSE(m_builder.PairLinkTest(m_candidates[0], m_candidates[1], gap));
  (void)one;
}

TEST_F(ShapeEllipseBuilderTest, ParallelInnerChordsMakeAPairUnlinkable) {
  // Two straight runs side by side: the chords between their inner points are parallel.
  CShapeSegmentArray& segments = m_graph.Segments();
  CShapeArcArray& arcs = m_graph.Arcs();
  // Builds vertices at x = 0, 10 and 20 on a level line. The centre, radius and ratio are not set,
  // as the refusal is to come from the points alone.
  const auto run = [&](double y) {
    const std::int64_t index = arcs.GetSize();
    arcs.SetSize(index + 1);
    for (int k = 0; k < 2; ++k) {
      segments.Append(CShapeSegment(CShapePoint{10.0 * k, y}, CShapePoint{10.0 * (k + 1), y}));
      CShapeGraph::UpdateLength(segments[segments.GetSize() - 1]);
      arcs[index].segments.Append(CShapeSegmentRef{&segments, segments.GetSize() - 1});
    }
    arcs[index].turnSign = 1;
    arcs[index].polaritySign = 1;
    return index;
  };
  const std::int64_t a = run(0.0);
  const std::int64_t b = run(5.0);
  double gap = 0.0;
  // The refusal still leaves the gap filled in: the ends of the two runs share their x and differ
  // by 5 in y.
  EXPECT_FALSE(m_builder.PairLinkTest(arcs[a], arcs[b], gap));
  EXPECT_NEAR(gap, 5.0, 1e-12) << "the gap is measured before the chords";
}

TEST_F(ShapeEllipseBuilderTest, RegroupingMergesTheArcsOfOneEllipse) {
  const std::int64_t a = Arc(Run(0, 12));
  const std::int64_t b = Arc(Run(20, 32));
  const std::int64_t c = Arc(Run(44, 56));
  // About 1.9 long, under a quarter of even its smallest gap, which is about 10 to the start of
  // the first arc.
  const std::int64_t tiny = Arc({64, 65});
  CShapeCandidate& candidate = Candidate({a, b, c, tiny});
  CShapeCandidateArray out;
  m_builder.RegroupArcs(candidate, out);
  ASSERT_EQ(out.GetSize(), 4);
  // A label is the index of the candidate that leads the group. Merged candidates keep their slot
  // with alive at 0, so output indices still match the input arcs.
  const CShapeLabelList& labels = m_builder.Labels();
  ASSERT_EQ(labels.GetSize(), 4);
  EXPECT_EQ(labels[0], 0);
  EXPECT_EQ(labels[1], 0);
  EXPECT_EQ(labels[2], 0);
  EXPECT_EQ(labels[3], 3) << "the short arc is never merged";
  EXPECT_EQ(out[0].alive, 1);
  EXPECT_EQ(out[1].alive, 0);
  EXPECT_EQ(out[2].alive, 0);
  EXPECT_EQ(out[3].alive, 1);
  EXPECT_EQ(out[0].arcs.GetSize(), 3);
  EXPECT_NEAR(out[0].radius, kMajor, 1e-6);
  EXPECT_NEAR(out[0].axisRatio, kRatio, 1e-6);
  EXPECT_NEAR(out[0].fitResidual, 0.0, 1e-6);
  // Three stretches of 60 degrees make up half of the parameter range.
  EXPECT_GT(out[0].coverage, 0.45);
  // Pairs with the short arc: linkable, score 0 at best.
  const CShapePairTable& pairs = m_builder.Pairs();
  // Pairs are stored as (0,1) (0,2) (0,3) (1,2) (1,3) (2,3), so entries 2, 4 and 5 are those with
  // arc 3.
  for (std::int64_t e : {2, 4, 5}) EXPECT_LE(pairs[e].score, 0.0) << e;
}

TEST_F(ShapeEllipseBuilderTest, PairScoresKeepToTheSizeRange) {
  const std::int64_t a = Arc(Run(0, 12));
  const std::int64_t b = Arc(Run(20, 32));
  CShapeCandidate& first = Candidate({a});
  CShapeCandidate& second = Candidate({b});
  (void)first;
  CShapePairEntry entry;
  ASSERT_TRUE(m_builder.PairScore(m_candidates[0], second, 0.25, entry));
  EXPECT_NEAR(entry.radius, kMajor, 1e-6);
  EXPECT_NEAR(entry.ratio, kRatio, 1e-6);
  EXPECT_NEAR(entry.residual, 0.0, 1e-6);
  // With a residual near zero the second half of the score is full, leaving coverage to decide:
  // 0.4 would give 0.7.
  EXPECT_NEAR(entry.score, entry.coverage * 0.5 + 0.5, 1e-6);
  m_builder.SetModel(1, 0.0, 14.0, 5.0);
  EXPECT_FALSE(m_builder.PairScore(m_candidates[0], second, 0.25, entry)) << "more than twice the maximum";
  // A radius of 30 is within twice 25, so the earlier limit does not apply; the excess of 5 over
  // the maximum is what refuses it.
  m_builder.SetModel(1, 0.0, 25.0, 5.0);
  EXPECT_FALSE(m_builder.PairScore(m_candidates[0], second, 0.25, entry)) << "beyond the range by more than tolerated";
}

TEST(ShapeEllipseBuilderTableTest, AGroupWithAnUnlinkablePairNoLongerMerges) {
  CShapeEllipseCandidateBuilder builder;
  // Four candidates; 0 and 1 have merged into group 0; 1 and 2 could never link.
  CShapeLabelList labels;
  for (std::int64_t label : {0, 0, 2, 3}) labels.Append(label);
  CShapePairTable pairs;
  // (0,1) (0,2) (0,3) (1,2) (1,3) (2,3)
  for (double score : {0.9, 0.5, 0.4, -1.0, 0.0, 0.7}) pairs.Append(CShapePairEntry{score, 0.0, 0.0, 1.0, 0.0});
  // Candidate 1 is in group 0 and its pair with 2 is negative, so (0,2) drops from 0.5 to -1. Its
  // pair with 3 scores 0, which is poor but not unlinkable, so (0,3) keeps 0.4.
  builder.MarkUnlinkable(0, labels, pairs);
  const double expected[] = {0.9, -1.0, 0.4, -1.0, 0.0, 0.7};
  for (int e = 0; e < 6; ++e) EXPECT_EQ(pairs[e].score, expected[e]) << e;
}

TEST_F(ShapeEllipseBuilderTest, LooseSegmentsOnTheEllipse) {
  const std::int64_t a = Arc(Run(0, 12));
  CShapeCandidate& c = Candidate({a});
  // The outside segment below is built without setting a polarity, so this makes its distance
  // decide.
  m_builder.SetModel(CShapeCandidateBuilder::kAnyPolarity, 0.0, 40.0, 20.0);
  c.tolerance = 2.0;  // the verification tolerance becomes 0.1 of the mean semi-axis
  // Free segments: two on the ellipse, one well outside it.
  const std::int64_t on0 = Segment(36, 38);
  const std::int64_t on1 = Segment(38, 40);
  CShapeSegmentArray& segments = m_graph.Segments();
  // Scale 1.3 puts both ends more than 5 outside the outline.
  segments.Append(CShapeSegment(OnEllipse(0.6 * kPi, 1.3), OnEllipse(0.65 * kPi, 1.3)));
  CShapeGraph::UpdateLength(segments[segments.GetSize() - 1]);

  c.coverage = 1.0;
  m_builder.CollectLooseSegments(c, m_graph, false);
  EXPECT_EQ(c.looseSegments.GetSize(), 0) << "a whole outline takes none";

  c.coverage = m_graph.Arcs()[a].coverage;
  m_builder.CollectLooseSegments(c, m_graph, false);
  ASSERT_EQ(c.looseSegments.GetSize(), 2);
  // The sum accepts the two segments in either order.
  EXPECT_EQ(c.looseSegments[0].index + c.looseSegments[1].index, on0 + on1);
  // Collecting must leave no visited marks behind, on the arc's own segments either.
  for (std::int64_t i = 0; i < segments.GetSize(); ++i) EXPECT_EQ(segments[i].visited, 0) << i;

  // The focal test keeps both; moved outward, the second goes.
  c.settled = 1;
  m_builder.CheckLooseSegments(c, 0.5);
  EXPECT_EQ(c.looseSegments.GetSize(), 2);
  EXPECT_EQ(c.settled, 1);
  // Edits the segment in the graph's array; the candidate sees it through its reference, without
  // collecting again.
  segments[on1].end = OnEllipse(2.0 * kPi * 40 / kPoints, 1.1);
  m_builder.CheckLooseSegments(c, 0.5);
  ASSERT_EQ(c.looseSegments.GetSize(), 1);
  EXPECT_EQ(c.looseSegments[0].index, on0);
  EXPECT_EQ(c.settled, 0);
}

}  // namespace
