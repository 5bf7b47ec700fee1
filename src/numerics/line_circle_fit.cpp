/*
 * Fits straight lines and circular arcs by least squares to a stepped range of chain points, with
 * or without a weight per point. Each fit gathers sums over the range, takes them about the mean
 * and solves a small closed system. The line fits go through LineFromScatter, while the arc fits
 * solve for three circle coefficients and hand them to Finish, which derives centre, radius and
 * angles. Input coordinates are k times the output unit, so lengths are divided by k on the way
 * out. A result counts only when valid is 1, which is set after the geometry has been stored.
 */
#include "numerics/line_circle_fit.h"

#include <cmath>
#include <limits>

#include "numerics/chain_range.h"
#include "numerics/fit_workspace.h"
#include "numerics/matrix.h"

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kTwoPi = 6.283185307179586;

// The normal direction θ of the best line from the centred scatter sums, and the smaller
// eigenvalue λ of the scatter matrix.
void LineFromScatter(double cxx, double cyy, double cxy, double& theta, double& lambda) {
  const double t = cxx + cyy;
  // Equal to (cxx - cyy)² + 4·cxy², so it cannot be negative in exact arithmetic; rounding can
  // push it just below 0, where the square root would give not-a-number.
  double disc = t * t - 4.0 * (cxx * cyy - cxy * cxy);
  if (disc < 0.0) disc = 0.0;
  lambda = (t - std::sqrt(disc)) / 2.0;
  // Each row of the scatter matrix minus λ gives the same normal, (-cxy, a) or (b, -cxy), but a
  // row near zero loses its direction. For points along the x axis with cxx = 2 and cyy = cxy = 0,
  // λ is 0, a is 2 and b is 0, so the first form is taken and θ is π/2, a vertical normal.
  const double a = cxx - lambda;
  const double b = cyy - lambda;
  // The eigenvector of λ from the better-conditioned row of the scatter matrix.
  theta = a * a > b * b ? std::atan2(a, -cxy) : std::atan2(-cxy, b);
}

// Removes the component of p - mean along the normal (c, s), which must have unit length; what
// remains lies on the line through the mean.
CPoint2D ProjectOntoLine(const CPoint2D& p, double mx, double my, double c, double s) {
  const double along = (p.x - mx) * c + (p.y - my) * s;
  return CPoint2D{p.x - along * c, p.y - along * s};
}

// Moves the atan2 result from -π..π to 0..2π, so that Finish can compare angles as plain numbers.
double AngleOf(const CPoint2D& p, const CPoint2D& centre) {
  double angle = std::atan2(p.y - centre.y, p.x - centre.x);
  if (angle < 0.0) angle += kTwoPi;
  return angle;
}

CMatrix Column3(double x, double y, double z) {
  CMatrix m(3, 1);
  m.Row(0)[0] = x;
  m.Row(1)[0] = y;
  m.Row(2)[0] = z;
  return m;
}

double Product1x1(const CMatrix& row, const CMatrix& column) {
  CMatrix out(1, 1);
  row.Multiply(column, out);
  return out.Row(0)[0];
}

}  // namespace

// ---- lines ------------------------------------------------------------------------------------

double CLineFitResult::FitLineToChainRange(const CPointArray& points, double k,
                                           std::int64_t start, std::int64_t end,
                                           std::int64_t step) {
  // Marked as failed first, so that an early exit leaves no earlier success standing.
  valid = 0;
  residual = kLargest;
  const double n = static_cast<double>(CountRangePoints(points, start, end, step));
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t, const CPoint2D& p) {
    sx += p.x;
    sy += p.y;
    sxx += p.x * p.x;
    syy += p.y * p.y;
    sxy += p.x * p.y;
  });
  // The range must hold at least one point, since both means divide by n.
  const double mx = sx / n;
  const double my = sy / n;
  // Centres the raw sums without a second pass. For x values 1 and 3, sxx is 10 and n·mx² is 8,
  // leaving 2, the sum of squared deviations.
  const double cxx = sxx - n * mx * mx;
  const double cyy = syy - n * my * my;
  const double cxy = sxy - n * mx * my;
  double theta = 0.0, lambda = 0.0;
  LineFromScatter(cxx, cyy, cxy, theta, lambda);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  // The line is c·x + s·y = d and passes through the mean. Since c and s form a unit normal, only
  // d carries a length and is divided by k below.
  const double d = c * mx + s * my;

  // The end is resolved to an actual index before it serves as a subscript; start is used as
  // given.
  const std::int64_t last = ResolveRangeEnd(points, end);
  const CPoint2D first = ProjectOntoLine(points[start], mx, my, c, s);
  CPoint2D second = ProjectOntoLine(points[last], mx, my, c, s);
  // Both ends can project to the same point, for example when the range is a single point. The end
  // is then put one input unit along the line direction (-s, c), so the segment still has a
  // direction.
  if (first.x == second.x && first.y == second.y) {
    const double norm = std::sqrt(s * s + c * c);
    second = CPoint2D{first.x + -s / norm, first.y + c / norm};
  }

  cosTheta = c;
  sinTheta = s;
  offset = d / k;
  startPoint = CPoint2D{first.x / k, first.y / k};
  endPoint = CPoint2D{second.x / k, second.y / k};
  angle = theta;
  valid = 1;
  // λ is the sum of squared perpendicular distances, so this is their root mean square. For (0,1),
  // (0,-1), (4,1) and (4,-1), cxx is 16, cyy is 4 and λ is 4, giving 1 with k = 1. The absolute
  // value absorbs a λ that rounding made slightly negative.
  residual = std::sqrt(std::fabs(lambda) / n) / k;
  return residual;
}

