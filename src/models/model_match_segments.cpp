/*
 * Picks the chain pieces, or their weight runs, that go into the search record's match segment
 * list. SelectModelMatchSegments scores each piece by the summed strength of its points, sorts by
 * score, and then takes one of two paths. Without a weight mask it copies the best pieces
 * directly; with one it derives a quota for each sign from the weights of the chain points and
 * fills both quotas from the runs in score order. The list holds pointers taken from the set, so
 * the set's pieces and runs must outlive it.
 */
#include "models/model_match_segments.h"

#include <algorithm>
#include <cstring>

#include "edges/chains/edge_chain.h"
#include "edges/filters/second_derivative_measures.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_segmenter.h"
#include "models/geo_model.h"
#include "models/model_search_record.h"

namespace {

// A closed chain whose line-fit measure is below this counts its pieces three times.
constexpr double kStraightClosedChain = 20.0;
constexpr double kClosedChainBoost = 3.0;

// The score must stay the first member, because the sort passes the address of the whole struct to
// CompareFirstDoubleDesc, which copies its leading bytes as a double.
struct CScoredPiece {
  double score;
  CEdgeSegment* piece;
};

std::int64_t StrengthAt(const CEdgeChain& chain, const std::uint16_t* table, std::int64_t i) noexcept {
  if (i < 0 || i >= chain.GetPointCount() || i >= chain.magnitudes.GetSize()) return 0;
  // A magnitude of 200 reads entry 100, which is 2560, and the shift below gives 10: about the
  // square root of half the magnitude.
  std::int64_t index = chain.magnitudes[i] / 2;
  if (index > kSqrtTable256Size - 1) index = kSqrtTable256Size - 1;
  return table[index] >> 8;
}

// A point past the end of the weights counts as 1, so a chain without weights adds all its points
// to the positive share.
std::int64_t WeightAt(const CEdgeChain& chain, std::int64_t i) noexcept {
  return i < chain.pointWeights.GetSize() ? chain.pointWeights[i] : 1;
}

}  // namespace

double SumPointStrength(const CEdgeChain& chain, std::int64_t first, std::int64_t last) {
  const std::uint16_t* table = SqrtTable256();
  std::int64_t sum = 0;
  if (first <= last) {
    for (std::int64_t i = first; i <= last; ++i) sum += StrengthAt(chain, table, i);
  } else {
    for (std::int64_t i = 0; i <= last; ++i) sum += StrengthAt(chain, table, i);
    for (std::int64_t i = first; i < chain.GetPointCount(); ++i) sum += StrengthAt(chain, table, i);
  }
  return static_cast<double>(sum);
}

int CompareFirstDoubleDesc(const void* a, const void* b) {
  double x = 0.0;
  double y = 0.0;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  if (x > y) return -1;
  if (x < y) return 1;
  return 0;
}

void SelectModelMatchSegments(CModelEdgeSet& set, CModelSearchRecord& record) {
  CGrowArray<CEdgeSegment*>& list = record.matchSegments;
  list.SetSize(0);

  // The pieces by score.
  const std::int64_t pieceCount = set.featureList.Get() != nullptr ? set.featureList->GetCount() : 0;
  CGrowArray<CScoredPiece> scored;
  scored.SetSize(pieceCount);
  for (std::int64_t i = 0; i < pieceCount; ++i) {
    CEdgeSegment* piece = (*set.featureList)[i];
    const CEdgeChain& chain = *piece->chain;
    double score = SumPointStrength(chain, piece->outerStart, piece->outerEnd);
    if (chain.closed == 1 && chain.straightness < kStraightClosedChain) score *= kClosedChainBoost;
    scored[i] = CScoredPiece{score, piece};
  }
  if (pieceCount > 1) {
    std::stable_sort(scored.begin(), scored.end(), [](const CScoredPiece& a, const CScoredPiece& b) {
      return CompareFirstDoubleDesc(&a, &b) < 0;
    });
  }
  const std::int64_t n = std::min(pieceCount, kMostMatchPieces);

  const bool weighted = set.model != nullptr && set.model->GetWeightMask() != 0;
  if (!weighted) {
    list.SetCapacity(n, false);
    for (std::int64_t i = 0; i < n; ++i) list[i] = scored[i].piece;
    return;
  }

  // With a weight image: the weight runs of the pieces, shared out by the signs of the points.
  const CChainSegmenter* segmenter = set.segmenter.Get();
  const auto runsOf = [segmenter](const CEdgeSegment& piece) -> const CGrowArray<CEdgeSegment*>* {
    if (segmenter == nullptr || piece.index < 0 || piece.index >= segmenter->GetWeightRunCount()) return nullptr;
    return &segmenter->GetWeightRuns(piece.index);
  };
  std::int64_t t = 0;
  // The last piece counted can carry t past the limit, for example from 250 to 260, so wanted is
  // capped again below.
  for (std::int64_t i = 0; i < n && t < kMostMatchRuns; ++i) {
    const CGrowArray<CEdgeSegment*>* runs = runsOf(*scored[i].piece);
    if (runs != nullptr) t += runs->GetSize();
  }
  std::int64_t p = 0;
  std::int64_t q = 0;
  for (const CEdgeChain* chain : set.allChains) {
    for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
      const std::int64_t w = WeightAt(*chain, i);
      if (w > 0) ++p;
      if (w < 0) ++q;
    }
  }
  const std::int64_t wanted = std::min(t, kMostMatchRuns);
  std::int64_t positiveWanted = 0;
  std::int64_t negativeWanted = 0;
  if (p + q > 0) {
    // Rounded up in favour of the positive runs: with wanted 10, p 3 and q 4 this is (30 + 6) / 7
    // = 5, which leaves 5 negative.
    positiveWanted = (wanted * p + (p + q) - 1) / (p + q);
    negativeWanted = wanted - positiveWanted;
  }

  list.Reserve(wanted);
  std::int64_t positiveTaken = 0;
  std::int64_t negativeTaken = 0;
  // Goes on past the best n pieces, so a quota their runs cannot fill may still be met from lower
  // scores. A run whose sign has used up its quota is passed over, so the list can end shorter
  // than wanted.
  for (std::int64_t i = 0; i < pieceCount && list.GetSize() < kMostMatchRuns; ++i) {
    const CGrowArray<CEdgeSegment*>* runs = runsOf(*scored[i].piece);
    if (runs == nullptr) continue;
    for (CEdgeSegment* run : *runs) {
      if (list.GetSize() >= kMostMatchRuns) break;
      if (run->weight > 0 && positiveTaken < positiveWanted) {
        list.Append(run);
        ++positiveTaken;
      } else if (run->weight < 0 && negativeTaken < negativeWanted) {
        list.Append(run);
        ++negativeTaken;
      }
    }
  }
}
