// The 128-bit eigenvalue and orientation kernel: its values, against its scalar twin (exactly) and
// against HessianEigenS16 (within the differences of the two definitions), its row tails, its
// alignment variants, its bands and its parallel driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "edges/filters/derivative_operator.h"
#include "edges/filters/hessian_eigen_bands.h"
#include "edges/filters/hessian_eigen_simd.h"
#include "edges/filters/second_derivative_measures.h"
#include "support/host_fixture.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using I64 = std::int64_t;

constexpr std::int16_t kEigenSentinel = 0x5A5A;
constexpr std::uint8_t kOrientationSentinel = 0xA5;

// Samples of one image with a chosen pitch, the first sample on 16 bytes plus `misalign` samples.
template <typename T>
struct Plane {
  Plane(I64 width, I64 height, I64 pitchSamples, I64 misalign, T fill)
      : pitch(pitchSamples), storage(static_cast<std::size_t>(pitchSamples * height + 64), fill) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    const auto skip = static_cast<I64>(((16 - address % 16) % 16) / sizeof(T));
    data = storage.data() + skip + misalign;
    (void)width;
  }
  // A copy has the same samples at the same offset from its storage.
  Plane(const Plane& other)
      : pitch(other.pitch), storage(other.storage), data(storage.data() + (other.data - other.storage.data())) {}
  Plane& operator=(const Plane&) = delete;
  T& At(I64 x, I64 y) { return data[y * pitch + x]; }
  I64 pitch;
  std::vector<T> storage;
  T* data = nullptr;
};

// A, B, C and both outputs of one call, each output filled with its sentinel.
struct Images {
  Images(I64 w, I64 h, I64 pitch, I64 misalign = 0)
      : width(w),
        height(h),
        a(w, h, pitch, misalign, 0),
        b(w, h, pitch, misalign, 0),
        c(w, h, pitch, misalign, 0),
        eigenvalue(w, h, pitch, misalign, kEigenSentinel),
        orientation(w, h, pitch, misalign, kOrientationSentinel) {}
  I64 width;
  I64 height;
  Plane<std::int16_t> a, b, c, eigenvalue;
  Plane<std::uint8_t> orientation;

  void Fill(std::int16_t va, std::int16_t vb, std::int16_t vc) {
    for (I64 y = 0; y < height; ++y) {
      for (I64 x = 0; x < width; ++x) {
        a.At(x, y) = va;
        b.At(x, y) = vb;
        c.At(x, y) = vc;
      }
    }
  }
  void Random(std::mt19937& rng, int low, int high) {
    std::uniform_int_distribution<int> value(low, high);
    for (I64 y = 0; y < height; ++y) {
      for (I64 x = 0; x < width; ++x) {
        a.At(x, y) = static_cast<std::int16_t>(value(rng));
        b.At(x, y) = static_cast<std::int16_t>(value(rng));
        c.At(x, y) = static_cast<std::int16_t>(value(rng));
      }
    }
  }
  void Run(const CDerivativeOperator& op, std::int32_t code, HessianEigenBandBody body = HessianEigenBandTask) {
    HessianEigenSse2(op, a.data, b.data, c.data, eigenvalue.data, orientation.data, width, height, a.pitch, b.pitch,
                     c.pitch, eigenvalue.pitch, orientation.pitch, code, body);
  }
  void RunScalar(const CDerivativeOperator& op, std::int32_t code) {
    HessianEigenS16(op, a.data, b.data, c.data, eigenvalue.data, orientation.data, width, height, a.pitch, b.pitch,
                    c.pitch, eigenvalue.pitch, orientation.pitch, code);
  }
  // The outputs over the image, row after row.
  std::vector<std::int16_t> Eigenvalues() {
    std::vector<std::int16_t> out;
    for (I64 y = 0; y < height; ++y) {
      for (I64 x = 0; x < width; ++x) out.push_back(eigenvalue.At(x, y));
    }
    return out;
  }
  std::vector<std::uint8_t> Orientations() {
    std::vector<std::uint8_t> out;
    for (I64 y = 0; y < height; ++y) {
      for (I64 x = 0; x < width; ++x) out.push_back(orientation.At(x, y));
    }
    return out;
  }
  // Whether every sample of the outputs beyond column width - 1 (up to the pitch) kept its sentinel.
  bool OutsideUntouched() {
    for (I64 y = 0; y < height; ++y) {
      for (I64 x = width; x < eigenvalue.pitch; ++x) {
        if (eigenvalue.At(x, y) != kEigenSentinel || orientation.At(x, y) != kOrientationSentinel) return false;
      }
    }
    return true;
  }
};

