// CKernelGradientFilter: the gradient operator whose X and Y derivatives come from the host
// image-processing library's kernel filter: each derivative is one filter pass of the source with
// a square kernel buffer. The class supplies no kernel itself: a derived filter answers
// GetKernelX and GetKernelY (here both null) and keeps its kernels in the four kernel fields,
// which this class neither fills nor releases.
//
// A kernel request gives the identifier of a square kernel for the derivative of that axis, of a
// signed integer type of the operator's depth code (32-bit float with the float flag), whose side
// does not exceed the maximum size passed in (0x7fffffff: no limit from the image), and records
// half the kernel's side as that axis's half kernel size.
#pragma once

#include <cstdint>

#include "edges/filters/gradient_operator.h"
#include "zor/types.h"

class CKernelGradientFilter : public CGradientOperator {
 public:
  // Maximum size meaning that the image sets no limit.
  static constexpr std::int64_t kNoSizeLimit = 0x7fffffff;

  // Smoothness 50 on both axes, the kernel fields null, no maximum kernel size.
  explicit CKernelGradientFilter(zor::ZorId system);
  // The releases of the gradient operator; the kernel fields are left to the derived filter.
  ~CKernelGradientFilter() override = default;

  bool ClassProperty() const override { return false; }
  std::int32_t KindCode() const override { return 5; }
  // Clears the image to 0 and copies the kernel of axis 0 or 1 (integer, no size limit) into it,
  // centre on centre; answers 0.
  std::int64_t RenderKernel(zor::ZorId image, std::int64_t axis) override;

  // Refreshes the processor flags, adopts the source (false when that fails) and runs Compute.
  bool ComputeGradient(zor::ZorId source, zor::ZorId outputX, zor::ZorId outputY, zor::ZorId magnitude,
                       zor::ZorId angle, const std::uint8_t* abortFlag, std::uint8_t alignedRows) override;
  // Allocates the output when it is not given and none is held (false when that fails), clears it
  // when asked, then filters the source (every band) with the kernel of the axis.
  bool ComputeDerivative(zor::ZorId source, zor::ZorId* output, bool colour, bool floatMode, std::int64_t axis,
                         std::uint8_t given, bool clear) override;
  // The typed single-axis derivatives do nothing and answer true.
  bool DeriveFloatX(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveFloatY(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveByteToFloatX(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveByteToFloatY(zor::ZorId source, zor::ZorId destination) override;

  // Noise gain of the X-derivative kernel (sum of squares over the squared sum of magnitudes of its
  // weights); 0 when there is no kernel.
  virtual double NoiseGain(bool floatFlag);
  // Sets the smoothness (scale 1.0) and answers NoiseGain.
  virtual double NoiseGainXY(double smoothnessX, double smoothnessY, bool floatFlag);
  // The kernel of the X or Y derivative for the float flag and the maximum side; null here.
  virtual zor::ZorId GetKernelX(bool floatFlag, std::int64_t maximumSize);
  virtual zor::ZorId GetKernelY(bool floatFlag, std::int64_t maximumSize);

  // Derivative along X (axis 0) or Y (axis 1): one pass of the host's kernel filter of the source
  // into the existing destination *destination (its identifier is not changed), with the kernel
  // requested for the smaller side of the source as limit. Another axis does nothing. True, except
  // when no kernel is given (the host is not called then).
  bool Derive(zor::ZorId source, const zor::ZorId* destination, bool floatFlag, std::int64_t axis);

 protected:
  zor::ZorId m_kernelXInteger = 0;
  zor::ZorId m_kernelYInteger = 0;
  zor::ZorId m_kernelXFloat = 0;
  zor::ZorId m_kernelYFloat = 0;
};
