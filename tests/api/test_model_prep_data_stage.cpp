// The context's preprocess in the first search mode builds the per-model preprocessing data of the
// presearch kind from the list being preprocessed, then goes on to the level search, which is not
// available yet. The model features come from a double (a few selected features per model).
#include <gtest/gtest.h>

#include <memory>

#include "engine/geo_context.h"
#include "engine/preprocess_stages.h"
#include "api/square_model.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_segment.h"
#include "foundation/exceptions.h"
#include "models/model_edge_set_ops.h"
#include "matching/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"

namespace {

// The real stages, but for the features: three selected features per model, owned by the set, and
// a usable record; the refinement and the circle reduction leave everything as it is.
class CFeatureDouble : public CPreprocessStages {
 public:
  void BuildModelFeatures(CModelEdgeSet& set, CModelSearchRecord& record) override {
    // A forward (selected) and a reverse feature on every segment of the set.
    const std::int64_t segments = set.featureList.Get() != nullptr ? set.featureList->GetCount() : 0;
    set.featurePairs.SetSize(segments);
    for (std::int64_t i = 0; i < segments; ++i) {
      const CEdgeSegment& segment = *(*set.featureList)[i];
      if (segment.index < 0 || segment.index >= segments) continue;
      CModelFeature* forward = NewFeature(set, 0.4 * static_cast<double>(i % 3) - 0.4, segment.length, 2);
      CModelFeature* reverse = NewFeature(set, 0.4, segment.length, 0);
      set.featurePairs[segment.index].SetSize(0);
      set.featurePairs[segment.index].Append(forward);
      set.featurePairs[segment.index].Append(reverse);
      set.SelectionOrder().Append(forward);
    }
    record.matchSegments.SetSize(0);
    record.matchSegments.Append(&m_usable);
    record.features.SetSize(0);
    record.features.Append(&m_feature);
    record.Validate();
  }
  void RefineModelFeatures(CModelEdgeSet&, double) override {}
  static CModelFeature* NewFeature(CModelEdgeSet& set, double corner, double length, std::int32_t state) {
    auto* f = new CModelFeature;
    f->cornerAngle = corner;
    f->length = length;
    f->voteLength = length;
    f->turnFactor = 0.3;
    f->state = state;
    set.selectedFeatures.AppendPayload(f);
    return f;
  }
  std::int64_t ReduceCircleFeatures(CModelEdgeSet&, CModelSearchRecord&) override { return 0; }

 private:
  CEdgeSegment m_usable{nullptr};  // weight 1
  CModelFeature m_feature;
};

class PrepDataStageTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    zkeltest::LeakCheckedHostTest::SetUp();
    context = std::make_unique<CGeoContext>(zor::kDefaultSystem);
    context->SetPreprocessStages(std::make_unique<CFeatureDouble>());
    zkeltest::AddSquareModel(*context, 96);
    zkeltest::AddSquareModel(*context, 64);
  }
  void TearDown() override {
    context.reset();
    zkeltest::LeakCheckedHostTest::TearDown();
  }
  // Runs the preprocess; true when it went on to the level search (whose tables stay unusable:
  // the doubles' match segment has no length, so no model gets a segment group).
  bool PreprocessStopsAtTheLevelSearch() {
    context->Preprocess(0);
    return context->GetLevelSearch() != nullptr;
  }

  std::unique_ptr<CGeoContext> context;
};

TEST_F(PrepDataStageTest, BothKindsAreBuiltBeforeTheLevelSearch) {
  for (const bool global : {false, true}) {
    SCOPED_TRACE(global);
    context->GetSettings().SetGlobalPresearch(global);
    EXPECT_TRUE(PreprocessStopsAtTheLevelSearch());
    EXPECT_FALSE(context->IsPreprocessed());
    const CModelPrepData* data = context->GetModelPrepData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetKind(), global ? CModelPrepData::kKindGlobal : CModelPrepData::kKindLocal);
    EXPECT_EQ(data->GetModelCount(), 2);
    EXPECT_GT(data->ModelChainTotal(0), 0);
    EXPECT_EQ(data->ModelChainTotal(0), context->GetLastLevelEdgeSets().PayloadAtIndex(0).SelectionOrder().GetSize());
    EXPECT_EQ(data->GetLevelList(), &context->GetLastLevelEdgeSets());
    if (global) {
      EXPECT_EQ(data->VoteGrids().GetRows(), 0);
      const CModelSearchRecord& record = context->GetModelSearchRecords().PayloadAtIndex(1);
      EXPECT_FALSE(record.chainCorrespondences.IsEmpty());
      EXPECT_EQ(record.chainCorrespondences.GetSize() % 2, 0);
      EXPECT_GT(record.largestFeatureLength, 0.0);
    } else {
      ASSERT_EQ(data->VoteGrids().GetRows(), 2);
      EXPECT_GT(data->VoteGrid(1).GetTotal(), 0u);
      EXPECT_GT(data->MaskGrid(1).GetTotal(), 0u);
    }
  }
}

TEST_F(PrepDataStageTest, TwoLevelsBuildTheDataOnTheFirstLevelList) {
  context->GetSettings().SetLevels(2, 0);
  EXPECT_TRUE(PreprocessStopsAtTheLevelSearch());
  const CModelPrepData* data = context->GetModelPrepData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetLevelList(), &context->GetFirstLevelEdgeSets());
  EXPECT_GT(data->GetLengthBinCount(), 0);
}

TEST_F(PrepDataStageTest, ASecondPreprocessBuildsTheSameData) {
  context->GetSettings().SetGlobalPresearch(true);
  EXPECT_TRUE(PreprocessStopsAtTheLevelSearch());
  const CModelPrepData* first = context->GetModelPrepData();
  ASSERT_NE(first, nullptr);
  const std::int64_t bins = first->GetLengthBinCount();
  const double low = first->GetChainLengthLow();
  const double high = first->GetChainLengthHigh();
  EXPECT_TRUE(PreprocessStopsAtTheLevelSearch());
  const CModelPrepData* second = context->GetModelPrepData();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetLengthBinCount(), bins);
  EXPECT_EQ(second->GetChainLengthLow(), low);
  EXPECT_EQ(second->GetChainLengthHigh(), high);
  EXPECT_EQ(context->GetModelSearchRecords().GetCount(), 2);
}

}  // namespace
