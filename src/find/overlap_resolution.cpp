// The overlap resolution between occurrences: every stretch of target edge goes to the best
// ranked occurrence that claims it. The occurrence examined keeps the runs of its claim that no
// better occurrence (with an overlapping target window) claims; it is re-scored on what it keeps,
// its correspondences outside them lose their matched flag, and it moves to its new rank. The
// trackers then re-classify every occurrence taking part. The segment marks claim and release the
// target segments of the occurrences whose state changed.
//
// The kept runs and the work array are members, reused across calls: once they have grown to the
// largest claim, a compared pair allocates nothing. A claimer's runs reach only the entries on
// their chain, and a claimed run only the kept runs it meets.

#include <algorithm>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "find/candidate_tracker.h"
#include "models/geo_model.h"

namespace {

// The comparison is strict, so a segment covered to exactly half still counts as claimed.
constexpr double kClaimFraction = 0.5;

// A pose in another state, such as a suspended one, neither claims target edge here nor loses any,
// and its place among the gathered poses is not counted.
bool TakesPart(std::uint32_t state) noexcept {
  return state == kPoseCertain || state == kPoseWaiting || state == kPoseReadmitted || state == kPoseConfirmed ||
         state == kPoseDropped;
}

// Entries 0 and 1 are the lower bounds and 2 and 3 the upper ones. The bounds are inclusive, so
// windows that merely touch overlap: 0..10 and 10..20 on one axis meet at 10.
bool WindowsOverlap(const CCandidatePose* p, const CCandidatePose* q) noexcept {
  return p->targetWindow[0] <= q->targetWindow[2] && q->targetWindow[0] <= p->targetWindow[2] &&
         p->targetWindow[1] <= q->targetWindow[3] && q->targetWindow[1] <= p->targetWindow[3];
}

// Each score must lie within the other's tolerance, so the test is symmetric but not transitive.
// With both tolerances 0.1, 95 and 100 are equivalent, but 90 and 100 are not: 90 reaches 0.9 *
// 100, while 100 exceeds 1.1 * 90 = 99.
bool ScoresEquivalentBy(double a, double b, double ta, double tb) noexcept {
  return !(a < (1.0 - tb) * b || a > (1.0 + tb) * b || b < (1.0 - ta) * a || b > (1.0 + ta) * a);
}

}  // namespace

// ---- Kept runs -------------------------------------------------------------------------------

double CCandidateEvaluator::CutByHigherOccurrences(CCandidatePose* pose, std::int64_t first, std::int64_t upper,
                                                   bool compareAll, std::int64_t mark, double* kept) {
  // Build replaces the contents of the shared keptRuns, so the caller must finish with the flags
  // and run lists of one pose before the next pose is cut.
  const double total = keptRuns.Build(pose->CurrentRuns());
  if (compareAll) {
    for (std::int64_t j = first; j <= upper && !keptRuns.KeepsNothing(); ++j) {
      CCandidatePose* claimer = overlapWork[j];
      if (WindowsOverlap(pose, claimer)) keptRuns.Cut(claimer->CurrentRuns());
    }
  } else if (mark >= first && mark <= upper && WindowsOverlap(pose, overlapWork[mark])) {
    // A mark outside first..upper cuts nothing; the pose then keeps its whole claim and kept
    // equals total.
    keptRuns.Cut(overlapWork[mark]->CurrentRuns());
  }
  *kept = keptRuns.Length();
  return total;
}

void CCandidateEvaluator::KeepUnclaimedRuns(CCandidatePose* pose, std::int64_t i, std::int64_t upper,
                                            bool compareAll, std::int64_t mark, bool hasFocus) {
  // 2. to 4. The kept runs: P's claim less the claims of the higher occurrences compared (all up
  // to upper, or only the one at the mark index) whose windows overlap P's.
  double kept = 0.0;
  const double total = CutByHigherOccurrences(pose, i + 1, upper, compareAll, mark, &kept);

  // 5. The matched flags.
  bool changed = false;
  // The flags need an update just when something was cut. A claim of 120 with 90 kept gets here,
  // and its ratio of 0.75 then leads to the resampling branch if a flag changed.
  if (kept != total) changed = keptRuns.UpdateMatchedFlags(pose->correspondences, pose->correspondenceFlags);

  // 6. Re-scored on what it keeps.
  const double ratio = total == 0.0 ? 0.0 : kept / total;
  // An empty claim has ratio 0, so it does not pass for a fully kept one. For a full claim the
  // saved points are copied before the switch to the current ones, because the copy depends on
  // which set is in use.
  if (ratio == 1.0) {
    if (pose->IsUsingSaved()) pose->CopySavedPointsToCurrent();
    pose->UseCurrentPoints();
  } else if (changed || hasFocus) {
    // The run lists handed to the sampling are filled from keptRuns, so this must come first. With
    // a focus the pose is resampled even when no matched flag changed.
    keptRuns.FillRunLists();
    const bool taken = pose->SamplePoseWithRuns(false, keptRuns.StartLists(), keptRuns.EndLists(),
                                                keptRuns.ListChains(), keptRuns.ListCount());
    ++(taken ? resamplesTaken : resamplesMeasured);
  } else {
    // Runs were lost or the claim is empty, but no matched flag changed, so the current points
    // stand without a new sampling.
    pose->UseCurrentPoints();
  }
}

