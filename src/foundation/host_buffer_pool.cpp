/*
 * Hands out host image buffers whose start addresses and row pitches are chosen to avoid certain
 * spacings, and takes them back. Alloc first tries the kept store, if there is one, then creates
 * the buffer directly when the lists are empty and staggered otherwise. The three slot lists are
 * indexed together, so they must grow and be emptied together. A pooled buffer may lie over the
 * memory of a tall buffer or a parent, so Free releases it first and the parent last.
 */
#include "foundation/host_buffer_pool.h"

#include <cmath>

#include "foundation/kept_host_buffers.h"
#include "zor/buffers.h"
#include "zor/settings.h"

namespace {

constexpr std::int64_t kSignFlag = 0x8000000;
constexpr std::int64_t kFloatFlag = 0x40000000;
constexpr std::int64_t kPitchMultipleToAvoid = 512;  // bytes
constexpr std::int64_t kAlignmentToAvoid = 0xFFFF;   // low bits of a 64 KiB multiple
// Over memory: the address is a host address, the pitch counts samples.
constexpr std::int64_t kOverMemoryFlags = zor::kCreatePitchSamples | zor::kCreateHostAddress;

// The system answer of an item, asked again with the default flag when it answers Z_DEFAULT.
std::int64_t LayoutAnswer(std::int64_t item) {
  std::int64_t answer = zor::InquireSystem(zor::kDefaultSystem, item);
  if (answer == zor::kDefault) answer = zor::InquireSystem(zor::kDefaultSystem, item | zor::kDefault);
  return answer;
}

void* HostAddress(zor::ZorId buffer) {
  return reinterpret_cast<void*>(zor::InquireBuffer(buffer, zor::kBufferHostAddress));
}

// Zeroing the variable makes a second call do nothing and, for a list entry, clears that part of
// the slot.
void FreeIfSet(zor::ZorId& id) {
  if (id != 0) zor::FreeBuffer(id);
  id = 0;
}

}  // namespace

// The host's answers replace the defaults 16 and 8. They are not checked here: Alloc refuses every
// request when the alignment is below 1 or the border is negative.
CHostBufferPool::CHostBufferPool() {
  for (CGrowArray<zor::ZorId>* list : {&parents, &tallBuffers, &pooledBuffers, &otherBuffers}) list->SetGrowStep(2);
  rowAlignment = LayoutAnswer(zor::kSystemRowAlignment);
  border = LayoutAnswer(zor::kSystemRowBorder);
}

// The sign flag does not change the size: 8 gives 1 with or without it. For 32 bits the float flag
// is accepted only together with the sign flag; with the float flag alone the answer is 0 and
// Alloc refuses the type.
std::int64_t CHostBufferPool::PixelBytes(std::int64_t type) noexcept {
  const std::int64_t unsignedType = type & ~kSignFlag;
  if (unsignedType == 8) return 1;
  if (unsignedType == 16) return 2;
  if ((unsignedType & ~kFloatFlag) == 32 && type != (kFloatFlag | 32)) return 4;
  return 0;
}

// Shifting by 3 turns bits into bytes but moves the flags down too, so they are masked off at
// their shifted places: 16 with the sign flag gives 2.
std::int64_t CHostBufferPool::ElementBytes(std::int64_t type) noexcept {
  return (type >> 3) & ~((kSignFlag | kFloatFlag) >> 3);
}

// With alignment 16 and border 8, a row of 640 one-byte pixels takes ceil(656 / 16) x 16 = 656
// bytes, while one of 496 takes exactly 512, a pitch to avoid.
std::int64_t CHostBufferPool::RowBytes(std::int64_t width, std::int64_t pixelBytes) const noexcept {
  const double units =
      std::ceil(static_cast<double>((2 * border + width) * pixelBytes) / static_cast<double>(rowAlignment));
  return static_cast<std::int64_t>(units) * rowAlignment;
}

bool CHostBufferPool::IsPooled(zor::ZorId id) const noexcept {
  if (id == 0) return false;
  for (const zor::ZorId pooled : pooledBuffers) {
    if (pooled == id) return true;
  }
  return false;
}

