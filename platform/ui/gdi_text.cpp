// Fonts and text (DejaVu Sans through FreeType and cairo-ft, not fontconfig), palettes, and the
// snapshots of window surfaces.
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/regular_file.h"
#include "platform/ui/gdi_state.h"
#include "platform/ui/layer_state.h"

namespace zwin {
namespace gdi {

namespace {
// The trailing slash is needed, because LoadedFonts appends the bare file names directly to this
// string.
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

// Both arrays use the same index, 0 for regular and 1 for bold, and FontFace relies on that order.
struct Fonts {
  FT_Library library = nullptr;
  FT_Face faces[2] = {};
  cairo_font_face_t* cairo[2] = {};
  cairo_font_options_t* options = nullptr;
};

// The static initialiser does all loading on the first call, and C++ runs it once even when
// several threads arrive together. A failed load aborts the process, so code after a return can
// count on both FreeType faces being open.
Fonts& LoadedFonts() {
  static Fonts* f = [] {
    auto* fonts = new Fonts;  // kept for the process: Cairo faces outlive every context
    if (FT_Init_FreeType(&fonts->library) != 0) {
      std::fprintf(stderr, "zwin: FreeType cannot start\n");
      std::abort();
    }
    const char* files[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
    for (int i = 0; i < 2; ++i) {
      std::string path = std::string(kFontDir) + files[i];
      if (FT_New_Face(fonts->library, path.c_str(), 0, &fonts->faces[i]) != 0) {
        std::fprintf(stderr,
                     "zwin: the font file %s is missing; install the package fonts-dejavu-core "
                     "(the window layer measures and draws all text with it)\n",
                     path.c_str());
        std::abort();
      }
      // The Cairo face refers to the FT_Face without owning it, so the FT_Face must stay open for
      // as long as Cairo may use the font.
      fonts->cairo[i] = cairo_ft_font_face_create_for_ft_face(fonts->faces[i], 0);
    }
    fonts->options = cairo_font_options_create();
    cairo_font_options_set_antialias(fonts->options, CAIRO_ANTIALIAS_GRAY);
    // With hinting of outlines and metrics off, advances stay fractional and scale evenly with the
    // size. Rounding to whole pixels happens later, in MeasureFont and TextWidth.
    cairo_font_options_set_hint_style(fonts->options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fonts->options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(fonts->options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    return fonts;
  }();
  return *f;
}
}  // namespace

cairo_font_face_t* FontFace(bool bold) { return LoadedFonts().cairo[bold ? 1 : 0]; }

// Measuring and painting both set their font here, which keeps measured widths in step with what
// is drawn. Only the horizontal scale takes widthScale: emPixels 11 with widthScale 0.5 gives
// glyphs 5.5 wide on an 11 pixel em.
void SetUpFont(cairo_t* cr, const FontData& font) {
  cairo_set_font_face(cr, FontFace(font.bold));
  cairo_matrix_t size;
  cairo_matrix_init_scale(&size, font.emPixels * font.widthScale, font.emPixels);
  cairo_set_font_matrix(cr, &size);
  cairo_set_font_options(cr, LoadedFonts().options);
}

// The fallback when a font handle does not resolve. The negative lfHeight states an em height, so
// -11 and emPixels 11 must change together. The copy of the face name includes its terminating
// zero.
FontData DefaultFont() {
  FontData f;
  f.log.lfHeight = -11;
  f.log.lfWeight = FW_NORMAL;
  const char16_t face[] = u"MS Shell Dlg";
  std::copy(std::begin(face), std::end(face), f.log.lfFaceName);
  f.emPixels = 11;
  return f;
}

// Returns a copy, so the caller's font data does not depend on the object staying in the table. A
// handle that is not a live font yields DefaultFont instead of an error. The mutex must be held
// for the lookup.
FontData FontOf(const Dc& dc) {
  const GdiObject* o = FindObject(HandleValue(dc.state.font), ObjectKind::kFont);
  return o ? o->font : DefaultFont();
}

namespace {
// Measures with a scratch Cairo context (the mutex is held: FreeType faces are not shared
// across threads without it).
struct Metrics {
  // Whole pixels, each rounded up from Cairo's fractional values.
  int ascent = 0, descent = 0, height = 0, averageWidth = 0, maxWidth = 0;
};

// One 1x1 surface is shared by all measurements and kept for the process, since nothing visible is
// drawn on it. The caller owns the returned context and must destroy it.
cairo_t* ScratchContext() {
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  return cairo_create(surface);
}

Metrics MeasureFont(const FontData& font) {
  cairo_t* cr = ScratchContext();
  SetUpFont(cr, font);
  cairo_font_extents_t e;
  cairo_font_extents(cr, &e);
  cairo_text_extents_t x;
  cairo_text_extents(cr, "x", &x);
  cairo_destroy(cr);
  Metrics m;
  // Ascent and descent are rounded up separately so the baseline falls on a whole pixel. The
  // height can therefore exceed the rounded sum: 10.2 and 2.6 give 11 + 3 = 14, while 12.8 alone
  // would round to 13.
  m.ascent = static_cast<int>(std::ceil(e.ascent));
  m.descent = static_cast<int>(std::ceil(e.descent));
  m.height = m.ascent + m.descent;
  // The advance of a single "x" stands for the average width; no wider sample is measured.
  m.averageWidth = static_cast<int>(std::ceil(x.x_advance));
  m.maxWidth = static_cast<int>(std::ceil(e.max_x_advance));
  return m;
}

int TextWidth(const FontData& font, std::u16string_view text) {
  if (text.empty()) return 0;
  cairo_t* cr = ScratchContext();
  SetUpFont(cr, font);
  cairo_text_extents_t x;
  std::string utf8 = Utf8FromUtf16(text);
  cairo_text_extents(cr, utf8.c_str(), &x);
  cairo_destroy(cr);
  // This is the advance, where the next glyph would start, not the extent of the ink. The tiny
  // subtraction stops floating-point noise from adding a pixel: 42.0000000001 gives 42, while 42.3
  // still gives 43.
  return static_cast<int>(std::ceil(x.x_advance - 1e-9));
}

// Draws one line of text with its cell's top-left at a surface point, rotated by the font's
// escapement (tenths of a degree, counter-clockwise).
void PaintText(Dc& d, POINT at, std::u16string_view text) {
  // The caller holds the mutex and passes surface coordinates, already converted with ToSurface.
  // Font, colours, background mode and clip all come from the context's current state, which is
  // how DrawTextW narrows the clip for its lines.
  FontData font = FontOf(d);
  Metrics m = MeasureFont(font);
  int width = TextWidth(font, text);
  // Surface y grows downwards, so a positive Cairo angle turns clockwise on screen; the minus sign
  // makes the escapement counter-clockwise. An lfEscapement of 900 becomes -pi/2 and the text runs
  // upwards.
  double angle = -font.log.lfEscapement * M_PI / 1800.0;
  CSurface* s = TargetOf(d);
  if (!s || d.state.clip.empty()) return;
  cairo_t* cr = cairo_create(s->Cairo());
  ApplyClip(d, cr);
  cairo_translate(cr, at.x, at.y);
  cairo_rotate(cr, angle);
  // The background is filled before the glyphs, or it would cover them. It is drawn in the rotated
  // coordinates, so it turns with the text, and without antialiasing, so its edges do not blend
  // with what lies beneath.
  if (d.state.bkMode == OPAQUE) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    std::uint32_t bk = Resolve(d, d.state.bkColor);
    cairo_set_source_rgb(cr, ((bk >> 16) & 0xFF) / 255.0, ((bk >> 8) & 0xFF) / 255.0, (bk & 0xFF) / 255.0);
    cairo_rectangle(cr, 0, 0, width, m.height);
    cairo_fill(cr);
  }
  SetUpFont(cr, font);
  std::uint32_t c = Resolve(d, d.state.textColor);
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
  // Cairo places text by its baseline, while the given point is the top of the cell, hence the
  // shift down by the ascent.
  cairo_move_to(cr, 0, m.ascent);
  std::string utf8 = Utf8FromUtf16(text);
  cairo_show_text(cr, utf8.c_str());
  cairo_destroy(cr);
  // The box the rotated cell covers.
  double ca = std::cos(angle), sa = std::sin(angle);
  // The four cell corners after rotation, relative to the start point. For width 40, height 14 and
  // escapement 900, the cosine is about 0 and the sine -1, so x runs from 0 to 14 and y from -40
  // to 0. The box below adds a pixel on each side for partly covered edge pixels.
  double xs[4] = {0, width * ca, -m.height * sa, width * ca - m.height * sa};
  double ys[4] = {0, width * sa, m.height * ca, width * sa + m.height * ca};
  RECT box{at.x + static_cast<LONG>(std::floor(*std::min_element(xs, xs + 4))) - 1,
           at.y + static_cast<LONG>(std::floor(*std::min_element(ys, ys + 4))) - 1,
           at.x + static_cast<LONG>(std::ceil(*std::max_element(xs, xs + 4))) + 1,
           at.y + static_cast<LONG>(std::ceil(*std::max_element(ys, ys + 4))) + 1};
  // The box is cut by each clip rectangle, so the changed area does not grow into parts where the
  // clip kept the text out.
  for (const RECT& cl : d.state.clip) NoteChanged(d, Intersect(cl, box));
}

// A null text gives an empty view, a negative count reads up to the terminating zero, and any
// other count is taken as given, without looking for a terminator. The view points into the
// caller's memory and must not outlive it.
std::u16string_view Counted(const char16_t* text, int count) {
  if (!text) return {};
  if (count < 0) return std::u16string_view(text);
  return std::u16string_view(text, static_cast<std::size_t>(count));
}

// Removes the mnemonic prefixes ("&&" stays one "&").
std::u16string WithoutPrefixes(std::u16string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      // The extra increment consumes the second "&" so that it is not read as a new prefix.
      // "&File" becomes "File", "A&&B" becomes "A&B", and a lone "&" at the end is dropped.
      if (i + 1 < s.size() && s[i + 1] == u'&') out.push_back(u'&'), ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}
}  // namespace

}  // namespace gdi

using namespace gdi;

BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  if (!d) return FALSE;
  std::u16string_view t = Counted(text, count);
  // The record holds the logical position, before the origin and viewport offsets are added for
  // painting.
  Record(*d, "TextOut", {x, y}, 0, std::u16string(t));
  PaintText(*d, ToSurface(*d, POINT{x, y}), t);
  return TRUE;
}

// Works in stages: strip prefixes, split into lines, wrap, measure, then either report the size or
// paint. It returns the height of all lines in pixels, or 0 for a null rectangle or bad context.
// Empty text still counts as one line, so its height is that of one line.
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format) {
  if (!rect) return 0;
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  if (!d) return 0;
  std::u16string t(Counted(text, count));
  if (!(format & DT_NOPREFIX)) t = WithoutPrefixes(t);
  Record(*d, "DrawText", {rect->left, rect->top, rect->right, rect->bottom}, format, t);
  FontData font = FontOf(*d);
  Metrics m = MeasureFont(font);
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    // Each line-break character becomes its own space, so "a\r\nb" is drawn with two spaces
    // between the letters.
    for (char16_t& ch : t)
      if (ch == u'\n' || ch == u'\r') ch = u' ';
    lines.push_back(t);
  } else {
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final line is stored without
    // needing a newline. "a\r\nb" gives "a" and "b", and "a\n" gives "a" and an empty line.
    for (std::size_t i = 0; i <= t.size(); ++i)
      if (i == t.size() || t[i] == u'\n') {
        std::u16string line = t.substr(start, i - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(line);
        start = i + 1;
      }
  }
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
    // Lines break at spaces to fit the rectangle's width (a longer word keeps a line of its own).
    int limit = rect->right - rect->left;
    std::vector<std::u16string> wrapped;
    for (const std::u16string& line : lines) {
      std::u16string current;
      std::size_t i = 0;
      // The bound includes the line's length, so an empty line still takes one pass and survives
      // as an empty line in the result.
      while (i <= line.size()) {
        std::size_t end = line.find(u' ', i);
        if (end == std::u16string::npos) end = line.size();
        std::u16string word = line.substr(i, end - i);
        std::u16string candidate = current.empty() ? word : current + u' ' + word;
        // A break happens only if the current line already has text, which is why an overlong word
        // is kept whole. With a limit of 50, if "aa bb" measures 40 and "aa bb cc" 62, "aa bb" is
        // stored and "cc" starts the next line.
        if (!current.empty() && TextWidth(font, candidate) > limit) {
          wrapped.push_back(current);
          current = word;
        } else {
          current = candidate;
        }
        // Steps over the space that ended the word; when the word ended the line, this passes the
        // length and stops the loop.
        i = end + 1;
      }
      wrapped.push_back(current);
    }
    lines.swap(wrapped);
  }
  int widest = 0;
  for (const auto& l : lines) widest = std::max(widest, TextWidth(font, l));
  int height = m.height * static_cast<int>(lines.size());
  // Only the right and bottom edges are changed and nothing is painted. The new width can exceed
  // the old one even with word breaks, because a long word is not split.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int top = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) top = rect->top + (rect->bottom - rect->top - m.height) / 2;
    else if (format & DT_BOTTOM) top = rect->bottom - m.height;
  }
  DcState keep = d->state;
  if (!(format & DT_NOCLIP)) {
    RECT r = ToSurface(*d, *rect);
    std::vector<RECT> next;
    // Cutting disjoint rectangles by one rectangle leaves them disjoint, so the rule for
    // DcState::clip still holds. If nothing overlaps, the clip becomes empty and PaintText draws
    // nothing.
    for (const RECT& c : d->state.clip)
      if (RECT i = Intersect(c, r); !IsEmpty(i)) next.push_back(i);
    d->state.clip.swap(next);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int w = TextWidth(font, lines[i]);
    int left = rect->left;
    // Alignment is worked out for each line from its own width, so centred lines of different
    // lengths start at different positions.
    if (format & DT_CENTER) left = rect->left + (rect->right - rect->left - w) / 2;
    else if (format & DT_RIGHT) left = rect->right - w;
    PaintText(*d, ToSurface(*d, POINT{left, top + static_cast<int>(i) * m.height}), lines[i]);
  }
  // The narrowed clip was meant for this call alone; without this, later drawing in the context
  // would stay confined to the text rectangle.
  d->state.clip = keep.clip;
  return height;
}

BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size) {
  if (!size) return FALSE;
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  if (!d) return FALSE;
  // The height comes from the font and not from the text, so an empty string measures 0 wide but
  // still one full line high.
  FontData font = FontOf(*d);
  *size = {TextWidth(font, Counted(text, count)), MeasureFont(font).height};
  return TRUE;
}

SIZE TextExtentInFont(HFONT font, std::u16string_view text) {
  std::lock_guard lock(S().mutex);
  const GdiObject* o = FindObject(HandleValue(font), ObjectKind::kFont);
  // Needs no context; a handle that is not a font is measured with the default font, as FontOf
  // does for a context.
  FontData f = o ? o->font : DefaultFont();
  return {TextWidth(f, text), MeasureFont(f).height};
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  if (!metrics) return FALSE;
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  if (!d) return FALSE;
  FontData font = FontOf(*d);
  Metrics m = MeasureFont(font);
  *metrics = TEXTMETRICW{};
  metrics->tmHeight = m.height;
  metrics->tmAscent = m.ascent;
  metrics->tmDescent = m.descent;
  // The part of the cell height beyond the em: a height of 14 with an em of 11 gives 3. It is held
  // at 0 when the em is the larger.
  metrics->tmInternalLeading = std::max(0, m.height - static_cast<int>(std::lround(font.emPixels)));
  metrics->tmAveCharWidth = m.averageWidth;
  metrics->tmMaxCharWidth = m.maxWidth;
  // Reports the weight of the face actually drawn, regular or bold, not the lfWeight that was
  // asked for.
  metrics->tmWeight = font.bold ? FW_BOLD : FW_NORMAL;
  return TRUE;
}

