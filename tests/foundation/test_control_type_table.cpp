/*
 * Takes a table of control types through registering, finalizing, lookup, inquiry, control, saving
 * and loading. The fixture's Build registers six parameters under seven numbers and runs the table
 * over a CTestOwner, whose members hold the values; the tests then look at the returned error or
 * at those members. Values travel in typed cursors, and the number that goes with them can carry
 * flag bits, which SplitControlType separates. Errors are shared prototype objects, so they are
 * compared by address or by message. The closing tests pass parameters through a memory archive
 * and let an observer change the doubles it reads.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/control_type_table.h"
#include "foundation/exceptions.h"
#include "foundation/parameter.h"
#include "foundation/stream_version.h"
#include "foundation/validators.h"
#include "parameter_test_owner.h"
#include "persistence/stream_archive.h"

namespace {

constexpr std::uint64_t kRW = kParamReadable | kParamWritable;
constexpr std::uint64_t kRWS = kParamReadable | kParamWritable | kParamResettable;
constexpr std::int64_t kSmoothness = 108;
constexpr std::int64_t kLevel = 111;
constexpr std::int64_t kReadOnly = 5010;
constexpr std::int64_t kWriteOnly = 115;
constexpr std::int64_t kHidden = 900;  // registered, never available
constexpr std::int64_t kList = 901;    // an array that accepts empty input

// Null means success; mapping it to a text makes an unexpected success show up as a readable
// mismatch instead of a null dereference.
std::u16string MessageOf(const CReportableException* error) {
  return error == nullptr ? u"<none>" : std::u16string(error->Message());
}

TEST(SplitControlTypeTest, FlagsAndTheirConflicts) {
  struct Case {
    std::int64_t type;
    const CReportableException* error;
    std::int64_t bare;
    std::int64_t dataType;  // -1: left unset
    bool defaultFlag;
    bool queryFlag;
  } cases[] = {
      {108, nullptr, 108, 0, false, false},
      {108 | kFlagDefault, nullptr, 108, 0, true, false},
      {108 | kTypeInt32, nullptr, 108, kTypeInt32, false, false},
      {108 | kTypeUInt8 | kFlagSupported, nullptr, 108, kTypeUInt8, false, true},
      {108 | kFlagSupported | kFlagDefault, nullptr, 108, 0, true, true},
      {108 | kFlagAvailable | kFlagDefault, &xExch::CDefaultAvailable::Prototype(), 108, 0, true, true},
      {108 | kFlagAvailable | kFlagSupported, &xExch::CSupportedAvailable::Prototype(), 108, 0, false, true},
      {108 | kFlagAvailable | kFlagSupported | kFlagDefault, &xExch::CSupportedAvailable::Prototype(), 108, 0,
       true, true},
      {108 | 0x9000000000LL, &xExch::COneZTypeOnly::Prototype(), 108, -1, false, false},
      {108 | 0xF000000000LL | kFlagAvailable | kFlagDefault, &xExch::COneZTypeOnly::Prototype(), 108, -1, true,
       true},
      {108 | 0xB000000000LL, &xExch::COneZTypeOnly::Prototype(), 108, -1, false, false},
      // Every other bit belongs to the setting's number.
      {0x1000000000LL | 108 | (std::int64_t{1} << 48) | 0x20000000, nullptr, 108 | (std::int64_t{1} << 48) | 0x20000000,
       kTypeInt8, false, false},
  };
  // The cases also fix the rank of the conflicts: two type bits win over clashing query flags, and
  // available with supported wins over available with default. Bare number and flags are delivered
  // even when an error is returned.
  for (const Case& c : cases) {
    std::int64_t bare = 0;
    // Starts at -1, which no case expects as a data type, to prove that conflicting type bits
    // leave this output unwritten.
    std::int64_t dataType = -1;
    bool defaultFlag = false;
    bool queryFlag = false;
    EXPECT_EQ(SplitControlType(c.type, &bare, &dataType, &defaultFlag, &queryFlag), c.error) << std::hex << c.type;
    EXPECT_EQ(bare, c.bare) << std::hex << c.type;
    EXPECT_EQ(dataType, c.dataType) << std::hex << c.type;
    EXPECT_EQ(defaultFlag, c.defaultFlag) << std::hex << c.type;
    EXPECT_EQ(queryFlag, c.queryFlag) << std::hex << c.type;
  }
  std::int64_t bare;
  std::int64_t dataType;
  bool d;
  bool q;
  EXPECT_EQ(MessageOf(SplitControlType(1 | kFlagAvailable | kFlagDefault, &bare, &dataType, &d, &q)),
            u"Cannot use both +Z_AVAILABLE and +Z_DEFAULT at the same time.");
  EXPECT_EQ(MessageOf(SplitControlType(1 | kFlagAvailable | kFlagSupported, &bare, &dataType, &d, &q)),
            u"Cannot use both +Z_AVAILABLE and +Z_SUPPORTED at the same time.");
  EXPECT_EQ(MessageOf(SplitControlType(1 | 0x9000000000LL, &bare, &dataType, &d, &q)),
            u"Only one +Z_TYPE_[] flag can be used at a time.");
}

// A table of kind `kind` over a CTestOwner, with a few settings of every sort.
class ControlTypeTableTest : public ::testing::Test {
 protected:
  // Can be called repeatedly within a test: the table is replaced, but the owner and whatever was
  // stored in it stay. With noThrow at 0 the throwing forms raise their errors; with 1 they return
  // them.
  void Build(std::uint32_t kind, std::uint32_t noThrow = 0) {
    table = std::make_unique<CControlTypeTable>(kind, noThrow, kTypeDouble);
    // The parameter finds its member by offset from the owner, not by address. One table can
    // therefore serve several CTestOwner objects, as the load tests do with a second one.
    table->Register(kSmoothness, new CDoubleMemberParameter(4, kRWS, CAccessCall::None(), AllowedValueLists(22),
                                                            50.0, MemberOffset(&owner, &owner.smoothness),
                                                            CChangeCall<double>::None()));
    // Two numbers lead to one parameter, which is why the table ends up with seven pairs but six
    // parameters.
    const std::int64_t levelTypes[] = {kLevel, 2184};
    table->Register(levelTypes, 2,
                    new CInt64MemberParameter(6, kRWS, CAccessCall::None(), AllowedValueLists(7), 2,
                                              MemberOffset(&owner, &owner.level), CChangeCall<std::int64_t>::None()));
    table->Register(kReadOnly, new CInt64FieldParameter(kNotSaved, kParamReadable, CAccessCall::None(), nullptr, 0,
                                                        MemberOffset(&owner, &owner.field),
                                                        CChangeCall<std::int64_t>::None()));
    // There is no getter, and the reset call is None, so even Z_DEFAULT has to reach SetValue as
    // an ordinary value.
    table->Register(kWriteOnly, new CInt64AccessorParameter(
                                    kNotSaved, kParamWritable, CAccessCall::None(), AllowedValueLists(10), 0,
                                    CGetterCall::Absent(), CSetterCall::SimpleMember<&CTestOwner::SetValue>(),
                                    CResetCall::None()));
    // It uses the same field as the read-only setting, so only the absent access call makes it
    // unavailable.
    table->Register(kHidden, new CInt64FieldParameter(kNotSaved, kRWS, CAccessCall::Absent(), nullptr, 0,
                                                      MemberOffset(&owner, &owner.field),
                                                      CChangeCall<std::int64_t>::None()));
    table->Register(kList, new CInt64AccessorParameter(
                               kNotSaved, kRW | kParamArray | kParamEmptyInput, CAccessCall::None(), nullptr, 0,
                               CGetterCall::FullMember<&CTestOwner::GetValues>(),
                               CSetterCall::SimpleMember<&CTestOwner::SetValue>(), CResetCall::None()));
    // Finalize follows the last Register because it sorts the pairs for lookup and trims their
    // array.
    table->Finalize();
    table->ForEachParameter(&owner);
  }

  const CReportableException* InquireDouble(std::int64_t type, double* value) {
    // A new cursor per call, since a cursor keeps its position after an answer and would not start
    // at the value again.
    CTypedValueCursor cursor(value);
    return table->Inquire(&owner, type, &cursor);
  }

  CTestOwner owner;
  std::unique_ptr<CControlTypeTable> table;
};

TEST_F(ControlTypeTableTest, ArraysStartAtEightAndFinalizeSortsAndTrims) {
  CControlTypeTable empty(0, 0, kTypeDouble);
  EXPECT_EQ(empty.Pairs().GetCapacity(), 8);
  EXPECT_EQ(empty.Pairs().GetGrowStep(), 8);
  EXPECT_EQ(empty.Pairs().GetGrowMultiplier(), 2);
  EXPECT_EQ(empty.Parameters().GetCapacity(), 8);
  EXPECT_EQ(empty.Find(5), nullptr);

  Build(0);
  EXPECT_TRUE(table->IsSorted());
  // The capacity drops from 8 to 7 because Finalize trims the array to the pairs in use.
  ASSERT_EQ(table->Pairs().GetSize(), 7);
  EXPECT_EQ(table->Pairs().GetCapacity(), 7);
  EXPECT_EQ(table->Parameters().GetSize(), 6);
  for (std::int64_t i = 1; i < 7; ++i) EXPECT_LT(table->Pairs()[i - 1].controlType, table->Pairs()[i].controlType);
  EXPECT_EQ(table->Find(kLevel), table->Find(2184));
  // Only the pairs are sorted; the parameters keep their registration order, so the level stays at
  // index 1 and the list at 5. Saving and loading follow that order.
  EXPECT_EQ(table->Find(kLevel), table->Parameters()[1]);
  EXPECT_EQ(table->Find(kList), table->Parameters()[5]);
  EXPECT_EQ(table->Find(109), nullptr);
  // Contains looks at the bare number and ignores the flag bits added to it.
  EXPECT_TRUE(table->Contains(kSmoothness | kFlagSupported | kTypeInt32 | kFlagDefault));
  EXPECT_FALSE(table->Contains(0));

  // The merge keeps the existing entries in place, skips 2184 because it is already there, and
  // appends the others in ascending order: 2 + 7 - 1 = 8.
  CGrowArray<std::int64_t> list;
  list.Append(2184);
  list.Append(7);
  table->MergeTypesInto(&list);
  const std::int64_t expected[] = {2184, 7, kSmoothness, kLevel, kWriteOnly, kHidden, kList, kReadOnly};
  ASSERT_EQ(list.GetSize(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], expected[i]);
}

TEST_F(ControlTypeTableTest, SearchFindsEveryTypeOfALargerTable) {
  CControlTypeTable big(0, 0, kTypeDouble);
  std::vector<std::int64_t> types;
  // 7919 and 1000 share no factor, so the 40 numbers are distinct, as the one-to-one check below
  // requires. They arrive unsorted, beginning -500, 419, 338, and stay between -500 and 499.
  for (std::int64_t i = 0; i < 40; ++i) types.push_back((i * 7919) % 1000 - 500);
  // Registered last but sorted first, so it exercises the lower end of the search.
  types.push_back(std::numeric_limits<std::int64_t>::min() / 2);
  for (std::int64_t type : types) {
    big.Register(type, new CInt64FieldParameter(kNotSaved, kRW, CAccessCall::None(), nullptr, type, 0,
                                                CChangeCall<std::int64_t>::None()));
  }
  big.Finalize();
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(types.size()); ++i) {
    EXPECT_EQ(big.Find(types[static_cast<std::size_t>(i)]), big.Parameters()[i]);
  }
  // 501 lies above every registered number, so the search has to run off the upper end and still
  // answer null.
  EXPECT_EQ(big.Find(501), nullptr);
}

TEST_F(ControlTypeTableTest, InquiryOfResettableMemberAnswersZDefaultThenTheDefault) {
  Build(0);
  double value = 0.0;
  EXPECT_EQ(InquireDouble(kSmoothness, &value), nullptr);
  // 268435456 is 0x10000000, the value of Z_DEFAULT. A setting left at its default answers with
  // that marker; adding kFlagDefault asks for the actual default, 50.
  EXPECT_EQ(value, 268435456.0);
  std::int64_t asInteger = 0;
  CTypedValueCursor integer(&asInteger);
  EXPECT_EQ(table->Inquire(&owner, kLevel | kTypeInt64, &integer), nullptr);
  EXPECT_EQ(integer.elementType, kTypeInt64);
  EXPECT_EQ(asInteger, 268435456);
  EXPECT_EQ(InquireDouble(kSmoothness | kFlagDefault, &value), nullptr);
  EXPECT_EQ(value, 50.0);
  std::int32_t narrow = 0;
  CTypedValueCursor narrowCursor(&narrow);
  // The type flag has to agree with the cursor's pointer. The default 2 is kept as a 64-bit
  // integer and is narrowed for this output.
  EXPECT_EQ(table->Inquire(&owner, 2184 | kFlagDefault | kTypeInt32, &narrowCursor), nullptr);
  EXPECT_EQ(narrow, 2);
}

TEST_F(ControlTypeTableTest, QueriesAnswerZeroOrOne) {
  Build(0);
  struct Case {
    std::int64_t type;
    double answer;
  } cases[] = {
      {kSmoothness | kFlagSupported, 1.0},
      {kSmoothness | kFlagAvailable, 1.0},
      {kSmoothness | kFlagSupported | kFlagDefault, 1.0},
      {kReadOnly | kFlagSupported | kFlagDefault, 0.0},  // available, not resettable
      {kReadOnly | kFlagSupported, 1.0},
      {kHidden | kFlagSupported, 0.0},  // availability of kind 5
      {4242 | kFlagSupported, 0.0},     // not registered: no error
      {4242 | kFlagAvailable, 0.0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the query really wrote its 0, instead of leaving the output
    // alone.
    double answer = -1.0;
    CTypedValueCursor cursor(&answer);
    EXPECT_EQ(table->Inquire(&owner, c.type, &cursor), nullptr) << std::hex << c.type;
    EXPECT_EQ(cursor.elementType, kTypeDouble);
    EXPECT_EQ(answer, c.answer) << std::hex << c.type;
  }
  std::int32_t answer = -1;
  CTypedValueCursor typed(&answer);
  EXPECT_EQ(table->Inquire(&owner, kSmoothness | kFlagSupported | kTypeInt32, &typed), nullptr);
  EXPECT_EQ(answer, 1);
  // A query may come without a cursor: it succeeds and writes nothing.
  EXPECT_EQ(table->Inquire(&owner, kSmoothness | kFlagSupported, nullptr), nullptr);  // answer dropped
}

TEST_F(ControlTypeTableTest, InquiryErrorsByTableKind) {
  // The table kind picks the exception and its wording. The same unknown number 4242 is reported
  // as an InquireType under kind 0, a ResultType under 1 and a GetType under 2.
  struct Case {
    std::uint32_t kind;
    std::int64_t type;
    const char16_t* message;
  } cases[] = {
      {0, 4242, u"This InquireType is not supported for this object type."},
      {1, 4242, u"This ResultType is not available for this object type."},
      {2, 4242, u"This GetType is not supported for this object type."},
      {0, kHidden, u"The InquireType is not supported at this time."},
      {1, kHidden, u"The ResultType is not available at this time."},
      {2, kHidden, u"The GetType is not supported at this time."},
      {0, kWriteOnly, u"Inquire type cannot be read."},
      {0, kReadOnly | kFlagDefault, u"No default value is available."},
      {0, kSmoothness | kTypeString, u"Z_TYPE_STRING is not supported in this case."},
      {0, kSmoothness | kFlagAvailable | kFlagDefault, u"Cannot use both +Z_AVAILABLE and +Z_DEFAULT at the same time."},
  };
  for (const Case& c : cases) {
    Build(c.kind);
    double value = 0.0;
    // Inquire hands errors back as pointers even though Build leaves noThrow at 0 here; raising
    // them is left to InquireOrThrow.
    EXPECT_EQ(MessageOf(InquireDouble(c.type, &value)), c.message) << c.kind << " " << c.type;
  }
}

TEST_F(ControlTypeTableTest, SingleElementOutputs) {
  Build(0);
  std::int64_t values[2] = {};
  CTypedValueCursor cursor(values);
  // With singleOnly set, a setting flagged as an array is refused outright. The refusal does not
  // use up the slot, so the scalar inquiry that follows still succeeds.
  cursor.singleOnly = 1;
  EXPECT_EQ(MessageOf(table->Inquire(&owner, kList, &cursor)),
            u"When inquiring an array, the output pointer must not be Z_NULL.");
  EXPECT_EQ(table->Inquire(&owner, kSmoothness, &cursor), nullptr);
  // The cursor now holds one element: a second inquiry into it is refused.
  EXPECT_EQ(table->Inquire(&owner, kSmoothness, &cursor), &xExch::CNoSpaceForArray::Prototype());

  CTypedValueCursor full(values);
  // The list getter derives its elements from this value: two elements are delivered and the
  // second is 10 + 1.
  owner.accessorValue = 10;
  EXPECT_EQ(table->Inquire(&owner, kList | kTypeInt64, &full), nullptr);
  EXPECT_EQ(full.position, 2);
  EXPECT_EQ(values[1], 11);
}

TEST_F(ControlTypeTableTest, ControlErrors) {
  // Kinds 0 and 1 share the control errors, while kind 2 has its own for putting. Default and
  // query flags make sense only when asking, so Control refuses them as an invalid combination.
  struct Case {
    std::uint32_t kind;
    std::int64_t type;
    const CReportableException* error;
  } cases[] = {
      {0, 4242, &xExch::CUnknownControlType::Prototype()},
      {1, 4242, &xExch::CUnknownControlType::Prototype()},
      {2, 4242, &xExch::CUnknownPutType::Prototype()},
      {0, kHidden, &xExch::CControlNotSupported::Prototype()},
      {2, kHidden, &xExch::CPutNotSupported::Prototype()},
      {0, kReadOnly, &xExch::CReadOnly::Prototype()},
      {0, kSmoothness | kFlagDefault, &xExch::CInvalidComboFlags::Prototype()},
      {0, kSmoothness | kFlagSupported, &xExch::CInvalidComboFlags::Prototype()},
      {0, kSmoothness | 0x9000000000LL, &xExch::COneZTypeOnly::Prototype()},
  };
  for (const Case& c : cases) {
    Build(c.kind);
    double value = 1.0;
    CTypedValueCursor cursor;
    // InitDouble describes one double as input. A cursor built from the pointer alone has byteSize
    // 0, which Control takes for an empty array.
    cursor.InitDouble(&value);
    EXPECT_EQ(table->Control(1, &owner, c.type, &cursor), c.error) << c.kind << " " << c.type;
  }
  Build(0, 1);
  EXPECT_EQ(MessageOf(table->ControlDouble(1, &owner, 4242, 1.0)),
            u"This ControlType is not supported for this object type.");
}

TEST_F(ControlTypeTableTest, EmptyInput) {
  Build(0);
  double value = 0.0;
  CTypedValueCursor empty(&value);  // byteSize 0
  // Smoothness lacks kParamEmptyInput and refuses the empty cursor. The list carries that flag and
  // accepts it, but success there means the setter is not called at all.
  EXPECT_EQ(MessageOf(table->Control(1, &owner, kSmoothness, &empty)),
            u"Empty arrays are not supported by this PutType.");
  owner.accessorValue = 33;
  CTypedValueCursor emptyList(&value);
  EXPECT_EQ(table->Control(1, &owner, kList, &emptyList), nullptr);
  EXPECT_EQ(owner.accessorValue, 33);  // nothing to store
  EXPECT_EQ(owner.setterCalls, 0);
}

TEST_F(ControlTypeTableTest, ControlModesAndZDefault) {
  // noThrow is on so that ControlDouble returns its refusals and they can be compared directly.
  Build(0, 1);
  EXPECT_EQ(table->ControlDouble(1, &owner, kSmoothness, 20.0), nullptr);
  EXPECT_EQ(owner.smoothness.value, 20.0);
  // In these tests state 2 follows a stored value, 1 a reset to the default, and 0 is seen on an
  // owner nothing was stored in.
  EXPECT_EQ(owner.smoothness.state, 2u);
  // Mode 0 validates only.
  EXPECT_EQ(table->ControlDouble(0, &owner, kSmoothness, 30.0), nullptr);
  EXPECT_EQ(table->ControlDouble(0, &owner, kSmoothness, 300.0), &xExch::CInvalidValue::Prototype());
  EXPECT_EQ(owner.smoothness.value, 20.0);
  // Mode 0 with Z_DEFAULT validates the default and stores nothing.
  EXPECT_EQ(table->ControlDouble(0, &owner, kSmoothness, 268435456.0), nullptr);
  EXPECT_EQ(owner.smoothness.state, 2u);
  // A refused value stores nothing; mode 2 stores without validation.
  EXPECT_EQ(table->ControlDouble(1, &owner, kSmoothness, 300.0), &xExch::CInvalidValue::Prototype());
  EXPECT_EQ(owner.smoothness.value, 20.0);
  EXPECT_EQ(table->ControlDouble(2, &owner, kSmoothness, 300.0), nullptr);
  EXPECT_EQ(owner.smoothness.value, 300.0);
  EXPECT_EQ(table->ControlDouble(7, &owner, kSmoothness, 40.0), nullptr);  // any other mode: nothing
  EXPECT_EQ(owner.smoothness.value, 300.0);
  // 268435456.7 truncates to Z_DEFAULT: the setting goes back to its default.
  EXPECT_EQ(table->ControlDouble(1, &owner, kSmoothness, 268435456.7), nullptr);
  // The reset stores the default 50 itself, not the marker value that was passed in.
  EXPECT_EQ(owner.smoothness.value, 50.0);
  EXPECT_EQ(owner.smoothness.state, 1u);
  // Through the second control type of the same parameter.
  EXPECT_EQ(table->ControlDouble(1, &owner, 2184, 4.0), nullptr);
  EXPECT_EQ(owner.level.value, 4);
  // The limits belong to the parameter, not to the number used to reach it, so 2184 refuses 5 by
  // the level's own allowed values.
  EXPECT_EQ(table->ControlDouble(1, &owner, 2184, 5.0), &xExch::CInvalidValue::Prototype());
  // The write-only stop-like setting takes Z_DEFAULT alone.
  EXPECT_EQ(table->ControlDouble(1, &owner, kWriteOnly, 1.0), &xExch::CInvalidValue::Prototype());
  EXPECT_EQ(table->ControlDouble(1, &owner, kWriteOnly, 268435456.0), nullptr);
  // A setting that cannot be reset gets the marker as plain data: 0x10000000 arrives in the setter
  // unchanged.
  EXPECT_EQ(owner.accessorValue, 0x10000000);
  // ControlDouble already fixes the input's type as double, so a type flag in the number is
  // refused.
  EXPECT_EQ(MessageOf(table->ControlDouble(1, &owner, kSmoothness | kTypeInt32, 1.0)),
            u"+Z_TYPE_[] flags cannot be used with this operation.");
}

TEST_F(ControlTypeTableTest, ThrowingFormsRaiseUnlessNoThrow) {
  Build(0);
  try {
    // Errors are thrown as pointers to the shared prototypes. That is why the handler catches a
    // pointer, compares its address and does not delete it.
    table->ControlDouble(1, &owner, kSmoothness, 300.0);
    ADD_FAILURE();
  } catch (CReportableException* error) {
    EXPECT_EQ(error, &xExch::CInvalidValue::Prototype());
  }
  double value = 0.0;
  CTypedValueCursor cursor(&value);
  EXPECT_THROW(table->InquireOrThrow(&owner, 4242, &cursor), xExch::CUnknownInquireType*);
  CTypedValueCursor input;
  input.InitDouble(&value);
  EXPECT_THROW(table->ControlOrThrow(1, &owner, kReadOnly, &input), xExch::CReadOnly*);
  // Inquire still returns the error on a table that throws; only the OrThrow form and
  // ControlDouble raised theirs above.
  EXPECT_EQ(table->Inquire(&owner, 4242, &cursor), &xExch::CUnknownInquireType::Prototype());

  Build(0, 1);
  EXPECT_EQ(table->InquireOrThrow(&owner, 4242, &cursor), &xExch::CUnknownInquireType::Prototype());
  EXPECT_EQ(table->ControlOrThrow(1, &owner, kReadOnly, &input), &xExch::CReadOnly::Prototype());
}

// ---- Save and load of a table's parameters -----------------------------------------------------

std::int64_t ModelTag(std::int64_t modelIndex, std::uint32_t saveId, std::int64_t) {
  // The model takes the part above the low 16 bits: model 3 with save id 4 gives 3 * 65536 + 4 =
  // 196612. Save ids must stay below 65536 or they would run into the next model's tags.
  return modelIndex * 65536 + saveId;
}

TEST_F(ControlTypeTableTest, SaveAndLoadParametersInRegistrationOrder) {
  Build(0, 1);
  table->ControlDouble(1, &owner, kSmoothness, 12.0);  // the level stays in default state
  std::vector<std::uint8_t> block(2048);
  {
    // The writer lives in its own block, so it is gone before a reader opens the same bytes.
    CMemoryStreamArchive out(block.data(), block.size(), CStreamArchive::kModeWrite, "T", nullptr,
                             CStreamArchive::kDefaultVersion);
    EXPECT_EQ(table->SaveParameters(&owner, &out, 0x10000000, &ModelTag, 3), nullptr);
    // Only the two parameters with a save id were written, under the tags of model 3.
    double smoothness = 0.0;
    std::int64_t level = 0;
    std::int64_t none = 0;
    // A second exchange under a used tag fails, which turns these calls into probes for what was
    // saved. The one for id 7 succeeds and so writes an entry itself, but no parameter loads that
    // id.
    EXPECT_FALSE(out.ExchangeDouble(3 * 65536 + 4, &smoothness));  // a tag is written once
    EXPECT_FALSE(out.ExchangeInt64(3 * 65536 + 6, &level));
    EXPECT_TRUE(out.ExchangeInt64(3 * 65536 + 7, &none));
  }
  CTestOwner restored;
  // Both members start with explicit values that differ from the expected ones, so a load that
  // skipped either would be noticed.
  restored.smoothness.SetExplicitly(1.0);
  restored.level.SetExplicitly(4);
  CMemoryStreamArchive in(block.data(), block.size(), CStreamArchive::kModeRead, "T", nullptr,
                          CStreamArchive::kDefaultVersion);
  EXPECT_EQ(table->LoadParameters(&restored, &in, 0x10000000, &ModelTag, 3), nullptr);
  EXPECT_EQ(restored.smoothness.value, 12.0);
  EXPECT_EQ(restored.smoothness.state, 2u);
  EXPECT_EQ(restored.level.value, 2);  // saved as Z_DEFAULT: loaded as a reset
  EXPECT_EQ(restored.level.state, 1u);

  // Under the tags of another model nothing is found: resettable settings go to their defaults.
  CTestOwner other;
  other.smoothness.SetExplicitly(1.0);
  // Model 4 looks for smoothness under 262148, which was not written. A missing entry is no error;
  // the explicit 1.0 gives way to the default 50.
  EXPECT_EQ(table->LoadParameters(&other, &in, 0, &ModelTag, 4), nullptr);
  EXPECT_EQ(other.smoothness.value, 50.0);
  EXPECT_EQ(other.smoothness.state, 1u);
}

TEST_F(ControlTypeTableTest, LoadStopsAtTheFirstError) {
  Build(0);
  std::vector<std::uint8_t> block(2048);
  {
    CMemoryStreamArchive out(block.data(), block.size(), CStreamArchive::kModeWrite, "T", nullptr,
                             CStreamArchive::kDefaultVersion);
    double badSmoothness = 500.0;  // refused by the setting's range
    // Written straight to the archive, past the table's validation. With model 0 the tag equals
    // the save id, so 4 and 6 are what the load below looks for.
    out.ExchangeDouble(4, &badSmoothness);
    std::int64_t level = 3;
    out.ExchangeInt64(6, &level);
  }
  CTestOwner restored;
  CMemoryStreamArchive in(block.data(), block.size(), CStreamArchive::kModeRead, "T", nullptr,
                          CStreamArchive::kDefaultVersion);
  EXPECT_THROW(table->LoadParameters(&restored, &in, 0, &ModelTag, 0), xExch::CInvalidValue*);
  // The refused value leaves the member untouched, in its initial state 0.
  EXPECT_EQ(restored.smoothness.state, 0u);
  // The stored level 3 would be acceptable, but smoothness was registered first and its error ends
  // the load before the level's turn.
  EXPECT_EQ(restored.level.state, 0u);  // not reached
}

class CCountingObserver final : public CStreamVersion {
 public:
  void OnInteger(std::uint32_t, std::int64_t*) override {}
  // The change goes through the pointer, so the caller of the archive receives the altered double.
  // Integers pass unchanged.
  void OnDouble(std::uint32_t, double* value) override { *value += 1.0; }
};

TEST(StreamVersionTest, VersionsAndReadingFlag) {
  CCountingObserver observer;
  EXPECT_EQ(observer.Version(), 10.2);
  EXPECT_EQ(observer.StreamVersion(), 10.2);
  EXPECT_FALSE(observer.IsReading());
  const struct {
    std::uint32_t mode;
    bool reading;
  } modes[] = {{1, true}, {0, false}, {3, false}, {2, false}};
  // Only mode 1 counts as reading. The order goes from reading to not reading, so a flag that
  // stuck after being set would fail.
  for (const auto& m : modes) {
    observer.SetMode(m.mode);
    EXPECT_EQ(observer.IsReading(), m.reading) << m.mode;
  }
  // An archive hands its observer every double it reads.
  std::vector<std::uint8_t> block(1024);
  {
    CMemoryStreamArchive out(block.data(), block.size(), CStreamArchive::kModeWrite, "T", nullptr,
                             CStreamArchive::kDefaultVersion);
    double value = 2.0;
    out.ExchangeDouble(9, &value);
  }
  CMemoryStreamArchive in(block.data(), block.size(), CStreamArchive::kModeRead, "T", nullptr,
                          CStreamArchive::kDefaultVersion);
  // SetMode is not called here: the reading archive puts its observer into reading mode itself,
  // whereas a fresh observer reports false.
  in.SetValueObserver(new CCountingObserver);
  EXPECT_TRUE(in.GetValueObserver()->IsReading());
  double value = 0.0;
  EXPECT_TRUE(in.ExchangeDouble(9, &value));
  // 2.0 was written without an observer and gains 1.0 on the way in; 3.0 shows that the observer
  // was called exactly once.
  EXPECT_EQ(value, 3.0);
}

}  // namespace
