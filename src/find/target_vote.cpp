#include "find/target_vote.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "edges/chains/edge_chain.h"
#include "find/model_search_state.h"
#include "foundation/band_runner.h"
#include "foundation/kept_host_buffers.h"
#include "matching/model_edge_sets.h"
#include "models/feature_stage.h"
#include "zor/settings.h"

namespace {

// Items of one unit of parallel work; the vote may run in parallel from two units on.
constexpr std::int64_t kItemsPerUnit = 64;
constexpr std::int64_t kClassShift = 2;
// A band of the parallel vote: at least this many cells voted (on one core the vote adds a cell
// in 3 to 4 ns, about one miss in the cache a point; a task takes 20 to 100 us to start on a busy
// machine) and this many accumulator rows, so that most templates fall into one band.
constexpr std::int64_t kLeastBandCells = std::int64_t{1} << 15;
constexpr std::int64_t kLeastBandRows = 16;

// Half away from zero, as the integer of a cell.
std::int64_t RoundAway(double v) noexcept {
  const double r = v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  if (!(r > -9.0e15 && r < 9.0e15)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

inline void AddVote(std::int16_t& cell, std::int16_t w) noexcept {
  const std::int32_t sum = std::int32_t{cell} + std::int32_t{w};
  cell = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767));
}

// The template row of a direction code.
inline const CGrowArray<CPointBinEntry>& RowOf(const CFeatureStage& stage, std::uint8_t code) noexcept {
  return *stage.pointBins.At(code >> kClassShift, 0);
}

// A model's template with each class's entries in rising rows (a stable sort: entries of one
// row keep their order), for the bands: entries [start[c], start[c + 1]) of the array are class
// c's. A point's entries into one cell share a row and keep their order, and different rows are
// different cells, so every cell gets its votes in the serial order.
struct CRowSortedTemplate {
  const CPointBinEntry* entries = nullptr;
  const std::int32_t* start = nullptr;
};

// The votes of the chain that fall into rows [first, end) of the cells, in the order of the
// serial vote. Banded, a point whose template rows (from the model's spans) miss the rows is
// passed over (the test only leaves out points none of whose votes would be taken), and the
// point's entries are read in rising rows from the first that reaches the band to the last. With
// the spans, a point at integer positions whose whole template lies inside the rows and columns
// votes without testing each entry (every entry's test would pass).
template <bool kCalibrated, bool kBanded>
void VoteChainRows(const CImageView<std::int16_t>& cells, const CFeatureStage& stage, const CEdgeChain& chain,
                   std::int64_t ox, std::int64_t oy, const CModelVote* spans, std::int64_t first, std::int64_t end,
                   const CRowSortedTemplate& sorted = {}) noexcept {
  const std::uint8_t* codes = chain.directionCodes.GetData();
  std::int16_t* const data = cells.data;
  const std::int64_t width = cells.width;
  const std::int64_t pitch = cells.pitch;
  if constexpr (!kCalibrated) {
    const std::int64_t count = std::min(chain.intPoints.GetSize(), chain.directionCodes.GetSize());
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t px = chain.intPoints[k].x + ox;
      const std::int64_t py = chain.intPoints[k].y + oy;
      const std::int64_t c = codes[k] >> kClassShift;
      if constexpr (kBanded) {
        if (py + spans->greatestRow[c] < first || py + spans->leastRow[c] >= end) continue;
        const CPointBinEntry* e = sorted.entries + sorted.start[c];
        const std::int64_t n = sorted.start[c + 1] - sorted.start[c];
        const bool columnsInside = px + spans->leastColumn[c] >= 0 && px + spans->greatestColumn[c] < width;
        std::int64_t i = 0;
        while (i < n && py + e[i].y < first) ++i;
        for (; i < n; ++i) {
          const std::int64_t y = py + e[i].y;
          if (y >= end) break;
          const std::int64_t x = px + e[i].x;
          if (!columnsInside && (x < 0 || x >= width)) continue;
          AddVote(data[y * pitch + x], e[i].weight);
        }
        continue;
      }
      const CGrowArray<CPointBinEntry>& row = RowOf(stage, codes[k]);
      const CPointBinEntry* e = row.GetData();
      const std::int64_t n = row.GetSize();
      if (spans != nullptr && px + spans->leastColumn[c] >= 0 && px + spans->greatestColumn[c] < width &&
          py + spans->leastRow[c] >= first && py + spans->greatestRow[c] < end) {
        const std::int64_t centre = py * pitch + px;
        for (std::int64_t i = 0; i < n; ++i) AddVote(data[centre + e[i].y * pitch + e[i].x], e[i].weight);
        continue;
      }
      for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t x = px + e[i].x;
        const std::int64_t y = py + e[i].y;
        if (x < 0 || y < first || x >= width || y >= end) continue;
        AddVote(data[y * pitch + x], e[i].weight);
      }
    }
  } else {
    const std::int64_t count = std::min(chain.points.GetSize(), chain.directionCodes.GetSize());
    for (std::int64_t k = 0; k < count; ++k) {
      const double px = chain.points[k].x + static_cast<double>(ox);
      const double py = chain.points[k].y + static_cast<double>(oy);
      if constexpr (kBanded) {
        // The sums rise with the entry's row, and a sum below first - 1 or above end rounds to a
        // row outside [first, end); a sum that is not a number passes to the entries' own test.
        const std::int64_t c = codes[k] >> kClassShift;
        if (py + static_cast<double>(spans->greatestRow[c]) < static_cast<double>(first - 1) ||
            py + static_cast<double>(spans->leastRow[c]) > static_cast<double>(end)) {
          continue;
        }
        // The rounded rows rise with the entries' (a sum too large to be a cell's rounds to one
        // far outside, as does one that is not a number), so the first row at or past end ends
        // the point's votes into the band.
        const CPointBinEntry* e = sorted.entries + sorted.start[c];
        for (std::int64_t i = 0, n = sorted.start[c + 1] - sorted.start[c]; i < n; ++i) {
          const std::int64_t y = RoundAway(py + e[i].y);
          if (y < first) continue;
          if (y >= end) break;
          const std::int64_t x = RoundAway(px + e[i].x);
          if (x < 0 || x >= width) continue;
          AddVote(data[y * pitch + x], e[i].weight);
        }
        continue;
      }
      const CGrowArray<CPointBinEntry>& row = RowOf(stage, codes[k]);
      const CPointBinEntry* e = row.GetData();
      for (std::int64_t i = 0, n = row.GetSize(); i < n; ++i) {
        const std::int64_t x = RoundAway(px + e[i].x);
        const std::int64_t y = RoundAway(py + e[i].y);
        if (x < 0 || y < first || x >= width || y >= end) continue;
        AddVote(data[y * pitch + x], e[i].weight);
      }
    }
  }
}

