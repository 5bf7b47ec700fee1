// CSegmentMatcher: the level search of the first search mode. The preprocessing of a model list
// creates it on the search settings and the context's lists (models, their edge sets at the
// level, their search records) and keeps it in the context; every find then matches the target's
// segments against the models through it. Here: its members, all empty with grow step 1 at
// construction, and the reset that empties every table.
#pragma once

#include <cstdint>

#include "find/model_cell_grid.h"
#include "find/scale_step_range.h"
#include "find/segment_projection.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"

class CCandidateQueue;
class CEdgeSegment;
class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;
class CModelSearchRecord;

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

  // Empties every table (storage released), zeroes the fill counts, then builds the index arrays
  // of the model list and of the model search list. (Also called ClearTables.)
  void ResetModelMarks();

  // Target tables of the pass from targetSegments: the end points times 8 (truncated; the float
  // form without truncation), every model's projected arrays sized, and the shift.
  void AllocateModelTables();
  void AllocateModelTablesFloat();
  // 27 - msb(M) for the largest coordinate M (msb(0) = -1), at most 16.
  static std::int32_t ComputeProjectionShift(std::int64_t largest) noexcept;

  // The current target segment's frame from its end points and length.
  void SetCurrentFrame(double x1, double y1, double x2, double y2, double length, double angle) noexcept;

  // The form bytes from the host's answers for the system (Z_ENABLE for the AVX2 item 10283, for the
  // SSE2 item 10278; anything else, the default included, leaves the byte 0).
  void ChooseProjectionForms(std::int64_t system);
  // The target tables in the float form when either byte is set, else in fixed point.
  void AllocateTablesForForms();
  // The projection of the chosen form: AVX2 when its byte is set and the processor has AVX2 and
  // FMA, else the vector form when either byte is set, else the fixed-point form.
  void ProjectCurrentSegment();

  // The three forms of the projection of every target segment into every open model's grid.
  void ProjectSegmentToModels();
  void ProjectSegmentToModelsVector();
  void ProjectSegmentToModelsAvx2();
  // True (arrays emptied) when the model is skipped: its queue is full or the current step lies
  // outside its range; otherwise its arrays are sized.
  bool PrepareModelProjection(std::int64_t model);
  // Whether every one of count target segments from first on is excluded.
  bool AreSegmentsExcluded(std::int64_t first, std::int64_t count) const noexcept;
  CModelProjection GetModelProjection(std::int64_t model);

  // The selection marks of every model whose orientation-selection byte is 1.
  void SelectSegmentsByOrientation();
  // The matching pass of one model over its cell grid: coverage per segment, scores per group.
  void MatchLargeModel(std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep);

  double ComputeScaleStepRatio(std::int64_t model) const;
  static void InitScaleSteps(CScaleStepRange& range, double minimum, double maximum, double r) noexcept;
  void TotalModelSegmentWeights(std::int64_t model, double r);

  // The work lists: the visited bytes, and the coverages with their touched bytes.
  void ClearVisitedList() noexcept;
  void ClearCoverageLists() noexcept;

  // Accessors of the per-model objects.
  CGeoModel* ModelAt(std::int64_t model) const noexcept;
  CModelSearchRecord* RecordAt(std::int64_t model) const noexcept;
  std::int64_t GetModelCount() const noexcept;
  bool IsModelOpen(std::int64_t model) const noexcept;
  bool IsStepInRange(std::int64_t model) const noexcept;

  // Members, in order.
  CGeoSearchSettings* settings;
  CModelList* models;
  CLevelList* levelList;
  CSearchList* searchList;
  CFreshObjArray<CModelCellGrid> cellGrids;    // one per model when sized
  CFreshObjArray<CScaleStepRange> scaleSteps;  // one per model when sized
  CGrowArray<std::int64_t> targetTables[4];    // per target segment
  CCountedFloatTable floatTables[4];           // per target segment, the float forms
  CObjArray<CGrowArray<std::int64_t>> projectedTables[4];  // per model, per target segment
  CGrowArray<std::uint8_t> modelFlags;         // one byte per model
  CObjArray<CGrowArray<std::uint8_t>> enabledRecords;  // per model, one byte per model record
  CGrowArray<std::uint8_t*> visitedList;       // work lists of the matching
  CGrowArray<std::int64_t*> coverageResetList;
  CGrowArray<std::uint8_t*> markResetList;

  // The pass: its target segments (not owned), their excluded bytes, the shift, the current target
  // segment's frame, the step range, the chosen forms and the candidate queue (not owned; null: every
  // model open).
  CGrowArray<CEdgeSegment*> targetSegments;
  CGrowArray<std::uint8_t> targetExcluded;
  std::int32_t projectionShift = 16;
  CTargetFrame currentFrame;
  std::int64_t firstStep = 0;
  std::int64_t lastStep = 0;
  std::int64_t currentStep = 0;
  std::uint8_t avx2Form = 0;
  std::uint8_t vectorForm = 0;
  CCandidateQueue* queue = nullptr;

 private:
  void SizeProjectedTables();
  void RefreshExcluded();
  // The float tables projected into every open model by one of the float kernels.
  using CFloatProjectionKernel = void (*)(const segment_projection::CEndPoints<float>&, const std::uint8_t*,
                                          std::int64_t, const segment_projection::CFloatCoefficients&,
                                          const segment_projection::CProjected&) noexcept;
  void ProjectFloatTables(CFloatProjectionKernel kernel);
  bool ScaledFrame(std::int64_t model, CTargetFrame& frame, CModelProjection& projection);
};
