// Helpers of the target edge preparation: the edge limits handed to the edge source, and the
// chains that a find takes from the kept edges of an earlier find on the same target.
#pragma once

#include <cstdint>

#include "edges/chains/chain_list.h"

class CModelSource;

// The set's four source limits go to the source's four threshold words in order (threshold mode,
// low threshold, high threshold, threshold step). The mode is never copied; when limits 2 and 3
// are both -1 the low threshold takes limit 1 and the high threshold and step become -1, otherwise
// the high threshold and step take limits 2 and 3 and the low threshold stays.
void CopySourceLimits(const std::int64_t limits[4], CModelSource& source);

// A new list of copies of the kept chains cut to the integer region (x1, y1, x2, y2, relative to
// the start of the kept region) by the rule of ClipChainsToBox at the working scale: a chain
// inside is copied whole, a crossing chain gives one chain per run of at least two points inside,
// a chain outside is left out; the new chains are numbered in order. The kept list is not
// changed. (Also called CEdgeSet::BuildChainsFromEdgeResult.)
void BuildChainsFromEdgeResult(const std::int64_t region[4], const CChainList& kept, double workingScale,
                               CSharedChainList& into);
