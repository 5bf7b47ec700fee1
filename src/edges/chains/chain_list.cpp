/*
 * Edits a chain list through its linked list, whose cursor marks where the next append goes.
 */
#include "edges/chains/chain_list.h"

CEdgeChain& CChainList::Append() { return m_list.InsertAfterCursor()->payload; }

CEdgeChain& CChainList::InsertBefore(Record* record) {
  Record* const current = m_list.GetCursor();
  m_list.SetCursor(record->previous);
  Record* const inserted = m_list.InsertAfterCursor();
  // The insertion left the cursor on the new record; without this reset, the next Append would
  // follow it.
  m_list.SetCursor(current);
  return inserted->payload;
}

void CChainList::RemoveCurrent() { m_list.RemoveAtCursor(); }

void CChainList::Remove(Record* record) {
  CListPosition<CEdgeChain> position(m_list.GetSentinel(), record);
  m_list.RemoveAt(position);
}

void CChainList::Clear() noexcept { m_list.RemoveAll(); }

void CChainList::BuildIndex() { m_list.BuildIndexArray(); }
