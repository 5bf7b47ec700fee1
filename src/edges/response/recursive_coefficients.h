// Coefficients of the first-order recursive filters: the pole a of y[i] = a y[i-1] + (1 - a) x[i]
// along each axis, from the smoothness (0 to 100) and the scale of the filter.
//
// A filter keeps its poles in three forms before each use: 32-bit float poles, pole bytes in units
// of 1/128 (the 7-bit fraction of the fixed-point passes) and the larger of the X and Y pole in each
// form. For smoothness 0 to 100 and a scale of at least 1 every pole lies in [e^-2, 1), so every
// pole byte lies between 17 and 127.
#pragma once

#include <cstdint>

// The pole of smoothness s at scale n, in double precision: a smooth base value rising from e^-2
// at s = 0 through 0.18 (s = 10) and 0.5 (s = 50) to 0.9 (s = 100), raised to the power 1 / n and
// clamped from below at e^-2. The upper end is not clamped.
double SmoothnessToPole(double smoothness, double scale);

// The inverse of SmoothnessToPole for poles above the clamp; 0 for e^-2 at scale 1.
double PoleToSmoothness(double pole, double scale);

// Centre weight g = (1 - a) / (1 + a) of the forward-and-backward smoothing response g a^|k|.
inline double SmoothingCentreWeight(double pole) { return (1.0 - pole) / (1.0 + pole); }

// The six pole fields of a recursive filter, in the order the filters hold them.
struct CRecursivePoles {
  float poleX = 0.0f;
  float poleY = 0.0f;
  float poleMax = 0.0f;  // the larger float pole
  std::uint8_t byteX = 0;  // floor(pole X x 128)
  std::uint8_t byteY = 0;
  std::uint8_t byteMax = 0;  // the larger pole byte

  // Smoothing filter: both poles at scale 1; float poles are the double poles rounded to single
  // precision, bytes are the double poles x 128 truncated.
  static CRecursivePoles ForSmoothing(double smoothnessX, double smoothnessY);
  // Gradient filter: as the smoothing filter's, with the filter's scale (the only place where the
  // scale enters a pole).
  static CRecursivePoles ForGradient(double smoothnessX, double smoothnessY, double scale);
  // Derivative filter: bytes as the smoothing filter's; the float poles are the bytes / 128, so
  // that its float and fixed-point paths work with the same poles.
  static CRecursivePoles ForDerivative(double smoothnessX, double smoothnessY);
};

// The pole x 128 truncated towards zero, kept in 8 bits. A pole that is not a number gives 0.
std::uint8_t PoleToByte(double pole);
