// The host stand-in's core services: identifiers, error reports, notices, recording and replay,
// settings and system inquiries.
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "zor/host.h"

namespace {

using zkeltest::HostTest;

// Adds nothing to HostTest and merely gives these tests their own suite name.
class HostCoreTest : public HostTest {};

TEST_F(HostCoreTest, IdentifiersAreFreshTypedAndFitInADouble) {
  int a = 1, b = 2;
  const zor::ZorId first = zor::RegisterObject(zor::kDefaultSystem, 0, 0x24000001, &a);
  const zor::ZorId second = zor::RegisterObject(zor::kDefaultSystem, 0, 0x24000004, &b);
  ASSERT_NE(first, 0);
  EXPECT_NE(first, second);
  // A double holds whole numbers exactly up to 2^53, so an identifier below that survives being
  // passed as a double, as the next line shows by converting there and back.
  EXPECT_LT(second, zor::ZorId{1} << 53);
  EXPECT_EQ(static_cast<zor::ZorId>(static_cast<double>(second)), second);
  EXPECT_EQ(zor::InquireObjectType(first), 0x24000001);
  EXPECT_EQ(zor::InquireObjectPointer(second), &b);
  EXPECT_EQ(zor::InquireObjectSystem(first), zor::kDefaultSystem);

  // Replacing changes the pointer behind the identifier, while the identifier itself stays the
  // same.
  EXPECT_TRUE(zor::ReplaceObject(0, first, &b));
  EXPECT_EQ(zor::ObjectPointer(0, first), &b);
  EXPECT_TRUE(zor::ReleaseIdentifier(0, first));
  // The first release succeeds and the second is refused. After that, inquiries about the
  // identifier answer 0 and a null pointer.
  EXPECT_FALSE(zor::ReleaseIdentifier(0, first));
  EXPECT_EQ(zor::InquireObjectType(first), 0);
  EXPECT_EQ(zor::InquireObjectPointer(first), nullptr);
  // A released identifier is never handed out again.
  const zor::ZorId third = zor::RegisterObject(zor::kDefaultSystem, 0, 4, nullptr);
  EXPECT_NE(third, first);
  // Identifiers grow with each registration, which is how a released one stays out of use.
  EXPECT_GT(third, second);
  EXPECT_TRUE(zor::ReleaseIdentifier(0, second));
  EXPECT_TRUE(zor::ReleaseIdentifier(0, third));
}

TEST_F(HostCoreTest, BuiltInObjectsExistAndCannotBeReleased) {
  EXPECT_EQ(zor::InquireObjectType(zor::kDefaultSystem), zor::kTypeSystem);
  EXPECT_EQ(zor::InquireObjectType(zor::kDefaultGraphicContext), zor::kTypeGraphicContext);
  // The refusal holds on both ways of release, the registry's own and the generic one.
  EXPECT_FALSE(zor::ReleaseIdentifier(0, zor::kDefaultSystem));
  EXPECT_FALSE(zor::ReleaseHostObject(zor::kDefaultGraphicContext));
}

TEST_F(HostCoreTest, GenericReleaseRunsTheDestroyerOnce) {
  // Static, so that the destroyer can reach it without a capture. It is set to 0 separately
  // because a static keeps its value when the test is repeated in one process.
  static int destroyed = 0;
  destroyed = 0;
  zor::testing::ResetCallCounts();
  int object = 0;
  const zor::ZorId id =
      zor::RegisterObject(zor::kDefaultSystem, 0, 0x100, &object, [](void*) { ++destroyed; });
  EXPECT_TRUE(zor::ReleaseHostObject(id));
  // The second call finds nothing to destroy but is still counted, so ordinal 210 shows two calls
  // against one run of the destroyer.
  EXPECT_FALSE(zor::ReleaseHostObject(id));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(zor::testing::CallCount(210), 2u);
}

TEST_F(HostCoreTest, RefusedAllocationGivesIdentifierZeroOnce) {
  // Affects one allocation: the first registration answers 0 and the next one works again.
  zor::testing::FailNextAllocation();
  EXPECT_EQ(zor::RegisterObject(zor::kDefaultSystem, 0, 4, nullptr), 0);
  const zor::ZorId id = zor::RegisterObject(zor::kDefaultSystem, 0, 4, nullptr);
  EXPECT_NE(id, 0);
  zor::ReleaseIdentifier(0, id);
}

TEST_F(HostCoreTest, RegistryIsSafeAcrossThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread fills its own inner vector without a lock. The
  // test reads them after joining.
  std::vector<std::vector<zor::ZorId>> ids(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &ids] {
      for (int i = 0; i < 200; ++i) ids[t].push_back(zor::RegisterObject(zor::kDefaultSystem, 0, 4, nullptr));
      // Releases overlap with registrations in the other threads, so handing out a released
      // identifier again would show up as a duplicate among the 800.
      for (zor::ZorId id : ids[t]) zor::ReleaseIdentifier(0, id);
    });
  for (auto& th : threads) th.join();
  std::vector<zor::ZorId> all;
  for (auto& v : ids) all.insert(all.end(), v.begin(), v.end());
  // adjacent_find compares neighbours only, so equal identifiers must first be brought together.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(HostCoreTest, ErrorReportsAreKeptPerThread) {
  zor::ReportError(7, 21001, u"Invalid parameter.", u"Bad.", 1, 2);
  auto report = zor::LastError();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->owner, 7);
  EXPECT_EQ(report->code, 21001);
  EXPECT_EQ(report->category, u"Invalid parameter.");
  EXPECT_TRUE(report->hasMessage);
  EXPECT_EQ(report->message, u"Bad.");
  EXPECT_EQ(report->extra1, 1);
  EXPECT_EQ(report->extra2, 2);
  // A new thread has no report, although this thread still holds one at that moment.
  std::thread([] { EXPECT_FALSE(zor::LastError()); }).join();
  // A null message is kept apart from an empty one through hasMessage. This report replaces the
  // first as the latest, and the count takes in both.
  zor::ReportError(0, 21000, u"Not enough memory.", nullptr, 0, 0);
  EXPECT_FALSE(zor::LastError()->hasMessage);
  EXPECT_EQ(zor::ErrorCount(), 2);
  zor::ClearLastError();
  EXPECT_FALSE(zor::LastError());
}

