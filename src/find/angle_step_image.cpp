#include "find/angle_step_image.h"

std::int32_t LargestRowCellScalar(const std::int32_t* row, std::int64_t width, std::int32_t m) noexcept {
  for (std::int64_t x = 0; x < width; ++x) m = row[x] > m ? row[x] : m;
  return m;
}

void ShiftedRowCountsScalar(const std::int32_t* in, std::uint16_t* out, std::int64_t width, std::int32_t shift) noexcept {
  for (std::int64_t x = 0; x < width; ++x) {
    // In 64 bits: the difference never wraps, and no compiler may fold the two bounds into one
    // 32-bit expression whose wrap it then ignores (clang 14 turned the former form into a wrong
    // 65535 for cells far below a large shift).
    const std::int64_t d = static_cast<std::int64_t>(in[x]) - shift;
    out[x] = static_cast<std::uint16_t>(d <= 0 ? 0 : (d > 65535 ? 65535 : d));
  }
}

std::int32_t CountedRowLargestScalar(const std::int32_t* in, std::uint16_t* out, std::int64_t width,
                                     std::int32_t m) noexcept {
  for (std::int64_t x = 0; x < width; ++x) {
    const std::int32_t c = in[x];
    m = c > m ? c : m;
    out[x] = static_cast<std::uint16_t>(c <= 0 ? 0 : (c > 65535 ? 65535 : c));
  }
  return m;
}
