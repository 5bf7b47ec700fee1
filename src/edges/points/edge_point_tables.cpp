/*
 * Precomputes integer tables once and turns gradients and magnitudes into byte codes with them, so
 * that the per-pixel path needs no trigonometry or square roots. The first call of the accessor
 * builds the tables; the two code functions take them by reference and only read them. The
 * threshold conversions stand apart from the tables and bring floating-point limits into integer
 * range.
 */
#include "edges/points/edge_point_tables.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Nearest integer, halves upwards (the arguments are never negative).
std::int64_t RoundHalfUp(double x) { return static_cast<std::int64_t>(std::floor(x + 0.5)); }

// 128 / pi as the code factor of the module's direction codes (single-precision rounding).
constexpr double kCodeFactor = 40.74366429772945;

CEdgePointTables* BuildTables() {
  auto* tables = new CEdgePointTables;

  tables->reciprocal[0] = 0;
  tables->reciprocal[1] = 65535;
  // Entry 1 is set apart because 65536 does not fit in 16 bits.
  for (int i = 2; i < 256; ++i) tables->reciprocal[i] = static_cast<std::uint16_t>(RoundHalfUp(65536.0 / i));

  for (int i = 0; i < 64; ++i) {
    tables->arctangent[i] = static_cast<std::uint8_t>(std::floor(std::atan(i / 64.0) * kCodeFactor));
  }
  // atan(1) * 128 / pi is exactly 32; the single-precision factor lands just below it.
  tables->arctangent[64] = 32;
  // Second half, for gradients steeper than 45 degrees: the complement to 64, a quarter turn, so
  // an index offset of 65 replaces a branch.
  for (int j = 0; j <= 64; ++j) tables->arctangent[65 + j] = static_cast<std::uint8_t>(64 - tables->arctangent[j]);

  for (int v = 0; v < CEdgePointTables::kSquareRootEntries; ++v) {
    tables->squareRoot[v] = static_cast<std::uint16_t>(RoundHalfUp(256.0 * std::sqrt(static_cast<double>(v))));
  }

  for (int code = 0; code < 256; ++code) {
    // The weights repeat every quarter turn. They are bilinear, summing to about 16384: code 0
    // puts everything in weight3, code 32 gives 3393, 8192, 1406 and 3393.
    const int k = code % 64;
    const double t = 2.0 * std::numbers::pi * k / 256.0;
    const double c = std::cos(t);
    const double s = std::sin(t);
    tables->weight0[code] = static_cast<std::int16_t>(RoundHalfUp(16384.0 * (1.0 - c) * s));
    tables->weight1[code] = static_cast<std::int16_t>(RoundHalfUp(16384.0 * c * s));
    tables->weight2[code] = static_cast<std::int16_t>(RoundHalfUp(16384.0 * (1.0 - c) * (1.0 - s)));
    tables->weight3[code] = static_cast<std::int16_t>(RoundHalfUp(16384.0 * c * (1.0 - s)));
  }
  return tables;
}

}  // namespace

const CEdgePointTables& GetEdgePointTables() {
  // Built once and kept for the life of the process.
  static const CEdgePointTables* const tables = BuildTables();
  return *tables;
}

std::uint8_t EdgeAngleCode(const CEdgePointTables& tables, std::int16_t gx, std::int16_t gy) {
  const int quadrant = 2 * (gy < 0 ? 1 : 0) + (gx < 0 ? 1 : 0);
  // 16-bit absolute values, sign-extended and compared as unsigned 64-bit numbers.
  const auto abs16 = [](std::int16_t v) {
    const auto magnitude = static_cast<std::int16_t>(static_cast<std::uint16_t>(v < 0 ? -static_cast<int>(v) : v));
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude));
  };
  const std::uint64_t ax = abs16(gx);
  const std::uint64_t ay = abs16(gy);
  std::uint64_t big = ax;
  std::uint64_t small = ay;
  int offset = 0;
  if (ax < ay) {
    big = ay;
    small = ax;
    offset = 65;
  }
  int index = 0;
  const std::uint64_t scaledBig = big << 16;
  // A zero gradient skips the division, since it has no highest bit to normalise by, and ends as
  // code 0.
  if (scaledBig != 0) {
    const int highBit = 63 - std::countl_zero(scaledBig);
    const int shift = highBit - 7;
    const std::uint64_t n = scaledBig >> shift;  // 128 .. 255
    const std::uint64_t v = (small << 16) >> shift;
    // The ratio small / big in 64ths, at most 64. For (100, -50), n = 200 and v = 100 give (328 *
    // 100 + 561) >> 10 = 32, arctangent 18 and code 18.
    index = static_cast<int>((tables.reciprocal[n] * v + 561) >> 10);
  }
  index += offset;
  const int a = tables.arctangent[index];
  static constexpr int kFactor[4] = {-1, 1, 1, -1};
  static constexpr int kBase[4] = {0, 128, 0, 128};
  // The mask wraps negative results: -18 becomes 238.
  return static_cast<std::uint8_t>((a * kFactor[quadrant] + kBase[quadrant]) & 0xFF);
}

std::uint8_t EdgeSubPixelCode(const CEdgePointTables& tables, std::uint32_t m, std::int32_t sl, std::int32_t su) {
  constexpr std::int64_t kLast = CEdgePointTables::kSquareRootEntries - 1;
  const auto root = [&tables](std::int64_t index) {
    if (index < 0) index = 0;
    if (index > kLast) index = kLast;
    return static_cast<std::int64_t>(tables.squareRoot[index]);
  };
  const std::int64_t t0 = root(m);
  const std::int64_t tl = root(sl >> 14);
  const std::int64_t tu = root(su >> 14);
  const std::int64_t d = t0 - tl;
  const std::int64_t s = 2 * t0 - tl - tu;
  // Equal roots have no vertex and would divide by zero, so the code is the centre.
  if (s == 0) return 65;
  // With neither side above the centre, d lies in 0 .. s, which bounds the code to 1 .. 129.
  // Magnitudes 100, 81 (lower) and 64 (upper) give d = 256, s = 768 and code 44, towards the lower
  // side.
  return static_cast<std::uint8_t>(((s >> 1) + 128 * d) / s + 1);
}

std::int64_t TruncateThreshold64(double value) {
  // Tested first because NaN fails both range comparisons and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return std::numeric_limits<std::int64_t>::min();
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int16_t ClampThreshold16(double value) {
  if (std::isnan(value)) return -32768;
  if (value >= 32767.0) return 32767;
  if (value < -32768.0) return -32768;
  return static_cast<std::int16_t>(value);
}
