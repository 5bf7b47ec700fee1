/*
 * Shows the selected model inside a page: an image the size of the model, selected on a display
 * that draws into a child window of the page's frame. Attach must come first; Build then creates
 * the image and window, and UpdateZoomText or UpdateViewLayout applies the zoom and scroll bars.
 * The drawn factor is the fit zoom times the user's zoom, rounded to a whole enlargement or a 1/n
 * reduction, and sizes, panning and mouse conversion all use it. The display outlives a rebuild,
 * while the window, overlay and image are replaced. The helpers at the start find the pane or host
 * around a page and its view options.
 */
#include "editor/models/model_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/host_display.h"
#include "editor/core/module_resources.h"
#include "platform/mfc/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/scroll.h"
#include "platform/ui/zwin.h"

namespace {

constexpr double kOn = static_cast<double>(Z_ENABLE);
constexpr double kOff = static_cast<double>(Z_DISABLE);
constexpr ZorInt64 kInquireModelCount = 302;
constexpr ZorInt64 kInquireSizeX = 2;
constexpr ZorInt64 kInquireSizeY = 3;
constexpr ZorInt64 kInquireBoxX = 314;
constexpr ZorInt64 kInquireBoxY = 315;
constexpr ZorInt64 kInquirePixelScale = 316;
constexpr ZorInt64 kInquireCadYAxis = 318;
constexpr ZorInt64 kCadYFlipped = 0x10000;
constexpr ZorInt64 kInquireCoordinateScale = 3203;
constexpr ZorInt64 kInquireOffsetX = 312;
constexpr ZorInt64 kInquireOffsetY = 313;
constexpr ZorInt64 kInquireShapeOffsetX = 2007;
constexpr ZorInt64 kInquireShapeOffsetY = 2008;
constexpr ZorInt64 kInquireContextType = 162;
constexpr ZorInt64 kCircleContext = 0x10000;
constexpr ZorInt64 kEllipseContext = 0x20000;
constexpr ZorInt64 kInt64Answer = 0x8000000000;
constexpr ZorInt64 kDisplayInitFlag = 0x1000000;
constexpr ZorInt64 kDisplayImageAttribute = 0x34;
// Display control around the overlay's creation, left to the host.
constexpr ZorInt64 kOverlayPreparation = 3023;
constexpr zwin::UINT kViewClassStyle = 0x220;  // own device context, no close item
// The user's zoom changes by factors of 2, so from 1 it takes four steps to reach either limit.
constexpr double kMaxUserZoom = 16.0;
constexpr double kMinUserZoom = 0.0625;
// The largest reduction the view asks for; beyond it every model is one pixel anyway.
constexpr double kLargestReduction = 1e9;

// Asks whether the inquiry applies to this model. Callers test this first and otherwise keep a
// default.
bool Supported(ZorId context, ZorInt64 index, ZorInt64 type) {
  return ZkelInquire(context, index, type + Z_SUPPORTED, nullptr) != 0;
}

// The value starts at 0, which is what the caller gets if the inquiry writes nothing.
double InquireDouble(ZorId context, ZorInt64 index, ZorInt64 type) {
  double value = 0.0;
  InquireResolvingDefault(context, index, type, &value);
  return value;
}

// 1/n with n = 1/z rounded up for z at most 1, else the whole part of z.
double PowerStep(double z) {
  // Written as a negated comparison so that NaN, like zero and negative values, ends up as factor
  // 1.
  if (!(z > 0.0) || !std::isfinite(z)) return 1.0;
  // Rounds n up, so the picture gets smaller rather than outgrowing its frame: 0.4 gives 1 / 0.4 =
  // 2.5, n = 3 and factor 1/3. The cap keeps n within what Reduction can convert.
  if (z <= 1.0) return 1.0 / std::min(std::ceil(1.0 / z), kLargestReduction);
  // An enlargement is rounded down for the same reason: 2.7 becomes 2.
  return std::floor(z);
}

// n of a reduction 1/n (the factor is built as 1 / n, so rounding recovers n exactly).
ZorInt64 Reduction(double factor) { return std::max<ZorInt64>(1, std::llround(1.0 / factor)); }

// factor x size rounded up and at least 1; a reduction divides in integers, so that 1/3 of 30 is
// 10 and not 11.
int ZoomedSize(double factor, ZorInt64 size) {
  double r = 0.0;
  if (factor >= 1.0) {
    r = std::ceil(factor * static_cast<double>(size));
  } else {
    const ZorInt64 n = Reduction(factor);
    // Integer division rounded up: size 31 at 1/3 is (31 + 2) / 3 = 11, so a partly covered last
    // pixel still counts.
    r = static_cast<double>((size + n - 1) / n);
  }
  if (!(r >= 1.0)) return 1;
  // Limits the result before the conversion, because casting a double outside the range of int is
  // undefined.
  return r > 1e9 ? 1000000000 : static_cast<int>(r);
}

// GetWindowRect answers in screen coordinates, so both corners are converted to the parent's
// client area.
zwin::RECT WindowRectIn(zwin::HWND window, zwin::HWND parent) {
  zwin::RECT r{};
  zwin::GetWindowRect(window, &r);
  zwin::POINT a{r.left, r.top}, b{r.right, r.bottom};
  zwin::ScreenToClient(parent, &a);
  zwin::ScreenToClient(parent, &b);
  return zwin::RECT{a.x, a.y, b.x, b.y};
}

}  // namespace

