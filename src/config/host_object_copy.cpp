/*
 * Copies through the host's inquire, read, control and write calls: the source's size and address
 * come first, then the destination is made ready, and a size and pointer pair hands over the
 * bytes.
 */
#include "config/host_object_copy.h"

#include <cstdint>
#include <memory>

#include "zor/data_objects.h"

namespace {

// Destinations of this kind never grow by themselves.
constexpr zor::ZorInt64 kFixedKind = 1000;

}  // namespace

void CopyHostObjectData(zor::ZorId source, zor::ZorId destination) {
  const zor::ZorInt64 size = zor::InquireObject(source, zor::kDataItemSize);
  // An empty source leaves the destination as it is, old contents included.
  if (size <= 0) return;
  auto address = static_cast<std::uintptr_t>(zor::InquireObject(source, zor::kDataItemAddress));
  std::unique_ptr<std::uint8_t[]> block;
  if (address == 0) {
    // Not addressable: the bytes are read into a block of our own.
    block.reset(new std::uint8_t[static_cast<std::size_t>(size)]);
    zor::ReadObject(source, zor::kDataReadContents, -1, block.get());
    address = reinterpret_cast<std::uintptr_t>(block.get());
  }
  const zor::ZorInt64 capacity = zor::InquireObject(destination, zor::kDataItemCapacity);
  const zor::ZorInt64 kind = zor::InquireObject(destination, zor::kDataItemKind);
  // A fixed-kind or non-growing destination with capacity 100 is resized for 150 bytes, but left
  // alone for 80.
  if ((kind == kFixedKind || zor::InquireObject(destination, zor::kDataItemGrowsItself) == 0) && capacity < size) {
    zor::ControlObject(destination, zor::kDataControlResize, size);
  }
  zor::ControlObject(destination, zor::kDataItemSize, size);
  const zor::DataBlock pair{size, reinterpret_cast<const void*>(address)};
  zor::WriteObject(destination, zor::kDataWriteContents, -1, &pair);
}
