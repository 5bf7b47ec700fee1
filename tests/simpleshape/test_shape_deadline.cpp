/*
 * Checks how a shape find ends early: by its time limit, by a stop request or by a raised abort
 * word. The fixture pins the host clock at 100 s, so deadlines, remaining times and clock reads
 * come out as exact numbers. The tests set a deadline, move the clock or ask the context to stop,
 * then poll with Check(), which answers by throwing. The abort word carries state between polls: a
 * time-out raises it, later polls then leave the clock alone, and SetDeadline() clears it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_object_factory.h"
#include "support/host_fixture.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

class ShapeDeadlineTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    m_context.reset(static_cast<CShapeContextBase*>(CreateShapeObject(zor::kDefaultSystem, 0x10000, Z_DEFAULT, true)));
    // The clock counts seconds while limits are in milliseconds: 100 s plus a limit of 250 gives
    // the deadline 100250.
    zor::testing::SetClock(100.0);
  }
  // This is a running total, so a test takes it beforehand and compares the difference.
  static std::uint64_t ClockReads() { return zor::testing::CallCount(1824); }
  // Polls until the deadline throws; answers the number of polls that passed.
  static int PollsBeforeTimeOut(CShapeDeadline& deadline, int most) {
    for (int i = 0; i < most; ++i) {
      try {
        deadline.Check();
      } catch (const CSimpleShapeAlgoTimeoutException&) {
        return i;
      }
    }
    return most;
  }

  std::unique_ptr<CShapeContextBase> m_context;
};

class ShapeDeadlineThreadTest : public ShapeDeadlineTest {};

}  // namespace

TEST_F(ShapeDeadlineTest, TheDeadlineLiesTheTimeLimitAfterTheClock) {
  CShapeDeadline deadline(m_context.get());
  EXPECT_FALSE(deadline.IsActive());
  EXPECT_EQ(deadline.Deadline(), 1.7976931348623157e308);
  deadline.SetDeadline(250.0);
  EXPECT_TRUE(deadline.IsActive());
  EXPECT_EQ(deadline.Deadline(), 100250.0);
  EXPECT_EQ(deadline.RemainingMs(), 250.0);
  // An eighth of a second is exact in binary, so the remaining 125 ms can be compared with
  // EXPECT_EQ.
  zor::testing::AdvanceClock(0.125);
  EXPECT_NO_THROW(deadline.Check());
  EXPECT_EQ(deadline.RemainingMs(), 125.0);
  zor::testing::AdvanceClock(0.125);
  EXPECT_THROW(deadline.Check(), CSimpleShapeAlgoTimeoutException);  // at the deadline itself
  deadline.ClearActive();
  EXPECT_FALSE(deadline.IsActive());

  // A limit of -9999 means none; the largest double then serves as both deadline and remaining
  // time.
  deadline.SetDeadline(-9999.0);
  EXPECT_EQ(deadline.Deadline(), 1.7976931348623157e308);
  EXPECT_EQ(deadline.RemainingMs(), 1.7976931348623157e308);
  zor::testing::AdvanceClock(1e9);
  EXPECT_NO_THROW(deadline.Check());
  EXPECT_FALSE(deadline.IsAborted());
}

TEST_F(ShapeDeadlineTest, ALimitOfZeroThrowsAtTheFirstPollAndTheClockIsNotReadAgain) {
  CShapeDeadline deadline(m_context.get());
  deadline.SetDeadline(0.0);
  // Taken after SetDeadline(), whose own use of the clock must not be counted.
  const std::uint64_t reads = ClockReads();
  EXPECT_THROW(deadline.Check(), CSimpleShapeAlgoTimeoutException);
  EXPECT_EQ(ClockReads(), reads + 1);
  EXPECT_TRUE(deadline.IsAborted());
  EXPECT_TRUE(deadline.AbortWordEquals(1));
  EXPECT_EQ(deadline.RemainingMs(), 0.0);
  EXPECT_THROW(deadline.Check(), CSimpleShapeAlgoTimeoutException);
  EXPECT_TRUE(deadline.IsExpired());
  deadline.Poll();
  EXPECT_EQ(ClockReads(), reads + 1) << "an aborted find reads the clock no more";

  deadline.SetDeadline(10.0);  // a new deadline clears the abort word
  EXPECT_FALSE(deadline.IsAborted());
  EXPECT_NO_THROW(deadline.Check());
}

TEST_F(ShapeDeadlineTest, ATimeOutFallsOnTheReadThatPassesTheDeadline) {
  // Every clock read moves the clock on by 10 ms: the reads at 0, 10, 20 and 30 ms pass a limit
  // of 35 ms, the one at 40 ms ends the find.
  CShapeDeadline deadline(m_context.get());
  deadline.SetDeadline(35.0);
  // Set only after the deadline is placed, so the first poll still reads 0 ms.
  zor::testing::SetClockStepPerRead(0.01);
  EXPECT_EQ(PollsBeforeTimeOut(deadline, 10), 4);
  zor::testing::SetClockStepPerRead(0.0);
  EXPECT_EQ(deadline.RemainingMs(), 0.0);
}

TEST_F(ShapeDeadlineTest, AStopRequestAbortsWithoutReadingTheClock) {
  CShapeDeadline deadline(m_context.get());
  deadline.SetDeadline(-9999.0);
  EXPECT_FALSE(deadline.IsExpired()) << "the stop word is no part of the expiry test";
  m_context->RequestStop(0);
  EXPECT_FALSE(deadline.IsExpired());
  const std::uint64_t reads = ClockReads();
  EXPECT_THROW(deadline.Check(), CSimpleShapeAlgoTimeoutException);
  EXPECT_EQ(ClockReads(), reads);
  EXPECT_TRUE(deadline.IsAborted());

  // The edge extraction's own time-out raises the abort word; the next check throws.
  CShapeDeadline other(nullptr);
  other.SetDeadline(-9999.0);
  other.Abort();
  EXPECT_THROW(other.Check(), CSimpleShapeAlgoTimeoutException);
}

TEST_F(ShapeDeadlineThreadTest, AStopFromAnotherThreadEndsThePolling) {
  CShapeDeadline deadline(m_context.get());
  deadline.SetDeadline(-9999.0);
  // With no time limit set, the stop request is the only thing that ends the loop below; a missed
  // one would hang the test, not fail it.
  std::thread stopper([&] { m_context->RequestStop(1); });
  bool stopped = false;
  while (!stopped) {
    try {
      deadline.Check();
    } catch (const CSimpleShapeAlgoTimeoutException&) {
      stopped = true;
    }
  }
  stopper.join();
  EXPECT_TRUE(deadline.IsAborted());
}

TEST(ShapeDeadlineWordTest, TheAbortWordLiesAloneInItsCacheBlock) {
  CShapeDeadline deadline(nullptr);
  const auto address = reinterpret_cast<std::uintptr_t>(deadline.AbortWord().Address());
  const auto storage = reinterpret_cast<std::uintptr_t>(deadline.AbortWord().Storage());
  EXPECT_EQ(address % 128, 0u);
  // Room for 256 bytes holds a whole aligned block of 128 wherever it starts: storage 8 bytes past
  // a boundary puts the word at offset 120, and its block ends at 248.
  EXPECT_LE(address + 128, storage + 256);
}
