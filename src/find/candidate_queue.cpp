/*
 * Turns pairs of model segment groups and target segments into pose candidates and hands them out
 * per model, the highest vote ratio first. A record sits in one of three lists: pending (inserted
 * by falling ratio), evaluated (by falling score) or retired (set aside because its target segment
 * was consumed). AddSegmentCandidates fills pending, TakeNext offers its head without removing it,
 * and SetStatus moves a reported record on, then refreshes the counts and thresholds that steer
 * the next take. Detach and the insert methods keep the lists, the pending tree and the counted
 * array in step, so an owned record has to change lists through them.
 */
#include "find/candidate_queue.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/search_settings.h"
#include "find/scale_step_range.h"
#include "find/search_target_record.h"
#include "find/target_segment_cursor.h"
#include "models/geo_model.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"

namespace {

// The floor of the similarity tolerance before squaring, in the units of the model length, so that
// a tiny or unknown model still merges candidates that nearly coincide.
constexpr double kLeastTolerance = 1.0;
constexpr double kSearchToleranceFactor = 0.02;
constexpr double kDrainToleranceFactor = 0.5;
// The polarity mode that admits the reverse contrast, and the base of the vote bases.
constexpr std::int64_t kSameOrReverse = 2;
constexpr double kVoteBaseFactor = 8.0;

// The tolerance is squared after the floor is applied. With factor 0.02, a model of length 200
// gives 4 and so 16, while one of length 30 gives 0.6, is raised to 1 and yields 1.
double SquaredTolerance(double factor, double size) noexcept {
  const double t = std::max(factor * size, kLeastTolerance);
  return t * t;
}

double SquaredDistance(const CPoint2D& p, const CPoint2D& q) noexcept {
  const double dx = p.x - q.x;
  const double dy = p.y - q.y;
  return dx * dx + dy * dy;
}

// A record without a target segment never counts as consumed, so it is offered rather than
// retired.
bool IsConsumed(const CQueuedCandidate* record) noexcept {
  return record->targetSegment != nullptr && record->targetSegment->IsConsumed();
}

// The records the recount reads: statuses 1 to 4.
bool IsCounted(std::uint32_t status) noexcept {
  return status == kCandidateCertain || status == kCandidateWaiting || status == kCandidateRejected ||
         status == kCandidateAccepted;
}

// A record before the first node for which goesBefore holds (at the end when none does).
template <typename Before>
CQueuedList::Node* InsertOrdered(CQueuedList& list, CQueuedCandidate* record, Before goesBefore) {
  // Walks from the front, so the cost grows with the list. Inserting after the predecessor of the
  // found node places the record directly before it, and a test that also holds for equal keys
  // puts the newest of equals first.
  CQueuedList::Node* node = list.GetFirst();
  while (node != list.GetSentinel() && !goesBefore(node->payload)) node = node->next;
  list.SetCursor(node->previous);
  return list.InsertPayloadAfterCursor(record);
}

// A record before the given node (the sentinel: at the end).
CQueuedList::Node* InsertBefore(CQueuedList& list, CQueuedList::Node* node, CQueuedCandidate* record) {
  list.SetCursor(node->previous);
  return list.InsertPayloadAfterCursor(record);
}

}  // namespace

// ---- CModelCandidateQueue --------------------------------------------------------------------

CModelCandidateQueue::CModelCandidateQueue(CGeoSearchSettings* settingsIn, CGeoModel* modelIn,
                                           CModelSearchRecord* modelRecordIn, CSearchTargetRecord* targetRecordIn,
                                           CTargetSegmentCursor* cursorIn, const CScaleStepRange* scaleStepsIn,
                                           CModelPrepData* prepTablesIn)
    : CCandidateSource(settingsIn, modelIn),
      modelRecord(modelRecordIn),
      targetRecord(targetRecordIn),
      groups(modelRecordIn != nullptr ? &modelRecordIn->segmentGroups : nullptr),
      cursor(cursorIn),
      scaleSteps(scaleStepsIn),
      prepTables(prepTablesIn) {
  // A null model gives a limit of 0. AddSegmentCandidates then returns at once, TakeNext finds
  // nothing to offer and SetStatus ignores its calls.
  limit = model != nullptr ? OccurrenceLimit(model->GetNumberOfOccurrences()) : 0;
  certainCount = acceptedCount = occurrenceCount = rejectedCount = 0;
  drainMode = false;
  similaritySet.SetTolerance(SquaredTolerance(kSearchToleranceFactor, ModelSize()));
  if (modelRecord != nullptr) {
    const double* axis = modelRecord->axis;
    similaritySet.SetReferenceSegment(axis[0], axis[1], axis[2], axis[3]);
    segmentCount = targetRecord != nullptr ? targetRecord->ServedSegmentCount(modelRecord->modelIndex) : 0;
    searchMeasures[0] = modelRecord->searchValues[0];
    searchMeasures[1] = modelRecord->searchValues[1];
    searchMeasures[2] = static_cast<double>(modelRecord->searchCount);
  }
  m_matches.SetGrowStep(16);
  m_similarNear.SetGrowStep(64);
  m_similarNear.SetGrowMultiplier(2);
  m_counted.SetGrowStep(256);
  UpdateRatioFactors();
  // The quota is computed from the low and high thresholds, so these come first. Both calls name
  // their class, which fixes the version that runs whatever a derived class overrides.
  CCandidateSource::UpdateThresholds();
  CModelCandidateQueue::UpdateQuota();
  FillVoteBases();
}

