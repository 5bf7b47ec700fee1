/*
 * Smooths an image band by band with recursive passes, handing the pixel work to the float, scalar
 * or vector code that suits the buffers and the processor. Smooth is the entry: it prepares the
 * source, splits multi-band images into child buffers and calls SmoothImage for each. SmoothImage
 * refreshes m_poles and picks one path method. The path methods read m_poles as it stands, so
 * ComputePoles has to run before one is called directly. The three integer paths share m_work.
 */
#include "edges/recursive/recursive_smoothing_filter.h"

#include "edges/response/kernel_sizes.h"
#include "edges/response/noise_gain.h"
#include "edges/recursive/recursive_band_driver.h"
#include "edges/recursive/recursive_integer_path.h"
#include "edges/recursive/recursive_paths.h"
#include "foundation/code_path.h"
#include "zor/buffers.h"

CRecursiveSmoothingFilter::CRecursiveSmoothingFilter(zor::ZorId system, double smoothnessX, double smoothnessY)
    : CSmoothingOperator(system, smoothnessX, smoothnessY) {}

void CRecursiveSmoothingFilter::ComputePoles() {
  m_poles = CRecursivePoles::ForSmoothing(m_smoothnessX, m_smoothnessY);
}

double CRecursiveSmoothingFilter::NoiseGain(bool analytic) {
  if (analytic) return SmoothingFilterNoiseGain(m_smoothnessX, m_smoothnessY);
  return MeasureSmoothingNoiseGain(m_system, m_smoothnessX, m_smoothnessY);
}

double CRecursiveSmoothingFilter::AxisNoiseGainX() { return SmoothingNoiseFactor(m_smoothnessX, 1.0); }
double CRecursiveSmoothingFilter::AxisNoiseGainY() { return SmoothingNoiseFactor(m_smoothnessY, 1.0); }

double CRecursiveSmoothingFilter::NoiseGainXY(double smoothnessX, double smoothnessY) {
  // -1.0 is compared exactly, so callers must pass that very value; NoiseGainXY(2.0, -1.0) gives
  // the gain for 2.0 on both axes.
  if (smoothnessY == -1.0) smoothnessY = smoothnessX;
  return SmoothingFilterNoiseGain(smoothnessX, smoothnessY);
}

std::uint64_t CRecursiveSmoothingFilter::GetKernelSize(std::int64_t bitDepth, std::uint64_t* sizeX,
                                                       std::uint64_t* sizeY, std::uint64_t minimumX,
                                                       std::uint64_t minimumY) {
  // The size below comes from the smoothness values, not from the poles; this call leaves m_poles
  // matching them as a side effect.
  ComputePoles();
  return SmoothingKernelSize(m_smoothnessX, m_smoothnessY, bitDepth, sizeX, sizeY, minimumX, minimumY);
}

bool CRecursiveSmoothingFilter::Smooth(zor::ZorId source, zor::ZorId destination, const std::uint8_t* /*abortFlag*/,
                                       std::uint8_t /*alignedRows*/) {
  bool result = true;
  if (source != 0 && destination != 0) {
    RefreshProcessorFlags();
    if (!SetSourceImage(source)) {
      // The host could not give an addressable copy of the source: nothing can be smoothed.
      result = false;
    } else if (m_sizeX >= 3 && m_sizeY >= 3) {
      // Read once from the parent destination and applied to every band.
      const bool floatResult = zor::InquireBuffer(destination, zor::kBufferType) == zor::kTypeFloat32;
      if (zor::InquireBuffer(destination, zor::kBufferBands) == 1) {
        result = SmoothImage(m_sourceImage, destination, floatResult);
      } else {
        // Any band count other than 1 lands here, and the loop asks for bands 0, 1 and 2; a failed
        // band ends it through the test of result.
        for (zor::ZorInt64 band = 0; band < 3 && result; ++band) {
          const zor::ZorId sourceBand = zor::AllocateBandChild(m_sourceImage, band);
          const zor::ZorId destinationBand = zor::AllocateBandChild(destination, band);
          // A band that the host cannot give as a child is not smoothed.
          result = sourceBand != 0 && destinationBand != 0 && SmoothImage(sourceBand, destinationBand, floatResult);
          // The children are freed on each turn, also after a failure, and so before
          // ReleaseSourceCopy can let go of their parent.
          if (sourceBand != 0) zor::FreeBuffer(sourceBand);
          if (destinationBand != 0) zor::FreeBuffer(destinationBand);
        }
      }
      // Also sent after a failed band, because earlier bands may already have changed the
      // destination.
      MarkImageModified(destination);
    }
  }
  // Placed outside the tests above, so a null buffer, a small image or a failure passes through
  // here too.
  if (m_releaseFlag != 0) ReleaseSourceCopy();
  return result;
}

bool CRecursiveSmoothingFilter::SmoothImage(zor::ZorId source, zor::ZorId destination, bool floatResult) {
  ComputePoles();
  if (floatResult) {
    if (zor::InquireBuffer(source, zor::kBufferType) == zor::kTypeFloat32) return SmoothFloat(source, destination);
    return SmoothByteToFloat(source, destination);
  }
  switch (ChooseCodePath(GetProcessorFlags(), kIirSmoothingFamily, m_sizeX, m_sizeY)) {
    case CCodePath::kAvx2: return SmoothAvx2(source, destination);
    case CCodePath::kSse2: return SmoothSse2(source, destination);
    case CCodePath::kScalar: break;
  }
  return SmoothScalar(source, destination);
}

bool CRecursiveSmoothingFilter::SmoothFloat(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveSmoothingPaths::SmoothFloat(m_poles, source, destination);
}

bool CRecursiveSmoothingFilter::SmoothByteToFloat(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveSmoothingPaths::SmoothByteToFloat(m_poles, source, destination);
}

bool CRecursiveSmoothingFilter::SmoothAvx2(zor::ZorId source, zor::ZorId destination) {
  // The driver is the one SmoothSse2 uses; the kernel table in the last argument makes the
  // difference.
  return CRecursiveBandDrivers::SmoothSse2(*this, m_work, m_kernelSet, m_poles, source, destination,
                                           IirKernelsAvx2());
}

bool CRecursiveSmoothingFilter::SmoothSse2(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveBandDrivers::SmoothSse2(*this, m_work, m_kernelSet, m_poles, source, destination);
}

bool CRecursiveSmoothingFilter::SmoothScalar(zor::ZorId source, zor::ZorId destination) {
  return CRecursiveSmoothingPaths::SmoothScalar(*this, m_work, m_poles, source, destination);
}
