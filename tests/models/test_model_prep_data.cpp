// The per-model preprocessing data of the first search mode: scale bounds, chain-length tables,
// the combined histogram of a find and the scale score, the voting tables of the local presearch
// and the chain correspondences of the global presearch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_correspondence.h"
#include "models/geo_model.h"
#include "matching/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEightDegrees = 0.13962634015955;
constexpr double kSixteenDegrees = 0.2792526803191;
// Stands for an unlimited number of occurrences; the combined histogram then gives the model a
// weight of 1 and reports no limit.
constexpr std::int64_t kAll = 0x40000000;

// The smallest concrete model the lists can hold. Clone returns null, so code that cloned one of
// these models would get no copy.
class CPlainModel final : public CGeoModel {
 public:
  CGeoModel* Clone() const override { return nullptr; }
};

// One straight segment of a chain: its forward feature (selected in the state given) and its
// reverse feature (a candidate).
struct CSegmentSetup {
  double corner = 0.5;
  double direction = 0.0;
  double length = 10.0;
  // The reverse feature gets half of this value, so a default pair has 0.25 and 0.125 and the two
  // directions can be told apart.
  double turn = 0.25;
  double neighbour = 4.0;  // the start vertex's neighbour length
  bool openStart = false;
  // 2 puts the forward feature in the score phase, 1 selects it outside that phase, and 0 keeps it
  // out of the selection order.
  std::int32_t state = 2;
  bool featured = true;  // false: the segment has no feature pair
};

// The length is set by hand and does not follow from the segments: the default chain of 20 may
// carry a single segment of 10.
struct CChainSetup {
  double length = 20.0;
  std::vector<CSegmentSetup> segments;
  bool closed = false;
};

// The two angle deltas add up to the width of the angle search, 0.2 by default. The model length
// divides the margin of the fixed scale bounds, and 0 adds no margin.
struct CModelSetup {
  std::vector<CChainSetup> chains;
  double scale = 1.0;
  std::int64_t number = 1;
  double deltaNeg = 0.1;
  double deltaPos = 0.1;
  double modelLength = 100.0;
};

