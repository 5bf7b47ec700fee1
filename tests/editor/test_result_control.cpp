// The results list's rows, keys, limits, columns, sorting, tree and clipboard text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/results/result_control.h"
#include "platform/ui/message_box.h"

namespace {

using Texts = std::vector<std::u16string>;

// A flat list with n level-0 columns named c0.. of width 60.
void Columns(CResultControl& c, int n, bool tree = false) {
  // The columns are set inside an update bracket, which Update() closes. With tree set, column i
  // gets level i, so c0 belongs to top-level rows and c1 to their children. Names use one digit,
  // which suits up to ten columns.
  c.IncrementUpdateCount();
  c.SetColumnCount(n);
  for (int i = 0; i < n; ++i) c.SetColumn(i, tree ? i : 0, i, u"c" + std::u16string(1, char16_t(u'0' + i)), 60, true);
  c.Update();
}

// Reads through the displayed rows, so the result reflects sorting, the row limit and which
// children are expanded, unlike TopLevelRows().
std::vector<std::u16string> FirstCells(const CResultControl& c) {
  std::vector<std::u16string> out;
  for (std::int64_t i = 0; i < c.DisplayedCount(); ++i) out.push_back(c.CellText(i, 0));
  return out;
}

TEST(ResultControlRows, KeysAndDeletion) {
  CResultControl c;
  Columns(c, 2);
  // A refused insert returns 0 and uses up no key, so the first real row still gets key 1.
  EXPECT_EQ(c.InsertRow(1, {u"orphan"}, nullptr, 0), 0u);  // a child with no top-level row
  EXPECT_EQ(c.KeyCounter(), 0u);
  EXPECT_EQ(c.InsertRow(0, {u"a"}, nullptr, 0), 1u);
  const std::uint64_t child = c.InsertRow(1, {u"a1"}, nullptr, 0);
  EXPECT_EQ(c.InsertRow(0, {u"b"}, nullptr, 0), 3u);
  EXPECT_EQ(c.DisplayedCount(), 2);  // no level-1 column: the child does not show
  c.DeleteRow(999);
  EXPECT_EQ(c.TopLevelCount(), 2);
  // Deleting by the child's key takes its whole top-level row along: "a" goes and "b" remains.
  c.DeleteRow(child);
  ASSERT_EQ(c.TopLevelCount(), 1);
  EXPECT_EQ(c.TopLevelRows().front().cells[0], u"b");
  c.ClearRows();
  EXPECT_EQ(c.TopLevelCount(), 0);
  // Clearing also restarts the keys, so a key kept from before ClearRows() can match a different
  // row afterwards.
  EXPECT_EQ(c.InsertRow(0, {u"x"}, nullptr, 0), 1u);
}

struct LimitCase {
  const char* what;
  bool queued;
  std::int64_t maximum;
  int before;      // rows inserted before
  int inBracket;   // rows inserted in one bracket afterwards
  std::vector<std::u16string> expected;
};

TEST(ResultControlRows, RowLimit) {
  // In the second case rows 1 and 2 fill the maximum, then 3 and 4 arrive in one bracket and just
  // row 1 is removed, leaving three rows over a maximum of 2. The empty list in the queued case is
  // not compared; that branch checks counts and keys.
  const LimitCase cases[] = {
      {"third removes the oldest", false, 2, 3, 0, {u"2", u"3"}},
      {"a bracket removes only the oldest", false, 2, 2, 2, {u"2", u"3", u"4"}},
      {"queued 26th drops the first", true, 25, 26, 0, {}},
  };
  for (const LimitCase& lc : cases) {
    SCOPED_TRACE(lc.what);
    CResultControl c;
    Columns(c, 1);
    if (lc.queued) c.m_insertionMode = CResultControl::kFlushAllowed;
    std::int64_t m = lc.maximum;
    c.SetMaxRows(m);
    int n = 0;
    for (int i = 0; i < lc.before; ++i) c.InsertRow(0, {std::u16string(u"") + char16_t(u'1' + n++)}, nullptr, 0);
    c.IncrementUpdateCount();
    for (int i = 0; i < lc.inBracket; ++i) c.InsertRow(0, {std::u16string(u"") + char16_t(u'1' + n++)}, nullptr, 0);
    c.Update();
    if (lc.queued) {
      EXPECT_EQ(c.QueuedCount(), 25);
      // The oldest queued row was dropped and the remaining ones keep their keys, so the front is
      // now key 2.
      EXPECT_EQ(c.QueuedRows().front().key, 2u);
      c.FlushQueuedRows();  // as at window creation
      EXPECT_EQ(c.DisplayedCount(), 25);
    } else {
      EXPECT_EQ(FirstCells(c), lc.expected);
    }
  }
}

TEST(ResultControlRows, MaximumSettings) {
  CResultControl c;
  Columns(c, 1);
  for (int i = 0; i < 600; ++i) c.InsertRow(0, {u"r"}, nullptr, 0);
  EXPECT_EQ(c.DisplayedCount(), 600);  // no limit at construction
  c.ClearRows();
  std::int64_t ten = 10;
  c.SetMaxRows(ten);
  for (int i = 1; i <= 5; ++i) c.InsertRow(0, {std::u16string(1, char16_t(u'0' + i))}, nullptr, 0);
  std::int64_t three = 3;
  // Lowering the limit trims the existing rows at once, oldest first: five rows become 3, 4 and 5.
  c.SetMaxRows(three);
  EXPECT_EQ(FirstCells(c), (Texts{u"3", u"4", u"5"}));
  std::int64_t minusOne = -1;
  // A limit of -1 is replaced by 500, which differs from the unlimited state a new list starts in.
  c.SetMaxRows(minusOne);
  EXPECT_EQ(c.MaxRows(), 500);
  CResultControl q;
  q.m_insertionMode = CResultControl::kFlushAllowed;
  // Queued rows are also unlimited until a maximum is set.
  for (int i = 0; i < 40; ++i) q.InsertRow(0, {u"q"}, nullptr, 0);
  EXPECT_EQ(q.QueuedCount(), 40);
}

TEST(ResultControlColumns, CellsAndWidths) {
  CResultControl c;
  Columns(c, 3);
  c.InsertRow(0, {u"a"}, nullptr, 0);
  c.InsertRow(0, {u"x", u"y", u"z", u"extra"}, nullptr, 0);
  // The first row has one cell for three columns; a missing cell reads as empty text. Surplus
  // cells, as in the second row, are kept.
  EXPECT_EQ(c.CellText(0, 1), u"");
  EXPECT_EQ(c.TopLevelRows().back().cells.size(), 4u);
  c.ApplySettings(u"-1;0;-1;", true);
  ASSERT_EQ(c.DisplayedColumnCount(), 2);
  // CellText() counts displayed columns: with c1 hidden, column 1 is c2 and yields "z". The stored
  // cells keep their original positions.
  EXPECT_EQ(c.CellText(1, 1), u"z");
  EXPECT_EQ(c.TopLevelRows().back().cells[1], u"y");  // still stored
  c.ApplySettings(u"5;", true);  // fewer widths than records: ignored
  EXPECT_EQ(c.Columns()[0].width, -1);
  char16_t buffer[3];
  c.FillCell(1, 1, buffer, 3);
  EXPECT_EQ(std::u16string(buffer), u"z");
  // With every column hidden no row is displayed, though both rows are still stored.
  c.ApplySettings(u"0;0;0;", true);
  EXPECT_FALSE(c.HeaderShown());
  EXPECT_EQ(c.DisplayedCount(), 0);
}

TEST(ResultControlSort, NumbersBeforeWordsAndReverse) {
  CResultControl c;
  Columns(c, 1);
  for (const char16_t* t : {u"10", u"9", u"abc", u""}) c.InsertRow(0, {t}, nullptr, 0);
  c.SortByColumn(0);
  // Numbers compare by value, so 9 comes before 10, with empty text ahead of them and words after.
  // Sorting the same column again reverses the order.
  EXPECT_EQ(FirstCells(c), (Texts{u"", u"9", u"10", u"abc"}));
  c.SortByColumn(0);
  EXPECT_EQ(FirstCells(c), (Texts{u"abc", u"10", u"9", u""}));
  c.InsertRow(0, {u"1"}, nullptr, 0);
  EXPECT_EQ(FirstCells(c).back(), u"1");  // appended at the end
  c.ApplySettings(u"60;", true);
  c.InsertRow(1, {u"child"}, nullptr, 0);
  c.DeleteRow(999);  // nothing erased: the order stays
  // Key 1 is the "10" row. Erasing it rebuilds the display and the sorted order is lost, whereas
  // the unknown key before it changed nothing.
  c.DeleteRow(1);    // a rebuild restores the insertion order
  EXPECT_EQ(FirstCells(c), (Texts{u"9", u"abc", u"", u"1"}));
}

TEST(ResultControlTree, ChildShownByThePlusIcon) {
  CResultControl c;
  c.SetIcons(1);
  Columns(c, 2, true);
  c.InsertRow(0, {u"top", u""}, nullptr, 0);
  c.InsertRow(1, {u"", u"child"}, nullptr, 0);
  ASSERT_EQ(c.DisplayedCount(), 1);
  // Image 2 marks a collapsed row with children and 1 an expanded one; -1 means the cell has no
  // icon.
  EXPECT_EQ(c.CellImage(0, 0), 2);
  EXPECT_EQ(c.CellImage(0, 1), -1);
  EXPECT_TRUE(c.ClickIcon(0, 0));
  ASSERT_EQ(c.DisplayedCount(), 2);
  EXPECT_EQ(c.CellText(1, 1), u"child");
  EXPECT_EQ(c.CellImage(0, 0), 1);
  c.ClickIcon(0, 0);
  EXPECT_EQ(c.DisplayedCount(), 1);
}

TEST(ResultControlClipboard, TextOfRows) {
  CResultControl c;
  Columns(c, 3);
  EXPECT_EQ(c.SelectionText(false), u"");
  // The argument asks for the header line, which is written even when there are no rows.
  EXPECT_EQ(c.SelectionText(true), u"c0\tc1\tc2\r\n");
  c.InsertRow(0, {u"a", u"", u"c"}, nullptr, 0);
  c.InsertRow(0, {u"d", u"e", u"f"}, nullptr, 0);
  // With nothing selected all rows are copied. The empty cell keeps its tab, so the columns stay
  // aligned when pasted.
  EXPECT_EQ(c.SelectionText(false), u"a\t\tc\r\nd\te\tf\r\n");
  c.SetItemSelected(1, true);
  EXPECT_EQ(c.SelectionText(false), u"d\te\tf\r\n");
  c.ApplySettings(u"60;0;60;", true);
  // Hidden columns are left out of both header and rows, and the selection of the second row
  // survives the new widths.
  EXPECT_EQ(c.SelectionText(true), u"c0\tc2\r\nd\tf\r\n");
  // An accented name shows that the text reaches the clipboard as UTF-16 without loss.
  c.SetColumn(0, 0, 0, u"\u00e9t\u00e9", 60, true);
  c.CopySelectionToClipboard(true);
  ASSERT_TRUE(zwin::OpenClipboard(nullptr));
  zwin::HANDLE h = zwin::GetClipboardData(zwin::CF_UNICODETEXT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(zwin::GlobalLock(h))), u"\u00e9t\u00e9\tc2\r\nd\tf\r\n");
  // The handle still belongs to the clipboard, so it is unlocked but not freed.
  zwin::GlobalUnlock(h);
  zwin::CloseClipboard();
  zwin::HoldClipboardForTest(true);
  c.CopySelectionToClipboard(false);  // dropped silently
  // The hold is released again so that it does not outlast this test.
  zwin::HoldClipboardForTest(false);
}

