// Internal state of the drawing service: objects, contexts and surfaces, guarded by one mutex
// (taken after the layer's mutex is released, never while it is held).
#pragma once
#include <cairo.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

#include "platform/ui/gdi.h"

namespace zwin::gdi {

// An ARGB32 image surface (alpha always 255) owned by one holder.
class CSurface {
 public:
  CSurface(int width, int height);
  ~CSurface();
  CSurface(const CSurface&) = delete;
  CSurface& operator=(const CSurface&) = delete;
  int Width() const { return width_; }
  int Height() const { return height_; }
  cairo_surface_t* Cairo() const { return surface_; }
  // Direct pixel access (0xFFRRGGBB); Begin/EndDirect bracket it against Cairo's own drawing.
  std::uint32_t* Row(int y) { return reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_); }
  void BeginDirect() { cairo_surface_flush(surface_); }
  void EndDirect() { cairo_surface_mark_dirty(surface_); }
  // Copies the overlapping part of another surface (top-left aligned).
  void CopyFrom(CSurface& other);

 private:
  int width_, height_;
  cairo_surface_t* surface_;
  unsigned char* data_;
  int stride_;
};

enum class ObjectKind { kPen, kBrush, kFont, kBitmap, kPalette };

struct FontData {
  LOGFONTW log;
  double emPixels = 11;
  double widthScale = 1.0;  // glyphs drawn narrower (< 1) or wider than the face's
  bool bold = false;
};

struct GdiObject {
  ObjectKind kind = ObjectKind::kPen;
  bool stock = false;
  LOGPEN pen;
  COLORREF brushColor = 0;
  bool nullBrush = false;
  FontData font;
  std::unique_ptr<CSurface> bitmap;
  std::vector<PALETTEENTRY> palette;
  int selectedIn = 0;  // memory contexts holding this bitmap
};

struct DcState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HPALETTE palette = nullptr;
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int polyFillMode = ALTERNATE;
  POINT viewport;
  POINT current;
  int dotPhase = 0;  // PS_DOT pixel count of the current line run
  std::vector<RECT> clip;  // surface coordinates; a union of disjoint rectangles
};

struct PathFigure {
  std::vector<POINT> points;  // logical coordinates
  bool closed = false;
};

struct Dc {
  HDC handle = nullptr;
  HWND hwnd = nullptr;     // the window a window context paints
  HWND topLevel = nullptr; // whose surface it paints (null: a memory context)
  POINT origin;            // surface position of the logical origin before the viewport offset
  RECT bounds;             // the surface area the context may touch (surface coordinates)
  DcState state;
  std::vector<DcState> saved;
  bool inPath = false;
  std::vector<PathFigure> path;
  RECT changed{};          // painted bounding box (surface coordinates)
  bool hasChanged = false;
};

struct WindowSurface {
  std::unique_ptr<CSurface> surface;
};

struct State {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, GdiObject> objects;
  std::unordered_map<std::uint64_t, std::unique_ptr<Dc>> dcs;
  std::unordered_map<std::uint64_t, WindowSurface> surfaces;  // by top-level window
  std::uint64_t nextHandle = std::uint64_t{1} << 44;
  bool recording = false;
  std::vector<GdiRecord> records;
  bool paletteDevice = false;
  PALETTEENTRY systemPalette[256];
  SurfaceChangedHook changedHook = nullptr;
  void* changedContext = nullptr;
  int liveCreated = 0;
};

State& S();
std::uint64_t NewHandle();  // mutex held
bool DeleteRegionLocked(std::uint64_t handle);  // a region object (region.cpp); mutex held

// Lookups with the mutex held; null for a bad handle.
Dc* FindDc(HDC dc);
GdiObject* FindObject(std::uint64_t handle, ObjectKind kind);
CSurface* TargetOf(Dc& dc);  // the surface a context paints into

// Colours: a COLORREF (all forms) resolved in a context to 0xFFRRGGBB.
std::uint32_t Resolve(const Dc& dc, COLORREF color);
std::uint32_t Argb(COLORREF rgb);
COLORREF RgbOf(std::uint32_t argb);
// A brush's colour (stock, solid or system-colour brush); nullopt for the null brush.
std::optional<std::uint32_t> BrushColour(const Dc& dc, HBRUSH brush);

// Context geometry: logical to surface coordinates.
inline POINT ToSurface(const Dc& dc, POINT p) {
  return {p.x + dc.origin.x + dc.state.viewport.x, p.y + dc.origin.y + dc.state.viewport.y};
}
RECT ToSurface(const Dc& dc, const RECT& r);

// Pixel writers that honour the clip and extend the changed box (mutex held).
void FillSurfaceRect(Dc& dc, RECT r, std::uint32_t argb);
void XorSurfaceRect(Dc& dc, RECT r, std::uint32_t mask);
void PutPixel(Dc& dc, int x, int y, std::uint32_t argb);
void NoteChanged(Dc& dc, const RECT& r);
// Sets the Cairo clip of the context on a Cairo context drawing into its target.
void ApplyClip(const Dc& dc, cairo_t* cr);

void Record(const Dc& dc, const char* call, std::vector<int> args, DWORD flags = 0, std::u16string text = {});

// A font of the layer's own drawing (the caption font): lives as long as the process, like a
// stock object, and is not counted by LiveGdiObjectCount.
HFONT CreateLayerFont(const LOGFONTW& font);
// A context over a window's whole window rectangle (its frame and client area).
HDC GetWindowDcFor(HWND hwnd);

// Fonts (gdi_text.cpp).
FontData FontOf(const Dc& dc);
FontData DefaultFont();
// Made once: the Cairo face of the regular or bold font (the layer stops when the file is missing).
cairo_font_face_t* FontFace(bool bold);
void SetUpFont(cairo_t* cr, const FontData& font);

// Rectangle helpers.
inline RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT Union(const RECT& a, const RECT& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
// a minus b as up to four disjoint rectangles.
void Subtract(const RECT& a, const RECT& b, std::vector<RECT>& out);

}  // namespace zwin::gdi
