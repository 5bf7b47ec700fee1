/*
 * Checks the arithmetic that picks the first and last search levels and gathers the measures of
 * the models, using plain numbers with no context or host. A table of cases covers the levels of
 * mode one. The controlled search resolves its last and first levels in separate calls, both
 * bounded by a limit such as the one derived from the smallest side. The measures are fed one good
 * model at a time and then read as a tolerance or as a set of statistics.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>

#include "engine/preprocess_levels.h"
#include "zor/types.h"

namespace {

constexpr std::int64_t kAuto = zor::kDefault;

// The wanted first level is never below the wanted last, since the search goes from the coarser
// first level down to the last.
struct ModeOneCase {
  const char* name;
  std::int64_t first, last, speed;
  std::int64_t wantFirst, wantLast;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const ModeOneCase& c, std::ostream* os) { *os << c.name; }

class ModeOneLevels : public ::testing::TestWithParam<ModeOneCase> {};

TEST_P(ModeOneLevels, FollowTheSettingsAndSpeed) {
  const ModeOneCase& c = GetParam();
  const CLevelRange range = ResolveModeOneLevels(c.first, c.last, c.speed);
  EXPECT_EQ(range.first, c.wantFirst);
  EXPECT_EQ(range.last, c.wantLast);
}

// With both levels automatic, speeds 1 and 2 give level 0 and speed 4 gives level 1. A first level
// below the last is raised to it, so 0 and 2 become 2 and 2, while 3 and 1 stay as given.
INSTANTIATE_TEST_SUITE_P(Cases, ModeOneLevels,
                         ::testing::Values(ModeOneCase{"Speed1", kAuto, kAuto, 1, 0, 0},
                                           ModeOneCase{"Speed2", kAuto, kAuto, 2, 0, 0},
                                           ModeOneCase{"Speed3", 444, 444, 3, 0, 0},
                                           ModeOneCase{"Speed4", kAuto, kAuto, 4, 1, 1},
                                           ModeOneCase{"First3Last1", 3, 1, 2, 3, 1},
                                           ModeOneCase{"First0Last2", 0, 2, 2, 2, 2},
                                           ModeOneCase{"AutoFirstLast2", kAuto, 2, 4, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit is the whole part of log2(side / 8), with the division cut to an integer: 63 gives 7
// and so level 2, while 64 gives 8 and level 3. Sides under 16 give 0.
TEST(LevelLimit, FromTheSmallestSide) {
  EXPECT_EQ(LevelLimitFromSide(100), 3);  // q = 12
  EXPECT_EQ(LevelLimitFromSide(64), 3);
  EXPECT_EQ(LevelLimitFromSide(63), 2);
  EXPECT_EQ(LevelLimitFromSide(16), 1);
  EXPECT_EQ(LevelLimitFromSide(15), 0);
  EXPECT_EQ(LevelLimitFromSide(0), 0);
  EXPECT_EQ(LevelLimitFromSide(2147483647), 27);
}

TEST(ControlledLastLevel, ExplicitAutomaticAndSpeed) {
  EXPECT_EQ(ResolveControlledLastLevel(2, 5, 2, 3), 3);  // explicit, bounded by L
  EXPECT_EQ(ResolveControlledLastLevel(3, 1, 2, 3), 1);
  // Speed 4 asks for level 1, but the next case has a limit of 0 and gets 0.
  EXPECT_EQ(ResolveControlledLastLevel(2, kAuto, 4, 3), 1);
  EXPECT_EQ(ResolveControlledLastLevel(2, kAuto, 4, 0), 0);
  EXPECT_EQ(ResolveControlledLastLevel(2, kAuto, 3, 3), 0);
  EXPECT_EQ(ResolveControlledLastLevel(3, 444, 4, 3), 0);
}

// The warning compares the request with the limit, while the level is also cut to 2: 5 against 3
// warns, whereas 3 against 3 is lowered to 2 without a warning.
TEST(ControlledFirstLevel, ExplicitLevelsAreCutAndWarnAboveTheLimit) {
  CFirstLevelAnswer a = ResolveControlledFirstLevel(5, 3, 7, 0, 0);
  EXPECT_TRUE(a.warnsFirstLevel);
  EXPECT_EQ(a.level, 2);
  a = ResolveControlledFirstLevel(3, 3, 7, 0, 0);
  EXPECT_FALSE(a.warnsFirstLevel);
  EXPECT_EQ(a.level, 2);
  a = ResolveControlledFirstLevel(2, 0, 7, 0, 0);
  EXPECT_TRUE(a.warnsFirstLevel);
  EXPECT_EQ(a.level, 0);
}

// An automatic level is the smaller of the limit and the models' level, without a warning. The
// depth is then subtracted and the last level is the floor: 3 - 5 falls below 1, so 1 is used.
TEST(ControlledFirstLevel, AutomaticTakesTheModelsLevelAndDepthLowersIt) {
  EXPECT_EQ(ResolveControlledFirstLevel(kAuto, 3, 2, 0, 0).level, 2);
  EXPECT_EQ(ResolveControlledFirstLevel(kAuto, 1, 7, 0, 0).level, 1);
  EXPECT_FALSE(ResolveControlledFirstLevel(kAuto, 0, 7, 0, 0).warnsFirstLevel);
  EXPECT_EQ(ResolveControlledFirstLevel(kAuto, 3, 3, 1, 0).level, 2);
  EXPECT_EQ(ResolveControlledFirstLevel(kAuto, 3, 3, 1, 3).level, 3);  // never below the last
  EXPECT_EQ(ResolveControlledFirstLevel(kAuto, 3, 3, 5, 1).level, 1);
}

TEST(ModelMeasures, TolerancePairCountsFailedModelsAsZero) {
  CModelMeasures measures;
  measures.AddGood(1.0, 2.0, 80.0);
  // Two models, one failed: (80 / 2 x 0.005)^2 = (0.0025 x 80)^2.
  EXPECT_DOUBLE_EQ(measures.TolerancePair(2), (0.0025 * 80.0) * (0.0025 * 80.0));
  EXPECT_DOUBLE_EQ(measures.TolerancePair(1), (0.005 * 80.0) * (0.005 * 80.0));
  // With no models the answer is 0 and not a division by zero.
  EXPECT_EQ(measures.TolerancePair(0), 0.0);
}

// The tolerances are the products of the first two values of each model, 3.0 and 1.0, and the
// spans are these times the factor 0.25. The largest scale and the largest axis length may come
// from different models, as they do here.
TEST(ModelMeasures, SixStatistics) {
  CModelMeasures measures;
  measures.AddGood(1.5, 2.0, 40.0);
  measures.AddGood(0.5, 2.0, 90.0);
  const CSizeStatistics s = measures.Statistics(0.25);
  EXPECT_DOUBLE_EQ(s.smallestTolerance, 1.0);
  EXPECT_DOUBLE_EQ(s.smallestSpan, 0.25);
  EXPECT_DOUBLE_EQ(s.largestTolerance, 3.0);
  EXPECT_DOUBLE_EQ(s.matchingSpan, 0.75);
  EXPECT_DOUBLE_EQ(s.largestModelScale, 1.5);
  EXPECT_DOUBLE_EQ(s.largestAxisLength, 90.0);
  CModelMeasures none;
  const CSizeStatistics empty = none.Statistics(1.0);
  // Without a good model the extremes keep their starting values, so the smallest exceeds the
  // largest.
  EXPECT_EQ(empty.smallestTolerance, DBL_MAX);
  EXPECT_EQ(empty.largestTolerance, -DBL_MAX);
}

}  // namespace
