/*
 * Computes gradients, second derivatives and smoothed images by running two recursive passes in
 * sequence, one along each axis. The first pass writes an intermediate into the destination or a
 * work image, and the second turns it into the result, often in place. The fixed-point versions
 * carry 7 fraction bits between the passes and remove them with the gain and shift of the last
 * pass; the float versions use plain factors that amount to the same scale. Modes 0 and 1 of the
 * derivative also subtract the source between the passes, so their steps cannot be reordered.
 */
#include "edges/recursive_paths.h"

#include <cmath>
#include <cstdint>

#include "edges/filter_images.h"
#include "edges/filter_work_image.h"
#include "edges/recursive_passes.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

using filter_images::Pitch;
using filter_images::Samples;
using filter_images::SubtractSource;

using I64 = std::int64_t;

constexpr std::uint32_t kFractionBits = 7;
constexpr double kProductLimit = 1073741823.0;  // 2^30 - 1

// ---- Scaling helpers ---------------------------------------------------------------------------

// A double truncated towards zero into 64 bits; values beyond the range (never met for the poles
// of the filters) give 0.
I64 TruncateToInt(double v) {
  const double t = std::trunc(v);
  // The negated test also catches NaN. Converting a double outside the 64-bit range to an integer
  // is undefined in C++, and 9.0e18 lies just under 2^63.
  if (!(t > -9.0e18 && t < 9.0e18)) return 0;
  return static_cast<I64>(t);
}

// floor(log2 t) of the non-negative whole number t, the index of its highest set bit.
int FloorLog2(double t) {
  if (!(t >= 1.0)) return -1;
  // 1.8e19 lies just under 2^64, so the conversion below stays in range.
  if (!(t < 1.8e19)) return 63;
  return HighestSetBit(static_cast<std::uint64_t>(t));
}

// 2^k formed as a 32-bit value: 1 shifted left by k (the shift count taken modulo 32).
double PowerOfTwo32(int k) {
  return static_cast<double>(static_cast<std::int32_t>(std::uint32_t{1} << (static_cast<unsigned>(k) & 31u)));
}

// The shift passed to a pass: k + extra, taken modulo 256.
std::uint32_t PassShift(int k, int extra) { return static_cast<std::uint8_t>(k + extra); }

// Scaling of the derivative modes 0 and 1 for the largest intermediate magnitude m.
CFixedScaling SecondDerivativeScaling(float poleMax, double m) {
  const double aMax = poleMax;
  const double q = static_cast<float>(poleMax / (poleMax + 1.0f));
  // The gain is 2^k / q with q = a_max / (a_max + 1), so a 2^k no larger than q (2^30 - 1) / m
  // keeps gain x m within the limit. For a_max = 0.5 and m = 10922.3 the quotient is about 32769,
  // k is 15 and the gain is 3 x 32768 = 98304.
  const int k = FloorLog2(std::floor(q * kProductLimit / m));
  // The 6 makes gain / 2^shift equal (1 / a_max + 1) / 64 whichever k is chosen. That is
  // DerivativeFloatGain / 128, so the source's factor 128 leaves in the same step; the two must
  // change together.
  return {TruncateToInt(((1.0 / aMax) + 1.0) * PowerOfTwo32(k)), PassShift(k, 6)};
}

// ---- Buffer facts ------------------------------------------------------------------------------

struct CSize {
  I64 width;
  I64 height;
};

CSize SizeOf(zor::ZorId buffer) {
  return {zor::InquireBuffer(buffer, zor::kBufferSizeX), zor::InquireBuffer(buffer, zor::kBufferSizeY)};
}

}  // namespace

int HighestSetBit(std::uint64_t value) {
  int index = -1;
  // One turn per bit up to the highest set one: 32896 needs 16 shifts to reach 0 and gives 15.
  while (value != 0) {
    value >>= 1;
    ++index;
  }
  return index;
}

// ---- Gains -------------------------------------------------------------------------------------

