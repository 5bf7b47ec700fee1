// The AVX2 band kernel of the general edge-point extraction: sixteen pixels per step.
//
// This translation unit is compiled for AVX2: it shares only templates over its own sweep class
// (edges/points/edge_points_general_body.h), so that no AVX2 code can stand in for another unit's.
#include <immintrin.h>

#include <cstdint>

#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_points_general_body.h"
#include "edges/points/edge_points_general_simd.h"

namespace {

// Magnitudes of sixteen columns: min(((dX * dX + dY * dY) as unsigned 32-bit) >> 6, 32767).
inline void MagnitudeSixteen(const std::int16_t* dx, const std::int16_t* dy, std::uint16_t* out) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dx));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dy));
  const __m256i lo = _mm256_unpacklo_epi16(x, y);
  const __m256i hi = _mm256_unpackhi_epi16(x, y);
  // The pair sums reach at most 2^31, read as unsigned by the logical shift.
  const __m256i sumLo = _mm256_srli_epi32(_mm256_madd_epi16(lo, lo), 6);
  const __m256i sumHi = _mm256_srli_epi32(_mm256_madd_epi16(hi, hi), 6);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(sumLo, sumHi));
}

// A row of at least 16 columns; the last step overlaps the one before.
void MagnitudeRowAvx2(const std::int16_t* dx, const std::int16_t* dy, std::uint16_t* out, std::int64_t width) {
  std::int64_t c = 0;
  for (; c + 16 <= width; c += 16) MagnitudeSixteen(dx + c, dy + c, out + c);
  if (c < width) MagnitudeSixteen(dx + width - 16, dy + width - 16, out + width - 16);
}

// Angle codes of eight lanes (32-bit) from their derivatives.
inline __m256i AngleCodesEight(const CEdgeGeneralSimdTables& tables, __m256i gx, __m256i gy) {
  const __m256i limit = _mm256_set1_epi32(-32767);
  gx = _mm256_max_epi32(gx, limit);
  gy = _mm256_max_epi32(gy, limit);
  const __m256i quadrant =
      _mm256_add_epi32(_mm256_srli_epi32(gx, 31), _mm256_slli_epi32(_mm256_srli_epi32(gy, 31), 1));
  const __m256i ax = _mm256_abs_epi32(gx);
  const __m256i ay = _mm256_abs_epi32(gy);
  const __m256i swapped = _mm256_cmpgt_epi32(ay, ax);
  const __m256i big = _mm256_max_epi32(ax, ay);
  const __m256i small = _mm256_min_epi32(ax, ay);
  const __m256i offset = _mm256_and_si256(swapped, _mm256_set1_epi32(65));

  // Highest set bit of big (below 2^15) from the exponent of its exact float value; the shift
  // h - 7 for h the highest bit of big x 65536. For big = 0 the shift count is out of range and
  // both shifted values become 0, which selects reciprocal[0] = 0 and index 0.
  const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(big)), 23);
  const __m256i shift = _mm256_add_epi32(exponent, _mm256_set1_epi32(9 - 127));
  const __m256i n = _mm256_srlv_epi32(_mm256_slli_epi32(big, 16), shift);  // 128 .. 255
  const __m256i v = _mm256_srlv_epi32(_mm256_slli_epi32(small, 16), shift);
  const __m256i reciprocal = _mm256_i32gather_epi32(tables.reciprocal32, n, 4);
  const __m256i index = _mm256_add_epi32(
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(reciprocal, v), _mm256_set1_epi32(561)), 10), offset);
  const __m256i a = _mm256_i32gather_epi32(tables.arctangent32, index, 4);

  // code = (a F[q] + G[q]) modulo 256 with F = (-1, 1, 1, -1) and G = (0, 128, 0, 128).
  const __m256i factors = _mm256_setr_epi32(-1, 1, 1, -1, -1, 1, 1, -1);
  const __m256i turns = _mm256_setr_epi32(0, 128, 0, 128, 0, 128, 0, 128);
  const __m256i f = _mm256_permutevar8x32_epi32(factors, quadrant);
  const __m256i g = _mm256_permutevar8x32_epi32(turns, quadrant);
  return _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(a, f), g), _mm256_set1_epi32(255));
}

class BandSweepAvx2 : public edge_points_general::CBandSweepFrame<BandSweepAvx2> {
 public:
  BandSweepAvx2(std::int32_t band, const CEdgeBandTaskRecord& record, std::uint8_t** seedStorage,
                std::int64_t* markedCount, std::int64_t* seedCount, std::uint16_t* leadingRows)
      : CBandSweepFrame(band, record, seedStorage, markedCount, seedCount, leadingRows),
        m_low(_mm256_set1_epi16(ClampThreshold16(record.low))),
        m_high(_mm256_set1_epi16(ClampThreshold16(record.high))) {}

  static void SweepMagnitudeRow(const std::int16_t* dx, const std::int16_t* dy, std::uint16_t* out,
                                std::int64_t width) {
    MagnitudeRowAvx2(dx, dy, out, width);
  }