// Fixture that keeps models, edge sets and search records in three lists where equal positions
// belong together. Those structures hold plain pointers; chains, segments, vertices and features
// are owned by the vectors below. A test adds its models, adjusts the settings and then calls
// Build.
class PrepDataScene : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    zkeltest::HostTest::SetUp();
    const CSizeStatistics statistics = {0.0, 0.0, 2.0, 2.0, 1.0, 100.0};  // bin width 8, span 2
    settings.SetSizeStatistics(statistics);
    settings.SetAngleRange(false);
    settings.SetScaleRange(false);
  }
  void TearDown() override {
    data.reset();
    for (auto* node = sets.GetFirst(); node != sets.GetSentinel(); node = node->next) {
      // The feature vector is declared after the sets and so is destroyed before them. Emptying
      // these lists leaves the sets no pointers to freed features.
      node->payload.featurePairs.SetSize(0);
      node->payload.SelectionOrder().SetSize(0);
    }
    zkeltest::HostTest::TearDown();
  }

  // Turns one setup into a model, an edge set and a record at the same position of their lists.
  // The index is read before anything is appended, so the first model gets 0.
  void Add(const CModelSetup& setup) {
    const std::int64_t index = models.GetCount();
    auto* model = new CPlainModel;
    model->SetNominalScale(setup.scale);
    model->SetNumberOfOccurrences(setup.number);
    // The positive delta is the first argument, although the setup declares the negative one
    // first.
    model->SetAngleDeltas(setup.deltaPos, setup.deltaNeg);
    model->SetScaleFactors(0.5, 2.0);
    ownedModels.emplace_back(model);
    models.AppendPayload(model);
    // Moving the cursor to the last node before AddNew keeps sets and records in the order of the
    // models; the record's model index relies on that.
    sets.SetCursor(sets.GetLast());
    CModelEdgeSet& set = sets.AddNew()->payload;
    records.SetCursor(records.GetLast());
    CModelSearchRecord& record = records.AddNew()->payload;
    record.modelIndex = index;
    record.modelLength = setup.modelLength;
    record.tolerance = 2.0;

    std::int64_t segmentIndex = 0;
    set.chainSegments.SetSize(static_cast<std::int64_t>(setup.chains.size()));
    for (const CChainSetup& c : setup.chains) {
      auto chain = std::make_unique<CEdgeChain>();
      chain->points.Append({0.0, 0.0});
      chain->points.Append({1.0, 0.0});
      // Overrides what the two points would suggest: they lie 1 apart, while the chain counts as
      // 20 or 60 long.
      chain->length = c.length;
      chain->closed = c.closed ? 1 : 0;
      chain->chainIndex = set.allChains.GetSize();
      set.allChains.Append(chain.get());
      for (const CSegmentSetup& p : c.segments) {
        auto segment = std::make_unique<CEdgeSegment>(chain.get());
        segment->index = segmentIndex++;
        set.chainSegments[chain->chainIndex].Append(segment.get());
        // Segment indexes run on across the chains of a model, so chains with one and two segments
        // use 0, 1 and 2. A segment without features keeps an empty entry, which holds the later
        // indexes in place.
        set.featurePairs.SetSize(segmentIndex);
        if (p.featured) {
          auto vertex = std::make_unique<CSegmentEntry>();
          vertex->neighbourLength = p.neighbour;
          CModelFeature* forward = NewFeature(p, vertex.get(), p.state);
          CModelFeature* reverse = NewFeature(p, vertex.get(), 0);
          reverse->turnFactor = p.turn / 2.0;
          // The forward feature must come first and the reverse one second.
          set.featurePairs[segment->index].Append(forward);
          set.featurePairs[segment->index].Append(reverse);
          if (p.state != 0) set.SelectionOrder().Append(forward);
          // Moving the pointer into the vector does not move the vertex, so the address held by
          // both features stays valid as the vector grows.
          vertices.push_back(std::move(vertex));
        }
        segments.push_back(std::move(segment));
      }
      chains.push_back(std::move(chain));
    }
  }

  CModelFeature* NewFeature(const CSegmentSetup& p, const CSegmentEntry* vertex, std::int32_t state) {
    auto f = std::make_unique<CModelFeature>();
    f->startVertex = vertex;
    f->cornerAngle = p.corner;
    f->direction = p.direction;
    f->length = p.length;
    f->voteLength = p.length;
    f->turnFactor = p.turn;
    f->openStart = p.openStart ? 1 : 0;
    f->state = state;
    features.push_back(std::move(f));
    return features.back().get();
  }

  // Builds from the settings as they are now, so a changed setting needs another call. The new
  // object replaces the old one, and a reference from an earlier call is then dangling.
  CModelPrepData& Build() {
    data = std::make_unique<CModelPrepData>(settings, models, records, sets);
    return *data;
  }
  CModelSearchRecord& Record(std::int64_t i) { return records.PayloadAtIndex(i); }

  CGeoSearchSettings settings{zor::kDefaultSystem};
  std::vector<std::unique_ptr<CGeoModel>> ownedModels;
  CModelPrepData::CModelPtrList models;
  CModelPrepData::CSearchRecordList records;
  CModelPrepData::CEdgeSetList sets;
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  std::vector<std::unique_ptr<CEdgeSegment>> segments;
  std::vector<std::unique_ptr<CSegmentEntry>> vertices;
  std::vector<std::unique_ptr<CModelFeature>> features;
  // Declared last so that it is destroyed before the settings and lists it was built from.
  std::unique_ptr<CModelPrepData> data;
};

// The usual model: chains of 20 and 60 with one and two featured segments, hence a mean chain
// length of 40.
CModelSetup TwoChains() {
  CModelSetup setup;
  setup.chains = {CChainSetup{20.0, {CSegmentSetup{}}}, CChainSetup{60.0, {CSegmentSetup{}, CSegmentSetup{}}}};
  return setup;
}

// ---- Kind, scale bounds and chain-length tables ------------------------------------------------

TEST_F(PrepDataScene, KindFollowsThePresearchSetting) {
  Add(TwoChains());
  EXPECT_EQ(Build().GetKind(), CModelPrepData::kKindLocal);
  settings.SetGlobalPresearch(true);
  EXPECT_EQ(Build().GetKind(), CModelPrepData::kKindGlobal);
  EXPECT_EQ(CModelPrepData().GetKind(), 0u);
}

