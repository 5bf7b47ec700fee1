/*
 * Gives each segment record of a target a weight for each model searched and lists the records
 * with positive weights, heaviest first, in the model's slot. WeightAndSortVotes drives it: the
 * kind of the prepared data selects either weights looked up in vote bins or scores from comparing
 * chains of records with chains of model features. Both ways run the pre-filter first, store a
 * weight in every record when they run through, and lower the model's active count by the records
 * that got none. Collecting relies on that count as well as on the weights, so the count must be
 * settled first.
 */
#include "find/vote_weighting.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/bin_grid_voting.h"
#include "find/feature_pair_score.h"
#include "find/heaviest_first.h"
#include "find/search_target_record.h"
#include "matching/segment_record.h"
#include "foundation/band_runner.h"
#include "foundation/bin_grid.h"
#include "foundation/exceptions.h"
#include "foundation/logistic_weight.h"
#include "foundation/multi_processing_scope.h"
#include "models/geo_model.h"
#include "matching/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"

namespace {

constexpr double kEightDegrees = 0.13962634015955;
constexpr double kFortyDegrees = 0.69813170079775;
constexpr double kTwentyFourDegrees = 0.41887902047865;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kThreeQuarterPi = 2.356194490192345;
constexpr double kRescuePi = 3.14159;  // as the rescue distance has always used it
constexpr double kRescueEpsilon = 2.220446049250313e-16;

// The model's records: the target's work items.
CSegmentRecord* Records(CTargetEdgeSet& target, std::int64_t& count) noexcept {
  // A target without records gives a null pointer with a count of 0, so loops over the count never
  // touch the pointer.
  if (target.modelRecords.Get() == nullptr) {
    count = 0;
    return nullptr;
  }
  count = target.modelRecords->GetSize();
  return target.modelRecords->GetData();
}

// Heaviest first for the current model, records of equal weight in list order: the order of a
// stable sort by CompareRecordsForCurrentModel, each weight read once (the scratch is the
// thread's, kept across calls).
void SortForCurrentModel(CGrowArray<CSegmentRecord*>& list) {
  const std::int64_t n = list.GetSize();
  if (n < 2) return;
  thread_local std::vector<CWeightedItem<CSegmentRecord*>> items;
  thread_local std::vector<CWeightedItem<CSegmentRecord*>> scratch;
  items.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    // The unsigned key would put a negative weight in front of all others; the callers in this
    // file pass only records with positive weights.
    items[static_cast<std::size_t>(i)] = {static_cast<std::uint64_t>(list[i]->WeightForCurrentModel()), list[i]};
  }
  SortHeaviestFirst(items, scratch);
  for (std::int64_t i = 0; i < n; ++i) list[i] = items[static_cast<std::size_t>(i)].payload;
}

// The pre-filter of the settings on every record (indices written in any case).
void RunPrefilter(CTargetEdgeSet& target, const CModelSearchRecord& search, std::uint32_t kind) {
  std::int64_t count = 0;
  CSegmentRecord* records = Records(target, count);
  const CGeoSearchSettings* settings = target.settings;
  const bool on = settings != nullptr && settings->GetSegmentPrefilter();
  for (std::int64_t i = 0; i < count; ++i) {
    CSegmentRecord& r = records[i];
    // The chain weighting uses this index as the record's slot in its score arrays, so it is
    // needed even when the filter is off.
    r.index = i;
    // With the filter off, each record keeps the enabled state it came with.
    if (!on) continue;
    r.SetEnabled(PrefilterRejects(r, kind, settings->GetPrefilterFraction(), search.largestFeatureLength,
                                  search.largestTurnFactor)
                     ? 0
                     : 1);
  }
}

// A missing table or a bin outside it counts as weight 0, so callers may pass a bin index they
// have not fully checked.
std::int64_t WeightAt(const CGrowArray<std::int64_t>* table, std::int64_t i) noexcept {
  return table != nullptr && i >= 0 && i < table->GetSize() ? (*table)[i] : 0;
}

