// The integer conversions that the angle-step voting and the refinement voting share: rounding
// half away from zero and truncation toward zero, both answering 0 outside +-9e15, and
// saturation to 16 bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vote_rounding {

inline std::int64_t RoundAwayFromZero(double v) noexcept {
  const double r = v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  if (!(r > -9.0e15 && r < 9.0e15)) return 0;
  return static_cast<std::int64_t>(r);
}

inline std::int64_t TruncToInt(double v) noexcept {
  if (!(v > -9.0e15 && v < 9.0e15)) return 0;
  return static_cast<std::int64_t>(v);
}

inline std::int16_t Saturate16(std::int64_t v) noexcept {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

}  // namespace vote_rounding
