// Noise factors and gains of the recursive filters, the energy ratio of an image, and the rendered
// impulse responses that the measured gains are taken from.
#include <gtest/gtest.h>

#include "support/images.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "edges/response/impulse_response.h"
#include "edges/response/noise_gain.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

using zkeltest::ReadSamples;

class NoiseGainTest : public zkeltest::HostTest {};
class ImpulseResponseTest : public zkeltest::HostTest {};

// The arguments run type, width, height, while AllocateBuffer takes width, height, type. A refused
// allocation is reported but the id 0 is still returned, because the ASSERT macros cannot be used
// in a function that returns a value.
zor::ZorId MakeImage(zor::ZorInt64 type, zor::ZorInt64 width, zor::ZorInt64 height) {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, type, zor::kAttributeImage);
  EXPECT_NE(image, 0);
  return image;
}

// The height comes from the sample count, so the count must be a multiple of the width; the
// division drops a remainder. Sample must match the pixel type, because PutBuffer is given only
// bytes.
template <typename Sample>
zor::ZorId MakeFilled(zor::ZorInt64 type, zor::ZorInt64 width, const std::vector<Sample>& samples) {
  const zor::ZorId image = MakeImage(type, width, static_cast<zor::ZorInt64>(samples.size()) / width);
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size() * sizeof(Sample)));
  return image;
}

// ---- Noise factors and analytic gains ----------------------------------------------------------

