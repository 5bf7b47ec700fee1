/*
 * Measures an angle against a model's search angle and tests the difference against an interval
 * that may run over the half turn. The wrapping brings differences into one turn first, which the
 * interval test relies on.
 */
#include "find/angle_range.h"

#include <numbers>

#include "models/geo_model.h"
#include "numerics/geometry.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The angle difference to the model's search angle, both wrapped one step into [-pi, pi].
double DifferenceToModel(const CGeoModel& model, double angle) noexcept {
  const double reference = WrapAngleOnce(model.GetSearchAngle() - model.GetReferenceAngle());
  // Two angles within [-pi, pi] differ by at most one turn, so a single outer step is enough.
  return WrapAngleOnce(WrapAngleOnce(angle) - reference);
}

}  // namespace

bool IsAngleInInterval(double d, double lo, double hi) noexcept {
  if (lo > -kPi) {
    // With lo = -0.5 and hi = 3.5 the part beyond pi continues up to -2.78: d = -3 is inside, d =
    // -2 is not.
    if (hi >= kPi) return d <= hi - kTwoPi || d >= lo;
    return lo <= d && d <= hi;
  }
  if (hi >= kPi) return true;
  // The mirrored case: lo = -3.5 continues from 2.78 upward.
  if (lo < -kPi) return d >= lo + kTwoPi || d <= hi;
  return lo <= d && d <= hi;  // lo is exactly -pi
}

bool IsAngleWithinRange(const CGeoModel& model, double angle, double tolerance) noexcept {
  const double lo = -(tolerance + model.GetAngleDeltaNegative());
  const double hi = tolerance + model.GetAngleDeltaPositive();
  return IsAngleInInterval(DifferenceToModel(model, angle), lo, hi);
}

bool IsAngleWithinTolerance(const CGeoModel& model, double angle, double tolerance) noexcept {
  return IsAngleInInterval(DifferenceToModel(model, angle), -tolerance, tolerance);
}
