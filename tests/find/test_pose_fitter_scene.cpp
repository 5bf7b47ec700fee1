// The edge pose fitter on the shared find scene, with the evaluator's real correspondence steps:
// the coarse and the fine fit from 2 px and 2 degrees off, on a plain and on a calibrated target;
// the fine fit's iteration count with high accuracy; a start outside the angle range; the angle
// recovery and its bound.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "find/angle_range.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/pose_fitter.h"
#include "support/calibrations.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::FindScene;
using zkeltest::FindSceneOptions;
using zkeltest::ScenePose;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

CMatrix PoseMatrix(const ScenePose& p) {
  CMatrix m(3, 3);
  const double c = p.scale * std::cos(p.angle);
  const double s = p.scale * std::sin(p.angle);
  const double values[9] = {c, -s, p.tx, s, c, p.ty, 0.0, 0.0, 1.0};
  for (int k = 0; k < 9; ++k) m.Data()[k] = values[k];
  return m;
}

CPoint2D Apply(const CMatrix& m, CPoint2D p) {
  return CPoint2D{m.Row(0)[0] * p.x + m.Row(0)[1] * p.y + m.Row(0)[2],
                  m.Row(1)[0] * p.x + m.Row(1)[1] * p.y + m.Row(1)[2]};
}

class PoseFitterSceneTest : public zkeltest::HostTest {
 public:
  void TearDown() override {
    fitter.reset();
    evaluator.reset();
    pose.reset();
    scene.reset();
    zkeltest::HostTest::TearDown();
  }

  // The scene; with samples, the model edge set's correspondences are its refinement samples
  // (with their partners on the facing edges) instead of the scene's own.
  void Build(const FindSceneOptions& options = {}, bool samples = false) {
    scene = std::make_unique<FindScene>(options);
    if (samples) {
      scene->modelSet.CountPointWeights();
      ASSERT_TRUE(scene->modelSet.BuildSamplePoints(1.0, scene->model.GetPolarityMode()));
    }
    models.AppendPayload(&scene->model);
    edgeSets.SetCursor(edgeSets.GetLast());
    edgeSets.InsertAfterCursor();
    truth = scene->TruePose();
    pose = scene->MakePose(truth);
    pose->squaredTolerances[0] = 16.0;
    pose->squaredTolerances[1] = 16.0;
    evaluator = std::make_unique<CCandidateEvaluator>(&scene->settings, &models, &edgeSets, &scene->targetSet, nullptr);
    evaluator->segmentWork[0].Assign(scene->modelSet.correspondences);
    evaluator->currentPose = pose.get();
    evaluator->currentModel = &scene->model;
    evaluator->currentModelIndex = 0;
    evaluator->polarity = -1;
    evaluator->pointStride = 2;
    evaluator->stepCount = 0;
    fitter = std::make_unique<CEdgePoseFitter>(&scene->settings, evaluator.get(), &scene->model);
  }

  bool Fit(const ScenePose& start) {
    return fitter->FitPose(start.tx, start.ty, start.angle, start.scale, 1.0, PoseMatrix(start));
  }
  bool Refit() { return fitter->FitPose(fitter->x, fitter->y, fitter->angle, fitter->scale, 1.0, fitter->matrix); }

  // The distance between the fitted and the true image of the model's centre.
  double CentreError() const {
    const CPoint2D c{0.5 * static_cast<double>(scene->options.modelWidth - 1),
                     0.5 * static_cast<double>(scene->options.modelHeight - 1)};
    const CPoint2D a = Apply(fitter->matrix, c);
    const CPoint2D b = Apply(PoseMatrix(truth), c);
    return std::hypot(a.x - b.x, a.y - b.y);
  }

  std::unique_ptr<FindScene> scene;
  CLinkedList<CGeoModel*> models;
  CLinkedList<CModelEdgeSet> edgeSets;
  ScenePose truth;
  std::unique_ptr<CCandidatePose> pose;
  std::unique_ptr<CCandidateEvaluator> evaluator;
  std::unique_ptr<CEdgePoseFitter> fitter;
};

void ExpectCoarseThenFineRecovery(PoseFitterSceneTest& t);

