/*
 * Runs the gradient, derivative and smoothing filters as pairs of one-dimensional recursive
 * passes, one along the rows and one along the columns. A public method binds the sample types,
 * poles and gains, and a shape template makes the views and runs the two passes in order, so the
 * second pass works on the finished result of the first. Fixed-point gradients and derivatives get
 * their gain and shift from the poles and apply them in the last pass. Fixed-point smoothing
 * instead works in place on a 16-bit image and copies it out. False is returned only when a work
 * image cannot be had.
 */
#include "edges/recursive/recursive_paths.h"

#include <cmath>
#include <cstdint>

#include "edges/filters/filter_images.h"
#include "edges/filters/filter_work_image.h"
#include "edges/recursive/recursive_passes.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

using filter_images::SubtractSource;

using I64 = std::int64_t;

// Pole bytes are in units of 1/128, so 64 stands for 0.5. The extra shifts 5 and 6 in the scaling
// functions rely on this 7: 2^7 / 2^5 = 4 and 2^7 / 2^6 = 2 are the factors of the float gains, so
// these numbers must change together.
constexpr std::uint32_t kFractionBits = 7;
// Each scaling picks the largest k for which gain times the expected largest value stays within
// this limit.
constexpr double kProductLimit = 1073741823.0;  // 2^30 - 1

// ---- Scaling helpers ---------------------------------------------------------------------------

// A double truncated towards zero into 64 bits; values beyond the range (never met for the poles
// of the filters) give 0.
I64 TruncateToInt(double v) {
  const double t = std::trunc(v);
  // Written as a negated test so that NaN also gives 0. The bound lies just under 2^63, about
  // 9.22e18, which keeps the cast defined.
  if (!(t > -9.0e18 && t < 9.0e18)) return 0;
  return static_cast<I64>(t);
}

// floor(log2 t) of the non-negative whole number t, the index of its highest set bit.
int FloorLog2(double t) {
  // Also catches NaN, for which every comparison is false.
  if (!(t >= 1.0)) return -1;
  // Just under 2^64, about 1.845e19, so the cast below is defined; larger values and infinity give
  // 63.
  if (!(t < 1.8e19)) return 63;
  return HighestSetBit(static_cast<std::uint64_t>(t));
}

// 2^k formed as a 32-bit value: 1 shifted left by k (the shift count taken modulo 32).
double PowerOfTwo32(int k) {
  // Positive only for k from 0 to 30: k = 31 sets the sign bit and gives -2^31.
  return static_cast<double>(static_cast<std::int32_t>(std::uint32_t{1} << (static_cast<unsigned>(k) & 31u)));
}

// The shift passed to a pass: k + extra, taken modulo 256.
std::uint32_t PassShift(int k, int extra) { return static_cast<std::uint8_t>(k + extra); }

// Scaling of the derivative modes 0 and 1 for the largest intermediate magnitude m.
CFixedScaling SecondDerivativeScaling(float poleMax, double m) {
  // The gain is 2^k / q with q = a / (a + 1), so gain times m stays within kProductLimit. The
  // added shift of 6 makes the net factor (1/a + 1) / 64, which is 1/128 of DerivativeFloatGain;
  // both kinds of path therefore agree when the 16-bit source carries 7 fraction bits.
  const double aMax = poleMax;
  const double q = static_cast<float>(poleMax / (poleMax + 1.0f));
  const int k = FloorLog2(std::floor(q * kProductLimit / m));
  return {TruncateToInt(((1.0 / aMax) + 1.0) * PowerOfTwo32(k)), PassShift(k, 6)};
}

// ---- The path shapes -----------------------------------------------------------------------------
// Every path is one of three shapes over views made once per call: two passes in place on the
// destination, two passes with the source subtracted between them, or two passes through a work
// image. The passes of a shape are given as callables over the views.

// First pass source -> destination, second pass in place on the destination.
template <typename In, typename Out, typename First, typename Second>
bool TwoPasses(zor::ZorId source, zor::ZorId destination, First first, Second second) {
  const CImageView<const In> in = ViewImage<const In>(source);
  // The second pass takes its width and height from its own source view, which is this one, so it
  // must have the input's size and not the destination's.
  const CImageView<Out> out = ViewImage<Out>(destination).Sized(in.width, in.height);
  first(in, out);
  // Only a smoothing pass may stand here. It reads each sample before writing that position,
  // whereas a derivative pass reads its source again after overwriting the destination.
  second(CImageView<const Out>(out), out);
  return true;
}

