/*
 * Tests ellipses against the limits of one model and places their reference point, keeping no
 * state between calls. An orientation counts modulo pi, but the reference point sits on one side
 * of the centre. The reachability test therefore tries both directions and the placement settles
 * on one, both from the same scaled and rotated offset.
 */
#include "simpleshape/finder/shape_ellipse_rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kOpen = CShapeSearchSetup::kOpen;
constexpr double kEpsilon = 1e-6;

bool AllPositionsOpen(const CShapeModelLimits& limits) noexcept {
  return limits.xMax == kOpen && limits.yMax == kOpen && limits.xMin == -kOpen && limits.yMin == -kOpen;
}

bool InsideGrownBox(const CShapeModelLimits& limits, double x, double y, double grow) noexcept {
  return x > limits.xMin - grow && y > limits.yMin - grow && x < limits.xMax + grow && y < limits.yMax + grow;
}

// The model's offset grows with the radius and turns with the angle. Distance 10 at nominal radius
// 50 gives k = 20 for radius 100, and direction (1, 0) turned by pi/2 gives (0, 20).
CShapePoint ReferenceOffset(const CShapeModelLimits& limits, double radius, double angle) noexcept {
  const double k = limits.referenceDistance * radius / limits.nominalRadius;
  const double dx = limits.referenceDirectionX, dy = limits.referenceDirectionY;
  const double c = std::cos(angle), s = std::sin(angle);
  return CShapePoint{k * (dx * c - dy * s), k * (dx * s + dy * c)};
}

}  // namespace

bool IsRatioWithinRange(const CShapeModelLimits& limits, double q, double t) noexcept {
  const double R = limits.ratioMax, m = limits.ratioMin;
  const bool open = R == kOpen;
  if ((R == 1.0 && q == 1.0) || t > 0.0) return true;
  if (open && m == 1.0) return true;
  // Both ends of the range have a slack of a thousandth. With a minimum of 2, a ratio of 1.999
  // passes (1.999 + 0.002) and 1.99 does not.
  if (m > q + 0.001 * std::max(std::fabs(q), std::fabs(m))) return false;
  if (open) return true;
  return !(q - 0.001 * std::max(std::fabs(q), std::fabs(R)) > R);
}

bool IsAngleWithinRange(const CShapeModelLimits& limits, double a, double q, double t) noexcept {
  if (t > 0.0 || q == 1.0) return true;
  if (limits.angleMax - limits.angleMin >= kPi) return true;
  double mid = (limits.angleMin + limits.angleMax) / 2.0;
  // Taken before the fold, which gets mid as a variable it may change.
  const double half = limits.angleMax - mid + 1e-6;
  FoldAngleDifference(a, mid);
  return std::fabs(a - mid) <= half;
}

double EllipseSizeChange(double rc, double qc, double angle, double r0, double q0, double a0) noexcept {
  double c = angle;
  FoldAngleDifference(a0, c);
  const double d = c - a0;
  const double sd = std::sin(d), cd = std::cos(d);
  // Half the extent of the new ellipse along the old major axis, against the old radius; e2 is the
  // same with the roles exchanged. Two ellipses of radius 100 and ratio 2 at right angles give 50
  // each, so the result is 100.
  const double e1 = std::fabs(r0 - rc * std::sqrt((sd / qc) * (sd / qc) + cd * cd));
  const double e2 = std::fabs(rc - r0 * std::sqrt((sd / q0) * (sd / q0) + cd * cd));
  return 2.0 * std::max(e1, e2);
}

bool IsSeparatedByRatioOrAngle(double ratio, double angle, double otherRatio, double otherAngle,
                               double separationRatio, double separationAngle) noexcept {
  // An off value has to be caught first, since the quotient would pass any negative limit.
  if (separationRatio != kSeparationOff &&
      std::max(ratio, otherRatio) / std::min(ratio, otherRatio) >= separationRatio) {
    return true;
  }
  if (separationAngle == kSeparationOff) return false;
  double c = angle;
  FoldAngleDifference(otherAngle, c);
  return std::fabs(otherAngle - c) >= separationAngle;
}

bool IsEllipseReferenceReachable(const CShapeModelLimits& limits, const CShapePoint& centre, double radius,
                                 double angle, double t) noexcept {
  const double grow = t + kEpsilon;
  if (AllPositionsOpen(limits)) return true;
  if (!(limits.referenceDistance > 0.0)) return InsideGrownBox(limits, centre.x, centre.y, grow);
  double aligned = angle;
  AlignAngleTo(aligned, (limits.angleMin + limits.angleMax) / 2.0);
  const CShapePoint o = ReferenceOffset(limits, radius, aligned);
  const auto inRange = [&](double value) {
    return limits.angleMin - kEpsilon <= value && value <= limits.angleMax + kEpsilon;
  };
  if (inRange(aligned) && InsideGrownBox(limits, centre.x + o.x, centre.y + o.y, grow)) return true;
  // The opposite direction needs an orientation half a turn away that is in range; its offset is
  // the same one negated.
  if (!inRange(aligned + kPi) && !inRange(aligned - kPi)) return false;
  return InsideGrownBox(limits, centre.x - o.x, centre.y - o.y, grow);
}

void PlaceEllipseReference(const CShapeModelLimits& limits, CShapeCandidate& candidate) noexcept {
  const double a = candidate.angle;
  const CShapePoint o = ReferenceOffset(limits, candidate.radius, a);
  candidate.referenceX = candidate.centreX + o.x;
  candidate.referenceY = candidate.centreY + o.y;
  const auto inRange = [&](double value) { return limits.angleMin <= value && value <= limits.angleMax; };
  if (InsideGrownBox(limits, candidate.referenceX, candidate.referenceY, 0.0) &&
      (inRange(a) || inRange(a + kTwoPi) || inRange(a - kTwoPi))) {
    return;
  }
  // The turned angle is brought back by a full turn above pi, so 3.0 becomes about -0.14.
  double turned = a + kPi;
  if (turned > kPi) turned -= kTwoPi;
  candidate.angle = turned;
  candidate.referenceX = candidate.centreX - o.x;
  candidate.referenceY = candidate.centreY - o.y;
}
