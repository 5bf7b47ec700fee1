/*
 * Turns the models' edge chains into length statistics that a find can compare with target chains.
 * Construction first derives the scale and chain-length bounds, then lays out histograms over that
 * range, then builds either voting tables or correspondence lists by presearch kind. For a find,
 * UpdateFromContext refreshes the bounds, FillSegmentTable merges the per-model windowed
 * histograms into the combined one, and lengths gathered through SetTableCapacity and
 * AddDeferredLength are scored by ScoreScale. The remaining queries are bounds-checked reads of
 * the finished tables.
 */
#include "models/model_prep_data.h"

#include <cfloat>
#include <cmath>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "models/geo_model.h"
#include "matching/model_feature.h"
#include "models/model_search_record.h"

namespace {

// The occurrence count that means all occurrences.
constexpr std::int64_t kAllOccurrences = 0x40000000;
// The share of the smallest mean chain length below which the chain selection's empty bins are
// judged more strictly.
constexpr double kLowLimitShare = 0.33;

// NaN fails the first comparison and infinity the second, so both are rejected along with zero and
// negative values.
bool IsPositiveFinite(double v) noexcept { return v > 0.0 && v <= DBL_MAX; }

// The bins [from, to] of a row of bins: range, bin count, marking off, not periodic unless asked.
void ConfigureBins(CValueBins& bins, double from, double to, std::int64_t count) {
  bins.SetTrackOccupancy(false);
  bins.SetMin(from);
  bins.SetMax(to);
  bins.SetBinCount(count);
}

// The scratch flags of ScoreScale, one per bin, owned by the calling thread.
CGrowArray<std::uint8_t>& ScoreFlags() {
  // One buffer per thread lets concurrent ScoreScale calls mark bins without locking, and it keeps
  // its capacity between calls.
  thread_local CGrowArray<std::uint8_t> flags;
  return flags;
}

}  // namespace

CModelPrepData::CModelPrepData() = default;

CModelPrepData::CModelPrepData(CGeoSearchSettings& settings, CModelPtrList& models, CSearchRecordList& records,
                               CEdgeSetList& levelList) {
  // Must come before the assignments below, because Clear sets the settings and level-list
  // references to null.
  Clear();
  m_settings = &settings;
  m_models = &models;
  m_records = &records;
  m_levelList = &levelList;
  m_kind = settings.GetGlobalPresearch() ? kKindGlobal : kKindLocal;
  // BuildLengthHistograms lays out its bins from the chain-length range found here, so the two
  // calls cannot be swapped.
  ComputeScaleBounds(true);
  BuildLengthHistograms();
  if (m_kind == kKindLocal) {
    BuildVotingTables(models, records);
    if (settings.GetCorrespondenceSwitch()) MeasureChainGroups(records);
  } else {
    BuildCorrespondenceLists(models, records);
  }
  // These work values are needed only while the tables are built. The length scale is left out of
  // the list because GetLengthScale still reads it afterwards.
  for (CVector* work : {&m_smallestVoteLength, &m_largestVoteLength, &m_smallestCornerAngle, &m_largestCornerAngle,
                        &m_smallestNeighbourLength}) {
    work->SetCapacity(0, true);
  }
}

// The settings and the three lists are held as plain pointers and are not deleted here, so they
// must outlive the object's use of them.
CModelPrepData::~CModelPrepData() = default;

CGeoModel& CModelPrepData::ModelAt(std::int64_t index) { return *m_models->PayloadAtIndex(index); }

CModelEdgeSet& CModelPrepData::EdgeSetAt(std::int64_t index) { return m_levelList->PayloadAtIndex(index); }

