// The weighted pieces of a model and the entry bounds of a stage record, on the shared scene's
// image model cut into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "edges/model_edge_sets.h"
#include "find/chain_segmenter.h"
#include "find/edge_segment.h"
#include "models/feature_stage.h"
#include "models/model_edge_set_builder.h"
#include "models/model_edge_set_ops.h"
#include "models/model_points.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::FindScene;

class ModelPointsTest : public zkeltest::HostTest {
 protected:
  void BuildPieces(FindScene& scene, CModelEdgeSet& set) {
    scene.settings.SetWorkingLevel(0);
    ASSERT_EQ(BuildModelEdgeSet(set, scene.model, scene.settings), kEdgeSetBuilt);
    AnalyseModelEdgeSet(set, 2.0, 100.0);
    ASSERT_NE(set.featureList.Get(), nullptr);
    ASSERT_GT(set.featureList->GetCount(), 2);
  }
  struct CLists {
    CGrowArray<CPieceEnds> ends;
    CGrowArray<std::uint8_t> codes;
    CGrowArray<std::int16_t> weights;
    CGrowArray<std::int64_t> lengths;
  };
  static std::int64_t Collect(CModelEdgeSet& set, CLists& l, std::int64_t level) {
    CFeatureStage stage;
    return CollectModelSegments(set, stage, set, l.ends, l.codes, l.weights, l.lengths, level);
  }
};

TEST_F(ModelPointsTest, PiecesOfFullWeightAllWeigh8AndKeepTheirEndsCodesAndLengths) {
  FindScene scene;
  CModelEdgeSet set;
  BuildPieces(scene, set);
  scene.settings.SetWorkingLevel(0);
  CLists l;
  l.weights.Append(99);  // emptied first
  const CEdgeSegmentList& pieces = *set.featureList;
  EXPECT_EQ(Collect(set, l, 3), pieces.GetCount());
  EXPECT_EQ(scene.settings.GetWorkingLevel(), 0);
  std::int64_t expected = 0;
  for (std::int64_t k = 0; k < pieces.GetCount(); ++k) {
    const CEdgeSegment& piece = *pieces[k];
    if (static_cast<std::int64_t>(piece.length) == 0 || std::min(piece.start, piece.end) == std::max(piece.start, piece.end)) continue;
    ASSERT_LT(expected, l.ends.GetSize());
    EXPECT_EQ(l.ends[expected].first.x, piece.firstEnd->x);
    EXPECT_EQ(l.ends[expected].second.y, piece.secondEnd->y);
    EXPECT_EQ(l.codes[expected], static_cast<std::uint8_t>(piece.directionCode));
    EXPECT_EQ(l.lengths[expected], static_cast<std::int64_t>(piece.length));
    ++expected;
  }
  EXPECT_EQ(l.weights.GetSize(), expected);
  for (std::int16_t w : l.weights) EXPECT_EQ(w, 8);
}

TEST_F(ModelPointsTest, MeanPositiveWeightsAreScaledByTheLargestPointWeight) {
  FindScene scene;
  CModelEdgeSet set;
  BuildPieces(scene, set);
  // Chain 0 weighs 32 with one negative point, every other chain 64: 8 / 64 scales 32 to 4.
  for (std::int64_t c = 0; c < set.allChains.GetSize(); ++c) {
    CGrowArray<std::int8_t>& w = set.allChains[c]->pointWeights;
    for (std::int8_t& v : w) v = c == 0 ? 32 : 64;
    if (c == 0 && w.GetSize() > 1) w[1] = -100;
  }
  CLists l;
  Collect(set, l, 0);
  const CEdgeSegmentList& pieces = *set.featureList;
  std::int64_t i = 0;
  for (std::int64_t k = 0; k < pieces.GetCount() && i < l.weights.GetSize(); ++k) {
    const CEdgeSegment& piece = *pieces[k];
    if (static_cast<std::int64_t>(piece.length) == 0 || piece.start == piece.end) continue;
    EXPECT_EQ(l.weights[i], piece.chain == set.allChains[0] ? 4 : 8) << k;
    ++i;
  }
  EXPECT_EQ(i, l.weights.GetSize());

  // No positive weight anywhere: nothing is collected.
  for (std::int64_t c = 0; c < set.allChains.GetSize(); ++c) {
    for (std::int8_t& v : set.allChains[c]->pointWeights) v = 0;
  }
  EXPECT_EQ(Collect(set, l, 0), pieces.GetCount());
  EXPECT_TRUE(l.weights.IsEmpty());
  EXPECT_TRUE(l.ends.IsEmpty());
}

TEST(ModelPointWeightsTest, NormalisationKeepsTheSignAndAtLeastOne) {
  CGrowArray<std::int8_t> weights;
  for (std::int8_t w : {127, 64, 1, 0, -1, -127, 8}) weights.Append(w);
  NormaliseWeights(weights, 127, 8.0);
  const std::int8_t expected[] = {8, 4, 1, 1, -1, -8, 1};
  for (std::int64_t i = 0; i < weights.GetSize(); ++i) EXPECT_EQ(weights[i], expected[i]) << i;
  CGrowArray<std::int16_t> none;
  none.Append(0);
  NormaliseWeights(none, 0, 8.0);
  EXPECT_EQ(none[0], 1);
}

TEST_F(ModelPointsTest, DisplacementBoundsReadTheFirstRowOnly) {
  FindScene scene;
  CModelEdgeSet set;
  BuildPieces(scene, set);
  CFeatureStage stage;
  CRotationTable table;
  ComputeDisplacementBounds(stage, set, table);  // no table: the start values
  EXPECT_EQ(stage.entryBounds[0], std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(stage.entryBounds[3], std::numeric_limits<std::int64_t>::min());

  table.SetDimensions(2, 3, false);
  table.At(0, 2)->Append(CRotationTableEntry{nullptr, 0.0, 0.0, 0.0, 0.0});
  table.At(1, 0)->Append(CRotationTableEntry{nullptr, 1e6, 1e6, -1e6, -1e6});  // another rotation
  ComputeDisplacementBounds(stage, set, table);
  double lo[2] = {1e300, 1e300};
  double hi[2] = {-1e300, -1e300};
  const CEdgeSegmentList& pieces = *set.featureList;
  for (std::int64_t k = 0; k < pieces.GetCount(); ++k) {
    for (const CPoint2D* p : {pieces[k]->firstEnd, pieces[k]->secondEnd}) {
      lo[0] = std::min(lo[0], p->x);
      lo[1] = std::min(lo[1], p->y);
      hi[0] = std::max(hi[0], p->x);
      hi[1] = std::max(hi[1], p->y);
    }
  }
  EXPECT_EQ(stage.entryBounds[0], static_cast<std::int64_t>(std::round(lo[0])));
  EXPECT_EQ(stage.entryBounds[1], static_cast<std::int64_t>(std::round(lo[1])));
  EXPECT_EQ(stage.entryBounds[2], static_cast<std::int64_t>(std::round(hi[0])));
  EXPECT_EQ(stage.entryBounds[3], static_cast<std::int64_t>(std::round(hi[1])));

  // Half a pixel rounds away from zero: an entry whose vectors put the smallest end 2.5 below.
  const double a = lo[0] + 2.5;
  ASSERT_EQ(lo[0] - a, -2.5);  // exact for ends of this size
  table.At(0, 0)->Append(CRotationTableEntry{nullptr, a, 0.0, a, 0.0});
  ComputeDisplacementBounds(stage, set, table);
  EXPECT_EQ(stage.entryBounds[0], -3);
}

}  // namespace
