// The ranking of the evaluator's occurrences and the end of an evaluation: the rank order of the
// occurrence list (lowest first), its re-sort between passes, the final pass that refits every
// live pose finely, re-checks its ranges and enforces the models' separations, and the final
// array within the per-model and total limits.
//
// The sorts are stable: poses with equal scores keep their previous order.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/angle_range.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "find/candidate_tracker.h"
#include "find/pose_fitter.h"
#include "foundation/exceptions.h"
#include "models/geo_model.h"
#include "zor/calibration.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
// A separation of this value is not used.
constexpr double kSeparationUnused = -9999.0;
// The fit-step parameters of the final pass.
constexpr double kFinalIndexFactor = 1.0;
constexpr double kFinalIndexLimit = 4.0;
constexpr std::int64_t kFinalDirectionTolerance = 32;
constexpr double kFinalMatchedFraction = 0.25;
// A covered segment counts as claimed from this fraction on.
constexpr double kClaimFraction = 0.5;

bool IsLiveState(std::uint32_t state) noexcept {
  return state == kPoseCertain || state == kPoseWaiting || state == kPoseReadmitted || state == kPoseConfirmed ||
         state == kPoseDropped;
}

bool IsOutputState(std::uint32_t state) noexcept {
  return state == kPoseCertain || state == kPoseWaiting || state == kPoseConfirmed;
}

bool AreEquivalent(double a, double b, double ta, double tb) noexcept {
  return (1.0 - tb) * b <= a && a <= (1.0 + tb) * b && (1.0 - ta) * a <= b && b <= (1.0 + ta) * a;
}

void SortAscending(CPosePtrArray& list) {
  std::stable_sort(list.begin(), list.end(), [](const CCandidatePose* a, const CCandidatePose* b) {
    return CCandidateEvaluator::CompareScoreAscending(a, b) < 0;
  });
}

void SortDescending(CPosePtrArray& list) {
  std::stable_sort(list.begin(), list.end(), [](const CCandidatePose* a, const CCandidatePose* b) {
    return CCandidateEvaluator::CompareScoreDescending(a, b) < 0;
  });
}

const CModelFindValues& ValuesOf(const CCandidatePose* pose) { return pose->model->FindValues(); }

}  // namespace

// ---- Equivalence and rank --------------------------------------------------------------------

bool CCandidateEvaluator::ScoresAreEquivalent(const CCandidatePose* a, const CCandidatePose* b) const {
  return AreEquivalent(a->m_score, b->m_score, ValuesOf(a).scoreTolerance, ValuesOf(b).scoreTolerance);
}

bool CCandidateEvaluator::TargetScoresAreEquivalent(const CCandidatePose* a, const CCandidatePose* b) const {
  return AreEquivalent(a->m_targetScore, b->m_targetScore, ValuesOf(a).targetScoreTolerance,
                       ValuesOf(b).targetScoreTolerance);
}

bool CCandidateEvaluator::SavedScoresAreEquivalent(const CCandidatePose* a, const CCandidatePose* b) const {
  return AreEquivalent(a->savedScore, b->savedScore, ValuesOf(a).scoreTolerance, ValuesOf(b).scoreTolerance);
}

bool CCandidateEvaluator::OccurrenceRanksBelow(const CCandidatePose* a, const CCandidatePose* b) const {
  if (!ScoresAreEquivalent(a, b)) return a->m_score <= b->m_score;
  if (!TargetScoresAreEquivalent(a, b)) return a->m_targetScore <= b->m_targetScore;
  if (!SavedScoresAreEquivalent(a, b)) return a->savedScore <= b->savedScore;
  return a->savedTargetScore <= b->savedTargetScore;
}

namespace {

// The insertion rule: with equivalent scores and target scores that are not, the target scores
// decide; otherwise the scores.
template <typename Evaluator>
bool StandsAtOrAbove(const Evaluator& e, const CCandidatePose* pose, const CCandidatePose* other) {
  if (e.ScoresAreEquivalent(pose, other) && !e.TargetScoresAreEquivalent(pose, other)) {
    return pose->m_targetScore >= other->m_targetScore;
  }
  return pose->m_score >= other->m_score;
}

}  // namespace

