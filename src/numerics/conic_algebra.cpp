/*
 * Supplies the matrix steps of the ellipse fits, from products and an inverse to one eigenvector.
 * A fit takes three eigenvalues from the cubic, chooses one and hands it as mu to ConicEigenvector
 * or NullVector3. Both subtract mu from the diagonal of the caller's matrix, so the eigenvalues
 * must be taken before, and the matrix can't serve again for another mu. Nothing is kept between
 * calls.
 */
#include "numerics/conic_algebra.h"

#include <cmath>

namespace {

// A rounded third, used everywhere in the cubic solver except for the cube roots themselves.
constexpr double kThird = 0.33333333;
constexpr double kCubeRootExponent = 0.3333333333333333;
constexpr double kNinth = 0.1111111111111111;
constexpr double kOneFiftyFourth = 0.018518518518518517;
constexpr double kPhaseOne = 2.0943950814492442;  // 2π × 0.33333333
constexpr double kPhaseTwo = 4.1887901628984885;  // 2π × 0.66666666

// std::pow gives NaN for a negative base with a fractional exponent, so the sign is taken off
// first and put back: -8 gives -2.
double SignedCubeRoot(double v) {
  const double sign = v < 0.0 ? -1.0 : 1.0;
  return sign * std::pow(std::fabs(v), kCubeRootExponent);
}

// The roots of the characteristic cubic of the 3 × 3 block m (row pointers).
void CubicRoots(const double* const* m, double values[3]) {
  const double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
  const double m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
  const double m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
  // x³ + a·x² + b·x + c, b the sum of the principal 2 × 2 minors and c = -det.
  const double a = -(m00 + m11 + m22);
  const double b = m00 * m11 + m11 * m22 + m00 * m22 - m12 * m21 - m10 * m01 - m20 * m02;
  const double c = (m01 * m22 - m02 * m21) * m10 + (m12 * m21 - m11 * m22) * m00 +
                   (m02 * m11 - m01 * m12) * m20;
  // Putting x = t - a/3 turns the cubic into t³ + 3q·t - 2r = 0. The sign of d = r² + q³ then
  // tells one real root (positive) from three distinct ones (negative).
  const double q = (3.0 * b - a * a) * kNinth;
  const double r = (9.0 * a * b - 27.0 * c - 2.0 * a * a * a) * kOneFiftyFourth;
  const double d = r * r + q * q * q;
  const double shift = kThird * a;
  if (d > 0.0) {
    const double root = std::sqrt(d);
    values[0] = SignedCubeRoot(r + root) + SignedCubeRoot(r - root) - shift;
    values[1] = 0.0;
    values[2] = 0.0;
  } else if (d == 0.0) {
    values[0] = 2.0 * SignedCubeRoot(r) - shift;
    values[1] = 0.0;
    values[2] = 0.0;
  } else {
    // A negative d forces q below 0, so both square roots are real. The roots come out as largest,
    // smallest, middle: diag(1, 2, 3) has a = -6, b = 11, c = -6, so q = -1/3, r = 0, phi = π/2,
    // giving about 3, 1, 2.
    const double phi = std::acos(r / std::sqrt(-(q * q * q)));
    const double amplitude = 2.0 * std::sqrt(-q);
    values[0] = amplitude * std::cos(kThird * phi) - shift;
    values[1] = amplitude * std::cos(kThird * phi + kPhaseOne) - shift;
    values[2] = amplitude * std::cos(kThird * phi + kPhaseTwo) - shift;
  }
}

}  // namespace

// The inner length is taken from a, so b needs at least as many rows. Both operands may be the
// same matrix, which is how the scatter matrix AᵀA is formed.
void MultiplyTransposedLeft(const CMatrix& a, const CMatrix& b, CMatrix& c) {
  const std::int64_t rows = a.Columns();
  const std::int64_t cols = b.Columns();
  const std::int64_t inner = a.Rows();
  for (std::int64_t i = 0; i < rows; ++i) {
    double* out = c.Row(i);
    for (std::int64_t j = 0; j < cols; ++j) {
      out[j] = 0.0;
      for (std::int64_t k = 0; k < inner; ++k) out[j] += a.Row(k)[i] * b.Row(k)[j];
    }
  }
}

