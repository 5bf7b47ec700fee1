// What each exported function records for the host, and the host controls that choose the path.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/both_paths.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "zor/host.h"
#include "zor/settings.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::HostTest;
using zor::ArgumentKind;

// The tests here look at what the host kept about an exported call, not at the work the call did.
// RecordOne clears the record list, runs the call and hands back the record, and ExpectArgument
// checks kind, mask and flags of one argument in it. Values, pointers, counts and texts are
// compared in the tests themselves, since which of them is filled depends on the kind. Many calls
// use bare numbers such as 5 and 6 as identifiers; where the type behind an identifier matters,
// the test registers an object first.
class RecordingTest : public HostTest {
 protected:
  // Runs a call on the recorded path and answers the one call the host saw.
  static zor::RecordedCall RecordOne(const std::function<void()>& call) {
    // Clearing first makes the size check below count this call alone, so a test may make several
    // calls in a row.
    zor::ClearRecordedCalls();
    call();
    auto calls = zor::RecordedCalls();
    // An EXPECT and not an ASSERT, because a fatal assertion can only stand in a function
    // returning void. With no record the failure is noted and an empty record is returned, as
    // back() on an empty vector is undefined.
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? zor::RecordedCall{} : calls.back();
  }
  // Positions count from 1, in the order of the exported function's parameters, and entries
  // without a parameter of their own follow after them. The null check ends only this helper,
  // since a fatal assertion returns from the function it stands in; the calling test goes on with
  // its next line.
  static void ExpectArgument(const zor::RecordedCall& call, int position, ArgumentKind kind, zor::ZorInt64 mask,
                             zor::ZorInt64 flags) {
    const zor::RecordedArgument* a = call.Argument(position);
    ASSERT_NE(a, nullptr) << "position " << position;
    EXPECT_EQ(a->kind, kind) << "position " << position;
    EXPECT_EQ(a->typeMask, mask) << "position " << position;
    EXPECT_EQ(a->flags, flags) << "position " << position;
  }
};

// One row of the table below. The call is kept as a function so that it runs inside RecordOne,
// after the list is cleared, and not while the table is being built.
struct Expected {
  const char* what;
  std::function<void()> call;
  // The name carries no A or W: both save rows expect ZkelSave, so the two text variants look the
  // same to the host.
  std::u16string name;
  // The low 16 bits count the recorded arguments. In the table's rows the high half equals the
  // number of entries beyond the function's own parameters: ZkelInquire has four, so type 100
  // gives 0x10005 (four and one more) and type 0 gives 0x20006 (four and two more).
  zor::ZorInt64 countWord;
  // The low byte is the operation's index in the unpack table. The name alone does not fix the
  // code: a stream save expects 0x40088E0F and a stream restore 0x40098E0F, both under ZkelStream.
  zor::ZorInt64 code;
};