std::int64_t CCandidateEvaluator::InsertOccurrenceRanked(CCandidatePose* pose) {
  for (CPosePtrList::Node* node = occurrences.GetFirst(); node != occurrences.GetSentinel(); node = node->next) {
    if (node->payload == pose) return 0;
  }
  std::int64_t rank = occurrences.GetCount();
  CPosePtrList::Node* node = occurrences.GetLast();
  while (node != occurrences.GetSentinel() && !StandsAtOrAbove(*this, pose, node->payload)) {
    --rank;
    node = node->previous;
  }
  occurrences.SetCursor(node);
  occurrences.InsertPayloadAfterCursor(pose);
  return rank;
}

void CCandidateEvaluator::PruneAndSortOccurrences() {
  // In order already?
  const CCandidatePose* previous = nullptr;
  bool ordered = true;
  for (CPosePtrList::Node* node = occurrences.GetFirst(); node != occurrences.GetSentinel() && ordered;
       node = node->next) {
    if (!IsLiveState(node->payload->state)) continue;
    if (previous != nullptr && !OccurrenceRanksBelow(previous, node->payload)) ordered = false;
    previous = node->payload;
  }
  if (ordered) return;

  EmptyPoseList(workList);
  CPosePtrList::Node* node = occurrences.GetFirst();
  while (node != occurrences.GetSentinel()) {
    CPosePtrList::Node* next = node->next;
    if (IsLiveState(node->payload->state)) {
      workList.Append(node->payload);
      occurrences.SetCursor(node);
      occurrences.RemoveAtCursor();
    }
    node = next;
  }
  SortAscending(workList);
  occurrences.SetCursor(occurrences.GetSentinel());
  for (CCandidatePose* pose : workList) occurrences.InsertPayloadAfterCursor(pose);
  EmptyPoseList(workList);
}

int CCandidateEvaluator::CompareScoreAscending(const CCandidatePose* a, const CCandidatePose* b) noexcept {
  if (a->m_score > b->m_score) return 1;
  if (a->m_score < b->m_score) return -1;
  return 0;
}

int CCandidateEvaluator::CompareScoreDescending(const CCandidatePose* a, const CCandidatePose* b) noexcept {
  return -CompareScoreAscending(a, b);
}

// ---- The final list --------------------------------------------------------------------------

void CCandidateEvaluator::CollectResults(CPosePtrArray& result) {
  // 1. No duplicate test from here on.
  for (CCandidateTracker* tracker : trackers) tracker->GetSegments().ClearAll();
  for (CDuplicateIndex* index : m_duplicateIndexes) index->Reset();

  // 2. Re-admission of the best rejected poses while occurrences are missing.
  EmptyPoseList(readmittedList);
  if (foundTotal < totalLimit) {
    readmittedList.SetGrowStep(std::min(std::max<std::int64_t>(poses.GetSize(), 1), totalLimit - foundTotal));
    for (std::int64_t m = 0; m < trackers.GetSize(); ++m) {
      CCandidateTracker* tracker = trackers[m];
      tracker->ReadmitBestRejected(std::max<std::int64_t>(limits[m] - tracker->GetWaitingCount(), 0), workList);
      for (CCandidatePose* pose : workList) readmittedList.Append(pose);
    }
    EmptyPoseList(workList);
  }
  RestoreSavedPoints(nullptr);
  RestoreSavedPoints(&readmittedList);
  for (CCandidatePose* pose : readmittedList) {
    // Kept as it stands: a re-admitted pose is listed when it is below both acceptances.
    if (pose->m_score < pose->model->GetAcceptance() && pose->m_targetScore < pose->model->GetTargetAcceptance()) {
      InsertOccurrenceRanked(pose);
    }
  }
  ResolveOverlaps(nullptr, -1);
  UpdateOccurrenceBudget();

  // 3. The final loop: each round drops the poses that left states 1, 2 and 5, so it ends.
  CPosePtrArray& list = result;
  const std::int64_t rounds = poses.GetSize() + 1;
  for (std::int64_t round = 0; round < rounds; ++round) {
    CompleteOccurrences(list);
    SortAscending(list);
    EnforceSeparation(&list);
    ResolveOverlaps(&list, -1);
    UpdateOccurrenceBudget();
    if (!settings->GetMarkDeferral()) ApplySegmentMarks();
    std::int64_t found = 0;
    for (const CCandidatePose* pose : list) found += IsOutputState(pose->state) ? 1 : 0;
    if (!(found < totalLimit && found < list.GetSize())) break;
  }

  // 4. and 5. Highest first, within the limits.
  SortDescending(list);
  CGrowArray<std::int64_t>& taken = m_takenCounts;
  taken.SetSize(limits.GetSize(), true, false);
  for (std::int64_t& n : taken) n = 0;
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < list.GetSize() && kept < totalLimit; ++i) {
    CCandidatePose* pose = list[i];
    const std::int64_t m = pose->m_modelIndex;
    if (!IsOutputState(pose->state) || m < 0 || m >= taken.GetSize() || taken[m] >= limits[m]) continue;
    ++taken[m];
    list[kept++] = pose;
  }
  list.SetSize(kept, true, false);
}

