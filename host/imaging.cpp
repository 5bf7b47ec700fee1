/*
 * Carries out image operations on buffers named by identifiers: arithmetic, resizing, warping,
 * clipping, shifting, gradients, kernel filtering, comparison and maximum search. The pixel
 * operations look up their buffers, answer 0 before writing anything when an argument is refused,
 * and otherwise write the destination, mark it modified and answer 1. Several first offer the work
 * to a Typed routine and fall back to a general loop that handles samples as doubles. That loop
 * copies a source band before writing the matching destination band. Measurements go through a
 * result object instead: AllocateResult makes it for one kind, CountDifferences or
 * ComputeStatistics fills it, GetResult reads it and FreeResult releases it.
 */
#include "zor/imaging.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "host/buffer_access.h"
#include "host/imaging_typed.h"
#include "host/internal.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace zor::im {
namespace {

using detail::BufferImage;
using Image = std::shared_ptr<const BufferImage>;

constexpr double kLargestExactId = 9007199254740992.0;  // 2^53

// The buffer named by an identifier that travelled as a double.
Image BufferFromDouble(double value) {
  // The range test is written as a negated conjunction so that NaN, which fails both comparisons,
  // is refused too. 2^53 itself is excluded because 2^53 + 1 rounds to the same double, so that
  // value no longer names one identifier. A fraction such as 3.5 is refused rather than truncated
  // to 3.
  if (!(value >= 1.0 && value < kLargestExactId) || value != std::floor(value)) return nullptr;
  return detail::LookUpBuffer(static_cast<ZorId>(value));
}

// A whole band of a source, read before the destination is written (the two may share samples).
std::vector<double> Plane(const BufferImage& image, ZorInt64 band, ZorInt64 w, ZorInt64 h) {
  return detail::ReadPlane(image, band, 0, 0, w, h);
}

}  // namespace

// The first operand is always a buffer identifier carried as a double. The second is a buffer
// identifier too, unless the constant flag is set, when it is the number itself. Complement and
// absolute value take one operand and ignore the second. Only the area common to all the buffers
// involved is written; destination pixels outside it keep their values.
ZorInt64 Arithmetic(double first, double second, ZorId destination, ZorInt64 operation) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 101);
  // The flag is removed so that the checks and the switch below see the bare operation; whether it
  // was set is read again from the untouched argument.
  const ZorInt64 op = operation & ~kConstantOperand;
  if (op != kAdd && op != kSubtract && op != kMultiply && op != kComplement && op != kBothFull && op != kAbsolute &&
      op != kComplementOfEither) {
    return 0;
  }
  const bool constant = (operation & kConstantOperand) != 0 || op == kComplement || op == kAbsolute;
  // The shared pointers are held until the function returns, so the image objects outlive the work
  // even if their last other owner lets go meanwhile.
  Image a = BufferFromDouble(first);
  Image b = constant ? nullptr : BufferFromDouble(second);
  Image d = detail::LookUpBuffer(destination);
  if (a == nullptr || d == nullptr || (!constant && b == nullptr)) return 0;
  ZorInt64 w = std::min(a->sizeX, d->sizeX);
  ZorInt64 h = std::min(a->sizeY, d->sizeY);
  if (b != nullptr) {
    w = std::min(w, b->sizeX);
    h = std::min(h, b->sizeY);
  }
  // True means the destination has been written and only the marking is left; false sends the same
  // request through the general loop below. Here b is null for a constant operand, which is then
  // taken from second.
  if ((op == kAdd || op == kSubtract) && detail::TypedAddOrSubtract(*a, b.get(), second, *d, op == kSubtract, w, h)) {
    detail::MarkModified(*d);
    return 1;
  }
  // Both operands are read whole before the destination is written (they may share samples).
  const auto planeSize = static_cast<std::size_t>(w * h);
  detail::ScratchLease<double> row(static_cast<std::size_t>(w));
  detail::ScratchLease<double> pa(planeSize);
  // Empty for a constant operand; the loop below reads pb only when b is set.
  detail::ScratchLease<double> pb(b != nullptr ? planeSize : 0);
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    detail::ReadPlaneInto(*a, a->BandFor(band), 0, 0, w, h, pa.data());
    if (b != nullptr) detail::ReadPlaneInto(*b, b->BandFor(band), 0, 0, w, h, pb.data());
    double* const out = row.data();
    for (ZorInt64 y = 0; y < h; ++y) {
      for (ZorInt64 x = 0; x < w; ++x) {
        const double u = pa[static_cast<std::size_t>(y * w + x)];
        const double v = b != nullptr ? pb[static_cast<std::size_t>(y * w + x)] : second;
        switch (op) {
          case kAdd: out[x] = u + v; break;
          case kSubtract: out[x] = u - v; break;
          case kMultiply: out[x] = u * v; break;
          case kComplement: out[x] = 255.0 - u; break;
          case kAbsolute: out[x] = std::fabs(u); break;
          // With masks of 0 and 255 this gives 255 only where both operands are 0. Other values
          // follow the larger one: 10 and 200 give 55.
          case kComplementOfEither: out[x] = 255.0 - std::max(u, v); break;
          // What remains is kBothFull, since other operations were refused at the top. Both
          // samples must be exactly 255; 254 and 255 give 0.
          default: out[x] = u == 255.0 && v == 255.0 ? 255.0 : 0.0; break;
        }
      }
      detail::WriteRow(*d, band, y, 0, w, out);
    }
  }
  detail::MarkModified(*d);
  return 1;
}

