// The global presearch's record weighting: target chains of segment records scored against model
// chains of features, the scores gathered by their shift along the chains (folded for closed
// chains), and the weights relative to the best record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_correspondence.h"
#include "find/candidate_stage.h"
#include "find/feature_pair_score.h"
#include "find/search_target_record.h"
#include "matching/segment_record.h"
#include "find/vote_weighting.h"
#include "matching/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"
#include "zor/settings.h"

namespace {

// One piece as both sides describe it: its length and its corner angle.
struct CPiece {
  double length;
  double angle;
};

// Eight pieces of which only equal ones pair: neighbours in length differ by a factor of two and
// in angle by a radian, farther ones by at least a factor of four.
std::vector<CPiece> EightPieces() {
  std::vector<CPiece> pieces;
  for (int k = 0; k < 8; ++k) pieces.push_back({10.0 * std::pow(2.0, k), k % 2 == 0 ? 0.2 : 1.2});
  return pieces;
}

// A model with one chain of features and a target with chains of records, both built by hand.
class ChainWorld {
 public:
  explicit ChainWorld(double shiftFactor) : settings(zor::kDefaultSystem) {
    settings.SetChainShiftFactor(shiftFactor);
    target.Bind(&settings, nullptr, &prep);
    search.modelIndex = 0;
    search.tolerance = 2.0;
    search.largestTurnFactor = 1.0;
  }

  void SetModelChain(const std::vector<CPiece>& pieces, bool closed) {
    auto chain = std::make_unique<CChainCorrespondence>();
    for (const CPiece& p : pieces) {
      features.push_back(std::make_unique<CModelFeature>());
      CModelFeature& f = *features.back();
      f.cornerAngle = p.angle;
      f.length = p.length;
      f.filterLength = p.length;
      f.turnFactor = SegmentTurnFactor(p.angle);
      f.valid = 1;
      chain->AddRecord(&f);
      search.largestFeatureLength = std::fmax(search.largestFeatureLength, p.length);
    }
    chain->closed = closed ? 1 : 0;
    search.chainCorrespondences.Append(chain.release());
  }

  // The target's chains; every record gets one model weight.
  void SetTargetChains(const std::vector<std::vector<CPiece>>& chains, const std::vector<bool>& closed) {
    std::int64_t total = 0;
    for (const auto& c : chains) total += static_cast<std::int64_t>(c.size());
    CFindModelRecordArray& items = *target.modelRecords;
    items.SetSize(total);
    std::int64_t next = 0;
    for (std::size_t c = 0; c < chains.size(); ++c) {
      auto* chain = new CChainCorrespondence;
      chain->closed = closed[c] ? 1 : 0;
      for (const CPiece& p : chains[c]) {
        CSegmentRecord& r = items[next++];
        r.SetAngle(p.angle);
        r.length = p.length;
        r.filterLength = p.length;
        r.valid = 1;
        r.currentModel = &target.currentModel;
        r.ResetWeights(1);
        chain->AddRecord(&r);
      }
      target.correspondences.Append(chain);
    }
    target.activeRecordCounts.SetSize(1);
    target.activeRecordCounts[0] = total;
    target.currentModel = 0;
  }

  std::int64_t Weight(std::int64_t i) { return (*target.modelRecords)[i].WeightForModel(0); }

