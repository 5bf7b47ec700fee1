/*
 * Reads on/off host settings once per cache and answers later calls from an atomic value, where
 * kDefault means not read yet. The first read happens under one lock shared by the caches.
 */
#include "models/cached_config_flag.h"

#include <memory>
#include <mutex>

#include "config/host_settings.h"
#include "zor/types.h"

namespace {

std::mutex& SwitchLock() {
  // Never deleted, so the lock stays usable while other static objects are destroyed at exit.
  static std::mutex* lock = new std::mutex();
  return *lock;
}

CConfigFlagCache g_solveAmbiguities{zor::kDefault};
CConfigFlagCache g_statFp{zor::kDefault};

}  // namespace

std::int64_t ReadCachedConfigFlag(const char16_t* name, std::int64_t defaultValue, CConfigFlagCache* cache) {
  const std::int64_t cached = cache->load(std::memory_order_acquire);
  if (cached != zor::kDefault) return cached;
  std::lock_guard guard(SwitchLock());
  // Checked again under the lock, as another thread may have stored the value meanwhile.
  if (cache->load(std::memory_order_relaxed) == zor::kDefault) {
    InitHostSettingsOnce();
    const std::int64_t fallback = defaultValue == zor::kEnable ? 1 : 0;
    const std::shared_ptr<CHostSettings> settings = GetHostSettings();
    const std::int64_t value =
        settings ? settings->GetInt64(CHostSettings::kGeneralSection, CWideString(name), fallback) : fallback;
    cache->store(value != 0 ? zor::kEnable : zor::kDisable, std::memory_order_release);
  }
  return cache->load(std::memory_order_relaxed);
}

CConfigFlagCache& DeprecatedSolveAmbiguitiesSwitch() { return g_solveAmbiguities; }
CConfigFlagCache& DeprecatedStatFpSwitch() { return g_statFp; }
