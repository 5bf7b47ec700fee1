// Least-squares similarity transforms (rotation, uniform scale, translation) between matched
// point sets, within scale and angle limits.
//
// With α = s·cos θ and γ = -s·sin θ a transform maps p = (x, y) to
// T(p) = (α·x + γ·y + tx, -γ·x + α·y + ty) = s·R(θ)·p + t, R(θ) the counter-clockwise rotation.
// An angle range [a0, a1] runs counter-clockwise from a0 to a1. An optional output matrix is
// reshaped to 3 × 3 and set to (s·cos θ, -s·sin θ, tx), (s·sin θ, s·cos θ, ty), (0, 0, 1).
//
// Source and target arrays are paired by index; n is the size of the source array and every
// other array or vector must hold at least n elements. Nothing throws.
#pragma once

#include "numerics/geometry.h"
#include "numerics/matrix.h"
#include "numerics/vector.h"

// Procrustes fit of Q to P about a pivot: the fitted pose maps p to
// pivot + s·R(θ)·(p - pivot) + (tx, ty). The unconstrained best angle is replaced by the nearer
// end of the angle range when outside it, and the best scale for that angle is limited to
// [smin, smax] (smin winning when smin > smax). A degenerate set (either centred spread below
// 1e-20) gives s = smin, θ = a0 and correlation 1. Every output may be null. The matrix holds
// s·R(θ) and (tx, ty), so it maps pivot-relative coordinates; the transformed points are the
// matrix applied to the points of P as they are. Returns the mean squared residual (not a number
// for an empty source array).
double FitSimilarityTransform(const CPointArray& source, const CPointArray& target,
                              const CPoint2D& pivot, const double& smin, const double& smax,
                              const double& a0, const double& a1, double* tx, double* ty,
                              double* theta, double* scale, double* correlation, CMatrix* matrix,
                              CPointArray* transformed);

// The similarity that minimises the sum over the pairs of rᵀ·Mᵢ·r, r = T(Pᵢ) - Qᵢ and
// Mᵢ = n·nᵀ + wᵢ²·t·tᵀ with the unit normal n = (normalX[i], normalY[i]), the tangent
// t = (-n.y, n.x) and the tangential weight wᵢ: the error across the target edge counts fully,
// the error along it with weight wᵢ². The unconstrained solution is taken when its scale and
// angle are in range; otherwise the cheapest admissible candidate of a constrained search on the
// boundary of the annular sector smin <= s <= smax, a0 <= θ <= a1 (the two circles, the two rays,
// and the corners whose two sides gave no admissible candidate). Returns the mean weighted
// squared residual, or -1 with every output untouched when the system is degenerate.
double FitSimilarityAnisotropic(const CPointArray& source, const CPointArray& target,
                                const CVector& normalX, const CVector& normalY,
                                const CVector& tangentialWeights, const double& smin,
                                const double& smax, const double& a0, const double& a1,
                                double& scale, double& theta, double& tx, double& ty,
                                CMatrix* matrix);

// The unconstrained similarity that maps each source point onto its target line
// a[i]·x + b[i]·y = c[i] in least squares. The four doubles after the line coefficients are not
// read. Returns the mean squared point-to-line residual, or -1 with every output untouched when
// the normal equations are exactly singular.
double FitSimilarityToLines(const CPointArray& source, const CVector& a, const CVector& b,
                            const CVector& c, const double& unused0, const double& unused1,
                            const double& unused2, const double& unused3, double& scale,
                            double& theta, double& tx, double& ty, CMatrix* matrix);

// True when smin <= s <= smax and θ lies in the angle range [a0, a1] (every angle when
// a1 - a0 >= 2π; none when a1 < a0).
bool IsScaleAngleInRange(double s, double theta, double smin, double smax, double a0, double a1);
