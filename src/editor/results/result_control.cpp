/*
 * Keeps the rows and columns of a results list and mirrors them into a list view when there is
 * one. Rows live in m_rows or wait in m_queued until FlushQueuedRows; m_displayed points to the
 * rows that show, and the list view's item numbers are indexes into it. Inside an
 * IncrementUpdateCount/Update bracket a deletion from m_rows only marks the row, and the outermost
 * Update rebuilds the columns first and then the rows. Selection is held in each row's state, and
 * m_tracked holds the addresses of reported rows, so an erased row must leave both m_displayed and
 * m_tracked.
 */
#include "editor/results/result_control.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "editor/core/display_buffer.h"
#include "editor/core/editor_state.h"
#include "editor/core/window_scope.h"
#include "editor/results/field_splitter.h"
#include "platform/ui/message_box.h"
#include "platform/ui/scroll.h"

namespace {

// CellText returns this by reference, so it has to outlive the call; a local empty string would
// not.
const std::u16string kEmptyCell;

// The standard conversions read narrow text; cells and widths are wide. Characters outside ASCII
// end a number anyway.
std::string Narrow(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  // A plain cast would keep just the low byte and could invent digits: U+0135 would become 0x35,
  // the character '5'. The replacement 0x7f stops strtol and strtod instead.
  for (char16_t ch : text) out.push_back(ch < 0x80 ? static_cast<char>(ch) : '\x7f');
  return out;
}

// Accepts digits, a leading minus and points that are neither first nor last: "-5" and "1.5" pass,
// ".5", "5." and "+5" do not. An empty text passes too, and CompareRows then reads it as 0.
bool IsNumericText(const std::u16string& t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char16_t ch = t[i];
    if (ch >= u'0' && ch <= u'9') continue;
    if (ch == u'.' && i != 0 && i + 1 != t.size()) continue;
    if (ch == u'-' && i == 0) continue;
    return false;
  }
  return true;
}

// Visits the row before its children and stops at the first match. A callback that returns false
// throughout turns the search into a walk over the whole subtree, which is how RefreshRows uses
// it.
template <class F>
bool FindInSubtree(ResultListRow& row, F&& match) {
  if (match(row)) return true;
  for (ResultListRow& c : row.children)
    if (FindInSubtree(c, match)) return true;
  return false;
}

}  // namespace

// ---- Brackets -------------------------------------------------------------------------------------

void CResultControl::Update() {
  // The work is done while the depth is still 1. RebuildColumns therefore does not refresh the
  // rows itself, and a changed deepest level is passed on through m_rowsChanged, so that the rows
  // are refreshed once.
  if (m_updateDepth == 1) {
    if (m_columnsChanged) {
      const std::int64_t before = m_deepest;
      RebuildColumns();
      if (m_deepest != before) m_rowsChanged = true;
    }
    if (m_rowsChanged || m_clearPending || m_expansionChanged) RefreshRows();
    // Cleared only after RefreshRows, which reads m_clearPending, m_columnsChanged and
    // m_expansionChanged to choose what it erases and whether it rebuilds.
    m_columnsChanged = m_rowsChanged = m_clearPending = m_expansionChanged = false;
  }
  if (m_updateDepth > 0) --m_updateDepth;
}

// ---- Columns --------------------------------------------------------------------------------------

