// The weight census of a model edge set and its refinement samples: which model points the pose
// fit of a find measures, and which point on the facing edge each of them is paired with.

#include <cmath>
#include <cstdint>

#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_matcher.h"

namespace {

// The census step lies in [2, 6]: one point in a hundred, within these bounds.
constexpr std::int64_t kFewestStep = 2;
constexpr std::int64_t kMostStep = 6;
// Below this many positive points, prefix points or estimated samples the sampling fails.
constexpr std::int64_t kFewestSamples = 3;
// The estimate over the prefix is capped here; the step may raise the final count past it.
constexpr std::int64_t kMostEstimatedSamples = 200;
// Below this many samples, the step is made finer.
constexpr std::int64_t kFewSamples = 13;
// The smallest sampling step in the first and in the finer pass.
constexpr std::int64_t kCoarseStep = 10;
constexpr std::int64_t kFineStep = 2;
// The sample estimate of a piece: one plus its full point count divided by
// max(kPieceShare, count / kPieceFraction).
constexpr std::int64_t kPieceShare = 10;
constexpr std::int64_t kPieceFraction = 5;
// Coverage target: P (1 - 0.5 / (1 + exp(min(2 - 0.001 P, limit)))): P for small models, P / 2
// for large ones, the turn at 2000 points. The limit keeps the exponential finite.
constexpr double kCoverageTurn = 2.0;
constexpr double kCoverageSlope = 0.001;
constexpr double kExponentLimit = 308.25471555;
// The coverage grid: 5 x 5 cells; the box maps into [e, 4 - e], so only cells 0 to 3 are reached.
constexpr std::int64_t kGridCells = 5;
constexpr double kGridSpan = 4.0;
constexpr double kGridMargin = 4e-9;
constexpr double kFlatBox = 1e-9;
// The facing-point tolerance of the matcher, squared: ((t + 1) x 4)^2.
constexpr double kToleranceScale = 4.0;

std::int64_t WeightAt(const CEdgeChain& chain, std::int64_t i) noexcept {
  return i < chain.pointWeights.GetSize() ? chain.pointWeights[i] : 1;
}

// One axis of the coverage grid: cell = trunc(a v + b), a = b = 0 for a box flat on this axis.
struct CGridAxis {
  double a = 0.0;
  double b = 0.0;

  void Fit(double lo, double hi) noexcept {
    const double span = hi - lo;
    if (!(span > kFlatBox)) {
      a = b = 0.0;
      return;
    }
    const double e = (span + 1.0) * kGridMargin;
    a = (kGridSpan - 2.0 * e) / span;
    b = e - lo * a;
  }
  std::int64_t Cell(double v) const noexcept {
    const double c = a * v + b;
    // Points lie inside the box; anything else (not a number included) is held to the grid.
    if (!(c >= 0.0)) return 0;
    if (c >= static_cast<double>(kGridCells - 1)) return kGridCells - 1;
    return static_cast<std::int64_t>(c);
  }
};

class CCoverageCells {
 public:
  CCoverageCells(double minX, double minY, double maxX, double maxY) noexcept {
    m_x.Fit(minX, maxX);
    m_y.Fit(minY, maxY);
  }

  // Marks every cell on the digital line between the cells of the piece's inner ends.
  void MarkPiece(const CEdgeSegment& piece) noexcept {
    Walk(piece, [this](std::int64_t c, std::int64_t r) {
      m_cells[r][c] = 1;
      return true;
    });
  }
  // Whether some cell on that line is not marked yet.
  bool ReachesUnmarked(const CEdgeSegment& piece) const noexcept {
    bool found = false;
    Walk(piece, [this, &found](std::int64_t c, std::int64_t r) {
      if (m_cells[r][c] == 0) found = true;
      return !found;
    });
    return found;
  }

