// CChainFeature: one piece of an edge chain that the preparation of an edge set cuts (its chain,
// the indices of its first and last point, its length and its position in the feature list), and
// CChainFeatureList, the list of all features of an edge set, shared among its owners.
//
// A feature whose start index is above its end index wraps over the end of a closed chain: it
// covers the points from its start to the chain's last point and from the first point to its end.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/linked_list.h"

class CEdgeChain;

struct CChainFeature {
  CEdgeChain* chain = nullptr;  // not owned
  std::int64_t startIndex = 0;  // point indices into the chain
  std::int64_t endIndex = 0;
  double length = 0.0;
  std::int64_t index = 0;  // position in the feature list
};

// The features in list order. Pointers to features stay valid until the list grows: whoever
// fills the list fills it first, then hands out pointers (per-chain lists, feature groups).
class CChainFeatureList {
 public:
  CChainFeatureList() {
    m_features.SetGrowStep(1);
    m_features.SetGrowMultiplier(2);
  }
  CChainFeatureList(const CChainFeatureList&) = delete;
  CChainFeatureList& operator=(const CChainFeatureList&) = delete;

  // Makes room for count features without moving the ones present later.
  void Reserve(std::int64_t count) { m_features.Reserve(count); }
  // A new feature at the end carrying its index.
  CChainFeature& Append() {
    const std::int64_t index = m_features.GetSize();
    CChainFeature* feature = m_features.AddCount(1);
    *feature = CChainFeature{};
    feature->index = index;
    return *feature;
  }
  void Clear() { m_features.SetSize(0); }

  std::int64_t GetCount() const noexcept { return m_features.GetSize(); }
  bool IsEmpty() const noexcept { return m_features.IsEmpty(); }
  CChainFeature& operator[](std::int64_t index) noexcept { return m_features[index]; }
  const CChainFeature& operator[](std::int64_t index) const noexcept { return m_features[index]; }
  CChainFeature* begin() noexcept { return m_features.begin(); }
  CChainFeature* end() noexcept { return m_features.end(); }
  const CChainFeature* begin() const noexcept { return m_features.begin(); }
  const CChainFeature* end() const noexcept { return m_features.end(); }

 private:
  CGrowArray<CChainFeature> m_features;
};

// The feature list shared among owners; the last owner destroys it.
using CSharedFeatureList = CSharedObjectRef<CChainFeatureList>;

// The features of one chain, in chain order (not owned).
using CFeaturePtrArray = CGrowArray<CChainFeature*>;
