/*
 * Builds edge sources on demand by copying values from the search settings into a new source
 * object. CreateEdgeModelSource picks the source for a target and binds it to that target; unless
 * the target is an edge result, the source comes from MakeEdgeSource, which passes image settings
 * on to MakeImageSource. The settings are only read, and the caller owns each result. A null
 * result means that the settings' source kind has no source here.
 */
#include "matching/target_source_factory.h"

#include <cstdint>

#include "matching/blob_model_source.h"
#include "matching/edge_result_model_source.h"
#include "matching/image_model_source.h"
#include "matching/model_source.h"
#include "settings/search_settings.h"

void TakeSourceSettings(const CGeoSearchSettings& settings, CModelSource& source) {
  source.scale = settings.GetWorkingScale();
  source.bridgeGaps = settings.GetSourceFlag() ? 1 : 0;
}

std::unique_ptr<CModelSource> CreateEdgeModelSource(const CGeoSearchSettings& settings, zor::ZorId target) {
  std::unique_ptr<CModelSource> source;
  // The target kind is tested before the source kind, so an edge-result target gets a source even
  // where the source kind alone would give null.
  if (settings.GetTargetKind() == kTargetKindEdgeResult) {
    auto edgeSource = std::make_unique<CEdgeResultModelSource>(settings.GetOwnerSystem());
    const std::int64_t* box = settings.GetSearchBox();
    for (int i = 0; i < 4; ++i) edgeSource->targetRegion[i] = box[i];
    source = std::move(edgeSource);
  } else {
    source = MakeEdgeSource(settings);
  }
  if (source == nullptr) return source;
  source->sourceId = target;
  // For an image or blob source this stores the same two values again; for an edge-result source
  // it is the only place that sets them.
  TakeSourceSettings(settings, *source);
  return source;
}

std::unique_ptr<CImageModelSource> MakeImageSource(const CGeoSearchSettings& settings) {
  if (settings.GetSourceKind() != kSourceKindImage) return nullptr;
  auto source = std::make_unique<CImageModelSource>(settings.GetOwnerSystem(), true);
  source->SetSmoothness(settings.GetSmoothness());
  source->thresholdMode = settings.GetDetailLevel();
  source->stepX = settings.GetAccuracy();
  source->stepY = settings.GetEffectiveAccuracy();
  source->scale = settings.GetWorkingScale();
  source->neighbourhoodMode = 0;
  source->bridgeGaps = settings.GetSourceFlag() ? 1 : 0;
  source->filterMode = static_cast<std::int64_t>(settings.GetExtractionMode());
  source->kernelSize = static_cast<std::int64_t>(settings.GetKernelWidth());
  source->pixelBits = static_cast<std::int64_t>(settings.GetFilterMode());
  source->borderMode = settings.GetBorderValue();
  source->borderValue = settings.GetExtractionLevel();
  return source;
}

std::unique_ptr<CModelSource> MakeEdgeSource(const CGeoSearchSettings& settings) {
  if (settings.GetSourceKind() == kSourceKindImage) return MakeImageSource(settings);
  if (settings.GetSourceKind() != kSourceKindBlob) return nullptr;
  auto source = std::make_unique<CBlobModelSource>(settings.GetOwnerSystem());
  source->SetThreshold(settings.GetSmoothness());
  source->thresholdMode = settings.GetDetailLevel();
  source->scale = settings.GetWorkingScale();
  source->neighbourhoodMode = 0;
  source->bridgeGaps = settings.GetSourceFlag() ? 1 : 0;
  return source;
}

std::unique_ptr<CModelSource> MakeSyntheticTemplate(const CGeoSearchSettings& settings) {
  auto source = std::make_unique<CDefaultModelSource>(settings.GetOwnerSystem());
  source->thresholdMode = settings.GetDetailLevel();
  source->scale = settings.GetWorkingScale();
  source->neighbourhoodMode = 0;
  source->stepX = settings.GetAccuracy();
  source->bridgeGaps = settings.GetSourceFlag() ? 1 : 0;
  return source;
}

// Makes a whole image source just to ask it for its kernel size and drops it on return, so the
// answer follows the current settings but each call pays for a construction.
std::int64_t SettingsFilterValue(const CGeoSearchSettings& settings) {
  const std::unique_ptr<CImageModelSource> image = MakeImageSource(settings);
  return image != nullptr ? image->GetKernelSize() : 0;
}
