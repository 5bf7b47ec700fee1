/*
 * Fits an ellipse, or a circle where an ellipse is not possible or not allowed, to a range of
 * weighted points. Both fit entry points run the same chain: Normalize derives the transform T
 * from the points, BuildDesignRows fills m_rows, a fit solves for a conic, ConicToShape turns it
 * into a shape and OrderAxes puts the major axis first. The order matters, because the fits and
 * the ratio conversions between frames rely on the T and the anisotropy flag left by the latest
 * Normalize. When a free fit breaks a ratio or size limit, FitEllipseConstrained refits with the
 * ratio and direction held fixed. Intermediate matrices are members overwritten by each fit, so
 * one object cannot run two fits at the same time.
 */
#include "simpleshape/finder/shape_ellipse_fit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/conic_algebra.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrtTwo = 1.4142135623730951;
// Spreads and determinants at or below this are degenerate.
constexpr double kDegenerate = 1e-13;
// One spread below this share of the other cannot carry a free ellipse.
constexpr double kCircleLikeShare = 0.01;
// Spreads differing by more than 4:1 are normalised per axis.
constexpr double kAnisotropicShare = 0.25;
// A conic has six coefficients but its overall scale is free, which leaves five unknowns and so
// needs five points.
constexpr std::int64_t kFewestEllipsePoints = 5;

// Fills the symmetric conic matrix of a x^2 + b x y + c y^2 + d x + e y + f.
void FillConic(CMatrix& q, double a, double b, double c, double d, double e, double f) noexcept {
  double* const* m = q.RowTable();
  m[0][0] = a;
  // The off-diagonal terms are halved because each occurs twice when the matrix is multiplied out
  // with (x, y, 1).
  m[0][1] = b / 2.0;
  m[0][2] = d / 2.0;
  m[1][0] = b / 2.0;
  m[1][1] = c;
  m[1][2] = e / 2.0;
  m[2][0] = d / 2.0;
  m[2][1] = e / 2.0;
  m[2][2] = f;
}

// Until OrderAxes has run, the major semi-axis may sit in either slot, so size checks during a fit
// must take the larger of the two.
double LargerAxis(const CVector& shape) noexcept { return std::max(shape[2], shape[3]); }

}  // namespace

CShapeRotation CShapeRotation::Of(double angle) noexcept {
  CShapeRotation r;
  r.cosine = std::cos(angle);
  r.sine = std::sin(angle);
  r.cosine2 = r.cosine * r.cosine;
  r.sine2 = r.sine * r.sine;
  r.sineCosine = r.sine * r.cosine;
  return r;
}

// The tolerance is relative: 2.000 and 2.001 are near, since 0.001 is below 0.001 * 2.001, but
// 0.0005 is not near 0. The equality test also covers equal infinities, whose difference is not a
// number.
bool IsNearValue(double v, double u) noexcept {
  return v == u || std::fabs(v - u) <= 0.001 * std::max(std::fabs(v), std::fabs(u));
}

CShapeEllipseAlgorithm::CShapeEllipseAlgorithm() {
  m_inverse.Fill(0.0);
  // A design row takes six doubles, so the step is a whole number of rows, 512.
  m_rows.SetGrowStep(6 * 512);
}

// The ranges are stored as given, without a check that minimum is below maximum. Normalize and
// FitEllipseConstrained read them whatever limitsOn says; the flag itself steers FitWithResidual.
// Set them before a fit, since the maximum ratio already affects the choice of T.
void CShapeEllipseAlgorithm::SetLimits(double sizeMin, double sizeMax, double ratioMin, double ratioMax,
                                       bool limitsOn) noexcept {
  m_sizeMin = sizeMin;
  m_sizeMax = sizeMax;
  m_ratioMin = ratioMin;
  m_ratioMax = ratioMax;
  m_limitsOn = limitsOn ? 1 : 0;
}

bool CShapeEllipseAlgorithm::ResolveFromArcs(CShapeCandidate&) { return true; }

// ---- Normalisation ----