// ---- Palettes -----------------------------------------------------------------------------------

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  // A bad context or palette handle leaves the current selection as it was. Selecting does not
  // touch the system palette; RealizePalette does that.
  if (!d || !FindObject(HandleValue(palette), ObjectKind::kPalette)) return nullptr;
  return std::exchange(d->state.palette, palette);
}

UINT RealizePalette(HDC dc) {
  UINT mapped = 0;
  bool changed = false;
  HWND from = nullptr;
  {
    std::lock_guard lock(S().mutex);
    Dc* d = FindDc(dc);
    if (!d) return static_cast<UINT>(-1);  // GDI_ERROR
    GdiObject* p = FindObject(HandleValue(d->state.palette), ObjectKind::kPalette);
    if (!p || p->stock) return 0;
    // The count is the palette's full size, even when no palette device is set or when more than
    // 236 entries exist.
    mapped = static_cast<UINT>(p->palette.size());
    if (S().paletteDevice) {
      // Entry i goes to slot 10 + i, so slots 10 to 245 can be written and ten at each end stay
      // untouched. Those 20 are the count DrawingDeviceCaps reports as reserved.
      for (std::size_t i = 0; i < p->palette.size() && i < 236; ++i) {
        PALETTEENTRY e = p->palette[i];
        // Flags are cleared before comparing and storing, so realizing the same palette twice in a
        // row finds no change the second time and posts no messages.
        e.peFlags = 0;
        if (!(S().systemPalette[10 + i] == e)) changed = true;
        S().systemPalette[10 + i] = e;
      }
    }
    from = d->hwnd ? GetAncestor(d->hwnd, GA_ROOT) : nullptr;
  }
  // The messages go out after the block above has released the mutex. Every top-level window is
  // told, including the one that realized the palette, whose root is passed so receivers can
  // recognise it.
  if (changed)
    for (HWND top : TopLevelWindows()) PostMessageW(top, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(from), 0);
  return mapped;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  std::lock_guard lock(S().mutex);
  GdiObject* p = FindObject(HandleValue(palette), ObjectKind::kPalette);
  if (!p) return 0;
  // Without a buffer the call returns the palette's size. Otherwise copying stops at the palette's
  // end: size 20, start 15 and count 10 copy 5 entries, and a start past the end copies none.
  if (!entries) return static_cast<UINT>(p->palette.size());
  UINT n = 0;
  for (UINT i = start; i < p->palette.size() && n < count; ++i) entries[n++] = p->palette[i];
  return n;
}

