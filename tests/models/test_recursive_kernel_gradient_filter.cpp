// The kernel gradient operator of the model image: kernel sizes fitted to a requested size, the
// kernel images with their caches and attributes, and the derivatives against the recursive route.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "edges/recursive/recursive_gradient_filter.h"
#include "matching/recursive_kernel_gradient_filter.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/testing.h"

namespace {

using zkeltest::MakeImage;
using zkeltest::ReadSamples;
using zor::ZorId;
using zor::ZorInt64;

// Adds nothing to HostTest and only names the suite. The tests build their own filters, because
// most of them depend on a filter whose kernels have not been built yet.
class RecursiveKernelGradientFilterTest : public zkeltest::HostTest {};

// Gives the size that would be chosen at the given bit depth. The call also wants two output
// sizes; they are received and ignored.
std::uint64_t SizeOf(CRecursiveKernelGradientFilter& filter, std::int64_t bits) {
  std::uint64_t sizeX = 0;
  std::uint64_t sizeY = 0;
  return filter.GetKernelSize(0, bits, &sizeX, &sizeY, 3, 3);
}

ZorInt64 Side(ZorId image) { return zor::InquireBuffer(image, zor::kBufferSizeX); }

// A running total over the process, so it is only meaningful as a difference between two readings
// around the calls under test.
std::uint64_t Allocations() { return zor::testing::CallCount(109); }

TEST_F(RecursiveKernelGradientFilterTest, ConstructionAndAnswers) {
  CRecursiveKernelGradientFilter filter(zor::kDefaultSystem);
  EXPECT_EQ(filter.KindCode(), 4);
  EXPECT_FALSE(filter.ClassProperty());
  EXPECT_EQ(filter.GetSmoothnessX(), 50.0);
  EXPECT_EQ(filter.GetSmoothnessY(), 50.0);
  EXPECT_EQ(filter.GetHalfKernelSizeX(), 0u);
  EXPECT_EQ(filter.GetHalfKernelSizeY(), 0u);
  EXPECT_FALSE(filter.IsTruncatedX());
  EXPECT_EQ(filter.GetRenderer().GetSmoothnessX(), 50.0);
  // Before any kernel exists the half kernel size follows the default 16-bit support.
  filter.PrepareAxis(1, false);
  EXPECT_EQ(filter.GetHalfKernelSizeY(), 15u);
}

TEST_F(RecursiveKernelGradientFilterTest, AutomaticSizeIsTheSupport) {
  struct Case {
    double smoothness;
    std::int64_t bits;
    std::uint64_t size;
  };
  for (const Case& c : {Case{50.0, 8, 15}, Case{0.0, 8, 7}, Case{50.0, 16, 31}, Case{0.0, 16, 11}}) {
    CRecursiveKernelGradientFilter filter(zor::kDefaultSystem);
    // The -1.0 makes the y axis follow the x smoothness. The axis 1 check below relies on this: at
    // smoothness 0 it expects 11, where an axis still at the default 50 would give 31.
    filter.SetSmoothness(c.smoothness, -1.0, 1.0);
    EXPECT_EQ(SizeOf(filter, c.bits), c.size) << c.smoothness << " " << c.bits;
    EXPECT_FALSE(filter.IsTruncatedX());
    // Depth code 0 goes with the 8-bit sizes and 2 with the 16-bit ones.
    filter.SetDepthCode(c.bits == 8 ? 0 : 2);
    EXPECT_EQ(filter.GetAxisKernelSize(0, false), c.size);
    // The floating-point kernel is sized by the 16-bit support whatever the depth code says, so
    // this holds in the 8-bit cases as well.
    EXPECT_EQ(filter.GetAxisKernelSize(1, true), SizeOf(filter, 16));
  }
}

TEST_F(RecursiveKernelGradientFilterTest, RequestedSizeLowersTheSmoothnessOrTruncates) {
  CRecursiveKernelGradientFilter filter(zor::kDefaultSystem);
  filter.SetDepthCode(0);
  // At 8 bits smoothness 50 needs 15 pixels, so a request for 9 can only be met with a lower
  // smoothness. That value goes to the renderer, while the filter goes on reporting the 50 that
  // was asked for.
  ASSERT_TRUE(filter.SetKernelSize(9));
  const std::uint64_t fitted = SizeOf(filter, 8);
  EXPECT_LE(fitted, 9u);
  EXPECT_FALSE(filter.IsTruncatedX());
  EXPECT_EQ(filter.GetSmoothnessX(), 50.0);
  EXPECT_LT(filter.GetRenderer().GetSmoothnessX(), 50.0);

  // Even smoothness 1 needs 7 pixels at 8 bits: the size is cut to 5 and the axis truncated.
  ASSERT_TRUE(filter.SetKernelSize(5));
  EXPECT_EQ(SizeOf(filter, 8), 5u);
  EXPECT_TRUE(filter.IsTruncatedX());
  EXPECT_EQ(filter.GetRenderer().GetSmoothnessX(), 1.0);
  // Truncation does not overwrite the setting either, so a later, larger request can start again
  // from 50.
  EXPECT_EQ(filter.GetSmoothnessX(), 50.0);

  // A truncated kernel is built again at the next request.
  const ZorId first = filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit);
  EXPECT_EQ(Side(first), 5);
  EXPECT_TRUE(filter.IsTruncatedX());
  // Read after the first kernel exists, so that the difference below belongs to the second request
  // alone.
  const std::uint64_t before = Allocations();
  filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit);
  EXPECT_EQ(Allocations(), before + 1);
  // Half of the truncated size: (5 - 1) / 2 = 2.
  EXPECT_EQ(filter.GetHalfKernelSizeX(), 2u);
}

