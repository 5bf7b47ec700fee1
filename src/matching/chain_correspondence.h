// CChainCorrespondence: a small set of chain correspondences that the candidate pipeline and the
// model preprocessing fill: two arrays of 64-bit values and a list of items, each with an active
// byte, whose active ones are counted (with the reciprocal of the count). The builders give the
// values and the items their meaning; the set owns neither the items nor what they point to.
#pragma once

#include <cstdint>

#include "foundation/block_pool.h"
#include "foundation/grow_array.h"

// The part of an item that the set reads.
struct CCorrespondenceItem {
  std::uint8_t active = 0;
};

// The sets come from a free list kept across finds (CPooledObject), and so do the blocks of their
// arrays (CPooledArray): a find that builds as many sets as an earlier one takes no heap block
// for them.
class CChainCorrespondence : public CPooledObject<CChainCorrespondence> {
 public:
  CChainCorrespondence() = default;
  virtual ~CChainCorrespondence() = default;
  CChainCorrespondence(const CChainCorrespondence&) = delete;
  CChainCorrespondence& operator=(const CChainCorrespondence&) = delete;

  // The active count becomes the number of items whose active byte is set; with at least one,
  // the reciprocal becomes 1 / count (otherwise it keeps its value).
  void CountActiveItems() noexcept;

  // ---- Per-model arrays of the candidate stage ---------------------------------------------------
  // firstValues and secondValues hold one value per model index; the second is the model's budget.

  // Both per-model arrays sized to n and zeroed.
  void SetModelCount(std::int64_t n) {
    firstValues.SetSize(n, false, true);
    firstValues.Fill(0);
    secondValues.SetSize(n, false, true);
    secondValues.Fill(0);
  }
  // The budget of one model index (nothing for an index beyond the arrays); 0 when unset.
  void SetBudget(std::int64_t model, std::int64_t budget) noexcept {
    if (model >= 0 && model < secondValues.GetSize()) secondValues[model] = budget;
  }
  std::int64_t GetBudget(std::int64_t model) const noexcept {
    return model >= 0 && model < secondValues.GetSize() ? secondValues[model] : 0;
  }

  // Members, in order.
  CPooledArray<std::int64_t> firstValues;
  CPooledArray<std::int64_t> secondValues;
  std::int64_t value = 0;
  CPooledArray<CCorrespondenceItem*> items;  // not owned
  std::int64_t activeCount = 0;
  double activeReciprocal = 0.0;
  std::int64_t extra = 0;

  // The record list: the records of one run along a chain, in order (target segment records, or
  // the model features of one chain direction), not owned; AddRecord appends one and counts it.
  void AddRecord(void* record) {
    records.Append(record);
    ++recordCount;
  }
  CPooledArray<void*> records;
  std::int64_t recordCount = 0;
  std::uint8_t closed = 0;          // the chain is closed
  double largestTurnFactor = 0.0;   // over the records
  std::int64_t modelIndex = 0;
  std::int64_t chainPosition = 0;   // the chain's position in its edge set
};
