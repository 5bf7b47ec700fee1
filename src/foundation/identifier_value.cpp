/*
 * Converts a double to a 64-bit identifier, testing the limits first because an out-of-range cast
 * is undefined behaviour.
 */
#include "foundation/identifier_value.h"

#include <cmath>
#include <limits>

zor::ZorId IdentifierFromDouble(double value) {
  if (std::isnan(value) || value <= -9223372036854773760.0) return std::numeric_limits<zor::ZorId>::min();
  if (value >= 9223372036854773760.0) return std::numeric_limits<zor::ZorId>::max();
  return static_cast<zor::ZorId>(value);
}
