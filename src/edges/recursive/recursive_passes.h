// The scalar passes of the first-order recursive filters.
//
// Every pass runs a first-order recursion in both directions over every line of an image: along
// the rows (a row pass, one line per row, left to right and back) or along the columns (a column
// pass, one line per column, top to bottom and back). Two kinds:
//
//   - a smoothing pass runs the forward recursion over the input and the backward recursion over
//     the forward result, then scales the output; with gain 1 and no shift a constant line passes
//     unchanged;
//   - a derivative pass runs both recursions over the same input and outputs the backward result
//     minus the forward one: zero for a constant line, positive where the samples grow with the
//     index (to the right along a row, downwards along a column).
//
// Every recursion starts from the value at its own end of the line (the steady state of a line
// continued with copies of that value); nothing outside the image is assumed to be 0.
//
// Fixed point: the pole a is in units of 2^-s (s fraction bits; every caller passes s = 7 and a
// pole byte from 17 to 127, and s must stay below 15); B = 2^s - a weighs the new sample and
// r = 2^(s-1) rounds the smoothing steps. Floors are arithmetic shifts towards minus infinity.
// Products are formed in 64 bits; the recursion values and the outputs are stored as their low
// 16 bits; nothing saturates. Output scaling: out = floor((v g + R) / 2^k) with R = 2^(k-1) for
// k > 0, else 0 (0 <= k <= 63).
//
// Single precision: b = 1 - a in float, every product rounded to float before the sum.
//
// Arguments, in order: the source view, the destination view (pitches in samples of each view's
// own type; the pass runs over the source's width and height, and only the destination's data and
// pitch are read), pole, then the shift s (fixed point), then the output gain (and output shift
// k). The caller guarantees a width and a height of at least 1, a destination that holds them,
// and a destination that does not overlap the source, except that a smoothing pass of one sample
// type may be given the same samples as source and destination. The passes allocate nothing (the destination holds the
// intermediate recursion), keep no state and check nothing; any number may run at once on separate destinations.
#pragma once

#include <cstdint>

#include "foundation/image_view.h"

// ---- Fixed-point derivative passes -----------------------------------------------------------

// 8-bit samples taken as x 2^s; A[i] = floor(A[i+1] a / 2^s) + x[i] B backward, the same forward,
// d = A - C. For s = 7 every value lies within -32640 to 32640.
void IirDeriveRowsU8(CImageView<const std::uint8_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                     std::uint32_t shift);
void IirDeriveColumnsU8(CImageView<const std::uint8_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                        std::uint32_t shift);

// 16-bit samples as they are: C[i] = floor((x[i] B + C[i-1] a) / 2^s), A likewise backward, both
// held in 16 bits; out = floor((A - C) g / 2^k), truncating (no rounding term).
void IirDeriveColumnsS16(CImageView<const std::int16_t> source, CImageView<std::int16_t> destination,
                         std::uint32_t pole, std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift);
// The row pass of the same recursions without output scaling: out = A - C.
void IirDeriveRowsS16(CImageView<const std::int16_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                      std::uint32_t shift);

// ---- Fixed-point smoothing passes (same buffer allowed, except from 8-bit samples) --------------

// C[i] = floor((C[i-1] a + x[i] B + r) / 2^s) forward, Z[i] = floor((Z[i+1] a + C[i] B + r) / 2^s)
// backward over C, both held in 16 bits; out = floor((Z g + R) / 2^k).
void IirSmoothColumnsS16(CImageView<const std::int16_t> source, CImageView<std::int16_t> destination,
                         std::uint32_t pole, std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift);
void IirSmoothRowsS16(CImageView<const std::int16_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                      std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift);
void IirSmoothColumnsU16(CImageView<const std::uint16_t> source, CImageView<std::uint16_t> destination,
                         std::uint32_t pole, std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift);
void IirSmoothRowsU16(CImageView<const std::uint16_t> source, CImageView<std::uint16_t> destination, std::uint32_t pole,
                      std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift);
// 8-bit samples into signed 16-bit ones.
void IirSmoothColumnsU8(CImageView<const std::uint8_t> source, CImageView<std::int16_t> destination, std::uint32_t pole,
                        std::uint32_t shift, std::int64_t gain, std::uint32_t outputShift);

// ---- Single-precision derivative passes ------------------------------------------------------

// A[i] = b x[i] + a A[i+1], C[i] = b x[i] + a C[i-1], out = A - C.
void IirDeriveRowsFloat(CImageView<const float> source, CImageView<float> destination, float pole);
void IirDeriveRowsU8ToFloat(CImageView<const std::uint8_t> source, CImageView<float> destination, float pole);
void IirDeriveColumnsFloat(CImageView<const float> source, CImageView<float> destination, float pole);
void IirDeriveColumnsU8ToFloat(CImageView<const std::uint8_t> source, CImageView<float> destination, float pole);

// ---- Single-precision smoothing passes -------------------------------------------------------

// C[i] = a C[i-1] + b x[i], Z[i] = b C[i] + a Z[i+1], out = Z gain (the recursion runs on Z).
void IirSmoothColumnsFloat(CImageView<const float> source, CImageView<float> destination, float pole, float gain);
void IirSmoothRowsFloat(CImageView<const float> source, CImageView<float> destination, float pole, float gain);
void IirSmoothColumnsU8ToFloat(CImageView<const std::uint8_t> source, CImageView<float> destination, float pole,
                               float gain);
void IirSmoothRowsU8ToFloat(CImageView<const std::uint8_t> source, CImageView<float> destination, float pole,
                            float gain);