// Few records kept: the enabled records nearest to the model's own features take positive weights.
void RescueFewRecords(CTargetEdgeSet& target, const CModelSearchRecord& search, std::int64_t model,
                      std::int64_t unit) {
  std::int64_t count = 0;
  CSegmentRecord* records = Records(target, count);
  std::int64_t& active = target.activeRecordCounts[model];
  const std::int64_t n = active;
  // Nothing is rescued when more than nine records are active or when all of them already are.
  if (count == 0 || n > 9 || n >= count) return;

  double wref = 0.0;
  double lref = 0.0;
  if (n == 0) {
    // No record has a weight to measure by, so four units stand in as the reference and the
    // longest vote length of all records sets the length scale.
    wref = 4.0 * static_cast<double>(unit);
    for (std::int64_t i = 0; i < count; ++i) lref = i == 0 ? records[i].voteLength : std::max(lref, records[i].voteLength);
  } else {
    bool first = true;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t w = records[i].WeightForCurrentModel();
      if (w == 0) continue;
      if (first) {
        wref = static_cast<double>(w);
        lref = records[i].voteLength;
        first = false;
      } else {
        // The reference is the smallest weight in use, so a rescued record never outweighs one
        // that earned its weight; the length scale comes from the weighted records only.
        wref = std::min(wref, static_cast<double>(w));
        lref = std::max(lref, records[i].voteLength);
      }
    }
  }
  // Makes lengths comparable with angles: a length difference of lref counts as much as an angle
  // difference of pi. With lref = 100, a difference of 50 adds about 2.47, the same as a quarter
  // turn. A zero lref would divide by zero, so the factor is then 1.
  const double k = lref != 0.0 ? (kRescuePi / lref) * (kRescuePi / lref) : 1.0;

  // Distances to the model's features; records that take no part keep distance 0.
  CGrowArray<double> distances(count);
  double dmin = DBL_MAX;
  double dmax = -DBL_MAX;
  bool any = false;
  for (std::int64_t i = 0; i < count; ++i) {
    const CSegmentRecord& r = records[i];
    distances[i] = 0.0;
    // Records that already have a weight keep it, and disabled ones are not brought back.
    if (r.WeightForCurrentModel() != 0 || r.enabled == 0) continue;
    double best = DBL_MAX;
    for (const CModelFeature* q : search.features) {
      if (q == nullptr) continue;
      const double da = r.voteLength - q->voteLength;
      const double dt = r.angle - q->cornerAngle;
      // The nearest feature decides; the distance stays squared, which keeps the order.
      best = std::min(best, da * da * k + dt * dt);
    }
    distances[i] = best;
    dmin = std::min(dmin, best);
    dmax = std::max(dmax, best);
    any = true;
  }
  if (!any) {
    active = std::min<std::int64_t>({kRescuedRecordCount, n, count});
    return;
  }

  CGrowArray<CSegmentRecord*> rescued;
  rescued.Reserve(count);
  // With equal distances the slope below would divide by zero, so all these records get the
  // reference weight. Their order is then list order, and no sort is needed before the cut.
  if (dmax == dmin) {
    const std::int64_t w = static_cast<std::int64_t>(std::trunc(wref));
    for (std::int64_t i = 0; i < count; ++i) {
      if (distances[i] == 0.0) continue;
      records[i].StoreWeight(w);
      rescued.Append(&records[i]);
    }
  } else {
    // A falling line that gives the nearest record wref and the farthest about 1. With wref = 9,
    // dmin = 1 and dmax = 5 the slope is -2 and the offset 11, so a distance of 3 gets weight 5.
    const double s = ((wref - 1.0) - kRescueEpsilon) / (dmin - dmax);
    const double offset = wref - s * dmin;
    for (std::int64_t i = 0; i < count; ++i) {
      if (distances[i] == 0.0) continue;
      double mapped = std::trunc(distances[i] * s + offset);
      // Written as a negated test so that a NaN also becomes 0 before the conversion to an
      // integer.
      if (!(mapped > 0.0)) mapped = 0.0;
      const std::int64_t w = static_cast<std::int64_t>(mapped);
      if (w == 0) continue;
      records[i].StoreWeight(w);
      rescued.Append(&records[i]);
    }
    // Sorting comes before the cut below, so that the lightest records are the ones that lose
    // their weight.
    SortForCurrentModel(rescued);
  }
  active = std::min<std::int64_t>({kRescuedRecordCount, rescued.GetSize() + n, count});
  // The n records active before use up part of the limit: with n = 4, the first
  // kRescuedRecordCount - 4 rescued records stay and the others go back to weight 0.
  for (std::int64_t i = std::max<std::int64_t>(0, kRescuedRecordCount - n); i < rescued.GetSize(); ++i) {
    rescued[i]->StoreWeight(0);
  }
}

}  // namespace

