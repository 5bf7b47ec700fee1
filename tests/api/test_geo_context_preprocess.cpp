// The context's preprocess driven with doubles of the stages beyond the edge sets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/code_path_report.h"
#include "engine/geo_context.h"
#include "geo_context_doubles.h"
#include "engine/preprocess_stages.h"
#include "api/square_model.h"
#include "matching/model_edge_sets.h"
#include "find/segment_matcher.h"
#include "matching/edge_segment.h"
#include "foundation/exceptions.h"
#include "models/model_edge_set_ops.h"
#include "matching/model_feature.h"
#include "models/model_kinds.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

constexpr zor::ZorId kSystem = zor::kDefaultSystem;

// The stages as a test sees them: every call is logged with the working level; the refinement
// fails (status 3) at the levels listed, and the features are usable.
class CStageDoubles : public CPreprocessStages {
 public:
  // The context owns this object through SetPreprocessStages, so the reference stays valid for as
  // long as the context can call a stage.
  explicit CStageDoubles(CGeoContext& context) : m_context(context) {}

  // The real analysis with a pairing that finds no partners.
  void AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b) override {
    // The tolerance is logged before the real analysis runs. The call needs the leading :: because
    // this member hides the free function of the same name. The pairing sizes the partner list to
    // the segment count and fills in nothing.
    analyses.push_back(a);
    ::AnalyseModelEdgeSet(set, a, b, [](CChainMatcher&, const CEdgeSegmentList& segments, CSegmentPartners& partners) {
      partners.SetSize(segments.GetCount());
    });
  }
  // Both lists are emptied first, so a record that comes back for a further level again ends with
  // one segment and one feature. The entries are addresses of members of this object and hold only
  // while it lives.
  void BuildModelFeatures(CModelEdgeSet&, CModelSearchRecord& record) override {
    featureLevels.push_back(Level());
    record.matchSegments.SetSize(0);
    record.matchSegments.Append(&m_usable);
    record.features.SetSize(0);
    record.features.Append(&m_feature);
    record.Validate();
  }
  void RefineModelFeatures(CModelEdgeSet& set, double) override {
    refineLevels.push_back(Level());
    // A level that is not listed leaves the set's status as the analysis set it, so a failure from
    // an earlier stage is not hidden here.
    for (std::int64_t level : failingLevels) {
      if (level == Level()) set.status = 3;
    }
  }
  std::int64_t ReduceCircleFeatures(CModelEdgeSet&, CModelSearchRecord&) override {
    ++reductions;
    return 0;
  }
  std::unique_ptr<CModelPrepData> MakeModelPrepData(CGeoContext&) override {
    return std::make_unique<CModelPrepData>();
  }
  // Setting prepared reports the matcher as ready. It is built on the context's own settings,
  // models, last level sets and records, so it must not outlive the context.
  std::unique_ptr<CSegmentMatcher> MakeSegmentMatcher(CGeoContext& context, bool& prepared) override {
    prepared = true;
    return std::make_unique<CSegmentMatcher>(&context.GetSettings(), &context.GetModels(),
                                             &context.GetLastLevelEdgeSets(), &context.GetModelSearchRecords());
  }

  void ResolveModelDefaults(CGeoContext&) override { ++defaultsResolved; }
  // This logs the level held by the stage record, not the context's working level. A feature count
  // of 0 makes the validation fail, which is how a test provokes a model failure in the controlled
  // modes.
  void BuildModelAngleFeatures(CModelEdgeSet&, CFeatureStage& stage) override {
    featureLevels.push_back(stage.pyramidLevel);
    stage.SetFeatureCount(angleFeatureCount);
    stage.Validate();
  }
  // What is logged here is the model index, not a level. A test that compares featureLevels has to
  // know which of the stages ran.
  void BuildModelAngleTables(CGeoContext& context, std::int64_t model) override {
    featureLevels.push_back(model);
    CFeatureStage& last = *context.GetPreprocessTables()->FindIndex(model, CPreprocessTables::kLastLevelKey);
    last.SetFeatureCount(angleFeatureCount);
    last.Validate();
  }
  // The engine reports its deletion to a counter inside this object, so the stages must still
  // exist when the context drops the engine.
  std::unique_ptr<CFindEngine> MakeFindEngine(CGeoContext&) override {
    ++enginesMade;
    return std::make_unique<zkeltest::CCountedFindJob>(&engineDeletions);
  }

  int defaultsResolved = 0;
  int enginesMade = 0;
  std::int64_t angleFeatureCount = 5;
  zkeltest::CDeletions engineDeletions;
  std::vector<double> analyses;  // the tolerances passed
  // Read at refinement time, so a test can change it between two calls of Preprocess.
  std::vector<std::int64_t> failingLevels;
  std::vector<std::int64_t> featureLevels;
  std::vector<std::int64_t> refineLevels;
  int reductions = 0;

 private:
  // Asked anew at every call, because the working level changes while a preprocess walks through
  // the levels.
  std::int64_t Level() const { return m_context.GetSettings().GetWorkingLevel(); }
  CGeoContext& m_context;
  CEdgeSegment m_usable{nullptr};  // weight 1
  CModelFeature m_feature;
};

