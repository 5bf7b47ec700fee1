// CGeoContext: the object behind the identifier of a geometric search context ("Geometric" and
// "Geometric Controlled"; the search mode in the settings part tells them apart).
//
// It owns the models the application defined (in definition order; a model's index is its
// position in the list), every search setting (the settings part), the search data that the
// preprocessing builds from the models (the model edge sets of the first and the last working
// level, the model preparation data, the model search records, the level search, the preprocessing
// tables and the find engine), the names of the warnings and the calibrations restored with it.
// Every operation that changes the models, or a setting on which the search data depends, adds 1
// to the modification stamp and resets the preprocessing.
//
// The calibration checks (whether a target can be searched with the models, the working
// resolution of calibrated models, the world origin of a calibrated target) and the model checks
// before a preprocess or a drawing live in geo_context_calibration.cpp.
//
// A context is used by one thread at a time (its busy flags excepted, see CKelObject).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/kel_object.h"
#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "foundation/grow_array.h"
#include "foundation/host_id_holder.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"
#include "foundation/wide_string.h"
#include "models/model_owner.h"
#include "models/model_search_record.h"
#include "zor/types.h"

class CDrawDestination;
class CFindEngine;
class CGeoModel;
class CGeoResult;
class COccurrenceRecord;
class CGraphicContextHolder;
class CModelPrepData;
class CPreprocessStages;
class CPreprocessTables;
class CSegmentMatcher;
class CStreamArchive;
class CTargetEdgeSet;
class CKeptHostBuffers;
struct CTargetCacheKey;
struct CFindTarget;
struct CTargetSize;
struct CImageModelWorkArrays;
struct CImageStageArguments;
struct CPoseRunRecord;

// As a model index: every model of the context; the context itself.
inline constexpr std::int64_t kAllModels = 0x40000000;
inline constexpr std::int64_t kContextIndex = 0x8000000;

// Codes of CheckTargetCalibration (and GetModelsCalibrationState: 0, 3 and 7).
inline constexpr int kCalibrationCompatible = 0;
inline constexpr int kCalibrationMixedModels = 3;
inline constexpr int kCalibrationUncalibratedTarget = 4;
inline constexpr int kCalibrationUncalibratedModels = 5;
inline constexpr int kCalibrationPixelSizeMismatch = 6;
inline constexpr int kCalibrationModelChanged = 7;

// Status words of a context.
inline constexpr std::int64_t kContextStatusNone = 0;
inline constexpr std::int64_t kContextStatusOutOfMemory = 1;
inline constexpr std::int64_t kContextStatusAutoDefineFailed = 4;

class CGeoContext : public CKelObject, public CModelOwner {
 public:
  using CModelList = COwnedList<CGeoModel>;
  using CEdgeSetList = CLinkedList<CModelEdgeSet>;
  using CSearchRecordList = CLinkedList<CModelSearchRecord>;

  // The base part (stamp from the object serial), the settings part on the owner system, the empty
  // lists, no search data, the 14 warning names.
  explicit CGeoContext(zor::ZorId ownerSystem);
  // Drops the search data, deletes every model, releases the restored calibrations, destroys the
  // warning names, deletes the find engine, clears and frees the preprocessing tables, then the
  // lists and the settings part.
  ~CGeoContext() override;
  CGeoContext(const CGeoContext&) = delete;
  CGeoContext& operator=(const CGeoContext&) = delete;

  // ---- Virtual operations, in slot order ---------------------------------------------------------