TEST_F(PrepDataScene, ScaleBoundsOverEveryModel) {
  CModelSetup a = TwoChains();
  a.scale = 2.0;
  Add(a);
  CModelSetup b = TwoChains();
  b.chains[0].length = 5.0;
  b.modelLength = 0.0;  // adds no margin
  Add(b);
  CModelPrepData& d = Build();
  // Margin of model a: 2 x span 2 / (2 x 100) = 0.02.
  EXPECT_DOUBLE_EQ(d.GetFixedScaleLow(), 1.0 - 0.02);
  EXPECT_DOUBLE_EQ(d.GetFixedScaleHigh(), 1.0 + 0.02);
  EXPECT_DOUBLE_EQ(d.GetScaleSearchLow(), 0.5);
  EXPECT_DOUBLE_EQ(d.GetScaleSearchHigh(), 2.0);
  EXPECT_DOUBLE_EQ(d.GetChainLengthLow(), 5.0);
  EXPECT_DOUBLE_EQ(d.GetChainLengthHigh(), 120.0);
  // Model a has chains of 40 and 120 at scale 2, mean 80; model b has 5 and 60, mean (5 + 60) / 2
  // = 32.5. The smaller mean wins.
  EXPECT_DOUBLE_EQ(d.GetSmallestMeanChainLength(), 32.5);
  EXPECT_DOUBLE_EQ(d.GetLengthBinWidth(), 8.0);
  // (120 - 5 + 8) / 8 = 15.375, truncated to 15 bins.
  EXPECT_EQ(d.GetLengthBinCount(), static_cast<std::int64_t>(std::trunc((120.0 - 5.0 + 8.0) / 8.0)));
}

TEST_F(PrepDataScene, ChainsOfOneLengthShareOneBin) {
  CModelSetup setup;
  setup.chains = {CChainSetup{30.0, {CSegmentSetup{}}}, CChainSetup{30.0, {}}, CChainSetup{30.0, {CSegmentSetup{}}}};
  Add(setup);
  CModelPrepData& d = Build();
  ASSERT_EQ(d.GetLengthBinCount(), 1);
  EXPECT_EQ(d.ExactHistogram(0).GetBinCount(), 1);
  EXPECT_EQ(d.ExactHistogram(0).Counts()[0], 3u);
  EXPECT_EQ(d.WindowedHistogram(0).Counts()[0], 3u);
  EXPECT_EQ(d.ChainsInLengthBin(0).GetSize(), 3);
  EXPECT_DOUBLE_EQ(d.LengthSumInBin(0, 0), 90.0);
  EXPECT_EQ(d.LengthBinMarker(0), CModelPrepData::kMarkerSelected);
  // The histograms count all three chains, but the per-model counts take only chains with a
  // feature in the score phase. The middle chain has no segments, which leaves 2.
  EXPECT_EQ(d.ModelCountInLengthBin(0, 0), 2);
  EXPECT_EQ(d.ModelChainTotal(0), 2);
}

TEST_F(PrepDataScene, FeaturesOutsideTheScorePhaseLeaveTheMarkers) {
  CModelSetup setup = TwoChains();
  for (CChainSetup& c : setup.chains) {
    // State 1 still enters the selection order, so the zeros below come from the phase and not
    // from missing features.
    for (CSegmentSetup& p : c.segments) p.state = 1;
  }
  Add(setup);
  CModelPrepData& d = Build();
  EXPECT_EQ(d.ModelChainTotal(0), 0);
  for (std::int64_t b = 0; b < d.GetLengthBinCount(); ++b) {
    EXPECT_EQ(d.LengthBinMarker(b), 0u);
    EXPECT_EQ(d.ModelCountInLengthBin(b, 0), 0);
  }
  // Outside the tables every answer is 0.
  EXPECT_EQ(d.LengthBinMarker(-1), 0u);
  EXPECT_EQ(d.LengthBinMarker(d.GetLengthBinCount()), 0u);
  EXPECT_EQ(d.ModelCountInLengthBin(0, 5), 0);
  EXPECT_EQ(d.ModelChainTotal(7), 0);
}

