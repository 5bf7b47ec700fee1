// Singular value decomposition (Householder bidiagonalisation, then implicitly shifted QR sweeps
// with Givens rotations) and the quantities derived from it.
#include <algorithm>
#include <cmath>

#include "numerics/matrix.h"

namespace {

constexpr int kMaxIterations = 30;

// abs(x) with the sign of y; negative when y is negative or not a number.
double WithSign(double x, double y) { return y >= 0.0 ? std::fabs(x) : -std::fabs(x); }

// Element access to a matrix as it is, or as its transpose.
struct DirectAccess {
  double* const* rows;
  double& operator()(std::int64_t p, std::int64_t q) const { return rows[p][q]; }
};
struct TransposedAccess {
  double* const* rows;
  double& operator()(std::int64_t p, std::int64_t q) const { return rows[q][p]; }
};

// The diagonal slots of the singular values.
struct DiagonalAccess {
  double* const* rows;
  double& operator()(std::int64_t i) const { return rows[i][i]; }
};

// What the bidiagonal reduction hands to the right-hand accumulation: its last g and l, and the
// norm that sets the tolerance of the diagonalisation.
struct CBidiagonalEnd {
  double g;
  std::int64_t l;
  double anorm;
};

// 1. Householder reduction to bidiagonal form: the diagonal into w, the superdiagonal into rv.
template <typename Access>
CBidiagonalEnd Bidiagonalize(Access a, std::int64_t m, std::int64_t n, DiagonalAccess w, double* rv) {
  double g = 0.0, scale = 0.0, anorm = 0.0;
  double s = 0.0, f = 0.0, h = 0.0;
  std::int64_t l = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    l = i + 1;
    rv[i] = scale * g;
    g = s = scale = 0.0;
    if (i < m) {
      for (std::int64_t k = i; k < m; ++k) scale += std::fabs(a(k, i));
      if (scale != 0.0) {
        const double inv = 1.0 / scale;
        for (std::int64_t k = i; k < m; ++k) {
          a(k, i) *= inv;
          s += a(k, i) * a(k, i);
        }
        f = a(i, i);
        g = -WithSign(std::sqrt(s), f);
        h = f * g - s;
        a(i, i) = f - g;
        for (std::int64_t j = l; j < n; ++j) {
          s = 0.0;
          for (std::int64_t k = i; k < m; ++k) s += a(k, i) * a(k, j);
          f = s / h;
          for (std::int64_t k = i; k < m; ++k) a(k, j) += f * a(k, i);
        }
        for (std::int64_t k = i; k < m; ++k) a(k, i) *= scale;
      }
    }
    w(i) = scale * g;
    g = s = scale = 0.0;
    if (i < m && i != n - 1) {
      for (std::int64_t k = l; k < n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0.0) {
        const double inv = 1.0 / scale;
        for (std::int64_t k = l; k < n; ++k) {
          a(i, k) *= inv;
          s += a(i, k) * a(i, k);
        }
        f = a(i, l);
        g = -WithSign(std::sqrt(s), f);
        h = f * g - s;
        a(i, l) = f - g;
        for (std::int64_t k = l; k < n; ++k) rv[k] = a(i, k) / h;
        for (std::int64_t j = l; j < m; ++j) {
          s = 0.0;
          for (std::int64_t k = l; k < n; ++k) s += a(j, k) * a(i, k);
          for (std::int64_t k = l; k < n; ++k) a(j, k) += s * rv[k];
        }
        for (std::int64_t k = l; k < n; ++k) a(i, k) *= scale;
      }
    }
    anorm = std::max(anorm, std::fabs(w(i)) + std::fabs(rv[i]));
  }

  return {g, l, anorm};
}

// 2. Accumulation of the right-hand transformations into v.
template <typename Access>
void AccumulateRight(Access a, std::int64_t n, const double* rv, CBidiagonalEnd end, Access v) {
  double g = end.g;
  std::int64_t l = end.l;
  double s = 0.0;
  for (std::int64_t i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        const double inv = 1.0 / g;
        for (std::int64_t j = l; j < n; ++j) v(j, i) = (a(i, j) / a(i, l)) * inv;
        for (std::int64_t j = l; j < n; ++j) {
          s = 0.0;
          for (std::int64_t k = l; k < n; ++k) s += a(i, k) * v(k, j);
          for (std::int64_t k = l; k < n; ++k) v(k, j) += s * v(k, i);
        }
      }
      for (std::int64_t j = l; j < n; ++j) v(i, j) = v(j, i) = 0.0;
    }
    v(i, i) = 1.0;
    g = rv[i];
    l = i;
  }

}