namespace {

using detail::ResizeTap;

// Works out, for one axis, which two source indices each destination index blends and the weight
// of the second. Rows and columns are independent, so Resize calls this once for each axis. The
// indices are held within 0 to sourceSize - 1, so a destination larger than the scaled source
// repeats the edge instead of reading outside it.
void ResizeTaps(ZorInt64 destinationSize, ZorInt64 sourceSize, double factor, ZorInt64 mode, ResizeTap* taps) {
  const double last = static_cast<double>(sourceSize - 1);
  for (ZorInt64 i = 0; i < destinationSize; ++i) {
    // Maps pixel centres, not corners, and clamps at the edges. With factor 2, index 0 gives 0.5 /
    // 2 - 0.5 = -0.25, clamped to 0, and index 3 gives 3.5 / 2 - 0.5 = 1.25.
    const double s = std::clamp((static_cast<double>(i) + 0.5) / factor - 0.5, 0.0, last);
    ResizeTap& tap = taps[static_cast<std::size_t>(i)];
    if (mode == kResizeReplicate) {
      // Replication maps the pixel's left or top edge, so with factor 2 the indices 0, 1, 2, 3
      // take 0, 0, 1, 1. The comparison is made in double before the conversion, because a very
      // small factor can give a cell too large for the integer type.
      const double cell = std::floor(static_cast<double>(i) / factor);
      tap.first = cell < last ? static_cast<ZorInt64>(cell) : sourceSize - 1;
      tap.second = tap.first;
      tap.weight = 0.0;
    } else if (mode == kResizeBilinear) {
      tap.first = static_cast<ZorInt64>(std::floor(s));
      // At the last source index there is no neighbour, so both taps name the same pixel. In the
      // example of position 1.25, the taps are 1 and 2 with weight 0.25.
      tap.second = std::min(tap.first + 1, sourceSize - 1);
      tap.weight = s - static_cast<double>(tap.first);
    } else {
      // Halves round up: with factor 0.5, index 0 maps to 0.5 and takes source pixel 1, whereas
      // replication takes pixel 0.
      tap.first = std::min(static_cast<ZorInt64>(std::floor(s + 0.5)), sourceSize - 1);
      tap.second = tap.first;
      tap.weight = 0.0;
    }
  }
}

}  // namespace

