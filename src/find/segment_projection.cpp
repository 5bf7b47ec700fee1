/*
 * Maps the end points of target segments to integer u and v values by one affine map per call, in
 * fixed point, plain float or fused float. Each result lands at its segment's own index. Entries
 * of excluded segments may be stale or fresh, so a reader has to test the excluded byte itself.
 */
#include "find/segment_projection.h"

#include <cmath>

namespace segment_projection {

namespace {

// Wrapping 64-bit arithmetic: coefficients sized by the shift never wrap; bad inputs do not make
// undefined behaviour.
std::int64_t Mul(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
std::int64_t Add(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The products lose their factor of 8 before c is added, so c carries the coefficients' scale
// alone. With a = 65536, b = c = 0, shift 16 and x = 80 the result is 80, still in eighths. A
// shift below 3 is undefined.
std::int64_t FixedValue(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t x, std::int64_t y,
                        std::int32_t shift) noexcept {
  return Add(Add(Mul(a, x), Mul(b, y)) >> 3, c) >> (shift - 3);
}

}  // namespace

std::int64_t RoundToInt32(float value) noexcept {
  // The negated test also catches NaN, which gives INT32_MIN like any value outside the 32-bit
  // range.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int64_t>(std::nearbyint(value));
}

void ProjectFixed(const CEndPoints<std::int64_t>& in, const std::uint8_t* excluded, std::int64_t count,
                  const CFixedCoefficients& k, const CProjected& out) noexcept {
  for (std::int64_t i = 0; i < count; ++i) {
    if (excluded[i] != 0) continue;
    out.u1[i] = FixedValue(k.au, k.bu, k.cu, in.x1[i], in.y1[i], k.shift);
    out.u2[i] = FixedValue(k.au, k.bu, k.cu, in.x2[i], in.y2[i], k.shift);
    out.v1[i] = FixedValue(k.av, k.bv, k.cv, in.x1[i], in.y1[i], k.shift);
    out.v2[i] = FixedValue(k.av, k.bv, k.cv, in.x2[i], in.y2[i], k.shift);
  }
}

void ProjectFloatScalar(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                        const CFloatCoefficients& k, const CProjected& out) noexcept {
  for (std::int64_t i = 0; i < count; ++i) {
    if (excluded[i] != 0) continue;
    out.u1[i] = RoundToInt32(k.au * in.x1[i] + k.bu * in.y1[i] + k.cu);
    out.u2[i] = RoundToInt32(k.au * in.x2[i] + k.bu * in.y2[i] + k.cu);
    out.v1[i] = RoundToInt32(k.av * in.x1[i] + k.bv * in.y1[i] + k.cv);
    out.v2[i] = RoundToInt32(k.av * in.x2[i] + k.bv * in.y2[i] + k.cv);
  }
}

namespace {

// Each fused step rounds once, b y + c first; regrouping the terms can change the last bits and so
// the rounded integer.
void FusedOne(const CEndPoints<float>& in, std::int64_t i, const CFloatCoefficients& k,
              const CProjected& out) noexcept {
  out.u1[i] = RoundToInt32(std::fmaf(k.au, in.x1[i], std::fmaf(k.bu, in.y1[i], k.cu)));
  out.u2[i] = RoundToInt32(std::fmaf(k.au, in.x2[i], std::fmaf(k.bu, in.y2[i], k.cu)));
  out.v1[i] = RoundToInt32(std::fmaf(k.av, in.x1[i], std::fmaf(k.bv, in.y1[i], k.cv)));
  out.v2[i] = RoundToInt32(std::fmaf(k.av, in.x2[i], std::fmaf(k.bv, in.y2[i], k.cv)));
}

}  // namespace

void ProjectFusedScalar(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                        const CFloatCoefficients& k, const CProjected& out) noexcept {
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    bool all = true;
    for (std::int64_t j = 0; j < 8; ++j) all = all && excluded[i + j] != 0;
    // A block is skipped only when all eight are excluded; otherwise its excluded entries are
    // written too. With count 11, entries 8 to 10 are tested singly below.
    if (all) continue;
    for (std::int64_t j = 0; j < 8; ++j) FusedOne(in, i + j, k, out);
  }
  for (; i < count; ++i) {
    if (excluded[i] == 0) FusedOne(in, i, k, out);
  }
}

}  // namespace segment_projection
