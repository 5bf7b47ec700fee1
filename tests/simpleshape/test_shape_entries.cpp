// The exported functions reach the simple-shape contexts' own operations on both paths.
#include <gtest/gtest.h>

#include <memory>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "shape_test_doubles.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/errors.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

using namespace shapetest;

namespace {

// Fixture for calling the exported functions by identifier and then looking at the context behind
// it. The tests run their bodies through OnBothPaths, so each body has to create and free its own
// objects, and it must not rely on what the run before it left.
class ShapeEntriesTest : public zkeltest::HostTest {
 protected:
  // A context of the kind with `models` test models.
  ZorId MakeContext(ZorInt64 kind, int models) {
    ZorId id = 0;
    // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
    // returns void.
    EXPECT_NE(ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &id), 0);
    CShapeContextBase* context = Context(id);
    // The models go straight onto the context, not through ZkelDefineDouble, so a test gets its
    // count whatever the entry would check.
    for (int i = 0; i < models; ++i) context->AppendModel(std::make_unique<CTestModel>(context, 100.0));
    return id;
  }
  static CShapeContextBase* Context(ZorId id) {
    // The identifier must name a live shape context: static_cast tests nothing at run time, so
    // another kind of object would be misread here.
    return static_cast<CShapeContextBase*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(id)));
  }
  static void ExpectReport(ZorInt64 code, const std::u16string& category, const std::u16string& message) {
    const auto report = zor::LastError();
    // A failed ASSERT leaves only this helper, which is enough to keep the lines below from using
    // an empty report. The calling test goes on.
    ASSERT_TRUE(report);
    EXPECT_EQ(report->code, code);
    EXPECT_EQ(report->category, category);
    EXPECT_EQ(report->message, message);
  }
};

long CountEvents(const std::vector<zor::ChangeNotice>& log, zor::ZorInt64 event) {
  long n = 0;
  for (const zor::ChangeNotice& notice : log) n += notice.event == event ? 1 : 0;
  return n;
}

}  // namespace

TEST_F(ShapeEntriesTest, DeletingEveryModelEmptiesTheListWithOneModelListNotice) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const ZorId id = MakeContext(0x10000, 2);
    // The setup is adopted before the deletion, so that the 0 read for 14 afterwards is checked on
    // a context that had one.
    Context(id)->AdoptSearchSetup(std::make_unique<CTestSetup>(std::vector<std::int64_t>{}, nullptr));
    // Drops the notices collected while the context was built; otherwise the count of two below
    // would include them.
    zor::TakeChangeLog();
    zor::ClearLastError();
    ZkelDefineDouble(id, Z_DELETE, static_cast<double>(Z_DEFAULT), kDefault, kDefault, kDefault, kDefault);
    EXPECT_FALSE(zor::LastError());
    EXPECT_EQ(Ask(*Context(id), kContext, 302), 0.0);
    EXPECT_EQ(Ask(*Context(id), kContext, 14), 0.0);
    const auto log = zor::TakeChangeLog();
    // Must be fatal, since the entries are indexed next. Two models go, yet one 2049 notice with
    // index Z_ALL stands for both, and the 2050 notice for the context follows it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].event, 2049);
    EXPECT_EQ(log[0].kind, 3);
    EXPECT_EQ(log[0].index, Z_ALL);
    EXPECT_EQ(log[1].event, 2050);
    EXPECT_EQ(log[1].index, Z_CONTEXT);

    ZkelDefineDouble(id, Z_DELETE, static_cast<double>(Z_DEFAULT), kDefault, kDefault, kDefault, kDefault);
    EXPECT_TRUE(zor::TakeChangeLog().empty()) << "nothing left to delete: no notice";
    ZkelFree(id);
  });
}

