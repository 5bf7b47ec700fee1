/*
 * Builds the model pane: a tab control with a utilities pane beside it, whose tab titles, page
 * templates and starting view options are chosen by the document's context type. The constructor
 * registers the templates, then OnInitialUpdate fills the tabs, finds the editor dialog, makes the
 * utilities pane and the first page, and settles which model is selected. Later a tab change makes
 * the page of the chosen tab and destroys the one it replaces, so m_pages holds null for tabs
 * without a live page. Value notifications go up to the parent page in a context window and are
 * handled here otherwise. Menu commands toggle bits of m_viewOptions and redraw the current page's
 * view.
 */
#include "editor/models/model_control.h"

#include <mutex>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/layout_manager.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_utilities.h"
#include "editor/models/properties_dialog.h"
#include "platform/mfc/afxcmn.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/standard_controls.h"
#include "zorkel/zorkel.h"

IMPLEMENT_DYNCREATE(CModelControl, CSettingsPageBase)

BEGIN_MESSAGE_MAP(CModelControl, CSettingsPageBase)
  ON_WM_CONTEXTMENU()
  ON_NOTIFY(::zwin::TCN_SELCHANGE, kModelTabId, OnTabChange)
  ON_COMMAND(kShowImageCommand, OnShowImage)
  ON_COMMAND(kShowEdgesCommand, OnShowEdges)
  ON_COMMAND(kShowDontCaresCommand, OnShowDontCares)
  ON_COMMAND(kShowFlatRegionsCommand, OnShowFlatRegions)
  ON_COMMAND(kAutoZoomCommand, OnAutoZoom)
  ON_COMMAND(kModelPropertiesCommand, OnProperties)
END_MESSAGE_MAP()

