// The weighted pieces of a model and the entry bounds of a stage record, on the shared scene's
// image model cut into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "matching/model_edge_sets.h"
#include "matching/chain_segmenter.h"
#include "matching/edge_segment.h"
#include "models/feature_stage.h"
#include "models/model_edge_set_builder.h"
#include "models/model_edge_set_ops.h"
#include "models/model_points.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

using zkeltest::FindScene;

// Fixture for the weighted pieces. A test cuts the scene's model with BuildPieces, may change the
// chains' weights, and collects; the expected values come from the pieces that its own edge set
// still holds.
class ModelPointsTest : public zkeltest::HostTest {
 protected:
  // Returns void because the ASSERT macros need it. A failure ends only this helper, and the
  // calling test runs on. Asking for more than two pieces keeps the later loops from passing on an
  // empty list.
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
  // One set serves both as the source and as the working set, so the lists describe the pieces
  // that BuildPieces made. The result counts the pieces before filtering and can exceed the size
  // of the lists.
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
    // Pieces whose length truncates to 0, such as 0.9, or that start and end at the same index are
    // counted in the result but get no list entry. The list index therefore advances with
    // expected, not with k.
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
    // Only positive weights enter the mean. With the -100 counted, a chain of two points would
    // average (32 - 100) / 2 = -34 instead of 32, and its pieces would not get 4.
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
  // The piece count comes back even when no weight is positive, so only the lists tell that
  // nothing was kept. They also lose the entries of the first collection.
  EXPECT_EQ(Collect(set, l, 0), pieces.GetCount());
  EXPECT_TRUE(l.weights.IsEmpty());
  EXPECT_TRUE(l.ends.IsEmpty());
}

TEST(ModelPointWeightsTest, NormalisationKeepsTheSignAndAtLeastOne) {
  CGrowArray<std::int8_t> weights;
  for (std::int8_t w : {127, 64, 1, 0, -1, -127, 8}) weights.Append(w);
  NormaliseWeights(weights, 127, 8.0);
  // Each weight is multiplied by 8 / 127: 127 gives 8, and 64 gives 4.03 and so 4. A result below
  // 1 in magnitude becomes 1 with the sign kept, and a weight of 0 becomes +1.
  const std::int8_t expected[] = {8, 4, 1, 1, -1, -8, 1};
  for (std::int64_t i = 0; i < weights.GetSize(); ++i) EXPECT_EQ(weights[i], expected[i]) << i;
  CGrowArray<std::int16_t> none;
  none.Append(0);
  // With a largest weight of 0 the factor would be 8 / 0. The entry must still come out as 1.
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
  // The bounds are held as smallest x, smallest y, largest x, largest y. Minima start at the top
  // of the integer range and maxima at the bottom, so the first real value replaces them.
  EXPECT_EQ(stage.entryBounds[0], std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(stage.entryBounds[3], std::numeric_limits<std::int64_t>::min());

  table.SetDimensions(2, 3, false);
  table.At(0, 2)->Append(CRotationTableEntry{nullptr, 0.0, 0.0, 0.0, 0.0});
  // If row 1 were read, vectors of a million would move the bounds far away. The zero vectors in
  // row 0 leave the ends in place, so the bounds must equal the plain extent computed below.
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
  // std::round turns -2.5 into -3, where adding a half and flooring would give -2. The zero entry
  // stays in row 0, so -3 is the minimum only while lo[0] itself rounds to no less than -3.
  ASSERT_EQ(lo[0] - a, -2.5);  // exact for ends of this size
  table.At(0, 0)->Append(CRotationTableEntry{nullptr, a, 0.0, a, 0.0});
  ComputeDisplacementBounds(stage, set, table);
  EXPECT_EQ(stage.entryBounds[0], -3);
}

}  // namespace

// ---- The point list -------------------------------------------------------------------------

namespace {

// Fixture for collecting points from the scene's own model edge set through a separate work set W.
// The tests compare the lists with the chains or pieces that the last pass leaves in W.
class ModelPointListTest : public zkeltest::LeakCheckedHostTest {
 protected:
  struct CPointLists {
    CGrowArray<CPoint2D> points;
    CGrowArray<std::uint8_t> codes;
    CGrowArray<std::int8_t> weights;
  };
  // Collects at the stage's level with the scene's model edge set as E and a fresh W.
  std::int64_t Collect(FindScene& scene, CFeatureStage& stage, CModelEdgeSet& work, CPointLists& l) {
    scene.settings.SetWorkingLevel(0);
    return CollectModelPoints(scene.modelSet, stage, work, l.points, l.codes, l.weights, stage.pyramidLevel);
  }
  static std::vector<std::uint8_t> Bytes(zor::ZorId image) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(zor::BufferDataSize(image)));
    EXPECT_TRUE(zor::GetBuffer(image, bytes.data(), bytes.size()));
    return bytes;
  }
};

