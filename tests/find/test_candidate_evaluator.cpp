// The candidate evaluator's loop on seeded candidates: limits and budget, the take in normal and
// drain mode, duplicates, the deadline, and the occurrence position with its range test.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "find/candidate_evaluator.h"
#include "find/candidate_fixture.h"
#include "find/candidate_pose.h"
#include "find/seed_candidates.h"
#include "foundation/exceptions.h"
#include "support/calibrations.h"
#include "zor/calibration.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zkeltest::CandidateFixture;
using zkeltest::CFindTestModel;

// An evaluator whose steps after the take only count and advance the host timer.
class CSteppedEvaluator : public CCandidateEvaluator {
 public:
  using CCandidateEvaluator::CCandidateEvaluator;

  // Replaces the real coarse fit. Setting coarseFitDone to 1 lets every candidate pass as fitted,
  // so what happens next depends on inRangeAnswer alone.
  void RefineCandidatePose() override {
    ++refined;
    if (clockStep > 0.0) zor::testing::AdvanceClock(clockStep);
    coarseFitDone = 1;
  }
  bool IsCandidateInRange() override { return inRangeAnswer; }
  // Leaves the pose untouched, so a test that needs a score must write m_score itself.
  void FitCandidatePose(CModelEdgeSet*, CTargetEdgeSet*, double, CCandidatePose*) override { ++fitted; }
  // Stores the tag on the current pose, which lets a test check that the first argument of
  // EvaluatePendingCandidates reaches this step.
  void ClassifyCandidate(std::int64_t tag, std::int64_t) override { currentPose->tag = tag; }
  // Counts passes, not poses, and empties both lists. A test that wants to see the list contents
  // must therefore look before this runs.
  void ApplySegmentMarks() override {
    ++marked;
    markList.SetSize(0, true, false);
    unmarkList.SetSize(0, true, false);
  }

  int refined = 0;
  int fitted = 0;
  int marked = 0;
  // Seconds added to the host clock per refined candidate; 0.0 leaves the clock alone.
  double clockStep = 0.0;
  bool inRangeAnswer = true;
};

class CandidateEvaluatorTest : public CandidateFixture {
 protected:
  // Seeds in the search image, apart unless at the same place.
  void Seed(CSeedCandidateTable& table, std::int64_t model, double x, double y = 0.0) {
    // The first two arguments are the same for every seed, so only the place tells two seeds of
    // one model apart.
    table.GetList(model)->SeedCandidate(0.0, 1.0, x, y, kSeedUnitsSearchImage);
  }
};

TEST_F(CandidateEvaluatorTest, LimitsAndTheTotalLimit) {
  struct Case {
    std::int64_t first;
    std::int64_t second;
    std::int64_t context;
    std::int64_t total;
  };
  // The total is the smaller of the models' sum and the context's limit. For 3 and 4 the sum is 7:
  // a context limit of 5 lowers it to 5, and one of 9 leaves it at 7. One unlimited model makes
  // the sum 0x7fffffff instead of overflowing when 2 is added.
  const Case cases[] = {
      {kAllOccurrences, 2, kAllOccurrences, 0x7fffffff},
      {kAllOccurrences, 2, 5, 5},
      {3, 4, kAllOccurrences, 7},
      {3, 4, 5, 5},
      {3, 4, 9, 7},
  };
  CFindTestModel& a = AddModel();
  CFindTestModel& b = AddModel();
  for (const Case& c : cases) {
    a.SetNumberOfOccurrences(c.first);
    b.SetNumberOfOccurrences(c.second);
    settings->SetNumberOfOccurrences(c.context);
    // Built inside the loop, after the three setters, so that each row gets an evaluator that has
    // seen its own limits.
    const CCandidateEvaluator evaluator(settings.get(), &models, &edgeSets, &target, nullptr);
    EXPECT_EQ(evaluator.totalLimit, c.total) << c.first << " " << c.second << " " << c.context;
    EXPECT_EQ(evaluator.limits[0], c.first == kAllOccurrences ? 0x7fffffff : c.first);
    EXPECT_EQ(evaluator.trackers.GetSize(), 0);  // no queue, no trackers
    EXPECT_EQ(evaluator.fitters.GetSize(), 2);
  }
}