 private:
  // Bresenham's line from the first to the last cell, both included; visit answers whether to go
  // on.
  template <typename Visit>
  void Walk(const CEdgeSegment& piece, Visit visit) const noexcept {
    const CPoint2D& p = piece.chain->points[piece.start];
    const CPoint2D& q = piece.chain->points[piece.end];
    std::int64_t c = m_x.Cell(p.x);
    std::int64_t r = m_y.Cell(p.y);
    const std::int64_t c1 = m_x.Cell(q.x);
    const std::int64_t r1 = m_y.Cell(q.y);
    const std::int64_t dc = c1 > c ? c1 - c : c - c1;
    const std::int64_t dr = r1 > r ? r - r1 : r1 - r;  // minus the row distance
    const std::int64_t sc = c < c1 ? 1 : -1;
    const std::int64_t sr = r < r1 ? 1 : -1;
    std::int64_t error = dc + dr;
    for (;;) {
      if (!visit(c, r)) return;
      if (c == c1 && r == r1) return;
      const std::int64_t twice = 2 * error;
      if (twice >= dr) {
        error += dr;
        c += sc;
      }
      if (twice <= dc) {
        error += dc;
        r += sr;
      }
    }
  }

  CGridAxis m_x;
  CGridAxis m_y;
  std::uint8_t m_cells[kGridCells][kGridCells] = {};
};

}  // namespace

void CModelEdgeSet::CountPointWeights() {
  std::int64_t positive = 0;
  std::int64_t negative = 0;
  std::int64_t zero = 0;
  for (const CEdgeChain* chain : allChains) {
    const std::int64_t n = chain->GetPointCount();
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t w = WeightAt(*chain, i);
      if (w > 0) {
        ++positive;
      } else if (w < 0) {
        ++negative;
      } else {
        ++zero;
      }
    }
  }
  std::int64_t h = positive / 100;
  if (h < kFewestStep) h = kFewestStep;
  if (h > kMostStep) h = kMostStep;

  std::int64_t positiveSum = 0;
  std::int64_t negativeSum = 0;
  std::int64_t j = 0;
  for (const CEdgeChain* chain : allChains) {
    const std::int64_t n = chain->GetPointCount();
    for (; j < n; j += h) {
      const std::int64_t w = WeightAt(*chain, j);
      if (w >= 0) {
        positiveSum += w;
      } else {
        negativeSum -= w;
      }
    }
    j -= n;
  }

  positiveCount = positive;
  negativeCount = negative;
  zeroCount = zero;
  samplingStep = h;
  totalWeight = positiveSum;
  sampledNegativeWeight = negativeSum;
}

