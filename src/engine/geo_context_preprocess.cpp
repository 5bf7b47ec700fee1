// The context's preprocess: the levels of the search, one model list per level in use in search
// mode 1, the edge sets and levels of the controlled modes, and the code-path report.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/code_path_report.h"
#include "settings/warnings.h"
#include "engine/geo_context.h"
#include "engine/preprocess_levels.h"
#include "engine/preprocess_stages.h"
#include "find/find_engine.h"
#include "find/segment_matcher.h"
#include "foundation/exceptions.h"
#include "foundation/grow_array.h"
#include "models/geo_model.h"
#include "models/model_edge_set_builder.h"
#include "models/model_edge_set_ops.h"
#include "models/model_level_selection.h"
#include "models/model_prep_data.h"
#include "models/preprocess_tables.h"

namespace {

// Status words of a preprocess (beside kContextStatusOutOfMemory).
constexpr std::int64_t kStatusEmptyModel = 5;
constexpr std::int64_t kStatusModelTooSmall = 6;
// The least segment length of the third mode's stage records.
constexpr std::int64_t kSegmentMinimumLength = 10;
// The record tolerance of search mode 1: twice the working scale.
constexpr double kToleranceFactor = 2.0;

// The status word a failed edge-set build leaves: 2 out of memory, 4 too small, else unchanged.
void NoteBuildFailure(CGeoContext& context, std::int32_t status) {
  if (status == kEdgeSetOutOfMemory) context.SetStatus(kContextStatusOutOfMemory);
  if (status == kEdgeSetTooSmall) context.SetStatus(kStatusModelTooSmall);
}

// The source's resolved edge thresholds into the set's first two source limits.
void CopySourceLimits(CModelEdgeSet& set) {
  if (set.chainSource.Get() == nullptr) return;
  set.sourceSettings[0] = set.chainSource->lowThreshold;
  set.sourceSettings[1] = set.chainSource->highThreshold;
}

// A new element at the end of the list, made its current element.
template <typename T>
T& AppendNew(CLinkedList<T>& list) {
  list.SetCursor(list.GetLast());
  return list.AddNew()->payload;
}

// Runs FinishModelFeatures on every set of the list when the pass ends, however it ends.
class CFinishFeaturesGuard {
 public:
  explicit CFinishFeaturesGuard(CGeoContext::CEdgeSetList& list) : m_list(list) {}
  ~CFinishFeaturesGuard() {
    for (auto* node = m_list.GetFirst(); node != m_list.GetSentinel(); node = node->next) {
      FinishModelFeatures(node->payload);
    }
  }
  CFinishFeaturesGuard(const CFinishFeaturesGuard&) = delete;
  CFinishFeaturesGuard& operator=(const CFinishFeaturesGuard&) = delete;

 private:
  CGeoContext::CEdgeSetList& m_list;
};

// The smallest model side of the controlled modes, in pixels: the box of a generated model times
// the calibration scale (calibrated) or its pixel scale, else its width and height, truncated.
std::int64_t SmallestModelSide(CGeoContext& context) {
  double smallest = 2147483647.0;
  const double calibratedScale = context.GetSettings().GetCalibratedPixelScale();
  for (std::int64_t i = 0; i < context.GetModelCount(); ++i) {
    const CGeoModel& model = *context.GetModel(i);
    double factor = 1.0;
    if (model.IsSynthetic()) factor = model.IsCalibrated() ? calibratedScale : model.GetPixelScale();
    for (double side : {model.GetWidth() * factor, model.GetHeight() * factor}) {
      const double truncated = static_cast<double>(static_cast<std::int64_t>(side));
      if (truncated < smallest) smallest = truncated;
    }
  }
  return smallest > 0.0 ? static_cast<std::int64_t>(smallest) : 0;
}

}  // namespace