// Adds up the bins of shifts that are one period apart, since on a closed chain they mean the same
// alignment. The array must reach index base + period + 1. With base = 5 and period = 4, bins 9
// and 10 go into 5 and 6, then bins 4, 3, 2 and 1 go into 8, 7, 6 and 5. Emptied bins become 0 so
// that no score counts twice; bins below base - period stay as they are.
void FoldShiftHistogram(double* histogram, std::int64_t base, std::int64_t period) noexcept {
  histogram[base] += histogram[base + period];
  histogram[base + period] = 0.0;
  histogram[base + 1] += histogram[base + 1 + period];
  histogram[base + 1 + period] = 0.0;
  for (std::int64_t k = base - 1; k >= std::max<std::int64_t>(base - period, 0); --k) {
    histogram[k + period] += histogram[k];
    histogram[k] = 0.0;
  }
}

// A logistic curve that rises from about 0.5 for short segments towards 1 for long ones. Its
// centre is 4 / tan(8 degrees), about 28.5, where the factor is 0.75. The exponent is capped so
// that a very long segment cannot overflow the exponential.
double CellLengthFactor(double length) noexcept {
  const double centre = 4.0 / std::tan(kEightDegrees);
  const double e = std::min((length - centre) / 4.0, kLogisticExponentLimit);
  return 1.0 - 0.5 / (std::exp(e) + 1.0);
}

// Uses the size of the angle only, so an angle and its negative get the same factor.
double CellAngleFactor(double angle) noexcept {
  return ProductOfLogisticWeights(0.5, 0.25, 1.0, kQuarterPi, kThreeQuarterPi, 4.0, -10.0, std::fabs(angle));
}

// With fraction 0.5 and a length bound of 100, the global kind rejects filter lengths below 50;
// the other kind rejects when extent and length together are below 100, or when the length is
// above 200. The turn factor is tested only for valid records: with a turn bound of 1, values
// below 0.1 are rejected in both kinds, and values above about 1.42 (global) or 1.70 (other).
bool PrefilterRejects(const CSegmentRecord& r, std::uint32_t kind, double fraction, double lengthBound,
                      double turnBound) noexcept {
  if (kind == CModelPrepData::kKindGlobal) {
    if (r.filterLength < fraction * lengthBound) return true;
    return r.valid != 0 && (r.turnFactor > turnBound + kTwentyFourDegrees || r.turnFactor < 0.1 * turnBound);
  }
  if (r.filterExtent + r.filterLength < 2.0 * fraction * lengthBound) return true;
  if (r.filterLength > lengthBound / fraction) return true;
  return r.valid != 0 && (r.turnFactor > turnBound + kFortyDegrees || r.turnFactor < 0.1 * turnBound);
}