ZorInt64 Resize(ZorId source, ZorId destination, double factorX, double factorY, ZorInt64 mode) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 129);
  if (mode != kResizeBilinear && mode != kResizeNearest && mode != kResizeReplicate) return 0;
  // Stated positively and then negated so that NaN is refused along with zero, negative and
  // infinite factors. The factors are divisors in ResizeTaps.
  if (!(factorX > 0.0 && std::isfinite(factorX) && factorY > 0.0 && std::isfinite(factorY))) return 0;
  Image s = detail::LookUpBuffer(source);
  Image d = detail::LookUpBuffer(destination);
  if (s == nullptr || d == nullptr) return 0;
  detail::ScratchLease<ResizeTap> columns(static_cast<std::size_t>(d->sizeX));
  detail::ScratchLease<ResizeTap> rows(static_cast<std::size_t>(d->sizeY));
  ResizeTaps(d->sizeX, s->sizeX, factorX, mode, columns.data());
  ResizeTaps(d->sizeY, s->sizeY, factorY, mode, rows.data());
  // Nearest and replicate only pick single source pixels, so the taps' first indices are enough.
  // Bilinear needs blending and goes straight to the general loop.
  if (mode != kResizeBilinear && detail::TypedPickResize(*s, *d, columns.data(), rows.data())) {
    detail::MarkModified(*d);
    return 1;
  }
  const ZorInt64 w = s->sizeX;
  // The source band is read whole before the destination is written (the two may share samples).
  detail::ScratchLease<double> row(static_cast<std::size_t>(d->sizeX));
  detail::ScratchLease<double> plane(static_cast<std::size_t>(s->sizeX * s->sizeY));
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    detail::ReadPlaneInto(*s, s->BandFor(band), 0, 0, s->sizeX, s->sizeY, plane.data());
    for (ZorInt64 y = 0; y < d->sizeY; ++y) {
      const ResizeTap& ry = rows[static_cast<std::size_t>(y)];
      const double* top = plane.data() + ry.first * w;
      const double* bottom = plane.data() + ry.second * w;
      for (ZorInt64 x = 0; x < d->sizeX; ++x) {
        const ResizeTap& rx = columns[static_cast<std::size_t>(x)];
        // Blends along x in the two source rows, then along y between the results. Top samples 10
        // and 20 with weight 0.25 give 12.5, bottom samples 30 and 40 give 32.5, and a row weight
        // of 0.5 gives 22.5. In the other modes both weights are 0 and the result is exactly the
        // picked sample.
        const double upper = top[rx.first] + (top[rx.second] - top[rx.first]) * rx.weight;
        const double lower = bottom[rx.first] + (bottom[rx.second] - bottom[rx.first]) * rx.weight;
        row[static_cast<std::size_t>(x)] = upper + (lower - upper) * ry.weight;
      }
      detail::WriteRow(*d, band, y, 0, d->sizeX, row.data());
    }
  }
  detail::MarkModified(*d);
  return 1;
}

// The matrix maps destination positions to source positions, so each destination pixel fetches its
// own value and no holes can appear. With rows (1, 0, 5) and (0, 1, 0), destination x = 0 takes
// source x = 5, which moves the picture 5 pixels left.
ZorInt64 Warp(ZorId source, ZorId target, ZorId matrix, ZorInt64, ZorInt64 operation, ZorInt64 interpolation) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 342);
  if (operation != kWarpAffine || interpolation != kWarpNearest) return 0;
  Image s = detail::LookUpBuffer(source);
  Image d = detail::LookUpBuffer(target);
  Image m = detail::LookUpBuffer(matrix);
  if (s == nullptr || d == nullptr || m == nullptr || m->sizeX != 3 || m->sizeY != 2) return 0;
  // Six coefficients in row order: c[0] to c[2] give the source x and c[3] to c[5] the source y,
  // the last of each three being the offset.
  const std::vector<double> c = Plane(*m, 0, 3, 2);
  // The nearest source index of a position; -1 when it lies outside [0, size).
  auto nearest = [](double position, ZorInt64 size) -> ZorInt64 {
    // Tested before rounding so that NaN and huge positions never reach the integer conversion,
    // where they would be undefined.
    if (!(position > -1.0 && position < static_cast<double>(size))) return -1;
    const double r = std::round(position);
    // The rounded value is checked again because it can still step outside: for size 10, 9.4 gives
    // 9 but 9.5 rounds to 10 and is refused. At the low end -0.4 gives 0 and -0.5 gives -1.
    return r >= 0.0 && r < static_cast<double>(size) ? static_cast<ZorInt64>(r) : -1;
  };
  std::vector<double> row(static_cast<std::size_t>(d->sizeX));
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    const std::vector<double> plane = Plane(*s, s->BandFor(band), s->sizeX, s->sizeY);
    for (ZorInt64 y = 0; y < d->sizeY; ++y) {
      // Starts from the destination's present samples, so pixels whose source position falls
      // outside the image keep what they had.
      detail::ReadRow(*d, band, y, 0, d->sizeX, row.data());
      const auto yd = static_cast<double>(y);
      for (ZorInt64 x = 0; x < d->sizeX; ++x) {
        const auto xd = static_cast<double>(x);
        const ZorInt64 sx = nearest(c[0] * xd + c[1] * yd + c[2], s->sizeX);
        const ZorInt64 sy = nearest(c[3] * xd + c[4] * yd + c[5], s->sizeY);
        if (sx >= 0 && sy >= 0) row[static_cast<std::size_t>(x)] = plane[static_cast<std::size_t>(sy * s->sizeX + sx)];
      }
      detail::WriteRow(*d, band, y, 0, d->sizeX, row.data());
    }
  }
  detail::MarkModified(*d);
  return 1;
}

