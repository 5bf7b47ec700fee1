// The candidate queue: candidates from the best scoring groups of a target segment, their poses,
// the pacing of their release, restarts, retiring and restoring, the recount with the segments'
// use counters, absorbed records, the round robin over the models and the end of the queue.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "find/candidate_queue.h"
#include "find/queue_fixture.h"
#include "find/scale_step_range.h"
#include "find/target_segment_cursor.h"
#include "models/model_prep_data.h"

namespace {

using zkeltest::QueueFixture;

class CandidateQueueTest : public QueueFixture {
 protected:
  // One model (acceptance 0.6, certainty 0.9), its search record (size 100) and a target record
  // whose schedule serves 10 segments per step.
  void SetUpModels(int count = 1) {
    for (int m = 0; m < count; ++m) {
      AddModel();
      AddSearchRecord(m, 100.0);
    }
    std::vector<std::vector<CTargetSegment*>> lists(static_cast<std::size_t>(count));
    FillRecord(lists, {10});
  }

  CCandidateQueue& MakeQueue() {
    cursor = std::make_unique<CTargetSegmentCursor>(&record, settings.get());
    queue = std::make_unique<CCandidateQueue>(settings.get(), &models, &searchRecords, &record, cursor.get(), nullptr, 0,
                                              nullptr);
    return *queue;
  }

  CModelSearchRecord& SearchRecord(std::int64_t m) { return searchRecords.PayloadAtIndex(m); }
  CModelCandidateQueue& ModelQueue(std::int64_t m = 0) { return *queue->GetModelQueue(m); }

  static std::vector<double> PendingRatios(CModelCandidateQueue& q) {
    std::vector<double> ratios;
    for (auto* node = q.pending.GetFirst(); node != q.pending.GetSentinel(); node = node->next) {
      ratios.push_back(node->payload->voteRatio);
    }
    return ratios;
  }

  CQueuedCandidate* Head(std::int64_t m = 0) {
    CModelCandidateQueue& q = ModelQueue(m);
    return q.pending.IsEmpty() ? nullptr : q.pending.GetFirst()->payload;
  }

  // Offers a segment far from the others with scores that make one candidate of the ratio.
  CQueuedCandidate* Offer(double ratio, std::int64_t m = 0) {
    CModelSearchRecord& r = SearchRecord(m);
    if (r.segmentGroups.GetSize() == 0) AddGroup(r, 1000, 0);
    r.segmentGroups[0]->sameScore = static_cast<std::int64_t>(ratio * 1000.0);
    const double x = 1000.0 * static_cast<double>(segments.size());
    CTargetSegment& s = AddSegment({}, x, 0.0, x + 10.0, 0.0);
    queue->AddSegmentCandidates(&s);
    CModelCandidateQueue& q = ModelQueue(m);
    for (auto* node = q.pending.GetFirst(); node != q.pending.GetSentinel(); node = node->next) {
      if (node->payload->targetSegment == &s) return node->payload;
    }
    return nullptr;
  }

  bool Take(CCandidateRecord** taken) {
    CCandidateRecord* other = nullptr;
    const bool result = queue->TakeNext(taken, &other);
    if (result) {
      EXPECT_EQ(*taken, other);
    }
    return result;
  }

