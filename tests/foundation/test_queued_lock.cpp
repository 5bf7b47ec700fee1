/*
 * Checks a lock whose waiters queue their own nodes on a shared word, which is null while the lock
 * is free and otherwise names the last node queued. The tests watch that word to learn that a
 * thread has queued before they go on, which makes the order of threads repeatable. The count of
 * created events shows whether a wait had to sleep, and creation can be made to fail so that a
 * waiter must manage without one. The event functions themselves are tested at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/queued_lock.h"
#include "platform/event.h"

namespace {

// Every event creation fails while it lives.
class ScopedFailingEvents {
 public:
  ScopedFailingEvents() { platform::SetEventCreationFailing(true); }
  // Turns failing off outright instead of restoring an earlier state, so these scopes must not
  // nest: the inner one's end would let creation succeed again inside the outer one.
  ~ScopedFailingEvents() { platform::SetEventCreationFailing(false); }
  ScopedFailingEvents(const ScopedFailingEvents&) = delete;
  ScopedFailingEvents& operator=(const ScopedFailingEvents&) = delete;
};

// Spins until the lock word names the node.
void AwaitQueued(const CQueuedLock::LockWord& word, const CQueuedLock* node) {
  while (word.load() != node) std::this_thread::yield();
}

// A thread that queues its node on the word, records its number once it holds the lock and
// releases it.
class Waiter {
 public:
  // The thread starts at once and keeps references to word and order, so both must outlive this
  // object. The push sits between Acquire and Release because the lock is all that protects the
  // vector.
  Waiter(CQueuedLock::LockWord& word, int number, std::vector<int>& order)
      : m_thread([this, &word, number, &order] {
          CQueuedLock::Acquire(&m_node, &word);
          order.push_back(number);
          CQueuedLock::Release(&m_node);
        }) {}
  // Joining here keeps m_node alive until the thread has released it.
  ~Waiter() { m_thread.join(); }
  // The running thread holds this object's address and the queue holds its node's, so neither may
  // move to a copy.
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  const CQueuedLock* Node() const { return &m_node; }

 private:
  CQueuedLock m_node;  // before the thread: constructed before it starts
  std::thread m_thread;
};

TEST(QueuedLockThreadTest, UncontendedUseLeavesTheWordFreeAndMakesNoEvent) {
  CQueuedLock::LockWord word{nullptr};
  const std::int64_t events = platform::GetEventCreationCount();
  CQueuedLock node;
  CQueuedLock::Acquire(&node, &word);
  EXPECT_EQ(word.load(), &node);
  // The node remembers its word, which is why Release takes the node alone.
  EXPECT_EQ(node.lockWord, &word);
  CQueuedLock::Release(&node);
  EXPECT_EQ(word.load(), nullptr);
  { CQueuedLockGuard guard(word); }
  EXPECT_EQ(word.load(), nullptr);
  EXPECT_EQ(platform::GetEventCreationCount(), events);
}

TEST(QueuedLockThreadTest, WaitersGetTheLockInQueueOrder) {
  CQueuedLock::LockWord word{nullptr};
  std::vector<int> order;  // written only by the holder of the lock
  CQueuedLock holder;
  CQueuedLock::Acquire(&holder, &word);
  {
    Waiter first(word, 1, order);
    // Waiting for each node to appear before starting the next thread fixes the queue order;
    // otherwise the second could queue first and give 0, 2, 1.
    AwaitQueued(word, first.Node());
    Waiter second(word, 2, order);
    AwaitQueued(word, second.Node());
    // Pushed while the lock is still held, so 0 comes first and no waiter touches the vector at
    // the same time.
    order.push_back(0);
    CQueuedLock::Release(&holder);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(word.load(), nullptr);
}

TEST(QueuedLockThreadTest, ASignalBeforeTheWaitNeedsNoEvent) {
  const std::int64_t events = platform::GetEventCreationCount();
  CQueuedLock::SignalSlot slot{0};
  CQueuedLock::Signal(slot);
  EXPECT_EQ(slot.load(), CQueuedLock::kSignalled);
  // Returns at once because the slot already holds kSignalled.
  CQueuedLock::Wait(slot);
  EXPECT_EQ(platform::GetEventCreationCount(), events);
}

TEST(QueuedLockThreadTest, ASleepingWaiterWakesOnTheSignal) {
  const std::int64_t events = platform::GetEventCreationCount();
  CQueuedLock::SignalSlot slot{0};
  std::thread waiter([&slot] { CQueuedLock::Wait(slot); });
  while (slot.load() == 0) std::this_thread::yield();  // the waiter's event is in the slot
  EXPECT_NE(slot.load(), CQueuedLock::kSignalled);
  CQueuedLock::Signal(slot);
  waiter.join();
  EXPECT_EQ(platform::GetEventCreationCount(), events + 1);
}

TEST(QueuedLockThreadTest, GuardedIncrementsFromEightThreads) {
  // Static, so the thread lambdas can use it without capturing it.
  static CQueuedLock::LockWord word{nullptr};
  constexpr int kThreads = 8;
  constexpr int kIncrements = 200000;
  // Deliberately not atomic: if two threads were ever inside together, lost increments could leave
  // the total below 8 * 200000 = 1600000.
  std::int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counter] {
      for (int k = 0; k < kIncrements; ++k) {
        CQueuedLockGuard guard(word);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, std::int64_t{kThreads} * kIncrements);
  EXPECT_EQ(word.load(), nullptr);
}

TEST(QueuedLockThreadTest, WithoutEventsAWaiterStillWaitsForTheHolder) {
  const ScopedFailingEvents failing;
  const std::int64_t events = platform::GetEventCreationCount();
  CQueuedLock::LockWord word{nullptr};
  std::atomic<bool> released{false};
  std::atomic<bool> entered{false};
  bool releasedWhenEntered = false;
  CQueuedLock holder;
  CQueuedLock::Acquire(&holder, &word);
  CQueuedLock node;
  std::thread waiter([&] {
    CQueuedLock::Acquire(&node, &word);
    releasedWhenEntered = released.load();
    entered.store(true);
    CQueuedLock::Release(&node);
  });
  AwaitQueued(word, &node);
  // Gives the waiter many chances to enter too early before the check that it has not.
  for (int k = 0; k < 1000; ++k) std::this_thread::yield();
  EXPECT_FALSE(entered.load());
  // Stored before the release, so a waiter let in by that release must read true. The other way
  // round it could enter and still read false.
  released.store(true);
  CQueuedLock::Release(&holder);
  waiter.join();
  EXPECT_TRUE(entered.load());
  EXPECT_TRUE(releasedWhenEntered);
  // Failed creations are not counted, so the number stays the same.
  EXPECT_EQ(platform::GetEventCreationCount(), events);
  EXPECT_EQ(word.load(), nullptr);
}

TEST(QueuedLockThreadTest, AnExceptionLeavesTheLockFree) {
  static CQueuedLock::LockWord word{nullptr};
  // Unwinding destroys the guard before the exception is caught, and that must free the word.
  EXPECT_THROW(
      {
        CQueuedLockGuard guard(word);
        EXPECT_NE(word.load(), nullptr);
        throw std::runtime_error("inside the guarded block");
      },
      std::runtime_error);
  EXPECT_EQ(word.load(), nullptr);
  // A different thread takes the lock; had it stayed held, the join would hang.
  std::thread other([] { CQueuedLockGuard guard(word); });
  other.join();
  EXPECT_EQ(word.load(), nullptr);
}

TEST(EventTest, CreationCountsAndFailures) {
  const std::int64_t before = platform::GetEventCreationCount();
  const platform::EventHandle event = platform::CreateAutoResetEvent();
  ASSERT_NE(event, 0u);
  EXPECT_EQ(platform::GetEventCreationCount(), before + 1);
  // Auto-reset: a set before the wait lets one wait pass.
  EXPECT_TRUE(platform::SetEvent(event));
  // The event is already set, so this returns instead of blocking the only thread.
  EXPECT_TRUE(platform::WaitEvent(event));
  EXPECT_TRUE(platform::CloseEvent(event));
  EXPECT_FALSE(platform::SetEvent(0));
  EXPECT_FALSE(platform::WaitEvent(0));
  {
    const ScopedFailingEvents failing;
    EXPECT_EQ(platform::CreateAutoResetEvent(), 0u);
  }
  EXPECT_EQ(platform::GetEventCreationCount(), before + 1);
}

}  // namespace