// Each low bound starts at the largest double and each high bound at the lowest, so the first
// model replaces both. On an early return these seeds remain and every low lies above its high.
void CModelPrepData::ComputeScaleBounds(bool withChainRange) {
  m_fixedScaleLow = DBL_MAX;
  m_fixedScaleHigh = -DBL_MAX;
  m_scaleSearchLow = DBL_MAX;
  m_scaleSearchHigh = -DBL_MAX;
  if (withChainRange) {
    m_chainLengthLow = DBL_MAX;
    m_chainLengthHigh = -DBL_MAX;
  }
  m_smallestMeanChainLength = DBL_MAX;
  if (m_levelList == nullptr || m_models == nullptr || m_records == nullptr || m_settings == nullptr) return;
  const double span = m_settings->GetSizeStatistics().matchingSpan;
  const double targetLargest = m_settings->GetTargetPixelSizeMax();
  const double targetSmallest = m_settings->GetTargetPixelSizeMin();
  const std::int64_t n = m_levelList->GetCount();
  if (m_models->GetCount() < n || m_records->GetCount() < n) return;
  std::int64_t i = 0;
  for (auto* node = m_levelList->GetFirst(); node != m_levelList->GetSentinel(); node = node->next, ++i) {
    CModelEdgeSet& set = node->payload;
    const CGeoModel& model = ModelAt(i);
    const CModelSearchRecord& record = m_records->PayloadAtIndex(i);
    const double s = model.GetNominalScale();
    const double cLow = model.GetPixelSizeMin() / targetLargest;
    const double cHigh = model.GetPixelSizeMax() / targetSmallest;
    // A model without length adds no margin.
    const double lengthTimesScale = s * record.modelLength;
    // The margin widens the fixed-scale pair by twice the matching span relative to the scaled
    // model length. With span 3, scale 1 and length 200 it is 0.03, so a pixel-size ratio of
    // exactly 1 gives the range 0.97 to 1.03.
    const double margin = lengthTimesScale != 0.0 ? 2.0 * span / lengthTimesScale : 0.0;
    // fmin and fmax return the other operand when one is NaN, so an undefined ratio from one model
    // does not wipe out the bounds of the others.
    m_fixedScaleLow = std::fmin(m_fixedScaleLow, cLow - margin);
    m_fixedScaleHigh = std::fmax(m_fixedScaleHigh, cHigh + margin);
    m_scaleSearchLow = std::fmin(m_scaleSearchLow, model.GetScaleMinFactor() * cLow);
    m_scaleSearchHigh = std::fmax(m_scaleSearchHigh, model.GetScaleMaxFactor() * cHigh);
    set.ComputeBounds(set.allChains);
    if (withChainRange) {
      m_chainLengthLow = std::fmin(m_chainLengthLow, set.shortestLength * s);
      m_chainLengthHigh = std::fmax(m_chainLengthHigh, set.longestLength * s);
    }
    // This is the midpoint of the shortest and longest chain, not the average over all chains:
    // lengths 10, 12 and 50 at scale 1 give 30.
    m_smallestMeanChainLength =
        std::fmin(m_smallestMeanChainLength, (set.shortestLength + set.longestLength) * 0.5 * s);
  }
}

// The chain-length range is deliberately not recomputed, since the existing histograms were laid
// out over it and are not rebuilt here.
void CModelPrepData::UpdateFromContext() { ComputeScaleBounds(false); }