void CResultControl::SetColumnCount(std::int64_t count) {
  m_columns.resize(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
}

void CResultControl::SetColumn(std::int64_t record, std::int32_t level, std::int32_t id, const std::u16string& name,
                               std::int32_t width, bool rebuild) {
  if (record < 0 || record >= static_cast<std::int64_t>(m_columns.size())) return;
  ResultListColumn& c = m_columns[static_cast<std::size_t>(record)];
  c.name = name;
  c.id = id;
  c.level = level;
  c.width = width;
  c.visible = 1;
  if (m_updateDepth == 0) {
    RebuildColumns();
    return;
  }
  m_columnsChanged = rebuild;
  // Each such call adds one "name;" to the list that BuildColumnsFromNames later splits, so two
  // calls can leave "Name;Size;", which gives two columns.
  if (!rebuild) m_columnNames += name + u";";
}

void CResultControl::SetColumnFlag(std::int64_t record, std::uint8_t visible) {
  if (record >= 0 && record < static_cast<std::int64_t>(m_columns.size()))
    m_columns[static_cast<std::size_t>(record)].visible = visible;
}

// Takes one width per column from a text such as "80;120;". Fewer widths than columns leave
// everything as it was, and surplus ones are ignored, unless there are no columns yet: then one
// visible column is made per width. An item that does not start with a number gives width 0.
void CResultControl::ApplySettings(const char16_t* widths, bool rebuild) {
  CWideStringSplitter items(widths, u';');
  items.SetBase(0);
  const std::int64_t n = items.GetCount();
  if (n < static_cast<std::int64_t>(m_columns.size())) return;
  if (m_columns.empty()) {
    m_columns.resize(static_cast<std::size_t>(n));
    for (ResultListColumn& c : m_columns) c.visible = 1;
  }
  for (std::int64_t i = 0; i < n && i < static_cast<std::int64_t>(m_columns.size()); ++i) {
    const std::string text = Narrow(items.GetField(i));
    const long value = std::strtol(text.c_str(), nullptr, 10);
    m_columns[static_cast<std::size_t>(i)].width =
        static_cast<std::int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
  }
  if (rebuild) RebuildColumns();
}

// Numbers the displayed columns from 0 and maps each number to its record in m_columns: of three
// records with the second one hidden, the map is 0, 2. It also notes the deepest level and the
// first displayed column of each level, which CellImage needs to place the icons.
void CResultControl::RebuildColumns() {
  const std::int64_t before = m_deepest;
  // Stays at -1 when no column is displayed. AppendVisible then rejects even rows of level 0, so
  // the list is empty.
  m_deepest = -1;
  m_columnMap.SetSize(0, true, false);
  m_firstColumnOfLevel.clear();
  for (std::size_t r = 0; r < m_columns.size(); ++r) {
    const ResultListColumn& c = m_columns[r];
    if (!c.Displayed()) continue;
    const std::int64_t d = m_columnMap.GetSize();
    m_columnMap.SetSize(d + 1);
    m_columnMap[d] = static_cast<std::int64_t>(r);
    const std::int64_t level = c.level < 0 ? 0 : c.level;
    if (level > m_deepest) m_deepest = level;
    // Levels may be skipped: with columns of levels 0 and 2, the entry for level 1 keeps -1,
    // meaning that no column has it.
    if (static_cast<std::int64_t>(m_firstColumnOfLevel.size()) < m_deepest + 1)
      m_firstColumnOfLevel.resize(static_cast<std::size_t>(m_deepest + 1), -1);
    std::int64_t& first = m_firstColumnOfLevel[static_cast<std::size_t>(level)];
    if (first == -1 || first > d) first = d;
  }
  if (HasList()) {
    m_list.SetRedraw(zwin::FALSE);
    // The remaining columns move up after each deletion, so column 0 is deleted until the call
    // fails.
    while (m_list.DeleteColumn(0)) {
    }
    for (std::int64_t d = 0; d < m_columnMap.GetSize(); ++d) {
      const ResultListColumn& c = m_columns[static_cast<std::size_t>(m_columnMap[d])];
      m_list.InsertColumn(static_cast<int>(d), c.name.c_str(), zwin::LVCFMT_LEFT, c.width);
    }
    // The header is shown only while there is at least one column to head.
    if (m_columnMap.GetSize() > 0)
      m_list.ModifyStyle(zwin::LVS_NOCOLUMNHEADER, 0);
    else
      m_list.ModifyStyle(0, zwin::LVS_NOCOLUMNHEADER);
    AutoSizeColumns();
    m_list.Invalidate();
    m_list.SetRedraw(zwin::TRUE);
  }
  // Outside a bracket a change of the deepest level changes which rows show.
  if (m_updateDepth == 0 && m_deepest != before) RefreshRows(true);
}

// Makes m_columns match the collected names. Columns that already existed get just the new name
// and keep their level, id and width; added ones start visible at level 0.
void CResultControl::BuildColumnsFromNames() {
  m_deepest = 0;
  CWideStringSplitter names(m_columnNames.c_str(), u';');
  names.SetBase(0);
  const std::int64_t n = names.GetCount();
  const std::size_t old = m_columns.size();
  if (static_cast<std::int64_t>(old) != n) m_columns.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    ResultListColumn& c = m_columns[static_cast<std::size_t>(i)];
    c.name = names.GetField(i);
    if (static_cast<std::size_t>(i) >= old) {
      c.level = 0;
      c.id = 0;
      c.visible = 1;
      // An estimate for use without a list view: a name of 4 characters gives 8 * 4 + 12 = 44.
      c.width = static_cast<std::int32_t>(8 * c.name.size() + 12);
      // The list view measures the header itself: the column is inserted, sized to its title, read
      // and taken out again. The lasting columns are inserted by RebuildColumns.
      if (HasList()) {
        m_list.InsertColumn(static_cast<int>(i), c.name.c_str());
        m_list.SetColumnWidth(static_cast<int>(i), zwin::LVSCW_AUTOSIZE_USEHEADER);
        c.width = m_list.GetColumnWidth(static_cast<int>(i));
        m_list.DeleteColumn(static_cast<int>(i));
      }
    }
  }
}

// ---- Rows -----------------------------------------------------------------------------------------

std::uint64_t CResultControl::InsertRow(std::uint64_t level, const std::vector<std::u16string>& texts, void* data,
                                        std::int64_t tag) {
  // The mode decides where the row goes: straight into m_rows, or to the end of m_queued. A
  // refused row returns 0 before a key is drawn or anything is deselected.
  const bool atOnce = (m_insertionMode & kInsertAtOnce) != 0;
  if (level > 0) {
    // A deeper row hangs below the newest top-level row: without one it is refused.
    bool parent = !m_rows.empty();
    if (!atOnce)
      parent = parent || std::any_of(m_queued.begin(), m_queued.end(), [](const ResultListRow& r) { return r.level == 0; });
    if (!parent) return 0;
  }
  ResultListRow row;
  row.key = NextKey();
  row.tag = tag;
  row.data = data;
  row.level = level;
  row.cells = texts;
  // Short rows are padded with empty cells to the column count; surplus cells are kept, and
  // CellText reaches a cell only through a column's record number.
  if (row.cells.size() < m_columns.size()) row.cells.resize(m_columns.size());
  const std::uint64_t key = row.key;
  if (m_trackedCount > 0) DeselectAllRows();
  // The bracket makes DeleteRow merely mark a full list's oldest row, so that its removal and the
  // new row reach the list view in one refresh.
  IncrementUpdateCount();
  if (atOnce) {
    if (m_maxRows != -1 && TopLevelCount() == m_maxRows && !m_rows.empty()) DeleteRow(m_rows.front().key);
    AddToList(std::move(row));
  } else {
    if (m_maxRows != -1 && QueuedCount() == m_maxRows && !m_queued.empty()) DeleteRow(m_queued.front().key);
    m_queued.push_back(std::move(row));
  }
  Update();
  return key;
}

// Builds the cells from a ";"-separated text: "a;;b" gives "a", an empty cell and "b", and a
// closing ";" adds no cell. A null text gives a row whose cells are all empty.
std::uint64_t CResultControl::InsertRowFromText(std::uint64_t level, const char16_t* text, void* data, std::int64_t tag) {
  CWideStringSplitter fields(text, u';');
  fields.SetBase(0);
  std::vector<std::u16string> texts;
  texts.reserve(static_cast<std::size_t>(fields.GetCount()));
  for (std::int64_t i = 0; i < fields.GetCount(); ++i) texts.emplace_back(fields.GetField(i));
  return InsertRow(level, texts, data, tag);
}

