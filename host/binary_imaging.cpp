// Binarization and binary morphology of the image-processing library.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/buffer_access.h"
#include "host/internal.h"
#include "zor/imaging.h"
#include "zor/testing.h"

namespace zor::im {
namespace {

using detail::BufferImage;
using Image = std::shared_ptr<const BufferImage>;

// The Otsu level of a histogram of n samples.
ZorInt64 OtsuLevel(const std::array<std::int64_t, 256>& histogram) {
  // Tries each level t as a split into samples up to t and samples above it, and keeps the level
  // with the largest between-class variance. Running sums give both class means without a second
  // pass over the histogram.
  double total = 0.0;
  double sumAll = 0.0;
  for (int i = 0; i < 256; ++i) {
    total += static_cast<double>(histogram[i]);
    sumAll += static_cast<double>(i) * static_cast<double>(histogram[i]);
  }
  ZorInt64 best = 0;
  double bestVariance = 0.0;
  double w0 = 0.0;
  double sum0 = 0.0;
  for (int t = 0; t < 256; ++t) {
    w0 += static_cast<double>(histogram[t]);
    sum0 += static_cast<double>(t) * static_cast<double>(histogram[t]);
    const double w1 = total - w0;
    // A class without samples has no mean, and dividing by its weight would be a division by zero.
    // An image of one single value skips every level this way and answers 0.
    if (w0 == 0.0 || w1 == 0.0) continue;
    const double d = sum0 / w0 - (sumAll - sum0) / w1;
    const double variance = w0 * w1 * d * d;
    // The strict comparison keeps the lowest of equal levels. With 6 samples of 10 and 4 of 200,
    // every t from 10 to 199 gives 6 * 4 * 190 * 190 = 866400, so 10 is the answer.
    if (variance > bestVariance) {
      bestVariance = variance;
      best = t;
    }
  }
  return best;
}

// One pass of 3 x 3 erosion (all) or dilation (any) of a w x h plane of 0 and 1, outside 0.
void MorphologyPass(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, ZorInt64 w, ZorInt64 h,
                    bool erode) {
  for (ZorInt64 y = 0; y < h; ++y) {
    for (ZorInt64 x = 0; x < w; ++x) {
      int count = 0;
      for (ZorInt64 dy = -1; dy <= 1; ++dy) {
        for (ZorInt64 dx = -1; dx <= 1; ++dx) {
          const ZorInt64 u = x + dx;
          const ZorInt64 v = y + dy;
          // Neighbours outside the plane add nothing, so erosion always clears the border: a
          // corner pixel can count at most 4 of the 9 it needs. The planes must be separate, as
          // later pixels still need the old values.
          if (u >= 0 && v >= 0 && u < w && v < h) count += in[static_cast<std::size_t>(v * w + u)];
        }
      }
      out[static_cast<std::size_t>(y * w + x)] = erode ? (count == 9 ? 1 : 0) : (count > 0 ? 1 : 0);
    }
  }
}

ZorInt64 Morphology(ZorId source, ZorId destination, ZorInt64 iterations, ZorInt64 mode, bool erode,
                    double mark = 1.0) {
  // Answers 0 for a mode, iteration count or identifier it cannot use, before the destination is
  // touched.
  if (mode != kMorphologyBinary || iterations < 0) return 0;
  const Image s = detail::LookUpBuffer(source);
  const Image d = detail::LookUpBuffer(destination);
  if (s == nullptr || d == nullptr) return 0;
  // Only the area common to both buffers, from the top left corner, is processed and written.
  const ZorInt64 w = std::min(s->sizeX, d->sizeX);
  const ZorInt64 h = std::min(s->sizeY, d->sizeY);
  // Past w + h passes nothing changes any more.
  const ZorInt64 passes = std::min(iterations, w + h);
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(w * h));
  std::vector<std::uint8_t> next(plane.size());
  std::vector<double> row(static_cast<std::size_t>(w));
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    const std::vector<double> values = detail::ReadPlane(*s, s->BandFor(band), 0, 0, w, h);
    // Any nonzero sample counts as set, so the passes can add up neighbours as 0 and 1.
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = values[i] != 0.0 ? 1 : 0;
    for (ZorInt64 k = 0; k < passes; ++k) {
      MorphologyPass(plane, next, w, h, erode);
      // After the swap the newest result is in plane again, whatever the number of passes; with 0
      // iterations it is simply the source as 0 and 1.
      plane.swap(next);
    }
    for (ZorInt64 y = 0; y < h; ++y) {
      // The mark is applied only on output, so its value never enters the neighbour counts.
      for (ZorInt64 x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = plane[static_cast<std::size_t>(y * w + x)] != 0 ? mark : 0.0;
      detail::WriteRow(*d, band, y, 0, w, row.data());
    }
  }
  detail::MarkModified(*d);
  return 1;
}

}  // namespace

ZorInt64 Binarize(ZorId source, ZorId destination, ZorInt64 mode, double, double) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 1386);
  if (mode != kBinarizeOtsu) return -1;
  const Image s = detail::LookUpBuffer(source);
  const Image d = detail::LookUpBuffer(destination);
  // The histogram has 256 bins indexed by the sample itself, so only 8-bit sources are accepted.
  // Failure is -1 because 0 is a possible level.
  if (s == nullptr || d == nullptr || s->kind != detail::SampleKind::U8) return -1;
  const ZorInt64 w = std::min(s->sizeX, d->sizeX);
  const ZorInt64 h = std::min(s->sizeY, d->sizeY);
  std::array<std::int64_t, 256> histogram{};
  for (ZorInt64 y = 0; y < h; ++y) {
    // The level comes from band 0 alone, though it is then applied to every destination band.
    const auto* p = reinterpret_cast<const std::uint8_t*>(s->Row(0, y));
    for (ZorInt64 x = 0; x < w; ++x) ++histogram[p[x]];
  }
  const ZorInt64 t = OtsuLevel(histogram);
  std::vector<double> row(static_cast<std::size_t>(w));
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    const std::vector<double> values = detail::ReadPlane(*s, s->BandFor(band), 0, 0, w, h);
    for (ZorInt64 y = 0; y < h; ++y) {
      for (ZorInt64 x = 0; x < w; ++x) {
        // Strictly greater matches the split used for the level: at level 10, a sample of 10
        // becomes 0 and one of 200 becomes 1.
        row[static_cast<std::size_t>(x)] = values[static_cast<std::size_t>(y * w + x)] > static_cast<double>(t) ? 1.0 : 0.0;
      }
      detail::WriteRow(*d, band, y, 0, w, row.data());
    }
  }
  detail::MarkModified(*d);
  return t;
}

ZorInt64 Erode(ZorId source, ZorId destination, ZorInt64 iterations, ZorInt64 mode) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 126);
  return Morphology(source, destination, iterations, mode, true);
}

ZorInt64 Dilate(ZorId source, ZorId destination, ZorInt64 iterations, ZorInt64 mode) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 105);
  return Morphology(source, destination, iterations, mode, false);
}

ZorInt64 DilateMarks(ZorId source, ZorId destination, ZorInt64 iterations, ZorInt64 mode) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 110);
  // Same growth as Dilate, but set pixels are written as 255 and not 1.
  return Morphology(source, destination, iterations, mode, false, 255.0);
}

}  // namespace zor::im