// The least and greatest row of the voting points of a chain: integer rows for integer
// positions, the rows of the working points (numbers only) for calibrated ones. A chain without
// such a point has least > greatest.
struct CChainRows {
  std::int64_t least;
  std::int64_t greatest;
  double leastPoint;
  double greatestPoint;
};

CChainRows MeasureChainRows(const CEdgeChain& chain, bool calibrated) noexcept {
  CChainRows rows{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), HUGE_VAL,
                  -HUGE_VAL};
  if (calibrated) {
    const std::int64_t count = std::min(chain.points.GetSize(), chain.directionCodes.GetSize());
    const CPoint2D* p = chain.points.GetData();
    for (std::int64_t k = 0; k < count; ++k) {
      // A point that is not a number votes nothing (its rounded cells are outside) and is left out.
      rows.leastPoint = p[k].y < rows.leastPoint ? p[k].y : rows.leastPoint;
      rows.greatestPoint = p[k].y > rows.greatestPoint ? p[k].y : rows.greatestPoint;
    }
  } else {
    const std::int64_t count = std::min(chain.intPoints.GetSize(), chain.directionCodes.GetSize());
    const CChainIntPoint* p = chain.intPoints.GetData();
    for (std::int64_t k = 0; k < count; ++k) {
      rows.least = std::min(rows.least, p[k].y);
      rows.greatest = std::max(rows.greatest, p[k].y);
    }
  }
  return rows;
}

