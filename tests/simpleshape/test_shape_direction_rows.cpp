#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "simpleshape/finder/shape_algorithm.h"
#include "simpleshape/finder/shape_direction_rows.h"

namespace {

// The conic of the ellipse of semi-axes a, b about (cx, cy) turned by theta, as a 3 x 3 matrix.
CMatrix EllipseConic(double cx, double cy, double a, double b, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  const double A = c * c / (a * a) + s * s / (b * b);
  const double B = 2.0 * c * s * (1.0 / (a * a) - 1.0 / (b * b));
  const double C = s * s / (a * a) + c * c / (b * b);
  const double D = -2.0 * A * cx - B * cy;
  const double E = -B * cx - 2.0 * C * cy;
  const double F = A * cx * cx + B * cx * cy + C * cy * cy - 1.0;
  CMatrix q(3);
  const double values[3][3] = {{A, B / 2, D / 2}, {B / 2, C, E / 2}, {D / 2, E / 2, F}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) q.Row(i)[j] = values[i][j];
  }
  return q;
}

// The three products of the rows with vec(C) (column by column).
void Apply(const CGrowArray<double>& rows, std::int64_t at, const CMatrix& conic, double out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = 0.0;
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) out[r] += rows[at + r * 9 + k * 3 + c] * conic.Row(c)[k];
    }
  }
}

}  // namespace

TEST(ShapeDirectionRowsTest, RowsVanishOnlyForTheTrueEdgeDirection) {
  const double cx = 40.0, cy = 25.0, a = 30.0, b = 12.0, theta = 0.7;
  const CMatrix conic = EllipseConic(cx, cy, a, b, theta);
  CGrowArray<double> rows;
  struct Case {
    double t;        // the point's parameter on the ellipse
    double turn;     // the direction given, turned from the true normal
    double scale;    // and scaled (the sign does not matter)
    bool vanishes;
  };
  const Case cases[] = {{0.0, 0.0, 1.0, true},   {1.1, 0.0, -3.0, true}, {2.5, 0.0, 0.2, true},
                        {4.0, 0.0, 1.0, true},   {1.1, 0.2, 1.0, false}, {2.5, 1.5707963267948966, 1.0, false},
                        {4.0, -0.05, 1.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const double u = a * std::cos(c.t), v = b * std::sin(c.t);
    const CShapePoint p{cx + u * std::cos(theta) - v * std::sin(theta), cy + u * std::sin(theta) + v * std::cos(theta)};
    // The gradient of the conic at p is the outward normal.
    const double nx = std::cos(c.t) / a, ny = std::sin(c.t) / b;
    const double gx0 = nx * std::cos(theta) - ny * std::sin(theta);
    const double gy0 = nx * std::sin(theta) + ny * std::cos(theta);
    const double gx = c.scale * (gx0 * std::cos(c.turn) - gy0 * std::sin(c.turn));
    const double gy = c.scale * (gx0 * std::sin(c.turn) + gy0 * std::cos(c.turn));
    const std::int64_t at = rows.GetSize();
    CShapeAlgorithm::AddDirectionRows(p, gx, gy, rows);
    ASSERT_EQ(rows.GetSize(), at + 27);
    double residual[3];
    Apply(rows, at, conic, residual);
    const double size = std::fabs(residual[0]) + std::fabs(residual[1]) + std::fabs(residual[2]);
    if (c.vanishes) {
      EXPECT_LT(size, 1e-12);
    } else {
      EXPECT_GT(size, 1e-6);
    }
  }
}

TEST(ShapeDirectionRowsTest, TheBlockIsTheKroneckerProductOfThePointAndTheScaledSkewMatrix) {
  CMatrix skew(3);
  SkewMatrix(1.0, 2.0, 3.0, 0.01, skew);
  // skew w = 0.01 (v x w) for w = (4, 5, 6): v x w = (-3, 6, -3).
  const double w[3] = {4.0, 5.0, 6.0};
  const double expected[3] = {-0.03, 0.06, -0.03};
  for (int r = 0; r < 3; ++r) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += skew.Row(r)[k] * w[k];
    EXPECT_NEAR(sum, expected[r], 1e-15) << r;
  }
  CGrowArray<double> rows;
  const CShapePoint p{2.0, -1.0};
  CShapeAlgorithm::AddDirectionRows(p, 0.6, 0.8, rows);
  SkewMatrix(0.6, 0.8, -(0.6 * 2.0 - 0.8 * 1.0), 0.01, skew);
  const double h[3] = {2.0, -1.0, 1.0};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rows[r * 9 + k * 3 + c], h[k] * skew.Row(r)[c]) << r << k << c;
    }
  }
  // The square resize zeroes on request and keeps otherwise.
  CMatrix square(2);
  square.Row(0)[0] = 5.0;
  CShapeAlgorithm::ResizeSquare(square, 3, false);
  EXPECT_EQ(square.Row(0)[0], 5.0);
  CShapeAlgorithm::ResizeSquare(square, 4, true);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(square.Row(i)[j], 0.0);
  }
}
