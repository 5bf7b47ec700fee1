// The "Results" window played by a scripted user: rows queued before the window exists appear,
// the buttons copy and delete, a click selects, the window keeps its minimum width and its
// buttons follow a corner resize; "Close" ends it with IDOK.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "editor/core/window_scope.h"
#include "editor/results/results_frame.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_box.h"
#include "support/clipboard.h"
#include "support/ui_driver.h"

namespace {

using zkeltest::UiDriver;

using zkeltest::ClipboardText;
using zkeltest::CopiedText;
using zkeltest::EmptyClipboardBeforeCopy;
using zkeltest::PutClipboard;

// Deletes the last row through the list's context-menu command, with only that row selected.
void PostMessageToDelete(zwin::HWND listView) {
  const zwin::RECT r = [&] {
    zwin::RECT w;
    zwin::GetWindowRect(listView, &w);
    return w;
  }();
  zwin::input::Click(zwin::input::Button::kLeft, {r.left + 20, r.top + 20 + 2 * 17 + 8});
  EXPECT_TRUE(zkeltest::UiDriver::WaitUntil(
      [&] { return zwin::SendMessageW(listView, zwin::LVM_GETSELECTEDCOUNT, 0, 0) == 1; }));
  zwin::PostMessageW(zwin::GetParent(listView), zwin::WM_COMMAND, kCmdDelete, 0);
  EXPECT_TRUE(zkeltest::UiDriver::WaitUntil([&] { return zwin::SendMessageW(listView, zwin::LVM_GETITEMCOUNT, 0, 0) == 2; }));
}

zwin::RECT WindowRect(zwin::HWND h) {
  zwin::RECT r;
  zwin::GetWindowRect(h, &r);
  return r;
}

TEST(ResultWindow, QueuedRowsButtonsSelectionAndSizing) {
  UiDriver driver;
  PutClipboard(u"before");
  driver.Start([] {
    AFX_MANAGE_STATE(zwin::AfxGetStaticModuleState());
    CResourceModuleSwitch resources(kEditorModuleName);
    CResultsFrame frame(nullptr, true);
    CResultControl& list = frame.List();
    list.m_insertionMode = CResultControl::kFlushAllowed;  // rows wait for the window
    list.IncrementUpdateCount();
    list.SetColumnCount(3);
    list.SetColumn(0, 0, 0, u"Model", 60, false);
    list.SetColumn(1, 0, 1, u"Index", 60, false);
    list.SetColumn(2, 0, 2, u"\u00c9cart", 60, false);
    list.Update();
    list.InsertRow(0, {u"a", u"", u"c"}, nullptr, 0);
    list.InsertRow(0, {u"d", u"e", u"f"}, nullptr, 0);
    list.InsertRow(0, {u"a cell wider than its column", u"", u""}, nullptr, 0);
    frame.SetTitle(u"Results");
    return frame.DoModal();
  });
  zwin::HWND h = driver.WaitFor(u"Results");
  ASSERT_NE(h, nullptr);
  zwin::HWND control = nullptr;
  for (zwin::HWND c : zwin::ChildWindows(h))
    if (zwin::GetWindowText(c).rfind(u"Result_Control_", 0) == 0) control = c;
  ASSERT_NE(control, nullptr);
  // Named by the process-wide count of results controls (the editor windows of other tests make theirs).
  const std::u16string name = zwin::GetWindowText(control);
  EXPECT_GT(name.size(), std::u16string(u"Result_Control_").size());
  EXPECT_TRUE(std::all_of(name.begin() + 15, name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }));
  zwin::HWND listView = UiDriver::Control(h, kResultsListId);
  ASSERT_NE(listView, nullptr);
  EXPECT_EQ(zwin::SendMessageW(listView, zwin::LVM_GETITEMCOUNT, 0, 0), 3);
  // Columns widen to their widest cell + 33 and never narrow below their width.
  const auto wide = zwin::SendMessageW(listView, zwin::LVM_GETSTRINGWIDTHW, 0,
                                       reinterpret_cast<zwin::LPARAM>(u"a cell wider than its column"));
  EXPECT_EQ(zwin::SendMessageW(listView, zwin::LVM_GETCOLUMNWIDTH, 0, 0), wide + 33);
  EXPECT_EQ(zwin::SendMessageW(listView, zwin::LVM_GETCOLUMNWIDTH, 1, 0), 60);
  // The third row goes before the copies.
  PostMessageToDelete(listView);

  EmptyClipboardBeforeCopy();
  driver.Click(h, kResultsCopy);
  EXPECT_EQ(CopiedText(), u"a\t\tc\r\nd\te\tf\r\n");
  EmptyClipboardBeforeCopy();
  driver.Click(h, kResultsCopyWithHeaders);
  EXPECT_EQ(CopiedText().rfind(u"Model\tIndex\t\u00c9cart\r\n", 0), 0u);

  // A click on item 1 selects it: the copy takes that row only.
  zwin::RECT lr = WindowRect(listView);
  zwin::input::Click(zwin::input::Button::kLeft, {lr.left + 20, lr.top + 20 + 17 + 8});
  EXPECT_TRUE(UiDriver::WaitUntil(
      [&] { return zwin::SendMessageW(listView, zwin::LVM_GETSELECTEDCOUNT, 0, 0) == 1; }));
  EmptyClipboardBeforeCopy();
  driver.Click(h, kResultsCopy);
  EXPECT_EQ(CopiedText(), u"d\te\tf\r\n");

