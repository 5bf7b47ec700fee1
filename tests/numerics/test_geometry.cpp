// Plane geometry primitives: intersections, distances, arc boxes, clippers and angle reduction.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fit_test_random.h"
#include "numerics/geometry.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void ExpectPoint(const CPoint2D& p, double x, double y, double tolerance = 1e-12) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
}

CPointArray MakePoints(std::initializer_list<CPoint2D> points) {
  CPointArray array;
  for (const CPoint2D& p : points) array.Append(p);
  return array;
}

// ---- intersections ----------------------------------------------------------------------------

TEST(GeometryIntersectLines, CrossingParallelAndNearlyParallel) {
  CPoint2D out{7.0, 7.0};
  EXPECT_EQ(IntersectLines({0, 0}, {2, 2}, {0, 2}, {2, 0}, out), 1);
  ExpectPoint(out, 1.0, 1.0);

  // Parallel and coincident lines: 0, out untouched.
  out = CPoint2D{7.0, 7.0};
  EXPECT_EQ(IntersectLines({0, 0}, {1, 1}, {0, 1}, {1, 2}, out), 0);
  EXPECT_EQ(IntersectLines({0, 0}, {1, 1}, {2, 2}, {3, 3}, out), 0);
  ExpectPoint(out, 7.0, 7.0, 0.0);

  // No tolerance: lines at a tiny angle meet far away.
  EXPECT_EQ(IntersectLines({0, 0}, {1, 0}, {0, 1}, {1, 1 - 0x1.0p-40}, out), 1);
  EXPECT_EQ(out.x, 0x1.0p40);
  EXPECT_EQ(out.y, 0.0);

  // A direction that is not a number counts as parallel.
  EXPECT_EQ(IntersectLines({0, 0}, {kNaN, 0}, {0, 1}, {1, 0}, out), 0);
}

TEST(GeometryIntersectLineCircle, CountsAndPoints) {
  CPoint2D first{9, 9}, second{9, 9};
  // The line x = 3 (normal (2, 0), c = 6, not unit) and the circle (0, 0) r = 5: (3, ±4).
  EXPECT_EQ(IntersectLineCircle(2.0, 0.0, 6.0, {0, 0}, 5.0, first, second, false), 2);
  ExpectPoint(first, 3.0, 4.0);
  ExpectPoint(second, 3.0, -4.0);

  // Distance exactly equal to the radius: 1 with the foot point, second untouched.
  first = second = CPoint2D{9, 9};
  EXPECT_EQ(IntersectLineCircle(0.0, 1.0, 7.0, {1, 2}, 5.0, first, second, true), 1);
  ExpectPoint(first, 1.0, 7.0, 0.0);
  ExpectPoint(second, 9.0, 9.0, 0.0);

  // Farther than the radius: 0, both untouched.
  EXPECT_EQ(IntersectLineCircle(0.0, 1.0, 7.5, {1, 2}, 5.0, first, second, true), 0);
  ExpectPoint(first, 1.0, 7.0, 0.0);

  // With unitNormal the coefficients are used as given: (2, 0) and c = 2 mean a distance of 2
  // and a foot at 2·(2, 0) = (4, 0).
  EXPECT_EQ(IntersectLineCircle(2.0, 0.0, 2.0, {0, 0}, 3.0, first, second, true), 2);
  ExpectPoint(first, 4.0, 2.0 * std::sqrt(5.0));
  ExpectPoint(second, 4.0, -2.0 * std::sqrt(5.0));

  // No line at all.
  EXPECT_EQ(IntersectLineCircle(0.0, 0.0, 1.0, {0, 0}, 3.0, first, second, false), 0);
  EXPECT_EQ(IntersectLineCircle(0.0, 0.0, 0.0, {0, 0}, 3.0, first, second, false), 0);
}

TEST(GeometryIntersectCircles, TwoTangentAndConcentric) {
  CPoint2D first{9, 9}, second{9, 9};
  ASSERT_EQ(IntersectCircles({0, 0}, 5.0, {8, 0}, 5.0, first, second), 2);
  EXPECT_NEAR(first.x, 4.0, 1e-12);
  EXPECT_NEAR(second.x, 4.0, 1e-12);
  EXPECT_NEAR(std::fabs(first.y), 3.0, 1e-12);
  EXPECT_NEAR(first.y, -second.y, 1e-12);

  first = second = CPoint2D{9, 9};
  EXPECT_EQ(IntersectCircles({0, 0}, 1.0, {2, 0}, 1.0, first, second), 1);
  ExpectPoint(first, 1.0, 0.0);
  ExpectPoint(second, 9.0, 9.0, 0.0);

  EXPECT_EQ(IntersectCircles({1, 1}, 1.0, {1, 1}, 2.0, first, second), 0);
  EXPECT_EQ(IntersectCircles({0, 0}, 1.0, {5, 0}, 1.0, first, second), 0);
}

