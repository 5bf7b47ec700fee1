// Design rows that tie a conic to the edge directions of its points. For a point p = (x, y, 1)
// whose edge direction (the gradient, normal to the contour) is g, the tangent line of the conic C
// at p is C p; it must be the line through p normal to g, l = (gx, gy, -(gx x + gy y)). The
// constraint S C p = 0 with S = 0.01 [l]x (the skew matrix of l, scaled) holds exactly then. With
// vec(C) taken column by column, vec(S C p) = (p^t kron S) vec(C): three rows of nine values per
// point, row r giving the r-th component of S C p.
#pragma once

#include "numerics/matrix.h"

// The scale of the skew matrix.
inline constexpr double kDirectionRowScale = 0.01;

// out becomes the 3 x 3 skew matrix of v times the scale: out w = scale (v x w).
void SkewMatrix(double vx, double vy, double vz, double scale, CMatrix& out);
// out becomes the Kronecker product of a and b (a.Rows() b.Rows() x a.Columns() b.Columns()).
void KroneckerProduct(const CMatrix& a, const CMatrix& b, CMatrix& out);
