// The editor's results list: rows of text under named columns, flat or as a tree, with keys,
// immediate or queued insertion under a row limit, update brackets, sorting by a column, the
// expand and collapse icons, selection and the clipboard text. It keeps its rows itself; the list
// view that shows them asks for every cell on demand through FillCell.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "editor/results/buffered_paint.h"
#include "editor/results/slot_table.h"
#include "foundation/grow_array.h"
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/controls.h"

struct ResultListColumn {
  std::u16string name;
  std::int32_t id = 0;
  std::int32_t level = 0;
  std::int32_t width = 0;
  std::uint8_t visible = 0;
  bool Displayed() const { return width != 0 && visible != 0; }
};

struct ResultListRow {
  std::uint32_t state = 0;  // bit 2: selected
  std::uint64_t key = 0;
  std::int64_t tag = 0;
  void* data = nullptr;
  std::vector<bool> expansion;
  std::uint64_t level = 0;
  std::vector<std::u16string> cells;
  std::list<ResultListRow> children;
};

// The list view and its header: never erased on their own (the list paints every pixel).
class CResultListCtrl : public zwin::CListCtrl, public CBufferedPaintBase {
 public:
  zwin::LRESULT CallDefault(zwin::UINT m, zwin::WPARAM w, zwin::LPARAM l) override { return DefWindowProc(m, w, l); }

 protected:
  DECLARE_MESSAGE_MAP()
};
class CResultHeaderCtrl : public zwin::CHeaderCtrl, public CBufferedPaintBase {
 public:
  zwin::LRESULT CallDefault(zwin::UINT m, zwin::WPARAM w, zwin::LPARAM l) override { return DefWindowProc(m, w, l); }

 protected:
  DECLARE_MESSAGE_MAP()
};

// Menu 101, accelerator table 103 and the list view's control id.
inline constexpr int kResultsMenu = 101, kResultsAccelerators = 103, kResultsListId = 6692;
inline constexpr unsigned kCmdCopy = 57634, kCmdCopyWithHeaders = 40001, kCmdSelectAll = 57642,
                          kCmdDelete = 40002, kCmdDeleteAll = 40003;
// Adds menu 101 and accelerator table 103 to the editor's resource module (once).
void RegisterResultListResources();

class CResultControl : public zwin::CWnd {
  DECLARE_DYNCREATE(CResultControl)

 public:
  using RowHook = void (*)(std::uint64_t key, CResultControl* control, void* data);
  static constexpr std::uint32_t kSelected = 2;
  static constexpr std::uint64_t kInsertAtOnce = 1, kFlushAllowed = 2;

  explicit CResultControl(std::uint8_t treeMode = 0) : m_treeMode(treeMode) {}
  ~CResultControl() override;

  // The control window, a visible child titled "Result_Control_<n>"; its list view fills it
  // within margins of 10 and 12 pixels.
  using zwin::CWnd::Create;
  virtual zwin::BOOL Create(zwin::CWnd* parent, const zwin::RECT& rect, zwin::UINT id);
  zwin::BOOL Create(const char16_t*, const char16_t*, zwin::DWORD, const zwin::RECT& rect, zwin::CWnd* parent, zwin::UINT id,
              void* = nullptr) override {
    return Create(parent, rect, id);
  }
  void Show() { ShowWindow(zwin::SW_SHOW); }
  zwin::CListCtrl& List() { return m_list; }
  zwin::BOOL PreTranslateMessage(zwin::MSG* msg) override;
  void AutoSizeColumns();

  // Tree mode; the icons 106, 105, 104 are the images 0 (blank), 1 (minus), 2 (plus).
  void SetIcons(std::uint8_t treeMode);
  bool TreeMode() const { return m_treeMode != 0; }

  void IncrementUpdateCount() { ++m_updateDepth; }
  void Update();

  void SetColumnCount(std::int64_t count);
  void SetColumn(std::int64_t record, std::int32_t level, std::int32_t id, const std::u16string& name, std::int32_t width,
                 bool rebuild);
  void SetColumnFlag(std::int64_t record, std::uint8_t visible);
  void ApplySettings(const char16_t* widths, bool rebuild);
  void RebuildColumns();
  // Columns from the ";"-separated names gathered by SetColumn inside brackets (flat lists).
  void BuildColumnsFromNames();

  std::uint64_t InsertRow(std::uint64_t level, const std::vector<std::u16string>& texts, void* data, std::int64_t tag);
  std::uint64_t InsertRowFromText(std::uint64_t level, const char16_t* text, void* data, std::int64_t tag);
  void DeleteRow(std::uint64_t key);
  void DeleteRowsByData(void* data);
  void DeleteRowsByData(const std::vector<void*>& data);
  void RemoveAllRows();
  void ClearRows();
  void DeleteAll();  // the "Delete All" command: only when rows are shown
  void FlushQueuedRows();
  void SetMaxRows(std::int64_t& value);
  void SortByColumn(std::int64_t displayIndex);