// 3. Accumulation of the left-hand transformations into a.
template <typename Access>
void AccumulateLeft(Access a, std::int64_t m, std::int64_t n, DiagonalAccess w) {
  double g = 0.0, s = 0.0, f = 0.0;
  std::int64_t l = 0;
  for (std::int64_t i = std::min(m, n) - 1; i >= 0; --i) {
    l = i + 1;
    g = w(i);
    for (std::int64_t j = l; j < n; ++j) a(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (std::int64_t j = l; j < n; ++j) {
        s = 0.0;
        for (std::int64_t k = l; k < m; ++k) s += a(k, i) * a(k, j);
        f = (s / a(i, i)) * g;
        for (std::int64_t k = i; k < m; ++k) a(k, j) += f * a(k, i);
      }
      for (std::int64_t j = i; j < m; ++j) a(j, i) *= g;
    } else {
      for (std::int64_t j = i; j < m; ++j) a(j, i) = 0.0;
    }
    a(i, i) += 1.0;
  }

}

// 4. Diagonalisation of the bidiagonal form by implicitly shifted QR sweeps.
template <typename Access>
int Diagonalize(Access a, std::int64_t m, std::int64_t n, DiagonalAccess w, double* rv, double anorm, Access v) {
  const double eps = kMatrixEpsilon;
  double g = 0.0, s = 0.0, f = 0.0, h = 0.0;
  std::int64_t l = 0;
  const double tolerance = eps * anorm;
  for (std::int64_t k = n - 1; k >= 0; --k) {
    for (int iteration = 1;; ++iteration) {
      bool cancel = true;
      std::int64_t nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        // rv[0] is always 0: the search ends at l = 0 at the latest, also when the tolerance is
        // not a number.
        if (l == 0 || std::fabs(rv[l]) <= tolerance) {
          cancel = false;
          break;
        }
        if (std::fabs(w(nm)) <= tolerance) break;
      }
      if (cancel) {
        // Cancellation of rv[l] when w[nm] is negligible: each rotation chases the fill-in one
        // column on, and a negligible fill-in ends the chase.
        double c = 0.0;
        s = 1.0;
        for (std::int64_t i = l; i <= k; ++i) {
          f = s * rv[i];
          // The rotation of the previous step scales this superdiagonal element; without it
          // U·W·Vᵀ no longer rebuilds the matrix once a negligible singular value is split off.
          rv[i] = c * rv[i];
          // Nothing is left to chase once the fill-in is negligible: going on with the last
          // rotation would scale and rotate elements that no rotation reached.
          if (!(std::fabs(f) > tolerance)) break;
          g = w(i);
          h = std::sqrt(f * f + g * g);
          w(i) = h;
          c = g / h;
          s = -f / h;
          for (std::int64_t j = 0; j < m; ++j) {
            const double y = a(j, nm);
            const double z = a(j, i);
            a(j, nm) = y * c + z * s;
            a(j, i) = z * c - y * s;
          }
        }
      }
      double z = w(k);
      if (l == k) {
        if (z < 0.0) {
          w(k) = -z;
          for (std::int64_t j = 0; j < n; ++j) v(j, k) = -v(j, k);
        }
        break;
      }
      if (iteration >= kMaxIterations) return kMatrixNoConvergence;
      double x = w(l);
      nm = k - 1;
      double y = w(nm);
      g = rv[nm];
      h = rv[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = std::sqrt(f * f + 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + WithSign(g, f))) - h)) / x;
      double c = 1.0;
      s = 1.0;
      for (std::int64_t j = l; j <= nm; ++j) {
        const std::int64_t i = j + 1;
        g = rv[i];
        y = w(i);
        h = s * g;
        g = c * g;
        z = std::sqrt(f * f + h * h);
        rv[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        for (std::int64_t jj = 0; jj < n; ++jj) {
          const double vx = v(jj, j);
          const double vz = v(jj, i);
          v(jj, j) = vx * c + vz * s;
          v(jj, i) = vz * c - vx * s;
        }
        z = std::sqrt(f * f + h * h);
        w(j) = z;
        if (z != 0.0) {
          c = f / z;
          s = h / z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (std::int64_t jj = 0; jj < m; ++jj) {
          const double ay = a(jj, j);
          const double az = a(jj, i);
          a(jj, j) = ay * c + az * s;
          a(jj, i) = az * c - ay * s;
        }
      }
      rv[l] = 0.0;
      rv[k] = f;
      w(k) = x;
    }
  }
  return kMatrixOk;
}

