/*
 * Carries out file, environment and process services on POSIX calls and /proc, reporting failures
 * as numbered codes in a per-thread last error. A failing call returns false, 0 or
 * kInvalidAttributes, and success leaves the old code in place, so callers must look at the result
 * before LastError. A search goes through FindFirstFile, FindNextFile and FindClose: the first
 * reads and sorts the matching names at once, and the later calls find that list by handle in a
 * table shared by all threads under one mutex.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {
namespace {

thread_local std::uint32_t t_lastError = kErrorNone;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDifference = 11644473600ull;

// The unsigned addition wraps, so times between 1601 and 1970 work too: tv_sec -1 gives
// 11644473599 seconds. Nanoseconds are cut to whole ticks, so 250 ns becomes 2.
std::uint64_t FileTimeOf(const struct timespec& t) {
  const auto seconds = static_cast<std::uint64_t>(t.tv_sec) + kEpochDifference;
  return seconds * 10000000ull + static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

std::uint32_t ErrorOf(int error) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY: return kErrorAccessDenied;
    case ENOTEMPTY:
    case EEXIST: return kErrorDirectoryNotEmpty;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return kErrorAccessDenied;
  }
}

// Returns false in every case, so callers can record the code and fail in one expression, as in
// "call() == 0 || Fail(errno)".
bool Fail(int error) {
  t_lastError = ErrorOf(error);
  return false;
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Expects lstat data, so a link shows as a link whatever it points to. A writable folder named
// ".config" gives 0x10 | 0x2 = 0x12; kAttributeNormal appears only when no other bit is set.
std::uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  std::uint32_t attributes = 0;
  if (S_ISLNK(st.st_mode)) attributes |= kAttributeReparsePoint;
  if (S_ISDIR(st.st_mode)) attributes |= kAttributeDirectory;
  if ((st.st_mode & S_IWUSR) == 0 && !S_ISLNK(st.st_mode)) attributes |= kAttributeReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= kAttributeHidden;
  return attributes == 0 ? kAttributeNormal : attributes;
}

void FillData(const struct stat& st, const std::string& name, FindData& data) {
  data.attributes = AttributesOf(st, name);
  data.creationTime = FileTimeOf(st.st_ctim);  // the system keeps no creation time everywhere
  data.lastAccessTime = FileTimeOf(st.st_atim);
  data.lastWriteTime = FileTimeOf(st.st_mtim);
  const auto size = S_ISDIR(st.st_mode) ? 0ull : static_cast<std::uint64_t>(st.st_size);
  // A size of 5 GiB (0x140000000) splits into high 1 and low 0x40000000.
  data.sizeHigh = static_cast<std::uint32_t>(size >> 32);
  data.sizeLow = static_cast<std::uint32_t>(size);
  data.name = name;
}

// An open search: the matching names, read at its start, and how far it has gone.
struct CSearch {
  std::string folder;
  std::vector<std::string> names;
  std::size_t next = 0;
};

struct CSearches {
  std::mutex mutex;
  std::map<FindHandle, std::unique_ptr<CSearch>> open;
  // Starts at 1 because FindFirstFile returns 0 for failure. Numbers only go up, so a closed
  // handle does not come to mean a newer search.
  FindHandle nextHandle = 1;
};

CSearches& Searches() {
  // Never deleted, so the table and its mutex remain usable by code that runs during static
  // destruction.
  static CSearches* searches = new CSearches;
  return *searches;
}

// Fills data from the search's next name that can still be examined.
bool NextEntry(CSearch& search, FindData& data) {
  while (search.next < search.names.size()) {
    // The position moves on before the entry is examined, so a name that has vanished is skipped
    // once and not tried again.
    const std::string& name = search.names[search.next++];
    struct stat st {};
    if (::lstat((search.folder + name).c_str(), &st) != 0) continue;  // gone since the start
    FillData(st, name, data);
    return true;
  }
  t_lastError = kErrorNoMoreFiles;
  return false;
}

}  // namespace

std::uint32_t LastError() noexcept { return t_lastError; }
void SetLastError(std::uint32_t error) noexcept { t_lastError = error; }

bool GetEnvironmentVariable(const std::string& name, std::string& value) {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) {
    t_lastError = 203;  // ERROR_ENVVAR_NOT_FOUND
    return false;
  }
  value = found;
  return true;
}

std::uint32_t GetFileAttributes(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
    Fail(errno);
    return kInvalidAttributes;
  }
  return AttributesOf(st, NameOf(path));
}

bool SetFileAttributes(const std::string& path, std::uint32_t attributes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail(errno);
  // Reports success without a change; chmod would follow the link and alter its target.
  if (S_ISLNK(st.st_mode)) return true;  // a link has no permissions of its own
  mode_t mode = st.st_mode & 07777;
  if ((attributes & kAttributeReadOnly) != 0) {
    mode &= ~static_cast<mode_t>(S_IWUSR);
  } else if ((mode & S_IWUSR) == 0) {
    mode |= S_IWUSR;
  }
  // With mode 0644, the read-only bit gives 0444. When nothing would change, chmod is not called,
  // so the call succeeds even for a caller who may not change the mode.
  if (mode == (st.st_mode & 07777)) return true;
  return ::chmod(path.c_str(), mode) == 0 || Fail(errno);
}

FindHandle FindFirstFile(const std::string& pattern, FindData& data) {
  const std::size_t slash = pattern.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string("./") : pattern.substr(0, slash + 1);
  const std::string wildcard = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  auto search = std::make_unique<CSearch>();
  search->folder = slash == std::string::npos ? std::string() : folder;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) {
    // A missing folder is reported as kErrorPathNotFound, which keeps it apart from a folder where
    // nothing matches.
    Fail(errno == ENOENT ? ENOTDIR : errno);
    return 0;
  }
  std::vector<std::string> others;
  for (const char* dots : {".", ".."}) {
    if (::fnmatch(wildcard.c_str(), dots, 0) == 0) search->names.push_back(dots);
  }
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Without flags, fnmatch lets '*' match a leading dot, so hidden names are found as well.
    if (::fnmatch(wildcard.c_str(), name.c_str(), 0) == 0) others.push_back(name);
  }
  ::closedir(directory);
  std::sort(others.begin(), others.end());  // a stable order, as the system's file system gives it
  search->names.insert(search->names.end(), others.begin(), others.end());
  if (!NextEntry(*search, data)) {
    // Replaces the kErrorNoMoreFiles that NextEntry has just set. The search was never put in the
    // table, so there is no handle to close.
    t_lastError = kErrorFileNotFound;
    return 0;
  }
  CSearches& searches = Searches();
  std::lock_guard<std::mutex> guard(searches.mutex);
  const FindHandle handle = searches.nextHandle++;
  searches.open.emplace(handle, std::move(search));
  return handle;
}

bool FindNextFile(FindHandle handle, FindData& data) {
  CSearches& searches = Searches();
  // Held while the entry is read too, so that a FindClose on another thread cannot free the search
  // in the middle of NextEntry.
  std::lock_guard<std::mutex> guard(searches.mutex);
  const auto found = searches.open.find(handle);
  if (found == searches.open.end()) {
    t_lastError = kErrorInvalidHandle;
    return false;
  }
  return NextEntry(*found->second, data);
}

bool FindClose(FindHandle handle) {
  CSearches& searches = Searches();
  std::lock_guard<std::mutex> guard(searches.mutex);
  if (searches.open.erase(handle) == 1) return true;
  t_lastError = kErrorInvalidHandle;
  return false;
}

bool DeleteFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail(errno);
  if (S_ISDIR(st.st_mode)) return Fail(EACCES);
  // unlink depends on the folder's permissions, not the file's, so a read-only file has to be
  // refused here.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return Fail(EACCES);  // read-only
  return ::unlink(path.c_str()) == 0 || Fail(errno);
}

bool RemoveDirectory(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail(errno);
  // rmdir does not accept a symbolic link, so the link itself is unlinked and its target stays.
  if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0 || Fail(errno);
  if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
  return ::rmdir(path.c_str()) == 0 || Fail(errno);
}

std::uint32_t CurrentProcessId() noexcept { return static_cast<std::uint32_t>(::getpid()); }

std::string CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::stringstream raw;
  raw << in.rdbuf();
  const std::string text = raw.str();
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    // The kernel ends each argument with a NUL, so "a\0b c\0" becomes: a "b c".
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string argument = text.substr(start, end - start);
    if (!line.empty()) line += ' ';
    if (argument.find_first_of(" \t") != std::string::npos) {
      line += '"' + argument + '"';
    } else {
      line += argument;
    }
    start = end + 1;
  }
  return line;
}

std::uint64_t ProcessStartFileTime() {
  // The start in clock ticks after the boot (field 22 of the process's stat), and the boot time.
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The process name in parentheses may itself hold spaces or ')', so fields are counted from the
  // last ')'. Skipping two characters lands on field 3, where the index below starts.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 22) {
      startTicks = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  std::ifstream systemStat("/proc/stat");
  std::string key;
  unsigned long long bootSeconds = 0;
  while (systemStat >> key) {
    if (key == "btime") {
      systemStat >> bootSeconds;
      break;
    }
  }
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (bootSeconds == 0 || ticksPerSecond <= 0) return 0;
  const auto perSecond = static_cast<unsigned long long>(ticksPerSecond);
  // Whole seconds and the remainder are converted separately to keep the fraction: at 100 ticks
  // per second, 12345 ticks are 123 s plus 45 ticks, or 4500000 units of 100 ns.
  const unsigned long long ticks100ns = (startTicks % perSecond) * 10000000ull / perSecond;
  return (bootSeconds + startTicks / perSecond + kEpochDifference) * 10000000ull + ticks100ns;
}

}  // namespace platform
