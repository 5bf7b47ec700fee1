// The small arithmetic of the controlled modes' level geometry: truncation and rounding of
// doubles to cells (saturating outside the 64-bit range, so a wild value cannot overflow), powers
// of two of level differences, and the map of a coordinate between two levels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/typed_value.h"

// trunc(v) as a 64-bit integer; values beyond the range (and NaN) saturate.
inline std::int64_t TruncToCell(double v) noexcept { return DoubleToInt64(v); }

// v rounded half away from zero, saturating.
inline std::int64_t RoundToCell(double v) noexcept { return DoubleToInt64(v >= 0.0 ? v + 0.5 : v - 0.5); }

// 2^e for a level difference e.
inline double PowerOfTwo(std::int64_t e) noexcept {
  return std::ldexp(1.0, static_cast<int>(std::clamp<std::int64_t>(e, -2000, 2000)));
}

// A coordinate of one level at the level whose cells are s times smaller: (v + 0.5) s - 0.5.
inline double ScaleToLevel(double v, double s) noexcept { return (v + 0.5) * s - 0.5; }
