// The target chain selection by length: the decision of one length bin against a table of model
// bins (and against the form that visits every model bin of the range), the selection switch
// without context data, and the admission of postponed chains near a later occurrence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <deque>
#include <memory>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "models/geo_model.h"
#include "matching/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "matching/length_bin_selection.h"
#include "matching/chain_matcher.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

using length_selection::DecideBin;

// Model bins from a table: bin k of the combined histogram covers [k, k + 1) of v.
struct CTableBins {
  std::vector<double> counts;
  std::vector<std::uint32_t> markers;
  std::vector<std::vector<std::int64_t>> features;  // [bin][model]
  std::int64_t lowLimit = 0;
  double markedLimit = length_selection::kMarkedDensityLimit;
  double low = 1.0;
  double high = 1.0;

  std::int64_t BinOf(double v) const {
    if (!(v == v)) return std::numeric_limits<std::int32_t>::min();
    const double f = std::floor(v);
    if (f >= 2147483647.0) return 2147483647;
    if (f <= -2147483648.0) return -2147483648LL;
    return static_cast<std::int64_t>(f);
  }
  std::int64_t BinCount() const { return static_cast<std::int64_t>(counts.size()); }
  bool Inside(std::int64_t k) const { return k >= 0 && k < BinCount(); }
  double Count(std::int64_t k) const { return counts.at(static_cast<std::size_t>(k)); }
  std::uint32_t Marker(std::int64_t k) const { return Inside(k) ? markers.at(static_cast<std::size_t>(k)) : 0; }
  std::int64_t ModelCount(std::int64_t k, std::int64_t m) const {
    return Inside(k) ? features.at(static_cast<std::size_t>(k)).at(static_cast<std::size_t>(m)) : 0;
  }
  std::int64_t LowLimitIndex() const { return lowLimit; }
  double MarkedLimit() const { return markedLimit; }
  double ScaleLow() const { return low; }
  double ScaleHigh() const { return high; }
};

// The decision as it reads when every model bin k0..kz is visited (bounded ranges only).
bool DecideEveryBin(double t, double length, const CTableBins& model, CGrowArray<std::int64_t>& quota,
                    bool& quotasIntact) {
  const std::int64_t k1 = model.BinOf(length / model.high);
  const std::int64_t k2 = model.BinOf(length / model.low);
  const std::int64_t k0 = std::min(k1, k2);
  const std::int64_t kz = std::max(k1, k2);
  bool acceptable = true;
  std::uint32_t maxMarker = 0;
  for (std::int64_t k = k0; k <= kz; ++k) {
    double m = 0.0;
    std::uint32_t marker = 0;
    double emptyLimit = 50.0;
    if (model.Inside(k)) {
      m = model.Count(k);
      marker = model.Marker(k);
    } else if (k >= model.lowLimit) {
      emptyLimit = 100.0;
    }
    maxMarker = std::max(maxMarker, marker);
    if (m == 0.0) {
      acceptable = acceptable && t <= emptyLimit;
    } else {
      acceptable = acceptable && t * t / m <= (marker == 0 ? 1225.0 : model.markedLimit);
    }
  }
  if (maxMarker != 2) return acceptable;
  if (!quotasIntact || acceptable) return true;
  for (std::int64_t i = 0; i < quota.GetSize(); ++i) {
    for (std::int64_t k = k0; k <= kz; ++k) {
      if (quota[i] < model.ModelCount(k, i)) return true;
    }
  }
  for (std::int64_t i = 0; i < quota.GetSize(); ++i) {
    for (std::int64_t k = k0; k <= kz; ++k) {
      quota[i] -= model.ModelCount(k, i);
      if (quota[i] == 0) quotasIntact = false;
    }
  }
  return false;
}

// Four model bins: 0 empty, 1 plain (count 4), 2 and 3 marked with score-phase features of two
// models.
CTableBins FourBins() {
  CTableBins bins;
  bins.counts = {0.0, 4.0, 9.0, 1.0};
  bins.markers = {0, 0, 2, 2};
  bins.features = {{0, 0}, {0, 0}, {2, 1}, {1, 0}};
  bins.lowLimit = 2;
  return bins;
}

