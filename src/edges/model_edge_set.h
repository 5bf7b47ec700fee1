// CModelEdgeSet: the edge data of one model at one pyramid level, the payload of a context's
// lists of model edge sets (built in place in each list node, the sentinel included, and destroyed
// with the node). It shares its model's edge chains, which a find hands on to its result, and
// carries a validity code: 0 when the set is usable.
#pragma once

#include <cstdint>

#include "edges/chains/chain_list.h"

class CModelEdgeSet {
 public:
  CModelEdgeSet() = default;
  CModelEdgeSet(const CModelEdgeSet&) = delete;
  CModelEdgeSet& operator=(const CModelEdgeSet&) = delete;
  virtual ~CModelEdgeSet() = default;

  CSharedChainList& Chains() noexcept { return m_chains; }
  const CSharedChainList& Chains() const noexcept { return m_chains; }
  std::int64_t GetValidity() const noexcept { return m_validity; }
  void SetValidity(std::int64_t code) noexcept { m_validity = code; }
  bool IsValid() const noexcept { return m_validity == 0; }

 private:
  CSharedChainList m_chains;
  std::int64_t m_validity = 0;
};
