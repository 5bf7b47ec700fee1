// CMatrix: the module's dense row-major matrix of doubles, with its products, its decompositions
// (LU, Cholesky, singular values, symmetric eigen) and the solvers built on them.
//
// A matrix is a CVector of rows × columns elements stored row after row, plus a table of row
// pointers: element (i, j) is Row(i)[j]. Every operation writes into an output that the caller
// passes and that must already have the result's shape unless the operation says otherwise;
// shapes are not checked. Nothing here throws: allocation failure ends the process through the
// fatal-memory stop, and numerical failure is reported by a status:
//   0 success, 2 no convergence (or a degenerate value), 6 singular or ill-conditioned,
//   10 not positive definite.
//
// "The diagonal" of a matrix means the flat indices 0, c + 1, 2(c + 1), ... below its size, c being
// the column count of the matrix named by the operation.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/vector.h"

class CFitWorkspace;

// Row exchanges of an LU factorisation: entry j is the row exchanged with row j at step j.
using CPermutation = CGrowArray<std::int64_t>;

// Numerical statuses.
enum : int {
  kMatrixOk = 0,
  kMatrixNoConvergence = 2,
  kMatrixDegenerate = 2,
  kMatrixSingular = 6,
  kMatrixNotPositiveDefinite = 10,
};

// The machine epsilon of doubles (the spacing of doubles at 1.0).
inline constexpr double kMatrixEpsilon = 2.220446049250313e-16;

class CMatrix : public CVector {
 public:
  struct IdentityTag {};

  // 0 × 0: no storage, no row table.
  CMatrix() noexcept = default;
  // rows × cols, elements not initialised.
  CMatrix(std::int64_t rows, std::int64_t cols);
  // n × n, every element 0.0.
  explicit CMatrix(std::int64_t n);
  // n × n identity.
  CMatrix(IdentityTag, std::int64_t n);
  CMatrix(const CMatrix& other);
  // Self-assignment does nothing; with the same shape only the elements are copied (storage and
  // row table stay); otherwise storage, growth settings and shape follow the source.
  CMatrix& operator=(const CMatrix& other);
  ~CMatrix() override;

  // ---- shape and storage -------------------------------------------------------------------

  std::int64_t Rows() const noexcept { return m_rows; }
  std::int64_t Columns() const noexcept { return m_cols; }
  std::int64_t Size() const noexcept { return GetSize(); }
  double* Data() noexcept { return GetData(); }
  const double* Data() const noexcept { return GetData(); }
  double* const* RowTable() noexcept { return m_rowTable; }
  const double* const* RowTable() const noexcept { return m_rowTable; }
  std::int64_t RowTableCapacity() const noexcept { return m_rowTableCapacity; }
  double* Row(std::int64_t i) noexcept { return m_rowTable[i]; }
  const double* Row(std::int64_t i) const noexcept { return m_rowTable[i]; }
  double* ElementAddress(std::int64_t i, std::int64_t j) noexcept { return m_rowTable[i] + j; }
  const double* ElementAddress(std::int64_t i, std::int64_t j) const noexcept {
    return m_rowTable[i] + j;
  }

  // Points the row table at the storage (rows < 1: no table). The table is reused while large
  // enough.
  void BuildRowPointers();

  // Re-shapes to rows × cols. Without keep (or with rows 0) the storage grows by the grow-step
  // rule and the old contents are dropped when it must grow; with keep the top-left block common
  // to both shapes keeps its (i, j) positions. Every other element is unspecified.
  void Resize(std::int64_t rows, std::int64_t cols, bool keep);

  // Moves the rows of the current shape to where the shape rows × cols puts them, keeping the
  // common top-left block (overlap-safe; row 0 never moves).
  void MoveRowsForShape(std::int64_t rows, std::int64_t cols);

  // ---- element-wise and diagonal operations (C may be this matrix or B) --------------------