TEST(LengthBinSelection, LimitsOfEmptyPlainAndMarkedBins) {
  struct Case {
    const char* what;
    double t;
    double length;
    double low;
    double high;
    bool selected;
  };
  const Case cases[] = {
      {"empty model bin, 50 chains", 50.0, 0.5, 1.0, 1.0, true},
      {"empty model bin, 51 chains", 51.0, 0.5, 1.0, 1.0, false},
      {"outside below the low limit, 50", 50.0, -3.5, 1.0, 1.0, true},
      {"outside below the low limit, 51", 51.0, -3.5, 1.0, 1.0, false},
      {"outside at or above the low limit, 100", 100.0, 6.5, 1.0, 1.0, true},
      {"outside at or above the low limit, 101", 101.0, 6.5, 1.0, 1.0, false},
      {"plain bin: t^2 / m = 1225", 70.0, 1.5, 1.0, 1.0, true},
      {"plain bin: above 1225", 71.0, 1.5, 1.0, 1.0, false},
      {"marked bin within 100^2", 300.0, 2.5, 1.0, 1.0, true},
      {"range over bins 0 and 1: the empty one limits", 60.0, 1.5, 1.0, 3.0, false},
  };
  for (const Case& c : cases) {
    CTableBins bins = FourBins();
    bins.low = c.low;
    bins.high = c.high;
    CGrowArray<std::int64_t> quota(2, 10);
    bool intact = true;
    EXPECT_EQ(DecideBin(c.t, c.length, bins, quota, intact), c.selected) << c.what;
  }
}

TEST(LengthBinSelection, MarkedBinsAreHeldBackWhileTheQuotasCoverThem) {
  // Bin 3 (marker 2, count 1): 150 chains are far too dense, so the quotas decide.
  CTableBins bins = FourBins();
  CGrowArray<std::int64_t> quota(2, 0);
  quota[0] = 3;
  quota[1] = 5;
  bool intact = true;
  EXPECT_FALSE(DecideBin(150.0, 3.5, bins, quota, intact));
  EXPECT_EQ(quota[0], 2);
  EXPECT_TRUE(intact);
  EXPECT_FALSE(DecideBin(150.0, 3.5, bins, quota, intact));
  EXPECT_FALSE(DecideBin(150.0, 3.5, bins, quota, intact));
  EXPECT_EQ(quota[0], 0);
  EXPECT_FALSE(intact) << "a quota reached exactly 0";
  EXPECT_TRUE(DecideBin(150.0, 3.5, bins, quota, intact)) << "later marked bins are selected";

  // A quota short of the bin's features selects it at once.
  CGrowArray<std::int64_t> small(2, 5);
  small[0] = 1;
  intact = true;
  EXPECT_TRUE(DecideBin(400.0, 2.5, bins, small, intact));  // model 0 has 2 features there
  EXPECT_EQ(small[0], 1);
}

TEST(LengthBinSelection, OnlyRepresentativeOutsideBinsAreVisited) {
  // Bounded ranges, both forms, over a sequence of bins that shares the quotas.
  const double lengths[] = {-4.5, -0.5, 0.5, 1.5, 2.5, 3.5, 5.5, 9.5};
  const double pairs[][2] = {{1.0, 1.0}, {0.5, 1.0}, {0.25, 2.0}, {-1.0, 1.0}, {0.9, 1.6}};
  const double counts[] = {3.0, 40.0, 55.0, 80.0, 120.0};
  for (const auto& pair : pairs) {
    for (const double t : counts) {
      CTableBins bins = FourBins();
      bins.low = pair[0];
      bins.high = pair[1];
      CGrowArray<std::int64_t> quotaA(2, 4);
      CGrowArray<std::int64_t> quotaB(2, 4);
      bool intactA = true;
      bool intactB = true;
      for (const double length : lengths) {
        const bool a = DecideBin(t, length, bins, quotaA, intactA);
        const bool b = DecideEveryBin(t, length, bins, quotaB, intactB);
        EXPECT_EQ(a, b) << pair[0] << " " << pair[1] << " t " << t << " length " << length;
        EXPECT_EQ(quotaA[0], quotaB[0]);
        EXPECT_EQ(quotaA[1], quotaB[1]);
        EXPECT_EQ(intactA, intactB);
      }
    }
  }
}

TEST(LengthBinSelection, ScalePairWithLowEndZeroFinishesAtOnce) {
  CTableBins bins = FourBins();
  bins.low = 0.0;  // length / 0 is infinite: the range runs to the end of the 32-bit bins
  bins.high = 1.0;
  CGrowArray<std::int64_t> quota(2, 4);
  bool intact = true;
  EXPECT_TRUE(DecideBin(30.0, 2.5, bins, quota, intact));
  EXPECT_FALSE(DecideBin(101.0, 2.5, bins, quota, intact));  // too dense for bin 3, the quotas hold it
  bins.low = -1.0;
  EXPECT_TRUE(DecideBin(30.0, 2.5, bins, quota, intact));
}

// ---- On a prepared target --------------------------------------------------------------------

