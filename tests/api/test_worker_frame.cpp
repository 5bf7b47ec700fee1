// The worker frame: rounding control and the conversion of exceptions into host error reports,
// on the direct path (error owner 0) and on the recorded path (the owner is a live call record).
#include <cfenv>
#include <functional>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "api/call_entry.h"
#include "api/worker_frame.h"
#include "support/host_fixture.h"
#include "zor/host.h"

namespace {

using zkeltest::HostTest;

// An error object that carries only numbers.
class CNumbersOnly final : public CReportableException {
 public:
  // Neither 77 nor 3 shows up in the expected report, which has the general internal-error text
  // and zero in both extra fields.
  constexpr CNumbersOnly() noexcept : CReportableException(std::uint64_t{77}, std::uint64_t{3}) {}
  // Throws a pointer to the object itself. The cast is needed because a handler for a pointer to
  // non-const does not catch a pointer to const.
  [[noreturn]] void ThrowSelf() const override { throw const_cast<CNumbersOnly*>(this); }
};
// Static lifetime keeps the thrown pointer valid after the stack has been unwound.
const CNumbersOnly g_numbersOnly;

// Global because the recorded path takes a plain function pointer, which cannot carry a captured
// body.
std::function<void()> g_body;
int g_bodyRounding = -1;

// Returns 1 when the body finishes and the fallback -1 when the frame has turned an exception into
// a report. The rounding mode is noted before the body runs, so it is known even if the body
// throws.
zor::ZorInt64 RunBody(zor::ZorRecord owner) {
  return RunWorkerFrame<zor::ZorInt64>(owner, -1, [] {
    g_bodyRounding = std::fegetround();
    g_body();
    return zor::ZorInt64{1};
  });
}

// The record arrives as the only argument and goes on as the error owner, which is what separates
// this path from RunBody(0).
zor::ZorInt64 TestTwin(zor::ZorInt64 record) { return RunBody(record); }

// Runs the body through a worker frame as a recorded call's twin would, with the record as owner.
zor::ZorInt64 RunRecorded() {
  // The arguments must be closed before the call is completed. The local object outlives
  // CompleteCall, so the record is still live while the body runs and reports.
  CCallRecording call(u"Test", 0, &TestTwin, 0x40008E05);
  call.EndArguments();
  return zor::CompleteCall(call.Record());
}

class WorkerFrameTest : public HostTest {};

struct ReportCase {
  const char* what;
  std::function<void()> body;
  zor::ZorInt64 code;
  std::u16string category;
  bool hasMessage;
  std::u16string message;
};

TEST_F(WorkerFrameTest, ExceptionsBecomeHostReportsOnBothPaths) {
  const std::vector<ReportCase> cases = {
      {"error object", [] { xExch::CReadOnly::Prototype().ThrowSelf(); }, 21002, u"Invalid operation.", true,
       u"Control type cannot be changed."},
      {"numbers only", [] { g_numbersOnly.ThrowSelf(); }, 21000, u"Unexpected error.", true,
       u"An internal error occurred."},
      {"other exception", [] { throw std::runtime_error("x"); }, 21003, u"Processing error.", true,
       u"An unexpected error occurred."},
      {"not an exception class", [] { throw 5; }, 21003, u"Processing error.", true,
       u"An unexpected error occurred."},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_body = c.body;
    for (bool recorded : {false, true}) {
      SCOPED_TRACE(recorded ? "recorded" : "direct");
      // Without this a report left by the previous round could satisfy the checks below.
      zor::ClearLastError();
      EXPECT_EQ(recorded ? RunRecorded() : RunBody(0), -1);
      const auto report = zor::LastError();
      // ASSERT, not EXPECT, because the lines after it dereference the report.
      ASSERT_TRUE(report);
      // One failure must give one report on the recorded path too, where both the frame and the
      // host take part.
      EXPECT_EQ(zor::ErrorCount(), 1);
      EXPECT_EQ(report->code, c.code);
      EXPECT_EQ(report->category, c.category);
      EXPECT_EQ(report->hasMessage, c.hasMessage);
      EXPECT_EQ(report->message, c.message);
      EXPECT_EQ(report->extra1, 0);
      EXPECT_EQ(report->extra2, 0);
      EXPECT_EQ(report->owner != 0, recorded);
    }
  }
}

// Running out of memory is treated differently on the two paths. With owner 0 the exception
// reaches the caller and nothing is reported; with a record it becomes code 21000 under its own
// category and without a message.
TEST_F(WorkerFrameTest, AllocationFailureGoesOnDirectlyAndIsReportedWhenRecorded) {
  g_body = [] { throw std::bad_alloc(); };
  EXPECT_THROW(RunBody(0), std::bad_alloc);
  EXPECT_FALSE(zor::LastError());
  EXPECT_EQ(RunRecorded(), -1);
  const auto report = zor::LastError();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->code, 21000);
  EXPECT_EQ(report->category, u"Not enough memory.");
  EXPECT_FALSE(report->hasMessage);
}