void CCandidateEvaluator::InsertGathered(CCandidatePose* pose) {
  // Highest first; a pose that ranks equal to others goes after them.
  std::int64_t at = gatheredList.GetSize();
  for (std::int64_t j = 0; j < gatheredList.GetSize(); ++j) {
    const CCandidatePose* other = gatheredList[j];
    if (StandsAtOrAbove(*this, pose, other) && !StandsAtOrAbove(*this, other, pose)) {
      at = j;
      break;
    }
  }
  gatheredList.Append(pose);
  for (std::int64_t j = gatheredList.GetSize() - 1; j > at; --j) gatheredList[j] = gatheredList[j - 1];
  gatheredList[at] = pose;
}

void CCandidateEvaluator::RefreshTargetCorrespondences(const CCandidatePose* pose) {
  // The target's held-back chains that meet the pose's window join the matching set.
  if (target == nullptr || pose == nullptr || target->pendingChains.GetCount() == 0) return;
  target->UpdateCorrespondences(pose->targetWindow);
}

void CCandidateEvaluator::ReleaseCoveredSegments(CCandidatePose* pose) {
  if (target == nullptr) return;
  const CEdgeSegmentList* segments = target->featureList.Get();
  for (const CSegmentCoverageRecord& record : pose->CurrentCoverage()) {
    if (record.fraction < kClaimFraction) continue;
    const std::int64_t index = record.segmentIndex;
    if (segments != nullptr && index >= 0 && index < segments->GetCount()) (*segments)[index]->excluded = 0;
    if (index >= 0 && index < target->segmentConsumedFlags.GetSize()) {
      for (std::uint8_t* flag : target->segmentConsumedFlags[index]) *flag = 0;
    }
  }
}

bool CCandidateEvaluator::RefitForFinalPass(CCandidatePose* pose) {
  CPoseFitter* fitter = fitters[pose->m_modelIndex];
  fitter->FitPose(pose->m_positionX, pose->m_positionY, pose->m_angle, pose->m_scale, pose->m_aspectRatio,
                  pose->m_forward);
  if (fitter->succeeded == 0) return false;
  pose->m_positionX = fitter->x;
  pose->m_positionY = fitter->y;
  pose->m_angle = fitter->angle;
  pose->m_scale = fitter->scale;
  pose->m_aspectRatio = fitter->aspect;
  pose->m_forward = fitter->matrix;
  pose->finalPassMark = 1;
  return true;
}

bool CCandidateEvaluator::IsWithinExactRanges(const CCandidatePose* pose) {
  const CGeoModel* model = ModelAt(pose->m_modelIndex);
  const double nominal = model->GetNominalScale();
  const bool inScale =
      pose->m_scale >= nominal * model->GetScaleMinFactor() && pose->m_scale <= nominal * model->GetScaleMaxFactor();
  return inScale && IsAngleWithinRange(*model, pose->m_angle, 0.0) && IsPositionInRange(pose, 0.0);
}

