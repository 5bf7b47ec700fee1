// The X11 presenter (xcb): the presenter thread, its request queue, the X windows of the layer's
// top-level windows, pixels by put-image, X events into the layer's input, cursors and grabs.
#include "platform/ui/presenter.h"

#include <atomic>

#if ZWIN_HAVE_XCB
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/x11_cursor.h"
#include "platform/ui/x11_keys.h"

namespace zwin {
namespace {

enum class RequestKind { kSync, kPut, kCursor, kWarp, kGrab, kFlush };

// The kind decides which fields count: hwnd for kSync and kPut, area for kPut in window
// coordinates, at for kWarp in screen coordinates. The ticket is filled in by QueueLocked.
struct Request {
  RequestKind kind = RequestKind::kSync;
  HWND hwnd = nullptr;
  RECT area{};
  POINT at{};
  std::uint64_t ticket = 0;
};

// What the presenter thread knows of one presented window.
struct Presented {
  xcb_window_t id = 0;
  // The geometry last sent to the server or reported by the window manager. Sync sends a change
  // only where the layer's rectangle differs from it.
  RECT rect{};  // screen
  std::u16string title;
  bool popup = false;
};

// The layer state of a top-level window, read under the layer's mutex (no messages).
struct WindowState {
  bool shown = false;  // alive, visible, top-level, not minimized
  RECT rect{};
  std::u16string title;
  bool popup = false;
  bool topmost = false;  // the first visible window of the layer's z-order
  HWND owner = nullptr;
};

// A copy taken under the lock, so that the X calls run without it. A window that is dead, unknown
// or a child gives the defaults, whose shown = false makes Sync remove its X window.
WindowState ReadWindowState(HWND hwnd) {
  WindowState s;
  std::lock_guard lock(detail::L().mutex);
  detail::Window* w = detail::Find(hwnd);
  if (!w || w->life != detail::WindowLife::kAlive || w->parent) return s;
  s.shown = (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE) && w->rect.right > w->rect.left &&
            w->rect.bottom > w->rect.top;
  s.rect = w->rect;
  s.title = w->text;
  // WS_CAPTION consists of two bits, so both are compared: a popup with just a thin border still
  // counts as a popup, one with a full caption does not.
  s.popup = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION;
  s.owner = w->owner;
  for (HWND h : detail::L().topLevel)
    if (detail::Window* t = detail::Find(h); t && (t->style & WS_VISIBLE)) {
      s.topmost = h == hwnd;
      break;
    }
  return s;
}

RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
// Inverted rectangles count as empty, which Intersect relies on: columns 0 to 10 and 20 to 30 give
// left 20 and right 10.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// An empty operand is ignored, so that a zero rectangle as the starting value does not stretch the
// result to the origin.
RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool WantsDisplay() {
  const char* headless = std::getenv("ZWIN_HEADLESS");
  if (headless && *headless) return false;
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// The surfaces' pixels (0x00RRGGBB in 32-bit words of this machine) go out unconverted: the
// screen must take them as they are.
bool PixelsFit(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth != 24) return false;
  bool bits32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == 24) bits32 = f.data->bits_per_pixel == 32;
  // The root visual is the one checked because Create makes the windows with it; a screen that
  // does not list it is refused.
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual)
        return bits32 && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
               v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
  return false;
}

// The connection and everything made on it; lives on the presenter thread only.
class CXSession {
 public:
  bool Open();
  ~CXSession();
  xcb_connection_t* Connection() const { return c_; }
  bool Broken() const { return !c_ || xcb_connection_has_error(c_); }

  void Sync(HWND hwnd);
  void Put(HWND hwnd, RECT area);
  void ApplyCursor();
  void Warp(POINT at);
  void ApplyGrab();
  void RoundTrip();
  void HandleEvent(const xcb_generic_event_t* ev);
  bool NoWindows() const { return windows_.empty(); }
  std::uint32_t IdOf(HWND hwnd) const {
    auto it = windows_.find(HandleValue(hwnd));
    return it == windows_.end() ? 0 : it->second.id;
  }
  // A copy that ServeBatch publishes under the presenter's mutex, so other threads can look up ids
  // without touching the session.
  std::unordered_map<std::uint64_t, std::uint32_t> Ids() const {
    std::unordered_map<std::uint64_t, std::uint32_t> ids;
    for (const auto& [h, p] : windows_) ids[h] = p.id;
    return ids;
  }

