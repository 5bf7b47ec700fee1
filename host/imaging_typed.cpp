#include "host/imaging_typed.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "zor/imaging.h"

namespace zor::detail {
namespace {

std::atomic<bool> g_typedPaths{true};

// Calls f with a value of the sample type of an integer kind; false for the other kinds.
template <typename F>
bool WithIntegerType(SampleKind kind, F&& f) {
  switch (kind) {
    case SampleKind::U8:
      f(std::uint8_t{});
      return true;
    case SampleKind::S8:
      f(std::int8_t{});
      return true;
    case SampleKind::U16:
      f(std::uint16_t{});
      return true;
    case SampleKind::S16:
      f(std::int16_t{});
      return true;
    case SampleKind::U32:
      f(std::uint32_t{});
      return true;
    case SampleKind::S32:
      f(std::int32_t{});
      return true;
    default:
      return false;
  }
}

bool IsIntegerKind(SampleKind kind) {
  return WithIntegerType(kind, [](auto) {});
}

// Calls body(S{}, D{}) with the sample types of a source and a destination when both are of integer
// kinds; false otherwise.
template <typename Body>
bool WithIntegerTypes(SampleKind source, SampleKind destination, Body&& body) {
  if (!IsIntegerKind(destination)) return false;
  return WithIntegerType(source, [&](auto s) { WithIntegerType(destination, [&](auto d) { body(s, d); }); });
}

// An exact integer into the range of T, as the generic conversion saturates it.
template <typename T>
T Saturate(std::int64_t v) {
  return static_cast<T>(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

template <typename T>
const T* SourceRow(const BufferImage& image, ZorInt64 band, ZorInt64 y, ZorInt64 x = 0) {
  return reinterpret_cast<const T*>(image.Row(band, y)) + x;
}

template <typename T>
T* DestinationRow(const BufferImage& image, ZorInt64 band, ZorInt64 y, ZorInt64 x = 0) {
  return reinterpret_cast<T*>(image.Row(band, y)) + x;
}

// A source that may be read sample by sample while the destination is written: it shares no samples
// with the destination, or it is the destination's own samples, sample for sample (the generic
// path, which reads a source band whole first, then gives the same result).
bool ReadableInStep(const BufferImage& source, const BufferImage& destination) {
  if (!ShareSamples(source, destination)) return true;
  return source.origin == destination.origin && source.kind == destination.kind && source.pitch == destination.pitch &&
         source.bandStride == destination.bandStride;
}

// Constants up to this size keep every sum and difference with a 32-bit sample exact in doubles.
constexpr double kLargestExactConstant = 1099511627776.0;  // 2^40

}  // namespace

bool TypedImagePathsOn() { return g_typedPaths.load(std::memory_order_relaxed); }

bool TypedAddOrSubtract(const BufferImage& first, const BufferImage* second, double value,
                        const BufferImage& destination, bool subtract, ZorInt64 w, ZorInt64 h) {
  if (!TypedImagePathsOn() || !IsIntegerKind(destination.kind) || !ReadableInStep(first, destination)) return false;
  if (second != nullptr) {
    if (second->kind != first.kind || !ReadableInStep(*second, destination)) return false;
  } else if (!(std::fabs(value) <= kLargestExactConstant) || value != std::floor(value)) {
    return false;
  }
  const auto constant = second == nullptr ? static_cast<std::int64_t>(value) : 0;
  return WithIntegerTypes(first.kind, destination.kind, [&](auto s, auto d) {
    using S = decltype(s);
    using D = decltype(d);
    for (ZorInt64 band = 0; band < destination.bands; ++band) {
      for (ZorInt64 y = 0; y < h; ++y) {
        const S* a = SourceRow<S>(first, first.BandFor(band), y);
        D* out = DestinationRow<D>(destination, band, y);
        if (second != nullptr) {
          const S* b = SourceRow<S>(*second, second->BandFor(band), y);
          if (subtract) {
            for (ZorInt64 x = 0; x < w; ++x) out[x] = Saturate<D>(std::int64_t{a[x]} - std::int64_t{b[x]});
          } else {
            for (ZorInt64 x = 0; x < w; ++x) out[x] = Saturate<D>(std::int64_t{a[x]} + std::int64_t{b[x]});
          }
        } else {
          const std::int64_t c = subtract ? -constant : constant;
          for (ZorInt64 x = 0; x < w; ++x) out[x] = Saturate<D>(std::int64_t{a[x]} + c);
        }
      }
    }
  });
}

bool TypedClip(const BufferImage& source, const BufferImage& destination, bool above, double limit, double value,
               ZorInt64 w, ZorInt64 h) {
  if (!TypedImagePathsOn() || !ReadableInStep(source, destination)) return false;
  return WithIntegerTypes(source.kind, destination.kind, [&](auto s, auto d) {
    using S = decltype(s);
    using D = decltype(d);
    const auto replacement = static_cast<D>(ConvertToKind(value, destination.kind));
    for (ZorInt64 band = 0; band < destination.bands; ++band) {
      for (ZorInt64 y = 0; y < h; ++y) {
        const S* in = SourceRow<S>(source, source.BandFor(band), y);
        D* out = DestinationRow<D>(destination, band, y);
        for (ZorInt64 x = 0; x < w; ++x) {
          const auto v = static_cast<double>(in[x]);
          out[x] = (above ? v > limit : v < limit) ? replacement : Saturate<D>(std::int64_t{in[x]});
        }
      }
    }
  });
}

bool TypedMaximum(const BufferImage& source, ZorInt64* maximum) {
  if (!TypedImagePathsOn() || source.sizeX < 1 || source.sizeY < 1 || source.bands < 1) return false;
  return WithIntegerType(source.kind, [&](auto s) {
    using S = decltype(s);
    S largest = std::numeric_limits<S>::min();
    for (ZorInt64 band = 0; band < source.bands; ++band) {
      for (ZorInt64 y = 0; y < source.sizeY; ++y) {
        const S* row = SourceRow<S>(source, band, y);
        largest = std::max(largest, *std::max_element(row, row + source.sizeX));
      }
    }
    *maximum = static_cast<ZorInt64>(largest);
  });
}

bool TypedShiftedCopy(const BufferImage& source, const BufferImage& destination, ZorInt64 n, ZorInt64 w, ZorInt64 h) {
  // Right shifts beyond 63 bits are left to the generic path (its scaling of a small value by such
  // a power underflows to zero).
  if (!TypedImagePathsOn() || n < -63 || !ReadableInStep(source, destination)) return false;
  return WithIntegerTypes(source.kind, destination.kind, [&](auto s, auto d) {
    using S = decltype(s);
    using D = decltype(d);
    // v x 2^n: exact in 64 bits up to n = 31 for 32-bit samples; beyond, every sample but 0
    // saturates.
    const auto shifted = [n](std::int64_t v) -> std::int64_t {
      if (n < 0) return v >> -n;  // floors
      if (n <= 31) return v * (std::int64_t{1} << n);
      return v > 0 ? std::numeric_limits<std::int64_t>::max() : v < 0 ? std::numeric_limits<std::int64_t>::min() : 0;
    };
    for (ZorInt64 band = 0; band < destination.bands; ++band) {
      for (ZorInt64 y = 0; y < h; ++y) {
        const S* in = SourceRow<S>(source, source.BandFor(band), y);
        D* out = DestinationRow<D>(destination, band, y);
        for (ZorInt64 x = 0; x < w; ++x) out[x] = Saturate<D>(shifted(std::int64_t{in[x]}));
      }
    }
  });
}

bool TypedCopy(const BufferImage& source, const BufferImage& destination, ZorInt64 x0, ZorInt64 y0, ZorInt64 w,
               ZorInt64 h, ZorInt64 dx, ZorInt64 dy) {
  if (!TypedImagePathsOn() || ShareSamples(source, destination)) return false;
  return WithIntegerTypes(source.kind, destination.kind, [&](auto s, auto d) {
    using S = decltype(s);
    using D = decltype(d);
    for (ZorInt64 band = 0; band < destination.bands; ++band) {
      for (ZorInt64 y = y0; y < y0 + h; ++y) {
        const S* in = SourceRow<S>(source, source.BandFor(band), y, x0);
        D* out = DestinationRow<D>(destination, band, y + dy, x0 + dx);
        if constexpr (std::is_same_v<S, D>) {
          std::memcpy(out, in, static_cast<std::size_t>(w) * sizeof(S));
        } else {
          for (ZorInt64 x = 0; x < w; ++x) out[x] = Saturate<D>(std::int64_t{in[x]});
        }
      }
    }
  });
}

bool TypedPickResize(const BufferImage& source, const BufferImage& destination, const ResizeTap* columns,
                     const ResizeTap* rows) {
  if (!TypedImagePathsOn() || ShareSamples(source, destination)) return false;
  return WithIntegerTypes(source.kind, destination.kind, [&](auto s, auto d) {
    using S = decltype(s);
    using D = decltype(d);
    for (ZorInt64 band = 0; band < destination.bands; ++band) {
      for (ZorInt64 y = 0; y < destination.sizeY; ++y) {
        const S* in = SourceRow<S>(source, source.BandFor(band), rows[y].first);
        D* out = DestinationRow<D>(destination, band, y);
        for (ZorInt64 x = 0; x < destination.sizeX; ++x) out[x] = Saturate<D>(std::int64_t{in[columns[x].first]});
      }
    }
  });
}

}  // namespace zor::detail

namespace zor::testing {

void UseTypedImagePaths(bool on) { detail::g_typedPaths.store(on); }

}  // namespace zor::testing
