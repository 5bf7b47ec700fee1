// CEdgeChain: one ordered run of edge points (sub-pixel points, integer points, direction codes,
// magnitudes, optional per-point weights) with its closed flag, bounding box, length, polarity and
// a cached straightness measure; the polynomial arctangent FastAtan of its direction codes; and
// the Q12 sine and cosine tables that the chain and the chain follower share.
//
// A chain is a plain value: copying it copies every array. Its operations report no errors;
// degenerate input gives the documented values. All operations except the constructor expect at
// least one point.
#pragma once

#include <cstdint>

#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "numerics/geometry.h"

// An integer point of a chain (normally trunc(x + 0.5), trunc(y + 0.5) of its sub-pixel point).
struct CChainIntPoint {
  std::int64_t x;
  std::int64_t y;
};

// The end mark of a chain's polarity flips.
inline constexpr std::int64_t kPolarityFlipsEnd = 0x7fffffff;

// The Q12 tables of the angle codes (256 codes per turn): sinQ12[k] = trunc(4096 sin(2 pi k / 256))
// and cosQ12[k] = trunc(4096 cos(2 pi k / 256)), truncated toward zero. Built once, on first use.
const std::int16_t* SinQ12Table() noexcept;
const std::int16_t* CosQ12Table() noexcept;

// The polynomial arctangent (in radians): P(t) for |t| <= 1, pi/2 - P(1/t) above 1 and
// -pi/2 - P(1/t) below -1, with P(u) = ((((0.0208351 u^2 - 0.085133) u^2 + 0.180141) u^2
// - 0.3302995) u^2 + 0.999866) u.
double FastAtan(double t) noexcept;

class CEdgeChain {
 public:
  // Every array empty (grow step 1); closed 255 (not decided), closed fixed 0, fit cached 0, box
  // and diagonal 0, length -1, fit parameter 0, weight factor and nominal scale 1, chain index -1.
  // Polarity and straightness hold 0 until they are computed.
  CEdgeChain() noexcept = default;

  std::int64_t GetPointCount() const noexcept { return points.GetSize(); }

  // Clears the fit cache, updates the closed flag, and recomputes the box of the points, the
  // length over the integer points (1.4142135623730951 per diagonal step, 1 per other step) and
  // the box diagonal.
  void UpdateBoundingBox();
  // Unless closed fixed is set: closed = 1 when the chain has more than 3 points and its first and
  // last integer points differ by at most 1 in x and in y (as 32-bit integers), else 0.
  void UpdateClosedFlag();
  // Once (until the fit cache is cleared): stores the parameter and the straightness of the points.
  void CacheStraightness(double parameter);
  // The ratio of the larger to the smaller eigenvalue of the scatter of the points (every second
  // point from 21 points on); the largest double for fewer than 3 points and for points on a line.
  static double StraightnessRatio(const CPointArray& points);
  // Polarity (0 or 1) and the flips (point indices where the side of the gradient changes, ended
  // by kPolarityFlipsEnd) from the steps between points and the existing direction codes, which
  // must hold at least n - 1 codes. reverse inverts the side.
  void ComputePolarity(bool reverse);
  // Overwrites the direction codes with the normals of the point geometry, on the side that the
  // polarity and its flips choose (ComputePolarity must have run first).
  void ComputeDirectionCodes();
  // The same normals, all on one side; polarity and flips are not used.
  void ComputeDirectionCodesUnsigned();
  // Multiplies the x of every sub-pixel point by the factor (the preprocessing's ScalePointsX);
  // integer points and box stay as they are.
  void ScaleX(double factor);

  // The arrays take their blocks from the block pools (a find makes and frees them by the
  // thousand); they grow as plain arrays do.
  CPooledArray<CChainIntPoint> intPoints;
  CPooledArray<CPoint2D> points;
  CPooledArray<std::uint8_t> directionCodes;  // angle codes, 256 per turn
  CPooledArray<std::uint16_t> magnitudes;     // 0x7fff for chains generated from shapes and drawings
  // Optional signed per-point weights (127 = full weight), the chain's point flags; empty unless a
  // model source fills them.
  CPooledArray<std::int8_t> pointWeights;
  std::uint8_t closed = 255;      // 1 closed, 0 open, 255 not yet decided
  std::uint8_t closedFixed = 0;   // UpdateClosedFlag leaves closed as its creator set it
  std::uint8_t fitCached = 0;     // straightness is valid
  double minX = 0.0;
  double minY = 0.0;
  double maxX = 0.0;
  double maxY = 0.0;
  double boxDiagonal = 0.0;
  double length = -1.0;
  double fitParameter = 0.0;  // the preprocessing's mean root magnitude
  double straightness = 0.0;  // the preprocessing's line-fit measure
  double weightFactor = 1.0;
  std::int64_t chainIndex = -1;  // position in its list once numbered
  double nominalScale = 1.0;     // of the model a shape or drawing chain was generated for
  std::int32_t polarity = 0;     // 0 or 1 (2 only while it is being computed)
  CPooledArray<std::int64_t> polarityFlips;

 private:
  // Direction codes from point differences, oriented by the polarity and its flips or all on the
  // side +1.
  void ComputeCodes(bool withPolarity);
};