  // Exchanges one context setting; types the context does not handle go to InquireCommon.
  virtual int ExchangeValue(std::int64_t type, double* value, std::int32_t mode);
  // Whether the context can hold a model of the type: in search mode 1 the image (4), the
  // synthetic shapes, the CAD (512), the merged (0x20000), from-result (0x24000004), edge-result
  // (0x28000004) and automatic (0x40000) models; in modes 2 and 3 the same without automatic
  // models; in any other mode none.
  virtual bool SupportsModelType(std::int64_t type);
  virtual void Define(std::int64_t modelType, double first, double second, double third, double fourth,
                      double fifth);
  // source: a file name or a memory block, as sourceKind says.
  virtual void DefineCadModel(std::int64_t modelType, const void* source, std::int64_t sourceKind);
  virtual void DefineFromResult(CGeoResult* result, std::int64_t occurrence);
  virtual bool MergeModels(std::int64_t first, std::int64_t second);
  virtual bool DefineAutomatic(std::int64_t modelType, zor::ZorId image, double first, double second);
  // The automatic model's control with an image: DefineFromImageAuto for this context, then the
  // status and the preprocessing as CModelOwner gives them.
  void DefineModelAutomatically(CGeoAutoDefineModel* model, zor::ZorId image, double first, double second) override;
  // Deletes the model at the index, then stamp + 1 and ResetPreprocessing. An index that names no
  // model changes nothing.
  virtual void RemoveModel(std::int64_t index);
  // Deletes every model, then stamp + 1 and ResetPreprocessing.
  virtual void RemoveAllModels();
  // The model at the index through the model list's index array (built when missing); null for an
  // index that names no model.
  virtual CGeoModel* GetModel(std::int64_t index);
  std::int64_t GetModelCount() override;
  virtual bool Find(zor::ZorId target, CGeoResult* result, std::int64_t targetType);
  // The exchange stream (api/geo_context_stream.cpp). Save writes the context to a file (stream
  // type 0, Z_DEFAULT or Z_FILE: the 16-bit name), a memory block (Z_MEMORY) or nowhere (any other
  // type: the size inquiry), plus 0x20000 to carry the models' calibrations; it answers the stream
  // size, or 0 when nothing sound was written (an archive that did not open or ended in an error,
  // more models than the stream can tell apart). A file is written beside the destination and
  // takes its place only when complete. Restore fills this context (without models) from a file
  // read whole or a memory block and answers 0, or non-zero when the stream was unreadable or
  // corrupt; the size, when asked, is the stream's.
  virtual std::int64_t Save(const void* destination, std::int64_t streamType, double requestedVersion);
  virtual std::int64_t Restore(const void* source, std::int64_t streamType, std::int64_t* size);
  // Whether the target (0: none) can be searched with the models: a calibration code.
  virtual int CheckTargetCalibration(zor::ZorId target, std::int64_t targetType);
  // The size check of one model, or (kAllModels) the first non-zero answer over the models.
  virtual int CheckModelSize(std::int64_t index, bool checkMaximum);
  // Whether the model (kAllModels: any model) is an automatic model with no image yet.
  virtual bool IsEmptyAutoDefineModel(std::int64_t index);
  virtual void DrawModel(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                         std::int64_t operation, std::int64_t kind, std::int64_t index);
  // Preprocess with attempt 0.
  virtual void RunPreprocess();
  // Clears the preprocessed flag and drops the search data; in search mode 2 the working last
  // level becomes ComputeWorkingLevel and is applied (SetWorkingLevel).
  virtual void ResetPreprocessing();
  // Builds the edge set of every model whose set is not built, the edge-set list first made to
  // follow the model list (every set discarded when the counts differ); each build is preceded by
  // the calibration state of the models (the world scale and offsets of all models when their
  // calibrations agree, else the world scale, box and offset of that model alone). A build that
  // runs out of memory sets the status to 1 and the pass goes on. Neither marks the context
  // preprocessed nor clears the status.
  virtual void PrepareModelEdgeSets();
  // Exchanges one value with one model (the model's own exchange) and answers its status
  // unchanged. A control that changed the model (status 1) adds 1 to the stamp and, for the
  // settings on which the search data depend, resets the preprocessing.
  virtual int ExchangeModelValue(CGeoModel* model, std::int64_t type, double* value, std::int32_t mode);
  virtual void DrawModelImage(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                              std::int64_t index, std::int64_t kind);
  // The model's edge chains at the working level (its edge set prepared when missing).
  void DrawModelEdgeChains(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                           std::int64_t index);

  // ---- Search data and model services -----------------------------------------------------------

  // The full preprocess (geo_context_preprocess.cpp); depth counts its retries at a finer first
  // level (0 from RunPreprocess). The outcome is the preprocessed flag and the status word.
  void Preprocess(std::int64_t depth);
  // Search mode 1: the first and last level from the settings.
  void ResolveLevelRange();
  // Search mode 1: unless preprocessed, with a first level of at least 1 above the last, the
  // preprocess once more with depth + 1 at the first set of the list whose status is 3 or 4.
  void RetryPreprocessAtFinerLevel(CEdgeSetList& list, std::int64_t depth);
  // Search mode 1: one edge set (and at the first level one search record) per model at the
  // working level, and at the first level the features, the preparation data and the level search.
  void PreprocessModelList(CEdgeSetList& list);
  // The stages the model-list pass calls (a new context has the product stages).
  CPreprocessStages& GetPreprocessStages() noexcept { return *m_preprocessStages; }
  void SetPreprocessStages(std::unique_ptr<CPreprocessStages> stages) noexcept;
  // Empties the warning list of every model (the model list's cursor ends on its sentinel), then
  // the settings part's; their storage stays.
  void ClearWarnings();

