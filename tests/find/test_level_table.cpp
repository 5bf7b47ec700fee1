// The level table of the third mode's engine: piece codes and spreads, reversal, record sharing,
// and the searches and records before anything is prepared.
#include <gtest/gtest.h>

#include <cmath>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "matching/coarse_resize.h"
#include "find/level_table.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

TEST(LevelTablePieces, CodeWidthIsThreeOnlyAtCodeTwo) {
  for (int c = 0; c < 64; ++c) EXPECT_EQ(PieceCodeWidth(static_cast<std::uint8_t>(c)), c == 2 ? 3 : 2) << c;
}

TEST(LevelTablePieces, SightWidthOnATableOfLengths) {
  struct Case {
    double v, length;
    int width;
  } cases[] = {
      {1.0, 1.0, 8},     // 45 degrees: 8 steps of 64 per turn
      {1.0, 100.0, 0},   // 0.57 degree
      {1.0, 10.0, 1},    // 5.7 degrees
      {5.0, 10.0, 4},    // 26.6 degrees
      {1.0, 0.0, 16},    // a piece without length sees a quarter turn
  };
  for (const Case& c : cases) {
    const double expected = std::atan2(c.v, c.length) * 57.29577951308232 * 64.0 * 0.002777777777777778;
    EXPECT_EQ(PieceSightWidth(c.v, c.length), static_cast<int>(expected) & 255) << c.length;
    EXPECT_EQ(PieceSightWidth(c.v, c.length), c.width) << c.length;
  }
}

TEST(LevelTablePieces, ReversalTurnsCodesByHalfATurn) {
  CLevelTargetRecord record;
  const std::uint8_t codes[] = {33, 10, 0, 32, 63};
  const std::uint8_t turned[] = {1, 42, 32, 0, 31};
  for (std::uint8_t c : codes) record.directionCodes.Append(c);
  CTargetEdgeSet set;  // no pieces
  ReversePieceDirections(record, set);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(record.directionCodes[i], turned[i]) << i;
}

class LevelTableTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(LevelTableTest, CodesAndSpreadsOfATargetsPieces) {
  zkeltest::FindScene scene;
  const CEdgeSegmentList* pieces = scene.targetSet.featureList.Get();
  ASSERT_NE(pieces, nullptr);
  ASSERT_GT(pieces->GetCount(), 0);
  CLevelTargetRecord record;
  record.BuildPieceCodes(scene.targetSet, scene.settings, false);
  ASSERT_EQ(record.directionCodes.GetSize(), pieces->GetCount());
  ASSERT_EQ(record.angularSpreads.GetSize(), pieces->GetCount());
  for (std::int64_t j = 0; j < pieces->GetCount(); ++j) {
    const int c = (*pieces)[j]->directionCode & 255;
    EXPECT_EQ(record.directionCodes[j], ((c + 2) >> 2) & 63) << j;
    EXPECT_GE(record.angularSpreads[j], PieceCodeWidth(record.directionCodes[j])) << j;
  }
  record.BuildPieceCodes(scene.targetSet, scene.settings, true);
  for (std::int64_t j = 0; j < pieces->GetCount(); ++j) EXPECT_EQ(record.angularSpreads[j], 0) << j;
}

TEST_F(LevelTableTest, RecordsBySharingAndNothingBeforePreparation) {
  zkeltest::FindScene scene;
  CLevelModelList models;
  models.InsertAfterCursor()->payload = &scene.model;
  scene.settings.SetSearchMode(kSearchModeControlledAngle);
  for (bool sharing : {true, false}) {
    scene.settings.SetTableSharingSwitch(sharing);
    CLevelTable table(sharing ? 1 : 3, 3, &scene.settings, &models);
    table.Reset();
    EXPECT_EQ(table.SharesRecords(), sharing);
    const std::int64_t base = table.GetBaseLevel();
    for (std::int64_t level = base; level < base + 3; ++level) {
      EXPECT_EQ(table.GetSearch(level), nullptr);
      EXPECT_EQ(table.Get(level), nullptr);
      ASSERT_NE(table.RecordOf(level), nullptr);
      EXPECT_EQ(table.RecordOf(level) == table.RecordOf(base), sharing || level == base);
    }
    EXPECT_EQ(table.GetSearch(base + 3), nullptr);
    EXPECT_EQ(table.RecordOf(base - 1), nullptr);
    EXPECT_TRUE(table.GatherCandidates(base, 0, -1).IsEmpty());
  }
}

