/*
 * Gives the test process a temporary configuration folder and lets tests place host settings in
 * it. A static object makes the folder and points ZOR_CONFIG_DIR at it before main, and its
 * destructor removes the tree at exit. The setting functions go through the platform registry and
 * report failure as false.
 */
#include "config_folder.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/registry.h"

namespace zkeltest {
namespace {

// remove deletes a directory only when it is empty, which the depth-first walk ensures; a result
// other than 0 ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void RemoveTree(const std::string& folder, bool keepFolder) {
  // The name is empty when the folder could not be made, and then there is nothing to walk.
  if (folder.empty()) return;
  if (keepFolder) {
    // Remove what lies inside: walk the tree depth-first and keep the top.
    nftw(folder.c_str(),
         [](const char* path, const struct stat*, int, struct FTW* walk) {
           return walk->level == 0 ? 0 : std::remove(path);
         },
         16, FTW_DEPTH | FTW_PHYS);
    return;
  }
  // FTW_PHYS keeps the walk from following symbolic links, so a link is removed but its target
  // stays.
  nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

class CTestConfigFolder {
 public:
  CTestConfigFolder() : m_owner(getpid()) {
    char pattern[] = "/tmp/zkel-config-XXXXXX";
    // mkdtemp writes the final name into the array, which must therefore be writable.
    if (mkdtemp(pattern) != nullptr) m_folder = pattern;
    setenv("ZOR_CONFIG_DIR", m_folder.c_str(), 1);
  }
  ~CTestConfigFolder() {
    if (getpid() == m_owner) RemoveTree(m_folder, false);  // child processes leave it alone
  }
  const std::string& Folder() const { return m_folder; }

 private:
  // A forked child inherits this value but has another process id, so its exit does not delete the
  // parent's folder.
  pid_t m_owner;
  std::string m_folder;
};

CTestConfigFolder& TheFolder() {
  // Built on first use, so a call from another file's static initializer also finds it ready.
  static CTestConfigFolder folder;
  return folder;
}

// Made before main, so the first test already runs in it.
const bool g_made = (TheFolder(), true);

}  // namespace

const std::string& ConfigFolder() { return TheFolder().Folder(); }

// The folder itself stays, so ZOR_CONFIG_DIR remains valid.
void ClearConfigFolder() { RemoveTree(TheFolder().Folder(), true); }

}  // namespace zkeltest

namespace zkeltest {
namespace {

std::u16string ControlsPath(const char16_t* section) {
  return std::u16string(u"Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\Controls\\") + section;
}

}  // namespace

bool WriteHostSetting(const char16_t* section, const char16_t* name, std::uint32_t value) {
  platform::RegistryHandle key = 0;
  if (platform::RegistryCreateKey(platform::kHiveLocalMachine, ControlsPath(section).c_str(), 0,
                                  platform::kKeyAllAccess, &key, nullptr) != platform::kRegistrySuccess) {
    return false;
  }
  const bool written = platform::RegistrySetValue(key, name, platform::kRegDword, &value, 4) == 0;
  platform::RegistryCloseKey(key);
  return written;
}

bool RemoveHostSetting(const char16_t* section, const char16_t* name) {
  platform::RegistryHandle key = 0;
  // Opens without creating, so a missing section answers false and leaves no empty key behind.
  if (platform::RegistryOpenKey(platform::kHiveLocalMachine, ControlsPath(section).c_str(), platform::kKeyAllAccess,
                                &key) != platform::kRegistrySuccess) {
    return false;
  }
  const bool removed = platform::RegistryDeleteValue(key, name) == 0;
  platform::RegistryCloseKey(key);
  return removed;
}

}  // namespace zkeltest
