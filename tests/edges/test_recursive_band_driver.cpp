// The band drivers: gains, band-independence, the calling-thread fallbacks and the results against
// the scalar paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "edges/filters/image_filter_operator.h"
#include "edges/recursive/recursive_band_driver.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_integer_path.h"
#include "edges/recursive/recursive_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using I64 = std::int64_t;
using zor::testing::CallCount;
using zor::testing::Library;

// A minimal concrete operator. The smoothing and output 2 paths, banded and scalar, take a filter
// as their first argument, and this class exists to be that argument.
class CDriverOperator : public CImageFilterOperator {
 public:
  CDriverOperator() : CImageFilterOperator(zor::kDefaultSystem, 50.0, -1.0) {}
  bool ClassProperty() const override { return true; }
  std::int32_t KindCode() const override { return 3; }
};

// Builds the poles from bytes in units of 1/128, so 64 is 0.5 and 100 is 0.78125. These fractions
// are exact in float, so the integer and float forms describe the same pole and no rounding
// difference can enter through the test data.
CRecursivePoles Poles(std::uint8_t byteX, std::uint8_t byteY) {
  CRecursivePoles p;
  p.byteX = byteX;
  p.byteY = byteY;
  p.byteMax = std::max(byteX, byteY);
  p.poleX = static_cast<float>(byteX / 128.0);
  p.poleY = static_cast<float>(byteY / 128.0);
  p.poleMax = std::max(p.poleX, p.poleY);
  return p;
}

// The samples must number w * h and T must match the pixel type, since only a byte count is passed
// on. Dimensions come before the type here.
template <typename T>
zor::ZorId MakeImage(I64 w, I64 h, I64 type, const std::vector<T>& samples) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, w, h, type, zor::kAttributeImage);
  EXPECT_TRUE(zor::PutBuffer(id, samples.data(), samples.size() * sizeof(T)));
  return id;
}

// The sample count is the buffer's byte size divided by sizeof(T), so a T of the wrong width gives
// a wrong number of samples without an error.
template <typename T>
std::vector<T> Read(zor::ZorId id) {
  std::vector<T> samples(zor::BufferDataSize(id) / sizeof(T));
  EXPECT_TRUE(zor::GetBuffer(id, samples.data(), samples.size() * sizeof(T)));
  return samples;
}

// The fixed seed makes runs repeatable. The distribution draws int because the standard does not
// allow it for 8-bit types. Its sequence may differ between standard libraries, so the tests
// compare results with each other and not with stored numbers.
std::vector<std::uint8_t> RandomBytes(I64 w, I64 h, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h));
  for (auto& b : bytes) b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
  return bytes;
}

// A smooth image with gradients along both axes.
std::vector<std::uint8_t> Blobs(I64 w, I64 h) {
  // The values stay within 127.5 - 127 = 0.5 and 127.5 + 127 = 254.5, so the cast to a byte cannot
  // overflow.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h));
  for (I64 y = 0; y < h; ++y)
    for (I64 x = 0; x < w; ++x)
      bytes[static_cast<std::size_t>(y * w + x)] =
          static_cast<std::uint8_t>(127.5 + 127.0 * std::sin(x * 0.21) * std::cos(y * 0.17 + 0.4));
  return bytes;
}

// Failure messages print the driver as its number in this order, from 0 for Smooth to 5 for Mode2.
// A new driver needs an entry in the list below and a case in both Run and Scalar.
enum class Driver { Smooth, DeriveX, DeriveY, Mode0, Mode1, Mode2 };
const Driver kDrivers[] = {Driver::Smooth, Driver::DeriveX, Driver::DeriveY,
                           Driver::Mode0,  Driver::Mode1,   Driver::Mode2};

// Whether the driver's two passes are one submission in two rounds: all but the derivative
// outputs 0 and 1, whose source is subtracted on the calling thread between the passes (those
// submit each pass on its own).
bool PassesInOneSubmission(Driver driver) { return driver != Driver::Mode0 && driver != Driver::Mode1; }

// Expects the submissions of one banded driver call.
void ExpectPassSubmissions(Driver driver) {
  // The counts run from the last ResetCallCounts, so a test must reset them just before the one
  // Run it wants to check. A second Run in between would double them.
  const bool one = PassesInOneSubmission(driver);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 224), one ? 1u : 0u) << static_cast<int>(driver);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 223), one ? 0u : 2u) << static_cast<int>(driver);
}

