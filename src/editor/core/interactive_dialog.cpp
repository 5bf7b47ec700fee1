#include "editor/core/interactive_dialog.h"

#include <mutex>

#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/window_scope.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"

IMPLEMENT_DYNCREATE(CEditorFrameWnd, zwin::CFrameWnd)
IMPLEMENT_DYNCREATE(CLayoutManager, CSettingsPageBase)
IMPLEMENT_DYNCREATE(CModelControl, CSettingsPageBase)
IMPLEMENT_DYNCREATE(CModelControlMask, CSettingsPageBase)
IMPLEMENT_DYNAMIC(COkCancelInteractiveDialog, zwin::CDialog)

BEGIN_MESSAGE_MAP(COkCancelInteractiveDialog, zwin::CDialog)
  ON_WM_CLOSE()
  ON_MESSAGE(kBusyChangedMessage, OnBusyChanged)
END_MESSAGE_MAP()

namespace {

using zwin::DialogItemTemplate;
using zwin::DialogTemplate;

DialogTemplate ViewTemplate(short cx, short cy) {
  DialogTemplate t;
  t.style = zwin::WS_CHILD | zwin::DS_CONTROL | zwin::DS_SETFONT;
  t.cx = cx;
  t.cy = cy;
  t.fontName = u"MS Shell Dlg";
  t.pointSize = 8;
  return t;
}

DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                        zwin::DWORD style) {
  return DialogItemTemplate{cls, text, id, x, y, cx, cy, zwin::WS_VISIBLE | style, 0};
}

const DialogTemplate& DialogFrameTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d;
    d.style = zwin::WS_POPUP | zwin::WS_CAPTION | zwin::WS_SYSMENU | zwin::DS_MODALFRAME | zwin::DS_SETFONT;
    d.cx = 120;
    d.cy = 62;
    d.caption = u"Dialog";
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    d.items.push_back(Item(u"BUTTON", u"OK", zwin::IDOK, 63, 7, 50, 14, zwin::WS_TABSTOP | zwin::BS_DEFPUSHBUTTON));
    d.items.push_back(Item(u"BUTTON", u"Cancel", zwin::IDCANCEL, 63, 24, 50, 14, zwin::WS_TABSTOP));
    d.items.push_back(Item(u"BUTTON", u"Open...", kOpenButtonId, 63, 41, 50, 14, zwin::WS_TABSTOP));
    return d;
  }();
  return t;
}

const DialogTemplate& LayoutTemplate() {
  static const DialogTemplate t = [] {
    DialogTemplate d = ViewTemplate(404, 261);
    d.items.push_back(Item(u"STATIC", u"", kLayoutFrameIds[0], 7, 7, 120, 247, zwin::SS_ETCHEDFRAME));
    d.items.push_back(Item(u"STATIC", u"", kLayoutFrameIds[1], 132, 7, 265, 120, zwin::SS_ETCHEDFRAME));
    d.items.push_back(Item(u"STATIC", u"", kLayoutFrameIds[2], 132, 134, 265, 120, zwin::SS_ETCHEDFRAME));
    d.items.push_back(Item(u"STATIC", kPageNotAvailable, 0xFFFF, 150, 60, 230, 10, zwin::SS_CENTER));
    return d;
  }();
  return t;
}

const DialogTemplate& PlaceholderTemplate(short cx, short cy) {
  static const DialogTemplate models = [] {
    DialogTemplate d = ViewTemplate(260, 200);
    d.items.push_back(Item(u"STATIC", kPageNotAvailable, 0xFFFF, 10, 90, 240, 10, zwin::SS_CENTER));
    return d;
  }();
  static const DialogTemplate mask = [] {
    DialogTemplate d = ViewTemplate(380, 250);
    d.items.push_back(Item(u"STATIC", kPageNotAvailable, 0xFFFF, 10, 115, 360, 10, zwin::SS_CENTER));
    return d;
  }();
  return cx == 260 && cy == 200 ? models : mask;
}

void AddDialog(zwin::HMODULE module, std::uint32_t id, const DialogTemplate& t) {
  zwin::ResourceEntry e;
  e.type = zwin::RT_DIALOG;
  e.id = id;
  e.dialog = &t;
  zwin::AddResource(module, e);
}

zwin::INT_PTR MeasureProc(zwin::HWND, zwin::UINT, zwin::WPARAM, zwin::LPARAM) { return zwin::FALSE; }

}  // namespace

void RegisterEditorTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    const zwin::HMODULE module = EditorResourceModule();
    AddDialog(module, kEditorDialogTemplate, DialogFrameTemplate());
    AddDialog(module, kLayoutTemplate, LayoutTemplate());
    AddDialog(module, kModelListTemplate, PlaceholderTemplate(260, 200));
    AddDialog(module, kMaskPageTemplate, PlaceholderTemplate(380, 250));
  });
}

COkCancelInteractiveDialog::COkCancelInteractiveDialog(zwin::CWnd* owner)
    : zwin::CDialog(kEditorDialogTemplate, owner) {
  RegisterEditorTemplates();
}

COkCancelInteractiveDialog::~COkCancelInteractiveDialog() {
  // Objects that never got their windows are not freed by the window machinery.
  if (!m_frameCreated) {
    delete m_frame;
    delete m_document;
  }
}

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

zwin::SIZE COkCancelInteractiveDialog::MeasureMainView() {
  const zwin::DialogTemplate* t = zwin::FindDialogTemplate(EditorResourceModule(), m_viewTemplate);
  zwin::HWND probe = t ? zwin::CreateDialogIndirectParamW(nullptr, t, m_hWnd, &MeasureProc, 0) : nullptr;
  if (!probe) return zwin::SIZE{0, 0};
  zwin::RECT client{};
  zwin::GetClientRect(probe, &client);
  zwin::DestroyWindow(probe);
  return zwin::SIZE{client.right, client.bottom};
}

