// The results list in a window of the test's own thread, driven by messages sent to its list view:
// the view follows new rows only while it shows the end, the list paints in single copies, the
// selection mirror of clicks and a marquee, the display refreshes of an editor window, and the rows
// reported to the hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/core/display_buffer.h"
#include "editor/core/editor_state.h"
#include "editor/core/window_scope.h"
#include "editor/results/result_control.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"

namespace {

class ResultListWindowTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    ASSERT_TRUE(top_.CreateEx(0, nullptr, u"List", zwin::WS_POPUP | zwin::WS_VISIBLE, 100, 100, 420, 220, nullptr, nullptr));
    ASSERT_TRUE(list_.Create(&top_, zwin::RECT{0, 0, 420, 220}, 100));
    view_ = list_.List().m_hWnd;
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    list_.DestroyWindow();
    top_.DestroyWindow();
    ReleaseInteractiveApp();
    if (overlay_ != 0) zor::FreeBuffer(overlay_);
    LeakCheckedHostTest::TearDown();
  }

  // Columns of width 80 (160 pixels in all) and n rows "r0".. of level 0.
  void Fill(int rows) {
    list_.IncrementUpdateCount();
    list_.SetColumnCount(2);
    list_.SetColumn(0, 0, 0, u"Model", 80, true);
    list_.SetColumn(1, 0, 1, u"Score", 80, true);
    list_.Update();
    for (int i = 0; i < rows; ++i) Insert(i);
  }
  std::uint64_t Insert(int i) { return list_.InsertRow(0, {u"r" + Number(i), Number(i)}, nullptr, 100 + i); }
  static std::u16string Number(int i) {
    const std::string s = std::to_string(i);
    return std::u16string(s.begin(), s.end());
  }
  int Top() const { return static_cast<int>(zwin::SendMessageW(view_, zwin::LVM_GETTOPINDEX, 0, 0)); }
  int Page() const { return static_cast<int>(zwin::SendMessageW(view_, zwin::LVM_GETCOUNTPERPAGE, 0, 0)); }
  int Count() const { return static_cast<int>(zwin::SendMessageW(view_, zwin::LVM_GETITEMCOUNT, 0, 0)); }
  int RowY(int item) const {
    zwin::RECT r{};
    r.left = zwin::LVIR_BOUNDS;
    zwin::SendMessageW(view_, zwin::LVM_GETITEMRECT, static_cast<zwin::WPARAM>(item), reinterpret_cast<zwin::LPARAM>(&r));
    return (r.top + r.bottom) / 2;
  }
  // Mouse messages at a point of the list view, the cursor standing there.
  void Mouse(zwin::UINT message, int x, int y) {
    zwin::POINT screen{x, y};
    zwin::ClientToScreen(view_, &screen);
    zwin::SetCursorPos(screen.x, screen.y);
    zwin::SendMessageW(view_, message, message == zwin::WM_LBUTTONUP ? 0 : zwin::MK_LBUTTON, zwin::MAKELPARAM(x, y));
  }
  void Click(int x, int y) {
    Mouse(zwin::WM_LBUTTONDOWN, x, y);
    Mouse(zwin::WM_LBUTTONUP, x, y);
  }
  std::vector<int> Marked() const {
    std::vector<int> out;
    for (std::int64_t i = 0; i < list_.DisplayedCount(); ++i)
      if (list_.DisplayedRow(i).state & CResultControl::kSelected) out.push_back(static_cast<int>(i));
    return out;
  }

  // An editor window's state that holds an image; its display's overlay is a buffer of the test.
  void OpenEditorState() {
    ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
    HoldImage();
  }
  void HoldImage() {
    overlay_ = zor::AllocateBuffer(zor::kDefaultSystem, 16, 16, zor::kTypeUnsigned8, zor::kAttributeImage);
    image_ = std::make_unique<CCurrentImage>(0, 0, zwin::CString(u"image"));
    display_ = std::make_unique<CImageDisplay>(0, overlay_);
    GetInteractiveApp()->currentImage = image_.get();
    GetInteractiveApp()->imageDisplay = display_.get();
    zor::TakeBufferControlLog();
  }
  // The display updates asked of the host since the last call.
  int Refreshes() const {
    int n = 0;
    for (const zor::BufferControl& c : zor::TakeBufferControlLog())
      if (c.buffer == overlay_ && c.item == zor::kBufferChangeNotice && c.value == zor::kDefault) ++n;
    return n;
  }

  zwin::AFX_MAINTAIN_STATE2 state_{zwin::AfxGetStaticModuleState()};
  CResourceModuleSwitch resources_{kEditorModuleName};
  zwin::CWnd top_;
  CResultControl list_;
  zwin::HWND view_ = nullptr;
  ZorId overlay_ = 0;
  std::unique_ptr<CCurrentImage> image_;
  std::unique_ptr<CImageDisplay> display_;
};

