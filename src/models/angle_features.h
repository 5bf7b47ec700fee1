// The direction-binned point template of the second search mode: a sample of a model's weighted
// edge points, each stored as its offset from the template centre in the rows of its rotated
// direction class, built into the model's first-level stage record.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "models/feature_stage.h"
#include "numerics/geometry.h"

class CModelEdgeSet;
class CPreprocessTables;

// The collected points and the model values the template is built from.
struct CAngleTemplateInput {
  const CGrowArray<CPoint2D>* points = nullptr;
  const CGrowArray<std::uint8_t>* codes = nullptr;
  const CGrowArray<std::int8_t>* weights = nullptr;
  std::int64_t rawCount = 0;  // the collection's count before filtering and sub-pixel passes
  double angle = 0.0;           // the model's angle (radians)
  double referenceAngle = 0.0;  // the model's reference angle (radians)
  double scale = 1.0;           // the model's reference scale
  std::int64_t polarity = 0;    // 0 same, 1 reverse, 2 same or reverse, 3 any
  double width = 0.0;           // the model's width and height (the hash array's size)
  double height = 0.0;
};

// The per-model quota of sampled points: m = ceil(p / 5) brought into [100, 200], and the total
// m + trunc(m / p * q). p must be positive.
struct CAngleQuota {
  std::int64_t perModel;
  std::int64_t total;
};
CAngleQuota ComputeAngleQuota(std::int64_t positive, std::int64_t negative) noexcept;

// The rotation code of the model's orientation: trunc of the negated orientation, wrapped into
// [0, 2 pi), in 256 codes per turn, modulo 256.
std::int64_t ComputeRotationCode(double angle, double referenceAngle, double* orientation = nullptr) noexcept;

// Shares the total quota over the 64 class counts by water filling (ascending counts first, each
// level spread evenly over the classes still open).
void ShareQuota(const std::int64_t counts[64], std::int64_t total, std::int64_t allocation[64]) noexcept;

// The template from the collected points into the stage (which the caller has reset): centre,
// quota, sampling into the 64 rows, the polarity fold, bounds, weight totals, flags and the hash
// array. A stage without points stays as it is; one without a positive point is marked failed
// with code 3.
void FillAngleTemplate(CFeatureStage& stage, const CAngleTemplateInput& input);

// The whole build for the model of the set: the stage reset, the points collected at the first
// level in use, the template filled, the working level back at the last level.
void BuildModelAngleFeatures(CModelEdgeSet& set, CFeatureStage& stage);

// Removes count entries from position first on, moving the later ones down.
void EraseAngleEntries(CGrowArray<CRotationTableEntry>& entries, std::int64_t first, std::int64_t count);

// Measures the minimum segment length of model i's stage in the list by trial searches of its own
// edges W. The trials run the find's engine, which lies above the models; the preprocess hands
// the measurement in (find/minimum_segment_length.h).
using CMinimumLengthTrial = void (*)(CModelEdgeSet& set, CLinkedList<CModelEdgeSet>& lastLevelList,
                                     CModelEdgeSet& work, CPreprocessTables& tables,
                                     CLinkedList<CFeatureStage>& stages, std::int64_t model);

// The third mode's rotation table of model i at the level of its stage in the list (the list's
// element i): the centre, and either its own 64 x 64 table of the weighted pieces with the
// polarity exchange and the distance index in 2-pixel buckets, or (table sharing, a coarser
// level) the last-level stage's tables; then the displacement bounds, the minimum segment length
// at the first level (by measureMinimumLength), the finest useful level, the kept ratio and the hash array. A model without
// a positively weighted piece gets feature count -1 and failure code 3.
void BuildModelAngleTable(CModelEdgeSet& set, CLinkedList<CFeatureStage>& stages, std::int64_t model,
                          CFeatureStage& lastStage, CLinkedList<CModelEdgeSet>& lastLevelList,
                          CPreprocessTables& tables, CMinimumLengthTrial measureMinimumLength);
