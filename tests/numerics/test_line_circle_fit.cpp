// Chain ranges and the line and circle fits over them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fit_test_random.h"
#include "numerics/chain_range.h"
#include "numerics/line_circle_fit.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

double Radians(double degrees) { return degrees * kPi / 180.0; }

// count points on the circle at angles evenly spaced from `from` to `to` (radians).
CPointArray ArcPoints(double cx, double cy, double r, double from, double to, int count) {
  CPointArray points;
  for (int i = 0; i < count; ++i) {
    const double t = from + (to - from) * i / (count - 1);
    points.Append(CPoint2D{cx + r * std::cos(t), cy + r * std::sin(t)});
  }
  return points;
}

CPointArray Reversed(const CPointArray& points) {
  CPointArray out;
  for (std::int64_t i = points.GetSize() - 1; i >= 0; --i) out.Append(points[i]);
  return out;
}

CPoint2D Mean(const CPointArray& points) {
  double sx = 0.0, sy = 0.0;
  for (const CPoint2D& p : points) {
    sx += p.x;
    sy += p.y;
  }
  const double n = static_cast<double>(points.GetSize());
  return CPoint2D{sx / n, sy / n};
}

double Distance(const CPoint2D& a, const CPoint2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

CPointArray PointsOfSize(std::int64_t size) {
  CPointArray points;
  for (std::int64_t i = 0; i < size; ++i) {
    points.Append(CPoint2D{static_cast<double>(i), 0.0});
  }
  return points;
}

// ---- chain ranges -----------------------------------------------------------------------------

struct RangeCase {
  std::int64_t size, start, end, step;
  std::vector<std::int64_t> visits;
};

TEST(ChainRange, CountsAndVisits) {
  const RangeCase cases[] = {
      {10, 0, -1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, 0, 9, 2, {0, 2, 4, 6, 8}},
      {10, 2, 7, 3, {2, 5}},
      {10, 8, 2, 2, {8, 0, 2}},              // wraps; the second pass starts at 0
      {10, 7, 3, 2, {7, 9, 0, 2}},
      {10, 8, 3, 2, {8, 0, 2}},
      {5, 0, 0, 1, {0, 1, 2, 3, 4, 0}},      // start = end: the whole chain, start counted twice
      {5, 3, 3, 1, {3, 4, 0, 1, 2, 3}},
      {5, 4, -1, 1, {4, 0, 1, 2, 3, 4}},     // end -1 resolves to 4 = start
      {5, 0, -1, 0, {}},                     // a step below 1 is an empty range
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " start " << c.start << " end "
                                    << c.end << " step " << c.step);
    const CPointArray points = PointsOfSize(c.size);
    std::vector<std::int64_t> visits;
    ForEachRangePoint(points, c.start, c.end, c.step, [&](std::int64_t i, const CPoint2D& p) {
      EXPECT_EQ(p.x, static_cast<double>(i));
      visits.push_back(i);
    });
    EXPECT_EQ(visits, c.visits);
    EXPECT_EQ(CountRangePoints(points, c.start, c.end, c.step),
              static_cast<std::int64_t>(c.visits.size()));
  }
  EXPECT_EQ(RangeMiddleIndex(2, 9), 5);
  EXPECT_EQ(RangeMiddleIndex(8, 3), 1);
}

// ---- circle fit -------------------------------------------------------------------------------

TEST(ArcFit, TenPointsOfACircleInEitherOrder) {
  const CPointArray ccw = ArcPoints(5, 5, 2, 0.1, 1.5, 10);
  for (const CPointArray& points : {ccw, Reversed(ccw)}) {
    CArcFitResult fit;
    const double residual = fit.FitArcToChainRange(points, 1.0, 0, -1, 1, nullptr, 0.0, kInf);
    EXPECT_EQ(fit.valid, 1);
    EXPECT_EQ(residual, fit.residual);
    // The residual sum is a difference of sums of r⁴-sized terms: about 0 means to the rounding
    // of those sums.
    EXPECT_NEAR(residual, 0.0, 1e-6);
    EXPECT_NEAR(fit.radius, 2.0, 1e-12);
    EXPECT_NEAR(fit.centre.x, 5.0, 1e-12);
    EXPECT_NEAR(fit.centre.y, 5.0, 1e-12);
    EXPECT_NEAR(fit.startAngle, 0.1, 1e-12);
    EXPECT_NEAR(fit.endAngle, 1.5, 1e-12);
  }
}

