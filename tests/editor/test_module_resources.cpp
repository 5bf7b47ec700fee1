// The editor's cursor and icon loaders: a system cursor, which no module holds, comes without one.
#include <gtest/gtest.h>

#include "editor/core/module_resources.h"

TEST(ModuleResources, SystemCursorLoadsWithoutAModule) {
  EXPECT_NE(LoadModuleCursor(zwin::MAKEINTRESOURCEW(zwin::IDC_ARROW)), nullptr);
  EXPECT_EQ(LoadModuleCursor(zwin::MAKEINTRESOURCEW(zwin::IDC_ARROW)),
            zwin::LoadCursorW(nullptr, zwin::MAKEINTRESOURCEW(zwin::IDC_ARROW)));
  EXPECT_NE(LoadModuleIcon(zwin::MAKEINTRESOURCEW(zwin::IDI_APPLICATION)), nullptr);
}
