#include "find/pose_fitter.h"

#include "foundation/exceptions.h"

namespace {
[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }
}  // namespace

CPoseFitter::CPoseFitter(CGeoSearchSettings* settingsIn, CCandidateEvaluator* ownerIn, CGeoModel* modelIn)
    : settings(settingsIn), owner(ownerIn), model(modelIn) {}

CEdgePoseFitter::CEdgePoseFitter(CGeoSearchSettings* settingsIn, CCandidateEvaluator* ownerIn, CGeoModel* modelIn)
    : CPoseFitter(settingsIn, ownerIn, modelIn) {}

void CEdgePoseFitter::SetCoarseFitParameters() { RaiseNotAvailable(); }
void CEdgePoseFitter::SetFineFitParameters() { RaiseNotAvailable(); }
bool CEdgePoseFitter::FitPose(double, double, double, double, double, const CMatrix&) { RaiseNotAvailable(); }

CPrimitiveFitter::CPrimitiveFitter(CGeoSearchSettings* settingsIn, CCandidateEvaluator* ownerIn, CGeoModel* modelIn)
    : CPoseFitter(settingsIn, ownerIn, modelIn) {}

void CPrimitiveFitter::SetCoarseFitParameters() { RaiseNotAvailable(); }
void CPrimitiveFitter::SetFineFitParameters() { RaiseNotAvailable(); }
bool CPrimitiveFitter::FitPose(double, double, double, double, double, const CMatrix&) { RaiseNotAvailable(); }
