// Similarity transform fits: point to point, anisotropic point to edge, point to line.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "fit_test_random.h"
#include "numerics/similarity_fit.h"

namespace {

// Checks fits that recover scale, angle and translation between two sets of points, or between
// points and lines. Apply moves random points by a known pose, sometimes with noise, and the fit
// has to give that pose back. Where limits exclude the true pose, DirectCost recomputes the cost
// of the returned one, and BruteForceMinimum searches the allowed sector for a lower one.
// EdgePairs holds points, normals and weights in parallel arrays. The anisotropic fit returns a
// mean cost and DirectCost a sum, so the tests multiply the former by the number of pairs.
constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double Radians(double degrees) { return degrees * kPi / 180.0; }

// s·R(θ)·(p - pivot) + pivot + t.
CPoint2D Apply(const CPoint2D& p, double s, double theta, double tx, double ty,
               const CPoint2D& pivot = CPoint2D{0, 0}) {
  const double c = std::cos(theta), sn = std::sin(theta);
  const double x = p.x - pivot.x, y = p.y - pivot.y;
  return CPoint2D{pivot.x + s * (c * x - sn * y) + tx, pivot.y + s * (sn * x + c * y) + ty};
}

double AngleDistance(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 2 * kPi);
  return std::fmin(d, 2 * kPi - d);
}

CPointArray RandomPoints(CFitTestRandom& random, int count, double lo, double hi) {
  CPointArray points;
  for (int i = 0; i < count; ++i) {
    // Braces fix the evaluation order from left to right, so x takes the first random number and y
    // the second; as function arguments the order would be unspecified.
    points.Append(CPoint2D{random.Uniform(lo, hi), random.Uniform(lo, hi)});
  }
  return points;
}

// ---- FitSimilarityTransform -------------------------------------------------------------------

class SimilarityTransformTest : public testing::Test {
 protected:
  void SetUp() override {
    CFitTestRandom random(17);
    source = RandomPoints(random, 12, -20, 20);
    // The targets are turned by 30° and scaled by 1.5 about the pivot with no shift, so a fit
    // given the same pivot must return a translation of zero.
    for (const CPoint2D& p : source) target.Append(Apply(p, 1.5, kPi / 6, 0, 0, pivot));
  }
  CPoint2D pivot{3, -2};
  CPointArray source, target;
};

TEST_F(SimilarityTransformTest, RotationAndScaleAboutThePivot) {
  // Starting at 9 makes an output that is not written fail its check.
  double tx = 9, ty = 9, theta = 9, s = 9, correlation = 9;
  CMatrix matrix;
  const double residual = FitSimilarityTransform(source, target, pivot, 0.5, 2.0, -kPi, kPi, &tx,
                                                 &ty, &theta, &s, &correlation, &matrix, nullptr);
  EXPECT_NEAR(theta, kPi / 6, 1e-12);
  EXPECT_NEAR(s, 1.5, 1e-12);
  EXPECT_NEAR(tx, 0.0, 1e-11);
  EXPECT_NEAR(ty, 0.0, 1e-11);
  EXPECT_NEAR(correlation, 1.0, 1e-12);
  EXPECT_NEAR(residual, 0.0, 1e-10);
  // The matrix maps pivot-relative coordinates.
  ASSERT_EQ(matrix.Rows(), 3);
  ASSERT_EQ(matrix.Columns(), 3);
  // The rotation part has the signs used in Apply: minus the sine at the top right, plus the sine
  // at the bottom left.
  EXPECT_NEAR(matrix.Row(0)[0], 1.5 * std::cos(kPi / 6), 1e-12);
  EXPECT_NEAR(matrix.Row(0)[1], -1.5 * std::sin(kPi / 6), 1e-12);
  EXPECT_NEAR(matrix.Row(1)[0], 1.5 * std::sin(kPi / 6), 1e-12);
  EXPECT_EQ(matrix.Row(2)[0], 0.0);
  EXPECT_EQ(matrix.Row(2)[2], 1.0);
  for (std::int64_t i = 0; i < source.GetSize(); ++i) {
    const double x = source[i].x - pivot.x, y = source[i].y - pivot.y;
    const CMatrix& m = matrix;
    EXPECT_NEAR(m.Row(0)[0] * x + m.Row(0)[1] * y + m.Row(0)[2], target[i].x - pivot.x, 1e-10);
    EXPECT_NEAR(m.Row(1)[0] * x + m.Row(1)[1] * y + m.Row(1)[2], target[i].y - pivot.y, 1e-10);
  }
}