TEST_F(CandidateEvaluatorTest, WithoutAQueueNothingIsTaken) {
  AddModel();
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, nullptr);
  // A missing queue counts as an empty one: the take returns false and EvaluateAll ends without
  // refining anything.
  EXPECT_FALSE(evaluator.TakeNextCandidate());
  evaluator.EvaluateAll();
  EXPECT_EQ(evaluator.refined, 0);
}

TEST_F(CandidateEvaluatorTest, FittersByModelTypeAndTheInitialCorrespondences) {
  // Type 8 must lead to the primitive fitter, while the second model keeps its default type and
  // gets the edge pose fitter.
  AddModel().SetType(8);
  AddModel();
  CFitCorrespondence entry;
  entry.pointIndex = 7;
  // A value unlike the default of 0, so that the check below can tell a field left out of the copy
  // from one that was copied.
  entry.targetPointIndex = 99;
  // Edge sets go with models by index: what is put in set 1 turns up in segmentWork[1]. It has to
  // be there before the evaluator is constructed.
  edgeSets.PayloadAtIndex(1).correspondences.Append(entry);
  const CCandidateEvaluator evaluator(settings.get(), &models, &edgeSets, &target, nullptr);
  EXPECT_NE(dynamic_cast<CPrimitiveFitter*>(evaluator.fitters[0]), nullptr);
  EXPECT_NE(dynamic_cast<CEdgePoseFitter*>(evaluator.fitters[1]), nullptr);
  ASSERT_EQ(evaluator.segmentWork.GetSize(), 2);
  ASSERT_EQ(evaluator.segmentWork[1].GetSize(), 1);
  EXPECT_EQ(evaluator.segmentWork[1][0].pointIndex, 7);
  EXPECT_EQ(evaluator.segmentWork[1][0].targetPointIndex, 0);  // only the first three fields
}

TEST_F(CandidateEvaluatorTest, ATakenRecordBecomesTheCurrentPose) {
  CFindTestModel& model = AddModel();
  model.FindValues().kindWord = zor::kDefault;
  model.SetPolarityModeValue(1);
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  Seed(table, 0, 10.0);
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  // With a queue the evaluator makes one tracker per model; without one it makes none.
  ASSERT_EQ(evaluator.trackers.GetSize(), 1);
  EXPECT_EQ(evaluator.trackers[0]->segmentCount, 1);
  ASSERT_TRUE(evaluator.TakeNextCandidate());
  CCandidatePose* pose = evaluator.GetCurrentPose();
  ASSERT_NE(pose, nullptr);
  EXPECT_EQ(pose->queueEntry, table.GetList(0)->GetSeed(0));
  // The pose does not carry the default word set on the model but the value it resolves to. In the
  // same way, polarity mode 1 on the model becomes -1 in the evaluator.
  EXPECT_EQ(pose->modelKind, 0x20000000);
  EXPECT_EQ(pose->serial, 0);
  EXPECT_EQ(pose->fitTolerance, 2.0);
  EXPECT_EQ(pose->m_positionX, 10.0);
  EXPECT_EQ(evaluator.polarity, -1);
  EXPECT_EQ(evaluator.inRange, 1);
  EXPECT_EQ(evaluator.poses.GetSize(), 1);
  // The pose's reference segment waits in the tracker's result list.
  EXPECT_EQ(evaluator.trackers[0]->GetSegments().GetResults().GetCount(), 1);
  EXPECT_FALSE(evaluator.TakeNextCandidate());
}

TEST_F(CandidateEvaluatorTest, ARecordOnAKnownCandidatesSegmentIsAbsorbed) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  Seed(table, 0, 10.0);
  Seed(table, 0, 10.0);  // the same place
  Seed(table, 0, 50.0);
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  ASSERT_TRUE(evaluator.TakeNextCandidate());
  // This one call consumes two records. The second seed lies on the first candidate's segment, so
  // it is marked absorbed, linked to the first record and passed over, and the third seed becomes
  // the current pose.
  ASSERT_TRUE(evaluator.TakeNextCandidate());
  CSeedCandidateList& list = *table.GetList(0);
  EXPECT_EQ(list.GetSeed(1)->status, static_cast<std::uint32_t>(kCandidateAbsorbed));
  EXPECT_EQ(list.GetSeed(1)->absorbedBy, list.GetSeed(0));
  EXPECT_EQ(evaluator.GetCurrentPose()->queueEntry, list.GetSeed(2));
  EXPECT_EQ(evaluator.poses.GetSize(), 2);  // none for the absorbed record
}

