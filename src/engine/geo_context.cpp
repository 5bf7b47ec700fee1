/*
 * Keeps a search context's model list and the search data built from it consistent with each
 * other. Removing models deletes them, advances the modification stamp and calls
 * ResetPreprocessing, which clears the preprocessed flag, drops the derived data and, in the
 * controlled mode, computes the working level again from the models that remain. The models hold
 * plain pointers to their search data, so these are cleared before the lists they point into are
 * emptied.
 */
#include "engine/geo_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "engine/preprocess_stages.h"
#include "foundation/sentinel_values.h"
#include "settings/warnings.h"
#include "find/find_engine.h"
#include "find/segment_matcher.h"
#include "foundation/exceptions.h"
#include "models/geo_model.h"
#include "models/model_prep_data.h"
#include "models/preprocess_tables.h"

namespace {

// Model types a context can hold in every search mode, and the one only search mode 1 takes.
constexpr std::int64_t kModelTypesOfEveryMode[] = {4,    8,    16,      32,      64,         128,       256,
                                                   512,  8192, 32768,   0x10000, 0x20000,    0x24000004,
                                                   0x28000004};

// The working level: a model extent below 32 pixels (2 x 16) gives level 0, and each doubling of
// the extent one level more, from the level with no model at all.
constexpr std::int64_t kLevelWithoutModel = 7;
// Starting value of the minimum search. Only smaller extents replace it, so the later conversion
// to a 64-bit integer cannot overflow, even for an infinite extent.
constexpr double kLargestExtent = 2147483647.0;
constexpr std::int64_t kExtentPerLevelUnit = 16;
constexpr std::int64_t kSpeedVeryHigh = 4;
constexpr std::int64_t kLevelAtVeryHighSpeed = 1;

}  // namespace

CGeoContext::CGeoContext(zor::ZorId ownerSystem)
    : CKelObject(ownerSystem), m_settings(ownerSystem), m_preprocessStages(std::make_unique<CPreprocessStages>()) {
  InitWarningNames(&m_warningNames);
}

// The search data goes first because ReleaseSearchData walks the models to clear their pointers,
// so they must still exist at that point.
CGeoContext::~CGeoContext() {
  ReleaseSearchData();
  m_models.DeletePayloadsAndClear();
  m_restoredCalibrations.FreeStorage();
  m_warningNames.FreeStorage();
  m_findEngine.reset();
  if (m_preprocessTables != nullptr) m_preprocessTables->Clear();
  m_preprocessTables.reset();
  // The lists, then the settings part, go with the members, in this order.
}

// ---- Slots of the definition, find, persistence, preprocessing and drawing layers -------------------

// ---- Models -----------------------------------------------------------------------------------------

bool CGeoContext::SupportsModelType(std::int64_t type) {
  const std::int64_t mode = m_settings.GetSearchMode();
  if (mode == kSearchModeGeneral && type == kModelTypeAutoDefine) return true;
  if (mode != kSearchModeGeneral && mode != kSearchModeControlled && mode != kSearchModeControlledAngle) {
    return false;
  }
  // An automatic model reaches this table only in the controlled modes, and is refused there
  // because the table does not list its type.
  for (std::int64_t supported : kModelTypesOfEveryMode) {
    if (type == supported) return true;
  }
  return false;
}

void CGeoContext::RemoveModel(std::int64_t index) {
  if (index < 0 || index >= m_models.GetCount()) return;
  // The range check above guarantees that index steps from the first node end on a model, never on
  // the sentinel.
  m_models.MoveToFirst(m_models.Cursor());
  for (std::int64_t i = 0; i < index; ++i) m_models.MoveNext(m_models.Cursor());
  m_models.DeletePayloadAndRemoveAt(m_models.Cursor());
  BumpModificationStamp();
  ResetPreprocessing();
}

void CGeoContext::RemoveAllModels() {
  m_models.DeletePayloadsAndClear();
  BumpModificationStamp();
  ResetPreprocessing();
}

