// The image-processing calls of the host stand-in (the image-processing library, whose ordinals
// are numbered apart from the host's own).
//
// Every call works over the overlap of the sizes of the buffers it is given, band by band: band b
// of the destination takes band b of each source, or band 0 of a source with fewer bands. Values
// are computed in double precision and go into the destination's samples with the conversion of
// zor/buffers.h: rounded to the nearest integer (halves away from zero) and saturated to the
// destination's range, or the nearest float. A destination may share samples with a source. Each
// call answers 1 when done and 0 when it refuses (an identifier that is not a buffer, an unknown
// operation), and then leaves every destination as it was.
#pragma once
#include "zor/types.h"

namespace zor::im {

// ---- Arithmetic --------------------------------------------------------------------------------

inline constexpr ZorInt64 kAdd = 0;                   // destination = first + second
inline constexpr ZorInt64 kSubtract = 1;              // destination = first - second
inline constexpr ZorInt64 kMultiply = 0x100;          // destination = first x second
inline constexpr ZorInt64 kComplement = 20;           // destination = 255 - first (`second` not read)
inline constexpr ZorInt64 kAbsolute = 12;             // destination = |first| (`second` not read); into an
                                                      // unsigned destination this is the magnitude of a
                                                      // signed source
inline constexpr ZorInt64 kBothFull = 23;             // destination = 255 where first and second are
                                                      // both 255, else 0
inline constexpr ZorInt64 kComplementOfEither = 26;   // destination = 255 - max(first, second): two masks
                                                      // (masked where not 0) into one as kComplement
                                                      // turns one mask: 255 where neither is masked
inline constexpr ZorInt64 kConstantOperand = 0x8000;  // added to an operation: `second` is a constant

// The first operand is the identifier of a buffer, passed as a double; so is the second unless
// the operation carries kConstantOperand (0x8100 multiplies a buffer by a constant) or does not
// read it (kComplement, kAbsolute).
ZorInt64 Arithmetic(double first, double second, ZorId destination, ZorInt64 operation);  // ordinal 101

// ---- Conditional clipping ----------------------------------------------------------------------

inline constexpr ZorInt64 kClipAbove = 5;  // samples above `first` take `value`, the others are copied
inline constexpr ZorInt64 kClipBelow = 6;  // samples below `first` take `value`, the others are copied

// destination = source with the samples that meet the condition replaced; `second` and
// `otherValue` are not read by these two conditions. Any other condition is refused.
ZorInt64 ClipConditional(ZorId source, ZorId destination, ZorInt64 condition, double first, double second,
                         double value, double otherValue);  // ordinal 1387

// ---- Results: the difference count -------------------------------------------------------------

// Kind of a result object that counts differing samples, and its one item.
inline constexpr ZorInt64 kResultDifferenceCount = 0x20000;
inline constexpr ZorInt64 kResultCount = 0;
// Kind of a result object of image statistics, the selector of its largest sample and that item.
inline constexpr ZorInt64 kResultStatistics = 0x10000;
inline constexpr ZorInt64 kStatisticMaximum = 0x20000000000;
inline constexpr ZorInt64 kResultMaximum = 0x8000000000;
// Host object type of the result objects.
inline constexpr ZorInt64 kTypeImageResult = 0x2000000;

// A result object of a kind on a system, for `entries` results (at least 1); the last argument
// is not read. 0 when refused (an unknown system or kind, or a host refusal).
ZorId AllocateResult(ZorId system, ZorInt64 entries, ZorInt64 kind, ZorInt64 unused);  // ordinal 100
// Counts into the result the samples in which two buffers differ, over all bands. Buffers of
// different sizes or band counts differ in every sample of the larger. Values are compared, not
// pixel types.
ZorInt64 CountDifferences(ZorId first, ZorId second, ZorId result);  // ordinal 109
// Reads an item of a result into *value (left as it is when refused).
ZorInt64 GetResult(ZorId result, ZorInt64 item, ZorInt64* value);  // ordinal 118
// Frees a result object.
ZorInt64 FreeResult(ZorId result);  // ordinal 116
// Computes into a statistics result the statistics the selector names over every sample of the
// source (kStatisticMaximum: the largest sample, truncated to an integer). 0 when refused (not a
// statistics result, not a buffer, or a selector without a known statistic). The last two
// arguments are not read.
ZorInt64 ComputeStatistics(ZorId source, ZorId result, ZorInt64 selector, ZorInt64 reserved1,
                           ZorInt64 reserved2);  // ordinal 114

// ---- Shifted copy ------------------------------------------------------------------------------

// destination = source x 2^n. For an integer source and n < 0 this is an arithmetic right shift
// (the value is floored), so no rounding happens; a float source is scaled and then converted.
ZorInt64 ShiftedCopy(ZorId source, ZorId destination, ZorInt64 n);  // ordinal 131

// ---- Resize ------------------------------------------------------------------------------------

inline constexpr ZorInt64 kResizeBilinear = 0xA0020;
inline constexpr ZorInt64 kResizeNearest = 0x88;
inline constexpr ZorInt64 kResizeReplicate = 0x40;

// Fills the whole destination (not only the overlap) from the source scaled by the factors:
// destination pixel (x, y) samples the source at
//   sx = (x + 0.5) / factorX - 0.5, sy = (y + 0.5) / factorY - 0.5,
// each taken into [0, source size - 1] (the source's edge samples continue outwards). Bilinear:
// the mean of the four samples around (sx, sy) weighted by the distances; nearest: the sample at
// (floor(sx + 0.5), floor(sy + 0.5)); replication: the sample at (floor(x / factorX),
// floor(y / factorY)), the source's last column and row repeated beyond it. Refused for an
// unknown mode and for a factor that is not a finite number above 0.
ZorInt64 Resize(ZorId source, ZorId destination, double factorX, double factorY, ZorInt64 mode);  // ordinal 129

// ---- Warp ----------------------------------------------------------------------------------------
inline constexpr ZorInt64 kWarpAffine = 0x200000;
inline constexpr ZorInt64 kWarpNearest = 0x80040;
// Affine warp through a 3 x 2 float matrix buffer (row order m00 m01 m02 / m10 m11 m12): target
// pixel (xd, yd) takes the source pixel nearest (halves away from zero) to
// (m00 xd + m01 yd + m02, m10 xd + m11 yd + m12); a target pixel whose nearest source pixel lies
// outside the source is left as it was. The fourth argument is not read. Refused for any other
// operation or interpolation, and for a matrix that is not a 3 x 2 buffer.
ZorInt64 Warp(ZorId source, ZorId target, ZorId matrix, ZorInt64 unused, ZorInt64 operation,
              ZorInt64 interpolation);  // ordinal 342

// ---- Gradient ----------------------------------------------------------------------------------

// Gradient magnitude and orientation of derivative images dX, dY, per pixel, in single precision:
//   gxx = dX^2, gyy = dY^2, gxy = dX dY;
//   lambda = (sqrt(4 gxy^2 + (gxx - gyy)^2) + (gxx + gyy)) / 2 (the root, sum and halving in
//   double precision, lambda rounded to single precision);
//   magnitude = 16 sqrt(lambda), or lambda / 128 when the control word has kGradientEnergy;
//   t = atan2(gxx - lambda, -gxy), angle = 256 - t x 128/pi when t > 0, else -t x 128/pi
//   (an orientation code, 128 codes per half turn; 128/pi taken as 40.74366429772945).
// The magnitude or the angle output may be 0 (not wanted). The fifth argument is not read.
inline constexpr ZorInt64 kGradientEnergy = 0x1000;
ZorInt64 Gradient(ZorId derivativeX, ZorId derivativeY, ZorId magnitude, ZorId angle, ZorInt64 operation,
                  ZorInt64 controlWord);  // ordinal 358

// ---- Kernel filter -----------------------------------------------------------------------------

// Attributes of a kernel buffer, set with zor::ControlBuffer:
inline constexpr ZorInt64 kKernelNormalization = 52;  // the sum is divided by it (1 when unset or not above 0)
inline constexpr ZorInt64 kKernelBorderMode = 53;     // kKernelBorderConstant, or anything else: replicate
inline constexpr ZorInt64 kKernelBorderValue = 54;    // value of the samples outside a source
inline constexpr ZorInt64 kKernelOriginX = 55;        // kernel column over the output pixel; kDefault: centre
inline constexpr ZorInt64 kKernelOriginY = 56;        // kernel row over the output pixel; kDefault: centre
// Samples outside the source take the border value; with any other border mode they take the
// value of the nearest source sample.
inline constexpr ZorInt64 kKernelBorderConstant = 0x1000059;

// Correlates the source with band 0 of the kernel (a K x L buffer; not mirrored):
//   destination(x, y) = sum over i < K, j < L of kernel(i, j) x source(x + i - ox, y + j - oy)
//                       / normalization,
// with (ox, oy) the kernel origin (K / 2, L / 2 by default). Kernel weights to the right of the
// origin thus weigh the samples to the right of the output pixel.
// The kernel code kKernelBinomial3x3 in place of a kernel buffer is the 3 x 3 binomial smoothing
// (1 2 1 / 2 4 2 / 1 2 1, divided by 16), the border replicated.
inline constexpr ZorId kKernelBinomial3x3 = 0x900000;
ZorInt64 KernelFilter(ZorId source, ZorId destination, ZorId kernel);  // ordinal 108

// ---- Binary images -----------------------------------------------------------------------------

// Automatic binarization mode: the Otsu threshold of the 8-bit histogram.
inline constexpr ZorInt64 kBinarizeOtsu = 7;

// Binarizes an unsigned 8-bit source into the destination: the threshold t is the level that
// maximises the between-class variance w0 w1 (m0 - m1)^2 of the histogram of the source's band 0
// split into the levels up to t and those above (the smallest such level; 0 when every split
// leaves a class empty). Samples above t become 1, the others 0. Answers t, or -1 when refused
// (an identifier that is not a buffer, a source that is not 8-bit, a mode other than
// kBinarizeOtsu); the two optional values are not read by this mode.
ZorInt64 Binarize(ZorId source, ZorId destination, ZorInt64 mode, double first, double second);  // ordinal 1386

// Binary morphology mode: a 3 x 3 square of a binary image (any non-zero sample counts as 1).
inline constexpr ZorInt64 kMorphologyBinary = 0x1000;

// Erosion (a sample stays 1 only where its whole 3 x 3 neighbourhood is 1) and dilation (a
// sample becomes 1 where any sample of its neighbourhood is 1), `iterations` times (0 copies),
// from source into destination (the two may be one buffer). Samples outside the image count as 0.
// Refused for another mode or a negative count.
ZorInt64 Erode(ZorId source, ZorId destination, ZorInt64 iterations, ZorInt64 mode);   // ordinal 126
ZorInt64 Dilate(ZorId source, ZorId destination, ZorInt64 iterations, ZorInt64 mode);  // ordinal 105
// The same dilation with marks of 255: a sample becomes 255 where any sample of its 3 x 3
// neighbourhood is non-zero, else 0, `iterations` times; source and destination may be one
// buffer (computed as if through a temporary). Refused for another mode, a negative count or an
// identifier that is not a buffer, the destination unchanged.
ZorInt64 DilateMarks(ZorId source, ZorId destination, ZorInt64 iterations, ZorInt64 mode);  // ordinal 110

// ---- Translation -------------------------------------------------------------------------------

// Bilinear interpolation of the translation.
inline constexpr ZorInt64 kTranslateBilinear = 8;
// destination(x, y) = source(x - dx, y - dy), band by band, over the destination: bilinear
// between the four samples around the position (an integer shift copies exactly), 0 where the
// position lies outside the source. Refused for another mode, a shift that is not finite or an
// identifier that is not a buffer, the destination unchanged.
ZorInt64 Translate(ZorId source, ZorId destination, double dx, double dy, ZorInt64 mode);  // ordinal 134

}  // namespace zor::im

// ---- Arithmetic of several operands ------------------------------------------------------------
namespace zor::im {

// destination = (source1 x weight1 + source2 x weight2) / divisor, band by band.
inline constexpr ZorInt64 kWeightedAverage = 4;
// The sources are buffer identifiers passed as doubles, the weights and the divisor constants;
// the control is not read. Refused, with an error report and the destination unchanged, for an
// identifier that is not a buffer, a divisor of 0 (or not finite), and any other operation.
ZorInt64 ArithmeticMultiple(double source1, double weight1, double source2, double weight2, double divisor,
                            ZorId destination, ZorInt64 operation, ZorInt64 control);  // ordinal 102

}  // namespace zor::im

namespace zor::testing {

// Whether the image operations take their typed paths for the integer pixel types (on by
// default); off, every case runs through the generic path in doubles, for comparison.
void UseTypedImagePaths(bool on);

}  // namespace zor::testing
