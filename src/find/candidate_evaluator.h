// CCandidateEvaluator: turns the pose candidates that a candidate source hands out for one find
// level into occurrences. For every candidate it builds a CCandidatePose, refines it coarsely,
// fits it finely against the target's edges, scores it and lets the model's CCandidateTracker
// decide its state; it reports each record's fate back to the queue, recognises candidates that
// duplicate a known one, keeps the occurrence budget, and stops at the find's deadline.
//
// A driver builds one evaluator per pass over a target (with its queue) and calls it while
// candidates arrive; the poses live until the evaluator is destroyed. An evaluator built without a
// queue (the fine fit of one pose) builds no trackers and never touches a queue. The evaluator runs
// in its driver's thread and takes no lock.
//
// The steps of one candidate after it is taken (RefineCandidatePose, IsCandidateInRange,
// FitCandidatePose, ClassifyCandidate, ApplySegmentMarks) are virtual so that a test can stand in
// for them.
#pragma once

#include <cstdint>

#include "find/candidate_pose.h"
#include "find/candidate_tracker.h"
#include "find/duplicate_index.h"
#include "matching/fit_correspondence.h"
#include "find/fit_steps.h"
#include "find/matched_runs.h"
#include "find/pose_fitter.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"

class CCandidatePose;
class CCandidateRecord;
class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;
class CModelObjectTable;
class CTargetEdgeSet;

// The model index that stands for every model.
inline constexpr std::int64_t kEveryModel = 0x40000000;

class CCandidateEvaluator {
 public:
  using CModelList = CLinkedList<CGeoModel*>;
  using CEdgeSetList = CLinkedList<CModelEdgeSet>;
  using CCorrespondenceList = CGrowArray<CFitCorrespondence>;

  // Stores the references (none owned; the queue may be null), the model limits and the total
  // limit; with a queue one tracker per model; one fitter per model; the initial correspondences
  // of every model edge set.
  CCandidateEvaluator(CGeoSearchSettings* settings, CModelList* models, CEdgeSetList* modelEdgeSets,
                      CTargetEdgeSet* target, CModelObjectTable* queue);
  // Deletes the fitters, the poses and the trackers; empties the occurrence list.
  virtual ~CCandidateEvaluator();
  CCandidateEvaluator(const CCandidateEvaluator&) = delete;
  CCandidateEvaluator& operator=(const CCandidateEvaluator&) = delete;

  // ---- The evaluation loop -----------------------------------------------------------------

  // EvaluatePendingCandidates (0, 0).
  void EvaluateAll();
  // Evaluates the queued candidates until none is left, the budget is spent or the deadline has
  // passed. The tag goes to every pose classified; minimumWait is the least wait of a waiting pose.
  void EvaluatePendingCandidates(std::int64_t tag, std::int64_t minimumWait);
  // Takes records until one is neither absorbed nor beyond its model's limit and sets up its pose
  // as the current one; false when none is left or the budget is spent (every tracker then
  // advanced by one start).
  bool TakeNextCandidate();
  // True when the record duplicates a known candidate (it is then marked absorbed by it); the
  // known poses near it gain evidence. The stored segments near the record are found through the
  // model's duplicate index; they are visited in the order of the stored list, as a scan of every
  // one would (which is what runs when the index cannot answer).
  bool AbsorbDuplicate(CCandidateRecord* record, const COccurrenceRecord& recordPose, std::int64_t polarity);
  // Test hook: every duplicate test scans all stored segments instead of asking the index (the
  // reference the index is compared with). Process-wide.
  static void SetPlainDuplicateScan(bool on) noexcept;
  // Advances the model's tracker (every tracker for kEveryModel) by one candidate start and
  // reports the poses it confirms; then the budget.
  void FlushModelOccurrences(std::int64_t modelIndex);
  // confirmedTotal and foundTotal from the trackers' counts.
  void UpdateOccurrenceBudget();
  // Reports a pose's new state to the queue and lists it for marking or unmarking.
  void ReportStateChange(CCandidatePose* pose);
  // The position of the model's reference point under the pose, in target pixels (for a
  // calibrated target converted through its calibration unless skipWorldConversion).
  void ComputeOccurrencePosition(const CCandidatePose* pose, bool skipWorldConversion, double* x, double* y);
  // Whether that position (converted) lies in the model's position box widened by the tolerance.
  bool IsPositionInRange(const CCandidatePose* pose, double tolerance);
  // Unlinks every node of the occurrence list that holds the pose.
  void RemoveOccurrence(const CCandidatePose* pose);
  // The saved pair of every pose of the array, or of the occurrence list when there is none.
  void RestoreSavedPoints(const CPosePtrArray* poses);

