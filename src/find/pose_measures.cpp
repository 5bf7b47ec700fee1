/*
 * Reduces gradients and magnitudes to small integers, so that points of two images can be compared
 * by table lookups. Derivatives, given or taken by a Sobel kernel, become a direction code, and
 * two codes become a distance and then a similarity from 0 to 1. Magnitudes pass through the
 * square-root table before the magnitude factor weighs them. The tables are function-local
 * statics, built on first use and only read afterwards.
 */
#include "find/pose_measures.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

const CDirectionTables& BuildDirectionTables() {
  static const CDirectionTables tables = [] {
    CDirectionTables t{};
    t.reciprocal[0] = 0;
    // 65536 would not fit in 16 bits, hence the smaller entry.
    t.reciprocal[1] = 65535;
    for (int k = 2; k < 256; ++k) t.reciprocal[k] = static_cast<std::uint16_t>(std::lround(65536.0 / k));
    for (int i = 0; i <= 64; ++i) {
      t.arctangent[i] = static_cast<std::uint8_t>(std::floor(std::atan(i / 64.0) * 128.0 / kPi));
    }
    for (int j = 0; j <= 64; ++j) t.arctangent[65 + j] = static_cast<std::uint8_t>(64 - t.arctangent[j]);
    return t;
  }();
  return tables;
}

struct CSquareRootTable {
  std::uint16_t entries[32768];
};

}  // namespace

const CDirectionTables& GetDirectionTables() { return BuildDirectionTables(); }

// Divides the smaller magnitude by the larger through the tables, then places the angle by
// quadrant. For (3, -4) the pair scales to 96 and 128, i becomes 48 + 65, and the code is 64 - 26
// = 38.
std::int32_t DirectionCodeFromDerivatives(std::int64_t gx, std::int64_t gy) {
  const CDirectionTables& t = GetDirectionTables();
  const std::int32_t q = 2 * (gy > 0 ? 1 : 0) + (gx < 0 ? 1 : 0);
  const std::uint64_t ax = static_cast<std::uint64_t>(gx < 0 ? -gx : gx);
  const std::uint64_t ay = static_cast<std::uint64_t>(gy < 0 ? -gy : gy);
  std::uint64_t big = ax >= ay ? ax : ay;
  std::uint64_t small = ax >= ay ? ay : ax;
  if (big == 0) return 0;
  // Raises the top bit to 16 or higher, so the shifts by highest - 7 below cannot be negative.
  big <<= 16;
  small <<= 16;
  std::int32_t highest = 63;
  while ((big >> highest) == 0) --highest;
  big >>= highest - 7;
  small >>= highest - 7;
  std::uint64_t i = (t.reciprocal[big] * small + 561) >> 10;
  if (i > 64) i = 64;
  if (ax < ay) i += 65;
  static constexpr std::int32_t kSign[4] = {1, -1, -1, 1};
  static constexpr std::int32_t kBase[4] = {0, 128, 0, 128};
  return (t.arctangent[i] * kSign[q] + kBase[q]) & 255;
}

// Codes 250 and 10 differ by 240, which is 16 the short way round and 112 from opposite.
std::int32_t DirectionCodeDistance(std::int32_t code1, std::int32_t code2, std::int32_t polarityMode) noexcept {
  const std::int32_t d = std::abs(code1 - code2);
  const std::int32_t same = d < 256 - d ? d : 256 - d;
  const std::int32_t reverse = std::abs(d - 128);
  switch (polarityMode) {
    case 0: return same;
    case 1: return reverse;
    case 3: return same < reverse ? same : reverse;
    default: return d;
  }
}

double DirectionSimilarity(std::int32_t code1, std::int32_t code2, std::int32_t polarityMode) noexcept {
  std::int32_t distance = DirectionCodeDistance(code1, code2, polarityMode);
  if (distance > 64) distance = 64;
  return 1.0 - distance / 64.0;
}

std::int32_t SobelDirectionCode(const CImageView<const std::uint8_t>& image, std::int64_t x, std::int64_t y) {
  const auto at = [&](std::int64_t dx, std::int64_t dy) -> std::int64_t { return image.At(x + dx, y + dy); };
  const std::int64_t gx = 2 * (at(1, 0) - at(-1, 0)) + at(1, -1) - at(-1, -1) + at(1, 1) - at(-1, 1);
  const std::int64_t gy = 2 * (at(0, 1) - at(0, -1)) + at(1, 1) + at(-1, 1) - at(1, -1) - at(-1, -1);
  return DirectionCodeFromDerivatives(gx, gy);
}

const std::uint16_t* GetSquareRootTable() {
  static const CSquareRootTable* const table = [] {
    auto* t = new CSquareRootTable;
    for (int v = 0; v < 32768; ++v) t->entries[v] = static_cast<std::uint16_t>(std::lround(256.0 * std::sqrt(v)));
    return t;
  }();
  return table->entries;
}

// The result stays within 0 .. 181, so it can index 256 bins; 100 gives 2560 >> 8 = 10.
std::int32_t MagnitudeValue(double magnitude) noexcept {
  std::int64_t index = 0;
  if (magnitude >= 32767.0) index = 32767;
  else if (magnitude > 0.0) index = static_cast<std::int64_t>(magnitude);
  return GetSquareRootTable()[index] >> 8;
}

double MagnitudeFactor(double value, double gain, double offset, double mean, double own) noexcept {
  const double p = std::round(MagnitudeValue(value) * gain + offset);
  if (p >= mean) return 1.0;
  const double o = MagnitudeValue(own);
  if (o > mean) return 0.0;
  // Here p < o <= mean, so the divisor is positive: mean 10, p 4 and o 7 give 0.5.
  if (p < o) return (mean - o) / (mean - p);
  return 1.0;
}
