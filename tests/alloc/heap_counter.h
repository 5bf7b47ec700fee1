// Counts the blocks the process takes from the heap (malloc and its kin, which the allocation
// operators call too) while a CHeapCount lives, on every thread. Not available under the address
// and thread sanitizers, which replace the allocation functions themselves: HeapCounting() says.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZKEL_HEAP_COUNTER 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZKEL_HEAP_COUNTER 0
#else
#define ZKEL_HEAP_COUNTER 1
#endif
#else
#define ZKEL_HEAP_COUNTER 1
#endif

namespace zkeltest {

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
