/*
 * Divides one extent of an image into bands and records a start and a length for each band in both
 * directions. GetBandCount turns the minimum band and the step into a limit on the count; the
 * caller then stores a bandCount, and AllocBuffers sizes the arrays and has SplitExtent fill them.
 * The arrays reflect the fields as they stood at that call, so a later change of size, step or
 * count needs AllocBuffers again.
 */
#include "edges/recursive/band_partition.h"

#include <cstdint>
#include <initializer_list>

#include "foundation/aligned_block.h"

namespace {

std::int64_t Remainder(std::int64_t a, std::int64_t b) { return a % b; }

void ReleaseArray(CBandArray& array) {
  delete[] array.heapBlock;
  array.heapBlock = nullptr;
  array.data = nullptr;
}

void AllocateArray(CBandArray& array, std::uint64_t entries) {
  if (entries <= CBandArray::kInlineEntries) {
    array.data = array.storage;
    return;
  }
  // The module's allocation never answers null: exhaustion ends the process.
  array.heapBlock = new unsigned char[entries * 8 + AlignmentSlack(8)];
  // The aligned pointer may lie past the start of the block, so heapBlock keeps the address that
  // delete[] needs.
  array.data = AlignUp<std::int64_t>(array.heapBlock);
}

}  // namespace

CBandPartition::CBandPartition() = default;

CBandPartition::CBandPartition(std::int64_t width, std::int64_t height) : width(width), height(height) {}

CBandPartition::CBandPartition(std::int64_t width, std::int64_t height, std::int64_t windowX, std::int64_t windowY,
                               std::uint8_t evenSplit)
    : width(width), height(height), evenSplit(evenSplit), windowX(windowX), windowY(windowY) {}

CBandPartition::~CBandPartition() { FreeBuffers(); }

std::int64_t CBandPartition::GetBandCount() const {
  const bool columns = direction == kColumnBands;
  std::int64_t extent = columns ? width : height;
  const std::int64_t window = columns ? windowX : windowY;
  const std::int64_t minimum = columns ? minimumBandX : minimumBandY;
  const std::int64_t step = columns ? stepX : stepY;
  if (window != 0) extent = extent / window - 1;
  if (step > 1 || minimum > 1) {
    // Rounds the minimum up to a multiple of the step: with step 8, minimum 17 gives 24 - 0 = 24
    // and minimum 16 gives 23 - 7 = 16, so a width of 640 allows 26 or 40 bands.
    const std::int64_t m = (minimum - 1) + step - Remainder(minimum - 1 + step, step);
    extent /= m;
  }
  return extent < 1 ? 1 : extent;
}

void CBandPartition::SizeArrays(std::uint64_t newCapacity) {
  // FreeBuffers leaves capacity as it was, so the null test is what makes a released partition
  // allocate again.
  if (rowStarts.data != nullptr && newCapacity <= capacity) return;
  for (CBandArray* array : {&rowStarts, &heights, &columnStarts, &widths}) {
    ReleaseArray(*array);
    AllocateArray(*array, newCapacity);
  }
}

void CBandPartition::AllocBuffers() {
  const auto n = static_cast<std::uint64_t>(bandCount);
  // A power of two makes the mask work: 5 bands give capacity 8 and mask 7, which passes indices 0
  // to 4 unchanged.
  std::uint64_t newCapacity = 1;
  while (newCapacity < n) newCapacity <<= 1;
  // Must precede the assignment of capacity, because SizeArrays compares the request with the
  // previous one.
  SizeArrays(newCapacity);
  capacity = newCapacity;
  indexMask = newCapacity - 1;
  if (direction == kColumnBands) {
    SplitExtent(width, height, stepX, windowX, anchorX, columnStarts.data, widths.data, rowStarts.data, heights.data);
  } else {
    SplitExtent(height, width, stepY, windowY, anchorY, rowStarts.data, heights.data, columnStarts.data, widths.data);
  }
}

void CBandPartition::SplitExtent(std::int64_t extent, std::int64_t otherExtent, std::int64_t step,
                                 std::int64_t window, std::int64_t anchor, std::int64_t* splitStarts,
                                 std::int64_t* splitLengths, std::int64_t* wholeStarts,
                                 std::int64_t* wholeLengths) const {
  const std::int64_t n = bandCount;
  const std::int64_t q = extent / n;
  const std::int64_t base = q - Remainder(q, step);
  if (evenSplit != 0) {
    // The rest is below n * step, so one extra step for each leading band leaves the last band
    // less than a step. Extent 110 in 3 bands with step 8 has base 32 and rest 14: lengths 40, 32
    // and 38.
    std::int64_t rest = extent - n * base;
    std::int64_t start = 0;
    for (std::int64_t band = 0; band < n - 1; ++band) {
      std::int64_t length = base;
      if (rest >= step) {
        length += step;
        rest -= step;
      }
      splitStarts[band] = start;
      splitLengths[band] = length;
      start += length;
    }
    splitStarts[n - 1] = start;
    splitLengths[n - 1] = base + rest;
  } else {
    // Overlapping windows: neighbouring bands share window - 1 samples.
    for (std::int64_t band = 0; band < n; ++band) {
      if (band == 0) {
        splitStarts[band] = 0;
        splitLengths[band] = window - 1 + base - anchor;
      } else if (band < n - 1) {
        splitStarts[band] = band * base - anchor;
        splitLengths[band] = window - 1 + base;
      } else {
        splitStarts[band] = (n - 1) * base - anchor;
        splitLengths[band] = extent - (n - 1) * base + anchor;
      }
    }
  }
  for (std::int64_t band = 0; band < n; ++band) {
    wholeStarts[band] = 0;
    wholeLengths[band] = otherExtent;
  }
}

void CBandPartition::FreeBuffers() {
  for (CBandArray* array : {&rowStarts, &heights, &columnStarts, &widths}) ReleaseArray(*array);
}