TEST_F(RecordingTest, EveryExportRecordsItsNameCountWordAndCode) {
  // The table's functions capture these by reference and run only in the loop below, so they must
  // be declared outside the table and live until the loop ends.
  ZorId id = 0;
  ZorInt64 size = 0;
  double values[4] = {};
  char block[16] = {};
  const std::vector<Expected> table = {
      {"alloc", [&] { ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &id); }, u"ZkelAlloc", 0x10005,
       0x40098E01},
      {"alloc result", [&] { ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, &id); }, u"ZkelAllocResult", 0x10004,
       0x40098E02},
      {"define", [] { ZkelDefineDouble(5, 1, 2, 3, 4, 5, 6); }, u"ZkelDefine", 7, 0x40008E03},
      {"control", [] { ZkelControlDouble(5, 0, 100, 1.5); }, u"ZkelControl", 4, 0x40008E04},
      {"preprocess", [] { ZkelPreprocess(5, Z_DEFAULT); }, u"ZkelPreprocess", 2, 0x40008E05},
      {"draw", [] { ZkelDraw(zor::kDefaultGraphicContext, 5, 6, 1, 0, Z_DEFAULT); }, u"ZkelDraw", 6, 0x40808E06},
      {"find", [] { ZkelFind(5, 6, 7); }, u"ZkelFind", 3, 0x40008E07},
      {"get result", [&] { ZkelGetResult(5, 0, 1, values); }, u"ZkelGetResult", 4, 0x40088E08},
      {"free", [] { ZkelFree(5); }, u"ZkelFree", 1, 0x40028E09},
      {"inquire", [&] { ZkelInquire(5, 0, 100, values); }, u"ZkelInquire", 0x10005, 0x40088E0A},
      {"inquire 0", [&] { ZkelInquire(5, 0, 0, values); }, u"ZkelInquire", 0x20006, 0x40088E0A},
      {"save W", [] { ZkelSaveW(L"a.zkv", 5, Z_DEFAULT); }, u"ZkelSave", 3, 0x40088E0B},
      {"save A", [] { ZkelSaveA("a.zkv", 5, Z_DEFAULT); }, u"ZkelSave", 3, 0x40088E0B},
      {"restore", [&] { ZkelRestoreW(L"a.zkv", zor::kDefaultSystem, Z_DEFAULT, &id); }, u"ZkelRestore", 0x10005,
       0x40098E0C},
      {"mask", [] { ZkelMask(5, 0, 6, 1, Z_DEFAULT); }, u"ZkelMask", 5, 0x40008E0D},
      {"define from file", [] { ZkelDefineFromFileA(5, 1, "a.dxf", Z_DEFAULT); }, u"ZkelDefineFromFile", 4,
       0x40008E0E},
      {"stream save", [&] { ZkelStreamW(reinterpret_cast<const wchar_t*>(block), 0, Z_SAVE, Z_MEMORY, Z_DEFAULT,
                                        Z_DEFAULT, &id, &size); },
       u"ZkelStream", 8, 0x40088E0F},
      {"stream restore", [&] { ZkelStreamA("a.zkv", zor::kDefaultSystem, Z_RESTORE, Z_FILE, Z_DEFAULT, Z_DEFAULT,
                                           &id, &size); },
       u"ZkelStream", 8, 0x40098E0F},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.what);
    const zor::RecordedCall call = RecordOne(e.call);
    EXPECT_EQ(call.name, e.name);
    EXPECT_EQ(call.countWord, e.countWord);
    EXPECT_EQ(call.functionCode, e.code);
    // Flags, answer routine and answer are the same for every export in the table, so they stand
    // here as constants and not as columns.
    EXPECT_EQ(call.flags, 0x12000041);
    EXPECT_TRUE(call.answerRoutineSet);
    EXPECT_EQ(call.answerToQuery1, 1);
    EXPECT_EQ(static_cast<zor::ZorInt64>(call.arguments.size()), (e.countWord & 0xFFFF))
        << "the count word's low half counts every recorded argument";
  }
}

TEST_F(RecordingTest, AllocRecordsItsArgumentsAndResultSlot) {
  ZorId id = 0;
  const auto call = RecordOne([&] { ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &id); });
  ExpectArgument(call, 1, ArgumentKind::Identifier, 0x800000, 0x200);
  EXPECT_EQ(call.Argument(1)->value, zor::kDefaultSystem);
  ExpectArgument(call, 2, ArgumentKind::Int64, 0, 0);
  EXPECT_EQ(call.Argument(2)->value, Z_GEOMETRIC);
  ExpectArgument(call, 4, ArgumentKind::Int64Array, 0, 0x4400);
  EXPECT_EQ(call.Argument(4)->pointer, &id);
  // ZkelAlloc has four parameters, so position 5 is the extra entry behind the count word 0x10005.
  // It has the same kind as the output pointer at position 4, and only the flags differ, 0x4500
  // against 0x4400.
  ExpectArgument(call, 5, ArgumentKind::Int64Array, 0, 0x4500);
}