// Run and Scalar build the same images from the same bytes, so their outputs can be compared
// sample by sample. Each call makes and frees its own buffers, and only the filter and the kernel
// set are shared between calls.
class BandDriverTest : public zkeltest::HostTest {
 protected:
  // Runs one driver on a fresh copy of the image; answers the destination's samples.
  std::vector<std::int16_t> Run(Driver driver, const std::vector<std::uint8_t>& bytes, I64 w, I64 h,
                                const CRecursivePoles& poles, const CIirBandKernels& kernels = IirKernelsSse2()) {
    const zor::ZorId source = MakeImage(w, h, zor::kTypeUnsigned8, bytes);
    std::vector<std::int16_t> scaled(bytes.begin(), bytes.end());
    // Outputs 0 and 1 read a 16-bit source scaled by 128, while the other drivers read the bytes.
    // The largest value is 255 * 128 = 32640, which still fits a signed 16-bit sample.
    for (auto& s : scaled) s = static_cast<std::int16_t>(s * 128);
    const zor::ZorId scaledSource = MakeImage(w, h, zor::kTypeSigned16, scaled);
    const zor::ZorId destination = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeSigned16, 4);
    bool done = false;
    switch (driver) {
      case Driver::Smooth:
        done = CRecursiveBandDrivers::SmoothSse2(m_filter, m_set, poles, source, destination, kernels);
        break;
      case Driver::DeriveX:
        done = CRecursiveBandDrivers::DeriveXSse2(m_set, poles, source, destination, kernels);
        break;
      case Driver::DeriveY:
        done = CRecursiveBandDrivers::DeriveYSse2(m_set, poles, source, destination, kernels);
        break;
      case Driver::Mode0:
        done = CRecursiveBandDrivers::DeriveMode0Sse2(m_set, poles, scaledSource, destination, kernels);
        break;
      case Driver::Mode1:
        done = CRecursiveBandDrivers::DeriveMode1Sse2(m_set, poles, scaledSource, destination, kernels);
        break;
      case Driver::Mode2:
        done = CRecursiveBandDrivers::DeriveMode2Sse2(m_filter, m_set, poles, source, destination, kernels);
        break;
    }
    // A driver answers false when it cannot get its work image. The destination is then not
    // filled, so a comparison of the samples would say nothing.
    EXPECT_TRUE(done);
    std::vector<std::int16_t> out = Read<std::int16_t>(destination);
    zor::FreeBuffer(source);
    zor::FreeBuffer(scaledSource);
    zor::FreeBuffer(destination);
    return out;
  }

  // The reference for Run: the same sources go through the scalar paths, which take neither the
  // kernel set nor the band kernels. The scaling by 128 must stay the same as in Run, or outputs 0
  // and 1 cannot match.
  std::vector<std::int16_t> Scalar(Driver driver, const std::vector<std::uint8_t>& bytes, I64 w, I64 h,
                                   const CRecursivePoles& poles) {
    const zor::ZorId source = MakeImage(w, h, zor::kTypeUnsigned8, bytes);
    std::vector<std::int16_t> scaled(bytes.begin(), bytes.end());
    for (auto& s : scaled) s = static_cast<std::int16_t>(s * 128);
    const zor::ZorId scaledSource = MakeImage(w, h, zor::kTypeSigned16, scaled);
    const zor::ZorId destination = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeSigned16, 4);
    switch (driver) {
      case Driver::Smooth: CRecursiveSmoothingPaths::SmoothScalar(m_filter, poles, source, destination); break;
      case Driver::DeriveX: CRecursiveGradientPaths::DeriveXScalar(poles, source, destination); break;
      case Driver::DeriveY: CRecursiveGradientPaths::DeriveYScalar(poles, source, destination); break;
      case Driver::Mode0: CRecursiveDerivativePaths::DeriveMode0Scalar(poles, scaledSource, destination); break;
      case Driver::Mode1: CRecursiveDerivativePaths::DeriveMode1Scalar(poles, scaledSource, destination); break;
      case Driver::Mode2:
        CRecursiveDerivativePaths::DeriveMode2Scalar(m_filter, poles, source, destination);
        break;
    }
    std::vector<std::int16_t> out = Read<std::int16_t>(destination);
    zor::FreeBuffer(source);
    zor::FreeBuffer(scaledSource);
    zor::FreeBuffer(destination);
    return out;
  }

  CDriverOperator m_filter;
  CIirKernelSet m_set;
};

