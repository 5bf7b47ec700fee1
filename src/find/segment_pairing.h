// The pairing of an edge set's segments by its chain matcher: for each segment, the segments that
// resemble it and their pair scores in percent (integers 0 to 100). The model preprocessing weighs
// chains by it. (Also called PairChains.)
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

class CChainMatcher;
class CEdgeSegmentList;

struct CSegmentPartner {
  std::int64_t segment = 0;  // position in the segment list
  std::int64_t score = 0;    // percent
};
using CSegmentPartners = CObjArray<CGrowArray<CSegmentPartner>>;  // per segment position

// Fills one partner list per segment of the list.
void PairSegments(CChainMatcher& matcher, const CEdgeSegmentList& segments, CSegmentPartners& partners);