// Weights one chunk of the records. Chunks write only their own records and their own counter and
// read the shared tables, so they can run side by side without a lock. The chunk count must be at
// least 1, because the record count is divided by it.
void WeightRecordsByGridTask(CGridWeightingTask& task, std::int64_t chunk) {
  const std::int64_t n = task.chunkCount;
  const std::int64_t step = task.recordCount / n;
  const std::int64_t first = chunk * step;
  // The last chunk takes the remainder: 103 records in 4 chunks give three of 25 and a last one of
  // 28.
  const std::int64_t end = chunk == n - 1 ? task.recordCount : (chunk + 1) * step;
  const CBinGrid2D& grid = *task.grid;
  const CValueBins& angles = *task.angles;
  const CValueBins& lengths = *task.lengths;
  const CModelPrepData& prep = *task.prep;
  const std::int64_t rows = grid.GetBinsY();
  const std::int64_t columns = grid.GetBinsX();
  const std::int64_t angleBins = angles.GetBinCount();
  const std::int64_t lengthBins = lengths.GetBinCount();
  const CArray2D<std::int64_t>* cells = task.cellWeights;
  std::int64_t dropped = 0;
  for (std::int64_t i = first; i < end; ++i) {
    CSegmentRecord& r = task.records[i];
    if (r.enabled == 0) {
      // A weight of 0 is stored here too, so that a weight from before cannot bring a disabled
      // record into the list.
      r.StoreWeight(0);
      ++dropped;
      continue;
    }
    const double a = r.voteLength;
    const double t = r.angle;
    std::int64_t wc = 0;
    std::int64_t wl = 0;
    std::int64_t wa = 0;
    // When neither filter counts anything at this length or angle, the bin lookups are skipped and
    // the three weights stay 0.
    if (prep.CountInLengthFilter(0, a, r.direction) || prep.CountInAngleFilter(0, t, r.direction)) {
      const std::int64_t row = grid.RowOf(a);
      const std::int64_t lengthBin = lengths.BinIndex(a);
      const std::int64_t angleBin = angles.BinIndex(t);
      const bool rowInside = row >= 0 && row < rows;
      // Without a valid angle bin there is neither a cell nor an angle weight; the length bin
      // alone may still count. A negative length bin is caught by WeightAt.
      if (angleBin < 0 || angleBin >= angleBins) {
        if (rowInside && lengthBin < lengthBins) wl = WeightAt(task.lengthWeights, lengthBin);
      } else {
        wa = WeightAt(task.angleWeights, angleBin);
        if (rowInside) {
          const std::int64_t column = grid.ColumnOf(t);
          // The weight table is checked by its own size as well as by the grid's, since nothing
          // here makes the two agree.
          if (cells != nullptr && column >= 0 && column < columns && row < cells->GetRows() &&
              column < cells->GetColumns()) {
            wc = *cells->At(row, column);
          }
        }
        if (lengthBin >= 0 && lengthBin < lengthBins) wl = WeightAt(task.lengthWeights, lengthBin);
      }
    }
    std::int64_t weight = 0;
    if (wc > task.cellThreshold) {
      const double g = CellAngleFactor(t);
      const double h = CellLengthFactor(r.length);
      // For example, wc = 400 with factors 0.5 and 0.75 and a unit of 100 gives 150 + 200 = 350.
      // The two units are added after the factors, so these do not shrink them.
      weight = static_cast<std::int64_t>(std::trunc(g * h * static_cast<double>(wc))) + 2 * task.unit;
    } else {
      // Without a strong cell the better of the two single bins counts, unscaled, and only above
      // its own threshold.
      const std::int64_t w = std::max(wl, wa);
      weight = w > task.binThreshold ? w : 0;
    }
    r.StoreWeight(weight);
    if (weight == 0) ++dropped;
  }
  task.counters[chunk] = dropped;
}