TEST(ArcFit, ArcThroughZeroAngle) {
  const CPointArray points = ArcPoints(20, 30, 7, Radians(300), Radians(390), 12);
  CArcFitResult fit;
  fit.FitArcToChainRange(points, 1.0, 0, -1, 1, nullptr, 0.0, kInf);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(fit.startAngle, Radians(300), 1e-12);
  EXPECT_NEAR(fit.endAngle, Radians(390), 1e-12);
}

TEST(ArcFit, RadiusLimitsMoveTheCentreAlongItsOffsetFromTheMean) {
  const CPointArray points = ArcPoints(5, 5, 2, 0.1, 1.5, 10);
  const CPoint2D m = Mean(points);
  CArcFitResult fit;
  fit.FitArcToChainRange(points, 1.0, 0, -1, 1, nullptr, 0.0, 1.5);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(fit.radius, 1.5, 1e-12);
  EXPECT_NEAR(fit.centre.x, m.x + 0.75 * (5.0 - m.x), 1e-12);  // a quarter of the way to m
  EXPECT_NEAR(fit.centre.y, m.y + 0.75 * (5.0 - m.y), 1e-12);

  fit.FitArcToChainRange(points, 1.0, 0, -1, 1, nullptr, 3.0, kInf);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(fit.radius, 3.0, 1e-12);
  EXPECT_NEAR(fit.centre.x, m.x + 1.5 * (5.0 - m.x), 1e-12);  // half its offset further away
  EXPECT_NEAR(fit.centre.y, m.y + 1.5 * (5.0 - m.y), 1e-12);
}

TEST(ArcFit, FailuresReturnTheLargestDouble) {
  CArcFitResult fit;
  // Collinear points.
  CPointArray line;
  for (int i = 0; i < 8; ++i) line.Append(CPoint2D{1.0 + i, 2.0 + 2.0 * i});
  EXPECT_EQ(fit.FitArcToChainRange(line, 1.0, 0, -1, 1, nullptr, 0.0, kInf), kLargest);
  EXPECT_EQ(fit.valid, 0);
  EXPECT_EQ(fit.residual, kLargest);
  // Two points.
  const CPointArray two = ArcPoints(0, 0, 1, 0, 1, 2);
  EXPECT_EQ(fit.FitArcToChainRange(two, 1.0, 0, -1, 1, nullptr, 0.0, kInf), kLargest);
  // A good fit first, then a failure resets the record.
  const CPointArray arc = ArcPoints(5, 5, 2, 0.1, 1.5, 10);
  fit.FitArcToChainRange(arc, 1.0, 0, -1, 1, nullptr, 0.0, kInf);
  ASSERT_EQ(fit.valid, 1);
  fit.FitArcToChainRange(line, 1.0, 0, -1, 1, nullptr, 0.0, kInf);
  EXPECT_EQ(fit.valid, 0);
  EXPECT_EQ(fit.residual, kLargest);
}