TEST_F(PrepDataScene, CombinedHistogramWeighsModelsByTheirOccurrences) {
  struct Case {
    std::int64_t number;
    std::uint64_t weight;
    bool noLimit;
  };
  Add(TwoChains());
  Add(TwoChains());
  // The second model has 0 occurrences and adds nothing, so the combined counts are the first
  // model's windowed counts times its weight. The unlimited number must not be used as a factor:
  // it weighs 1.
  for (const Case& c : {Case{0, 0, false}, Case{3, 3, false}, Case{kAll, 1, true}}) {
    SCOPED_TRACE(c.number);
    models.PayloadAtIndex(0)->SetNumberOfOccurrences(c.number);
    models.PayloadAtIndex(1)->SetNumberOfOccurrences(0);
    CModelPrepData& d = Build();
    d.FillSegmentTable(models);
    EXPECT_EQ(d.GetNoLimit(), c.noLimit);
    const CValueBins& windowed = d.WindowedHistogram(0);
    for (std::int64_t j = 0; j < d.GetLengthBinCount(); ++j) {
      EXPECT_EQ(d.CombinedHistogram().Counts()[j], windowed.Counts()[j] * c.weight);
    }
    // The counts are written without raising the total, so the total cannot be used to tell
    // whether the histogram is filled.
    EXPECT_EQ(d.CombinedHistogram().GetTotal(), 0u);
    // For these models the limit lies at 40 x 0.33 = 13.2, below the shortest chain of 20.
    EXPECT_EQ(d.GetLowLimitIndex(), d.CombinedHistogram().BinIndex(d.GetSmallestMeanChainLength() * 0.33));
  }
}

TEST_F(PrepDataScene, ScoreScaleCountsEachBinOnce) {
  Add(TwoChains());
  CModelPrepData& d = Build();
  EXPECT_EQ(d.ScoreScale(0, 1.0), 0.0);
  d.SetTableCapacity(4);
  EXPECT_GE(d.DeferredLengths().GetCapacity(), 4);
  d.AddDeferredLength(20.0);
  d.AddDeferredLength(20.5);  // same bin as 20: not counted again
  EXPECT_DOUBLE_EQ(d.ScoreScale(0, 1.0), 1.0 * 20.0);
  // At scale 2, 20 and 20.5 become 10 and 10.25, below the histogram; 120 becomes 60.
  d.AddDeferredLength(120.0);  // 60 at scale 2
  EXPECT_DOUBLE_EQ(d.ScoreScale(0, 2.0), 1.0 * 60.0);
  // Only models 0 and 1 could be meant by small indexes here; an index without a model scores 0
  // instead of reading past the tables.
  EXPECT_EQ(d.ScoreScale(3, 1.0), 0.0);
  // Setting the capacity also drops the lengths collected so far, so it has to come before they
  // are added.
  d.SetTableCapacity(8);
  EXPECT_EQ(d.DeferredLengths().GetSize(), 0);
  EXPECT_EQ(d.ScoreScale(0, 1.0), 0.0);
}

TEST_F(PrepDataScene, CalibratedTargetChangesOnlyTheScalePairs) {
  Add(TwoChains());
  CModelPrepData& d = Build();
  const double chainLow = d.GetChainLengthLow();
  const double chainHigh = d.GetChainLengthHigh();
  const std::int64_t bins = d.GetLengthBinCount();
  const double meanLength = d.GetSmallestMeanChainLength();
  settings.SetTargetPixelSizeMin(0.5);
  settings.SetTargetPixelSizeMax(4.0);
  d.UpdateFromContext();
  // The scale factors are the reciprocals of the pixel sizes: the largest size, 4, gives 1 / 4 =
  // 0.25 for the low end, and the smallest, 0.5, gives 2 for the high end.
  EXPECT_DOUBLE_EQ(d.GetScaleSearchLow(), 0.5 * 0.25);
  EXPECT_DOUBLE_EQ(d.GetScaleSearchHigh(), 2.0 * 2.0);
  // The margin is 2 x 2 / (1 x 100) = 0.04 and is added after the scaling by the pixel size, not
  // scaled with it.
  EXPECT_DOUBLE_EQ(d.GetFixedScaleLow(), 0.25 - 0.04);
  EXPECT_DOUBLE_EQ(d.GetFixedScaleHigh(), 2.0 + 0.04);
  EXPECT_EQ(d.GetChainLengthLow(), chainLow);
  EXPECT_EQ(d.GetChainLengthHigh(), chainHigh);
  EXPECT_EQ(d.GetLengthBinCount(), bins);
  EXPECT_EQ(d.GetSmallestMeanChainLength(), meanLength);
}

TEST_F(PrepDataScene, BinWidthWithoutStatisticsIsOne) {
  const CSizeStatistics statistics = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  settings.SetSizeStatistics(statistics);
  Add(TwoChains());
  EXPECT_EQ(Build().GetLengthBinWidth(), 1.0);
}

// ---- Voting tables of the local presearch -------------------------------------------------------

