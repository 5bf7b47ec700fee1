// The candidate queue of the first search mode's level search. After the segment matcher has
// scored every model segment group against the current target segment, each model's queue turns
// the best groups into pose candidates, ranks them by vote ratio, holds them back until enough
// target segments have been offered, and hands them one at a time to the candidate evaluator,
// which reports each outcome back. The release thresholds adapt per model to those outcomes
// (CCandidateSource).
//
// CCandidateQueue holds one CModelCandidateQueue per model of the context (in model order) and
// hands candidates out round robin over them. A model queue keeps its records in three lists:
// pending (ordered by vote ratio, highest first; every record has status 0), evaluated (ordered
// by score, highest first) and retired (records whose target segment was consumed before they
// were taken; no order). Among equal keys a record inserted later stands first. A record is in
// exactly one list; the queue owns every record it made until it is destroyed, whatever the
// evaluator still holds.
//
// Beside the lists a model queue keeps what makes its steps cheap without changing one outcome:
// each record knows its list and its node (removal in constant time); an ordered index over
// pending (a tree threaded through the records) finds the place of an insert in logarithmic time,
// giving the very place the walk of the list gives; the evaluated records of statuses 1 to 4, the
// only ones the recount reads, are kept in list order in an array (newest place last), so the
// recount reads them without walking the list. Should pending ever stop being ordered by ratio (a
// record of nonzero status left there while its ratio moves), the queue drops the index and walks
// the list from then on, as before. The records come from a pool shared by the finds.
//
// The queue is used only by the thread that runs the level search; nothing here locks.
#pragma once

#include <cstdint>

#include "find/candidate_source.h"
#include "find/duplicate_index.h"
#include "matching/segment_record.h"
#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"
#include "numerics/vector.h"

class CModelPrepData;
class CModelSearchRecord;
class CModelSegmentGroup;
class CScaleStepRange;
class CSearchTargetRecord;
class CTargetSegmentCursor;

// The smallest vote ratio that makes a candidate.
inline constexpr double kLeastQueuedRatio = 0.05;

// Restart requests of a model queue's segment count.
enum : std::uint32_t {
  kNoRestart = 0,
  kRestart = 1,
  kRestartWhenComplete = 2,  // once the occurrences have reached the limit
};

class CModelCandidateQueue;
class CQueuedCandidate;

// The nodes of the queue's lists come from the block pool, as the records do.
template <>
inline constexpr bool kPooledListNodes<CQueuedCandidate*> = true;

// The list a queued record is in.
enum : std::uint8_t {
  kInNoList = 0,
  kInPending = 1,
  kInEvaluated = 2,
  kInRetired = 3,
};

class CQueuedCandidate : public CCandidateRecord, public CPooledObject<CQueuedCandidate> {
 public:
  CQueuedCandidate() = default;
  ~CQueuedCandidate() override = default;

  CTargetSegment* targetSegment = nullptr;     // the segment that produced it; not owned
  CModelSegmentGroup* modelGroup = nullptr;    // the group it was matched to; not owned

  // Kept by the queue that made the record.
  CModelCandidateQueue* owner = nullptr;
  CListNode<CQueuedCandidate*>* node = nullptr;  // its node in its list
  std::uint8_t list = kInNoList;
  // The links of the pending index.
  CQueuedCandidate* indexLeft = nullptr;
  CQueuedCandidate* indexRight = nullptr;
  CQueuedCandidate* indexParent = nullptr;
  std::uint32_t indexPriority = 0;
};

using CQueuedList = CLinkedList<CQueuedCandidate*>;

class CModelCandidateQueue : public CCandidateSource {
 public:
  // The source part for the model; the limit from its number of occurrences; the similarity set
  // on the model's reference segment with the tolerance max(0.02 S, 1)^2 for the model size S;
  // the model's segment count and search measures from the records; then the ratio factors, the
  // thresholds, the quota and the vote bases. The records, the cursor, the scale steps and the
  // preprocessing tables are not owned (the last two may be null: one fixed scale, bases 0).
  CModelCandidateQueue(CGeoSearchSettings* settings, CGeoModel* model, CModelSearchRecord* modelRecord,
                       CSearchTargetRecord* targetRecord, CTargetSegmentCursor* cursor,
                       const CScaleStepRange* scaleSteps, CModelPrepData* prepTables);
  // Deletes every record of the three lists.
  ~CModelCandidateQueue() override;

