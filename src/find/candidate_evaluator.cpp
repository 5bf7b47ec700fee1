#include "find/candidate_evaluator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "foundation/exceptions.h"
#include "models/geo_model.h"
#include "zor/calibration.h"

namespace {

constexpr std::int64_t kModelTypeCircle = 8;
constexpr std::int64_t kPoseListGrowStep = 32;
constexpr std::int64_t kWorkListGrowStep = 8;
// The kind word of a pose whose model leaves it at Z_DEFAULT.
constexpr std::int64_t kDefaultPoseKind = 0x20000000;
// The polarity of a candidate on an edge-result target that does not keep the model's.
constexpr std::int64_t kPolarityAny = 3;
// The aspect word that scales occurrence x positions by the aspect factor.
constexpr std::int64_t kAspectOnX = 0x80000;
// The settings' aspect word that makes the correspondence fit of a rigid fit undo the aspect ratio.
constexpr std::int64_t kAspectAwareInverse = 0x10000;
// The direction tolerance of the fits, in angle codes.
constexpr std::int64_t kFitDirectionTolerance = 32;
// The search mode whose classification leaves the overlaps to the collection.
constexpr std::int64_t kSearchModeControlledParallel = 3;
// World units to target pixels, an unconvertible point answering the largest double.
constexpr std::int64_t kWorldToPixelMarked = zor::kConvertUnconvertibleMax | zor::kWorldToPixel;

// Sizes a scratch array without giving its storage back.
template <typename T>
void EmptyScratch(CGrowArray<T>& array) {
  array.SetSize(0, true, false);
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------------

CCandidateEvaluator::CCandidateEvaluator(CGeoSearchSettings* settingsIn, CModelList* modelsIn,
                                         CEdgeSetList* modelEdgeSetsIn, CTargetEdgeSet* targetIn,
                                         CModelObjectTable* queueIn)
    : settings(settingsIn), models(modelsIn), modelEdgeSets(modelEdgeSetsIn), target(targetIn), queue(queueIn) {
  unmarkList.SetGrowStep(kPoseListGrowStep);
  markList.SetGrowStep(kPoseListGrowStep);
  poses.SetGrowStep(kPoseListGrowStep);
  poses.SetGrowMultiplier(2);
  workList.SetGrowStep(kWorkListGrowStep);

  const std::int64_t modelCount = models != nullptr ? models->GetCount() : 0;

  // The limits: a model that asks for all has no limit, and makes the total unlimited unless the
  // context's own number caps it.
  limits.SetSize(modelCount);
  for (std::int64_t m = 0; m < modelCount; ++m) {
    const std::int64_t number = ModelAt(m)->GetNumberOfOccurrences();
    if (number == kAllOccurrences) {
      limits[m] = kUnlimitedOccurrences;
      totalLimit = kAllOccurrences;
    } else {
      limits[m] = number;
      if (totalLimit != kAllOccurrences) totalLimit += number;
    }
  }
  const std::int64_t contextNumber = settings->GetNumberOfOccurrences();
  if (contextNumber != kAllOccurrences) {
    totalLimit = totalLimit == kAllOccurrences ? contextNumber : std::min(contextNumber, totalLimit);
  }
  if (totalLimit == kAllOccurrences) totalLimit = kUnlimitedOccurrences;

  if (queue != nullptr) {
    trackers.SetSize(modelCount);
    for (std::int64_t m = 0; m < modelCount; ++m) {
      const CCandidateSource* source = queue->GetObject(m);
      const double origin[2] = {0.0, 0.0};
      const double* reference = source != nullptr ? source->similaritySet.GetReferenceSegment() : nullptr;
      trackers[m] = new CCandidateTracker(settings, ModelAt(m), source != nullptr ? source->segmentCount : 0,
                                          reference != nullptr ? reference : origin,
                                          reference != nullptr ? reference + 2 : origin);
    }
  }

  poseViews.SetSize(modelCount);
  poseViewsFilled.SetSize(modelCount);
  for (std::int64_t m = 0; m < modelCount; ++m) poseViewsFilled[m] = 0;

  fitters.SetSize(modelCount);
  for (std::int64_t m = 0; m < modelCount; ++m) {
    CGeoModel* model = ModelAt(m);
    if (model->GetType() == kModelTypeCircle) {
      fitters[m] = new CPrimitiveFitter(settings, this, model);
    } else {
      fitters[m] = new CEdgePoseFitter(settings, this, model);
    }
  }

  const std::int64_t edgeSetCount = modelEdgeSets != nullptr ? modelEdgeSets->GetCount() : 0;
  segmentWork.SetSize(edgeSetCount);
  for (std::int64_t i = 0; i < edgeSetCount; ++i) {
    const CCorrespondenceList& source = modelEdgeSets->PayloadAtIndex(i).correspondences;
    CCorrespondenceList& work = segmentWork[i];
    work.SetSize(source.GetSize());
    for (std::int64_t j = 0; j < source.GetSize(); ++j) {
      CFitCorrespondence entry;
      entry.modelChain = source[j].modelChain;
      entry.modelSegment = source[j].modelSegment;
      entry.pointIndex = source[j].pointIndex;
      work[j] = entry;
    }
  }

  // The duplicate test's scratch gets its first room here, not with the first candidate.
  m_owners.Reserve(kPoseListGrowStep);
  m_distances.Reserve(kPoseListGrowStep);
  // Appends to these double their room, as the stored segments grow.
  m_nearEntries.SetGrowStep(kPoseListGrowStep);
  m_nearEntries.SetGrowMultiplier(2);
  m_owners.SetGrowStep(kPoseListGrowStep);
  m_owners.SetGrowMultiplier(2);
  m_evidenceVisits.SetGrowStep(kPoseListGrowStep);
  m_evidenceVisits.SetGrowMultiplier(2);
  m_farFirsts.SetGrowStep(kPoseListGrowStep);
  m_farFirsts.SetGrowMultiplier(2);
  m_duplicateIndexes.SetSize(modelCount);
  for (std::int64_t m = 0; m < modelCount; ++m) m_duplicateIndexes[m] = new CDuplicateIndex;
}

CCandidateEvaluator::~CCandidateEvaluator() {
  fitters.SetSize(0);
  occurrences.RemoveAll();
  trackers.SetSize(0);
  poses.SetSize(0);
}

CGeoModel* CCandidateEvaluator::ModelAt(std::int64_t modelIndex) const {
  return models->PayloadAtIndex(modelIndex);
}

CModelEdgeSet* CCandidateEvaluator::EdgeSetAt(std::int64_t modelIndex) const {
  if (modelEdgeSets == nullptr || modelIndex < 0 || modelIndex >= modelEdgeSets->GetCount()) return nullptr;
  return &modelEdgeSets->PayloadAtIndex(modelIndex);
}

// ---- The evaluation loop ---------------------------------------------------------------------

void CCandidateEvaluator::EvaluateAll() { EvaluatePendingCandidates(0, 0); }

void CCandidateEvaluator::EvaluatePendingCandidates(std::int64_t tag, std::int64_t minimumWait) {
  if (queue == nullptr) return;
  queue->BeginEvaluation();
  while (TakeNextCandidate()) {
    RefineCandidatePose();
    if (IsCandidateInRange()) {
      const CCandidateSource* source = queue->GetObject(currentModelIndex);
      const double u = source != nullptr ? source->searchMeasures[1] : 0.0;
      FitCandidatePose(EdgeSetAt(currentModelIndex), target, u, currentPose);
      ClassifyCandidate(tag, minimumWait);
      ApplyMarksIfDue();
    }
    // The deadline is read after every candidate, in range or not (never for a time-out of
    // Z_DISABLE, nor once the find has timed out).
    settings->CheckDeadline();
    if (settings->IsTimedOut()) break;
  }
  queue->EndEvaluation();
}

bool CCandidateEvaluator::PrepareRecord(CCandidateRecord* record) {
  const std::int64_t m = record->m_modelIndex;
  if (m < 0 || m >= trackers.GetSize()) return false;
  currentModelIndex = m;
  FlushModelOccurrences(m);
  const CGeoModel* model = ModelAt(m);
  polarity = settings->GetTargetKind() == kTargetKindEdgeResult && !settings->GetEdgeResultFlag()
                 ? kPolarityAny
                 : model->GetPolarityMode();
  trackers[m]->GetSegments().MergeResults();
  return true;
}

bool CCandidateEvaluator::TakeNextCandidate() {
  if (queue == nullptr) return false;
  CCandidateRecord* candidate = nullptr;
  CCandidateRecord* record = nullptr;
  bool accepted = false;
  if (queue->IsDrainMode()) {
    if (confirmedTotal < totalLimit) {
      while (queue->TakeNext(&candidate, &record)) {
        if (!PrepareRecord(record)) continue;
        // A model that holds its limit of certain poses ends the take; the record is dropped.
        if (trackers[currentModelIndex]->GetCertainCount() >= limits[currentModelIndex]) break;
        if (!AbsorbDuplicate(record, *record, polarity)) {
          accepted = true;
          break;
        }
      }
    }
  } else {
    while (foundTotal < totalLimit && queue->TakeNext(&candidate, &record)) {
      if (!PrepareRecord(record)) continue;
      if (!AbsorbDuplicate(record, *record, polarity)) {
        accepted = true;
        break;
      }
    }
  }
  if (!accepted) {
    FlushModelOccurrences(kEveryModel);
    return false;
  }
  StartPose(record);
  return true;
}

void CCandidateEvaluator::StartPose(CCandidateRecord* record) {
  const std::int64_t m = currentModelIndex;
  polarity = -1;
  inRange = 1;
  coarseFitDone = 0;
  stepCount = 0;
  currentModel = ModelAt(m);
  if (poseViewsFilled[m] == 0) {
    poseViews[m] = CPoseImageViews{};
    poseViews[m].FillModel(currentModel, EdgeSetAt(m));
    poseViews[m].FillTarget(target, settings);
    if (!targetChainBoxes.Describes(target, target != nullptr ? target->allChains.GetSize() : 0)) {
      targetChainBoxes.Fill(target);
    }
    poseViews[m].targetChainBoxes = &targetChainBoxes;
    poseViewsFilled[m] = 1;
  }
  const CCandidateSource* source = queue->GetObject(m);
  auto* pose = new CCandidatePose(*record, EdgeSetAt(m), target, currentModel, settings,
                                  source != nullptr ? source->searchMeasures[0] : 0.0, poseViews[m]);
  poses.Append(pose);
  const std::int64_t kind = currentModel->FindValues().kindWord;
  pose->modelKind = kind == zor::kDefault ? kDefaultPoseKind : kind;
  pose->queueEntry = record;
  trackers[m]->GetSegments().AddPoseSegment(*pose, -1, pose);
  pose->serial = serial++;
  currentPose = pose;
}

namespace {

std::atomic<bool> plainDuplicateScan{false};

}  // namespace

void CCandidateEvaluator::SetPlainDuplicateScan(bool on) noexcept {
  plainDuplicateScan.store(on, std::memory_order_relaxed);
}

bool CCandidateEvaluator::AbsorbDuplicate(CCandidateRecord* record, const COccurrenceRecord& recordPose,
                                          std::int64_t polarityWord) {
  CCandidateTracker* tracker = trackers[record->m_modelIndex];
  CSegmentSet& segments = tracker->GetSegments();
  CDuplicateIndex& index = *m_duplicateIndexes[record->m_modelIndex];
  const CMappedSegment query = segments.MapReference(recordPose, polarityWord, nullptr);

  // Evidence for every classified pose near the record, once per pose at its nearest segment.
  const bool indexed = !plainDuplicateScan.load(std::memory_order_relaxed) && index.Sync(segments) &&
                       AddEvidenceByIndex(record, tracker, index, query);
  if (!indexed) AddEvidenceByScan(record, tracker, recordPose);

  std::int64_t found = 0;
  if (indexed) {
    found = index.CollectMatches(segments, m_nearEntries, query, m_owners);
  } else if (segments.HasMatchingSegment(recordPose, polarityWord)) {
    found = segments.FindMatchingSegments(recordPose, polarityWord, m_owners);
  }
  for (std::int64_t i = 0; i < found; ++i) {
    queue->MarkAbsorbed(record, static_cast<CCandidatePose*>(m_owners[i])->queueEntry);
  }
  ApplyMarksIfDue();
  return found > 0;
}

void CCandidateEvaluator::GiveEvidence(CCandidateRecord* record, CCandidateTracker* tracker, CCandidatePose* owner,
                                       double distance) {
  ApplyEvidence(tracker, owner, queue->CandidateDistance(record, owner->queueEntry), distance);
}

// Every candidate distance lies in [0, 1], so against the weight of an infinite distance (exactly
// zero) it adds exactly zero: the distance need not be asked for.
void CCandidateEvaluator::GiveFarEvidence(CCandidateTracker* tracker, CCandidatePose* owner) {
  ApplyEvidence(tracker, owner, 0.0, std::numeric_limits<double>::infinity());
}

void CCandidateEvaluator::ApplyEvidence(CCandidateTracker* tracker, CCandidatePose* owner, double value,
                                        double distance) {
  if (tracker->AddEvidence(owner, value, distance) && owner->state == kPoseConfirmed) {
    queue->SetStatus(owner->queueEntry, kCandidateAccepted);
    markList.Append(owner);
  }
}

void CCandidateEvaluator::AddEvidenceByScan(CCandidateRecord* record, CCandidateTracker* tracker,
                                            const COccurrenceRecord& recordPose) {
  tracker->GetSegments().ComputeSegmentDistances(recordPose, m_owners, m_distances);
  const std::int64_t count = m_owners.GetSize();
  for (std::int64_t i = 0; i < count; ++i) {
    auto* owner = static_cast<CCandidatePose*>(m_owners[i]);
    if (owner == nullptr || owner->state == kPoseUnclassified) continue;
    bool seen = false;
    for (std::int64_t j = 0; j < i && !seen; ++j) seen = m_owners[j] == owner;
    if (seen) continue;
    double d = m_distances[i];
    for (std::int64_t j = i + 1; j < count; ++j) {
      if (m_owners[j] == owner) d = std::min(d, m_distances[j]);
    }
    GiveEvidence(record, tracker, owner, d);
  }
}

// The scan gives every classified owner, at its first entry, the smallest of its distances (a
// first distance that is not a number stays; later ones that are not are passed over). The
// evidence weight is exactly zero beyond the index's reach, so for an owner with no entry within
// it any distance beyond gives the same result; and such evidence changes nothing but the wait of
// a waiting or re-admitted pose (recomputed from the starts seen), so those poses are visited
// wherever they are, and every other far pose is left alone.
//
// The near entries' visits are sorted by owner (they are few); the far poses come in owner order
// from the owners' list, and the two are merged, so that the owners get their evidence in the
// scan's order. Both are gathered before any evidence is given, as the scan reads every state
// before it changes one.
bool CCandidateEvaluator::AddEvidenceByIndex(CCandidateRecord* record, CCandidateTracker* tracker,
                                             CDuplicateIndex& index, const CMappedSegment& query) {
  if (!index.Gather(query.x0, query.y0, m_nearEntries)) return false;
  const CSegmentSet& segments = tracker->GetSegments();
  EmptyScratch(m_evidenceVisits);
  for (const std::int64_t k : m_nearEntries) {
    const CDuplicateIndex::CEntry& entry = index.GetEntry(k);
    const auto* owner = static_cast<const CCandidatePose*>(entry.segment.owner);
    if (owner == nullptr || owner->state == kPoseUnclassified) continue;
    m_evidenceVisits.Append({entry.ownerFirst, k, segments.NormalisedDistance(entry.segment, query)});
  }
  EmptyScratch(m_farFirsts);
  if (tracker->GetWaitingCount() + tracker->GetReadmittedCount() > 0) {
    for (const std::int64_t first : index.GetOwnerFirsts()) {
      const auto* owner = static_cast<const CCandidatePose*>(index.GetEntry(first).segment.owner);
      if (owner != nullptr && (owner->state == kPoseWaiting || owner->state == kPoseReadmitted)) {
        m_farFirsts.Append(first);
      }
    }
  }
  // Mostly in order already (an owner's entries mostly are its first).
  const auto byOwner = [](const CEvidenceVisit& a, const CEvidenceVisit& b) {
    return a.ownerFirst != b.ownerFirst ? a.ownerFirst < b.ownerFirst : a.ordinal < b.ordinal;
  };
  if (!std::is_sorted(m_evidenceVisits.begin(), m_evidenceVisits.end(), byOwner)) {
    std::sort(m_evidenceVisits.begin(), m_evidenceVisits.end(), byOwner);
  }
  const std::int64_t nearCount = m_evidenceVisits.GetSize();
  const std::int64_t farCount = m_farFirsts.GetSize();
  std::int64_t i = 0;
  std::int64_t j = 0;
  while (i < nearCount || j < farCount) {
    const std::int64_t first = i < nearCount && (j >= farCount || m_evidenceVisits[i].ownerFirst <= m_farFirsts[j])
                                   ? m_evidenceVisits[i].ownerFirst
                                   : m_farFirsts[j];
    if (j < farCount && m_farFirsts[j] == first) ++j;
    auto* owner = static_cast<CCandidatePose*>(index.GetEntry(first).segment.owner);
    if (i >= nearCount || m_evidenceVisits[i].ownerFirst != first) {
      GiveFarEvidence(tracker, owner);
      continue;
    }
    double d = std::numeric_limits<double>::infinity();
    bool undefined = false;
    for (; i < nearCount && m_evidenceVisits[i].ownerFirst == first; ++i) {
      const CEvidenceVisit& visit = m_evidenceVisits[i];
      if (std::isnan(visit.distance)) {
        undefined = undefined || visit.ordinal == first;
      } else {
        d = std::min(d, visit.distance);
      }
    }
    if (undefined) d = std::numeric_limits<double>::quiet_NaN();
    GiveEvidence(record, tracker, owner, d);
  }
  return true;
}

void CCandidateEvaluator::FlushModelOccurrences(std::int64_t modelIndex) {
  const std::int64_t first = modelIndex == kEveryModel ? 0 : modelIndex;
  const std::int64_t end = modelIndex == kEveryModel ? trackers.GetSize() : modelIndex + 1;
  for (std::int64_t m = std::max<std::int64_t>(first, 0); m < end && m < trackers.GetSize(); ++m) {
    trackers[m]->OnCandidateStarted(markList);
    for (CCandidatePose* pose : markList) queue->SetStatus(pose->queueEntry, kCandidateAccepted);
    ApplyMarksIfDue();
  }
  UpdateOccurrenceBudget();
}

void CCandidateEvaluator::UpdateOccurrenceBudget() {
  confirmedTotal = 0;
  foundTotal = 0;
  for (std::int64_t m = 0; m < trackers.GetSize(); ++m) {
    const CCandidateTracker* tracker = trackers[m];
    const std::int64_t certain = tracker->GetCertainCount();
    const std::int64_t found = certain + tracker->GetConfirmedCount();
    const std::int64_t number = ModelAt(m)->GetNumberOfOccurrences();
    if (number == kAllOccurrences) {
      confirmedTotal += certain;
      foundTotal += found;
    } else {
      confirmedTotal += std::min(number, certain);
      foundTotal += std::min(number, found);
    }
  }
}

void CCandidateEvaluator::ReportStateChange(CCandidatePose* pose) {
  switch (pose->state) {
    case kPoseCertain:
      markList.Append(pose);
      if (queue != nullptr) queue->SetStatus(pose->queueEntry, kCandidateCertain);
      break;
    case kPoseConfirmed:
      markList.Append(pose);
      if (queue != nullptr) queue->SetStatus(pose->queueEntry, kCandidateAccepted);
      break;
    case kPoseWaiting:
      unmarkList.Append(pose);
      if (queue != nullptr) queue->SetStatus(pose->queueEntry, kCandidateWaiting);
      break;
    case kPoseReadmitted:
    case kPoseDropped:
      unmarkList.Append(pose);
      if (queue != nullptr) queue->SetStatus(pose->queueEntry, kCandidateDemoted);
      break;
    default: break;
  }
}

void CCandidateEvaluator::ApplyMarksIfDue() {
  if (settings->GetMarkDeferral()) return;
  if (markList.IsEmpty() && unmarkList.IsEmpty()) return;
  ApplySegmentMarks();
}

// ---- Positions -------------------------------------------------------------------------------

void CCandidateEvaluator::ComputeOccurrencePosition(const CCandidatePose* pose, bool skipWorldConversion, double* x,
                                                    double* y) {
  const CGeoModel* model = ModelAt(pose->m_modelIndex);
  const CModelFindValues& values = model->FindValues();
  const CGeoSearchSettings& s = *settings;
  const double p = s.GetCalibratedPixelScale();

  // The model's reference point.
  double rx = 0.0;
  double ry = 0.0;
  if (!model->IsCalibrated()) {
    rx = model->GetReferenceX();
    ry = model->GetReferenceY();
    const double factor = model->GetPixelScale();
    if (factor != 1.0) {
      rx *= factor;
      ry *= factor;
    }
  } else if (const CModelEdgeSet* edgeSet = EdgeSetAt(pose->m_modelIndex); edgeSet != nullptr) {
    rx = edgeSet->referenceX;
    ry = edgeSet->referenceY;
  }
  if (model->GetReferenceScale() != model->GetNominalScale()) {
    const double ratio = model->GetReferenceScale() / model->GetNominalScale();
    rx *= ratio;
    ry *= ratio;
  }
  if (model->IsCalibrated()) {
    rx = p * rx + values.calibrationOffsetX;
    ry = p * ry + values.calibrationOffsetY;
  }

  // Under the pose, at the level.
  const double k = s.GetWorkingScale();
  const double lx = (rx + 0.5) * k - 0.5;
  const double ly = (ry + 0.5) * k - 0.5;
  const double* row0 = pose->m_forward.Row(0);
  const double* row1 = pose->m_forward.Row(1);
  double px = (row0[0] * lx + row0[1] * ly + row0[2] + 0.5) / k - 0.5;
  double py = (row1[0] * lx + row1[1] * ly + row1[2] + 0.5) / k - 0.5;

  const zor::ZorId calibration = s.GetCalibrationCarrier();
  if (calibration == 0) {
    if (s.GetAspectRatioMode() == kAspectOnX) px *= s.GetAspectRatio();
  } else {
    // The target was prepared from world units w as p w + o: this is the world point again. The
    // model's position box is in target pixels, so the point goes world -> pixel (an
    // unconvertible one answering the largest double).
    px = (px - s.GetWorldOriginX()) / p;
    py = (py - s.GetWorldOriginY()) / p;
    if (!skipWorldConversion) zor::ConvertPoint(calibration, kWorldToPixelMarked, px, py, &px, &py);
  }
  *x = px;
  *y = py;
}

bool CCandidateEvaluator::IsPositionInRange(const CCandidatePose* pose, double tolerance) {
  double x = 0.0;
  double y = 0.0;
  ComputeOccurrencePosition(pose, false, &x, &y);
  if (x == zor::kUnconvertible) return false;
  const CGeoModel* model = ModelAt(pose->m_modelIndex);
  const CModelFindValues& values = model->FindValues();
  const double t = tolerance;
  return model->GetSearchMinX() - values.positionBoxOffsetX - t <= x &&
         x <= model->GetSearchMaxX() - values.positionBoxOffsetX + t &&
         model->GetSearchMinY() - values.positionBoxOffsetY - t <= y &&
         y <= model->GetSearchMaxY() - values.positionBoxOffsetY + t;
}

// ---- Occurrence list -------------------------------------------------------------------------

void CCandidateEvaluator::RemoveOccurrence(const CCandidatePose* pose) {
  CPosePtrList::Node* node = occurrences.GetFirst();
  while (node != occurrences.GetSentinel()) {
    CPosePtrList::Node* next = node->next;
    if (node->payload == pose) {
      occurrences.SetCursor(node);
      occurrences.RemoveAtCursor();
    }
    node = next;
  }
}

void CCandidateEvaluator::RestoreSavedPoints(const CPosePtrArray* array) {
  if (array != nullptr) {
    for (CCandidatePose* pose : *array) pose->UseSavedPoints();
    return;
  }
  for (CPosePtrList::Node* node = occurrences.GetFirst(); node != occurrences.GetSentinel(); node = node->next) {
    node->payload->UseSavedPoints();
  }
}

// ---- The steps of one candidate --------------------------------------------------------------

bool CCandidateEvaluator::IsCandidateInRange() {
  CCandidatePose* pose = currentPose;
  CSegmentSet& segments = trackers[currentModelIndex]->GetSegments();
  segments.SetResultPolarity(pose, polarity);
  if (inRange != 0 && coarseFitDone != 0) {
    if (AbsorbDuplicate(pose->queueEntry, *pose, polarity)) {
      segments.GetResults().RemoveAll();
      return false;
    }
    segments.AddPoseSegment(*pose, pose->m_polarity, pose);
    return true;
  }
  if (inRange != 0) {
    queue->SetStatus(pose->queueEntry, kCandidateRejected);
    return false;
  }
  queue->SetStatus(pose->queueEntry, kCandidateOutOfRange);
  segments.GetResults().RemoveAll();
  return false;
}

void CCandidateEvaluator::FitCandidatePose(CModelEdgeSet* modelEdgeSet, CTargetEdgeSet* targetSet, double u,
                                           CCandidatePose* pose) {
  currentPose = pose;
  currentModelIndex = pose->m_modelIndex;
  currentModel = ModelAt(currentModelIndex);
  directionTolerance = kFitDirectionTolerance;
  const double f = (u + 1.0) * (u + 1.0);
  distanceBounds[0] = 1.0;
  distanceBounds[1] = 5.0;
  if (modelEdgeSet != nullptr) samplingStep = modelEdgeSet->samplingStep;

  const double saved[2] = {pose->squaredTolerances[0], pose->squaredTolerances[1]};
  pose->squaredTolerances[0] = std::max(f * pose->m_scale, 1.0);
  pose->squaredTolerances[1] = std::max(f, 1.0);
  FitCorrespondences(modelEdgeSet, targetSet, pose);
  pose->SamplePose(true);
  pose->squaredTolerances[0] = saved[0];
  pose->squaredTolerances[1] = saved[1];
}

void CCandidateEvaluator::FitCorrespondences(CModelEdgeSet* modelEdgeSet, CTargetEdgeSet* targetSet,
                                             CCandidatePose* pose) {
  CGrowArray<CFitCorrespondence>& list = pose->correspondences;
  CGrowArray<std::uint8_t>& active = pose->correspondenceFlags;
  if (modelEdgeSet == nullptr) {
    list.SetSize(0, true, false);
    active.SetSize(0, true, false);
    return;
  }
  const std::int64_t step = samplingStep > 0 ? samplingStep : 1;

  // 1. The sampled model points.
  std::int64_t sampled = 0;
  for (const CEdgeChain* chain : modelEdgeSet->allChains) {
    const std::int64_t n = chain->GetPointCount();
    if (n > 0) sampled += (n + step - 1) / step;
  }
  list.SetSize(sampled, true, false);

  // 2. The inverse of the pose: as a similarity (divided by the squared scale), or, for a rigid
  // fit with the aspect-aware word, the full inverse that undoes the aspect ratio too.
  const CPoseRows rows = CPoseRows::FromMatrix(pose->m_forward);
  CPoseRows inverse;
  const double a = rows.r[0][0];
  const double b = rows.r[0][1];
  const double tx = rows.r[0][2];
  const double c = rows.r[1][0];
  const double d = rows.r[1][1];
  const double ty = rows.r[1][2];
  if (settings->GetRigidFit() && settings->GetAspectRatioMode() == kAspectAwareInverse) {
    const double det = a * d - b * c;
    inverse.r[0][0] = d / det;
    inverse.r[0][1] = -b / det;
    inverse.r[0][2] = -(d * tx - b * ty) / det;
    inverse.r[1][0] = -c / det;
    inverse.r[1][1] = a / det;
    inverse.r[1][2] = -(-c * tx + a * ty) / det;
  } else {
    // Also for a rigid fit with another aspect word, which would otherwise leave the inverse
    // zero and send every back-projection to the origin.
    const double s2 = pose->m_scale * pose->m_scale;
    inverse.r[0][0] = a / s2;
    inverse.r[0][1] = c / s2;
    inverse.r[0][2] = -(a * tx + c * ty) / s2;
    inverse.r[1][0] = -c / s2;
    inverse.r[1][1] = a / s2;
    inverse.r[1][2] = -(b * tx + d * ty) / s2;
  }

  // 3. The direction tolerance and the pose's polarity.
  if (targetSet != nullptr) targetSet->SetDirectionTolerance(directionTolerance);
  modelEdgeSet->SetDirectionTolerance(directionTolerance);
  polarity = pose->m_polarity;

  // 4. Every step-th point, the running index carrying its overshoot into the next chain.
  std::int64_t written = 0;
  std::int64_t index = 0;
  for (CEdgeChain* chain : modelEdgeSet->allChains) {
    const std::int64_t n = chain->GetPointCount();
    for (; index < n && written < sampled; index += step) {
      CFitCorrespondence entry;
      entry.modelChain = chain;
      entry.pointIndex = index;
      list[written++] = entry;
    }
    index -= n;
  }
  list.SetSize(written, true, false);

  // 5. Every point active.
  active.SetSize(written, true, false);
  for (std::uint8_t& flag : active) flag = 1;

  // 6. The matching, compacted to the matched points.
  CCandidatePose* previous = currentPose;
  currentPose = pose;
  MatchSelectedEntries(modelEdgeSet, pose->m_angle, rows, inverse, list, active, true);
  currentPose = previous;

  // 7. Both lists at the matched count, every point active again.
  active.SetSize(list.GetSize(), true, false);
  for (std::uint8_t& flag : active) flag = 1;
}

void CCandidateEvaluator::ClassifyCandidate(std::int64_t tag, std::int64_t minimumWait) {
  CCandidatePose* pose = currentPose;
  CCandidateTracker* tracker = trackers[currentModelIndex];
  const CGeoModel* model = ModelAt(currentModelIndex);
  pose->minimumWait = minimumWait;
  tracker->Classify(pose);
  pose->tag = tag;

  const double acceptance = model->GetAcceptance();
  if (pose->m_score >= acceptance) queue->RecordScore(pose->queueEntry, pose->m_score);
  if (pose->m_score < acceptance) {
    queue->SetStatus(pose->queueEntry, kCandidateRejected);
    return;
  }
  if (pose->m_targetScore < model->GetTargetAcceptance()) {
    queue->SetStatus(pose->queueEntry, kCandidateTargetRejected);
    return;
  }
  if (pose->state == kPoseWaiting) {
    queue->SetStatus(pose->queueEntry, kCandidateWaiting);
  } else if (pose->state == kPoseCertain || pose->state == kPoseConfirmed) {
    queue->SetStatus(pose->queueEntry,
                     pose->m_score < model->GetCertainty() ? kCandidateAccepted : kCandidateCertain);
  }
  const std::int64_t rank = InsertOccurrenceRanked(pose);
  // The third search mode resolves overlaps only when it collects its results.
  if (settings->GetSearchMode() != kSearchModeControlledParallel) ResolveOverlaps(nullptr, rank);
  if (pose->state == kPoseCertain || pose->state == kPoseConfirmed) markList.Append(pose);
  UpdateOccurrenceBudget();
}