TEST(BandGainTest, GainsAndShifts) {
  const CFixedScaling x = BandGainX(0.5f);
  // The scale is gain / 2^shift. At pole 0.5, X gives 16384 / 2^18 = 1/16 and Y 65536 / 2^20, also
  // 1/16; outputs 0 and 1 give 24576 / 2^19 = 3/64 and output 2 half of that.
  EXPECT_EQ(x.gain, 16384);
  EXPECT_EQ(x.shift, 18u);
  const CFixedScaling y = BandGainY(0.5f, 64);
  EXPECT_EQ(y.gain, 65536);
  EXPECT_EQ(y.shift, 20u);
  const CFixedScaling m01 = BandGainMode01(0.5f);
  EXPECT_EQ(m01.gain, 24576);
  EXPECT_EQ(m01.shift, 19u);
  const CFixedScaling m2 = BandGainMode2(0.5f);
  EXPECT_EQ(m2.gain, 24576);
  EXPECT_EQ(m2.shift, 20u);
  // BandGainY takes the pole twice, as a float and as its byte, and the two must agree: 115 / 128
  // goes with 115. From pole 0.5 to this one the shift rises by one for X and for output 2 and
  // stays the same for the others.
  const float a = 115.0f / 128.0f;
  EXPECT_EQ(BandGainX(a).shift, 19u);
  EXPECT_EQ(BandGainY(a, 115).shift, 20u);
  EXPECT_EQ(BandGainMode01(a).shift, 19u);
  EXPECT_EQ(BandGainMode2(a).shift, 21u);
}

TEST_F(BandDriverTest, BandCountsGiveIdenticalSamples) {
  const CRecursivePoles poles = Poles(64, 100);
  for (auto [w, h] : {std::pair<I64, I64>{100, 50}, {61, 40}}) {
    const std::vector<std::uint8_t> bytes = RandomBytes(w, h, 5);
    for (Driver driver : kDrivers) {
      // An area below the minimum is filtered on the calling thread. This limit alone forces the
      // serial run, because the worker count is still 8 when the loop comes round to the next
      // driver.
      zor::mp::RecursiveMinimumSamples = w * h + 1;  // serial
      const std::vector<std::int16_t> serial = Run(driver, bytes, w, h, poles);
      zor::mp::RecursiveMinimumSamples = 1;
      zor::testing::SetWorkerCount(8);
      for (I64 bands : {1, 2, 3, 8}) {
        // Limits the parts the library grants, whatever the driver asks for. Even a single band
        // goes through a submission, so the expected counts are the same for all four values.
        zor::testing::CapPartsGranted(bands);
        zor::testing::ResetCallCounts();
        EXPECT_EQ(Run(driver, bytes, w, h, poles), serial) << static_cast<int>(driver) << " bands " << bands;
        ExpectPassSubmissions(driver);
      }
      // 0 lifts the limit, so that the band cap set next is what restricts the run. That cap is
      // set back to 0 as well before the next comparison.
      zor::testing::CapPartsGranted(0);
      zor::mp::RecursiveBandCap = 3;  // the exported cap on the request
      EXPECT_EQ(Run(driver, bytes, w, h, poles), serial);
      zor::mp::RecursiveBandCap = 0;
      // The scalar twins give the vector kernels' values.
      EXPECT_EQ(Run(driver, bytes, w, h, poles, IirKernelsScalarTwin()), serial);
    }
  }
}

