// The corner feature selection of a model edge set: candidates from the set's pieces, their
// scores and the selection by score, similarity and coverage; the feature records; the feature
// part's clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "models/corner_feature_selection.h"
#include "models/coverage_grid.h"
#include "models/geo_model.h"
#include "models/model_edge_set_ops.h"
#include "matching/model_feature.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2.0;

// A model whose weight image is a made-up identifier (never read) when asked for.
class CWeightedModel final : public CGeoModel {
 public:
  CGeoModel* Clone() const override { return nullptr; }
  zor::ZorId GetWeightMask() const override { return weighted ? 77 : 0; }
  bool weighted = false;
};

// One piece: its start and end vertex positions, the turn angle and neighbour length at each end,
// and the weight of its chain's points.
struct CPieceSpec {
  double x0, y0, x1, y1;
  double startAngle = 0.0;
  double startNeighbour = 0.0;
  double endAngle = 0.0;
  double endNeighbour = 0.0;
  std::int8_t weight = 1;
};

// A model edge set whose feature list holds one straight piece per spec (each cut from its own
// chain), with the segment table's vertices as the specs give them.
class CornerScene : public zkeltest::HostTest {
 protected:
  void Build(const std::vector<CPieceSpec>& pieces, bool weightRuns = false) {
    set.ResetForModel();
    set.model = &model;
    set.settings = &settings;
    auto* segmenter = new CChainSegmenter(1.0);
    set.segmenter.Reset(segmenter);
    segmenter->PrepareSlots(1);
    for (const CPieceSpec& p : pieces) {
      auto chain = std::make_unique<CEdgeChain>();
      const double length = std::hypot(p.x1 - p.x0, p.y1 - p.y0);
      const std::int64_t n = 2 + static_cast<std::int64_t>(length);
      for (std::int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n - 1);
        // A chain of length 0 between coincident vertices still runs one pixel.
        chain->points.Append({p.x0 + t * (length > 0.0 ? p.x1 - p.x0 : 1.0), p.y0 + t * (p.y1 - p.y0)});
        chain->directionCodes.Append(0);
        chain->pointWeights.Append(p.weight);
      }
      chain->closed = 0;
      chain->closedFixed = 1;
      segmenter->SegmentChain(chain.get(), segmenter->GetSlot(0));
      segmenter->AppendSlotSegments(segmenter->GetSlot(0));
      chains.push_back(std::move(chain));
    }
    segmenter->FinishSegments(0, weightRuns);
    set.featureList.Reset(new CEdgeSegmentList);
    segmenter->TakeSegments(*set.featureList);
    ASSERT_EQ(set.featureList->GetCount(), static_cast<std::int64_t>(pieces.size()));

    const std::int64_t count = static_cast<std::int64_t>(pieces.size());
    set.segmentTable.Reset(new CSegmentTable);
    set.segmentTable->SetSize(2 * count);
    set.featureJunctions.SetSize(count);
    for (std::int64_t i = 0; i < count; ++i) {
      const CPieceSpec& p = pieces[static_cast<std::size_t>(i)];
      CSegmentEntry& end = (*set.segmentTable)[2 * i];
      CSegmentEntry& start = (*set.segmentTable)[2 * i + 1];
      end.junctionX = p.x1;
      end.junctionY = p.y1;
      end.angle = p.endAngle;
      end.neighbourLength = p.endNeighbour;
      start.junctionX = p.x0;
      start.junctionY = p.y0;
      start.angle = p.startAngle;
      start.neighbourLength = p.startNeighbour;
      end.index = 2 * i;
      start.index = 2 * i + 1;
      set.featureJunctions[i].entry[0] = &end;
      set.featureJunctions[i].entry[1] = &start;
    }
  }

  void Select() {
    set.ClearFeaturePart();
    SelectCornerFeatures(set, record);
  }

  std::vector<CModelFeature*> Features(const CPtrList<CModelFeature>& list) const {
    std::vector<CModelFeature*> features;
    for (auto* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) features.push_back(node->payload);
    return features;
  }

  void SetUp() override {
    zkeltest::HostTest::SetUp();
    record.SetModelLength(100.0);
    record.SetTolerance(2.0);
  }
  void TearDown() override {
    set.ResetForModel();  // features and pieces go before the chains they point into
    chains.clear();
    zkeltest::HostTest::TearDown();
  }

  CWeightedModel model;
  CGeoSearchSettings settings{zor::kDefaultSystem};
  CModelSearchRecord record;
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  CModelEdgeSet set;
};

