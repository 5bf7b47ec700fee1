// The preparation of target edge sets on the shared find scene: a fresh set bound to the scene's
// settings prepares the scene's target image into the chains, segments and matcher that the scene
// built by hand; the aspect ratio, the calibration, cached edges, a flat image and a missing edge
// source take their own paths.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "engine/find_target_edges.h"
#include "matching/target_source_factory.h"
#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_set_prepare.h"
#include "matching/chain_matcher.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/objects.h"

namespace {

using zkeltest::FindScene;
using zkeltest::FindSceneOptions;

// Checks target edge sets against chains whose coordinates are known, either built by the scene or
// recomputed in the test. The usual path is Bind to the settings, Prepare with a buffer id, then a
// look at the status, the chain arrays and the matcher. The settings object is shared by the sets
// of a test and carries both inputs, such as aspect ratio, working scale and calibration, and the
// warnings that preparation adds. Tests that expect a warning therefore clear the list first. Some
// tests call the free functions for cutting chains and copying limits directly.
class TargetEdgePrepare : public zkeltest::HostTest {};

// Counts instead of testing for presence, so that a test can also tell one warning from the same
// warning added twice.
std::int64_t CountWarnings(const CGeoSearchSettings& settings, std::int64_t code) {
  std::int64_t n = 0;
  for (std::int64_t held : settings.GetWarnings()) n += held == code ? 1 : 0;
  return n;
}

// The set holds nothing of a preparation: no matcher, segments, index or matching chains.
void ExpectNothingPrepared(const CTargetEdgeSet& set) {
  // Looks at four members. allChains, status and buffer are left out, so a set that passes here
  // may still hold extracted chains.
  EXPECT_EQ(set.chainMatcher, nullptr);
  EXPECT_EQ(set.featureList.Get(), nullptr);
  EXPECT_EQ(set.featureGroups, nullptr);
  EXPECT_TRUE(set.selectedChains.IsEmpty());
}

// The points of two chain arrays, chain by chain: x of a scaled by xFactor against b.
void ExpectSamePoints(const CGrowArray<CEdgeChain*>& a, const CGrowArray<CEdgeChain*>& b, double xFactor,
                      double tolerance) {
  // The size checks are ASSERTs because the loops below index b with a's bounds. In GoogleTest a
  // failed ASSERT leaves just this helper, and the calling test goes on after it.
  ASSERT_EQ(a.GetSize(), b.GetSize());
  for (std::int64_t c = 0; c < a.GetSize(); ++c) {
    ASSERT_EQ(a[c]->GetPointCount(), b[c]->GetPointCount()) << "chain " << c;
    for (std::int64_t i = 0; i < a[c]->GetPointCount(); ++i) {
      EXPECT_NEAR(a[c]->points[i].x, xFactor * b[c]->points[i].x, tolerance) << "chain " << c << " point " << i;
      EXPECT_NEAR(a[c]->points[i].y, b[c]->points[i].y, tolerance) << "chain " << c << " point " << i;
    }
  }
}

TEST_F(TargetEdgePrepare, ImageTargetGivesTheScenesChainsSegmentsAndMatcher) {
  FindScene scene;
  // Taken after the scene is built and compared after the inner block has destroyed the set, so
  // the difference is what the set's two preparations left alive in the host.
  const long objectsBefore = zor::LiveObjectCount();
  {
    CTargetEdgeSet set;
    set.Bind(&scene.settings, nullptr, nullptr);
    ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.buffer, scene.targetImage);
    // Factor 1 and tolerance 0 ask for the very same coordinates as the scene's chains, not just
    // close ones.
    ExpectSamePoints(set.allChains, scene.targetSet.allChains, 1.0, 0.0);
    ASSERT_EQ(set.selectedChains.GetSize(), set.allChains.GetSize());
    // These are pointer comparisons: the selection refers to the chain objects of allChains in the
    // same order and holds no copies of them.
    for (std::int64_t i = 0; i < set.allChains.GetSize(); ++i) EXPECT_EQ(set.selectedChains[i], set.allChains[i]);
    ASSERT_NE(set.featureList.Get(), nullptr);
    EXPECT_EQ(set.featureList->GetCount(), scene.targetSet.featureList->GetCount());
    ASSERT_NE(set.featureGroups, nullptr);
    EXPECT_EQ(set.featureGroups->GetCount(), scene.targetSet.featureGroups->GetCount());
    ASSERT_NE(set.chainMatcher, nullptr);
    EXPECT_EQ(set.chainMatcher->GetCellSize(), 1);  // no matching span yet: 1 + trunc(2 (-1 + 1))
    EXPECT_EQ(CountWarnings(scene.settings, 9), 0);
    // Each chain's box is fresh.
    for (const CEdgeChain* chain : set.allChains) {
      for (const CPoint2D& p : chain->points) {
        EXPECT_TRUE(chain->minX <= p.x && p.x <= chain->maxX && chain->minY <= p.y && p.y <= chain->maxY);
      }
    }
    // A second preparation replaces everything of the first.
    ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
    EXPECT_EQ(set.featureList->GetCount(), scene.targetSet.featureList->GetCount());
    set.Clear();
    EXPECT_EQ(set.workBinCount, 10);
    EXPECT_EQ(set.currentModel, 0);
    ExpectNothingPrepared(set);
  }
  EXPECT_EQ(zor::LiveObjectCount(), objectsBefore);
}