UINT GetSystemPaletteEntries(HDC, UINT start, UINT count, PALETTEENTRY* entries) {
  std::lock_guard lock(S().mutex);
  // The context is ignored because there is one system palette for the process; a null buffer asks
  // for its size.
  if (!entries) return 256;
  UINT n = 0;
  for (UINT i = start; i < 256 && n < count; ++i) entries[n++] = S().systemPalette[i];
  return n;
}

void SetPaletteDevice(bool palette) {
  std::lock_guard lock(S().mutex);
  // Only the flag changes: the stored system palette is kept and no window is notified.
  S().paletteDevice = palette;
}

int detail::DrawingDeviceCaps(int index) {
  bool pal;
  {
    std::lock_guard lock(S().mutex);
    // The flag is copied under the lock, so all the answers below can be given without holding it.
    pal = S().paletteDevice;
  }
  switch (index) {
    case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | (pal ? RC_PALETTE : 0);
    case BITSPIXEL: return pal ? 8 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return pal ? 20 : -1;
    case SIZEPALETTE: return pal ? 256 : 0;
    case NUMRESERVED: return pal ? 20 : 0;
    default: return 0;
  }
}

// ---- Snapshots ----------------------------------------------------------------------------------

bool SnapshotWindow(HWND hwnd, bool clientOnly, WindowImage* out) {
  // The geometry is read under the layer's mutex, which is released before the drawing mutex is
  // taken, as the lock order requires. It fails only for a null output, an unknown window or one
  // that is not visible through its parents.
  if (!out) return false;
  HWND root;
  RECT area;
  {
    std::lock_guard lock(detail::L().mutex);
    detail::Window* w = detail::Find(hwnd);
    if (!w || !detail::VisibleChain(*w)) return false;
    detail::Window* r = w;
    // Climbs to the outermost window that can still be found, because surfaces are stored by
    // top-level window.
    while (r->parent)
      if (detail::Window* p = detail::Find(r->parent)) r = p;
      else break;
    root = r->handle;
    RECT rr = detail::ScreenRectOf(*r);
    RECT wr = detail::ScreenRectOf(*w);
    if (clientOnly) {
      POINT o = detail::ClientOriginOf(*w);
      SIZE s = detail::ClientSizeOf(*w);
      wr = {o.x, o.y, o.x + s.cx, o.y + s.cy};
    }
    // Screen positions become positions on the root's surface: a root at (100, 50) and a window at
    // (120, 80) give a top-left of (20, 30).
    area = {wr.left - rr.left, wr.top - rr.top, wr.right - rr.left, wr.bottom - rr.top};
  }
  WindowImage img;
  img.width = std::max<LONG>(area.right - area.left, 0);
  img.height = std::max<LONG>(area.bottom - area.top, 0);
  img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, 0);
  std::lock_guard lock(S().mutex);
  auto it = S().surfaces.find(HandleValue(root));
  // A root that has no surface yet still succeeds, with the image left all zero.
  if (it != S().surfaces.end()) {
    CSurface& s = *it->second.surface;
    s.BeginDirect();
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        int sx = area.left + x, sy = area.top + y;
        // Parts of the window outside the root's surface keep the value 0. The mask drops the
        // alpha byte, since a WindowImage holds 0x00RRGGBB.
        if (sx >= 0 && sy >= 0 && sx < s.Width() && sy < s.Height())
          img.pixels[static_cast<std::size_t>(y) * img.width + x] = s.Row(sy)[sx] & 0xFFFFFFu;
      }
  }
  *out = std::move(img);
  return true;
}

