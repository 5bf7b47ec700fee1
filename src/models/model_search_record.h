// CModelSearchRecord: the per-model search record of search mode 1, the payload of the context's
// list of model search records, filled and validated by the preprocessing.
#pragma once

#include <cstdint>

#include "matching/chain_correspondence.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "foundation/search_record.h"
#include "models/model_segment_group.h"

class CEdgeSegment;
class CModelFeature;

class CModelSearchRecord : public CSearchRecord {
 public:
  // Largest item count (and second-array size) of a usable record.
  static constexpr std::int64_t kMaximumItems = 256;

  CModelSearchRecord() { CModelSearchRecord::Clear(); }
  ~CModelSearchRecord() override = default;

  // Valid when some match segment has a positive weight and both the match segments and the
  // features number 1 to 256; without a positively weighted match segment the error code becomes
  // 3 (kRecordNoUsableItem); otherwise invalid with the error code unchanged.
  void Validate() override;

  // CSearchRecord::Clear, then the match segments and the features emptied and the cleared values
  // reset.
  void Clear();

  // The bounding box of the model's edges (x1, y1, x2, y2), as the feature build copies it.
  void SetBox(double x1, double y1, double x2, double y2) noexcept {
    m_boxMin[0] = x1;
    m_boxMin[1] = y1;
    m_boxMax[0] = x2;
    m_boxMax[1] = y2;
  }

  // What the preprocessing of search mode 1 writes: the model's index, the length of its principal
  // axis with the axis end points (x1, y1, x2, y2), and the matching tolerance with its factor.
  std::int64_t modelIndex = 0;
  double modelLength = 0.0;
  double toleranceFactor = 0.0;
  double tolerance = 0.0;
  double axis[4] = {0.0, 0.0, 0.0, 0.0};
  // The model's match segments (its best pieces, or the weight runs of its pieces for a model with
  // a weight image; SelectModelMatchSegments) and its feature array (the selected features); not
  // owned, rebuilt by every preprocess. They are the two arrays the validation judges (the base's
  // item array is not used by this record).
  CGrowArray<CEdgeSegment*> matchSegments;
  CGrowArray<CModelFeature*> features;
  double GetMeasure() const noexcept { return m_measure; }
  std::int64_t GetSignedValue() const noexcept { return m_signedValue; }
  // The length of the model's principal axis and the tolerance at the level (twice the level
  // scale), which the feature selection reads: modelLength and tolerance above.
  double GetModelLength() const noexcept { return modelLength; }
  void SetModelLength(double length) noexcept { modelLength = length; }
  double GetTolerance() const noexcept { return tolerance; }
  void SetTolerance(double value) noexcept { tolerance = value; }

  // What the per-model preprocessing data writes: the largest feature length times the model's
  // scale and the largest turn factor (the bounds of the segment pre-filter), the largest number
  // of featured segments of one chain, and, with the global presearch, the chain correspondences
  // (a forward and a backward one per featured chain, owned).
  double largestFeatureLength = 0.0;
  double largestTurnFactor = 0.0;
  std::int64_t largestChainItemCount = 0;
  COwnedPtrArray<CChainCorrespondence> chainCorrespondences;

  // The level search of the first search mode: the model's segment groups (owned, built by the
  // preprocessing), and three search values that the candidate queue hands on as its search
  // measures (a pose fit tolerance, the scale uncertainty of the fine fit and an integer-valued
  // measure).
  COwnedPtrArray<CModelSegmentGroup> segmentGroups;
  double searchValues[2] = {0.0, 0.0};
  std::int64_t searchCount = 0;
  // The segment matcher's two pixel distances (the orientation tolerance's distance and the band
  // around a model segment) and the margin it adds for the scale steps' extra tolerances.
  double orientationDistance = 0.0;
  double bandDistance = 0.0;
  std::int64_t scaleMargin = 0;

 private:
  double m_measure = -1.0;
  std::int64_t m_signedValue = -1;
};
