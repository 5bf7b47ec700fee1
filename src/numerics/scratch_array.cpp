// Inline and heap room of CScratchArray.
#include "numerics/scratch_array.h"

#include <cstdlib>

#include "foundation/memory.h"

namespace {

double* AlignUp(void* p) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
  return reinterpret_cast<double*>((address + 7) & ~static_cast<std::uintptr_t>(7));
}

}  // namespace

double* CScratchArray::InlineData() const noexcept {
  return AlignUp(const_cast<unsigned char*>(m_inline));
}

double* CScratchArray::Allocate(std::int64_t n) {
  if (n < kInlineCount + 1) {
    UseInline();
    return m_data;
  }
  return AllocateHeap(n);
}

double* CScratchArray::AllocateHeap(std::int64_t n) {
  std::size_t bytes = 0;
  if (n < 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(n), sizeof(double), &bytes) ||
      __builtin_add_overflow(bytes, std::size_t{7}, &bytes)) {
    FatalMemoryExit();
  }
  Release();
  m_heapBlock = std::malloc(bytes);
  if (m_heapBlock == nullptr) FatalMemoryExit();
  m_data = AlignUp(m_heapBlock);
  return m_data;
}

void CScratchArray::UseInline() noexcept { m_data = InlineData(); }

void CScratchArray::Release() noexcept {
  if (m_heapBlock != nullptr) {
    std::free(m_heapBlock);
    m_heapBlock = nullptr;
    // The data must not keep pointing into the freed block.
    UseInline();
  }
}
