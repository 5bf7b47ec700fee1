// The window side of the results list: creation, the list view kept in step with the rows, cells
// on demand, the selection mirror, the icons of the tree, the context menu and the keyboard.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "editor/core/window_scope.h"
#include "editor/results/result_control.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"

using namespace zwin;

// The list view keeps no text of its own: it asks for cells by display position through
// OnGetDispInfo, and its state changes come in through OnItemChanged and OnOdStateChanged, which
// copy them into the rows behind m_displayed and report them onward. Changes that start in the
// rows go the other way through SetListItemState, whose m_mirroring flag keeps OnItemChanged from
// handling the echo. While a marquee runs, FollowMarquee may suppress display refreshes until the
// ending click lifts that. Create must store the rectangle and register the resources first,
// because OnCreate runs inside it and uses both.
BEGIN_MESSAGE_MAP(CResultListCtrl, CListCtrl)
  ZWIN_ENTRY(WM_PAINT, 0, 0, 0, if (wParam != 0) return false; PaintBuffered(*self, self->m_hWnd); *result = 0; return true;)
  ZWIN_ENTRY(WM_ERASEBKGND, 0, 0, 0, *result = 1; return true;)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(CResultHeaderCtrl, CHeaderCtrl)
  ZWIN_ENTRY(WM_PAINT, 0, 0, 0, if (wParam != 0) return false; PaintBuffered(*self, self->m_hWnd); *result = 0; return true;)
  ZWIN_ENTRY(WM_ERASEBKGND, 0, 0, 0, *result = 1; return true;)
END_MESSAGE_MAP()

IMPLEMENT_DYNCREATE(CResultControl, CWnd)

// A command from a menu (code 0) or an accelerator (code 1).
#define RESULT_COMMAND(id, fn) \
  ON_COMMAND(id, fn)           \
  ZWIN_ENTRY(::zwin::WM_COMMAND, 1, id, id, self->fn(); return true;)

