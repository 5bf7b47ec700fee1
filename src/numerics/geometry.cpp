#include "numerics/geometry.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = std::numbers::pi;
constexpr double kThreeHalvesPi = 4.71238898038469;

// Angles are reduced by subtracting whole turns one at a time. Beyond this many turns (or for an
// infinite angle, where a subtraction changes nothing) the remainder is taken in one step, so
// that the reduction always ends.
constexpr int kMaxTurnSteps = 1024;

double Min(double a, double b) { return b < a ? b : a; }
double Max(double a, double b) { return b > a ? b : a; }

int QuadrantOf(const CPoint2D& p) {
  return QuadrantFromSigns(p.x >= 0.0 ? 1 : -1, p.y >= 0.0 ? 1 : -1);
}

// Moves p onto the vertical line x = boundary along the line through p and q.
void MoveOntoVertical(CPoint2D& p, const CPoint2D& q, double boundary) {
  p.y = p.y + (q.y - p.y) * (boundary - p.x) / (q.x - p.x);
  p.x = boundary;
}

// Moves p onto the horizontal line y = boundary along the line through p and q.
void MoveOntoHorizontal(CPoint2D& p, const CPoint2D& q, double boundary) {
  p.x = p.x + (q.x - p.x) * (boundary - p.y) / (q.y - p.y);
  p.y = boundary;
}

// One point of the line-encoding clipper: p (outcode codeP) is moved along the segment towards q
// (outcode codeQ, sharing no bit with codeP) until it lies in the window. A corner point is moved
// onto its horizontal boundary first and onto its vertical one when still outside. Returns false
// as soon as the moved point lies outside on a side where q lies too (the segment misses the
// window).
bool ClipEncodedPoint(CPoint2D& p, std::uint32_t codeP, const CPoint2D& q, std::uint32_t codeQ,
                      double xmin, double xmax, double ymin, double ymax) {
  if (codeP == 0) return true;
  if ((codeP & kOutcodeBelow) != 0) {
    MoveOntoHorizontal(p, q, ymin);
  } else if ((codeP & kOutcodeAbove) != 0) {
    MoveOntoHorizontal(p, q, ymax);
  } else if ((codeP & kOutcodeLeft) != 0) {
    MoveOntoVertical(p, q, xmin);
  } else {
    MoveOntoVertical(p, q, xmax);
  }
  std::uint32_t code = ClipOutcode(p, xmin, xmax, ymin, ymax);
  if ((code & codeQ) != 0) return false;
  if (code == 0) return true;
  // Still outside: only on the vertical side of a corner (the crossing lies between p and q).
  if ((code & kOutcodeLeft) != 0) {
    MoveOntoVertical(p, q, xmin);
  } else if ((code & kOutcodeRight) != 0) {
    MoveOntoVertical(p, q, xmax);
  } else if ((code & kOutcodeBelow) != 0) {
    MoveOntoHorizontal(p, q, ymin);
  } else {
    MoveOntoHorizontal(p, q, ymax);
  }
  code = ClipOutcode(p, xmin, xmax, ymin, ymax);
  return code == 0;
}

}  // namespace

int IntersectLines(const CPoint2D& p0, const CPoint2D& p1, const CPoint2D& q0, const CPoint2D& q1,
                   CPoint2D& out) {
  const double d1x = p1.x - p0.x;
  const double d1y = p1.y - p0.y;
  const double d2x = q1.x - q0.x;
  const double d2y = q1.y - q0.y;
  const double den = d2x * d1y - d2y * d1x;
  if (!(den > 0.0) && !(den < 0.0)) return 0;
  const double t = ((q0.y - p0.y) * d2x - (q0.x - p0.x) * d2y) / den;
  out = CPoint2D{p0.x + t * d1x, p0.y + t * d1y};
  return 1;
}

int IntersectLineCircle(double a, double b, double c, const CPoint2D& centre, double radius,
                        CPoint2D& first, CPoint2D& second, bool unitNormal) {
  double dist = c - (a * centre.x + b * centre.y);
  double norm = 1.0;
  if (!unitNormal) {
    norm = std::sqrt(a * a + b * b);
    dist /= norm;
  }
  const double disc = radius * radius - dist * dist;
  if (!(disc >= 0.0)) return 0;
  if (!unitNormal) {
    a /= norm;
    b /= norm;
  }
  const CPoint2D foot{centre.x + dist * a, centre.y + dist * b};
  first = foot;
  if (!(disc > 0.0)) return 1;
  const double s = std::sqrt(disc);
  first = CPoint2D{foot.x + s * -b, foot.y + s * a};
  second = CPoint2D{foot.x - s * -b, foot.y - s * a};
  return 2;
}

