// CBandPartition: the split of an image into bands of whole rows or of whole columns, for the
// band drivers of the recursive filters.
//
// A partition splits one direction only; every band spans the whole other direction. The user
// constructs it with the image's width and height, sets the direction, minimum band, step and
// band count by assignment, asks GetBandCount how many bands the extent allows, sets the band
// count and calls AllocBuffers once; the tasks of a pass then find band i at entry
// (i AND index mask) of the four band arrays. A split partition is read-only and may be read by
// any number of tasks at once.
//
// Up to 8 bands the arrays live inside the partition; above 8 each array takes a heap block of
// capacity x 8 + 7 bytes (the module's allocation: heap exhaustion ends the process).
#pragma once

#include <cstdint>

// Signed 64-bit entries held in an inline storage of 8 entries or in a heap block.
struct CBandArray {
  static constexpr std::uint64_t kInlineEntries = 8;

  std::int64_t* data = nullptr;       // first entry; null while the array is empty
  unsigned char* heapBlock = nullptr;  // null when the entries live in the inline storage
  std::int64_t storage[kInlineEntries] = {};
};

class CBandPartition {
 public:
  static constexpr std::uint32_t kRowBands = 0;     // the height is split
  static constexpr std::uint32_t kColumnBands = 2;  // the width is split

  CBandPartition();
  CBandPartition(std::int64_t width, std::int64_t height);
  // Selects the overlapping windows when evenSplit is 0 (no driver uses that mode).
  CBandPartition(std::int64_t width, std::int64_t height, std::int64_t windowX, std::int64_t windowY,
                 std::uint8_t evenSplit);
  ~CBandPartition();
  CBandPartition(const CBandPartition&) = delete;
  CBandPartition& operator=(const CBandPartition&) = delete;

  // The largest useful band count along the direction, at least 1.
  std::int64_t GetBandCount() const;
  // Sets capacity and index mask from the band count (at least 1), sizes the four arrays and
  // fills them.
  void AllocBuffers();
  // Fills the arrays for the band count: `split*` receive the split extent, `whole*` start 0 and
  // the other extent for every band.
  void SplitExtent(std::int64_t extent, std::int64_t otherExtent, std::int64_t step, std::int64_t window,
                   std::int64_t anchor, std::int64_t* splitStarts, std::int64_t* splitLengths,
                   std::int64_t* wholeStarts, std::int64_t* wholeLengths) const;
  // Releases the heap blocks of the four arrays; the arrays are empty afterwards.
  void FreeBuffers();

  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t minimumBandX = 1;
  std::int64_t minimumBandY = 1;
  std::int64_t stepX = 1;
  std::int64_t stepY = 1;
  std::int64_t bandCount = 1;
  std::uint32_t direction = kRowBands;
  std::uint8_t evenSplit = 1;
  std::int64_t windowX = 0;
  std::int64_t windowY = 0;
  std::int64_t anchorX = 0;
  std::int64_t anchorY = 0;
  std::uint64_t indexMask = 0;
  std::uint64_t capacity = 0;
  CBandArray rowStarts;
  CBandArray heights;
  CBandArray columnStarts;
  CBandArray widths;

 private:
  void SizeArrays(std::uint64_t newCapacity);
};