TEST_F(SimilarityTransformTest, AngleOutsideTheRangeSnapsToTheNearerEnd) {
  double theta = 0, s = 0;
  FitSimilarityTransform(source, target, pivot, 0.5, 2.0, 0.0, Radians(10), nullptr, nullptr,
                         &theta, &s, nullptr, nullptr, nullptr);
  // Exact equality: the limit itself is handed back, not an angle recomputed from a sine and
  // cosine.
  EXPECT_EQ(theta, Radians(10));
  // The true angle is 30°, so 20° remain unexplained at the limit of 10°. The best scale at a
  // fixed angle shrinks with the cosine of that gap: 1.5 · 0.94 ≈ 1.41.
  EXPECT_NEAR(s, 1.5 * std::cos(Radians(20)), 1e-12);  // the best scale at that angle

  FitSimilarityTransform(source, target, pivot, 0.5, 2.0, Radians(200), Radians(350), nullptr,
                         nullptr, &theta, &s, nullptr, nullptr, nullptr);
  // Nearness is measured around the circle: 30° is 40° away from 350° through 0, but 170° away
  // from 200°.
  EXPECT_EQ(theta, Radians(350));
  FitSimilarityTransform(source, target, pivot, 0.5, 2.0, Radians(60), Radians(200), nullptr,
                         nullptr, &theta, &s, nullptr, nullptr, nullptr);
  EXPECT_EQ(theta, Radians(60));
  // A range that wraps through 0 and holds the angle.
  FitSimilarityTransform(source, target, pivot, 0.5, 2.0, Radians(300), Radians(40), nullptr,
                         nullptr, &theta, &s, nullptr, nullptr, nullptr);
  // For this fit a lower limit above the upper one means a range through 0; IsScaleAngleInRange
  // treats limits given in that order as empty.
  EXPECT_NEAR(theta, kPi / 6, 1e-12);
}

TEST_F(SimilarityTransformTest, ScaleLimits) {
  double s = 0;
  FitSimilarityTransform(source, target, pivot, 0.5, 1.2, -kPi, kPi, nullptr, nullptr, nullptr,
                         &s, nullptr, nullptr, nullptr);
  // The free scale is 1.5, so this upper limit and the lower limit of 1.8 in the next call are
  // each returned exactly.
  EXPECT_EQ(s, 1.2);
  FitSimilarityTransform(source, target, pivot, 1.8, 3.0, -kPi, kPi, nullptr, nullptr, nullptr,
                         &s, nullptr, nullptr, nullptr);
  EXPECT_EQ(s, 1.8);
  FitSimilarityTransform(source, target, pivot, 2.0, 1.0, -kPi, kPi, nullptr, nullptr, nullptr,
                         &s, nullptr, nullptr, nullptr);
  EXPECT_EQ(s, 2.0);  // smin wins over smax
}

TEST_F(SimilarityTransformTest, TransformedPointsWithoutOtherOutputs) {
  // With a pivot at the origin the transformed points are the fitted images of the source.
  CPointArray shifted;
  for (const CPoint2D& p : source) shifted.Append(Apply(p, 0.8, -0.4, 5, -7));
  CPointArray mapped;
  // The earlier entry must be gone afterwards: the size has to equal that of the source, not one
  // more.
  mapped.Append(CPoint2D{1, 1});
  FitSimilarityTransform(source, shifted, CPoint2D{0, 0}, 0.1, 10, -kPi, kPi, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, &mapped);
  ASSERT_EQ(mapped.GetSize(), source.GetSize());
  for (std::int64_t i = 0; i < source.GetSize(); ++i) {
    EXPECT_NEAR(mapped[i].x, shifted[i].x, 1e-10);
    EXPECT_NEAR(mapped[i].y, shifted[i].y, 1e-10);
  }
  // A matrix alone (without the translation outputs) still receives the translation.
  CMatrix matrix;
  FitSimilarityTransform(source, shifted, CPoint2D{0, 0}, 0.1, 10, -kPi, kPi, nullptr, nullptr,
                         nullptr, nullptr, nullptr, &matrix, nullptr);
  EXPECT_NEAR(matrix.Row(0)[2], 5.0, 1e-10);
  EXPECT_NEAR(matrix.Row(1)[2], -7.0, 1e-10);
}

