// The SSE2 band kernel of the general edge-point extraction: four pixels per step.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_points_general_body.h"
#include "edges/points/edge_points_general_simd.h"

namespace {

// Magnitudes of one row: min(((dX * dX + dY * dY) as unsigned 32-bit) >> 6, 32767).
void MagnitudeRowSse2(const std::int16_t* dx, const std::int16_t* dy, std::uint16_t* out, std::int64_t width) {
  const auto eight = [&](std::int64_t c) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dx + c));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dy + c));
    const __m128i lo = _mm_unpacklo_epi16(x, y);
    const __m128i hi = _mm_unpackhi_epi16(x, y);
    // The pair sums reach at most 2^31, read as unsigned by the logical shift.
    const __m128i sumLo = _mm_srli_epi32(_mm_madd_epi16(lo, lo), 6);
    const __m128i sumHi = _mm_srli_epi32(_mm_madd_epi16(hi, hi), 6);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_packs_epi32(sumLo, sumHi));
  };
  std::int64_t c = 0;
  for (; c + 8 <= width; c += 8) eight(c);
  if (c == width) return;
  if (width >= 8) {
    eight(width - 8);  // the last eight columns, overlapping the step before
    return;
  }
  for (; c < width; ++c) {
    const std::uint32_t sum = static_cast<std::uint32_t>(dx[c] * dx[c]) + static_cast<std::uint32_t>(dy[c] * dy[c]);
    const std::uint32_t m = sum >> 6;
    out[c] = static_cast<std::uint16_t>(m > 32767u ? 32767u : m);
  }
}

