/*
 * Sorts a segment list into one list per chain index, then gathers the non-empty lists of a chain
 * selection into groups and a table that finds a group by chain index.
 */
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
  // Lists reused from an earlier build are emptied, as the loop below just appends.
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
  m_groupByChain.SetSize(lists.GetSize(), false, false);
  for (std::int64_t& group : m_groupByChain) group = -1;
  // Going backwards lets the first group of a repeated index win: if groups 1 and 4 share an
  // index, 4 is written first and 1 replaces it.
  for (std::int64_t g = m_groups.GetSize() - 1; g >= 0; --g) m_groupByChain[m_groups[g].chain->chainIndex] = g;
}

const CChainSegmentGroup* CChainSegmentIndex::FindChain(std::int64_t chainIndex) const noexcept {
  if (chainIndex >= 0 && chainIndex < m_groupByChain.GetSize()) {
    const std::int64_t g = m_groupByChain[chainIndex];
    if (g < 0) return nullptr;
    // A chain renumbered since the table was made fails this comparison and is searched for below.
    if (m_groups[g].chain->chainIndex == chainIndex) return &m_groups[g];
  }
  for (const CChainSegmentGroup& group : m_groups) {
    if (group.chain->chainIndex == chainIndex) return &group;
  }
  return nullptr;
}