TEST(SimilarityTransform, DegenerateSets) {
  CPointArray one, other;
  one.Append(CPoint2D{1, 2});
  other.Append(CPoint2D{5, 7});
  double tx = 0, ty = 0, theta = 9, s = 9, correlation = 9;
  // One pair leaves scale and angle open. The fit then takes the lower limit of each, 0.7 and
  // 0.25, and reports a correlation of 1.
  FitSimilarityTransform(one, other, CPoint2D{0, 0}, 0.7, 1.3, 0.25, 0.5, &tx, &ty, &theta, &s,
                         &correlation, nullptr, nullptr);
  EXPECT_EQ(s, 0.7);
  EXPECT_EQ(theta, 0.25);
  EXPECT_EQ(correlation, 1.0);
  // The translation takes the mean of P to the mean of Q for that pose.
  const CPoint2D image = Apply(one[0], 0.7, 0.25, tx, ty);
  EXPECT_NEAR(image.x, 5.0, 1e-12);
  EXPECT_NEAR(image.y, 7.0, 1e-12);

  // All source points equal.
  CPointArray same, spread;
  for (int i = 0; i < 4; ++i) {
    same.Append(CPoint2D{3, 3});
    spread.Append(CPoint2D{1.0 * i, 2.0 * i});
  }
  // Without spread in the source no scale or angle can be derived, however the targets lie, so the
  // same fallback applies.
  FitSimilarityTransform(same, spread, CPoint2D{0, 0}, 0.7, 1.3, 0.25, 0.5, nullptr, nullptr,
                         &theta, &s, &correlation, nullptr, nullptr);
  EXPECT_EQ(s, 0.7);
  EXPECT_EQ(theta, 0.25);
  EXPECT_EQ(correlation, 1.0);
}

// ---- IsScaleAngleInRange ----------------------------------------------------------------------

TEST(SimilarityRange, ScaleAndAngle) {
  EXPECT_TRUE(IsScaleAngleInRange(1.0, 7.0, 0.5, 2.0, 0.0, 1.0));  // 7 - 2π ≈ 0.717
  // -5.8 + 2π ≈ 0.483, so negative angles are also brought into the range by whole turns.
  EXPECT_TRUE(IsScaleAngleInRange(1.0, -5.8, 0.5, 2.0, 0.0, 1.0));
  EXPECT_FALSE(IsScaleAngleInRange(1.0, 1.1, 0.5, 2.0, 0.0, 1.0));
  EXPECT_FALSE(IsScaleAngleInRange(2.1, 0.5, 0.5, 2.0, 0.0, 1.0));
  EXPECT_FALSE(IsScaleAngleInRange(0.4, 0.5, 0.5, 2.0, 0.0, 1.0));
  // Both ends of the scale range belong to it, so a range of a single value still accepts that
  // value.
  EXPECT_TRUE(IsScaleAngleInRange(0.5, 0.5, 0.5, 0.5, 0.0, 1.0));
  for (double angle : {-3.0, 0.0, 0.5, 1.0, 3.0}) {
    EXPECT_FALSE(IsScaleAngleInRange(1.0, angle, 0.5, 2.0, 1.0, 0.0));  // a1 < a0: none
    EXPECT_TRUE(IsScaleAngleInRange(1.0, angle, 0.5, 2.0, -kPi, kPi));  // a full turn: all
  }
  // NaN and infinite input is refused; an infinite angle cannot be reduced by whole turns.
  EXPECT_FALSE(IsScaleAngleInRange(kNaN, 0.5, 0.5, 2.0, 0.0, 1.0));
  EXPECT_FALSE(IsScaleAngleInRange(1.0, kInf, 0.5, 2.0, 0.0, 1.0));
  EXPECT_FALSE(IsScaleAngleInRange(1.0, -kInf, 0.5, 2.0, 0.0, 1.0));
  // A million turns away, doubles are about 1e-9 apart. The angle is chosen in the middle of the
  // range, where that rounding cannot change the answer.
  EXPECT_TRUE(IsScaleAngleInRange(1.0, 0.5 + 2e6 * kPi, 0.5, 2.0, 0.0, 1.0));
}

// ---- FitSimilarityAnisotropic -----------------------------------------------------------------

// Pairs of model points and target edge points with their unit normals and tangential weights.
struct EdgePairs {
  CPointArray source, target;
  CVector nx, ny, weights;

  // Appending to all the arrays together keeps one index per pair. Taking the normal from an angle
  // makes its length 1, which the metric in DirectCost relies on.
  void Add(const CPoint2D& p, const CPoint2D& q, double angle, double weight) {
    source.Append(p);
    target.Append(q);
    nx.Append(std::cos(angle));
    ny.Append(std::sin(angle));
    weights.Append(weight);
  }
  // The source stands for all the arrays, which holds as long as pairs are added through Add.
  std::int64_t Count() const { return source.GetSize(); }
};