 private:
  xcb_atom_t Atom(const char* name);
  void Create(HWND hwnd, const WindowState& s);
  void SetTitle(xcb_window_t id, const std::u16string& title);
  void Destroy(HWND hwnd);
  HWND WindowOf(xcb_window_t id) const;
  void OnButton(const xcb_button_press_event_t* ev, bool press);
  void OnKey(const xcb_key_press_event_t* ev, bool press);
  void OnConfigure(const xcb_configure_notify_event_t* ev);
  xcb_cursor_t CursorFor(HCURSOR cursor);

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_gcontext_t gc_ = 0;
  xcb_atom_t protocols_ = 0, deleteWindow_ = 0, motifHints_ = 0, netName_ = 0, utf8_ = 0;
  std::unordered_map<std::uint64_t, Presented> windows_;  // by layer handle
  CKeyboardMap keys_;
  CCursorCache cursors_;
  xcb_cursor_t cursor_ = 0;  // on every presented window
  HWND raised_ = nullptr;    // the window last raised above the others
  // Made by the first grab, then unmapped and reused by later ones until the session ends.
  xcb_window_t clipWindow_ = 0;
  bool grabbed_ = false;
};

bool CXSession::Open() {
  int screenIndex = 0;
  // xcb_connect reports failure through the connection's error state, not by a null pointer, and a
  // failed connection must still be disconnected.
  c_ = xcb_connect(nullptr, &screenIndex);
  if (xcb_connection_has_error(c_)) {
    xcb_disconnect(c_);
    c_ = nullptr;
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  // The display name chooses the screen: for a name ending in .1 the iterator moves one step past
  // the first screen.
  for (int i = 0; i < screenIndex && it.rem; ++i) xcb_screen_next(&it);
  screen_ = it.data;
  if (!screen_ || !PixelsFit(xcb_get_setup(c_), screen_)) {
    std::fputs("zwin: the X display's pixel format is not 24-bit true colour in 32-bit pixels\n", stderr);
    return false;
  }
  gc_ = xcb_generate_id(c_);
  std::uint32_t noExposures = 0;
  xcb_create_gc(c_, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  protocols_ = Atom("WM_PROTOCOLS");
  deleteWindow_ = Atom("WM_DELETE_WINDOW");
  motifHints_ = Atom("_MOTIF_WM_HINTS");
  netName_ = Atom("_NET_WM_NAME");
  utf8_ = Atom("UTF8_STRING");
  keys_.Load(c_);
  cursors_.Open(c_, screen_->root);
  // The requests above may already have met a closed connection, so success is judged after them.
  return !Broken();
}

CXSession::~CXSession() {
  if (!c_) return;
  // On a broken connection no request can reach the server, so just the local side is released by
  // the disconnect below.
  if (!Broken()) {
    if (grabbed_) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    for (auto& [h, p] : windows_) xcb_destroy_window(c_, p.id);
    if (clipWindow_) xcb_destroy_window(c_, clipWindow_);
    cursors_.Close(c_);
    xcb_free_gc(c_, gc_);
    xcb_flush(c_);
  }
  xcb_disconnect(c_);
}

xcb_atom_t CXSession::Atom(const char* name) {
  // Waits for the server's reply. The zero argument has the server create an atom it does not know
  // yet; without a reply the result is 0.
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

void CXSession::SetTitle(xcb_window_t id, const std::u16string& title) {
  std::string utf8 = Utf8FromUtf16(title);
  auto n = static_cast<std::uint32_t>(utf8.size());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, n, utf8.data());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, netName_, utf8_, 8, n, utf8.data());
}

// Expects a shown state and no entry for the window. The owner hint is set only when the owner is
// already presented, as its X id is needed.
void CXSession::Create(HWND hwnd, const WindowState& s) {
  Presented p;
  p.id = xcb_generate_id(c_);
  p.rect = s.rect;
  p.title = s.title;
  p.popup = s.popup;
  // No background: the server keeps what was shown until the surface's pixels arrive.
  const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                               XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                               XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // The protocol reads the values in the order of the mask's bits, lowest first, so an entry added
  // here must go in its bit's place. North-west gravity keeps the old pixels at the top left
  // during a resize, and a popup bypasses the window manager by override-redirect.
  std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST, s.popup ? 1u : 0u, events, cursor_};
  std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, p.id, screen_->root, static_cast<std::int16_t>(s.rect.left),
                    static_cast<std::int16_t>(s.rect.top), static_cast<std::uint16_t>(s.rect.right - s.rect.left),
                    static_cast<std::uint16_t>(s.rect.bottom - s.rect.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen_->root_visual, mask, values);
  // With this property set, the window manager asks for a close by a client message, which
  // HandleEvent turns into SC_CLOSE, instead of cutting the connection.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, p.id, protocols_, XCB_ATOM_ATOM, 32, 1, &deleteWindow_);
  const std::uint32_t motif[5] = {2, 0, 0, 0, 0};  // decorations given: none
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, p.id, motifHints_, motifHints_, 32, 5, motif);
  // WM_NORMAL_HINTS: the position and size are the user's (USPosition | USSize).
  std::uint32_t hints[18] = {};
  hints[0] = 1 | 2;
  hints[1] = static_cast<std::uint32_t>(s.rect.left);
  hints[2] = static_cast<std::uint32_t>(s.rect.top);
  hints[3] = static_cast<std::uint32_t>(s.rect.right - s.rect.left);
  hints[4] = static_cast<std::uint32_t>(s.rect.bottom - s.rect.top);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, p.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  SetTitle(p.id, s.title);
  // An owned window stays above its owner (a window manager keeps transients there).
  if (std::uint32_t owner = s.owner ? IdOf(s.owner) : 0)
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, p.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
  xcb_map_window(c_, p.id);
  // A new X window starts above its siblings, so recording it here saves Sync a needless restack.
  if (s.topmost) raised_ = hwnd;
  // The entry must exist before Put, which looks the window up and does nothing when it is not
  // found.
  windows_[HandleValue(hwnd)] = p;
  Put(hwnd, RECT{0, 0, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top});
}

