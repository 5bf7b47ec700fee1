// Host switches read once per process: ReadCachedConfigFlag reads an on/off host setting the first
// time it is asked and keeps the answer in a cache word of its own for the rest of the process.
#pragma once

#include <atomic>
#include <cstdint>

// Z_DEFAULT until the switch is read, then Z_ENABLE or Z_DISABLE for good.
using CConfigFlagCache = std::atomic<std::int64_t>;

// The cache word when it is already set (no lock). Otherwise, under one module-wide lock, and only
// when the word is still unset: the named setting of the module's settings group is read (fallback
// "enabled" only when the default is Z_ENABLE) and the word becomes Z_ENABLE for a non-zero
// answer, Z_DISABLE otherwise. Answers the word.
std::int64_t ReadCachedConfigFlag(const char16_t* name, std::int64_t defaultValue, CConfigFlagCache* cache);

// The cache words of the two switches that the search settings read.
CConfigFlagCache& DeprecatedSolveAmbiguitiesSwitch();  // "KelUseDeprecatedSolveAmbiguitiesFunction"
CConfigFlagCache& DeprecatedStatFpSwitch();            // "KelUseDeprecatedStatFp"
