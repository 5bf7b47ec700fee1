// CRecursiveSmoothingFilter: the smoothing member of the recursive filter family. It smooths an
// image with the first-order recursive filter run forward and backward along every column (Y pole)
// and then along every row (X pole), with gain 1, for one-band and three-band images.
//
// Paths, chosen per band: a float destination takes the float path (from a float source or from an
// unsigned 8-bit one); an integer destination takes the band driver with the 32-byte kernels when
// processor flag byte 3 is set and the source is at least 32 x 32, else with the 16-byte kernels
// when flag byte 2 is set and the source is at least 16 x 16, else the scalar path. All integer
// paths work on the samples x 128 in an unsigned 16-bit work image and give the same values (the
// driver's records leave the pole-64 shortcut off); the result is in the source's units, rounded.
// The work image of every integer path is kept by the filter while the image size stays the same
// (freed by a size change or the destructor), so repeated calls of one size allocate none.
//
// Integer sources are unsigned 8-bit (their samples x 128 must fit 15 bits); the destination has
// the source's size and band count. The poles are recomputed from the smoothness, at scale 1,
// before every band. One filter serves one call at a time on the calling thread (the band driver
// waits for its tasks).
#pragma once

#include <cstdint>

#include "edges/filters/filter_work_image.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_kernels_simd.h"
#include "edges/filters/smoothing_operator.h"
#include "zor/types.h"

class CRecursiveSmoothingFilter : public CSmoothingOperator {
 public:
  // The poles are not computed here.
  CRecursiveSmoothingFilter(zor::ZorId system, double smoothnessX, double smoothnessY);
  ~CRecursiveSmoothingFilter() override = default;

  bool ClassProperty() const override { return true; }
  std::int32_t KindCode() const override { return 3; }

  // Noise gain: analytic (the smoothing factors of both axes multiplied), or measured on the
  // response rendered into an unsigned 16-bit image of the kernel size at 16 bits.
  double NoiseGain(bool analytic) override;
  // The smoothing factor of the X axis, respectively the Y axis.
  double AxisNoiseGainX() override;
  double AxisNoiseGainY() override;
  // The analytic gain for the given smoothness values (smoothness Y -1: the same as X); the
  // filter's own smoothness is neither read nor changed.
  virtual double NoiseGainXY(double smoothnessX, double smoothnessY);
  // Kernel size at the bit depth, no smaller than the minima; writes both sizes and answers the
  // larger. The base's selector form stays the base's (3 x 3).
  using CImageFilterOperator::GetKernelSize;
  virtual std::uint64_t GetKernelSize(std::int64_t bitDepth, std::uint64_t* sizeX, std::uint64_t* sizeY,
                                      std::uint64_t minimumX, std::uint64_t minimumY);

  // Compute entry: smooths the source into the destination (the abort flag and the aligned-rows
  // byte are not used). True without work for a null source or destination and for a source
  // smaller than 3 x 3 (no change notice then). Otherwise smooths the one band, or the bands 0 to 2
  // one after the other until one fails, and sends one change notice for the destination. False
  // when a band fails (a work image or a band child the host cannot allocate) or when the host
  // cannot make the source's addressable copy. The source copy is released at the end in every
  // case.
  bool Smooth(zor::ZorId source, zor::ZorId destination, const std::uint8_t* abortFlag,
              std::uint8_t alignedRows) override;
  // Smooths one band into a float (float result) or an integer destination.
  bool SmoothImage(zor::ZorId source, zor::ZorId destination, bool floatResult);

  // The paths. Float destination from a float source, and from an unsigned 8-bit one.
  bool SmoothFloat(zor::ZorId source, zor::ZorId destination) override;
  bool SmoothByteToFloat(zor::ZorId source, zor::ZorId destination) override;
  // Integer destination: the band driver with the 32-byte or the 16-byte kernels, and the scalar
  // path; false, with the destination untouched, when the work image cannot be allocated.
  bool SmoothAvx2(zor::ZorId source, zor::ZorId destination);
  bool SmoothSse2(zor::ZorId source, zor::ZorId destination);
  bool SmoothScalar(zor::ZorId source, zor::ZorId destination);

  // Poles from smoothness X and Y at scale 1.
  void ComputePoles();
  const CRecursivePoles& GetPoles() const noexcept { return m_poles; }

 private:
  CIirKernelSet m_kernelSet;
  CRecursivePoles m_poles;
  CKeptWorkImage m_work;
};
