// The pose-fit suites' scene: one model with its level edge set and a target edge set, each with
// chains, segments and a chain matcher built from point lists, an evaluator without a queue and a
// current candidate pose on it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "find/candidate_evaluator.h"
#include "find/candidate_fixture.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "find/chain_scene.h"
#include "numerics/matrix.h"

namespace zkeltest {

// A similarity: rotation by angle, then translation.
struct CTestPose {
  double angle = 0.0;
  double tx = 0.0;
  double ty = 0.0;

  CPoint2D Apply(const CPoint2D& p) const {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return CPoint2D{c * p.x - s * p.y + tx, s * p.x + c * p.y + ty};
  }
  CMatrix Matrix() const {
    CMatrix m(3, 3);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double values[9] = {c, -s, tx, s, c, ty, 0.0, 0.0, 1.0};
    for (int k = 0; k < 9; ++k) m.Data()[k] = values[k];
    return m;
  }
};

// The corners of a closed polygon, as chain points one pixel apart.
inline std::vector<CPoint2D> PolygonPoints(const std::vector<CPoint2D>& corners) {
  std::vector<CPoint2D> points;
  for (std::size_t i = 0; i < corners.size(); ++i) AppendLine(points, corners[i], corners[(i + 1) % corners.size()]);
  return points;
}

class FitStepFixture : public CandidateFixture {
 protected:
  void SetUp() override {
    CandidateFixture::SetUp();
    model = &AddModel();
    modelSet = &edgeSets.PayloadAtIndex(0);
    modelScene = std::make_unique<CChainScene>(*modelSet);
    targetScene = std::make_unique<CChainScene>(target);
  }
  void TearDown() override {
    pose.reset();
    evaluator.reset();
    modelSet->chainMatcher.reset();
    target.chainMatcher.reset();
    CandidateFixture::TearDown();
  }

  // Fresh, empty scenes on both edge sets (the evaluator and the pose dropped).
  void ResetScenes() {
    pose.reset();
    evaluator.reset();
    modelSet->chainMatcher.reset();
    target.chainMatcher.reset();
    modelSet->allChains.SetSize(0);
    target.allChains.SetSize(0);
    modelSet->correspondences.SetSize(0);
    modelScene = std::make_unique<CChainScene>(*modelSet);
    targetScene = std::make_unique<CChainScene>(target);
  }

  // The model polarity mode (0 same, 1 reverse, 2 either, decided by a vote).
  void SetModelPolarity(std::int64_t mode) {
    model->SetPolarityKnown(true);
    model->SetPolarityModeValue(mode);
  }

  // One correspondence per point of the chain, with the segment holding it.
  void AddCorrespondences(CEdgeChain* chain) {
    CChainMatcher* matcher = modelSet->chainMatcher.get();
    for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
      CFitCorrespondence entry;
      entry.modelChain = chain;
      entry.modelSegment = matcher != nullptr ? matcher->SegmentHolding(chain, i) : nullptr;
      entry.pointIndex = i;
      modelSet->correspondences.Append(entry);
    }
  }

  // Segments between consecutive corner indices of a closed chain.
  static void AddSides(CChainScene& scene, CEdgeChain* chain, const std::vector<std::int64_t>& corners) {
    for (std::size_t i = 0; i < corners.size(); ++i) {
      scene.AddSegment(chain, corners[i], corners[(i + 1) % corners.size()]);
    }
  }

  // The evaluator (built after the correspondences, which it copies) with a current pose of the
  // model: squared tolerances, point stride and polarity as given.
  void StartPose(double forwardTolerance, double backwardTolerance, std::int64_t stride = 1) {
    evaluator = std::make_unique<CCandidateEvaluator>(settings.get(), &models, &edgeSets, &target, nullptr);
    CCandidateRecord record;
    pose = std::make_unique<CCandidatePose>(record, modelSet, &target, model, settings.get(), 1.0);
    pose->squaredTolerances[0] = forwardTolerance;
    pose->squaredTolerances[1] = backwardTolerance;
    evaluator->currentPose = pose.get();
    evaluator->currentModel = model;
    evaluator->currentModelIndex = 0;
    evaluator->polarity = -1;
    evaluator->pointStride = stride;
    evaluator->stepCount = 0;
  }

  CFindTestModel* model = nullptr;
  CModelEdgeSet* modelSet = nullptr;
  std::unique_ptr<CChainScene> modelScene;
  std::unique_ptr<CChainScene> targetScene;
  std::unique_ptr<CCandidateEvaluator> evaluator;
  std::unique_ptr<CCandidatePose> pose;
};

}  // namespace zkeltest
