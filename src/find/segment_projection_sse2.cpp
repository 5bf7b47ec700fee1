// The SSE2 form of the single-precision projection: four target segments per step.
#include <emmintrin.h>

#include "find/segment_projection.h"

namespace segment_projection {

namespace {

void StoreFour(std::int64_t* out, __m128i values) noexcept {
  const __m128i sign = _mm_srai_epi32(values, 31);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(values, sign));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(values, sign));
}

__m128i Project(__m128 a, __m128 b, __m128 c, __m128 x, __m128 y) noexcept {
  return _mm_cvtps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, y)), c));
}

// Same order of operations as the vector lanes.
std::int64_t ProjectOne(float a, float b, float c, float x, float y) noexcept {
  return _mm_cvtss_si32(_mm_add_ss(_mm_add_ss(_mm_mul_ss(_mm_set_ss(a), _mm_set_ss(x)),
                                               _mm_mul_ss(_mm_set_ss(b), _mm_set_ss(y))),
                                    _mm_set_ss(c)));
}

}  // namespace

void ProjectFloatSse2(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                      const CFloatCoefficients& k, const CProjected& out) noexcept {
  const __m128 au = _mm_set1_ps(k.au);
  const __m128 bu = _mm_set1_ps(k.bu);
  const __m128 cu = _mm_set1_ps(k.cu);
  const __m128 av = _mm_set1_ps(k.av);
  const __m128 bv = _mm_set1_ps(k.bv);
  const __m128 cv = _mm_set1_ps(k.cv);
  std::int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const bool any = excluded[i] != 0 || excluded[i + 1] != 0 || excluded[i + 2] != 0 || excluded[i + 3] != 0;
    const __m128 x1 = _mm_loadu_ps(in.x1 + i);
    const __m128 y1 = _mm_loadu_ps(in.y1 + i);
    const __m128 x2 = _mm_loadu_ps(in.x2 + i);
    const __m128 y2 = _mm_loadu_ps(in.y2 + i);
    alignas(16) std::int64_t block[4][4];
    std::int64_t* targets[4] = {out.u1 + i, out.u2 + i, out.v1 + i, out.v2 + i};
    std::int64_t* dest[4];
    for (int r = 0; r < 4; ++r) dest[r] = any ? block[r] : targets[r];
    StoreFour(dest[0], Project(au, bu, cu, x1, y1));
    StoreFour(dest[1], Project(au, bu, cu, x2, y2));
    StoreFour(dest[2], Project(av, bv, cv, x1, y1));
    StoreFour(dest[3], Project(av, bv, cv, x2, y2));
    if (any) {
      // Excluded segments keep what their elements held.
      for (int j = 0; j < 4; ++j) {
        if (excluded[i + j] != 0) continue;
        for (int r = 0; r < 4; ++r) targets[r][j] = block[r][j];
      }
    }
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