TEST_F(RecordingTest, ControlTypeZeroCarriesTheInteractiveFlagWhateverTheSetting) {
  zor::SetDisplayGuard(1);  // the host refuses the windows: only the recording is looked at
  for (zor::ZorInt64 setting : {0, 1}) {
    SCOPED_TRACE(setting);
    // The same call is made under both settings, so the setting has to be read when the call is
    // recorded and not kept from an earlier one.
    ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", static_cast<std::uint32_t>(setting)));
    const auto call = RecordOne([] { ZkelControlDouble(5, Z_CONTEXT, 0, 0.0); });
    EXPECT_EQ(call.countWord, 0x10005);
    ExpectArgument(call, 5, ArgumentKind::Index, 0, 0);
    EXPECT_EQ(call.Argument(5)->value, setting);
    // For ZkelControl the flag follows the four parameters, at position 5. ZkelInquire already has
    // its return value there, so the flag moves on to position 6.
    const auto inquire = RecordOne([] { ZkelInquire(5, Z_CONTEXT, 0, nullptr); });
    EXPECT_EQ(inquire.countWord, 0x20006);
    EXPECT_EQ(inquire.Argument(6)->value, setting);
  }
  zor::SetDisplayGuard(0);
}

// Unlike control and inquire type 0, which record the extra entry under either setting, these two
// record it only when the setting is on. ZkelGetResult with type 0 goes from 4 to 0x10005, and
// ZkelMask with type 0 from 5 to 0x10006.
TEST_F(RecordingTest, GetResultAndMaskGrowOnlyWithTheSettingOn) {
  zor::SetDisplayGuard(1);  // the host refuses the windows: only the recording is looked at
  double value = 0;
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  EXPECT_EQ(RecordOne([&] { ZkelGetResult(5, 0, 0, &value); }).countWord, 4);
  EXPECT_EQ(RecordOne([] { ZkelMask(5, 0, 6, 0, Z_DEFAULT); }).countWord, 5);
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
  EXPECT_EQ(RecordOne([&] { ZkelGetResult(5, 0, 0, &value); }).countWord, 0x10005);
  EXPECT_EQ(RecordOne([] { ZkelMask(5, 0, 6, 0, Z_DEFAULT); }).countWord, 0x10006);
  EXPECT_EQ(RecordOne([] { ZkelMask(5, 0, 6, 1, Z_DEFAULT); }).countWord, 5) << "only mask type 0 is interactive";
  zor::SetDisplayGuard(0);
}

TEST_F(RecordingTest, ControlValuesCarryingIdentifiers) {
  // The control type decides whether the double is recorded as an identifier. 1e300 lies far
  // beyond the 64-bit range, where a plain C++ cast is undefined, so the conversion has to clamp:
  // the expected value is the largest signed 64-bit integer.
  auto call = RecordOne([] { ZkelControlDouble(5, 0, 0x40000, 1e300); });
  ExpectArgument(call, 4, ArgumentKind::Identifier, 4, 0x210);
  EXPECT_EQ(call.Argument(4)->value, 0x7FFFFFFFFFFFFFFF);
  call = RecordOne([] { ZkelControlDouble(5, 0, 1723, 77.0); });
  ExpectArgument(call, 4, ArgumentKind::Identifier, 0x200000000, 0x200);
  // 2^53 + 1 is 9007199254740993, which a double cannot hold. It lies halfway between two
  // representable values and rounds to the even one, 9007199254740992, which is what the record
  // shows.
  call = RecordOne([] { ZkelControlInt64(5, 0, 100, (ZorInt64{1} << 53) + 1); });
  ExpectArgument(call, 4, ArgumentKind::Double, 0, 0);
  EXPECT_EQ(call.Argument(4)->number, 9007199254740992.0) << "the 64-bit value travels as a double";
  // This host never substitutes a calibration, so control 125 records no second one.
  const ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, {});
  call = RecordOne([&] { ZkelControlDouble(calibration, 0, 125, static_cast<double>(calibration)); });
  EXPECT_EQ(call.countWord, 4);
  zor::ReleaseCalibration(calibration);
}

