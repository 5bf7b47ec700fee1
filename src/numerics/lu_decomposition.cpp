// LU factorisation, determinant, inverses, pseudo-inverse, Cholesky factor and polynomial fit.
#include <cmath>

#include "numerics/matrix.h"

namespace {

// LUDecompose uses this in two ways: as the limit below which a 1 × 1 matrix counts as singular,
// and as the value written over a zero pivot so that the division by it stays finite.
constexpr double kTinyPivot = 1e-20;
// The cut is absolute, not relative to the largest singular value, so scaling a matrix down far
// enough turns all its reciprocals into zeros.
constexpr double kSingularValueCut = 1e-15;

bool IsZeroOrNaN(double v) { return v == 0.0 || std::isnan(v); }

// Replaces W's diagonal (over W's columns) by the cut reciprocals and writes V·W·Uᵀ.
void PseudoInverseFromFactors(const CMatrix& u, CMatrix& w, const CMatrix& v, CMatrix& output) {
  // W is changed in place: a singular value 2 becomes 0.5, while 0, a negative value or NaN fails
  // the comparison and becomes 0. A second call with the same W would turn 0.5 back into 2, so a W
  // serves for one inverse.
  for (std::int64_t i = 0; i < w.Columns() && i < w.Rows(); ++i) {
    double* wii = w.ElementAddress(i, i);
    *wii = *wii > kSingularValueCut ? 1.0 / *wii : 0.0;
  }
  // Scaling the rows of Uᵀ first leaves a single full product, the one with V. The output must
  // already have V's row count as rows and U's row count as columns.
  CMatrix t1(u.Columns(), u.Rows());
  u.Transpose(t1);
  CMatrix t2(t1.Rows(), t1.Columns());
  w.ScaleRowsByDiagonal(t1, t2);
  v.Multiply(t2, output);
}

}  // namespace

// Stores 1 / (largest magnitude) for each row, so that LUDecompose compares pivot candidates
// relative to their own row. A row of zeros has no such scale and proves the matrix singular at
// once.
int CMatrix::ComputeRowScales(CVector& scale) const {
  for (std::int64_t i = 0; i < m_rows; ++i) {
    const double* row = Row(i);
    double largest = 0.0;
    for (std::int64_t j = 0; j < m_cols; ++j) {
      const double a = std::fabs(row[j]);
      if (a > largest) largest = a;
    }
    if (IsZeroOrNaN(largest)) return kMatrixSingular;
    scale[i] = 1.0 / largest;
  }
  return kMatrixOk;
}