// Climbs from the page's parent to the nearest window that offers view options.
// FromHandlePermanent gives null for a window without a permanent wrapper object, and the cast
// then passes over it.
IModelViewOptions* ModelViewHost(const zwin::CWnd& page) {
  for (zwin::HWND w = zwin::GetParent(page.m_hWnd); w != nullptr; w = zwin::GetParent(w))
    if (auto* host = dynamic_cast<IModelViewOptions*>(zwin::CWnd::FromHandlePermanent(w))) return host;
  return nullptr;
}

CModelControl* HostingModelPane(const zwin::CWnd& page) {
  for (zwin::HWND w = zwin::GetParent(page.m_hWnd); w != nullptr; w = zwin::GetParent(w))
    if (auto* pane = dynamic_cast<CModelControl*>(zwin::CWnd::FromHandlePermanent(w))) return pane;
  return nullptr;
}

// A model list pane takes precedence over any other host. With neither around, the page shows the
// image with automatic zoom, and hosted reports false.
std::uint64_t HostedViewOptions(const zwin::CWnd& page, bool* hosted) {
  if (const CModelControl* pane = HostingModelPane(page)) {
    if (hosted) *hosted = true;
    return pane->ViewOptions();
  }
  const IModelViewOptions* host = ModelViewHost(page);
  if (hosted) *hosted = host != nullptr;
  return host != nullptr ? host->ModelViewOptions() : kViewImage | kViewAutoZoom;
}

// True after refreshing through a pane; otherwise the host's own answer, or false without a host.
bool RefreshHostedModelPages(const zwin::CWnd& page) {
  if (CModelControl* pane = HostingModelPane(page)) {
    pane->RefreshModelPages();
    return true;
  }
  IModelViewOptions* host = ModelViewHost(page);
  return host != nullptr && host->RefreshModelPages();
}

CModelView::CModelView(CModelViewPolicy policy) : m_policy(std::move(policy)) {}

CModelView::~CModelView() {
  // The window, overlay and image go first, as they depend on the display, which is then
  // deselected and freed.
  ReleaseView();
  if (m_display != 0) {
    editor_display::SelectDisplay(m_display, 0, 0);
    editor_display::FreeDisplay(m_display);
  }
}

// Links the view to its page and document and restores the user's zoom stored for this page. A
// slot outside 0 to 3 means that the zoom is not kept in the document. The fit zoom stays 1 until
// Build computes it.
void CModelView::Attach(zwin::CWnd* page, CDoc* document) {
  m_page = page;
  m_document = document;
  if (document != nullptr && m_policy.zoomSlot >= 0 && m_policy.zoomSlot < 4)
    m_userZoom = document->pageZooms[m_policy.zoomSlot];
  m_fitZoom = 1.0;
}

