// CFeatureStage: construction values, Reset, copies and the tables in use.
#include <gtest/gtest.h>

#include <cstdint>

#include "models/feature_stage.h"

namespace {

TEST(FeatureStageTest, ConstructionValues) {
  CFeatureStage stage;
  EXPECT_EQ(stage.modelIndex, -1);
  EXPECT_EQ(stage.tolerance, 2.0);
  EXPECT_EQ(stage.axisLength, 0.0);
  EXPECT_EQ(stage.segmentSwitch, 0);
  EXPECT_EQ(stage.segmentSwitchNext, 0);
  EXPECT_EQ(stage.thirdSwitch, 1);
  EXPECT_EQ(stage.pyramidLevel, -1);
  EXPECT_EQ(stage.collectionLevel, -1);
  EXPECT_EQ(stage.counters[0], 0);
  EXPECT_EQ(stage.counters[1], 0);
  EXPECT_EQ(stage.hashArray.GetPageShift(), 8);
  // A page shift of 8 means 256 entries a page, and the mask 255 picks the entry within its page.
  EXPECT_EQ(stage.hashArray.GetMask(), 255);
  EXPECT_TRUE(stage.workItems.IsEmpty());
  EXPECT_TRUE(stage.UsesOwnTables());
}

TEST(FeatureStageTest, ResetEmptiesTheTemplateAndPointsBackAtTheOwnTables) {
  CFeatureStage stage;
  CFeatureStage lastLevel;
  stage.pointBins.SetDimensions(64, 1, false);
  stage.pointBins.At(3, 0)->Append(CPointBinEntry{1, 2, 3});
  stage.ownSegmentRecords.SetSize(4);
  stage.positiveBinWeights.SetSize(64);
  stage.negativeBinWeights.SetSize(64);
  stage.featureCount = 12;
  stage.negativeWeightTotal = 5;
  stage.failureCode = 3;
  stage.keptRatio = 0.5;
  stage.closingValue = 9;
  stage.ok = 1;
  stage.built = 1;
  // All three table pointers are turned to another stage first; otherwise the checks after Reset
  // would pass even if it never touched them.
  stage.rotationTable = &lastLevel.ownRotationTable;
  stage.distanceIndex = &lastLevel.ownDistanceIndex;
  stage.segmentRecords = &lastLevel.ownSegmentRecords;

  stage.Reset();
  EXPECT_EQ(stage.featureCount, -1);
  EXPECT_EQ(stage.negativeWeightTotal, -1);
  EXPECT_EQ(stage.failureCode, 0);
  EXPECT_EQ(stage.keptRatio, 0.0);
  EXPECT_EQ(stage.closingValue, 0);
  EXPECT_EQ(stage.ok, 0);
  EXPECT_EQ(stage.built, 0);
  EXPECT_EQ(stage.pointBins.GetRows(), 0);
  EXPECT_EQ(stage.pointBins.GetColumns(), 0);
  EXPECT_EQ(stage.pointBins.GetSize(), 0);
  EXPECT_EQ(stage.pointBins.GetRowTableCapacity(), 0);
  // Capacity is checked and not just size, since Reset must give the storage back rather than only
  // empty the arrays.
  EXPECT_EQ(stage.ownSegmentRecords.GetCapacity(), 0);
  EXPECT_EQ(stage.positiveBinWeights.GetCapacity(), 0);
  EXPECT_EQ(stage.negativeBinWeights.GetCapacity(), 0);
  EXPECT_EQ(stage.rotationTable, &stage.ownRotationTable);
  EXPECT_EQ(stage.distanceIndex, &stage.ownDistanceIndex);
  EXPECT_EQ(stage.segmentRecords, &stage.ownSegmentRecords);
}

// A plain copy of the pointers would leave the copy using the tables of the original stage.
// Pointers to own tables must therefore move to the copy's own, while a pointer to another stage's
// table is kept, so that stage has to outlive both.
TEST(FeatureStageTest, CopiesKeepSharedTablesAndRepointOwnOnes) {
  CFeatureStage lastLevel;
  CFeatureStage stage;
  stage.ownRotationTable.SetDimensions(64, 64, false);
  stage.ownRotationTable.At(1, 2)->Append(CRotationTableEntry{nullptr, 1.0, 2.0, 3.0, 4.0});
  stage.ownDistanceIndex.SetDimensions(2, 2, false);
  // The inner array gets a page shift of its own, to show that a deep copy carries the layout
  // along with the three entries.
  stage.ownDistanceIndex.At(1, 1)->SetPageShift(5);
  stage.ownDistanceIndex.At(1, 1)->Resize(3, false);
  stage.hashArray.Resize(300, false);
  stage.segmentRecords = &lastLevel.ownSegmentRecords;
  stage.featureCount = 4;

  CFeatureStage copy(stage);
  EXPECT_EQ(copy.featureCount, 4);
  EXPECT_EQ(copy.rotationTable, &copy.ownRotationTable);
  EXPECT_EQ(copy.distanceIndex, &copy.ownDistanceIndex);
  EXPECT_EQ(copy.segmentRecords, &lastLevel.ownSegmentRecords);
  ASSERT_EQ(copy.ownRotationTable.At(1, 2)->GetSize(), 1);
  EXPECT_EQ((*copy.ownRotationTable.At(1, 2))[0].secondY, 4.0);
  EXPECT_EQ(copy.ownDistanceIndex.At(1, 1)->GetSize(), 3);
  EXPECT_EQ(copy.ownDistanceIndex.At(1, 1)->GetPageShift(), 5);
  // 300 entries at 256 a page need two pages.
  EXPECT_EQ(copy.hashArray.GetPageCount(), 2);

  // Validation: ok with the features-present byte; without features the failure code 3.
  copy.Validate();
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.featuresPresent, 1);
  EXPECT_TRUE(copy.IsBuilt());
  copy.Reset();
  // Reset leaves the count at -1, so 0 is set explicitly to reach the case of a model without
  // features. The earlier Validate passed with a count of 4.
  copy.SetFeatureCount(0);
  copy.Validate();
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(copy.GetErrorCode(), 3);
}

}  // namespace
