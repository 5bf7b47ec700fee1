// Chains of the synthetic sources: the sampling of drawing-geometry handlers into working-level
// chains (density, polarity, angle codes, repeats, rounding, chain fields) and closed polygons
// with and without corner fillets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "matching/model_source.h"
#include "persistence/cad_entity_handlers.h"
#include "support/host_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// A concrete source with its three overrides stubbed out, so the tests can call the inherited
// AppendEntityChains and AppendPolygonChains directly. Scale, nominal scale and corner radius are
// set as plain members before such a call.
class CShapeSource final : public CSyntheticModelSource {
 public:
  using CSyntheticModelSource::CSyntheticModelSource;
  std::unique_ptr<CModelSource> Clone() const override { return nullptr; }
  bool ExtractEdges() override { return true; }
  bool Generate(CChainList&, zor::ZorId) override { return false; }
};

struct CScriptedSample {
  CPoint2D point;
  double direction;
};

// A handler that gives scripted parts of samples.
class CScriptedHandler final : public CCadEntityHandler {
 public:
  CScriptedHandler() : CCadEntityHandler(nullptr, false) {}
  bool IsClosed() const override { return closed; }
  bool IsValid(double) const override { return true; }
  // The inherited Begin must run as well, because partCursor belongs to the base class and
  // NextPart counts on from it.
  void Begin() override {
    CCadEntityHandler::Begin();
    m_next = 0;
  }
  bool NextPart() override {
    m_next = 0;
    // The increment comes before the comparison, so the cursor has to stand at -1 for the first
    // call to land on part 0. The cast keeps the comparison signed; against an unsigned size, -1
    // would become a huge number and end the walk at once.
    return ++partCursor < static_cast<std::int64_t>(parts.size());
  }
  // Valid only after NextPart has returned true, since the cursor indexes parts without a check.
  // At the end of a part it returns false and leaves both outputs as they were.
  bool NextPoint(CPoint2D& point, double& direction) override {
    const std::vector<CScriptedSample>& part = parts[static_cast<std::size_t>(partCursor)];
    if (m_next >= part.size()) return false;
    point = part[m_next].point;
    direction = part[m_next].direction;
    ++m_next;
    return true;
  }
  // Left empty because the samples are scripted: no step derived from the density may change how
  // many there are.
  void ComputeStep() override {}

  // One inner vector per part, in the order they are handed out. An inner vector may be empty,
  // which stands for a part that yields no sample.
  std::vector<std::vector<CScriptedSample>> parts;
  bool closed = false;

 private:
  std::size_t m_next = 0;
};

// GoogleTest builds a new fixture for each test, so settings made on the source do not carry over.
// Within one test, chains keeps growing over successive append calls.
class PrimitiveChainsTest : public zkeltest::HostTest {
 protected:
  CShapeSource source{zor::kDefaultSystem};
  CChainList chains;

  // Copies the codes into a standard vector, which GoogleTest can compare in one expectation and
  // print when it fails.
  std::vector<std::uint8_t> Codes(const CEdgeChain& chain) {
    return std::vector<std::uint8_t>(chain.directionCodes.begin(), chain.directionCodes.end());
  }
  // Appends a part of samples at the points (i, 0) with the directions.
  void AppendDirections(const std::vector<double>& directions) {
    CScriptedHandler handler;
    std::vector<CScriptedSample> part;
    // The x coordinate grows with i so that no two neighbouring points are equal; an exact repeat
    // would be dropped and its direction code would be lost with it.
    for (std::size_t i = 0; i < directions.size(); ++i) part.push_back({{double(i), 0.0}, directions[i]});
    handler.parts.push_back(part);
    source.AppendEntityChains(chains, handler, nullptr, kShapePolarityAny);
  }
};

TEST_F(PrimitiveChainsTest, DirectionCodesAreTheTruncatedNegatedAngle) {
  // A code is the negated angle, raised by one turn if negative, times 256 / 2 pi. For pi / 2 this
  // is 3 pi / 2, hence 192; for -pi / 2 it is pi / 2, hence 64. Negative zero must give 0 and not
  // a full turn.
  AppendDirections({0.0, -0.0, kPi / 2, kPi, 7.0, -kPi / 2});
  ASSERT_EQ(chains.GetCount(), 1);
  // 7 rad: -7 + 2 pi is still negative; its truncated code -29 keeps its low byte 227.
  EXPECT_EQ(Codes(chains.GetAt(0)), (std::vector<std::uint8_t>{0, 0, 192, 128, 227, 64}));
}

