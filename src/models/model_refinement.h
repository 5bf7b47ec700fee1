// The last steps of a model's preprocessing in the first search mode: the refinement samples that
// the pose fit of a find measures (with the failure that a model without usable positive edges
// gives), and the reduction of a circle model's features to one per distinct length.
#pragma once

#include <cstdint>

class CModelEdgeSet;
class CModelSearchRecord;

// The status a model edge set gets when its refinement finds too few positively weighted points.
inline constexpr std::int32_t kEdgeSetNoPositiveEdges = 3;
// Two features of a circle model are of one length when they differ by less than this share of
// the kept one's length.
inline constexpr double kCircleLengthShare = 0.1;

// The census (CountPointWeights), then the samples (BuildSamplePoints) at the tolerance: when
// they fail, the set's status becomes kEdgeSetNoPositiveEdges (the previous samples stay). Then,
// for a calibrated model, its calibrated size (StoreCalibratedModelSize).
void RefineModelFeatures(CModelEdgeSet& set, double tolerance);

// For a circle model (type 8), one selected feature per distinct length with its reverse twin;
// every other model answers 0 and nothing changes. The selected features go back into the
// candidate list, one run behind the list's cursor, in their order; the first candidate starts the
// selected list and every further candidate whose length differs from that of every selected
// feature by at least kCircleLengthShare of the selected one's goes to the front of it; then, for
// each selected feature in order, the first candidate running the other way between the same two
// vertices (by segment-table index) is appended to it. The record's features become the selected
// list. Answers the number of candidates left; under the global presearch they are then moved, in
// order, to the end of the rest list.
std::int64_t ReduceCircleFeatures(CModelEdgeSet& set, CModelSearchRecord& record);
