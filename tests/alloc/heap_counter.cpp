// The process's heap blocks, counted: every block taken from the heap while counting is on (any
// thread) adds to the counters. A plain build replaces malloc and its kin, which count and then let
// the C library's own functions answer; a sanitizer build installs a hook that the sanitizer's
// allocator calls after each block it hands out.
#include "heap_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_blocks{0};
std::atomic<std::uint64_t> g_bytes{0};
std::atomic<std::uint64_t> g_largest{0};

inline void Count(std::size_t size) {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  std::uint64_t largest = g_largest.load(std::memory_order_relaxed);
  while (size > largest && !g_largest.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
  }
}

}  // namespace

#if ZKEL_HEAP_COUNTER_HOOKED

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

void OnAllocate(const volatile void*, std::size_t size) { Count(size); }
void OnFree(const volatile void*) {}

// Installed while the process starts, before any test starts a thread.
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;

}  // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {
constexpr bool g_hooked = true;
}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
  Count(size);
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  Count(count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept {
  Count(size);
  return __libc_realloc(block, size);
}

void free(void* block) noexcept { __libc_free(block); }

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  Count(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  Count(size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  Count(size);
  void* taken = __libc_memalign(alignment, size);
  if (taken == nullptr) return 12;  // ENOMEM
  *block = taken;
  return 0;
}

}  // extern "C"

#endif

namespace zkeltest {

bool HeapCounting() { return g_hooked; }

CHeapCount::CHeapCount() {
  g_blocks.store(0);
  g_bytes.store(0);
  g_largest.store(0);
  g_counting.store(true);
}

CHeapCount::~CHeapCount() { g_counting.store(false); }

std::uint64_t CHeapCount::Blocks() const { return g_blocks.load(); }
std::uint64_t CHeapCount::Bytes() const { return g_bytes.load(); }
std::uint64_t CHeapCount::Largest() const { return g_largest.load(); }

}  // namespace zkeltest
