/*
 * Vector forms of the row operations, each handling whole blocks and passing the rest of the row
 * to its scalar twin, so the results agree for widths of any size. The running maximum goes
 * through both parts, which lets a caller chain rows.
 */
#include <immintrin.h>

#include "find/angle_step_image.h"

std::int32_t LargestRowCellAvx2(const std::int32_t* row, std::int64_t width, std::int32_t m) noexcept {
  std::int64_t x = 0;
  if (width >= 8) {
    // Every lane starts at m, so the maximum of the earlier rows takes part in the fold below.
    __m256i best = _mm256_set1_epi32(m);
    for (; x + 8 <= width; x += 8) {
      best = _mm256_max_epi32(best, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)));
    }
    // Folds eight lanes to four, then two, then one; the final value is in the lowest lane.
    __m128i half = _mm_max_epi32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    half = _mm_max_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_max_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_cvtsi128_si32(half);
  }
  return LargestRowCellScalar(row + x, width - x, m);
}

void ShiftedRowCountsAvx2(const std::int32_t* in, std::uint16_t* out, std::int64_t width, std::int32_t shift) noexcept {
  const __m256i s = _mm256_set1_epi32(shift);
  std::int64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x + 8));
    // Cells at or below the shift become 0; the others keep a positive difference, which the
    // unsigned pack saturates at 65535.
    const __m256i da = _mm256_and_si256(_mm256_cmpgt_epi32(a, s), _mm256_sub_epi32(a, s));
    // With a shift of 10, a cell of 7 becomes 0 and a cell of 70000 becomes 69990, which the pack
    // cuts to 65535. For a shift of 0 or more the difference kept cannot overflow.
    const __m256i db = _mm256_and_si256(_mm256_cmpgt_epi32(b, s), _mm256_sub_epi32(b, s));
    // The pack works within 128-bit halves and leaves the quarters as a, b, a, b; the permutation
    // restores the column order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(da, db), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
  }
  ShiftedRowCountsScalar(in + x, out + x, width - x, shift);
}

std::int32_t CountedRowLargestAvx2(const std::int32_t* in, std::uint16_t* out, std::int64_t width,
                                   std::int32_t m) noexcept {
  std::int64_t x = 0;
  if (width >= 16) {
    __m256i best = _mm256_set1_epi32(m);
    for (; x + 16 <= width; x += 16) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x + 8));
      // Taken from the 32-bit cells before the pack, so the answer can exceed 65535 and tell the
      // caller that a shift is needed.
      best = _mm256_max_epi32(best, _mm256_max_epi32(a, b));
      // The signed-to-unsigned pack takes the negatives to 0 and what lies above 65535 to 65535.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    }
    __m128i half = _mm_max_epi32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    half = _mm_max_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_max_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    m = _mm_cvtsi128_si32(half);
  }
  // A row of 35 cells leaves the last 3 to the scalar form.
  return CountedRowLargestScalar(in + x, out + x, width - x, m);
}