void CXSession::Destroy(HWND hwnd) {
  // Forgetting the raised window lets the same handle be raised again after it is created anew.
  if (raised_ == hwnd) raised_ = nullptr;
  auto it = windows_.find(HandleValue(hwnd));
  if (it == windows_.end()) return;
  xcb_destroy_window(c_, it->second.id);
  windows_.erase(it);
}

// Works from the layer's state at the moment it runs, not at the moment of the request. Several
// queued syncs of one window therefore end in the same result, and the later ones send nothing if
// nothing changed in between.
void CXSession::Sync(HWND hwnd) {
  WindowState s = ReadWindowState(hwnd);
  auto it = windows_.find(HandleValue(hwnd));
  if (!s.shown) {
    Destroy(hwnd);
    return;
  }
  // A window manager looks at override-redirect when a window is mapped, so a change between popup
  // and normal needs a new X window. Destroy invalidates the iterator, hence the return right
  // after Create.
  if (it == windows_.end() || it->second.popup != s.popup) {
    Destroy(hwnd);
    Create(hwnd, s);
    return;
  }
  Presented& p = it->second;
  // Comparing first also stops an echo: after the window manager moved a window, OnConfigure has
  // already stored the new position, and the layer's own move finds no difference here.
  if (!(p.rect == s.rect)) {
    std::uint32_t geometry[] = {static_cast<std::uint32_t>(s.rect.left), static_cast<std::uint32_t>(s.rect.top),
                                static_cast<std::uint32_t>(s.rect.right - s.rect.left),
                                static_cast<std::uint32_t>(s.rect.bottom - s.rect.top)};
    xcb_configure_window(c_, p.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    bool resized = p.rect.right - p.rect.left != s.rect.right - s.rect.left ||
                   p.rect.bottom - p.rect.top != s.rect.bottom - s.rect.top;
    p.rect = s.rect;
    // A plain move leaves the pixels with the server; a new size shows parts it has never
    // received, so the whole window is sent.
    if (resized) Put(hwnd, RECT{0, 0, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top});
  }
  if (p.title != s.title) {
    p.title = s.title;
    SetTitle(p.id, s.title);
  }
  // The layer's top window is the X server's too.
  if (s.topmost && raised_ != hwnd) {
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, p.id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    raised_ = hwnd;
  }
}

void CXSession::Put(HWND hwnd, RECT area) {
  auto it = windows_.find(HandleValue(hwnd));
  if (it == windows_.end()) return;
  const Presented& p = it->second;
  // Clips to the size the X window was last given. A window removed earlier in the same batch has
  // no entry and was skipped above.
  area = Intersect(area, RECT{0, 0, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top});
  std::vector<std::uint32_t> pixels;
  RECT read;
  // The surface may deliver another rectangle than the one asked for, so everything below uses
  // read, not area.
  if (Empty(area) || !ReadSurface(hwnd, area, &pixels, &read) || Empty(read)) return;
  // Rows go out in bands that keep each request under the server's limit (24 bytes of header).
  const auto width = static_cast<std::size_t>(read.right - read.left);
  // The limit is counted in 4-byte units. With 65535 units it is 262140 - 24 = 262116 bytes; a row
  // 1920 pixels wide takes 7680, so a band holds 34 rows, and 100 rows go out as 34, 34 and 32.
  const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4 - 24;
  // At least one row per band, otherwise the loop would not advance when a single row exceeds the
  // limit.
  const std::size_t bandRows = std::max<std::size_t>(1, limit / (width * 4));
  for (LONG y = read.top; y < read.bottom;) {
    auto rows = static_cast<LONG>(std::min<std::size_t>(bandRows, static_cast<std::size_t>(read.bottom - y)));
    // The rows are packed without padding and start at read.top, so the offset is taken from there
    // and not from the window's top.
    const std::uint32_t* first = pixels.data() + static_cast<std::size_t>(y - read.top) * width;
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, p.id, gc_, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(read.left), static_cast<std::int16_t>(y), 0,
                  screen_->root_depth, static_cast<std::uint32_t>(width * rows * 4),
                  reinterpret_cast<const std::uint8_t*>(first));
    y += rows;
  }
}

