// CQueuedLock: the lock of short critical sections around process-wide objects made on first use.
// A thread that wants the lock brings a node (usually on its stack) and queues it behind the last
// one with one atomic exchange of the lock word; it sleeps on an event of its own only when it
// really has to wait, and the holder hands the lock to exactly the next node, so the lock passes in
// the order of the exchanges.
//
// A lock word is null when the lock is free, else the address of the last queued node; lock words
// live in static storage and start null. A signal slot is 0 (not signalled, nobody waiting), all
// bits set (signalled before anybody waited) or the handle of the event its waiter sleeps on.
//
// CQueuedLockGuard holds the lock for its scope, also when an exception leaves it.
#pragma once

#include <atomic>
#include <cstdint>

class CQueuedLock {
 public:
  using LockWord = std::atomic<CQueuedLock*>;
  using SignalSlot = std::atomic<std::uintptr_t>;

  // A slot signalled before anybody waited on it.
  static constexpr std::uintptr_t kSignalled = ~std::uintptr_t{0};

  CQueuedLock() noexcept = default;
  CQueuedLock(const CQueuedLock&) = delete;
  CQueuedLock& operator=(const CQueuedLock&) = delete;

  // Returns when the calling thread holds the lock of the word. The node stays in place until
  // Release.
  static void Acquire(CQueuedLock* node, LockWord* lockWord);
  // Gives the lock to the node queued next, or frees the lock word.
  static void Release(CQueuedLock* node);

  // Signals the slot: 0 becomes all bits set; an event waiting on it is set.
  static void Signal(SignalSlot& slot);
  // Returns once the slot has been signalled. Sleeps on an event made for this wait when it has
  // not; when no event can be made, yields until the slot changes.
  static void Wait(SignalSlot& slot);

  // The node's words, in order.
  std::atomic<CQueuedLock*> next{nullptr};  // the node queued right behind, once it has linked in
  LockWord* lockWord = nullptr;             // the lock word this node queues on
  SignalSlot grantedSlot{0};                // the previous holder hands the lock over through it
  SignalSlot linkedSlot{0};                 // the next node tells it has linked itself in
};

class CQueuedLockGuard {
 public:
  explicit CQueuedLockGuard(CQueuedLock::LockWord& lockWord) { CQueuedLock::Acquire(&m_node, &lockWord); }
  ~CQueuedLockGuard() { CQueuedLock::Release(&m_node); }
  CQueuedLockGuard(const CQueuedLockGuard&) = delete;
  CQueuedLockGuard& operator=(const CQueuedLockGuard&) = delete;

 private:
  CQueuedLock m_node;
};