  CGeoSearchSettings settings;
  CModelPrepData prep;
  CTargetEdgeSet target;
  CModelSearchRecord search;
  std::vector<std::unique_ptr<CModelFeature>> features;
};

// A piece paired with itself scores its length factor: r = 1, no angle difference and a full
// turn factor leave (0.9 length / largest length + 0.1).
double SelfScore(double length, double largest) { return 0.9 * length / largest + 0.1; }

class ChainWeightingTest : public zkeltest::HostTest {};

TEST_F(ChainWeightingTest, WithoutShiftFactorEveryRecordTakesItsBestPairRelativeToTheBest) {
  // The model's eight pieces; the target: the same eight in one chain, then single records that
  // match none (a piece under a third of the shortest), one turned by 74.5 degrees (inside the 80 degrees five
  // widest angle tolerances allow) and one by 86 degrees (outside).
  const std::vector<CPiece> pieces = EightPieces();
  ChainWorld world(0.0);
  world.SetModelChain(pieces, false);
  const CPiece turnedIn{pieces[3].length, pieces[3].angle + 1.3};
  const CPiece turnedOut{pieces[3].length, pieces[3].angle + 1.5};
  world.SetTargetChains({pieces, {{3.0, pieces[0].angle}}, {turnedIn}, {turnedOut}},
                        {false, false, false, false});
  WeightRecordsByChains(world.target, world.search);

  // Each of the eight against its own feature: the self score, relative to the longest one's.
  const double largest = pieces.back().length;
  PairScoreCallback callback;
  const CPairScoreSettings strict;
  callback.Init(&strict);
  const auto score = [&](std::int64_t i) {
    return ComputeFeaturePairScore(callback, ScoredFeatureOf((*world.target.modelRecords)[i]),
                                   ScoredFeatureOf(*world.features[static_cast<std::size_t>(i)]), 1.0 / largest,
                                   1.0, 0.5);
  };
  for (std::int64_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(score(i), SelfScore(pieces[i].length, largest), 1e-12) << i;
    EXPECT_EQ(world.Weight(i), static_cast<std::int64_t>(std::trunc(100.0 * score(i) / score(7)))) << i;
  }
  EXPECT_EQ(world.Weight(8), 0) << "no partner";
  EXPECT_GT(world.Weight(9), 0) << "74.5 degrees apart";
  EXPECT_LT(world.Weight(9), world.Weight(3));
  EXPECT_EQ(world.Weight(10), 0) << "86 degrees apart";
  EXPECT_EQ(world.target.activeRecordCounts[0], 9);

  // The record's slot: its positive records, heaviest first.
  CGrowArray<CSegmentRecord*> slot;
  CollectWeightedRecords(world.target, world.target.modelRecords->GetData(), 11, slot, 0);
  ASSERT_EQ(slot.GetSize(), 9);
  EXPECT_EQ(slot[0], &(*world.target.modelRecords)[7]);
  EXPECT_EQ(world.Weight(7), 100);
}

TEST_F(ChainWeightingTest, ShiftFactorFavoursRecordsAlongAMatchingChain) {
  // The model's eight pieces against the same chain and against a lone copy of its first piece:
  // with a shift factor the chain's run of pairs at one shift lifts the chain's copy above the lone
  // one, and the scale of the best record follows the factor.
  struct Case {
    double factor;
    std::int64_t best;
    bool chainFirst;
  };
  const Case cases[] = {{0.0, 100, false}, {0.5, 100, true}, {0.75, 1000, true}};
  const std::vector<CPiece> pieces = EightPieces();
  for (const Case& c : cases) {
    ChainWorld world(c.factor);
    world.SetModelChain(pieces, false);
    world.SetTargetChains({pieces, {pieces[0]}}, {false, false});
    WeightRecordsByChains(world.target, world.search);
    EXPECT_EQ(world.Weight(7), c.best) << c.factor;
    if (c.chainFirst) {
      EXPECT_GT(world.Weight(0), world.Weight(8)) << c.factor;
    } else {
      EXPECT_EQ(world.Weight(0), world.Weight(8)) << c.factor;
    }
    EXPECT_GT(world.Weight(8), 0) << c.factor;
    EXPECT_EQ(world.target.activeRecordCounts[0], 9) << c.factor;
  }
}

TEST_F(ChainWeightingTest, ClosedChainsFoldTheirShifts) {
  // Bins 3 to 6 move one period (3) up; bins 4 and 5 take in the bins one period above them.
  double histogram[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  FoldShiftHistogram(histogram, 4, 3);
  const double folded[9] = {1, 0, 0, 0, 15, 18, 11, 0, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(histogram[k], folded[k]) << k;

  // A target chain that starts two pieces later than the model's: open, its pairs fall at two
  // shifts six apart; closed, the fold joins them and the chain's records gain on a lone copy of
  // the model's first piece, whose single pair is the same either way.
  const std::vector<CPiece> pieces = EightPieces();
  std::vector<CPiece> turned(pieces.begin() + 2, pieces.end());
  turned.push_back(pieces[0]);
  turned.push_back(pieces[1]);
  std::int64_t lone[2] = {0, 0};
  std::int64_t chain[2][8] = {};
  for (const bool closed : {false, true}) {
    ChainWorld world(0.75);
    world.SetModelChain(pieces, closed);
    world.SetTargetChains({turned, {pieces[0]}}, {closed, false});
    WeightRecordsByChains(world.target, world.search);
    lone[closed] = world.Weight(8);
    for (std::int64_t i = 0; i < 8; ++i) chain[closed][i] = world.Weight(i);
    EXPECT_EQ(world.Weight(5), 1000) << closed;  // the longest piece
  }
  EXPECT_LT(lone[1], lone[0]);
  for (std::int64_t i = 0; i < 8; ++i) EXPECT_EQ(chain[1][i], chain[0][i]) << i;
}

TEST_F(ChainWeightingTest, NoPairingPieceLeavesEveryWeightAtZero) {
  ChainWorld world(0.5);
  world.SetModelChain({{10.0, 0.2}}, false);
  world.SetTargetChains({{{100.0, 0.2}, {200.0, 1.0}}}, {false});
  WeightRecordsByChains(world.target, world.search);
  EXPECT_EQ(world.Weight(0), 0);
  EXPECT_EQ(world.Weight(1), 0);
  EXPECT_EQ(world.target.activeRecordCounts[0], 0);
}

// The pair score reads, of a record and of a model feature: the filter length as the length, the
// model's turn factor as the weight, the corner angle as the angle, and no angle tolerance of its
// own, so that every pair takes the widest 16 degrees whatever the record tolerance: a strong
// length match (ratio 0.9 or more) pairs up to 80 degrees apart, a weak one up to 32. A reference
// pair (a piece of 40 against itself) sets the scale; the probe's model piece has a filter length
// of 20, a plain length 1.5 times that (as a model preprocessed at scale 1.5 keeps it) and a turn
// factor of its own, the probe record a filter length 20 + deviation.
TEST_F(ChainWeightingTest, PairsReadFilterLengthTurnFactorAndCornerAngleWithTheWidestTolerance) {
  constexpr double kDegree = 3.141592653589793 / 180.0;
  constexpr double kReferenceAngle = 0.2;
  constexpr double kProbeAngle = 1.2;
  constexpr double kProbeTurnFactor = 0.6;
  struct Case {
    double deviation;  // of the record's filter length
    double gapDegrees;
    bool weighted;
  };
  const Case cases[] = {
      {0.0, 0.0, true},   {0.0, 78.0, true},  {0.0, 82.0, false},   // ratio 1
      {2.0, 78.0, true},  {2.0, 82.0, false},                       // ratio 20 / 22: strong
      {-3.0, 30.0, true}, {-3.0, 34.0, false}, {-3.0, 78.0, false},  // ratio 17 / 20: weak
  };
  for (const double tolerance : {2.0, 1.0, 0.5, 0.25}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << ", deviation " << c.deviation << ", "
                                      << c.gapDegrees << " degrees");
      ChainWorld world(0.0);
      world.search.tolerance = tolerance;
      world.SetModelChain({{40.0, kReferenceAngle}, {20.0, kProbeAngle}}, false);
      CModelFeature& probe = *world.features[1];
      probe.length = 1.5 * probe.filterLength;
      probe.turnFactor = kProbeTurnFactor;
      world.search.largestFeatureLength = 40.0;
      const double recordAngle = kProbeAngle + c.gapDegrees * kDegree;
      world.SetTargetChains({{{40.0, kReferenceAngle}, {20.0 + c.deviation, recordAngle}}}, {false});
      (*world.target.modelRecords)[1].length = 20.0;  // the plain length would match exactly
      WeightRecordsByChains(world.target, world.search);

      // The scores as read: both sides' filter lengths, the model's turn factor, the corner angles.
      PairScoreCallback callback;
      const CPairScoreSettings strict;
      callback.Init(&strict);
      const auto pair = [&](double recordLength, double angle, double modelLength, double modelAngle,
                            double turnFactor) {
        return ComputeFeaturePairScore(callback, {angle, 0.0, recordLength, 0.0, 1},
                                       {modelAngle, 0.0, modelLength, turnFactor, 1}, 1.0 / 40.0, 1.0, 1.0 / tolerance);
      };
      const double reference = pair(40.0, kReferenceAngle, 40.0, kReferenceAngle, world.features[0]->turnFactor);
      const double score = pair(20.0 + c.deviation, recordAngle, 20.0, kProbeAngle, kProbeTurnFactor);
      EXPECT_EQ(world.Weight(0), 100);
      EXPECT_EQ(world.Weight(1), static_cast<std::int64_t>(std::trunc(100.0 * score / reference)));
      EXPECT_EQ(world.Weight(1) > 0, c.weighted);
    }
  }
}

}  // namespace

