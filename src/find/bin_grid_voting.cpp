/*
 * Histograms one target's segment records by angle and length, compares the counts with the
 * prepared tables of each model that takes part, and leaves per-model weight tables and a
 * similarity ratio in the target edge set. VoteIntoBinGrid drives everything: it copies the bin
 * layouts of model 0, votes the admitted records, spreads the grid's counts onto the two
 * histograms, then derives ratios and weights through BinWeight. The order matters, since the
 * histograms are complete only after the spreading, and the weights read all three count tables.
 * Results are indexed by the model's index in the stage list.
 */
#include "find/bin_grid_voting.h"

#include <cmath>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_stage.h"
#include "matching/segment_record.h"
#include "models/geo_model.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"

namespace {

// A model of the search list that takes part in the comparison.
struct CScoredModel {
  // Index into the stage's model list, and equally the row in the prepared tables and in the
  // target's ratios and weight tables.
  std::int64_t index;
};

// An index outside the list answers null, which the caller treats as a model to pass over.
CGeoModel* ModelOf(CStageModelList& models, std::int64_t index) {
  if (index < 0 || index >= models.GetCount()) return nullptr;
  return models.PayloadAtIndex(index);
}

// All four tables must reach row m, because the ratio and weight steps read them without testing
// the row again.
bool HasPrepRow(const CModelPrepData& prep, std::int64_t m) noexcept {
  return m >= 0 && m < prep.VoteGrids().GetRows() && m < prep.MaskGrids().GetRows() &&
         m < prep.AngleHistograms().GetRows() && m < prep.LengthHistograms().GetRows();
}

// Whether one of the two pre-filter grids admits a record.
bool AdmittedByFilters(const CModelPrepData& prep, const CSegmentRecord& r) noexcept {
  return prep.CountInLengthFilter(0, r.voteLength, r.direction) || prep.CountInAngleFilter(0, r.angle, r.direction);
}

// Calls fn(column, row) for every cell in a marked column and a marked row.
template <typename Fn>
void ForEachMarkedCell(const CBinGrid2D& grid, Fn&& fn) {
  // Visits the product of marked columns and marked rows, not just voted cells. Boxes at (1, 1)
  // and (5, 5) also bring up (1, 5) and (5, 1), so a callback must expect a count of 0.
  const std::int64_t columns = grid.GetOccupiedColumns();
  const std::int64_t rows = grid.GetOccupiedRows();
  for (std::int64_t i = 0; i < columns; ++i) {
    const std::int64_t c = grid.IsColumnMarked(i);
    for (std::int64_t k = 0; k < rows; ++k) fn(c, grid.IsRowMarked(k));
  }
}

}  // namespace

std::int64_t CandidateWeightUnit(const CGeoSearchSettings* settings) noexcept {
  return settings == nullptr || settings->GetStatisticsFunction() != 0 ? kWeightUnit : kDeprecatedWeightUnit;
}

// Falls linearly from 2 units at no target count to 1 unit at equal counts, then decays as model /
// target. With a model count of 4, targets 1, 4 and 8 give 1.75, 1 and 0.5 units, truncated. A
// model count of 0 gives 0; past that test the division by t is reached only with t >= m >= 1.
std::int64_t BinWeight(std::uint64_t target, std::uint64_t model, std::int64_t unit) noexcept {
  if (model == 0) return 0;
  const double u = static_cast<double>(unit);
  const double t = static_cast<double>(target);
  const double m = static_cast<double>(model);
  const double w = target < model ? u * (2.0 - t / m) : u * (m / t);
  return static_cast<std::int64_t>(std::trunc(w));
}

