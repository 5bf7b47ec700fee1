// Dialogs, documents, views, form views and frames.
#include <algorithm>

#include "platform/mfc/afxwin.h"
#include "platform/ui/menu.h"

namespace zwin {

// ---- CDialog -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

namespace {
// FALSE tells the dialog manager that the message was not handled here; the behaviour of the
// dialog sits in CDialog::WindowProc and the message map.
INT_PTR AfxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Asks for the module that holds the dialog resource before looking up the template. Callers treat
// a null result as failure.
const DialogTemplate* LoadTemplate(UINT id) {
  HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(id), RT_DIALOG);
  return FindDialogTemplate(module, id);
}
}  // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

BOOL CDialog::CreateIndirect(const DialogTemplate* tmpl, CWnd* parent) {
  // One object stands for one window, so a second create is refused while m_hWnd is set.
  if (!tmpl || m_hWnd) return FALSE;
  SetThreadCreateHook(&AfxCreateHook, this);
  HWND h = CreateDialogIndirectParamW(AfxGetResourceHandle(), tmpl, parent ? parent->m_hWnd : nullptr, &AfxDlgProc, 0);
  // The hook carries this object for the one create call only. Left in place, it would be offered
  // this dialog for the next window the thread makes.
  SetThreadCreateHook(nullptr, nullptr);
  return h != nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  return CreateIndirect(LoadTemplate(templateId), parent);
}

// Returns -1 when no template is found or the window can't be made, otherwise the result of the
// modal loop. A template set in m_lpDialogTemplate wins over the resource id.
INT_PTR CDialog::DoModal() {
  const DialogTemplate* tmpl = m_lpDialogTemplate ? m_lpDialogTemplate : LoadTemplate(m_nIDTemplate);
  if (!tmpl) return -1;
  HWND owner = nullptr;
  // A parent may be a control or a child view, so its top-level ancestor becomes the owner.
  // Without a parent window the main window serves, if it still exists.
  if (m_pParentWnd && m_pParentWnd->m_hWnd) owner = GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT);
  else if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd && IsWindow(main->m_hWnd)) owner = main->m_hWnd;
  if (!CreateIndirect(tmpl, CWnd::FromHandle(owner))) return -1;
  // The copy lets the loop and the check after it keep asking about this window, whatever m_hWnd
  // holds by then.
  HWND self = m_hWnd;
  INT_PTR r = RunModalLoop(self, owner, [self](MSG& msg) { return CWnd::WalkPreTranslateTree(self, &msg) != 0; });
  // The window may already have gone while the loop ran, so it is destroyed only if it still
  // exists.
  if (IsWindow(self)) ::zwin::DestroyWindow(self);
  return r;
}

void CDialog::EndDialog(int result) {
  // The qualified name reaches the free function, which this member of the same name hides.
  if (m_hWnd) ::zwin::EndDialog(m_hWnd, result);
}

// Fills the controls from the members. TRUE lets the dialog manager set the first focus; an
// override that sets focus itself returns FALSE.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

// Reads the controls back into the members first; if that fails, the dialog stays open for the
// user to correct the entry.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

// Closes without reading the controls, so this path leaves the members as they were.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // The range covers key and character messages, which IsDialogMessageW turns into dialog keys
  // such as Tab, Enter and Escape. Other messages go on untouched.
  if (msg->message >= WM_KEYDOWN && msg->message <= WM_SYSCHAR && m_hWnd) return IsDialogMessageW(m_hWnd, msg);
  return FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // A dialog that its initialisation left where it was made opens centred over its owner.
    RECT made, now;
    ::zwin::GetWindowRect(m_hWnd, &made);
    BOOL focus = OnInitDialog();
    ::zwin::GetWindowRect(m_hWnd, &now);
    // Only the top left corner is compared, so an OnInitDialog that resizes the dialog without
    // moving it still gets it centred. Child dialogs keep their place within the parent.
    if (!(GetStyle() & WS_CHILD) && now.left == made.left && now.top == made.top) CentreOverOwner(m_hWnd);
    return focus;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }

// ---- Documents -----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

CDocument::~CDocument() {
  // Views are not owned here. Clearing their back pointers stops a view destroyed later from
  // calling RemoveView on a dead document.
  for (CView* v : views_) v->m_pDocument = nullptr;
}

