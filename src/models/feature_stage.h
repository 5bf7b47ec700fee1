// CFeatureStage: the record of one preprocessing stage of one model in the preprocessing tables of
// the controlled search modes (one per model and pyramid level): the direction-binned point
// template, the rotation table with its distance index and segment records (its own, or those of
// the model's last-level stage when tables are shared), the weight sums per direction bin, the
// template's bounds and centre, the principal axis, the stage's levels and flags, and the hash
// array and work items of the find engines.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/array_2d.h"
#include "foundation/grow_array.h"
#include "foundation/paged_array.h"
#include "foundation/search_record.h"

// One entry of the point template: the offset of a sampled edge point from the template centre
// and its weight.
struct CPointBinEntry {
  std::int16_t x;
  std::int16_t y;
  std::int16_t weight;
};

// One weighted straight piece of a stage: its weight, its scaled length rounded up and the
// distance of the centre from its line times the scale.
struct CStageSegmentRecord {
  std::int16_t weight;
  std::int16_t scaledLength;
  float centreDistance;
};

// One entry of the rotation table: the piece and, for one rotation, the rotated vectors from its
// first and its second end point to the centre.
struct CRotationTableEntry {
  const CStageSegmentRecord* segment;
  double firstX;
  double firstY;
  double secondX;
  double secondY;
};

// An element of three 64-bit fields: the stage's hash array and work items, and the cells of the
// find's paged vote accumulators.
struct CTripleWord {
  std::int64_t first;
  std::int64_t second;
  std::int64_t third;
};

using CPointBinTable = CRowArray2D<CGrowArray<CPointBinEntry>>;
using CRotationTable = CRowArray2D<CGrowArray<CRotationTableEntry>>;
using CRotationEntryList = CGrowArray<const CRotationTableEntry*>;
// Per cell, list u holds the entries at distance bucket u.
using CDistanceIndex = CRowArray2D<CPagedArray<CRotationEntryList>>;
using CStageSegmentRecords = CGrowArray<CStageSegmentRecord>;

class CFeatureStage {
 public:
  // The page shift of the hash array at construction, and once the stage's tables size it.
  static constexpr std::int32_t kInitialHashShift = 8;
  static constexpr std::int32_t kSizedHashShift = 12;

  CFeatureStage() : hashArray(kInitialHashShift) {}
  // Copies hold copies of every table; a reference to the source's own table becomes a reference
  // to the copy's own one, a reference to a shared (another stage's) table is copied as it is.
  CFeatureStage(const CFeatureStage& other) : CFeatureStage() { Assign(other); }
  CFeatureStage& operator=(const CFeatureStage& other) {
    Assign(other);
    return *this;
  }
  virtual ~CFeatureStage() = default;

  void Assign(const CFeatureStage& other);

  // Back to the unbuilt state: feature count and negative weight total -1, kept ratio 0.0,
  // closing value 0, ok and built bytes 0, the point bins emptied (no cells, no rows, no columns,
  // row index released), the own segment records and both per-bin weight arrays emptied (storage
  // released), failure code 0, and the three references back on the stage's own tables.
  void Reset();

  // ok flag = (feature count > 0), the features-present byte with it; when ok the stage counts as
  // built, otherwise its failure code becomes 3 (no positively weighted edges).
  void Validate() noexcept {
    ok = featureCount > 0 ? 1 : 0;
    featuresPresent = ok;
    if (ok != 0) {
      built = 1;
    } else {
      failureCode = kRecordNoUsableItem;
    }
  }

  // The template's totals from the per-bin sums: the feature count (positive) and the negative
  // weight total, each ceil(sum x 1.5 x (1 - kept ratio)).
  void ComputeWeightTotals() noexcept;

  bool IsValid() const noexcept { return ok != 0; }
  void SetFeatureCount(std::int64_t count) noexcept { featureCount = count; }
  std::int64_t GetErrorCode() const noexcept { return failureCode; }
  void SetErrorCode(std::int64_t code) noexcept { failureCode = code; }
  bool IsBuilt() const noexcept { return built != 0; }

  // True when the references point at the stage's own tables.
  bool UsesOwnTables() const noexcept {
    return rotationTable == &ownRotationTable && distanceIndex == &ownDistanceIndex &&
           segmentRecords == &ownSegmentRecords;
  }