void ArcBoundingBox(const CPoint2D& v, const double& clockwiseAngle,
                    const double& counterClockwiseAngle, const double& scale1, const double& scale2,
                    CPoint2D& minCorner, CPoint2D& maxCorner) {
  const double r = std::sqrt(v.x * v.x + v.y * v.y);
  const double a = std::fabs(ReduceAngle(counterClockwiseAngle));
  const double b = std::fabs(ReduceAngle(clockwiseAngle));
  const double cosA = std::cos(a);
  const double sinA = std::sin(a);
  const double cosB = std::cos(b);
  const double sinB = std::sin(b);
  const CPoint2D endA{v.x * cosA - v.y * sinA, v.x * sinA + v.y * cosA};
  const CPoint2D endB{v.x * cosB + v.y * sinB, v.y * cosB - v.x * sinB};
  CPoint2D lo{Min(endA.x, endB.x), Min(endA.y, endB.y)};
  CPoint2D hi{Max(endA.x, endB.x), Max(endA.y, endB.y)};

  // The arc runs from B counter-clockwise through v to A; the walk goes clockwise from A to B and
  // extends the box at every axis it crosses.
  const double cross = endA.y * endB.x - endB.y * endA.x;
  bool fullTurn = !(cross > 0.0) && a + b >= kThreeHalvesPi;
  int quadrant = QuadrantOf(endA);
  const int lastQuadrant = QuadrantOf(endB);
  while (quadrant != lastQuadrant || fullTurn) {
    StepQuadrantBox(r, quadrant, hi, lo);
    fullTurn = false;
  }

  minCorner = CPoint2D{Min(lo.x * scale1, lo.x * scale2), Min(lo.y * scale1, lo.y * scale2)};
  maxCorner = CPoint2D{Max(hi.x * scale1, hi.x * scale2), Max(hi.y * scale1, hi.y * scale2)};
}

void PointsAtDistanceOnLine(const CPoint2D& p0, double d, const CPoint2D& p1, CPoint2D& first,
                            CPoint2D& second) {
  const double dx = p1.x - p0.x;
  const double dy = p1.y - p0.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const double ux = dx / length;
  const double uy = dy / length;
  first = CPoint2D{p0.x + d * ux, p0.y + d * uy};
  second = CPoint2D{p0.x - d * ux, p0.y - d * uy};
}

double SquaredDistanceToSegment(const CIntPoint2D& a, const CIntPoint2D& b, const CPoint2D& p) {
  const double ax = static_cast<double>(a.x);
  const double ay = static_cast<double>(a.y);
  const double dx = static_cast<double>(b.x) - ax;
  const double dy = static_cast<double>(b.y) - ay;
  double t = ((p.x - ax) * dx + (p.y - ay) * dy) / (dx * dx + dy * dy);
  if (t > 1.0) t = 1.0;
  if (!(t >= 0.0)) t = 0.0;  // also a zero-length segment (t not a number)
  const double ex = p.x - ax - t * dx;
  const double ey = p.y - ay - t * dy;
  return ex * ex + ey * ey;
}

void SquaredDistancesToSegment(const CPoint2D& p0, const CPoint2D& p1, const CPointArray& points,
                               CVector& out) {
  const std::int64_t n = points.GetSize();
  out.SetSize(n);
  const double dx = p1.x - p0.x;
  const double dy = p1.y - p0.y;
  const double inverse = 1.0 / (dx * dx + dy * dy);
  for (std::int64_t i = 0; i < n; ++i) {
    const CPoint2D& p = points[i];
    double t = ((p.x - p0.x) * dx + (p.y - p0.y) * dy) * inverse;
    if (t > 1.0) t = 1.0;
    if (!(t >= 0.0)) t = 0.0;
    const double ex = p.x - p0.x - t * dx;
    const double ey = p.y - p0.y - t * dy;
    out[i] = ex * ex + ey * ey;
  }
}

int IntersectCircles(const CPoint2D& centre1, double radius1, const CPoint2D& centre2,
                     double radius2, CPoint2D& first, CPoint2D& second) {
  const double a = -2.0 * (centre1.x - centre2.x);
  const double b = -2.0 * (centre1.y - centre2.y);
  const double c = radius1 * radius1 - centre1.x * centre1.x - centre1.y * centre1.y -
                   radius2 * radius2 + centre2.x * centre2.x + centre2.y * centre2.y;
  return IntersectLineCircle(a, b, c, centre1, radius1, first, second, false);
}

void Circumcircle(const CPoint2D& p0, const CPoint2D& p1, const CPoint2D& p2, CPoint2D& centre,
                  double& radius) {
  const double a11 = p0.x - p1.x;
  const double a12 = p0.y - p1.y;
  const double a21 = p1.x - p2.x;
  const double a22 = p1.y - p2.y;
  const double n0 = p0.x * p0.x + p0.y * p0.y;
  const double n1 = p1.x * p1.x + p1.y * p1.y;
  const double n2 = p2.x * p2.x + p2.y * p2.y;
  const double b1 = (n0 - n1) / 2.0;
  const double b2 = (n1 - n2) / 2.0;
  const double det = a11 * a22 - a12 * a21;
  const double detX = b1 * a22 - a12 * b2;
  const double detY = a11 * b2 - b1 * a21;
  centre = CPoint2D{detX / det, detY / det};
  const double dx = centre.x - p0.x;
  const double dy = centre.y - p0.y;
  radius = std::sqrt(dx * dx + dy * dy);
}

