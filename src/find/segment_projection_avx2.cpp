// The AVX2 form of the single-precision projection: eight target segments per step with fused
// multiply-adds. A block whose eight segments are all excluded is skipped; any other block is
// written whole, its excluded segments included.
#include <immintrin.h>

#include "find/segment_projection.h"
#include "find/segment_projection_kernel.h"

namespace segment_projection {

namespace {

struct CAvx2Lanes {
  using Vector = __m256;
  static constexpr std::int64_t kLanes = 8;
  static constexpr bool kWritesExcludedLanes = true;
  static Vector Set1(float v) noexcept { return _mm256_set1_ps(v); }
  static Vector Load(const float* p) noexcept { return _mm256_loadu_ps(p); }
  static __m256i Project(Vector a, Vector b, Vector c, Vector x, Vector y) noexcept {
    return _mm256_cvtps_epi32(_mm256_fmadd_ps(a, x, _mm256_fmadd_ps(b, y, c)));
  }
  static std::int64_t ProjectOne(float a, float b, float c, float x, float y) noexcept {
    return _mm_cvtss_si32(
        _mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(x), _mm_fmadd_ss(_mm_set_ss(b), _mm_set_ss(y), _mm_set_ss(c))));
  }
  static void Store(std::int64_t* out, __m256i values) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(values)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4),
                        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(values, 1)));
  }
};

}  // namespace

void ProjectFusedAvx2(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                      const CFloatCoefficients& k, const CProjected& out) noexcept {
  detail::ProjectBlocks<CAvx2Lanes>(in, excluded, count, k, out);
}

}  // namespace segment_projection
