/*
 * Provides named locks that work between threads and between processes. A handle leads through a
 * process-wide table to the state shared by all handles of one name. Waiting settles first which
 * thread of this process may try, then takes flock on the name's file, and releasing goes the
 * other way round. The table's mutex is held only for lookups and changes to the table, never
 * while waiting for a lock.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/registry.h"

namespace platform {
namespace {

// One name's state inside this process.
struct CNamedState {
  std::mutex mutex;
  std::condition_variable released;
  std::string path;
  pid_t process = 0;  // the process the state belongs to (a forked child starts afresh)
  int fd = -1;
  std::thread::id owner;
  std::int64_t count = 0;
  bool acquiring = false;  // a thread waits for the file lock

  // Drops what a parent process held before a fork.
  void ForThisProcess() {
    if (process == ::getpid()) return;
    // A forked child shares the parent's open file, and with it the lock. Closing the child's
    // descriptor leaves the parent's lock in place, whereas LOCK_UN would release it.
    if (fd >= 0) ::close(fd);
    fd = -1;
    owner = std::thread::id();
    count = 0;
    acquiring = false;
    process = ::getpid();
  }
};

struct CNamedTable {
  std::mutex mutex;
  std::map<std::u16string, std::shared_ptr<CNamedState>> names;
  // Each handle shares ownership of its state, so a wait in progress survives the closing of its
  // handle.
  std::map<NamedMutexHandle, std::shared_ptr<CNamedState>> handles;
  NamedMutexHandle next = 1;
};

CNamedTable& Table() {
  static CNamedTable* table = new CNamedTable;
  return *table;
}

// Expects ascii to be empty on entry. With no slash allowed, the resulting file stays directly
// inside the configuration folder.
bool ValidName(const char16_t* name, std::string& ascii) {
  if (name == nullptr || *name == 0) return false;
  for (const char16_t* p = name; *p != 0; ++p) {
    const char16_t c = *p;
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'_' || c == u'-' || c == u'.';
    if (!allowed || ascii.size() >= 200) return false;
    ascii += static_cast<char>(c);
  }
  return ascii != "." && ascii != "..";
}

NamedMutexHandle OpenOrCreate(const char16_t* name, bool create) {
  std::string ascii;
  if (!ValidName(name, ascii)) return 0;
  const std::string folder = RegistryConfigFolder();
  if (folder.empty()) return 0;
  const std::string path = folder + "/" + ascii + ".mutex";
  CNamedTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  auto found = table.names.find(name);
  // A different path means the configuration folder has changed. New handles get a fresh state,
  // while older ones keep the state they have.
  if (found == table.names.end() || found->second->path != path) {
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!exists) {
      if (!create) return 0;
      ::mkdir(folder.c_str(), 0700);
      // Only makes the file exist. The descriptor used for locking is opened at the first wait and
      // then kept.
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) return 0;
      ::close(fd);
    }
    auto state = std::make_shared<CNamedState>();
    state->path = path;
    state->process = ::getpid();
    found = table.names.insert_or_assign(name, state).first;
  }
  const NamedMutexHandle handle = table.next++;
  table.handles.emplace(handle, found->second);
  return handle;
}

std::shared_ptr<CNamedState> StateOf(NamedMutexHandle handle) {
  CNamedTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  const auto found = table.handles.find(handle);
  return found == table.handles.end() ? nullptr : found->second;
}

}  // namespace

NamedMutexHandle OpenNamedMutex(const char16_t* name) { return OpenOrCreate(name, false); }

NamedMutexHandle CreateNamedMutex(const char16_t* name) { return OpenOrCreate(name, true); }

bool WaitNamedMutex(NamedMutexHandle handle) {
  const std::shared_ptr<CNamedState> state = StateOf(handle);
  if (state == nullptr) return false;
  std::unique_lock<std::mutex> lock(state->mutex);
  state->ForThisProcess();
  if (state->count > 0 && state->owner == std::this_thread::get_id()) {
    ++state->count;
    return true;
  }
  state->released.wait(lock, [&] { return state->count == 0 && !state->acquiring; });
  // Reserves the turn while the state's mutex is dropped for the blocking flock. Other threads
  // would otherwise see count 0 and try too, and flock does not exclude users of the same
  // descriptor.
  state->acquiring = true;
  if (state->fd < 0) state->fd = ::open(state->path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int fd = state->fd;
  lock.unlock();
  int locked = -1;
  if (fd >= 0) {
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
  }
  lock.lock();
  state->acquiring = false;
  if (locked != 0) {
    // Lets the waiting threads make their own attempt. After success no wake-up is needed, as the
    // count is no longer 0.
    state->released.notify_all();
    return false;
  }
  state->owner = std::this_thread::get_id();
  state->count = 1;
  return true;
}

bool ReleaseNamedMutex(NamedMutexHandle handle) {
  const std::shared_ptr<CNamedState> state = StateOf(handle);
  if (state == nullptr) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  state->ForThisProcess();
  if (state->count == 0 || state->owner != std::this_thread::get_id()) return false;
  // Only the last release frees the file lock: after two waits, the first call takes the count
  // from 2 to 1 and returns here.
  if (--state->count > 0) return true;
  ::flock(state->fd, LOCK_UN);
  state->owner = std::thread::id();
  state->released.notify_all();
  return true;
}

bool CloseNamedMutex(NamedMutexHandle handle) {
  CNamedTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mutex);
  // False for an unknown handle or one already closed. The state stays in the table of names.
  return table.handles.erase(handle) == 1;
}

}  // namespace platform