  std::unique_ptr<CTargetSegmentCursor> cursor;
  std::unique_ptr<CCandidateQueue> queue;
};

TEST_F(CandidateQueueTest, ConstructionSetsTheLimitsThresholdsAndTolerance) {
  struct Case {
    std::int64_t number;
    double certainty;
    std::int64_t limit;
    double high;
  };
  for (const Case& k : {Case{1, 0.9, 1, 0.9 * 0.6}, Case{0x40000000, 0.2, 0x7FFFFFFF, 0.2}, Case{3, 1.0, 3, 0.6}}) {
    owned.clear();
    models.RemoveAll();
    searchRecords.RemoveAll();
    SetUpModels();
    owned[0]->SetNumberOfOccurrences(k.number);
    owned[0]->SetAcceptanceValues(0.6, k.certainty, 0.0, 0.0);
    MakeQueue();
    CModelCandidateQueue& q = ModelQueue();
    EXPECT_EQ(q.limit, k.limit);
    EXPECT_EQ(q.lowThreshold, 0.05);
    EXPECT_DOUBLE_EQ(q.highThreshold, k.high);
    EXPECT_EQ(q.similaritySet.GetTolerance(), 4.0);  // max(0.02 x 100, 1)^2
    EXPECT_EQ(q.voteBase.GetSize(), 1);
    EXPECT_EQ(q.segmentCount, 0);
    queue.reset();
  }
}

TEST_F(CandidateQueueTest, OnlyGroupsOfTheExactBestRatioMakeCandidates) {
  SetUpModels();
  CModelSearchRecord& r = SearchRecord(0);
  CModelSegmentGroup& g1 = AddGroup(r, 100, 50, 0, 0, 10, 0);
  CModelSegmentGroup& g2 = AddGroup(r, 200, 100, 0, 50, 10, 50);
  CModelSegmentGroup& g3 = AddGroup(r, 100, 30, 0, 90, 10, 90);
  MakeQueue();
  CTargetSegment& s = AddSegment();
  queue->AddSegmentCandidates(&s);
  CModelCandidateQueue& q = ModelQueue();
  ASSERT_EQ(q.pending.GetCount(), 2);
  EXPECT_EQ(q.pending.GetFirst()->payload->modelGroup, &g2);  // the later one stands first
  EXPECT_EQ(q.pending.GetLast()->payload->modelGroup, &g1);
  EXPECT_EQ(PendingRatios(q), (std::vector<double>{0.5, 0.5}));
  // The third group was picked too, and refused for its lower ratio.
  EXPECT_EQ(g1.sameScore, 0);
  EXPECT_EQ(g3.sameScore, 0);
  EXPECT_EQ(q.segmentsSinceRelease, 1u);
}

TEST_F(CandidateQueueTest, RatiosBelowTheFloorMakeNothingAndRatiosAboveOneAreCut) {
  SetUpModels();
  MakeQueue();
  EXPECT_EQ(Offer(0.04), nullptr);
  EXPECT_EQ(ModelQueue().segmentsSinceRelease, 1u);
  CQueuedCandidate* high = Offer(1.7);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(high->voteRatio, 1.0);
  EXPECT_EQ(ModelQueue().segmentsSinceRelease, 2u);
}

TEST_F(CandidateQueueTest, GroupsWhoseWeightDoesNotExceedTheVoteBaseAreNeverPicked) {
  SetUpModels();
  CModelSearchRecord& r = SearchRecord(0);
  AddGroup(r, 100, 90);
  AddGroup(r, 50, 40);
  CModelSegmentGroup& counted = AddGroup(r, 300, 20);
  MakeQueue();
  ModelQueue().voteBase[0] = 100.0;  // D = 0, D < 0 and D = 200
  CTargetSegment& s = AddSegment();
  queue->AddSegmentCandidates(&s);
  ASSERT_EQ(ModelQueue().pending.GetCount(), 1);
  EXPECT_EQ(Head()->modelGroup, &counted);
  EXPECT_EQ(Head()->voteRatio, 0.1);
}

TEST_F(CandidateQueueTest, ReverseContrastScoresCountForModelsOfEitherPolarity) {
  SetUpModels();
  CModelSearchRecord& r = SearchRecord(0);
  AddGroup(r, 100, 30);
  CModelSegmentGroup& reversed = AddGroup(r, 100, 10);
  reversed.reverseScore = 70;
  owned[0]->SetPolarityKnown(true);
  struct Case {
    std::int64_t polarity;
    std::int64_t target;
    bool edgePolarity;
    double ratio;
  };
  for (const Case& k : {Case{2, kTargetKindImage, false, 0.7}, Case{0, kTargetKindImage, false, 0.3},
                        Case{2, kTargetKindEdgeResult, false, 0.3}, Case{2, kTargetKindEdgeResult, true, 0.7}}) {
    owned[0]->SetPolarityModeValue(k.polarity);
    settings->SetTargetKind(k.target);
    settings->SetEdgeResultPolarity(k.edgePolarity);
    r.segmentGroups[0]->sameScore = 30;
    reversed.reverseScore = 70;
    MakeQueue();
    CTargetSegment& s = AddSegment();
    queue->AddSegmentCandidates(&s);
    ASSERT_NE(Head(), nullptr);
    EXPECT_DOUBLE_EQ(Head()->voteRatio, k.ratio) << k.polarity << " " << k.target << " " << k.edgePolarity;
    queue.reset();
  }
}

TEST_F(CandidateQueueTest, TheScaleStepFormPicksAStepAndScalesThePose) {
  SetUpModels();
  settings->SetWorkingScaleRange(true);
  owned[0]->SetNominalScale(2.0);
  CModelSearchRecord& r = SearchRecord(0);
  CModelSegmentGroup& g = AddGroup(r, 100, 0);
  g.sameScores.SetSize(3);
  g.sameScores[0] = 10;
  g.sameScores[1] = 20;
  g.sameScores[2] = 80;
  CScaleStepRange steps;
  steps.ratio = 1.1;
  steps.ratioSquared = 1.21;
  steps.firstStep = -1;
  steps.lastStep = 1;
  cursor = std::make_unique<CTargetSegmentCursor>(&record, settings.get());
  queue = std::make_unique<CCandidateQueue>(settings.get(), &models, &searchRecords, &record, cursor.get(), &steps, 1,
                                            nullptr);
  EXPECT_EQ(ModelQueue().voteBase.GetSize(), 3);
  // With preprocessing tables the bases come from their scale score (none for a model they do
  // not hold), one per step.
  CModelPrepData prep;
  CCandidateQueue withTables(settings.get(), &models, &searchRecords, &record, cursor.get(), &steps, 1, &prep);
  ASSERT_EQ(withTables.GetModelQueue(0)->voteBase.GetSize(), 3);
  EXPECT_EQ(withTables.GetModelQueue(0)->voteBase[2], 8.0 * prep.ScoreScale(0, 1.21));
  CTargetSegment& s = AddSegment();
  queue->AddSegmentCandidates(&s);
  ASSERT_EQ(ModelQueue().pending.GetCount(), 1);  // 0.2 after 0.8: lower, none
  EXPECT_EQ(Head()->voteRatio, 0.8);
  EXPECT_DOUBLE_EQ(Head()->m_scale, 2.0 * 1.21);  // step 1
  EXPECT_EQ(g.sameScores[2], 0);
  EXPECT_EQ(g.sameScores[0], 10);
}

TEST_F(CandidateQueueTest, TheCandidatePoseMapsTheGroupOntoTheSegment) {
  CModelSearchRecord r;
  r.modelIndex = 3;
  struct Case {
    CPoint2D m1, m2, t1, t2;
    double s;
  };
  for (const Case& k : {Case{{0, 0}, {10, 0}, {5, 5}, {5, 15}, 2.0}, Case{{1, 2}, {4, 6}, {-3, 7}, {9, 2}, 0.5},
                        Case{{2, 2}, {-6, 2}, {0, 0}, {8, 0}, 1.0}}) {
    CModelSegmentGroup g;
    g.ends[0] = k.m1;
    g.ends[1] = k.m2;
    g.length = std::hypot(k.m2.x - k.m1.x, k.m2.y - k.m1.y);
    g.owner = &r;
    CTargetSegment t;
    SetEnds(t, k.t1, k.t2);
    CQueuedCandidate c;
    CModelCandidateQueue::ComputeCandidatePose(c, g, t, k.s);
    const double* row0 = c.m_forward.Row(0);
    const double* row1 = c.m_forward.Row(1);
    auto map = [&](const CPoint2D& p) {
      return CPoint2D{row0[0] * p.x + row0[1] * p.y + row0[2], row1[0] * p.x + row1[1] * p.y + row1[2]};
    };
    const CPoint2D first = map(k.m1);
    EXPECT_NEAR(first.x, k.t1.x, 1e-12);
    EXPECT_NEAR(first.y, k.t1.y, 1e-12);
    // The mapped group runs along the segment, s times as long as the group.
    const CPoint2D second = map(k.m2);
    const double dx = second.x - first.x;
    const double dy = second.y - first.y;
    EXPECT_NEAR(std::hypot(dx, dy), k.s * g.length, 1e-12);
    EXPECT_NEAR(dx * (k.t2.y - k.t1.y) - dy * (k.t2.x - k.t1.x), 0.0, 1e-9);
    EXPECT_GT(dx * (k.t2.x - k.t1.x) + dy * (k.t2.y - k.t1.y), 0.0);
    EXPECT_EQ(c.m_modelIndex, 3);
    EXPECT_DOUBLE_EQ(c.m_scale, k.s);
    EXPECT_DOUBLE_EQ(c.m_angle, std::atan2(-row0[1], row0[0]));
    EXPECT_EQ(c.m_positionX, row0[2]);
    EXPECT_EQ(c.m_positionY, row1[2]);
  }
  // The first case turns by a quarter; its diagonal is 0, so the ratio is m10 / m01.
  CModelSegmentGroup g;
  g.ends[1] = {10, 0};
  g.length = 10;
  CTargetSegment t;
  SetEnds(t, {5, 5}, {5, 15});
  CQueuedCandidate c;
  CModelCandidateQueue::ComputeCandidatePose(c, g, t, 2.0);
  EXPECT_DOUBLE_EQ(c.m_angle, std::numbers::pi / 2);
  EXPECT_EQ(c.m_aspectRatio, -1.0);
  EXPECT_EQ(c.m_forward.Row(0)[2], 5.0);
  EXPECT_EQ(c.m_forward.Row(1)[2], 5.0);
}

TEST_F(CandidateQueueTest, AModelWithoutRoomForOccurrencesQueuesNothing) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(0);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  EXPECT_EQ(Offer(0.9), nullptr);
  EXPECT_EQ(q.segmentsSinceRelease, 0u);  // not even counted
  CQueuedCandidate stray;
  queue->SetStatus(&stray, kCandidateRejected);
  EXPECT_EQ(stray.status, kCandidatePending);  // a limit below 1 ignores reports
  CCandidateRecord* taken = nullptr;
  EXPECT_FALSE(Take(&taken));