// ---- The scan --------------------------------------------------------------------------------

std::int64_t CCandidateEvaluator::GatherOverlapping(CPosePtrArray* array, std::int64_t focus) {
  // Without an array the poses taking part are removed from the occurrence list, and whoever calls
  // this must put them back. With an array nothing is removed and the focus comes back unchanged.
  EmptyPoseList(overlapWork);
  if (array == nullptr) {
    CPosePtrList::Node* node = occurrences.GetFirst();
    while (node != occurrences.GetSentinel()) {
      // The successor is read before the node can be removed.
      CPosePtrList::Node* next = node->next;
      if (TakesPart(node->payload->state)) {
        overlapWork.Append(node->payload);
        occurrences.SetCursor(node);
        occurrences.RemoveAtCursor();
      } else if (overlapWork.GetSize() < focus) {
        // The focus arrives as an index into the occurrence list and leaves as one into
        // overlapWork, so each pose skipped before it lowers it by one. With focus 3 and the
        // second pose skipped, the work size is 1, and the focus becomes 2.
        --focus;
      }
      node = next;
    }
  } else {
    for (CCandidatePose* pose : *array) {
      if (TakesPart(pose->state)) overlapWork.Append(pose);
    }
  }
  return focus;
}

// The entries between the two places shift by one and keep their order: moving 3 to 1 turns A B C
// D into A D B C.
void CCandidateEvaluator::MoveOverlapEntry(std::int64_t from, std::int64_t to) {
  CCandidatePose* moving = overlapWork[from];
  if (to < from) {
    for (std::int64_t k = from; k > to; --k) overlapWork[k] = overlapWork[k - 1];
  } else {
    for (std::int64_t k = from; k < to; ++k) overlapWork[k] = overlapWork[k + 1];
  }
  overlapWork[to] = moving;
}

void CCandidateEvaluator::CloseOverlapResolution(CPosePtrArray* array) {
  // The trackers see the poses after the scan has ended, so intermediate scores cause no state
  // change.
  for (CCandidatePose* pose : overlapWork) {
    trackers[pose->m_modelIndex]->Update(pose);
    if (pose->changed != 0) ReportStateChange(pose);
  }
  if (array == nullptr) {
    // The gathered poses go back behind those that took no part. A caller's array keeps its own
    // order, as the new ranks exist only in overlapWork.
    occurrences.SetCursor(occurrences.GetLast());
    for (CCandidatePose* pose : overlapWork) occurrences.InsertPayloadAfterCursor(pose);
  }
  EmptyPoseList(overlapWork);
}

