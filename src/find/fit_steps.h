// Helpers of the pose-fit steps of the candidate evaluator (fit_steps.cpp, polarity_vote.cpp):
// direction codes rotated by a pose angle, the same-polarity flag test, the pose's two rows and
// their inverse, and the evaluator's scratch for the batch searches.
//
// A pose's rows (r00, r01, r02) and (r10, r11, r12) map a model point (x, y) to
// (r00 x + r01 y + r02, r10 x + r11 y + r12).
#pragma once

#include <cstdint>

#include "matching/chain_matcher.h"
#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "numerics/geometry.h"
#include "numerics/pose_matrix.h"

class CEdgeChain;
class CMatrix;
struct CFitCorrespondence;

// Codes per turn of the direction codes, and the codes per radian (256 / 2 pi).
inline constexpr std::int64_t kDirectionCodes = 256;
inline constexpr double kCodesPerRadian = 40.74366543152521;

// The rotation code of an angle: trunc(a' x 256 / 2 pi) modulo 256, a' = a + 2 pi when a is
// negative (an angle that is not finite gives 0).
std::int64_t RotationCode(double angle) noexcept;
// A code turned by a rotation code, on the circle of 256 codes.
inline std::int64_t RotateCode(std::int64_t code, std::int64_t rotation) noexcept {
  return (code + rotation) & (kDirectionCodes - 1);
}
// The same-polarity flag of the fit steps: |a - b| <= tol or >= 255 - tol. This is one code wider
// than the circular test min(d, 256 - d) <= tol of the direction tests, and is kept so.
inline bool IsSamePolarityCode(std::int64_t a, std::int64_t b, std::int64_t tolerance) noexcept {
  const std::int64_t d = a > b ? a - b : b - a;
  return d <= tolerance || d >= kDirectionCodes - 1 - tolerance;
}

// Whether an entry names a point of its model chain (with its direction code).
bool HasModelPoint(const CFitCorrespondence& entry) noexcept;
// The direction code of a chain point (0 beyond the codes).
std::int64_t CodeAt(const CEdgeChain& chain, std::int64_t index) noexcept;

struct CPoseRows {
  double r[2][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};

  // The first two rows of a pose matrix (the identity rows when it has fewer than 2 x 3).
  static CPoseRows FromMatrix(const CMatrix& pose) noexcept;
  static CPoseRows FromMatrix(const CPoseMatrix& pose) noexcept;
  // The inverse of a similarity's rows: with D = r00 r11 - r01 r10, (r00, r10, -(r00 r02 +
  // r10 r12)) / D and (-r10, r00, -(r01 r02 + r11 r12)) / D.
  CPoseRows Inverse() const noexcept;
  CPoint2D Apply(const CPoint2D& p) const noexcept {
    return CPoint2D{r[0][0] * p.x + r[0][1] * p.y + r[0][2], r[1][0] * p.x + r[1][1] * p.y + r[1][2]};
  }
};

// One direction of a batch search: the queries and what the matcher answers for each (blocks from
// the block pools: the evaluator that holds the lanes is made again by every find).
struct CFitSearchLane {
  CPooledArray<double> queryX;
  CPooledArray<double> queryY;
  CPooledArray<std::uint8_t> active;
  CPooledArray<std::uint8_t> codes;
  CPooledArray<CEdgeChain*> chains;
  CPooledArray<std::int64_t> indices;
  CPooledArray<double> distances;
  CPooledArray<double> x;
  CPooledArray<double> y;

  // Every array holds count elements (storage grows only), every query inactive.
  void Size(std::int64_t count);
  CMatchQueries Queries() const noexcept;
  CMatchResults Results() noexcept;
};

// The evaluator's scratch of the fit steps, reused across steps and candidates.
struct CFitStepScratch {
  CFitSearchLane forward;
  CFitSearchLane backward;
  CGrowArray<std::uint8_t> selection;
};
