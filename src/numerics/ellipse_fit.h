// Direct least-squares fitting of an ellipse to a stretch of a point chain: the conic
// A·x² + B·x·y + C·y² + D·x + E·y + F = 0 whose coefficients minimise the algebraic error under
// the constraint B² - 4·A·C < 0, solved as a generalised eigenproblem. The conic is converted to
// centre, semi-axes and axis angle, and the record notes which ends of the major axis the fitted
// stretch passes.
//
// The fits share the chain ranges (numerics/chain_range.h), the divisor k and the result
// conventions of the line and circle fits (numerics/line_circle_fit.h). Nothing throws; a failed
// fit leaves the record invalid and returns the largest double.
#pragma once

#include <cstdint>

#include "numerics/geometry.h"

struct CEllipseFitResult {
  std::uint8_t valid = 0;
  double residual = 1.7976931348623157e308;  // root mean square algebraic residual
  double semiMajor = 0.0;                     // a >= b
  double semiMinor = 0.0;
  CPoint2D centre{0.0, 0.0};
  double angle = 0.0;       // direction of the semi-major axis, radians
  double startAngle = 0.0;  // 0: the whole ellipse
  double endAngle = 0.0;    // 2π
  double vertexCount = 0.0;  // 0, 1 or 2 ends of the major axis passed by the stretch
  double vertexX = 0.0;      // the vertex passed (count 1), or the vertex at +angle (count 2)
  double vertexY = 0.0;
  double secondVertexY = 0.0;  // count 2: the vertex at -angle
  double secondVertexX = 0.0;

  // The fit in coordinates scaled so that the mean of (x + y) / 2 is 1. passThrough (null, or a
  // point array) makes the conic pass through each of its points in turn, by projecting the
  // coefficient vector. Returns the residual, or the largest double when the stretch is too
  // short or nearly collinear, or when the result is not a proper ellipse.
  double FitEllipseToChainRange(const CPointArray& points, double k, std::int64_t start,
                                std::int64_t end, std::int64_t step,
                                const CPointArray* passThrough);

  // The numerically stable formulation of the same fit (centred and normalised per axis, with
  // the quadratic and linear parts of the conic separated).
  double FitEllipseToChainRangeStable(const CPointArray& points, double k, std::int64_t start,
                                      std::int64_t end, std::int64_t step,
                                      const CPointArray* passThrough);

  // From the centre, the semi-major axis and the angle already in the record: how many ends of
  // the major axis the stretch from start to end passes (judged from its start, end and middle
  // points, each divided by k), with the vertex fields written for counts 1 and 2.
  int CountEllipseVerticesOnRange(const CPointArray& points, double k, std::int64_t start,
                                  std::int64_t end);

 private:
  double Fail();
};
