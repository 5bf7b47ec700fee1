/*
 * Derives an image along X or Y with recursive filters and reports the kernel size, response and
 * noise gain of those derivatives. ComputeGradient adopts a source and hands over to the base
 * operator's Compute, ComputeDerivative prepares one output and runs Derive per band, and DeriveXY
 * and PrepareXYBands serve callers that want both axes together. These derivation routes refresh
 * m_poles and the recorded size before choosing a path, so no separate set-up call is needed.
 * Float results go to fixed paths by source type, while integer results go through a dispatch on
 * processor flags.
 */
#include "edges/recursive/recursive_gradient_filter.h"

#include "edges/response/impulse_response.h"
#include "edges/response/kernel_sizes.h"
#include "edges/recursive/recursive_integer_path.h"
#include "edges/response/noise_gain.h"
#include "edges/recursive/recursive_paths.h"
#include "zor/buffers.h"

CRecursiveGradientFilter::CRecursiveGradientFilter(zor::ZorId system, double smoothnessX, double smoothnessY)
    : CGradientOperator(system, smoothnessX, smoothnessY) {}

// The scale enters the poles beside the smoothness, so a change of m_scale also takes effect at
// the next call that recomputes them.
void CRecursiveGradientFilter::ComputePoles() {
  m_poles = CRecursivePoles::ForGradient(m_smoothnessX, m_smoothnessY, m_scale);
}

std::int64_t CRecursiveGradientFilter::RenderKernel(zor::ZorId image, std::int64_t axis) {
  ComputePoles();
  return RenderGradientResponse(image, axis, m_poles.poleX, m_poles.poleY, m_poles.poleMax);
}

std::uint64_t CRecursiveGradientFilter::GetKernelSize(std::int64_t axis, std::int64_t bitDepth, std::uint64_t* sizeX,
                                                      std::uint64_t* sizeY, std::uint64_t minimumX,
                                                      std::uint64_t minimumY) {
  ComputePoles();
  return GradientKernelSize(axis, bitDepth, m_poles.poleX, m_poles.poleY, m_poles.poleMax, sizeX, sizeY, minimumX,
                            minimumY);
}

bool CRecursiveGradientFilter::ComputeGradient(zor::ZorId source, zor::ZorId outputX, zor::ZorId outputY,
                                               zor::ZorId magnitude, zor::ZorId angle, const std::uint8_t* abortFlag,
                                               std::uint8_t alignedRows) {
  // Having nothing to do counts as success, so a true answer alone does not show that an output
  // was written.
  if (source == 0 || (outputX == 0 && outputY == 0 && magnitude == 0 && angle == 0)) return true;
  RefreshProcessorFlags();
  if (!SetSourceImage(source)) return false;
  return Compute(m_sourceImage, outputX, outputY, magnitude, angle, abortFlag, alignedRows);
}

bool CRecursiveGradientFilter::ComputeDerivative(zor::ZorId source, zor::ZorId* output, bool colour, bool floatMode,
                                                 std::int64_t axis, std::uint8_t given, bool clear) {
  // Preparation may store a newly allocated id in *output, so the band children below can be taken
  // only after it.
  if (!PrepareDerivativeOutput(source, output, colour, floatMode, given, clear)) return false;
  if (!colour) return Derive(source, output, floatMode, axis);
  bool result = true;
  for (zor::ZorInt64 band = 0; band < 3 && result; ++band) {
    const zor::ZorId sourceBand = zor::AllocateBandChild(source, band);
    const zor::ZorId outputBand = zor::AllocateBandChild(*output, band);
    // A band that the host cannot give as a child is not derived.
    result = sourceBand != 0 && outputBand != 0 && Derive(sourceBand, &outputBand, floatMode, axis);
    // Each child is released before the next band, also when its partner could not be made or the
    // derivation failed.
    if (sourceBand != 0) zor::FreeBuffer(sourceBand);
    if (outputBand != 0) zor::FreeBuffer(outputBand);
  }
  return result;
}

bool CRecursiveGradientFilter::DeriveFloatX(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveGradientPaths::DeriveFloatX(m_poles, source, destination);
}

bool CRecursiveGradientFilter::DeriveFloatY(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveGradientPaths::DeriveFloatY(m_poles, source, destination);
}

bool CRecursiveGradientFilter::DeriveByteToFloatX(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveGradientPaths::DeriveByteToFloatX(m_poles, source, destination);
}

bool CRecursiveGradientFilter::DeriveByteToFloatY(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveGradientPaths::DeriveByteToFloatY(m_poles, source, destination);
}

