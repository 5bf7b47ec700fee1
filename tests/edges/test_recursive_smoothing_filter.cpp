// CRecursiveSmoothingFilter::Smooth on its scalar, float, 16-byte and 32-byte paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "edges/recursive/recursive_smoothing_filter.h"
#include "support/code_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using I64 = std::int64_t;

class RecursiveSmoothingFilterBandTest : public zkeltest::HostTest {
 protected:
  // The log is emptied after the base set-up, so a later count of notices does not include entries
  // from before the test.
  void SetUp() override {
    HostTest::SetUp();
    zor::TakeBufferControlLog();
  }
  // AVX2 is switched off in both cases; otherwise a processor that has it could take the 32-byte
  // path and the flag would no longer choose between scalar and SSE2.
  static void UseSse2(bool on) {
    zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, on ? zor::kEnable : zor::kDisable);
    zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, zor::kDisable);
  }
  // The samples must fill all bands, one plane after the other, in the type that the buffer is
  // given. The caller frees the returned buffer. EXPECT is used because ASSERT can only leave
  // functions that return void.
  template <typename T>
  static zor::ZorId Make(I64 bands, I64 w, I64 h, I64 type, const std::vector<T>& samples) {
    const zor::ZorId id = zor::AllocateBandBuffer(zor::kDefaultSystem, bands, w, h, type, zor::kAttributeImage);
    EXPECT_TRUE(zor::PutBuffer(id, samples.data(), samples.size() * sizeof(T)));
    return id;
  }
  // T must match the buffer's sample type, since the count is the byte size divided by sizeof(T):
  // a 40 x 23 float image has 3680 bytes and gives 920 samples.
  template <typename T>
  static std::vector<T> Read(zor::ZorId id) {
    std::vector<T> samples(zor::BufferDataSize(id) / sizeof(T));
    EXPECT_TRUE(zor::GetBuffer(id, samples.data(), samples.size() * sizeof(T)));
    return samples;
  }
  static std::vector<std::uint8_t> Random(I64 count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
    return bytes;
  }
  // Counting takes the log, so a second call sees only the notices sent since the first. Entries
  // for other buffers are dropped with it.
  static int ChangeNotices(zor::ZorId image) {
    int count = 0;
    for (const zor::BufferControl& c : zor::TakeBufferControlLog())
      if (c.buffer == image && c.item == zor::kBufferChangeNotice) ++count;
    return count;
  }
  // Smooths an 8-bit image into an 8-bit destination with the given SSE2 flag.
  static std::vector<std::uint8_t> SmoothBytes(const std::vector<std::uint8_t>& bytes, I64 w, I64 h, bool sse2,
                                               double smoothnessX, double smoothnessY) {
    // The path is forced before the filter is built, so construction and smoothing see the same
    // processor answers. The forced answers stay in place after the return.
    UseSse2(sse2);
    CRecursiveSmoothingFilter filter(zor::kDefaultSystem, smoothnessX, smoothnessY);
    const zor::ZorId source = Make(1, w, h, zor::kTypeUnsigned8, bytes);
    const zor::ZorId destination = Make(1, w, h, zor::kTypeUnsigned8, std::vector<std::uint8_t>(bytes.size()));
    EXPECT_TRUE(filter.Smooth(source, destination, nullptr, 0));
    std::vector<std::uint8_t> out = Read<std::uint8_t>(destination);
    zor::FreeBuffer(source);
    zor::FreeBuffer(destination);
    return out;
  }
};

// Smoothing must keep the level of a flat image right up to its borders. The integer paths have to
// return it exactly, the float destination within a small rounding tolerance.
TEST_F(RecursiveSmoothingFilterBandTest, ConstantImageComesBackUnchanged) {
  const I64 w = 40;
  const I64 h = 23;
  const std::vector<std::uint8_t> constant(static_cast<std::size_t>(w * h), 173);
  for (const bool sse2 : {false, true}) {
    EXPECT_EQ(SmoothBytes(constant, w, h, sse2, 30.0, 85.0), constant) << sse2;
  }
  // Float destination, from a float and from an 8-bit source.
  CRecursiveSmoothingFilter filter(zor::kDefaultSystem, 70.0, 20.0);
  const std::vector<float> floats(static_cast<std::size_t>(w * h), 0.75f);
  const zor::ZorId floatSource = Make(1, w, h, zor::kTypeFloat32, floats);
  const zor::ZorId byteSource = Make(1, w, h, zor::kTypeUnsigned8, constant);
  const zor::ZorId destination = Make(1, w, h, zor::kTypeFloat32, std::vector<float>(floats.size()));
  ASSERT_TRUE(filter.Smooth(floatSource, destination, nullptr, 0));
  for (const float v : Read<float>(destination)) ASSERT_NEAR(v, 0.75f, 1e-5f);
  // The destination still holds about 0.75 from the float source, so reading 173 afterwards also
  // shows that this call rewrote every sample.
  ASSERT_TRUE(filter.Smooth(byteSource, destination, nullptr, 0));
  for (const float v : Read<float>(destination)) ASSERT_NEAR(v, 173.0f, 1e-3f);
  zor::FreeBuffer(floatSource);
  zor::FreeBuffer(byteSource);
  zor::FreeBuffer(destination);
}