double CLineFitResult::FitLineToChainRangeWeighted(const CPointArray& points,
                                                   const CVector& weights, double k,
                                                   std::int64_t start, std::int64_t end,
                                                   std::int64_t step) {
  valid = 0;
  residual = kLargest;
  double sw = 0.0, swx = 0.0, swy = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t i, const CPoint2D& p) {
    // Weights are looked up with the index the range walk passes, not with a running count, so the
    // weight array has to line up with the whole point array.
    const double w = weights[i];
    sw += w;
    swx += w * p.x;
    swy += w * p.y;
  });
  // A zero weight sum leaves no mean to divide out. The return value is -1 here, while the
  // residual field keeps the largest double and valid stays 0.
  if (sw == 0.0) return -1.0;
  const double mx = swx / sw;
  const double my = swy / sw;
  // The weighted mean has to be known first, so this second pass sums deviations directly instead
  // of correcting raw sums.
  double cxx = 0.0, cyy = 0.0, cxy = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t i, const CPoint2D& p) {
    const double w = weights[i];
    const double dx = p.x - mx;
    const double dy = p.y - my;
    cxx += w * dx * dx;
    cyy += w * dy * dy;
    cxy += w * dx * dy;
  });
  double theta = 0.0, lambda = 0.0;
  LineFromScatter(cxx, cyy, cxy, theta, lambda);
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double d = c * mx + s * my;
  const std::int64_t last = ResolveRangeEnd(points, end);
  const CPoint2D first = ProjectOntoLine(points[start], mx, my, c, s);
  const CPoint2D second = ProjectOntoLine(points[last], mx, my, c, s);

  cosTheta = c;
  sinTheta = s;
  offset = d / k;
  startPoint = CPoint2D{first.x / k, first.y / k};
  endPoint = CPoint2D{second.x / k, second.y / k};
  angle = theta;
  valid = 1;
  // Dividing by the weight sum makes this a weighted mean, so multiplying all weights by one
  // factor leaves it unchanged.
  residual = std::sqrt(std::fabs(lambda / sw)) / k;
  return residual;
}

// ---- circles ----------------------------------------------------------------------------------

double CArcFitResult::Fail() {
  valid = 0;
  residual = kLargest;
  return kLargest;
}