// Sets both directions of the link, the list entry and the view's pointer. Null and repeated views
// are ignored, so calling it twice for one view does no harm.
void CDocument::AddView(CView* view) {
  if (!view || std::find(views_.begin(), views_.end(), view) != views_.end()) return;
  views_.push_back(view);
  view->m_pDocument = this;
  OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(views_.begin(), views_.end(), view);
  if (it == views_.end()) return;
  views_.erase(it);
  view->m_pDocument = nullptr;
  // This must stay the last statement, since it may delete the document. Callers must not touch
  // the document afterwards unless they know it survives.
  OnChangedViewList();
}

// With m_bAutoDelete set, the document must have been made with new. AddView also comes through
// here, but its list is then not empty.
void CDocument::OnChangedViewList() {
  if (views_.empty() && m_bAutoDelete) delete this;  // the last view took its document with it
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  // Walking a copy keeps the iteration valid when an OnUpdate adds or removes views. A view added
  // meanwhile is not part of this round.
  std::vector<CView*> copy = views_;
  // The sender is skipped because it made the change; a null sender updates every view in the
  // copy.
  for (CView* v : copy)
    if (v != sender) v->OnUpdate(sender, hint, hintObject);
}

// ---- Views ---------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::~CView() {
  // Leaving the list may also delete the document, when this was its last view and it deletes
  // itself.
  if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCTW& cs) {
  // A class chosen by the caller is kept. The default uses a system colour index plus one as its
  // brush, the Win32 form that keeps 0 free to mean no brush.
  if (!cs.lpszClass)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)),
                                       HandleFromValue<HBRUSH>(COLOR_WINDOW + 1));
  return TRUE;
}

int CView::OnCreate(CREATESTRUCTW* cs) {
  if (Default() == -1) return -1;
  // The cast is unchecked: whoever creates a view window must pass a CCreateContext or null as its
  // create parameter.
  auto* context = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr);
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return 0;
}

void CView::OnPaint() {
  PAINTSTRUCT ps;
  // BeginPaint also validates the update region; without it WM_PAINT would keep coming back.
  HDC dc = BeginPaint(m_hWnd, &ps);
  // Runs before OnDraw so that a scrolling view can shift the origin and OnDraw can work in
  // document coordinates.
  OnPrepareDC(dc);
  OnDraw(dc);
  EndPaint(m_hWnd, &ps);
}

// Lets a frame start its views by a plain window message, without knowing which child windows are
// views.
LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

// A null sender with no hint stands for a full refresh, which the base OnUpdate answers by
// repainting the whole client area.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

bool CView::OnCmdMsg(UINT message, UINT id, UINT code, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The view and its window base get the command first, and the document sees only what they leave
  // unhandled.
  if (CWnd::OnCmdMsg(message, id, code, wParam, lParam, result)) return true;
  return m_pDocument && m_pDocument->OnCmdMsg(message, id, code, wParam, lParam, result);
}

// ---- Form views ----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CFormView, CView)

BEGIN_MESSAGE_MAP(CFormView, CView)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_SIZE()
  ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CFormView::CFormView(UINT templateId) : m_nIDTemplate(templateId) {}

// Builds the view from its dialog template; the class name is ignored. The steps run in order:
// create hidden, measure the template, move into place, set the bars, join the document, then
// show.
BOOL CFormView::Create(const char16_t*, const char16_t* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       void* context) {
  const DialogTemplate* tmpl = LoadTemplate(m_nIDTemplate);
  if (!tmpl || !parent || m_hWnd) return FALSE;
  // Working on a copy leaves the looked-up template unchanged for the next view made from it.
  DialogTemplate t = *tmpl;  // a child dialog with the keyboard interface of its top dialog
  t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | DS_MODALFRAME)) | WS_CHILD | DS_CONTROL;
  t.style |= style & (WS_BORDER | WS_HSCROLL | WS_VSCROLL);
  // Kept hidden until it is placed and has its document, so no half-built form appears; the
  // caller's WS_VISIBLE is honoured at the end.
  t.style &= ~WS_VISIBLE;
  if (windowName) t.caption = windowName;
  SetThreadCreateHook(&AfxCreateHook, this);
  HWND h = CreateDialogIndirectParamW(AfxGetResourceHandle(), &t, parent->m_hWnd, nullptr, 0);
  SetThreadCreateHook(nullptr, nullptr);
  if (!h) return FALSE;
  // The control id is the template id unless the caller names another than the default pane.
  SetWindowLongPtrW(h, GWLP_ID, static_cast<LONG_PTR>((id && id != 0xE900) ? id : m_nIDTemplate));
  // The template's client area is the total size (the bars the style asked for are the view's
  // to show as needed).
  RECT client;
  // Measured before the move below, while the client area still has the template's size.
  // Afterwards it would give the size of the pane.
  zwin::GetClientRect(h, &client);
  SetScrollSizes(MM_TEXT, SIZE{client.right, client.bottom});
  // An empty rectangle, such as the one CFrameWnd::CreateView passes, keeps the template's size
  // through SWP_NOSIZE.
  zwin::SetWindowPos(h, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | ((rect.right > rect.left) ? 0 : SWP_NOSIZE));
  // SetScrollSizes judged the bars at the template's size, so they are worked out again for the
  // final one.
  UpdateBars();
  auto* cc = static_cast<CCreateContext*>(context);
  // The create call above passes 0 instead of the context, so the view joins its document here.
  if (cc && cc->m_pCurrentDoc) cc->m_pCurrentDoc->AddView(this);
  if (style & WS_VISIBLE) zwin::ShowWindow(h, SW_SHOWNA);
  return TRUE;
}

