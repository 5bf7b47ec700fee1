// Ellipse fits, vertex counts and the conic-fit linear algebra with its cubic solver.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fit_test_random.h"
#include "matrix_builders.h"
#include "numerics/conic_algebra.h"
#include "numerics/ellipse_fit.h"
#include "numerics/line_circle_fit.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLargest = std::numeric_limits<double>::max();

double Radians(double degrees) { return degrees * kPi / 180.0; }

struct Ellipse {
  double cx, cy, a, b, angle;
  CPoint2D At(double t) const {
    const double c = std::cos(angle), s = std::sin(angle);
    const double u = a * std::cos(t), v = b * std::sin(t);
    return CPoint2D{cx + u * c - v * s, cy + u * s + v * c};
  }
};

CPointArray Sample(const Ellipse& e, double from, double to, int count) {
  CPointArray points;
  for (int i = 0; i < count; ++i) points.Append(e.At(from + (to - from) * i / (count - 1)));
  return points;
}

// Samples with Gaussian noise of the given deviation added to both coordinates.
CPointArray NoisySample(const Ellipse& e, double from, double to, int count, double noise,
                        std::uint64_t seed) {
  CFitTestRandom random(seed);
  CPointArray points = Sample(e, from, to, count);
  for (CPoint2D& p : points) {
    p.x += random.Gaussian(noise);
    p.y += random.Gaussian(noise);
  }
  return points;
}

// The difference of two axis directions, which are equal modulo π.
double AxisAngleError(double a, double b) {
  double d = std::fmod(std::fabs(a - b), kPi);
  return std::fmin(d, kPi - d);
}

// The ellipse equation of a fit result at p: 1 on the ellipse.
double EllipseValue(const CEllipseFitResult& fit, const CPoint2D& p) {
  const double c = std::cos(fit.angle), s = std::sin(fit.angle);
  const double dx = p.x - fit.centre.x, dy = p.y - fit.centre.y;
  const double u = (dx * c + dy * s) / fit.semiMajor;
  const double v = (-dx * s + dy * c) / fit.semiMinor;
  return u * u + v * v;
}

using EllipseFitter = double (CEllipseFitResult::*)(const CPointArray&, double, std::int64_t,
                                                     std::int64_t, std::int64_t,
                                                     const CPointArray*);

}  // namespace

// A fitter prints as its form; it is found beside the class it belongs to.
void PrintTo(EllipseFitter fitter, std::ostream* os) {
  *os << (fitter == &CEllipseFitResult::FitEllipseToChainRange ? "direct" : "stable");
}