void CCandidateEvaluator::CompleteOccurrences(CPosePtrArray& list) {
  // 1. The fine parameters.
  for (CPoseFitter* fitter : fitters) fitter->SetFineFitParameters();
  distanceBounds[0] = kFinalIndexFactor;
  distanceBounds[1] = kFinalIndexLimit;
  directionTolerance = kFinalDirectionTolerance;

  // 2. The live poses of every model, highest first.
  EmptyPoseList(gatheredList);
  for (CCandidateTracker* tracker : trackers) {
    tracker->CollectLiveCandidates(workList);
    for (CCandidatePose* pose : workList) InsertGathered(pose);
  }
  EmptyPoseList(workList);

  // 3. The target's correspondences around the poses to refit.
  for (const CCandidatePose* pose : gatheredList) {
    if (pose->finalPassMark == 0) RefreshTargetCorrespondences(pose);
  }

  // 4. Refit, range test and re-classification of each pose in turn.
  EmptyPoseList(list);
  CGrowArray<std::int64_t>& counters = m_takenCounts;
  counters.SetSize(limits.GetSize(), true, false);
  for (std::int64_t& n : counters) n = 0;
  std::int64_t k = 0;
  for (CCandidatePose* pose : gatheredList) {
    const std::int64_t m = pose->m_modelIndex;
    CGeoModel* model = ModelAt(m);
    CCandidateTracker* tracker = trackers[m];
    CModelEdgeSet* modelEdgeSet = EdgeSetAt(m);

    // a. The pose current, its tolerances no wider than the scale uncertainty allows.
    currentPose = pose;
    currentModelIndex = m;
    currentModel = model;
    pointStride = 1;
    weightThreshold = kFinalMatchedFraction;
    const CCandidateSource* source = queue != nullptr ? queue->GetObject(m) : nullptr;
    const double u = source != nullptr ? source->searchMeasures[1] : 0.0;
    const double f = 1.0 + u;
    pose->squaredTolerances[0] = std::min(pose->squaredTolerances[0], (f * pose->m_scale) * (f * pose->m_scale));
    pose->squaredTolerances[1] = std::min(pose->squaredTolerances[1], f * f);

    // b. Beyond the limits an unrefitted pose is skipped.
    if (pose->finalPassMark == 0 && !(counters[m] < limits[m] && k < totalLimit)) continue;

    // c. Its claim on the target is released.
    const std::uint32_t before = pose->state;
    ReleaseCoveredSegments(pose);

    // d. and e. The fine refit, and the exact ranges. A find that timed out refits no more once
    // it is a grace past its deadline: the poses not refitted by then are dropped below.
    const bool overdue = pose->finalPassMark == 0 && settings->IsPastCompletionGrace();
    const bool fitted = pose->finalPassMark == 0 && !overdue && RefitForFinalPass(pose);
    const bool inRanges = IsWithinExactRanges(pose);

    // f. Dropped.
    if (!inRanges || pose->finalPassMark == 0) {
      if (queue != nullptr) {
        queue->SetStatus(pose->queueEntry, kCandidateOutOfRange);
        queue->ReleaseAbsorbed(pose->queueEntry);
      }
      if (before == kPoseCertain || before == kPoseConfirmed) ReleaseCoveredSegments(pose);
      tracker->Remove(pose);
      RemoveOccurrence(pose);
      continue;
    }

    // g. Re-scored after a refit, then re-classified.
    if (fitted) {
      if (modelEdgeSet != nullptr) samplingStep = modelEdgeSet->samplingStep;
      pose->squaredTolerances[0] = std::max(f * f * pose->m_scale, 1.0);
      pose->squaredTolerances[1] = std::max(f * f, 1.0);
      FitCorrespondences(modelEdgeSet, target, pose);
      pose->SamplePose(true);
      tracker->Update(pose);
      if (pose->changed != 0) {
        if (queue != nullptr && before == kPoseReadmitted && pose->m_score >= model->GetAcceptance()) {
          queue->RecordScore(pose->queueEntry, pose->m_score);
        }
        ReportStateChange(pose);
      }
    } else {
      tracker->Update(pose);
      if (pose->changed != 0) ReportStateChange(pose);
    }

    // h. Output when it still reaches both acceptances.
    if (pose->m_score < model->GetAcceptance() || pose->m_targetScore < model->GetTargetAcceptance()) {
      if (before == kPoseCertain || before == kPoseConfirmed) ReleaseCoveredSegments(pose);
      continue;
    }
    list.Append(pose);
    ++counters[m];
    ++k;
  }
  EmptyPoseList(gatheredList);
}

