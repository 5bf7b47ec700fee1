#include "models/image_model_work.h"

#include "foundation/exceptions.h"
#include "models/model_kinds.h"

void CImageModelWork::SizeWorkArrays(CGeoImageSourceModel* model, const CImageModelWorkArrays& arrays, int) {
  const bool given = arrays.labels != nullptr && arrays.x != nullptr && arrays.y != nullptr && arrays.codes != nullptr;
  const std::int64_t count = given && arrays.count > 0 ? arrays.count : 0;
  model->GetPointLabels().SetSize(count);
  model->GetPointX().SetSize(count);
  model->GetPointY().SetSize(count);
  model->GetPointCodes().SetSize(count);
  if (count == 0) return;
  CopyRange(model->GetPointLabels().GetData(), arrays.labels, count);
  CopyRange(model->GetPointX().GetData(), arrays.x, count);
  CopyRange(model->GetPointY().GetData(), arrays.y, count);
  CopyRange(model->GetPointCodes().GetData(), arrays.codes, count);
}

// The image stage of an automatic definition is built with the preprocessing of such models.
void PrepareImageModelSource(CGeoAutoDefineModel*, const CImageStageArguments&) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}