  // At the limit of accepted records nothing more is queued or handed out.
  queue.reset();
  owned.clear();
  models.RemoveAll();
  searchRecords.RemoveAll();
  SetUpModels();
  MakeQueue();
  CQueuedCandidate* accepted = Offer(0.9);
  queue->SetStatus(accepted, kCandidateAccepted);
  EXPECT_EQ(Offer(0.9), nullptr);
  EXPECT_FALSE(Take(&taken));
}

TEST_F(CandidateQueueTest, EqualRatiosPutTheNewestRecordFirst) {
  SetUpModels();
  MakeQueue();
  CQueuedCandidate* first = Offer(0.7);
  CQueuedCandidate* second = Offer(0.7);
  ASSERT_NE(first, second);
  EXPECT_EQ(Head(), second);
  CCandidateRecord* taken = nullptr;
  ASSERT_TRUE(Take(&taken));
  EXPECT_EQ(taken, second);
}

TEST_F(CandidateQueueTest, TheHeadWaitsForItsQuotaOfSegments) {
  SetUpModels();
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  Offer(0.2);
  // quota = ceil((0.54 - 0.2) / (0.54 - 0.05) x 10) = 7
  CCandidateRecord* taken = nullptr;
  EXPECT_FALSE(Take(&taken));
  EXPECT_EQ(q.quota, 7);
  for (int i = 1; i < 7; ++i) {
    CTargetSegment& s = AddSegment();
    queue->AddSegmentCandidates(&s);  // no group left with a score: no candidate
    EXPECT_EQ(Take(&taken), i == 6) << i;
  }
  EXPECT_EQ(q.segmentsSinceRelease, 7u);
  EXPECT_EQ(taken, Head());
  EXPECT_EQ(taken->status, kCandidatePending);  // still pending until it is reported
}

