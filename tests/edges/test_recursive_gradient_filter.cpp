// The recursive gradient filter: its single-axis derivative, its derivative step and its compute
// entry.
#include <gtest/gtest.h>

#include "support/images.h"

#include <cstdint>
#include <string>
#include <vector>

#include "edges/recursive/recursive_gradient_filter.h"
#include "edges/recursive/recursive_paths.h"
#include "foundation/code_path.h"
#include "support/code_paths.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

using zkeltest::ReadSamples;
using zkeltest::MakeImage;
using zkeltest::MakeNoise;

// The inquiry items that OtherAxisWritesNothing forces together, first all off and then all on, so
// that an axis outside the two is tried with and without the processor paths.
constexpr zor::ZorInt64 kProcessorItems[] = {10274, 10276, 10278, 10283};

class RecursiveGradientFilterTest : public zkeltest::ScalarHostTest {};

// Records which typed derivative the dispatch chose.
class RecordingFilter : public CRecursiveGradientFilter {
 public:
  using CRecursiveGradientFilter::CRecursiveGradientFilter;
  // The base method finishes before Record logs its name, so calls lists derivatives already
  // written, and Derive still sees the true result.
  bool DeriveFloatX(zor::ZorId s, zor::ZorId d) override { return Record("float X", CRecursiveGradientFilter::DeriveFloatX(s, d)); }
  bool DeriveFloatY(zor::ZorId s, zor::ZorId d) override { return Record("float Y", CRecursiveGradientFilter::DeriveFloatY(s, d)); }
  bool DeriveByteToFloatX(zor::ZorId s, zor::ZorId d) override {
    return Record("byte X", CRecursiveGradientFilter::DeriveByteToFloatX(s, d));
  }
  bool DeriveByteToFloatY(zor::ZorId s, zor::ZorId d) override {
    return Record("byte Y", CRecursiveGradientFilter::DeriveByteToFloatY(s, d));
  }
  std::vector<std::string> calls;

 private:
  bool Record(const char* name, bool result) {
    calls.emplace_back(name);
    return result;
  }
};

TEST_F(RecursiveGradientFilterTest, WorkedStepGivesTheScalarValues) {
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeImage(zor::kTypeUnsigned8, 4, 4);
  const std::uint8_t rows[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  ASSERT_TRUE(zor::PutBuffer(source, rows, sizeof rows));
  const zor::ZorId dx = MakeImage(zor::kTypeSigned16, 4, 4);
  const zor::ZorId dy = MakeImage(zor::kTypeSigned16, 4, 4);
  EXPECT_TRUE(filter.Derive(source, &dx, false, 0));
  EXPECT_TRUE(filter.Derive(source, &dy, false, 1));
  // The X derivative of 0, 0, 255, 255 at pole 0.5 is 255 times 32, 64, 64 and 32. The rows are
  // alike, so smoothing along Y keeps this pattern and just the scale of 1/16 remains: 8160 / 16 =
  // 510 and 16320 / 16 = 1020.
  const std::vector<std::int16_t> row = {510, 1020, 1020, 510};
  std::vector<std::int16_t> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(ReadSamples<std::int16_t>(dx), expected);
  // Every column is constant, so the Y derivative is exactly 0, without a rounding residue.
  EXPECT_EQ(ReadSamples<std::int16_t>(dy), std::vector<std::int16_t>(16, 0));
  // Smoothness 50 gives pole 0.5, and 0.5 x 128 = 64.
  EXPECT_EQ(filter.GetPoles().byteX, 64);
}

TEST_F(RecursiveGradientFilterTest, DeriveWithoutProcessorFlagsTakesTheScalarPathAtAnySize) {
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 30, 70);
  // The third value is the scale, which the constructor call above does not give. The reference
  // poles below need the same 1.5, since the scale moves the poles and with them the samples.
  filter.SetSmoothness(30, 70, 1.5);
  const CRecursivePoles poles = CRecursivePoles::ForGradient(30, 70, 1.5);
  // The sizes lie on both sides of 16 and 32, the limits from which the vector paths would take
  // over if the flags were on.
  const zor::ZorInt64 sizes[][2] = {{3, 3}, {15, 64}, {37, 23}, {64, 64}, {100, 50}};
  for (const auto& size : sizes) {
    const zor::ZorId source = MakeNoise(size[0], size[1]);
    for (const std::int64_t axis : {0, 1}) {
      const zor::ZorId got = MakeImage(zor::kTypeSigned16, size[0], size[1]);
      const zor::ZorId want = MakeImage(zor::kTypeSigned16, size[0], size[1]);
      // The destination goes in by address, but the handle is const: Derive fills the image and
      // cannot replace it.
      EXPECT_TRUE(filter.Derive(source, &got, false, axis));
      if (axis == 0) {
        CRecursiveGradientPaths::DeriveXScalar(poles, source, want);
      } else {
        CRecursiveGradientPaths::DeriveYScalar(poles, source, want);
      }
      EXPECT_EQ(ReadSamples<std::int16_t>(got), ReadSamples<std::int16_t>(want)) << size[0] << "x" << size[1] << " axis " << axis;
    }
    // Derive takes the size from the image it is given, so one filter can serve images of
    // different sizes in turn.
    EXPECT_EQ(filter.GetSizeX(), size[0]);
    EXPECT_EQ(filter.GetSizeY(), size[1]);
  }
}