  // After a successful preprocess: each model's search data is its last-level edge set.
  void AttachModelSearchData();
  // The warning lists of the models and of the settings part emptied (ClearWarnings).
  void ResetModelStates() { ClearWarnings(); }

  // Deletes the level search and the model preparation data, empties both edge-set lists and the
  // model search records, and sets the status to 0. The preprocessing tables, the find engine and
  // the preprocessed flag stay.
  void ReleaseSearchData();
  // The working level of search mode 2: from the smallest model extent, bounded by the last level
  // setting, or by the speed when that is automatic.
  std::int64_t ComputeWorkingLevel();

  // ---- Settings exchange and model inquiries (geo_context_settings.cpp, geo_context_edgels.cpp) ---

  // The position of the first model whose user label is the value; -1 when none is, and for
  // Z_DEFAULT and 0x20000000 (no label).
  double PositionOfUserLabel(double label);
  // The size in bytes of the context's exchange stream (the save in size mode).
  std::int64_t StreamSize();
  // The context's exchange stream into a memory block of the size, and a context read back from
  // one; false when the stream could not be written or read.
  bool SaveToMemory(void* block, std::int64_t size);
  bool RestoreFromMemory(const void* block, std::int64_t size);
  // The records of the context into an open archive (writing or counting): the stream size, or 0
  // when the archive ended in an error or overflow, or holds more than 65535 models. The records
  // of an open reading archive into this context: false when the archive's error state is set.
  std::int64_t SaveToArchive(CStreamArchive& archive, bool withCalibrations, double requestedVersion);
  bool RestoreFromArchive(CStreamArchive& archive, bool withCalibrations);
  // A CAD model from a DXF text of size bytes in memory (the memory form of DefineCadModel,
  // bounded by the size).
  void DefineCadModelFromText(const void* text, std::int64_t size);
  // The model at the index, or null when the index is negative or not below the model count.
  CGeoModel* GetModelChecked(std::int64_t index);
  // Before every inquiry of the context: when the models' calibrations changed (codes 3 and 7),
  // every model that is not an empty automatic model refreshes its image calibration and a
  // preprocessed context is reset. True when it reset the context, or found code 7 on an
  // unpreprocessed one.
  bool CheckModelsCalibration();
  // Makes sure the edge set of the model exists and is built (the edge-set list first made to
  // follow the model list); an out-of-memory build sets the status to 1.
  void PrepareModelSearchData(std::int64_t index);
  // The number of edgels of the model's edge set, after PrepareModelSearchData.
  std::int64_t GetModelEdgelCount(std::int64_t index);
  // Fills the output with one element per edgel of the model for the inquiries 65 (x), 144 (y),
  // 67 (chain numbers from 1) and 258 (angle codes), in the size the element code names (0x3
  // 32-bit, 0x6 and 0x8 64-bit integers, 0x4 float, no code and 0x5 double). Nothing for a null
  // output.
  void InquireModelEdgels(std::int64_t index, std::int64_t inquireType, std::int64_t elementCode, void* output);
  // The warnings of the context (Z_CONTEXT), of one model, or of every model (kAllModels: each code
  // once, in the order of first appearance).
  std::int64_t GetWarningCount(std::int64_t index);
  void GetWarningCodes(std::int64_t index, std::int64_t* output);
  void GetWarningCodesAsDoubles(std::int64_t index, double* output);
  // The name of warning 1 to 13 with its terminating zero, wide or in the narrow code page (UTF-8).
  void GetWarningTextW(std::int64_t warning, char16_t* output);
  void GetWarningTextA(std::int64_t warning, char* output);

  // ---- Kind and model services (geo_context_models.cpp) ------------------------------------------