namespace {

class EllipseFitBoth : public testing::TestWithParam<EllipseFitter> {};

TEST_P(EllipseFitBoth, DenseSamplesOfAnEllipse) {
  // Dense samples with edge-like noise of 0.02 pixel.
  const Ellipse e{50, 40, 20, 10, Radians(30)};
  const CPointArray points = NoisySample(e, 0.0, 2 * kPi - 0.01, 200, 0.02, 7);
  CEllipseFitResult fit;
  const double residual = (fit.*GetParam())(points, 1.0, 0, -1, 1, nullptr);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_EQ(residual, fit.residual);
  EXPECT_LT(residual, 0.05);
  EXPECT_NEAR(fit.semiMajor, 20.0, 0.02);
  EXPECT_NEAR(fit.semiMinor, 10.0, 0.02);
  EXPECT_NEAR(fit.centre.x, 50.0, 0.02);
  EXPECT_NEAR(fit.centre.y, 40.0, 0.02);
  EXPECT_LT(AxisAngleError(fit.angle, Radians(30)), Radians(0.05));
  EXPECT_EQ(fit.startAngle, 0.0);
  EXPECT_EQ(fit.endAngle, 2 * kPi);
}

TEST(EllipseFit, ExactSamplesOfAnEllipse) {
  // Points exactly on a conic make the scatter matrix of the direct fit singular up to rounding
  // (condition number about 1e16), so the direct fit rejects them; the stable formulation
  // recovers the ellipse.
  const Ellipse e{50, 40, 20, 10, Radians(30)};
  const CPointArray points = Sample(e, 0.0, 2 * kPi - 0.01, 200);
  CEllipseFitResult direct;
  EXPECT_EQ(direct.FitEllipseToChainRange(points, 1.0, 0, -1, 1, nullptr), kLargest);
  EXPECT_EQ(direct.valid, 0);
  CEllipseFitResult fit;
  const double residual = fit.FitEllipseToChainRangeStable(points, 1.0, 0, -1, 1, nullptr);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_LT(residual, 1e-3);  // the eigenvalue carries the solver's rounded third
  EXPECT_NEAR(fit.semiMajor, 20.0, 1e-7);
  EXPECT_NEAR(fit.semiMinor, 10.0, 1e-7);
  EXPECT_NEAR(fit.centre.x, 50.0, 1e-7);
  EXPECT_NEAR(fit.centre.y, 40.0, 1e-7);
  EXPECT_LT(AxisAngleError(fit.angle, Radians(30)), 1e-8);
}

TEST_P(EllipseFitBoth, CollinearPointsFail) {
  CPointArray points;
  for (int i = 0; i < 20; ++i) points.Append(CPoint2D{10.0 + i, 20.0 + 0.5 * i});
  CEllipseFitResult fit;
  EXPECT_EQ((fit.*GetParam())(points, 1.0, 0, -1, 1, nullptr), kLargest);
  EXPECT_EQ(fit.valid, 0);
  EXPECT_EQ(fit.residual, kLargest);
  EXPECT_EQ(fit.vertexCount, 0.0);
}

TEST_P(EllipseFitBoth, HyperbolaFails) {
  // Points of the hyperbola (x - 60)² - (y - 50)² = 25, on both branches.
  CPointArray points;
  for (int i = -10; i <= 10; ++i) {
    const double t = 0.15 * i;
    points.Append(CPoint2D{60 + 5 * std::cosh(t), 50 + 5 * std::sinh(t)});
    points.Append(CPoint2D{60 - 5 * std::cosh(t), 50 + 5 * std::sinh(t)});
  }
  CEllipseFitResult fit;
  EXPECT_EQ((fit.*GetParam())(points, 1.0, 0, -1, 1, nullptr), kLargest);
  EXPECT_EQ(fit.valid, 0);
}

TEST_P(EllipseFitBoth, PassThroughPoint) {
  // Noisy points of an ellipse and one point to pass through, slightly off the ellipse: the
  // fitted ellipse passes through it.
  const Ellipse e{80, 70, 25, 12, Radians(-20)};
  CFitTestRandom random(99);
  CPointArray points;
  for (int i = 0; i < 80; ++i) {
    const CPoint2D p = e.At(2 * kPi * i / 80);
    points.Append(CPoint2D{p.x + random.Gaussian(0.2), p.y + random.Gaussian(0.2)});
  }
  const CPoint2D on = e.At(1.0);
  CPointArray through;
  through.Append(CPoint2D{on.x + 0.5, on.y - 0.3});
  CEllipseFitResult fit;
  (fit.*GetParam())(points, 1.0, 0, -1, 1, &through);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(EllipseValue(fit, through[0]), 1.0, 1e-9);
  EXPECT_NEAR(fit.semiMajor, 25.0, 1.0);
  EXPECT_NEAR(fit.semiMinor, 12.0, 1.0);
}

TEST_P(EllipseFitBoth, VertexCountsOfStretches) {
  // Major axis along 0°, stretches running counter-clockwise.
  const Ellipse e{100, 80, 30, 15, 0.0};
  struct Case {
    double from, to;
    int count;
    double vertexX;  // the vertex expected (count 1)
  };
  const Case cases[] = {
      {-80, 80, 1, 130.0},
      {100, 260, 1, 70.0},
      {10, 170, 0, 0.0},
      {-10, 190, 2, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " .. " << c.to);
    const CPointArray points = NoisySample(e, Radians(c.from), Radians(c.to), 61, 0.05, 3);
    CEllipseFitResult fit;
    (fit.*GetParam())(points, 1.0, 0, -1, 1, nullptr);
    ASSERT_EQ(fit.valid, 1);
    EXPECT_EQ(fit.vertexCount, static_cast<double>(c.count));
    if (c.count == 1) {
      EXPECT_NEAR(fit.vertexX, c.vertexX, 0.2);
      EXPECT_NEAR(fit.vertexY, 80.0, 0.2);
    } else if (c.count == 2) {
      EXPECT_NEAR(std::fabs(fit.vertexX - 100.0), 30.0, 0.2);
      EXPECT_NEAR(fit.vertexY, 80.0, 0.2);
      EXPECT_NEAR(fit.secondVertexY, 80.0, 0.2);
      EXPECT_NEAR(fit.secondVertexX, 2 * fit.centre.x - fit.vertexX, 1e-9);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DirectAndStable, EllipseFitBoth,
                         testing::Values(&CEllipseFitResult::FitEllipseToChainRange,
                                         &CEllipseFitResult::FitEllipseToChainRangeStable),
                         [](const testing::TestParamInfo<EllipseFitBoth::ParamType>& info) {
                           return std::string(info.index == 0 ? "Direct" : "Stable");
                         });

TEST(EllipseFit, FivePointsLeaveTheScatterSingular) {
  const CPointArray points = Sample(Ellipse{50, 50, 10, 5, 0.3}, 0.0, 4.0, 5);
  CEllipseFitResult fit;
  EXPECT_EQ(fit.FitEllipseToChainRange(points, 1.0, 0, -1, 1, nullptr), kLargest);
  EXPECT_EQ(fit.valid, 0);
}

TEST_P(EllipseFitBoth, CircleHasNearlyEqualAxes) {
  const Ellipse circle{60, 60, 12, 12, 0.0};
  const CPointArray points = NoisySample(circle, 0.0, 2 * kPi - 0.1, 50, 0.05, 5);
  CEllipseFitResult fit;
  (fit.*GetParam())(points, 1.0, 0, -1, 1, nullptr);
  ASSERT_EQ(fit.valid, 1);
  EXPECT_NEAR(fit.semiMajor, 12.0, 0.05);
  EXPECT_NEAR(fit.semiMinor, 12.0, 0.05);
  EXPECT_GE(fit.semiMajor, fit.semiMinor);
}

TEST_P(EllipseFitBoth, DivisorScalesTheResult) {
  const Ellipse e{50, 40, 20, 10, Radians(30)};
  const CPointArray points = NoisySample(e, 0.0, 2 * kPi - 0.01, 100, 0.05, 11);
  CEllipseFitResult unit, halved;
  (unit.*GetParam())(points, 1.0, 0, -1, 1, nullptr);
  (halved.*GetParam())(points, 2.0, 0, -1, 1, nullptr);
  ASSERT_EQ(unit.valid, 1);
  ASSERT_EQ(halved.valid, 1);
  EXPECT_NEAR(halved.semiMajor, unit.semiMajor / 2, 1e-12);
  EXPECT_NEAR(halved.semiMinor, unit.semiMinor / 2, 1e-12);
  EXPECT_NEAR(halved.centre.x, unit.centre.x / 2, 1e-11);
  EXPECT_NEAR(halved.centre.y, unit.centre.y / 2, 1e-11);
  EXPECT_NEAR(halved.angle, unit.angle, 1e-12);
  EXPECT_EQ(halved.vertexCount, unit.vertexCount);
}

TEST(EllipseVertexCount, SidesOfTheMajorAxis) {
  // Set by hand: centre (0, 0), a = 2, major axis along 0°.
  CEllipseFitResult result;
  result.centre = CPoint2D{0, 0};
  result.semiMajor = 2.0;
  result.semiMinor = 1.0;
  result.angle = 0.0;
  auto stretch = [](double fromDeg, double toDeg) {
    return Sample(Ellipse{0, 0, 2, 1, 0}, Radians(fromDeg), Radians(toDeg), 9);
  };
  EXPECT_EQ(result.CountEllipseVerticesOnRange(stretch(-80, 80), 1.0, 0, -1), 1);
  EXPECT_DOUBLE_EQ(result.vertexX, 2.0);  // V+
  EXPECT_DOUBLE_EQ(result.vertexY, 0.0);
  EXPECT_EQ(result.CountEllipseVerticesOnRange(stretch(100, 260), 1.0, 0, -1), 1);
  EXPECT_DOUBLE_EQ(result.vertexX, -2.0);  // V-
  result.vertexX = 7.0;
  EXPECT_EQ(result.CountEllipseVerticesOnRange(stretch(10, 170), 1.0, 0, -1), 0);
  EXPECT_EQ(result.vertexX, 7.0);  // nothing written
  EXPECT_EQ(result.CountEllipseVerticesOnRange(stretch(-10, 190), 1.0, 0, -1), 2);
  EXPECT_DOUBLE_EQ(result.vertexX, 2.0);
  EXPECT_DOUBLE_EQ(result.vertexY, 0.0);
  EXPECT_DOUBLE_EQ(result.secondVertexX, -2.0);
  EXPECT_DOUBLE_EQ(result.secondVertexY, 0.0);
}

// ---- conic-fit linear algebra -----------------------------------------------------------------

TEST(ConicAlgebra, CubicEigenvaluesCarryTheRoundedThird) {
  CVector out;
  CubicEigenvalues3(MakeDiagonal({1, 2, 3}), out);
  ASSERT_EQ(out.GetSize(), 3);
  // Three real roots, unsorted, each off by the rounded third.
  EXPECT_NEAR(out[0], 2.999999983022999, 1e-14);
  EXPECT_NEAR(out[1], 0.9999999951149952, 1e-14);
  EXPECT_NEAR(out[2], 1.999999925586018, 1e-14);

  // A triple root (Q = R = D = 0): the simple-root formula and two placeholders.
  CubicEigenvalues3(MakeMatrix({{2, 1, 0}, {0, 2, 1}, {0, 0, 2}}), out);
  EXPECT_NEAR(out[0], 1.99999998, 1e-15);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);

  // One real root (2) and a complex pair.
  CubicEigenvalues3(MakeMatrix({{0, -1, 0}, {1, 0, 0}, {0, 0, 2}}), out);
  EXPECT_NEAR(out[0], 1.999999993333332, 1e-14);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);

  // Only the top-left block of a larger matrix is read.
  CMatrix big(6);
  big.Row(0)[0] = 1;
  big.Row(1)[1] = 2;
  big.Row(2)[2] = 3;
  big.Row(4)[4] = 100;
  big.Row(0)[5] = 50;
  CubicEigenvalues3(big, out);
  EXPECT_NEAR(out[0], 2.999999983022999, 1e-14);
}

TEST(ConicAlgebra, ScaledCubicEigenvalues) {
  // A scale-invariant solver: the values of 1000·M are 1000 times those of M.
  const CMatrix m = MakeMatrix({{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 1}});
  CMatrix scaled(3, 3);
  m.Scale(1000.0, scaled);
  CVector plain, viaScale;
  CubicEigenvalues3(m, plain);
  CubicEigenvaluesScaled3(scaled, viaScale);
  ASSERT_EQ(viaScale.GetSize(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(viaScale[i], 1000.0 * plain[i], 1e-9);
  // The eigenvalues of this symmetric matrix, to the accuracy of the rounded third.
  const double trace = plain[0] + plain[1] + plain[2];
  EXPECT_NEAR(trace, 8.0, 1e-6);
}

TEST(ConicAlgebra, GaussJordanInverse) {
  CMatrix inverse(2, 2);
  ASSERT_EQ(InvertGaussJordan(MakeMatrix({{0, 1}, {1, 0}}), inverse), 1);
  EXPECT_EQ(At(inverse, 0, 0), 0.0);
  EXPECT_EQ(At(inverse, 0, 1), 1.0);
  EXPECT_EQ(At(inverse, 1, 0), 1.0);
  EXPECT_EQ(At(inverse, 1, 1), 0.0);

  CMatrix untouched = MakeMatrix({{7, 7}, {7, 7}});
  EXPECT_EQ(InvertGaussJordan(MakeMatrix({{1, 0}, {2, 0}}), untouched), 0);
  EXPECT_EQ(At(untouched, 1, 1), 7.0);

  // A 6 × 6 inverse times the matrix is the identity.
  CFitTestRandom random(3);
  CMatrix a(6, 6);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) a.Row(i)[j] = random.Uniform(-1, 1) + (i == j ? 3.0 : 0.0);
  }
  CMatrix inv(6, 6), product(6, 6);
  ASSERT_EQ(InvertGaussJordan(a, inv), 1);
  a.Multiply(inv, product);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(At(product, i, j), i == j ? 1.0 : 0.0, 1e-13);
  }
}

