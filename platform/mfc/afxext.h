// The framework's static splitter: a grid of panes separated by bars the user drags.
//
// Layout (pixels): a border of 3 around the panes and a bar of 6 between rows (and between
// columns). Row r's pane starts where row r-1's bar ends; a bar's top is therefore its upper
// row's height plus 3 (for row 0), so a tracker hook that sets row 0's ideal height to the
// tracker's top minus 3 keeps the panes under the bar while it is dragged.
#pragma once
#include <vector>

#include "platform/mfc/afxwin.h"

namespace zwin {

class CSplitterWnd : public CWnd {
  DECLARE_DYNAMIC(CSplitterWnd)
 public:
  static constexpr int kBorder = 3, kBar = 6;
  static constexpr UINT kFirstPaneId = 0xE900;  // AFX_IDW_PANE_FIRST

  BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
                    UINT id = kFirstPaneId);
  // Makes the pane's window from a run-time class (a CWnd kind) with the given initial size.
  virtual BOOL CreateView(int row, int col, CRuntimeClass* viewClass, SIZE initialSize, CCreateContext* context);
  int IdFromRowCol(int row, int col) const { return static_cast<int>(kFirstPaneId) + 16 * row + col; }
  CWnd* GetPane(int row, int col) const;
  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  int GetColumnCount() const { return static_cast<int>(cols_.size()); }
  void SetRowInfo(int row, int ideal, int minimum);
  void GetRowInfo(int row, int& current, int& minimum) const;
  void SetColumnInfo(int col, int ideal, int minimum);
  void GetColumnInfo(int col, int& current, int& minimum) const;
  virtual void RecalcLayout();
  // The tracker hook: called with the bar's rectangle (client coordinates) when a drag starts,
  // twice at each move (the old rectangle, then the new one) and once at the end (the last one).
  // The default inverts the rectangle on the splitter's window.
  virtual void OnInvertTracker(const RECT& rect);
  // The rectangle of the bar below a row (client coordinates).
  RECT RowBarRect(int row) const;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  struct Info {
    int ideal = 0, minimum = 0, current = 0;
  };
  std::vector<Info> rows_, cols_;
  int trackingRow_ = -1;
  int trackOffset_ = 0;  // mouse y minus bar top at the press
  RECT trackRect_{};
  int HitBar(POINT p) const;
  void Paint(HDC dc);
  void StartTracking(int row, POINT p);
  void MoveTracking(POINT p);
  void StopTracking(bool apply);
};

}  // namespace zwin
