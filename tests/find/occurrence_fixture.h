// The occurrence suites' fixture: models with a seed table as the queue, an evaluator on them,
// and poses made by hand (scores, pose, target window, claimed runs and coverage) owned by the
// evaluator. A test-double fitter can stand in for a model's fitter.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "find/candidate_evaluator.h"
#include "find/candidate_fixture.h"
#include "find/candidate_pose.h"
#include "find/pose_fitter.h"
#include "find/seed_candidates.h"
#include "numerics/matrix.h"

namespace zkeltest {

// A fitter that answers a set pose (or fails) and counts its fits by parameter set.
class CScriptedFitter : public CPoseFitter {
 public:
  using CPoseFitter::CPoseFitter;
  void SetCoarseFitParameters() override { fine = false; }
  void SetFineFitParameters() override { fine = true; }
  bool FitPose(double px, double py, double pangle, double pscale, double paspect, const CPoseMatrix& m) override {
    ++(fine ? fineFits : coarseFits);
    succeeded = 0;
    const bool ok = fine ? fineSucceeds : coarseSucceeds;
    if (!ok) return false;
    const double* pose = fine ? finePose : coarsePose;
    x = pose[0] < -1e300 ? px : pose[0];
    y = pose[1] < -1e300 ? py : pose[1];
    angle = pose[2] < -1e300 ? pangle : pose[2];
    scale = pose[3] < -1e300 ? pscale : pose[3];
    aspect = paspect;
    m.CopyTo(matrix);
    if (matrix.Rows() >= 2 && matrix.Columns() >= 3) {
      double* r0 = matrix.Row(0);
      double* r1 = matrix.Row(1);
      const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
      r0[0] = c;
      r0[1] = -s;
      r1[0] = s;
      r1[1] = c;
      r0[2] = x;
      r1[2] = y;
    }
    succeeded = 1;
    return true;
  }

  static constexpr double kKeep = -1e308;
  bool fine = false;
  bool coarseSucceeds = true;
  bool fineSucceeds = true;
  double coarsePose[4] = {kKeep, kKeep, kKeep, kKeep};
  double finePose[4] = {kKeep, kKeep, kKeep, kKeep};
  int coarseFits = 0;
  int fineFits = 0;
};

class OccurrenceFixture : public CandidateFixture {
 protected:
  void TearDown() override {
    evaluator.reset();
    table.reset();
    CandidateFixture::TearDown();
  }

  // A model that accepts from 0.5 (target 0.5), certain from 0.9, with wide position ranges and
  // the given score tolerances.
  CFindTestModel& AddScoredModel(double tolerance = 0.0, double targetTolerance = 0.0) {
    CFindTestModel& model = AddModel();
    model.SetAcceptanceValues(0.5, 0.9, 0.5, 0.5);
    model.SetPositionDeltas(1000.0, 1000.0, 1000.0, 1000.0);
    model.FindValues().scoreTolerance = tolerance;
    model.FindValues().targetScoreTolerance = targetTolerance;
    return model;
  }

  // The seed table and the evaluator over the models added.
  void Build() {
    table = std::make_unique<CSeedCandidateTable>(settings.get(), &models, nullptr);
    evaluator = std::make_unique<CCandidateEvaluator>(settings.get(), &models, &edgeSets, &target, table.get());
  }

  // A scripted fitter in place of the model's.
  CScriptedFitter& ScriptFitter(std::int64_t m) {
    auto* fitter = new CScriptedFitter(settings.get(), evaluator.get(), models.PayloadAtIndex(m));
    delete evaluator->fitters[m];
    evaluator->fitters[m] = fitter;
    return *fitter;
  }

  // A pose of model m at (x, y) with the scores given (the saved ones the same unless set later),
  // a 10 x 10 target window at its position, owned by the evaluator.
  CCandidatePose* MakePose(std::int64_t m, double score, double targetScore, double x = 0.0, double y = 0.0) {
    records.push_back(std::make_unique<CCandidateRecord>());
    CCandidateRecord& record = *records.back();
    record.m_modelIndex = m;
    record.m_forward = CPoseMatrix{};
    double* r0 = record.m_forward.Row(0);
    double* r1 = record.m_forward.Row(1);
    r0[0] = 1.0;
    r1[1] = 1.0;
    r0[2] = x;
    r1[2] = y;
    record.m_forward.Row(2)[2] = 1.0;
    auto* pose = new CCandidatePose(record, &edgeSets.PayloadAtIndex(m), &target, models.PayloadAtIndex(m),
                                    settings.get(), 1.0);
    pose->queueEntry = &record;
    pose->m_score = pose->savedScore = pose->lastScore = score;
    pose->m_targetScore = pose->savedTargetScore = pose->lastTargetScore = targetScore;
    pose->targetWindow[0] = static_cast<std::int64_t>(x);
    pose->targetWindow[1] = static_cast<std::int64_t>(y);
    pose->targetWindow[2] = static_cast<std::int64_t>(x) + 10;
    pose->targetWindow[3] = static_cast<std::int64_t>(y) + 10;
    evaluator->poses.Append(pose);
    return pose;
  }

  // A pose classified by its tracker (state from its scores).
  CCandidatePose* MakeClassified(std::int64_t m, double score, double targetScore, double x = 0.0, double y = 0.0) {
    CCandidatePose* pose = MakePose(m, score, targetScore, x, y);
    evaluator->trackers[m]->Classify(pose);
    return pose;
  }

  // The occurrence list, lowest first.
  std::vector<CCandidatePose*> Listed() const {
    std::vector<CCandidatePose*> out;
    for (auto* n = evaluator->occurrences.GetFirst(); n != evaluator->occurrences.GetSentinel(); n = n->next) {
      out.push_back(n->payload);
    }
    return out;
  }

  std::unique_ptr<CSeedCandidateTable> table;
  std::unique_ptr<CCandidateEvaluator> evaluator;
  std::vector<std::unique_ptr<CCandidateRecord>> records;
};

}  // namespace zkeltest