// The cell size is 1 + trunc(2 (span + 1)), so a span of 2.5 gives 1 + trunc(7) = 8. With the
// scale search on, the size grows by the axis length times the scale step, rounded up. That
// addition stops at 16: a length of 1000 would otherwise add 51.
TEST_F(TargetEdgePrepare, MatcherThresholdFollowsTheMatchingSpanAndTheScaleSearch) {
  FindScene scene;
  struct Case {
    double span;
    double axisLength;
    bool scaleSearch;
    std::int64_t cellSize;
  };
  const Case cases[] = {
      {-1.0, 0.0, false, 1},
      {2.5, 0.0, false, 8},
      {2.5, 90.0, true, 8 + 5},    // ceil(0.05 90)
      {2.5, 100.0, true, 8 + 6},   // the step fraction 1 - 0.95 lies a little above 0.05
      {2.5, 1000.0, true, 8 + 16},
  };
  for (const Case& c : cases) {
    // The values are positional: the fourth is the matching span and the sixth the axis length.
    // The others stay at -1 in these cases.
    const CSizeStatistics statistics = {-1.0, -1.0, -1.0, c.span, -1.0, c.axisLength};
    scene.settings.SetSizeStatistics(statistics);
    // The settings outlive each case, so both the statistics and the scale flag are written again
    // every time round; a flag left on would enlarge the next case's cells.
    scene.settings.SetWorkingScaleRange(c.scaleSearch);
    CTargetEdgeSet set;
    set.Bind(&scene.settings, nullptr, nullptr);
    ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
    ASSERT_NE(set.chainMatcher, nullptr);
    EXPECT_EQ(set.chainMatcher->GetCellSize(), c.cellSize) << c.span << " " << c.axisLength;
  }
}

TEST_F(TargetEdgePrepare, AspectRatioDividesXAndKeepsTheDirectionCodes) {
  FindScene scene;
  scene.settings.SetAspectRatio(2.0);
  CTargetEdgeSet set;
  set.Bind(&scene.settings, nullptr, nullptr);
  ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
  // With a ratio of 2, a point at x = 50 must come out at 25 while its y is unchanged. The
  // tolerance allows for rounding in the division.
  ExpectSamePoints(set.allChains, scene.targetSet.allChains, 0.5, 1e-12);
  for (std::int64_t c = 0; c < set.allChains.GetSize(); ++c) {
    const CEdgeChain& a = *set.allChains[c];
    const CEdgeChain& b = *scene.targetSet.allChains[c];
    // The codes must equal those of the undivided chains. Recomputing them from the squeezed
    // points would turn slanted directions and fail here.
    ASSERT_EQ(a.directionCodes.GetSize(), b.directionCodes.GetSize());
    for (std::int64_t i = 0; i < a.directionCodes.GetSize(); ++i) EXPECT_EQ(a.directionCodes[i], b.directionCodes[i]);
  }
}

