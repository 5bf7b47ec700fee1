// The SSE2 form of the single-precision projection: four target segments per step; a block with
// excluded segments writes only the others.
#include <emmintrin.h>

#include "find/segment_projection.h"
#include "find/segment_projection_kernel.h"

namespace segment_projection {

namespace {

struct CSse2Lanes {
  using Vector = __m128;
  static constexpr std::int64_t kLanes = 4;
  static constexpr bool kWritesExcludedLanes = false;
  static Vector Set1(float v) noexcept { return _mm_set1_ps(v); }
  static Vector Load(const float* p) noexcept { return _mm_loadu_ps(p); }
  static __m128i Project(Vector a, Vector b, Vector c, Vector x, Vector y) noexcept {
    return _mm_cvtps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, y)), c));
  }
  // Same order of operations as the vector lanes.
  static std::int64_t ProjectOne(float a, float b, float c, float x, float y) noexcept {
    return _mm_cvtss_si32(_mm_add_ss(_mm_add_ss(_mm_mul_ss(_mm_set_ss(a), _mm_set_ss(x)),
                                                 _mm_mul_ss(_mm_set_ss(b), _mm_set_ss(y))),
                                      _mm_set_ss(c)));
  }
  static void Store(std::int64_t* out, __m128i values) noexcept {
    const __m128i sign = _mm_srai_epi32(values, 31);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(values, sign));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(values, sign));
  }
};

}  // namespace

void ProjectFloatSse2(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                      const CFloatCoefficients& k, const CProjected& out) noexcept {
  detail::ProjectBlocks<CSse2Lanes>(in, excluded, count, k, out);
}

}  // namespace segment_projection