// The three lists own their records. A record that was detached and not inserted again would be in
// none of them and would not be deleted here.
CModelCandidateQueue::~CModelCandidateQueue() {
  pending.DeletePayloadsAndClear();
  evaluated.DeletePayloadsAndClear();
  retired.DeletePayloadsAndClear();
}

double CModelCandidateQueue::ModelSize() const noexcept {
  return modelRecord != nullptr ? modelRecord->modelLength : 0.0;
}

// Used as the factor Bias() + 1 on a vote ratio, so a null model leaves the ratio as it is.
double CModelCandidateQueue::Bias() const noexcept { return model != nullptr ? model->GetSetting204() : 0.0; }

// Chooses between the single scores of a group and its scores per scale step. FillVoteBases and
// PickBestGroup both ask, and the answer must be the same for both, as it decides what an index
// into voteBase means.
bool CModelCandidateQueue::UsesScaleSteps() const noexcept {
  return settings != nullptr && settings->GetWorkingScaleRange() && scaleSteps != nullptr;
}

// Decides whether PickBestGroup makes its second pass over the reverse scores. For an edge-result
// target the mode alone is not enough: the settings must also state that the edge result has
// polarity.
bool CModelCandidateQueue::AdmitsReverseContrast() const noexcept {
  if (model == nullptr || model->GetPolarityMode() != kSameOrReverse) return false;
  return settings == nullptr || settings->GetTargetKind() != kTargetKindEdgeResult ||
         settings->GetEdgeResultPolarity();
}

// Without tables the result is 0, which makes the vote bases 0, and a group's ratio is then its
// score over its whole weight.
double CModelCandidateQueue::ScoreScale(double scale) const {
  if (prepTables == nullptr || modelRecord == nullptr) return 0.0;
  return prepTables->ScoreScale(modelRecord->modelIndex, scale);
}

// Fills one base for each scale step, stored from index 0 for firstStep, the same indexing as the
// groups' score arrays. With firstStep -2, index 3 belongs to step 1 and so to the scale
// ratioSquared. Without scale steps there is a single base, for scale 1.
void CModelCandidateQueue::FillVoteBases() {
  voteBase.SetSize(0);
  if (UsesScaleSteps()) {
    const std::int64_t first = scaleSteps->firstStep;
    const std::int64_t last = scaleSteps->lastStep;
    for (std::int64_t k = first; k <= last; ++k) {
      const double scale = k == 0 ? 1.0 : std::pow(scaleSteps->ratioSquared, static_cast<double>(k));
      voteBase.Append(kVoteBaseFactor * ScoreScale(scale));
    }
  } else {
    voteBase.Append(kVoteBaseFactor * ScoreScale(1.0));
  }
}

// Clearing the similarity set makes it forget the records queued so far: they stay in their lists,
// but later candidates are compared just with those created after this call. The index over the
// set is reset with it, since it describes the old content. For a model of length 200 the squared
// tolerance goes from 16 to 10000.
void CModelCandidateQueue::SetDrainMode(bool flag) {
  drainMode = flag;
  similaritySet.ClearAll();
  m_similarIndex.Reset();
  similaritySet.SetTolerance(SquaredTolerance(kDrainToleranceFactor, ModelSize()));
}