namespace {

constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
constexpr ZorInt64 kNumberOfModels = 302;
// The tab whose page has no context menu ("Masking" or "Advanced 2").
constexpr int kTabWithoutMenu = 2;
// How far inside the model view's corner the menu key opens the menu.
constexpr int kMenuKeyInset = 5;

struct CTabRow {
  const char16_t* title;
  std::uint32_t templateId;
};

// The position in tabs is the tab index throughout: it selects the entry in m_pages, is stored in
// the document, and is what kTabWithoutMenu compares with.
struct CPaneKind {
  CTabRow tabs[4];
  std::uint64_t viewOptions;
};

// Any type other than circle or ellipse gets the geometric set, whose third tab is "Masking" and
// which starts without auto-zoom. The result refers to a function static, so callers may keep the
// reference.
const CPaneKind& PaneKindOf(ZorInt64 contextType) {
  static const CPaneKind circle{{{u"Model Controls", kModelNormalTemplate},
                                 {u"Advanced", kModelAdvancedTemplate},
                                 {u"Advanced 2", kShapeAdvanced2Template},
                                 {u"Configuration", kSynthConfigTemplate}},
                                kViewImage | kViewAutoZoom};
  static const CPaneKind ellipse{{{u"Model Controls", kEllipseModelNormalTemplate},
                                  {u"Advanced", kEllipseModelAdvancedTemplate},
                                  {u"Advanced 2", kShapeAdvanced2Template},
                                  {u"Configuration", kSynthConfigTemplate}},
                                 kViewImage | kViewAutoZoom};
  static const CPaneKind geometric{{{u"Model Controls", kModelNormalTemplate},
                                    {u"Advanced", kModelAdvancedTemplate},
                                    {u"Masking", kMaskPageTemplate},
                                    {u"Configuration", kSynthConfigTemplate}},
                                   kViewImage};
  if (contextType == kCircleContext) return circle;
  if (contextType == kEllipseContext) return ellipse;
  return geometric;
}

// The two STATIC items lack WS_VISIBLE because they are only placeholders: ClientRectIn reads
// their rectangles, and the utilities pane and the pages are created over them.
zwin::DialogTemplate PaneTemplate() {
  zwin::DialogTemplate d;
  d.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
  d.cx = 406;
  d.cy = 187;
  d.fontName = u"MS Shell Dlg";
  d.pointSize = 8;
  d.items.push_back(zwin::DialogItemTemplate{u"STATIC", u"", kUtilitiesFrameId, 0, 0, 67, 183, zwin::WS_CHILD, 0});
  d.items.push_back(zwin::DialogItemTemplate{zwin::WC_TABCONTROLW, u"", kModelTabId, 67, 0, 328, 174,
                                             zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::WS_TABSTOP | zwin::WS_CLIPSIBLINGS, 0});
  // The page area lies inside the tab control, leaving 13 units at the top for the tab row and one
  // unit on the other sides: horizontally it spans 68 to 394 within 67 to 395, and it ends at 173
  // where the tab control ends at 174. Change the two items together.
  d.items.push_back(zwin::DialogItemTemplate{u"STATIC", u"", kModelPageFrameId, 68, 13, 326, 160, zwin::WS_CHILD, 0});
  return d;
}

// A shortcut menu must be a submenu of a loaded menu, so everything hangs below one top-level
// entry whose title is not displayed. OnContextMenu finds the popup and "Show" by position, each
// as submenu 0, so "Show" has to stay the first item.
zwin::MenuTemplate ViewMenuTemplate() {
  using zwin::MenuTemplateItem;
  MenuTemplateItem show{u"Show", 0, 0, {}};
  show.popup = {MenuTemplateItem{u"Image", kShowImageCommand, 0, {}}, MenuTemplateItem{u"Edges", kShowEdgesCommand, 0, {}},
                MenuTemplateItem{u"", 0, 0, {}}, MenuTemplateItem{u"Don't Cares", kShowDontCaresCommand, 0, {}},
                MenuTemplateItem{u"Flat Regions", kShowFlatRegionsCommand, 0, {}}};
  MenuTemplateItem context{u"_CONTEXT_", 0, 0, {}};
  // The initializer copies show, so its own popup must be complete before this point.
  context.popup = {show, MenuTemplateItem{u"", 0, 0, {}}, MenuTemplateItem{u"Auto-Zoom", kAutoZoomCommand, 0, {}},
                   MenuTemplateItem{u"Properties", kModelPropertiesCommand, 0, {}}};
  zwin::MenuTemplate menu;
  menu.items = {context};
  return menu;
}

// Returns the window's rectangle in the client coordinates of owner, as needed to create a child
// of owner in the same place.
zwin::RECT ClientRectIn(zwin::CWnd& window, zwin::CWnd& owner) {
  zwin::RECT r{};
  window.GetWindowRect(&r);
  owner.ScreenToClient(&r);
  return r;
}

// The search begins at the parent, so the window itself is never returned; null means no ancestor
// is a frame.
zwin::CFrameWnd* FrameAbove(const zwin::CWnd& window) {
  for (zwin::CWnd* up = window.GetParent(); up; up = up->GetParent())
    if (auto* frame = dynamic_cast<zwin::CFrameWnd*>(up)) return frame;
  return nullptr;
}

// Takes a trailing separator off a submenu.
void DropTrailingSeparator(zwin::HMENU menu) {
  // The count is -1 on failure, which the test below covers along with an empty menu. For circle
  // and ellipse contexts "Show" is left with Image, Edges and the separator, so n is 3 and
  // position 2 is removed. The item is addressed by position because a separator has no command id
  // of its own.
  const int n = zwin::GetMenuItemCount(menu);
  if (n <= 0) return;
  if (zwin::GetMenuState(menu, static_cast<zwin::UINT>(n - 1), zwin::MF_BYPOSITION) & zwin::MF_SEPARATOR)
    zwin::DeleteMenu(menu, static_cast<zwin::UINT>(n - 1), zwin::MF_BYPOSITION);
}

}  // namespace

