// The small dense routines of the ellipse fits (numerics/ellipse_fit.h): products with a
// transposed operand, a Gauss–Jordan inverse, the eigenvalues of a 3 × 3 block through its
// characteristic cubic in closed form, the matching eigenvectors and a few accessors.
//
// Element (i, j) is row i, column j. The products zero their output element by element and
// accumulate into it, so the output must not share storage with an operand; its shape is the
// caller's.
#pragma once

#include <cstdint>
#include <limits>

#include "numerics/geometry.h"
#include "numerics/matrix.h"
#include "numerics/vector.h"

// C[i][j] = sum over k of A[k][i]·B[k][j]: i < columns of A, j < columns of B, k < rows of A.
void MultiplyTransposedLeft(const CMatrix& a, const CMatrix& b, CMatrix& c);
// C[i][j] = sum over k of A[i][k]·B[j][k]: i < rows of A, j < rows of B, k < columns of A.
void MultiplyTransposedRight(const CMatrix& a, const CMatrix& b, CMatrix& c);
// C[i][j] = sum over k of A[i][k]·B[k][j]: i < rows of A, j < columns of B, k < rows of B.
void MultiplyPlain(const CMatrix& a, const CMatrix& b, CMatrix& c);

// Gauss–Jordan inverse with partial pivoting (n = rows of A). Returns 1 with the inverse
// written, or 0 with the inverse untouched when a pivot's magnitude is below 1e-19.
int InvertGaussJordan(const CMatrix& a, CMatrix& inverse);

// True when the condition number of M can be computed and is at most 1e10.
bool IsWellConditioned(const CMatrix& m);

// In place on a matrix of 6 columns and at least 6 rows: the product with the ellipse constraint
// matrix (row 0 <- -2 × old row 2, row 2 <- -2 × old row 0, rows 3 to 5 <- 0, row 1 kept).
void ApplyEllipseConstraint(CMatrix& m);

// Three values from the characteristic cubic of the top-left 3 × 3 block of M, in closed form.
// out is sized to 3. With one real root the other two values are 0.0 placeholders; with a
// double root (discriminant exactly 0) only the simple root is returned. The values are not
// sorted, and carry the error of the rounded third 0.33333333 used by the solver (about 1e-8).
void CubicEigenvalues3(const CMatrix& m, CVector& out);
// The same on the block divided by a scale taken from its elements; the values are scaled back.
void CubicEigenvaluesScaled3(const CMatrix& m, CVector& out);

// The vector a with aᵀ·(M - μI) = 0 for a 6 × 6 M whose rows 3 to 5 vanish off the diagonal
// (a[2] = 1). M's diagonal is reduced by μ in place; out is sized to 6. Divisions are not guarded.
void ConicEigenvector(CMatrix& m, double mu, CVector& out);
// The right null vector of rows 1 and 2 of M - μI for a 3 × 3 M (a[2] = 1). M's diagonal is
// reduced by μ in place; out is sized to 3.
void NullVector3(CMatrix& m, double mu, CVector& out);

// Sum of u[i]·v[i] over the size of u.
double DotProduct(const CVector& u, const CVector& v);

// Address of point i of a point array.
inline const CPoint2D* PointAt(const CPointArray& points, std::int64_t i) {
  return points.GetData() + i;
}

// Marks a fit result record as holding no fit: invalid, with the largest double as residual.
template <typename Result>
void ResetFitResult(Result& result) {
  result.valid = 0;
  result.residual = std::numeric_limits<double>::max();
}