TEST_F(PrimitiveChainsTest, ChainFieldsRepeatsAndRounding) {
  CScriptedHandler handler;
  handler.closed = true;
  // The second sample repeats the first point with another direction, so the test can tell which
  // of the two directions survives. The last sample returns to that point after a different one.
  handler.parts.push_back({{{-0.5, 0.49}, 0.0}, {{-0.5, 0.49}, 1.0}, {{2.5, -2.5}, 0.0}, {{-0.5, 0.49}, 0.0}});
  // A part with a single sample is still expected to become a chain, and it takes the handler's
  // closed flag like the longer one.
  handler.parts.push_back({{{1.0, 1.0}, 0.0}});
  // This value is only expected in the chain's own field. The integer points below are those of
  // the unscaled samples: 2.5 becomes 3, whereas scaling by 0.75 would give a smaller number.
  source.nominalScale = 0.75;
  source.AppendEntityChains(chains, handler, nullptr, kShapePolarityAny);
  ASSERT_EQ(chains.GetCount(), 2);
  CEdgeChain& first = chains.GetAt(0);
  // The exact repeat is dropped; a later return to the same point is not a repeat.
  ASSERT_EQ(first.GetPointCount(), 3);
  // Halves round away from zero on both sides: -0.5 gives -1, 2.5 gives 3 and -2.5 gives -3.
  // Rounding to even would give 0, 2 and -2, and adding 0.5 before a floor would turn -2.5 into
  // -2.
  EXPECT_EQ(first.intPoints[0].x, -1);
  EXPECT_EQ(first.intPoints[0].y, 0);
  EXPECT_EQ(first.intPoints[1].x, 3);
  EXPECT_EQ(first.intPoints[1].y, -3);
  EXPECT_EQ(first.directionCodes[1], 0);  // the repeat's direction went with it
  for (std::int64_t i = 0; i < 2; ++i) {
    const CEdgeChain& chain = chains.GetAt(i);
    const std::int64_t n = chain.GetPointCount();
    EXPECT_EQ(chain.chainIndex, i);
    EXPECT_EQ(chain.closed, 1);
    EXPECT_EQ(chain.closedFixed, 1);
    EXPECT_EQ(chain.nominalScale, 0.75);
    // Capacity must equal the count left after repeats are dropped, 3 for the first chain and not
    // the 4 samples read, so the arrays hold no spare room.
    EXPECT_EQ(chain.points.GetCapacity(), n);
    EXPECT_EQ(chain.directionCodes.GetCapacity(), n);
    EXPECT_EQ(chain.magnitudes.GetCapacity(), n);
    EXPECT_EQ(chain.intPoints.GetSize(), n);
    EXPECT_EQ(chain.directionCodes.GetSize(), n);
    for (const std::uint16_t m : chain.magnitudes) EXPECT_EQ(m, 0x7fff);
  }
}

TEST_F(PrimitiveChainsTest, PartsWithoutSamplesLeaveNoChain) {
  CScriptedHandler handler;
  handler.parts.push_back({});
  handler.parts.push_back({{{4.0, 4.0}, 0.0}});
  handler.parts.push_back({});
  source.AppendEntityChains(chains, handler, nullptr, kShapePolarityAny);
  ASSERT_EQ(chains.GetCount(), 1);
  // The index counts the chains kept, not the parts visited: the only chain comes from the second
  // part and still gets 0.
  EXPECT_EQ(chains.GetAt(0).chainIndex, 0);
  EXPECT_EQ(chains.GetAt(0).points[0].x, 4.0);
}

