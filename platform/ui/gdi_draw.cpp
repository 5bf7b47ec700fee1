// The drawing calls: rectangles, lines and pens, ellipses, polygons and paths, block transfers,
// edges, frame controls and the focus rectangle.
#include <cmath>
#include <cstdlib>

#include "platform/ui/gdi_state.h"

namespace zwin {
using namespace gdi;

namespace {
// A selected pen resolved once for a drawing call. It starts as null, so a failed lookup draws no
// line at all.
struct Pen {
  bool null = true;
  int style = PS_SOLID;
  int width = 1;
  std::uint32_t colour = 0xFF000000u;
};

// Looks up the context's pen. A handle that no longer names a pen and a PS_NULL pen both answer
// the null pen; a width of 0 or less becomes 1, so later code can rely on at least one pixel.
Pen PenOf(const Dc& d) {
  Pen p;
  const GdiObject* o = FindObject(HandleValue(d.state.pen), ObjectKind::kPen);
  if (!o || o->pen.lopnStyle == PS_NULL) return p;
  p.null = false;
  p.style = static_cast<int>(o->pen.lopnStyle);
  p.width = std::max<int>(o->pen.lopnWidth.x, 1);
  p.colour = Resolve(d, o->pen.lopnColor);
  return p;
}

// One pixel of a pen's run (surface coordinates): the pattern decides between the pen's colour, the
// background colour (OPAQUE gaps) or nothing.
void PenPixel(Dc& d, const Pen& pen, int x, int y, int& phase) {
  // PS_DOT alternates single pixels; every other non-solid style runs six on and two off: phases
  // 0..5 draw, 6 and 7 are the gap, 8 draws again.
  bool on = pen.style == PS_SOLID || (pen.style == PS_DOT ? phase % 2 == 0 : phase % 8 < 6);
  // The count advances before the early return, so a transparent gap still takes its place in the
  // pattern.
  ++phase;
  if (!on && d.state.bkMode == TRANSPARENT) return;
  std::uint32_t c = on ? pen.colour : Resolve(d, d.state.bkColor);
  if (pen.width == 1) {
    PutPixel(d, x, y, c);
  } else {
    // The right and bottom edges are exclusive: width 3 covers x-1..x+1, while an even width leans
    // to the left and top, so width 2 covers x-1..x.
    int a = pen.width / 2;
    FillSurfaceRect(d, RECT{x - a, y - a, x - a + pen.width, y - a + pen.width}, c);
  }
}

// Bresenham from a to b, leaving out b.
void PenLine(Dc& d, const Pen& pen, POINT a, POINT b, int& phase) {
  // dy is kept negative, so err balances both axes in one number. From (0,0) to (4,2), dx is 4, dy
  // is -2 and err starts at 2; the pixels are (0,0), (1,1), (2,1) and (3,2).
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x, y = a.y;
  // Leaving out b lets the next line of a run start there without drawing the joint twice. A line
  // whose ends are equal draws nothing.
  while (x != b.x || y != b.y) {
    PenPixel(d, pen, x, y, phase);
    // Both tests must use the same doubled error, taken before either changes err; when both hold,
    // the step is diagonal.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// The frame of a rectangle (surface coordinates, r exclusive), clockwise from its top-left pixel.
template <class F>
void ForFramePixels(const RECT& r, F f) {
  // Each frame pixel is visited exactly once, corners included: a 3 by 3 rectangle gives 3 + 2 + 2
  // + 1 = 8 calls. The dot count depends on this, and so does DrawFocusRect, where a second XOR
  // would undo the first.
  if (IsEmpty(r)) return;
  for (LONG x = r.left; x < r.right; ++x) f(x, r.top);
  for (LONG y = r.top + 1; y < r.bottom; ++y) f(r.right - 1, y);
  // In a rectangle one row high the bottom row is the top row, which is already done.
  if (r.bottom - 1 > r.top)
    for (LONG x = r.right - 2; x >= r.left; --x) f(x, r.bottom - 1);
  // In a rectangle one column wide the right column has already covered the left one.
  if (r.right - 1 > r.left)
    for (LONG y = r.bottom - 2; y > r.top; --y) f(r.left, y);
}

// A Cairo context on a context's target, clipped, without antialiasing; null when nothing to draw.
cairo_t* BeginCairo(Dc& d) {
  CSurface* s = TargetOf(d);
  if (!s || d.state.clip.empty()) return nullptr;
  // The caller owns this context and must hand it to EndCairo, which destroys it.
  cairo_t* cr = cairo_create(s->Cairo());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  ApplyClip(d, cr);
  return cr;
}

// Only the red, green and blue bytes are used; the alpha byte is ignored and the source is opaque.
void SetColour(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgb(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}

// Ends what BeginCairo began. The change is reported per clip rectangle, cut to the touched area,
// so pixels that clipping kept untouched are not announced.
void EndCairo(Dc& d, cairo_t* cr, RECT touched) {
  cairo_destroy(cr);
  for (const RECT& c : d.state.clip) NoteChanged(d, Intersect(c, touched));
}

// Fills and strokes figures of surface points (pixel centres) with the context's brush and pen.
void FillAndStroke(Dc& d, const std::vector<std::vector<POINT>>& figures, bool fill, bool stroke) {
  cairo_t* cr = BeginCairo(d);
  if (!cr) return;
  RECT box{};
  // Builds the path anew for each use, because cairo_fill and cairo_stroke both consume the
  // current path. The half pixel added to each point moves it from the pixel's corner to its
  // centre.
  auto addPath = [&] {
    cairo_new_path(cr);
    for (const auto& f : figures) {
      if (f.empty()) continue;
      cairo_move_to(cr, f[0].x + 0.5, f[0].y + 0.5);
      for (std::size_t i = 1; i < f.size(); ++i) cairo_line_to(cr, f[i].x + 0.5, f[i].y + 0.5);
      cairo_close_path(cr);
      for (POINT p : f) box = Union(box, RECT{p.x - 1, p.y - 1, p.x + 2, p.y + 2});
    }
  };
  std::optional<std::uint32_t> brush = BrushColour(d, d.state.brush);
  if (fill && brush) {
    addPath();
    // The rule matters where figures overlap: of two nested squares drawn in the same direction,
    // WINDING fills the inner one too, while ALTERNATE leaves it as a hole.
    cairo_set_fill_rule(cr, d.state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    SetColour(cr, *brush);
    cairo_fill(cr);
  }
  // The stroke comes after the fill so that the outline lies on top of the brush colour.
  Pen pen = PenOf(d);
  if (stroke && !pen.null) {
    addPath();
    SetColour(cr, pen.colour);
    cairo_set_line_width(cr, pen.width);
    // Cairo counts these dots itself, so figures drawn here neither read nor advance the context's
    // dotPhase.
    if (pen.style == PS_DOT) {
      const double dash[2] = {1.0, 1.0};
      cairo_set_dash(cr, dash, 2, 0);
    }
    cairo_stroke(cr);
  }
  EndCairo(d, cr, box);
}

std::vector<POINT> ToSurfacePoints(const Dc& d, const POINT* points, int count) {
  std::vector<POINT> out;
  for (int i = 0; i < count; ++i) out.push_back(ToSurface(d, points[i]));
  return out;
}

// The common entry of the drawing calls: takes the shared lock, finds the context and runs f while
// the lock is held. The Dc reference is meant for f alone and must not be kept after it returns. A
// bad handle sets the last error and answers FALSE without running f.
template <class F>
BOOL Draw(HDC dc, F f) {
  std::lock_guard lock(S().mutex);
  Dc* d = FindDc(dc);
  if (!d) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return f(*d);
}

std::uint32_t SysArgb(int index) { return Argb(GetSysColor(index)); }

// The end of a run is exclusive, here and in VLine: x0 = 2 and x1 = 5 colour columns 2, 3 and 4.
void HLine(Dc& d, LONG x0, LONG x1, LONG y, std::uint32_t c) { FillSurfaceRect(d, RECT{x0, y, x1, y + 1}, c); }
void VLine(Dc& d, LONG x, LONG y0, LONG y1, std::uint32_t c) { FillSurfaceRect(d, RECT{x, y0, x + 1, y1}, c); }

// One ring of an edge: top and left in one colour, bottom and right in the other.
void EdgeRing(Dc& d, const RECT& r, std::uint32_t topLeft, std::uint32_t bottomRight, UINT sides) {
  // Bottom and right are drawn last, so with all sides asked for, the top-right and bottom-left
  // corner pixels take the bottomRight colour.
  if (IsEmpty(r)) return;
  if (sides & BF_TOP) HLine(d, r.left, r.right, r.top, topLeft);
  if (sides & BF_LEFT) VLine(d, r.left, r.top, r.bottom, topLeft);
  if (sides & BF_BOTTOM) HLine(d, r.left, r.right, r.bottom - 1, bottomRight);
  if (sides & BF_RIGHT) VLine(d, r.right - 1, r.top, r.bottom, bottomRight);
}

// Moves in only the sides named in the flags: {0, 0, 10, 10} with BF_LEFT | BF_TOP and n = 2
// becomes {2, 2, 10, 10}.
RECT Inset(const RECT& r, UINT sides, int n) {
  return {r.left + ((sides & BF_LEFT) ? n : 0), r.top + ((sides & BF_TOP) ? n : 0),
          r.right - ((sides & BF_RIGHT) ? n : 0), r.bottom - ((sides & BF_BOTTOM) ? n : 0)};
}

// Draws an edge in surface coordinates and answers how many rings it drew.
int DrawEdgeSurface(Dc& d, const RECT& r, UINT edge, UINT flags) {
  UINT sides = flags & BF_RECT;
  int rings = 0;
  RECT at = r;
  // Flat and mono edges use one colour per ring on all sides, and BF_MONO wins when both flags are
  // set. Mask 0x3 holds the two outer-ring bits and 0xC the two inner ones; the comma chains keep
  // the drawing, the inset and the count together under each test.
  if (flags & (BF_FLAT | BF_MONO)) {
    std::uint32_t c = (flags & BF_MONO) ? SysArgb(COLOR_WINDOWFRAME) : SysArgb(COLOR_3DSHADOW);
    if (edge & 0x3) EdgeRing(d, at, c, c, sides), at = Inset(at, sides, 1), ++rings;
    if (edge & 0xC) {
      std::uint32_t inner = (flags & BF_MONO) ? SysArgb(COLOR_WINDOW) : SysArgb(COLOR_3DFACE);
      EdgeRing(d, at, inner, inner, sides), at = Inset(at, sides, 1), ++rings;
    }
  } else {
    // When both the raised and the sunken bit of a ring are set, raised wins.
    if (edge & BDR_RAISEDOUTER) {
      EdgeRing(d, at, SysArgb(COLOR_3DLIGHT), SysArgb(COLOR_3DDKSHADOW), sides);
    } else if (edge & BDR_SUNKENOUTER) {
      EdgeRing(d, at, SysArgb(COLOR_3DSHADOW), SysArgb(COLOR_3DHILIGHT), sides);
    }
    // The rectangle shrinks only if an outer ring was drawn; with inner bits alone, the inner ring
    // lies on the rectangle's own border.
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) at = Inset(at, sides, 1), ++rings;
    if (edge & BDR_RAISEDINNER) {
      EdgeRing(d, at, SysArgb(COLOR_3DHILIGHT), SysArgb(COLOR_3DSHADOW), sides);
    } else if (edge & BDR_SUNKENINNER) {
      EdgeRing(d, at, SysArgb(COLOR_3DDKSHADOW), SysArgb(COLOR_3DLIGHT), sides);
    }
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) at = Inset(at, sides, 1), ++rings;
  }
  // The middle is what remains inside the rings drawn above, so this must follow the insets.
  if (flags & BF_MIDDLE) FillSurfaceRect(d, at, SysArgb(COLOR_3DFACE));
  return rings;
}

// A solid triangle pointing in a direction, centred in a rectangle (surface coordinates).
void Arrow(Dc& d, const RECT& r, UINT direction, std::uint32_t c) {
  int w = r.right - r.left, h = r.bottom - r.top;
  // For a 16 by 16 button n is (16 + 2) / 4 = 4, so a downward arrow has rows 7, 5, 3 and 1 pixels
  // wide. Tiny buttons still get two rows.
  int n = std::max(2, (std::min(w, h) + 2) / 4);  // rows of the triangle
  int cx = r.left + w / 2, cy = r.top + h / 2;
  for (int i = 0; i < n; ++i) {
    // Shrinks from n - 1 to 0 for arrows whose base is drawn first (down, right); up and left
    // start at the tip and widen with i instead.
    int half = n - 1 - i;
    switch (direction) {
      case DFCS_SCROLLDOWN: HLine(d, cx - half, cx + half + 1, cy - n / 2 + i, c); break;
      case DFCS_SCROLLUP: HLine(d, cx - i, cx + i + 1, cy - n / 2 + i, c); break;
      case DFCS_SCROLLRIGHT: VLine(d, cx - n / 2 + i, cy - half, cy + half + 1, c); break;
      default: VLine(d, cx - n / 2 + i, cy - i, cy + i + 1, c); break;
    }
  }
}

void SizeGrip(Dc& d, const RECT& r) {
  // Three diagonal pairs of light and shadow lines towards the bottom-right corner.
  for (int k = 0; k < 3; ++k) {
    // The offsets are 2, 6 and 10, so the highlight diagonals are 3, 7 and 11 pixels long, each
    // running from the right edge down to the bottom edge. Two shadow pixels follow to the right
    // of each highlight pixel.
    int off = 4 * k + 2;
    for (int i = 0; i < off + 1; ++i) {
      PutPixel(d, r.right - 1 - i, r.bottom - 1 - off + i, SysArgb(COLOR_3DHILIGHT));
      PutPixel(d, r.right - i, r.bottom - 1 - off + i, SysArgb(COLOR_3DSHADOW));
      PutPixel(d, r.right + 1 - i, r.bottom - 1 - off + i, SysArgb(COLOR_3DSHADOW));
    }
  }
}

void CloseGlyph(Dc& d, const RECT& r, std::uint32_t c) {
  int w = r.right - r.left, h = r.bottom - r.top;
  // The cross is a little under half the shorter side and at least 4 rows: in a 14 by 14 box n is
  // 6 and the glyph starts 4 pixels in. Each row draws a two-pixel piece of both strokes.
  int n = std::max(4, std::min(w, h) / 2 - 1);
  int x0 = r.left + (w - n) / 2, y0 = r.top + (h - n) / 2;
  for (int i = 0; i < n; ++i) {
    FillSurfaceRect(d, RECT{x0 + i, y0 + i, x0 + i + 2, y0 + i + 1}, c);
    FillSurfaceRect(d, RECT{x0 + n - 2 - i, y0 + i, x0 + n - i, y0 + i + 1}, c);
  }
}
}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  return Draw(dc, [&](Dc& d) {
    // The brush is a parameter here, not the selected one, so it is put into the state just while
    // Record looks at the context, then the selected brush is put back.
    HBRUSH keep = d.state.brush;
    d.state.brush = brush;
    Record(d, "FillRect", {rect->left, rect->top, rect->right, rect->bottom});
    d.state.brush = keep;
    if (auto c = BrushColour(d, brush)) FillSurfaceRect(d, ToSurface(d, *rect), *c);
    return TRUE;
  });
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  return Draw(dc, [&](Dc& d) {
    Record(d, "FrameRect", {rect->left, rect->top, rect->right, rect->bottom});
    auto c = BrushColour(d, brush);
    // A brush without a colour leaves the pixels alone, but the call still succeeds.
    if (!c) return TRUE;
    RECT r = ToSurface(d, *rect);
    if (IsEmpty(r)) return TRUE;
    HLine(d, r.left, r.right, r.top, *c);
    HLine(d, r.left, r.right, r.bottom - 1, *c);
    VLine(d, r.left, r.top, r.bottom, *c);
    VLine(d, r.right - 1, r.top, r.bottom, *c);
    return TRUE;
  });
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  return Draw(dc, [&](Dc& d) {
    // Inside a path the rectangle only becomes a closed figure in logical coordinates. Its corners
    // are pixel positions, hence right - 1 and bottom - 1 for the last column and row.
    if (d.inPath) {
      d.path.push_back({{{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}}, true});
      return TRUE;
    }
    Record(d, "Rectangle", {left, top, right, bottom});
    // Swapped corners are put in order first, so the insets below always go inwards.
    RECT r = ToSurface(d, RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    Pen pen = PenOf(d);
    std::optional<std::uint32_t> brush = BrushColour(d, d.state.brush);
    if (pen.null) {
      if (brush) FillSurfaceRect(d, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, *brush);
      return TRUE;
    }
    // The brush fills only what the pen leaves free: Rectangle(0, 0, 10, 10) with a one-pixel pen
    // fills columns 1..8.
    if (brush) FillSurfaceRect(d, RECT{r.left + pen.width, r.top + pen.width, r.right - pen.width, r.bottom - pen.width}, *brush);
    // The pattern starts afresh for each rectangle but runs on from ring to ring, since all rings
    // share this count.
    int phase = 0;
    Pen one = pen;
    one.width = 1;
    // A wide pen is drawn as nested one-pixel rings going inwards, which keeps it inside the
    // figure; the copy with width 1 stops PenPixel from widening each pixel again. Rings that no
    // longer fit are empty and draw nothing.
    for (int k = 0; k < pen.width; ++k)
      ForFramePixels(RECT{r.left + k, r.top + k, r.right - k, r.bottom - k},
                     [&](LONG x, LONG y) { PenPixel(d, one, x, y, phase); });
    return TRUE;
  });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  return Draw(dc, [&](Dc& d) {
    Record(d, "Ellipse", {left, top, right, bottom});
    RECT r = ToSurface(d, RECT{left, top, right, bottom});
    cairo_t* cr = BeginCairo(d);
    if (!cr) return TRUE;
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
    Pen pen = PenOf(d);
    // Sets an ellipse path shrunk by inset on every side, or answers false when no radius is left.
    // The scaling is undone before returning; otherwise it would distort the width of the stroke
    // that follows.
    auto ellipse = [&](double inset) {
      cairo_new_path(cr);
      if (rx - inset <= 0 || ry - inset <= 0) return false;
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_scale(cr, rx - inset, ry - inset);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr);
      return true;
    };
    if (auto brush = BrushColour(d, d.state.brush); brush && ellipse(pen.null ? 0.5 : 0.0)) {
      SetColour(cr, *brush);
      cairo_fill(cr);
    }
    // The stroke is centred on its path, so the path moves in by half the pen width to keep the
    // outer edge on the box: with a radius of 5 and a pen of 2, the path has radius 4 and the
    // stroke covers 3 to 5.
    if (!pen.null && ellipse(pen.width / 2.0)) {
      SetColour(cr, pen.colour);
      cairo_set_line_width(cr, pen.width);
      cairo_stroke(cr);
    }
    EndCairo(d, cr, r);
    return TRUE;
  });
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  return Draw(dc, [&](Dc& d) {
    if (d.inPath) {
      // The points are copied, so the caller's array need not outlive the call.
      d.path.push_back({std::vector<POINT>(points, points + count), true});
      return TRUE;
    }
    std::vector<int> args;
    for (int i = 0; i < count; ++i) args.insert(args.end(), {points[i].x, points[i].y});
    Record(d, "Polygon", std::move(args));
    FillAndStroke(d, {ToSurfacePoints(d, points, count)}, true, true);
    return TRUE;
  });
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  return Draw(dc, [&](Dc& d) {
    if (previous) *previous = d.state.current;
    d.state.current = {x, y};
    // A move starts a new dotted run; the LineTo calls after it continue the count.
    d.state.dotPhase = 0;
    // Inside a path a move opens a new figure, to which the next LineTo calls add their points.
    if (d.inPath) d.path.push_back({{{x, y}}, false});
    Record(d, "MoveToEx", {x, y});
    return TRUE;
  });
}

BOOL LineTo(HDC dc, int x, int y) {
  return Draw(dc, [&](Dc& d) {
    POINT from = d.state.current;
    // The position moves even when nothing is drawn, as with a null pen or inside a path.
    d.state.current = {x, y};
    if (d.inPath) {
      // With no open figure to extend, at the start of a path or after a Rectangle or Polygon, a
      // new one begins at the old position.
      if (d.path.empty() || d.path.back().closed) d.path.push_back({{from}, false});
      d.path.back().points.push_back({x, y});
      return TRUE;
    }
    Record(d, "LineTo", {x, y});
    Pen pen = PenOf(d);
    // The phase is passed by reference so the pattern runs around corners: after a dotted line
    // from (0,0) to (3,0) the next LineTo starts at phase 3, a gap.
    if (!pen.null) PenLine(d, pen, ToSurface(d, from), ToSurface(d, POINT{x, y}), d.state.dotPhase);
    return TRUE;
  });
}

BOOL BeginPath(HDC dc) {
  return Draw(dc, [](Dc& d) {
    // Starting a path discards the figures of any earlier one.
    d.inPath = true;
    d.path.clear();
    return TRUE;
  });
}

BOOL EndPath(HDC dc) {
  return Draw(dc, [](Dc& d) {
    // Ending fails when no path is open. After a successful end the figures stay in the context
    // until they are rendered or a new path begins.
    if (!d.inPath) return FALSE;
    d.inPath = false;
    return TRUE;
  });
}

namespace {
BOOL RenderPath(HDC dc, const char* call, bool fill, bool stroke) {
  return Draw(dc, [&](Dc& d) {
    // The path must be closed with EndPath first; until then the call fails and the figures are
    // kept.
    if (d.inPath) return FALSE;
    std::vector<std::vector<POINT>> figures;
    std::vector<int> args;
    for (const PathFigure& f : d.path) {
      std::vector<POINT> pts;
      for (POINT p : f.points) {
        pts.push_back(ToSurface(d, p));
        // The record holds the logical points of all figures in one flat list, without marking
        // where a figure ends.
        args.insert(args.end(), {p.x, p.y});
      }
      figures.push_back(std::move(pts));
    }
    Record(d, call, std::move(args));
    FillAndStroke(d, figures, fill, stroke);
    // Rendering uses the path up: a second call succeeds but finds no figures to draw.
    d.path.clear();
    return TRUE;
  });
}
}  // namespace

BOOL StrokeAndFillPath(HDC dc) { return RenderPath(dc, "StrokeAndFillPath", true, true); }
BOOL StrokePath(HDC dc) { return RenderPath(dc, "StrokePath", false, true); }
BOOL FillPath(HDC dc) { return RenderPath(dc, "FillPath", true, false); }

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  COLORREF out = CLR_INVALID;
  Draw(dc, [&](Dc& d) {
    POINT p = ToSurface(d, POINT{x, y});
    std::uint32_t c = Resolve(d, color);
    PutPixel(d, p.x, p.y, c);
    // Answers the colour as resolved for the context, which may differ from the form passed in,
    // such as a palette index. A bad handle leaves CLR_INVALID.
    out = RgbOf(c);
    return TRUE;
  });
  return out;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  COLORREF out = CLR_INVALID;
  Draw(dc, [&](Dc& d) {
    POINT p = ToSurface(d, POINT{x, y});
    CSurface* s = TargetOf(d);
    // Reading is limited by the context's bounds, not by its clip region, so a pixel that drawing
    // could not change can still be read.
    if (!s || p.x < d.bounds.left || p.y < d.bounds.top || p.x >= d.bounds.right || p.y >= d.bounds.bottom) return FALSE;
    s->BeginDirect();
    out = RgbOf(s->Row(p.y)[p.x]);
    return TRUE;
  });
  return out;
}

namespace {
// The raster operations that need no source, shared by PatBlt and BitBlt. The XOR ones undo
// themselves when repeated on the same area.
BOOL PatternOp(Dc& d, RECT r, DWORD rop) {
  switch (rop) {
    case PATCOPY:
      if (auto c = BrushColour(d, d.state.brush)) FillSurfaceRect(d, r, *c);
      return TRUE;
    case PATINVERT:
      if (auto c = BrushColour(d, d.state.brush)) XorSurfaceRect(d, r, *c);
      return TRUE;
    case DSTINVERT: XorSurfaceRect(d, r, 0xFFFFFF); return TRUE;
    case BLACKNESS: FillSurfaceRect(d, r, 0xFF000000u); return TRUE;
    case WHITENESS: FillSurfaceRect(d, r, 0xFFFFFFFFu); return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
}
}  // namespace

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  return Draw(dc, [&](Dc& d) {
    Record(d, "PatBlt", {x, y, width, height}, rop);
    return PatternOp(d, ToSurface(d, RECT{x, y, x + width, y + height}), rop);
  });
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  return Draw(dst, [&](Dc& d) {
    Record(d, "BitBlt", {x, y, width, height, srcX, srcY}, rop);
    RECT to = ToSurface(d, RECT{x, y, x + width, y + height});
    // Every other operation ignores the source, so src may be null for them.
    if (rop != SRCCOPY) return PatternOp(d, to, rop);
    Dc* s = FindDc(src);
    CSurface* from = s ? TargetOf(*s) : nullptr;
    CSurface* target = TargetOf(d);
    if (!from || !target) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    POINT sp = ToSurface(*s, POINT{srcX, srcY});
    // Read the source block first (source and destination may be one surface).
    from->BeginDirect();
    // A negative width or height counts as 0 and gives an empty block.
    std::vector<std::uint32_t> block(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0));
    std::vector<bool> valid(block.size(), false);
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        int sx = sp.x + i, sy = sp.y + j;
        // Source pixels outside the source's bounds stay marked invalid, and the destination keeps
        // its own pixels there.
        if (sx < s->bounds.left || sy < s->bounds.top || sx >= s->bounds.right || sy >= s->bounds.bottom) continue;
        block[static_cast<std::size_t>(j) * width + i] = from->Row(sy)[sx];
        valid[static_cast<std::size_t>(j) * width + i] = true;
      }
    target->BeginDirect();
    for (const RECT& c : d.state.clip) {
      RECT p = Intersect(to, c);
      if (IsEmpty(p)) continue;
      for (LONG yy = p.top; yy < p.bottom; ++yy)
        for (LONG xx = p.left; xx < p.right; ++xx) {
          // The index counts from the unclipped destination corner, so clipping does not shift the
          // image: with to.left at 5 and a clip starting at 8, the first pixel written in a row
          // comes from source column 3 of the block.
          std::size_t k = static_cast<std::size_t>(yy - to.top) * width + (xx - to.left);
          if (valid[k]) target->Row(yy)[xx] = block[k];
        }
      NoteChanged(d, p);
    }
    target->EndDirect();
    return TRUE;
  });
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  if (!rect) return FALSE;
  return Draw(dc, [&](Dc& d) {
    // Packs both values into one record field, the edge in the high half: EDGE_RAISED with BF_RECT
    // gives 0x0005000F.
    Record(d, "DrawEdge", {rect->left, rect->top, rect->right, rect->bottom}, (edge << 16) | (flags & 0xFFFF));
    int rings = DrawEdgeSurface(d, ToSurface(d, *rect), edge, flags);
    // Hands back the caller's logical rectangle without the rings: {0, 0, 100, 20} with
    // EDGE_SUNKEN on all sides becomes {2, 2, 98, 18}.
    if (flags & BF_ADJUST) *rect = Inset(*rect, flags & BF_RECT, rings);
    return TRUE;
  });
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
  if (!rect) return FALSE;
  return Draw(dc, [&](Dc& d) {
    Record(d, "DrawFrameControl", {rect->left, rect->top, rect->right, rect->bottom}, (type << 16) | (state & 0xFFFF));
    RECT r = ToSurface(d, *rect);
    bool pushed = state & DFCS_PUSHED;
    // The size grip has no button edge, so it is finished here, before the frame is drawn.
    if (type == DFC_SCROLL && (state & 0xF) == DFCS_SCROLLSIZEGRIP) {
      FillSurfaceRect(d, r, SysArgb(COLOR_3DFACE));
      SizeGrip(d, r);
      return TRUE;
    }
    FillSurfaceRect(d, r, SysArgb(COLOR_3DFACE));
    // A pressed scroll button gets one flat shadow ring; other pressed controls get the two-ring
    // sunken edge.
    if (pushed && type == DFC_SCROLL) {
      DrawEdgeSurface(d, r, BDR_SUNKENOUTER, BF_RECT | BF_FLAT);
    } else {
      DrawEdgeSurface(d, r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
    // The glyph moves one pixel right and down with a pressed button, while the frame stays in
    // place.
    RECT glyph = pushed ? RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1} : r;
    bool inactive = state & DFCS_INACTIVE;
    if (type == DFC_SCROLL) {
      UINT dir = state & 0x3;
      // A disabled glyph looks engraved: a highlight copy one pixel further right and down goes
      // first, and the shadow copy then covers most of it. The order matters because the two
      // overlap.
      if (inactive) {
        Arrow(d, RECT{glyph.left + 1, glyph.top + 1, glyph.right + 1, glyph.bottom + 1}, dir, SysArgb(COLOR_3DHILIGHT));
        Arrow(d, glyph, dir, SysArgb(COLOR_3DSHADOW));
      } else {
        Arrow(d, glyph, dir, SysArgb(COLOR_BTNTEXT));
      }
    } else if (type == DFC_CAPTION) {
      if (inactive) CloseGlyph(d, RECT{glyph.left + 1, glyph.top + 1, glyph.right + 1, glyph.bottom + 1}, SysArgb(COLOR_3DHILIGHT));
      CloseGlyph(d, glyph, inactive ? SysArgb(COLOR_3DSHADOW) : SysArgb(COLOR_BTNTEXT));
    }
    return TRUE;
  });
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  return Draw(dc, [&](Dc& d) {
    Record(d, "DrawFocusRect", {rect->left, rect->top, rect->right, rect->bottom});
    int phase = 0;
    ForFramePixels(ToSurface(d, *rect), [&](LONG x, LONG y) {
      // XOR with white on every other frame pixel makes the rectangle removable: a second call
      // with the same rectangle starts at the same phase, hits the same pixels and restores them.
      if (phase++ % 2 == 0) XorSurfaceRect(d, RECT{x, y, x + 1, y + 1}, 0xFFFFFF);
    });
    return TRUE;
  });
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  return Draw(dc, [&](Dc& d) {
    Record(d, "InvertRect", {rect->left, rect->top, rect->right, rect->bottom});
    // Inverting the same rectangle twice brings back the original colours.
    XorSurfaceRect(d, ToSurface(d, *rect), 0xFFFFFF);
    return TRUE;
  });
}

}  // namespace zwin
