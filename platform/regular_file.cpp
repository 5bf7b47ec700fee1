/*
 * Opens files for stdio while refusing anything but regular files, and follows symbolic links by
 * hand to the path where a save should land. The two functions share no state, and both report
 * failure through errno.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

std::FILE* OpenRegularFile(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int flags = 0;
  bool truncate = false;
  if (std::strcmp(mode, "rb") == 0) {
    flags = O_RDONLY;
  } else if (std::strcmp(mode, "r+b") == 0) {
    flags = O_RDWR;
  } else if (std::strcmp(mode, "wb") == 0) {
    flags = O_WRONLY | O_CREAT;
    // Emptying waits until the file is known to be regular, so O_TRUNC isn't among the open flags.
    truncate = true;
  } else if (std::strcmp(mode, "w+b") == 0) {
    flags = O_RDWR | O_CREAT;
    truncate = true;
  } else {
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK keeps the open of a FIFO from waiting for its peer; O_NOCTTY keeps a terminal from
  // becoming the controlling one. Neither changes anything for a regular file.
  const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  // Checks the open descriptor and not the path, so the file that is tested is the one that will
  // be used.
  const bool answered = ::fstat(fd, &info) == 0;
  if (!answered || !S_ISREG(info.st_mode)) {
    // The cause is saved first because close may change errno.
    const int cause = !answered ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = cause;
    return nullptr;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) {
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return nullptr;
  }
  // On success the stream owns the descriptor, and fclose closes it. fdopen doesn't truncate, even
  // for "wb".
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int cause = errno;
    ::close(fd);
    errno = cause;
  }
  return file;
}

bool ResolveSaveTarget(const char* path, std::string* target) {
  if (path == nullptr || target == nullptr || path[0] == '\0') {
    errno = path != nullptr && target != nullptr ? ENOENT : EINVAL;
    return false;
  }
  constexpr int kMaxLinks = 40;
  std::string current(path);
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    // lstat looks at a link itself. A missing target counts as a new file, so a dangling link
    // leads to the path it names.
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      *target = current;  // a new file
      return true;
    }
    if (S_ISREG(info.st_mode)) {
      *target = current;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    // One spare byte reveals a link that grew, since readlink cuts silently. Some links report
    // size 0, hence 255.
    std::vector<char> link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= link.size()) {  // the link changed while it was read
      errno = EAGAIN;
      return false;
    }
    const std::string next(link.data(), static_cast<std::size_t>(length));
    if (next.empty() || next.front() == '/') {
      current = next;
    } else {
      const std::size_t slash = current.rfind('/');
      // A relative link counts from its own directory: /a/b pointing to c gives /a/c.
      current = slash == std::string::npos ? next : current.substr(0, slash + 1) + next;
    }
  }
  errno = ELOOP;
  return false;
}

}  // namespace platform
