#include "matching/target_source_factory.h"

#include <cstdint>

#include "matching/edge_result_model_source.h"
#include "settings/search_settings.h"

void TakeSourceSettings(const CGeoSearchSettings& settings, CModelSource& source) {
  source.scale = settings.GetWorkingScale();
  source.bridgeGaps = settings.GetSourceFlag() ? 1 : 0;
}

std::unique_ptr<CModelSource> CreateEdgeModelSource(const CGeoSearchSettings& settings, zor::ZorId target) {
  std::unique_ptr<CModelSource> source;
  if (settings.GetTargetKind() == kTargetKindEdgeResult) {
    auto edgeSource = std::make_unique<CEdgeResultModelSource>(settings.GetOwnerSystem());
    const std::int64_t* box = settings.GetSearchBox();
    for (int i = 0; i < 4; ++i) edgeSource->targetRegion[i] = box[i];
    source = std::move(edgeSource);
  } else if (const CModelSource* imageSource = settings.GetEdgeSource()) {
    source = imageSource->Clone();
  }
  if (source == nullptr) return source;
  source->sourceId = target;
  TakeSourceSettings(settings, *source);
  return source;
}