  // ---- The steps of one candidate ------------------------------------------------------------

  // The coarse refinement of the current pose: sets coarseFitDone and inRange.
  virtual void RefineCandidatePose();
  // After the coarse refinement: whether the refined pose goes on to the fine fit (a refined pose
  // that duplicates a known one, fails its fit or leaves its ranges does not).
  virtual bool IsCandidateInRange();
  // The fine fit of a pose against the target (u: the scale uncertainty of its model's source).
  virtual void FitCandidatePose(CModelEdgeSet* modelEdgeSet, CTargetEdgeSet* target, double u, CCandidatePose* pose);
  // The tracker's first state of the current pose and its report to the queue.
  virtual void ClassifyCandidate(std::int64_t tag, std::int64_t minimumWait);
  // Claims and releases the target segments of the poses listed for marking and unmarking.
  virtual void ApplySegmentMarks();

  // ---- Ranking and the final list ------------------------------------------------------------

  // The correspondences of a pose from every step-th model point (the step carried across the
  // chains), matched both ways under the pose and compacted to the matched ones, all active.
  void FitCorrespondences(CModelEdgeSet* modelEdgeSet, CTargetEdgeSet* target, CCandidatePose* pose);

  // Two values of two poses are equivalent when each lies within the other's model tolerance of
  // the other (scores and saved scores: score tolerance; target scores: target-score tolerance).
  bool ScoresAreEquivalent(const CCandidatePose* a, const CCandidatePose* b) const;
  bool TargetScoresAreEquivalent(const CCandidatePose* a, const CCandidatePose* b) const;
  bool SavedScoresAreEquivalent(const CCandidatePose* a, const CCandidatePose* b) const;
  // Links the pose into the occurrence list by rank (not again when it is listed: 0); answers the
  // number of entries before it.
  std::int64_t InsertOccurrenceRanked(CCandidatePose* pose);
  // a ranks at or below b: by score, else target score, else saved score, else saved target score,
  // each deciding when the pair is not equivalent.
  bool OccurrenceRanksBelow(const CCandidatePose* a, const CCandidatePose* b) const;
  // Between passes: the live poses (states 1, 2, 3, 5, 6) in ascending score order in front,
  // unless they are in rank order already; the others keep their order behind them.
  void PruneAndSortOccurrences();
  // The final occurrences, highest score first, within the model and total limits; the poses
  // stay the evaluator's.
  void CollectResults(CPosePtrArray& poses);
  // The fine refit of every live pose, its ranges and limits; the list receives the poses kept,
  // highest first.
  void CompleteOccurrences(CPosePtrArray& list);
  // Suspends every pose (of the ascending list, or of the occurrence list) too close to a higher
  // unsuspended pose of its model, and resumes the others.
  void EnforceSeparation(CPosePtrArray* list);
  // Whether two poses of a's model at the given positions are far enough apart.
  bool AreSeparated(const CCandidatePose* a, const CCandidatePose* b, double ax, double ay, double bx,
                    double by) const;
  // Score order for the sorts (1, -1, 0 as a three-way comparison).
  static int CompareScoreAscending(const CCandidatePose* a, const CCandidatePose* b) noexcept;
  static int CompareScoreDescending(const CCandidatePose* a, const CCandidatePose* b) noexcept;

