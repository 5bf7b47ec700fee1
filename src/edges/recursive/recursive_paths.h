// The single-thread paths of the three recursive filters: each makes one output image from one
// source image by chaining two passes of edges/recursive/recursive_passes.h with the filter's poles, gains
// and shifts. The fixed-point paths are the scalar twins of the vector band drivers; the
// single-precision paths serve float sources and float results.
//
// Every path takes the width and height from the source and the sample address and pitch from
// each buffer (host buffer inquiry), runs on the calling thread and answers true; the paths that
// need a work image (the scalar smoothing, the scalar and float mixed derivatives) allocate it
// through the filter's work-buffer allocation, free it (child first, then its parent) before they
// return (the scalar smoothing can keep it in the filter's kept work image instead), and answer false without running any pass when it cannot be allocated. The paths check
// nothing else: the caller passes buffers of the types named, the destination of the source's size.
//
// The fixed-point paths work with s = 7 (pole bytes in units of 1/128) and scale their result with
// one integer gain and one right shift chosen so that every product of an intermediate and its
// gain stays within 2^30 - 1.
#pragma once

#include <cstdint>

#include "edges/filters/filter_work_image.h"
#include "edges/filters/image_filter_operator.h"
#include "edges/response/recursive_coefficients.h"
#include "zor/types.h"

// An integer output gain and the right shift that goes with it.
struct CFixedScaling {
  std::int64_t gain = 1;
  std::uint32_t shift = 0;
};

// Index of the highest set bit of a 64-bit value; -1 for 0.
int HighestSetBit(std::uint64_t value);

// ---- Gains -------------------------------------------------------------------------------------

// Gradient scalar paths: t = floor(a_max (2^30 - 1) / (255 b_max)), k = highest bit of t,
// g = floor(2^k / a_max), shift k + 5 (with the rounding term of the smoothing pass). For every
// pole of the filters k = 15: a_max 0.5 gives g = 65536 and shift 20.
CFixedScaling GradientScalarScaling(float poleMax, std::uint8_t byteMax);
// Gradient float paths: 4 / a_max rounded to single precision.
float GradientFloatGain(float poleMax);

// Derivative scalar paths, from the float poles (equal to their bytes / 128): mode 0 (second
// derivative along X) and mode 1 (along Y) scale the final smoothing pass by g / 2^(k + 6) with
// rounding, mode 2 (mixed) the final derivative pass by g / 2^(k + 6) truncating. Equal poles of
// byte 64 give g0 = g1 = 98304 and g2 = 49152, all with shift 21.
CFixedScaling DerivativeMode0Scaling(const CRecursivePoles& poles);
CFixedScaling DerivativeMode1Scaling(const CRecursivePoles& poles);
CFixedScaling DerivativeMode2Scaling(const CRecursivePoles& poles);
// Derivative float paths: G = 2 (1 / a_max + 1) for modes 0 and 1, and M = u 2 (1 / a_max + 1)
// with u = 0.25 / a_max in single precision for mode 2, each rounded to single precision.
float DerivativeFloatGain(float poleMax);
float DerivativeMixedFloatGain(float poleMax);

// ---- Gradient filter ---------------------------------------------------------------------------

// X: derivative along the rows, then smoothing along the columns; Y: derivative along the
// columns, then smoothing along the rows. Results approximate 4 / a_max times the filtered
// derivative in units of the source samples, positive where the image grows to the right (X) or
// downwards (Y); between -1020 and 1020 for the fixed-point paths.
struct CRecursiveGradientPaths {
  // Unsigned 8-bit source, signed 16-bit destination.
  static bool DeriveXScalar(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveYScalar(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  // Float source, float destination.
  static bool DeriveFloatX(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveFloatY(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  // Unsigned 8-bit source, float destination.
  static bool DeriveByteToFloatX(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveByteToFloatY(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
};

// ---- Derivative filter -------------------------------------------------------------------------

// Mode 0: smoothing along the rows minus the source, then smoothing along the columns (second
// derivative along X). Mode 1: the same with the axes exchanged. Mode 2: derivative along the
// rows, then along the columns (mixed derivative). The scalar modes 0 and 1 take a signed 16-bit
// source holding the image's samples x 128; the scalar mode 2 takes the 8-bit image itself; all
// scalar results are signed 16-bit. The subtraction is the host's image arithmetic, the float
// mode 2's final scaling the host's multiplication by a constant.
struct CRecursiveDerivativePaths {
  static bool DeriveMode0Scalar(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveMode1Scalar(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveMode2Scalar(CImageFilterOperator& filter, const CRecursivePoles& poles, zor::ZorId source,
                                zor::ZorId destination);
  // Float source, float destination.
  static bool DeriveFloatMode0(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveFloatMode1(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveFloatMode2(CImageFilterOperator& filter, const CRecursivePoles& poles, zor::ZorId source,
                               zor::ZorId destination);
  // Unsigned 8-bit source, float destination.
  static bool DeriveByteToFloatMode0(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveByteToFloatMode1(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  static bool DeriveByteToFloatMode2(CImageFilterOperator& filter, const CRecursivePoles& poles, zor::ZorId source,
                                     zor::ZorId destination);
};

// ---- Smoothing filter --------------------------------------------------------------------------

// Columns with the Y pole, rows with the X pole.
struct CRecursiveSmoothingPaths {
  // Unsigned 8-bit source into an integer destination, through an unsigned 16-bit work image
  // holding the samples x 128; the result is brought back to the source's units with rounding
  // and copied into the destination by the host.
  // The work image is taken from `work` (kept there for the next call of the same size); the form
  // without it allocates one for the call.
  static bool SmoothScalar(CImageFilterOperator& filter, CKeptWorkImage& work, const CRecursivePoles& poles,
                           zor::ZorId source, zor::ZorId destination);
  static bool SmoothScalar(CImageFilterOperator& filter, const CRecursivePoles& poles, zor::ZorId source,
                           zor::ZorId destination);
  // Float source, float destination.
  static bool SmoothFloat(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
  // Unsigned 8-bit source, float destination.
  static bool SmoothByteToFloat(const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination);
};
