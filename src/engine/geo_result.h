// CResultBase and CGeoResult: the object behind a result identifier of the geometric contexts
// (host object type 0x24000004).
//
// A result holds the occurrences of the last find on a geometric context and everything that
// reading and drawing need once the find has returned and the context may have changed: a copy of
// every model of the context at the find, shares of the edge chains of those models and of the
// target, the 1 x 1 host buffer that carries the target's calibration, the scale of the level at
// which the target was searched, the key that lets the next find reuse the target's edges, and
// the result's own settings (output units, definition from the result, draw offset and scale).
//
// Every find resets the result and fills it again; ZkelFree deletes it. A result is used by one
// call at a time.
#pragma once

#include <cstdint>

#include "engine/target_cache.h"
#include "edges/chains/chain_list.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_set.h"
#include "foundation/control_id_list.h"
#include "foundation/grow_array.h"
#include "foundation/output_units.h"
#include "foundation/obj_array.h"
#include "numerics/object_root.h"
#include "numerics/pose_matrix.h"
#include "zor/types.h"

class CDrawDestination;
class CEdgeChain;
class CGeoModel;
class CMatrix;
class CGraphicContextHolder;
class COccurrenceRecord;

// Result settings (the types of ControlInquire).
inline constexpr std::int64_t kResultContextType = 1;
inline constexpr std::int64_t kResultDrawOffsetX = 319;  // Z_DRAW_OFFSET_X
inline constexpr std::int64_t kResultDrawOffsetY = 320;  // Z_DRAW_OFFSET_Y
inline constexpr std::int64_t kResultDefineFromResult = 330;
inline constexpr std::int64_t kResultOwnerSystem = 1101;
inline constexpr std::int64_t kResultOutputUnits = 1300;
inline constexpr std::int64_t kResultTargetEdgesAvailable = 2679;
inline constexpr std::int64_t kResultDrawScaleX = 3203;  // Z_DRAW_SCALE_X
inline constexpr std::int64_t kResultDrawScaleY = 3204;  // Z_DRAW_SCALE_Y

// As an index of a result setting: the result as a whole.
inline constexpr std::int64_t kResultGeneralIndex = 0x20000000;

// Output-unit codes: pixels, world units, world units when a calibration is present.
// (kOutputUnitsPixel and kOutputUnitsWorld come with the output-units check.)
inline constexpr std::int64_t kOutputUnitsWorldWhenCalibrated = kOutputUnitsFollowCalibration;

// Context types a result reports: a find on a context in search mode 2 or 3 makes it 32768.
inline constexpr std::int64_t kResultContextGeometric = 8192;
inline constexpr std::int64_t kResultContextControlled = 32768;

// The key under which the next find may reuse the target's edges (CTargetCacheKey of
// target_cache.h), written by the find.

// The edge base types 56 (count), 65 (x), 67 (chain number), 144 (y) and 258 (direction code).
bool IsEdgeResultBase(std::int64_t base);

// A run of a chain's edgels, first to last index inclusive; a run whose first index is not below
// its last wraps from the chain's end to its start. `count` is the number of edgels visited.
struct CChainRun {
  const CEdgeChain* chain = nullptr;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t count = 0;
};

// A segment record of the target as drawing reads it: a selected flag and the run it holds.
struct CSelectableRun {
  std::uint8_t selected = 0;
  CChainRun run;
};

// Where the edgels of a source go: calibrated sources are taken out of world units with the
// offsets and the result's pixel size; the region origin adds the searched region's start.
struct CEdgelMapping {
  bool calibrated = false;
  bool regionOrigin = false;
  double offsetX = 0.0;
  double offsetY = 0.0;
  const CPoseMatrix* pose = nullptr;  // model to target, or none
};

// The part of a result that every kind of result has: the status word, the occurrences of the
// last find (owned), the context of that find, whether it timed out, and the output units.
class CResultBase : public CObjectRoot {
 public:
  CResultBase();
  // Clear, then the occurrence array's storage.
  ~CResultBase() override;
  CResultBase(const CResultBase&) = delete;
  CResultBase& operator=(const CResultBase&) = delete;

  // Deletes every occurrence record, empties the occurrence array, and sets the context to 0 and
  // the timed-out flag to 0.
  virtual void Clear();
  // Nothing at this level.
  virtual void Reset() {}

  CGrowArray<COccurrenceRecord*>& GetOccurrences() noexcept { return m_occurrences; }
  const CGrowArray<COccurrenceRecord*>& GetOccurrences() const noexcept { return m_occurrences; }
  std::int64_t GetOccurrenceCount() const noexcept { return m_occurrences.GetSize(); }
  zor::ZorId GetContext() const noexcept { return m_context; }
  void SetContext(zor::ZorId context) noexcept { m_context = context; }
  bool IsTimedOut() const noexcept { return m_timedOut != 0; }
  void SetTimedOut(bool timedOut) noexcept { m_timedOut = timedOut ? 1 : 0; }
  std::int64_t GetOutputUnits() const noexcept { return m_outputUnits; }

