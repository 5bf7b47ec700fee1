// The recursive derivative filter: its path choice per output mode, its derivative step and its
// compute entry.
#include <gtest/gtest.h>

#include "support/images.h"

#include <cstdint>
#include <string>
#include <vector>

#include "edges/response/noise_gain.h"
#include "edges/recursive/recursive_band_driver.h"
#include "edges/recursive/recursive_derivative_filter.h"
#include "edges/recursive/recursive_paths.h"
#include "edges/filters/second_derivative_measures.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zkeltest::ReadSamples;
using zkeltest::MakeImage;
using zkeltest::MakeNoise;

class RecursiveDerivativeFilterTest : public zkeltest::ScalarHostTest {};

// The signed 16-bit copy x 128 of an image.
zor::ZorId Scaled(zor::ZorId source) {
  const zor::ZorId scaled = MakeImage(zor::kTypeSigned16, zor::InquireBuffer(source, zor::kBufferSizeX),
                                      zor::InquireBuffer(source, zor::kBufferSizeY),
                                      zor::InquireBuffer(source, zor::kBufferBands));
  // A shift of 7 multiplies by 128; the largest byte, 255, becomes 32640 and still fits a signed
  // 16-bit sample. The caller owns the returned buffer.
  EXPECT_EQ(zor::im::ShiftedCopy(source, scaled, 7), 1);
  return scaled;
}

// The scalar path's result of the mode, computed with the filter's poles.
std::vector<std::int16_t> ScalarResult(CRecursiveDerivativeFilter& filter, zor::ZorId source, std::int64_t mode) {
  // GetPoles reads what ComputePoles has stored, so this call comes first; the reference then
  // holds whether or not Derive has already run on the filter.
  filter.ComputePoles();
  const zor::ZorId scaled = Scaled(source);
  const zor::ZorId out = MakeImage(zor::kTypeSigned16, zor::InquireBuffer(source, zor::kBufferSizeX),
                                   zor::InquireBuffer(source, zor::kBufferSizeY));
  const CRecursivePoles& poles = filter.GetPoles();
  // Modes 0 and 1 start from the copy x 128, mode 2 from the unscaled source, and it takes the
  // filter as well. Another mode would match none of the three lines and leave the new image
  // unfilled.
  if (mode == 0) CRecursiveDerivativePaths::DeriveMode0Scalar(poles, scaled, out);
  if (mode == 1) CRecursiveDerivativePaths::DeriveMode1Scalar(poles, scaled, out);
  if (mode == 2) CRecursiveDerivativePaths::DeriveMode2Scalar(filter, poles, source, out);
  // The samples are copied out before the buffers are freed, so the result outlives both images.
  std::vector<std::int16_t> result = ReadSamples<std::int16_t>(out);
  zor::FreeBuffer(out);
  zor::FreeBuffer(scaled);
  return result;
}

// The 128-bit band drivers' result of the mode.
std::vector<std::int16_t> VectorResult(CRecursiveDerivativeFilter& filter, zor::ZorId source, std::int64_t mode) {
  filter.ComputePoles();
  // The kernel set lives for this one call, so no kernel choice carries over from one mode or
  // image to the next.
  CIirKernelSet kernelSet;
  const zor::ZorId scaled = Scaled(source);
  const zor::ZorId out = MakeImage(zor::kTypeSigned16, zor::InquireBuffer(source, zor::kBufferSizeX),
                                   zor::InquireBuffer(source, zor::kBufferSizeY));
  const CRecursivePoles& poles = filter.GetPoles();
  if (mode == 0) CRecursiveBandDrivers::DeriveMode0Sse2(kernelSet, poles, scaled, out);
  if (mode == 1) CRecursiveBandDrivers::DeriveMode1Sse2(kernelSet, poles, scaled, out);
  if (mode == 2) CRecursiveBandDrivers::DeriveMode2Sse2(filter, kernelSet, poles, source, out);
  std::vector<std::int16_t> result = ReadSamples<std::int16_t>(out);
  zor::FreeBuffer(out);
  zor::FreeBuffer(scaled);
  return result;
}

