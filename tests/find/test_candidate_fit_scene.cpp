// The fine fit of a candidate on the shared find scene: the sampled model points matched both
// ways under the pose, compacted to the matched ones, and the pose scored on them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::FindScene;
using zkeltest::ScenePose;

class CandidateFitSceneTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    zkeltest::HostTest::SetUp();
    scene = std::make_unique<FindScene>();
    models.AppendPayload(&scene->model);
    evaluator = std::make_unique<CCandidateEvaluator>(&scene->settings, &models, &edgeSets, &scene->targetSet, nullptr);
  }
  void TearDown() override {
    evaluator.reset();
    scene.reset();
    zkeltest::HostTest::TearDown();
  }

  // The pose fitted finely at the given pose, its score.
  double FitAt(const ScenePose& at, CCandidatePose& pose) {
    evaluator->FitCandidatePose(&scene->modelSet, &scene->targetSet, 0.5, &pose);
    (void)at;
    return pose.m_score;
  }

  std::unique_ptr<FindScene> scene;
  CLinkedList<CGeoModel*> models;
  CLinkedList<CModelEdgeSet> edgeSets;
  std::unique_ptr<CCandidateEvaluator> evaluator;
};

TEST_F(CandidateFitSceneTest, AtTheTruePoseMostSampledPointsMatchAndTheScoreIsHigh) {
  const ScenePose truth = scene->TruePose();
  std::unique_ptr<CCandidatePose> pose = scene->MakePose(truth);
  pose->squaredTolerances[0] = 0.7;
  pose->squaredTolerances[1] = 0.8;
  const double score = FitAt(truth, *pose);
  const std::int64_t step = scene->modelSet.samplingStep;
  std::int64_t sampled = 0;
  for (const CEdgeChain* chain : scene->modelSet.allChains) sampled += (chain->GetPointCount() + step - 1) / step;
  ASSERT_GT(sampled, 50);
  EXPECT_GE(pose->correspondences.GetSize(), sampled * 8 / 10);
  EXPECT_LE(pose->correspondences.GetSize(), sampled);
  ASSERT_EQ(pose->correspondenceFlags.GetSize(), pose->correspondences.GetSize());
  for (std::int64_t k = 0; k < pose->correspondences.GetSize(); ++k) {
    EXPECT_EQ(pose->correspondenceFlags[k], 1);
    EXPECT_NE(pose->correspondences[k].targetChain, nullptr);
  }
  EXPECT_GE(score, 0.8);
  // Saved and restored around the fit.
  EXPECT_EQ(pose->squaredTolerances[0], 0.7);
  EXPECT_EQ(pose->squaredTolerances[1], 0.8);

  // Far off the pose, little matches.
  std::unique_ptr<CCandidatePose> off = scene->MakePose(scene->TruePose(15.0, -12.0));
  EXPECT_LT(FitAt(truth, *off), score / 2.0);
}

TEST_F(CandidateFitSceneTest, ARigidFitWithTheAspectWordInvertsThePoseFully) {
  const ScenePose truth = scene->TruePose();
  std::unique_ptr<CCandidatePose> plain = scene->MakePose(truth);
  const double plainScore = FitAt(truth, *plain);
  for (std::int64_t aspect : {0x10000, 0x80000}) {
    scene->settings.SetRigidFit(true);
    scene->settings.SetAspectRatioMode(aspect);
    std::unique_ptr<CCandidatePose> rigid = scene->MakePose(truth);
    // Both inverses agree on a similarity; neither sends the back-projections to the origin.
    EXPECT_NEAR(FitAt(truth, *rigid), plainScore, 1e-9) << aspect;
    EXPECT_EQ(rigid->correspondences.GetSize(), plain->correspondences.GetSize());
  }
}

}  // namespace