bool CShapeEllipseAlgorithm::Normalize(const CShapePointList& points, std::int64_t first, std::int64_t end) {
  const std::int64_t n = end - first;
  if (n <= 0) return false;
  double sw = 0.0, sx = 0.0, sy = 0.0;
  for (std::int64_t i = first; i < end; ++i) {
    const double w = points[i].weight;
    sw += w;
    sx += w * points[i].point->x;
    sy += w * points[i].point->y;
  }
  // No weight gives no centroid.
  if (!(sw > 0.0)) return false;
  const double mx = sx / sw, my = sy / sw;
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::int64_t i = first; i < end; ++i) {
    const double w = points[i].weight, x = points[i].point->x, y = points[i].point->y;
    sxx += w * (x - mx) * (x - mx);
    syy += w * (y - my) * (y - my);
    sxy += w * x * y;
  }
  sxx /= sw;
  syy /= sw;
  // The raw mixed moment minus the product of the means equals the central covariance, so it
  // matches the centred sums above.
  sxy = sxy / sw - mx * my;

  double* const* c = m_covariance.RowTable();
  c[0][0] = sxx;
  c[0][1] = sxy;
  c[1][0] = sxy;
  c[1][1] = syy;
  // The decomposition works in place: from here on m_covariance holds eigenvectors and the
  // covariance itself is gone.
  m_covariance.SymmetricEigen(m_eigen2);  // the status is not read
  const double l1 = m_eigen2[0], l2 = m_eigen2[1];
  // Points on one line have no spread across it, so one eigenvalue is about zero and the scales
  // below would blow up. The negated comparisons also reject values that are not numbers.
  if (!(std::fabs(l1) > kDegenerate) || !(std::fabs(l2) > kDegenerate)) return false;
  const double s1 = std::sqrt(l1), s2 = std::sqrt(l2);

  // Set when the points are nearly a line, too few for an ellipse, or limited to a ratio of about
  // 1. It forces the uniform scaling below, and Fit uses it to avoid a free ellipse.
  m_circleLike = (s1 < kCircleLikeShare * s2 || s2 < kCircleLikeShare * s1 || n < kFewestEllipsePoints ||
                  IsNearValue(m_ratioMax, 1.0))
                     ? 1
                     : 0;

  double* const* t = m_normalization.RowTable();
  if (m_circleLike == 0 && n >= kFewestEllipsePoints && (s1 < kAnisotropicShare * s2 || s2 < kAnisotropicShare * s1)) {
    double k1 = kSqrtTwo / s1, k2 = kSqrtTwo / s2;
    // The two scales may not differ by more than the maximum ratio. With scales 14 and 2 and a
    // maximum of 5, 14 / 2 = 7 is too much, so k2 becomes the mean 8 and k1 becomes 5 * 8 = 40.
    if (m_ratioMax != kUnbounded) {
      if (k1 / k2 > m_ratioMax) {
        k2 = (k1 + k2) / 2.0;
        k1 = m_ratioMax * k2;
      } else if (k2 / k1 > m_ratioMax) {
        k1 = (k1 + k2) / 2.0;
        k2 = m_ratioMax * k1;
      }
    }
    const double* const* z = m_covariance.RowTable();
    t[0][0] = k1 * z[0][0];
    t[0][1] = k1 * z[0][1];
    t[0][2] = -k1 * (mx * z[0][0] + my * z[0][1]);
    t[1][0] = k2 * z[1][0];
    t[1][1] = k2 * z[1][1];
    t[1][2] = -k2 * (mx * z[1][0] + my * z[1][1]);
    m_anisotropic = 1;
  } else {
    // Uniform case: shift the centroid to the origin and scale so that the mean distance from it
    // is the square root of 2. The centroid is weighted, but this mean counts each point once.
    double d = 0.0;
    for (std::int64_t i = first; i < end; ++i) d += std::hypot(points[i].point->x - mx, points[i].point->y - my);
    d /= static_cast<double>(n);
    const double s = kSqrtTwo / d;
    t[0][0] = s;
    t[0][1] = 0.0;
    t[0][2] = -s * mx;
    t[1][0] = 0.0;
    t[1][1] = s;
    t[1][2] = -s * my;
    m_anisotropic = 0;
  }
  t[2][0] = 0.0;
  t[2][1] = 0.0;
  t[2][2] = 1.0;
  return true;
}

