// CChainSegmentLists: the straight segments of each chain of an edge set, indexed by the chain's
// index in the set (pointers; the segments are owned by their segment list). The chain matcher
// registers a chain's segments from them, and the fit steps find the segment holding a point.
#pragma once

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

class CEdgeSegment;
class CEdgeSegmentList;

using CChainSegmentLists = CObjArray<CGrowArray<CEdgeSegment*>>;

// Groups the segments of a list by their chains' indices (lists sized to the largest index + 1;
// a segment without a chain or with a negative chain index is left out).
void BuildChainSegmentLists(const CEdgeSegmentList& segments, CChainSegmentLists& lists);
