/*
 * Lowers the weight of chains that resemble themselves or a longer chain, and orders chains by a
 * priority built on that weight. The matcher pairs segments by their index; PairChainSegments
 * turns this into partners by list position, and WeightChainsFromPairs sums the scores per chain
 * and partner chain to set weightFactor. SortChainsByPriority reads weightFactor through
 * ChainPriority, so the weighting has to run first to affect the order.
 */
#include "models/chain_weighting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "matching/model_edge_sets.h"
#include "matching/chain_matcher.h"
#include "matching/chain_segmenter.h"

namespace {

constexpr double kShortestOpenChain = 6.0;
constexpr double kShortestClosedChain = 9.0;
constexpr double kStraightClosedChain = 20.0;  // line-fit measure below which a closed chain counts triple
constexpr double kClosedChainBoost = 3.0;
constexpr double kSimilarTotal = 40.0;
constexpr double kSelfSimilar = 40.0;
constexpr double kLongerSimilar = 50.0;
constexpr double kSelfFactor = 0.5;
constexpr double kLongerFactor = 0.2;

// The partner chains of one chain, in the order of their first appearance, with their sums.
struct CChainSums {
  double total = 0.0;
  // Entry i of sums belongs to entry i of partners; Add keeps the two in step.
  std::vector<CEdgeChain*> partners;
  std::vector<double> sums;

  void Add(CEdgeChain* partner, double v) {
    total += v;
    for (std::size_t i = 0; i < partners.size(); ++i) {
      if (partners[i] == partner) {
        sums[i] += v;
        return;
      }
    }
    partners.push_back(partner);
    sums.push_back(v);
  }
};

}  // namespace

double ChainPriority(const CEdgeChain& chain) {
  const bool closed = chain.closed == 1;
  if (!closed && chain.length < kShortestOpenChain) return 0.0;
  if (closed && chain.length < kShortestClosedChain) return 0.0;
  // A closed chain with box diagonal 10, fit parameter 4 and weight factor 0.5 gets 20, and 60
  // when its straightness is 15.
  const double value = chain.boxDiagonal * chain.fitParameter * chain.weightFactor;
  return closed && chain.straightness < kStraightClosedChain ? kClosedChainBoost * value : value;
}

void SortChainsByPriority(CModelEdgeSet& set, CGrowArray<CEdgeChain*>& order) {
  const std::int64_t n = set.allChains.GetSize();
  order.SetSize(n);
  for (std::int64_t i = 0; i < n; ++i) {
    CEdgeChain* chain = set.allChains[i];
    double sum = 0.0;
    for (std::uint16_t m : chain->magnitudes) sum += std::sqrt(static_cast<double>(m));
    const std::int64_t count = chain->magnitudes.GetSize();
    // Without magnitudes the divisor is 1, giving a mean of 0 rather than a NaN that could upset
    // the comparisons of the sort.
    chain->CacheStraightness(sum / static_cast<double>(count > 0 ? count : 1));
    order[i] = chain;
  }
  // An empty order has no entry 0 whose address could be taken below.
  if (n < 2) return;
  std::stable_sort(&order[0], &order[0] + n,
                   [](const CEdgeChain* a, const CEdgeChain* b) { return ChainPriority(*a) > ChainPriority(*b); });
}

