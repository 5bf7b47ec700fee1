// The corner feature selection of a model edge set, with the scores and the length goal it
// selects by.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"

class CModelEdgeSet;
class CModelFeature;
class CModelSearchRecord;
struct CCoverageGrid;

// The corner features of the set's model for its search record: every straight piece of the
// feature list with a positive length (and not weighted negative alone, with a weight image) gives
// a forward and a reverse candidate, scored by the corner at its start; a greedy selection keeps
// the candidates that carry most of the edge length together with every candidate like one kept,
// then candidates from parts of the model not yet covered. The set's selected list, selection
// order, candidate list, rest list (global presearch) and per-piece pairs hold the outcome; a model
// with at most two selected features that start at a neighbouring piece gets warning 1. The caller
// has built and numbered the segment table and cleared the feature part.
void SelectCornerFeatures(CModelEdgeSet& set, CModelSearchRecord& record);
// Moves from the list into the set's selected list (and its selection order) every feature whose
// corner angle lies within 8 degrees of the feature's (on the circle) and whose length lies within
// 2 (tolerance + 1) of its length, adding each length to the total and counting each start cell of
// the grid that was still marked (and unmarking it).
void SelectSimilarFeatures(CModelEdgeSet& set, const CModelFeature& feature, CPtrList<CModelFeature>& list,
                           double& total, std::int64_t& covered, CCoverageGrid& grid);

// The signed corner score of a feature with corner angle c, length L and start-vertex neighbour
// length d: sin(c) L, and for c != 0 shaped by the two 30-degree factors (together 1.0 for a sharp
// corner, about 0.75 near a straight continuation) and the long-piece factor (pieces up to 20
// neighbour lengths long are left alone, longer ones cut to a quarter).
double CornerFeatureScore(double c, double length, double d) noexcept;

// The edge length the score phase of the selection aims at for a model of total piece length S:
// about 1.93 S for small models, 1.3 S at S = 300, towards 0.6 S for large ones.
double CornerSelectionTargetLength(double totalLength) noexcept;
