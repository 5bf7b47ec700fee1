// The weighted pieces of a model for the angle features of the controlled modes, and the entry
// bounds of a stage record from the displacements between a model's pieces and its rotation table.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "models/feature_stage.h"
#include "numerics/geometry.h"

class CModelEdgeSet;

// The two end points of a piece, in the order the piece names them.
struct CPieceEnds {
  CPoint2D first;
  CPoint2D second;
};

// The piece list of the work edge set W (built by the caller, its segmenter holding the pieces),
// at the given working level (restored afterwards): for each piece whose length truncated toward
// zero is not 0 and whose point range [min(start, end), max(start, end)) of its chain holds a
// positive weight, its end points, its direction code, the rounded mean of the positive weights
// and the truncated length. The weights are then normalised to [1, 8] by the largest point weight
// seen (factor 8 when none was). The four arrays are emptied first. Answers the number of pieces
// of W. The working level is set through the model set's settings (W's when it has none); the
// stage record is not read by this list.
std::int64_t CollectModelSegments(CModelEdgeSet& modelSet, CFeatureStage& stage, CModelEdgeSet& work,
                                  CGrowArray<CPieceEnds>& ends, CGrowArray<std::uint8_t>& codes,
                                  CGrowArray<std::int16_t>& weights, CGrowArray<std::int64_t>& lengths,
                                  std::int64_t level);

// The entry bounds of the record (minimum x, minimum y, maximum x, maximum y) over every piece of
// W (end points p, q) and every entry of the first row of the rotation table (rotation 0; vectors
// a, b): p - a and q - b, each bound rounded half away from zero as it is updated. The bounds
// start at INT64_MAX for the minima and INT64_MIN for the maxima.
void ComputeDisplacementBounds(CFeatureStage& stage, const CModelEdgeSet& work, const CRotationTable& table);

// Weight normalisation: with m the largest |weight| and f = 8 / m (emptyFactor when m is 0), a
// weight w >= 0 becomes max(1, round(w f)), a negative one min(-1, round(w f)), rounded half away
// from zero.
template <typename T>
void NormaliseWeights(CGrowArray<T>& weights, std::int64_t largest, double emptyFactor);
