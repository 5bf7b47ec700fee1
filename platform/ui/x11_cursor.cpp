// The X cursors of the layer's cursors.
#include "platform/ui/x11_cursor.h"

#include <cstring>

namespace zwin {

namespace {
// Bits run from the high end of each byte: x = 10 reads byte 1 of the row, shifted right by 5. A
// position past the end of the plane reads as 0, so a short plane yields clear bits instead of an
// overrun.
bool Bit(const std::vector<BYTE>& plane, int stride, int x, int y) {
  std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x / 8);
  return at < plane.size() && (plane[at] >> (7 - x % 8)) & 1;
}
}  // namespace

// Works in two passes: the first settles each pixel from its own AND/XOR pair, the second adds the
// outline around inverting pixels. Pixels that neither pass touches keep mask 0 and stay
// invisible.
XCursorPlanes XCursorPlanesOf(const CursorData& d) {
  XCursorPlanes p;
  p.width = d.width;
  p.height = d.height;
  std::size_t n = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height);
  p.source.assign(n, 0);
  p.mask.assign(n, 0);
  // Rows are padded to whole 16-bit words: a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes.
  const int stride = (d.width + 15) / 16 * 2;
  auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width) + static_cast<std::size_t>(x); };
  // Tests the input planes, not p.mask, so a pixel already whitened for one inverting neighbour
  // still counts as transparent for the next, and black or white image pixels are never
  // overwritten.
  auto transparent = [&](int x, int y) { return Bit(d.andPlane, stride, x, y) && !Bit(d.xorPlane, stride, x, y); };
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      bool a = Bit(d.andPlane, stride, x, y), o = Bit(d.xorPlane, stride, x, y);
      if (a && !o) continue;
      p.mask[at(x, y)] = 1;
      // An inverting pixel (both bits set) lands in the black case here.
      p.source[at(x, y)] = o && !a ? 0 : 1;  // white where XOR alone is set, else black
    }
  // The white outline of the inverting pixels.
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      if (!(Bit(d.andPlane, stride, x, y) && Bit(d.xorPlane, stride, x, y))) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx, ny = y + dy;
          // Neighbours outside the image are dropped, so an inverting pixel on the border has no
          // outline on that side. The centre (dx = dy = 0) is inverting itself and fails the
          // transparent test.
          if (nx < 0 || ny < 0 || nx >= d.width || ny >= d.height || !transparent(nx, ny)) continue;
          p.mask[at(nx, ny)] = 1;
          p.source[at(nx, ny)] = 0;
        }
    }
  return p;
}

// Each number is the even index of a shape in the cursor font; its mask is the next glyph, which
// Get relies on. IDC_ARROW has no case and takes the default.
int CursorFontGlyph(std::uint32_t id) {
  switch (id) {
    case IDC_IBEAM: return 152;       // xterm
    case IDC_WAIT: case IDC_APPSTARTING: return 150;  // watch
    case IDC_CROSS: return 34;        // crosshair
    case IDC_UPARROW: return 114;     // sb_up_arrow
    case IDC_SIZENWSE: return 14;     // bottom_right_corner
    case IDC_SIZENESW: return 12;     // bottom_left_corner
    case IDC_SIZEWE: return 108;      // sb_h_double_arrow
    case IDC_SIZENS: return 116;      // sb_v_double_arrow
    case IDC_SIZEALL: return 52;      // fleur
    case IDC_NO: return 24;           // circle
    case IDC_HAND: return 60;         // hand2
    default: return 68;               // left_ptr
  }
}

#if ZWIN_HAVE_XCB
// Must run before Get, which needs root_ to create pixmaps and font_ for system cursors. The 6 is
// the length of the font name.
void CCursorCache::Open(xcb_connection_t* c, xcb_window_t root) {
  root_ = root;
  font_ = xcb_generate_id(c);
  xcb_open_font(c, font_, 6, "cursor");
}

