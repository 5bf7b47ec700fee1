/*
 * Multiplies a length factor, a length-ratio term, an angle term and a multiplier into one score,
 * leaving early with 0 when lengths or angles differ too much. A weak length ratio is accepted
 * only if both features have angles that agree closely.
 */
#include "find/feature_pair_score.h"

#include <cmath>

namespace {

constexpr double kEightDegrees = 0.13962634015955;  // radians, as stored

double PositivePart(double v) noexcept { return v > 0.0 ? v : 0.0; }

}  // namespace

double ComputeFeaturePairScore(const PairScoreCallback& callback, const CScoredFeature& a, const CScoredFeature& b,
                               double k1, double k2, double k3) {
  const double la = a.length;
  const double lb = b.length;
  if (!(la > 0.0) || !(lb > 0.0)) return 0.0;
  const double r = 1.0 - std::fabs(la - lb) / (la > lb ? la : lb);
  const bool permissive = callback.IsPermissive();
  if (r < (permissive ? 0.25 : 0.5)) return 0.0;
  const bool weak = r < (permissive ? 0.5 : 0.9);
  const double lengthFactor = lb * k1 * 0.9 + 0.1;

  double angleTerm = 0.0;
  double multiplier = 0.0;
  if (a.hasAngle != 0 && b.hasAngle != 0) {
    const double tolerance = (2.0 - k3 * b.angleTolerance) * kEightDegrees;
    const double d = std::fabs(a.angle - b.angle);
    if (d > 5.0 * tolerance) return 0.0;
    if (weak && d > 2.0 * tolerance) return 0.0;
    const double q = d / tolerance;
    // Three ramps that end at q = 10, 10/3 and 1: q = 0 gives 1, q = 1 gives 0.225 + 0.245 = 0.47.
    const double s = (1.0 - 0.1 * q) * 0.25 + 0.35 * PositivePart(1.0 - 0.3 * q) + 0.4 * PositivePart(1.0 - q);
    angleTerm = s * (k2 * b.weight * 0.9 + 0.1);
    multiplier = 1.0;
  } else {
    if (weak) return 0.0;
    angleTerm = 0.5;
    multiplier = b.hasAngle != 0 ? 0.45 : 0.5;
  }
  // Strict lengths 8 and 10 give r = 0.8, e1 = 0.05, e2 = 0 and a ratio term of 0.24 + 0.07 =
  // 0.31.
  const double e1 = PositivePart(r - (permissive ? 0.5 : 0.75));
  const double e2 = PositivePart(r - (permissive ? 0.75 : 0.9));
  return lengthFactor * (0.3 * r + 0.35 * 4.0 * e1 + 0.35 * 10.0 * e2) * angleTerm * multiplier;
}
