// The module's global allocation and release operators (foundation/memory.h). They live in their
// own object, so that a library holding a copy of the module's objects can leave them out.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "foundation/memory.h"

namespace {

// malloc, or the fatal stop. A zero-byte request asks for one byte, so that it always yields a
// distinct non-null block.
void* AllocateOrStop(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) FatalMemoryExit();
  return block;
}

// Over-aligned blocks come from posix_memalign; they are released with free like the others.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  std::size_t align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  void* block = nullptr;
  if (posix_memalign(&block, align, size == 0 ? 1 : size) != 0) return nullptr;
  return block;
}

void* AllocateAlignedOrStop(std::size_t size, std::align_val_t alignment) {
  void* block = AllocateAligned(size, alignment);
  if (block == nullptr) FatalMemoryExit();
  return block;
}

}  // namespace

// The module's allocation operators.

void* operator new(std::size_t size) { return AllocateOrStop(size); }
void* operator new[](std::size_t size) { return AllocateOrStop(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrStop(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrStop(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

// The module's release operators: free, null ignored; the second arguments are not needed.

void operator delete(void* block) noexcept {
  if (block != nullptr) std::free(block);
}
void operator delete[](void* block) noexcept {
  if (block != nullptr) std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete[](block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete[](block); }
void operator delete(void* block, std::align_val_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::align_val_t) noexcept { operator delete[](block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { operator delete[](block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  operator delete[](block);
}