// Weights the records from the vote bins, in parallel when there are enough of them, and then lets
// RescueFewRecords act on the remaining count. Answers the number of chunks run in parallel, or 0
// when the work ran on the calling thread or was not done. The pre-filter comes before the early
// returns, so record indices and enabled states are set in any case.
std::int64_t WeightRecordsByGrid(CTargetEdgeSet& target, CModelSearchRecord& search, CStageModelList& models) {
  const std::int64_t m = search.modelIndex;
  RunPrefilter(target, search, CModelPrepData::kKindLocal);
  if (m < 0 || m >= target.activeRecordCounts.GetSize()) return 0;

  const CGeoModel* model = m < models.GetCount() ? models.PayloadAtIndex(m) : nullptr;
  const double ratio = target.similarityRatios.GetSize() > 0 && m < target.similarityRatios[0].GetSize()
                           ? target.similarityRatios[0][m]
                           : 0.0;
  // The negated test also turns away a NaN ratio, and it protects the two divisions by the ratio
  // below.
  if (model == nullptr || model->GetNumberOfOccurrences() < 1 || !(ratio > 0.0) || target.contextData == nullptr ||
      target.voteGrids.GetSize() < 1) {
    // The stored weights are not touched here; the zero count is what makes CollectWeightedRecords
    // leave the list empty.
    target.activeRecordCounts[m] = 0;
    return 0;
  }
  const std::int64_t unit = CandidateWeightUnit(target.settings);
  const double u = static_cast<double>(unit);

  std::int64_t count = 0;
  CSegmentRecord* records = Records(target, count);
  CGridWeightingTask task;
  task.records = records;
  task.recordCount = count;
  task.prep = target.contextData;
  task.grid = &target.voteGrids[0];
  task.angles = &target.angleHistograms[0];
  task.lengths = &target.lengthHistograms[0];
  if (m < target.lengthWeights.GetRows()) {
    task.lengthWeights = target.lengthWeights.At(m, 0);
    task.angleWeights = target.angleWeights.At(m, 0);
    task.cellWeights = target.cellWeights.At(m, 0);
  }
  // The less similar the model, the higher the thresholds: with a unit of 100, a ratio of 0.8
  // gives 12 for cells and 6 for bins, while 0.5 gives 20 and 10.
  task.cellThreshold = static_cast<std::int64_t>(std::trunc(u * 0.1 / ratio));
  task.binThreshold = static_cast<std::int64_t>(std::trunc(u * 0.05 / ratio));
  task.unit = unit;

  CGrowArray<std::int64_t> counters;
  bool ran = false;
  if (count / kRecordsPerWeightingUnit >= 2) {
    CMultiProcessingScope multiProcessing;
    CBandRunner<CGridWeightingTask> runner(CRefusedSubmission::kLeaveToCaller);
    std::int64_t n = runner.Start(count / kRecordsPerWeightingUnit);
    // More chunks than records would make the chunk step 0 and leave all the work to the last
    // chunk.
    if (n > count) n = count;
    if (n >= 1) {
      counters.SetSize(n);
      counters.Fill(0);
      task.chunkCount = n;
      task.counters = counters.GetData();
      ran = runner.Run(&WeightRecordsByGridTask, task);
    }
  }
  // Also reached when the runner did not run the task. One chunk then covers all records, and as
  // each weight is overwritten and the counter starts at 0, nothing is counted twice.
  if (!ran) {
    counters.SetSize(1);
    counters[0] = 0;
    task.chunkCount = 1;
    task.counters = counters.GetData();
    WeightRecordsByGridTask(task, 0);
  }
  std::int64_t dropped = 0;
  for (const std::int64_t c : counters) dropped += c;
  target.activeRecordCounts[m] -= dropped;

  // Comes after the subtraction because it decides by the number of records still active.
  RescueFewRecords(target, search, m, unit);
  return ran ? task.chunkCount : 0;
}

// Both overloads fill the same fields from matching sources, so that a record and a model feature
// can be compared directly. The weight field carries the turn factor, not the record's vote
// weight.
CScoredFeature ScoredFeatureOf(const CSegmentRecord& r) noexcept {
  CScoredFeature f;
  f.angle = r.angle;
  f.angleTolerance = 0.0;
  f.length = r.filterLength;
  f.weight = r.turnFactor;
  f.hasAngle = r.valid;
  return f;
}

// The corner angle stands here where a record gives its own angle, the same pairing as in the
// distances of RescueFewRecords.
CScoredFeature ScoredFeatureOf(const CModelFeature& q) noexcept {
  CScoredFeature f;
  f.angle = q.cornerAngle;
  f.angleTolerance = 0.0;
  f.length = q.filterLength;
  f.weight = q.turnFactor;
  f.hasAngle = q.valid;
  return f;
}