TEST_F(RecursiveKernelGradientFilterTest, SizeCapIsMadeOdd) {
  CRecursiveKernelGradientFilter capped(zor::kDefaultSystem);
  CRecursiveKernelGradientFilter requested(zor::kDefaultSystem);
  capped.SetDepthCode(0);
  requested.SetDepthCode(0);
  ASSERT_TRUE(requested.SetKernelSize(7));
  // The even cap of 8 comes down to 7, so the kernel must match that of a filter which was asked
  // for 7 outright, both in size and in every coefficient.
  const ZorId kernel = capped.GetKernelX(false, 8);
  EXPECT_EQ(Side(kernel), static_cast<ZorInt64>(SizeOf(requested, 8)));
  EXPECT_EQ(capped.GetKernelSizeSetting(), 0u);  // the request itself stays automatic
  EXPECT_EQ(ReadSamples<std::int8_t>(kernel), ReadSamples<std::int8_t>(requested.GetKernelX(false, 0x7fffffff)));
}

TEST_F(RecursiveKernelGradientFilterTest, KernelsAreReusedUntilTheirSettingsChange) {
  CRecursiveKernelGradientFilter filter(zor::kDefaultSystem);
  filter.SetDepthCode(0);
  const ZorId integer = filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit);
  const ZorId floating = filter.GetKernelX(true, CKernelGradientFilter::kNoSizeLimit);
  ASSERT_NE(integer, 0);
  ASSERT_NE(floating, 0);
  EXPECT_EQ(zor::InquireBuffer(integer, zor::kBufferType), zor::kTypeSigned8);
  EXPECT_EQ(zor::InquireBuffer(floating, zor::kBufferType), zor::kTypeFloat32);
  EXPECT_EQ(zor::InquireBuffer(integer, zor::kBufferAttribute), zor::kAttributeKernel);
  // The two kinds differ in size under the same settings: the integer kernel follows the 8-bit
  // support, the floating one the 16-bit support.
  EXPECT_EQ(Side(integer), 15);
  EXPECT_EQ(Side(floating), 31);

  // Unchanged settings: the same kernel, no allocation, no new rendering.
  const ZorInt64 stamp = zor::InquireBuffer(integer, zor::kBufferModificationStamp);
  std::uint64_t before = Allocations();
  EXPECT_EQ(filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit), integer);
  EXPECT_EQ(filter.GetKernelX(true, CKernelGradientFilter::kNoSizeLimit), floating);
  EXPECT_EQ(Allocations(), before);
  EXPECT_EQ(zor::InquireBuffer(integer, zor::kBufferModificationStamp), stamp);

  // Another pixel type word rebuilds the integer kernel only.
  filter.SetDepthCode(2);
  before = Allocations();
  const ZorId wider = filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit);
  EXPECT_EQ(Allocations(), before + 1);
  EXPECT_EQ(zor::InquireBuffer(wider, zor::kBufferType), zor::kTypeSigned16);
  EXPECT_EQ(filter.GetKernelX(true, CKernelGradientFilter::kNoSizeLimit), floating);
  EXPECT_EQ(Allocations(), before + 1);

  // A new smoothness rebuilds both kinds, even when the other kind was asked for first.
  filter.SetSmoothness(20.0, -1.0, 1.0);
  EXPECT_NE(filter.GetKernelX(true, CKernelGradientFilter::kNoSizeLimit), 0);
  before = Allocations();
  filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit);
  EXPECT_EQ(Allocations(), before + 1);

  // A cap below the kernel's side rebuilds it within the cap.
  EXPECT_LE(Side(filter.GetKernelX(false, 9)), 9);
}