// Finds the group, and with scale steps also the step, with the highest score over weight less
// base, then zeroes the scores it took so that the next call yields the next best. This consumes
// the votes, even when the caller then discards the pick. On false the ratio is left unwritten.
bool CModelCandidateQueue::PickBestGroup(CModelSegmentGroup** picked, double* ratio, double* factor) {
  *picked = nullptr;
  *factor = 1.0;
  if (groups == nullptr) return false;
  const bool reverse = AdmitsReverseContrast();
  double best = -std::numeric_limits<double>::max();
  // A group (or a step of it) whose weight does not exceed its vote base has no ratio.
  auto denominator = [this](const CModelSegmentGroup* g, std::int64_t k) {
    // A step without a base gets an infinite one, which makes the denominator negative and so
    // leaves the step out.
    const double base = k < voteBase.GetSize() ? voteBase[k] : std::numeric_limits<double>::infinity();
    return static_cast<double>(g->totalWeight) - base;
  };

  if (!UsesScaleSteps()) {
    CModelSegmentGroup* chosen = nullptr;
    for (int pass = 0; pass < (reverse ? 2 : 1); ++pass) {
      for (CModelSegmentGroup* g : *groups) {
        if (g == nullptr) continue;
        const double d = denominator(g, 0);
        // Written as a negated comparison so that a NaN denominator is skipped too.
        if (!(d > 0.0)) continue;
        const double r = static_cast<double>(pass == 0 ? g->sameScore : g->reverseScore) / d;
        // The strict comparison keeps the first of equal ratios, and the same-contrast pass wins a
        // tie against the reverse one.
        if (r > best) {
          best = r;
          chosen = g;
        }
      }
    }
    if (chosen == nullptr) return false;
    // Both contrasts are cleared whichever of them won, so a group gives at most one candidate for
    // a set of votes.
    chosen->sameScore = 0;
    chosen->reverseScore = 0;
    *picked = chosen;
    *ratio = std::min(best, 1.0);
    return true;
  }

  CModelSegmentGroup* chosen = nullptr;
  std::int64_t chosenStep = 0;
  for (int pass = 0; pass < (reverse ? 2 : 1); ++pass) {
    for (CModelSegmentGroup* g : *groups) {
      if (g == nullptr) continue;
      const CGrowArray<std::int64_t>& scores = pass == 0 ? g->sameScores : g->reverseScores;
      for (std::int64_t k = 0; k < scores.GetSize(); ++k) {
        const double d = denominator(g, k);
        if (!(d > 0.0)) continue;
        const double r = static_cast<double>(scores[k]) / d;
        if (r > best) {
          best = r;
          chosen = g;
          chosenStep = k;
        }
      }
    }
  }
  if (chosen == nullptr) return false;
  // Clears just the chosen step, so the same group can be picked again at another scale.
  if (chosenStep < chosen->sameScores.GetSize()) chosen->sameScores[chosenStep] = 0;
  if (reverse && chosenStep < chosen->reverseScores.GetSize()) chosen->reverseScores[chosenStep] = 0;
  // Turns the array index back into a step: with firstStep -2 and index 3 the exponent is 1 and
  // the factor is ratioSquared.
  const std::int64_t exponent = scaleSteps->firstStep + chosenStep;
  *factor = exponent == 0 ? 1.0 : std::pow(scaleSteps->ratioSquared, static_cast<double>(exponent));
  *picked = chosen;
  *ratio = std::min(best, 1.0);
  return true;
}

// Builds the similarity that maps the group's first end onto the segment's start and turns the
// group's direction onto the segment's. The scale is the given s, not the ratio of the lengths, so
// the second end need not meet the segment's end. Both lengths must be above 0, which the caller
// checks.
void CModelCandidateQueue::ComputeCandidatePose(CQueuedCandidate& r, const CModelSegmentGroup& group,
                                                const CTargetSegment& segment, double s) {
  const CPoint2D& m1 = group.ends[0];
  const CPoint2D& m2 = group.ends[1];
  const CPoint2D& t1 = segment.StartPoint();
  const CPoint2D& t2 = segment.EndPoint();
  const double dmx = m2.x - m1.x;
  const double dmy = m2.y - m1.y;
  const double dtx = t2.x - t1.x;
  const double dty = t2.y - t1.y;
  const double lengths = segment.GetSegmentLength() * group.length;
  // The dot and cross products over the product of the lengths are the cosine and sine of the
  // turn. For ends (0, 0) and (10, 0), a segment from (5, 5) to (5, 25) and s = 1, a is 0 and b is
  // -200 / 200 = -1; the second end lands on (5, 15) and the angle is atan2(1, 0), a quarter turn.
  const double a = (dtx * dmx + dty * dmy) / lengths * s;
  const double b = (dtx * dmy - dty * dmx) / lengths * s;

  CPoseMatrix& m = r.m_forward;
  double* row0 = m.Row(0);
  double* row1 = m.Row(1);
  double* row2 = m.Row(2);
  row0[0] = a;
  row0[1] = b;
  // The translation is solved from the first end landing on the segment's start. It is also the
  // image of the model origin, which is stored as the position below.
  row0[2] = t1.x - a * m1.x - b * m1.y;
  row1[0] = -b;
  row1[1] = a;
  row1[2] = b * m1.x + t1.y - a * m1.y;
  row2[0] = 0.0;
  row2[1] = 0.0;
  row2[2] = 1.0;

  r.m_modelIndex = group.owner != nullptr ? group.owner->modelIndex : r.m_modelIndex;
  r.m_angle = std::atan2(-b, a);
  r.m_scale = std::sqrt(a * a + b * b);
  r.m_positionX = row0[2];
  r.m_positionY = row1[2];
  r.m_aspectRatio = row1[1] != 0.0 ? row0[0] / row1[1] : row1[0] / row0[1];
}

