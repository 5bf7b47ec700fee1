// The graphic lists and drawing colours of the host stand-in, for the host's own drawing calls
// (segments, text, the display's composition). Not part of the public interface.
#pragma once
#include <cstddef>
#include <mutex>
#include <vector>

#include "host/buffer_access.h"
#include "zor/graphics.h"

namespace zor::detail {

// A graphic list: its records, and where each graphic begins. One drawing call into a list is
// one graphic, however many records it adds (a rectangle adds four sides, a text its pixel runs).
struct GraphicList {
  std::mutex mutex;
  std::vector<GraphicRecord> records;
  std::vector<std::size_t> graphicStarts;  // index of each graphic's first record, ascending
};

// The list behind an identifier; null for what is not a graphic list.
GraphicList* FindGraphicList(ZorId id);
// Appends one graphic (under the list's lock) and tells the displays that show the list.
void AppendGraphic(ZorId listId, GraphicList& list, std::vector<GraphicRecord> records);
// The drawing colour of a graphic context (kDefault: the default context); false for what is not one.
bool DrawingColour(ZorId graphicContext, double* colour);

// Calls pixel(x, y) for every pixel of the integer line from (x0, y0) to (x1, y1), both ends
// included, when the line lies inside the window [0, width) x [0, height) at least in part and is
// no longer than `longest` either way; pixels outside the window are passed over.
template <typename Pixel>
void ForEachLinePixel(ZorInt64 x0, ZorInt64 y0, ZorInt64 x1, ZorInt64 y1, ZorInt64 width, ZorInt64 height,
                      ZorInt64 longest, Pixel pixel) {
  // A line far outside the window is walked only over the part that can reach it.
  if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= width && x1 >= width) || (y0 >= height && y1 >= height))
    return;
  ZorInt64 x = x0, y = y0;
  const ZorInt64 dx = x1 > x ? x1 - x : x - x1, dy = -(y1 > y ? y1 - y : y - y1);
  if (dx > longest || -dy > longest) return;
  const ZorInt64 sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
  ZorInt64 error = dx + dy;
  for (;;) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixel(x, y);
    if (x == x1 && y == y1) break;
    const ZorInt64 twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

// Paints the integer line of a record into an image, clipped to it, its colour resolved per band
// (BandValue).
void PaintRecord(const BufferImage& image, const GraphicRecord& record);

// ---- Colours --------------------------------------------------------------------------------------
// A value with 0x40 in the top byte of its 32-bit integer form is a direct colour 0x40BBGGRR: band
// 0 takes R, band 1 G, band 2 B, and a one-band buffer (or a band beyond the third) takes their
// mean, rounded half away from zero. Any other value is a sample value, the same in every band.
bool IsDirectColour(double value);
double BandValue(double colour, ZorInt64 band, ZorInt64 bands);
// The red, green and blue of a direct colour.
void DirectColourParts(double colour, int* red, int* green, int* blue);

}  // namespace zor::detail