bool CModelEdgeSet::BuildSamplePoints(double tolerance, std::int64_t polarityMode) {
  // Without three positive points nothing can be sampled (the pieces alone do not tell).
  if (positiveCount < kFewestSamples) return false;

  const double spread = (tolerance + 1.0) * kToleranceScale;
  const double matchTolerance = spread * spread;
  const double p = static_cast<double>(positiveCount);
  const double target =
      p * (1.0 - 0.5 / (1.0 + std::exp(std::fmin(kCoverageTurn - kCoverageSlope * p, kExponentLimit))));

  if (boundsValid == 0) ComputeBounds(allChains);
  CCoverageCells cells(minX, minY, maxX, maxY);

  const std::int64_t chainCount = allChains.GetSize();
  const auto piecesOf = [this](const CEdgeChain& chain) -> const CGrowArray<CEdgeSegment*>* {
    const std::int64_t index = chain.chainIndex;
    return index >= 0 && index < chainSegments.GetSize() ? &chainSegments[index] : nullptr;
  };
  const auto forPositivePieces = [&](const CEdgeChain& chain, auto action) {
    const CGrowArray<CEdgeSegment*>* pieces = piecesOf(chain);
    if (pieces == nullptr) return;
    for (CEdgeSegment* piece : *pieces) {
      if (piece != nullptr && piece->weight > 0) action(*piece);
    }
  };

  // The prefix of chains that holds the coverage target, then every later chain that reaches a
  // cell the prefix does not.
  std::int64_t prefixEnd = -1;
  std::int64_t covered = 0;
  for (std::int64_t i = 0; i < chainCount && static_cast<double>(covered) < target; ++i) {
    forPositivePieces(*allChains[i], [&](const CEdgeSegment& piece) {
      covered += piece.pointCount;
      cells.MarkPiece(piece);
    });
    prefixEnd = i;
  }
  for (std::int64_t i = prefixEnd + 1; i < chainCount; ++i) {
    bool reaches = false;
    forPositivePieces(*allChains[i], [&](const CEdgeSegment& piece) {
      if (!reaches) reaches = cells.ReachesUnmarked(piece);
    });
    if (!reaches) continue;
    forPositivePieces(*allChains[i], [&](const CEdgeSegment& piece) { cells.MarkPiece(piece); });
    prefixEnd = i;
  }

  // The estimate over the prefix.
  std::int64_t samples = 0;
  std::int64_t points = 0;
  for (std::int64_t i = 0; i <= prefixEnd; ++i) {
    forPositivePieces(*allChains[i], [&](const CEdgeSegment& piece) {
      const std::int64_t k = piece.outerPointCount;
      const std::int64_t share = k / kPieceFraction > kPieceShare ? k / kPieceFraction : kPieceShare;
      samples += 1 + k / share;
      points += piece.pointCount;
    });
  }
  if (samples > kMostEstimatedSamples) samples = kMostEstimatedSamples;
  if (points < kFewestSamples || samples < kFewestSamples) return false;

  // The step.
  const auto ceilDivide = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; };
  std::int64_t step = points / samples > kCoarseStep ? points / samples : kCoarseStep;
  if (ceilDivide(points, step) > samples) samples = ceilDivide(points, step);
  if (samples < kFewSamples) {
    samples = points / 2 < kFewSamples ? points / 2 : kFewSamples;
    step = points / samples > kFineStep ? points / samples : kFineStep;
    if (ceilDivide(points, step) > samples) samples = ceilDivide(points, step);
  }

  // The samples: every step-th point of the prefix, the stride running on across the chains,
  // where the weight is positive. When the stride meets fewer than 3 such points no pose can be
  // fitted to them: that fails too, before anything is replaced.
  const auto forEachSample = [&](auto take) {
    std::int64_t j = 0;
    for (std::int64_t i = 0; i <= prefixEnd; ++i) {
      CEdgeChain* chain = allChains[i];
      const std::int64_t n = chain->GetPointCount();
      for (; j < n; j += step) {
        if (WeightAt(*chain, j) > 0) take(chain, j);
      }
      j -= n;
    }
  };
  std::int64_t sampleCount = 0;
  forEachSample([&sampleCount](CEdgeChain*, std::int64_t) { ++sampleCount; });
  if (sampleCount < kFewestSamples) return false;
  correspondences.SetCapacity(2 * samples, false);
  correspondences.SetSize(0, false, false);
  forEachSample([this](CEdgeChain* chain, std::int64_t j) {
    CFitCorrespondence sample;
    sample.modelChain = chain;
    sample.pointIndex = j;
    correspondences.Append(sample);
  });
  const std::int64_t room = 2 * samples > sampleCount ? 2 * samples : sampleCount;
  partners.SetCapacity(room, false);
  for (std::int64_t k = 0; k < room; ++k) partners[k] = k < sampleCount ? -1 : 0;

  // The partners on the facing edges.
  std::int64_t partnerCount = 0;
  std::int64_t cursor = 0;
  const CEdgeChain* lastChain = nullptr;
  for (std::int64_t k = 0; k < sampleCount && chainMatcher; ++k) {
    const CFitCorrespondence sample = correspondences[k];
    if (sample.modelChain != lastChain) {
      cursor = 0;
      lastChain = sample.modelChain;
    }
    CEdgeSegment* piece = FindFeatureAtPoint(*sample.modelChain, sample.pointIndex, cursor);
    if (piece == nullptr) continue;
    CEdgeSegment* facing = nullptr;
    std::int64_t facingIndex = 0;
    if (!chainMatcher->MatchPointToChain(*piece, sample.pointIndex, matchTolerance, polarityMode, facing, facingIndex) ||
        facing == nullptr) {
      continue;
    }
    CFitCorrespondence partner;
    partner.modelChain = facing->chain;
    partner.modelSegment = facing;
    partner.pointIndex = facingIndex;
    correspondences.Append(partner);
    correspondences[k].modelSegment = piece;
    const std::int64_t position = correspondences.GetSize() - 1;
    if (position >= partners.GetSize()) partners.SetSize(position + 1);
    partners[position] = 0;
    partners[k] = position;
    ++partnerCount;
  }

  const std::int64_t total = sampleCount + partnerCount;
  correspondences.SetCapacity(total, true);
  partners.SetCapacity(total, true);
  pointCount = sampleCount;
  return true;
}