void COkCancelInteractiveDialog::PlainLayout() {
  const zwin::SIZE size = MeasureMainView();
  const int w = size.cx, h = size.cy;
  const zwin::RECT area{0, 0, w, h};
  if (m_frame && m_frame->Create(nullptr, u"", zwin::WS_CHILD | zwin::WS_VISIBLE | zwin::WS_CLIPCHILDREN, area, this)) {
    m_frameCreated = true;
    zwin::SetWindowLongPtrW(m_frame->m_hWnd, zwin::GWL_EXSTYLE,
                            zwin::GetWindowLongPtrW(m_frame->m_hWnd, zwin::GWL_EXSTYLE) & ~static_cast<zwin::LONG_PTR>(zwin::WS_EX_CLIENTEDGE));
    zwin::CCreateContext context;
    context.m_pNewViewClass = const_cast<zwin::CRuntimeClass*>(m_viewClass);
    context.m_pCurrentDoc = m_document;
    context.m_pCurrentFrame = m_frame;
    m_mainView = m_frame->CreateView(&context, m_viewTemplate);
    if (m_mainView) {
      m_mainView->MoveWindow(0, 0, w, h, zwin::TRUE);
      m_frame->InitialUpdateFrame(m_document, zwin::TRUE);
    } else {
      delete m_document;  // no view took it
      m_document = nullptr;
    }
  }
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
  zwin::RECT window{0, 0, w + 11 + buttonWidth, std::max(h, cancelBottom + 3)};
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
  for (zwin::HWND top : {cancel, ok, m_frame && m_frameCreated ? m_frame->m_hWnd : nullptr}) {
    if (!top) continue;
    zwin::SetWindowPos(top, zwin::HWND_TOP, 0, 0, 0, 0, zwin::SWP_NOMOVE | zwin::SWP_NOSIZE | zwin::SWP_NOACTIVATE);
    zwin::ShowWindow(top, zwin::SW_SHOW);
  }
  if (m_hideCancel && cancel) zwin::ShowWindow(cancel, zwin::SW_HIDE);
}

zwin::BOOL COkCancelInteractiveDialog::OnInitDialog() {
  zwin::CDialog::OnInitDialog();
  if (!m_resizable)
    zwin::SetWindowLongPtrW(m_hWnd, zwin::GWL_STYLE,
                            zwin::GetWindowLongPtrW(m_hWnd, zwin::GWL_STYLE) & ~static_cast<zwin::LONG_PTR>(zwin::WS_THICKFRAME));
  // The tabbed layout of the control-mode windows comes with the image tab; until then every
  // window shows its main view alone.
  PlainLayout();
  zwin::RECT now{};
  zwin::GetWindowRect(m_hWnd, &now);
  m_initialised = zwin::TRUE;
  m_minWidth = now.right - now.left;
  m_minHeight = now.bottom - now.top;
  return zwin::TRUE;
}

void COkCancelInteractiveDialog::OnClose() {
  if (m_busyCount.load() >= 1) return;  // a running operation keeps the window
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

void COkCancelInteractiveDialog::EnableSystemMenuClose(bool enable) {
  if (enable) {
    std::int64_t count = m_busyCount.load();
    while (count > 0 && !m_busyCount.compare_exchange_weak(count, count - 1)) {
    }
  } else {
    m_busyCount.fetch_add(1);
  }
  if (m_hWnd && zwin::IsWindow(m_hWnd)) {
    if (zwin::GetWindowThreadId(m_hWnd) == zwin::GetCurrentThreadId())
      OnBusyChanged(0, 0);
    else
      zwin::PostMessageW(m_hWnd, kBusyChangedMessage, 0, 0);
  }
}

zwin::LRESULT COkCancelInteractiveDialog::OnBusyChanged(zwin::WPARAM, zwin::LPARAM) {
  const bool idle = m_busyCount.load() == 0;
  for (int id : {static_cast<int>(zwin::IDOK), static_cast<int>(zwin::IDCANCEL), kOpenButtonId})
    if (zwin::HWND button = zwin::GetDlgItem(m_hWnd, id)) zwin::EnableWindow(button, idle ? zwin::TRUE : zwin::FALSE);
  zwin::EnableMenuItem(zwin::GetSystemMenu(m_hWnd, zwin::FALSE), zwin::SC_CLOSE,
                       zwin::MF_BYCOMMAND | (idle ? zwin::MF_ENABLED : zwin::MF_GRAYED));
  return 0;
}

zwin::INT_PTR RunModelWindow(CEditorWindowSession& session, const CEditorWindowKind& kind, ZorId initialImage) {
  session.TakeSnapshot();
  zwin::INT_PTR result = 0;
  if (CheckInteractiveThread(kind.functionCode)) {
    zwin::CWnd* owner = zwin::AfxGetMainWnd();
    if (owner && (!zwin::IsWindow(owner->m_hWnd) || zwin::GetWindowThreadId(owner->m_hWnd) != zwin::GetCurrentThreadId()))
      owner = nullptr;
    COkCancelInteractiveDialog dialog(owner);
    if (dialog.SetUp(kind)) {
      GetInteractiveApp()->dialog = &dialog;
      dialog.Document()->SetContext(session.LaunchRecord());
      if (session.HideCancel()) dialog.SetHideCancel(true);
      if (initialImage != 0) dialog.SetInitialImage(initialImage);
      result = dialog.DoModal();
    }
    ReleaseInteractiveApp();
    if (result == zwin::IDCANCEL && session.HasSnapshot()) session.RestoreTakenSnapshot();
  }
  session.FreeSnapshot();
  return result;
}
