// The layer's hooks for tests: forced system metrics and refused window creations.
#include <gtest/gtest.h>

#include "platform/ui/zwin.h"

namespace {
using namespace zwin;

// Checks two process-wide hooks, each of which has to be switched off again or later tests would
// feel it. Forced metrics replace the fixed values until cleared, and refused creations run out by
// count or are cancelled with 0.
TEST(LayerTestHooks, ForcedMetricsAnswerUntilCleared) {
  struct Case {
    int index;
    int fixed;
    // 0 is a real forced value, not a way to clear: the SM_CYEDGE case goes from 2 to 0.
    int forced;
  } cases[] = {{SM_CXEDGE, 2, 7}, {SM_CYEDGE, 2, 0}, {SM_CXHTHUMB, 17, 30}, {SM_CYSCREEN, 1080, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(GetSystemMetrics(c.index), c.fixed);
    SetSystemMetricOverride(c.index, c.forced);
    EXPECT_EQ(GetSystemMetrics(c.index), c.forced);
  }
  EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1) << "other metrics keep their values";
  SetSystemMetricOverride(-1, 5);
  SetSystemMetricOverride(128, 5);
  ClearSystemMetricOverrides();
  for (const Case& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.fixed);
}

TEST(LayerTestHooks, RefusedCreationsFailBeforeAnyWindowIsMade) {
  const int before = LiveWindowCount();
  RefuseWindowCreations(2);
  for (int i = 0; i < 2; ++i) {
    // Reset each time, so the error read below comes from this creation and not the one before.
    SetLastError(0);
    EXPECT_EQ(CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(LiveWindowCount(), before);
  }
  HWND made = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(made, nullptr) << "the refusal ends after its count";
  DestroyWindow(made);
  // None of the three refusals is used up before the 0 cancels them.
  RefuseWindowCreations(3);
  RefuseWindowCreations(0);
  made = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(made, nullptr) << "0 ends the refusal";
  DestroyWindow(made);
  EXPECT_EQ(LiveWindowCount(), before);
}

}  // namespace
