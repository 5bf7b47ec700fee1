// Drawing-geometry handlers: exact sample sequences by repeated addition, boxes, closed answers,
// arc normalisation and step rules, and the refusal of degenerate and non-finite entities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "persistence/cad_entity_handlers.h"

namespace {

// Many comparisons below are exact, so these must be the doubles nearest to pi and 2 pi; kTwoPi is
// exactly twice kPi.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One result of NextPoint. The direction depends on the handler: lines, polylines and ellipses
// give the angle of travel plus pi/2, while circles and arcs give the angle of the sample itself.
struct CSample {
  CPoint2D point;
  double direction;
};

// Every sample of the handler's single part at the density.
std::vector<CSample> Sample(CCadEntityHandler& handler, double density) {
  // The order matters: SetDensity fixes the step, Begin rewinds, and NextPart opens the part that
  // NextPoint then walks. NextPart must succeed even for a handler that emits no points.
  handler.SetDensity(density);
  handler.Begin();
  std::vector<CSample> samples;
  EXPECT_TRUE(handler.NextPart());
  CSample s{{0, 0}, 0};
  while (handler.NextPoint(s.point, s.direction)) samples.push_back(s);
  EXPECT_FALSE(handler.NextPart());
  return samples;
}

// At density 1 the parameter step is 1 / length, here 0.1, which gives ten regular samples and
// then the end point itself. Taking the end from the accumulated parameter would miss 10.0 by
// rounding.
TEST(CadLineHandler, SamplesByRepeatedAdditionAndEndsOnItsEndPoint) {
  CCadLineHandler line;
  line.SetLine({0, 0}, {10, 0});
  EXPECT_TRUE(line.IsValid(1.0));
  EXPECT_FALSE(line.IsClosed());
  const std::vector<CSample> samples = Sample(line, 1.0);
  ASSERT_EQ(samples.size(), 11u);
  EXPECT_EQ(line.step, 0.1);
  double t = 0.0;
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(samples[i].point.x, t * 10.0) << i;
    t += 0.1;
  }
  EXPECT_EQ(samples[3].point.x, 3.0000000000000004);
  // Eight additions of 0.1 give 0.7999999999999999, whereas 8 * 0.1 would give 8.0 here. Replacing
  // the addition by a multiplication would therefore change the samples.
  EXPECT_EQ(samples[8].point.x, 7.999999999999999);
  EXPECT_EQ(samples[10].point.x, 10.0);
  for (const CSample& s : samples) {
    EXPECT_EQ(s.direction, kPi / 2);
    EXPECT_EQ(s.point.y, 0.0);
  }
  EXPECT_EQ(line.minX, 0.0);
  EXPECT_EQ(line.maxX, 10.0);
}

