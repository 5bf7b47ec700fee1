// HessianEigenSse2: the eigenvalue and orientation outputs of signed 16-bit second derivatives on
// 128-bit vectors (edges/filters/hessian_eigen_simd.h gives the arithmetic and how it differs from
// HessianEigenS16), over bands of rows.
//
// The bands run as tasks of the host's parallel library when both sizes exceed
// zor::mp::SecondDerivativeMinimumSide, the library offers at least two workers and the host allows tasks;
// size Y / 16 bands are requested and the number granted is used. Otherwise, or when nothing is
// granted, the whole image runs as one band on the calling thread; the results are the same. The
// tasks read the inputs and the record and write disjoint rows; the driver returns after all of
// them.
#pragma once

#include <cstdint>

#include "edges/filters/hessian_eigen_simd.h"
#include "foundation/code_path.h"
#include "zor/tasks.h"

class CImageFilterOperator;

// The 128-bit kernel from 16 columns, at any height.
inline constexpr CKernelFamily kHessianEigenFamily{{16, 0}, {}};

// Arguments as HessianEigenS16: of the operator only the option word is read. The caller
// guarantees X >= 16 (narrower images are left untouched); A, B and C are needed for every code,
// and the outputs that the code asks for (5 eigenvalue, 6 orientation, 8 both). `body` is the band
// body, the 128-bit one unless a test passes its scalar twin.
void HessianEigenSse2(const CImageFilterOperator& op, const std::int16_t* a, const std::int16_t* b,
                      const std::int16_t* c, std::int16_t* eigenvalue, std::uint8_t* orientation, std::int64_t sizeX,
                      std::int64_t sizeY, std::int64_t pitchA, std::int64_t pitchB, std::int64_t pitchC,
                      std::int64_t pitchEigenvalue, std::int64_t pitchOrientation, std::int32_t code,
                      HessianEigenBandBody body = HessianEigenBandTask);
