// Benchmark of the pose fit that the candidate evaluation runs on every candidate: a coarse fit
// followed by a fine fit, for an edge model on the shared find scene (its model and target edge
// sets, the start 2 px and 2 degrees off the true pose) and for a circle model on the scene's disc
// (radius 16, the start 2 px off). The scene and the evaluator are built once, outside the
// timing; the fitters keep their arrays across the runs.
//
//   bench_pose_fit [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/pose_fitter.h"
#include "models/synthetic_models.h"
#include "support/find_scene.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// The scene's disc: its centre in the model image and its radius.
constexpr double kDiscX = 94.0;
constexpr double kDiscY = 40.0;
constexpr double kDiscRadius = 16.0;

CMatrix Similarity(double s, double a, double tx, double ty) {
  CMatrix m(3, 3);
  const double values[9] = {s * std::cos(a), -s * std::sin(a), tx, s * std::sin(a), s * std::cos(a), ty, 0, 0, 1};
  for (int k = 0; k < 9; ++k) m.Data()[k] = values[k];
  return m;
}

// The scene, an evaluator over its target with a current pose, and the two fitters.
struct FitInput {
  FitInput() : scene(std::make_unique<zkeltest::FindScene>()) {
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
    evaluator->pointStride = 2;
    edgeFitter = std::make_unique<CEdgePoseFitter>(&scene->settings, evaluator.get(), &scene->model);
    // The disc is brighter than the background: its edges run towards the centre.
    circle.Define(CCirclePoseFitter::kReverseForeground, kDiscRadius);
    circleFitter = std::make_unique<CCirclePoseFitter>(&scene->settings, evaluator.get(), &circle);
  }

  void ResetSteps() {
    evaluator->stepCount = 0;
    evaluator->polarity = -1;
    pose->m_polarity = 2;
  }

  std::unique_ptr<zkeltest::FindScene> scene;
  CLinkedList<CGeoModel*> models;
  CLinkedList<CModelEdgeSet> edgeSets;
  zkeltest::ScenePose truth;
  std::unique_ptr<CCandidatePose> pose;
  std::unique_ptr<CCandidateEvaluator> evaluator;
  std::unique_ptr<CEdgePoseFitter> edgeFitter;
  CGeoCircleModel circle;
  std::unique_ptr<CCirclePoseFitter> circleFitter;
};

FitInput& Input() {
  static FitInput input;
  return input;
}

void BM_EdgeCoarseAndFineFit(benchmark::State& state) {
  FitInput& in = Input();
  const zkeltest::ScenePose& t = in.truth;
  const CMatrix start = Similarity(1.0, t.angle + 2.0 * kDegree, t.tx + 2.0, t.ty);
  CEdgePoseFitter& f = *in.edgeFitter;
  for (auto _ : state) {
    in.ResetSteps();
    f.SetCoarseFitParameters();
    f.FitPose(t.tx + 2.0, t.ty, t.angle + 2.0 * kDegree, 1.0, 1.0, start);
    f.SetFineFitParameters();
    f.FitPose(f.x, f.y, f.angle, f.scale, 1.0, f.matrix);
    benchmark::DoNotOptimize(f.x);
  }
  state.counters["model_points"] = static_cast<double>(f.modelPoints.GetSize());
}
BENCHMARK(BM_EdgeCoarseAndFineFit)->Unit(benchmark::kMicrosecond);

void BM_CircleCoarseAndFineFit(benchmark::State& state) {
  FitInput& in = Input();
  // The scene's disc is the circle's target, its centre under the true pose.
  const double cx = kDiscX;
  const double cy = kDiscY;
  const zkeltest::ScenePose& t = in.truth;
  const double x = std::cos(t.angle) * cx - std::sin(t.angle) * cy + t.tx + 2.0;
  const double y = std::sin(t.angle) * cx + std::cos(t.angle) * cy + t.ty;
  const CMatrix start = Similarity(1.0, 0.0, x, y);
  CCirclePoseFitter& f = *in.circleFitter;
  for (auto _ : state) {
    in.ResetSteps();
    f.SetCoarseFitParameters();
    f.FitPose(x, y, 0.0, 1.0, 1.0, start);
    f.SetFineFitParameters();
    f.FitPose(f.x, f.y, f.angle, f.scale, 1.0, f.matrix);
    benchmark::DoNotOptimize(f.acceptedRadius);
  }
  state.counters["samples"] = static_cast<double>(f.sampleCount);
  state.counters["collected"] = static_cast<double>(f.collectedPoints.GetSize());
}
BENCHMARK(BM_CircleCoarseAndFineFit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
