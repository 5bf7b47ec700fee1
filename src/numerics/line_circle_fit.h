// Least-squares fits of a straight line and of a circle to a stretch of a point chain (a chain
// range, numerics/chain_range.h).
//
// Each fit is an operation of the record that it fills. It first marks the record invalid with
// the largest double as residual, works in one pass over the range (two for the centred sums),
// solves a tiny closed-form system and returns a quality value. Nothing throws.
//
// The divisor k: every length that a fit writes (line offset and end points, circle centre and
// radius, residuals) is expressed in the input's units divided by k; the radius limits of the
// circle fit are in those units too. Callers pass k = 1.
#pragma once

#include <cstdint>

#include "numerics/geometry.h"
#include "numerics/vector.h"

// A fitted line cos θ·x + sin θ·y = offset.
struct CLineFitResult {
  std::uint8_t valid = 0;
  double residual = 1.7976931348623157e308;  // root mean square orthogonal distance
  double cosTheta = 0.0;                      // θ is the direction of the line's normal
  double sinTheta = 0.0;
  double offset = 0.0;
  CPoint2D startPoint{0.0, 0.0};  // the range's start point projected onto the line
  CPoint2D endPoint{0.0, 0.0};    // the range's end point projected onto the line
  double angle = 0.0;             // θ, in (-π, π]

  // Total least squares. When the two end points project onto the same spot, the end point is
  // put one unit further along the line. Returns the residual.
  double FitLineToChainRange(const CPointArray& points, double k, std::int64_t start,
                             std::int64_t end, std::int64_t step);

  // The same with weights (one per point index). Returns the residual, or -1 (record left
  // invalid) when the weights of the range sum to exactly 0.
  double FitLineToChainRangeWeighted(const CPointArray& points, const CVector& weights, double k,
                                     std::int64_t start, std::int64_t end, std::int64_t step);
};

// A fitted circular arc, running counter-clockwise from the start angle to the end angle.
struct CArcFitResult {
  std::uint8_t valid = 0;
  double residual = 1.7976931348623157e308;  // root mean square algebraic residual
  double radius = 0.0;
  CPoint2D centre{0.0, 0.0};
  double startAngle = 0.0;  // [0, 2π)
  double endAngle = 0.0;    // startAngle <= endAngle < startAngle + 2π

  // Algebraic circle fit in centred coordinates. constraints (null, or an array of at least two
  // points) makes the circle pass through its first two points. The radius is then limited to
  // [rmin, rmax] by moving the centre towards or away from the points' mean (and, with
  // constraints, back onto the perpendicular bisector of the two constraint points). Returns the
  // residual, or the largest double when the points are collinear or too few, when no real
  // circle results, when the limited radius cannot reach both constraint points, or when the
  // constraint points make the correction undefined (equal points, or a centre on their chord's
  // midpoint).
  double FitArcToChainRange(const CPointArray& points, double k, std::int64_t start,
                            std::int64_t end, std::int64_t step, const CPointArray* constraints,
                            double rmin, double rmax);

  // The same with weights (one per point index), without constraints and radius limits. The
  // residual is still averaged over the point count. Returns the largest double on failure
  // (also when the weights sum to exactly 0).
  double FitArcToChainRangeWeighted(const CPointArray& points, const CVector& weights, double k,
                                    std::int64_t start, std::int64_t end, std::int64_t step);

 private:
  double Fail();
  // From the circle u² + v² + a·u + b·v + c = 0 about the mean: radius, centre, limits and arc
  // angles. Returns false when no real circle results or the limits cannot be met.
  bool Finish(const CPointArray& points, std::int64_t start, std::int64_t end, double mx,
              double my, double a, double b, double c, const CPointArray* constraints,
              double rmin, double rmax);
};