xcb_cursor_t CXSession::CursorFor(HCURSOR cursor) { return cursors_.Get(c_, cursor); }

void CXSession::ApplyCursor() {
  xcb_cursor_t now = CursorFor(GetCursor());
  // Repeated cursor requests end here without any traffic to the server.
  if (now == cursor_) return;
  cursor_ = now;
  for (auto& [h, p] : windows_) xcb_change_window_attributes(c_, p.id, XCB_CW_CURSOR, &cursor_);
  // An active grab shows a cursor of its own, which the window attribute does not change. The
  // request replaces the grab's event mask too, so it repeats the mask used in ApplyGrab.
  if (grabbed_)
    xcb_change_active_pointer_grab(c_, cursor_, XCB_CURRENT_TIME,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION);
}

void CXSession::Warp(POINT at) {
  // Without a source window the move is unconditional, and with the root as destination the
  // coordinates are absolute.
  xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y));
}

void CXSession::ApplyGrab() {
  RECT clip;
  bool clipped;
  xcb_window_t owner = 0;
  {
    std::lock_guard lock(detail::L().mutex);
    detail::Layer& l = detail::L();
    clipped = l.clipped && l.capture;
    clip = l.clip;
    // The capture may belong to a child, but only top-level windows have X windows, so the parent
    // chain is climbed. A broken chain or a window not presented leaves owner 0, which releases
    // the grab below.
    if (clipped)
      if (detail::Window* w = detail::Find(l.capture)) {
        while (w && w->parent) w = detail::Find(w->parent);
        if (w) owner = IdOf(w->handle);
      }
  }
  // Covers every case without a usable grab, including a repeated release; the clip window is only
  // unmapped and stays ready for the next grab.
  if (!clipped || !owner || Empty(clip)) {
    if (grabbed_) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    if (clipWindow_) xcb_unmap_window(c_, clipWindow_);
    grabbed_ = false;
    return;
  }
  // The pointer is confined to an input-only window that covers the clip rectangle.
  std::uint32_t geometry[] = {static_cast<std::uint32_t>(clip.left), static_cast<std::uint32_t>(clip.top),
                              static_cast<std::uint32_t>(clip.right - clip.left), static_cast<std::uint32_t>(clip.bottom - clip.top)};
  // An input-only window has no depth and draws nothing; override-redirect keeps the window
  // manager from framing or moving it.
  if (!clipWindow_) {
    clipWindow_ = xcb_generate_id(c_);
    std::uint32_t overrideRedirect = 1;
    xcb_create_window(c_, 0, clipWindow_, screen_->root, static_cast<std::int16_t>(clip.left), static_cast<std::int16_t>(clip.top),
                      static_cast<std::uint16_t>(geometry[2]), static_cast<std::uint16_t>(geometry[3]), 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
  } else {
    xcb_configure_window(c_, clipWindow_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
  }
  // The window must be mapped before the grab, because the server refuses to confine the pointer
  // to a window that is not viewable.
  xcb_map_window(c_, clipWindow_);
  xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
      c_,
      xcb_grab_pointer(c_, 0, owner, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, clipWindow_, cursor_, XCB_CURRENT_TIME),
      nullptr);
  // The server can refuse, for instance while another client holds the pointer. The flag then
  // stays false, so ApplyCursor and the destructor do not act on a grab that does not exist.
  grabbed_ = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
}

// The server handles a connection's requests in order, so the answer to this cheap query proves
// that the earlier ones were carried out.
void CXSession::RoundTrip() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

// Gives null for a window that is already destroyed, whose late events may still arrive; the
// callers test for it.
HWND CXSession::WindowOf(xcb_window_t id) const {
  for (auto& [h, p] : windows_)
    if (p.id == id) return HandleFromValue<HWND>(h);
  return nullptr;
}

void CXSession::OnButton(const xcb_button_press_event_t* ev, bool press) {
  POINT at{ev->root_x, ev->root_y};
  switch (ev->detail) {
    case 1: case 2: case 3: {
      input::Button b = ev->detail == 1 ? input::Button::kLeft : ev->detail == 3 ? input::Button::kRight : input::Button::kMiddle;
      // The pointer is moved first, so the layer knows its position before the press or release
      // even if no motion event came ahead of it.
      input::MouseMove(at);
      if (press)
        input::MouseDown(b, at);
      else
        input::MouseUp(b, at);
      break;
    }
    case 4: case 5:
      // X reports a wheel notch as a press and a release; acting on the press alone gives one step
      // for each notch.
      if (press) input::Wheel(ev->detail == 4 ? WHEEL_DELTA : -WHEEL_DELTA, at);
      break;
    default: break;
  }
}

void CXSession::OnKey(const xcb_key_press_event_t* ev, bool press) {
  std::uint32_t keysym = keys_.Keysym(ev->detail, (ev->state & XCB_MOD_MASK_SHIFT) != 0);
  // 0 means that no virtual key fits. A press then falls through to the character ranges below,
  // where the keysym equals its Latin-1 code: 0xE9 arrives as the character U+00E9. The release of
  // such a key does nothing.
  int vk = VirtualKeyOfKeysym(keysym);
  if (vk) {
    if (press)
      input::KeyDown(vk);
    else
      input::KeyUp(vk);
    return;
  }
  // A printable key that no virtual key types: its character.
  if (press && ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)))
    input::Char(static_cast<char16_t>(keysym));
}

