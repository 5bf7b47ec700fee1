// The limited logistic weights that shape feature scores, sample coverage, record weights and
// automatic thresholds: 1 / (1 + exp(min(x, kLogisticExponentLimit))), so exp stays finite.
#pragma once

#include <cmath>

// The largest exponent the logistic weights pass to exp.
inline constexpr double kLogisticExponentLimit = 308.25471555;

// 1 + exp(min(x, limit)): the denominator of every limited logistic.
inline double LogisticDenominator(double x) noexcept {
  const double e = x < kLogisticExponentLimit ? x : kLogisticExponentLimit;
  return 1.0 + std::exp(e);
}

// (a - base) / (1 + exp(min(-(c - v) x k, limit))) + base: a on one side of the centre c (below
// it for k > 0), base on the other, their mean at v = c.
inline double LogisticWeight(double a, double base, double c, double k, double v) noexcept {
  return (a - base) / LogisticDenominator(-(c - v) * k) + base;
}

// The product of two logistic weights over the same v: with k1 > 0 > k2 and c1 < c2 a plateau
// near base^2 between the centres, falling to about a1 x base below c1 and a2 x base above c2.
inline double ProductOfLogisticWeights(double a1, double a2, double base, double c1, double c2, double k1,
                                       double k2, double v) noexcept {
  return LogisticWeight(a1, base, c1, k1, v) * LogisticWeight(a2, base, c2, k2, v);
}
