/*
 * Resolves the running program's own path through Linux's /proc.
 */
#include "platform/process.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink truncates silently, so a full 4096 bytes may be a cut path and gives empty, as an
  // error does.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::string();
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace platform
