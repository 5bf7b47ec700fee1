// The one helper for storage that carries spare bytes to start on an alignment: a block of
// n + alignment - 1 bytes holds n bytes from its first aligned address.
#pragma once

#include <cstdint>

// Bytes a block needs beyond its payload to hold it aligned to `alignment` (a power of two).
inline constexpr std::uint64_t AlignmentSlack(std::uint64_t alignment) { return alignment - 1; }

// The first address at or after `block` that is a multiple of `alignment` (a power of two), as a
// T*.
template <typename T>
T* AlignUp(const void* block, std::uintptr_t alignment = 8) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<T*>((address + alignment - 1) & ~(alignment - 1));
}