void WeightChainsFromPairs(const CEdgeSegmentList& segments, const CSegmentPartners& partners) {
  // The chains in the order they first appear among the segments, with their sums.
  std::vector<CEdgeChain*> chains;
  std::vector<CChainSums> sums;
  auto sumsOf = [&](CEdgeChain* chain) -> CChainSums& {
    for (std::size_t i = 0; i < chains.size(); ++i) {
      if (chains[i] == chain) return sums[i];
    }
    chains.push_back(chain);
    sums.emplace_back();
    // The reference holds until the next chain is added, as sums may then reallocate; the caller
    // uses it at once.
    return sums.back();
  };
  const std::int64_t n = std::min(segments.GetCount(), partners.GetSize());
  for (std::int64_t p = 0; p < n; ++p) {
    const CEdgeSegment* segment = segments[p];
    CEdgeChain* c = segment->chain;
    if (c == nullptr || c->length <= 0.0) continue;
    for (const CSegmentPartner& partner : partners[p]) {
      if (partner.score == 0 || partner.segment < 0 || partner.segment >= segments.GetCount()) continue;
      // The score counts by the segment's share of its chain: score 80 on a segment of 30 in a
      // chain of 120 adds 20.
      const double v = static_cast<double>(partner.score) * segment->length / c->length;
      sumsOf(c).Add(segments[partner.segment]->chain, v);
    }
  }
  for (std::size_t i = 0; i < chains.size(); ++i) {
    CEdgeChain* c = chains[i];
    const CChainSums& s = sums[i];
    if (!(s.total > kSimilarTotal)) continue;
    for (std::size_t k = 0; k < s.partners.size(); ++k) {
      const CEdgeChain* d = s.partners[k];
      if (d == c) {
        // The factor is set, not multiplied, and the last match stands: for an open chain, a self
        // sum of 45 and a longer partner's 55 leave 0.2 if the longer chain appears later, 0.5 if
        // it appears earlier.
        if (s.sums[k] > kSelfSimilar) c->weightFactor = kSelfFactor;
      } else if (c->closed != 1 && s.sums[k] > kLongerSimilar && d->length > c->length) {
        c->weightFactor = kLongerFactor;
      }
    }
  }
}

void PairChainSegments(CChainMatcher& matcher, const CEdgeSegmentList& segments, CSegmentPartners& partners) {
  const std::int64_t n = segments.GetCount();
  CGrowArray<CEdgeSegment*> array;
  array.SetSize(n);
  for (std::int64_t p = 0; p < n; ++p) array[p] = segments[p];
  CSegmentPairLists lists;
  matcher.PairSegments(array, lists);
  // The lists are by segment index; the partners go by position.
  auto positionOf = [&](const CEdgeSegment* s) -> std::int64_t {
    // An index that equals the position is answered at once; otherwise the list is searched by
    // address, and -1 drops a segment that is not in it.
    if (s->index >= 0 && s->index < n && segments[s->index] == s) return s->index;
    for (std::int64_t p = 0; p < n; ++p) {
      if (segments[p] == s) return p;
    }
    return -1;
  };
  partners.SetSize(n);
  for (std::int64_t p = 0; p < n; ++p) {
    // Emptied before the checks, so a skipped segment ends with no partners rather than those of
    // an earlier call.
    partners[p].SetSize(0);
    const std::int64_t index = segments[p]->index;
    if (index < 0 || static_cast<std::size_t>(index) >= lists.pairs.size()) continue;
    const auto slot = static_cast<std::size_t>(index);
    if (!lists.pairs[slot] || slot >= lists.overlaps.size() || !lists.overlaps[slot]) continue;
    const CGrowArray<CEdgeSegment*>& pairs = *lists.pairs[slot];
    const CGrowArray<std::int64_t>& overlaps = *lists.overlaps[slot];
    // Entry k of overlaps is the score of entry k of pairs, so the shorter array sets the end.
    for (std::int64_t k = 0; k < pairs.GetSize() && k < overlaps.GetSize(); ++k) {
      const std::int64_t position = positionOf(pairs[k]);
      if (position >= 0) partners[p].Append(CSegmentPartner{position, overlaps[k]});
    }
  }
}

void WeightSimilarChains(CModelEdgeSet& set, CSegmentPairing pairing) {
  // The segments are the feature list's once the analysis has taken them from the segmenter.
  if (set.chainMatcher == nullptr || set.featureList.Get() == nullptr) return;
  CSegmentPartners partners;
  pairing(*set.chainMatcher, *set.featureList, partners);
  WeightChainsFromPairs(*set.featureList, partners);
}