// Queues the best pairings of one segment with the model's groups. The groups must hold the votes
// of this segment when it is called, because picking reads and zeroes them.
void CModelCandidateQueue::AddSegmentCandidates(CTargetSegment* segment) {
  if (acceptedCount >= limit) return;
  const double nominal = model != nullptr ? model->GetNominalScale() : 1.0;
  double previous = 0.0;
  for (;;) {
    CModelSegmentGroup* group = nullptr;
    double q = 0.0;
    double f = 1.0;
    // Picks come in falling order, so the test against the previous ratio lets just ties of the
    // best through. As ratios are capped at 1, raw ratios of 1.3, 1.1 and 0.9 give 1, 1 and 0.9:
    // two candidates are made and the third pick ends the loop.
    if (!PickBestGroup(&group, &q, &f) || q < previous || q < kLeastQueuedRatio) break;
    previous = q;
    // Without two segments of length there is no direction to turn onto: no candidate.
    if (segment == nullptr || !(segment->GetSegmentLength() * group->length > 0.0)) continue;

    auto* r = new CQueuedCandidate();
    r->owner = this;
    r->targetSegment = segment;
    r->modelGroup = group;
    r->voteRatio = q;
    if (modelRecord != nullptr) r->m_modelIndex = modelRecord->modelIndex;
    ComputeCandidatePose(*r, *group, *segment, nominal * f);

    {
      // The new record is not in the similarity set yet, so it cannot match itself; it is added
      // after this loop.
      const std::int64_t found = FindSimilar(*r);
      for (std::int64_t i = 0; i < found; ++i) {
        auto* other = dynamic_cast<CQueuedCandidate*>(m_matches[i]);
        if (other == nullptr) continue;
        const double d = CandidateDistance(r, other);
        // Nearby poses found through different model segments support each other, so both ratios
        // move toward 1 by the distance d between their groups. A ratio of 0.6 with d = 0.25
        // becomes 0.75 * 0.6 + 0.25 = 0.7. The same group gives d = 0 and changes nothing, so a
        // repeat adds no support.
        r->voteRatio = (1.0 - d) * r->voteRatio + d;
        const double before = other->voteRatio;
        other->voteRatio = (1.0 - d) * other->voteRatio + d;
        if (!Owns(other) || other->list != kInPending) continue;
        if (other->status == kCandidatePending) {
          // The ratio has already changed here, which does no harm to the removal: it follows the
          // record's own links and never compares ratios. The insert then finds the new place.
          Detach(other);
          InsertPending(other);
        } else if (other->voteRatio != before) {
          // Left in place with a new ratio: pending may no longer be ordered.
          DropPendingIndex();
        }
      }
    }
    InsertPending(r);
    similaritySet.AddTransformedSegment(*r, r->m_polarity, r);
  }
  // Counts the segment even when it gave no candidate; TakeNext compares this number with the
  // quota.
  segmentsSinceRelease += 1;
}

// Leaves the matches in m_matches and returns their number. The index answers when it can be
// synchronised and can gather the neighbourhood, otherwise the set itself is searched. A result of
// 0 may leave older entries in m_matches, so callers must go by the returned count.
std::int64_t CModelCandidateQueue::FindSimilar(const CQueuedCandidate& record) {
  if (m_similarIndex.Sync(similaritySet)) {
    const CMappedSegment query = similaritySet.MapReference(record, record.m_polarity, nullptr);
    if (m_similarIndex.Gather(query.x0, query.y0, m_similarNear)) {
      return m_similarIndex.CollectMatches(similaritySet, m_similarNear, query, m_matches);
    }
  }
  if (!similaritySet.HasMatchingSegment(record, record.m_polarity)) return 0;
  return similaritySet.FindMatchingSegments(record, record.m_polarity, m_matches);
}

// The squared distances between corresponding ends of the two model groups, over the squared model
// size and capped at 1. With size 100 and ends 30 and 40 apart it is (900 + 1600) / 10000 = 0.25.
// Records that carry no group give 0, which leaves the ratios unchanged in AddSegmentCandidates.
double CModelCandidateQueue::CandidateDistance(const CCandidateRecord* a, const CCandidateRecord* b) {
  const auto* qa = dynamic_cast<const CQueuedCandidate*>(a);
  const auto* qb = dynamic_cast<const CQueuedCandidate*>(b);
  if (qa == nullptr || qb == nullptr || qa->modelGroup == nullptr || qb->modelGroup == nullptr) return 0.0;
  const CModelSegmentGroup* ga = qa->modelGroup;
  const CModelSegmentGroup* gb = qb->modelGroup;
  const double size = ModelSize();
  if (size == 0.0) return ga == gb ? 0.0 : 1.0;
  const double sum = SquaredDistance(ga->ends[0], gb->ends[0]) + SquaredDistance(ga->ends[1], gb->ends[1]);
  return std::min(1.0, sum / (size * size));
}

// The number of segments to process before the head may be released: none when its biased ratio
// reaches the high threshold, the full step entry at or below the low one, and linear between.
// With thresholds 0.4 and 0.8, a ratio of 0.5 and an entry of 10 it is ceil(0.3 / 0.4 * 10) = 8.
// The high threshold must lie above the low one.
void CModelCandidateQueue::UpdateQuota() {
  const double n = targetRecord != nullptr ? static_cast<double>(targetRecord->CurrentStepEntry()) : 0.0;
  const double h = pending.IsEmpty() ? 0.0 : (Bias() + 1.0) * pending.GetFirst()->payload->voteRatio;
  const double c = std::max(lowThreshold, std::min(highThreshold, h));
  quota = static_cast<std::int64_t>(std::ceil((highThreshold - c) / (highThreshold - lowThreshold) * n));
}

// Pending must not be empty. The record is kept rather than deleted, because RestoreRetired may
// bring it back once its segment is free again.
void CModelCandidateQueue::RetireHead() {
  CQueuedCandidate* head = pending.GetFirst()->payload;
  Detach(head);
  AppendRetired(head);
}