TEST_F(CandidateEvaluatorTest, WithTheTotalReachedTheTakeEndsAndEveryTrackerIsFlushed) {
  // The score of 0.95 set below lies above both 0.6 and 0.9, so the pose counts as found and as
  // confirmed.
  AddModel().SetAcceptanceValues(0.6, 0.9, 0.0, 0.0);
  AddModel();
  // One occurrence over all models is enough to end the take, although model 1 has not had a turn
  // yet.
  settings->SetNumberOfOccurrences(1);
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  Seed(table, 0, 10.0);
  Seed(table, 0, 50.0);
  Seed(table, 1, 90.0);
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  ASSERT_TRUE(evaluator.TakeNextCandidate());
  CCandidatePose* pose = evaluator.GetCurrentPose();
  pose->m_score = 0.95;
  evaluator.trackers[0]->Classify(pose);
  // Brings foundTotal and confirmedTotal up to date after the tracker has classified the pose. It
  // must run before the next take, which decides by these totals whether to go on.
  evaluator.UpdateOccurrenceBudget();
  EXPECT_EQ(evaluator.foundTotal, 1);
  EXPECT_EQ(evaluator.confirmedTotal, 1);
  // Read just before the failing take, so that the difference of 1 comes from that take's flush
  // alone. Model 1's tracker is flushed too, although none of its seeds was taken.
  const std::int64_t started[2] = {evaluator.trackers[0]->started, evaluator.trackers[1]->started};
  EXPECT_FALSE(evaluator.TakeNextCandidate());
  EXPECT_EQ(evaluator.trackers[0]->started, started[0] + 1);
  EXPECT_EQ(evaluator.trackers[1]->started, started[1] + 1);
  EXPECT_EQ(table.GetList(1)->taken[0], 0);  // nothing more was taken
  EXPECT_EQ(table.GetList(0)->taken[1], 0);
}

TEST_F(CandidateEvaluatorTest, InDrainModeAModelAtItsLimitEndsTheTakeAndDropsTheRecord) {
  // No limit is set here: the test relies on a new model reaching its limit with one occurrence.
  AddModel();
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  Seed(table, 0, 10.0);
  Seed(table, 0, 50.0);
  Seed(table, 1, 90.0);
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  ASSERT_TRUE(evaluator.TakeNextCandidate());  // model 0's first seed
  CCandidatePose* pose = evaluator.GetCurrentPose();
  pose->m_score = 0.95;
  evaluator.trackers[0]->Classify(pose);
  evaluator.UpdateOccurrenceBudget();
  // Switched on only now, so the first take still ran in normal mode.
  table.drainMode = true;
  table.nextModel = 0;  // model 0 first again
  EXPECT_FALSE(evaluator.TakeNextCandidate());
  // The record has left the queue, yet it has no status and no pose. In normal mode with the total
  // reached, the test above finds the next record still untaken.
  EXPECT_EQ(table.GetList(0)->taken[1], 1);
  EXPECT_EQ(table.GetList(0)->GetSeed(1)->status, 0u);  // dropped, not reported
  EXPECT_EQ(table.GetList(1)->taken[0], 0);
  EXPECT_EQ(evaluator.poses.GetSize(), 1);
  // Below the limit the drain take goes on with the next model.
  EXPECT_TRUE(evaluator.TakeNextCandidate());
  EXPECT_EQ(evaluator.GetCurrentPose()->queueEntry, table.GetList(1)->GetSeed(0));
}

TEST_F(CandidateEvaluatorTest, ATimeOutOfDisableNeverReadsTheTimer) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  for (int i = 0; i < 4; ++i) Seed(table, 0, 20.0 * i);
  settings->SetTimeout(-9999.0);
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  // Called after the settings and the evaluator are set up, so that only calls made by the loop
  // are counted.
  zor::testing::ResetCallCounts();
  evaluator.EvaluatePendingCandidates(7, 0);
  EXPECT_EQ(evaluator.refined, 4);
  EXPECT_EQ(evaluator.fitted, 4);
  EXPECT_EQ(evaluator.GetCurrentPose()->tag, 7);
  EXPECT_EQ(zor::testing::CallCount(1824), 0u);
  EXPECT_FALSE(settings->IsTimedOut());
  // The flag that marks a running evaluation must be down again once the loop has returned.
  EXPECT_FALSE(table.GetObject(0)->evaluationActive);
}

