/*
 * Keeps one process-wide list of event handlers, guarded by a mutex. HookEvent adds an entry or,
 * when the event carries the unhook bit, removes one, and RaiseEvent calls the handlers hooked to
 * an event in the order they were added.
 */
#include "zor/events.h"

#include <mutex>
#include <vector>

#include "host/internal.h"

namespace zor {
namespace {

struct Hook {
  ZorInt64 event;
  ZorId system;
  HostEventHandler handler;
  void* userValue;
};

struct Hooks {
  std::mutex mutex;
  std::vector<Hook> hooks;
};

// Lives as long as the process, so that handlers unhook safely from exit handlers.
Hooks& TheHooks() {
  static Hooks* hooks = new Hooks();
  return *hooks;
}

}  // namespace

bool HookEvent(ZorId system, ZorInt64 event, HostEventHandler handler, void* userValue) {
  if (handler == nullptr) return false;
  if (system == kDefault) system = kDefaultSystem;
  if (detail::PeekType(system) != kTypeSystem) return false;
  Hooks& h = TheHooks();
  std::lock_guard lock(h.mutex);
  if ((event & kEventUnhook) == 0) {
    h.hooks.push_back(Hook{event, system, handler, userValue});
    return true;
  }
  // An entry goes only if event, system, handler and user value all match, and one goes per call:
  // a handler hooked twice must be unhooked twice.
  const ZorInt64 hooked = event & ~kEventUnhook;
  for (auto it = h.hooks.begin(); it != h.hooks.end(); ++it) {
    if (it->event == hooked && it->system == system && it->handler == handler && it->userValue == userValue) {
      h.hooks.erase(it);
      return true;
    }
  }
  return false;
}

namespace testing {

ZorInt64 RaiseEvent(ZorInt64 event) {
  // The handlers are called from a copy after the lock is released, so they may call HookEvent
  // without a deadlock.
  std::vector<Hook> called;
  {
    Hooks& h = TheHooks();
    std::lock_guard lock(h.mutex);
    for (const Hook& hook : h.hooks) {
      if (hook.event == event) called.push_back(hook);
    }
  }
  for (const Hook& hook : called) hook.handler(hook.event, hook.system, hook.userValue);
  return static_cast<ZorInt64>(called.size());
}

ZorInt64 EventHookCount(ZorInt64 event) {
  Hooks& h = TheHooks();
  std::lock_guard lock(h.mutex);
  ZorInt64 count = 0;
  for (const Hook& hook : h.hooks) count += hook.event == event ? 1 : 0;
  return count;
}

}  // namespace testing
}  // namespace zor