// The decomposition of the m × n matrix seen through a; w(i) is the i-th singular value slot and
// v the n × n right factor seen through the same kind of access.
template <typename Access>
int GolubReinsch(Access a, std::int64_t m, std::int64_t n, double* const* wRows, Access v) {
  const DiagonalAccess w{wRows};
  CVector work(n);
  double* rv = work.GetData();
  const CBidiagonalEnd end = Bidiagonalize(a, m, n, w, rv);
  AccumulateRight(a, n, rv, end, v);
  AccumulateLeft(a, m, n, w);
  return Diagonalize(a, m, n, w, rv, end.anorm, v);
}

}  // namespace

int CMatrix::SVD(CMatrix& w, CMatrix& v) {
  return GolubReinsch(DirectAccess{m_rowTable}, m_rows, m_cols, w.RowTable(),
                      DirectAccess{v.RowTable()});
}

int CMatrix::SVDOfTranspose(CMatrix& w, CMatrix& v) {
  return GolubReinsch(TransposedAccess{m_rowTable}, m_cols, m_rows, w.RowTable(),
                      TransposedAccess{v.RowTable()});
}

int CMatrix::DiagonalSVD(CMatrix& w, CMatrix& v) {
  w = *this;
  SetIdentity();
  v.SetIdentity();
  return kMatrixOk;
}

int CMatrix::ConditionNumber(double& condition, CMatrix* u, CMatrix* w, CMatrix* v) const {
  const std::int64_t n = m_cols;
  CMatrix localU;
  CMatrix localW;
  CMatrix localV;
  CMatrix* um = u;
  CMatrix* wm = w;
  CMatrix* vm = v;
  if (um != nullptr) {
    *um = *this;
  } else {
    localU = *this;
    localW = CMatrix(n);
    localV = CMatrix(IdentityTag{}, n);
    um = &localU;
    wm = &localW;
    vm = &localV;
  }
  um->SVD(*wm, *vm);
  const double* d = wm->Data();
  double largest = 0.0;
  double smallest = 0.0;
  if (wm->Size() > 0) largest = smallest = d[0];
  for (std::int64_t k = wm->Rows() + 1; k < wm->Size(); k += wm->Rows() + 1) {
    if (d[k] > largest) largest = d[k];
    if (d[k] < smallest || std::isnan(d[k])) smallest = d[k];
  }
  if (!(smallest > 1e-30)) return kMatrixSingular;
  condition = largest / smallest;
  return kMatrixOk;
}

int CMatrix::DiagonalConditionNumber(double& condition, CMatrix* u, CMatrix* w,
                                     CMatrix* v) const {
  if (u != nullptr) {
    u->SetIdentity();
    if (v != nullptr) v->SetIdentity();
    if (w != nullptr) *w = *this;
  }
  const double* d = Data();
  double largest = 0.0;
  double smallest = 0.0;
  if (Size() > 0) largest = smallest = d[0];
  for (std::int64_t k = m_cols + 1; k < Size(); k += m_cols + 1) {
    if (d[k] > largest) largest = d[k];
    if (d[k] < smallest || std::isnan(d[k])) smallest = d[k];
  }
  if (smallest == 0.0 || std::isnan(smallest)) return kMatrixSingular;
  if (!(smallest > 1e-30)) return kMatrixDegenerate;
  condition = largest / smallest;
  return kMatrixOk;
}

namespace {

// Index of the smallest diagonal element of W (the first of equal values; a not-a-number wins).
std::int64_t SmallestDiagonalIndex(const CMatrix& w, std::int64_t n) {
  std::int64_t best = 0;
  for (std::int64_t i = 1; i < n; ++i) {
    const double value = w.Row(i)[i];
    if (value < w.Row(best)[best] || std::isnan(value)) best = i;
  }
  return best;
}

}  // namespace

int CMatrix::SmallestSingularVector(CVector& x) {
  const std::int64_t n = m_cols;
  CMatrix w(n);
  CMatrix v(n, n);
  const int status = SVD(w, v);
  if (status != kMatrixOk) return status;
  v.GetColumn(SmallestDiagonalIndex(w, n), x);
  return kMatrixOk;
}

int CMatrix::SmallestSingularVectorOfTranspose(CVector& x) {
  const std::int64_t n = m_rows;
  CMatrix w(n);
  CMatrix v(n, n);
  const int status = SVDOfTranspose(w, v);
  if (status != kMatrixOk) return status;
  v.GetRow(SmallestDiagonalIndex(w, n), x);
  return kMatrixOk;
}