zor::ZorId CHostBufferPool::Alloc(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type,
                                  std::int64_t attribute, zor::ZorId* out, bool clear) {
  // These tests also protect later divisions: by the alignment in RowBytes, and by the width and
  // element size in AllocateStaggered.
  if (sizeX < 1 || sizeY < 1 || PixelBytes(type) == 0 || ElementBytes(type) == 0 || rowAlignment < 1 || border < 0) {
    return 0;
  }
  if (CKeptHostBuffers* kept = CKeptHostBuffers::Current()) {
    CKeptHostBuffers::CSlot request;
    request.system = system;
    request.sizeX = sizeX;
    request.sizeY = sizeY;
    request.type = type;
    request.attribute = attribute;
    request.first = tallBuffers.IsEmpty();
    request.clear = clear;
    CKeptHostBuffers::CSlot slot;
    if (kept->Take(request, slot)) {
      std::int64_t free = -1;
      if (!request.first) {
        for (std::int64_t i = pooledBuffers.GetSize() - 1; i >= 0; --i) {
          if (pooledBuffers[i] == 0 && tallBuffers[i] == 0) {
            free = i;
            break;
          }
        }
      }
      if (free >= 0) {
        parents[free] = slot.parent;
        tallBuffers[free] = slot.tall;
        pooledBuffers[free] = slot.pooled;
      } else {
        parents.Append(slot.parent);
        tallBuffers.Append(slot.tall);
        pooledBuffers.Append(slot.pooled);
      }
      kept->Remember(request, slot.pooled);
      if (out != nullptr) *out = slot.pooled;
      return slot.pooled;
    }
    const zor::ZorId id = request.first ? AllocateDirect(system, sizeX, sizeY, type, attribute, out)
                                        : AllocateStaggered(system, sizeX, sizeY, type, attribute, out);
    if (id != 0) kept->Remember(request, id);
    return id;
  }
  if (tallBuffers.IsEmpty()) return AllocateDirect(system, sizeX, sizeY, type, attribute, out);
  return AllocateStaggered(system, sizeX, sizeY, type, attribute, out);
}

zor::ZorId CHostBufferPool::AllocateWiderParent(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY,
                                                std::int64_t type, std::int64_t attribute,
                                                std::int64_t pixelBytes) const {
  // For 496 one-byte pixels the row takes 512 bytes, so the parent's width becomes (16 + 512) / 1
  // - 16 = 512, whose row takes 528 bytes and is no longer a multiple of 512.
  const std::int64_t width = (rowAlignment + RowBytes(sizeX, pixelBytes)) / pixelBytes - 2 * border;
  return zor::AllocateBuffer(system, width, sizeY, type, attribute);
}

zor::ZorId CHostBufferPool::AllocateDirect(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY,
                                           std::int64_t type, std::int64_t attribute, zor::ZorId* out) {
  const std::int64_t b = PixelBytes(type);
  zor::ZorId parent = 0;
  zor::ZorId id = 0;
  if (RowBytes(sizeX, b) % kPitchMultipleToAvoid != 0) {
    id = zor::AllocateBuffer(system, sizeX, sizeY, type, attribute, out);
  } else {
    parent = AllocateWiderParent(system, sizeX, sizeY, type, attribute, b);
    if (parent != 0) {
      id = zor::CreateBufferOnMemory(system, sizeX, sizeY, type, attribute, kOverMemoryFlags,
                                     zor::InquireBuffer(parent, zor::kBufferPitch), HostAddress(parent), out);
    }
    // A parent whose overlying buffer was refused is in no slot yet, so Free could not release it
    // later.
    if (id == 0) FreeIfSet(parent);
  }
  if (id == 0) return 0;
  parents.Append(parent);
  // A 0 is still an entry: it makes the list non-empty, which sends the next Alloc to the
  // staggered path.
  tallBuffers.Append(0);
  pooledBuffers.Append(id);
  return id;
}