  // Corner sizing moves the upper buttons right and "Close" by (dx, dy); the list grows.
  const zwin::RECT copyBefore = WindowRect(UiDriver::Control(h, kResultsCopy));
  const zwin::RECT closeBefore = WindowRect(UiDriver::Control(h, kResultsClose));
  const zwin::RECT listBefore = WindowRect(control);
  driver.SizeBy(h, zwin::WMSZ_BOTTOMRIGHT, 40, 30);
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return WindowRect(UiDriver::Control(h, kResultsCopy)).left == copyBefore.left + 40; }));
  EXPECT_EQ(WindowRect(UiDriver::Control(h, kResultsCopy)).top, copyBefore.top);
  EXPECT_EQ(WindowRect(UiDriver::Control(h, kResultsClose)).left, closeBefore.left + 40);
  EXPECT_EQ(WindowRect(UiDriver::Control(h, kResultsClose)).top, closeBefore.top + 30);
  EXPECT_EQ(WindowRect(control).right - WindowRect(control).left, listBefore.right - listBefore.left + 40);
  // Never narrower than 400 pixels.
  driver.SizeBy(h, zwin::WMSZ_RIGHT, -2000, 0);
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return WindowRect(h).right - WindowRect(h).left == 400; }))
      << WindowRect(h).right - WindowRect(h).left;

  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (folder / "results_window.png").string()));

  driver.Click(h, kResultsDeleteAll);
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return zwin::SendMessageW(listView, zwin::LVM_GETITEMCOUNT, 0, 0) == 0; }));
  driver.Click(h, kResultsClose);
  EXPECT_EQ(driver.Result(), zwin::IDOK);
}

// A tree in the window: the plus icon opens the child; Ctrl+A and Ctrl+C copy every row, Ctrl+X
// changes nothing; the menu's command 40001 copies with the column names.
TEST(ResultWindow, TreeIconsKeysAndCommands) {
  UiDriver driver;
  PutClipboard(u"before");
  driver.Start([] {
    AFX_MANAGE_STATE(zwin::AfxGetStaticModuleState());
    CResourceModuleSwitch resources(kEditorModuleName);
    CResultsFrame frame(nullptr, true);
    CResultControl& list = frame.List();
    list.SetIcons(1);
    list.IncrementUpdateCount();
    list.SetColumnCount(2);
    list.SetColumn(0, 0, 0, u"Model", 80, true);
    list.SetColumn(1, 1, 1, u"Score", 80, true);
    list.Update();
    list.InsertRow(0, {u"t1", u""}, nullptr, 0);
    list.InsertRow(1, {u"", u"0.9"}, nullptr, 0);
    list.InsertRow(0, {u"t2", u""}, nullptr, 0);
    return frame.DoModal();
  });
  zwin::HWND h = driver.WaitFor(u"Results");
  ASSERT_NE(h, nullptr);
  zwin::HWND listView = UiDriver::Control(h, kResultsListId);
  ASSERT_NE(listView, nullptr);
  auto count = [&] { return zwin::SendMessageW(listView, zwin::LVM_GETITEMCOUNT, 0, 0); };
  EXPECT_EQ(count(), 2);  // the child is inserted collapsed
  const zwin::RECT lr = WindowRect(listView);
  zwin::input::Click(zwin::input::Button::kLeft, {lr.left + 10, lr.top + 20 + 8});  // the plus icon of row 0
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return count() == 3; }));

  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (folder / "results_tree.png").string()));

  EmptyClipboardBeforeCopy();
  zwin::input::KeyDown(zwin::VK_CONTROL);
  zwin::input::Key('A');
  zwin::input::Key('C');
  zwin::input::KeyUp(zwin::VK_CONTROL);
  const std::u16string all = u"t1\t\r\n\t0.9\r\nt2\t\r\n";
  EXPECT_EQ(CopiedText(), all);
  zwin::input::KeyDown(zwin::VK_CONTROL);
  zwin::input::Key('X');
  zwin::input::KeyUp(zwin::VK_CONTROL);

  // Only the child selected: the command copies it under the column names. The click is handled
  // after Ctrl+X, so once the selection shows it, Ctrl+X has had its turn and changed nothing.
  const zwin::RECT again = WindowRect(listView);
  zwin::input::Click(zwin::input::Button::kLeft, {again.left + 120, again.top + 20 + 17 + 8});
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return zwin::SendMessageW(listView, zwin::LVM_GETSELECTEDCOUNT, 0, 0) == 1; }));
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(ClipboardText(), all);
  EmptyClipboardBeforeCopy();
  zwin::PostMessageW(zwin::GetParent(listView), zwin::WM_COMMAND, kCmdCopyWithHeaders, 0);
  EXPECT_EQ(CopiedText(), u"Model\tScore\r\n\t0.9\r\n");
  driver.Click(h, kResultsClose);
  EXPECT_EQ(driver.Result(), zwin::IDOK);
}

}  // namespace