TEST_F(PoseFitterSceneTest, CoarseThenFineFitRecoverThePose) {
  Build();
  ExpectCoarseThenFineRecovery(*this);
}

// The model's refinement samples, partners included, as the correspondences of the steps.
TEST_F(PoseFitterSceneTest, CoarseThenFineFitRecoverThePoseFromTheRefinementSamples) {
  Build({}, true);
  EXPECT_GT(scene->modelSet.partners.GetSize(), 0);
  ExpectCoarseThenFineRecovery(*this);
}

// The target prepared through its calibration: the same pose, in the search frame.
TEST_F(PoseFitterSceneTest, CoarseThenFineFitRecoverThePoseThroughACalibration) {
  FindSceneOptions options;
  options.calibratedTarget = true;
  Build(options);
  ExpectCoarseThenFineRecovery(*this);
}

TEST_F(PoseFitterSceneTest, HighAccuracyRunsEveryFineIteration) {
  Build();
  const ScenePose start{truth.angle + 0.5 * kDegree, 1.0, truth.tx + 0.5, truth.ty};
  fitter->SetFineFitParameters();
  ASSERT_TRUE(Fit(start));
  EXPECT_LT(fitter->iteration, 10);  // converged
  scene->settings.SetAccuracy(3);
  fitter->SetFineFitParameters();
  ASSERT_TRUE(Fit(start));
  EXPECT_EQ(fitter->iteration, 10);
  EXPECT_LT(CentreError(), 0.05);
}

TEST_F(PoseFitterSceneTest, AFailedFirstStepKeepsTheStart) {
  Build();
  // Far from every target edge: no correspondence step succeeds.
  const ScenePose start{truth.angle, 1.0, truth.tx + 400.0, truth.ty + 400.0};
  for (const bool coarse : {true, false}) {
    if (coarse) {
      fitter->SetCoarseFitParameters();
    } else {
      fitter->SetFineFitParameters();
    }
    EXPECT_FALSE(Fit(start));
    EXPECT_EQ(fitter->x, start.tx);
    EXPECT_EQ(fitter->angle, start.angle);
    EXPECT_EQ(fitter->iteration, 0);
  }
}

TEST_F(PoseFitterSceneTest, AStartOutsideTheAngleRangeEndsInside) {
  Build();
  // The range: the true angle +- 1 degree. The coarse fit tests it 1 degree wider and does not
  // turn the start back; its solves stay in range.
  scene->model.SetSearchAngle(truth.angle);
  scene->model.SetAngleDeltas(1.0 * kDegree, 1.0 * kDegree);
  const ScenePose start{truth.angle + 3.0 * kDegree, 1.0, truth.tx + 1.0, truth.ty};
  EXPECT_FALSE(IsAngleWithinRange(scene->model, start.angle, CEdgePoseFitter::kCoarseAngleTolerance));
  fitter->SetCoarseFitParameters();
  ASSERT_TRUE(Fit(start));
  EXPECT_TRUE(IsAngleWithinRange(scene->model, fitter->angle, 1e-12));
  fitter->SetFineFitParameters();
  ASSERT_TRUE(Refit());
  EXPECT_LT(std::fabs(fitter->angle - truth.angle), 0.05 * kDegree);
}