TEST_F(CandidateQueueTest, AHeadAtTheHighThresholdIsReleasedAtOnce) {
  SetUpModels();
  owned[0]->SetSettings204And205(0.5, 0.0);  // the bias
  MakeQueue();
  Offer(0.4);  // 0.4 x 1.5 = 0.6, above the high threshold 0.54
  CCandidateRecord* taken = nullptr;
  EXPECT_TRUE(Take(&taken));
  EXPECT_EQ(ModelQueue().quota, 0);
}

TEST_F(CandidateQueueTest, RejectionsAtTheHeadRestartTheCount) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(2);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  q.SetEvaluationActive(true);
  CQueuedCandidate* a = Offer(0.9);
  CCandidateRecord* taken = nullptr;
  ASSERT_TRUE(Take(&taken));
  queue->SetStatus(taken, kCandidateRejected);
  EXPECT_EQ(q.restartRequest, kRestart);
  EXPECT_EQ(q.evaluated.GetFirst()->payload, a);
  Offer(0.9);
  EXPECT_EQ(q.segmentsSinceRelease, 2u);
  Take(&taken);
  EXPECT_EQ(q.segmentsSinceRelease, 0u);
  EXPECT_EQ(q.restartRequest, kNoRestart);

  // A waiting record restarts the count only once the occurrences have reached the limit.
  queue->SetStatus(taken, kCandidateWaiting);
  EXPECT_EQ(q.restartRequest, kRestartWhenComplete);
  Offer(0.95);
  Take(&taken);
  EXPECT_EQ(q.segmentsSinceRelease, 1u);  // one occurrence of two
  queue->SetStatus(taken, kCandidateWaiting);
  EXPECT_EQ(q.occurrenceCount, 2);
  Offer(0.95);
  Take(&taken);
  EXPECT_EQ(q.segmentsSinceRelease, 0u);

  // Outside an evaluation the head's report asks for nothing.
  q.SetEvaluationActive(false);
  q.restartRequest = kNoRestart;
  queue->SetStatus(Head(), kCandidateRejected);
  EXPECT_EQ(q.restartRequest, kNoRestart);
}

