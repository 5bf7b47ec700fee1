// The further host, image-library and calibration-library calls of the editor: the weighted
// average, a constant added through a signed view, the calibration probe's three calls, the
// thread's timer, error contexts and caller descriptors.
#include <cstring>
#include <limits>
#include <thread>

#include "buffer_fixture.h"
#include "zor/calibration.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zor/imaging.h"
#include "zor/settings.h"

namespace zkeltest {
namespace {

using zor::kDefault;

// Checks these calls on buffers a few pixels wide, with expected values worked out by hand.
// Buffers come from the base fixture's helpers and the tests do not free them. The caller
// descriptor and the tally of image calls outlast a single call, so both are cleared after each
// test, before the base tear-down, to keep one test from changing what the next one counts.
class EditorHostCallTest : public BufferTest {
 protected:
  void TearDown() override {
    zor::SetCallerDescriptor(nullptr);
    zor::ClearImageCallCallers();
    BufferTest::TearDown();
  }
};

// The image routines take a buffer identifier or a constant in the same double parameter. A double
// holds whole numbers exactly up to 2 to the power 53.
double AsArg(zor::ZorId id) { return static_cast<double>(id); }

TEST_F(EditorHostCallTest, WeightedAverageOfTwoImages) {
  const zor::ZorId a = Make(3, 1, zor::kTypeUnsigned8);
  const zor::ZorId b = Make(3, 1, zor::kTypeUnsigned8);
  const zor::ZorId d = Make(3, 1, zor::kTypeUnsigned8);
  Put<std::uint8_t>(a, {1, 10, 255});
  Put<std::uint8_t>(b, {2, 20, 254});
  // Each sample is (a * 1 + b * 1) / 2, so 10 and 20 give 15.
  ASSERT_EQ(zor::im::ArithmeticMultiple(AsArg(a), 1.0, AsArg(b), 1.0, 2.0, d, zor::im::kWeightedAverage, kDefault), 1);
  EXPECT_EQ(Get<std::uint8_t>(d), (std::vector<std::uint8_t>{2, 15, 255}));  // 1.5 and 254.5 round away
  // Here the weights are 3 and 1 over 4: 5 / 4 = 1.25 gives 1, 50 / 4 = 12.5 gives 13 and 1019 / 4
  // = 254.75 gives 255. The first source is overwritten, so each sample must be read before it is
  // stored.
  ASSERT_EQ(zor::im::ArithmeticMultiple(AsArg(a), 3.0, AsArg(b), 1.0, 4.0, a, zor::im::kWeightedAverage, kDefault), 1);
  EXPECT_EQ(Get<std::uint8_t>(a), (std::vector<std::uint8_t>{1, 13, 255})) << "the destination may be a source";

  struct Refused {
    const char* name;
    double source, divisor;
    zor::ZorInt64 operation;
  };
  for (const Refused& r : {Refused{"divisor 0", AsArg(a), 0.0, 4}, Refused{"operation 5", AsArg(a), 2.0, 5},
                           Refused{"no buffer", 12345.0, 2.0, 4}}) {
    // Clearing first lets every row expect exactly one error of its own.
    zor::ClearLastError();
    EXPECT_EQ(zor::im::ArithmeticMultiple(r.source, 1.0, AsArg(b), 1.0, r.divisor, d, r.operation, kDefault), 0)
        << r.name;
    EXPECT_EQ(zor::ErrorCount(), 1) << r.name;
    // The destination still holds the first average, so a refused call writes nothing.
    EXPECT_EQ(Get<std::uint8_t>(d), (std::vector<std::uint8_t>{2, 15, 255})) << r.name;
  }
}

TEST_F(EditorHostCallTest, AConstantThroughASignedViewShiftsTheWeights) {
  const zor::ZorId plane = Make(3, 1, zor::kTypeUnsigned8);
  Put<std::uint8_t>(plane, {0x81, 0, 0x7F});  // -127, 0, 127 as signed bytes
  const auto address = zor::InquireBuffer(plane, zor::kBufferHostAddress);
  ASSERT_NE(address, 0);
  // The view has no samples of its own: it reads the plane's memory as signed bytes, using the
  // plane's pitch so that rows line up. The plane must therefore outlive it.
  const zor::ZorId view = Own(zor::CreateBufferOnMemory(zor::kDefaultSystem, 3, 1, zor::kTypeSigned8, 20, 0x8010000,
                                                        zor::InquireBuffer(plane, zor::kBufferPitchBytes),
                                                        reinterpret_cast<void*>(address)));
  ASSERT_NE(view, 0);
  const zor::ZorId layer = Make(3, 1, zor::kTypeUnsigned8);
  // Read as signed, the samples give -127 + 128 = 1, 0 + 128 = 128 and 127 + 128 = 255. Read as
  // unsigned, 0x81 would be 129 and the sum 257 would not fit a byte.
  ASSERT_EQ(zor::im::Arithmetic(AsArg(view), 128.0, layer, zor::im::kConstantOperand + zor::im::kAdd), 1);
  EXPECT_EQ(Get<std::uint8_t>(layer), (std::vector<std::uint8_t>{1, 128, 255}));
}

TEST_F(EditorHostCallTest, CalibrationProbeCalls) {
  const zor::ZorId probe = Make(1, 1, zor::kTypeUnsigned8);
  EXPECT_EQ(zor::InquireCalibrationItem(probe, zor::kCalibrationPresent), 0.0);
  double angle = 30.0;
  // The flag is added to the direction code and changes what happens when no conversion is
  // possible: the call succeeds and delivers the largest double in place of an angle.
  const zor::ZorInt64 code = zor::kPixelToWorld + zor::kConvertUnconvertibleMax;  // 0x40001
  ASSERT_TRUE(zor::ConvertAngle(probe, code, zor::kAngleInDegrees, 0.0, 0.0, angle, &angle));
  EXPECT_EQ(angle, 1.7976931348623157e308);
  EXPECT_EQ(angle, std::numeric_limits<double>::max());
  double plain = 30.0;
  // Without the flag the same conversion fails and leaves the output alone.
  EXPECT_FALSE(zor::ConvertAngle(probe, zor::kPixelToWorld, zor::kAngleInDegrees, 0.0, 0.0, plain, &plain));
  EXPECT_EQ(plain, 30.0);

  ASSERT_NE(zor::CalibrateUniform(probe, 0.0, 0.0, 1.0, 1.0, 90.0, kDefault), 0);
  EXPECT_EQ(zor::InquireCalibrationItem(probe, zor::kCalibrationPresent), 1.0);
  angle = 30.0;
  ASSERT_TRUE(zor::ConvertAngle(probe, code, zor::kAngleInDegrees, 5.0, 5.0, angle, &angle));
  // The calibration is turned by 90 degrees, so 30 becomes 30 - 90 = -60, which is reported as
  // 300.
  EXPECT_NEAR(angle, 300.0, 1e-9);
  // Associating with identifier 0 takes the calibration away again.
  ASSERT_TRUE(zor::AssociateCalibrationWith(0, probe, kDefault));
  EXPECT_EQ(zor::InquireCalibrationItem(probe, zor::kCalibrationPresent), 0.0);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorcal, 132), 3u);
}

