/*
 * Supplies the 16-byte lane operations for the shared row kernel, using SSE2 instructions alone,
 * and exposes the row scan built on them. The traits have to offer the same names and meanings as
 * the wider form, since the kernel is written once for both.
 */
#include <emmintrin.h>

#include "find/accumulator_scan.h"
#include "find/accumulator_scan_kernel.h"

namespace {

struct CSse2Lanes {
  using Vector = __m128i;
  static constexpr std::int64_t kLanes = 8;
  static Vector Load(const std::uint16_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Vector Flip(Vector v) noexcept { return _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000))); }
  static Vector Greater(Vector a, Vector b) noexcept { return _mm_cmpgt_epi16(a, b); }
  static Vector And(Vector a, Vector b) noexcept { return _mm_and_si128(a, b); }
  static Vector Or(Vector a, Vector b) noexcept { return _mm_or_si128(a, b); }
  static Vector AndNot(Vector a, Vector b) noexcept { return _mm_andnot_si128(a, b); }  // ~a & b
  // Each 16-bit lane yields two equal bits, so a peak in lane 3 sets bits 6 and 7.
  static std::uint32_t ByteMask(Vector v) noexcept { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
  static bool AllZero(Vector v) noexcept {
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) == 0xFFFF;
  }
};

}  // namespace

// A width of 10 takes one block, columns 1 to 8, and reads up to column 9 for the right
// neighbours.
std::int64_t FindRowPeaksSse2(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                              std::int64_t width, std::int64_t* xs, std::int64_t* nextX) noexcept {
  return accumulator_scan_detail::FindRowPeaks<CSse2Lanes>(up, mid, down, width, xs, nextX);
}