TEST(CadLineHandler, StepLimits) {
  struct Case {
    const char* name;
    CPoint2D end;
    double density;
    double step;
  };
  // The step is held between 1/2048 and just under 1. Length 0.5 asks for 2 and is cut to
  // 0.99999999, zero density ends at the same limit, and length 10000 asks for 0.0001 and is
  // raised to 0.00048828125.
  const Case cases[] = {
      {"short line", {0.5, 0}, 1.0, 0.99999999},
      {"zero density", {10, 0}, 0.0, 0.99999999},
      {"long line", {10000, 0}, 1.0, 0.00048828125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCadLineHandler line;
    line.SetLine({0, 0}, c.end);
    line.SetDensity(c.density);
    EXPECT_EQ(line.step, c.step);
  }
  CCadLineHandler point;
  point.SetLine({3, 3}, {3, 3});
  // IsValid only reports; it does not stop the sampling, so a caller has to ask before using the
  // points.
  EXPECT_FALSE(point.IsValid(1.0));
  // Two samples: the start, and the end point in its place.
  EXPECT_EQ(Sample(point, 1.0).size(), 2u);
}

TEST(CadCircleHandler, SmallCircleGetsFiveQuarterSteps) {
  CCadCircleHandler circle;
  circle.SetCircle({2, 3}, 0.5);
  EXPECT_TRUE(circle.IsClosed());
  EXPECT_EQ(circle.minX, 1.5);
  EXPECT_EQ(circle.maxY, 3.5);
  const std::vector<CSample> samples = Sample(circle, 1.0);
  constexpr double s = 1.5707963167948966;
  // A step of 1 / radius would be 2 radians, more than a quarter turn, so the step is pi/2
  // instead. The fifth sample lies at 2 pi and repeats the start, which closes the ring.
  ASSERT_EQ(samples.size(), 5u);
  double t = 0.0;
  for (const CSample& sample : samples) {
    EXPECT_EQ(sample.direction, t);
    EXPECT_EQ(sample.point.x, 2.0 + 0.5 * std::cos(t));
    t += s;
  }
  EXPECT_EQ(samples[1].direction, s);
}

TEST(CadArcHandler, WrappingArcRunsFromBelowZeroAndBoxesItsHalf) {
  CCadArcHandler arc;
  arc.SetArc(10.0, {5, 7}, 3 * kPi / 2, kPi / 2);
  EXPECT_FALSE(arc.IsClosed());
  // The start lies above the end, so it is lowered by one turn and the arc runs from -pi/2 through
  // 0 to pi/2. Passing angle 0 is what puts maxX at 5 + 10 = 15, while minX stays at the centre's
  // x.
  EXPECT_EQ(arc.startNormalised, 3 * kPi / 2 - kTwoPi);
  EXPECT_EQ(arc.endNormalised, kPi / 2);
  EXPECT_NEAR(arc.minX, 5.0, 1e-12);
  EXPECT_EQ(arc.maxX, 15.0);
  EXPECT_NEAR(arc.minY, -3.0, 1e-12);
  EXPECT_NEAR(arc.maxY, 17.0, 1e-12);
  const std::vector<CSample> samples = Sample(arc, 1.0);
  ASSERT_GE(samples.size(), 3u);
  EXPECT_EQ(samples.front().direction, -kPi / 2);
  EXPECT_EQ(samples.back().direction, kPi / 2);
  EXPECT_EQ(samples.back().point.x, 5.0 + 10.0 * std::cos(kPi / 2));
  // Step 0.1, accumulated from the start; the last regular sample is more than half a step short.
  double t = -kPi / 2;
  // The span of pi holds 31 whole steps, but the sample at 3.1 would be only 0.042 short of the
  // end, less than half a step. It is dropped, so 3.0 is the last regular offset and the exact end
  // angle follows.
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
    EXPECT_EQ(samples[i].direction, t) << i;
    t += 0.1;
  }
}

TEST(CadArcHandler, StoredSpanOfMoreThan2048StepsIsCutInto2048) {
  CCadArcHandler arc;
  // The plain step is 1 / radius = 0.001, which would take about 3142 steps over pi. That is above
  // 2048, so the span is divided by 2048.
  arc.SetArc(1000.0, {0, 0}, 0.0, kPi);
  arc.SetDensity(1.0);
  EXPECT_EQ(arc.step, kPi * 0.00048828125);
  // A stored span that is negative keeps the plain step.
  CCadArcHandler wrapping;
  // Here the stored span is 0.5 - pi, below zero, although the arc really sweeps about 3.64
  // radians.
  wrapping.SetArc(1000.0, {0, 0}, kPi, 0.5);
  wrapping.SetDensity(1.0);
  EXPECT_EQ(wrapping.step, 0.001);
}

TEST(CadArcHandler, AnglesNormaliseByTurnsAndHugeOnesByRemainder) {
  // 3.5 turns out: repeated steps of 2 pi.
  const double start = 3.5 * kTwoPi + 0.3;
  double expected = start;
  while (expected >= kTwoPi) expected -= kTwoPi;
  CCadArcHandler arc;
  arc.SetArc(1.0, {0, 0}, start, kTwoPi - 0.01);
  EXPECT_EQ(arc.startNormalised, expected);
  const double negative = -3.5 * kTwoPi;
  // The expected value is built by the same repeated additions, because the comparison is exact
  // and another way of reducing the angle could round differently.
  double expectedNegative = negative;
  while (expectedNegative < 0.0) expectedNegative += kTwoPi;
  arc.SetArc(1.0, {0, 0}, 0.0, negative);
  EXPECT_EQ(arc.endNormalised, expectedNegative);

  // 10^12 radians: finishes at once, inside one turn.
  CCadArcHandler huge;
  // Taking off one turn at a time would need about 1.6 x 10^11 rounds. The end must land in [0, 2
  // pi), but the start may lie as low as -2 pi, since it is lowered by a turn when it exceeds the
  // end.
  huge.SetArc(1.0, {0, 0}, 1e12, 1e12 + 1.0);
  EXPECT_GE(huge.endNormalised, 0.0);
  EXPECT_LT(huge.endNormalised, kTwoPi);
  EXPECT_GE(huge.startNormalised, -kTwoPi);
  EXPECT_TRUE(huge.IsValid(1.0));
  EXPECT_LE(Sample(huge, 1.0).size(), 2049u);
}