// ---- Free fits ----

std::int64_t CShapeEllipseAlgorithm::SmallestEigen(const CVector& eigenvalues, std::int64_t n) noexcept {
  std::int64_t smallest = 0;
  for (std::int64_t k = 1; k < n; ++k) {
    // Magnitudes are compared because rounding can push an eigenvalue that should be zero slightly
    // below it. The strict test keeps the first on a tie.
    if (std::fabs(eigenvalues[k]) < std::fabs(eigenvalues[smallest])) smallest = k;
  }
  return smallest;
}

bool CShapeEllipseAlgorithm::FitConicAlgebraic(const CGrowArray<double>& rows, std::int64_t n, CMatrix& conic) {
  m_scatter6.Fill(0.0);
  double* const* s = m_scatter6.RowTable();
  for (std::int64_t i = 0; i < n; ++i) {
    const double* r = rows.GetData() + 6 * i;
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 6; ++b) s[a][b] += r[a] * r[b];
    }
  }
  // The eigenvectors replace the scatter, one per column. The column of the smallest eigenvalue is
  // the unit coefficient vector with the least sum of squared algebraic errors.
  m_scatter6.SymmetricEigen(m_eigen6);
  const std::int64_t k = SmallestEigen(m_eigen6, 6);
  const double a = s[0][k], b = s[1][k], c = s[2][k];
  // The conic is filled before the ellipse test, so FitEllipseConstrained can still read a
  // direction from it after a false answer.
  FillConic(conic, a, b, c, s[3][k], s[4][k], s[5][k]);
  return b * b < 4.0 * a * c;
}

void CShapeEllipseAlgorithm::SolveCubicEigenvalues(const CMatrix& matrix, double roots[3]) {
  CVector values(3, 0.0);
  CubicEigenvaluesScaled3(matrix, values);
  for (int i = 0; i < 3; ++i) roots[i] = values[i];
}

// Eliminates the linear coefficients first, which reduces the problem to a 3 x 3 eigenproblem in
// a, b and c. The linear part is then recovered from the chosen eigenvector.
bool CShapeEllipseAlgorithm::FitEllipseDirect(const CGrowArray<double>& rows, std::int64_t n, CMatrix& conic) {
  m_s1.Fill(0.0);
  m_s2.Fill(0.0);
  m_s3.Fill(0.0);
  double* const* s1 = m_s1.RowTable();
  double* const* s2 = m_s2.RowTable();
  double* const* s3 = m_s3.RowTable();
  for (std::int64_t i = 0; i < n; ++i) {
    const double* r = rows.GetData() + 6 * i;
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        s1[a][b] += r[a] * r[b];
        s2[a][b] += r[a] * r[3 + b];
        s3[a][b] += r[3 + a] * r[3 + b];
      }
    }
  }
  double determinant = 0.0;
  m_s3.Determinant(determinant);
  // The linear block is singular when, for example, the points are collinear, and the elimination
  // below needs its inverse.
  if (!(std::fabs(determinant) > kDegenerate)) return false;
  if (m_s3.Inverse(m_s3Inverse, false) != kMatrixOk) return false;
  // Tm = -S3^-1 S2^t; M = S1 + S2 Tm.
  const double* const* inv = m_s3Inverse.RowTable();
  double* const* tm = m_tm.RowTable();
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      double sum = 0.0;
      // Indexing S2 as [b][k] reads its transpose, so no transposed copy is needed.
      for (int k = 0; k < 3; ++k) sum += inv[a][k] * s2[b][k];
      tm[a][b] = -sum;
    }
  }
  double* const* m = m_m.RowTable();
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += s2[a][k] * tm[k][b];
      m[a][b] = s1[a][b] + sum;
    }
  }
  // M' = C^-1 M with the constraint 4 a c - b^2.
  double* const* mp = m_mPrime.RowTable();
  // The inverse of the constraint matrix swaps the first and third rows and halves them, and
  // negates the middle one, so it is applied directly without a matrix product.
  for (int b = 0; b < 3; ++b) {
    mp[0][b] = m[2][b] / 2.0;
    mp[1][b] = -m[1][b];
    mp[2][b] = m[0][b] / 2.0;
  }
  double roots[3];
  SolveCubicEigenvalues(m_mPrime, roots);
  double best = kUnbounded;
  double qa = 0.0, qb = 0.0, qc = 0.0;
  for (const double root : roots) {
    // Keeps the smallest positive root whose vector is an ellipse. Zeros that stand in for complex
    // roots drop out here.
    if (!(root > 0.0 && root < best)) continue;
    m_shifted = m_mPrime;  // the null vector lowers the diagonal in place
    NullVector3(m_shifted, root, m_nullVector);
    const double alpha = m_nullVector[0], beta = m_nullVector[1];
    // The vector is scaled so that c is 1, which reduces 4ac - b^2 to this form. With alpha 1 and
    // beta 0 it gives 4 and passes; with alpha 0.25 and beta 1 it gives 0, a parabola, and is
    // rejected.
    if (4.0 * alpha * 1.0 - beta * beta > 0.0) {
      best = root;
      qa = alpha;
      qb = beta;
      qc = 1.0;
    }
  }
  if (best == kUnbounded) return false;
  // The linear coefficients follow from the quadratic ones as Tm times (a, b, c).
  const double d = tm[0][0] * qa + tm[0][1] * qb + tm[0][2] * qc;
  const double e = tm[1][0] * qa + tm[1][1] * qb + tm[1][2] * qc;
  const double f = tm[2][0] * qa + tm[2][1] * qb + tm[2][2] * qc;
  FillConic(conic, qa, qb, qc, d, e, f);
  return true;
}

