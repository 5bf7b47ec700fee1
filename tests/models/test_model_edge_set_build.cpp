// The model edge-set build on the shared find scene's image model: the level frame, the size
// test and the point weights.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "matching/model_edge_sets.h"
#include "models/model_edge_set_builder.h"
#include "models/chain_weighting.h"
#include "models/model_edge_set_ops.h"
#include "models/model_search_record.h"
#include "support/calibrations.h"
#include "support/edge_results.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"
#include "matching/chain_matcher.h"
#include "foundation/exceptions.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/testing.h"

namespace {

using zkeltest::FindScene;

// Fixture for building edge sets. The scenes are made in the tests themselves, so a change to a
// model or its settings stays within one test.
class ModelEdgeSetBuildTest : public zkeltest::HostTest {
 protected:
  // Builds a set of the scene's model at the level.
  std::int32_t Build(FindScene& scene, CModelEdgeSet& set, std::int64_t level) {
    // The level is passed through the scene's settings and put back to 0 after the build, because
    // tests also hand the same settings straight to BuildModelEdgeSet and expect full resolution
    // there.
    scene.settings.SetWorkingLevel(level);
    const std::int32_t status = BuildModelEdgeSet(set, scene.model, scene.settings);
    scene.settings.SetWorkingLevel(0);
    return status;
  }
};

TEST_F(ModelEdgeSetBuildTest, AScaledModelMovesItsPointsAboutTheFullResolutionGrid) {
  FindScene scene;
  CModelEdgeSet plain;
  ASSERT_EQ(Build(scene, plain, 1), kEdgeSetBuilt);
  scene.model.SetNominalScale(2.0);  // r = 2 at s = 0.5: p -> 2 p + (0.5 + 2 - 1 - 1) / 2
  CModelEdgeSet scaled;
  ASSERT_EQ(Build(scene, scaled, 1), kEdgeSetBuilt);
  ASSERT_EQ(scaled.allChains.GetSize(), plain.allChains.GetSize());
  // Without this, an empty chain list would let the loop below pass without comparing a single
  // point.
  ASSERT_GT(plain.allChains.GetSize(), 0);
  for (std::int64_t k = 0; k < plain.allChains.GetSize(); ++k) {
    const CEdgeChain& a = *plain.allChains[k];
    const CEdgeChain& b = *scaled.allChains[k];
    ASSERT_EQ(a.GetPointCount(), b.GetPointCount());
    for (std::int64_t i = 0; i < a.GetPointCount(); ++i) {
      // The shift comes from scaling at full resolution. A level point 10 is 10.5 / 0.5 - 0.5 =
      // 20.5 there, doubles to 41, and returns as 41.5 x 0.5 - 0.5 = 20.25.
      EXPECT_DOUBLE_EQ(b.points[i].x, 2.0 * a.points[i].x + 0.25);
      EXPECT_DOUBLE_EQ(b.points[i].y, 2.0 * a.points[i].y + 0.25);
    }
    EXPECT_DOUBLE_EQ(b.maxX, 2.0 * a.maxX + 0.25);  // the box follows
  }
  // 10 -> 20.25, as the formula gives it.
  EXPECT_DOUBLE_EQ(2.0 * 10.0 + (0.5 + 2.0 - 0.5 * 2.0 - 1.0) / 2.0, 20.25);
}

TEST_F(ModelEdgeSetBuildTest, AModelTooSmallAtTheLevelAnswers4AndStaysBuilt) {
  FindScene scene;
  CModelEdgeSet set;
  EXPECT_EQ(Build(scene, set, 4), kEdgeSetBuilt);  // 128 / 16 = 8 pixels: enough
  EXPECT_EQ(Build(scene, set, 5), kEdgeSetTooSmall);  // 4 pixels
  // Too small is an answer about the model and not a failed build: the set is marked as built and
  // remembers its model. A failed allocation, tested further down, leaves built at 0 instead.
  EXPECT_EQ(set.built, 1);
  EXPECT_EQ(set.model, &scene.model);
}

TEST_F(ModelEdgeSetBuildTest, WithoutAWeightImageEveryPointWeighs127) {
  FindScene scene;
  CModelEdgeSet set;
  ASSERT_EQ(Build(scene, set, 0), kEdgeSetBuilt);
  for (const CEdgeChain* chain : set.allChains) {
    // One weight for each point, in the same order. AssignPointWeights has to keep the two arrays
    // equally long, as they are read with a common index.
    ASSERT_EQ(chain->pointWeights.GetSize(), chain->GetPointCount());
    for (std::int8_t w : chain->pointWeights) EXPECT_EQ(w, 127);
  }
  // The set refers to the model's own image by id, so that image has to outlive this use of the
  // set.
  EXPECT_EQ(set.buffer, scene.model.GetModelImage());
}

TEST_F(ModelEdgeSetBuildTest, AWeightImageGivesEachPointItsPixelAndOutsideWeighs127) {
  FindScene scene;
  // Left half weighs 40, right half -20.
  const std::int64_t w = scene.options.modelWidth, h = scene.options.modelHeight;
  std::vector<std::int8_t> bytes(static_cast<std::size_t>(w * h));
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) bytes[static_cast<std::size_t>(y * w + x)] = x < w / 2 ? 40 : -20;
  const zor::ZorId weights = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeSigned8, 20);
  ASSERT_NE(weights, 0);
  ASSERT_TRUE(zor::PutBuffer(weights, bytes.data(), bytes.size()));
  ASSERT_TRUE(scene.model.SetWeightMask(weights));
  // Freed before the build on purpose: the model has to keep weights of its own, since both the
  // build and GetWeightMask below still need them.
  zor::FreeBuffer(weights);

  CModelEdgeSet set;
  ASSERT_EQ(Build(scene, set, 1), kEdgeSetBuilt);  // level points read full-resolution pixels
  std::int64_t seen = 0;
  for (const CEdgeChain* chain : set.allChains) {
    for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
      // Follows the way from the level back to the weight pixel, with halves going up. In a model
      // 128 wide, level x 31.5 is 63.5 at full resolution and reads pixel 64, weight -20, while
      // 31.4 gives 63.3 and reads pixel 63, weight 40.
      const double fx = (chain->points[i].x + 0.5) / 0.5 - 0.5;
      const std::int64_t px = static_cast<std::int64_t>(std::floor(fx + 0.5));
      EXPECT_EQ(chain->pointWeights[i], px < w / 2 ? 40 : -20);
      ++seen;
    }
  }
  // Shows that the loop compared something; a set without points would pass it unnoticed.
  EXPECT_GT(seen, 0);
  // A point beyond the weight image weighs 127.
  CEdgeChain& outside = set.chainList->Append();
  // At full resolution x is -2.5 / 0.5 - 0.5 = -5.5, left of the image. The second point, 500,
  // becomes 1000.5 and lies beyond the right edge.
  outside.points.Append(CPoint2D{-3.0, 5.0});
  outside.points.Append(CPoint2D{500.0, 5.0});
  // Called directly, because the chain was appended after the build and has no weights yet.
  AssignPointWeights(set, scene.model.GetWeightMask());
  EXPECT_EQ(outside.pointWeights[0], 127);
  EXPECT_EQ(outside.pointWeights[1], 127);
}