TEST_F(TargetEdgePrepare, CalibratedTargetGoesThroughTheCalibrationAndTheSearchFrame) {
  FindSceneOptions options;
  options.calibratedTarget = true;
  FindScene scene(options);
  // Level 1 alone would hide a mistake in the half-pixel shifts, because (q + 0.5) / 1 - 0.5 is q
  // again. Level 0.5 brings them out.
  for (const double level : {1.0, 0.5}) {
    scene.settings.SetWorkingScale(level);
    // The scene's own conversion of the same extraction at that scale.
    CTargetEdgeSet reference;
    reference.Bind(&scene.settings, nullptr, nullptr);
    std::unique_ptr<CModelSource> source = MakeEdgeSource(scene.settings);
    source->sourceId = scene.targetImage;
    source->scale = level;
    // release() hands the source over to the set. ExtractChains then runs without the conversion
    // that Prepare adds, which leaves raw scaled pixels for the loop below to convert by hand.
    reference.chainSource.Reset(source.release());
    ASSERT_EQ(reference.ExtractChains(0), 0);
    const double p = scene.settings.GetCalibratedPixelScale();
    for (CEdgeChain* chain : reference.allChains) {
      for (CPoint2D& q : chain->points) {
        // Goes from the scaled pixel grid back to full size, with pixel centres at whole numbers.
        // At level 0.5, q.x = 10 becomes 10.5 / 0.5 - 0.5 = 20.5.
        const double fx = (q.x + 0.5) / level - 0.5;
        const double fy = (q.y + 0.5) / level - 0.5;
        const double wx = FindScene::kCalibrationPixelSize * fx + FindScene::kCalibrationOriginX;
        const double wy = FindScene::kCalibrationPixelSize * fy + FindScene::kCalibrationOriginY;
        // World units are turned into search-frame pixels by the pixel scale and the world origin,
        // then reduced to the working scale again. Without a calibration in between, 20.5 would
        // return to (20.5 + 0.5) * 0.5 - 0.5 = 10.
        q = CPoint2D{(p * wx + scene.settings.GetWorldOriginX() + 0.5) * level - 0.5,
                     (p * wy + scene.settings.GetWorldOriginY() + 0.5) * level - 0.5};
      }
    }
    CTargetEdgeSet set;
    set.Bind(&scene.settings, nullptr, nullptr);
    ASSERT_EQ(set.Prepare(scene.targetImage, true), 0) << level;
    ExpectSamePoints(set.allChains, reference.allChains, 1.0, 1e-9);
    // A target pixel lies at pixel + the search offset: the boxes moved with the points.
    for (const CEdgeChain* chain : set.allChains) {
      // The half pixels cancel on the way there and back, so a scaled pixel moves by the offset
      // times the level. The 1.0 is slack for points extracted just outside the first pixel.
      EXPECT_GE(chain->minX, FindScene::kSearchOffsetX * level - 1.0);
      EXPECT_GE(chain->minY, FindScene::kSearchOffsetY * level - 1.0);
    }
    EXPECT_NE(set.chainMatcher, nullptr);
  }
}