// Weights records by how well their chains line up with the model's chains. For each pair of
// chains, the pair scores are summed per shift between the positions; the strongest shift tells
// how well the chains agree, and that agreement scales the scores. Each record keeps its best
// result over all pairs of chains, and the results are finally scaled to integers relative to the
// best record.
void WeightRecordsByChains(CTargetEdgeSet& target, CModelSearchRecord& search) {
  const std::int64_t m = search.modelIndex;
  const CGeoSearchSettings* settings = target.settings;
  const CPairScoreSettings pairSettings;  // no setting loosens the length tests
  PairScoreCallback callback;
  callback.Init(&pairSettings);
  // Must come first: the reciprocals it refreshes turn the histogram peaks into shift weights
  // further down.
  RecountModelChainItems(search);
  // Reciprocals bring the differences to the model's own scale; a zero bound gives the neutral
  // factor 1 instead of a division by zero.
  const double k1 = search.largestFeatureLength != 0.0 ? 1.0 / search.largestFeatureLength : 1.0;
  const double k2 = search.largestTurnFactor != 0.0 ? 1.0 / search.largestTurnFactor : 1.0;
  const double k3 = search.tolerance != 0.0 ? 1.0 / search.tolerance : 1.0;
  const double c = settings != nullptr ? settings->GetChainShiftFactor() : 0.5;

  // Sets the record indices that the pair loop uses as slots, so it has to run before that loop.
  RunPrefilter(target, search, CModelPrepData::kKindGlobal);
  std::int64_t count = 0;
  CSegmentRecord* records = Records(target, count);
  // Per record: the best score, the shift weight it came with and its raw pair score.
  struct {
    CGrowArray<double> best, bestShiftWeight, bestRawScore, histogram, scores;
  } scratch;
  scratch.best.SetSize(count);
  scratch.bestShiftWeight.SetSize(count);
  scratch.bestRawScore.SetSize(count);
  scratch.best.Fill(0.0);
  scratch.bestShiftWeight.Fill(0.0);
  scratch.bestRawScore.Fill(0.0);

  // The room the largest pair of chains needs, once.
  std::int64_t largestTarget = 0;
  for (const CChainCorrespondence* a : target.correspondences) {
    if (a != nullptr) largestTarget = std::max(largestTarget, a->records.GetSize());
  }
  std::int64_t largestModel = 0;
  for (const CChainCorrespondence* b : search.chainCorrespondences) {
    if (b != nullptr) largestModel = std::max(largestModel, b->records.GetSize());
  }
  // Sized for the largest pair, so the loop below can reuse one array for every pair of chains.
  scratch.histogram.SetSize(largestTarget + largestModel + 4);
  scratch.scores.SetSize(0);
  scratch.scores.Reserve(grow_array_detail::CheckedMul(largestTarget, largestModel));

  double bmax = 0.0;
  double wmax = 0.0;
  double smax = 0.0;
  for (const CChainCorrespondence* a : target.correspondences) {
    if (a == nullptr) continue;
    for (const CChainCorrespondence* b : search.chainCorrespondences) {
      if (b == nullptr) continue;
      // The chain that sets the period p must be a closed one if there is any: the model's chain
      // is taken only when it is closed and the target's is open.
      const bool targetFirst = b->closed == 0 || a->closed != 0;
      const std::int64_t nA = a->records.GetSize();
      const std::int64_t nB = b->records.GetSize();
      const std::int64_t p = targetFirst ? nA : nB;
      const std::int64_t q = targetFirst ? nB : nA;
      const std::int64_t base = q + 2;
      double* histogram = scratch.histogram.GetData();
      // Only the bins this pair uses are cleared; the rest of the array may hold sums of a larger
      // pair.
      for (std::int64_t k = 0; k < p + q + 4; ++k) histogram[k] = 0.0;
      scratch.scores.SetSize(0);

      // Calls fn(model feature, record slot, shift) for every enabled pair, model items outermost.
      auto forEachPair = [&](auto&& fn) {
        for (std::int64_t i = 0; i < nB; ++i) {
          const auto* feature = static_cast<const CModelFeature*>(b->records[i]);
          if (feature == nullptr || feature->enabledForModel == 0) continue;
          for (std::int64_t j = 0; j < nA; ++j) {
            auto* record = static_cast<CSegmentRecord*>(a->records[j]);
            if (record == nullptr || record->enabled == 0) continue;
            const std::int64_t slot = record->index;
            if (slot < 0 || slot >= count) continue;
            // The sign follows the choice of p, which keeps shifts between -(q - 1) and p - 1.
            // With p = 5 and q = 3 they run from -2 to 4.
            fn(*feature, slot, targetFirst ? j - i : i - j);
          }
        }
      };

      // With a factor of 0 the shift has no influence, so the best raw pair score is kept and the
      // histogram is skipped.
      if (c == 0.0) {
        forEachPair([&](const CModelFeature& feature, std::int64_t slot, std::int64_t) {
          const double s = ComputeFeaturePairScore(callback, ScoredFeatureOf(records[slot]), ScoredFeatureOf(feature),
                                                   k1, k2, k3);
          if (s > scratch.best[slot]) {
            scratch.best[slot] = s;
            scratch.bestRawScore[slot] = s;
            bmax = std::max(bmax, s);
          }
        });
        continue;
      }
      forEachPair([&](const CModelFeature& feature, std::int64_t slot, std::int64_t shift) {
        const double s = ComputeFeaturePairScore(callback, ScoredFeatureOf(records[slot]), ScoredFeatureOf(feature),
                                                 k1, k2, k3);
        scratch.scores.Append(s);
        smax = std::max(smax, s);
        // Each score spreads over five bins centred on base + shift, so pairs whose shifts differ
        // by up to 4 still share a bin and a few missing or extra items do not break the peak.
        // With p = 5 and q = 3 the bins used run from 1 to 11 of 12.
        for (std::int64_t k = q + shift; k <= q + shift + 4; ++k) histogram[k] += s;
      });
      if (!(c > 0.0)) continue;
      if (a->closed != 0 || b->closed != 0) FoldShiftHistogram(histogram, base, p);
      double largest = 0.0;
      for (std::int64_t k = 0; k < p + q + 4; ++k) largest = std::max(largest, histogram[k]);
      // Also leaves when the model chain has no enabled item, a case in which
      // RecountModelChainItems does not refresh the reciprocal used next.
      if (largest == 0.0) continue;
      // The peak per enabled model item: a peak of 3 with 4 enabled items gives 0.75.
      const double w = largest * b->activeReciprocal;
      wmax = std::max(wmax, w);
      std::int64_t next = 0;
      forEachPair([&](const CModelFeature&, std::int64_t slot, std::int64_t) {
        // Scores are matched by position only, so this second pass must visit the pairs in exactly
        // the order of the first; nothing in between may change which items are enabled.
        const double s = scratch.scores[next++];
        // The factor c blends between the raw score and the shift weight: with w = 0.75 and c =
        // 0.5, a score of 0.8 becomes 0.7; with c = 1 it would be 0.6.
        const double v = (1.0 - (1.0 - w) * c) * s;
        if (v > scratch.best[slot]) {
          scratch.best[slot] = v;
          scratch.bestShiftWeight[slot] = w;
          scratch.bestRawScore[slot] = s;
          bmax = std::max(bmax, v);
        }
      });
    }
  }

  // Without shift weighting the stored shift weights are all 0, so a threshold of -1 lets them
  // pass.
  const double shiftThreshold = c > 0.0 ? 0.015 * wmax : -1.0;
  const double scale = c > 0.5 ? 1000.0 : 100.0;
  std::int64_t dropped = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    std::int64_t weight = 0;
    // The last test protects the division: bmax stays 0 when no pair scored.
    if (scratch.bestShiftWeight[i] > shiftThreshold && scratch.bestRawScore[i] > 0.02 * smax && bmax > 0.0) {
      // The best record gets the full scale. At scale 100, a record with half the best score gets
      // 50, and one below a hundredth is cut to 0 and counts as dropped.
      weight = static_cast<std::int64_t>(std::trunc(scale * scratch.best[i] / bmax));
    }
    records[i].StoreWeight(weight);
    if (weight <= 0) ++dropped;
  }
  if (m >= 0 && m < target.activeRecordCounts.GetSize()) target.activeRecordCounts[m] -= dropped;
  callback.Release();
}

