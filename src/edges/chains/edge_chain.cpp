/*
 * Derives the measures of an edge chain from its point arrays: box, length, closed flag,
 * straightness, polarity and direction codes. Length and closed flag come from the integer points,
 * the other measures from the sub-pixel points. ComputePolarity reads the existing direction codes
 * and ComputeCodes overwrites them from the geometry, so the order of the two matters.
 * ComputeCodes also reads the closed flag, which must be settled by then. After a change of the
 * points, UpdateBoundingBox has to run again, because it clears the fit cache that otherwise keeps
 * CacheStraightness from recomputing.
 */
#include "edges/chains/edge_chain.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDiagonalStep = 1.4142135623730951;
constexpr double kCodesPerRadian = 40.74366543152521;  // 256 / (2 pi)
constexpr double kLargest = std::numeric_limits<double>::max();

struct CQ12Tables {
  std::int16_t sine[256];
  std::int16_t cosine[256];
  CQ12Tables() {
    for (int k = 0; k < 256; ++k) {
      const double angle = 2.0 * kPi * static_cast<double>(k) / 256.0;
      // Truncation drops the rounding residue of the library sine, so k = 128 gives 0; k = 32
      // gives 2896 from 2896.3.
      sine[k] = static_cast<std::int16_t>(std::trunc(4096.0 * std::sin(angle)));
      cosine[k] = static_cast<std::int16_t>(std::trunc(4096.0 * std::cos(angle)));
    }
  }
};

const CQ12Tables& Q12Tables() noexcept {
  static const CQ12Tables tables;
  return tables;
}

double AtanPolynomial(double u) noexcept {
  const double u2 = u * u;
  // Horner form of an odd polynomial meant for |u| <= 1; at u = 1 it gives 0.7854096, against pi/4
  // = 0.7853982.
  return ((((0.0208351 * u2 - 0.085133) * u2 + 0.180141) * u2 - 0.3302995) * u2 + 0.999866) * u;
}

// The angle code of the normal of the difference (dx, dy) on the side sigma (+1 or -1): the code
// of -theta, theta the full-quadrant angle of (sigma dy, -sigma dx).
std::uint8_t NormalCode(double dx, double dy, double sigma) noexcept {
  const double a = sigma * dy;
  const double b = -sigma * dx;
  double theta;
  if (a != 0.0) {
    static constexpr double kQuadrant[4] = {0.0, kPi, 0.0, -kPi};
    // Bit 1 of q is the sign of b, bit 0 the sign of a. Only a negative a needs a correction of
    // half a turn, towards the sign of b. For (dx, dy) = (1, 1) and sigma 1, a = 1 and b = -1, so
    // theta = -0.7854, phi = 0.7854 and the code is 32.
    const int q = 2 * (std::signbit(b) ? 1 : 0) + (std::signbit(a) ? 1 : 0);
    theta = FastAtan(b / a) + kQuadrant[q];
  } else {
    // Coincident points also end here with b a signed zero, so the sign bit still gives opposite
    // normals for the two values of sigma.
    theta = std::signbit(b) ? -kHalfPi : kHalfPi;
  }
  double phi = -theta;
  if (phi < 0.0) phi += kTwoPi;
  // phi * 256 / (2 pi) can reach 256: keep the low byte of the integer.
  const auto code = static_cast<std::int64_t>(phi * kCodesPerRadian);
  return static_cast<std::uint8_t>(code & 0xff);
}

}  // namespace

const std::int16_t* SinQ12Table() noexcept { return Q12Tables().sine; }
const std::int16_t* CosQ12Table() noexcept { return Q12Tables().cosine; }

double FastAtan(double t) noexcept {
  // The reciprocal brings the argument back into [-1, 1]; an infinite t gives 1/t = 0 and thus
  // exactly half pi with its sign.
  if (t > 1.0) return kHalfPi - AtanPolynomial(1.0 / t);
  if (t < -1.0) return -kHalfPi - AtanPolynomial(1.0 / t);
  return AtanPolynomial(t);
}

