// The kernel gradient filter, with kernels of the test's own in place of a derived filter's.
#include <gtest/gtest.h>

#include "support/images.h"

#include <cstdint>
#include <vector>

#include "edges/filters/kernel_gradient_filter.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

using zkeltest::ReadSamples;

class KernelGradientFilterTest : public zkeltest::HostTest {};

// An allocation failure is only recorded, not fatal: the test goes on with id 0.
zor::ZorId MakeImage(zor::ZorInt64 type, zor::ZorInt64 width, zor::ZorInt64 height) {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, type, zor::kAttributeImage);
  EXPECT_NE(image, 0);
  return image;
}

// The height follows from the sample count, so the count must be a multiple of the width: 9
// samples at width 3 give 3 rows. Nothing ties Sample to the buffer type; the caller has to pass a
// matching pair.
template <typename Sample>
zor::ZorId MakeFilled(zor::ZorInt64 type, zor::ZorInt64 width, const std::vector<Sample>& samples) {
  const zor::ZorId image = MakeImage(type, width, static_cast<zor::ZorInt64>(samples.size()) / width);
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size() * sizeof(Sample)));
  return image;
}

// An 8-bit horizontal ramp: sample (x, y) = 2x.
zor::ZorId MakeRamp(zor::ZorInt64 width, zor::ZorInt64 height) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height));
  for (zor::ZorInt64 y = 0; y < height; ++y) {
    // The cast to 8 bits wraps from x = 128 on, so the ramp is linear only up to a width of 128.
    // The widest image here is 100, whose last column holds 198.
    for (zor::ZorInt64 x = 0; x < width; ++x) samples[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(2 * x);
  }
  return MakeFilled(zor::kTypeUnsigned8, width, samples);
}

// Central differences as 3 x 3 kernels; records every request.
class TestKernelFilter : public CKernelGradientFilter {
 public:
  // Coefficients are listed row by row. The X kernel has -1 and 1 left and right of the centre,
  // the Y kernel above and below it. On the ramp X gives 2(x + 1) - 2(x - 1) = 4.
  explicit TestKernelFilter(zor::ZorId system) : CKernelGradientFilter(system) {
    m_kernelXInteger = MakeFilled<std::int16_t>(zor::kTypeSigned16, 3, {0, 0, 0, -1, 0, 1, 0, 0, 0});
    m_kernelYInteger = MakeFilled<std::int16_t>(zor::kTypeSigned16, 3, {0, -1, 0, 0, 0, 0, 0, 1, 0});
  }
  ~TestKernelFilter() override {
    zor::FreeBuffer(m_kernelXInteger);
    zor::FreeBuffer(m_kernelYInteger);
  }
  // Returns the same integer kernel even when floats are requested, and ignores the size limit;
  // both arguments only go into the log. The half size must be set here, since ComputeGradient's
  // caller later reads it back: 1 for a 3-wide kernel.
  zor::ZorId GetKernelX(bool floatFlag, std::int64_t maximumSize) override {
    requests.push_back({0, floatFlag, maximumSize});
    m_halfKernelSizeX = 1;
    return m_kernelXInteger;
  }
  zor::ZorId GetKernelY(bool floatFlag, std::int64_t maximumSize) override {
    requests.push_back({1, floatFlag, maximumSize});
    m_halfKernelSizeY = 1;
    return m_kernelYInteger;
  }
  struct Request {
    std::int64_t axis;
    bool floatFlag;
    std::int64_t limit;
    // Lets whole request vectors be compared, so a test fixes the number and the order of requests
    // as well as their contents.
    bool operator==(const Request&) const = default;
  };
  std::vector<Request> requests;
};

TEST_F(KernelGradientFilterTest, ConstructionAndAnswers) {
  CKernelGradientFilter filter(zor::kDefaultSystem);
  EXPECT_EQ(filter.GetSmoothnessX(), 50.0);
  EXPECT_EQ(filter.GetSmoothnessY(), 50.0);
  EXPECT_EQ(filter.GetKernelSizeSetting(), 0u);
  EXPECT_EQ(filter.KindCode(), 5);
  EXPECT_FALSE(filter.ClassProperty());
  // The base class has no kernels and answers 0 whatever the format or limit, while the Derive
  // hooks below report success even for zero ids.
  EXPECT_EQ(filter.GetKernelX(false, 9), 0);
  EXPECT_EQ(filter.GetKernelY(true, 9), 0);
  EXPECT_TRUE(filter.DeriveFloatX(0, 0));
  EXPECT_TRUE(filter.DeriveByteToFloatY(0, 0));
  EXPECT_EQ(filter.NoiseGain(false), 0.0);
}

