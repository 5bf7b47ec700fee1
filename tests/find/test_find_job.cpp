// The vote of the second search mode's find job: the vote rule of one chain (positions,
// rounding, bounds, saturation), and the speed defaults of the models.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "find/find_engine.h"
#include "find/find_job.h"
#include "foundation/image_view.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

// A template of one entry per class: the class's own offset (dx, dy) with weight w.
CFeatureStage OneEntryTemplate(std::int16_t dx, std::int16_t dy, std::int16_t w) {
  CFeatureStage stage;
  stage.pointBins.SetDimensions(64, 1, false);
  stage.pointBins.RebuildRowPointers();
  // All 64 rows hold the same entry, so a point's vote does not depend on its direction code and
  // the expected cell follows from position, offset and origin alone.
  for (std::int64_t r = 0; r < 64; ++r) stage.pointBins.At(r, 0)->Append(CPointBinEntry{dx, dy, w});
  return stage;
}

// Cells of w x h with a guard frame of g cells around them.
struct CGuardedCells {
  CGuardedCells(std::int64_t w, std::int64_t h, std::int64_t g)
      : width(w), height(h), guard(g), samples(static_cast<std::size_t>((w + 2 * g) * (h + 2 * g)), 0) {}
  CImageView<std::int16_t> View() {
    const std::int64_t pitch = width + 2 * guard;
    // The view starts at the first inner cell but keeps the pitch of the guarded buffer, so a
    // write up to guard cells outside lands in the frame, where Total sees it. For 8 x 8 cells
    // with a guard of 40 the pitch is 88 and the view starts at sample 40 * 88 + 40 = 3560.
    return {samples.data() + guard * pitch + guard, width, height, pitch};
  }
  std::int16_t At(std::int64_t x, std::int64_t y) const {
    return samples[static_cast<std::size_t>((y + guard) * (width + 2 * guard) + x + guard)];
  }
  // The guard frame is summed too: a total equal to the expected votes shows that none strayed
  // into it.
  std::int64_t Total() const {
    std::int64_t t = 0;
    for (std::int16_t v : samples) t += v;
    return t;
  }
  std::int64_t width, height, guard;
  std::vector<std::int16_t> samples;
};

CEdgeChain ChainOf(const std::vector<CChainIntPoint>& ints, const std::vector<CPoint2D>& points) {
  CEdgeChain chain;
  for (const CChainIntPoint& p : ints) chain.intPoints.Append(p);
  for (const CPoint2D& p : points) chain.points.Append(p);
  // Either list may be empty, so the codes follow the longer one and each point has a code at its
  // own index.
  const std::size_t n = std::max(ints.size(), points.size());
  for (std::size_t i = 0; i < n; ++i) chain.directionCodes.Append(static_cast<std::uint8_t>(i * 4));
  return chain;
}

// The chain's vote, with or without the model's spans (with them, a point whose whole template
// lies inside the cells skips the test of each entry: the votes must be the same).
void Vote(CGuardedCells& cells, const CFeatureStage& stage, const CEdgeChain& chain, std::int64_t ox, std::int64_t oy,
          bool calibrated, bool withSpans) {
  // The spans must come from the same cells, template and origin as the vote below. They are built
  // in both modes; only the pointer passed on differs.
  const CModelVote spans = MakeModelVote(cells.View(), &stage, ox, oy);
  VoteChain(cells.View(), stage, chain, ox, oy, calibrated, withSpans ? &spans : nullptr);
}

TEST(FindJobVote, UncalibratedTargetVotesAtIntegerPositions) {
  for (const bool withSpans : {false, true}) {
    const CFeatureStage stage = OneEntryTemplate(2, -1, 5);
    CGuardedCells cells(16, 16, 4);
    // The two position lists disagree on purpose: 3 + 2 + 1 and 4 - 1 + 1 give cell (6, 4), while
    // the working point 7.7 would vote elsewhere. The second point lands at (3, 0), on the edge
    // row but still inside.
    const CEdgeChain chain = ChainOf({{3, 4}, {0, 0}}, {{7.7, 7.7}, {8.2, 8.2}});
    Vote(cells, stage, chain, 1, 1, false, withSpans);
    EXPECT_EQ(cells.At(3 + 2 + 1, 4 - 1 + 1), 5) << withSpans;
    EXPECT_EQ(cells.At(0 + 2 + 1, 0 - 1 + 1), 5) << withSpans;
    EXPECT_EQ(cells.Total(), 10) << withSpans;
  }
}

