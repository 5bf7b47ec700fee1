// The minimum segment length of the third mode: the engine's coarse stage is run on the model's
// own edges, first without a minimum and then with minimum lengths from the longest piece down to
// 1; the length kept is the largest at which the model's best candidate still scores more than a
// fraction of its score without a minimum (less twice the root of the segmentation tolerance,
// times a second fraction).

#include "find/minimum_segment_length.h"

#include <algorithm>
#include <cmath>

#include "settings/search_settings.h"
#include "foundation/target_size.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_segment.h"
#include "find/parallel_find_engine.h"
#include "models/angle_features.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "models/preprocess_tables.h"
#include "zor/edges.h"
#include "zor/types.h"

namespace {

constexpr int kFirstFractionPercent = 1;   // the model's derived value of setting 133
constexpr int kSecondFractionPercent = 2;  // the model's derived value of setting 134

// The edge result of the trial and the settings it changes, both put back when it ends.
class CTrialTarget {
 public:
  CTrialTarget(CGeoSearchSettings& settings, const CModelEdgeSet& work) : m_settings(settings) {
    for (int i = 0; i < 4; ++i) m_region[i] = settings.GetSearchRegionValue(i);
    for (int i = 0; i < 4; ++i) m_box[i] = settings.GetSearchBox()[i];
    m_regionFlag = settings.GetRegionFlag();
    m_targetKind = settings.GetTargetKind();
    m_result = zor::edge::AllocateResult(zor::kDefaultSystem);
    if (m_result == 0) return;
    CGrowArray<double> xs;
    CGrowArray<double> ys;
    for (std::int64_t c = 0; c < work.allChains.GetSize(); ++c) {
      const CEdgeChain* chain = work.allChains[c];
      if (chain == nullptr || chain->points.GetSize() < 1) continue;
      xs.SetSize(chain->points.GetSize(), true, false);
      ys.SetSize(chain->points.GetSize(), true, false);
      for (std::int64_t k = 0; k < chain->points.GetSize(); ++k) {
        xs[k] = chain->points[k].x;
        ys[k] = chain->points[k].y;
      }
      zor::edge::PutChain(m_result, chain->points.GetSize(), xs.GetData(), ys.GetData());
    }
    const double x0 = InquireEdgeResultItem(m_result, 0x5002000041);
    const double y0 = InquireEdgeResultItem(m_result, 0x5002000090);
    const double x1 = InquireEdgeResultItem(m_result, 0x5004000041);
    const double y1 = InquireEdgeResultItem(m_result, 0x5004000090);
    settings.SetRegionFlag(true);
    settings.SetSearchRegion(x0, y0, x1, y1);
    settings.SetTargetKind(kTargetKindEdgeResult);
    // The trial's accumulators cover the points from the origin on.
    const std::int64_t box[4] = {0, 0, static_cast<std::int64_t>(std::ceil(std::max(0.0, x1))) + 2,
                                 static_cast<std::int64_t>(std::ceil(std::max(0.0, y1))) + 2};
    settings.SetSearchBox(box);
  }
  ~CTrialTarget() {
    if (m_result != 0) zor::edge::Free(m_result);
    m_settings.SetSearchRegion(m_region[0], m_region[1], m_region[2], m_region[3]);
    m_settings.SetRegionFlag(m_regionFlag);
    m_settings.SetTargetKind(m_targetKind);
    m_settings.SetSearchBox(m_box);
  }
  CTrialTarget(const CTrialTarget&) = delete;
  CTrialTarget& operator=(const CTrialTarget&) = delete;

  zor::ZorId Get() const noexcept { return m_result; }

 private:
  CGeoSearchSettings& m_settings;
  zor::ZorId m_result = 0;
  double m_region[4];
  std::int64_t m_box[4];
  bool m_regionFlag;
  std::int64_t m_targetKind;
};

}  // namespace

void MeasureMinimumSegmentLength(CModelEdgeSet& set, CLinkedList<CModelEdgeSet>& lastLevelList, CModelEdgeSet& work,
                                 CPreprocessTables& tables, CLinkedList<CFeatureStage>& stages, std::int64_t model) {
  if (set.settings == nullptr || set.model == nullptr || model < 0 || model >= stages.GetCount()) return;
  CGeoSearchSettings& settings = *set.settings;
  // 1.
  CFeatureStage& record = stages.PayloadAtIndex(model);
  CParallelFindEngine::CModelList models;
  for (auto* node = lastLevelList.GetFirst(); node != lastLevelList.GetSentinel(); node = node->next) {
    models.AppendPayload(node->payload.model);
  }
  if (model >= models.GetCount()) return;
  // 2. The model's own edges as the trial's target.
  CTrialTarget target(settings, work);
  if (target.Get() == 0) return;
  // The built stage takes part in its own trial (the search states vote only for ready stages);
  // its ok flag is settled by the caller from the feature count the trial leaves.
  const std::uint8_t wasOk = record.ok;
  record.ok = 1;
  // 3.
  CParallelFindEngine engine(&settings, &models, &lastLevelList, &tables);
  CLevelTable& levels = engine.GetLevelTable();
  const std::int64_t level = record.pyramidLevel;
  work.ComputeBounds(work.allChains);
  levels.PrepareLevel(work, target.Get(), level, model, &stages);
  // 4.
  std::int64_t lmax = 0;
  const CEdgeSegmentList* pieces = work.featureList.Get();
  for (std::int64_t k = 0; pieces != nullptr && k < pieces->GetCount(); ++k) {
    const double length = (*pieces)[k]->length;
    if (length > 0.0 && length < 9.0e15) lmax = std::max(lmax, static_cast<std::int64_t>(length));
  }
  // 5.
  record.minimumLength = 0;
  engine.RunParallelStage(work, model, level, true);
  const std::int64_t n0 = levels.ModelValueAtCurrentLevel(model);
  levels.ReleaseEntry(model);
  // 6.
  const double* percents = set.model->GetPercentSettings();
  const double f = percents[2 * kFirstFractionPercent + 1];
  const double g = percents[2 * kSecondFractionPercent + 1];
  std::int64_t result = 0;
  std::int64_t last = n0;
  for (std::int64_t length = lmax; length >= 1; --length) {
    record.minimumLength = length;
    engine.RunParallelStage(work, model, level, true);
    last = levels.ModelValueAtCurrentLevel(model);
    if (static_cast<double>(last) > static_cast<double>(n0) * f) {
      result = static_cast<std::int64_t>((static_cast<double>(length) - 2.0 * std::sqrt(settings.GetSegmentationTolerance())) * g);
      break;
    }
  }
  // 7.
  record.featureCount = last;
  record.negativeWeightTotal = -1;
  record.closingValue = levels.ModelOverflowAtCurrentLevel(model);
  record.minimumLength = result;
  record.ok = wasOk;
  settings.SetWorkingLevel(settings.GetWorkingLastLevel());
}