// The same with destination := destination - source between the passes.
template <typename In, typename Out, typename First, typename Second>
bool TwoPassesLessSource(zor::ZorId source, zor::ZorId destination, First first, Second second) {
  const CImageView<const In> in = ViewImage<const In>(source);
  const CImageView<Out> out = ViewImage<Out>(destination).Sized(in.width, in.height);
  first(in, out);
  // The source must still hold its original samples here, so it cannot be the destination image.
  // Apart from rounding and effects near the line ends, smoothed minus source equals a / (1 - a)^2
  // times the second difference of the smoothed line, which is how a smoothing pass yields a
  // second derivative.
  SubtractSource(destination, source);
  second(CImageView<const Out>(out), out);
  return true;
}

// First pass source -> work image of type `workType`, second pass work image -> destination.
// False, with the destination untouched, when the work image cannot be allocated.
template <typename In, typename Between, typename Out, typename First, typename Second>
bool TwoPassesThroughWork(CImageFilterOperator& filter, std::int64_t workType, zor::ZorId source,
                          zor::ZorId destination, First first, Second second) {
  // Serves pairs whose second pass is a derivative too, since that pass cannot run in place.
  const CImageView<const In> in = ViewImage<const In>(source);
  // `workType` must name the same sample type as `Between`, because the view below reads the
  // image's memory as that type. The image has to live until the second pass is done.
  const CWorkImage work(filter, in.width, in.height, workType);
  if (!work.IsValid()) return false;
  const CImageView<Between> between = ViewImage<Between>(work.Get()).Sized(in.width, in.height);
  first(in, between);
  second(CImageView<const Between>(between), ViewImage<Out>(destination).Sized(in.width, in.height));
  return true;
}

// The float passes by source type, so that a float path is written once for float and 8-bit
// sources.
void DeriveRows(CImageView<const float> in, CImageView<float> out, float pole) { IirDeriveRowsFloat(in, out, pole); }
// The sample type of the view picks the overload. In the 8-bit paths the first pass takes the
// 8-bit version, while the second sees float samples and takes the float one.
void DeriveRows(CImageView<const std::uint8_t> in, CImageView<float> out, float pole) {
  IirDeriveRowsU8ToFloat(in, out, pole);
}
void DeriveColumns(CImageView<const float> in, CImageView<float> out, float pole) {
  IirDeriveColumnsFloat(in, out, pole);
}
void DeriveColumns(CImageView<const std::uint8_t> in, CImageView<float> out, float pole) {
  IirDeriveColumnsU8ToFloat(in, out, pole);
}
void SmoothRows(CImageView<const float> in, CImageView<float> out, float pole, float gain) {
  IirSmoothRowsFloat(in, out, pole, gain);
}
void SmoothRows(CImageView<const std::uint8_t> in, CImageView<float> out, float pole, float gain) {
  IirSmoothRowsU8ToFloat(in, out, pole, gain);
}
void SmoothColumns(CImageView<const float> in, CImageView<float> out, float pole, float gain) {
  IirSmoothColumnsFloat(in, out, pole, gain);
}
void SmoothColumns(CImageView<const std::uint8_t> in, CImageView<float> out, float pole, float gain) {
  IirSmoothColumnsU8ToFloat(in, out, pole, gain);
}

// ---- The float paths, once for both source types -------------------------------------------------

template <typename In>
bool GradientFloatX(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  // The derivative runs along the rows and the smoothing across them, down the columns. The gain
  // waits for the last pass, so one multiplication per sample scales the whole result.
  return TwoPasses<In, float>(
      source, destination, [&](auto in, auto out) { DeriveRows(in, out, poles.poleX); },
      [&](auto in, auto out) { SmoothColumns(in, out, poles.poleY, GradientFloatGain(poles.poleMax)); });
}

template <typename In>
bool GradientFloatY(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  return TwoPasses<In, float>(
      source, destination, [&](auto in, auto out) { DeriveColumns(in, out, poles.poleY); },
      [&](auto in, auto out) { SmoothRows(in, out, poles.poleX, GradientFloatGain(poles.poleMax)); });
}

template <typename In>
bool DerivativeFloatMode0(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  // The first pass needs gain 1: a constant area then equals the source and cancels to 0 in the
  // subtraction. Any other gain would leave a multiple of the source behind.
  return TwoPassesLessSource<In, float>(
      source, destination, [&](auto in, auto out) { SmoothRows(in, out, poles.poleX, 1.0f); },
      [&](auto in, auto out) { SmoothColumns(in, out, poles.poleY, DerivativeFloatGain(poles.poleMax)); });
}

