// The choice between the scalar, 16-byte and 32-byte integer paths of the recursive filters, the
// 32-byte kernels as a band-driver table, and the gradient filter's 32-byte band drivers.
//
// This unit is compiled for the base instruction set: the choice may run on any processor, and
// the 32-byte code of edges/recursive/recursive_kernels_avx2.h is reached only through it when processor
// flag byte 3 is set.
#pragma once

#include <cstdint>

#include "edges/recursive/recursive_band_driver.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_kernels_simd.h"
#include "foundation/code_path.h"
#include "zor/types.h"

// The 32-byte kernels as a driver table: column bands of at least 32 columns starting on
// multiples of 16, so the band request is min(height, width / 32).
const CIirBandKernels& IirKernelsAvx2();

// Drivers of the gradient filter: the passes, records and gains of the 16-byte drivers with the
// 32-byte kernels, and therefore their results. Unsigned 8-bit source of at least 32 x 32, signed
// 16-bit destination of the source's size. Answer true.
struct CRecursiveBandDriversAvx2 {
  static bool DeriveXAvx2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                          zor::ZorId destination);
  static bool DeriveYAvx2(CIirKernelSet& kernelSet, const CRecursivePoles& poles, zor::ZorId source,
                          zor::ZorId destination);
};

// The gradient filter's paths: the 32-byte drivers from 32 x 32 samples, else the 16-byte drivers
// from 16 x 16, else the scalar path.
inline constexpr CKernelFamily kIirGradientFamily{{16, 16}, {32, 32}};
// The smoothing filter's integer paths: the band driver with the 32-byte kernels from 32 x 32
// samples, else with the 16-byte kernels from 16 x 16, else the scalar path.
inline constexpr CKernelFamily kIirSmoothingFamily{{16, 16}, {32, 32}};

// The gradient filter's integer derivative (axis 0: X, axis 1: Y) of an unsigned 8-bit source into
// a signed 16-bit destination, on the path chosen for the source's size in kIirGradientFamily.
// Any other axis writes nothing and answers true.
bool DeriveGradientIntegerDispatch(const std::uint8_t* processorFlags, CIirKernelSet& kernelSet,
                                   const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination,
                                   std::int64_t axis);

// The band kernels of the integer gradient X+Y of a source of sizeX x sizeY: the 32-byte or the
// 16-byte table as kIirGradientFamily chooses, null for the scalar path.
const CIirBandKernels* GradientXYBandKernels(const std::uint8_t* processorFlags, std::int64_t sizeX,
                                             std::int64_t sizeY);

// Both integer derivatives of one source, the values of the two calls above. On the band drivers
// the two first passes share one round of band tasks and the two second passes the next.
bool DeriveGradientXYIntegerDispatch(const std::uint8_t* processorFlags, CIirKernelSet& kernelSet,
                                     const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destinationX,
                                     zor::ZorId destinationY);
