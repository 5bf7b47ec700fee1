// Chain-end bridging: closing the small gaps between the chains followed on a model image's edge
// mask. An open chain end is joined to a nearby end of another chain, or to its own other end,
// across a straight line of pixels; the end points that the bridge makes redundant are trimmed
// and the two chains become one (the surviving chain keeps its record, the other leaves the list).
//
// BridgeChainGaps runs two passes over the list, first over the chains' last points, then over
// their first points; a chain that joined is examined again at once. The partner of an end comes
// from the chain-end grid (matching/point_grid.h), which reads the source's gradient magnitude,
// direction codes and link mode. In the second pass a bridge may not cross a pixel that a
// first-pass bridge added to either of its chains; in the first pass a bridge may not run through
// the active chain's own other end.
//
// Only the integer and sub-pixel points of the chains change; their other per-point arrays are
// left for the source's FinishChains to fill again. Chain indices are set to the list positions
// at the start and not renumbered after merges. One call runs on one thread; the grid, the bridge
// records and the bridge line serve that call only.
#pragma once

#include <cstdint>

#include "edges/chains/chain_list.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "matching/model_source.h"
#include "matching/point_grid.h"
#include "numerics/geometry.h"

// Per chain index, the bridge pixels a first-pass join added at that chain's last point (empty
// until one does).
using CBridgeRecords = CObjArray<CPointArray>;

// What the joins of one bridging call share.
struct CChainBridging {
  const CModelSource& source;
  CChainList& chains;
  CPointGrid& grid;
  CBridgeRecords& records;
  CGrowArray<CChainIntPoint>& bridgeLine;  // the pixels of the bridge being made
  std::int64_t trimWindow;                 // m: how far from an end the trims look
};

// Joins the chain ends of the list across gaps of up to the maximum gap d (the link radius of the
// grid) with the trim window m, reusing the bridge-line array (its grow steps become ceil(d)).
// Answers the net number of points added to the chains.
std::int64_t BridgeChainGaps(const CModelSource& source, CChainList& chains, double maximumGap,
                             std::int64_t trimWindow, CGrowArray<CChainIntPoint>& bridgeLine);

// Joins end B (of another chain, or chain A's other end) to end A: A ends up holding its points,
// the used bridge pixels and B's points from the join onwards. *joined tells whether the join was
// made; a refused join changes nothing and answers 0. Otherwise answers A's count afterwards
// minus A's count before and, when B is another chain, B's count before.
std::int64_t JoinChainEnds(CChainBridging& work, const CChainEnd& endA, const CChainEnd& endB, bool firstPass,
                           bool* joined);

// Fills the line with the pixels strictly between p and q, stepping along the longer axis:
// max(n, 0) pixels for n = max(|dx|, |dy|) - 1. The array keeps its storage when it empties.
void DrawBridgeLine(const CChainIntPoint& p, const CChainIntPoint& q, CGrowArray<CChainIntPoint>& line);