TEST_F(TargetEdgePrepare, CachedEdgesAreReusedAndAnEmptyCacheAnswersNoChain) {
  FindScene scene;
  // A set that keeps the scene's prepared chains: the second set reuses them untouched.
  CTargetEdgeSet first;
  first.Bind(&scene.settings, nullptr, nullptr);
  // A ratio other than 1 is needed here: with 1, dividing the cached chains a second time would
  // change nothing and the reuse check could not fail.
  scene.settings.SetAspectRatio(2.0);
  ASSERT_EQ(first.Prepare(scene.targetImage, true), 0);
  const double firstX = first.allChains[0]->points[0].x;
  CTargetEdgeSet reuse;
  reuse.Bind(&scene.settings, nullptr, nullptr);
  // The second set is given the first one's source and chain list, so its Prepare finds converted
  // chains and must not convert them again. Doing so would bring x down to half of firstX.
  reuse.AttachEdges(&first.chainSource, &first.chainList);
  ASSERT_EQ(reuse.Prepare(scene.targetImage, true), 0);
  EXPECT_EQ(reuse.allChains.GetSize(), first.allChains.GetSize());
  EXPECT_EQ(reuse.allChains[0]->points[0].x, firstX);  // not divided again
  EXPECT_EQ(reuse.featureList->GetCount(), first.featureList->GetCount());

  // An empty cached list: 1, warning 9 once over two calls, nothing prepared.
  CSharedChainList empty;
  empty.Reset(new CChainList);
  reuse.Bind(&scene.settings, nullptr, nullptr);
  reuse.AttachEdges(&first.chainSource, &empty);
  scene.settings.ClearWarnings();
  // The status for having no chain is 1, unlike the 3 of an image in which extraction finds
  // nothing. The set was ready before this call, so its old matcher and segments must go as well.
  EXPECT_EQ(reuse.Prepare(scene.targetImage, true), 1);
  EXPECT_EQ(reuse.Prepare(scene.targetImage, true), 1);
  EXPECT_EQ(CountWarnings(scene.settings, 9), 1);
  ExpectNothingPrepared(reuse);
}

TEST_F(TargetEdgePrepare, FailuresAnswerTheirStatusWithWarningNine) {
  FindScene scene;
  // A flat image extracts nothing: 3. A set that was ready before keeps nothing of it.
  const zor::ZorId flat = zkeltest::MakeImage(zor::kTypeUnsigned8, 64, 64);
  CTargetEdgeSet set;
  set.Bind(&scene.settings, nullptr, nullptr);
  // The set is made ready first, so that the later check shows the failed call removing a real
  // preparation and not just a set that was empty from the start.
  ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
  scene.settings.ClearWarnings();
  EXPECT_EQ(set.Prepare(flat, true), 3);
  EXPECT_EQ(CountWarnings(scene.settings, 9), 1);
  ExpectNothingPrepared(set);
  zor::FreeBuffer(flat);

  // An edge source that cannot extract (no such target): 2.
  scene.settings.ClearWarnings();
  CTargetEdgeSet refused;
  refused.Bind(&scene.settings, nullptr, nullptr);
  EXPECT_EQ(refused.Prepare(0, true), 2);
  EXPECT_EQ(CountWarnings(scene.settings, 9), 1);
  ExpectNothingPrepared(refused);
  // Clears whatever host error the refused target left, so that it does not outlast this test.
  zor::ClearLastError();
}

TEST_F(TargetEdgePrepare, KeptChainsAreCutToTheRelativeRegionIntoANewList) {
  FindScene scene;
  // A reference to the scene's own list, not a copy. The counts taken before and after the cuts
  // show that BuildChainsFromEdgeResult leaves its input alone.
  const CChainList& kept = *scene.targetSet.chainList;
  std::int64_t keptPoints = 0;
  for (const CEdgeChain& chain : kept) keptPoints += chain.GetPointCount();
  struct Case {
    std::int64_t region[4];
    double scale;
  };
  // The scale changes the region but not the kept points. At 0.5 the full region therefore acts
  // like one of half the size and drops points, although its corners are those of the first case.
  const Case cases[] = {{{0, 0, 199, 199}, 1.0}, {{0, 0, 99, 199}, 1.0}, {{50, 60, 150, 140}, 1.0}, {{0, 0, 199, 199}, 0.5}};
  for (const Case& c : cases) {
    CSharedChainList cut;
    BuildChainsFromEdgeResult(c.region, kept, c.scale, cut);
    ASSERT_NE(cut.Get(), nullptr);
    EXPECT_NE(cut.Get(), &kept);
    double box[4];
    // The region's corners are pixel centres, hence the half-pixel shifts. At scale 0.5 the corner
    // 199 becomes 199.5 * 0.5 - 0.5 = 99.25 and the corner 0 becomes -0.25.
    for (int i = 0; i < 4; ++i) box[i] = (static_cast<double>(c.region[i]) + 0.5) * c.scale - 0.5;
    std::int64_t index = 0;
    std::int64_t points = 0;
    for (const CEdgeChain& chain : *cut) {
      // Indices run from 0 without gaps in the new list, whatever numbers the chains had in the
      // kept one.
      EXPECT_EQ(chain.chainIndex, index++);
      // A cut may leave a lone point of a chain inside the region; no such chain may appear in the
      // result.
      EXPECT_GE(chain.GetPointCount(), 2);
      points += chain.GetPointCount();
      for (const CPoint2D& p : chain.points) {
        EXPECT_TRUE(box[0] <= p.x && p.x <= box[2] && box[1] <= p.y && p.y <= box[3]);
      }
    }
    // True for the first case alone: the second and third end at 99 and 150, and the fourth has
    // scale 0.5. There the cut must lose nothing.
    if (c.scale == 1.0 && c.region[2] == 199) {
      EXPECT_EQ(cut->GetCount(), kept.GetCount());
      EXPECT_EQ(points, keptPoints);
    } else {
      // Without the lower bound an empty result would pass, since the checks inside the loop over
      // the chains would never run.
      EXPECT_GT(points, 0);
      EXPECT_LT(points, keptPoints);
    }
  }
  // The kept list is as it was.
  std::int64_t after = 0;
  for (const CEdgeChain& chain : kept) after += chain.GetPointCount();
  EXPECT_EQ(after, keptPoints);
  EXPECT_EQ(kept.GetCount(), scene.targetSet.allChains.GetSize());
}

