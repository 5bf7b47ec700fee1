// Lookup tables of the general edge-point extraction and the per-pixel codes computed with them.
//
// The tables are built once, on first use, from the rules that define every entry (round(x) is
// the nearest integer with halves upwards; every value is non-negative):
//   reciprocal[i]   = round(65536 / i) for i = 2 .. 255; [1] = 65535; [0] = 0
//   arctangent[i]   = floor(atan(i / 64) * 128 / pi) for i = 0 .. 64 (0 .. 32);
//   arctangent[65+j] = 64 - arctangent[j] for j = 0 .. 64 (64 down to 32)
//   squareRoot[v]   = round(256 * sqrt(v)) for v = 0 .. 32766 (0 .. 46340)
//   with k = code % 64, t = 2 pi k / 256, c = cos t, s = sin t (Q14, 16384 = 1):
//   weight0 = round(16384 (1 - c) s), weight1 = round(16384 c s),
//   weight2 = round(16384 (1 - c)(1 - s)), weight3 = round(16384 c (1 - s))
// The vector kernels of the general family read the same tables.
#pragma once

#include <cstdint>

struct CEdgePointTables {
  static constexpr int kSquareRootEntries = 32767;

  std::uint16_t reciprocal[256];
  std::uint8_t arctangent[130];
  std::uint16_t squareRoot[kSquareRootEntries];
  std::int16_t weight0[256];
  std::int16_t weight1[256];
  std::int16_t weight2[256];
  std::int16_t weight3[256];
};

// The tables, built on the first call (safe from any thread).
const CEdgePointTables& GetEdgePointTables();

// 8-bit direction code of the gradient (gx, gy), counter-clockwise with the y axis up:
// atan2(-gy, gx) * 128 / pi modulo 256, from the reciprocal and arctangent tables.
// The absolute value of -32768 keeps its 16-bit pattern and, sign-extended, counts as larger
// than any other component.
std::uint8_t EdgeAngleCode(const CEdgePointTables& tables, std::int16_t gx, std::int16_t gy);

// Sub-pixel mask code (1 .. 129, 65 = no offset) of a candidate with magnitude m and the Q14
// interpolated magnitudes sl (lower side) and su (upper side), from the vertex of the parabola
// through their square roots. Every square-root index is clamped to the table, so magnitudes of
// 32767 and more read its last entry.
std::uint8_t EdgeSubPixelCode(const CEdgePointTables& tables, std::uint32_t m, std::int32_t sl, std::int32_t su);

// A threshold truncated towards zero to a 64-bit integer; beyond the range it saturates, and a
// value that is not a number gives the lowest value.
std::int64_t TruncateThreshold64(double value);

// A threshold clamped to -32768 .. 32767 and truncated towards zero to 16 bits; a value that is
// not a number gives -32768.
std::int16_t ClampThreshold16(double value);