TEST(GeometryCircumcircle, ThroughThreePointsAndCollinear) {
  CPoint2D centre{0, 0};
  double radius = 0.0;
  Circumcircle({8, 4}, {3, 9}, {-2, 4}, centre, radius);
  ExpectPoint(centre, 3.0, 4.0);
  EXPECT_NEAR(radius, 5.0, 1e-12);

  Circumcircle({0, 0}, {1, 1}, {2, 2}, centre, radius);
  EXPECT_FALSE(std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(radius));
}

TEST(GeometryPointsAtDistanceOnLine, BothSidesAndDegenerate) {
  CPoint2D first{0, 0}, second{0, 0};
  PointsAtDistanceOnLine({1, 1}, 5.0, {4, 5}, first, second);
  ExpectPoint(first, 4.0, 5.0);
  ExpectPoint(second, -2.0, -3.0);
  PointsAtDistanceOnLine({1, 1}, 5.0, {1, 1}, first, second);
  EXPECT_TRUE(std::isnan(first.x));
}

// ---- distances --------------------------------------------------------------------------------

TEST(GeometrySegmentDistance, ClampingZeroLengthAndUnsignedCoordinates) {
  const CIntPoint2D a{0, 0};
  const CIntPoint2D b{10, 0};
  EXPECT_DOUBLE_EQ(SquaredDistanceToSegment(a, b, {5, 3}), 9.0);     // inside the segment
  EXPECT_DOUBLE_EQ(SquaredDistanceToSegment(a, b, {-3, 4}), 25.0);   // before a
  EXPECT_DOUBLE_EQ(SquaredDistanceToSegment(a, b, {13, -4}), 25.0);  // past b
  EXPECT_DOUBLE_EQ(SquaredDistanceToSegment({2, 2}, {2, 2}, {5, 6}), 25.0);

  // Coordinates with the top bit set convert as unsigned values.
  const std::uint64_t big = std::uint64_t{1} << 63;
  EXPECT_DOUBLE_EQ(SquaredDistanceToSegment({big, 0}, {big, 0}, {9223372036854775808.0, 0.0}), 0.0);

  // The array form agrees with the single form and sizes its output.
  const CPointArray points = MakePoints({{5, 3}, {-3, 4}, {13, -4}, {10, 0}});
  CVector out(1, 0.0);
  SquaredDistancesToSegment({0, 0}, {10, 0}, points, out);
  ASSERT_EQ(out.GetSize(), 4);
  for (std::int64_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(out[i], SquaredDistanceToSegment(a, b, points[i]));
  }
  SquaredDistancesToSegment({2, 2}, {2, 2}, MakePoints({{5, 6}}), out);
  ASSERT_EQ(out.GetSize(), 1);
  EXPECT_DOUBLE_EQ(out[0], 25.0);
}

// ---- arc bounding box -------------------------------------------------------------------------

struct ArcBoxCase {
  CPoint2D v;
  double clockwise, counterClockwise, scale1, scale2;
  CPoint2D lo, hi;
};