TEST_F(RecordingTest, DefineParametersCarryingIdentifiers) {
  struct Case {
    zor::ZorInt64 type;
    ArgumentKind kind;
    zor::ZorInt64 mask, flags;
  };
  // The mask usually repeats the define type, but 0x40000 is recorded with mask 4 and flags 0xA10.
  // The last row is the counter-case: type 1 carries a plain number, so even a value passed
  // through the Int64 function is recorded as a double.
  for (const Case& c : {Case{4, ArgumentKind::Identifier, 4, 0x210},
                        Case{0x40000004, ArgumentKind::Identifier, 0x40000004, 0x210},
                        Case{0x40000, ArgumentKind::Identifier, 4, 0xA10},
                        Case{0x24000004, ArgumentKind::Identifier, 0x24000004, 0x200},
                        Case{0x28000004, ArgumentKind::Identifier, 0x28000004, 0x200},
                        Case{1, ArgumentKind::Double, 0, 0}}) {
    SCOPED_TRACE(c.type);
    const auto call = RecordOne([&] { ZkelDefineInt64(5, c.type, 12345, 1, 2, 3, 4); });
    ExpectArgument(call, 3, c.kind, c.mask, c.flags);
    if (c.kind == ArgumentKind::Identifier) {
      EXPECT_EQ(call.Argument(3)->value, 12345);
    }
  }
}

TEST_F(RecordingTest, FindRecordsTheTargetByItsType) {
  // The three objects have null payloads, because recording a find needs only the registered type
  // of the target.
  const ZorId image = zor::RegisterObject(zor::kDefaultSystem, 0, zor::kTypeImageBuffer, nullptr);
  const ZorId edges = zor::RegisterObject(zor::kDefaultSystem, 0, zor::kTypeEdgeResult, nullptr);
  const ZorId other = zor::RegisterObject(zor::kDefaultSystem, 0, 0x100, nullptr);
  ExpectArgument(RecordOne([&] { ZkelFind(5, image, 7); }), 2, ArgumentKind::Identifier, 4, 0x210);
  ExpectArgument(RecordOne([&] { ZkelFind(5, edges, 7); }), 2, ArgumentKind::Identifier, 0x28000004, 0x200);
  ExpectArgument(RecordOne([&] { ZkelFind(5, other, 7); }), 2, ArgumentKind::Identifier, 0x20000000, 0x200);
  // Target 0 has no type to look up and gets the same mask and flags as an object of an unrelated
  // type, 0x20000000 and 0x200.
  const auto call = RecordOne([&] { ZkelFind(5, 0, 7); });
  ExpectArgument(call, 2, ArgumentKind::Identifier, 0x20000000, 0x200);
  ExpectArgument(call, 3, ArgumentKind::Identifier, 0x24000014, 0x200);
  for (ZorId id : {image, edges, other}) zor::ReleaseIdentifier(0, id);
}

TEST_F(RecordingTest, ResultArraysFollowTheElementType) {
  char array[64] = {};
  struct Case {
    zor::ZorInt64 type;
    ArgumentKind kind;
    zor::ZorInt64 flags;
  };
  // The element type sits in the high bits of the result type, above the item number 1. Without
  // such bits the array is taken as doubles, exactly as with 0x4000000000.
  for (const Case& c : {Case{0x3000000000 + 1, ArgumentKind::Int32Array, 0x400},
                        Case{0x8000000000 + 1, ArgumentKind::IdArray, 0x400},
                        Case{0x6000000000 + 1, ArgumentKind::Int64Array, 0x4400},
                        Case{0x4000000000 + 1, ArgumentKind::DoubleArray, 0x400},
                        Case{1, ArgumentKind::DoubleArray, 0x400}}) {
    SCOPED_TRACE(c.type);
    auto call = RecordOne([&] { ZkelGetResult(5, 0, c.type, array); });
    ExpectArgument(call, 4, c.kind, 0, c.flags);
    // ZkelGetResult records no length for its array, while ZkelInquire records 1 for the same
    // type, so the two need separate checks.
    EXPECT_EQ(call.Argument(4)->count, 0);
    call = RecordOne([&] { ZkelInquire(5, 0, c.type, array); });
    ExpectArgument(call, 4, c.kind, 0, c.flags);
    EXPECT_EQ(call.Argument(4)->count, 1);
    ExpectArgument(call, 5, ArgumentKind::ReturnValue, 0, 0x500);
  }
  auto call = RecordOne([&] { ZkelInquire(5, 0, 307, array); });
  ExpectArgument(call, 4, ArgumentKind::TextBuffer, 0, 0x400);
  // The 64 does not come from the size of the array above, which reaches the call only as a
  // pointer. A caller must provide room according to the inquiry type.
  EXPECT_EQ(call.Argument(4)->count, 64);
  // High bits change how the same inquiry is recorded: with bit 48 set, 307 becomes the
  // alternative text buffer, and with bit 47 set it becomes an array of doubles.
  call = RecordOne([&] { ZkelInquire(5, 0, 307 | (ZorInt64{1} << 48), array); });
  ExpectArgument(call, 4, ArgumentKind::TextBufferAlt, 0, 0x400);
  call = RecordOne([&] { ZkelInquire(5, 0, 307 | (ZorInt64{1} << 47), array); });
  ExpectArgument(call, 4, ArgumentKind::DoubleArray, 0, 0x400);
}