// The weighted cost of a pose with the best translation for it, computed directly.
double DirectCost(const EdgePairs& e, double s, double theta) {
  // The linear part of the pose is the matrix (alpha, gamma; -gamma, alpha), so these two numbers
  // carry both scale and rotation.
  const double alpha = s * std::cos(theta), gamma = -s * std::sin(theta);
  double m11 = 0, m12 = 0, m22 = 0, r1 = 0, r2 = 0;
  // Builds n·nᵀ + w²·t·tᵀ from the normal n = (a, b) and the tangent t = (-b, a). Weight 1 gives
  // the identity, hence plain squared distance; weight 0 counts only the distance along the
  // normal. For n = (1, 0) and w = 0.5 the result is a11 = 1, a22 = 0.25, a12 = 0.
  auto metric = [&](std::int64_t i, double& a11, double& a12, double& a22) {
    const double a = e.nx[i], b = e.ny[i], w2 = e.weights[i] * e.weights[i];
    a11 = a * a + w2 * b * b;
    a22 = b * b + w2 * a * a;
    a12 = a * b * (1 - w2);
  };
  for (std::int64_t i = 0; i < e.Count(); ++i) {
    double a11, a12, a22;
    metric(i, a11, a12, a22);
    const CPoint2D& p = e.source[i];
    // The offset still open after rotation and scale; its weighted sums form the right-hand side
    // for the translation.
    const double dx = e.target[i].x - (alpha * p.x + gamma * p.y);
    const double dy = e.target[i].y - (-gamma * p.x + alpha * p.y);
    m11 += a11;
    m12 += a12;
    m22 += a22;
    r1 += a11 * dx + a12 * dy;
    r2 += a12 * dx + a22 * dy;
  }
  // Solves the 2 × 2 normal equations by Cramer's rule. The determinant is 0 when the weights are
  // 0 and the normals are parallel, so the pairs must fix the translation in both directions.
  const double det = m11 * m22 - m12 * m12;
  const double tx = (m22 * r1 - m12 * r2) / det;
  const double ty = (m11 * r2 - m12 * r1) / det;
  double cost = 0;
  for (std::int64_t i = 0; i < e.Count(); ++i) {
    double a11, a12, a22;
    metric(i, a11, a12, a22);
    const CPoint2D& p = e.source[i];
    const double rx = alpha * p.x + gamma * p.y + tx - e.target[i].x;
    const double ry = -gamma * p.x + alpha * p.y + ty - e.target[i].y;
    // The squared residual under the pair's metric is summed, not averaged.
    cost += rx * (a11 * rx + a12 * ry) + ry * (a12 * rx + a22 * ry);
  }
  return cost;
}

// The smallest direct cost over the sector [smin, smax] × [a0, a1] (a0 <= a1), by a grid and a
// shrinking pattern search from its best node.
double BruteForceMinimum(const EdgePairs& e, double smin, double smax, double a0, double a1) {
  // Starting from a real corner of the sector means a valid pose is held even if no grid node is
  // better.
  double bestS = smin, bestT = a0, best = DirectCost(e, smin, a0);
  const int grid = 40;
  // The inclusive bounds put nodes on all four edges, 41 × 41 in total, because a constrained
  // minimum often lies on an edge.
  for (int i = 0; i <= grid; ++i) {
    for (int j = 0; j <= grid; ++j) {
      const double s = smin + (smax - smin) * i / grid;
      const double t = a0 + (a1 - a0) * j / grid;
      const double c = DirectCost(e, s, t);
      if (c < best) {
        best = c;
        bestS = s;
        bestT = t;
      }
    }
  }
  // The pattern search starts with steps of one grid cell, so it first explores the surroundings
  // of the best node.
  double ds = (smax - smin) / grid, dt = (a1 - a0) / grid;
  for (int round = 0; round < 60; ++round) {
    bool improved = false;
    for (int i = -1; i <= 1; ++i) {
      for (int j = -1; j <= 1; ++j) {
        // Clamping turns a step across a limit into a point on that limit, so edges and corners
        // can be reached exactly.
        const double s = std::fmin(smax, std::fmax(smin, bestS + i * ds));
        const double t = std::fmin(a1, std::fmax(a0, bestT + j * dt));
        const double c = DirectCost(e, s, t);
        if (c < best) {
          best = c;
          bestS = s;
          bestT = t;
          improved = true;
        }
      }
    }
    // The steps are halved only after a round without progress; while the search still improves,
    // it keeps its stride and moves on.
    if (!improved) {
      ds /= 2;
      dt /= 2;
    }
  }
  // The search can only end at or above the true minimum, which is why the tests require the fit
  // to be no worse and do not ask for equality.
  return best;
}