TEST(CadArcHandler, SampleCountStaysBoundedForHugeRadiiAndTinySpans) {
  // A wrapping arc of radius 10^7 at density 1 would take 3 x 10^7 steps of 10^-7.
  CCadArcHandler big;
  big.SetArc(1e7, {0, 0}, 3 * kPi / 2, kPi / 2);
  const std::vector<CSample> samples = Sample(big, 1.0);
  // The stored span is negative, so the cut into 2048 steps does not apply and a second limit
  // holds: at most 2^18 + 2 = 262146 samples. The lower bound shows that the arc is still sampled
  // finely, and the end angle stays exact.
  EXPECT_LE(samples.size(), (1u << 18) + 2);
  EXPECT_GT(samples.size(), 1u << 17);
  EXPECT_EQ(samples.back().direction, kPi / 2);

  // A span of one unit in the last place with a step far below it ends after its end point.
  CCadArcHandler tiny;
  // Near 3.0 neighbouring doubles are about 4.4e-16 apart. Even that span divided by 2048 is too
  // small to change 3.0 when added, so a loop that relied on the angle growing would not finish.
  tiny.SetArc(1e20, {0, 0}, 3.0, std::nextafter(3.0, 4.0));
  EXPECT_LE(Sample(tiny, 1.0).size(), 3u);
}

TEST(CadEllipseHandler, AxesBoxAndTheFullEllipseEndsAtItsStart) {
  CCadEllipseHandler ellipse;
  ellipse.Ellipse().Set({100, 50}, {20, 0}, 0.5, 0.0, kTwoPi, 0, nullptr, nullptr, 0);
  // Set only fills the entity; Update derives the semi-axes and the box from it, so it has to
  // follow each direct change.
  ellipse.Update();
  EXPECT_EQ(ellipse.a, 20.0);
  EXPECT_EQ(ellipse.b, 10.0);
  EXPECT_EQ(ellipse.minX, 80.0);
  EXPECT_EQ(ellipse.maxX, 120.0);
  // The box takes the larger semi-axis in both directions: 50 - 20 = 30, although the ellipse
  // itself only reaches down to 40.
  EXPECT_EQ(ellipse.minY, 30.0);
  EXPECT_EQ(ellipse.maxY, 70.0);
  EXPECT_TRUE(ellipse.IsClosed());
  EXPECT_TRUE(ellipse.IsValid(1.0));
  const std::vector<CSample> samples = Sample(ellipse, 1.0);
  ASSERT_GE(samples.size(), 3u);
  EXPECT_EQ(samples.front().point.x, 120.0);
  EXPECT_EQ(samples.front().point.y, 50.0);
  EXPECT_NEAR(samples.back().point.x, 120.0, 1e-12);
  EXPECT_NEAR(samples.back().point.y, 50.0, 1e-12);
  // The tangent turned by pi/2: at the end of the major axis, towards the centre.
  EXPECT_EQ(samples.front().direction, kPi);
  EXPECT_NEAR(samples[samples.size() / 2].point.x, 80.0, 0.1);

  // The elliptic arc over the first half has no separate end sample.
  CCadEllipseHandler half;
  half.Ellipse().Set({0, 0}, {20, 0}, 0.5, 0.0, kPi, 0, nullptr, nullptr, 0);
  half.Update();
  EXPECT_FALSE(half.IsClosed());
  const std::vector<CSample> arc = Sample(half, 1.0);
  double t = 0.0;
  for (const CSample& s : arc) {
    // This is the rotated-ellipse formula for an axis angle of 0, with its cosine 1 and negated
    // sine -0.0 left in, so that the result can be compared exactly.
    EXPECT_EQ(s.point.x, 20.0 * std::cos(t) * 1.0 + 10.0 * std::sin(t) * -0.0) << t;
    t += half.step;
  }
  // After the loop t is one step past the last sample. The two checks pin the stopping rule: a
  // parameter is emitted as long as it stays about half a step or more below the end.
  EXPECT_LE(t - half.step, kPi - 0.49999999 * half.step);
  EXPECT_GT(t, kPi - 0.49999999 * half.step);
}

