// The local presearch's voting tables and the record weighting: bin weights, the grid and its
// histograms, the similarity ratios, the kind-1 record weights with their rescue, the collection
// into the search target record's slots, and the chunked weighting on the task library.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/bin_grid_voting.h"
#include "find/candidate_stage.h"
#include "find/search_target_record.h"
#include "matching/segment_record.h"
#include "find/vote_weighting.h"
#include "foundation/bin_grid.h"
#include "models/geo_model.h"
#include "models/model_kinds.h"
#include "matching/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"
#include "zor/settings.h"
#include "zor/tasks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Expected weights below are written as multiples of this unit, so the checks state ratios and do
// not depend on its size. Fractions such as U / 3 use integer division, so they also fix that the
// weight is truncated.
constexpr std::int64_t U = kWeightUnit;

TEST(CandidateBinWeight, TargetAgainstModelCounts) {
  struct Case {
    std::uint64_t target;
    std::uint64_t model;
    std::int64_t weight;
  };
  // These cases fit two branches that meet at U. With target >= model the weight is U x model /
  // target, so 8 against 4 gives U / 2. With target < model it is 2U - U x target / model, so 2
  // against 4 gives U + U / 2 and 0 against 3 gives the ceiling 2U. A model count of 0 gives 0
  // whatever the target holds.
  const Case cases[] = {{4, 4, U}, {8, 4, U / 2}, {2, 4, U + U / 2}, {5, 0, 0}, {0, 3, 2 * U}, {3, 1, U / 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(BinWeight(c.target, c.model, U), c.weight) << c.target << " / " << c.model;
    // The older unit is 64 times smaller, so the weight scales down by the same factor. The
    // integer division here must agree with truncating once at the smaller unit, which the 3 / 1
    // case exercises.
    EXPECT_EQ(BinWeight(c.target, c.model, kDeprecatedWeightUnit), c.weight / 64) << c.target << " / " << c.model;
  }
  CGeoSearchSettings settings(zor::kDefaultSystem);
  settings.SetStatisticsFunction(1);
  // The statistics function in the settings selects the scale: 65536 for 1, 1024 for 0. Their
  // ratio is the 64 used in the loop above.
  EXPECT_EQ(CandidateWeightUnit(&settings), 65536);
  settings.SetStatisticsFunction(0);
  EXPECT_EQ(CandidateWeightUnit(&settings), 1024);
}

TEST(CandidateRecordFactors, LengthAndAngle) {
  // The argument is about 28.5 and gives 0.75, halfway between the limits 0.5 for very negative
  // and 1.0 for very large lengths that the next two lines check.
  EXPECT_DOUBLE_EQ(CellLengthFactor(4.0 / std::tan(0.13962634015955)), 0.75);
  EXPECT_NEAR(CellLengthFactor(1e6), 1.0, 1e-12);
  EXPECT_NEAR(CellLengthFactor(-1e6), 0.5, 1e-12);
  EXPECT_NEAR(CellAngleFactor(0.0), 0.52, 0.01);
  EXPECT_NEAR(CellAngleFactor(kPi / 2), 0.98, 0.01);
  // The factor at -pi (0.25) differs from that at 0 (0.52), so it does not repeat every half turn.
  // The expected values are rounded, hence the tolerance of 0.01.
  EXPECT_NEAR(CellAngleFactor(-kPi), 0.25, 0.01);
}

// A small local-presearch world: one or more models with their own grids (angle [-pi, pi]
// periodic in 36 columns, vote length [0, 100] in 20 rows), masks everywhere, pre-filter grids
// that admit everything, and target records placed by hand.
class VoteWorld {
 public:
  // Builds the tables first and the lists second, model by model, so that index m means the same
  // model in prep, models and searchList. The target is bound last, once the settings and tables
  // it works from are laid out.
  explicit VoteWorld(std::int64_t modelCount) : settings(zor::kDefaultSystem) {
    const CSizeStatistics statistics = {0.0, 0.0, 0.0, 0.25, 1.0, 0.0};  // d = 4 x 0.25 + 1 = 2
    settings.SetSizeStatistics(statistics);
    prep.SetEmptyVotingTables(modelCount);
    for (std::int64_t m = 0; m < modelCount; ++m) {
      Layout(prep.VoteGrid(m), true);
      Layout(prep.MaskGrid(m), false);
      // One count over the whole range leaves no mask cell at zero, so the mask rejects no record
      // inside the grid's range.
      prep.MaskGrid(m).AddBox(-kPi, kPi, 0.0, 100.0, 1);
      LayoutBins(prep.AngleHistogram(m), -kPi, kPi, 36);
      LayoutBins(prep.LengthHistogram(m), 0.0, 100.0, 20);
      // The list below receives the address of this element. A deque keeps references to its
      // elements valid when it grows at the end; a vector could move the earlier models and leave
      // those addresses dangling.
      geoModels.emplace_back();
      // Moving the cursor to the last node before inserting turns the insertion into an append,
      // which keeps the list order equal to m. The search list below does the same.
      models.SetCursor(models.GetLast());
      models.InsertPayloadAfterCursor(&geoModels.back());
      searchList.SetCursor(searchList.GetLast());
      CModelSearchRecord& r = searchList.InsertAfterCursor()->payload;
      r.modelIndex = m;
    }
    // Both filters get a range far wider than any value used in these tests and one box that
    // covers it, so a record fails here only when a test clears the counts.
    for (CBinGrid2D* filter : {&prep.AngleFilterGrid(), &prep.LengthFilterGrid()}) {
      *filter = CBinGrid2D(false, false);
      filter->SetMinX(-1000.0);
      filter->SetMaxX(1000.0);
      filter->SetMinY(-10.0);
      filter->SetMaxY(10.0);
      filter->SetGridSize(4, 4);
      filter->Reset();
      filter->AddBox(-1000.0, 1000.0, -10.0, 10.0, 1);
    }
    target.Bind(&settings, nullptr, &prep);
  }

  // Columns are 2 pi / 36 (10 degrees) wide and rows are 5 length units high. The limits and the
  // size are set before Reset. Occupancy is tracked for the vote grids and not for the masks.
  static void Layout(CBinGrid2D& grid, bool marking) {
    grid = CBinGrid2D(true, false);
    grid.SetMinX(-kPi);
    grid.SetMaxX(kPi);
    grid.SetMinY(0.0);
    grid.SetMaxY(100.0);
    grid.SetGridSize(36, 20);
    grid.SetTrackOccupancy(marking);
    grid.Reset();
  }
  // The one-dimensional counterpart of Layout. The constructor passes the grid's own limits and
  // bin counts, so histogram bins line up with grid columns and rows; a test that changes one has
  // to change the other.
  static void LayoutBins(CValueBins& bins, double lo, double hi, std::int64_t n) {
    bins.SetMin(lo);
    bins.SetMax(hi);
    bins.SetBinCount(n);
    bins.Reset();
  }

  // Records of (angle, vote length) pairs, all of length `length` and direction 0.
  void SetRecords(const std::vector<std::pair<double, double>>& values, double length = 40.0) {
    // The array gets its final size before any address is taken, because recordLists[0] stores
    // pointers into it. Resizing it afterwards could leave those pointers dangling.
    CFindModelRecordArray& items = *target.modelRecords;
    items.SetSize(static_cast<std::int64_t>(values.size()));
    target.recordLists.SetSize(1);
    target.recordLists[0].SetSize(0);
    const std::int64_t models = searchList.GetCount();
    for (std::size_t i = 0; i < values.size(); ++i) {
      CSegmentRecord& r = items[static_cast<std::int64_t>(i)];
      r.SetAngle(values[i].first);
      r.voteLength = values[i].second;
      r.length = length;
      r.direction = 0.0;
      r.valid = 1;
      // The records share the target's currentModel by pointer, so one assignment to
      // target.currentModel switches the model for all of them.
      r.currentModel = &target.currentModel;
      // Weights are kept per model, so the record needs the model count, taken here from the
      // search list. Add models before calling SetRecords.
      r.ResetWeights(models);
      target.recordLists[0].Append(&r);
    }
  }

  // The model's votes: one box per (angle, length) like the target's records.
  void AddModelVotes(std::int64_t m, const std::vector<std::pair<double, double>>& values, std::uint32_t times = 1) {
    // The box reaches 2.0 to each side in length, which is the d = 2 from the constructor's
    // statistics, so a record at the same values covers the same cells. A length of 20 spans 18 to
    // 22 and so touches two rows, 15 to 20 and 20 to 25. The two histograms get the same intervals
    // and the same number of votes as the grid.
    for (const auto& [t, a] : values) {
      prep.VoteGrid(m).AddBox(t - kVoteHalfAngle, t + kVoteHalfAngle, a - 2.0, a + 2.0, times);
      prep.AngleHistogram(m).AddRange(t - kVoteHalfAngle, t + kVoteHalfAngle, times);
      prep.LengthHistogram(m).AddRange(a - 2.0, a + 2.0, times);
    }
  }

  CSegmentRecord& Record(std::int64_t i) { return (*target.modelRecords)[i]; }
  CModelSearchRecord& Search(std::int64_t m) { return searchList.PayloadAtIndex(m); }

  // Members are destroyed in reverse order of declaration, so the target goes first, before the
  // settings and prep it was bound to, and the lists go before the models they point at. Keep this
  // order when adding members.
  CGeoSearchSettings settings;
  CModelPrepData prep;
  std::deque<CGeoImageModel> geoModels;
  CStageModelList models;
  CModelSearchList searchList;
  CTargetEdgeSet target;
};

class CandidateVotingTest : public zkeltest::HostTest {};

TEST_F(CandidateVotingTest, EmptyTargetLeavesEmptyTablesAndUnitRatios) {
  VoteWorld world(2);
  world.SetRecords({});
  VoteIntoBinGrid(world.target, world.searchList, world.models);
  EXPECT_EQ(world.target.voteGrids[0].GetTotal(), 0u);
  EXPECT_EQ(world.target.angleHistograms[0].GetTotal(), 0u);
  EXPECT_EQ(world.target.lengthHistograms[0].GetTotal(), 0u);
  for (std::int64_t m = 0; m < 2; ++m) {
    // With no votes on either side the ratio is the neutral 1.0, not 0.0, which the tests below
    // see for a model that asks for no occurrence.
    EXPECT_EQ(world.target.similarityRatios[0][m], 1.0);
    EXPECT_EQ(world.target.activeRecordCounts[m], 0);
    for (const std::int64_t w : *world.target.lengthWeights.At(m, 0)) EXPECT_EQ(w, 0);
    for (const std::int64_t w : *world.target.cellWeights.At(m, 0)) EXPECT_EQ(w, 0);
  }
}

TEST_F(CandidateVotingTest, GridHistogramsRatiosAndWeights) {
  VoteWorld world(2);
  // Model 1 gets the same votes as model 0, so the occurrence count alone explains its ratio of
  // 0.0 and its missing weight table.
  world.geoModels[1].SetNumberOfOccurrences(0);
  const std::vector<std::pair<double, double>> shape = {{0.5, 20.0}, {-1.0, 50.0}, {2.0, 70.0}};
  world.AddModelVotes(0, shape);
  world.AddModelVotes(1, shape);
  // Two copies of the shape in the target.
  std::vector<std::pair<double, double>> values = shape;
  // Repeating the three pairs gives six records, two for each model vote. This leads to the ratio
  // 2.0 and, by the rule for bin weights, to U x 1 / 2 in a cell.
  values.insert(values.end(), shape.begin(), shape.end());
  world.SetRecords(values);
  VoteIntoBinGrid(world.target, world.searchList, world.models);

  const CBinGrid2D& grid = world.target.voteGrids[0];
  EXPECT_GT(grid.GetTotal(), 0u);
  EXPECT_EQ(world.target.activeRecordCounts[0], 6);
  EXPECT_EQ(world.target.similarityRatios[0][0], 2.0) << "two copies of the model";
  EXPECT_EQ(world.target.similarityRatios[0][1], 0.0) << "a model that asks for no occurrence is not scored";
  // Every cell the target filled twice where the model has one vote: U / 2.
  const CArray2D<std::int64_t>& cells = *world.target.cellWeights.At(0, 0);
  // The weight table is addressed by row and then column, with length choosing the row and angle
  // the column, so the grid itself is asked for both indices.
  const std::int64_t row = grid.RowOf(20.0);
  const std::int64_t column = grid.ColumnOf(0.5);
  EXPECT_EQ(*cells.At(row, column), U / 2);
  EXPECT_EQ(world.target.cellWeights.At(1, 0)->GetRows(), 0) << "no table for the unscored model";
  // The spread: the histograms hold the grid's cells.
  EXPECT_EQ(world.target.angleHistograms[0].GetTotal(), grid.GetTotal());
  EXPECT_EQ(world.target.lengthHistograms[0].GetTotal(), grid.GetTotal());
}

TEST_F(CandidateVotingTest, RecordsOutsideTheGridOrTheFilters) {
  VoteWorld world(1);
  // Angles over [-1, 1] only: a record at angle 2.5 misses the grid and votes in the length
  // histogram alone.
  world.prep.VoteGrid(0) = CBinGrid2D(false, false);
  VoteWorld::LayoutBins(world.prep.AngleHistogram(0), -1.0, 1.0, 10);
  CBinGrid2D& g = world.prep.VoteGrid(0);
  g.SetMinX(-1.0);
  g.SetMaxX(1.0);
  g.SetMinY(0.0);
  g.SetMaxY(100.0);
  g.SetGridSize(10, 20);
  g.Reset();
  world.SetRecords({{2.5, 30.0}});
  VoteIntoBinGrid(world.target, world.searchList, world.models);
  EXPECT_EQ(world.target.voteGrids[0].GetTotal(), 0u);
  EXPECT_EQ(world.target.angleHistograms[0].GetTotal(), 0u);
  EXPECT_GT(world.target.lengthHistograms[0].GetTotal(), 0u);

  // Pre-filter grids that admit nothing: the record votes nowhere.
  VoteWorld closed(1);
  // Clearing the counts keeps the filters' geometry. The record at (0.5, 30) lies inside the grid
  // and both histograms, so only the filters can account for the three zero totals.
  closed.prep.AngleFilterGrid().ClearCounts();
  closed.prep.LengthFilterGrid().ClearCounts();
  closed.SetRecords({{0.5, 30.0}});
  VoteIntoBinGrid(closed.target, closed.searchList, closed.models);
  EXPECT_EQ(closed.target.voteGrids[0].GetTotal(), 0u);
  EXPECT_EQ(closed.target.angleHistograms[0].GetTotal(), 0u);
  EXPECT_EQ(closed.target.lengthHistograms[0].GetTotal(), 0u);
}

TEST_F(CandidateVotingTest, CellWeightedRecordsOutrankHistogramWeights) {
  VoteWorld world(1);
  world.AddModelVotes(0, {{0.5, 20.0}});
  world.AddModelVotes(0, {{-2.0, 80.0}});
  // Record 0 sits in a model cell; record 1 only shares a length bin with the model's votes;
  // the others fill the target beyond the rescue.
  std::vector<std::pair<double, double>> values = {{0.5, 20.0}, {2.8, 20.0}};
  // Twelve more records bring the target to 14, above the ten records that the rescue test below
  // sees given weights.
  for (int i = 0; i < 12; ++i) values.push_back({-2.0, 80.0});
  world.SetRecords(values);
  CSearchTargetRecord record;
  // The slots are indexed by model, so the count has to be set before the weighting collects
  // records into them.
  record.SetModelCount(1);
  record.SetSegmentRecordCount(static_cast<std::int64_t>(values.size()));
  // This call fills the target's tables, and WeightAndSortVotes then turns them into record
  // weights. The order cannot be swapped.
  VoteIntoBinGrid(world.target, world.searchList, world.models);
  WeightAndSortVotes(world.target, world.searchList, world.models, record);
  const std::int64_t w0 = world.Record(0).WeightForModel(0);
  const std::int64_t w1 = world.Record(1).WeightForModel(0);
  // 2U separates two bands: a match in both angle and length lands at or above it, and a match in
  // one histogram stays below. Record 1 therefore cannot outrank record 0 however well its length
  // bin scores.
  EXPECT_GE(w0, 2 * U);
  EXPECT_GT(w1, 0);
  EXPECT_LT(w1, 2 * U);
  const CGrowArray<CSegmentRecord*>& slot = record.ModelSlots()[0];
  ASSERT_GE(slot.GetSize(), 2);
  EXPECT_EQ(slot[0], &world.Record(0));
  for (std::int64_t i = 1; i < slot.GetSize(); ++i) {
    EXPECT_GE(slot[i - 1]->WeightForModel(0), slot[i]->WeightForModel(0));
  }
}

TEST_F(CandidateVotingTest, ModelWithoutOccurrencesGetsNothing) {
  VoteWorld world(1);
  world.geoModels[0].SetNumberOfOccurrences(0);
  world.AddModelVotes(0, {{0.5, 20.0}});
  // Both records lie on or near the model's vote and would score if the model asked for an
  // occurrence. The active count of 0 must not start the rescue either, so the slot stays empty.
  world.SetRecords({{0.5, 20.0}, {0.6, 22.0}});
  CSearchTargetRecord record;
  record.SetModelCount(1);
  VoteIntoBinGrid(world.target, world.searchList, world.models);
  WeightAndSortVotes(world.target, world.searchList, world.models, record);
  EXPECT_EQ(world.target.similarityRatios[0][0], 0.0);
  EXPECT_EQ(world.target.activeRecordCounts[0], 0);
  EXPECT_EQ(record.ModelSlots()[0].GetSize(), 0);
}

// The rescue: the records all miss the model's tables (the model votes elsewhere), so every
// record ends at 0 and the nearest ones to the model's features are given weights.
TEST_F(CandidateVotingTest, RescueOfAModelWithoutRecords) {
  struct Case {
    std::int64_t records;
    bool equalDistances;
    std::int64_t positive;
  };
  // With 25 records the rescue stops at ten; with 4 or 6 it takes them all.
  const Case cases[] = {{25, false, 10}, {4, false, 4}, {6, true, 6}};
  for (const Case& c : cases) {
    VoteWorld world(1);
    // These votes cover lengths 88 to 92 and angles near -2, while the records below have length
    // 10 and angles from 1.05 to 2.25, so neither the grid nor a histogram gives them a weight.
    world.AddModelVotes(0, {{-2.0, 90.0}});
    CModelFeature feature;
    feature.cornerAngle = 1.0;
    feature.voteLength = 10.0;
    // The list is handed the address of a local, so the feature has to stay alive until the
    // weighting below has run.
    world.Search(0).features.Append(&feature);
    std::vector<std::pair<double, double>> values;
    for (std::int64_t i = 0; i < c.records; ++i) {
      // Farther from the feature with every record (reversed so that the nearest is last), or all
      // at one distance.
      const double offset = c.equalDistances ? 0.5 : 0.05 * static_cast<double>(c.records - i);
      values.push_back({1.0 + offset, 10.0});
    }
    world.SetRecords(values);
    CSearchTargetRecord record;
    record.SetModelCount(1);
    VoteIntoBinGrid(world.target, world.searchList, world.models);
    WeightAndSortVotes(world.target, world.searchList, world.models, record);
    EXPECT_EQ(world.target.activeRecordCounts[0], c.positive) << c.records;
    const CGrowArray<CSegmentRecord*>& slot = record.ModelSlots()[0];
    ASSERT_EQ(slot.GetSize(), c.positive) << c.records;
    if (c.equalDistances) {
      for (std::int64_t i = 0; i < slot.GetSize(); ++i) {
        EXPECT_EQ(slot[i], &world.Record(i)) << "record order";
        // When all distances are equal, each record counts as nearest and gets the full 4U. With
        // equal weights the sort has to keep the record order.
        EXPECT_EQ(slot[i]->WeightForModel(0), 4 * U);
      }
    } else {
      EXPECT_EQ(slot[0], &world.Record(c.records - 1)) << "the nearest first";
      // wref at the nearest distance, up to the truncation of the mapped value.
      EXPECT_GE(slot[0]->WeightForModel(0), 4 * U - 1);
      EXPECT_LE(slot[0]->WeightForModel(0), 4 * U);
      for (std::int64_t i = 1; i < slot.GetSize(); ++i) {
        EXPECT_GT(slot[i - 1]->WeightForModel(0), slot[i]->WeightForModel(0));
        // Slot i holds the record i places from the end: for 25 records the slot runs from record
        // 24 down to record 15.
        EXPECT_EQ(slot[i], &world.Record(c.records - 1 - i));
      }
    }
  }
}

class CandidateWeightingParallelTest : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    // The worker count and any forced refusal are state of the library, not of the fixture, so
    // they are cleared here before the base class tears down; otherwise they would carry over into
    // the next test.
    zor::testing::ResetTaskLibrary();
    zkeltest::HostTest::TearDown();
  }
};

