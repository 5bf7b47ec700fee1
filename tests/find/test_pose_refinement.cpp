// The coarse refinement of a candidate with a scripted fitter: the widened and the exact range
// tests, the fine refit between them, and a failed fit; then the fine fit's tolerances.

#include <gtest/gtest.h>

#include <cstdint>

#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/occurrence_fixture.h"

namespace {

using zkeltest::CScriptedFitter;
using zkeltest::CFindTestModel;
using zkeltest::OccurrenceFixture;

constexpr double kDegree = 0.017453292519943295;

// Gives one model narrow, known ranges and replaces its fitter by a scripted one, so that a test
// chooses the pose each fit returns and counts the fits. The ranges are set before Build(), and
// Start() must run before each refinement because it installs the current pose and resets the
// flags.
class PoseRefinementTest : public OccurrenceFixture {
 protected:
  void SetUp() override {
    OccurrenceFixture::SetUp();
    CFindTestModel& model = AddScoredModel();
    model.SetScaleFactors(0.8, 1.25);
    model.SetAngleDeltas(10.0 * kDegree, 10.0 * kDegree);
    model.SetSearchPosition(0.0, 0.0);
    model.SetPositionDeltas(20.0, 20.0, 20.0, 20.0);
    Build();
    fitter = &ScriptFitter(0);
  }

  // The current pose of model 0 at (x, y), angle 0 and scale 1.
  CCandidatePose* Start(double x = 0.0, double y = 0.0) {
    CCandidatePose* pose = MakePose(0, 0.0, 0.0, x, y);
    pose->m_positionX = x;
    pose->m_positionY = y;
    evaluator->currentPose = pose;
    evaluator->currentModelIndex = 0;
    evaluator->currentModel = models.PayloadAtIndex(0);
    // The flags start out as "in range" and "not done", so a 0 in the first or a 1 in the second
    // afterwards must come from the refinement itself.
    evaluator->inRange = 1;
    evaluator->coarseFitDone = 0;
    return pose;
  }