void CXSession::OnConfigure(const xcb_configure_notify_event_t* ev) {
  HWND hwnd = WindowOf(ev->window);
  if (!hwnd) return;
  Presented& p = windows_[HandleValue(hwnd)];
  // Only positions in root coordinates count: a window manager's synthetic notice, or an
  // unparented window.
  if (!(ev->response_type & 0x80)) return;
  if (ev->x == p.rect.left && ev->y == p.rect.top) return;
  // The size is kept as the layer has it; only the position is taken from the window manager.
  LONG w = p.rect.right - p.rect.left, h = p.rect.bottom - p.rect.top;
  // Stored before the layer hears of the move, so that the Sync it causes finds equal rectangles
  // and does not send the position back.
  p.rect = {ev->x, ev->y, ev->x + w, ev->y + h};
  int x = ev->x, y = ev->y;
  detail::RunOnWindowThread(hwnd, [hwnd, x, y] {
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

void CXSession::HandleEvent(const xcb_generic_event_t* ev) {
  // The top bit marks events sent by another client and is masked off for the choice; OnConfigure
  // tests it itself.
  switch (ev->response_type & 0x7F) {
    case XCB_EXPOSE: {
      auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
      // The exposed area is already in window coordinates, as Put expects. The pixels come from
      // the surface, so no window has to paint again.
      if (HWND h = WindowOf(e->window)) Put(h, RECT{e->x, e->y, e->x + e->width, e->y + e->height});
      break;
    }
    case XCB_BUTTON_PRESS: OnButton(reinterpret_cast<const xcb_button_press_event_t*>(ev), true); break;
    case XCB_BUTTON_RELEASE: OnButton(reinterpret_cast<const xcb_button_press_event_t*>(ev), false); break;
    case XCB_MOTION_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
      input::MouseMove(POINT{e->root_x, e->root_y});
      break;
    }
    case XCB_KEY_PRESS: OnKey(reinterpret_cast<const xcb_key_press_event_t*>(ev), true); break;
    case XCB_KEY_RELEASE: OnKey(reinterpret_cast<const xcb_key_press_event_t*>(ev), false); break;
    case XCB_FOCUS_IN: {
      auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(ev);
      HWND h = WindowOf(e->event);
      // Focus events caused by a keyboard grab or its end carry other modes and are ignored, as
      // the user did not switch windows.
      if (h && e->mode == XCB_NOTIFY_MODE_NORMAL)
        detail::RunOnWindowThread(h, [h] {
          // Tested when the call runs on the window's thread, because the state may have changed
          // since the event. A disabled window, such as the owner of a modal dialog, is not
          // activated.
          if (GetActiveWindow() != h && IsWindowEnabled(h)) SetActiveWindow(h);
        });
      break;
    }
    case XCB_CONFIGURE_NOTIFY: OnConfigure(reinterpret_cast<const xcb_configure_notify_event_t*>(ev)); break;
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
      HWND h = WindowOf(e->window);
      // Posted, so that the presenter thread does not wait for a window procedure that may be
      // busy.
      if (h && e->type == protocols_ && e->data.data32[0] == deleteWindow_) PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    }
    // The key table is a copy of the server's, so it is read again when the mapping changes.
    case XCB_MAPPING_NOTIFY: keys_.Load(c_); break;
    default: break;
  }
}

// The presenter: hooks of the layer and the drawing service, the request queue and the thread.
class CX11Presenter final : public detail::PresenterHooks {
 public:
  CX11Presenter() {
    // Made before the hooks are installed, since a hook may queue a request at once and
    // QueueLocked writes to this descriptor.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    SetSurfaceChangedHook(&CX11Presenter::SurfaceChanged, this);
    detail::L().presenter.store(this, std::memory_order_release);
  }

  // The only hook that may start a session, and only for a window being shown; the other requests
  // are dropped while none runs.
  void WindowChanged(HWND hwnd, bool shown) override {
    Request r;
    r.kind = RequestKind::kSync;
    r.hwnd = hwnd;
    Queue(r, shown);
  }
  void CursorChanged() override { Queue(Request{RequestKind::kCursor}, false); }
  void CursorWarped(POINT at) override {
    if (std::this_thread::get_id() == threadId_.load()) return;  // the pointer is already there
    Request r;
    r.kind = RequestKind::kWarp;
    r.at = at;
    Queue(r, false);
  }
  void GrabChanged() override { Queue(Request{RequestKind::kGrab}, false); }

  // A plain function because the drawing service takes a function pointer; the presenter comes
  // back through context.
  static void SurfaceChanged(HWND topLevel, RECT changed, void* context) {
    Request r;
    r.kind = RequestKind::kPut;
    r.hwnd = topLevel;
    r.area = changed;
    static_cast<CX11Presenter*>(context)->Queue(r, false);
  }

  bool Connected() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  std::uint32_t IdOf(HWND hwnd) {
    std::lock_guard lock(mutex_);
    auto it = ids_.find(HandleValue(hwnd));
    return it == ids_.end() ? 0 : it->second;
  }
  // Waits until a batch holding its ticket is finished: with ticket 7 it returns once done_ is 7
  // or more. The wait releases mutex_, which the presenter thread needs to take the request. A
  // session that ends first wakes it with false.
  bool Flush(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!running_) return false;
    Request r;
    r.kind = RequestKind::kFlush;
    std::uint64_t ticket = QueueLocked(r);
    return flushed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done_ >= ticket || !running_; }) &&
           done_ >= ticket;
  }

 private:
  // Needs mutex_ held: numbering and appending under one lock keep the queue in ticket order, on
  // which the comparison with done_ in Flush rests.
  std::uint64_t QueueLocked(Request r) {
    r.ticket = ++queued_;
    requests_.push_back(r);
    std::uint64_t one = 1;
    // The result can be ignored: a full counter refuses the write, but it is then readable anyway
    // and still wakes poll.
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    return r.ticket;
  }

  // A session starts with the request of a top-level window that is shown; other requests wait
  // for a session that runs.
  void Queue(Request r, bool mayStart) {
    std::lock_guard lock(mutex_);
    if (!running_) {
      if (!mayStart || disabled_ || wake_ < 0 || !WantsDisplay()) return;
      // Set under the lock before the thread exists, so that a second window shown at the same
      // time queues its request instead of starting another session.
      running_ = true;
      requests_.clear();
      // Detached: a session's thread touches nothing after it marked the session ended.
      std::thread([this] { Run(); }).detach();
    }
    QueueLocked(r);
  }

  void Run();
  bool Serve();
  bool ServeBatch(CXSession& session);
  void End(bool lost);

  std::mutex mutex_;
  std::condition_variable flushed_;
  std::deque<Request> requests_;
  // Tickets keep counting across sessions and are not reset.
  std::uint64_t queued_ = 0, done_ = 0;
  bool running_ = false;
  bool disabled_ = false;  // the display failed or was lost: the process stays headless
  std::atomic<std::thread::id> threadId_{};
  // The published copy of the session's ids, guarded by mutex_; the session's own map belongs to
  // the presenter thread.
  std::unordered_map<std::uint64_t, std::uint32_t> ids_;
  int wake_ = -1;
};