  // Makes the context of the kind (its search mode: 1 "Geometric", 2 "Geometric Controlled", 3 the
  // controlled search with an angle range). A change of kind resets the cached search state and the
  // preprocessing; every kind then sets its search ranges and the source flag, and the accuracy is
  // applied again.
  void SetKind(std::int64_t kind);
  // A new context on the same host system with a copy of this one's settings and no model; the
  // caller owns it.
  std::unique_ptr<CGeoContext> CreateWithSameSettings() const;
  // For type 0x40000 appends a new automatic-definition model and prepares its image stage from
  // the arguments; for any type then stamp + 1 and ResetPreprocessing.
  void RestoreAutoDefineModel(std::int64_t type, const CImageStageArguments& arguments);
  // For types 0x24000004 and 0x20000 appends a new image-source model of the type, sizes its work
  // arrays from the arguments and gives it its calibration values (921 and 125); for any type
  // then stamp + 1 and ResetPreprocessing.
  void RestoreImageModel(std::int64_t type, const CImageModelWorkArrays& arrays);
  // Clears the edge-result flag of every edge-result model whose edge result no longer offers
  // the saved edgel item.
  void RefreshEdgeResultModels();

  // ---- Calibration and model checks (geo_context_calibration.cpp) --------------------------------

  // 7 when a model's calibration changed since its definition, 3 when calibrated and uncalibrated
  // models are mixed and not every calibrated one is unit-scale, else 0; with the flags (each may
  // be null): every calibrated model is unit-scale, every model is calibrated.
  int GetModelsCalibrationState(bool* allUnitScale, bool* allCalibrated);
  // Frees the settings' calibration carrier; for a calibrated target, sets the world origin from
  // its border (of the size given, else inquired) and makes the carrier for it. Answers the
  // target's calibration (0 when none).
  zor::ZorId PrepareTargetCalibration(zor::ZorId target, std::int64_t targetType, const CTargetSize* size = nullptr);
  // The calibrated pixel scale from the models, then each model's pixel sizes and world origin.
  void UpdateCalibrationState();

  // ---- Plain access -------------------------------------------------------------------------------

  CGeoSearchSettings& GetSettings() noexcept { return m_settings; }
  const CGeoSearchSettings& GetSettings() const noexcept { return m_settings; }
  CModelList& GetModels() noexcept { return m_models; }
  // Takes the model (owned from here on) as the last one.
  void AppendModel(CGeoModel* model);
  CEdgeSetList& GetFirstLevelEdgeSets() noexcept { return m_firstLevelEdgeSets; }
  CEdgeSetList& GetLastLevelEdgeSets() noexcept { return m_lastLevelEdgeSets; }
  // The edge set of a model index (0 <= index < the list's count, trusted).
  CModelEdgeSet& FirstLevelEdgeSet(std::int64_t index) { return m_firstLevelEdgeSets.PayloadAtIndex(index); }
  CModelEdgeSet& LastLevelEdgeSet(std::int64_t index) { return m_lastLevelEdgeSets.PayloadAtIndex(index); }
  CSearchRecordList& GetModelSearchRecords() noexcept { return m_modelSearchRecords; }
  CModelPrepData* GetModelPrepData() const noexcept { return m_modelPrepData.get(); }
  void SetModelPrepData(std::unique_ptr<CModelPrepData> data) noexcept;
  CSegmentMatcher* GetLevelSearch() const noexcept { return m_levelSearch.get(); }
  void SetLevelSearch(std::unique_ptr<CSegmentMatcher> search) noexcept;
  CPreprocessTables* GetPreprocessTables() const noexcept { return m_preprocessTables.get(); }
  void SetPreprocessTables(std::unique_ptr<CPreprocessTables> tables) noexcept;
  CFindEngine* GetFindEngine() const noexcept { return m_findEngine.get(); }
  void SetFindEngine(std::unique_ptr<CFindEngine> engine) noexcept;
  const CObjArray<CWideString>& GetWarningNames() const noexcept { return m_warningNames; }
  CFixedObjArray<CCalibrationHolder>& GetRestoredCalibrations() noexcept { return m_restoredCalibrations; }