// Offers the head but leaves it in pending; it moves on when SetStatus reports a result. Once
// certainCount reaches the limit in drain mode, the check after it ends the take as well, since
// Recount adds certain records to acceptedCount too.
bool CModelCandidateQueue::TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) {
  if (drainMode && certainCount < limit) return DrainTake(candidate, record);
  if (acceptedCount >= limit) return false;
  if (restartRequest == kRestart || (restartRequest == kRestartWhenComplete && occurrenceCount >= limit)) {
    // Restarting the count makes the next candidate wait for a full quota of new segments, which
    // may still bring a better head.
    segmentsSinceRelease = 0;
    restartRequest = kNoRestart;
  }
  if (pending.IsEmpty()) return false;
  for (;;) {
    // Computed anew in each round, since retiring a consumed head exposes another ratio. The test
    // for a positive quota also keeps a negative value out of the unsigned comparison.
    UpdateQuota();
    if (quota > 0 && segmentsSinceRelease < static_cast<std::uint64_t>(quota)) return false;
    CQueuedCandidate* head = pending.GetFirst()->payload;
    if (!IsConsumed(head)) {
      *candidate = head;
      *record = head;
      return true;
    }
    RetireHead();
    if (pending.IsEmpty()) return false;
  }
}

// Taking in drain mode waits for no quota. A ratio at or above drainHigh passes even with all
// occurrences found, one above drainLow just while some are missing. The first unconsumed head
// decides: when it fails, no later record is tried.
bool CModelCandidateQueue::DrainTake(CCandidateRecord** candidate, CCandidateRecord** record) {
  while (!pending.IsEmpty()) {
    CQueuedCandidate* head = pending.GetFirst()->payload;
    if (IsConsumed(head)) {
      RetireHead();
      continue;
    }
    UpdateDrainThresholds();
    const double v = (Bias() + 1.0) * head->voteRatio;
    if ((occurrenceCount < limit && v > drainLow) || v >= drainHigh) {
      *candidate = head;
      *record = head;
      return true;
    }
    return false;
  }
  return false;
}

void CModelCandidateQueue::SetStatus(CCandidateRecord* record, std::uint32_t status) {
  if (limit < 1 || record == nullptr) return;
  // Noted before anything moves, because the record may have left pending by the time the restart
  // request is chosen.
  const bool atHead = evaluationActive && !pending.IsEmpty() && pending.GetFirst()->payload == record;
  const std::uint32_t old = record->status;
  CQueuedCandidate* own = Owns(record) ? static_cast<CQueuedCandidate*>(record) : nullptr;
  if (own != nullptr) {
    ChangeStatus(own, status);
  } else {
    record->status = status;
  }
  // An accepted record that loses its status may free target segments, so the retired records are
  // looked through again.
  if (old == kCandidateAccepted && status != kCandidateAccepted) {
    RestoreRetired();
  } else if (old == kCandidatePending && m_markedPending > 0) {
    // The first record of pending whose status is not 0 goes to evaluated: the record itself when
    // it is the only one.
    CQueuedCandidate* reported = nullptr;
    if (m_markedPending == 1 && own != nullptr && own->list == kInPending && status != kCandidatePending) {
      reported = own;
    } else {
      CQueuedList::Node* node = pending.GetFirst();
      while (node != pending.GetSentinel() && node->payload->status == kCandidatePending) node = node->next;
      if (node != pending.GetSentinel()) reported = node->payload;
    }
    if (reported != nullptr) {
      Detach(reported);
      InsertEvaluated(reported);
    }
  }
  // Runs after the status and the lists are final, because it reads the counted records, and
  // before UpdateThresholds, which comes last so that it sees the new counts.
  Recount();
  // A rejected record's own segment counts as used once by the model.
  if (status == kCandidateRejected) {
    auto* queued = own != nullptr ? own : dynamic_cast<CQueuedCandidate*>(record);
    if (queued != nullptr && queued->targetSegment != nullptr) queued->targetSegment->MarkUsedBy(record->m_modelIndex);
  }

  if (atHead) {
    restartRequest = status == kCandidateRejected ? kRestart
                     : status == kCandidateWaiting ? kRestartWhenComplete
                                                   : kNoRestart;
  }
  UpdateThresholds();
}

// Rebuilds all tallies from the counted records instead of adjusting them. The order matters: the
// lowest occurrence ratio covers just the first limit occurrences by score. With limit 2 and
// certain, waiting and accepted records in that order, occurrenceCount is 3, acceptedCount 2 and
// certainCount 1, and the third ratio is left out.
void CModelCandidateQueue::Recount() {
  certainCount = acceptedCount = occurrenceCount = rejectedCount = 0;
  minAcceptedScore = kNoCountedValue;
  minOccurrenceRatio = kNoCountedValue;
  double rejectedSum = 0.0;
  // In the order of evaluated: from the last slot down.
  CQueuedCandidate* const* counted = m_counted.GetData();
  for (std::int64_t i = m_counted.GetSize() - 1; i >= 0; --i) {
    const CQueuedCandidate* r = counted[i];
    switch (r->status) {
      case kCandidateCertain:
        certainCount += 1;
        [[fallthrough]];
      case kCandidateAccepted:
        occurrenceCount += 1;
        acceptedCount += 1;
        minAcceptedScore = std::min(minAcceptedScore, r->score);
        if (occurrenceCount <= limit) minOccurrenceRatio = std::min(minOccurrenceRatio, r->voteRatio);
        break;
      case kCandidateWaiting:
        occurrenceCount += 1;
        if (occurrenceCount <= limit) minOccurrenceRatio = std::min(minOccurrenceRatio, r->voteRatio);
        break;
      case kCandidateRejected:
        rejectedCount += 1;
        rejectedSum += r->voteRatio;
        break;
      default:
        break;
    }
  }
  rejectedMeanRatio = rejectedCount > 0 ? rejectedSum / static_cast<double>(rejectedCount) : 0.0;
}

