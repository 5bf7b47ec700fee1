/*
 * Picks scalar, 16-byte or 32-byte code for the integer gradient from the processor flags and the
 * source's size, then hands the work to the matching driver. The vector widths share the same band
 * drivers and differ only in the kernel table passed to them. The single-axis and the X+Y entry
 * choose from the same family, so equal flags and sizes lead both to the same width. The driver's
 * or scalar pass's answer goes back to the caller unchanged.
 */
#include "edges/recursive/recursive_integer_path.h"

#include "edges/recursive/recursive_kernels_avx2.h"
#include "edges/recursive/recursive_paths.h"
#include "zor/buffers.h"

namespace {

// The entries are positional and the seven tasks share one signature, so swapping two would still
// compile and run the wrong kernel. Storing their addresses executes no 32-byte instruction; only
// calling an entry needs the processor flag.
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

bool DeriveGradientIntegerDispatch(const std::uint8_t* processorFlags, CIirKernelSet& kernelSet,
                                   const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destination,
                                   std::int64_t axis) {
  // Tested before any buffer is queried; past this line, an axis other than 0 can only be 1, which
  // the conditionals below rely on.
  if (axis != 0 && axis != 1) return true;
  const std::int64_t sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
  const std::int64_t sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
  // Both dimensions count: a 100 x 20 source misses 32 x 32 and gets the 16-byte drivers at best,
  // and 100 x 10 goes to the scalar pass.
  switch (ChooseCodePath(processorFlags, kIirGradientFamily, sizeX, sizeY)) {
    case CCodePath::kAvx2:
      return axis == 0 ? CRecursiveBandDriversAvx2::DeriveXAvx2(kernelSet, poles, source, destination)
                       : CRecursiveBandDriversAvx2::DeriveYAvx2(kernelSet, poles, source, destination);
    case CCodePath::kSse2:
      return axis == 0 ? CRecursiveBandDrivers::DeriveXSse2(kernelSet, poles, source, destination)
                       : CRecursiveBandDrivers::DeriveYSse2(kernelSet, poles, source, destination);
    case CCodePath::kScalar:
      break;
  }
  return axis == 0 ? CRecursiveGradientPaths::DeriveXScalar(poles, source, destination)
                   : CRecursiveGradientPaths::DeriveYScalar(poles, source, destination);
}

const CIirBandKernels* GradientXYBandKernels(const std::uint8_t* processorFlags, std::int64_t sizeX,
                                             std::int64_t sizeY) {
  switch (ChooseCodePath(processorFlags, kIirGradientFamily, sizeX, sizeY)) {
    case CCodePath::kAvx2:
      return &kKernelsAvx2;
    case CCodePath::kSse2:
      return &IirKernelsSse2();
    case CCodePath::kScalar:
      break;
  }
  // Null means no band kernels apply, so callers must test the pointer before dereferencing it.
  return nullptr;
}

bool DeriveGradientXYIntegerDispatch(const std::uint8_t* processorFlags, CIirKernelSet& kernelSet,
                                     const CRecursivePoles& poles, zor::ZorId source, zor::ZorId destinationX,
                                     zor::ZorId destinationY) {
  const std::int64_t sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
  const std::int64_t sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
  const CIirBandKernels* kernels = GradientXYBandKernels(processorFlags, sizeX, sizeY);
  if (kernels != nullptr) {
    return CRecursiveBandDrivers::DeriveXYSse2(kernelSet, poles, source, destinationX, destinationY, *kernels);
  }
  // The Y pass runs only if the X pass answered true, so after a failure destinationY is left
  // untouched.
  return CRecursiveGradientPaths::DeriveXScalar(poles, source, destinationX) &&
         CRecursiveGradientPaths::DeriveYScalar(poles, source, destinationY);
}