class HessianEigenSse2Test : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ResetTaskLibrary();
  }
  void TearDown() override {
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }
  CDerivativeOperator op{zor::kDefaultSystem, 50, -1};
};

TEST_F(HessianEigenSse2Test, KnownValues) {
  struct Case {
    std::int16_t a, b, c;
    std::uint32_t option;
    std::int16_t eigenvalue;
    std::uint8_t orientation;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 127},        // the zero vector
      {100, 0, 0, 0, 3136, 0},     // n = 39, r = 6: 1600 + 1536
      {-100, 0, 0, 0, -3136, 128},
      {30, -30, 0, 0, 768, 0},     // zero trace: the positive root
      {100, 0, 0, 1, 300, 0},      // floor(3136^2 / 65536) x 2
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << " " << k.b << " " << k.c << " option " << k.option);
    op.SetOptionWord(k.option);
    Images im(20, 3, 32);
    im.Fill(k.a, k.b, k.c);
    im.Run(op, 8);
    EXPECT_EQ(im.Eigenvalues(), std::vector<std::int16_t>(60, k.eigenvalue));
    EXPECT_EQ(im.Orientations(), std::vector<std::uint8_t>(60, k.orientation));
  }
}

// The 16-bit lanes wrap exactly as the scalar twin's arithmetic, over the whole 16-bit range, for
// every code, option word and row tail, and nothing outside columns 0 .. X - 1 is written.
TEST_F(HessianEigenSse2Test, MatchesScalarTwinExactly) {
  std::mt19937 rng(7);
  for (const I64 width : {16, 17, 20, 24, 25, 31, 32, 33, 40}) {
    for (const std::int32_t code : {5, 6, 8, 7}) {
      for (const std::uint32_t option : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " code " << code << " option " << option);
        op.SetOptionWord(option);
        const I64 pitch = width + 11;
        Images vector(width, 5, pitch);
        vector.Random(rng, -32768, 32767);
        // A band of moderate values as well, where the root and the CORDIC do not wrap.
        for (I64 x = 0; x < width; ++x) {
          vector.a.At(x, 4) = static_cast<std::int16_t>(x * 37 - 500);
          vector.b.At(x, 4) = static_cast<std::int16_t>(300 - x * 23);
          vector.c.At(x, 4) = static_cast<std::int16_t>(x * x - 200);
        }
        Images twin = vector;
        vector.Run(op, code);
        twin.Run(op, code, HessianEigenBandTaskTwin);
        EXPECT_EQ(vector.Eigenvalues(), twin.Eigenvalues());
        EXPECT_EQ(vector.Orientations(), twin.Orientations());
        EXPECT_TRUE(vector.OutsideUntouched());
        const bool eigenWritten = (code == 5 || code == 8) && option <= 1;
        const bool orientationWritten = code == 6 || (code == 8 && option <= 1);
        const auto eigenvalues = vector.Eigenvalues();
        const auto orientations = vector.Orientations();
        EXPECT_EQ(eigenWritten, std::count(eigenvalues.begin(), eigenvalues.end(), kEigenSentinel) < width);
        EXPECT_EQ(orientationWritten,
                  std::count(orientations.begin(), orientations.end(), kOrientationSentinel) < width);
      }
    }
  }
}

