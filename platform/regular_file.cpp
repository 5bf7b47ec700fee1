#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  const bool answered = ::fstat(fd, &info) == 0;
  if (!answered || !S_ISREG(info.st_mode)) {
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
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int cause = errno;
    ::close(fd);
    errno = cause;
  }
  return file;
}

}  // namespace platform