TEST(FindJobVote, CalibratedTargetRoundsWorkingPointsAwayFromZero) {
  for (const bool withSpans : {false, true}) {
    const CFeatureStage stage = OneEntryTemplate(0, 0, 1);
    CGuardedCells cells(16, 16, 4);
    // Halves go away from zero: 2.5 -> 3, -0.5 -> -1 (outside, skipped), while -0.4 -> 0.
    const CEdgeChain chain = ChainOf({}, {{-1.5, -1.5}, {-2.5, -3.5}, {-4.5, -1.0}, {-4.4, -1.0}});
    // The origin is added before rounding: -1.5 + 4 = 2.5 goes to 3, whereas rounding first would
    // give -2 + 4 = 2.
    Vote(cells, stage, chain, 4, 4, true, withSpans);
    EXPECT_EQ(cells.At(3, 3), 1) << withSpans;
    EXPECT_EQ(cells.At(2, 1), 1) << withSpans;
    EXPECT_EQ(cells.At(0, 3), 1) << withSpans;
    EXPECT_EQ(cells.Total(), 3) << withSpans;
  }
}

TEST(FindJobVote, VotesOutsideTheCellsAreSkipped) {
  struct Case {
    std::int16_t dx, dy;
  } cases[] = {{-10, 0}, {0, -10}, {20, 0}, {0, 20}, {-32768, 32767}};
  for (const Case& c : cases) {
    for (const bool withSpans : {false, true}) {
      const CFeatureStage stage = OneEntryTemplate(c.dx, c.dy, 7);
      // The guard of 40 catches the moderate misses: from x = 1 and 6, an offset of -10 leads to
      // -9 and -4, and one of 20 to 21 and 26. The last case takes both ends of the 16-bit offset
      // range, far beyond the frame.
      CGuardedCells cells(8, 8, 40);
      const CEdgeChain chain = ChainOf({{1, 1}, {6, 6}}, {});
      Vote(cells, stage, chain, 0, 0, false, withSpans);
      EXPECT_EQ(cells.Total(), 0) << c.dx << " " << c.dy << " " << withSpans;
    }
  }
}

TEST(FindJobVote, CrowdedCellSaturates) {
  for (const bool withSpans : {false, true}) {
    const CFeatureStage stage = OneEntryTemplate(0, 0, 1);
    CGuardedCells cells(4, 4, 0);
    CEdgeChain chain;
    chain.intPoints.Reserve(40000);
    chain.directionCodes.Reserve(40000);
    // 40000 votes of weight 1 on one cell exceed the 16-bit maximum of 32767, so a sum that
    // wrapped would end negative.
    for (int i = 0; i < 40000; ++i) {
      chain.intPoints.Append(CChainIntPoint{1, 2});
      chain.directionCodes.Append(std::uint8_t(i & 255));
    }
    Vote(cells, stage, chain, 0, 0, false, withSpans);
    EXPECT_EQ(cells.At(1, 2), 32767) << withSpans;
    const CFeatureStage negative = OneEntryTemplate(0, 0, -1);
    Vote(cells, negative, chain, 0, 0, false, withSpans);
    // One negative pass is not enough to reach the lower bound: 32767 - 40000 = -7233. The second
    // would go to -47233 and has to stop at -32768.
    Vote(cells, negative, chain, 0, 0, false, withSpans);
    EXPECT_EQ(cells.At(1, 2), -32768) << withSpans;
  }
}

class FindJobDefaults : public zkeltest::HostTest {};

TEST_F(FindJobDefaults, SpeedSetsTheUnsetDerivedValue) {
  struct Case {
    std::int64_t speed;
    bool set;
    double derived;
  } cases[] = {{1, false, 60.0}, {2, false, 60.0}, {3, false, 90.0}, {4, false, 90.0}, {4, true, 75.0}, {1, true, 75.0}};
  for (const Case& c : cases) {
    zkeltest::FindScene scene;
    scene.settings.SetSpeed(c.speed);
    // 268435456.0 marks the setting as unset, which lets the speed choose the value: 60 for speeds
    // 1 and 2, 90 for 3 and 4. A given 75 must survive at either end of the speed range.
    scene.model.SetPercentSetting(0, c.set ? 75.0 : 268435456.0);
    CFindJob::CModelList models;
    // The list node only points at the scene's model, so the defaults are written into scene.model
    // itself and can be read there afterwards.
    models.InsertAfterCursor()->payload = &scene.model;
    CFindJob::ResolveModelDefaults(scene.settings, models);
    EXPECT_EQ(scene.model.GetPercentSettings()[1], c.derived) << c.speed << " " << c.set;
  }
}

TEST(FindJobUnbound, JobWithoutReferencesFindsNothing) {
  CFindJob job;
  EXPECT_TRUE(job.Initialise());
  CObjArray<COccurrenceRecord> records;
  double region[4] = {1.0, 2.0, 3.0, 4.0};
  CTargetEdgeSet target;
  // Find is called here without BeginFind, and must still return false and leave the region and
  // records alone.
  EXPECT_FALSE(job.Find(0, &target, records, region));
  EXPECT_EQ(region[0], 1.0);
  EXPECT_EQ(records.GetSize(), 0);
}

}  // namespace