// Identical square corners: every vertex turns by 90 degrees with a neighbour of length 10.
std::vector<CPieceSpec> SquareCorners(std::int64_t count, double length) {
  std::vector<CPieceSpec> pieces;
  for (std::int64_t i = 0; i < count; ++i) {
    const double y = 3.0 * static_cast<double>(i);
    pieces.push_back({0.0, y, length, y, kHalfPi, 10.0, kHalfPi, 10.0});
  }
  return pieces;
}

TEST_F(CornerScene, NoPiecesGiveNoFeatureAndNoWarning) {
  Build({});
  Select();
  EXPECT_TRUE(set.candidateFeatures.IsEmpty());
  EXPECT_TRUE(set.selectedFeatures.IsEmpty());
  EXPECT_EQ(set.featurePairs.GetSize(), 0);
  EXPECT_EQ(model.GetWarnings().GetSize(), 0);
  // Without a segmenter at all, the same; and without a feature list.
  set.segmenter.Reset(nullptr);
  SelectCornerFeatures(set, record);
  EXPECT_EQ(model.GetWarnings().GetSize(), 0);
  set.featureList.Reset(nullptr);
  SelectCornerFeatures(set, record);
  EXPECT_EQ(model.GetWarnings().GetSize(), 0);
}

TEST_F(CornerScene, APieceGivesAForwardAndAReverseFeatureWithSwappedVertices) {
  Build({{10.0, 20.0, 40.0, 60.0, 1.0, 5.0, -0.5, 0.0}, {0.0, 0.0, 0.0, 0.0, 1.0, 5.0, 1.0, 5.0}});
  SelectCornerFeatures(set, record);
  ASSERT_EQ(set.featurePairs.GetSize(), 2);
  EXPECT_EQ(set.featurePairs[1].GetSize(), 0);  // the zero-length piece gives none
  ASSERT_EQ(set.featurePairs[0].GetSize(), 2);
  const CModelFeature& f = *set.featurePairs[0][0];
  const CModelFeature& r = *set.featurePairs[0][1];
  EXPECT_EQ(f.KindCode(), 6);
  EXPECT_EQ(f.startVertex, set.featureJunctions[0].entry[1]);
  EXPECT_EQ(f.endVertex, set.featureJunctions[0].entry[0]);
  EXPECT_EQ(r.startVertex, f.endVertex);
  EXPECT_EQ(r.endVertex, f.startVertex);

  EXPECT_DOUBLE_EQ(f.length, 50.0);
  EXPECT_DOUBLE_EQ(f.direction, std::atan2(40.0, 30.0));
  EXPECT_DOUBLE_EQ(f.ux, 0.6);
  EXPECT_DOUBLE_EQ(f.uy, 0.8);
  EXPECT_DOUBLE_EQ(f.alongOffset, -(0.6 * 10.0 + 0.8 * 20.0));
  EXPECT_DOUBLE_EQ(f.acrossOffset, 0.8 * 10.0 - 0.6 * 20.0);
  EXPECT_DOUBLE_EQ(f.flippedX, 0.6);
  EXPECT_DOUBLE_EQ(f.flippedY, -0.8);
  EXPECT_EQ(f.startX, 10.0);
  EXPECT_EQ(f.startY, 20.0);
  EXPECT_EQ(f.cornerAngle, 1.0);
  EXPECT_EQ(f.turnFactor, 1.0);  // cos(1) > 0
  EXPECT_EQ(f.openStart, 0);
  EXPECT_EQ(f.valid, 1);
  EXPECT_DOUBLE_EQ(f.lengthRatio, 10.0);
  EXPECT_DOUBLE_EQ(f.ratioDeviation, 9.0);
  EXPECT_DOUBLE_EQ(f.voteLength, 50.0);
  EXPECT_EQ(f.score, CornerFeatureScore(1.0, 50.0, 5.0));
  EXPECT_EQ(f.owner, &record);
  EXPECT_EQ(f.partnerIndex, -1);

  EXPECT_EQ(r.startX, 40.0);
  EXPECT_DOUBLE_EQ(r.ux, -0.6);
  EXPECT_EQ(r.openStart, 1);
  EXPECT_EQ(r.valid, 0);
  EXPECT_EQ(r.lengthRatio, 0.0);
  EXPECT_EQ(r.turnFactor, 1.0);  // cos(-0.5) > 0

  // Both are selected (the first by score); with a single cornered start the model is poor.
  EXPECT_EQ(set.selectedFeatures.GetCount(), 2);
  ASSERT_EQ(set.SelectionOrder().GetSize(), 2);
  EXPECT_EQ(set.SelectionOrder()[0], &f);
  EXPECT_EQ(f.state, 2);
  EXPECT_EQ(model.GetWarnings().GetSize(), 1);
  EXPECT_EQ(model.GetWarnings()[0], 1u);
}

