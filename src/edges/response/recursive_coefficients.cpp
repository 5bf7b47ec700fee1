/*
 * Converts smoothness values to filter poles and back, and packs the poles as floats and as bytes
 * in units of 1/128. Both directions share one curve, quadratic below 10 and linear above, so its
 * constants must change together.
 */
#include "edges/response/recursive_coefficients.h"

#include <cmath>

namespace {

// Coefficients of the quadratic piece below smoothness 10: b(s) = A s^2 + B s + e, which meets
// the linear piece at s = 10 with the value 0.18 and the slope 0.008.
struct CQuadratic {
  double e;
  double a;
  double b;
};

CQuadratic QuadraticPiece() {
  const double e = std::exp(-2.0);
  return {e, (e - 0.1) * 0.01, 0.008 - (e - 0.1) * 2.0 * 0.1};
}

// The larger float pole: Y when X is below it, otherwise X.
float LargerFloat(float x, float y) { return x < y ? y : x; }

// The bytes come from the double poles, because rounding to float first could lift a value onto
// the next multiple of 1/128.
CRecursivePoles FromDoublePoles(double poleX, double poleY) {
  CRecursivePoles p;
  p.poleX = static_cast<float>(poleX);
  p.poleY = static_cast<float>(poleY);
  p.poleMax = LargerFloat(p.poleX, p.poleY);
  p.byteX = PoleToByte(poleX);
  p.byteY = PoleToByte(poleY);
  p.byteMax = p.byteX < p.byteY ? p.byteY : p.byteX;
  return p;
}

}  // namespace

double SmoothnessToPole(double smoothness, double scale) {
  const CQuadratic q = QuadraticPiece();
  const double s = smoothness;
  double base;
  if (s >= 10.0) {
    base = (s * 0.8 + 10.0) * 0.01;
  } else {
    base = s * s * q.a + q.b * s + q.e;
  }
  // A scale above 1 raises the pole: smoothness 50 gives 0.5 at scale 1 and 0.707 at scale 2.
  const double pole = std::pow(base, 1.0 / scale);
  return q.e >= pole ? q.e : pole;
}

double PoleToSmoothness(double pole, double scale) {
  const CQuadratic q = QuadraticPiece();
  const double v = std::pow(pole, scale);
  if (v >= 0.18) return (v * 100.0 - 10.0) * 1.25;
  // The larger root of the quadratic piece, the one that gives 0 at v = e^-2.
  return (std::sqrt(q.b * q.b - (q.e - v) * (q.a * 4.0)) - q.b) / (q.a * 2.0);
}

std::uint8_t PoleToByte(double pole) {
  const double scaled = std::trunc(pole * 128.0);
  // Written as a negated range test so that a NaN fails it too; converting such values to an
  // integer would be undefined.
  if (!(scaled > -9.0e18 && scaled < 9.0e18)) return 0;  // not a number, or beyond any pole
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(scaled) & 0xFF);
}

CRecursivePoles CRecursivePoles::ForSmoothing(double smoothnessX, double smoothnessY) {
  return FromDoublePoles(SmoothnessToPole(smoothnessX, 1.0), SmoothnessToPole(smoothnessY, 1.0));
}

CRecursivePoles CRecursivePoles::ForGradient(double smoothnessX, double smoothnessY, double scale) {
  return FromDoublePoles(SmoothnessToPole(smoothnessX, scale), SmoothnessToPole(smoothnessY, scale));
}

CRecursivePoles CRecursivePoles::ForDerivative(double smoothnessX, double smoothnessY) {
  CRecursivePoles p;
  p.byteX = PoleToByte(SmoothnessToPole(smoothnessX, 1.0));
  p.byteY = PoleToByte(SmoothnessToPole(smoothnessY, 1.0));
  p.byteMax = p.byteX < p.byteY ? p.byteY : p.byteX;
  // Dividing by 128 is exact in float. Smoothness 100 gives byte 115 and a pole of 0.8984375, not
  // 0.9.
  p.poleX = static_cast<float>(p.byteX * 0.0078125);
  p.poleY = static_cast<float>(p.byteY * 0.0078125);
  p.poleMax = LargerFloat(p.poleX, p.poleY);
  return p;
}
