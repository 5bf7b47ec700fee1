// The candidate tracker: confirmation constants and waits, the first state of a pose and its
// update, evidence, candidate starts, suspension and re-admission.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "find/candidate_fixture.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "find/candidate_tracker.h"

namespace {

using zkeltest::CandidateFixture;
using zkeltest::CFindTestModel;

class CandidateTrackerTest : public CandidateFixture {
 protected:
  void SetUp() override {
    CandidateFixture::SetUp();
    model = &AddModel();
    model->SetAcceptanceValues(0.6, 0.9, 0.3, 0.5);
  }

  std::unique_ptr<CCandidateTracker> MakeTracker(std::int64_t segmentCount) {
    const double start[2] = {0.0, 0.0};
    const double end[2] = {30.0, 40.0};
    return std::make_unique<CCandidateTracker>(settings.get(), model, segmentCount, start, end);
  }

  CCandidatePose* MakePose(double score, double targetScore) {
    poses.push_back(std::make_unique<CCandidatePose>(record, nullptr, nullptr, model, settings.get(), 1.0));
    CCandidatePose* pose = poses.back().get();
    pose->m_score = score;
    pose->m_targetScore = targetScore;
    return pose;
  }

  CFindTestModel* model = nullptr;
  CCandidateRecord record;
  std::vector<std::unique_ptr<CCandidatePose>> poses;
};

TEST_F(CandidateTrackerTest, ConstructionConstantsAndSegmentTolerance) {
  const auto tracker = MakeTracker(10);
  EXPECT_NEAR(tracker->k1, 1.0471285, 1e-6);
  EXPECT_NEAR(tracker->k2, 1.5406992, 1e-6);
  EXPECT_DOUBLE_EQ(tracker->GetSegments().GetTolerance(), 0.5);  // 0.01 x 50
  EXPECT_EQ(tracker->started, -1);
  EXPECT_EQ(tracker->limit, 1);
  model->SetNumberOfOccurrences(kAllOccurrences);
  EXPECT_EQ(MakeTracker(10)->limit, 0x7fffffff);
}

TEST_F(CandidateTrackerTest, WaitsGrowFromZeroAtCertaintyToNMinusTheStartsSeen) {
  const auto tracker = MakeTracker(10);
  CCandidatePose* certain = MakePose(0.9, 0.5);
  tracker->ComputeConfirmationCount(certain);
  EXPECT_EQ(certain->wait, 0);
  CCandidatePose* nothing = MakePose(0.0, 0.0);
  tracker->started = 3;
  tracker->ComputeConfirmationCount(nothing);
  EXPECT_EQ(nothing->wait, 7);
  nothing->minimumWait = 9;
  tracker->ComputeConfirmationCount(nothing);
  EXPECT_EQ(nothing->wait, 9);
  settings->SetConfirmationMode(3);  // waits halved
  nothing->minimumWait = 0;
  tracker->ComputeConfirmationCount(nothing);
  EXPECT_EQ(nothing->wait, 3);
}

TEST_F(CandidateTrackerTest, CertaintyCountsAtEqualityInClassifyButOnlyAboveItInUpdate) {
  const auto tracker = MakeTracker(10);
  CCandidatePose* pose = MakePose(0.9, 0.5);
  tracker->Classify(pose);
  EXPECT_EQ(pose->state, kPoseCertain);
  EXPECT_EQ(tracker->GetCertainCount(), 1);
  tracker->Update(pose);
  EXPECT_EQ(pose->state, kPoseConfirmed);
  EXPECT_EQ(pose->changed, 1);
  EXPECT_EQ(tracker->GetCertainCount(), 0);
  EXPECT_EQ(tracker->GetConfirmedCount(), 1);
}

TEST_F(CandidateTrackerTest, ClassifyStatesByScore) {
  const auto tracker = MakeTracker(10);
  struct Case {
    double score;
    double target;
    std::uint32_t state;
  };
  const Case cases[] = {
      {0.95, 0.6, kPoseCertain}, {0.7, 0.6, kPoseWaiting}, {0.5, 0.6, kPoseRejected}, {0.95, 0.2, kPoseRejected}};
  for (const Case& c : cases) {
    CCandidatePose* pose = MakePose(c.score, c.target);
    tracker->Classify(pose);
    EXPECT_EQ(pose->state, c.state) << c.score << " " << c.target;
  }
  // Newest first.
  EXPECT_EQ(tracker->GetCandidates().GetFirst()->payload, poses.back().get());
  EXPECT_EQ(tracker->GetWaitingCount(), 1);
}

TEST_F(CandidateTrackerTest, ConfirmationModeOneWaitsNAndNeverConfirms) {
  settings->SetConfirmationMode(1);
  const auto tracker = MakeTracker(4);
  CCandidatePose* pose = MakePose(0.7, 0.6);
  tracker->Classify(pose);
  ASSERT_EQ(pose->state, kPoseWaiting);
  EXPECT_EQ(pose->wait, 4);
  EXPECT_FALSE(tracker->AddEvidence(pose, 1.0, 0.0));
  EXPECT_EQ(pose->evidence, 0.0);
  CPosePtrArray confirmed;
  for (int i = 0; i < 6; ++i) {
    tracker->OnCandidateStarted(confirmed);
    EXPECT_TRUE(confirmed.IsEmpty());
  }
  EXPECT_EQ(pose->state, kPoseWaiting);
  EXPECT_EQ(pose->wait, 4);
}

TEST_F(CandidateTrackerTest, CandidateStartsConfirmAWaitingPose) {
  const auto tracker = MakeTracker(4);
  CCandidatePose* pose = MakePose(0.7, 0.6);
  tracker->Classify(pose);
  ASSERT_EQ(pose->state, kPoseWaiting);
  const std::int64_t wait = pose->wait;
  ASSERT_GT(wait, 0);
  CPosePtrArray confirmed;
  for (std::int64_t i = 1; i < wait; ++i) {
    tracker->OnCandidateStarted(confirmed);
    EXPECT_TRUE(confirmed.IsEmpty());
  }
  tracker->OnCandidateStarted(confirmed);
  ASSERT_EQ(confirmed.GetSize(), 1);
  EXPECT_EQ(confirmed[0], pose);
  EXPECT_EQ(pose->state, kPoseConfirmed);
  EXPECT_EQ(tracker->GetConfirmedCount(), 1);
}

TEST_F(CandidateTrackerTest, EvidenceAtDistanceZeroConfirmsAWaitingPose) {
  const auto tracker = MakeTracker(10);
  CCandidatePose* pose = MakePose(0.8, 0.5);
  tracker->Classify(pose);
  ASSERT_EQ(pose->state, kPoseWaiting);
  EXPECT_TRUE(tracker->AddEvidence(pose, 0.5, 0.0));
  EXPECT_NEAR(pose->evidence, 0.5 * (1.0 - 1.0 / (1.0 + std::exp(2.0))), 1e-15);
  EXPECT_EQ(pose->state, kPoseConfirmed);
  // A huge negative distance is capped: the weight stays finite.
  EXPECT_FALSE(tracker->AddEvidence(pose, 1.0, -1e308));
  EXPECT_TRUE(std::isfinite(pose->evidence));
}

TEST_F(CandidateTrackerTest, SuspendAndResume) {
  const auto tracker = MakeTracker(10);
  CCandidatePose* pose = MakePose(0.95, 0.6);
  tracker->Classify(pose);
  tracker->SetSuspended(pose, false);
  EXPECT_EQ(pose->state, kPoseSuspended);
  EXPECT_EQ(tracker->GetCertainCount(), 0);
  tracker->Update(pose);  // a suspended pose keeps its state
  EXPECT_EQ(pose->state, kPoseSuspended);
  pose->changed = 1;
  tracker->SetSuspended(pose, false);  // already suspended: only the changed byte
  EXPECT_EQ(pose->changed, 0);
  tracker->SetSuspended(pose, true);  // 9 -> 10 -> Update
  EXPECT_EQ(pose->state, kPoseCertain);
  EXPECT_EQ(pose->changed, 1);
  EXPECT_EQ(tracker->GetCertainCount(), 1);
}

TEST_F(CandidateTrackerTest, UpdateDropsAPoseBelowTheWorkingThresholds) {
  const auto tracker = MakeTracker(10);
  CCandidatePose* pose = MakePose(0.95, 0.6);
  tracker->Classify(pose);
  pose->savedScore = 0.95;
  pose->m_score = 0.4;  // below half the saved score: evidence goes off for good
  tracker->Update(pose);
  EXPECT_EQ(pose->state, kPoseDropped);
  EXPECT_EQ(tracker->useEvidence, 0);
  tracker->Remove(pose);
  EXPECT_EQ(tracker->GetCandidates().GetCount(), 0);
  tracker->Remove(pose);  // not listed: nothing
}

TEST_F(CandidateTrackerTest, ReadmissionTakesTheBestRejectedAboveHalfTheAcceptance) {
  const auto tracker = MakeTracker(10);
  CCandidatePose* low = MakePose(0.29, 0.6);    // below 0.5 x 0.6
  CCandidatePose* mid = MakePose(0.4, 0.6);
  CCandidatePose* high = MakePose(0.5, 0.2);    // a target score above half the target acceptance
  CCandidatePose* kept = MakePose(0.95, 0.6);
  for (CCandidatePose* pose : {low, mid, high, kept}) tracker->Classify(pose);
  CPosePtrArray readmitted;
  EXPECT_EQ(tracker->ReadmitBestRejected(10, readmitted), 2);
  ASSERT_EQ(readmitted.GetSize(), 2);
  EXPECT_EQ(readmitted[0], high);
  EXPECT_EQ(readmitted[1], mid);
  EXPECT_EQ(mid->state, kPoseReadmitted);
  EXPECT_EQ(low->state, kPoseRejected);
  EXPECT_DOUBLE_EQ(tracker->workingAcceptance, 0.4);
  EXPECT_DOUBLE_EQ(tracker->workingTargetAcceptance, 0.2);
  // A later pose at the lowered thresholds is kept instead of rejected.
  CCandidatePose* later = MakePose(0.45, 0.25);
  tracker->Classify(later);
  EXPECT_EQ(later->state, kPoseReadmitted);
  CPosePtrArray live;
  tracker->CollectLiveCandidates(live);
  EXPECT_EQ(live.GetSize(), 4);
  EXPECT_EQ(live[0], later);
}

// The tracker keeps its four counts as it changes states instead of recounting its list, and
// walks only its waiting and re-admitted poses at a candidate start: after every operation of a
// long random run (poses listed twice, unlinked and then changed, tables that grow), the counts
// are those of the list as it stands, and a start changes the poses as a walk of the whole list
// would.
TEST_F(CandidateTrackerTest, CountsFollowEveryStateChangeAsTheListHoldsThem) {
  model->SetNumberOfOccurrences(kAllOccurrences);
  const auto tracker = MakeTracker(500);
  std::mt19937 random(108);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto listCounts = [&] {
    std::vector<std::int64_t> n(4, 0);
    for (auto* node = tracker->GetCandidates().GetFirst(); node != tracker->GetCandidates().GetSentinel();
         node = node->next) {
      switch (node->payload->state) {
        case kPoseCertain: ++n[0]; break;
        case kPoseConfirmed: ++n[1]; break;
        case kPoseWaiting: ++n[2]; break;
        case kPoseReadmitted: ++n[3]; break;
        default: break;
      }
    }
    return n;
  };
  const auto anyPose = [&] { return poses[random() % poses.size()].get(); };
  // A new pose, with the least wait of the candidate run that brought it (as the evaluator gives).
  const auto newPose = [&] {
    CCandidatePose* pose = MakePose(unit(random), unit(random));
    pose->minimumWait = static_cast<std::int64_t>(random() % 4);
    return pose;
  };
  CPosePtrArray scratch;
  std::int64_t listedTwice = 0;
  std::int64_t confirmedSeen = 0;
  std::vector<std::int64_t> most(4, 0);
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = poses.empty() ? 0u : static_cast<unsigned>(random() % 8);
    switch (op) {
      case 0: tracker->Classify(newPose()); break;
      case 1: {
        CCandidatePose* pose = anyPose();
        // Late in the run a drop far below the saved score turns the evidence off, and waits
        // computed from then on are the full N again.
        if (step > 2000) pose->savedScore = 1.0;
        pose->m_score = unit(random);
        pose->m_targetScore = unit(random);
        tracker->Update(pose);
        break;
      }
      case 2: tracker->AddEvidence(anyPose(), unit(random), 4.0 * unit(random)); break;
      case 3: {
        // The walk of the list as it stands, newest first: waiting poses count down (and are
        // confirmed at the end of their wait), re-admitted ones count down to 0.
        std::map<CCandidatePose*, std::pair<std::uint32_t, std::int64_t>> after;
        std::vector<CCandidatePose*> confirmed;
        const bool walks = tracker->GetWaitingCount() > 0;
        for (auto* node = tracker->GetCandidates().GetFirst(); node != tracker->GetCandidates().GetSentinel();
             node = node->next) {
          CCandidatePose* pose = node->payload;
          auto [it, fresh] = after.try_emplace(pose, pose->state, pose->wait);
          if (!walks) continue;
          auto& [state, wait] = it->second;
          if (state == kPoseWaiting) {
            if (wait-- == 1) {
              state = kPoseConfirmed;
              confirmed.push_back(pose);
            }
          } else if (state == kPoseReadmitted && wait > 0) {
            --wait;
          }
        }
        tracker->OnCandidateStarted(scratch);
        ASSERT_EQ(std::vector<CCandidatePose*>(scratch.begin(), scratch.end()), confirmed) << "step " << step;
        for (const auto& [pose, sw] : after) {
          ASSERT_EQ(pose->state, sw.first) << "step " << step;
          ASSERT_EQ(pose->wait, sw.second) << "step " << step;
        }
        confirmedSeen += static_cast<std::int64_t>(confirmed.size());
        break;
      }
      case 4: tracker->SetSuspended(anyPose(), random() % 2 == 0); break;
      case 5: tracker->ReadmitBestRejected(static_cast<std::int64_t>(random() % 3), scratch); break;
      case 6: tracker->Remove(anyPose()); break;
      default:
        // Now and then a pose already listed is classified again, and is then listed twice.
        if (random() % 8 == 0) {
          tracker->Classify(anyPose());
          ++listedTwice;
        } else {
          tracker->Classify(newPose());
        }
        break;
    }
    const std::vector<std::int64_t> want = listCounts();
    ASSERT_EQ(tracker->GetCertainCount(), want[0]) << "step " << step << " op " << op;
    ASSERT_EQ(tracker->GetConfirmedCount(), want[1]) << "step " << step << " op " << op;
    ASSERT_EQ(tracker->GetWaitingCount(), want[2]) << "step " << step << " op " << op;
    ASSERT_EQ(tracker->GetReadmittedCount(), want[3]) << "step " << step << " op " << op;
    for (int i = 0; i < 4; ++i) most[i] = std::max(most[i], want[i]);
  }
  EXPECT_GT(poses.size(), 200u);  // the tracker's table of listed poses grew several times
  EXPECT_GT(listedTwice, 10);
  EXPECT_GT(confirmedSeen, 10);
  EXPECT_EQ(tracker->useEvidence, 0);
  for (const std::int64_t n : most) EXPECT_GT(n, 1);  // every count was in play

  // A caller that links a pose itself recounts, and the tracker goes on from there.
  CCandidatePose* linked = MakePose(0.95, 0.6);
  linked->state = kPoseCertain;
  tracker->GetCandidates().AppendPayload(linked);
  tracker->CountStates();
  const std::int64_t certain = tracker->GetCertainCount();
  tracker->SetSuspended(linked, false);
  EXPECT_EQ(tracker->GetCertainCount(), certain - 1);
}

}  // namespace
