// The candidate evaluator end to end on the shared find scene, seeded as the evaluator-only path
// seeds it: take, coarse refinement, duplicate test, fine fit and scoring, classification, the
// occurrence list and the final pass. The fitter stands in for the pose fit iteration: it answers
// the scene's true pose, so the evaluation's own steps decide what is found; one test runs the
// model's own fitter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "settings/search_settings.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/pose_fitter.h"
#include "find/seed_candidates.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::FindScene;
using zkeltest::ScenePose;

constexpr double kDegree = 0.017453292519943295;

// Answers the pose it was given, and counts its fits.
class CTruthFitter : public CPoseFitter {
 public:
  CTruthFitter(CGeoSearchSettings* s, CCandidateEvaluator* owner, CGeoModel* model, const ScenePose& truth)
      : CPoseFitter(s, owner, model), m_truth(truth) {}
  void SetCoarseFitParameters() override {}
  void SetFineFitParameters() override {}
  bool FitPose(double, double, double, double, double a, const CPoseMatrix&) override {
    ++fits;
    matrix = CMatrix(3, 3);
    const double c = std::cos(m_truth.angle) * m_truth.scale;
    const double s = std::sin(m_truth.angle) * m_truth.scale;
    const double values[9] = {c, -s, m_truth.tx, s, c, m_truth.ty, 0.0, 0.0, 1.0};
    for (int k = 0; k < 9; ++k) matrix.Data()[k] = values[k];
    const double rx = model->GetReferenceX();
    const double ry = model->GetReferenceY();
    x = c * rx - s * ry + m_truth.tx;
    y = s * rx + c * ry + m_truth.ty;
    angle = m_truth.angle;
    scale = m_truth.scale;
    aspect = a;
    succeeded = 1;
    return true;
  }
  int fits = 0;

 private:
  ScenePose m_truth;
};

class CandidateEvaluationSceneTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    zkeltest::HostTest::SetUp();
    scene = std::make_unique<FindScene>();
    scene->settings.SetTimeout(-9999.0);  // no deadline
    scene->model.SetAcceptanceValues(0.6, 0.8, 0.3, 0.3);
    scene->model.SetSearchPosition(100.0, 100.0);
    scene->model.SetPositionDeltas(100.0, 100.0, 100.0, 100.0);
    models.AppendPayload(&scene->model);
    edgeSets.SetCursor(edgeSets.GetLast());
    edgeSets.InsertAfterCursor();
    scene->BuildModelEdgeSetInto(edgeSets.PayloadAtIndex(0));
    table = std::make_unique<CSeedCandidateTable>(&scene->settings, &models, nullptr);
  }
  void TearDown() override {
    evaluator.reset();
    table.reset();
    edgeSets.PayloadAtIndex(0).ResetForModel();
    edgeSets.RemoveAll();
    scene.reset();
    zkeltest::HostTest::TearDown();
  }

  // A seed at the pose (the model's reference point under it, in the search image).
  void Seed(const ScenePose& p) {
    const double rx = scene->model.GetReferenceX();
    const double ry = scene->model.GetReferenceY();
    const double c = std::cos(p.angle) * p.scale, s = std::sin(p.angle) * p.scale;
    table->GetList(0)->SeedCandidate(p.angle + scene->model.GetReferenceAngle(), p.scale, c * rx - s * ry + p.tx,
                                     s * rx + c * ry + p.ty, kSeedUnitsSearchImage);
  }

  // The evaluator over the scene, with the truth fitter (answering the true pose moved by dx).
  CTruthFitter& Build(double dx = 0.0) {
    evaluator = std::make_unique<CCandidateEvaluator>(&scene->settings, &models, &edgeSets, &scene->targetSet,
                                                      table.get());
    auto* fitter = new CTruthFitter(&scene->settings, evaluator.get(), &scene->model, scene->TruePose(dx, 0.0));
    delete evaluator->fitters[0];
    evaluator->fitters[0] = fitter;
    return *fitter;
  }

  std::unique_ptr<FindScene> scene;
  CLinkedList<CGeoModel*> models;
  CLinkedList<CModelEdgeSet> edgeSets;
  std::unique_ptr<CSeedCandidateTable> table;
  std::unique_ptr<CCandidateEvaluator> evaluator;
};

