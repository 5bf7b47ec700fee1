// Direct colours 0x40BBGGRR and the sample value they give each band.
#include <cmath>
#include <cstdint>

#include "host/graphics_access.h"

namespace zor::detail {

namespace {
constexpr double kDirectFirst = 0x40000000;
constexpr double kDirectLast = 0x40FFFFFF;
}  // namespace

bool IsDirectColour(double value) {
  return value >= kDirectFirst && value <= kDirectLast && value == std::floor(value);
}

void DirectColourParts(double colour, int* red, int* green, int* blue) {
  const auto bits = static_cast<std::uint32_t>(colour);
  *red = static_cast<int>(bits & 0xFF);
  *green = static_cast<int>(bits >> 8 & 0xFF);
  *blue = static_cast<int>(bits >> 16 & 0xFF);
}

double BandValue(double colour, ZorInt64 band, ZorInt64 bands) {
  if (!IsDirectColour(colour)) return colour;
  int parts[3] = {0, 0, 0};
  DirectColourParts(colour, &parts[0], &parts[1], &parts[2]);
  if (bands > 1 && band >= 0 && band < 3) return parts[band];
  // The mean of three non-negative integers, rounded half away from zero.
  return std::round((parts[0] + parts[1] + parts[2]) / 3.0);
}

}  // namespace zor::detail
