// Host events: a module hooks a handler to an event of the host and is called when the host
// raises it. Event 31 announces that the host shuts down: hooked modules release what they built
// for the whole process.
#pragma once
#include "zor/types.h"

namespace zor {

inline constexpr ZorInt64 kEventShutdown = 31;
// Added to an event number: removes the hook instead of adding it.
inline constexpr ZorInt64 kEventUnhook = 0x4000000;

// A handler receives the event, the system of the hook and the user value of the hook; it
// answers 0.
using HostEventHandler = ZorInt64 (*)(ZorInt64 event, ZorId system, void* userValue);

// Hooks the handler with its user value to the event on the system (kDefault: the default
// system), or with kEventUnhook added removes the hook of that handler and user value. A handler
// hooked twice is called twice. False for a null handler, an unknown system and the removal of a
// hook that does not exist.
bool HookEvent(ZorId system, ZorInt64 event, HostEventHandler handler, void* userValue);  // host event hook

}  // namespace zor

namespace zor::testing {

// Raises the event as the host would: every handler hooked to it is called, in the order of the
// hooks, on the calling thread, without a host lock held (a handler may hook and unhook). Answers
// the number of handlers called.
ZorInt64 RaiseEvent(ZorInt64 event);
// Number of hooks in place for the event.
ZorInt64 EventHookCount(ZorInt64 event);

}  // namespace zor::testing
