// Eigen-decomposition of a symmetric matrix: Householder tridiagonalisation, then the QL iteration
// with implicit shifts.
#include <cmath>

#include "numerics/matrix.h"

namespace {

constexpr int kMaxIterations = 30;

// Gives the magnitude of x with the sign of y, a zero y counting as positive: (2, -0.5) gives -2.
double WithSign(double x, double y) { return y >= 0.0 ? std::fabs(x) : -std::fabs(x); }

}  // namespace

// Only the lower triangle with the diagonal is read as input, and the matrix is overwritten: on
// success column k holds the eigenvector for d[k]. The eigenvalues come out unsorted, and d must
// already hold m_rows elements.
int CMatrix::SymmetricEigen(CVector& d) {
  const std::int64_t n = m_rows;
  CVector e(n);
  Tridiagonalize(n, d, e);
  return TridiagonalQL(d, e, n, *this);
}

void CMatrix::Tridiagonalize(std::int64_t n, CVector& dv, CVector& ev) {
  if (n < 1) return;
  double* const* a = m_rowTable;
  double* d = dv.GetData();
  double* e = ev.GetData();
  for (std::int64_t i = n - 1; i >= 1; --i) {
    const std::int64_t l = i - 1;
    double h = 0.0;
    double scale = 0.0;
    if (l > 0) {
      for (std::int64_t k = 0; k <= l; ++k) scale += std::fabs(a[i][k]);
      if (scale == 0.0) {
        e[i] = a[i][l];
      } else {
        const double inv = 1.0 / scale;
        for (std::int64_t k = 0; k <= l; ++k) {
          a[i][k] *= inv;
          h += a[i][k] * a[i][k];
        }
        double f = a[i][l];
        // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. A row part
        // (3, 4) has scale 7, f = 4/7 and g = -5/7, so e[i] becomes -5.
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = scale * g;
        h -= f * g;
        a[i][l] = f - g;
        f = 0.0;
        for (std::int64_t j = 0; j <= l; ++j) {
          // Column i above the diagonal keeps the scaled reflection vector, which the accumulation
          // loop further down reads back as a[k][i].
          a[j][i] = a[i][j] / h;
          g = 0.0;
          for (std::int64_t k = 0; k <= j; ++k) g += a[j][k] * a[i][k];
          for (std::int64_t k = j + 1; k <= l; ++k) g += a[k][j] * a[i][k];
          e[j] = g / h;
          f += e[j] * a[i][j];
        }
        const double hh = f / (h + h);
        for (std::int64_t j = 0; j <= l; ++j) {
          f = a[i][j];
          e[j] = g = e[j] - hh * f;
          for (std::int64_t k = 0; k <= j; ++k) a[j][k] -= (f * e[k] + g * a[i][k]);
        }
      }
    } else {
      e[i] = a[i][l];
    }
    // h stays zero where no reflection was made; the second pass tests this to skip the row.
    d[i] = h;
  }
  d[0] = 0.0;
  e[0] = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t l = i - 1;
    if (d[i] != 0.0) {
      for (std::int64_t j = 0; j <= l; ++j) {
        double g = 0.0;
        for (std::int64_t k = 0; k <= l; ++k) g += a[i][k] * a[k][j];
        for (std::int64_t k = 0; k <= l; ++k) a[k][j] -= g * a[k][i];
      }
    }
    d[i] = a[i][i];
    a[i][i] = 1.0;
    for (std::int64_t j = 0; j <= l; ++j) a[j][i] = a[i][j] = 0.0;
  }
}

int TridiagonalQL(CVector& dv, CVector& ev, std::int64_t n, CMatrix& z) {
  if (n < 1) return kMatrixOk;
  double* d = dv.GetData();
  double* e = ev.GetData();
  double* const* zr = z.RowTable();
  const std::int64_t zRows = z.Rows();
  for (std::int64_t i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0.0;
  for (std::int64_t l = 0; l < n; ++l) {
    int iteration = 0;
    std::int64_t m = 0;
    do {
      for (m = l; m < n - 1; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        // An off-diagonal element counts as zero once adding it no longer changes the sum of its
        // neighbours' magnitudes, so the tolerance follows the size of the data.
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m != l) {
        // The limit holds for each l separately; on failure d, e and z are left partly rotated.
        if (iteration++ == kMaxIterations) return kMatrixNoConvergence;
        double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
        double r = std::sqrt(g * g + 1.0);
        g = d[m] - d[l] + e[l] / (g + WithSign(r, g));
        double s = 1.0;
        double c = 1.0;
        double p = 0.0;
        std::int64_t i = m - 1;
        for (; i >= l; --i) {
          double f = s * e[i];
          const double b = c * e[i];
          r = std::sqrt(f * f + g * g);
          e[i + 1] = r;
          // r divides f and g next, so a zero ends the sweep early.
          if (r == 0.0) {
            d[i + 1] -= p;
            e[m] = 0.0;
            break;
          }
          s = f / r;
          c = g / r;
          g = d[i + 1] - p;
          r = (d[i] - g) * s + 2.0 * c * b;
          p = s * r;
          d[i + 1] = g + p;
          g = c * r - b;
          for (std::int64_t k = 0; k < zRows; ++k) {
            f = zr[k][i + 1];
            zr[k][i + 1] = s * zr[k][i] + c * f;
            zr[k][i] = c * zr[k][i] - s * f;
          }
        }
        // continue goes to the loop test, where m still differs from l, so the search for a split
        // runs again for the same l.
        if (r == 0.0 && i >= l) continue;
        d[l] -= p;
        e[l] = g;
        e[m] = 0.0;
      }
    } while (m != l);
  }
  return kMatrixOk;
}
