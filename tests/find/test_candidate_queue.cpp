// The candidate queue: candidates from the best scoring groups of a target segment, their poses,
// the pacing of their release, restarts, retiring and restoring, the recount with the segments'
// use counters, absorbed records, the round robin over the models and the end of the queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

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

  // Two parallel model lines 50 apart, the first with the score given: segments 50 apart in the
  // same way (OfferAt 100 and 150) give the same pose.
  CModelSearchRecord& AddParallelGroups(std::int64_t firstScore) {
    CModelSearchRecord& r = SearchRecord(0);
    AddGroup(r, 1000, firstScore, 0, 0, 10, 0);
    AddGroup(r, 1000, 0, 0, 50, 10, 50);
    return r;
  }
  CTargetSegment& OfferAt(double y) {
    CTargetSegment& s = AddSegment({}, 100, y, 110, y);
    queue->AddSegmentCandidates(&s);
    return s;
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
  CModelSearchRecord& r = AddParallelGroups(400);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  OfferAt(100);
  CQueuedCandidate* a = Head();
  r.segmentGroups[1]->sameScore = 300;
  OfferAt(150);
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

// ---- The kept structures against the plain lists ---------------------------------------------

// The lists of a model queue as the plain walks keep them: every insert walks its list from the
// front, the report of a pending record walks pending for the first record of nonzero status, and
// the recount walks evaluated. The queue under test must give the same lists and counts.
class LinearQueueOracle {
 public:
  using Records = std::vector<CQueuedCandidate*>;

  explicit LinearQueueOracle(std::int64_t limitIn) : limit(limitIn) {}

  void Offered(CQueuedCandidate* r) { InsertByRatio(r); }

  // The real take retired retiredCount heads: each must have been consumed.
  ::testing::AssertionResult Took(std::int64_t retiredCount, bool taken, const CCandidateRecord* record) {
    for (std::int64_t i = 0; i < retiredCount; ++i) {
      if (pending.empty() || !pending.front()->targetSegment->IsConsumed()) {
        return ::testing::AssertionFailure() << "retired a head that was not consumed";
      }
      retired.push_back(pending.front());
      pending.erase(pending.begin());
    }
    if (taken && (pending.empty() || pending.front() != record)) {
      return ::testing::AssertionFailure() << "took a record that is not the head";
    }
    return ::testing::AssertionSuccess();
  }

  // After the queue stored the new status (old: the status before).
  void StatusSet(std::uint32_t old, std::uint32_t status) {
    if (limit < 1) return;
    if (old == kCandidateAccepted && status != kCandidateAccepted) {
      for (std::size_t i = retired.size(); i-- > 0;) {
        CQueuedCandidate* r = retired[i];
        if (r->targetSegment->IsConsumed()) continue;
        retired.erase(retired.begin() + static_cast<std::ptrdiff_t>(i));
        InsertByRatio(r);
      }
    } else if (old == kCandidatePending) {
      auto it = std::find_if(pending.begin(), pending.end(), [](const CQueuedCandidate* r) { return r->status != 0; });
      if (it != pending.end()) {
        CQueuedCandidate* r = *it;
        pending.erase(it);
        InsertByScore(r);
      }
    }
  }

  void Released(const CCandidateRecord* absorber) {
    for (std::size_t i = evaluated.size(); i-- > 0;) {
      CQueuedCandidate* r = evaluated[i];
      if (r->absorbedBy != absorber) continue;
      evaluated.erase(evaluated.begin() + static_cast<std::ptrdiff_t>(i));
      InsertByRatio(r);
    }
  }

  // The recount over evaluated, compared to the queue's counts (the doubles to the bit).
  ::testing::AssertionResult CountsMatch(const CModelCandidateQueue& q) const {
    std::int64_t certain = 0, accepted = 0, occurrences = 0, rejected = 0;
    double minScore = kNoCountedValue, minRatio = kNoCountedValue, sum = 0.0;
    for (const CQueuedCandidate* r : evaluated) {
      switch (r->status) {
        case kCandidateCertain:
          certain += 1;
          [[fallthrough]];
        case kCandidateAccepted:
          occurrences += 1;
          accepted += 1;
          minScore = std::min(minScore, r->score);
          if (occurrences <= limit) minRatio = std::min(minRatio, r->voteRatio);
          break;
        case kCandidateWaiting:
          occurrences += 1;
          if (occurrences <= limit) minRatio = std::min(minRatio, r->voteRatio);
          break;
        case kCandidateRejected:
          rejected += 1;
          sum += r->voteRatio;
          break;
        default:
          break;
      }
    }
    const double mean = rejected > 0 ? sum / static_cast<double>(rejected) : 0.0;
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (q.certainCount != certain || q.acceptedCount != accepted || q.occurrenceCount != occurrences ||
        q.rejectedCount != rejected || !same(q.minAcceptedScore, minScore) || !same(q.minOccurrenceRatio, minRatio) ||
        !same(q.rejectedMeanRatio, mean)) {
      return ::testing::AssertionFailure() << "counts " << q.certainCount << "/" << q.acceptedCount << "/"
                                           << q.occurrenceCount << "/" << q.rejectedCount << " mean "
                                           << q.rejectedMeanRatio << ", expected " << certain << "/" << accepted << "/"
                                           << occurrences << "/" << rejected << " mean " << mean;
    }
    return ::testing::AssertionSuccess();
  }

  std::int64_t limit;
  Records pending;
  Records evaluated;
  Records retired;

 private:
  void InsertByRatio(CQueuedCandidate* r) {
    auto it = std::find_if(pending.begin(), pending.end(),
                           [r](const CQueuedCandidate* other) { return other->voteRatio <= r->voteRatio; });
    pending.insert(it, r);
  }
  void InsertByScore(CQueuedCandidate* r) {
    auto it = std::find_if(evaluated.begin(), evaluated.end(),
                           [r](const CQueuedCandidate* other) { return other->score <= r->score; });
    evaluated.insert(it, r);
  }
};

LinearQueueOracle::Records ListRecords(const CQueuedList& list) {
  LinearQueueOracle::Records records;
  for (auto* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) records.push_back(node->payload);
  return records;
}

// Random sequences of offers (few distinct ratios, so ties are common), takes, reports of any
// status for records of any list, absorptions and their release, scores and consumed segments.
TEST_F(CandidateQueueTest, RandomOperationsKeepTheListsAndCountsOfThePlainWalks) {
  for (const std::int64_t number : {std::int64_t{2}, std::int64_t{5}, kAllOccurrences}) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << "occurrences " << number << ", seed " << seed);
      owned.clear();
      models.RemoveAll();
      searchRecords.RemoveAll();
      queue.reset();
      SetUpModels();
      owned[0]->SetNumberOfOccurrences(number);
      MakeQueue();
      CModelCandidateQueue& q = ModelQueue();
      LinearQueueOracle oracle(q.limit);
      std::vector<CQueuedCandidate*> all;
      std::mt19937 random(seed);
      auto pick = [&]() { return all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(random)]; };
      for (int step = 0; step < 1500; ++step) {
        const int op = all.empty() ? 0 : std::uniform_int_distribution<int>(0, 9)(random);
        if (op <= 2) {
          const double ratio = 0.1 * std::uniform_int_distribution<int>(1, 9)(random);
          CQueuedCandidate* r = Offer(ratio);
          if (r == nullptr) {
            ASSERT_GE(q.acceptedCount, q.limit);  // a full model makes no candidates
            continue;
          }
          all.push_back(r);
          oracle.Offered(r);
        } else if (op == 3) {
          const std::int64_t retiredBefore = q.retired.GetCount();
          CCandidateRecord* taken = nullptr;
          CCandidateRecord* other = nullptr;
          const bool result = queue->TakeNext(&taken, &other);
          ASSERT_TRUE(oracle.Took(q.retired.GetCount() - retiredBefore, result, taken));
        } else if (op <= 6) {
          // The head most of the time (as the evaluator reports), otherwise any record.
          CQueuedCandidate* r = op <= 5 && !q.pending.IsEmpty() ? q.pending.GetFirst()->payload : pick();
          if (r->status == kCandidatePending) r->score = 0.1 * std::uniform_int_distribution<int>(0, 9)(random);
          const std::uint32_t old = r->status;
          const std::uint32_t status = std::uniform_int_distribution<std::uint32_t>(0, 8)(random);
          if (status == kCandidateAbsorbed) {
            queue->MarkAbsorbed(r, pick());
          } else {
            queue->SetStatus(r, status);
          }
          oracle.StatusSet(old, status);
          ASSERT_TRUE(oracle.CountsMatch(q));
        } else if (op == 7) {
          CQueuedCandidate* absorber = pick();
          queue->ReleaseAbsorbed(absorber);
          oracle.Released(absorber);
        } else if (op == 8) {
          queue->RecordScore(pick(), 0.1 * std::uniform_int_distribution<int>(0, 10)(random));
        } else {
          CTargetSegment* s = pick()->targetSegment;
          s->SetConsumed(!s->IsConsumed());
        }
        ASSERT_EQ(ListRecords(q.pending), oracle.pending) << "step " << step;
        ASSERT_EQ(ListRecords(q.evaluated), oracle.evaluated) << "step " << step;
        ASSERT_EQ(ListRecords(q.retired), oracle.retired) << "step " << step;
        ASSERT_TRUE(q.CheckIndex()) << "step " << step;
      }
      EXPECT_TRUE(q.IsPendingIndexed());
    }
  }
}

