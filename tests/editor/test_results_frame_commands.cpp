// The "Results" window's list played by a scripted user: a shift-click range, the keys that have
// no command, the right-click menu and Ctrl+Insert. Each step waits for a state that the window's
// thread reaches only after the input before it was handled.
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

using zkeltest::CopiedText;
using zkeltest::EmptyClipboardBeforeCopy;
using zkeltest::PutClipboard;

// The screen point of a row's first cell.
zwin::POINT RowPoint(zwin::HWND listView, int item) {
  zwin::RECT r{};
  r.left = zwin::LVIR_BOUNDS;
  zwin::SendMessageW(listView, zwin::LVM_GETITEMRECT, static_cast<zwin::WPARAM>(item), reinterpret_cast<zwin::LPARAM>(&r));
  zwin::POINT p{20, (r.top + r.bottom) / 2};
  zwin::ClientToScreen(listView, &p);
  return p;
}

// Closes the window when the test failed before its end, so that the user thread can be joined.
struct CCloseOnFailure {
  zwin::HWND window = nullptr;
  ~CCloseOnFailure() {
    if (window != nullptr && ::testing::Test::HasFailure()) zwin::PostMessageW(window, zwin::WM_COMMAND, kResultsClose, 0);
  }
};

zwin::LRESULT Selected(zwin::HWND listView) { return zwin::SendMessageW(listView, zwin::LVM_GETSELECTEDCOUNT, 0, 0); }
bool IsSelected(zwin::HWND listView, int item) {
  return (zwin::SendMessageW(listView, zwin::LVM_GETITEMSTATE, static_cast<zwin::WPARAM>(item), zwin::LVIS_SELECTED) &
          zwin::LVIS_SELECTED) != 0;
}

TEST(ResultsFrameCommands, ShiftRangeInertKeysContextMenuAndCtrlInsert) {
  UiDriver driver;
  PutClipboard(u"before");
  driver.Start([] {
    AFX_MANAGE_STATE(zwin::AfxGetStaticModuleState());
    CResourceModuleSwitch resources(kEditorModuleName);
    CResultsFrame frame(nullptr, true);
    CResultControl& list = frame.List();
    list.IncrementUpdateCount();
    list.SetColumnCount(2);
    list.SetColumn(0, 0, 0, u"Model", 70, false);  // a flat list's columns come from their names
    list.SetColumn(1, 0, 1, u"Score", 70, false);
    list.Update();
    for (const char16_t* name : {u"a", u"b", u"c", u"d"}) list.InsertRow(0, {name, u"1"}, nullptr, 0);
    frame.SetTitle(u"Results");
    return frame.DoModal();
  });
  zwin::HWND h = driver.WaitFor(u"Results");
  ASSERT_NE(h, nullptr);
  CCloseOnFailure closer{h};
  zwin::HWND listView = UiDriver::Control(h, kResultsListId);
  ASSERT_NE(listView, nullptr);

  // A click on row 0, then a shift-click on row 2: the range in one report.
  zwin::input::Click(zwin::input::Button::kLeft, RowPoint(listView, 0));
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return IsSelected(listView, 0); }));
  zwin::input::KeyDown(zwin::VK_SHIFT);
  zwin::input::Click(zwin::input::Button::kLeft, RowPoint(listView, 2));
  zwin::input::KeyUp(zwin::VK_SHIFT);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Selected(listView) == 3; }));

  // Keys bound to commands the list does not handle: neither cut, paste nor delete.
  for (int vk : {zwin::VK_DELETE, zwin::VK_INSERT}) {
    zwin::input::KeyDown(zwin::VK_SHIFT);
    zwin::input::Key(vk);
    zwin::input::KeyUp(zwin::VK_SHIFT);
  }
  for (int vk : {'X', 'V'}) {
    zwin::input::KeyDown(zwin::VK_CONTROL);
    zwin::input::Key(vk);
    zwin::input::KeyUp(zwin::VK_CONTROL);
  }

  // The right-click menu on a selected row opens at the pointer and keeps the selection; its
  // "Copy With Headers" copies the range.
  const zwin::POINT at = RowPoint(listView, 1);
  zwin::input::Click(zwin::input::Button::kRight, at);
  zwin::HWND popup = zwin::WaitForPopupMenu(UiDriver::kTimeoutMs);
  ASSERT_NE(popup, nullptr);
  zwin::RECT pr;
  zwin::GetWindowRect(popup, &pr);
  EXPECT_EQ(pr.left, at.x);
  EXPECT_EQ(pr.top, at.y);
  zwin::HMENU menu = zwin::MenuOfPopupWindow(popup);
  ASSERT_EQ(zwin::GetMenuItemCount(menu), 7);
  EXPECT_EQ(zwin::GetMenuItemID(menu, 0), kCmdCopy);
  EXPECT_EQ(zwin::GetMenuItemID(menu, 3), kCmdDelete);
  EXPECT_EQ(zwin::GetMenuItemID(menu, 6), kCmdSelectAll);
  EmptyClipboardBeforeCopy();
  driver.PickMenuItem(kCmdCopyWithHeaders);
  const std::u16string range = u"Model\tScore\r\na\t1\r\nb\t1\r\nc\t1\r\n";
  EXPECT_EQ(CopiedText(), range);
  EXPECT_EQ(zwin::SendMessageW(listView, zwin::LVM_GETITEMCOUNT, 0, 0), 4) << "the keys before the menu deleted nothing";
  EXPECT_EQ(Selected(listView), 3);

  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (folder / "results_range.png").string()));

  // One row selected: Ctrl+Insert copies it alone.
  zwin::input::Click(zwin::input::Button::kLeft, RowPoint(listView, 3));
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Selected(listView) == 1 && IsSelected(listView, 3); }));
  EmptyClipboardBeforeCopy();
  zwin::input::KeyDown(zwin::VK_CONTROL);
  zwin::input::Key(zwin::VK_INSERT);
  zwin::input::KeyUp(zwin::VK_CONTROL);
  EXPECT_EQ(CopiedText(), u"d\t1\r\n");
  driver.Click(h, kResultsClose);
  EXPECT_EQ(driver.Result(), zwin::IDOK);
}

}  // namespace
