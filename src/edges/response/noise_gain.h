// Noise gains of the recursive filters: the factor by which a filter, normalised so that the
// absolute values of its weights sum to 1, scales the variance of uncorrelated noise,
// sum(h^2) / (sum |h|)^2 over its two-dimensional response h.
//
// Analytic gains are products of per-axis noise factors, the sums of squares of the normalised
// one-dimensional responses (k the offset from the centre, a the pole, g = (1 - a) / (1 + a)):
//   smoothing          h[k] = g a^|k|
//   first derivative   h[k] = sign(k) (1 - a) a^|k| / (2a)
//   second derivative  h[k] = (g a^|k| - delta[k]) / (2 (1 - g))
// Measured gains render the response into an image and take ImageEnergyRatio of it.
#pragma once

#include <cstdint>

#include "zor/types.h"

// Per-axis noise factors on a smoothness s and a scale n (the pole is SmoothnessToPole(s, n)).
double SmoothingNoiseFactor(double smoothness, double scale);
double DerivativeNoiseFactor(double smoothness, double scale);
// The smoothing term of the second-derivative factor is always taken at scale 1.
double SecondDerivativeNoiseFactor(double smoothness, double scale);

// The same factors for responses cut to |k| <= halfWidth (the first-derivative one to
// 1 <= |k| <= halfWidth).
double TruncatedSmoothingNoiseFactor(double smoothness, std::uint64_t halfWidth, double scale);
double TruncatedDerivativeNoiseFactor(double smoothness, std::uint64_t halfWidth, double scale);
double TruncatedSecondDerivativeNoiseFactor(double smoothness, std::uint64_t halfWidth, double scale);

// sum(p^2) / (sum |p|)^2 over the pixels of a host image; 0 for a null identifier. Pixel types
// other than unsigned and signed 8 and 16 bits and 32-bit float give 0/0 (not a number), as does
// an image of zeros.
double ImageEnergyRatio(zor::ZorId image);

// Analytic gains of the smoothing filter and of the derivative filter (modes 0, 1, 2: second
// derivative along X, along Y, mixed; another mode gives 0), with the poles at scale 1.
double SmoothingFilterNoiseGain(double smoothnessX, double smoothnessY);
double DerivativeFilterNoiseGain(std::int64_t mode, double smoothnessX, double smoothnessY);
double DerivativeFilterAxisNoiseGainX(std::int64_t mode, double smoothnessX);
double DerivativeFilterAxisNoiseGainY(std::int64_t mode, double smoothnessY);

// Attribute word of the images into which a response is rendered for a measurement.
inline constexpr zor::ZorInt64 kResponseImageAttribute = 0x400010;

// Allocates a response image of the given size and type on the system (the process stops with
// the buffer-memory message when the host refuses it).
zor::ZorId AllocResponseImage(zor::ZorId system, std::uint64_t sizeX, std::uint64_t sizeY, zor::ZorInt64 type);

// The smoothing filter's measured gain: its kernel size at 16 bits (minima 3), an unsigned 16-bit
// response image on the system, its rendered response, the energy ratio, the image freed.
double MeasureSmoothingNoiseGain(zor::ZorId system, double smoothnessX, double smoothnessY);
