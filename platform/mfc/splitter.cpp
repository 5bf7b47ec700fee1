// The static splitter: pane layout, its bars and their dragging with the tracker hook.
#include <utility>

#include "platform/mfc/afxext.h"
#include "platform/ui/gdi.h"

namespace zwin {

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
  if (!parent || rows < 1 || cols < 1 || rows > 16 || cols > 16 || m_hWnd) return FALSE;
  // The lists are filled before the window is created, so a WM_SIZE sent during creation already
  // finds them in place.
  rows_.assign(static_cast<std::size_t>(rows), Info{});
  cols_.assign(static_cast<std::size_t>(cols), Info{});
  RECT r{};
  parent->GetClientRect(&r);
  // A class brush can be given as a system colour index plus one instead of a real brush handle.
  const char16_t* cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)),
                                            HandleFromValue<HBRUSH>(COLOR_3DFACE + 1));
  return Create(cls, nullptr, style | WS_CHILD, r, parent, id);
}

BOOL CSplitterWnd::CreateView(int row, int col, CRuntimeClass* viewClass, SIZE initialSize, CCreateContext* context) {
  if (!m_hWnd || row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount() || !viewClass) return FALSE;
  if (GetPane(row, col)) return FALSE;  // the pane exists already
  CObject* object = viewClass->CreateObject();
  // The cast gives null both when creation failed and when the class is not a window class;
  // deleting a null object does nothing.
  auto* view = dynamic_cast<CWnd*>(object);
  if (!view) {
    delete object;
    return FALSE;
  }
  // The ideals belong to the whole row and column, so a later view in the same row replaces the
  // height set by an earlier one.
  rows_[static_cast<std::size_t>(row)].ideal = initialSize.cy;
  cols_[static_cast<std::size_t>(col)].ideal = initialSize.cx;
  RECT r{0, 0, initialSize.cx, initialSize.cy};
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, r, this, static_cast<UINT>(IdFromRowCol(row, col)), context)) {
    if (!view->m_hWnd) delete view;
    return FALSE;
  }
  // A view keeps the pane's id whatever its own default id is.
  SetWindowLongPtrW(view->m_hWnd, GWLP_ID, IdFromRowCol(row, col));
  // The view was created at the origin with its ideal size; this moves it into its cell.
  RecalcLayout();
  return TRUE;
}

// Panes are found by child window id, with no table of pointers, which is why CreateView forces
// the id onto each view.
CWnd* CSplitterWnd::GetPane(int row, int col) const {
  if (row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount()) return nullptr;
  return FromHandle(zwin::GetDlgItem(m_hWnd, IdFromRowCol(row, col)));
}

// Only records the wishes, with negative values raised to 0; sizes on screen change at the next
// RecalcLayout.
void CSplitterWnd::SetRowInfo(int row, int ideal, int minimum) {
  if (row < 0 || row >= GetRowCount()) return;
  rows_[static_cast<std::size_t>(row)].ideal = std::max(ideal, 0);
  rows_[static_cast<std::size_t>(row)].minimum = std::max(minimum, 0);
}

// Reports the size from the last layout, not the ideal. For a row out of range both outputs keep
// their old values.
void CSplitterWnd::GetRowInfo(int row, int& current, int& minimum) const {
  if (row < 0 || row >= GetRowCount()) return;
  current = rows_[static_cast<std::size_t>(row)].current;
  minimum = rows_[static_cast<std::size_t>(row)].minimum;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int minimum) {
  if (col < 0 || col >= GetColumnCount()) return;
  cols_[static_cast<std::size_t>(col)].ideal = std::max(ideal, 0);
  cols_[static_cast<std::size_t>(col)].minimum = std::max(minimum, 0);
}

void CSplitterWnd::GetColumnInfo(int col, int& current, int& minimum) const {
  if (col < 0 || col >= GetColumnCount()) return;
  current = cols_[static_cast<std::size_t>(col)].current;
  minimum = cols_[static_cast<std::size_t>(col)].minimum;
}

namespace {
// Every line but the last takes its ideal size (within what is left); the last takes the rest.
template <class V>
void Distribute(V& lines, int available) {
  // With 200 available, ideals 30, 50 and 20 give 30, 50 and 120. With only 60 they give 30, 30
  // and 0, so lines that find no room shrink to nothing.
  int left = available;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int size = i + 1 == lines.size() ? left : std::min(lines[i].ideal, left);
    lines[i].current = std::max(size, 0);
    left = std::max(left - lines[i].current, 0);
  }
}
}  // namespace

void CSplitterWnd::RecalcLayout() {
  if (!m_hWnd) return;
  RECT c;
  GetClientRect(&c);
  int rowCount = GetRowCount(), colCount = GetColumnCount();
  // What the panes share is the client height less both borders and the bars between rows: three
  // rows have two bars.
  Distribute(rows_, c.bottom - 2 * kBorder - (rowCount - 1) * kBar);
  Distribute(cols_, c.right - 2 * kBorder - (colCount - 1) * kBar);
  int y = kBorder;
  for (int r = 0; r < rowCount; ++r) {
    int x = kBorder;
    for (int col = 0; col < colCount; ++col) {
      if (CWnd* pane = GetPane(r, col))
        zwin::SetWindowPos(pane->m_hWnd, nullptr, x, y, cols_[static_cast<std::size_t>(col)].current,
                           rows_[static_cast<std::size_t>(r)].current, SWP_NOZORDER | SWP_NOACTIVATE);
      x += cols_[static_cast<std::size_t>(col)].current + kBar;
    }
    y += rows_[static_cast<std::size_t>(r)].current + kBar;
  }
  Invalidate(TRUE);
}