  void Run() {
    const std::int64_t rowCount = m_rows.rowCount;
    if (rowCount < 1) return;
    for (std::int64_t j = 0; j < 2 && j < rowCount; ++j) ComputeMagnitudes(j);
    const std::int64_t inner = m_width - 2;  // columns 1 .. W - 2
    const std::int64_t fullWindows = inner / 16;
    for (std::int64_t j = 1; j <= rowCount - 2; ++j) {
      ComputeMagnitudes(j + 1);
      SetRow(j);
      // The last window covers the last sixteen columns and owns those beyond the full windows.
      if (inner % 16 != 0) ProcessWindow(m_width - 17, 16 * fullWindows + 1);
      for (std::int64_t w = fullWindows - 1; w >= 0; --w) ProcessWindow(16 * w + 1, 16 * w + 1);
    }
  }

 private:
  static __m256i Load(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

  // The sixteen pixels of columns c0 .. c0 + 15; the window marks only its columns from
  // firstOwned on (the others belong to the full window to its left).
  void ProcessWindow(std::int64_t c0, std::int64_t firstOwned) {
    const __m256i m = Load(m_centre + c0);
    const __m256i aboveLow = _mm256_cmpgt_epi16(m, m_low);
    if (_mm256_movemask_epi8(aboveLow) == 0) return;
    const auto seed = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(m, m_high)));

