// The drawing service's objects, contexts and surfaces, and the provider that hands window
// contexts to the layer's painting protocol.
#include <cstring>

#include "platform/ui/gdi_state.h"
#include "platform/ui/layer_state.h"

namespace zwin {
namespace gdi {

// Sizes are clamped to at least 1, so a zero-sized window still gets a real image. The surface is
// built from the clamped members, and the data pointer and stride from the surface. Members
// initialise in declaration order, so the class must declare them in this order.
CSurface::CSurface(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_)),
      data_(cairo_image_surface_get_data(surface_)),
      stride_(cairo_image_surface_get_stride(surface_)) {
  BeginDirect();
  // A new cairo image is fully transparent. This makes it opaque black, and the later writers in
  // this code keep the alpha byte at 0xFF.
  for (int y = 0; y < height_; ++y) std::fill_n(Row(y), width_, 0xFF000000u);
  EndDirect();
}

CSurface::~CSurface() { cairo_surface_destroy(surface_); }

// Copies only the overlap, anchored at the top left, and leaves the rest of this surface as it
// was. The source is only read, so it gets BeginDirect without the EndDirect that follows writes.
void CSurface::CopyFrom(CSurface& other) {
  other.BeginDirect();
  BeginDirect();
  int w = std::min(width_, other.width_), h = std::min(height_, other.height_);
  for (int y = 0; y < h; ++y) std::copy_n(other.Row(y), w, Row(y));
  EndDirect();
}

State& S() {
  static State* s = [] {
    auto* st = new State;  // lives as long as the process: contexts may be released at exit
    // The 20 static colours of the fixed system palette; the free entries start black.
    static constexpr std::uint32_t kStatic[20] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
        0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 20; ++i) {
      // The static colours sit at both ends of the 256 entries: 0 to 9 map to themselves, while 10
      // lands at 246 and 19 at 255.
      int at = i < 10 ? i : 236 + i;
      // The table is written 0xRRGGBB, the reverse of a COLORREF, so red comes from the high byte.
      st->systemPalette[at] = {static_cast<BYTE>(kStatic[i] >> 16), static_cast<BYTE>(kStatic[i] >> 8),
                               static_cast<BYTE>(kStatic[i]), 0};
    }
    return st;
  }();
  return *s;
}

// Takes no lock itself: callers hold the state mutex. Objects and contexts draw from the same
// counter, so a context's handle never equals that of a created object.
std::uint64_t NewHandle() { return S().nextHandle++; }

// The caller must hold the state mutex for as long as it uses the pointer, because ReleaseDcNow
// and DeleteDC destroy the context under that lock.
Dc* FindDc(HDC dc) {
  auto it = S().dcs.find(HandleValue(dc));
  return it == S().dcs.end() ? nullptr : it->second.get();
}

namespace {
// Stock objects live at fixed handles 2^44 - 32 + index.
constexpr std::uint64_t kStockBase = (std::uint64_t{1} << 44) - 32;
// Upper bound for GetStockObject. Not every index below it has an object, so a lookup is still
// needed after the range check.
constexpr int kStockCount = 18;

// Runs once, with the state mutex held by EnsureStock. It relies on S() having already filled the
// system palette, which the stock palette copies.
void MakeStockObjects(State& s) {
  auto brush = [&](int index, COLORREF c, bool null) {
    GdiObject o;
    o.kind = ObjectKind::kBrush;
    o.stock = true;
    o.brushColor = c;
    o.nullBrush = null;
    s.objects.emplace(kStockBase + index, std::move(o));
  };
  brush(WHITE_BRUSH, 0xFFFFFF, false);
  brush(LTGRAY_BRUSH, 0xC0C0C0, false);
  brush(GRAY_BRUSH, 0x808080, false);
  brush(DKGRAY_BRUSH, 0x404040, false);
  brush(BLACK_BRUSH, 0x000000, false);
  brush(NULL_BRUSH, 0, true);
  auto pen = [&](int index, COLORREF c, int style) {
    GdiObject o;
    o.kind = ObjectKind::kPen;
    o.stock = true;
    o.pen.lopnStyle = static_cast<UINT>(style);
    o.pen.lopnWidth = {1, 0};
    o.pen.lopnColor = c;
    s.objects.emplace(kStockBase + index, std::move(o));
  };
  pen(WHITE_PEN, 0xFFFFFF, PS_SOLID);
  pen(BLACK_PEN, 0x000000, PS_SOLID);
  pen(NULL_PEN, 0, PS_NULL);
  for (int index : {SYSTEM_FONT, DEFAULT_GUI_FONT}) {
    GdiObject o;
    o.kind = ObjectKind::kFont;
    o.stock = true;
    o.font = DefaultFont();
    s.objects.emplace(kStockBase + index, std::move(o));
  }
  GdiObject pal;
  pal.kind = ObjectKind::kPalette;
  pal.stock = true;
  // Packs the two ends of the system palette into 20 consecutive entries, so entry 10 here is
  // system entry 246.
  for (int i = 0; i < 20; ++i) pal.palette.push_back(s.systemPalette[i < 10 ? i : 236 + i]);
  s.objects.emplace(kStockBase + DEFAULT_PALETTE, std::move(pal));
}

// Takes the state mutex on its first run, so callers invoke it before they lock that mutex
// themselves.
void EnsureStock() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard lock(S().mutex);
    MakeStockObjects(S());
  });
}

