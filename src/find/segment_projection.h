// The projection kernels of the segment matcher: every target segment's end points (coordinates
// times 8) taken into one model's grid along and across the current target segment, in eighths of
// a grid unit. The fixed-point form truncates; the single-precision forms round to the nearest
// integer. The SSE2 and AVX2 forms live in their own units (one kernel over their lane traits, in
// find/segment_projection_kernel.h), each with its scalar twin here.
// Plain structures and out-of-line functions only: the vector units include this header.
#pragma once

#include <cstdint>

namespace segment_projection {

// U = (((au X + bu Y) >> 3) + cu) >> (shift - 3), V likewise, all signed 64-bit.
struct CFixedCoefficients {
  std::int64_t au;
  std::int64_t bu;
  std::int64_t cu;
  std::int64_t av;
  std::int64_t bv;
  std::int64_t cv;
  std::int32_t shift;
};

// U = au X + bu Y + cu, V = av X + bv Y + cv in single precision.
struct CFloatCoefficients {
  float au;
  float bu;
  float cu;
  float av;
  float bv;
  float cv;
};

template <typename T>
struct CEndPoints {
  const T* x1;
  const T* y1;
  const T* x2;
  const T* y2;
};

struct CProjected {
  std::int64_t* u1;
  std::int64_t* v1;
  std::int64_t* u2;
  std::int64_t* v2;
};

// Segments whose excluded byte is set are not written.
void ProjectFixed(const CEndPoints<std::int64_t>& in, const std::uint8_t* excluded, std::int64_t count,
                  const CFixedCoefficients& k, const CProjected& out) noexcept;

// Multiply, add, add, round: the SSE2 form (four per step) and its twin.
void ProjectFloatScalar(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                        const CFloatCoefficients& k, const CProjected& out) noexcept;
void ProjectFloatSse2(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                      const CFloatCoefficients& k, const CProjected& out) noexcept;

// Two fused multiply-adds, round: the AVX2 form (eight per step; a block of eight excluded
// segments is skipped, any other block written whole) and its twin.
void ProjectFusedScalar(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                        const CFloatCoefficients& k, const CProjected& out) noexcept;
void ProjectFusedAvx2(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                      const CFloatCoefficients& k, const CProjected& out) noexcept;

// The conversion of the vector units: nearest integer (the current rounding, round to nearest in
// the workers), and the lowest 32-bit value for anything out of range or not a number.
std::int64_t RoundToInt32(float value) noexcept;

}  // namespace segment_projection
