/*
 * Supplies the 32-byte lane operations for the shared row kernel and exposes its two entry points
 * for them. The unnamed namespace keeps the traits, and with them the kernel's instances, private
 * to this unit.
 */
#include <immintrin.h>

#include "find/accumulator_scan.h"
#include "find/accumulator_scan_kernel.h"

namespace {

struct CAvx2Lanes {
  using Vector = __m256i;
  static constexpr std::int64_t kLanes = 16;
  // The loads are unaligned because the kernel reads the same rows from columns x - 1, x and x +
  // 1.
  static Vector Load(const std::uint16_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  // Maps 0 to -32768 and 65535 to 32767, so the signed comparison orders the votes correctly.
  static Vector Flip(Vector v) noexcept { return _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<short>(0x8000))); }
  static Vector Greater(Vector a, Vector b) noexcept { return _mm256_cmpgt_epi16(a, b); }
  static Vector And(Vector a, Vector b) noexcept { return _mm256_and_si256(a, b); }
  static Vector Or(Vector a, Vector b) noexcept { return _mm256_or_si256(a, b); }
  static Vector AndNot(Vector a, Vector b) noexcept { return _mm256_andnot_si256(a, b); }  // ~a & b
  static std::uint32_t ByteMask(Vector v) noexcept { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
  static bool AllZero(Vector v) noexcept { return _mm256_testz_si256(v, v) != 0; }
};

}  // namespace

std::uint32_t FindPeakCells16(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                              std::int64_t x) noexcept {
  return accumulator_scan_detail::FindPeakLanes<CAvx2Lanes>(up, mid, down, x);
}

// A width of 18 takes one block, columns 1 to 16, and leaves nothing to the scalar test; a width
// of 17 takes none.
std::int64_t FindRowPeaksAvx2(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                              std::int64_t width, std::int64_t* xs, std::int64_t* nextX) noexcept {
  return accumulator_scan_detail::FindRowPeaks<CAvx2Lanes>(up, mid, down, width, xs, nextX);
}