TEST_F(PrimitiveChainsTest, DensityFollowsScaleNominalScaleAndPixelScale) {
  // The product of the three factors is 0.5 * 2.0 * 1.0 = 1.0, the density expected below. With
  // radius 100 the angular step is then 1 / 100, and 2 pi / 0.01 = 628.3 rounds up to 629 samples.
  source.scale = 0.5;
  source.nominalScale = 2.0;
  source.pixelScaleInverse = 1.0;
  CCadCircleHandler circle;
  circle.SetCircle({0, 0}, 100.0);
  source.AppendEntityChains(chains, circle, nullptr, kShapePolarityAny);
  EXPECT_EQ(circle.density, 1.0);
  EXPECT_EQ(circle.step, 0.01);
  ASSERT_EQ(chains.GetCount(), 1);
  const CEdgeChain& chain = chains.GetAt(0);
  EXPECT_EQ(chain.GetPointCount(), 629);
  // Working level: (x + 0.5) 0.5 - 0.5.
  EXPECT_EQ(chain.points[0].x, (100.0 + 0.5) * 0.5 - 0.5);
  EXPECT_EQ(chain.points[0].y, 0.25 - 0.5);
  // The x coordinate is 100.5 * 0.5 - 0.5 = 49.75, which rounds to 50. The nominal scale of 2
  // affects the density but has no part in this mapping.
  EXPECT_EQ(chain.intPoints[0].x, 50);
  EXPECT_EQ(chain.closed, 1);
}

TEST_F(PrimitiveChainsTest, PolarityOrientsDirectionsRelativeToTheCentre) {
  struct Case {
    const char* name;
    bool withCentre;
    std::int64_t polarity;
    std::uint8_t firstCode;
  };
  // The first sample lies at angle 0, where the outward direction has code 0 and the opposite one
  // 128. Only the towards-centre polarity with a centre given turns it; an unknown value or a null
  // centre leaves the direction outward.
  const Case cases[] = {
      {"away from the centre", true, kShapePolarityAwayFromCentre, 0},
      {"towards the centre", true, kShapePolarityTowardsCentre, 128},
      {"any", true, kShapePolarityAny, 0},
      {"other value", true, 7, 0},
      {"no centre", false, kShapePolarityTowardsCentre, 0},
  };
  const CPoint2D centre{20, 30};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A list of its own for each case keeps the count at 1 and the chain at index 0.
    CChainList list;
    CCadCircleHandler circle;
    circle.SetCircle(centre, 10.0);
    source.AppendEntityChains(list, circle, c.withCentre ? &centre : nullptr, c.polarity);
    ASSERT_EQ(list.GetCount(), 1);
    const CEdgeChain& chain = list.GetAt(0);
    EXPECT_EQ(chain.directionCodes[0], c.firstCode);
    // Sample 16 lies at 1.6 rad (step 0.1): outward code trunc((2 pi - 1.6) 256 / 2 pi) = 190, turned
    // trunc((pi - 1.6) 256 / 2 pi) = 62.
    EXPECT_EQ(chain.directionCodes[16], c.firstCode == 128 ? 62 : 190);
  }
}

// All the entities append to the same list, so one count at the end covers them. If it is not 0,
// look at the chains themselves to see which entity got through.
TEST_F(PrimitiveChainsTest, DegenerateAndNonFiniteEntitiesGiveNoChain) {
  const double inf = std::numeric_limits<double>::infinity();
  CCadCircleHandler circle;
  circle.SetCircle({0, 0}, std::numeric_limits<double>::quiet_NaN());
  source.AppendEntityChains(chains, circle, nullptr, kShapePolarityAny);
  CCadEllipseHandler infiniteRatio;
  // Fills the ellipse directly, to place the infinite value in it, and then calls Update before
  // sampling; the other ellipses here go through SetEllipse.
  infiniteRatio.Ellipse().Set({0, 0}, {10, 0}, inf, 0, kTwoPi, 0, nullptr, nullptr, 0);
  infiniteRatio.Update();
  source.AppendEntityChains(chains, infiniteRatio, nullptr, kShapePolarityAny);
  CCadEllipseHandler threeHalfTurns;
  // The angles run from 0 to 3 pi, which is more than one full turn, and such a range is refused
  // rather than wrapped.
  threeHalfTurns.SetEllipse({0, 0}, 10, 5, 0, 0, 3 * kPi);
  source.AppendEntityChains(chains, threeHalfTurns, nullptr, kShapePolarityAny);
  CCadEllipseHandler flat;
  flat.SetEllipse({0, 0}, 0, 5, 0, 0, kTwoPi);
  source.AppendEntityChains(chains, flat, nullptr, kShapePolarityAny);
  CCadLineHandler line;
  line.SetLine({0, 0}, {inf, 1});
  source.AppendEntityChains(chains, line, nullptr, kShapePolarityAny);
  CCadLineHandler point;
  point.SetLine({2, 2}, {2, 2});
  source.AppendEntityChains(chains, point, nullptr, kShapePolarityAny);
  EXPECT_EQ(chains.GetCount(), 0);
}