TEST_F(TargetEdgePrepare, FindPassPreparationTakesTheSmallestModelLimitAndTheDeadline) {
  FindScene scene;
  CLinkedList<CModelEdgeSet> modelSets;
  // With no model there is nothing to limit, and the answer is the largest 32-bit signed value,
  // which any smaller model limit replaces.
  EXPECT_EQ(SmallestSourceLimit(modelSets), 0x7fffffff);
  // The smallest value is neither the first nor the last one inserted, so returning either of
  // those would be noticed.
  for (const std::int64_t limit : {30, 12, 50}) modelSets.InsertAfterCursor()->payload.sourceSettings[1] = limit;
  EXPECT_EQ(SmallestSourceLimit(modelSets), 12);

  struct Case {
    const char* name;
    double timeout;
    zor::ZorId target;  // 0: the scene's image
    bool prepared;
    bool timedOut;
    std::int64_t errorCode;
  };
  // A timeout of 0 has run out at once, while -9999 sets no limit. Running out of time is no
  // error: the code stays 0, and the caller has to ask IsTimedOut to learn why nothing was
  // prepared.
  const Case cases[] = {
      {"noLimit", -9999.0, 0, true, false, 0},
      {"timeoutZero", 0.0, 0, false, true, 0},
      {"refusedSource", -9999.0, 1, false, false, 1},
  };
  for (const Case& c : cases) {
    scene.settings.SetTimeout(c.timeout);
    // Started anew after each SetTimeout. The third case expects no timeout although the second
    // ran into one, so this pair of calls must also undo the earlier state.
    scene.settings.StartDeadline();
    CTargetEdgeSet target;
    target.Bind(&scene.settings, nullptr, nullptr);
    std::int64_t errorCode = 0;
    // The table's 1 is a marker and not an id: it selects buffer 0, which the set refuses. The
    // error code is then 1, not the status 2 that Prepare itself answers for that buffer.
    const zor::ZorId buffer = c.target == 0 ? scene.targetImage : 0;
    EXPECT_EQ(PrepareFindTarget(target, modelSets, buffer, scene.settings, errorCode), c.prepared) << c.name;
    EXPECT_EQ(scene.settings.IsTimedOut(), c.timedOut) << c.name;
    EXPECT_EQ(errorCode, c.errorCode) << c.name;
    // Holds for the timed-out and the refused case too, so the smallest limit of the models
    // reaches the set whatever the outcome.
    EXPECT_EQ(target.sourceSettings[1], 12) << c.name;
    zor::ClearLastError();
  }
}

