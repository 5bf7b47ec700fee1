// CRecursiveDerivativeFilter: the three-output derivative operator built on the first-order
// recursive filters. Its outputs, by output mode:
//   0  second derivative along X: the rows smoothed with the X pole minus the source, then the
//      columns smoothed with the Y pole, scaled;
//   1  second derivative along Y: the same with the axes exchanged;
//   2  mixed derivative: the X derivative along the rows, then the Y derivative along the columns.
// Integer results are signed 16-bit; modes 0 and 1 read the source's samples x 128 (the signed
// 16-bit pre-filtered copy that CDerivativeOperator::Compute makes), mode 2 reads the 8-bit source
// itself. Float results come from a float or an 8-bit source. The poles are recomputed from the
// smoothness before every use and quantised to 1/128, so float and fixed-point paths share them.
//
// The filter leaves the derivative operator's kernel sizes at 0: no border frame is kept and a
// cleared output is cleared whole. One filter serves one call at a time.
#pragma once

#include <cstdint>

#include "edges/filters/derivative_operator.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_kernels_simd.h"
#include "zor/types.h"

class CRecursiveDerivativeFilter : public CDerivativeOperator {
 public:
  // The poles are not computed here.
  CRecursiveDerivativeFilter(zor::ZorId system, double smoothnessX, double smoothnessY);
  // Frees a pre-filtered image still held, then what the derivative operator owns.
  ~CRecursiveDerivativeFilter() override;

  bool ClassProperty() const override { return true; }
  std::int32_t KindCode() const override { return 3; }
  // Draws the response of the mode into the image; see edges/response/impulse_response.h.
  std::int64_t RenderKernel(zor::ZorId image, std::int64_t mode) override;
  // Footprint of the response of the mode at the bit depth; see edges/response/kernel_sizes.h.
  std::uint64_t GetKernelSize(std::int64_t mode, std::int64_t bitDepth, std::uint64_t* sizeX, std::uint64_t* sizeY,
                              std::uint64_t minimumX, std::uint64_t minimumY) override;

  // Compute entry. False for a null source, when no output at all is asked for and when the source
  // cannot be adopted; otherwise CDerivativeOperator::Compute's answer. The measures come in the
  // order sum, direction, eigenvalue, orientation.
  bool ComputeOutputs(zor::ZorId source, zor::ZorId output0, zor::ZorId output1, zor::ZorId output2, zor::ZorId sum,
                      zor::ZorId direction, zor::ZorId eigenvalue, zor::ZorId orientation,
                      const std::uint8_t* abortFlag, std::uint8_t alignedRows) override;
  // Allocates the output when it is not given and none is held (of the source's size, float or
  // signed 16-bit, one band or three), clears it whole when asked, then derives one band or each of
  // three bands. False when the allocation fails, when a given output does not fit (another sample
  // type, smaller than the source, fewer bands than asked) and when a band fails; a failed band
  // stops the remaining ones.
  bool ComputeOutput(zor::ZorId source, zor::ZorId scaledSource, zor::ZorId* output, bool colour, bool floatMode,
                     std::int64_t mode, std::uint8_t given, bool clear) override;
  bool DeriveFloatMode0(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveFloatMode1(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveFloatMode2(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveByteToFloatMode0(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveByteToFloatMode1(zor::ZorId source, zor::ZorId destination) override;
  bool DeriveByteToFloatMode2(zor::ZorId source, zor::ZorId destination) override;
  // The shifted copy x 2^7.
  std::int64_t PreFilterOperation() const override { return 7; }
  std::int64_t PreFilterOperationAlt() const override { return 7; }

  // Noise gain of the mode: analytic, or measured on the response rendered into a signed 16-bit
  // image of the kernel size at 16 bits. Another mode gives 0.0, and the measurement then
  // allocates nothing.
  virtual double NoiseGain(std::int64_t mode, bool analytic);
  // The analytic gain for the given smoothness values (smoothness Y -1: the same as X).
  virtual double NoiseGainXY(double smoothnessX, double smoothnessY, std::int64_t mode);
  // The X and Y factors of the analytic gain of the mode; 0 for another mode.
  virtual double AxisNoiseGainX(std::int64_t mode);
  virtual double AxisNoiseGainY(std::int64_t mode);

  // One output mode of a one-band source into the existing destination: float (float result) from
  // a float or an 8-bit source, else signed 16-bit, modes 0 and 1 from the scaled source and mode 2
  // from the 8-bit source. Another mode writes nothing and answers true. False when a work image
  // cannot be allocated (mode 2).
  bool Derive(zor::ZorId source, zor::ZorId scaledSource, zor::ZorId destination, bool floatResult,
              std::int64_t mode);

  // Whether integer results take the 128-bit band drivers: the SSE2 flag set and the source size
  // recorded by SetSourceImage at least 16 x 16.
  bool UsesSse2Drivers() const noexcept;

  // The integer paths of the three modes.
  bool DeriveMode0Scalar(zor::ZorId scaledSource, zor::ZorId destination);
  bool DeriveMode1Scalar(zor::ZorId scaledSource, zor::ZorId destination);
  bool DeriveMode2Scalar(zor::ZorId source, zor::ZorId destination);
  // The 128-bit band drivers of the three modes (edges/recursive/recursive_band_driver.h).
  bool DeriveMode0Sse2(zor::ZorId scaledSource, zor::ZorId destination);
  bool DeriveMode1Sse2(zor::ZorId scaledSource, zor::ZorId destination);
  bool DeriveMode2Sse2(zor::ZorId source, zor::ZorId destination);

  // Poles from smoothness X and Y, quantised to 1/128.
  void ComputePoles();
  const CRecursivePoles& GetPoles() const noexcept { return m_poles; }

 private:
  CRecursivePoles m_poles;
  CIirKernelSet m_kernelSet;
};
