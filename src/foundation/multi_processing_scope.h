// CMultiProcessingScope: the host's multi-processing setting held at Z_ENABLE while parallel work
// runs, shared by every subsystem that starts host tasks.
#pragma once

#include <cstdint>
#include <mutex>

#include "zor/types.h"

// Holds the host's multi-processing setting at Z_ENABLE for its lifetime. The first of any
// concurrent holders reads the setting and keeps it (setting Z_ENABLE when it differs); the last
// reads it again and sets the kept value back when it differs.
class CMultiProcessingScope {
 public:
  CMultiProcessingScope();
  ~CMultiProcessingScope();
  CMultiProcessingScope(const CMultiProcessingScope&) = delete;
  CMultiProcessingScope& operator=(const CMultiProcessingScope&) = delete;

 private:
  static std::mutex s_mutex;
  static std::int64_t s_users;
  static zor::ZorInt64 s_kept;
};
