// CPoseFitter: the base of the pose fitters of the candidate evaluation, one per model, with the
// result pose that the evaluator reads after a fit.
#pragma once

#include <cstdint>

#include "numerics/matrix.h"
#include "numerics/pose_matrix.h"

class CCandidateEvaluator;
class CGeoModel;
class CGeoSearchSettings;

class CPoseFitter {
 public:
  CPoseFitter(CGeoSearchSettings* settings, CCandidateEvaluator* owner, CGeoModel* model);
  virtual ~CPoseFitter() = default;
  CPoseFitter(const CPoseFitter&) = delete;
  CPoseFitter& operator=(const CPoseFitter&) = delete;

  virtual void SetCoarseFitParameters() = 0;
  virtual void SetFineFitParameters() = 0;
  // Refines the pose from the one given (the aspect ratio is kept for fitters that use it); the
  // result fields then hold the pose. Answers the fitted flag: true when a step succeeded.
  virtual bool FitPose(double x, double y, double angle, double scale, double aspect, const CPoseMatrix& matrix) = 0;

  // Members, in order.
  CGeoSearchSettings* settings;  // not owned
  CCandidateEvaluator* owner;    // not owned
  CGeoModel* model;              // not owned
  std::uint8_t succeeded = 0;    // the fitted flag
  double x = 0.0;
  double y = 0.0;
  double angle = 0.0;
  double scale = 0.0;
  double aspect = 1.0;
  CMatrix matrix;
};
