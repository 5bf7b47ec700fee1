/*
 * Works out how many pixels a filter response needs in each direction before it fades below one
 * grey level. Each size function picks an exponent as the smaller of a ceiling bound and a
 * bit-depth fit, reports both if asked, and scales the response by that power of two. It then
 * solves value * pole^n = 1 for the distance n, which KernelExtent turns into an odd size of at
 * least 3. The caller's minimum is applied last, and the larger of the two sizes is returned.
 */
#include "edges/response/kernel_sizes.h"

#include <bit>
#include <cmath>

#include "edges/response/recursive_coefficients.h"

namespace {

constexpr double kAmplitudeCeiling = 4194304.0;  // 2^22, the largest amplitude of a drawn response

// The smaller of two exponents, compared as unsigned values (an exponent of -1 counts as huge).
int SmallerUnsigned(int bound, int fit) {
  return static_cast<std::uint32_t>(bound) < static_cast<std::uint32_t>(fit) ? bound : fit;
}

// The minimum is taken as given, so an even minimum can make the final size even.
std::uint64_t AtLeast(std::uint64_t size, std::uint64_t minimum) { return minimum > size ? minimum : size; }

std::uint64_t Larger(std::uint64_t a, std::uint64_t b) { return a > b ? a : b; }

// Natural logarithm of a float pole in single precision, widened.
double LogOfFloatPole(double pole) { return static_cast<double>(std::log(static_cast<float>(pole))); }

// The amplitude record is optional: with a null pointer the size functions still compute the same
// sizes.
void Report(KernelAmplitude* amplitude, int bound, int fit, int exponent) {
  if (amplitude != nullptr) *amplitude = KernelAmplitude{bound, fit, exponent};
}

}  // namespace