// Gives every test a fresh context with the doubles installed. Tests steer the run through the
// stages pointer before Preprocess and read the logs from it afterwards.
class GeoContextPreprocessTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    zkeltest::HostTest::SetUp();
    context = std::make_unique<CGeoContext>(kSystem);
    auto owned = std::make_unique<CStageDoubles>(*context);
    // The raw pointer is taken before the move empties owned. It is valid until the context is
    // destroyed or given other stages.
    stages = owned.get();
    context->SetPreprocessStages(std::move(owned));
  }
  void TearDown() override {
    // The context goes first, so its models and stages are destroyed while the host fixture is
    // still set up.
    context.reset();
    zkeltest::HostTest::TearDown();
  }
  void AddSquareModel(std::int64_t side) { zkeltest::AddSquareModel(*context, side); }

  std::unique_ptr<CGeoContext> context;
  CStageDoubles* stages = nullptr;
};

// With levels 3 to 1, the pass at 3 builds features and fails its refinement, the next starts at 2
// and fails too, and the one at 1 succeeds. First and last level are then both 1, so a single list
// of edge sets is kept.
TEST_F(GeoContextPreprocessTest, AFailedRefinementRetriesAtEachFinerFirstLevel) {
  AddSquareModel(128);
  context->GetSettings().SetLevels(3, 1);
  stages->failingLevels = {3, 2};
  // Called to drop the reports made so far, so the count taken below belongs to this Preprocess
  // alone.
  zor::testing::TakeCodePathReports();
  context->Preprocess(0);
  EXPECT_TRUE(context->IsPreprocessed());
  EXPECT_EQ(stages->featureLevels, (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_EQ(stages->refineLevels, (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_EQ(context->GetSettings().GetWorkingFirstLevel(), 1);
  EXPECT_EQ(context->GetSettings().GetWorkingLastLevel(), 1);
  EXPECT_EQ(context->GetFirstLevelEdgeSets().GetCount(), 0);  // one list: the levels met
  EXPECT_EQ(context->GetLastLevelEdgeSets().GetCount(), 1);
  EXPECT_NE(context->GetModelPrepData(), nullptr);
  EXPECT_NE(context->GetLevelSearch(), nullptr);
  // The two failed passes never get as far as the reduction of circle features.
  EXPECT_EQ(stages->reductions, 1);
  const zor::testing::CodePathReports reports = zor::testing::TakeCodePathReports();
  EXPECT_EQ(reports.count, 1);  // only the outermost pass reports
}

TEST_F(GeoContextPreprocessTest, TwoLevelsBuildBothListsAndTheStatisticsOfTheFirst) {
  AddSquareModel(128);
  context->GetSettings().SetLevels(2, 0);
  context->Preprocess(0);
  ASSERT_TRUE(context->IsPreprocessed());
  EXPECT_EQ(stages->featureLevels, (std::vector<std::int64_t>{2}));  // features at the first level only
  EXPECT_EQ(stages->refineLevels, (std::vector<std::int64_t>{2, 0}));
  // Level 2 works at scale 1/4 and level 0 at scale 1, which gives 2 x 0.25 = 0.5 and 2 x 1 = 2.0,
  // in the order the levels run.
  EXPECT_EQ(stages->analyses, (std::vector<double>{0.5, 2.0}));  // twice the working scale
  EXPECT_EQ(context->GetFirstLevelEdgeSets().GetCount(), 1);
  EXPECT_EQ(context->GetLastLevelEdgeSets().GetCount(), 1);
  EXPECT_EQ(context->GetSettings().GetWorkingLevel(), 0);
  const CSizeStatistics& statistics = context->GetSettings().GetSizeStatistics();
  EXPECT_DOUBLE_EQ(statistics.smallestTolerance, 0.5);  // scale 1 x tolerance 2 x 1/4
  EXPECT_DOUBLE_EQ(statistics.smallestSpan, 0.125);
  const CModelSearchRecord& record = context->GetModelSearchRecords().PayloadAtIndex(0);
  EXPECT_DOUBLE_EQ(record.tolerance, 2.0);  // rewritten by the last level
  const double pair = context->GetSettings().GetTolerancePair()[0];
  // With one model the mean over the models is its own term: 0.005 of the model length, then
  // squared.
  EXPECT_DOUBLE_EQ(pair, (record.modelLength * 0.005) * (record.modelLength * 0.005));
}

TEST_F(GeoContextPreprocessTest, EachModelSearchesWithItsLastLevelSetUntilTheReset) {
  AddSquareModel(128);
  AddSquareModel(64);
  context->GetSettings().SetLevels(2, 0);
  context->Preprocess(0);
  ASSERT_TRUE(context->IsPreprocessed());
  // Search data is compared by address: the model points at the context's own last level set,
  // which is why the reset has to clear the pointer.
  for (std::int64_t i = 0; i < 2; ++i) EXPECT_EQ(context->GetModel(i)->GetSearchData(), &context->LastLevelEdgeSet(i));
  context->ResetPreprocessing();
  for (std::int64_t i = 0; i < 2; ++i) EXPECT_EQ(context->GetModel(i)->GetSearchData(), nullptr);

  // A failed preprocess gives no model search data.
  stages->failingLevels = {2, 1, 0};
  // The levels are still 2 to 0, so the list covers the first attempt and both retries, and no
  // starting level is left to succeed.
  context->Preprocess(0);
  EXPECT_FALSE(context->IsPreprocessed());
  EXPECT_EQ(context->GetModel(0)->GetSearchData(), nullptr);
}

TEST_F(GeoContextPreprocessTest, AnEvaluatorOnlyContextBuildsNoFeaturesAndNoSearchData) {
  AddSquareModel(128);
  CGeoSearchSettings& settings = context->GetSettings();
  settings.SetWorkingAngleRange(false);
  settings.SetWorkingScaleRange(false);
  settings.SetWorkingPositionRange(false);
  // Switching off the angle, scale and position ranges leaves nothing to search, so the context
  // turns evaluator-only. The edge sets are still refined, once, and the preprocess counts as done
  // without features.
  context->Preprocess(0);
  EXPECT_TRUE(context->IsPreprocessed());
  EXPECT_TRUE(settings.GetEvaluatorOnly());
  EXPECT_TRUE(stages->featureLevels.empty());
  EXPECT_EQ(stages->refineLevels.size(), 1u);
  EXPECT_EQ(context->GetModelPrepData(), nullptr);
  EXPECT_EQ(context->GetLevelSearch(), nullptr);
}

// Side 7 fails before any refinement, so the empty refinement log shows that the failure came from
// an earlier stage. The report is still made, and its value must match the one worked out from the
// settings.
TEST_F(GeoContextPreprocessTest, AModelTooSmallAtEveryLevelLeavesStatus6AndReportsOnce) {
  AddSquareModel(7);
  zor::testing::TakeCodePathReports();
  context->Preprocess(0);
  EXPECT_FALSE(context->IsPreprocessed());
  EXPECT_EQ(context->GetStatus(), 6);
  EXPECT_TRUE(stages->refineLevels.empty());
  const zor::testing::CodePathReports reports = zor::testing::TakeCodePathReports();
  EXPECT_EQ(reports.count, 1);
  EXPECT_EQ(reports.lastValue, CodePathValue(context->GetSettings()));
}

TEST_F(GeoContextPreprocessTest, AnUndefinedAutomaticModelStopsAtOnceWithoutAReport) {
  context->AppendModel(new CGeoAutoDefineModel(context.get()));
  zor::testing::TakeCodePathReports();
  // Zeroes the counters, so the count asked for below covers this Preprocess and not the set-up.
  zor::testing::ResetCallCounts();
  context->Preprocess(0);
  EXPECT_EQ(context->GetStatus(), 5);
  EXPECT_FALSE(context->IsPreprocessed());
  EXPECT_EQ(zor::testing::CallCount(1819), 0u);
}

TEST_F(GeoContextPreprocessTest, AnEmptyContextBuildsNothingAndMakesNoReport) {
  zor::testing::ResetCallCounts();
  context->Preprocess(0);
  EXPECT_FALSE(context->IsPreprocessed());
  EXPECT_EQ(zor::testing::CallCount(1819), 0u);
}

TEST_F(GeoContextPreprocessTest, ASecondPreprocessRebuildsTheSameState) {
  AddSquareModel(128);
  context->Preprocess(0);
  ASSERT_TRUE(context->IsPreprocessed());
  // Copied out as a number, because the second preprocess rebuilds the record it comes from.
  const double length = context->GetModelSearchRecords().PayloadAtIndex(0).modelLength;
  context->Preprocess(0);
  EXPECT_TRUE(context->IsPreprocessed());
  EXPECT_EQ(context->GetLastLevelEdgeSets().GetCount(), 1);
  EXPECT_EQ(context->GetModelSearchRecords().GetCount(), 1);
  EXPECT_DOUBLE_EQ(context->GetModelSearchRecords().PayloadAtIndex(0).modelLength, length);
}

TEST_F(GeoContextPreprocessTest, TheTolerancePairCountsAFailedModelAsZero) {
  AddSquareModel(128);
  AddSquareModel(7);  // too small
  context->Preprocess(0);
  EXPECT_FALSE(context->IsPreprocessed());
  EXPECT_EQ(context->GetStatus(), 6);
  const double length = context->GetModelSearchRecords().PayloadAtIndex(0).modelLength;
  ASSERT_GT(length, 0.0);
  // The failed model adds 0 but still counts in the mean: (0.005 x length + 0) / 2 = 0.0025 x
  // length, which is then squared.
  EXPECT_DOUBLE_EQ(context->GetSettings().GetTolerancePair()[0], (0.0025 * length) * (0.0025 * length));
  EXPECT_EQ(context->GetSettings().GetTolerancePair()[1], context->GetSettings().GetTolerancePair()[0]);
}

// Kind 2 takes the path through the preprocess tables. An engine installed beforehand has to be
// gone when the new tables are made, and a new one is installed at the end.
TEST_F(GeoContextPreprocessTest, NewTablesInTheControlledModesDestroyTheOldEngineFirst) {
  AddSquareModel(128);
  context->SetKind(2);
  // This counter is local to the test, while the context lives until TearDown. That works because
  // the job pointing at it is deleted in the first Preprocess.
  zkeltest::CDeletions deletions;
  context->SetFindEngine(std::make_unique<zkeltest::CCountedFindJob>(&deletions));
  context->Preprocess(0);
  EXPECT_EQ(deletions.findJobs, 1);
  ASSERT_NE(context->GetPreprocessTables(), nullptr);
  EXPECT_EQ(stages->defaultsResolved, 1);
  EXPECT_EQ(context->GetLastLevelEdgeSets().GetCount(), 1);
  // Side 128: q = 16, L = 4; automatic last level at speed 2: 0; the first level the model's.
  EXPECT_EQ(context->GetSettings().GetWorkingLastLevel(), 0);
  EXPECT_EQ(context->GetSettings().GetWorkingLevel(), 0);
  // The first level is taken from the model, so the test bounds it and then requires that features
  // were built at exactly that level.
  const std::int64_t first = context->GetSettings().GetWorkingFirstLevel();
  EXPECT_GE(first, 0);
  EXPECT_LE(first, 2);
  EXPECT_EQ(stages->featureLevels, (std::vector<std::int64_t>{first})) << "features at the first level";
  const CFeatureStage& record = *context->GetPreprocessTables()->FindIndex(0, CPreprocessTables::kFirstLevelKey);
  EXPECT_EQ(record.modelIndex, 0);
  EXPECT_GT(record.axisLength, 0.0);
  EXPECT_EQ(stages->refineLevels.size(), 1u);
  EXPECT_TRUE(context->IsPreprocessed());
  EXPECT_NE(context->GetFindEngine(), nullptr);
  EXPECT_EQ(stages->enginesMade, 1);
  EXPECT_EQ(context->GetModel(0)->GetSearchData(), &context->LastLevelEdgeSet(0));

  // A second preprocess deletes the first one's job and installs one job of its own.
  context->Preprocess(0);
  EXPECT_EQ(stages->enginesMade, 2);
  EXPECT_EQ(stages->engineDeletions.findJobs, 1);
  // Still 1: the job installed by the test was deleted once and is not touched by the second run.
  EXPECT_EQ(deletions.findJobs, 1);
  EXPECT_NE(context->GetFindEngine(), nullptr);
  EXPECT_TRUE(context->IsPreprocessed());
}

// A count of 0 fails the record with code 3 in both kinds and no engine is made. The same 0 does
// no harm to an evaluator-only context, which builds no features, and 4 features are enough for
// kind 3 to get its engine.
TEST_F(GeoContextPreprocessTest, ControlledModesEndWithoutAnEngineWhenAModelFails) {
  struct Case {
    std::int64_t kind;
    std::int64_t features;
    bool evaluatorOnly;
    bool preprocessed;
    int engines;
  };
  const Case cases[] = {{2, 0, false, false, 0}, {3, 0, false, false, 0}, {2, 0, true, true, 0}, {3, 4, false, true, 1}};
  for (const Case& c : cases) {
    // Assigning the new context destroys the previous one together with its doubles, so stages
    // dangles until it is set again below.
    context = std::make_unique<CGeoContext>(kSystem);
    auto owned = std::make_unique<CStageDoubles>(*context);
    stages = owned.get();
    context->SetPreprocessStages(std::move(owned));
    AddSquareModel(128);
    context->SetKind(c.kind);
    stages->angleFeatureCount = c.features;
    if (c.evaluatorOnly) {
      context->GetSettings().SetWorkingAngleRange(false);
      context->GetSettings().SetWorkingScaleRange(false);
      context->GetSettings().SetWorkingPositionRange(false);
    }
    context->Preprocess(0);
    EXPECT_EQ(context->IsPreprocessed(), c.preprocessed) << c.kind << " " << c.features;
    EXPECT_EQ(stages->enginesMade, c.engines) << c.kind;
    if (!c.preprocessed) {
      EXPECT_EQ(context->GetStatus(), 3) << "the record's failure code";
    }
    if (c.evaluatorOnly) {
      EXPECT_EQ(context->GetFindEngine(), nullptr);
    }
  }
}

// The requested first level 5 is cut to the limit 2, and the cut is recorded as a single warning,
// 13, without stopping the preprocess.
TEST_F(GeoContextPreprocessTest, AnExplicitFirstLevelAboveTheLimitWarnsOnce) {
  AddSquareModel(40);  // q = 5, L = 2
  context->SetKind(2);
  context->GetSettings().SetLevels(5, 0);
  context->Preprocess(0);
  EXPECT_EQ(context->GetSettings().GetWorkingFirstLevel(), 2);
  const CGrowArray<std::int64_t>& warnings = context->GetSettings().GetWarnings();
  ASSERT_EQ(warnings.GetSize(), 1);
  EXPECT_EQ(warnings[0], 13);
}

TEST_F(GeoContextPreprocessTest, TheProductStagesOfAnEmptySet) {
  // No doubles are installed here, so GetPreprocessStages returns the context's own stages.
  CGeoContext plain(kSystem);
  CModelEdgeSet set;
  CModelSearchRecord record;
  // The features are real: a set without pieces gives no match segment, and the record says so.
  plain.GetPreprocessStages().BuildModelFeatures(set, record);
  EXPECT_FALSE(record.IsValid());
  EXPECT_EQ(record.GetErrorCode(), 3);
  EXPECT_EQ(record.features.GetSize(), 0);
  // The refinement is real: a set without positive points fails it.
  set.status = 0;
  // The status was put back to 0 just before, so a 3 afterwards can come only from this
  // refinement.
  plain.GetPreprocessStages().RefineModelFeatures(set, 1.0);
  EXPECT_EQ(set.status, 3);
}

}  // namespace