TEST_F(EditorHostCallTest, TimerReadsTheSecondsSinceTheThreadsReset) {
  zor::testing::SetClock(100.0);
  double seconds = -1.0;
  zor::HostTimer(kDefault, zor::kTimerRead, &seconds);
  EXPECT_EQ(seconds, 100.0) << "never reset: since the session's start";
  zor::HostTimer(kDefault, zor::kTimerReset, nullptr);
  zor::testing::AdvanceClock(1.5);
  // The reading is returned as well as stored, so the output may be null, as in a later call.
  EXPECT_EQ(zor::HostTimer(kDefault, zor::kTimerRead, &seconds), 1.5);
  EXPECT_EQ(seconds, 1.5);

  double other = -1.0, otherAfterReset = -1.0;
  // The thread is joined before the clock moves on, which keeps its readings exact. It never reset
  // its timer, so it first reads 100 + 1.5 = 101.5.
  std::thread([&] {
    zor::HostTimer(kDefault, zor::kTimerRead, &other);
    zor::HostTimer(kDefault, zor::kTimerReset, nullptr);
    zor::HostTimer(kDefault, zor::kTimerRead, &otherAfterReset);
  }).join();
  EXPECT_EQ(other, 101.5);
  EXPECT_EQ(otherAfterReset, 0.0);
  zor::testing::AdvanceClock(0.25);
  // 1.5 + 0.25 = 1.75, counted from this thread's own reset.
  EXPECT_EQ(zor::HostTimer(kDefault, zor::kTimerRead, nullptr), 1.75) << "the other thread's reset is its own";

  seconds = -1.0;
  // An unknown operation returns 0.0, reports one error and does not touch the output.
  EXPECT_EQ(zor::HostTimer(kDefault, 0x10000, &seconds), 0.0);
  EXPECT_EQ(seconds, -1.0);
  EXPECT_EQ(zor::ErrorCount(), 1);
  // Five calls on this thread and three on the other; the refused one counts too.
  EXPECT_EQ(zor::testing::CallCount(1824), 8u);
}

