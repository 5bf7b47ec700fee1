/*
 * Combines three recursive filters in one object and runs them in turn on one source. The
 * constructor adjusts only the smoothing part after the bases are built, and ComputeAll hands each
 * part its own outputs with the same abort flag and row setting.
 */
#include "edges/recursive/filter_bank.h"

CRecursiveFilterBank::CRecursiveFilterBank(zor::ZorId system, double smoothnessX, double smoothnessY)
    : CRecursiveSmoothingFilter(zor::kDefaultSystem, kPartSmoothness, -1.0),
      CRecursiveGradientFilter(zor::kDefaultSystem, kPartSmoothness, -1.0),
      CRecursiveDerivativeFilter(zor::kDefaultSystem, kPartSmoothness, -1.0) {
  // Only the smoothing part takes the bank's system and smoothness; its processor flags stay those
  // of the default system.
  CRecursiveSmoothingFilter::m_system = system;
  CRecursiveSmoothingFilter::SetSmoothness(smoothnessX, smoothnessY, 1.0);
}

double CRecursiveFilterBank::NoiseGain(bool) { return 0.0; }

bool CRecursiveFilterBank::ComputeAll(zor::ZorId source, zor::ZorId smoothed, zor::ZorId outputX,
                                      zor::ZorId outputY, zor::ZorId output0, zor::ZorId output1,
                                      zor::ZorId output2, zor::ZorId magnitude, zor::ZorId sum, zor::ZorId eigenvalue,
                                      zor::ZorId angle, zor::ZorId direction, zor::ZorId orientation,
                                      const std::uint8_t* abortFlag, std::uint8_t alignedRows) {
  if (source == 0) return true;
  // Each answer is stored first, because calling the parts inside the final && would skip the
  // later ones after a false.
  const bool smoothedDone = SmoothingPart().Smooth(source, smoothed, abortFlag, alignedRows);
  const bool gradientDone =
      GradientPart().ComputeGradient(source, outputX, outputY, magnitude, angle, abortFlag, alignedRows);
  // The call passes direction before eigenvalue, unlike this method's own parameter list; both are
  // ZorId, so the compiler would not notice a swap.
  const bool derivativeDone = DerivativePart().ComputeOutputs(source, output0, output1, output2, sum, direction,
                                                              eigenvalue, orientation, abortFlag, alignedRows);
  return smoothedDone && gradientDone && derivativeDone;
}
