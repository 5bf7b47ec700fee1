// The chains that a find takes from the kept edges of an earlier find on the same target.
#pragma once

#include <cstdint>

#include "edges/chains/chain_list.h"

// A new list of copies of the kept chains cut to the integer region (x1, y1, x2, y2, relative to
// the start of the kept region) by the rule of ClipChainsToBox at the working scale: a chain
// inside is copied whole, a crossing chain gives one chain per run of at least two points inside,
// a chain outside is left out; the new chains are numbered in order. The kept list is not
// changed. (Also called CEdgeSet::BuildChainsFromEdgeResult.)
void BuildChainsFromEdgeResult(const std::int64_t region[4], const CChainList& kept, double workingScale,
                               CSharedChainList& into);