TEST_F(RecursiveGradientFilterTest, OtherAxisWritesNothing) {
  for (const zor::ZorInt64 answer : {zor::kDisable, zor::kEnable}) {
    for (const zor::ZorInt64 item : kProcessorItems) zor::testing::ForceSystemAnswer(item, answer);
    CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
    // At 64 x 64 the image is large enough for the vector paths, so with the answers forced on the
    // unknown axis has to be turned away there too, not just on the scalar path.
    const zor::ZorId source = MakeNoise(64, 64);
    for (const bool floatResult : {false, true}) {
      const zor::ZorId destination = MakeImage(floatResult ? zor::kTypeFloat32 : zor::kTypeSigned16, 64, 64);
      zor::FillBuffer(destination, 3.0);
      // Read as bytes, so that one comparison serves 16-bit and float images alike.
      const std::vector<std::uint8_t> before = ReadSamples<std::uint8_t>(destination);
      EXPECT_TRUE(filter.Derive(source, &destination, floatResult, 2));
      EXPECT_EQ(ReadSamples<std::uint8_t>(destination), before);
    }
  }
}

TEST_F(RecursiveGradientFilterTest, FloatResultChoosesTheFloatPathBySourceType) {
  RecordingFilter filter(zor::kDefaultSystem, 50, -1);
  // The -1 above makes the second smoothness follow the first, so the reference takes 50 for both
  // axes.
  const CRecursivePoles poles = CRecursivePoles::ForGradient(50, 50, 1.0);
  const zor::ZorId bytes = MakeNoise(20, 12);
  const zor::ZorId floats = MakeImage(zor::kTypeFloat32, 20, 12);
  ASSERT_TRUE(zor::CopyBuffer(bytes, floats));

  const zor::ZorId got = MakeImage(zor::kTypeFloat32, 20, 12);
  const zor::ZorId want = MakeImage(zor::kTypeFloat32, 20, 12);
  EXPECT_TRUE(filter.Derive(bytes, &got, true, 0));
  CRecursiveGradientPaths::DeriveByteToFloatX(poles, bytes, want);
  EXPECT_EQ(ReadSamples<float>(got), ReadSamples<float>(want));
  // The same image is overwritten by each of these calls; the comparison further down sees the
  // last of them, the float Y derivative.
  EXPECT_TRUE(filter.Derive(bytes, &got, true, 1));
  EXPECT_TRUE(filter.Derive(floats, &got, true, 0));
  EXPECT_TRUE(filter.Derive(floats, &got, true, 1));
  CRecursiveGradientPaths::DeriveFloatY(poles, floats, want);
  EXPECT_EQ(ReadSamples<float>(got), ReadSamples<float>(want));
  EXPECT_EQ(filter.calls, (std::vector<std::string>{"byte X", "byte Y", "float X", "float Y"}));

  // An integer result never looks at the typed paths.
  const zor::ZorId integer = MakeImage(zor::kTypeSigned16, 20, 12);
  EXPECT_TRUE(filter.Derive(bytes, &integer, false, 0));
  EXPECT_EQ(filter.calls.size(), 4u);
}

TEST_F(RecursiveGradientFilterTest, ComputeDerivativeAllocatesAndDerivesThreeBands) {
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  filter.SetBorderMode(CImageFilterOperator::kBorderModeWhole);
  const zor::ZorId source = MakeNoise(24, 16, 3);
  // An output of 0 asks for an allocation. The new image takes over the three bands of the source
  // and is signed 16-bit, because the float flag of the call is false.
  zor::ZorId output = 0;
  EXPECT_TRUE(filter.ComputeDerivative(source, &output, true, false, 0, 0, true));
  ASSERT_NE(output, 0);
  EXPECT_EQ(zor::InquireBuffer(output, zor::kBufferBands), 3);
  EXPECT_EQ(zor::InquireBuffer(output, zor::kBufferType), zor::kTypeSigned16);
  EXPECT_EQ(zor::testing::CallCount(1980), 1u);  // the whole output cleared first
  const CRecursivePoles poles = CRecursivePoles::ForGradient(50, 50, 1.0);
  for (zor::ZorInt64 band = 0; band < 3; ++band) {
    // Each child exposes one band, so the scalar reference can run on it alone; the three bands
    // must come out independent of each other and with the same poles.
    const zor::ZorId sourceBand = zor::AllocateBandChild(source, band);
    const zor::ZorId outputBand = zor::AllocateBandChild(output, band);
    const zor::ZorId want = MakeImage(zor::kTypeSigned16, 24, 16);
    CRecursiveGradientPaths::DeriveXScalar(poles, sourceBand, want);
    EXPECT_EQ(ReadSamples<std::int16_t>(outputBand), ReadSamples<std::int16_t>(want)) << band;
  }
  zor::FreeBuffer(output);

  // A refused allocation fails before anything is written.
  zor::ZorId refused = 0;
  zor::testing::FailNextAllocation();
  // With an output of 0 the call has to allocate, and the armed failure meets that request. The
  // handle stays 0, so there is nothing to free.
  EXPECT_FALSE(filter.ComputeDerivative(source, &refused, false, false, 0, 0, false));
  EXPECT_EQ(refused, 0);
}