BEGIN_MESSAGE_MAP(CResultControl, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_DESTROY()
  ON_WM_KILLFOCUS()
  RESULT_COMMAND(kCmdCopy, OnCopy)
  RESULT_COMMAND(kCmdCopyWithHeaders, OnCopyWithHeaders)
  RESULT_COMMAND(kCmdSelectAll, OnSelectAll)
  RESULT_COMMAND(kCmdDelete, OnDeleteSelected)
  RESULT_COMMAND(kCmdDeleteAll, OnDeleteAll)
  ON_NOTIFY(NM_CLICK, kResultsListId, OnListClick)
  ON_NOTIFY(NM_RCLICK, kResultsListId, OnListRightClick)
  ON_NOTIFY(LVN_ITEMCHANGED, kResultsListId, OnItemChanged)
  ON_NOTIFY(LVN_GETDISPINFOW, kResultsListId, OnGetDispInfo)
  ON_NOTIFY(LVN_ODSTATECHANGED, kResultsListId, OnOdStateChanged)
  ON_NOTIFY(LVN_COLUMNCLICK, kResultsListId, OnColumnClick)
  ON_NOTIFY(LVN_MARQUEEBEGIN, kResultsListId, OnMarqueeBegin)
END_MESSAGE_MAP()

namespace {

// Atomic, so controls created on different threads still get distinct title numbers; the first
// gets 0.
std::atomic<int> g_createdControls{0};

// 16 x 16 icons, 1 bit a pixel: blank, a boxed minus and a boxed plus.
ImageResource BoxIcon(int kind) {
  // Each mask takes 16 rows of 2 bytes, 32 in all. An AND bit of 1 with an XOR bit of 0 leaves the
  // background showing, so the blank icon is fully transparent.
  ImageResource r;
  r.width = r.height = 16;
  r.andPlane.assign(32, 0xFF);
  r.xorPlane.assign(32, 0x00);
  if (kind == 0) return r;
  auto set = [&](int x, int y, bool white) {
    // The leftmost pixel is the highest bit of its byte: x 11, y 3 lands in byte 3 * 2 + 1 = 7
    // with bit 0x80 >> 3 = 0x10. Clearing the AND bit makes the pixel opaque; the XOR bit then
    // chooses white or black.
    const int byte = y * 2 + x / 8;
    const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
    r.andPlane[static_cast<std::size_t>(byte)] &= static_cast<BYTE>(~bit);
    if (white) r.xorPlane[static_cast<std::size_t>(byte)] |= bit;
    else r.xorPlane[static_cast<std::size_t>(byte)] &= static_cast<BYTE>(~bit);
  };
  // A 9 by 9 box with a black edge and white inside, centred on pixel (7, 7), where the strokes of
  // the minus and the plus cross.
  for (int y = 3; y <= 11; ++y)
    for (int x = 3; x <= 11; ++x) set(x, y, !(x == 3 || x == 11 || y == 3 || y == 11));
  for (int x = 5; x <= 9; ++x) set(x, 7, false);
  if (kind == 2)
    for (int y = 5; y <= 9; ++y) set(7, y, false);
  return r;
}

}  // namespace

void RegisterResultListResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    const HMODULE module = EditorResourceModule();
    // The menu, the keys and the icons are static because the resource entries hold only their
    // addresses, which must outlive this lambda.
    static const MenuTemplate menu{{MenuTemplateItem{u"&Edit", 0, 0,
                                                     {{u"Copy", kCmdCopy, 0, {}},
                                                      {u"Copy With Headers", kCmdCopyWithHeaders, 0, {}},
                                                      {u"", 0, 0, {}},
                                                      {u"Delete", kCmdDelete, 0, {}},
                                                      {u"Delete All", kCmdDeleteAll, 0, {}},
                                                      {u"", 0, 0, {}},
                                                      {u"Select All", kCmdSelectAll, 0, {}}}}}};
    static const std::vector<AcceleratorEntry> keys{
        {FVIRTKEY | FCONTROL, 'C', kCmdCopy},          {FVIRTKEY | FCONTROL, VK_INSERT, kCmdCopy},
        {FVIRTKEY | FSHIFT, VK_DELETE, 57635},         {FVIRTKEY | FCONTROL, 'X', 57635},
        {FVIRTKEY | FCONTROL, 'V', 57637},             {FVIRTKEY | FSHIFT, VK_INSERT, 57637},
        {FVIRTKEY | FCONTROL, 'A', kCmdSelectAll}};
    static const ImageResource icons[3] = {BoxIcon(0), BoxIcon(1), BoxIcon(2)};
    ResourceEntry e;
    e.type = RT_MENU;
    e.id = kResultsMenu;
    e.menu = &menu;
    AddResource(module, e);
    e = ResourceEntry{};
    e.type = RT_ACCELERATOR;
    e.id = kResultsAccelerators;
    e.accelerators = &keys;
    AddResource(module, e);
    for (int i = 0; i < 3; ++i) {
      // A fresh entry drops the pointers set for the previous resource, so each one carries only
      // its own payload.
      e = ResourceEntry{};
      e.type = RT_GROUP_ICON;
      e.id = static_cast<std::uint32_t>(106 - i);
      e.image = &icons[i];
      AddResource(module, e);
    }
  });
}

CResultControl::~CResultControl() {
  // GetCapture answers null when no window has the capture, which would equal the handle of a
  // control that was never created; hence the null test first.
  if (m_hWnd != nullptr && GetCapture() == m_hWnd) ReleaseCapture();
  if (m_accelerators) DestroyAcceleratorTable(m_accelerators);
}

BOOL CResultControl::Create(CWnd* parent, const RECT& rect, UINT id) {
  RegisterResultListResources();
  const char16_t* cls = AfxRegisterWndClass(0x220, nullptr, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1)));
  // Must be set before CWnd::Create, which sends WM_CREATE before it returns; OnCreate sizes the
  // list view from it.
  m_createRect = rect;
  char title[40];
  std::snprintf(title, sizeof title, "Result_Control_%d", g_createdControls.fetch_add(1));
  const std::u16string name(title, title + std::char_traits<char>::length(title));
  return CWnd::Create(cls, name.c_str(), WS_CHILD | WS_VISIBLE, rect, parent, id);
}

