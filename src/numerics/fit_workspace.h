// CFitWorkspace: prepares one matrix once (LU factors, an explicit inverse, a reciprocal diagonal
// or a pseudo-inverse, by kind) and then solves for any number of right-hand sides.
#pragma once

#include <cstdint>

#include "numerics/matrix.h"

class CFitWorkspace {
 public:
  // What a workspace holds.
  enum Kind : std::uint32_t {
    kNothing = 0,
    kExplicitInverse = 1,  // m_inverse
    kDiagonalInverse = 2,  // m_diagonalInverse
    kLUFactors = 3,        // m_lu, m_permutation, m_sign
    kPseudoInverse = 4,    // m_pseudoInverse
  };

  // Every matrix 0 × 0, an empty permutation, kind 0.
  CFitWorkspace();
  ~CFitWorkspace();
  CFitWorkspace(const CFitWorkspace&) = delete;
  CFitWorkspace& operator=(const CFitWorkspace&) = delete;

  // Prepares A. Not square: the pseudo-inverse (kind 4) and its status. Square: LU factors and
  // the determinant; an exactly zero determinant answers 6, leaving the kind as it was unless
  // allowSingular, which stores the pseudo-inverse by singular values as kind 1 (still 6).
  // Otherwise kind 3 and 0.
  int Prepare(const CMatrix& a, bool allowSingular);
  // Kind 2: the reciprocal diagonal of D; 6 when a diagonal element is 0.
  int PrepareDiagonal(const CMatrix& d);
  // Kind 1: the inverse of an orthogonal Q, its transpose. Returns 0.
  int PrepareOrthogonal(const CMatrix& q);

  // Applies the prepared kind to the right-hand sides B; X must already have the result's shape.
  // Kind 0 leaves X unchanged. Returns 0.
  int Solve(const CMatrix& b, CMatrix& x) const;
  // Prepare, then Solve unless the preparation answered 6 and singular matrices are not allowed.
  // Returns the preparation's status.
  int SolveSystem(const CMatrix& a, const CMatrix& b, CMatrix& x, bool allowSingular);

  std::uint32_t m_kind = kNothing;
  CMatrix m_lu;
  CPermutation m_permutation;
  std::int64_t m_sign = 1;
  CMatrix m_u;  // copy of the prepared matrix, overwritten by the left singular vectors
  CMatrix m_v;  // right singular vectors
  CMatrix m_w;  // singular values on the diagonal
  double m_determinant = 0.0;  // of the last square matrix prepared
  CMatrix m_pseudoInverse;
  CMatrix m_inverse;
  CMatrix m_diagonalInverse;
};
