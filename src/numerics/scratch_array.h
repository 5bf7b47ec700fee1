// CScratchArray: a temporary array of doubles that uses inline room for up to 8 values and a heap
// block beyond.
#pragma once

#include <cstdint>

class CScratchArray {
 public:
  static constexpr std::int64_t kInlineCount = 8;

  CScratchArray() noexcept { UseInline(); }
  CScratchArray(const CScratchArray&) = delete;
  CScratchArray& operator=(const CScratchArray&) = delete;
  ~CScratchArray() { Release(); }

  // Room for n doubles: the inline room when n < 9, otherwise a heap block. Taking a new heap
  // block releases the previous one.
  double* Allocate(std::int64_t n);
  // Room for n doubles in a heap block, whatever n.
  double* AllocateHeap(std::int64_t n);
  // Points the data at the inline room (a heap block stays until Release).
  void UseInline() noexcept;
  // Frees the heap block when there is one.
  void Release() noexcept;

  double* Data() noexcept { return m_data; }
  bool UsesHeap() const noexcept { return m_heapBlock != nullptr && m_data != InlineData(); }

  std::int64_t m_word = 0;  // left to the owner; no operation reads or writes it

 private:
  double* InlineData() const noexcept;

  double* m_data = nullptr;
  void* m_heapBlock = nullptr;
  unsigned char m_inline[kInlineCount * sizeof(double) + 7] = {};
};
