/*
 * Rebuilds the segment table of an edge set, selects corner features over it and ties them to the
 * search record, which then judges whether the result is usable.
 */
#include "models/model_features_build.h"

#include <cstdint>

#include "matching/model_edge_sets.h"
#include "matching/edge_segment.h"
#include "matching/model_feature.h"
#include "models/corner_feature_selection.h"
#include "models/model_match_segments.h"
#include "models/model_search_record.h"

namespace {

// The position of the first match segment that is the piece, or -1.
std::int64_t MatchSegmentPosition(const CGrowArray<CEdgeSegment*>& segments, const void* piece) noexcept {
  if (piece == nullptr) return -1;
  for (std::int64_t i = 0; i < segments.GetSize(); ++i) {
    if (segments[i] == piece) return i;
  }
  return -1;
}

}  // namespace

bool BuildModelFeatures(CModelEdgeSet& set, CModelSearchRecord& record) {
  set.ClearFeaturePart();
  set.BuildSegmentTable();
  set.NumberSegments();
  SelectCornerFeatures(set, record);

  // The selected features, in list order, become the record's.
  CGrowArray<CModelFeature*>& features = record.features;
  // Emptied first, since a second build would otherwise append to the features of the first.
  features.SetSize(0);
  features.Reserve(set.selectedFeatures.GetCount());
  for (auto* node = set.selectedFeatures.GetFirst(); node != set.selectedFeatures.GetSentinel(); node = node->next) {
    CModelFeature* feature = node->payload;
    feature->owner = &record;
    features.Append(feature);
  }
  record.SetBox(set.minX, set.minY, set.maxX, set.maxY);

  SelectModelMatchSegments(set, record);
  if (!record.matchSegments.IsEmpty()) {
    for (CModelFeature* feature : features) {
      // Set before the vertex test, so that a feature without a start vertex does not keep an
      // index from an earlier build. With match segments A, B, C and a start vertex on C the index
      // becomes 2.
      feature->partnerIndex = -1;
      if (feature->startVertex == nullptr) continue;
      feature->partnerIndex = MatchSegmentPosition(record.matchSegments, feature->startVertex->feature);
    }
  }

  record.Validate();
  return record.IsValid();
}