ZorId CModelView::Context() const { return m_document ? m_document->contextId : 0; }
ZorInt64 CModelView::Selected() const { return m_document ? m_document->selectedModel : -1; }

zwin::HWND CModelView::Control(int id) const { return m_page ? zwin::GetDlgItem(m_page->m_hWnd, id) : nullptr; }

// Gives an empty rectangle when the page or frame does not exist; the zoom calculation copes with
// that.
zwin::RECT CModelView::FrameClient() const {
  zwin::RECT r{};
  if (zwin::HWND frame = Control(kViewFrameId)) zwin::GetClientRect(frame, &r);
  return r;
}

// Also caches the count, which OnScroll checks without a new inquiry.
ZorInt64 CModelView::RefreshModelCount() {
  m_modelCount = Context() != 0 ? InquireResolvingDefault(Context(), Z_CONTEXT, kInquireModelCount, nullptr) : 0;
  return m_modelCount;
}

// True only for one existing, defined model. The index is tested before the automatic-model check,
// so that check is not called with -1 or the "all" marker.
bool CModelView::HasModel() {
  RefreshModelCount();
  const ZorInt64 index = Selected();
  return m_modelCount >= 1 && index >= 0 && index != kAllModels && !IsEmptyAutoDefineModelAt(Context(), index);
}

// The product is rounded again, since two valid steps can multiply to an invalid one: 1/3 times 2
// is 2/3, which becomes 1/2.
double CModelView::GetZoomFactor() const { return PowerStep(m_fitZoom * m_userZoom); }

// Cuts off the fraction, so every reduction gives 0.
int CModelView::IntegerZoom() const { return static_cast<int>(GetZoomFactor()); }

double CModelView::PixelScale() const {
  return Supported(Context(), Selected(), kInquirePixelScale) ? InquireDouble(Context(), Selected(), kInquirePixelScale)
                                                               : 1.0;
}

// At least 1 each way, so the image can be allocated and the zoomed sizes stay positive.
void CModelView::ModelSize(ZorInt64* sizeX, ZorInt64* sizeY) const {
  *sizeX = std::max<ZorInt64>(1, ZkelInquire(Context(), Selected(), kInquireSizeX, nullptr));
  *sizeY = std::max<ZorInt64>(1, ZkelInquire(Context(), Selected(), kInquireSizeY, nullptr));
}

// Finds the factor at which the model fits the frame, or 1 when automatic zoom is off. The user's
// zoom is multiplied in later by GetZoomFactor.
void CModelView::ComputeFitZoom() {
  double w = 0.0, h = 0.0;
  ZkelInquire(Context(), Selected(), kInquireSizeX, &w);
  ZkelInquire(Context(), Selected(), kInquireSizeY, &h);
  const double scale = PixelScale();
  // A pixel size of 1 is taken as a model without a pixel size of its own; its box in model units
  // times the pixel scale then stands in.
  if (w == 1.0 && Supported(Context(), Selected(), kInquireBoxX)) w = InquireDouble(Context(), Selected(), kInquireBoxX) * scale;
  if (h == 1.0 && Supported(Context(), Selected(), kInquireBoxY)) h = InquireDouble(Context(), Selected(), kInquireBoxY) * scale;
  if (m_page == nullptr || (HostedViewOptions(*m_page) & kViewAutoZoom) == 0) {
    m_fitZoom = 1.0;
    return;
  }
  // A model without extent is shown as one pixel.
  w = w > 0.0 ? w : 1.0;
  h = h > 0.0 ? h : 1.0;
  const zwin::RECT client = FrameClient();
  // The tighter direction decides: a 640 x 480 model in a 200 x 150 frame gives 0.3125, which
  // PowerStep turns into 1/4.
  const double f = std::min((client.right - client.left) / w, (client.bottom - client.top) / h);
  // An empty frame gives 0, which PowerStep would turn into full size, so the smallest factor is
  // used instead.
  m_fitZoom = f > 0.0 ? PowerStep(f) : 1.0 / kLargestReduction;
}

