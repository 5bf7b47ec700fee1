// Overlap removal of drawing chains: a drawing often draws one contour several times (a line over
// a polyline side, blocks sharing an edge, an arc retracing a circle). The chains are re-cut on a
// grid of cells one sample step wide so that every cell is covered by at most one chain: repeated
// cells within a chain are dropped, then, in list order, each chain keeps only the runs of at
// least two points whose cells no earlier run has taken, every run becoming a chain of its own.
#pragma once

#include <cstdint>

#include "edges/chains/chain_list.h"

// Up to this many cells the occupancy grid is one byte per cell of the drawing's bounding box;
// beyond it (or when the cell count does not fit in 64 bits) a set of the taken cells answers
// the same questions.
inline constexpr std::int64_t kDenseOverlapGridLimit = std::int64_t{1} << 28;

// Re-cuts the chains (points in working-level pixels) on cells 1 / gridFactor pixels wide. Each
// run is inserted right before the chain it comes from, which is then destroyed; a run that is
// the whole chain keeps its closed flag, every other run is open, and every run has closed fixed
// 1. A chain without points gives no run. Afterwards the chains are numbered 0 to n - 1 and all
// take the nominal scale the first chain had before. The current record of the list ends on its
// last record when it was there before.
void RemoveChainOverlaps(CChainList& chains, double gridFactor,
                         std::int64_t denseCellLimit = kDenseOverlapGridLimit);