  void Add(const CMatrix& b, CMatrix& c) const;                   // C = A + B over C
  void Subtract(const CMatrix& b, CMatrix& c) const;              // C = A - B over C
  void AddScalar(double s, CMatrix& c) const;                     // C = A + s over C
  void SubtractScalar(double s, CMatrix& c) const;                // C = A - s over C
  void Scale(double s, CMatrix& c) const;                         // C = s·A over A's size
  void AddDiagonal(const CMatrix& b, CMatrix& c) const;           // C's diagonal = A's + B's
  void SubtractDiagonal(const CMatrix& b, CMatrix& c) const;      // C's diagonal = A's - B's
  void MultiplyDiagonal(const CMatrix& b, CMatrix& c) const;      // C's diagonal = A's × B's
  void ScaleDiagonal(double s, CMatrix& c) const;                 // C's diagonal = s × A's
  void AddDiagonalMatrices(const CMatrix& b, CMatrix& c) const;   // C zeroed, diagonal A + B
  void SubtractDiagonalMatrices(const CMatrix& b, CMatrix& c) const;
  void MultiplyDiagonalMatrices(const CMatrix& b, CMatrix& c) const;
  void AddDiagonalTo(const CMatrix& b, CMatrix& c) const;         // C = B, then diagonal += A's
  void PlusDiagonal(const CMatrix& b, CMatrix& c) const;          // C = A, then diagonal += B's
  void MinusDiagonal(const CMatrix& b, CMatrix& c) const;         // C = A, then diagonal -= B's
  // With rows >= 1: zeroes rows × columns elements and sets the diagonal to 1.0.
  void SetIdentity();
  void Fill(double value);

  // ---- products (the output keeps the shape the caller gave it) ----------------------------
  // Multiply, ProductInto, SymmetricProduct and AffineProduct may be given an operand as their
  // output: they then accumulate into a temporary and assign it at the end.

  // C = A·B: C[i][j] = sum over k < A's columns of A[i][k]·B[k][j].
  void Multiply(const CMatrix& b, CMatrix& c) const;
  // C = Aᵀ·B: C[i][j] = sum over k < A's rows of A[k][i]·B[k][j].
  void ProductInto(const CMatrix& b, CMatrix& c) const;
  // C = A·B for a product known to be symmetric (Aᵀ·A given Aᵀ and A, and the like): only the
  // upper triangle is accumulated and mirrored below the diagonal.
  void SymmetricProduct(const CMatrix& b, CMatrix& c) const;
  // The product of two homogeneous transforms: rows 0 .. C.rows - 2 of C = A·B, C's last row =
  // B's last row.
  void AffineProduct(const CMatrix& b, CMatrix& c) const;
  // C[i][i] = sum over k of A[i][k]·B[k][i] for i < C's rows; nothing else is written.
  void DiagonalOfProduct(const CMatrix& b, CMatrix& c) const;
  // C = D·B with D this matrix read on its diagonal: row i of C = A[i][i] × row i of B.
  void ScaleRowsByDiagonal(const CMatrix& b, CMatrix& c) const;
  // C = A·D: column j of C = D[j][j] × column j of A.
  void ScaleColumnsByDiagonal(const CMatrix& d, CMatrix& c) const;
  // y zeroed over its size, then y[i] = sum over j of A[i][j]·x[j].
  void MultiplyVector(const CVector& x, CVector& y) const;
  // y[i] = A[i][i]·x[i] over y's size.
  void MultiplyVectorByDiagonal(const CVector& x, CVector& y) const;
  // Row i of A is written down column i of C (flat indices i, i + C.columns, ... below C's
  // size). C's shape is not changed: it must be columns × rows. C may be this matrix.
  void Transpose(CMatrix& c) const;

  // ---- rows, columns and elements ----------------------------------------------------------

  void GetRow(std::int64_t i, CVector& x) const;      // x[j] = A[i][j], j < columns
  void GetColumn(std::int64_t j, CVector& x) const;   // x[i] = A[i][j], i < rows
  void SetRow(const CVector& x, std::int64_t i);      // A[i][j] = x[j], j < x's size
  void SetColumn(const CVector& x, std::int64_t j);   // A[i][j] = x[i], i < x's size
  // A[i][j] = values[i] for every row; count is not read.
  void SetColumn(const double* values, std::int64_t count, std::int64_t j);
  void SwapRows(std::int64_t i, std::int64_t j);
  // Exchanges two elements; returns the value now at (r1, c1).
  double SwapElements(std::int64_t r1, std::int64_t c1, std::int64_t r2, std::int64_t c2);

