/*
 * Draws what a recursive smoothing, gradient or second-derivative filter would answer to a single
 * centre pixel, evaluating powers of the poles instead of running a filter. The public functions
 * turn away images they cannot draw into, fill the very small ones with a constant, and pass the
 * rest to a template picked by sample type. For integer samples the template first chooses an
 * exponent from the bit depth and an upper bound, scales the amplitude by that power of two and
 * returns the exponent; for float samples it skips this step. Second derivatives are drawn first
 * and balanced afterwards, because the balance reads the drawn samples back.
 */
#include "edges/response/impulse_response.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "edges/response/kernel_sizes.h"
#include "foundation/image_view.h"
#include "zor/buffers.h"

namespace {

// For a positive factor f, an exponent of TruncatedLog2(ceiling / f) keeps 2^exponent * f at or
// below 2^22 as long as the quotient is at least 1. Smoothing does not use this constant and caps
// its exponent at 22 directly.
constexpr double kAmplitudeCeiling = 4194304.0;  // 2^22

// An image a renderer draws into: its typed view and its centre pixel.
struct ResponseImage {
  CAnyImageView image;
  std::int64_t centreX = 0;
  std::int64_t centreY = 0;
};

ResponseImage Inquire(zor::ZorId image) {
  ResponseImage view;
  view.image = DescribeImage(image);
  // With an even size the centre lies right of the middle: width 4 gives column 2, with two
  // columns to its left and one to its right, so the drawn tails are cut unevenly.
  view.centreX = view.image.width >> 1;
  view.centreY = view.image.height >> 1;
  return view;
}

// The bit depth, read as a signed 8-bit value.
std::int64_t BitDepth(const ResponseImage& view) { return static_cast<std::int8_t>(view.image.bitDepth); }

// Three pixels is the least size that leaves a neighbour on both sides of the centre: width 3 has
// its centre at 1, while width 2 also has it at 1 but nothing to the right.
bool IsSmall(const ResponseImage& view) { return view.image.width < 3 || view.image.height < 3; }

// Sample (x, y) of the image.
template <typename Sample>
Sample& At(const ResponseImage& view, std::int64_t x, std::int64_t y) {
  return view.image.As<Sample>().At(x, y);
}

// Stores the low bits of v in an integer sample, a float sample gets the nearest float.
template <typename Sample>
void StoreInteger(Sample& sample, std::int64_t v) {
  sample = static_cast<Sample>(v);  // modular conversion: the low bits are kept
}

// Truncation towards zero to a 64-bit integer, as the processor's conversion gives it.
std::int64_t Truncate(double v) { return static_cast<std::int64_t>(TruncateToUint64Bits(v)); }

// Depends on the distance alone, so both sides of the centre mirror each other. At distance 0 pow
// gives 1 even for a pole of 0, which therefore yields a response confined to the centre.
double Power(double pole, std::int64_t distance) {
  return std::pow(pole, static_cast<double>(distance < 0 ? -distance : distance));
}

// Zero counts as positive here, so callers test for distance 0 themselves before using the sign.
double Sign(std::int64_t d) { return d < 0 ? -1.0 : 1.0; }

// L = the fitting exponent when it is at most the bound (unsigned comparison), else the bound.
int ChooseExponent(int bound, int fit) {
  // TruncatedLog2 gives -1 for a quotient below 1. As an unsigned value that is the largest
  // possible, so a fit of -1 loses to any other bound.
  return static_cast<std::uint32_t>(fit) <= static_cast<std::uint32_t>(bound) ? fit : bound;
}

// ---- Smoothing ---------------------------------------------------------------------------------

template <typename Sample>
std::int64_t DrawSmoothing(const ResponseImage& view, double aX, double aY) {
  // This gain makes g * a^|d| sum to 1 over an unlimited line: for a pole of 0.5 it is 1/3, and
  // the powers 1 + 2 * (0.5 + 0.25 + ...) sum to 3.
  const double gX = (1.0 - aX) / (1.0 + aX);
  const double gY = (1.0 - aY) / (1.0 + aY);
  if constexpr (std::is_same_v<Sample, float>) {
    const double weight = gX * gY;
    for (std::int64_t y = 0; y < view.image.height; ++y) {
      const double pY = Power(aY, y - view.centreY);
      for (std::int64_t x = 0; x < view.image.width; ++x) {
        At<float>(view, x, y) = static_cast<float>(Power(aX, x - view.centreX) * (pY * weight));
      }
    }
    return 0;
  } else {
    // Finds the largest power of two that keeps the centre value within the half range. With both
    // poles 0.5 and 8 bits, 128 / (1/9) is about 1152, so the fit is 10 and the centre becomes
    // 1024 / 9 = 113.8, stored as 113. SmoothingKernelSize uses the same formula, so change both
    // together.
    const int fit = TruncatedLog2(HalfRangeOfBitDepth(BitDepth(view)) / (gX * gY));
    // The comparison is signed, unlike ChooseExponent: a fit of -1 stays -1 and halves the
    // amplitude.
    const int exponent = 22 < fit ? 22 : fit;
    const double amplitude = std::ldexp(1.0, exponent) * gX * gY;
    for (std::int64_t y = 0; y < view.image.height; ++y) {
      const double pY = Power(aY, y - view.centreY);
      for (std::int64_t x = 0; x < view.image.width; ++x) {
        StoreInteger(At<Sample>(view, x, y), Truncate(Power(aX, x - view.centreX) * (pY * amplitude)));
      }
    }
    return exponent;
  }
}

// ---- Gradient ----------------------------------------------------------------------------------

template <typename Sample>
std::int64_t DrawGradient(const ResponseImage& view, std::int64_t axis, double aX, double aY, double aMax) {
  const double c = 4.0 / aMax;
  const double gX = (1.0 - aX) / (1.0 + aX);
  const double gY = (1.0 - aY) / (1.0 + aY);
  // d: the derived axis, o: the smoothed one.
  const double aD = axis == 0 ? aX : aY;
  const double gO = axis == 0 ? gY : gX;
  // Signed distance along the derived axis: its sign gives the lobe, 0 is the zero line.
  auto along = [&](std::int64_t x, std::int64_t y) { return axis == 0 ? x - view.centreX : y - view.centreY; };
  if constexpr (std::is_same_v<Sample, float>) {
    for (std::int64_t y = 0; y < view.image.height; ++y) {
      const double pY = Power(aY, y - view.centreY);
      for (std::int64_t x = 0; x < view.image.width; ++x) {
        const std::int64_t d = along(x, y);
        double value = 0.0;
        if (d != 0) value = Sign(d) * Power(aX, x - view.centreX) * pY * (1.0 - aD) * c * gO;
        At<float>(view, x, y) = static_cast<float>(value);
      }
    }
    return 0;
  } else {
    // A zero pole would divide by zero, so the bound is then set to 0. With the derived pole and
    // aMax both 0.5, c is 8 and the bound is log2(4194304 / 4) = 20.
    const int bound = aD * c == 0.0 ? 0 : TruncatedLog2(kAmplitudeCeiling / (aD * c));
    // The divisor is the unscaled peak, found one pixel from the centre along the derived axis.
    // With all poles 0.5 and 8 bits it is 2/3, giving 192 and a fit of 7. GradientKernelSize
    // repeats this rule and has to stay in step.
    const int fit = TruncatedLog2(HalfRangeOfBitDepth(BitDepth(view)) / (c * gO * (1.0 - aD) * aD));
    const int exponent = ChooseExponent(bound, fit);
    const double amplitude = c * std::ldexp(1.0, exponent);
    const double factor = amplitude * (1.0 - aD) * gO;
    for (std::int64_t y = 0; y < view.image.height; ++y) {
      const double pY = Power(aY, y - view.centreY);
      for (std::int64_t x = 0; x < view.image.width; ++x) {
        const std::int64_t d = along(x, y);
        std::int64_t value = 0;
        if (d != 0) {
          const double v = Power(aX, x - view.centreX) * pY * factor;
          // Mirrored formulas keep the two lobes exact negatives after truncation. In the 0.5
          // example the peak is 85.33, so 84.83 becomes 84 on one side and -84.83 becomes -84 on
          // the other; magnitudes below 1.5 become 0.
          value = d < 0 ? Truncate(0.5 - v) : Truncate(v - 0.5);
        }
        StoreInteger(At<Sample>(view, x, y), static_cast<std::int32_t>(value));
      }
    }
    return exponent;
  }
}

// ---- Second derivative -------------------------------------------------------------------------

// Sums of the positive values (p) and of the magnitudes of the others (n).
template <typename Sample>
void SumSigns(const ResponseImage& view, double& p, double& n) {
  // Both sums restart at zero, which lets Balance pass the same variables again for its second
  // count.
  p = 0.0;
  n = 0.0;
  for (std::int64_t y = 0; y < view.image.height; ++y) {
    for (std::int64_t x = 0; x < view.image.width; ++x) {
      const double v = static_cast<double>(At<Sample>(view, x, y));
      if (v > 0.0) {
        p += v;
      } else {
        n -= v;
      }
    }
  }
}

// Scales the positive values by 1 + k and the others by 1 - k so that both sums become 2PN/(P+N);
// integer modes 0 and 1 then move the difference left by the truncation into the centre pixel.
template <typename Sample>
void Balance(const ResponseImage& view, std::int64_t mode) {
  double p = 0.0;
  double n = 0.0;
  SumSigns<Sample>(view, p, n);
  // With p = 100 and n = 80, r is 1.25 and k is -1/9: the positives shrink by 8/9 and the others
  // grow by 10/9, so both sums arrive at 88.89.
  const double r = p / n;
  const double k = (1.0 - r) / (r + 1.0);
  for (std::int64_t y = 0; y < view.image.height; ++y) {
    for (std::int64_t x = 0; x < view.image.width; ++x) {
      Sample& sample = At<Sample>(view, x, y);
      const double v = static_cast<double>(sample);
      const double scaled = v > 0.0 ? v * (1.0 + k) : v * (1.0 - k);
      if constexpr (std::is_same_v<Sample, float>) {
        sample = static_cast<float>(scaled);
      } else {
        StoreInteger(sample, static_cast<std::int32_t>(Truncate(scaled)));
      }
    }
  }
  if constexpr (!std::is_same_v<Sample, float>) {
    if (mode == 0 || mode == 1) {
      // The sums must be taken again, since scaling and truncation have changed the samples. If
      // they are now 85 and 88, the total is -3, and subtracting it raises the centre by 3. Mode 2
      // leaves its centre, which lies on both zero lines, as it is.
      SumSigns<Sample>(view, p, n);
      Sample& centre = At<Sample>(view, view.centreX, view.centreY);
      StoreInteger(centre, static_cast<std::int32_t>(Truncate(static_cast<double>(centre) - (p - n))));
    }
  }
}

template <typename Sample>
void StoreDrawn(Sample& sample, double value) {
  if constexpr (std::is_same_v<Sample, float>) {
    sample = static_cast<float>(value);
  } else {
    // Truncation pulls both signs towards zero, with no half offset as in the gradient: 21.33
    // becomes 21 and -85.33 becomes -85.
    StoreInteger(sample, static_cast<std::int32_t>(Truncate(value)));
  }
}

template <typename Sample>
std::int64_t DrawDerivative(const ResponseImage& view, std::int64_t mode, double aX, double aY, double aMax) {
  constexpr bool kFloat = std::is_same_v<Sample, float>;
  const double c = (1.0 / aMax + 1.0) * 2.0;
  const double gX = (1.0 - aX) / (1.0 + aX);
  const double gY = (1.0 - aY) / (1.0 + aY);
  const double top = HalfRangeOfBitDepth(BitDepth(view));
  std::int64_t result = 0;
  if (mode == 0 || mode == 1) {
    // d: the twice-derived axis, o: the smoothed one.
    const double aD = mode == 0 ? aX : aY;
    const double gD = mode == 0 ? gX : gY;
    const double gO = mode == 0 ? gY : gX;
    double amplitude = c;
    if constexpr (!kFloat) {
      const int bound = c * 2.0 * aD / (aD + 1.0) == 0.0
                            ? 0
                            : TruncatedLog2(kAmplitudeCeiling / (c * 2.0 * aD * (1.0 / (aD + 1.0))));
      // The divisor is the magnitude of the centre pixel, the deepest point of the response. With
      // all poles 0.5 and 8 bits, c is 6 and the divisor 4/3, so 96 gives a fit of 6 and the
      // centre is drawn as -85.
      const int fit = TruncatedLog2(top / (c * (1.0 - gD) * gO));
      const int exponent = ChooseExponent(bound, fit);
      amplitude = c * std::ldexp(1.0, exponent);
      result = exponent;
    }
    const double offLine = amplitude * gX * gY;
    // The centre line is negative and offsets its two tails: since 1 - g equals 2a / (1 + a), an
    // unlimited line along the derived axis sums to 0. Cutting the tails at the image border
    // disturbs this, which Balance then evens out.
    const double onLine = mode == 0 ? amplitude * (gX - 1.0) * gY : amplitude * gX * (gY - 1.0);
    for (std::int64_t y = 0; y < view.image.height; ++y) {
      const double pY = Power(aY, y - view.centreY);
      for (std::int64_t x = 0; x < view.image.width; ++x) {
        const double pX = Power(aX, x - view.centreX);
        const bool onCentreLine = mode == 0 ? x == view.centreX : y == view.centreY;
        double value = 0.0;
        if (!onCentreLine) {
          value = pX * pY * offLine;
        } else {
          value = (mode == 0 ? pY : pX) * onLine;
        }
        StoreDrawn(At<Sample>(view, x, y), value);
      }
    }
  } else if (mode == 2) {
    double amplitude = 0.0;
    if constexpr (kFloat) {
      amplitude = c * (1.0 / aMax) * 0.25;
    } else {
      // The factor passes through single precision here but not in the float branch, so the two
      // amplitudes can differ in their last digits.
      const double c2 = static_cast<double>(static_cast<float>(1.0 / aMax * 0.25)) * c;
      const int bound = TruncatedLog2(kAmplitudeCeiling / (c2 * 2.0 * aX * aY));
      // The peak lies at the four diagonal neighbours of the centre. With all poles 0.5 and 8
      // bits, c2 is 3 and the divisor 0.1875, so 682.7 gives a fit of 9 and those pixels reach a
      // magnitude of 96 before balancing.
      const int fit = TruncatedLog2(top / (c2 * (1.0 - aX) * (1.0 - aY) * aX * aY));
      const int exponent = ChooseExponent(bound, fit);
      amplitude = c2 * std::ldexp(1.0, exponent);
      result = exponent;
    }
    for (std::int64_t y = 0; y < view.image.height; ++y) {
      const std::int64_t dy = y - view.centreY;
      const double pY = Power(aY, dy);
      for (std::int64_t x = 0; x < view.image.width; ++x) {
        const std::int64_t dx = x - view.centreX;
        double value = 0.0;
        if (dx != 0 && dy != 0) {
          // Quadrants where dx and dy share a sign are positive, the other two negative.
          value = Sign(dx) * Sign(dy) * Power(aX, dx) * pY * (1.0 - aX) * (1.0 - aY) * amplitude;
        }
        StoreDrawn(At<Sample>(view, x, y), value);
      }
    }
  }
  // Has to follow the drawing, and runs for every mode, including those that drew nothing.
  Balance<Sample>(view, mode);
  return result;
}

// Runs the renderer of the sample type; unsupported types draw nothing.
template <typename Draw>
std::int64_t DispatchSigned(const ResponseImage& view, Draw&& draw) {
  // The argument passed to draw carries only its type; the callers' lambdas read it through
  // decltype.
  switch (view.image.type) {
    case zor::kTypeSigned8: return draw(std::int8_t{});
    case zor::kTypeSigned16: return draw(std::int16_t{});
    case zor::kTypeSigned32: return draw(std::int32_t{});
    case zor::kTypeFloat32: return draw(float{});
    default: return 0;
  }
}

// Keep this list equal to the cases of DispatchSigned: a type accepted only here would be filled
// when small but never drawn.
bool IsSignedOrFloat(std::int64_t type) {
  return type == zor::kTypeSigned8 || type == zor::kTypeSigned16 || type == zor::kTypeSigned32 ||
         type == zor::kTypeFloat32;
}

}  // namespace