void CModelView::ResetScrollBars() {
  for (int id : {kModelHScrollId, kModelVScrollId}) {
    zwin::HWND bar = Control(id);
    if (bar == nullptr) continue;
    zwin::SetScrollPos(bar, zwin::SB_CTL, 0, zwin::TRUE);
    zwin::SetScrollRange(bar, zwin::SB_CTL, 0, 0, zwin::TRUE);
    zwin::EnableWindow(bar, zwin::FALSE);
  }
}

// Removes what one Build created, but keeps the display for the next. Safe to repeat, as each
// member is cleared once it is released.
void CModelView::ReleaseView() {
  if (m_viewWindow) {
    if (m_viewWindow->m_hWnd != nullptr) m_viewWindow->DestroyWindow();
    m_viewWindow.reset();
  }
  m_overlay.reset();
  if (m_displayImage != 0) {
    // The display must not keep showing a freed image.
    if (m_display != 0 &&
        static_cast<ZorId>(editor_display::InquireDisplay(m_display, zor::kDisplaySelectedBuffer)) == m_displayImage)
      editor_display::SelectDisplay(m_display, 0, 0);
    editor_display::FreeBuffer(m_displayImage);
    m_displayImage = 0;
  }
}

// Rebuilds the view for the current selection, and leaves an empty page when there is no single
// defined model or an allocation fails. It sizes the window but sets neither display zoom nor
// scroll bars; that is left to UpdateViewLayout.
void CModelView::Build() {
  if (m_policy.beforeBuild) m_policy.beforeBuild();
  const CEditorState* state = GetInteractiveApp();
  m_system = state != nullptr && state->systemId != 0 ? state->systemId : zor::kDefaultSystem;
  ReleaseView();
  // The common way out: greys the scroll bars, takes any image off the display and repaints the
  // page.
  auto showNothing = [this] {
    ResetScrollBars();
    if (m_display != 0 && editor_display::InquireDisplay(m_display, zor::kDisplaySelectedBuffer) != 0)
      editor_display::SelectDisplay(m_display, 0, 0);
    if (m_page != nullptr && m_page->m_hWnd != nullptr) m_page->Invalidate();
  };
  zwin::HWND frame = Control(kViewFrameId);
  if (!HasModel() || frame == nullptr) return showNothing();
  // Allocated on the first use and configured once; later builds reuse it with its settings.
  if (m_display == 0) {
    m_display = editor_display::AllocateDisplay(m_system, zor::kDefault, u"Z_DEFAULT", kDisplayInitFlag);
    if (m_display == 0) return showNothing();
    for (const editor_display::CDisplayControlSetting& s : editor_display::kModelViewDisplayControls)
      editor_display::ControlDisplay(m_display, s.item, s.value);
  }
  ZorInt64 sizeX = 1, sizeY = 1;
  ModelSize(&sizeX, &sizeY);
  m_displayImage = editor_display::AllocateBuffer(m_system, sizeX, sizeY, zor::kTypeUnsigned8, kDisplayImageAttribute);
  if (m_displayImage == 0) return showNothing();
  // A new buffer's contents are undefined, so it is cleared before the display shows it.
  editor_display::FillBuffer(m_displayImage, 0.0);
  // Must come before the window class below, which loads its cursor from these resources.
  RegisterModelViewResources();
  const char16_t* cls = zwin::AfxRegisterWndClass(
      kViewClassStyle, LoadModuleCursor(zwin::MAKEINTRESOURCEW(kModelViewCursor)),
      zwin::HandleFromValue<zwin::HBRUSH>(zwin::HandleValue(zwin::GetStockObject(zwin::NULL_BRUSH))), nullptr);
  // Has to precede GetZoomFactor, which would otherwise size the window with the previous model's
  // fit.
  ComputeFitZoom();
  const double s = GetZoomFactor();
  const zwin::RECT client = FrameClient();
  // The window covers at most the frame; the scroll bars reach whatever part of the zoomed image
  // lies beyond it.
  const int width = std::min<int>(client.right - client.left, ZoomedSize(s, sizeX));
  const int height = std::min<int>(client.bottom - client.top, ZoomedSize(s, sizeY));
  m_viewWindow = m_policy.makeViewWindow ? m_policy.makeViewWindow() : std::make_unique<zwin::CWnd>();
  zwin::CWnd* frameWnd = zwin::CWnd::FromHandle(frame);
  if (!m_viewWindow->zwin::CWnd::Create(cls, u"ModelWindow", zwin::WS_CHILD | zwin::WS_VISIBLE,
                                       zwin::RECT{0, 0, width, height}, frameWnd, kModelViewWindowId)) {
    m_viewWindow.reset();
    return showNothing();
  }
  // Mouse input over the view reaches the page.
  m_viewWindow->EnableWindow(zwin::FALSE);
  // Holds back the frame's painting while the display takes over the new window; the frame is then
  // repainted in one go.
  zwin::SendMessageW(frame, zwin::WM_SETREDRAW, 0, 0);
  editor_display::SelectDisplay(m_display, m_displayImage,
                                static_cast<ZorInt64>(zwin::HandleValue(m_viewWindow->m_hWnd)));
  zwin::SendMessageW(frame, zwin::WM_SETREDRAW, 1, 0);
  zwin::InvalidateRect(frame, nullptr, zwin::TRUE);
  zwin::UpdateWindow(frame);
  // The overlay is created last because it draws on a display that must already have its image and
  // window.
  if (m_policy.finish == CModelViewFinish::kOverlay)
    m_overlay = std::make_unique<CModelOverlay>(m_display, Context(), Selected());
  else if (m_policy.finishBuild)
    m_policy.finishBuild();
}

