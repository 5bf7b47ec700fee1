// The "Kelvor Results" window that ZkelGetResult type 0 opens with interactive dialogs on: the rows
// of a real result queued until the window exists, the optional columns hidden, the copy, delete
// and selection of a scripted user, a result without occurrences, and a window that opens while a
// model window runs in another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/core/editor_state.h"
#include "editor/results/result_control.h"
#include "editor/results/results_frame.h"
#include "platform/ui/gdi.h"
#include "support/both_paths.h"
#include "support/clipboard.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "support/ui_driver.h"
#include "test_result_columns_scene.h"
#include "zor/settings.h"

namespace {

using zkeltest::CPlateFind;
using zkeltest::UiDriver;

// Drives the results window from the test's thread while the library call that opened it waits in
// the driver's thread. A fixture turns the interactive dialogs on, a find supplies the result, and
// the driver starts the call, waits for the window by its title, and clicks and types into it.
// What the list holds is read back through list view messages and the clipboard. Closing the
// window lets the call return, so the driver's result is asked for only after the last click on
// "Close".
std::u16string FirstLine(const std::u16string& t) { return t.substr(0, t.find(u"\r\n")); }

// Each test runs with the dialogs switched on and the display guard at 0, the state in which
// ZkelGetResult with type 0 opens its window. TearDown switches the setting off again and releases
// the editor state before the host itself is torn down.
class ResultsWindowTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
    zor::SetDisplayGuard(0);
  }
  void TearDown() override {
    zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0);
    ReleaseInteractiveApp();
    HostTest::TearDown();
  }
  // ZkelGetResult returns only when its window is closed, hence the separate thread. The id is
  // captured by value because this function returns while the call is still running. The 0 that
  // the tests expect from Result() is the value returned here, so it shows that the call came
  // back.
  static void OpenResults(UiDriver& driver, ZorId result) {
    driver.Start([result] {
      double value = 0.0;
      ZkelGetResult(result, Z_DEFAULT, 0, &value);
      return 0;
    });
  }
  static zwin::HWND ListView(zwin::HWND h) { return UiDriver::Control(h, kResultsListId); }
  static zwin::LRESULT Rows(zwin::HWND listView) { return zwin::SendMessageW(listView, zwin::LVM_GETITEMCOUNT, 0, 0); }
};

