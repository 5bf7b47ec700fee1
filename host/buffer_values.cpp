// Regions of samples in and out, ramps, and colour triples written into a buffer's bands.
#include <cmath>
#include <cstring>
#include <vector>

#include "host/buffer_access.h"
#include "host/internal.h"
#include "zor/buffers.h"

namespace zor {

// Only band 0 is read, and the rows land in data packed, without the buffer's padding. The bounds
// test subtracts instead of adding, so a huge x or sizeX cannot overflow: with 100 columns, x = 90
// and sizeX = 20, 90 > 80 refuses the call.
bool GetBufferRegion(ZorId buffer, ZorInt64 x, ZorInt64 y, ZorInt64 sizeX, ZorInt64 sizeY, void* data) {
  ZOR_COUNT_CALL(125);
  const auto image = detail::LookUpBuffer(buffer);
  if (image == nullptr || data == nullptr || sizeX < 1 || sizeY < 1 || x < 0 || y < 0 || x > image->sizeX - sizeX ||
      y > image->sizeY - sizeY)
    return false;
  const auto rowBytes = static_cast<std::size_t>(sizeX * image->sampleBytes);
  auto* out = static_cast<std::byte*>(data);
  for (ZorInt64 row = 0; row < sizeY; ++row, out += rowBytes)
    std::memcpy(out, image->Row(0, y + row) + x * image->sampleBytes, rowBytes);
  return true;
}

bool GenerateRamp(ZorId buffer, ZorInt64 startIndex, double startValue, ZorInt64 endIndex, double endValue) {
  ZOR_COUNT_CALL(195);
  const auto image = detail::LookUpBuffer(buffer);
  if (image == nullptr || startIndex < 0 || endIndex < startIndex || endIndex >= image->sizeX ||
      !std::isfinite(startValue) || !std::isfinite(endValue))
    return false;
  // Both end indices belong to the ramp. Indices 4 to 8 with values 10 to 50 give n = 5 and 10,
  // 20, 30, 40, 50; a single index takes startValue, which avoids dividing by n - 1 = 0.
  const ZorInt64 n = endIndex - startIndex + 1;
  std::vector<double> ramp(static_cast<std::size_t>(n));
  for (ZorInt64 i = 0; i < n; ++i) {
    ramp[static_cast<std::size_t>(i)] =
        n == 1 ? startValue : startValue + (endValue - startValue) * static_cast<double>(i) / static_cast<double>(n - 1);
  }
  // The same ramp serves each row of each band; WriteRow rounds and clamps it to the sample kind.
  for (ZorInt64 band = 0; band < image->bands; ++band)
    for (ZorInt64 y = 0; y < image->sizeY; ++y) detail::WriteRow(*image, band, y, startIndex, n, ramp.data());
  detail::MarkModified(*image);
  return true;
}

namespace detail {

// PutBufferData with kTransferRgbTriples.
bool PutRgbTriples(ZorId buffer, ZorInt64 band, const void* data, std::size_t bytes) {
  const auto image = LookUpBuffer(buffer);
  if (image == nullptr || data == nullptr || band != kAllBands || image->bands < 3 ||
      bytes != static_cast<std::size_t>(3 * image->sizeX * image->sizeY))
    return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::vector<double> row(static_cast<std::size_t>(image->sizeX));
  for (ZorInt64 b = 0; b < 3; ++b) {
    for (ZorInt64 y = 0; y < image->sizeY; ++y) {
      // Points at component b of the row's first triple, and the inner loop steps by 3. For a
      // width of 4, row 1 and b = 2 start at byte 14, and x = 1 reads byte 17. Bands from 3 on
      // keep their samples.
      const std::uint8_t* pixel = in + 3 * y * image->sizeX + b;
      for (ZorInt64 x = 0; x < image->sizeX; ++x) row[static_cast<std::size_t>(x)] = pixel[3 * x];
      WriteRow(*image, b, y, 0, image->sizeX, row.data());
    }
  }
  MarkModified(*image);
  return true;
}

}  // namespace detail
}  // namespace zor