TEST_F(CornerScene, ScaleRangeMakesExtendedFeaturesVotingWithTheLengthRatio) {
  settings.SetScaleRange(true);
  Build({{0.0, 0.0, 30.0, 0.0, kHalfPi, 10.0, kHalfPi, 0.0}});
  Select();
  ASSERT_EQ(set.featurePairs[0].GetSize(), 2);
  EXPECT_EQ(set.featurePairs[0][0]->KindCode(), 7);
  EXPECT_DOUBLE_EQ(set.featurePairs[0][0]->voteLength, 3.0);
  EXPECT_EQ(set.featurePairs[0][1]->voteLength, 0.0);
  EXPECT_EQ(set.featurePairs[0][1]->turnFactor, 1.0);
}

TEST_F(CornerScene, ANegativelyWeightedPieceGivesNoFeatureWithAWeightImage) {
  const std::vector<CPieceSpec> pieces = {{0.0, 0.0, 30.0, 0.0, 1.0, 10.0, 1.0, 10.0, -1},
                                          {0.0, 5.0, 30.0, 5.0, 1.0, 10.0, 1.0, 10.0, 1}};
  model.weighted = true;
  Build(pieces, true);
  Select();
  EXPECT_EQ(set.featurePairs[0].GetSize(), 0);
  EXPECT_EQ(set.featurePairs[1].GetSize(), 2);
  EXPECT_EQ(set.candidateFeatures.GetCount() + set.selectedFeatures.GetCount(), 2);

  model.weighted = false;
  Select();
  EXPECT_EQ(set.featurePairs[0].GetSize(), 2);
}

// The candidates left when the features are finished leave the candidate list for the rest list,
// which the piece pairs may still point into, and go with it; the selected ones stay.
TEST(FinishModelFeaturesTest, TheRemainingCandidatesGoWithTheRestList) {
  struct CCounted : CModelFeature {
    explicit CCounted(int* deleted) : deleted(deleted) {}
    ~CCounted() override { ++*deleted; }
    int* deleted;
  };
  int deleted = 0;
  CModelEdgeSet set;
  set.candidateFeatures.AppendPayload(new CCounted(&deleted));
  set.candidateFeatures.AppendPayload(new CCounted(&deleted));
  set.selectedFeatures.AppendPayload(new CCounted(&deleted));
  FinishModelFeatures(set);
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(set.candidateFeatures.IsEmpty());
  EXPECT_EQ(set.restFeatures.GetCount(), 2);
  EXPECT_EQ(set.selectedFeatures.GetCount(), 1);
  set.ClearSelectedFeatures();
  EXPECT_EQ(deleted, 3);
}

TEST(CornerScoreTest, TargetLengthAndScoreFactors) {
  EXPECT_NEAR(CornerSelectionTargetLength(1.0) / 1.0, 1.93, 0.01);
  EXPECT_DOUBLE_EQ(CornerSelectionTargetLength(300.0), 390.0);
  EXPECT_NEAR(CornerSelectionTargetLength(5000.0) / 5000.0, 0.6, 1e-9);
  // Sharp corner: 1.0; near a straight continuation: about 0.75; 100 neighbour lengths long: 0.25.
  EXPECT_NEAR(CornerFeatureScore(kHalfPi, 10.0, 5.0), 10.0, 1e-3);
  EXPECT_NEAR(CornerFeatureScore(-kHalfPi, 10.0, 5.0), -10.0, 1e-3);
  EXPECT_NEAR(CornerFeatureScore(0.01, 10.0, 5.0) / (std::sin(0.01) * 10.0), 0.75, 0.01);
  EXPECT_NEAR(CornerFeatureScore(kHalfPi, 100.0, 1.0) / 100.0, 0.25, 1e-3);
  EXPECT_EQ(CornerFeatureScore(0.0, 10.0, 5.0), 0.0);
}