// Rotates each design row into axes u along the angle and v across it, then fits a (u^2 + k^2 v^2)
// + d u + e v + f. Tying the two squares together leaves four unknowns instead of six and keeps
// ratio and direction exact. The rotation and ratio must be those of the normalised frame, because
// the rows are.
bool CShapeEllipseAlgorithm::FitFixedRatio(const CGrowArray<double>& rows, std::int64_t n, CVector& shape,
                                           const CShapeRotation& rotation, double ratio) {
  const double co = rotation.cosine, si = rotation.sine;
  const double c2 = rotation.cosine2, s2 = rotation.sine2, sc = rotation.sineCosine;
  const double k2 = ratio * ratio;
  m_scatter4.Fill(0.0);
  double* const* s = m_scatter4.RowTable();
  for (std::int64_t i = 0; i < n; ++i) {
    const double* r = rows.GetData() + 6 * i;
    // These are u^2 and v^2 expanded in terms of x^2, xy and y^2, so the points need not be read
    // again.
    const double uu = c2 * r[0] + 2.0 * sc * r[1] + s2 * r[2];
    const double vv = s2 * r[0] - 2.0 * sc * r[1] + c2 * r[2];
    const double u = co * r[3] + si * r[4];
    const double v = -si * r[3] + co * r[4];
    const double row[4] = {k2 * vv + uu, u, v, r[5]};
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) s[a][b] += row[a] * row[b];
    }
  }
  m_scatter4.SymmetricEigen(m_eigen4);
  const std::int64_t k = SmallestEigen(m_eigen4, 4);
  const double a = s[0][k], d = s[1][k], e = s[2][k], f = s[3][k];
  double* const* q = m_conicFixed.RowTable();
  // Expands the fitted form back to x and y. At angle 0 with ratio 2 the quadratic part is a (x^2
  // + 4 y^2), whose semi-axis along x is twice the one along y.
  q[0][0] = a * c2 + k2 * a * s2;
  q[1][1] = a * s2 + k2 * a * c2;
  q[0][1] = (a - k2 * a) * sc;
  q[1][0] = q[0][1];
  q[0][2] = (co * d - si * e) / 2.0;
  q[2][0] = q[0][2];
  q[1][2] = (si * d + co * e) / 2.0;
  q[2][1] = q[1][2];
  q[2][2] = f;
  if (shape.GetSize() < 6) shape.SetSize(6);
  return ConicToShape(m_conicFixed, shape);
}