TEST_F(ModelEdgeSetBuildTest, TheAxisRecordTakesTheEndPointsAndTheirDistance) {
  FindScene scene;
  CModelSearchRecord record;
  StoreModelAxis(scene.modelSet, record);
  CPoint2D a{}, b{};
  scene.modelSet.ComputeEndPoints(a, b);
  // The axis holds both end points one after the other, the first point's x in front and the
  // second point's y at index 3.
  EXPECT_EQ(record.axis[0], a.x);
  EXPECT_EQ(record.axis[3], b.y);
  EXPECT_DOUBLE_EQ(record.modelLength, std::hypot(b.x - a.x, b.y - a.y));
  // Two equal end points would satisfy the distance check with 0; this demands an axis of real
  // length.
  EXPECT_GT(record.modelLength, 50.0);
}

// A pairing that only counts the segments it is given.
std::int64_t gPairedSegments = -1;
// Passed to AnalyseModelEdgeSet in place of its own pairing. A free function has no state to keep
// the count in, hence the global above.
void CountPairedSegments(CChainMatcher&, const CEdgeSegmentList& segments, CSegmentPartners&) {
  gPairedSegments = segments.GetCount();
}

TEST_F(ModelEdgeSetBuildTest, ThePairingIsGivenTheSegmentsTheFeatureListTook) {
  FindScene scene;
  CModelEdgeSet set;
  ASSERT_EQ(Build(scene, set, 0), kEdgeSetBuilt);
  // -1 cannot be a count, so a pairing that is never called can be told from one that is given an
  // empty list.
  gPairedSegments = -1;
  AnalyseModelEdgeSet(set, 2.0, 100.0, CountPairedSegments);
  ASSERT_NE(set.featureList.Get(), nullptr);
  EXPECT_GT(gPairedSegments, 0);
  EXPECT_EQ(gPairedSegments, set.featureList->GetCount());
}