// Answers yes to query 1 only. The output is optional and is set to 0 whatever the query.
zor::ZorInt64 StandardAnswer(zor::ZorInt64 query, zor::ZorInt64* answer) {
  if (answer != nullptr) *answer = 0;
  return query == 1 ? 1 : 0;
}

TEST_F(EditorHostCallTest, AnErrorContextGivesOneReportWithItsFunctionName) {
  void* record = nullptr;
  const zor::ZorInt64 query =
      zor::BeginRecording(u"ShowInteractive", 0, nullptr, 0, 0, 0x40008E04, 0x2000041, &record);
  ASSERT_NE(record, nullptr);
  const auto handle = static_cast<zor::ZorRecord>(reinterpret_cast<std::uintptr_t>(record));
  // The routine goes to the query handle if there is one, otherwise to the record itself. It has
  // to be set before the call completes.
  zor::SetAnswerRoutine(query != 0 ? query : handle, &StandardAnswer);
  zor::ReportError(handle, 35001, u"Thread error",
                   u"It is impossible to show interactives dialogs in differents threads.", 0, 0);
  EXPECT_EQ(zor::CompleteCall(handle), 0) << "no unpacking entry: nothing runs";
  EXPECT_EQ(zor::ErrorCount(), 1);
  const auto report = zor::LastError();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->code, 35001);
  EXPECT_EQ(report->category, u"Thread error");
  EXPECT_EQ(report->message, u"It is impossible to show interactives dialogs in differents threads.");
  // The report call is given no function name; it comes from the name the record was begun with.
  EXPECT_EQ(report->function, u"ShowInteractive");
  const auto calls = zor::RecordedCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, u"ShowInteractive");
  EXPECT_EQ(calls[0].flags, 0x2000041);
  EXPECT_TRUE(calls[0].arguments.empty());
  EXPECT_TRUE(calls[0].answerRoutineSet);
}

// Writes the item asked for into the caller's storage and returns whether it knows the item. The
// size depends on the item: 4 bytes for the kind, 16 for the identity and 1 for the flag.
bool ModuleDescriptor(zor::ZorInt64 item, void* out) {
  switch (item) {
    case zor::kCallerKind: {
      const std::int32_t kind = 4105;
      std::memcpy(out, &kind, sizeof kind);
      return true;
    }
    case zor::kCallerIdentity: {
      unsigned char identity[16];
      // The bytes run from 0xA0 to 0xAF, so checking the last one shows that all 16 were copied.
      for (int i = 0; i < 16; ++i) identity[i] = static_cast<unsigned char>(0xA0 + i);
      std::memcpy(out, identity, sizeof identity);
      return true;
    }
    case zor::kCallerFlag: *static_cast<unsigned char*>(out) = 1; return true;
    default: return false;
  }
}

TEST_F(EditorHostCallTest, TheCallerDescriptorIsAskedItsItemsAndImageCallsNoteIt) {
  const zor::ZorId a = Make(2, 1, zor::kTypeUnsigned8);
  zor::ClearImageCallCallers();
  EXPECT_FALSE(zor::CurrentCallerAnswers().installed);
  // Made before a descriptor is installed, so this is the one call tallied without one; the two
  // image calls after installation are tallied with it.
  zor::im::Arithmetic(AsArg(a), 1.0, a, zor::im::kConstantOperand + zor::im::kAdd);
  zor::SetCallerDescriptor(&ModuleDescriptor);
  const zor::CallerAnswers answers = zor::CurrentCallerAnswers();
  EXPECT_TRUE(answers.installed);
  EXPECT_TRUE(answers.kindKnown && answers.identityKnown && answers.flagKnown);
  EXPECT_EQ(answers.kind, 4105);
  EXPECT_EQ(answers.identity[15], 0xAF);
  EXPECT_TRUE(answers.flag);
  zor::im::ArithmeticMultiple(AsArg(a), 1.0, AsArg(a), 1.0, 2.0, a, zor::im::kWeightedAverage, kDefault);
  zor::im::Arithmetic(AsArg(a), 1.0, a, zor::im::kConstantOperand + zor::im::kAdd);
  // The new thread makes no image call, so it leaves the tally as it is.
  std::thread([] { EXPECT_FALSE(zor::CurrentCallerAnswers().installed) << "a descriptor is the thread's"; }).join();
  zor::SetCallerDescriptor(nullptr);
  EXPECT_FALSE(zor::CurrentCallerAnswers().installed);
  const zor::CallerTally tally = zor::ImageCallCallers();
  EXPECT_EQ(tally.withDescriptor, 2);
  EXPECT_EQ(tally.withoutDescriptor, 1);
  EXPECT_EQ(zor::testing::CallCount(1717), 2u);
}

}  // namespace
}  // namespace zkeltest
