// The cell grid's packed form (the starts of its cells' entries and the records of its groups'
// segments) and the matching pass that walks it: the form describes the cells and segments it was
// laid out from, is dropped by what changes them, and the pass over it scores, covers and lists
// exactly what the pass over the cells and groups does, in narrow and wide records, for every
// polarity mode, both parallel tests and the scale-step form; the exported find reports the same
// occurrences either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "find/matcher_scene.h"
#include "find/model_cell_grid.h"
#include "find/segment_matcher.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

// The packed form's cell starts against the cells, and its records against the groups' arrays.
void ExpectFormDescribesGrid(const CModelCellGrid& grid, const CModelSearchRecord& record) {
  ASSERT_TRUE(grid.HasPackedCells());
  const std::uint32_t* starts = grid.CellStarts();
  for (std::int64_t row = 0; row < grid.height; ++row) {
    for (std::int64_t column = 0; column < grid.width; ++column) {
      const CModelGridCell& cell = *grid.CellAt(row, column);
      const std::int64_t i = row * grid.width + column;
      ASSERT_EQ(std::int64_t{starts[i + 1]} - std::int64_t{starts[i]}, cell.count) << row << " " << column;
      for (std::int64_t c = 0; c < cell.count; ++c) {
        EXPECT_EQ(grid.PackedEntries()[starts[i] + c].group, cell.EntryAt(c).group);
        EXPECT_EQ(grid.PackedEntries()[starts[i] + c].segment, cell.EntryAt(c).segment);
      }
    }
  }
  ASSERT_EQ(grid.LaidOutRecord(), &record);
  ASSERT_EQ(grid.SegmentGroups().GetSize(), record.segmentGroups.GetSize());
  for (std::int64_t g = 0; g < record.segmentGroups.GetSize(); ++g) {
    const CModelSegmentGroup& group = *record.segmentGroups[g];
    const CCellSegmentGroup& laid = grid.SegmentGroups()[g];
    ASSERT_EQ(laid.count, std::min(group.segments.GetSize(), group.transforms.GetSize()));
    for (std::int64_t j = 0; j < laid.count; ++j) {
      const CSegmentTransform& t = group.transforms[j];
      const CEdgeSegment& s = *group.segments[j];
      const auto check = [&](const auto& r) {
        EXPECT_EQ(std::int64_t{r.a}, t.a);
        EXPECT_EQ(std::int64_t{r.b}, t.b);
        EXPECT_EQ(std::int64_t{r.c}, t.c);
        EXPECT_EQ(std::int64_t{r.d}, t.d);
        EXPECT_EQ(std::int64_t{r.e}, t.e);
        EXPECT_EQ(std::int64_t{r.f}, t.f);
        EXPECT_EQ(std::int64_t{r.alongLength}, s.alongLength);
        EXPECT_EQ(r.weight, s.weight);
        EXPECT_EQ(r.polarity, s.polarity);
      };
      if (grid.NarrowSegments()) {
        check(grid.NarrowSegmentRecords()[laid.first + j]);
      } else {
        check(grid.WideSegmentRecords()[laid.first + j]);
      }
    }
  }
}

class PackedCellMatching : public zkeltest::MatcherScene {
 protected:
  void TearDown() override {
    CSegmentMatcher::walkPackedForm = true;
    zkeltest::MatcherScene::TearDown();
  }

