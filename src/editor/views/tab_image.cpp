/*
 * Shows one image in a child window inside a frame, with zoom, scrolling, a pixel read-out and a
 * rubber band. LoadImageFile and SetImageBuffer first prepare a buffer of their own and hand it to
 * Show, which drops the former image, sets up window, display and display copy, and publishes the
 * result in the editor state. Zooming resizes the child window and scrolling moves it behind the
 * frame, so its position is the scroll offset from which the mouse handlers work out image
 * coordinates. The controls are usable only after OnInitialUpdate has attached them.
 */
#include "editor/views/tab_image.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "editor/core/editor_state.h"
#include "editor/core/host_display.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/layout_manager.h"  // kImageChangedMessage: sent to the main view after each new image
#include "editor/core/module_resources.h"
#include "editor/core/window_scope.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/scroll.h"
#include "zor/buffers.h"
#include "zor/display.h"

using namespace zwin;

// CImageArea creates this view by its class name, which needs the runtime class defined here.
IMPLEMENT_DYNCREATE(CTabImage, CFormView)

BEGIN_MESSAGE_MAP(CTabImage, CFormView)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_SETCURSOR()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_SIZE()
  ON_BN_CLICKED(kImageZoomInId, ZoomIn)
  ON_BN_CLICKED(kImageZoomOutId, ZoomOut)
END_MESSAGE_MAP()