// The worker count alone (as the library answers it) sets the bands: an image large enough for
// 15 bands of the drivers' grain, filtered by every driver with 1, 2, 4 and 15 workers, gives
// the one-thread samples; the bands see one submission (two for the outputs 0 and 1).
TEST_F(BandDriverTest, OneTwoFourAndFifteenWorkersGiveTheOneThreadSamples) {
  const I64 w = 1600;
  const I64 h = 1231;  // 15 bands' worth of samples, and rows that do not split evenly
  const std::vector<std::uint8_t> bytes = RandomBytes(w, h, 9);
  const CRecursivePoles poles = Poles(80, 110);
  for (Driver driver : kDrivers) {
    // The reference comes from a single worker, not from a raised minimum area, so the worker
    // count is the only thing that changes between the compared runs.
    zor::testing::SetWorkerCount(1);
    const std::vector<std::int16_t> alone = Run(driver, bytes, w, h, poles);
    for (const zor::ZorInt64 workers : {2, 4, 15}) {
      zor::testing::SetWorkerCount(workers);
      zor::testing::ResetCallCounts();
      EXPECT_EQ(Run(driver, bytes, w, h, poles), alone) << static_cast<int>(driver) << ", " << workers << " workers";
      ExpectPassSubmissions(driver);
    }
  }
}

TEST_F(BandDriverTest, ParallelFallbacksGiveTheSameResult) {
  const I64 w = 48;
  const I64 h = 40;
  const std::vector<std::uint8_t> bytes = RandomBytes(w, h, 6);
  const CRecursivePoles poles = Poles(90, 70);
  // One more than the area of 1920 samples, so the image falls just below the limit. The limit set
  // later equals the area, and that already counts as large enough.
  zor::mp::RecursiveMinimumSamples = w * h + 1;
  zor::testing::ResetCallCounts();
  const std::vector<std::int16_t> serial = Run(Driver::DeriveY, bytes, w, h, poles);
  EXPECT_EQ(CallCount(Library::ZorMP, 210), 0u);  // below the minimum area: the library is not asked

  zor::mp::RecursiveMinimumSamples = w * h;  // equal: parallel
  zor::testing::SetWorkerCount(4);
  zor::testing::ResetCallCounts();
  EXPECT_EQ(Run(Driver::DeriveY, bytes, w, h, poles), serial);
  EXPECT_EQ(CallCount(Library::ZorMP, 210), 1u);
  ExpectPassSubmissions(Driver::DeriveY);

  zor::testing::ForceTaskRefusal(1);
  zor::testing::ResetCallCounts();
  EXPECT_EQ(Run(Driver::DeriveY, bytes, w, h, poles), serial);
  EXPECT_EQ(CallCount(Library::ZorMP, 216), 0u);
  // The refusal must be lifted before the next case. Otherwise the zero count there could come
  // from the refusal and would not show that one worker is enough to stay serial.
  zor::testing::ClearForcedTaskRefusal();

  zor::testing::SetWorkerCount(1);
  zor::testing::ResetCallCounts();
  EXPECT_EQ(Run(Driver::DeriveY, bytes, w, h, poles), serial);
  EXPECT_EQ(CallCount(Library::ZorMP, 216), 0u);
  // Four workers again, so that the run gets as far as the group set-up that is made to fail next.
  // The loop at the end of the test relies on this count too.
  zor::testing::SetWorkerCount(4);

  zor::testing::FailNextGroupInit();
  EXPECT_EQ(Run(Driver::DeriveY, bytes, w, h, poles), serial);

  // A refused submission runs the passes' bands on the calling thread, with one or two submissions.
  for (Driver driver : kDrivers) {
    // The serial reference is taken first; only then is the limit lowered and the next submission
    // made to fail, so that the failure hits the parallel run.
    zor::mp::RecursiveMinimumSamples = w * h + 1;
    const std::vector<std::int16_t> alone = Run(driver, bytes, w, h, poles);
    zor::mp::RecursiveMinimumSamples = w * h;
    zor::testing::FailNextSubmit();
    EXPECT_EQ(Run(driver, bytes, w, h, poles), alone) << static_cast<int>(driver);
  }
}

TEST_F(BandDriverTest, SmallestImageRunsAsOneTask) {
  const std::vector<std::uint8_t> bytes = RandomBytes(16, 16, 7);
  const CRecursivePoles poles = Poles(64, 64);
  const std::vector<std::int16_t> serial = Run(Driver::DeriveX, bytes, 16, 16, poles);
  // 256 is exactly 16 * 16, so the image just qualifies for the parallel route. Although four
  // workers are available, it must yield a single task, still sent through a normal submission.
  zor::mp::RecursiveMinimumSamples = 256;
  zor::testing::SetWorkerCount(4);
  zor::testing::ResetCallCounts();
  EXPECT_EQ(Run(Driver::DeriveX, bytes, 16, 16, poles), serial);
  EXPECT_EQ(CallCount(Library::ZorMP, 216), 1u);
  ExpectPassSubmissions(Driver::DeriveX);
}