// Replaces samples strictly beyond the limit and copies the rest. With kClipAbove, limit 200 and
// value 255, a sample of 200 stays and 201 becomes 255. The two unnamed doubles have no effect.
ZorInt64 ClipConditional(ZorId source, ZorId destination, ZorInt64 condition, double first, double, double value,
                         double) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 1387);
  if (condition != kClipAbove && condition != kClipBelow) return 0;
  Image s = detail::LookUpBuffer(source);
  Image d = detail::LookUpBuffer(destination);
  if (s == nullptr || d == nullptr) return 0;
  const ZorInt64 w = std::min(s->sizeX, d->sizeX);
  const ZorInt64 h = std::min(s->sizeY, d->sizeY);
  if (detail::TypedClip(*s, *d, condition == kClipAbove, first, value, w, h)) {
    detail::MarkModified(*d);
    return 1;
  }
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    std::vector<double> plane = Plane(*s, s->BandFor(band), w, h);
    for (double& v : plane) {
      if (condition == kClipAbove ? v > first : v < first) v = value;
    }
    for (ZorInt64 y = 0; y < h; ++y) detail::WriteRow(*d, band, y, 0, w, plane.data() + y * w);
  }
  detail::MarkModified(*d);
  return 1;
}

namespace {

// A result object: its kind and the values its calls store.
struct ImageResult {
  // Set before the object is registered and only read afterwards, so it needs no atomic. It
  // decides which of the two values below may be stored and fetched.
  ZorInt64 kind = 0;
  std::atomic<ZorInt64> count{0};    // the difference count
  std::atomic<ZorInt64> maximum{0};  // the statistics' largest sample
};

// Handed to RegisterObject as the object's destructor. The cast back matters: deleting through a
// void pointer would not run the right destructor.
void DestroyResult(void* object) { delete static_cast<ImageResult*>(object); }

// The type check is what makes the cast valid, since identifiers of other kinds of object can be
// passed in. Callers get null for those and for identifiers that name nothing.
ImageResult* LookUpResult(ZorId result) {
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(result, &type, &object, nullptr) || type != kTypeImageResult) return nullptr;
  return static_cast<ImageResult*>(object);
}

