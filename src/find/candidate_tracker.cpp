/*
 * Judges the poses of a search by their two scores and decides when each counts as confirmed.
 * Classify links a pose at the head of the candidate list; Update and AddEvidence judge it again
 * later, and OnCandidateStarted counts the waits down and hands back the poses whose wait ran out.
 * Beside the list stand a hash table of node counts per pose, an order array running oldest first
 * and an ascending array of the entries that a start can change. State changes of listed poses
 * must go through SetState, which keeps these and the four state counts in step; RebuildOrder
 * restores the order from the list once it is stale.
 */
#include "find/candidate_tracker.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#include "settings/search_settings.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "models/geo_model.h"

namespace {

// Relative to the reference segment: a length of 200 gives a tolerance of 2.
constexpr double kSegmentToleranceFactor = 0.01;
// In this mode a pose short of certainty waits the full segment count, evidence is ignored and
// starts count nothing down.
constexpr std::int64_t kPlainConfirmation = 1;
// The largest exponent of the evidence weight (beyond it e^x is no double).
constexpr double kEvidenceExponentCap = 308.25471555;
constexpr double kEvidenceDistanceCap = 100.0;
constexpr double kReadmitFraction = 0.5;
constexpr double kEvidenceLossFraction = 0.5;

// The states a candidate start counts down.
bool IsCountingDown(std::uint32_t state) noexcept { return state == kPoseWaiting || state == kPoseReadmitted; }
// Whether a candidate start changes the pose: a waiting pose always, a re-admitted one while it
// has a wait left.
bool StartChanges(const CCandidatePose& pose) noexcept {
  return pose.state == kPoseWaiting || (pose.state == kPoseReadmitted && pose.wait > 0);
}

bool IsLive(std::uint32_t state) noexcept {
  return state == kPoseCertain || state == kPoseWaiting || state == kPoseReadmitted || state == kPoseConfirmed;
}

// The slot of a state among the four counts (states 1, 5, 2, 3), or -1.
int CountSlot(std::uint32_t state) noexcept {
  // OnCandidateStarted relies on this numbering: it reads slot 2 for waiting poses and slot 0 for
  // certain ones.
  switch (state) {
    case kPoseCertain: return 0;
    case kPoseConfirmed: return 1;
    case kPoseWaiting: return 2;
    case kPoseReadmitted: return 3;
    default: return -1;
  }
}

// The first table size of the listed poses (kept at most half full), and the holes of the
// listing order that may stand before it is compacted (and only while it is at most half holes).
constexpr std::int64_t kFirstListedSlots = 64;
constexpr std::int64_t kOrderHolesKept = 64;

// The shift drops low address bits that alignment tends to make equal; the product gathers its
// mixing in the high bits, which is where FindListed takes its index from.
std::uint64_t PointerHash(const void* p) noexcept {
  return (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) >> 4) * 0x9e3779b97f4a7c15ull;
}

// The waits of one score against its certainty.
double UncertainWait(double value, double certainty, double k1, double k2, double n) {
  // Also keeps a certainty of 0 out of the division below for scores of 0 and more. With k1 = 1,
  // k2 = 1.582 and n = 100, a score at half the certainty gives 0.393 x 1.582 x 100 = 62.2, so 63;
  // a score of 0 gives n.
  if (value >= certainty) return 0.0;
  return std::ceil((1.0 - std::exp(-((certainty - value) / certainty) * k1)) * k2 * n);
}

}  // namespace