// Counts the enabled features of each model chain anew. With none enabled the old reciprocal
// stays, which avoids a division by zero; a user must therefore check for an empty chain first.
void RecountModelChainItems(CModelSearchRecord& search) noexcept {
  for (CChainCorrespondence* c : search.chainCorrespondences) {
    if (c == nullptr) continue;
    std::int64_t enabled = 0;
    for (const void* item : c->records) {
      if (item != nullptr && static_cast<const CModelFeature*>(item)->enabledForModel != 0) ++enabled;
    }
    c->activeCount = enabled;
    if (enabled >= 1) c->activeReciprocal = 1.0 / static_cast<double>(enabled);
  }
}

// Counts first and then fills, so the list is sized exactly once. The entries point into the
// target's record array and hold only as long as that array is neither moved nor freed.
void CollectWeightedRecords(CTargetEdgeSet& target, CSegmentRecord* records, std::int64_t count,
                            CGrowArray<CSegmentRecord*>& destination, std::int64_t model) {
  const std::int64_t active =
      model >= 0 && model < target.activeRecordCounts.GetSize() ? target.activeRecordCounts[model] : 0;
  destination.SetSize(0);
  // A model without active records gets an empty list, whatever weights its records still carry.
  if (active == 0) return;
  std::int64_t positive = 0;
  for (std::int64_t i = 0; i < count; ++i) positive += records[i].WeightForCurrentModel() > 0 ? 1 : 0;
  destination.SetSize(positive, false, true);
  std::int64_t k = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    if (records[i].WeightForCurrentModel() > 0) destination[k++] = &records[i];
  }
  SortForCurrentModel(destination);
}