  // Cell text of a shown row and the icon of its cell (-1: none), as the list view asks.
  const std::u16string& CellText(std::int64_t item, std::int64_t subItem) const;
  int CellImage(std::int64_t item, std::int64_t subItem) const;
  // Copies a cell into a list view buffer (truncated to its length minus one); no allocation.
  void FillCell(std::int64_t item, std::int64_t subItem, char16_t* buffer, int bufferLength) const;
  int GetIconState(const ResultListRow& row, std::int64_t columnLevel) const;
  // The click on the icon of a shown row's cell; answers whether the tree changed.
  bool ClickIcon(std::int64_t item, std::int64_t subItem);

  // Selection (the mirror of the list view's item states). SetItemSelected selects or deselects
  // a shown row as a click would: through the list view when it exists.
  void SetItemSelected(std::int64_t item, bool selected);
  void SelectAllRows();
  void DeselectAllRows();
  void DeleteSelectedRows();
  std::int64_t SelectedCount() const;
  // The clipboard text of the selected rows, or of all shown rows when none is selected.
  std::u16string SelectionText(bool withHeaders) const;
  // Puts SelectionText on the clipboard as Unicode text; a clipboard that cannot be opened drops it.
  void CopySelectionToClipboard(bool withHeaders) const;

  void SetRowRemovedHook(RowHook h) { m_removedHook = h; }
  void SetRowSelectedHook(RowHook h) { m_selectedHook = h; }
  void SetRowDeselectedHook(RowHook h) { m_deselectedHook = h; }
  std::int64_t FirstTrackedRowIndex() const;
  // Display index of the row in tracked slot n; -1 for a slot out of range, empty or not shown.
  std::int64_t TrackedRowIndex(std::int64_t n) const;
  bool IsTrackedTag(std::int64_t tag) const;
  std::uint32_t TrackedCount() const { return m_trackedCount; }
  const CSlotTable& TrackedRows() const { return m_tracked; }
  // Asks the host to update the image tab's display. Nothing while notifications are suppressed,
  // without an editor window holding an image, or outside the editor window's thread.
  void RefreshEditorDisplay();
  bool NotificationsSuppressed() const { return m_suppressed != 0; }
  bool MarqueeActive() const { return m_marqueeActive != 0; }

  // Whether a horizontal position lies within the total width of the column records.
  bool WithinColumns(int x) const;
  std::uint64_t NextKey() { return ++m_keyCounter; }
  int ItemCount() const;
  // The walk over the selected items: FirstSelectedItem answers the first one plus one (0: none);
  // NextSelectedItem answers position - 1 and moves position to the next selected item plus one.
  int FirstSelectedItem() const;
  int NextSelectedItem(int& position) const;

  // State the editor writes directly.
  std::uint8_t m_sortingDisabled = 0;
  std::uint8_t m_directionToggling = 1;
  std::uint64_t m_insertionMode = kInsertAtOnce;

  std::int64_t MaxRows() const { return m_maxRows; }
  std::uint64_t KeyCounter() const { return m_keyCounter; }
  std::int64_t TopLevelCount() const { return static_cast<std::int64_t>(m_rows.size()); }
  std::int64_t QueuedCount() const { return static_cast<std::int64_t>(m_queued.size()); }
  std::int64_t DisplayedCount() const { return static_cast<std::int64_t>(m_displayed.size()); }
  const ResultListRow& DisplayedRow(std::int64_t i) const { return *m_displayed[static_cast<std::size_t>(i)]; }
  const std::list<ResultListRow>& TopLevelRows() const { return m_rows; }
  const std::list<ResultListRow>& QueuedRows() const { return m_queued; }
  std::int64_t DisplayedColumnCount() const { return m_columnMap.GetSize(); }
  std::int64_t RecordOfDisplayed(std::int64_t d) const { return m_columnMap[d]; }
  std::int64_t DeepestLevel() const { return m_deepest; }
  bool HeaderShown() const { return m_columnMap.GetSize() > 0; }
  const std::vector<ResultListColumn>& Columns() const { return m_columns; }
  const std::u16string& ColumnNames() const { return m_columnNames; }