void MultiplyTransposedRight(const CMatrix& a, const CMatrix& b, CMatrix& c) {
  const std::int64_t rows = a.Rows();
  const std::int64_t cols = b.Rows();
  const std::int64_t inner = a.Columns();
  for (std::int64_t i = 0; i < rows; ++i) {
    double* out = c.Row(i);
    const double* ai = a.Row(i);
    for (std::int64_t j = 0; j < cols; ++j) {
      const double* bj = b.Row(j);
      out[j] = 0.0;
      for (std::int64_t k = 0; k < inner; ++k) out[j] += ai[k] * bj[k];
    }
  }
}

// Here the inner length comes from b, so a needs at least that many columns.
void MultiplyPlain(const CMatrix& a, const CMatrix& b, CMatrix& c) {
  const std::int64_t rows = a.Rows();
  const std::int64_t cols = b.Columns();
  const std::int64_t inner = b.Rows();
  for (std::int64_t i = 0; i < rows; ++i) {
    double* out = c.Row(i);
    const double* ai = a.Row(i);
    for (std::int64_t j = 0; j < cols; ++j) {
      out[j] = 0.0;
      for (std::int64_t k = 0; k < inner; ++k) out[j] += ai[k] * b.Row(k)[j];
    }
  }
}

// Reduces [A | I] until the left half is the identity, which leaves the inverse in the right half.
// For [[0, 2], [4, 0]] the first step swaps the rows, and the result is [[0, 0.25], [0.5, 0]].
int InvertGaussJordan(const CMatrix& a, CMatrix& inverse) {
  const std::int64_t n = a.Rows();
  const std::int64_t width = 2 * n;
  CMatrix w(n, width);
  for (std::int64_t i = 0; i < n; ++i) {
    double* row = w.Row(i);
    for (std::int64_t j = 0; j < n; ++j) {
      row[j] = a.Row(i)[j];
      row[n + j] = i == j ? 1.0 : 0.0;
    }
  }
  for (std::int64_t k = 0; k < n; ++k) {
    std::int64_t pivot = k;
    double largest = std::fabs(w.Row(k)[k]);
    for (std::int64_t r = k + 1; r < n; ++r) {
      const double magnitude = std::fabs(w.Row(r)[k]);
      if (magnitude > largest) {
        largest = magnitude;
        pivot = r;
      }
    }
    // The bound is absolute, not relative to the size of the elements.
    if (largest < 1e-19) return 0;
    if (pivot != k) {
      double* rowP = w.Row(pivot);
      double* rowK = w.Row(k);
      // Columns left of k are finished and not read again, so the swap can start at k.
      for (std::int64_t j = k; j < width; ++j) {
        const double t = rowP[j];
        rowP[j] = rowK[j];
        rowK[j] = t;
      }
    }
    double* rowK = w.Row(k);
    const double scale = 1.0 / rowK[k];
    for (std::int64_t j = width - 1; j >= k; --j) rowK[j] *= scale;
    for (std::int64_t r = 0; r < n; ++r) {
      if (r == k) continue;
      double* row = w.Row(r);
      // The factor is copied out because the loop also overwrites column k, where it came from.
      const double f = row[k];
      for (std::int64_t j = width - 1; j >= k; --j) row[j] -= f * rowK[j];
    }
  }
  // Writing starts only after every pivot has passed, which keeps inverse untouched on failure and
  // lets it be the same object as a.
  if (inverse.Rows() != n || inverse.Columns() != n) inverse.Resize(n, n, false);
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = 0; j < n; ++j) inverse.Row(i)[j] = w.Row(i)[n + j];
  }
  return 1;
}

bool IsWellConditioned(const CMatrix& m) {
  double condition = 0.0;
  if (m.ConditionNumber(condition) == kMatrixSingular) return false;
  // A NaN condition number fails this comparison and counts as badly conditioned.
  return condition <= 1e10;
}