void CResultControl::AddToList(ResultListRow&& row) {
  if (row.level == 0) {
    m_rows.push_back(std::move(row));
    // Counts the top-level rows added since the last refresh, so that RefreshRows can append just
    // these to m_displayed.
    ++m_appended;
  } else {
    if (m_rows.empty()) return;
    // Outside tree mode there are no icons to open a row with, so children are attached as
    // expanded.
    AttachChildRow(m_rows.back(), std::move(row), !TreeMode());
  }
  m_rowsChanged = true;
}

// Starts at the top-level row and follows the last child at each step until it finds where the row
// belongs. The expansion bits of the row it ends at say which child levels are open: bit b covers
// the step from level b to b + 1.
void CResultControl::AttachChildRow(ResultListRow& top, ResultListRow&& row, bool expanded) {
  const std::uint64_t k = row.level;
  ResultListRow* p = &top;
  bool ownBit = false;
  for (;;) {
    if (p->level + 1 == k) break;
    // This ends the walk where a level is skipped. A level 2 row under a childless level 0 row is
    // attached directly to it, and both bit 1 and the parent's own bit 0 are set, because
    // AppendVisible checks both.
    if (p->children.empty() || p->children.back().level == k) {
      ownBit = true;
      break;
    }
    p = &p->children.back();
  }
  if (p->expansion.size() < k) p->expansion.resize(static_cast<std::size_t>(k), false);
  p->expansion[static_cast<std::size_t>(k - 1)] = expanded;
  if (ownBit) {
    if (p->expansion.size() <= p->level) p->expansion.resize(static_cast<std::size_t>(p->level + 1), false);
    p->expansion[static_cast<std::size_t>(p->level)] = expanded;
  }
  p->children.push_back(std::move(row));
}

// Deletes the whole top-level row that contains the key, even when the key is a child's. Such a
// row is only marked here, and RefreshRows erases it, at once or when the bracket ends; a queued
// row is erased right away.
void CResultControl::DeleteRow(std::uint64_t key) {
  bool found = false;
  for (ResultListRow& top : m_rows) {
    if (!FindInSubtree(top, [key](const ResultListRow& r) { return r.key == key; })) continue;
    // Taking out an earlier mark keeps each row in the list once. A second entry would make
    // RefreshRows use a pointer to a row it has already erased.
    m_removal.erase(std::remove(m_removal.begin(), m_removal.end(), &top), m_removal.end());
    m_removal.push_back(&top);
    found = true;
    break;
  }
  if (!found) {
    for (auto it = m_queued.begin(); it != m_queued.end(); ++it) {
      if (it->key != key) continue;
      // Key and data are copied first because the hook is called after the row is gone.
      const std::uint64_t k = it->key;
      void* data = it->data;
      m_queued.erase(it);
      if (m_removedHook) m_removedHook(k, this, data);
      break;
    }
  }
  if (m_updateDepth == 0)
    RefreshRows();
  else
    m_rowsChanged = true;
}

void CResultControl::DeleteRowsByData(void* data) { DeleteRowsByData(std::vector<void*>{data}); }

void CResultControl::DeleteRowsByData(const std::vector<void*>& values) {
  IncrementUpdateCount();
  // Keys are collected before anything is deleted, since DeleteRow erases queued rows immediately
  // and would disturb the lists being searched.
  std::vector<std::uint64_t> keys;
  for (void* value : values) {
    auto collect = [&](std::list<ResultListRow>& rows) {
      for (ResultListRow& top : rows)
        FindInSubtree(top, [&](const ResultListRow& r) {
          if (r.data != value) return false;
          keys.push_back(r.key);
          // One match per top-level row is enough, as DeleteRow removes the whole subtree. If two
          // values match in the same row, its second deletion just renews the mark.
          return true;
        });
    };
    collect(m_rows);
    collect(m_queued);
  }
  for (std::uint64_t k : keys) DeleteRow(k);
  m_rowsChanged = true;
  Update();
}

void CResultControl::RemoveAllRows() {
  IncrementUpdateCount();
  m_rowsChanged = m_clearPending = true;
  // With a removal hook the rows go through m_removal, because only that path in RefreshRows
  // reports their keys and data. Without one they are dropped in bulk.
  if (m_removedHook) {
    for (ResultListRow& top : m_rows)
      if (std::find(m_removal.begin(), m_removal.end(), &top) == m_removal.end()) m_removal.push_back(&top);
  } else {
    // The last row present now is remembered, so that rows inserted later in the same bracket
    // survive: with A and B present and C added afterwards, the clear stops after B.
    m_clearRows = !m_rows.empty();
    m_clearLastRow = m_clearRows ? &m_rows.back() : nullptr;
  }
  m_clearQueued = !m_queued.empty();
  m_clearLastQueued = m_clearQueued ? &m_queued.back() : nullptr;
  ResetTracked();
  Update();
}

void CResultControl::ClearRows() {
  DeselectAllRows();
  RemoveAllRows();
  m_keyCounter = 0;
}

void CResultControl::DeleteAll() {
  if (m_displayed.empty()) return;
  ClearRows();
}