// Sets one bar for an image of the zoomed size in a client area, keeping the relative position
// across zoom changes. An image that fits disables the bar at 0.
void CModelView::SetBar(int id, int zoomed, int client) {
  zwin::HWND bar = Control(id);
  if (bar == nullptr) return;
  if (client < zoomed) {
    const int oldLimit = zwin::GetScrollLimit(bar, zwin::SB_CTL);
    // Must be read before the range changes: position 50 of 200 is 0.25, so 500 pixels in a client
    // of 100 give limit 400 and position 100. A bar without a range so far starts in the middle.
    const double ratio = oldLimit != 0 ? static_cast<double>(zwin::GetScrollPos(bar, zwin::SB_CTL)) / oldLimit : 0.5;
    const int limit = zoomed - client;
    zwin::SetScrollRange(bar, zwin::SB_CTL, 0, limit, zwin::TRUE);
    zwin::SetScrollPos(bar, zwin::SB_CTL, static_cast<int>(std::floor(limit * ratio)), zwin::TRUE);
    zwin::EnableWindow(bar, zwin::TRUE);
  } else {
    zwin::SetScrollPos(bar, zwin::SB_CTL, 0, zwin::TRUE);
    zwin::SetScrollRange(bar, zwin::SB_CTL, 0, 0, zwin::TRUE);
    zwin::EnableWindow(bar, zwin::FALSE);
  }
}

// Scroll positions count zoomed pixels while the display pans in image pixels, hence the division:
// position 100 is 25 at factor 4 and 200 at factor 1/2.
void CModelView::PanToScroll() {
  const double s = GetZoomFactor();
  zwin::HWND h = Control(kModelHScrollId), v = Control(kModelVScrollId);
  const double x = h ? zwin::GetScrollPos(h, zwin::SB_CTL) : 0;
  const double y = v ? zwin::GetScrollPos(v, zwin::SB_CTL) : 0;
  editor_display::PanDisplay(m_display, x / s, y / s);
}

