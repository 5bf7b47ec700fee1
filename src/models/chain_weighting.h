// The weighting and ordering of a model's chains after its segmentation: chains that resemble
// themselves or a longer chain count less, and the chains are ordered by a priority that favours
// large, contrasted chains and closed chains that are not straight.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

class CChainMatcher;
class CEdgeChain;
class CEdgeSegmentList;
class CModelEdgeSet;

// The partners of one segment by the pairing of the chain matcher, with their pair scores in
// percent (integers 0 to 100).
struct CSegmentPartner {
  std::int64_t segment = 0;  // position in the segment list
  std::int64_t score = 0;
};
using CSegmentPartners = CObjArray<CGrowArray<CSegmentPartner>>;  // per segment position
// A pairing of the segments of a list.
using CSegmentPairing = void (*)(CChainMatcher& matcher, const CEdgeSegmentList& segments, CSegmentPartners& partners);

// The chain matcher's pairing (CChainMatcher::PairSegments, also called PairChains) of the
// segments of the list, by their positions.
void PairChainSegments(CChainMatcher& matcher, const CEdgeSegmentList& segments, CSegmentPartners& partners);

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

// Pairs the segments of the set's segmenter with its chain matcher (PairChainSegments, or the
// pairing given), then WeightChainsFromPairs. Nothing without a matcher or segmenter.
void WeightSimilarChains(CModelEdgeSet& set, CSegmentPairing pairing = PairChainSegments);
