// The target chain selection by the density of chain lengths, and the admission of postponed
// chains near an occurrence found later.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/length_bin_selection.h"
#include "matching/chain_matcher.h"
#include "matching/chain_length_tables.h"
#include "matching/chain_segmenter.h"

namespace {

// Quota of a model: this share of its score-phase feature total.
constexpr double kQuotaShare = 0.3;
// The most length bins of a target: far beyond the lengths of the largest image's chains.
constexpr std::int64_t kMaxLengthBins = std::int64_t{1} << 22;

// The model side of the length-bin decision: the bound length tables at the scales searched.
class CContextLengthBins {
 public:
  CContextLengthBins(const CChainLengthTables& data, bool scaleRange) noexcept
      : m_data(data),
        m_combined(data.CombinedHistogram()),
        m_low(scaleRange ? data.GetScaleSearchLow() : data.GetFixedScaleLow()),
        m_high(scaleRange ? data.GetScaleSearchHigh() : data.GetFixedScaleHigh()) {}

  std::int64_t BinOf(double v) const noexcept { return m_combined.BinIndex(v); }
  std::int64_t BinCount() const noexcept { return m_combined.GetBinCount(); }
  double Count(std::int64_t k) const noexcept { return static_cast<double>(m_combined.Counts()[k]); }
  std::uint32_t Marker(std::int64_t k) const noexcept { return m_data.LengthBinMarker(k); }
  std::int64_t ModelCount(std::int64_t k, std::int64_t model) const noexcept {
    return m_data.ModelCountInLengthBin(k, model);
  }
  std::int64_t LowLimitIndex() const noexcept { return m_data.GetLowLimitIndex(); }
  double MarkedLimit() const noexcept { return m_data.GetNoLimit() ? DBL_MAX : length_selection::kMarkedDensityLimit; }
  double ScaleLow() const noexcept { return m_low; }
  double ScaleHigh() const noexcept { return m_high; }

 private:
  const CChainLengthTables& m_data;
  const CValueBins& m_combined;
  double m_low;
  double m_high;
};

}  // namespace

void CTargetEdgeSet::SelectChainsByLength() {
  CChainLengthTables& data = *lengthTables;
  selectedChains.SetSize(0, true, false);
  pendingChains.RemoveAll();

  // 1 - 2. The combined histogram of the find, the quotas.
  if (modelList != nullptr) data.FillSegmentTable(*modelList);
  const std::int64_t models = modelList != nullptr ? modelList->GetCount() : data.GetModelCount();
  CGrowArray<std::int64_t> quota(models > 0 ? models : 0, 0);
  for (std::int64_t m = 0; m < models; ++m) {
    quota[m] = static_cast<std::int64_t>(std::trunc(kQuotaShare * static_cast<double>(data.ModelChainTotal(m))));
  }

  const std::int64_t chains = allChains.GetSize();
  if (chains == 0) {
    data.SetTableCapacity(0);
    return;
  }

  // 3 - 5. The target's chain lengths, each over its window, in a histogram of marked bins.
  const double w = data.GetLengthBinWidth();
  const double h = w / 2.0;
  double shortest = DBL_MAX;
  double longest = -DBL_MAX;
  for (const CEdgeChain* chain : allChains) {
    shortest = std::min(shortest, chain->length);
    longest = std::max(longest, chain->length);
  }
  const double binsValue = std::trunc((longest - shortest + w) / w);
  // A bin count beyond any image's chain lengths is taken as that bound (no unbounded tables).
  const std::int64_t n = !(binsValue >= 1.0) ? 1 : (binsValue > static_cast<double>(kMaxLengthBins) ? kMaxLengthBins : static_cast<std::int64_t>(binsValue));
  CValueBins target(false);
  target.SetMin(shortest - h - 1.0);
  target.SetMax(longest + h + 1.0);
  target.SetBinCount(n);
  target.SetTrackOccupancy(true);
  target.Reset();
  const std::int64_t bins = target.GetBinCount();
  for (const CEdgeChain* chain : allChains) target.AddRange(chain->length - h, chain->length + h, 1);
  target.Compact();
  // The chains join the bins of their windows: a chain is selected when one of them is.
  CGrowArray<std::uint8_t> binSelected(bins > 0 ? bins : 0, 0);

  // 6 - 7. The marked bins in ascending order, each decided against the model bins its length
  // can match; a bin held back defers its centre.
  data.SetTableCapacity(n);
  bool quotasIntact = true;
  const CContextLengthBins modelBins(data, settings != nullptr && settings->GetWorkingScaleRange());
  const CGrowArray<std::int64_t>* marked = target.Occupancy();
  const std::int64_t markedCount = marked != nullptr ? target.GetOccupiedBins() : 0;
  for (std::int64_t j = 0; j < markedCount; ++j) {
    const std::int64_t b = (*marked)[j];
    if (b < 0 || b >= bins) continue;
    const double length = target.BinCentre(b);
    if (length_selection::DecideBin(static_cast<double>(target.Counts()[b]), length, modelBins, quota, quotasIntact)) {
      binSelected[b] = 1;
    } else {
      data.AddDeferredLength(length);
    }
  }

  // 9. The matching chains in chain order; the others wait.
  for (CEdgeChain* chain : allChains) {
    const std::int64_t b0 = std::max<std::int64_t>(0, target.BinIndex(chain->length - h));
    const std::int64_t b1 = std::min<std::int64_t>(bins - 1, target.BinIndex(chain->length + h));
    bool selected = false;
    for (std::int64_t b = b0; b <= b1 && !selected; ++b) selected = binSelected[b] != 0;
    if (selected) {
      selectedChains.Append(chain);
    } else {
      pendingChains.AppendPayload(chain);
    }
  }
}