// One batch of requests: syncs, cursor, warps and grabs in order, the pixels of each window merged
// and sent after them. Answers false when the session has nothing left to show.
bool CX11Presenter::ServeBatch(CXSession& session) {
  std::deque<Request> batch;
  {
    std::lock_guard lock(mutex_);
    // Takes the whole queue at once, so layer threads are not held up while X requests are made;
    // what they queue meanwhile goes into the next batch.
    batch.swap(requests_);
  }
  std::map<std::uint64_t, RECT> puts;
  bool flush = false;
  std::uint64_t last = 0;
  for (const Request& r : batch) {
    last = std::max(last, r.ticket);
    switch (r.kind) {
      case RequestKind::kSync: session.Sync(r.hwnd); break;
      // A new entry starts as a zero rectangle, which Union ignores. The result is a bounding box:
      // areas 0,0 to 10,10 and 50,50 to 60,60 are sent as 0,0 to 60,60, in exchange for a single
      // read of the surface.
      case RequestKind::kPut: puts[HandleValue(r.hwnd)] = Union(puts[HandleValue(r.hwnd)], r.area); break;
      case RequestKind::kCursor: session.ApplyCursor(); break;
      case RequestKind::kWarp: session.Warp(r.at); break;
      case RequestKind::kGrab: session.ApplyGrab(); break;
      case RequestKind::kFlush: flush = true; break;
    }
  }
  // Sent after the syncs, so the X windows exist and have their current size; windows the batch
  // removed are skipped by Put.
  for (auto& [h, area] : puts) session.Put(HandleFromValue<HWND>(h), area);
  if (flush) session.RoundTrip();
  xcb_flush(session.Connection());
  std::lock_guard lock(mutex_);
  // Published before the waiters are woken, so that PresentedWindow already knows a new window
  // when Flush returns.
  ids_ = session.Ids();
  if (!batch.empty()) done_ = std::max(done_, last);
  flushed_.notify_all();
  // Requests that arrived while this batch ran keep the session going even without windows, since
  // one of them may show a window.
  return !(session.NoWindows() && requests_.empty());
}