TEST_F(CandidateQueueTest, TheRecountFollowsTheEvaluatedRecords) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(2);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  std::vector<CQueuedCandidate*> records;
  for (double ratio : {0.9, 0.8, 0.7, 0.6, 0.5}) records.push_back(Offer(ratio));
  const double scores[] = {0.95, 0.7, 0.8, 0.3, 0.4};
  const std::uint32_t statuses[] = {kCandidateCertain, kCandidateAccepted, kCandidateWaiting, kCandidateRejected,
                                    kCandidateRejected};
  for (int i = 0; i < 5; ++i) {
    records[static_cast<std::size_t>(i)]->score = scores[i];
    queue->SetStatus(records[static_cast<std::size_t>(i)], statuses[i]);
  }
  EXPECT_TRUE(q.pending.IsEmpty());
  ASSERT_EQ(q.evaluated.GetCount(), 5);
  // Ordered by score: 0.95, 0.8, 0.7, 0.4, 0.3.
  EXPECT_EQ(q.evaluated.GetFirst()->payload, records[0]);
  EXPECT_EQ(q.evaluated.GetFirst()->next->payload, records[2]);
  EXPECT_EQ(q.evaluated.GetLast()->payload, records[3]);
  EXPECT_EQ(q.certainCount, 1);
  EXPECT_EQ(q.acceptedCount, 2);
  EXPECT_EQ(q.occurrenceCount, 3);
  EXPECT_EQ(q.rejectedCount, 2);
  EXPECT_DOUBLE_EQ(q.rejectedMeanRatio, 0.55);
  EXPECT_EQ(q.minAcceptedScore, 0.7);
  // Occurrences in list order: 0.9 (certain), 0.7 (waiting), then 0.8 beyond the limit of 2.
  EXPECT_EQ(q.minOccurrenceRatio, 0.7);
}

TEST_F(CandidateQueueTest, AConsumedHeadRetiresUntilAnAcceptedRecordLeavesItsStatus) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(3);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  CQueuedCandidate* b = Offer(0.8);
  CQueuedCandidate* a = Offer(0.9);
  a->targetSegment->SetConsumed(true);
  CCandidateRecord* taken = nullptr;
  ASSERT_TRUE(Take(&taken));
  EXPECT_EQ(taken, b);
  EXPECT_EQ(q.retired.GetCount(), 1);
  queue->SetStatus(b, kCandidateAccepted);
  a->targetSegment->SetConsumed(false);
  queue->SetStatus(b, kCandidateAccepted);  // still at 4: stays retired
  EXPECT_EQ(q.retired.GetCount(), 1);
  EXPECT_FALSE(Take(&taken));
  queue->SetStatus(b, kCandidateDemoted);
  EXPECT_TRUE(q.retired.IsEmpty());
  EXPECT_EQ(Head(), a);
  EXPECT_EQ(a->status, kCandidatePending);
  EXPECT_EQ(q.acceptedCount, 0);

  // A consumed segment keeps its record retired when a record leaves status 4.
  queue->SetStatus(b, kCandidateAccepted);
  a->targetSegment->SetConsumed(true);
  EXPECT_FALSE(Take(&taken));
  EXPECT_EQ(q.retired.GetCount(), 1);
  queue->SetStatus(b, kCandidateRejected);
  EXPECT_EQ(q.retired.GetCount(), 1);
}

