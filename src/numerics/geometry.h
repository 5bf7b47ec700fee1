// Plane geometry primitives: points, intersections of lines and circles, the circle through three
// points, distances to a segment, the bounding box of an arc swept over angle and scale ranges,
// two segment clippers and angle reduction.
//
// Everything here is stateless: nothing throws, nothing is allocated (except the output vector of
// SquaredDistancesToSegment). Degenerate input is reported through a returned count or flag where
// a function has one; elsewhere it yields infinite or not-a-number values.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/vector.h"

// A point of the plane: x then y.
struct CPoint2D {
  double x;
  double y;
};

// A point with unsigned 64-bit integer coordinates (converted to double as unsigned values).
struct CIntPoint2D {
  std::uint64_t x;
  std::uint64_t y;
};

// The module's point arrays.
using CPointArray = CGrowArray<CPoint2D>;

// Outcode bits of a point against a window (at most one of left/right and one of below/above).
enum : std::uint32_t {
  kOutcodeLeft = 1,   // x < xmin, or x not a number
  kOutcodeRight = 2,  // x > xmax
  kOutcodeBelow = 4,  // y < ymin, or y not a number
  kOutcodeAbove = 8,  // y > ymax
};

// The intersection of the line through p0 and p1 with the line through q0 and q1. Returns 0 and
// leaves out untouched when the two directions are exactly parallel (no tolerance), else 1.
int IntersectLines(const CPoint2D& p0, const CPoint2D& p1, const CPoint2D& q0, const CPoint2D& q1,
                   CPoint2D& out);

// The points where the line a·x + b·y = c meets the circle. With unitNormal the caller guarantees
// a² + b² = 1 and (a, b) and c are used as they are; otherwise they are normalised. Returns 0
// (outputs untouched), 1 (tangent: the foot point in first, second untouched) or 2.
int IntersectLineCircle(double a, double b, double c, const CPoint2D& centre, double radius,
                        CPoint2D& first, CPoint2D& second, bool unitNormal);

// The bounding box of the arc of the radius vector v swept clockwise by clockwiseAngle and
// counter-clockwise by counterClockwiseAngle (their signs do not matter; each is reduced by whole
// turns), covering every scale between scale1 and scale2. The box is relative to the arc's centre.
void ArcBoundingBox(const CPoint2D& v, const double& clockwiseAngle,
                    const double& counterClockwiseAngle, const double& scale1, const double& scale2,
                    CPoint2D& minCorner, CPoint2D& maxCorner);

// first = p0 + d·u and second = p0 - d·u, u the unit vector from p0 towards p1.
void PointsAtDistanceOnLine(const CPoint2D& p0, double d, const CPoint2D& p1, CPoint2D& first,
                            CPoint2D& second);

// The squared distance from p to the segment a-b (to a itself for a zero-length segment).
double SquaredDistanceToSegment(const CIntPoint2D& a, const CIntPoint2D& b, const CPoint2D& p);

// out is resized to the point count; element i = squared distance from point i to segment p0-p1.
void SquaredDistancesToSegment(const CPoint2D& p0, const CPoint2D& p1, const CPointArray& points,
                               CVector& out);

// The intersections of two circles (0, 1 or 2, as IntersectLineCircle); concentric circles give 0.
int IntersectCircles(const CPoint2D& centre1, double radius1, const CPoint2D& centre2,
                     double radius2, CPoint2D& first, CPoint2D& second);

// Centre and radius of the circle through three points. Collinear points give infinite or
// not-a-number values (no test is made).
void Circumcircle(const CPoint2D& p0, const CPoint2D& p1, const CPoint2D& p2, CPoint2D& centre,
                  double& radius);

// Cohen–Sutherland clipping of the segment first-second to the window (borders inside). Returns
// true when part of the segment lies in the window, with the two points moved onto it; on false
// the points may already have been moved.
bool ClipSegmentOutcodes(CPoint2D& first, CPoint2D& second, double xmin, double xmax, double ymin,
                         double ymax);

// The same clipping by the line-encoding method: one fixed sequence of moves per pair of
// outcodes (16 × outcode(first) + outcode(second)).
bool ClipSegmentLineEncoding(CPoint2D& first, CPoint2D& second, double xmin, double xmax,
                             double ymin, double ymax);

// The angle reduced by whole turns into (-2π, 2π), keeping its sign: an angle >= 2π is lowered
// until below 2π, one <= -2π raised until above -2π; exactly 2π becomes 0.
double ReduceAngle(double angle);

// One step towards [-π, π]: above π lowered by 2π, below -π raised by 2π, anything else
// (π and -π included) unchanged.
double WrapAngleOnce(double angle);

// The outcode of a point against the window.
std::uint32_t ClipOutcode(const CPoint2D& point, double xmin, double xmax, double ymin,
                          double ymax);

// Quadrant number counted clockwise from the signs (+1 or -1) of x and y: (+,+) 0, (+,-) 1,
// (-,-) 2, (-,+) 3; -1 for any other pair.
int QuadrantFromSigns(int signX, int signY);

// One clockwise step of the quadrant walk of ArcBoundingBox: the axis left behind extends the box
// to ±r and the quadrant number advances. An invalid quadrant number is left as it is.
void StepQuadrantBox(double r, int& quadrant, CPoint2D& maxCorner, CPoint2D& minCorner);