  // ---- Overlap resolution (overlap_resolution.cpp) -------------------------------------------

  // Gives every stretch of target edge to the best-ranked occurrence that claims it (of the array,
  // or of the occurrence list); focus: the list position of the occurrence just inserted, or -1.
  void ResolveOverlaps(CPosePtrArray* poses, std::int64_t focus);
  // The older variant, chosen by the settings.
  void ResolveOverlapsDeprecated(CPosePtrArray* poses, std::int64_t focus);
  // Sets the marks of the target segments the pose covers to the flag (by the pose's state).
  void MarkCoveredSegments(CCandidatePose* pose, std::uint8_t flag);

  // ---- Pose-fit steps (fit_steps.cpp, polarity_vote.cpp) --------------------------------------
  // Each works on the current model and pose, with the pose's rows and angle (radians); the
  // forward searches use the pose's first squared tolerance in the target, the backward searches
  // its second in the model.

  // An unresolved polarity (the pose's mode 2 or polarity -1) becomes 3 for an edge-result target
  // whose polarity byte is clear, else the model's polarity mode; the pose takes it too.
  void ResolvePolarity();
  // The plain step: mutual matching of every correspondence of the model edge set, two rows per
  // accepted entry in each list; true with at least 3 rows and the minimum matched fraction of
  // the expected rows.
  bool PrepareFitStep(double angle, const CMatrix& pose, CPointArray& modelSide, CPointArray& targetSide);
  // The weighted step over every point-stride-th entry, with partner pairs and the polarity vote;
  // per row the model point, the target chain, segment (or null) and point index.
  bool PrepareFitStepWithWeights(double angle, const CMatrix& pose, CPointArray& modelSide,
                                 CGrowArray<CEdgeChain*>& targetChains, CGrowArray<CEdgeSegment*>& targetSegments,
                                 CGrowArray<std::int64_t>& targetIndices);
  // Mutual matching of the selected entries: in place, or the accepted ones compacted to the
  // front of the list and the list truncated to them.
  void MatchSelectedEntries(CModelEdgeSet* modelEdgeSet, double angle, const CPoseRows& pose, const CPoseRows& inverse,
                            CCorrespondenceList& list, CGrowArray<std::uint8_t>& selection, bool compact);
  // The mutual matching of the plain step, writing rows only.
  void CollectMutualCorrespondences(double angle, const CPoseRows& pose, const CPoseRows& inverse,
                                    CCorrespondenceList& list, CPointArray& modelSide, CPointArray& targetSide);
  // Decides an undecided polarity by the majority of the matched sampled entries and their
  // partners; answers the number that agree with the decision.
  std::int64_t VotePolarity(CCorrespondenceList& list);
  // Matches again, alone, every matched sampled entry (and partner) whose flag disagrees with the
  // decided polarity; answers the number that fail.
  std::int64_t RematchDisagreeingEntries(double angle, const CPoseRows& pose, const CPoseRows& inverse,
                                         CCorrespondenceList& list);
  bool RematchEntry(double angle, const CPoseRows& pose, const CPoseRows& inverse, CFitCorrespondence& entry);
  // Matches a point and its partner on the facing edge together, so that they do not both claim
  // one target segment.
  void MatchPartnerPair(double angle, const CPoseRows& pose, const CPoseRows& inverse, CFitCorrespondence& a,
                        CFitCorrespondence& b);
  // The correspondence search of the circle fitter: the given target-frame queries against the
  // target's chains with the pose's second tolerance, an undecided polarity settled by the
  // matched points and the minority searched again alone.
  void CollectChainCorrespondences(const CMatchQueries& queries, const CMatchResults& results);
  // The index-distance test of a back-pairing: rejected when the index distance (around a closed
  // chain) exceeds the limit and its square exceeds the factor times the forward distance.
  bool IsIndexDistanceAccepted(const CEdgeChain& chain, std::int64_t index, std::int64_t backIndex,
                               double forwardDistance) const noexcept;