TEST_F(CandidateQueueTest, ReleaseAbsorbedReturnsTheAbsorbedRecordsToPending) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(5);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  CQueuedCandidate* c = Offer(0.6);
  CQueuedCandidate* b = Offer(0.7);
  CQueuedCandidate* a = Offer(0.9);
  queue->SetStatus(a, kCandidateAccepted);
  queue->MarkAbsorbed(b, a);
  queue->MarkAbsorbed(c, a);
  EXPECT_EQ(q.evaluated.GetCount(), 3);
  queue->ReleaseAbsorbed(a);
  EXPECT_EQ(q.evaluated.GetCount(), 1);
  EXPECT_EQ(PendingRatios(q), (std::vector<double>{0.7, 0.6}));
  EXPECT_EQ(b->status, kCandidatePending);
  EXPECT_EQ(c->status, kCandidatePending);
}

TEST_F(CandidateQueueTest, ARejectionMarksItsSegmentOnceAndTheCursorThenSkipsIt) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(5);
  CModelSearchRecord& r = SearchRecord(0);
  AddGroup(r, 1000, 900, 0, 0, 10, 0);
  AddGroup(r, 1000, 900, 0, 500, 10, 500);
  CTargetSegment& shared = AddSegment({5});
  GiveCounters(shared, {0});
  CTargetSegment& other = AddSegment({4});
  GiveCounters(other, {0});
  FillRecord({{&shared, &other}}, {10});
  MakeQueue();
  queue->AddSegmentCandidates(&shared);  // two records of one segment
  CModelCandidateQueue& q = ModelQueue();
  ASSERT_EQ(q.pending.GetCount(), 2);
  CQueuedCandidate* first = q.pending.GetFirst()->payload;
  CQueuedCandidate* second = q.pending.GetLast()->payload;
  queue->SetStatus(first, kCandidateRejected);
  EXPECT_EQ(shared.UseCountFor(0), 1);
  EXPECT_EQ(shared.MarkFor(0), 1);
  queue->SetStatus(second, kCandidateRejected);
  EXPECT_EQ(shared.UseCountFor(0), 1);  // once per segment and model

  // Another status marks nothing, also with rejected records in the list.
  r.segmentGroups[0]->sameScore = 900;
  queue->AddSegmentCandidates(&other);
  queue->SetStatus(Head(), kCandidateWaiting);
  EXPECT_EQ(other.UseCountFor(0), 0);
  EXPECT_EQ(other.MarkFor(0), 0);

  // The use count is above the allowance of 0: the cursor skips the segment for the model.
  CTargetSegment* served = nullptr;
  ASSERT_TRUE(cursor->Next(&served, Mask({1})));
  EXPECT_EQ(served, &other);
}

TEST_F(CandidateQueueTest, CandidateDistanceIsRelativeToTheModelSize) {
  SetUpModels();
  CModelSearchRecord& r = SearchRecord(0);
  CModelSegmentGroup& g1 = AddGroup(r, 1, 0, 0, 0, 10, 0);
  CModelSegmentGroup& g2 = AddGroup(r, 1, 0, 30, 0, 40, 40);
  MakeQueue();
  CQueuedCandidate a;
  CQueuedCandidate b;
  CQueuedCandidate c;
  a.modelGroup = &g1;
  b.modelGroup = &g2;
  c.modelGroup = &g1;
  CModelCandidateQueue& q = ModelQueue();
  EXPECT_DOUBLE_EQ(q.CandidateDistance(&a, &b), (900.0 + 2500.0) / 10000.0);
  EXPECT_EQ(q.CandidateDistance(&a, &c), 0.0);
  r.modelLength = 20.0;
  EXPECT_EQ(q.CandidateDistance(&a, &b), 1.0);
  r.modelLength = 0.0;  // no size: the same group or far apart
  EXPECT_EQ(q.CandidateDistance(&a, &c), 0.0);
  EXPECT_EQ(q.CandidateDistance(&a, &b), 1.0);
}

