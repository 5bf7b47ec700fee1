// The corner feature selection of a model edge set (CModelEdgeSet::SelectCornerFeatures,
// implemented in corner_feature_selection.cpp): the scores and the length goal it selects by.
#pragma once

// The signed corner score of a feature with corner angle c, length L and start-vertex neighbour
// length d: sin(c) L, and for c != 0 shaped by the two 30-degree factors (together 1.0 for a sharp
// corner, about 0.75 near a straight continuation) and the long-piece factor (pieces up to 20
// neighbour lengths long are left alone, longer ones cut to a quarter).
double CornerFeatureScore(double c, double length, double d) noexcept;

// The edge length the score phase of the selection aims at for a model of total piece length S:
// about 1.93 S for small models, 1.3 S at S = 300, towards 0.6 S for large ones.
double CornerSelectionTargetLength(double totalLength) noexcept;