void CFormView::OnInitialUpdate() {
  // Puts the members into the controls before the base class triggers the first OnUpdate.
  UpdateData(FALSE);
  CView::OnInitialUpdate();
}

BOOL CFormView::PreTranslateMessage(MSG* msg) {
  if (msg->message >= WM_KEYDOWN && msg->message <= WM_SYSCHAR && m_hWnd) return IsDialogMessageW(m_hWnd, msg);
  return FALSE;
}

LRESULT CFormView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return FALSE;  // form views initialise in OnInitialUpdate
  return CView::WindowProc(message, wParam, lParam);
}

// Switches to stretching: DPtoLP and LPtoDP then scale between this total and the client area,
// while UpdateBars, OnScrollBy and OnPrepareDC do nothing.
void CFormView::SetScaleToFitSize(SIZE total) {
  m_totalLog = total;
  m_bScaleToFit = true;
  if (m_hWnd) {
    POINT pos = GetScrollPosition();
    if (pos.x || pos.y) ScrollWindow(pos.x, pos.y);  // back to the origin before the bars go
    SCROLLINFO none;
    none.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    zwin::SetScrollInfo(m_hWnd, SB_HORZ, &none, TRUE);
    zwin::SetScrollInfo(m_hWnd, SB_VERT, &none, TRUE);
  }
}

// Missing page and line steps come from the total: 800 x 600 gives a page of 80 x 60 and a line of
// 8 x 6. The mapping mode is ignored and sizes count as pixels.
void CFormView::SetScrollSizes(int, SIZE total, SIZE page, SIZE line) {
  m_totalLog = {std::max<LONG>(total.cx, 0), std::max<LONG>(total.cy, 0)};
  m_pageDev = page;
  m_lineDev = line;
  if (m_pageDev.cx == 0) m_pageDev.cx = m_totalLog.cx / 10;
  if (m_pageDev.cy == 0) m_pageDev.cy = m_totalLog.cy / 10;
  if (m_lineDev.cx == 0) m_lineDev.cx = m_pageDev.cx / 10;
  if (m_lineDev.cy == 0) m_lineDev.cy = m_pageDev.cy / 10;
  // Cleared before UpdateBars, which returns at once in stretch mode.
  m_bScaleToFit = false;
  if (m_hWnd) UpdateBars();
}

POINT CFormView::GetScrollPosition() const {
  if (m_bScaleToFit || !m_hWnd) return {0, 0};
  DWORD style = GetStyle();
  // A direction without a bar counts as unscrolled.
  return {(style & WS_HSCROLL) ? GetScrollPos(SB_HORZ) : 0, (style & WS_VSCROLL) ? GetScrollPos(SB_VERT) : 0};
}