TEST(ArcFit, EndPointConstraints) {
  // Noisy points of a circle; the constrained circle passes through both constraint points.
  CFitTestRandom random(5);
  CPointArray points;
  for (int i = 0; i < 30; ++i) {
    const double t = 0.2 + 2.0 * i / 29.0;
    points.Append(CPoint2D{40 + 10 * std::cos(t) + random.Gaussian(0.2),
                           60 + 10 * std::sin(t) + random.Gaussian(0.2)});
  }
  CPointArray ends;
  ends.Append(CPoint2D{40 + 10 * std::cos(0.2), 60 + 10 * std::sin(0.2)});
  ends.Append(CPoint2D{40 + 10 * std::cos(2.2), 60 + 10 * std::sin(2.2)});
  CArcFitResult fit;
  fit.FitArcToChainRange(points, 1.0, 0, -1, 1, &ends, 0.0, kInf);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(Distance(fit.centre, ends[0]), fit.radius, 1e-9);
  EXPECT_NEAR(Distance(fit.centre, ends[1]), fit.radius, 1e-9);
  EXPECT_NEAR(fit.radius, 10.0, 0.5);

  // With a limited radius the limited centre is moved, along its direction from the chord's
  // midpoint, to the distance from the midpoint at which a circle of that radius passes through
  // both points; the circle then nearly passes through them (the direction is the limited
  // centre's, not the bisector's).
  fit.FitArcToChainRange(points, 1.0, 0, -1, 1, &ends, 0.0, 9.0);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(fit.radius, 9.0, 1e-12);
  const CPoint2D mid{(ends[0].x + ends[1].x) / 2, (ends[0].y + ends[1].y) / 2};
  const double halfChord = Distance(ends[0], ends[1]) / 2;
  EXPECT_NEAR(Distance(fit.centre, mid), std::sqrt(81.0 - halfChord * halfChord), 1e-9);
  EXPECT_NEAR(Distance(fit.centre, ends[0]), 9.0, 0.01);
  EXPECT_NEAR(Distance(fit.centre, ends[1]), 9.0, 0.01);

  // A radius too small for the chord.
  const double chord = Distance(ends[0], ends[1]);
  EXPECT_EQ(fit.FitArcToChainRange(points, 1.0, 0, -1, 1, &ends, 0.0, chord / 2 - 0.01), kLargest);
  EXPECT_EQ(fit.valid, 0);

  // Equal constraint points leave the multipliers undefined: failure.
  CPointArray same;
  same.Append(ends[0]);
  same.Append(ends[0]);
  EXPECT_EQ(fit.FitArcToChainRange(points, 1.0, 0, -1, 1, &same, 0.0, kInf), kLargest);
  EXPECT_EQ(fit.valid, 0);
}

TEST(ArcFit, LimitedCentreOnTheChordMidpointFails) {
  // Four points of the circle of radius 2 about the origin, constrained through two opposite
  // points: the centre is exactly the chord's midpoint, and after raising the radius to 3 there is
  // no direction in which to move it.
  CPointArray points;
  points.Append(CPoint2D{2, 0});
  points.Append(CPoint2D{0, 2});
  points.Append(CPoint2D{-2, 0});
  points.Append(CPoint2D{0, -2});
  CPointArray ends;
  ends.Append(CPoint2D{2, 0});
  ends.Append(CPoint2D{-2, 0});
  CArcFitResult fit;
  fit.FitArcToChainRange(points, 1.0, 0, -1, 1, &ends, 0.0, kInf);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_EQ(fit.radius, 2.0);
  EXPECT_EQ(fit.FitArcToChainRange(points, 1.0, 0, -1, 1, &ends, 3.0, kInf), kLargest);
  EXPECT_EQ(fit.valid, 0);
}

TEST(ArcFit, Weighted) {
  const CPointArray arc = ArcPoints(12, -3, 4, 0.5, 3.0, 15);
  CVector ones(15, 1.0);
  CArcFitResult plain, weighted;
  plain.FitArcToChainRange(arc, 1.0, 0, -1, 1, nullptr, 0.0, kInf);
  weighted.FitArcToChainRangeWeighted(arc, ones, 1.0, 0, -1, 1);
  ASSERT_EQ(weighted.valid, 1);
  EXPECT_NEAR(weighted.radius, plain.radius, 1e-12);
  EXPECT_NEAR(weighted.centre.x, plain.centre.x, 1e-12);
  EXPECT_NEAR(weighted.centre.y, plain.centre.y, 1e-12);
  EXPECT_NEAR(weighted.startAngle, plain.startAngle, 1e-12);
  EXPECT_NEAR(weighted.endAngle, plain.endAngle, 1e-12);

  // An outlier with weight 0 does not disturb the fit.
  CPointArray withOutlier = arc;
  withOutlier[7] = CPoint2D{30, 30};
  CVector weights(15, 2.5);
  weights[7] = 0.0;
  weighted.FitArcToChainRangeWeighted(withOutlier, weights, 1.0, 0, -1, 1);
  ASSERT_EQ(weighted.valid, 1);
  EXPECT_NEAR(weighted.radius, 4.0, 1e-10);
  EXPECT_NEAR(weighted.centre.x, 12.0, 1e-10);
  EXPECT_NEAR(weighted.centre.y, -3.0, 1e-10);
  EXPECT_NEAR(weighted.residual, 0.0, 1e-5);

  CVector zeros(15, 0.0);
  EXPECT_EQ(weighted.FitArcToChainRangeWeighted(arc, zeros, 1.0, 0, -1, 1), kLargest);
  EXPECT_EQ(weighted.valid, 0);
}