// The working acceptances start equal to the model's, so Classify yields no re-admitted pose until
// ReadmitBestRejected has lowered them.
CCandidateTracker::CCandidateTracker(CGeoSearchSettings* settingsIn, CGeoModel* modelIn, std::int64_t count,
                                     const double segmentStart[2], const double segmentEnd[2])
    : settings(settingsIn),
      model(modelIn),
      segmentCount(count),
      limit(OccurrenceLimit(modelIn->GetNumberOfOccurrences())),
      workingAcceptance(modelIn->GetAcceptance()),
      workingTargetAcceptance(modelIn->GetTargetAcceptance()) {
  // The listing order grows with every pose classified: its room doubles.
  m_order.SetGrowStep(kFirstListedSlots);
  m_order.SetGrowMultiplier(2);
  m_orderStates.SetGrowStep(kFirstListedSlots);
  m_orderStates.SetGrowMultiplier(2);
  m_orderActive.SetGrowStep(kFirstListedSlots);
  m_orderActive.SetGrowMultiplier(2);
  m_active.SetGrowStep(kFirstListedSlots);
  m_active.SetGrowMultiplier(2);
  segments.SetReferenceSegment(segmentStart[0], segmentStart[1], segmentEnd[0], segmentEnd[1]);
  const double length = std::hypot(segmentEnd[0] - segmentStart[0], segmentEnd[1] - segmentStart[1]);
  segments.SetTolerance(kSegmentToleranceFactor * length);
  const double p = model->GetConfirmationPercentage();
  // This is 100 to the power (100 - p) / 100: p = 100 gives 1, p = 50 gives 10, p = 0 gives 100. A
  // larger k1 makes the wait rise faster with the shortfall.
  k1 = std::exp((100.0 - p) * std::log(100.0) * 0.01);
  // Scales the curve of UncertainWait so that a score of 0 waits for exactly all segments.
  k2 = 1.0 / (1.0 - std::exp(-k1));
}

// Sets only the wait, never the state; callers derive the state from it or pass it on to the
// active entries.
void CCandidateTracker::ComputeConfirmationCount(CCandidatePose* pose) const {
  const CModelFindValues& values = model->FindValues();
  // The tolerance is taken off before the comparison with certainty: a score of 80 at tolerance
  // 0.1 counts as 72. Evidence then raises both values by the same factor.
  double a = (1.0 - values.scoreTolerance) * pose->m_score;
  double b = (1.0 - values.targetScoreTolerance) * pose->m_targetScore;
  if (useEvidence != 0) {
    a *= pose->evidence + 1.0;
    b *= pose->evidence + 1.0;
  }
  const double certainty = model->GetCertainty();
  const double targetCertainty = model->GetTargetCertainty();
  // Both scores must reach their certainty; the wait is then 0 even when the pose has a minimum
  // wait.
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
  // The comparison comes before the cast, so a value beyond the segment count is never converted.
  // Starts already made are credited: 63 with 20 started leaves 43.
  std::int64_t wait = (most >= n ? segmentCount : static_cast<std::int64_t>(most)) - started;
  if (wait < 0) wait = 0;
  // Halved after the credit, so 43 becomes 21; the minimum wait below is not halved.
  if (mode == 3 || mode == 4) wait >>= 1;
  pose->wait = std::max(wait, pose->minimumWait);
}

// Expects the pose's scores to be set. The wait is computed first because it separates waiting
// from confirmed.
void CCandidateTracker::Classify(CCandidatePose* pose) {
  const std::uint32_t old = pose->state;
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
    // Scores below the model's acceptance but within the lowered working one keep the pose as
    // re-admitted.
    pose->state = score >= workingAcceptance && target >= workingTargetAcceptance ? kPoseReadmitted : kPoseRejected;
  }
  // Inserting behind the sentinel makes the pose the first node, which keeps the list newest
  // first.
  candidates.SetCursor(candidates.GetSentinel());
  candidates.InsertPayloadAfterCursor(pose);
  // Nodes that held the pose already follow the change; the new node counts in its state.
  const std::uint32_t state = pose->state;
  // SetState does nothing when the state is unchanged, so the old one must be back in place for it
  // to see the change.
  pose->state = old;
  SetState(pose, state);
  NoteLinked(pose);
}

// A suspended pose is left entirely alone, its changed flag included; SetSuspended moves it to
// another state before calling here.
void CCandidateTracker::Update(CCandidatePose* pose) {
  const std::uint32_t old = pose->state;
  if (old == kPoseSuspended) return;
  const double score = pose->m_score;
  const double target = pose->m_targetScore;
  std::uint32_t state = kPoseReadmitted;
  if (score >= model->GetAcceptance() && target >= model->GetTargetAcceptance()) {
    ComputeConfirmationCount(pose);
    if (pose->wait == 0) {
      // Certain only strictly above both certainties.
      state = model->GetCertainty() >= score || model->GetTargetCertainty() >= target ? kPoseConfirmed : kPoseCertain;
    } else {
      state = kPoseWaiting;
    }
  } else if (score < workingAcceptance || target < workingTargetAcceptance) {
    state = kPoseDropped;
    // A fall below half the saved score, such as 39 from 80, switches evidence off for the whole
    // tracker, not just this pose: later waits then use the full segment count unless the scores
    // are certain.
    if (settings->GetSearchMode() != kSearchModeControlledAngle && score < kEvidenceLossFraction * pose->savedScore) {
      useEvidence = 0;
    }
  } else {
    ComputeConfirmationCount(pose);
  }
  SetState(pose, state);
  // SetState returns early on an equal state, yet the wait may have risen: a re-admitted pose
  // going from 0 to 5 has to become active again here.
  NoteWait(pose);
  pose->changed = state != old ? 1 : 0;
}

