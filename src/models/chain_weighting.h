// The weighting and ordering of a model's chains after its segmentation: chains that resemble
// themselves or a longer chain count less, and the chains are ordered by a priority that favours
// large, contrasted chains and closed chains that are not straight.
#pragma once

#include "find/segment_pairing.h"
#include "foundation/grow_array.h"

class CEdgeChain;
class CEdgeSegmentList;
class CModelEdgeSet;

// The priority of a chain: 0 for an open chain shorter than 6 and a closed one shorter than 9
// (path length); box diagonal x mean root magnitude x weight factor otherwise, three times that
// for a closed chain whose line-fit measure is below 20.
double ChainPriority(const CEdgeChain& chain);

// Sizes the order to the set's chains; every chain gets its mean root magnitude (the mean square
// root of its magnitudes, over 1 point when it has none) with its line fit cached, and the order
// is sorted by ChainPriority, highest first (equal priorities keep the chain order).
void SortChainsByPriority(CModelEdgeSet& set, CGrowArray<CEdgeChain*>& order);

// Lowers the weight factors from a pairing of the segments: with v = score x segment length /
// path length of its chain, summed per chain (T) and per chain and partner chain (A): a chain with
// T > 40 gets 0.5 when A with itself is above 40, and an open chain 0.2 when A with a longer chain
// is above 50; the partner chains are visited in the order they first appear, a later one
// overriding an earlier one.
void WeightChainsFromPairs(const CEdgeSegmentList& segments, const CSegmentPartners& partners);

// Pairs the set's segments with its chain matcher (PairSegments, or the pairing given), then
// WeightChainsFromPairs. Nothing without a matcher or segmenter.
void WeightSimilarChains(CModelEdgeSet& set);
void WeightSimilarChains(CModelEdgeSet& set,
                         void (*pairing)(CChainMatcher&, const CEdgeSegmentList&, CSegmentPartners&));
