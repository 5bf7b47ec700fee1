// CRecursiveGradientFilter: the gradient filter of the edge pipeline. It turns an image into its
// derivative along X or along Y, smoothed along the other axis, with the first-order recursive
// filter run forward and backward along every row and column.
//
// A model defined from an image constructs one (smoothness 50, Y = X), configures it and calls
// Derive once per axis into its signed 16-bit X and Y derivative images. The results approximate
// 4 / a_max times the filtered derivative in units of the source samples, positive where the image
// grows to the right (X) or downwards (Y); for an 8-bit source they lie within -1020 and 1020.
//
// The filter also answers its kernel size, draws its impulse response and gives its noise gains,
// and, through the gradient operator, computes derivatives, magnitude and angle in one call.
// Every derivative, kernel size and rendering recomputes the poles from the smoothness and the
// scale first. One filter serves one call at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "edges/filters/gradient_operator.h"
#include "edges/recursive/recursive_band_driver.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_kernels_simd.h"
#include "zor/types.h"

class CRecursiveGradientFilter : public CGradientOperator {
 public:
  // The poles are not computed here.
  CRecursiveGradientFilter(zor::ZorId system, double smoothnessX, double smoothnessY);
  ~CRecursiveGradientFilter() override = default;

  bool ClassProperty() const override { return true; }
  std::int32_t KindCode() const override { return 3; }
  // Draws the X (axis 0) or Y (axis 1) derivative response into the image; see
  // edges/response/impulse_response.h.
  std::int64_t RenderKernel(zor::ZorId image, std::int64_t axis) override;
  // Footprint of the response of the axis at the bit depth; see edges/response/kernel_sizes.h.
  std::uint64_t GetKernelSize(std::int64_t axis, std::int64_t bitDepth, std::uint64_t* sizeX, std::uint64_t* sizeY,
                              std::uint64_t minimumX, std::uint64_t minimumY) override;

  // A null source, or no output asked for, answers true without work. Otherwise refreshes the
  // processor flags, adopts the source (false when its host copy cannot be made) and runs Compute.
  bool ComputeGradient(zor::ZorId source, zor::ZorId outputX, zor::ZorId outputY, zor::ZorId magnitude,
                       zor::ZorId angle, const std::uint8_t* abortFlag, std::uint8_t alignedRows) override;
  // Allocates the output when it is not given and none is held (false when that fails), clears it
  // when asked (this filter's half kernel sizes stay 0, so the whole output), then derives one band
  // or each of three bands.
  bool ComputeDerivative(zor::ZorId source, zor::ZorId* output, bool colour, bool floatMode, std::int64_t axis,
                         std::uint8_t given, bool clear) override;
  bool DeriveFloatX(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveFloatY(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveByteToFloatX(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveByteToFloatY(zor::ZorId source, zor::ZorId destination) override;

  // Noise gain of the derivative of the axis: analytic (smoothing factor of the other axis times
  // derivative factor of this one, poles at scale 1), or measured on the response rendered into a
  // signed 16-bit image of the kernel size at 16 bits. Another axis gives 0.0, and the measurement
  // then allocates nothing.
  virtual double NoiseGain(std::int64_t axis, bool analytic);
  // The analytic gain for the given smoothness values (smoothness Y -1: the same as X); the filter's
  // own smoothness is neither read nor changed.
  virtual double NoiseGainXY(double smoothnessX, double smoothnessY, std::int64_t axis);
  // The factor of the X axis in the gain of the axis' derivative (derivative for axis 0, smoothing
  // for axis 1), and of the Y axis (smoothing for axis 0, derivative for axis 1); 0 for another axis.
  virtual double AxisNoiseGainX(std::int64_t axis);
  virtual double AxisNoiseGainY(std::int64_t axis);

  // Derivative along X (axis 0, along the rows) or Y (axis 1, along the columns) of a one-band
  // source into the existing destination *destination of the source's size: signed 16-bit from an
  // unsigned 8-bit source (float result false), or float (float result true) from a float or an
  // 8-bit source. Any other axis writes nothing. Records the source's size in the base's size X and
  // size Y. Answers true.
  bool Derive(zor::ZorId source, const zor::ZorId* destination, bool floatResult, std::int64_t axis);
  // Both signed 16-bit derivatives of an unsigned 8-bit one-band source, the results of Derive for
  // axis 0 into destinationX and axis 1 into destinationY; the band drivers run the passes of both
  // axes in two rounds of band tasks instead of four. Answers true.
  bool DeriveXY(zor::ZorId source, zor::ZorId destinationX, zor::ZorId destinationY);
  // DeriveXY's work as two rounds of bands for a submission of the caller's own: computes the
  // poles and records the source's size as DeriveXY does, and makes `bands` when DeriveXY would
  // run a band driver. False, with nothing made, when it would take the scalar path.
  bool PrepareXYBands(zor::ZorId source, zor::ZorId destinationX, zor::ZorId destinationY,
                      std::optional<CGradientXYBands>& bands);

  // Poles from smoothness X and Y and the scale.
  void ComputePoles();
  const CRecursivePoles& GetPoles() const noexcept { return m_poles; }

 private:
  CRecursivePoles m_poles;
  CIirKernelSet m_kernelSet;
};