  // Empties the similarity set and widens its tolerance to max(0.5 S, 1)^2, either way.
  void SetDrainMode(bool flag) override;
  // Moves a record reported for the first time to evaluated, recounts, marks the segment of a
  // rejected record for the model, notes a restart request for the head, and moves the thresholds.
  void SetStatus(CCandidateRecord* record, std::uint32_t status) override;
  // The head of pending once enough target segments have been offered (drain mode: once its
  // ratio clears the drain thresholds); both outputs receive it and it stays in pending.
  bool TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) override;
  // Every evaluated record absorbed by the given one goes back to pending with status 0.
  void ReleaseAbsorbed(CCandidateRecord* absorber) override;
  // How far apart the groups of two candidates lie, relative to the model size, up to 1.
  double CandidateDistance(const CCandidateRecord* a, const CCandidateRecord* b) override;
  // The number of target segments to offer before the head may be taken.
  void UpdateQuota() override;

  // Candidates of the best scoring groups for a target segment the matcher has just scored.
  void AddSegmentCandidates(CTargetSegment* segment);

  // The pose that maps the group's first end point onto the segment's, turns the group onto the
  // segment and has the scale s.
  static void ComputeCandidatePose(CQueuedCandidate& record, const CModelSegmentGroup& group,
                                   const CTargetSegment& segment, double s);

  CQueuedList& GetPending() noexcept { return pending; }
  CQueuedList& GetEvaluated() noexcept { return evaluated; }
  CQueuedList& GetRetired() noexcept { return retired; }
  bool IsEvaluationActive() const noexcept { return evaluationActive; }
  // False once pending has been left unordered and the queue walks the list.
  bool IsPendingIndexed() const noexcept { return m_pendingIndexed; }
  // Checks the kept structures against the lists (the index in list order, the nodes, the lists
  // of the records, the counted array); true when they agree.
  bool CheckIndex() const;

  // Fields, in order.
  CModelSearchRecord* modelRecord;
  CSearchTargetRecord* targetRecord;
  COwnedPtrArray<CModelSegmentGroup>* groups;  // the model record's group list
  CTargetSegmentCursor* cursor;
  const CScaleStepRange* scaleSteps;
  CModelPrepData* prepTables;
  CQueuedList pending;
  CQueuedList evaluated;
  CQueuedList retired;
  std::uint64_t segmentsSinceRelease = 0;
  std::uint32_t restartRequest = kNoRestart;
  CVector voteBase;  // one base per scale step (one without the scale steps)

 private:
  // The best ratio of a group's score to its weight less the vote base, with its scale factor;
  // the scores picked are cleared. False when nothing can be picked.
  bool PickBestGroup(CModelSegmentGroup** group, double* ratio, double* factor);
  void FillVoteBases();
  double ScoreScale(double scale) const;
  double ModelSize() const noexcept;
  double Bias() const noexcept;
  bool AdmitsReverseContrast() const noexcept;
  bool UsesScaleSteps() const noexcept;
  bool DrainTake(CCandidateRecord** candidate, CCandidateRecord** record);
  // Moves the head of pending to retired.
  void RetireHead();
  // Walking retired from its last record, every record whose segment is free goes back to pending.
  void RestoreRetired();
  // Inserts into pending before its first record whose ratio does not exceed the record's.
  void InsertPending(CQueuedCandidate* record);
  // Inserts into evaluated before its first record whose score does not exceed the record's.
  void InsertEvaluated(CQueuedCandidate* record);
  void AppendRetired(CQueuedCandidate* record);
  // Takes the record out of its list (and the index and the counted array).
  void Detach(CQueuedCandidate* record);
  bool Owns(const CCandidateRecord* record) const noexcept;
  // The status of the record changes to status (the record's field is set here).
  void ChangeStatus(CQueuedCandidate* record, std::uint32_t status);
  // The counted array: the evaluated records of statuses 1 to 4, list order from the last slot.
  void AddCounted(CQueuedCandidate* record);
  void RemoveCounted(const CQueuedCandidate* record);
  void Recount();
  // The pending index.
  CQueuedCandidate* IndexInsert(CQueuedCandidate* record);
  void IndexRemove(CQueuedCandidate* record);
  void IndexRotateUp(CQueuedCandidate* record);
  void IndexReplaceChild(CQueuedCandidate* parent, CQueuedCandidate* from, CQueuedCandidate* to);
  void DropPendingIndex();

  CGrowArray<COccurrenceRecord*> m_matches;  // scratch of AddSegmentCandidates
  // The similarity set's segments by a grid as wide as a match reaches, and the ordinals it
  // answers: the matches of a new record without a scan of the whole set.
  std::int64_t FindSimilar(const CQueuedCandidate& record);
  CDuplicateIndex m_similarIndex{CDuplicateIndex::kMatchReach};
  CGrowArray<std::int64_t> m_similarNear;
  CGrowArray<CQueuedCandidate*> m_counted;
  CQueuedCandidate* m_indexRoot = nullptr;
  bool m_pendingIndexed = true;
  std::int64_t m_markedPending = 0;  // records in pending whose status is not 0
  std::uint32_t m_priorityState = 0x9e3779b9u;
};

class CCandidateQueue : public CModelObjectTable {
 public:
  // One model queue per model of the list, in model order, each with its model's search record
  // and scale-step range (m-th element of each array; a model beyond an array gets null).
  CCandidateQueue(CGeoSearchSettings* settings, CModelPtrList* models, CLinkedList<CModelSearchRecord>* modelRecords,
                  CSearchTargetRecord* targetRecord, CTargetSegmentCursor* cursor,
                  const CScaleStepRange* scaleSteps, std::int64_t scaleStepCount, CModelPrepData* prepTables);
  ~CCandidateQueue() override;

  // Drain mode on or off for the table and every model queue.
  void SetDrainMode(bool flag) override;
  // Round robin over the model queues, from the one after the last asked.
  bool TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) override;
  // Every model queue, in model order, makes its candidates for the segment.
  void AddSegmentCandidates(CTargetSegment* segment);

  CModelCandidateQueue* GetModelQueue(std::int64_t model) const noexcept {
    return static_cast<CModelCandidateQueue*>(GetObject(model));
  }

  // Fields, in order.
  CLinkedList<CModelSearchRecord>* modelRecords;
  CSearchTargetRecord* targetRecord;
  CTargetSegmentCursor* cursor;
  CModelPrepData* prepTables;
};
