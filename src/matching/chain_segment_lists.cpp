#include "matching/chain_segment_lists.h"

#include "edges/chains/edge_chain.h"
#include "matching/edge_segment.h"

void BuildChainSegmentLists(const CEdgeSegmentList& segments, CChainSegmentLists& lists) {
  std::int64_t slots = 0;
  for (std::int64_t i = 0; i < segments.GetCount(); ++i) {
    const CEdgeChain* chain = segments[i]->chain;
    if (chain != nullptr && chain->chainIndex >= slots) slots = chain->chainIndex + 1;
  }
  lists.SetSize(slots);
  for (CGrowArray<CEdgeSegment*>& list : lists) list.SetSize(0, true, false);
  for (std::int64_t i = 0; i < segments.GetCount(); ++i) {
    CEdgeSegment* segment = segments[i];
    if (segment->chain == nullptr || segment->chain->chainIndex < 0) continue;
    lists[segment->chain->chainIndex].Append(segment);
  }
}

CChainSegmentIndex::CChainSegmentIndex(const CChainSegmentLists& lists, const CGrowArray<CEdgeChain*>& chains) {
  m_groups.SetGrowStep(1);
  m_groups.Reserve(chains.GetSize());
  for (const CEdgeChain* chain : chains) {
    const std::int64_t index = chain->chainIndex;
    if (index < 0 || index >= lists.GetSize() || lists[index].IsEmpty()) continue;
    m_groups.Append(CChainSegmentGroup{chain, &lists[index], static_cast<std::uint8_t>(chain->closed == 1 ? 1 : 0)});
  }
  // Every group's chain index lies within the lists, so the table has the lists' size.
  m_groupOfChain.SetSize(lists.GetSize());
  m_groupOfChain.Fill(-1);
  for (std::int64_t g = 0; g < m_groups.GetSize(); ++g) {
    std::int64_t& slot = m_groupOfChain[m_groups[g].chain->chainIndex];
    if (slot < 0) slot = g;
  }
}