// Applies the current factor to the window, bars and display. Does nothing until Build has made a
// view.
void CModelView::UpdateViewLayout() {
  if (!HasModel() || !m_viewWindow || m_viewWindow->m_hWnd == nullptr || m_display == 0) return;
  zwin::HWND frame = Control(kViewFrameId);
  // Display updates and frame painting are both off while the parts change, so no half-finished
  // state shows. Both must be switched on again before the repaint at the end.
  editor_display::ControlDisplay(m_display, zor::kDisplayUpdates, kOff);
  zwin::SendMessageW(frame, zwin::WM_SETREDRAW, 0, 0);
  const zwin::RECT client = FrameClient();
  const int cw = client.right - client.left, ch = client.bottom - client.top;
  ZorInt64 sizeX = 1, sizeY = 1;
  ModelSize(&sizeX, &sizeY);
  const double s = GetZoomFactor();
  const int w = ZoomedSize(s, sizeX);
  const int h = ZoomedSize(s, sizeY);
  m_viewWindow->MoveWindow(0, 0, std::min(w, cw), std::min(h, ch), zwin::FALSE);
  SetBar(kModelHScrollId, w, cw);
  SetBar(kModelVScrollId, h, ch);
  // The display takes a reduction as a negative whole number, so 1/4 is passed as -4 and an
  // enlargement of 4 as 4.
  const double zoom = s >= 1.0 ? std::trunc(s) : -static_cast<double>(Reduction(s));
  editor_display::ZoomDisplay(m_display, zoom, zoom);
  // Comes after both SetBar calls, because it reads the positions they have just set.
  PanToScroll();
  editor_display::ControlDisplay(m_display, zor::kDisplayUpdates, kOn);
  zwin::SendMessageW(frame, zwin::WM_SETREDRAW, 1, 0);
  for (zwin::HWND w2 : {frame, Control(kModelHScrollId), Control(kModelVScrollId)}) {
    if (w2 == nullptr) continue;
    zwin::InvalidateRect(w2, nullptr, zwin::TRUE);
    zwin::UpdateWindow(w2);
  }
}

// Shows the factor as "4" or "1/4", lays the view out anew and stores the user's zoom in the
// document, where Attach finds it next time.
void CModelView::UpdateZoomText() {
  const double s = GetZoomFactor();
  char16_t text[32] = {};
  char narrow[32] = {};
  if (s < 1.0)
    std::snprintf(narrow, sizeof narrow, "1/%d", static_cast<int>(Reduction(s)));
  else
    std::snprintf(narrow, sizeof narrow, "%d", static_cast<int>(s));
  // Widening one character at a time is enough, as the text holds only digits and a slash.
  for (int i = 0; narrow[i] != 0; ++i) text[i] = static_cast<char16_t>(narrow[i]);
  if (zwin::HWND t = Control(kModelZoomTextId)) zwin::SetWindowTextW(t, text);
  UpdateViewLayout();
  if (m_document != nullptr && m_policy.zoomSlot >= 0 && m_policy.zoomSlot < 4)
    m_document->pageZooms[m_policy.zoomSlot] = m_userZoom;
}

void CModelView::ZoomIn() {
  if (m_userZoom < kMaxUserZoom) {
    m_userZoom *= 2.0;
    // Leaving the lower limit makes zooming out possible again, so the opposite button is enabled.
    if (zwin::HWND b = Control(kModelZoomOutId)) zwin::EnableWindow(b, zwin::TRUE);
    UpdateZoomText();
  }
  // Tested after the step, so the button greys on reaching the limit and not one click later.
  if (m_userZoom >= kMaxUserZoom)
    if (zwin::HWND b = Control(kModelZoomInId)) zwin::EnableWindow(b, zwin::FALSE);
}

void CModelView::ZoomOut() {
  if (m_userZoom > kMinUserZoom) {
    m_userZoom /= 2.0;
    if (zwin::HWND b = Control(kModelZoomInId)) zwin::EnableWindow(b, zwin::TRUE);
    UpdateZoomText();
  }
  if (m_userZoom <= kMinUserZoom)
    if (zwin::HWND b = Control(kModelZoomOutId)) zwin::EnableWindow(b, zwin::FALSE);
}

