/*
 * Checks the numeric measures that pose scoring rests on: the score of two scored features, the
 * 8-bit direction code of a gradient, and the magnitude factor with its square root table.
 * Expected values are mostly worked out by hand, and 20000 random gradients are compared with a
 * floating-point arctangent. The direction tests build on one convention, a circle of 256 codes in
 * which 0 and 255 are neighbours and 128 is the opposite direction. The magnitude tests use
 * perfect squares as inputs so that the roots come out as whole numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "find/feature_pair_score.h"
#include "find/pose_measures.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Pair score ---------------------------------------------------------------------------------

struct PairCase {
  const char* name;
  bool permissive;
  double la, lb;
  double expectedOverL;  // score / L, L = lb 0.9 + 0.1 with k1 = 1
};

// Cases print as their names in listings and failure messages.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class FeaturePairScoreTest : public ::testing::TestWithParam<PairCase> {};

// With the three factors at 1.0 and no angles, only the lengths decide the score. EqualStrict has
// L = 10 x 0.9 + 0.1 = 9.1 and expects 2.275; SixOfTenPermissive has L = 5.5 and expects 0.44. L
// depends on b's length alone, so swapping a and b changes the expected value.
TEST_P(FeaturePairScoreTest, LengthsWithoutAngles) {
  const PairCase& c = GetParam();
  CPairScoreSettings settings;
  settings.permissive = c.permissive ? 1 : 0;
  PairScoreCallback callback;
  callback.Init(&settings);
  CScoredFeature a;
  CScoredFeature b;
  a.length = c.la;
  b.length = c.lb;
  const double l = c.lb * 0.9 + 0.1;
  EXPECT_NEAR(ComputeFeaturePairScore(callback, a, b, 1.0, 1.0, 1.0), c.expectedOverL * l, 1e-12);
  callback.Release();
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, FeaturePairScoreTest,
                         ::testing::Values(PairCase{"EqualStrict", false, 10, 10, 0.25},
                                           PairCase{"SixOfTenStrict", false, 10, 6, 0.0},
                                           PairCase{"SixOfTenPermissive", true, 10, 6, 0.08},
                                           PairCase{"FourOfTenStrict", false, 10, 4, 0.0},
                                           PairCase{"FourOfTenPermissiveIsWeak", true, 10, 4, 0.0},
                                           PairCase{"ZeroLength", false, 0, 10, 0.0},
                                           PairCase{"NegativeLength", true, 10, -3, 0.0}),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

TEST(FeaturePairAngleTest, FiveTolerancesIsTheLastAcceptedDifference) {
  PairScoreCallback callback;
  callback.Init(nullptr);
  CScoredFeature a;
  CScoredFeature b;
  a.length = b.length = 10.0;
  a.hasAngle = b.hasAngle = 1;
  b.angleTolerance = 1.0;
  b.weight = 1.0;
  const double tolerance = (2.0 - 1.0) * 0.13962634015955;
  a.angle = 5.0 * tolerance;
  const double l = 10.0 * 0.9 + 0.1;
  // S = 0.125, weight term 1, M = 1, length term 1.
  EXPECT_NEAR(ComputeFeaturePairScore(callback, a, b, 1.0, 1.0, 1.0), l * 0.125, 1e-9);
  // The next representable value above five tolerances (about 0.698) already scores exactly 0,
  // which shows that the limit is inclusive and that the score drops there from l / 8 without
  // fading out.
  a.angle = std::nextafter(5.0 * tolerance, 1.0);
  EXPECT_EQ(ComputeFeaturePairScore(callback, a, b, 1.0, 1.0, 1.0), 0.0);
  // Only b with an angle: multiplier 0.45.
  a.hasAngle = 0;
  // a.angle still holds the rejected value, so a score above 0 (9.1 x 0.5 x 0.45 = 2.0475) also
  // shows that the angle is ignored while hasAngle is 0.
  EXPECT_NEAR(ComputeFeaturePairScore(callback, a, b, 1.0, 1.0, 1.0), l * 0.5 * 0.45, 1e-12);
}

// ---- Direction codes ----------------------------------------------------------------------------

TEST(DirectionCodeTest, AxesTablesAndAgreementWithTheArctangent) {
  struct Axis {
    std::int64_t gx, gy;
    std::int32_t code;
  };
  // The image y axis points down, so a negative gy is a quarter turn, code 64. (1000, -1000) is 45
  // degrees, an eighth of 256 codes. A zero gradient has no direction and yields code 0.
  for (const Axis& a : {Axis{1, 0, 0}, Axis{0, -1, 64}, Axis{-1, 0, 128}, Axis{0, 1, 192}, Axis{0, 0, 0},
                        Axis{1000, -1000, 32}}) {
    EXPECT_EQ(DirectionCodeFromDerivatives(a.gx, a.gy), a.code) << a.gx << " " << a.gy;
  }
  EXPECT_EQ(GetDirectionTables().arctangent[64], 32);
  EXPECT_EQ(GetDirectionTables().reciprocal[1], 65535);
  EXPECT_EQ(GetDirectionTables().reciprocal[0], 0);
  // 65535 / 3 = 21845, on the same scale as the entry for 1; entry 0 holds 0 because zero has no
  // reciprocal.
  EXPECT_EQ(GetDirectionTables().reciprocal[3], 21845);

  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> value(-4080, 4080);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t gx = value(random);
    const std::int64_t gy = value(random);
    if (gx == 0 && gy == 0) continue;
    const double exact = std::atan2(-static_cast<double>(gy), static_cast<double>(gx)) * 128.0 / kPi;
    // The remainder keeps the sign of its left operand, so 256 is added before the second one: -64
    // becomes 192, while 64 stays 64.
    const std::int64_t rounded = ((static_cast<std::int64_t>(std::lround(exact)) % 256) + 256) % 256;
    const std::int32_t code = DirectionCodeFromDerivatives(gx, gy);
    std::int64_t d = std::abs(code - rounded);
    // Takes the shorter way round the circle: codes 255 and 0 differ by 255 directly but by 1
    // across the wrap. One code of deviation is allowed from the rounded arctangent.
    d = d < 256 - d ? d : 256 - d;
    ASSERT_LE(d, 1) << gx << " " << gy << " code " << code << " exact " << exact;
  }
}

TEST(DirectionCodeTest, DistancesUnderThePolarityModes) {
  // From 250 up to 5 is 11 codes across the wrap. Mode 1 treats opposite directions as equal, and
  // in mode 3 the pair 10 and 140 is 2 apart because 10 + 128 = 138. Mode 2 measures 256 - 11 =
  // 245 for the first pair, which leaves it no similarity.
  EXPECT_EQ(DirectionCodeDistance(250, 5, 0), 11);
  EXPECT_EQ(DirectionCodeDistance(0, 128, 1), 0);
  EXPECT_EQ(DirectionCodeDistance(250, 5, 2), 245);
  EXPECT_EQ(DirectionCodeDistance(10, 140, 3), 2);
  EXPECT_EQ(DirectionSimilarity(250, 5, 2), 0.0);
  EXPECT_EQ(DirectionSimilarity(7, 7, 0), 1.0);
  EXPECT_DOUBLE_EQ(DirectionSimilarity(0, 32, 0), 0.5);
  EXPECT_EQ(RotateDirectionCode(250, 10), 4);
}

TEST(DirectionCodeTest, SobelCodeOfARamp) {
  std::uint8_t pixels[5 * 5];
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) pixels[y * 5 + x] = static_cast<std::uint8_t>(10 * y);  // brighter downwards
  }
  const CImageView<const std::uint8_t> view(pixels, 5, 5, 5);
  EXPECT_EQ(SobelDirectionCode(view, 2, 2), 192);  // gy > 0: atan2(-gy, 0)
}

// ---- Square roots and the magnitude factor ------------------------------------------------------

TEST(MagnitudeFactorTest, TableAndFactor) {
  const std::uint16_t* table = GetSquareRootTable();
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 256);
  EXPECT_EQ(table[32767], static_cast<std::uint16_t>(std::lround(256.0 * std::sqrt(32767.0))));
  // Entries are 256 times the root, so a shift by 8 leaves the whole part. The input is held at
  // index 32767, giving 46340 >> 8 = 181 instead of a read further along the table.
  EXPECT_EQ(MagnitudeValue(65535.0), table[32767] >> 8);  // clamped
  EXPECT_EQ(MagnitudeValue(-4.0), 0);
  EXPECT_EQ(MagnitudeValue(100.0), 10);
  // Prediction at or above the mean: 1 whatever the own magnitude.
  EXPECT_EQ(MagnitudeFactor(100.0, 1.0, 0.0, 10.0, 0.0), 1.0);
  EXPECT_EQ(MagnitudeFactor(100.0, 1.0, 0.0, 10.0, 10000.0), 1.0);
  // p = 5 below the mean 10: own above the mean 0; own between (mean - o) / (mean - p); own at p 1.
  EXPECT_EQ(MagnitudeFactor(25.0, 1.0, 0.0, 10.0, 144.0), 0.0);
  // The own magnitude is the root of 64, so the factor is (10 - 8) / (10 - 5) = 0.4.
  EXPECT_DOUBLE_EQ(MagnitudeFactor(25.0, 1.0, 0.0, 10.0, 64.0), 0.4);
  EXPECT_EQ(MagnitudeFactor(25.0, 1.0, 0.0, 10.0, 25.0), 1.0);
}

}  // namespace
