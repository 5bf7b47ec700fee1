/*
 * Builds the results dialog from an in-memory template, then replaces the template's layout with
 * pixel positions measured from the list. OnInitDialog creates the list, binds the five buttons
 * and records the client size. From then on OnSizing notes the dragged edge, and OnSize turns the
 * size change into moves of the buttons and growth of the list. Until m_initialised is set, the
 * size handlers do nothing. The button handlers act on the list's rows.
 */
#include "editor/results/results_frame.h"

#include <mutex>

#include "editor/core/window_scope.h"
#include "platform/ui/resources.h"

using namespace zwin;

BEGIN_MESSAGE_MAP(CResultsFrame, CDialog)
  ON_WM_SIZING()
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_BN_CLICKED(kResultsCopy, OnCopy)
  ON_BN_CLICKED(kResultsCopyWithHeaders, OnCopyWithHeaders)
  ON_BN_CLICKED(kResultsDelete, OnDeleteSelected)
  ON_BN_CLICKED(kResultsDeleteAll, OnDeleteAll)
  ON_BN_CLICKED(kResultsClose, OnClose)
END_MESSAGE_MAP()

namespace {

// The position and size given here are provisional dialog units. OnInitDialog moves each button to
// its pixel position beside the list.
DialogItemTemplate Button(const char16_t* text, int id, short y) {
  DialogItemTemplate b;
  b.className = u"BUTTON";
  b.text = text;
  b.id = id;
  b.x = 320;
  b.y = y;
  b.cx = 70;
  b.cy = 14;
  b.style = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  return b;
}

}  // namespace

void RegisterResultsFrameTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The resource entry keeps a pointer to this template, so it has to be static and outlive the
    // lambda.
    static const DialogTemplate t = [] {
      DialogTemplate d;
      d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_SETFONT;
      d.cx = 400;
      d.cy = 250;
      d.caption = u"Results";
      d.fontName = u"MS Shell Dlg";
      d.pointSize = 8;
      d.items = {Button(u"Copy", kResultsCopy, 7), Button(u"Copy With Headers", kResultsCopyWithHeaders, 25),
                 Button(u"Delete", kResultsDelete, 43), Button(u"Delete All", kResultsDeleteAll, 61),
                 Button(u"Close", kResultsClose, 229)};
      return d;
    }();
    ResourceEntry e;
    e.type = RT_DIALOG;
    e.id = kResultsFrameTemplate;
    e.dialog = &t;
    AddResource(EditorResourceModule(), e);
  });
}

CResultsFrame::CResultsFrame(CWnd* owner, bool forModal) : CDialog(kResultsFrameTemplate, owner) {
  // The template must be registered before Create asks for it by id. Repeated construction is
  // harmless because the registration runs once.
  RegisterResultsFrameTemplate();
  if (!forModal) Create(kResultsFrameTemplate, owner);
}

CResultsFrame::~CResultsFrame() {
  if (m_list.m_hWnd != nullptr) m_list.DestroyWindow();
}

void CResultsFrame::CreateList() {
  // Scale factors of a screen above 96 dots per inch; the layer's screen has 96.
  const double fx = 1.0, fy = 1.0;
  m_list.Create(this, RECT{0, 0, static_cast<int>(465 * fx), static_cast<int>(370 * fy)}, 6000);
  m_list.SetIcons(1);
}

