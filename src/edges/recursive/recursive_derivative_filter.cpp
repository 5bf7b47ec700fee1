/*
 * Computes three second-order derivative images by sending each request to the recursive filter
 * path that suits its sample types and the processor. ComputeOutputs adopts the source and leaves
 * the sequence to the base operator's Compute; ComputeOutput readies one output and runs Derive on
 * it, once or per colour band. Derive refreshes the shared m_poles before it picks a path, so the
 * small path methods rely on current poles and do not compute them. Kernel size and rendering
 * refresh the poles too, while the analytic noise gains work straight from smoothness values.
 */
#include "edges/recursive/recursive_derivative_filter.h"

#include "edges/response/impulse_response.h"
#include "edges/response/kernel_sizes.h"
#include "edges/response/noise_gain.h"
#include "edges/recursive/recursive_band_driver.h"
#include "edges/recursive/recursive_paths.h"
#include "foundation/code_path.h"
#include "zor/buffers.h"

namespace {

// Whether an output that the caller gave (or the operator holds) can take the result: the
// expected sample type, at least the source's size and, in colour, three bands.
bool OutputFits(zor::ZorId output, zor::ZorId source, bool colour, bool floatMode) {
  const zor::ZorInt64 type = floatMode ? zor::kTypeFloat32 : zor::kTypeSigned16;
  if (zor::InquireBuffer(output, zor::kBufferType) != type) return false;
  // Only a smaller output is refused: for a 320 x 240 source a 640 x 480 output passes and a 319 x
  // 240 one does not.
  if (zor::InquireBuffer(output, zor::kBufferSizeX) < zor::InquireBuffer(source, zor::kBufferSizeX)) return false;
  if (zor::InquireBuffer(output, zor::kBufferSizeY) < zor::InquireBuffer(source, zor::kBufferSizeY)) return false;
  // A one-band request skips the band count, so an output with more bands passes as well.
  return !colour || zor::InquireBuffer(output, zor::kBufferBands) >= 3;
}

}  // namespace

CRecursiveDerivativeFilter::CRecursiveDerivativeFilter(zor::ZorId system, double smoothnessX, double smoothnessY)
    : CDerivativeOperator(system, smoothnessX, smoothnessY) {
  // The destructor frees any nonzero id it finds here, so the field has to start at 0.
  m_preFiltered = 0;
}

CRecursiveDerivativeFilter::~CRecursiveDerivativeFilter() {
  // This body runs before the base destructor, so the id is zeroed after the free and no stale
  // handle is left for it.
  if (m_preFiltered != 0) {
    zor::FreeBuffer(m_preFiltered);
    m_preFiltered = 0;
  }
}

// Reads the smoothness at call time, so a changed smoothness takes effect at the next derivation,
// rendering or size query.
void CRecursiveDerivativeFilter::ComputePoles() { m_poles = CRecursivePoles::ForDerivative(m_smoothnessX, m_smoothnessY); }

std::int64_t CRecursiveDerivativeFilter::RenderKernel(zor::ZorId image, std::int64_t mode) {
  ComputePoles();
  return RenderDerivativeResponse(image, mode, m_poles.poleX, m_poles.poleY, m_poles.poleMax);
}

std::uint64_t CRecursiveDerivativeFilter::GetKernelSize(std::int64_t mode, std::int64_t bitDepth,
                                                        std::uint64_t* sizeX, std::uint64_t* sizeY,
                                                        std::uint64_t minimumX, std::uint64_t minimumY) {
  ComputePoles();
  return DerivativeKernelSize(mode, bitDepth, m_poles.poleX, m_poles.poleY, m_poles.poleMax, sizeX, sizeY, minimumX,
                              minimumY);
}

bool CRecursiveDerivativeFilter::ComputeOutputs(zor::ZorId source, zor::ZorId output0, zor::ZorId output1,
                                                zor::ZorId output2, zor::ZorId sum, zor::ZorId direction,
                                                zor::ZorId eigenvalue, zor::ZorId orientation,
                                                const std::uint8_t* abortFlag, std::uint8_t alignedRows) {
  if (source == 0) return false;
  // One nonzero id is enough to go on, even if it is only a measure such as the direction.
  if (output0 == 0 && output1 == 0 && output2 == 0 && sum == 0 && direction == 0 && eigenvalue == 0 &&
      orientation == 0) {
    return false;
  }
  // The flags and the source are settled before Compute starts, because UsesSse2Drivers later
  // chooses the integer path from the flags and the recorded size.
  RefreshProcessorFlags();
  if (!SetSourceImage(source)) return false;
  // Compute takes the eigenvalue before the direction.
  return Compute(m_sourceImage, output0, output1, output2, sum, eigenvalue, direction, orientation, abortFlag,
                 alignedRows);
}