// ---- Ratios and angles between the frames ----

void CShapeEllipseAlgorithm::ConicToNormalized(const CMatrix& conic, CMatrix& out) {
  m_normalization.Inverse(m_inverse, false);
  m_inverse.ProductInto(conic, m_product);  // (T^-1)^t Q
  m_product.Multiply(m_inverse, out);       // ((T^-1)^t Q) T^-1
}

// Evaluates the quadratic part along the principal direction and at right angles to it. For x^2 +
// 4 y^2 the angle is 0, along is 1 and across is 4, so the squared ratio is 4 and the semi-axis
// along the angle is twice the other. The angle may belong to either axis, so a result below 1 is
// normal.
void CShapeEllipseAlgorithm::RatioAngleFromConic(const CMatrix& conic, double& ratioSquared,
                                                 CShapeRotation& rotation) noexcept {
  const double* const* q = conic.RowTable();
  const double b = q[0][1] + q[1][0];
  const double theta = b == 0.0 ? 0.0 : std::atan2(b, q[0][0] - q[1][1]) / 2.0;
  rotation = CShapeRotation::Of(theta);
  const double s2 = rotation.sine2, c2 = rotation.cosine2, sc = rotation.sineCosine;
  const double across = s2 * q[0][0] - sc * b + c2 * q[1][1];
  const double along = c2 * q[0][0] + sc * b + s2 * q[1][1];
  ratioSquared = along == 0.0 ? kUnbounded : across / along;
}

// Builds a centred ellipse with this ratio and direction, carries it through T and reads both
// values again. The shift in T alters the linear and constant terms, but only the quadratic part
// is read back. Both arguments are overwritten.
void CShapeEllipseAlgorithm::RatioAngleToNormalized(double& ratio, CShapeRotation& rotation) {
  const double k2 = ratio * ratio;
  double* const* q = m_conicWork.RowTable();
  q[0][0] = rotation.cosine2 + k2 * rotation.sine2;
  q[1][1] = rotation.sine2 + k2 * rotation.cosine2;
  q[0][1] = (1.0 - k2) * rotation.sineCosine;
  q[1][0] = q[0][1];
  q[0][2] = 0.0;
  q[2][0] = 0.0;
  q[1][2] = 0.0;
  q[2][1] = 0.0;
  q[2][2] = -1.0;
  ConicToNormalized(m_conicWork, m_conicOut);
  double ratioSquared = 0.0;
  RatioAngleFromConic(m_conicOut, ratioSquared, rotation);
  ratio = std::sqrt(ratioSquared);
}

void CShapeEllipseAlgorithm::SetupRatioFromShape(const CVector& shape, double ratio) {
  m_fixedRotation = CShapeRotation::Of(shape[4]);
  // The angle of a shape not yet ordered belongs to the second semi-axis. With semi-axes 5 and 3
  // and ratio 2 the angle follows the shorter one, so the ratio along it becomes 0.5.
  m_fixedRatio = shape[3] / shape[2] < 1.0 ? 1.0 / ratio : ratio;
  // A uniform scale and shift changes neither angles nor ratios, so the conversion matters just
  // for anisotropic normalisation.
  if (m_anisotropic != 0) RatioAngleToNormalized(m_fixedRatio, m_fixedRotation);
}