void CFormView::UpdateBars() {
  // Showing or hiding a bar changes the client area and can bring OnSize back in here; the flag
  // stops that recursion.
  if (m_bInsideUpdate || !m_hWnd || m_bScaleToFit) return;
  m_bInsideUpdate = true;
  RECT c;
  zwin::GetClientRect(m_hWnd, &c);
  DWORD style = GetStyle();
  int sbw = GetSystemMetrics(SM_CXVSCROLL), sbh = GetSystemMetrics(SM_CYHSCROLL);
  // Adds back the room taken by bars now showing, so the decision does not depend on the current
  // state and can't flip back and forth.
  SIZE full{c.right + ((style & WS_VSCROLL) ? sbw : 0), c.bottom + ((style & WS_HSCROLL) ? sbh : 0)};
  bool needH = m_totalLog.cx > full.cx, needV = m_totalLog.cy > full.cy;
  // One bar takes room from the other direction. With 17 pixel bars, a 300 x 200 area and a 310 x
  // 190 total, the width needs a bar, and the 183 rows left then need one too.
  if (needH && !needV) needV = m_totalLog.cy > full.cy - sbh;
  if (needV && !needH) needH = m_totalLog.cx > full.cx - sbw;
  SIZE view{std::max<LONG>(full.cx - (needV ? sbw : 0), 0), std::max<LONG>(full.cy - (needH ? sbh : 0), 0)};
  POINT pos = GetScrollPosition();
  // Pulls the position back when the window has grown. In that example the view is 283 x 183, so
  // positions reach 27 across and 7 down.
  POINT fixed{needH ? std::clamp<LONG>(pos.x, 0, m_totalLog.cx - view.cx) : 0,
              needV ? std::clamp<LONG>(pos.y, 0, m_totalLog.cy - view.cy) : 0};
  if (fixed.x != pos.x || fixed.y != pos.y) ScrollWindow(pos.x - fixed.x, pos.y - fixed.y);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // The range is inclusive, hence the minus one: 309 - 283 + 1 gives a limit of 27, the same as
  // the clamp above. An empty range hides the bar.
  si.nMax = needH ? m_totalLog.cx - 1 : 0;
  si.nPage = needH ? static_cast<UINT>(view.cx) : 0;
  si.nPos = fixed.x;
  zwin::SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
  si.nMax = needV ? m_totalLog.cy - 1 : 0;
  si.nPage = needV ? static_cast<UINT>(view.cy) : 0;
  si.nPos = fixed.y;
  zwin::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
  m_bInsideUpdate = false;
}

void CFormView::ScrollToPosition(POINT position) {
  POINT pos = GetScrollPosition();
  OnScrollBy(SIZE{position.x - pos.x, position.y - pos.y}, TRUE);
}

// Moves by a relative amount along directions that have a bar. Returns FALSE when nothing would
// move, and with doScroll FALSE it only tests.
BOOL CFormView::OnScrollBy(SIZE scrollSize, BOOL doScroll) {
  if (m_bScaleToFit || !m_hWnd) return FALSE;
  DWORD style = GetStyle();
  if (!(style & WS_HSCROLL)) scrollSize.cx = 0;
  if (!(style & WS_VSCROLL)) scrollSize.cy = 0;
  POINT from = GetScrollPosition();
  auto moved = [&](int bar, LONG start, LONG by) {
    // Added in 64 bits, so a huge step can't overflow before it is clamped to 0..limit.
    std::int64_t to = static_cast<std::int64_t>(start) + by;
    return static_cast<LONG>(std::clamp<std::int64_t>(to, 0, std::max(GetScrollLimit(bar), 0)));
  };
  POINT to{scrollSize.cx ? moved(SB_HORZ, from.x, scrollSize.cx) : from.x,
           scrollSize.cy ? moved(SB_VERT, from.y, scrollSize.cy) : from.y};
  if (to.x == from.x && to.y == from.y) return FALSE;
  if (doScroll) {
    // Contents move against the position: from 20 by 100 with a limit of 60 ends at 60, and the
    // window contents shift by -40.
    ScrollWindow(from.x - to.x, from.y - to.y);
    if (to.x != from.x) SetScrollPos(SB_HORZ, to.x);
    if (to.y != from.y) SetScrollPos(SB_VERT, to.y);
  }
  return TRUE;
}

