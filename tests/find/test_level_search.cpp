// The level search on the segment matcher: the level tables, the small-model matching pass and
// its dispatch, the per-segment resets and a search over an empty record. The grid mapping of
// the pass tests is set by hand in powers of two, so every fixed-point value is exact.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "settings/search_settings.h"
#include "find/matcher_scene.h"
#include "find/search_target_record.h"
#include "find/segment_matcher.h"
#include "foundation/obj_array.h"
#include "numerics/occurrence_record.h"

namespace {

constexpr double kPi = std::numbers::pi;

class CSizedMatcherModel : public zkeltest::CMatcherTestModel {
 public:
  double GetWidth() const override { return width; }
  double GetHeight() const override { return height; }
  double width = 100.0;
  double height = 100.0;
};

class LevelSearch : public zkeltest::MatcherScene {
 protected:
  // One model, one group along the x axis carrying one model segment (0, 0) to (100, 0); the
  // record's tolerance 2 gives the band of 33 eighths.
  void SetUp() override {
    zkeltest::MatcherScene::SetUp();
    owned.push_back(std::make_unique<CSizedMatcherModel>());
    model = static_cast<CSizedMatcherModel*>(owned.back().get());
    models.AppendPayload(model);
    records.SetCursor(records.GetLast());
    records.InsertAfterCursor();
    record = &RecordAt(0);
    record->tolerance = 2.0;
    record->orientationDistance = 1.0;
    record->searchValues[1] = 6.0;  // a band of 8 pixels: cells of 4
    group = &AddGroup(*record);
    modelSegment = &MakeSegment({0.0, 0.0}, {100.0, 0.0});
    group->segments.Append(modelSegment);
    record->matchSegments.Append(modelSegment);
  }

  // The tables of the one model by hand: a quarter of a cell per pixel, offsets 2 cells; exact:
  // a cell per pixel (an eighth of a cell is an eighth of a pixel) and a second, upright segment
  // (0, -20) to (0, 20) that makes the grid reach 7 pixels across the first.
  CSegmentMatcher& Prepare(bool exact = false) {
    if (exact && group->segments.GetSize() == 1) {
      CEdgeSegment& upright = MakeSegment({0.0, -20.0}, {0.0, 20.0});
      group->segments.Append(&upright);
      record->matchSegments.Append(&upright);
    }
    matcher = std::make_unique<CSegmentMatcher>(settings.get(), &models, &edgeSets, &records);
    matcher->cellGrids.SetSize(1);
    matcher->scaleSteps.SetSize(1);
    CSegmentMatcher::InitScaleSteps(matcher->scaleSteps[0], 1.0, 1.0, 1.0);
    matcher->TotalModelSegmentWeights(0, 1.0);
    CModelCellGrid& grid = matcher->cellGrids[0];
    grid.Build(settings.get(), model, record, 1.0, 1.0);
    if (exact) {
      grid.SetMapping(1.0, 1.0, 2.0, 7.0);
    } else {
      grid.SetMapping(0.25, 0.25, 2.0, 2.0);
    }
    grid.ClearCells();
    grid.ComputeSegmentTransforms();
    grid.InsertSegments();
    matcher->modelFlags.SetSize(1);
    matcher->modelFlags[0] = 1;
    matcher->enabledRecords.SetSize(1);
    matcher->enabledRecords[0].SetSize(1);
    matcher->enabledRecords[0][0] = 1;
    EXPECT_EQ(grid.Cells().GetRows(), exact ? 14 : 4);
    matcher->SetCurrentFrame(0.0, 0.0, 100.0, 0.0, 100.0, 0.0);
    return *matcher;
  }

  void AddTarget(CPoint2D p, CPoint2D q, std::uint8_t polarity = 0) {
    matcher->targetSegments.Append(&MakeSegment(p, q, polarity));
  }

  // The resets of a target segment, one projection and the dispatch to the model's pass.
  void Match() {
    matcher->ResetModelVotes();
    matcher->ResetCoverage();
    matcher->AllocateModelTables();
    matcher->ProjectSegmentToModels();
    matcher->MatchModel(0, 0, 0);
  }