// Records which typed derivative the dispatch chose.
class RecordingFilter : public CRecursiveDerivativeFilter {
  using Base = CRecursiveDerivativeFilter;

 public:
  using CRecursiveDerivativeFilter::CRecursiveDerivativeFilter;
  // The base method is an argument of Note, so the real derivative has already run and written its
  // image when the name is logged. Its result passes through unchanged, and Derive reports success
  // or failure as it would without the recording.
  bool DeriveFloatMode0(zor::ZorId s, zor::ZorId d) override { return Note("float 0", Base::DeriveFloatMode0(s, d)); }
  bool DeriveFloatMode1(zor::ZorId s, zor::ZorId d) override { return Note("float 1", Base::DeriveFloatMode1(s, d)); }
  bool DeriveFloatMode2(zor::ZorId s, zor::ZorId d) override { return Note("float 2", Base::DeriveFloatMode2(s, d)); }
  bool DeriveByteToFloatMode0(zor::ZorId s, zor::ZorId d) override {
    return Note("byte 0", Base::DeriveByteToFloatMode0(s, d));
  }
  bool DeriveByteToFloatMode1(zor::ZorId s, zor::ZorId d) override {
    return Note("byte 1", Base::DeriveByteToFloatMode1(s, d));
  }
  bool DeriveByteToFloatMode2(zor::ZorId s, zor::ZorId d) override {
    return Note("byte 2", Base::DeriveByteToFloatMode2(s, d));
  }
  std::vector<std::string> calls;

 private:
  bool Note(const char* name, bool result) {
    calls.emplace_back(name);
    return result;
  }
};

// Mode 3 is not an error for Derive: it returns true and leaves the destination as it was, for
// integer and for float results alike.
TEST_F(RecursiveDerivativeFilterTest, ModeOutsideTheThreeWritesNothing) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(8, 8);
  const zor::ZorId scaled = Scaled(source);
  ASSERT_TRUE(filter.SetSourceImage(source));
  for (const bool floatResult : {false, true}) {
    const zor::ZorId out = MakeImage(floatResult ? zor::kTypeFloat32 : zor::kTypeSigned16, 8, 8);
    // The fill with 5 makes a stray write visible, including the zeros that a cleared destination
    // would show.
    ASSERT_TRUE(zor::FillBuffer(out, 5.0));
    EXPECT_TRUE(filter.Derive(source, scaled, out, floatResult, 3));
    if (floatResult) {
      for (const float v : ReadSamples<float>(out)) EXPECT_EQ(v, 5.0f);
    } else {
      for (const std::int16_t v : ReadSamples<std::int16_t>(out)) EXPECT_EQ(v, 5);
    }
  }
}

TEST_F(RecursiveDerivativeFilterTest, IntegerPathChoiceAndResults) {
  // The 128-bit drivers need the SSE2 flag and at least 16 samples in both directions: 16 x 15 and
  // 15 x 16 each fall back to the scalar path. The AVX2 flag changes nothing: with both flags on,
  // 40 x 20 still runs the 128-bit drivers.
  struct Case {
    bool sse2, avx2;
    std::int64_t width, height;
    bool vector;
  };
  const Case cases[] = {
      {true, false, 16, 16, true},  {true, false, 16, 15, false}, {true, false, 15, 16, false},
      {false, true, 32, 32, false},  // no 256-bit path
      {true, true, 40, 20, true},   {false, false, 64, 64, false},
  };
  for (const Case& k : cases) {
    // Both answers are forced in every round, on or off, so that no case inherits the flags of the
    // one before or of the machine. This happens before the filter is built, so it cannot have
    // picked up older answers.
    zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, k.sse2 ? zor::kEnable : zor::kDisable);
    zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, k.avx2 ? zor::kEnable : zor::kDisable);
    CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 40, 60);
    const zor::ZorId source = MakeNoise(k.width, k.height);
    const zor::ZorId scaled = Scaled(source);
    ASSERT_TRUE(filter.SetSourceImage(source));
    // The answer depends on the image size as well as on the flags, so it is asked after
    // SetSourceImage has given the filter its size.
    EXPECT_EQ(filter.UsesSse2Drivers(), k.vector) << k.width << " x " << k.height;
    for (std::int64_t mode = 0; mode < 3; ++mode) {
      const zor::ZorId out = MakeImage(zor::kTypeSigned16, k.width, k.height);
      ASSERT_TRUE(filter.Derive(source, scaled, out, false, mode));
      // The expected samples come from calling the chosen path directly with the same filter,
      // which allows an exact comparison without a tolerance.
      const std::vector<std::int16_t> expected =
          k.vector ? VectorResult(filter, source, mode) : ScalarResult(filter, source, mode);
      EXPECT_EQ(ReadSamples<std::int16_t>(out), expected) << k.width << " x " << k.height << " mode " << mode;
    }
  }
}

