/*
 * Passes a lock along a queue of caller-supplied nodes, using one slot to hand over the lock and
 * another to confirm the link to the next node.
 */
#include "foundation/queued_lock.h"

#include <thread>

#include "platform/event.h"

void CQueuedLock::Signal(SignalSlot& slot) {
  std::uintptr_t expected = 0;
  if (slot.compare_exchange_strong(expected, kSignalled)) return;
  // The failed exchange has loaded the slot's value into expected.
  platform::SetEvent(expected);  // the slot holds the event of its waiter
}

void CQueuedLock::Wait(SignalSlot& slot) {
  if (slot.load() != 0) return;
  const platform::EventHandle event = platform::CreateAutoResetEvent();
  if (event == 0) {
    // No event to sleep on: the wait still ends only when the slot is signalled.
    while (slot.load() == 0) std::this_thread::yield();
    return;
  }
  std::uintptr_t expected = 0;
  // A failed exchange means the signal came after the first check, so sleeping would miss it.
  if (slot.compare_exchange_strong(expected, event)) platform::WaitEvent(event);
  platform::CloseEvent(event);
}

void CQueuedLock::Acquire(CQueuedLock* node, LockWord* lockWord) {
  node->lockWord = lockWord;
  // The resets must precede the exchange, after which a successor may write to this node.
  node->next.store(nullptr);
  node->grantedSlot.store(0);
  node->linkedSlot.store(0);
  CQueuedLock* previous = lockWord->exchange(node);
  if (previous == nullptr) return;
  // Stored before the signal, so that Release finds next set once its wait ends.
  previous->next.store(node);
  Signal(previous->linkedSlot);
  Wait(node->grantedSlot);
}

void CQueuedLock::Release(CQueuedLock* node) {
  CQueuedLock* expected = node;
  // Fails when a successor has queued, though it may not have linked itself in yet.
  if (node->lockWord->compare_exchange_strong(expected, nullptr)) return;
  Wait(node->linkedSlot);
  Signal(node->next.load()->grantedSlot);
}