 protected:
  std::int64_t m_outputUnits = kOutputUnitsWorldWhenCalibrated;  // setting 1300

 private:
  CGrowArray<COccurrenceRecord*> m_occurrences;
  zor::ZorId m_context = 0;
  std::uint8_t m_timedOut = 0;
};

class CGeoResult : public CResultBase {
 public:
  // Shares of the parts of the last target's edge set besides its chain list: [0] the chain
  // source, [1] the segment records that drawing reads, [2] the features, [3] the per-model find
  // records. The find driver fills them and the next find may reuse them.
  struct CTargetParts {
    CSharedModelSource chainSource;
    CSharedSegmentTable segmentTable;
    CSharedSegmentList featureList;
    CSharedFindModelRecords modelRecords;
  };

  // Every field at its start value (see the source file); the explicit-settings list holds 330,
  // 1101, 1 and 2679.
  explicit CGeoResult(zor::ZorId ownerSystem);
  // Reset; the explicit-settings list; the target handles, last to first; the model-edge array
  // (releasing every element) and the model-copy array's storage; then the base.
  ~CGeoResult() override;

  // ---- Virtual operations, in slot order ---------------------------------------------------------

  // Clear; deletes the model copies; frees the target reference (once); releases every model-edge
  // handle and empties the array; clears the usable-for-definition flag. Everything else stays.
  void Reset() override;
  // Draws the occurrence (or the result as a whole) into the destination; reports through the
  // status word.
  virtual void Draw(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                    zor::ZorId calibrationSource, zor::ZorId resultId, std::int64_t operation, std::int64_t kind,
                    std::int64_t index);
  virtual std::int64_t GetContextType();
  // One value of one occurrence (type, occurrence index, value, exchange mode): a status.
  virtual int GetOccurrenceValue(std::int64_t type, std::int64_t index, double* value, std::int32_t mode);
  // Exchanges one result setting (type, index, value, exchange mode): 2 for a type the result
  // does not have or an index other than the general index, 5 for a control of a read-only
  // setting, else the status of ExchangeDoubleSetting.
  virtual int ControlInquire(std::int64_t type, std::int64_t index, double* value, std::int32_t mode);

  // ---- The find's services ------------------------------------------------------------------------

  // Makes the 1 x 1 target reference carrying the source's calibration and stores the offsets as
  // the world origin offset. Called once per find, after Reset.
  void AllocFindBuffer(zor::ZorId source, double offsetX, double offsetY);

  // ---- Edges (api/geo_result_edges.cpp) -------------------------------------------------------

  // The number of values of an edge result type at an occurrence index or the general index; 0
  // when the source has no chain list.
  std::int64_t CountEdgeValues(std::int64_t index, std::int64_t type);
  // Fills the values of an edge array type; answers the number written.
  std::int64_t FillEdgeValues(std::int64_t index, std::int64_t type, double* output);
  // One flag per target edgel: 1 when the edgel lies in the occurrence's model box, bounds
  // included.
  void SelectEdgelsInOccurrenceBox(std::int64_t index, const CGrowArray<double>& xs, const CGrowArray<double>& ys,
                                   CGrowArray<std::uint8_t>& mask);
  // Appends the chain's (or run's) edgels, mapped, after the arrays' ends.
  void AppendChainEdgels(const CEdgeChain& chain, const CEdgelMapping& mapping, CGrowArray<double>& xs,
                         CGrowArray<double>& ys, CGrowArray<std::uint8_t>& codes);
  void AppendChainRunEdgels(const CChainRun& run, const CEdgelMapping& mapping, CGrowArray<double>& xs,
                            CGrowArray<double>& ys, CGrowArray<std::uint8_t>& codes);
  // Every chain of the list into the three arrays (emptied first); answers the edgel count.
  std::int64_t BuildEdgelArrays(const CChainList& chains, const CEdgelMapping& mapping, CGrowArray<double>& xs,
                                CGrowArray<double>& ys, CGrowArray<std::uint8_t>& codes);
  // One segment per edgel: to the next edgel of its chain; a chain's last edgel joins its first
  // when the chain is closed, else itself. Answers the segment count.
  std::int64_t BuildEdgelSegments(const CChainList& chains, const CEdgelMapping& mapping, CGrowArray<double>& x1s,
                                  CGrowArray<double>& y1s, CGrowArray<double>& x2s, CGrowArray<double>& y2s);
  // The same over the selected records' runs, every run open.
  std::int64_t BuildRunSegments(const CGrowArray<CSelectableRun>& records, const CEdgelMapping& mapping,
                                CGrowArray<double>& x1s, CGrowArray<double>& y1s, CGrowArray<double>& x2s,
                                CGrowArray<double>& y2s);
  // The segment records that a draw of the target's segments reads (filled by the find when it
  // keeps them).
  CGrowArray<CSelectableRun>& GetSegmentRecords() noexcept { return m_segmentRecords; }

  // ---- Plain access -------------------------------------------------------------------------------