TEST(CadEllipseHandler, RatioAboveOneWidensTheBox) {
  CCadEllipseHandler ellipse;
  ellipse.SetEllipse({0, 0}, 10, 40, 0, 0, kTwoPi);
  // The second semi-axis, 40, is the larger one here and sets the box in x as well as in y.
  // SetEllipse needs no separate Update.
  EXPECT_EQ(ellipse.maxY, 40.0);
  EXPECT_EQ(ellipse.minX, -40.0);
}

TEST(CadPolylineHandler, ClosedGivesEverySideAndOpenEndsOnItsLastVertex) {
  CDxfVertexArray square(4);
  square[0] = CDxfVertex{0, 0, 1, 0.0};
  square[1] = CDxfVertex{10, 0, 1, 0.0};
  square[2] = CDxfVertex{10, 10, 1, 0.0};
  square[3] = CDxfVertex{0, 10, 1, 0.0};
  CCadPolylineHandler closed;
  closed.SetVertices(square, true);
  EXPECT_TRUE(closed.IsClosed());
  EXPECT_EQ(closed.segmentDirections.GetSize(), 4);
  const std::vector<CSample> ring = Sample(closed, 1.0);
  // Four sides of ten samples each, every side starting on its vertex. The first vertex is not
  // repeated at the end, unlike the circle, so the last sample is (0, 1).
  ASSERT_EQ(ring.size(), 40u);
  EXPECT_EQ(ring[39].point.x, 0.0);
  EXPECT_NEAR(ring[39].point.y, 1.0, 1e-12);
  EXPECT_EQ(ring[10].point.x, 10.0);
  EXPECT_EQ(ring[10].direction, kPi);  // atan2(10, 0) + pi/2

  CCadPolylineHandler open;
  open.SetVertices(square, false);
  EXPECT_FALSE(open.IsClosed());
  EXPECT_EQ(open.segmentDirections.GetSize(), 3);
  const std::vector<CSample> path = Sample(open, 1.0);
  // Three sides of ten samples plus the last vertex. No side starts at that vertex, so it takes
  // the direction of the side before it.
  ASSERT_EQ(path.size(), 31u);
  EXPECT_EQ(path[30].point.x, 0.0);
  EXPECT_EQ(path[30].point.y, 10.0);
  EXPECT_EQ(path[30].direction, path[29].direction);
  EXPECT_EQ(open.maxX, 10.0);
  EXPECT_EQ(open.maxY, 10.0);
}

TEST(CadPolylineHandler, FewerThanTwoVerticesEmitNothing) {
  CCadPolylineHandler empty;
  empty.SetVertices(CDxfVertexArray(), false);
  // With no vertices the box stays inverted, the minimum at the largest double and the maximum at
  // its negative, so merging it into another box by minimum and maximum changes nothing.
  EXPECT_EQ(empty.minX, std::numeric_limits<double>::max());
  EXPECT_EQ(empty.maxY, -std::numeric_limits<double>::max());
  EXPECT_FALSE(empty.IsValid(1.0));
  EXPECT_TRUE(Sample(empty, 1.0).empty());
  CDxfVertexArray one(1);
  one[0] = CDxfVertex{1, 1, 1, 0.0};
  CCadPolylineHandler single;
  single.SetVertices(one, true);
  EXPECT_FALSE(single.IsValid(1.0));
  EXPECT_TRUE(Sample(single, 1.0).empty());
}