TEST(ConicAlgebra, ProductsWithTransposedOperands) {
  const CMatrix a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});      // 2 × 3
  const CMatrix b = MakeMatrix({{7, 8}, {9, 10}});           // 2 × 2
  const CMatrix c = MakeMatrix({{1, 0, 2}, {0, 1, 3}});      // 2 × 3
  CMatrix left(3, 2);
  MultiplyTransposedLeft(a, b, left);  // aᵀ·b
  EXPECT_EQ(At(left, 0, 0), 1 * 7 + 4 * 9);
  EXPECT_EQ(At(left, 2, 1), 3 * 8 + 6 * 10);
  CMatrix right(2, 2);
  MultiplyTransposedRight(a, c, right);  // a·cᵀ
  EXPECT_EQ(At(right, 0, 0), 1 + 6);
  EXPECT_EQ(At(right, 1, 1), 5 + 18);
  EXPECT_EQ(At(right, 0, 1), 2 + 9);
  CMatrix plain(2, 3);
  plain.Fill(99.0);
  MultiplyPlain(b, a, plain);  // b·a, the output zeroed first
  EXPECT_EQ(At(plain, 0, 0), 7 * 1 + 8 * 4);
  EXPECT_EQ(At(plain, 1, 2), 9 * 3 + 10 * 6);
}