// ---- polygons --------------------------------------------------------------------------------

CDxfVertexArray Polygon(const std::vector<CPoint2D>& points) {
  CDxfVertexArray vertices(static_cast<std::int64_t>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) vertices[std::int64_t(i)] = CDxfVertex{points[i].x, points[i].y, 1, 0.0};
  return vertices;
}

// Side length 100, centred on the origin. The perimeter of 400 gives the point count of the sharp
// polygon at one point per unit, with each corner counted once.
const std::vector<CPoint2D> kSquare{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};

// Whether every point of the chain lies at the radius from the centre.
bool OnCircle(const CEdgeChain& chain, const CPoint2D& centre, double radius) {
  for (const CPoint2D& p : chain.points) {
    if (std::fabs(std::hypot(p.x - centre.x, p.y - centre.y) - radius) > 1e-9) return false;
  }
  return true;
}

// The angle between the first and the last point as seen from the centre. The sign is dropped, so
// both directions of travel give the same value. It needs a chain with at least one point.
double Sweep(const CEdgeChain& chain, const CPoint2D& centre) {
  const CPoint2D& first = chain.points[0];
  const CPoint2D& last = chain.points[chain.GetPointCount() - 1];
  const double a = std::atan2(first.y - centre.y, first.x - centre.x);
  const double b = std::atan2(last.y - centre.y, last.x - centre.x);
  // The remainder brings the difference into -pi to pi, which removes the jump of atan2: for 3.0
  // and -3.0 it gives 0.283 instead of 6. An arc longer than half a turn would therefore measure
  // too short.
  return std::fabs(std::remainder(b - a, kTwoPi));
}

bool AllFinite(const CChainList& list) {
  for (const CEdgeChain& chain : list) {
    for (const CPoint2D& p : chain.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
  }
  return true;
}

TEST_F(PrimitiveChainsTest, SharpPolygonIsOneClosedChain) {
  source.cornerRadius = 0.0;
  const CPoint2D centre{0, 0};
  source.AppendPolygonChains(Polygon(kSquare), chains, &centre, kShapePolarityAwayFromCentre);
  ASSERT_EQ(chains.GetCount(), 1);
  EXPECT_EQ(chains.GetAt(0).closed, 1);
  EXPECT_EQ(chains.GetAt(0).GetPointCount(), 400);
}

TEST_F(PrimitiveChainsTest, SquareFilletsComeFirstThenTheOpenSides) {
  source.cornerRadius = 10.0;
  const CPoint2D centre{0, 0};
  // Each centre lies 10 inside both sides of its corner. The list starts at the second vertex,
  // (50, -50), and ends at the first, because corner k joins side k to side k + 1.
  const std::vector<CPoint2D> arcCentres{{40, -40}, {40, 40}, {-40, 40}, {-40, -40}};
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "clockwise order" : "given order");
    std::vector<CPoint2D> points = kSquare;
    if (reversed) points = {kSquare[3], kSquare[2], kSquare[1], kSquare[0]};
    CChainList list;
    source.AppendPolygonChains(Polygon(points), list, &centre, kShapePolarityAwayFromCentre);
    ASSERT_EQ(list.GetCount(), 8);
    // With the vertices reversed the arcs start at another corner, so they are matched to the
    // centres in whatever order they come. The index is checked for the given order only.
    std::vector<bool> found(4, false);
    for (std::int64_t i = 0; i < 4; ++i) {
      const CEdgeChain& arc = list.GetAt(i);
      EXPECT_EQ(arc.closed, 0);
      for (std::size_t k = 0; k < 4; ++k) {
        if (OnCircle(arc, arcCentres[k], 10.0)) {
          found[k] = true;
          EXPECT_NEAR(Sweep(arc, arcCentres[k]), kPi / 2, 1e-9);
        }
      }
      if (!reversed) {
        EXPECT_TRUE(OnCircle(arc, arcCentres[std::size_t(i)], 10.0)) << i;
      }
    }
    EXPECT_EQ(found, std::vector<bool>(4, true));
    for (std::int64_t i = 4; i < 8; ++i) EXPECT_EQ(list.GetAt(i).closed, 0);
    if (!reversed) {
      // The first side follows the four arcs. It runs from (-50, -50) to (50, -50) and loses the
      // radius of 10 at both ends, so x goes from -40 to 40.
      const CEdgeChain& side = list.GetAt(4);
      EXPECT_NEAR(side.points[0].x, -40.0, 1e-12);
      EXPECT_NEAR(side.points[0].y, -50.0, 1e-12);
      EXPECT_NEAR(side.points[side.GetPointCount() - 1].x, 40.0, 1e-12);
      EXPECT_NEAR(side.points[side.GetPointCount() - 1].y, -50.0, 1e-12);
      // Outward on the side y = -50 (polarity 256): the direction -pi/2, code 64.
      EXPECT_EQ(side.directionCodes[1], 64);
    }
  }
}