    // Angle codes of all sixteen lanes, in column order.
    const __m256i gx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_dx + c0));
    const __m256i gy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_dy + c0));
    const __m256i codesLo = AngleCodesEight(m_tables, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(gx)),
                                            _mm256_cvtepi16_epi32(_mm256_castsi256_si128(gy)));
    const __m256i codesHi = AngleCodesEight(m_tables, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(gx, 1)),
                                            _mm256_cvtepi16_epi32(_mm256_extracti128_si256(gy, 1)));
    const __m256i codes = _mm256_permute4x64_epi64(_mm256_packs_epi32(codesLo, codesHi), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i codeBytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(codes, codes), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m_angle + c0), _mm256_castsi256_si128(codeBytes));

    // Neighbours: k = code % 128 below 64 takes the points right of the lane above and left of it
    // below, 64 and more the mirrored ones.
    const __m256i mirrored = _mm256_cmpeq_epi16(_mm256_and_si256(codes, _mm256_set1_epi16(64)), _mm256_set1_epi16(64));
    const __m256i upLeft = Load(m_up + c0 - 1);
    const __m256i up = Load(m_up + c0);
    const __m256i upRight = Load(m_up + c0 + 1);
    const __m256i left = Load(m_centre + c0 - 1);
    const __m256i right = Load(m_centre + c0 + 1);
    const __m256i downLeft = Load(m_down + c0 - 1);
    const __m256i down = Load(m_down + c0);
    const __m256i downRight = Load(m_down + c0 + 1);
    const __m256i ua = _mm256_blendv_epi8(up, upLeft, mirrored);
    const __m256i ub = _mm256_blendv_epi8(upRight, up, mirrored);
    const __m256i ma = _mm256_blendv_epi8(m, left, mirrored);
    const __m256i mb = _mm256_blendv_epi8(right, m, mirrored);
    const __m256i da = _mm256_blendv_epi8(downLeft, down, mirrored);
    const __m256i db = _mm256_blendv_epi8(down, downRight, mirrored);
    const __m256i mc = _mm256_blendv_epi8(left, m, mirrored);
    const __m256i md = _mm256_blendv_epi8(m, right, mirrored);

    // Weight pairs in the lane order of the 16-bit unpacks: (w0, w1), (w2, w3), (w4, w5), (w6, w7)
    // of each lane's entry, from one load of the entry per column brought into lanes by a 4 x 4
    // transpose of 32-bit pairs (the low 128 bits of the unpacks hold columns 0 .. 3 or 4 .. 7,
    // the high ones 8 .. 11 or 12 .. 15).
    const __m256i zero = _mm256_setzero_si256();
    alignas(32) std::uint16_t k[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), _mm256_and_si256(codes, _mm256_set1_epi16(127)));
    const auto entry = [&](int lane) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(&m_tables.weights[k[lane]][0]));
    };
    struct WeightPairs {
      __m256i w01, w23, w45, w67;
    };
    const auto weightPairs = [&](int firstColumn) {
      __m128i pairs[2][4];
      for (int half = 0; half < 2; ++half) {
        const int c = firstColumn + 8 * half;
        const __m128i ra = entry(c);
        const __m128i rb = entry(c + 1);
        const __m128i rc = entry(c + 2);
        const __m128i rd = entry(c + 3);
        const __m128i t0 = _mm_unpacklo_epi32(ra, rb);
        const __m128i t1 = _mm_unpacklo_epi32(rc, rd);
        const __m128i t2 = _mm_unpackhi_epi32(ra, rb);
        const __m128i t3 = _mm_unpackhi_epi32(rc, rd);
        pairs[half][0] = _mm_unpacklo_epi64(t0, t1);
        pairs[half][1] = _mm_unpackhi_epi64(t0, t1);
        pairs[half][2] = _mm_unpacklo_epi64(t2, t3);
        pairs[half][3] = _mm_unpackhi_epi64(t2, t3);
      }
      const auto join = [&](int i) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[0][i]), pairs[1][i], 1);
      };
      return WeightPairs{join(0), join(1), join(2), join(3)};
    };
    const auto interpolate = [&](const WeightPairs& w, __m256i uPair, __m256i mPair, __m256i dPair, __m256i nPair,
                                 __m256i* upper, __m256i* lower) {
      *upper = _mm256_add_epi32(_mm256_madd_epi16(uPair, w.w01), _mm256_madd_epi16(mPair, w.w45));
      *lower = _mm256_add_epi32(_mm256_madd_epi16(dPair, w.w23), _mm256_madd_epi16(nPair, w.w67));
    };
    __m256i upperLo, lowerLo, upperHi, lowerHi;
    interpolate(weightPairs(0), _mm256_unpacklo_epi16(ua, ub), _mm256_unpacklo_epi16(ma, mb),
                _mm256_unpacklo_epi16(da, db), _mm256_unpacklo_epi16(mc, md), &upperLo, &lowerLo);
    interpolate(weightPairs(4), _mm256_unpackhi_epi16(ua, ub), _mm256_unpackhi_epi16(ma, mb),
                _mm256_unpackhi_epi16(da, db), _mm256_unpackhi_epi16(mc, md), &upperHi, &lowerHi);

    // The suppression of all sixteen lanes at once, as unsigned 32-bit comparisons:
    // Su <= 16384 M and Sl <= 16384 M + 1.
    const auto passing = [&](__m256i upperHalf, __m256i lowerHalf, __m256i magnitudeHalf) {
      const __m256i centre = _mm256_slli_epi32(magnitudeHalf, 14);
      const __m256i centrePlusOne = _mm256_add_epi32(centre, _mm256_set1_epi32(1));
      const __m256i upperOk = _mm256_cmpeq_epi32(_mm256_max_epu32(upperHalf, centre), centre);
      const __m256i lowerOk = _mm256_cmpeq_epi32(_mm256_max_epu32(lowerHalf, centrePlusOne), centrePlusOne);
      return _mm256_and_si256(upperOk, lowerOk);
    };
    const __m256i passLo = passing(upperLo, lowerLo, _mm256_unpacklo_epi16(m, zero));
    const __m256i passHi = passing(upperHi, lowerHi, _mm256_unpackhi_epi16(m, zero));
    // The packs bring the lanes of the unpacks back into column order.
    const __m256i pass16 = _mm256_and_si256(_mm256_packs_epi32(passLo, passHi), aboveLow);
    const __m128i passBytes = _mm_packs_epi16(_mm256_castsi256_si128(pass16), _mm256_extracti128_si256(pass16, 1));
    // One bit per lane, the lanes before the first owned column dropped.
    const std::uint32_t marked =
        static_cast<std::uint32_t>(_mm_movemask_epi8(passBytes)) & (0xFFFFu << static_cast<int>(firstOwned - c0));
    if (marked == 0) return;

    alignas(32) std::uint32_t upper[16];
    alignas(32) std::uint32_t lower[16];
    alignas(32) std::uint16_t magnitudes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(upper), _mm256_permute2x128_si256(upperLo, upperHi, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(upper + 8), _mm256_permute2x128_si256(upperLo, upperHi, 0x31));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lower), _mm256_permute2x128_si256(lowerLo, lowerHi, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lower + 8), _mm256_permute2x128_si256(lowerLo, lowerHi, 0x31));
    _mm256_store_si256(reinterpret_cast<__m256i*>(magnitudes), m);

    // Groups of four columns counted from the first owned column, the rightmost first, each
    // from left to right.
    const std::int64_t last = c0 + 15;
    std::int64_t groupStart = firstOwned + (last - firstOwned) / 4 * 4;
    for (; groupStart >= firstOwned; groupStart -= 4) {
      const auto firstLane = static_cast<int>(groupStart - c0);
      std::uint32_t group = (marked >> firstLane) & 0xFu;
      while (group != 0) {
        const int lane = firstLane + __builtin_ctz(group);
        group &= group - 1;
        Mark(c0 + lane, (seed & (1u << (2 * lane))) != 0, magnitudes[lane], upper[lane], lower[lane]);
      }
    }
  }

  const __m256i m_low;
  const __m256i m_high;
};

}  // namespace

std::int64_t ExtractEdgePointsBandAvx2(std::int32_t band, const CEdgeBandTaskRecord& record, std::uint8_t** seedStorage,
                                       std::int64_t* markedCount, std::int64_t* seedCount, std::uint16_t* leadingRows) {
  BandSweepAvx2(band, record, seedStorage, markedCount, seedCount, leadingRows).Run();
  return 0;
}
