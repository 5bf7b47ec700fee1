/*
 * Builds the image area either as a lone image tab or as a splitter with the tab above the results
 * list, and records the outcome in m_window, through which the area is shown, moved and resized.
 * The editor state gets a bare pointer to the results list, which the destructor takes back before
 * it deletes the list.
 */
#include "editor/views/image_area.h"

#include "editor/core/editor_state.h"

using namespace zwin;

void CImageAreaSplitter::OnInvertTracker(const RECT& rect) {
  if (m_liveResize == 0) {
    CSplitterWnd::OnInvertTracker(rect);
    return;
  }
  // The bar's top less 3 pixels becomes the height of row 0, so a bar at 203 gives 200;
  // RecalcLayout then moves the panes.
  SetRowInfo(0, rect.top - 3, 0);
  RecalcLayout();
}

CImageArea::~CImageArea() {
  // Another area may have put its own list into the state since, so the pointer is cleared only if
  // it still names this one.
  if (CEditorState* state = GetInteractiveApp(); state != nullptr && state->resultsList == m_results)
    state->resultsList = nullptr;
  delete m_results;
}

bool CImageArea::Create(CWnd* parent, CCreateContext* context, const RECT& rect, bool split) {
  m_split = split ? 1 : 0;
  CEditorState* state = GetInteractiveApp();
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (split) {
    if (!m_splitter.CreateStatic(parent, 2, 1, WS_CHILD | WS_VISIBLE, kImageAreaSplitterId)) return false;
    m_splitter.SetLiveResize(false);
    m_splitter.MoveWindow(rect.left, rect.top, w, h, FALSE);
    CCreateContext tabContext = context != nullptr ? *context : CCreateContext{};
    tabContext.m_pNewViewClass = const_cast<CRuntimeClass*>(CRuntimeClass::FromName("CTabImage"));
    if (!m_splitter.CreateView(0, 0, tabContext.m_pNewViewClass, SIZE{2 * w / 3, 2 * h / 3}, &tabContext)) return false;
    m_tab = dynamic_cast<CTabImage*>(m_splitter.GetPane(0, 0));
    CRuntimeClass* resultsClass = const_cast<CRuntimeClass*>(CRuntimeClass::FromName("CResultControl"));
    // A missing results list is tolerated: the state then gets null, and success depends on the
    // tab alone.
    if (m_splitter.CreateView(1, 0, resultsClass, SIZE{w / 3 - 10, h / 3 - 12}, nullptr)) {
      m_results = dynamic_cast<CResultControl*>(m_splitter.GetPane(1, 0));
      if (m_results != nullptr) {
        m_results->ModifyStyle(0, WS_CLIPCHILDREN);
        m_results->Show();
        m_results->SetIcons(1);
      }
    }
    if (state != nullptr) state->resultsList = m_results;
    m_window = &m_splitter;
    return m_tab != nullptr;
  }
  m_tab = dynamic_cast<CTabImage*>(CRuntimeClass::CreateObject("CTabImage"));
  if (m_tab == nullptr) return false;
  if (!m_tab->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, parent, kImageTabTemplate, context)) {
    // Once it has a window, the view deletes itself with it; only a view without one is deleted
    // here.
    if (m_tab->m_hWnd == nullptr) delete m_tab;
    m_tab = nullptr;
    return false;
  }
  if (state != nullptr) state->resultsList = nullptr;
  m_window = m_tab;
  return true;
}

void CImageArea::Resize(int dx, int dy) {
  if (m_split != 0 || m_window == nullptr || m_window->m_hWnd == nullptr) return;
  RECT r{};
  m_window->GetWindowRect(&r);
  m_window->SetWindowPos(nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