TEST_F(CandidateEvaluationSceneTest, ASeedOffThePoseBecomesOneOccurrenceAtIt) {
  const ScenePose truth = scene->TruePose();
  Seed(ScenePose{truth.angle + 3.0 * kDegree, truth.scale, truth.tx + 2.0, truth.ty});
  CTruthFitter& fitter = Build();
  CPosePtrArray result;
  evaluator->EvaluateAll();
  evaluator->CollectResults(result);
  ASSERT_EQ(result.GetSize(), 1);
  const CCandidatePose* pose = result[0];
  EXPECT_NEAR(pose->m_forward.Row(0)[2], truth.tx, 0.05);
  EXPECT_NEAR(pose->m_forward.Row(1)[2], truth.ty, 0.05);
  EXPECT_NEAR(pose->m_angle, truth.angle, 0.05 * kDegree);
  EXPECT_GE(pose->m_score, scene->model.GetAcceptance());
  EXPECT_GE(pose->m_targetScore, scene->model.GetTargetAcceptance());
  EXPECT_EQ(pose->finalPassMark, 1);
  EXPECT_GE(fitter.fits, 2);  // the coarse fit and the final refit
  EXPECT_EQ(table->GetList(0)->GetSeed(0)->status, static_cast<std::uint32_t>(kCandidateCertain));
}

TEST_F(CandidateEvaluationSceneTest, ARepeatedSeedIsAbsorbed) {
  scene->model.SetNumberOfOccurrences(3);
  const ScenePose truth = scene->TruePose();
  Seed(truth);
  Seed(truth);
  Build();
  CPosePtrArray result;
  evaluator->EvaluateAll();
  evaluator->CollectResults(result);
  ASSERT_EQ(result.GetSize(), 1);
  EXPECT_EQ(table->GetList(0)->GetSeed(1)->status, static_cast<std::uint32_t>(kCandidateAbsorbed));
  EXPECT_EQ(evaluator->poses.GetSize(), 1);
}

TEST_F(CandidateEvaluationSceneTest, AModelOfOneOccurrenceWithTwoGoodSeedsGivesOne) {
  const ScenePose truth = scene->TruePose();
  Seed(truth);
  Seed(ScenePose{truth.angle, truth.scale, truth.tx + 0.5, truth.ty});
  Build();
  CPosePtrArray result;
  evaluator->EvaluateAll();
  evaluator->CollectResults(result);
  EXPECT_EQ(result.GetSize(), 1);
}

// A pose below acceptance is re-admitted at the end (state 3, the working threshold lowered to its
// score) but is listed for the overlap resolution only when its target score is below the target
// acceptance too, as the rule stands; its refit does not reach acceptance, so it is not output.
TEST_F(CandidateEvaluationSceneTest, AReadmittedPoseBelowAcceptanceIsNotOutput) {
  scene->model.SetAcceptanceValues(0.99, 0.995, 0.3, 0.3);
  Seed(scene->TruePose());
  Build(1.0);  // the fits end a pixel off
  evaluator->EvaluateAll();
  ASSERT_EQ(evaluator->poses.GetSize(), 1);
  CCandidatePose* pose = evaluator->poses[0];
  ASSERT_LT(pose->m_score, 0.99);
  ASSERT_GE(pose->m_score, 0.495);
  EXPECT_EQ(pose->state, static_cast<std::uint32_t>(kPoseRejected));
  const double score = pose->m_score;
  CPosePtrArray result;
  evaluator->CollectResults(result);
  EXPECT_EQ(result.GetSize(), 0);
  EXPECT_EQ(pose->state, static_cast<std::uint32_t>(kPoseReadmitted));
  EXPECT_EQ(evaluator->trackers[0]->workingAcceptance, score);
  EXPECT_EQ(evaluator->occurrences.GetCount(), 0);  // its target score reaches the target acceptance
}

// With the model's own fitter: a seed 2 px and 3 degrees off the pose is refined onto it.
TEST_F(CandidateEvaluationSceneTest, TheRealFitsRefineASeedOntoThePose) {
  const ScenePose truth = scene->TruePose();
  Seed(ScenePose{truth.angle + 3.0 * kDegree, truth.scale, truth.tx + 2.0, truth.ty});
  evaluator = std::make_unique<CCandidateEvaluator>(&scene->settings, &models, &edgeSets, &scene->targetSet,
                                                    table.get());
  CPosePtrArray result;
  evaluator->EvaluateAll();
  evaluator->CollectResults(result);
  ASSERT_EQ(result.GetSize(), 1);
  const CCandidatePose* pose = result[0];
  EXPECT_NEAR(pose->m_forward.Row(0)[2], truth.tx, 0.05);
  EXPECT_NEAR(pose->m_forward.Row(1)[2], truth.ty, 0.05);
  EXPECT_NEAR(pose->m_angle, truth.angle, 0.05 * kDegree);
  EXPECT_NEAR(pose->m_scale, truth.scale, 1e-3);
  EXPECT_GE(pose->m_score, scene->model.GetAcceptance());
}

}  // namespace