TEST(GeometryArcBoundingBox, Table) {
  const double r = std::sqrt(0.5);
  const ArcBoxCase cases[] = {
      // Full circle: the walk is forced from quadrant 3 round to quadrant 2.
      {{2, 0}, kPi, kPi, 1, 1, {-2, -2}, {2, 2}},
      {{2, 0}, kPi, kPi, 0.5, 2, {-4, -4}, {4, 4}},
      // Both angles 0: the point itself, times the scales.
      {{1, 2}, 0, 0, 2, 3, {2, 4}, {3, 6}},
      // A full turn acts as no turn; the signs of the angles do not matter.
      {{1, 2}, 2 * kPi, -2 * kPi, 1, 1, {1, 2}, {1, 2}},
      // A quarter arc from the x axis to the y axis (no axis crossed).
      {{1, 0}, 0, kPi / 2, 1, 1, {0, 0}, {1, 1}},
      {{1, 0}, 0, -kPi / 2, 1, 1, {0, 0}, {1, 1}},
      // Crossing the positive y axis.
      {{1, 0}, 0, 3 * kPi / 4, 1, 1, {-r, 0}, {1, 1}},
      // Clockwise by a quarter and counter-clockwise by a half from (0, 1): from (1, 0) through
      // the y axis to (0, -1), crossing the positive y and negative x axes.
      {{0, 1}, kPi / 2, kPi, 1, 1, {-1, -1}, {1, 1}},
      // A DXF-style sweep: from 300° counter-clockwise by 90° (crosses the positive x axis).
      {{0.5, -std::sqrt(0.75)}, 0, kPi / 2, 1, 1, {0.5, -std::sqrt(0.75)}, {1, 0.5}},
  };
  for (const ArcBoxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "v (" << c.v.x << ", " << c.v.y << ") cw " << c.clockwise
                                    << " ccw " << c.counterClockwise);
    CPoint2D lo{0, 0}, hi{0, 0};
    ArcBoundingBox(c.v, c.clockwise, c.counterClockwise, c.scale1, c.scale2, lo, hi);
    ExpectPoint(lo, c.lo.x, c.lo.y, 1e-12);
    ExpectPoint(hi, c.hi.x, c.hi.y, 1e-12);
  }
}

TEST(GeometryArcBoundingBox, ContainsSampledArcs) {
  // Every sampled point of the swept, scaled arc lies in the box, and the box is tight: each side
  // is reached by some sample within the sampling error.
  CFitTestRandom random(20240611);
  for (int trial = 0; trial < 200; ++trial) {
    const CPoint2D v{random.Uniform(-5, 5), random.Uniform(-5, 5)};
    const double cw = random.Uniform(0, kPi);
    const double ccw = random.Uniform(0, kPi);
    const double s1 = random.Uniform(0.5, 1.0);
    const double s2 = random.Uniform(1.0, 2.0);
    CPoint2D lo{0, 0}, hi{0, 0};
    ArcBoundingBox(v, cw, ccw, s1, s2, lo, hi);
    CPoint2D seenLo{kInf, kInf}, seenHi{-kInf, -kInf};
    const int steps = 2000;
    for (int i = 0; i <= steps; ++i) {
      const double t = -cw + (cw + ccw) * i / steps;
      const double x = v.x * std::cos(t) - v.y * std::sin(t);
      const double y = v.x * std::sin(t) + v.y * std::cos(t);
      for (double s : {s1, s2}) {
        seenLo = CPoint2D{std::fmin(seenLo.x, s * x), std::fmin(seenLo.y, s * y)};
        seenHi = CPoint2D{std::fmax(seenHi.x, s * x), std::fmax(seenHi.y, s * y)};
      }
    }
    const double slack = 1e-9;
    const double reach = 1e-4 * 20.0;  // sampling error of 2000 steps on radii up to 15
    EXPECT_LE(lo.x, seenLo.x + slack);
    EXPECT_LE(lo.y, seenLo.y + slack);
    EXPECT_GE(hi.x, seenHi.x - slack);
    EXPECT_GE(hi.y, seenHi.y - slack);
    EXPECT_GE(lo.x, seenLo.x - reach);
    EXPECT_GE(lo.y, seenLo.y - reach);
    EXPECT_LE(hi.x, seenHi.x + reach);
    EXPECT_LE(hi.y, seenHi.y + reach);
  }
}

TEST(GeometryArcBoundingBox, QuadrantHelpers) {
  EXPECT_EQ(QuadrantFromSigns(1, 1), 0);
  EXPECT_EQ(QuadrantFromSigns(1, -1), 1);
  EXPECT_EQ(QuadrantFromSigns(-1, -1), 2);
  EXPECT_EQ(QuadrantFromSigns(-1, 1), 3);
  EXPECT_EQ(QuadrantFromSigns(0, 1), -1);
  EXPECT_EQ(QuadrantFromSigns(1, 2), -1);

  CPoint2D hi{0, 0}, lo{0, 0};
  int q = 0;
  StepQuadrantBox(3.0, q, hi, lo);
  EXPECT_EQ(q, 1);
  EXPECT_EQ(hi.x, 3.0);
  StepQuadrantBox(3.0, q, hi, lo);
  EXPECT_EQ(q, 2);
  EXPECT_EQ(lo.y, -3.0);
  StepQuadrantBox(3.0, q, hi, lo);
  EXPECT_EQ(q, 3);
  EXPECT_EQ(lo.x, -3.0);
  StepQuadrantBox(3.0, q, hi, lo);
  EXPECT_EQ(q, 0);
  EXPECT_EQ(hi.y, 3.0);
}