TEST_F(ShapeEntriesTest, RefusalsOfTheEntriesReachTheApplication) {
  zkeltest::OnBothPaths([&](zkeltest::Path path) {
    // Only RecordedChecked runs the entry checks. Elsewhere the same call is refused by a later
    // test with another message, goes through, or has no outcome asserted here.
    const bool checked = path == zkeltest::Path::RecordedChecked;
    const ZorId empty = MakeContext(0x20000, 0);
    const ZorId one = MakeContext(0x10000, 1);
    double value = 0.0;
    const std::u16string parameter = u"Invalid parameter.", operation = u"Operation error.";

    // Each step clears the last error first, so that a report left by the step before cannot pass
    // for its own.
    zor::ClearLastError();
    ZkelGetResult(one, 0, Z_NUMBER, &value);
    // A context is handed over where a result is wanted, and both paths refuse it with the same
    // report.
    ExpectReport(21001, parameter, u"Unable to get result for this object type.");

    zor::ClearLastError();
    ZkelFind(one, 0, 0);
    // The context has a model but was never preprocessed. Neither path lets a find start from that
    // state.
    ExpectReport(30003, operation, u"Context is not preprocessed.");

    zor::ClearLastError();
    ZkelPreprocess(empty, Z_DEFAULT);
    if (checked) {
      ExpectReport(30003, operation, u"Cannot preprocess an empty context.");
    } else {
      EXPECT_FALSE(zor::LastError()) << "unchecked, the empty ellipse context gets a setup of no models";
    }

    zor::ClearLastError();
    ZkelDraw(zor::kDefaultGraphicContext, empty, 0, 0x4, Z_DEFAULT, Z_DEFAULT);
    if (checked) {
      ExpectReport(30003, operation, u"The Context is empty. No model has been defined.");
    } else {
      // With no models even index 0 is out of range, so without the entry's test for emptiness the
      // index test is the one that reports.
      ExpectReport(21001, parameter, u"Invalid index parameter.");
    }

    zor::ClearLastError();
    ZkelDraw(zor::kDefaultGraphicContext, one, 0, 0x8, Z_ALL, Z_DEFAULT);
    if (checked) ExpectReport(21001, parameter, u"Invalid Operation.");

    zor::ClearLastError();
    // Starts at -1 so that a size the call never wrote fails both comparisons below.
    ZorInt64 size = -1;
    ZorId context = empty;
    ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &context, &size);
    EXPECT_FALSE(zor::LastError());
    // With a null block and 5061 the context only answers how many bytes a save takes, so the
    // entry's answer can be compared with the context's own.
    EXPECT_EQ(size, Context(empty)->StreamSave(nullptr, 5061, Z_DEFAULT, kDefault, true));
    EXPECT_GT(size, 0);

    zor::ClearLastError();
    char block[64] = {};
    ZkelStreamA(block, zor::kDefaultSystem, Z_SAVE, 7, Z_DEFAULT, Z_DEFAULT, &context, &size);
    if (checked) {
      // The stream twin's own checks come before the context's.
      ExpectReport(30002, parameter, u"Invalid stream type.");
    }

    zor::ClearLastError();
    // The context already holds one model. The checked path keeps it at 1, while the other path
    // goes from 1 to 2 without a report.
    ZkelDefineDouble(one, 8, static_cast<double>(Z_DEFAULT), 10, kDefault, kDefault, kDefault);
    if (checked) {
      ExpectReport(30003, operation, u"Can't add a new model. Invalid number of model.");
      EXPECT_EQ(Ask(*Context(one), kContext, 302), 1.0) << "the first model is kept";
    } else {
      EXPECT_FALSE(zor::LastError());
      EXPECT_EQ(Ask(*Context(one), kContext, 302), 2.0) << "no checks: a second model is added";
    }
    ZkelFree(empty);
    ZkelFree(one);
  });
}

