// CSegmentMatcher: the level search of the first search mode. The preprocessing of a model list
// creates it on the search settings and the context's lists (models, their edge sets at the
// level, their search records) and keeps it in the context; every find then matches the target's
// segments against the models through it. Here: its members, all empty with grow step 1 at
// construction, and the reset that empties every table.
#pragma once

#include <atomic>
#include <cstdint>

#include "find/model_cell_grid.h"
#include "find/scale_step_range.h"
#include "find/segment_projection.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"

class CCandidateQueue;
class CEdgeSegment;
class CModelPrepData;
class COccurrenceRecord;
class CSearchTargetRecord;
class CSegmentRecord;
class CTargetEdgeSet;
class CTargetSegmentCursor;
class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;
class CModelSearchRecord;

// The polarity rule a model is matched with: its own, or any polarity for an edge-result target
// whose polarity is not used (3).
std::int64_t MatchingPolarity(const CGeoSearchSettings* settings, const CGeoModel& model);

// The frame of the current target segment: a point (x, y) has u = ux x + uy y + c1 along it and
// v = -uy x + ux y + c2 across it.
struct CTargetFrame {
  double ux = 1.0;
  double uy = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
  double angle = 0.0;
  double length = 0.0;
};

// What the projection of one model needs: its four arrays, its scale and its grid mapping.
struct CModelProjection {
  std::int64_t* u1 = nullptr;
  std::int64_t* v1 = nullptr;
  std::int64_t* u2 = nullptr;
  std::int64_t* v2 = nullptr;
  double scale = 1.0;
  double su = 1.0;
  double sv = 1.0;
  double ou = 0.0;
  double ov = 0.0;
};

// A table of 4-byte values with its fill count.
struct CCountedFloatTable {
  CGrowArray<float> values;
  std::int64_t count = 0;
};

// One group's per-segment arrays and scores as the matching of a target segment writes them:
// into the group itself for the matcher's own job, into a parallel job's own storage otherwise.
// Index 0 is the same contrast, 1 the reverse one.
struct CGroupMatchView {
  std::uint8_t* visited = nullptr;
  std::int64_t* coverage[2] = {nullptr, nullptr};
  std::uint8_t* touched[2] = {nullptr, nullptr};
  std::int64_t* score[2] = {nullptr, nullptr};       // at a fixed scale
  std::int64_t* stepScores[2] = {nullptr, nullptr};  // one per scale step
};

// One group as a matching pass over a model's cells reads it, gathered once a pass: the segments
// matched (an index below limit; 0 when the group is not matched), those matched in both contrasts
// (below reverseLimit), the extra band tolerances, the view's arrays, where its votes go (null:
// nowhere) and its first record in the grid's packed form.
struct CCellGroupState {
  std::int64_t limit = 0;
  std::int64_t reverseLimit = 0;
  const std::uint8_t* extra = nullptr;
  std::int64_t extraCount = 0;
  std::uint8_t* visited = nullptr;
  std::int64_t* coverage[2] = {nullptr, nullptr};
  std::uint8_t* touched[2] = {nullptr, nullptr};
  std::int64_t* vote[2] = {nullptr, nullptr};
  std::int64_t first = 0;
  const CModelSegmentGroup* group = nullptr;
};

// Everything the matching of one target segment writes, kept apart per job so that several target
// segments can be matched at once: per model the projected tables and the orientation marks, the
// work lists, the frame and step, the excluded bytes and open models matched with, and the views
// of every model's groups (viewStart[i] is model i's first, viewStart[n] the count). A parallel
// job owns the storage its views point into (bytes and words, sized per find and reused).
class CSegmentMatchJob {
 public:
  CObjArray<CGrowArray<std::int64_t>> projectedTables[4];
  CObjArray<CGrowArray<std::uint8_t>> enabledRecords;
  CGrowArray<std::uint8_t*> visitedList;
  CGrowArray<std::int64_t*> coverageResetList;
  CGrowArray<std::uint8_t*> markResetList;
  CTargetFrame frame;
  std::int64_t step = 0;
  const std::uint8_t* excluded = nullptr;  // one byte per target segment
  CGrowArray<std::uint8_t> open;           // one byte per model
  CGrowArray<std::int64_t> viewStart;
  CGrowArray<CGroupMatchView> views;
  CGrowArray<std::uint8_t> bytes;
  CGrowArray<std::int64_t> words;
  CGrowArray<CCellGroupState> cellGroups;  // the groups of the model being matched
};

