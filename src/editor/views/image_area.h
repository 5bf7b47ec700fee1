// The image area of the editor dialog: the image tab alone, or in a two-row splitter above the
// results list, which the editor state then names as its results list.
#pragma once
#include "editor/results/result_control.h"
#include "editor/views/tab_image.h"
#include "platform/mfc/afxext.h"

// The splitter of the image area; with live resizing the panes follow the bar while it is dragged
// instead of an inverted tracker line.
class CImageAreaSplitter : public zwin::CSplitterWnd {
 public:
  void SetLiveResize(bool live) { m_liveResize = live ? 1 : 0; }
  bool LiveResize() const { return m_liveResize != 0; }
  void OnInvertTracker(const zwin::RECT& rect) override;

 private:
  std::uint8_t m_liveResize = 0;
};

inline constexpr unsigned kImageAreaSplitterId = 0xE900;

class CImageArea {
 public:
  CImageArea() = default;
  ~CImageArea();
  CImageArea(const CImageArea&) = delete;
  CImageArea& operator=(const CImageArea&) = delete;

  // Creates the area in the parent over the rectangle: with split, the splitter holding the tab
  // and the results list; otherwise the tab alone (control id 138).
  bool Create(zwin::CWnd* parent, zwin::CCreateContext* context, const zwin::RECT& rect, bool split);
  // Grows the area window by dx, dy (not split only).
  void Resize(int dx, int dy);

  zwin::CWnd* Window() const { return m_window; }
  CTabImage* Tab() const { return m_tab; }
  CResultControl* Results() const { return m_results; }
  CImageAreaSplitter& Splitter() { return m_splitter; }
  bool Split() const { return m_split != 0; }
  void ShowWindow(int show) {
    if (m_window != nullptr && m_window->m_hWnd != nullptr) m_window->ShowWindow(show);
  }
  void MoveWindow(int x, int y, int w, int h, zwin::BOOL repaint) {
    if (m_window != nullptr && m_window->m_hWnd != nullptr) m_window->MoveWindow(x, y, w, h, repaint);
  }

 private:
  zwin::CWnd* m_window = nullptr;
  CImageAreaSplitter m_splitter;
  CTabImage* m_tab = nullptr;           // a view: deletes itself with its window
  CResultControl* m_results = nullptr;  // owned
  std::uint8_t m_split = 0;
};