// ---- Separation ------------------------------------------------------------------------------

void CCandidateEvaluator::EnforceSeparation(CPosePtrArray* list) {
  // 1. The poses, ascending.
  EmptyPoseList(workList);
  if (list != nullptr) {
    for (CCandidatePose* pose : *list) workList.Append(pose);
  } else {
    for (CPosePtrList::Node* node = occurrences.GetFirst(); node != occurrences.GetSentinel(); node = node->next) {
      workList.Append(node->payload);
    }
  }
  const std::int64_t n = workList.GetSize();
  if (n < 2) {
    EmptyPoseList(workList);
    return;
  }

  // 2. The highest is never suspended.
  CCandidatePose* highest = workList[n - 1];
  trackers[highest->m_modelIndex]->SetSuspended(highest, true);

  // 3. The positions; on a calibrated target these are world positions, taken to pixels at once.
  separationX.SetSize(n, true, false);
  separationY.SetSize(n, true, false);
  for (std::int64_t i = 0; i < n; ++i) ComputeOccurrencePosition(workList[i], true, &separationX[i], &separationY[i]);
  const zor::ZorId calibration = settings->GetCalibrationCarrier();
  if (calibration != 0) {
    zor::ConvertPointArrays(calibration, zor::kWorldToPixel, n, separationX.GetData(), separationY.GetData(),
                            separationX.GetData(), separationY.GetData());
  }

  // 4. Each lower pose against the higher unsuspended poses of its model.
  for (std::int64_t i = n - 2; i >= 0; --i) {
    CCandidatePose* pose = workList[i];
    CCandidateTracker* tracker = trackers[pose->m_modelIndex];
    bool tooClose = false;
    for (std::int64_t j = i + 1; j < n && !tooClose; ++j) {
      const CCandidatePose* other = workList[j];
      if (other->m_modelIndex != pose->m_modelIndex || other->state == kPoseSuspended) continue;
      tooClose = !AreSeparated(pose, other, separationX[i], separationY[i], separationX[j], separationY[j]);
    }
    if (tooClose) {
      tracker->SetSuspended(pose, false);
      if (queue != nullptr) queue->SetStatus(pose->queueEntry, kCandidateOutOfRange);
    } else if (pose->state == kPoseSuspended) {
      tracker->SetSuspended(pose, true);
    }
  }
  EmptyPoseList(workList);
}

bool CCandidateEvaluator::AreSeparated(const CCandidatePose* a, const CCandidatePose* b, double ax, double ay,
                                       double bx, double by) const {
  const CGeoModel* model = a->model;
  const double sepScale = model->GetMinSeparationScale();
  if (sepScale != kSeparationUnused) {
    const double r = a->m_scale / b->m_scale;
    if (r >= sepScale || r <= 1.0 / sepScale) return true;
  }
  const double sepAngle = model->GetMinSeparationAngle();
  if (sepAngle != kSeparationUnused) {
    double d = a->m_angle - b->m_angle;
    if (d > kPi) d -= kTwoPi;
    if (d < -kPi) d += kTwoPi;
    if (std::fabs(d) >= sepAngle) return true;
  }
  const double sepX = model->GetMinSeparationX();
  const double sepY = model->GetMinSeparationY();
  const bool useX = sepX != kSeparationUnused;
  const bool useY = sepY != kSeparationUnused;
  if (!useX && !useY) return false;
  double sx = model->GetBoxWidth();
  double sy = model->GetBoxHeight();
  // Kept as it stands: a calibrated synthetic model's size is taken times the pixel size.
  if (model->IsCalibrated() && model->IsSynthetic()) {
    sx *= settings->GetCalibratedPixelScale();
    sy *= settings->GetCalibratedPixelScale();
  }
  return (useX && sepX * sx <= std::fabs(ax - bx)) || (useY && sepY * sy <= std::fabs(ay - by));
}