TEST_F(RecursiveGradientFilterTest, ComputeGradientWithoutSourceOrOutputsDoesNothing) {
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(8, 8);
  const zor::ZorId output = MakeImage(zor::kTypeSigned16, 8, 8);
  // Counters and log are emptied after the images are made, so what is checked below stems from
  // the two calls alone.
  zor::testing::ResetCallCounts();
  zor::TakeBufferControlLog();
  // Having nothing to do counts as success here: the call returns true without storing the source.
  // A true result therefore does not tell a caller that an output was written.
  EXPECT_TRUE(filter.ComputeGradient(0, output, 0, 0, 0, nullptr, 0));
  EXPECT_TRUE(filter.ComputeGradient(source, 0, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(filter.GetSourceImage(), 0);
  EXPECT_EQ(zor::testing::CallCount(276), 0u);  // the processor flags were not refreshed
  EXPECT_TRUE(zor::TakeBufferControlLog().empty());
}

// Both derivatives at once give the two single-axis derivatives to the bit on every path and any
// split; on the band drivers the four passes take two rounds of band tasks instead of four.
class RecursiveGradientXYTest : public zkeltest::HostTest, public ::testing::WithParamInterface<CCodePath> {};

INSTANTIATE_TEST_SUITE_P(Paths, RecursiveGradientXYTest,
                         ::testing::Values(CCodePath::kScalar, CCodePath::kSse2, CCodePath::kAvx2),
                         [](const auto& info) { return zkeltest::CodePathName(info.param); });

TEST_P(RecursiveGradientXYTest, BothAxesAtOnceGiveTheSingleAxisDerivatives) {
  if (!zkeltest::ForceCodePath(GetParam())) GTEST_SKIP() << "the processor has no such path";
  // Lowers the sample threshold to 1, so that the size of the image does not keep a pass in a
  // single band.
  zor::mp::RecursiveMinimumSamples = 1;
  // 4 x 2^17 samples and some: up to four bands of a pass are worth their tasks.
  constexpr zor::ZorInt64 kW = 803;
  // Neither 803 nor 661 can be divided by 2, 4 or 15, and 803 is 25 x 32 + 3, so uneven bands and
  // leftover columns are covered.
  constexpr zor::ZorInt64 kH = 661;
  const zor::ZorId source = MakeNoise(kW, kH, 1);
  const zor::ZorId x = MakeImage(zor::kTypeSigned16, kW, kH);
  const zor::ZorId y = MakeImage(zor::kTypeSigned16, kW, kH);
  const zor::ZorId bothX = MakeImage(zor::kTypeSigned16, kW, kH);
  const zor::ZorId bothY = MakeImage(zor::kTypeSigned16, kW, kH);
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  // Derive is called directly and not through a compute entry, so the forced answers are read into
  // the filter by hand first.
  filter.RefreshProcessorFlags();
  // The reference runs on the same path with one worker. The scalar path could not serve for all
  // three, since at pole 64 the vector paths may round differently.
  zor::testing::SetWorkerCount(1);
  ASSERT_TRUE(filter.Derive(source, &x, false, 0));
  ASSERT_TRUE(filter.Derive(source, &y, false, 1));
  const std::vector<std::int16_t> wantX = ReadSamples<std::int16_t>(x);
  const std::vector<std::int16_t> wantY = ReadSamples<std::int16_t>(y);
  for (const zor::ZorInt64 workers : {1, 2, 4, 15}) {
    SCOPED_TRACE(workers);
    zor::testing::SetWorkerCount(workers);
    zor::testing::ResetCallCounts();
    ASSERT_TRUE(filter.DeriveXY(source, bothX, bothY));
    EXPECT_EQ(filter.GetSizeX(), kW);
    EXPECT_EQ(ReadSamples<std::int16_t>(bothX), wantX);
    EXPECT_EQ(ReadSamples<std::int16_t>(bothY), wantY);
    // With one worker, or on the scalar path, there is nothing to share out, so no submission is
    // expected.
    const bool banded = workers > 1 && GetParam() != CCodePath::kScalar;
    // Both axes' passes in one submission of two rounds.
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 224), banded ? 1u : 0u);
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 223), 0u);
  }
}

}  // namespace