// The low byte of scrollCode holds the horizontal action and the high byte the vertical one. 0xFF
// in either matches no case and leaves that direction still.
BOOL CFormView::OnScroll(UINT scrollCode, UINT, BOOL doScroll) {
  POINT pos = GetScrollPosition();
  SIZE by{0, 0};
  auto step = [&](BYTE code, int bar, LONG current, LONG line, LONG page, LONG* out) {
    switch (code) {
      case SB_TOP: *out = -current; break;
      case SB_BOTTOM: *out = std::max(GetScrollLimit(bar), 0) - current; break;
      case SB_LINEUP: *out = -line; break;
      case SB_LINEDOWN: *out = line; break;
      case SB_PAGEUP: *out = -page; break;
      case SB_PAGEDOWN: *out = page; break;
      case SB_THUMBTRACK: {
        // The drag position is read from the bar itself, because the scroll message carries only
        // 16 bits of it.
        SCROLLINFO si;
        si.fMask = SIF_TRACKPOS;
        if (GetScrollInfo(bar, &si, SIF_TRACKPOS)) *out = si.nTrackPos - current;
        break;
      }
      default: break;  // SB_THUMBPOSITION, SB_ENDSCROLL: the position is already there
    }
  };
  step(static_cast<BYTE>(scrollCode & 0xFF), SB_HORZ, pos.x, m_lineDev.cx, m_pageDev.cx, &by.cx);
  step(static_cast<BYTE>((scrollCode >> 8) & 0xFF), SB_VERT, pos.y, m_lineDev.cy, m_pageDev.cy, &by.cy);
  return OnScrollBy(by, doScroll);
}

void CFormView::OnPrepareDC(HDC dc, void*) {
  if (!dc || m_bScaleToFit) return;
  POINT pos = GetScrollPosition();
  // With a position of 40, a point drawn at y = 50 appears at client y = 10.
  SetViewportOrgEx(dc, -pos.x, -pos.y, nullptr);
}

// Converts client points to document points, by adding the scroll position or, in stretch mode, by
// scaling: with a total of 400 over a client width of 200, x = 50 becomes 100.
void CFormView::DPtoLP(POINT* points, int count) const {
  RECT c;
  zwin::GetClientRect(m_hWnd, &c);
  POINT pos = GetScrollPosition();
  for (int i = 0; i < count; ++i) {
    if (!m_bScaleToFit) {
      points[i].x += pos.x;
      points[i].y += pos.y;
      continue;
    }
    // A minimised or empty window has no client width, so the point stays as it is and nothing is
    // divided by zero.
    if (c.right > 0) points[i].x = MulDiv(points[i].x, m_totalLog.cx, c.right);
    if (c.bottom > 0) points[i].y = MulDiv(points[i].y, m_totalLog.cy, c.bottom);
  }
}

// The reverse of DPtoLP. MulDiv rounds, so in stretch mode a trip there and back may not return
// the exact point.
void CFormView::LPtoDP(POINT* points, int count) const {
  RECT c;
  zwin::GetClientRect(m_hWnd, &c);
  POINT pos = GetScrollPosition();
  for (int i = 0; i < count; ++i) {
    if (!m_bScaleToFit) {
      points[i].x -= pos.x;
      points[i].y -= pos.y;
      continue;
    }
    if (m_totalLog.cx > 0) points[i].x = MulDiv(points[i].x, c.right, m_totalLog.cx);
    if (m_totalLog.cy > 0) points[i].y = MulDiv(points[i].y, c.bottom, m_totalLog.cy);
  }
}

// The view's own bars send WM_HSCROLL/WM_VSCROLL with no control; a control's scroll messages that
// reach the view are not the view's to act on.
void CFormView::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  if (bar) return;
  // The filler byte 0xFF is needed because 0 is a real action, SB_LINEUP, and would also scroll
  // the other direction. A line right becomes 0xFF01.
  OnScroll(0xFF00u | (code & 0xFF), pos);
}
void CFormView::OnVScroll(UINT code, UINT pos, CWnd* bar) {
  if (bar) return;
  OnScroll(0x00FFu | ((code & 0xFF) << 8), pos);
}

void CFormView::OnSize(UINT, int, int) {
  // The default handling comes first; the bars are then fitted to the new client area, which may
  // also scroll the contents back.
  Default();
  UpdateBars();
}

BOOL CFormView::OnMouseWheel(UINT, short delta, POINT) {
  DWORD style = GetStyle();
  if (m_bScaleToFit || !(style & (WS_VSCROLL | WS_HSCROLL))) return static_cast<BOOL>(Default());
  // Three lines a notch (120), on the vertical bar when there is one.
  LONG lines = -static_cast<LONG>(delta) * 3 / 120;
  // Turning the wheel away from the user gives a positive delta and so a negative step, towards
  // the top: 120 with a line of 6 moves by -18. The minimum of 1 covers totals under 100, whose
  // derived line step is 0.
  SIZE by = (style & WS_VSCROLL) ? SIZE{0, lines * std::max<LONG>(m_lineDev.cy, 1)}
                                 : SIZE{lines * std::max<LONG>(m_lineDev.cx, 1), 0};
  return OnScrollBy(by, TRUE);
}