// Columns past the list's right edge: the list gets its horizontal bar and the keys bring the last
// column into view; the rows' texts answer LVM_GETITEMTEXTW as they show.
TEST_F(ResultListWindowTest, ColumnsPastTheRightEdgeScrollIntoViewAndTextsAreAnswered) {
  constexpr int kColumns = 8;
  list_.IncrementUpdateCount();
  list_.SetColumnCount(kColumns);
  for (int c = 0; c < kColumns; ++c) list_.SetColumn(c, 0, c, u"Column " + Number(c), 80, true);
  list_.Update();
  for (int i = 0; i < 3; ++i) {
    std::vector<std::u16string> texts;
    for (int c = 0; c < kColumns; ++c) texts.push_back(u"r" + Number(i) + u"c" + Number(c));
    list_.InsertRow(0, texts, nullptr, 100 + i);
  }
  ASSERT_NE(zwin::GetWindowLongPtrW(view_, zwin::GWL_STYLE) & zwin::WS_HSCROLL, 0);
  auto lastLeft = [&] {
    zwin::RECT r{};
    r.top = kColumns - 1;
    r.left = zwin::LVIR_BOUNDS;
    zwin::SendMessageW(view_, zwin::LVM_GETSUBITEMRECT, 0, reinterpret_cast<zwin::LPARAM>(&r));
    return r.left;
  };
  zwin::RECT client;
  zwin::GetClientRect(view_, &client);
  EXPECT_GE(lastLeft(), client.right);
  zwin::SetFocus(view_);
  for (int i = 0; i < 20; ++i) zwin::SendMessageW(view_, zwin::WM_KEYDOWN, zwin::VK_RIGHT, 0);
  EXPECT_EQ(lastLeft() + 80, client.right);
  for (int row = 0; row < 3; ++row) {
    char16_t buffer[64] = {};
    zwin::LVITEMW item;
    item.iSubItem = kColumns - 1;
    item.pszText = buffer;
    item.cchTextMax = 64;
    zwin::SendMessageW(view_, zwin::LVM_GETITEMTEXTW, static_cast<zwin::WPARAM>(row), reinterpret_cast<zwin::LPARAM>(&item));
    const std::u16string text(buffer);
    ASSERT_GE(text.size(), 4u) << row;
    EXPECT_EQ(text.substr(0, 1), u"r") << row;
    EXPECT_EQ(text.substr(text.size() - 2), u"c7") << row;
  }
}

TEST_F(ResultListWindowTest, NewRowsKeepTheEndInViewOnlyWhileItShows) {
  Fill(0);
  const int page = Page();
  ASSERT_GT(page, 2);
  for (int i = 0; i < page + 5; ++i) {
    Insert(i);
    ASSERT_EQ(Top(), std::max(0, Count() - page)) << "row " << i;
  }
  zwin::SendMessageW(view_, zwin::WM_VSCROLL, zwin::SB_TOP, 0);
  ASSERT_EQ(Top(), 0);
  Insert(100);
  EXPECT_EQ(Top(), 0) << "scrolled up, the view stays";
  zwin::SendMessageW(view_, zwin::WM_VSCROLL, zwin::SB_BOTTOM, 0);
  const int end = Top();
  Insert(101);
  EXPECT_EQ(Top(), end + 1);
  EXPECT_EQ(Count(), page + 7);
}

