// CSearchTargetRecord: the record of a target's segments that a search-mode-1 find builds on its
// stack and the candidate stage fills.
#pragma once

#include <cstdint>

#include "foundation/array_2d.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "foundation/search_record.h"

class CSearchTargetRecord : public CSearchRecord {
 public:
  CSearchTargetRecord() { CSearchTargetRecord::Clear(); }
  ~CSearchTargetRecord() override = default;

  // CSearchRecord::Clear, the three counters 0, and the per-model slots and the two arrays after
  // them emptied. The later arrays and the worker bins keep their contents.
  void Clear() {
    CSearchRecord::Clear();
    m_counters[0] = m_counters[1] = m_counters[2] = 0;
    m_modelSlots.SetSize(0);
    m_firstValues.SetSize(0);
    m_secondValues.SetSize(0);
  }

  CObjArray<CGrowArray<std::uint64_t>>& ModelSlots() noexcept { return m_modelSlots; }
  CGrowArray<std::uint64_t>& FirstValues() noexcept { return m_firstValues; }
  CGrowArray<std::uint64_t>& SecondValues() noexcept { return m_secondValues; }
  std::int64_t* Counters() noexcept { return m_counters; }
  CGrowArray<std::uint64_t>& LaterValues() noexcept { return m_laterValues; }
  CObjArray<CGrowArray<std::uint64_t>>& LaterSlots() noexcept { return m_laterSlots; }
  CArray2D<std::uint64_t>& WorkerBins() noexcept { return m_workerBins; }

 private:
  CObjArray<CGrowArray<std::uint64_t>> m_modelSlots;
  CGrowArray<std::uint64_t> m_firstValues;
  CGrowArray<std::uint64_t> m_secondValues;
  std::int64_t m_counters[3] = {0, 0, 0};
  CGrowArray<std::uint64_t> m_laterValues;
  CObjArray<CGrowArray<std::uint64_t>> m_laterSlots;
  CArray2D<std::uint64_t> m_workerBins;
};