TEST_F(KernelGradientFilterTest, DeriveAsksForTheSmallerSideAndKeepsTheDestination) {
  struct Case {
    zor::ZorInt64 width;
    zor::ZorInt64 height;
    std::int64_t limit;
  };
  // A wide, a tall and a square image: the limit is the smaller side in each, so a filter that
  // always took the width or the height would fail one of the first two.
  for (const Case& c : {Case{100, 40, 40}, Case{40, 100, 40}, Case{30, 30, 30}}) {
    TestKernelFilter filter(zor::kDefaultSystem);
    const zor::ZorId source = MakeRamp(c.width, c.height);
    zor::ZorId dx = MakeImage(zor::kTypeSigned16, c.width, c.height);
    zor::ZorId dy = MakeImage(zor::kTypeSigned16, c.width, c.height);
    // Derive takes the destination by pointer and could replace the id, so the given ids are kept
    // for comparison.
    const zor::ZorId givenX = dx;
    const zor::ZorId givenY = dy;
    // Reset after the images are made, so that the count below covers the two Derive calls alone.
    zor::testing::ResetCallCounts();
    EXPECT_TRUE(filter.Derive(source, &dx, false, 0));
    EXPECT_TRUE(filter.Derive(source, &dy, false, 1));
    EXPECT_EQ(dx, givenX);
    EXPECT_EQ(dy, givenY);
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 108), 2u);
    using R = TestKernelFilter::Request;
    EXPECT_EQ(filter.requests, (std::vector<R>{{0, false, c.limit}, {1, false, c.limit}}));
    // Each axis is filtered with its own kernel: the ramp rises by 4 across three columns and is
    // flat down the columns.
    const std::vector<std::int16_t> x = ReadSamples<std::int16_t>(dx);
    // Row 5, column 10 lies well inside all three images, where the kernel does not reach over the
    // border: 2 * 11 - 2 * 9 = 4.
    EXPECT_EQ(x[static_cast<std::size_t>(5 * c.width + 10)], 4);
    EXPECT_EQ(ReadSamples<std::int16_t>(dy), std::vector<std::int16_t>(static_cast<std::size_t>(c.width * c.height), 0));
  }
}

TEST_F(KernelGradientFilterTest, WithoutKernelTheHostIsNotCalled) {
  CKernelGradientFilter filter(zor::kDefaultSystem);
  const zor::ZorId source = MakeRamp(16, 16);
  const zor::ZorId dx = MakeImage(zor::kTypeSigned16, 16, 16);
  EXPECT_FALSE(filter.Derive(source, &dx, false, 0));
  // There is no reset before this check, so it also relies on the count being zero when the test
  // starts.
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 108), 0u);
}

TEST_F(KernelGradientFilterTest, ComputeGradientGoesThroughTheKernels) {
  TestKernelFilter filter(zor::kDefaultSystem);
  const zor::ZorId source = MakeRamp(20, 12);
  const zor::ZorId dx = MakeImage(zor::kTypeSigned16, 20, 12);
  const zor::ZorId magnitude = MakeImage(zor::kTypeUnsigned16, 20, 12);
  // Taken once the test's own images exist, so any difference afterwards comes from
  // ComputeGradient. It gets 0 as its Y destination and needs a Y image of its own for the
  // magnitude.
  const long live = zor::LiveBufferCount();
  // Discards the entries made so far; the size checked at the end then counts only later ones.
  zor::TakeBufferControlLog();
  EXPECT_TRUE(filter.ComputeGradient(source, dx, 0, magnitude, 0, nullptr, 0));
  EXPECT_EQ(zor::LiveBufferCount(), live);  // the operator's Y image is gone again
  EXPECT_EQ(filter.GetHalfKernelSizeX(), 1u);
  const std::vector<std::int16_t> x = ReadSamples<std::int16_t>(dx);
  EXPECT_EQ(x[5 * 20 + 10], 4);
  // Only the sign is checked, which leaves the scaling of the magnitude open.
  EXPECT_GT(ReadSamples<std::uint16_t>(magnitude)[5 * 20 + 10], 0);
  EXPECT_EQ(zor::TakeBufferControlLog().size(), 2u);
}

TEST_F(KernelGradientFilterTest, RenderKernelCentresTheKernelInACleanImage) {
  TestKernelFilter filter(zor::kDefaultSystem);
  const zor::ZorId image = MakeImage(zor::kTypeSigned16, 7, 5);
  // A non-zero fill shows that RenderKernel clears the whole image, not just the 3 x 3 area it
  // writes.
  zor::FillBuffer(image, 9.0);
  EXPECT_EQ(filter.RenderKernel(image, 0), 0);
  std::vector<std::int16_t> expected(35, 0);
  // The 3 x 3 kernel in a 7 x 5 image starts at column (7 - 3) / 2 = 2 and row (5 - 3) / 2 = 1.
  // Its middle row is therefore image row 2, with the coefficients in columns 2 and 4.
  expected[2 * 7 + 2] = -1;
  expected[2 * 7 + 4] = 1;
  EXPECT_EQ(ReadSamples<std::int16_t>(image), expected);
  using R = TestKernelFilter::Request;
  EXPECT_EQ(filter.requests, (std::vector<R>{{0, false, CKernelGradientFilter::kNoSizeLimit}}));
  // The noise gain of the X kernel, after setting the smoothness.
  EXPECT_DOUBLE_EQ(filter.NoiseGainXY(30, -1, false), 0.5);
  // The second smoothness was passed as -1, yet Y reads 30: a negative value takes over the first
  // one.
  EXPECT_EQ(filter.GetSmoothnessY(), 30.0);
}

}  // namespace
