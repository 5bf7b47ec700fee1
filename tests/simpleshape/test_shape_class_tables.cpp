/*
 * Checks the lifetime of the parameter tables that circle and ellipse contexts look their control
 * types up in. An inquiry on a context builds its table, the shutdown event drops it and removes
 * the hook, and a later use builds a new one. The creation count, the held flag and the hook count
 * make these steps visible. The tables are state shared by the whole process, so the last test
 * lets inquiries race with releases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shape_test_doubles.h"
#include "simpleshape/shape_class_tables.h"
#include "simpleshape/shape_object_factory.h"
#include "support/host_fixture.h"
#include "zor/events.h"

using namespace shapetest;

namespace {

class ShapeClassTableTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::RaiseEvent(zor::kEventShutdown);  // no table left by an earlier test
  }
};

}  // namespace

TEST_F(ShapeClassTableTest, TheShutdownEventReleasesTheTablesAndTheNextUseBuildsThemOnce) {
  // The count keeps growing across releases, so the test compares with this starting value: one
  // more after the first build, two more after the rebuild.
  const std::int64_t start = CShapeClassTables::CreationCount(ShapeTable::kCircleContext);
  EXPECT_FALSE(CShapeClassTables::IsHeld(ShapeTable::kCircleContext));
  EXPECT_EQ(zor::testing::EventHookCount(zor::kEventShutdown), 0);

  CShapeCircleContext context(zor::kDefaultSystem);
  EXPECT_EQ(Ask(context, kContext, 1009 | 0x10000000), 1073741824.0);
  EXPECT_EQ(CShapeClassTables::CreationCount(ShapeTable::kCircleContext), start + 1);
  EXPECT_EQ(zor::testing::EventHookCount(zor::kEventShutdown), 1);

  EXPECT_EQ(zor::testing::RaiseEvent(zor::kEventShutdown), 1);
  EXPECT_FALSE(CShapeClassTables::IsHeld(ShapeTable::kCircleContext));
  EXPECT_EQ(zor::testing::EventHookCount(zor::kEventShutdown), 0) << "the release unhooks itself";

  EXPECT_EQ(Ask(context, kContext, 1009 | 0x10000000), 1073741824.0);
  // This second inquiry finds the table that the line before rebuilt, so the count rises by one
  // for the two.
  EXPECT_EQ(Ask(context, kContext, 2077 | 0x10000000), 2000.0);
  EXPECT_EQ(CShapeClassTables::CreationCount(ShapeTable::kCircleContext), start + 2);
}

TEST_F(ShapeClassTableTest, ATableInUseOutlivesItsRelease) {
  CShapeEllipseContext context(zor::kDefaultSystem);
  const std::shared_ptr<CControlTypeTable> held = context.GetParameterTable();
  zor::testing::RaiseEvent(zor::kEventShutdown);
  EXPECT_FALSE(CShapeClassTables::IsHeld(ShapeTable::kEllipseContext));
  EXPECT_NE(held->Find(2077), nullptr) << "the released table is still whole for its user";
  // Because held keeps the old table alive, a new table cannot get its address, and the pointer
  // comparison is meaningful.
  EXPECT_NE(context.GetParameterTable(), held) << "a new use gets a new table";
}

TEST(ShapeClassTableThread, InquiriesRacingTheShutdownEventStayConsistent) {
  constexpr int kThreads = 8;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<CShapeContextBase> context;
      // Four threads inquire through the circle table and four through the ellipse table. Each
      // thread owns its context, so the threads meet at the shared tables.
      if (t % 2 == 0) {
        context = std::make_unique<CShapeCircleContext>(zor::kDefaultSystem);
      } else {
        context = std::make_unique<CShapeEllipseContext>(zor::kDefaultSystem);
      }
      for (int i = 0; i < 400 && !stop.load(); ++i) {
        if (Ask(*context, kContext, 2077 | 0x10000000) != 2000.0) ++wrong;
        if (Ask(*context, kContext, 111) != kDefault) ++wrong;
      }
    });
  }
  std::thread releaser([&] {
    for (int i = 0; i < 200; ++i) {
      zor::testing::RaiseEvent(zor::kEventShutdown);
      std::this_thread::yield();
    }
  });
  // The releaser is joined first, then stop cuts short the loops still running. The workers are
  // joined before wrong is read.
  releaser.join();
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}