TEST_F(PrepDataScene, OpenStartOpensTheCornerAxisForAllModels) {
  CModelSetup a = TwoChains();
  a.chains[1].segments[0].openStart = true;
  Add(a);
  Add(TwoChains());
  CModelPrepData& d = Build();
  for (std::int64_t m = 0; m < 2; ++m) {
    EXPECT_DOUBLE_EQ(d.AngleHistogram(m).GetMin(), -kPi);
    // One open start in the first model widens the corner axis of the second as well, which has
    // none.
    EXPECT_DOUBLE_EQ(d.AngleHistogram(m).GetMax(), kPi);
    EXPECT_DOUBLE_EQ(d.VoteGrid(m).GetMinX(), -kPi);
  }
  // The open-start feature votes over every corner angle of its length rows.
  const CBinGrid2D& votes = d.VoteGrid(0);
  const std::int64_t row = votes.RowOf(10.0);
  for (std::int64_t c = 0; c < votes.GetBinsX(); ++c) EXPECT_GE(*votes.At(c, row), 1u) << c;
}

TEST_F(PrepDataScene, VotingTableLayout) {
  CModelSetup setup = TwoChains();
  setup.chains[0].segments[0].corner = -0.5;
  // The axis reaches 5 beyond the feature lengths: 1 - 5 = -4 is cut to 0 at the low end, and 10 +
  // 5 = 15 is the high end.
  setup.chains[0].segments[0].length = 1.0;  // the length axis would start below 0
  setup.chains[1].segments[1].state = 1;     // not in the mask
  Add(setup);
  CModelPrepData& d = Build();
  EXPECT_EQ(d.GetLengthScale(), 1.0);
  const CBinGrid2D& votes = d.VoteGrid(0);
  EXPECT_DOUBLE_EQ(votes.GetMinX(), -0.5 - kSixteenDegrees);
  EXPECT_DOUBLE_EQ(votes.GetMaxX(), 0.5 + kSixteenDegrees);
  EXPECT_EQ(votes.GetMinY(), 0.0);
  EXPECT_DOUBLE_EQ(votes.GetMaxY(), 10.0 + 5.0);
  // The range is 1 + 2 x 0.279 = 1.559 wide, and 1.559 / 0.1396 = 11.16 rounds to 11 bins.
  EXPECT_EQ(votes.GetBinsX(), std::llround((1.0 + 2 * kSixteenDegrees) / kEightDegrees));
  EXPECT_EQ(votes.GetBinsY(), 3);  // 15 / 5
  EXPECT_TRUE(votes.IsPeriodicX());
  EXPECT_FALSE(votes.IsPeriodicY());
  const CBinGrid2D& mask = d.MaskGrid(0);
  EXPECT_EQ(mask.GetBinsX(), votes.GetBinsX());
  EXPECT_EQ(mask.GetBinsY(), votes.GetBinsY());
  EXPECT_EQ(mask.GetMinX(), votes.GetMinX());
  EXPECT_EQ(mask.GetMaxY(), votes.GetMaxY());
  EXPECT_GT(votes.GetTotal(), mask.GetTotal());  // one feature votes only in the grid
  // Direction bins of 8 degrees over the corner range.
  EXPECT_EQ(d.AngleFilterGrid().GetBinsY(), votes.GetBinsX());
  EXPECT_EQ(d.LengthFilterGrid().GetBinsX(), votes.GetBinsY());
  // Each feature voted into the pre-filter grids at its direction.
  EXPECT_TRUE(d.CountInAngleFilter(0, 0.5, 0.0));
  EXPECT_TRUE(d.CountInLengthFilter(0, 10.0, 0.0));
  // Every feature of this model points in direction 0, so direction 2 finds no vote although the
  // length matches.
  EXPECT_FALSE(d.CountInLengthFilter(0, 10.0, 2.0));
  EXPECT_FALSE(d.CountInAngleFilter(1, 0.5, 0.0));
  const std::int64_t row = votes.RowOf(10.0);
  const std::int64_t column = votes.ColumnOf(0.5);
  EXPECT_TRUE(d.MaskHasCount(0, 0, row, column));
  // The column count is one past the last valid column and has to answer false, as does the index
  // 1 in the next check.
  EXPECT_FALSE(d.MaskHasCount(0, 0, row, votes.GetBinsX()));
  EXPECT_FALSE(d.MaskHasCount(1, 0, row, column));
  // The histograms count over the same axes.
  EXPECT_EQ(d.LengthHistogram(0).GetBinCount(), votes.GetBinsY());
  EXPECT_EQ(d.AngleHistogram(0).GetBinCount(), votes.GetBinsX());
  EXPECT_TRUE(d.AngleHistogram(0).IsPeriodic());
  EXPECT_FALSE(d.LengthHistogram(0).IsPeriodic());
}