CFixedScaling GradientScalarScaling(float poleMax, std::uint8_t byteMax) {
  const double aMax = poleMax;
  const double bMax = byteMax;
  // 255 b_max is the bound used for the first pass's output. When the byte is the pole x 128,
  // a_max / b_max is 1/128, so the quotient is 32896 and k is 15. With a_max = 0.5 the largest
  // product is 16320 x 65536 = 1069547520, just inside 2^30 - 1.
  const int k = FloorLog2(std::floor(aMax * kProductLimit / (bMax * 255.0)));
  // Gain over 2^(k + 5) is 1 / (32 a_max), the float gain 4 / a_max divided by 128. With a_max =
  // 0.5, an intermediate of 16320 becomes 1069547520 / 2^20 = 1020, the top of the result range.
  return {TruncateToInt((1.0 / aMax) * PowerOfTwo32(k)), PassShift(k, 5)};
}

float GradientFloatGain(float poleMax) { return static_cast<float>(4.0 / static_cast<double>(poleMax)); }

CFixedScaling DerivativeMode0Scaling(const CRecursivePoles& poles) {
  const double aX = poles.poleX;
  const double aY = poles.poleY;
  const double aMax = poles.poleMax;
  const double first = 32767.0 * aMax / (aMax + 1.0);
  // The larger of the two magnitudes sets the scaling. This one wins, for example, when the Y pole
  // is much smaller than the X pole: 0.5 in X and 0.125 in Y give about 12743 against 10922, so k
  // drops to 14 and the result is gain 49152 with shift 20.
  const double second = 32767.0 * 2.0 * aX * (1.0 - aY) / ((aMax + 1.0) * (aMax + 1.0));
  return SecondDerivativeScaling(poles.poleMax, second > first ? second : first);
}

CFixedScaling DerivativeMode1Scaling(const CRecursivePoles& poles) {
  const double aX = poles.poleX;
  const double aMax = poles.poleMax;
  const double first = 32767.0 * aMax / (aMax + 1.0);
  // Unlike mode 0, this formula takes a_max as its leading pole and the X pole in the bracket.
  // Equal poles of 0.25 give about 7864 against 6553, so k is 14, the gain 5 x 16384 = 81920 and
  // the shift 20.
  const double second = 32767.0 * 2.0 * aMax * (1.0 - aX) / ((aMax + 1.0) * (aMax + 1.0));
  return SecondDerivativeScaling(poles.poleMax, second > first ? second : first);
}

CFixedScaling DerivativeMode2Scaling(const CRecursivePoles& poles) {
  const float aMaxF = poles.poleMax;
  const double aMax = aMaxF;
  // Written in single precision and widened afterwards, as is q below; regrouping or widening
  // earlier can change the last bits.
  const double p = aMaxF * 65534.0f * aMaxF;
  const double q = static_cast<float>(aMaxF / (aMaxF + 1.0f));
  // The factor 0.25 / a_max is part of the gain, so it is part of the bound as well. The quotient
  // reduces to about 65538 / (a_max + 1), which keeps k at 15 for poles from 1/128 to 127/128.
  const int k = FloorLog2(std::floor(q * kProductLimit / (p * (0.25 / aMax))));
  // For a_max = 0.5 this is 3 x 32768 x 0.5 = 49152; over 2^21 that is 3/128, the 3 of
  // DerivativeMixedFloatGain with the factor 128 taken out.
  return {TruncateToInt(((1.0 / aMax) + 1.0) * PowerOfTwo32(k) * (0.25 / aMax)), PassShift(k, 6)};
}

float DerivativeFloatGain(float poleMax) {
  return static_cast<float>(2.0 * ((1.0 / static_cast<double>(poleMax)) + 1.0));
}

float DerivativeMixedFloatGain(float poleMax) {
  const double aMax = poleMax;
  // Rounded to single precision before the product, so two roundings shape the result; folding u
  // into the last line could change its final bit.
  const double u = static_cast<float>(0.25 / aMax);
  return static_cast<float>(u * 2.0 * ((1.0 / aMax) + 1.0));
}

// ---- Gradient filter ---------------------------------------------------------------------------

