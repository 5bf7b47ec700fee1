#include "config_folder.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zkeltest {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void RemoveTree(const std::string& folder, bool keepFolder) {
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
  nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

class CTestConfigFolder {
 public:
  CTestConfigFolder() : m_owner(getpid()) {
    char pattern[] = "/tmp/zkel-config-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_folder = pattern;
    setenv("ZOR_CONFIG_DIR", m_folder.c_str(), 1);
  }
  ~CTestConfigFolder() {
    if (getpid() == m_owner) RemoveTree(m_folder, false);  // child processes leave it alone
  }
  const std::string& Folder() const { return m_folder; }

 private:
  pid_t m_owner;
  std::string m_folder;
};

CTestConfigFolder& TheFolder() {
  static CTestConfigFolder folder;
  return folder;
}

// Made before main, so the first test already runs in it.
const bool g_made = (TheFolder(), true);

}  // namespace

const std::string& ConfigFolder() { return TheFolder().Folder(); }

void ClearConfigFolder() { RemoveTree(TheFolder().Folder(), true); }

}  // namespace zkeltest