TEST_F(PrimitiveChainsTest, ConcaveCornerOfTheCrossGetsItsFilletOutside) {
  source.cornerRadius = 2.0;
  const std::vector<CPoint2D> cross{{-10, -40}, {10, -40}, {10, -5},  {50, -5},  {50, 5},   {10, 5},
                                    {10, 40},   {-10, 40}, {-10, 5},  {-50, 5},  {-50, -5}, {-10, -5}};
  source.AppendPolygonChains(Polygon(cross), chains, nullptr, kShapePolarityAny);
  // Twelve vertices give 12 fillets followed by 12 shortened sides.
  ASSERT_EQ(chains.GetCount(), 24);
  // Corner k = 1 is the vertex (10, -5).
  EXPECT_TRUE(OnCircle(chains.GetAt(1), {12, -7}, 2.0));
  EXPECT_NEAR(Sweep(chains.GetAt(1), {12, -7}), kPi / 2, 1e-9);
  // The convex corner (10, -40) before it has its fillet inside.
  EXPECT_TRUE(OnCircle(chains.GetAt(0), {8, -38}, 2.0));
}

TEST_F(PrimitiveChainsTest, StraightThroughCornerGetsNoArcAndItsSidesMeet) {
  source.cornerRadius = 2.0;
  source.AppendPolygonChains(Polygon({{0, 0}, {10, 0}, {20, 0}, {20, 10}, {0, 10}}), chains, nullptr,
                             kShapePolarityAny);
  ASSERT_EQ(chains.GetCount(), 9);  // 4 arcs, 5 sides
  EXPECT_TRUE(AllFinite(chains));
  // The straight corner at (10, 0) would have been the first arc. It leaves no gap in the list, so
  // arc 0 belongs to (20, 0) and the sides start at index 4 instead of 5.
  EXPECT_TRUE(OnCircle(chains.GetAt(0), {18, 2}, 2.0));   // (20, 0)
  EXPECT_TRUE(OnCircle(chains.GetAt(1), {18, 8}, 2.0));   // (20, 10)
  EXPECT_TRUE(OnCircle(chains.GetAt(2), {2, 8}, 2.0));    // (0, 10)
  EXPECT_TRUE(OnCircle(chains.GetAt(3), {2, 2}, 2.0));    // (0, 0)
  const CEdgeChain& into = chains.GetAt(4);
  const CEdgeChain& outOf = chains.GetAt(5);
  // Compared exactly, because nothing is cut from a side at a corner without an arc: the vertex
  // itself must come out. The far ends are shortened by the radius, to 2 and 18, and get a
  // tolerance.
  EXPECT_EQ(into.points[into.GetPointCount() - 1].x, 10.0);
  EXPECT_EQ(into.points[into.GetPointCount() - 1].y, 0.0);
  EXPECT_EQ(outOf.points[0].x, 10.0);
  EXPECT_EQ(outOf.points[0].y, 0.0);
  EXPECT_NEAR(into.points[0].x, 2.0, 1e-12);
  EXPECT_NEAR(outOf.points[outOf.GetPointCount() - 1].x, 18.0, 1e-12);
}

TEST_F(PrimitiveChainsTest, RepeatedVertexGivesNoArcAndNoNaN) {
  source.cornerRadius = 1.0;
  // The doubled vertex makes a side of length 0, which has no direction; dividing by its length
  // would give NaN and spread into the neighbouring corners.
  source.AppendPolygonChains(Polygon({{0, 0}, {10, 0}, {10, 0}, {10, 10}}), chains, nullptr, kShapePolarityAny);
  EXPECT_TRUE(AllFinite(chains));
  // Corners at (10, 0) twice beside the side of length 0: no arc; the arcs at (10, 10) and (0, 0);
  // three sides (the zero-length one is degenerate).
  EXPECT_EQ(chains.GetCount(), 5);
}

}  // namespace