TEST_F(ResultsWindowTest, RowsOfTheResultCopyDeleteAndSelection) {
  CPlateFind find({{90.0, 80.0, 12.0}, {230.0, 150.0, 12.0}}, 12.0, 2);
  ASSERT_EQ(find.Count(), 2);
  UiDriver driver;
  OpenResults(driver, find.result);
  zwin::HWND h = driver.WaitFor(u"Kelvor Results");
  ASSERT_NE(h, nullptr);
  zwin::HWND listView = ListView(h);
  ASSERT_NE(listView, nullptr);
  EXPECT_EQ(Rows(listView), 2) << "the rows queued before the window appear";
  EXPECT_EQ(GetInteractiveApp(), nullptr) << "no editor state for the results window";

  // Emptied before every copy, so that text left by an earlier one can't pass for the new one.
  zkeltest::EmptyClipboardBeforeCopy();
  driver.Click(h, kResultsCopyWithHeaders);
  const std::u16string withHeaders = zkeltest::CopiedText();
  ASSERT_EQ(withHeaders.rfind(u"Model\tIndex\tPos X\t", 0), 0u) << zwin::Utf8FromUtf16(withHeaders);
  const std::u16string headers = FirstLine(withHeaders);
  // Only the line of column names is searched, so the text of a cell can't decide the outcome.
  for (const char16_t* hidden : {u"Time (ms)", u"Document", u"Frame #", u"Radius", u"Context ID"})
    EXPECT_EQ(headers.find(hidden), std::u16string::npos) << zwin::Utf8FromUtf16(hidden);
  for (const char16_t* shown : {u"Index", u"Pos X", u"Pos Y", u"Angle (\u00B0)", u"Score (%)", u"Polarity"})
    EXPECT_NE(headers.find(shown), std::u16string::npos) << zwin::Utf8FromUtf16(shown);

  // The list's keys reach it inside this window: after a click on the first row (which gives the
  // list the focus the keys are addressed to), Ctrl+A selects every row and Ctrl+C copies them
  // all, without the column names, in list order.
  auto selected = [&] { return zwin::SendMessageW(listView, zwin::LVM_GETSELECTEDCOUNT, 0, 0); };
  zwin::RECT lr;
  zwin::GetWindowRect(listView, &lr);
  // Clicks aim at the top of row n + 8, where the rows start 20 pixels below the list's top edge
  // and are 17 high: 28 for the first row, 45 for the second.
  zwin::input::Click(zwin::input::Button::kLeft, {lr.left + 20, lr.top + 20 + 8});
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return selected() == 1 && zwin::GetFocus() == listView; }));
  zkeltest::EmptyClipboardBeforeCopy();
  zwin::input::KeyDown(zwin::VK_CONTROL);
  zwin::input::Key('A');
  zwin::input::Key('C');
  zwin::input::KeyUp(zwin::VK_CONTROL);
  const std::u16string all = zkeltest::CopiedText();
  EXPECT_EQ(selected(), 2);
  std::vector<std::u16string> lines;
  // Cuts the text at each line end. Anything behind the last one would not reach lines, which is
  // why the total length is compared as well: two lines and two ends of 2 characters each make the
  // 4.
  for (std::size_t at = 0, end; (end = all.find(u"\r\n", at)) != std::u16string::npos; at = end + 2)
    lines.push_back(all.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2u) << zwin::Utf8FromUtf16(all);
  EXPECT_EQ(all.size(), lines[0].size() + lines[1].size() + 4) << "nothing after the last row";
  // Both rows belong to model 0, and their second cells count the occurrences 0 and 1.
  EXPECT_EQ(lines[0].rfind(u"0\t0\t", 0), 0u) << zwin::Utf8FromUtf16(lines[0]);
  EXPECT_EQ(lines[1].rfind(u"0\t1\t", 0), 0u) << zwin::Utf8FromUtf16(lines[1]);

  // A click selects the second row alone: the copy takes it alone; Delete removes it.
  zwin::input::Click(zwin::input::Button::kLeft, {lr.left + 20, lr.top + 20 + 17 + 8});
  // Both rows were selected before, so a count of 1 shows that the click has been handled and the
  // copy can follow.
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return selected() == 1; }));
  zkeltest::EmptyClipboardBeforeCopy();
  driver.Click(h, kResultsCopy);
  char x[32];
  // The position is written with two decimals to match the cell's text. Its characters are plain
  // ASCII, so widening them one by one gives the UTF-16 text to look for.
  std::snprintf(x, sizeof x, "%.2f", find.Value(1, Z_POSITION_X));
  const std::u16string wantX(x, x + std::char_traits<char>::length(x));
  const std::u16string row = zkeltest::CopiedText();
  // The first line end must also be the last two characters, which rules out a second row in the
  // copy.
  EXPECT_TRUE(row.rfind(u"0\t1\t", 0) == 0 && row.find(wantX) != std::u16string::npos &&
              row.find(u"\r\n") == row.size() - 2)
      << zwin::Utf8FromUtf16(row);

  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  // Taken before the deletion, so the picture shows both rows.
  EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (folder / "kelvor_results.png").string()));

  driver.Click(h, kResultsDelete);
  // The click is handled in the window's thread, so the row count is polled instead of read once.
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return Rows(listView) == 1; }));
  driver.Click(h, kResultsClose);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ResultsWindowTest, AResultWithoutOccurrencesShowsOneRowOfNotAvailable) {
  // No plates are given, so the find ends with a count of 0, yet the window still gets one row,
  // with N/A in its first cells.
  CPlateFind find({}, 0.0, 1);
  ASSERT_EQ(find.Count(), 0);
  UiDriver driver;
  OpenResults(driver, find.result);
  zwin::HWND h = driver.WaitFor(u"Kelvor Results");
  ASSERT_NE(h, nullptr);
  zwin::HWND listView = ListView(h);
  EXPECT_EQ(Rows(listView), 1);
  zwin::RECT lr;
  zwin::GetWindowRect(listView, &lr);
  zwin::input::Click(zwin::input::Button::kLeft, {lr.left + 20, lr.top + 20 + 8});
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return zwin::SendMessageW(listView, zwin::LVM_GETSELECTEDCOUNT, 0, 0) == 1; }));
  zkeltest::EmptyClipboardBeforeCopy();
  driver.Click(h, kResultsCopy);
  const std::u16string row = zkeltest::CopiedText();
  EXPECT_EQ(row.rfind(u"N/A\tN/A\t", 0), 0u) << zwin::Utf8FromUtf16(row);
  driver.Click(h, kResultsClose);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ResultsWindowTest, NoWindowOnTheDirectPathOrWithTheHostRefusing) {
  CPlateFind find({{160.0, 120.0, 0.0}}, 0.0, 1);
  double value = 0.0;
  {
    zkeltest::ScopedPath direct(zkeltest::Path::Direct);
    ZkelGetResult(find.result, Z_DEFAULT, 0, &value);  // returns at once: a window would wait for a user
  }
  zor::SetDisplayGuard(1);
  // Both calls run in the test's own thread with no scripted user, so a window that waited here
  // would hang the test before the loop below looks for one.
  ZkelGetResult(find.result, Z_DEFAULT, 0, &value);
  zor::SetDisplayGuard(0);
  for (zwin::HWND w : zwin::TopLevelWindows()) EXPECT_NE(zwin::GetWindowText(w), u"Kelvor Results");
}

TEST_F(ResultsWindowTest, OpensWhileAModelWindowRunsInAnotherThread) {
  CPlateFind find({{160.0, 120.0, 0.0}}, 0.0, 1);
  UiDriver model;
  // Copied out so that the lambda carries the id by value into the other thread.
  const ZorId context = find.context;
  model.Start([context] {
    ZkelControlDouble(context, Z_CONTEXT, 0, Z_DEFAULT);
    return 0;
  });
  // The model window must be up before the results are asked for, otherwise the two might not
  // overlap.
  zwin::HWND m = model.WaitFor(u"Models Context");
  ASSERT_NE(m, nullptr);
  UiDriver results;
  OpenResults(results, find.result);
  zwin::HWND r = results.WaitFor(u"Kelvor Results");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Rows(ListView(r)), 1);
  EXPECT_TRUE(zwin::IsWindowVisible(m));
  // The results window on its own leaves this null, as the first test checks, so the state seen
  // here comes from the model window.
  EXPECT_NE(GetInteractiveApp(), nullptr) << "the model window's state stands";
  results.Click(r, kResultsClose);
  EXPECT_EQ(results.Result(), 0);
  // Closing the results must not take the model window with it. That one is closed last, which
  // lets its own call return 0.
  EXPECT_TRUE(zwin::IsWindowVisible(m));
  model.CloseOk(m);
  EXPECT_EQ(model.Result(), 0);
}

}  // namespace