TEST_F(ModelEdgeSetBuildTest, TheAnalysisSegmentsPairsAndOrdersTheChains) {
  FindScene scene;
  CModelEdgeSet set;
  ASSERT_EQ(Build(scene, set, 0), kEdgeSetBuilt);
  // Called without a pairing, so the analysis uses its default one. The checks below follow its
  // products: segmenter, features, groups, chain segments, matcher and finally the chain order.
  AnalyseModelEdgeSet(set, 2.0, 100.0);
  ASSERT_NE(set.segmenter.Get(), nullptr);
  ASSERT_NE(set.featureList.Get(), nullptr);
  EXPECT_GT(set.featureList->GetCount(), 0);  // the feature list took the segments
  ASSERT_NE(set.featureGroups, nullptr);
  EXPECT_GT(set.featureGroups->GetCount(), 0);
  EXPECT_GT(set.chainSegments.GetSize(), 0);
  ASSERT_NE(set.chainMatcher, nullptr);
  EXPECT_EQ(set.chainMatcher->GetCellSize(), 7);  // the match threshold at a = 2
  // Selection here means ordering: no chain is dropped from the set.
  EXPECT_EQ(set.selectedChains.GetSize(), set.allChains.GetSize());
  for (const CEdgeChain* chain : set.allChains) {
    // Exact comparison is right, as the factor has to be one of these three constants and not a
    // computed value.
    EXPECT_TRUE(chain->weightFactor == 1.0 || chain->weightFactor == 0.5 || chain->weightFactor == 0.2);
  }
}

}  // namespace