TEST_F(RecordingTest, InquiriesOfArraysAskTheCountInANestedCall) {
  double array[8] = {};
  zor::ClearRecordedCalls();
  // The plain types above record a count of 1, but for type 65 the count comes from an inner
  // inquiry on the same identifier. Were that one recorded too, the list would hold two calls.
  ZkelInquire(5, 0, 65, array);
  const auto calls = zor::RecordedCalls();
  ASSERT_EQ(calls.size(), 1u) << "the nested inquiry runs directly";
  EXPECT_EQ(calls[0].Argument(4)->count, 0) << "the nested inquiry answered nothing";
}

TEST_F(RecordingTest, FileNamesAndMemoryBlocks) {
  char block[32] = {};
  auto call = RecordOne([] { ZkelSaveW(L"m\u00f6del.zkv", 5, Z_DEFAULT); });
  ExpectArgument(call, 1, ArgumentKind::Text, 0, 0x400);
  EXPECT_EQ(call.Argument(1)->text, u"m\u00f6del.zkv");
  // The name has nine characters, so the count of 10 includes the terminating zero. A null name,
  // further down, counts 0.
  EXPECT_EQ(call.Argument(1)->count, 10);
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // d and e of the name would become part of the escape.
  call = RecordOne([] { ZkelSaveA("m\xc3\xb6" "del.zkv", 5, Z_DEFAULT); });
  EXPECT_EQ(call.Argument(1)->text, u"m\u00f6del.zkv") << "A functions take UTF-8";
  // The second value sets one more bit beside Z_MEMORY, and the block must still be recognised, so
  // the flag cannot be compared as a whole word.
  for (ZorInt64 flag : {Z_MEMORY, Z_MEMORY | (ZorInt64{1} << 17)}) {
    call = RecordOne([&] { ZkelSaveA(block, 5, flag); });
    ExpectArgument(call, 1, ArgumentKind::Memory, 0, 0x400);
    EXPECT_EQ(call.Argument(1)->pointer, block) << "a block is handed on, never read as a text";
  }
  // Without the interactive setting a null name is recorded as it is (with it, a dialog asks).
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  call = RecordOne([] { ZkelSaveW(nullptr, 5, Z_DEFAULT); });
  EXPECT_EQ(call.Argument(1)->count, 0) << "a null name has length 0";
  ZorId id = 99;
  // The direction shows in the flags: the block a save writes to is recorded with 0x400, the one a
  // restore reads from with 0x200.
  call = RecordOne([&] { ZkelRestoreA(block, zor::kDefaultSystem, Z_MEMORY, &id); });
  ExpectArgument(call, 1, ArgumentKind::Memory, 0, 0x200);
  call = RecordOne([&] { ZkelStreamW(L"s.zkv", zor::kDefaultSystem, Z_RESTORE, Z_FILE, Z_DEFAULT, Z_DEFAULT, &id,
                                     nullptr); });
  EXPECT_EQ(id, 0) << "a restore clears the identifier before recording";
  ExpectArgument(call, 1, ArgumentKind::Text, 0, 0x200);
  ExpectArgument(call, 2, ArgumentKind::Identifier, 0x800000, 0x200);
  ExpectArgument(call, 7, ArgumentKind::Int64Array, 0, 0x4400);
  id = 5;
  // Stream type 7 is recorded as a memory block as well. For a load the identifier at position 7
  // names an existing object, so it has a type mask, where the restore above recorded a bare
  // output slot with mask 0.
  call = RecordOne([&] { ZkelStreamA(block, 0, Z_LOAD, 7, Z_DEFAULT, Z_DEFAULT, &id, nullptr); });
  ExpectArgument(call, 1, ArgumentKind::Memory, 0, 0x200);
  EXPECT_EQ(call.Argument(1)->pointer, block);
  ExpectArgument(call, 2, ArgumentKind::Identifier, 0x800000, 0xA00);
  ExpectArgument(call, 7, ArgumentKind::Int64Array, 0x24000069, 0x400);
  // A size inquiry has no file to name, so position 1 is recorded as a memory pointer even with
  // Z_FILE, and the size at position 8 takes the place of the return value.
  call = RecordOne([&] { ZkelStreamW(nullptr, 0, Z_INQUIRE_SIZE_BYTE, Z_FILE, Z_DEFAULT, Z_DEFAULT, &id, nullptr); });
  ExpectArgument(call, 1, ArgumentKind::Memory, 0, 0x200);
  ExpectArgument(call, 7, ArgumentKind::Int64Array, 0x24000069, 0x200);
  ExpectArgument(call, 8, ArgumentKind::ReturnValue, 0, 0x400);
  // The cast only satisfies the parameter type of the W function. Z_MEMORY alone says that the
  // pointer leads to bytes and not to a wide text.
  call = RecordOne([&] { ZkelDefineFromFileW(5, 1, reinterpret_cast<const wchar_t*>(block), Z_MEMORY); });
  ExpectArgument(call, 3, ArgumentKind::Memory, 0, 0x200);
  ExpectArgument(call, 1, ArgumentKind::Identifier, 0x24000009, 0x200);
}

