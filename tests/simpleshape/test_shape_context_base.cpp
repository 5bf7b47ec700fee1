/*
 * Tests the behaviour that circle and ellipse contexts inherit from their common base, using a
 * small context with its own control type table and a fake prepared target. A control goes through
 * the table into the context, which asks the prepared target whether it depends on the changed
 * type and discards it if so. Inquire type 14 and the deletion counter show the outcome. The last
 * two tests cover the stop word, which one thread raises while another polls it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/control_type_table.h"
#include "simpleshape/shape_context_base.h"

namespace {

// A prepared target that depends on the control types it is told and counts its deletion.
class CTestEdgeSource : public CShapeEdgeSource {
 public:
  CTestEdgeSource(std::vector<std::int64_t> dependsOn, int* deletions)
      : m_dependsOn(std::move(dependsOn)), m_deletions(deletions) {}
  ~CTestEdgeSource() override { ++*m_deletions; }
  // The two values passed along are ignored, so a type on the list is a dependency whatever the
  // change was. The context compares the old and new values itself.
  bool IsControlSupported(std::int64_t controlType, double, double) override {
    for (std::int64_t type : m_dependsOn) {
      if (type == controlType) return true;
    }
    return false;
  }

 private:
  std::vector<std::int64_t> m_dependsOn;
  int* m_deletions;
};

class CTestShapeContext : public CShapeContextBase {
 public:
  // Registration must be complete before Finalize, and the walk over the parameters with this
  // context as the visitor comes last. Type 114 is registered only when circle is true.
  explicit CTestShapeContext(bool circle) : CShapeContextBase(0x1234), table(0, 0, kTypeDouble) {
    RegisterCommonParameters(&table);
    if (circle) RegisterScaleRangeParameter(&table);
    table.Finalize();
    table.ForEachParameter(this);
  }
  std::int64_t Control(std::int64_t, std::int64_t, double, std::int32_t) override { return 0; }
  std::int64_t Inquire(std::int64_t, std::int64_t, CTypedValueCursor*) override { return 0; }
  std::int64_t GetHostObjectType() override { return 0x24000020; }
  void GetResultValues(std::int64_t, std::int64_t, CTypedValueCursor*) override {}
  void CheckSaveVersion(double) override {}

  void Prepare(std::vector<std::int64_t> dependsOn) {
    SetPreparedTarget(std::make_unique<CTestEdgeSource>(std::move(dependsOn), &deletions));
  }
  // Two marker values keep failures apart from the answers 0.0 and 1.0: -1.0 means that nothing
  // was written, -12345.0 that the table returned an error. An error that is thrown is not caught
  // here.
  double InquireDouble(std::int64_t type) {
    double value = -1.0;
    CTypedValueCursor cursor(&value, kTypeDouble);
    const CReportableException* error = table.Inquire(this, type | kTypeDouble, &cursor);
    return error == nullptr ? value : -12345.0;
  }
  // The table can report a refusal by returning the error or by throwing a pointer to it. Both
  // ways end in the same return value, and nullptr means the control was accepted.
  const CReportableException* Set(std::int64_t type, double value) {
    try {
      return table.ControlDouble(CControlTypeTable::kModeValidateAndStore, this, type, value);
    } catch (const CReportableException* error) {
      return error;
    }
  }
  const CReportableException* Get(std::int64_t type) {
    double value = 0.0;
    CTypedValueCursor cursor(&value, kTypeDouble);
    try {
      return table.Inquire(this, type | kTypeDouble, &cursor);
    } catch (const CReportableException* error) {
      return error;
    }
  }

  CControlTypeTable table;
  int deletions = 0;
};

std::u16string MessageOf(const CReportableException* error) {
  return error == nullptr ? u"" : std::u16string(error->Message());
}

// Equal to 0x10000000, and exact as a double, so comparing it with == is reliable.
constexpr double kDefault = 268435456.0;

}  // namespace

TEST(ShapeContextBase, PreprocessedSettingFollowsThePreparedTarget) {
  CTestShapeContext context(false);
  EXPECT_EQ(context.InquireDouble(14), 0.0);
  // The fake target is all that inquire type 14 needs to go from 0.0 to 1.0; no control is made in
  // between.
  context.Prepare({108});
  EXPECT_EQ(context.InquireDouble(14), 1.0);
  EXPECT_EQ(MessageOf(context.Set(14, 0.0)), u"Control type cannot be changed.");
  EXPECT_EQ(MessageOf(context.Get(115)), u"Inquire type cannot be read.");
}

TEST(ShapeContextBase, ChangesDiscardTheTargetOnlyWhenItDependsOnThem) {
  struct Case {
    const char* what;
    std::int64_t type;
    double first;   // Z_DEFAULT-free values set before the target is prepared, or NaN for none
    double second;  // the control made with the target prepared
    bool discarded;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows with no first value rely on what a new context holds. Setting 108 to 50.0 changes
  // nothing because that is its starting value. Type 111 is first moved to 3.0, so that going back
  // to the default is a real change.
  const Case cases[] = {
      {"smoothness to another value", 108, nan, 40.0, true},
      {"smoothness to its value", 108, nan, 50.0, false},
      {"2184 is not a dependency of this target", 2184, nan, 40.0, false},
      {"detail level back to its default", 111, 3.0, kDefault, true},
      {"detail level to its value", 111, 3.0, 3.0, false},
      {"scale range of a circle context", 114, nan, -9999.0, true},
  };
  for (const Case& c : cases) {
    // A new context for each row starts the deletion count at 0. It is a circle context because
    // the row for type 114 needs that parameter registered.
    CTestShapeContext context(true);
    if (!std::isnan(c.first)) {
      ASSERT_EQ(context.Set(c.type, c.first), nullptr) << c.what;
    }
    // The target is prepared after the first value is set, so that only the second control can
    // discard it.
    context.Prepare({108, 111, 114});
    ASSERT_EQ(context.Set(c.type, c.second), nullptr) << c.what;
    EXPECT_EQ(context.InquireDouble(14), c.discarded ? 0.0 : 1.0) << c.what;
    EXPECT_EQ(context.deletions, c.discarded ? 1 : 0) << c.what;
  }
}

TEST(ShapeContextBase, NotANumberCountsAsEqualAndNoTargetMeansNothingToDiscard) {
  CTestShapeContext context(false);
  context.DiscardPreparedOnChange(108, 1.0, 2.0);  // no prepared target: nothing happens
  context.Prepare({108});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Type 108 is a dependency and the other value is a plain number, so only the NaN can be what
  // keeps the target here. It is tried as the old and as the new value.
  context.DiscardPreparedOnChange(108, nan, 2.0);
  context.DiscardPreparedOnChange(108, 2.0, nan);
  EXPECT_EQ(context.IsPreprocessed(), 1);
  // Here the arguments are integers, equal to each other, and 111 is not on the target's list.
  context.DiscardPreparedOnChange(std::int64_t{111}, std::int64_t{2}, std::int64_t{2});
  EXPECT_EQ(context.IsPreprocessed(), 1);
  context.AdvanceModificationStamp();
  EXPECT_EQ(context.GetModificationStamp(), 1);
}

TEST(ShapeContextBase, StopTakesOnlyDefaultAndTwoStopsCountAsOne) {
  CTestShapeContext context(false);
  EXPECT_EQ(MessageOf(context.Set(115, 5.0)), u"Invalid control value.");
  EXPECT_EQ(context.GetStopWord().Load(), 0) << "a refused stop leaves the word";
  // The word is a flag and not a counter: the second stop finds it at 1 and leaves it at 1.
  EXPECT_EQ(context.Set(115, kDefault), nullptr);
  EXPECT_EQ(context.Set(115, kDefault), nullptr);
  EXPECT_EQ(context.GetStopWord().Load(), 1) << "raised, and pending while no find runs";
  EXPECT_EQ(MessageOf(context.Set(111, 5.0)), u"Invalid control value.");
  EXPECT_EQ(MessageOf(context.Set(108, 100.5)), u"Invalid control value.");
}

// The main thread waits for polling before it sends the stop, so the stop arrives while the other
// thread is already running. If the stop got lost, the test would hang in join instead of failing
// an expectation.
TEST(ShapeContextStopThread, AStopFromAnotherThreadEndsThePolling) {
  CTestShapeContext context(false);
  std::atomic<bool> polling{false};
  std::thread find([&] {
    polling.store(true);
    while (context.GetStopWord().Load() != 1) std::this_thread::yield();
    context.GetStopWord().Store(0);  // the find clears the word when it ends
  });
  while (!polling.load()) std::this_thread::yield();
  EXPECT_EQ(context.Set(115, kDefault), nullptr);
  find.join();
  EXPECT_EQ(context.GetStopWord().Load(), 0);
}