class LengthSelection : public zkeltest::HostTest {};

TEST_F(LengthSelection, WithoutContextDataOrWithTheSwitchOffEveryChainMatches) {
  zkeltest::FindScene scene;
  CTargetEdgeSet set;
  set.Bind(&scene.settings, nullptr, nullptr);
  ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
  for (const bool byLength : {false, true}) {
    set.SelectMatchingChains(byLength);
    ASSERT_EQ(set.selectedChains.GetSize(), set.allChains.GetSize());
    for (std::int64_t i = 0; i < set.allChains.GetSize(); ++i) EXPECT_EQ(set.selectedChains[i], set.allChains[i]);
    EXPECT_TRUE(set.pendingChains.IsEmpty());
  }
}

TEST_F(LengthSelection, PostponedChainsJoinWhenABoxTouchesThem) {
  zkeltest::FindScene scene;
  CTargetEdgeSet set;
  set.Bind(&scene.settings, nullptr, nullptr);
  ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
  ASSERT_GE(set.allChains.GetSize(), 2);
  // Postpone every chain but the first as a selection would, then prepare the rest again.
  CEdgeChain* kept = set.allChains[0];
  CEdgeChain* waiting = set.allChains[1];
  set.selectedChains.SetSize(0);
  set.selectedChains.Append(kept);
  for (std::int64_t i = 1; i < set.allChains.GetSize(); ++i) set.pendingChains.AppendPayload(set.allChains[i]);
  CGrowArray<std::int64_t> counts;
  set.segmenter.Reset(new CChainSegmenter(0.25));
  RunParallelEvaluation(*set.segmenter, set.selectedChains, counts, false);
  set.featureList.Reset(new CEdgeSegmentList);
  set.segmenter->TakeSegments(*set.featureList);
  set.GroupFeaturesByChain(set.selectedChains, counts);
  set.chainMatcher.reset();
  set.EnsureChainMatcher(set.selectedChains, 4.0);
  const std::int64_t featuresBefore = set.featureList->GetCount();
  const std::int64_t pendingBefore = set.pendingChains.GetCount();

  // A point of the waiting chain finds nothing of it while it waits.
  const CPoint2D probe = waiting->points[waiting->GetPointCount() / 2];
  const std::uint8_t code = waiting->directionCodes[waiting->GetPointCount() / 2];
  CEdgeChain* found = nullptr;
  std::int64_t index = 0;
  double distance = 0.0;
  const bool before = set.chainMatcher->FindNearestPoint(probe.x, probe.y, 1.0, code, 3, found, index, distance);
  EXPECT_FALSE(before && found == waiting);

  // A box far from every chain admits nothing; one that touches the waiting chain's box only at
  // its right edge admits it.
  const std::int64_t far[4] = {100000, 100000, 100001, 100001};
  set.UpdateCorrespondences(far);
  EXPECT_EQ(set.pendingChains.GetCount(), pendingBefore);
  const auto right = static_cast<std::int64_t>(std::ceil(waiting->maxX));
  waiting->maxX = static_cast<double>(right);  // the box edge lies exactly on the chain's box
  const std::int64_t edge[4] = {right, static_cast<std::int64_t>(std::floor(waiting->minY)), right + 5,
                                static_cast<std::int64_t>(std::ceil(waiting->maxY))};
  set.UpdateCorrespondences(edge);
  ASSERT_LT(set.pendingChains.GetCount(), pendingBefore);
  bool admitted = false;
  for (const CEdgeChain* c : set.selectedChains) admitted = admitted || c == waiting;
  EXPECT_TRUE(admitted);
  EXPECT_FALSE(set.chainSegments[waiting->chainIndex].IsEmpty());
  for (std::int64_t i = 0; i < set.featureList->GetCount(); ++i) EXPECT_EQ((*set.featureList)[i]->index, i);
  EXPECT_GT(set.featureList->GetCount(), featuresBefore);
  // Chains never collected stay pending.
  std::int64_t stillWaiting = 0;
  for (const CEdgeChain* c : set.allChains) {
    bool pending = false;
    CPtrList<CEdgeChain>::Position p = set.pendingChains.MakePosition();
    for (bool more = set.pendingChains.MoveToFirst(p); more; more = set.pendingChains.MoveNext(p)) {
      pending = pending || set.pendingChains.PayloadAt(p) == c;
    }
    stillWaiting += pending ? 1 : 0;
  }
  EXPECT_EQ(stillWaiting, set.pendingChains.GetCount());
  // The point match on its pieces now succeeds.
  found = nullptr;
  EXPECT_TRUE(set.chainMatcher->FindNearestPoint(probe.x, probe.y, 1.0, code, 3, found, index, distance));
  EXPECT_EQ(found, waiting);
}