TEST_F(BandDriverTest, ResultsAgainstScalarPaths) {
  const I64 w = 53;
  const I64 h = 37;
  const std::vector<std::uint8_t> bytes = RandomBytes(w, h, 8);
  // Derivative outputs 0 and 1 scale with their own gains; at equal poles of byte 64 the band
  // gain 24576 / 2^19 and the scalar gain 98304 / 2^21 are the same scale, so the results agree.
  for (Driver driver : {Driver::Mode0, Driver::Mode1}) {
    EXPECT_EQ(Run(driver, bytes, w, h, Poles(64, 64)), Scalar(driver, bytes, w, h, Poles(64, 64)));
  }
  // The pairs use unequal poles so that a mix-up of X and Y shows. The second has Y at 64, the
  // case in which the X derivative is left out of the exact comparison.
  for (auto [bx, by] : {std::pair<std::uint8_t, std::uint8_t>{90, 70}, {100, 64}, {115, 40}}) {
    const CRecursivePoles poles = Poles(bx, by);
    // Identical: smoothing, and the X derivative unless the Y pole is 64.
    EXPECT_EQ(Run(Driver::Smooth, bytes, w, h, poles), Scalar(Driver::Smooth, bytes, w, h, poles));
    if (by != 64) {
      EXPECT_EQ(Run(Driver::DeriveX, bytes, w, h, poles), Scalar(Driver::DeriveX, bytes, w, h, poles));
    }
    // Y derivative (no shortcut: X pole not 64): never above the scalar result, at most one below.
    const std::vector<std::int16_t> vector = Run(Driver::DeriveY, bytes, w, h, poles);
    const std::vector<std::int16_t> scalar = Scalar(Driver::DeriveY, bytes, w, h, poles);
    for (std::size_t i = 0; i < vector.size(); ++i) {
      // The allowed difference is one-sided: for a scalar value of 10 the band result may be 10 or
      // 9, but not 11. ASSERT stops at the first mismatch instead of reporting up to 53 * 37
      // samples.
      ASSERT_LE(vector[i], scalar[i]) << i;
      ASSERT_GE(vector[i], scalar[i] - 1) << i;
    }
  }
  // Both poles 0.5: every X result equals the scalar one or is one below it.
  const CRecursivePoles half = Poles(64, 64);
  const std::vector<std::int16_t> vector = Run(Driver::DeriveX, bytes, w, h, half);
  const std::vector<std::int16_t> scalar = Scalar(Driver::DeriveX, bytes, w, h, half);
  int below = 0;
  for (std::size_t i = 0; i < vector.size(); ++i) {
    ASSERT_TRUE(vector[i] == scalar[i] || vector[i] == scalar[i] - 1) << i;
    below += vector[i] != scalar[i];
  }
  // At least one sample must be lower, which shows that the two paths really differ at these poles
  // and that an exact comparison would not hold here.
  EXPECT_GT(below, 0);
}

TEST_F(BandDriverTest, WorkImageFailureLeavesDestination) {
  const std::vector<std::uint8_t> bytes = RandomBytes(20, 20, 9);
  const zor::ZorId source = MakeImage(20, 20, zor::kTypeUnsigned8, bytes);
  const std::vector<std::int16_t> marked(400, 77);
  const zor::ZorId destination = MakeImage(20, 20, zor::kTypeSigned16, marked);
  // Armed only after the source and the destination exist, so that the failure hits the driver's
  // own allocation. It is armed again for the second driver.
  zor::testing::FailNextAllocation();
  EXPECT_FALSE(CRecursiveBandDrivers::SmoothSse2(m_filter, m_set, Poles(64, 64), source, destination));
  zor::testing::FailNextAllocation();
  EXPECT_FALSE(CRecursiveBandDrivers::DeriveMode2Sse2(m_filter, m_set, Poles(64, 64), source, destination));
  // One check serves both drivers: had either written before its allocation failed, some of the
  // 400 marks of 77 would be gone.
  EXPECT_EQ(Read<std::int16_t>(destination), marked);
  zor::FreeBuffer(source);
  zor::FreeBuffer(destination);
}