void CGeoContext::Preprocess(std::int64_t depth) {
  if (IsEmptyAutoDefineModel(kAllModels)) {
    SetStatus(kStatusEmptyModel);
    return;
  }
  ClearWarnings();
  m_settings.ResetCachedValues();  // the size statistics and the four code-path flags
  ResetPreprocessing();
  if (m_models.GetCount() == 0) return;
  m_settings.SetEvaluatorOnly(!m_settings.GetWorkingAngleRange() && !m_settings.GetWorkingScaleRange() &&
                              !m_settings.GetWorkingPositionRange());
  RefreshEdgeResultModels();
  UpdateCalibrationState();

  const std::int64_t mode = m_settings.GetSearchMode();
  if (mode == kSearchModeGeneral) {
    ResolveLevelRange();
    const std::int64_t first = m_settings.GetWorkingFirstLevel() - depth;
    const std::int64_t last = m_settings.GetWorkingLastLevel();
    m_settings.SetWorkingFirstLevel(first);
    m_settings.SetWorkingLevel(first);
    if (first == last) {
      PreprocessModelList(m_lastLevelEdgeSets);
    } else {
      PreprocessModelList(m_firstLevelEdgeSets);
      if (IsPreprocessed()) {
        m_settings.SetWorkingLevel(last);
        PreprocessModelList(m_lastLevelEdgeSets);
      }
      RetryPreprocessAtFinerLevel(m_firstLevelEdgeSets, depth);
    }
  } else if (mode == kSearchModeControlled || mode == kSearchModeControlledAngle) {
    PreprocessControlled(depth);
  }
  if (depth == 0 && IsPreprocessed()) AttachModelSearchData();
  if (depth == 0) ReportCodePath(m_settings);
}

void CGeoContext::ResolveLevelRange() {
  const CLevelRange range =
      ResolveModeOneLevels(m_settings.GetFirstLevel(), m_settings.GetLastLevel(), m_settings.GetSpeed());
  m_settings.SetWorkingFirstLevel(range.first);
  m_settings.SetWorkingLastLevel(range.last);
}

void CGeoContext::RetryPreprocessAtFinerLevel(CEdgeSetList& list, std::int64_t depth) {
  if (IsPreprocessed()) return;
  const std::int64_t first = m_settings.GetWorkingFirstLevel();
  if (first < 1 || first <= m_settings.GetWorkingLastLevel() || list.GetCount() == 0) return;
  for (auto* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) {
    const std::int32_t status = node->payload.status;
    if (status == kEdgeSetNoChain || status == kEdgeSetTooSmall) {
      Preprocess(depth + 1);  // resets the lists: nothing of this one is read afterwards
      return;
    }
  }
}

void CGeoContext::PreprocessModelList(CEdgeSetList& list) {
  const bool firstPass = m_settings.GetWorkingLevel() == m_settings.GetWorkingFirstLevel();
  const bool evaluatorOnly = m_settings.GetEvaluatorOnly();
  const std::int64_t n = GetModelCount();
  CFinishFeaturesGuard finish(list);
  CGrowArray<std::uint8_t> good;
  good.SetSize(n);
  for (std::int64_t i = 0; i < n; ++i) good[i] = 1;

  // Step 1: the edge sets (and at the first level the search records).
  for (std::int64_t i = 0; i < n; ++i) {
    CModelEdgeSet& set = AppendNew(list);
    if (firstPass) AppendNew(m_modelSearchRecords);
    const std::int32_t status = BuildModelEdgeSet(set, *GetModel(i), m_settings);
    good[i] = status == kEdgeSetBuilt ? 1 : 0;
    NoteBuildFailure(*this, status);
    CopySourceLimits(set);
  }
  auto setAt = [&list](std::int64_t i) -> CModelEdgeSet& { return list.PayloadAtIndex(i); };
  auto recordAt = [this](std::int64_t i) -> CModelSearchRecord& { return m_modelSearchRecords.PayloadAtIndex(i); };

  // Steps 2 and 3: axes, the tolerance pair and the analysis.
  CModelMeasures lengths;
  for (std::int64_t i = 0; i < n; ++i) {
    if (good[i] == 0) continue;
    StoreModelAxis(setAt(i), recordAt(i));
    lengths.AddLength(recordAt(i).modelLength);
  }
  m_settings.SetTolerancePair(lengths.TolerancePair(n));
  for (std::int64_t i = 0; i < n; ++i) {
    if (good[i] == 0) continue;
    CModelSearchRecord& record = recordAt(i);
    record.toleranceFactor = kToleranceFactor;
    record.tolerance = kToleranceFactor * m_settings.GetWorkingScale();
    m_preprocessStages->AnalyseModelEdgeSet(setAt(i), record.tolerance, record.modelLength);
  }

  // Step 4: the size statistics, at the first level only.
  if (firstPass) {
    CModelMeasures measures;
    for (std::int64_t i = 0; i < n; ++i) {
      if (good[i] != 0) measures.AddGood(GetModel(i)->GetNominalScale(), recordAt(i).tolerance, recordAt(i).modelLength);
    }
    m_settings.SetSizeStatistics(measures.Statistics(m_settings.GetWorkingScale()));
  }

  // Step 5: features and their refinement.
  for (std::int64_t i = 0; i < n; ++i) {
    if (good[i] == 0) continue;
    CModelEdgeSet& set = setAt(i);
    CModelSearchRecord& record = recordAt(i);
    record.modelIndex = i;
    if (firstPass && !evaluatorOnly) {
      m_preprocessStages->BuildModelFeatures(set, record);
      if (!record.IsValid()) {
        SetStatus(record.GetErrorCode());
        good[i] = 0;
        continue;
      }
    }
    m_preprocessStages->RefineModelFeatures(set, record.tolerance);
    if (set.status != kEdgeSetBuilt) good[i] = 0;
  }

  // Step 6: the search data of the first level, when every model is good.
  if (!firstPass) return;
  for (std::int64_t i = 0; i < n; ++i) {
    if (good[i] == 0) return;
  }
  if (!evaluatorOnly) SetModelPrepData(m_preprocessStages->MakeModelPrepData(*this));
  for (std::int64_t i = 0; i < n; ++i) {
    if (recordAt(i).IsValid()) m_preprocessStages->ReduceCircleFeatures(setAt(i), recordAt(i));
  }
  if (evaluatorOnly) {
    SetPreprocessed(true);
    return;
  }
  bool prepared = false;
  SetLevelSearch(m_preprocessStages->MakeSegmentMatcher(*this, prepared));
  SetPreprocessed(prepared);
}