TEST(ArcFit, DivisorScalesTheLengths) {
  const CPointArray arc = ArcPoints(5, 5, 2, 0.1, 1.5, 10);
  CArcFitResult fit;
  fit.FitArcToChainRange(arc, 2.0, 0, -1, 1, nullptr, 0.0, 0.75);
  ASSERT_EQ(fit.valid, 1);
  const CPoint2D m = Mean(arc);
  EXPECT_NEAR(fit.radius, 0.75, 1e-12);  // the limit is in divided units: 1.5 undivided
  EXPECT_NEAR(fit.centre.x, (m.x + 0.75 * (5.0 - m.x)) / 2.0, 1e-12);
  EXPECT_NEAR(fit.centre.y, (m.y + 0.75 * (5.0 - m.y)) / 2.0, 1e-12);
  CArcFitResult undivided;
  undivided.FitArcToChainRange(arc, 1.0, 0, -1, 1, nullptr, 0.0, 1.5);
  EXPECT_NEAR(fit.startAngle, undivided.startAngle, 1e-12);
  EXPECT_NEAR(fit.endAngle, undivided.endAngle, 1e-12);
}

// ---- line fits --------------------------------------------------------------------------------

TEST(LineFit, HorizontalAndVerticalLines) {
  CPointArray points;
  for (int i = 0; i < 6; ++i) points.Append(CPoint2D{1.0 + 1.5 * i, 2.0});
  CLineFitResult fit;
  const double residual = fit.FitLineToChainRange(points, 1.0, 0, -1, 1);
  EXPECT_EQ(fit.valid, 1);
  EXPECT_EQ(residual, 0.0);
  EXPECT_DOUBLE_EQ(fit.angle, kPi / 2);  // normal along +y
  EXPECT_NEAR(fit.cosTheta, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(fit.sinTheta, 1.0);
  EXPECT_DOUBLE_EQ(fit.offset, 2.0);
  EXPECT_NEAR(fit.startPoint.x, 1.0, 1e-12);
  EXPECT_NEAR(fit.startPoint.y, 2.0, 1e-12);
  EXPECT_NEAR(fit.endPoint.x, 8.5, 1e-12);
  EXPECT_NEAR(fit.endPoint.y, 2.0, 1e-12);

  CPointArray vertical;
  for (int i = 0; i < 5; ++i) vertical.Append(CPoint2D{3.0, -1.0 + i});
  fit.FitLineToChainRange(vertical, 1.0, 0, -1, 1);
  EXPECT_NEAR(std::fabs(fit.cosTheta), 1.0, 1e-15);
  EXPECT_NEAR(fit.offset * fit.cosTheta, 3.0, 1e-12);
  EXPECT_NEAR(fit.residual, 0.0, 1e-12);
}

TEST(LineFit, EndPointsProjectedOntoTheLine) {
  // Points scattered about y = x: the end points are the projections of the range's ends.
  CPointArray points;
  points.Append(CPoint2D{0, 1});
  points.Append(CPoint2D{1, 0});
  points.Append(CPoint2D{2, 3});
  points.Append(CPoint2D{3, 2});
  CLineFitResult fit;
  fit.FitLineToChainRange(points, 1.0, 0, -1, 1);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(std::fabs(fit.cosTheta), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(fit.cosTheta, -fit.sinTheta, 1e-12);
  EXPECT_NEAR(fit.startPoint.x, 0.5, 1e-12);
  EXPECT_NEAR(fit.startPoint.y, 0.5, 1e-12);
  EXPECT_NEAR(fit.endPoint.x, 2.5, 1e-12);
  EXPECT_NEAR(fit.endPoint.y, 2.5, 1e-12);
  EXPECT_NEAR(fit.residual, std::sqrt(0.5), 1e-12);
}

TEST(LineFit, CoincidentEndProjectionsGetOneUnitOfLength) {
  // A closed range from 0 to 0: both end points are point 0.
  CPointArray points;
  for (int i = 0; i < 6; ++i) points.Append(CPoint2D{1.0 + i, 2.0});
  CLineFitResult fit;
  fit.FitLineToChainRange(points, 1.0, 0, 0, 1);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(fit.startPoint.x, 1.0, 1e-12);
  EXPECT_NEAR(fit.endPoint.x, 0.0, 1e-12);  // start + (-sin θ, cos θ) with θ = π/2
  EXPECT_NEAR(fit.endPoint.y, 2.0, 1e-12);
}

TEST(LineFit, Weighted) {
  CPointArray points;
  for (int i = 0; i < 8; ++i) points.Append(CPoint2D{1.0 * i, 0.5 * i + 1.0});
  points[3] = CPoint2D{3.0, 40.0};
  CVector weights(8, 1.0);
  weights[3] = 0.0;
  CLineFitResult fit;
  const double residual = fit.FitLineToChainRangeWeighted(points, weights, 1.0, 0, -1, 1);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(residual, 0.0, 1e-9);
  // Normal of y = 0.5x + 1 is ±(-0.5, 1)/|..|, offset ±1/|..|.
  const double norm = std::sqrt(1.25);
  EXPECT_NEAR(std::fabs(fit.sinTheta), 1.0 / norm, 1e-12);
  EXPECT_NEAR(fit.offset / fit.sinTheta, 1.0, 1e-12);

  CVector zeros(8, 0.0);
  CLineFitResult empty;
  EXPECT_EQ(empty.FitLineToChainRangeWeighted(points, zeros, 1.0, 0, -1, 1), -1.0);
  EXPECT_EQ(empty.valid, 0);
  EXPECT_EQ(empty.residual, kLargest);
}

// ---- randomised recovery ----------------------------------------------------------------------

// Random arcs (span 90° to 360°, 20 to 60 points, either direction) are recovered: without noise
// to 1e-8 relative in centre and radius, 1e-8 in the end angles and a residual below 1e-7·r²; with Gaussian noise of
// 0.1 pixel to 0.15 pixel in radius and 0.3 pixel in centre for spans of at least 180°, and to
// 0.6 pixel in radius and 0.8 pixel in centre for shorter spans.
TEST(ArcFitRandom, RecoversRandomCircles) {
  CFitTestRandom random(1234567);
  for (int trial = 0; trial < 300; ++trial) {
    const double cx = random.Uniform(50, 150);
    const double cy = random.Uniform(50, 150);
    const double r = random.Uniform(10, 50);
    const double span = random.Uniform(kPi / 2, 2 * kPi - 0.2);
    const double from = random.Uniform(0, 2 * kPi);
    const int count = 20 + static_cast<int>(random.Uniform(0, 41));
    const bool noisy = trial % 2 == 1;
    const bool reversed = trial % 4 >= 2;
    CPointArray points;
    for (int i = 0; i < count; ++i) {
      const double t = from + span * i / (count - 1);
      double x = cx + r * std::cos(t);
      double y = cy + r * std::sin(t);
      if (noisy) {
        x += random.Gaussian(0.1);
        y += random.Gaussian(0.1);
      }
      points.Append(CPoint2D{x, y});
    }
    if (reversed) points = Reversed(points);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " centre (" << cx << ", " << cy
                                    << ") r " << r << " span " << span << " n " << count);
    CArcFitResult fit;
    const double residual = fit.FitArcToChainRange(points, 1.0, 0, -1, 1, nullptr, 0.0, kInf);
    ASSERT_EQ(fit.valid, 1);
    if (!noisy) {
      EXPECT_NEAR(fit.radius, r, 1e-8 * r);
      EXPECT_NEAR(fit.centre.x, cx, 1e-8 * r);
      EXPECT_NEAR(fit.centre.y, cy, 1e-8 * r);
      EXPECT_LT(residual, 1e-7 * r * r);
      double start = std::fmod(from, 2 * kPi);
      EXPECT_NEAR(fit.startAngle, start, 1e-8);
      EXPECT_NEAR(fit.endAngle, start + span, 1e-8);
    } else {
      const double radiusTolerance = span >= kPi ? 0.15 : 0.6;
      const double centreTolerance = span >= kPi ? 0.3 : 0.8;
      EXPECT_NEAR(fit.radius, r, radiusTolerance);
      EXPECT_NEAR(Distance(fit.centre, CPoint2D{cx, cy}), 0.0, centreTolerance);
      EXPECT_GE(fit.startAngle, 0.0);
      EXPECT_LT(fit.startAngle, 2 * kPi);
      EXPECT_GE(fit.endAngle, fit.startAngle);
      EXPECT_NEAR(fit.endAngle - fit.startAngle, span, 0.1);
    }
  }
}

// Random line segments (length 20 to 100, 10 to 50 points) are recovered: without noise to 1e-12
// in the normal's direction, 1e-7 in the offset and a residual below 3e-5; with noise of 0.1 pixel to 0.03 rad and
// 0.2 pixel in the distance of the segment's middle from the fitted line.
TEST(LineFitRandom, RecoversRandomLines) {
  CFitTestRandom random(42);
  for (int trial = 0; trial < 300; ++trial) {
    const double theta = random.Uniform(-kPi, kPi);
    const double nx = std::cos(theta), ny = std::sin(theta);
    const CPoint2D mid{random.Uniform(20, 200), random.Uniform(20, 200)};
    const double length = random.Uniform(20, 100);
    const int count = 10 + static_cast<int>(random.Uniform(0, 41));
    const bool noisy = trial % 2 == 1;
    CPointArray points;
    for (int i = 0; i < count; ++i) {
      const double s = -length / 2 + length * i / (count - 1);
      double x = mid.x - ny * s;
      double y = mid.y + nx * s;
      if (noisy) {
        x += random.Gaussian(0.1);
        y += random.Gaussian(0.1);
      }
      points.Append(CPoint2D{x, y});
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << " theta " << theta);
    CLineFitResult fit;
    fit.FitLineToChainRange(points, 1.0, 0, -1, 1);
    ASSERT_EQ(fit.valid, 1);
    // The normal is found up to its sign.
    const double alignment = std::fabs(fit.cosTheta * nx + fit.sinTheta * ny);
    const double offsetOfMid = fit.cosTheta * mid.x + fit.sinTheta * mid.y - fit.offset;
    if (!noisy) {
      EXPECT_NEAR(alignment, 1.0, 1e-12);
      EXPECT_NEAR(offsetOfMid, 0.0, 1e-7);
      // The rounding of the scatter's eigenvalue, which grows with the coordinates.
      EXPECT_LT(fit.residual, 1e-7 * 300.0);
    } else {
      EXPECT_GT(alignment, std::cos(0.03));
      EXPECT_NEAR(offsetOfMid, 0.0, 0.2);
      EXPECT_NEAR(fit.residual, 0.1, 0.06);
    }
    EXPECT_NEAR(fit.cosTheta * fit.startPoint.x + fit.sinTheta * fit.startPoint.y, fit.offset, 1e-9);
    EXPECT_NEAR(fit.cosTheta * fit.endPoint.x + fit.sinTheta * fit.endPoint.y, fit.offset, 1e-9);
  }
}

}  // namespace