void CShapeEllipseAlgorithm::SetupRatioFromConic(const CMatrix& conic, double ratio) {
  double r = 0.0;
  if (m_anisotropic != 0) {
    m_conicWork = conic;
    double* const* q = m_conicWork.RowTable();
    // Direction and ratio depend on the quadratic part alone, so the remaining terms are cleared
    // before the change of frame.
    q[0][2] = q[2][0] = q[1][2] = q[2][1] = q[2][2] = 0.0;
    DenormalizeConic(m_conicWork, m_conicOut);
    RatioAngleFromConic(m_conicOut, r, m_fixedRotation);
    // r is a squared ratio, but comparing it with 1 needs no root. With r = 0.25 and a ratio of 3
    // the angle follows the shorter axis, so 1/3 is used.
    if (r < 1.0 && ratio > 1.0) {
      m_fixedRatio = 1.0 / ratio;
    } else if (r > 1.0 && ratio >= 1.0) {
      m_fixedRatio = ratio;
    } else if (r > 1.0 && ratio < 1.0) {
      m_fixedRatio = 1.0 / ratio;
    } else {
      m_fixedRatio = ratio;
    }
    // This overwrites m_conicWork and m_conicOut, so it must come after the ratio and rotation
    // have been read from them.
    RatioAngleToNormalized(m_fixedRatio, m_fixedRotation);
    return;
  }
  RatioAngleFromConic(conic, r, m_fixedRotation);
  m_fixedRatio = r < 1.0 ? 1.0 / ratio : ratio;
}

// The larger semi-axis stays in the slot it had in the source, so the angle still fits when
// OrderAxes runs later. With semi-axes 6 and 2 and ratio 4 the result is 8 and 2. Equal semi-axes
// put the larger one in the second slot.
void CShapeEllipseAlgorithm::ApplyRatio(CVector& target, const CVector& source, double ratio) noexcept {
  const double f = ratio >= 1.0 ? ratio : 1.0 / ratio;
  const double first = source[2], second = source[3];
  if (first > second) {
    target[2] = second * f;
    target[3] = second;
  } else {
    target[3] = first * f;
    target[2] = first;
  }
  target[0] = source[0];
  target[1] = source[1];
  target[4] = source[4];
  target[5] = 1.0;
}

// ---- The constrained fit ----

double CShapeEllipseAlgorithm::SizeDistance(double size) const noexcept {
  // For a range of 10 to 20, size 8 gives 2, size 23 gives 3 and size 15 gives -5, so a smaller
  // value is better inside the range as well as outside.
  return size < m_sizeMin ? m_sizeMin - size : size - m_sizeMax;
}

double CShapeEllipseAlgorithm::SizeMidpoint() const noexcept {
  // With a minimum of 10 and no maximum, the top counts as 20 and the midpoint is 15. Adding the
  // largest double itself would make the midpoint useless as a target.
  const double top = m_sizeMax == kUnbounded ? 2.0 * m_sizeMin : m_sizeMax;
  return (m_sizeMin + top) / 2.0;
}

double CShapeEllipseAlgorithm::ClampSizeRatio(double q) const noexcept {
  // The maximum is tested first, so it wins if the two limits contradict each other. In a range of
  // 1 to 3, 4 becomes 3 and 0.5 becomes 1.
  if (std::max(m_ratioMin, q) > m_ratioMax) return m_ratioMax;
  if (q <= m_ratioMin) return m_ratioMin;
  return q;
}

