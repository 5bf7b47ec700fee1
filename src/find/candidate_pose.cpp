#include "find/candidate_pose.h"

#include "find/candidate_source.h"
#include "find/matched_runs.h"
#include "foundation/exceptions.h"

namespace {

constexpr std::int64_t kMaskGrowStep = 512;

template <typename T>
void CopyList(CGrowArray<T>& destination, const CGrowArray<T>& source) {
  destination.SetSize(source.GetSize(), false, false);
  CopyRange(destination.GetData(), source.GetData(), source.GetSize());
}

}  // namespace

CCandidatePose::CCandidatePose(const CCandidateRecord& record, CModelEdgeSet* modelEdgeSetIn,
                               CTargetEdgeSet* targetEdgeSetIn, CGeoModel* modelIn, CGeoSearchSettings* settingsIn,
                               double fitToleranceIn)
    : COccurrenceRecord(record),
      modelEdgeSet(modelEdgeSetIn),
      targetEdgeSet(targetEdgeSetIn),
      model(modelIn),
      settings(settingsIn),
      fitTolerance(fitToleranceIn),
      currentRuns(&matchedRuns),
      currentCoverage(&segmentCoverage) {
  m_modelCoverage = 0.0;
  m_targetCoverage = 0.0;
  m_fitError = 0.0;
  m_score = 0.0;
  m_targetScore = 0.0;
  pointMask.SetGrowStep(kMaskGrowStep);
  targetPointMask.SetGrowStep(kMaskGrowStep);
}

void CCandidatePose::SamplePose(bool) { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

void CCandidatePose::BuildMatchedRuns(std::int64_t halfWidth) {
  ::BuildMatchedRuns(correspondences, correspondenceFlags, halfWidth, matchedRuns);
}

void CCandidatePose::UseSavedPoints() noexcept {
  currentRuns = &savedRuns;
  currentCoverage = &savedCoverage;
  m_score = savedScore;
  m_targetScore = savedTargetScore;
  usingSaved = 1;
}

void CCandidatePose::UseCurrentPoints() noexcept {
  currentRuns = &matchedRuns;
  currentCoverage = &segmentCoverage;
  m_score = lastScore;
  m_targetScore = lastTargetScore;
  usingSaved = 0;
}

void CCandidatePose::CopySavedPointsToCurrent() {
  lastScore = savedScore;
  lastTargetScore = savedTargetScore;
  CopyList(matchedRuns, savedRuns);
  CopyList(segmentCoverage, savedCoverage);
}