bool ClipSegmentOutcodes(CPoint2D& first, CPoint2D& second, double xmin, double xmax, double ymin,
                         double ymax) {
  std::uint32_t code1 = ClipOutcode(first, xmin, xmax, ymin, ymax);
  std::uint32_t code2 = ClipOutcode(second, xmin, xmax, ymin, ymax);
  if (code1 == 0 && code2 == 0) return true;
  // Finite input needs at most two moves per point; the bound only ends the loop for input that
  // is not finite, whose interpolations give no usable point.
  for (int moves = 0; moves < 8 && (code1 & code2) == 0; ++moves) {
    const bool moveFirst = code1 != 0;
    const std::uint32_t code = moveFirst ? code1 : code2;
    const double x1 = first.x;
    const double y1 = first.y;
    const double x2 = second.x;
    const double y2 = second.y;
    CPoint2D moved;
    if (code > 7) {
      moved = CPoint2D{x1 + (x2 - x1) * (ymax - y1) / (y2 - y1), ymax};
    } else if ((code & kOutcodeBelow) != 0) {
      moved = CPoint2D{x1 + (x2 - x1) * (ymin - y1) / (y2 - y1), ymin};
    } else if ((code & kOutcodeRight) != 0) {
      moved = CPoint2D{xmax, y1 + (y2 - y1) * (xmax - x1) / (x2 - x1)};
    } else {
      moved = CPoint2D{xmin, y1 + (y2 - y1) * (xmin - x1) / (x2 - x1)};
    }
    if (moveFirst) {
      first = moved;
      code1 = ClipOutcode(first, xmin, xmax, ymin, ymax);
    } else {
      second = moved;
      code2 = ClipOutcode(second, xmin, xmax, ymin, ymax);
    }
    if (code1 == 0 && code2 == 0) return true;
  }
  return false;
}

bool ClipSegmentLineEncoding(CPoint2D& first, CPoint2D& second, double xmin, double xmax,
                             double ymin, double ymax) {
  const std::uint32_t code1 = ClipOutcode(first, xmin, xmax, ymin, ymax);
  const std::uint32_t code2 = ClipOutcode(second, xmin, xmax, ymin, ymax);
  const std::uint32_t caseCode = 16 * code1 + code2;
  if (caseCode == 0) return true;
  if ((code1 & code2) != 0) return false;
  // The first point is moved first (possibly rejecting the segment), then the second point
  // towards the first, which by then lies in the window.
  if (!ClipEncodedPoint(first, code1, second, code2, xmin, xmax, ymin, ymax)) return false;
  return ClipEncodedPoint(second, code2, first, 0, xmin, xmax, ymin, ymax);
}

double ReduceAngle(double angle) {
  int steps = 0;
  while (angle >= kTwoPi) {
    if (++steps > kMaxTurnSteps) return std::fmod(angle, kTwoPi);
    angle -= kTwoPi;
  }
  while (angle <= -kTwoPi) {
    if (++steps > kMaxTurnSteps) return std::fmod(angle, kTwoPi);
    angle += kTwoPi;
  }
  return angle;
}

double WrapAngleOnce(double angle) {
  if (angle > kPi) return angle - kTwoPi;
  if (angle < -kPi) return angle + kTwoPi;
  return angle;
}

std::uint32_t ClipOutcode(const CPoint2D& point, double xmin, double xmax, double ymin,
                          double ymax) {
  std::uint32_t code = 0;
  if (!(point.x >= xmin)) {
    code |= kOutcodeLeft;
  } else if (point.x > xmax) {
    code |= kOutcodeRight;
  }
  if (!(point.y >= ymin)) {
    code |= kOutcodeBelow;
  } else if (point.y > ymax) {
    code |= kOutcodeAbove;
  }
  return code;
}

int QuadrantFromSigns(int signX, int signY) {
  if (signX == 1 && signY == 1) return 0;
  if (signX == 1 && signY == -1) return 1;
  if (signX == -1 && signY == -1) return 2;
  if (signX == -1 && signY == 1) return 3;
  return -1;
}

void StepQuadrantBox(double r, int& quadrant, CPoint2D& maxCorner, CPoint2D& minCorner) {
  switch (quadrant) {
    case 0:  // crossing the positive x axis
      maxCorner.x = r;
      quadrant = 1;
      break;
    case 1:  // crossing the negative y axis
      minCorner.y = -r;
      quadrant = 2;
      break;
    case 2:  // crossing the negative x axis
      minCorner.x = -r;
      quadrant = 3;
      break;
    case 3:  // crossing the positive y axis
      maxCorner.y = r;
      quadrant = 0;
      break;
    default:
      break;
  }
}