TEST_F(CandidateQueueTest, CandidatesLandingTogetherFromDistantGroupsRaiseEachOther) {
  SetUpModels();
  CModelSearchRecord& r = SearchRecord(0);
  // Two parallel model lines 50 apart; target segments 50 apart in the same way give the same pose.
  AddGroup(r, 1000, 400, 0, 0, 10, 0);
  AddGroup(r, 1000, 0, 0, 50, 10, 50);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  CTargetSegment& s1 = AddSegment({}, 100, 100, 110, 100);
  queue->AddSegmentCandidates(&s1);
  CQueuedCandidate* a = Head();
  r.segmentGroups[1]->sameScore = 300;
  CTargetSegment& s2 = AddSegment({}, 100, 150, 110, 150);
  queue->AddSegmentCandidates(&s2);
  ASSERT_EQ(q.pending.GetCount(), 2);
  const double d = 2500.0 * 2 / 10000.0;  // both end points 50 apart, model size 100
  EXPECT_DOUBLE_EQ(a->voteRatio, (1 - d) * 0.4 + d);
  EXPECT_DOUBLE_EQ(q.pending.GetLast()->payload->voteRatio, (1 - d) * 0.3 + d);
  EXPECT_EQ(Head(), a);
}

TEST_F(CandidateQueueTest, DrainModeTakesOnlyTheHeadOnceItClearsTheDrainThresholds) {
  SetUpModels();
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  q.similaritySet.AddTransformedSegment(CQueuedCandidate(), 0, nullptr);
  queue->SetDrainMode(true);
  EXPECT_TRUE(q.drainMode);
  EXPECT_EQ(q.similaritySet.GetStored().GetCount(), 0);
  EXPECT_EQ(q.similaritySet.GetTolerance(), 2500.0);  // max(0.5 x 100, 1)^2
  Offer(0.06);  // above the drain floor 0.05, quota ignored
  CCandidateRecord* taken = nullptr;
  EXPECT_TRUE(Take(&taken));
  queue->SetDrainMode(false);
  EXPECT_EQ(q.similaritySet.GetTolerance(), 2500.0);
}

TEST_F(CandidateQueueTest, DrainModeWeighsOnlyTheHeadAgainstTheRejectedMean) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(3);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  CQueuedCandidate* rejected = Offer(0.9);
  queue->SetStatus(rejected, kCandidateRejected);  // the rejected mean 0.9 becomes the drain floor
  Offer(0.6);
  CQueuedCandidate* consumed = Offer(0.95);
  consumed->targetSegment->SetConsumed(true);
  queue->SetDrainMode(true);
  CCandidateRecord* taken = nullptr;
  EXPECT_FALSE(Take(&taken));  // the consumed head retires, 0.6 stays below 0.9
  EXPECT_EQ(q.retired.GetCount(), 1);
  EXPECT_EQ(q.drainLow, 0.9);
  EXPECT_EQ(q.pending.GetCount(), 1);
  Offer(0.92);
  EXPECT_TRUE(Take(&taken));
  EXPECT_EQ(taken->voteRatio, 0.92);
}

TEST_F(CandidateQueueTest, TheQueuesAnswerRoundRobin) {
  SetUpModels(3);
  MakeQueue();
  for (std::int64_t m = 0; m < 3; ++m) {
    Offer(0.9, m);
    Offer(0.9, m);
  }
  for (std::int64_t expected : {0, 1, 2, 0}) {
    CCandidateRecord* taken = nullptr;
    ASSERT_TRUE(Take(&taken));
    EXPECT_EQ(taken->m_modelIndex, expected);
  }
}

TEST_F(CandidateQueueTest, DestroyingTheQueueFreesTheRecordsOfEveryList) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(4);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  CQueuedCandidate* retiredRecord = Offer(0.95);
  retiredRecord->targetSegment->SetConsumed(true);
  CQueuedCandidate* evaluatedRecord = Offer(0.9);
  Offer(0.5);
  CCandidateRecord* taken = nullptr;
  ASSERT_TRUE(Take(&taken));
  queue->SetStatus(evaluatedRecord, kCandidateRejected);
  Offer(0.6);
  ASSERT_TRUE(Take(&taken));  // held by the evaluator, still pending
  EXPECT_EQ(q.retired.GetCount(), 1);
  EXPECT_EQ(q.evaluated.GetCount(), 1);
  EXPECT_EQ(q.pending.GetCount(), 2);
  queue.reset();  // the sanitizer builds check that every record was freed
}

}  // namespace