TEST_F(TargetEdgePrepare, SourceLimitsGoToTheThresholdWordsInOrder) {
  FindScene scene;
  const struct {
    std::int64_t limits[4];
    std::int64_t low, high, step;
  } cases[] = {
      {{-1, 12, -1, -1}, 12, -1, -1},
      {{7, 12, 40, -1}, 100, 40, -1},
      {{-1, 12, -1, 3}, 100, -1, 3},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CModelSource> source = MakeEdgeSource(scene.settings);
    // The starting values differ from the limits in the table, so a word that was left alone can
    // be told from one that was written. The mode stays 5 even in the row whose first limit is 7.
    source->thresholdMode = 5;
    source->lowThreshold = 100;
    source->highThreshold = 200;
    source->thresholdStep = 9;
    CopySourceLimits(c.limits, *source);
    EXPECT_EQ(source->thresholdMode, 5);
    EXPECT_EQ(source->lowThreshold, c.low);
    EXPECT_EQ(source->highThreshold, c.high);
    EXPECT_EQ(source->thresholdStep, c.step);
  }
}

// The scene's calibrated target given another calibration: the scene's map (or its mirror),
// converting only the pixels of a rectangle.
void Recalibrate(FindScene& scene, bool mirrored, const zor::PixelRectangle* convertible, zor::ZorId& calibration) {
  zor::CalibrationInfo info;
  const double w = FindScene::kCalibrationPixelSize;
  // The mirrored map has a negative x factor, so world x falls from 200 as pixel x grows, while y
  // runs as in the scene's map.
  info.pixelToWorld = mirrored ? zor::AffineMap{-w, 0.0, 200.0, 0.0, w, FindScene::kCalibrationOriginY}
                               : zor::AffineMap{w, 0.0, FindScene::kCalibrationOriginX, 0.0, w,
                                                FindScene::kCalibrationOriginY};
  if (convertible != nullptr) info.convertible = *convertible;
  calibration = zor::AllocateCalibration(zor::kDefaultSystem, info);
  ASSERT_NE(calibration, 0);
  ASSERT_TRUE(zor::AssociateCalibrationById(scene.targetImage, calibration));
  // Must follow the association, because the settings take the calibration from the image at this
  // call.
  scene.settings.SetCalibrationCarrier(scene.targetImage);  // the carrier takes it
}

TEST_F(TargetEdgePrepare, CalibratedChainsTheCalibrationRefusesAreRemoved) {
  FindSceneOptions options;
  options.calibratedTarget = true;
  FindScene scene(options);
  const std::int64_t all = scene.targetSet.allChains.GetSize();
  // Only the left half of the target converts: the chains reaching into the right half go.
  zor::ZorId calibration = 0;
  const zor::PixelRectangle left{0.0, 0.0, 99.0, 199.0};
  Recalibrate(scene, false, &left, calibration);
  CTargetEdgeSet set;
  set.Bind(&scene.settings, nullptr, nullptr);
  ASSERT_EQ(set.Prepare(scene.targetImage, true), 0);
  EXPECT_GT(set.allChains.GetSize(), 0);
  EXPECT_LT(set.allChains.GetSize(), all);
  // The indices are renumbered after the removal, so a chain's index is again its position in
  // allChains.
  for (std::int64_t i = 0; i < set.allChains.GetSize(); ++i) {
    EXPECT_EQ(set.allChains[i]->chainIndex, i);
    // The last convertible column is 99. In the search frame it lies at 99 plus the offset, and a
    // chain with a point beyond it is removed whole.
    EXPECT_LE(set.allChains[i]->maxX, 99.0 + FindScene::kSearchOffsetX + 1e-9);
  }
  // Nothing converts: no chain, warning 9.
  zor::ZorId none = 0;
  const zor::PixelRectangle outside{1000.0, 1000.0, 1001.0, 1001.0};
  Recalibrate(scene, false, &outside, none);
  scene.settings.ClearWarnings();
  // The same set is prepared again, so the chains and matcher of the half that did convert have to
  // vanish as well. The status is 1, as for an empty cache.
  EXPECT_EQ(set.Prepare(scene.targetImage, true), 1);
  EXPECT_EQ(CountWarnings(scene.settings, 9), 1);
  ExpectNothingPrepared(set);
  zor::ClearLastError();
  set.Clear();
  // Both ids were allocated by Recalibrate and belong to this test; they are released after the
  // set has been cleared.
  zor::ReleaseCalibration(calibration);
  zor::ReleaseCalibration(none);
}