TEST(SimilarityAnisotropic, UnitWeightsGiveTheOrdinaryFit) {
  CFitTestRandom random(23);
  EdgePairs e;
  for (int i = 0; i < 20; ++i) {
    const CPoint2D p{random.Uniform(-30, 30), random.Uniform(-30, 30)};
    CPoint2D q = Apply(p, 1.1, 0.3, 4, -2);
    q.x += random.Gaussian(0.3);
    q.y += random.Gaussian(0.3);
    // With weight 1 the metric is the identity for any normal, so the random angles must have no
    // influence on the result.
    e.Add(p, q, random.Uniform(-kPi, kPi), 1.0);
  }
  double s = 0, theta = 0, tx = 0, ty = 0;
  CMatrix matrix;
  const double cost = FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.5, 2.0,
                                               -kPi, kPi, s, theta, tx, ty, &matrix);
  double s2 = 0, theta2 = 0, tx2 = 0, ty2 = 0;
  // The anisotropic fit takes no pivot, so the ordinary one is given the origin; otherwise the
  // translations could not be compared.
  const double residual = FitSimilarityTransform(e.source, e.target, CPoint2D{0, 0}, 0.5, 2.0,
                                                 -kPi, kPi, &tx2, &ty2, &theta2, &s2, nullptr,
                                                 nullptr, nullptr);
  EXPECT_NEAR(s, s2, 1e-10);
  EXPECT_NEAR(theta, theta2, 1e-10);
  EXPECT_NEAR(tx, tx2, 1e-8);
  EXPECT_NEAR(ty, ty2, 1e-8);
  // Equal values show that both functions scale their returned error in the same way.
  EXPECT_NEAR(cost, residual, 1e-8);
  EXPECT_NEAR(matrix.Row(0)[0], s * std::cos(theta), 1e-14);
  EXPECT_NEAR(matrix.Row(1)[0], s * std::sin(theta), 1e-14);
  EXPECT_EQ(matrix.Row(0)[2], tx);
  EXPECT_EQ(matrix.Row(1)[2], ty);
}

TEST(SimilarityAnisotropic, ZeroWeightsFitPointsToTangentLines) {
  // With weight 0 a target point may slide along its edge without changing the fit.
  CFitTestRandom random(29);
  EdgePairs e, slid;
  for (int i = 0; i < 15; ++i) {
    const CPoint2D p{random.Uniform(-30, 30), random.Uniform(-30, 30)};
    const CPoint2D q = Apply(p, 0.9, -0.2, 1, 3);
    const double angle = random.Uniform(-kPi, kPi);
    e.Add(p, q, angle, 0.0);
    const double along = random.Uniform(-5, 5);
    // (-sin, cos) is the tangent, so the shift has no component along the normal and the distance
    // to the edge line stays the same.
    slid.Add(p, CPoint2D{q.x - std::sin(angle) * along, q.y + std::cos(angle) * along}, angle, 0.0);
  }
  double s = 0, theta = 0, tx = 0, ty = 0;
  double s2 = 0, theta2 = 0, tx2 = 0, ty2 = 0;
  const double c1 = FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.5, 2.0,
                                             -kPi, kPi, s, theta, tx, ty, nullptr);
  const double c2 = FitSimilarityAnisotropic(slid.source, slid.target, slid.nx, slid.ny,
                                             slid.weights, 0.5, 2.0, -kPi, kPi, s2, theta2, tx2,
                                             ty2, nullptr);
  EXPECT_NEAR(s, 0.9, 1e-10);
  EXPECT_NEAR(theta, -0.2, 1e-10);
  EXPECT_NEAR(tx, 1.0, 1e-8);
  EXPECT_NEAR(ty, 3.0, 1e-8);
  EXPECT_NEAR(c1, 0.0, 1e-10);
  EXPECT_NEAR(s2, s, 1e-10);
  EXPECT_NEAR(theta2, theta, 1e-10);
  EXPECT_NEAR(c2, 0.0, 1e-10);

  // The same pairs as target lines: the point-to-line fit agrees.
  CVector a, b, c;
  for (std::int64_t i = 0; i < slid.Count(); ++i) {
    // Lines with normals of any length.
    const double k = 1.0 + i;
    // Scaling a, b and c by the same k from 1 to 15 leaves each line where it is, so the pose must
    // not depend on the length of the normal.
    a.Append(k * slid.nx[i]);
    b.Append(k * slid.ny[i]);
    // The line is a·x + b·y = c, with c chosen so that the target point lies on it.
    c.Append(k * (slid.nx[i] * slid.target[i].x + slid.ny[i] * slid.target[i].y));
  }
  double s3 = 0, theta3 = 0, tx3 = 0, ty3 = 0;
  CMatrix matrix;
  // The four arguments after the line coefficients are NaN, and the exact pose is still found, so
  // they do not restrict this fit.
  const double c3 = FitSimilarityToLines(slid.source, a, b, c, kNaN, kNaN, kNaN, kNaN, s3, theta3,
                                         tx3, ty3, &matrix);
  EXPECT_NEAR(s3, 0.9, 1e-10);
  EXPECT_NEAR(theta3, -0.2, 1e-10);
  EXPECT_NEAR(tx3, 1.0, 1e-8);
  EXPECT_NEAR(ty3, 3.0, 1e-8);
  EXPECT_NEAR(c3, 0.0, 1e-8);
  EXPECT_EQ(matrix.Row(0)[2], tx3);
}

