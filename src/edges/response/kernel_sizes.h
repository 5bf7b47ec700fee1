// Kernel sizes of the recursive filters: the footprint, in pixels, of a filter's impulse response
// once it is drawn at the largest amplitude that a signed integer image of a given bit depth can
// hold.
//
// Every size follows one frame. An amplitude 2^L is chosen: L is the smaller of a bound L0 on the
// amplitude and L1 = TruncatedLog2(t), where t is the amplitude that brings the response's largest
// magnitude to 2^(b-1). From 2^L the extent n along each axis is the distance within which the
// drawn response stays at least 1; the size is 2 floor(n) + 1 (KernelExtent), at least 3, then
// raised to the caller's minimum.
//
// The three filters differ in their poles: the smoothing filter uses the double poles at scale 1
// of its smoothness, the gradient and derivative filters their own float poles (the gradient
// filter's include its scale, the derivative filter's are quantised to 1/128).
#pragma once

#include <cstdint>

// The low 64 bits of the integer that truncating v towards zero gives, as the processor's
// conversion produces them: a negative value yields its two's-complement pattern; a value of 2^63
// or more, beyond -2^63, or not a number yields 2^63.
std::uint64_t TruncateToUint64Bits(double v);

// Index of the highest set bit of TruncateToUint64Bits(v); -1 when that is 0. A negative or very
// large v thus gives 63.
int TruncatedLog2(double v);

// 2 floor(n) + 1 formed in 32-bit unsigned arithmetic, replaced by 3 when it is 3 or less.
std::uint64_t KernelExtent(double n);

// 2^(b-1) formed as a 32-bit signed integer (b = 32 gives -2^31), widened.
double HalfRangeOfBitDepth(std::int64_t bitDepth);

// The amplitude exponents chosen so far, for callers that want to see them.
struct KernelAmplitude {
  int bound = 0;     // L0
  int fit = 0;       // L1
  int exponent = 0;  // L
};

// Kernel size of the recursive smoothing filter with smoothness X and Y (double poles at scale 1),
// bit depth b, and minimum sizes. Writes both sizes and answers the larger.
std::uint64_t SmoothingKernelSize(double smoothnessX, double smoothnessY, std::int64_t bitDepth,
                                  std::uint64_t* sizeX, std::uint64_t* sizeY, std::uint64_t minimumX,
                                  std::uint64_t minimumY, KernelAmplitude* amplitude = nullptr);

// Kernel size of the recursive gradient filter for axis 0 (X derivative) or 1 (Y derivative),
// from the filter's float poles. Another axis writes neither size and answers the larger of their
// present values.
std::uint64_t GradientKernelSize(std::int64_t axis, std::int64_t bitDepth, float poleX, float poleY, float poleMax,
                                 std::uint64_t* sizeX, std::uint64_t* sizeY, std::uint64_t minimumX,
                                 std::uint64_t minimumY, KernelAmplitude* amplitude = nullptr);

// Kernel size of the recursive derivative filter for mode 0 (second derivative along X), 1 (along
// Y) or 2 (mixed), from the filter's quantised float poles. Another mode writes neither size and
// answers the larger of their present values.
std::uint64_t DerivativeKernelSize(std::int64_t mode, std::int64_t bitDepth, float poleX, float poleY, float poleMax,
                                   std::uint64_t* sizeX, std::uint64_t* sizeY, std::uint64_t minimumX,
                                   std::uint64_t minimumY, KernelAmplitude* amplitude = nullptr);
