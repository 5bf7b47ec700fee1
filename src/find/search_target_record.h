// CSearchTargetRecord: the record of a target's segments that a search-mode-1 find builds on its
// stack and the candidate stage fills.
#pragma once

#include <cstdint>

#include "foundation/array_2d.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "foundation/search_record.h"

class CSegmentRecord;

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

  // ---- What the level search reads (the target-segment cursor and the candidate queue): per
  // model the segments in serving order (the model's slot) with their number (the model's active
  // count), and the step schedule (the worker bins: the number of segments served per step) with
  // its current step. Every index is checked: a model or a step beyond the arrays has nothing.
  std::int64_t ServedModelCount() const noexcept { return m_modelSlots.GetSize(); }
  std::int64_t ServedSegmentCount(std::int64_t model) const noexcept {
    if (model < 0 || model >= m_modelSlots.GetSize() || model >= m_firstValues.GetSize()) return 0;
    const std::int64_t listed = static_cast<std::int64_t>(m_firstValues[model]);
    const std::int64_t held = m_modelSlots[model].GetSize();
    return listed < 0 ? 0 : (listed < held ? listed : held);
  }
  CSegmentRecord* ServedSegment(std::int64_t model, std::int64_t index) const noexcept {
    if (index < 0 || index >= ServedSegmentCount(model)) return nullptr;
    return AsSegmentRecord(m_modelSlots[model][index]);
  }
  std::int64_t StepCount() const noexcept { return m_workerBins.GetSize(); }
  std::int64_t CurrentStep() const noexcept { return m_currentStep; }
  // The number of segments of the current step (0 without a schedule).
  std::int64_t CurrentStepEntry() const noexcept {
    return m_currentStep >= 0 && m_currentStep < m_workerBins.GetSize()
               ? static_cast<std::int64_t>(m_workerBins[m_currentStep])
               : 0;
  }
  // Moves to the next step, staying at the last; answers the step before.
  std::int64_t AdvanceStep() noexcept {
    const std::int64_t old = m_currentStep;
    if (m_currentStep + 1 < m_workerBins.GetSize()) m_currentStep += 1;
    return old;
  }
  void SetCurrentStep(std::int64_t step) noexcept { m_currentStep = step; }

 private:
  CObjArray<CGrowArray<std::uint64_t>> m_modelSlots;
  CGrowArray<std::uint64_t> m_firstValues;
  CGrowArray<std::uint64_t> m_secondValues;
  std::int64_t m_counters[3] = {0, 0, 0};
  CGrowArray<std::uint64_t> m_laterValues;
  CObjArray<CGrowArray<std::uint64_t>> m_laterSlots;
  CArray2D<std::uint64_t> m_workerBins;
  std::int64_t m_currentStep = 0;

  static CSegmentRecord* AsSegmentRecord(std::uint64_t value) noexcept {
    return reinterpret_cast<CSegmentRecord*>(static_cast<std::uintptr_t>(value));
  }
  static CSegmentRecord* AsSegmentRecord(CSegmentRecord* value) noexcept { return value; }
};