// Gives the bar below the given row, across the full client width. For row 1 with heights 40 and
// 60, the top is kBorder + 100 + kBar: both rows and the one bar above it.
RECT CSplitterWnd::RowBarRect(int row) const {
  RECT c{};
  zwin::GetClientRect(m_hWnd, &c);
  int y = kBorder;
  for (int r = 0; r <= row && r < GetRowCount(); ++r) y += rows_[static_cast<std::size_t>(r)].current;
  y += row * kBar;
  return {0, y, c.right, y + kBar};
}

// Only bars between rows can be hit; the last row has none below it, and column bars are not
// tested.
int CSplitterWnd::HitBar(POINT p) const {
  for (int r = 0; r + 1 < GetRowCount(); ++r)
    if (RECT b = RowBarRect(r); p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom) return r;
  return -1;
}

// Inverting twice restores the pixels, so the same call draws and erases the marker. Each draw
// must therefore be matched by one erase with the same rectangle.
void CSplitterWnd::OnInvertTracker(const RECT& rect) {
  HDC dc = GetDC(m_hWnd);
  if (!dc) return;
  zwin::InvertRect(dc, &rect);
  ReleaseDC(m_hWnd, dc);
}

void CSplitterWnd::StartTracking(int row, POINT p) {
  trackingRow_ = row;
  trackRect_ = RowBarRect(row);
  // Remembers where the bar was grabbed so it does not jump to the pointer: a bar at 100 pressed
  // at 102 gives 2, and a move to 150 puts its top at 148.
  trackOffset_ = p.y - trackRect_.top;
  SetCapture();
  OnInvertTracker(trackRect_);
}

void CSplitterWnd::MoveTracking(POINT p) {
  RECT c;
  GetClientRect(&c);
  // Row sizes stay unchanged during the drag, so this is still the top of the pane above the bar,
  // the highest place the bar may go.
  int upperTop = RowBarRect(trackingRow_).top - rows_[static_cast<std::size_t>(trackingRow_)].current;
  // The inner max keeps the upper limit from falling below the lower one in a very small window,
  // which std::clamp requires.
  int top = std::clamp(static_cast<int>(p.y) - trackOffset_, upperTop, std::max(upperTop, static_cast<int>(c.bottom) - kBorder - kBar));
  if (top == trackRect_.top) return;
  // Erase at the old place before changing the rectangle, then draw at the new one.
  OnInvertTracker(trackRect_);
  trackRect_.top = top;
  trackRect_.bottom = top + kBar;
  OnInvertTracker(trackRect_);
}

void CSplitterWnd::StopTracking(bool apply) {
  if (trackingRow_ < 0) return;
  // The row is cleared before the capture is released, because releasing it sends
  // WM_CAPTURECHANGED, which would otherwise cancel this drag and invert the marker again.
  int row = std::exchange(trackingRow_, -1);
  OnInvertTracker(trackRect_);
  if (GetCapture() == m_hWnd) ReleaseCapture();
  if (!apply) return;
  int upperTop = RowBarRect(row).top - rows_[static_cast<std::size_t>(row)].current;
  // The distance from the pane's top to the marker becomes its ideal height: a pane starting at 10
  // with the marker at 130 gets 120. RecalcLayout then lets the last row absorb the difference.
  SetRowInfo(row, trackRect_.top - upperTop, rows_[static_cast<std::size_t>(row)].minimum);
  RecalcLayout();
}

void CSplitterWnd::Paint(HDC dc) {
  RECT c;
  GetClientRect(&c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_3DFACE));
  for (int r = 0; r + 1 < GetRowCount(); ++r) {
    RECT bar = RowBarRect(r);
    DrawEdge(dc, &bar, EDGE_RAISED, BF_TOP | BF_BOTTOM);
  }
}

LRESULT CSplitterWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Meaningful only for mouse messages. The macros keep the sign, needed because captured moves
  // can lie left of or above the client area.
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_SIZE:
      RecalcLayout();
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_hWnd, &ps);
      if (dc) Paint(dc);
      EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_SETCURSOR: {
      // This message carries no position, so the pointer is asked for directly. The resize cursor
      // also stays during a drag, when the pointer may be off the bar.
      POINT c;
      GetCursorPos(&c);
      ScreenToClient(&c);
      if (HitBar(c) >= 0 || trackingRow_ >= 0) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_SIZENS)));
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN:
      if (int row = HitBar(p); row >= 0) StartTracking(row, p);
      return 0;
    case WM_MOUSEMOVE:
      if (trackingRow_ >= 0) MoveTracking(p);
      return 0;
    case WM_LBUTTONUP:
      StopTracking(true);
      return 0;
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_ESCAPE) && trackingRow_ >= 0) {
        StopTracking(false);
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      // Another window took the capture, so the button release may never arrive here; the drag is
      // dropped without resizing.
      if (trackingRow_ >= 0 && reinterpret_cast<HWND>(lParam) != m_hWnd) StopTracking(false);
      return 0;
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace zwin