TEST_F(HessianEigenSse2Test, UnalignedImagesGiveTheAlignedOutput) {
  std::mt19937 rng(11);
  for (const I64 width : {16, 20, 25, 48}) {
    SCOPED_TRACE(width);
    Images aligned(width, 6, 64);
    aligned.Random(rng, -2000, 2000);
    Images shifted(width, 6, 64, 1);   // every row start off a 16-byte boundary
    Images oddPitch(width, 6, 67);     // rows from the second on off the boundary
    for (Images* other : {&shifted, &oddPitch}) {
      for (I64 y = 0; y < aligned.height; ++y) {
        for (I64 x = 0; x < width; ++x) {
          other->a.At(x, y) = aligned.a.At(x, y);
          other->b.At(x, y) = aligned.b.At(x, y);
          other->c.At(x, y) = aligned.c.At(x, y);
        }
      }
    }
    aligned.Run(op, 8);
    shifted.Run(op, 8);
    oddPitch.Run(op, 8);
    EXPECT_EQ(shifted.Eigenvalues(), aligned.Eigenvalues());
    EXPECT_EQ(shifted.Orientations(), aligned.Orientations());
    EXPECT_EQ(oddPitch.Eigenvalues(), aligned.Eigenvalues());
    EXPECT_EQ(oddPitch.Orientations(), aligned.Orientations());
  }
}

// Against HessianEigenS16 over every A, B, C from -64 to 64 with a non-zero trace: L' lies 0 to
// 255 nearer S (the floored root), and the orientation codes, taken modulo 128, differ by -10 to
// +12 and agree within one code for about 69 % of the inputs. With a zero trace the roots have
// opposite signs.
TEST_F(HessianEigenSse2Test, DiffersFromTheTableKernelOnlyAsItsDefinitionSays) {
  const I64 width = 129;
  const I64 height = 129 * 129;
  Images vector(width, height, width);
  for (I64 y = 0; y < height; ++y) {
    for (I64 x = 0; x < width; ++x) {
      vector.a.At(x, y) = static_cast<std::int16_t>(y / 129 - 64);
      vector.b.At(x, y) = static_cast<std::int16_t>(y % 129 - 64);
      vector.c.At(x, y) = static_cast<std::int16_t>(x - 64);
    }
  }
  Images table = vector;
  vector.Run(op, 8);
  table.RunScalar(op, 8);

  const auto ev = vector.Eigenvalues();
  const auto et = table.Eigenvalues();
  const auto ov = vector.Orientations();
  const auto ot = table.Orientations();
  int lowest = 0;
  int highest = 0;
  I64 withinOne = 0;
  I64 counted = 0;
  for (I64 y = 0; y < height; ++y) {
    for (I64 x = 0; x < width; ++x) {
      const std::size_t k = static_cast<std::size_t>(y * width + x);
      const int trace = 16 * (vector.a.At(x, y) + vector.b.At(x, y));
      if (trace == 0) {
        ASSERT_GE(ev[k], 0);
        ASSERT_LE(et[k], 0);
        continue;
      }
      const int nearer = trace > 0 ? et[k] - ev[k] : ev[k] - et[k];
      ASSERT_GE(nearer, 0) << k;
      ASSERT_LE(nearer, 255) << k;
      const int d = ((ov[k] - ot[k]) % 128 + 128 + 64) % 128 - 64;
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
      withinOne += std::abs(d) <= 1 ? 1 : 0;
      ++counted;
    }
  }
  EXPECT_EQ(lowest, -10);
  EXPECT_EQ(highest, 12);
  const double share = static_cast<double>(withinOne) / static_cast<double>(counted);
  EXPECT_NEAR(share, 0.69, 0.01);
}

TEST_F(HessianEigenSse2Test, WiderSecondDerivativesAgreeWithinOneCodeAlmostEverywhere) {
  std::mt19937 rng(3);
  Images vector(256, 256, 256);
  vector.Random(rng, -600, 600);
  Images table = vector;
  vector.Run(op, 6);
  table.RunScalar(op, 6);
  const auto ov = vector.Orientations();
  const auto ot = table.Orientations();
  I64 withinOne = 0;
  I64 counted = 0;
  for (std::size_t k = 0; k < ov.size(); ++k) {
    // Inside the 16-bit range: a non-zero trace and an exact L' of 16 bits.
    const int a = vector.a.data[k];
    const int b = vector.b.data[k];
    const int c = vector.c.data[k];
    const int trace = 16 * (a + b);
    const int half = (a - b) >> 1;
    int root = 0;
    while ((root + 1) * (root + 1) <= (c * c + half * half) >> 6) ++root;
    const int exact = trace + (trace < 0 ? -256 : 256) * root;
    if (trace == 0 || exact < -32768 || exact > 32767) continue;
    ++counted;
    const int d = ((ov[k] - ot[k]) % 128 + 128 + 64) % 128 - 64;
    ASSERT_GE(d, -10);
    ASSERT_LE(d, 12);
    withinOne += std::abs(d) <= 1 ? 1 : 0;
  }
  EXPECT_GT(counted, 40000);
  EXPECT_GE(static_cast<double>(withinOne) / static_cast<double>(counted), 0.985);
}

