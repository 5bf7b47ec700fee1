#include "foundation/memory.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/fatal_message.h"

namespace {

constexpr const char16_t* kFatalMemoryCaption = u"Fatal memory error.";
constexpr const char16_t* kHeapMemoryText = u"Not enough heap memory to process.";
constexpr const char16_t* kBufferMemoryText = u"Not enough buffer memory to process.";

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

int ShowFatalMessage(const char16_t* text, const char16_t* caption, unsigned style) {
  return platform::ShowFatalMessage(text, caption, style);
}

void FatalMemoryExitWithText(const char16_t* text) {
  ShowFatalMessage(text, kFatalMemoryCaption, 0);
  std::exit(1);
}

void FatalMemoryExit() { FatalMemoryExitWithText(kHeapMemoryText); }

void FatalBufferMemoryExit() { FatalMemoryExitWithText(kBufferMemoryText); }

void CheckNotNull(const void* pointer) {
  if (pointer == nullptr) FatalMemoryExit();
}

zor::ZorId CheckHostBufferAllocation(zor::ZorId id) {
  if (id == 0) FatalBufferMemoryExit();
  return id;
}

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
