/*
 * Tests the reading of on/off settings whose answer is kept in an atomic word. A word that still
 * holds kDefault sends the reader to the host settings, and the answer found is stored in the
 * word; a word that already holds an answer is returned without them. The settings live in one
 * process-wide instance, so the fixture destroys it around each test, and the tests count
 * creations to see whether one was made. Two of the tests run threads against that shared
 * instance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "config/host_settings.h"
#include "config/registry_key.h"
#include "config/cached_config_flag.h"
#include "registry_fixture.h"
#include "zor/types.h"

namespace {

constexpr const char16_t* kSolveAmbiguities = u"KelUseDeprecatedSolveAmbiguitiesFunction";
constexpr const char16_t* kStatFp = u"KelUseDeprecatedStatFp";

class CachedConfigFlagThreadTest : public zkeltest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // An instance left by an earlier test would still hold that test's settings, so it goes once
    // the configuration folder is empty.
    DestroyHostSettings();
  }
  void TearDown() override {
    DestroyHostSettings();
    RegistryTest::TearDown();
  }
  static void StoreSetting(const char16_t* name, std::uint32_t value) {
    // Needed for the save below and left on; the base fixture switches it off again.
    CRegistryKey::AllowMachineWrites();
    // A separate local object writes the setting, so the process-wide instance is not created by
    // storing.
    CHostSettings settings;
    ASSERT_TRUE(settings.SetValue(CHostSettings::kGeneralSection, CWideString(name), value, true));
    ASSERT_TRUE(settings.SaveToRegistry());
  }
};

TEST_F(CachedConfigFlagThreadTest, UnsetSwitchesAreOffAndASetOneIsOn) {
  CConfigFlagCache first{zor::kDefault};
  CConfigFlagCache second{zor::kDefault};
  EXPECT_EQ(ReadCachedConfigFlag(kSolveAmbiguities, zor::kDisable, &first), zor::kDisable);
  EXPECT_EQ(ReadCachedConfigFlag(kStatFp, zor::kDisable, &second), zor::kDisable);
  EXPECT_EQ(first.load(), zor::kDisable);
  // An unset switch whose default is on reads the fallback 1.
  CConfigFlagCache onByDefault{zor::kDefault};
  EXPECT_EQ(ReadCachedConfigFlag(kStatFp, zor::kEnable, &onByDefault), zor::kEnable);

  StoreSetting(kStatFp, 1);
  CConfigFlagCache fresh{zor::kDefault};
  EXPECT_EQ(ReadCachedConfigFlag(kStatFp, zor::kDisable, &fresh), zor::kEnable);
  // A word once read keeps its answer: the setting changed later is not seen.
  EXPECT_EQ(ReadCachedConfigFlag(kStatFp, zor::kDisable, &second), zor::kDisable);
  // Only the global reference goes after a read.
  EXPECT_EQ(GetHostSettings(), nullptr);
}

TEST_F(CachedConfigFlagThreadTest, TwoThreadsAtOnceMakeOneInstance) {
  // Stores 7 rather than 1 to show that such a value also reads as on.
  StoreSetting(kSolveAmbiguities, 7);
  // The count runs on through the whole process, so only the difference is meaningful. It is taken
  // after StoreSetting, which makes a settings object of its own.
  const std::int64_t before = GetHostSettingsCreationCount();
  CConfigFlagCache word{zor::kDefault};
  std::atomic<int> ready{0};
  std::int64_t answers[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      // Each thread announces itself and then waits for the other, so both reach the unread word
      // at nearly the same time.
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      answers[t] = ReadCachedConfigFlag(kSolveAmbiguities, zor::kDisable, &word);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(GetHostSettingsCreationCount(), before + 1);
  EXPECT_EQ(answers[0], zor::kEnable);
  EXPECT_EQ(answers[1], zor::kEnable);
}

TEST_F(CachedConfigFlagThreadTest, ASetWordIsAnsweredWithoutSettings) {
  const std::int64_t before = GetHostSettingsCreationCount();
  // Nothing is stored and the default is off, so the answer kEnable can come only from the word.
  CConfigFlagCache word{zor::kEnable};
  EXPECT_EQ(ReadCachedConfigFlag(kStatFp, zor::kDisable, &word), zor::kEnable);
  EXPECT_EQ(GetHostSettingsCreationCount(), before);
}

TEST_F(CachedConfigFlagThreadTest, ReadersKeepTheirInstanceWhileItIsDestroyed) {
  StoreSetting(kStatFp, 1);
  std::atomic<bool> stop{false};
  // A plain integer is enough: only the reader changes it, and the main thread looks at it after
  // the join.
  std::int64_t mismatches = 0;
  std::thread reader([&] {
    for (int k = 0; k < 200; ++k) {
      // The shared pointer keeps this instance alive while the main thread keeps dropping the
      // global reference.
      const std::shared_ptr<CHostSettings> settings = InitHostSettingsOnce();
      if (settings == nullptr || settings->GetInt64(CHostSettings::kGeneralSection, CWideString(kStatFp), 0) != 1) {
        ++mismatches;
      }
      // A new word in each round, because a word once filled would answer without touching the
      // settings.
      CConfigFlagCache word{zor::kDefault};
      if (ReadCachedConfigFlag(kStatFp, zor::kDisable, &word) != zor::kEnable) ++mismatches;
    }
    stop.store(true);
  });
  while (!stop.load()) DestroyHostSettings();
  reader.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
