// The target-segment cursor: which model's segment is served next, what is skipped, the step
// schedule, the taken marks and the run length.

#include <gtest/gtest.h>

#include "find/queue_fixture.h"
#include "find/target_segment_cursor.h"

namespace {

using zkeltest::QueueFixture;

// Serves target segments one at a time from several per-model lists. Tests fill the fixture's
// record with lists and a step schedule, build a cursor on the record and settings, and call Next
// with a mask of active models. The cursor holds a position for each list, and Next serves the
// segment of the model whose next usable one weighs most. Taken marks live on the segments, which
// lists can share, so serving one model affects the others. A served segment is marked at the
// following call, not at once.
class TargetSegmentCursorTest : public QueueFixture {
 protected:
  CTargetSegmentCursor MakeCursor() { return CTargetSegmentCursor(&record, settings.get()); }
};

TEST_F(TargetSegmentCursorTest, WithEveryModelInactiveNothingIsServedAndNothingMoves) {
  CTargetSegment& a = AddSegment({5, 0});
  CTargetSegment& b = AddSegment({0, 7});
  FillRecord({{&a}, {&b}}, {10});
  CTargetSegmentCursor cursor(&record, settings.get());
  // The last two masks are shorter than the model count: a model without an entry counts as
  // inactive.
  for (const auto& mask : {Mask({0, 0}), Mask({}), Mask({0})}) {
    EXPECT_TRUE(cursor.AtEnd(mask));
    // Starts non-null to show that a failed Next writes nullptr and does not leave the caller's
    // old segment in place.
    CTargetSegment* served = &a;
    EXPECT_FALSE(cursor.Next(&served, mask));
    EXPECT_EQ(served, nullptr);
  }
  // No list was given up: the models still have their segments once active.
  EXPECT_EQ(cursor.GetPosition(0), 0);
  EXPECT_EQ(cursor.GetPosition(1), 0);
  EXPECT_FALSE(cursor.AtEnd(Mask({1, 0})));
}

TEST_F(TargetSegmentCursorTest, TheHeaviestNextSegmentIsServedTheLaterModelOnTies) {
  CTargetSegment& a = AddSegment({4, 0, 0});
  CTargetSegment& b = AddSegment({0, 9, 0});
  CTargetSegment& c = AddSegment({0, 0, 9});
  CTargetSegment& d = AddSegment({0, 3, 0});
  FillRecord({{&a}, {&b, &d}, {&c}}, {10});
  CTargetSegmentCursor cursor(&record, settings.get());
  const auto all = Mask({1, 1, 1});
  CTargetSegment* served = nullptr;
  // The first choice is between 4, 9 and 9, and the tie goes to the later model, so c comes before
  // b. Then a with 4 beats d with 3.
  const CTargetSegment* expected[] = {&c, &b, &a, &d};
  for (const CTargetSegment* e : expected) {
    ASSERT_TRUE(cursor.Next(&served, all));
    EXPECT_EQ(served, e);
  }
  EXPECT_FALSE(cursor.Next(&served, all));
  EXPECT_EQ(served, nullptr);
  EXPECT_TRUE(cursor.AtEnd(all));
  // Four calls served a segment and the fifth found none; that one is counted too.
  EXPECT_EQ(cursor.GetCallCount(), 5);
}

TEST_F(TargetSegmentCursorTest, ANextSegmentOfNoWeightGivesTheModelUp) {
  CTargetSegment& a = AddSegment({0, 0});
  CTargetSegment& b = AddSegment({6, 0});
  CTargetSegment& c = AddSegment({0, -4});
  FillRecord({{&a, &b}, {&c}}, {10});
  CTargetSegmentCursor cursor(&record, settings.get());
  CTargetSegment* served = &a;
  // Model 1's negative weight never wins; model 0's weight 0 does, and gives model 0 up.
  EXPECT_FALSE(cursor.Next(&served, Mask({1, 1})));
  EXPECT_EQ(served, nullptr);
  // Position 2 is the end of the list: b is passed over although it weighs 6. Giving up at the
  // first weightless segment loses nothing only when a list runs from heavy to light.
  EXPECT_EQ(cursor.GetPosition(0), 2);
  // Only model 1 is left: its negative weight gives it up too, so the loop always ends.
  EXPECT_FALSE(cursor.AtEnd(Mask({1, 1})));
  EXPECT_FALSE(cursor.Next(&served, Mask({1, 1})));
  EXPECT_EQ(cursor.GetPosition(1), 1);
  EXPECT_TRUE(cursor.AtEnd(Mask({1, 1})));
  EXPECT_FALSE(b.IsTaken());
}

TEST_F(TargetSegmentCursorTest, UnusableSegmentsAreSkippedPerModel) {
  CTargetSegment& used = AddSegment({9, 8});
  GiveCounters(used, {0, 1});
  used.pairScores[0] = 1;
  CChainCorrespondence& c = *counters.back();
  // A segment is usable for a model while its count does not exceed that model's allowance, so the
  // same count of 1 rules it out for model 0 and not for model 1.
  c.firstValues[0] = 1;  // above model 0's allowance of 0
  c.firstValues[1] = 1;  // at model 1's allowance of 1
  CTargetSegment& consumed = AddSegment({20, 0});
  // Being consumed counts for the segment itself. With its weight of 20 it would otherwise be
  // served first.
  consumed.SetConsumed(true);
  CTargetSegment& plain = AddSegment({2, 0});
  FillRecord({{&consumed, &used, &plain}, {&used}}, {10});
  CTargetSegmentCursor cursor(&record, settings.get());
  CTargetSegment* served = nullptr;
  ASSERT_TRUE(cursor.Next(&served, Mask({1, 1})));
  EXPECT_EQ(served, &used);  // served to model 1; model 0 skipped it
  // Model 0 moved past two unusable segments although model 1 won the call. It now stands at
  // plain, which has not been served yet.
  EXPECT_EQ(cursor.GetPosition(0), 2);
  EXPECT_EQ(cursor.GetPosition(1), 1);
  ASSERT_TRUE(cursor.Next(&served, Mask({1, 1})));
  EXPECT_EQ(served, &plain);
}

TEST_F(TargetSegmentCursorTest, TheServedSegmentIsMarkedTakenAtTheNextCall) {
  CTargetSegment& a = AddSegment({5, 5});
  CTargetSegment& b = AddSegment({3, 0});
  FillRecord({{&a, &b}, {&a}}, {10});
  CTargetSegmentCursor cursor(&record, settings.get());
  CTargetSegment* served = nullptr;
  ASSERT_TRUE(cursor.Next(&served, Mask({1, 1})));
  EXPECT_EQ(served, &a);
  EXPECT_FALSE(a.IsTaken());
  // Taken now, so model 0 skips it too.
  ASSERT_TRUE(cursor.Next(&served, Mask({1, 1})));
  EXPECT_TRUE(a.IsTaken());
  EXPECT_EQ(served, &b);
  // b has been served but not marked yet; the end is reached because both positions are past their
  // lists.
  EXPECT_TRUE(cursor.AtEnd(Mask({1, 1})));
}

TEST_F(TargetSegmentCursorTest, TheScheduleMovesOnAfterItsEntryAndStaysAtTheLastStep) {
  std::vector<CTargetSegment*> list;
  for (int i = 0; i < 7; ++i) list.push_back(&AddSegment({10 - i}));
  FillRecord({list}, {3, 2});
  CTargetSegmentCursor cursor(&record, settings.get());
  CTargetSegment* served = nullptr;
  // The third segment fills the first entry of 3, so the step becomes 1 and the count restarts at
  // 0. The last entry of 2 then repeats: its count runs 1, 0, 1, 0 while the step stays at 1.
  const std::int64_t stepAfter[] = {0, 0, 1, 1, 1, 1, 1};
  const std::int64_t deliveredAfter[] = {1, 2, 0, 1, 0, 1, 0};
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(cursor.Next(&served, Mask({1})));
    EXPECT_EQ(record.GetCurrentBin(), stepAfter[i]) << i;
    EXPECT_EQ(cursor.deliveredInStep, deliveredAfter[i]) << i;
  }
}

