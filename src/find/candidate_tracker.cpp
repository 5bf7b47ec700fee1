#include "find/candidate_tracker.h"

#include <algorithm>
#include <cmath>

#include "settings/search_settings.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "models/geo_model.h"

namespace {

constexpr double kSegmentToleranceFactor = 0.01;
constexpr std::int64_t kPlainConfirmation = 1;
// The largest exponent of the evidence weight (beyond it e^x is no double).
constexpr double kEvidenceExponentCap = 308.25471555;
constexpr double kEvidenceDistanceCap = 100.0;
constexpr double kReadmitFraction = 0.5;
constexpr double kEvidenceLossFraction = 0.5;

bool IsLive(std::uint32_t state) noexcept {
  return state == kPoseCertain || state == kPoseWaiting || state == kPoseReadmitted || state == kPoseConfirmed;
}

// The waits of one score against its certainty.
double UncertainWait(double value, double certainty, double k1, double k2, double n) {
  if (value >= certainty) return 0.0;
  return std::ceil((1.0 - std::exp(-((certainty - value) / certainty) * k1)) * k2 * n);
}

}  // namespace

CCandidateTracker::CCandidateTracker(CGeoSearchSettings* settingsIn, CGeoModel* modelIn, std::int64_t count,
                                     const double segmentStart[2], const double segmentEnd[2])
    : settings(settingsIn),
      model(modelIn),
      segmentCount(count),
      limit(OccurrenceLimit(modelIn->GetNumberOfOccurrences())),
      workingAcceptance(modelIn->GetAcceptance()),
      workingTargetAcceptance(modelIn->GetTargetAcceptance()) {
  segments.SetReferenceSegment(segmentStart[0], segmentStart[1], segmentEnd[0], segmentEnd[1]);
  const double length = std::hypot(segmentEnd[0] - segmentStart[0], segmentEnd[1] - segmentStart[1]);
  segments.SetTolerance(kSegmentToleranceFactor * length);
  const double p = model->GetConfirmationPercentage();
  k1 = std::exp((100.0 - p) * std::log(100.0) * 0.01);
  k2 = 1.0 / (1.0 - std::exp(-k1));
}

void CCandidateTracker::ComputeConfirmationCount(CCandidatePose* pose) const {
  const CModelFindValues& values = model->FindValues();
  double a = (1.0 - values.scoreTolerance) * pose->m_score;
  double b = (1.0 - values.targetScoreTolerance) * pose->m_targetScore;
  if (useEvidence != 0) {
    a *= pose->evidence + 1.0;
    b *= pose->evidence + 1.0;
  }
  const double certainty = model->GetCertainty();
  const double targetCertainty = model->GetTargetCertainty();
  if (a >= certainty && b >= targetCertainty) {
    pose->wait = 0;
    return;
  }
  const std::int64_t mode = settings->GetConfirmationMode();
  if (mode == kPlainConfirmation || useEvidence == 0) {
    pose->wait = segmentCount;
    return;
  }
  const double n = static_cast<double>(segmentCount);
  const double wa = UncertainWait(a, certainty, k1, k2, n);
  const double wb = UncertainWait(b, targetCertainty, k1, k2, n);
  const double most = std::trunc(std::max(wa, wb));
  std::int64_t wait = (most >= n ? segmentCount : static_cast<std::int64_t>(most)) - started;
  if (wait < 0) wait = 0;
  if (mode == 3 || mode == 4) wait >>= 1;
  pose->wait = std::max(wait, pose->minimumWait);
}

void CCandidateTracker::Classify(CCandidatePose* pose) {
  ComputeConfirmationCount(pose);
  const double score = pose->m_score;
  const double target = pose->m_targetScore;
  if (score >= model->GetAcceptance() && target >= model->GetTargetAcceptance()) {
    // Certainty counts at equality here (and only above it in Update).
    if (score >= model->GetCertainty() && target >= model->GetTargetCertainty()) {
      pose->state = kPoseCertain;
    } else {
      pose->state = pose->wait > 0 ? kPoseWaiting : kPoseConfirmed;
    }
  } else {
    pose->state = score >= workingAcceptance && target >= workingTargetAcceptance ? kPoseReadmitted : kPoseRejected;
  }
  candidates.SetCursor(candidates.GetSentinel());
  candidates.InsertPayloadAfterCursor(pose);
  CountStates();
}