// At pole 64 the mixed derivative's vector column pass takes its half-scale shortcut, so the
// 128-bit result differs from the scalar one: the dispatch is visible in the samples.
TEST_F(RecursiveDerivativeFilterTest, VectorMixedDerivativeDiffersFromScalarAtPole64) {
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kEnable);
  // Smoothness 50 gives pole 0.5, or 64 in units of 1/128, and 16 x 16 is the smallest image that
  // the 128-bit drivers accept.
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(16, 16);
  const zor::ZorId scaled = Scaled(source);
  ASSERT_TRUE(filter.SetSourceImage(source));
  const zor::ZorId out = MakeImage(zor::kTypeSigned16, 16, 16);
  ASSERT_TRUE(filter.Derive(source, scaled, out, false, 2));
  EXPECT_EQ(ReadSamples<std::int16_t>(out), VectorResult(filter, source, 2));
  // Equality with the vector result would prove little if both paths agreed on this image; this
  // line shows that they do not.
  EXPECT_NE(ReadSamples<std::int16_t>(out), ScalarResult(filter, source, 2));
}

TEST_F(RecursiveDerivativeFilterTest, ModesReadTheirOwnSource) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(12, 10);
  const zor::ZorId scaled = Scaled(source);
  const zor::ZorId other = Scaled(MakeNoise(12, 10, 1, 7));  // not the source x 128
  ASSERT_TRUE(filter.SetSourceImage(source));
  for (std::int64_t mode = 0; mode < 3; ++mode) {
    const zor::ZorId right = MakeImage(zor::kTypeSigned16, 12, 10);
    const zor::ZorId wrong = MakeImage(zor::kTypeSigned16, 12, 10);
    ASSERT_TRUE(filter.Derive(source, scaled, right, false, mode));
    ASSERT_TRUE(filter.Derive(source, other, wrong, false, mode));
    // Mode 2 derives from the source itself, so a scaled copy of another image leaves its result
    // unchanged. Modes 0 and 1 read the scaled copy and change with it, so whoever calls Derive
    // has to keep the two images in step.
    if (mode == 2) {
      EXPECT_EQ(ReadSamples<std::int16_t>(right), ReadSamples<std::int16_t>(wrong));
    } else {
      EXPECT_NE(ReadSamples<std::int16_t>(right), ReadSamples<std::int16_t>(wrong)) << "mode " << mode;
    }
  }
}

TEST_F(RecursiveDerivativeFilterTest, FloatResultsTakeTheFloatOrByteToFloatPaths) {
  RecordingFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId byteSource = MakeNoise(8, 8);
  const zor::ZorId floatSource = MakeImage(zor::kTypeFloat32, 8, 8);
  // The copy changes the sample type but keeps the values, so the two halves of the results can be
  // compared exactly further down.
  ASSERT_TRUE(zor::CopyBuffer(byteSource, floatSource));
  ASSERT_TRUE(filter.SetSourceImage(byteSource));
  std::vector<std::vector<float>> results;
  for (const zor::ZorId source : {byteSource, floatSource}) {
    for (std::int64_t mode = 0; mode < 3; ++mode) {
      const zor::ZorId out = MakeImage(zor::kTypeFloat32, 8, 8);
      // The scaled copy is given as 0: float results are derived from the source alone, whatever
      // its sample type.
      ASSERT_TRUE(filter.Derive(source, 0, out, true, mode));
      // The byte source fills entries 0 to 2 and the float source entries 3 to 5, so mode and mode
      // + 3 hold the same derivative.
      results.push_back(ReadSamples<float>(out));
    }
  }
  EXPECT_EQ(filter.calls,
            (std::vector<std::string>{"byte 0", "byte 1", "byte 2", "float 0", "float 1", "float 2"}));
  // The same samples give the same second derivatives from either source type.
  for (int mode = 0; mode < 3; ++mode) EXPECT_EQ(results[mode], results[mode + 3]) << mode;
}