  // ---- Access --------------------------------------------------------------------------------

  CCandidateTracker* GetTracker(std::int64_t modelIndex) const noexcept {
    return modelIndex >= 0 && modelIndex < trackers.GetSize() ? trackers[modelIndex] : nullptr;
  }
  CCandidatePose* GetCurrentPose() const noexcept { return currentPose; }
  CGeoModel* ModelAt(std::int64_t modelIndex) const;
  CModelEdgeSet* EdgeSetAt(std::int64_t modelIndex) const;

  // Members, in order.
  CGeoSearchSettings* settings;
  CModelList* models;
  CEdgeSetList* modelEdgeSets;
  CTargetEdgeSet* target;
  CModelObjectTable* queue;
  COwnedPtrArray<CPoseFitter> fitters;
  CGrowArray<std::int64_t> limits;
  std::int64_t totalLimit = 0;
  std::int64_t foundTotal = 0;
  CPosePtrArray unmarkList;
  CPosePtrArray markList;
  COwnedPtrArray<CCandidatePose> poses;
  // The image views of each model's poses on the target, inquired with the model's first pose.
  CGrowArray<CPoseImageViews> poseViews;
  CGrowArray<std::uint8_t> poseViewsFilled;
  // The target chains' boxes, filled with the first pose (the chains stay as they are from then on).
  CChainBoxTable targetChainBoxes;
  CPosePtrList occurrences;  // by rank, lowest first
  COwnedPtrArray<CCandidateTracker> trackers;
  std::int64_t confirmedTotal = 0;
  CCandidatePose* currentPose = nullptr;
  CGeoModel* currentModel = nullptr;
  std::int64_t currentModelIndex = 0;
  std::uint8_t coarseFitDone = 0;
  std::uint8_t inRange = 0;
  double distanceBounds[2] = {1.0, 5.0};
  std::int64_t samplingStep = 1;
  std::int64_t pointStride = 2;
  double weightThreshold = 0.25;
  std::int64_t directionTolerance = 32;
  std::int64_t polarity = -1;
  CObjArray<CCorrespondenceList> segmentWork;
  std::int64_t stepCount = 0;
  std::int64_t serial = 0;
  CPosePtrArray workList;
  CFitStepScratch fitScratch;
  // The overlap resolution's work array and the kept runs of the occurrence examined (one entry
  // per claimed run), reused across calls.
  CPosePtrArray overlapWork;
  CKeptRuns keptRuns;
  // The steps the last scan took, and whether it ended at its guard rather than at its end.
  std::int64_t overlapScanSteps = 0;
  bool overlapScanGuarded = false;
  // The overlap resolution's run-list samplings over the evaluator's life: measured, and taken
  // from the pose's previous one (same inputs).
  std::int64_t resamplesMeasured = 0;
  std::int64_t resamplesTaken = 0;
  // Scratch of the final pass and of the separation pass.
  CPosePtrArray gatheredList;
  CPosePtrArray readmittedList;
  CGrowArray<double> separationX;
  CGrowArray<double> separationY;

 private:
  // The model edge set of the current pose (the current model's when the pose names none).
  CModelEdgeSet* CurrentModelEdgeSet() const;
  // The partner of entry i of the current model edge set, or -1.
  std::int64_t PartnerOf(const CModelEdgeSet& modelEdgeSet, std::int64_t i, std::int64_t count) const noexcept;

  // The part of a take shared by both modes: the record's model becomes current, its tracker
  // advances, the polarity is set and the tracker's new segments join its stored ones. False for
  // a record of no model.
  bool PrepareRecord(CCandidateRecord* record);
  // Sets up the pose of an accepted record as the current one.
  void StartPose(CCandidateRecord* record);
  // ApplySegmentMarks when the marks are not deferred and some pose is listed.
  void ApplyMarksIfDue();