// Samples of both buffers that differ, or every sample of the larger when the shapes differ.
ZorInt64 Differences(const BufferImage& a, const BufferImage& b) {
  if (a.sizeX != b.sizeX || a.sizeY != b.sizeY || a.bands != b.bands) {
    // Sizes 4 x 4 x 1 against 4 x 4 x 3 give 48, even if the first band matches.
    return std::max(a.sizeX * a.sizeY * a.bands, b.sizeX * b.sizeY * b.bands);
  }
  ZorInt64 count = 0;
  std::vector<double> rowA(static_cast<std::size_t>(a.sizeX));
  std::vector<double> rowB(static_cast<std::size_t>(a.sizeX));
  for (ZorInt64 band = 0; band < a.bands; ++band) {
    for (ZorInt64 y = 0; y < a.sizeY; ++y) {
      detail::ReadRow(a, band, y, 0, a.sizeX, rowA.data());
      detail::ReadRow(b, band, y, 0, a.sizeX, rowB.data());
      // Samples are compared as doubles, so buffers of different sample kinds are equal where
      // their values are, and a NaN counts as different even from itself.
      for (ZorInt64 x = 0; x < a.sizeX; ++x) count += rowA[x] != rowB[x] ? 1 : 0;
    }
  }
  return count;
}

}  // namespace

// The object holds one count and one maximum whatever number of entries is asked for; entries only
// has to be at least 1.
ZorId AllocateResult(ZorId system, ZorInt64 entries, ZorInt64 kind, ZorInt64) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 100);
  if (system == kDefault) system = kDefaultSystem;
  if (detail::PeekType(system) != kTypeSystem || entries < 1 ||
      (kind != kResultDifferenceCount && kind != kResultStatistics))
    return 0;
  auto* result = new ImageResult();
  result->kind = kind;
  const ZorId id = RegisterObject(system, 0, kTypeImageResult, result, DestroyResult);
  // Registration failed, so the object still belongs to this function. After a success it must not
  // be deleted here, as DestroyResult then does it.
  if (id == 0) delete result;
  return id;
}

ZorInt64 CountDifferences(ZorId first, ZorId second, ZorId result) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 109);
  ImageResult* r = LookUpResult(result);
  Image a = detail::LookUpBuffer(first);
  Image b = detail::LookUpBuffer(second);
  if (r == nullptr || r->kind != kResultDifferenceCount || a == nullptr || b == nullptr) return 0;
  // Overwrites the previous count instead of adding to it. A refused call leaves the old count in
  // place.
  r->count.store(Differences(*a, *b));
  return 1;
}

// The item must match the kind the result was allocated for. The caller's value is written only on
// success, and a result never filled reads as 0.
ZorInt64 GetResult(ZorId result, ZorInt64 item, ZorInt64* value) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 118);
  ImageResult* r = LookUpResult(result);
  if (r == nullptr || value == nullptr) return 0;
  if (r->kind == kResultDifferenceCount && item == kResultCount) {
    *value = r->count.load();
    return 1;
  }
  if (r->kind == kResultStatistics && item == kResultMaximum) {
    *value = r->maximum.load();
    return 1;
  }
  return 0;
}

// Only the maximum bit of the selector is looked at; it must be set, and other bits change
// nothing. One maximum covers all bands together.
ZorInt64 ComputeStatistics(ZorId source, ZorId result, ZorInt64 selector, ZorInt64, ZorInt64) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 114);
  ImageResult* r = LookUpResult(result);
  Image s = detail::LookUpBuffer(source);
  if (r == nullptr || r->kind != kResultStatistics || s == nullptr || (selector & kStatisticMaximum) == 0) return 0;
  if (ZorInt64 typed = 0; detail::TypedMaximum(*s, &typed)) {
    r->maximum.store(typed);
    return 1;
  }
  // Starting from minus infinity rather than 0 gives the right answer for an image whose samples
  // are all negative.
  double largest = -std::numeric_limits<double>::infinity();
  detail::ScratchLease<double> row(static_cast<std::size_t>(s->sizeX));
  for (ZorInt64 band = 0; band < s->bands; ++band) {
    for (ZorInt64 y = 0; y < s->sizeY; ++y) {
      detail::ReadRow(*s, band, y, 0, s->sizeX, row.data());
      for (ZorInt64 x = 0; x < s->sizeX; ++x) largest = std::max(largest, row[static_cast<std::size_t>(x)]);
    }
  }
  // The conversion drops the fraction towards zero, so a float maximum of 7.9 is stored as 7.
  r->maximum.store(static_cast<ZorInt64>(largest));
  return 1;
}