bool CArcFitResult::Finish(const CPointArray& points, std::int64_t start, std::int64_t end,
                           double mx, double my, double a, double b, double c,
                           const CPointArray* constraints, double rmin, double rmax) {
  // The coefficients describe u² + v² + a·u + b·v + c = 0 about the mean, whose centre is (-a/2,
  // -b/2) and whose squared radius is q. With a = b = 0 and c = -4 the radius is 2 around the
  // mean; q at or below 0 describes no real circle.
  const double q = (a * a + b * b) / 4.0 - c;
  if (q <= 0.0) return false;
  double r = std::sqrt(q);
  CPoint2D centre{mx - a / 2.0, my - b / 2.0};

  // Radius limits: the centre's offset from the mean scales with the radius.
  bool limited = false;
  // Scaling the offset together with the radius keeps the circle near the points. With r = 10,
  // rmax = 5 and a centre 8 from the mean, the centre ends up 4 from it. The lower limit is
  // applied second and so wins if the two conflict.
  if (r > rmax) {
    centre = CPoint2D{mx + (centre.x - mx) * (rmax / r), my + (centre.y - my) * (rmax / r)};
    r = rmax;
    limited = true;
  }
  if (r < rmin) {
    centre = CPoint2D{mx + (centre.x - mx) * (rmin / r), my + (centre.y - my) * (rmin / r)};
    r = rmin;
    limited = true;
  }
  if (limited && constraints != nullptr) {
    // Back onto the perpendicular bisector of the chord, at the distance where a circle of the
    // limited radius passes through both constraint points.
    const CPoint2D& e1 = (*constraints)[0];
    const CPoint2D& e2 = (*constraints)[1];
    const double lx = e1.x - e2.x;
    const double ly = e1.y - e2.y;
    const double l2 = lx * lx + ly * ly;
    const double d2 = (2.0 * r) * (2.0 * r);
    // A chord longer than the diameter fits in no circle of this radius.
    if (l2 > d2) return false;
    const CPoint2D mid{(e1.x + e2.x) / 2.0, (e1.y + e2.y) / 2.0};
    const double ox = centre.x - mid.x;
    const double oy = centre.y - mid.y;
    const double offsetLength = std::sqrt(ox * ox + oy * oy);
    // A centre on the chord's midpoint gives no direction to move along.
    if (!(offsetLength > 0.0)) return false;
    // Half the chord, the radius and h form a right triangle: radius 5 and chord 6 give √(100 -
    // 36)/2 = 4. Moving along the existing offset keeps the centre on its side of the chord.
    const double h = std::sqrt(d2 - l2) / 2.0;
    centre = CPoint2D{mid.x + ox * h / offsetLength, mid.y + oy * h / offsetLength};
  }

  // Arc angles from the range's end points; the middle point decides which of the two arcs.
  const std::int64_t last = ResolveRangeEnd(points, end);
  double first = AngleOf(points[start], centre);
  double second = AngleOf(points[last], centre);
  // Sorting drops the chain's direction, so startAngle need not belong to the point at start.
  if (second < first) {
    const double t = first;
    first = second;
    second = t;
  }
  const double middle = AngleOf(points[RangeMiddleIndex(start, last)], centre);
  // The middle point lies outside the sorted span when the arc crosses angle 0. Ends at 10° and
  // 350° with the middle at 0° become 350° to 370°, so endAngle stays at or above startAngle but
  // may exceed 2π.
  if (middle < first || middle > second) {
    const double oldFirst = first;
    first = second;
    second = oldFirst + kTwoPi;
  }
  // Members are written only after the last check, so a false return changes none of them. Radius
  // and centre are still in input units here; the calling fit divides them by k.
  radius = r;
  this->centre = centre;
  startAngle = first;
  endAngle = second;
  return true;
}

double CArcFitResult::FitArcToChainRange(const CPointArray& points, double k, std::int64_t start,
                                         std::int64_t end, std::int64_t step,
                                         const CPointArray* constraints, double rmin,
                                         double rmax) {
  valid = 0;
  residual = kLargest;
  const double n = static_cast<double>(CountRangePoints(points, start, end, step));
  double sx = 0.0, sy = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t, const CPoint2D& p) {
    sx += p.x;
    sy += p.y;
  });
  // Working about the mean makes the sums of u and v vanish, which separates c from a and b and
  // leaves a 2 × 2 system.
  const double mx = sx / n;
  const double my = sy / n;
  double suu = 0.0, svv = 0.0, suv = 0.0, suz = 0.0, svz = 0.0, sz = 0.0, szz = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t, const CPoint2D& p) {
    const double u = p.x - mx;
    const double v = p.y - my;
    const double z = -(u * u + v * v);
    suu += u * u;
    svv += v * v;
    suv += u * v;
    suz += u * z;
    svz += v * z;
    sz += z;
    szz += z * z;
  });
  const double det = suu * svv - suv * suv;
  // The limit is absolute, while det grows with the fourth power of the coordinates: doubling them
  // multiplies it by 16. The scale of the input therefore affects which flat arcs are rejected.
  if (det * n < 1e-10) return Fail();  // collinear or too few points

  // z = a·u + b·v + c in least squares (the centred sums of u and v vanish).
  double a = (suz * svv - svz * suv) / det;
  double b = (svz * suu - suz * suv) / det;
  // For (1,0), (-1,0), (0,1) and (0,-1) each z is -1, so a and b are 0 and c is -4/4 = -1, which
  // Finish turns into radius 1.
  double c = sz / n;
  // The misfit is that of z, the circle equation, and not of perpendicular distances as in the
  // line fits.
  double rss = szz - (a * suz + b * svz + c * sz);

  if (constraints != nullptr) {
    // The circle is made to pass through the first two constraint points (Lagrange multipliers
    // on the normal equations).
    const CPoint2D& p1 = (*constraints)[0];
    const CPoint2D& p2 = (*constraints)[1];
    const double u1 = p1.x - mx, v1 = p1.y - my;
    const double u2 = p2.x - mx, v2 = p2.y - my;
    const CMatrix e1 = Column3(u1, v1, 1.0);
    const CMatrix e2 = Column3(u2, v2, 1.0);
    CMatrix e1t(1, 3), e2t(1, 3);
    e1.Transpose(e1t);
    e2.Transpose(e2t);
    const double ze1 = -(u1 * u1 + v1 * v1);
    const double ze2 = -(u2 * u2 + v2 * v2);

    // The normal matrix in the order a, b, c. The elements not assigned are the sums of u and v,
    // which must be 0 here. Its determinant is det · n, the quantity tested above.
    CMatrix normal(3);
    normal.Row(0)[0] = suu;
    normal.Row(0)[1] = suv;
    normal.Row(1)[0] = suv;
    normal.Row(1)[1] = svv;
    normal.Row(2)[2] = n;
    CMatrix normalInverse(3);
    normal.Inverse(normalInverse, true);
    CMatrix w1(3, 1), w2(3, 1);
    normalInverse.Multiply(e1, w1);
    normalInverse.Multiply(e2, w2);

    // G holds the products of the constraint rows with the inverse normal matrix. That inverse is
    // symmetric, so g21 serves for both off-diagonal elements.
    CMatrix g(2, 2);
    const double g11 = Product1x1(e1t, w1);
    const double g21 = Product1x1(e2t, w1);
    const double g22 = Product1x1(e2t, w2);
    g.Row(0)[0] = g11;
    g.Row(0)[1] = g21;
    g.Row(1)[0] = g21;
    g.Row(1)[1] = g22;

    CMatrix x = Column3(a, b, c);
    CMatrix rhs(2, 1);
    // How far the free solution misses each constraint. This has to be taken before x is corrected
    // below, because the multipliers are solved from these gaps.
    rhs.Row(0)[0] = ze1 - Product1x1(e1t, x);
    rhs.Row(1)[0] = ze2 - Product1x1(e2t, x);

    CFitWorkspace workspace;
    // Equal constraint points (or others that make G singular) leave the multipliers undefined.
    if (workspace.Prepare(g, false) == kMatrixSingular) return Fail();
    CMatrix multipliers(2, 1);
    workspace.Solve(rhs, multipliers);
    const double l1 = multipliers.Row(0)[0];
    const double l2 = multipliers.Row(1)[0];

    CMatrix t1(3, 1), t2(3, 1);
    w1.Scale(l1, t1);
    w2.Scale(l2, t2);
    x.Add(t1, x);
    x.Add(t2, x);
    a = x.Row(0)[0];
    b = x.Row(1)[0];
    c = x.Row(2)[0];
    rss += l1 * Product1x1(e1t, x) + l2 * Product1x1(e2t, x);
  }

  // The radius limits arrive in output units and are multiplied by k to match the points. The
  // angles need no conversion afterwards.
  if (!Finish(points, start, end, mx, my, a, b, c, constraints, rmin * k, rmax * k)) return Fail();
  radius /= k;
  centre = CPoint2D{centre.x / k, centre.y / k};
  valid = 1;
  residual = std::sqrt(std::fabs(rss / n)) / k;
  return residual;
}

