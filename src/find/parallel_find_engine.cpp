/*
 * Runs one find from the coarsest level to the finest. Find resets the level table, settles the
 * speed defaults and opens the find frame, then PrepareLevels builds the target data, votes each
 * model at the first level and fixes how far refinement may go. DescendLevels carries candidates
 * downwards in batches, and Evaluate alternates between consuming them at the last level and
 * asking DescendLevels for more. Level numbers fall as levels get finer, so the loops count down.
 * The stages share m_targetReady, m_lowestRefinementLevel and the settings' working level, which
 * has to be put back to the last level after each descent.
 */
#include "find/parallel_find_engine.h"

#include <algorithm>
#include <cmath>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_source.h"
#include "find/find_setup.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "models/preprocess_tables.h"
#include "numerics/occurrence_record.h"

namespace {

constexpr double kUnsetValue = 268435456.0;  // Z_DEFAULT
constexpr double kAutomaticValue = 444.0;
constexpr std::int64_t kBatchLimit = 20;

// Percent settings of a model, by position: 131, 133, 134, 136.
constexpr int kScorePercent = 0;
constexpr int kFirstDerivedPercent = 1;
constexpr int kLengthRatioPercent = 2;
constexpr int kSecondDerivedPercent = 3;

bool IsUnset(double v) noexcept { return v == kUnsetValue || v == kAutomaticValue; }

}  // namespace

// Speed 2 has no branch for the factor, so it keeps what ResolveAutoFactor left. That call and
// ResolvePercentSettings must come first, because the checks here read their outcome.
void ResolveSpeedDependentDefaults(CGeoSearchSettings& settings, CLinkedList<CGeoModel*>& models) {
  settings.ResolveAutoFactor();
  const std::int64_t speed = settings.GetSpeed();
  if (IsUnset(settings.GetSpeedFactorSetting())) {
    if (speed == 1) settings.SetEffectiveFactor(2.0);
    if (speed == 3) settings.SetEffectiveFactor(0.75);
    if (speed == 4) settings.SetEffectiveFactor(0.5);
  }
  static constexpr double kLengthRatio[4] = {0.1, 0.2, 0.3, 0.4};
  static constexpr double kFirstDerived[4] = {0.9, 0.7, 0.65, 0.6};
  static constexpr double kSecondDerived[4] = {0.6, 0.8, 0.85, 0.9};
  static constexpr double kScore[4] = {60.0, 80.0, 90.0, 95.0};
  const bool known = speed >= 1 && speed <= 4;
  // Outside speeds 1 to 4 the index only has to stay within the tables; no table is read then, and
  // an unset score percent gets 99.0.
  const std::size_t s = known ? static_cast<std::size_t>(speed - 1) : 1;
  for (auto* node = models.GetFirst(); node != models.GetSentinel(); node = node->next) {
    CGeoModel* model = node->payload;
    if (model == nullptr) continue;
    model->ResolvePercentSettings();
    const double* percents = model->GetPercentSettings();
    if (known) {
      // The setting of position p is read at index 2p, so the length ratio at position 2 is read
      // from percents[4].
      if (IsUnset(percents[2 * kLengthRatioPercent])) model->SetPercentDerived(kLengthRatioPercent, kLengthRatio[s]);
      if (IsUnset(percents[2 * kFirstDerivedPercent])) model->SetPercentDerived(kFirstDerivedPercent, kFirstDerived[s]);
      if (IsUnset(percents[2 * kSecondDerivedPercent])) {
        model->SetPercentDerived(kSecondDerivedPercent, kSecondDerived[s]);
      }
    }
    if (percents[2 * kScorePercent] == kUnsetValue) model->SetPercentDerived(kScorePercent, known ? kScore[s] : 99.0);
  }
}

// A limit of 5 gives 20 and a limit of 50 gives 50. The unlimited marker also gives 20, so that
// all occurrences are worked through in batches.
std::int64_t RefinementBatchLimit(std::int64_t occurrenceNumber) noexcept {
  const std::int64_t limit = OccurrenceLimit(occurrenceNumber);
  return limit <= kBatchLimit || limit == kUnlimitedOccurrences ? kBatchLimit : limit;
}

namespace {

// With first level 4 and last level 0 there are 5 records, or a single one when tables are shared.
// The controlled search mode never shares, whatever the table-sharing setting says.
std::int64_t RecordCountFor(const CGeoSearchSettings* settings) noexcept {
  if (settings == nullptr) return 1;
  const std::int64_t levels = settings->GetWorkingFirstLevel() - settings->GetWorkingLastLevel() + 1;
  const bool sharing = settings->GetSearchMode() != kSearchModeControlled && settings->IsTableSharingOn();
  return sharing ? 1 : levels;
}

std::int64_t LevelCountFor(const CGeoSearchSettings* settings) noexcept {
  return settings == nullptr ? 1 : settings->GetWorkingFirstLevel() - settings->GetWorkingLastLevel() + 1;
}

}  // namespace