// Whether a point of the chain may vote into rows [first, end) of the model: the tests of the
// points (VoteChainRows) over the chain's extreme rows and the template's extreme offsets, which
// bound every point's (the sums in doubles round monotonically).
bool ChainMayReach(const CChainRows& rows, const CModelVote& model, bool calibrated, std::int64_t first,
                   std::int64_t end) noexcept {
  if (model.leastAnyRow > model.greatestAnyRow) return false;
  if (calibrated) {
    if (!(rows.leastPoint <= rows.greatestPoint)) return false;
    const double oy = static_cast<double>(model.originY);
    return !((rows.greatestPoint + oy) + static_cast<double>(model.greatestAnyRow) < static_cast<double>(first - 1) ||
             (rows.leastPoint + oy) + static_cast<double>(model.leastAnyRow) > static_cast<double>(end));
  }
  if (rows.least > rows.greatest) return false;
  return !(rows.greatest + model.originY + model.greatestAnyRow < first ||
           rows.least + model.originY + model.leastAnyRow >= end);
}

// Copies the model's template, each class's entries stably sorted by row, into entries; start
// receives the classes' first entries and, last, their count (all 0 for a model without a stage).
void SortTemplateRows(const CModelVote& model, CPointBinEntry* entries, std::int32_t* start) noexcept {
  std::int32_t n = 0;
  for (std::int64_t c = 0; c < kTemplateClasses; ++c) {
    start[c] = n;
    if (model.stage == nullptr) continue;
    const CGrowArray<CPointBinEntry>& row = *model.stage->pointBins.At(c, 0);
    CPointBinEntry* const first = entries + n;
    for (std::int64_t i = 0; i < row.GetSize(); ++i) ::new (static_cast<void*>(entries + n++)) CPointBinEntry(row[i]);
    // Insertion, which keeps the order of equal rows (a class holds a few dozen entries).
    for (CPointBinEntry* p = first + 1; p < entries + n; ++p) {
      const CPointBinEntry e = *p;
      CPointBinEntry* q = p;
      for (; q > first && (q - 1)->y > e.y; --q) *q = *(q - 1);
      *q = e;
    }
  }
  start[kTemplateClasses] = n;
}

// What every band of the parallel vote reads.
struct CVoteBandRecord {
  const CModelVote* models = nullptr;
  std::int64_t modelCount = 0;
  const CEdgeChain* const* chains = nullptr;
  std::int64_t chainCount = 0;
  bool calibrated = false;
  std::int64_t bandCount = 1;
  // The rows of each chain and each model's row-sorted template (bands only).
  const CChainRows* chainRows = nullptr;
  const CRowSortedTemplate* sorted = nullptr;
};

// Band b of n: rows [h b / n, h (b + 1) / n) of every model's accumulator, all models and chains
// in order.
void VoteBand(CVoteBandRecord& r, std::int64_t band) {
  if (band < 0 || band >= r.bandCount) return;
  for (std::int64_t m = 0; m < r.modelCount; ++m) {
    const CModelVote& model = r.models[m];
    if (model.stage == nullptr) continue;
    const std::int64_t h = model.cells.height;
    const std::int64_t first = h * band / r.bandCount;
    const std::int64_t end = h * (band + 1) / r.bandCount;
    if (first >= end) continue;
    for (std::int64_t j = 0; j < r.chainCount; ++j) {
      if (!ChainMayReach(r.chainRows[j], model, r.calibrated, first, end)) continue;
      if (r.calibrated) {
        VoteChainRows<true, true>(model.cells, *model.stage, *r.chains[j], model.originX, model.originY, &model,
                                  first, end, r.sorted[m]);
      } else {
        VoteChainRows<false, true>(model.cells, *model.stage, *r.chains[j], model.originX, model.originY, &model,
                                   first, end, r.sorted[m]);
      }
    }
  }
}

// The serial vote: every model, every chain, into all rows.
void VoteSerially(const CVoteBandRecord& r) {
  for (std::int64_t m = 0; m < r.modelCount; ++m) {
    const CModelVote& model = r.models[m];
    if (model.stage == nullptr) continue;
    for (std::int64_t j = 0; j < r.chainCount; ++j) {
      VoteChain(model.cells, *model.stage, *r.chains[j], model.originX, model.originY, r.calibrated, &model);
    }
  }
}

