// CImageView<T>: the samples of one image band as a kernel sees them: the address of pixel (0, 0),
// the width and height in pixels and the pitch in samples between rows.
//
// A call makes one view per host buffer it touches, through ViewImage, and hands the views to
// its passes, records and kernels; nothing below the call inquires the buffer again. A
// CImageView<T> converts to a CImageView<const T> for read-only use.
//
//   const CImageView<const std::uint8_t> source = ViewImage<const std::uint8_t>(sourceId);
//   const CImageView<std::int16_t> destination = ViewImage<std::int16_t>(destinationId);
//   IirDeriveRowsU8(source, destination, poles.byteX, kFractionBits);
//
// Where the sample type is known only at run time (a pass that takes several types, a record that
// travels to such a pass), CAnyImageView carries the host's type, bit depth and bands beside the
// view; As<T>() gives the typed view once the type is checked.
#pragma once

#include <cstdint>
#include <type_traits>

#include "zor/buffers.h"

template <typename T>
struct CImageView {
  T* data = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t pitch = 0;  // samples between rows

  constexpr CImageView() noexcept = default;
  constexpr CImageView(T* samples, std::int64_t w, std::int64_t h, std::int64_t p) noexcept
      : data(samples), width(w), height(h), pitch(p) {}
  // A mutable view read through a const one.
  template <typename U>
    requires(std::is_same_v<const U, T> && !std::is_same_v<U, T>)
  constexpr CImageView(const CImageView<U>& other) noexcept  // NOLINT: implicit by design
      : data(other.data), width(other.width), height(other.height), pitch(other.pitch) {}

  T* Row(std::int64_t y) const noexcept { return data + y * pitch; }
  T& At(std::int64_t x, std::int64_t y) const noexcept { return data[y * pitch + x]; }
  bool IsEmpty() const noexcept { return data == nullptr || width <= 0 || height <= 0; }

  // The same samples with another size (a window at the origin).
  CImageView Sized(std::int64_t w, std::int64_t h) const noexcept { return {data, w, h, pitch}; }
  // `count` rows from row `first`.
  CImageView Rows(std::int64_t first, std::int64_t count) const noexcept {
    return {data + first * pitch, width, count, pitch};
  }
  // The window of w x h pixels whose pixel (0, 0) is (x, y).
  CImageView Window(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const noexcept {
    return {data + y * pitch + x, w, h, pitch};
  }
};

// The view of band 0 of a buffer with its sample type as the host names it: the descriptor a
// pass reads when the type travels at run time. Pitch in samples and in bytes.
struct CAnyImageView {
  void* data = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t pitch = 0;       // samples between rows
  std::int64_t pitchBytes = 0;  // bytes between rows
  zor::ZorInt64 type = 0;       // the host's pixel type (zor::kTypeUnsigned8, ...); 0 for none
  zor::ZorInt64 bitDepth = 0;
  zor::ZorInt64 bands = 0;

  bool IsEmpty() const noexcept { return data == nullptr || width <= 0 || height <= 0; }
  bool Is(zor::ZorInt64 sampleType) const noexcept { return data != nullptr && type == sampleType; }
  // The samples as T (the caller has checked the type).
  template <typename T>
  CImageView<T> As() const noexcept {
    return {static_cast<T*>(data), width, height, pitch};
  }
  // The rows as bytes: width and height in pixels, pitch in bytes.
  CImageView<const std::uint8_t> Bytes() const noexcept {
    return {static_cast<const std::uint8_t*>(data), width, height, pitchBytes};
  }
  // The window of w x h pixels whose pixel (0, 0) is (x, y), as a child buffer over it sees it.
  CAnyImageView Window(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const noexcept {
    CAnyImageView window = *this;
    const std::int64_t sampleBytes = pitch != 0 ? pitchBytes / pitch : 0;
    window.data = data == nullptr ? nullptr : static_cast<std::uint8_t*>(data) + y * pitchBytes + x * sampleBytes;
    window.width = w;
    window.height = h;
    return window;
  }
};

// The typed view of a buffer from its host descriptor (one inquiry, host ordinal 1301): empty,
// with type 0, for an identifier that is not a buffer or a buffer without host access.
inline CAnyImageView DescribeImage(zor::ZorId buffer) {
  const auto* d = reinterpret_cast<const zor::BufferDescriptor*>(
      static_cast<std::uintptr_t>(zor::InquireBufferDescriptor(buffer)));
  if (d == nullptr || d->hostAddress == 0) return {};
  return {.data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(d->hostAddress)),
          .width = d->sizeX, .height = d->sizeY, .pitch = d->pitch, .pitchBytes = d->pitchBytes,
          .type = d->type, .bitDepth = d->bitDepth, .bands = d->bands};
}

// The view of band 0 of a buffer, from its host descriptor (one inquiry, host ordinal 1301). An
// identifier that is not a buffer, or a buffer without host access, gives the empty view of size
// 0 x 0, so that no pixel of it is ever touched.
template <typename T>
CImageView<T> ViewImage(zor::ZorId buffer) {
  return DescribeImage(buffer).As<T>();
}
