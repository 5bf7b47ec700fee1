/*
 * Computes how strongly the recursive filters scale noise variance, in two ways. The analytic way
 * turns each smoothness into a pole, sums geometric series in closed form and multiplies one
 * factor per axis, which works because the responses are separable. The measured way sizes an
 * image, renders the smoothing response into it and takes the energy ratio of its pixels. No state
 * is kept between calls.
 */
#include "edges/response/noise_gain.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "edges/response/impulse_response.h"
#include "edges/response/kernel_sizes.h"
#include "edges/response/recursive_coefficients.h"
#include "foundation/memory.h"
#include "zor/buffers.h"

namespace {

// Squares and absolute values of one row of integer samples, summed into q and p.
template <typename Sample>
void SumIntegerRow(const Sample* row, std::int64_t width, double& q, double& p) {
  for (std::int64_t x = 0; x < width; ++x) {
    // Widening to 64 bits keeps both terms exact: 65535 squares to 4294836225, beyond a signed
    // 32-bit integer.
    const std::int64_t v = row[x];
    q += static_cast<double>(v * v);
    p += static_cast<double>(v < 0 ? -v : v);
  }
}

void SumFloatRow(const float* row, std::int64_t width, double& q, double& p) {
  for (std::int64_t x = 0; x < width; ++x) {
    const float v = row[x];
    q += static_cast<double>(v * v);  // the square in single precision, then widened
    p += static_cast<double>(std::fabs(v));
  }
}

// The pitch counts samples, not bytes, as it advances a typed pointer. The sums are added to q and
// p, so the caller must zero them first.
template <typename Sample>
void SumImage(const void* origin, std::int64_t width, std::int64_t height, std::int64_t pitch, double& q,
              double& p) {
  const Sample* row = static_cast<const Sample*>(origin);
  for (std::int64_t y = 0; y < height; ++y, row += pitch) {
    if constexpr (std::is_same_v<Sample, float>) {
      SumFloatRow(row, width, q, p);
    } else {
      SumIntegerRow(row, width, q, p);
    }
  }
}

}  // namespace

// Over all k, a^(2|k|) sums to 2 / (1 - a^2) - 1, with the centre counted once. The weights sum to
// 1, so no divisor is needed. A pole of 0.5 gives g = 1/3 and (2.667 - 1) / 9 = 0.185.
double SmoothingNoiseFactor(double smoothness, double scale) {
  const double a = SmoothnessToPole(smoothness, scale);
  const double g = (1.0 - a) / (1.0 + a);
  return g * g * 2.0 / (1.0 - a * a) - g * g;
}

// The trailing divisor is the square of 2a, the absolute sum of the weights before normalisation.
// A pole of 0.5 gives 1/6.
double DerivativeNoiseFactor(double smoothness, double scale) {
  const double a = SmoothnessToPole(smoothness, scale);
  return (1.0 - a) * (1.0 - a) * 2.0 * (a * a) / (1.0 - a * a) * 1.0 / ((2.0 * a) * (2.0 * a));
}

// Squaring g a^|k| - delta[k] leaves the smoothing sum, -2g and 1. The absolute weights total 1 -
// g at the centre and 1 - g beside it, hence the divisor.
double SecondDerivativeNoiseFactor(double smoothness, double scale) {
  const double a = SmoothnessToPole(smoothness, scale);
  const double g = (1.0 - a) / (1.0 + a);
  const double smoothing = SmoothingNoiseFactor(smoothness, 1.0);
  return (smoothing - 2.0 * g + 1.0) / ((1.0 - g) * 2.0 * ((1.0 - g) * 2.0));
}

// With m terms from k = 0, (r^m - 1) / (r - 1) sums one side; doubling and subtracting 1 counts
// the centre once. For a = 0.5 and halfWidth 1 the weights are proportional to 0.5, 1, 0.5, giving
// 1.5 / 4 = 0.375.
double TruncatedSmoothingNoiseFactor(double smoothness, std::uint64_t halfWidth, double scale) {
  const double a = SmoothnessToPole(smoothness, scale);
  const double g = (1.0 - a) / (1.0 + a);
  const double m = static_cast<double>(halfWidth + 1);
  const double squares = (2.0 * (std::pow(a * a, m) - 1.0) / (a * a - 1.0) - 1.0) * (g * g);
  const double sum = (2.0 * (std::pow(a, m) - 1.0) / (a - 1.0) - 1.0) * g;
  return squares / (sum * sum);
}

// Subtracting 1 drops the k = 0 term. halfWidth must be at least 1, since 0 leaves no weights and
// gives 0/0.
double TruncatedDerivativeNoiseFactor(double smoothness, std::uint64_t halfWidth, double scale) {
  const double a = SmoothnessToPole(smoothness, scale);
  const double m = static_cast<double>(halfWidth + 1);
  const double squares = ((std::pow(a * a, m) - 1.0) / (a * a - 1.0) - 1.0) * (2.0 * ((1.0 - a) * (1.0 - a)));
  const double sum = (((std::pow(a, m) - 1.0) / (a - 1.0)) - 1.0) * (2.0 * (1.0 - a));
  return squares / (sum * sum);
}