// ---- clipping ---------------------------------------------------------------------------------

TEST(GeometryClipOutcode, BitsAndNotANumber) {
  EXPECT_EQ(ClipOutcode({5, 5}, 0, 10, 0, 10), 0u);
  EXPECT_EQ(ClipOutcode({0, 10}, 0, 10, 0, 10), 0u);  // borders are inside
  EXPECT_EQ(ClipOutcode({-1, 5}, 0, 10, 0, 10), kOutcodeLeft);
  EXPECT_EQ(ClipOutcode({11, 5}, 0, 10, 0, 10), kOutcodeRight);
  EXPECT_EQ(ClipOutcode({5, -1}, 0, 10, 0, 10), kOutcodeBelow);
  EXPECT_EQ(ClipOutcode({5, 11}, 0, 10, 0, 10), kOutcodeAbove);
  EXPECT_EQ(ClipOutcode({11, -1}, 0, 10, 0, 10), kOutcodeRight | kOutcodeBelow);
  EXPECT_EQ(ClipOutcode({kNaN, kNaN}, 0, 10, 0, 10), kOutcodeLeft | kOutcodeBelow);
}

using Clipper = bool (*)(CPoint2D&, CPoint2D&, double, double, double, double);

class GeometryClipSegment : public testing::TestWithParam<Clipper> {};

TEST_P(GeometryClipSegment, FixedCases) {
  const Clipper clip = GetParam();
  // Both inside: true, unchanged.
  CPoint2D p{1, 2}, q{3, 4};
  EXPECT_TRUE(clip(p, q, 0, 10, 0, 10));
  ExpectPoint(p, 1, 2, 0.0);
  ExpectPoint(q, 3, 4, 0.0);
  // Both left: false at once, unchanged.
  p = {-5, 1};
  q = {-1, 9};
  EXPECT_FALSE(clip(p, q, 0, 10, 0, 10));
  ExpectPoint(p, -5, 1, 0.0);
  ExpectPoint(q, -1, 9, 0.0);
  // Left to right through the window.
  p = {-5, 5};
  q = {15, 5};
  EXPECT_TRUE(clip(p, q, 0, 10, 0, 10));
  ExpectPoint(p, 0, 5);
  ExpectPoint(q, 10, 5);
  // Left to below, missing the window's corner.
  p = {-2, 1};
  q = {1, -2};
  EXPECT_FALSE(clip(p, q, 0, 10, 0, 10));
  // Left to below, cutting the corner.
  p = {-1, 2};
  q = {2, -1};
  EXPECT_TRUE(clip(p, q, 0, 10, 0, 10));
  ExpectPoint(p, 0, 1);
  ExpectPoint(q, 1, 0);
  // Diagonal between opposite corner regions.
  p = {-5, -5};
  q = {15, 15};
  EXPECT_TRUE(clip(p, q, 0, 10, 0, 10));
  ExpectPoint(p, 0, 0);
  ExpectPoint(q, 10, 10);
  // A diagonal through two corner regions that misses the window.
  p = {-5, 6};
  q = {4, 15};
  EXPECT_FALSE(clip(p, q, 0, 10, 0, 10));
}