// Pure arithmetic with no lookup. The handle leads to an object only after EnsureStock has run.
template <class H>
H Stock(int index) {
  return HandleFromValue<H>(kStockBase + static_cast<std::uint64_t>(index));
}

// Only computes handles, so it needs no lock, but each caller runs EnsureStock first so that the
// handles resolve.
DcState DefaultState() {
  DcState st;
  st.pen = Stock<HPEN>(BLACK_PEN);
  st.brush = Stock<HBRUSH>(WHITE_BRUSH);
  st.font = Stock<HFONT>(SYSTEM_FONT);
  st.palette = Stock<HPALETTE>(DEFAULT_PALETTE);
  return st;
}

// Raises the live count that DeleteObject lowers again. Stock objects are emplaced directly and so
// never enter the count.
template <class H>
H AddObject(GdiObject o) {
  EnsureStock();
  std::lock_guard lock(S().mutex);
  std::uint64_t h = NewHandle();
  S().objects.emplace(h, std::move(o));
  ++S().liveCreated;
  return HandleFromValue<H>(h);
}
}  // namespace

// A handle of the wrong kind counts as not found, so a pen handle passed as a brush gives null.
// The pointer may be used only while the state mutex is held.
GdiObject* FindObject(std::uint64_t handle, ObjectKind kind) {
  auto it = S().objects.find(handle);
  if (it == S().objects.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

// A window context draws on the surface shared by its whole top-level window, a memory context on
// its selected bitmap. The surface is looked up on each call, not kept in the context, because
// NewWindowDc replaces it when the window changes size. Null means there is nothing to draw on.
CSurface* TargetOf(Dc& dc) {
  if (dc.topLevel) {
    auto it = S().surfaces.find(HandleValue(dc.topLevel));
    return it == S().surfaces.end() ? nullptr : it->second.surface.get();
  }
  GdiObject* b = FindObject(HandleValue(dc.state.bitmap), ObjectKind::kBitmap);
  return b ? b->bitmap.get() : nullptr;
}

// A COLORREF keeps red in its low byte, the pixels keep it above green and blue: 0x0000FF becomes
// 0xFFFF0000.
std::uint32_t Argb(COLORREF c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
COLORREF RgbOf(std::uint32_t argb) {
  return RGB(static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

// A high byte of 1 marks an index into the context's selected palette. With the default palette,
// 0x01000003 picks entry 3 and gives 0xFF808000. An index past the end, or a missing palette,
// gives black.
std::uint32_t Resolve(const Dc& dc, COLORREF color) {
  if ((color >> 24) == 0x01) {
    const GdiObject* p = FindObject(HandleValue(dc.state.palette), ObjectKind::kPalette);
    std::size_t i = color & 0xFFFF;
    if (p && i < p->palette.size()) {
      const PALETTEENTRY& e = p->palette[i];
      return Argb(RGB(e.peRed, e.peGreen, e.peBlue));
    }
    return Argb(0);
  }
  // Any other high byte is dropped and the low 24 bits are taken as a plain colour.
  return Argb(color & 0xFFFFFF);
}

// System colour brushes are recognised by their handle first, before the object table is searched.
// An empty result means there is no colour to fill with, either because the brush is hollow or
// because the handle is unknown. Palette colours resolve against this context, so one brush can
// differ between contexts.
std::optional<std::uint32_t> BrushColour(const Dc& dc, HBRUSH brush) {
  int sys = SysColorOfBrush(brush);
  if (sys >= 0) return Argb(GetSysColor(sys));
  const GdiObject* b = FindObject(HandleValue(brush), ObjectKind::kBrush);
  if (!b || b->nullBrush) return std::nullopt;
  return Resolve(dc, b->brushColor);
}

// Maps the two corners separately and does not reorder them, so a reversed rectangle stays
// reversed.
RECT ToSurface(const Dc& dc, const RECT& r) {
  POINT a = ToSurface(dc, POINT{r.left, r.top}), b = ToSurface(dc, POINT{r.right, r.bottom});
  return {a.x, a.y, b.x, b.y};
}

// Appends what is left of a after cutting out b, as at most four pieces that never overlap. The
// top and bottom strips take the full width, the side strips only the height of the hole. Cutting
// {2,3,5,6} from {0,0,10,10} gives {0,0,10,3}, {0,6,10,10}, {0,3,2,6} and {5,3,10,6}. If b covers
// a, nothing is appended.
void Subtract(const RECT& a, const RECT& b, std::vector<RECT>& out) {
  RECT i = Intersect(a, b);
  if (IsEmpty(i)) {
    out.push_back(a);
    return;
  }
  if (a.top < i.top) out.push_back({a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out.push_back({a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out.push_back({a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out.push_back({i.right, i.top, a.right, i.bottom});
}

// Grows one bounding box in surface coordinates, which may take in untouched pixels between two
// distant changes. ReleaseDcNow hands it to the hook.
void NoteChanged(Dc& dc, const RECT& r) {
  if (IsEmpty(r)) return;
  dc.changed = dc.hasChanged ? Union(dc.changed, r) : r;
  dc.hasChanged = true;
}

// Expects surface coordinates and overwrites pixels without blending. There is no bounds check
// here: rows and columns stay in range only because the clip rectangles are confined to the
// surface when they are set up.
void FillSurfaceRect(Dc& dc, RECT r, std::uint32_t argb) {
  CSurface* s = TargetOf(dc);
  if (!s) return;
  s->BeginDirect();
  for (const RECT& c : dc.state.clip) {
    RECT p = Intersect(r, c);
    if (IsEmpty(p)) continue;
    for (LONG y = p.top; y < p.bottom; ++y) std::fill(s->Row(y) + p.left, s->Row(y) + p.right, argb);
    NoteChanged(dc, p);
  }
  s->EndDirect();
}

void XorSurfaceRect(Dc& dc, RECT r, std::uint32_t mask) {
  CSurface* s = TargetOf(dc);
  if (!s) return;
  // The alpha byte is left out so that pixels stay opaque. Applying the same mask twice brings
  // back the original colours.
  mask &= 0x00FFFFFFu;
  s->BeginDirect();
  // The clip rectangles must not overlap: a pixel lying in two of them would be flipped twice and
  // end up unchanged.
  for (const RECT& c : dc.state.clip) {
    RECT p = Intersect(r, c);
    if (IsEmpty(p)) continue;
    for (LONG y = p.top; y < p.bottom; ++y)
      for (LONG x = p.left; x < p.right; ++x) s->Row(y)[x] ^= mask;
    NoteChanged(dc, p);
  }
  s->EndDirect();
}

void PutPixel(Dc& dc, int x, int y, std::uint32_t argb) {
  CSurface* s = TargetOf(dc);
  if (!s) return;
  // Stops at the first clip rectangle that holds the point. Right and bottom edges are exclusive.
  for (const RECT& c : dc.state.clip)
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
      s->BeginDirect();
      s->Row(y)[x] = argb;
      s->EndDirect();
      NoteChanged(dc, RECT{x, y, x + 1, y + 1});
      return;
    }
}

void ApplyClip(const Dc& dc, cairo_t* cr) {
  // Any path left over in the context would otherwise be added to the clip.
  cairo_new_path(cr);
  for (const RECT& c : dc.state.clip)
    cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
  // An empty clip list leaves an empty path, and cairo then clips everything away, so nothing is
  // drawn. The call narrows whatever clip the cairo context already has.
  cairo_clip(cr);
}

// Stores pen, font and colour values beside the handles, so a record stays meaningful after the
// objects are deleted. The lookups need the caller to hold the state mutex.
void Record(const Dc& dc, const char* call, std::vector<int> args, DWORD flags, std::u16string text) {
  State& s = S();
  if (!s.recording) return;
  GdiRecord r;
  r.dc = dc.handle;
  r.hwnd = dc.hwnd;
  r.call = call;
  r.args = std::move(args);
  r.text = std::move(text);
  r.pen = dc.state.pen;
  r.brush = dc.state.brush;
  r.font = dc.state.font;
  r.textColor = dc.state.textColor;
  r.bkColor = dc.state.bkColor;
  r.bkMode = dc.state.bkMode;
  r.flags = flags;
  if (const GdiObject* pen = FindObject(HandleValue(dc.state.pen), ObjectKind::kPen)) r.penLog = pen->pen;
  r.fontLog = FontOf(dc).log;
  const std::optional<std::uint32_t> brush = BrushColour(dc, dc.state.brush);
  r.hollowBrush = !brush.has_value();
  // For a hollow brush the colour keeps its default, so readers must test hollowBrush first.
  if (brush) r.brushColor = RgbOf(*brush);
  s.records.push_back(std::move(r));
}

namespace {
// The geometry of a window context, computed under the layer's mutex.
struct WindowGeometry {
  // Stays false only when the window is not found. A window that is hidden or fully covered still
  // succeeds, with an empty clip.
  bool ok = false;
  HWND topLevel = nullptr;
  SIZE surfaceSize;
  POINT origin;  // surface position of the client (or window) origin
  std::vector<RECT> clip;
};

// Every rectangle is split on its own, and disjoint input gives disjoint output.
void SubtractAll(std::vector<RECT>& clip, const RECT& hole) {
  std::vector<RECT> next;
  for (const RECT& c : clip) Subtract(c, hole, next);
  clip.swap(next);
}

// Window rectangle of a window in its top-level window's coordinates (layer mutex held).
RECT InRoot(const detail::Window& w, POINT rootScreen) {
  RECT r = detail::ScreenRectOf(w);
  return {r.left - rootScreen.x, r.top - rootScreen.y, r.right - rootScreen.x, r.bottom - rootScreen.y};
}

// Result is relative to the top-level window's upper left corner, which is also the origin of its
// surface.
RECT ClientInRoot(const detail::Window& w, POINT rootScreen) {
  POINT o = detail::ClientOriginOf(w);
  SIZE s = detail::ClientSizeOf(w);
  return {o.x - rootScreen.x, o.y - rootScreen.y, o.x - rootScreen.x + s.cx, o.y - rootScreen.y + s.cy};
}

// Works out everything under the layer's mutex and returns plain values, so no Window pointer
// outlives the lock. The clip starts as one rectangle, shrinks to the ancestors, and is then cut
// into pieces around covering windows.
WindowGeometry GeometryOf(HWND hwnd, bool wholeWindow, const RECT* paintClip) {
  using namespace detail;
  WindowGeometry g;
  std::lock_guard lock(L().mutex);
  Window* w = Find(hwnd);
  if (!w) return g;
  Window* root = w;
  // Climbs to the outermost window that can be found. A parent handle that no longer resolves ends
  // the climb.
  while (root->parent) {
    Window* p = Find(root->parent);
    if (!p) break;
    root = p;
  }
  g.ok = true;
  g.topLevel = root->handle;
  RECT rr = ScreenRectOf(*root);
  POINT rs{rr.left, rr.top};
  g.surfaceSize = {rr.right - rr.left, rr.bottom - rr.top};
  RECT area = wholeWindow ? InRoot(*w, rs) : ClientInRoot(*w, rs);
  // Taken before any clipping, so drawing coordinates keep counting from the window's own corner
  // even when only a part is visible.
  g.origin = {area.left, area.top};
  if (paintClip) {
    // The paint clip is relative to that origin: with the client area at (8,30), {0,0,50,20}
    // becomes {8,30,58,50}.
    RECT pc{area.left + paintClip->left, area.top + paintClip->top, area.left + paintClip->right,
            area.top + paintClip->bottom};
    area = Intersect(area, pc);
  }
  if (!VisibleChain(*w)) area = RECT{};
  // Inside every ancestor's client area, outside the siblings above a window that clips them.
  for (Window* c = w; c->parent;) {
    Window* p = Find(c->parent);
    if (!p) break;
    area = Intersect(area, ClientInRoot(*p, rs));
    c = p;
  }
  if (!IsEmpty(area)) g.clip.push_back(area);
  // Ancestors are walked as well, since a window covering the parent also covers this one.
  for (Window* c = w; c->parent;) {
    Window* p = Find(c->parent);
    if (!p) break;
    if (c->style & WS_CLIPSIBLINGS) {
      for (HWND s : p->children) {
        // Only the siblings listed before this window count as above it, so the scan ends at the
        // window itself.
        if (s == c->handle) break;
        Window* sw = Find(s);
        if (sw && (sw->style & WS_VISIBLE)) SubtractAll(g.clip, InRoot(*sw, rs));
      }
    }
    c = p;
  }
  // Direct children are enough, as deeper descendants are confined to their parents' client areas.
  if (w->style & WS_CLIPCHILDREN)
    for (HWND ch : w->children) {
      Window* cw = Find(ch);
      if (cw && (cw->style & WS_VISIBLE)) SubtractAll(g.clip, InRoot(*cw, rs));
    }
  return g;
}

// Copies the keys first so that IsWindow is called with the state mutex released. Erasing by key
// does no harm if the entry has gone in the meantime.
void DropDeadSurfaces() {
  std::vector<std::uint64_t> keys;
  {
    std::lock_guard lock(S().mutex);
    for (auto& [k, v] : S().surfaces) keys.push_back(k);
  }
  for (std::uint64_t k : keys)
    if (!IsWindow(HandleFromValue<HWND>(k))) {
      std::lock_guard lock(S().mutex);
      S().surfaces.erase(k);
    }
}

// The first three calls take their own locks, so they come before the state mutex is locked here.
// The layer's mutex and this one are therefore not nested by this function.
HDC NewWindowDc(HWND hwnd, bool wholeWindow, const RECT* paintClip) {
  EnsureStock();
  DropDeadSurfaces();
  WindowGeometry g = GeometryOf(hwnd, wholeWindow, paintClip);
  if (!g.ok) return nullptr;
  std::lock_guard lock(S().mutex);
  // Creates an entry without a surface the first time a top-level window is seen. The block below
  // always fills it before the lock is released.
  WindowSurface& ws = S().surfaces[HandleValue(g.topLevel)];
  // Compares with the clamped size, because CSurface never goes below 1. Without the clamp a
  // window of zero width would get a new surface on each call.
  if (!ws.surface || ws.surface->Width() != std::max<LONG>(g.surfaceSize.cx, 1) ||
      ws.surface->Height() != std::max<LONG>(g.surfaceSize.cy, 1)) {
    auto fresh = std::make_unique<CSurface>(g.surfaceSize.cx, g.surfaceSize.cy);
    // Keeps the old picture where the sizes overlap. Newly exposed parts stay black until painted.
    if (ws.surface) fresh->CopyFrom(*ws.surface);
    ws.surface = std::move(fresh);
  }
  auto dc = std::make_unique<Dc>();
  dc->handle = HandleFromValue<HDC>(NewHandle());
  dc->hwnd = hwnd;
  dc->topLevel = g.topLevel;
  dc->origin = g.origin;
  dc->bounds = {0, 0, ws.surface->Width(), ws.surface->Height()};
  dc->state = DefaultState();
  // The drawing helpers index rows straight from the clip, so it must not reach past the surface.
  for (RECT& c : g.clip) c = Intersect(c, dc->bounds);
  dc->state.clip = std::move(g.clip);
  HDC h = dc->handle;
  S().dcs.emplace(HandleValue(h), std::move(dc));
  return h;
}

// Ends window contexts only; a memory context is ended by DeleteDC. What the hook needs is copied
// out before the context is erased.
void ReleaseDcNow(HDC dc) {
  HWND top = nullptr;
  RECT changed{};
  SurfaceChangedHook hook = nullptr;
  void* context = nullptr;
  {
    std::lock_guard lock(S().mutex);
    auto it = S().dcs.find(HandleValue(dc));
    if (it == S().dcs.end() || !it->second->topLevel) return;
    if (it->second->hasChanged) {
      top = it->second->topLevel;
      changed = it->second->changed;
    }
    S().dcs.erase(it);
    hook = S().changedHook;
    context = S().changedContext;
  }
  // Called after the lock is released, so the hook can call ReadSurface, which takes the same
  // mutex. A context that changed nothing triggers no call.
  if (top && hook) hook(top, changed, context);
}

class CProvider final : public DeviceContextProvider {
 public:
  HDC Acquire(HWND hwnd, const RECT* clip) override {
    if (!hwnd) return NewScreenDc();
    return NewWindowDc(hwnd, false, clip);
  }
  // Clips first to the bounding box, then to the separate rectangles. With the origin at (8,30),
  // the areas {0,0,10,10} and {40,40,50,50} end as {8,30,18,40} and {48,70,58,80}, and the gap
  // between them stays untouched.
  HDC AcquireForPaint(HWND hwnd, const std::vector<RECT>& area) override {
    RECT box = Bounds(area);
    HDC h = NewWindowDc(hwnd, false, &box);
    std::lock_guard lock(S().mutex);
    // NewWindowDc has already dropped the lock and may have returned null, so the context is
    // looked up again.
    if (Dc* d = FindDc(h)) {  // the paint clip is the update region itself, not only its box
      std::vector<RECT> clip;
      for (const RECT& c : d->state.clip)
        for (const RECT& a : area) {
          RECT r = Intersect(c, RECT{a.left + d->origin.x, a.top + d->origin.y, a.right + d->origin.x,
                                     a.bottom + d->origin.y});
          if (!IsEmpty(r)) clip.push_back(r);
        }
      d->state.clip = std::move(clip);
    }
    return h;
  }
  static RECT Bounds(const std::vector<RECT>& area) {
    RECT box{};
    for (const RECT& a : area) box = Union(box, a);
    return box;
  }
  void Release(HWND, HDC dc) override { ReleaseDcNow(dc); }

  // Has neither a window nor a bitmap, so TargetOf finds no surface and drawing calls do nothing.
  // State such as the font and colours still works.
  static HDC NewScreenDc() {
    EnsureStock();
    std::lock_guard lock(S().mutex);
    auto dc = std::make_unique<Dc>();
    dc->handle = HandleFromValue<HDC>(NewHandle());
    dc->state = DefaultState();
    dc->state.bitmap = nullptr;
    HDC h = dc->handle;
    S().dcs.emplace(HandleValue(h), std::move(dc));
    return h;
  }
};

CProvider gProvider;
// Installs the provider during static initialisation. It must stay below gProvider, since objects
// in one source file are initialised in order.
const bool gInstalled = (SetDeviceContextProvider(&gProvider), true);
}  // namespace

HDC GetWindowDcFor(HWND hwnd) { return NewWindowDc(hwnd, true, nullptr); }

}  // namespace gdi

using namespace gdi;

// Indices within the range that have no stock object also give null.
HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= kStockCount) return nullptr;
  EnsureStock();
  std::lock_guard lock(S().mutex);
  auto h = kStockBase + static_cast<std::uint64_t>(index);
  return S().objects.count(h) ? HandleFromValue<HGDIOBJ>(h) : nullptr;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiObject o;
  o.kind = ObjectKind::kPen;
  o.pen.lopnStyle = static_cast<UINT>(style);
  // The width travels in the x member, and zero or negative widths become 1.
  o.pen.lopnWidth = {std::max(width, 1), 0};
  o.pen.lopnColor = color;
  return AddObject<HPEN>(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject o;
  o.kind = ObjectKind::kBrush;
  o.brushColor = color;
  return AddObject<HBRUSH>(std::move(o));
}

// A null pixel pointer leaves the bitmap opaque black. Otherwise the caller must supply width
// times height values, packed without row padding, top row first. Their alpha byte is ignored and
// set to opaque.
HBITMAP CreateBitmap32(int width, int height, const std::uint32_t* pixels) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiObject o;
  o.kind = ObjectKind::kBitmap;
  o.bitmap = std::make_unique<CSurface>(width, height);
  if (pixels) {
    o.bitmap->BeginDirect();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        o.bitmap->Row(y)[x] = 0xFF000000u | pixels[static_cast<std::size_t>(y) * width + x];
    o.bitmap->EndDirect();
  }
  return AddObject<HBITMAP>(std::move(o));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return CreateBitmap32(width, height, nullptr); }

// Refuses a header that promises more entries than the vector holds, since the copy below would
// read past its end. Surplus entries are ignored.
HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != kPaletteVersion || palette->palNumEntries == 0 ||
      palette->palPalEntry.size() < palette->palNumEntries) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiObject o;
  o.kind = ObjectKind::kPalette;
  o.palette.assign(palette->palPalEntry.begin(), palette->palPalEntry.begin() + palette->palNumEntries);
  return AddObject<HPALETTE>(std::move(o));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) { return CreateCondensedFont(font, 1.0); }

// The requested LOGFONTW is kept unchanged for GetObjectW, while the size and weight used for
// drawing are derived from it. A negative height is the em size itself, zero takes the default
// size. The scale test is written negated so that NaN fails too.
HFONT CreateCondensedFont(const LOGFONTW* font, double widthScale) {
  if (!font || !(widthScale > 0.0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiObject o;
  o.kind = ObjectKind::kFont;
  o.font.log = *font;
  FontData d = DefaultFont();
  o.font.bold = font->lfWeight >= 600;
  o.font.widthScale = widthScale;
  if (font->lfHeight < 0) {
    o.font.emPixels = -static_cast<double>(font->lfHeight);
  } else if (font->lfHeight > 0) {
    // A cell height: the em size whose ascent and descent add up to it.
    cairo_t* cr = cairo_create(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    FontData unit = d;
    unit.bold = o.font.bold;
    unit.emPixels = 100;
    SetUpFont(cr, unit);
    cairo_font_extents_t e;
    cairo_font_extents(cr, &e);
    // Drops the reference from creating the surface. The context holds its own, which
    // cairo_destroy gives up next.
    cairo_surface_destroy(cairo_get_target(cr));
    cairo_destroy(cr);
    // Font extents scale with the em size: if ascent plus descent is 120 at em 100, a cell height
    // of 24 gives an em of 20.
    o.font.emPixels = font->lfHeight * 100.0 / (e.ascent + e.descent);
  } else {
    o.font.emPixels = d.emPixels;
  }
  return AddObject<HFONT>(std::move(o));
}

// Takes back the increment made by AddObject. DeleteObject refuses stock objects, so the count
// would otherwise never come down again.
HFONT gdi::CreateLayerFont(const LOGFONTW& font) {
  HFONT h = CreateFontIndirectW(&font);
  std::lock_guard lock(S().mutex);
  if (GdiObject* o = FindObject(HandleValue(h), ObjectKind::kFont)) {
    o->stock = true;  // never deleted, not counted among the application's objects
    --S().liveCreated;
  }
  return h;
}

HFONT CreatePointFont(int pointSizeTenths, const char16_t* faceName) {
  LOGFONTW f;
  // Tenths of a point, 720 to the inch: a size of 90 at 96 dots per inch gives 12 pixels. The
  // minus sign makes it an em size, not a cell height.
  f.lfHeight = -MulDiv(pointSizeTenths, GetDeviceCaps(nullptr, LOGPIXELSY), 720);
  f.lfWeight = FW_NORMAL;
  if (faceName) {
    std::size_t n = std::char_traits<char16_t>::length(faceName);
    // Longer face names are cut to 31 characters, which leaves room for the terminator.
    std::copy_n(faceName, std::min<std::size_t>(n, 31), f.lfFaceName);
  }
  return CreateFontIndirectW(&f);
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(S().mutex);
  // Regions are kept apart from the object table, so they are tried first.
  if (DeleteRegionLocked(HandleValue(object))) return TRUE;
  auto it = S().objects.find(HandleValue(object));
  if (it == S().objects.end() || it->second.stock) return FALSE;
  // An object selected into a context stays until it is deselected (GDI refuses the delete).
  for (auto& [h, dc] : S().dcs) {
    const DcState& st = dc->state;
    std::uint64_t v = HandleValue(object);
    if (HandleValue(st.pen) == v || HandleValue(st.brush) == v || HandleValue(st.font) == v ||
        HandleValue(st.bitmap) == v || HandleValue(st.palette) == v)
      return FALSE;
  }
  S().objects.erase(it);
  --S().liveCreated;
  return TRUE;
}

// Returns the number of bytes written, or 0 for an unknown handle, a null buffer or one that is
// too small. Bitmaps report only a SIZE, and brushes and palettes report nothing.
int GetObjectW(HGDIOBJ object, int size, void* out) {
  std::lock_guard lock(S().mutex);
  auto it = S().objects.find(HandleValue(object));
  if (it == S().objects.end() || !out) return 0;
  const GdiObject& o = it->second;
  switch (o.kind) {
    case ObjectKind::kPen:
      if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
      std::memcpy(out, &o.pen, sizeof(LOGPEN));
      return sizeof(LOGPEN);
    case ObjectKind::kFont:
      if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
      std::memcpy(out, &o.font.log, sizeof(LOGFONTW));
      return sizeof(LOGFONTW);
    case ObjectKind::kBitmap: {
      if (size < static_cast<int>(sizeof(SIZE))) return 0;
      SIZE s{o.bitmap->Width(), o.bitmap->Height()};
      std::memcpy(out, &s, sizeof(SIZE));
      return sizeof(SIZE);
    }
    default: return 0;
  }
}

SIZE GetBitmapSize(HBITMAP bitmap) {
  std::lock_guard lock(S().mutex);
  GdiObject* b = FindObject(HandleValue(bitmap), ObjectKind::kBitmap);
  return b ? SIZE{b->bitmap->Width(), b->bitmap->Height()} : SIZE{};
}

// Rows come top first with the alpha byte cleared, an order CreateBitmap32 accepts back. An
// unknown handle gives an empty vector.
std::vector<std::uint32_t> GetBitmapPixels(HBITMAP bitmap) {
  std::lock_guard lock(S().mutex);
  GdiObject* b = FindObject(HandleValue(bitmap), ObjectKind::kBitmap);
  std::vector<std::uint32_t> out;
  if (!b) return out;
  CSurface& s = *b->bitmap;
  s.BeginDirect();
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) out.push_back(s.Row(y)[x] & 0xFFFFFFu);
  return out;
}

int LiveGdiObjectCount() {
  std::lock_guard lock(S().mutex);
  return S().liveCreated;
}

// Drawing has no target until SelectObject puts a bitmap in, which also sets up the clip.
HDC CreateCompatibleDC(HDC) {
  EnsureStock();
  std::lock_guard lock(S().mutex);
  auto dc = std::make_unique<Dc>();
  dc->handle = HandleFromValue<HDC>(NewHandle());
  dc->state = DefaultState();
  HDC h = dc->handle;
  S().dcs.emplace(HandleValue(h), std::move(dc));
  return h;
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard lock(S().mutex);
  auto it = S().dcs.find(HandleValue(dc));
  // Window contexts are refused: they must go through the provider's Release, which reports their
  // changes to the hook.
  if (it == S().dcs.end() || it->second->topLevel) return FALSE;
  S().dcs.erase(it);
  return TRUE;
}

HWND WindowFromDC(HDC dc) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  return d ? d->hwnd : nullptr;
}

namespace {
// A memory context's clip: its bitmap's bounds.
void ResetMemoryClip(Dc& d) {
  // Discards any narrower clip set earlier, as it belonged to the previous bitmap.
  d.state.clip.clear();
  if (GdiObject* b = FindObject(HandleValue(d.state.bitmap), ObjectKind::kBitmap)) {
    d.bounds = {0, 0, b->bitmap->Width(), b->bitmap->Height()};
    d.state.clip.push_back(d.bounds);
  } else {
    d.bounds = RECT{};
  }
}
}  // namespace

// The object's stored kind, not the caller's handle type, picks the slot. The previous handle is
// returned so the caller can select it back, which is needed before DeleteObject will accept the
// new one.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  auto it = S().objects.find(HandleValue(object));
  if (!d || it == S().objects.end()) return nullptr;
  DcState& st = d->state;
  auto swap = [](auto& slot, HGDIOBJ o) {
    HGDIOBJ old = AsGdiObject(slot);
    slot = HandleFromValue<std::remove_reference_t<decltype(slot)>>(HandleValue(o));
    return old;
  };
  switch (it->second.kind) {
    case ObjectKind::kPen: return swap(st.pen, object);
    case ObjectKind::kBrush: return swap(st.brush, object);
    case ObjectKind::kFont: return swap(st.font, object);
    case ObjectKind::kPalette: return swap(st.palette, object);
    case ObjectKind::kBitmap: {
      if (d->topLevel || d->hwnd) return nullptr;  // only memory contexts hold bitmaps
      HGDIOBJ old = swap(st.bitmap, object);
      ResetMemoryClip(*d);
      return old;
    }
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, int kind) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  if (!d) return nullptr;
  switch (kind) {
    case OBJ_PEN: return AsGdiObject(d->state.pen);
    case OBJ_BRUSH: return AsGdiObject(d->state.brush);
    case OBJ_FONT: return AsGdiObject(d->state.font);
    case OBJ_BITMAP: return AsGdiObject(d->state.bitmap);
    case OBJ_PAL: return AsGdiObject(d->state.palette);
    default: return nullptr;
  }
}

// Saves a full copy, including clip and viewport, and returns its level counted from 1.
int SaveDC(HDC dc) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  if (!d) return 0;
  d->saved.push_back(d->state);
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  if (!d || d->saved.empty()) return FALSE;
  // Negative values count back from the newest save: with three saved, -1 gives level 3 and -3
  // gives level 1. -4 gives 0, and anything lower wraps to a huge number, so the check below
  // rejects both.
  std::size_t level = saved < 0 ? d->saved.size() + 1 + static_cast<std::size_t>(saved) : static_cast<std::size_t>(saved);
  if (level < 1 || level > d->saved.size()) return FALSE;
  d->state = d->saved[level - 1];
  // Drops the restored level and all above it, so each save can be restored once. The state is
  // copied out first because this destroys it.
  d->saved.resize(level - 1);
  return TRUE;
}

namespace {
// Runs f with the state mutex held, so f must not call functions that take it again. An unknown
// context yields bad without running f.
template <class T, class F>
T WithDc(HDC dc, T bad, F f) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  return d ? f(*d) : bad;
}
}  // namespace

int SetBkMode(HDC dc, int mode) {
  // Returns the previous mode. Any value other than TRANSPARENT is stored as OPAQUE.
  return WithDc(dc, 0, [&](Dc& d) { return std::exchange(d.state.bkMode, mode == TRANSPARENT ? TRANSPARENT : OPAQUE); });
}
int GetBkMode(HDC dc) { return WithDc(dc, 0, [](Dc& d) { return d.state.bkMode; }); }
COLORREF SetBkColor(HDC dc, COLORREF c) {
  return WithDc(dc, CLR_INVALID, [&](Dc& d) { return std::exchange(d.state.bkColor, c); });
}
COLORREF GetBkColor(HDC dc) { return WithDc(dc, CLR_INVALID, [](Dc& d) { return d.state.bkColor; }); }
COLORREF SetTextColor(HDC dc, COLORREF c) {
  return WithDc(dc, CLR_INVALID, [&](Dc& d) { return std::exchange(d.state.textColor, c); });
}
COLORREF GetTextColor(HDC dc) { return WithDc(dc, CLR_INVALID, [](Dc& d) { return d.state.textColor; }); }
int SetPolyFillMode(HDC dc, int mode) {
  // Any value other than WINDING is stored as ALTERNATE.
  return WithDc(dc, 0, [&](Dc& d) { return std::exchange(d.state.polyFillMode, mode == WINDING ? WINDING : ALTERNATE); });
}

// The clip is held in surface coordinates, so moving the origin does not move it.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  return WithDc(dc, FALSE, [&](Dc& d) {
    if (previous) *previous = d.state.viewport;
    d.state.viewport = {x, y};
    return TRUE;
  });
}
BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
  return WithDc(dc, FALSE, [&](Dc& d) {
    if (origin) *origin = d.state.viewport;
    return TRUE;
  });
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
  return WithDc(dc, FALSE, [&](Dc& d) {
    if (previous) *previous = d.state.viewport;
    d.state.viewport.x += dx;
    d.state.viewport.y += dy;
    return TRUE;
  });
}