TEST_F(ShapeEntriesTest, ContextsComeBackThroughSaveAndRestoreOfFilesAndMemory) {
  // The process id in the name keeps test processes that run side by side from overwriting each
  // other's file.
  const std::string path = testing::TempDir() + "shape_entries_" + std::to_string(::getpid()) + ".zkv";
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ZorId saved = 0;
    ASSERT_NE(ZkelAlloc(zor::kDefaultSystem, 0x20000, Z_DEFAULT, &saved), 0);
    ZkelDefineDouble(saved, Z_DEFAULT, kDefault, 40.0, 20.0, kDefault, kDefault);
    ZkelControlDouble(saved, Z_CONTEXT, Z_TIMEOUT, 150.0);  // reaches the context once control is built
    // Sets the value on the context itself, so the 150.0 expected after the restore does not
    // depend on the entry call above.
    Context(saved)->Control(Z_CONTEXT, Z_TIMEOUT, 150.0, 1);
    zor::ClearLastError();
    ZkelSaveA(path.c_str(), saved, Z_DEFAULT);
    EXPECT_FALSE(zor::LastError());

    ZorInt64 size = 0;
    ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &saved, &size);
    ASSERT_GT(size, 0);
    // Exactly as large as the inquiry says, with no spare bytes, so the save relies on that answer
    // being large enough.
    std::vector<char> block(static_cast<std::size_t>(size));
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &saved, nullptr);
    EXPECT_FALSE(zor::LastError());

    for (bool memory : {false, true}) {
      SCOPED_TRACE(memory ? "memory" : "file");
      ZorId restored = 0;
      // The new identifier comes back twice, as the return value and through the pointer, and the
      // two must agree.
      const ZorId answer = memory ? ZkelRestoreA(block.data(), zor::kDefaultSystem, Z_MEMORY, &restored)
                                  : ZkelRestoreA(path.c_str(), zor::kDefaultSystem, Z_DEFAULT, &restored);
      EXPECT_FALSE(zor::LastError());
      ASSERT_NE(restored, 0);
      EXPECT_EQ(answer, restored);
      EXPECT_EQ(zor::InquireObjectType(restored), 0x24000040);
      EXPECT_EQ(Ask(*Context(restored), kContext, 2077), 150.0);
      EXPECT_EQ(Ask(*Context(restored), kContext, 302), 1.0);
      // 40.0 is the first of the two sizes given to ZkelDefineDouble, read back from model 0.
      EXPECT_EQ(Ask(*Context(restored), 0, 65536), 40.0);
      ZkelFree(restored);
    }
    ZkelFree(saved);

    const long objects = zor::LiveObjectCount();
    // Starts at 5 to show that a failed restore writes 0 over the caller's variable. The object
    // count, taken before the call, shows that no half-made context stays behind.
    ZorId none = 5;
    EXPECT_EQ(ZkelRestoreA("/nonexistent-folder/x.zkv", zor::kDefaultSystem, Z_DEFAULT, &none), 0);
    EXPECT_EQ(none, 0);
    ExpectReport(30002, u"Invalid parameter.", u"Invalid file.");
    EXPECT_EQ(zor::LiveObjectCount(), objects);
  });
  // Stands outside the lambda because each path writes the file anew and one removal at the end is
  // enough.
  std::remove(path.c_str());
}

TEST_F(ShapeEntriesTest, StreamsRestoreIntoNewContextsAndLoadIntoContextsOfTheirKind) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    ZorId saved = MakeContext(0x10000, 0);
    ZkelDefineDouble(saved, Z_DEFAULT, kDefault, 12.0, kDefault, kDefault, kDefault);
    ZorInt64 size = 0;
    ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &saved, &size);
    std::vector<char> block(static_cast<std::size_t>(size));
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &saved, nullptr);

    zor::ClearLastError();
    ZorId restored = 0;
    ZorInt64 read = 0;
    // Z_RESTORE creates the context itself and puts its identifier into the variable, while Z_LOAD
    // further down needs an existing context there.
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_RESTORE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &restored, &read);
    EXPECT_FALSE(zor::LastError());
    ASSERT_NE(restored, 0);
    EXPECT_EQ(read, size);
    EXPECT_EQ(Ask(*Context(restored), 0, 64), 12.0);

    // Two models beforehand let the count tell replacing from adding: after loading a stream of
    // one model it must be 1, not 3.
    const ZorId into = MakeContext(0x10000, 2);
    ZorId target = into;
    // Empties the log so that the single 2049 notice counted below belongs to the load, not to the
    // two models just appended.
    zor::TakeChangeLog();
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_LOAD, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &target, nullptr);
    EXPECT_FALSE(zor::LastError());
    EXPECT_EQ(target, into) << "a load keeps the identifier";
    EXPECT_EQ(Ask(*Context(into), kContext, 302), 1.0);
    EXPECT_EQ(Ask(*Context(into), 0, 64), 12.0);
    EXPECT_EQ(CountEvents(zor::TakeChangeLog(), 2049), 1);

    // The stream was saved from kind 0x10000 and this context is of kind 0x20000, so the load must
    // be refused on both paths.
    ZorId ellipse = MakeContext(0x20000, 0);
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_LOAD, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &ellipse, nullptr);
    ExpectReport(30003, u"Operation error.",
                 u"When using Z_LOAD, the stream's object type must be the same as the current object type.");
    for (ZorId id : {saved, restored, into, ellipse}) ZkelFree(id);
  });
}
