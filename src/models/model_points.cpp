#include "models/model_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "api/search_settings.h"
#include "edges/model_edge_sets.h"
#include "find/chain_segmenter.h"
#include "find/edge_segment.h"
#include "models/working_level_restore.h"

namespace {

// The largest normalised weight.
constexpr double kWeightScale = 8.0;

// Rounding to the nearest integer, halves away from zero, kept in a double.
double RoundToNearestAway(double v) noexcept { return std::round(v); }

}  // namespace

template <typename T>
void NormaliseWeights(CGrowArray<T>& weights, std::int64_t largest, double emptyFactor) {
  const double f = largest == 0 ? emptyFactor : kWeightScale / static_cast<double>(largest);
  for (std::int64_t i = 0; i < weights.GetSize(); ++i) {
    const auto w = static_cast<double>(weights[i]);
    const double r = RoundToNearestAway(w * f);
    weights[i] = static_cast<T>(w >= 0.0 ? std::max(1.0, r) : std::min(-1.0, r));
  }
}
template void NormaliseWeights<std::int8_t>(CGrowArray<std::int8_t>&, std::int64_t, double);
template void NormaliseWeights<std::int16_t>(CGrowArray<std::int16_t>&, std::int64_t, double);

std::int64_t CollectModelSegments(CModelEdgeSet& modelSet, CFeatureStage& /*stage*/, CModelEdgeSet& work,
                                  CGrowArray<CPieceEnds>& ends, CGrowArray<std::uint8_t>& codes,
                                  CGrowArray<std::int16_t>& weights, CGrowArray<std::int64_t>& lengths,
                                  std::int64_t level) {
  ends.SetSize(0);
  codes.SetSize(0);
  weights.SetSize(0);
  lengths.SetSize(0);
  if (work.featureList.Get() == nullptr) return 0;  // the analysis moved the pieces into the list
  const CEdgeSegmentList& pieces = *work.featureList;
  const std::int64_t n = pieces.GetCount();
  std::unique_ptr<CWorkingLevelRestore> restore;
  CGeoSearchSettings* settings = modelSet.settings != nullptr ? modelSet.settings : work.settings;
  if (settings != nullptr) {
    restore = std::make_unique<CWorkingLevelRestore>(*settings, settings->GetWorkingLevel());
    settings->SetWorkingLevel(level);
  }
  weights.SetGrowStep(std::max<std::int64_t>(n, 1));

  std::int64_t largest = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const CEdgeSegment& piece = *pieces[k];
    const auto length = static_cast<std::int64_t>(piece.length);
    if (length == 0 || piece.chain == nullptr) continue;
    const CGrowArray<std::int8_t>& pointWeights = piece.chain->pointWeights;
    const std::int64_t first = std::max<std::int64_t>(std::min(piece.start, piece.end), 0);
    const std::int64_t last = std::min(std::max(piece.start, piece.end), pointWeights.GetSize());
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (std::int64_t i = first; i < last; ++i) {
      const std::int64_t w = pointWeights[i];
      largest = std::max(largest, w);
      if (w > 0) {
        sum += w;
        ++count;
      }
    }
    if (sum <= 0) continue;
    weights.Append(static_cast<std::int16_t>(RoundToNearestAway(static_cast<double>(sum) / static_cast<double>(count))));
    CPieceEnds pair{};
    if (piece.firstEnd != nullptr) pair.first = *piece.firstEnd;
    if (piece.secondEnd != nullptr) pair.second = *piece.secondEnd;
    ends.Append(pair);
    lengths.Append(length);
    codes.Append(static_cast<std::uint8_t>(piece.directionCode));
  }
  NormaliseWeights(weights, largest, kWeightScale);
  return n;
}

void ComputeDisplacementBounds(CFeatureStage& stage, const CModelEdgeSet& work, const CRotationTable& table) {
  double bounds[4] = {static_cast<double>(std::numeric_limits<std::int64_t>::max()),
                      static_cast<double>(std::numeric_limits<std::int64_t>::max()),
                      static_cast<double>(std::numeric_limits<std::int64_t>::min()),
                      static_cast<double>(std::numeric_limits<std::int64_t>::min())};
  stage.entryBounds[0] = std::numeric_limits<std::int64_t>::max();
  stage.entryBounds[1] = std::numeric_limits<std::int64_t>::max();
  stage.entryBounds[2] = std::numeric_limits<std::int64_t>::min();
  stage.entryBounds[3] = std::numeric_limits<std::int64_t>::min();
  if (work.featureList.Get() == nullptr || table.GetRows() == 0) return;
  const CEdgeSegmentList& pieces = *work.featureList;
  bool any = false;
  for (std::int64_t k = 0; k < pieces.GetCount(); ++k) {
    const CEdgeSegment& piece = *pieces[k];
    if (piece.firstEnd == nullptr || piece.secondEnd == nullptr) continue;
    const CPoint2D& p = *piece.firstEnd;
    const CPoint2D& q = *piece.secondEnd;
    for (std::int64_t column = 0; column < table.GetColumns(); ++column) {
      const CGrowArray<CRotationTableEntry>& cell = *table.At(0, column);
      for (std::int64_t e = 0; e < cell.GetSize(); ++e) {
        const CRotationTableEntry& entry = cell[e];
        const double dx1 = p.x - entry.firstX;
        const double dx2 = q.x - entry.secondX;
        const double dy1 = p.y - entry.firstY;
        const double dy2 = q.y - entry.secondY;
        bounds[0] = RoundToNearestAway(std::min({bounds[0], dx1, dx2}));
        bounds[1] = RoundToNearestAway(std::min({bounds[1], dy1, dy2}));
        bounds[2] = RoundToNearestAway(std::max({bounds[2], dx1, dx2}));
        bounds[3] = RoundToNearestAway(std::max({bounds[3], dy1, dy2}));
        any = true;
      }
    }
  }
  if (!any) return;
  for (int i = 0; i < 4; ++i) stage.entryBounds[i] = static_cast<std::int64_t>(bounds[i]);
}