TEST_F(ModelPointListTest, TheSubPixelPassesShiftTheModelImageAndPutItBack) {
  struct Case {
    std::int64_t level;
    std::uint64_t translations;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 9}}) {
    FindScene scene;
    const std::vector<std::uint8_t> before = Bytes(scene.model.GetModelImage());
    const long buffers = zor::LiveBufferCount();
    CFeatureStage stage;
    stage.pyramidLevel = c.level;
    CModelEdgeSet work;
    CPointLists l;
    zor::testing::ResetCallCounts();
    const std::int64_t count = Collect(scene, stage, work, l);
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 134), c.translations) << c.level;
    EXPECT_EQ(Bytes(scene.model.GetModelImage()), before) << "the model image is put back";
    EXPECT_EQ(scene.settings.GetWorkingLevel(), 0);

    std::int64_t total = 0;
    for (const CEdgeChain* chain : work.allChains) total += chain->points.GetSize();
    if (c.level == 0) {
      EXPECT_EQ(count, total) << "the count before any filtering";
      EXPECT_EQ(l.points.GetSize(), total) << "every weight is 127";
    } else {
      EXPECT_GT(l.points.GetSize(), count) << "the shifted passes add points";
    }
    ASSERT_GT(l.weights.GetSize(), 0);
    for (std::int8_t w : l.weights) EXPECT_EQ(w, 8);
    ASSERT_NE(work.chainSource.Get(), nullptr);
    if (c.level == 0) {  // later passes rebuild W without taking its thresholds again
      EXPECT_EQ(scene.modelSet.collectionThresholds[0], work.chainSource->lowThreshold);
      EXPECT_EQ(scene.modelSet.collectionThresholds[1], work.chainSource->highThreshold);
    }
    // W is still in scope here, so its content, chain source and chain list are released by hand
    // before the buffers are counted.
    work.ResetForModel();
    work.chainSource.Reset(nullptr);
    work.chainList.Reset(nullptr);
    EXPECT_EQ(zor::LiveBufferCount(), buffers) << "every temporary buffer is freed";
  }
}

TEST_F(ModelPointListTest, AHostRefusalOnTheWayLeavesTheModelImageAsItWas) {
  FindScene scene;
  const std::vector<std::uint8_t> before = Bytes(scene.model.GetModelImage());
  const long buffers = zor::LiveBufferCount();
  for (zor::ZorInt64 successes : {0, 1, 2, 3, 5, 8, 13}) {
    CFeatureStage stage;
    stage.pyramidLevel = 2;
    {
      CModelEdgeSet work;
      CPointLists l;
      // Lets the given number of allocations succeed before a refusal, so the seven values stop
      // the work at different depths. Of the levels tested, level 2 has the most shifted passes
      // and so the most points at which the image is displaced. The later -1 ends the refusals
      // before the checks read any buffer.
      zor::testing::FailAllocationAfter(successes);
      Collect(scene, stage, work, l);
      zor::testing::FailAllocationAfter(-1);
    }
    EXPECT_EQ(Bytes(scene.model.GetModelImage()), before) << successes;
    EXPECT_EQ(zor::LiveBufferCount(), buffers) << successes;
  }
}

TEST_F(ModelPointListTest, AtLevelOneTheShiftedPointsLieHalfAPixelOn) {
  FindScene scene;
  CFeatureStage stage;
  stage.pyramidLevel = 1;
  CModelEdgeSet work;
  CPointLists l;
  const std::int64_t count = Collect(scene, stage, work, l);
  // Points past the unshifted ones come from the pass shifted by (-1, -1) at level 1 and have
  // the offset (0.5, 0.5) added to W's points of that pass.
  std::int64_t unshifted = 0;
  {
    CModelEdgeSet plain;
    CFeatureStage flat;
    flat.pyramidLevel = 0;
    CPointLists base;
    scene.settings.SetWorkingLevel(0);
    // The stage is at level 0, so no shifted pass runs, while the last argument still asks for
    // level 1. The list size is then that of the unshifted pass alone.
    CollectModelPoints(scene.modelSet, flat, plain, base.points, base.codes, base.weights, 1);
    unshifted = base.points.GetSize();
  }
  EXPECT_EQ(count, unshifted);
  ASSERT_GT(l.points.GetSize(), unshifted);
  std::int64_t matched = 0;
  for (std::int64_t i = unshifted; i < l.points.GetSize(); ++i) {
    for (const CEdgeChain* chain : work.allChains) {
      for (const CPoint2D& p : chain->points) {
        // W still holds the chains of the shifted pass, and the same 0.5 is added to the same
        // numbers, so exact comparison works: 12.25 in W must be listed as 12.75.
        if (p.x + 0.5 == l.points[i].x && p.y + 0.5 == l.points[i].y) {
          ++matched;
          // Leaves both inner loops at the first match, so a listed point counts once even if W
          // holds equal points.
          goto next;
        }
      }
    }
  next:;
  }
  EXPECT_EQ(matched, l.points.GetSize() - unshifted);
}

TEST_F(ModelPointListTest, ThePiecePathGivesTwoPointsPerPiece) {
  FindScene scene;
  CFeatureStage stage;
  stage.pyramidLevel = 0;
  stage.segmentSwitch = 1;
  stage.tolerance = 2.0;
  stage.axisLength = 100.0;
  CModelEdgeSet work;
  CPointLists l;
  const std::int64_t count = Collect(scene, stage, work, l);
  ASSERT_NE(work.featureList.Get(), nullptr);
  const CEdgeSegmentList& pieces = *work.featureList;
  ASSERT_GT(pieces.GetCount(), 0);
  EXPECT_EQ(count, 2 * pieces.GetCount());
  ASSERT_EQ(l.points.GetSize(), 2 * pieces.GetCount());
  ASSERT_EQ(l.codes.GetSize(), pieces.GetCount()) << "one code and one weight per piece";
  for (std::int64_t k = 0; k < pieces.GetCount(); ++k) {
    // Piece k owns points 2k and 2k + 1: piece 3 has points 6 and 7, but its code and weight are
    // at index 3.
    EXPECT_EQ(l.points[2 * k].x, pieces[k]->firstEnd->x);
    EXPECT_EQ(l.points[2 * k + 1].y, pieces[k]->secondEnd->y);
    EXPECT_EQ(l.codes[k], static_cast<std::uint8_t>(pieces[k]->directionCode));
    EXPECT_EQ(l.weights[k], 8);
  }
}

}  // namespace