void CResultControl::FlushQueuedRows() {
  // Without this flag in the insertion mode the queued rows simply stay where they are.
  if ((m_insertionMode & kFlushAllowed) == 0) return;
  IncrementUpdateCount();
  while (!m_queued.empty()) {
    if (m_maxRows != -1 && TopLevelCount() == m_maxRows && !m_rows.empty()) DeleteRow(m_rows.front().key);
    // The row is moved out of the queue before AddToList moves it on, so its address changes on
    // the way; nothing may hold a pointer to a queued row across this call.
    ResultListRow row = std::move(m_queued.front());
    m_queued.pop_front();
    if (m_clearLastQueued == &row) m_clearLastQueued = nullptr;
    AddToList(std::move(row));  // a deeper row whose top-level row was dropped goes with it
  }
  m_clearQueued = 0;
  m_clearLastQueued = nullptr;
  m_rowsChanged = true;
  Update();
  AutoSizeColumns();
  if (HasList()) m_list.Invalidate();
}

// A value of -1 selects the default of 500. Any other negative value is stored but trims nothing
// here.
void CResultControl::SetMaxRows(std::int64_t& value) {
  m_maxRows = value == -1 ? 500 : value;
  if (m_maxRows < 0) return;
  const std::size_t want = DisplayedCount() < m_maxRows ? static_cast<std::size_t>(2 * m_maxRows) : m_displayed.size();
  m_displayed.reserve(want);
  // Lowering the maximum drops the oldest top-level rows until it holds.
  std::int64_t live = TopLevelCount() - static_cast<std::int64_t>(m_removal.size());
  if (live <= m_maxRows) return;
  // The bracket is essential: outside one, DeleteRow would refresh at once and erase the row this
  // loop is standing on. With 8 unmarked rows and a maximum of 5, the three oldest are marked.
  IncrementUpdateCount();
  for (ResultListRow& top : m_rows) {
    if (live <= m_maxRows) break;
    if (std::find(m_removal.begin(), m_removal.end(), &top) != m_removal.end()) continue;
    DeleteRow(top.key);
    --live;
  }
  Update();
}

// Adds the row and, below it, each child whose path is open. Rows deeper than the deepest
// displayed column are left out together with their children.
void CResultControl::AppendVisible(ResultListRow& row, std::vector<ResultListRow*>& out) const {
  const std::int64_t l = static_cast<std::int64_t>(row.level);
  if (l > m_deepest) return;
  out.push_back(&row);
  for (ResultListRow& c : row.children) {
    // A child that skips levels needs every bit between: for a level 2 child of a level 0 row,
    // bits 0 and 1 must both be set. A bit beyond the end of the vector counts as closed.
    bool open = true;
    for (std::uint64_t b = row.level; b < c.level && open; ++b)
      open = b < row.expansion.size() && row.expansion[static_cast<std::size_t>(b)];
    if (open) AppendVisible(c, out);
  }
}

// Erases cleared and marked rows, brings m_displayed up to date and then adjusts the list view's
// item count, selection and scroll position. The order matters, because m_displayed may point to
// erased rows until it has been rebuilt.
void CResultControl::RefreshRows(bool forceRebuild) {
  bool erased = false;
  if (m_clearPending) {
    auto eraseUpTo = [&](std::list<ResultListRow>& rows, std::uint8_t& pending, const ResultListRow*& last) {
      if (!pending || last == nullptr) return;
      while (!rows.empty()) {
        const bool end = &rows.front() == last;
        FindInSubtree(rows.front(), [this](ResultListRow& r) {
          ForgetErased(r);
          return false;
        });
        // A cleared row may also have been marked by DeleteRow; its mark has to go before the row
        // does, or the loop below would follow a dead pointer.
        m_removal.erase(std::remove(m_removal.begin(), m_removal.end(), &rows.front()), m_removal.end());
        rows.pop_front();
        erased = true;
        if (end) break;
      }
      pending = 0;
      last = nullptr;
    };
    eraseUpTo(m_rows, m_clearRows, m_clearLastRow);
    eraseUpTo(m_queued, m_clearQueued, m_clearLastQueued);
  }
  // Rows marked for removal (also a clear's rows while a removal hook is installed).
  std::vector<ResultListRow*> removal;
  // The member is emptied before any hook runs, so a hook that deletes further rows fills a new
  // list rather than the one being walked.
  removal.swap(m_removal);
  for (ResultListRow* top : removal) {
    // Keys and data are saved for the whole subtree because the removal hook is called after the
    // rows are erased.
    std::vector<std::pair<std::uint64_t, void*>> gone;
    FindInSubtree(*top, [&](ResultListRow& r) {
      gone.emplace_back(r.key, r.data);
      ForgetErased(r);
      return false;
    });
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
      if (&*it == top) {
        m_rows.erase(it);
        break;
      }
    erased = true;
    if (m_removedHook)
      for (auto& [k, d] : gone) m_removedHook(k, this, d);
  }
  // A rebuild walks m_rows in insertion order and so undoes a sort. When rows were only added,
  // they are appended instead, and the existing order stays.
  const bool rebuild = erased || forceRebuild || m_columnsChanged || m_expansionChanged;
  if (rebuild) {
    m_displayed.clear();
    for (ResultListRow& top : m_rows) AppendVisible(top, m_displayed);
  } else if (m_appended > 0) {
    auto it = m_rows.end();
    // With 10 top-level rows of which 2 are new, this steps back to index 8.
    for (std::int64_t i = 0; i < m_appended && it != m_rows.begin(); ++i) --it;
    for (; it != m_rows.end(); ++it) AppendVisible(*it, m_displayed);
  }
  m_appended = 0;
  if (!HasList()) return;
  m_list.SetRedraw(zwin::FALSE);
  // The view shows the end when its top row is at the scroll limit (the count less a page).
  const bool atEnd = m_list.GetTopIndex() >= m_list.GetItemCount() - m_list.GetCountPerPage();
  const int count = static_cast<int>(m_displayed.size());
  m_list.SetItemCountEx(count, zwin::LVSICF_NOINVALIDATEALL | zwin::LVSICF_NOSCROLL);
  // The list view's selection follows the rows (a rebuild moves them).
  for (int i = 0; i < count; ++i)
    if (((m_displayed[static_cast<std::size_t>(i)]->state & kSelected) != 0) !=
        ((m_list.GetItemState(i, zwin::LVIS_SELECTED) & zwin::LVIS_SELECTED) != 0))
      SetListItemSelected(i, (m_displayed[static_cast<std::size_t>(i)]->state & kSelected) != 0);
  // With 100 items and a page of 20, a top index of 80 or more counted as the end, and the view
  // then follows new rows. A view scrolled further up stays put, as it does after a column or
  // expansion change.
  if (count > 0 && atEnd && !m_columnsChanged && !m_expansionChanged) m_list.EnsureVisible(count - 1, zwin::FALSE);
  if (rebuild) m_list.Invalidate();
  m_list.SetRedraw(zwin::TRUE);
}