// A slot's records heaviest first with ties in record order, as a stable sort of the records
// themselves gives them: random weights of two models.
TEST(CollectedRecordOrder, RandomWeightsAgainstAStableSortOfTheRecords) {
  std::mt19937_64 random(108);
  for (int trial = 0; trial < 40; ++trial) {
    const std::int64_t n = 1 + static_cast<std::int64_t>(random() % 900);
    // Few distinct weights (many ties), a million, or weights across 62 bits.
    const std::uint64_t ranges[] = {5, 1u << 20, std::uint64_t{1} << 62};
    const std::uint64_t range = ranges[trial % 3];
    CTargetEdgeSet target;
    target.activeRecordCounts.SetSize(2);
    target.activeRecordCounts.Fill(n);
    CObjArray<CSegmentRecord> records(n);
    for (CSegmentRecord& r : records) {
      r.currentModel = &target.currentModel;
      r.ResetWeights(2);
      for (std::int64_t m = 0; m < 2; ++m) {
        target.currentModel = m;
        r.StoreWeight(static_cast<std::int64_t>(random() % range));
      }
    }
    for (std::int64_t m = 0; m < 2; ++m) {
      target.currentModel = m;
      std::vector<CSegmentRecord*> expected;
      for (CSegmentRecord& r : records) {
        if (r.WeightForCurrentModel() > 0) expected.push_back(&r);
      }
      std::stable_sort(expected.begin(), expected.end(), [](const CSegmentRecord* a, const CSegmentRecord* b) {
        return CompareRecordsForCurrentModel(a, b) < 0;
      });
      CGrowArray<CSegmentRecord*> slot;
      CollectWeightedRecords(target, records.GetData(), n, slot, m);
      ASSERT_EQ(slot.GetSize(), static_cast<std::int64_t>(expected.size())) << trial;
      for (std::int64_t i = 0; i < slot.GetSize(); ++i) {
        ASSERT_EQ(slot[i], expected[static_cast<std::size_t>(i)]) << trial << ", model " << m << ", place " << i;
      }
    }
  }
}
