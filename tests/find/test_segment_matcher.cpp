// The segment matcher's members and the reset of its tables.

#include <gtest/gtest.h>

#include <cstdint>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/segment_matcher.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"

namespace {

// Checks two moments in the life of a segment matcher: its construction over three parallel lists,
// and the reset that returns its tables to the constructed state. The fixture holds one entry per
// model in the model, edge set and search record lists, and the matcher keeps pointers to those
// lists, so they have to outlive it. Both tests pass through one shared emptiness check, which
// makes "freshly built" and "reset" mean the same thing. The second test first gives the tables a
// size, so that the reset has something to undo.
class SegmentMatcherTest : public zkeltest::HostTest {
 protected:
  // Two models: their (never dereferenced) pointers, edge sets and search records.
  void SetUp() override {
    zkeltest::HostTest::SetUp();
    // The three lists grow in step, so index i names the same model in each of them.
    for (int i = 0; i < 2; ++i) {
      models.AppendPayload(ModelAt(i));
      levelList.InsertAfterCursor();
      searchList.InsertAfterCursor();
    }
  }

  // Two distinct addresses are enough to tell the models apart; i must be 0 or 1, the bounds of
  // anchors.
  CGeoModel* ModelAt(int i) { return reinterpret_cast<CGeoModel*>(&anchors[i]); }

  void ExpectEveryTableEmpty(const CSegmentMatcher& matcher) {
    EXPECT_EQ(matcher.cellGrids.GetData(), nullptr);
    EXPECT_EQ(matcher.scaleSteps.GetData(), nullptr);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(matcher.targetTables[k].GetData(), nullptr);
      EXPECT_EQ(matcher.floatTables[k].values.GetData(), nullptr);
      EXPECT_EQ(matcher.floatTables[k].count, 0);
      EXPECT_EQ(matcher.projectedTables[k].GetData(), nullptr);
      EXPECT_EQ(matcher.targetTables[k].GetGrowStep(), 1);
    }
    EXPECT_EQ(matcher.modelFlags.GetSize(), 0);
    EXPECT_EQ(matcher.enabledRecords.GetSize(), 0);
    EXPECT_EQ(matcher.visitedList.GetSize(), 0);
    EXPECT_EQ(matcher.coverageResetList.GetSize(), 0);
    EXPECT_EQ(matcher.markResetList.GetSize(), 0);
  }

  int anchors[2] = {0, 0};
  CGeoSearchSettings settings{zor::kDefaultSystem};
  CLinkedList<CGeoModel*> models;
  CLinkedList<CModelEdgeSet> levelList;
  CLinkedList<CModelSearchRecord> searchList;
};

}  // namespace

TEST_F(SegmentMatcherTest, ConstructionStoresTheReferencesEmptiesTheTablesAndIndexesBothLists) {
  // Without index arrays beforehand, the non-null ones checked below can only come from the
  // constructor.
  ASSERT_EQ(models.GetIndexArray(), nullptr);
  ASSERT_EQ(searchList.GetIndexArray(), nullptr);
  const CSegmentMatcher matcher(&settings, &models, &levelList, &searchList);
  EXPECT_EQ(matcher.settings, &settings);
  EXPECT_EQ(matcher.models, &models);
  EXPECT_EQ(matcher.levelList, &levelList);
  EXPECT_EQ(matcher.searchList, &searchList);
  ExpectEveryTableEmpty(matcher);
  ASSERT_NE(models.GetIndexArray(), nullptr);
  ASSERT_NE(searchList.GetIndexArray(), nullptr);
  EXPECT_EQ(models.PayloadAtIndex(1), ModelAt(1));
  EXPECT_EQ(searchList.GetIndexArray()[1], &searchList.GetLast()->payload);
}

TEST_F(SegmentMatcherTest, CellGridsAreBuiltInPlaceWhenSizedAndTheResetEmptiesEveryTable) {
  CSegmentMatcher matcher(&settings, &models, &levelList, &searchList);
  matcher.cellGrids.SetSize(2);
  for (CModelCellGrid& grid : matcher.cellGrids) {
    EXPECT_EQ(grid.Cells().GetRows(), 0);
    EXPECT_EQ(grid.KeptValues()[3], 0);
    EXPECT_EQ(grid.Walker().majorAxisU, 1);
    EXPECT_EQ(grid.Walker().active, 1);
  }
  // Gives grid 1 a row count of 2, so the 0 read after the next SetSize shows a fresh grid and not
  // a surviving one.
  matcher.cellGrids[1].Cells().SetDimensions(2, 2, false);
  matcher.cellGrids[1].Cells().Fill(CModelGridCell{});
  matcher.cellGrids.SetSize(3);  // a new block: three fresh grids, the old ones destroyed
  EXPECT_EQ(matcher.cellGrids[1].Cells().GetRows(), 0);
  matcher.scaleSteps.SetSize(2);
  EXPECT_EQ(matcher.scaleSteps[1].ratioSquared, 1.0);
  for (int k = 0; k < 4; ++k) {
    matcher.targetTables[k].SetSize(5);
    matcher.floatTables[k].values.SetSize(5);
    // The count is a field of its own beside the values, so resizing the values alone would leave
    // the reset of the count untested.
    matcher.floatTables[k].count = 5;
    matcher.projectedTables[k].SetSize(2);
    matcher.projectedTables[k][1].SetSize(5);
  }
  matcher.modelFlags.SetSize(2);
  matcher.enabledRecords.SetSize(2);
  matcher.visitedList.SetSize(4);
  matcher.coverageResetList.SetSize(8);
  matcher.markResetList.SetSize(8);
  models.AppendPayload(nullptr);  // the index array dropped; the reset builds it again

  matcher.ResetModelMarks();
  ExpectEveryTableEmpty(matcher);
  EXPECT_NE(models.GetIndexArray(), nullptr);
}