bool CRecursiveGradientPaths::DeriveXScalar(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  const CFixedScaling scaling = GradientScalarScaling(poles.poleMax, poles.byteMax);
  auto* out = Samples<std::int16_t>(destination);
  const I64 outPitch = Pitch(destination);
  // The destination holds the raw derivative between the passes. By the bound in
  // GradientScalarScaling it stays within 255 x byteMax, 32640 even for a byte of 128, so signed
  // 16 bits are enough.
  IirDeriveRowsU8(Samples<const std::uint8_t>(source), out, size.width, size.height, Pitch(source), outPitch,
                  poles.byteX, kFractionBits);
  // Runs in place, so both pitches are the destination's. The gain belongs to this pass because
  // the first one takes none.
  IirSmoothColumnsS16(out, out, size.width, size.height, outPitch, outPitch, poles.byteY, kFractionBits,
                      scaling.gain, scaling.shift);
  return true;
}

bool CRecursiveGradientPaths::DeriveYScalar(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  const CFixedScaling scaling = GradientScalarScaling(poles.poleMax, poles.byteMax);
  auto* out = Samples<std::int16_t>(destination);
  const I64 outPitch = Pitch(destination);
  // The axes change order here, yet each keeps its own pole: byteY for the columns, byteX for the
  // rows.
  IirDeriveColumnsU8(Samples<const std::uint8_t>(source), out, size.width, size.height, Pitch(source), outPitch,
                     poles.byteY, kFractionBits);
  IirSmoothRowsS16(out, out, size.width, size.height, outPitch, outPitch, poles.byteX, kFractionBits, scaling.gain,
                   scaling.shift);
  return true;
}

bool CRecursiveGradientPaths::DeriveFloatX(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  IirDeriveRowsFloat(Samples<const float>(source), out, size.width, size.height, Pitch(source), outPitch,
                     poles.poleX);
  // The whole scaling sits in this gain, with no shift to match and no integer overflow bound to
  // keep; a largest pole of 0.5 gives 8.
  IirSmoothColumnsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleY,
                        GradientFloatGain(poles.poleMax));
  return true;
}

bool CRecursiveGradientPaths::DeriveFloatY(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  IirDeriveColumnsFloat(Samples<const float>(source), out, size.width, size.height, Pitch(source), outPitch,
                        poles.poleY);
  IirSmoothRowsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleX,
                     GradientFloatGain(poles.poleMax));
  return true;
}

bool CRecursiveGradientPaths::DeriveByteToFloatX(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  // Only this pass differs from DeriveFloatX: it reads bytes and writes floats.
  IirDeriveRowsU8ToFloat(Samples<const std::uint8_t>(source), out, size.width, size.height, Pitch(source), outPitch,
                         poles.poleX);
  IirSmoothColumnsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleY,
                        GradientFloatGain(poles.poleMax));
  return true;
}

bool CRecursiveGradientPaths::DeriveByteToFloatY(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  IirDeriveColumnsU8ToFloat(Samples<const std::uint8_t>(source), out, size.width, size.height, Pitch(source),
                            outPitch, poles.poleY);
  IirSmoothRowsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleX,
                     GradientFloatGain(poles.poleMax));
  return true;
}

// ---- Derivative filter -------------------------------------------------------------------------

bool CRecursiveDerivativePaths::DeriveMode0Scalar(const CRecursivePoles& poles, zor::ZorId source,
                                                  zor::ZorId destination) {
  const CSize size = SizeOf(source);
  const CFixedScaling scaling = DerivativeMode0Scaling(poles);
  auto* out = Samples<std::int16_t>(destination);
  const I64 outPitch = Pitch(destination);
  // Gain 1 and shift 0 keep the smoothed rows in the source's x 128 units, which the subtraction
  // depends on.
  IirSmoothRowsS16(Samples<const std::int16_t>(source), out, size.width, size.height, Pitch(source), outPitch,
                   poles.byteX, kFractionBits, 1, 0);
  // Has to run between the passes and needs the source unchanged, so source and destination must
  // be different buffers; sharing one would subtract the smoothed rows from themselves.
  SubtractSource(destination, source);
  IirSmoothColumnsS16(out, out, size.width, size.height, outPitch, outPitch, poles.byteY, kFractionBits,
                      scaling.gain, scaling.shift);
  return true;
}