TEST(ConicAlgebra, EigenvectorsAndNullVectors) {
  // A 6 × 6 matrix shaped like the direct fit's: rows 3 to 5 vanish.
  CFitTestRandom random(11);
  CMatrix m(6);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 6; ++j) m.Row(i)[j] = random.Uniform(-1, 1);
  }
  const CMatrix original = m;
  CVector mus;
  CubicEigenvalues3(m, mus);
  CVector a;
  ConicEigenvector(m, mus[0], a);
  ASSERT_EQ(a.GetSize(), 6);
  EXPECT_EQ(a[2], 1.0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At(m, i, i), At(original, i, i) - mus[0]);
  // aᵀ·(M - μI) vanishes in its first three columns up to the solver's 1e-8 error in μ.
  for (int j = 0; j < 6; ++j) {
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) sum += a[i] * At(m, i, j);
    EXPECT_NEAR(sum, 0.0, j < 3 ? 1e-6 * (1.0 + std::fabs(a[0]) + std::fabs(a[1])) : 1e-12);
  }

  CMatrix n3 = MakeMatrix({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
  CVector v;
  NullVector3(n3, 1.5, v);
  ASSERT_EQ(v.GetSize(), 3);
  EXPECT_EQ(v[2], 1.0);
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(At(n3, i, 0) * v[0] + At(n3, i, 1) * v[1] + At(n3, i, 2) * v[2], 0.0, 1e-12);
  }
}