TEST_F(RecordingTest, DrawAndMaskArguments) {
  auto call = RecordOne([] { ZkelDraw(zor::kDefaultGraphicContext, 5, 6, 3, 2, Z_DEFAULT); });
  ExpectArgument(call, 1, ArgumentKind::Identifier, 0x1000000, 0x1200);
  ExpectArgument(call, 2, ArgumentKind::Identifier, 0x2400007D, 0x200);
  ExpectArgument(call, 3, ArgumentKind::Identifier, 0x200000004, 0x610);
  // The fifth argument is recorded as an index, a kind of its own beside the 64-bit integers that
  // ZkelAlloc records.
  ExpectArgument(call, 5, ArgumentKind::Index, 0, 0);
  call = RecordOne([] { ZkelMask(5, 1, 6, 2, Z_DEFAULT); });
  ExpectArgument(call, 3, ArgumentKind::Identifier, 4, 0xA10);
}

TEST_F(RecordingTest, GetResultOutputUnitsIsNeverRecorded) {
  const ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  // The start value is one that neither outcome writes: -1.0 left in place means that the call did
  // nothing, and 0.0 that it ran on the empty result.
  double value = -1.0;
  zor::SetUnrecordedCallsAllowed(false);
  // The list is cleared after the allocation above, which is an exported call with a record of its
  // own.
  zor::ClearRecordedCalls();
  ZkelGetResultOutputUnits(result, Z_DEFAULT, 1009, 4096, &value);
  EXPECT_TRUE(zor::RecordedCalls().empty());
  EXPECT_EQ(value, -1.0) << "with the host's item 34 answering 0 the call has no effect";

  zor::SetUnrecordedCallsAllowed(true);
  ZkelGetResultOutputUnits(result, Z_DEFAULT, 1009, 4096, &value);
  EXPECT_TRUE(zor::RecordedCalls().empty());
  EXPECT_EQ(value, 0.0) << "otherwise it runs directly";
  ZkelFree(result);
}

