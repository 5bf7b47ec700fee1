// Runs a case of an exported function on both paths: once directly, and once recorded with the
// host's parameter checking on (the path an application gets by default).
#pragma once
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "zor/calls.h"

namespace zkeltest {

enum class Path { Direct, RecordedChecked };

inline const char* PathName(Path path) { return path == Path::Direct ? "direct" : "recorded+checked"; }

// Puts the host in the given path for its lifetime and back to recorded + checked afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(Path path) {
    zor::SetCallMode(path == Path::Direct ? zor::CallMode::Direct : zor::CallMode::Recorded);
    zor::SetParameterChecking(true);
  }
  ~ScopedPath() {
    zor::SetCallMode(zor::CallMode::Recorded);
    zor::SetParameterChecking(true);
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
};

// Runs body(path) on the direct path, then on the recorded path with checking on.
inline void OnBothPaths(const std::function<void(Path)>& body) {
  for (Path path : {Path::Direct, Path::RecordedChecked}) {
    SCOPED_TRACE(PathName(path));
    ScopedPath scoped(path);
    body(path);
  }
}

}  // namespace zkeltest
