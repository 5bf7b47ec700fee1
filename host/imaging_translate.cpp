// The translation of the image-processing calls: a sub-pixel shift by bilinear interpolation.
#include <cmath>
#include <memory>
#include <vector>

#include "host/buffer_access.h"
#include "host/internal.h"
#include "zor/imaging.h"
#include "zor/testing.h"

namespace zor::im {

ZorInt64 Translate(ZorId source, ZorId destination, double dx, double dy, ZorInt64 mode) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 134);
  if (mode != kTranslateBilinear || !std::isfinite(dx) || !std::isfinite(dy)) return 0;
  const std::shared_ptr<const detail::BufferImage> s = detail::LookUpBuffer(source);
  const std::shared_ptr<const detail::BufferImage> d = detail::LookUpBuffer(destination);
  if (s == nullptr || d == nullptr) return 0;
  const ZorInt64 w = s->sizeX;
  const ZorInt64 h = s->sizeY;
  // The source position of destination column x is x - dx: taps x0 = floor(x - dx) and x0 + 1
  // with the weight of the second; a weight of 0 reads only the first tap.
  const double fx = std::floor(-dx);
  const double fy = std::floor(-dy);
  const double wx = -dx - fx;
  const double wy = -dy - fy;
  const auto ox = static_cast<ZorInt64>(fx);
  const auto oy = static_cast<ZorInt64>(fy);
  auto inside = [](ZorInt64 first, double weight, ZorInt64 size) {
    if (first < 0 || first >= size) return false;
    return weight == 0.0 || first + 1 < size;
  };
  std::vector<double> row(static_cast<std::size_t>(d->sizeX));
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    const std::vector<double> plane = detail::ReadPlane(*s, s->BandFor(band), 0, 0, w, h);
    auto at = [&plane, w](ZorInt64 x, ZorInt64 y) { return plane[static_cast<std::size_t>(y * w + x)]; };
    for (ZorInt64 y = 0; y < d->sizeY; ++y) {
      const ZorInt64 y0 = y + oy;
      for (ZorInt64 x = 0; x < d->sizeX; ++x) {
        const ZorInt64 x0 = x + ox;
        double value = 0.0;
        if (inside(x0, wx, w) && inside(y0, wy, h)) {
          const ZorInt64 x1 = wx == 0.0 ? x0 : x0 + 1;
          const ZorInt64 y1 = wy == 0.0 ? y0 : y0 + 1;
          const double upper = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
          const double lower = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
          value = upper + (lower - upper) * wy;
        }
        row[static_cast<std::size_t>(x)] = value;
      }
      detail::WriteRow(*d, band, y, 0, d->sizeX, row.data());
    }
  }
  detail::MarkModified(*d);
  return 1;
}

}  // namespace zor::im
