// CHostSettings: the host's named settings as the module reads them, by group and name.
//
// The host answers every named setting it holds, and 0 for one it does not hold; a group is a
// section of the host's configuration and the host keeps one section, so the group is not told
// apart. The fallback of a read is therefore only reached for a setting that has no name.
#pragma once

#include <cstdint>

class CHostSettings {
 public:
  // Settings group of the module's switches and of "UseInteractiveDialogs".
  static constexpr std::int32_t kModuleGroup = 2;

  CHostSettings() noexcept = default;
  ~CHostSettings() = default;
  CHostSettings(const CHostSettings&) = delete;
  CHostSettings& operator=(const CHostSettings&) = delete;

  // The named setting's value, or the fallback.
  std::int64_t GetInt64(std::int32_t group, const char16_t* name, std::int64_t fallback) const;
  // The same cut to 32 bits.
  std::int32_t GetInt32(std::int32_t group, const char16_t* name, std::int32_t fallback) const;
};

// Creates the process-wide settings object on first use; later callers wait until it exists.
void InitHostSettingsOnce();
// The process-wide settings object (created when missing).
const CHostSettings& ProcessHostSettings();