TEST_F(CornerScene, StraightContinuationsArePickedByLength) {
  Build({{0.0, 0.0, 10.0, 0.0, 0.0, 5.0, 0.0, 5.0},
         {0.0, 5.0, 40.0, 5.0, 0.0, 5.0, 0.0, 5.0},
         {0.0, 9.0, 20.0, 9.0, 0.0, 5.0, 0.0, 5.0}});
  Select();
  ASSERT_GE(set.SelectionOrder().GetSize(), 2);
  EXPECT_EQ(set.SelectionOrder()[0], set.featurePairs[1][0]);  // the longest, forward first
  EXPECT_EQ(set.SelectionOrder()[1], set.featurePairs[1][1]);  // its reverse is similar
}

TEST_F(CornerScene, ManyIdenticalCornersAreCappedAt128Selected) {
  Build(SquareCorners(100, 20.0));
  Select();
  EXPECT_EQ(set.selectedFeatures.GetCount(), 128);
  EXPECT_EQ(set.candidateFeatures.GetCount(), 72);
  EXPECT_EQ(set.SelectionOrder().GetSize(), 200);  // those sent back stay in the order
  EXPECT_EQ(set.SelectionOrder().GetCapacity(), 200);
  EXPECT_TRUE(model.GetWarnings().IsEmpty());
  for (CModelFeature* f : Features(set.selectedFeatures)) {
    EXPECT_EQ(f->initialised, 1);
    EXPECT_EQ(f->enabledForModel, 1);
  }
}

TEST_F(CornerScene, GlobalPresearchMovesTheRemainingCandidatesToTheRestList) {
  settings.SetGlobalPresearch(true);
  Build(SquareCorners(100, 20.0));
  Select();
  EXPECT_TRUE(set.candidateFeatures.IsEmpty());
  ASSERT_EQ(set.restFeatures.GetCount(), 72);
  for (CModelFeature* f : Features(set.restFeatures)) {
    EXPECT_EQ(f->enabledForModel, 0);
    EXPECT_EQ(f->enabledForSomeModel, 0);
    EXPECT_EQ(f->initialised, 1);
  }
}

TEST_F(CornerScene, AModelWithFewCorneredStartsIsWarnedOnce) {
  // Two pieces without neighbours: every start is open.
  Build({{0.0, 0.0, 30.0, 0.0}, {0.0, 10.0, 0.0, 40.0}});
  for (int i = 0; i < 3; ++i) Select();
  ASSERT_EQ(model.GetWarnings().GetSize(), 1);
  EXPECT_EQ(model.GetWarnings()[0], 1u);
}

TEST_F(CornerScene, CoveragePhaseAddsFeaturesFromUncoveredCells) {
  // A cluster of identical sharp pieces carries the target length in one pick; short weak pieces
  // far away, with corners apart from each other, start in cells the cluster does not cover.
  std::vector<CPieceSpec> pieces;
  for (int i = 0; i < 6; ++i) pieces.push_back({0.0, 0.5 * i, 60.0, 0.5 * i, kHalfPi, 20.0, kHalfPi, 20.0});
  for (int j = 0; j < 10; ++j) {
    const double x = 200.0 + 30.0 * j;
    pieces.push_back({x, 200.0, x + 4.0, 200.0, 0.3 + 0.2 * j, 3.0, -0.3 - 0.2 * j, 3.0});
  }
  record.SetModelLength(300.0);
  Build(pieces);
  Select();
  std::int64_t byScore = 0;
  std::int64_t byCoverage = 0;
  for (CModelFeature* f : Features(set.selectedFeatures)) {
    if (f->state == 2) ++byScore;
    if (f->state == 1) ++byCoverage;
  }
  EXPECT_EQ(byScore, 12);
  EXPECT_GT(byCoverage, 0);
  EXPECT_EQ(set.SelectionOrder().GetSize(), set.selectedFeatures.GetCount());
  // Every feature is in exactly one list.
  EXPECT_EQ(set.selectedFeatures.GetCount() + set.candidateFeatures.GetCount(), 32);
}