TEST_F(CandidateEvaluatorTest, TheLoopStopsAtTheFirstCandidateEvaluatedAtTheDeadline) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  for (int i = 0; i < 6; ++i) Seed(table, 0, 20.0 * i);
  // The clock must be set before StartDeadline, which adds the timeout of 3000 ms to the current
  // time of 100 s.
  zor::testing::SetClock(100.0);
  settings->SetTimeout(3000.0);
  settings->StartDeadline();  // 103 s
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  evaluator.clockStep = 1.0;
  evaluator.inRangeAnswer = false;  // the timer is read whether in range or not
  evaluator.EvaluatePendingCandidates(0, 0);
  // The clock reads 101, 102 and 103 s after the first three candidates. Reaching the deadline
  // exactly is enough to stop, so three of the six seeds stay in the queue.
  EXPECT_EQ(evaluator.refined, 3);
  // Candidates out of range are refined but never get the fine fit.
  EXPECT_EQ(evaluator.fitted, 0);
  EXPECT_TRUE(settings->IsTimedOut());
  // Once timed out, a further call stops after one candidate without reading the timer.
  zor::testing::ResetCallCounts();
  evaluator.EvaluatePendingCandidates(0, 0);
  // Even after the timeout a call still handles one candidate, because the loop tests for the end
  // after the work and not before it.
  EXPECT_EQ(evaluator.refined, 4);
  EXPECT_EQ(zor::testing::CallCount(1824), 0u);
}

TEST_F(CandidateEvaluatorTest, ConfirmedPosesAreReportedAndListedForMarking) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  Seed(table, 0, 10.0);
  Seed(table, 0, 50.0);
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  ASSERT_TRUE(evaluator.TakeNextCandidate());
  CCandidatePose* pose = evaluator.GetCurrentPose();
  pose->m_score = 0.7;
  pose->wait = 1;
  pose->state = kPoseWaiting;
  // The pose is put into the tracker by hand in the waiting state, so CountStates has to recount
  // before the flush can rely on the tracker's counts.
  evaluator.trackers[0]->GetCandidates().AppendPayload(pose);
  evaluator.trackers[0]->CountStates();
  evaluator.FlushModelOccurrences(0);
  EXPECT_EQ(pose->state, kPoseConfirmed);
  EXPECT_EQ(pose->queueEntry->status, static_cast<std::uint32_t>(kCandidateAccepted));
  EXPECT_EQ(evaluator.marked, 1);
  EXPECT_EQ(evaluator.foundTotal, 1);
  // A pose confirmed by a flush counts as found but not in confirmedTotal, unlike the pose with a
  // score of 0.95 that was classified in the test of the total limit.
  EXPECT_EQ(evaluator.confirmedTotal, 0);

  struct Case {
    std::uint32_t state;
    std::uint32_t status;
    bool marks;
  };
  // Certain and confirmed poses go to the mark list, all other states to the unmark list.
  // Readmitted and dropped poses share the demoted status, so the record alone does not tell them
  // apart.
  const Case cases[] = {{kPoseCertain, kCandidateCertain, true},    {kPoseConfirmed, kCandidateAccepted, true},
                        {kPoseWaiting, kCandidateWaiting, false},   {kPoseReadmitted, kCandidateDemoted, false},
                        {kPoseDropped, kCandidateDemoted, false}};
  for (const Case& c : cases) {
    // ReportStateChange only adds to the lists, so they are emptied for each row; otherwise the
    // sizes would add up over the cases.
    evaluator.markList.SetSize(0);
    evaluator.unmarkList.SetSize(0);
    pose->state = c.state;
    evaluator.ReportStateChange(pose);
    EXPECT_EQ(pose->queueEntry->status, c.status) << c.state;
    EXPECT_EQ(evaluator.markList.GetSize(), c.marks ? 1 : 0) << c.state;
    EXPECT_EQ(evaluator.unmarkList.GetSize(), c.marks ? 0 : 1) << c.state;
  }
}

