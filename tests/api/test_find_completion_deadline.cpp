// A find that times out completes the occurrences it has found only for a short grace past its
// deadline: the final refit of the rest is not started, so on pictures where each refit is slow
// the find still ends close to its time-out. The host timer is stepped per read, so that the
// deadline passes at a chosen point of the search (no timing is measured).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

class FindCompletionDeadlineTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(FindCompletionDeadlineTest, AFindPastItsDeadlineCompletesOnlyWithinTheGrace) {
  const zor::ZorId target =
      zkeltest::RenderObjectScene(640, 480, {{170.3, 130.6, 30.0}, {440.7, 160.2, 200.0}, {300.4, 370.8, 0.0}});
  struct Case {
    const char* what;
    double step;  // seconds the timer moves on at each read
    std::size_t found;
  };
  // With 0.3 s a read the search passes its 2 s deadline after a few segments, and the first read
  // after that is already past the grace (0.1 s): the pose found by then is not refitted, so it is
  // not reported (without the grace it was).
  for (const Case& c : {Case{"in time", 0.0, 3}, Case{"past the deadline and the grace", 0.3, 0}}) {
    SCOPED_TRACE(c.what);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      zkeltest::CObjectFind find(Z_GEOMETRIC);
      find.DefineOverTheTurn();
      find.Preprocess();
      zor::testing::SetClock(100.0);
      zor::testing::SetClockStepPerRead(c.step);
      find.Run(target);
      zor::testing::ReleaseClock();
      EXPECT_EQ(find.Found().size(), c.found);
    });
  }
  zor::FreeBuffer(target);
}

}  // namespace
