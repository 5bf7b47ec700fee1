// A list view that keeps its items (no LVS_OWNERDATA): insertion, texts per column, data,
// deletion with its notifications, callback texts asked of the parent, ranges selected item by
// item; an owner-data list refuses insertions.
#include "platform/mfc/afxcmn.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// What the parent heard during one test. Text requests are counted apart from the notes, so a test
// can show that painting asked for nothing.
struct Heard {
  std::vector<std::pair<UINT, int>> notes;  // code, item
  int asked = 0;
};
// Points at the running test's record and is null between tests, when the window procedure falls
// back to default handling.
Heard* gHeard = nullptr;

LRESULT KeptParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_NOTIFY || !gHeard) return DefWindowProcW(hwnd, message, wParam, lParam);
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr->code == LVN_GETDISPINFOW) {
    auto* d = reinterpret_cast<NMLVDISPINFOW*>(lParam);
    ++gHeard->asked;
    std::u16string t = u"asked" + Utf16FromUtf8(std::to_string(d->item.iItem));
    std::copy_n(t.c_str(), t.size() + 1, d->item.pszText);
    return 0;
  }
  // The item is read only for codes known to carry the list view structure. Other notifications
  // may point at something shorter or laid out differently, so they are noted with -1.
  bool listView = hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_INSERTITEM || hdr->code == LVN_DELETEITEM ||
                  hdr->code == LVN_DELETEALLITEMS;
  gHeard->notes.push_back({hdr->code, listView ? reinterpret_cast<NMLISTVIEW*>(lParam)->iItem : -1});
  // The zero also answers LVN_DELETEALLITEMS, and it tells the list to go on and announce each
  // item it deletes.
  return 0;
}

// Fixture for a list that stores its own items in two columns of 150. The record is a member, so
// each test starts with an empty one.
class KeptItemsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    static bool registered = [] {
      WNDCLASSW wc;
      wc.lpfnWndProc = &KeptParentProc;
      wc.lpszClassName = u"ZwinKeptParent";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // Connected before the windows exist, so that notifications sent while the list is being built
    // are recorded too.
    gHeard = &heard;
    parent_ = CreateWindowExW(0, u"ZwinKeptParent", u"parent", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_TRUE(list_.Create(WS_VISIBLE | WS_CHILD | LVS_REPORT, RECT{0, 0, 400, 300}, CWnd::FromHandle(parent_), 78));
    list_.InsertColumn(0, u"Name", LVCFMT_LEFT, 150);
    list_.InsertColumn(1, u"Value", LVCFMT_LEFT, 150);
  }
  void TearDown() override {
    list_.DestroyWindow();
    DestroyWindow(parent_);
    // Cleared only after both windows are gone, since their destruction can still send
    // notifications into the record, which dies with the fixture.
    gHeard = nullptr;
    WindowTest::TearDown();
  }
  int Count(UINT code) const {
    int n = 0;
    for (auto& [c, i] : heard.notes) n += c == code;
    return n;
  }
  void Paint() {
    InvalidateRect(list_, nullptr, TRUE);
    UpdateWindow(list_);
  }
  Heard heard;
  HWND parent_ = nullptr;
  CListCtrl list_;
};

TEST_F(KeptItemsTest, ItemsKeepTheirTextsDataAndOrder) {
  // The second insertion at 0 pushes beta to row 1, and index 99 is cut down to the end, row 2.
  EXPECT_EQ(list_.InsertItem(0, u"beta"), 0);
  EXPECT_EQ(list_.InsertItem(0, u"alpha"), 0);
  EXPECT_EQ(list_.InsertItem(99, u"gamma"), 2);  // past the end: appended
  EXPECT_EQ(list_.GetItemCount(), 3);
  EXPECT_TRUE(list_.SetItemText(1, 1, u"2.5"));
  EXPECT_TRUE(list_.SetItemData(2, 42));
  EXPECT_EQ(list_.GetItemText(0, 0), u"alpha");
  EXPECT_EQ(list_.GetItemText(1, 0), u"beta");
  EXPECT_EQ(list_.GetItemText(1, 1), u"2.5");
  EXPECT_EQ(list_.GetItemText(2, 1), u"");
  EXPECT_EQ(list_.GetItemData(2), 42);
  EXPECT_EQ(Count(LVN_INSERTITEM), 3);
  // Painting reads the kept texts: the parent is asked nothing.
  Paint();
  EXPECT_EQ(heard.asked, 0);
  // The rows below move up with all they hold: the value 42 set on row 2 is found on row 1
  // afterwards.
  EXPECT_TRUE(list_.DeleteItem(0));
  EXPECT_EQ(Count(LVN_DELETEITEM), 1);
  EXPECT_EQ(list_.GetItemText(0, 0), u"beta");
  EXPECT_EQ(list_.GetItemData(1), 42);
  // Bad items and columns answer -1 or FALSE and change nothing.
  EXPECT_FALSE(list_.DeleteItem(5));
  EXPECT_FALSE(list_.SetItemText(0, 7, u"x"));
  EXPECT_FALSE(list_.SetItemText(-1, 0, u"x"));
  // An insertion makes a whole item, so a request that names sub-item 1 is refused and the count
  // stays 2.
  LVITEMW sub;
  sub.mask = LVIF_TEXT;
  sub.iItem = 0;
  sub.iSubItem = 1;
  EXPECT_EQ(list_.InsertItem(&sub), -1);
  EXPECT_EQ(list_.GetItemCount(), 2);
  EXPECT_TRUE(list_.DeleteAllItems());
  EXPECT_EQ(list_.GetItemCount(), 0);
  EXPECT_EQ(Count(LVN_DELETEALLITEMS), 1);
  // One from the single deletion above and two for the items that were left.
  EXPECT_EQ(Count(LVN_DELETEITEM), 3);  // the parent did not answer LVN_DELETEALLITEMS with TRUE
}