// ---- Cells, icons and the tree --------------------------------------------------------------------

const std::u16string& CResultControl::CellText(std::int64_t item, std::int64_t subItem) const {
  // Both numbers are display positions; m_columnMap turns the column into its record, which is the
  // index into the row's cells. Anything out of range yields the empty cell.
  if (item < 0 || item >= DisplayedCount() || subItem < 0 || subItem >= m_columnMap.GetSize()) return kEmptyCell;
  const ResultListRow& row = *m_displayed[static_cast<std::size_t>(item)];
  const std::size_t r = static_cast<std::size_t>(m_columnMap[subItem]);
  return r < row.cells.size() ? row.cells[r] : kEmptyCell;
}

int CResultControl::CellImage(std::int64_t item, std::int64_t subItem) const {
  if (!TreeMode() || item < 0 || item >= DisplayedCount() || subItem < 0 || subItem >= m_columnMap.GetSize()) return -1;
  const std::int64_t level = m_columns[static_cast<std::size_t>(m_columnMap[subItem])].level;
  // Only the first displayed column of a level carries an icon, and the deepest level has none
  // because nothing lies below it to open. With levels 0, 1, 1 the icon is in column 0 alone.
  if (level < 0 || level >= m_deepest || m_firstColumnOfLevel[static_cast<std::size_t>(level)] != subItem) return -1;
  return GetIconState(*m_displayed[static_cast<std::size_t>(item)], level);
}