// Pairs of a pose outside the limits: 1.5 and 25° with noise, weights between 0.2 and 1.
EdgePairs ConstrainedCase(std::uint64_t seed, double scale, double angle) {
  CFitTestRandom random(seed);
  EdgePairs e;
  for (int i = 0; i < 25; ++i) {
    const CPoint2D p{random.Uniform(-40, 40), random.Uniform(-40, 40)};
    CPoint2D q = Apply(p, scale, angle, -3, 8);
    q.x += random.Gaussian(0.1);
    q.y += random.Gaussian(0.1);
    // Weights of at least 0.2 give each pair some hold along its edge as well, so the translation
    // stays determined in DirectCost.
    e.Add(p, q, random.Uniform(-kPi, kPi), random.Uniform(0.2, 1.0));
  }
  return e;
}

TEST(SimilarityAnisotropic, ScaleAboveTheLimit) {
  const EdgePairs e = ConstrainedCase(31, 1.5, Radians(25));
  double s = 0, theta = 0, tx = 0, ty = 0;
  const double cost = FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.8,
                                               1.2, 0.0, Radians(60), s, theta, tx, ty, nullptr);
  // The free scale is near 1.5, so the result must be the limit itself, without rounding.
  EXPECT_EQ(s, 1.2);
  EXPECT_TRUE(IsScaleAngleInRange(s, theta, 0.8, 1.2, 0.0, Radians(60)));
  const double n = static_cast<double>(e.Count());
  // Multiplying by the number of pairs turns the mean into the sum that DirectCost returns. The
  // tolerance is relative for large costs and absolute for small ones.
  EXPECT_NEAR(cost * n, DirectCost(e, s, theta), 1e-6 * (1 + cost * n));
  EXPECT_LE(cost * n, BruteForceMinimum(e, 0.8, 1.2, 0.0, Radians(60)) * (1 + 1e-9) + 1e-9);
}

TEST(SimilarityAnisotropic, AngleOutsideTheRangeComesBackOnTheNearerEdge) {
  const EdgePairs e = ConstrainedCase(37, 1.05, Radians(25));
  double s = 0, theta = 0, tx = 0, ty = 0;
  // Range [40°, 100°]: the nearer edge is 40°.
  const double cost = FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.5,
                                               2.0, Radians(40), Radians(100), s, theta, tx, ty,
                                               nullptr);
  EXPECT_EQ(theta, Radians(40));
  // Only the angle limit is active here; the scale must still be optimised along that edge and
  // stay strictly inside its own range.
  EXPECT_GT(s, 0.5);
  EXPECT_LT(s, 2.0);
  const double n = static_cast<double>(e.Count());
  EXPECT_NEAR(cost * n, DirectCost(e, s, theta), 1e-6 * (1 + cost * n));
  EXPECT_LE(cost * n, BruteForceMinimum(e, 0.5, 2.0, Radians(40), Radians(100)) * (1 + 1e-9) + 1e-9);
  // Range [-60°, 10°]: the nearer edge is 10°.
  FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.5, 2.0, Radians(-60),
                           Radians(10), s, theta, tx, ty, nullptr);
  EXPECT_EQ(theta, Radians(10));
}

TEST(SimilarityAnisotropic, CornerWhenBothLimitsAreExceeded) {
  // Scale 1.5 and angle 25° against limits [0.8, 1.2] × [40°, 80°]: the corner (1.2, 40°).
  const EdgePairs e = ConstrainedCase(41, 1.5, Radians(25));
  double s = 0, theta = 0, tx = 0, ty = 0;
  const double cost = FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.8,
                                               1.2, Radians(40), Radians(80), s, theta, tx, ty,
                                               nullptr);
  EXPECT_EQ(s, 1.2);
  // At the corner the scale is compared exactly but the angle only to 1e-9.
  EXPECT_NEAR(theta, Radians(40), 1e-9);
  const double n = static_cast<double>(e.Count());
  EXPECT_NEAR(cost * n, DirectCost(e, s, theta), 1e-6 * (1 + cost * n));
}