class CZorMPTaskGroup;

// The parallel matching of the level search: the target segments the cursor is predicted to
// serve next, matched in bands (one job each) on the state of the queue and of the excluded
// bytes when they were predicted; the scores of each, per model and group in order, at its slot.
// A slot is used only when its segment is the one served and that state still holds.
//
// A round runs while the calling thread goes on: the caller matches the segment it was started
// from itself, then takes each later slot as soon as its band has marked it ready, so that the
// candidates and the evaluation of one segment run while the bands match the next ones. A slot
// no band has claimed yet, or whose band takes longer than the caller's own matching of the
// round's first segment took, the caller matches itself. The round's slots, segments,
// state and scores stay fixed until the round is finished (its bands stopped and waited for).
struct CMatchSpeculation {
  CObjArray<CSegmentMatchJob> jobs;
  std::int64_t preparedJobs = 0;  // jobs sized for the find
  CGrowArray<CSegmentRecord*> segments;
  CGrowArray<std::int64_t> scores;
  CGrowArray<std::int64_t> ready;  // per slot: 1 once its band has stored its scores (atomic access)
  std::int64_t stride = 0;  // score words a slot
  std::int64_t count = 0;   // the round's slots (fixed while its bands run)
  std::int64_t next = 0;    // the first slot the caller has not taken or passed over
  std::int64_t bands = 0;
  std::int64_t depth = 0;  // the slots the next round predicts
  std::atomic<std::int64_t> claimed{0};  // the next slot a band of the round takes
  CZorMPTaskGroup* group = nullptr;  // the find's (null outside a find); a run of it while a round is out
  bool out = false;        // bands submitted and not yet waited for
  // The caller's own matching of the segment a round started from, in steady-clock nanoseconds:
  // the longest the caller waits for a band's slot before it matches the segment itself.
  std::int64_t ownMatchNanoseconds = 0;
  CGrowArray<std::uint8_t> excluded;
  CGrowArray<std::uint8_t> open;
  CGrowArray<std::int64_t> position;  // the prediction's cursor positions
  CGrowArray<std::int64_t> checked[2];  // the scores compared with checking on
  // Slots matched and slots used (for tests and profiles).
  std::int64_t matched = 0;
  std::int64_t used = 0;
};

class CSegmentMatcher {
 public:
  using CModelList = CLinkedList<CGeoModel*>;
  using CLevelList = CLinkedList<CModelEdgeSet>;
  using CSearchList = CLinkedList<CModelSearchRecord>;

  // Stores the four references (not owned; they outlive the matcher), constructs every table
  // empty, then ResetModelMarks.
  CSegmentMatcher(CGeoSearchSettings* settings, CModelList* models, CLevelList* levelList, CSearchList* searchList);
  // The members in reverse order.
  virtual ~CSegmentMatcher();
  CSegmentMatcher(const CSegmentMatcher&) = delete;
  CSegmentMatcher& operator=(const CSegmentMatcher&) = delete;

  // Empties every per-model table (storage released), zeroes the step range, the current step
  // and the fill counts, releases the tables of the find, then builds the index arrays of the
  // model list and of the model search list.
  void ClearTables();
  void ResetModelMarks() { ClearTables(); }

  // ---- The level search (level_search.cpp) -----------------------------------------------------