// Draws the same kernel through the recursive filter and compares the two byte by byte, then
// checks the attributes set on the buffer and those set again on reuse.
TEST_F(RecursiveKernelGradientFilterTest, KernelIsTheRecursiveResponseWithItsAttributes) {
  struct Case {
    std::int32_t depthCode;
    ZorInt64 type;
    double borderValue;
    ZorInt64 truncatedValue;
  };
  // The border value is cut towards zero: 2.7 gives 2 and -2.7 gives -2. The negative case matters
  // because rounding down would give -3.
  for (const Case& c : {Case{0, zor::kTypeSigned8, 2.7, 2}, Case{2, zor::kTypeSigned16, -2.7, -2}}) {
    for (const std::int64_t axis : {0, 1}) {
      CRecursiveKernelGradientFilter filter(zor::kDefaultSystem);
      filter.SetDepthCode(c.depthCode);
      // Different values for x and y, so that a mix-up of the two axes shows in the coefficients.
      filter.SetSmoothness(40.0, 60.0, 1.0);
      filter.SetBorderMode(zor::im::kKernelBorderConstant);
      filter.SetBorderValue(c.borderValue);
      zor::TakeBufferControlLog();
      const ZorId kernel = axis == 0 ? filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit)
                                     : filter.GetKernelY(false, CKernelGradientFilter::kNoSizeLimit);
      CRecursiveGradientFilter reference(zor::kDefaultSystem, 40.0, 60.0);
      // The reference takes its type and both sides from the kernel under test, so the comparison
      // is about coefficients; the sizes have their own tests.
      const ZorId drawn = MakeImage(c.type, Side(kernel), zor::InquireBuffer(kernel, zor::kBufferSizeY));
      const std::int64_t shift = reference.RenderKernel(drawn, axis);
      EXPECT_EQ(ReadSamples<std::uint8_t>(kernel), ReadSamples<std::uint8_t>(drawn));
      // RenderKernel returns the scaling as a power of two, while the buffer stores the divisor
      // itself: a shift of 7 would be stored as 128.
      EXPECT_EQ(zor::InquireBuffer(kernel, zor::im::kKernelNormalization), ZorInt64{1} << shift);
      EXPECT_EQ(zor::InquireBuffer(kernel, zor::im::kKernelBorderMode), zor::im::kKernelBorderConstant);
      EXPECT_EQ(zor::InquireBuffer(kernel, zor::im::kKernelBorderValue), c.truncatedValue);
      EXPECT_EQ(zor::InquireBuffer(kernel, zor::im::kKernelOriginX), zor::kDefault);
      EXPECT_EQ(zor::InquireBuffer(kernel, zor::im::kKernelOriginY), zor::kDefault);
      // A reuse sets the four others again, but not the normalisation.
      zor::TakeBufferControlLog();
      if (axis == 0) filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit);
      if (axis == 1) filter.GetKernelY(false, CKernelGradientFilter::kNoSizeLimit);
      std::vector<ZorInt64> items;
      for (const zor::BufferControl& control : zor::TakeBufferControlLog()) items.push_back(control.item);
      EXPECT_EQ(items, (std::vector<ZorInt64>{53, 54, 55, 56}));
      zor::FreeBuffer(drawn);
    }
  }
}