int CResultControl::OnCreate(CREATESTRUCTW* cs) {
  const int r = CWnd::OnCreate(cs);
  if (r != 0) return r;
  const int w = m_createRect.right - m_createRect.left, h = m_createRect.bottom - m_createRect.top;
  // A control of 300 by 200 gets a list from (10, 12) to (290, 188), which is 280 by 176, the same
  // size OnSize computes. Change the margins in both places.
  m_list.Create(0x2001801, RECT{10, 12, w - 10, h - 12}, this, kResultsListId);
  m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  SetIcons(m_treeMode);
  if (!TreeMode()) BuildColumnsFromNames();
  RebuildColumns();
  FlushQueuedRows();
  RefreshRows(true);
  // Subclassing sends the header's painting through CResultHeaderCtrl and gives m_header the
  // handle that FollowMarquee tests.
  if (HWND header = reinterpret_cast<HWND>(m_list.SendMessage(LVM_GETHEADER))) m_header.SubclassWindow(header);
  m_list.ShowWindow(SW_SHOWNORMAL);
  const HINSTANCE module = EditorResourceModule();
  m_accelerators = LoadAcceleratorsW(module, MAKEINTRESOURCEW(kResultsAccelerators));
  m_menu.Attach(LoadMenuW(module, MAKEINTRESOURCEW(kResultsMenu)));
  return 0;
}

void CResultControl::OnSize(UINT, int cx, int cy) {
  // Only the size changes; SWP_NOMOVE keeps the origin that OnCreate chose.
  if (HasList()) m_list.SetWindowPos(nullptr, 0, 0, cx - 20, cy - 24, SWP_NOMOVE | SWP_NOZORDER);
}

void CResultControl::OnDestroy() {
  // A parent receives WM_DESTROY before its children do, so the list view still exists while the
  // rows are removed.
  RemoveAllRows();
  m_menu.DestroyMenu();
  CWnd::OnDestroy();
}

void CResultControl::OnKillFocus(CWnd* next) {
  CWnd::OnKillFocus(next);
  if (GetCapture() == m_hWnd) ReleaseCapture();
}

BOOL CResultControl::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  // A matching key arrives back at this window as WM_COMMAND with code 1, which the second half of
  // RESULT_COMMAND handles.
  return m_accelerators != nullptr && TranslateAcceleratorW(m_hWnd, m_accelerators, msg) != 0;
}

void CResultControl::AutoSizeColumns() {
  if (!HasList()) return;
  // Measures at most as many displayed rows as there are top-level rows, from the top: with 3
  // top-level rows and 7 displayed, items 0 to 2. The minimum also keeps the index valid for
  // CellText.
  const std::int64_t rows = std::min<std::int64_t>(TopLevelCount(), DisplayedCount());
  for (std::int64_t d = 0; d < m_columnMap.GetSize(); ++d) {
    ResultListColumn& c = m_columns[static_cast<std::size_t>(m_columnMap[d])];
    const int current = m_list.GetColumnWidth(static_cast<int>(d));
    int widest = current;
    widest = std::max<int>(widest, static_cast<std::int16_t>(m_list.GetStringWidth(c.name.c_str())));
    for (std::int64_t i = 0; i < rows; ++i)
      widest = std::max(widest, m_list.GetStringWidth(CellText(i, d).c_str()));
    // Columns only grow. With a current width of 100 and a widest text of 120 the column becomes
    // 153; a second call then finds 153 as the widest and changes nothing, so the padding does not
    // pile up.
    if (widest != current) {
      m_list.SetColumnWidth(static_cast<int>(d), widest + 33);
      c.width = widest + 33;
    }
  }
}