  // The tables of the level at preprocessing: per model its segment groups (built from its match
  // segments when it has none), scale steps, derived search values, segment weights and cell
  // grid; the work lists; the restricted-angle flags and enabled bytes. False without a model or
  // when some model's grid holds no entry.
  bool PrepareLevelTables();
  // The search of one first pass: the target record's segments offered one at a time, matched
  // and turned into candidates, which the evaluator refines; records receive the occurrences.
  void Run(CTargetEdgeSet& target, CSearchTargetRecord& record, CModelPrepData* prepData,
           CObjArray<COccurrenceRecord>& records);
  // Every model's group scores for one target segment, written into the groups.
  void MatchTargetSegment(CSegmentRecord* segment);
  // The same into a job's views, on the job's open models and excluded bytes.
  void MatchTargetSegment(CSegmentMatchJob& job, CSegmentRecord* segment);
  // Zeroes the group scores of every model (the reverse ones in the same-or-reverse mode; every
  // step's with the scale search).
  void ResetModelVotes();
  void ResetModelVotes(CSegmentMatchJob& job);
  // Zeroes the coverages touched since the last reset.
  void ResetCoverage() noexcept { ClearCoverageLists(); }
  // The matching pass of a model by its size: the small-model pass up to 1024 pixels a side, else
  // the large-model pass.
  void MatchModel(CSegmentMatchJob& job, std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep);
  void MatchSmallModel(CSegmentMatchJob& job, std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep);
  // The own job's forms (its views and open models bound first) of these and of the projections.
  void MatchModel(std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep) {
    BindOwnJob();
    MatchModel(ownJob, model, stepFlag, relativeStep);
  }
  void MatchSmallModel(std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep) {
    BindOwnJob();
    MatchSmallModel(ownJob, model, stepFlag, relativeStep);
  }
  void MatchLargeModel(std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep) {
    BindOwnJob();
    MatchLargeModel(ownJob, model, stepFlag, relativeStep);
  }
  void ProjectCurrentSegment() {
    BindOwnJob();
    ProjectCurrentSegment(ownJob);
  }
  void ProjectSegmentToModels() {
    BindOwnJob();
    ProjectSegmentToModels(ownJob);
  }
  void ProjectSegmentToModelsVector() {
    BindOwnJob();
    ProjectSegmentToModelsVector(ownJob);
  }
  void ProjectSegmentToModelsAvx2() {
    BindOwnJob();
    ProjectSegmentToModelsAvx2(ownJob);
  }
  void SelectSegmentsByOrientation() { SelectSegmentsByOrientation(ownJob); }

  // ---- Jobs (level_search.cpp) -------------------------------------------------------------------

  // The views of the matcher's own job into the groups, and its open models from the queue.
  void BindOwnJob();
  // A parallel job for this find: its own zeroed storage under views of the groups' shapes, the
  // projected tables sized, the orientation marks copied.
  void PrepareParallelJob(CSegmentMatchJob& job);
  // Copies a slot's scores (the layout of StoreScores) into the groups, as the own job would
  // have left them.
  void ApplyScores(const std::int64_t* scores);
  void StoreScores(const CSegmentMatchJob& job, std::int64_t* scores) const;
  // The score words of one slot.
  std::int64_t ScoreStride() const;
  // Finishes the round before, then predicts the target segments the cursor would serve after
  // first on the present state (first itself at slot 0, left to the caller), at most the
  // look-ahead, and hands slots 1 on to bands that match them while the caller goes on. False
  // when no band was started.
  bool SpeculateFrom(CSegmentRecord* first, const CTargetSegmentCursor& cursor,
                     const CGrowArray<std::uint8_t>& active);
  // The scores of segment in the groups from its slot (waiting for its band, or matched here
  // when no band has claimed it) when it is among the slots left and the open models and
  // excluded bytes are still those the round was predicted on; otherwise the round is dropped
  // and false answered.
  bool TakeSpeculated(CSegmentRecord* segment);
  // Stops the bands of the round out from claiming slots and waits for them; the round's slots
  // are dropped. Nothing is left running on the matcher's state after it.
  void FinishRound();
  // Whether the level search matches in parallel: enough work per target segment.
  bool WorthMatchingInParallel() const;
  // Target pieces x scale steps x models. Measured (Release, all 15 threads, load 11-21, the
  // photographs of the real-picture bench, one find each, 512 against 4096): graf1 without scales
  // (1,793 pieces) 1.49-1.81 -> 0.94-1.02 s by bin-grid voting, 1.33-1.42 -> 0.87-0.94 s with the
  // presearch; cards without scales (620 pieces) 409-427 -> 330-348 ms and 220-293 -> 166-184 ms.
  // Blox (70-78 pieces, ~35 us a segment) stays serial: a round's wake costs about as much. The
  // benchmark scenes' finds are unchanged (above 4096, or done within the serial lead).
  static constexpr std::int64_t kLeastParallelMatchWork = 512;
  // The least work of the parallel matching in force (kLeastParallelMatchWork unless a test has
  // set another), and the slots of it that finds have used, process-wide.
  static std::atomic<std::int64_t> leastParallelMatchWork;
  static std::atomic<std::int64_t> serialLeadSegments;  // kSerialLeadSegments unless a test sets another
  static std::atomic<std::int64_t> parallelSlotsUsed;
  // With checking on, every slot used is matched again on the calling thread and the two sets of
  // group scores compared; the slots that differed are counted (tests).
  static std::atomic<bool> checkSlots;
  static std::atomic<std::int64_t> slotMismatches;
  // The longest the caller waits for a band's slot, in steady-clock nanoseconds; negative (the
  // default): as long as its own matching of the round's first segment took. A test sets 0 so
  // that every slot not yet ready is matched by the caller.
  static std::atomic<std::int64_t> slotWaitLimit;
  // Whether the matching walks a grid's packed form (its cell starts and segment records) where the
  // grid has one that still describes the model; off (tests), it walks the cells and reads every
  // segment through its group, as for a grid without one. The scores are the same either way.
  static std::atomic<bool> walkPackedForm;
  // The segments of a find matched on the calling thread before the parallel rounds start.
  static constexpr std::int64_t kSerialLeadSegments = 16;
  // The most target segments a round of the parallel matching predicts, per worker.
  static constexpr std::int64_t kMostSlotsPerWorker = 16;
  // Empties the tables of a find and forgets its target, record, queue and forms.
  void ReleaseFindTables();

