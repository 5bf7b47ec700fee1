// Every test program works in a configuration folder of its own, made fresh before the first
// test and removed at exit, so no test reads or writes a person's configuration.
#pragma once

#include <cstdint>
#include <string>

namespace zkeltest {

// The test program's configuration folder (ZOR_CONFIG_DIR).
const std::string& ConfigFolder();
// Removes everything inside the configuration folder.
void ClearConfigFolder();

}  // namespace zkeltest

namespace zkeltest {

// Writes a host setting (a DWORD) below "Controls" of the local machine's runtime root in the
// test program's configuration folder, as an administrator would; false when the store refuses.
bool WriteHostSetting(const char16_t* section, const char16_t* name, std::uint32_t value);
// Removes it again.
bool RemoveHostSetting(const char16_t* section, const char16_t* name);

}  // namespace zkeltest
