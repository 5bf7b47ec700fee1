// Preparation and application of a CFitWorkspace.
#include "numerics/fit_workspace.h"

// Turns a matrix into whatever form makes solving cheap and records that form in m_kind, which
// Solve then switches on to pick the matrix it applies. A Prepare call therefore has to come
// before Solve, and its status is the one sign of a singular matrix, because Solve itself answers
// 0 for each kind. Preparing again replaces the earlier choice.
CFitWorkspace::CFitWorkspace()
    : m_lu(0, 0),
      m_u(0, 0),
      m_v(CMatrix::IdentityTag{}, 0),
      m_w(0),
      m_pseudoInverse(0, 0),
      m_inverse(0, 0),
      m_diagonalInverse(0) {}

CFitWorkspace::~CFitWorkspace() = default;

int CFitWorkspace::Prepare(const CMatrix& a, bool allowSingular) {
  const std::int64_t rows = a.Rows();
  const std::int64_t cols = a.Columns();
  if (rows != cols) {
    m_kind = kPseudoInverse;
    // The shape is swapped: a 5 × 3 matrix has a 3 × 5 pseudo-inverse, which turns a 5 × 1
    // right-hand side into a 3 × 1 solution.
    m_pseudoInverse.Resize(cols, rows, false);
    return a.PseudoInverse(m_pseudoInverse, allowSingular);
  }
  const std::int64_t n = rows;
  m_lu.Resize(n, n, false);
  m_permutation.SetSize(n, false);
  a.Determinant(m_determinant, &m_lu, &m_permutation, &m_sign);
  if (m_determinant == 0.0) {
    // m_kind is not set on this exit, so a caller must test the status before going on to Solve.
    if (!allowSingular) return kMatrixSingular;
    m_kind = kExplicitInverse;
    m_u = a;
    m_w.Resize(n, n, false);
    m_w.Fill(0.0);
    m_v.Resize(n, n, false);
    m_u.SVD(m_w, m_v);
    m_inverse.Resize(n, n, false);
    m_u.InverseFromSVD(m_w, m_v, m_inverse);
    return kMatrixSingular;
  }
  m_kind = kLUFactors;
  return kMatrixOk;
}

int CFitWorkspace::PrepareDiagonal(const CMatrix& d) {
  m_kind = kDiagonalInverse;
  const std::int64_t n = d.Rows();
  m_diagonalInverse.Resize(n, n, false);
  m_diagonalInverse.Fill(0.0);
  return d.InverseDiagonal(m_diagonalInverse);
}

int CFitWorkspace::PrepareOrthogonal(const CMatrix& q) {
  m_kind = kExplicitInverse;
  m_inverse.Resize(q.Rows(), q.Columns(), false);
  q.Transpose(m_inverse);
  return kMatrixOk;
}

int CFitWorkspace::Solve(const CMatrix& b, CMatrix& x) const {
  switch (m_kind) {
    case kExplicitInverse:
      m_inverse.Multiply(b, x);
      break;
    case kDiagonalInverse:
      m_diagonalInverse.ScaleRowsByDiagonal(b, x);
      break;
    case kLUFactors:
      m_lu.LUSolve(m_permutation, b, x);
      break;
    case kPseudoInverse:
      m_pseudoInverse.Multiply(b, x);
      break;
    default:
      break;
  }
  return kMatrixOk;
}

int CFitWorkspace::SolveSystem(const CMatrix& a, const CMatrix& b, CMatrix& x, bool allowSingular) {
  const int status = Prepare(a, allowSingular);
  if (status == kMatrixSingular && !allowSingular) return status;
  Solve(b, x);
  return status;
}

// Only prepares the workspace; the caller still has to pass right-hand sides to
// CFitWorkspace::Solve.
int CMatrix::Solve(CFitWorkspace& workspace, const CMatrix& matrix, bool allowSingular) {
  return workspace.Prepare(matrix, allowSingular);
}
