// CRunningStats: the running mean, extremes, variance and standard deviation of a series of
// values, kept from their count, sum and sum of squares.
#pragma once

#include <cstdint>

// The extremes of a set of statistics without values.
inline constexpr double kStatsEmptyMinimum = -1.7e307;
inline constexpr double kStatsEmptyMaximum = 1.7e307;

class CRunningStats {
 public:
  CRunningStats() noexcept { Clear(); }

  // One more value: count, sum, extremes and sum of squares follow it.
  void Add(double v) noexcept;
  // Mean (with at least one value; otherwise the extremes go back to the empty ones and the mean
  // stays), variance and standard deviation (0 below two values).
  void Finish() noexcept;
  // Mean, sum, count, variance, standard deviation and sum of squares 0; the empty extremes.
  void Clear() noexcept;
  // With restart, Clear; then, without values, the extremes are inverted so that the first Add
  // sets both.
  void Reset(bool restart) noexcept;

  double mean = 0.0;
  double sum = 0.0;
  double minimum = kStatsEmptyMinimum;
  double maximum = kStatsEmptyMaximum;
  std::int64_t count = 0;
  std::int64_t reserved = 0;
  double variance = 0.0;
  double standardDeviation = 0.0;
  double sumOfSquares = 0.0;
};
