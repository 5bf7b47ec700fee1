/*
 * Runs a tabbed sheet whose tabs depend on the type of the document's context, and keeps just the
 * selected tab's page window alive. The first initial update builds the page records and tabs,
 * brings the tab index remembered in the document into range and starts that page. A later tab
 * change stores the new index, starts the new page and destroys the one left behind. Starting a
 * page means creating its child window over a hidden frame, running its first update and then
 * showing it.
 */
#include "editor/context/context_pages.h"

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/shapes/shape_context_pages.h"
#include "platform/ui/standard_controls.h"

IMPLEMENT_DYNCREATE(CContextControl, CSettingsPageBase)
IMPLEMENT_DYNAMIC(CContextPageBase, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CContextControl, CSettingsPageBase)
  ON_NOTIFY(::zwin::TCN_SELCHANGE, kSheetTabId, OnTabChange)
END_MESSAGE_MAP()

namespace {

// The document's page index that remembers the sheet's tab.
constexpr int kSheetPageIndex = 0;

constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;

struct TabRow {
  const char16_t* title;
  const zwin::CRuntimeClass* pageClass;
  std::uint32_t templateId;
};

// The order of the rows is the tab index, which is also the number kept in the document. A context
// type not listed gives no rows, and the sheet then stays without tabs and pages.
std::vector<TabRow> TabsOf(ZorInt64 contextType) {
  const TabRow lineExtractor{u"Line Extractor", RUNTIME_CLASS(CLineExtractor), kLineExtractorTemplate};
  if (contextType == kCircleContext)
    return {{u"Context Control", RUNTIME_CLASS(CShapeCircleContextNormal), kCircleContextTemplate}, lineExtractor};
  if (contextType == kEllipseContext)
    return {{u"Context Control", RUNTIME_CLASS(CShapeEllipseContextNormal), kEllipseContextTemplate}, lineExtractor};
  if (contextType == Z_GEOMETRIC || contextType == Z_GEOMETRIC_CONTROLLED)
    return {{u"Context Control", RUNTIME_CLASS(CGeoContextNormal), kGeoContextNormalTemplate},
            {u"Advanced", RUNTIME_CLASS(CGeoAdvancedContextSettings), kGeoAdvancedTemplate},
            lineExtractor};
  return {};
}

}  // namespace

// A null document counts as not editable, while a missing editor state counts as no operation
// running.
bool ContextPageEditable(const CDoc* document) {
  if (!document || document->inquireOnly) return false;
  const CEditorState* state = GetInteractiveApp();
  return !(state && state->operationRunning.load() != 0);
}

// ---- CContextPageBase -------------------------------------------------------------------------------

CDoc* CContextPageBase::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void CContextPageBase::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CContextPageBase::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CContextPageBase::OnInitialUpdate() {
  if (m_initialised) return;
  // Set before the base call, so that an initial update arriving again during the fill returns at
  // once.
  m_initialised = 1;
  zwin::CFormView::OnInitialUpdate();
  InitialFill();
}

// ---- CContextControl --------------------------------------------------------------------------------

CContextControl::CContextControl() : CSettingsPageBase(kContextSheetTemplate) {}

CDoc* CContextControl::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void CContextControl::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kSheetFrameId, m_frame);
  zwin::DDX_Control(dx, kSheetTabId, m_tab);
}

// Gives null before the tab control has a window, when no tab is selected, and when the selected
// page could not be made.
CSettingsPageBase* CContextControl::CurrentPage() const {
  const int i = m_tab.m_hWnd ? m_tab.GetCurSel() : -1;
  return i >= 0 && i < static_cast<int>(m_pages.size()) ? m_pages[static_cast<std::size_t>(i)].page : nullptr;
}