// The lookup keeps this call from releasing an identifier that belongs to another kind of object.
ZorInt64 FreeResult(ZorId result) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 116);
  if (LookUpResult(result) == nullptr) {
    detail::LogFreeRequest(result);  // the generic release logs the others
    return 0;
  }
  return ReleaseHostObject(result) ? 1 : 0;
}

// Multiplies each sample by 2^n: a positive n shifts left and a negative one right, and 0 copies.
ZorInt64 ShiftedCopy(ZorId source, ZorId destination, ZorInt64 n) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 131);
  Image s = detail::LookUpBuffer(source);
  Image d = detail::LookUpBuffer(destination);
  if (s == nullptr || d == nullptr) return 0;
  const ZorInt64 w = std::min(s->sizeX, d->sizeX);
  const ZorInt64 h = std::min(s->sizeY, d->sizeY);
  // Bounded so that the conversion to int, which std::ldexp needs, cannot change the value. The
  // typed routine below is given n itself.
  const int e = static_cast<int>(std::clamp<ZorInt64>(n, -1100, 1100));
  if (detail::TypedShiftedCopy(*s, *d, n, w, h)) {
    detail::MarkModified(*d);
    return 1;
  }
  // Makes a right shift of integer samples behave like an arithmetic shift: 7 by one gives 3.5 and
  // then 3, and -3 gives -1.5 and then -2. Float samples keep their fraction.
  const bool floorResult = s->kind != detail::SampleKind::F32 && n < 0;
  // The source band is read whole before the destination is written (the two may share samples).
  detail::ScratchLease<double> plane(static_cast<std::size_t>(w * h));
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    detail::ReadPlaneInto(*s, s->BandFor(band), 0, 0, w, h, plane.data());
    for (std::size_t i = 0; i < static_cast<std::size_t>(w * h); ++i) {
      double& v = plane[i];
      v = std::ldexp(v, e);
      if (floorResult) v = std::floor(v);
    }
    for (ZorInt64 y = 0; y < h; ++y) detail::WriteRow(*d, band, y, 0, w, plane.data() + y * w);
  }
  detail::MarkModified(*d);
  return 1;
}

