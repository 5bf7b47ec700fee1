// The kind records of the target's straight pieces: CFeatureRecord (kind 4), the base, and
// CSegmentRecord (kind 8), one straight piece of a matching chain seen in one direction, the
// element of a target edge set's shared work-item array.
#pragma once

#include <cstdint>

#include "find/chain_correspondence.h"
#include "foundation/grow_array.h"
#include "numerics/geometry.h"

class CFeatureRecord {
 public:
  CFeatureRecord() noexcept = default;
  virtual ~CFeatureRecord() = default;
  virtual std::int64_t Kind() const noexcept { return 4; }

  const void* ownerCorrespondence = nullptr;
  std::int64_t index = 0;
  std::uint8_t enabled = 1;
  std::uint8_t enabledForSomeModel = 1;
  std::uint8_t tested = 0;

 protected:
  CFeatureRecord(const CFeatureRecord&) noexcept = default;
  CFeatureRecord& operator=(const CFeatureRecord&) noexcept = default;
};

class CSegmentRecord : public CFeatureRecord {
 public:
  CSegmentRecord() {
    pairScores.SetGrowStep(1);
    weights.SetGrowStep(1);
  }
  // The weights, then the pair scores, then the base part.
  ~CSegmentRecord() override = default;
  std::int64_t Kind() const noexcept override { return 8; }

  const std::int64_t* currentModel = nullptr;
  std::uint8_t flags[2] = {0, 0};
  CGrowArray<std::int64_t> pairScores;
  CGrowArray<std::int64_t> weights;
  std::int64_t bestModel = 0;

  // ---- The record as the level search's target segment (read and written by the target-segment
  // cursor, the candidate queue and the evaluator's coverage marks). The two flags are the taken
  // flag (set by the cursor) and the consumed flag (set when an accepted occurrence claims the
  // segment). The optional per-model counters are those of the owner correspondence: its first
  // per-model array counts the uses, its second holds the allowances; the pair scores are the
  // per-model marks. Every model index is checked: an index beyond an array reads as absent.
  CPoint2D ends[2] = {{0.0, 0.0}, {0.0, 0.0}};  // where this direction starts and ends
  double segmentLength = 0.0;

  const CPoint2D& StartPoint() const noexcept { return ends[0]; }
  const CPoint2D& EndPoint() const noexcept { return ends[1]; }
  double GetSegmentLength() const noexcept { return segmentLength; }
  bool IsTaken() const noexcept { return flags[0] != 0; }
  void SetTaken() noexcept { flags[0] = 1; }
  bool IsConsumed() const noexcept { return flags[1] != 0; }
  void SetConsumed(bool consumed) noexcept { flags[1] = consumed ? 1 : 0; }
  // The weight for a model (0 beyond the weights).
  std::int64_t WeightFor(std::int64_t model) const noexcept {
    return model >= 0 && model < weights.GetSize() ? weights[model] : 0;
  }
  // The per-model counters, or null when the segment has none.
  CChainCorrespondence* GetCounters() const noexcept {
    return const_cast<CChainCorrespondence*>(static_cast<const CChainCorrespondence*>(ownerCorrespondence));
  }
  // The use count and the allowance for a model (0 without counters).
  std::int64_t UseCountFor(std::int64_t model) const noexcept {
    const CChainCorrespondence* counters = GetCounters();
    return counters != nullptr && model >= 0 && model < counters->firstValues.GetSize() ? counters->firstValues[model]
                                                                                          : 0;
  }
  std::int64_t AllowanceFor(std::int64_t model) const noexcept {
    const CChainCorrespondence* counters = GetCounters();
    return counters != nullptr && model >= 0 && model < counters->secondValues.GetSize()
               ? counters->secondValues[model]
               : 0;
  }
  // The mark for a model: 1 when the segment has no counters for it.
  std::int64_t MarkFor(std::int64_t model) const noexcept {
    return HasCountersFor(model) ? pairScores[model] : 1;
  }
  // Raises the use count and the mark for a model, once: only while the mark is 0.
  void MarkUsedBy(std::int64_t model) noexcept {
    if (!HasCountersFor(model) || pairScores[model] != 0) return;
    GetCounters()->firstValues[model] += 1;
    pairScores[model] += 1;
  }
  bool HasCountersFor(std::int64_t model) const noexcept {
    const CChainCorrespondence* counters = GetCounters();
    return counters != nullptr && model >= 0 && model < counters->firstValues.GetSize() &&
           model < counters->secondValues.GetSize() && model < pairScores.GetSize();
  }
};

using CFeatureSetRecord = CSegmentRecord;
using CFindModelRecord = CSegmentRecord;

// The record as the level search offers it.
using CTargetSegment = CSegmentRecord;