TEST_F(CandidateEvaluatorTest, OccurrenceListRemovalAndSavedPoints) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  Seed(table, 0, 10.0);
  CSteppedEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  ASSERT_TRUE(evaluator.TakeNextCandidate());
  CCandidatePose* pose = evaluator.GetCurrentPose();
  // Two different scores show which set of points is in use: m_score becomes 0.8 with the saved
  // points and 0.6 with the current ones.
  pose->savedScore = 0.8;
  pose->lastScore = 0.6;
  evaluator.occurrences.AppendPayload(pose);
  // Listed twice on purpose: RemoveOccurrence must take out every entry of the pose, not just the
  // first.
  evaluator.occurrences.AppendPayload(pose);
  evaluator.RestoreSavedPoints(nullptr);
  EXPECT_TRUE(pose->IsUsingSaved());
  EXPECT_EQ(pose->m_score, 0.8);
  pose->UseCurrentPoints();
  EXPECT_EQ(pose->m_score, 0.6);
  evaluator.RemoveOccurrence(pose);
  EXPECT_EQ(evaluator.occurrences.GetCount(), 0);
}

TEST_F(CandidateEvaluatorTest, ACandidateWithoutEdgesFailsItsCoarseFit) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  Seed(table, 0, 10.0);
  // The real evaluator, not the stepped one, so that the actual coarse fit runs and finds no
  // edges.
  CCandidateEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
  EXPECT_NO_THROW(evaluator.EvaluateAll());
  EXPECT_EQ(evaluator.coarseFitDone, 0);
  // A failed coarse fit is reported through the record's status, not by an exception, and the pose
  // stays out of the collected results.
  EXPECT_EQ(table.GetList(0)->GetSeed(0)->status, static_cast<std::uint32_t>(kCandidateRejected));
  CPosePtrArray result;
  evaluator.CollectResults(result);
  EXPECT_EQ(result.GetSize(), 0);
}

// Builds poses by hand and without a queue, so the position and range functions are tested apart
// from the take and the fits.
class OccurrencePositionTest : public CandidateFixture {
 protected:
  // A pose that moves the model's reference point (0, 0) to (x, y).
  CCandidatePose* PoseAt(CCandidateEvaluator& evaluator, double x, double y) {
    CCandidateRecord record;
    record.m_forward.Row(0)[2] = x;
    record.m_forward.Row(1)[2] = y;
    // Uses the fixture's first model, so AddModel must have been called before.
    auto* pose = new CCandidatePose(record, nullptr, &target, owned[0].get(), settings.get(), 1.0);
    evaluator.poses.Append(pose);
    return pose;
  }
};

TEST_F(OccurrencePositionTest, TheReferencePointUnderThePoseAtTheLevel) {
  CFindTestModel& model = AddModel();
  model.SetReference(4.0, 6.0, 0.0);
  model.SetPixelScale(2.0);
  // Going to the level maps v to (v + 0.5) * 0.5 - 0.5, and coming back inverts this; the half
  // keeps pixel centres aligned. For the reference x of 4 * 2 = 8 this gives 3.75.
  settings->SetWorkingScale(0.5);
  CCandidateEvaluator evaluator(settings.get(), &models, &edgeSets, &target, nullptr);
  CCandidatePose* pose = PoseAt(evaluator, 3.0, 1.0);
  double x = 0.0;
  double y = 0.0;
  evaluator.ComputeOccurrencePosition(pose, false, &x, &y);
  // (8, 12) at the level is (3.75, 5.75); moved by (3, 1): (6.75, 6.75); back: (14, 14).
  EXPECT_DOUBLE_EQ(x, 14.0);
  EXPECT_DOUBLE_EQ(y, 14.0);
  // A reference scale unlike the nominal scale scales the reference point by their ratio (2).
  model.SetReferenceScale(2.0);
  evaluator.ComputeOccurrencePosition(pose, false, &x, &y);
  // The doubled reference point is (16, 24), which ends up at (22, 26).
  EXPECT_DOUBLE_EQ(x, ((16.5 * 0.5 - 0.5 + 3.0) + 0.5) / 0.5 - 0.5);
  EXPECT_DOUBLE_EQ(y, ((24.5 * 0.5 - 0.5 + 1.0) + 0.5) / 0.5 - 0.5);
}