void CX11Presenter::End(bool lost) {
  std::lock_guard lock(mutex_);
  // Only a failure disables the presenter for good. After a normal end the next window shown opens
  // a new session.
  if (lost) {
    disabled_ = true;
    std::fputs("zwin: the X display connection is lost or cannot be opened; the windows stay headless\n", stderr);
  }
  running_ = false;
  requests_.clear();
  ids_.clear();
  // Wakes the callers of Flush, whose condition also tests running_; without this they would sleep
  // until their timeout.
  flushed_.notify_all();
}

void CX11Presenter::Run() {
  // A server that goes away makes the connection's writes fail with EPIPE: SIGPIPE is blocked in
  // this thread, the only one writing to the connection, so a lost display never ends the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // Stored before any input is passed on, because CursorWarped compares against it to recognise
  // calls made on this thread.
  threadId_.store(std::this_thread::get_id());
  // The session's resources are gone (its connection closed) before the session is seen ended.
  End(Serve());
}

// The session: answers true when its connection failed or was lost.
bool CX11Presenter::Serve() {
  CXSession session;
  // A failed opening is treated like a lost connection, so later windows do not try the display
  // again.
  if (!session.Open()) return true;
  // A person works at this display: the layer's clock follows real time from now on (tooltips,
  // double-click timing, message times).
  UseLiveClock(true);
  xcb_connection_t* c = session.Connection();
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    // Served first in each round: the events handled before may have queued requests, and the
    // batch ends by flushing the output before the thread sleeps.
    bool more = ServeBatch(session);
    if (session.Broken()) return true;
    if (!more) return false;
    bool handled = false;
    // Waiting for a reply can make xcb read events into its own queue. The socket is then no
    // longer readable, so poll would sleep although these events are waiting.
    while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c)) {
      session.HandleEvent(ev);
      std::free(ev);
      handled = true;
    }
    // Back to ServeBatch before sleeping, so that the effects of this input reach the screen at
    // once.
    if (handled) continue;
    // Sleeps without a timeout until the server or the queue has something. The eventfd keeps its
    // count, so a request queued just before this call still ends it.
    poll(fds, 2, -1);
    std::uint64_t drained;
    // The first read resets the count and the next one fails on the non-blocking descriptor, which
    // ends the loop. The queue is emptied only afterwards, so no request loses its wake-up.
    while (read(wake_, &drained, sizeof drained) > 0) {
    }
    // Unlike the call above, this one reads from the socket, and so also notices a closed
    // connection, which the Broken test of the next round reports.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      session.HandleEvent(ev);
      std::free(ev);
    }
  }
}