void CEdgeChain::UpdateBoundingBox() {
  fitCached = 0;
  UpdateClosedFlag();
  const std::int64_t n = points.GetSize();
  // Without sub-pixel points the box keeps its previous values.
  if (n > 0) {
    minX = maxX = points[0].x;
    minY = maxY = points[0].y;
    for (std::int64_t i = 1; i < n; ++i) {
      const CPoint2D& p = points[i];
      if (p.x < minX) minX = p.x;
      if (p.x > maxX) maxX = p.x;
      if (p.y < minY) minY = p.y;
      if (p.y > maxY) maxY = p.y;
    }
  }
  // Steps that change both coordinates are diagonal, the others straight (counted without a
  // branch: the two kinds follow each other unpredictably along a chain).
  std::int64_t diagonal = 0;
  const std::int64_t m = intPoints.GetSize();
  const CChainIntPoint* q = m > 0 ? &intPoints[0] : nullptr;
  for (std::int64_t i = 1; i < m; ++i) {
    diagonal += static_cast<std::int64_t>((q[i].x != q[i - 1].x) & (q[i].y != q[i - 1].y));
  }
  // A repeated point counts as a straight step of 1. The points (0,0), (1,1), (2,1), (3,2) have
  // two diagonal steps and one straight one, giving a length of about 3.83.
  const std::int64_t straight = m > 1 ? m - 1 - diagonal : 0;
  length = static_cast<double>(diagonal) * kDiagonalStep + static_cast<double>(straight);
  const double w = maxX - minX;
  const double h = maxY - minY;
  boxDiagonal = std::sqrt(h * h + w * w);
}

void CEdgeChain::UpdateClosedFlag() {
  if (closedFixed != 0) return;
  const std::int64_t n = intPoints.GetSize();
  closed = 0;
  // The ends of so short a run can touch without a loop: (0,0), (1,0), (1,1) would pass the
  // distance test.
  if (n <= 3) return;
  // Narrowing to 32 bits and widening again keeps the differences below from overflowing.
  const auto coordinate = [](std::int64_t v) { return static_cast<std::int64_t>(static_cast<std::int32_t>(v)); };
  const std::int64_t dx = coordinate(intPoints[0].x) - coordinate(intPoints[n - 1].x);
  const std::int64_t dy = coordinate(intPoints[0].y) - coordinate(intPoints[n - 1].y);
  if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) closed = 1;
}

void CEdgeChain::CacheStraightness(double parameter) {
  // The parameter is not compared: a call with another value changes nothing while the cache is
  // valid. It does not enter the ratio either.
  if (fitCached != 0) return;
  fitParameter = parameter;
  straightness = StraightnessRatio(points);
  fitCached = 1;
}

double CEdgeChain::StraightnessRatio(const CPointArray& points) {
  const std::int64_t n = points.GetSize();
  if (n < 3) return kLargest;
  // With 21 points the samples are 0, 2, ..., 20, eleven in all; with an even count above 20 the
  // last point is left out.
  const std::int64_t step = n <= 20 ? 1 : 2;
  const double x0 = points[0].x;
  const double y0 = points[0].y;
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  std::int64_t m = 0;
  for (std::int64_t i = 0; i < n; i += step) {
    // Taking coordinates relative to the first point keeps the sums small, so less precision is
    // lost when the squared means are subtracted.
    const double dx = points[i].x - x0;
    const double dy = points[i].y - y0;
    sx += dx;
    sy += dy;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
    ++m;
  }
  const double count = static_cast<double>(m);
  const double mx = sx / count;
  const double my = sy / count;
  const double vxx = sxx / count - mx * mx;
  const double vyy = syy / count - my * my;
  const double vxy = sxy / count - mx * my;
  const double trace = vxx + vyy;
  // d is the difference of the two eigenvalues (trace +- d) / 2; fabs keeps a radicand that
  // rounding made slightly negative from giving NaN.
  const double d = std::sqrt(std::fabs(trace * trace - 4.0 * (vxx * vyy - vxy * vxy)));
  const double lambda = (trace - d) * 0.5;
  if (lambda <= 0.0) return kLargest;
  // Catches a quotient too large for a double. Testing lambda <= 1 first keeps the product itself
  // from overflowing.
  if (lambda <= 1.0 && d >= lambda * kLargest) return kLargest;
  // The larger eigenvalue is lambda + d, so the ratio reduces to this: eigenvalues 9 and 1 give d
  // = 8, lambda = 1 and the result 9.
  return d / lambda + 1.0;
}