// The cells the vote adds to, from the points of the chains and the models' mean template row;
// and the fewest accumulator rows of a voting model.
std::int64_t MeasureVote(const CVoteBandRecord& r, std::int64_t& fewestRows) noexcept {
  std::int64_t points = 0;
  for (std::int64_t j = 0; j < r.chainCount; ++j) {
    const CEdgeChain& chain = *r.chains[j];
    const std::int64_t located = r.calibrated ? chain.points.GetSize() : chain.intPoints.GetSize();
    points += std::min(located, chain.directionCodes.GetSize());
  }
  std::int64_t cells = 0;
  fewestRows = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t m = 0; m < r.modelCount; ++m) {
    const CModelVote& model = r.models[m];
    if (model.stage == nullptr) continue;
    cells += model.entries / kTemplateClasses * points;
    fewestRows = std::min(fewestRows, model.cells.height);
  }
  return cells;
}

// The vote of the record: in bands when they may be asked for, the work is large enough and the
// host grants two or more, else serially. Answers the bands.
std::int64_t Vote(CVoteBandRecord record, bool mayBand) {
  std::int64_t fewestRows = 0;
  const std::int64_t cells = mayBand ? MeasureVote(record, fewestRows) : 0;
  const std::int64_t wanted = std::min(cells / kLeastBandCells, fewestRows / kLeastBandRows);
  if (wanted >= 2) {
    CBandRunner<CVoteBandRecord> runner(CRefusedSubmission::kRunBandsHere);
    const std::int64_t bands = runner.Start(wanted);
    if (bands >= 2) {
      // The chains' rows in work memory the find keeps from one find to the next.
      const CKeptHostBuffers::CBlock storage(CKeptHostBuffers::Current(),
                                             static_cast<std::size_t>(record.chainCount) * sizeof(CChainRows));
      auto* rows = static_cast<CChainRows*>(storage.Get());
      for (std::int64_t j = 0; j < record.chainCount; ++j) {
        ::new (static_cast<void*>(rows + j)) CChainRows(MeasureChainRows(*record.chains[j], record.calibrated));
      }
      record.chainRows = rows;
      // The models' row-sorted templates, in work memory kept the same way.
      std::int64_t entries = 0;
      for (std::int64_t m = 0; m < record.modelCount; ++m) {
        if (record.models[m].stage != nullptr) entries += record.models[m].entries;
      }
      const std::size_t startBytes = static_cast<std::size_t>(record.modelCount) * (kTemplateClasses + 1) *
                                     sizeof(std::int32_t);
      const std::size_t templateBytes = static_cast<std::size_t>(record.modelCount) * sizeof(CRowSortedTemplate);
      const CKeptHostBuffers::CBlock sortedStorage(
          CKeptHostBuffers::Current(),
          templateBytes + startBytes + static_cast<std::size_t>(entries) * sizeof(CPointBinEntry));
      auto* templates = static_cast<CRowSortedTemplate*>(sortedStorage.Get());
      auto* starts = reinterpret_cast<std::int32_t*>(static_cast<char*>(sortedStorage.Get()) + templateBytes);
      auto* sortedEntries =
          reinterpret_cast<CPointBinEntry*>(static_cast<char*>(sortedStorage.Get()) + templateBytes + startBytes);
      for (std::int64_t m = 0; m < record.modelCount; ++m) {
        std::int32_t* start = starts + m * (kTemplateClasses + 1);
        ::new (static_cast<void*>(templates + m)) CRowSortedTemplate{sortedEntries, start};
        SortTemplateRows(record.models[m], sortedEntries, start);
        sortedEntries += start[kTemplateClasses];
      }
      record.sorted = templates;
      record.bandCount = bands;
      runner.Run(&VoteBand, record);
      return bands;
    }
  }
  VoteSerially(record);
  return 1;
}

}  // namespace

