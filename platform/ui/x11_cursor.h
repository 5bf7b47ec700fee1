// Cursors of the X11 presenter. A cursor made by CreateCursor becomes an X cursor of its own from
// its two planes (Windows rules: AND 0 / XOR 0 black, AND 0 / XOR 1 white, AND 1 / XOR 0
// transparent, AND 1 / XOR 1 inverting). X cursors cannot invert: inverting pixels show black with
// a white outline (their transparent 8-neighbours turn white), so that they stay visible on any
// background. System cursors (IDC_ values) are the nearest glyphs of the X cursor font.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#if ZWIN_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "platform/ui/zwin.h"

namespace zwin {

// The X planes of a cursor: one byte a pixel, rows top first (source 1: the foreground, black;
// mask 1: the pixel is shown).
struct XCursorPlanes {
  int width = 0, height = 0;
  std::vector<std::uint8_t> source, mask;
};
XCursorPlanes XCursorPlanesOf(const CursorData& cursor);

// The cursor-font glyph of a system cursor (IDC_ value); the arrow's for an unknown one.
int CursorFontGlyph(std::uint32_t systemId);

#if ZWIN_HAVE_XCB
// The X cursors made for the layer's cursors, kept until the connection closes.
class CCursorCache {
 public:
  void Open(xcb_connection_t* c, xcb_window_t root);
  void Close(xcb_connection_t* c);
  xcb_cursor_t Get(xcb_connection_t* c, HCURSOR cursor);

 private:
  xcb_cursor_t FromPlanes(xcb_connection_t* c, const CursorData& data);
  xcb_window_t root_ = 0;
  xcb_font_t font_ = 0;
  std::unordered_map<std::uint64_t, xcb_cursor_t> made_;
  xcb_cursor_t hidden_ = 0;
};
#endif

}  // namespace zwin