// Runs a free fit, picks a target ratio t if a limit is broken, and refits with t held fixed. In
// t, 0 means that no refit is needed. True means the shape is usable, not that it meets the
// limits, because a failed or worse refit can leave the free one in place.
bool CShapeEllipseAlgorithm::FitEllipseConstrained(const CGrowArray<double>& rows, std::int64_t n, CVector& shape,
                                                   double fixedRatio, bool clampRatio, bool clampSize) {
  if (shape.GetSize() < 6) shape.SetSize(6);
  // 1-2. The free fit: total least squares, else (free only) the direct fit.
  const bool ok = FitConicAlgebraic(rows, n, m_conicFree) && ConicToShape(m_conicFree, shape);
  const bool fromAlgebraic = ok;
  // With a fixed ratio a failed free fit is not the end, since the refit determines the shape and
  // takes its direction from m_conicFree.
  if (!ok && fixedRatio == 0.0) {
    if (!FitEllipseDirect(rows, n, m_conicDirect) || !ConicToShape(m_conicDirect, shape)) return false;
  }
  // 3. The free fit's ratio.
  const double major = LargerAxis(shape);
  const double minor = std::min(shape[2], shape[3]);
  const double r = major / minor;

  // 4-5. The target ratio.
  double t = 0.0;
  if (fixedRatio == 0.0) {
    // Ratio limits come before size limits. A ratio clamp leaves clampSize set, so the size is
    // checked again after the refit; a size-driven refit clears it and is not repeated.
    if (r < m_ratioMin && !IsNearValue(r, m_ratioMin) && clampRatio) {
      t = m_ratioMin;
    } else if (r > m_ratioMax && !IsNearValue(r, m_ratioMax) && clampRatio) {
      t = m_ratioMax;
    } else if (clampSize && (major > m_sizeMax || major < m_sizeMin) && !IsNearValue(r, 1.0)) {
      const double tPrime = major < m_sizeMin ? ClampSizeRatio(SizeMidpoint() / major) : r;
      t = 1.0 / tPrime;
      clampSize = false;
    }
    if (t == 0.0) return true;
  } else {
    clampSize = false;
    if (ok && IsNearValue(r, fixedRatio)) return true;
    t = fixedRatio;
  }

  // 6. A circle when the ratio is one.
  if (t == 0.0) return true;
  // Under anisotropic scaling an image circle is no longer a circle in the normalised frame, so
  // that case goes through the fixed-ratio refit instead.
  if (IsNearValue(t, 1.0) && m_anisotropic == 0) {
    FitCircle(rows, n, shape);
    shape[5] = 1.0;
    return true;
  }

  // 7-8. The fixed-ratio refit.
  if (fixedRatio == 0.0 && fromAlgebraic) {
    SetupRatioFromShape(shape, t);
  } else {
    SetupRatioFromConic(m_conicFree, t);
  }
  // In free mode the shape from the earlier fit still stands, so a failed refit counts as success.
  // With a fixed ratio the caller gets false and can fall back to a circle.
  if (!FitFixedRatio(rows, n, m_refit, m_fixedRotation, m_fixedRatio)) return fixedRatio == 0.0;

  // 9. Keep the refit when it lies nearer the size range; refit once more for the size. Without a
  // free fit the refit is the only shape there is.
  const double major2 = LargerAxis(m_refit);
  const bool inside = m_sizeMin < major2 && major2 < m_sizeMax;
  if (!clampSize || (m_sizeMin <= major2 && major2 <= m_sizeMax) || IsNearValue(t, 1.0)) {
    if (!ok || SizeDistance(major2) < SizeDistance(major) || inside) ApplyRatio(shape, m_refit, t);
    return true;
  }
  // Reached after a ratio clamp whose refit is still outside the size range. The first refit is
  // stored now, so it remains if the second one fails or comes no nearer.
  ApplyRatio(shape, m_refit, t);
  // For a size range of 10 to 20 and a major semi-axis of 8, the wanted ratio is 15 / 8 = 1.875,
  // then clamped to the ratio limits.
  const double t2 = major2 < m_sizeMin ? ClampSizeRatio(SizeMidpoint() / major2) : t;
  const double t3 = 1.0 / t2;
  SetupRatioFromShape(shape, t3);
  if (FitFixedRatio(rows, n, m_refit2, m_fixedRotation, m_fixedRatio) &&
      SizeDistance(major2) > SizeDistance(LargerAxis(m_refit2))) {
    ApplyRatio(shape, m_refit2, t3);
  }
  return true;
}

// ---- The replaced operations ----

void CShapeEllipseAlgorithm::OrderAxes(CVector& shape) noexcept {
  // If the first semi-axis is longer, the angle points along the shorter one and is turned by a
  // quarter turn, then wrapped to stay at or above -pi. Otherwise the angle already follows the
  // longer one and a swap is enough. Run it once per fit: on an ordered shape it would turn the
  // angle again.
  if (shape[2] > shape[3]) {
    shape[4] -= kHalfPi;
    if (shape[4] < -kPi) shape[4] += kTwoPi;
  } else {
    std::swap(shape[2], shape[3]);
  }
}