TEST_F(TargetSegmentCursorTest, TheRunLengthCountsTheFollowingSegmentsNearTheServedWeight) {
  CTargetSegment& a = AddSegment({100});
  CTargetSegment& b = AddSegment({99});
  CTargetSegment& c = AddSegment({98});
  CTargetSegment& d = AddSegment({97});
  CTargetSegment& e = AddSegment({99});
  FillRecord({{&a, &b, &c, &d, &e}}, {10});
  struct Case {
    bool on;
    double fraction;
    std::int64_t runLength;
  };
  // With 0.98 the bound is 98, so 99 and 98 count and 97 ends the run; the later 99 is not
  // reached. With 0.5 the four followers count, and with 1.0 none does.
  for (const Case& k : {Case{false, 0.98, 0}, Case{true, 0.98, 2}, Case{true, 0.5, 4}, Case{true, 1.0, 0}}) {
    settings->SetRunMeasurement(k.on);
    settings->SetRunFraction(k.fraction);
    CTargetSegmentCursor cursor(&record, settings.get());
    CTargetSegment* served = nullptr;
    ASSERT_TRUE(cursor.Next(&served, Mask({1})));
    EXPECT_EQ(cursor.GetRunLength(), k.runLength) << k.on << " " << k.fraction;
    // The segments outlive the cursor of each case, so a flag left on a would carry over into the
    // next one.
    a.flags[0] = 0;
  }
}

TEST_F(TargetSegmentCursorTest, RewindGoesBackToTheStartOfOneOrEveryList) {
  CTargetSegment& a = AddSegment({5, 0});
  CTargetSegment& b = AddSegment({0, 4});
  FillRecord({{&a}, {&b}}, {10});
  CTargetSegmentCursor cursor(&record, settings.get());
  CTargetSegment* served = nullptr;
  ASSERT_TRUE(cursor.Next(&served, Mask({1, 1})));
  ASSERT_TRUE(cursor.Next(&served, Mask({1, 1})));
  // An index rewinds that model's list alone and -1 rewinds every list. The checks look at
  // positions, not at the taken marks the segments may still carry.
  cursor.Rewind(1);
  EXPECT_EQ(cursor.GetPosition(0), 1);
  EXPECT_EQ(cursor.GetPosition(1), 0);
  cursor.Rewind(-1);
  EXPECT_EQ(cursor.GetPosition(0), 0);
  cursor.Rewind(7);  // beyond the models: nothing
  EXPECT_EQ(cursor.GetPosition(0), 0);
}

TEST_F(TargetSegmentCursorTest, CountsBeyondTheListedSegmentsAreCut) {
  CTargetSegment& a = AddSegment({5});
  FillRecord({{&a}}, {10});
  // Written before the cursor is built. The second Next must report the end after the one listed
  // segment instead of reading on to a count of 4.
  record.FirstValues()[0] = 4;  // more than the slot holds
  CTargetSegmentCursor cursor(&record, settings.get());
  CTargetSegment* served = nullptr;
  ASSERT_TRUE(cursor.Next(&served, Mask({1})));
  EXPECT_FALSE(cursor.Next(&served, Mask({1})));
  EXPECT_TRUE(cursor.AtEnd(Mask({1})));
}

}  // namespace
