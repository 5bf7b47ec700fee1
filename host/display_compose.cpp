// The composition of a display into its window: the buffer zoomed and panned, the overlay's
// unkeyed pixels, the attached graphic list on top; and the window side of the displays (the
// backdrop painter, repaints, window lifetime).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/display_access.h"
#include "host/display_state.h"
#include "host/graphics_access.h"
#include "platform/ui/backdrop.h"
#include "platform/ui/gdi.h"
#include "zor/graphics.h"

namespace zor::detail {
namespace {

using zwin::HandleFromValue;

zwin::HWND AsWindow(ZorInt64 window) { return HandleFromValue<zwin::HWND>(static_cast<std::uint64_t>(window)); }

// One axis of the mapping from client pixels to buffer pixels.
struct Axis {
  double pan = 0.0;
  double zoom = 1.0;
  // The buffer pixel that client pixel c shows.
  ZorInt64 Source(ZorInt64 c) const {
    const double at = zoom >= 1.0 ? pan + static_cast<double>(c) / zoom : pan + static_cast<double>(c) * -zoom;
    return static_cast<ZorInt64>(std::floor(at));
  }
  // The client pixel where the centre of buffer pixel p lands.
  ZorInt64 Client(ZorInt64 p) const {
    const double scale = zoom >= 1.0 ? zoom : 1.0 / -zoom;
    return static_cast<ZorInt64>(std::floor((static_cast<double>(p) + 0.5 - pan) * scale));
  }
  // The client pixels [*first, *end) inside [0, clientSize) that show a pixel of [0, size).
  void Shown(ZorInt64 clientSize, ZorInt64 size, ZorInt64* first, ZorInt64* end) const {
    *first = 0;
    *end = 0;
    ZorInt64 c = 0;
    while (c < clientSize && Source(c) < 0) ++c;
    *first = c;
    while (c < clientSize && Source(c) < size) ++c;
    *end = c;
  }
};

std::uint8_t Clamp8(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 255.0) return 255;
  return static_cast<std::uint8_t>(std::round(value));
}

std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
}

// The 0x00RRGGBB of a drawing colour on a display.
std::uint32_t GraphicPixel(double colour, const DisplaySnapshot& snapshot) {
  if (IsDirectColour(colour)) {
    int r = 0, g = 0, b = 0;
    DirectColourParts(colour, &r, &g, &b);
    return Rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
  }
  const std::uint8_t index = Clamp8(colour);
  if (snapshot.colours) {
    const auto& entry = (*snapshot.colours)[index];
    return Rgb(entry[0], entry[1], entry[2]);
  }
  return Rgb(index, index, index);
}

// The composed pixels of a client rectangle.
struct Picture {
  ZorInt64 left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top first
};

// The buffer and the overlay under the sample lock, row by row of the shown rectangle.
void ComposeSamples(const DisplaySnapshot& snapshot, const BufferImage& image, const BufferImage* overlay,
                    const Axis& ax, const Axis& ay, Picture* picture) {
  std::vector<ZorInt64> columns(static_cast<std::size_t>(picture->width));
  for (ZorInt64 u = 0; u < picture->width; ++u) columns[static_cast<std::size_t>(u)] = ax.Source(picture->left + u);
  const ZorInt64 first = columns.front(), span = columns.back() - first + 1;
  std::vector<double> bands[3], marks[3];
  for (auto& b : bands) b.resize(static_cast<std::size_t>(span));
  for (auto& m : marks) m.resize(static_cast<std::size_t>(span));
  const ZorInt64 shownBands = image.bands >= 3 ? 3 : 1;
  const ZorInt64 overlayBands = overlay != nullptr ? std::min<ZorInt64>(overlay->bands, 3) : 0;
  const double key = KeyingValue(snapshot.overlayBands);
  double keyParts[3] = {key, key, key};
  for (ZorInt64 b = 0; b < 3; ++b) keyParts[b] = BandValue(key, b, 3);
  std::lock_guard samples(DisplaySampleMutex());
  for (ZorInt64 v = 0; v < picture->height; ++v) {
    const ZorInt64 y = ay.Source(picture->top + v);
    for (ZorInt64 b = 0; b < shownBands; ++b) ReadRow(image, b, y, first, span, bands[b].data());
    const bool marked = overlay != nullptr && y < overlay->sizeY && first + span <= overlay->sizeX;
    if (marked)
      for (ZorInt64 b = 0; b < overlayBands; ++b) ReadRow(*overlay, b, y, first, span, marks[b].data());
    std::uint32_t* row = picture->pixels.data() + v * picture->width;
    for (ZorInt64 u = 0; u < picture->width; ++u) {
      const auto i = static_cast<std::size_t>(columns[static_cast<std::size_t>(u)] - first);
      std::uint32_t pixel = shownBands == 3 ? Rgb(Clamp8(bands[0][i]), Clamp8(bands[1][i]), Clamp8(bands[2][i]))
                                            : Rgb(Clamp8(bands[0][i]), Clamp8(bands[0][i]), Clamp8(bands[0][i]));
      if (marked) {
        if (overlayBands >= 3) {
          if (marks[0][i] != keyParts[0] || marks[1][i] != keyParts[1] || marks[2][i] != keyParts[2])
            pixel = Rgb(Clamp8(marks[0][i]), Clamp8(marks[1][i]), Clamp8(marks[2][i]));
        } else if (marks[0][i] != key) {
          pixel = GraphicPixel(marks[0][i], snapshot);
        }
      }
      row[u] = pixel;
    }
  }
}

