#include "find/pose_fitter.h"

#include "api/search_settings.h"
#include "foundation/exceptions.h"

namespace {
[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }
}  // namespace

CPoseFitter::CPoseFitter(CGeoSearchSettings* settingsIn, CCandidateEvaluator* ownerIn, CGeoModel* modelIn)
    : settings(settingsIn), owner(ownerIn), model(modelIn) {}

CEdgePoseFitter::CEdgePoseFitter(CGeoSearchSettings* settingsIn, CCandidateEvaluator* ownerIn, CGeoModel* modelIn)
    : CPoseFitter(settingsIn, ownerIn, modelIn) {}

void CEdgePoseFitter::SetCoarseFitParameters() {
  fitMode = kFitModeCoarse;
  maxIterations = 15;
  threshold = 0.1;
  toleranceX = 0.5;
  toleranceY = 0.5;
  toleranceAngle = 0.003;
  toleranceScale = 0.02;
  correspondenceMode = kOneCorrespondence;
  runAllIterations = 0;
}

void CEdgePoseFitter::SetFineFitParameters() {
  fitMode = kFitModeFine;
  maxIterations = 10;
  threshold = 0.01;
  toleranceX = 0.02;
  toleranceY = 0.02;
  toleranceAngle = 0.001;
  toleranceScale = 0.01;
  correspondenceMode = kAllCorrespondences;
  runAllIterations = settings != nullptr && settings->GetFitMode() == kRunAllFitMode ? 1 : 0;
}

// The iteration belongs with the weighted solve; until it is built a fit is refused.
bool CEdgePoseFitter::FitPose(double, double, double, double, double, const CMatrix&) { RaiseNotAvailable(); }

CPrimitiveFitter::CPrimitiveFitter(CGeoSearchSettings* settingsIn, CCandidateEvaluator* ownerIn, CGeoModel* modelIn)
    : CPoseFitter(settingsIn, ownerIn, modelIn) {}

void CPrimitiveFitter::SetCoarseFitParameters() { RaiseNotAvailable(); }
void CPrimitiveFitter::SetFineFitParameters() { RaiseNotAvailable(); }
bool CPrimitiveFitter::FitPose(double, double, double, double, double, const CMatrix&) { RaiseNotAvailable(); }