namespace {

constexpr ZorInt64 kImageType = 8;            // unsigned 8-bit
constexpr ZorInt64 kImageAttribute = 0x14;    // the loaded image
constexpr ZorInt64 kDisplayAttribute = 0x24;  // the copy selected on the display
constexpr double kClearColour = 0x40000000;
constexpr ZorInt64 kDisplayInitFlag = 0x1000000;
// Both limits are powers of two, four doublings or halvings away from 1, so the zoom reaches them
// exactly and the == tests in ZoomIn and ZoomOut hold.
constexpr double kMinZoom = 0.0625, kMaxZoom = 16.0;
constexpr ZorInt64 kDrawingColours[8] = {0x40000000, 0x40FFFFFF, 0x4000FF00, 0x40FF00FF,
                                         0x40FF0000, 0x400000FF, 0x4000FFFF, 0x40FFFF00};

DialogItemTemplate Item(const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy,
                        DWORD style) {
  return DialogItemTemplate{cls, text, id, x, y, cx, cy, WS_VISIBLE | style, 0};
}

// 16 x 16 pictures, 1 bit a pixel (rows of two bytes): a magnifier with a plus or a minus, and a
// dotted cross-hair with its hot spot at the centre.
ImageResource Picture(int kind) {
  ImageResource r;
  r.width = r.height = 16;
  // AND bits of 1 with XOR bits of 0 leave the screen unchanged, so the picture starts fully
  // transparent; set clears the AND bit as well and so makes a black pixel.
  r.andPlane.assign(32, 0xFF);
  r.xorPlane.assign(32, 0x00);
  auto set = [&](int x, int y) {
    if (x < 0 || y < 0 || x > 15 || y > 15) return;
    // Pixel (10, 3) lies in byte 7, bit 0x20: two bytes a row, with the leftmost pixel in the
    // highest bit.
    const int byte = y * 2 + x / 8;
    const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
    r.andPlane[static_cast<std::size_t>(byte)] &= static_cast<BYTE>(~bit);
    r.xorPlane[static_cast<std::size_t>(byte)] &= static_cast<BYTE>(~bit);
  };
  if (kind == 2) {
    r.hotX = r.hotY = 7;
    // Steps of two give the dotted lines; the hot spot pixel (7, 7) itself stays clear.
    for (int i = 0; i < 16; i += 2) {
      set(i, 7);
      set(7, i);
    }
    return r;
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Pixels whose distance from (6, 6) lies between 4.5 and 5.8 form the lens ring; the loop
      // after it draws the handle, two pixels wide.
      const double d = std::hypot(x - 6.0, y - 6.0);
      if (d >= 4.5 && d <= 5.8) set(x, y);
    }
  for (int i = 0; i < 4; ++i) {
    set(10 + i, 10 + i);
    set(11 + i, 10 + i);
  }
  // The bar alone is the minus; kind 0 adds the upright and makes it a plus.
  for (int x = 4; x <= 8; ++x) set(x, 6);
  if (kind == 0)
    for (int y = 4; y <= 8; ++y) set(6, y);
  return r;
}

std::u16string Widen(const char* text) {
  std::u16string out;
  // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending it
  // to 0xFFE9. The bytes are not decoded as UTF-8.
  for (const char* p = text; *p != 0; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return out;
}

std::int64_t Trunc(double v) { return static_cast<std::int64_t>(v); }

// The window's rectangle in the client coordinates of the given parent; GetWindowRect answers in
// screen coordinates, so both corners are converted.
RECT WindowRectIn(const CWnd& window, HWND parent) {
  RECT r{};
  zwin::GetWindowRect(window.m_hWnd, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  zwin::ScreenToClient(parent, &a);
  zwin::ScreenToClient(parent, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

}  // namespace

void RegisterImageTabResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    const HMODULE module = EditorResourceModule();
    // The resource entries carry only pointers to the template and the pictures, so these are
    // static and outlive the call.
    static const DialogTemplate page = [] {
      DialogTemplate d;
      d.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
      d.cx = 221;
      d.cy = 117;
      d.fontName = u"MS Shell Dlg";
      d.pointSize = 8;
      d.items = {
          Item(u"STATIC", u"", kImageFrameId, 2, 2, 206, 93, SS_BLACKRECT),
          Item(u"SCROLLBAR", u"", kImageVScrollId, 209, 2, 10, 93, SBS_VERT | WS_DISABLED),
          Item(u"SCROLLBAR", u"", kImageHScrollId, 2, 96, 206, 10, SBS_HORZ | WS_DISABLED),
          Item(u"STATIC", u" x:0   y:0   I:0", kImageReadOutId, 2, 107, 90, 8, SS_LEFT),
          Item(u"STATIC", u"Zoom: 1", kImageZoomLabelId, 150, 107, 36, 8, SS_CENTER),
          Item(u"BUTTON", u"", kImageZoomInId, 188, 105, 14, 12, BS_PUSHBUTTON | BS_ICON | WS_DISABLED),
          Item(u"BUTTON", u"", kImageZoomOutId, 204, 105, 14, 12, BS_PUSHBUTTON | BS_ICON | WS_DISABLED),
          Item(u"STATIC", u" File Name:", kImageFileNameId, 94, 107, 54, 8, SS_LEFT),
      };
      return d;
    }();
    static const ImageResource pictures[3] = {Picture(0), Picture(1), Picture(2)};
    ResourceEntry e;
    e.type = RT_DIALOG;
    e.id = kImageTabTemplate;
    e.dialog = &page;
    AddResource(module, e);
    const std::uint32_t iconIds[2] = {kZoomInIcon, kZoomOutIcon};
    for (int i = 0; i < 2; ++i) {
      // A fresh entry, so that the dialog pointer of the previous one does not go along with an
      // icon.
      e = ResourceEntry{};
      e.type = RT_GROUP_ICON;
      e.id = iconIds[i];
      e.image = &pictures[i];
      AddResource(module, e);
    }
    // The cross-hair goes in under both cursor types with one id, so a lookup by either type can
    // find it.
    for (std::uint32_t type : {RT_CURSOR, RT_GROUP_CURSOR}) {
      e = ResourceEntry{};
      e.type = type;
      e.id = kImageCursor;
      e.image = &pictures[2];
      AddResource(module, e);
    }
  });
}

// The base class is given only the template's number; the template itself must be registered
// before the window is created from it.
CTabImage::CTabImage() : CFormView(kImageTabTemplate) { RegisterImageTabResources(); }

CTabImage::~CTabImage() { ReleaseImage(); }

ZorId CTabImage::SystemId() const {
  const CEditorState* state = GetInteractiveApp();
  return state != nullptr && state->systemId != 0 ? state->systemId : zor::kDefaultSystem;
}

// Without an editor dialog the buffers are allocated with a single band.
std::int64_t CTabImage::BandCount() const {
  const CEditorState* state = GetInteractiveApp();
  return state != nullptr && state->dialog != nullptr ? state->dialog->BandCount() : 1;
}

ZorId CTabImage::Overlay() const {
  return m_display != 0 ? static_cast<ZorId>(editor_display::InquireDisplay(m_display, zor::kDisplayOverlay)) : 0;
}

// Takes down everything Show built, and may be called with nothing shown, since ids and pointers
// are reset as they are released. The display goes before the buffers, one of which is selected on
// it, and the window is destroyed before its object is deleted.
void CTabImage::ReleaseImage() {
  if (m_display != 0) editor_display::FreeDisplay(m_display);
  if (m_imageBuffer != 0) editor_display::FreeBuffer(m_imageBuffer);
  if (m_displayBuffer != 0) editor_display::FreeBuffer(m_displayBuffer);
  m_display = m_imageBuffer = m_displayBuffer = 0;
  if (m_imageWindow != nullptr) {
    if (m_imageWindow->m_hWnd != nullptr) m_imageWindow->DestroyWindow();
    delete m_imageWindow;
    m_imageWindow = nullptr;
  }
  if (CEditorState* state = GetInteractiveApp()) {
    // The state may already name the image of another tab, so a pointer is cleared only if it is
    // this tab's; this has to happen before the objects are reset below.
    if (state->currentImage == m_currentImage.get()) state->currentImage = nullptr;
    if (state->imageDisplay == m_imageDisplay.get()) state->imageDisplay = nullptr;
  }
  m_currentImage.reset();
  m_imageDisplay.reset();
  m_band.SetWindow(nullptr);
}

bool CTabImage::LoadImageFile(const char16_t* path) {
  const zwin::CString whole(path != nullptr ? path : u"");
  const std::string utf8 = whole.Utf8();
  // The new image is read before the shown one goes: a file that cannot be shown keeps it.
  CProbe probe;
  // The size comes from the file's header inquiry before anything is allocated; a width or height
  // of zero or less counts as a file that cannot be shown.
  probe.width = static_cast<std::int32_t>(zor::InquireImageFile(utf8, zor::kBufferSizeX));
  probe.height = static_cast<std::int32_t>(zor::InquireImageFile(utf8, zor::kBufferSizeY));
  if (probe.width <= 0 || probe.height <= 0) return false;
  probe.imageBuffer = editor_display::AllocateBandBuffer(SystemId(), BandCount(), probe.width, probe.height, kImageType,
                                                         kImageAttribute);
  if (probe.imageBuffer == 0) return false;
  // Filled first, so that pixels the load does not write hold a known value.
  editor_display::FillBuffer(probe.imageBuffer, kClearColour);
  if (!zor::LoadImageInto(utf8, probe.imageBuffer)) {
    editor_display::FreeBuffer(probe.imageBuffer);
    return false;
  }
  // The file name is what follows the last separator; "\" and "/" both separate.
  const std::u16string& text = whole.str();
  // "dir/a.b.png" gives "a.b.png"; a path without a separator is taken whole.
  const std::size_t slash = text.find_last_of(u"\\/");
  const zwin::CString fileName(slash == std::u16string::npos ? text : text.substr(slash + 1));
  return Show(probe, &fileName);
}

// Shows a copy, so the caller keeps its buffer. The copy is made before Show releases the former
// image, which means that even the tab's own image buffer can be passed. The file name label keeps
// its earlier text.
bool CTabImage::SetImageBuffer(ZorId buffer) {
  CProbe probe;
  probe.width = static_cast<std::int32_t>(editor_display::InquireBuffer(buffer, zor::kBufferSizeX));
  probe.height = static_cast<std::int32_t>(editor_display::InquireBuffer(buffer, zor::kBufferSizeY));
  if (probe.width <= 0 || probe.height <= 0) return false;
  probe.imageBuffer = editor_display::AllocateBandBuffer(SystemId(), BandCount(), probe.width, probe.height, kImageType,
                                                         kImageAttribute);
  if (probe.imageBuffer == 0) return false;
  editor_display::FillBuffer(probe.imageBuffer, kClearColour);
  if (!editor_display::CopyBuffer(buffer, probe.imageBuffer)) {
    editor_display::FreeBuffer(probe.imageBuffer);
    return false;
  }
  return Show(probe, nullptr);
}

// Takes over the probe's buffer, which ReleaseImage frees later. The order matters: the window
// must exist before the display is selected onto its handle, and the display must be selected
// before its overlay is asked for.
bool CTabImage::Show(const CProbe& probe, const zwin::CString* fileName) {
  ReleaseImage();
  m_imageBuffer = probe.imageBuffer;
  m_width = probe.width;
  m_height = probe.height;
  m_imageWindow = dynamic_cast<CImageWindow*>(CRuntimeClass::CreateObject("CImageWindow"));
  m_display = editor_display::AllocateDisplay(SystemId(), zor::kDefault, u"Z_DEFAULT", kDisplayInitFlag);
  if (fileName != nullptr && m_fileName.m_hWnd != nullptr) {
    m_fileName.SetWindowText((u" File Name: " + fileName->str()).c_str());
  }
  if (m_imageWindow != nullptr && m_frame.m_hWnd != nullptr) {
    m_imageWindow->Create(u"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, RECT{0, 0, m_width, m_height}, &m_frame,
                          kImageWindowId);
    zwin::SetWindowPos(m_frame.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // A disabled child receives no mouse input, so that the tab's own handlers get the moves and
    // clicks over the picture.
    m_imageWindow->EnableWindow(FALSE);
    // The window gets pointers to the tab's members, not copies, so each paint uses the current
    // band and zoom.
    m_imageWindow->band = &m_band;
    m_imageWindow->zoom = &m_zoom;
  }
  // The display gets its own copy of the image; the read-out takes its pixel values from
  // m_imageBuffer, which stays apart from the displayed one.
  m_displayBuffer = editor_display::AllocateBandBuffer(SystemId(), BandCount(), m_width, m_height, kImageType,
                                                       kDisplayAttribute);
  editor_display::FillBuffer(m_displayBuffer, kClearColour);
  editor_display::CopyBuffer(m_imageBuffer, m_displayBuffer);
  editor_display::ControlDisplay(m_display, zor::kDisplayOverlayFormat, 64.0);
  editor_display::ControlDisplay(m_display, 15325, static_cast<double>(zor::kDisable));
  const HWND window = m_imageWindow != nullptr ? m_imageWindow->m_hWnd : nullptr;
  editor_display::SelectDisplay(m_display, m_displayBuffer, static_cast<ZorInt64>(HandleValue(window)));

  zwin::CString imageName;
  if (fileName != nullptr) {
    // The name ends at the first dot, so "part.v2.png" becomes "part"; without a dot, or when a
    // buffer is shown, it stays empty.
    const std::size_t dot = fileName->str().find(u'.');
    if (dot != std::u16string::npos) imageName = zwin::CString(fileName->str().substr(0, dot));
  }
  m_currentImage = std::make_unique<CCurrentImage>(m_displayBuffer, m_imageBuffer, imageName);
  m_imageDisplay = std::make_unique<CImageDisplay>(m_display, Overlay());
  m_imageDisplay->keyingValue =
      static_cast<ZorInt64>(editor_display::InquireDisplay(m_display, zor::kDisplayKeyingValue));
  for (int i = 0; i < 8; ++i) m_imageDisplay->colours[i] = kDrawingColours[i];
  m_imageDisplay->view = this;

  // Reset also makes the band invalid, so the ApplyZoom call below does not scale a selection left
  // from the former image.
  m_band.Reset();
  m_band.SetWindow(m_imageWindow);
  if (CEditorState* state = GetInteractiveApp()) {
    // The state is filled in before the message goes out, because SendMessage runs the main view's
    // handler at once. At that moment m_zoom still has the value used for the former image.
    state->currentImage = m_currentImage.get();
    state->imageDisplay = m_imageDisplay.get();
    if (state->dialog != nullptr && state->dialog->MainView() != nullptr && state->dialog->MainView()->m_hWnd != nullptr)
      state->dialog->MainView()->SendMessage(kImageChangedMessage, 0, 0);
  }
  // Zoom 1 lies between the limits, so both buttons are usable whatever the former image's zoom
  // had disabled.
  if (m_zoomIn.m_hWnd != nullptr) m_zoomIn.EnableWindow(TRUE);
  if (m_zoomOut.m_hWnd != nullptr) m_zoomOut.EnableWindow(TRUE);
  if (window != nullptr) zwin::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  const double previous = m_zoom;
  m_zoom = 1.0;
  UpdateZoomLabel();
  ApplyZoom(previous);
  return true;
}

// Hiding and showing a window makes the system invalidate it; the picture's window goes first,
// then the frame around it.
void CTabImage::RefreshImageWindow() {
  if (m_imageWindow == nullptr || m_imageWindow->m_hWnd == nullptr) return;
  m_imageWindow->ShowWindow(SW_HIDE);
  m_imageWindow->ShowWindow(SW_SHOW);
  m_frame.ShowWindow(SW_HIDE);
  m_frame.ShowWindow(SW_SHOW);
}

void CTabImage::OnInitialUpdate() {
  CFormView::OnInitialUpdate();
  m_frame.SubclassDlgItem(kImageFrameId, this);
  m_vscroll.SubclassDlgItem(kImageVScrollId, this);
  m_hscroll.SubclassDlgItem(kImageHScrollId, this);
  m_readOut.SubclassDlgItem(kImageReadOutId, this);
  m_zoomLabel.SubclassDlgItem(kImageZoomLabelId, this);
  m_zoomIn.SubclassDlgItem(kImageZoomInId, this);
  m_zoomOut.SubclassDlgItem(kImageZoomOutId, this);
  m_fileName.SubclassDlgItem(kImageFileNameId, this);
  // Size messages can arrive while the window is still being created; OnSize ignores them until
  // the controls are attached, since Layout measures those controls.
  m_layoutReady = 1;
  // Keeps the frame from painting over the image window inside it.
  m_frame.ModifyStyle(0, WS_CLIPCHILDREN);
  for (CWnd* c : std::initializer_list<CWnd*>{&m_vscroll, &m_hscroll, &m_readOut, &m_zoomLabel, &m_zoomIn, &m_zoomOut,
                                              &m_fileName})
    if (c->m_hWnd != nullptr) c->ModifyStyle(0, WS_CLIPSIBLINGS);
  Layout();
  if (m_zoomIn.m_hWnd != nullptr)
    m_zoomIn.SendMessage(BM_SETIMAGE, IMAGE_ICON,
                         reinterpret_cast<LPARAM>(LoadModuleIcon(MAKEINTRESOURCEW(kZoomInIcon))));
  if (m_zoomOut.m_hWnd != nullptr)
    m_zoomOut.SendMessage(BM_SETIMAGE, IMAGE_ICON,
                          reinterpret_cast<LPARAM>(LoadModuleIcon(MAKEINTRESOURCEW(kZoomOutIcon))));
}

// Places the controls with gaps of 3 pixels, taking the sizes of bars, labels and buttons as they
// are and giving the rest to the frame and the file name.
void CTabImage::Layout() {
  if (m_frame.m_hWnd == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  const int cw = client.right, ch = client.bottom;
  auto size = [](const CWnd& w) {
    RECT r{};
    zwin::GetWindowRect(w.m_hWnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  };
  const SIZE v = size(m_vscroll), hs = size(m_hscroll), z = size(m_zoomLabel), p = size(m_readOut), b = size(m_zoomOut);
  const int vw = v.cx, hh = hs.cy, zw = z.cx, zh = z.cy, pw = p.cx, ph = p.cy, bw = b.cx;
  // The right end of the file name label, found by working back from the right border. With a
  // client width of 400, a zoom label of 60 and buttons of 24, r is 280: the label starts at 283,
  // the buttons at 346 and 373, and the last one ends at 397.
  const int r = cw - 12 - 2 * bw - zw;
  const UINT keep = SWP_NOZORDER | SWP_NOACTIVATE;
  m_frame.SetWindowPos(nullptr, 3, 3, cw - vw - 6, ch - zh - hh - 9, keep);
  m_vscroll.SetWindowPos(nullptr, cw - vw - 3, 3, vw, ch - zh - hh - 9, keep);
  m_hscroll.SetWindowPos(nullptr, 3, ch - zh - hh - 6, cw - vw - 6, hh, keep);
  m_readOut.SetWindowPos(nullptr, 3, ch - zh - 3, pw, ph, keep);
  m_fileName.SetWindowPos(nullptr, pw + 6, ch - zh - 3, r - pw - 6, ph, keep);
  m_zoomLabel.SetWindowPos(nullptr, r + 3, ch - zh - 3, 0, 0, keep | SWP_NOSIZE);
  m_zoomIn.SetWindowPos(nullptr, r + zw + 6, ch - zh - 3, 0, 0, keep | SWP_NOSIZE);
  m_zoomOut.SetWindowPos(nullptr, r + zw + bw + 9, ch - zh - 3, 0, 0, keep | SWP_NOSIZE);
  // The scroll ranges depend on the frame's size, so they follow once the frame has its new place.
  if (HasImage()) UpdateScrollBars();
}

void CTabImage::OnSize(UINT type, int cx, int cy) {
  CFormView::OnSize(type, cx, cy);
  if (m_layoutReady != 0) Layout();
}

RECT CTabImage::ImageWindowRectInView() const {
  if (m_imageWindow == nullptr || m_imageWindow->m_hWnd == nullptr) return RECT{0, 0, 0, 0};
  return WindowRectIn(*m_imageWindow, m_hWnd);
}

// Brings the image window's position and the scroll ranges in line with the current zoom and frame
// size. It reads the window's actual rectangle, so the window must already have its zoomed size.
void CTabImage::UpdateScrollBars() {
  if (!HasImage() || m_imageWindow->m_hWnd == nullptr) return;
  const int w = static_cast<int>(Trunc(m_width * m_zoom)), h = static_cast<int>(Trunc(m_height * m_zoom));
  RECT frame{};
  m_frame.GetClientRect(&frame);
  const int fw = frame.right, fh = frame.bottom;
  // This rectangle is in view coordinates, while MoveWindow expects the frame's. The frame sits at
  // (3, 3), which is why 3 is subtracted below from the coordinate that is to stay.
  RECT win = ImageWindowRectInView();
  const int winW = win.right - win.left, winH = win.bottom - win.top;
  // Back into the frame when the frame grew past a scrolled image.
  if ((h < fh && win.top < 3) || (h > fh && win.bottom < fh)) {
    // A frame 300 high over an image 500 high gives -200, which sets the image's bottom on the
    // frame's bottom. An image that fits gives zero or more and goes back to the top.
    const int y = fh - winH;
    if (y < 0) {
      m_imageWindow->MoveWindow(win.left - 3, y, winW, winH, TRUE);
      m_vscroll.SetScrollPos(m_vscroll.GetScrollLimit());
    } else {
      m_imageWindow->MoveWindow(win.left - 3, 0, winW, winH, TRUE);
      m_vscroll.SetScrollPos(0);
    }
    // Read again because the horizontal step below passes on the top edge that may just have
    // changed.
    win = ImageWindowRectInView();
  }
  if ((w < fw && win.left < 3) || (w > fw && win.right < fw)) {
    const int x = fw - winW;
    if (x < 0) {
      m_imageWindow->MoveWindow(x, win.top - 3, winW, winH, TRUE);
      m_hscroll.SetScrollPos(m_hscroll.GetScrollLimit());
    } else {
      m_imageWindow->MoveWindow(0, win.top - 3, winW, winH, TRUE);
      m_hscroll.SetScrollPos(0);
    }
  }
  auto range = [](CScrollBar& bar, int zoomed, int frameSize) {
    if (zoomed > frameSize) {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_RANGE | SIF_PAGE;
      info.nMin = 0;
      info.nMax = zoomed - frameSize;
      // The thumb takes the visible share of the range: a frame of 300 over an image of 400 gives
      // a range of 100 and a page of 76, which leaves thumb positions 0 to 25. Scroll has to
      // stretch these over the hidden pixels.
      info.nPage = static_cast<UINT>(std::ceil(static_cast<double>(frameSize) / zoomed * (zoomed - frameSize) + 1.0));
      bar.SetScrollInfo(&info);
    }
    bar.EnableWindow(zoomed > frameSize ? TRUE : FALSE);
  };
  range(m_hscroll, w, fw);
  range(m_vscroll, h, fh);
}

// Works out the new thumb position, stretches it to a pixel offset and moves the image window by
// it. The callers check HasImage first, as the image window is used here without a test. The left
// and right codes have the same values as up and down, so one switch serves both bars.
void CTabImage::Scroll(bool horizontal, UINT code, UINT pos) {
  CScrollBar& bar = horizontal ? m_hscroll : m_vscroll;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  bar.GetScrollInfo(&info, SIF_ALL);
  const int p = info.nPos, nMin = info.nMin, nMax = info.nMax, nPage = static_cast<int>(info.nPage);
  // At zoom 4 a line is 4 positions and a page 40; below zoom 1 the truncated zoom is 0 and both
  // steps are 1.
  const int truncated = static_cast<int>(Trunc(m_zoom));
  const int line = truncated == 0 ? 1 : truncated;
  const int page = truncated == 0 ? 1 : 10 * truncated;
  int position = p;
  bool computed = true;
  int offset = 0;
  switch (code) {
    case SB_LINELEFT:
      position = p - line;
      // At either end a line step sets the offset itself, and computed keeps the formula below
      // from replacing it.
      if (position < nMin) position = nMin, computed = false, offset = 0;
      break;
    case SB_LINERIGHT:
      position = p + line;
      if (position > nMax - nPage) position = nMax - nPage + 1, computed = false, offset = nPage;
      break;
    case SB_PAGELEFT:
      position = p - page;
      if (position < nMin) position = nMin;
      break;
    case SB_PAGERIGHT:
      position = p + page;
      if (position > nMax - nPage) position = nMax - nPage + 1;
      break;
    case SB_THUMBTRACK:
      position = static_cast<int>(pos);
      break;
    default:
      // Other codes, such as the end of a scroll, move nothing.
      return;
  }
  if (computed) {
    // With no room left for the thumb (nMax - nPage + 1 <= 0) nothing is offset.
    const int room = nMax - (nPage - 1);
    // With a range of 100 and a page of 76 the room is 25, so position 10 adds floor(10 / 25 * 76)
    // = 30 and the window moves to -40.
    offset = room > 0 ? static_cast<int>(std::floor(static_cast<double>(position) / room * nPage)) : 0;
  }
  const RECT win = ImageWindowRectInView();
  const int winW = win.right - win.left, winH = win.bottom - win.top;
  if (horizontal)
    m_imageWindow->MoveWindow(-(position + offset), win.top - 3, winW, winH, TRUE);
  else
    m_imageWindow->MoveWindow(win.left - 3, -(position + offset), winW, winH, TRUE);
  // The bar gets the thumb position without the offset, since the next call starts from it.
  bar.SetScrollPos(position);
}

void CTabImage::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  // The handles are compared, and a null bar, which stands for the view's own scroll bar, goes to
  // the base class only.
  if (HasImage() && bar != nullptr && bar->m_hWnd == m_hscroll.m_hWnd) Scroll(true, code, pos);
  CFormView::OnHScroll(code, pos, bar);
}

void CTabImage::OnVScroll(UINT code, UINT pos, CWnd* bar) {
  if (HasImage() && bar != nullptr && bar->m_hWnd == m_vscroll.m_hWnd) Scroll(false, code, pos);
  CFormView::OnVScroll(code, pos, bar);
}

void CTabImage::UpdateZoomLabel() {
  char text[32];
  if (m_zoom >= 1.0)
    std::snprintf(text, sizeof text, "Zoom: %d", static_cast<int>(m_zoom));
  else
    std::snprintf(text, sizeof text, "Zoom: 1/%d", static_cast<int>(1.0 / m_zoom));
  if (m_zoomLabel.m_hWnd != nullptr) m_zoomLabel.SetWindowText(Widen(text).c_str());
}

// Carries a changed m_zoom over to window, display and band. The image goes back to its top left
// corner, so the scroll position is not kept across a zoom.
void CTabImage::ApplyZoom(double previous) {
  if (!HasImage()) return;
  m_hscroll.SetScrollPos(0);
  m_vscroll.SetScrollPos(0);
  if (m_imageWindow->m_hWnd != nullptr)
    m_imageWindow->MoveWindow(0, 0, static_cast<int>(Trunc(m_width * m_zoom)), static_cast<int>(Trunc(m_height * m_zoom)),
                              TRUE);
  // Reductions are passed as negative divisors: zoom 0.25 becomes -4, while 4 stays 4.
  const double factor = m_zoom >= 1.0 ? m_zoom : -1.0 / m_zoom;
  editor_display::ZoomDisplay(m_display, factor, factor);
  editor_display::ControlDisplay(m_display, editor_display::kAfterZoomDisplayControl,
                                 static_cast<double>(zor::kDefault));
  // The band's edges are in zoomed pixels; scaling them by the ratio of the zooms keeps the same
  // image pixels selected.
  if (m_band.IsValid() && previous > 0.0) m_band.ScaleEdges(m_zoom / previous);
  UpdateScrollBars();
}

// The zoom is changed before the label and ApplyZoom read it, and the old value goes along for the
// band. A step away from the lower limit makes the other button usable again.
void CTabImage::ZoomIn() {
  if (m_zoom < kMaxZoom) {
    const double previous = m_zoom;
    m_zoom *= 2.0;
    m_zoomOut.EnableWindow(TRUE);
    UpdateZoomLabel();
    ApplyZoom(previous);
  }
  if (m_zoom == kMaxZoom) m_zoomIn.EnableWindow(FALSE);
}

void CTabImage::ZoomOut() {
  if (m_zoom > kMinZoom) {
    const double previous = m_zoom;
    m_zoom /= 2.0;
    m_zoomIn.EnableWindow(TRUE);
    UpdateZoomLabel();
    ApplyZoom(previous);
  }
  // From 1 the fourth halving gives 0.0625, and the button goes off until ZoomIn turns it on
  // again.
  if (m_zoom == kMinZoom) m_zoomOut.EnableWindow(FALSE);
}

// Tests a point in view coordinates against the visible part of the image. Left and top need only
// the frame's test, because the image window starts at the frame's corner or is scrolled beyond
// it.
bool CTabImage::PointInImage(POINT point) const {
  if (!HasImage() || m_imageWindow->m_hWnd == nullptr) return false;
  const RECT frame = WindowRectIn(m_frame, m_hWnd);
  const RECT win = ImageWindowRectInView();
  const bool inFrame = point.x >= frame.left && point.x <= frame.right && point.y >= frame.top && point.y <= frame.bottom;
  return inFrame && point.x <= win.right && point.y <= win.bottom;
}

// Subtracting the window's corner takes the scrolling into account: scrolled by 100, the window
// starts at -97, and a point at 53 becomes 150. Points left of or above the image give negative
// values.
POINT CTabImage::ToWindowPixels(POINT point) const {
  POINT logical = point;
  DPtoLP(&logical);
  const RECT win = ImageWindowRectInView();
  return POINT{logical.x - win.left, logical.y - win.top};
}

void CTabImage::UpdateReadOut(POINT converted) {
  const double x = converted.x / m_zoom, y = converted.y / m_zoom;
  // A point on the image's far edge passes PointInImage but lies past the last pixel; no pixel is
  // read then, and the last value stays on show.
  if (x >= 0.0 && x < m_width && y >= 0.0 && y < m_height) {
    std::uint8_t value = 0;
    if (zor::GetBufferRegion(m_imageBuffer, Trunc(x), Trunc(y), 1, 1, &value))
      m_lastValue = value;
  }
  char text[96];
  // Above zoom 1 an image pixel covers several window pixels, so fractions are shown: window pixel
  // 150 at zoom 4 reads 37.50.
  if (m_zoom <= 1.0)
    std::snprintf(text, sizeof text, " x: %d   y: %d    I:%d", static_cast<int>(x), static_cast<int>(y), m_lastValue);
  else
    std::snprintf(text, sizeof text, " x: %.2f   y: %.2f   I:%d", x, y, m_lastValue);
  if (m_readOut.m_hWnd != nullptr) m_readOut.SetWindowText(Widen(text).c_str());
}

void CTabImage::OnLButtonDown(UINT flags, POINT point) {
  CFormView::OnLButtonDown(flags, point);
  if (!HasImage() || !PointInImage(point)) return;
  // The offsets are zero because ToWindowPixels has already accounted for the scrolling.
  m_band.BeginDrag(ToWindowPixels(point), m_zoom, 0.0, 0.0, m_width, m_height);
  // With the capture, moves and the button's release still arrive here when the pointer leaves the
  // view.
  SetCapture();
}

void CTabImage::OnMouseMove(UINT flags, POINT point) {
  // Stored before any early return, since OnSetCursor gets no pointer position of its own and
  // relies on this one.
  m_lastPointer = point;
  CFormView::OnMouseMove(flags, point);
  if (!HasImage()) return;
  const bool inImage = PointInImage(point);
  const bool dragging = m_band.IsTracking();
  if (!inImage && !dragging) return;
  POINT converted = ToWindowPixels(point);
  // Only a drag gets this far outside the image; its point is held to the zoomed image, and the
  // band's own clamping takes the far edge one pixel further in.
  if (!inImage) {
    const int zw = static_cast<int>(Trunc(m_width * m_zoom)), zh = static_cast<int>(Trunc(m_height * m_zoom));
    converted.x = converted.x > zw ? zw : (converted.x < 0 ? 0 : converted.x);
    converted.y = converted.y > zh ? zh : (converted.y < 0 ? 0 : converted.y);
  }
  if (dragging) m_band.UpdateDrag(converted);
  UpdateReadOut(converted);
}

void CTabImage::OnLButtonUp(UINT flags, POINT point) {
  CFormView::OnLButtonUp(flags, point);
  if (!HasImage() || !m_band.IsTracking()) return;
  // The band's last point has been limited to the image by OnMouseMove, unlike the point of this
  // message. Without a move it is still the point where the drag began.
  m_band.EndDrag(m_band.LastPoint());
  if (zwin::GetCapture() == m_hWnd) zwin::ReleaseCapture();
}

BOOL CTabImage::OnSetCursor(CWnd*, UINT hitTest, UINT) {
  // Over the view's own scroll bars the arrow stays, even if the last known pointer position was
  // in the image.
  const bool cross = PointInImage(m_lastPointer) && hitTest != HTHSCROLL && hitTest != HTVSCROLL;
  zwin::SetCursor(cross ? LoadModuleCursor(MAKEINTRESOURCEW(kImageCursor)) : zwin::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
  // TRUE ends the message here, so that default handling does not set another cursor.
  return TRUE;
}