  // One model whose match segments are random pieces of a 120 x 90 region (several of them long
  // enough to make groups), with random polarities and weights; the matcher's level tables made
  // by the preprocessing.
  CSegmentMatcher& Prepare(std::uint32_t seed, std::int64_t polarityMode, bool scaleSearch) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(0.0, 120.0);
    std::uniform_real_distribution<double> y(0.0, 90.0);
    model = &AddMatcherModel();
    model->polarityMode = polarityMode;
    record = &RecordAt(0);
    record->tolerance = 2.0;
    settings->SetScaleRange(scaleSearch);
    if (scaleSearch) model->SetScaleFactors(0.8, 1.25);
    for (int i = 0; i < 40; ++i) {
      const CPoint2D p{x(random), y(random)};
      const CPoint2D q{x(random), y(random)};
      CEdgeSegment& s = MakeSegment(p, q, static_cast<std::uint8_t>(random() % 2),
                                    static_cast<std::int8_t>(i % 7 == 0 ? -1 : 1 + random() % 3));
      record->matchSegments.Append(&s);
    }
    matcher = std::make_unique<CSegmentMatcher>(settings.get(), &models, &edgeSets, &records);
    EXPECT_TRUE(matcher->PrepareLevelTables());
    return *matcher;
  }

  // Random target pieces over and around the region, in the model's frame turned a little.
  void AddTargets(std::uint32_t seed, int count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(-20.0, 140.0);
    std::uniform_real_distribution<double> y(-20.0, 110.0);
    std::uniform_real_distribution<double> along(-30.0, 30.0);
    for (int i = 0; i < count; ++i) {
      const CPoint2D p{x(random), y(random)};
      const CPoint2D q{p.x + along(random), p.y + along(random) * 0.1};
      matcher->targetSegments.Append(&MakeSegment(p, q, static_cast<std::uint8_t>(random() % 2)));
    }
  }

  // Everything one pass leaves: every group's scores and coverages, and the work lists' lengths.
  struct CPassResult {
    std::vector<std::int64_t> values;
    bool operator==(const CPassResult&) const = default;
  };

  CPassResult Run(bool packed, bool large, std::int32_t stepFlag, std::int64_t relativeStep) {
    CSegmentMatcher::walkPackedForm = packed;
    matcher->ResetModelVotes();
    matcher->ClearCoverageLists();
    matcher->AllocateModelTables();
    matcher->ProjectSegmentToModels();
    if (large) {
      matcher->MatchLargeModel(0, stepFlag, relativeStep);
    } else {
      matcher->MatchSmallModel(0, stepFlag, relativeStep);
    }
    CPassResult result;
    for (const CModelSegmentGroup* group : record->segmentGroups) {
      result.values.push_back(group->sameScore);
      result.values.push_back(group->reverseScore);
      for (std::int64_t v : group->sameScores) result.values.push_back(v);
      for (std::int64_t v : group->reverseScores) result.values.push_back(v);
      for (std::int64_t v : group->sameCoverage) result.values.push_back(v);
      for (std::int64_t v : group->reverseCoverage) result.values.push_back(v);
    }
    result.values.push_back(matcher->visitedList.GetSize());
    result.values.push_back(matcher->coverageResetList.GetSize());
    result.values.push_back(matcher->markResetList.GetSize());
    return result;
  }

  // The pass over the packed form against the pass over the cells, for every frame the matcher
  // is given (the target segments in turn); answers the summed scores, to show the scene votes.
  std::int64_t ExpectBothWalksEqual(bool large, std::int32_t stepFlag, std::int64_t relativeStep,
                                    const std::string& what) {
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < matcher->targetSegments.GetSize(); k += 7) {
      const CEdgeSegment& s = *matcher->targetSegments[k];
      const CPoint2D p = s.chain->points[0];
      const CPoint2D q = s.chain->points[1];
      matcher->SetCurrentFrame(p.x, p.y, q.x, q.y, s.length, std::atan2(q.y - p.y, q.x - p.x));
      const CPassResult cells = Run(false, large, stepFlag, relativeStep);
      const CPassResult packed = Run(true, large, stepFlag, relativeStep);
      EXPECT_EQ(packed, cells) << what << ", frame of target segment " << k;
      for (const CModelSegmentGroup* group : record->segmentGroups) {
        total += group->sameScore + group->reverseScore;
        for (std::int64_t v : group->sameScores) total += v;
      }
    }
    return total;
  }

  zkeltest::CMatcherTestModel* model = nullptr;
  CModelSearchRecord* record = nullptr;
  std::unique_ptr<CSegmentMatcher> matcher;
};

