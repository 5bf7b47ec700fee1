#include <immintrin.h>

#include "matching/coarse_resize.h"

namespace {

// Four samples of a row at four columns, as doubles.
__m256d Samples(const std::uint8_t* row, const std::int32_t* columns) noexcept {
  return _mm256_cvtepi32_pd(_mm_setr_epi32(row[columns[0]], row[columns[1]], row[columns[2]], row[columns[3]]));
}

// Four interpolated samples rounded half away from zero (they are never below -1 nor NaN:
// interpolations of bytes) and saturated to 0..255, as 32-bit integers. The difference of a
// value and its truncation is exact here, so comparing it with one half rounds as std::round.
__m128i RoundedBytes(__m256d v) noexcept {
  const __m256d t = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d up = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(v, t), _mm256_set1_pd(0.5), _CMP_GE_OQ),
                                   _mm256_set1_pd(1.0));
  const __m256d r = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(t, up), _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  return _mm256_cvttpd_epi32(r);
}

__m128i FourSamples(const std::uint8_t* top, const std::uint8_t* bottom, const CBilinearColumns& columns,
                    std::int64_t x, __m256d wy) noexcept {
  const __m256d wx = _mm256_loadu_pd(columns.weight + x);
  const __m256d a = Samples(top, columns.first + x);
  const __m256d upper = _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(Samples(top, columns.second + x), a), wx));
  const __m256d b = Samples(bottom, columns.first + x);
  const __m256d lower = _mm256_add_pd(b, _mm256_mul_pd(_mm256_sub_pd(Samples(bottom, columns.second + x), b), wx));
  return RoundedBytes(_mm256_add_pd(upper, _mm256_mul_pd(_mm256_sub_pd(lower, upper), wy)));
}

}  // namespace

void BilinearRowAvx2(const std::uint8_t* top, const std::uint8_t* bottom, const CBilinearColumns& columns,
                     std::int64_t width, double wy, std::uint8_t* out) noexcept {
  const __m256d wyv = _mm256_set1_pd(wy);
  std::int64_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i words = _mm_packus_epi32(FourSamples(top, bottom, columns, x, wyv),
                                           FourSamples(top, bottom, columns, x + 4, wyv));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
  const CBilinearColumns rest{columns.first + x, columns.second + x, columns.weight + x};
  BilinearRowScalar(top, bottom, rest, width - x, wy, out + x);
}

void MidpointPairsRowAvx2(const std::uint8_t* topPairs, const std::uint8_t* bottomPairs, std::int64_t width,
                          std::uint8_t* out) noexcept {
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i two = _mm256_set1_epi16(2);
  // The sums of 16 column pairs of both rows (at most 1020) plus 2, shifted by 2.
  const auto means = [&](std::int64_t x) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(topPairs + 2 * x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottomPairs + 2 * x));
    const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, two), 2);
  };
  std::int64_t x = 0;
  for (; x + 32 <= width; x += 32) {
    // The packing interleaves the two halves by 128-bit lane; the permutation puts them in order.
    const __m256i packed = _mm256_packus_epi16(means(x), means(x + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  for (; x < width; ++x) {
    const std::int64_t f = 2 * x;
    out[x] = static_cast<std::uint8_t>((topPairs[f] + topPairs[f + 1] + bottomPairs[f] + bottomPairs[f + 1] + 2) >> 2);
  }
}
