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

// The weighted point list of the model of E at the given working level (restored afterwards),
// from the work edge set W, which is rebuilt for E's model (and left built for the last pass);
// W's resolved edge thresholds become E's collection thresholds. With the stage's segment switch
// set (piece path): W is analysed with the stage's tolerance and its axis length taken to the
// stage's level, and every piece k gives points 2k and 2k + 1 (its end points), code k and weight
// k = 8; answers twice the piece count. Otherwise (chain path): every point of W whose weight is
// not 0, then for an image model the (2^level - 1)^2 sub-pixel passes: the model image (and its
// mask and weight images) shifted by (-i, -j), i and j from 2^level - 1 down to 1, W rebuilt, and
// each point whose shifted source position is not yet occupied added at (x + i / 2^level,
// y + j / 2^level) (no offset for a calibrated model); a shifted position outside the occupancy
// buffer counts as occupied. The model's images and their calibration are put back and every
// temporary buffer freed on every way out. Answers the number of W's points before filtering and
// before the passes. The weights are normalised to [-8, -1] or [1, 8] by the largest |weight|.
std::int64_t CollectModelPoints(CModelEdgeSet& modelSet, const CFeatureStage& stage, CModelEdgeSet& work,
                                CGrowArray<CPoint2D>& points, CGrowArray<std::uint8_t>& codes,
                                CGrowArray<std::int8_t>& weights, std::int64_t level);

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