std::uint64_t TruncateToUint64Bits(double v) {
  constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
  // Written as a negated comparison so that NaN, which fails every comparison, is caught here too.
  if (!(v >= -9223372036854775808.0)) return kTopBit;  // not a number, or below -2^63
  if (v >= 18446744073709551616.0) return kTopBit;     // 2^64 or more
  // Values from 2^63 up do not fit a signed integer and convert directly. Those below go through
  // the signed type, because converting a negative double straight to unsigned is undefined; -1.5
  // thus becomes 2^64 - 1.
  if (v >= 9223372036854775808.0) return static_cast<std::uint64_t>(v);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

// Gives 10 for 1152 and -1 for values from 0 up to 1. Values of -1 or less, NaN and infinity have
// the top bit set and give 63.
int TruncatedLog2(double v) { return static_cast<int>(std::bit_width(TruncateToUint64Bits(v))) - 1; }

std::uint64_t KernelExtent(double n) {
  const std::uint32_t whole = static_cast<std::uint32_t>(TruncateToUint64Bits(n));
  // Counts n whole pixels on both sides plus the centre: 6.8 gives 13. An infinite or NaN distance
  // has zero low bits and ends at the minimum of 3.
  const std::uint32_t size = whole * 2u + 1u;
  return size <= 3u ? 3u : size;
}

double HalfRangeOfBitDepth(std::int64_t bitDepth) {
  // Depth 8 gives 128 and depth 16 gives 32768. Depth 32 sets the sign bit and gives -2^31; a fit
  // computed from it is negative before the logarithm, comes out as 63, and leaves the choice to
  // the bound.
  const std::uint32_t bits = std::uint32_t{1} << (static_cast<std::uint32_t>(bitDepth - 1) & 31u);
  return static_cast<double>(static_cast<std::int32_t>(bits));
}

std::uint64_t SmoothingKernelSize(double smoothnessX, double smoothnessY, std::int64_t bitDepth,
                                  std::uint64_t* sizeX, std::uint64_t* sizeY, std::uint64_t minimumX,
                                  std::uint64_t minimumY, KernelAmplitude* amplitude) {
  const double aX = SmoothnessToPole(smoothnessX, 1.0);
  const double aY = SmoothnessToPole(smoothnessY, 1.0);
  const double gX = (1.0 - aX) / (1.0 + aX);
  const double gY = (1.0 - aY) / (1.0 + aY);
  const int bound = 22;
  const int fit = TruncatedLog2(HalfRangeOfBitDepth(bitDepth) / (gX * gY));
  const int exponent = bound < fit ? bound : fit;  // signed comparison
  Report(amplitude, bound, fit, exponent);
  // The scaled value at the centre. With both poles 0.5 and 8 bits it is 113.8, which halves 6.83
  // times before reaching 1, so each size is 13.
  const double centre = std::ldexp(1.0, exponent) * gX * gY;
  *sizeX = AtLeast(KernelExtent(std::log(centre) / -std::log(aX)), minimumX);
  *sizeY = AtLeast(KernelExtent(std::log(centre) / -std::log(aY)), minimumY);
  return Larger(*sizeX, *sizeY);
}

std::uint64_t GradientKernelSize(std::int64_t axis, std::int64_t bitDepth, float poleX, float poleY, float poleMax,
                                 std::uint64_t* sizeX, std::uint64_t* sizeY, std::uint64_t minimumX,
                                 std::uint64_t minimumY, KernelAmplitude* amplitude) {
  // An unknown axis reads the sizes instead of writing them, so the caller must have set both
  // beforehand; the amplitude record stays untouched.
  if (axis != 0 && axis != 1) return Larger(*sizeX, *sizeY);
  const double fX = poleX;
  const double fY = poleY;
  const double c = 4.0 / static_cast<double>(poleMax);
  const double gX = (1.0 - fX) / (1.0 + fX);
  const double gY = (1.0 - fY) / (1.0 + fY);
  const double top = HalfRangeOfBitDepth(bitDepth);
  // The derived axis (d) carries the derivative lobe, the other axis (o) the smoothing.
  const double fD = axis == 0 ? fX : fY;
  const double fO = axis == 0 ? fY : fX;
  const double gO = axis == 0 ? gY : gX;
  const int bound = fD * c == 0.0 ? 0 : TruncatedLog2(kAmplitudeCeiling / (fD * c));
  // Has to match the exponent choice in DrawGradient, or the size would describe a response of
  // another amplitude.
  const int fit = TruncatedLog2(top / (c * gO * (1.0 - fD) * fD));
  const int exponent = SmallerUnsigned(bound, fit);
  Report(amplitude, bound, fit, exponent);
  // The lobe extended back to distance 0, where the drawn response itself is zero. With all poles
  // 0.5 and 8 bits the exponent is 7 and x is 170.7, so the size along the derived axis is 15 and
  // across it 13.
  const double x = c * std::ldexp(1.0, exponent) * (1.0 - fD) * gO;
  // Along the derived axis the extent from the centre; across it the extent of the line through
  // the response's peak, one pixel from the centre.
  const std::uint64_t along = KernelExtent(std::log(x) / -LogOfFloatPole(fD));
  // This function takes its pole logarithms in single precision, while DerivativeKernelSize uses
  // double. Swapping them can move a quotient across a whole number and change the size by 2.
  const std::uint64_t across = KernelExtent(std::log(fD * x) / -LogOfFloatPole(fO));
  *sizeX = AtLeast(axis == 0 ? along : across, minimumX);
  *sizeY = AtLeast(axis == 0 ? across : along, minimumY);
  return Larger(*sizeX, *sizeY);
}

std::uint64_t DerivativeKernelSize(std::int64_t mode, std::int64_t bitDepth, float poleX, float poleY, float poleMax,
                                   std::uint64_t* sizeX, std::uint64_t* sizeY, std::uint64_t minimumX,
                                   std::uint64_t minimumY, KernelAmplitude* amplitude) {
  if (mode < 0 || mode > 2) return Larger(*sizeX, *sizeY);
  const double fX = poleX;
  const double fY = poleY;
  const double c = (1.0 / static_cast<double>(poleMax) + 1.0) * 2.0;
  const double top = HalfRangeOfBitDepth(bitDepth);
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (mode == 2) {
    const double product = c * 2.0 * fX * fY;
    const int bound = product == 0.0 ? 0 : TruncatedLog2(kAmplitudeCeiling / product);
    const int fit = TruncatedLog2(top / (c * (1.0 - fX) * (1.0 - fY) * fX * fY));
    const int exponent = SmallerUnsigned(bound, fit);
    Report(amplitude, bound, fit, exponent);
    const double x = c * std::ldexp(1.0, exponent) * (1.0 - fX) * (1.0 - fY);
    // The centre row and column are zero in mode 2, so each extent is measured on the line one
    // pixel beside them, hence the extra factor of the other pole.
    width = KernelExtent(std::log(fY * x) / -std::log(fX));
    height = KernelExtent(std::log(fX * x) / -std::log(fY));
  } else {
    // Mode 0 differentiates twice along X and smooths along Y; mode 1 the transpose.
    const double fD = mode == 0 ? fX : fY;
    const double fO = mode == 0 ? fY : fX;
    const double gD = (1.0 - fD) * (1.0 / (fD + 1.0));
    const double gO = (1.0 - fO) * (1.0 / (fO + 1.0));
    const double product = c * 2.0 * fD / (fD + 1.0);
    const int bound = product == 0.0 ? 0 : TruncatedLog2(kAmplitudeCeiling / (c * 2.0 * fD * (1.0 / (fD + 1.0))));
    const int fit = TruncatedLog2(top / (c * (1.0 - gD) * gO));
    const int exponent = SmallerUnsigned(bound, fit);
    Report(amplitude, bound, fit, exponent);
    // The tail value extended to the centre, not the negative centre line. With all poles 0.5 and
    // 8 bits the exponent is 6 and x is 42.7, giving 11 along the derived axis and 9 across it.
    const double x = c * std::ldexp(1.0, exponent) * gD * gO;
    const std::uint64_t along = KernelExtent(std::log(x) / -std::log(fD));
    const std::uint64_t across = KernelExtent(std::log(fD * x) / -std::log(fO));
    width = mode == 0 ? along : across;
    height = mode == 0 ? across : along;
  }
  *sizeX = AtLeast(width, minimumX);
  *sizeY = AtLeast(height, minimumY);
  return Larger(*sizeX, *sizeY);
}