TEST_F(KeptItemsTest, CallbackTextsAreAskedOfTheParent) {
  // The constant is a marker in place of a text: the list keeps no string and asks the parent
  // whenever it needs one.
  list_.InsertItem(0, LPSTR_TEXTCALLBACKW);
  list_.InsertItem(1, u"kept");
  EXPECT_EQ(list_.GetItemText(0, 0), u"asked0");
  EXPECT_EQ(list_.GetItemText(1, 0), u"kept");
  // Reading the text above already asked once, so the counter starts again before painting.
  heard.asked = 0;
  Paint();
  EXPECT_EQ(heard.asked, 1);  // item 0's first column only
}

TEST_F(KeptItemsTest, ColumnsInsertedAndDeletedMoveTheTexts) {
  list_.InsertItem(0, u"a");
  list_.SetItemText(0, 1, u"b");
  // The new column 1 is empty and moves b to column 2. Deleting column 0 then brings it back to
  // column 1, so texts follow their column and not its number.
  list_.InsertColumn(1, u"New", LVCFMT_LEFT, 50);
  EXPECT_EQ(list_.GetItemText(0, 1), u"");
  EXPECT_EQ(list_.GetItemText(0, 2), u"b");
  list_.DeleteColumn(0);
  EXPECT_EQ(list_.GetItemText(0, 1), u"b");
}

TEST_F(KeptItemsTest, AShiftClickRangeChangesItemByItem) {
  for (int i = 0; i < 6; ++i) list_.InsertItem(i, u"row");
  RECT r;
  r.left = LVIR_BOUNDS;
  SendMessageW(list_, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  POINT one{20, (r.top + r.bottom) / 2};
  SendMessageW(list_, LVM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&r));
  POINT four{20, (r.top + r.bottom) / 2};
  ClientToScreen(list_, &one);
  ClientToScreen(list_, &four);
  input::Click(input::Button::kLeft, one);
  input::KeyDown(VK_SHIFT);
  input::Click(input::Button::kLeft, four);
  input::KeyUp(VK_SHIFT);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  // A list that keeps its items reports no range, unlike an owner-data list. Rows 2, 3 and 4 must
  // each have a change of their own; row 1 was selected by the first click.
  EXPECT_EQ(Count(LVN_ODSTATECHANGED), 0);
  EXPECT_EQ(list_.GetSelectedCount(), 4u);
  for (int i : {2, 3, 4}) {
    bool changed = false;
    for (auto& [c, item] : heard.notes) changed |= c == LVN_ITEMCHANGED && item == i;
    EXPECT_TRUE(changed) << i;
  }
}

TEST_F(KeptItemsTest, AnOwnerDataListRefusesInsertions) {
  CListCtrl owner;
  ASSERT_TRUE(owner.Create(WS_CHILD | LVS_REPORT | LVS_OWNERDATA, RECT{0, 0, 100, 100}, CWnd::FromHandle(parent_), 79));
  // The parent owns the data, so there is nothing to insert or delete; the number of items is set
  // by SetItemCountEx alone.
  EXPECT_EQ(owner.InsertItem(0, u"x"), -1);
  EXPECT_TRUE(owner.SetItemCountEx(5, 0));
  EXPECT_EQ(owner.GetItemCount(), 5);
  EXPECT_FALSE(owner.DeleteItem(0));
  owner.DestroyWindow();
}

}  // namespace
}  // namespace zkeltest