// What one run leaves behind, in a form that can be compared after its VoteWorld is gone. The
// weights are interleaved by model: record i has its weight for model m at index 2i + m.
struct WeightingOutcome {
  std::vector<std::int64_t> weights;
  std::vector<std::int64_t> best;
  std::vector<const void*> slot;
  std::int64_t active = 0;
};

// Weights the same generated records under a given worker count. Refusal 1 forces a task refusal,
// 2 makes the next submit fail, and 0 leaves the library alone. The reset comes first so that
// nothing set by the previous run affects this one.
WeightingOutcome RunWeighting(std::int64_t records, std::int64_t workers, int refusal) {
  zor::testing::ResetTaskLibrary();
  zor::testing::SetWorkerCount(workers);
  if (refusal == 1) zor::testing::ForceTaskRefusal(1);
  if (refusal == 2) zor::testing::FailNextSubmit();
  VoteWorld world(2);
  world.AddModelVotes(0, {{0.5, 20.0}, {-1.0, 50.0}});
  world.AddModelVotes(1, {{2.0, 70.0}, {-1.0, 50.0}});
  std::vector<std::pair<double, double>> values;
  for (std::int64_t i = 0; i < records; ++i) {
    // The multipliers scatter the values without a random generator, so each run sees the same
    // records. Record 1 gets the angle -3 + 6 x 37 / 101, about -0.80. As 101 and 97 are different
    // primes, an (angle, length) pair repeats only after 9797 records.
    const double t = -3.0 + 6.0 * static_cast<double>((i * 37) % 101) / 101.0;
    const double a = 5.0 + 90.0 * static_cast<double>((i * 53) % 97) / 97.0;
    values.push_back({t, a});
  }
  world.SetRecords(values);
  CSearchTargetRecord record;
  record.SetModelCount(2);
  VoteIntoBinGrid(world.target, world.searchList, world.models);
  // Set just before the weighting to a known value, so that the check after the call shows whether
  // the control was put back.
  EXPECT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable));
  WeightAndSortVotes(world.target, world.searchList, world.models, record);
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kDisable) << "the saved value comes back";
  WeightingOutcome out;
  for (std::int64_t i = 0; i < records; ++i) {
    out.weights.push_back(world.Record(i).WeightForModel(0));
    out.weights.push_back(world.Record(i).WeightForModel(1));
    out.best.push_back(world.Record(i).bestModel);
  }
  for (std::int64_t m = 0; m < 2; ++m) {
    // Packs both counts into one number: 12 for model 0 and 34 for model 1 become 12034.
    out.active = out.active * 1000 + world.target.activeRecordCounts[m];
    for (const CSegmentRecord* r : record.ModelSlots()[m]) {
      // Stores the record's index in the array, cast to a pointer type, and not its address. Each
      // run builds its own world, so real addresses would differ between runs that chose the same
      // records.
      out.slot.push_back(reinterpret_cast<const void*>(r - world.target.modelRecords->GetData()));
    }
  }
  return out;
}