zor::ZorId CHostBufferPool::AllocateStaggered(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY,
                                              std::int64_t type, std::int64_t attribute, zor::ZorId* out) {
  const std::int64_t b = PixelBytes(type);
  const std::int64_t e = ElementBytes(type);
  std::int64_t slot = -1;
  for (std::int64_t i = pooledBuffers.GetSize() - 1; i >= 0; --i) {
    if (pooledBuffers[i] == 0 && tallBuffers[i] == 0) {
      slot = i;
      break;
    }
  }
  // Room grows by staggerStep bytes per existing slot, free ones included. With one slot and 640
  // one-byte pixels, 2048 / 640 = 3, plus 1, gives 4 extra rows: 2560 bytes, or 20 addresses to
  // try at 128 bytes apart.
  const std::int64_t extraRows = (staggerStep * tallBuffers.GetSize() / e) / sizeX + 1;
  const std::int64_t rowBytes = RowBytes(sizeX, b);
  zor::ZorId parent = 0;
  zor::ZorId tall = 0;
  std::int64_t rowPixels = sizeX;
  if (rowBytes % kPitchMultipleToAvoid != 0) {
    tall = zor::AllocateBuffer(system, sizeX, sizeY + extraRows, type, attribute);
  } else {
    parent = AllocateWiderParent(system, sizeX, sizeY + extraRows, type, attribute, b);
    if (parent != 0) {
      tall = zor::CreateBufferOnMemory(system, sizeX, sizeY + extraRows, type, attribute, kOverMemoryFlags,
                                       zor::InquireBuffer(parent, zor::kBufferPitch), HostAddress(parent));
    }
    // Counts the longer rows of the wider parent as room for the search: 513 pixels instead of 496
    // in the 512-byte case.
    rowPixels = rowBytes / b + 1;
  }
  if (tall == 0) {
    FreeIfSet(parent);
    return 0;
  }
  const std::int64_t base = zor::InquireBuffer(tall, zor::kBufferHostAddress);
  if (slot >= 0) {
    parents[slot] = parent;
    tallBuffers[slot] = tall;
  } else {
    parents.Append(parent);
    tallBuffers.Append(tall);
    // Stays 0 until the buffer exists, so the offset search skips this slot while the three lists
    // keep the same length.
    pooledBuffers.Append(0);
    slot = pooledBuffers.GetSize() - 1;
  }
  const std::int64_t pitch = zor::InquireBuffer(tall, zor::kBufferPitch);
  const std::int64_t offset = FindStaggerOffset(base, e, rowPixels * extraRows);
  auto* address = reinterpret_cast<void*>(base + offset * e);
  const zor::ZorId id =
      zor::CreateBufferOnMemory(system, sizeX, sizeY, type, attribute, kOverMemoryFlags, pitch, address, out);
  if (id == 0) {
    // Nothing would ever free the slot's buffers: free them now and leave the slot free.
    FreeIfSet(tallBuffers[slot]);
    FreeIfSet(parents[slot]);
    return 0;
  }
  pooledBuffers[slot] = id;
  return id;
}

bool CHostBufferPool::ConflictsWithPooled(std::int64_t address) const {
  for (const CGrowArray<zor::ZorId>* list : {&pooledBuffers, &otherBuffers}) {
    for (const zor::ZorId id : *list) {
      if (id == 0) continue;
      const std::int64_t other = zor::InquireBuffer(id, zor::kBufferHostAddress);
      // Subtracting the smaller address from the larger as unsigned values avoids signed overflow.
      // Equal addresses conflict, and so does a distance of 131072; 131200 does not, since its low
      // 16 bits are 128.
      const std::uint64_t distance = address >= other ? static_cast<std::uint64_t>(address) - static_cast<std::uint64_t>(other)
                                                      : static_cast<std::uint64_t>(other) - static_cast<std::uint64_t>(address);
      if ((distance & kAlignmentToAvoid) == 0) return true;
    }
  }
  return false;
}

std::int64_t CHostBufferPool::FindStaggerOffset(std::int64_t base, std::int64_t elementBytes,
                                                std::int64_t range) const {
  if (elementBytes < 1 || searchStep < 1) return 0;
  const std::int64_t candidates = (elementBytes * range) / searchStep;
  for (std::int64_t k = 0; k < candidates; ++k) {
    // If a pooled buffer lies exactly 65536 bytes from base, k = 0 conflicts. Unless another
    // buffer conflicts there, k = 1 is taken: 128 bytes, which is offset 32 for 4-byte elements.
    if (!ConflictsWithPooled(base + k * searchStep)) return (k * searchStep) / elementBytes;
  }
  return 0;
}

void CHostBufferPool::Free(zor::ZorId id) {
  if (id != 0) {
    for (std::int64_t i = 0; i < pooledBuffers.GetSize(); ++i) {
      if (pooledBuffers[i] != id) continue;
      CKeptHostBuffers* kept = CKeptHostBuffers::Current();
      CKeptHostBuffers::CSlot slot;
      if (kept != nullptr && kept->Recall(id, slot)) {
        slot.parent = parents[i];
        slot.tall = tallBuffers[i];
        slot.pooled = id;
        kept->Keep(slot);
        // The three buffers have gone to the store, so the slot is cleared without freeing them on
        // the host.
        pooledBuffers[i] = 0;
        tallBuffers[i] = 0;
        parents[i] = 0;
        break;
      }
      FreeIfSet(pooledBuffers[i]);
      FreeIfSet(tallBuffers[i]);
      FreeIfSet(parents[i]);
      break;
    }
  }
  // Also reached for 0 and for unknown identifiers. A single slot in use keeps all the entries;
  // emptying the lists sends the next Alloc back to the direct path.
  for (std::int64_t i = 0; i < pooledBuffers.GetSize(); ++i) {
    if (pooledBuffers[i] != 0 || tallBuffers[i] != 0 || parents[i] != 0) return;
  }
  parents.SetSize(0);
  tallBuffers.SetSize(0);
  pooledBuffers.SetSize(0);
}