bool SaveImagePng(const WindowImage& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0) return false;
  CSurface s(image.width, image.height);
  s.BeginDirect();
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) s.Row(y)[x] = 0xFF000000u | image.At(x, y);
  s.EndDirect();
  // Only a regular file is written (a FIFO would block the writer until a reader came).
  std::FILE* file = platform::OpenRegularFile(path.c_str(), "wb");
  if (file == nullptr) return false;
  // Cairo calls this for each block of PNG data. A short write is turned into a Cairo error, which
  // ends the encoding and makes the result false.
  const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                    : CAIRO_STATUS_WRITE_ERROR;
  };
  const bool written = cairo_surface_write_to_png_stream(s.Cairo(), write, file) == CAIRO_STATUS_SUCCESS;
  // fclose comes first in the expression so the file is closed even after a failed write. Its
  // result counts too, because buffered data may fail to reach the disk only at that point.
  return std::fclose(file) == 0 && written;
}

bool LoadImagePng(const std::string& path, WindowImage* image) {
  if (!image) return false;
  // On failure Cairo returns a surface in an error state, not null, so the status can be checked
  // and the surface destroyed on both paths. The caller's image is assigned only on success.
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  bool ok = cairo_surface_status(png) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_surface_flush(png);
    WindowImage img;
    img.width = cairo_image_surface_get_width(png);
    img.height = cairo_image_surface_get_height(png);
    // Drawn onto an opaque surface of our own: any format of the file reads as 0x00RRGGBB.
    CSurface s(img.width, img.height);
    cairo_t* cr = cairo_create(s.Cairo());
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before Row reads it directly.
    cairo_surface_flush(s.Cairo());
    img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)] =
            s.Row(y)[x] & 0xFFFFFFu;
    *image = std::move(img);
  }
  cairo_surface_destroy(png);
  return ok;
}

bool SaveSnapshotPng(HWND hwnd, bool clientOnly, const std::string& path) {
  WindowImage img;
  // The file is not opened when the snapshot fails, and a window with no area gives false through
  // SaveImagePng.
  return SnapshotWindow(hwnd, clientOnly, &img) && SaveImagePng(img, path);
}

}  // namespace zwin