TEST_F(PackedCellMatching, TheFormDescribesTheGridItWasLaidOutFrom) {
  CSegmentMatcher& m = Prepare(3, 0, false);
  CModelCellGrid& grid = m.cellGrids[0];
  ExpectFormDescribesGrid(grid, *record);
  EXPECT_TRUE(grid.NarrowSegments());
  EXPECT_TRUE(CSegmentMatcher::PackedFormHolds(grid, *record));
  // Wide records when asked for, and when a value does not fit 32 bits.
  grid.LayOutPackedForm(false);
  EXPECT_FALSE(grid.NarrowSegments());
  ExpectFormDescribesGrid(grid, *record);
  record->segmentGroups[0]->transforms[1].c = std::int64_t{1} << 33;
  grid.LayOutPackedForm();
  EXPECT_FALSE(grid.NarrowSegments());
  ExpectFormDescribesGrid(grid, *record);
  grid.ComputeSegmentTransforms();
  EXPECT_TRUE(grid.NarrowSegments()) << "the transforms computed again lay the form out again";
  ExpectFormDescribesGrid(grid, *record);
}

TEST_F(PackedCellMatching, WhatChangesTheGridDropsTheForm) {
  CSegmentMatcher& m = Prepare(4, 0, false);
  CModelCellGrid& grid = m.cellGrids[0];
  CModelSegmentGroup& group = *record->segmentGroups[0];
  // A group's arrays moved or resized since the laying out: the form no longer holds.
  {
    CGrowArray<CSegmentTransform> moved;
    moved.Assign(group.transforms);
    group.transforms.Swap(moved, false);
    EXPECT_FALSE(CSegmentMatcher::PackedFormHolds(grid, *record));
    group.transforms.Swap(moved, false);
    EXPECT_TRUE(CSegmentMatcher::PackedFormHolds(grid, *record));
  }
  group.segments.Append(group.segments[0]);
  EXPECT_FALSE(CSegmentMatcher::PackedFormHolds(grid, *record));
  grid.LayOutPackedForm();
  EXPECT_TRUE(CSegmentMatcher::PackedFormHolds(grid, *record)) << "laid out again";
  // A fill through the grid, a resized cell array, an emptied grid.
  grid.AddEntryAlongLine({-1000.0, -1000.0}, {-999.0, -1000.0}, CCellEntry{0, 0});
  EXPECT_FALSE(grid.HasPackedCells());
  grid.TrimCells();
  EXPECT_TRUE(grid.HasPackedCells());
  grid.Cells().SetDimensions(grid.height, grid.width + 1, false);
  EXPECT_FALSE(grid.HasPackedCells());
  grid.Cells().SetDimensions(grid.height, grid.width, false);
  grid.Cells().Fill(CModelGridCell{});
  grid.TrimCells();
  EXPECT_TRUE(grid.HasPackedCells());
  grid.ClearCells();
  EXPECT_FALSE(grid.HasPackedCells());
  EXPECT_EQ(grid.LaidOutRecord(), nullptr);
}

// A group whose transforms were replaced after the packing: the pass reads them through the group
// (the form's copy would be stale), so both walks score the new transforms.
TEST_F(PackedCellMatching, AReplacedGroupArrayIsReadThroughTheGroup) {
  Prepare(5, 0, false);
  AddTargets(6, 300);
  CModelSegmentGroup& group = *record->segmentGroups[0];
  CGrowArray<CSegmentTransform> shifted;
  shifted.Assign(group.transforms);
  for (CSegmentTransform& t : shifted) t.f += 8 << matcher->cellGrids[0].gridShift;  // a pixel across
  group.transforms.Swap(shifted, false);
  ExpectBothWalksEqual(false, 0, 0, "replaced transforms");
}