TEST_F(PrepDataScene, WideAngleSearchBinsDirectionsByTurns) {
  settings.SetAngleRange(true);
  CModelSetup setup = TwoChains();
  setup.deltaNeg = 1.5;
  setup.deltaPos = 1.5;  // 3 rad > 164 degrees
  setup.chains[0].segments[0].openStart = true;
  Add(setup);
  CModelPrepData& d = Build();
  EXPECT_GT(d.GetWidestAngleRange(), 2.862339973270693);
  // A search wider than 2.862 rad, here 1.5 + 1.5 = 3, gives the direction axis a single bin
  // covering the full turn.
  EXPECT_EQ(d.AngleFilterGrid().GetBinsY(), 1);  // round(2 pi / 2 pi)
  EXPECT_EQ(d.LengthFilterGrid().GetBinsY(), 1);
  // Zero direction width: the votes cover exactly the one direction bin.
  EXPECT_TRUE(d.CountInLengthFilter(0, 10.0, 0.0));
}

TEST_F(PrepDataScene, LengthScaleWithScaleSearch) {
  struct Case {
    bool scaleRange;
    bool allOpen;
    double expected;
  };
  for (const Case& c : {Case{false, false, 1.0}, Case{true, false, 1.0 / 2.5}, Case{true, true, 1.0}}) {
    SCOPED_TRACE(c.expected);
    settings.SetScaleRange(c.scaleRange);
    CModelSetup setup = TwoChains();
    // The smallest neighbour length sets the scale: 2.5 is below the default 4, which gives 1 /
    // 2.5 = 0.4. When every start is open no neighbour length counts, and the scale stays 1.
    setup.chains[1].segments[1].neighbour = 2.5;
    for (CChainSetup& chain : setup.chains) {
      for (CSegmentSetup& p : chain.segments) p.openStart = c.allOpen;
    }
    // The old data was built over these lists and goes before they are emptied. The next model
    // then starts at index 0 again.
    data.reset();
    models.RemoveAll();
    sets.RemoveAll();
    records.RemoveAll();
    Add(setup);
    EXPECT_DOUBLE_EQ(Build().GetLengthScale(), c.expected);
  }
}

TEST_F(PrepDataScene, PrefilterSwitchGivesTheRecordsTheirLargestValues) {
  CModelSetup setup = TwoChains();
  setup.scale = 1.5;
  setup.chains[1].segments[1].length = 30.0;
  setup.chains[1].segments[0].turn = 0.75;
  Add(setup);
  Build();
  EXPECT_EQ(Record(0).largestFeatureLength, 0.0);
  settings.SetActiveEdgelsLimited(true);
  Build();
  // Lengths are scaled, 30 x 1.5 = 45, while the turn factor 0.75 is taken as it is.
  EXPECT_DOUBLE_EQ(Record(0).largestFeatureLength, 45.0);
  EXPECT_DOUBLE_EQ(Record(0).largestTurnFactor, 0.75);
}

TEST_F(PrepDataScene, ChainGroupsCountTheFeaturedSegments) {
  CModelSetup setup = TwoChains();
  setup.chains[1].segments.push_back(CSegmentSetup{});
  // The long chain now has three segments, two of them featured. Counting segments instead of
  // features would give 3.
  setup.chains[1].segments.back().featured = false;
  Add(setup);
  Build();
  EXPECT_EQ(Record(0).largestChainItemCount, 2);
  EXPECT_TRUE(Record(0).chainCorrespondences.IsEmpty());
  EXPECT_GE(Record(0).chainCorrespondences.GetCapacity(), 2);
  settings.SetCorrespondenceSwitch(false);
  // Clears the 2 left by the first build; otherwise a build that skips the record could not be
  // told from one that fills it.
  Record(0).largestChainItemCount = 0;
  Build();
  EXPECT_EQ(Record(0).largestChainItemCount, 0);
}

// ---- Chain correspondences of the global presearch -----------------------------------------------