template <typename In>
bool DerivativeFloatMode1(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  return TwoPassesLessSource<In, float>(
      source, destination, [&](auto in, auto out) { SmoothColumns(in, out, poles.poleY, 1.0f); },
      [&](auto in, auto out) { SmoothRows(in, out, poles.poleX, DerivativeFloatGain(poles.poleMax)); });
}

// destination := destination x the mixed derivative's float gain.
void ScaleByMixedGain(zor::ZorId destination, float poleMax) {
  zor::im::Arithmetic(static_cast<double>(destination), static_cast<double>(DerivativeMixedFloatGain(poleMax)),
                      destination, zor::im::kMultiply | zor::im::kConstantOperand);
}

template <typename In>
bool DerivativeFloatMode2(CImageFilterOperator& filter, const CRecursivePoles& poles, zor::ZorId source,
                          zor::ZorId destination) {
  // The derivative passes take no gain in float, so the scaling follows as a separate step on the
  // destination, and is skipped when the work image failed.
  if (!TwoPassesThroughWork<In, float, float>(
          filter, zor::kTypeFloat32, source, destination, [&](auto in, auto out) { DeriveRows(in, out, poles.poleX); },
          [&](auto in, auto out) { DeriveColumns(in, out, poles.poleY); })) {
    return false;
  }
  ScaleByMixedGain(destination, poles.poleMax);
  return true;
}

template <typename In>
bool SmoothingFloat(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  // With gain 1 in both passes a constant image keeps its value. Swapping the passes could change
  // the last bits through rounding.
  return TwoPasses<In, float>(
      source, destination, [&](auto in, auto out) { SmoothColumns(in, out, poles.poleY, 1.0f); },
      [&](auto in, auto out) { SmoothRows(in, out, poles.poleX, 1.0f); });
}

}  // namespace

// Counts the shifts needed to empty the value: 40 is binary 101000 and gives 5, 1 gives 0, and 0
// gives -1.
int HighestSetBit(std::uint64_t value) {
  int index = -1;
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
  // bMax * 255 is the largest A - C of an 8-bit row or column derivative with pole byte bMax. For
  // poleMax 0.5 and byteMax 64 that is 16320, the quotient is 32896 and k = 15.
  const int k = FloorLog2(std::floor(aMax * kProductLimit / (bMax * 255.0)));
  // Continuing the example, the gain is 65536 and the shift 20, a factor of 1/16. The derivative
  // samples carry a factor of 128, so the total is 8, equal to GradientFloatGain(0.5).
  return {TruncateToInt((1.0 / aMax) * PowerOfTwo32(k)), PassShift(k, 5)};
}

// A step of height h gives A - C = a h on both samples beside it, so this gain turns it into 4 h
// whatever the pole. With a = 0.5 and h = 10, the difference 5 times 8 is 40.
float GradientFloatGain(float poleMax) { return static_cast<float>(4.0 / static_cast<double>(poleMax)); }

CFixedScaling DerivativeMode0Scaling(const CRecursivePoles& poles) {
  const double aX = poles.poleX;
  const double aY = poles.poleY;
  const double aMax = poles.poleMax;
  // Result magnitude beside a step of 32767 after smoothing and subtraction. When this one is the
  // larger, the pole cancels in SecondDerivativeScaling and k is 15.
  const double first = 32767.0 * aMax / (aMax + 1.0);
  // For equal poles, the magnitude at a lone sample of 32767: 2a / (a + 1) from the row difference
  // times the centre weight (1 - a) / (1 + a) of the column smoothing. It overtakes the step at
  // small poles; at 0.25 it is about 7864 against 6553, and k drops to 14.
  const double second = 32767.0 * 2.0 * aX * (1.0 - aY) / ((aMax + 1.0) * (aMax + 1.0));
  return SecondDerivativeScaling(poles.poleMax, second > first ? second : first);
}

CFixedScaling DerivativeMode1Scaling(const CRecursivePoles& poles) {
  const double aX = poles.poleX;
  const double aMax = poles.poleMax;
  const double first = 32767.0 * aMax / (aMax + 1.0);
  // The lone-sample case with the axes exchanged, using poleMax as the pole of the column
  // difference.
  const double second = 32767.0 * 2.0 * aMax * (1.0 - aX) / ((aMax + 1.0) * (aMax + 1.0));
  return SecondDerivativeScaling(poles.poleMax, second > first ? second : first);
}