// The records of the list, mapped to client pixels and clipped to the picture.
void ComposeGraphics(const DisplaySnapshot& snapshot, const Axis& ax, const Axis& ay, Picture* picture) {
  if (snapshot.list == 0) return;
  constexpr ZorInt64 kLongest = ZorInt64{1} << 20;
  for (const GraphicRecord& record : GraphicListRecords(snapshot.list)) {
    const std::uint32_t pixel = GraphicPixel(record.colour, snapshot);
    ForEachLinePixel(ax.Client(record.x0) - picture->left, ay.Client(record.y0) - picture->top,
                     ax.Client(record.x1) - picture->left, ay.Client(record.y1) - picture->top, picture->width,
                     picture->height, kLongest,
                     [&](ZorInt64 u, ZorInt64 v) { picture->pixels[static_cast<std::size_t>(v * picture->width + u)] = pixel; });
  }
}

// The picture of a display over the part of the paint rectangle that shows its buffer; false when
// nothing is shown.
bool Compose(ZorId display, ZorInt64 clientWidth, ZorInt64 clientHeight, const zwin::RECT& paint, Picture* picture) {
  DisplaySnapshot snapshot;
  if (!SnapshotDisplay(display, &snapshot) || snapshot.buffer == 0) return false;
  const auto image = LookUpBuffer(snapshot.buffer);
  if (image == nullptr) return false;  // freed: nothing paints from it
  const auto overlay = snapshot.overlay != 0 ? LookUpBuffer(snapshot.overlay) : nullptr;
  const Axis ax{snapshot.panX, snapshot.zoomX}, ay{snapshot.panY, snapshot.zoomY};
  ZorInt64 u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  ax.Shown(clientWidth, image->sizeX, &u0, &u1);
  ay.Shown(clientHeight, image->sizeY, &v0, &v1);
  u0 = std::max<ZorInt64>(u0, paint.left);
  v0 = std::max<ZorInt64>(v0, paint.top);
  u1 = std::min<ZorInt64>(u1, paint.right);
  v1 = std::min<ZorInt64>(v1, paint.bottom);
  if (u1 <= u0 || v1 <= v0) return false;
  picture->left = u0;
  picture->top = v0;
  picture->width = u1 - u0;
  picture->height = v1 - v0;
  picture->pixels.assign(static_cast<std::size_t>(picture->width * picture->height), 0);
  ComposeSamples(snapshot, *image, overlay.get(), ax, ay, picture);
  ComposeGraphics(snapshot, ax, ay, picture);
  return true;
}

void Paint(zwin::HWND hwnd, zwin::HDC dc, const zwin::RECT& paint, void* context) {
  const auto display = static_cast<ZorId>(reinterpret_cast<std::uintptr_t>(context));
  zwin::RECT client{};
  if (!zwin::GetClientRect(hwnd, &client)) return;
  Picture picture;
  if (!Compose(display, client.right, client.bottom, paint, &picture)) return;
  const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
  zwin::HBITMAP bitmap = zwin::CreateBitmap32(width, height, picture.pixels.data());
  zwin::HDC memory = zwin::CreateCompatibleDC(dc);
  zwin::HBITMAP previous = zwin::SelectObject(memory, bitmap);
  zwin::BitBlt(dc, static_cast<int>(picture.left), static_cast<int>(picture.top), width, height, memory, 0, 0,
               zwin::SRCCOPY);
  zwin::SelectObject(memory, previous);
  zwin::DeleteDC(memory);
  zwin::DeleteObject(bitmap);
}

void* AsContext(ZorId display) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(display)); }

}  // namespace

bool WindowExists(ZorInt64 window) { return window != 0 && zwin::IsWindow(AsWindow(window)); }

void InstallDisplayPainter(ZorInt64 window, ZorId display) {
  zwin::SetBackdropPainter(AsWindow(window), &Paint, AsContext(display));
}

void RemoveDisplayPainter(ZorInt64 window, ZorId display) {
  zwin::ClearBackdropPainter(AsWindow(window), &Paint, AsContext(display));
}

void InvalidateWindow(ZorInt64 window) {
  if (WindowExists(window)) zwin::InvalidateRect(AsWindow(window), nullptr, zwin::TRUE);
}

}  // namespace zor::detail