  // The groups of a model record from its match segments: one per positively weighted segment
  // (the longest first, at most kMostSegmentGroups), each a line from the segment's first to its
  // last point that carries every match segment. Existing groups are replaced.
  static void BuildSegmentGroups(CModelSearchRecord& record);
  // Whether the orientation selection narrows a model's groups: without the angle search, or when
  // either angle delta widened by two degrees stays below a half turn.
  static bool IsAngleRestricted(bool angleSearch, double negativeDelta, double positiveDelta) noexcept;
  // The band tolerance of the small-model pass, in eighths: trunc((1.1 t + 2) 8).
  static std::int64_t SmallModelTolerance(double t) noexcept;
  // The integer distance measure the candidates of a model use: trunc((t + 1) 2).
  static std::int64_t DerivedSearchCount(double t) noexcept;

  static constexpr std::int64_t kMostSegmentGroups = 64;
  static constexpr std::int64_t kLargestSmallModelSide = 1024;

  // Target tables of the pass from targetSegments: the end points times 8 (truncated; the float
  // form without truncation), every model's projected arrays sized, and the shift.
  void AllocateModelTables();
  void AllocateModelTablesFloat();
  // 27 - msb(M) for the largest coordinate M (msb(0) = -1), at most 16.
  static std::int32_t ComputeProjectionShift(std::int64_t largest) noexcept;

  // The current target segment's frame from its end points and length.
  void SetCurrentFrame(double x1, double y1, double x2, double y2, double length, double angle) noexcept;
  static void SetFrame(CTargetFrame& frame, double x1, double y1, double x2, double y2, double length,
                       double angle) noexcept;

  // The form bytes from the host's answers for the system (Z_ENABLE for the AVX2 item 10283, for the
  // SSE2 item 10278; anything else, the default included, leaves the byte 0).
  void ChooseProjectionForms(std::int64_t system);
  // The target tables in the float form when either byte is set, else in fixed point.
  void AllocateTablesForForms();
  // The projection of the chosen form: AVX2 when its byte is set and the processor has AVX2 and
  // FMA, else the vector form when either byte is set, else the fixed-point form.
  void ProjectCurrentSegment(CSegmentMatchJob& job);

  // The three forms of the projection of every target segment into every open model's grid.
  void ProjectSegmentToModels(CSegmentMatchJob& job);
  void ProjectSegmentToModelsVector(CSegmentMatchJob& job);
  void ProjectSegmentToModelsAvx2(CSegmentMatchJob& job);
  // True (arrays emptied) when the model is skipped: its queue is full or the current step lies
  // outside its range; otherwise its arrays are sized.
  bool PrepareModelProjection(CSegmentMatchJob& job, std::int64_t model);
  CModelProjection GetModelProjection(CSegmentMatchJob& job, std::int64_t model);

  // The selection marks of every model whose orientation-selection byte is 1.
  void SelectSegmentsByOrientation(CSegmentMatchJob& job);
  // The matching pass of one model over its cell grid: coverage per segment, scores per group.
  void MatchLargeModel(CSegmentMatchJob& job, std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep);
  // How the two passes tell a piece parallel enough to a model segment: by squares (at most about
  // 24.7 degrees apart) or by slope (at most 1 in 288).
  enum class CParallelTest { kSquares, kSlope };
  // The walk both passes share: every projected target piece through the model's cell grid, each
  // model segment met at most once per piece, its coverage and its group's score raised by the
  // part of the piece inside the band of baseTolerance eighths (plus the segment's own margin in a
  // scale step) around it.
  void MatchModelCells(CSegmentMatchJob& job, std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep,
                       std::int64_t baseTolerance, CParallelTest parallelTest);