CX11Presenter& ThePresenter() {
  static CX11Presenter* presenter = new CX11Presenter;  // lives as long as the process
  return *presenter;
}
// Creates the presenter during static initialization, so the hooks are installed without any call
// from the program.
const bool gInstalled = (ThePresenter(), true);
}  // namespace

bool PresenterConnected() { return ThePresenter().Connected(); }
bool PresenterHasDisplay() { return WantsDisplay(); }
std::uint32_t PresentedWindow(HWND hwnd) { return ThePresenter().IdOf(hwnd); }
bool FlushPresenter(int timeoutMilliseconds) { return ThePresenter().Flush(timeoutMilliseconds); }

}  // namespace zwin

#else  // without the xcb headers every window stays headless

namespace zwin {
bool PresenterConnected() { return false; }
bool PresenterHasDisplay() { return false; }
std::uint32_t PresentedWindow(HWND) { return 0; }
bool FlushPresenter(int) { return false; }
}  // namespace zwin

#endif

namespace zwin {
namespace {
// A count and not a flag, because drivers may nest: after two begins and one end the windows still
// have a driver.
std::atomic<int> gHeadlessDrivers{0};
}  // namespace

void BeginDrivingHeadlessWindows() { gHeadlessDrivers.fetch_add(1); }
void EndDrivingHeadlessWindows() { gHeadlessDrivers.fetch_sub(1); }
bool WindowsReachAUser() { return PresenterHasDisplay() || gHeadlessDrivers.load() > 0; }
}  // namespace zwin