TEST(ConicAlgebra, Accessors) {
  CMatrix m(6, 6);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) m.Row(i)[j] = 10.0 * i + j;
  }
  ApplyEllipseConstraint(m);
  EXPECT_EQ(At(m, 0, 4), -2.0 * 24.0);
  EXPECT_EQ(At(m, 2, 4), -2.0 * 4.0);
  EXPECT_EQ(At(m, 1, 4), 14.0);
  EXPECT_EQ(At(m, 3, 0), 0.0);
  EXPECT_EQ(At(m, 5, 5), 0.0);

  EXPECT_TRUE(IsWellConditioned(MakeDiagonal({1, 2, 3})));
  EXPECT_FALSE(IsWellConditioned(MakeDiagonal({1, 1e-11})));
  EXPECT_FALSE(IsWellConditioned(MakeDiagonal({1, 0})));

  EXPECT_EQ(DotProduct(MakeVector({1, 2, 3}), MakeVector({4, 5, 6, 100})), 32.0);

  CPointArray points;
  points.Append(CPoint2D{1, 2});
  points.Append(CPoint2D{3, 4});
  EXPECT_EQ(PointAt(points, 1), points.GetData() + 1);

  CEllipseFitResult ellipse;
  ellipse.valid = 1;
  ellipse.residual = 0.5;
  ResetFitResult(ellipse);
  EXPECT_EQ(ellipse.valid, 0);
  EXPECT_EQ(ellipse.residual, kLargest);
  CArcFitResult arc;
  arc.valid = 1;
  ResetFitResult(arc);
  EXPECT_EQ(arc.valid, 0);
}