// Moves back those whose segment is no longer consumed. Since an insert goes before equal ratios,
// walking from the end keeps the retired order among equals.
void CModelCandidateQueue::RestoreRetired() {
  CQueuedList::Node* node = retired.GetLast();
  while (node != retired.GetSentinel()) {
    // Read before Detach, which removes this node from the list.
    CQueuedList::Node* previous = node->previous;
    CQueuedCandidate* r = node->payload;
    if (!IsConsumed(r)) {
      Detach(r);
      InsertPending(r);
    }
    node = previous;
  }
}

// Returns to pending, as unevaluated, the evaluated records that the given record had absorbed.
// The status changes while the record is still in evaluated, so that ChangeStatus takes it out of
// the counted array before Detach looks at it.
void CModelCandidateQueue::ReleaseAbsorbed(CCandidateRecord* absorber) {
  CQueuedList::Node* node = evaluated.GetLast();
  while (node != evaluated.GetSentinel()) {
    CQueuedList::Node* previous = node->previous;
    CQueuedCandidate* r = node->payload;
    if (r->absorbedBy == absorber) {
      ChangeStatus(r, kCandidatePending);
      Detach(r);
      InsertPending(r);
    }
    node = previous;
  }
}

bool CModelCandidateQueue::Owns(const CCandidateRecord* record) const noexcept {
  const auto* queued = dynamic_cast<const CQueuedCandidate*>(record);
  return queued != nullptr && queued->owner == this;
}

// Sets the status of an owned record together with the bookkeeping that depends on it: the number
// of pending records with a non-zero status, and the counted array of evaluated. A change between
// two counted statuses keeps the slot, as the place depends on the list order alone.
void CModelCandidateQueue::ChangeStatus(CQueuedCandidate* record, std::uint32_t status) {
  const std::uint32_t old = record->status;
  if (record->list == kInPending) {
    m_markedPending += static_cast<std::int64_t>(status != kCandidatePending) - static_cast<std::int64_t>(old != kCandidatePending);
    record->status = status;
    return;
  }
  if (record->list == kInEvaluated && IsCounted(old) != IsCounted(status)) {
    if (IsCounted(old)) RemoveCounted(record);
    record->status = status;
    if (IsCounted(status)) AddCounted(record);
    return;
  }
  record->status = status;
}

void CModelCandidateQueue::InsertPending(CQueuedCandidate* record) {
  // A NaN compares false with everything and would break the order of the tree, so from here on
  // inserts walk the list. That walk puts the record at the end.
  if (m_pendingIndexed && std::isnan(record->voteRatio)) DropPendingIndex();
  if (m_pendingIndexed) {
    // The tree names the record that must follow, and its node gives the place in the list without
    // a walk. The ratio must be final before this call.
    CQueuedCandidate* next = IndexInsert(record);
    record->node = InsertBefore(pending, next != nullptr ? next->node : pending.GetSentinel(), record);
  } else {
    const double ratio = record->voteRatio;
    record->node = InsertOrdered(pending, record, [ratio](const CQueuedCandidate* r) { return r->voteRatio <= ratio; });
  }
  record->list = kInPending;
  if (record->status != kCandidatePending) m_markedPending += 1;
}

void CModelCandidateQueue::InsertEvaluated(CQueuedCandidate* record) {
  const double score = record->score;
  // The node must be set before AddCounted, which walks evaluated up to it.
  record->node = InsertOrdered(evaluated, record, [score](const CQueuedCandidate* r) { return r->score <= score; });
  record->list = kInEvaluated;
  if (IsCounted(record->status)) AddCounted(record);
}

void CModelCandidateQueue::AppendRetired(CQueuedCandidate* record) {
  record->node = retired.AppendPayload(record);
  record->list = kInRetired;
}

// Takes the record out of its list and out of that list's bookkeeping, without deleting it. The
// caller has to insert it again; for a record in no list nothing happens.
void CModelCandidateQueue::Detach(CQueuedCandidate* record) {
  CQueuedList* list = nullptr;
  switch (record->list) {
    case kInPending:
      list = &pending;
      if (m_pendingIndexed) IndexRemove(record);
      if (record->status != kCandidatePending) m_markedPending -= 1;
      break;
    case kInEvaluated:
      list = &evaluated;
      if (IsCounted(record->status)) RemoveCounted(record);
      break;
    case kInRetired:
      list = &retired;
      break;
    default:
      return;
  }
  list->SetCursor(record->node);
  list->RemoveAtCursor();
  record->node = nullptr;
  record->list = kInNoList;
}