// Derives a magnitude and an angle image from two derivative images. Either output may be left out
// with identifier 0, but not both, and a non-zero identifier that names no buffer fails the call.
ZorInt64 Gradient(ZorId derivativeX, ZorId derivativeY, ZorId magnitude, ZorId angle, ZorInt64,
                  ZorInt64 controlWord) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 358);
  Image gx = detail::LookUpBuffer(derivativeX);
  Image gy = detail::LookUpBuffer(derivativeY);
  Image m = magnitude != 0 ? detail::LookUpBuffer(magnitude) : nullptr;
  Image a = angle != 0 ? detail::LookUpBuffer(angle) : nullptr;
  if (gx == nullptr || gy == nullptr || (magnitude != 0 && m == nullptr) || (angle != 0 && a == nullptr) ||
      (m == nullptr && a == nullptr))
    return 0;
  ZorInt64 w = std::min(gx->sizeX, gy->sizeX);
  ZorInt64 h = std::min(gx->sizeY, gy->sizeY);
  ZorInt64 bands = 0;
  // The area shrinks to the smallest output requested, while the band count grows to the largest;
  // the output with fewer bands is skipped in the write loop.
  for (const Image& out : {m, a}) {
    if (out == nullptr) continue;
    w = std::min(w, out->sizeX);
    h = std::min(h, out->sizeY);
    bands = std::max(bands, out->bands);
  }
  const bool energy = (controlWord & kGradientEnergy) != 0;
  // 256 / (2 pi), so that a full turn is 256 codes.
  constexpr double kCodesPerRadian = 40.74366429772945;
  const auto size = static_cast<std::size_t>(w * h);
  for (ZorInt64 band = 0; band < bands; ++band) {
    const std::vector<double> px = Plane(*gx, gx->BandFor(band), w, h);
    const std::vector<double> py = Plane(*gy, gy->BandFor(band), w, h);
    std::vector<double> mag(size);
    std::vector<double> code(size);
    for (std::size_t i = 0; i < size; ++i) {
      // The single-precision steps are part of the result: rounding happens at each product and
      // sum, and doing them in double would change the stored values slightly.
      const float x = static_cast<float>(px[i]);
      const float y = static_cast<float>(py[i]);
      const float gxx = x * x;
      const float gyy = y * y;
      const float gxy = x * y;
      const float diff = gxx - gyy;
      const float under = 4.0f * (gxy * gxy) + diff * diff;
      const float sum = gxx + gyy;
      // The larger eigenvalue of the matrix (gxx, gxy; gxy, gyy), which for one pixel equals x * x
      // + y * y up to rounding. For x = 3 and y = 4, under is 4 * 144 + 49 = 625 and lambda is (25
      // + 25) / 2 = 25.
      const float lambda = static_cast<float>((std::sqrt(static_cast<double>(under)) + static_cast<double>(sum)) * 0.5);
      // With lambda 25 the energy is 25 / 128 = 0.1953125, and the magnitude is 5 * 16 = 80.
      mag[i] = energy ? static_cast<double>(lambda * 0.0078125f)
                      : static_cast<double>(static_cast<float>(std::sqrt(static_cast<double>(lambda)) * 16.0));
      // Opposite gradients share a code, since only products enter: (3, 4) and (-3, -4) both give
      // atan2(-16, -12), about -2.214, and code 90.2. The sign of a zero counts when y is 0: (5,
      // 0) gives atan2(0, -0) = pi and code 128, but (-5, 0) gives atan2(0, 0) and code 0. Writing
      // 0 - gxy for -gxy would lose that difference.
      const double t = std::atan2(static_cast<double>(gxx - lambda), static_cast<double>(-gxy));
      code[i] = static_cast<double>(static_cast<float>(t > 0 ? 256.0 - t * kCodesPerRadian : -(t * kCodesPerRadian)));
    }
    for (ZorInt64 y = 0; y < h; ++y) {
      if (m != nullptr && band < m->bands) detail::WriteRow(*m, band, y, 0, w, mag.data() + y * w);
      if (a != nullptr && band < a->bands) detail::WriteRow(*a, band, y, 0, w, code.data() + y * w);
    }
  }
  if (m != nullptr) detail::MarkModified(*m);
  if (a != nullptr) detail::MarkModified(*a);
  return 1;
}

namespace {

// Correlates every band of the source with the kernel weights into the destination (the source
// read whole first, so that both may be one buffer).
void FilterPlanes(const BufferImage& sourceImage, const BufferImage& destinationImage, const std::vector<double>& weights,
                  ZorInt64 kw, ZorInt64 kh, ZorInt64 ox, ZorInt64 oy, ZorInt64 normalization, bool constantBorder,
                  ZorInt64 borderValue) {
  const BufferImage* s = &sourceImage;
  const BufferImage* d = &destinationImage;
  const ZorInt64 w = std::min(s->sizeX, d->sizeX);
  const ZorInt64 h = std::min(s->sizeY, d->sizeY);
  // The source band padded so that every window lies inside: source (x, y) is at
  // (x + left, y + top) of the padded plane.
  const ZorInt64 left = std::max<ZorInt64>(ox, 0);
  const ZorInt64 top = std::max<ZorInt64>(oy, 0);
  // Room on the right for the part of the window past the origin. A width of 3 with origin 1 pads
  // one column on each side; origin 0 pads none on the left and two on the right. An origin
  // outside the kernel is covered too, as both maxima stop at 0.
  const ZorInt64 pw = left + s->sizeX + std::max<ZorInt64>(kw - 1 - ox, 0);
  const ZorInt64 ph = top + s->sizeY + std::max<ZorInt64>(kh - 1 - oy, 0);
  std::vector<double> padded(static_cast<std::size_t>(pw * ph));
  std::vector<double> row(static_cast<std::size_t>(w));
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    const std::vector<double> plane = Plane(*s, s->BandFor(band), s->sizeX, s->sizeY);
    for (ZorInt64 py = 0; py < ph; ++py) {
      // Clamping repeats the nearest edge sample, which is the border used unless a constant one
      // is asked for.
      const ZorInt64 sy = std::clamp<ZorInt64>(py - top, 0, s->sizeY - 1);
      const bool rowInside = py - top >= 0 && py - top < s->sizeY;
      for (ZorInt64 px = 0; px < pw; ++px) {
        const ZorInt64 sx = std::clamp<ZorInt64>(px - left, 0, s->sizeX - 1);
        const bool inside = rowInside && px - left >= 0 && px - left < s->sizeX;
        padded[py * pw + px] =
            inside || !constantBorder ? plane[sy * s->sizeX + sx] : static_cast<double>(borderValue);
      }
    }
    for (ZorInt64 y = 0; y < h; ++y) {
      for (ZorInt64 x = 0; x < w; ++x) {
        double sum = 0.0;
        for (ZorInt64 j = 0; j < kh; ++j) {
          // The padded address of the window's left sample in kernel row j; kernel cell (ox, oy)
          // falls on source pixel (x, y). The padding lets the inner loop run without bounds
          // checks.
          const double* in = padded.data() + (y + j - oy + top) * pw + (x - ox + left);
          const double* kr = weights.data() + j * kw;
          // The weights are applied in stored order, not mirrored, so an asymmetric kernel must be
          // supplied already turned if a true convolution is wanted.
          for (ZorInt64 i = 0; i < kw; ++i) sum += kr[i] * in[i];
        }
        row[x] = sum / static_cast<double>(normalization);
      }
      detail::WriteRow(*d, band, y, 0, w, row.data());
    }
  }
  detail::MarkModified(*d);
}

}  // namespace

