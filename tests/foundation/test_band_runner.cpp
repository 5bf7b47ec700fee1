// The band runner: grants, the refused-submission policies, and the calling-thread cases.
#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "foundation/band_runner.h"
#include "support/host_fixture.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

// Checks how many bands a runner is granted, where their bodies execute and what Run reports when
// submission is refused or nothing was granted. Each test starts a runner, optionally arms a
// failure in the task library, then runs a body that tallies into this record. Bands may run
// concurrently, which is why the tallies are atomic. The per-band counts show that a band ran
// once, and onCaller tells worker execution from execution on the calling thread.
struct CBandCounts {
  std::atomic<int> runs[16] = {};
  std::atomic<int> onCaller{0};
};

// A band outside 0 to 15 is left out of runs, which keeps the array access in bounds, yet still
// counts in onCaller when it runs on the calling thread.
void CountBand(CBandCounts& counts, std::int64_t band) {
  if (band >= 0 && band < 16) ++counts.runs[band];
  if (!zor::mp::OnWorkerThread()) ++counts.onCaller;
}

class BandRunnerTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ResetTaskLibrary();
    // Must follow the reset, and gives enough workers for the three bands that the tests below ask
    // for.
    zor::testing::SetWorkerCount(4);
  }
  void TearDown() override {
    // Drops settings such as the worker count before the host goes down, so they don't reach the
    // next test.
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }
  static int TotalRuns(const CBandCounts& counts) {
    int total = 0;
    for (const auto& r : counts.runs) total += r.load();
    return total;
  }
};

TEST_F(BandRunnerTest, GrantedBandsRunOnTheWorkersOncePerBody) {
  CBandRunner<CBandCounts> runner(CRefusedSubmission::kLeaveToCaller);
  ASSERT_EQ(runner.Start(3), 3);
  CBandCounts first, second;
  EXPECT_TRUE(runner.Run(CountBand, first));
  EXPECT_TRUE(runner.Run(CountBand, second));  // a second pass over the same bands
  for (int band = 0; band < 3; ++band) {
    EXPECT_EQ(first.runs[band].load(), 1);
    EXPECT_EQ(second.runs[band].load(), 1);
  }
  EXPECT_EQ(TotalRuns(first), 3);
  EXPECT_EQ(first.onCaller.load(), 0);
}

// With the bands granted but the submission refused, Run returns true only if it ran them itself.
// Under kLeaveToCaller it returns false with no body called, and the work is still to be done.
TEST_F(BandRunnerTest, RefusedSubmissionFollowsThePolicy) {
  struct Case {
    CRefusedSubmission policy;
    bool ran;
    int runsHere;
  };
  const Case cases[] = {{CRefusedSubmission::kRunBandsHere, true, 3}, {CRefusedSubmission::kLeaveToCaller, false, 0}};
  for (const Case& c : cases) {
    CBandRunner<CBandCounts> runner(c.policy);
    ASSERT_EQ(runner.Start(3), 3);
    // Armed after Start, so the grant of three stands and the refusal hits the submission made by
    // Run.
    zor::testing::FailNextSubmit();
    CBandCounts counts;
    EXPECT_EQ(runner.Run(CountBand, counts), c.ran);
    EXPECT_EQ(TotalRuns(counts), c.runsHere);
    EXPECT_EQ(counts.onCaller.load(), c.runsHere);
  }
}

TEST_F(BandRunnerTest, ACapturingLambdaRunsEveryBandOnTheWorkersAndOnTheCallingThread) {
  struct Case {
    bool refuseSubmission;
    int runsHere;
  };
  for (const Case& c : {Case{false, 0}, Case{true, 3}}) {
    SCOPED_TRACE(c.refuseSubmission ? "refused: bands run here" : "on the workers");
    CBandRunner<CBandCounts> runner(CRefusedSubmission::kRunBandsHere);
    ASSERT_EQ(runner.Start(3), 3);
    if (c.refuseSubmission) zor::testing::FailNextSubmit();
    std::atomic<std::int64_t> bandSum{0};
    std::int64_t weight = 10;  // captured by reference, read by every band
    CBandCounts counts;
    EXPECT_TRUE(runner.Run(
        [&bandSum, &weight](CBandCounts& record, std::int64_t band) {
          // Bands 0, 1 and 2 add 10, 20 and 30, which gives the 60 expected below whichever thread
          // runs them. The sum is atomic because workers may add at the same time.
          bandSum += weight * (band + 1);
          CountBand(record, band);
        },
        counts));
    EXPECT_EQ(bandSum.load(), 60);
    EXPECT_EQ(TotalRuns(counts), 3);
    EXPECT_EQ(counts.onCaller.load(), c.runsHere);
  }
}

// Even under kRunBandsHere a runner with no granted bands runs nothing and returns false: the
// policy covers a refused submission, not an empty grant.
TEST_F(BandRunnerTest, NothingGrantedLeavesTheWorkToTheCaller) {
  struct Case {
    const char* name;
    std::int64_t workers, wanted, refusal;
    bool failInit;
  };
  const Case cases[] = {
      {"one worker", 1, 4, 0, false},
      {"nothing wanted", 4, 0, 0, false},
      {"the host refuses tasks", 4, 4, 1, false},
      {"the group cannot be made", 4, 4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zor::testing::SetWorkerCount(c.workers);
    zor::testing::ForceTaskRefusal(c.refusal);
    // Has to be armed before Start, the call that is expected to come back with 0 here.
    if (c.failInit) zor::testing::FailNextGroupInit();
    CBandRunner<CBandCounts> runner(CRefusedSubmission::kRunBandsHere);
    EXPECT_EQ(runner.Start(c.wanted), 0);
    CBandCounts counts;
    EXPECT_FALSE(runner.Run(CountBand, counts));
    EXPECT_EQ(TotalRuns(counts), 0);
    // Lifts the refusal at the end of each pass so that it can't outlast its case.
    zor::testing::ClearForcedTaskRefusal();
  }
}

}  // namespace
