// Features written by a test into an edge set's feature list: straight segments whose inner and
// outer ranges are both [start, end], numbered by their position in the list.
#pragma once

#include <cstdint>

#include "matching/edge_segment.h"

namespace zkeltest {

inline CEdgeSegment& AppendFeature(CEdgeSegmentList& list, CEdgeChain* chain, std::int64_t start, std::int64_t end,
                                   double length) {
  auto* feature = new CEdgeSegment(chain, start, end, start, end);
  feature->index = list.GetCount();
  feature->length = length;
  list.Append(feature);
  return *feature;
}

}  // namespace zkeltest