TEST(ResultControlCommands, DeleteSelectedAndDeleteAll) {
  CResultControl c;
  c.SetIcons(1);
  Columns(c, 2, true);
  c.InsertRow(0, {u"t1"}, nullptr, 0);
  c.InsertRow(1, {u"", u"k"}, nullptr, 0);
  c.InsertRow(0, {u"t2"}, nullptr, 0);
  c.ClickIcon(0, 0);
  ASSERT_EQ(c.DisplayedCount(), 3);
  c.DeselectAllRows();
  c.SetItemSelected(1, true);  // the child
  // Deleting a selected child removes its top-level row as well, so t1 and k both go.
  c.DeleteSelectedRows();
  EXPECT_EQ(FirstCells(c), (Texts{u"t2"}));
  c.DeleteAll();
  EXPECT_EQ(c.KeyCounter(), 0u);
  c.InsertRow(0, {u"n"}, nullptr, 0);
  c.DeleteRow(1);
  // DeleteAll() resets the key counter when it has rows to remove, but not on an empty list;
  // ClearRows() resets it in both situations.
  c.DeleteAll();  // an empty list: the counter stays
  EXPECT_EQ(c.KeyCounter(), 1u);
  c.ClearRows();
  EXPECT_EQ(c.KeyCounter(), 0u);
  c.InsertRow(0, {u"a"}, nullptr, 0);
  c.InsertRow(0, {u"b"}, nullptr, 0);
  c.SelectAllRows();
  EXPECT_EQ(c.SelectedCount(), 2);
}

