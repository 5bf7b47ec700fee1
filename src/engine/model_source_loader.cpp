/*
 * Defines a model from an image through a temporary stage work, then links the calibration and
 * records the two displacement settings. A failed stage returns before either of those is touched.
 * An image of 0 clears the definition, but the settings are still recorded.
 */
#include "engine/model_source_loader.h"

#include "engine/image_stage.h"
#include "models/model_kinds.h"
#include "models/model_settings.h"
#include "zor/calibration.h"
#include "zorkel/zorkel.h"

bool DefineFromImageAuto(CGeoAutoDefineModel* model, zor::ZorId image, double first, double second,
                         CGeoContext* context) {
  const double x = first == kSettingDefault ? 0.0 : first;
  const double y = second == kSettingDefault ? 0.0 : second;
  if (image == 0) {
    model->ClearDefinition();
  } else {
    std::int32_t code = kStageNoModel;
    {
      // The inner block destroys the stage work before the model is changed further; only its code
      // outlives it.
      CImageStageWork stage(model->GetHostSystem(), context);
      code = stage.Prepare(image, model, x, y);
    }
    if (code != kStageDefined) return false;
    const zor::ZorId calibration = zor::CalibrationsInUse()
                                       ? zor::AttachedCalibration(model->GetCalibrationBuffer())  // item 4
                                       : 0;
    // Both values are written even when there is no calibration, so zeros replace any earlier
    // link.
    double calibrated = calibration != 0 ? 1.0 : 0.0;
    model->ExchangeValue(Z_HOST_CALIBRATION_LINK, &calibrated, kExchangeControl);
    double identifier = static_cast<double>(calibration);
    model->ExchangeValue(Z_ASSOCIATED_CALIBRATION, &identifier, kExchangeControl);
  }
  CControlIdList& listed = model->GetExplicitSettings();
  const double values[2] = {first, second};
  const std::int64_t types[2] = {CGeoAutoDefineModel::kDisplacementX, CGeoAutoDefineModel::kDisplacementY};
  double stored[2] = {0.0, 0.0};
  for (int i = 0; i < 2; ++i) {
    // With first at the default and second 12, the stored pair is 0 and 12, X leaves the explicit
    // list and Y joins it.
    if (values[i] != kSettingDefault) {
      stored[i] = values[i];
      listed.Add(types[i]);
    } else {
      listed.Remove(types[i]);
    }
  }
  model->SetSettings237And238(stored[0], stored[1]);
  return true;
}
