// Kernel sizes of the recursive filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "edges/response/kernel_sizes.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "support/host_fixture.h"

namespace {

// Checks the kernel sizes chosen for the recursive gradient, smoothing and derivative filters
// against tables of expected widths and heights. The gradient and derivative tests first turn
// smoothness into poles and pass those on, while the smoothing function takes smoothness directly.
// Sizes come back through pointers, bounded below by the two minima, and an optional amplitude
// record delivers an exponent. The last test covers the small numeric helpers on their own,
// including out-of-range input.
class KernelSizeTest : public zkeltest::HostTest {};

struct GradientCase {
  double smoothnessX;
  double smoothnessY;
  std::int64_t axis;
  std::uint64_t width;
  std::uint64_t height;
  // A negative value means that the exponent is not checked for this case.
  int exponent;
};

// With equal smoothness, changing the axis just swaps the sides, 31 x 29 and 29 x 31. With 20/80
// it does not: the size goes from 17 x 65 to 15 x 67, the side along the chosen axis being 2
// larger than it is for the other axis.
TEST_F(KernelSizeTest, GradientSizesAtSixteenBits) {
  const GradientCase cases[] = {
      {50, 50, 0, 31, 29, 15},  {50, 50, 1, 29, 31, 15},   {100, 100, 0, 191, 189, -1},
      {20, 80, 0, 17, 65, 17},  {20, 80, 1, 15, 67, 15},
  };
  for (const GradientCase& c : cases) {
    const CRecursivePoles poles = CRecursivePoles::ForGradient(c.smoothnessX, c.smoothnessY, 1.0);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    KernelAmplitude amplitude;
    const std::uint64_t larger =
        GradientKernelSize(c.axis, 16, poles.poleX, poles.poleY, poles.poleMax, &width, &height, 3, 3, &amplitude);
    // Names the case in every failure up to the end of this iteration.
    SCOPED_TRACE(::testing::Message() << c.smoothnessX << "/" << c.smoothnessY << " axis " << c.axis);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(larger, std::max(c.width, c.height));
    if (c.exponent >= 0) {
      EXPECT_EQ(amplitude.exponent, c.exponent);
    }
  }
}

TEST_F(KernelSizeTest, GradientInvalidAxisLeavesOutputs) {
  const CRecursivePoles poles = CRecursivePoles::ForGradient(50, 50, 1.0);
  // Two different odd values, neither equal to the minimum of 3, make any write visible. The
  // return value is still the larger of the two, 11.
  std::uint64_t width = 5;
  std::uint64_t height = 11;
  EXPECT_EQ(GradientKernelSize(2, 16, poles.poleX, poles.poleY, poles.poleMax, &width, &height, 3, 3), 11u);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 11u);
}

TEST_F(KernelSizeTest, GradientFilterOperationUsesItsScaleAndMinima) {
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // The 50/50 row of the table above gives 31 x 29. The minimum of 41 lifts only the height, and
  // the result is the larger side after lifting.
  EXPECT_EQ(filter.GetKernelSize(0, 16, &width, &height, 3, 41), 41u);
  EXPECT_EQ(width, 31u);
  EXPECT_EQ(height, 41u);
  // Scale 2 moves the pole towards 1: the response decays more slowly and is drawn wider.
  filter.SetSmoothness(50, -1, 2.0);
  filter.GetKernelSize(0, 16, &width, &height, 3, 3);
  EXPECT_GT(width, 31u);
}

TEST_F(KernelSizeTest, SmoothingSizesAtSixteenBits) {
  struct Case {
    double smoothness;
    std::uint64_t size;
    int exponent;
  };
  // Both axes get the same smoothness, so one size serves for width, height and return value.
  // Smoothness 0 still needs 9 samples, and -1 again leaves the exponent unchecked.
  const Case cases[] = {{0, 9, 15}, {10, 13, -1}, {50, 29, 18}, {80, 67, -1}, {100, 177, 22}};
  for (const Case& c : cases) {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    KernelAmplitude amplitude;
    EXPECT_EQ(SmoothingKernelSize(c.smoothness, c.smoothness, 16, &width, &height, 3, 3, &amplitude), c.size)
        << c.smoothness;
    EXPECT_EQ(width, c.size);
    EXPECT_EQ(height, c.size);
    if (c.exponent >= 0) {
      EXPECT_EQ(amplitude.exponent, c.exponent) << c.smoothness;
    }
  }
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // The minima act on each side separately: the natural size is 9, so 11 raises the width while 5
  // leaves the height alone.
  EXPECT_EQ(SmoothingKernelSize(0, 0, 16, &width, &height, 11, 5), 11u);
  EXPECT_EQ(width, 11u);
  EXPECT_EQ(height, 9u);
  // 32 bits: 2^31 formed as a signed 32-bit value is negative, so the amplitude bound holds.
  KernelAmplitude amplitude;
  SmoothingKernelSize(50, 50, 32, &width, &height, 3, 3, &amplitude);
  // The same smoothness gives 18 at 16 bits in the table above.
  EXPECT_EQ(amplitude.exponent, 22);
}

TEST_F(KernelSizeTest, DerivativeSizesAtSixteenBits) {
  struct Case {
    double smoothness;
    std::int64_t mode;
    std::uint64_t width;
    std::uint64_t height;
  };
  // Modes 0 and 1 mirror each other, 27 x 25 against 25 x 27, while mode 2 is square and larger
  // than both.
  const Case cases[] = {{50, 0, 27, 25}, {50, 1, 25, 27}, {50, 2, 31, 31},
                        {100, 0, 137, 135}, {100, 2, 185, 185}};
  for (const Case& c : cases) {
    const CRecursivePoles poles = CRecursivePoles::ForDerivative(c.smoothness, c.smoothness);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    DerivativeKernelSize(c.mode, 16, poles.poleX, poles.poleY, poles.poleMax, &width, &height, 3, 3);
    EXPECT_EQ(width, c.width) << c.smoothness << " mode " << c.mode;
    EXPECT_EQ(height, c.height) << c.smoothness << " mode " << c.mode;
  }
}

TEST_F(KernelSizeTest, TruncatedLog2AndExtent) {
  EXPECT_EQ(TruncatedLog2(0.0), -1);
  EXPECT_EQ(TruncatedLog2(0.99), -1);
  EXPECT_EQ(TruncatedLog2(1.0), 0);
  EXPECT_EQ(TruncatedLog2(49152.0), 15);
  // Negative, too large and NaN input all answer 63, the top bit of a 64-bit word, so callers
  // cannot take a large result as a sign of a large argument.
  EXPECT_EQ(TruncatedLog2(-5.0), 63);
  EXPECT_EQ(TruncatedLog2(1e30), 63);
  EXPECT_EQ(TruncatedLog2(std::nan("")), 63);
  // The extent is 2 * trunc(x) + 1 but at least 3: 15.4 gives 31, and 0.5 gives 3 instead of 1.
  EXPECT_EQ(KernelExtent(0.5), 3u);
  EXPECT_EQ(KernelExtent(1.9), 3u);
  EXPECT_EQ(KernelExtent(2.0), 5u);
  EXPECT_EQ(KernelExtent(15.4), 31u);
  EXPECT_EQ(HalfRangeOfBitDepth(8), 128.0);
  // The half range is 2^(bits - 1), 128 for 8 bits, but at 32 bits the sign flips, and the
  // smoothing test above depends on that.
  EXPECT_EQ(HalfRangeOfBitDepth(32), -2147483648.0);
}

}  // namespace
