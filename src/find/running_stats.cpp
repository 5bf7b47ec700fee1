/*
 * Keeps a series as running sums without storing its values; Finish must follow the last Add
 * before mean, variance or deviation are read.
 */
#include "find/running_stats.h"

#include <cmath>

void CRunningStats::Add(double v) noexcept {
  count += 1;
  sum += v;
  if (v > maximum) maximum = v;
  if (v < minimum) minimum = v;
  sumOfSquares += v * v;
}

void CRunningStats::Finish() noexcept {
  const double n = static_cast<double>(count);
  if (count >= 1) {
    mean = sum / n;
  } else {
    minimum = kStatsEmptyMinimum;
    maximum = kStatsEmptyMaximum;
  }
  if (count < 2) {
    variance = 0.0;
    standardDeviation = 0.0;
    return;
  }
  // The sample variance: 2 and 4 give (2 * 20 - 36) / 2 = 2. Rounding can push the difference
  // below zero, so fabs keeps the root defined.
  variance = std::fabs((n * sumOfSquares - sum * sum) / ((n - 1.0) * n));
  standardDeviation = std::sqrt(variance);
}

void CRunningStats::Clear() noexcept {
  mean = 0.0;
  sum = 0.0;
  count = 0;
  variance = 0.0;
  standardDeviation = 0.0;
  sumOfSquares = 0.0;
  minimum = kStatsEmptyMinimum;
  maximum = kStatsEmptyMaximum;
}

void CRunningStats::Reset(bool restart) noexcept {
  if (restart) Clear();
  if (count == 0) {
    minimum = kStatsEmptyMaximum;
    maximum = kStatsEmptyMinimum;
  }
}