CParallelFindEngine::CParallelFindEngine(CGeoSearchSettings* settings, CModelList* models, CEdgeSetList* edgeSets,
                                         CPreprocessTables* tables)
    : m_settings(settings),
      m_models(models),
      m_edgeSets(edgeSets),
      m_tables(tables),
      m_levelTable(RecordCountFor(settings), LevelCountFor(settings), settings, models),
      m_levels(&m_levelTable) {
  m_lineA.SetGrowStep(1);
  m_lineB.SetGrowStep(1);
  m_lineC.SetGrowStep(1);
}

CParallelFindEngine::~CParallelFindEngine() = default;

bool CParallelFindEngine::Initialise() { return true; }

void CParallelFindEngine::BeginFind() {
  m_targetReady = 1;
  m_levels->Reset();
}

// Thresholds of 30 and 45 give 45. With no list, or an empty one, the result is the smallest
// 32-bit integer.
std::int64_t CParallelFindEngine::ExtractionValue() const {
  std::int64_t value = -2147483648LL;
  if (m_edgeSets == nullptr) return value;
  for (auto* node = m_edgeSets->GetFirst(); node != m_edgeSets->GetSentinel(); node = node->next) {
    value = std::max(value, node->payload.collectionThresholds[1]);
  }
  return value;
}

void CParallelFindEngine::SetModelOffsets(double x, double y) {
  for (auto* node = m_models->GetFirst(); node != m_models->GetSentinel(); node = node->next) {
    if (node->payload != nullptr) node->payload->SetRegionOffset(x, y);
  }
}

void CParallelFindEngine::PrepareTarget(CTargetEdgeSet&) { PrepareLevels(); }

void CParallelFindEngine::PrepareLevels() {
  if (m_settings == nullptr || m_models == nullptr || m_tables == nullptr) {
    m_targetReady = 0;
    return;
  }
  CGeoSearchSettings& settings = *m_settings;
  const std::int64_t first = settings.GetWorkingFirstLevel();
  const std::int64_t last = settings.GetWorkingLastLevel();
  // When records are shared, one record serves the whole range, so the preparation is given the
  // last level as its second level; otherwise each level is prepared for itself alone.
  const bool sharing = m_levels->SharesRecords();
  const std::int64_t extraction = ExtractionValue();
  // 1. to 3. The first level's target.
  const bool ok = m_levels->PrepareTargetAtLevel(m_target, first, sharing ? last : first,
                                                 m_tables->Find(CPreprocessTables::kFirstLevelKey), extraction);
  m_targetReady = ok ? 1 : 0;
  // Without the first level there is nothing to vote on, so neither the finer levels nor the
  // descent are attempted.
  if (!ok) return;
  // 4. The coarse stage of every model.
  CTargetEdgeSet* coarse = m_levels->Get(first);
  for (std::int64_t m = 0; m < m_models->GetCount(); ++m) {
    if (coarse != nullptr) RunParallelStage(*coarse, m, first, false);
  }
  // 5. The finer levels; the refinement never goes below the unbroken run of prepared levels.
  std::int64_t finestPrepared = first;
  bool unbroken = true;
  for (std::int64_t level = first - 1; level >= last; --level) {
    const bool prepared = m_levels->PrepareTargetAtLevel(m_target, level, sharing ? last : level,
                                                         m_tables->Find(MapPreprocessStage(*m_tables, level)),
                                                         extraction);
    if (prepared) m_targetReady = 1;
    if (prepared && unbroken) {
      finestPrepared = level;
    } else {
      unbroken = false;
    }
  }
  // 6. The lowest refinement level: the smallest finest useful level.
  std::int64_t lowest = first;
  for (std::int64_t level = first; level >= last; --level) {
    const std::int32_t key = MapPreprocessStage(*m_tables, level);
    for (std::int64_t m = 0; m < m_models->GetCount(); ++m) {
      const CFeatureStage* stage = m_tables->FindIndex(m, key);
      if (stage != nullptr) lowest = std::min(lowest, stage->finestUsefulLevel);
    }
  }
  // The larger number is the coarser level, so both bounds hold: a finest useful level of 1 with
  // levels prepared only down to 2 gives 2.
  m_lowestRefinementLevel = std::max(lowest, finestPrepared);
  // 7.
  DescendLevels();
}