void CCandidateEvaluator::ResolveOverlaps(CPosePtrArray* array, std::int64_t focusIn) {
  if (settings->GetDeprecatedAmbiguitySolving()) {
    ResolveOverlapsDeprecated(array, focusIn);
    return;
  }
  if (settings->GetSharedEdges()) return;

  // Gathering.
  const bool hasFocus = focusIn >= 0;
  const std::int64_t focus = GatherOverlapping(array, focusIn);
  // Without a focus, every gathered pose enters the scan on its saved points.
  if (!hasFocus) {
    for (CCandidatePose* pose : overlapWork) pose->UseSavedPoints();
  }
  const std::int64_t n = overlapWork.GetSize();
  if (n < 2) {
    // One pose has no rival, but gathering has already taken it off the list, so it must be put
    // back here.
    if (array == nullptr) {
      occurrences.SetCursor(occurrences.GetLast());
      for (CCandidatePose* pose : overlapWork) occurrences.InsertPayloadAfterCursor(pose);
    }
    EmptyPoseList(overlapWork);
    return;
  }

  // The scan state.
  const std::int64_t last = n - 1;
  // The scan runs from the highest rank down. i is the pose examined, upper the highest index it
  // is compared with, and mark the one rival used when a full comparison is not needed.
  std::int64_t i = last;
  std::int64_t upper = last;
  std::int64_t mark = last;
  bool started = true;
  bool reprocessing = false;
  std::int64_t lowestTouched = 0;
  bool movedUp = false;
  double rememberedScore = 0.0;
  double rememberedTarget = 0.0;
  if (hasFocus) {
    const std::int64_t at = std::clamp<std::int64_t>(focus, 0, last);
    overlapWork[at]->UseSavedPoints();
    i = mark = at;
    upper = last;
    // Until the focused pose has settled at a rank, it is compared with the whole range above it
    // up to upper.
    started = false;
    lowestTouched = -1;
  }

  // Every step is bounded by the list length; the guard only makes the end certain.
  const std::int64_t guard = 16 * n * n + 64;
  std::int64_t steps = 0;
  for (; i >= 0 && steps < guard; ++steps) {
    CCandidatePose* pose = overlapWork[i];

    // 1. to 4. What P keeps of its claim.
    if (reprocessing) {
      // The order above this pose has changed, so its claim is cut again from the saved points
      // instead of from an already reduced one.
      pose->UseSavedPoints();
    } else if (hasFocus) {
      pose->UseCurrentPoints();
    }
    // Once the focused pose has settled, the poses below it are compared with that pose alone,
    // unless a move has started reprocessing.
    const bool compareAll = !started || !hasFocus || reprocessing;
    KeepUnclaimedRuns(pose, i, std::min(upper, last), compareAll, mark, hasFocus);

    // 7. Re-ranking.
    std::int64_t position = i;
    // The pose sinks past each entry that no longer ranks below it. If a pose at 3 drops to 0.55
    // above entries of 0.5, 0.6 and 0.7, none of them equivalent to it, its new position is 1.
    for (std::int64_t k = i - 1; k >= 0 && !OccurrenceRanksBelow(overlapWork[k], pose); --k) position = k;
    bool movedDown = false;
    bool movedUpNow = false;
    if (position != i) {
      if (!movedUp) {
        MoveOverlapEntry(i, position);
        movedDown = true;
      } else {
        pose->lastScore = rememberedScore;
        pose->lastTargetScore = rememberedTarget;
        pose->UseCurrentPoints();
        position = i;
      }
    } else {
      for (std::int64_t k = i + 1; k <= last && !OccurrenceRanksBelow(pose, overlapWork[k]); ++k) position = k;
      if (position != i) {
        rememberedScore = pose->m_score;
        rememberedTarget = pose->m_targetScore;
        movedUp = true;
        movedUpNow = true;
        MoveOverlapEntry(i, position);
        // The entries from i + 1 to position slid down one place, so a mark among them follows its
        // pose: with i = 1, position = 3 and mark = 2, the marked pose now stands at 1.
        if (mark <= position) --mark;
      } else {
        movedUp = false;
      }
    }

    // 8. The next index.
    const bool moved = movedDown || movedUpNow;
    if (!started) {
      if (!moved) {
        started = true;
        // The focused pose has settled; it becomes the rival for the poses below it.
        mark = i;
        upper = i;
        --i;
      } else {
        upper = i;
        i = position;
      }
    } else if (movedDown && hasFocus) {
      // i stays, because another pose has slid into this place. Reprocessing lasts down to the
      // lowest index touched by a move.
      reprocessing = true;
      upper = last;
      lowestTouched = lowestTouched < 0 ? position : std::min(lowestTouched, position);
    } else if (movedUpNow) {
      reprocessing = true;
      upper = std::max(upper, position);
      lowestTouched = lowestTouched < 0 ? i : std::min(lowestTouched, i);
      // The scan jumps up with the pose, then works down again through the entries it passed.
      i = position;
    } else if (reprocessing && i == lowestTouched) {
      reprocessing = false;
      lowestTouched = -1;
      upper = mark;
      --i;
    } else if (!movedDown) {
      // After a move down without a focus, i stays: when the pose at 3 moves to 1, the former
      // entry 2 stands at 3 and is examined next.
      --i;
    }
  }

  overlapScanSteps = steps;
  // An index still at or above 0 means the step guard ended the scan.
  overlapScanGuarded = i >= 0;

  // Close.
  CloseOverlapResolution(array);
}

// ---- The older variant -----------------------------------------------------------------------

bool CCandidateEvaluator::IsBetterDeprecated(const CCandidatePose* r, const CCandidatePose* p) const {
  const CModelFindValues& vr = r->model->FindValues();
  const CModelFindValues& vp = p->model->FindValues();
  const bool scoresEquivalent = ScoresEquivalentBy(p->m_score, r->m_score, vp.scoreTolerance, vr.scoreTolerance);
  if (!scoresEquivalent) return r->m_score > p->m_score;
  const bool targetsEquivalent = ScoresEquivalentBy(p->m_targetScore, r->m_targetScore, vp.targetScoreTolerance,
                                                    vr.targetScoreTolerance);
  // Within the score tolerance the target score decides, even against a slightly higher score:
  // with tolerances of 0.05, scores 0.80 and 0.82 are equivalent, so target scores 0.9 and 0.7 put
  // the first pose ahead.
  if (!targetsEquivalent) return r->m_targetScore > p->m_targetScore;
  return r->m_score > p->m_score;
}