TEST_F(PackedCellMatching, BothWalksScoreAlike) {
  struct CCase {
    const char* name;
    std::int64_t polarityMode;
    bool large;
    bool scaleSearch;
    bool wide;
  };
  const CCase cases[] = {
      {"mode 0, small pass", 0, false, false, false}, {"mode 1, small pass", 1, false, false, false},
      {"mode 2, small pass", 2, false, false, false}, {"mode 3, small pass", 3, false, false, false},
      {"mode 0, large pass", 0, true, false, false},  {"mode 2, large pass", 2, true, false, false},
      {"mode 2, wide records", 2, false, false, true}, {"mode 0, scale steps", 0, false, true, false},
      {"mode 2, scale steps, wide", 2, true, true, true},
  };
  std::uint32_t seed = 10;
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    owned.clear();
    models.RemoveAll();
    records.RemoveAll();
    edgeSets.RemoveAll();
    Prepare(seed++, c.polarityMode, c.scaleSearch);
    if (c.wide) matcher->cellGrids[0].LayOutPackedForm(false);
    ASSERT_EQ(matcher->cellGrids[0].NarrowSegments(), !c.wide);
    AddTargets(seed++, 400);
    const CScaleStepRange& range = matcher->scaleSteps[0];
    const std::int64_t steps = range.lastStep - range.firstStep + 1;
    for (std::int64_t step = 0; step < (c.scaleSearch ? steps : 1); ++step) {
      const std::int64_t total = ExpectBothWalksEqual(c.large, c.scaleSearch ? 1 : 0, step, c.name);
      if (step == 0) {
        EXPECT_NE(total, 0) << "the scene votes";
      }
    }
  }
}

// The exported find with the matching over the packed form and over the cells: the same
// occurrences, bit for bit, on both call paths.
class PackedCellFind : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    CSegmentMatcher::walkPackedForm = true;
    zkeltest::LeakCheckedHostTest::TearDown();
  }
};

TEST_F(PackedCellFind, OccurrencesBitIdenticalOverBothWalks) {
  const std::vector<zkeltest::CObjectCopy> copies = {{150.3, 140.6, 12.0, 0.82}, {420.7, 130.2, 97.5, 1.2},
                                                     {300.4, 330.8, 201.3, 1.0}, {520.2, 370.5, 305.0, 0.9}};
  const zor::ZorId target = zkeltest::RenderObjectScene(640, 480, copies);
  for (const bool scales : {false, true}) {
    SCOPED_TRACE(scales ? "scale range" : "nominal scale");
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      std::vector<zkeltest::CFoundObject> found[2];
      for (const bool packed : {false, true}) {
        CSegmentMatcher::walkPackedForm = packed;
        zkeltest::CObjectFind find(Z_GEOMETRIC);
        ZkelControlInt64(find.Context(), Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
        find.DefineOverTheTurn();
        find.Number(Z_ALL);
        if (scales) {
          ZkelControlInt64(find.Context(), Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
          ZkelControlDouble(find.Context(), 0, Z_SCALE_MIN_FACTOR, 0.8);
          ZkelControlDouble(find.Context(), 0, Z_SCALE_MAX_FACTOR, 1.25);
        }
        find.Preprocess();
        found[packed ? 1 : 0] = find.Find(target);
      }
      ASSERT_EQ(found[1].size(), found[0].size());
      EXPECT_GE(found[1].size(), 1u) << "the scene finds copies";
      for (std::size_t i = 0; i < found[0].size(); ++i) {
        EXPECT_EQ(found[1][i].x, found[0][i].x) << i;
        EXPECT_EQ(found[1][i].y, found[0][i].y) << i;
        EXPECT_EQ(found[1][i].angle, found[0][i].angle) << i;
        EXPECT_EQ(found[1][i].scale, found[0][i].scale) << i;
        EXPECT_EQ(found[1][i].score, found[0][i].score) << i;
      }
    });
  }
  zor::FreeBuffer(target);
}

}  // namespace