  // The overlap resolution's phases (overlap_resolution.cpp).
  std::int64_t GatherOverlapping(CPosePtrArray* poses, std::int64_t focus);
  // The kept runs of P against the occurrences of the work array from first to upper (all of
  // them whose windows overlap P's, or only the one at the mark index); answers P's claimed length
  // and sets *kept to what it keeps.
  double CutByHigherOccurrences(CCandidatePose* pose, std::int64_t first, std::int64_t upper, bool compareAll,
                                std::int64_t mark, double* kept);
  // What P at index i keeps of its claim against the higher occurrences up to upper (all of them,
  // or only the one at the mark index), and P re-scored on it.
  void KeepUnclaimedRuns(CCandidatePose* pose, std::int64_t i, std::int64_t upper, bool compareAll, std::int64_t mark,
                         bool hasFocus);
  void CloseOverlapResolution(CPosePtrArray* poses);
  // Moves the work array's element from one index to another, the ones between shifting.
  void MoveOverlapEntry(std::int64_t from, std::int64_t to);
  // Whether r is better than p in the older variant's order.
  bool IsBetterDeprecated(const CCandidatePose* r, const CCandidatePose* p) const;
  // Refreshes the target's correspondences in the pose's window before its final refit.
  void RefreshTargetCorrespondences(const CCandidatePose* pose);
  // The final pass's fine refit of a pose (its final-pass mark set when it succeeds), and its
  // exact scale, angle and position ranges.
  bool RefitForFinalPass(CCandidatePose* pose);
  bool IsWithinExactRanges(const CCandidatePose* pose);
  // Inserts the pose into the final pass's gathered list, highest first, after its equals.
  void InsertGathered(CCandidatePose* pose);
  // Clears the entry flags of the segments a pose covers (its claim released).
  void ReleaseCoveredSegments(CCandidatePose* pose);

  // Empties a pose list without giving its storage back.
  static void EmptyPoseList(CPosePtrArray& list) { list.SetSize(0, true, false); }
  // Per-model counters of the final pass and of the final array.
  CGrowArray<std::int64_t> m_takenCounts;

  // The evidence half of the duplicate test, by the index (false when it cannot answer) and by
  // the scan: the evidence for the known poses near the record (the index's CollectMatches then
  // gives the owners of the stored segments it matches).
  bool AddEvidenceByIndex(CCandidateRecord* record, CCandidateTracker* tracker, CDuplicateIndex& index,
                          const CMappedSegment& query);
  void AddEvidenceByScan(CCandidateRecord* record, CCandidateTracker* tracker, const COccurrenceRecord& recordPose);
  // The evidence of one candidate for one known pose.
  void GiveEvidence(CCandidateRecord* record, CCandidateTracker* tracker, CCandidatePose* owner, double distance);
  // The same for a pose with no stored segment within the evidence reach of the record; and the
  // evidence of a given candidate distance, at a given distance.
  void GiveFarEvidence(CCandidateTracker* tracker, CCandidatePose* owner);
  void ApplyEvidence(CCandidateTracker* tracker, CCandidatePose* owner, double value, double distance);

  // Scratch of the duplicate test, kept across candidates.
  CGrowArray<COccurrenceRecord*> m_owners;
  CGrowArray<double> m_distances;
  // One duplicate index per model (over its tracker's stored segments), the ordinals it answers
  // and the evidence visits made of them.
  struct CEvidenceVisit {
    std::int64_t ownerFirst;
    std::int64_t ordinal;
    double distance;
  };
  COwnedPtrArray<CDuplicateIndex> m_duplicateIndexes;
  CGrowArray<std::int64_t> m_nearEntries;
  CGrowArray<CEvidenceVisit> m_evidenceVisits;
  CGrowArray<std::int64_t> m_farFirsts;  // the waiting and re-admitted owners, ascending
};