void CCandidateTracker::Update(CCandidatePose* pose) {
  const std::uint32_t old = pose->state;
  if (old == kPoseSuspended) return;
  const double score = pose->m_score;
  const double target = pose->m_targetScore;
  if (score >= model->GetAcceptance() && target >= model->GetTargetAcceptance()) {
    ComputeConfirmationCount(pose);
    if (pose->wait == 0) {
      // Certain only strictly above both certainties.
      pose->state = model->GetCertainty() >= score || model->GetTargetCertainty() >= target ? kPoseConfirmed
                                                                                            : kPoseCertain;
    } else {
      pose->state = kPoseWaiting;
    }
  } else if (score < workingAcceptance || target < workingTargetAcceptance) {
    pose->state = kPoseDropped;
    if (settings->GetSearchMode() != kSearchModeControlledAngle && score < kEvidenceLossFraction * pose->savedScore) {
      useEvidence = 0;
    }
  } else {
    ComputeConfirmationCount(pose);
    pose->state = kPoseReadmitted;
  }
  pose->changed = pose->state != old ? 1 : 0;
  if (pose->changed != 0) CountStates();
}

bool CCandidateTracker::AddEvidence(CCandidatePose* pose, double value, double distance) {
  if (settings->GetConfirmationMode() == kPlainConfirmation) return false;
  const double x = std::min(2.0 - std::min(distance, kEvidenceDistanceCap), kEvidenceExponentCap);
  const double weight = 1.0 - 1.0 / (1.0 + std::exp(x));
  pose->evidence += weight * value;
  const std::uint32_t old = pose->state;
  if (old == kPoseWaiting) {
    ComputeConfirmationCount(pose);
    if (pose->wait == 0) pose->state = kPoseConfirmed;
  } else if (old == kPoseReadmitted) {
    ComputeConfirmationCount(pose);
  }
  const bool changed = pose->state != old;
  if (changed) CountStates();
  return changed;
}

void CCandidateTracker::OnCandidateStarted(CPosePtrArray& confirmed) {
  started += 1;
  confirmed.SetSize(0, true, false);
  if (settings->GetConfirmationMode() == kPlainConfirmation || counts[2] <= 0 || counts[0] >= limit) return;
  for (CPosePtrList::Node* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
    CCandidatePose* pose = node->payload;
    if (pose->state == kPoseWaiting) {
      const std::int64_t wait = pose->wait;
      pose->wait = wait - 1;
      if (wait == 1) {
        pose->state = kPoseConfirmed;
        confirmed.Append(pose);
      }
    } else if (pose->state == kPoseReadmitted) {
      if (pose->wait > 0) pose->wait -= 1;
    }
  }
  if (!confirmed.IsEmpty()) CountStates();
}

void CCandidateTracker::SetSuspended(CCandidatePose* pose, bool resume) {
  if (resume && pose->state == kPoseSuspended) {
    pose->state = kPoseResumed;
    Update(pose);
  } else if (!resume && pose->state != kPoseSuspended) {
    pose->state = kPoseSuspended;
    CountStates();
  } else {
    pose->changed = 0;
  }
}

std::int64_t CCandidateTracker::ReadmitBestRejected(std::int64_t count, CPosePtrArray& readmitted) {
  const std::int64_t wanted = std::min(count, candidates.GetCount());
  readmitted.SetSize(0, true, false);
  readmitted.Reserve(wanted);
  const double acceptance = model->GetAcceptance();
  const double targetAcceptance = model->GetTargetAcceptance();
  while (readmitted.GetSize() < wanted) {
    CCandidatePose* best = nullptr;
    for (CPosePtrList::Node* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
      CCandidatePose* pose = node->payload;
      if (pose->state != kPoseRejected && pose->state != kPoseDropped) continue;
      if (best == nullptr || pose->m_score > best->m_score) best = pose;
    }
    if (best == nullptr || best->m_score < kReadmitFraction * acceptance ||
        best->m_targetScore < kReadmitFraction * targetAcceptance) {
      break;
    }
    workingAcceptance = std::min(workingAcceptance, best->m_score);
    workingTargetAcceptance = std::min(workingTargetAcceptance, best->m_targetScore);
    ComputeConfirmationCount(best);
    best->state = kPoseReadmitted;
    readmitted.Append(best);
  }
  if (!readmitted.IsEmpty()) CountStates();
  return readmitted.GetSize();
}

void CCandidateTracker::CollectLiveCandidates(CPosePtrArray& poses) const {
  poses.SetSize(0, true, false);
  for (CPosePtrList::Node* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
    if (IsLive(node->payload->state)) poses.Append(node->payload);
  }
}

void CCandidateTracker::Remove(CCandidatePose* pose) {
  for (CPosePtrList::Node* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
    if (node->payload != pose) continue;
    candidates.SetCursor(node);
    candidates.RemoveAtCursor();
    break;
  }
  CountStates();
}

void CCandidateTracker::CountStates() noexcept {
  counts[0] = counts[1] = counts[2] = counts[3] = 0;
  for (CPosePtrList::Node* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
    switch (node->payload->state) {
      case kPoseCertain: ++counts[0]; break;
      case kPoseConfirmed: ++counts[1]; break;
      case kPoseWaiting: ++counts[2]; break;
      case kPoseReadmitted: ++counts[3]; break;
      default: break;
    }
  }
}
