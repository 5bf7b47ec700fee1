// FillProcessorFeatureFlags and the host's processor answers behind it.
#include <cstdint>

#include <gtest/gtest.h>

#include "foundation/processor_features.h"
#include "support/host_fixture.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

class ProcessorFeaturesTest : public zkeltest::HostTest {};

TEST_F(ProcessorFeaturesTest, HostAnswersByTheRealProcessor) {
  // Fills in the processor data that the __builtin_cpu_supports calls below read.
  __builtin_cpu_init();
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, 10278),
            __builtin_cpu_supports("sse2") ? zor::kEnable : zor::kDisable);
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, 10283),
            __builtin_cpu_supports("avx2") ? zor::kEnable : zor::kDisable);
  // 7 is neither 0 nor 1, so a byte that the fill left alone fails the comparisons below.
  std::uint8_t flags[4] = {7, 7, 7, 7};
  FillProcessorFeatureFlags(flags, zor::kDefaultSystem);
  EXPECT_EQ(flags[kFeatureFlagSse2], __builtin_cpu_supports("sse2") ? 1 : 0);
  EXPECT_EQ(flags[kFeatureFlagAvx2], __builtin_cpu_supports("avx2") ? 1 : 0);
}

TEST_F(ProcessorFeaturesTest, FlagsFollowForcedAnswersItemByItem) {
  const zor::ZorInt64 items[4] = {10274, 10276, 10278, 10283};
  // Forcing all four items off first keeps the real processor from deciding the expected bytes.
  for (zor::ZorInt64 item : items) zor::testing::ForceSystemAnswer(item, zor::kDisable);
  std::uint8_t flags[5] = {9, 9, 9, 9, 9};
  // Reset after the forcing, so the count of 4 covers the fill alone, one query for each item.
  zor::testing::ResetCallCounts();
  FillProcessorFeatureFlags(flags, zor::kDefaultSystem);
  EXPECT_EQ(zor::testing::CallCount(276), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(flags[i], 0) << i;
  EXPECT_EQ(flags[4], 9);  // four bytes only

  // Each byte follows its own item; any answer but -9999 counts as present.
  for (int on = 0; on < 4; ++on) {
    for (zor::ZorInt64 item : items) zor::testing::ForceSystemAnswer(item, zor::kDisable);
    // Even positions answer kEnable and odd ones 1, so both kinds of answer must give 1. With on =
    // 1, item 10276 answers 1 and the first four bytes become 0, 1, 0, 0.
    zor::testing::ForceSystemAnswer(items[on], on % 2 == 0 ? zor::kEnable : 1);
    FillProcessorFeatureFlags(flags, zor::kDefaultSystem);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(flags[i], i == on ? 1 : 0) << "item " << items[on] << ", byte " << i;
  }
}

}  // namespace