  CSizedMatcherModel* model = nullptr;
  CModelSearchRecord* record = nullptr;
  CModelSegmentGroup* group = nullptr;
  CEdgeSegment* modelSegment = nullptr;
  std::unique_ptr<CSegmentMatcher> matcher;
};

TEST(LevelSearchValues, ToleranceAndDerivedCount) {
  EXPECT_EQ(CSegmentMatcher::SmallModelTolerance(2.0), 33);
  EXPECT_EQ(CSegmentMatcher::DerivedSearchCount(2.0), 6);
  EXPECT_EQ(CSegmentMatcher::DerivedSearchCount(0.5), 3);
}

TEST(LevelSearchValues, RestrictedAngleFlag) {
  struct Case {
    bool angleSearch;
    double negative, positive;
    bool restricted;
  };
  const double justBelow = kPi - 0.03490659 - 1e-9;
  const Case cases[] = {
      {false, kPi, kPi, true},              // no angle search: always narrowed
      {true, kPi, kPi, false},              // a full turn: every group stays marked
      {true, justBelow, kPi, true},         // one side short of a half turn
      {true, kPi, justBelow, true},
      {true, kPi - 0.0349, kPi - 0.0349, false},  // both within two degrees of a half turn
      {true, 0.1, 0.1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSegmentMatcher::IsAngleRestricted(c.angleSearch, c.negative, c.positive), c.restricted)
        << c.angleSearch << " " << c.negative << " " << c.positive;
  }
}

TEST_F(LevelSearch, PrepareLevelTablesNeedsModelsWithEntries) {
  {
    CLinkedList<CGeoModel*> noModels;
    CLinkedList<CModelSearchRecord> noRecords;
    CSegmentMatcher empty(settings.get(), &noModels, &edgeSets, &noRecords);
    EXPECT_FALSE(empty.PrepareLevelTables());
  }
  // A model without match segments has an empty grid.
  record->segmentGroups.SetSize(0);
  record->matchSegments.SetSize(0);
  CSegmentMatcher matcher(settings.get(), &models, &edgeSets, &records);
  EXPECT_FALSE(matcher.PrepareLevelTables());
}

TEST_F(LevelSearch, PrepareLevelTablesBuildsGroupsAndValues) {
  // Two match segments (an L); the groups are built from them, the longest first.
  record->segmentGroups.SetSize(0);
  CEdgeSegment& side = MakeSegment({0.0, 0.0}, {0.0, 40.0});
  record->matchSegments.Append(&side);
  CSegmentMatcher matcher(settings.get(), &models, &edgeSets, &records);
  ASSERT_TRUE(matcher.PrepareLevelTables());
  ASSERT_EQ(record->segmentGroups.GetSize(), 2);
  const CModelSegmentGroup& first = *record->segmentGroups[0];
  EXPECT_DOUBLE_EQ(first.length, 100.0);
  EXPECT_EQ(first.segments.GetSize(), 2) << "every group carries every match segment";
  EXPECT_DOUBLE_EQ(record->segmentGroups[1]->angle, kPi / 2.0);
  EXPECT_EQ(record->searchCount, 6);
  EXPECT_EQ(matcher.modelFlags[0], 0) << "the default angle range is a full turn";
  ASSERT_EQ(matcher.enabledRecords[0].GetSize(), 2);
  EXPECT_EQ(matcher.enabledRecords[0][1], 1);
  EXPECT_GT(matcher.visitedList.GetCapacity(), 0);
  EXPECT_EQ(matcher.coverageResetList.GetCapacity(), 2 * matcher.visitedList.GetCapacity());
  // The tables go with ClearTables.
  matcher.ClearTables();
  EXPECT_EQ(matcher.cellGrids.GetSize(), 0);
  EXPECT_EQ(matcher.modelFlags.GetSize(), 0);
  EXPECT_EQ(matcher.visitedList.GetCapacity(), 0);
}

TEST_F(LevelSearch, ParallelPieceVotesUpToTheBand) {
  struct Case {
    double offset;  // pixels across the model segment
    std::int64_t score;
  };
  const Case cases[] = {{0.0, 144}, {33.0 / 8.0, 144}, {34.0 / 8.0, 0}, {-33.0 / 8.0, 144}, {-34.0 / 8.0, 0}};
  for (const Case& c : cases) {
    Prepare(true);
    AddTarget({2.0, c.offset}, {20.0, c.offset});
    Match();
    EXPECT_EQ(group->sameScore, c.score) << c.offset;
    EXPECT_EQ(group->sameCoverage[0], c.score) << "a piece across many cells counts once";
  }
}

// The scaled pass widens the band by eight eighths per extra tolerance of the segment and votes
// into the step's score.
TEST_F(LevelSearch, ScaledPassAddsTheSegmentsExtraTolerance) {
  const std::pair<std::uint8_t, std::int64_t> cases[] = {{0, 0}, {1, 144}};
  for (const auto& [extra, score] : cases) {
    Prepare(true);
    group->extraTolerance.SetSize(group->segments.GetSize());
    group->extraTolerance.Fill(0);
    group->extraTolerance[0] = extra;
    group->sameScores.SetSize(2);
    group->sameScores.Fill(0);
    AddTarget({2.0, 41.0 / 8.0}, {20.0, 41.0 / 8.0});  // 33 + 8 eighths across
    matcher->ResetCoverage();
    matcher->AllocateModelTables();
    matcher->ProjectSegmentToModels();
    matcher->MatchSmallModel(0, 1, 1);
    EXPECT_EQ(group->sameScores[1], score) << int{extra};
    EXPECT_EQ(group->sameScores[0], 0);
    EXPECT_EQ(group->sameScore, 0) << "the fixed-scale score stays";
  }
}

TEST_F(LevelSearch, AngleTestAtItsBound) {
  // 79 eighths along and 36 across (over a sampled column of the grid): 36^2 = ((79^2) >> 7) x 27 passes; 37 across does not.
  const std::pair<double, bool> cases[] = {{36.0, true}, {37.0, false}};
  for (const auto& [across, votes] : cases) {
    Prepare(true);
    AddTarget({5.0, 0.0}, {5.0 + 79.0 / 8.0, across / 8.0});
    Match();
    EXPECT_EQ(group->sameScore > 0, votes) << across;
  }
}

TEST_F(LevelSearch, CoveredSegmentWaitsForTheCoverageReset) {
  Prepare();
  AddTarget({0.0, 0.0}, {100.0, 0.0});
  Match();
  EXPECT_EQ(group->sameScore, 800);
  // Matched again without the coverage reset: nothing is left to cover.
  matcher->ResetModelVotes();
  matcher->MatchModel(0, 0, 0);
  EXPECT_EQ(group->sameScore, 0);
  matcher->ResetCoverage();
  matcher->ResetModelVotes();
  matcher->MatchModel(0, 0, 0);
  EXPECT_EQ(group->sameScore, 800);
}

TEST_F(LevelSearch, PolarityModes) {
  struct Case {
    std::int64_t mode;
    bool against;       // the piece runs against the model segment
    std::uint8_t polarity;  // the model segment has 0
    std::int64_t same, reverse;
  };
  const Case cases[] = {
      {0, false, 0, 400, 0}, {0, false, 1, 0, 0}, {0, true, 0, 0, 0}, {0, true, 1, 400, 0},
      {1, false, 0, 0, 0},   {1, false, 1, 400, 0}, {1, true, 0, 400, 0}, {1, true, 1, 0, 0},
      {2, false, 0, 400, 0}, {2, false, 1, 0, 400}, {2, true, 0, 0, 400}, {2, true, 1, 400, 0},
      {3, false, 0, 400, 0}, {3, false, 1, 400, 0}, {3, true, 0, 400, 0}, {3, true, 1, 400, 0},
  };
  for (const Case& c : cases) {
    model->polarityMode = c.mode;
    Prepare();
    if (c.against) {
      AddTarget({60.0, 0.0}, {10.0, 0.0}, c.polarity);
    } else {
      AddTarget({10.0, 0.0}, {60.0, 0.0}, c.polarity);
    }
    Match();
    EXPECT_EQ(group->sameScore, c.same) << c.mode << " " << c.against << " " << int{c.polarity};
    EXPECT_EQ(group->reverseScore, c.reverse) << c.mode << " " << c.against << " " << int{c.polarity};
  }
}

TEST_F(LevelSearch, ModelsOver1024PixelsGoToTheLargeModelPass) {
  // The slanted piece passes the small pass's test of squares but not the large pass's linear one.
  const std::pair<double, bool> cases[] = {{1024.0, true}, {1025.0, false}, {1024.9, true}};
  for (const auto& [width, small] : cases) {
    model->width = width;
    model->height = 50.0;
    Prepare(true);
    AddTarget({5.0, 0.0}, {5.0 + 79.0 / 8.0, 36.0 / 8.0});
    Match();
    EXPECT_EQ(group->sameScore > 0, small) << width;
  }
  model->width = 50.0;
  model->height = 1025.0;
  Prepare(true);
  AddTarget({5.0, 0.0}, {5.0 + 79.0 / 8.0, 36.0 / 8.0});
  Match();
  EXPECT_EQ(group->sameScore, 0);
}

TEST_F(LevelSearch, ReleaseFindTablesForgetsThePass) {
  Prepare();
  AddTarget({10.0, 0.0}, {60.0, 0.0});
  matcher->AllocateModelTables();
  matcher->avx2Form = 1;
  matcher->ReleaseFindTables();
  EXPECT_EQ(matcher->targetSegments.GetSize(), 0);
  EXPECT_EQ(matcher->targetTables[0].GetSize(), 0);
  EXPECT_EQ(matcher->projectedTables[0].GetSize(), 0);
  EXPECT_EQ(matcher->avx2Form, 0);
  EXPECT_EQ(matcher->boundRecord, nullptr);
  // The level tables stay.
  EXPECT_EQ(matcher->cellGrids.GetSize(), 1);
}

TEST_F(LevelSearch, RunWithoutSegmentsReturnsNoRecords) {
  edgeSets.SetCursor(edgeSets.GetLast());  // the level edge set of the one model
  edgeSets.InsertAfterCursor();
  CSegmentMatcher& m = Prepare();
  CSearchTargetRecord targetRecord;
  CObjArray<COccurrenceRecord> found;
  found.SetSize(2);
  m.Run(target, targetRecord, nullptr, found);
  EXPECT_EQ(found.GetSize(), 0);
  EXPECT_EQ(m.targetSegments.GetSize(), 0) << "the scalar form gives its tables back";
  EXPECT_EQ(m.queue, nullptr);
}

}  // namespace