// Can only shrink the clip. To widen it again, callers save the context beforehand and restore it.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return WithDc(dc, 0, [&](Dc& d) {
    RECT r = ToSurface(d, RECT{left, top, right, bottom});
    std::vector<RECT> next;
    for (const RECT& c : d.state.clip)
      if (RECT i = Intersect(c, r); !IsEmpty(i)) next.push_back(i);
    d.state.clip.swap(next);
    return d.state.clip.empty() ? 1 : d.state.clip.size() == 1 ? 2 : 3;  // NULLREGION, SIMPLEREGION, COMPLEXREGION
  });
}

int GetClipBox(HDC dc, RECT* rect) {
  return WithDc(dc, 0, [&](Dc& d) {
    RECT box{};
    for (const RECT& c : d.state.clip) box = Union(box, c);
    POINT o = ToSurface(d, POINT{0, 0});
    // Converts back to the caller's coordinates by subtracting where (0,0) falls: with that at
    // (8,30), a box of {8,30,58,50} is reported as {0,0,50,20}.
    if (rect) *rect = IsEmpty(box) ? RECT{} : RECT{box.left - o.x, box.top - o.y, box.right - o.x, box.bottom - o.y};
    return d.state.clip.empty() ? 1 : d.state.clip.size() == 1 ? 2 : 3;
  });
}