double CArcFitResult::FitArcToChainRangeWeighted(const CPointArray& points, const CVector& weights,
                                                 double k, std::int64_t start, std::int64_t end,
                                                 std::int64_t step) {
  valid = 0;
  residual = kLargest;
  const double n = static_cast<double>(CountRangePoints(points, start, end, step));
  double sw = 0.0, swx = 0.0, swy = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t i, const CPoint2D& p) {
    const double w = weights[i];
    sw += w;
    swx += w * p.x;
    swy += w * p.y;
  });
  if (sw == 0.0) return Fail();
  const double mx = swx / sw;
  const double my = swy / sw;
  // About the weighted mean the weighted sums of u and v vanish, so c again separates from a and
  // b.
  double suu = 0.0, svv = 0.0, suv = 0.0, suz = 0.0, svz = 0.0, sz = 0.0, szz = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t i, const CPoint2D& p) {
    const double w = weights[i];
    const double u = p.x - mx;
    const double v = p.y - my;
    const double z = -(u * u + v * v);
    suu += w * u * u;
    svv += w * v * v;
    suv += w * u * v;
    suz += w * u * z;
    svz += w * v * z;
    sz += w * z;
    szz += w * z * z;
  });
  const double det = suu * svv - suv * suv;
  // Weights enter this test too: det carries them squared and sw once more, so weights ten times
  // smaller lower the product a thousandfold.
  if (det * sw < 1e-10) return Fail();
  const double a = (suz * svv - svz * suv) / det;
  const double b = (svz * suu - suz * suv) / det;
  const double c = sz / sw;
  const double rss = szz - (a * suz + b * svz + c * sz);
  const double unlimited = std::numeric_limits<double>::infinity();
  // Infinite limits make both radius comparisons false for a finite radius, so the constraint
  // branch, which would need the null array, is not entered.
  if (!Finish(points, start, end, mx, my, a, b, c, nullptr, -unlimited, unlimited)) return Fail();
  radius /= k;
  centre = CPoint2D{centre.x / k, centre.y / k};
  valid = 1;
  residual = std::sqrt(std::fabs(rss / n)) / k;
  return residual;
}
