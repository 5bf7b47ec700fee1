// CTypedValueCursor: the carrier of values that cross the control, inquire and result interfaces.
//
// A value crosses as an array of elements of a caller-chosen element type (the +Z_TYPE_ field of
// a control type, bits 36 to 39). Producers append doubles or 64-bit integers to a write cursor,
// which stores each one converted to the cursor's element type, saturating where the conversion
// table says so; consumers read elements back from a read cursor as doubles or 64-bit integers.
//
// The cursor owns nothing: its buffer belongs to the caller and must hold what the receiver
// writes. A write cursor with a null buffer only counts. The position word is the element count
// while the cursor is written and the byte offset of the next element while it is read.
#pragma once

#include <cstdint>

// Element type codes (the +Z_TYPE_ field shifted in place).
inline constexpr std::int64_t kTypeInt8 = 0x1000000000LL;
inline constexpr std::int64_t kTypeInt16 = 0x2000000000LL;
inline constexpr std::int64_t kTypeInt32 = 0x3000000000LL;
inline constexpr std::int64_t kTypeFloat = 0x4000000000LL;
inline constexpr std::int64_t kTypeDouble = 0x5000000000LL;
inline constexpr std::int64_t kTypeInt64 = 0x6000000000LL;
inline constexpr std::int64_t kTypeString = 0x7000000000LL;  // Z_TYPE_STRING, 16-bit units
inline constexpr std::int64_t kTypeIdentifier = 0x8000000000LL;
inline constexpr std::int64_t kTypeUInt8 = 0xA000000000LL;
inline constexpr std::int64_t kTypeFieldMask = 0xF000000000LL;

// Bytes of one element of the type; 0 for a code that names no element type (such a type is
// neither stored nor read).
std::int64_t ElementTypeSize(std::int64_t elementType) noexcept;

// Single-value conversions. Doubles to integers saturate at the type's bounds (not-a-number goes
// to the lowest value, 0 for the unsigned byte) and truncate toward zero inside them.
std::int8_t DoubleToInt8(double value) noexcept;
std::uint8_t DoubleToUInt8(double value) noexcept;
std::int16_t DoubleToInt16(double value) noexcept;
std::int32_t DoubleToInt32(double value) noexcept;
// Saturates from 9223372036854773760.0 upward (two steps of a double below 2^63, so the largest
// double below 2^63 saturates too) and at -9223372036854773760.0 and below; not-a-number gives
// the lowest value.
std::int64_t DoubleToInt64(double value) noexcept;
inline float DoubleToFloat(double value) noexcept { return static_cast<float>(value); }
inline float Int64ToFloat(std::int64_t value) noexcept { return static_cast<float>(value); }
inline double Int64ToDouble(std::int64_t value) noexcept { return static_cast<double>(value); }
inline double Int8ToDouble(std::int8_t value) noexcept { return value; }
inline double UInt8ToDouble(std::uint8_t value) noexcept { return value; }
inline double Int16ToDouble(std::int16_t value) noexcept { return value; }
inline double UInt16ToDouble(std::uint16_t value) noexcept { return value; }
inline double Int32ToDouble(std::int32_t value) noexcept { return value; }
inline double FloatToDouble(float value) noexcept { return value; }
inline std::int64_t Int8ToInt64(std::int8_t value) noexcept { return value; }
inline std::int64_t Int16ToInt64(std::int16_t value) noexcept { return value; }
inline std::int64_t Int32ToInt64(std::int32_t value) noexcept { return value; }

class CTypedValueCursor {
 public:
  // A write cursor over data (null: count only).
  CTypedValueCursor() noexcept = default;
  explicit CTypedValueCursor(void* buffer, std::int64_t type = 0) noexcept
      : data(static_cast<std::uint8_t*>(buffer)), elementType(type) {}

  // A read cursor over one double or one 64-bit identifier.
  void InitDouble(double* value) noexcept { InitSingle(value, kTypeDouble); }
  void InitIdentifier(std::int64_t* value) noexcept { InitSingle(value, kTypeIdentifier); }

  // Turns a written cursor into a read cursor over what was written.
  void ToReadCursor() noexcept { position = 0; }

  // Appends n values converted to the element type and advances byteSize by n elements and
  // position by n. A string cursor appends one empty string (a single 16-bit zero) for any n >= 1.
  // A type of size 0, or n below 1, changes nothing.
  void WriteDoubles(const double* values, std::int64_t n) noexcept;
  void WriteInt64s(const std::int64_t* values, std::int64_t n) noexcept;
  void WriteDouble(double value) noexcept { WriteDoubles(&value, 1); }
  void WriteInt64(std::int64_t value) noexcept { WriteInt64s(&value, 1); }

  // Converts n elements read at the read offset, advances the offset by them and returns the bytes
  // consumed. Elements that the cursor does not hold are neither read nor converted: the output
  // keeps its values there and the offset does not move past them (callers test AtEnd first).
  std::int64_t ReadDoubles(double* out, std::int64_t n) noexcept;
  std::int64_t ReadInt64s(std::int64_t* out, std::int64_t n) noexcept;

  // Nothing left to read.
  bool AtEnd() const noexcept { return position == byteSize; }
  // Moves the read offset by n elements (negative n steps back).
  void Skip(std::int64_t n) noexcept { position += n * ElementTypeSize(elementType); }
  void MarkConsumed() noexcept { position = byteSize; }
  // Where the next element is appended; null for a counting cursor.
  std::uint8_t* WritePointer() const noexcept { return data == nullptr ? nullptr : data + byteSize; }
  // Advances the counters of a write cursor by n elements of width bytes, writing nothing.
  void AdvanceCounters(std::int64_t n, std::int64_t width) noexcept {
    byteSize += n * width;
    position += n;
  }
  // Elements still to read (from the read offset to the end of the data held).
  std::int64_t RemainingElements() const noexcept;

  std::uint8_t* data = nullptr;
  std::int64_t byteSize = 0;     // writing: bytes appended; reading: bytes held
  std::int64_t position = 0;     // writing: elements appended; reading: byte offset
  std::int64_t elementType = 0;  // 0 until the receiver sets it
  std::uint8_t singleOnly = 0;   // the output holds one element only

 private:
  void InitSingle(void* value, std::int64_t type) noexcept {
    data = static_cast<std::uint8_t*>(value);
    byteSize = 8;
    position = 0;
    elementType = type;
  }
};