  // Whether the grid's packed form still describes the model's groups (record and group arrays
  // as laid out); the pass reads the cells and the groups otherwise.
  static bool PackedFormHolds(const CModelCellGrid& grid, const CModelSearchRecord& record) noexcept;

  double ComputeScaleStepRatio(std::int64_t model) const;
  static void InitScaleSteps(CScaleStepRange& range, double minimum, double maximum, double r) noexcept;
  void TotalModelSegmentWeights(std::int64_t model, double r);

  // The work lists: the visited bytes, and the coverages with their touched bytes.
  void ClearVisitedList() noexcept { ClearVisitedList(ownJob); }
  void ClearCoverageLists() noexcept { ClearCoverageLists(ownJob); }
  static void ClearVisitedList(CSegmentMatchJob& job) noexcept;
  static void ClearCoverageLists(CSegmentMatchJob& job) noexcept;

  // Accessors of the per-model objects.
  CGeoModel* ModelAt(std::int64_t model) const noexcept;
  CModelSearchRecord* RecordAt(std::int64_t model) const noexcept;
  std::int64_t GetModelCount() const noexcept;
  bool IsModelOpen(std::int64_t model) const noexcept;
  bool IsStepInRange(const CSegmentMatchJob& job, std::int64_t model) const noexcept;

  // Members, in order.
  CGeoSearchSettings* settings;
  CModelList* models;
  CLevelList* levelList;
  CSearchList* searchList;
  CFreshObjArray<CModelCellGrid> cellGrids;    // one per model when sized
  CFreshObjArray<CScaleStepRange> scaleSteps;  // one per model when sized
  CGrowArray<std::int64_t> targetTables[4];    // per target segment
  CCountedFloatTable floatTables[4];           // per target segment, the float forms
  // The matcher's own job, whose views write into the groups; the names below are its members.
  CSegmentMatchJob ownJob;
  CObjArray<CGrowArray<std::int64_t>> (&projectedTables)[4] = ownJob.projectedTables;  // per model, per target segment
  CGrowArray<std::uint8_t> modelFlags;         // one byte per model
  CObjArray<CGrowArray<std::uint8_t>>& enabledRecords = ownJob.enabledRecords;  // per model, one byte per model record
  CGrowArray<std::uint8_t*>& visitedList = ownJob.visitedList;  // work lists of the matching
  CGrowArray<std::int64_t*>& coverageResetList = ownJob.coverageResetList;
  CGrowArray<std::uint8_t*>& markResetList = ownJob.markResetList;

  // The pass: its target segments (not owned), their excluded bytes, the shift, the current target
  // segment's frame, the step range, the chosen forms and the candidate queue (not owned; null: every
  // model open).
  CGrowArray<CEdgeSegment*> targetSegments;
  CGrowArray<std::uint8_t> targetExcluded;
  CGrowArray<std::uint8_t> targetPolarity;  // per target segment, filled with the pass's tables
  std::int32_t projectionShift = 16;
  CTargetFrame& currentFrame = ownJob.frame;
  std::int64_t firstStep = 0;
  std::int64_t lastStep = 0;
  std::int64_t& currentStep = ownJob.step;
  std::uint8_t avx2Form = 0;
  std::uint8_t vectorForm = 0;
  CCandidateQueue* queue = nullptr;
  // The find being searched: its record (not owned), the target segment being matched, and the
  // number of target segments handed out.
  CSearchTargetRecord* boundRecord = nullptr;
  CSegmentRecord* currentSegment = nullptr;
  std::int64_t handedOut = 0;
  // The parallel matching of the find (jobs and slots kept across finds).
  CMatchSpeculation speculation;

 private:
  void SizeProjectedTables(CSegmentMatchJob& job);
  void RefreshExcluded();
  void RefreshTargetBytes();

  // The own job's or the shared snapshot's excluded bytes, refreshed for the own job.
  const std::uint8_t* ExcludedFor(CSegmentMatchJob& job);
  // The float tables projected into every open model by one of the float kernels.
  using CFloatProjectionKernel = void (*)(const segment_projection::CEndPoints<float>&, const std::uint8_t*,
                                          std::int64_t, const segment_projection::CFloatCoefficients&,
                                          const segment_projection::CProjected&) noexcept;
  void ProjectFloatTables(CSegmentMatchJob& job, CFloatProjectionKernel kernel);
  bool ScaledFrame(CSegmentMatchJob& job, std::int64_t model, CTargetFrame& frame, CModelProjection& projection);
};