TEST_F(RecursiveKernelGradientFilterTest, DestructorFreesEveryKernel) {
  // Compared as a difference, since other buffers may already be alive at this point.
  const long live = zor::LiveBufferCount();
  {
    // The inner block ends the filter's life before the last count. Two axes times two kinds make
    // four buffers, and the cap of 99 is well above the largest size, 31, so it does not affect
    // them.
    CRecursiveKernelGradientFilter filter(zor::kDefaultSystem);
    filter.GetKernelX(false, 99);
    filter.GetKernelX(true, 99);
    filter.GetKernelY(false, 99);
    filter.GetKernelY(true, 99);
    EXPECT_EQ(zor::LiveBufferCount(), live + 4);
  }
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

// A suite of its own whose name ends in DeathTest, which GoogleTest runs before the others.
TEST(RecursiveKernelGradientFilterDeathTest, RefusedKernelStopsTheProcess) {
  CRecursiveKernelGradientFilter filter(zor::kDefaultSystem);
  EXPECT_EXIT(
      {
        zor::testing::FailNextAllocation();
        filter.GetKernelX(false, CKernelGradientFilter::kNoSizeLimit);
      },
      testing::ExitedWithCode(1), "Fatal memory error\\.: Not enough buffer memory to process\\.");
}

// ---- Derivatives against the recursive filter ----------------------------------------------------

constexpr ZorInt64 kWidth = 96;
constexpr ZorInt64 kHeight = 48;

// An 8-bit image whose profile runs along x (axis 0) or y (axis 1).
ZorId MakeProfile(std::int64_t axis, const std::vector<std::uint8_t>& profile) {
  // The long side follows the profile: 96 x 48 for axis 0 and 48 x 96 for axis 1. The profile
  // needs kWidth entries in both cases. The caller frees the image.
  const ZorInt64 width = axis == 0 ? kWidth : kHeight;
  const ZorInt64 height = axis == 0 ? kHeight : kWidth;
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height));
  for (ZorInt64 y = 0; y < height; ++y) {
    for (ZorInt64 x = 0; x < width; ++x) samples[static_cast<std::size_t>(y * width + x)] = profile[axis == 0 ? x : y];
  }
  const ZorId image = MakeImage(zor::kTypeUnsigned8, width, height);
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

std::vector<std::uint8_t> Ramp() {
  std::vector<std::uint8_t> profile(kWidth);
  // The last value is 2 * 95 = 190, which still fits 8 bits; a steeper ramp could wrap and put a
  // false edge into the profile.
  for (ZorInt64 i = 0; i < kWidth; ++i) profile[i] = static_cast<std::uint8_t>(2 * i);
  return profile;
}

std::vector<std::uint8_t> BlurredStep() {
  std::vector<std::uint8_t> profile(kWidth);
  for (ZorInt64 i = 0; i < kWidth; ++i) {
    const double t = static_cast<double>(i - kWidth / 2) / 3.0;
    // A smooth rise from about 40 to about 200. At i = 48 the exponent is 0 and the value is 40 +
    // 160 / 2 = 120, the steepest point.
    profile[i] = static_cast<std::uint8_t>(std::lround(40.0 + 160.0 / (1.0 + std::exp(-t))));
  }
  return profile;
}