// ---- Frames --------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(const char16_t* className, const char16_t* windowName, DWORD style, const RECT& rect, CWnd* parent,
                       const char16_t* menuName, DWORD exStyle, CCreateContext* context) {
  HMENU menu = nullptr;
  // A child window can't have a menu; Win32 uses the same create argument for its control id.
  if (menuName && !(style & WS_CHILD)) {
    menu = LoadMenuW(AfxFindResourceHandle(menuName, RT_MENU), menuName);
    if (!menu) return FALSE;
  }
  if (!className)
    className = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)),
                                    HandleFromValue<HBRUSH>(COLOR_3DFACE + 1));
  // Lets the dialog keyboard handling of an outer window step into the controls inside this frame.
  if (style & WS_CHILD) exStyle |= WS_EX_CONTROLPARENT;
  if (CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, menu, context))
    return TRUE;
  // A window that was made and then destroyed takes its menu with it, so the handle is checked
  // before it is released here.
  if (menu && IsMenu(menu)) DestroyMenu(menu);
  return FALSE;
}

CFrameWnd::~CFrameWnd() {
  if (m_hAccelTable) DestroyAcceleratorTable(static_cast<HACCEL>(m_hAccelTable));
}

BOOL CFrameWnd::LoadAccelTable(const char16_t* name) {
  // The frame holds one table and frees it in its destructor. A second load is refused, which
  // keeps the first table from being lost.
  if (m_hAccelTable) return FALSE;
  m_hAccelTable = LoadAcceleratorsW(AfxFindResourceHandle(name, RT_ACCELERATOR), name);
  return m_hAccelTable != nullptr;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  // A key that matches the table is sent to the frame as a command, and the nonzero result stops
  // its normal handling.
  if (m_hAccelTable && msg->message >= WM_KEYDOWN && msg->message <= WM_SYSCHAR)
    return TranslateAcceleratorW(m_hWnd, static_cast<HACCEL>(m_hAccelTable), msg);
  return FALSE;
}

int CFrameWnd::OnCreate(CREATESTRUCTW* cs) {
  if (Default() == -1) return -1;
  auto* context = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr);
  // The view is made while the frame itself is still being created, and -1 cancels the frame if
  // that fails. A context without a view class is fine.
  if (context && context->m_pNewViewClass && !CreateView(context)) return -1;
  return 0;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  CObject* object = context->m_pNewViewClass->CreateObject();
  // The runtime class may make any CObject; one that is not a window is deleted at once.
  auto* view = dynamic_cast<CWnd*>(object);
  if (!view) {
    delete object;
    return nullptr;
  }
  context->m_pCurrentFrame = this;
  RECT r{0, 0, 0, 0};
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, r, this, id, context)) {
    if (!view->m_hWnd) delete view;  // a view whose window was made deleted itself with it
    return nullptr;
  }
  // The first view made becomes the active one, and later views don't replace it.
  if (auto* v = dynamic_cast<CView*>(view); v && !m_pViewActive) m_pViewActive = v;
  return view;
}

CDocument* CFrameWnd::GetActiveDocument() const { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

namespace {
void SendToDescendants(HWND parent, UINT message) {
  for (HWND c : ChildWindows(parent)) {
    SendMessageW(c, message, 0, 0);
    // The handler may have destroyed the child, so it is checked again before going down into it.
    if (IsWindow(c)) SendToDescendants(c, message);
  }
}
}  // namespace

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
  // Takes the first view among the child windows when none is active yet, so that commands and
  // GetActiveDocument have a target.
  if (!m_pViewActive) {
    for (HWND c : ChildWindows(m_hWnd))
      if (auto* v = dynamic_cast<CView*>(CWnd::FromHandlePermanent(c))) {
        m_pViewActive = v;
        break;
      }
  }
  // Sent before the frame is shown, so the views already hold their data when they appear. The
  // document argument is not used.
  SendToDescendants(m_hWnd, WM_INITIALUPDATE);
  if (makeVisible) ShowWindow((GetStyle() & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
}

// Offers a command to the active view and its document, then to the frame, then to the
// application, and stops at the first that handles it.
bool CFrameWnd::OnCmdMsg(UINT message, UINT id, UINT code, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (m_pViewActive && m_pViewActive->OnCmdMsg(message, id, code, wParam, lParam, result)) return true;
  if (CWnd::OnCmdMsg(message, id, code, wParam, lParam, result)) return true;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(message, id, code, wParam, lParam, result);
}

}  // namespace zwin
