// The context's preprocess in the first search mode builds the per-model preprocessing data of the
// presearch kind from the list being preprocessed, then goes on to the level search, which is not
// available yet. The model features come from a double (a few selected features per model).
#include <gtest/gtest.h>

#include <memory>

#include "api/geo_context.h"
#include "api/preprocess_stages.h"
#include "api/square_model.h"
#include "edges/model_edge_sets.h"
#include "foundation/exceptions.h"
#include "models/model_edge_set_ops.h"
#include "models/model_feature.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"

namespace {

// The real stages, but for the features: three selected features per model, owned by the set, and
// a usable record; the refinement and the circle reduction leave everything as it is.
class CFeatureDouble : public CPreprocessStages {
 public:
  void BuildModelFeatures(CModelEdgeSet& set, CModelSearchRecord& record) override {
    for (int i = 0; i < 3; ++i) {
      auto* f = new CModelFeature;
      f->cornerAngle = 0.4 * i - 0.4;
      f->length = 8.0 + 4.0 * i;
      f->voteLength = f->length;
      f->turnFactor = 0.3;
      f->state = 2;
      set.selectedFeatures.AppendPayload(f);
      set.SelectionOrder().Append(f);
    }
    record.Items().SetSize(0);
    record.Items().Append(&m_usable);
    record.SecondItems().SetSize(0);
    record.SecondItems().Append(&m_usable);
    record.Validate();
  }
  void RefineModelFeatures(CModelEdgeSet&, double) override {}
  std::int64_t ReduceCircleFeatures(CModelEdgeSet&, CModelSearchRecord&) override { return 0; }

 private:
  CSearchItem m_usable{1};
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
  // Runs the preprocess; true when it stopped at the level search.
  bool PreprocessStopsAtTheLevelSearch() {
    try {
      context->Preprocess(0);
    } catch (const xGeneric::CNotAvailableYet*) {
      return true;
    }
    return false;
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
    EXPECT_EQ(data->ModelChainTotal(0), 0);  // the features lie on no chain's pieces here
    EXPECT_EQ(data->GetLevelList(), &context->GetLastLevelEdgeSets());
    if (global) {
      EXPECT_EQ(data->VoteGrids().GetRows(), 0);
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

}  // namespace