// Needs the connection still open. Clearing the ids and the map keeps a second Close from freeing
// anything twice.
void CCursorCache::Close(xcb_connection_t* c) {
  for (auto& [h, x] : made_) xcb_free_cursor(c, x);
  if (hidden_) xcb_free_cursor(c, hidden_);
  if (font_) xcb_close_font(c, font_);
  made_.clear();
  hidden_ = 0;
  font_ = 0;
}

xcb_cursor_t CCursorCache::FromPlanes(xcb_connection_t* c, const CursorData& data) {
  XCursorPlanes planes = XCursorPlanesOf(data);
  auto w = static_cast<std::uint16_t>(planes.width), h = static_cast<std::uint16_t>(planes.height);
  xcb_pixmap_t pix[2] = {xcb_generate_id(c), xcb_generate_id(c)};
  xcb_gcontext_t gc = xcb_generate_id(c);
  for (int k = 0; k < 2; ++k) {
    xcb_create_pixmap(c, 1, pix[k], root_, w, h);
    // A graphics context fits drawables of the same root and depth, so this one, made once the
    // first pixmap exists, serves both 1-bit pixmaps.
    if (k == 0) xcb_create_gc(c, gc, pix[0], 0, nullptr);
    std::uint32_t zero = 0, one = 1;
    // A new pixmap has undefined contents, so it is filled with 0 before the set pixels are drawn
    // with 1.
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &zero);
    xcb_rectangle_t all{0, 0, w, h};
    xcb_poly_fill_rectangle(c, pix[k], gc, 1, &all);
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &one);
    const std::vector<std::uint8_t>& plane = k == 0 ? planes.source : planes.mask;
    std::vector<xcb_point_t> points;
    for (int y = 0; y < planes.height; ++y)
      for (int x = 0; x < planes.width; ++x)
        if (plane[static_cast<std::size_t>(y) * planes.width + x])
          points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
    // X requests have a maximum length, so points go out in batches: 5000 points become 4096 and
    // 904.
    for (std::size_t i = 0; i < points.size(); i += 4096)
      xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, pix[k], gc, static_cast<std::uint32_t>(std::min<std::size_t>(4096, points.size() - i)),
                     points.data() + i);
  }
  xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_create_cursor(c, cursor, pix[0], pix[1], 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, static_cast<std::uint16_t>(data.hotX),
                    static_cast<std::uint16_t>(data.hotY));
  // The server lets the pixmaps go as soon as the cursor is created; only the cursor id has to be
  // kept.
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pix[0]);
  xcb_free_pixmap(c, pix[1]);
  return cursor;
}

xcb_cursor_t CCursorCache::Get(xcb_connection_t* c, HCURSOR cursor) {
  if (!cursor) {  // SetCursor(null) hides the pointer
    if (!hidden_) {
      CursorData none;
      none.width = none.height = 1;
      // One row of a 1-pixel image takes 2 bytes. AND 1 with XOR 0 leaves the mask empty, so
      // nothing is drawn.
      none.andPlane.assign(2, 0xFF);
      none.xorPlane.assign(2, 0);
      hidden_ = FromPlanes(c, none);
    }
    return hidden_;
  }
  if (auto it = made_.find(HandleValue(cursor)); it != made_.end()) return it->second;
  CursorData data;
  // Returns before made_ is written, so the arrow is not cached under a handle that has no data.
  if (!GetCursorData(cursor, &data)) return Get(c, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
  xcb_cursor_t x;
  if (data.andPlane.empty() || data.width <= 0 || data.height <= 0) {
    x = xcb_generate_id(c);
    auto glyph = static_cast<std::uint16_t>(CursorFontGlyph(data.systemId));
    // Source and mask come from the same font: glyph 152 is masked by 153.
    xcb_create_glyph_cursor(c, x, font_, font_, glyph, static_cast<std::uint16_t>(glyph + 1), 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  } else {
    x = FromPlanes(c, data);
  }
  made_[HandleValue(cursor)] = x;
  return x;
}
#endif

}  // namespace zwin
