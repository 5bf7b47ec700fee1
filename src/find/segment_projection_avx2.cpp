// The AVX2 form of the single-precision projection: eight target segments per step with fused
// multiply-adds. A block whose eight segments are all excluded is skipped; any other block is
// written whole, its excluded segments included.
#include <immintrin.h>

#include "find/segment_projection.h"

namespace segment_projection {

namespace {

void StoreEight(std::int64_t* out, __m256i values) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(values)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), _mm256_cvtepi32_epi64(_mm256_extracti128_si256(values, 1)));
}

__m256i Project(__m256 a, __m256 b, __m256 c, __m256 x, __m256 y) noexcept {
  return _mm256_cvtps_epi32(_mm256_fmadd_ps(a, x, _mm256_fmadd_ps(b, y, c)));
}

std::int64_t ProjectOne(float a, float b, float c, float x, float y) noexcept {
  return _mm_cvtss_si32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(x), _mm_fmadd_ss(_mm_set_ss(b), _mm_set_ss(y), _mm_set_ss(c))));
}

bool AllExcluded(const std::uint8_t* excluded) noexcept {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(excluded));
  const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & 0xff;
  return zero == 0;
}

}  // namespace

void ProjectFusedAvx2(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                      const CFloatCoefficients& k, const CProjected& out) noexcept {
  const __m256 au = _mm256_set1_ps(k.au);
  const __m256 bu = _mm256_set1_ps(k.bu);
  const __m256 cu = _mm256_set1_ps(k.cu);
  const __m256 av = _mm256_set1_ps(k.av);
  const __m256 bv = _mm256_set1_ps(k.bv);
  const __m256 cv = _mm256_set1_ps(k.cv);
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    if (AllExcluded(excluded + i)) continue;
    const __m256 x1 = _mm256_loadu_ps(in.x1 + i);
    const __m256 y1 = _mm256_loadu_ps(in.y1 + i);
    const __m256 x2 = _mm256_loadu_ps(in.x2 + i);
    const __m256 y2 = _mm256_loadu_ps(in.y2 + i);
    StoreEight(out.u1 + i, Project(au, bu, cu, x1, y1));
    StoreEight(out.u2 + i, Project(au, bu, cu, x2, y2));
    StoreEight(out.v1 + i, Project(av, bv, cv, x1, y1));
    StoreEight(out.v2 + i, Project(av, bv, cv, x2, y2));
  }
  for (; i < count; ++i) {
    if (excluded[i] != 0) continue;
    out.u1[i] = ProjectOne(k.au, k.bu, k.cu, in.x1[i], in.y1[i]);
    out.u2[i] = ProjectOne(k.au, k.bu, k.cu, in.x2[i], in.y2[i]);
    out.v1[i] = ProjectOne(k.av, k.bv, k.cv, in.x1[i], in.y1[i]);
    out.v2[i] = ProjectOne(k.av, k.bv, k.cv, in.x2[i], in.y2[i]);
  }
}

}  // namespace segment_projection
