/*
 * Runs an editor window as a modal dialog around a frame, a document and a main view.
 * RunModelWindow claims the editor state, sets the dialog up, runs it and restores the snapshot on
 * cancel. OnInitDialog picks a plain layout or one with Context and Image tabs, sizing the window
 * from the main view's template. After that OnSize moves the children by the change in client
 * size, and m_viewRect carries the image area's size between tabs. Background operations raise a
 * busy count that blocks closing until it is back at 0.
 */
#include "editor/core/interactive_dialog.h"

#include <algorithm>
#include <mutex>

#include "editor/core/document.h"
#include "editor/core/editor_classes.h"
#include "editor/core/editor_state.h"
#include "editor/core/layout_manager.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_control.h"
#include "editor/models/model_control_mask.h"
#include "editor/views/image_area.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"

IMPLEMENT_DYNCREATE(CEditorFrameWnd, zwin::CFrameWnd)
IMPLEMENT_DYNAMIC(COkCancelInteractiveDialog, zwin::CDialog)

BEGIN_MESSAGE_MAP(COkCancelInteractiveDialog, zwin::CDialog)
  ON_WM_CLOSE()
  ON_MESSAGE(kBusyChangedMessage, OnBusyChanged)
  ON_NOTIFY(::zwin::TCN_SELCHANGE, kEditorTabControlId, OnTabChange)
  ON_BN_CLICKED(kOpenButtonId, OnOpen)
  ON_WM_SIZING()
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

namespace {

using zwin::DialogItemTemplate;
using zwin::DialogTemplate;

DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                        zwin::DWORD style) {
  return DialogItemTemplate{cls, text, id, x, y, cx, cy, zwin::WS_VISIBLE | style, 0};
}

// Static because AddDialog stores the template's address in the resource entry, so it has to
// outlive the call.
const DialogTemplate& DialogFrameTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d;
    d.style = zwin::WS_POPUP | zwin::WS_CAPTION | zwin::WS_SYSMENU | zwin::DS_MODALFRAME | zwin::DS_SETFONT;
    d.cx = 120;
    d.cy = 62;
    d.caption = u"Dialog";
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    // Positions are in dialog units. The layouts keep the buttons' sizes and vertical places and
    // replace the horizontal ones.
    d.items.push_back(Item(u"BUTTON", u"OK", zwin::IDOK, 63, 7, 50, 14, zwin::WS_TABSTOP | zwin::BS_DEFPUSHBUTTON));
    d.items.push_back(Item(u"BUTTON", u"Cancel", zwin::IDCANCEL, 63, 24, 50, 14, zwin::WS_TABSTOP));
    d.items.push_back(Item(u"BUTTON", u"Open...", kOpenButtonId, 63, 41, 50, 14, zwin::WS_TABSTOP));
    return d;
  }();
  return t;
}

void AddDialog(zwin::HMODULE module, std::uint32_t id, const DialogTemplate& t) {
  zwin::ResourceEntry e;
  e.type = zwin::RT_DIALOG;
  e.id = id;
  e.dialog = &t;
  zwin::AddResource(module, e);
}

// Answering FALSE leaves every message of the measuring dialog to the default handling.
zwin::INT_PTR MeasureProc(zwin::HWND, zwin::UINT, zwin::WPARAM, zwin::LPARAM) { return zwin::FALSE; }

}  // namespace

void RegisterEditorTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    const zwin::HMODULE module = EditorResourceModule();
    AddDialog(module, kEditorDialogTemplate, DialogFrameTemplate());
  });
  RegisterModelMaskTemplate();
  RegisterLayoutTemplates();
  RegisterModelListTemplates();
}

COkCancelInteractiveDialog::COkCancelInteractiveDialog(zwin::CWnd* owner)
    : zwin::CDialog(kEditorDialogTemplate, owner) {
  // Both registrations must precede SetUp and DoModal, which look up the classes and the dialog
  // template.
  RegisterEditorClasses();
  RegisterEditorTemplates();
}

