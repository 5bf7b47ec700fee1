/*
 * Checks the table of value validators and the validator classes themselves. The table tests go
 * through OnDouble and OnInt64, which wrap one value in a cursor and pass it to Validate; the
 * class tests build validators on the stack and call Check on a value or Validate on a cursor over
 * an array. A null verdict means accepted, and a refusal is a pointer to an error object. Verdicts
 * are mostly compared by address, so an equal but separate error object would not satisfy them.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "foundation/typed_value.h"
#include "foundation/validators.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const CReportableException* const kInvalid = &xExch::CInvalidValue::Prototype();

// A null verdict becomes a marker text, so a wrongly accepted value fails the comparison readably
// and no null pointer is followed.
std::u16string MessageOf(const CReportableException* error) {
  return error == nullptr ? u"<accepted>" : std::u16string(error->Message());
}

// The verdict of a validator on one double (read through a double cursor).
const CReportableException* OnDouble(const CValueValidator* validator, double value) {
  CTypedValueCursor cursor;
  // The cursor reads through the address of the parameter, which exists only during this call, so
  // the cursor must not outlive it.
  cursor.InitDouble(&value);
  return validator->Validate(nullptr, 0, &cursor);
}

// The verdict on one 64-bit integer (read through an identifier cursor).
const CReportableException* OnInt64(const CValueValidator* validator, std::int64_t value) {
  CTypedValueCursor cursor;
  cursor.InitIdentifier(&value);
  return validator->Validate(nullptr, 0, &cursor);
}

TEST(ValidatorTableTest, EntriesNamedByTheirUsers) {
  // This entry is no plain lower bound: it takes 0.5 and the special value -9999.0, yet refuses
  // 0.0 and -1.0, which lie between them.
  const CValueValidator* v20 = AllowedValueLists(20);
  EXPECT_EQ(OnDouble(v20, 0.5), nullptr);
  EXPECT_EQ(OnDouble(v20, -9999.0), nullptr);
  EXPECT_EQ(MessageOf(OnDouble(v20, 0.0)), u"Invalid control value.");
  EXPECT_EQ(MessageOf(OnDouble(v20, -1.0)), u"Invalid control value.");

  const CValueValidator* v36 = AllowedValueLists(36);
  EXPECT_EQ(OnInt64(v36, 5), nullptr);
  EXPECT_EQ(OnInt64(v36, 536870912), nullptr);
  EXPECT_EQ(OnInt64(v36, -2147483648LL), kInvalid);

  const CValueValidator* v27 = AllowedValueLists(27);
  EXPECT_EQ(OnDouble(v27, 1073741812.0), nullptr);
  // The half shows that the double is compared as it is. Truncated to an integer first, it would
  // become 1073741812, which the entry accepts.
  EXPECT_EQ(OnDouble(v27, 1073741812.5), kInvalid);

  // The last entry is 40, so 41 is the first index past the end. An index outside the table
  // answers null, which callers have to tell apart from a validator.
  EXPECT_EQ(AllowedValueLists(41), nullptr);
  EXPECT_EQ(AllowedValueLists(-1), nullptr);
}

// One accepted and one refused value per table entry.
struct EntryCase {
  // The flag picks the cursor that reads the values. Integer entries keep theirs as doubles too,
  // which loses nothing because all of them are far below 2^53 in magnitude, so the cast back to
  // 64 bits is exact.
  int index;
  bool doubles;
  double accepted;
  double refused;
};

TEST(ValidatorTableTest, EveryEntryAcceptsAndRefuses) {
  // Many pairs sit right at a limit. Entry 16 accepts 0.0 and refuses -1e-300 while entry 17 does
  // the reverse, so a comparison with a tolerance would fail here.
  const EntryCase cases[] = {
      {0, false, -9997, -9998},      {1, false, 0, 2},
      {2, false, 8192, 1300},        {3, false, 1073741824, 1073741823},
      {4, false, 536870912, 0},      {5, false, 131072, 65537},
      {6, false, 16, 32},            {7, false, 3, 1},
      {8, false, -1, 0},             {9, false, 128, 129},
      {10, false, 268435456, 268435457}, {11, false, 444, 445},
      {12, true, -1.0, -1.5},        {13, true, 8216.0, 8215.0},
      {14, true, -9999.0, -9998.0},  {15, true, 1073741824.0, 0.0},
      {16, true, 0.0, -1e-300},      {17, true, -1e-300, 0.0},
      {18, true, 1e-300, 0.0},       {19, true, -1.0, -0.5},
      {20, true, 1e300, -9998.0},    {21, true, 1.0, 1.0000001},
      {22, true, 100.0, -0.1},       {23, true, 0.5, 2.1},
      {24, true, 4.0, 0.99},         {25, true, 180.0, 180.5},
      {26, true, 360.0, -1.0},       {27, true, 0.0, -0.0001},
      {28, true, 1.0, 0.9},          {29, true, -1.0, 0.5},
      {30, true, 8216.0, -2.0},      {31, true, -9999.0, -1.0},
      {32, true, -9999.0, 5.0},      {33, true, 90.0, 181.0},
      {34, true, 8216.0, 2.0},       {35, false, -2147483647, -2147483648LL},
      {36, false, 536870912, -5e9},  {37, false, 1, 0},
      {38, false, 65535, 65536},     {39, false, 1, 0},
      {40, false, 1073741824, 0},
  };
  for (const EntryCase& c : cases) {
    const CValueValidator* validator = AllowedValueLists(c.index);
    ASSERT_NE(validator, nullptr);
    EXPECT_FALSE(validator->IsArrayMode());
    if (c.doubles) {
      EXPECT_EQ(OnDouble(validator, c.accepted), nullptr) << c.index;
      EXPECT_EQ(OnDouble(validator, c.refused), kInvalid) << c.index;
    } else {
      EXPECT_EQ(OnInt64(validator, static_cast<std::int64_t>(c.accepted)), nullptr) << c.index;
      EXPECT_EQ(OnInt64(validator, static_cast<std::int64_t>(c.refused)), kInvalid) << c.index;
    }
  }
}

TEST(ValidatorTableTest, EveryDoubleValidatorRefusesNaN) {
  // 12 to 34 are the entries marked as doubles in the table above; a new double entry outside this
  // range needs the bounds widened.
  for (int index = 12; index <= 34; ++index) {
    EXPECT_EQ(OnDouble(AllowedValueLists(index), kNaN), kInvalid) << index;
  }
  // Not-equal is the hard case: NaN differs from every number, so a bare comparison with 0.0 would
  // accept it. The union of two such validators must refuse it as well.
  CDoubleNotEqual notEqual(0.0, kInvalid, 0);
  EXPECT_EQ(notEqual.Check(kNaN), kInvalid);
  CDoubleEither either(&notEqual, &notEqual, kInvalid, 0);
  EXPECT_EQ(either.Check(kNaN), kInvalid);
}

TEST(ValidatorTest, ArrayModeChecksEveryElementAndStopsAtTheFirstRefusal) {
  // The last constructor argument switches array mode on with 1; the validators built with 0 check
  // a single value. Both limits belong to the range, as 10 and 0 pass further down.
  CInt64Range range(0, 10, kInvalid, 1);
  EXPECT_TRUE(range.IsArrayMode());
  std::int16_t values[3] = {4, 11, -3};
  CTypedValueCursor cursor(values, kTypeInt16);
  cursor.byteSize = 6;
  EXPECT_EQ(range.Validate(nullptr, 0, &cursor), kInvalid);
  // The position counts bytes: two elements of 2 bytes give 4, so the refused 11 has been consumed
  // and -3 was not reached.
  EXPECT_EQ(cursor.position, 4);  // stopped after the second element

  values[1] = 10;
  values[2] = 0;
  // Validate moves the cursor, so a second run over the same array has to start by rewinding it.
  cursor.position = 0;
  EXPECT_EQ(range.Validate(nullptr, 0, &cursor), nullptr);
  EXPECT_TRUE(cursor.AtEnd());

  // Doubles in the 64-bit family saturate: not-a-number becomes the lowest value.
  double doubles[2] = {1e300, kNaN};
  CInt64Greater greater(0, kInvalid, 1);
  CTypedValueCursor doubleCursor(doubles, kTypeDouble);
  doubleCursor.byteSize = 16;
  // 1e300 saturates to the highest 64-bit value and passes, so the refusal comes from the second
  // element, and the cursor stands at the end.
  EXPECT_EQ(greater.Validate(nullptr, 0, &doubleCursor), kInvalid);
  EXPECT_TRUE(doubleCursor.AtEnd());

  // Floats widened into the double family.
  float floats[2] = {0.25f, 3.0f};
  CDoubleRange unit(0.0, 1.0, kInvalid, 1);
  CTypedValueCursor floatCursor(floats, kTypeFloat);
  floatCursor.byteSize = 8;
  EXPECT_EQ(unit.Validate(nullptr, 0, &floatCursor), kInvalid);
}

TEST(ValidatorTest, ArrayModeRefusesTypesItCannotCheck) {
  CDoubleMinimum minimum(0.0, kInvalid, 1);
  CInt64Minimum intMinimum(0, kInvalid, 1);
  // An unsupported type is refused before anything is read, hence position 0, and with the
  // not-supported error instead of the validator's own.
  for (std::int64_t type : {kTypeString, kTypeUInt8, std::int64_t{0}}) {
    std::uint8_t buffer[4] = {1, 0, 1, 0};
    CTypedValueCursor cursor(buffer, type);
    cursor.byteSize = 4;
    EXPECT_EQ(MessageOf(minimum.Validate(nullptr, 0, &cursor)), u"The ControlType is not supported at this time.");
    EXPECT_EQ(intMinimum.Validate(nullptr, 0, &cursor), &xExch::CControlNotSupported::Prototype());
    EXPECT_EQ(cursor.position, 0);
  }
}

TEST(ValidatorTest, UnionRefusesWithItsOwnErrorOrTheFirstOne) {
  CDoubleMinimum first(10.0, &xExch::CReadOnly::Prototype(), 0);
  CDoubleMinimum second(20.0, &xExch::CWriteOnly::Prototype(), 0);
  CDoubleEither withOwn(&first, &second, kInvalid, 0);
  CDoubleEither withoutOwn(&first, &second, nullptr, 0);
  // 5.0 fails both minimums, so the union refuses; 15.0 reaches the first minimum of 10, which is
  // enough although the second wants 20.
  EXPECT_EQ(withOwn.Check(5.0), kInvalid);
  EXPECT_EQ(withoutOwn.Check(5.0), &xExch::CReadOnly::Prototype());
  EXPECT_EQ(withoutOwn.Check(15.0), nullptr);

  CInt64Minimum a(10, &xExch::CReadOnly::Prototype(), 0);
  CInt64Greater b(100, kInvalid, 0);
  CInt64Either intUnion(&a, &b, nullptr, 0);
  EXPECT_EQ(intUnion.Check(5), &xExch::CReadOnly::Prototype());
}

TEST(ValidatorTest, SingleModeWithNothingToReadAccepts) {
  CDoubleMinimum minimum(1.0, kInvalid, 0);
  double value = 0.0;
  CTypedValueCursor empty(&value, kTypeDouble);  // byteSize 0: holds no value
  // The 0.0 behind the cursor would fail the minimum of 1.0, so acceptance shows that the value
  // was not looked at.
  EXPECT_EQ(minimum.Validate(nullptr, 0, &empty), nullptr);
  EXPECT_EQ(empty.position, 0);
}

TEST(ValidatorTest, ListsCompareExactly) {
  const double doubles[] = {0.5, -2.0};
  CDoubleValueList list(doubles, 2, kInvalid, 0);
  EXPECT_EQ(list.Check(-2.0), nullptr);
  EXPECT_EQ(list.Check(0.5000001), kInvalid);
  // The count decides, not the array: 0.5 is stored in it, but with a count of 0 the list is empty
  // and refuses.
  CDoubleValueList emptyList(doubles, 0, kInvalid, 0);
  EXPECT_EQ(emptyList.Check(0.5), kInvalid);
}

}  // namespace
