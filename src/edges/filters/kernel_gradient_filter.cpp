/*
 * Produces an X or Y derivative with one pass of the host's kernel filter, asking the virtual
 * GetKernelX or GetKernelY for the kernel on every request. ComputeDerivative prepares the output
 * and then calls Derive; RenderKernel and NoiseGain ask for the same kernels without a size limit,
 * to draw or measure them. The getters here return null, so Derive fails and NoiseGain gives 0
 * unless a derived class overrides them.
 */
#include "edges/filters/kernel_gradient_filter.h"

#include "edges/response/noise_gain.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

CKernelGradientFilter::CKernelGradientFilter(zor::ZorId system) : CGradientOperator(system, 50.0, -1.0) {
  m_kernelSize = 0;
}

std::int64_t CKernelGradientFilter::RenderKernel(zor::ZorId image, std::int64_t axis) {
  if (image == 0) return 0;
  // The clear comes before the axis check, so a wrong axis or a null kernel still leaves an empty
  // image instead of old samples.
  zor::FillBuffer(image, 0.0);
  if (axis != 0 && axis != 1) return 0;
  const zor::ZorId kernel = axis == 0 ? GetKernelX(false, kNoSizeLimit) : GetKernelY(false, kNoSizeLimit);
  if (kernel == 0) return 0;
  // Each side is halved before subtracting: an image 64 wide and a kernel 7 wide give 32 - 3 = 29,
  // so kernel column 3 lands on image column 32.
  const std::int64_t offsetX =
      (zor::InquireBuffer(image, zor::kBufferSizeX) >> 1) - (zor::InquireBuffer(kernel, zor::kBufferSizeX) >> 1);
  const std::int64_t offsetY =
      (zor::InquireBuffer(image, zor::kBufferSizeY) >> 1) - (zor::InquireBuffer(kernel, zor::kBufferSizeY) >> 1);
  zor::CopyBufferAt(kernel, image, offsetX, offsetY);
  return 0;
}

bool CKernelGradientFilter::ComputeGradient(zor::ZorId source, zor::ZorId outputX, zor::ZorId outputY,
                                            zor::ZorId magnitude, zor::ZorId angle, const std::uint8_t* abortFlag,
                                            std::uint8_t alignedRows) {
  RefreshProcessorFlags();
  if (!SetSourceImage(source)) return false;
  return Compute(m_sourceImage, outputX, outputY, magnitude, angle, abortFlag, alignedRows);
}

bool CKernelGradientFilter::ComputeDerivative(zor::ZorId source, zor::ZorId* output, bool colour, bool floatMode,
                                              std::int64_t axis, std::uint8_t given, bool clear) {
  // The host's kernel filter works band by band, so a three-band source needs no band children.
  if (!PrepareDerivativeOutput(source, output, colour, floatMode, given, clear)) return false;
  return Derive(source, output, floatMode, axis);
}

bool CKernelGradientFilter::DeriveFloatX(zor::ZorId, zor::ZorId) { return true; }
bool CKernelGradientFilter::DeriveFloatY(zor::ZorId, zor::ZorId) { return true; }
bool CKernelGradientFilter::DeriveByteToFloatX(zor::ZorId, zor::ZorId) { return true; }
bool CKernelGradientFilter::DeriveByteToFloatY(zor::ZorId, zor::ZorId) { return true; }

double CKernelGradientFilter::NoiseGain(bool floatFlag) {
  const zor::ZorId kernel = GetKernelX(floatFlag, kNoSizeLimit);
  return kernel == 0 ? 0.0 : ImageEnergyRatio(kernel);
}

double CKernelGradientFilter::NoiseGainXY(double smoothnessX, double smoothnessY, bool floatFlag) {
  // Set before the gain is measured, since NoiseGain requests the kernel anew; the new smoothness
  // stays in force afterwards.
  SetSmoothness(smoothnessX, smoothnessY, 1.0);
  return NoiseGain(floatFlag);
}

zor::ZorId CKernelGradientFilter::GetKernelX(bool, std::int64_t) { return 0; }
zor::ZorId CKernelGradientFilter::GetKernelY(bool, std::int64_t) { return 0; }

bool CKernelGradientFilter::Derive(zor::ZorId source, const zor::ZorId* destination, bool floatFlag,
                                   std::int64_t axis) {
  const std::int64_t sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
  const std::int64_t sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
  // The kernel is square, so the smaller side bounds it: a 640 x 480 source passes 480.
  const std::int64_t limit = sizeX < sizeY ? sizeX : sizeY;
  if (axis != 0 && axis != 1) return true;
  const zor::ZorId kernel = axis == 0 ? GetKernelX(floatFlag, limit) : GetKernelY(floatFlag, limit);
  if (kernel == 0) return false;
  zor::im::KernelFilter(source, *destination, kernel);
  return true;
}