TEST_F(RecordingTest, TwinsOfDrawMaskPreprocessAndGeometricFindRunSingleThreaded) {
  // The two contexts differ only in their registered type, 0x24000001 against 0x24000020, and that
  // type decides whether a find turns multiprocessing off.
  const ZorId context = zor::RegisterObject(zor::kDefaultSystem, 0, 0x24000001, nullptr);
  const ZorId circle = zor::RegisterObject(zor::kDefaultSystem, 0, 0x24000020, nullptr);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"draw", [&] { ZkelDraw(zor::kDefaultGraphicContext, context, 6, 1, 0, Z_DEFAULT); }},
      {"mask", [&] { ZkelMask(context, 0, 6, 1, Z_DEFAULT); }},
      {"preprocess", [&] { ZkelPreprocess(context, Z_DEFAULT); }},
      {"find", [&] { ZkelFind(context, 6, 7); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    zor::testing::ResetCallCounts();
    call();
    EXPECT_EQ(zor::testing::CallCount(1786), 2u) << "switched off, then back on";
    // The count of two does not tell the order of the calls. That the switch ends enabled shows
    // that the second one turned it back on.
    EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kEnable);
  }
  zor::testing::ResetCallCounts();
  ZkelFind(circle, 6, 7);
  EXPECT_EQ(zor::testing::CallCount(1786), 0u) << "a simple-shape find keeps the switch";
  zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable);
  // The reset comes after the switch is turned off by hand, so that only what ZkelPreprocess
  // itself does is counted. A call that always switched back on at its end would wrongly enable it
  // here.
  zor::testing::ResetCallCounts();
  ZkelPreprocess(context, Z_DEFAULT);
  EXPECT_EQ(zor::testing::CallCount(1786), 0u) << "a switch already off is left alone";
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kDisable);
  zor::ReleaseIdentifier(0, context);
  zor::ReleaseIdentifier(0, circle);
}

TEST_F(RecordingTest, DirectPathBracketsTheWorkerAndRecordsNothing) {
  // The path stays chosen for as long as this object lives, so it needs a name: an unnamed
  // temporary would be gone before the next line.
  zkeltest::ScopedPath direct(zkeltest::Path::Direct);
  zor::testing::ResetCallCounts();
  ZkelPreprocess(5, Z_DEFAULT);
  EXPECT_TRUE(zor::RecordedCalls().empty());
  EXPECT_EQ(zor::testing::CallCount(1717), 2u);
  EXPECT_EQ(zor::testing::CallCount(1719), 0u);
}

// Workers still to come report it on both paths and change nothing.
TEST_F(RecordingTest, WorkersNotYetBuiltSayItOnBothPaths) {
  zkeltest::OnBothPaths([](zkeltest::Path path) {
    const ZorId ellipse = ZkelAlloc(zor::kDefaultSystem, 0x20000, Z_DEFAULT, nullptr);
    ZkelDefineDouble(ellipse, Z_DEFAULT, Z_DEFAULT, 40.0, 20.0, Z_DEFAULT, Z_DEFAULT);
    // Drops whatever the allocation and the define may have reported, so that the report read
    // below can only come from the find or the free.
    zor::ClearLastError();
    ZkelFind(ellipse, 0, 0);  // a module error raised past the checks: the context is not preprocessed
    ZkelFree(ellipse);
    // The report is read after ZkelFree, so a successful free must leave the last error in place.
    const auto report = zor::LastError();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->code, 30003);
    EXPECT_EQ(report->category, u"Operation error.");
    EXPECT_EQ(report->message, u"Context is not preprocessed.");
    if (path == zkeltest::Path::Direct) {
      EXPECT_EQ(report->owner, 0);
    } else {
      EXPECT_NE(report->owner, 0) << "the error owner of a recorded call is its record";
    }
    // Identifier 5 and a null output pointer are both accepted here: the calls return 0 on either
    // path.
    EXPECT_EQ(ZkelInquire(5, 0, 100, nullptr), 0);
    EXPECT_EQ(ZkelRestoreA("x.zkv", zor::kDefaultSystem, Z_DEFAULT, nullptr), 0);
  });
}

