// Task slots of the host's parallel task library: starting a task in a slot, waiting for a free
// slot and for the task of a slot.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using zor::ZorInt64;

// The memory of a group belongs to the caller and has to outlive the group. The alignment matters
// because InitGroup refuses a pointer that is not 8-byte aligned.
struct GroupStorage {
  alignas(8) unsigned char bytes[4096];
  void* handle() { return bytes; }
};

// Slot tasks that wait until their slot's gate opens; a task of a throwing slot throws.
struct Gates {
  // Guards open and throws while tasks run; runs is atomic, so tests read it without the lock.
  std::mutex mutex;
  std::condition_variable changed;
  std::array<bool, 8> open{};
  std::array<bool, 8> throws{};
  std::array<std::atomic<int>, 8> runs{};

  void Open(std::int32_t slot) {
    {
      // The flag changes under the lock, so a task between testing its gate and going to sleep
      // cannot miss the notification.
      std::lock_guard lock(mutex);
      open[static_cast<std::size_t>(slot)] = true;
    }
    // Tasks of all slots share one condition, so waking a single waiter might wake one whose gate
    // is still shut.
    changed.notify_all();
  }
  void OpenAll() {
    for (std::int32_t i = 0; i < 8; ++i) Open(i);
  }
};

// The slot number indexes the arrays of Gates, so it must stay below 8. The run is counted before
// the throw, so a failing task counts as run too.
ZorInt64 GatedTask(ZorInt64, std::int32_t slot, void* argument, ZorInt64) {
  auto* gates = static_cast<Gates*>(argument);
  const auto i = static_cast<std::size_t>(slot);
  bool throws = false;
  {
    std::unique_lock lock(gates->mutex);
    gates->changed.wait(lock, [&] { return gates->open[i]; });
    throws = gates->throws[i];
  }
  gates->runs[i].fetch_add(1);
  if (throws) throw std::runtime_error("slot task failed");
  return 0;
}

class TaskSlotTest : public zkeltest::BufferTest {
 protected:
  void* StartGroup(ZorInt64 slots) {
    void* group = storage.handle();
    EXPECT_EQ(zor::mp::InitGroup(group, slots), 1);
    // A limit of 0 sets no bound, so the run grants all the slots the group was made for.
    EXPECT_EQ(zor::mp::StartRun(group, slots, 0), slots);
    return group;
  }
  void TearDown() override {
    // The gates open first, so that tasks still held after a failed assertion can finish before
    // the gates and the storage they use are destroyed.
    gates.OpenAll();
    zor::mp::ReleaseGroup(storage.handle());
    zkeltest::BufferTest::TearDown();
  }
  GroupStorage storage;
  Gates gates;
};

