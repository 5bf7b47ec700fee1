// Peak candidates: the pose from a peak, the box through a pose, the order by vote ratio and the
// candidate angle of the second mode.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "find/peak_candidate.h"
#include "models/feature_stage.h"

namespace {

constexpr double kPi = 3.141592653589793;

TEST(PeakCandidateTest, ThePosePutsTheReferencePointOnThePeak) {
  CFeatureStage stage;
  stage.modelIndex = 4;
  stage.centre[0] = 10;
  stage.centre[1] = 6;
  CPeakCandidate candidate;
  EXPECT_EQ(candidate.peakX, -1.0);
  EXPECT_EQ(candidate.status, 0u);

  // Same level, no rotation: a translation by peak - centre.
  candidate.SetPoseFromPeak(stage, 2, 2, 30.0, 20.0, 0.0, 1.0);
  const double* m = candidate.m_forward.Data();
  EXPECT_EQ(m[0], 1.0);
  EXPECT_EQ(m[1], 0.0);
  EXPECT_EQ(m[2], 20.0);
  EXPECT_EQ(m[5], 14.0);
  EXPECT_EQ(m[8], 1.0);
  EXPECT_EQ(candidate.m_modelIndex, 4);

  // One level finer (s = 2), a quarter turn, scale 2: the centre goes onto the peak at the level.
  candidate.SetPoseFromPeak(stage, 1, 0, 30.0, 20.0, kPi / 2.0, 2.0);
  const double cx = (10.0 + 0.5) * 2.0 - 0.5;
  const double cy = (6.0 + 0.5) * 2.0 - 0.5;
  const double tx = (30.0 + 0.5) * 2.0 - 0.5;
  const double ty = (20.0 + 0.5) * 2.0 - 0.5;
  EXPECT_NEAR(m[0] * cx + m[1] * cy + m[2], tx, 1e-9);
  EXPECT_NEAR(m[3] * cx + m[4] * cy + m[5], ty, 1e-9);
  EXPECT_NEAR(m[1], -2.0, 1e-12);
  EXPECT_NEAR(m[3], 2.0, 1e-12);
  EXPECT_EQ(candidate.m_angle, kPi / 2.0);
  EXPECT_EQ(candidate.m_scale, 2.0);

  // The box through that pose: a quarter turn swaps the extents, scaled by 2.
  const double box[4] = {0.0, 0.0, 4.0, 2.0};
  double out[4];
  MapBoxThroughPose(candidate, box, out);
  EXPECT_NEAR(out[2] - out[0], 4.0, 1e-9);
  EXPECT_NEAR(out[3] - out[1], 8.0, 1e-9);
  EXPECT_NEAR(out[2], m[2], 1e-9);  // x' = -2 y + tx: largest at y = 0
}

TEST(PeakCandidateTest, CandidatesOrderByRatioKeepingTies) {
  CGrowArray<CPeakCandidate*> candidates;
  std::vector<std::unique_ptr<CPeakCandidate>> owned;
  for (double ratio : {0.5, 0.9, 0.5, 1.0, 0.2}) {
    owned.push_back(std::make_unique<CPeakCandidate>());
    owned.back()->voteRatio = ratio;
    candidates.Append(owned.back().get());
  }
  SortCandidatesByScore(candidates);
  EXPECT_EQ(candidates[0], owned[3].get());
  EXPECT_EQ(candidates[1], owned[1].get());
  EXPECT_EQ(candidates[2], owned[0].get());  // the first 0.5 stays before the second
  EXPECT_EQ(candidates[3], owned[2].get());
  EXPECT_EQ(candidates[4], owned[4].get());
  EXPECT_GT(CompareCandidateRatios(*owned[0], *owned[1]), 0);
  EXPECT_LT(CompareCandidateRatios(*owned[1], *owned[0]), 0);
  EXPECT_EQ(CompareCandidateRatios(*owned[0], *owned[2]), 0);
}

TEST(PeakCandidateTest, TheSecondModeAngleFromTheModelsAngles) {
  EXPECT_DOUBLE_EQ(PeakCandidateAngle(0.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(PeakCandidateAngle(0.5, 0.0), -0.5);         // 2 pi - 0.5, one turn back
  EXPECT_DOUBLE_EQ(PeakCandidateAngle(-0.5, 0.25), 0.75);
  EXPECT_DOUBLE_EQ(PeakCandidateAngle(0.0, -0.25), -0.25);      // 2 pi - 0.25, one turn back
  EXPECT_DOUBLE_EQ(PeakCandidateAngle(0.5, -0.25), 2.0 * kPi - 0.75);  // one turn only
}

}  // namespace