BOOL CResultsFrame::OnInitDialog() {
  CDialog::OnInitDialog();
  CreateList();
  m_copy.SubclassDlgItem(kResultsCopy, this);
  m_copyWithHeaders.SubclassDlgItem(kResultsCopyWithHeaders, this);
  m_delete.SubclassDlgItem(kResultsDelete, this);
  m_deleteAll.SubclassDlgItem(kResultsDeleteAll, this);
  m_close.SubclassDlgItem(kResultsClose, this);
  // The buttons stand right of the list, "Close" at its bottom.
  RECT lr;
  m_list.GetWindowRect(&lr);
  ScreenToClient(&lr);
  CButton* upper[] = {&m_copy, &m_copyWithHeaders, &m_delete, &m_deleteAll};
  for (int i = 0; i < 4; ++i) upper[i]->MoveWindow(lr.right + 8, 12 + 30 * i, 110, 24);
  m_close.MoveWindow(lr.right + 8, lr.bottom - 36, 110, 24);
  // The 126 is the gap of 8, the button width of 110 and a right margin of 8. A list ending at 465
  // gives a client width of 591.
  RECT client{0, 0, lr.right + 126, lr.bottom};
  RECT window = client;
  CalcWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.right - window.left, window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER);
  RECT now;
  GetClientRect(&now);
  m_lastWidth = now.right;
  m_lastHeight = now.bottom;
  m_edge = 0;
  // Set only after SetWindowPos, because the size message it causes would otherwise be measured
  // against a last size of 0 by 0 and shift everything.
  m_initialised = true;
  RECT d, a;
  m_delete.GetWindowRect(&d);
  ScreenToClient(&d);
  m_deleteAll.GetWindowRect(&a);
  ScreenToClient(&a);
  m_minWidth = 400;
  // Leaves room for "Close" under "Delete All". With Delete ending at 96 and Delete All spanning
  // 102 to 126, this is 126 + 2 * (102 + 126 - 192) = 198.
  m_minHeight = a.bottom + 2 * (a.top + a.bottom - 2 * d.bottom);
  SetWindowText(m_title.c_str());
  return TRUE;
}

void CResultsFrame::OnSizing(UINT edge, RECT*) { m_edge = edge; }

void CResultsFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
  if (!m_initialised) return;
  info->ptMinTrackSize.x = m_minWidth;
  info->ptMinTrackSize.y = m_minHeight;
}

void CResultsFrame::OnSize(UINT type, int cx, int cy) {
  if (!m_initialised) return;
  const int dx = cx - m_lastWidth, dy = cy - m_lastHeight;
  auto move = [this](CWnd& w, int mx, int my) {
    RECT r;
    w.GetWindowRect(&r);
    ScreenToClient(&r);
    w.SetWindowPos(nullptr, r.left + mx, r.top + my, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  };
  auto grow = [](CWnd& w, int gx, int gy) {
    RECT r;
    w.GetWindowRect(&r);
    w.SetWindowPos(nullptr, 0, 0, r.right - r.left + gx, r.bottom - r.top + gy, SWP_NOMOVE | SWP_NOZORDER);
  };
  CButton* upper[] = {&m_copy, &m_copyWithHeaders, &m_delete, &m_deleteAll};
  // Edge 0 means the size change did not come from a drag, as when the window is restored, so both
  // directions are applied as for a corner.
  const bool corner = m_edge == 0 || m_edge == WMSZ_TOPLEFT || m_edge == WMSZ_TOPRIGHT || m_edge == WMSZ_BOTTOMLEFT ||
                      m_edge == WMSZ_BOTTOMRIGHT;
  if (type == SIZE_MAXIMIZED || (type == SIZE_RESTORED && corner)) {
    for (CButton* b : upper) move(*b, dx, 0);
    move(m_close, dx, dy);
    grow(m_list, dx, dy);
  } else if (m_edge == WMSZ_TOP || m_edge == WMSZ_BOTTOM) {
    move(m_close, 0, dy);
    grow(m_list, 0, dy);
  } else if (m_edge == WMSZ_LEFT || m_edge == WMSZ_RIGHT) {
    for (CButton* b : upper) move(*b, dx, 0);
    move(m_close, dx, 0);
    grow(m_list, dx, 0);
  }
  m_edge = 0;
  // A minimised size is not recorded, so restoring the window measures its change from the last
  // visible size and moves nothing needlessly.
  if (type != SIZE_MINIMIZED) {
    m_lastWidth = cx;
    m_lastHeight = cy;
  }
}