TEST_F(HostCoreTest, ChangeNoticesReachObserversAndTheLog) {
  std::vector<zor::ChangeNotice> seen;
  const int token = zor::AddChangeObserver([&seen](const zor::ChangeNotice& n) { seen.push_back(n); });
  zor::NotifyChange(42, 0, 2050, 4, 0x8000000, -1, -1);
  // Removal comes before the second notice, so the observer sees one notice while the log holds
  // two. Taking the log also empties it.
  zor::RemoveChangeObserver(token);
  zor::NotifyChange(42, 0, 2049, 0, 0, 0, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, 2050);
  EXPECT_EQ(seen[0].index, 0x8000000);
  auto log = zor::TakeChangeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].event, 2049);
  EXPECT_TRUE(zor::TakeChangeLog().empty());
}

// A twin of the test's own: reads its arguments back and answers their sum.
zor::ZorInt64 SumTwin(zor::ZorInt64 record) {
  zor::ZorId id = 0;
  zor::ZorInt64 value = 0, index = 0, word = 0;
  double number = 0;
  const char16_t* text = nullptr;
  void* slot = nullptr;
  EXPECT_TRUE(zor::ReadIdentifier(record, 1, &id));
  EXPECT_TRUE(zor::ReadInt64(record, 2, &value));
  EXPECT_TRUE(zor::ReadIndex(record, 3, &index));
  EXPECT_TRUE(zor::ReadDouble(record, 4, &number));
  EXPECT_TRUE(zor::ReadText(record, 5, &text));
  EXPECT_TRUE(zor::ReadPointer(record, 6, &slot));
  EXPECT_TRUE(zor::ReadWord(record, 2, &word));
  // Refused reads must leave value untouched: the 200 read above still goes into the sum below.
  EXPECT_FALSE(zor::ReadInt64(record, 1, &value)) << "an identifier is not read as a value";
  EXPECT_FALSE(zor::ReadInt64(record, 9, &value));
  EXPECT_EQ(zor::ArgumentCount(record), 6);
  EXPECT_EQ(std::u16string(text), u"name");
  zor::SetElementCount(record, 3);
  // The test passes 1000, 200, 30 and 4.0, and word reads argument 2 a second time: 1000 + 200 +
  // 30 + 4 + 200 = 1434. The sum goes back both as the result and through the pointer in argument
  // 6.
  const zor::ZorInt64 sum = id + value + index + static_cast<zor::ZorInt64>(number) + word;
  *static_cast<zor::ZorInt64*>(slot) = sum;
  return sum;
}

// Says 1 to query 1 and 0 to other queries. The pointer may be null, in which case the return
// value alone carries the answer.
zor::ZorInt64 AnswerOne(zor::ZorInt64 query, zor::ZorInt64* answer) {
  if (answer != nullptr) *answer = query == 1;
  return query == 1;
}

