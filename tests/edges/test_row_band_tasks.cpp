// The row-band runner of the measure kernels: band counts, the calling-thread fallbacks, and a
// submission that the library refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "edges/filters/row_band_tasks.h"
#include "support/host_fixture.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using I64 = std::int64_t;

// What a task body saw: the band count at its call, how often each band ran, and where.
struct CBandLog {
  // Handed to the runner by reference while the task bodies read it through the log. The runner
  // must therefore set it before the first body starts, which countSeen checks.
  I64 bandCount = 0;
  // The counters are mutable because bodies receive a const log, and atomic because several
  // workers may update them at once. -1 means that no body has run.
  mutable std::atomic<I64> countSeen{-1};
  mutable std::atomic<int> runs[64] = {};
  mutable std::atomic<int> onWorker{0};
  mutable std::atomic<int> onCaller{0};
};

void LogBand(const CBandLog& log, I64 band) {
  log.countSeen = log.bandCount;
  // A band outside the 64 slots is left out of the runs, which keeps the index within the array.
  if (band >= 0 && band < 64) ++log.runs[band];
  ++(zor::mp::OnWorkerThread() ? log.onWorker : log.onCaller);
}

class RowBandTaskTest : public zkeltest::HostTest {
 protected:
  // The task library's settings outlive a single test, so they are reset before and after each
  // one.
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ResetTaskLibrary();
  }
  void TearDown() override {
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }
  // Every band 0 .. n - 1 ran exactly once, and nothing else.
  static void ExpectEachBandOnce(const CBandLog& log, I64 n) {
    for (I64 band = 0; band < 64; ++band) EXPECT_EQ(log.runs[band].load(), band < n ? 1 : 0) << "band " << band;
  }
};

TEST_F(RowBandTaskTest, GrantedBandsRunOnTheWorkers) {
  zor::testing::SetWorkerCount(4);
  zor::testing::CapPartsGranted(3);
  CBandLog log;
  RunRowBandTasks(log.bandCount, 40, 100, 8, LogBand, log);
  EXPECT_EQ(log.bandCount, 3);
  EXPECT_EQ(log.countSeen.load(), 3);
  ExpectEachBandOnce(log, 3);
  EXPECT_EQ(log.onCaller.load(), 0);
}

// The refusal comes after 3 bands were granted, so the count stays 3 and the caller works through
// all of them itself.
TEST_F(RowBandTaskTest, RefusedSubmissionRunsTheGrantedBandsOnTheCallingThread) {
  zor::testing::SetWorkerCount(4);
  zor::testing::CapPartsGranted(3);
  zor::testing::FailNextSubmit();
  CBandLog log;
  RunRowBandTasks(log.bandCount, 40, 100, 8, LogBand, log);
  EXPECT_EQ(log.bandCount, 3);
  ExpectEachBandOnce(log, 3);
  EXPECT_EQ(log.onCaller.load(), 3);
  EXPECT_EQ(log.onWorker.load(), 0);
}

TEST_F(RowBandTaskTest, OneBandOnTheCallingThreadOtherwise) {
  struct Case {
    const char* name;
    I64 sizeX, sizeY, minimumSide, workers, refusal;
  };
  const Case cases[] = {
      {"a side at the minimum", 40, 8, 8, 4, 0},
      {"the other side at the minimum", 8, 100, 8, 4, 0},
      {"one worker", 40, 100, 8, 1, 0},
      {"fewer than 16 rows", 40, 15, 8, 4, 0},
      {"the host refuses tasks", 40, 100, 8, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zor::testing::SetWorkerCount(c.workers);
    zor::testing::ForceTaskRefusal(c.refusal);
    CBandLog log;
    // Starts at a wrong value, so reading 1 afterwards proves that the runner sets the count on
    // the fallback too.
    log.bandCount = 7;
    RunRowBandTasks(log.bandCount, c.sizeX, c.sizeY, c.minimumSide, LogBand, log);
    EXPECT_EQ(log.bandCount, 1);
    EXPECT_EQ(log.countSeen.load(), 1);
    ExpectEachBandOnce(log, 1);
    EXPECT_EQ(log.onCaller.load(), 1);
    // Cleared in each pass so that a forced answer does not carry over to what runs next.
    zor::testing::ClearForcedTaskRefusal();
  }
}

}  // namespace
