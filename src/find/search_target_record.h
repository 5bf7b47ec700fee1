// CSearchTargetRecord: the record of a target's segments that a search-mode-1 find builds on its
// stack and the candidate stage fills: the target's pieces and box, per model search record a
// slot of segment records, the per-model counts and the worker bins (the schedule by which the
// level search hands the heaviest records out).
#pragma once

#include <cstdint>

#include "foundation/array_2d.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "foundation/search_record.h"

class CEdgeSegment;
class CSegmentRecord;

class CSearchTargetRecord : public CSearchRecord {
 public:
  using CRecordSlot = CGrowArray<CSegmentRecord*>;

  CSearchTargetRecord() { CSearchTargetRecord::Clear(); }
  ~CSearchTargetRecord() override = default;

  // Ready: the record holds pieces.
  void Validate() override { m_valid = m_pieces.GetSize() > 0 ? 1 : 0; }

  // CSearchRecord::Clear, the three counters 0, and the per-model slots and the two arrays after
  // them emptied. The later arrays and the worker bins keep their contents.
  void Clear() {
    CSearchRecord::Clear();
    m_counters[0] = m_counters[1] = m_counters[2] = 0;
    m_modelSlots.SetSize(0);
    m_firstValues.SetSize(0);
    m_secondValues.SetSize(0);
  }

  // What a new candidate stage starts from: the pieces, the slots, the worker bins and the active
  // counts emptied (storage released) and the counts 0.
  void Reset() {
    m_pieces.SetSize(0);
    m_modelSlots.SetSize(0);
    m_workerBins.SetDimensions(0, 0, false);
    m_firstValues.SetSize(0);
    m_counters[0] = m_counters[1] = m_counters[2] = 0;
  }

  // The model count n: the active counts sized to n, the second per-model array sized to n and
  // zeroed.
  void SetModelCount(std::int64_t n) {
    m_counters[0] = n;
    m_firstValues.SetSize(n);
    m_secondValues.SetSize(n);
    m_secondValues.Fill(0);
  }
  // bins worker bins (zeroed), and every slot sized to the number of segment records.
  void SetBinCount(std::int64_t bins) {
    m_workerBins.SetDimensions(bins > 0 ? 1 : 0, bins > 0 ? bins : 0, false);
    m_workerBins.Fill(0);
    for (CRecordSlot& slot : m_modelSlots) slot.SetSize(m_counters[1]);
  }

  // ---- Access -----------------------------------------------------------------------------------

  CGrowArray<CEdgeSegment*>& Pieces() noexcept { return m_pieces; }
  const CGrowArray<CEdgeSegment*>& Pieces() const noexcept { return m_pieces; }
  std::int64_t* TargetBox() noexcept { return m_box; }
  const std::int64_t* TargetBox() const noexcept { return m_box; }
  bool IsReady() const noexcept { return m_valid != 0; }

  std::int64_t GetModelCount() const noexcept { return m_counters[0]; }
  std::int64_t GetSegmentRecordCount() const noexcept { return m_counters[1]; }
  void SetSegmentRecordCount(std::int64_t n) noexcept { m_counters[1] = n; }
  // The active record count of one model index (0 beyond the array; setting beyond it does
  // nothing).
  std::int64_t GetActiveCount(std::int64_t model) const noexcept {
    return model >= 0 && model < m_firstValues.GetSize() ? m_firstValues[model] : 0;
  }
  void SetActiveCount(std::int64_t model, std::int64_t count) noexcept {
    if (model >= 0 && model < m_firstValues.GetSize()) m_firstValues[model] = count;
  }

  // The worker bins: one count per bin, the current bin and its advance (staying at the last).
  std::int64_t GetBinCount() const noexcept { return m_workerBins.GetRows() > 0 ? m_workerBins.GetColumns() : 0; }
  std::uint64_t& Bin(std::int64_t bin) noexcept { return *m_workerBins.At(0, bin); }
  std::uint64_t GetBin(std::int64_t bin) const noexcept { return *m_workerBins.At(0, bin); }
  std::int64_t GetCurrentBin() const noexcept { return m_counters[2]; }
  // Moves to the next bin (staying at the last); answers the bin before the move.
  std::int64_t AdvanceBin() noexcept {
    const std::int64_t old = m_counters[2];
    if (old + 1 < GetBinCount()) m_counters[2] = old + 1;
    return old;
  }

  CObjArray<CRecordSlot>& ModelSlots() noexcept { return m_modelSlots; }
  const CObjArray<CRecordSlot>& ModelSlots() const noexcept { return m_modelSlots; }
  CGrowArray<std::int64_t>& FirstValues() noexcept { return m_firstValues; }
  CGrowArray<std::int64_t>& SecondValues() noexcept { return m_secondValues; }
  std::int64_t* Counters() noexcept { return m_counters; }
  CGrowArray<std::uint64_t>& LaterValues() noexcept { return m_laterValues; }
  CObjArray<CRecordSlot>& LaterSlots() noexcept { return m_laterSlots; }
  CArray2D<std::uint64_t>& WorkerBins() noexcept { return m_workerBins; }

  // ---- What the level search reads (the target-segment cursor and the candidate queue): per
  // model the segments in serving order (the model's slot) with their number (the model's active
  // count), and the step schedule (the worker bins: the number of segments served per step) with
  // its current step. Every index is checked: a model or a step beyond the arrays has nothing.
  std::int64_t ServedModelCount() const noexcept { return m_modelSlots.GetSize(); }
  std::int64_t ServedSegmentCount(std::int64_t model) const noexcept {
    if (model < 0 || model >= m_modelSlots.GetSize() || model >= m_firstValues.GetSize()) return 0;
    const std::int64_t listed = m_firstValues[model];
    const std::int64_t held = m_modelSlots[model].GetSize();
    return listed < 0 ? 0 : (listed < held ? listed : held);
  }
  CSegmentRecord* ServedSegment(std::int64_t model, std::int64_t index) const noexcept {
    if (index < 0 || index >= ServedSegmentCount(model)) return nullptr;
    return m_modelSlots[model][index];
  }
  // The number of segments of the current step (0 without a schedule or beyond it).
  std::int64_t CurrentStepEntry() const noexcept {
    const std::int64_t step = GetCurrentBin();
    return step >= 0 && step < GetBinCount() ? static_cast<std::int64_t>(GetBin(step)) : 0;
  }

 private:
  CObjArray<CRecordSlot> m_modelSlots;       // per model search record
  CGrowArray<std::int64_t> m_firstValues;    // per model index: the active record count
  CGrowArray<std::int64_t> m_secondValues;   // per model index
  std::int64_t m_counters[3] = {0, 0, 0};    // model count, segment records, current bin
  CGrowArray<std::uint64_t> m_laterValues;
  CObjArray<CRecordSlot> m_laterSlots;       // per model index
  CArray2D<std::uint64_t> m_workerBins;      // one row: a record count per bin
  CGrowArray<CEdgeSegment*> m_pieces;        // the target's pieces, not owned
  std::int64_t m_box[4] = {0, 0, 0, 0};      // min x, min y, max x, max y
};