// The clipped segment is the part of the segment inside the window, checked against sampling.
TEST_P(GeometryClipSegment, AgreesWithSampling) {
  const Clipper clip = GetParam();
  CFitTestRandom random(77);
  for (int trial = 0; trial < 2000; ++trial) {
    const CPoint2D a{random.Uniform(-10, 20), random.Uniform(-10, 20)};
    const CPoint2D b{random.Uniform(-10, 20), random.Uniform(-10, 20)};
    // The parameter interval of the segment inside [0, 10] × [0, 10], by sampling.
    double tMin = 2.0, tMax = -1.0;
    const int steps = 4000;
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      const double x = a.x + (b.x - a.x) * t;
      const double y = a.y + (b.y - a.y) * t;
      if (x >= 0 && x <= 10 && y >= 0 && y <= 10) {
        tMin = std::fmin(tMin, t);
        tMax = std::fmax(tMax, t);
      }
    }
    CPoint2D p = a, q = b;
    const bool inside = clip(p, q, 0, 10, 0, 10);
    SCOPED_TRACE(testing::Message() << "(" << a.x << ", " << a.y << ")-(" << b.x << ", " << b.y
                                    << ")");
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (tMax < tMin) {
      // Nothing sampled inside; a true result may only be a sliver shorter than the sampling.
      if (inside) {
        EXPECT_LT(std::hypot(q.x - p.x, q.y - p.y), 2.0 * length / steps + 1e-9);
      }
      continue;
    }
    ASSERT_TRUE(inside);
    const double tolerance = 2.0 * length / steps + 1e-9;
    const CPoint2D first{a.x + (b.x - a.x) * tMin, a.y + (b.y - a.y) * tMin};
    const CPoint2D last{a.x + (b.x - a.x) * tMax, a.y + (b.y - a.y) * tMax};
    EXPECT_LT(std::hypot(p.x - first.x, p.y - first.y), tolerance);
    EXPECT_LT(std::hypot(q.x - last.x, q.y - last.y), tolerance);
    EXPECT_EQ(ClipOutcode(p, -1e-9, 10 + 1e-9, -1e-9, 10 + 1e-9), 0u);
    EXPECT_EQ(ClipOutcode(q, -1e-9, 10 + 1e-9, -1e-9, 10 + 1e-9), 0u);
  }
}

TEST_P(GeometryClipSegment, NotFiniteInputEnds) {
  const Clipper clip = GetParam();
  CPoint2D p{kNaN, 5}, q{5, 5};
  EXPECT_FALSE(clip(p, q, 0, 10, 0, 10));
  p = {-kInf, 5};
  q = {5, kInf};
  EXPECT_FALSE(clip(p, q, 0, 10, 0, 10));
}

INSTANTIATE_TEST_SUITE_P(Clippers, GeometryClipSegment,
                         testing::Values(&ClipSegmentOutcodes, &ClipSegmentLineEncoding),
                         [](const testing::TestParamInfo<GeometryClipSegment::ParamType>& info) {
                           return std::string(info.index == 0 ? "Outcodes" : "LineEncoding");
                         });

// ---- angles -----------------------------------------------------------------------------------

TEST(GeometryAngles, ReduceAngle) {
  EXPECT_EQ(ReduceAngle(-1.0), -1.0);
  EXPECT_EQ(ReduceAngle(1.0), 1.0);
  EXPECT_EQ(ReduceAngle(2 * kPi), 0.0);
  EXPECT_EQ(ReduceAngle(-2 * kPi), 0.0);
  EXPECT_NEAR(ReduceAngle(7.0), 7.0 - 2 * kPi, 1e-15);
  EXPECT_NEAR(ReduceAngle(-7.0), -7.0 + 2 * kPi, 1e-15);
  EXPECT_NEAR(ReduceAngle(3.0 + 10 * 2 * kPi), 3.0, 1e-12);
  // Huge and infinite angles end: a huge one inside the open range with its sign, an infinite
  // one as not a number.
  const double huge = ReduceAngle(1e300);
  EXPECT_TRUE(huge >= 0.0 && huge < 2 * kPi);
  EXPECT_TRUE(std::isnan(ReduceAngle(kInf)));
  EXPECT_TRUE(std::isnan(ReduceAngle(-kInf)));
  EXPECT_TRUE(std::isnan(ReduceAngle(kNaN)));
}

TEST(GeometryAngles, WrapAngleOnce) {
  EXPECT_NEAR(WrapAngleOnce(3 * kPi / 2), -kPi / 2, 1e-15);
  EXPECT_NEAR(WrapAngleOnce(-3 * kPi / 2), kPi / 2, 1e-15);
  EXPECT_NEAR(WrapAngleOnce(4 * kPi), 2 * kPi, 1e-15);  // one step only
  EXPECT_EQ(WrapAngleOnce(kPi), kPi);
  EXPECT_EQ(WrapAngleOnce(-kPi), -kPi);
  EXPECT_EQ(WrapAngleOnce(0.5), 0.5);
  EXPECT_TRUE(std::isnan(WrapAngleOnce(kNaN)));
}

}  // namespace