TEST(SimilarityAnisotropic, DegenerateSystemsLeaveTheOutputsUntouched) {
  // Every normal along x with weight 0: nothing constrains y.
  EdgePairs e;
  for (int i = 0; i < 5; ++i) e.Add(CPoint2D{1.0 * i, 2.0 * i}, CPoint2D{1.0 * i, 1.0}, 0.0, 0.0);
  // The 7s prove that a failed fit writes none of the pose outputs; they also serve the two
  // failing calls further down.
  double s = 7, theta = 7, tx = 7, ty = 7;
  CMatrix matrix;
  // Costs are sums of squares, so -1 cannot be mistaken for the cost of a real fit.
  EXPECT_EQ(FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.5, 2.0, -kPi,
                                     kPi, s, theta, tx, ty, &matrix),
            -1.0);
  EXPECT_EQ(s, 7.0);
  EXPECT_EQ(theta, 7.0);
  EXPECT_EQ(tx, 7.0);
  EXPECT_EQ(ty, 7.0);
  // The matrix is still empty as constructed, so not even its shape is set on failure.
  EXPECT_EQ(matrix.Rows(), 0);

  // A single pair: the rotation and scale are not determined.
  EdgePairs one;
  one.Add(CPoint2D{1, 2}, CPoint2D{3, 4}, 0.3, 1.0);
  EXPECT_EQ(FitSimilarityAnisotropic(one.source, one.target, one.nx, one.ny, one.weights, 0.5, 2.0,
                                     -kPi, kPi, s, theta, tx, ty, nullptr),
            -1.0);

  // Point to line: all lines parallel.
  CVector a(5, 1.0), b(5, 0.0), c(5, 2.0);
  EXPECT_EQ(FitSimilarityToLines(e.source, a, b, c, 0, 0, 0, 0, s, theta, tx, ty, nullptr), -1.0);
  EXPECT_EQ(s, 7.0);
}

TEST(SimilarityAnisotropic, NotFiniteInputEnds) {
  EdgePairs e = ConstrainedCase(43, 1.5, Radians(25));
  // One NaN weight is enough, because it enters the sums taken over all the pairs.
  e.weights[3] = kNaN;
  double s = 0, theta = 0, tx = 0, ty = 0;
  const double cost = FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.8,
                                               1.2, 0.0, 1.0, s, theta, tx, ty, nullptr);
  // The search ends; nothing admissible is found and the pose is not a number.
  EXPECT_EQ(cost, 10000.0);
  EXPECT_TRUE(std::isnan(s));
}

// ---- randomised recovery ----------------------------------------------------------------------

// Random similarity transforms (scale 0.5 to 2, any angle, translation up to 50, 5 to 40 points
// within ±50 of the pivot) are recovered by the point-to-point fit and by the anisotropic fit
// with random normals and weights: without noise to 1e-9 in scale and angle and 1e-7 in
// translation; with Gaussian noise of 0.1 pixel to 0.005 in scale, 0.005 rad in angle and 0.25
// pixel in translation (three times as much for the anisotropic fit, whose weights discard part
// of the information).
TEST(SimilarityFitRandom, RecoversRandomTransforms) {
  CFitTestRandom random(2718281828);
  for (int trial = 0; trial < 300; ++trial) {
    const double s0 = random.Uniform(0.5, 2.0);
    const double t0 = random.Uniform(-kPi, kPi);
    const double tx0 = random.Uniform(-50, 50), ty0 = random.Uniform(-50, 50);
    // The cast cuts off the fraction of a value from 0 up to 36, which gives 5 to 40 points.
    const int count = 5 + static_cast<int>(random.Uniform(0, 36));
    // Even trials are exact and odd ones noisy, so each tolerance set is used 150 times.
    const bool noisy = trial % 2 == 1;
    EdgePairs e;
    for (int i = 0; i < count; ++i) {
      const CPoint2D p{random.Uniform(-50, 50), random.Uniform(-50, 50)};
      CPoint2D q = Apply(p, s0, t0, tx0, ty0);
      if (noisy) {
        q.x += random.Gaussian(0.1);
        q.y += random.Gaussian(0.1);
      }
      e.Add(p, q, random.Uniform(-kPi, kPi), random.Uniform(0.0, 1.0));
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << " s " << s0 << " theta " << t0
                                    << " n " << count);
    const double scaleTolerance = noisy ? 0.005 : 1e-9;
    const double angleTolerance = noisy ? 0.005 : 1e-9;
    const double shiftTolerance = noisy ? 0.25 : 1e-7;

    double tx = 0, ty = 0, theta = 0, s = 0, correlation = 0;
    // Scale limits of 0.1 and 10 lie well outside the drawn range of 0.5 to 2, so the limits
    // cannot hide a wrong scale.
    const double residual = FitSimilarityTransform(e.source, e.target, CPoint2D{0, 0}, 0.1, 10.0,
                                                   -kPi, kPi, &tx, &ty, &theta, &s, &correlation,
                                                   nullptr, nullptr);
    EXPECT_NEAR(s, s0, scaleTolerance);
    // An angle drawn near π may come back near -π, so the difference is taken around the circle.
    EXPECT_LT(AngleDistance(theta, t0), angleTolerance);
    EXPECT_NEAR(tx, tx0, shiftTolerance);
    EXPECT_NEAR(ty, ty0, shiftTolerance);
    EXPECT_NEAR(correlation, 1.0, noisy ? 1e-4 : 1e-12);
    // Noise of 0.1 in x and in y gives a mean squared error of about 0.01 + 0.01 = 0.02, well
    // below the bound of 0.1.
    EXPECT_LT(residual, noisy ? 0.1 : 1e-9);

    // Fewer than three pairs leave the anisotropic system underdetermined for some weights.
    if (count < 4) continue;
    double as = 0, at = 0, atx = 0, aty = 0;
    const double cost = FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, 0.1,
                                                 10.0, -kPi, kPi, as, at, atx, aty, nullptr);
    // Stops the test on a degenerate result, since the pose would still hold its start values and
    // the checks below would say nothing.
    ASSERT_NE(cost, -1.0);
    // The cost of an exact fit is zero up to rounding, which may leave it slightly negative.
    EXPECT_GT(cost, -1e-9);
    EXPECT_NEAR(as, s0, 3 * scaleTolerance);
    EXPECT_LT(AngleDistance(at, t0), 3 * angleTolerance);
    EXPECT_NEAR(atx, tx0, 3 * shiftTolerance);
    EXPECT_NEAR(aty, ty0, 3 * shiftTolerance);
  }
}

