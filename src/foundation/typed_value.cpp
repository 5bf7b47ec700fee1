/*
 * Converts values between doubles or 64-bit integers and the element type of a cursor's buffer. A
 * write goes through StoreDouble or StoreInt64 at byteSize, and a read through LoadDouble or
 * LoadInt64 at position. Since position counts elements during writing and bytes during reading,
 * ToReadCursor must come between the two. ElementTypeSize gates both directions: a type of size 0
 * is neither written nor read.
 */
#include "foundation/typed_value.h"

#include <cstring>
#include <limits>

namespace {

// 0x43DFFFFFFFFFFFFE: the 64-bit saturation bound, two steps of a double below 2^63.
constexpr double kInt64Bound = 9223372036854773760.0;

// Copying the bytes lets an element lie at an address that is not aligned for T, which a cast
// pointer would not allow.
template <typename T>
void Store(std::uint8_t* at, T value) noexcept {
  std::memcpy(at, &value, sizeof(T));
}

template <typename T>
T Load(const std::uint8_t* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// Stores one double converted to the element type at `at` (not a string type, not size 0).
void StoreDouble(std::uint8_t* at, std::int64_t type, double value) noexcept {
  switch (type) {
    case kTypeInt8: Store(at, DoubleToInt8(value)); break;
    case kTypeUInt8: Store(at, DoubleToUInt8(value)); break;
    case kTypeInt16: Store(at, DoubleToInt16(value)); break;
    case kTypeInt32: Store(at, DoubleToInt32(value)); break;
    case kTypeFloat: Store(at, DoubleToFloat(value)); break;
    case kTypeDouble: Store(at, value); break;
    case kTypeInt64:
    case kTypeIdentifier: Store(at, DoubleToInt64(value)); break;
    default: break;
  }
}

// Stores one 64-bit integer: the low-order bits for the narrow integers, the nearest value for
// float and double, the value itself for the 64-bit types.
void StoreInt64(std::uint8_t* at, std::int64_t type, std::int64_t value) noexcept {
  switch (type) {
    case kTypeInt8:
    // Integers wrap here where doubles saturate: 300 is stored as the byte 44, while StoreDouble
    // would store 127 or 255.
    case kTypeUInt8: Store(at, static_cast<std::uint8_t>(value)); break;
    case kTypeInt16: Store(at, static_cast<std::uint16_t>(value)); break;
    case kTypeInt32: Store(at, static_cast<std::uint32_t>(value)); break;
    case kTypeFloat: Store(at, Int64ToFloat(value)); break;
    case kTypeDouble: Store(at, Int64ToDouble(value)); break;
    case kTypeInt64:
    case kTypeIdentifier: Store(at, value); break;
    default: break;
  }
}

// A string is read one 16-bit unit at a time as an unsigned number, so the unit 0xFFFF gives
// 65535.0. 64-bit integers beyond 2^53 may be rounded to the nearest double.
double LoadDouble(const std::uint8_t* at, std::int64_t type) noexcept {
  switch (type) {
    case kTypeInt8: return Int8ToDouble(Load<std::int8_t>(at));
    case kTypeUInt8: return UInt8ToDouble(Load<std::uint8_t>(at));
    case kTypeInt16: return Int16ToDouble(Load<std::int16_t>(at));
    case kTypeString: return UInt16ToDouble(Load<std::uint16_t>(at));
    case kTypeInt32: return Int32ToDouble(Load<std::int32_t>(at));
    case kTypeFloat: return FloatToDouble(Load<float>(at));
    case kTypeDouble: return Load<double>(at);
    case kTypeInt64:
    case kTypeIdentifier: return Int64ToDouble(Load<std::int64_t>(at));
    default: return 0.0;
  }
}

std::int64_t LoadInt64(const std::uint8_t* at, std::int64_t type) noexcept {
  switch (type) {
    case kTypeInt8: return Int8ToInt64(Load<std::int8_t>(at));
    case kTypeUInt8: return Load<std::uint8_t>(at);
    case kTypeInt16: return Int16ToInt64(Load<std::int16_t>(at));
    case kTypeString: return Load<std::uint16_t>(at);
    case kTypeInt32: return Int32ToInt64(Load<std::int32_t>(at));
    // Widening a float to double is exact, so floats follow the same saturation as doubles: 1e30
    // gives the largest 64-bit integer.
    case kTypeFloat: return DoubleToInt64(FloatToDouble(Load<float>(at)));
    case kTypeDouble: return DoubleToInt64(Load<double>(at));
    case kTypeInt64:
    case kTypeIdentifier: return Load<std::int64_t>(at);
    default: return 0;
  }
}

}  // namespace

std::int64_t ElementTypeSize(std::int64_t elementType) noexcept {
  switch (elementType) {
    case kTypeInt8:
    case kTypeUInt8: return 1;
    case kTypeInt16:
    case kTypeString: return 2;
    case kTypeInt32:
    case kTypeFloat: return 4;
    case kTypeDouble:
    case kTypeInt64:
    case kTypeIdentifier: return 8;
    default: return 0;
  }
}

std::int8_t DoubleToInt8(double value) noexcept {
  // The bounds are tested before the cast because casting a double that does not fit the integer
  // type is undefined. Inside them the cast truncates: 126.9 gives 126 and -0.9 gives 0.
  if (value < -128.0 || value != value) return -128;
  if (value >= 127.0) return 127;
  return static_cast<std::int8_t>(value);
}

std::uint8_t DoubleToUInt8(double value) noexcept {
  // Negative fractions are caught here too, so -0.5 gives 0 just as -7.0 does.
  if (value < 0.0 || value != value) return 0;
  if (value >= 255.0) return 255;
  return static_cast<std::uint8_t>(value);
}

std::int16_t DoubleToInt16(double value) noexcept {
  if (value < -32768.0 || value != value) return -32768;
  if (value >= 32767.0) return 32767;
  return static_cast<std::int16_t>(value);
}

std::int32_t DoubleToInt32(double value) noexcept {
  // Both 32-bit bounds are exact as doubles, so these comparisons involve no rounding.
  if (value < -2147483648.0 || value != value) return std::numeric_limits<std::int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::int64_t DoubleToInt64(double value) noexcept {
  if (value >= kInt64Bound) return std::numeric_limits<std::int64_t>::max();
  // Not-a-number fails this comparison and the one above, and so reaches the last return without
  // being cast.
  if (value > -kInt64Bound) return static_cast<std::int64_t>(value);
  return std::numeric_limits<std::int64_t>::min();  // also not-a-number
}

void CTypedValueCursor::WriteDoubles(const double* values, std::int64_t n) noexcept {
  const std::int64_t size = ElementTypeSize(elementType);
  if (n < 1 || size == 0) return;
  // The values are ignored for a string: n = 5 still adds one terminator, so byteSize grows by 2
  // and position by 1.
  if (elementType == kTypeString) {
    if (data != nullptr) Store<std::uint16_t>(data + byteSize, 0);
    byteSize += 2;
    position += 1;
    return;
  }
  if (data != nullptr) {
    // byteSize stays fixed during the loop, so element i lands i * size bytes after the old end.
    for (std::int64_t i = 0; i < n; ++i) StoreDouble(data + byteSize + i * size, elementType, values[i]);
  }
  // The counters move with a null buffer as well, so a counting pass yields the size needed: three
  // doubles give byteSize 24 and position 3.
  byteSize += n * size;
  position += n;
}

void CTypedValueCursor::WriteInt64s(const std::int64_t* values, std::int64_t n) noexcept {
  const std::int64_t size = ElementTypeSize(elementType);
  if (n < 1 || size == 0) return;
  if (elementType == kTypeString) {
    if (data != nullptr) Store<std::uint16_t>(data + byteSize, 0);
    byteSize += 2;
    position += 1;
    return;
  }
  if (data != nullptr) {
    // Same layout as WriteDoubles, but the integers do not pass through double, so 64-bit targets
    // keep all their bits.
    for (std::int64_t i = 0; i < n; ++i) StoreInt64(data + byteSize + i * size, elementType, values[i]);
  }
  byteSize += n * size;
  position += n;
}

std::int64_t CTypedValueCursor::RemainingElements() const noexcept {
  const std::int64_t size = ElementTypeSize(elementType);
  if (size == 0 || data == nullptr || position >= byteSize) return 0;
  // The division drops a partial element at the end: 10 bytes held as 32-bit integers count as 2
  // elements.
  return (byteSize - position) / size;
}

std::int64_t CTypedValueCursor::ReadDoubles(double* out, std::int64_t n) noexcept {
  const std::int64_t size = ElementTypeSize(elementType);
  const std::int64_t available = RemainingElements();
  // Clamping keeps the read inside the held bytes. With 16 bytes of doubles, position 8 and n = 3,
  // one value is read, position becomes 16 and 8 is returned.
  if (n > available) n = available;
  if (n < 1) return 0;
  for (std::int64_t i = 0; i < n; ++i) out[i] = LoadDouble(data + position + i * size, elementType);
  position += n * size;
  return n * size;
}

std::int64_t CTypedValueCursor::ReadInt64s(std::int64_t* out, std::int64_t n) noexcept {
  const std::int64_t size = ElementTypeSize(elementType);
  const std::int64_t available = RemainingElements();
  if (n > available) n = available;
  if (n < 1) return 0;
  // Floats and doubles are truncated and saturated on the way out, while 64-bit integers come
  // through unchanged.
  for (std::int64_t i = 0; i < n; ++i) out[i] = LoadInt64(data + position + i * size, elementType);
  position += n * size;
  return n * size;
}