CFixedScaling DerivativeMode2Scaling(const CRecursivePoles& poles) {
  const float aMaxF = poles.poleMax;
  const double aMax = aMaxF;
  // Row differences of 16-bit samples lie within 32767 a either side of 0, a span of 65534 a, and
  // the column difference is at most a times that span.
  const double p = aMaxF * 65534.0f * aMaxF;
  const double q = static_cast<float>(aMaxF / (aMaxF + 1.0f));
  const int k = FloorLog2(std::floor(q * kProductLimit / (p * (0.25 / aMax))));
  // For poleMax 0.5, k is 15, the gain 49152 and the shift 21. Times the 128 carried by the row
  // derivative this makes 3, the value of DerivativeMixedFloatGain(0.5).
  return {TruncateToInt(((1.0 / aMax) + 1.0) * PowerOfTwo32(k) * (0.25 / aMax)), PassShift(k, 6)};
}

float DerivativeFloatGain(float poleMax) {
  // Smoothed minus source beside a step of height h is a h / (a + 1) in size, so away from the
  // line ends this gain gives 2 h for every pole, positive on the low side and negative on the
  // high side.
  return static_cast<float>(2.0 * ((1.0 / static_cast<double>(poleMax)) + 1.0));
}

float DerivativeMixedFloatGain(float poleMax) {
  const double aMax = poleMax;
  const double u = static_cast<float>(0.25 / aMax);
  return static_cast<float>(u * 2.0 * ((1.0 / aMax) + 1.0));
}

// ---- Gradient filter ---------------------------------------------------------------------------

bool CRecursiveGradientPaths::DeriveXScalar(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  const CFixedScaling scaling = GradientScalarScaling(poles.poleMax, poles.byteMax);
  return TwoPasses<std::uint8_t, std::int16_t>(
      source, destination, [&](auto in, auto out) { IirDeriveRowsU8(in, out, poles.byteX, kFractionBits); },
      [&](auto in, auto out) {
        // The column pass consumes the 7 fraction bits left by the row derivative: its shift
        // removes them together with the scaling and rounds once.
        IirSmoothColumnsS16(in, out, poles.byteY, kFractionBits, scaling.gain, scaling.shift);
      });
}

bool CRecursiveGradientPaths::DeriveYScalar(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  const CFixedScaling scaling = GradientScalarScaling(poles.poleMax, poles.byteMax);
  return TwoPasses<std::uint8_t, std::int16_t>(
      source, destination, [&](auto in, auto out) { IirDeriveColumnsU8(in, out, poles.byteY, kFractionBits); },
      [&](auto in, auto out) { IirSmoothRowsS16(in, out, poles.byteX, kFractionBits, scaling.gain, scaling.shift); });
}

bool CRecursiveGradientPaths::DeriveFloatX(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  return GradientFloatX<float>(poles, source, destination);
}

bool CRecursiveGradientPaths::DeriveFloatY(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  return GradientFloatY<float>(poles, source, destination);
}

bool CRecursiveGradientPaths::DeriveByteToFloatX(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  return GradientFloatX<std::uint8_t>(poles, source, destination);
}

bool CRecursiveGradientPaths::DeriveByteToFloatY(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  return GradientFloatY<std::uint8_t>(poles, source, destination);
}

// ---- Derivative filter -------------------------------------------------------------------------

bool CRecursiveDerivativePaths::DeriveMode0Scalar(const CRecursivePoles& poles, zor::ZorId source,
                                                  zor::ZorId destination) {
  const CFixedScaling scaling = DerivativeMode0Scaling(poles);
  return TwoPassesLessSource<std::int16_t, std::int16_t>(
      source, destination, [&](auto in, auto out) { IirSmoothRowsS16(in, out, poles.byteX, kFractionBits, 1, 0); },
      [&](auto in, auto out) {
        IirSmoothColumnsS16(in, out, poles.byteY, kFractionBits, scaling.gain, scaling.shift);
      });
}

bool CRecursiveDerivativePaths::DeriveMode1Scalar(const CRecursivePoles& poles, zor::ZorId source,
                                                  zor::ZorId destination) {
  const CFixedScaling scaling = DerivativeMode1Scaling(poles);
  return TwoPassesLessSource<std::int16_t, std::int16_t>(
      source, destination, [&](auto in, auto out) { IirSmoothColumnsS16(in, out, poles.byteY, kFractionBits, 1, 0); },
      [&](auto in, auto out) { IirSmoothRowsS16(in, out, poles.byteX, kFractionBits, scaling.gain, scaling.shift); });
}