// Going from coarse to fine lets candidates refined at one level be gathered by the next within
// the same call. Each call moves one further batch per model and level. When the lowest refinement
// level equals the first, the loop does not run.
void CParallelFindEngine::DescendLevels() {
  CGeoSearchSettings& settings = *m_settings;
  const std::int64_t first = settings.GetWorkingFirstLevel();
  for (std::int64_t level = first - 1; level >= m_lowestRefinementLevel; --level) {
    std::int64_t m = 0;
    // The model index advances in the loop header, so it stays in step with the list node when an
    // iteration is skipped.
    for (auto* node = m_models->GetFirst(); node != m_models->GetSentinel(); node = node->next, ++m) {
      settings.SetWorkingLevel(level);
      if (m_targetReady == 0) continue;
      CFindSearch* search = m_levels->GetSearch(level);
      if (search == nullptr) continue;  // a level whose preparation failed is skipped
      const CModelSearchState* state = search->GetState(m);
      const std::int64_t number = state != nullptr ? state->limit : OccurrenceLimit(0);
      const CGrowArray<CCandidateRecord*>& batch =
          m_levels->GatherCandidates(level, m, RefinementBatchLimit(number));
      RefineModelAtLevel(level, m, batch);
    }
  }
  // The evaluation that follows a descent works at the last level, so the working level is
  // restored here.
  settings.SetWorkingLevel(settings.GetWorkingLastLevel());
}

// The inner loop evaluates and refills until the total is reached, no model has candidates pending
// or time runs out. Overlaps are resolved only then, and the outer loop tests the total again
// afterwards, so a total that has dropped leads to another round. The caller has checked the
// references this uses.
void CParallelFindEngine::Evaluate(CFindSearch& search, CTargetEdgeSet& lastEdges,
                                   CObjArray<COccurrenceRecord>& records, double region[4], std::int64_t sizeX,
                                   std::int64_t sizeY) {
  CGeoSearchSettings& settings = *m_settings;
  CCandidateEvaluator evaluator(&settings, m_models, m_edgeSets, &lastEdges, &search);
  CPosePtrArray results;
  auto reached = [&] { return evaluator.foundTotal >= evaluator.totalLimit; };
  auto pending = [&] { return AnyModelReady(search); };
  while (!reached()) {
    if (!pending() || settings.IsTimedOut()) break;
    settings.CheckDeadline();
    while (evaluator.foundTotal < evaluator.totalLimit) {
      if (!pending() || settings.IsTimedOut()) break;
      settings.CheckDeadline();
      evaluator.EvaluatePendingCandidates(0, 0);
      if (reached()) break;
      // Evaluation has used up pending candidates; this brings the next batch down before
      // pending() is asked again.
      DescendLevels();
    }
    evaluator.ResolveOverlaps(nullptr, -1);
    evaluator.CollectResults(results);
  }
  // The region holds inclusive pixel bounds: a 640 by 480 target gives (0, 0, 639, 479).
  region[0] = 0.0;
  region[1] = 0.0;
  region[2] = static_cast<double>(sizeX - 1);
  region[3] = static_cast<double>(sizeY - 1);
  records.SetSize(results.GetSize());
  for (std::int64_t i = 0; i < results.GetSize(); ++i) records[i] = *results[i];
}

// The result tells whether the target could be prepared, not whether anything was found: a ready
// target without candidates returns true and leaves records and region as the caller passed them.
bool CParallelFindEngine::Find(zor::ZorId target, CTargetEdgeSet*, CObjArray<COccurrenceRecord>& records,
                               double region[4]) {
  if (m_settings == nullptr || m_models == nullptr || m_edgeSets == nullptr || m_tables == nullptr) return false;
  CGeoSearchSettings& settings = *m_settings;
  // 1. to 3.
  BeginFind();
  // PrepareLevels reads the target from this member, so it must be set before that call.
  m_target = target;
  ResolveSpeedDependentDefaults(settings, *m_models);
  CFindFrame frame;
  if (!BeginFindFrame(target, settings, *m_models, frame)) return false;
  const std::int64_t last = frame.last;
  const zor::ZorId carrier = frame.carrier;
  // The votes land at the coordinate scale min(g, level scale): the accumulators are kept at it.
  settings.SetScaledAccumulators(true);
  // 4.
  PrepareLevels();
  // 5. The evaluator needs the last level's target edges.
  CTargetEdgeSet* lastEdges = m_targetReady != 0 ? m_levels->Get(last) : nullptr;
  // The evaluator takes the last level's edges by reference, so a missing set counts as a target
  // that is not ready.
  if (m_targetReady != 0 && lastEdges == nullptr) m_targetReady = 0;
  if (m_targetReady != 0) {
    settings.SetWorkingLevel(last);
    // Candidates wait at the lowest refinement level, which may be coarser than the last level
    // whose edges they are evaluated against.
    CFindSearch* search = m_levels->GetSearch(m_lowestRefinementLevel);
    if (search != nullptr && AnyModelReady(*search)) Evaluate(*search, *lastEdges, records, region, frame.width, frame.height);
  }
  // 6.
  settings.SetWorkingLevel(last);
  m_levels->ReleaseRegionBuffers();
  SetModelOffsets(frame.offsetX, frame.offsetY);
  // The carrier took a region child's calibration: it gets the target's back.
  if (carrier != 0 && settings.GetCalibrationCarrier() != carrier) settings.SetCalibrationCarrier(carrier);
  return m_targetReady != 0;
}