// The focus argument is ignored, and each call scans all the poses taking part. They stay in the
// occurrence list, whose order this variant does not change.
void CCandidateEvaluator::ResolveOverlapsDeprecated(CPosePtrArray* array, std::int64_t) {
  if (settings->GetSharedEdges()) return;
  EmptyPoseList(overlapWork);
  if (array == nullptr) {
    for (CPosePtrList::Node* node = occurrences.GetFirst(); node != occurrences.GetSentinel(); node = node->next) {
      if (TakesPart(node->payload->state)) overlapWork.Append(node->payload);
    }
  } else {
    for (CCandidatePose* pose : *array) {
      if (TakesPart(pose->state)) overlapWork.Append(pose);
    }
  }
  const std::int64_t n = overlapWork.GetSize();
  if (n < 2) {
    EmptyPoseList(overlapWork);
    return;
  }
  RestoreSavedPoints(&overlapWork);

  const std::int64_t guard = 16 * n * n + 64;
  // The highest pose has no rival above it, so the scan starts one below.
  std::int64_t i = n - 2;
  for (std::int64_t steps = 0; i >= 0 && steps < guard; ++steps) {
    CCandidatePose* pose = overlapWork[i];
    double kept = 0.0;
    const double total = CutByHigherOccurrences(pose, i + 1, n - 1, true, -1, &kept);
    bool changed = false;
    if (kept != total) changed = keptRuns.UpdateMatchedFlags(pose->correspondences, pose->correspondenceFlags);
    // A pose that lost nothing keeps its score and rank. An empty claim also has kept equal to
    // total, but goes on to be ranked again.
    if (kept == total && total != 0.0) {
      --i;
      continue;
    }
    if (changed) {
      pose->SamplePose(false);
    } else {
      pose->UseCurrentPoints();
    }
    std::int64_t position = i;
    for (std::int64_t k = i - 1; k >= 0 && IsBetterDeprecated(overlapWork[k], pose); --k) position = k;
    if (position != i) {
      // i stays after a move, so the entry that slid into this place is examined next; the moved
      // pose is met again at its lower rank.
      MoveOverlapEntry(i, position);
    } else {
      --i;
    }
  }

  for (CCandidatePose* pose : overlapWork) {
    trackers[pose->m_modelIndex]->Update(pose);
    if (pose->changed != 0) ReportStateChange(pose);
  }
  EmptyPoseList(overlapWork);
}

// ---- Segment marks ---------------------------------------------------------------------------

void CCandidateEvaluator::MarkCoveredSegments(CCandidatePose* pose, std::uint8_t flag) {
  if (target == nullptr) return;
  const CEdgeSegmentList* segments = target->featureList.Get();
  const std::int64_t segmentCount = segments != nullptr ? segments->GetCount() : 0;
  // Certain and confirmed poses affect the segments they cover at least half; in other states
  // every coverage record counts. A record of 0.4 is thus skipped for a certain pose but used for
  // a dropped one.
  const bool claimedOnly = pose->state == kPoseCertain || pose->state == kPoseConfirmed;
  // A confirmed pose leaves the excluded flag as it is and changes just the consumed flags.
  const bool excludedToo = pose->state != kPoseConfirmed;
  for (const CSegmentCoverageRecord& record : pose->CurrentCoverage()) {
    if (claimedOnly && record.fraction < kClaimFraction) continue;
    const std::int64_t index = record.segmentIndex;
    // An index past either list touches nothing there.
    if (excludedToo && index >= 0 && index < segmentCount) (*segments)[index]->excluded = flag;
    if (index >= 0 && index < target->segmentConsumedFlags.GetSize()) {
      for (std::uint8_t* consumed : target->segmentConsumedFlags[index]) *consumed = flag;
    }
  }
}

void CCandidateEvaluator::ApplySegmentMarks() {
  // Marks are set before others are cleared, so a segment reached through both lists ends up
  // released. The pose's state at this moment, not when it was listed, selects the segments.
  for (CCandidatePose* pose : markList) MarkCoveredSegments(pose, 1);
  EmptyPoseList(markList);
  for (CCandidatePose* pose : unmarkList) MarkCoveredSegments(pose, 0);
  EmptyPoseList(unmarkList);
}