// However many panes are made, the registration runs once. The dialog and menu templates are
// static because the resource entries carry their addresses.
void RegisterModelListTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const zwin::DialogTemplate pane = PaneTemplate();
    static const zwin::MenuTemplate menu = ViewMenuTemplate();
    const zwin::HMODULE module = EditorResourceModule();
    zwin::ResourceEntry e;
    e.type = zwin::RT_DIALOG;
    e.id = kModelListTemplate;
    e.dialog = &pane;
    zwin::AddResource(module, e);
    zwin::ResourceEntry m;
    m.type = zwin::RT_MENU;
    m.id = kModelViewMenu;
    m.menu = &menu;
    zwin::AddResource(module, m);
    RegisterModelUtilitiesTemplate();
  });
}

CModelControl::CModelControl() : CSettingsPageBase(kModelListTemplate) { RegisterModelListTemplates(); }

CDoc* CModelControl::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

// No values are exchanged; this only attaches the three members to their controls.
void CModelControl::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kUtilitiesFrameId, m_utilitiesFrame);
  zwin::DDX_Control(dx, kModelTabId, m_tab);
  zwin::DDX_Control(dx, kModelPageFrameId, m_pageFrame);
}

// Gives -1 until the tab control is attached, and also when no tab is selected.
int CModelControl::CurrentTab() const { return m_tab.m_hWnd ? m_tab.GetCurSel() : -1; }

// Null also when the tab's page could not be made, so every caller has to test the result.
CSettingsPageBase* CModelControl::CurrentPage() const {
  const int i = CurrentTab();
  return i >= 0 && i < static_cast<int>(m_pages.size()) ? m_pages[static_cast<std::size_t>(i)].page : nullptr;
}

void CModelControl::OnInitialUpdate() {
  // The frame's initial update reaches every view of the tree; the pane is built once.
  if (m_initialised) return;
  m_initialised = 1;
  // Attaches the controls; the tab insertion and the frame rectangles used below depend on it.
  UpdateData(zwin::FALSE);
  CDoc* document = Document();
  if (!document) return;

  const CPaneKind& kind = PaneKindOf(document->contextType);
  m_viewOptions = kind.viewOptions;
  // Every tab gets an entry, but only the first page is made here. OnTabChange makes the others
  // when they are chosen.
  for (const CTabRow& row : kind.tabs) {
    CModelPageEntry entry;
    entry.pageClass = ModelPageClass(row.templateId);
    entry.templateId = static_cast<std::int32_t>(row.templateId);
    entry.title = zwin::CString(row.title);
    m_pages.push_back(entry);
  }
  for (std::size_t i = 0; i < m_pages.size(); ++i) m_tab.InsertItem(static_cast<int>(i), m_pages[i].title.GetString());
  // Selecting a tab from code sends no TCN_SELCHANGE, so the stored page index and the first page
  // are set up by hand.
  m_tab.SetCurSel(0);
  document->pageIndices[kModelPageIndex] = 0;

  // The editor dialog: the frame and the layout manager lie between it and a context window's
  // pane, the frame alone for a model window's main view. It is found before the utilities pane
  // is made, which asks it for its control mode when it fills its kind list.
  zwin::HWND up = m_hWnd;
  for (int steps = document->contextWindow ? 3 : 2; steps > 0 && up; --steps) up = zwin::GetParent(up);
  // The walk may end at a null handle or at a window that is not the expected dialog; both give
  // null, and the dialog held by the editor state is used instead.
  m_editorDialog = up ? dynamic_cast<COkCancelInteractiveDialog*>(zwin::CWnd::FromHandlePermanent(up)) : nullptr;
  CEditorState* state = GetInteractiveApp();
  if (!m_editorDialog && state) m_editorDialog = state->dialog;
  if (!document->contextWindow && state) state->systemId = document->systemId;

  CreateUtilities();
  CreatePage(0);
  if (CSettingsPageBase* page = m_pages[0].page) page->ShowWindow(zwin::SW_SHOW);

  // The choice of all models is left alone. Otherwise a stored index is selected again if it is
  // not negative and the context has models; a stored -1 with three models becomes 0, and a stored
  // 2 with no models becomes -1.
  if (document->selectedModel != kAllModels) {
    const ZorInt64 n = ZkelInquire(document->contextId, Z_CONTEXT, kNumberOfModels, nullptr);
    if (document->selectedModel >= 0 && n > 0)
      document->SelectModel(document->selectedModel);
    else
      document->SelectModel(n > 0 ? 0 : -1);
  }
  Refresh(false);
}