// Band i of n covers rows i floor(Y / n) to (i + 1) floor(Y / n) - 1, the last band to Y - 1.
TEST_F(HessianEigenSse2Test, BandsOfTheRecordCoverTheirRows) {
  const I64 firstRows[3] = {0, 3, 6};
  const I64 endRows[3] = {3, 6, 10};
  for (std::int32_t band = 0; band < 3; ++band) {
    Images im(16, 10, 16);
    im.Fill(100, 0, 0);
    HessianEigenTaskRecord record;
    record.bandCount = 3;
    record.a = im.a.data;
    record.b = im.b.data;
    record.c = im.c.data;
    record.eigenvalue = im.eigenvalue.data;
    record.orientation = im.orientation.data;
    record.sizeX = 16;
    record.sizeY = 10;
    record.pitchA = record.pitchB = record.pitchC = record.pitchEigenvalue = record.pitchOrientation = 16;
    record.code = 8;
    HessianEigenBandTask(record, band);
    for (I64 y = 0; y < 10; ++y) {
      const bool inside = y >= firstRows[band] && y < endRows[band];
      EXPECT_EQ(im.eigenvalue.At(0, y), inside ? 3136 : kEigenSentinel) << band << " " << y;
      EXPECT_EQ(im.orientation.At(15, y), inside ? 0 : kOrientationSentinel) << band << " " << y;
    }
  }
}

// The driver: parallel bands only above the minimum side, with two workers or more and the host's
// permission; 1, 2 or 3 bands give the calling thread's result.
class HessianEigenParallelBandTest : public HessianEigenSse2Test {};

TEST_F(HessianEigenParallelBandTest, BandsGiveTheSingleBandResult) {
  using zor::testing::Library;
  std::mt19937 rng(5);
  Images reference(40, 53, 48);
  reference.Random(rng, -3000, 3000);
  reference.Run(op, 8);  // 40 x 53 is not above the minimum side of 64: the calling thread
  EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 210), 0u);

  zor::mp::SecondDerivativeMinimumSide = 8;
  zor::testing::SetWorkerCount(4);
  for (const zor::ZorInt64 cap : {1, 2, 3}) {
    SCOPED_TRACE(cap);
    zor::testing::CapPartsGranted(cap);
    zor::testing::ResetCallCounts();
    Images im = reference;
    std::fill(im.eigenvalue.storage.begin(), im.eigenvalue.storage.end(), kEigenSentinel);
    std::fill(im.orientation.storage.begin(), im.orientation.storage.end(), kOrientationSentinel);
    im.Run(op, 8);
    EXPECT_EQ(im.Eigenvalues(), reference.Eigenvalues());
    EXPECT_EQ(im.Orientations(), reference.Orientations());
    EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 216), 1u);  // 53 / 16 = 3 parts asked
    EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 223), 1u);
    EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 219), 1u);
  }
}

TEST_F(HessianEigenParallelBandTest, OneWorkerOrARefusalRunsOnTheCallingThread) {
  using zor::testing::Library;
  zor::mp::SecondDerivativeMinimumSide = 8;
  Images im(32, 32, 32);
  im.Fill(100, 0, 0);
  zor::testing::SetWorkerCount(1);
  im.Run(op, 5);
  EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 210), 1u);
  EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 216), 0u);
  EXPECT_EQ(im.Eigenvalues(), std::vector<std::int16_t>(32 * 32, 3136));

  zor::testing::SetWorkerCount(4);
  zor::testing::ForceTaskRefusal(1);
  zor::testing::ResetCallCounts();
  im.Fill(-100, 0, 0);
  im.Run(op, 5);
  EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 216), 0u);
  EXPECT_EQ(im.Eigenvalues(), std::vector<std::int16_t>(32 * 32, -3136));
}

}  // namespace
