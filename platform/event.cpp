/*
 * Builds auto-reset events from a mutex, a condition variable and a flag; a handle is the address
 * of the heap object holding them. Setting raises the flag and a finished wait lowers it, both
 * under the mutex, so two sets before a wait let only one wait pass.
 */
#include "platform/event.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

namespace {

struct CEventObject {
  std::mutex mutex;
  std::condition_variable condition;
  bool set = false;
};

std::atomic<std::int64_t> g_created{0};
std::atomic<bool> g_failing{false};

CEventObject* FromHandle(EventHandle event) { return reinterpret_cast<CEventObject*>(event); }

}  // namespace

EventHandle CreateAutoResetEvent() {
  if (g_failing.load()) return 0;
  auto* object = new (std::nothrow) CEventObject;
  if (object == nullptr) return 0;
  // Counted only once the allocation has succeeded, so failed creations leave the count as it was.
  g_created.fetch_add(1);
  return reinterpret_cast<EventHandle>(object);
}

bool SetEvent(EventHandle event) {
  CEventObject* object = FromHandle(event);
  if (object == nullptr) return false;
  std::lock_guard guard(object->mutex);
  object->set = true;
  // Woken under the lock: once the waiter has seen the event set it may close it.
  object->condition.notify_one();
  return true;
}

bool WaitEvent(EventHandle event) {
  CEventObject* object = FromHandle(event);
  if (object == nullptr) return false;
  std::unique_lock lock(object->mutex);
  // The flag is tested before sleeping, so an earlier set is not lost, and a spurious wake-up goes
  // back to waiting.
  object->condition.wait(lock, [object] { return object->set; });
  object->set = false;
  return true;
}

bool CloseEvent(EventHandle event) {
  CEventObject* object = FromHandle(event);
  if (object == nullptr) return false;
  delete object;
  return true;
}

std::int64_t GetEventCreationCount() { return g_created.load(); }

void SetEventCreationFailing(bool failing) { g_failing.store(failing); }

}  // namespace platform