void CEdgeChain::ComputePolarity(bool reverse) {
  const std::int64_t n = points.GetSize();
  polarityFlips.SetSize(0);
  polarityFlips.SetGrowStep(n);
  polarity = 2;
  const double sigma = reverse ? -1.0 : 1.0;
  const std::int16_t* sinQ12 = SinQ12Table();
  const std::int16_t* cosQ12 = CosQ12Table();
  double previous = 0.0;
  for (std::int64_t i = 0; i + 1 < n; ++i) {
    const double dx = points[i + 1].x - points[i].x;
    const double dy = points[i + 1].y - points[i].y;
    const std::uint8_t c = directionCodes[i];
    // Cross product of the step with the direction of its code, scaled by 4096; its sign tells on
    // which side of the step that direction lies. A step (1, 1) with code 32 gives -2896 - 2896 =
    // -5792, hence polarity 1 unless reverse is set.
    const double v = -static_cast<double>(sinQ12[c]) * dx - static_cast<double>(cosQ12[c]) * dy;
    if (polarity == 2) {
      // Leading steps that favour neither side are skipped, so the first decisive one sets the
      // polarity and is not itself a flip.
      if (v == 0.0) continue;
      polarity = v * sigma <= 0.0 ? 1 : 0;
      previous = v;
    }
    // Zero counts with the positive side: the values -5, 0, 3, -2 give flips at 1 and 3.
    if ((v >= 0.0 && previous < 0.0) || (v < 0.0 && previous >= 0.0)) polarityFlips.Append(i);
    previous = v;
  }
  if (polarity == 2) polarity = 1;
  polarityFlips.Append(kPolarityFlipsEnd);
  polarityFlips.SetCapacity(polarityFlips.GetSize(), true);
}

void CEdgeChain::ComputeCodes(bool withPolarity) {
  const std::int64_t n = points.GetSize();
  if (n < 2) return;
  if (directionCodes.GetSize() < n) directionCodes.SetSize(n);
  const auto code = [this](std::int64_t to, std::int64_t from, double sigma) {
    return NormalCode(points[to].x - points[from].x, points[to].y - points[from].y, sigma);
  };
  std::uint8_t* codes = directionCodes.GetData();
  // The undecided value 255 counts as closed here too.
  const bool isClosed = closed != 0;
  // Orientation: s0 up to the first flip, then alternating at each flip; point 0 keeps s0 and the
  // last point takes the orientation of the point before it.
  const double s0 = withPolarity && polarity == 1 ? -1.0 : 1.0;
  codes[0] = isClosed ? code(1, n - 1, s0) : code(1, 0, s0);
  if (!isClosed && n == 2) {
    codes[1] = codes[0];
    return;
  }
  const std::int64_t flipCount = withPolarity ? polarityFlips.GetSize() : 0;
  std::int64_t f = 0;
  double sigma = s0;
  for (std::int64_t i = 1; i + 1 < n; ++i) {
    // A flip at index i already applies to point i: flips 1 and 3 give s0 at point 0, -s0 at
    // points 1 and 2, and s0 again from point 3.
    while (f < flipCount && polarityFlips[f] != kPolarityFlipsEnd && polarityFlips[f] <= i) {
      sigma = -sigma;
      ++f;
    }
    codes[i] = code(i + 1, i - 1, sigma);
  }
  codes[n - 1] = isClosed ? code(0, n - 2, sigma) : code(n - 1, n - 2, sigma);
}

void CEdgeChain::ComputeDirectionCodes() { ComputeCodes(true); }

void CEdgeChain::ComputeDirectionCodesUnsigned() { ComputeCodes(false); }

void CEdgeChain::ScaleX(double factor) {
  // The fit cache is not cleared, so a straightness stored earlier stays until UpdateBoundingBox
  // runs.
  for (CPoint2D& p : points) p.x *= factor;
}