// Returns whether the state changed. Evidence accumulates in every state, though only waiting and
// re-admitted poses get a new wait at once.
bool CCandidateTracker::AddEvidence(CCandidatePose* pose, double value, double distance) {
  if (settings->GetConfirmationMode() == kPlainConfirmation) return false;
  const double x = std::min(2.0 - std::min(distance, kEvidenceDistanceCap), kEvidenceExponentCap);
  // A logistic curve over the distance: 0 gives a weight of 0.88, 2 gives 0.5, and from 100 on it
  // is practically 0.
  const double weight = 1.0 - 1.0 / (1.0 + std::exp(x));
  pose->evidence += weight * value;
  const std::uint32_t old = pose->state;
  if (old == kPoseWaiting) {
    ComputeConfirmationCount(pose);
    // No NoteWait is needed in this branch, since a waiting pose is active whatever its wait.
    if (pose->wait == 0) SetState(pose, kPoseConfirmed);
  } else if (old == kPoseReadmitted) {
    ComputeConfirmationCount(pose);
    NoteWait(pose);
  }
  return pose->state != old;
}

void CCandidateTracker::OnCandidateStarted(CPosePtrArray& confirmed) {
  // Counted even when the countdown is skipped below, because ComputeConfirmationCount subtracts
  // it from new waits.
  started += 1;
  confirmed.SetSize(0, true, false);
  // Nothing is counted down without a waiting pose, so re-admitted ones alone do not progress, nor
  // once the certain poses reach the occurrence limit.
  if (settings->GetConfirmationMode() == kPlainConfirmation || counts[2] <= 0 || counts[0] >= limit) return;
  // The list newest first, through the listing order: only waiting and re-admitted poses change.
  if (m_orderStale) RebuildOrder();
  // Active entries ascend with age running from oldest to newest, so going backwards visits the
  // newest pose first. Entries that stop counting stay in place until the compaction after the
  // loop.
  for (std::int64_t i = m_active.GetSize() - 1; i >= 0; --i) {
    const std::int64_t entry = m_active[i];
    // The entry of a removed pose holds a null pointer and the unclassified state; this test skips
    // it before the pointer is used.
    if (!IsCountingDown(m_orderStates[entry])) continue;
    CCandidatePose* pose = m_order[entry];
    // The pose's own state is asked again because a pose linked twice may have been confirmed a
    // moment ago through its other entry, whose mirrored state is not updated.
    if (pose->state == kPoseWaiting) {
      const std::int64_t wait = pose->wait;
      pose->wait = wait - 1;
      if (wait == 1) {
        SetState(pose, kPoseConfirmed);
        confirmed.Append(pose);
      }
    } else if (pose->state == kPoseReadmitted) {
      // A re-admitted pose stops at 0 and is not confirmed by the countdown.
      if (pose->wait > 0) pose->wait -= 1;
    }
  }
  // Compacts in place, keeping the ascending order. The flag of a dropped entry must be cleared,
  // or NoteActive would refuse to add it again.
  std::int64_t kept = 0;
  for (const std::int64_t entry : m_active) {
    if (IsCountingDown(m_orderStates[entry]) && StartChanges(*m_order[entry])) {
      m_active[kept++] = entry;
    } else {
      m_orderActive[entry] = 0;
    }
  }
  m_active.SetSize(kept, true, false);
}

void CCandidateTracker::SetSuspended(CCandidatePose* pose, bool resume) {
  if (resume && pose->state == kPoseSuspended) {
    // Update ignores suspended poses, so the state has to change before the call.
    SetState(pose, kPoseResumed);
    Update(pose);
  } else if (!resume && pose->state != kPoseSuspended) {
    SetState(pose, kPoseSuspended);
  } else {
    pose->changed = 0;
  }
}