// m_utilities is set only once the window exists, so the null tests elsewhere also cover a failed
// creation.
void CModelControl::CreateUtilities() {
  auto* pane = dynamic_cast<CModelUtilities*>(RUNTIME_CLASS(CModelUtilities)->CreateObject());
  if (!pane) return;
  const zwin::RECT r = ClientRectIn(m_utilitiesFrame, *this);
  zwin::CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(CModelUtilities);
  context.m_pCurrentDoc = GetDocument();
  context.m_pCurrentFrame = FrameAbove(*this);
  if (!pane->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, r, this, kModelUtilitiesTemplate, &context)) {
    if (!pane->m_hWnd) delete pane;
    return;
  }
  m_utilities = pane;
  pane->SetScaleToFitSize(zwin::SIZE{r.right - r.left, r.bottom - r.top});
  pane->SetDlgItemText(kModelCountId, u"0");
}

// Expects a valid index into m_pages. The page is created hidden, and the caller shows it when it
// is ready. On any failure entry.page stays as it was, which callers see as null.
void CModelControl::CreatePage(int i) {
  CModelPageEntry& entry = m_pages[static_cast<std::size_t>(i)];
  if (!entry.pageClass) return;
  auto* page = dynamic_cast<CSettingsPageBase*>(entry.pageClass->CreateObject());
  if (!page) return;
  const zwin::RECT r = ClientRectIn(m_pageFrame, *this);
  zwin::CCreateContext context;
  context.m_pNewViewClass = const_cast<zwin::CRuntimeClass*>(entry.pageClass);
  context.m_pCurrentDoc = GetDocument();
  context.m_pCurrentFrame = FrameAbove(*this);
  if (!page->Create(nullptr, nullptr, zwin::WS_CHILD, r, this, static_cast<zwin::UINT>(entry.templateId), &context)) {
    if (!page->m_hWnd) delete page;
    return;
  }
  entry.page = page;
  page->SetScaleToFitSize(zwin::SIZE{r.right - r.left, r.bottom - r.top});
  // The page lies over the tab control, which was made before it.
  zwin::SetWindowPos(page->m_hWnd, zwin::HWND_TOP, 0, 0, 0, 0, zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOACTIVATE);
}

// The new page is made before the old one is destroyed. Pages are not kept for later: returning to
// a tab builds its page afresh, so anything that must survive belongs in the document or this
// control.
void CModelControl::OnTabChange(zwin::NMHDR*, zwin::LRESULT* result) {
  const int selected = m_tab.GetCurSel();
  if (CDoc* document = Document(); document && selected >= 0)
    document->pageIndices[kModelPageIndex] = static_cast<std::uint32_t>(selected);
  if (selected >= 0 && selected < static_cast<int>(m_pages.size())) {
    if (!m_pages[static_cast<std::size_t>(selected)].page) {
      CreatePage(selected);
      if (CSettingsPageBase* page = m_pages[static_cast<std::size_t>(selected)].page) {
        // The frame's initial update has already passed by now, so a page made late is given its
        // own before it is shown.
        page->OnInitialUpdate();
        page->ShowWindow(zwin::SW_SHOW);
      }
    }
    for (std::size_t j = 0; j < m_pages.size(); ++j) {
      if (static_cast<int>(j) == selected || !m_pages[j].page) continue;
      CSettingsPageBase* old = m_pages[j].page;
      // The entry is cleared first, so code that runs during the destruction cannot reach the
      // dying page through m_pages.
      m_pages[j].page = nullptr;
      old->DestroyWindow();
    }
  }
  if (result) *result = 0;
}