// The hooks are plain functions, so they record into a global. Adding 1000 or 2000 to the key
// tells the event kinds apart as long as keys stay below 1000.
std::vector<std::uint64_t> g_events;
void OnSelected(std::uint64_t key, CResultControl*, void*) { g_events.push_back(key); }
void OnDeselected(std::uint64_t key, CResultControl*, void*) { g_events.push_back(1000 + key); }
void OnRemoved(std::uint64_t key, CResultControl*, void*) { g_events.push_back(2000 + key); }

TEST(ResultControlHooks, TrackedRowsAndRemoval) {
  // The event list is shared by the whole file, so it has to start empty.
  g_events.clear();
  CResultControl c;
  Columns(c, 1);
  for (int i = 0; i < 3; ++i) c.InsertRow(0, {u"r"}, nullptr, 0);
  c.SetItemSelected(0, true);  // no hook: nothing tracked
  EXPECT_EQ(c.TrackedCount(), 0u);
  c.SetItemSelected(0, false);
  c.SetRowSelectedHook(&OnSelected);
  c.SetRowDeselectedHook(&OnDeselected);
  c.SetRowRemovedHook(&OnRemoved);
  c.SetItemSelected(1, true);
  c.SetItemSelected(2, true);
  EXPECT_EQ(c.TrackedCount(), 2u);
  EXPECT_EQ(c.FirstTrackedRowIndex(), 1);
  c.DeleteRow(2);
  // Items 1 and 2 are keys 2 and 3. Deleting the selected key 2 reports its deselection before its
  // removal, so a hook hears of the lost selection first.
  EXPECT_EQ(g_events, (std::vector<std::uint64_t>{2, 3, 1002, 2002}));
  c.ClearRows();
  EXPECT_EQ(c.TopLevelCount(), 0);
  // Clearing the list also reports removals, ending with key 3.
  EXPECT_EQ(g_events.back(), 2003u);
}

}  // namespace
