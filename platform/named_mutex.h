// Stand-in for the system's named mutexes: one lock file per name in the configuration folder
// (the folder of the volatile registry store), created 0600. Between processes the file lock gives
// the exclusion (the kernel frees it when its owner ends); inside a process each name has one
// owner thread and a count, so the owning thread may take it again as a system mutex allows,
// and other threads wait.
#pragma once

#include <cstdint>

namespace platform {

using NamedMutexHandle = std::uint64_t;

// A handle to the mutex of that name; 0 when it does not exist (open) or cannot be made (create).
// A name is 1 to 200 characters of letters, digits, '_', '-' and '.'.
NamedMutexHandle OpenNamedMutex(const char16_t* name);
NamedMutexHandle CreateNamedMutex(const char16_t* name);
// Waits without a time limit until the calling thread owns the mutex; false when the handle is
// not valid or the lock file cannot be used. A mutex whose owner ended without releasing it is
// taken all the same.
bool WaitNamedMutex(NamedMutexHandle handle);
// Gives up one ownership of the calling thread; false when it does not own the mutex.
bool ReleaseNamedMutex(NamedMutexHandle handle);
// Closes the handle; ownership is not released by it.
bool CloseNamedMutex(NamedMutexHandle handle);

}  // namespace platform
