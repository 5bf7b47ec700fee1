/*
 * Refines a pose by repeating one cycle: sample the shape, collect the target points that answer,
 * fit, and keep the result if its scale is in range. The derived shape supplies the fitting steps
 * and shares the pose members, samples and collected points with this loop.
 */
#include "find/shape_pose_fitter.h"

#include <cmath>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_evaluator.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr std::int64_t kRunAllAccuracy = 3;

}  // namespace

CShapePoseFitter::CShapePoseFitter(CGeoSearchSettings* settingsIn, CCandidateEvaluator* ownerIn, CGeoModel* modelIn)
    : CPoseFitter(settingsIn, ownerIn, modelIn) {}

void CShapePoseFitter::SetCoarseFitParameters() {
  maxIterations = 15;
  runAllIterations = 0;
}

void CShapePoseFitter::SetFineFitParameters() {
  maxIterations = 10;
  runAllIterations = settings != nullptr && settings->GetAccuracy() == kRunAllAccuracy ? 1 : 0;
}

bool CShapePoseFitter::FitPose(double xIn, double yIn, double angleIn, double scaleIn, double aspectIn,
                               const CPoseMatrix& matrixIn) {
  x = xIn;
  y = yIn;
  angle = angleIn;
  scale = scaleIn;
  aspect = aspectIn;
  matrixIn.CopyTo(matrix);
  iteration = 0;
  succeeded = 0;
  InitFromMatrix(matrixIn);
  bool accepted = false;
  bool stop = false;
  // Accepting the starting shape gives a failed first fit something to fall back on.
  if (IsScaleInRange()) {
    SaveAccepted();
    accepted = true;
  }
  while (iteration < maxIterations && !stop) {
    SaveCurrent();
    RunStep();
    // Leaves the last accepted shape in place, to be applied after the loop.
    if (!FitShape()) break;
    succeeded = 1;
    TakeFit();
    if (IsScaleInRange()) {
      SaveAccepted();
      ApplyAccepted();
      accepted = true;
    }
    stop = runAllIterations != 0 ? false : HasConverged();
    ++iteration;
  }
  if (!accepted) {
    x = xIn;
    y = yIn;
    angle = angleIn;
    scale = scaleIn;
    matrixIn.CopyTo(matrix);
  } else {
    ApplyAccepted();
  }
  // Tells that some fit succeeded, not that one was in range: the result can be true although the
  // given pose was restored.
  return succeeded != 0;
}

void CShapePoseFitter::RunStep() {
  if (sampleCount <= 0) return;
  SampleModel();
  CollectTargetPoints();
}

std::int64_t CShapePoseFitter::CollectTargetPoints() {
  const std::int64_t n = samplePoints.GetSize();
  collectedPoints.SetSize(0, true, false);
  if (n == 0) return 0;
  search.Size(n);
  collectedPoints.Reserve(n);
  const CPoseRows rows = CPoseRows::FromMatrix(matrix);
  // Adding a full turn less the angle subtracts the angle modulo a turn. With 256 codes per turn,
  // code 10 at 3 radians becomes 10 + 133.77, truncated to 143.
  const double turn = (kTwoPi - angle) * kCodesPerRadian;
  for (std::int64_t i = 0; i < n; ++i) {
    const CPoint2D q = rows.Apply(samplePoints[i]);
    search.queryX[i] = q.x;
    search.queryY[i] = q.y;
    search.active[i] = 1;
    const double code = std::trunc(static_cast<double>(sampleCodes[i]) + static_cast<double>(polarityTurn) + turn);
    // A non-finite angle yields code 0, as converting such a value to an integer is undefined.
    // fmod keeps the sign, hence the correction below for negative codes.
    const double reduced = std::isfinite(code) ? std::fmod(code, static_cast<double>(kDirectionCodes)) : 0.0;
    auto c = static_cast<std::int64_t>(reduced);
    if (c < 0) c += kDirectionCodes;
    search.codes[i] = static_cast<std::uint8_t>(c);
  }
  if (owner == nullptr) return 0;
  // The target's direction tolerance of the evaluator's steps, which the search compares with.
  if (owner->target != nullptr) owner->target->SetDirectionTolerance(owner->directionTolerance);
  CMatchQueries queries = search.Queries();
  queries.count = n;
  owner->CollectChainCorrespondences(queries, search.Results());
  for (std::int64_t i = 0; i < n; ++i) {
    // Unanswered samples leave no gap, so an index here need not equal the sample's index.
    if (search.chains[i] != nullptr) collectedPoints.Append(CPoint2D{search.x[i], search.y[i]});
  }
  return collectedPoints.GetSize();
}
