/*
 * Folds the difference of two angle codes into a distance round the circle, then tests it near
 * zero and near half a turn.
 */
#include "matching/edge_direction.h"

#include <cstdlib>

#include "edges/chains/edge_chain.h"

namespace {
constexpr std::int64_t kCodesPerTurn = 256;
constexpr std::int64_t kHalfTurn = 128;
}  // namespace

bool IsEdgeDirectionCompatible(const CEdgeChain& chain, std::int64_t pointIndex, std::int64_t reference,
                               std::int64_t polarityMode, std::int64_t tolerance) {
  const std::int64_t code = chain.directionCodes[pointIndex];
  const std::int64_t d = std::llabs(code - reference);
  // The shorter way round: codes 250 and 5 give d = 245, so 11.
  const std::int64_t circular = d < kCodesPerTurn - d ? d : kCodesPerTurn - d;
  const bool same = circular <= tolerance;
  // Needs no folding, as d and 256 - d lie equally far from 128.
  const bool reverse = std::llabs(d - kHalfTurn) <= tolerance;
  switch (polarityMode) {
    case 0: return same;
    case 2:
    case 3: return same || reverse;
    default: return reverse;
  }
}
