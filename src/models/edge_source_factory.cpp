/*
 * Picks the kind of edge source from a model's type code and connects it to the data that model
 * holds. The branches differ in what they attach: an image id, the stored point arrays, a result
 * id with a region, or generated edges. Whichever branch made the source, the search settings are
 * applied to it at the end, and the caller receives ownership. Some sources refer to the model's
 * own data, so the model has to outlive them.
 */
#include "models/edge_source_factory.h"

#include <cstdint>

#include "settings/search_settings.h"
#include "models/edge_chain_model_source.h"
#include "matching/edge_result_model_source.h"
#include "models/geo_model.h"
#include "models/model_kinds.h"
#include "models/shape_sources.h"
#include "models/synthetic_models.h"
#include "matching/target_source_factory.h"

namespace {

constexpr std::int64_t kModelTypeImageSource = 0x20000;
constexpr std::int64_t kModelTypeFromResult = 0x24000004;

// A type missing from this list gets no synthetic source, and CreateEdgeModelSource returns null
// for it; a new generated shape has to be added here too.
bool IsGeneratedType(std::int64_t type) {
  switch (type) {
    case kModelTypeCircle:
    case kModelTypeEllipse:
    case kModelTypeSquare:
    case kModelTypeRectangle:
    case kModelTypeSegment:
    case kModelTypeRing:
    case kModelTypeCad:
    case kModelTypeCross:
    case kModelTypeDiamond:
    case kModelTypeTriangle:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<CModelSource> MakeEdgeChainSource(const CGeoSearchSettings& settings, CGeoImageSourceModel& model) {
  auto source = std::make_unique<CEdgeChainModelSource>(settings.GetOwnerSystem());
  // These are addresses of the model's arrays, not copies, so later changes to the arrays are seen
  // by the source.
  source->storedLabels = &model.GetPointLabels();
  source->storedX = &model.GetPointX();
  source->storedY = &model.GetPointY();
  source->storedCodes = &model.GetPointCodes();
  // The type code is what justifies the downcast, since static_cast checks nothing at run time.
  // The other point models keep the source's default thresholds and get no images.
  if (model.GetType() == kModelTypeAutoDefine) {
    const auto& automatic = static_cast<const CGeoAutoDefineModel&>(model);
    // Buffer 0 is passed as the magnitude and buffer 1 as the angle; stage results 0 and 1 become
    // the low and high thresholds, cast to whole numbers.
    source->SetSourceBuffers(automatic.GetWorkBuffer(0), automatic.GetWorkBuffer(1),
                             static_cast<std::int64_t>(automatic.GetStageResult(0)),
                             static_cast<std::int64_t>(automatic.GetStageResult(1)));
  }
  return source;
}

std::unique_ptr<CModelSource> MakeEdgeResultSource(const CGeoSearchSettings& settings, CGeoEdgeResultModel& model) {
  auto source = std::make_unique<CEdgeResultModelSource>(settings.GetOwnerSystem());
  // The id refers to the model's own result, which therefore has to exist while the source uses
  // it.
  source->sourceId = model.GetEdgeResult();
  // The model's region inside the result: at its offsets (the box origin is the origin pair, 0).
  source->SetSelection(static_cast<std::int64_t>(model.GetSourceOffsetX()),
                       static_cast<std::int64_t>(model.GetSourceOffsetY()),
                       static_cast<std::int64_t>(model.GetBoxWidth()), static_cast<std::int64_t>(model.GetBoxHeight()));
  return source;
}

}  // namespace

std::unique_ptr<CModelSource> CreateEdgeModelSource(const CGeoSearchSettings& settings, CGeoModel& model) {
  const std::int64_t type = model.GetType();
  std::unique_ptr<CModelSource> source;
  if (type == kModelTypeImage) {
    source = MakeEdgeSource(settings);
    // The settings may yield no edge source; the null then passes through to the caller.
    if (source != nullptr) source->sourceId = model.GetModelImage();
  } else if (type == kModelTypeImageSource || type == kModelTypeFromResult || type == kModelTypeAutoDefine) {
    // The type test comes first because each cast below relies on the code matching the model's
    // real class.
    source = MakeEdgeChainSource(settings, static_cast<CGeoImageSourceModel&>(model));
  } else if (type == kModelTypeEdgeResult) {
    source = MakeEdgeResultSource(settings, static_cast<CGeoEdgeResultModel&>(model));
  } else if (IsGeneratedType(type)) {
    source = CreateSyntheticModelSource(model, settings.GetOwnerSystem(), *MakeSyntheticTemplate(settings),
                                        settings.GetCalibratedPixelScale());
  }
  // Applied last and in one place, so every kind of source gets its scale before chains are read;
  // CEdgeChainModelSource multiplies each point by it.
  if (source != nullptr) TakeSourceSettings(settings, *source);
  return source;
}
