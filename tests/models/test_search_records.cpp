/*
 * Checks how the records of a model search start, validate and clear. The validation tests put a
 * record in a chosen state, call Validate and read both IsValid and the error code, because a
 * record can be invalid with the code still 0. The clearing tests first give the members contents,
 * so that what is reset can be told from what is kept.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "edges/segment_entry.h"
#include "matching/edge_segment.h"
#include "find/model_cell_grid.h"
#include "find/scale_step_range.h"
#include "find/search_target_record.h"
#include "matching/segment_record.h"
#include "models/feature_stage.h"
#include "matching/model_feature.h"
#include "models/model_search_record.h"

namespace {

// Every element points to the same item, so one object is enough to reach a count such as 257. The
// callers pass locals declared before the record, so the items outlive the array.
template <typename T>
void FillPointers(CGrowArray<T*>* items, T* item, std::int64_t count) {
  items->SetSize(count);
  for (std::int64_t i = 0; i < count; ++i) (*items)[i] = item;
}

}  // namespace

TEST(SearchRecords, ClearEmptiesTheItemsAndTheBox) {
  CSearchRecord record;
  // An empty box starts inside out, with the minimum at the largest double and the maximum at the
  // lowest, so any ordinary point would replace both.
  EXPECT_EQ(record.BoxMin()[0], std::numeric_limits<double>::max());
  EXPECT_EQ(record.BoxMax()[1], -std::numeric_limits<double>::max());
  record.Validate();
  EXPECT_FALSE(record.IsValid());
  EXPECT_EQ(record.GetErrorCode(), 0) << "the base leaves the error code";
  CSearchItem item;
  record.Items().Append(&item);
  record.Validate();
  EXPECT_TRUE(record.IsValid());
  record.SetErrorCode(5);
  record.Clear();
  EXPECT_EQ(record.Items().GetSize(), 0);
  // The capacity is 0 as well as the size, so Clear gives up the storage and does not just reset
  // the count.
  EXPECT_EQ(record.Items().GetCapacity(), 0);
  EXPECT_FALSE(record.IsValid());
  EXPECT_EQ(record.GetErrorCode(), 0);
}

TEST(SearchRecords, ModelSearchRecordValidation) {
  // The match segments carry the weights; the features only count.
  CEdgeSegment positive(nullptr);
  positive.weight = 1;
  CEdgeSegment zero(nullptr);
  zero.weight = 0;
  CEdgeSegment negative(nullptr);
  // Read as unsigned this byte would be 128 and pass a greater-than-zero test, so the case pins
  // the comparison to signed weights.
  negative.weight = static_cast<std::int8_t>(0x80);  // -128
  CModelFeature feature;
  struct Case {
    const char* what;
    CEdgeSegment* segment;
    std::int64_t segments;
    std::int64_t features;
    bool valid;
    std::int64_t error;
  };
  // Code 3 goes with the lack of a positive weight, which includes an empty segment array. Counts
  // outside 1 to 256 make the record invalid but leave the code at 0.
  const Case cases[] = {
      {"no match segments", &positive, 0, 1, false, 3},
      {"weight -128 is not positive", &negative, 4, 1, false, 3},
      {"weight 0 is not positive", &zero, 2, 1, false, 3},
      {"256 and 256", &positive, 256, 256, true, 0},
      {"257 match segments", &positive, 257, 1, false, 0},
      {"no features", &positive, 1, 0, false, 0},
      {"257 features", &positive, 1, 257, false, 0},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps an error code of 3 from carrying over into the next one.
    CModelSearchRecord record;
    EXPECT_EQ(record.GetMeasure(), -1.0);
    EXPECT_EQ(record.GetSignedValue(), -1);
    FillPointers(&record.matchSegments, c.segment, c.segments);
    FillPointers(&record.features, &feature, c.features);
    record.Validate();
    EXPECT_EQ(record.IsValid(), c.valid) << c.what;
    EXPECT_EQ(record.GetErrorCode(), c.error) << c.what;
  }
  // One positive segment among others is enough; Clear empties both arrays.
  CModelSearchRecord record;
  // The negative segment comes first, so a check that stopped at the first element would fail
  // here.
  record.matchSegments.Append(&negative);
  record.matchSegments.Append(&positive);
  record.features.Append(&feature);
  record.Validate();
  EXPECT_TRUE(record.IsValid());
  record.Clear();
  EXPECT_EQ(record.matchSegments.GetSize(), 0);
  EXPECT_EQ(record.features.GetSize(), 0);
  EXPECT_FALSE(record.IsValid());
}

// Clear splits the record in two: the model slots, first values and counters go back to empty or
// zero, while the later values, later slots and worker bins keep their contents for whoever uses
// the record next.
TEST(SearchRecords, TargetRecordClearKeepsTheLaterArrays) {
  CSearchTargetRecord record;
  record.ModelSlots().SetSize(3);
  record.FirstValues().Append(1);
  record.Counters()[2] = 9;
  record.LaterValues().Append(7);
  record.LaterSlots().SetSize(2);
  record.WorkerBins().SetDimensions(2, 2, false);
  record.Clear();
  EXPECT_EQ(record.ModelSlots().GetSize(), 0);
  EXPECT_EQ(record.FirstValues().GetSize(), 0);
  EXPECT_EQ(record.Counters()[2], 0);
  EXPECT_EQ(record.LaterValues().GetSize(), 1);
  EXPECT_EQ(record.LaterSlots().GetSize(), 2);
  EXPECT_EQ(record.WorkerBins().GetRows(), 2);
}

TEST(SearchRecords, FeatureStageValidation) {
  CFeatureStage stage;
  stage.SetFeatureCount(0);
  stage.Validate();
  EXPECT_FALSE(stage.IsValid());
  EXPECT_EQ(stage.GetErrorCode(), 3);
  EXPECT_FALSE(stage.IsBuilt());
  // The code is put back to 0 by hand, so the last check shows only that a successful Validate
  // leaves it at 0.
  stage.SetErrorCode(0);
  stage.SetFeatureCount(5);
  stage.Validate();
  EXPECT_TRUE(stage.IsValid());
  EXPECT_TRUE(stage.IsBuilt());
  EXPECT_EQ(stage.GetErrorCode(), 0);
}

TEST(SearchRecords, CellGridResetReleasesEveryCell) {
  CModelCellGrid grid;
  EXPECT_EQ(grid.Walker().majorAxisU, 1);
  EXPECT_EQ(grid.Walker().active, 1);
  EXPECT_EQ(grid.Walker().error, 0);
  grid.Cells().SetDimensions(2, 3, false);
  grid.Cells().Fill(CModelGridCell{});  // as the grid fills a new table: no cell in the packed block
  // Six separate blocks are allocated and the test frees none of them; they belong to the grid
  // from here on.
  for (std::int64_t r = 0; r < 2; ++r) {
    for (std::int64_t c = 0; c < 3; ++c) {
      grid.Cells().At(r, c)->entries = new std::uint8_t[4];
      grid.Cells().At(r, c)->count = 2;
    }
  }
  grid.Reset();  // the sanitizer builds catch a cell block left behind
  EXPECT_EQ(grid.Cells().GetRows(), 0);
  EXPECT_EQ(grid.Cells().GetColumns(), 0);
  EXPECT_EQ(grid.Cells().GetRowTable(), nullptr);
  EXPECT_EQ(grid.Sources()[0], nullptr);
  EXPECT_EQ(grid.CellScale()[0], 1.0);
  EXPECT_EQ(grid.CellOffset()[1], 0.0);
  EXPECT_EQ(grid.GetSignedValue(), 1);
  EXPECT_EQ(grid.GetFloatValue(), 1.0f);
  // Rounding down would give column -1; truncation gives 0.
  EXPECT_EQ(grid.CellColumn(-0.5), 0) << "truncated toward zero";
}

TEST(SearchRecords, KindRecordsAnswerTheirKinds) {
  const CSegmentEntryBase base;
  const CSegmentEntry entry;
  const CFeatureRecord feature;
  const CSegmentRecord segment;
  // Calls through base pointers get 3 and 8 only if Kind is virtual; a static call would give 2
  // and 4.
  const CSegmentEntryBase* entryAsBase = &entry;
  const CFeatureRecord* segmentAsFeature = &segment;
  EXPECT_EQ(base.Kind(), 2);
  EXPECT_EQ(entryAsBase->Kind(), 3);
  EXPECT_EQ(feature.Kind(), 4);
  EXPECT_EQ(segmentAsFeature->Kind(), 8);
  EXPECT_EQ(segment.enabled, 1);
  EXPECT_EQ(segment.enabledForSomeModel, 1);
  EXPECT_EQ(segment.tested, 0);
  EXPECT_EQ(segment.weights.GetSize(), 0);
  const CScaleStepRange steps;
  EXPECT_EQ(steps.ratioSquared, 1.0);
  EXPECT_EQ(steps.firstStep, 0);
}
