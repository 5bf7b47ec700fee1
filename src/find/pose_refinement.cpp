// The coarse refinement of a new candidate: a least-squares fit with the model's coarse
// parameters, then the refined pose tested against the model's ranges widened (scale by 2 %,
// angle by 5 degrees, position by 2 pixels). A pose inside the widened ranges but outside the
// exact scale or angle range is fitted once more with the fine parameters.

#include "settings/search_settings.h"
#include "find/angle_range.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "find/pose_fitter.h"
#include "models/geo_model.h"

namespace {

// The widened ranges of the coarse test.
constexpr double kScaleWidening = 1.02;
constexpr double kScaleNarrowing = 0.9803921568627451;  // 1 / 1.02
constexpr double kAngleWidening = 0.08726646259972;     // 5 degrees
constexpr double kPositionWidening = 2.0;
// The coarse fit-step parameters.
constexpr std::int64_t kCoarseDirectionTolerance = 32;
constexpr std::int64_t kCoarsePointStride = 2;
constexpr double kCoarseIndexFactor = 1.0;
constexpr double kCoarseIndexLimit = 5.0;
constexpr double kCoarseMatchedFraction = 0.25;

void CopyFitterPose(const CPoseFitter& fitter, CCandidatePose& pose) {
  pose.m_positionX = fitter.x;
  pose.m_positionY = fitter.y;
  pose.m_angle = fitter.angle;
  pose.m_scale = fitter.scale;
  pose.m_aspectRatio = fitter.aspect;
  pose.m_forward = fitter.matrix;
}

bool RunFit(CPoseFitter& fitter, const CCandidatePose& pose) {
  fitter.FitPose(pose.m_positionX, pose.m_positionY, pose.m_angle, pose.m_scale, pose.m_aspectRatio, pose.m_forward);
  return fitter.succeeded != 0;
}

}  // namespace

void CCandidateEvaluator::RefineCandidatePose() {
  CCandidatePose* pose = currentPose;
  CPoseFitter* fitter = fitters[currentModelIndex];
  const CGeoModel* model = ModelAt(currentModelIndex);

  // 1. The coarse parameters.
  directionTolerance = kCoarseDirectionTolerance;
  pointStride = kCoarsePointStride;
  distanceBounds[0] = kCoarseIndexFactor;
  distanceBounds[1] = kCoarseIndexLimit;
  weightThreshold = kCoarseMatchedFraction;
  fitter->SetCoarseFitParameters();

  // 2. The squared tolerances from the source's distance measure.
  const CCandidateSource* source = queue != nullptr ? queue->GetObject(currentModelIndex) : nullptr;
  const double d = source != nullptr ? source->searchMeasures[2] : 0.0;
  pose->squaredTolerances[0] = (d * pose->m_scale) * (d * pose->m_scale);
  pose->squaredTolerances[1] = d * d;

  // 3. and 4. The coarse fit; a failed one leaves the pose as it was.
  coarseFitDone = RunFit(*fitter, *pose) ? 1 : 0;
  if (coarseFitDone == 0) return;
  CopyFitterPose(*fitter, *pose);

  // 5. to 7. The widened ranges; inRange keeps the position result from here on.
  const double nominal = model->GetNominalScale();
  const double lowest = nominal * model->GetScaleMinFactor();
  const double highest = nominal * model->GetScaleMaxFactor();
  const double scale = pose->m_scale;
  inRange = scale <= highest * kScaleWidening && scale >= lowest * kScaleNarrowing ? 1 : 0;
  if (inRange == 0) return;
  inRange = IsAngleWithinRange(*model, pose->m_angle, kAngleWidening) ? 1 : 0;
  if (inRange == 0) return;
  inRange = IsPositionInRange(pose, kPositionWidening) ? 1 : 0;

  // 8. Inside the exact scale and angle ranges the coarse pose stands.
  if (lowest <= scale && scale <= highest && IsAngleWithinRange(*model, pose->m_angle, 0.0)) return;

  // 9. Otherwise, in the widened ranges, one fine fit.
  if (inRange == 0) return;
  fitter->SetFineFitParameters();
  if (RunFit(*fitter, *pose)) CopyFitterPose(*fitter, *pose);
  fitter->SetCoarseFitParameters();
}
