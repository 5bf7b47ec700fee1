/*
 * Puts kept image-stage data back into a model. One function copies four parallel point arrays
 * into the model's own storage, and the other passes a whole stage, its arrays included, to the
 * model in a single restore call.
 */
#include "models/image_model_work.h"

#include "models/model_kinds.h"

void CImageModelWork::SizeWorkArrays(CGeoImageSourceModel* model, const CImageModelWorkArrays& arrays, int) {
  const bool given = arrays.labels != nullptr && arrays.x != nullptr && arrays.y != nullptr && arrays.codes != nullptr;
  // The four arrays describe the same points, so one null pointer empties them all: a count of 5
  // with null codes gives 0 points.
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

void PrepareImageModelSource(CGeoAutoDefineModel* model, const CImageStageArguments& arguments) {
  const CImageModelWorkArrays& a = arguments.workArrays;
  model->RestoreImageSource(arguments.image, arguments.displacements[0], arguments.displacements[1],
                            arguments.buffers[0], arguments.buffers[1], a.count, a.labels, a.x, a.y, a.codes,
                            arguments.values[0], arguments.values[1], a.flag);
}
