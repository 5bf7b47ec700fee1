// Counts the blocks the process takes from the heap (malloc and its kin, which the allocation
// operators call too) while a CHeapCount lives, on every thread. In a plain build the counter puts
// its own allocation functions in front of the C library's; the address and thread sanitizers bring
// allocation functions of their own, and there the counter is the hook they call after every block
// they hand out (the same calls and sizes, none of their shadow memory).
#pragma once

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZKEL_HEAP_COUNTER_HOOKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZKEL_HEAP_COUNTER_HOOKED 1
#else
#define ZKEL_HEAP_COUNTER_HOOKED 0
#endif
#else
#define ZKEL_HEAP_COUNTER_HOOKED 0
#endif

namespace zkeltest {

// Whether the counter counts (it does unless a sanitizer refused its hook).
bool HeapCounting();

// Counting from construction to destruction (one at a time).
class CHeapCount {
 public:
  CHeapCount();
  ~CHeapCount();
  CHeapCount(const CHeapCount&) = delete;
  CHeapCount& operator=(const CHeapCount&) = delete;

  std::uint64_t Blocks() const;
  std::uint64_t Bytes() const;
  std::uint64_t Largest() const;  // the largest single block
};

}  // namespace zkeltest