bool CRecursiveDerivativePaths::DeriveMode1Scalar(const CRecursivePoles& poles, zor::ZorId source,
                                                  zor::ZorId destination) {
  const CSize size = SizeOf(source);
  const CFixedScaling scaling = DerivativeMode1Scaling(poles);
  auto* out = Samples<std::int16_t>(destination);
  const I64 outPitch = Pitch(destination);
  // Here the columns are smoothed first and the difference is then smoothed along the rows, so the
  // scaling moves to the row pass.
  IirSmoothColumnsS16(Samples<const std::int16_t>(source), out, size.width, size.height, Pitch(source), outPitch,
                      poles.byteY, kFractionBits, 1, 0);
  SubtractSource(destination, source);
  IirSmoothRowsS16(out, out, size.width, size.height, outPitch, outPitch, poles.byteX, kFractionBits, scaling.gain,
                   scaling.shift);
  return true;
}

bool CRecursiveDerivativePaths::DeriveMode2Scalar(CImageFilterOperator& filter, const CRecursivePoles& poles,
                                                  zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  // The work image is released when this object goes out of scope, so the pointer taken from it
  // below must not outlive the function.
  const CWorkImage work(filter, size.width, size.height, zor::kTypeSigned16);
  if (!work.IsValid()) return false;
  const CFixedScaling scaling = DerivativeMode2Scaling(poles);
  auto* between = Samples<std::int16_t>(work.Get());
  const I64 betweenPitch = Pitch(work.Get());
  IirDeriveRowsU8(Samples<const std::uint8_t>(source), between, size.width, size.height, Pitch(source),
                  betweenPitch, poles.byteX, kFractionBits);
  IirDeriveColumnsS16(between, Samples<std::int16_t>(destination), size.width, size.height, betweenPitch,
                      Pitch(destination), poles.byteY, kFractionBits, scaling.gain, scaling.shift);
  return true;
}

bool CRecursiveDerivativePaths::DeriveFloatMode0(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  IirSmoothRowsFloat(Samples<const float>(source), out, size.width, size.height, Pitch(source), outPitch, poles.poleX,
                     1.0f);
  // This relies on the gain of 1.0f above: another gain would leave part of the source in the
  // difference.
  SubtractSource(destination, source);
  IirSmoothColumnsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleY,
                        DerivativeFloatGain(poles.poleMax));
  return true;
}

bool CRecursiveDerivativePaths::DeriveFloatMode1(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  IirSmoothColumnsFloat(Samples<const float>(source), out, size.width, size.height, Pitch(source), outPitch,
                        poles.poleY, 1.0f);
  // Goes through the buffer identifiers while the passes use raw pointers, but both reach the same
  // samples, so out now holds the difference.
  SubtractSource(destination, source);
  IirSmoothRowsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleX,
                     DerivativeFloatGain(poles.poleMax));
  return true;
}

bool CRecursiveDerivativePaths::DeriveFloatMode2(CImageFilterOperator& filter, const CRecursivePoles& poles,
                                                 zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  const CWorkImage work(filter, size.width, size.height, zor::kTypeFloat32);
  if (!work.IsValid()) return false;
  auto* between = Samples<float>(work.Get());
  const I64 betweenPitch = Pitch(work.Get());
  IirDeriveRowsFloat(Samples<const float>(source), between, size.width, size.height, Pitch(source), betweenPitch,
                     poles.poleX);
  IirDeriveColumnsFloat(between, Samples<float>(destination), size.width, size.height, betweenPitch,
                        Pitch(destination), poles.poleY);
  // IirDeriveColumnsFloat takes no gain, so the scaling follows as an extra step over the
  // destination. Both operands are passed as doubles: the first is the image identifier, the
  // second a plain number, which the constant flag marks.
  zor::im::Arithmetic(static_cast<double>(destination), static_cast<double>(DerivativeMixedFloatGain(poles.poleMax)),
                      destination, zor::im::kMultiply | zor::im::kConstantOperand);  // image-processing ordinal 101
  return true;
}