TEST_F(OccurrencePositionTest, OnACalibratedTargetThePositionIsThePixelOfTheWorldPoint) {
  zkeltest::CalibrationSet calibrations;
  zor::AffineMap map;
  map.xx = 2.0;
  map.x0 = 3.0;
  map.yy = 0.5;
  map.y0 = -1.0;
  // Only pixels from 0 to 100 on both axes can be converted. The last pose of this test relies on
  // that bound.
  settings->SetCalibrationCarrier(calibrations.Make(map, zor::PixelRectangle{0.0, 0.0, 100.0, 100.0}));
  settings->SetCalibratedPixelScale(2.0);
  settings->SetWorldOrigin(1.0, 1.0);
  CFindTestModel& model = AddModel();
  model.SetSearchPosition(20.0, 20.0);
  model.SetPositionDeltas(10.0, 10.0, 10.0, 10.0);
  CCandidateEvaluator evaluator(settings.get(), &models, &edgeSets, &target, nullptr);

  // The world point ((x - 1) / 2, (y - 1) / 2) and its pixel ((wx - 3) / 2, (wy + 1) / 0.5).
  CCandidatePose* pose = PoseAt(evaluator, 61.0, 17.0);  // world (30, 8), pixel (13.5, 18)
  double x = 0.0;
  double y = 0.0;
  evaluator.ComputeOccurrencePosition(pose, false, &x, &y);
  EXPECT_DOUBLE_EQ(x, 13.5);
  EXPECT_DOUBLE_EQ(y, 18.0);
  // With true the world point itself is returned, without the step to the pixel.
  evaluator.ComputeOccurrencePosition(pose, true, &x, &y);
  EXPECT_DOUBLE_EQ(x, 30.0);
  EXPECT_DOUBLE_EQ(y, 8.0);
  // The box is [10, 30] on both axes. The pixel (13.5, 18) lies inside, but the world y of 8 does
  // not, so the test must be made on the pixel.
  EXPECT_TRUE(evaluator.IsPositionInRange(pose, 0.0));

  CCandidatePose* outside = PoseAt(evaluator, 1001.0, 17.0);  // pixel 248.5: not convertible
  evaluator.ComputeOccurrencePosition(outside, false, &x, &y);
  EXPECT_EQ(x, zor::kUnconvertible);
  // An unconvertible position is out of range whatever the tolerance; even 1e9 does not let it in.
  EXPECT_FALSE(evaluator.IsPositionInRange(outside, 1e9));
}

TEST_F(OccurrencePositionTest, TheRangeTestHonoursTheToleranceAtTheBoxEdges) {
  CFindTestModel& model = AddModel();
  model.SetSearchPosition(50.0, 50.0);
  model.SetPositionDeltas(10.0, 10.0, 10.0, 10.0);  // x and y in [40, 60]
  model.FindValues().positionBoxOffsetX = 5.0;      // x in [35, 55]
  CCandidateEvaluator evaluator(settings.get(), &models, &edgeSets, &target, nullptr);
  struct Case {
    double x;
    double y;
    double tolerance;
    bool inside;
  };
  // The edges belong to the box, and the tolerance widens it on each side: 55.5 passes with 0.5,
  // while 34.5 fails with 0.49 because the edge is then 34.51. The last row would pass in the box
  // without the offset, but 60 lies beyond 55 + 4.
  const Case cases[] = {
      {35.0, 40.0, 0.0, true},  {55.0, 60.0, 0.0, true},   {55.5, 50.0, 0.0, false}, {55.5, 50.0, 0.5, true},
      {34.5, 50.0, 0.49, false}, {50.0, 39.0, 1.0, true},  {50.0, 61.5, 1.0, false}, {60.0, 50.0, 4.0, false},
  };
  for (const Case& c : cases) {
    // Without a calibration, a reference point or a scale set, the pose's shift is itself the
    // position, so the rows can be read directly against the box.
    EXPECT_EQ(evaluator.IsPositionInRange(PoseAt(evaluator, c.x, c.y), c.tolerance), c.inside)
        << c.x << ", " << c.y << " +- " << c.tolerance;
  }
}

}  // namespace