bool CRecursiveDerivativeFilter::ComputeOutput(zor::ZorId source, zor::ZorId scaledSource, zor::ZorId* output,
                                               bool colour, bool floatMode, std::int64_t mode, std::uint8_t given,
                                               bool clear) {
  // Allocation is for an output neither given nor held. One held from an earlier call takes the
  // other branch and must still fit, so a larger source or a switch between float and integer
  // results ends in false, not in a new allocation.
  if (given == 0 && *output == 0) {
    const std::int64_t sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
    const std::int64_t sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
    const std::int64_t type = floatMode ? zor::kTypeFloat32 : zor::kTypeSigned16;
    const zor::ZorId last = colour ? AllocWorkBufferBands(output, 3, sizeX, sizeY, type)
                                   : AllocWorkBuffer(output, sizeX, sizeY, type);
    if (last == 0) return false;
  } else if (!OutputFits(*output, source, colour, floatMode)) {
    return false;
  }
  // Clearing happens once on the parent image, before band children are taken from it and written.
  if (clear) ClearBorder(*output, GetMaxKernelSize());
  if (!colour) return Derive(source, scaledSource, *output, floatMode, mode);

  bool result = true;
  // The result is part of the loop condition: if band 1 fails, band 2 is not tried, while band 0
  // keeps what was written.
  for (zor::ZorInt64 band = 0; band < 3 && result; ++band) {

    const zor::ZorId sourceBand = zor::AllocateBandChild(source, band);
    const zor::ZorId scaledBand = zor::AllocateBandChild(scaledSource, band);
    const zor::ZorId outputBand = zor::AllocateBandChild(*output, band);
    // A band that the host cannot give as a child is not derived.
    result = sourceBand != 0 && scaledBand != 0 && outputBand != 0 &&
             Derive(sourceBand, scaledBand, outputBand, floatMode, mode);
    // The children are released on each pass, also when one of the three could not be made; the
    // zero test skips the missing one.
    for (const zor::ZorId child : {sourceBand, scaledBand, outputBand}) {
      if (child != 0) zor::FreeBuffer(child);
    }
  }
  return result;
}

bool CRecursiveDerivativeFilter::UsesSse2Drivers() const noexcept {
  // Derive does not set m_sizeX and m_sizeY in this class, so a direct caller of Derive depends on
  // the size recorded earlier. With the flag set, 16 x 16 takes the drivers and 15 x 200 the
  // scalar path.
  return ChooseCodePath(GetProcessorFlags(), kIirBandFamily, m_sizeX, m_sizeY) == CCodePath::kSse2;
}

bool CRecursiveDerivativeFilter::Derive(zor::ZorId source, zor::ZorId scaledSource, zor::ZorId destination,
                                        bool floatResult, std::int64_t mode) {
  ComputePoles();
  // An unknown mode is dropped before the dispatch, so the last return of each group below can
  // stand for mode 2 without a test.
  if (mode < 0 || mode > 2) return true;
  if (floatResult) {
    // Only the float type is tested; any other source type goes to the byte paths.
    const bool floatSource = zor::InquireBuffer(source, zor::kBufferType) == zor::kTypeFloat32;
    if (floatSource) {
      if (mode == 0) return DeriveFloatMode0(source, destination);
      if (mode == 1) return DeriveFloatMode1(source, destination);
      return DeriveFloatMode2(source, destination);
    }
    if (mode == 0) return DeriveByteToFloatMode0(source, destination);
    if (mode == 1) return DeriveByteToFloatMode1(source, destination);
    return DeriveByteToFloatMode2(source, destination);
  }
  if (UsesSse2Drivers()) {
    // Modes 0 and 1 read the copy scaled by 128, where the largest 8-bit sample becomes 255 x 128
    // = 32640 and still fits signed 16 bits. Mode 2 gets the unscaled source.
    if (mode == 0) return DeriveMode0Sse2(scaledSource, destination);
    if (mode == 1) return DeriveMode1Sse2(scaledSource, destination);
    return DeriveMode2Sse2(source, destination);
  }
  if (mode == 0) return DeriveMode0Scalar(scaledSource, destination);
  if (mode == 1) return DeriveMode1Scalar(scaledSource, destination);
  return DeriveMode2Scalar(source, destination);
}