void CModelPrepData::BuildLengthHistograms() {
  // One model per edge set of the level list (never more than the model list holds).
  std::int64_t models = m_levelList != nullptr ? m_levelList->GetCount() : 0;
  if (m_models == nullptr) models = 0;
  if (m_models != nullptr && m_models->GetCount() < models) models = m_models->GetCount();
  m_exactHistograms.SetSize(models);
  m_windowedHistograms.SetSize(models);
  m_featureTotals.SetSize(models);

  // A width that is not positive and finite cannot come from a first-level pass; taken as 1.
  double w = 4.0 * (m_settings != nullptr ? m_settings->GetSizeStatistics().largestTolerance : 0.0);
  if (!IsPositiveFinite(w)) w = 1.0;
  m_lengthBinWidth = w;
  m_noLimit = 0;
  m_lowLimitIndex = 0;

  const double lo = m_chainLengthLow;
  const double hi = m_chainLengthHigh;
  // With lo 10, hi 50 and width 4 this gives (40 + 4) / 4 = 11 bins. An inverted range or NaN
  // fails the test below and falls back to one bin, and the upper limit keeps the cast within the
  // integer's range.
  const double count = std::trunc((hi - lo + w) / w);
  const std::int64_t n = count >= 1.0 && count <= 9.0e15 ? static_cast<std::int64_t>(count) : 1;
  m_binChains.SetSize(n);
  m_binLengthSums.SetSize(n);
  m_binFeatureCounts.SetSize(n);
  m_binMarkers.SetSize(n);

  const double half = w / 2.0;
  // The range is wider by half a bin width on each side because every chain is entered as a window
  // of v - half to v + half. In the example above it runs from 7 to 53, while the exact histograms
  // run from 9 to 51. Both have n bins, but an index from one layout does not address the same
  // lengths in the other.
  ConfigureBins(m_combinedHistogram, lo - half - 1.0, hi + half + 1.0, n);
  m_combinedHistogram.Reset();
  for (std::int64_t i = 0; i < models; ++i) {
    ConfigureBins(m_exactHistograms[i], lo - 1.0, hi + 1.0, n);
    ConfigureBins(m_windowedHistograms[i], lo - half - 1.0, hi + half + 1.0, n);
    m_featureTotals[i] = 0;
  }
  for (std::int64_t b = 0; b < n; ++b) {
    m_binLengthSums[b].SetSize(models);
    m_binLengthSums[b].Fill(0.0);
    m_binFeatureCounts[b].SetSize(models);
    m_binFeatureCounts[b].Fill(0);
    m_binChains[b].SetSize(0);
    m_binMarkers[b] = 0;
  }

  for (std::int64_t i = 0; i < models; ++i) {
    CModelEdgeSet& set = EdgeSetAt(i);
    const double s = ModelAt(i).GetNominalScale();
    CValueBins& exact = m_exactHistograms[i];
    CValueBins& windowed = m_windowedHistograms[i];
    exact.Reset();
    windowed.Reset();
    for (CEdgeChain* chain : set.allChains) {
      const double v = chain->length * s;
      if (v >= exact.GetMin() && v <= exact.GetMax()) {
        const std::int64_t bin = exact.BinIndex(v);
        if (bin >= 0 && bin < exact.GetBinCount()) exact.AddToBin(bin, 1);
      }
      windowed.AddRange(v - half, v + half, 1);
      std::int64_t b0 = windowed.BinIndex(v - half);
      std::int64_t b1 = windowed.BinIndex(v + half);
      // Clamping keeps the window inside the per-bin tables, which have exactly n entries.
      if (b0 < 0) b0 = 0;
      if (b1 > n - 1) b1 = n - 1;
      for (std::int64_t b = b0; b <= b1; ++b) {
        m_binChains[b].Append(chain);
        m_binLengthSums[b][i] += v;
      }
      const std::int64_t chainIndex = chain->chainIndex;
      // A chain without a valid segment list has already been counted in the histograms and length
      // sums; only its feature counts are skipped.
      if (chainIndex < 0 || chainIndex >= set.chainSegments.GetSize()) continue;
      for (const CEdgeSegment* segment : set.chainSegments[chainIndex]) {
        if (segment == nullptr) continue;
        const std::int64_t index = segment->index;
        if (index < 0 || index >= set.featurePairs.GetSize()) continue;
        for (const CModelFeature* feature : set.featurePairs[index]) {
          if (feature == nullptr || feature->state != 2) continue;
          // A feature counts in every bin its chain's window covers but only once in the total. If
          // the window covers bins 3 to 5, each of those bins gains 1 and the total gains 1, so
          // the bin counts may add up to more than the total.
          for (std::int64_t b = b0; b <= b1; ++b) {
            if (m_binMarkers[b] < kMarkerSelected) m_binMarkers[b] = kMarkerSelected;
            m_binFeatureCounts[b][i] += 1;
          }
          m_featureTotals[i] += 1;
        }
      }
    }
  }
}

void CModelPrepData::FillSegmentTable(CModelPtrList& models) {
  m_noLimit = 0;
  m_combinedHistogram.Reset();
  CGrowArray<std::uint64_t>& combined = m_combinedHistogram.Counts();
  std::int64_t i = 0;
  for (auto* node = models.GetFirst(); node != models.GetSentinel() && i < m_windowedHistograms.GetSize();
       node = node->next, ++i) {
    std::int64_t w = node->payload->GetNumberOfOccurrences();
    if (w == kAllOccurrences) {
      // The all-occurrences value would swamp the other models as a weight, so it counts as 1 and
      // is reported through the flag instead. If a bin holds 2 chains of a model sought 3 times
      // and 5 chains of a model with all occurrences, it becomes 2 x 3 + 5 x 1 = 11.
      w = 1;
      m_noLimit = 1;
    }
    const CGrowArray<std::uint64_t>& counts = m_windowedHistograms[i].Counts();
    const std::int64_t bins = counts.GetSize() < combined.GetSize() ? counts.GetSize() : combined.GetSize();
    const std::uint64_t weight = static_cast<std::uint64_t>(w);
    // Bins can be added index by index because the combined and windowed histograms are configured
    // with the same range and count.
    for (std::int64_t j = 0; j < bins; ++j) combined[j] += counts[j] * weight;
  }
  m_combinedHistogram.Compact();
  // The index refers to the combined layout and uses the mean length left by the last
  // ComputeScaleBounds run. A smallest mean of 30 looks up the bin of 9.9.
  m_lowLimitIndex = m_combinedHistogram.BinIndex(m_smallestMeanChainLength * kLowLimitShare);
}

// Call this before adding the lengths of a new round, because AddDeferredLength appends and
// ScoreScale reads the whole list.
void CModelPrepData::SetTableCapacity(std::int64_t n) {
  m_deferredLengths.SetCapacity(n, true);
  m_deferredLengths.SetSize(0, true, false);
}

void CModelPrepData::AddDeferredLength(double length) { m_deferredLengths.Append(length); }

