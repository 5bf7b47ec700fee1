// CShapePoseFitter: the pose fitter of the generated shapes that have a fit of their own (the
// circle, circle_pose_fitter.h). Its fit is a fixed sequence of steps that the shape fills in:
// the shape's samples are carried into the target by the current pose, the target edge points
// that answer them are collected and the shape is fitted to them; a fit whose scale lies in the
// model's range is accepted and becomes the pose. The fitter keeps its arrays across fits.
#pragma once

#include <cstdint>

#include "find/fit_steps.h"
#include "find/pose_fitter_base.h"
#include "foundation/grow_array.h"
#include "numerics/geometry.h"

class CShapePoseFitter : public CPoseFitter {
 public:
  // 15 iterations, run-to-limit off, no samples.
  CShapePoseFitter(CGeoSearchSettings* settings, CCandidateEvaluator* owner, CGeoModel* model);
  ~CShapePoseFitter() override = default;

  // 15 iterations, the convergence tested.
  void SetCoarseFitParameters() override;
  // 10 iterations, run-to-limit on when the settings' accuracy is high (3).
  void SetFineFitParameters() override;
  // The fit from the given pose: the current shape from the matrix, accepted at once when its
  // scale is in range; then steps (samples, target points, shape fit) until the limit, a failed
  // fit or convergence, each fit in range accepted and applied. Without an accepted shape the
  // given pose is restored, else the accepted one is applied once more. Answers the fitted flag.
  bool FitPose(double x, double y, double angle, double scale, double aspect, const CPoseMatrix& matrix) override;
  // The samples (when there are any) and the target points that answer them.
  virtual void RunStep();
  // Carries every sample into the target by the pose matrix with its direction code turned by
  // the pose angle (and by the polarity turn), and collects the target points that the owner's
  // chain search finds for them, in sample order. Answers their number.
  virtual std::int64_t CollectTargetPoints();

  // The steps of the shape.
  virtual void SampleModel() = 0;
  virtual void InitFromMatrix(const CPoseMatrix& m) = 0;
  virtual void TakeFit() = 0;
  virtual void SaveAccepted() = 0;
  virtual void SaveCurrent() = 0;
  virtual void ApplyAccepted() = 0;
  // False when the shape could not be fitted to the collected points.
  virtual bool FitShape() = 0;
  virtual bool HasConverged() = 0;
  virtual bool IsScaleInRange() = 0;


  // Members, in order.
  std::int64_t maxIterations = 15;
  std::uint8_t runAllIterations = 0;
  std::int64_t iteration = 0;
  std::int64_t sampleCount = 0;
  CPointArray samplePoints;
  CGrowArray<std::uint8_t> sampleCodes;  // 256 per turn
  CPointArray collectedPoints;
  // The turn of every expected direction code (128 for a shape whose edges run the other way).
  std::int64_t polarityTurn = 0;
  // The queries and answers of the chain search.
  CFitSearchLane search;
};
