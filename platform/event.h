// Stand-in for the system's unnamed events: auto-reset, made not set. Setting an event wakes one
// waiter (or lets the next wait pass) and the event is not set again once a wait has taken it.
// A handle is a pointer-sized word, never 0 and never all bits set.
//
// Test hooks count the events made and can make every creation fail.
#pragma once

#include <cstdint>

namespace platform {

using EventHandle = std::uintptr_t;

// A new unnamed auto-reset event, not set; 0 when it cannot be made.
EventHandle CreateAutoResetEvent();
// Sets the event: one waiter wakes, or the next wait passes at once. False for a 0 handle.
bool SetEvent(EventHandle event);
// Waits without a time-out until the event is set, then clears it. False for a 0 handle.
bool WaitEvent(EventHandle event);
// Destroys the event; only its creator closes it, after every other thread is done with it.
bool CloseEvent(EventHandle event);

// ---- Test hooks ----
// How many events have been made in the process.
std::int64_t GetEventCreationCount();
// While set, every CreateAutoResetEvent answers 0.
void SetEventCreationFailing(bool failing);

}  // namespace platform
