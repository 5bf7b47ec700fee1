// The decision of the target chain selection for one target length bin: whether the target
// chains of the bin are selected for matching or held back, against the model chain-length bins
// that the bin's length can match at the scales searched.
//
// The model side is read through a small interface (the context data in the find, a table in the
// tests):
//   std::int64_t BinOf(double v) const;        // the combined histogram's bin of v (32-bit range)
//   std::int64_t BinCount() const;             // its number of bins
//   double Count(std::int64_t k) const;        // its count of bin k (inside only)
//   std::uint32_t Marker(std::int64_t k) const;  // the bin's marker (inside only)
//   std::int64_t ModelCount(std::int64_t k, std::int64_t model) const;  // features of a model (inside only)
//   std::int64_t LowLimitIndex() const;
//   double MarkedLimit() const;                // the squared density limit of marked bins
//   double ScaleLow() const; double ScaleHigh() const;  // the scale pair searched
//
// Model bins outside the combined histogram count 0 with marker 0, so the decision visits only
// the bins inside it and one representative outside bin on each side of the low-limit index:
// the result is the one of visiting every bin of the range, which for a scale pair whose low end
// is 0 or negative would be up to 2^32 bins.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/grow_array.h"

namespace length_selection {

// Squared density limit of model bins without a marker.
inline constexpr double kUnmarkedDensityLimit = 1225.0;
// Squared density limit of marked bins (the context data may lift it).
inline constexpr double kMarkedDensityLimit = 10000.0;
// Target chains a bin may hold where the models have no chain: inside the combined histogram or
// outside it below its low-limit index; outside it at or above that index.
inline constexpr double kEmptyBinLimit = 50.0;
inline constexpr double kEmptyBinLimitAboveLow = 100.0;
// The marker of a model bin with features selected in the score phase.
inline constexpr std::uint32_t kScoreMarker = 2;

// The model bins k0..kz of a target bin split into the part inside the combined histogram and
// the two kinds of outside bins.
struct CModelBinRange {
  std::int64_t first;        // k0
  std::int64_t last;         // kz
  std::int64_t insideFirst;  // the part inside (empty when insideFirst > insideLast)
  std::int64_t insideLast;
  bool outsideBelowLow;      // some k outside lies below the low-limit index
  bool outsideAtOrAboveLow;  // some k outside lies at or above it
  bool belowBins;            // some k lies below bin 0
  bool aboveBins;            // some k lies beyond the last bin

  bool HasOutside() const noexcept { return belowBins || aboveBins; }
};

inline CModelBinRange SplitModelBins(std::int64_t k1, std::int64_t k2, std::int64_t bins,
                                     std::int64_t lowLimit) noexcept {
  CModelBinRange r{};
  r.first = std::min(k1, k2);
  r.last = std::max(k1, k2);
  r.insideFirst = std::max<std::int64_t>(r.first, 0);
  r.insideLast = std::min<std::int64_t>(r.last, bins - 1);
  // The outside parts: [first, min(last, -1)] and [max(first, bins), last].
  const std::int64_t belowEnd = std::min<std::int64_t>(r.last, -1);
  const std::int64_t aboveStart = std::max<std::int64_t>(r.first, bins);
  const bool below = r.first <= belowEnd;
  const bool above = aboveStart <= r.last;
  r.outsideBelowLow = (below && r.first < lowLimit) || (above && aboveStart < lowLimit);
  r.outsideAtOrAboveLow = (below && belowEnd >= lowLimit) || (above && r.last >= lowLimit);
  r.belowBins = below;
  r.aboveBins = above;
  return r;
}

// Decides a target bin of t chains centred on length: true to select it. quota (one per model)
// and quotasIntact carry over from bin to bin in ascending bin order.
template <typename ModelBins>
bool DecideBin(double t, double length, const ModelBins& model, CGrowArray<std::int64_t>& quota,
               bool& quotasIntact) {
  const CModelBinRange range = SplitModelBins(model.BinOf(length / model.ScaleHigh()),
                                              model.BinOf(length / model.ScaleLow()), model.BinCount(),
                                              model.LowLimitIndex());
  bool acceptable = true;
  std::uint32_t maxMarker = 0;
  for (std::int64_t k = range.insideFirst; k <= range.insideLast; ++k) {
    const double m = model.Count(k);
    const std::uint32_t marker = model.Marker(k);
    maxMarker = std::max(maxMarker, marker);
    if (m == 0.0) {
      acceptable = acceptable && t <= kEmptyBinLimit;
    } else {
      acceptable = acceptable && t * t / m <= (marker == 0 ? kUnmarkedDensityLimit : model.MarkedLimit());
    }
  }
  if (range.outsideBelowLow) acceptable = acceptable && t <= kEmptyBinLimit;
  if (range.outsideAtOrAboveLow) acceptable = acceptable && t <= kEmptyBinLimitAboveLow;

  if (maxMarker != kScoreMarker) return acceptable;
  if (!quotasIntact || acceptable) return true;
  // Selected when some model's quota falls short of its features over the range; outside bins
  // count 0, so they matter only to a quota below 0.
  const std::int64_t models = quota.GetSize();
  for (std::int64_t i = 0; i < models; ++i) {
    if (range.HasOutside() && quota[i] < 0) return true;
    for (std::int64_t k = range.insideFirst; k <= range.insideLast; ++k) {
      if (quota[i] < model.ModelCount(k, i)) return true;
    }
  }
  // Held back: the quotas pay for it, bin by bin in ascending order; a quota left at exactly 0
  // ends the holding. An outside bin subtracts 0, which leaves a quota of 0 at 0.
  for (std::int64_t i = 0; i < models; ++i) {
    if (range.belowBins && quota[i] == 0) quotasIntact = false;
    for (std::int64_t k = range.insideFirst; k <= range.insideLast; ++k) {
      quota[i] -= model.ModelCount(k, i);
      if (quota[i] == 0) quotasIntact = false;
    }
    if (range.aboveBins && quota[i] == 0) quotasIntact = false;
  }
  return false;
}

}  // namespace length_selection