 protected:
  // The find driver (geo_context_find.cpp): one pass at the working level of the settings. The
  // region is the union of the models' search boxes; the target's edges are extracted (or reused
  // from the result's cache); the search of the mode runs; on success the records hold the pass's
  // occurrences in target pixels (world units for a calibrated target) and the target's edges are
  // kept in the result or released. False when nothing could be searched or the pass ended early
  // (target edges refused, deadline, stop request, engine failure); the records are then as they
  // were. Every buffer the pass made is freed on every way out. The find's seam for other drivers.
  virtual bool FindAtLevel(const CFindTarget& target, CObjArray<COccurrenceRecord>& records, CGeoResult* result);
  // The same for a target not yet described (its record read first).
  bool FindAtLevel(zor::ZorId target, CObjArray<COccurrenceRecord>& records, CGeoResult* result,
                   std::int64_t targetType);
  // The first search mode's candidate search of a first pass (the candidate stage over the target
  // record, then the level search into the records); false when the target holds no segment or
  // the deadline passed. Not available yet: the candidate stage comes with its own work.
  virtual bool SearchFirstPass(CTargetEdgeSet& target, CObjArray<COccurrenceRecord>& records);
  // The candidate evaluation of the models over the target: from each model's default pose
  // (seeded false) or from the records (seeded true); the records take the results in order.
  virtual void EvaluateTargetCandidates(CTargetEdgeSet& target, CObjArray<COccurrenceRecord>& records, bool seeded);
  // The merge's refinement of the pose of the second model's edges (its edge set standing as the
  // target) on the first model (index, edge set): the record holds the starting pose and takes the
  // refined one; the runs receive the second model's chain points that the refined pose matched.
  // False when the pose could not be refined (the record is then as it was).
  virtual bool RefineMergePose(std::int64_t first, CModelEdgeSet& firstSet, CModelEdgeSet& secondSet,
                               COccurrenceRecord& pose, CGrowArray<CPoseRunRecord>& matched);

 public:
  // Widens the region (x1, y1, x2, y2 in target pixels) by the search box of every model with
  // search data over the target part (offsets, sizes); a model whose box lies outside gets
  // warning 11. True when the region, at the level scale, is wider and higher than 2 and overlaps
  // the target's inner part.
  bool ComputeSearchRegion(double offsetX, double offsetY, double sizeX, double sizeY, double region[4],
                           double levelScale);
  // The kept chains of an earlier find prepared for a region inside the kept one: cut to the
  // region relative to the kept region's origin at the working scale, into a new list that
  // replaces the kept list's reference.
  void ReuseCachedTarget(const double region[4], const CTargetCacheKey& cached, CSharedChainList& keptChains);

 protected:

 private:
  // The controlled search modes' part of Preprocess.
  void PreprocessControlled(std::int64_t depth);

  // A pass's target edges kept in the result (for reading, drawing and, with caching in force on
  // an image, reuse by the next find with the key of this pass), or the result's kept edges
  // released when neither the settings nor the result keep them.
  void KeepTargetEdges(CTargetEdgeSet& edges, CGeoResult& result, zor::ZorId target, bool image, bool cachingInForce,
                       const double region[4]);

  // The occurrences, the model copies and edge shares, the target reference and the find's
  // scale, pixel size, target kind and time-out into the result.
  void CopyFindIntoResult(const CFindTarget& target, const CObjArray<COccurrenceRecord>& records, CGeoResult* result);

  // Controls 921 (defined with a calibration) and 125 (the calibration) of a new model: for models
  // from an image or an edge result, the calibration of the model's image when calibrations are
  // in use; for the others 125 alone, with 0.
  void MarkCalibration(CGeoModel* model, bool fromImage);
  // Stamp + 1 and ResetPreprocessing, after a definition.
  void CompleteDefinition();
  // Deletes the last model, changing neither the stamp nor the preprocessing.
  void DropLastModel();

  // The owned search data is deleted where its classes are complete (geo_context.cpp).
  CGeoSearchSettings m_settings;
  CModelList m_models;
  CEdgeSetList m_firstLevelEdgeSets;
  CEdgeSetList m_lastLevelEdgeSets;
  std::unique_ptr<CModelPrepData> m_modelPrepData;
  CSearchRecordList m_modelSearchRecords;
  std::unique_ptr<CSegmentMatcher> m_levelSearch;
  std::unique_ptr<CPreprocessTables> m_preprocessTables;
  std::unique_ptr<CFindEngine> m_findEngine;
  // The target's work buffers, kept from one find to the next while the target's size and type
  // stay the same.
  std::shared_ptr<CKeptHostBuffers> m_keptTargetBuffers;
  std::unique_ptr<CPreprocessStages> m_preprocessStages;
  CObjArray<CWideString> m_warningNames;
  CFixedObjArray<CCalibrationHolder> m_restoredCalibrations;
};
