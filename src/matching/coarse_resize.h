// The coarse target image of the second search mode: the bilinear resize of an 8-bit image into
// an 8-bit image, written in the module byte for byte as the host's bilinear resize writes it
// (the same taps, the same three interpolations in doubles in the same order, the same rounding
// half away from zero and saturation), without reading the source through rows of doubles.
//
// A scalar row and a 32-byte vector row give the same bytes; the resize chooses the vector row
// when the processor runs it (HasWideVectorPath). The rows of the destination are independent:
// a large resize runs in bands of rows on the host's task library, each band writing only its
// own rows.
#pragma once

#include <cstdint>

#include "zor/buffers.h"

// One destination column of the resize: the first and second source columns and the weight of
// the second, as three arrays of the row's width.
struct CBilinearColumns {
  const std::int32_t* first = nullptr;
  const std::int32_t* second = nullptr;
  const double* weight = nullptr;
};

// One axis's tap of destination position i as the host computes it: s = clamp((i + 0.5) / factor
// - 0.5, 0, size - 1), first = floor(s), second = min(first + 1, size - 1), weight = s - first.
struct CBilinearTap {
  std::int64_t first;
  std::int64_t second;
  double weight;
};
CBilinearTap BilinearTap(std::int64_t i, std::int64_t sourceSize, double factor) noexcept;

// The destination row from its top and bottom source rows: with a = top, b = bottom,
// upper = a[f] + (a[s] - a[f]) wx, lower = b[f] + (b[s] - b[f]) wx, and the sample
// upper + (lower - upper) wy rounded half away from zero and saturated to 0..255.
void BilinearRowScalar(const std::uint8_t* top, const std::uint8_t* bottom, const CBilinearColumns& columns,
                       std::int64_t width, double wy, std::uint8_t* out) noexcept;
void BilinearRowAvx2(const std::uint8_t* top, const std::uint8_t* bottom, const CBilinearColumns& columns,
                     std::int64_t width, double wy, std::uint8_t* out) noexcept;

// The rows of a resize whose every tap lies halfway between two neighbouring samples (weight one
// half, second = first + 1, as at any factor 2^-k that leaves no partial column or row): each of
// the three interpolations is then exact in doubles, and the sample is the mean of four bytes,
// (a[f] + a[f + 1] + b[f] + b[f + 1] + 2) >> 2, which is what the interpolation rounds to. The
// vector row takes the columns of factor one half, f = f0 + 2x (`pairs` = top + f0, bottom + f0).
void MidpointRowScalar(const std::uint8_t* top, const std::uint8_t* bottom, const std::int32_t* first,
                       std::int64_t width, std::uint8_t* out) noexcept;
void MidpointPairsRowAvx2(const std::uint8_t* topPairs, const std::uint8_t* bottomPairs, std::int64_t width,
                          std::uint8_t* out) noexcept;

// The whole resize of source into destination with the factors (destination size = the
// destination buffer's, as the host takes it). False, with nothing written, when the two are not
// both one-band 8-bit buffers with host access, or a factor is not positive and finite; the
// caller then takes the host's resize. `vector` chooses the row form for a test (the process's
// choice by default); `bands` asks for that many bands of rows whatever the size (0: as many as the size is worth).
enum class CResizeRowForm { kChosen, kScalar, kAvx2 };
bool ResizeBilinearU8(zor::ZorId source, zor::ZorId destination, double factorX, double factorY,
                      CResizeRowForm form = CResizeRowForm::kChosen, std::int64_t bands = 0);

// The resizes ResizeBilinearU8 has written in this process (for tests that count the work images
// made below full resolution, one resize each, whether the module or the host wrote them).
std::uint64_t BilinearResizesWritten() noexcept;