// Handles messages from the view's own two bars and returns false for others, or when there is no
// view to pan, so the page can pass them on.
bool CModelView::OnScroll(bool horizontal, zwin::UINT code, zwin::UINT thumb, zwin::HWND bar) {
  zwin::HWND own = Control(horizontal ? kModelHScrollId : kModelVScrollId);
  if (bar == nullptr || bar != own || m_modelCount == 0 || !m_viewWindow || m_display == 0) return false;
  const int pos = zwin::GetScrollPos(bar, zwin::SB_CTL);
  const int zoom = IntegerZoom();
  // IntegerZoom is 0 for a reduction; the minimum of 1 keeps the line step moving. When enlarged,
  // a line is one image pixel.
  const int line = std::max(1, zoom);
  const int page = 10 * zoom;
  const int limit = zwin::GetScrollLimit(bar, zwin::SB_CTL);
  int next = pos;
  switch (code) {
    case zwin::SB_LINELEFT: next = std::max(0, pos - line); break;
    case zwin::SB_LINERIGHT: next = std::min(limit, pos + line); break;
    case zwin::SB_PAGELEFT: next = std::max(0, pos - page); break;
    case zwin::SB_PAGERIGHT: next = std::min(limit, pos + page); break;
    case zwin::SB_THUMBTRACK: next = static_cast<int>(thumb); break;
    default: return true;
  }
  // The position must be stored first, since PanToScroll reads it from the bar.
  zwin::SetScrollPos(bar, zwin::SB_CTL, next, zwin::TRUE);
  PanToScroll();
  return true;
}

bool CModelView::IsPointInView(zwin::POINT point) const {
  zwin::HWND frame = Control(kViewFrameId);
  if (frame == nullptr) return false;
  const zwin::RECT r = WindowRectIn(frame, m_page->m_hWnd);
  // The point is in the page's client coordinates, and the right and bottom edges count as inside.
  return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
}

// Reads the scale, offsets and axis direction that ClientToModel uses for model units. Run it
// after the selection changes; values the model does not support keep the defaults set here first.
void CModelView::RefreshUnits() {
  m_units = CModelUnits{};
  const ZorId context = Context();
  const ZorInt64 index = Selected();
  RefreshModelCount();
  if (m_modelCount < 1 || index < 0 || index == kAllModels || IsEmptyAutoDefineModelAt(context, index)) return;
  m_units.synthetic = m_document->IsSyntheticModelSelected() ? 1 : 0;
  if (Supported(context, index, kInquireCadYAxis)) {
    ZorInt64 axis = 0;
    InquireResolvingDefault(context, index, kInquireCadYAxis + kInt64Answer, &axis);
    m_units.yReversed = axis == kCadYFlipped ? 1 : 0;
  }
  if (Supported(context, index, kInquireCoordinateScale))
    m_units.scale = InquireDouble(context, index, kInquireCoordinateScale);
  const ZorInt64 type = ZkelInquire(context, Z_CONTEXT, kInquireContextType, nullptr);
  // Circle and ellipse contexts keep their offset under other inquiry types and with the opposite
  // sign, so it is negated below.
  const bool shape = type == kCircleContext || type == kEllipseContext;
  if (shape) {
    if (Supported(context, index, kInquireShapeOffsetX))
      m_units.offsetX = -InquireDouble(context, index, kInquireShapeOffsetX);
    if (Supported(context, index, kInquireShapeOffsetY))
      m_units.offsetY = -InquireDouble(context, index, kInquireShapeOffsetY);
  } else {
    if (Supported(context, index, kInquireOffsetX)) m_units.offsetX = InquireDouble(context, index, kInquireOffsetX);
    if (Supported(context, index, kInquireOffsetY)) m_units.offsetY = InquireDouble(context, index, kInquireOffsetY);
  }
}

