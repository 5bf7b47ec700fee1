// CRecursiveFilterBank: one object that is a recursive smoothing filter, a recursive gradient
// filter and a recursive derivative filter at once, and computes the outputs of all three in one
// call. The three parts are independent operators (each with its own settings, source and images)
// that share nothing but the source argument of ComputeAll.
//
// The smoothing part takes the bank's system and smoothness; the gradient and derivative parts stay
// on the host's default system with smoothness 50 (Y = X), whatever the bank was built with.
//
// Destroying the bank (through any of its parts) destroys the derivative part, then the gradient
// part, then the smoothing part. One bank serves one call at a time.
#pragma once

#include <cstdint>

#include "edges/recursive/recursive_derivative_filter.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "edges/recursive/recursive_smoothing_filter.h"
#include "zor/types.h"

class CRecursiveFilterBank : public CRecursiveSmoothingFilter,
                             public CRecursiveGradientFilter,
                             public CRecursiveDerivativeFilter {
 public:
  // The smoothness of the gradient and derivative parts.
  static constexpr double kPartSmoothness = 50.0;

  CRecursiveFilterBank(zor::ZorId system, double smoothnessX, double smoothnessY);
  ~CRecursiveFilterBank() override = default;

  // The smoothing part's noise gain answers 0.0 in a bank. The gradient and derivative parts keep
  // theirs (reach them through GradientPart() and DerivativePart()).
  double NoiseGain(bool analytic) override;
  using CRecursiveGradientFilter::NoiseGain;
  using CRecursiveDerivativeFilter::NoiseGain;

  // Smooths the source into the smoothed output, derives the X, Y, magnitude and angle outputs with
  // the gradient part and the outputs 0 to 2, sum, eigenvalue, direction and orientation with the
  // derivative part; every part runs whatever the others answered. True for a null source (nothing
  // done); otherwise the logical AND of the three answers, so false whenever none of the derivative
  // part's seven outputs is asked for.
  bool ComputeAll(zor::ZorId source, zor::ZorId smoothed, zor::ZorId outputX, zor::ZorId outputY,
                  zor::ZorId output0, zor::ZorId output1, zor::ZorId output2, zor::ZorId magnitude, zor::ZorId sum,
                  zor::ZorId eigenvalue, zor::ZorId angle, zor::ZorId direction, zor::ZorId orientation,
                  const std::uint8_t* abortFlag, std::uint8_t alignedRows);

  CRecursiveSmoothingFilter& SmoothingPart() noexcept { return *this; }
  CRecursiveGradientFilter& GradientPart() noexcept { return *this; }
  CRecursiveDerivativeFilter& DerivativePart() noexcept { return *this; }
};