bool CShapeEllipseAlgorithm::FitWithResidual(const CShapePointList& points, std::int64_t first, std::int64_t end,
                                             CVector& shape, double& residual) {
  return FitWithResidual(points, first, end, shape, residual, false);
}

bool CShapeEllipseAlgorithm::FitWithResidual(const CShapePointList& points, std::int64_t first, std::int64_t end,
                                             CVector& shape, double& residual, bool refit) {
  if (shape.GetSize() < 6) shape.SetSize(6);
  shape[5] = 0.0;
  if (!Normalize(points, first, end)) return false;
  const std::int64_t n = end - first;
  BuildDesignRows(points, first, end, m_rows);
  // A maximum ratio of about 1 also made Normalize choose uniform scaling, so the circle fit sees
  // undistorted points.
  if (m_limitsOn != 0 && IsNearValue(m_ratioMax, 1.0)) {
    // A failed circle fit leaves no shape to measure.
    if (!FitCircle(m_rows, n, shape)) return false;
  } else {
    const bool clampRatio = !(refit && m_limitsOn == 0);
    if (!FitEllipseConstrained(m_rows, n, shape, 0.0, clampRatio, true)) {
      // A circle may replace a failed ellipse as long as the minimum ratio allows a ratio of 1.
      if (!IsNearValue(m_ratioMin, 1.0) || !FitCircle(m_rows, n, shape)) return false;
    }
  }
  // Must come before the residual, which takes the first semi-axis as the major one.
  OrderAxes(shape);
  ComputeResidual(points, first, end, shape, residual);
  return true;
}

bool CShapeEllipseAlgorithm::Fit(const CShapePointList& points, std::int64_t first, std::int64_t end,
                                 CVector& shape) {
  return Fit(points, first, end, shape, false);
}

bool CShapeEllipseAlgorithm::Fit(const CShapePointList& points, std::int64_t first, std::int64_t end, CVector& shape,
                                 bool constrain) {
  if (shape.GetSize() < 6) shape.SetSize(6);
  if (!Normalize(points, first, end)) return false;
  const std::int64_t n = end - first;
  BuildDesignRows(points, first, end, m_rows);
  bool fitted = false;
  // Circle-like points go straight to the circle if a ratio of 1 is allowed. If the minimum ratio
  // is higher, a circle would break it, so the ellipse is fitted with that minimum as its fixed
  // ratio.
  if (n >= kFewestEllipsePoints && !(m_circleLike != 0 && IsNearValue(m_ratioMin, 1.0))) {
    fitted = FitEllipseConstrained(m_rows, n, shape, m_circleLike != 0 ? m_ratioMin : 0.0, constrain, constrain);
  }
  // The circle fallback answers for itself.
  if (!fitted && !FitCircle(m_rows, n, shape)) return false;
  OrderAxes(shape);
  return true;
}

// Measures each distance along the ray from the centre through the point, not at right angles to
// the curve. The radius comes from the polar equation: with semi-axes 2 and 1, e2 is 0.75, which
// gives 1 / sqrt(0.25) = 2 along the major axis and 1 across it. The major semi-axis must not be
// zero.
void CShapeEllipseAlgorithm::ComputeResidual(const CShapePointList& points, std::int64_t first, std::int64_t end,
                                             const CVector& shape, double& residual) {
  const double cx = shape[0], cy = shape[1], a = shape[2], b = shape[3], theta = shape[4];
  const double e2 = (a * a - b * b) / (a * a);
  double sum = 0.0, sw = 0.0;
  for (std::int64_t i = first; i < end; ++i) {
    const double x = points[i].point->x - cx, y = points[i].point->y - cy, w = points[i].weight;
    const double phi = std::atan2(y, x);
    const double c = std::cos(phi - theta);
    const double rho = b / std::sqrt(1.0 - e2 * c * c);
    const double d = std::hypot(x, y) - rho;
    sum += w * d * d;
    sw += w;
  }
  // A total weight of zero gives a residual of 0 rather than a division by zero.
  residual = sw > 0.0 ? std::sqrt(sum / sw) : 0.0;
}