// The array holds the counted records in reverse list order, the first of evaluated in the last
// slot. With 5 entries and 2 counted records before the new one, the slot is 3, and the entries at
// 3 and 4 move to 4 and 5.
void CModelCandidateQueue::AddCounted(CQueuedCandidate* record) {
  // The counted records before it in evaluated; it goes that many slots below the top.
  std::int64_t before = 0;
  for (CQueuedList::Node* node = evaluated.GetFirst(); node != record->node; node = node->next) {
    if (IsCounted(node->payload->status)) before += 1;
  }
  const std::int64_t size = m_counted.GetSize();
  const std::int64_t slot = size - before;
  m_counted.Append(record);
  // Fetched after the append, which may move the storage. The ranges overlap and shift upward, so
  // the copy has to run from the back.
  CQueuedCandidate** data = m_counted.GetData();
  std::copy_backward(data + slot, data + size, data + size + 1);
  data[slot] = record;
}

void CModelCandidateQueue::RemoveCounted(const CQueuedCandidate* record) {
  CQueuedCandidate** data = m_counted.GetData();
  const std::int64_t size = m_counted.GetSize();
  std::int64_t slot = size - 1;
  while (slot >= 0 && data[slot] != record) --slot;
  if (slot < 0) return;
  std::copy(data + slot + 1, data + size, data + slot);
  m_counted.SetSize(size - 1, true, false);
}

// ---- The pending index -----------------------------------------------------------------------
// A tree over the records of pending whose in-order sequence is the list: a record goes left of
// every record whose ratio does not exceed its own, right of the others, so the insert lands just
// before the first record of the list whose ratio does not exceed it, as the walk of the list
// puts it. Priorities (a fixed pseudo-random sequence) keep it balanced; they never change an
// order.

CQueuedCandidate* CModelCandidateQueue::IndexInsert(CQueuedCandidate* record) {
  const double ratio = record->voteRatio;
  CQueuedCandidate* parent = nullptr;
  CQueuedCandidate* next = nullptr;
  CQueuedCandidate** link = &m_indexRoot;
  while (*link != nullptr) {
    parent = *link;
    if (parent->voteRatio <= ratio) {
      next = parent;
      link = &parent->indexLeft;
    } else {
      link = &parent->indexRight;
    }
  }
  *link = record;
  record->indexParent = parent;
  record->indexLeft = nullptr;
  record->indexRight = nullptr;
  // A xorshift step. The state must start non-zero: 0 would stay 0, all priorities would be equal
  // and no rotation would balance the tree.
  m_priorityState ^= m_priorityState << 13;
  m_priorityState ^= m_priorityState >> 17;
  m_priorityState ^= m_priorityState << 5;
  record->indexPriority = m_priorityState;
  while (record->indexParent != nullptr && record->indexParent->indexPriority < record->indexPriority) {
    IndexRotateUp(record);
  }
  return next;
}

// Puts one child in the place of another, or makes it the root when there is no parent. A child
// that is not the left one is taken to be the right one, so from must really hang below parent.
void CModelCandidateQueue::IndexReplaceChild(CQueuedCandidate* parent, CQueuedCandidate* from, CQueuedCandidate* to) {
  if (parent == nullptr) {
    m_indexRoot = to;
  } else if (parent->indexLeft == from) {
    parent->indexLeft = to;
  } else {
    parent->indexRight = to;
  }
  if (to != nullptr) to->indexParent = parent;
}

// Lifts x above its parent, which must exist. The subtree between the two changes sides, so the
// in-order sequence stays the same.
void CModelCandidateQueue::IndexRotateUp(CQueuedCandidate* x) {
  CQueuedCandidate* p = x->indexParent;
  CQueuedCandidate* g = p->indexParent;
  if (p->indexLeft == x) {
    p->indexLeft = x->indexRight;
    if (p->indexLeft != nullptr) p->indexLeft->indexParent = p;
    x->indexRight = p;
  } else {
    p->indexRight = x->indexLeft;
    if (p->indexRight != nullptr) p->indexRight->indexParent = p;
    x->indexLeft = p;
  }
  // The grandparent was read beforehand, because this overwrites the link to it; the call below
  // then hangs x under it.
  p->indexParent = x;
  IndexReplaceChild(g, p, x);
}

// Rotates the child of higher priority up until the record has at most one child, which then takes
// its place. Choosing the higher one keeps priorities falling downward. The links are cleared
// last, so that a detached record points at no other.
void CModelCandidateQueue::IndexRemove(CQueuedCandidate* record) {
  while (record->indexLeft != nullptr && record->indexRight != nullptr) {
    IndexRotateUp(record->indexLeft->indexPriority > record->indexRight->indexPriority ? record->indexLeft
                                                                                        : record->indexRight);
  }
  IndexReplaceChild(record->indexParent, record, record->indexLeft != nullptr ? record->indexLeft : record->indexRight);
  record->indexLeft = record->indexRight = record->indexParent = nullptr;
}

// Records keep their old tree links, but these are no longer read: with the flag clear, Detach
// skips IndexRemove and InsertPending walks the list.
void CModelCandidateQueue::DropPendingIndex() {
  m_pendingIndexed = false;
  m_indexRoot = nullptr;
}