void CTargetEdgeSet::UpdateCorrespondences(const std::int64_t box[4]) {
  if (pendingChains.IsEmpty()) return;
  const double x0 = static_cast<double>(box[0]);
  const double y0 = static_cast<double>(box[1]);
  const double x1 = static_cast<double>(box[2]);
  const double y1 = static_cast<double>(box[3]);
  CGrowArray<CEdgeChain*> collected;
  CPtrList<CEdgeChain>::Position position = pendingChains.MakePosition();
  for (bool more = pendingChains.MoveToFirst(position); more; more = pendingChains.MoveNext(position)) {
    CEdgeChain* chain = pendingChains.PayloadAt(position);
    if (chain->maxX >= x0 && chain->minX <= x1 && chain->maxY >= y0 && chain->minY <= y1) {
      collected.Append(chain);
      pendingChains.RemoveAt(position);  // the walk goes on at the following node
    }
  }
  if (collected.IsEmpty()) return;

  // The collected chains' pieces, numbered after the set's own.
  CGrowArray<std::int64_t> counts;
  counts.SetSize(collected.GetSize());
  if (segmenter.Get() == nullptr) segmenter.Reset(new CChainSegmenter(settings != nullptr ? settings->GetSegmentationTolerance() : 0.25));
  RunParallelEvaluation(*segmenter, collected, counts, false);
  if (featureList.Get() == nullptr) featureList.Reset(new CEdgeSegmentList);
  const std::int64_t first = featureList->GetCount();
  segmenter->TakeSegments(*featureList);
  const std::int64_t total = featureList->GetCount();
  for (std::int64_t i = first; i < total; ++i) (*featureList)[i]->index = i;

  for (CEdgeChain* chain : collected) selectedChains.Append(chain);

  // The per-chain lists of the collected chains (the others keep theirs).
  const std::int64_t chainCount = chainList.Get() != nullptr ? chainList->GetCount() : 0;
  if (chainSegments.GetSize() < chainCount) chainSegments.SetSize(chainCount);
  std::int64_t next = first;
  for (std::int64_t c = 0; c < collected.GetSize(); ++c) {
    const std::int64_t index = collected[c]->chainIndex;
    const std::int64_t count = counts[c] > 0 ? counts[c] : 0;
    if (index >= 0 && index < chainSegments.GetSize()) {
      CGrowArray<CEdgeSegment*>& list = chainSegments[index];
      list.SetSize(0, true, false);
      for (std::int64_t j = 0; j < count && next + j < total; ++j) list.Append((*featureList)[next + j]);
    }
    next += count;
  }
  if (chainMatcher) chainMatcher->AddChains(collected);
}