TEST_F(NoiseGainTest, FactorsAndAnalyticGainsAtSmoothness50) {
  // At smoothness 50 the pole is 0.5 and the normalising gain (1 - 0.5) / (1 + 0.5) = 1/3. The
  // smoothing factor is then 1/9 * 1.25 / 0.75 = 5/27 and the derivative factor 0.5 / 3 = 1/6.
  EXPECT_NEAR(SmoothingNoiseFactor(50, 1.0), 5.0 / 27.0, 1e-15);
  EXPECT_NEAR(DerivativeNoiseFactor(50, 1.0), 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(SecondDerivativeNoiseFactor(50, 1.0), 7.0 / 24.0, 1e-15);
  // A two-dimensional gain is the product of one factor per axis: (5/27)^2 = 25/729 for smoothing,
  // 7/24 * 5/27 = 35/648 for derivative output 0, (1/6)^2 = 1/36 for output 2.
  EXPECT_NEAR(SmoothingFilterNoiseGain(50, 50), 25.0 / 729.0, 1e-15);
  EXPECT_NEAR(DerivativeFilterNoiseGain(0, 50, 50), 35.0 / 648.0, 1e-15);
  EXPECT_NEAR(DerivativeFilterNoiseGain(2, 50, 50), 1.0 / 36.0, 1e-15);
  EXPECT_EQ(DerivativeFilterNoiseGain(3, 50, 50), 0.0);
  EXPECT_EQ(DerivativeFilterAxisNoiseGainX(3, 50), 0.0);
  // The closed forms of the factors.
  const double a = SmoothnessToPole(70, 1.0);
  // The weights a^|k| sum to (1 + a) / (1 - a) over all k, and g is the inverse of that sum. Their
  // squares sum to (1 + a^2) / (1 - a^2).
  const double g = (1 - a) / (1 + a);
  EXPECT_NEAR(SmoothingNoiseFactor(70, 1.0), g * g * (1 + a * a) / (1 - a * a), 1e-14);
  EXPECT_NEAR(DerivativeNoiseFactor(70, 1.0), (1 - a) / (2 * (1 + a)), 1e-14);
}

TEST_F(NoiseGainTest, TruncatedFactorsApproachTheInfiniteOnes) {
  for (const double s : {0.0, 50.0, 100.0}) {
    // The second argument is where the response is cut, in samples from the centre. The cut
    // response is normalised to its own sum; otherwise the cut to the centre below would give
    // (1/3)^2 = 1/9 instead of 1.
    EXPECT_NEAR(TruncatedSmoothingNoiseFactor(s, 400, 1.0), SmoothingNoiseFactor(s, 1.0), 1e-12) << s;
    EXPECT_NEAR(TruncatedDerivativeNoiseFactor(s, 400, 1.0), DerivativeNoiseFactor(s, 1.0), 1e-12) << s;
    EXPECT_NEAR(TruncatedSecondDerivativeNoiseFactor(s, 400, 1.0), SecondDerivativeNoiseFactor(s, 1.0), 1e-12) << s;
  }
  // Cut to the centre alone, the smoothing response is one weight: its gain is 1.
  EXPECT_NEAR(TruncatedSmoothingNoiseFactor(50, 0, 1.0), 1.0, 1e-15);
}

TEST_F(NoiseGainTest, GradientFilterAnalyticGains) {
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  EXPECT_NEAR(filter.NoiseGain(0, true), 5.0 / 162.0, 1e-15);
  EXPECT_NEAR(filter.NoiseGain(1, true), 5.0 / 162.0, 1e-15);
  EXPECT_EQ(filter.NoiseGain(2, true), 0.0);
  // The analytic gains use the poles at scale 1, whatever the filter's scale.
  filter.SetSmoothness(20, 80, 3.0);
  // Unequal smoothness tells the axes apart: axis 0 differentiates along X, so 20 goes to the
  // derivative factor and 80 to the smoothing factor, and axis 1 is the reverse. With equal
  // values, as above, a swap would go unnoticed.
  EXPECT_DOUBLE_EQ(filter.NoiseGain(0, true), SmoothingNoiseFactor(80, 1) * DerivativeNoiseFactor(20, 1));
  EXPECT_DOUBLE_EQ(filter.NoiseGain(1, true), DerivativeNoiseFactor(80, 1) * SmoothingNoiseFactor(20, 1));
  EXPECT_DOUBLE_EQ(filter.AxisNoiseGainX(0) * filter.AxisNoiseGainY(0), filter.NoiseGain(0, true));
  EXPECT_DOUBLE_EQ(filter.AxisNoiseGainX(1) * filter.AxisNoiseGainY(1), filter.NoiseGain(1, true));
  EXPECT_EQ(filter.AxisNoiseGainX(2), 0.0);
  EXPECT_EQ(filter.AxisNoiseGainY(-1), 0.0);
  // NoiseGainXY: -1 stands for smoothness X; the filter's own smoothness is untouched.
  EXPECT_DOUBLE_EQ(filter.NoiseGainXY(50, -1, 0), 5.0 / 162.0);
  EXPECT_DOUBLE_EQ(filter.NoiseGainXY(20, 80, 1), filter.NoiseGain(1, true));
  EXPECT_EQ(filter.NoiseGainXY(50, 50, 2), 0.0);
  EXPECT_EQ(filter.GetSmoothnessX(), 20.0);
  EXPECT_EQ(filter.GetSmoothnessY(), 80.0);
}

TEST_F(NoiseGainTest, MeasuredGainsLieJustAboveTheAnalyticOnes) {
  const long liveBefore = zor::LiveBufferCount();
  const double smoothing = MeasureSmoothingNoiseGain(zor::kDefaultSystem, 50, 50);
  // The measured gain may exceed the analytic one by less than 0.5 percent and may not fall below
  // it: here it must lie between about 0.034294 and 0.034465.
  EXPECT_GE(smoothing, 25.0 / 729.0);
  EXPECT_LT(smoothing, 25.0 / 729.0 * 1.005);

  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  zor::testing::ResetCallCounts();
  const double gradient = filter.NoiseGain(0, false);
  EXPECT_GE(gradient, 5.0 / 162.0);
  EXPECT_LT(gradient, 5.0 / 162.0 * 1.005);
  EXPECT_EQ(zor::testing::CallCount(109), 1u);
  EXPECT_EQ(zor::testing::CallCount(123), 1u);
  // The count was read before both measurements, so this covers the work images of each. It also
  // requires the filter, still alive here, to hold no buffer.
  EXPECT_EQ(zor::LiveBufferCount(), liveBefore);
}

TEST_F(NoiseGainTest, MeasuredGainWithInvalidAxisAllocatesNothing) {
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  zor::testing::ResetCallCounts();
  // The axis has to be checked before any image is made: the count that a valid axis raises to 1
  // in the test above must stay at 0.
  EXPECT_EQ(filter.NoiseGain(2, false), 0.0);
  EXPECT_EQ(filter.NoiseGain(-1, false), 0.0);
  EXPECT_EQ(zor::testing::CallCount(109), 0u);
}

TEST_F(NoiseGainTest, ImageEnergyRatio) {
  EXPECT_EQ(ImageEnergyRatio(0), 0.0);
  const zor::ZorId five = MakeFilled<std::uint8_t>(zor::kTypeUnsigned8, 1, {5});
  EXPECT_EQ(ImageEnergyRatio(five), 1.0);
  const zor::ZorId pair = MakeFilled<std::int16_t>(zor::kTypeSigned16, 2, {3, -4});
  // The ratio is the sum of squares over the squared sum of magnitudes: (9 + 16) / (3 + 4)^2. With
  // the signs kept, the divisor would be (3 - 4)^2 = 1.
  EXPECT_DOUBLE_EQ(ImageEnergyRatio(pair), 25.0 / 49.0);
  // The magnitude of -32768 does not fit a signed 16-bit value, so it must be taken in a wider
  // type. The magnitudes then add up to 65535.
  const zor::ZorId extremes = MakeFilled<std::int16_t>(zor::kTypeSigned16, 2, {-32768, 32767});
  EXPECT_DOUBLE_EQ(ImageEnergyRatio(extremes), (1073741824.0 + 32767.0 * 32767.0) / (65535.0 * 65535.0));
  const zor::ZorId floats = MakeFilled<float>(zor::kTypeFloat32, 2, {0.5f, -1.5f});
  EXPECT_DOUBLE_EQ(ImageEnergyRatio(floats), 2.5 / 4.0);
  // Not one of the five pixel types, or all zeros: 0/0.
  const zor::ZorId wide = MakeFilled<std::int32_t>(zor::kTypeSigned32, 1, {7});
  EXPECT_TRUE(std::isnan(ImageEnergyRatio(wide)));
  EXPECT_TRUE(std::isnan(ImageEnergyRatio(MakeImage(zor::kTypeUnsigned16, 3, 3))));
}

// ---- Rendering ---------------------------------------------------------------------------------

TEST_F(ImpulseResponseTest, SmoothingResponse) {
  const double a = SmoothnessToPole(50, 1.0);
  const zor::ZorId small = MakeImage(zor::kTypeFloat32, 3, 3);
  // The return value is the power of two that scales the stored weights, 0 for float images. The
  // centre weight is (1/3)^2 = 1/9, and each step along an axis multiplies it by the pole 0.5.
  EXPECT_EQ(RenderSmoothingResponse(small, a, a), 0);
  const std::vector<float> f = ReadSamples<float>(small);
  EXPECT_FLOAT_EQ(f[4], 1.0f / 9.0f);
  for (const int i : {1, 3, 5, 7}) EXPECT_FLOAT_EQ(f[i], 1.0f / 18.0f) << i;
  for (const int i : {0, 2, 6, 8}) EXPECT_FLOAT_EQ(f[i], 1.0f / 36.0f) << i;

  const zor::ZorId wide = MakeImage(zor::kTypeUnsigned16, 7, 5);
  // Samples hold weight * 2^18 with the fraction dropped, so the centre is 29127 and its neighbour
  // 14563. Unequal sides make mixed-up axes show in the indexes.
  EXPECT_EQ(RenderSmoothingResponse(wide, a, a), 18);
  const std::vector<std::uint16_t> u = ReadSamples<std::uint16_t>(wide);
  EXPECT_EQ(u[2 * 7 + 3], 262144 / 9);  // centre
  EXPECT_EQ(u[2 * 7 + 4], 131072 / 9);  // one step along X
  EXPECT_EQ(u[1 * 7 + 3], 131072 / 9);  // one step along Y
  EXPECT_EQ(u[1 * 7 + 4], 65536 / 9);   // one step diagonally

  const zor::ZorId bytes = MakeImage(zor::kTypeUnsigned8, 5, 5);
  EXPECT_EQ(RenderSmoothingResponse(bytes, a, a), 10);
  EXPECT_EQ(ReadSamples<std::uint8_t>(bytes)[12], 113);
  const zor::ZorId words = MakeImage(zor::kTypeUnsigned32, 5, 5);
  EXPECT_EQ(RenderSmoothingResponse(words, a, a), 22);
  EXPECT_EQ(ReadSamples<std::uint32_t>(words)[12], 4194304u / 9u);
}

TEST_F(ImpulseResponseTest, GradientResponseCentreRowAndAntisymmetry) {
  const CRecursivePoles poles = CRecursivePoles::ForGradient(50, 50, 1.0);
  const zor::ZorId bytes = MakeImage(zor::kTypeSigned8, 7, 7);
  EXPECT_EQ(RenderGradientResponse(bytes, 0, poles.poleX, poles.poleY, poles.poleMax), 7);
  const std::vector<std::int8_t> b = ReadSamples<std::int8_t>(bytes);
  // Samples 21 to 27 are the centre row. Right of the centre comes floor(2^8 / 3 - 1/2) = 84; each
  // further step halves 2^8 / 3 before the 1/2 is taken off, so 42.67 gives 42 and 21.33 gives 20.
  const std::vector<int> centreRow(b.begin() + 21, b.begin() + 28);
  EXPECT_EQ(centreRow, (std::vector<int>{-20, -42, -84, 0, 84, 42, 20}));

  const zor::ZorId words = MakeImage(zor::kTypeSigned16, 31, 29);
  EXPECT_EQ(RenderGradientResponse(words, 0, poles.poleX, poles.poleY, poles.poleMax), 15);
  const std::vector<std::int16_t> w = ReadSamples<std::int16_t>(words);
  const int cx = 15;
  const int cy = 14;
  EXPECT_EQ(w[cy * 31 + cx + 1], 21844);  // floor(2^16 / 3 - 1/2)
  EXPECT_EQ(w[cy * 31 + cx + 2], 10922);
  EXPECT_EQ(w[cy * 31 + cx + 3], 5460);

  const zor::ZorId floats = MakeImage(zor::kTypeFloat32, 31, 29);
  EXPECT_EQ(RenderGradientResponse(floats, 0, poles.poleX, poles.poleY, poles.poleMax), 0);
  const std::vector<float> f = ReadSamples<float>(floats);
  for (int y = 0; y < 29; ++y) {
    EXPECT_EQ(w[y * 31 + cx], 0);
    EXPECT_EQ(f[y * 31 + cx], 0.0f);
    for (int k = 1; k <= cx; ++k) {
      // Rounding must treat both sides alike. A floor of the signed value would turn 84.83 into 84
      // but -84.83 into -85, and the weights would no longer cancel on a flat image.
      ASSERT_EQ(w[y * 31 + cx + k], -w[y * 31 + cx - k]) << y << " " << k;
      ASSERT_EQ(f[y * 31 + cx + k], -f[y * 31 + cx - k]) << y << " " << k;
    }
  }
  // The Y response is the transpose: positive below the centre row.
  const zor::ZorId columns = MakeImage(zor::kTypeSigned8, 7, 7);
  RenderGradientResponse(columns, 1, poles.poleX, poles.poleY, poles.poleMax);
  const std::vector<std::int8_t> c = ReadSamples<std::int8_t>(columns);
  for (int y = 0; y < 7; ++y) EXPECT_EQ(c[y * 7 + 3], centreRow[y]) << y;
}

TEST_F(ImpulseResponseTest, SmallImagesUnsupportedTypesAndAxes) {
  const CRecursivePoles poles = CRecursivePoles::ForGradient(50, 50, 1.0);
  const double a = SmoothnessToPole(50, 1.0);
  EXPECT_EQ(RenderSmoothingResponse(0, a, a), 0);
  EXPECT_EQ(RenderGradientResponse(0, 0, poles.poleX, poles.poleY, poles.poleMax), 0);

  // At a width of 2 no response is rendered and the image is filled with a constant: 1 for
  // smoothing, 0 for the gradient, -1 for the derivative.
  const zor::ZorId smooth = MakeImage(zor::kTypeUnsigned16, 2, 5);
  EXPECT_EQ(RenderSmoothingResponse(smooth, a, a), 0);
  EXPECT_EQ(ReadSamples<std::uint16_t>(smooth), std::vector<std::uint16_t>(10, 1));
  const zor::ZorId gradient = MakeImage(zor::kTypeSigned16, 2, 5);
  // A new image already holds zeros, so it is filled with 7 first to show that the renderer really
  // writes its zeros.
  zor::FillBuffer(gradient, 7.0);
  EXPECT_EQ(RenderGradientResponse(gradient, 0, poles.poleX, poles.poleY, poles.poleMax), 0);
  EXPECT_EQ(ReadSamples<std::int16_t>(gradient), std::vector<std::int16_t>(10, 0));
  const zor::ZorId derivative = MakeImage(zor::kTypeSigned16, 2, 5);
  EXPECT_EQ(RenderDerivativeResponse(derivative, 0, 0.5f, 0.5f, 0.5f), 0);
  EXPECT_EQ(ReadSamples<std::int16_t>(derivative), std::vector<std::int16_t>(10, -1));

  // The gradient into an unsigned image, the smoothing into a signed one, an axis of 2: nothing.
  const zor::ZorId unsignedImage = MakeImage(zor::kTypeUnsigned16, 5, 5);
  EXPECT_EQ(RenderGradientResponse(unsignedImage, 0, poles.poleX, poles.poleY, poles.poleMax), 0);
  EXPECT_EQ(ReadSamples<std::uint16_t>(unsignedImage), std::vector<std::uint16_t>(25, 0));
  const zor::ZorId signedImage = MakeImage(zor::kTypeSigned16, 5, 5);
  EXPECT_EQ(RenderSmoothingResponse(signedImage, a, a), 0);
  EXPECT_EQ(RenderGradientResponse(signedImage, 2, poles.poleX, poles.poleY, poles.poleMax), 0);
  EXPECT_EQ(ReadSamples<std::int16_t>(signedImage), std::vector<std::int16_t>(25, 0));
}

TEST_F(ImpulseResponseTest, DerivativeResponseIsBalanced) {
  const CRecursivePoles poles = CRecursivePoles::ForDerivative(50, 50);
  for (const std::int64_t mode : {0, 1}) {
    // The longer side lies along the derived axis, which puts the centre at 13 along it and 12
    // across it in both modes.
    const zor::ZorInt64 width = mode == 0 ? 27 : 25;
    const zor::ZorInt64 height = mode == 0 ? 25 : 27;
    const zor::ZorId image = MakeImage(zor::kTypeSigned16, width, height);
    EXPECT_EQ(RenderDerivativeResponse(image, mode, poles.poleX, poles.poleY, poles.poleMax), 14);
    const std::vector<std::int16_t> v = ReadSamples<std::int16_t>(image);
    std::int64_t sum = 0;
    for (const std::int16_t s : v) sum += s;
    // A second derivative must give 0 on a constant image, so the rounded integer weights have to
    // cancel exactly. The negative centre balances the positive flanks.
    EXPECT_EQ(sum, 0) << mode;
    const zor::ZorInt64 cx = width / 2;
    const zor::ZorInt64 cy = height / 2;
    // Along the derived axis, away from the centre.
    const std::vector<int> expected = {5470, 2734, 1367};
    for (int k = 1; k <= 3; ++k) {
      const std::int16_t plus = mode == 0 ? v[cy * width + cx + k] : v[(cy + k) * width + cx];
      const std::int16_t minus = mode == 0 ? v[cy * width + cx - k] : v[(cy - k) * width + cx];
      EXPECT_EQ(plus, expected[k - 1]) << mode << " " << k;
      // Unlike the gradient, this response is even: both sides carry the same value and the same
      // sign.
      EXPECT_EQ(minus, expected[k - 1]) << mode << " " << k;
    }
    EXPECT_LT(v[cy * width + cx], 0);
  }
  const zor::ZorId mixed = MakeImage(zor::kTypeSigned16, 31, 31);
  EXPECT_EQ(RenderDerivativeResponse(mixed, 2, poles.poleX, poles.poleY, poles.poleMax), 17);
  const std::vector<std::int16_t> m = ReadSamples<std::int16_t>(mixed);
  // This is row 14, columns 13 to 17, just above the centre at (15, 15). The mixed response is odd
  // along both axes: positive at the upper left, negative at the upper right, zero on the centre
  // row and column.
  const std::vector<int> above(m.begin() + 14 * 31 + 13, m.begin() + 14 * 31 + 18);
  EXPECT_EQ(above, (std::vector<int>{12288, 24576, 0, -24576, -12288}));
  for (int x = 0; x < 31; ++x) EXPECT_EQ(m[15 * 31 + x], 0);

  const zor::ZorId floats = MakeImage(zor::kTypeFloat32, 27, 25);
  EXPECT_EQ(RenderDerivativeResponse(floats, 0, poles.poleX, poles.poleY, poles.poleMax), 0);
  double sum = 0.0;
  for (const float s : ReadSamples<float>(floats)) sum += s;
  EXPECT_NEAR(sum, 0.0, 1e-5);
}

}  // namespace
