/*
 * Implements the registry calls on per-hive trees kept in memory and backed by files. A handle is
 * either a predefined hive number or an entry in a process-wide table that holds a hive index, a
 * path of names and the granted access. Calls on an open key pass through WithKey, which checks
 * the handle and its access, then WithHive, which takes the hive's mutex and file lock, has
 * Refresh bring the tree up to date, runs the operation and writes what it marked in CChange.
 * Opening and creating go to WithHive directly and add their handle after it returns.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/registry_tree.h"

namespace platform {
namespace {

using registry_tree::CKey;

// The order must follow the kHive constants, because HiveIndexOf turns a handle into an index here
// by subtraction. The names also become file names in PathsOf, so changing one would leave the
// existing files of that hive unread.
constexpr int kHiveCount = 7;
const char* const kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                            "HKEY_USERS",            "HKEY_PERFORMANCE_DATA",
                                            "HKEY_CURRENT_CONFIG",   "HKEY_DYN_DATA"};

// Position of a predefined handle in kHiveNames, or -1 for any other number: 0x80000002 gives 2,
// HKEY_LOCAL_MACHINE. LookUp and RegistryCloseKey use the -1 to tell table handles from hives.
int HiveIndexOf(RegistryHandle handle) {
  if (handle >= kHiveClassesRoot && handle <= kHiveDynData) return static_cast<int>(handle - kHiveClassesRoot);
  return -1;
}

// ----- files -----

// What identifies one state of a file: a changed file has another stamp.
struct CFileStamp {
  // The defaults describe an absent file, so two absent files compare equal and a file that
  // appears or vanishes gives a different stamp.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;
  // The change time also moves when a file's content is replaced and its modification time is then
  // set back, a case that size and modified alone could miss.
  std::int64_t changed = 0;
  bool operator==(const CFileStamp&) const = default;
};

CFileStamp StampOf(const struct stat& st) {
  CFileStamp stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  // Seconds and nanoseconds are joined into one count of nanoseconds: 1 s and 500000000 ns become
  // 1500000000.
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

// Uses lstat, so a symbolic link is stamped as itself, in line with ReadWholeFile, which refuses
// to follow one. Any failure of lstat gives the stamp of an absent file.
CFileStamp StampOfPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return CFileStamp{};
  return StampOf(st);
}

// Reads a whole file that must be a regular file of at most kRegistryMaxFileBytes. A missing file
// reads as absent (true, exists false). False with a diagnostic for anything else.
bool ReadWholeFile(const std::string& path, std::string& text, bool& exists, std::string& error) {
  text.clear();
  exists = false;
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type is checked
    // only afterwards, on the open descriptor, so the file examined is the file read.
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    // ELOOP is what O_NOFOLLOW yields when the last part of the path is a symbolic link.
    error = errno == ELOOP ? "is a symbolic link" : std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  exists = true;
  struct stat st {};
  bool sound = ::fstat(fd, &st) == 0;
  if (!sound) {
    error = std::string("cannot be examined: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file";
    sound = false;
  } else if (st.st_size > kRegistryMaxFileBytes) {
    error = "is larger than 64 MiB";
    sound = false;
  }
  if (sound) {
    // One byte more than the limit tells a file that grew past it while it was read.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    // The size from fstat is only a first guess, and the loop ends when read returns 0. A 100-byte
    // file gets a 101-byte buffer, filled to 100 and then answered with 0. A file under /proc that
    // reports size 0 starts with a 1-byte buffer, which fills at once and grows by 4096.
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        sound = false;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got > static_cast<std::size_t>(kRegistryMaxFileBytes)) {
        error = "is larger than 64 MiB";
        sound = false;
        break;
      }
      if (got == text.size()) text.resize(text.size() + 4096);
    }
    // Cuts off the unused tail of the buffer, which would otherwise reach the parser as 0 bytes.
    text.resize(got);
  }
  ::close(fd);
  return sound;
}

// Continues after short writes and interrupted calls, so true means that the whole text was handed
// to the system. An empty text succeeds without a write.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes text to a temporary file beside path and renames it over path. The stamp of the new
// file on success.
bool ReplaceFile(const std::string& path, const std::string& text, CFileStamp& stamp) {
  // The temporary name is fixed, so two writers of one hive would collide on it: the caller must
  // hold the hive's exclusive lock. Being in the same folder keeps the rename within one file
  // system.
  const std::string temporary = path + ".tmp";
  ::unlink(temporary.c_str());
  // O_EXCL demands a new file, which is why a leftover from an interrupted run is unlinked first.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is synced before the rename, so that the final name is not given to a file whose
  // content has yet to reach the disk.
  bool sound = WriteAll(fd, text) && ::fdatasync(fd) == 0;
  ::close(fd);
  sound = sound && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!sound) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Taken after the rename, since renaming can alter the change time. A stamp taken earlier could
  // differ from the one Refresh sees and cause a needless reread of our own write.
  stamp = StampOfPath(path);
  return true;
}

// Makes the folder and its missing parents, each new one 0700.
bool MakeFolders(const std::string& folder) {
  // Works from the deepest folder upwards until one exists, then creates on the way back. With
  // only /home/u present, /home/u/.config/zor first recurses for /home/u/.config and then makes
  // zor. A path that exists but is not a folder fails.
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  // EEXIST counts as success because another process may create the same folder between the stat
  // and the mkdir.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Holds the hive's lock file locked (shared or exclusive) while it lives.
class CHiveLock {
 public:
  // Blocks until the lock is granted; the caller must check Held() afterwards, as the constructor
  // reports failure only through Held() and Error(). The lock sits on a file of its own because
  // the data files are replaced by rename, and a lock on one of them would stay with the replaced
  // file.
  CHiveLock(const std::string& path, bool exclusive, bool mayCreate) {
    do {
      m_fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (mayCreate ? O_CREAT : 0), 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
      m_error = errno;
      return;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      m_error = EINVAL;
      Release();
      return;
    }
    int locked = 0;
    do {
      locked = ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      // errno is saved before Release, whose close may overwrite it.
      m_error = errno;
      Release();
    }
  }
  ~CHiveLock() { Release(); }
  CHiveLock(const CHiveLock&) = delete;
  CHiveLock& operator=(const CHiveLock&) = delete;

  bool Held() const { return m_fd >= 0; }
  int Error() const { return m_error; }

 private:
  void Release() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    m_fd = -1;
  }
  int m_fd = -1;
  int m_error = 0;
};

// ----- hives -----

struct CHive {
  // Guards every other field. After Refresh exactly one of two states holds: root is set and
  // failure is empty, or root is null and failure tells why. A null root with an empty failure
  // means that the files must be read at the next call.
  std::mutex mutex;
  std::unique_ptr<CKey> root;  // null until read
  std::string folder;          // the configuration folder root was read from
  std::string boot;            // the boot identity root was read under
  CFileStamp persistentStamp;
  CFileStamp volatileStamp;
  std::string failure;   // why the hive's files cannot be used, empty when they can
  std::string reported;  // the failure last written to standard error
};

// The array is allocated once and not destroyed, so calls made during program exit, for instance
// from static destructors, still find valid mutexes and trees.
CHive* Hives() {
  static CHive* hives = new CHive[kHiveCount];
  return hives;
}

std::mutex& BootMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::string& BootOverride() {
  static std::string* text = new std::string;
  return *text;
}

// Read once per process and then cached. The text is reduced to printable ASCII without spaces,
// because it becomes part of the header line of the volatile file, where a space or line break
// would upset the format.
std::string SystemBootIdentity() {
  static const std::string identity = [] {
    std::string text;
    bool exists = false;
    std::string error;
    if (!ReadWholeFile("/proc/sys/kernel/random/boot_id", text, exists, error)) text.clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string clean;
    for (char c : text) {
      if (c > ' ' && c < 0x7F) clean += c;
    }
    return clean.empty() ? std::string("unknown-boot") : clean;
  }();
  return identity;
}

// What a change did to a hive, so the right files are written.
struct CChange {
  bool persistent = false;
  bool isVolatile = false;
  // Selects the file by the kind of key that changed. An operation that alters the tree has to
  // call this, or WithHive returns without writing and the change exists in memory alone.
  void Mark(bool keyIsVolatile) { (keyIsVolatile ? isVolatile : persistent) = true; }
};

struct CHivePaths {
  std::string persistent;
  std::string volatileFile;
  std::string lock;
};

// For the folder /c and index 1 this gives /c/HKEY_CURRENT_USER.reg, .volatile and .lock.
CHivePaths PathsOf(const std::string& folder, int index) {
  const std::string base = folder + "/" + kHiveNames[index];
  return CHivePaths{base + ".reg", base + ".volatile", base + ".lock"};
}

// Compares with the text printed last, so a hive that keeps failing in the same way prints one
// line, however many calls run into it.
void ReportFailure(CHive& hive) {
  if (hive.failure == hive.reported) return;
  hive.reported = hive.failure;
  std::fprintf(stderr, "registry: %s\n", hive.failure.c_str());
}

// Reads the hive's files again when they, the folder or the boot identity changed.
void Refresh(CHive& hive, const std::string& folder, const CHivePaths& paths) {
  const std::string boot = RegistryBootIdentity();
  // Both stamps are taken before the files are read. If a file changes in between, the stored
  // stamp is already out of date and the next call reads again; stamps taken afterwards could hide
  // that change.
  const CFileStamp persistent = StampOfPath(paths.persistent);
  const CFileStamp volatileStamp = StampOfPath(paths.volatileFile);
  // A stored failure also counts as known, so broken files are not parsed again until a stamp, the
  // folder or the boot identity differs. The last condition fails after an unsuccessful write,
  // which leaves no root and no failure, and so forces a reread.
  const bool known = hive.folder == folder && hive.boot == boot && hive.persistentStamp == persistent &&
                     hive.volatileStamp == volatileStamp && (hive.root != nullptr || !hive.failure.empty());
  if (known) return;
  hive.root.reset();
  hive.failure.clear();
  hive.folder = folder;
  hive.boot = boot;
  hive.persistentStamp = persistent;
  hive.volatileStamp = volatileStamp;
  // The tree is built aside and moved into the hive only after both files have parsed, so a
  // failure halfway leaves root null instead of half filled. The volatile keys are added to the
  // tree that already holds the persistent ones, hence the order.
  auto root = std::make_unique<CKey>(u"", false);
  std::string text;
  std::string error;
  bool exists = false;
  if (!ReadWholeFile(paths.persistent, text, exists, error)) {
    hive.failure = paths.persistent + ": " + error;
    return;
  }
  if (exists && !registry_tree::ParsePersistent(text, *root, error)) {
    hive.failure = paths.persistent + ":" + error.substr(5);  // "line N: ..." becomes "path:N: ..."
    return;
  }
  if (!ReadWholeFile(paths.volatileFile, text, exists, error)) {
    hive.failure = paths.volatileFile + ": " + error;
    return;
  }
  if (exists && !registry_tree::ParseVolatile(text, boot, *root, error)) {
    hive.failure = paths.volatileFile + ":" + error.substr(5);
    return;
  }
  hive.root = std::move(root);
}

// Runs an operation on a hive's tree under its locks. A change writes the files it touched;
// when that fails the tree is read again at the next call, so it never differs from the files.
std::int32_t WithHive(int index, bool change, const std::function<std::int32_t(CKey&, CChange&)>& operation) {
  if (index < 0 || index >= kHiveCount) return kRegistryInvalidHandle;
  // The mutex is not recursive and is held while the operation runs, so an operation must not call
  // a registry function that enters the same hive. The file lock is declared later than the guard
  // and is therefore released before it.
  CHive& hive = Hives()[index];
  std::lock_guard<std::mutex> guard(hive.mutex);
  // Asked at every call, so a changed environment takes effect at once: Refresh sees another
  // folder and drops the old tree.
  const std::string folder = RegistryConfigFolder();
  if (folder.empty()) return kRegistryIoFailed;
  const CHivePaths paths = PathsOf(folder, index);
  struct stat st {};
  const bool folderExists = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (change && !folderExists && !MakeFolders(folder)) return kRegistryIoFailed;
  std::unique_ptr<CHiveLock> lock;
  // A read does not create the configuration folder. While the folder is missing there is no lock
  // file to hold, and Refresh finds no files and yields an empty tree.
  if (change || folderExists) {
    lock = std::make_unique<CHiveLock>(paths.lock, change, true);
    if (!lock->Held()) {
      hive.failure = paths.lock + ": the lock file cannot be used: " + std::strerror(lock->Error());
      hive.root.reset();
      hive.folder.clear();  // read everything again once the lock file is usable
      ReportFailure(hive);
      return kRegistryCorrupt;
    }
  }
  Refresh(hive, folder, paths);
  if (!hive.failure.empty()) {
    ReportFailure(hive);
    return kRegistryCorrupt;
  }
  CChange done;
  std::int32_t result = operation(*hive.root, done);
  // Nothing was marked, so nothing is written. An operation that returns an error must do so
  // before it alters the tree, as an unmarked alteration would stay in memory and differ from the
  // files.
  if (!done.persistent && !done.isVolatile) return result;
  std::string persistentText;
  std::string volatileText;
  if (done.persistent) persistentText = registry_tree::SerializePersistent(*hive.root);
  // Uses the identity the tree was read under, not a fresh query, so keys loaded for one identity
  // cannot be saved under another if it changes during the call.
  if (done.isVolatile) volatileText = registry_tree::SerializeVolatile(*hive.root, hive.boot);
  const auto limit = static_cast<std::size_t>(kRegistryMaxFileBytes);
  bool written = true;
  // Both sizes are checked before either file is replaced, so an oversized hive leaves the files
  // as they were, and a file too large for ReadWholeFile is not produced.
  if (persistentText.size() > limit || volatileText.size() > limit) {
    result = kRegistryQuotaExceeded;
    written = false;
  } else {
    // ReplaceFile also updates the stored stamp, which lets the next Refresh recognise this write
    // and keep the tree.
    if (done.persistent) written = ReplaceFile(paths.persistent, persistentText, hive.persistentStamp);
    if (written && done.isVolatile) written = ReplaceFile(paths.volatileFile, volatileText, hive.volatileStamp);
    if (!written) result = kRegistryIoFailed;
  }
  if (!written) hive.root.reset();  // read the files again next time
  return result;
}

// ----- handles -----

struct COpenKey {
  // Holds names instead of a pointer into the tree, because Refresh may rebuild the tree at any
  // call and a kept CKey pointer would dangle. It follows that a key deleted and created again
  // under the same path is reachable through the old handle.
  int hive = 0;
  std::vector<std::u16string> path;
  std::uint32_t access = 0;
};

struct CHandleTable {
  std::mutex mutex;
  std::map<RegistryHandle, COpenKey> keys;
  // Only ever counts up, so the number of a closed handle is not given out again and a stale one
  // is answered as invalid instead of naming another key.
  RegistryHandle next = 0x1000;
};

CHandleTable& Handles() {
  static CHandleTable* table = new CHandleTable;
  return *table;
}

// Copies the entry out and releases the table's mutex on return, so that mutex is not held while
// WithHive waits for a hive. A predefined hive needs no entry: it resolves to the root, with an
// empty path and full access.
bool LookUp(RegistryHandle handle, COpenKey& key) {
  const int hive = HiveIndexOf(handle);
  if (hive >= 0) {
    key = COpenKey{hive, {}, kKeyAllAccess};
    return true;
  }
  CHandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.mutex);
  const auto it = table.keys.find(handle);
  if (it == table.keys.end()) return false;
  key = it->second;
  return true;
}

RegistryHandle AddHandle(COpenKey key) {
  CHandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.mutex);
  const RegistryHandle handle = table.next++;
  table.keys.emplace(handle, std::move(key));
  return handle;
}

// Splits a path at its backslashes; every name must be a valid key name.
bool SplitPath(const char16_t* path, std::vector<std::u16string>& names) {
  // Names are appended to what the vector already holds, so RegistryOpenKey and RegistryCreateKey
  // pass the parent's path in and get the full path back. A null or empty path adds nothing.
  if (path == nullptr || *path == 0) return true;
  std::u16string name;
  for (const char16_t* p = path;; ++p) {
    if (*p == 0 || *p == u'\\') {
      if (!registry_tree::IsValidKeyName(name)) return false;
      names.push_back(name);
      name.clear();
      if (*p == 0) break;
    } else {
      name += *p;
      // Checked for each character, so an overlong name is refused at its 256th unit instead of
      // being copied to the end.
      if (static_cast<std::int64_t>(name.size()) > kRegistryMaxKeyName) return false;
    }
  }
  // Counts the parent's names too, so the limit applies to the whole path below the hive.
  return static_cast<std::int64_t>(names.size()) <= kRegistryMaxDepth;
}

// Follows the first count names from root and returns null at the first one missing. A count of 0
// gives root itself.
CKey* Resolve(CKey& root, const std::vector<std::u16string>& path, std::size_t count) {
  CKey* key = &root;
  for (std::size_t k = 0; k < count && key != nullptr; ++k) key = key->FindChild(path[k]);
  return key;
}
CKey* Resolve(CKey& root, const std::vector<std::u16string>& path) { return Resolve(root, path, path.size()); }

std::u16string NameOf(const char16_t* name) { return name == nullptr ? std::u16string() : std::u16string(name); }

// Runs an operation on the key an open handle names (kRegistryKeyDeleted when it is gone).
std::int32_t WithKey(RegistryHandle handle, std::uint32_t needed, bool change,
                     const std::function<std::int32_t(CKey&, CChange&)>& operation) {
  COpenKey open;
  if (!LookUp(handle, open)) return kRegistryInvalidHandle;
  // Every needed bit must be present. A handle opened with kKeyRead (0x20019) has the bits 0x1 and
  // 0x8 but not 0x2, so it can query and enumerate but is denied setting a value. A needed value
  // of 0 lets any handle pass.
  if ((open.access & needed) != needed) return kRegistryAccessDenied;
  return WithHive(open.hive, change, [&](CKey& root, CChange& done) {
    CKey* key = Resolve(root, open.path);
    if (key == nullptr) return kRegistryKeyDeleted;
    return operation(*key, done);
  });
}

std::int32_t ReturnName(const std::u16string& name, char16_t* buffer, std::uint32_t* chars) {
  if (chars == nullptr) return kRegistryInvalidParameter;
  // The terminator needs room as well: a name of 3 units fits a capacity of 4, while a capacity of
  // 3 answers kRegistryMoreData with 3. A caller that retries must therefore offer the returned
  // length plus one.
  if (buffer == nullptr || name.size() + 1 > *chars) {
    *chars = static_cast<std::uint32_t>(name.size());
    return kRegistryMoreData;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  buffer[name.size()] = 0;
  *chars = static_cast<std::uint32_t>(name.size());
  return kRegistrySuccess;
}

}  // namespace

std::string RegistryConfigFolder() {
  const char* own = std::getenv("ZOR_CONFIG_DIR");
  if (own != nullptr && *own != 0) return own;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG value counts only when it is an absolute path; otherwise the search goes on to the
  // home folder.
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/zor";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == 0) {
    // With HOME unset or empty, the home folder comes from the user's passwd entry. If that fails
    // too, the empty result makes WithHive answer kRegistryIoFailed.
    const struct passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || *home == 0) return std::string();
  return std::string(home) + "/.config/zor";
}

// Reads no files: it returns what the latest call on the hive left behind, so a hive not yet used
// gives an empty text. A handle that is not a predefined hive does too.
std::string RegistryDiagnostic(RegistryHandle hive) {
  const int index = HiveIndexOf(hive);
  if (index < 0) return std::string();
  CHive& entry = Hives()[index];
  std::lock_guard<std::mutex> guard(entry.mutex);
  return entry.failure;
}

std::string RegistryBootIdentity() {
  {
    // The inner scope frees the mutex before the system's identity is read. Refresh comes here
    // with a hive's mutex held, so code holding BootMutex must not enter a hive.
    std::lock_guard<std::mutex> guard(BootMutex());
    if (!BootOverride().empty()) return BootOverride();
  }
  return SystemBootIdentity();
}

namespace testing {
void SetRegistryBootIdentity(const std::string& identity) {
  std::lock_guard<std::mutex> guard(BootMutex());
  // Takes effect lazily: each hive notices the different identity at its next Refresh and reads
  // its files again.
  BootOverride() = identity;
}
}  // namespace testing

std::int32_t RegistryOpenCurrentUser(std::uint32_t access, RegistryHandle* out) {
  return RegistryOpenKey(kHiveCurrentUser, nullptr, access, out);
}

std::int32_t RegistryOpenKey(RegistryHandle parent, const char16_t* subPath, std::uint32_t access,
                             RegistryHandle* out) {
  if (out == nullptr) return kRegistryInvalidParameter;
  *out = 0;
  COpenKey open;
  if (!LookUp(parent, open)) return kRegistryInvalidHandle;
  // Marks where the parent's names end, to tell two failures apart. With a parent at Software and
  // the subPath Vorlax\Runtime the depth is 1: if Software is gone the answer is
  // kRegistryKeyDeleted, if a later name is missing it is kRegistryNotFound.
  const std::size_t parentDepth = open.path.size();
  if (!SplitPath(subPath, open.path)) return kRegistryInvalidParameter;
  if (static_cast<std::int64_t>(open.path.size()) > kRegistryMaxDepth) return kRegistryInvalidParameter;
  const std::int32_t result = WithHive(open.hive, false, [&](CKey& root, CChange&) {
    if (Resolve(root, open.path, parentDepth) == nullptr) return kRegistryKeyDeleted;
    return Resolve(root, open.path) != nullptr ? kRegistrySuccess : kRegistryNotFound;
  });
  if (result != kRegistrySuccess) return result;
  // The requested rights replace those copied from the parent and are what WithKey checks on the
  // new handle.
  open.access = access;
  *out = AddHandle(std::move(open));
  return kRegistrySuccess;
}

std::int32_t RegistryCreateKey(RegistryHandle parent, const char16_t* subPath, std::uint32_t options,
                               std::uint32_t access, RegistryHandle* out, bool* created) {
  if (out == nullptr) return kRegistryInvalidParameter;
  *out = 0;
  if (created != nullptr) *created = false;
  COpenKey open;
  if (!LookUp(parent, open)) return kRegistryInvalidHandle;
  const std::size_t parentDepth = open.path.size();
  if (!SplitPath(subPath, open.path)) return kRegistryInvalidParameter;
  if (static_cast<std::int64_t>(open.path.size()) > kRegistryMaxDepth) return kRegistryInvalidParameter;
  const bool makeVolatile = (options & kRegOptionVolatile) != 0;
  bool made = false;
  // Taken from the parent handle before open.access is replaced. It matters only once a key is
  // missing, so a handle without this right can still open existing keys through this function.
  const bool mayCreate = (open.access & kKeyCreateSubKey) != 0;
  // Asks for the exclusive lock even if every key turns out to exist, since that is known only
  // after the walk; in that case nothing is marked and no file is written.
  const std::int32_t result = WithHive(open.hive, true, [&](CKey& root, CChange& done) {
    CKey* key = Resolve(root, open.path, parentDepth);
    if (key == nullptr) return kRegistryKeyDeleted;
    for (std::size_t k = parentDepth; k < open.path.size(); ++k) {
      CKey* child = key->FindChild(open.path[k]);
      if (child == nullptr) {
        if (!mayCreate) return kRegistryAccessDenied;
        // Both refusals can strike only at the first missing name: the rights do not change during
        // the walk, and a key just made has the same volatility as the next. So a refused call has
        // added no keys.
        if (key->IsVolatile() && !makeVolatile) return kRegistryChildMustBeVolatile;
        child = key->AddChild(open.path[k], makeVolatile);
        done.Mark(makeVolatile);
        made = true;
      }
      key = child;
    }
    return kRegistrySuccess;
  });
  if (result != kRegistrySuccess) return result;
  if (created != nullptr) *created = made;
  open.access = access;
  *out = AddHandle(std::move(open));
  return kRegistrySuccess;
}

std::int32_t RegistryCloseKey(RegistryHandle key) {
  // Predefined hives have no table entry, so closing one succeeds and changes nothing.
  if (HiveIndexOf(key) >= 0) return kRegistrySuccess;
  CHandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.mutex);
  return table.keys.erase(key) == 1 ? kRegistrySuccess : kRegistryInvalidHandle;
}

std::int32_t RegistryFlushKey(RegistryHandle key) {
  // Goes through the full WithKey path, so it also reports a deleted key or an unreadable hive,
  // not just an unknown handle.
  return WithKey(key, 0, false, [](CKey&, CChange&) { return kRegistrySuccess; });
}

std::int32_t RegistrySetValue(RegistryHandle key, const char16_t* name, std::uint32_t type, const void* data,
                              std::uint32_t size) {
  const std::u16string valueName = NameOf(name);
  if (!registry_tree::IsValidValueName(valueName)) return kRegistryInvalidParameter;
  // Null data is accepted with size 0, which sets an empty value. These checks come before any
  // lock is taken.
  if (size > kRegistryMaxValueBytes || (size > 0 && data == nullptr)) return kRegistryInvalidParameter;
  return WithKey(key, kKeySetValue, true, [&](CKey& target, CChange& done) {
    target.SetValue(valueName, type, static_cast<const std::uint8_t*>(data), size);
    // A value is stored in the same file as its key, so the key's own volatility decides which
    // file is written.
    done.Mark(target.IsVolatile());
    return kRegistrySuccess;
  });
}

std::int32_t RegistryQueryValue(RegistryHandle key, const char16_t* name, std::uint32_t* type, void* data,
                                std::uint32_t* size) {
  if (data != nullptr && size == nullptr) return kRegistryInvalidParameter;
  const std::u16string valueName = NameOf(name);
  return WithKey(key, kKeyQueryValue, false, [&](CKey& target, CChange&) {
    const registry_tree::CValue* value = target.FindValue(valueName);
    if (value == nullptr) return kRegistryNotFound;
    // Set before the size check, so the caller learns the type even when the answer is
    // kRegistryMoreData.
    if (type != nullptr) *type = value->type;
    const auto needed = static_cast<std::uint32_t>(value->data.size());
    // Without a size pointer the call reduces to a test for existence that can also return the
    // type.
    if (size == nullptr) return kRegistrySuccess;
    if (data != nullptr && *size < needed) {
      *size = needed;
      return kRegistryMoreData;
    }
    if (data != nullptr && needed > 0) std::memcpy(data, value->data.data(), needed);
    *size = needed;
    return kRegistrySuccess;
  });
}

std::int32_t RegistryDeleteValue(RegistryHandle key, const char16_t* name) {
  const std::u16string valueName = NameOf(name);
  return WithKey(key, kKeySetValue, true, [&](CKey& target, CChange& done) {
    // Returns before Mark, so removing an unknown name rewrites no file.
    if (!target.RemoveValue(valueName)) return kRegistryNotFound;
    done.Mark(target.IsVolatile());
    return kRegistrySuccess;
  });
}

std::int32_t RegistryDeleteKey(RegistryHandle key, const char16_t* subPath, std::uint32_t /*viewBits*/) {
  std::vector<std::u16string> names;
  // An empty path is refused, so a handle cannot delete its own key and a hive's root cannot be
  // removed. It also ensures that names has at least one entry, which names.size() - 1 and
  // names.back() rely on.
  if (subPath == nullptr || *subPath == 0 || !SplitPath(subPath, names)) return kRegistryInvalidParameter;
  return WithKey(key, 0, true, [&](CKey& parentKey, CChange& done) {
    CKey* parent = Resolve(parentKey, names, names.size() - 1);
    CKey* target = parent != nullptr ? parent->FindChild(names.back()) : nullptr;
    if (target == nullptr) return kRegistryNotFound;
    if (!target->Children().empty()) return kRegistryAccessDenied;
    // Must precede RemoveChild, after which target may no longer be used.
    done.Mark(target->IsVolatile());
    parent->RemoveChild(names.back());
    return kRegistrySuccess;
  });
}

