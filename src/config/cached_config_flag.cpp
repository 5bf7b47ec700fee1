#include "config/cached_config_flag.h"

#include <memory>

#include "config/host_settings.h"
#include "foundation/queued_lock.h"
#include "zor/types.h"

namespace {

// One lock word for every switch.
CQueuedLock::LockWord g_switchLock{nullptr};

CConfigFlagCache g_solveAmbiguities{zor::kDefault};
CConfigFlagCache g_statFp{zor::kDefault};

}  // namespace

std::int64_t ReadCachedConfigFlag(const char16_t* name, std::int64_t defaultValue, CConfigFlagCache* cache) {
  const std::int64_t cached = cache->load(std::memory_order_acquire);
  if (cached != zor::kDefault) return cached;
  CQueuedLockGuard guard(g_switchLock);
  if (cache->load(std::memory_order_relaxed) == zor::kDefault) {
    const std::int64_t fallback = defaultValue == zor::kEnable ? 1 : 0;
    const std::shared_ptr<CHostSettings> settings = InitHostSettingsOnce();
    const std::int64_t value =
        settings ? settings->GetInt64(CHostSettings::kGeneralSection, CWideString(name), fallback) : fallback;
    // Only the global reference goes: a reader elsewhere keeps its object, the next switch read
    // makes a fresh one.
    DestroyHostSettings();
    cache->store(value != 0 ? zor::kEnable : zor::kDisable, std::memory_order_release);
  }
  return cache->load(std::memory_order_relaxed);
}

CConfigFlagCache& DeprecatedSolveAmbiguitiesSwitch() { return g_solveAmbiguities; }
CConfigFlagCache& DeprecatedStatFpSwitch() { return g_statFp; }
