// Runs a case of an exported function on both paths: once directly, and once recorded with the
// host's parameter checking on (the path an application gets by default). OnAllPaths adds the
// recorded path with the checking off.
#pragma once
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "zor/calls.h"

namespace zkeltest {

enum class Path { Direct, RecordedChecked, RecordedUnchecked };

inline const char* PathName(Path path) {
  switch (path) {
    case Path::Direct: return "direct";
    case Path::RecordedChecked: return "recorded+checked";
    case Path::RecordedUnchecked: return "recorded+unchecked";
  }
  return "";
}

// Puts the host in the given path for its lifetime and back to recorded + checked afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(Path path) {
    zor::SetCallMode(path == Path::Direct ? zor::CallMode::Direct : zor::CallMode::Recorded);
    zor::SetParameterChecking(path != Path::RecordedUnchecked);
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

// Runs body(path) on the direct path and on the recorded path with checking on and off.
inline void OnAllPaths(const std::function<void(Path)>& body) {
  for (Path path : {Path::Direct, Path::RecordedChecked, Path::RecordedUnchecked}) {
    SCOPED_TRACE(PathName(path));
    ScopedPath scoped(path);
    body(path);
  }
}

}  // namespace zkeltest