TEST(CadEntityHandler, NonFiniteOrDegenerateEntitiesAreNotValid) {
  CCadCircleHandler circle;
  circle.SetCircle({0, 0}, kNaN);
  EXPECT_FALSE(circle.IsValid(1.0));
  circle.SetCircle({kInf, 0}, 5);
  EXPECT_FALSE(circle.IsValid(1.0));
  // A finite radius can still be refused: 1e-9 is too small to count as a circle.
  circle.SetCircle({0, 0}, 1e-9);
  EXPECT_FALSE(circle.IsValid(1.0));

  CCadLineHandler line;
  line.SetLine({0, 0}, {kInf, 0});
  EXPECT_FALSE(line.IsValid(1.0));

  CCadArcHandler arc;
  arc.SetArc(5, {0, 0}, 0, kNaN);
  EXPECT_FALSE(arc.IsValid(1.0));

  struct Case {
    const char* name;
    double ratio;
    double start;
    double end;
  };
  // Each row spoils a single input of an otherwise usable ellipse. The range of 3 pi is finite but
  // longer than one turn.
  const Case ellipses[] = {
      {"infinite ratio", kInf, 0, kTwoPi},
      {"range of 3 pi", 0.5, 0, 3 * kPi},
      {"zero ratio", 0.0, 0, kTwoPi},
      {"not-a-number parameter", 0.5, kNaN, 1},
  };
  for (const Case& c : ellipses) {
    SCOPED_TRACE(c.name);
    CCadEllipseHandler ellipse;
    ellipse.Ellipse().Set({0, 0}, {20, 0}, c.ratio, c.start, c.end, 0, nullptr, nullptr, 0);
    ellipse.Update();
    EXPECT_FALSE(ellipse.IsValid(1.0));
  }

  CDxfVertexArray two(2);
  two[0] = CDxfVertex{0, 0, 1, 0.0};
  // One bad coordinate in one vertex is enough to refuse the whole polyline.
  two[1] = CDxfVertex{kNaN, 1, 1, 0.0};
  CCadPolylineHandler polyline;
  polyline.SetVertices(two, false);
  EXPECT_FALSE(polyline.IsValid(1.0));
}

TEST(CadEntityHandler, HandlersOfADrawingLeaveTheirEntity) {
  CDxfLine line;
  line.Set({0, 0}, {1, 1}, 0, nullptr, u"KEEP", 0);
  {
    // A handler built on an existing entity only borrows it, so the line and its layer name must
    // survive the end of this scope. A handler built without one owns its entity.
    CCadLineHandler handler(line);
    handler.Update();
    EXPECT_EQ(handler.ownsEntity, 0);
    EXPECT_EQ(handler.maxY, 1.0);
  }
  EXPECT_EQ(std::u16string(line.layerName.GetText()), u"KEEP");
  CCadLineHandler owning;
  EXPECT_EQ(owning.ownsEntity, 1);
}

TEST(CadEllipseHandler, SetEllipseStoresTheAxisEndAndTheRatio) {
  for (const CPoint2D centre : {CPoint2D{0, 0}, CPoint2D{-30, 12.5}}) {
    CCadEllipseHandler handler;
    handler.SetEllipse(centre, 50, 25, 0, 0, 6.283185307179586);
    // The axis end is stored relative to the centre: it stays 50 with the centre at -30, not 20.
    // The ratio is the second semi-axis over the first, 25 / 50.
    EXPECT_EQ(handler.Ellipse().axisX, 50.0);
    EXPECT_EQ(handler.Ellipse().axisY, 0.0);
    EXPECT_EQ(handler.Ellipse().ratio, 0.5);
    EXPECT_EQ(handler.Ellipse().centreX, centre.x);
  }
  CCadEllipseHandler upright;
  upright.SetEllipse({0, 0}, 10, 40, 1.5707963267948966, 0, 1);
  // The axes are not swapped when the second is longer, so the ratio may exceed 1: 40 / 10 = 4.
  // The turn by pi/2 puts the axis end at (0, 10), with x only near zero because the cosine is
  // rounded.
  EXPECT_EQ(upright.Ellipse().ratio, 4.0);
  EXPECT_NEAR(upright.Ellipse().axisX, 0.0, 1e-14);
  EXPECT_EQ(upright.Ellipse().axisY, 10.0);

  // A zero semi-axis stores ratio 0 (not an infinite one), and the ellipse is not valid.
  CCadEllipseHandler flat;
  flat.SetEllipse({0, 0}, 0, 25, 0, 0, 6.283185307179586);
  EXPECT_EQ(flat.Ellipse().ratio, 0.0);
  EXPECT_FALSE(flat.IsValid(1.0));
}

}  // namespace
