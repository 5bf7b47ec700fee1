// The vector kernels of the general edge-point extraction and the tables they read.
//
// Both kernels do the pixel work of one band of the band frame (edges/points/edge_band_driver.h) with
// the algorithm of the scalar form and its tables, four pixels per step (SSE2) or sixteen (AVX2).
// Their output differs from the scalar form in these points only:
//   1. the magnitude saturates at 32767 (equal while (dX^2 + dY^2) >> 6 <= 32767);
//   2. the thresholds are clamped to -32768 .. 32767 and compared as 16-bit values;
//   3. the suppression asks Su <= T and Sl <= T + 1 (the scalar form Sl <= T and Su <= T + 1);
//   4. the sub-pixel code is 1 + (128 d) / s, without the rounding term, so at times one lower;
//   5. within a row the seeds come in groups of four columns counted from column 1, the rightmost
//      group (P mod 4 columns when that is not 0, P = W - 2) first, each group left to right;
//   6. a derivative of -32768 counts as -32767 in the angle code;
//   7. AVX2 only: the angle code is written for all sixteen pixels of a window that holds a pixel
//      above the low threshold (the SSE2 kernel writes it only for those pixels).
// Magnitudes, interpolated values and square-root indices of 32767 and more read the last entry
// of the square-root table.
//
// The kernels allocate nothing and take no lock; they write the magnitude image in the band's
// rows (except the two leading rows of a band below another, which they keep in `leadingRows`),
// the angle and mask images in the band's marked rows, the seeds into `seedStorage` and the two
// counts.
#pragma once

#include <cstdint>

#include "edges/points/edge_point_tables.h"

class CEdgeBandTaskRecord;

// Tables of the vector kernels, derived from the scalar tables once (safe from any thread).
//   weights[k] for k = code % 128: eight Q14 weights laid out for pairwise multiply-adds,
//     k = 0 .. 63:   (W0, W1, W1, W0, W2, W3, W3, W2)
//     k = 64 .. 127: (W1, W3, W3, W1, W0, W2, W2, W0)
//   with W0 .. W3 the scalar interpolation weights of the same code; for a pixel at column c:
//     k < 64:  Su = w0 U(c) + w1 U(c+1) + w4 M(c) + w5 M(c+1), Sl = w2 D(c-1) + w3 D(c) + w6 M(c-1) + w7 M(c)
//     k >= 64: Su = w0 U(c-1) + w1 U(c) + w4 M(c-1) + w5 M(c), Sl = w2 D(c) + w3 D(c+1) + w6 M(c) + w7 M(c+1)
//   (U, M, D the magnitudes of the rows above, of the pixel's own row and below): the values Su
//   and Sl of the scalar form.
//   reciprocal32 and arctangent32: the scalar reciprocal and arctangent tables widened to 32 bits
//   for gathered loads.
struct CEdgeGeneralSimdTables {
  alignas(32) std::int16_t weights[128][8];
  alignas(32) std::int32_t reciprocal32[256];
  alignas(32) std::int32_t arctangent32[130];
  const CEdgePointTables* scalar = nullptr;
};
const CEdgeGeneralSimdTables& GetEdgeGeneralSimdTables();

// The pixel work of band `band` of the record: s and R from the band frame; for each seed the
// address of its mask byte goes to seedStorage[*seedCount] and *seedCount grows by 1; *markedCount
// grows by 1 per marked pixel. leadingRows (2 x W magnitudes) is used for band rows 0 and 1 of a
// band other than the first, and may be null for the first band.
// The SSE2 kernel needs W >= 6; the AVX2 kernel W >= 18 and a processor with AVX2.
// Both return 0.
std::int64_t ExtractEdgePointsBandKernelSse2(std::int32_t band, const CEdgeBandTaskRecord& record,
                                             std::uint8_t** seedStorage, std::int64_t* markedCount,
                                             std::int64_t* seedCount, std::uint16_t* leadingRows);
std::int64_t ExtractEdgePointsBandAvx2(std::int32_t band, const CEdgeBandTaskRecord& record, std::uint8_t** seedStorage,
                                       std::int64_t* markedCount, std::int64_t* seedCount, std::uint16_t* leadingRows);

inline constexpr std::int64_t kEdgeBandMinimumWidthSse2 = 6;
inline constexpr std::int64_t kEdgeBandMinimumWidthAvx2 = 18;