TEST_F(CandidateWeightingParallelTest, ChunksGiveTheWeightsOfOneRun) {
  // 127 and 128 lie on either side of the size at which the work is split into chunks, and 1000
  // gives enough records for many of them.
  for (const std::int64_t records : {127, 128, 1000}) {
    const WeightingOutcome single = RunWeighting(records, 1, 0);
    for (const std::int64_t workers : {2, 8}) {
      // A refused task or a failed submit may change who does the work but not the result:
      // weights, best models, slot order and counts must equal those of the single worker.
      for (const int refusal : {0, 1, 2}) {
        const WeightingOutcome run = RunWeighting(records, workers, refusal);
        EXPECT_EQ(run.weights, single.weights) << records << " " << workers << " " << refusal;
        EXPECT_EQ(run.best, single.best) << records << " " << workers << " " << refusal;
        EXPECT_EQ(run.slot, single.slot) << records << " " << workers << " " << refusal;
        EXPECT_EQ(run.active, single.active) << records << " " << workers << " " << refusal;
      }
    }
    // Guards against an empty comparison, since runs that gave no record a weight would also
    // agree.
    EXPECT_GT(single.active, 0);
  }
}

}  // namespace

namespace {

TEST_F(CandidateWeightingParallelTest, GroupsFromTwoUnitsOfRecords) {
  for (const std::int64_t records : {127, 128}) {
    zor::testing::ResetTaskLibrary();
    zor::testing::SetWorkerCount(4);
    VoteWorld world(1);
    world.AddModelVotes(0, {{0.5, 20.0}});
    // All the records sit on the model's one vote, so each must end up active and the last check
    // can expect the full count.
    std::vector<std::pair<double, double>> values(static_cast<std::size_t>(records), {0.5, 20.0});
    world.SetRecords(values);
    VoteIntoBinGrid(world.target, world.searchList, world.models);
    // WeightRecordsByGrid is called directly here, so the test selects the model that the records
    // see through their shared pointer.
    world.target.currentModel = 0;
    const std::int64_t chunks = WeightRecordsByGrid(world.target, world.Search(0), world.models);
    // 127 / 64 is 1, which is not enough for a group, and the call returns 0 chunks; 128 / 64 is
    // 2, so chunks are used. Four workers are available, yet the count may not pass 2. The records
    // are weighted in both cases.
    EXPECT_EQ(chunks > 0, records == 128) << records;
    EXPECT_LE(chunks, 2) << "the work asked for is N / 64";
    EXPECT_EQ(world.target.activeRecordCounts[0], records);
  }
}

}  // namespace
