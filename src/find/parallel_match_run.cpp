/*
 * Turns the selected chains into feature groups, keeping their order and pointing at the caller's
 * lists.
 */
#include "find/parallel_match_run.h"

#include "edges/chains/edge_chain.h"

CParallelMatchRun::CParallelMatchRun(const CObjArray<CFeaturePtrArray>& perChainFeatures,
                                     const CGrowArray<CEdgeChain*>& chains) {
  m_groups.SetGrowStep(1);
  m_groups.Reserve(chains.GetSize());
  for (const CEdgeChain* chain : chains) {
    const std::int64_t index = chain->chainIndex;
    // The range test must precede the lookup, since chainIndex may be negative or past the lists.
    if (index < 0 || index >= perChainFeatures.GetSize() || perChainFeatures[index].IsEmpty()) continue;
    m_groups.Append(CFeatureGroup{&perChainFeatures[index], static_cast<std::uint8_t>(chain->closed == 1 ? 1 : 0)});
  }
}
