// CChainMatcher: the object that matches points of an edge set against its chains. The edge set
// creates it once with the chains to match and the match threshold; the matching itself is built
// on top of these.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"

class CEdgeChain;
class CEdgeSet;

class CChainMatcher {
 public:
  // Keeps the edge set (not owned), a copy of the chain pointers and the threshold.
  CChainMatcher(CEdgeSet* edgeSet, const CGrowArray<CEdgeChain*>& chains, double threshold);
  virtual ~CChainMatcher() = default;
  CChainMatcher(const CChainMatcher&) = delete;
  CChainMatcher& operator=(const CChainMatcher&) = delete;

  CEdgeSet* edgeSet;
  CGrowArray<CEdgeChain*> chains;
  double threshold;
  std::int64_t ownerIndex = 0;  // written by the edge set (SetOwnerIndex)
};
