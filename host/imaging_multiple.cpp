// The image library's arithmetic of several operands: the weighted average of two images.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/buffer_access.h"
#include "host/internal.h"
#include "zor/errors.h"
#include "zor/imaging.h"
#include "zor/testing.h"

namespace zor::im {
namespace {

std::shared_ptr<const detail::BufferImage> BufferFrom(double value) {
  // The bound is exclusive because from 2^53 on neighbouring integers share a double: 2^53 + 1
  // would arrive as 2^53 and name another object.
  constexpr double kLargestExactId = 9007199254740992.0;  // 2^53
  if (!(value >= 1.0 && value < kLargestExactId) || value != std::floor(value)) return nullptr;
  return detail::LookUpBuffer(static_cast<ZorId>(value));
}

ZorInt64 Refuse(const char16_t* message) {
  ReportFunctionError(u"ArithmeticMultiple", 1, u"Invalid argument.", message);
  return 0;
}

}  // namespace

ZorInt64 ArithmeticMultiple(double source1, double weight1, double source2, double weight2, double divisor,
                            ZorId destination, ZorInt64 operation, ZorInt64) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 102);
  if (operation != kWeightedAverage) return Refuse(u"The operation is not the weighted average (4).");
  // Checked before any buffer is touched, so a refused call leaves the destination as it was.
  if (divisor == 0.0 || !std::isfinite(divisor) || !std::isfinite(weight1) || !std::isfinite(weight2))
    return Refuse(u"The weights and the divisor are finite and the divisor is not 0.");
  const auto a = BufferFrom(source1);
  const auto b = BufferFrom(source2);
  const auto d = detail::LookUpBuffer(destination);
  if (a == nullptr || b == nullptr || d == nullptr) return Refuse(u"An identifier is not an image buffer.");
  // The three images are aligned at their top left corners and only their common area is computed;
  // destination samples outside it keep their values.
  const ZorInt64 w = std::min({a->sizeX, b->sizeX, d->sizeX});
  const ZorInt64 h = std::min({a->sizeY, b->sizeY, d->sizeY});
  std::vector<double> row(static_cast<std::size_t>(w));
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    // Both sources are read whole before the destination is written (they may share samples).
    const std::vector<double> pa = detail::ReadPlane(*a, a->BandFor(band), 0, 0, w, h);
    const std::vector<double> pb = detail::ReadPlane(*b, b->BandFor(band), 0, 0, w, h);
    for (ZorInt64 y = 0; y < h; ++y) {
      for (ZorInt64 x = 0; x < w; ++x) {
        const auto i = static_cast<std::size_t>(y * w + x);
        // Worked in doubles, with conversion to the destination's samples left to WriteRow:
        // samples 10 and 20 with weights 1 and 3 and divisor 4 give 70 / 4 = 17.5.
        row[static_cast<std::size_t>(x)] = (pa[i] * weight1 + pb[i] * weight2) / divisor;
      }
      detail::WriteRow(*d, band, y, 0, w, row.data());
    }
  }
  detail::MarkModified(*d);
  return 1;
}

}  // namespace zor::im