// Verifies the bookkeeping without changing it: owner, node and list mark of the records, the
// number of marked pending records, the reversed counted array, and the tree against pending.
bool CModelCandidateQueue::CheckIndex() const {
  auto checkList = [this](const CQueuedList& list, std::uint8_t where) {
    for (const CQueuedList::Node* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) {
      const CQueuedCandidate* r = node->payload;
      if (r->owner != this || r->node != node || r->list != where) return false;
    }
    return true;
  };
  if (!checkList(pending, kInPending) || !checkList(evaluated, kInEvaluated) || !checkList(retired, kInRetired)) {
    return false;
  }
  std::int64_t marked = 0;
  for (const CQueuedList::Node* node = pending.GetFirst(); node != pending.GetSentinel(); node = node->next) {
    if (node->payload->status != kCandidatePending) marked += 1;
  }
  if (marked != m_markedPending) return false;
  std::int64_t slot = m_counted.GetSize();
  for (const CQueuedList::Node* node = evaluated.GetFirst(); node != evaluated.GetSentinel(); node = node->next) {
    if (!IsCounted(node->payload->status)) continue;
    if (--slot < 0 || m_counted[slot] != node->payload) return false;
  }
  if (slot != 0) return false;
  if (!m_pendingIndexed) return m_indexRoot == nullptr;
  // The index in order is pending; every child names its parent; priorities fall downward.
  const CQueuedCandidate* r = m_indexRoot;
  if (r != nullptr && r->indexParent != nullptr) return false;
  while (r != nullptr && r->indexLeft != nullptr) r = r->indexLeft;
  for (const CQueuedList::Node* node = pending.GetFirst(); node != pending.GetSentinel(); node = node->next) {
    // Also catches a tree that ends before the list does, since a null r equals no payload, and so
    // guards the reads of r that follow.
    if (r != node->payload) return false;
    for (const CQueuedCandidate* child : {r->indexLeft, r->indexRight}) {
      if (child != nullptr && (child->indexParent != r || child->indexPriority > r->indexPriority)) return false;
    }
    // The in-order successor.
    if (r->indexRight != nullptr) {
      r = r->indexRight;
      while (r->indexLeft != nullptr) r = r->indexLeft;
    } else {
      const CQueuedCandidate* child = r;
      r = r->indexParent;
      while (r != nullptr && r->indexRight == child) {
        child = r;
        r = r->indexParent;
      }
    }
  }
  // Anything left over means that the tree holds more records than pending.
  return r == nullptr;
}

// ---- CCandidateQueue -------------------------------------------------------------------------

CCandidateQueue::CCandidateQueue(CGeoSearchSettings* settingsIn, CModelPtrList* modelsIn,
                                 CLinkedList<CModelSearchRecord>* modelRecordsIn, CSearchTargetRecord* targetRecordIn,
                                 CTargetSegmentCursor* cursorIn, const CScaleStepRange* scaleSteps,
                                 std::int64_t scaleStepCount, CModelPrepData* prepTablesIn)
    : CModelObjectTable(settingsIn, modelsIn),
      modelRecords(modelRecordsIn),
      targetRecord(targetRecordIn),
      cursor(cursorIn),
      prepTables(prepTablesIn) {
  const std::int64_t n = models != nullptr ? models->GetCount() : 0;
  objects.SetSize(n);
  // Clears all entries first, so that none holds an unset pointer while the queues are built one
  // after another.
  for (std::int64_t m = 0; m < n; ++m) objects[m] = nullptr;
  const std::int64_t recordCount = modelRecords != nullptr ? modelRecords->GetCount() : 0;
  for (std::int64_t m = 0; m < n; ++m) {
    // Models are matched to search records and scale steps by position. A model beyond the end of
    // either gets null, which its queue accepts: without a record it has no groups and raises no
    // candidates. The pointers lead into the given lists, which must outlive the queues.
    CModelSearchRecord* record = m < recordCount ? &modelRecords->PayloadAtIndex(m) : nullptr;
    const CScaleStepRange* steps = scaleSteps != nullptr && m < scaleStepCount ? &scaleSteps[m] : nullptr;
    objects[m] = new CModelCandidateQueue(settings, models->PayloadAtIndex(m), record, targetRecord, cursor, steps,
                                          prepTables);
  }
}

CCandidateQueue::~CCandidateQueue() { objects.SetSize(0); }

void CCandidateQueue::SetDrainMode(bool flag) {
  drainMode = flag;
  for (CCandidateSource* source : objects) {
    if (source != nullptr) source->SetDrainMode(flag);
  }
}

bool CCandidateQueue::TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) {
  return TakeNextRoundRobin(candidate, record);
}

// Offers the segment to the queue of every model; each works on its own groups, so one segment can
// raise candidates for several models.
void CCandidateQueue::AddSegmentCandidates(CTargetSegment* segment) {
  for (std::int64_t m = 0; m < objects.GetSize(); ++m) {
    CModelCandidateQueue* queue = GetModelQueue(m);
    if (queue != nullptr) queue->AddSegmentCandidates(segment);
  }
}
