#include "models/model_edge_set_builder.h"

#include "api/edge_source_factory.h"
#include "api/search_settings.h"
#include "edges/model_edge_sets.h"
#include "models/edge_result_model_source.h"
#include "models/geo_model.h"
#include "models/model_kinds.h"
#include "zor/calibration.h"

namespace {

void HoldSource(CModelEdgeSet& set, std::unique_ptr<CModelSource> source) {
  if (source.get() == set.chainSource.Get()) {
    source.release();  // already held
    return;
  }
  set.chainSource.Reset(source.release());
}

void UpdateChains(CModelEdgeSet& set, CGeoModel& model) {
  const bool calibrated = zor::AttachedCalibration(model.GetCalibrationBuffer()) != 0;
  const bool generated = model.IsSynthetic();
  if (!calibrated) {
    for (CEdgeChain* chain : set.allChains) chain->UpdateBoundingBox();
    return;
  }
  if (model.GetType() == kModelTypeImage && !model.IsCalibrated()) model.AddWarning(kWarningDefinedUncalibrated);
  const bool reversed = !generated && model.CheckCalibrationKind();
  for (CEdgeChain* chain : set.allChains) {
    if (!generated) chain->ComputePolarity(reversed);
    chain->UpdateBoundingBox();
    if (!generated) chain->ComputeDirectionCodes();
  }
}

}  // namespace

std::int32_t BuildModelEdgeSet(CModelEdgeSet& set, CGeoModel& model, CGeoSearchSettings& settings) {
  set.ResetForModel();
  set.model = &model;
  set.settings = &settings;
  const zor::ZorId mask = model.GetCombinedMask();
  HoldSource(set, CreateEdgeModelSource(settings, model));
  std::int32_t status = set.ExtractChains(mask);
  if (model.GetType() == kModelTypeEdgeResult && status != kEdgeSetOutOfMemory) {
    auto* source = static_cast<CEdgeResultModelSource*>(set.chainSource.Get());
    if (!source->UpdateBox(settings.GetWorkingScale(), *set.chainList, mask)) status = kEdgeSetNoEdges;
  }
  if (status != kEdgeSetOutOfMemory) set.SizeChainArray();
  if (status == kEdgeSetBuilt) UpdateChains(set, model);
  set.built = status != kEdgeSetOutOfMemory ? 1 : 0;
  return status;
}