TEST_F(RecursiveSmoothingFilterBandTest, Sse2PathGivesTheScalarSamples) {
  zor::mp::RecursiveMinimumSamples = 0;  // the band driver runs as tasks
  struct Size {
    I64 w, h;
  };
  // 16 x 16 divides evenly into blocks of 16, while 57 = 3 x 16 + 9 and 33 = 2 x 16 + 1 leave
  // tails in both directions.
  for (const Size size : {Size{16, 16}, Size{57, 33}}) {
    const std::vector<std::uint8_t> bytes = Random(size.w * size.h, static_cast<unsigned>(size.w));
    // Unequal strengths such as 10 and 95 keep the two axes distinguishable, and 100 with 0 puts
    // them at opposite extremes.
    for (const auto& [sx, sy] : {std::pair{50.0, 50.0}, std::pair{10.0, 95.0}, std::pair{100.0, 0.0}}) {
      const auto scalar = SmoothBytes(bytes, size.w, size.h, false, sx, sy);
      EXPECT_EQ(SmoothBytes(bytes, size.w, size.h, true, sx, sy), scalar) << size.w << " " << sx << " " << sy;
      // Equal results alone would also be met by two paths that merely copy the source, so the
      // output has to differ from the input.
      EXPECT_NE(scalar, bytes);
    }
  }
}

// Every integer path, on one thread and in bands, into 8-bit and 16-bit destinations and in place.
TEST_F(RecursiveSmoothingFilterBandTest, EveryPathGivesTheScalarSamples) {
  struct Size {
    I64 w, h;
  };
  for (const CCodePath path : {CCodePath::kSse2, CCodePath::kAvx2}) {
    // Passes over just this path, where a skip would end the test and leave the other path
    // unchecked.
    if (!zkeltest::ProcessorRuns(path)) continue;
    // With 0 no image is too small for the band tasks. With 2^40 the largest image here, 100 x 41
    // = 4100 samples, stays far below the minimum and is smoothed on one thread.
    for (const I64 minimum : {I64{0}, I64{1} << 40}) {
      zor::mp::RecursiveMinimumSamples = minimum;
      for (const Size size : {Size{32, 32}, Size{57, 33}, Size{100, 41}}) {
        SCOPED_TRACE(::testing::Message() << zkeltest::CodePathName(path) << " " << size.w << " x " << size.h
                                          << " minimum " << minimum);
        const I64 count = size.w * size.h;
        const std::vector<std::uint8_t> bytes = Random(count, static_cast<unsigned>(size.w + size.h));
        const auto scalar = SmoothBytes(bytes, size.w, size.h, false, 40.0, 70.0);
        // Must come after SmoothBytes, which forces the scalar answers for the reference; in the
        // other order the calls below would compare the scalar path with itself.
        ASSERT_TRUE(zkeltest::ForceCodePath(path));
        CRecursiveSmoothingFilter filter(zor::kDefaultSystem, 40.0, 70.0);
        const zor::ZorId source = Make(1, size.w, size.h, zor::kTypeUnsigned8, bytes);
        const zor::ZorId bytesOut =
            Make(1, size.w, size.h, zor::kTypeUnsigned8, std::vector<std::uint8_t>(bytes.size()));
        const zor::ZorId wordsOut =
            Make(1, size.w, size.h, zor::kTypeSigned16, std::vector<std::int16_t>(bytes.size()));
        ASSERT_TRUE(filter.Smooth(source, bytesOut, nullptr, 0));
        EXPECT_EQ(Read<std::uint8_t>(bytesOut), scalar);
        ASSERT_TRUE(filter.Smooth(source, wordsOut, nullptr, 0));
        EXPECT_EQ(Read<std::int16_t>(wordsOut), std::vector<std::int16_t>(scalar.begin(), scalar.end()));
        // The in-place call comes last because it overwrites the source that the two calls before
        // it read.
        ASSERT_TRUE(filter.Smooth(source, source, nullptr, 0));
        EXPECT_EQ(Read<std::uint8_t>(source), scalar);
        zor::FreeBuffer(source);
        zor::FreeBuffer(bytesOut);
        zor::FreeBuffer(wordsOut);
      }
    }
  }
}

