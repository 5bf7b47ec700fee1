// The 32-byte (AVX2) band kernels of the recursive filters and their adapters. The driver table,
// the gradient filter's 32-byte drivers and the path choice are in edges/recursive/recursive_integer_path.h.
//
// The column kernels are vectorised across sixteen columns per 32-byte register, 64 columns per
// block of four registers, with 32-column remainder blocks (recomputed for the derivatives, lane
// masked for the in-place smoothing); the row kernels across sixteen rows, one row per lane,
// through 16 x 16 transposes. Every kernel gives, sample for sample, the values of its 16-byte twin
// of edges/recursive/recursive_kernels_simd.h on bands of at least 32 columns, so the differences from the scalar passes are those listed there (negated Y
// derivative, the pole-64 shortcuts with their fixed 1/16 output scale, the mixed derivative's half
// scale).
//
// Contract (checked nowhere): column kernels need bands of at least 32 columns and 1 row; row
// kernels rows of at least 3 samples; column smoothing needs gain 1 with output shift 0, or gains
// within -32767 .. 32767 with output shifts 17 to 31; unsigned samples stay below 32768. The
// derivative kernels' destination does not overlap their source. The kernels keep no state; any
// number of calls may run at once on disjoint bands.
//
// Everything declared here runs 32-byte vector instructions (its translation unit is compiled for
// AVX2 and holds nothing else): call it only when processor flag byte 3 is set.
#pragma once

#include <cstdint>

#include "edges/recursive/recursive_kernels_simd.h"

// ---- Kernels -------------------------------------------------------------------------------------

// X derivative along rows, 8-bit source into signed 16-bit: backward minus forward.
void IirDeriveXBandTaskAvx2(CIirKernelSet* kernelSet, const IirBandArgs* args);
// Y derivative along columns, 8-bit source into signed 16-bit: forward minus backward.
void IirDeriveYBandTaskAvx2(CIirKernelSet* kernelSet, const IirBandArgs* args);
// Second pass of the mixed derivative (signed 16-bit into signed 16-bit, half scale). No driver
// selects it.
void IirDeriveMode2BandTaskAvx2(CIirKernelSet* kernelSet, const IirBandArgs* args);

// Smoothing in place along columns; the output stage is skipped for gain 1 and output shift 0.
void IirSmoothColumnsS16Avx2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath);
// The same on unsigned samples below 32768 (the smoothing filter's driver).
void IirSmoothColumnsU16Avx2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                             std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift, std::int64_t gain,
                             std::uint8_t outputShift, std::uint8_t fastPath);
// Smoothing in place along rows, in 32-bit arithmetic: out = floor((Z g + R) / 2^k) modulo 2^32.
void IirSmoothRowsS16BandAvx2(std::int16_t* destination, std::int64_t width, std::int64_t height,
                              std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                              std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath);
// The same with zero-extended input samples (below 32768) and the stored forward values read back
// as signed (the smoothing filter's driver).
void IirSmoothRowsU16BandAvx2(std::uint16_t* destination, std::int64_t width, std::int64_t height,
                              std::int64_t destinationPitch, std::uint64_t pole, std::uint64_t shift,
                              std::int64_t gain, std::uint8_t outputShift, std::uint8_t fastPath);

// Adapters: the nine fields of a record (the source fields are not passed).
void IirSmoothColumnsS16Avx2Task(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirSmoothColumnsU16Avx2Task(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirSmoothRowsS16Avx2Task(CIirKernelSet* kernelSet, const IirBandArgs* args);
void IirSmoothRowsU16Avx2Task(CIirKernelSet* kernelSet, const IirBandArgs* args);