  CScriptedFitter* fitter = nullptr;
};

// The widened test allows a factor of 1.02 on the scale, 5 degrees on the angle and 2 pixels on
// the position. A pose that passes it but breaks the exact scale or angle range gets one fine
// refit; a position that is only slightly outside gets none.
TEST_F(PoseRefinementTest, WidenedAndExactRangesDecideTheFineRefit) {
  const double keep = CScriptedFitter::kKeep;
  struct Case {
    const char* what;
    double scale;
    double angle;
    double x;
    int inRange;
    int fineFits;
  };
  // The widened maximum is 1.25 x 1.02 = 1.275, and 1.25 x 1.0201 = 1.275125 just misses it. The
  // minimum case is 0.8 / 1.02. For the position the limit is 20 + 2 = 22, between 21.5 and 22.5.
  // The third case shows that a bad position rejects the pose before any refit is spent on it.
  const Case cases[] = {
      {"exactly the widened maximum", 1.25 * 1.02, 0.0, 0.0, 1, 1},
      {"1 % above the maximum", 1.25 * 1.01, 0.0, 0.0, 1, 1},
      {"1 % above, position outside", 1.25 * 1.01, 0.0, 40.0, 0, 0},
      {"above the widened maximum", 1.25 * 1.0201, 0.0, 0.0, 0, 0},
      {"the widened minimum", 0.8 * 0.9803921568627451, 0.0, 0.0, 1, 1},
      {"5 degrees outside the angle range", 1.0, 15.0 * kDegree, 0.0, 1, 1},
      {"a hair more", 1.0, 15.0 * kDegree + 1e-6, 0.0, 0, 0},
      {"inside, position inside", 1.0, 5.0 * kDegree, 0.0, 1, 0},
      {"inside, position within 2 pixels", 1.0, 0.0, 21.5, 1, 0},
      {"inside, position outside", 1.0, 0.0, 22.5, 0, 0},
  };
  for (const Case& c : cases) {
    CCandidatePose* pose = Start();
    // The cases share one fitter, so its counters have to start from zero each time.
    fitter->coarseFits = fitter->fineFits = 0;
    fitter->coarsePose[0] = c.x;
    fitter->coarsePose[1] = keep;
    fitter->coarsePose[2] = c.angle;
    fitter->coarsePose[3] = c.scale;
    evaluator->RefineCandidatePose();
    EXPECT_EQ(evaluator->coarseFitDone, 1) << c.what;
    EXPECT_EQ(evaluator->inRange, c.inRange) << c.what;
    EXPECT_EQ(fitter->coarseFits, 1) << c.what;
    EXPECT_EQ(fitter->fineFits, c.fineFits) << c.what;
    EXPECT_EQ(pose->m_scale, c.scale) << c.what;  // the fine refit keeps the pose here
    EXPECT_FALSE(fitter->fine) << c.what;         // the coarse parameters again
  }
}

TEST_F(PoseRefinementTest, AFineRefitReplacesThePoseAndAFailedCoarseFitLeavesItAlone) {
  CCandidatePose* pose = Start();
  // A scale of 1.2625 lies above 1.25 but below 1.275, which is what triggers the refit whose pose
  // is scripted next.
  fitter->coarsePose[3] = 1.25 * 1.01;
  fitter->finePose[3] = 1.2;
  fitter->finePose[0] = 1.5;
  evaluator->RefineCandidatePose();
  EXPECT_EQ(pose->m_scale, 1.2);
  EXPECT_EQ(pose->m_positionX, 1.5);

  pose = Start(3.0, 4.0);
  pose->m_angle = 0.25;
  // The scripted scale of 1.2625 is still set, so the unchanged 1.0 below shows that nothing from
  // a failed fit reaches the pose. Only coarseFitDone reports the failure, since inRange keeps its
  // earlier value.
  fitter->coarseSucceeds = false;
  evaluator->RefineCandidatePose();
  EXPECT_EQ(evaluator->coarseFitDone, 0);
  EXPECT_EQ(evaluator->inRange, 1);  // kept
  EXPECT_EQ(pose->m_positionX, 3.0);
  EXPECT_EQ(pose->m_positionY, 4.0);
  EXPECT_EQ(pose->m_angle, 0.25);
  EXPECT_EQ(pose->m_scale, 1.0);
}

TEST_F(PoseRefinementTest, TheCoarseParametersAndTolerances) {
  CCandidatePose* pose = Start();
  // A scale other than 1 tells the two tolerances apart: the first is (2d) squared, four times the
  // second, which ignores the scale.
  pose->m_scale = 2.0;
  evaluator->pointStride = 1;
  evaluator->RefineCandidatePose();
  const double d = table->GetObject(0)->searchMeasures[2];
  EXPECT_EQ(pose->squaredTolerances[0], (d * 2.0) * (d * 2.0));
  EXPECT_EQ(pose->squaredTolerances[1], d * d);
  EXPECT_EQ(evaluator->pointStride, 2);
  EXPECT_EQ(evaluator->directionTolerance, 32);
  EXPECT_EQ(evaluator->distanceBounds[1], 5.0);
  EXPECT_EQ(evaluator->weightThreshold, 0.25);
}

TEST_F(PoseRefinementTest, TheFineFitRestoresTheTolerancesItWidens) {
  CCandidatePose* pose = Start();
  // Two different values, compared exactly afterwards, would reveal a swap or a recomputation in
  // place of a true restore. The edge set has no model points, so the restore is checked on a fit
  // that finds no correspondences.
  pose->squaredTolerances[0] = 0.3;
  pose->squaredTolerances[1] = 0.4;
  pose->m_scale = 0.5;
  evaluator->FitCandidatePose(&edgeSets.PayloadAtIndex(0), &target, 0.5, pose);
  EXPECT_EQ(pose->squaredTolerances[0], 0.3);
  EXPECT_EQ(pose->squaredTolerances[1], 0.4);
  EXPECT_EQ(evaluator->directionTolerance, 32);
  EXPECT_EQ(evaluator->distanceBounds[1], 5.0);
  EXPECT_EQ(pose->correspondences.GetSize(), 0);  // no model points
}

}  // namespace