bool CRecursiveDerivativePaths::DeriveByteToFloatMode0(const CRecursivePoles& poles, zor::ZorId source,
                                                       zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  IirSmoothRowsU8ToFloat(Samples<const std::uint8_t>(source), out, size.width, size.height, Pitch(source), outPitch,
                         poles.poleX, 1.0f);
  // The float destination holds the smoothed rows in the bytes' own units, so the 8-bit source can
  // be subtracted as it is.
  SubtractSource(destination, source);
  IirSmoothColumnsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleY,
                        DerivativeFloatGain(poles.poleMax));
  return true;
}

bool CRecursiveDerivativePaths::DeriveByteToFloatMode1(const CRecursivePoles& poles, zor::ZorId source,
                                                       zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  IirSmoothColumnsU8ToFloat(Samples<const std::uint8_t>(source), out, size.width, size.height, Pitch(source),
                            outPitch, poles.poleY, 1.0f);
  SubtractSource(destination, source);
  IirSmoothRowsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleX,
                     DerivativeFloatGain(poles.poleMax));
  return true;
}

bool CRecursiveDerivativePaths::DeriveByteToFloatMode2(CImageFilterOperator& filter, const CRecursivePoles& poles,
                                                       zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  const CWorkImage work(filter, size.width, size.height, zor::kTypeFloat32);
  if (!work.IsValid()) return false;
  auto* between = Samples<float>(work.Get());
  const I64 betweenPitch = Pitch(work.Get());
  // Bytes become floats here, which lets the column pass and the multiplication be the same as in
  // DeriveFloatMode2.
  IirDeriveRowsU8ToFloat(Samples<const std::uint8_t>(source), between, size.width, size.height, Pitch(source),
                         betweenPitch, poles.poleX);
  IirDeriveColumnsFloat(between, Samples<float>(destination), size.width, size.height, betweenPitch,
                        Pitch(destination), poles.poleY);
  zor::im::Arithmetic(static_cast<double>(destination), static_cast<double>(DerivativeMixedFloatGain(poles.poleMax)),
                      destination, zor::im::kMultiply | zor::im::kConstantOperand);  // image-processing ordinal 101
  return true;
}

// ---- Smoothing filter --------------------------------------------------------------------------

bool CRecursiveSmoothingPaths::SmoothScalar(CImageFilterOperator& filter, const CRecursivePoles& poles,
                                            zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  // A separate 16-bit image is needed because the passes carry samples x 128, up to 255 x 128 =
  // 32640, which an 8-bit destination could not hold.
  const CWorkImage work(filter, size.width, size.height, zor::kTypeUnsigned16);
  if (!work.IsValid()) return false;
  zor::im::ShiftedCopy(source, work.Get(), kFractionBits);  // image-processing ordinal 131
  auto* samples = Samples<std::uint16_t>(work.Get());
  const I64 pitch = Pitch(work.Get());
  // Shift 0 keeps the 7 fraction bits for the row pass; dropping them here would round to whole
  // source units twice.
  IirSmoothColumnsU16(samples, samples, size.width, size.height, pitch, pitch, poles.byteY, kFractionBits, 1, 0);
  // Removing the 7 bits in the last pass brings 32640 back to 255.
  IirSmoothRowsU16(samples, samples, size.width, size.height, pitch, pitch, poles.byteX, kFractionBits, 1,
                   kFractionBits);
  // The destination is first written here, after both passes.
  zor::CopyBuffer(work.Get(), destination);  // host ordinal 116
  return true;
}

bool CRecursiveSmoothingPaths::SmoothFloat(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  // No work image is needed: the float destination can hold the half-smoothed image itself.
  IirSmoothColumnsFloat(Samples<const float>(source), out, size.width, size.height, Pitch(source), outPitch,
                        poles.poleY, 1.0f);
  IirSmoothRowsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleX, 1.0f);
  return true;
}

bool CRecursiveSmoothingPaths::SmoothByteToFloat(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  const CSize size = SizeOf(source);
  auto* out = Samples<float>(destination);
  const I64 outPitch = Pitch(destination);
  // Converts while smoothing, so the row pass can run in place on floats.
  IirSmoothColumnsU8ToFloat(Samples<const std::uint8_t>(source), out, size.width, size.height, Pitch(source),
                            outPitch, poles.poleY, 1.0f);
  IirSmoothRowsFloat(out, out, size.width, size.height, outPitch, outPitch, poles.poleX, 1.0f);
  return true;
}