// The derivative of the axis along the centre line across the profile, over the interior.
std::vector<int> Derivative(CGradientOperator& filter, std::int64_t axis, ZorId image, bool kernelRoute) {
  const ZorInt64 width = zor::InquireBuffer(image, zor::kBufferSizeX);
  const ZorInt64 height = zor::InquireBuffer(image, zor::kBufferSizeY);
  const ZorId out = MakeImage(zor::kTypeSigned16, width, height);
  // Each filter has its own Derive, so the caller states through kernelRoute which type it passed.
  // The static casts are not checked: the flag must match the object.
  const bool done = kernelRoute ? static_cast<CRecursiveKernelGradientFilter&>(filter).Derive(image, &out, false, axis)
                                : static_cast<CRecursiveGradientFilter&>(filter).Derive(image, &out, false, axis);
  EXPECT_TRUE(done);
  const std::vector<std::int16_t> samples = ReadSamples<std::int16_t>(out);
  zor::FreeBuffer(out);
  std::vector<int> line;
  // Leaves out 20 pixels at both ends, more than the half size of 15 of the largest kernel, so
  // border handling does not enter the comparison. 56 values remain.
  for (ZorInt64 i = 20; i < kWidth - 20; ++i) {
    const ZorInt64 x = axis == 0 ? i : width / 2;
    const ZorInt64 y = axis == 0 ? height / 2 : i;
    line.push_back(samples[static_cast<std::size_t>(y * width + x)]);
  }
  return line;
}

TEST_F(RecursiveKernelGradientFilterTest, KernelRouteFollowsTheRecursiveRoute) {
  struct Profile {
    const char* name;
    std::vector<std::uint8_t> samples;
  };
  for (const Profile& profile : {Profile{"ramp", Ramp()}, Profile{"step", BlurredStep()}}) {
    for (const std::int64_t axis : {0, 1}) {
      const ZorId image = MakeProfile(axis, profile.samples);
      CRecursiveGradientFilter recursive(zor::kDefaultSystem, 50.0, -1.0);
      const std::vector<int> reference = Derivative(recursive, axis, image, false);
      CRecursiveKernelGradientFilter wide(zor::kDefaultSystem);
      wide.SetDepthCode(2);
      const std::vector<int> kernel16 = Derivative(wide, axis, image, true);
      CRecursiveKernelGradientFilter narrow(zor::kDefaultSystem);
      narrow.SetDepthCode(0);
      const std::vector<int> kernel8 = Derivative(narrow, axis, image, true);
      // An index into the line, not a value. The comparison is strict, so among equal magnitudes
      // the first one stays, as on a ramp with a constant derivative.
      int peak = 0;
      for (std::size_t i = 0; i < reference.size(); ++i) {
        EXPECT_NEAR(kernel16[i], reference[i], 1) << profile.name << " axis " << axis << " at " << i;
        if (std::abs(reference[i]) > std::abs(reference[static_cast<std::size_t>(peak)])) peak = static_cast<int>(i);
      }
      // The 8-bit kernel is judged only where the reference is strongest, since near zero a
      // rounding step of 1 would swamp the ratio. For the step this is around index 48 - 20 = 28.
      // The band expects a response 15 to 30 percent below the reference.
      const double ratio = static_cast<double>(kernel8[static_cast<std::size_t>(peak)]) / reference[static_cast<std::size_t>(peak)];
      EXPECT_GT(reference[static_cast<std::size_t>(peak)], 0) << profile.name;
      EXPECT_GE(ratio, 0.7) << profile.name << " axis " << axis;
      EXPECT_LE(ratio, 0.85) << profile.name << " axis " << axis;
      zor::FreeBuffer(image);
    }
  }
}

}  // namespace
