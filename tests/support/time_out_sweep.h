// A time-out placed at every read of the host clock a find makes: the clock moves 1 ms a read,
// so that a time limit of n ms expires at about the n-th read, wherever in the find that read
// lies (the edge extraction, the candidate building, each pass of the fits).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "zor/testing.h"

namespace zkeltest {

struct CTimedFind {
  bool timedOut = false;
  std::vector<std::array<double, 3>> poses;  // per occurrence: its centre and size
};

// find(limit) runs the find with the time limit (ms) and answers its time-out flag and its
// occurrences. With no limit reached the find gives `all` occurrences; cut short at any read, it
// reports the time-out and only occurrences it had fully verified: each is one of the full find's,
// to the bit. Answers the number of reads.
inline std::int64_t ExpectATimeOutAtEveryClockRead(const std::function<CTimedFind(double)>& find, std::int64_t all) {
  zor::testing::SetClock(0.0);
  zor::testing::SetClockStepPerRead(0.001);
  zor::testing::ResetCallCounts();
  const CTimedFind full = find(1e9);
  const auto reads = static_cast<std::int64_t>(zor::testing::CallCount(1824));
  EXPECT_FALSE(full.timedOut);
  EXPECT_EQ(static_cast<std::int64_t>(full.poses.size()), all);
  EXPECT_GT(reads, 2);
  std::int64_t timedOut = 0;
  for (std::int64_t n = 0; n < reads; ++n) {
    zor::testing::SetClock(0.0);
    zor::testing::SetClockStepPerRead(0.001);
    const CTimedFind cut = find(static_cast<double>(n));
    if (cut.timedOut) ++timedOut;
    if (!cut.timedOut) {
      EXPECT_EQ(cut.poses.size(), full.poses.size()) << "limit " << n << " ms";
    }
    for (const auto& pose : cut.poses) {
      bool known = false;
      for (const auto& f : full.poses) known = known || pose == f;
      EXPECT_TRUE(known) << "limit " << n << " ms: an occurrence at " << pose[0] << ", " << pose[1]
                         << " the full find does not report";
    }
  }
  zor::testing::ReleaseClock();
  // Every limit short of the reads the find needs ends it early (the last reads may come after
  // the last poll).
  EXPECT_GE(timedOut, reads - 3);
  return reads;
}

}  // namespace zkeltest