TEST_F(LevelTableTest, TargetSizeOfAnImage) {
  zkeltest::FindScene scene;
  std::int64_t x = 0;
  std::int64_t y = 0;
  CLevelTable::QueryTargetSize(scene.targetImage, scene.settings, x, y);
  EXPECT_EQ(x, scene.options.targetWidth);
  EXPECT_EQ(y, scene.options.targetHeight);
}

// Levels 3 to 1 prepared as the engine does: each level gets its edges, piece codes of every piece
// and a search object with one state per model. Sharing prepares the one record once, at the last
// level, for every level; else each level extracts its own. The extractions are counted by the
// work image each makes below full resolution (one resize each, by the module or the host).
TEST_F(LevelTableTest, TargetAtEachLevelAndTheSharedRecordPreparedOnce) {
  constexpr int kResize = 129;  // of the image-processing library
  struct Case {
    bool sharing;
    std::uint64_t extractions;
  } cases[] = {{true, 1}, {false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sharing);
    zkeltest::FindScene scene;
    CLevelModelList models;
    models.InsertAfterCursor()->payload = &scene.model;
    scene.settings.SetSearchMode(kSearchModeControlledAngle);
    scene.settings.SetTableSharingSwitch(c.sharing);
    scene.settings.SetWorkingFirstLevel(3);
    scene.settings.SetWorkingLastLevel(1);
    CLevelTable table(c.sharing ? 1 : 3, 3, &scene.settings, &models);
    table.Reset();
    ASSERT_EQ(table.GetBaseLevel(), 1);
    zor::testing::ResetCallCounts();
    const std::uint64_t typedResizes = BilinearResizesWritten();
    for (std::int64_t level = 3; level >= 1; --level) {
      SCOPED_TRACE(level);
      ASSERT_TRUE(table.PrepareTargetAtLevel(scene.targetImage, level, c.sharing ? 1 : level, nullptr, -1));
      EXPECT_EQ(scene.settings.GetWorkingLevel(), level);
      const CTargetEdgeSet* set = table.Get(level);
      ASSERT_NE(set, nullptr);
      ASSERT_NE(set->featureList.Get(), nullptr);
      const CEdgeSegmentList& pieces = *set->featureList;
      ASSERT_GT(pieces.GetCount(), 0);
      const CGrowArray<std::uint8_t>& codes = *table.GetDirectionCodes(level);
      ASSERT_EQ(codes.GetSize(), pieces.GetCount());
      for (std::int64_t j = 0; j < pieces.GetCount(); ++j) {
        EXPECT_EQ(codes[j], ((pieces[j]->directionCode & 255) + 2) >> 2 & 63) << j;
      }
      CFindSearch* search = table.GetSearch(level);
      ASSERT_NE(search, nullptr);
      EXPECT_NE(search->GetState(0), nullptr);
      EXPECT_EQ(search->GetState(1), nullptr);
      EXPECT_EQ(set == table.Get(3), c.sharing || level == 3);
    }
    // The module writes the 8-bit work images itself, the host any other.
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, kResize) + BilinearResizesWritten() - typedResizes,
              c.extractions);
    table.ReleaseRegionBuffers();
  }
}

// A target without edges: the preparation fails and leaves the level without edges or search, at
// the level asked for.
TEST_F(LevelTableTest, ATargetWithoutEdgesLeavesTheLevelEmpty) {
  zkeltest::FindScene scene;
  CLevelModelList models;
  models.InsertAfterCursor()->payload = &scene.model;
  scene.settings.SetSearchMode(kSearchModeControlledAngle);
  scene.settings.SetWorkingFirstLevel(1);
  scene.settings.SetWorkingLastLevel(0);
  CLevelTable table(2, 2, &scene.settings, &models);
  table.Reset();
  const zor::ZorId blank = zkeltest::MakeImage(zor::kTypeUnsigned8, 200, 200);
  for (std::int64_t level : {1, 0}) {
    SCOPED_TRACE(level);
    EXPECT_FALSE(table.PrepareTargetAtLevel(blank, level, level, nullptr, -1));
    EXPECT_EQ(scene.settings.GetWorkingLevel(), level);
    EXPECT_EQ(table.Get(level), nullptr);
    EXPECT_EQ(table.GetSearch(level), nullptr);
  }
  table.ReleaseRegionBuffers();
  zor::FreeBuffer(blank);
}

}  // namespace