namespace {

class ModelEdgeSetCalibratedTest : public ModelEdgeSetBuildTest {};

TEST_F(ModelEdgeSetCalibratedTest, ACalibratedImageModelLandsInTheWorldFrameAndIsWarnedOnce) {
  FindScene scene;
  CModelEdgeSet plain;
  // Built before a calibration is attached, so its points are plain level coordinates to convert
  // by hand.
  ASSERT_EQ(Build(scene, plain, 1), kEdgeSetBuilt);
  zkeltest::CalibrationSet calibrations;
  zor::AffineMap map;
  map.xx = 0.5;
  map.yy = 0.5;
  map.x0 = 10.0;
  map.y0 = 20.0;
  ASSERT_TRUE(zor::AttachCalibration(scene.model.GetCalibrationBuffer(), calibrations.Make(map)));
  CModelEdgeSet calibrated;
  ASSERT_EQ(Build(scene, calibrated, 1), kEdgeSetBuilt);
  ASSERT_EQ(calibrated.allChains.GetSize(), plain.allChains.GetSize());
  // Level -> full resolution -> world (0.5 p + origin) -> back to the level.
  auto expected = [](double level, double origin) { return ((((level + 0.5) / 0.5 - 0.5) * 0.5 + origin) + 0.5) * 0.5 - 0.5; };
  // For level x 10 and the origin 10, the full-resolution point 20.5 goes to 20.5 x 0.5 + 10 =
  // 20.25 in the world and returns to the level as 9.875.
  for (std::int64_t k = 0; k < plain.allChains.GetSize(); ++k) {
    const CEdgeChain& a = *plain.allChains[k];
    const CEdgeChain& b = *calibrated.allChains[k];
    ASSERT_EQ(a.GetPointCount(), b.GetPointCount());
    for (std::int64_t i = 0; i < a.GetPointCount(); ++i) {
      EXPECT_NEAR(b.points[i].x, expected(a.points[i].x, 10.0), 1e-9);
      EXPECT_NEAR(b.points[i].y, expected(a.points[i].y, 20.0), 1e-9);
    }
  }
  CModelEdgeSet again;
  ASSERT_EQ(Build(scene, again, 1), kEdgeSetBuilt);
  // Counts this one code among all warnings after two calibrated builds: the second build must not
  // add it again.
  std::int64_t warnings = 0;
  for (std::uint64_t code : scene.model.GetWarnings()) warnings += code == kWarningDefinedUncalibrated ? 1 : 0;
  EXPECT_EQ(warnings, 1);
  // The scene outlives the calibration set, which is declared later and so destroyed first.
  // Attaching 0 takes the calibration off the buffer before it goes.
  zor::AttachCalibration(scene.model.GetCalibrationBuffer(), 0);
}

TEST_F(ModelEdgeSetCalibratedTest, AMirroringMapFlipsThePolarity) {
  FindScene scene;
  zkeltest::CalibrationSet calibrations;
  zor::AffineMap straight;
  zor::AffineMap mirrored;
  // y becomes 200 - y, so 30 goes to 170. Flipping a single axis reverses the sense of rotation,
  // and with it the side of a chain on which the bright area lies.
  mirrored.yy = -1.0;
  mirrored.y0 = 200.0;
  ASSERT_TRUE(zor::AttachCalibration(scene.model.GetCalibrationBuffer(), calibrations.Make(straight)));
  CModelEdgeSet a;
  ASSERT_EQ(Build(scene, a, 0), kEdgeSetBuilt);
  ASSERT_TRUE(zor::AttachCalibration(scene.model.GetCalibrationBuffer(), calibrations.Make(mirrored)));
  // The calibration was exchanged under a finished model, so the model has to accept the new one
  // before the second build.
  ASSERT_TRUE(scene.model.CheckCalibrationKind());
  CModelEdgeSet b;
  ASSERT_EQ(Build(scene, b, 0), kEdgeSetBuilt);
  // The sets are compared by index, which only makes sense if the mirrored build yields the same
  // number of chains.
  ASSERT_EQ(a.allChains.GetSize(), b.allChains.GetSize());
  for (std::int64_t k = 0; k < a.allChains.GetSize(); ++k) {
    if (a.allChains[k]->GetPointCount() < 4) continue;
    EXPECT_NE(a.allChains[k]->polarity, b.allChains[k]->polarity) << "chain " << k;
  }
  zor::AttachCalibration(scene.model.GetCalibrationBuffer(), 0);
}

TEST_F(ModelEdgeSetBuildTest, AFlatImageGivesNoChainAndARefusedSourceIsNotBuilt) {
  FindScene scene;
  const zor::ZorId flat = zor::AllocateBuffer(zor::kDefaultSystem, 64, 64, zor::kTypeUnsigned8, 20);
  ASSERT_NE(flat, 0);
  // One grey value everywhere means no gradient, and therefore no edge to extract.
  zor::FillBuffer(flat, 90.0);
  CGeoImageModel model;
  ASSERT_TRUE(model.BuildModelImage(flat, 0, 0, 64, 64));
  zor::FreeBuffer(flat);
  CModelEdgeSet set;
  // Finding no chain still counts as built, and the status is also stored in the set.
  EXPECT_EQ(BuildModelEdgeSet(set, model, scene.settings), kEdgeSetNoChain);
  EXPECT_EQ(set.built, 1);
  EXPECT_EQ(set.status, kEdgeSetNoChain);
  // Makes the next allocation fail; -1 switches this off again. It must be switched off before the
  // test goes on, or later allocations would fail too.
  zor::testing::FailAllocationAfter(0);
  EXPECT_EQ(BuildModelEdgeSet(set, scene.model, scene.settings), kEdgeSetOutOfMemory);
  zor::testing::FailAllocationAfter(-1);
  // The same set was built a moment ago, so the failed build has to clear the flag and not leave
  // the old result looking valid.
  EXPECT_EQ(set.built, 0);
}

}  // namespace

