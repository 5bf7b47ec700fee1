// CZorMPTaskGroup: lazy creation in inline or heap storage, runs, and release.
#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "foundation/task_group.h"
#include "support/host_fixture.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using zor::testing::CallCount;
using zor::testing::Library;

class TaskGroupTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ResetTaskLibrary();
    zor::testing::ResetCallCounts();
  }
  void TearDown() override {
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }
  static std::uint64_t Mp(int ordinal) { return CallCount(Library::ZorMP, ordinal); }
};

struct Parts {
  std::array<std::atomic<int>, 16> runs{};
  std::atomic<int> asTasks{0};  // parts that ran as tasks: on a worker, or as the waiting caller's share
};

std::int64_t RecordPart(std::int64_t, std::int32_t part, void* argument, std::int64_t) {
  auto* parts = static_cast<Parts*>(argument);
  parts->runs[static_cast<std::size_t>(part)].fetch_add(1);
  if (zor::mp::OnWorkerThread()) parts->asTasks.fetch_add(1);
  return 0;
}

TEST_F(TaskGroupTest, StartGrantsPartsThatRunOnceEachAsTasks) {
  zor::testing::SetWorkerCount(4);
  zor::testing::CapPartsGranted(4);
  CZorMPTaskGroup group;
  EXPECT_EQ(group.GetWorkerCount(), 4);
  EXPECT_EQ(group.GetPartsGranted(), 0);
  EXPECT_EQ(group.GetGroupHandle(), nullptr);
  EXPECT_EQ(group.Start(6, 32768), 4);
  EXPECT_EQ(group.GetPartsGranted(), 4);
  Parts parts;
  ASSERT_EQ(zor::mp::SubmitTask(group.GetGroupHandle(), RecordPart, &parts), 1);
  EXPECT_EQ(zor::mp::WaitTasks(group.GetGroupHandle(), zor::mp::kWaitForever), 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(parts.runs[i].load(), i < 4 ? 1 : 0) << i;
  EXPECT_EQ(parts.asTasks.load(), 4);
  group.EndRun();
  EXPECT_EQ(group.GetPartsGranted(), 0);
  EXPECT_EQ(Mp(217), 1u);
  group.EndRun();  // nothing granted: no second end of run
  EXPECT_EQ(Mp(217), 1u);
}

TEST_F(TaskGroupTest, SmallGroupsLiveInlineAndLargerOnesInAHeapBlock) {
  zor::testing::SetTaskGroupSize(768);
  {
    CZorMPTaskGroup group;
    ASSERT_GE(group.Start(2, 32768), 1);
    EXPECT_EQ(group.GetHeapBlock(), nullptr);
    const auto* handle = static_cast<const unsigned char*>(group.GetGroupHandle());
    EXPECT_GE(handle, group.GetInlineStorage());
    EXPECT_LE(handle + 768, group.GetInlineStorage() + CZorMPTaskGroup::kInlineBytes);
  }
  zor::testing::SetTaskGroupSize(769);
  {
    CZorMPTaskGroup group;
    // The library initialises the whole 769 bytes it asked for, so a block too small for an
    // 8-byte aligned group of that size would show up under the address sanitizer.
    ASSERT_GE(group.Start(2, 32768), 1);
    const auto* block = static_cast<const unsigned char*>(group.GetHeapBlock());
    const auto* handle = static_cast<const unsigned char*>(group.GetGroupHandle());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle) % 8, 0u);
    EXPECT_GE(handle, block);
    EXPECT_LT(handle, block + 8);
    // size + 7 bytes (the address sanitizer answers the exact size asked for).
    EXPECT_GE(malloc_usable_size(const_cast<unsigned char*>(block)), 776u);
  }
}

TEST_F(TaskGroupTest, TheGroupIsCreatedOnceAndReleasedByTheDestructor) {
  {
    CZorMPTaskGroup group;
    EXPECT_GE(group.Start(3, 32768), 1);
    void* first = group.GetGroupHandle();
    EXPECT_GE(group.Start(2, 32768), 1);
    EXPECT_EQ(group.GetGroupHandle(), first);
    EXPECT_EQ(Mp(212), 1u);
    EXPECT_EQ(Mp(214), 1u);
    EXPECT_EQ(Mp(216), 2u);
    EXPECT_EQ(Mp(215), 0u);
  }
  EXPECT_EQ(Mp(217), 1u);
  EXPECT_EQ(Mp(215), 1u);
  // A group that never started asks the library for nothing but its worker count.
  zor::testing::ResetCallCounts();
  { CZorMPTaskGroup idle; }
  EXPECT_EQ(Mp(210), 1u);
  EXPECT_EQ(Mp(212) + Mp(214) + Mp(215) + Mp(217), 0u);
}

TEST_F(TaskGroupTest, AFailedCreationLeavesNothingAndALaterStartTriesAgain) {
  zor::testing::SetTaskGroupSize(769);
  CZorMPTaskGroup group;
  zor::testing::FailNextGroupInit();
  EXPECT_EQ(group.Start(4, 32768), 0);
  EXPECT_EQ(group.GetGroupHandle(), nullptr);
  EXPECT_EQ(group.GetHeapBlock(), nullptr);
  EXPECT_EQ(group.GetPartsGranted(), 0);
  EXPECT_EQ(Mp(216), 0u);
  EXPECT_GE(group.Start(4, 32768), 1);
  EXPECT_NE(group.GetHeapBlock(), nullptr);
  EXPECT_EQ(Mp(214), 2u);
}

TEST_F(TaskGroupTest, PendingTaskRecordsAreWaitedForAndDeleted) {
  {
    CZorMPTaskGroup group;
    ASSERT_GE(group.Start(2, 32768), 1);
    auto* records = new CGrowArray<void*>();
    records->Append(nullptr);
    group.SetTaskRecords(records);
  }
  EXPECT_EQ(Mp(219), 1u);
  {
    CZorMPTaskGroup group;
    ASSERT_GE(group.Start(2, 32768), 1);
    group.SetTaskRecords(new CGrowArray<void*>());  // empty: no wait
  }
  EXPECT_EQ(Mp(219), 1u);
}

}  // namespace