TEST_F(ResultListWindowTest, RowsAddedOneAtATimeReachTheScreenInSingleCopies) {
  Fill(0);
  const zwin::HWND header = reinterpret_cast<zwin::HWND>(zwin::SendMessageW(view_, zwin::LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  zwin::InvalidateRect(header, nullptr, zwin::TRUE);
  zwin::StartGdiRecording();
  for (int i = 0; i < 4; ++i) {
    Insert(i);
    zwin::UpdateWindow(view_);
    zwin::UpdateWindow(header);
  }
  zwin::StopGdiRecording();
  int viewCopies = 0, headerCopies = 0, offScreen = 0;
  for (const zwin::GdiRecord& r : zwin::TakeGdiRecords()) {
    if (r.hwnd == nullptr) {
      ++offScreen;
      continue;
    }
    if (r.hwnd != view_ && r.hwnd != header) continue;
    EXPECT_EQ(r.call, "BitBlt") << "drawn on the screen without the bitmap";
    (r.hwnd == view_ ? viewCopies : headerCopies) += 1;
  }
  EXPECT_EQ(viewCopies, 4);
  EXPECT_EQ(headerCopies, 1);
  EXPECT_GT(offScreen, 0);
  zwin::WindowImage shot;
  ASSERT_TRUE(zwin::SnapshotWindow(view_, true, &shot));
  int inked = 0;  // the text of the last row
  for (int x = 0; x < 80; ++x) inked += shot.At(x, RowY(3)) != shot.At(300, RowY(3) + 40) ? 1 : 0;
  EXPECT_GT(inked, 0);
}

TEST_F(ResultListWindowTest, MarqueeRefreshesTheDisplayOnceAtTheClickThatEndsIt) {
  OpenEditorState();
  Fill(6);
  // Clicks select without a hook: no refresh.
  Click(20, RowY(1));
  EXPECT_EQ(Marked(), (std::vector<int>{1}));
  EXPECT_EQ(Refreshes(), 0);

  // From beside the columns (no item there) across their edge, over rows 2 to 4.
  Mouse(zwin::WM_LBUTTONDOWN, 300, RowY(2));
  Mouse(zwin::WM_MOUSEMOVE, 40, RowY(4));
  EXPECT_TRUE(list_.MarqueeActive());
  EXPECT_TRUE(list_.NotificationsSuppressed());
  EXPECT_EQ(Marked(), (std::vector<int>{2, 3, 4})) << "the range arrives in one report";
  EXPECT_EQ(Refreshes(), 0);
  Mouse(zwin::WM_LBUTTONUP, 40, RowY(4));
  EXPECT_FALSE(list_.MarqueeActive());
  EXPECT_FALSE(list_.NotificationsSuppressed());
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_EQ(list_.SelectionText(false), u"r2\t2\r\nr3\t3\r\nr4\t4\r\n");

  Click(20, RowY(0));
  EXPECT_EQ(Marked(), (std::vector<int>{0}));
  EXPECT_EQ(Refreshes(), 0);
  list_.DeselectAllRows();
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_TRUE(Marked().empty());
  EXPECT_EQ(zwin::SendMessageW(view_, zwin::LVM_GETSELECTEDCOUNT, 0, 0), 0);
}

TEST_F(ResultListWindowTest, NoRefreshWithoutAnEditorWindowOrFromAnotherThread) {
  Fill(3);
  Click(20, RowY(0));
  list_.DeselectAllRows();  // no editor state: nothing to ask
  // An editor window opened by another thread: its display is not this thread's to touch.
  std::thread other([] { EXPECT_TRUE(CheckInteractiveThread(kOpenedByControl)); });
  other.join();
  HoldImage();
  Click(20, RowY(1));
  list_.DeselectAllRows();
  EXPECT_EQ(Refreshes(), 0);
  EXPECT_EQ(zor::testing::CallCount(1709), 0u);
}

std::vector<std::uint64_t> g_heard;
void OnSelected(std::uint64_t key, CResultControl*, void*) { g_heard.push_back(key); }
void OnDeselected(std::uint64_t key, CResultControl*, void*) { g_heard.push_back(1000 + key); }

TEST_F(ResultListWindowTest, HooksHearSelectionsAndTheRowsTheyReplace) {
  g_heard.clear();
  OpenEditorState();
  Fill(5);
  list_.SetRowSelectedHook(&OnSelected);
  list_.SetRowDeselectedHook(&OnDeselected);
  Click(20, RowY(1));
  EXPECT_EQ(g_heard, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(Refreshes(), 1) << "a hook heard of it";
  // A click on another row replaces the selection: the tracked row is released.
  Click(20, RowY(3));
  EXPECT_EQ(g_heard, (std::vector<std::uint64_t>{2, 1002, 4}));
  EXPECT_EQ(list_.TrackedCount(), 1u);
  EXPECT_EQ(list_.FirstTrackedRowIndex(), 3);
  EXPECT_EQ(list_.TrackedRowIndex(0), 3);
  EXPECT_EQ(list_.TrackedRowIndex(1), -1);
  EXPECT_TRUE(list_.IsTrackedTag(103));
  EXPECT_FALSE(list_.IsTrackedTag(101));
  // A click on no item releases the tracked row.
  Refreshes();
  Click(40, RowY(4) + 200);
  EXPECT_EQ(g_heard.back(), 1004u);
  EXPECT_EQ(list_.TrackedCount(), 0u);
  EXPECT_GE(Refreshes(), 1);

  g_heard.clear();
  list_.SelectAllRows();
  EXPECT_EQ(g_heard, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(list_.TrackedCount(), 5u);
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_EQ(Count(), 5);
  EXPECT_EQ(zwin::SendMessageW(view_, zwin::LVM_GETSELECTEDCOUNT, 0, 0), 5);
  int position = list_.FirstSelectedItem();
  std::vector<int> walked;
  while (position != 0) walked.push_back(list_.NextSelectedItem(position));
  EXPECT_EQ(walked, (std::vector<int>{0, 1, 2, 3, 4}));

  // Without the deselected hook an erased row still leaves the tracked rows.
  list_.SetRowDeselectedHook(nullptr);
  list_.DeleteRow(5);
  EXPECT_EQ(list_.TrackedCount(), 4u);
  EXPECT_EQ(list_.TrackedRows().GetSize(), 4);
  list_.DeselectAllRows();
  EXPECT_EQ(list_.TrackedCount(), 0u);
}

TEST_F(ResultListWindowTest, WithHooksAMarqueeRefreshesOnceAtItsEndToo) {
  g_heard.clear();
  OpenEditorState();
  Fill(6);
  list_.SetRowSelectedHook(&OnSelected);
  list_.SetRowDeselectedHook(&OnDeselected);
  Click(20, RowY(1));
  Refreshes();
  Mouse(zwin::WM_LBUTTONDOWN, 300, RowY(2));
  Mouse(zwin::WM_MOUSEMOVE, 40, RowY(4));
  // The range is heard row by row; the row selected before it goes once the range outnumbers it.
  EXPECT_EQ(g_heard, (std::vector<std::uint64_t>{2, 3, 4, 5, 1002}));
  EXPECT_EQ(Refreshes(), 0) << "held while the marquee crosses the columns";
  Mouse(zwin::WM_LBUTTONUP, 40, RowY(4));
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_EQ(list_.TrackedCount(), 3u);
  EXPECT_EQ(list_.FirstTrackedRowIndex(), 2);
}

TEST_F(ResultListWindowTest, DeletingTheSelectionKeepsTheOtherRowsAndTheKeyCounter) {
  Fill(4);
  Click(20, RowY(1));
  list_.DeleteSelectedRows();
  EXPECT_EQ(Count(), 3);
  EXPECT_TRUE(Marked().empty());
  EXPECT_EQ(list_.KeyCounter(), 4u);
  EXPECT_EQ(list_.NextKey(), 5u);
  EXPECT_FALSE(list_.WithinColumns(160));
  EXPECT_TRUE(list_.WithinColumns(159));
  EXPECT_EQ(list_.ItemCount(), 3);
}

}  // namespace