TEST_F(TargetEdgePrepare, AMirroringCalibrationFlipsThePolarity) {
  FindSceneOptions options;
  options.calibratedTarget = true;
  FindScene scene(options);
  CTargetEdgeSet plain;
  plain.Bind(&scene.settings, nullptr, nullptr);
  // Prepared before Recalibrate, because both sets use the same image and the image carries one
  // calibration at a time.
  ASSERT_EQ(plain.Prepare(scene.targetImage, true), 0);
  zor::ZorId calibration = 0;
  Recalibrate(scene, true, nullptr, calibration);
  // Confirms that the host takes the negative x factor for a reversed handedness. If it did not,
  // the polarity check below would test nothing.
  ASSERT_EQ(zor::InquireCalibrationItem(scene.targetImage, zor::kCalibrationHandedness),
            static_cast<double>(zor::kHandednessReversed));
  CTargetEdgeSet mirrored;
  mirrored.Bind(&scene.settings, nullptr, nullptr);
  ASSERT_EQ(mirrored.Prepare(scene.targetImage, true), 0);
  ASSERT_EQ(mirrored.allChains.GetSize(), plain.allChains.GetSize());
  for (std::int64_t i = 0; i < plain.allChains.GetSize(); ++i) {
    // Polarity is 0 or 1 here, so 1 - polarity swaps the two. A mirror image exchanges the sides
    // of an edge, which turns its dark-to-light sense around.
    EXPECT_EQ(mirrored.allChains[i]->polarity, 1 - plain.allChains[i]->polarity) << i;
  }
  mirrored.Clear();
  zor::ReleaseCalibration(calibration);
}

TEST_F(TargetEdgePrepare, EdgeResultTargetsAreCutToTheSearchRegion) {
  FindScene scene;
  const zor::ZorId context = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
  const zor::ZorId result = zor::edge::AllocateResult(zor::kDefaultSystem);
  ASSERT_TRUE(zor::edge::Calculate(context, scene.targetImage, 0, 0, 0, result, zor::kDefault));
  // From here on the settings describe an edge result, and Prepare is given the result's id
  // instead of an image's. The kind is put back to 4 at the end.
  scene.settings.SetTargetKind(0x28000004);
  struct Case {
    const char* name;
    double region[4];
    std::int32_t status;
  };
  const Case cases[] = {
      {"whole", {0.0, 0.0, 199.0, 199.0}, 0},
      {"leftHalf", {0.0, 0.0, 99.0, 199.0}, 0},
      {"noChainThere", {2.0, 2.0, 8.0, 8.0}, 1},
  };
  for (const Case& c : cases) {
    scene.settings.SetSearchRegion(c.region[0], c.region[1], c.region[2], c.region[3]);
    scene.settings.ClearWarnings();
    CTargetEdgeSet set;
    set.Bind(&scene.settings, nullptr, nullptr);
    // The region that holds no chain gives 1, the status of an empty list, not the 3 of an image
    // without edges.
    ASSERT_EQ(set.Prepare(result, true), c.status) << c.name;
    EXPECT_EQ(CountWarnings(scene.settings, 9), c.status != 0 ? 1 : 0) << c.name;
    if (c.status != 0) {
      ExpectNothingPrepared(set);
      continue;
    }
    EXPECT_NE(set.chainMatcher, nullptr) << c.name;
    for (const CEdgeChain* chain : set.allChains) {
      // Compares the chains' boxes, not their points, so it also fails if a box still spans the
      // part that was cut off.
      EXPECT_TRUE(chain->minX >= c.region[0] && chain->maxX <= c.region[2] && chain->minY >= c.region[1] &&
                  chain->maxY <= c.region[3])
          << c.name;
    }
    EXPECT_GT(set.allChains.GetSize(), 0) << c.name;
  }
  scene.settings.SetTargetKind(4);
  zor::edge::Free(result);
  zor::edge::Free(context);
}

}  // namespace