// SelectSimilarFeatures over hand-made features: the angle window wraps at pi, the length window
// is 2 (tolerance + 1) wide, bounds included.
TEST_F(CornerScene, SimilarFeaturesWithinTheAngleAndLengthWindows) {
  struct Case {
    const char* name;
    double pivotAngle;
    double angle;
    double length;
    bool similar;
  };
  const double eight = 0.13962634015955;
  const Case cases[] = {
      {"same", 1.0, 1.0, 20.0, true},
      {"angle edge", 1.0, 1.0 + eight, 20.0, true},
      {"angle beyond", 1.0, 1.0 + 1.01 * eight, 20.0, false},
      {"length edge", 1.0, 1.0, 26.0, true},  // w = 2 (2 + 1) = 6
      {"length beyond", 1.0, 1.0, 26.01, false},
      {"wrap above pi", kPi - 0.05, -kPi + 0.05, 20.0, true},
      {"wrap above pi, far", kPi - 0.05, -kPi + 0.2, 20.0, false},
      {"wrap below -pi", -kPi + 0.05, kPi - 0.05, 20.0, true},
      {"wrap below -pi, near side", -kPi + 0.05, -kPi + 0.1, 20.0, true},
  };
  CModelFeature pivot;
  pivot.length = 20.0;
  pivot.owner = &record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pivot.cornerAngle = c.pivotAngle;
    CPtrList<CModelFeature> list;
    auto* g = new CCornerFeature;
    g->cornerAngle = c.angle;
    g->length = c.length;
    g->startX = 1.0;
    g->startY = 1.0;
    list.AppendPayload(g);
    CCoverageGrid grid;
    grid.Configure(8.0, 0.0, 0.0, 8.0, 8.0);
    grid.CellOf(1.0, 1.0) = 1;
    double total = 0.0;
    std::int64_t covered = 0;
    set.SelectionOrder().SetSize(0);
    SelectSimilarFeatures(set, pivot, list, total, covered, grid);
    EXPECT_EQ(list.IsEmpty(), c.similar);
    EXPECT_EQ(set.selectedFeatures.GetCount(), c.similar ? 1 : 0);
    EXPECT_EQ(covered, c.similar ? 1 : 0);
    EXPECT_EQ(total, c.similar ? c.length : 0.0);
    EXPECT_EQ(grid.CellOf(1.0, 1.0), c.similar ? 0 : 1);
    list.DeletePayloadsAndClear();
    set.ClearSelectedFeatures();
  }
}

TEST(ModelFeatureTest, KindsAndCreationValues) {
  std::unique_ptr<CModelFeature> base(new CModelFeature);
  std::unique_ptr<CModelFeature> corner(new CCornerFeature);
  std::unique_ptr<CModelFeature> extended(new CExtendedCornerFeature);
  EXPECT_EQ(base->KindCode(), 5);
  EXPECT_EQ(corner->KindCode(), 6);
  EXPECT_EQ(extended->KindCode(), 7);
  EXPECT_EQ(base->enabledForModel, 1);
  EXPECT_EQ(base->enabledForSomeModel, 1);
  EXPECT_EQ(base->initialised, 0);
  EXPECT_EQ(base->state, 0);
  EXPECT_EQ(base->partnerIndex, -1);
  EXPECT_EQ(base->owner, nullptr);
  EXPECT_TRUE(base->records.IsEmpty());
  EXPECT_TRUE(static_cast<CExtendedCornerFeature&>(*extended).extraBytes.IsEmpty());
}

TEST(CoverageGridTest, LengthsThatAreNotPositiveGiveOneCell) {
  for (double length : {0.0, -3.0, std::nan(""), HUGE_VAL}) {
    CCoverageGrid grid;
    grid.Configure(length, 0.0, 0.0, 500.0, 500.0);
    EXPECT_EQ(grid.columns, 1);
    EXPECT_EQ(grid.rows, 1);
  }
  CCoverageGrid grid;
  grid.Configure(100.0, 0.0, 0.0, 100.0, 50.0);
  EXPECT_EQ(grid.columns, 9);
  EXPECT_EQ(grid.rows, 5);
  EXPECT_EQ(&grid.CellOf(100.0, 50.0), &grid.cells[4 * 9 + 8]);
}

}  // namespace