CModelVote MakeModelVote(const CImageView<std::int16_t>& cells, const CFeatureStage* stage, std::int64_t originX,
                         std::int64_t originY) noexcept {
  CModelVote vote;
  vote.cells = cells;
  if (stage == nullptr || stage->pointBins.GetRows() < kTemplateClasses || cells.data == nullptr) return vote;
  vote.stage = stage;
  vote.originX = originX;
  vote.originY = originY;
  vote.leastAnyRow = std::numeric_limits<std::int32_t>::max();
  vote.greatestAnyRow = std::numeric_limits<std::int32_t>::min();
  for (std::int64_t c = 0; c < kTemplateClasses; ++c) {
    const CGrowArray<CPointBinEntry>& row = *stage->pointBins.At(c, 0);
    std::int32_t least = std::numeric_limits<std::int32_t>::max();
    std::int32_t greatest = std::numeric_limits<std::int32_t>::min();
    std::int32_t leastColumn = least;
    std::int32_t greatestColumn = greatest;
    for (std::int64_t i = 0; i < row.GetSize(); ++i) {
      least = std::min<std::int32_t>(least, row[i].y);
      greatest = std::max<std::int32_t>(greatest, row[i].y);
      leastColumn = std::min<std::int32_t>(leastColumn, row[i].x);
      greatestColumn = std::max<std::int32_t>(greatestColumn, row[i].x);
    }
    vote.leastRow[c] = least;
    vote.greatestRow[c] = greatest;
    vote.leastColumn[c] = leastColumn;
    vote.greatestColumn[c] = greatestColumn;
    vote.leastAnyRow = std::min(vote.leastAnyRow, least);
    vote.greatestAnyRow = std::max(vote.greatestAnyRow, greatest);
    vote.entries += row.GetSize();
  }
  return vote;
}

void VoteChain(const CImageView<std::int16_t>& cells, const CFeatureStage& stage, const CEdgeChain& chain,
               std::int64_t ox, std::int64_t oy, bool calibrated, const CModelVote* spans) noexcept {
  if (calibrated) {
    VoteChainRows<true, false>(cells, stage, chain, ox, oy, spans, 0, cells.height);
  } else {
    VoteChainRows<false, false>(cells, stage, chain, ox, oy, spans, 0, cells.height);
  }
}

std::int64_t VoteModels(const CModelVote* models, std::int64_t modelCount, const CEdgeChain* const* chains,
                        std::int64_t chainCount, bool calibrated) {
  return Vote(CVoteBandRecord{models, modelCount, chains, chainCount, calibrated, 1}, true);
}

void VoteTarget(CFindSearch& search, const CTargetEdgeSet& target, CModelPtrList*, CStageRecordList*,
                CGeoSearchSettings*, bool calibrated) {
  const std::int64_t chainCount = target.allChains.GetSize();
  const std::int64_t modelCount = search.GetObjectCount();
  const bool parallel = chainCount * modelCount / kItemsPerUnit >= 2;
  if (parallel && zor::InquireHostControl(zor::kControlMultiProcessing) != zor::kEnable) {
    zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable);
  }
  if (modelCount < 1 || chainCount < 1) return;
  // The models' votes in work memory the find keeps from one find to the next.
  const CKeptHostBuffers::CBlock storage(CKeptHostBuffers::Current(),
                                         static_cast<std::size_t>(modelCount) * sizeof(CModelVote));
  auto* models = static_cast<CModelVote*>(storage.Get());
  for (std::int64_t m = 0; m < modelCount; ++m) {
    CModelSearchState* state = search.GetState(m);
    const zor::ZorId accumulator = state != nullptr ? static_cast<zor::ZorId>(state->Votes().GetAccumulator()) : 0;
    const CImageView<std::int16_t> cells = accumulator != 0 ? ViewImage<std::int16_t>(accumulator)
                                                            : CImageView<std::int16_t>{};
    ::new (static_cast<void*>(models + m)) CModelVote(MakeModelVote(
        cells, state != nullptr ? state->GetSearchData() : nullptr, state != nullptr ? state->GetOriginX() : 0,
        state != nullptr ? state->GetOriginY() : 0));
  }
  Vote(CVoteBandRecord{models, modelCount, target.allChains.GetData(), chainCount, calibrated, 1}, parallel);
}
