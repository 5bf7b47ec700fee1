#include "config/host_settings.h"

#include "foundation/wide_string.h"
#include "zor/settings.h"

std::int64_t CHostSettings::GetInt64(std::int32_t /*group*/, const char16_t* name, std::int64_t fallback) const {
  if (name == nullptr) return fallback;
  const CNarrowString narrow(name);
  return zor::InquireNamedSetting(narrow.GetText());
}

std::int32_t CHostSettings::GetInt32(std::int32_t group, const char16_t* name, std::int32_t fallback) const {
  return static_cast<std::int32_t>(GetInt64(group, name, fallback));
}

const CHostSettings& ProcessHostSettings() {
  static const CHostSettings* settings = new CHostSettings();  // lives as long as the process
  return *settings;
}

void InitHostSettingsOnce() { (void)ProcessHostSettings(); }