// Only the first length to reach a bin contributes, so list order can affect the result. At scale
// 2, lengths 20, 21 and 60 become 10, 10.5 and 30; if the first two share a bin of count 3 and the
// last has a bin of count 1, the score is 3 x 10 + 1 x 30 = 60.
double CModelPrepData::ScoreScale(std::int64_t model, double k) const {
  if (model < 0 || model >= m_exactHistograms.GetSize()) return 0.0;
  const CValueBins& h = m_exactHistograms[model];
  const std::int64_t bins = h.GetBinCount();
  const std::int64_t lengths = m_deferredLengths.GetSize();
  if (bins < 1 || lengths < 1) return 0.0;
  CGrowArray<std::uint8_t>& flags = ScoreFlags();
  if (flags.GetCapacity() < bins) flags.Reserve(bins);
  flags.SetSize(bins, true, false);
  // A flag of 1 means the bin is still free. All flags are set again on each call because the
  // buffer keeps the marks of the previous one.
  flags.Fill(1);
  const std::uint64_t* counts = h.Counts().GetData();
  double sum = 0.0;
  for (std::int64_t j = 0; j < lengths; ++j) {
    const double x = m_deferredLengths[j] / k;
    const std::int64_t bin = h.BinIndex(x);
    if (bin < 0 || bin >= bins) continue;
    if (flags[bin] == 0) continue;
    // The bin is taken before the range test, so a length outside the histogram's range that still
    // maps to a valid bin adds 0 and uses that bin up.
    flags[bin] = 0;
    const double c = x >= h.GetMin() && x <= h.GetMax() ? static_cast<double>(counts[bin]) : 0.0;
    sum += c * x;
  }
  return sum;
}

bool CModelPrepData::CountInAngleFilter(std::int64_t grid, double angle, double direction) const noexcept {
  if (grid < 0 || grid >= m_angleFilterGrids.GetSize()) return false;
  return m_angleFilterGrids[grid].CountAt(angle, direction) != 0;
}

bool CModelPrepData::CountInLengthFilter(std::int64_t grid, double length, double direction) const noexcept {
  if (grid < 0 || grid >= m_lengthFilterGrids.GetSize()) return false;
  return m_lengthFilterGrids[grid].CountAt(length, direction) != 0;
}

bool CModelPrepData::MaskHasCount(std::int64_t model, std::int64_t grid, std::int64_t row,
                                  std::int64_t column) const noexcept {
  if (model < 0 || model >= m_maskGrids.GetRows() || grid < 0 || grid >= m_maskGrids.GetColumns()) return false;
  const CBinGrid2D& mask = *m_maskGrids.At(model, grid);
  if (row < 0 || row >= mask.GetBinsY() || column < 0 || column >= mask.GetBinsX()) return false;
  // The grid takes x first, so the column comes before the row here, whereas the table of grids
  // above is addressed row first by model.
  return *mask.At(column, row) != 0;
}

std::uint32_t CModelPrepData::LengthBinMarker(std::int64_t bin) const noexcept {
  if (bin < 0 || bin >= m_binMarkers.GetSize()) return 0;
  return m_binMarkers[bin];
}

std::int64_t CModelPrepData::ModelCountInLengthBin(std::int64_t bin, std::int64_t model) const noexcept {
  if (bin < 0 || bin >= m_binFeatureCounts.GetSize()) return 0;
  const CGrowArray<std::int64_t>& counts = m_binFeatureCounts[bin];
  if (model < 0 || model >= counts.GetSize()) return 0;
  return counts[model];
}

// Despite its name, this returns a number of features: a chain carrying three features of state 2
// adds 3.
std::int64_t CModelPrepData::ModelChainTotal(std::int64_t model) const noexcept {
  if (model < 0 || model >= m_featureTotals.GetSize()) return 0;
  return m_featureTotals[model];
}

// With the references null, a later UpdateFromContext stops early and leaves the bounds at their
// seeds. Emptying the length scale makes GetLengthScale answer 1.0.
void CModelPrepData::Clear() {
  m_levelList = nullptr;
  m_settings = nullptr;
  for (CVector* work : {&m_smallestVoteLength, &m_largestVoteLength, &m_smallestCornerAngle, &m_largestCornerAngle,
                        &m_smallestNeighbourLength, &m_lengthScale}) {
    work->SetSize(0);
  }
  m_angleFilterGrids.SetSize(0);
  m_lengthFilterGrids.SetSize(0);
  m_voteGrids.SetDimensions(0, 0, false);
  m_angleHistograms.SetDimensions(0, 0, false);
  m_lengthHistograms.SetDimensions(0, 0, false);
}