void VoteIntoBinGrid(CTargetEdgeSet& target, CModelSearchList& searchList, CStageModelList& models) {
  target.voteGrids.SetSize(1);
  target.angleHistograms.SetSize(1);
  target.lengthHistograms.SetSize(1);
  const std::int64_t modelCount = searchList.GetCount();
  // A target without a record array counts as 0 records, and every model starts with the same
  // count.
  const std::int64_t recordCount = target.modelRecords.Get() != nullptr ? target.modelRecords->GetSize() : 0;
  target.activeRecordCounts.SetSize(modelCount);
  target.activeRecordCounts.Fill(recordCount);
  target.similarityRatios.SetSize(1);
  CVector& ratios = target.similarityRatios[0];
  ratios.SetSize(modelCount);
  ratios.Fill(0.0);
  target.lengthWeights.SetDimensions(modelCount, 1, false);
  target.angleWeights.SetDimensions(modelCount, 1, false);
  target.cellWeights.SetDimensions(modelCount, 1, false);

  CModelPrepData* prepData = target.contextData;
  const CGeoSearchSettings* settings = target.settings;
  CBinGrid2D& grid = target.voteGrids[0];
  CValueBins& angles = target.angleHistograms[0];
  CValueBins& lengths = target.lengthHistograms[0];
  // Leaving here keeps the ratios at 0 and the record counts already filled in.
  if (prepData == nullptr || settings == nullptr || prepData->VoteGrids().GetRows() < 1) return;
  const CModelPrepData& prep = *prepData;

  // The layouts of the first model, marking on, counts cleared.
  const CSizeStatistics& statistics = settings->GetSizeStatistics();
  // Half the width of the length interval a record votes. A model scale of 1, a span of 2 and a
  // length scale of 0.5 give 1 * 4 * 2 * 0.5 + 1 = 5, so length 40 votes 35 to 45.
  const double d = ((statistics.largestModelScale * 4.0) * statistics.matchingSpan) * prep.GetLengthScale(0) + 1.0;
  // Sharing model 0's layout lets one bin index address both target and model counts below.
  grid.CopySettings(prep.VoteGrid(0, 0));
  angles.CopySettings(prep.AngleHistogram(0, 0));
  lengths.CopySettings(prep.LengthHistogram(0, 0));
  grid.SetTrackOccupancy(true);
  angles.SetTrackOccupancy(true);
  lengths.SetTrackOccupancy(true);
  grid.Reset();
  angles.Reset();
  lengths.Reset();

  const bool prefilter = settings->GetSegmentPrefilter();
  static const CGrowArray<CFindModelRecord*> kNoRecords;
  const CGrowArray<CFindModelRecord*>& list = target.recordLists.GetSize() > 0 ? target.recordLists[0] : kNoRecords;
  if (prefilter) {
    for (CFindModelRecord* r : list) r->SetFilterLength(r->length);
  }

  // Votes: a box in the grid, or the two intervals in the histograms when the box misses it.
  for (const CFindModelRecord* r : list) {
    if (!AdmittedByFilters(prep, *r)) continue;
    const double a = r->voteLength;
    const double t = r->angle;
    if (grid.AddBox(t - kVoteHalfAngle, t + kVoteHalfAngle, a - d, a + d, 1) == 0) {
      angles.AddRange(t - kVoteHalfAngle, t + kVoteHalfAngle, 1);
      lengths.AddRange(a - d, a + d, 1);
    }
  }

  // The grid spread onto the histograms.
  grid.Compact();
  const std::int64_t angleBins = angles.GetBinCount();
  const std::int64_t lengthBins = lengths.GetBinCount();
  ForEachMarkedCell(grid, [&](std::int64_t c, std::int64_t row) {
    const std::uint32_t count = *grid.At(c, row);
    if (c < angleBins) angles.AddToBin(c, count);
    if (row < lengthBins) lengths.AddToBin(row, count);
  });
  angles.Compact();
  lengths.Compact();

  // The scored models: a number of occurrences other than 0 and tables of their own.
  CGrowArray<CScoredModel> scored;
  scored.Reserve(modelCount);
  {
    CModelSearchList::Position position = searchList.MakePosition();
    for (bool more = searchList.MoveToFirst(position); more; more = searchList.MoveNext(position)) {
      const std::int64_t m = searchList.PayloadAt(position).modelIndex;
      const CGeoModel* model = ModelOf(models, m);
      // The result tables have modelCount entries while m comes from the stage list, hence the
      // bound on m. Models dropped here keep ratio 0.
      if (model == nullptr || model->GetNumberOfOccurrences() == 0 || m >= modelCount || !HasPrepRow(prep, m)) continue;
      scored.Append(CScoredModel{m});
    }
  }

  // Similarity ratios over the cells that the target filled and the model's mask admits.
  for (const CScoredModel& s : scored) {
    const CBinGrid2D& modelGrid = prep.VoteGrid(s.index, 0);
    double stm = 0.0;
    double smm = 0.0;
    ForEachMarkedCell(grid, [&](std::int64_t c, std::int64_t row) {
      if (!prep.MaskHasCount(s.index, 0, row, c)) return;
      const std::uint32_t t = *grid.At(c, row);
      if (t == 0 || c >= modelGrid.GetBinsX() || row >= modelGrid.GetBinsY()) return;
      const std::uint32_t m = *modelGrid.At(c, row);
      if (m == 0) return;
      stm += static_cast<double>(t) * static_cast<double>(m);
      smm += static_cast<double>(m) * static_cast<double>(m);
    });
    // Least-squares factor from model counts to target counts: targets 4 and 6 against 2 and 3
    // give 26 / 13 = 2. Without a shared cell the ratio becomes 1, so a scored model never holds
    // 0.
    const double q = smm > 0.0 ? stm / smm : 0.0;
    ratios[s.index] = q != 0.0 ? q : 1.0;
  }

  // Weight tables of the scored models.
  const std::int64_t unit = CandidateWeightUnit(settings);
  for (const CScoredModel& s : scored) {
    CGrowArray<std::int64_t>& lw = *target.lengthWeights.At(s.index, 0);
    CGrowArray<std::int64_t>& aw = *target.angleWeights.At(s.index, 0);
    CArray2D<std::int64_t>& cw = *target.cellWeights.At(s.index, 0);
    lw.SetSize(lengthBins, false, true);
    lw.Fill(0);
    aw.SetSize(angleBins, false, true);
    aw.Fill(0);
    // Rows come first in this table, whereas the grids are addressed column first.
    cw.SetDimensions(grid.GetBinsY(), grid.GetBinsX(), false);
    cw.Fill(0);
  }
  const auto fillBins = [&](const CValueBins& bins, CArray2D<CGrowArray<std::int64_t>>& table,
                            const CValueBins& (CModelPrepData::*modelBins)(std::int64_t, std::int64_t) const) {
    for (std::int64_t i = 0; i < bins.GetOccupiedBins(); ++i) {
      const std::int64_t b = bins.IsMarked(i);
      const std::uint64_t t = bins.Counts()[b];
      // Bins the target left empty keep the 0 filled in above; BinWeight would answer 2 units for
      // them wherever the model has a count.
      if (t == 0) continue;
      for (const CScoredModel& s : scored) {
        const CValueBins& own = (prep.*modelBins)(s.index, 0);
        // A model's histogram may have fewer bins than the layout of model 0; a bin beyond its end
        // counts as 0 and so weighs 0.
        const std::uint64_t m = b < own.GetBinCount() ? own.Counts()[b] : 0;
        (*table.At(s.index, 0))[b] = BinWeight(t, m, unit);
      }
    }
  };
  fillBins(lengths, target.lengthWeights, &CModelPrepData::LengthHistogram);
  fillBins(angles, target.angleWeights, &CModelPrepData::AngleHistogram);
  ForEachMarkedCell(grid, [&](std::int64_t c, std::int64_t row) {
    const std::uint32_t t = *grid.At(c, row);
    // As with the histograms, an empty target cell stays at weight 0 instead of reaching
    // BinWeight.
    if (t == 0) return;
    for (const CScoredModel& s : scored) {
      const CBinGrid2D& own = prep.VoteGrid(s.index, 0);
      const std::uint32_t m = c < own.GetBinsX() && row < own.GetBinsY() ? *own.At(c, row) : 0;
      *target.cellWeights.At(s.index, 0)->At(row, c) = BinWeight(t, m, unit);
    }
  });
}