// A record of nonzero status left in pending whose ratio is raised by a new candidate leaves
// pending out of order: the queue then walks the list, and inserts land where the walk puts them.
TEST_F(CandidateQueueTest, PendingLeftOutOfOrderIsWalkedFromThenOn) {
  SetUpModels();
  owned[0]->SetNumberOfOccurrences(5);
  CModelSearchRecord& r = AddParallelGroups(950);
  MakeQueue();
  CModelCandidateQueue& q = ModelQueue();
  CTargetSegment& s1 = OfferAt(100);
  CQueuedCandidate* x = Head();
  ASSERT_NE(x, nullptr);
  // x retires (its segment consumed), is reported while retired, and comes back with its status
  // when an accepted record leaves status 4.
  s1.SetConsumed(true);
  CCandidateRecord* taken = nullptr;
  EXPECT_FALSE(Take(&taken));
  ASSERT_EQ(q.retired.GetCount(), 1);
  queue->SetStatus(x, kCandidateRejected);
  CQueuedCandidate* holder = Offer(0.9);
  ASSERT_TRUE(Take(&taken));
  ASSERT_EQ(taken, holder);
  queue->SetStatus(holder, kCandidateAccepted);
  s1.SetConsumed(false);
  queue->SetStatus(holder, kCandidateDemoted);
  ASSERT_EQ(Head(), x);
  EXPECT_EQ(x->status, kCandidateRejected);
  CQueuedCandidate* z = Offer(0.97);
  EXPECT_TRUE(q.IsPendingIndexed());
  // A candidate on x's pose from the other line raises x in place.
  r.segmentGroups[1]->sameScore = 300;
  OfferAt(150);
  EXPECT_DOUBLE_EQ(x->voteRatio, 0.5 * 0.95 + 0.5);
  EXPECT_FALSE(q.IsPendingIndexed());
  EXPECT_EQ(PendingRatios(q), (std::vector<double>{0.97, x->voteRatio, 0.5 * 0.3 + 0.5}));
  EXPECT_EQ(q.pending.GetFirst()->payload, z);
  // The walk stops at the first ratio not above the new one: past x, before the last.
  Offer(0.96);
  EXPECT_EQ(PendingRatios(q), (std::vector<double>{0.97, x->voteRatio, 0.96, 0.5 * 0.3 + 0.5}));
  EXPECT_TRUE(q.CheckIndex());
}

}  // namespace
