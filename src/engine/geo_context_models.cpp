// The geometric context's kind, its exchange of one model's values, and the model services that
// the automatic definition, the restore and the preprocessing use.
#include <span>

#include "engine/geo_context.h"
#include "models/geo_model.h"
#include "models/image_model_work.h"
#include "models/model_kinds.h"
#include "zor/calibration.h"
#include "zor/edges.h"

namespace {

// What a changed model setting asks of its context besides a new stamp.
enum class CModelChange {
  kStampOnly,
  kReset,
  kResetWithScaleRange,        // while the context searches a scale range
  kResetWithAspectRatioRange,  // while the aspect-ratio range (context type 117) is searched
  kResetWithAnyRange,          // while the context searches an angle, scale or position range
  kResetForShapeOrControl,     // for a synthetic shape, or in search modes 2 and 3
};

constexpr std::int64_t kStampOnlyTypes[] = {15,  16,  35,  36,  68,  69,  100, 101,  102,   103,  104,  105,  131,
                                            134, 136, 200, 201, 202, 203, 204, 205, 221, 228, 1009, 13312, 17408};
constexpr std::int64_t kResetTypes[] = {110, 125, 132, 133, 239,  308,  309,  310,  311,   316,
                                        318, 403, 501, 502, 512, 1024, 6001, 16384, 32768};
constexpr std::int64_t kScaleRangeTypes[] = {210, 211};  // Z_SCALE_MIN_FACTOR, Z_SCALE_MAX_FACTOR
constexpr std::int64_t kAspectRatioRangeTypes[] = {230, 231};  // Z_ASPECT_RATIO_MIN_FACTOR, Z_ASPECT_RATIO_MAX_FACTOR
constexpr std::int64_t kAnyRangeTypes[] = {2048};  // Z_ANGLE
constexpr std::int64_t kShapeOrControlTypes[] = {32784};  // Z_SCALE

struct CModelChangeRow {
  std::span<const std::int64_t> types;
  CModelChange change;
};

// One row per group of model settings; a type in no row changes only the model.
constexpr CModelChangeRow kModelChangeTable[] = {
    {kStampOnlyTypes, CModelChange::kStampOnly},
    {kResetTypes, CModelChange::kReset},
    {kScaleRangeTypes, CModelChange::kResetWithScaleRange},
    {kAspectRatioRangeTypes, CModelChange::kResetWithAspectRatioRange},
    {kAnyRangeTypes, CModelChange::kResetWithAnyRange},
    {kShapeOrControlTypes, CModelChange::kResetForShapeOrControl},
};

const CModelChangeRow* FindModelChange(std::int64_t type) {
  for (const CModelChangeRow& row : kModelChangeTable) {
    for (std::int64_t listed : row.types) {
      if (listed == type) return &row;
    }
  }
  return nullptr;
}

constexpr std::int64_t kModelCalibratedFlag = 921;
constexpr std::int64_t kModelCalibration = 125;
constexpr std::int64_t kModelTypeFromResult = 0x24000004;
constexpr std::int64_t kModelTypeMerged = 0x20000;

// The edge result's item of saved edgels, asked as available (+Z_AVAILABLE) with the element
// code of edge results, over every edge.
constexpr zor::ZorInt64 kEdgeItemSavedEdgels = 258;
constexpr zor::ZorInt64 kTypeFlagAvailable = zor::ZorInt64{1} << 46;
constexpr zor::ZorInt64 kElementCodeEdge = 0x8000000000;
constexpr zor::ZorInt64 kAllEdges = 0x40000000;

// The edge result an edge-result model holds; 0 for any other model.
zor::ZorId EdgeResultOf(CGeoModel* model) {
  auto* edgeModel = dynamic_cast<CGeoEdgeResultModel*>(model);
  return edgeModel != nullptr ? edgeModel->GetEdgeResult() : 0;
}

}  // namespace

void CGeoContext::SetKind(std::int64_t kind) {
  if (kind != m_settings.GetSearchMode()) {
    m_settings.ResetCachedValues();
    // The kind is stored before the reset so that the reset acts as for the new kind.
    m_settings.SetSearchMode(kind);
    ResetPreprocessing();
    return;
  }
  m_settings.SetSearchMode(kind);
}

int CGeoContext::ExchangeModelValue(CGeoModel* model, std::int64_t type, double* value, std::int32_t mode) {
  const int status = model->ExchangeValue(type, value, mode);
  if (status != kDoneChanged) return status;
  const CModelChangeRow* row = FindModelChange(type);
  if (row == nullptr) return status;
  BumpModificationStamp();
  bool reset = false;
  switch (row->change) {
    case CModelChange::kStampOnly: break;
    case CModelChange::kReset: reset = true; break;
    case CModelChange::kResetWithScaleRange: reset = m_settings.GetScaleRange(); break;
    case CModelChange::kResetWithAspectRatioRange: reset = m_settings.GetAspectRatioRange(); break;
    case CModelChange::kResetWithAnyRange:
      reset = m_settings.GetAngleRange() || m_settings.GetScaleRange() || m_settings.GetPositionRange();
      break;
    case CModelChange::kResetForShapeOrControl:
      reset = model->IsSynthetic() || m_settings.GetSearchMode() == kSearchModeControlled ||
              m_settings.GetSearchMode() == kSearchModeControlledAngle;
      break;
  }
  if (reset) ResetPreprocessing();
  return status;
}

std::unique_ptr<CGeoContext> CGeoContext::CreateWithSameSettings() const {
  auto context = std::make_unique<CGeoContext>(GetOwnerSystem());
  m_settings.CopyTo(&context->GetSettings());
  return context;
}

void CGeoContext::RestoreAutoDefineModel(std::int64_t type, const CImageStageArguments& arguments) {
  if (type == kModelTypeAutoDefine) {
    auto* model = new CGeoAutoDefineModel(this);
    AppendModel(model);  // the list owns it from here on
    PrepareImageModelSource(model, arguments);
  }
  BumpModificationStamp();
  ResetPreprocessing();
}

void CGeoContext::RestoreImageModel(std::int64_t type, const CImageModelWorkArrays& arrays) {
  if (type == kModelTypeFromResult || type == kModelTypeMerged) {
    auto* model = new CGeoImageSourceModel(type);
    AppendModel(model);  // the list owns it from here on
    CImageModelWork::SizeWorkArrays(model, arrays, 1);
    const zor::ZorId calibration = zor::CalibrationsInUse()
                                       ? zor::AttachedCalibration(model->GetModelImage())
                                       : 0;
    double calibrated = calibration != 0 ? 1.0 : 0.0;
    ExchangeModelValue(model, kModelCalibratedFlag, &calibrated, kModeControl);
    double identifier = static_cast<double>(calibration);
    ExchangeModelValue(model, kModelCalibration, &identifier, kModeControl);
  }
  BumpModificationStamp();
  ResetPreprocessing();
}

void CGeoContext::RefreshEdgeResultModels() {
  const std::int64_t count = GetModelCount();
  for (std::int64_t index = 0; index < count; ++index) {
    CGeoModel* model = GetModel(index);
    if (model == nullptr || model->GetType() != kModelTypeEdgeResult) continue;
    const zor::ZorInt64 item = kEdgeItemSavedEdgels + kTypeFlagAvailable + kElementCodeEdge;
    zor::ZorInt64 available = 0;
    zor::edge::GetResult(EdgeResultOf(model), kAllEdges, item, &available, nullptr);
    if (available != 1) {
      model->SetPolarityKnown(false);
    }
  }
}
