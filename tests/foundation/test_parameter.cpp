/*
 * Checks parameters that expose members, plain fields or accessor callbacks of an owner object
 * through control, inquiry, reset, and saving to an archive. Values travel through typed cursors:
 * Control validates the cursor and then applies it, while inquiries append to it. Member settings
 * also carry a state, 0 when untouched, 1 after a reset and 2 after an explicit store, which
 * decides what an inquiry answers. The stream tests write to a memory block and read it back to
 * see which stored, missing or refused records change the owner.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/control_type_table.h"
#include "foundation/exceptions.h"
#include "foundation/parameter.h"
#include "foundation/parameter_owner.h"
#include "foundation/validators.h"
#include "parameter_test_owner.h"
#include "persistence/stream_archive.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kRW = kParamReadable | kParamWritable;
// The resettable flag lets Z_DEFAULT act as a request for the default; without it that number is
// an ordinary value.
constexpr std::uint64_t kRWS = kParamReadable | kParamWritable | kParamResettable;
// Errors are shared prototype objects, so the tests compare addresses to tell which error came
// back.
const CReportableException* const kInvalid = &xExch::CInvalidValue::Prototype();

// A null error means success and gets a text of its own, so a failed comparison stays readable.
std::u16string MessageOf(const CReportableException* error) {
  return error == nullptr ? u"<none>" : std::u16string(error->Message());
}

// Builds a parameter with default 50 over the smoothness member. It holds the member's offset and
// not the owner, so it can be applied to another CTestOwner too, as the stream tests do.
std::unique_ptr<CDoubleMemberParameter> Smoothness(const CTestOwner& owner, std::uint64_t flags,
                                                   const CChangeCall<double>& change = CChangeCall<double>::None(),
                                                   const CValueValidator* validator = nullptr,
                                                   std::uint32_t saveId = 4) {
  return std::make_unique<CDoubleMemberParameter>(saveId, flags, CAccessCall::None(), validator, 50.0,
                                                  MemberOffset(&owner, &owner.smoothness), change);
}

// Builds an integer parameter with default 2 over the level member. Its validator is a list of
// allowed values that accepts 2, 3 and 4.
std::unique_ptr<CInt64MemberParameter> Level(const CTestOwner& owner, std::uint64_t flags,
                                             const CChangeCall<std::int64_t>& change =
                                                 CChangeCall<std::int64_t>::None(),
                                             std::uint32_t saveId = 6) {
  return std::make_unique<CInt64MemberParameter>(saveId, flags, CAccessCall::None(), AllowedValueLists(7), 2,
                                                 MemberOffset(&owner, &owner.level), change);
}

// Controls a parameter with one double (through a read cursor over it).
const CReportableException* ControlWith(CParameter* parameter, CTestOwner* owner, double value) {
  // Returns what Control returns: null if the value was accepted and stored, otherwise the
  // validator's error.
  CTypedValueCursor cursor;
  cursor.InitDouble(&value);
  return parameter->Control(owner, 108, &cursor);
}

double InquireAsDouble(CParameter* parameter, CTestOwner* owner, bool defaultValue = false) {
  // The start value -1 stays visible if the parameter appends nothing.
  double value = -1.0;
  CTypedValueCursor cursor(&value, kTypeDouble);
  if (defaultValue) {
    parameter->InquireDefault(owner, 108, &cursor);
  } else {
    parameter->InquireValue(owner, 108, &cursor);
  }
  return value;
}

// Asks for the identifier type, so a parameter that holds a double has to convert its answer.
std::int64_t InquireAsInt64(CParameter* parameter, CTestOwner* owner) {
  std::int64_t value = -1;
  CTypedValueCursor cursor(&value, kTypeIdentifier);
  parameter->InquireValue(owner, 108, &cursor);
  return value;
}

TEST(ParameterTest, DataTypeComesFromTheFlags) {
  CTestOwner owner;
  // Plain flags give double for both kinds of parameter. The own-type flag gives each its natural
  // type and wins over the type bits in 0x3000000000, as the last row shows.
  struct Case {
    std::uint64_t flags;
    std::int64_t doubleKind;
    std::int64_t int64Kind;
  } cases[] = {
      {kRW, kTypeDouble, kTypeDouble},
      {kRW | kParamOwnType, kTypeDouble, kTypeIdentifier},
      {kRW | 0x3000000000ULL, kTypeInt32, kTypeInt32},
      {kRW | kParamOwnType | 0x3000000000ULL, kTypeDouble, kTypeIdentifier},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Smoothness(owner, c.flags)->GetDataType(&owner, 0), c.doubleKind);
    EXPECT_EQ(Level(owner, c.flags)->GetDataType(&owner, 0), c.int64Kind);
  }
  auto parameter = Smoothness(owner, kRW | kParamArray | kParamEmptyInput);
  EXPECT_TRUE(parameter->IsConstructed());
  EXPECT_TRUE(parameter->IsArray());
  EXPECT_TRUE(parameter->AcceptsEmptyInput());
  EXPECT_FALSE(parameter->IsResettable());
  EXPECT_FALSE(parameter->SupportsStringType());
}

TEST(ParameterTest, ResettableMemberInquiresAsZDefaultAfterItsReset) {
  CTestOwner owner;
  auto smoothness = Smoothness(owner, kRWS);
  auto level = Level(owner, kRWS);
  // An untouched member holds Z_DEFAULT, 268435456, with state 0; the default 50 arrives only with
  // the reset.
  EXPECT_EQ(owner.smoothness.state, 0u);
  EXPECT_EQ(owner.smoothness.value, 268435456.0);
  smoothness->ResetIfResettable(&owner);
  level->ResetIfResettable(&owner);
  EXPECT_EQ(owner.smoothness.state, 1u);
  EXPECT_EQ(owner.smoothness.value, 50.0);
  EXPECT_EQ(owner.level.value, 2);

  // In state 1 the inquiry answers Z_DEFAULT although 50 is stored, so a caller can tell a default
  // from a chosen value. InquireDefault gives the 50 itself.
  EXPECT_EQ(InquireAsDouble(smoothness.get(), &owner), 268435456.0);
  EXPECT_EQ(InquireAsInt64(smoothness.get(), &owner), 268435456);
  EXPECT_EQ(InquireAsDouble(smoothness.get(), &owner, true), 50.0);
  EXPECT_EQ(InquireAsInt64(level.get(), &owner), 268435456);
  EXPECT_EQ(InquireAsDouble(level.get(), &owner, true), 2.0);

  // An explicit store moves the state to 2, and from then on the inquiry answers the stored
  // number.
  EXPECT_EQ(ControlWith(smoothness.get(), &owner, 12.5), nullptr);
  EXPECT_EQ(owner.smoothness.state, 2u);
  EXPECT_EQ(InquireAsDouble(smoothness.get(), &owner), 12.5);

  // A member that is not resettable keeps Z_DEFAULT until controlled.
  CTestOwner other;
  // Without the resettable flag ResetIfResettable does nothing, so state and value stay as
  // constructed.
  auto plain = Smoothness(other, kRW);
  plain->ResetIfResettable(&other);
  EXPECT_EQ(other.smoothness.state, 0u);
  EXPECT_EQ(InquireAsDouble(plain.get(), &other), 268435456.0);
}

TEST(ParameterTest, ChangeCallablesOfMemberSettings) {
  CTestOwner owner;
  // A simple change callable runs only if the stored value differs from the old one; the full
  // callable further down runs on every store.
  auto simple = Smoothness(owner, kRWS, CChangeCall<double>::SimpleMember<&CTestOwner::OnSimpleChange>());
  simple->ResetIfResettable(&owner);  // first reset of a never-set value: no call
  EXPECT_EQ(owner.simpleChanges, 0);
  ControlWith(simple.get(), &owner, 3.0);
  ControlWith(simple.get(), &owner, 3.0);
  EXPECT_EQ(owner.simpleChanges, 1);  // the second store changed nothing
  // The step from 3 back to 50 is a change and is reported; the repeated reset from 50 to 50 is
  // not.
  simple->ResetToDefault(&owner, 108);
  EXPECT_EQ(owner.simpleChanges, 2);
  simple->ResetToDefault(&owner, 108);  // 50 -> 50
  EXPECT_EQ(owner.simpleChanges, 2);
  // Neither storing not-a-number over 50 nor storing 1 over not-a-number counts as a change, so
  // the count stays at 2 through both calls.
  ControlWith(simple.get(), &owner, kNaN);  // a comparison with not-a-number counts as equal
  ControlWith(simple.get(), &owner, 1.0);
  EXPECT_EQ(owner.simpleChanges, 2);

  CTestOwner other;
  auto full = Smoothness(other, kRWS, CChangeCall<double>::FullMember<&CTestOwner::OnDoubleChange>());
  full->ResetIfResettable(&other);
  EXPECT_EQ(other.fullChanges, 0);
  ControlWith(full.get(), &other, 3.0);
  ControlWith(full.get(), &other, 3.0);
  // The second store of 3 is reported as well, unlike with the simple callable.
  EXPECT_EQ(other.fullChanges, 2);
  EXPECT_EQ(other.lastType, 108);
  // The full callable receives the control type of the triggering call, 2184 here, together with
  // the old value 3 and the new value 50.
  full->ResetToDefault(&other, 2184);
  EXPECT_EQ(other.fullChanges, 3);
  EXPECT_EQ(other.lastType, 2184);
  EXPECT_EQ(other.lastOldDouble, 3.0);
  EXPECT_EQ(other.lastNewDouble, 50.0);

  CTestOwner third;
  auto level = Level(third, kRWS, CChangeCall<std::int64_t>::FullMember<&CTestOwner::OnInt64Change>());
  level->ResetIfResettable(&third);
  ControlWith(level.get(), &third, 3.0);
  EXPECT_EQ(third.fullChanges, 1);
  // The old value is the default 2 written by the silent first reset, and the controlled double
  // 3.0 arrives as the integer 3.
  EXPECT_EQ(third.lastOld, 2);
  EXPECT_EQ(third.lastNew, 3);
  EXPECT_EQ(third.level.state, 2u);
}

TEST(ParameterTest, FieldParameterStoresWithoutState) {
  CTestOwner owner;
  // The start value differs from the default 0x10000, so the reset below is seen to write the
  // field.
  owner.field = 99;
  CInt64FieldParameter parameter(83, kRWS, CAccessCall::None(), nullptr, 0x10000,
                                 MemberOffset(&owner, &owner.field),
                                 CChangeCall<std::int64_t>::FullMember<&CTestOwner::OnInt64Change>());
  parameter.ResetIfResettable(&owner);  // straight into the field
  EXPECT_EQ(owner.field, 0x10000);
  EXPECT_EQ(owner.fullChanges, 0);
  // A plain field has no state to mark it as default, so the inquiry answers 0x10000 itself and
  // not Z_DEFAULT, even right after a reset.
  EXPECT_EQ(InquireAsInt64(&parameter, &owner), 0x10000);
  ControlWith(&parameter, &owner, 0x20000);
  EXPECT_EQ(owner.field, 0x20000);
  EXPECT_EQ(owner.fullChanges, 1);
  // An explicit reset reports its change, while the ResetIfResettable call above stored the
  // default without a call.
  parameter.ResetToDefault(&owner, 162);
  EXPECT_EQ(owner.field, 0x10000);
  EXPECT_EQ(owner.fullChanges, 2);
  EXPECT_EQ(owner.lastOld, 0x20000);
  EXPECT_EQ(owner.lastNew, 0x10000);
}

TEST(ParameterTest, AccessorParameterGoesThroughItsCallbacks) {
  CTestOwner owner;
  owner.accessorValue = 41;
  CInt64AccessorParameter simple(kNotSaved, kRWS, CAccessCall::None(), nullptr, 0,
                                 CGetterCall::SimpleMember<&CTestOwner::GetValue>(),
                                 CSetterCall::SimpleMember<&CTestOwner::SetValue>(), CResetCall::None());
  EXPECT_EQ(InquireAsInt64(&simple, &owner), 41);
  // The integer accessor cuts the fraction off: 7.9 reaches the setter as 7.
  ControlWith(&simple, &owner, 7.9);
  EXPECT_EQ(owner.accessorValue, 7);
  // A reset of kind 4 hands Z_DEFAULT to the setter.
  simple.ResetToDefault(&owner, 14);
  EXPECT_EQ(owner.accessorValue, 0x10000000);
  // One setter call came from the control and one from the reset, which goes through the setter
  // too.
  EXPECT_EQ(owner.setterCalls, 2);

  // The full getter gets the control type and the cursor, so it can append several values; the
  // simple getter returns just one.
  CInt64AccessorParameter full(kNotSaved, kRW, CAccessCall::None(), nullptr, 0,
                               CGetterCall::FullMember<&CTestOwner::GetValues>(),
                               CSetterCall::FullMember<&CTestOwner::SetValues>(),
                               CResetCall::FullMember<&CTestOwner::ResetFull>());
  std::int64_t two[2] = {};
  CTypedValueCursor cursor(two, kTypeInt64);
  full.InquireValue(&owner, 321, &cursor);
  EXPECT_EQ(cursor.position, 2);
  EXPECT_EQ(two[0], 0x10000000);
  EXPECT_EQ(two[1], 0x10000001);
  EXPECT_EQ(owner.lastType, 321);
  ControlWith(&full, &owner, 5.0);
  EXPECT_EQ(owner.accessorValue, 5);
  // A reset callback of its own takes the place of the setter, so the accessor value stays at 5.
  full.ResetToDefault(&owner, 322);
  EXPECT_EQ(owner.resetCalls, 1);
  EXPECT_EQ(owner.lastType, 322);
  EXPECT_EQ(owner.accessorValue, 5);

  // No getter: nothing appended; reset of kind 4 without a setter does nothing; a simple reset.
  CInt64AccessorParameter none(kNotSaved, kRW, CAccessCall::None(), nullptr, 0, CGetterCall::Absent(),
                               CSetterCall::Absent(), CResetCall::None());
  // This cursor has no buffer behind it; its position alone tells whether anything was appended.
  CTypedValueCursor counting(nullptr, kTypeInt64);
  none.InquireValue(&owner, 1, &counting);
  EXPECT_EQ(counting.position, 0);
  none.ResetToDefault(&owner, 1);
  // Two calls came from the simple parameter and one from the full one; the reset without a setter
  // added none.
  EXPECT_EQ(owner.setterCalls, 3);
  CInt64AccessorParameter simpleReset(kNotSaved, kRW, CAccessCall::None(), nullptr, 0, CGetterCall::None(),
                                      CSetterCall::OfKind(7), CResetCall::SimpleMember<&CTestOwner::ResetSimple>());
  simpleReset.ResetToDefault(&owner, 1);
  EXPECT_EQ(owner.resetCalls, 2);
  ControlWith(&simpleReset, &owner, 9.0);  // a setter of kind 7 counts as absent
  EXPECT_EQ(owner.accessorValue, 5);
}

// Repeats the accessor checks with doubles, where fractions such as 2.75 and 7.9 must pass
// unchanged in both directions.
TEST(ParameterTest, DoubleAccessorCarriesDoublesThroughItsCallbacks) {
  CTestOwner owner;
  owner.doubleValue = 2.75;
  CDoubleAccessorParameter simple(kNotSaved, kRWS, CAccessCall::None(), nullptr, 1.5,
                                  CDoubleGetterCall::SimpleMember<&CTestOwner::GetDouble>(),
                                  CDoubleSetterCall::SimpleMember<&CTestOwner::SetDouble>(), CResetCall::None());
  EXPECT_EQ(InquireAsDouble(&simple, &owner), 2.75);  // no truncation on the way out
  ControlWith(&simple, &owner, 7.9);
  EXPECT_EQ(owner.doubleValue, 7.9);  // nor on the way in
  EXPECT_EQ(InquireAsDouble(&simple, &owner, true), 1.5);
  // A reset of kind 4 hands Z_DEFAULT to the setter, as for the integer family.
  simple.ResetToDefault(&owner, 2);
  EXPECT_EQ(owner.doubleValue, 268435456.0);
  EXPECT_EQ(owner.setterCalls, 2);
  // A read-only computed value: nothing is applied, a reset without setter does nothing.
  CDoubleAccessorParameter computed(kNotSaved, kParamReadable, CAccessCall::None(), nullptr, 0.0,
                                    CDoubleGetterCall::SimpleMember<&CTestOwner::GetDouble>(),
                                    CDoubleSetterCall::Absent(), CResetCall::SimpleMember<&CTestOwner::ResetSimple>());
  // With no setter the null cursor is not touched, so this call must return without any effect.
  computed.Apply(&owner, 2, nullptr);
  computed.ResetToDefault(&owner, 2);
  EXPECT_EQ(owner.resetCalls, 1);
  EXPECT_EQ(owner.doubleValue, 268435456.0);
  EXPECT_EQ(InquireAsDouble(&computed, &owner), 268435456.0);
}

TEST(ParameterTest, AvailabilityByKindAndMode) {
  CTestOwner owner;
  // Entry i is the error expected for modes[i]. Mode 9 lies outside the range 0 to 4 and gets the
  // same error as mode 0.
  const CReportableException* modeErrors[] = {
      &xExch::CControlNotSupported::Prototype(), &xExch::CInquireNotSupported::Prototype(),
      &xExch::CPutNotSupported::Prototype(),     &xExch::CGetNotSupported::Prototype(),
      &xExch::CResultNotAvailable::Prototype(),  &xExch::CControlNotSupported::Prototype(),
  };
  const std::int32_t modes[] = {0, 1, 2, 3, 4, 9};
  // An absent check and the unknown kinds 6 and -1 all refuse access, whereas None, tested at the
  // end, grants it.
  const CAccessCall absentKinds[] = {CAccessCall::Absent(), CAccessCall::OfKind(6), CAccessCall::OfKind(-1)};
  for (const CAccessCall& availability : absentKinds) {
    CDoubleMemberParameter parameter(1, kRW, availability, nullptr, 0.0, MemberOffset(&owner, &owner.smoothness),
                                     CChangeCall<double>::None());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(parameter.CheckAccess(&owner, 5, modes[i]), modeErrors[i]) << i;
  }
  EXPECT_EQ(MessageOf(modeErrors[1]), u"The InquireType is not supported at this time.");
  EXPECT_EQ(MessageOf(modeErrors[2]), u"The PutType is not supported at this time.");

  CDoubleMemberParameter predicate(1, kRW, CAccessCall::SimpleMember<&CTestOwner::Available>(), nullptr, 0.0,
                                   MemberOffset(&owner, &owner.smoothness), CChangeCall<double>::None());
  EXPECT_EQ(predicate.CheckAccess(&owner, 5, 1), nullptr);
  owner.available = false;
  // A simple predicate answers just yes or no, so the error for a refusal follows from the mode,
  // here 4.
  EXPECT_EQ(predicate.CheckAccess(&owner, 5, 4), modeErrors[4]);

  CDoubleMemberParameter full(1, kRW, CAccessCall::FullMember<&CTestOwner::CheckFull>(), nullptr, 0.0,
                              MemberOffset(&owner, &owner.smoothness), CChangeCall<double>::None());
  owner.fullAccessError = &xExch::CNotAvailable::Prototype();
  // A full check chooses its own error, which must come back unchanged, and it is told both the
  // control type and the mode.
  EXPECT_EQ(full.CheckAccess(&owner, 77, 3), &xExch::CNotAvailable::Prototype());
  EXPECT_EQ(owner.lastType, 77);
  EXPECT_EQ(owner.lastMode, 3);

  CDoubleMemberParameter always(1, kRW, CAccessCall::None(), nullptr, 0.0, MemberOffset(&owner, &owner.smoothness),
                                CChangeCall<double>::None());
  EXPECT_EQ(always.CheckAccess(&owner, 5, 0), nullptr);
}

TEST(ParameterTest, BoundCallOnAPartReceivesTheShiftedOwner) {
  CTestOwner owner;
  // The getter below has to become a plain function pointer and so cannot capture; a static
  // variable can be used without capturing.
  static void* received = nullptr;
  // The offset of the part within the owner. It is added to the owner's address before the call,
  // so the getter receives the address of accessorValue.
  const auto adjustment = static_cast<std::int32_t>(MemberOffset(&owner, &owner.accessorValue));
  CInt64AccessorParameter parameter(
      kNotSaved, kRW, CAccessCall::None(), nullptr, 0,
      CGetterCall::SimpleOnPart(+[](void* object) -> std::int64_t {
        received = object;
        return *static_cast<std::int64_t*>(object);
      }, adjustment),
      CSetterCall::Absent(), CResetCall::None());
  owner.accessorValue = 606;
  EXPECT_EQ(InquireAsInt64(&parameter, &owner), 606);
  EXPECT_EQ(received, &owner.accessorValue);
}

TEST(ParameterTest, ControlValidatesTheCursorAndAppliesFromItsStart) {
  CTestOwner owner;
  CDoubleMinimum everyElement(0.0, kInvalid, 1);
  auto parameter = Smoothness(owner, kRW, CChangeCall<double>::None(), &everyElement);
  double values[2] = {4.0, 8.0};
  CTypedValueCursor cursor(values, kTypeDouble);
  // Two doubles of 8 bytes each make the cursor hold two elements.
  cursor.byteSize = 16;
  EXPECT_EQ(parameter->Control(&owner, 108, &cursor), nullptr);
  EXPECT_TRUE(cursor.AtEnd());  // the validation consumed both elements
  // Validation leaves the cursor at its end, so Apply has to start again from the beginning; the
  // first element, 4, is the one stored.
  EXPECT_EQ(owner.smoothness.value, 4.0);

  // The first element would pass, but the second is below the minimum 0, so the whole call is
  // refused and nothing is stored.
  values[1] = -1.0;
  cursor.position = 0;
  EXPECT_EQ(parameter->Control(&owner, 108, &cursor), kInvalid);
  EXPECT_EQ(owner.smoothness.value, 4.0);

  // No validator: accepted, cursor marked consumed. An empty cursor stores nothing.
  auto unchecked = Smoothness(owner, kRW);
  CTypedValueCursor empty(values, kTypeDouble);
  EXPECT_EQ(unchecked->Validate(&owner, 108, &empty), nullptr);
  unchecked->Apply(&owner, 108, &empty);
  EXPECT_EQ(owner.smoothness.value, 4.0);
  // Rewound because the refused Control call above had already moved the cursor.
  cursor.position = 0;
  EXPECT_EQ(unchecked->Validate(&owner, 108, &cursor), nullptr);
  EXPECT_TRUE(cursor.AtEnd());
}

TEST(ParameterTest, PrepareControlValueHandlesZDefault) {
  CTestOwner owner;
  auto level = Level(owner, kRWS);  // values 4, 3, 2; default 2
  level->ResetIfResettable(&owner);
  ControlWith(level.get(), &owner, 4.0);
  // Both flags start as true, so the checks for false prove that the call really writes them.
  bool handled = true;
  bool checked = true;

  // Not Z_DEFAULT: the cursor is stepped back.
  double value = 3.0;
  CTypedValueCursor cursor;
  cursor.InitDouble(&value);
  EXPECT_EQ(level->PrepareControlValue(1, &owner, 111, &cursor, &handled, &checked), nullptr);
  EXPECT_FALSE(handled);
  EXPECT_FALSE(checked);
  // The value was read in order to look for Z_DEFAULT; stepping back lets the ordinary control
  // path read it again.
  EXPECT_EQ(cursor.position, 0);

  // Mode 0: the default is validated, nothing is stored.
  value = 268435456.7;
  cursor.InitDouble(&value);
  EXPECT_EQ(level->PrepareControlValue(0, &owner, 111, &cursor, &handled, &checked), nullptr);
  EXPECT_FALSE(handled);
  EXPECT_TRUE(checked);
  // The 4 stored earlier is untouched: mode 0 only asks whether the default would be accepted.
  EXPECT_EQ(owner.level.value, 4);

  // Mode 1: validated and reset.
  cursor.InitDouble(&value);
  EXPECT_EQ(level->PrepareControlValue(1, &owner, 111, &cursor, &handled, &checked), nullptr);
  EXPECT_TRUE(handled);
  EXPECT_EQ(owner.level.state, 1u);
  EXPECT_EQ(owner.level.value, 2);

  // A default that its own validator refuses: the refusal comes back, except in mode 2.
  CInt64MemberParameter badDefault(6, kRWS, CAccessCall::None(), AllowedValueLists(7), 9,
                                   MemberOffset(&owner, &owner.level), CChangeCall<std::int64_t>::None());
  cursor.InitDouble(&value);
  EXPECT_EQ(badDefault.PrepareControlValue(1, &owner, 111, &cursor, &handled, &checked), kInvalid);
  EXPECT_FALSE(handled);
  EXPECT_EQ(owner.level.value, 2);
  // The cursor is set up anew before each call, because a recognised Z_DEFAULT may leave it
  // consumed.
  cursor.InitDouble(&value);
  EXPECT_EQ(badDefault.PrepareControlValue(2, &owner, 111, &cursor, &handled, &checked), nullptr);
  EXPECT_TRUE(handled);
  // Mode 2 resets without validating, so checked is false and the refused 9 ends up in the member.
  EXPECT_FALSE(checked);
  EXPECT_EQ(owner.level.value, 9);

  // Not resettable: Z_DEFAULT is an ordinary value.
  auto plain = Level(owner, kRW);
  cursor.InitDouble(&value);
  EXPECT_EQ(plain->PrepareControlValue(1, &owner, 111, &cursor, &handled, &checked), nullptr);
  EXPECT_FALSE(handled);
  EXPECT_EQ(cursor.position, 0);
}

TEST(ParameterTest, OwnerSystemParameterAndStreamDefaults) {
  CTestOwner owner(0xABCDEF);
  // The table is filled, finalized and walked with the owner before its single parameter is looked
  // up.
  CControlTypeTable table(0, 0, kTypeDouble);
  RegisterOwnerSystemParameter(&table);
  table.Finalize();
  table.ForEachParameter(&owner);
  ASSERT_EQ(table.Parameters().GetSize(), 1);
  const CParameter* parameter = table.Parameters()[0];
  EXPECT_EQ(parameter->SaveId(), kNotSaved);
  EXPECT_EQ(parameter->DataType(), kTypeDouble);
  double answer = 0.0;
  CTypedValueCursor cursor(&answer);
  EXPECT_EQ(table.Inquire(&owner, kControlOwnerSystem, &cursor), nullptr);
  EXPECT_EQ(answer, static_cast<double>(0xABCDEF));
  // This parameter can be inquired but not controlled; the attempt returns an error and does not
  // throw.
  EXPECT_EQ(MessageOf(table.Control(1, &owner, kControlOwnerSystem, &cursor)), u"Control type cannot be changed.");

  EXPECT_FALSE(owner.IsStreamable());
  try {
    owner.Save(nullptr, 0);
    // Reached only if Save returns normally, which an owner that is not streamable must not do.
    ADD_FAILURE();
  } catch (CReportableException* error) {
    EXPECT_EQ(MessageOf(error), u"Unable to save this object type.");
    EXPECT_EQ(error->Code(), 21002);
  }
  try {
    owner.Load(nullptr, 0);
    ADD_FAILURE();
  } catch (CReportableException* error) {
    EXPECT_EQ(MessageOf(error), u"Unable to load this object type.");
  }
}

// ---- Save and load through the archive --------------------------------------------------------

constexpr const char* kName = "TEST PARAMETERS";

// Writer and Reader open archives over the same memory block and under the same name. The tests
// let the writer go out of scope before they open a reader.
class ParameterStreamTest : public ::testing::Test {
 protected:
  std::unique_ptr<CMemoryStreamArchive> Writer() {
    return std::make_unique<CMemoryStreamArchive>(block.data(), block.size(), CStreamArchive::kModeWrite, kName,
                                                  nullptr, CStreamArchive::kDefaultVersion);
  }
  std::unique_ptr<CMemoryStreamArchive> Reader() {
    return std::make_unique<CMemoryStreamArchive>(block.data(), block.size(), CStreamArchive::kModeRead, kName,
                                                  nullptr, CStreamArchive::kDefaultVersion);
  }

  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(4096);
};

TEST_F(ParameterStreamTest, SavedValuesLoadBack) {
  CTestOwner saved;
  auto smoothness = Smoothness(saved, kRWS);
  auto level = Level(saved, kRWS);
  smoothness->ResetIfResettable(&saved);
  level->ResetIfResettable(&saved);
  // Both values differ from the defaults 50 and 2, so a load that merely reset the members would
  // be noticed.
  ControlWith(smoothness.get(), &saved, -0.75);
  ControlWith(level.get(), &saved, 4.0);
  {
    auto out = Writer();
    EXPECT_EQ(smoothness->Save(&saved, out.get(), 4, 0), nullptr);
    EXPECT_EQ(level->Save(&saved, out.get(), 6, 0), nullptr);
  }
  CTestOwner loaded;
  auto in = Reader();
  ASSERT_EQ(in->GetError(), nullptr);
  // The parameters were built over the other owner; since they hold offsets, the same objects load
  // into this one.
  EXPECT_EQ(smoothness->Load(&loaded, in.get(), 4, 0), nullptr);
  EXPECT_EQ(level->Load(&loaded, in.get(), 6, 0), nullptr);
  EXPECT_EQ(loaded.smoothness.value, -0.75);
  // A loaded value counts as explicitly set, so the state is 2 and inquiries answer the number.
  EXPECT_EQ(loaded.smoothness.state, 2u);
  EXPECT_EQ(loaded.level.value, 4);
  EXPECT_EQ(loaded.level.state, 2u);
}

TEST_F(ParameterStreamTest, MissingRecordResetsOnlyResettableParameters) {
  { auto out = Writer(); }
  CTestOwner owner;
  // Both members start out explicitly set, so a reset and an untouched member can be told apart
  // afterwards.
  owner.smoothness.SetExplicitly(7.0);
  owner.level.SetExplicitly(3);
  auto resettable = Smoothness(owner, kRWS);
  auto plain = Level(owner, kRW);
  auto in = Reader();
  EXPECT_EQ(resettable->Load(&owner, in.get(), 4, 0), nullptr);
  EXPECT_EQ(plain->Load(&owner, in.get(), 6, 0), nullptr);
  EXPECT_EQ(owner.smoothness.value, 50.0);
  EXPECT_EQ(owner.smoothness.state, 1u);
  // Without the resettable flag a missing record is no error and changes nothing; value 3 and
  // state 2 remain.
  EXPECT_EQ(owner.level.value, 3);
  EXPECT_EQ(owner.level.state, 2u);
}

TEST_F(ParameterStreamTest, StoredZDefaultResetsOrStaysAPlainValue) {
  {
    auto out = Writer();
    double d = 268435456.0;
    std::int64_t i = 0x10000000;
    // Writes straight to the archive under the save identifiers 4 and 6, past the parameters, so
    // that a raw Z_DEFAULT is certain to be stored.
    out->ExchangeDouble(4, &d);
    out->ExchangeInt64(6, &i);
  }
  CTestOwner owner;
  owner.smoothness.SetExplicitly(7.0);
  owner.level.SetExplicitly(3);
  auto in = Reader();
  auto resettable = Smoothness(owner, kRWS);
  auto level = Level(owner, kRWS);
  EXPECT_EQ(resettable->Load(&owner, in.get(), 4, 0), nullptr);
  EXPECT_EQ(level->Load(&owner, in.get(), 6, 0), nullptr);
  EXPECT_EQ(owner.smoothness.value, 50.0);
  // The stored Z_DEFAULT acted as a reset: the default 50 was written with state 1, not the number
  // with state 2.
  EXPECT_EQ(owner.smoothness.state, 1u);
  EXPECT_EQ(owner.level.value, 2);
  EXPECT_EQ(owner.level.state, 1u);

  CTestOwner other;
  auto plainDouble = Smoothness(other, kRW);
  CInt64FieldParameter plainField(83, kRW, CAccessCall::None(), nullptr, 0, MemberOffset(&other, &other.field),
                                  CChangeCall<std::int64_t>::None());
  // The same reader delivers records 4 and 6 a second time, so a load finds its record by
  // identifier and does not use it up.
  EXPECT_EQ(plainDouble->Load(&other, in.get(), 4, 0), nullptr);
  // The identifier passed to Load selects the record: 6 is read here although the parameter was
  // built with 83.
  EXPECT_EQ(plainField.Load(&other, in.get(), 6, 0), nullptr);
  EXPECT_EQ(other.smoothness.value, 268435456.0);
  EXPECT_EQ(other.smoothness.state, 2u);
  EXPECT_EQ(other.field, 0x10000000);

  // A value that the validator refuses is not stored.
  auto level2 = Level(other, kRW);
  // Without the resettable flag Z_DEFAULT is checked like any number; it is not in the allowed
  // list, and the member keeps its untouched state 0.
  EXPECT_EQ(level2->Load(&other, in.get(), 6, 0), kInvalid);
  EXPECT_EQ(other.level.state, 0u);
}

TEST_F(ParameterStreamTest, ArchiveErrorLeavesTheSettingUnchanged) {
  {
    auto out = Writer();
    double d = 1.5;
    out->ExchangeDouble(4, &d);
  }
  // Damaging the first byte makes the archive unreadable as a whole, which is a different case
  // from a valid archive that lacks one record.
  block[0] ^= 0xFF;  // no magic any more
  CTestOwner owner;
  owner.smoothness.SetExplicitly(7.0);
  // The parameter is resettable on purpose: a missing record would reset it to 50, but an archive
  // error must leave the 7 in place.
  auto parameter = Smoothness(owner, kRWS);
  auto in = Reader();
  const CReportableException* error = parameter->Load(&owner, in.get(), 4, 0);
  ASSERT_NE(error, nullptr);
  // Load hands on the reader's own error object and does not replace it with another.
  EXPECT_EQ(error, in->GetError());
  EXPECT_EQ(owner.smoothness.value, 7.0);
  EXPECT_EQ(owner.smoothness.state, 2u);
}

}  // namespace
