// CGradientOperator: the abstract gradient operator of the edge pipeline. It adds to the filter
// base the X and Y derivative images with their ownership, the half kernel sizes that set the
// width of a cleared border, and Compute, which produces on request the X derivative, the Y
// derivative, the gradient magnitude and the 8-bit angle code of the operator's source image in
// one call. The concrete filters (the recursive gradient filter and the kernel gradient filter)
// supply the derivatives through the virtual operations below.
//
// Ownership: a derivative image whose given flag is 1 is the caller's and is never freed here; one
// whose flag is 0 was allocated by the derivative step and is freed by FreeDerivativeImages (with
// the wider parent it may be a child of). With the release flag set (always, in this system) every
// Compute ends with ReleaseImages, so owned derivative images never outlive the call.
//
// One operator serves one call at a time on the calling thread.
#pragma once

#include <cstdint>

#include "edges/filters/image_filter_operator.h"
#include "zor/types.h"

class CGradientOperator : public CImageFilterOperator {
 public:
  // Both derivative images null, both given flags 1 (nothing owned), both half kernel sizes 0.
  CGradientOperator(zor::ZorId system, double smoothnessX, double smoothnessY);
  // Frees the owned derivative images and the owned source copy; a caller's image is never freed.
  ~CGradientOperator() override;

  // ---- Operations of the filter base -------------------------------------------------------------

  // Whether the operator is a recursive filter.
  bool ClassProperty() const override { return false; }
  std::int32_t KindCode() const override { return 1; }

  // ---- Virtual operations of the gradient operators ------------------------------------------

  // Compute entry: X derivative, Y derivative, magnitude and angle outputs (each null when not
  // wanted), an abort byte (null: none) and the aligned-rows byte. Here it only refreshes the
  // processor flags and answers true; the concrete filters adopt the source and run Compute.
  virtual bool ComputeGradient(zor::ZorId source, zor::ZorId outputX, zor::ZorId outputY, zor::ZorId magnitude,
                               zor::ZorId angle, const std::uint8_t* abortFlag, std::uint8_t alignedRows);
  // Kernel size of one axis at the operator's own depth (16 bits with the float flag); 0 here.
  virtual std::uint64_t GetAxisKernelSize(std::int64_t axis, bool floatFlag);
  // Derivative of one axis of the source into *output (allocated when not given and not held),
  // one band or three (colour), signed 16-bit or float; clear: clear the output's border first.
  // True here.
  virtual bool ComputeDerivative(zor::ZorId source, zor::ZorId* output, bool colour, bool floatMode,
                                 std::int64_t axis, std::uint8_t given, bool clear);
  // Called before a derivative of the axis is made or its border judged; a kernel-based filter
  // computes the half kernel size of that axis here. Nothing here.
  virtual void PrepareAxis(std::int64_t axis, bool floatMode);
  // Single-axis derivatives into float destinations: from a float source (DeriveFloat*) or an
  // unsigned 8-bit one (DeriveByteToFloat*). True here.
  virtual bool DeriveFloatX(zor::ZorId source, zor::ZorId destination);
  virtual bool DeriveFloatY(zor::ZorId source, zor::ZorId destination);
  virtual bool DeriveByteToFloatX(zor::ZorId source, zor::ZorId destination);
  virtual bool DeriveByteToFloatY(zor::ZorId source, zor::ZorId destination);
  // Four numeric properties of the filter that no operation asks for; 0.0 here.
  virtual double NumericProperty1() const { return 0.0; }
  virtual double NumericProperty2() const { return 0.0; }
  virtual double NumericProperty3() const { return 0.0; }
  virtual double NumericProperty4() const { return 0.0; }

  // ---- Operations ----------------------------------------------------------------------------

  // Produces the asked outputs from the operator's own source image (set just before through
  // SetSourceImage; the source argument is not read). False for a source smaller than 3 x 3
  // (nothing written, nothing notified) and when a derivative step fails (at once, without release
  // or notices). Otherwise true, also when the abort byte stopped the work; every given output is
  // then notified to the host, in the order X, Y, magnitude, angle.
  bool Compute(zor::ZorId source, zor::ZorId outputX, zor::ZorId outputY, zor::ZorId magnitude, zor::ZorId angle,
               const std::uint8_t* abortFlag, std::uint8_t alignedRows);

  // Magnitude and angle from the two derivative images. False when either is null. Single-band
  // derivatives, or a three-band first output, go to the host's gradient operation; three-band
  // derivatives into one-band outputs to the colour gradient (edges/filters/colour_gradient.h).
  bool ComputeMagnitudeAngle(zor::ZorId derivativeX, zor::ZorId derivativeY, zor::ZorId magnitude, zor::ZorId angle);

  // Whether an output must have its border cleared before it is written (after PrepareAxis of the
  // axis): with the border-clearing flag set and flag 0; or with the border mode -9999 or 0x1000059
  // when the border-clearing flag is set or float mode is on. Callers pass flag 1.
  bool NeedsBorderClear(std::int64_t axis, bool floatMode, std::uint8_t flag);

  // Frees each owned derivative image that exists, and its parent when it has one; both
  // identifiers become null, the given flags stay.
  void FreeDerivativeImages();
  // FreeDerivativeImages, then the owned source copy; the source becomes null in every case.
  void ReleaseImages();
  // Tells the host that each non-null output changed (host ordinal 1709 with 4096 and 4).
  static void NotifyOutputsModified(zor::ZorId outputX, zor::ZorId outputY, zor::ZorId magnitude, zor::ZorId angle);
  // Forgets both derivative images without freeing them (given flags 1, half sizes 0); answers 0.
  std::int64_t ResetDerivativeImages();

  zor::ZorId GetDerivativeX() const noexcept { return m_derivativeX; }
  zor::ZorId GetDerivativeY() const noexcept { return m_derivativeY; }
  std::uint8_t GetGivenX() const noexcept { return m_givenX; }
  std::uint8_t GetGivenY() const noexcept { return m_givenY; }
  std::uint64_t GetHalfKernelSizeX() const noexcept { return m_halfKernelSizeX; }
  std::uint64_t GetHalfKernelSizeY() const noexcept { return m_halfKernelSizeY; }

 protected:
  // Width of the border cleared for the border mode: the larger half kernel size for -9999, else
  // 0 (the whole image).
  std::uint64_t BorderClearWidth() const noexcept;
  // Step shared by the derivative operations of the concrete filters: when the output is not given
  // and none is held, allocates it with the source's size (float or signed 16-bit, one band or
  // three), then clears its border when asked. False when the allocation fails.
  bool PrepareDerivativeOutput(zor::ZorId source, zor::ZorId* output, bool colour, bool floatMode, std::uint8_t given,
                               bool clear);

  zor::ZorId m_derivativeX = 0;
  zor::ZorId m_derivativeY = 0;
  std::uint8_t m_givenX = 1;
  std::uint8_t m_givenY = 1;
  std::uint64_t m_halfKernelSizeX = 0;
  std::uint64_t m_halfKernelSizeY = 0;

 private:
  // Adopts a caller's output for one axis, or forgets a caller's image of the previous call.
  void AdoptOutput(zor::ZorId output, zor::ZorId& image, std::uint8_t& given);
};