// Goes through the models one after another, and each is weighted and collected before the next
// becomes the current one. When the kind is neither local nor global, no weights are computed and
// the list is built from those already stored.
void WeightAndSortVotes(CTargetEdgeSet& target, CModelSearchList& searchList, CStageModelList& models,
                        CSearchTargetRecord& record) {
  const std::uint32_t kind = target.contextData != nullptr ? target.contextData->GetKind() : 0;
  std::int64_t count = 0;
  CSegmentRecord* records = Records(target, count);
  // One slot per model index of the list.
  std::int64_t slots = searchList.GetCount();
  {
    CModelSearchList::Position p = searchList.MakePosition();
    for (bool more = searchList.MoveToFirst(p); more; more = searchList.MoveNext(p)) {
      // Model indices may have gaps: two models with indices 0 and 5 need 6 slots, not 2.
      slots = std::max(slots, searchList.PayloadAt(p).modelIndex + 1);
    }
  }
  // The slots only grow, so those of a longer earlier list remain.
  if (record.ModelSlots().GetSize() < slots) record.ModelSlots().SetSize(slots);
  CModelSearchList::Position position = searchList.MakePosition();
  for (bool more = searchList.MoveToFirst(position); more; more = searchList.MoveNext(position)) {
    CModelSearchRecord& search = searchList.PayloadAt(position);
    const std::int64_t m = search.modelIndex;
    // Set before any weighting, since weights are stored and read for the current model.
    target.currentModel = m;
    if (kind == CModelPrepData::kKindLocal) {
      (void)WeightRecordsByGrid(target, search, models);
    } else if (kind == CModelPrepData::kKindGlobal) {
      WeightRecordsByChains(target, search);
    }
    if (m >= 0 && m < record.ModelSlots().GetSize()) {
      CollectWeightedRecords(target, records, count, record.ModelSlots()[m], m);
    }
  }
}