double TruncatedSecondDerivativeNoiseFactor(double smoothness, std::uint64_t halfWidth, double scale) {
  const double a = SmoothnessToPole(smoothness, scale);
  const double g = (1.0 - a) / (1.0 + a);
  const double m = static_cast<double>(halfWidth + 1);
  // h is the sum of the cut smoothing weights, below 1; multiplying the normalised factor by h^2
  // below recovers their plain sum of squares.
  const double h = (2.0 * (std::pow(a, m) - 1.0) / (a - 1.0) - 1.0) * g;
  const double denominator = 1.0 - 2.0 * g + h;
  return (TruncatedSmoothingNoiseFactor(smoothness, halfWidth, 1.0) * (h * h) + 1.0 - 2.0 * g) /
         (denominator * denominator);
}

double ImageEnergyRatio(zor::ZorId image) {
  if (image == 0) return 0.0;
  const std::int64_t width = zor::InquireBuffer(image, zor::kBufferSizeX);
  const std::int64_t height = zor::InquireBuffer(image, zor::kBufferSizeY);
  const std::int64_t pitch = zor::InquireBuffer(image, zor::kBufferPitch);
  const std::int64_t type = zor::InquireBuffer(image, zor::kBufferType);
  const void* origin = reinterpret_cast<const void*>(
      static_cast<std::uintptr_t>(zor::InquireBuffer(image, zor::kBufferHostAddress)));
  double q = 0.0;
  double p = 0.0;
  if (origin != nullptr) {
    switch (type) {
      case zor::kTypeUnsigned8: SumImage<std::uint8_t>(origin, width, height, pitch, q, p); break;
      case zor::kTypeSigned8: SumImage<std::int8_t>(origin, width, height, pitch, q, p); break;
      case zor::kTypeUnsigned16: SumImage<std::uint16_t>(origin, width, height, pitch, q, p); break;
      case zor::kTypeSigned16: SumImage<std::int16_t>(origin, width, height, pitch, q, p); break;
      case zor::kTypeFloat32: SumImage<float>(origin, width, height, pitch, q, p); break;
      default: break;
    }
  }
  // Scaling every pixel by one constant leaves this ratio unchanged, so the amplitude of a
  // rendered response does not matter apart from rounding. Pixels 3 and 4 give 25 / 49.
  return q / (p * p);
}

double SmoothingFilterNoiseGain(double smoothnessX, double smoothnessY) {
  return SmoothingNoiseFactor(smoothnessX, 1.0) * SmoothingNoiseFactor(smoothnessY, 1.0);
}

// For each mode this equals the product of the X and Y axis gains below, so a change to one mode
// must be made in all three functions.
double DerivativeFilterNoiseGain(std::int64_t mode, double smoothnessX, double smoothnessY) {
  switch (mode) {
    case 0: return SmoothingNoiseFactor(smoothnessY, 1.0) * SecondDerivativeNoiseFactor(smoothnessX, 1.0);
    case 1: return SecondDerivativeNoiseFactor(smoothnessY, 1.0) * SmoothingNoiseFactor(smoothnessX, 1.0);
    case 2: return DerivativeNoiseFactor(smoothnessX, 1.0) * DerivativeNoiseFactor(smoothnessY, 1.0);
    default: return 0.0;
  }
}

double DerivativeFilterAxisNoiseGainX(std::int64_t mode, double smoothnessX) {
  switch (mode) {
    case 0: return SecondDerivativeNoiseFactor(smoothnessX, 1.0);
    case 1: return SmoothingNoiseFactor(smoothnessX, 1.0);
    case 2: return DerivativeNoiseFactor(smoothnessX, 1.0);
    default: return 0.0;
  }
}

double DerivativeFilterAxisNoiseGainY(std::int64_t mode, double smoothnessY) {
  switch (mode) {
    case 0: return SmoothingNoiseFactor(smoothnessY, 1.0);
    case 1: return SecondDerivativeNoiseFactor(smoothnessY, 1.0);
    case 2: return DerivativeNoiseFactor(smoothnessY, 1.0);
    default: return 0.0;
  }
}

zor::ZorId AllocResponseImage(zor::ZorId system, std::uint64_t sizeX, std::uint64_t sizeY, zor::ZorInt64 type) {
  // host ordinal 109; a refusal ends the process with the buffer-memory message
  return CheckHostBufferAllocation(zor::AllocateBuffer(system, static_cast<zor::ZorInt64>(sizeX),
                                                       static_cast<zor::ZorInt64>(sizeY), type,
                                                       kResponseImageAttribute));
}

double MeasureSmoothingNoiseGain(zor::ZorId system, double smoothnessX, double smoothnessY) {
  std::uint64_t sizeX = 0;
  std::uint64_t sizeY = 0;
  // The sizes must be known before the allocation, and the bit depth of 16 goes with the 16-bit
  // pixel type chosen there.
  SmoothingKernelSize(smoothnessX, smoothnessY, 16, &sizeX, &sizeY, 3, 3);
  const zor::ZorId image = AllocResponseImage(system, sizeX, sizeY, zor::kTypeUnsigned16);
  RenderSmoothingResponse(image, SmoothnessToPole(smoothnessX, 1.0), SmoothnessToPole(smoothnessY, 1.0));
  const double gain = ImageEnergyRatio(image);
  zor::FreeBuffer(image);
  return gain;
}