TEST_F(PoseFitterSceneTest, RecoveryBringsAnAngleTenDegreesOutsideBackIntoRange) {
  Build();
  // The range ends 10 degrees below the true angle.
  scene->model.SetSearchAngle(truth.angle - 11.0 * kDegree);
  scene->model.SetAngleDeltas(1.0 * kDegree, 1.0 * kDegree);
  fitter->SetFineFitParameters();
  fitter->x = truth.tx;
  fitter->y = truth.ty;
  fitter->angle = truth.angle;
  fitter->scale = 1.0;
  fitter->matrix = PoseMatrix(truth);
  const CPoseFitRanges ranges = fitter->ComputeRanges();
  // The coarse fit never recovers.
  fitter->SetCoarseFitParameters();
  fitter->RecoverAngleRange(ranges.angleLo, ranges.angleHi, CEdgePoseFitter::kRecoveryStep);
  EXPECT_EQ(fitter->angle, truth.angle);
  fitter->SetFineFitParameters();
  fitter->RecoverAngleRange(ranges.angleLo, ranges.angleHi, CEdgePoseFitter::kRecoveryStep);
  EXPECT_NEAR(fitter->angle, truth.angle - 10.0 * kDegree, 1e-12);
  EXPECT_TRUE(IsAngleWithinRange(scene->model, fitter->angle, 1e-12));

  // An end that the model's range does not hold is never reached: the rounds end at their bound
  // and the fitter keeps its pose.
  fitter->angle = truth.angle;
  fitter->matrix = PoseMatrix(truth);
  const double end = truth.angle - 5.0 * kDegree;
  fitter->RecoverAngleRange(end, end, CEdgePoseFitter::kRecoveryStep);
  EXPECT_EQ(fitter->angle, truth.angle);
}

TEST_F(PoseFitterSceneTest, TheCoarseRangeTestsAreWiderThanTheFineOnes) {
  FindSceneOptions options;
  options.calibratedTarget = true;
  Build(options);
  // A calibration that converts no pixel near the target's middle: every position constraint
  // fails, so that each fit ends after its first solve and shows whether its start counted as
  // inside the ranges (then it is kept) or not (then the solve's pose is kept).
  zkeltest::CalibrationSet calibrations;
  scene->settings.SetCalibrationCarrier(calibrations.Make(
      zor::AffineMap{FindScene::kCalibrationPixelSize, 0.0, FindScene::kCalibrationOriginX, 0.0,
                     FindScene::kCalibrationPixelSize, FindScene::kCalibrationOriginY},
      zor::PixelRectangle{0.0, 0.0, 1.0, 1.0}));
  scene->model.SetScaleFactors(0.5, 0.99);
  scene->model.SetSearchAngle(truth.angle);
  scene->model.SetAngleDeltas(1.0 * kDegree, 1.0 * kDegree);
  struct Case {
    const char* name;
    double scale;
    double turn;  // from the true angle
  };
  const Case cases[] = {{"scale within 1.01 of the range", 0.995, 0.0},
                        {"angle within 1 degree of the range", 0.98, 1.5 * kDegree}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScenePose start{truth.angle + c.turn, c.scale, truth.tx + 1.0, truth.ty};
    fitter->SetCoarseFitParameters();
    evaluator->stepCount = 0;
    ASSERT_TRUE(Fit(start));
    EXPECT_EQ(fitter->x, start.tx);
    EXPECT_EQ(fitter->scale, start.scale);
    EXPECT_EQ(fitter->angle, start.angle);
    fitter->SetFineFitParameters();
    ASSERT_TRUE(Fit(start));
    EXPECT_LE(fitter->scale, 0.99);
    EXPECT_TRUE(IsAngleWithinRange(scene->model, fitter->angle, 1e-12));
    EXPECT_NE(fitter->x, start.tx);
  }
  scene->settings.SetCalibrationCarrier(scene->targetImage);
}

void ExpectCoarseThenFineRecovery(PoseFitterSceneTest& t) {
  const ScenePose truth = t.truth;
  const ScenePose start{truth.angle + 2.0 * kDegree, 1.0, truth.tx + 2.0, truth.ty};
  t.fitter->SetCoarseFitParameters();
  ASSERT_TRUE(t.Fit(start));
  EXPECT_LT(t.CentreError(), 0.5);
  t.fitter->SetFineFitParameters();
  ASSERT_TRUE(t.Refit());
  EXPECT_LT(t.CentreError(), 0.05);
  EXPECT_LT(std::fabs(t.fitter->angle - truth.angle), 0.05 * kDegree);
  EXPECT_NEAR(t.fitter->scale, 1.0, 2e-3);
  EXPECT_GT(t.fitter->solverValue, 0.99);
  // The pose fields and the matrix agree.
  EXPECT_EQ(t.fitter->x, t.fitter->matrix.Row(0)[2]);
  EXPECT_EQ(t.fitter->y, t.fitter->matrix.Row(1)[2]);
}

}  // namespace