// Constrained anisotropic fits of random poses outside their limits (scale limits that exclude
// the scale, angle ranges that miss the angle by up to 30°, or both) return an admissible pose
// whose cost, recomputed directly, is the returned cost and is within 1e-9 (relative) of the
// smallest cost found by a brute-force search of the sector.
TEST(SimilarityFitRandom, ConstrainedSearchFindsTheSectorMinimum) {
  CFitTestRandom random(161803);
  for (int trial = 0; trial < 40; ++trial) {
    const double s0 = random.Uniform(0.6, 1.8);
    const double t0 = random.Uniform(-kPi, kPi);
    // Each trial has its own seed for the points, so the limits drawn from the outer generator do
    // not affect them.
    const EdgePairs e = ConstrainedCase(1000 + trial, s0, t0);
    // These wide limits contain the true pose; the branches below replace the scale pair, the
    // angle pair or both.
    double smin = 0.3, smax = 3.0, a0 = t0 - 0.5, a1 = t0 + 0.5;
    // Kind 0 excludes only the scale, kind 1 only the angle and kind 2 both, which can put the
    // minimum in a corner.
    const int kind = trial % 3;
    if (kind != 1) {  // scale excluded
      if (random.Unit() < 0.5) {
        // The upper limit ends at 0.95 of the true scale or lower. For s0 = 1 and a factor of 0.8
        // the range is 0.56 to 0.8.
        smax = s0 * random.Uniform(0.6, 0.95);
        smin = smax * 0.7;
      } else {
        smin = s0 * random.Uniform(1.05, 1.4);
        smax = smin * 1.3;
      }
    }
    if (kind != 0) {  // angle excluded
      // A miss of at least 2° keeps the true angle outside the range by far more than the noise
      // can shift it.
      const double miss = random.Uniform(Radians(2), Radians(30));
      const double width = random.Uniform(Radians(5), Radians(60));
      if (random.Unit() < 0.5) {
        // The limits are not brought back into one turn: with t0 = 3.1 they pass π. Their order a0
        // <= a1 is kept, as BruteForceMinimum requires.
        a0 = t0 + miss;
        a1 = a0 + width;
      } else {
        a1 = t0 - miss;
        a0 = a1 - width;
      }
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << " s " << s0 << " theta " << t0
                                    << " limits [" << smin << ", " << smax << "] x [" << a0
                                    << ", " << a1 << "]");
    double s = 0, theta = 0, tx = 0, ty = 0;
    const double cost = FitSimilarityAnisotropic(e.source, e.target, e.nx, e.ny, e.weights, smin,
                                                 smax, a0, a1, s, theta, tx, ty, nullptr);
    // Also rejects the -1 of a degenerate system before the pose is used.
    ASSERT_GE(cost, 0.0);
    // The angle is compared modulo whole turns, so it may come back in another turn than the
    // limits. The margin of 1e-12 allows for rounding on an edge.
    EXPECT_TRUE(IsScaleAngleInRange(s, theta, smin - 1e-12, smax + 1e-12, a0 - 1e-12, a1 + 1e-12));
    const double n = static_cast<double>(e.Count());
    const double direct = DirectCost(e, s, theta);
    EXPECT_NEAR(cost * n, direct, 1e-7 * (1 + direct));
    const double brute = BruteForceMinimum(e, smin, smax, a0, a1);
    // Both sides come from DirectCost, so rounding inside the fit's own cost cannot decide the
    // comparison.
    EXPECT_LE(direct, brute * (1 + 1e-9) + 1e-9);
  }
}

}  // namespace
