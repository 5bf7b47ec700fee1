/*
 * Exercises the shape graph's search steps one at a time, then its whole Build on small hand-made
 * chain tables. The early tests drive the static checks directly: a segment or turn is offered to
 * a CShapeRunState, and LoadFrom then makes it the one the next is compared with, so the order of
 * accept and load matters. The middle tests check circle fitting, the fit deviation, the finishing
 * of an arc and line helpers against geometry worked out by hand. The last ones feed chains
 * through Build and look at the stored segments, arcs and grid, and at what is left when a
 * deadline has passed. Most expectations depend on the numbers set in Loosen, so a change there
 * shifts many results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_object_factory.h"
#include "support/host_fixture.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"
#include "simpleshape/shape_search_setup.h"

namespace {

constexpr double kPi = 3.141592653589793;

CShapeSegment MakeSegment(double x0, double y0, double x1, double y1, std::int64_t polarity = 1) {
  CShapeSegment segment(CShapePoint{x0, y0}, CShapePoint{x1, y1});
  // The length checks read the stored length, so it is brought up to date before the segment is
  // handed out.
  CShapeGraph::UpdateLength(segment);
  segment.polarity = polarity;
  return segment;
}

// Loose settings: a wide search box, an excluded box [40, 60] x [40, 60], and turn bounds.
void Loosen(CShapeSearchSetup& settings) {
  // The numbers are chosen so that a regular 12-gon of radius 10 passes: its sides are about 5.18
  // long, under 20, and its turns are 0.52, between 0.01 and 1.0.
  settings.outerBox = CShapeBox{0.0, 0.0, 100.0, 100.0};
  settings.innerBox = CShapeBox{40.0, 40.0, 60.0, 60.0};
  settings.segmentLengthMax = 20.0;
  settings.lengthChangeLimit = 0.5;
  settings.turnMin = 0.01;
  settings.turnMax = 1.0;
  settings.polarityKind = 0;
  settings.segmentsPerArcMin = 3;
  settings.accumulatedTurnMax = 2.0;
  settings.turnSpreadMax = 0.3;
  settings.turnChangeMax = 0.3;
  settings.shapeKind = 8;
}

struct SegmentCase {
  const char* name;
  CShapeSegment segment;
  bool accepted;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class ShapeGraphSegmentTest : public ::testing::TestWithParam<SegmentCase> {};

// The run is left as constructed, with nothing loaded, so there is no earlier segment to compare
// with and the outcome rests on the segment's own position and length.
TEST_P(ShapeGraphSegmentTest, FirstSegmentOfRun) {
  const SegmentCase& c = GetParam();
  CShapeSearchSetup settings;
  Loosen(settings);
  CShapeRunState run;
  EXPECT_EQ(CShapeGraph::AcceptsSegment(run, c.segment, settings), c.accepted);
}

// Border cases fix which comparisons are strict. A segment starting at x = 40 touches the excluded
// box and passes, while one ending at x = 41 is inside it and fails. For the search box, a start
// at exactly (0, 0) passes and x = -0.5 fails. TooLong stays clear of the excluded box and
// measures 21 against a limit of 20, so length alone decides it.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ShapeGraphSegmentTest,
    ::testing::Values(SegmentCase{"Inside", MakeSegment(10, 10, 15, 12), true},
                      SegmentCase{"OnSearchBoxBorder", MakeSegment(0, 0, 5, 0), true},
                      SegmentCase{"OutsideSearchBox", MakeSegment(-0.5, 10, 5, 10), false},
                      SegmentCase{"OnExcludedBorder", MakeSegment(40, 50, 30, 50), true},
                      SegmentCase{"EndStrictlyInsideExcluded", MakeSegment(30, 50, 41, 50), false},
                      SegmentCase{"StartStrictlyInsideExcluded", MakeSegment(59, 59, 70, 70), false},
                      SegmentCase{"TooLong", MakeSegment(10, 10, 31, 10), false}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST(ShapeGraphRunTest, LengthChangeAndPolarity) {
  CShapeSearchSetup settings;
  Loosen(settings);
  CShapeRunState run;
  const CShapeSegment first = MakeSegment(10, 10, 14, 10);
  ASSERT_TRUE(CShapeGraph::AcceptsSegment(run, first, settings));
  // The polarity is already set before LoadFrom is called, so accepting the first segment is what
  // gives the run its polarity.
  EXPECT_EQ(run.polarity, 1);
  run.empty = 0;
  run.LoadFrom(first);
  // |4 - 6| / 6 = 0.33 < 0.5
  EXPECT_TRUE(CShapeGraph::AcceptsSegment(run, MakeSegment(14, 10, 20, 10), settings));
  // The segment of length 6 has been accepted but not loaded, so the check itself widens the run's
  // length range. Code calling AcceptsSegment must expect the run to change.
  EXPECT_EQ(run.lengthMax, 6.0);
  EXPECT_EQ(run.lengthMin, 4.0);
  // |4 - 8| / 8 = 0.5, not below the limit
  EXPECT_FALSE(CShapeGraph::AcceptsSegment(run, MakeSegment(14, 10, 22, 10), settings));
  // The length is 4 again, the same as the loaded segment, so the opposite polarity is the one
  // thing left to refuse it. The run is still loaded from the first segment here, which is also
  // why the check before it compares 8 with 4 and not with 6.
  EXPECT_FALSE(CShapeGraph::AcceptsSegment(run, MakeSegment(14, 10, 18, 10, -1), settings));
}

// Turns a run through segments of one length turning by the given angles.
struct TurnCase {
  const char* name;
  // With kind -1 a positive turn needs polarity 1, and with kind 4 it needs polarity -1. The cases
  // with kind 0 place no such demand on the pair.
  std::int64_t polarityKind;
  std::int64_t polarity;
  // Turns in radians, positive towards increasing angle. The first count entries are used, and the
  // rest are zero from the braces.
  double turns[3];
  int count;
  bool closed;
  bool accepted;  // of the last turn
};

// Cases print as their names in listings and failure messages.
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class ShapeGraphTurnTest : public ::testing::TestWithParam<TurnCase> {};

// The path starts with a segment from (50, 20) to (55, 20) and adds steps of length 5. Equal
// lengths keep the length limits out of the matter, so the angles, the polarity and the closed
// flag decide the result.
TEST_P(ShapeGraphTurnTest, LastTurn) {
  const TurnCase& c = GetParam();
  CShapeSearchSetup settings;
  Loosen(settings);
  settings.polarityKind = c.polarityKind;
  CShapeRunState run;
  run.closed = c.closed ? 1 : 0;
  run.polarity = c.polarity;
  double heading = 0.0;
  CShapePoint p{50.0, 20.0};
  CShapeSegment segment = MakeSegment(p.x, p.y, p.x + 5.0, p.y);
  // The run is started by hand instead of through AcceptsSegment, so the empty flag has to be
  // cleared along with loading the first segment. The first turn is then measured against that
  // segment.
  run.empty = 0;
  run.LoadFrom(segment);
  bool accepted = true;
  for (int i = 0; i < c.count; ++i) {
    heading += c.turns[i];
    const CShapePoint q{segment.end.x + 5.0 * std::cos(heading), segment.end.y + 5.0 * std::sin(heading)};
    segment = MakeSegment(segment.end.x, segment.end.y, q.x, q.y);
    accepted = CShapeGraph::AcceptsTurn(run, segment, settings);
    // Turns before the last must pass. Otherwise a case meant to fail on its third turn could fail
    // on its first and still look right.
    if (i + 1 < c.count) {
      ASSERT_TRUE(accepted) << i;
    }
    run.LoadFrom(segment);
  }
  EXPECT_EQ(accepted, c.accepted);
}

// ChangeTooLarge goes from 0.1 to 0.5, both allowed sizes, but the step of 0.4 exceeds 0.3. In the
// TotalTooLarge pair two turns of 0.8 give 1.6, under the limit of 2.0, and the third gives 2.4.
// The open run is refused there and the closed one accepted, because the limit on the total does
// not hold for closed runs.
INSTANTIATE_TEST_SUITE_P(
    Turns, ShapeGraphTurnTest,
    ::testing::Values(TurnCase{"Steady", 0, 1, {0.3, 0.3, 0.3}, 3, false, true},
                      TurnCase{"TooSmall", 0, 1, {0.005}, 1, false, false},
                      TurnCase{"TooLarge", 0, 1, {1.2}, 1, false, false},
                      TurnCase{"SignChange", 0, 1, {0.3, -0.3}, 2, false, false},
                      TurnCase{"ChangeTooLarge", 0, 1, {0.1, 0.5}, 2, false, false},
                      TurnCase{"TotalTooLargeOpen", 0, 1, {0.8, 0.8, 0.8}, 3, false, false},
                      TurnCase{"TotalTooLargeClosed", 0, 1, {0.8, 0.8, 0.8}, 3, true, true},
                      TurnCase{"PolarityAgainstRefused", -1, -1, {0.3}, 1, false, false},
                      TurnCase{"PolarityAgainstAccepted", -1, 1, {0.3}, 1, false, true},
                      TurnCase{"PolarityWithRefused", 4, 1, {0.3}, 1, false, false},
                      TurnCase{"PolarityWithAccepted", 4, -1, {0.3}, 1, false, true}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

TEST(ShapeGraphRunTest, TotalTurnCappedAtFullTurn) {
  CShapeSearchSetup settings;
  Loosen(settings);
  CShapeRunState run;
  // The run must be closed: four turns of 30 degrees already make 2.09, above the limit of 2.0
  // that an open run has to keep.
  run.closed = 1;
  run.empty = 0;
  run.polarity = 1;
  // A regular 12-gon walked twice round turns 24 x 30 degrees.
  CShapeSegment segment = MakeSegment(50, 20, 55, 20);
  run.LoadFrom(segment);
  double heading = 0.0;
  for (int i = 0; i < 24; ++i) {
    heading += kPi / 6.0;
    segment = MakeSegment(segment.end.x, segment.end.y, segment.end.x + 5.0 * std::cos(heading),
                          segment.end.y + 5.0 * std::sin(heading));
    ASSERT_TRUE(CShapeGraph::AcceptsTurn(run, segment, settings)) << i;
    run.LoadFrom(segment);
  }
  // The headings add up to 4 pi over the 24 steps, yet the stored total stops at 2 pi. Coverage is
  // this total divided by 2 pi, so the cap keeps it from exceeding 1.
  EXPECT_DOUBLE_EQ(run.totalTurn, 2.0 * kPi);
}

TEST(ShapeGraphFitTest, CircleThroughThreePoints) {
  // Points of the circle of centre (3, -2) and radius 5, chords with every sign of y.
  const double angles[][3] = {{0.1, 1.0, 2.0}, {-1.0, 0.0, 1.0}, {3.0, 4.0, 5.5}, {0.0, kPi / 2.0, kPi}};
  // The last triple gives points close to (8, -2), (3, 3) and (-2, -2). Its outer points lie at
  // the same height and form a diameter, which tests a fit with almost no y difference between
  // them.
  for (const auto& t : angles) {
    CShapePoint p[3];
    for (int i = 0; i < 3; ++i) p[i] = PointOnCircle(CShapePoint{3.0, -2.0}, 5.0, t[i]);
    CShapeArc arc;
    // Both fields start with values a circle cannot have, so the checks below prove that the fit
    // overwrites them with 0 and 1 instead of leaving them alone.
    arc.orientation = 1.0;
    arc.axisRatio = 2.0;
    ASSERT_TRUE(CShapeGraph::FitCircleThroughThreePoints(arc, p[0], p[1], p[2])) << t[0];
    EXPECT_NEAR(arc.centreX, 3.0, 1e-9);
    EXPECT_NEAR(arc.centreY, -2.0, 1e-9);
    EXPECT_NEAR(arc.radius, 5.0, 1e-9);
    EXPECT_EQ(arc.axisRatio, 1.0);
    EXPECT_EQ(arc.orientation, 0.0);
  }
  CShapeArc arc;
  // Three points on one line have no circle through them, and the fit reports this through its
  // return value.
  EXPECT_FALSE(CShapeGraph::FitCircleThroughThreePoints(arc, {0, 0}, {1, 1}, {2, 2}));
}

TEST(ShapeGraphFitTest, FitDeviationFormulas) {
  CShapeRunState run;
  run.lengthMin = 2.0;
  run.lengthMax = 3.0;
  run.turnMin = 0.2;
  run.turnMax = 0.4;
  const double r = 16.0;
  const double d = 1.0 / 4.0;
  // s1 is the sagitta of the longest segment, a chord of 3: 16 - sqrt(256 - 2.25), about 0.07. s2
  // is that of a chord spanning a centre angle of 0.4, about 0.32, so s2 is the larger of the two.
  const double s1 = r - std::sqrt(r * r - 9.0 / 4.0);
  const double chord = 2.0 * r * std::sin(0.2);
  const double s2 = r - std::sqrt(r * r - chord * chord / 4.0);
  // The first argument picks the formula. Here 0.2 * 16 = 3.2 beats 2 * (0.32 + 0.25) = 1.14,
  // giving 0.8. For the next call 0.1 * 16 = 1.6 beats 4 * 0.19 = 0.76, giving 0.4. In both the
  // share of the radius wins, so the sagitta and sine terms act here as the smaller side of the
  // maximum.
  EXPECT_DOUBLE_EQ(CShapeGraph::FitDeviation(2, r, run), 0.25 * std::max(0.2 * r, 2.0 * (std::max(s1, s2) + d)));
  EXPECT_DOUBLE_EQ(CShapeGraph::FitDeviation(3, r, run),
                   0.25 * std::max(0.1 * r, 4.0 * std::fabs(std::sin(0.4) - std::sin(0.2))));
  // A chord wider than the circle: the sagitta is the radius.
  run.lengthMax = 10.0;
  // Half the chord is 5 and the radius 4, so the root would be taken of 16 - 25 = -9. With the
  // sagitta held at 4 the result is 0.25 * 2 * 8 = 4.
  EXPECT_DOUBLE_EQ(CShapeGraph::FitDeviation(1, 4.0, run), 0.25 * 2.0 * (4.0 + 8.0 / 2.0));
}

TEST(ShapeGraphFitTest, FinishArcFitsOrDrops) {
  CShapeSearchSetup settings;
  Loosen(settings);
  CShapeSegmentArray segments;
  CShapeRunState run;
  run.polarity = -1;
  run.lastTurn = 0.3;
  // Five chords meet at four inner points, so the total is four turns of 0.3. FinishArc takes the
  // turning from the run, which is why these values must agree with the segments built below.
  run.totalTurn = 0.3 * 4;
  CShapeArc arc;
  for (int i = 0; i < 5; ++i) {
    const CShapePoint a = PointOnCircle({10, 10}, 8.0, 0.3 * i);
    const CShapePoint b = PointOnCircle({10, 10}, 8.0, 0.3 * (i + 1));
    segments.Append(MakeSegment(a.x, a.y, b.x, b.y));
  }
  // A reference names the array and an index in it, so the array has to outlive the arc. The arc
  // itself does not hold the segments.
  for (int i = 0; i < 5; ++i) arc.segments.Append(CShapeSegmentRef{&segments, i});
  CGrowArray<CShapePointRef> scratch;
  ASSERT_TRUE(CShapeGraph::FinishArc(arc, run, settings, scratch));
  EXPECT_EQ(arc.polaritySign, -1);
  EXPECT_EQ(arc.turnSign, 1);
  // 1.2 of a full turn of 6.28 is about 0.19. The rank starts out equal to this coverage.
  EXPECT_DOUBLE_EQ(arc.coverage, 1.2 / (2.0 * kPi));
  EXPECT_EQ(arc.rank, arc.coverage);
  EXPECT_EQ(arc.isShort, 1);
  EXPECT_NEAR(arc.centreX, 10.0, 1e-9);
  EXPECT_NEAR(arc.radius, 8.0, 1e-9);

  // Collinear points: the arc is reset and dropped, its segments stay.
  CShapeSegmentArray line;
  for (int i = 0; i < 4; ++i) line.Append(MakeSegment(i, 0, i + 1, 0));
  CShapeArc straight;
  straight.radius = 3.0;
  for (int i = 0; i < 4; ++i) straight.segments.Append(CShapeSegmentRef{&line, i});
  // The segments run from (0, 0) to (4, 0), so no circle can be fitted. The same scratch array
  // serves the three calls, which shows that leftovers from an earlier arc do not disturb a later
  // one.
  EXPECT_FALSE(CShapeGraph::FinishArc(straight, run, settings, scratch));
  EXPECT_EQ(straight.rank, 0.0);
  EXPECT_EQ(straight.fitDeviation, 3.0);
  EXPECT_EQ(line.GetSize(), 4);

  // The ellipse kind keeps the arc unfitted.
  settings.shapeKind = 16;
  CShapeArc unfitted;
  // These are the same collinear segments that were refused above. Acceptance and a radius still
  // at 0 show that this kind skips the circle fit.
  for (int i = 0; i < 4; ++i) unfitted.segments.Append(CShapeSegmentRef{&line, i});
  EXPECT_TRUE(CShapeGraph::FinishArc(unfitted, run, settings, scratch));
  EXPECT_EQ(unfitted.radius, 0.0);
}

TEST(ShapeGraphLineTest, IntersectionAndSegmentEnds) {
  CShapePoint p;
  // x - 2 = 0 and y - 3 = 0
  ASSERT_TRUE(CShapeGraph::IntersectLines({1, 0, -2}, {0, 1, -3}, p));
  EXPECT_DOUBLE_EQ(p.x, 2.0);
  EXPECT_DOUBLE_EQ(p.y, 3.0);
  // The triples are a, b and c of ax + by + c = 0. Here 1 * 2 - 1 * 2 = 0, so the lines are
  // parallel and there is no crossing point to return.
  EXPECT_FALSE(CShapeGraph::IntersectLines({1, 1, 0}, {2, 2, 1}, p));
  CShapeGraph graph;
  graph.Segments().Append(MakeSegment(1, 2, 3, 4));
  graph.Segments().Append(MakeSegment(5, 6, 7, 8));
  // The ends are copied into an array of their own, one entry per segment in the same order, so an
  // index means the same segment in both.
  graph.CopySegmentEnds();
  ASSERT_EQ(graph.GetSegmentEnds().GetSize(), 2);
  EXPECT_EQ(graph.GetSegmentEnds()[1].startX, 5.0);
  EXPECT_EQ(graph.GetSegmentEnds()[1].endY, 8.0);
}

}  // namespace

namespace {

// Chain tables of hand-made chains, each a list of vertices (one point per vertex).
class ShapeGraphBuildTest : public ::testing::Test {
 protected:
  void SetUp() override { Loosen(m_settings); }
  // Appends one chain to the flat tables. Vertices hold point numbers counted from the chain's own
  // start, not from the start of the table: after a chain of 3 points, the next chain begins at
  // point 3 but its vertices are again 0, 1, 2 and so on.
  void AddChain(const std::vector<CShapePoint>& points, bool closed) {
    // Read before the points are appended, since the size at this moment is the index of the
    // chain's first point. The vertex offset below relies on the same order.
    const std::int64_t first = m_tables.points.GetSize();
    for (const CShapePoint& p : points) m_tables.points.Append(p);
    m_tables.chains.Append(CShapeChain{first, static_cast<std::int64_t>(points.size()), static_cast<std::uint8_t>(closed ? 1 : 0)});
    m_tables.chainVertices.Append(CShapeChainVertices{m_tables.vertices.GetSize(), static_cast<std::int64_t>(points.size())});
    for (std::size_t i = 0; i < points.size(); ++i) m_tables.vertices.Append(CShapeVertex{static_cast<std::int64_t>(i), 1});
  }
  // Returns the first points of a regular polygon around (20, 20), so taking fewer than n leaves
  // an open piece. At radius 10 the points stay within 10 to 30 on both axes, inside the search
  // box and clear of the excluded one.
  static std::vector<CShapePoint> Polygon(int n, int taken, double radius) {
    std::vector<CShapePoint> points;
    for (int i = 0; i < taken; ++i) points.push_back(PointOnCircle({20.0, 20.0}, radius, 2.0 * kPi * i / n));
    return points;
  }
  CShapeSearchSetup m_settings;
  CShapeChainTables m_tables;
  CShapeGraph m_graph;
};

// Three points give two segments, one short of the three an arc needs, so they are kept as plain
// segments.
TEST_F(ShapeGraphBuildTest, ShortOpenChainGivesPlainSegments) {
  AddChain(Polygon(12, 3, 10.0), false);
  m_graph.Build(m_tables, m_settings, nullptr);
  EXPECT_EQ(m_graph.Segments().GetSize(), 2);
  EXPECT_EQ(m_graph.Arcs().GetSize(), 0);
}

TEST_F(ShapeGraphBuildTest, ClosedChainGivesOneArcFromSegmentZero) {
  AddChain(Polygon(12, 12, 10.0), true);
  m_graph.Build(m_tables, m_settings, nullptr);
  ASSERT_EQ(m_graph.Arcs().GetSize(), 1);
  const CShapeArc& arc = m_graph.Arcs()[0];
  ASSERT_EQ(arc.segments.GetSize(), 12);
  EXPECT_EQ(arc.segments[0].Get().startPoint, 0);
  EXPECT_EQ(arc.segments[11].Get().endPoint, 0);
  EXPECT_EQ(m_graph.Segments().GetSize(), 12);
  // Twelve segments have eleven turns between them. The turn at the closing vertex, where the walk
  // started, is not counted, so 330 of 360 degrees are covered. This total of 5.76 is far above
  // the limit of 2.0, which a closed chain need not keep.
  EXPECT_NEAR(arc.coverage, 11.0 / 12.0, 1e-9);
  EXPECT_NEAR(arc.radius, 10.0, 1e-9);
  EXPECT_NEAR(arc.centreX, 20.0, 1e-9);
  EXPECT_EQ(arc.turnSign, 1);
}

TEST_F(ShapeGraphBuildTest, OpenArcThenTooLongSegment) {
  std::vector<CShapePoint> points = Polygon(12, 5, 10.0);
  // The new point is near (45, 28.7), still outside the excluded box, so the length of 30 against
  // 20 is what ends the run.
  points.push_back(CShapePoint{points.back().x + 30.0, points.back().y});  // longer than allowed
  AddChain(points, false);
  m_graph.Build(m_tables, m_settings, nullptr);
  // The run of four segments makes an arc; the long one is stored plain.
  ASSERT_EQ(m_graph.Arcs().GetSize(), 1);
  EXPECT_EQ(m_graph.Arcs()[0].segments.GetSize(), 4);
  EXPECT_EQ(m_graph.Segments().GetSize(), 5);
}

TEST_F(ShapeGraphBuildTest, ClosedChainBrokenOnceStartsAtTheBreak) {
  // A 12-gon whose vertex 5 is pushed out: the turn at it is the only one above the bound.
  std::vector<CShapePoint> points = Polygon(12, 12, 10.0);
  // Moving the vertex out to radius 11 raises its turn to about 0.88 and lowers the turns at both
  // neighbours to about 0.35. The remaining ones stay at 0.52, so a bound of 0.8 cuts the chain at
  // this vertex alone.
  points[5] = PointOnCircle({20.0, 20.0}, 11.0, 2.0 * kPi * 5 / 12);
  AddChain(points, true);
  m_settings.turnMax = 0.8;
  // The other limits are opened wide so that none of them adds a second break. The total of 7.0
  // lies above a full turn of 6.28.
  m_settings.lengthChangeLimit = 10.0;
  m_settings.turnChangeMax = 10.0;
  m_settings.turnSpreadMax = 10.0;
  m_settings.accumulatedTurnMax = 7.0;
  m_graph.Build(m_tables, m_settings, nullptr);
  ASSERT_EQ(m_graph.Arcs().GetSize(), 1);
  const CShapeArc& arc = m_graph.Arcs()[0];
  ASSERT_EQ(arc.segments.GetSize(), 12);
  // The run goes once round from the break and back to it, so the arc is not split at vertex 0,
  // where the chain happens to begin in the table.
  EXPECT_EQ(arc.segments[0].Get().startPoint, 5);
  EXPECT_EQ(arc.segments[11].Get().endPoint, 5);
  EXPECT_EQ(m_graph.Segments().GetSize(), 12);
}

TEST_F(ShapeGraphBuildTest, ShortRunStoresAllButItsLastAndRestartsThere) {
  std::vector<CShapePoint> points = Polygon(12, 3, 10.0);
  // This point and the two after it lie at x of about -5, -8 and -11, left of the search box, so
  // the segments reaching them cannot join a run.
  points.push_back(CShapePoint{points.back().x - 30.0, points.back().y});  // too long
  points.push_back(CShapePoint{points.back().x - 3.0, points.back().y - 1.0});
  points.push_back(CShapePoint{points.back().x - 3.0, points.back().y - 2.0});
  AddChain(points, false);
  m_graph.Build(m_tables, m_settings, nullptr);
  EXPECT_EQ(m_graph.Arcs().GetSize(), 0);
  ASSERT_EQ(m_graph.Segments().GetSize(), 5);
  // Start points 0 to 4 in order prove that restarting at a run's last segment neither stores it
  // twice nor loses it.
  for (std::int64_t i = 0; i < 5; ++i) EXPECT_EQ(m_graph.Segments()[i].startPoint, i) << i;
}

TEST_F(ShapeGraphBuildTest, ArraysGrowByAQuarterOfTheVertices) {
  AddChain(Polygon(12, 12, 10.0), true);
  m_graph.Build(m_tables, m_settings, nullptr);
  // A quarter of the 12 vertices is 3. The step is derived from the chain tables, so larger input
  // grows the segment array in larger steps.
  EXPECT_EQ(m_graph.Segments().GetInitialGrowStep(), 3);
  EXPECT_EQ(m_graph.Segments().GetGrowMultiplier(), 2);
  EXPECT_EQ(m_graph.Arcs().GetInitialGrowStep(), 1);
}

TEST_F(ShapeGraphBuildTest, ASegmentGridOnlyAboveTwoHundredSegments) {
  for (const int count : {200, 201}) {
    SCOPED_TRACE(count);
    // The tables are emptied for the second count, and a fresh graph is used below because Build
    // leaves a filled one as it is.
    m_tables = CShapeChainTables{};
    for (int i = 0; i < count; ++i) {
      // Two-point chains spread over [0, 100] x [0, 60]: one plain segment each.
      const double x = (i * 37) % 100, y = (i * 13) % 60;
      AddChain({CShapePoint{x, y}, CShapePoint{x + 1.0, y + 0.5}}, false);
    }
    CShapeGraph graph;
    graph.Build(m_tables, m_settings, nullptr);
    ASSERT_EQ(graph.Segments().GetSize(), count);
    EXPECT_FALSE(graph.ArcGridBuilt());
    EXPECT_EQ(graph.SegmentGridBuilt(), count > 200);
    if (count <= 200) continue;
    const CShapeGraph::GridExtent& grid = graph.Grid();
    EXPECT_EQ(grid.originX, m_tables.MinXY().x);
    EXPECT_EQ(grid.width, m_tables.MaxXY().x - grid.originX);
    // The extent is 100 by 59.5, so the cell is sqrt(29.75), about 5.45. That gives 19 columns and
    // 11 rows; the added one makes room for points in the last, partly used cell.
    EXPECT_DOUBLE_EQ(grid.cellSize, std::sqrt(grid.width * grid.height * 0.005));
    EXPECT_EQ(grid.columns, static_cast<std::int64_t>(std::floor(grid.width / grid.cellSize)) + 1);
    EXPECT_EQ(grid.rows, static_cast<std::int64_t>(std::floor(grid.height / grid.cellSize)) + 1);
    std::int64_t entered = 0;
    for (std::int64_t row = 0; row < grid.rows; ++row) {
      for (std::int64_t column = 0; column < grid.columns; ++column) {
        const CGrowArray<CShapeSegmentRef>& cell = graph.SegmentCell(column, row);
        EXPECT_GE(cell.GetCapacity(), 2);
        for (const CShapeSegmentRef& ref : cell) {
          const CShapeSegment& segment = ref.Get();
          // A segment is filed by its start point alone, so one that crosses a cell border is
          // found in a single cell. The offset is multiplied by the reciprocal because a division
          // could round differently right at a border.
          EXPECT_EQ(static_cast<std::int64_t>((segment.start.x - grid.originX) * (1.0 / grid.cellSize)), column);
          EXPECT_EQ(static_cast<std::int64_t>((segment.start.y - grid.originY) * (1.0 / grid.cellSize)), row);
          ++entered;
        }
      }
    }
    EXPECT_EQ(entered, count) << "each segment once";
  }
}

// The area rule alone would give a cell of size 0 here and a division by zero in the column count.
// Five steps of 1.5 make the 7.5 that takes its place.
TEST_F(ShapeGraphBuildTest, TheCellIsNeverSmallerThanTheMeanStep) {
  // 201 chains along one line: no height, so the cell is the mean five-point step.
  for (int i = 0; i < 201; ++i) {
    std::vector<CShapePoint> points;
    for (int j = 0; j < 6; ++j) points.push_back(CShapePoint{10.0 * i + 1.5 * j, 5.0});
    AddChain(points, false);
  }
  m_settings.turnMin = 0.5;  // straight chains make no arcs
  CShapeGraph graph;
  graph.Build(m_tables, m_settings, nullptr);
  ASSERT_GT(graph.Segments().GetSize(), 200);
  EXPECT_DOUBLE_EQ(graph.Grid().cellSize, 7.5);
  EXPECT_EQ(graph.Grid().rows, 1);
  EXPECT_TRUE(graph.SegmentGridBuilt());
}

TEST_F(ShapeGraphBuildTest, EdgeTableAccessorsWrapVertices) {
  AddChain(Polygon(12, 3, 10.0), false);
  AddChain(Polygon(12, 4, 10.0), true);
  // Entry 4 of the table is vertex 1 of the second chain, since the first chain takes up entries 0
  // to 2.
  m_tables.vertices[4].polarity = -1;
  EXPECT_EQ(m_tables.ChainCount(), 2);
  EXPECT_EQ(m_tables.PointCount(), 7);
  EXPECT_FALSE(m_tables.IsClosed(0));
  EXPECT_TRUE(m_tables.IsClosed(1));
  EXPECT_EQ(m_tables.PointAt(1, 2), &m_tables.points[5]);
  EXPECT_EQ(m_tables.VertexCount(1), 4);
  struct Case {
    std::int64_t k, point, polarity;
  };
  // The second chain has 4 vertices, so positions 4 and 5 wrap round to 0 and 1, for the point and
  // the polarity alike. Callers can step past the end of a closed chain without reducing the index
  // themselves.
  for (const Case c : {Case{0, 0, 1}, Case{1, 1, -1}, Case{4, 0, 1}, Case{5, 1, -1}}) {
    EXPECT_EQ(m_tables.VertexPoint(1, c.k), c.point) << c.k;
    EXPECT_EQ(m_tables.VertexPolarity(1, c.k), c.polarity) << c.k;
  }
  CGrowArray<CShapeSegment> run;
  run.Append(CShapeSegment{});
  CShapeArc builder;
  CShapeSegmentArray segments;
  // The array behind this reference is empty. EmptyRun has to drop the reference without following
  // it.
  builder.segments.Append(CShapeSegmentRef{&segments, 0});
  CShapeGraph::EmptyRun(run, builder);
  EXPECT_EQ(run.GetSize(), 0);
  EXPECT_EQ(builder.segments.GetSize(), 0);
  EXPECT_GE(builder.segments.GetCapacity(), 16) << "the storage is kept for the next run";
}

TEST_F(ShapeGraphBuildTest, BuildsOnlyAnEmptyGraph) {
  AddChain(Polygon(12, 3, 10.0), false);
  m_graph.Build(m_tables, m_settings, nullptr);
  // The second call changes nothing: the count stays at 2 instead of doubling to 4.
  m_graph.Build(m_tables, m_settings, nullptr);
  EXPECT_EQ(m_graph.Segments().GetSize(), 2);
}

}  // namespace

namespace {

class ShapeGraphDeadlineTest : public zkeltest::HostTest {};

TEST_F(ShapeGraphDeadlineTest, PassedDeadlineKeepsTheGraphSoFar) {
  // The deadline below receives a raw pointer to this context, so the context is declared first
  // and is destroyed after it.
  std::unique_ptr<CShapeContextBase> context(
      static_cast<CShapeContextBase*>(CreateShapeObject(zor::kDefaultSystem, 0x10000, Z_DEFAULT, true)));
  zor::testing::SetClock(100.0);
  CShapeDeadline deadline(context.get());
  // With the clock at 100.0 the deadline has passed before Build begins.
  deadline.SetDeadline(0.0);
  CShapeSearchSetup settings;
  Loosen(settings);
  CShapeChainTables tables;
  for (int chain = 0; chain < 2; ++chain) {
    for (int i = 0; i < 3; ++i) tables.points.Append(CShapePoint{10.0 + 5.0 * i, 10.0 + 20.0 * chain});
    tables.chains.Append(CShapeChain{3 * chain, 3, 0});
    tables.chainVertices.Append(CShapeChainVertices{3 * chain, 3});
    for (int i = 0; i < 3; ++i) tables.vertices.Append(CShapeVertex{i, 1});
  }
  CShapeGraph graph;
  // The first chain is walked although time is already up, so the check comes after a chain's
  // work. A caller that catches the exception finds a usable partial result: 2 of the 4 segments.
  EXPECT_THROW(graph.Build(tables, settings, &deadline), CSimpleShapeAlgoTimeoutException);
  // The first chain's two segments stay; the second chain was not walked.
  EXPECT_EQ(graph.Segments().GetSize(), 2);
}

}  // namespace
