/*
 * Checks CShapeEllipseAlgorithm and the conic helpers against inputs whose answer is known. Points
 * are sampled from a chosen ellipse, wrapped as weighted references and handed to a fit, which
 * fills six shape numbers and, in one variant, a residual. The algorithm object keeps its limits
 * and the answers about the last point set, so queries such as IsCircleLike belong right after the
 * fit they describe. The closed-form helpers are compared with formulas written out here. The
 * lower-level calls run in the order Normalize, BuildDesignRows, a conic fit, then ConicToShape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "numerics/conic_algebra.h"
#include "simpleshape/finder/shape_ellipse_fit.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMax = std::numeric_limits<double>::max();

// The semi-axis a lies along theta, in radians, and b lies at right angles to it.
struct Ellipse {
  double cx, cy, a, b, theta;
};

// Steps the ellipse parameter, which is not the polar angle, and leaves out the end value, so a
// full turn does not repeat its first point. Four points from 0.1 to 3.0 give a step of 0.725 and
// parameters 0.1, 0.825, 1.55 and 2.275.
std::vector<CShapePoint> PointsOn(const Ellipse& e, int count, double from = 0.0, double to = 2.0 * kPi) {
  std::vector<CShapePoint> points;
  const double step = (to - from) / count;
  for (int i = 0; i < count; ++i) {
    const double t = from + step * i;
    const double x = e.a * std::cos(t), y = e.b * std::sin(t);
    points.push_back(CShapePoint{e.cx + x * std::cos(e.theta) - y * std::sin(e.theta),
                                 e.cy + x * std::sin(e.theta) + y * std::cos(e.theta)});
  }
  return points;
}

// The references point into the caller's vector, so it must outlive the list and must not
// reallocate while the list is used. Changing a point in place is seen through the list.
CShapePointList ListOf(const std::vector<CShapePoint>& points) {
  CShapePointList list;
  for (const CShapePoint& p : points) list.Append(CShapePointRef{&p, 1.0});
  return list;
}

// The difference of two axis angles modulo pi, in [0, pi/2].
double AxisAngleDifference(double a, double b) {
  // Axes have no direction: 0.1 and 3.1 differ by 3.0, which is more than pi/2, so the answer is
  // pi - 3.0, about 0.14.
  double d = std::fmod(std::fabs(a - b), kPi);
  return d > kPi / 2.0 ? kPi - d : d;
}

TEST(ShapeEllipseFitTest, PointsOnAnEllipseGiveItBack) {
  const Ellipse e{50.0, 40.0, 30.0, 15.0, 0.3};
  for (const int count : {40, 400}) {
    SCOPED_TRACE(count);
    const std::vector<CShapePoint> points = PointsOn(e, count);
    CShapeEllipseAlgorithm algorithm;
    // Starting at -1 makes the exact zero expected in shape[5] below a value the fit must have
    // written.
    CVector shape(6, -1.0);
    double residual = -1.0;
    ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, count, shape, residual));
    EXPECT_NEAR(shape[0], 50.0, 1e-6);
    EXPECT_NEAR(shape[1], 40.0, 1e-6);
    EXPECT_NEAR(shape[2], 30.0, 1e-6);
    EXPECT_NEAR(shape[3], 15.0, 1e-6);
    EXPECT_NEAR(AxisAngleDifference(shape[4], 0.3), 0.0, 1e-9);
    // The first five entries are the centre, the two semi-axes and the angle. The sixth is 0 for a
    // free fit and 1 when the axis ratio was imposed, as the ratio tests show.
    EXPECT_EQ(shape[5], 0.0);
    EXPECT_LT(residual, 1e-9);
    EXPECT_FALSE(algorithm.IsAnisotropic()) << "spreads 2:1 are normalised alike";

    std::mt19937 random(11);
    // The seed fixes the generator's raw output, but the standard leaves the normal distribution's
    // algorithm to the library, so the bounds below must hold for other draws too.
    std::normal_distribution<double> noise(0.0, 0.2);
    std::vector<CShapePoint> noisy = points;
    for (CShapePoint& p : noisy) {
      p.x += noise(random);
      p.y += noise(random);
    }
    ASSERT_TRUE(algorithm.FitWithResidual(ListOf(noisy), 0, count, shape, residual));
    EXPECT_NEAR(shape[0], 50.0, 0.2);
    EXPECT_NEAR(shape[1], 40.0, 0.2);
    EXPECT_NEAR(shape[2], 30.0, 0.2);
    EXPECT_NEAR(shape[3], 15.0, 0.2);
    EXPECT_LT(AxisAngleDifference(shape[4], 0.3), 0.01);
    // The residual is a root mean square, so noise of 0.2 per coordinate should leave a value near
    // 0.2; the lower bound catches a residual that ignores the noise.
    EXPECT_GT(residual, 0.05);
    EXPECT_LT(residual, 0.4);
  }
}

TEST(ShapeEllipseFitTest, ElongatedPointsAreNormalisedPerAxis) {
  const Ellipse e{-20.0, 300.0, 60.0, 6.0, 2.0};
  const std::vector<CShapePoint> points = PointsOn(e, 90);
  CShapeEllipseAlgorithm algorithm;
  CVector shape(6, 0.0);
  double residual = 0.0;
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, 90, shape, residual));
  EXPECT_TRUE(algorithm.IsAnisotropic());
  EXPECT_NEAR(shape[2], 60.0, 1e-6);
  EXPECT_NEAR(shape[3], 6.0, 1e-6);
  EXPECT_NEAR(AxisAngleDifference(shape[4], 2.0), 0.0, 1e-9);
  EXPECT_LT(residual, 1e-9);
  ASSERT_TRUE(algorithm.Fit(ListOf(points), 0, 90, shape, true));
  EXPECT_NEAR(shape[2], 60.0, 1e-6);
  EXPECT_NEAR(shape[3], 6.0, 1e-6);
}

TEST(ShapeEllipseFitTest, MajorAxisFirstAndNoNaNOverRandomSets) {
  std::mt19937 random(2026);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  CShapeEllipseAlgorithm algorithm;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    // Four kinds of set take turns: 0 a whole ellipse, 1 a circle, 2 an arc of 0.3 to 2.3 radians,
    // 3 a nearly straight sliver. Sets hold 3 to 62 points.
    const int kind = trial % 4;
    const double a = 2.0 + 80.0 * unit(random);
    const double ratio = kind == 1 ? 1.0 : 1.0 + 8.0 * unit(random);
    const Ellipse e{200.0 * unit(random), 200.0 * unit(random), a, a / ratio, 2.0 * kPi * unit(random) - kPi};
    const int count = 3 + static_cast<int>(60.0 * unit(random));
    const double span = kind == 2 ? 0.3 + 2.0 * unit(random) : 2.0 * kPi;
    std::vector<CShapePoint> points = PointsOn(e, count, 0.0, span);
    if (kind == 3) {
      // Nearly collinear: a thin sliver with a little noise.
      for (CShapePoint& p : points) p.y = e.cy + 1e-3 * (unit(random) - 0.5) + 0.01 * (p.x - e.cx);
    } else {
      for (CShapePoint& p : points) {
        p.x += 0.5 * (unit(random) - 0.5);
        p.y += 0.5 * (unit(random) - 0.5);
      }
    }
    // The arguments are the size range, the ratio range and the switch that applies them. The
    // different moduli keep the limits from changing in step with one another.
    algorithm.SetLimits(trial % 3 == 0 ? 10.0 : 0.0, trial % 5 == 0 ? 40.0 : kMax, 1.0,
                        trial % 7 == 0 ? 3.0 : kMax, trial % 2 == 0);
    CVector shape(6, 0.0);
    double residual = 0.0;
    // A refusal is allowed here, since a set may be too small or too straight; the checks bind the
    // sets that were fitted.
    if (algorithm.FitWithResidual(ListOf(points), 0, count, shape, residual, trial % 6 == 0)) {
      EXPECT_GE(shape[2], shape[3]);
      for (std::int64_t i = 0; i < 6; ++i) EXPECT_FALSE(std::isnan(shape[i])) << i;
      EXPECT_FALSE(std::isnan(residual));
    }
    CVector second(6, 0.0);
    if (algorithm.Fit(ListOf(points), 0, count, second, trial % 2 == 1)) {
      EXPECT_GE(second[2], second[3]);
      for (std::int64_t i = 0; i < 6; ++i) EXPECT_FALSE(std::isnan(second[i])) << i;
    }
  }
  // Exactly collinear points, on which both entry points must refuse. The algorithm still carries
  // the limits of trial 199, which are no size bounds, an open ratio maximum and the switch off.
  std::vector<CShapePoint> line;
  for (int i = 0; i < 12; ++i) line.push_back(CShapePoint{3.0 * i + 1.0, 2.0 * i - 5.0});
  CVector shape(6, 0.0);
  double residual = 0.0;
  EXPECT_FALSE(algorithm.FitWithResidual(ListOf(line), 0, 12, shape, residual));
  EXPECT_FALSE(algorithm.Fit(ListOf(line), 0, 12, shape, true));
  EXPECT_FALSE(algorithm.Fit(ListOf(line), 0, 12, shape, false));
}

TEST(ShapeEllipseFitTest, RatioLimitClampsTheFit) {
  const std::vector<CShapePoint> points = PointsOn(Ellipse{0.0, 0.0, 30.0, 10.0, 0.7}, 60);
  CShapeEllipseAlgorithm algorithm;
  // The points have ratio 3, above the maximum of 2, so the fit has to impose 2.
  algorithm.SetLimits(0.0, kMax, 1.0, 2.0, true);
  CVector shape(6, 0.0);
  double residual = 0.0;
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, 60, shape, residual));
  EXPECT_NEAR(shape[2], 2.0 * shape[3], 1e-12);
  EXPECT_EQ(shape[5], 1.0);
  EXPECT_NEAR(AxisAngleDifference(shape[4], 0.7), 0.0, 1e-6);
  // An ellipse of ratio 2 cannot follow points of ratio 3, so a sizeable residual is the expected
  // cost of the clamp.
  EXPECT_GT(residual, 1.0);

  // Without the limits a refit keeps the free ratio.
  algorithm.SetLimits(0.0, kMax, 1.0, 2.0, false);
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, 60, shape, residual, true));
  EXPECT_NEAR(shape[2], 30.0, 1e-6);
  EXPECT_NEAR(shape[3], 10.0, 1e-6);
  EXPECT_EQ(shape[5], 0.0);
  // Without the refit flag the ratio is clamped whatever the limits flag.
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, 60, shape, residual));
  EXPECT_NEAR(shape[2], 2.0 * shape[3], 1e-12);
}

TEST(ShapeEllipseFitTest, CirclesAndFewPoints) {
  CShapeEllipseAlgorithm algorithm;
  const std::vector<CShapePoint> circle = PointsOn(Ellipse{7.0, -3.0, 12.0, 12.0, 0.0}, 30);
  // With both ratio limits at 1 a circle is the sole admissible shape.
  algorithm.SetLimits(0.0, kMax, 1.0, 1.0, true);
  CVector shape(6, 0.0);
  double residual = 1.0;
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(circle), 0, 30, shape, residual));
  // Exact equality is intended: two separately computed semi-axes could differ in their last bits.
  EXPECT_EQ(shape[2], shape[3]) << "the circle fit gives equal axes";
  EXPECT_NEAR(shape[2], 12.0, 1e-9);
  EXPECT_LT(residual, 1e-9);
  EXPECT_TRUE(algorithm.IsCircleLike());

  // Four points of an ellipse: a circle, and the points are circle-like.
  algorithm.SetLimits(0.0, kMax, 1.0, kMax, true);
  const std::vector<CShapePoint> four = PointsOn(Ellipse{0.0, 0.0, 20.0, 10.0, 0.0}, 4, 0.1, 3.0);
  ASSERT_TRUE(algorithm.Fit(ListOf(four), 0, 4, shape, true));
  EXPECT_TRUE(algorithm.IsCircleLike());
  EXPECT_EQ(shape[2], shape[3]);
  // Equal axes from the circle fit do not count as an imposed ratio, so the flag stays 0.
  EXPECT_EQ(shape[5], 0.0);
}

TEST(ShapeEllipseFitTest, SmallFitIsRefittedTowardsTheSizeRange) {
  // Major semi-axis 10 below the minimum size 20: the target ratio is the size range's midpoint
  // (20 and an open maximum, counted as 40) over 10, within the ratio limits.
  const std::vector<CShapePoint> points = PointsOn(Ellipse{100.0, 100.0, 10.0, 5.0, 0.4}, 50);
  CShapeEllipseAlgorithm algorithm;
  algorithm.SetLimits(20.0, kMax, 1.0, 4.0, true);
  CVector shape(6, 0.0);
  double residual = 0.0;
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, 50, shape, residual));
  EXPECT_EQ(shape[5], 1.0);
  EXPECT_NEAR(shape[2] / shape[3], 3.0, 1e-12);
  EXPECT_GT(shape[2], 10.0) << "the refit ends nearer the size range";

  // A fixed ratio refit only applies when the size limit is not open and the ratio is clamped.
  algorithm.SetLimits(0.0, kMax, 1.0, kMax, true);
  ASSERT_TRUE(algorithm.FitWithResidual(ListOf(points), 0, 50, shape, residual));
  EXPECT_EQ(shape[5], 0.0);
  EXPECT_NEAR(shape[2], 10.0, 1e-9);
}

TEST(ShapeEllipseFitTest, FixedRatioRefitStandsInForAFailedFreeFit) {
  // A thin arc of a hyperbola: circle-like, so the fit holds the minimum ratio, and the free fit
  // gives no ellipse. The refit is then the answer even when it lies farther from the size range
  // than what the shape vector held before.
  std::vector<CShapePoint> points;
  for (int i = 0; i < 30; ++i) {
    // The parameter runs from -0.6 to 0.56, so x spans about -27 to 218 while y stays between 50.8
    // and 50.95: nearly flat, but not exactly straight.
    const double t = -0.6 + 0.04 * i;
    points.push_back(CShapePoint{100.0 + 200.0 * std::sinh(t), 50.0 + 0.8 * std::cosh(t)});
  }
  CShapeEllipseAlgorithm algorithm;
  algorithm.SetLimits(0.0, 1.0, 2.0, 10.0, true);
  // The zeros matter: they lie inside the size range of 0 to 1, while a fit to points this wide
  // lies far outside it, so a plain comparison of distances would favour them.
  CVector shape(6, 0.0);
  ASSERT_TRUE(algorithm.Fit(ListOf(points), 0, 30, shape, true));
  EXPECT_TRUE(algorithm.IsCircleLike());
  EXPECT_GT(shape[3], 0.0) << "not the zeros the vector held";
  EXPECT_NEAR(shape[2] / shape[3], 2.0, 1e-12);
  EXPECT_EQ(shape[5], 1.0);
}

// The characteristic cubic's roots as the finder's closed form gives them, written out.
void ReferenceCubic(const double m[3][3], double roots[3]) {
  // The factor 0.01 is applied again at each entry, so earlier entries fade and the last usually
  // decides. In the first case below, sigma ends at 0.01 from m[2][2] = 1, not at 0.04 from the
  // largest entry. The roots are multiplied by sigma at the end, so its size affects rounding
  // alone, but it must not be zero.
  double sigma = 0.01 * std::fabs(m[0][0]);
  for (int k = 1; k < 9; ++k) sigma = 0.01 * std::max(std::fabs(m[k / 3][k % 3]), sigma);
  double a[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a[i][j] = m[i][j] / sigma;
  }
  // These are the coefficients of x^3 + p x^2 + q x + r: p is minus the trace, q the sum of the
  // principal 2x2 minors and r minus the determinant.
  const double p = -(a[0][0] + a[1][1] + a[2][2]);
  const double q = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) + (a[1][1] * a[2][2] - a[1][2] * a[2][1]) +
                   (a[0][0] * a[2][2] - a[0][2] * a[2][0]);
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  const double r = -det;
  const double bigQ = (3.0 * q - p * p) * 0.1111111111111111;
  const double bigR = (9.0 * p * q - 27.0 * r - 2.0 * p * p * p) * 0.018518518518518517;
  // The sign picks the branch: negative means three distinct real roots, zero a repeated root,
  // positive one real root and a complex pair.
  const double d = bigQ * bigQ * bigQ + bigR * bigR;
  // std::pow gives NaN for a negative base with a fractional exponent, so the sign is taken out
  // first.
  const auto cbrt = [](double v) { return (v < 0.0 ? -1.0 : 1.0) * std::pow(std::fabs(v), 1.0 / 3.0); };
  if (d < 0.0) {
    // Here d < 0 means bigR^2 < -bigQ^3, so the root is real and the acos argument stays within -1
    // and 1.
    const double theta = std::acos(bigR / std::sqrt(-(bigQ * bigQ * bigQ)));
    const double phases[3] = {0.0, 2.0943950814492442, 4.1887901628984885};
    for (int k = 0; k < 3; ++k) {
      roots[k] = 2.0 * std::sqrt(-bigQ) * std::cos(0.33333333 * theta + phases[k]) - 0.33333333 * p;
    }
  } else if (d == 0.0) {
    roots[0] = 2.0 * cbrt(bigR) - 0.33333333 * p;
    // Slots without a reported root hold exactly 0, also when the missing one is a repeat of a
    // real root.
    roots[1] = roots[2] = 0.0;
  } else {
    roots[0] = cbrt(bigR + std::sqrt(d)) + cbrt(bigR - std::sqrt(d)) - 0.33333333 * p;
    roots[1] = roots[2] = 0.0;
  }
  for (int k = 0; k < 3; ++k) roots[k] *= sigma;
}

TEST(ShapeEllipseFitTest, CubicEigenvaluesFollowTheClosedForm) {
  struct Case {
    const char* name;
    double m[3][3];
    // Counts the roots the closed form reports, so the triple root is listed as 1.
    int realRoots;
  };
  // In the fourth case the upper left block has eigenvalues i and -i, leaving 3 as the real root;
  // in the fifth it has 1e-6 +- 4e-6 i, leaving -5e-6.
  const Case cases[] = {
      {"three real roots", {{4.0, 1.0, 0.5}, {1.0, 3.0, 0.2}, {0.5, 0.2, 1.0}}, 3},
      {"non-symmetric, three real", {{2.0, -1.0, 0.0}, {0.5, 5.0, 1.0}, {0.0, 0.3, -3.0}}, 3},
      {"triple root", {{2.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 2.0}}, 1},
      {"one real root", {{0.0, -1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 3.0}}, 1},
      {"one real root, scaled", {{1e-6, -4e-6, 0.0}, {4e-6, 1e-6, 0.0}, {0.0, 2e-6, -5e-6}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMatrix m(3, 3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m.Row(i)[j] = c.m[i][j];
    }
    double roots[3];
    CShapeEllipseAlgorithm::SolveCubicEigenvalues(m, roots);
    double expected[3];
    ReferenceCubic(c.m, expected);
    CVector landed(3, 0.0);
    CubicEigenvaluesScaled3(m, landed);
    for (int k = 0; k < 3; ++k) {
      // The two library entry points must agree to the last bit, while the reference may differ by
      // rounding.
      EXPECT_EQ(roots[k], landed[k]);
      EXPECT_NEAR(roots[k], expected[k], 1e-12 * (1.0 + std::fabs(expected[k])));
    }
    if (c.realRoots == 1) {
      EXPECT_EQ(roots[1], 0.0);
      EXPECT_EQ(roots[2], 0.0);
    }
  }
  // The triple root shows the eight-digit third: 2 x (1 - 1e-8).
  CMatrix twice(3, 3);
  twice.Fill(0.0);
  for (int i = 0; i < 3; ++i) twice.Row(i)[i] = 2.0;
  double roots[3];
  CShapeEllipseAlgorithm::SolveCubicEigenvalues(twice, roots);
  // Here sigma is 0.02, so the scaled matrix is 100 times the identity and p is -300. Both bigQ
  // and bigR vanish, which leaves 0.33333333 x 300 = 99.999999, and times 0.02 that is 1.99999998.
  EXPECT_NEAR(roots[0], 1.99999998, 1e-15);
}

TEST(ShapeEllipseFitTest, NullVectorFollowsTheFormula) {
  const double rows[3][3] = {{1.0, 2.0, 0.5}, {0.3, -4.0, 1.5}, {2.0, 0.7, 3.0}};
  // This is not an eigenvalue of the matrix, so no true null vector exists; the test pins the
  // arithmetic on the second and third rows, and the first row plays no part.
  const double lambda = 0.75;
  CMatrix m(3, 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.Row(i)[j] = rows[i][j];
  }
  CVector v(3, 0.0);
  CMatrix copy = m;
  NullVector3(copy, lambda, v);
  const double r1[3] = {rows[1][0], rows[1][1] - lambda, rows[1][2]};
  const double r2[3] = {rows[2][0], rows[2][1], rows[2][2] - lambda};
  // With the third component set to 1, the second row gives beta in terms of alpha, and putting
  // that into the third row gives alpha. The exact comparisons below rely on this order of
  // operations.
  const double alpha = (r2[1] * r1[2] / r1[1] - r2[2]) / (r2[0] - r2[1] * r1[0] / r1[1]);
  const double beta = -(r1[0] * alpha + r1[2]) / r1[1];
  EXPECT_EQ(v[0], alpha);
  EXPECT_EQ(v[1], beta);
  EXPECT_EQ(v[2], 1.0);
  EXPECT_EQ(m.Row(1)[1], -4.0) << "the fit hands it a copy";
}

TEST(ShapeEllipseFitTest, DirectFitAndAlgebraicFit) {
  const std::vector<CShapePoint> points = PointsOn(Ellipse{10.0, 20.0, 8.0, 5.0, -0.6}, 25, 0.0, 2.5);
  const CShapePointList list = ListOf(points);
  CShapeEllipseAlgorithm algorithm;
  ASSERT_TRUE(algorithm.Normalize(list, 0, 25));
  CGrowArray<double> rows;
  algorithm.BuildDesignRows(list, 0, 25, rows);
  CMatrix conic(3, 3);
  CVector shape(6, 0.0);
  ASSERT_TRUE(algorithm.FitEllipseDirect(rows, 25, conic));
  const double* const* q = conic.RowTable();
  // With the off-diagonal entry holding half the xy coefficient, this is 4AC - B^2, which is
  // positive exactly for conics of the ellipse type.
  EXPECT_GT(4.0 * q[0][0] * q[1][1] - 4.0 * q[0][1] * q[0][1], 0.0);
  ASSERT_TRUE(algorithm.ConicToShape(conic, shape));
  // The order of the axes is left open at this level, so the larger and smaller are compared.
  EXPECT_NEAR(std::max(shape[2], shape[3]), 8.0, 1e-6);
  EXPECT_NEAR(std::min(shape[2], shape[3]), 5.0, 1e-6);
  ASSERT_TRUE(algorithm.FitConicAlgebraic(rows, 25, conic));
  ASSERT_TRUE(algorithm.ConicToShape(conic, shape));
  EXPECT_NEAR(shape[0], 10.0, 1e-6);
  EXPECT_NEAR(shape[1], 20.0, 1e-6);

  // Points on a hyperbola give no ellipse from the total least squares.
  std::vector<CShapePoint> hyperbola;
  for (int i = 0; i < 12; ++i) {
    const double t = -1.5 + 0.25 * i;
    hyperbola.push_back(CShapePoint{3.0 * std::cosh(t), 2.0 * std::sinh(t)});
  }
  const CShapePointList other = ListOf(hyperbola);
  // The scaling kept from the first list does not suit these points, so Normalize has to run again
  // before the rows are built.
  ASSERT_TRUE(algorithm.Normalize(other, 0, 12));
  algorithm.BuildDesignRows(other, 0, 12, rows);
  EXPECT_FALSE(algorithm.FitConicAlgebraic(rows, 12, conic));
}

TEST(ShapeEllipseFitTest, ResidualIsTheWeightedRadialDistance) {
  // Points 1 outside at the ends of the major axis (weight 3) and on the ellipse elsewhere.
  const Ellipse e{0.0, 0.0, 20.0, 10.0, 0.0};
  std::vector<CShapePoint> points = {{21.0, 0.0}, {0.0, 10.0}, {-21.0, 0.0}, {0.0, -10.0}};
  CShapePointList list = ListOf(points);
  list[0].weight = 3.0;
  list[2].weight = 3.0;
  CVector shape(6, 0.0);
  shape[0] = e.cx;
  shape[1] = e.cy;
  shape[2] = e.a;
  shape[3] = e.b;
  shape[4] = e.theta;
  CShapeEllipseAlgorithm algorithm;
  double residual = 0.0;
  algorithm.ComputeResidual(list, 0, 4, shape, residual);
  // The weighted mean square is (3 x 1 + 1 x 0 + 3 x 1 + 1 x 0) / (3 + 1 + 3 + 1) = 6/8, and the
  // residual is its root.
  EXPECT_NEAR(residual, std::sqrt(6.0 / 8.0), 1e-12);
}

TEST(ShapeEllipseFitTest, RatioHelpers) {
  CVector target(6, 0.0);
  CVector source(6, 0.0);
  const double values[5] = {1.0, 2.0, 4.0, 9.0, 0.5};
  for (int i = 0; i < 5; ++i) source[i] = values[i];
  CShapeEllipseAlgorithm::ApplyRatio(target, source, 0.5);
  // In both calls the smaller source semi-axis is kept and the other derived from it: 4 stays and
  // 4 / 0.5 = 8 replaces 9; later 9 stays and 9 x 3 = 27 replaces 12.
  EXPECT_EQ(target[2], 4.0);
  EXPECT_EQ(target[3], 8.0);
  EXPECT_EQ(target[4], 0.5);
  EXPECT_EQ(target[5], 1.0);
  source[2] = 12.0;
  CShapeEllipseAlgorithm::ApplyRatio(target, source, 3.0);
  EXPECT_EQ(target[2], 27.0);
  EXPECT_EQ(target[3], 9.0);

  // u^2 + 4 v^2 = 1 turned by 0.4: angle 0.4 (modulo pi/2 choices) and ratio^2 4 or 1/4.
  const CShapeRotation r = CShapeRotation::Of(0.4);
  CMatrix conic(3, 3);
  conic.Fill(0.0);
  // Substituting u = x cos + y sin and v = -x sin + y cos gives these entries; the xy term is
  // split over both off-diagonal places, hence -3 and not -6.
  conic.Row(0)[0] = r.cosine2 + 4.0 * r.sine2;
  conic.Row(1)[1] = r.sine2 + 4.0 * r.cosine2;
  conic.Row(0)[1] = conic.Row(1)[0] = -3.0 * r.sineCosine;
  conic.Row(2)[2] = -1.0;
  double ratioSquared = 0.0;
  CShapeRotation found;
  CShapeEllipseAlgorithm::RatioAngleFromConic(conic, ratioSquared, found);
  const double angle = std::atan2(found.sine, found.cosine);
  // The semi-axes are 1 along u and 1/2 along v. Naming u first gives angle 0.4 and squared ratio
  // 4; naming v first adds a quarter turn and gives 1/4. Both describe the same conic.
  if (std::fabs(angle - 0.4) < 1e-9) {
    EXPECT_NEAR(ratioSquared, 4.0, 1e-12);
  } else {
    EXPECT_NEAR(AxisAngleDifference(angle, 0.4 + kPi / 2.0), 0.0, 1e-9);
    EXPECT_NEAR(ratioSquared, 0.25, 1e-12);
  }
  EXPECT_TRUE(IsNearValue(1000.0, 1001.0));
  EXPECT_FALSE(IsNearValue(1000.0, 1001.5));
  // A purely relative bound is 0 here, so equality itself has to count as near.
  EXPECT_TRUE(IsNearValue(0.0, 0.0));
}

TEST(ShapeEllipseFitTest, ResolveFromArcsKeepsTheCandidate) {
  CShapeEllipseAlgorithm algorithm;
  CShapeCandidate candidate;
  candidate.radius = 5.0;
  EXPECT_TRUE(algorithm.ResolveFromArcs(candidate));
  EXPECT_EQ(candidate.radius, 5.0);
  EXPECT_EQ(candidate.settled, 0);
}

}  // namespace
