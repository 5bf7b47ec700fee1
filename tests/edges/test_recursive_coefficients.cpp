/*
 * Checks the mapping from smoothness to filter pole against worked values: first as a plain
 * number, then cut to seven fraction bits, then as the pole fields that the smoothing, gradient
 * and derivative filters receive. It goes on to the inverse mapping and to the bounds of the pole
 * over smoothness 0 to 100. The tests share nothing but the constant e^-2 and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "edges/response/recursive_coefficients.h"

namespace {

const double kE2 = std::exp(-2.0);

TEST(RecursiveCoefficientsTest, SmoothnessToPoleReferenceValues) {
  // Coefficients of the quadratic a s^2 + b s + e^-2 that holds up to smoothness 10. From there
  // the expected poles follow 0.1 + 0.008 s, so 50 gives 0.5. At 10 the quadratic's slope 20a + b
  // is 0.008 as well, which makes the join smooth.
  const double a = (kE2 - 0.1) * 0.01;
  const double b = 0.008 - 0.2 * (kE2 - 0.1);
  struct Case {
    double smoothness;
    double pole;
    int byte;
  };
  const Case cases[] = {
      {0, kE2, 17}, {5, 25 * a + 5 * b + kE2, 19}, {10, 0.18, 23}, {25, 0.3, 38},
      {50, 0.5, 64}, {75, 0.7, 89},                {100, 0.9, 115},
  };
  for (const Case& c : cases) {
    const double pole = SmoothnessToPole(c.smoothness, 1.0);
    EXPECT_NEAR(pole, c.pole, 1e-15) << c.smoothness;
    EXPECT_EQ(PoleToByte(pole), c.byte) << c.smoothness;
    const CRecursivePoles d = CRecursivePoles::ForDerivative(c.smoothness, c.smoothness);
    // The derivative filter takes its float pole back from the byte: smoothness 25 gives 0.3, byte
    // 38 and so 38 / 128 = 0.296875.
    EXPECT_EQ(d.poleX, static_cast<float>(c.byte / 128.0)) << c.smoothness;
    EXPECT_EQ(d.byteX, c.byte);
  }
  EXPECT_EQ(SmoothnessToPole(0, 1.0), kE2);
  EXPECT_EQ(SmoothnessToPole(50, 1.0), 0.5);
  EXPECT_GT(SmoothnessToPole(75, 1.0), 0.7);  // just above, as double arithmetic gives it
  // Both pieces give 0.18 at smoothness 10.
  EXPECT_NEAR(100 * a + 10 * b + kE2, 0.18, 1e-16);
}

TEST(RecursiveCoefficientsTest, ScaleMovesThePoleAndTheLowerClampHolds) {
  struct Case {
    double smoothness;
    double scale;
    double pole;
    int byte;
  };
  // The pole is raised to 1 / scale and clamped from below afterwards: scale 0.5 squares e^-2 to
  // e^-4, which comes back as e^-2, while 0.5 becomes 0.25 and byte 32.
  const Case cases[] = {
      {0, 2.0, std::exp(-1.0), 47}, {50, 2.0, std::sqrt(0.5), 90}, {100, 2.0, std::sqrt(0.9), 121},
      {0, 0.5, kE2, 17},            {50, 0.5, 0.25, 32},
  };
  for (const Case& c : cases) {
    const double pole = SmoothnessToPole(c.smoothness, c.scale);
    EXPECT_NEAR(pole, c.pole, 1e-15) << c.smoothness << " at scale " << c.scale;
    EXPECT_EQ(PoleToByte(pole), c.byte) << c.smoothness << " at scale " << c.scale;
    const CRecursivePoles g = CRecursivePoles::ForGradient(c.smoothness, c.smoothness, c.scale);
    EXPECT_EQ(g.byteX, c.byte);
  }
  // The quadratic dips below e^-2 left of 0; the clamp absorbs it.
  EXPECT_EQ(SmoothnessToPole(-1.32, 1.0), kE2);
  // Only the gradient filter's poles use the scale.
  EXPECT_EQ(CRecursivePoles::ForSmoothing(50, 50).byteX, 64);
}

TEST(RecursiveCoefficientsTest, PoleFieldsOfTheThreeFilters) {
  const CRecursivePoles s = CRecursivePoles::ForSmoothing(20, 80);
  EXPECT_EQ(s.poleX, 0.26f);
  EXPECT_EQ(s.poleY, 0.74f);
  EXPECT_EQ(s.poleMax, 0.74f);
  EXPECT_EQ(s.byteX, 33);
  EXPECT_EQ(s.byteY, 94);
  EXPECT_EQ(s.byteMax, 94);

  const CRecursivePoles swapped = CRecursivePoles::ForGradient(80, 20, 1.0);
  EXPECT_EQ(swapped.poleMax, 0.74f);
  EXPECT_EQ(swapped.byteMax, 94);

  const CRecursivePoles equal = CRecursivePoles::ForSmoothing(100, 100);
  EXPECT_EQ(equal.poleX, 0.9f);
  EXPECT_LT(equal.poleX, 0.9);  // single precision rounds 0.9 down
  EXPECT_EQ(equal.poleY, equal.poleMax);
  EXPECT_EQ(equal.byteX, 115);  // 115.2 truncated, never rounded
  EXPECT_EQ(equal.byteMax, 115);

  const CRecursivePoles d = CRecursivePoles::ForDerivative(20, 80);
  EXPECT_EQ(d.poleX, 33.0f / 128.0f);
  EXPECT_EQ(d.poleY, 94.0f / 128.0f);
  EXPECT_EQ(d.poleMax, 94.0f / 128.0f);
  EXPECT_EQ(d.byteMax, 94);

  // With pole 0.5 the two tails of a symmetric exponential add 2 to the centre's 1, so a centre
  // weight of 1/3 brings the sum to 1.
  EXPECT_EQ(SmoothingCentreWeight(0.5), 1.0 / 3.0);
}

TEST(RecursiveCoefficientsTest, PoleToSmoothnessInvertsSmoothnessToPole) {
  EXPECT_NEAR(PoleToSmoothness(kE2, 1.0), 0.0, 1e-13);
  // No scale is below 1, because there the lower clamp merges several smoothness values into one
  // pole, which cannot be inverted.
  for (double scale : {1.0, 1.25, 2.0, 3.0, 8.0}) {
    for (int i = 0; i <= 200; ++i) {
      const double s = i * 0.5;
      EXPECT_NEAR(PoleToSmoothness(SmoothnessToPole(s, scale), scale), s, 1e-13) << s << " at scale " << scale;
    }
  }
}

TEST(RecursiveCoefficientsTest, EveryPoleOfTheRangeFitsSevenFractionBits) {
  for (double scale : {1.0, 2.0, 4.0}) {
    for (int s = 0; s <= 100; ++s) {
      const double pole = SmoothnessToPole(s, scale);
      EXPECT_GE(pole, kE2);
      EXPECT_LT(pole, 1.0);
      EXPECT_GE(PoleToByte(pole), 17);
      EXPECT_LE(PoleToByte(pole), 127);
    }
  }
  EXPECT_EQ(PoleToByte(std::nan("")), 0);
}

}  // namespace