void ApplyEllipseConstraint(CMatrix& m) {
  double* row0 = m.Row(0);
  double* row2 = m.Row(2);
  for (std::int64_t j = 0; j < 6; ++j) {
    // Row 0 is overwritten before row 2 needs it, hence the copy. Old values 3 and 5 in rows 0 and
    // 2 become -10 and -6.
    const double old0 = row0[j];
    row0[j] = -2.0 * row2[j];
    row2[j] = -2.0 * old0;
  }
  for (std::int64_t i = 3; i < 6; ++i) {
    for (std::int64_t j = 0; j < 6; ++j) m.Row(i)[j] = 0.0;
  }
}

void CubicEigenvalues3(const CMatrix& m, CVector& out) {
  double values[3];
  // Only the top-left block is read, so a 6 × 6 matrix can be passed whole. If its rows 3 to 5 are
  // zero, its other three eigenvalues are 0.
  CubicRoots(m.RowTable(), values);
  out.SetSize(3);
  for (int i = 0; i < 3; ++i) out[i] = values[i];
}

void CubicEigenvaluesScaled3(const CMatrix& m, CVector& out) {
  // The scale follows the elements in row-major order.
  double v = std::fabs(m.Row(0)[0]);
  if (!(v > 0.0)) v = 0.0;
  for (int k = 1; k < 9; ++k) {
    const double e = std::fabs(m.Row(k / 3)[k % 3]);
    const double damped = 0.01 * v;
    // This is not the largest element: an early large one fades by a factor of 100 per step. After
    // v = 500, an element of 2 gives 5, the larger of 2 and 0.01 · 500.
    v = e < damped ? damped : e;
  }
  const double scale = 0.01 * v;
  CMatrix scaled(3, 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) scaled.Row(i)[j] = m.Row(i)[j] / scale;
  }
  double values[3];
  CubicRoots(scaled.RowTable(), values);
  out.SetSize(3);
  // Dividing a matrix by a scale divides its eigenvalues by the same scale, so multiplying
  // restores them.
  for (int i = 0; i < 3; ++i) out[i] = values[i] * scale;
}

// A left vector is wanted because M = K·S⁻¹ with K and S symmetric: aᵀ·M = μ·aᵀ is then the same
// as K·a = μ·S·a.
void ConicEigenvector(CMatrix& m, double mu, CVector& out) {
  for (std::int64_t i = 0; i < 6; ++i) m.Row(i)[i] -= mu;
  const double* const* b = m.RowTable();
  out.SetSize(6);
  const double a2 = 1.0;
  // Columns 1 and 2 of aᵀ·B = 0, with a1 eliminated, give a0. Column 0 is not used; it holds by
  // itself when mu is an eigenvalue.
  const double a0 = (b[1][2] * b[2][1] / b[1][1] - b[2][2]) / (b[0][2] - b[1][2] * b[0][1] / b[1][1]);
  const double a1 = -(a0 * b[0][1] + b[2][1]) / b[1][1];
  out[0] = a0;
  out[1] = a1;
  out[2] = a2;
  for (std::int64_t j = 3; j < 6; ++j) {
    // Where M's own diagonal element is 0, b[j][j] is -mu, so mu must not be 0.
    out[j] = -(a0 * b[0][j] + a1 * b[1][j] + a2 * b[2][j]) / b[j][j];
  }
}

void NullVector3(CMatrix& m, double mu, CVector& out) {
  for (std::int64_t i = 0; i < 3; ++i) m.Row(i)[i] -= mu;
  const double* const* b = m.RowTable();
  out.SetSize(3);
  // Row 2 with a1 replaced from row 1 gives a0, so b[1][1] and this divisor must be nonzero after
  // the subtraction. For [[2, 0, 1], [0, 3, 0], [1, 0, 2]] and mu = 1 the vector is (-1, 0, 1),
  // which also satisfies the unused row 0.
  const double a0 = (b[2][1] * b[1][2] / b[1][1] - b[2][2]) / (b[2][0] - b[2][1] * b[1][0] / b[1][1]);
  out[0] = a0;
  out[1] = -(a0 * b[1][0] + b[1][2]) / b[1][1];
  out[2] = 1.0;
}

// v must be at least as long as u; an empty u gives 0.0.
double DotProduct(const CVector& u, const CVector& v) {
  double sum = 0.0;
  const std::int64_t n = u.GetSize();
  for (std::int64_t i = 0; i < n; ++i) sum += u[i] * v[i];
  return sum;
}