// ---- Dispatch of the gradient filter's integer path ---------------------------------------------

class BandDispatchTest : public BandDriverTest {
 protected:
  // Runs the dispatcher instead of a chosen driver: the flags, the image size and the poles decide
  // which path fills the destination. The axis is 0 for X and 1 for Y.
  std::vector<std::int16_t> Dispatch(const std::uint8_t* flags, const std::vector<std::uint8_t>& bytes, I64 w, I64 h,
                                     const CRecursivePoles& poles, std::int64_t axis) {
    const zor::ZorId source = MakeImage(w, h, zor::kTypeUnsigned8, bytes);
    const zor::ZorId destination = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeSigned16, 4);
    EXPECT_TRUE(DeriveGradientIntegerDispatch(flags, m_set, poles, source, destination, axis));
    std::vector<std::int16_t> out = Read<std::int16_t>(destination);
    zor::FreeBuffer(source);
    zor::FreeBuffer(destination);
    return out;
  }
};

TEST_F(BandDispatchTest, SizeAndFlagChooseThePath) {
  // The two flag sets differ only in the byte at index 2, which switches the band drivers on.
  const std::uint8_t sse2[4] = {0, 0, 1, 0};
  const std::uint8_t none[4] = {0, 0, 0, 0};
  // With a minimum of one sample the area cannot keep a band driver from asking the library, so
  // the call count tells which path was taken.
  zor::mp::RecursiveMinimumSamples = 1;
  zor::testing::SetWorkerCount(4);
  const CRecursivePoles poles = Poles(64, 64);
  zor::testing::ResetCallCounts();
  Dispatch(sse2, RandomBytes(16, 16, 1), 16, 16, poles, 0);
  EXPECT_EQ(CallCount(Library::ZorMP, 210), 1u);  // the band driver
  zor::testing::ResetCallCounts();
  // 15 * 64 = 960 samples is more than the 256 of the image above, yet the scalar path is taken:
  // the width of 15 decides, not the area.
  Dispatch(sse2, RandomBytes(15, 64, 1), 15, 64, poles, 0);
  EXPECT_EQ(CallCount(Library::ZorMP, 210), 0u);  // the scalar path
  Dispatch(none, RandomBytes(64, 64, 1), 64, 64, poles, 1);
  EXPECT_EQ(CallCount(Library::ZorMP, 210), 0u);
}

TEST_F(BandDispatchTest, DefaultSmoothnessShortcutScalesY) {
  // Smoothness X 50 (pole byte 64) and Y 60 at 64 x 64.
  CRecursivePoles poles = CRecursivePoles::ForGradient(50.0, 60.0, 1.0);
  // The shortcut depends on an X pole byte of exactly 64. With another byte the comparisons below
  // would test the ordinary path.
  ASSERT_EQ(poles.byteX, 64);
  const std::uint8_t sse2[4] = {0, 0, 1, 0};
  const std::uint8_t none[4] = {0, 0, 0, 0};
  const std::vector<std::uint8_t> bytes = Blobs(64, 64);
  EXPECT_EQ(Dispatch(sse2, bytes, 64, 64, poles, 0), Dispatch(none, bytes, 64, 64, poles, 0));
  const std::vector<std::int16_t> vector = Dispatch(sse2, bytes, 64, 64, poles, 1);
  const std::vector<std::int16_t> scalar = Dispatch(none, bytes, 64, 64, poles, 1);
  double sumVector = 0.0;
  double sumScalar = 0.0;
  for (std::size_t i = 0; i < vector.size(); ++i) {
    // The sums give the factor k that brings k * scalar closest to vector in the least-squares
    // sense. The products are formed in double because their total could overflow an int.
    sumVector += vector[i] * static_cast<double>(scalar[i]);
    sumScalar += scalar[i] * static_cast<double>(scalar[i]);
  }
  // The band path's Y result is about 1.16 times the scalar one in this case, so a scalar 100
  // corresponds to roughly 116. Callers do not get the same Y scale from both paths, while the X
  // results above are identical.
  EXPECT_NEAR(sumVector / sumScalar, 1.16, 0.02);
}

}  // namespace