TEST_F(HostCoreTest, RecordedCallIsReplayedThroughTheTwin) {
  void* recordVariable = nullptr;
  // Gives two handles: the returned one takes the answer routine, and the one written to
  // recordVariable takes the arguments.
  const zor::ZorInt64 query = zor::BeginRecording(u"Sum", 0x10006, &SumTwin, 0, 0, 0x40008E99, 0x12000041,
                                                  &recordVariable);
  ASSERT_NE(recordVariable, nullptr);
  ASSERT_NE(query, 0);
  zor::SetAnswerRoutine(query, &AnswerOne);
  // The variable holds the record's number in the form of a pointer; it is converted back and not
  // dereferenced.
  const auto record = static_cast<zor::ZorRecord>(reinterpret_cast<std::uintptr_t>(recordVariable));
  zor::ZorInt64 slot = 0;
  zor::RecordIdentifier(record, 1, 1000, 0x24000069, 0x200);
  zor::RecordInt64(record, 2, 200);
  zor::RecordIndex(record, 3, 30);
  zor::RecordDouble(record, 4, 4.0);
  // The length of 5 covers the four letters and the closing zero.
  zor::RecordText(record, 5, u"name", 5, 0x200);
  zor::RecordInt64Array(record, 6, &slot, 1, 0, 0x4500);
  zor::EndArguments(record);
  EXPECT_TRUE(zor::ParameterCheckingOn(record));
  // Runs SumTwin on the recorded arguments and hands back its result. The arguments must be
  // recorded and closed with EndArguments before this.
  EXPECT_EQ(zor::CompleteCall(record), 1434);
  EXPECT_EQ(slot, 1434);
  // The record is gone after completion.
  zor::ZorInt64 value = 0;
  EXPECT_FALSE(zor::ReadInt64(record, 2, &value));
  EXPECT_EQ(zor::CompleteCall(record), 0);

  // The log outlives the record. It keeps what was recorded, such as the type mask and flags,
  // together with what came later: the answer to query 1 from AnswerOne and the element count of 3
  // set by SumTwin.
  const auto calls = zor::RecordedCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, u"Sum");
  EXPECT_EQ(calls[0].countWord, 0x10006);
  EXPECT_EQ(calls[0].functionCode, 0x40008E99);
  EXPECT_TRUE(calls[0].answerRoutineSet);
  EXPECT_EQ(calls[0].answerToQuery1, 1);
  EXPECT_EQ(calls[0].elementCount, 3);
  ASSERT_NE(calls[0].Argument(1), nullptr);
  EXPECT_EQ(calls[0].Argument(1)->typeMask, 0x24000069);
  EXPECT_EQ(calls[0].Argument(6)->flags, 0x4500);
}

TEST_F(HostCoreTest, UnknownRecordsAreRefused) {
  zor::ZorInt64 value = 0;
  // A number that was never a record makes reads fail and inquiries answer 0.
  EXPECT_FALSE(zor::ReadInt64(12345, 1, &value));
  EXPECT_EQ(zor::ArgumentCount(12345), 0);
  EXPECT_EQ(zor::ParameterCheckingOn(12345), 0);
  zor::RecordInt64(12345, 1, 5);  // ignored
}

TEST_F(HostCoreTest, CallModesAndNestedSections) {
  EXPECT_EQ(zor::ShouldCallDirectly(0x40008E07), 0) << "applications get the recorded path by default";
  EXPECT_TRUE(zor::GetParameterChecking());
  zor::ZorInt64 word = 0;
  // The same word goes to opening and closing. While the section is open, calls run directly, and
  // closing it brings back the recorded path.
  zor::OpenNestedCallSection(&word);
  EXPECT_NE(zor::ShouldCallDirectly(0x40008E07), 0) << "a nested call runs directly";
  zor::CloseNestedCallSection(&word);
  EXPECT_EQ(zor::ShouldCallDirectly(0x40008E07), 0);
  zor::SetCallMode(zor::CallMode::Direct);
  EXPECT_NE(zor::ShouldCallDirectly(0x40008E07), 0);
  EXPECT_EQ(zor::MayRunUnrecorded(), 1);
  zor::SetUnrecordedCallsAllowed(false);
  EXPECT_EQ(zor::MayRunUnrecorded(), 0);
}

