#include "find/angle_step_image.h"

std::int32_t LargestRowCellScalar(const std::int32_t* row, std::int64_t width, std::int32_t m) noexcept {
  for (std::int64_t x = 0; x < width; ++x) m = row[x] > m ? row[x] : m;
  return m;
}

void ShiftedRowCountsScalar(const std::int32_t* in, std::uint16_t* out, std::int64_t width, std::int32_t shift) noexcept {
  for (std::int64_t x = 0; x < width; ++x) {
    const std::int32_t d = in[x] > shift ? in[x] - shift : 0;
    out[x] = static_cast<std::uint16_t>(d > 65535 ? 65535 : d);
  }
}