std::int64_t RenderSmoothingResponse(zor::ZorId image, double poleX, double poleY) {
  if (image == 0) return 0;
  const ResponseImage view = Inquire(image);
  const bool supported = view.image.type == zor::kTypeUnsigned8 || view.image.type == zor::kTypeUnsigned16 ||
                         view.image.type == zor::kTypeUnsigned32 || view.image.type == zor::kTypeFloat32;
  // Tested before the size, so that an unsupported or unaddressable image is not filled either.
  if (!supported || view.image.data == nullptr) return 0;
  if (IsSmall(view)) {
    zor::FillBuffer(image, 1.0);
    return 0;
  }
  switch (view.image.type) {
    case zor::kTypeUnsigned8: return DrawSmoothing<std::uint8_t>(view, poleX, poleY);
    case zor::kTypeUnsigned16: return DrawSmoothing<std::uint16_t>(view, poleX, poleY);
    case zor::kTypeUnsigned32: return DrawSmoothing<std::uint32_t>(view, poleX, poleY);
    default: return DrawSmoothing<float>(view, poleX, poleY);
  }
}

std::int64_t RenderGradientResponse(zor::ZorId image, std::int64_t axis, float poleX, float poleY, float poleMax) {
  if (image == 0) return 0;
  const ResponseImage view = Inquire(image);
  if (!IsSignedOrFloat(view.image.type) || view.image.data == nullptr) return 0;
  // The size test comes before the axis test, so a small image is filled with 0.0 even for an axis
  // that draws nothing.
  if (IsSmall(view)) {
    zor::FillBuffer(image, 0.0);
    return 0;
  }
  if (axis != 0 && axis != 1) return 0;
  return DispatchSigned(view, [&](auto sample) {
    return DrawGradient<decltype(sample)>(view, axis, poleX, poleY, poleMax);
  });
}

std::int64_t RenderDerivativeResponse(zor::ZorId image, std::int64_t mode, float poleX, float poleY, float poleMax) {
  if (image == 0) return 0;
  const ResponseImage view = Inquire(image);
  if (!IsSignedOrFloat(view.image.type) || view.image.data == nullptr) return 0;
  if (IsSmall(view)) {
    zor::FillBuffer(image, -1.0);
    return 0;
  }
  // The mode is passed on unchecked; DrawDerivative decides what an unknown one does.
  return DispatchSigned(view, [&](auto sample) {
    return DrawDerivative<decltype(sample)>(view, mode, poleX, poleY, poleMax);
  });
}
