/*
 * Counts the non-null items that are active; with none, the old reciprocal stays, avoiding
 * division by zero.
 */
#include "matching/chain_correspondence.h"

void CChainCorrespondence::CountActiveItems() noexcept {
  std::int64_t count = 0;
  for (const CCorrespondenceItem* item : items) {
    if (item != nullptr && item->active != 0) ++count;
  }
  activeCount = count;
  if (count >= 1) activeReciprocal = 1.0 / static_cast<double>(count);
}
