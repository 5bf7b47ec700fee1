// The occurrence ranking and the final list: equivalence of scores, the rank order and its re-sort,
// the separation pass, and the final array within the limits.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "settings/search_settings.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "find/occurrence_fixture.h"
#include "support/calibrations.h"
#include "zor/calibration.h"

namespace {

using zkeltest::CFindTestModel;
using zkeltest::OccurrenceFixture;

// Each test adds its models first, then calls Build, and only then makes poses, which name their
// model by its index in the order of adding. The tests call the evaluator's steps directly and
// read the outcome from the pose states and the order of the list.
class OccurrenceRankingTest : public OccurrenceFixture {};

TEST_F(OccurrenceRankingTest, EquivalenceIsMutualWithinEachModelsTolerance) {
  struct Case {
    double a, b, ta, tb;
    bool equivalent;
  };
  const Case cases[] = {
      {0.80, 0.82, 0.05, 0.05, true},
      {0.80, 0.90, 0.05, 0.05, false},
      {0.80, 0.84, 0.06, 0.04, false},  // within a's tolerance of b, b not within b's of a
      {0.80, 0.80, 0.0, 0.0, true},     // a tolerance of 0: only equal values
      {0.80, 0.8000001, 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so the models, edge sets and evaluator of the previous case
    // have to go first. Otherwise indices 0 and 1 below would still mean the first case's models
    // and tolerances.
    owned.clear();
    models.RemoveAll();
    edgeSets.RemoveAll();
    evaluator.reset();
    AddScoredModel(c.ta, c.ta);
    AddScoredModel(c.tb, c.tb);
    Build();
    CCandidatePose* a = MakePose(0, c.a, c.a);
    CCandidatePose* b = MakePose(1, c.b, c.b);
    // Each pose carries the same number as score and target score, so the three comparisons must
    // agree on every case.
    EXPECT_EQ(evaluator->ScoresAreEquivalent(a, b), c.equivalent) << c.a << " " << c.b;
    EXPECT_EQ(evaluator->TargetScoresAreEquivalent(a, b), c.equivalent);
    EXPECT_EQ(evaluator->SavedScoresAreEquivalent(a, b), c.equivalent);
    // The swapped call matters where the two models' tolerances differ: a check against the first
    // argument's tolerance alone would change its answer with the order.
    EXPECT_EQ(evaluator->ScoresAreEquivalent(b, a), c.equivalent);
  }
}

TEST_F(OccurrenceRankingTest, EquivalentScoresRankByTargetScoreThenByThePlainOrSavedScores) {
  AddScoredModel(0.05, 0.05);
  Build();
  // Equivalent scores, target scores apart: the target score decides, both ways.
  CCandidatePose* low = MakePose(0, 0.82, 0.60);
  CCandidatePose* high = MakePose(0, 0.80, 0.90);
  // The return value is 0 here although the pose does go in, as the list check below shows. A 0
  // therefore does not by itself mean that nothing was inserted.
  EXPECT_EQ(evaluator->InsertOccurrenceRanked(low), 0);
  EXPECT_EQ(evaluator->InsertOccurrenceRanked(high), 1);
  EXPECT_EQ(evaluator->InsertOccurrenceRanked(high), 0);  // listed already
  // The list runs from the lowest rank to the highest. The high pose stands last despite its lower
  // plain score, 0.80 against 0.82, because its target score is 0.90 against 0.60.
  EXPECT_EQ(Listed(), (std::vector<CCandidatePose*>{low, high}));
  EXPECT_TRUE(evaluator->OccurrenceRanksBelow(low, high));
  EXPECT_FALSE(evaluator->OccurrenceRanksBelow(high, low));

  // Both pairs equivalent: the insertion goes by the plain scores, the order test by the saved.
  CCandidatePose* a = MakePose(0, 0.81, 0.80);
  // Plain and target scores are mirrored and only 0.01 apart, so neither pair decides under the
  // tolerance of 0.05. The saved scores set next, 0.50 and 0.70, are far enough apart to decide
  // the order test, and they point the opposite way to the plain scores used on insertion.
  CCandidatePose* b = MakePose(0, 0.80, 0.81);
  a->savedScore = 0.50;
  b->savedScore = 0.70;
  evaluator->occurrences.RemoveAll();
  EXPECT_EQ(evaluator->InsertOccurrenceRanked(b), 0);
  EXPECT_EQ(evaluator->InsertOccurrenceRanked(a), 1);  // 0.81 >= 0.80
  EXPECT_TRUE(evaluator->OccurrenceRanksBelow(a, b));  // saved 0.50 <= 0.70
  // All four equivalent: the saved target scores.
  b->savedScore = 0.50;
  a->savedTargetScore = 0.9;
  b->savedTargetScore = 0.4;
  // With the saved scores now equal as well, only the saved target scores, 0.9 and 0.4, are left
  // to separate the two, and b ranks below a.
  EXPECT_FALSE(evaluator->OccurrenceRanksBelow(a, b));
  EXPECT_TRUE(evaluator->OccurrenceRanksBelow(b, a));
}

TEST_F(OccurrenceRankingTest, PruneAndSortKeepsAnOrderedListAndOtherwiseSortsTheLiveOnes) {
  AddScoredModel();
  Build();
  std::vector<CCandidatePose*> p;
  const double scores[] = {0.6, 0.7, 0.8};
  for (double s : scores) {
    p.push_back(MakePose(0, s, s));
    p.back()->state = kPoseCertain;
    evaluator->occurrences.AppendPayload(p.back());
  }
  // At 0.99 in front of 0.6 this pose would break the ascending order if it counted. The list is
  // still taken as ordered, since the check passes over rejected poses.
  CCandidatePose* rejected = MakePose(0, 0.99, 0.99);
  rejected->state = kPoseRejected;
  // With the cursor on the sentinel, inserting after it puts the pose at the head of the list.
  evaluator->occurrences.SetCursor(evaluator->occurrences.GetSentinel());
  evaluator->occurrences.InsertPayloadAfterCursor(rejected);  // in front; not looked at
  // The node is remembered, not just the pose, to show that an ordered list keeps its nodes in
  // place.
  auto* firstNode = evaluator->occurrences.GetFirst();
  evaluator->PruneAndSortOccurrences();
  EXPECT_EQ(evaluator->occurrences.GetFirst(), firstNode);  // untouched
  EXPECT_EQ(Listed(), (std::vector<CCandidatePose*>{rejected, p[0], p[1], p[2]}));

  // Out of order: the live poses ascending in front, the others behind in their order.
  CCandidatePose* suspended = MakePose(0, 0.1, 0.1);
  suspended->state = kPoseSuspended;
  CCandidatePose* dropped = MakePose(0, 0.65, 0.65);
  dropped->state = kPoseDropped;
  evaluator->occurrences.RemoveAll();
  for (CCandidatePose* pose : {p[2], rejected, p[0], suspended, dropped, p[1]}) {
    evaluator->occurrences.AppendPayload(pose);
  }
  evaluator->PruneAndSortOccurrences();
  // A dropped pose still counts as live and is sorted in by its 0.65, between 0.6 and 0.7. The
  // suspended one goes behind in spite of its lowest score, 0.1, and follows the rejected one
  // because it did so before.
  EXPECT_EQ(Listed(), (std::vector<CCandidatePose*>{p[0], dropped, p[1], p[2], rejected, suspended}));
}

TEST_F(OccurrenceRankingTest, ModelsWithoutSeparationsSuspendEveryLowerPose) {
  CFindTestModel& model = AddScoredModel();
  // The value -9999 switches a separation test off. With all four off nothing can set two poses of
  // this model apart, so even those 100 pixels from each other conflict.
  model.SetMinSeparations(-9999.0, -9999.0, -9999.0, -9999.0);
  AddScoredModel();  // apart by default
  Build();
  CPosePtrArray list;
  std::vector<CCandidatePose*> own;
  for (int i = 0; i < 3; ++i) own.push_back(MakeClassified(0, 0.91 + 0.02 * i, 0.95, 100.0 * i, 0.0));
  CCandidatePose* other = MakeClassified(1, 0.92, 0.95, 0.0, 0.0);
  // The list is handed over in ascending order of score: 0.91, 0.92, 0.93, 0.95.
  for (CCandidatePose* pose : {own[0], other, own[1], own[2]}) list.Append(pose);
  evaluator->EnforceSeparation(&list);
  EXPECT_EQ(own[2]->state, static_cast<std::uint32_t>(kPoseCertain));  // the highest stays
  EXPECT_EQ(own[1]->state, static_cast<std::uint32_t>(kPoseSuspended));
  // own[0] skips the suspended own[1] and meets the highest, which is never suspended.
  EXPECT_EQ(own[0]->state, static_cast<std::uint32_t>(kPoseSuspended));
  // Suspending a pose also changes the status of the candidate it came from.
  EXPECT_EQ(own[1]->queueEntry->status, static_cast<std::uint32_t>(kCandidateOutOfRange));
  // This pose lies exactly on own[0] and scores below two poses of the other model, yet it stays,
  // because separation is enforced only between poses of one model.
  EXPECT_EQ(other->state, static_cast<std::uint32_t>(kPoseCertain));
}

TEST_F(OccurrenceRankingTest, ASuspendedPoseIsResumedOnceNoHigherPoseIsTooClose) {
  CFindTestModel& model = AddScoredModel();
  model.SetBox(0.0, 0.0, 20.0, 20.0);
  model.SetMinSeparations(0.5, 0.5, -9999.0, -9999.0);  // 10 pixels
  Build();
  CCandidatePose* low = MakeClassified(0, 0.92, 0.95, 0.0, 0.0);
  CCandidatePose* high = MakeClassified(0, 0.95, 0.95, 5.0, 0.0);
  CPosePtrArray list;
  list.Append(low);
  list.Append(high);
  evaluator->EnforceSeparation(&list);
  EXPECT_EQ(low->state, static_cast<std::uint32_t>(kPoseSuspended));
  // The higher pose moves away: the lower one is resumed (and re-classified).
  high->m_forward.Row(0)[2] = 30.0;
  evaluator->EnforceSeparation(&list);
  EXPECT_EQ(low->state, static_cast<std::uint32_t>(kPoseCertain));
  // A higher pose that is itself suspended does not count.
  CCandidatePose* top = MakeClassified(0, 0.97, 0.95, 31.0, 0.0);
  list.Append(top);
  evaluator->EnforceSeparation(&list);
  EXPECT_EQ(high->state, static_cast<std::uint32_t>(kPoseSuspended));
  EXPECT_EQ(low->state, static_cast<std::uint32_t>(kPoseCertain));  // high is suspended: not compared
}

TEST_F(OccurrenceRankingTest, SeparationTestsScaleAngleAndSize) {
  CFindTestModel& model = AddScoredModel();
  model.SetBox(0.0, 0.0, 10.0, 20.0);
  Build();
  CCandidatePose* a = MakePose(0, 0.9, 0.9);
  CCandidatePose* b = MakePose(0, 0.9, 0.9);
  struct Case {
    double sepX, sepY, sepAngle, sepScale;
    double scaleA, angleA, dx, dy;
    bool separated;
  };
  const double no = -9999.0;
  // The box is 10 by 20, so a factor of 0.5 asks for 5 pixels in x but 10 in y. For scale, 1 / 1.1
  // is about 0.909: 0.9 lies outside the band and 1.05 inside it. An angle of 6.0 wraps to about
  // -0.28, short of the 0.5 needed.
  const Case cases[] = {
      {no, no, no, 1.1, 1.1, 0.0, 0.0, 0.0, true},     // r >= s
      {no, no, no, 1.1, 0.9, 0.0, 0.0, 0.0, true},     // r <= 1 / s
      {no, no, no, 1.1, 1.05, 0.0, 0.0, 0.0, false},
      {no, no, 0.5, no, 1.0, 0.6, 0.0, 0.0, true},
      {no, no, 0.5, no, 1.0, 6.0, 0.0, 0.0, false},    // wrapped: 6 - 2 pi
      {0.5, no, no, no, 1.0, 0.0, 5.0, 0.0, true},     // 0.5 x 10 <= 5
      {0.5, no, no, no, 1.0, 0.0, 4.9, 100.0, false},  // y not used
      {no, 0.5, no, no, 1.0, 0.0, 0.0, 10.0, true},
      {no, no, no, no, 1.0, 3.0, 99.0, 99.0, false},
  };
  for (const Case& c : cases) {
    model.SetMinSeparations(c.sepX, c.sepY, c.sepAngle, c.sepScale);
    a->m_scale = c.scaleA;
    a->m_angle = c.angleA;
    EXPECT_EQ(evaluator->AreSeparated(a, b, c.dx, c.dy, 0.0, 0.0), c.separated)
        << c.sepX << " " << c.sepY << " " << c.sepAngle << " " << c.sepScale;
  }
}

TEST_F(OccurrenceRankingTest, OnACalibratedTargetSeparationComparesPixelPositions) {
  // A pixel is half a world unit: two poses 8 world units apart lie 16 pixels apart.
  zkeltest::CalibrationSet calibrations;
  zor::AffineMap map;
  map.xx = 0.5;
  map.yy = 0.5;
  settings->SetCalibrationCarrier(calibrations.Make(map));
  CFindTestModel& model = AddScoredModel();
  model.SetBox(0.0, 0.0, 20.0, 20.0);
  model.SetMinSeparations(0.6, -9999.0, -9999.0, -9999.0);  // 12 pixels
  Build();
  CCandidatePose* low = MakeClassified(0, 0.92, 0.95, 0.0, 0.0);
  CCandidatePose* high = MakeClassified(0, 0.95, 0.95, 8.0, 0.0);
  CPosePtrArray list;
  list.Append(low);
  list.Append(high);
  evaluator->EnforceSeparation(&list);
  EXPECT_EQ(low->state, static_cast<std::uint32_t>(kPoseCertain));
  // The evaluator is not rebuilt, so the pass must pick up the changed calibration by itself. The
  // same 8 units now count as 8 pixels, below the 12 required.
  settings->SetCalibrationCarrier(0);  // 8 pixels apart
  evaluator->EnforceSeparation(&list);
  EXPECT_EQ(low->state, static_cast<std::uint32_t>(kPoseSuspended));
}

TEST_F(OccurrenceRankingTest, TheFinalArrayKeepsTheLimitsAndOnlyFoundPosesHighestFirst) {
  CFindTestModel& first = AddScoredModel();
  first.SetNumberOfOccurrences(2);
  // A factor of 0.01 on a box of 10 is 0.1 pixel, while the poses stand 40 apart. Separation
  // therefore suspends none of them and the limits alone shorten the result.
  first.SetMinSeparations(0.01, 0.01, -9999.0, -9999.0);
  CFindTestModel& second = AddScoredModel();
  second.SetNumberOfOccurrences(3);
  second.SetMinSeparations(0.01, 0.01, -9999.0, -9999.0);
  first.SetBox(0.0, 0.0, 10.0, 10.0);
  second.SetBox(0.0, 0.0, 10.0, 10.0);
  // The total of 4 is below the 2 + 3 the models allow together, so both kinds of limit come into
  // play.
  settings->SetNumberOfOccurrences(4);
  Build();
  ASSERT_EQ(evaluator->totalLimit, 4);
  const double scores[2][4] = {{0.95, 0.93, 0.97, 0.3}, {0.96, 0.92, 0.94, 0.91}};
  for (int m = 0; m < 2; ++m) {
    for (int i = 0; i < 4; ++i) {
      CCandidatePose* pose = MakeClassified(m, scores[m][i], 0.95, 40.0 * i, 40.0 * m);
      pose->finalPassMark = 1;  // refitted already
    }
  }
  evaluator->UpdateOccurrenceBudget();
  CPosePtrArray result;
  evaluator->CollectResults(result);
  ASSERT_EQ(result.GetSize(), 4);
  std::int64_t perModel[2] = {0, 0};
  for (std::int64_t i = 0; i < result.GetSize(); ++i) {
    ++perModel[result[i]->m_modelIndex];
    const std::uint32_t s = result[i]->state;
    // These three states count as found; a pose in any other state must not reach the result.
    EXPECT_TRUE(s == kPoseCertain || s == kPoseWaiting || s == kPoseConfirmed);
    if (i > 0) {
      EXPECT_GE(result[i - 1]->m_score, result[i]->m_score);
    }
  }
  EXPECT_LE(perModel[0], 2);
  EXPECT_LE(perModel[1], 3);
  EXPECT_EQ(result[0]->m_score, 0.97);
}

TEST_F(OccurrenceRankingTest, WithTheTotalFoundNoRejectedPoseIsReadmitted) {
  CFindTestModel& model = AddScoredModel();
  model.SetNumberOfOccurrences(1);
  Build();
  CCandidatePose* found = MakeClassified(0, 0.95, 0.95);
  found->finalPassMark = 1;
  CCandidatePose* rejected = MakeClassified(0, 0.45, 0.45, 50.0, 50.0);  // above half the acceptance
  ASSERT_EQ(rejected->state, static_cast<std::uint32_t>(kPoseRejected));
  evaluator->UpdateOccurrenceBudget();
  // This is the precondition of the test: one pose found against a limit of one leaves no room, so
  // the rejected pose must stay out even though its score would make it eligible.
  ASSERT_EQ(evaluator->foundTotal, evaluator->totalLimit);
  CPosePtrArray result;
  evaluator->CollectResults(result);
  EXPECT_EQ(rejected->state, static_cast<std::uint32_t>(kPoseRejected));
  ASSERT_EQ(result.GetSize(), 1);
  EXPECT_EQ(result[0], found);
}

}  // namespace