COkCancelInteractiveDialog::~COkCancelInteractiveDialog() {
  // Objects that never got their windows are not freed by the window machinery.
  if (!m_frameCreated) {
    delete m_frame;
    delete m_document;
  }
}

// Creates the document and frame as objects without windows and copies the window kind's options.
// When it returns false the dialog must not be run; the destructor then deletes whichever of the
// two objects was made.
bool COkCancelInteractiveDialog::SetUp(const CEditorWindowKind& kind) {
  m_document = dynamic_cast<CDoc*>(zwin::CRuntimeClass::CreateObject("CDoc"));
  m_viewClass = zwin::CRuntimeClass::FromName(kind.viewClass);
  m_frame = dynamic_cast<CEditorFrameWnd*>(zwin::CRuntimeClass::CreateObject("CEditorFrameWnd"));
  m_viewTemplate = kind.viewTemplate;
  m_caption = zwin::CString(kind.caption);
  m_controlMode = kind.controlMode;
  m_openButton = kind.openButton;
  m_resizable = kind.resizable;
  m_imageTabWithResults = kind.imageTabWithResults;
  return m_document != nullptr && m_viewClass != nullptr && m_frame != nullptr;
}

// Template sizes are in dialog units, which depend on the font, so a throwaway dialog is created
// from the view's template and its client area read in pixels. A missing template or a failed
// creation gives 0 by 0, and the layouts carry on with that.
zwin::SIZE COkCancelInteractiveDialog::MeasureMainView() {
  const zwin::DialogTemplate* t = zwin::FindDialogTemplate(EditorResourceModule(), m_viewTemplate);
  zwin::HWND probe = t ? zwin::CreateDialogIndirectParamW(nullptr, t, m_hWnd, &MeasureProc, 0) : nullptr;
  if (!probe) return zwin::SIZE{0, 0};
  zwin::RECT client{};
  zwin::GetClientRect(probe, &client);
  zwin::DestroyWindow(probe);
  return zwin::SIZE{client.right, client.bottom};
}

bool COkCancelInteractiveDialog::CreateFrameAndView(const zwin::RECT& area) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (!m_frame || !m_frame->Create(nullptr, u"", zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::WS_CLIPCHILDREN, area, this))
    return false;
  // From here the frame belongs to its window and the destructor deletes neither it nor the
  // document. That is why the failure path below has to delete the document itself.
  m_frameCreated = true;
  zwin::SetWindowLongPtrW(m_frame->m_hWnd, zwin::GWL_EXSTYLE,
                          zwin::GetWindowLongPtrW(m_frame->m_hWnd, zwin::GWL_EXSTYLE) & ~static_cast<zwin::LONG_PTR>(zwin::WS_EX_CLIENTEDGE));
  // A changed window style takes effect on the border only after SWP_FRAMECHANGED; the other flags
  // keep place, size and order.
  zwin::SetWindowPos(m_frame->m_hWnd, nullptr, 0, 0, 0, 0,
                     zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOZORDER | zwin::SWP_FRAMECHANGED | zwin::SWP_NOACTIVATE);
  zwin::CCreateContext context;
  context.m_pNewViewClass = const_cast<zwin::CRuntimeClass*>(m_viewClass);
  context.m_pCurrentDoc = m_document;
  context.m_pCurrentFrame = m_frame;
  m_mainView = m_frame->CreateView(&context, m_viewTemplate);
  if (!m_mainView) {
    delete m_document;  // no view took it
    m_document = nullptr;
    return false;
  }
  m_mainView->MoveWindow(0, 0, w, h, zwin::TRUE);
  return true;
}

