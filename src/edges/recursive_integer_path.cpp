/*
 * Sends an integer gradient to the widest code that the processor flags and the image size allow.
 * DeriveGradientIntegerDispatch reads the size from the source, asks SelectIirIntegerPath for a
 * path and calls the X or Y function of that family. The AVX2 functions hold no band logic of
 * their own: they run the SSE2 drivers with kKernelsAvx2, the table that IirKernelsAvx2 also hands
 * to other callers.
 */
#include "edges/recursive_integer_path.h"

#include "edges/recursive_kernels_avx2.h"
#include "edges/recursive_paths.h"
#include "foundation/processor_features.h"
#include "zor/buffers.h"

namespace {

// Filled by position, so the order must follow the members of CIirBandKernels, with each S16 task
// ahead of its U16 twin.
const CIirBandKernels kKernelsAvx2{IirDeriveXBandTaskAvx2,      IirDeriveYBandTaskAvx2,
                                   IirDeriveMode2BandTaskAvx2,  IirSmoothColumnsS16Avx2Task,
                                   IirSmoothColumnsU16Avx2Task, IirSmoothRowsS16Avx2Task,
                                   IirSmoothRowsU16Avx2Task,    32,
                                   16};

}  // namespace

const CIirBandKernels& IirKernelsAvx2() { return kKernelsAvx2; }

bool CRecursiveBandDriversAvx2::DeriveXAvx2(CIirKernelSet& kernelSet, const CRecursivePoles& poles,
                                            zor::ZorId source, zor::ZorId destination) {
  return CRecursiveBandDrivers::DeriveXSse2(kernelSet, poles, source, destination, kKernelsAvx2);
}

bool CRecursiveBandDriversAvx2::DeriveYAvx2(CIirKernelSet& kernelSet, const CRecursivePoles& poles,
                                            zor::ZorId source, zor::ZorId destination) {
  return CRecursiveBandDrivers::DeriveYSse2(kernelSet, poles, source, destination, kKernelsAvx2);
}

CIirIntegerPath SelectIirIntegerPath(const std::uint8_t* processorFlags, std::int64_t sizeX, std::int64_t sizeY) {
  // Both sides must reach the limit: with both flags set, a 40 x 20 image fails here and takes the
  // SSE2 path, and a 40 x 12 image ends as scalar.
  if (processorFlags[kFeatureFlagAvx2] != 0 && sizeX >= 32 && sizeY >= 32) return CIirIntegerPath::kAvx2;
  if (processorFlags[kFeatureFlagSse2] != 0 && sizeX >= 16 && sizeY >= 16) return CIirIntegerPath::kSse2;
  return CIirIntegerPath::kScalar;
}

bool DeriveGradientIntegerDispatch(const std::uint8_t* processorFlags, CIirKernelSet& kernelSet,
                                   const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination,
                                   std::int64_t axis) {
  // Any other axis is answered with true and leaves the destination unwritten, so true does not by
  // itself mean that a result exists.
  if (axis != 0 && axis != 1) return true;
  const std::int64_t sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);  // host ordinal 129
  const std::int64_t sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
  switch (SelectIirIntegerPath(processorFlags, sizeX, sizeY)) {
    case CIirIntegerPath::kAvx2:
      return axis == 0 ? CRecursiveBandDriversAvx2::DeriveXAvx2(kernelSet, poles, source, destination)
                       : CRecursiveBandDriversAvx2::DeriveYAvx2(kernelSet, poles, source, destination);
    case CIirIntegerPath::kSse2:
      return axis == 0 ? CRecursiveBandDrivers::DeriveXSse2(kernelSet, poles, source, destination)
                       : CRecursiveBandDrivers::DeriveYSse2(kernelSet, poles, source, destination);
    case CIirIntegerPath::kScalar:
      break;
  }
  return axis == 0 ? CRecursiveGradientPaths::DeriveXScalar(poles, source, destination)
                   : CRecursiveGradientPaths::DeriveYScalar(poles, source, destination);
}
