// CDerivativeOperator: the abstract three-output derivative operator of the edge pipeline. From one
// source image it produces, on request, the second derivative along X (output mode 0, A), along Y
// (mode 1, B) and the mixed second derivative (mode 2, C), and from them four measures: the sum
// A + B, the direction of (A, B), the eigenvalue of larger magnitude of [[A, C], [C, B]] and the
// orientation of its eigenvector (edges/filters/second_derivative_measures.h). Compute runs the whole chain:
// an optional pre-filtering of the source through the host (a shifted signed 16-bit copy), the three
// derivative steps through the virtual operations of the concrete filter, and the measures.
//
// Ownership: a derivative image whose given flag is 1 is the caller's and is never freed here; one
// whose flag is 0 was allocated by the derivative step and is freed by FreeOutputImages (with the
// wider parent it may be a child of). With the release flag set (always, in this system) every
// Compute ends with ReleaseImages, so owned derivative images and the pre-filtered image never
// outlive the call.
//
// One operator serves one call at a time on the calling thread.
#pragma once

#include <cstdint>

#include "edges/filters/image_filter_operator.h"
#include "zor/types.h"

class CDerivativeOperator : public CImageFilterOperator {
 public:
  // Codes of the measures, as the measure kernels take them.
  static constexpr std::int32_t kCodeSum = 3;
  static constexpr std::int32_t kCodeDirection = 4;
  static constexpr std::int32_t kCodeSumDirection = 7;
  static constexpr std::int32_t kCodeEigenvalue = 5;
  static constexpr std::int32_t kCodeOrientation = 6;
  static constexpr std::int32_t kCodeEigenOrientation = 8;

  // The three output identifiers null, the given flags 1 (nothing owned), the kernel sizes 0.
  CDerivativeOperator(zor::ZorId system, double smoothnessX, double smoothnessY);
  // Frees the owned outputs and the owned source copy; a caller's image is never freed.
  ~CDerivativeOperator() override;

  // ---- Operations of the filter base -------------------------------------------------------------

  bool ClassProperty() const override { return true; }
  std::int32_t KindCode() const override { return 2; }

  // ---- Virtual operations of the derivative operators ----------------------------------------

  // Compute entry: outputs 0 to 2, then the measures in the order sum, direction, eigenvalue,
  // orientation (each null when not wanted), an abort byte (null: none) and the aligned-rows byte.
  // Here it only refreshes the processor flags and answers true.
  virtual bool ComputeOutputs(zor::ZorId source, zor::ZorId output0, zor::ZorId output1, zor::ZorId output2,
                              zor::ZorId sum, zor::ZorId direction, zor::ZorId eigenvalue, zor::ZorId orientation,
                              const std::uint8_t* abortFlag, std::uint8_t alignedRows);
  // Derivative of one output mode of the source (modes 0 and 1 from the pre-filtered image) into
  // *output (allocated when not given and not held), one band or three (colour), signed 16-bit or
  // float; clear: clear the output's border first. True here.
  virtual bool ComputeOutput(zor::ZorId source, zor::ZorId preFiltered, zor::ZorId* output, bool colour,
                             bool floatMode, std::int64_t mode, std::uint8_t given, bool clear);
  // Called before an output of the mode is made or its border judged. Nothing here.
  virtual void PrepareOutput(std::int64_t mode, bool floatMode, std::uint8_t flag);
  // Single-mode derivatives into float destinations: from a float source (DeriveFloatMode*) or an
  // unsigned 8-bit one (DeriveByteToFloatMode*). True here.
  virtual bool DeriveFloatMode0(zor::ZorId source, zor::ZorId destination);
  virtual bool DeriveFloatMode1(zor::ZorId source, zor::ZorId destination);
  virtual bool DeriveFloatMode2(zor::ZorId source, zor::ZorId destination);
  virtual bool DeriveByteToFloatMode0(zor::ZorId source, zor::ZorId destination);
  virtual bool DeriveByteToFloatMode1(zor::ZorId source, zor::ZorId destination);
  virtual bool DeriveByteToFloatMode2(zor::ZorId source, zor::ZorId destination);
  // Two numeric properties that no operation asks for; 0.0 here.
  virtual double NumericProperty1() const { return 0.0; }
  virtual double NumericProperty2() const { return 0.0; }
  // Shift exponent of the host's shifted copy that pre-filters an integer source; 0: no pre-filter.
  // The first serves processors without processor flag 0, the second those with it.
  virtual std::int64_t PreFilterOperation() const { return 0; }
  virtual std::int64_t PreFilterOperationAlt() const { return 0; }