namespace {

TEST_F(ModelEdgeSetBuildTest, AnEdgeResultModelWithOnlyOnePointChainsHasNoEdges) {
  FindScene scene;
  const zor::ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
  ASSERT_NE(edges, 0);
  zor::edge::ResultContents contents;
  contents.sourceSizeX = 32;
  contents.sourceSizeY = 32;
  // MakeChain takes x and y in turn, so each of these chains has one point. A single point has no
  // link to a neighbour, and the build drops both.
  contents.chains.push_back(zkeltest::MakeChain({4.0, 4.0}));
  contents.chains.push_back(zkeltest::MakeChain({20.0, 9.0}));
  ASSERT_TRUE(zor::edge::PutResultContents(edges, contents));
  CGeoEdgeResultModel model;
  model.SetEdgeResult(edges);  // owned by the model
  model.SetBox(0.0, 0.0, 32.0, 32.0);
  CModelEdgeSet set;
  EXPECT_EQ(BuildModelEdgeSet(set, model, scene.settings), kEdgeSetNoEdges);
  EXPECT_EQ(set.allChains.GetSize(), 0);
  EXPECT_EQ(set.built, 1);
  set.ResetForModel();
}

TEST_F(ModelEdgeSetBuildTest, AnEdgeResultModelKeepsItsLinkedChainsNumbered) {
  FindScene scene;
  const zor::ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
  ASSERT_NE(edges, 0);
  zor::edge::ResultContents contents;
  contents.sourceSizeX = 32;
  contents.sourceSizeY = 32;
  // The one-point chain stands first so that its removal matters: the remaining chains must be
  // numbered 0 and 1, not 1 and 2 as in the edge result.
  contents.chains.push_back(zkeltest::MakeChain({4.0, 4.0}));
  contents.chains.push_back(zkeltest::MakeChain({2.0, 20.0, 3.0, 20.0, 4.0, 20.0, 5.0, 20.0}));
  contents.chains.push_back(zkeltest::MakeChain({20.0, 2.0, 20.0, 3.0, 20.0, 4.0}));
  ASSERT_TRUE(zor::edge::PutResultContents(edges, contents));
  CGeoEdgeResultModel model;
  model.SetEdgeResult(edges);
  model.SetBox(0.0, 0.0, 32.0, 32.0);
  CModelEdgeSet set;
  EXPECT_EQ(BuildModelEdgeSet(set, model, scene.settings), kEdgeSetBuilt);
  ASSERT_EQ(set.allChains.GetSize(), 2);
  EXPECT_EQ(set.allChains[0]->chainIndex, 0);
  EXPECT_EQ(set.allChains[1]->chainIndex, 1);
  set.ResetForModel();
}

}  // namespace

namespace {

// A pairing that finds nothing: it gives the partner list one entry per segment, as the analysis
// indexes it by segment, and fills in no partner.
void NoPartners(CChainMatcher&, const CEdgeSegmentList& segments, CSegmentPartners& partners) {
  partners.SetSize(segments.GetCount());
}

TEST_F(ModelEdgeSetBuildTest, ASecondAnalysisReleasesTheOldSegmenterAndOrdersTheChains) {
  FindScene scene;
  CModelEdgeSet set;
  ASSERT_EQ(Build(scene, set, 0), kEdgeSetBuilt);
  AnalyseModelEdgeSet(set, 2.0, 100.0, NoPartners);
  CSharedObjectRef<CChainSegmenter> first = set.segmenter;
  // One reference belongs to the set and one to this test. The test's own keeps the old segmenter
  // alive, so its count can still be read after the second analysis.
  EXPECT_EQ(first.GetCount(), 2u);
  // A different first value, so the segmenter of the first analysis cannot be used again and has
  // to be replaced.
  AnalyseModelEdgeSet(set, 0.25, 100.0, NoPartners);
  EXPECT_NE(set.segmenter.Get(), first.Get());
  EXPECT_EQ(first.GetCount(), 1u);  // the set let go of it once
  EXPECT_EQ(set.segmenter.GetCount(), 1u);
  // The chain order: every chain, highest priority first; the bounds over it.
  ASSERT_EQ(set.selectedChains.GetSize(), set.allChains.GetSize());
  // Compares neighbours only, which is enough for a falling order; equal priorities may stand side
  // by side.
  for (std::int64_t i = 1; i < set.selectedChains.GetSize(); ++i) {
    EXPECT_GE(ChainPriority(*set.selectedChains[i - 1]), ChainPriority(*set.selectedChains[i]));
  }
  EXPECT_EQ(set.boundsValid, 1);
  // The flag alone would also hold for bounds that were never filled, so their extent is checked
  // too.
  EXPECT_LT(set.minX, set.maxX);
  EXPECT_EQ(set.chainMatcher->GetCellSize(), 7);  // the matcher of the first analysis stays
}

}  // namespace
