// The display controls the editor's views set at allocation are taken by the host's displays.
#include <gtest/gtest.h>

#include <span>

#include "editor/core/host_display.h"
#include "support/host_fixture.h"

namespace {

using HostDisplayControls = zkeltest::HostTest;

// Applies two control tables, each to a newly allocated display, and expects the host to accept
// every setting in them. After each table the after-zoom control is sent with the default value,
// and the display must then be freed successfully.
TEST_F(HostDisplayControls, AllocationControlsAreAccepted) {
  using Controls = std::span<const editor_display::CDisplayControlSetting>;
  for (Controls controls : {Controls(editor_display::kModelViewDisplayControls),
                            Controls(editor_display::kImageTabDisplayControls)}) {
    const zor::ZorId display = editor_display::AllocateDisplay(zor::kDefaultSystem, zor::kDefault, u"Z_DEFAULT",
                                                               zor::kSynchronizeDisplays, nullptr);
    // Without a display the controls below would show nothing, so the whole test stops here.
    ASSERT_NE(display, 0);
    for (const editor_display::CDisplayControlSetting& setting : controls)
      EXPECT_TRUE(editor_display::ControlDisplay(display, setting.item, setting.value)) << setting.item;
    EXPECT_TRUE(editor_display::ControlDisplay(display, editor_display::kAfterZoomDisplayControl,
                                               static_cast<double>(zor::kDefault)));
    EXPECT_TRUE(editor_display::FreeDisplay(display));
  }
}

}  // namespace