// ---- randomised recovery ----------------------------------------------------------------------

// Random ellipses (semi-axes 10 to 50 with ratio 1.25 to 3, any angle, centre coordinates 1.2 to
// 3 times the semi-major axis, 40 to 100 points over the whole turn) are recovered: without noise
// by the stable fit to 1e-6 in axes and centre and 1e-6 rad in angle (exact points fail the
// direct fit's condition test); with Gaussian noise of 0.1 pixel by both fits to 0.12 pixel in
// the semi-axes, 0.06 pixel in the centre and 0.015 rad in the angle.
TEST_P(EllipseFitBoth, RecoversRandomEllipses) {
  const bool direct = GetParam() == &CEllipseFitResult::FitEllipseToChainRange;
  CFitTestRandom random(8675309);
  for (int trial = 0; trial < 200; ++trial) {
    const double a = random.Uniform(10, 50);
    const Ellipse e{a * random.Uniform(1.2, 3.0), a * random.Uniform(1.2, 3.0), a,
                    a / random.Uniform(1.25, 3.0), random.Uniform(-kPi, kPi)};
    const int count = 40 + static_cast<int>(random.Uniform(0, 61));
    const double phase = random.Uniform(0, 2 * kPi);
    const bool noisy = trial % 2 == 1;
    CPointArray points;
    for (int i = 0; i < count; ++i) {
      CPoint2D p = e.At(phase + 2 * kPi * i / count);
      if (noisy) {
        p.x += random.Gaussian(0.1);
        p.y += random.Gaussian(0.1);
      }
      points.Append(p);
    }
    if (direct && !noisy) continue;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " centre (" << e.cx << ", " << e.cy
                                    << ") a " << e.a << " b " << e.b << " angle " << e.angle
                                    << " n " << count);
    CEllipseFitResult fit;
    (fit.*GetParam())(points, 1.0, 0, -1, 1, nullptr);
    ASSERT_EQ(fit.valid, 1);
    const double axisTolerance = noisy ? 0.12 : 1e-6;
    const double centreTolerance = noisy ? 0.06 : 1e-6;
    const double angleTolerance = noisy ? 0.015 : 1e-6;
    EXPECT_NEAR(fit.semiMajor, e.a, axisTolerance);
    EXPECT_NEAR(fit.semiMinor, e.b, axisTolerance);
    EXPECT_NEAR(fit.centre.x, e.cx, centreTolerance);
    EXPECT_NEAR(fit.centre.y, e.cy, centreTolerance);
    EXPECT_LT(AxisAngleError(fit.angle, e.angle), angleTolerance);
  }
}

}  // namespace
