#include "edges/chains/chain_list.h"

CEdgeChain& CChainList::Append() { return m_list.InsertAfterCursor()->payload; }

void CChainList::RemoveCurrent() { m_list.RemoveAtCursor(); }

void CChainList::Remove(Record* record) {
  CListPosition<CEdgeChain> position(m_list.GetSentinel(), record);
  m_list.RemoveAt(position);
}

void CChainList::Clear() noexcept { m_list.RemoveAll(); }

void CChainList::BuildIndex() { m_list.BuildIndexArray(); }