TEST_F(PrepDataScene, CorrespondencesPerFeaturedChain) {
  settings.SetGlobalPresearch(true);
  CModelSetup setup;
  setup.scale = 2.0;
  CSegmentSetup first;
  first.length = 10.0;
  first.turn = 0.25;
  CSegmentSetup second;
  second.length = 6.0;
  second.turn = 0.5;
  CSegmentSetup bare;
  bare.featured = false;
  setup.chains = {CChainSetup{20.0, {bare}}, CChainSetup{30.0, {first}, true}, CChainSetup{40.0, {first, second}}};
  Add(setup);
  Build();
  const CModelSearchRecord& record = Record(0);
  // Each of the two featured chains gives a forward and a backward correspondence, stored in that
  // order, so pairs start at indexes 0 and 2. The position inside a correspondence still counts
  // the bare chain, which makes the first one 1.
  ASSERT_EQ(record.chainCorrespondences.GetSize(), 4);  // none for the first chain
  const CChainCorrespondence& f1 = *record.chainCorrespondences[0];
  const CChainCorrespondence& b1 = *record.chainCorrespondences[1];
  EXPECT_EQ(f1.recordCount, 1);
  EXPECT_EQ(b1.recordCount, 1);
  EXPECT_EQ(f1.closed, 1);
  EXPECT_EQ(f1.chainPosition, 1);
  EXPECT_EQ(f1.modelIndex, 0);
  const auto* a = static_cast<CModelFeature*>(f1.records[0]);
  const auto* b = static_cast<CModelFeature*>(b1.records[0]);
  // The feature stores the address of its correspondence as an integer, so the correspondence must
  // not move in memory once its features are linked.
  EXPECT_EQ(a->ownerCorrespondence, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&f1)));
  EXPECT_EQ(b->ownerCorrespondence, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&b1)));
  EXPECT_DOUBLE_EQ(a->filterLength, 20.0);
  EXPECT_DOUBLE_EQ(b->filterLength, 20.0);
  EXPECT_DOUBLE_EQ(a->filterExtent, 20.0 * 0.25);
  // The extent is the scaled length times the turn factor: 10 x 2 x 0.25 = 5 forward, and with the
  // halved reverse factor 20 x 0.125 = 2.5.
  EXPECT_DOUBLE_EQ(b->filterExtent, 20.0 * 0.125);
  EXPECT_DOUBLE_EQ(f1.largestTurnFactor, 0.25);

  // Two entries: the forward run in chain order, the backward one reversed.
  const CChainCorrespondence& f2 = *record.chainCorrespondences[2];
  const CChainCorrespondence& b2 = *record.chainCorrespondences[3];
  ASSERT_EQ(f2.recordCount, 2);
  ASSERT_EQ(b2.recordCount, 2);
  EXPECT_EQ(f2.closed, 0);
  EXPECT_DOUBLE_EQ(static_cast<CModelFeature*>(f2.records[0])->length, 10.0);
  // The features keep their unscaled lengths, 10 and 6; only the filter values and the record's
  // largest length carry the model scale of 2.
  EXPECT_DOUBLE_EQ(static_cast<CModelFeature*>(f2.records[1])->length, 6.0);
  EXPECT_DOUBLE_EQ(static_cast<CModelFeature*>(b2.records[0])->length, 6.0);
  EXPECT_DOUBLE_EQ(static_cast<CModelFeature*>(b2.records[1])->length, 10.0);
  EXPECT_DOUBLE_EQ(f2.largestTurnFactor, 0.5);
  EXPECT_DOUBLE_EQ(record.largestFeatureLength, 20.0);
  EXPECT_DOUBLE_EQ(record.largestTurnFactor, 0.5);
}

TEST_F(PrepDataScene, NoFeaturedChainGivesNoCorrespondences) {
  settings.SetGlobalPresearch(true);
  CModelSetup setup;
  CSegmentSetup bare;
  bare.featured = false;
  setup.chains = {CChainSetup{20.0, {bare}}, CChainSetup{25.0, {}}};
  Add(setup);
  // The value set beforehand shows that the build resets the record even when no chain has
  // features.
  Record(0).largestFeatureLength = 7.0;
  Build();
  EXPECT_TRUE(Record(0).chainCorrespondences.IsEmpty());
  EXPECT_EQ(Record(0).largestFeatureLength, 0.0);
  EXPECT_EQ(Record(0).largestTurnFactor, 0.0);
}

}  // namespace
