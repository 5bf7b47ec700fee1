// CCandidateTracker: the candidate evaluator's record of one model's classified poses. It gives
// each pose a state, decides how many further candidate starts an accepted but uncertain pose
// waits before it counts as found, collects evidence from later candidates that land on the same
// place, and re-admits the best rejected poses when too few were found. Its segment set (the
// model's reference segment under every pose) recognises candidates that duplicate a known one.
//
// Pose states: 0 not classified, 1 accepted and certain, 2 accepted and waiting, 3 re-admitted or
// kept at the working thresholds, 4 rejected, 5 accepted and confirmed, 6 dropped by an update,
// 9 suspended, 10 resumed.
#pragma once

#include <cstdint>

#include "find/segment_set.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"

class CCandidatePose;
class CGeoModel;
class CGeoSearchSettings;

enum : std::uint32_t {
  kPoseUnclassified = 0,
  kPoseCertain = 1,
  kPoseWaiting = 2,
  kPoseReadmitted = 3,
  kPoseRejected = 4,
  kPoseConfirmed = 5,
  kPoseDropped = 6,
  kPoseSuspended = 9,
  kPoseResumed = 10,
};

using CPosePtrArray = CGrowArray<CCandidatePose*>;
using CPosePtrList = CLinkedList<CCandidatePose*>;

class CCandidateTracker {
 public:
  // The reference segment from start to end with squared tolerance 0.01 x its length; N the
  // segment count; no poses; the working thresholds the model's; evidence on; no start seen.
  CCandidateTracker(CGeoSearchSettings* settings, CGeoModel* model, std::int64_t segmentCount,
                    const double segmentStart[2], const double segmentEnd[2]);
  // The list nodes and the segment set go; the poses are not the tracker's.
  virtual ~CCandidateTracker() = default;
  CCandidateTracker(const CCandidateTracker&) = delete;
  CCandidateTracker& operator=(const CCandidateTracker&) = delete;

  // The first state of a new pose, which joins the list at the front.
  void Classify(CCandidatePose* pose);
  // The state of a pose after a re-fit (suspended poses keep theirs); sets its changed byte.
  void Update(CCandidatePose* pose);
  // Evidence from a later candidate at the normalised distance; true when the state changed.
  bool AddEvidence(CCandidatePose* pose, double value, double distance);
  // One more candidate start: the waiting poses count down; the poses confirmed by this start
  // replace the array's contents.
  void OnCandidateStarted(CPosePtrArray& confirmed);
  // Resumes a suspended pose (resume) or suspends one that is not.
  void SetSuspended(CCandidatePose* pose, bool resume);
  // Re-admits up to count of the best rejected or dropped poses (into the array); answers the
  // number re-admitted.
  std::int64_t ReadmitBestRejected(std::int64_t count, CPosePtrArray& readmitted);
  // The poses in states 1, 2, 3 and 5, newest first.
  void CollectLiveCandidates(CPosePtrArray& poses) const;
  // Unlinks the pose (nothing when it is not listed) and recounts.
  void Remove(CCandidatePose* pose);
  // The pose's wait from its scores, its evidence and the starts seen.
  void ComputeConfirmationCount(CCandidatePose* pose) const;
  // Recounts the four counts over the list (and relearns which poses it holds). The tracker's own
  // state changes keep the counts as this recount would give them; a caller that links poses or
  // sets states or waits itself recounts afterwards.
  void CountStates();

  std::int64_t GetCertainCount() const noexcept { return counts[0]; }
  std::int64_t GetConfirmedCount() const noexcept { return counts[1]; }
  std::int64_t GetWaitingCount() const noexcept { return counts[2]; }
  std::int64_t GetReadmittedCount() const noexcept { return counts[3]; }
  CSegmentSet& GetSegments() noexcept { return segments; }
  CPosePtrList& GetCandidates() noexcept { return candidates; }

  // Members, in order.
  CGeoSearchSettings* settings;
  CGeoModel* model;
  CPosePtrList candidates;  // newest first
  CSegmentSet segments;
  std::int64_t segmentCount;
  std::int64_t counts[4] = {0, 0, 0, 0};  // states 1, 5, 2, 3
  std::int64_t limit;
  double workingAcceptance;
  double workingTargetAcceptance;
  std::uint8_t useEvidence = 1;
  std::int64_t started = -1;
  double k1;
  double k2;

 private:
  // What the tracker knows of a pose it has listed: the list nodes that hold it and, while that is
  // one, its entry in the listing order.
  struct CListed {
    const CCandidatePose* pose = nullptr;
    std::int64_t nodes = 0;
    std::int64_t entry = -1;
  };
  // Gives a pose a new state, the counts following every node of the list that holds it.
  void SetState(CCandidatePose* pose, std::uint32_t state) noexcept;
  // The pose's record in a pointer-keyed open-addressed table (a pose once seen keeps it, at 0
  // nodes when unlinked); made when asked to, else null for a pose never listed.
  CListed* FindListed(const CCandidatePose* pose, bool make);
  // The bookkeeping of a node linked in at the front and of one unlinked.
  void NoteLinked(CCandidatePose* pose);
  void NoteUnlinked(CCandidatePose* pose);
  // The listing order again from the list, last node first (and the holes gone).
  void RebuildOrder();
  // Lists an entry of the listing order among those a candidate start changes (once); for a
  // pose, when a start changes it (a wait just computed).
  void NoteActive(std::int64_t entry);
  void NoteWait(const CCandidatePose* pose);
  CGrowArray<CListed> m_listed;
  std::int64_t m_listedUsed = 0;
  // The list's poses oldest first, with their states (a hole: null, state 0), so that a walk
  // over the waiting poses passes the others without touching them; stale while a pose is
  // listed twice or after the list was changed from outside.
  CGrowArray<CCandidatePose*> m_order;
  CGrowArray<std::uint32_t> m_orderStates;
  // The entries of the poses that a candidate start changes (waiting, or re-admitted with a wait
  // left), oldest first, and per entry whether it is there; an entry that no longer qualifies
  // goes at the next candidate start.
  CGrowArray<std::int64_t> m_active;
  CGrowArray<std::uint8_t> m_orderActive;
  std::int64_t m_orderHoles = 0;
  bool m_orderStale = false;
};
