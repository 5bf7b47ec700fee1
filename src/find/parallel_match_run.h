// CParallelMatchRun: the feature groups of an edge set, one per selected chain that has features,
// in the order of the selected chains. Each group names the chain's feature list (the edge set's
// per-chain features, not owned) and whether the chain is closed, in which case the group wraps
// around. The groups are read in order through one cursor.
#pragma once

#include <cstdint>

#include "find/chain_feature.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

class CEdgeChain;

struct CFeatureGroup {
  const CFeaturePtrArray* features = nullptr;
  std::uint8_t closed = 0;  // the chain's closed flag is 1
};

class CParallelMatchRun {
 public:
  // One group for each chain of the selection whose per-chain list (perChainFeatures at the
  // chain's index) is not empty. A chain whose index lies outside the per-chain lists has none.
  // The lists must outlive the groups and must not be resized while the groups are read.
  CParallelMatchRun(const CObjArray<CFeaturePtrArray>& perChainFeatures, const CGrowArray<CEdgeChain*>& chains);
  virtual ~CParallelMatchRun() = default;
  CParallelMatchRun(const CParallelMatchRun&) = delete;
  CParallelMatchRun& operator=(const CParallelMatchRun&) = delete;

  std::int64_t GetCount() const noexcept { return m_groups.GetSize(); }
  const CFeatureGroup& operator[](std::int64_t index) const noexcept { return m_groups[index]; }

  // The cursor back on the first group.
  void ResetCursor() noexcept { m_cursor = 0; }
  // The group at the cursor, the cursor then on the next one; null after the last group.
  const CFeatureGroup* Next() noexcept { return m_cursor < m_groups.GetSize() ? &m_groups[m_cursor++] : nullptr; }

 private:
  CGrowArray<CFeatureGroup> m_groups;
  std::int64_t m_cursor = 0;
};