// One model of one chain of length 20 with one piece selected in the score phase, and a target
// of chains whose lengths the test chooses, bound to the model's preprocessing data.
class LengthSelectionData : public zkeltest::HostTest {
 protected:
  class CPlainModel final : public CGeoModel {
   public:
    CGeoModel* Clone() const override { return nullptr; }
  };

  void SetUp() override {
    zkeltest::HostTest::SetUp();
    const CSizeStatistics statistics = {0.0, 0.0, 2.0, 2.0, 1.0, 100.0};  // length bins 8 wide
    settings.SetSizeStatistics(statistics);
    settings.SetAngleRange(false);
    settings.SetScaleRange(false);
    model.SetNominalScale(1.0);
    model.SetNumberOfOccurrences(1);
    models.AppendPayload(&model);
    CModelEdgeSet& set = sets.AddNew()->payload;
    CModelSearchRecord& record = records.AddNew()->payload;
    record.modelIndex = 0;
    record.modelLength = 100.0;
    record.tolerance = 2.0;
    modelChain.points.Append({0.0, 0.0});
    modelChain.points.Append({1.0, 0.0});
    modelChain.length = 20.0;
    modelChain.closed = 0;
    modelChain.chainIndex = 0;
    set.allChains.Append(&modelChain);
    set.chainSegments.SetSize(1);
    piece = std::make_unique<CEdgeSegment>(&modelChain);
    piece->index = 0;
    set.chainSegments[0].Append(piece.get());
    set.featurePairs.SetSize(1);
    vertex.neighbourLength = 4.0;
    for (CModelFeature& f : features) {
      f.startVertex = &vertex;
      f.cornerAngle = 0.5;
      f.length = 10.0;
      f.voteLength = 10.0;
      f.turnFactor = 0.25;
      set.featurePairs[0].Append(&f);
    }
    features[0].state = 2;
    set.SelectionOrder().Append(&features[0]);
    data = std::make_unique<CModelPrepData>(settings, models, records, sets);
  }
  void TearDown() override {
    data.reset();
    CModelEdgeSet& set = sets.GetFirst()->payload;
    set.featurePairs.SetSize(0);
    set.SelectionOrder().SetSize(0);
    zkeltest::HostTest::TearDown();
  }

  // count target chains of the length, bound to the data; the selection then runs.
  void Select(CTargetEdgeSet& target, std::int64_t count, double length) {
    target.Bind(&settings, &models, data.get());
    target.BindLengthTables(data.get());
    for (std::int64_t i = 0; i < count; ++i) {
      CEdgeChain& chain = targetChains.emplace_back();
      chain.length = length;
      target.allChains.Append(&chain);
    }
    target.SelectMatchingChains(true);
  }

  CGeoSearchSettings settings{zor::kDefaultSystem};
  CPlainModel model;
  CModelPrepData::CModelPtrList models;
  CModelPrepData::CSearchRecordList records;
  CModelPrepData::CEdgeSetList sets;
  CEdgeChain modelChain;
  std::unique_ptr<CEdgeSegment> piece;
  CSegmentEntry vertex;
  CModelFeature features[2];
  std::unique_ptr<CModelPrepData> data;
  std::deque<CEdgeChain> targetChains;
};

TEST_F(LengthSelectionData, BinsBeyondTheModelsAreHeldBackAboveTheirLimit) {
  // Target chains of length 200 match no model length at the fixed scale: their model bins lie
  // beyond the combined histogram, at or above its low-limit index, where 100 chains may pass.
  struct Case {
    std::int64_t count;
    bool selected;
  };
  for (const Case c : {Case{100, true}, Case{101, false}}) {
    CTargetEdgeSet target;
    Select(target, c.count, 200.0);
    EXPECT_EQ(target.selectedChains.GetSize(), c.selected ? c.count : 0) << c.count;
    EXPECT_EQ(target.pendingChains.GetCount(), c.selected ? 0 : c.count) << c.count;
    ASSERT_EQ(data->DeferredLengths().GetSize(), c.selected ? 0 : 1) << "a held-back bin defers its centre";
    if (!c.selected) {
      EXPECT_NEAR(data->DeferredLengths()[0], 200.0, 1e-6);
    }
  }
  // Chains of the model's own length pass the density test of its marked bin.
  CTargetEdgeSet target;
  Select(target, 60, 20.0);
  EXPECT_EQ(target.selectedChains.GetSize(), 60);
  EXPECT_TRUE(target.pendingChains.IsEmpty());
}

}  // namespace