int CMatrix::LUDecompose(CMatrix& lu, CPermutation& permutation, std::int64_t& sign) const {
  const std::int64_t n = m_rows;
  sign = 1;
  if (permutation.GetSize() < m_cols) permutation.SetSize(m_cols, false);
  if (n == 1 && m_cols == 1) {
    if (&lu != this) lu = *this;
    permutation[0] = 0;
    return std::fabs(Row(0)[0]) < kTinyPivot ? kMatrixSingular : kMatrixOk;
  }
  CVector scale(n);
  // The scales are taken before lu is assigned, so a matrix with a zero row returns with lu still
  // holding its earlier contents.
  if (ComputeRowScales(scale) == kMatrixSingular) return kMatrixSingular;
  if (&lu != this) lu = *this;

  int status = kMatrixOk;
  double* const* a = lu.RowTable();
  for (std::int64_t j = 0; j < m_cols && status != kMatrixSingular; ++j) {
    // Elements of U above the diagonal: they need just the rows above them in this column, which
    // are final by the time they are read.
    for (std::int64_t i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (std::int64_t k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double largest = 0.0;
    std::int64_t pivot = j;
    for (std::int64_t i = j; i < n; ++i) {
      double sum = a[i][j];
      for (std::int64_t k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const double candidate = scale[i] * std::fabs(sum);
      // With >= a tie goes to the lower row, and a column of zeros still yields a valid row index.
      // A NaN candidate fails the comparison and is not chosen.
      if (candidate >= largest) {
        largest = candidate;
        pivot = i;
      }
    }
    if (pivot != j) {
      lu.SwapRows(pivot, j);
      sign = -sign;
      // One direction is enough: the scale of the row now at j is not read again, because later
      // columns look for pivots below j.
      scale[pivot] = scale[j];
    }
    // Records the swap made at step j, not the final position of a row. The solvers must therefore
    // replay the entries in ascending order.
    permutation[j] = pivot;
    // The zero pivot is replaced before the division below, and the status then ends the loop.
    // Later columns stay unfactored and their permutation entries unset, so a singular result must
    // not be passed to the solvers.
    if (IsZeroOrNaN(a[j][j])) {
      a[j][j] = kTinyPivot;
      status = kMatrixSingular;
    }
    if (j != m_cols - 1) {
      const double factor = 1.0 / a[j][j];
      for (std::int64_t i = j + 1; i < n; ++i) a[i][j] *= factor;
    }
  }
  return status;
}

// Solves for each column of b separately, with this matrix holding the factors from LUDecompose. x
// and b may be the same object, which Inverse uses to turn an identity into the inverse.
void CMatrix::LUSolve(const CPermutation& permutation, const CMatrix& b, CMatrix& x) const {
  if (&x != &b) x = b;
  const std::int64_t n = m_rows;
  const std::int64_t* perm = permutation.GetData();
  double* const* xr = x.RowTable();
  for (std::int64_t c = 0; c < x.Columns(); ++c) {
    // Index of the first nonzero right-hand value. Until it is found the sums would only add
    // zeros, which saves much work on identity columns.
    std::int64_t first = -1;
    for (std::int64_t i = 0; i < n; ++i) {
      // Replays swap i while substituting forward: the value at p is taken out and the one at i
      // moves into its place. No division follows, since L has a unit diagonal.
      const std::int64_t p = perm[i];
      double s = xr[p][c];
      xr[p][c] = xr[i][c];
      if (first >= 0) {
        const double* ai = Row(i);
        for (std::int64_t k = first; k < i; ++k) s -= ai[k] * xr[k][c];
      } else if (s != 0.0) {
        first = i;
      }
      xr[i][c] = s;
    }
    // Back substitution through U from the last row upwards. This is where the pivots divide, so
    // they must be nonzero.
    for (std::int64_t i = n - 1; i >= 0; --i) {
      const double* ai = Row(i);
      double s = xr[i][c];
      for (std::int64_t k = i + 1; k < m_cols; ++k) s -= ai[k] * xr[k][c];
      xr[i][c] = s / ai[i];
    }
  }
}

// Same scheme as LUSolve for a single right-hand side; b and x may be the same vector.
void CMatrix::LUSolveVector(const CPermutation& permutation, const CVector& b, CVector& x) const {
  if (&x != &b) x = b;
  const std::int64_t n = m_rows;
  const std::int64_t* perm = permutation.GetData();
  double* v = x.GetData();
  std::int64_t first = -1;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t p = perm[i];
    double s = v[p];
    v[p] = v[i];
    if (first >= 0) {
      const double* ai = Row(i);
      for (std::int64_t k = first; k < i; ++k) s -= ai[k] * v[k];
    } else if (s != 0.0) {
      first = i;
    }
    v[i] = s;
  }
  for (std::int64_t i = n - 1; i >= 0; --i) {
    const double* ai = Row(i);
    double s = v[i];
    for (std::int64_t k = i + 1; k < m_cols; ++k) s -= ai[k] * v[k];
    v[i] = s / ai[i];
  }
}

void CMatrix::DiagonalProduct(double& value) const {
  double product = 1.0;
  const double* z = Data();
  // A step of one row plus one element walks the diagonal, for 3 × 3 the indices 0, 4 and 8. The
  // matrix must be square.
  for (std::int64_t k = 0; k < Size(); k += m_cols + 1) product *= z[k];
  value = product;
}

// Expects the factors and the sign from one LUDecompose call: the unit diagonal of L adds nothing,
// and each row swap has flipped the sign.
void DeterminantFromFactors(CMatrix lu, std::int64_t sign, double& determinant) {
  double product = 0.0;
  lu.DiagonalProduct(product);
  determinant = static_cast<double>(sign) * product;
}

// Sizes 1 to 3 use the closed formula, larger ones the product of the pivots. lu and permutation
// count as buffers only when both are given; they then receive the factors for later solves.
void CMatrix::Determinant(double& determinant, CMatrix* lu, CPermutation* permutation,
                          std::int64_t* sign) const {
  const std::int64_t n = m_rows;
  const bool buffers = lu != nullptr && permutation != nullptr;
  if (n >= 1 && n <= 3) {
    const double* const* a = RowTable();
    if (n == 1) {
      determinant = a[0][0];
    } else if (n == 2) {
      determinant = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    } else {
      determinant = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                    a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                    a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    }
    // The determinant is already known here; the factorisation runs just to fill the caller's
    // buffers.
    if (buffers) {
      std::int64_t localSign = 1;
      LUDecompose(*lu, *permutation, sign != nullptr ? *sign : localSign);
    }
    return;
  }
  CMatrix localLu;
  CPermutation localPermutation;
  std::int64_t localSign = 1;
  CMatrix& factors = buffers ? *lu : localLu;
  CPermutation& perm = buffers ? *permutation : localPermutation;
  std::int64_t& s = sign != nullptr ? *sign : localSign;
  if (!buffers) {
    localLu.Resize(m_rows, m_cols, false);
    localPermutation.SetSize(n, false);
  }
  // The factors are incomplete after a singular result, so their diagonal must not be multiplied
  // out.
  if (LUDecompose(factors, perm, s) == kMatrixSingular) {
    determinant = 0.0;
    return;
  }
  double product = 1.0;
  for (std::int64_t i = 0; i < n; ++i) product *= factors.Row(i)[i];
  determinant = static_cast<double>(s) * product;
}

// Picks the method by size and determinant: cofactors up to 3 × 3, LU solve from 4 × 4, singular
// values when the determinant is too small and allowSingular is set. The output must already be n
// × n.
int CMatrix::Inverse(CMatrix& output, bool allowSingular, double* determinant, CMatrix* lu,
                     CPermutation* permutation, CMatrix* w, CMatrix* v) const {
  const std::int64_t n = m_rows;
  double localDeterminant = 0.0;
  double& det = determinant != nullptr ? *determinant : localDeterminant;
  const bool factorsGiven = lu != nullptr && permutation != nullptr;
  CMatrix localLu;
  CPermutation localPermutation;
  std::int64_t sign = 1;
  CMatrix* factors = lu;
  CPermutation* perm = permutation;

  if (m_cols < 4) {
    Determinant(det);
  } else {
    if (factors == nullptr) {
      localLu.Resize(m_rows, m_cols, false);
      factors = &localLu;
    }
    if (perm == nullptr) {
      localPermutation.SetSize(n, false);
      perm = &localPermutation;
    }
    Determinant(det, factors, perm, &sign);
  }

  // An absolute limit, so the scale of the entries matters: a 4 × 4 diagonal of 0.001 has
  // determinant 1e-12. A NaN determinant fails the test and takes the singular route.
  if (std::fabs(det) > kMatrixEpsilon) {
    if (w != nullptr && v != nullptr) {
      w->Resize(0, 0, false);
      v->Resize(0, 0, false);
    }
    if (n == 1) {
      if (factorsGiven) *lu = *this;
      output.Row(0)[0] = 1.0 / Row(0)[0];
    } else if (n == 2 || n == 3) {
      if (factorsGiven) LUDecompose(*lu, *permutation, sign);
      const double inv = 1.0 / det;
      if (n == 2) {
        // All four elements are read before the first write, so the output may be this matrix.
        const double a00 = Row(0)[0], a01 = Row(0)[1], a10 = Row(1)[0], a11 = Row(1)[1];
        output.Row(0)[0] = a11 * inv;
        output.Row(0)[1] = -a01 * inv;
        output.Row(1)[0] = -a10 * inv;
        output.Row(1)[1] = a00 * inv;
      } else {
        const CMatrix* source = this;
        CMatrix copy;
        // The nine cofactors read elements that earlier assignments would already have
        // overwritten, hence the copy for an in-place call.
        if (&output == this) {
          copy = *this;
          source = &copy;
        }
        const double* const* a = source->RowTable();
        double* const* o = output.RowTable();
        o[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * inv;
        o[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
        o[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
        o[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * inv;
        o[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
        o[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
        o[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * inv;
        o[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
        o[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
      }
    } else {
      // The output starts as the identity and is solved in place. The factors lie in their own
      // matrix, so this also works when the output is this matrix.
      output.ZeroAll();
      double* z = output.Data();
      for (std::int64_t k = 0; k < output.Size(); k += output.Columns() + 1) z[k] = 1.0;
      factors->LUSolve(*perm, output, output);
    }
    return kMatrixOk;
  }

  if (!allowSingular) return kMatrixSingular;

  // Pseudo-inverse by singular values.
  int status = kMatrixSingular;
  CMatrix localW;
  CMatrix localV;
  CMatrix* wm = w;
  CMatrix* vm = v;
  // W and V are used as a pair: if one of them is missing, both come from local matrices.
  if (wm == nullptr || vm == nullptr) {
    localW = CMatrix(m_cols);
    localV = CMatrix(IdentityTag{}, m_cols);
    wm = &localW;
    vm = &localV;
  }
  // Buffers emptied by an earlier regular inverse are brought back to n × n.
  if (wm->Rows() < m_cols || wm->Columns() < m_cols) {
    wm->Resize(m_cols, m_cols, false);
    wm->Fill(0.0);
  }
  if (vm->Rows() != m_cols || vm->Columns() != m_cols) vm->Resize(m_cols, m_cols, false);
  // For 4 × 4 and larger this matrix holds LU factors by now, so the original elements are copied
  // in again before the SVD, which works on them in place.
  if (factors == nullptr) {
    localLu.Resize(m_rows, m_cols, false);
    factors = &localLu;
  }
  *factors = *this;
  if (factors->SVD(*wm, *vm) == kMatrixNoConvergence) {
    status = kMatrixNoConvergence;
  } else {
    // The status stays kMatrixSingular although the output is now filled. Callers that allow
    // singular input must take that code as a usable pseudo-inverse.
    PseudoInverseFromFactors(*factors, *wm, *vm, output);
  }
  // The factors matrix no longer holds an LU result, so the permutation that belonged to it is
  // emptied.
  if (perm != nullptr) perm->SetSize(0, true, false);
  return status;
}

// This matrix must hold valid LU factors and the output must be another matrix, because it is
// overwritten with the identity first.
int CMatrix::InverseFromLU(const CPermutation& permutation, CMatrix& output) const {
  output.SetIdentity();
  LUSolve(permutation, output, output);
  return kMatrixOk;
}

// Expects U in this matrix. w comes back holding the reciprocals, so it cannot be used for a
// second call.
int CMatrix::InverseFromSVD(CMatrix& w, const CMatrix& v, CMatrix& output) const {
  PseudoInverseFromFactors(*this, w, v, output);
  return kMatrixOk;
}

// The transpose equals the inverse only for an orthogonal matrix; that property is the caller's
// promise and is not tested.
int CMatrix::InverseOrthogonal(CMatrix& output) const {
  Transpose(output);
  return kMatrixOk;
}

int CMatrix::InverseDiagonal(CMatrix& output) const {
  int status = kMatrixOk;
  const double* a = Data();
  double* z = output.Data();
  // Both matrices are read with the output's stride, so they need equal shapes. Off-diagonal
  // elements of the output are not written. Example: diagonal 2, 0, 4 gives 0.5, 0, 0.25 and
  // kMatrixSingular.
  for (std::int64_t k = 0; k < output.Size(); k += output.Columns() + 1) {
    const double value = a[k];
    if (IsZeroOrNaN(value)) {
      z[k] = 0.0;
      status = kMatrixSingular;
    } else {
      z[k] = 1.0 / value;
    }
  }
  return status;
}

int CMatrix::InverseAffine(CMatrix& output) const {
  const double* m = Data();
  // Takes the storage as the 2 × 3 matrix {a, b, c; d, e, f} with the translation in c and f.
  // Copying all six values first allows an in-place call. The caller must ensure that a·e - b·d is
  // not zero.
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
  const double inv = 1.0 / (a * e - b * d);
  double* o = output.Data();
  o[0] = e * inv;
  o[1] = -b * inv;
  // The translation is the negated old one passed through the inverted 2 × 2 part. With a = 2, e =
  // 4, c = 6, f = 8 and b = d = 0 it becomes -3 and -2.
  o[2] = (b * f - e * c) * inv;
  o[3] = -d * inv;
  o[4] = a * inv;
  o[5] = (d * c - a * f) * inv;
  return kMatrixOk;
}

int CMatrix::PseudoInverse(CMatrix& output, bool allowSingular) const {
  // A non-square matrix goes through the normal equations, (AᵀA)⁻¹·Aᵀ. With fewer rows than
  // columns AᵀA is singular, so such a matrix needs allowSingular.
  if (m_rows == m_cols) return Inverse(output, allowSingular);
  CMatrix transposed(m_cols, m_rows);
  Transpose(transposed);
  CMatrix normal(m_cols);
  transposed.SymmetricProduct(*this, normal);
  CMatrix normalInverse(m_cols);
  const int status = normal.Inverse(normalInverse, allowSingular);
  // Without an inverse (no convergence, or singular and not allowed) the output is left alone.
  if (status == kMatrixNoConvergence || (status == kMatrixSingular && !allowSingular)) return status;
  normalInverse.Multiply(transposed, output);
  return status;
}

// Least-squares fit with the highest power first: coefficients[0] belongs to x^degree,
// coefficients[degree] is the constant. It needs at least degree + 1 distinct x values, and y must
// be as long as x.
int FitPolynomial(const CVector& x, const CVector& y, std::int64_t degree, CVector& coefficients) {
  const std::int64_t n = x.GetSize();
  const std::int64_t terms = degree + 1;
  CMatrix m(n, terms);
  for (std::int64_t i = 0; i < n; ++i) {
    double* row = m.Row(i);
    row[degree] = 1.0;
    // Builds the powers from right to left; for degree 2 and x = 3 the row becomes 9, 3, 1.
    for (std::int64_t j = degree - 1; j >= 0; --j) row[j] = row[j + 1] * x[i];
  }
  CMatrix p(terms, n);
  const int status = m.PseudoInverse(p, false);
  // The vector gets its size even on failure, but fitted values are stored just when the status is
  // kMatrixOk.
  coefficients.SetSize(terms, true);
  if (status == kMatrixOk) {
    for (std::int64_t r = 0; r < terms; ++r) {
      const double* pr = p.Row(r);
      double sum = 0.0;
      for (std::int64_t k = 0; k < n; ++k) sum += pr[k] * y[k];
      coefficients[r] = sum;
    }
  }
  return status;
}

// Writes the lower factor L with L·Lᵀ equal to this matrix. Input is read from the diagonal and
// upper triangle, while L grows in the lower one, so symmetry is assumed. Example: {4, 2; 2, 5}
// gives {2, 0; 1, 2}.
int CMatrix::Cholesky(CMatrix& output) const {
  output = *this;
  const std::int64_t n = m_rows;
  double* const* o = output.RowTable();
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = i; j < n; ++j) {
      double s = o[i][j];
      for (std::int64_t k = 0; k < i; ++k) s -= o[i][k] * o[j][k];
      if (i == j) {
        // Written as a negation so that NaN is rejected too. The output is left partly factored in
        // this case.
        if (!(s > 0.0)) return kMatrixNotPositiveDefinite;
        o[i][i] = std::sqrt(s);
      } else {
        o[j][i] = s / o[i][i];
      }
    }
  }
  // The upper triangle still holds input values, which must be cleared for the output to be a true
  // triangular factor.
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = i + 1; j < output.Columns(); ++j) o[i][j] = 0.0;
  }
  return kMatrixOk;
}
