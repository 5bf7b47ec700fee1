// The context's operations on its model list beside the definitions: the preprocess entry, the
// model edge-set pass and the clearing of the warning lists.
#include <cstdint>

#include "api/geo_context.h"
#include "models/geo_model.h"
#include "models/model_edge_set_builder.h"
#include "models/synthetic_models.h"

namespace {

// The world scale of a model calibrated apart from the others: one over its calibration pixel
// size for the generated family, 1 for the others.
double SingleModelWorldScale(const CGeoModel& model) {
  if (!model.IsSynthetic()) return 1.0;
  const auto* synthetic = dynamic_cast<const CGeoSyntheticModel*>(&model);
  return synthetic != nullptr ? 1.0 / synthetic->GetCalibrationPixelSize() : 1.0;
}

}  // namespace

void CGeoContext::RunPreprocess() { Preprocess(0); }

void CGeoContext::PrepareModelEdgeSets() {
  for (std::int64_t i = 0; i < GetModelCount(); ++i) {
    const std::int64_t count = GetModelCount();
    if (m_firstLevelEdgeSets.GetCount() != count) {
      m_firstLevelEdgeSets.RemoveAll();
      for (std::int64_t k = 0; k < count; ++k) {
        m_firstLevelEdgeSets.SetCursor(m_firstLevelEdgeSets.GetLast());
        m_firstLevelEdgeSets.AddNew();
      }
    }
    m_firstLevelEdgeSets.BuildIndexArray();
    CModelEdgeSet& set = m_firstLevelEdgeSets.PayloadAtIndex(i);
    if (set.built != 0) continue;

    CGeoModel* model = GetModel(i);
    if (GetModelsCalibrationState(nullptr, nullptr) == kCalibrationCompatible) {
      UpdateCalibrationState();
    } else {
      const double scale = SingleModelWorldScale(*model);
      m_settings.SetCalibratedPixelScale(scale);
      model->UpdateWorldBox();
      const double* box = model->GetWorldBox();
      model->SetDrawOffset(-(scale * box[0]), -(scale * box[1]));
    }

    m_firstLevelEdgeSets.BuildIndexArray();
    if (BuildModelEdgeSet(set, *model, m_settings) == kEdgeSetOutOfMemory) SetStatus(kContextStatusOutOfMemory);
  }
}

void CGeoContext::ClearWarnings() {
  for (m_models.SetCursor(m_models.GetFirst()); m_models.GetCursor() != m_models.GetSentinel();
       m_models.SetCursor(m_models.GetCursor()->next)) {
    m_models.GetCursor()->payload->GetWarnings().SetSize(0, true, false);
  }
  m_settings.ClearWarnings();
}
