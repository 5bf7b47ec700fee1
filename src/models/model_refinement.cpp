/*
 * Sorts the features of an edge set by moving them between its candidate, selected and rest lists.
 * A move unlinks the list node and inserts the feature pointer elsewhere, so the features
 * themselves are never copied. The record then receives the selected pointers as an array, in list
 * order. The sampling step is separate and reports its failure through the set's status instead of
 * a return value.
 */
#include "models/model_refinement.h"

#include <cmath>

#include "settings/search_settings.h"
#include "matching/chain_matcher.h"
#include "matching/model_edge_sets.h"
#include "models/geo_model.h"
#include "models/model_edge_set_ops.h"
#include "matching/model_feature.h"
#include "models/model_search_record.h"
#include "models/synthetic_models.h"

namespace {

using CFeatureList = CPtrList<CModelFeature>;
using CFeatureNode = CFeatureList::Node;

// Takes the node out of its list and answers its feature.
CModelFeature* TakeNode(CFeatureList& from, CFeatureNode* node) {
  // The payload is read before the removal, after which the node is not touched again.
  CModelFeature* feature = node->payload;
  CFeatureList::Position position(from.GetSentinel(), node);
  from.RemoveAt(position);
  return feature;
}

// Inserting behind the sentinel makes the feature the first one. The list's cursor is moved by
// this.
void PushFront(CFeatureList& to, CModelFeature* feature) {
  to.SetCursor(to.GetSentinel());
  to.InsertPayloadAfterCursor(feature);
}

// The share is taken of the kept length, so the order of the arguments matters: kept 100 against
// 110 gives 0.1 and counts as different, kept 110 against 100 gives 0.09 and counts as the same.
bool SameLength(const CModelFeature& kept, const CModelFeature& other) noexcept {
  return std::fabs(kept.length - other.length) / kept.length < kCircleLengthShare;
}

// Whether other runs the other way between the two vertices of feature.
bool IsReverseTwin(const CModelFeature& feature, const CModelFeature& other) noexcept {
  if (feature.startVertex == nullptr || feature.endVertex == nullptr || other.startVertex == nullptr ||
      other.endVertex == nullptr) {
    return false;
  }
  return other.startVertex->index == feature.endVertex->index && other.endVertex->index == feature.startVertex->index;
}

}  // namespace

void RefineModelFeatures(CModelEdgeSet& set, double tolerance) {
  set.CountPointWeights();
  const std::int64_t polarity = set.model != nullptr ? set.model->GetPolarityMode() : kEitherPolarity;
  if (!set.BuildSamplePoints(tolerance, polarity)) set.status = kEdgeSetNoPositiveEdges;
  StoreCalibratedModelSize(set);
}

std::int64_t ReduceCircleFeatures(CModelEdgeSet& set, CModelSearchRecord& record) {
  if (set.model == nullptr || set.model->GetType() != kModelTypeCircle) return 0;
  CFeatureList& candidates = set.candidateFeatures;
  CFeatureList& selected = set.selectedFeatures;

  // Every selected feature back among the candidates, one run behind the cursor.
  while (!selected.IsEmpty()) candidates.InsertPayloadAfterCursor(TakeNode(selected, selected.GetFirst()));

  if (!candidates.IsEmpty()) {
    selected.AppendPayload(TakeNode(candidates, candidates.GetFirst()));
    // One feature per distinct length.
    for (CFeatureNode* node = candidates.GetFirst(); node != candidates.GetSentinel();) {
      // Read before TakeNode can unlink the node.
      CFeatureNode* next = node->next;
      bool known = false;
      for (CFeatureNode* g = selected.GetFirst(); g != selected.GetSentinel() && !known; g = g->next) {
        known = SameLength(*g->payload, *node->payload);
      }
      if (!known) PushFront(selected, TakeNode(candidates, node));
      node = next;
    }
    // Each kept feature's reverse twin behind them.
    CFeatureNode* last = selected.GetLast();
    for (CFeatureNode* g = selected.GetFirst();; g = g->next) {
      for (CFeatureNode* f = candidates.GetFirst(); f != candidates.GetSentinel(); f = f->next) {
        if (!IsReverseTwin(*g->payload, *f->payload)) continue;
        // The search must end here, because f has left the list and its next pointer may no longer
        // be followed.
        selected.AppendPayload(TakeNode(candidates, f));
        break;
      }
      if (g == last) break;
    }
  }

  CGrowArray<CModelFeature*>& features = record.features;
  features.SetCapacity(selected.GetCount(), false);
  std::int64_t k = 0;
  for (CFeatureNode* node = selected.GetFirst(); node != selected.GetSentinel(); node = node->next) {
    features[k++] = node->payload;
  }

  // Counted before the global presearch empties the candidate list.
  const std::int64_t remaining = candidates.GetCount();
  if (set.settings != nullptr && set.settings->GetGlobalPresearch()) {
    while (!candidates.IsEmpty()) set.restFeatures.AppendPayload(TakeNode(candidates, candidates.GetFirst()));
  }
  return remaining;
}
