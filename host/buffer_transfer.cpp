// The host's own transfer calls of whole buffers or bands as packed bytes.
#include <cstring>

#include "host/buffer_access.h"
#include "host/internal.h"
#include "zor/buffers.h"

namespace zor {
namespace detail {
bool PutRgbTriples(ZorId buffer, ZorInt64 band, const void* data, std::size_t bytes);  // host/buffer_values.cpp
}  // namespace detail
namespace {

// The buffer of a transfer and the bands [*first, *first + *count) it covers; null for an unknown
// buffer, a null data pointer, a band the buffer has not, a control other than the packed one, or
// a byte count other than the packed size.
std::shared_ptr<const detail::BufferImage> TransferImage(ZorId buffer, ZorInt64 control, ZorInt64 band,
                                                         const void* data, std::size_t bytes, ZorInt64* first,
                                                         ZorInt64* count) {
  auto image = detail::LookUpBuffer(buffer);
  if (image == nullptr || data == nullptr || control != kTransferPacked) return nullptr;
  if (band == kAllBands) {
    *first = 0;
    *count = image->bands;
  } else if (band >= 0 && band < image->bands) {
    *first = band;
    *count = 1;
  } else {
    return nullptr;
  }
  if (bytes != static_cast<std::size_t>(*count * image->sizeY * image->sizeX * image->sampleBytes)) return nullptr;
  return image;
}

// Calls copy(row address, packed offset, row bytes) for every row of the bands, in packed order.
template <typename Copy>
void ForEachPackedRow(const detail::BufferImage& image, ZorInt64 first, ZorInt64 count, Copy copy) {
  const auto rowBytes = static_cast<std::size_t>(image.sizeX * image.sampleBytes);
  std::size_t offset = 0;
  for (ZorInt64 b = first; b < first + count; ++b)
    for (ZorInt64 y = 0; y < image.sizeY; ++y, offset += rowBytes) copy(image.Row(b, y), offset, rowBytes);
}

}  // namespace

bool GetBufferData(ZorId buffer, ZorInt64 control, ZorInt64 band, void* data, std::size_t bytes) {
  ZOR_COUNT_CALL(127);
  ZorInt64 first = 0;
  ZorInt64 count = 0;
  auto image = TransferImage(buffer, control, band, data, bytes, &first, &count);
  if (image == nullptr) return false;
  auto* out = static_cast<std::byte*>(data);
  ForEachPackedRow(*image, first, count,
                   [out](const std::byte* row, std::size_t at, std::size_t n) { std::memcpy(out + at, row, n); });
  return true;
}

bool PutBufferData(ZorId buffer, ZorInt64 control, ZorInt64 band, const void* data, std::size_t bytes) {
  ZOR_COUNT_CALL(134);
  if (control == kTransferRgbTriples) return detail::PutRgbTriples(buffer, band, data, bytes);
  ZorInt64 first = 0;
  ZorInt64 count = 0;
  auto image = TransferImage(buffer, control, band, data, bytes, &first, &count);
  if (image == nullptr) return false;
  const auto* in = static_cast<const std::byte*>(data);
  ForEachPackedRow(*image, first, count,
                   [in](std::byte* row, std::size_t at, std::size_t n) { std::memcpy(row, in + at, n); });
  detail::MarkModified(*image);
  return true;
}

}  // namespace zor