ZorInt64 KernelFilter(ZorId source, ZorId destination, ZorId kernel) {
  ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::Zorim, 108);
  Image s = detail::LookUpBuffer(source);
  Image d = detail::LookUpBuffer(destination);
  if (s == nullptr || d == nullptr) return 0;
  if (kernel == kKernelBinomial3x3) {
    static const std::vector<double> binomial = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    // The weights add up to 16, so dividing by 16 keeps flat areas unchanged. The origin is the
    // centre cell, and edge samples are repeated.
    FilterPlanes(*s, *d, binomial, 3, 3, 1, 1, 16, false, 0);
    return 1;
  }
  Image k = detail::LookUpBuffer(kernel);
  if (k == nullptr) return 0;

  ZorInt64 normalization = 1;
  ZorInt64 borderMode = kDefault;
  ZorInt64 borderValue = 0;
  ZorInt64 originX = kDefault;
  ZorInt64 originY = kDefault;
  ZorInt64 value = 0;
  // A default, zero or negative setting leaves the divisor at 1, so FilterPlanes never divides by
  // zero.
  if (detail::BufferControlValue(kernel, kKernelNormalization, &value) && value != kDefault && value > 0)
    normalization = value;
  if (detail::BufferControlValue(kernel, kKernelBorderMode, &value)) borderMode = value;
  if (detail::BufferControlValue(kernel, kKernelBorderValue, &value) && value != kDefault) borderValue = value;
  if (detail::BufferControlValue(kernel, kKernelOriginX, &value)) originX = value;
  if (detail::BufferControlValue(kernel, kKernelOriginY, &value)) originY = value;
  const ZorInt64 kw = k->sizeX;
  const ZorInt64 kh = k->sizeY;
  // An unset origin means the centre, or the cell just after it for an even size: 3 gives 1 and 4
  // gives 2.
  const ZorInt64 ox = originX == kDefault ? kw / 2 : originX;
  const ZorInt64 oy = originY == kDefault ? kh / 2 : originY;
  // An origin far outside the kernel only moves the window; keep the padding bounded all the same.
  if (ox < -kw || ox > 2 * kw || oy < -kh || oy > 2 * kh) return 0;

  // Only the kernel's first band is used, and it is applied to every band of the image.
  const std::vector<double> weights = Plane(*k, 0, kw, kh);
  FilterPlanes(*s, *d, weights, kw, kh, ox, oy, normalization, borderMode == kKernelBorderConstant, borderValue);
  return 1;
}

}  // namespace zor::im