CGeoModel* CGeoContext::GetModel(std::int64_t index) {
  if (index < 0 || index >= m_models.GetCount()) return nullptr;
  return m_models.PayloadAtIndex(index);
}

std::int64_t CGeoContext::GetModelCount() { return m_models.GetCount(); }

// Neither the stamp nor the preprocessing changes here, so the caller has to do both once the
// model is complete.
void CGeoContext::AppendModel(CGeoModel* model) { m_models.AppendPayload(model); }

// ---- Search data ------------------------------------------------------------------------------------

void CGeoContext::ResetPreprocessing() {
  SetPreprocessed(false);
  ReleaseSearchData();
  // The level depends on the smallest model, so adding or removing one can change it.
  if (m_settings.GetSearchMode() == kSearchModeControlled) {
    const std::int64_t level = ComputeWorkingLevel();
    m_settings.SetWorkingLastLevel(level);
    m_settings.SetWorkingLevel(level);
  }
}

void CGeoContext::ReleaseSearchData() {
  // The models point into the lists emptied below.
  for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
    if (node->payload != nullptr) node->payload->SetSearchData(nullptr);
  }
  m_levelSearch.reset();
  m_modelPrepData.reset();
  m_firstLevelEdgeSets.RemoveAll();
  m_lastLevelEdgeSets.RemoveAll();
  m_modelSearchRecords.RemoveAll();
  SetStatus(kContextStatusNone);
}

// The smallest truncated width or height over all models decides the level, so the smallest model
// limits how coarse the search may become.
std::int64_t CGeoContext::ComputeWorkingLevel() {
  std::int64_t level = kLevelWithoutModel;
  if (m_models.GetCount() > 0) {
    double smallest = kLargestExtent;
    for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
      const CGeoModel* model = node->payload;
      for (double extent : {model->GetPixelWidth(), model->GetPixelHeight()}) {
        const double truncated = std::trunc(extent);
        if (truncated < smallest) smallest = truncated;  // NaN never is
      }
    }
    // A negative extent counts as 0.
    const std::int64_t q = smallest > 0.0 ? static_cast<std::int64_t>(smallest) / kExtentPerLevelUnit : 0;
    // The level is the whole part of log2(q). A smallest extent of 100.7 truncates to 100, q is 6,
    // its bit width is 3 and the level is 2; an extent of 31 gives q = 1 and level 0.
    level = q >= 2 ? std::bit_width(static_cast<std::uint64_t>(q)) - 1 : 0;
  }
  const std::int64_t lastLevel = m_settings.GetLastLevel();
  // An explicit last level only caps the computed one: level 2 with a setting of 5 stays 2.
  if (lastLevel != zor::kDefault && lastLevel != kAutoSetting) return std::min(level, lastLevel);
  // With an automatic last level the cap is 1 at very high speed and 0 otherwise, so a computed
  // level of 2 becomes 1 or 0.
  return std::min(level, m_settings.GetSpeed() == kSpeedVeryHigh ? kLevelAtVeryHighSpeed : std::int64_t{0});
}

void CGeoContext::SetModelPrepData(std::unique_ptr<CModelPrepData> data) noexcept {
  m_modelPrepData = std::move(data);
}
void CGeoContext::SetLevelSearch(std::unique_ptr<CSegmentMatcher> search) noexcept {
  m_levelSearch = std::move(search);
}
void CGeoContext::SetPreprocessTables(std::unique_ptr<CPreprocessTables> tables) noexcept {
  m_preprocessTables = std::move(tables);
}
// The stages must not be null, since GetPreprocessStages dereferences the pointer unchecked.
void CGeoContext::SetPreprocessStages(std::unique_ptr<CPreprocessStages> stages) noexcept {
  m_preprocessStages = std::move(stages);
}
void CGeoContext::SetFindEngine(std::unique_ptr<CFindEngine> engine) noexcept { m_findEngine = std::move(engine); }