void CResultControl::SetListItemSelected(std::int64_t item, bool selected) {
  // Selecting leaves the focus alone, while deselecting clears the focus mark as well, because the
  // mask names both bits and the state is 0.
  SetListItemState(item, selected ? LVIS_SELECTED : 0, selected ? LVIS_SELECTED : (LVIS_SELECTED | LVIS_FOCUSED));
}

void CResultControl::SetListItemState(std::int64_t item, UINT state, UINT mask) {
  if (!HasList()) return;
  // SetItemState sends LVN_ITEMCHANGED before it returns, so the flag has to surround the call. It
  // is a plain flag, not a counter: a nested call would clear it early.
  m_mirroring = true;
  m_list.SetItemState(static_cast<int>(item), state, mask);
  m_mirroring = false;
}

void CResultControl::OnGetDispInfo(NMHDR* nm, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(nm);
  LVITEMW& it = info->item;
  it.iIndent = 0;
  it.lParam = 0;
  it.iImage = 0;
  // Without an icon the mask bit is removed, since the 0 left in iImage would otherwise mean image
  // 0.
  const int image = CellImage(it.iItem, it.iSubItem);
  if (image >= 0) {
    it.mask |= LVIF_IMAGE;
    it.iImage = image;
  } else {
    it.mask &= ~LVIF_IMAGE;
  }
  // The text buffer is only meaningful when the list view asked for text.
  if (it.mask & LVIF_TEXT) FillCell(it.iItem, it.iSubItem, it.pszText, it.cchTextMax);
  *result = 0;
}

void CResultControl::OnItemChanged(NMHDR* nm, LRESULT* result) {
  *result = 0;
  if (m_mirroring) return;
  // Comes before the state is handled, so a crossing of the column edge starts its countdown
  // before this change is processed.
  if (m_marqueeActive) FollowMarquee();
  auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
  if ((lv->uChanged & LVIF_STATE) == 0) return;
  // Item -1 stands for every item. The rows take the change directly, with no report and no
  // refresh; bits outside the old and new state survive, so 3 with old 2 and new 0 becomes 1.
  if (lv->iItem == -1) {
    for (ResultListRow* row : m_displayed) row->state = (row->state & ~lv->uOldState) | lv->uNewState;
    return;
  }
  ItemStateChanged(lv->iItem, lv->uOldState, lv->uNewState);
}

void CResultControl::OnOdStateChanged(NMHDR* nm, LRESULT* result) {
  *result = 0;
  auto* od = reinterpret_cast<NMLVODSTATECHANGE*>(nm);
  bool reached = false;
  // The range includes iTo and is clipped to the displayed rows. Refreshing once after the loop
  // avoids one refresh for each row.
  for (int i = std::max(od->iFrom, 0); i <= od->iTo && i < DisplayedCount(); ++i) {
    ResultListRow& row = *m_displayed[static_cast<std::size_t>(i)];
    row.state = (row.state & ~od->uOldState) | od->uNewState;
    // ReportStateChange takes the new state first, the reverse of ItemStateChanged.
    if (ReportStateChange(od->uNewState, od->uOldState, i)) reached = true;
  }
  if (reached) RefreshEditorDisplay();
}

int CResultControl::ItemAtHeight(int y) const {
  // With full-row selection only the height matters, so any x inside the row would do. The answer
  // is -1 where there is no row.
  LVHITTESTINFO hit;
  hit.pt = POINT{5, y};
  return m_list.HitTest(&hit);
}

void CResultControl::OnMarqueeBegin(NMHDR* nm, LRESULT* result) {
  *result = 0;  // the marquee goes ahead
  const POINT start = reinterpret_cast<NMLISTVIEW*>(nm)->ptAction;
  m_marqueeActive = 1;
  m_marqueeInside = WithinColumns(start.x) ? 1 : 0;
  m_marqueeStart = ItemAtHeight(start.y);
}