 protected:
  int OnCreate(zwin::CREATESTRUCTW* cs);
  void OnSize(zwin::UINT type, int cx, int cy);
  void OnDestroy();
  void OnKillFocus(zwin::CWnd* next);
  void OnCopy() { CopySelectionToClipboard(false); }
  void OnCopyWithHeaders() { CopySelectionToClipboard(true); }
  void OnSelectAll() { SelectAllRows(); }
  void OnDeleteSelected() {
    if (DisplayedCount() > 0) DeleteSelectedRows();
  }
  void OnDeleteAll() { DeleteAll(); }
  void OnListClick(zwin::NMHDR* nm, zwin::LRESULT* result);
  void OnListRightClick(zwin::NMHDR* nm, zwin::LRESULT* result);
  void OnItemChanged(zwin::NMHDR* nm, zwin::LRESULT* result);
  void OnGetDispInfo(zwin::NMHDR* nm, zwin::LRESULT* result);
  void OnOdStateChanged(zwin::NMHDR* nm, zwin::LRESULT* result);
  void OnMarqueeBegin(zwin::NMHDR* nm, zwin::LRESULT* result);
  void OnColumnClick(zwin::NMHDR* nm, zwin::LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  bool HasList() const { return m_list.m_hWnd != nullptr; }
  void SetListItemSelected(std::int64_t item, bool selected);
  void SetListItemState(std::int64_t item, zwin::UINT state, zwin::UINT mask);
  zwin::UINT ItemState(std::int64_t item) const;
  std::int64_t ListSelectedCount() const;
  // One item's state change as the list view reports it: the row's mark follows, the change is
  // reported, and the display is refreshed when a hook heard of it (after a marquee's countdown).
  void ItemStateChanged(std::int64_t item, zwin::UINT oldState, zwin::UINT newState);
  // Answers whether a hook was called.
  bool ReportStateChange(zwin::UINT newState, zwin::UINT oldState, std::int64_t item);
  bool TrackRow(ResultListRow& row);
  bool UntrackRow(ResultListRow& row);
  // Releases the deselected rows from the given one on through the tracked rows, until the list
  // view's selection covers the tracked count.
  bool ReleaseDeselected(ResultListRow& first);
  // The marquee crossing the edge of the columns starts a countdown of suppressed refreshes.
  void FollowMarquee();
  int ItemAtHeight(int y) const;
  void RefreshRows(bool forceRebuild = false);
  void AddToList(ResultListRow&& row);
  void AttachChildRow(ResultListRow& top, ResultListRow&& row, bool expanded);
  void AppendVisible(ResultListRow& row, std::vector<ResultListRow*>& out) const;
  // A row that is erased leaves the tracked rows (heard by the row-deselected hook when it is installed).
  void ForgetErased(ResultListRow& row);
  void ResetTracked();
  int CompareRows(const ResultListRow& a, const ResultListRow& b, std::int64_t record, bool ascending) const;

  std::uint8_t m_treeMode;
  std::u16string m_columnNames;
  std::int64_t m_lastSorted = -1;
  std::uint8_t m_nextAscending = 1;
  std::uint8_t m_selectAllRunning = 0;
  std::uint8_t m_suppressed = 0;
  std::uint8_t m_marqueeActive = 0, m_marqueeInside = 0;
  std::int32_t m_marqueeStart = -1;
  std::uint8_t m_countdownActive = 0;
  std::int32_t m_countdownRemaining = -1;
  CGrowArray<std::int64_t> m_columnMap;
  std::list<ResultListRow> m_rows;
  std::list<ResultListRow> m_queued;
  std::vector<ResultListRow*> m_removal;
  std::int64_t m_maxRows = -1;
  std::uint64_t m_keyCounter = 0;
  CSlotTable m_tracked{0};
  std::uint32_t m_trackedCount = 0;
  RowHook m_removedHook = nullptr, m_selectedHook = nullptr, m_deselectedHook = nullptr;
  std::uint64_t m_updateDepth = 0;
  bool m_columnsChanged = false, m_rowsChanged = false, m_clearPending = false, m_expansionChanged = false;
  // Rows present at the last clear: erased at the refresh (rows added after it stay).
  std::uint8_t m_clearRows = 0, m_clearQueued = 0;
  const ResultListRow* m_clearLastRow = nullptr;
  const ResultListRow* m_clearLastQueued = nullptr;
  std::int64_t m_appended = 0;
  std::int64_t m_deepest = -1;
  std::vector<ResultListColumn> m_columns;
  std::vector<std::int64_t> m_firstColumnOfLevel;
  std::vector<ResultListRow*> m_displayed;
  CResultListCtrl m_list;
  CResultHeaderCtrl m_header;
  zwin::RECT m_createRect{};
  zwin::CMenu m_menu;
  zwin::HACCEL m_accelerators = nullptr;
  zwin::CImageList m_images;
  bool m_mirroring = false;  // list view states being set from the rows
};