bool CRecursiveDerivativePaths::DeriveMode2Scalar(CImageFilterOperator& filter, const CRecursivePoles& poles,
                                                  zor::ZorId source, zor::ZorId destination) {
  const CFixedScaling scaling = DerivativeMode2Scaling(poles);
  return TwoPassesThroughWork<std::uint8_t, std::int16_t, std::int16_t>(
      filter, zor::kTypeSigned16, source, destination,
      [&](auto in, auto out) { IirDeriveRowsU8(in, out, poles.byteX, kFractionBits); },
      [&](auto in, auto out) {
        // Unlike the smoothing passes, this one floors its scaled output, so -1.5 becomes -2 and
        // not -1.
        IirDeriveColumnsS16(in, out, poles.byteY, kFractionBits, scaling.gain, scaling.shift);
      });
}

bool CRecursiveDerivativePaths::DeriveFloatMode0(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  return DerivativeFloatMode0<float>(poles, source, destination);
}

bool CRecursiveDerivativePaths::DeriveFloatMode1(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  return DerivativeFloatMode1<float>(poles, source, destination);
}

bool CRecursiveDerivativePaths::DeriveFloatMode2(CImageFilterOperator& filter, const CRecursivePoles& poles,
                                                 zor::ZorId source, zor::ZorId destination) {
  return DerivativeFloatMode2<float>(filter, poles, source, destination);
}

bool CRecursiveDerivativePaths::DeriveByteToFloatMode0(const CRecursivePoles& poles, zor::ZorId source,
                                                       zor::ZorId destination) {
  return DerivativeFloatMode0<std::uint8_t>(poles, source, destination);
}

bool CRecursiveDerivativePaths::DeriveByteToFloatMode1(const CRecursivePoles& poles, zor::ZorId source,
                                                       zor::ZorId destination) {
  return DerivativeFloatMode1<std::uint8_t>(poles, source, destination);
}

bool CRecursiveDerivativePaths::DeriveByteToFloatMode2(CImageFilterOperator& filter, const CRecursivePoles& poles,
                                                       zor::ZorId source, zor::ZorId destination) {
  return DerivativeFloatMode2<std::uint8_t>(filter, poles, source, destination);
}

// ---- Smoothing filter --------------------------------------------------------------------------

bool CRecursiveSmoothingPaths::SmoothScalar(CImageFilterOperator& filter, const CRecursivePoles& poles,
                                            zor::ZorId source, zor::ZorId destination) {
  // This work image serves one call; callers with their own CKeptWorkImage use the other overload
  // directly.
  CKeptWorkImage work;
  return SmoothScalar(filter, work, poles, source, destination);
}

bool CRecursiveSmoothingPaths::SmoothScalar(CImageFilterOperator& filter, CKeptWorkImage& work,
                                            const CRecursivePoles& poles, zor::ZorId source,
                                            zor::ZorId destination) {
  // The source is read by the host's shifted copy only, which writes every work sample.
  const I64 width = zor::InquireBuffer(source, zor::kBufferSizeX);
  const I64 height = zor::InquireBuffer(source, zor::kBufferSizeY);
  const zor::ZorId image = work.Acquire(filter, width, height, zor::kTypeUnsigned16);
  // Nothing has been written to the destination yet, so it keeps its content on failure.
  if (image == 0) return false;
  // The added fraction bits keep the rounded recursion from stalling. At pole byte 127 the weight
  // of a new sample is 1/128, and a difference below 64 units rounds away: half a grey level here,
  // but 63 levels on unshifted samples. An 8-bit 255 becomes 32640, which fits 16 bits.
  zor::im::ShiftedCopy(source, image, kFractionBits);
  const CImageView<std::uint16_t> samples = ViewImage<std::uint16_t>(image).Sized(width, height);
  // Both passes run in place, and this one keeps the fraction bits for the next.
  IirSmoothColumnsU16(samples, samples, poles.byteY, kFractionBits, 1, 0);
  // The output shift takes the fraction bits off again with rounding: 12800 gives (12800 + 64) /
  // 128, floored to 100.
  IirSmoothRowsU16(samples, samples, poles.byteX, kFractionBits, 1, kFractionBits);
  // The destination is first written here, after the last read of the source, so both may be the
  // same image.
  zor::CopyBuffer(image, destination);
  return true;
}

bool CRecursiveSmoothingPaths::SmoothFloat(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination) {
  return SmoothingFloat<float>(poles, source, destination);
}

bool CRecursiveSmoothingPaths::SmoothByteToFloat(const CRecursivePoles& poles, zor::ZorId source,
                                                 zor::ZorId destination) {
  return SmoothingFloat<std::uint8_t>(poles, source, destination);
}