void CResultControl::FillCell(std::int64_t item, std::int64_t subItem, char16_t* buffer, int bufferLength) const {
  if (buffer == nullptr || bufferLength <= 0) return;
  const std::u16string& text = CellText(item, subItem);
  // Cuts the text to leave room for the terminator: a buffer of 4 receives "123" from "12345".
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(bufferLength - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

// Returns 0 when there is nothing to open at this level, 1 for open and 2 for closed. An open
// level below a closed one also reports 2: with bits {false, true} on a level 0 row, columns of
// level 0 and 1 both give 2.
int CResultControl::GetIconState(const ResultListRow& row, std::int64_t columnLevel) const {
  const std::int64_t l = static_cast<std::int64_t>(row.level);
  if (columnLevel < l || columnLevel >= static_cast<std::int64_t>(row.expansion.size())) return 0;
  if (!row.children.empty() && static_cast<std::int64_t>(row.children.back().level) > m_deepest) return 0;
  for (std::int64_t b = l; b < columnLevel; ++b)
    if (!row.expansion[static_cast<std::size_t>(b)]) return 2;
  return row.expansion[static_cast<std::size_t>(columnLevel)] ? 1 : 2;
}

// Opens or closes the levels below a row and returns whether the click was used. Here l is the
// row's level, L the clicked column's and c the level of the row's last child.
bool CResultControl::ClickIcon(std::int64_t item, std::int64_t subItem) {
  if (!TreeMode() || CellImage(item, subItem) < 0) return false;
  const std::int64_t L = m_columns[static_cast<std::size_t>(m_columnMap[subItem])].level;
  ResultListRow& r = *m_displayed[static_cast<std::size_t>(item)];
  const std::int64_t l = static_cast<std::int64_t>(r.level);
  if (r.children.empty() || L >= static_cast<std::int64_t>(r.expansion.size()) || L >= m_deepest) return false;
  const std::int64_t c = static_cast<std::int64_t>(r.children.back().level);
  if (c > m_deepest) return false;
  auto bit = [&](std::int64_t b) { return r.expansion[static_cast<std::size_t>(b)]; };
  if (L < c) {
    const bool now = !bit(L);
    if (static_cast<std::int64_t>(r.expansion.size()) < c) r.expansion.resize(static_cast<std::size_t>(c), false);
    r.expansion[static_cast<std::size_t>(L)] = now;
    // The whole path to the child is switched together, since one closed bit would hide it: with l
    // = 0, c = 2 and bits {true, true}, a click at L = 0 gives {false, false}.
    for (std::int64_t b = l; b < c; ++b) r.expansion[static_cast<std::size_t>(b)] = now;
    const std::uint8_t was = m_suppressed;
    // Suppression is put back to its former value, not to 0, so that a caller's own suppression
    // outlasts the click; the editor display is not refreshed in between.
    m_suppressed = 1;
    DeselectAllRows();
    m_suppressed = was;
    // Only the row's flag is set here. RefreshRows compares flags with the list view's items and
    // carries the selection over.
    r.state |= kSelected;
  } else {
    bool anyAbove = false;
    for (std::int64_t b = l; b < L; ++b) anyAbove = anyAbove || bit(b);
    // Closing clears just the clicked bit, so shallower levels stay open: at L = 1, {true, true}
    // becomes {true, false}. In other cases everything from the row down to L is opened.
    if (bit(L) && anyAbove)
      r.expansion[static_cast<std::size_t>(L)] = false;
    else
      for (std::int64_t b = l; b <= L; ++b) r.expansion[static_cast<std::size_t>(b)] = true;
  }
  // The flag makes RefreshRows rebuild although no row was added or erased, and keeps it from
  // scrolling to the end.
  m_expansionChanged = true;
  RefreshRows();
  m_expansionChanged = false;
  return true;
}

void CResultControl::SetIcons(std::uint8_t treeMode) {
  m_treeMode = treeMode;
  if (!treeMode || m_images.GetSafeHandle() != nullptr || !HasList()) return;
  IncrementUpdateCount();
  m_images.Create(16, 16, zwin::ILC_MASK, 3, 3);
  const zwin::HINSTANCE module = EditorResourceModule();
  // The order fixes the image indexes, which must match the results of GetIconState: 106 becomes
  // image 0, 105 image 1 and 104 image 2.
  for (std::uint32_t id : {106u, 105u, 104u}) m_images.Add(zwin::LoadIconW(module, zwin::MAKEINTRESOURCEW(id)));
  m_list.SetImageList(&m_images, zwin::LVSIL_SMALL);
  m_rowsChanged = true;
  Update();
}

// ---- Sorting --------------------------------------------------------------------------------------

int CResultControl::CompareRows(const ResultListRow& a, const ResultListRow& b, std::int64_t record,
                                bool ascending) const {
  const std::size_t r = static_cast<std::size_t>(record);
  const std::u16string& ta = r < a.cells.size() ? a.cells[r] : kEmptyCell;
  const std::u16string& tb = r < b.cells.size() ? b.cells[r] : kEmptyCell;
  // Two numeric cells compare by value, so "9" comes before "10"; two texts compare by character
  // code. In a mixed pair the number comes first.
  const bool na = IsNumericText(ta), nb = IsNumericText(tb);
  int result;
  if (na && nb) {
    const double va = std::strtod(Narrow(ta).c_str(), nullptr), vb = std::strtod(Narrow(tb).c_str(), nullptr);
    result = va < vb ? -1 : (va > vb ? 1 : 0);
  } else if (!na && !nb) {
    const int c = ta.compare(tb);
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    result = na ? -1 : 1;
  }
  return m_directionToggling && !ascending ? -result : result;
}

void CResultControl::SortByColumn(std::int64_t d) {
  if (d < 0 || d >= m_columnMap.GetSize()) return;
  // The list view knows its selection by item number, and after the sort those numbers belong to
  // other rows.
  DeselectAllRows();
  bool ascending = true;
  if (m_directionToggling) {
    // A different column starts ascending again, and repeated sorts of the same column alternate.
    if (d != m_lastSorted) m_nextAscending = 1;
    ascending = m_nextAscending != 0;
    m_lastSorted = d;
    m_nextAscending = !m_nextAscending;
  }
  const std::int64_t record = m_columnMap[d];
  // Only the pointers in m_displayed are reordered. The sort is stable, so rows with equal cells
  // keep their order, also when descending, as a negated 0 is still 0.
  std::stable_sort(m_displayed.begin(), m_displayed.end(), [&](const ResultListRow* a, const ResultListRow* b) {
    return CompareRows(*a, *b, record, ascending) < 0;
  });
  if (HasList()) m_list.Invalidate();
}

// ---- Selection ------------------------------------------------------------------------------------

namespace {
constexpr zwin::UINT kSelectedOrFocused = zwin::LVIS_SELECTED | zwin::LVIS_FOCUSED;
// The address serves as the identity, so it is valid only while the row stays where it is.
// ForgetErased must run before a row is destroyed.
std::uint64_t RowId(const ResultListRow& row) { return reinterpret_cast<std::uintptr_t>(&row); }
}  // namespace

// Without a list view there is no focus, and the answer comes from the row's own flag; the item
// must then be a valid index.
zwin::UINT CResultControl::ItemState(std::int64_t item) const {
  if (HasList()) return m_list.GetItemState(static_cast<int>(item), kSelectedOrFocused);
  return (m_displayed[static_cast<std::size_t>(item)]->state & kSelected) != 0 ? zwin::LVIS_SELECTED : 0;
}

std::int64_t CResultControl::ListSelectedCount() const {
  return HasList() ? static_cast<std::int64_t>(m_list.GetSelectedCount()) : SelectedCount();
}

int CResultControl::ItemCount() const { return HasList() ? m_list.GetItemCount() : static_cast<int>(m_displayed.size()); }

// Positions are item numbers plus one, so that 0 can mean none.
int CResultControl::FirstSelectedItem() const {
  if (HasList()) return m_list.GetNextItem(-1, zwin::LVNI_SELECTED) + 1;
  for (std::size_t i = 0; i < m_displayed.size(); ++i)
    if (m_displayed[i]->state & kSelected) return static_cast<int>(i) + 1;
  return 0;
}

// Returns the item at the position and moves the position to the next selected one. With items 2
// and 5 selected, the positions run 3, 6, 0 and the calls return 2 and 5.
int CResultControl::NextSelectedItem(int& position) const {
  const int item = position - 1;
  if (HasList()) {
    position = m_list.GetNextItem(item, zwin::LVNI_SELECTED) + 1;
    return item;
  }
  position = 0;
  for (std::size_t i = static_cast<std::size_t>(item) + 1; i < m_displayed.size(); ++i)
    if (m_displayed[i]->state & kSelected) {
      position = static_cast<int>(i) + 1;
      break;
    }
  return item;
}

bool CResultControl::WithinColumns(int x) const {
  std::int64_t total = 0;
  for (const ResultListColumn& c : m_columns) total += c.width;
  return x < total;
}

void CResultControl::SetItemSelected(std::int64_t item, bool selected) {
  if (item < 0 || item >= DisplayedCount()) return;
  if (HasList()) {  // the list view reports the change
    m_list.SetItemState(static_cast<int>(item), selected ? zwin::LVIS_SELECTED : 0, zwin::LVIS_SELECTED);
    return;
  }
  const zwin::UINT old = ItemState(item);
  // With no list view to send a notification, the change is reported directly, so that the row
  // flag and the hooks are handled by the same code.
  ItemStateChanged(item, old, selected ? (old | zwin::LVIS_SELECTED) : (old & ~zwin::LVIS_SELECTED));
}

void CResultControl::ItemStateChanged(std::int64_t item, zwin::UINT oldState, zwin::UINT newState) {
  if (item < 0 || item >= DisplayedCount()) return;
  ResultListRow& row = *m_displayed[static_cast<std::size_t>(item)];
  const bool now = (newState & zwin::LVIS_SELECTED) != 0, before = (oldState & zwin::LVIS_SELECTED) != 0;
  if (now && !before) row.state |= kSelected;
  if (!now && before) row.state &= ~kSelected;
  // The row's flag is already up to date here, even if nothing is reported. Going on requires that
  // a hook was called.
  if (m_selectAllRunning || !ReportStateChange(newState, oldState, item)) return;
  // Joins several reported changes into one display refresh: from a count of 3, the first two
  // return here, and the third ends the suppression and refreshes.
  if (m_countdownActive) {
    if (--m_countdownRemaining > 0) return;
    m_countdownActive = 0;
    m_countdownRemaining = -1;
    m_suppressed = 0;
  }
  RefreshEditorDisplay();
}

// Returns true only if a selection hook was called, which is what ItemStateChanged uses to decide
// on a refresh.
bool CResultControl::ReportStateChange(zwin::UINT newState, zwin::UINT oldState, std::int64_t item) {
  if (m_selectAllRunning || item < 0 || item >= DisplayedCount()) return false;
  ResultListRow& row = *m_displayed[static_cast<std::size_t>(item)];
  if ((newState & zwin::LVIS_SELECTED) != 0 && (oldState & zwin::LVIS_SELECTED) == 0) {
    // If A and B were tracked and a click selects C alone, three rows are tracked but one is
    // selected; A and B are then released until the counts agree.
    bool called = TrackRow(row);
    // A selection that replaced others: the first tracked row that lost its selection goes.
    if (ListSelectedCount() < static_cast<std::int64_t>(m_trackedCount)) {
      const std::int64_t first = FirstTrackedRowIndex();
      if (first >= 0 && ReleaseDeselected(*m_displayed[static_cast<std::size_t>(first)])) called = true;
    }
    return called;
  }
  if ((oldState & kSelectedOrFocused) != 0 && (newState & kSelectedOrFocused) == 0) return ReleaseDeselected(row);
  return false;
}

bool CResultControl::TrackRow(ResultListRow& row) {
  if (m_selectedHook == nullptr || m_tracked.Find(RowId(row)) >= 0) return false;
  // Tracked before the hook runs, so that a nested report of the same row is recognised and not
  // announced twice.
  m_tracked.Add(RowId(row));
  ++m_trackedCount;
  m_selectedHook(row.key, this, row.data);
  return true;
}

bool CResultControl::UntrackRow(ResultListRow& row) {
  // Without a deselection hook the row remains tracked; ForgetErased and ResetTracked are what
  // remove it then.
  if (m_deselectedHook == nullptr || !m_tracked.Remove(RowId(row))) return false;
  if (m_trackedCount > 0) --m_trackedCount;
  m_deselectedHook(row.key, this, row.data);
  return true;
}

// Releases tracked rows that are no longer selected, the given one first, and stops as soon as no
// more rows are tracked than the list has selected.
bool CResultControl::ReleaseDeselected(ResultListRow& first) {
  auto covered = [this] { return ListSelectedCount() >= static_cast<std::int64_t>(m_trackedCount); };
  if (covered()) return false;
  bool called = (first.state & kSelected) == 0 && UntrackRow(first);
  // The slots change as rows leave: walk a copy of them.
  std::vector<std::uint64_t> slots;
  slots.reserve(static_cast<std::size_t>(m_tracked.GetSize()));
  for (std::int64_t i = 0; i < m_tracked.GetSize(); ++i) slots.push_back(m_tracked.At(i));
  for (std::uint64_t id : slots) {
    if (covered()) break;
    // A hook called for an earlier slot may have released or erased this row, so the id is looked
    // up again before it is used as a pointer.
    if (id == 0 || m_tracked.Find(id) < 0) continue;
    auto* row = reinterpret_cast<ResultListRow*>(static_cast<std::uintptr_t>(id));
    if ((row->state & kSelected) == 0 && UntrackRow(*row)) called = true;
  }
  return called;
}

void CResultControl::ForgetErased(ResultListRow& row) {
  if (UntrackRow(row)) return;
  // Without the hook the row still leaves: no slot may keep an erased row.
  if (m_tracked.Remove(RowId(row)) && m_trackedCount > 0) --m_trackedCount;
}

void CResultControl::ResetTracked() {
  m_tracked.Reset();
  m_trackedCount = 0;
}

std::int64_t CResultControl::FirstTrackedRowIndex() const {
  for (std::int64_t i = 0; i < m_tracked.GetSize(); ++i) {
    // A tracked row below a closed level has no display index, so the search goes on to the next
    // slot.
    const std::int64_t d = TrackedRowIndex(i);
    if (d >= 0) return d;
  }
  return -1;
}

std::int64_t CResultControl::TrackedRowIndex(std::int64_t n) const {
  if (n < 0 || n >= m_tracked.GetSize()) return -1;
  const std::uint64_t id = m_tracked.At(n);
  if (id == 0) return -1;
  for (std::size_t d = 0; d < m_displayed.size(); ++d)
    if (RowId(*m_displayed[d]) == id) return static_cast<std::int64_t>(d);
  return -1;
}

// Goes through the tracked ids and not m_displayed, so a tracked row hidden below a closed level
// is found as well.
bool CResultControl::IsTrackedTag(std::int64_t tag) const {
  for (std::int64_t i = 0; i < m_tracked.GetSize(); ++i) {
    const std::uint64_t id = m_tracked.At(i);
    if (id != 0 && reinterpret_cast<const ResultListRow*>(static_cast<std::uintptr_t>(id))->tag == tag) return true;
  }
  return false;
}

void CResultControl::RefreshEditorDisplay() {
  // Suppression lets a bulk change refresh once at its end. Calls from outside the editor thread
  // do nothing, before any editor state is read.
  if (m_suppressed || !InEditorThread()) return;
  const CEditorState* state = GetInteractiveApp();
  if (state->currentImage != nullptr && state->imageDisplay != nullptr) CDisplayBuffer::Clear(*state->imageDisplay);
}

void CResultControl::SelectAllRows() {
  if (m_displayed.empty()) return;
  // While this is set, ItemStateChanged updates the row flags but reports nothing, so the loop's
  // own hook call is the only one for each row.
  m_selectAllRunning = 1;
  ResetTracked();
  for (std::size_t i = 0; i < m_displayed.size(); ++i) {
    ResultListRow* row = m_displayed[i];
    row->state |= kSelected;
    SetListItemSelected(static_cast<std::int64_t>(i), true);
    if (m_selectedHook) {
      m_selectedHook(row->key, this, row->data);
      m_tracked.Add(RowId(*row));
      ++m_trackedCount;
    }
  }
  if (m_selectedHook) RefreshEditorDisplay();
  m_selectAllRunning = 0;
  if (HasList()) m_list.Invalidate();
}

void CResultControl::DeselectAllRows() {
  if (HasList()) m_list.SetRedraw(zwin::FALSE);
  const bool suppressedHere = m_suppressed == 0;
  // Only the call that set the suppression lifts it and refreshes; if a caller such as ClickIcon
  // already suppresses, that is left to the caller.
  if (suppressedHere) m_suppressed = 1;
  for (std::size_t i = 0; i < m_displayed.size(); ++i) {
    const auto item = static_cast<std::int64_t>(i);
    const zwin::UINT old = ItemState(item);
    if (old == 0) {
      // The row's flag can be set while the list view shows the item unselected, so it is cleared
      // here as well.
      m_displayed[i]->state &= ~kSelected;
      continue;
    }
    SetListItemState(item, 0, kSelectedOrFocused);
    ItemStateChanged(item, old, old & ~kSelectedOrFocused);
  }
  if (suppressedHere) {
    m_suppressed = 0;
    RefreshEditorDisplay();
  }
  // Rows are still tracked at this point if no deselection hook is installed, so the rest is
  // dropped without a report.
  ResetTracked();
  if (HasList()) {
    m_list.Invalidate();
    m_list.SetRedraw(zwin::TRUE);
  }
}

std::int64_t CResultControl::SelectedCount() const {
  return std::count_if(m_displayed.begin(), m_displayed.end(), [](const ResultListRow* r) { return (r->state & kSelected) != 0; });
}

void CResultControl::DeleteSelectedRows() {
  if (ListSelectedCount() == 0) return;
  const std::uint32_t trackedBefore = m_trackedCount;
  // Keys are gathered first because each DeleteRow outside a bracket refreshes the rows and shifts
  // the item numbers.
  std::vector<std::uint64_t> keys;
  for (int position = FirstSelectedItem(); position != 0;) {
    const int item = NextSelectedItem(position);
    SetListItemState(item, 0, zwin::LVIS_FOCUSED);
    keys.push_back(m_displayed[static_cast<std::size_t>(item)]->key);
  }
  for (std::uint64_t k : keys) DeleteRow(k);
  // Rows that stay selected are reported afresh: they may now stand where others stood.
  bool reached = false;
  for (int position = FirstSelectedItem(); position != 0;) {
    const int item = NextSelectedItem(position);
    if (ReportStateChange(zwin::LVIS_SELECTED, 0, item)) reached = true;
  }
  if (m_trackedCount < trackedBefore || reached) RefreshEditorDisplay();
}

// Joins cells with tabs and ends each line with CR LF, so a header row and one row of two columns
// give "A\tB\r\n1\t2\r\n".
std::u16string CResultControl::SelectionText(bool withHeaders) const {
  std::u16string text;
  const std::int64_t columns = m_columnMap.GetSize();
  if (withHeaders) {
    for (std::int64_t d = 0; d < columns; ++d) {
      if (d) text += u'\t';
      text += m_columns[static_cast<std::size_t>(m_columnMap[d])].name;
    }
    text += u"\r\n";
  }
  // With no row selected, all displayed rows are copied. Rows come out in display order, so a sort
  // shows in the text.
  const bool onlySelected = SelectedCount() > 0;
  for (std::size_t i = 0; i < m_displayed.size(); ++i) {
    if (onlySelected && (m_displayed[i]->state & kSelected) == 0) continue;
    for (std::int64_t d = 0; d < columns; ++d) {
      if (d) text += u'\t';
      text += CellText(static_cast<std::int64_t>(i), d);
    }
    text += u"\r\n";
  }
  return text;
}

void CResultControl::CopySelectionToClipboard(bool withHeaders) const {
  // The text is built before the clipboard is opened, which keeps it closed to other programs for
  // a shorter time.
  const std::u16string text = SelectionText(withHeaders);
  if (!zwin::OpenClipboard(m_hWnd)) return;
  zwin::EmptyClipboard();
  // SetClipboardData expects movable memory, and CF_UNICODETEXT a terminating zero, hence the
  // extra character.
  zwin::HGLOBAL block = zwin::GlobalAlloc(zwin::GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (block != nullptr) {
    auto* out = static_cast<char16_t*>(zwin::GlobalLock(block));
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    zwin::GlobalUnlock(block);
    // Once this succeeds the system owns the block, so it must not be freed here.
    zwin::SetClipboardData(zwin::CF_UNICODETEXT, block);
  }
  zwin::CloseClipboard();
}
