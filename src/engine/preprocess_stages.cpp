/*
 * Connects the context's preprocess to the functions and classes that do the work. Some operations
 * pass straight to a free function, while the others pick the lists, settings and tables of the
 * context that a stage or engine needs. The working levels must be settled before the operations
 * that choose a list or walk the levels, because they read them from the settings. The search mode
 * decides which defaults are resolved and which engine is made.
 */
#include "engine/preprocess_stages.h"

#include "engine/geo_context.h"
#include "settings/search_settings.h"
#include "find/find_engine.h"
#include "find/minimum_segment_length.h"
#include "find/segment_matcher.h"
#include "find/parallel_find_engine.h"
#include "foundation/exceptions.h"
#include "foundation/search_record.h"
#include "models/feature_stage.h"
#include "models/angle_features.h"
#include "models/preprocess_tables.h"
#include "models/model_edge_set_ops.h"
#include "models/model_features_build.h"
#include "models/model_prep_data.h"
#include "models/model_refinement.h"

// The leading :: in the body selects the free function of the same name. Without it the call would
// find this member again and recurse without end; the same holds for the other forwarding methods
// here.
void CPreprocessStages::AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b) {
  ::AnalyseModelEdgeSet(set, a, b);
}
void CPreprocessStages::BuildModelFeatures(CModelEdgeSet& set, CModelSearchRecord& record) {
  ::BuildModelFeatures(set, record);
}
void CPreprocessStages::RefineModelFeatures(CModelEdgeSet& set, double tolerance) {
  ::RefineModelFeatures(set, tolerance);
}
std::int64_t CPreprocessStages::ReduceCircleFeatures(CModelEdgeSet& set, CModelSearchRecord& record) {
  return ::ReduceCircleFeatures(set, record);
}
std::unique_ptr<CModelPrepData> CPreprocessStages::MakeModelPrepData(CGeoContext& context) {
  // The list being preprocessed at the first level: the first-level list when the search runs two
  // levels, else the last-level list.
  CGeoSearchSettings& settings = context.GetSettings();
  // MakeSegmentMatcher makes the same choice. Change both together, or the preparation data and
  // the matcher would work on different lists.
  CGeoContext::CEdgeSetList& levelList = settings.GetWorkingFirstLevel() == settings.GetWorkingLastLevel()
                                             ? context.GetLastLevelEdgeSets()
                                             : context.GetFirstLevelEdgeSets();
  return std::make_unique<CModelPrepData>(settings, context.GetModels(), context.GetModelSearchRecords(), levelList);
}
std::unique_ptr<CSegmentMatcher> CPreprocessStages::MakeSegmentMatcher(CGeoContext& context, bool& prepared) {
  // On the list preprocessed at the first level, as the model preparation data.
  CGeoSearchSettings& settings = context.GetSettings();
  CGeoContext::CEdgeSetList& levelList = settings.GetWorkingFirstLevel() == settings.GetWorkingLastLevel()
                                             ? context.GetLastLevelEdgeSets()
                                             : context.GetFirstLevelEdgeSets();
  auto matcher = std::make_unique<CSegmentMatcher>(&settings, &context.GetModels(), &levelList,
                                                   &context.GetModelSearchRecords());
  // The matcher is returned even when its tables could not be prepared, so the caller has to test
  // prepared and not the pointer.
  prepared = matcher->PrepareLevelTables();
  return matcher;
}
void CPreprocessStages::ResolveModelDefaults(CGeoContext& context) {
  // Only this mode has its own resolver; every other mode, the first one included, goes through
  // CFindJob. MakeFindEngine branches on the same mode, so keep the two in step.
  if (context.GetSettings().GetSearchMode() == kSearchModeControlledAngle) {
    ResolveSpeedDependentDefaults(context.GetSettings(), context.GetModels());
    return;
  }
  CFindJob::ResolveModelDefaults(context.GetSettings(), context.GetModels());
}
void CPreprocessStages::BuildModelAngleFeatures(CModelEdgeSet& set, CFeatureStage& stage) {
  ::BuildModelAngleFeatures(set, stage);
}
// Works in two passes over the model's levels: the first builds the tables from the last level to
// the first, the second copies the first level's results into every level's record. With first 2
// and last 0 the order is 0, 1, 2 and then 2, 1, 0. The second pass needs the first to be
// complete, since it reads the first level's finished record.
void CPreprocessStages::BuildModelAngleTables(CGeoContext& context, std::int64_t model) {
  CPreprocessTables* tables = context.GetPreprocessTables();
  // The index is checked against the last-level list because the edge set is taken from there
  // below.
  if (tables == nullptr || model < 0 || model >= context.GetLastLevelEdgeSets().GetCount()) return;
  CGeoSearchSettings& settings = context.GetSettings();
  const std::int64_t first = settings.GetWorkingFirstLevel();
  const std::int64_t last = settings.GetWorkingLastLevel();
  CFeatureStage* lastStage = tables->FindIndex(model, CPreprocessTables::kLastLevelKey);
  // Each table build takes this record, so without it no level can be built and the model's
  // records stay as they are.
  if (lastStage == nullptr) return;
  CModelEdgeSet& set = context.LastLevelEdgeSet(model);
  // The tables from the last level up, so that coarser levels can share the last level's.
  for (std::int64_t level = last; level <= first; ++level) {
    // The level number is not the table key: MapPreprocessStage translates it. A level without a
    // stage list is skipped and the others still get their tables.
    CPreprocessTables::CStageList* stages = tables->Find(MapPreprocessStage(*tables, level));
    if (stages == nullptr) continue;
    ::BuildModelAngleTable(set, *stages, model, *lastStage, context.GetLastLevelEdgeSets(), *tables,
                           &MeasureMinimumSegmentLength);
  }
  // Every level takes the first level's trial values.
  const CFeatureStage* top = tables->FindIndex(model, MapPreprocessStage(*tables, first));
  if (top == nullptr) return;
  const std::int64_t minimumLength = top->minimumLength;
  const std::int64_t featureCount = top->featureCount;
  const std::int64_t closingValue = top->closingValue;
  // The first turn meets the first level's own record and writes its own values back, which also
  // gives it the status fields set below.
  for (std::int64_t level = first; level >= last; --level) {
    CFeatureStage* record = tables->FindIndex(model, MapPreprocessStage(*tables, level));
    if (record == nullptr) continue;
    record->minimumLength = minimumLength;
    record->featureCount = featureCount;
    record->closingValue = closingValue;
    record->negativeWeightTotal = -1;
    // The outcome follows the first level's feature count alone. If that is 0, every level found
    // here is marked failed, whatever its own table produced.
    record->ok = featureCount > 0 ? 1 : 0;
    if (record->ok != 0) {
      record->featuresPresent = 1;
    } else {
      record->failureCode = kRecordNoUsableItem;
    }
  }
}
// A null answer means that no engine applies or that its tables are absent, so the caller must
// expect it. Evaluator-only settings are tested first and win over every mode.
std::unique_ptr<CFindEngine> CPreprocessStages::MakeFindEngine(CGeoContext& context) {
  CGeoSearchSettings& settings = context.GetSettings();
  if (settings.GetEvaluatorOnly()) return nullptr;
  CPreprocessTables* tables = context.GetPreprocessTables();
  if (settings.GetSearchMode() == kSearchModeControlledAngle) {
    if (tables == nullptr) return nullptr;
    return std::make_unique<CParallelFindEngine>(&settings, &context.GetModels(), &context.GetLastLevelEdgeSets(),
                                                 tables);
  }
  // The first search mode has no engine: its finds run over the per-level model lists.
  if (settings.GetSearchMode() != kSearchModeControlled) return nullptr;
  // Absent tables and an absent first-level list both end as null here, so one test covers them.
  // The job pairs these first-level stages with the last-level edge sets.
  CPreprocessTables::CStageList* stages = tables != nullptr ? tables->Find(CPreprocessTables::kFirstLevelKey) : nullptr;
  if (stages == nullptr) return nullptr;
  return std::make_unique<CFindJob>(&settings, &context.GetModels(), &context.GetLastLevelEdgeSets(), stages);
}