  // ---- Operations ----------------------------------------------------------------------------

  // Produces the asked outputs from the operator's own source image (set just before through
  // SetSourceImage, and passed again as `source`). A source smaller than 3 x 3 answers true with
  // nothing written and nothing notified. False, at once and without notices, when a given output 0
  // to 2 has three bands while the source has not, when the pre-filtered image cannot be allocated
  // and when a derivative step fails. Otherwise every given output is notified to the host (also
  // after an abort, which answers true) and the answer tells whether every asked measure was made.
  bool Compute(zor::ZorId source, zor::ZorId output0, zor::ZorId output1, zor::ZorId output2, zor::ZorId sum,
               zor::ZorId eigenvalue, zor::ZorId direction, zor::ZorId orientation, const std::uint8_t* abortFlag,
               std::uint8_t alignedRows);

  // The four measures from the derivative images (C may be null when neither the eigenvalue nor
  // the orientation is asked). False when a measure cannot be made: A or B missing, C missing for
  // the eigen measures, a direction output with signed 16-bit data, or images that do not match A
  // (smaller, another sample type, too few bands, samples the host cannot address). Measures
  // written before the stop stay written.
  bool ComputeHessianOutputs(zor::ZorId a, zor::ZorId b, zor::ZorId c, zor::ZorId sum, zor::ZorId direction,
                             zor::ZorId eigenvalue, zor::ZorId orientation);

  // Whether an output must have its border cleared before it is written (after PrepareOutput of
  // the mode): with the border-clearing flag set and flag 0; or with the border mode -9999 or
  // 0x1000059, the border-clearing flag set or float mode on, and a largest kernel size other than
  // 0. Callers pass flag 1.
  bool NeedsBorderClear(std::int64_t mode, bool floatMode, std::uint8_t flag);

  // Frees each owned output image that exists, and its parent when it has one; the three
  // identifiers become null, the given flags stay.
  void FreeOutputImages();
  // FreeOutputImages, then the owned source copy; the source becomes null in every case.
  void ReleaseImages();
  // Tells the host that each non-null output changed (host ordinal 1709 with 4096 and 4), in the
  // order output 0, 1, 2, sum, eigenvalue, direction, orientation.
  static void NotifyOutputsModified(zor::ZorId output0, zor::ZorId output1, zor::ZorId output2, zor::ZorId sum,
                                    zor::ZorId direction, zor::ZorId eigenvalue, zor::ZorId orientation);
  // Forgets the three outputs without freeing them (given flags 1, kernel sizes 0); answers 0.
  std::int64_t ResetOutputs();

  // The largest of the three kernel sizes: the width of the border frame of the measures.
  std::uint64_t GetMaxKernelSize() const noexcept;

  zor::ZorId GetOutputImage(int mode) const noexcept { return m_outputImages[mode]; }
  std::uint8_t GetOutputGiven(int mode) const noexcept { return m_outputGiven[mode]; }
  std::uint64_t GetOutputKernelSize(int mode) const noexcept { return m_kernelSizes[mode]; }
  zor::ZorId GetPreFilteredImage() const noexcept { return m_preFiltered; }

 protected:
  // Adopts a caller's output for one mode, or forgets a caller's image of the previous call.
  void AdoptOutput(zor::ZorId output, int mode);
  // Frees the pre-filtered image (and its parent) when this compute allocated it; the field becomes
  // null.
  void FreePreFiltered(bool allocated);

  zor::ZorId m_outputImages[3] = {0, 0, 0};
  std::uint8_t m_outputGiven[3] = {1, 1, 1};
  std::uint64_t m_kernelSizes[3] = {0, 0, 0};  // derived operators may set them
  zor::ZorId m_preFiltered = 0;               // lives for one compute
};
