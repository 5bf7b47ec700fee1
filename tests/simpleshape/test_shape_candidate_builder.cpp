/*
 * Checks how arcs and loose segments are judged to lie on one circle and gathered into candidates.
 * The rules tests feed hand-made records to the tolerance, polarity and compatibility functions.
 * The fixture tests place arcs and segments on a known circle in a contour graph, start a
 * candidate from an arc index, and let the builder join, regroup, extend or merge. Arcs and
 * segments stay in the graph's arrays and candidates refer to them by index, so a test can shift
 * an arc in place between two calls. A candidate's tolerance is a stored value and has to be
 * updated after its coverage or residual changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "simpleshape/finder/shape_algorithm.h"
#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_graph.h"

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;
constexpr CShapePoint kCentre{50.0, 50.0};
constexpr double kRadius = 20.0;

// Arcs and loose segments on (or near) the circle of radius 20 about (50, 50), held in a contour
// graph, and the candidates built from them.
struct BuilderScene {
  // Init comes first because it clears the range and model flags that the two setters after it
  // raise.
  BuilderScene() {
    m_graph.Segments().Reserve(256);
    m_builder.Init(&m_coverage, &m_algorithm, nullptr);
    m_builder.SetRange(1.0, 0.5);
    m_builder.SetModel(1, 0.0);
  }
  // Angles are in degrees about kCentre. Passing another radius puts the segment off the circle,
  // and the returned index stays usable as the array grows.
  std::int64_t AddSegment(double from, double to, double radius = kRadius, std::int64_t polarity = 1) {
    CShapeSegmentArray& segments = m_graph.Segments();
    segments.Append(CShapeSegment(PointOnCircle(kCentre, radius, from * kDeg), PointOnCircle(kCentre, radius, to * kDeg)));
    CShapeSegment& s = segments[segments.GetSize() - 1];
    s.polarity = polarity;
    CShapeGraph::UpdateLength(s);
    return segments.GetSize() - 1;
  }
  // An arc of 10-degree segments from..to on the circle, measured about the centre.
  std::int64_t AddArc(double from, double to, double fitDeviation = 0.2, std::int64_t polaritySign = 1) {
    CShapeArcArray& arcs = m_graph.Arcs();
    const std::int64_t index = arcs.GetSize();
    arcs.SetSize(index + 1);
    CShapeArc& arc = arcs[index];
    // The small margin keeps rounding in the sum from adding an extra segment: 0 to 60 gives six.
    // A span that is no multiple of 10 would run on to the next full step.
    for (double a = from; a < to - 1e-9; a += 10.0) {
      arc.segments.Append(CShapeSegmentRef{&m_graph.Segments(), AddSegment(a, a + 10.0)});
    }
    arc.turnSign = 1;
    arc.polaritySign = polaritySign;
    arc.centreX = kCentre.x;
    arc.centreY = kCentre.y;
    arc.radius = kRadius;
    arc.fitDeviation = fitDeviation;
    arc.rank = 1.0;
    // Measuring needs the segments and the circle in place, so it comes last. It sets the coverage
    // to the share of the full turn, about 60 / 360 = 0.17 for an arc of 60 degrees.
    EXPECT_TRUE(CShapeCoverage::MeasureArc(arc, kCentre, 1.0, 0.0));
    return index;
  }
  // A candidate started from the arc.
  CShapeCandidate& StartCandidate(std::int64_t arcIndex) {
    const std::int64_t index = m_candidates.GetSize();
    m_candidates.SetSize(index + 1);
    CShapeCandidate& c = m_candidates[index];
    // The candidate's own array and index, which TryAddArc takes in place of a reference.
    c.self = CShapeCandidateRef{&m_candidates, index};
    c.Start(arcIndex, &m_graph.Arcs());
    // The reference is into m_candidates, so it should not be used after another StartCandidate
    // has grown the array.
    return c;
  }
  CShapeArc& Arc(std::int64_t i) { return m_graph.Arcs()[i]; }

  CShapeGraph m_graph;
  CShapeCandidateArray m_candidates;
  CShapeCoverage m_coverage;
  CShapeAlgorithm m_algorithm;
  CShapeCandidateBuilder m_builder;
};

class ShapeCandidateBuilderTest : public ::testing::Test, public BuilderScene {};

TEST(ShapeCandidateBuilderRulesTest, TolerancesFromTheOneFormula) {
  CShapeCandidateBuilder builder;
  builder.SetRange(0.5, 0.6);
  struct Case {
    double deviation, radius, ratio, coverage;
  };
  // The second case reaches the cap: 4 x 5 = 20, plus (40 + 20) x 1 gives 80, cut to twice the
  // radius, 40. The last has a negative coverage, which makes the factor 1 - (-3) = 4 and is cut
  // to 2.
  const Case cases[] = {{0.1, 20.0, 1.0, 0.5},  {5.0, 20.0, 1.0, 0.0}, {100.0, 3.0, 1.0, 0.0},
                        {0.0, 10.0, 2.0, 1.0}, {1.0, 40.0, 1.5, 0.25}, {50.0, 1.0, 1.0, -3.0}};
  for (const Case& c : cases) {
    // The mean of the two half axes, radius and radius / ratio: for radius 10 and ratio 2 it is
    // 7.5, and for a circle it is the radius itself.
    const double mean = (0.5 / c.ratio + 0.5) * c.radius;
    double arc = 0.0;
    builder.ArcTolerance(c.deviation, c.radius, c.ratio, c.coverage, arc);
    const double m2 = std::min(4.0 * c.deviation, 2.0 * mean);
    // The comparison is exact, so the order of the arithmetic matters; regrouping the terms here
    // or in the builder could change the last bit and fail the test.
    EXPECT_EQ(arc, std::min(m2 + std::max(0.0, (2.0 * mean + m2) * (1.0 - c.coverage)), 2.0 * c.radius));
    EXPECT_LE(arc, 2.0 * c.radius) << "never above twice the radius";
    double k = 0.0;
    builder.ArcToleranceK(c.deviation, c.radius, c.ratio, c.coverage, k);
    // Same shape as the arc formula but with 0.5 of the mean radius as the bound and no cap at the
    // end. Deviation 100 and radius 3 give 1.5 + (1.5 + 1.5) = 4.5.
    const double mk = std::min(4.0 * c.deviation, 0.5 * mean);
    EXPECT_EQ(k, mk + std::max(0.0, (0.5 * mean + mk) * (1.0 - c.coverage)));
  }
  // 4 e below f r: 0.4 + (40 + 0.4) * 0.5.
  double t = 0.0;
  builder.ArcTolerance(0.1, 20.0, 1.0, 0.5, t);
  EXPECT_DOUBLE_EQ(t, 20.6);

  CShapeCandidate c;
  c.radius = 20.0;
  c.fitResidual = 0.5;
  c.coverage = 0.75;
  builder.UpdateTolerance(c);
  // The deviation part is min(4 x 0.5, 0.5 x 20) = 2 and the uncovered quarter adds (10 + 2) x
  // 0.25 = 3, so the tolerance is 5. The bound of 10 is the first SetRange argument times the
  // radius.
  EXPECT_DOUBLE_EQ(c.tolerance, 2.0 + 12.0 * 0.25);
  EXPECT_DOUBLE_EQ(CShapeCandidateBuilder::ScoreTolerance(20.0, 1.0, true), 1.2);
  EXPECT_DOUBLE_EQ(CShapeCandidateBuilder::ScoreTolerance(20.0, 2.0, false), 1.8);
  EXPECT_DOUBLE_EQ(builder.VerificationTolerance(c, true), 0.6) << "min(0.03 r, 4 residual)";
  c.fitResidual = 0.1;
  // Four times the residual is now 0.4, below 0.03 x 20 = 0.6, so the other term of the minimum
  // decides.
  EXPECT_DOUBLE_EQ(builder.VerificationTolerance(c, true), 0.4);
  EXPECT_DOUBLE_EQ(builder.VerificationTolerance(c, false), 2.5) << "half the tolerance field";
  c.tolerance = 1.0;
  // Half the tolerance field would be 0.5, less than 0.5 x 0.1 x 20 = 1.0, so the floor applies;
  // before, 2.5 was above it.
  EXPECT_DOUBLE_EQ(builder.VerificationTolerance(c, false), 1.0) << "k 0.1 r";
}

TEST(ShapeCandidateBuilderRulesTest, PolarityTestsAndTheAnyPolarity) {
  CShapeCandidateBuilder builder;
  builder.SetModel(1, 7.0);
  EXPECT_EQ(builder.modelSet, 1);
  EXPECT_EQ(builder.modelValue, 7.0);
  CShapeArc a;
  CShapeArc b;
  // Circles and deviations of both arcs are equal, so only the polarity signs can make them
  // incompatible.
  a.fitDeviation = b.fitDeviation = 1.0;
  a.polaritySign = 1;
  b.polaritySign = -1;
  // A segment that turns counter-clockwise about the origin with a negative polarity word.
  CShapeSegment segment(CShapePoint{10.0, 0.0}, CShapePoint{0.0, 10.0});
  // The size of the word does not matter, only its sign: turning counter-clockwise with a negative
  // word counts as polarity -1.
  segment.polarity = -5;
  EXPECT_FALSE(builder.PolaritiesMatch(1, -1));
  EXPECT_FALSE(builder.ArcsCompatible(a, b));
  EXPECT_TRUE(builder.SegmentPolarityMatches(CShapePoint{}, -1, segment));
  EXPECT_FALSE(builder.SegmentPolarityMatches(CShapePoint{}, 1, segment));
  // The same pairs that failed above now pass, and the segment matches either sign.
  builder.SetModel(CShapeCandidateBuilder::kAnyPolarity, 0.0);
  EXPECT_TRUE(builder.PolaritiesMatch(1, -1));
  EXPECT_TRUE(builder.ArcsCompatible(a, b));
  EXPECT_TRUE(builder.SegmentPolarityMatches(CShapePoint{}, 1, segment));
  EXPECT_TRUE(builder.SegmentPolarityMatches(CShapePoint{}, -1, segment));
  builder.Clear();
  EXPECT_EQ(builder.modelSet, 0);
  EXPECT_EQ(builder.rangeSet, 0);
}

TEST(ShapeCandidateBuilderRulesTest, CompatibilityAndTheSegmentDeviation) {
  CShapeCandidateBuilder builder;
  builder.SetModel(1, 0.0);
  CShapeArc a;
  CShapeArc b;
  a.polaritySign = b.polaritySign = 1;
  a.fitDeviation = 0.5;
  b.fitDeviation = 1.0;
  a.radius = 10.0;
  struct Case {
    double dx, dy, dr;
    bool compatible;
  };
  // The limit is 2.0, four times the deviation 0.5 of a; going by the 1.0 of b would give 4.0 and
  // let the last three cases pass. Each difference is tested by itself and the limit is included,
  // so (2, -2) passes although the centres are 2.83 apart.
  const Case cases[] = {{0.0, 0.0, 0.0, true}, {2.0, -2.0, 2.0, true}, {2.1, 0.0, 0.0, false},
                        {0.0, -2.1, 0.0, false}, {0.0, 0.0, 2.1, false}};
  for (const Case& c : cases) {
    b.centreX = c.dx;
    b.centreY = c.dy;
    b.radius = 10.0 + c.dr;
    EXPECT_EQ(builder.ArcsCompatible(a, b), c.compatible) << c.dx << " " << c.dy << " " << c.dr;
  }
  // A chord of 60 degrees of a circle of radius 10: the ends on the circle, the line at 10 cos 30.
  const CShapeSegment chord(PointOnCircle({}, 10.0, 0.0), PointOnCircle({}, 10.0, 60.0 * kDeg));
  double e = 0.0;
  double o = 0.0;
  CShapeCandidateBuilder::SegmentCircleDeviation(CShapePoint{}, 10.0, chord, e, o);
  const double h = 10.0 * std::cos(30.0 * kDeg);
  // The chord's middle is 8.66 from the centre, so e is 1.34. The second result is the mean
  // distance of both ends and the middle less the radius, about -0.45, its sign showing that the
  // chord lies inside the circle.
  EXPECT_NEAR(e, 10.0 - h, 1e-12);
  EXPECT_NEAR(o, (20.0 + h) * 0.3333333333333333 - 10.0, 1e-12);
  const CShapeSegment point(CShapePoint{3.0, 4.0}, CShapePoint{3.0, 4.0});
  CShapeCandidateBuilder::SegmentCircleDeviation(CShapePoint{}, 5.0, point, e, o);
  EXPECT_EQ(e, 0.0) << "a segment of no length lies at its point";
  EXPECT_NEAR(o, 0.0, 1e-12);
}

TEST_F(ShapeCandidateBuilderTest, ArcsJoinByTheirCirclesOrTheirEnds) {
  const std::int64_t a = AddArc(0, 60);
  const std::int64_t b = AddArc(60, 120);
  // Near-full coverages keep the tolerances small (about 2.8 for the arcs, 1.8 for the candidate).
  Arc(a).coverage = Arc(b).coverage = 0.95;
  CShapeCandidate& c = StartCandidate(a);
  m_builder.UpdateTolerance(c);
  // 4 x 0.2 = 0.8, plus (20 + 0.8) x 0.05 = 1.04. The coverage of 0.95 had to be set on the arc
  // before the candidate was started from it.
  EXPECT_NEAR(c.tolerance, 1.84, 1e-12);
  EXPECT_TRUE(m_builder.ArcsLinkable(Arc(a), Arc(b)));
  // A different circle whose start meets the first arc's end.
  Arc(b).centreX += 30.0;
  EXPECT_TRUE(m_builder.ArcsLinkable(Arc(a), Arc(b))) << "b starts where a ends, same turn";
  Arc(b).turnSign = -1;
  EXPECT_FALSE(m_builder.ArcsLinkable(Arc(a), Arc(b))) << "ends meet but the turns differ";
  Arc(b).turnSign = 1;
  // The turn is restored first, so the refusal comes from the circle: its centre is 30 away, far
  // beyond 1.84. Meeting ends make two arcs linkable but do not get an arc into a candidate.
  EXPECT_FALSE(m_builder.TryAddArc(c.self, b, m_graph.Arcs()));
  EXPECT_EQ(c.arcs.GetSize(), 1);

  Arc(b).centreX = kCentre.x + 0.5;
  Arc(b).radius = kRadius + 1.0;
  const double before = c.coverage;
  ASSERT_TRUE(m_builder.TryAddArc(c.self, b, m_graph.Arcs()));
  EXPECT_TRUE(c.Owns(Arc(b)));
  // The coverages are simply added, here to 1.9, so the sum can exceed a full circle.
  EXPECT_NEAR(c.coverage, before + 0.95, 1e-12) << "no overlap with the candidate's arc";
  EXPECT_NEAR(c.centreX, kCentre.x + 0.25, 1e-12) << "equal coverages weigh alike";
  EXPECT_NEAR(c.radius, kRadius + 0.5, 1e-12);
  EXPECT_EQ(c.axisRatio, 1.0);
}

TEST_F(ShapeCandidateBuilderTest, RegroupingWithoutAPositivePairKeepsOneCandidatePerArc) {
  struct Case {
    const char* what;
    double aFrom, aTo, bFrom, bTo, bShift;
  };
  // In the first case the arcs share a circle but cover about 20 / 360 = 0.06 and 150 / 360 =
  // 0.42. In the second the coverages are equal and only b's centre is moved, by 25.
  const Case cases[] = {{"coverages 0.3 apart", 0, 20, 150, 300, 0.0},
                        {"circles too far apart", 0, 60, 150, 210, 25.0}};
  for (const Case& k : cases) {
    const std::int64_t a = AddArc(k.aFrom, k.aTo);
    const std::int64_t b = AddArc(k.bFrom, k.bTo);
    Arc(b).centreX += k.bShift;
    CShapeCandidate& c = StartCandidate(a);
    // AddArcAt takes the arc in directly, where TryAddArc would test it first, so RegroupArcs
    // receives a candidate whose arcs do not belong together.
    c.AddArcAt(b, &m_graph.Arcs());
    CShapeCandidateArray out;
    m_builder.RegroupArcs(c, out);
    ASSERT_EQ(out.GetSize(), 2) << k.what;
    for (std::int64_t i = 0; i < 2; ++i) {
      EXPECT_EQ(out[i].alive, 1) << k.what;
      EXPECT_EQ(out[i].settled, 1) << k.what;
      EXPECT_EQ(out[i].arcs.GetSize(), 1) << k.what;
      EXPECT_TRUE(out[i].Owns(out[i].arcs[0].Get())) << k.what;
      EXPECT_GT(out[i].tolerance, 0.0) << k.what;
    }
    EXPECT_EQ(out[0].arcs[0].index, a);
    EXPECT_EQ(out[1].arcs[0].index, b);
  }
}

TEST_F(ShapeCandidateBuilderTest, RegroupingIntoTheCandidatesOwnArray) {
  const std::int64_t a = AddArc(0, 20);
  const std::int64_t b = AddArc(150, 300);
  StartCandidate(a).AddArcAt(b, &m_graph.Arcs());
  // Source and output are the same array here. Growing it for the new candidates may move the one
  // being split, so the regrouping must not depend on its old place.
  m_builder.RegroupArcs(m_candidates[0], m_candidates);
  ASSERT_EQ(m_candidates.GetSize(), 3);
  EXPECT_TRUE(m_candidates[1].Owns(Arc(a)));
  EXPECT_TRUE(m_candidates[2].Owns(Arc(b)));
  // Ownership passes to the new candidates; the old one no longer counts as owner of its arc.
  EXPECT_FALSE(m_candidates[0].Owns(Arc(a)));
}

TEST_F(ShapeCandidateBuilderTest, RegroupingTestsOwnedArcs) {
  const std::int64_t a = AddArc(0, 60, 0.5);
  const std::int64_t b = AddArc(90, 150, 0.5);
  CShapeCandidate& c = StartCandidate(a);
  EXPECT_FALSE(m_builder.NeedsRegrouping(c)) << "one arc";
  c.AddArcAt(b, &m_graph.Arcs());
  EXPECT_FALSE(m_builder.NeedsRegrouping(c));
  Arc(b).radius += 3.0;
  EXPECT_TRUE(m_builder.NeedsRegrouping(c)) << "radii 3 apart, above 4 x 0.5";
  // Undone so that the twin arc below is the only remaining reason to regroup.
  Arc(b).radius -= 3.0;
  const std::int64_t twin = AddArc(0, 60, 0.5);
  c.AddArcAt(twin, &m_graph.Arcs());
  EXPECT_TRUE(m_builder.NeedsRegrouping(c)) << "two arcs trace one stretch";
}

// A candidate of one arc over 0..120 degrees, a free arc over 180..300 and a loose segment over
// 320..340, all on its circle.
TEST_F(ShapeCandidateBuilderTest, AFullCircleIsNeitherExtendedNorGivenLooseSegments) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "partial");
    // A scene of its own for each pass, so that arcs and candidates from the full case cannot
    // affect the partial one.
    BuilderScene scene;
    const std::int64_t a = scene.AddArc(0, 120);
    const std::int64_t free = scene.AddArc(180, 300);
    scene.AddSegment(320, 340);
    CShapeCandidate& c = scene.StartCandidate(a);
    c.fitResidual = 1.0;  // large enough that no refit is asked for
    if (full) c.coverage = 1.0;
    // Run after the coverage is set, because the tolerance depends on it: 4 for the full circle
    // and 4 + 24 x 2/3 = 20 for the partial one.
    scene.m_builder.UpdateTolerance(c);
    scene.m_builder.ExtendCandidate(c, scene.m_graph);
    // Collecting follows extending: once the free arc is owned, its twelve segments are not loose
    // any more, which leaves only the one over 320 to 340.
    scene.m_builder.CollectLooseSegments(c, scene.m_graph, false);
    EXPECT_EQ(c.Owns(scene.Arc(free)), !full);
    EXPECT_EQ(c.arcs.GetSize(), full ? 1 : 2);
    EXPECT_EQ(c.looseSegments.GetSize(), full ? 0 : 1);
  }
}

TEST_F(ShapeCandidateBuilderTest, ExtensionSkipsArcsOfTheOtherPolarityOrOverlapping) {
  const std::int64_t a = AddArc(0, 120);
  // Each arc fails for one reason: this one lies on the right circle with the wrong polarity,
  // while the twin has the right polarity but repeats a stretch the candidate already covers.
  const std::int64_t flipped = AddArc(180, 300, 0.2, -1);
  const std::int64_t twin = AddArc(20, 100);
  CShapeCandidate& c = StartCandidate(a);
  c.fitResidual = 1.0;
  m_builder.ExtendCandidate(c, m_graph);
  EXPECT_EQ(c.arcs.GetSize(), 1);
  EXPECT_FALSE(c.Owns(Arc(flipped)));
  EXPECT_FALSE(c.Owns(Arc(twin)));
}

TEST_F(ShapeCandidateBuilderTest, LooseSegmentsOnTheCircleAreCollectedOnce) {
  const std::int64_t a = AddArc(0, 180);
  // Seven segments, starting at 200, 220 and so on up to 320; these are the seven expected below.
  for (double from = 200; from < 340; from += 20) AddSegment(from, from + 20);
  AddSegment(200, 220);                        // the same stretch twice: kept once
  AddSegment(250, 260, 30.0);                  // off the circle
  AddSegment(190, 195, kRadius, -1);           // the other polarity
  CShapeCandidate& c = StartCandidate(a);
  c.fitResidual = 0.1;
  m_builder.UpdateTolerance(c);
  m_builder.CollectLooseSegments(c, m_graph, false);
  EXPECT_EQ(c.looseSegments.GetSize(), 7);
  // New loose segments make the last fit out of date, so the candidate is no longer settled.
  EXPECT_EQ(c.settled, 0);
  // The marks sit on the graph's shared segments, so any left set would carry over into the next
  // pass.
  for (const CShapeSegment& s : m_graph.Segments()) EXPECT_EQ(s.visited, 0) << "marks cleared at the end";
  for (const CShapeSegmentRef& ref : c.looseSegments) {
    const CShapeSegment& s = ref.Get();
    EXPECT_NEAR(std::hypot(s.start.x - kCentre.x, s.start.y - kCentre.y), kRadius, 1e-9);
  }

  // Moving the circle by 1 drops the loose segments whose ends leave a tolerance of 0.5.
  c.centreX += 1.0;
  // Set back to 1 so that the 0 below can only come from CheckLooseSegments.
  c.settled = 1;
  m_builder.CheckLooseSegments(c, 0.5);
  EXPECT_EQ(c.settled, 0);
  // An end at angle a changes its distance by about cos a: at 200 degrees by 0.94, which is too
  // much, but at 260 or 280 by only 0.17, so some segments stay.
  EXPECT_LT(c.looseSegments.GetSize(), 7);
  m_builder.CheckLooseSegments(c, 5.0);
  // Unlike collecting, this check leaves the kept segments marked as visited.
  for (const CShapeSegmentRef& ref : c.looseSegments) EXPECT_EQ(ref.Get().visited, 1);
}

TEST_F(ShapeCandidateBuilderTest, MergingACandidateMovesItsArcsAndReleasesIt) {
  const std::int64_t a = AddArc(0, 60);
  const std::int64_t b = AddArc(90, 150);
  const std::int64_t d = AddArc(180, 240);
  CShapeCandidate& first = StartCandidate(a);
  (void)first;
  CShapeCandidate& second = StartCandidate(b);
  second.AddArcAt(d, &m_graph.Arcs());
  // The first argument receives the arcs and the second is emptied. Both are reached through the
  // array, since starting the second candidate may have moved the first.
  m_builder.MergeCandidateInto(m_candidates[0], m_candidates[1]);
  EXPECT_EQ(m_candidates[0].arcs.GetSize(), 3);
  EXPECT_TRUE(m_candidates[0].Owns(Arc(b)));
  EXPECT_TRUE(m_candidates[0].Owns(Arc(d)));
  EXPECT_EQ(m_candidates[1].alive, 0);
  EXPECT_EQ(m_candidates[1].arcs.GetSize(), 0);
  EXPECT_EQ(Arc(b).radius, kRadius) << "the moved arcs keep their values";
}

}  // namespace