void CGeoContext::PreprocessControlled(std::int64_t depth) {
  // New tables; the engine goes first, since it reads the tables it was made with.
  SetFindEngine(nullptr);
  SetPreprocessTables(
      std::make_unique<CPreprocessTables>(&m_settings, GetModelCount(), CPreprocessTables::kFirstLevelKey));
  CPreprocessTables& tables = *m_preprocessTables;
  m_preprocessStages->ResolveModelDefaults(*this);

  // The levels from the size limit.
  const std::int64_t mode = m_settings.GetSearchMode();
  const std::int64_t limit = LevelLimitFromSide(SmallestModelSide(*this));
  const std::int64_t last =
      ResolveControlledLastLevel(mode, m_settings.GetLastLevel(), m_settings.GetSpeed(), limit);
  m_settings.SetWorkingLastLevel(last);
  m_settings.SetWorkingLevel(last);

  // One edge set per model at the last level.
  const std::int64_t n = GetModelCount();
  CGrowArray<std::uint8_t> good;
  good.SetSize(n);
  for (std::int64_t i = 0; i < n; ++i) {
    CModelEdgeSet& set = AppendNew(m_lastLevelEdgeSets);
    const std::int32_t status = BuildModelEdgeSet(set, *GetModel(i), m_settings);
    good[i] = status == kEdgeSetBuilt ? 1 : 0;
    NoteBuildFailure(*this, status);
    CopySourceLimits(set);
  }
  auto firstRecord = [&tables](std::int64_t i) -> CFeatureStage& {
    return *tables.FindIndex(i, CPreprocessTables::kFirstLevelKey);
  };

  // Axes, the tolerance pair, the statistics and the analysis.
  CModelMeasures measures;
  for (std::int64_t i = 0; i < n; ++i) {
    if (good[i] == 0) continue;
    StoreModelAxisInStage(LastLevelEdgeSet(i), firstRecord(i));
    measures.AddLength(firstRecord(i).axisLength);
  }
  m_settings.SetTolerancePair(measures.TolerancePair(n));
  for (std::int64_t i = 0; i < n; ++i) {
    if (good[i] != 0) measures.AddGood(GetModel(i)->GetNominalScale(), firstRecord(i).tolerance, firstRecord(i).axisLength);
  }
  m_settings.SetSizeStatistics(measures.Statistics(m_settings.GetWorkingScale()));
  for (std::int64_t i = 0; i < n; ++i) {
    if (good[i] != 0) m_preprocessStages->AnalyseModelEdgeSet(LastLevelEdgeSet(i), firstRecord(i).tolerance, firstRecord(i).axisLength);
  }

  // The first level, then the stage lists of the levels in use.
  std::int64_t selected = CPreprocessTables::kFirstLevelKey;
  const bool automaticFirst = IsAutomaticLevel(m_settings.GetFirstLevel());
  if (automaticFirst) {
    for (std::int64_t i = 0; i < n; ++i) {
      if (good[i] != 0) selected = std::min(selected, SelectModelLevel(LastLevelEdgeSet(i), firstRecord(i)));
    }
  }
  const CFirstLevelAnswer first = ResolveControlledFirstLevel(m_settings.GetFirstLevel(), limit, selected, depth, last);
  if (first.warnsFirstLevel) m_settings.AddWarning(kWarningUserFirstLevel);
  m_settings.SetWorkingFirstLevel(first.level);
  m_settings.SetWorkingLastLevel(last);
  m_settings.SetWorkingLevel(last);
  tables.BuildLists();

  // The features of the mode and their refinement.
  const bool evaluatorOnly = m_settings.GetEvaluatorOnly();
  bool sawNoChain = false;
  auto refine = [&](std::int64_t i) {
    m_preprocessStages->RefineModelFeatures(LastLevelEdgeSet(i), firstRecord(i).tolerance);
    const std::int32_t status = LastLevelEdgeSet(i).status;
    if (status != kEdgeSetBuilt) good[i] = 0;
    if (status == kEdgeSetNoChain) sawNoChain = true;
  };
  if (mode == kSearchModeControlled) {
    for (std::int64_t i = 0; i < n; ++i) {
      firstRecord(i).pyramidLevel = first.level;
      firstRecord(i).modelIndex = i;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      if (good[i] == 0) continue;
      if (!evaluatorOnly) {
        m_preprocessStages->BuildModelAngleFeatures(LastLevelEdgeSet(i), firstRecord(i));
        if (!firstRecord(i).IsValid()) {
          SetStatus(firstRecord(i).GetErrorCode());
          good[i] = 0;
          continue;
        }
      }
      refine(i);
    }
  } else {
    for (std::int64_t level = last; level <= first.level; ++level) {
      const std::int32_t key = MapPreprocessStage(tables, level);
      for (std::int64_t i = 0; i < n; ++i) {
        if (good[i] == 0) continue;
        CFeatureStage& record = *tables.FindIndex(i, key);
        const CFeatureStage& top = firstRecord(i);
        record.pyramidLevel = level;
        for (int k = 0; k < 4; ++k) record.axis[k] = top.axis[k];
        record.axisLength = std::hypot(record.axis[2] - record.axis[0], record.axis[3] - record.axis[1]);
        record.modelIndex = i;
        record.segmentSwitch = 1;
        record.segmentSwitchNext = 1;
        record.minimumLength = kSegmentMinimumLength;
      }
    }
    bool allGood = true;
    for (std::int64_t i = 0; i < n; ++i) allGood = allGood && good[i] != 0;
    if (allGood) {
      for (std::int64_t i = 0; i < n; ++i) {
        if (!evaluatorOnly) {
          m_preprocessStages->BuildModelAngleTables(*this, i);
          const CFeatureStage& lastRecord = *tables.FindIndex(i, CPreprocessTables::kLastLevelKey);
          if (!lastRecord.IsValid()) {
            SetStatus(lastRecord.GetErrorCode());
            good[i] = 0;
            continue;
          }
        }
        refine(i);
      }
    }
    m_settings.SetWorkingLevel(last);
  }

  // A retry at a finer first level, or the engine.
  if (first.level != last && sawNoChain) {
    Preprocess(depth + 1);
    return;
  }
  for (std::int64_t i = 0; i < n; ++i) {
    if (good[i] == 0) return;
  }
  if (evaluatorOnly) {
    SetFindEngine(nullptr);
    SetPreprocessed(true);
    return;
  }
  SetFindEngine(m_preprocessStages->MakeFindEngine(*this));
  SetPreprocessed(m_findEngine != nullptr && m_findEngine->Initialise());
}

void CGeoContext::AttachModelSearchData() {
  const bool complete = m_lastLevelEdgeSets.GetCount() == GetModelCount();
  for (std::int64_t i = 0; i < GetModelCount(); ++i) {
    GetModel(i)->SetSearchData(complete ? &LastLevelEdgeSet(i) : nullptr);
  }
}