void CResultControl::FollowMarquee() {
  POINT cursor;
  GetCursorPos(&cursor);
  m_list.ScreenToClient(&cursor);
  const bool inside = WithinColumns(cursor.x);
  if (inside != (m_marqueeInside != 0)) {
    // Crossing the edge of the columns: the refreshes wait for the rows the crossing selects.
    m_marqueeInside = inside ? 1 : 0;
    m_suppressed = 1;
    m_countdownActive = 1;
    int top = 0;
    if (m_header.m_hWnd != nullptr && m_header.IsWindowVisible()) {
      RECT header;
      m_header.GetWindowRect(&header);
      m_list.ScreenToClient(&header);
      top = header.bottom;
    }
    RECT client;
    m_list.GetClientRect(&client);
    // Keeps the test point two pixels inside the row area, so a cursor dragged beyond it still
    // finds an edge row: with the header ending at 24 and the client at 200, y 350 becomes 198 and
    // y -40 becomes 26.
    const int y = std::max(std::min<int>(cursor.y, client.bottom - 2), top + 2);
    const int row = ItemAtHeight(y);
    // Counts both ends: from row 3 to row 7 gives 5. If either end has no row, the countdown is 1.
    m_countdownRemaining = row >= 0 && m_marqueeStart >= 0 ? std::abs(row - m_marqueeStart) + 1 : 1;
  } else if (inside) {
    m_suppressed = 0;
  }
}

void CResultControl::OnColumnClick(NMHDR* nm, LRESULT* result) {
  *result = 0;
  if (m_sortingDisabled) return;
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem);
  if (HasList()) m_list.Invalidate(FALSE);
}

void CResultControl::OnListClick(NMHDR* nm, LRESULT* result) {
  *result = 0;
  auto* act = reinterpret_cast<NMITEMACTIVATE*>(nm);
  // The click that ends a marquee lets its refresh through (a countdown left running ends too).
  m_marqueeActive = 0;
  if (m_suppressed) {
    // Must be cleared before the refresh, which does nothing while notifications are suppressed.
    m_suppressed = 0;
    m_countdownActive = 0;
    m_countdownRemaining = -1;
    RefreshEditorDisplay();
  }
  // A click on empty space names no item; the tracked rows are then released starting at the first
  // one shown. The index is -1 when none of them is displayed.
  if (act->iItem < 0 && m_trackedCount > 0) {
    const std::int64_t first = FirstTrackedRowIndex();
    if (first >= 0 && ReleaseDeselected(*m_displayed[static_cast<std::size_t>(first)])) RefreshEditorDisplay();
  }
  if (!TreeMode()) return;
  LVHITTESTINFO hit;
  hit.pt = act->ptAction;
  m_list.SubItemHitTest(&hit);
  if (hit.iItem < 0 || (hit.flags & LVHT_ONITEMICON) == 0) return;
  if (ClickIcon(hit.iItem, hit.iSubItem)) {
    // Opening or closing a branch shifts the rows under the list view's item numbers: a selected
    // row at item 1 moves to 3 when two children open above it. The selection is therefore set
    // again from the rows, item by item.
    for (std::int64_t i = 0; i < DisplayedCount(); ++i) SetListItemSelected(i, (m_displayed[static_cast<std::size_t>(i)]->state & kSelected) != 0);
  }
}

void CResultControl::OnListRightClick(NMHDR*, LRESULT* result) {
  *result = 0;
  if (m_menu.m_hMenu == nullptr) return;
  const DWORD pos = GetMessagePos();
  // The signed macros matter on monitors left of or above the primary one, where screen
  // coordinates are negative.
  POINT at{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  m_list.ScreenToClient(&at);
  RECT wr;
  m_list.GetWindowRect(&wr);
  // The popup is the first submenu of the loaded menu. This window owns it, so the chosen command
  // arrives here as WM_COMMAND with code 0.
  if (CMenu* sub = m_menu.GetSubMenu(0)) sub->TrackPopupMenu(TPM_RIGHTBUTTON, at.x + wr.left, at.y + wr.top, this);
}