// Every call that hands out an identifier writes Z_NULL through its output pointer when it fails,
// so that a caller never reads an old value; a stream save or load leaves its input alone.
TEST_F(RecordingTest, FailedAllocationsWriteNullToTheirOutput) {
  zkeltest::OnBothPaths([](zkeltest::Path) {
    const std::pair<const char*, std::function<void(ZorId*)>> calls[] = {
        {"alloc", [](ZorId* id) { ZkelAlloc(zor::kDefaultSystem, 5, Z_DEFAULT, id); }},
        {"alloc result",
         [](ZorId* id) {
           // The refusal covers one registration only and this function runs twice, with an output
           // pointer and with null, so it is armed again inside on each run.
           zor::testing::RefuseNextRegistration();
           ZkelAllocResult(zor::kDefaultSystem, 0x20000, id);
         }},
        {"restore A", [](ZorId* id) { ZkelRestoreA("x.zkv", zor::kDefaultSystem, Z_DEFAULT, id); }},
        {"restore W", [](ZorId* id) { ZkelRestoreW(L"x.zkv", zor::kDefaultSystem, Z_DEFAULT, id); }},
        {"stream restore A",
         [](ZorId* id) { ZkelStreamA("x.zkv", zor::kDefaultSystem, Z_RESTORE, Z_FILE, Z_DEFAULT, Z_DEFAULT, id, nullptr); }},
        {"stream restore W",
         [](ZorId* id) { ZkelStreamW(L"x.zkv", zor::kDefaultSystem, Z_RESTORE, Z_FILE, Z_DEFAULT, Z_DEFAULT, id, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name);
      // 77 stands for an old value in the caller's variable. A call that failed without writing
      // would leave it there, and the check for Z_NULL would catch it.
      ZorId id = 77;
      call(&id);
      EXPECT_EQ(id, Z_NULL);
      call(nullptr);  // no output pointer: nothing written, nothing crashes
    }
    // The same exported function treats its identifier as output for Z_RESTORE but as input for
    // these three operations, so here the 77 must survive.
    for (ZorInt64 operation : {Z_SAVE, Z_LOAD, Z_INQUIRE_SIZE_BYTE}) {
      ZorId id = 77;
      ZorInt64 size = 0;
      ZkelStreamA("x.zkv", zor::kDefaultSystem, operation, Z_FILE, Z_DEFAULT, Z_DEFAULT, &id, &size);
      EXPECT_EQ(id, 77) << "the object to save or load into is an input, operation " << operation;
    }
    zor::ClearLastError();
  });
}

TEST_F(RecordingTest, UnpackTable) {
  const ZkelUnpackFunction* entries = nullptr;
  const char16_t* const* names = nullptr;
  ZorInt64 count = 0;
  ZkelUnpackInquire(&entries, &names, &count);
  // A fatal check, because the lines below index up to entry 15 and would read past a shorter
  // table.
  ASSERT_EQ(count, 16);
  EXPECT_EQ(entries[0], nullptr);
  EXPECT_EQ(std::u16string(names[0]), u"");
  EXPECT_EQ(entries[7], &ZkelFindUnpack);
  EXPECT_EQ(std::u16string(names[7]), u"ZkelFind");
  EXPECT_EQ(entries[15], &ZkelStreamUnpack);
  EXPECT_EQ(std::u16string(names[15]), u"ZkelStream");
  const std::u16string expected[16] = {u"",           u"ZkelAlloc",   u"ZkelAllocResult", u"ZkelDefine",
                                       u"ZkelControl", u"ZkelPreprocess", u"ZkelDraw",   u"ZkelFind",
                                       u"ZkelGetResult", u"ZkelFree", u"ZkelInquire", u"ZkelSave",
                                       u"ZkelRestore", u"ZkelMask", u"ZkelDefineFromFile", u"ZkelStream"};
  // The left side is a plain pointer and the right side a string, so the characters are compared
  // and not the addresses.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(names[i], expected[i]) << i;
  // The index in the table is the low byte of the operation's function code.
  const auto call = RecordOne([] { ZkelMask(5, 0, 6, 1, Z_DEFAULT); });
  // ZkelMask has the code 0x40008E0D, whose low byte 0x0D is 13, and entry 13 is ZkelMask. Entry 0
  // is empty, so the operations start at 1 and a reordered table would no longer match the codes.
  EXPECT_EQ(names[call.functionCode & 0xFF], call.name);
}

}  // namespace
