// CHostBufferPool: host image buffers laid out so that the buffers one model source uses at the
// same time neither start a multiple of 64 KiB apart nor have a row pitch that is a multiple of
// 512 bytes (such buffers, walked in step, would compete for the same cache sets).
//
// The first buffer of an empty pool is allocated directly (over a parent one alignment unit
// wider when its rows would be a multiple of 512 bytes). Every further buffer is created over the
// memory of a taller buffer, at an offset within the extra rows that keeps it away from the
// pooled buffers' 64 KiB alignment. Slot i of the pool is (parents[i], tallBuffers[i],
// pooledBuffers[i]); a slot is free when its pooled and tall entries are 0, and a freed slot is
// taken again by the next allocation (the last free slot first), so the stagger does not grow
// while a source allocates and frees the same buffers pass after pass.
//
// The pool frees host buffers only through Free; its destructor releases the lists alone. It is
// used by one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "zor/types.h"

class CHostBufferPool {
 public:
  // Empty lists (grow step 2); the row alignment and border from the host (system items 2294 and
  // 32769 on the default system, asked again with the default flag when the answer is Z_DEFAULT).
  CHostBufferPool();
  CHostBufferPool(const CHostBufferPool&) = delete;
  CHostBufferPool& operator=(const CHostBufferPool&) = delete;
  ~CHostBufferPool() = default;

  // A new buffer (also written through out by the host call that creates it), or 0 when the host
  // refused; a refusal leaves no host buffer behind and nothing recorded. 0 at once for a size
  // below 1, a type of 0 bytes per pixel, or a host layout without a row alignment. A new buffer
  // is 0 throughout; one taken from the store kept by a find (CKeptHostBuffers) is cleared to 0
  // only with `clear`: without it, it holds what its last user left (for a consumer that writes
  // every pixel it reads first).
  zor::ZorId Alloc(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type,
                   std::int64_t attribute, zor::ZorId* out, bool clear = true);
  // Frees a buffer of this pool and the buffers under it; frees nothing for 0 or a buffer the pool
  // does not hold. Then empties the lists when no slot is in use.
  void Free(zor::ZorId id);
  // The offset, in elements of elementBytes, of the first of the (elementBytes x range) /
  // searchStep candidate addresses base + k searchStep that is not a multiple of 65536 bytes away
  // from a pooled buffer; 0 when there is no candidate or every one conflicts.
  std::int64_t FindStaggerOffset(std::int64_t base, std::int64_t elementBytes, std::int64_t range) const;
  // Whether the identifier is one of the pooled buffers (0 never is).
  bool IsPooled(zor::ZorId id) const noexcept;

  // Bytes per pixel of a type word (1, 2 or 4; 0 for other types) and element bytes of the
  // staggering.
  static std::int64_t PixelBytes(std::int64_t type) noexcept;
  static std::int64_t ElementBytes(std::int64_t type) noexcept;
  // The pitch in bytes that the host gives a buffer of the width: ceil((2 border + w) b /
  // rowAlignment) rowAlignment.
  std::int64_t RowBytes(std::int64_t width, std::int64_t pixelBytes) const noexcept;

  CGrowArray<zor::ZorId> parents;        // per slot: the wider parent of the slot's buffer, or 0
  CGrowArray<zor::ZorId> tallBuffers;    // per slot: the taller buffer under the pooled one, or 0
  CGrowArray<zor::ZorId> pooledBuffers;  // per slot: the buffer handed out, or 0 once freed
  CGrowArray<zor::ZorId> otherBuffers;   // also consulted by the offset search; nothing adds to it
  std::int64_t rowAlignment = 16;        // bytes
  std::int64_t border = 8;               // pixels on each side of a row
  std::int64_t staggerStep = 2048;       // bytes of room per taller buffer
  std::int64_t searchStep = 128;         // bytes between the offsets tried

 private:
  // The parent one alignment unit wider than the width, of the given height.
  zor::ZorId AllocateWiderParent(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type,
                                 std::int64_t attribute, std::int64_t pixelBytes) const;
  zor::ZorId AllocateDirect(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type,
                            std::int64_t attribute, zor::ZorId* out);
  zor::ZorId AllocateStaggered(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type,
                               std::int64_t attribute, zor::ZorId* out);
  bool ConflictsWithPooled(std::int64_t address) const;
};