// Converts a point in the page's client coordinates to model pixels or model units, as the policy
// says. Returns false, with the outputs untouched, when there is no view window; each output
// pointer may be null.
bool CModelView::ClientToModel(zwin::POINT point, zwin::POINT* out, double* x, double* y) const {
  if (!m_viewWindow || m_viewWindow->m_hWnd == nullptr || m_page == nullptr) return false;
  zwin::RECT r = WindowRectIn(m_viewWindow->m_hWnd, m_page->m_hWnd);
  zwin::HWND h = Control(kModelHScrollId), v = Control(kModelVScrollId);
  const int hpos = h ? zwin::GetScrollPos(h, zwin::SB_CTL) : 0;
  const int vpos = v ? zwin::GetScrollPos(v, zwin::SB_CTL) : 0;
  // Adds the scrolled distance to the distance from the window's edge: left 10, position 100 and
  // point 30 give 120 zoomed pixels, which is pixel 30 at factor 4.
  const double dx = point.x - (r.left - hpos);
  const double dy = point.y - (r.top - vpos);
  const double s = GetZoomFactor();
  double mx = 0.0, my = 0.0;
  if (m_policy.conversion == CModelViewConversion::kModelPixels) {
    mx = dx / s;
    my = dy / s;
    if (out) *out = zwin::POINT{static_cast<int>(mx), static_cast<int>(my)};
  } else {
    const double f = PixelScale();
    // Screen pixels per model unit: factor 4, pixel scale 2 and coordinate scale 1 give 8, so 80
    // pixels with an offset of 5 is 15.
    const double k = s * f * m_units.scale;
    mx = dx / k + m_units.offsetX;
    my = dy / k + m_units.offsetY;
    // The sign turns after the offset is added and before the half-pixel shift; another order
    // would give different values.
    if (m_units.yReversed) my = -my;
    if (s > 1.0) {
      // Enlarged, a pixel covers several screen positions, so half a pixel is taken off: at pixel
      // scale 2 that is 0.25, and 15 becomes 14.75.
      mx -= 0.5 / f;
      my -= 0.5 / f;
    }
    if (out) *out = zwin::POINT{static_cast<int>(std::round(mx)), static_cast<int>(std::round(my))};
  }
  if (x) *x = mx;
  if (y) *y = my;
  return true;
}

// Returns the display's overlay and a table with the keying value at 0 and eight drawing colours
// at 1 to 8. Creates the overlay if the display has none yet; if that fails, overlay is 0 and the
// direct colours are used.
void CModelView::BuildPaletteLut(ZorId display, ZorId system, ZorId* overlay, ZorInt64 table[9]) {
  *overlay = static_cast<ZorId>(editor_display::InquireDisplay(display, zor::kDisplayOverlay));
  auto colours = [&](bool palette) {
    for (int i = 0; i < 8; ++i) table[i + 1] = palette ? kPaletteDrawingColours[i] : kDirectDrawingColours[i];
  };
  if (*overlay != 0) {
    table[0] = static_cast<ZorInt64>(editor_display::InquireDisplay(display, zor::kDisplayKeyingValue));
    // An existing overlay keeps its contents. A single band means that pixels are palette entries,
    // so the palette colours apply.
    colours(editor_display::InquireBuffer(*overlay, zor::kBufferBands) == 1);
    return;
  }
  // This control is off just while the overlay is set up and goes back on in the last step, so a
  // return added in between would leave it off.
  editor_display::ControlDisplay(display, kOverlayPreparation, kOff);
  editor_display::ControlDisplay(display, zor::kDisplayOverlayEnable, kOn);
  *overlay = static_cast<ZorId>(editor_display::InquireDisplay(display, zor::kDisplayOverlay));
  table[0] = static_cast<ZorInt64>(editor_display::InquireDisplay(display, zor::kDisplayKeyingValue));
  // Filled with the keying value, the new overlay is transparent and the image below shows through
  // until something is drawn.
  if (*overlay != 0) editor_display::FillBuffer(*overlay, static_cast<double>(table[0]));
  const bool palette = *overlay != 0 && editor_display::InquireBuffer(*overlay, zor::kBufferBands) == 1;
  colours(palette);
  // A palette overlay needs a colour table for its entries; a table the display already has is
  // left in place.
  if (palette && editor_display::InquireDisplay(display, zor::kDisplayColourTable) == 0) {
    const auto keying = static_cast<ZorInt64>(editor_display::InquireDisplay(display, zor::kDisplayKeyingValue));
    AttachOverlayColourTable(display, system, keying);
  }
  editor_display::ControlDisplay(display, kOverlayPreparation, kOn);
}