// The band drivers' work image is made once per image size and kept by the filter.
TEST_F(RecursiveSmoothingFilterBandTest, RepeatedCallsOfOneSizeAllocateNoWorkImage) {
  constexpr int kAllocateBuffer = 109;
  constexpr int kAllocateRegionChild = 112;
  for (const CCodePath path : {CCodePath::kSse2, CCodePath::kAvx2}) {
    if (!zkeltest::ForceCodePath(path)) continue;
    SCOPED_TRACE(zkeltest::CodePathName(path));
    CRecursiveSmoothingFilter filter(zor::kDefaultSystem, 50.0, 50.0);
    const std::vector<std::uint8_t> bytes = Random(64 * 40, 17);
    const zor::ZorId source = Make(1, 64, 40, zor::kTypeUnsigned8, bytes);
    const zor::ZorId destination = Make(1, 64, 40, zor::kTypeUnsigned8, std::vector<std::uint8_t>(bytes.size()));
    // This first call makes the work image. It has to run before the counters are reset, or its
    // allocation would be counted against the repeated calls.
    ASSERT_TRUE(filter.Smooth(source, destination, nullptr, 0));
    const std::vector<std::uint8_t> first = Read<std::uint8_t>(destination);
    zor::testing::ResetCallCounts();
    for (int call = 0; call < 3; ++call) {
      ASSERT_TRUE(filter.Smooth(source, destination, nullptr, 0));
      // Comparing with the first result shows that samples left in the kept work image do not leak
      // into later calls.
      EXPECT_EQ(Read<std::uint8_t>(destination), first);
    }
    EXPECT_EQ(zor::testing::CallCount(kAllocateBuffer), 0u);
    EXPECT_EQ(zor::testing::CallCount(kAllocateRegionChild), 0u);
    // Another size takes a new work image.
    const zor::ZorId smaller = Make(1, 48, 40, zor::kTypeUnsigned8, Random(48 * 40, 18));
    const zor::ZorId smallerOut = Make(1, 48, 40, zor::kTypeUnsigned8, std::vector<std::uint8_t>(48 * 40));
    ASSERT_TRUE(filter.Smooth(smaller, smallerOut, nullptr, 0));
    EXPECT_GE(zor::testing::CallCount(kAllocateBuffer), 1u);
    zor::FreeBuffer(source);
    zor::FreeBuffer(destination);
    zor::FreeBuffer(smaller);
    zor::FreeBuffer(smallerOut);
  }
}

// An image 2 samples wide counts as too small, and id 0 stands for a missing image. In each case
// Smooth answers true, sends no change notice and keeps no source image; the marker value 9 shows
// that the destination was not written.
TEST_F(RecursiveSmoothingFilterBandTest, SmallOrMissingImagesAnswerTrueWithoutWork) {
  CRecursiveSmoothingFilter filter(zor::kDefaultSystem, 50.0, 50.0);
  const std::vector<std::uint8_t> bytes = Random(2 * 50, 3);
  const std::vector<std::uint8_t> marker(bytes.size(), 9);
  const zor::ZorId source = Make(1, 2, 50, zor::kTypeUnsigned8, bytes);
  const zor::ZorId destination = Make(1, 2, 50, zor::kTypeUnsigned8, marker);
  EXPECT_TRUE(filter.Smooth(source, destination, nullptr, 0));
  EXPECT_EQ(Read<std::uint8_t>(destination), marker);
  EXPECT_TRUE(filter.Smooth(0, destination, nullptr, 0));
  EXPECT_TRUE(filter.Smooth(source, 0, nullptr, 0));
  EXPECT_EQ(ChangeNotices(destination), 0);
  EXPECT_EQ(filter.GetSourceImage(), 0);
  zor::FreeBuffer(source);
  zor::FreeBuffer(destination);
}

