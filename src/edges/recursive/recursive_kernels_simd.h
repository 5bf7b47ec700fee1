// The band kernels of the recursive filters' vector paths, their argument record and their scalar
// twins.
//
// Each kernel runs one one-dimensional pass (Y derivative, X derivative, smoothing, or the mixed
// derivative's second pass) over one band of 16-bit samples in 7-bit fixed point. Column kernels
// are vectorised across eight columns per 16-byte register (32 columns per block of four
// registers); the row kernels across eight rows, one row per lane, through 8 x 8 transposes.
// Outside their pole-64 shortcuts the kernels give the values of the scalar passes of
// edges/recursive/recursive_passes.h, with these defined differences:
//
//   - IirDeriveYBandTask returns the negated Y derivative (forward minus backward); its driver
//     negates the gain of the following row pass.
//   - With pole byte 64 and the fast-path flag set, the column smoothing recursion floors without a
//     rounding term and the output is floor(sat(Z + 8) / 16) whatever the gain; the row smoothing
//     output is -floor((Z + 8) / 16) whatever the gain.
//   - IirDeriveMode2BandTask works at half scale with two floored products per step (pole 64 by
//     shifts, whatever the flag), and truncates the output.
//
// Contract (checked nowhere): column kernels need bands of at least 16 columns and 1 row; row
// kernels rows of at least 3 samples; column smoothing and the mixed derivative output stages need
// output shifts of at least 17 and gains within -32767 .. 32767; unsigned samples stay below 32768;
// the derivative kernels' destination does not overlap their source. Kernels keep no state, and
// any number of calls may run at once on disjoint bands.
#pragma once

#include <cstdint>

// The data-less object on which the band kernels are called; no kernel reads it.
class CIirKernelSet {
 public:
  virtual ~CIirKernelSet() = default;
};

// The argument record of one kernel call. A task works on a copy whose first four fields
// describe its band.
struct IirBandArgs {
  const void* source = nullptr;         // null for a pass in place on the destination
  std::int16_t* destination = nullptr;  // 16-bit samples (signed or unsigned)
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t sourcePitch = 0;  // in samples of the source's type; not read when source is null
  std::int64_t destinationPitch = 0;
  std::uint64_t pole = 0;   // pole byte, in units of 1/128
  std::uint64_t shift = 7;  // fraction bits of the recursion
  std::int64_t gain = 1;
  std::uint8_t outputShift = 0;
  std::uint8_t fastPath = 0;  // 1 allows the pole-64 shortcut
};

using IirBandKernel = void (*)(CIirKernelSet* kernelSet, const IirBandArgs* args);
using IirSmoothKernelS16 = void (*)(std::int16_t* destination, std::int64_t width, std::int64_t height,
                                    std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                                    std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath);
using IirSmoothKernelU16 = void (*)(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                                    std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                                    std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath);

// ---- 16-byte vector kernels (recursive_kernels_sse2.cpp) ---------------------------------------

// X derivative along rows, 8-bit source into signed 16-bit: backward minus forward, the values of
// IirDeriveRowsU8.
void IirDeriveXBandTask(CIirKernelSet* kernelSet, const IirBandArgs* args);
// Y derivative along columns, 8-bit source into signed 16-bit: forward minus backward, the exact
// negation of IirDeriveColumnsU8.
void IirDeriveYBandTask(CIirKernelSet* kernelSet, const IirBandArgs* args);
// Second pass of the mixed derivative: signed 16-bit X derivative into signed 16-bit, at half
// scale, output floor((A - C) g / 2^(k - 1)) on the halved samples.
void IirDeriveMode2BandTask(CIirKernelSet* kernelSet, const IirBandArgs* args);

// Smoothing in place along columns; the output stage (gain, output shift) is skipped for gain 1
// and output shift 0.
void IirSmoothColumnsS16Sse2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath);
void IirSmoothColumnsU16Sse2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath);
// Smoothing in place along rows, in 32-bit arithmetic: out = floor((Z g + R) / 2^k), R = 2^(k-1)
// for k > 0, taken modulo 2^32.
void IirSmoothRowsS16Band(std::int16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath);
void IirSmoothRowsU16Band(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath);

// The landed row kernels, one row after the other (plain loops): the reference of the row kernels
// above, which run their rows in vector lanes and give the same values.
void IirDeriveXRowLoops(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirSmoothRowLoopsS16(std::int16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath);
void IirSmoothRowLoopsU16(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                          std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                          std::uint8_t outputShift, std::uint8_t fastPath);

// The calling thread's scratch of at least `samples` 16-bit samples for the row kernels, kept
// (and grown when asked for more) until the thread ends; null when it cannot be allocated.
std::int16_t* IirRowScratch(std::int64_t samples);

// ---- Scalar twins of the column kernels (recursive_band_driver.cpp) ---------------------------
// The same values as the vector kernels, shortcuts and differences included, one sample at a time.

void IirDeriveYBandScalar(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirDeriveMode2BandScalar(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirSmoothColumnsS16Scalar(std::int16_t* destination, std::int64_t width, std::int64_t height,
                               std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                               std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath);
void IirSmoothColumnsU16Scalar(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                               std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                               std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath);
