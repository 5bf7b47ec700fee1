// One value of one occurrence of a geometric result: the dimensions of the synthetic models from
// the model copies, every other type from the occurrence record.
#include <cstdint>

#include "engine/geo_result.h"
#include "models/geo_model.h"
#include "models/synthetic_models.h"
#include "numerics/occurrence_record.h"

namespace {

// The dimension types and the model kinds that have them.
struct CDimensionRow {
  std::int64_t type;
  std::int64_t kinds;  // an or of model type codes; 0: the corner tests decide
};

constexpr CDimensionRow kDimensionRows[] = {
    {kShapeTypeRadius, kModelTypeCircle},
    {kShapeTypeVerticalThickness, kModelTypeCross},
    {kShapeTypeHorizontalThickness, kModelTypeCross},
    {kShapeTypeInnerRadius, kModelTypeRing},
    {kShapeTypeOuterRadius, kModelTypeRing},
    {kModelTypeCornerRadius, 0},
    {kShapeTypeHeight, kModelTypeEllipse | kModelTypeRectangle | kModelTypeCross | kModelTypeDiamond |
                           kModelTypeTriangle},
    {kShapeTypeLength, kModelTypeSegment},
    {kShapeTypeWidth, kModelTypeEllipse | kModelTypeSquare | kModelTypeRectangle | kModelTypeCross |
                          kModelTypeDiamond | kModelTypeTriangle},
};

const CDimensionRow* DimensionRow(std::int64_t type) {
  for (const CDimensionRow& row : kDimensionRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// The model's own value of a dimension (its shape's parameter, or its corner radius); false when
// the model does not have it.
bool ModelDimension(const CGeoModel& model, const CDimensionRow& row, double* value) {
  const auto* synthetic = dynamic_cast<const CGeoSyntheticModel*>(&model);
  if (row.kinds == 0) {
    // Rounded corners need a shape with corners on which a radius of 0 fits.
    if (synthetic == nullptr || !synthetic->AcceptsCornerRadius(0.0)) return false;
    *value = synthetic->GetCornerRadius();
    return true;
  }
  if (synthetic == nullptr || (model.GetType() & row.kinds) == 0 || model.GetType() <= 0) return false;
  // The parameter itself: the copy does not carry the model's list of explicitly set types, so
  // its tracked inquiry would answer Z_DEFAULT.
  const auto* shape = dynamic_cast<const CGeoShapeModel*>(&model);
  return shape != nullptr && shape->GetShapeParameter(row.type, value);
}

}  // namespace

int CGeoResult::GetOccurrenceValue(std::int64_t type, std::int64_t index, double* value, std::int32_t mode) {
  if ((mode & CObjectRoot::kModeControl) != 0) return 5;
  if (index < 0 || index >= GetOccurrenceCount()) return 2;
  COccurrenceRecord& record = *GetOccurrences()[index];
  const CDimensionRow* row = DimensionRow(type);
  if (row == nullptr) return record.Inquire(type, value, mode);

  const CGeoModel* model = ModelCopyOf(record);
  double dimension = 0.0;
  if (model == nullptr || !ModelDimension(*model, *row, &dimension)) return 2;
  if ((mode & CObjectRoot::kModeInquire) != 0 && value != nullptr) {
    double v = dimension * record.m_scale;
    if (!model->IsCalibrated()) v *= model->GetPixelScale();
    *value = v;
  }
  return 0;
}
