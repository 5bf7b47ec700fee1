// Inline and heap room of CScratchArray.
#include "numerics/scratch_array.h"

#include <cstdlib>

#include "foundation/aligned_block.h"
#include "foundation/memory.h"

double* CScratchArray::InlineData() const noexcept {
  return AlignUp<double>(m_inline);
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
  // The sign test comes first because the cast would turn -1 into a huge unsigned count. Both the
  // product and the added alignment slack are checked, so bytes cannot wrap round to a small size.
  if (n < 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(n), sizeof(double), &bytes) ||
      __builtin_add_overflow(bytes, std::size_t{AlignmentSlack(8)}, &bytes)) {
    FatalMemoryExit();
  }
  Release();
  m_heapBlock = std::malloc(bytes);
  if (m_heapBlock == nullptr) FatalMemoryExit();
  // m_heapBlock keeps the address malloc returned, since alignment may move m_data past it and
  // free needs the original.
  m_data = AlignUp<double>(m_heapBlock);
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
