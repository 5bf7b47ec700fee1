// Orders items by a 64-bit weight, heaviest first, items of equal weight in the order given (the
// order of a stable sort): a radix sort of each item's distance below the heaviest weight, a byte
// a pass, only as many passes as the largest distance has bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

template <typename Payload>
struct CWeightedItem {
  std::uint64_t key;  // the weight's bits when handed in; the distance below the heaviest after
  Payload payload;
};

// Sorts the items (their keys the bits of their signed weights); `scratch` is working storage.
// Answers the heaviest weight (the smallest int64 for no items).
template <typename Payload>
std::int64_t SortHeaviestFirst(std::vector<CWeightedItem<Payload>>& items, std::vector<CWeightedItem<Payload>>& scratch) {
  std::int64_t heaviest = std::numeric_limits<std::int64_t>::min();
  for (const CWeightedItem<Payload>& item : items) heaviest = std::max(heaviest, static_cast<std::int64_t>(item.key));
  // heaviest - w in unsigned arithmetic: exact, as it lies in [0, 2^64).
  std::uint64_t largest = 0;
  for (CWeightedItem<Payload>& item : items) {
    item.key = static_cast<std::uint64_t>(heaviest) - item.key;
    largest = std::max(largest, item.key);
  }
  scratch.resize(items.size());
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += 8) {
    std::size_t starts[257] = {};
    for (const CWeightedItem<Payload>& item : items) ++starts[((item.key >> shift) & 0xff) + 1];
    for (int d = 0; d < 256; ++d) starts[d + 1] += starts[d];
    for (const CWeightedItem<Payload>& item : items) scratch[starts[(item.key >> shift) & 0xff]++] = item;
    items.swap(scratch);
  }
  return heaviest;
}
