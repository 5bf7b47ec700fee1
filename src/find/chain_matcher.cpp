/*
 * Stores the constructor's arguments; chain pointers are copied, not the chains.
 */
#include "find/chain_matcher.h"

CChainMatcher::CChainMatcher(CEdgeSet* edgeSet, const CGrowArray<CEdgeChain*>& chains, double threshold)
    : edgeSet(edgeSet), chains(chains), threshold(threshold) {}