bool CRecursiveDerivativeFilter::DeriveMode0Scalar(zor::ZorId scaledSource, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveMode0Scalar(m_poles, scaledSource, destination);
}

bool CRecursiveDerivativeFilter::DeriveMode1Scalar(zor::ZorId scaledSource, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveMode1Scalar(m_poles, scaledSource, destination);
}

// Mode 2 is the mode that needs a work image, and its path also receives the filter itself, here
// and in the SSE2 and float variants.
bool CRecursiveDerivativeFilter::DeriveMode2Scalar(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveMode2Scalar(*this, m_poles, source, destination);
}

// Does not check the processor or the size: Derive calls it only after UsesSse2Drivers has
// answered true, and a direct caller has to keep to that as well as to current poles.
bool CRecursiveDerivativeFilter::DeriveMode0Sse2(zor::ZorId scaledSource, zor::ZorId destination) {
  return CRecursiveBandDrivers::DeriveMode0Sse2(m_kernelSet, m_poles, scaledSource, destination);
}

bool CRecursiveDerivativeFilter::DeriveMode1Sse2(zor::ZorId scaledSource, zor::ZorId destination) {
  return CRecursiveBandDrivers::DeriveMode1Sse2(m_kernelSet, m_poles, scaledSource, destination);
}

bool CRecursiveDerivativeFilter::DeriveMode2Sse2(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveBandDrivers::DeriveMode2Sse2(*this, m_kernelSet, m_poles, source, destination);
}

// The float-result paths, from float and from 8-bit samples alike, start from the source itself;
// the scaled copy plays no part in them.
bool CRecursiveDerivativeFilter::DeriveFloatMode0(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveFloatMode0(m_poles, source, destination);
}

bool CRecursiveDerivativeFilter::DeriveFloatMode1(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveFloatMode1(m_poles, source, destination);
}

bool CRecursiveDerivativeFilter::DeriveFloatMode2(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveFloatMode2(*this, m_poles, source, destination);
}

bool CRecursiveDerivativeFilter::DeriveByteToFloatMode0(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveByteToFloatMode0(m_poles, source, destination);
}

bool CRecursiveDerivativeFilter::DeriveByteToFloatMode1(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveByteToFloatMode1(m_poles, source, destination);
}

bool CRecursiveDerivativeFilter::DeriveByteToFloatMode2(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveDerivativePaths::DeriveByteToFloatMode2(*this, m_poles, source, destination);
}

double CRecursiveDerivativeFilter::NoiseGain(std::int64_t mode, bool analytic) {
  if (mode < 0 || mode > 2) return 0.0;
  if (analytic) return DerivativeFilterNoiseGain(mode, m_smoothnessX, m_smoothnessY);
  std::uint64_t sizeX = 0;
  std::uint64_t sizeY = 0;
  // The steps depend on each other: the size query fills sizeX and sizeY, the image is made to
  // that size, the response is drawn into it, and only then can its energy ratio be taken. The two
  // 3s are the minimum width and height.
  GetKernelSize(mode, 16, &sizeX, &sizeY, 3, 3);
  const zor::ZorId image = AllocResponseImage(m_system, sizeX, sizeY, zor::kTypeSigned16);
  RenderKernel(image, mode);
  const double gain = ImageEnergyRatio(image);
  zor::FreeBuffer(image);
  return gain;
}

double CRecursiveDerivativeFilter::NoiseGainXY(double smoothnessX, double smoothnessY, std::int64_t mode) {
  // Only exactly -1.0 selects the X value, so (50, -1) is evaluated as (50, 50). The parameters
  // are local copies, and m_smoothnessY stays as it is.
  if (smoothnessY == -1.0) smoothnessY = smoothnessX;
  return DerivativeFilterNoiseGain(mode, smoothnessX, smoothnessY);
}

double CRecursiveDerivativeFilter::AxisNoiseGainX(std::int64_t mode) {
  return DerivativeFilterAxisNoiseGainX(mode, m_smoothnessX);
}

double CRecursiveDerivativeFilter::AxisNoiseGainY(std::int64_t mode) {
  return DerivativeFilterAxisNoiseGainY(mode, m_smoothnessY);
}