TEST_F(RecursiveDerivativeFilterTest, ComputeOutputInColourDerivesEachBand) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(10, 9, 3);
  const zor::ZorId scaled = Scaled(source);
  ASSERT_TRUE(filter.SetSourceImage(source));
  // An output of 0 asks ComputeOutput to allocate the image. The test owns it from then on and
  // frees it at the end.
  zor::ZorId output = 0;
  ASSERT_TRUE(filter.ComputeOutput(source, scaled, &output, true, false, 2, 0, true));
  ASSERT_NE(output, 0);
  EXPECT_EQ(zor::InquireBuffer(output, zor::kBufferBands), 3);
  const std::vector<std::int16_t> all = ReadSamples<std::int16_t>(output);
  for (zor::ZorInt64 band = 0; band < 3; ++band) {
    const zor::ZorId plane = MakeImage(zor::kTypeUnsigned8, 10, 9);
    const zor::ZorId child = zor::AllocateBandChild(source, band);
    // The band's samples move into an image of their own, so the reference path meets a plain
    // single-band source, and the child can be freed straight away.
    ASSERT_TRUE(zor::CopyBuffer(child, plane));
    zor::FreeBuffer(child);
    const std::vector<std::int16_t> expected = ScalarResult(filter, plane, 2);
    // The bands lie one after another with 10 x 9 = 90 samples each, so band 1 is samples 90 to
    // 179.
    EXPECT_EQ(std::vector<std::int16_t>(all.begin() + band * 90, all.begin() + (band + 1) * 90), expected) << band;
  }
  zor::FreeBuffer(output);
}

TEST_F(RecursiveDerivativeFilterTest, ComputeOutputRefusesAnOutputThatDoesNotFit) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(10, 9);
  const zor::ZorId scaled = Scaled(source);
  ASSERT_TRUE(filter.SetSourceImage(source));
  const zor::ZorId small = MakeImage(zor::kTypeSigned16, 9, 9);
  const zor::ZorId narrowType = MakeImage(zor::kTypeSigned16, 10, 9);
  const zor::ZorId oneBand = MakeImage(zor::kTypeSigned16, 10, 9);
  zor::ZorId output = small;
  // One column too few, 9 against the source's 10, is enough for a refusal.
  EXPECT_FALSE(filter.ComputeOutput(source, scaled, &output, false, false, 0, 1, false));
  output = narrowType;  // a float result into a 16-bit image
  EXPECT_FALSE(filter.ComputeOutput(source, scaled, &output, false, true, 0, 1, false));
  output = oneBand;
  // Size and type fit this time; it is the colour flag that an image of one band cannot satisfy.
  EXPECT_FALSE(filter.ComputeOutput(source, scaled, &output, true, false, 0, 1, false));
  // A refused work image of its own.
  output = 0;
  // The failure is armed directly before the call, so it meets the first allocation inside
  // ComputeOutput. The output stays 0, which leaves the caller nothing to free.
  zor::testing::FailNextAllocation();
  EXPECT_FALSE(filter.ComputeOutput(source, scaled, &output, false, false, 0, 0, false));
  EXPECT_EQ(output, 0);
}