void CContextControl::OnInitialUpdate() {
  if (m_initialised) return;
  m_initialised = 1;
  // Binds m_frame and m_tab to their windows; the tabs inserted below and the measuring in
  // ShowPage need both.
  UpdateData(zwin::FALSE);
  CDoc* document = Document();
  if (!document) return;
  for (const TabRow& row : TabsOf(document->contextType)) {
    CContextPageRecord record;
    record.pageClass = row.pageClass;
    record.templateId = static_cast<std::int32_t>(row.templateId);
    record.title = zwin::CString(row.title);
    m_pages.push_back(record);
  }
  for (std::size_t i = 0; i < m_pages.size(); ++i) m_tab.InsertItem(static_cast<int>(i), m_pages[i].title.GetString());
  // A remembered tab that this kind of context does not have opens the first.
  std::uint32_t& remembered = document->pageIndices[kSheetPageIndex];
  // Line Extractor is index 2 for a geometric context, but a circle context has two tabs, so a
  // remembered 2 becomes 0. A remembered 1 stays, and means Advanced on one sheet and Line
  // Extractor on the other.
  if (remembered >= m_pages.size()) remembered = 0;
  if (m_pages.empty()) return;
  // Selecting by code sends no TCN_SELCHANGE, so the page has to be started by hand.
  m_tab.SetCurSel(static_cast<int>(remembered));
  StartPage(static_cast<int>(remembered));
  Refresh(false);
}

void CContextControl::ShowPage(int i) {
  CContextPageRecord& record = m_pages[static_cast<std::size_t>(i)];
  zwin::RECT r{};
  m_frame.GetWindowRect(&r);
  const zwin::SIZE size{r.right - r.left, r.bottom - r.top};
  ScreenToClient(&r);
  auto* page = dynamic_cast<CSettingsPageBase*>(record.pageClass->CreateObject());
  if (!page) return;
  zwin::CCreateContext context;
  context.m_pNewViewClass = const_cast<zwin::CRuntimeClass*>(record.pageClass);
  context.m_pCurrentDoc = GetDocument();
  context.m_pCurrentFrame = nullptr;
  for (zwin::CWnd* up = GetParent(); up && !context.m_pCurrentFrame; up = up->GetParent())
    context.m_pCurrentFrame = dynamic_cast<zwin::CFrameWnd*>(up);
  if (!page->Create(nullptr, nullptr, zwin::WS_CHILD, r, this, static_cast<zwin::UINT>(record.templateId), &context)) {
    if (!page->m_hWnd) delete page;
    return;
  }
  record.page = page;
  page->SetScaleToFitSize(size);
  // The page sits over the tab control and the frame, which were made before it.
  zwin::SetWindowPos(page->m_hWnd, zwin::HWND_TOP, 0, 0, 0, 0, zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOACTIVATE);
}

// A page that could not be made leaves null in its record, and the tab then stays empty. The first
// update runs while the window is still hidden, so the lists are not seen filling.
void CContextControl::StartPage(int i) {
  ShowPage(i);
  CSettingsPageBase* page = m_pages[static_cast<std::size_t>(i)].page;
  if (!page) return;
  page->OnInitialUpdate();
  page->ShowWindow(zwin::SW_SHOW);
}

void CContextControl::OnTabChange(zwin::NMHDR*, zwin::LRESULT* result) {
  CDoc* document = Document();
  const int selected = m_tab.GetCurSel();
  if (document && selected >= 0) document->pageIndices[kSheetPageIndex] = static_cast<std::uint32_t>(selected);
  if (selected >= 0 && selected < static_cast<int>(m_pages.size())) {
    if (!m_pages[static_cast<std::size_t>(selected)].page) StartPage(selected);
    // The pages left go; one shown again is made anew and fills itself from the context.
    for (std::size_t j = 0; j < m_pages.size(); ++j) {
      if (static_cast<int>(j) == selected || !m_pages[j].page) continue;
      CSettingsPageBase* old = m_pages[j].page;
      // Cleared before the window is destroyed, so that Pages() does not show a page on its way
      // out. There is no delete here because an MFC view frees itself when its window goes.
      m_pages[j].page = nullptr;
      old->DestroyWindow();
    }
  }
  if (result) *result = 0;
}

void CContextControl::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void CContextControl::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void CContextControl::Refresh(bool flag) {
  // Pages refresh themselves when they are made; a refresh without the flag asks nothing of them.
  if (!flag) return;
  if (CSettingsPageBase* page = CurrentPage()) page->Refresh(flag);
}

void CContextControl::UpdateControls(bool flag) {
  if (flag)
    if (CSettingsPageBase* page = CurrentPage()) page->UpdateControls(flag);
  UpdateData(zwin::TRUE);
}