TEST_F(WorkerFrameTest, WorkRoundsToNearestAndTheCallersModeComesBack) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throwing" : "returning");
    g_body = [throws] {
      if (throws) xGeneric::CInvalidIndex::Prototype().ThrowSelf();
    };
    // A mode other than the frame's own, so that both the switch to nearest and the return to the
    // caller's mode can be seen.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    // Clears the value from the previous round, which would otherwise pass the check even if the
    // body never ran.
    g_bodyRounding = -1;
    RunBody(0);
    EXPECT_EQ(g_bodyRounding, FE_TONEAREST);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    g_body = [] { throw std::bad_alloc(); };
    EXPECT_THROW(RunBody(0), std::bad_alloc);
    EXPECT_EQ(std::fegetround(), FE_UPWARD) << "also when the exception goes on to the caller";
    // The rounding mode belongs to the thread, so leaving it upward would affect the tests that
    // run after this one.
    std::fesetround(FE_TONEAREST);
  }
}

TEST(IdentifierInADoubleTest, TruncatesAndSaturates) {
  struct Case {
    double value;
    zor::ZorId expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The limits act slightly before the end of the 64-bit range: 9223372036854773760 is 2^63 - 2048
  // and would fit, yet gives the maximum, while 2^63 - 4096 comes through unchanged. On the
  // negative side -(2^63 - 2048) gives the minimum, and so does NaN. Ordinary values lose their
  // fraction toward zero, so -12345.9 becomes -12345.
  for (const Case& c : {Case{1e300, 0x7FFFFFFFFFFFFFFF}, Case{9223372036854773760.0, 0x7FFFFFFFFFFFFFFF},
                        Case{9223372036854771712.0, 9223372036854771712}, Case{nan, INT64_MIN},
                        Case{-9223372036854773760.0, INT64_MIN}, Case{-1e300, INT64_MIN}, Case{12345.9, 12345},
                        Case{-12345.9, -12345}, Case{0.0, 0}}) {
    EXPECT_EQ(IdentifierFromDouble(c.value), c.expected) << c.value;
  }
}

TEST(CallEntryTest, AnswerRoutineAnswersOnlyQueryOne) {
  zor::ZorInt64 answer = 7;
  EXPECT_EQ(RecordingAnswerRoutine(1, &answer), 1);
  // The answer is written for an unknown query too: it goes from 7 to 1 here and to 0 after query
  // 2. A null answer pointer is accepted for query 1.
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(RecordingAnswerRoutine(2, &answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(RecordingAnswerRoutine(1, nullptr), 1);
}

TEST_F(WorkerFrameTest, DirectCallTestWithFlag) {
  // The flag alone is enough for a yes; with flag 0 the answer depends on the host's call mode,
  // which changes below.
  EXPECT_FALSE(IsDirectCallWithFlag(0x40008E07, 66, 0));
  EXPECT_TRUE(IsDirectCallWithFlag(0x40008E07, 66, 1));
  zor::SetCallMode(zor::CallMode::Direct);
  EXPECT_TRUE(IsDirectCallWithFlag(0x40008E07, 66, 0)) << "item 66 + 190 asks the direct-call question";
}

}  // namespace
