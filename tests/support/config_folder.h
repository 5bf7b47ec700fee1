// Every test program works in a configuration folder of its own, made fresh before the first
// test and removed at exit, so no test reads or writes a person's configuration.
#pragma once

#include <string>

namespace zkeltest {

// The test program's configuration folder (ZOR_CONFIG_DIR).
const std::string& ConfigFolder();
// Removes everything inside the configuration folder.
void ClearConfigFolder();

}  // namespace zkeltest