TEST_F(HostCoreTest, ModalDialogSectionsNestAndClearTheirWord) {
  zor::ZorInt64 outer = 0, inner = 0;
  EXPECT_FALSE(zor::InModalDialogSection());
  zor::OpenModalDialogSection(&outer);
  zor::OpenModalDialogSection(&inner);
  // Each opening writes the depth reached into its caller's word, 1 and then 2. Closing sets that
  // word to 0, and the state ends when the outer section is closed.
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 2);
  zor::CloseModalDialogSection(&inner);
  EXPECT_TRUE(zor::InModalDialogSection());
  EXPECT_EQ(inner, 0);
  zor::CloseModalDialogSection(&outer);
  EXPECT_FALSE(zor::InModalDialogSection());
  zor::CloseModalDialogSection(nullptr);  // one close too many changes nothing
  EXPECT_FALSE(zor::InModalDialogSection());
}

TEST_F(HostCoreTest, HostControlsAndSettings) {
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kEnable);
  EXPECT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable));
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kDisable);
  // A known control refuses a value other than enable or disable, and an unknown control is
  // refused whatever the value.
  EXPECT_FALSE(zor::SetHostControl(zor::kControlMultiProcessing, 5));
  EXPECT_FALSE(zor::SetHostControl(99999, zor::kEnable));
  EXPECT_EQ(zor::InquireDisplayGuard(2), 1) << "the fixture refuses editor windows";
  zor::SetDisplayGuard(0);
  EXPECT_EQ(zor::InquireDisplayGuard(2), 0);
  EXPECT_EQ(zor::InquireDisplayGuard(1), 0) << "only item 2 answers";
  EXPECT_EQ(zor::InquireApplication(15006), 0);
  EXPECT_EQ(zor::InquireNamedSetting("UseInteractiveDialogs"), 0);
  const double t0 = zor::ClockSeconds();
  EXPECT_GE(zor::ClockSeconds(), t0);
}

TEST_F(HostCoreTest, SystemInquiryFollowsTheProcessorOrTheTest) {
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemType), 1000);
  // Prepares the processor data that __builtin_cpu_supports reads, so that the expected answer
  // comes from the machine the test runs on.
  __builtin_cpu_init();
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemHasAvx2),
            __builtin_cpu_supports("avx2") ? zor::kEnable : zor::kDisable);
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemHasSse2), zor::kEnable);
  // A forced answer takes precedence over the processor's, which lets a test act out a machine
  // without the feature. It holds until it is cleared below.
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kDisable);
  EXPECT_EQ(zor::InquireSystem(zor::kDefaultSystem, zor::kSystemHasSse2), zor::kDisable);
  EXPECT_EQ(zor::InquireSystem(12345, zor::kSystemType), 0) << "not a system";
  zor::testing::ClearForcedSystemAnswers();
  EXPECT_EQ(zor::InquireSystem(12345, zor::kSystemHasAvx2),
            __builtin_cpu_supports("avx2") ? zor::kEnable : zor::kDisable)
      << "no feature is claimed for an unknown system that the processor lacks";
}

TEST_F(HostCoreTest, CalibrationInquiries) {
  const zor::ZorId present = zor::AllocateCalibration(zor::kDefaultSystem, {true, 1});
  const zor::ZorId pixel = zor::AllocateCalibration(zor::kDefaultSystem, {true, 0});
  EXPECT_EQ(zor::InquireObjectType(present), zor::kTypeCalibration);
  EXPECT_EQ(zor::InquireCalibration(present, 4), present) << "a calibration answers itself";
  // Item 19 tells the two calibrations apart: it answers the second value given at allocation, 1
  // and 0.
  EXPECT_EQ(zor::InquireCalibration(present, 19), 1);
  EXPECT_EQ(zor::InquireCalibration(pixel, 19), 0);
  EXPECT_EQ(zor::InquireCalibration(0, 4), 0);
  EXPECT_EQ(zor::ResolveCalibration(present, nullptr), present);
  EXPECT_TRUE(zor::ReleaseCalibration(present));
  EXPECT_TRUE(zor::ReleaseCalibration(pixel));
  EXPECT_FALSE(zor::ReleaseCalibration(pixel));
  // The refused third release counts as well. The test doesn't reset the counts itself, so they
  // must be at zero when it begins.
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorcal, 103), 3u);
}

TEST_F(HostCoreTest, CallsAreCountedByOrdinal) {
  zor::testing::ResetCallCounts();
  zor::ReportError(0, 1, u"", u"", 0, 0);
  zor::ReportError(0, 1, u"", u"", 0, 0);
  EXPECT_EQ(zor::testing::CallCount(1721), 2u);
  // Without a library the count is taken for Library::Zor, so both forms agree. An ordinal that
  // was never called answers 0.
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zor, 1721), 2u);
  EXPECT_EQ(zor::testing::CallCount(99999), 0u);
}

}  // namespace