bool CRecursiveGradientFilter::Derive(zor::ZorId source, const zor::ZorId* destination, bool floatResult,
                                      std::int64_t axis) {
  ComputePoles();
  // The size is recorded before the axis is checked, so an unknown axis still changes m_sizeX and
  // m_sizeY. For colour, the size recorded is that of the band child.
  m_sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
  m_sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
  if (axis != 0 && axis != 1) return true;
  const zor::ZorId target = *destination;
  if (floatResult) {
    const bool floatSource = zor::InquireBuffer(source, zor::kBufferType) == zor::kTypeFloat32;
    if (floatSource) return axis == 0 ? DeriveFloatX(source, target) : DeriveFloatY(source, target);
    return axis == 0 ? DeriveByteToFloatX(source, target) : DeriveByteToFloatY(source, target);
  }
  // Integer result: the 32-byte, then the 16-byte band drivers where the processor flags and the
  // size allow them, else the scalar path, which serves every size.
  return DeriveGradientIntegerDispatch(GetProcessorFlags(), m_kernelSet, m_poles, source, target, axis);
}

// Has no float variant; a caller that wants float results runs Derive once per axis. Poles and
// size are refreshed as in Derive, and one dispatch then chooses the path for both axes.
bool CRecursiveGradientFilter::DeriveXY(zor::ZorId source, zor::ZorId destinationX, zor::ZorId destinationY) {
  ComputePoles();
  m_sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
  m_sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
  return DeriveGradientXYIntegerDispatch(GetProcessorFlags(), m_kernelSet, m_poles, source, destinationX,
                                         destinationY);
}

bool CRecursiveGradientFilter::PrepareXYBands(zor::ZorId source, zor::ZorId destinationX, zor::ZorId destinationY,
                                              std::optional<CGradientXYBands>& bands) {
  ComputePoles();
  m_sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
  m_sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
  const CIirBandKernels* kernels = GradientXYBandKernels(GetProcessorFlags(), m_sizeX, m_sizeY);
  // On this exit the poles and the size have been updated but `bands` is untouched, so the caller
  // can still run DeriveXY for the same images.
  if (kernels == nullptr) return false;
  // A set of bands already held is destroyed by emplace before the new one is built. The poles are
  // passed in here, which is why they are computed first.
  bands.emplace(*kernels, m_kernelSet, m_poles, source, destinationX, destinationY);
  return true;
}

double CRecursiveGradientFilter::NoiseGain(std::int64_t axis, bool analytic) {
  if (axis != 0 && axis != 1) return 0.0;
  if (analytic) {
    // The gain is a product because each axis has its own pass: derivative along the asked axis,
    // smoothing along the other. These factors use scale 1.0 whatever m_scale is, while the
    // measurement below renders with poles that include m_scale.
    if (axis == 0) return SmoothingNoiseFactor(m_smoothnessY, 1.0) * DerivativeNoiseFactor(m_smoothnessX, 1.0);
    return DerivativeNoiseFactor(m_smoothnessY, 1.0) * SmoothingNoiseFactor(m_smoothnessX, 1.0);
  }
  std::uint64_t sizeX = 0;
  std::uint64_t sizeY = 0;
  // Supplies the size for the image, so it has to come before the allocation; the response is then
  // drawn and measured, and the image is freed before the gain is returned.
  GetKernelSize(axis, 16, &sizeX, &sizeY, 3, 3);
  const zor::ZorId image = AllocResponseImage(m_system, sizeX, sizeY, zor::kTypeSigned16);
  RenderKernel(image, axis);
  const double gain = ImageEnergyRatio(image);
  zor::FreeBuffer(image);
  return gain;
}

double CRecursiveGradientFilter::NoiseGainXY(double smoothnessX, double smoothnessY, std::int64_t axis) {
  // The exact value -1.0 means one smoothness for both axes: (50, -1) gives the same gain as (50,
  // 50).
  if (smoothnessY == -1.0) smoothnessY = smoothnessX;
  if (axis == 0) return DerivativeNoiseFactor(smoothnessX, 1.0) * SmoothingNoiseFactor(smoothnessY, 1.0);
  if (axis == 1) return SmoothingNoiseFactor(smoothnessX, 1.0) * DerivativeNoiseFactor(smoothnessY, 1.0);
  return 0.0;
}

// Multiplied by AxisNoiseGainY for the same axis, this gives the analytic NoiseGain: for axis 0,
// the derivative factor of X times the smoothing factor of Y.
double CRecursiveGradientFilter::AxisNoiseGainX(std::int64_t axis) {
  if (axis == 0) return DerivativeNoiseFactor(m_smoothnessX, 1.0);
  if (axis == 1) return SmoothingNoiseFactor(m_smoothnessX, 1.0);
  return 0.0;
}

// The roles are exchanged against AxisNoiseGainX: axis 1 differentiates along Y, so the derivative
// factor belongs to axis 1 here and the smoothing factor to axis 0.
double CRecursiveGradientFilter::AxisNoiseGainY(std::int64_t axis) {
  if (axis == 1) return DerivativeNoiseFactor(m_smoothnessY, 1.0);
  if (axis == 0) return SmoothingNoiseFactor(m_smoothnessY, 1.0);
  return 0.0;
}