  // ---- LU factorisation, determinant, inverses and solvers ---------------------------------

  // scale[i] = 1 / (largest absolute value of row i); 6 at the first row whose largest is 0.
  int ComputeRowScales(CVector& scale) const;
  // Crout's method with implicit partial pivoting. LU may be this matrix.
  int LUDecompose(CMatrix& lu, CPermutation& permutation, std::int64_t& sign) const;
  // This matrix holds LU factors: solves every column of X (X = B first unless X is B).
  void LUSolve(const CPermutation& permutation, const CMatrix& b, CMatrix& x) const;
  void LUSolveVector(const CPermutation& permutation, const CVector& b, CVector& x) const;
  // Closed forms up to 3 × 3, LU beyond. The factor buffers are optional together; when given,
  // the factorisation is also run for the small sizes.
  void Determinant(double& determinant, CMatrix* lu = nullptr, CPermutation* permutation = nullptr,
                   std::int64_t* sign = nullptr) const;
  // Product of the diagonal elements.
  void DiagonalProduct(double& value) const;
  // Inverse of a square matrix (the output may be this matrix). Status 6 when the determinant is
  // not above the epsilon: the output is then untouched unless allowSingular, in which case it
  // receives the pseudo-inverse by singular values (status 6 still, or 2 when the decomposition
  // does not converge). LU and permutation are optional together, and so are W and V.
  int Inverse(CMatrix& output, bool allowSingular, double* determinant = nullptr,
              CMatrix* lu = nullptr, CPermutation* permutation = nullptr, CMatrix* w = nullptr,
              CMatrix* v = nullptr) const;
  // This matrix holds LU factors: output = the inverse (output must be n × n).
  int InverseFromLU(const CPermutation& permutation, CMatrix& output) const;
  // This matrix is the left factor U of an SVD: W's diagonal is replaced by the cut reciprocals
  // (1 / w above 1e-15, else 0) and output = V·W·Uᵀ.
  int InverseFromSVD(CMatrix& w, const CMatrix& v, CMatrix& output) const;
  int InverseOrthogonal(CMatrix& output) const;
  // Reciprocals along the output's diagonal; 6 when a diagonal element is 0 (written as 0).
  int InverseDiagonal(CMatrix& output) const;
  // This matrix holds a 2 × 3 affine transform in its first six values.
  int InverseAffine(CMatrix& output) const;
  // Square: Inverse. Otherwise the left pseudo-inverse (AᵀA)⁻¹Aᵀ into a columns × rows output.
  int PseudoInverse(CMatrix& output, bool allowSingular) const;
  // Lower factor L with L·Lᵀ = A; 10 when A is not positive definite (output partly written).
  int Cholesky(CMatrix& output) const;
  // Prepares the workspace for this-kind solves of matrix (the workspace's Prepare).
  static int Solve(CFitWorkspace& workspace, const CMatrix& matrix, bool allowSingular);

  // ---- singular value and symmetric eigen decompositions -----------------------------------