TEST_F(RecursiveSmoothingFilterBandTest, ThreeBandsAreSmoothedInTurnWithOneNotice) {
  const I64 w = 21;
  const I64 h = 18;
  const I64 plane = w * h;
  const std::vector<std::uint8_t> bytes = Random(3 * plane, 11);
  for (const bool sse2 : {false, true}) {
    UseSse2(sse2);
    CRecursiveSmoothingFilter filter(zor::kDefaultSystem, 35.0, 65.0);
    const zor::ZorId source = Make(3, w, h, zor::kTypeUnsigned8, bytes);
    const zor::ZorId destination = Make(3, w, h, zor::kTypeUnsigned8, std::vector<std::uint8_t>(bytes.size()));
    // Drops whatever was logged while the buffers were made and filled, so the count below covers
    // Smooth alone.
    zor::TakeBufferControlLog();
    ASSERT_TRUE(filter.Smooth(source, destination, nullptr, 0));
    EXPECT_EQ(ChangeNotices(destination), 1);
    const std::vector<std::uint8_t> out = Read<std::uint8_t>(destination);
    for (I64 band = 0; band < 3; ++band) {
      // Bands lie one after the other in planes of 21 x 18 = 378 samples, so band 1 is samples 378
      // to 755. Each is cut out and smoothed as an image of its own for the expected values.
      const std::vector<std::uint8_t> one(bytes.begin() + band * plane, bytes.begin() + (band + 1) * plane);
      const std::vector<std::uint8_t> want = SmoothBytes(one, w, h, sse2, 35.0, 65.0);
      EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + band * plane, out.begin() + (band + 1) * plane), want)
          << "band " << band << " sse2 " << sse2;
    }
    zor::FreeBuffer(source);
    zor::FreeBuffer(destination);
  }
}

TEST_F(RecursiveSmoothingFilterBandTest, RefusedWorkImageAnswersFalseAndLeavesTheDestination) {
  for (const bool sse2 : {false, true}) {
    UseSse2(sse2);
    // A new filter for each pass is needed: one that had already smoothed this size would keep its
    // work image and have nothing to allocate.
    CRecursiveSmoothingFilter filter(zor::kDefaultSystem, 50.0, 50.0);
    const std::vector<std::uint8_t> bytes = Random(20 * 20, 5);
    const std::vector<std::uint8_t> marker(bytes.size(), 9);
    const zor::ZorId source = Make(1, 20, 20, zor::kTypeUnsigned8, bytes);
    const zor::ZorId destination = Make(1, 20, 20, zor::kTypeUnsigned8, marker);
    // Armed only after both buffers exist, so that the refusal meets the work image and not one of
    // the test's own images.
    zor::testing::FailNextAllocation();
    EXPECT_FALSE(filter.Smooth(source, destination, nullptr, 0)) << sse2;
    EXPECT_EQ(Read<std::uint8_t>(destination), marker);
    // The change notice is still sent.
    EXPECT_EQ(ChangeNotices(destination), 1);
    zor::FreeBuffer(source);
    zor::FreeBuffer(destination);
  }
}

TEST_F(RecursiveSmoothingFilterBandTest, NoiseGainsAndKernelSize) {
  CRecursiveSmoothingFilter filter(zor::kDefaultSystem, 40.0, 70.0);
  EXPECT_DOUBLE_EQ(filter.NoiseGain(true), filter.AxisNoiseGainX() * filter.AxisNoiseGainY());
  EXPECT_DOUBLE_EQ(filter.NoiseGainXY(40.0, 70.0), filter.NoiseGain(true));
  // A negative second smoothness stands for the same value as the first, so (40, -1) equals (40,
  // 40).
  EXPECT_DOUBLE_EQ(filter.NoiseGainXY(40.0, -1.0), filter.NoiseGainXY(40.0, 40.0));
  // The two forms of the gain are computed differently and need only agree within 5 percent.
  EXPECT_NEAR(filter.NoiseGain(false), filter.NoiseGain(true), 0.05 * filter.NoiseGain(true));
  std::uint64_t sizeX = 0;
  std::uint64_t sizeY = 0;
  // Both axis sizes come back through the pointers, and the return value is the larger of them.
  const std::uint64_t larger = filter.GetKernelSize(16, &sizeX, &sizeY, 3, 3);
  EXPECT_EQ(larger, std::max(sizeX, sizeY));
  EXPECT_GT(sizeY, sizeX);  // the smoother axis needs the longer kernel
  // The base's selector form stays 3 x 3.
  EXPECT_EQ(filter.GetKernelSize(0, 16, &sizeX, &sizeY, 3, 3), 3u);
}

}  // namespace
