// Files that are not regular files, made in a scratch folder of the test (never at system paths):
// a FIFO with no peer, a FIFO that a reader holds open, a directory, a character device like the
// null device (only where the process may make one) and a symbolic link to a FIFO.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace zkeltest {

class SpecialFiles {
 public:
  struct Entry {
    std::string kind;
    std::string path;
    mode_t type;  // S_IFIFO, S_IFDIR, S_IFCHR or S_IFLNK: what must stay there
  };

  SpecialFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zkel-special-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
    m_folder = pattern;
    Add("FIFO", "fifo", S_IFIFO, mkfifo(Path("fifo").c_str(), 0600) == 0);
    const bool readFifo = mkfifo(Path("read-fifo").c_str(), 0600) == 0;
    m_reader = readFifo ? ::open(Path("read-fifo").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    Add("FIFO with a reader", "read-fifo", S_IFIFO, m_reader >= 0);
    Add("directory", "folder", S_IFDIR, ::mkdir(Path("folder").c_str(), 0700) == 0);
    // A character device needs the privilege to make one; without it that case is left out.
    m_deviceMade = ::mknod(Path("null-device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (m_deviceMade) Add("character device", "null-device", S_IFCHR, true);
    Add("link to a FIFO", "fifo-link", S_IFLNK, ::symlink("fifo", Path("fifo-link").c_str()) == 0);
  }
  ~SpecialFiles() {
    if (m_reader >= 0) ::close(m_reader);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  SpecialFiles(const SpecialFiles&) = delete;
  SpecialFiles& operator=(const SpecialFiles&) = delete;

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  const std::vector<Entry>& Entries() const { return m_entries; }
  bool DeviceMade() const { return m_deviceMade; }

  // The file type at path, not following a link; 0 when nothing is there.
  static mode_t TypeAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
  }

 private:
  void Add(const char* kind, const char* name, mode_t type, bool made) {
    if (!made) {
      ADD_FAILURE() << "cannot make the " << kind;
      return;
    }
    m_entries.push_back({kind, Path(name), type});
  }

  std::string m_folder;
  std::vector<Entry> m_entries;
  int m_reader = -1;
  bool m_deviceMade = false;
};

}  // namespace zkeltest