std::int32_t LoadPair(const std::uint16_t* p) {
  std::int32_t value = 0;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// Lane bits (bit L for lane L of the low four 16-bit lanes) of a 16-bit compare result.
int LaneBits(__m128i compare) {
  const int bytes = _mm_movemask_epi8(compare);
  return (bytes & 1) | ((bytes >> 1) & 2) | ((bytes >> 2) & 4) | ((bytes >> 3) & 8);
}

class BandSweepSse2 : public edge_points_general::CBandSweepFrame<BandSweepSse2> {
 public:
  BandSweepSse2(std::int32_t band, const CEdgeBandTaskRecord& record, std::uint8_t** seedStorage,
                std::int64_t* markedCount, std::int64_t* seedCount, std::uint16_t* leadingRows)
      : CBandSweepFrame(band, record, seedStorage, markedCount, seedCount, leadingRows),
        m_low(_mm_set1_epi16(ClampThreshold16(record.low))),
        m_high(_mm_set1_epi16(ClampThreshold16(record.high))) {}

  static void SweepMagnitudeRow(const std::int16_t* dx, const std::int16_t* dy, std::uint16_t* out,
                                std::int64_t width) {
    MagnitudeRowSse2(dx, dy, out, width);
  }

  void Run() {
    const std::int64_t rowCount = m_rows.rowCount;
    if (rowCount < 1) return;
    for (std::int64_t j = 0; j < 2 && j < rowCount; ++j) ComputeMagnitudes(j);
    const std::int64_t rem = (m_width - 2) & 3;
    for (std::int64_t j = 1; j <= rowCount - 2; ++j) {
      ComputeMagnitudes(j + 1);
      SetRow(j);
      if (rem > 0) ProcessGroup(m_width - 5, (0xF << (4 - rem)) & 0xF);
      for (std::int64_t c0 = m_width - rem - 5; c0 >= 1; c0 -= 4) ProcessGroup(c0, 0xF);
    }
  }

 private:
  // The four pixels of columns c0 .. c0 + 3 of the current row; only the lanes in laneMask
  // belong to this group.
  void ProcessGroup(std::int64_t c0, int laneMask) {
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_centre + c0));
    const int above = LaneBits(_mm_cmpgt_epi16(m, m_low)) & laneMask;
    if (above == 0) return;
    const int seed = LaneBits(_mm_cmpgt_epi16(m, m_high));

    // Quadrant, absolute values and the larger and smaller component of the four lanes; a
    // derivative of -32768 counts as -32767.
    const __m128i limit = _mm_set1_epi16(-32767);
    const __m128i zero = _mm_setzero_si128();
    const __m128i gx = _mm_max_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_dx + c0)), limit);
    const __m128i gy = _mm_max_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_dy + c0)), limit);
    const __m128i ax = _mm_max_epi16(gx, _mm_sub_epi16(zero, gx));
    const __m128i ay = _mm_max_epi16(gy, _mm_sub_epi16(zero, gy));
    alignas(16) std::int16_t big[8];
    alignas(16) std::int16_t small[8];
    alignas(16) std::int16_t swapped[8];
    alignas(16) std::int16_t negativeX[8];
    alignas(16) std::int16_t negativeY[8];
    alignas(16) std::int16_t magnitudes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(big), _mm_max_epi16(ax, ay));
    _mm_store_si128(reinterpret_cast<__m128i*>(small), _mm_min_epi16(ax, ay));
    _mm_store_si128(reinterpret_cast<__m128i*>(swapped), _mm_cmpgt_epi16(ay, ax));
    _mm_store_si128(reinterpret_cast<__m128i*>(negativeX), _mm_cmplt_epi16(gx, zero));
    _mm_store_si128(reinterpret_cast<__m128i*>(negativeY), _mm_cmplt_epi16(gy, zero));
    _mm_store_si128(reinterpret_cast<__m128i*>(magnitudes), m);

    static constexpr int kFlip[4] = {255, 0, 0, 255};
    static constexpr int kTurn[4] = {0, 128, 0, 128};
    for (int lane = 0; lane < 4; ++lane) {
      if ((above & (1 << lane)) == 0) continue;
      const std::int64_t c = c0 + lane;

      // Angle code from the reciprocal and arctangent tables.
      const int quadrant = (negativeX[lane] & 1) + 2 * (negativeY[lane] & 1);
      int index = swapped[lane] != 0 ? 65 : 0;
      const std::uint32_t scaledBig = static_cast<std::uint32_t>(big[lane]) << 16;
      if (scaledBig != 0) {
        const int shift = (31 - __builtin_clz(scaledBig)) - 7;
        const std::uint32_t n = scaledBig >> shift;  // 128 .. 255
        const std::uint32_t v = (static_cast<std::uint32_t>(small[lane]) << 16) >> shift;
        index += static_cast<int>((m_scalar.reciprocal[n] * v + 561) >> 10);
      }
      const int a = m_scalar.arctangent[index];
      const int code = ((a ^ kFlip[quadrant]) + kTurn[quadrant] - kFlip[quadrant]) & 0xFF;
      m_angle[c] = static_cast<std::uint8_t>(code);

      // Both interpolated values with one multiply-add over (U, U, D, D, M, M, M, M).
      const int k = code & 127;
      const std::int64_t upperAt = k < 64 ? c : c - 1;
      const std::int64_t lowerAt = k < 64 ? c - 1 : c;
      const __m128i values = _mm_setr_epi32(LoadPair(m_up + upperAt), LoadPair(m_down + lowerAt),
                                            LoadPair(m_centre + upperAt), LoadPair(m_centre + lowerAt));
      const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(m_tables.weights[k]));
      const __m128i products = _mm_madd_epi16(values, weights);
      const __m128i sums = _mm_add_epi32(products, _mm_srli_si128(products, 8));
      const auto upper = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
      const auto lower = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 4)));

      // Suppression: the upper point must not exceed the centre, the lower one by more than one.
      const std::uint32_t centre = 16384u * static_cast<std::uint32_t>(magnitudes[lane]);
      if (!(upper < centre + 1 && lower <= centre + 1)) continue;

      Mark(c, (seed & (1 << lane)) != 0, static_cast<std::uint32_t>(magnitudes[lane]), upper, lower);
    }
  }

  const __m128i m_low;
  const __m128i m_high;
};

}  // namespace

std::int64_t ExtractEdgePointsBandKernelSse2(std::int32_t band, const CEdgeBandTaskRecord& record,
                                             std::uint8_t** seedStorage, std::int64_t* markedCount,
                                             std::int64_t* seedCount, std::uint16_t* leadingRows) {
  BandSweepSse2(band, record, seedStorage, markedCount, seedCount, leadingRows).Run();
  return 0;
}