TEST_F(RecursiveDerivativeFilterTest, ComputeOutputsEntry) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(20, 18);
  // Nothing asked for, or no source: false, and nothing happens.
  const long live = zor::LiveBufferCount();
  EXPECT_FALSE(filter.ComputeOutputs(source, 0, 0, 0, 0, 0, 0, 0, nullptr, 0));
  EXPECT_FALSE(filter.ComputeOutputs(0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(filter.GetSourceImage(), 0);
  EXPECT_EQ(zor::LiveBufferCount(), live);

  // Only an eigenvalue output: it receives the eigenvalue of the filter's own A, B and C.
  const zor::ZorId eigenvalue = MakeImage(zor::kTypeSigned16, 20, 18);
  ASSERT_TRUE(filter.ComputeOutputs(source, 0, 0, 0, 0, 0, eigenvalue, 0, nullptr, 0));
  // The one buffer more is the eigenvalue image made by the test itself; whatever derivative
  // images the call needed on the way have been released.
  EXPECT_EQ(zor::LiveBufferCount(), live + 1);
  const zor::ZorId a = MakeImage(zor::kTypeSigned16, 20, 18);
  const zor::ZorId b = MakeImage(zor::kTypeSigned16, 20, 18);
  const zor::ZorId c = MakeImage(zor::kTypeSigned16, 20, 18);
  // The same filter runs again, now for A, B and C, so that the eigenvalue can be recomputed from
  // them. This works because the same source and smoothness give the same derivatives in both
  // calls.
  ASSERT_TRUE(filter.ComputeOutputs(source, a, b, c, 0, 0, 0, 0, nullptr, 0));
  std::vector<std::int16_t> va = ReadSamples<std::int16_t>(a), vb = ReadSamples<std::int16_t>(b), vc = ReadSamples<std::int16_t>(c);
  std::vector<std::int16_t> expected(va.size());
  std::vector<std::uint8_t> unused(va.size());
  // The planes are 20 x 18 samples, and each of the five is packed at a pitch of 20. The byte
  // plane is a second result of the call, which this test does not look at.
  HessianEigenS16(filter, va.data(), vb.data(), vc.data(), expected.data(), unused.data(), 20, 18, 20, 20, 20, 20, 20,
                  CDerivativeOperator::kCodeEigenvalue);
  EXPECT_EQ(ReadSamples<std::int16_t>(eigenvalue), expected);
  // A is mode 0 and C is mode 2, both equal to the scalar path to the last bit.
  EXPECT_EQ(ScalarResult(filter, source, 0), va);
  EXPECT_EQ(ScalarResult(filter, source, 2), vc);
}

TEST_F(RecursiveDerivativeFilterTest, NoiseGains) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  EXPECT_NEAR(filter.NoiseGain(0, true), 35.0 / 648.0, 1e-12);
  EXPECT_NEAR(filter.NoiseGain(1, true), 35.0 / 648.0, 1e-12);
  EXPECT_NEAR(filter.NoiseGain(2, true), 1.0 / 36.0, 1e-12);
  EXPECT_EQ(filter.NoiseGain(3, true), 0.0);
  const long live = zor::LiveBufferCount();
  EXPECT_EQ(filter.NoiseGain(3, false), 0.0);
  const double measured = filter.NoiseGain(2, false);
  // With false the gain comes from a measurement, hence the tolerance of 5 percent: 1/36 is about
  // 0.0278, so roughly 0.0264 to 0.0292 passes. The values asked for with true must hold to 1e-12.
  EXPECT_NEAR(measured, 1.0 / 36.0, 0.05 / 36.0);
  // The measurement has to release its work images; a mode outside the three must not leave one
  // behind either.
  EXPECT_EQ(zor::LiveBufferCount(), live);
  EXPECT_EQ(filter.NoiseGainXY(50, -1, 0), filter.NoiseGain(0, true));
  // The filter is separable, so its gain is the product of the gains along X and Y.
  EXPECT_NEAR(filter.AxisNoiseGainX(0) * filter.AxisNoiseGainY(0), filter.NoiseGain(0, true), 1e-15);
  EXPECT_EQ(filter.AxisNoiseGainX(5), 0.0);
  // Kernel sizes at 16 bits and smoothness 50.
  std::uint64_t sx = 0, sy = 0;
  // The sizes come back through the pointers, and the return value equals the larger of them, here
  // 27 along X against 25 along Y.
  EXPECT_EQ(filter.GetKernelSize(0, 16, &sx, &sy, 3, 3), 27u);
  EXPECT_EQ(sx, 27u);
  EXPECT_EQ(sy, 25u);
  EXPECT_EQ(filter.KindCode(), 3);
  EXPECT_EQ(filter.PreFilterOperation(), 7);
}

}  // namespace