// Each pass scans the whole list for the highest score among rejected and dropped poses; on a tie
// the newer one wins. The chosen pose changes state, so the next pass cannot pick it again.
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
    // The best pose alone decides: with an acceptance of 60, a score under 30 ends the loop, as
    // does a target score under half its own acceptance.
    if (best == nullptr || best->m_score < kReadmitFraction * acceptance ||
        best->m_targetScore < kReadmitFraction * targetAcceptance) {
      break;
    }
    // Lowered to the pose's own scores, so that a later Update with the same scores keeps it
    // re-admitted instead of dropping it.
    workingAcceptance = std::min(workingAcceptance, best->m_score);
    workingTargetAcceptance = std::min(workingTargetAcceptance, best->m_targetScore);
    // Must precede SetState, which reads the wait to decide whether the entry becomes active.
    ComputeConfirmationCount(best);
    SetState(best, kPoseReadmitted);
    readmitted.Append(best);
  }
  return readmitted.GetSize();
}

void CCandidateTracker::CollectLiveCandidates(CPosePtrArray& poses) const {
  poses.SetSize(0, true, false);
  for (CPosePtrList::Node* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
    if (IsLive(node->payload->state)) poses.Append(node->payload);
  }
}

// Unlinks only the first node holding the pose; a pose that is not in the list changes nothing.
void CCandidateTracker::Remove(CCandidatePose* pose) {
  for (CPosePtrList::Node* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
    if (node->payload != pose) continue;
    candidates.SetCursor(node);
    candidates.RemoveAtCursor();
    NoteUnlinked(pose);
    break;
  }
}

void CCandidateTracker::CountStates() {
  counts[0] = counts[1] = counts[2] = counts[3] = 0;
  // Records are zeroed rather than erased: an emptied slot would cut the probe chains that
  // FindListed follows.
  for (CListed& listed : m_listed) listed.nodes = 0;
  for (CPosePtrList::Node* node = candidates.GetFirst(); node != candidates.GetSentinel(); node = node->next) {
    FindListed(node->payload, true)->nodes += 1;
    const int slot = CountSlot(node->payload->state);
    if (slot >= 0) ++counts[slot];
  }
  RebuildOrder();
}

void CCandidateTracker::SetState(CCandidatePose* pose, std::uint32_t state) noexcept {
  const std::uint32_t old = pose->state;
  pose->state = state;
  if (old == state) return;
  CListed* listed = FindListed(pose, false);
  // An unlinked pose still takes the new state but has no part in the counts or the order.
  if (listed == nullptr || listed->nodes == 0) return;
  if (listed->nodes == 1) {
    m_orderStates[listed->entry] = state;
    if (StartChanges(*pose)) NoteActive(listed->entry);
  } else {
    // A record remembers one entry only, so the other mirrored states cannot be reached; the order
    // is rebuilt before the next countdown uses it.
    m_orderStale = true;
  }
  const int from = CountSlot(old);
  const int to = CountSlot(state);
  // The counts are per node, so a pose linked twice moves two.
  if (from >= 0) counts[from] -= listed->nodes;
  if (to >= 0) counts[to] += listed->nodes;
}

void CCandidateTracker::NoteLinked(CCandidatePose* pose) {
  CListed* listed = FindListed(pose, true);
  listed->nodes += 1;
  if (listed->nodes == 1) {
    // Appending matches the insertion at the list's head: the newest pose has the highest entry.
    listed->entry = m_order.GetSize();
    m_order.Append(pose);
    m_orderStates.Append(pose->state);
    m_orderActive.Append(0);
    if (StartChanges(*pose)) NoteActive(listed->entry);
  } else {
    m_orderStale = true;
  }
  const int slot = CountSlot(pose->state);
  if (slot >= 0) ++counts[slot];
}