  // A = U·W·Vᵀ in place: this matrix (m × n) becomes U, W (at least n × n) receives the singular
  // values on its diagonal (other elements untouched), V (n × n) is written whole. The singular
  // values are non-negative and not sorted. Status 0, or 2 after 30 iterations for one value.
  int SVD(CMatrix& w, CMatrix& v);
  // The same decomposition of Aᵀ without forming it: this matrix receives the transpose of Aᵀ's
  // left factor, W (rows × rows) the singular values, V the transpose of Aᵀ's right factor
  // (row j of V belongs to w_j).
  int SVDOfTranspose(CMatrix& w, CMatrix& v);
  // For a diagonal matrix: W = A, then A and V set to the identity. Returns 0.
  int DiagonalSVD(CMatrix& w, CMatrix& v);
  // Eigen-decomposition of a symmetric matrix in place: this matrix becomes the eigenvectors as
  // columns, d (n elements) the eigenvalues in the order the iteration leaves them.
  int SymmetricEigen(CVector& d);
  // Householder reduction to tridiagonal form: d the diagonal, e the off-diagonal (e[i] between
  // rows i - 1 and i); this matrix becomes the accumulated orthogonal transformation.
  void Tridiagonalize(std::int64_t n, CVector& d, CVector& e);
  // Largest over smallest singular value; 6 when the smallest is not above 1e-30. U, W, V are
  // optional together (U receives this matrix and is decomposed).
  int ConditionNumber(double& condition, CMatrix* u = nullptr, CMatrix* w = nullptr,
                      CMatrix* v = nullptr) const;
  // For a diagonal matrix: largest over smallest diagonal value; 6 when the smallest is 0,
  // 2 when it is negative or tiny.
  int DiagonalConditionNumber(double& condition, CMatrix* u = nullptr, CMatrix* w = nullptr,
                              CMatrix* v = nullptr) const;
  // The right singular vector of the smallest singular value (this matrix is overwritten).
  int SmallestSingularVector(CVector& x);
  int SmallestSingularVectorOfTranspose(CVector& x);

  // ---- 2-D homogeneous transforms ----------------------------------------------------------

  // Makes this a 3 × 3 transform of the given kind (0 identity, 1 rotation by p degrees,
  // 2 scaling (p, q), 3 and 4 shears by p, 5 translation (p, q)); other kinds set only the last
  // row. With compose the result is P·T, P being what the matrix held.
  void SetTransform2D(std::int32_t kind, bool compose, double p, double q);
  // Least-squares map of four corners onto an axis-aligned rectangle. corners holds P0..P3 then
  // the rectangle corners Q0 and Q1 (12 values; centred in place). This matrix becomes the 2 × 2
  // linear part, translation (2 elements) the offset; cx and cy (both or neither) receive the
  // centre of P0..P3. Status 0, or 2 when the corners are degenerate.
  int FitQuadToRectangle(double* corners, CVector& translation, double* cx = nullptr,
                         double* cy = nullptr);

 private:
  void ZeroAll();

  std::int64_t m_rows = 0;
  std::int64_t m_cols = 0;
  double** m_rowTable = nullptr;
  std::int64_t m_rowTableCapacity = 0;
};

// C[k] = s - A[k] over C.
void ScalarMinusMatrix(double s, const CMatrix& a, CMatrix& c);

// sign × the product of the diagonal of LU factors.
void DeterminantFromFactors(CMatrix lu, std::int64_t sign, double& determinant);

// QL iteration with implicit shifts on a tridiagonal matrix (d diagonal, e off-diagonal as left
// by Tridiagonalize), accumulating the rotations into z. Status 0, or 2 after 30 iterations.
int TridiagonalQL(CVector& d, CVector& e, std::int64_t n, CMatrix& z);

// Least-squares polynomial of the given degree through (x[i], y[i]); coefficient 0 belongs to
// the highest power. The coefficients are sized to degree + 1 and written only on success.
int FitPolynomial(const CVector& x, const CVector& y, std::int64_t degree, CVector& coefficients);

// Rounds half away from zero: v >= 0 gives v + 0.5 truncated, otherwise v - 0.5 truncated.
// Values beyond the 64-bit range saturate, and not-a-number gives the smallest value.
std::int64_t RoundToInt64(double v);

// Resizes a matrix to 0 × 0 when left uncommitted (an exception left the scope).
class CMatrixResetGuard {
 public:
  explicit CMatrixResetGuard(CMatrix& matrix) noexcept : m_matrix(matrix) {}
  CMatrixResetGuard(const CMatrixResetGuard&) = delete;
  CMatrixResetGuard& operator=(const CMatrixResetGuard&) = delete;
  ~CMatrixResetGuard() {
    if (!m_committed) m_matrix.Resize(0, 0, false);
  }
  void Commit() noexcept { m_committed = true; }

 private:
  CMatrix& m_matrix;
  bool m_committed = false;
};
