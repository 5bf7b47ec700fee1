/*
 * Checks how the raised kind flags are turned into one code-path value, and that reporting it
 * reaches the host, whose test double counts the reports and keeps the last value.
 */
#include <gtest/gtest.h>

#include "engine/code_path_report.h"
#include "settings/search_settings.h"
#include "support/host_fixture.h"
#include "zor/settings.h"
#include "zor/testing.h"

class CodePathReportTest : public zkeltest::HostTest {};

TEST_F(CodePathReportTest, TheHighestRaisedFlagChoosesTheValue) {
  struct Case {
    int flags[3];
    std::int64_t value;
  };
  // The flags are tried from index 2 down: {1, 1, 0} gives 24 through flag 1 although flag 0 is
  // raised too, and with no flag the value is 1000.
  const Case cases[] = {{{1, 1, 1}, 26}, {{0, 0, 1}, 26}, {{1, 1, 0}, 24}, {{1, 0, 0}, 23}, {{0, 0, 0}, 1000}};
  for (const Case& c : cases) {
    CGeoSearchSettings settings(zor::kDefaultSystem);
    settings.ResetCachedValues();
    for (int i = 0; i < 3; ++i) {
      if (c.flags[i] != 0) settings.SetKindFlag(i);
    }
    EXPECT_EQ(CodePathValue(settings), c.value);
  }
}

TEST_F(CodePathReportTest, TheReportReachesControl15007) {
  CGeoSearchSettings settings(zor::kDefaultSystem);
  settings.ResetCachedValues();
  // Taking the reports also empties them, so nothing reported earlier can enter the 2 expected
  // below.
  zor::testing::TakeCodePathReports();
  zor::testing::ResetCallCounts();
  ReportCodePath(settings);
  settings.SetKindFlag(1);
  ReportCodePath(settings);
  const zor::testing::CodePathReports reports = zor::testing::TakeCodePathReports();
  EXPECT_EQ(reports.count, 2);
  EXPECT_EQ(reports.lastValue, 24);
  EXPECT_EQ(zor::testing::CallCount(1819), 2u);
  // Another control is not a code-path report.
  zor::ReportModuleControl(zor::kDefault, 15008, 5);
  EXPECT_EQ(zor::testing::TakeCodePathReports().count, 0);
}