// An applied value refreshes everything: in a context window the parent page is told and decides,
// otherwise the current page and the utilities pane are refreshed from here.
void CModelControl::OnValueApplied() {
  const CDoc* document = Document();
  if (document && document->contextWindow)
    ForwardToParentPage(*this, CPageNotification::kValueApplied);
  else
    Refresh(true);
}

// Takes the same route as OnValueApplied, but outside a context window it only updates the
// controls and does not call the children's Refresh.
void CModelControl::OnValueEdited() {
  const CDoc* document = Document();
  if (document && document->contextWindow)
    ForwardToParentPage(*this, CPageNotification::kValueEdited);
  else
    UpdateControls(true);
}

// With flag false the children are left out, as at the end of OnInitialUpdate. The closing
// UpdateControls(false) does not reach them either, so they are not updated a second time from
// here.
void CModelControl::Refresh(bool flag) {
  UpdateData(zwin::FALSE);
  if (flag) {
    if (CSettingsPageBase* page = CurrentPage()) page->Refresh(flag);
    if (m_utilities) m_utilities->Refresh(flag);
  }
  UpdateControls(false);
}

void CModelControl::UpdateControls(bool flag) {
  if (flag) {
    if (m_utilities) m_utilities->UpdateControls(flag);
    if (CSettingsPageBase* page = CurrentPage()) page->UpdateControls(flag);
  }
  UpdateData(zwin::TRUE);
}

// Only the current page can need redrawing. Pages without a model view are skipped by template id,
// and a missing page falls out at the cast, which gives null for null.
void CModelControl::RefreshModelPages() {
  UpdateData(zwin::TRUE);
  const int i = CurrentTab();
  if (i >= 0 && i < static_cast<int>(m_pages.size())) {
    const CModelPageEntry& entry = m_pages[static_cast<std::size_t>(i)];
    if (HasModelView(static_cast<std::uint32_t>(entry.templateId)))
      if (auto* view = dynamic_cast<IModelViewPage*>(entry.page)) view->RedrawModelView();
  }
  UpdateData(zwin::FALSE);
}

zwin::LRESULT CModelControl::WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  if (message == kImageChangedMessage || message == kModelPaneMessage) {
    for (const CModelPageEntry& entry : m_pages) {
      const auto id = static_cast<std::uint32_t>(entry.templateId);
      // Only a live "Model Controls" page reacts, and a pane has just one such tab, hence the
      // break. The message still goes on to the base class afterwards.
      if ((id == kModelNormalTemplate || id == kEllipseModelNormalTemplate) && entry.page) {
        entry.page->UpdateControls(true);
        break;
      }
    }
  }
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}

// The menu needs one particular model, so no selection and the choice of all models are both
// refused, as are a placement flag on the document, a running operation, a context without models
// and an empty auto-define model. A true result also guarantees a document, which OnContextMenu
// relies on when it reads the context type.
bool CModelControl::MenuAllowed() const {
  const CDoc* document = Document();
  if (!document || document->placementFlag) return false;
  if (const CEditorState* state = GetInteractiveApp(); state && state->operationRunning.load() != 0) return false;
  const ZorInt64 selected = document->selectedModel;
  if (selected < 0 || selected == kAllModels) return false;
  if (ZkelInquire(document->contextId, Z_CONTEXT, kNumberOfModels, nullptr) == 0) return false;
  if (CurrentTab() == kTabWithoutMenu) return false;
  return !IsEmptyAutoDefineModelAt(document->contextId, selected);
}