TEST_F(TaskSlotTest, WaitForAFreeSlotWaitsUntilOneTaskEndsAndNamesItsSlot) {
  void* group = StartGroup(4);
  for (ZorInt64 slot = 0; slot < 4; ++slot) {
    // The wait names a free slot without reserving it; only starting the task makes it busy, which
    // is why the answers run 0, 1, 2, 3.
    EXPECT_EQ(zor::mp::WaitFreeSlot(group), slot);
    ASSERT_EQ(zor::mp::StartSlotTask(group, slot, GatedTask, &gates), 1);
  }
  // With all four slots busy this wait blocks, so it runs on another thread. Only gate 2 opens
  // afterwards, so 2 is the one right answer.
  std::future<ZorInt64> free = std::async(std::launch::async, [group] { return zor::mp::WaitFreeSlot(group); });
  EXPECT_EQ(free.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  gates.Open(2);
  EXPECT_EQ(free.get(), 2);
  EXPECT_EQ(zor::mp::WaitSlotTask(group, 2), 1);
  EXPECT_EQ(gates.runs[2].load(), 1);
  gates.OpenAll();
  for (ZorInt64 slot = 0; slot < 4; ++slot) EXPECT_EQ(zor::mp::WaitSlotTask(group, slot), 1);
  EXPECT_EQ(zor::mp::EndRun(group), 1);
}

TEST_F(TaskSlotTest, ABusySlotOrOneOutsideTheRunStartsNothing) {
  void* group = StartGroup(2);
  ASSERT_EQ(zor::mp::StartSlotTask(group, 0, GatedTask, &gates), 1);
  EXPECT_EQ(zor::mp::StartSlotTask(group, 0, GatedTask, &gates), 0);
  EXPECT_EQ(zor::mp::StartSlotTask(group, 2, GatedTask, &gates), 0);
  EXPECT_EQ(zor::mp::StartSlotTask(group, -1, GatedTask, &gates), 0);
  EXPECT_EQ(zor::mp::StartSlotTask(group, 1, nullptr, &gates), 0);
  // Slot 1 is still free, so the refused start without a function did not occupy it.
  EXPECT_EQ(zor::mp::WaitFreeSlot(group), 1);
  gates.Open(0);
  EXPECT_EQ(zor::mp::WaitSlotTask(group, 0), 1);
  EXPECT_EQ(gates.runs[0].load(), 1);
  // The slot is free again for a second task.
  ASSERT_EQ(zor::mp::StartSlotTask(group, 0, GatedTask, &gates), 1);
  EXPECT_EQ(zor::mp::WaitSlotTask(group, 0), 1);
  EXPECT_EQ(gates.runs[0].load(), 2);
}

TEST_F(TaskSlotTest, AThrowingTaskMakesItsWaitAnswerZero) {
  void* group = StartGroup(2);
  gates.throws[1] = true;
  gates.OpenAll();
  ASSERT_EQ(zor::mp::StartSlotTask(group, 1, GatedTask, &gates), 1);
  EXPECT_EQ(zor::mp::WaitSlotTask(group, 1), 0);
  EXPECT_EQ(zor::mp::WaitSlotTask(group, 0), 1);   // no task ran there
  EXPECT_EQ(zor::mp::WaitSlotTask(group, 5), 0);   // not in the run
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);  // slot tasks stand apart
}

TEST_F(TaskSlotTest, WithoutARunOrGroupNothingStartsAndNoSlotIsFree) {
  void* group = storage.handle();
  ASSERT_EQ(zor::mp::InitGroup(group, 4), 1);
  // The group exists but has no run. The answer is -1 because 0 would name a valid slot.
  EXPECT_EQ(zor::mp::WaitFreeSlot(group), -1);
  EXPECT_EQ(zor::mp::StartSlotTask(group, 0, GatedTask, &gates), 0);
  EXPECT_EQ(zor::mp::WaitSlotTask(group, 0), 0);
  GroupStorage other;
  EXPECT_EQ(zor::mp::WaitFreeSlot(other.handle()), -1);
  EXPECT_EQ(zor::mp::StartSlotTask(other.handle(), 0, GatedTask, &gates), 0);
}

TEST_F(TaskSlotTest, EndingTheRunWaitsForRunningSlotTasks) {
  void* group = StartGroup(3);
  for (ZorInt64 slot = 0; slot < 3; ++slot) ASSERT_EQ(zor::mp::StartSlotTask(group, slot, GatedTask, &gates), 1);
  // EndRun blocks this thread, so another one has to open the gates. The delay makes it likely
  // that EndRun is already waiting by then.
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gates.OpenAll();
  });
  EXPECT_EQ(zor::mp::EndRun(group), 1);
  // Read before the join, so the counts show that EndRun itself waited for the tasks.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(gates.runs[i].load(), 1);
  opener.join();
  EXPECT_EQ(zor::mp::WaitFreeSlot(group), -1);
}

// The minimum is a global that outlasts a test, so the first check relies on earlier tests having
// left it at its start value.
TEST_F(TaskSlotTest, TheVotingMinimumWorkIsSetByTheHookAndReset) {
  EXPECT_EQ(zor::mp::VotingMinimumWork, zor::mp::kStartVotingMinimumWork);
  zor::testing::SetVotingMinimumWork(12);
  EXPECT_EQ(zor::mp::VotingMinimumWork, 12);
  zor::testing::ResetTaskLibrary();
  EXPECT_EQ(zor::mp::VotingMinimumWork, zor::mp::kStartVotingMinimumWork);
}

}  // namespace
