// Angle-range tests of a model's search range: the angle difference to the model's search angle
// (less its reference angle) against an interval that may wrap around the half turn.
#pragma once

class CGeoModel;

// The interval test with wrap-around of a difference d in [-pi, pi] against [lo, hi]:
// an interval reaching past pi or below -pi continues on the other side; an interval covering
// the whole turn holds every d.
bool IsAngleInInterval(double d, double lo, double hi) noexcept;

// Whether the angle lies within the model's angle range widened by the tolerance on both sides:
// [-(tolerance + negative delta), tolerance + positive delta] around the model's search angle.
bool IsAngleWithinRange(const CGeoModel& model, double angle, double tolerance) noexcept;

// The same test without the model's deltas: [-tolerance, tolerance] around its search angle.
bool IsAngleWithinTolerance(const CGeoModel& model, double angle, double tolerance) noexcept;