void CCandidateTracker::NoteUnlinked(CCandidatePose* pose) {
  CListed* listed = FindListed(pose, true);
  listed->nodes -= 1;
  const int slot = CountSlot(pose->state);
  if (slot >= 0) --counts[slot];
  // With nodes left or the order already stale, the remembered entry may not be the one to clear,
  // so the work is left to the rebuild.
  if (listed->nodes != 0 || m_orderStale) {
    m_orderStale = true;
    return;
  }
  // The entry becomes a hole instead of being closed up, which would shift the entries stored in
  // other records and in the active array.
  m_order[listed->entry] = nullptr;
  m_orderStates[listed->entry] = kPoseUnclassified;
  listed->entry = -1;
  ++m_orderHoles;
  // With 65 holes, 129 entries trigger a rebuild (130 > 129) while 130 do not.
  if (m_orderHoles > kOrderHolesKept && 2 * m_orderHoles > m_order.GetSize()) RebuildOrder();
}

// Needs correct node counts in the records, which is why CountStates recounts them first.
void CCandidateTracker::RebuildOrder() {
  m_order.SetSize(0, true, false);
  m_orderStates.SetSize(0, true, false);
  m_orderActive.SetSize(0, true, false);
  m_active.SetSize(0, true, false);
  m_orderHoles = 0;
  m_orderStale = false;
  for (CPosePtrList::Node* node = candidates.GetLast(); node != candidates.GetSentinel(); node = node->previous) {
    CListed* listed = FindListed(node->payload, true);
    // A pose linked more than once leaves the order stale, so it is rebuilt again before each
    // countdown.
    if (listed->nodes != 1) m_orderStale = true;
    listed->entry = m_order.GetSize();
    m_order.Append(node->payload);
    m_orderStates.Append(node->payload->state);
    m_orderActive.Append(0);
    if (StartChanges(*node->payload)) NoteActive(listed->entry);
  }
}

void CCandidateTracker::NoteWait(const CCandidatePose* pose) {
  const CListed* listed = FindListed(pose, false);
  if (listed != nullptr && listed->nodes == 1 && StartChanges(*pose)) NoteActive(listed->entry);
}

// Keeps the active array ascending and free of duplicates, the flag standing for membership.
void CCandidateTracker::NoteActive(std::int64_t entry) {
  if (m_orderActive[entry] != 0) return;
  m_orderActive[entry] = 1;
  const std::int64_t n = m_active.GetSize();
  if (n == 0 || m_active[n - 1] < entry) {
    m_active.Append(entry);
    return;
  }
  // A late entry is inserted in place: 4 into 2, 7 shifts the 7 up and gives 2, 4, 7.
  const std::int64_t at = std::lower_bound(m_active.begin(), m_active.end(), entry) - m_active.begin();
  m_active.Append(entry);
  for (std::int64_t j = n; j > at; --j) m_active[j] = m_active[j - 1];
  m_active[at] = entry;
}

// Open addressing with linear probing. The returned pointer holds only until a later call with
// make set enlarges the table.
CCandidateTracker::CListed* CCandidateTracker::FindListed(const CCandidatePose* pose, bool make) {
  // Checked before the search, so a slot is always free to end the probing: with 32 of 64 used, 2
  // x 33 > 64 doubles the table to 128.
  if (make && 2 * (m_listedUsed + 1) > m_listed.GetSize()) {
    // Twice the room, every pose seen moved to its place in the larger table.
    const std::int64_t size = std::max(kFirstListedSlots, 2 * m_listed.GetSize());
    CGrowArray<CListed> old;
    old.Swap(m_listed, false);
    m_listed.SetSize(size);
    m_listed.Fill(CListed{});
    m_listedUsed = 0;
    for (const CListed& listed : old) {
      // The recursion cannot enlarge the table again, as the old poses fill at most a quarter of
      // the new one.
      if (listed.pose != nullptr) *FindListed(listed.pose, true) = listed;
    }
  }
  const std::int64_t size = m_listed.GetSize();
  // Also keeps the shift below under 64 bits, which an empty table would break.
  if (size == 0) return nullptr;
  const auto mask = static_cast<std::uint64_t>(size - 1);
  // The size is a power of two: 64 slots give 6 bits, and a shift by 58 leaves an index from 0 to
  // 63.
  const int bits = std::countr_zero(static_cast<std::uint64_t>(size));
  for (std::uint64_t i = PointerHash(pose) >> (64 - bits);; i = (i + 1) & mask) {
    CListed& listed = m_listed[static_cast<std::int64_t>(i)];
    if (listed.pose == pose) return &listed;
    if (listed.pose == nullptr) {
      if (!make) return nullptr;
      listed.pose = pose;
      ++m_listedUsed;
      return &listed;
    }
  }
}