  COwnedPtrArray<CGeoModel>& GetModelCopies() noexcept { return m_modelCopies; }
  CObjArray<CSharedChainList>& GetModelEdges() noexcept { return m_modelEdges; }
  bool GetTargetEdgesAvailable() const noexcept { return m_targetEdgesAvailable != 0; }
  void SetTargetEdgesAvailable(bool available) noexcept { m_targetEdgesAvailable = available ? 1 : 0; }
  CSharedChainList& GetTargetEdges() noexcept { return m_targetEdges; }
  CTargetParts& GetTargetParts() noexcept { return m_targetParts; }
  CTargetCacheKey& GetTargetCacheKey() noexcept { return m_cacheKey; }
  zor::ZorId GetTargetReference() const noexcept { return m_targetReference; }
  double GetWorldOriginOffsetX() const noexcept { return m_worldOriginOffsetX; }
  double GetWorldOriginOffsetY() const noexcept { return m_worldOriginOffsetY; }
  double GetLevelScale() const noexcept { return m_levelScale; }
  void SetLevelScale(double scale) noexcept { m_levelScale = scale; }
  double GetPixelSize() const noexcept { return m_pixelSize; }
  void SetPixelSize(double size) noexcept { m_pixelSize = size; }
  std::int64_t GetTargetType() const noexcept { return m_targetType; }
  void SetTargetType(std::int64_t type) noexcept { m_targetType = type; }
  void SetContextType(std::int64_t type) noexcept { m_contextType = type; }
  std::int64_t GetDefineFromResult() const noexcept { return m_defineFromResult; }
  bool IsUsableForDefinition() const noexcept { return m_usableForDefinition != 0; }
  void SetUsableForDefinition(bool usable) noexcept { m_usableForDefinition = usable ? 1 : 0; }
  zor::ZorId GetOwnerSystem() const noexcept { return m_ownerSystem; }
  double GetDrawOffsetX() const noexcept { return m_drawOffsetX; }
  double GetDrawOffsetY() const noexcept { return m_drawOffsetY; }
  double GetDrawScaleX() const noexcept { return m_drawScaleX; }
  double GetDrawScaleY() const noexcept { return m_drawScaleY; }
  CControlIdList& GetExplicitSettings() noexcept { return m_explicitSettings; }

 private:
  // The copy of the occurrence's model (null for an index outside the copies).
  const CGeoModel* ModelCopyOf(const COccurrenceRecord& record) const;
  // The chain list of an edge type at an index: the target's for the general index or the target
  // selector, else the occurrence's model's; a handle of no list when there is none.
  CSharedChainList EdgeSourceOf(std::int64_t index, std::int64_t type);
  // Whether the host reports a calibration for the target reference.
  bool IsTargetCalibrated() const;
  // The mapping of the target's chains: calibrated with the world origin offset, or with the
  // region origin unless the target was an edge result.
  CEdgelMapping TargetMapping() const;
  // The target's edgels without pose and their flags in the occurrence's box; answers the
  // number of flags set.
  std::int64_t OccurrenceTargetEdgels(std::int64_t index, const CChainList& chains, CGrowArray<double>& xs,
                                      CGrowArray<double>& ys, CGrowArray<std::uint8_t>& codes,
                                      CGrowArray<std::uint8_t>& mask);

  // The edges of a draw (target segments, target chains, or the occurrence's model chains) as
  // segments through the host; false, with the status 8, when their calibration is gone.
  bool DrawEdgeSegments(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                        zor::ZorId calibrationSource, zor::ZorId resultId, std::int64_t operation, std::int64_t index,
                        const COccurrenceRecord* record);

  // The exchange of a setting held as a 64-bit integer (330, 1300): through a double, stored
  // back truncated.
  int ExchangeIntegerSetting(std::int64_t* field, bool valid, double* value, std::int32_t mode, std::int64_t type,
                             double defaultValue);

  COwnedPtrArray<CGeoModel> m_modelCopies;
  CObjArray<CSharedChainList> m_modelEdges;
  std::uint8_t m_targetEdgesAvailable = 0;
  CSharedChainList m_targetEdges;
  CTargetParts m_targetParts;
  CTargetCacheKey m_cacheKey;
  zor::ZorId m_targetReference = 0;
  double m_worldOriginOffsetX = 0.0;
  double m_worldOriginOffsetY = 0.0;
  double m_levelScale = 1.0;
  double m_pixelSize = 1.0;
  std::int64_t m_targetType = 4;
  std::int64_t m_contextType = kResultContextGeometric;
  std::int64_t m_defineFromResult = -9999;  // Z_DISABLE
  std::uint8_t m_usableForDefinition = 0;
  zor::ZorId m_ownerSystem;
  double m_drawOffsetX = 0.0;
  double m_drawOffsetY = 0.0;
  double m_drawScaleX = 1.0;
  double m_drawScaleY = 1.0;
  CControlIdList m_explicitSettings;
  CGrowArray<CSelectableRun> m_segmentRecords;
};