// Puts the main view at the left and OK and Cancel in a column beside it. With a view 200 wide and
// buttons of 75, the buttons start at 208 and the client area is 200 + 11 + 75 = 286 wide, leaving
// 3 pixels at the right.
void COkCancelInteractiveDialog::PlainLayout() {
  const zwin::SIZE size = MeasureMainView();
  const int w = size.cx, h = size.cy;
  if (CreateFrameAndView(zwin::RECT{0, 0, w, h})) m_frame->InitialUpdateFrame(m_document, zwin::TRUE);
  zwin::HWND ok = zwin::GetDlgItem(m_hWnd, zwin::IDOK);
  zwin::HWND cancel = zwin::GetDlgItem(m_hWnd, zwin::IDCANCEL);
  zwin::HWND open = zwin::GetDlgItem(m_hWnd, kOpenButtonId);
  int buttonWidth = 0, cancelBottom = 0;
  for (zwin::HWND button : {ok, cancel}) {
    zwin::RECT r{};
    zwin::GetWindowRect(button, &r);
    zwin::POINT topLeft{r.left, r.top};
    zwin::ScreenToClient(m_hWnd, &topLeft);
    buttonWidth = r.right - r.left;
    zwin::SetWindowPos(button, nullptr, w + 8, topLeft.y, 0, 0, zwin::SWP_NOSIZE | zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
    if (button == cancel) cancelBottom = topLeft.y + (r.bottom - r.top);
  }
  if (open) zwin::ShowWindow(open, zwin::SW_HIDE);
  // The client area is as high as the view, or reaches 3 pixels below Cancel when the view is
  // shorter.
  zwin::RECT window{0, 0, w + 11 + buttonWidth, std::max(h, cancelBottom + 3)};
  // The casts treat left/top and right/bottom as two points. CalcWindowRect then adds the border
  // and caption, and just the resulting size is used, as the window isn't moved.
  zwin::ClientToScreen(m_hWnd, reinterpret_cast<zwin::POINT*>(&window.left));
  zwin::ClientToScreen(m_hWnd, reinterpret_cast<zwin::POINT*>(&window.right));
  CalcWindowRect(&window);
  zwin::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
                     zwin::SWP_NOMOVE | zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
  zwin::RECT now{};
  zwin::GetWindowRect(m_hWnd, &now);
  m_lastWidth = now.right - now.left;
  m_lastHeight = now.bottom - now.top;
  SetWindowText(m_caption.GetString());
  // Each window goes to the top in turn, so the last one ends highest: frame, OK, Cancel. The
  // dialog's tab order follows this order.
  for (zwin::HWND top : {cancel, ok, m_frame && m_frameCreated ? m_frame->m_hWnd : nullptr}) {
    if (!top) continue;
    zwin::SetWindowPos(top, zwin::HWND_TOP, 0, 0, 0, 0, zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOACTIVATE);
    zwin::ShowWindow(top, zwin::SW_SHOW);
  }
  // Has to come after the loop above, which shows Cancel.
  if (m_hideCancel && cancel) zwin::ShowWindow(cancel, zwin::SW_HIDE);
}

// Builds the layout first, then adds the status bar, and records the sizes last, since they must
// describe the finished window. Size messages arriving meanwhile are ignored by OnSize because
// m_initialised is not yet set.
zwin::BOOL COkCancelInteractiveDialog::OnInitDialog() {
  zwin::CDialog::OnInitDialog();
  if (!m_resizable)
    zwin::SetWindowLongPtrW(m_hWnd, zwin::GWL_STYLE,
                            zwin::GetWindowLongPtrW(m_hWnd, zwin::GWL_STYLE) & ~static_cast<zwin::LONG_PTR>(zwin::WS_THICKFRAME));
  if (m_controlMode)
    TabbedLayout();
  else
    PlainLayout();
  if (m_resizable) {
    zwin::SetWindowLongPtrW(m_hWnd, zwin::GWL_STYLE, zwin::GetWindowLongPtrW(m_hWnd, zwin::GWL_STYLE) | zwin::WS_MAXIMIZEBOX);
    zwin::RECT window{};
    zwin::GetWindowRect(m_hWnd, &window);
    // The window grows by the bar's height so that the bar doesn't cover the layout.
    zwin::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + kStatusBarExtraHeight,
                       zwin::SWP_NOMOVE | zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
    m_statusBar.Create(zwin::STATUSCLASSNAMEW, u"",
                       zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::WS_CLIPSIBLINGS | zwin::SBARS_SIZEGRIP, zwin::RECT{0, 0, 0, 0},
                       this, kEditorStatusBarId);
    // Sizing compares against the client size the window starts with.
    zwin::RECT client{};
    zwin::GetClientRect(m_hWnd, &client);
    // These replace the outer sizes that PlainLayout may have stored; OnSize receives client
    // sizes, and a mix would shift the children at the first resize.
    m_lastWidth = client.right;
    m_lastHeight = client.bottom;
  }
  m_sizingEdge = 0;
  zwin::RECT now{};
  zwin::GetWindowRect(m_hWnd, &now);
  m_initialised = zwin::TRUE;
  // The starting outer size becomes the smallest one that OnGetMinMaxInfo allows.
  m_minWidth = now.right - now.left;
  m_minHeight = now.bottom - now.top;
  return zwin::TRUE;
}

// Places the main view and the image area in the same frame behind a two-item tab control, with
// one of them visible at a time. The window starts on the Context tab, even when an initial image
// is given.
void COkCancelInteractiveDialog::TabbedLayout() {
  const zwin::SIZE size = MeasureMainView();
  const int w = size.cx, h = size.cy;
  m_imageArea = std::make_unique<CImageArea>();
  // The tab control surrounds the frame created below at (10, 31): 5 pixels are left at the sides
  // and bottom, and 26 at the top for the tab labels.
  m_tab.Create(zwin::WC_TABCONTROLW, u"", zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::WS_CLIPSIBLINGS | zwin::TCS_FIXEDWIDTH,
               zwin::RECT{5, 5, w + 15, h + 36}, this, kEditorTabControlId);
  // The size is in tenths of a point, so 80 is 8 points, as in the dialog template.
  if (m_font.CreatePointFont(80, u"MS Shell Dlg"))
    m_tab.SendMessage(zwin::WM_SETFONT, reinterpret_cast<zwin::WPARAM>(static_cast<zwin::HFONT>(m_font)), zwin::TRUE);
  m_tab.InsertItem(0, u"Context");
  m_tab.InsertItem(1, u"Image");
  m_tab.SetCurSel(0);
  const zwin::RECT area{0, 0, w, h};
  if (CreateFrameAndView(zwin::RECT{10, 31, w + 10, h + 31})) {
    zwin::CCreateContext context;
    context.m_pCurrentDoc = m_document;
    context.m_pCurrentFrame = m_frame;
    m_imageArea->Create(m_frame, &context, area, m_imageTabWithResults != 0);
    // Kept in the frame's client coordinates. ShowTab places the image area from it.
    m_viewRect = area;
    // Runs once both the main view and the image area exist, so that the initial update can reach
    // views in either.
    m_frame->InitialUpdateFrame(m_document, zwin::TRUE);
    m_mainView->ShowWindow(zwin::SW_SHOW);
    m_imageArea->ShowWindow(zwin::SW_HIDE);
  }
  zwin::HWND ok = zwin::GetDlgItem(m_hWnd, zwin::IDOK);
  zwin::HWND cancel = zwin::GetDlgItem(m_hWnd, zwin::IDCANCEL);
  zwin::HWND open = zwin::GetDlgItem(m_hWnd, kOpenButtonId);
  int buttonWidth = 0, lastBottom = 0;
  // An unused Open button is left out, so it adds nothing to the window's height.
  for (zwin::HWND button : {ok, cancel, m_openButton ? open : nullptr}) {
    if (!button) continue;
    zwin::RECT r{};
    zwin::GetWindowRect(button, &r);
    zwin::POINT topLeft{r.left, r.top};
    zwin::ScreenToClient(m_hWnd, &topLeft);
    buttonWidth = r.right - r.left;
    lastBottom = topLeft.y + (r.bottom - r.top);
    zwin::SetWindowPos(button, nullptr, w + 27, topLeft.y, 0, 0, zwin::SWP_NOSIZE | zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
  }
  if (!m_openButton && open) zwin::ShowWindow(open, zwin::SW_HIDE);
  // The buttons start at w + 27 and get 3 pixels to their right. The tab control ends at h + 36,
  // which leaves 5 below it.
  zwin::RECT window{0, 0, w + 30 + buttonWidth, std::max(h + 41, lastBottom + 3)};
  zwin::ClientToScreen(m_hWnd, reinterpret_cast<zwin::POINT*>(&window.left));
  zwin::ClientToScreen(m_hWnd, reinterpret_cast<zwin::POINT*>(&window.right));
  CalcWindowRect(&window);
  zwin::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
                     zwin::SWP_NOMOVE | zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
  SetWindowText(m_caption.GetString());
  // The tab control overlaps the frame, its sibling, and would cover it if it were higher in the
  // order.
  zwin::SetWindowPos(m_tab.m_hWnd, zwin::HWND_BOTTOM, 0, 0, 0, 0, zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOACTIVATE);
  for (zwin::HWND top : {open, cancel, ok})
    if (top) zwin::SetWindowPos(top, zwin::HWND_TOP, 0, 0, 0, 0, zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOACTIVATE);
  if (m_hideCancel && cancel) zwin::ShowWindow(cancel, zwin::SW_HIDE);
  // Waits until the image tab has been created above; without one the image is ignored.
  if (m_initialImage != 0 && ImageTab() != nullptr) ImageTab()->SetImageBuffer(m_initialImage);
}

zwin::CWnd* COkCancelInteractiveDialog::ImageArea() const { return m_imageArea ? m_imageArea->Window() : nullptr; }

CTabImage* COkCancelInteractiveDialog::ImageTab() const { return m_imageArea ? m_imageArea->Tab() : nullptr; }

// Switches between the main view and the image area. Nothing happens until both exist, which also
// covers a failed creation and the plain layout. The outgoing window is hidden before the other is
// shown.
void COkCancelInteractiveDialog::ShowTab(int tab) {
  if (!m_mainView || !ImageArea() || !ImageArea()->m_hWnd) return;
  // OnSize may have stretched the frame while the image was showing, so the frame goes back to the
  // main view's own size.
  if (tab == 0) {
    if (m_resizable) {
      zwin::RECT view{};
      m_mainView->GetWindowRect(&view);
      zwin::SetWindowPos(m_frame->m_hWnd, nullptr, 0, 0, view.right - view.left, view.bottom - view.top,
                         zwin::SWP_NOMOVE | zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
    }
    m_imageArea->ShowWindow(zwin::SW_HIDE);
    m_mainView->ShowWindow(zwin::SW_SHOW);
  } else if (tab == 1) {
    // OnSize updates m_viewRect on both tabs but stretches the windows just on the image tab. The
    // frame and image area therefore catch up here with resizing done while Context was showing.
    if (m_resizable) {
      const int w = m_viewRect.right - m_viewRect.left, h = m_viewRect.bottom - m_viewRect.top;
      zwin::SetWindowPos(m_frame->m_hWnd, nullptr, 0, 0, w, h, zwin::SWP_NOMOVE | zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
      m_imageArea->MoveWindow(m_viewRect.left, m_viewRect.top, w, h, zwin::TRUE);
    }
    m_mainView->ShowWindow(zwin::SW_HIDE);
    m_imageArea->ShowWindow(zwin::SW_SHOW);
    if (ImageTab() != nullptr) ImageTab()->RefreshImageWindow();
  }
}

void COkCancelInteractiveDialog::OnTabChange(zwin::NMHDR*, zwin::LRESULT* result) {
  ShowTab(m_tab.GetCurSel());
  if (result) *result = 0;
}

void COkCancelInteractiveDialog::OnOpen() {
  zwin::CFileDialog dialog(zwin::TRUE, nullptr, nullptr, zwin::OFN_EXPLORER | zwin::OFN_FILEMUSTEXIST, kOpenImageFilter,
                           nullptr);
  if (dialog.DoModal() != zwin::IDOK) return;
  if (ImageTab() != nullptr) ImageTab()->LoadImageFile(dialog.GetPathName().GetString());
  // SetCurFocus sends the selection-change notice that leads to OnTabChange; SetCurSel would move
  // the tab without switching the windows.
  m_tab.SetCurFocus(1);
}

// Remembers the dragged edge for the OnSize that follows.
void COkCancelInteractiveDialog::OnSizing(zwin::UINT edge, zwin::RECT*) { m_sizingEdge = edge; }

// Applies the difference from the previous client size to the children. Going from 600 by 400 to
// 640 by 390 gives dx = 40 and dy = -10.
void COkCancelInteractiveDialog::OnSize(zwin::UINT type, int cx, int cy) {
  if (!m_initialised || !m_resizable) return;
  // Leaving the stored size alone while minimised makes a restore to the old size give differences
  // of 0, instead of collapsing the children and stretching them again.
  if (type == zwin::SIZE_MINIMIZED) return;
  const int dx = cx - m_lastWidth, dy = cy - m_lastHeight;
  m_viewRect.right += dx;
  m_viewRect.bottom += dy;
  // Moves and resizes by differences. Window rectangles are in screen coordinates, while
  // SetWindowPos takes those of the parent, which is the frame for the image area and the dialog
  // for the rest.
  auto grow = [](zwin::HWND window, int moveX, int moveY, int growX, int growY) {
    if (!window) return;
    zwin::RECT r{};
    zwin::GetWindowRect(window, &r);
    zwin::POINT topLeft{r.left, r.top};
    zwin::ScreenToClient(zwin::GetParent(window), &topLeft);
    zwin::SetWindowPos(window, nullptr, topLeft.x + moveX, topLeft.y + moveY, r.right - r.left + growX,
                       r.bottom - r.top + growY, zwin::SWP_NOZORDER | zwin::SWP_NOACTIVATE);
  };
  for (int id : {static_cast<int>(zwin::IDOK), static_cast<int>(zwin::IDCANCEL), kOpenButtonId})
    grow(zwin::GetDlgItem(m_hWnd, id), dx, 0, 0, 0);
  grow(m_tab.m_hWnd, 0, 0, dx, dy);
  // The Context page keeps its size, so the frame is stretched just while the image is showing.
  if (m_tab.m_hWnd && m_tab.GetCurSel() == 1) {
    grow(Frame() ? m_frame->m_hWnd : nullptr, 0, 0, dx, dy);
    grow(ImageArea() && ImageArea()->m_hWnd ? ImageArea()->m_hWnd : nullptr, 0, 0, dx, dy);
  }
  const std::uint32_t edge = m_sizingEdge;
  // Edge 0 means that no drag was reported, as when the window is restored, and both directions
  // may have changed. The bar then moves by dy and widens by dx, as for a corner. Dragging the top
  // or bottom edge moves it, and dragging a side widens it.
  const bool corner = edge == 0 || edge == zwin::WMSZ_TOPLEFT || edge == zwin::WMSZ_TOPRIGHT ||
                      edge == zwin::WMSZ_BOTTOMLEFT || edge == zwin::WMSZ_BOTTOMRIGHT;
  if (type == zwin::SIZE_MAXIMIZED || (type == zwin::SIZE_RESTORED && corner))
    grow(m_statusBar.m_hWnd, 0, dy, dx, 0);
  else if (edge == zwin::WMSZ_TOP || edge == zwin::WMSZ_BOTTOM)
    grow(m_statusBar.m_hWnd, 0, dy, 0, 0);
  else if (edge == zwin::WMSZ_LEFT || edge == zwin::WMSZ_RIGHT)
    grow(m_statusBar.m_hWnd, 0, 0, dx, 0);
  // Cleared so that a later size change without a drag isn't taken for one on this edge.
  m_sizingEdge = 0;
  m_lastWidth = cx;
  m_lastHeight = cy;
}

void COkCancelInteractiveDialog::OnGetMinMaxInfo(zwin::MINMAXINFO* info) {
  if (m_initialised && info) {
    info->ptMinTrackSize.x = m_minWidth;
    info->ptMinTrackSize.y = m_minHeight;
  }
}

void COkCancelInteractiveDialog::OnClose() {
  if (m_busyCount.load() >= 1) return;  // a running operation keeps the window
  // The default handling of a dialog's close message issues the Cancel command, so OnCancel checks
  // the busy count again.
  Default();
}

void COkCancelInteractiveDialog::OnOK() {
  if (m_busyCount.load() >= 1) return;
  zwin::CDialog::OnOK();
}

void COkCancelInteractiveDialog::OnCancel() {
  // Escape reaches here even while the greyed Cancel takes no click; a running operation keeps
  // the window.
  if (m_busyCount.load() >= 1) return;
  zwin::CDialog::OnCancel();
}

// Counts nested requests: false adds a running operation and true takes one away. After two calls
// with false, one with true leaves the count at 1 and the window still blocked.
void COkCancelInteractiveDialog::EnableSystemMenuClose(bool enable) {
  if (enable) {
    std::int64_t count = m_busyCount.load();
    // A failed exchange reloads count, so the test is repeated on the current value. Stopping at 0
    // matters because OnBusyChanged treats a negative count as busy.
    while (count > 0 && !m_busyCount.compare_exchange_weak(count, count - 1)) {
    }
  } else {
    m_busyCount.fetch_add(1);
  }
  if (m_hWnd && zwin::IsWindow(m_hWnd)) {
    // The controls are updated in the window's own thread. A worker posts the message and goes on
    // without waiting, so the buttons may change a little later than the count.
    if (zwin::GetWindowThreadId(m_hWnd) == zwin::GetCurrentThreadId())
      OnBusyChanged(0, 0);
    else
      zwin::PostMessageW(m_hWnd, kBusyChangedMessage, 0, 0);
  }
}

zwin::LRESULT COkCancelInteractiveDialog::OnBusyChanged(zwin::WPARAM, zwin::LPARAM) {
  // The count is read here rather than carried in the message, so a message that arrives late
  // still applies the current state.
  const bool idle = m_busyCount.load() == 0;
  for (int id : {static_cast<int>(zwin::IDOK), static_cast<int>(zwin::IDCANCEL), kOpenButtonId})
    if (zwin::HWND button = zwin::GetDlgItem(m_hWnd, id)) zwin::EnableWindow(button, idle ? zwin::TRUE : zwin::FALSE);
  zwin::EnableMenuItem(zwin::GetSystemMenu(m_hWnd, zwin::FALSE), zwin::SC_CLOSE,
                       zwin::MF_BYCOMMAND | (idle ? zwin::MF_ENABLED : zwin::MF_GRAYED));
  return 0;
}

// Runs one window from snapshot to clean-up and returns the dialog's result, or 0 when the thread
// check or SetUp failed and no window was shown.
zwin::INT_PTR RunModelWindow(CEditorWindowSession& session, const CEditorWindowKind& kind, ZorId initialImage) {
  // Taken before the window can change anything, so that Cancel can go back to this state.
  session.TakeSnapshot();
  zwin::INT_PTR result = 0;
  if (CheckInteractiveThread(kind.functionCode)) {
    zwin::CWnd* owner = zwin::AfxGetMainWnd();
    // A destroyed main window, or one of another thread, is not used as owner; the dialog then
    // runs without one.
    if (owner && (!zwin::IsWindow(owner->m_hWnd) || zwin::GetWindowThreadId(owner->m_hWnd) != zwin::GetCurrentThreadId()))
      owner = nullptr;
    COkCancelInteractiveDialog dialog(owner);
    if (dialog.SetUp(kind)) {
      GetInteractiveApp()->dialog = &dialog;
      // The document exists only after SetUp, and the views created during DoModal need its
      // context, so this has to sit between the two.
      dialog.Document()->SetContext(session.LaunchRecord());
      if (session.HideCancel()) dialog.SetHideCancel(true);
      if (initialImage != 0) dialog.SetInitialImage(initialImage);
      result = dialog.DoModal();
    }
    // The state holds a pointer to the dialog, so it is released while the dialog still exists.
    // This also runs when SetUp failed, or the next window would be refused.
    ReleaseInteractiveApp();
    // A result of 0 is not IDCANCEL, so a window that failed to start restores nothing.
    if (result == zwin::IDCANCEL && session.HasSnapshot()) session.RestoreTakenSnapshot();
  }
  // Reached on the refused path too, since the snapshot was taken before the thread check.
  session.FreeSnapshot();
  return result;
}