  // Members, in order.
  std::int64_t modelIndex = -1;          // set by the preprocess driver
  CPointBinTable pointBins;              // 64 rows x 1 column once built
  CRotationTable ownRotationTable;       // 64 x 64 cells once built
  CDistanceIndex ownDistanceIndex;       // 64 x 64 cells once built
  CStageSegmentRecords ownSegmentRecords;  // one per piece
  CRotationTable* rotationTable = &ownRotationTable;  // the tables in use
  CDistanceIndex* distanceIndex = &ownDistanceIndex;
  CStageSegmentRecords* segmentRecords = &ownSegmentRecords;
  CGrowArray<std::int64_t> positiveBinWeights;  // 64 sums once built
  CGrowArray<std::int64_t> negativeBinWeights;
  std::int64_t entryBounds[4] = {0, 0, 0, 0};  // minimum x, minimum y, maximum x, maximum y offset
  std::uint8_t ok = 0;
  // The second mode: the positive weight total; the third mode: the best candidate score that
  // the minimum-length trial read last. -1 after a reset.
  std::int64_t featureCount = -1;
  // The second mode: the negative weight total; the third mode: the peer index. -1 after a reset.
  std::int64_t negativeWeightTotal = -1;
  std::int64_t failureCode = 0;          // 3: no positively weighted edge
  double keptRatio = 0.0;
  std::int64_t finestUsefulLevel = 0;
  std::int64_t centre[2] = {0, 0};
  double axis[4] = {0.0, 0.0, 0.0, 0.0};  // principal axis end points x1, y1, x2, y2
  double axisLength = 0.0;
  double tolerance = 2.0;
  std::uint8_t segmentSwitch = 0;
  std::uint8_t segmentSwitchNext = 0;
  std::uint8_t thirdSwitch = 1;
  std::int64_t minimumLength = 0;
  std::int64_t pyramidLevel = -1;
  std::int64_t collectionLevel = -1;
  std::uint8_t featuresPresent = 0;
  std::uint8_t built = 0;
  std::int64_t counters[2] = {0, 0};
  std::int64_t closingValue = 0;
  CPagedArray<CTripleWord> hashArray;
  CGrowArray<CTripleWord> workItems;
};

inline void CFeatureStage::Reset() {
  featureCount = -1;
  negativeWeightTotal = -1;
  keptRatio = 0.0;
  closingValue = 0;
  ok = 0;
  built = 0;
  pointBins.SetDimensions(0, 0, false);
  pointBins.RebuildRowPointers();
  ownSegmentRecords.SetSize(0);
  positiveBinWeights.SetSize(0);
  negativeBinWeights.SetSize(0);
  failureCode = 0;
  rotationTable = &ownRotationTable;
  distanceIndex = &ownDistanceIndex;
  segmentRecords = &ownSegmentRecords;
}

inline void CFeatureStage::ComputeWeightTotals() noexcept {
  std::int64_t positive = 0;
  std::int64_t negative = 0;
  for (std::int64_t k = 0; k < positiveBinWeights.GetSize(); ++k) positive += positiveBinWeights[k];
  for (std::int64_t k = 0; k < negativeBinWeights.GetSize(); ++k) negative += negativeBinWeights[k];
  const double share = 1.5 * (1.0 - keptRatio);
  featureCount = static_cast<std::int64_t>(std::ceil(static_cast<double>(positive) * share));
  negativeWeightTotal = static_cast<std::int64_t>(std::ceil(static_cast<double>(negative) * share));
}

inline void CFeatureStage::Assign(const CFeatureStage& other) {
  if (&other == this) return;
  modelIndex = other.modelIndex;
  pointBins.Assign(other.pointBins);
  ownRotationTable.Assign(other.ownRotationTable);
  ownDistanceIndex.Assign(other.ownDistanceIndex);
  ownSegmentRecords.Assign(other.ownSegmentRecords);
  rotationTable = other.rotationTable == &other.ownRotationTable ? &ownRotationTable : other.rotationTable;
  distanceIndex = other.distanceIndex == &other.ownDistanceIndex ? &ownDistanceIndex : other.distanceIndex;
  segmentRecords = other.segmentRecords == &other.ownSegmentRecords ? &ownSegmentRecords : other.segmentRecords;
  positiveBinWeights.Assign(other.positiveBinWeights);
  negativeBinWeights.Assign(other.negativeBinWeights);
  for (int i = 0; i < 4; ++i) entryBounds[i] = other.entryBounds[i];
  ok = other.ok;
  featureCount = other.featureCount;
  negativeWeightTotal = other.negativeWeightTotal;
  failureCode = other.failureCode;
  keptRatio = other.keptRatio;
  finestUsefulLevel = other.finestUsefulLevel;
  centre[0] = other.centre[0];
  centre[1] = other.centre[1];
  for (int i = 0; i < 4; ++i) axis[i] = other.axis[i];
  axisLength = other.axisLength;
  tolerance = other.tolerance;
  segmentSwitch = other.segmentSwitch;
  segmentSwitchNext = other.segmentSwitchNext;
  thirdSwitch = other.thirdSwitch;
  minimumLength = other.minimumLength;
  pyramidLevel = other.pyramidLevel;
  collectionLevel = other.collectionLevel;
  featuresPresent = other.featuresPresent;
  built = other.built;
  counters[0] = other.counters[0];
  counters[1] = other.counters[1];
  closingValue = other.closingValue;
  hashArray.Assign(other.hashArray);
  workItems.Assign(other.workItems);
}