void CModelControl::OnContextMenu(zwin::CWnd*, zwin::POINT point) {
  if (!MenuAllowed()) return;
  CSettingsPageBase* page = CurrentPage();
  // The menu belongs to the view frame inside the current page; a page without that control gets
  // none.
  zwin::HWND frame = page && page->m_hWnd ? zwin::GetDlgItem(page->m_hWnd, kModelViewFrameId) : nullptr;
  if (!frame) return;
  // The keyboard sends -1, -1 instead of a mouse position. With the frame's corner at 200, 100 on
  // the screen the menu then opens at 205, 105, which passes the inside test below.
  if (point.x == -1 && point.y == -1) {
    zwin::RECT r{};
    zwin::GetWindowRect(frame, &r);
    point = zwin::POINT{r.left + kMenuKeyInset, r.top + kMenuKeyInset};
  }
  zwin::POINT local = point;
  zwin::ScreenToClient(frame, &local);
  zwin::RECT client{};
  zwin::GetClientRect(frame, &client);
  // The comparisons are strict, so the first pixel row and column do not count: in a client area
  // 300 wide, x must be 1 to 299.
  if (!(local.x > client.left && local.x < client.right && local.y > client.top && local.y < client.bottom)) {
    UpdateWindow();
    return;
  }
  zwin::CMenu menu;
  if (!menu.LoadMenu(kModelViewMenu)) return;
  zwin::CMenu* popup = menu.GetSubMenu(0);
  zwin::CMenu* show = popup ? popup->GetSubMenu(0) : nullptr;
  if (!popup || !show) return;
  const struct {
    zwin::UINT command;
    std::uint64_t option;
  } checks[] = {{kShowImageCommand, kViewImage},
                {kShowEdgesCommand, kViewEdges},
                {kShowDontCaresCommand, kViewDontCares},
                {kShowFlatRegionsCommand, kViewFlatRegions},
                {kAutoZoomCommand, kViewAutoZoom}};
  // A lookup by command also searches submenus, so going through popup reaches the items of "Show"
  // as well.
  for (const auto& c : checks)
    if (m_viewOptions & c.option) popup->CheckMenuItem(c.command, zwin::MF_BYCOMMAND | zwin::MF_CHECKED);
  const ZorInt64 type = Document()->contextType;
  if (type == kCircleContext || type == kEllipseContext) {
    show->DeleteMenu(kShowDontCaresCommand, zwin::MF_BYCOMMAND);
    show->DeleteMenu(kShowFlatRegionsCommand, zwin::MF_BYCOMMAND);
    DropTrailingSeparator(show->m_hMenu);
  }
  // This window is the owner, so the chosen command arrives at the ON_COMMAND handlers above. Both
  // popup and show belong to menu, which is therefore destroyed last.
  popup->TrackPopupMenu(zwin::TPM_RIGHTBUTTON, point.x, point.y, this);
  menu.DestroyMenu();
  UpdateWindow();
}

void CModelControl::OnShowImage() {
  m_viewOptions ^= kViewImage;
  RefreshModelPages();
}

void CModelControl::OnShowEdges() {
  m_viewOptions ^= kViewEdges;
  RefreshModelPages();
}

void CModelControl::OnShowDontCares() {
  m_viewOptions ^= kViewDontCares;
  // Don't cares and flat regions are not shown together, and the one just switched on wins. With
  // flat regions on, choosing don't cares sets both bits for a moment and then clears flat
  // regions; switching don't cares off changes nothing else.
  if ((m_viewOptions & kViewDontCares) && (m_viewOptions & kViewFlatRegions)) m_viewOptions &= ~kViewFlatRegions;
  RefreshModelPages();
}

void CModelControl::OnShowFlatRegions() {
  m_viewOptions ^= kViewFlatRegions;
  // The mirror of the rule in OnShowDontCares: here flat regions is the newer choice, so don't
  // cares gives way.
  if ((m_viewOptions & kViewDontCares) && (m_viewOptions & kViewFlatRegions)) m_viewOptions &= ~kViewDontCares;
  RefreshModelPages();
}

void CModelControl::OnAutoZoom() {
  m_viewOptions ^= kViewAutoZoom;
  RefreshModelPages();
}

void CModelControl::OnProperties() {
  const CDoc* document = Document();
  if (!document) return;
  CProperties dialog(nullptr);
  dialog.Run(document->contextId, document->selectedModel);
}
