// The ellipse finder's tests on a model's limits: the axis-ratio range, the orientation range
// (an orientation counts modulo pi), the reference point placed along the orientation, the change
// of an ellipse's extent between two orientations and the separation of two results by ratio and
// by angle. The engine's circle tests take over where an ellipse is round or a tolerance is given.
#pragma once

#include "simpleshape/finder/shape_records.h"
#include "simpleshape/shape_search_setup.h"

// The value of a separation that is off.
inline constexpr double kSeparationOff = -9999.0;

// Whether the ratio lies in the model's ratio range (always with a tolerance above 0).
bool IsRatioWithinRange(const CShapeModelLimits& limits, double ratio, double tolerance) noexcept;
// Whether the orientation lies in the model's orientation range modulo pi (always for a round
// ellipse, a tolerance above 0 or a range of at least pi).
bool IsAngleWithinRange(const CShapeModelLimits& limits, double angle, double ratio, double tolerance) noexcept;
// Twice the larger change of extent between the ellipse (radius, ratio, angle) and the old one.
double EllipseSizeChange(double radius, double ratio, double angle, double oldRadius, double oldRatio,
                         double oldAngle) noexcept;
// The ratio and angle part of the separation of two results: whether the ratios differ by at
// least the separation ratio or the orientations (modulo pi) by at least the separation angle.
bool IsSeparatedByRatioOrAngle(double ratio, double angle, double otherRatio, double otherAngle,
                               double separationRatio, double separationAngle) noexcept;
// Whether the reference point of an elongated ellipse (centre, major semi-axis, orientation) can
// lie in the position box grown by the tolerance, with either end of the major axis in front.
bool IsEllipseReferenceReachable(const CShapeModelLimits& limits, const CShapePoint& centre, double radius,
                                 double angle, double tolerance) noexcept;
// The reference point of an elongated candidate along its orientation; the candidate turns by pi
// when the point falls outside the box or the orientation outside the range.
void PlaceEllipseReference(const CShapeModelLimits& limits, CShapeCandidate& candidate) noexcept;