std::int32_t RegistryEnumKey(RegistryHandle key, std::uint32_t index, char16_t* name, std::uint32_t* nameChars) {
  return WithKey(key, kKeyEnumerateSubKeys, false, [&](CKey& target, CChange&) {
    // The index is a position in the tree as it is now, so changes between calls shift it. With
    // subkeys A, B and C, deleting A after reading index 0 makes index 1 answer C; a caller that
    // deletes as it goes should keep asking for index 0.
    if (index >= target.Children().size()) return kRegistryNoMoreItems;
    return ReturnName(target.Children()[index]->Name(), name, nameChars);
  });
}

std::int32_t RegistryEnumValue(RegistryHandle key, std::uint32_t index, char16_t* name, std::uint32_t* nameChars,
                               std::uint32_t* type) {
  return WithKey(key, kKeyQueryValue, false, [&](CKey& target, CChange&) {
    if (index >= target.Values().size()) return kRegistryNoMoreItems;
    // The type is answered even if the name then proves too long for the buffer.
    if (type != nullptr) *type = target.Values()[index].type;
    return ReturnName(target.Values()[index].name, name, nameChars);
  });
}

std::int32_t RegistryQueryInfoKey(RegistryHandle key, std::uint32_t* subKeys, std::uint32_t* values) {
  // The counts hold for the moment of the call; another thread or process can change them before
  // an enumeration that follows, so kRegistryNoMoreItems remains the reliable end.
  return WithKey(key, kKeyQueryValue, false, [&](CKey& target, CChange&) {
    if (subKeys != nullptr) *subKeys = static_cast<std::uint32_t>(target.Children().size());
    if (values != nullptr) *values = static_cast<std::uint32_t>(target.Values().size());
    return kRegistrySuccess;
  });
}

}  // namespace platform