// Discards records not yet taken. Stopping keeps them, so they can be collected afterwards.
void StartGdiRecording() {
  std::lock_guard lock(S().mutex);
  S().recording = true;
  S().records.clear();
}
void StopGdiRecording() {
  std::lock_guard lock(S().mutex);
  S().recording = false;
}
// Empties the store but does not stop recording.
std::vector<GdiRecord> TakeGdiRecords() {
  std::lock_guard lock(S().mutex);
  return std::exchange(S().records, {});
}

// Both values change under one lock, so ReleaseDcNow never pairs a hook with another's context. As
// it calls the hook after unlocking, a release already under way may still use the old pair.
void SetSurfaceChangedHook(SurfaceChangedHook hook, void* context) {
  std::lock_guard lock(S().mutex);
  S().changedHook = hook;
  S().changedContext = context;
}

// Fails only without a surface or an output vector. The area is cut to the surface and reported
// through read, which callers need to know the row length: {90,70,120,90} on a 100 by 80 surface
// becomes {90,70,100,80}, or 100 pixels. An area wholly outside succeeds with no pixels.
bool ReadSurface(HWND topLevel, RECT area, std::vector<std::uint32_t>* pixels, RECT* read) {
  std::lock_guard lock(S().mutex);
  auto it = S().surfaces.find(HandleValue(topLevel));
  if (it == S().surfaces.end() || !pixels) return false;
  CSurface& s = *it->second.surface;
  area = Intersect(area, RECT{0, 0, s.Width(), s.Height()});
  pixels->clear();
  if (IsEmpty(area)) area = RECT{};
  if (read) *read = area;
  if (IsEmpty(area)) return true;
  s.BeginDirect();
  for (LONG y = area.top; y < area.bottom; ++y)
    for (LONG x = area.left; x < area.right; ++x) pixels->push_back(s.Row(y)[x] & 0xFFFFFFu);
  return true;
}

}  // namespace zwin
