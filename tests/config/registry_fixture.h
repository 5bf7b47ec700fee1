// A fixture for tests of the configuration store: an empty configuration folder and the
// store's process-wide switches in their start state.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "config/registry_key.h"
#include "support/config_folder.h"
#include "platform/registry.h"

namespace zkeltest {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ClearConfigFolder();
    CRegistryKey::DisallowMachineWrites();
    CRegistryKey::SetRtxDefault(false);
    platform::testing::SetRegistryBootIdentity("");
  }
  static std::string HivePath(const char* hive, const char* extension = ".reg") {
    return ConfigFolder() + "/" + hive + extension;
  }
};

inline std::u16string Text(const CWideString& s) { return std::u16string(s.GetText()); }

}  // namespace zkeltest
