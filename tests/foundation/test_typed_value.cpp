/*
 * Checks a cursor that walks a buffer of elements of one type and converts them from and to
 * doubles and 64-bit integers. Writing appends at the end and raises both byteSize, in bytes, and
 * position, in elements. Reading starts from a position inside the data and stops where byteSize
 * says it ends, so a written cursor is turned into a read cursor first. Tables of cases pin down
 * the edges of each conversion, and filler values around the data reveal stray writes.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "foundation/typed_value.h"

namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The stored element at the start of buffer, widened to a 64-bit integer as its type holds it.
std::int64_t StoredInteger(const std::uint8_t* buffer, std::int64_t type) {
  // The signed casts matter: byte 0xFB must widen to -5, not 251.
  switch (type) {
    case kTypeInt8: return static_cast<std::int8_t>(buffer[0]);
    case kTypeUInt8: return buffer[0];
    case kTypeInt16: {
      // Copied with memcpy because a byte buffer promises no alignment for wider types.
      std::int16_t v;
      std::memcpy(&v, buffer, 2);
      return v;
    }
    case kTypeInt32: {
      std::int32_t v;
      std::memcpy(&v, buffer, 4);
      return v;
    }
    // Takes the 64-bit integer and identifier types and reads 8 bytes, so the buffer must hold
    // that many even though narrower types use less.
    default: {
      std::int64_t v;
      std::memcpy(&v, buffer, 8);
      return v;
    }
  }
}

struct DoubleToIntegerCase {
  std::int64_t type;
  double value;
  // Expected element after StoredInteger has widened it again.
  std::int64_t stored;
};

TEST(TypedValueCursorTest, WritingDoublesSaturatesAndTruncates) {
  // Values out of range clamp, fractions drop toward zero, and NaN gives the lowest value of a
  // signed type but 0 for kTypeUInt8. So 300.7 becomes 255 or 127, and -127.9 becomes -127. For 64
  // bits the clamp starts slightly inside the range: 2^63 - 2048 already gives the maximum, while
  // 2^63 - 4096 is kept exactly.
  const DoubleToIntegerCase cases[] = {
      {kTypeUInt8, 300.7, 255},
      {kTypeUInt8, -0.5, 0},
      {kTypeUInt8, kNaN, 0},
      {kTypeUInt8, 254.9, 254},
      {kTypeInt8, 300.7, 127},
      {kTypeInt8, -0.5, 0},
      {kTypeInt8, kNaN, -128},
      {kTypeInt8, -128.5, -128},
      {kTypeInt8, -127.9, -127},
      {kTypeInt8, 126.9, 126},
      {kTypeInt16, 40000.0, 32767},
      {kTypeInt16, -32768.9, -32768},
      {kTypeInt16, kNaN, -32768},
      {kTypeInt32, 3e9, 2147483647},
      {kTypeInt32, -2147483648.0, -2147483648LL},
      {kTypeInt32, -3e9, -2147483648LL},
      {kTypeInt32, kNaN, -2147483648LL},
      {kTypeInt32, -7.9, -7},
      {kTypeInt64, 9223372036854774784.0, kI64Max},  // the largest double below 2^63
      {kTypeInt64, 9223372036854773760.0, kI64Max},  // the bound itself
      {kTypeInt64, 9223372036854771712.0, 9223372036854771712LL},
      {kTypeInt64, -9223372036854773760.0, kI64Min},
      {kTypeInt64, -9223372036854771712.0, -9223372036854771712LL},
      {kTypeInt64, kNaN, kI64Min},
      {kTypeInt64, -1.9, -1},
      {kTypeIdentifier, 1e300, kI64Max},
      {kTypeIdentifier, 4294967296.5, 4294967296LL},
  };
  for (const DoubleToIntegerCase& c : cases) {
    // The 0xCC filler makes any write past a narrow element visible to the loop below.
    std::uint8_t buffer[8] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    CTypedValueCursor cursor(buffer, c.type);
    cursor.WriteDouble(c.value);
    EXPECT_EQ(StoredInteger(buffer, c.type), c.stored) << std::hex << c.type << " " << c.value;
    EXPECT_EQ(cursor.byteSize, ElementTypeSize(c.type));
    // Position counts elements, so it is 1 whatever the size of the type.
    EXPECT_EQ(cursor.position, 1);
    // Nothing past the element is touched.
    for (std::int64_t i = ElementTypeSize(c.type); i < 8; ++i) EXPECT_EQ(buffer[i], 0xCC);
  }
}

TEST(TypedValueCursorTest, WritingDoublesToFloatAndDouble) {
  float f[2] = {};
  CTypedValueCursor floats(f, kTypeFloat);
  const double values[2] = {1e300, 0.1};
  // 1e300 is far beyond the largest float and becomes infinity, unlike the integer types, which
  // clamp.
  floats.WriteDoubles(values, 2);
  EXPECT_TRUE(std::isinf(f[0]));  // no clamping
  EXPECT_EQ(f[1], 0.1f);
  EXPECT_EQ(floats.byteSize, 8);
  EXPECT_EQ(floats.position, 2);

  double d = 0.0;
  CTypedValueCursor doubles(&d, kTypeDouble);
  doubles.WriteDouble(-0.125);
  EXPECT_EQ(d, -0.125);
}

struct Int64Case {
  std::int64_t type;
  std::int64_t value;
  std::int64_t stored;
};

TEST(TypedValueCursorTest, WritingInt64KeepsLowBitsOfNarrowTypes) {
  // Integers wrap where doubles would clamp. 4294967554 is 2^32 + 258, so 16 or 32 bits keep 258
  // and 8 bits keep 258 - 256 = 2; 255 in a signed byte reads as -1.
  const Int64Case cases[] = {
      {kTypeInt16, 4294967554LL, 258},
      {kTypeUInt8, 4294967554LL, 2},
      {kTypeInt8, 255, -1},
      {kTypeInt32, 4294967554LL, 258},
      {kTypeInt32, -1, -1},
      {kTypeInt64, kI64Min, kI64Min},
      {kTypeIdentifier, kI64Max, kI64Max},
  };
  for (const Int64Case& c : cases) {
    std::uint8_t buffer[8] = {};
    CTypedValueCursor cursor(buffer, c.type);
    cursor.WriteInt64(c.value);
    EXPECT_EQ(StoredInteger(buffer, c.type), c.stored) << std::hex << c.type;
  }
  double d = 0.0;
  CTypedValueCursor doubles(&d, kTypeDouble);
  // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53. The float case
  // below does the same at 2^24 + 1.
  doubles.WriteInt64((std::int64_t{1} << 53) + 1);
  EXPECT_EQ(d, 9007199254740992.0);  // nearest double
  float f = 0.0f;
  CTypedValueCursor floats(&f, kTypeFloat);
  floats.WriteInt64(16777217);
  EXPECT_EQ(f, 16777216.0f);
}

TEST(TypedValueCursorTest, StringCursorAppendsOneEmptyString) {
  std::uint16_t units[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  CTypedValueCursor cursor(units, kTypeString);
  const double values[3] = {1.0, 2.0, 3.0};
  // Numbers are not formatted as text: the whole call, whatever its count, appends a single zero
  // unit, so byteSize grows by 2 and position by 1.
  cursor.WriteDoubles(values, 3);
  EXPECT_EQ(units[0], 0);
  EXPECT_EQ(units[1], 0xAAAA);
  EXPECT_EQ(cursor.byteSize, 2);
  EXPECT_EQ(cursor.position, 1);
  const std::int64_t ints[2] = {5, 6};
  // Appends after the first terminator, which shows that the write place follows byteSize.
  cursor.WriteInt64s(ints, 2);
  EXPECT_EQ(units[1], 0);
  EXPECT_EQ(cursor.byteSize, 4);
  EXPECT_EQ(cursor.position, 2);
  cursor.WriteDoubles(values, 0);  // n < 1: nothing
  EXPECT_EQ(cursor.byteSize, 4);
  EXPECT_EQ(units[2], 0xAAAA);
}

TEST(TypedValueCursorTest, NullDataOnlyCounts) {
  CTypedValueCursor cursor(nullptr, kTypeInt32);
  const double values[3] = {1.0, 2.0, 3.0};
  // With no buffer the counters still move, so a caller can measure the size needed: three
  // elements here and one below make 4 * 4 = 16 bytes.
  cursor.WriteDoubles(values, 3);
  cursor.WriteInt64(7);
  EXPECT_EQ(cursor.byteSize, 16);
  EXPECT_EQ(cursor.position, 4);
  // Stays null instead of becoming null plus 16 bytes.
  EXPECT_EQ(cursor.WritePointer(), nullptr);
  // The size per element comes from the call, not from the cursor's type: 2 elements of 8 bytes
  // take byteSize from 16 to 32 and position from 4 to 6.
  cursor.AdvanceCounters(2, 8);
  EXPECT_EQ(cursor.byteSize, 32);
  EXPECT_EQ(cursor.position, 6);
}

TEST(TypedValueCursorTest, TypesWithoutSizeChangeNothing) {
  for (std::int64_t type : {std::int64_t{0}, std::int64_t{0x9000000000}, std::int64_t{0xB000000000}}) {
    EXPECT_EQ(ElementTypeSize(type), 0);
    std::uint8_t buffer[8] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    CTypedValueCursor cursor(buffer, type);
    cursor.WriteDouble(5.0);
    cursor.WriteInt64(5);
    EXPECT_EQ(cursor.byteSize, 0);
    EXPECT_EQ(cursor.position, 0);
    for (std::uint8_t b : buffer) EXPECT_EQ(b, 0x11);

    // Pretends that data is present, so the reads must return 0 because the type has no size and
    // not because the cursor is at its end.
    cursor.byteSize = 8;
    double d = -3.0;
    std::int64_t i = -3;
    EXPECT_EQ(cursor.ReadDoubles(&d, 1), 0);
    EXPECT_EQ(cursor.ReadInt64s(&i, 1), 0);
    EXPECT_EQ(d, -3.0);
    EXPECT_EQ(i, -3);
    EXPECT_EQ(cursor.position, 0);
  }
}

TEST(TypedValueCursorTest, ReadingConvertsEveryElementType) {
  // Each element written raw, read back as a double and as a 64-bit integer.
  struct ReadCase {
    std::int64_t type;
    std::uint64_t raw;  // little-endian element bits
    double asDouble;
    std::int64_t asInt64;
  };
  // Above 2^63, about 9.22e18, so reading it as a 64-bit integer must clamp to the maximum.
  float big = 3e19f;
  std::uint32_t bigBits;
  std::memcpy(&bigBits, &big, 4);
  float half = -2.5f;
  std::uint32_t halfBits;
  std::memcpy(&halfBits, &half, 4);
  const double dv = -1e300;
  std::uint64_t dBits;
  std::memcpy(&dBits, &dv, 8);
  // Signedness follows the type: 0xFB is 251 - 256 = -5 as kTypeInt8, while a string unit 0xFFFF
  // stays 65535. Reading as an integer truncates and clamps as writing does, so -2.5 gives -2 and
  // -1e300 the minimum.
  const ReadCase cases[] = {
      {kTypeInt8, 0xFB, -5.0, -5},
      {kTypeUInt8, 0xC8, 200.0, 200},
      {kTypeInt16, 0x8000, -32768.0, -32768},
      {kTypeString, 0xFFFF, 65535.0, 65535},
      {kTypeInt32, 0xFFFFFFFF, -1.0, -1},
      {kTypeFloat, bigBits, static_cast<double>(big), kI64Max},
      {kTypeFloat, halfBits, -2.5, -2},
      {kTypeDouble, dBits, -1e300, kI64Min},
      {kTypeInt64, 0x8000000000000001ULL, -9223372036854775807.0, kI64Min + 1},
      {kTypeIdentifier, 0x20000000, 536870912.0, 536870912},
  };
  for (const ReadCase& c : cases) {
    std::uint8_t buffer[8] = {};
    // Copies the low bytes of raw, which are the element only on a little-endian machine.
    std::memcpy(buffer, &c.raw, static_cast<std::size_t>(ElementTypeSize(c.type)));
    CTypedValueCursor cursor(buffer, c.type);
    // Nothing was written through this cursor, so the end of its data has to be set by hand before
    // reading.
    cursor.byteSize = ElementTypeSize(c.type);
    double d = 0.0;
    EXPECT_EQ(cursor.ReadDoubles(&d, 1), ElementTypeSize(c.type));
    EXPECT_EQ(d, c.asDouble) << std::hex << c.type;
    EXPECT_TRUE(cursor.AtEnd());
    // Rewinds so that the same element can be read again as an integer.
    cursor.position = 0;
    std::int64_t i = 0;
    cursor.ReadInt64s(&i, 1);
    EXPECT_EQ(i, c.asInt64) << std::hex << c.type;
  }
}

TEST(TypedValueCursorTest, WrittenCursorReadsBackAndStopsAtItsData) {
  std::int16_t buffer[4] = {};
  CTypedValueCursor cursor(buffer, kTypeInt16);
  const std::int64_t values[3] = {-4, 7, 70000};
  cursor.WriteInt64s(values, 3);
  // Three 2-byte elements put the next write 6 bytes in.
  EXPECT_EQ(cursor.WritePointer(), reinterpret_cast<std::uint8_t*>(buffer) + 6);
  // Moves position back to the start and keeps byteSize as the end; without it the cursor would
  // stand after its third element with nothing left to read.
  cursor.ToReadCursor();
  EXPECT_FALSE(cursor.AtEnd());
  EXPECT_EQ(cursor.RemainingElements(), 3);

  double out[4] = {9.0, 9.0, 9.0, 9.0};
  // Four asked, three held: the fourth is neither read nor written.
  EXPECT_EQ(cursor.ReadDoubles(out, 4), 6);
  EXPECT_EQ(out[0], -4.0);
  EXPECT_EQ(out[1], 7.0);
  EXPECT_EQ(out[2], 4464.0);  // low 16 bits of 70000
  EXPECT_EQ(out[3], 9.0);
  EXPECT_TRUE(cursor.AtEnd());

  // Steps back from position 3 to 1, so the next read gives the second element, 7.
  cursor.Skip(-2);
  std::int64_t i = 0;
  cursor.ReadInt64s(&i, 1);
  EXPECT_EQ(i, 7);
  // One element is still unread here, so this must jump to the end for the next read to return 0.
  cursor.MarkConsumed();
  EXPECT_TRUE(cursor.AtEnd());
  EXPECT_EQ(cursor.ReadInt64s(&i, 1), 0);
}

TEST(TypedValueCursorTest, SingleValueReadCursors) {
  double d = 12.5;
  CTypedValueCursor doubles;
  // Sets the type and byteSize over the caller's variable, leaving the cursor ready to read with
  // no ToReadCursor call.
  doubles.InitDouble(&d);
  EXPECT_EQ(doubles.byteSize, 8);
  EXPECT_EQ(doubles.elementType, kTypeDouble);
  std::int64_t i = 0;
  doubles.ReadInt64s(&i, 1);
  EXPECT_EQ(i, 12);

  // Needs more than 32 bits, so a conversion that went through a 32-bit integer would lose the top
  // digit; a double holds it exactly.
  std::int64_t id = 0x123456789LL;
  CTypedValueCursor ids;
  ids.InitIdentifier(&id);
  EXPECT_EQ(ids.elementType, kTypeIdentifier);
  double asDouble = 0.0;
  ids.ReadDoubles(&asDouble, 1);
  EXPECT_EQ(asDouble, 4886718345.0);
}

TEST(TypedValueCursorTest, SingleValueConversions) {
  // The free functions follow the same rules as the cursor: clamp, then drop the fraction toward
  // zero, so -0.99 gives 0 and 32767.5 gives 32767.
  EXPECT_EQ(DoubleToInt8(-200.0), -128);
  EXPECT_EQ(DoubleToUInt8(255.0), 255);
  EXPECT_EQ(DoubleToInt16(32767.5), 32767);
  EXPECT_EQ(DoubleToInt32(-0.99), 0);
  EXPECT_EQ(DoubleToInt64(-9223372036854775808.0), kI64Min);
  EXPECT_EQ(UInt16ToDouble(0xFFFF), 65535.0);
  EXPECT_EQ(Int8ToInt64(-1), -1);
}

}  // namespace
