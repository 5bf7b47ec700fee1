// CChainSegmentLists: the straight segments of each chain of an edge set, indexed by the chain's
// index in the set (pointers; the segments are owned by their segment list, the set's feature
// list). The chain matcher registers a chain's segments from them, the fit steps find the segment
// holding a point, and the segment table walks them group by group.
//
// CChainSegmentIndex (once also called CParallelMatchRun): the feature groups of an edge set, one
// per chain of a selection whose per-chain list is not empty, in the order of the selection. Each
// group names its chain, the chain's list and whether the chain is closed, in which case the group
// wraps around. The groups are read by position or in order through one cursor.
#pragma once

#include <cstdint>

#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

class CEdgeChain;
class CEdgeSegment;
class CEdgeSegmentList;

// The lists' blocks come from the block pools (one list per chain, made again by every find).
using CChainSegmentLists = CObjArray<CPooledArray<CEdgeSegment*>>;

// Groups the segments of a list by their chains' indices (lists sized to the largest index + 1;
// a segment without a chain or with a negative chain index is left out).
void BuildChainSegmentLists(const CEdgeSegmentList& segments, CChainSegmentLists& lists);

// One feature group: a chain and its segments in chain order (the per-chain list, not owned).
struct CChainSegmentGroup {
  const CEdgeChain* chain = nullptr;
  const CGrowArray<CEdgeSegment*>* segments = nullptr;
  std::uint8_t closed = 0;  // the chain's closed flag is 1

  std::int64_t GetCount() const noexcept { return segments->GetSize(); }
  CEdgeSegment* operator[](std::int64_t i) const noexcept { return (*segments)[i]; }
};

class CChainSegmentIndex {
 public:
  // One group for each chain of the selection whose per-chain list (lists at the chain's index)
  // is not empty. A chain whose index lies outside the lists has none. The lists must outlive the
  // groups and must not be resized while the groups are read.
  CChainSegmentIndex(const CChainSegmentLists& lists, const CGrowArray<CEdgeChain*>& chains);
  virtual ~CChainSegmentIndex() = default;
  CChainSegmentIndex(const CChainSegmentIndex&) = delete;
  CChainSegmentIndex& operator=(const CChainSegmentIndex&) = delete;

  std::int64_t GetCount() const noexcept { return m_groups.GetSize(); }
  const CChainSegmentGroup& operator[](std::int64_t i) const noexcept { return m_groups[i]; }
  // The group of the chain with the given index, null when it has none: the first such group,
  // through a table by chain index made with the groups (the chains keep their indices while the
  // groups are read: their lists are found by them). An index outside the lists is searched for.
  const CChainSegmentGroup* FindChain(std::int64_t chainIndex) const noexcept;

  // The cursor back on the first group.
  void ResetCursor() noexcept { m_cursor = 0; }
  // The group at the cursor, the cursor then on the next one; null after the last group.
  const CChainSegmentGroup* Next() noexcept { return m_cursor < m_groups.GetSize() ? &m_groups[m_cursor++] : nullptr; }

 private:
  CGrowArray<CChainSegmentGroup> m_groups;
  std::int64_t m_cursor = 0;
  CGrowArray<std::int64_t> m_groupByChain;  // by chain index: the first group of it, -1 none
};
