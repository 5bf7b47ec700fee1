// Finds on one context from several threads: a find that another holds is refused with "A
// ZkelFind() is currently in progress.", whatever the interleaving, on both paths; the threads
// retry, as the message invites, and every find that ran reports what a find alone reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/geo_context.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

constexpr std::int64_t kWidth = 320;
constexpr std::int64_t kHeight = 240;
constexpr int kThreads = 8;
constexpr int kRounds = 100;
constexpr ZorInt64 kCountAsInt64 = Z_NUMBER | (ZorInt64{0x6} << 36);

// What a find put into a result, kept as bits so that a comparison is exact.
struct CFoundBits {
  std::vector<std::uint64_t> values;
  bool operator==(const CFoundBits&) const = default;
};

CFoundBits ReadResult(zor::ZorId result) {
  CFoundBits found;
  ZorInt64 count = 0;
  ZkelGetResult(result, Z_DEFAULT, kCountAsInt64, &count);
  found.values.push_back(static_cast<std::uint64_t>(count));
  for (ZorInt64 i = 0; i < count; ++i) {
    for (ZorInt64 type : {ZorInt64{Z_POSITION_X}, ZorInt64{Z_POSITION_Y}, ZorInt64{Z_ANGLE}, ZorInt64{5120}}) {
      double value = 0.0;
      ZkelGetResult(result, i, type, &value);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof(bits));
      found.values.push_back(bits);
    }
  }
  return found;
}

bool RefusedAsBusy() {
  const auto error = zor::LastError();
  return error.has_value() && error->code == 30003 && error->message == u"A ZkelFind() is currently in progress.";
}

class ConcurrentFindThreadTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    find_.emplace(Z_GEOMETRIC, zkeltest::CObjectModelPicture{kWidth, kHeight, 80, 70, 160, 100});
    find_->Define();
    find_->Number(2);
    find_->Preprocess();
    context_ = find_->Context();
    target_ = find_->RenderTarget({{110.3, 90.6, 20.0}, {215.8, 150.2, -35.0}});
  }
  void TearDown() override {
    find_.reset();
    zor::FreeBuffer(target_);
    LeakCheckedHostTest::TearDown();
  }

  std::optional<zkeltest::CObjectFind> find_;
  zor::ZorId context_ = 0;
  zor::ZorId target_ = 0;
};

TEST_F(ConcurrentFindThreadTest, RetriedRefusedFindsEachReportTheReferenceResult) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const zor::ZorId reference = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ZkelFind(context_, target_, reference);
    const CFoundBits expected = ReadResult(reference);
    ZkelFree(reference);
    ASSERT_EQ(expected.values[0], 2u) << "the reference find sees both copies";

    struct CThreadTally {
      int ran = 0;
      int wrong = 0;
      int otherErrors = 0;
      long refused = 0;
    };
    std::vector<CThreadTally> tallies(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // The call mode is the process's: every thread runs on the path set.
        const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
        CThreadTally& tally = tallies[t];
        for (int round = 0; round < kRounds; ++round) {
          for (;;) {
            zor::ClearLastError();
            ZkelFind(context_, target_, result);
            if (!RefusedAsBusy()) break;
            ++tally.refused;
            std::this_thread::yield();
          }
          if (zor::LastError().has_value()) {
            ++tally.otherErrors;
            continue;
          }
          ++tally.ran;
          if (!(ReadResult(result) == expected)) ++tally.wrong;
        }
        ZkelFree(result);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      SCOPED_TRACE("thread " + std::to_string(t));
      EXPECT_EQ(tallies[t].otherErrors, 0);
      EXPECT_EQ(tallies[t].ran, kRounds);
      EXPECT_EQ(tallies[t].wrong, 0);
    }
  });
}

// The claim is one step: while a thread holds the find, a claim of the find or of the preprocess
// from another thread is refused, a claim from the holder itself joins it (a twin's checks and
// then its worker), and nothing is left busy once the holder is gone.
TEST(BusyClaimThreadTest, AClaimRefusesOtherThreadsAndJoinsItsOwn) {
  CGeoContext context(zor::kDefaultSystem);
  const auto fromAnotherThread = [&](bool preprocess) {
    bool held = true;
    std::thread other([&] { held = (preprocess ? context.ClaimPreprocess() : context.ClaimFind()).Held(); });
    other.join();
    return held;
  };
  {
    const CBusyClaim find = context.ClaimFind();
    ASSERT_TRUE(find.Held());
    EXPECT_TRUE(context.IsFindBusy());
    EXPECT_FALSE(context.IsFindBusyElsewhere());
    EXPECT_FALSE(fromAnotherThread(false));
    EXPECT_FALSE(fromAnotherThread(true));
    EXPECT_FALSE(context.IsPreprocessBusy()) << "a refused claim sets nothing";
    {
      const CBusyClaim joined = context.ClaimFind();
      EXPECT_TRUE(joined.Held());
    }
    EXPECT_TRUE(context.IsFindBusy()) << "the joined claim leaves the flag to the holder";
    EXPECT_FALSE(context.ClaimPreprocess().Held()) << "the other operation is refused to the holder too";
  }
  EXPECT_FALSE(context.IsFindBusy());
  {
    const CBusyClaim preprocess = context.ClaimPreprocess();
    ASSERT_TRUE(preprocess.Held());
    EXPECT_FALSE(fromAnotherThread(false));
  }
  EXPECT_TRUE(fromAnotherThread(false));
  EXPECT_FALSE(context.IsFindBusy());
}

}  // namespace
