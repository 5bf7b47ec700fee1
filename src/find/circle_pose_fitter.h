// CCirclePoseFitter (also CPrimitiveFitter): the pose fitter of circle models. The model circle
// at the level is sampled, the samples are carried into the target by the pose, and a circle
// with its radius bounded by the model's scale range is fitted to the target edge points that
// answer them; the fitted centre and radius become the pose. A circle fits equally well at any
// rotation, so the angle is then chosen to put the reference point inside its position box with
// the angle inside its range (PlaceReference).
#pragma once

#include <cstdint>

#include "find/shape_pose_fitter.h"
#include "numerics/geometry.h"
#include "numerics/line_circle_fit.h"

class CCirclePoseFitter : public CShapePoseFitter {
 public:
  // The foreground value whose edges are expected with the reverse direction.
  static constexpr std::int64_t kReverseForeground = 0x80;
  static constexpr std::int64_t kDefaultForeground = 256;
  // 1/1.001 and 1.001: the slack of the scale test at the two ends of the range.
  static constexpr double kScaleSlackBelow = 0.9990009990009991;
  static constexpr double kScaleSlackAbove = 1.001;

  // The model circle at the level (centre and radius times the size factor and the pixel scale,
  // or the settings' scale for a model with an associated calibration, whose centre is also
  // shifted by its calibration offset), and the foreground value.
  CCirclePoseFitter(CGeoSearchSettings* settings, CCandidateEvaluator* owner, CGeoModel* model);
  ~CCirclePoseFitter() override = default;

  // Thresholds 0.5, 15 iterations, max(trunc(r pi / 4), 5) samples (r the level radius).
  void SetCoarseFitParameters() override;
  // Thresholds 0.02, 10 iterations, run-to-limit when the accuracy is high,
  // max(trunc(r pi / 2), 5) samples.
  void SetFineFitParameters() override;

  void SampleModel() override;
  void InitFromMatrix(const CPoseMatrix& m) override;
  void TakeFit() override;
  void SaveAccepted() override;
  void SaveCurrent() override;
  void ApplyAccepted() override;
  bool FitShape() override;
  bool HasConverged() override;
  bool IsScaleInRange() override;

  // Chooses the accepted angle and centre so that the reference point lands in the position box
  // and the angle in its range; a radius outside the scale range is first clamped to it.
  void PlaceReference();
  // Where the reference point lands under the matrix, in target pixels (the largest double when
  // it does not convert through the target's calibration).
  CPoint2D ReferencePosition(const CMatrix& m) const;

  // Members, in order.
  std::int64_t foreground = kDefaultForeground;
  double acceptedX = 0.0;
  double acceptedY = 0.0;
  double acceptedRadius = 0.0;
  double acceptedAngle = 0.0;
  double savedX = 0.0;
  double savedY = 0.0;
  double savedRadius = 0.0;
  double thresholdX = 0.5;
  double thresholdY = 0.5;
  double thresholdRadius = 0.5;
  double currentX = 0.0;
  double currentY = 0.0;
  double currentRadius = 0.0;
  double modelX = 0.0;
  double modelY = 0.0;
  double modelRadius = 0.0;
  CArcFitResult fit;
  // The placement's work matrix, kept across fits.
  CMatrix placement;

 private:
  // The level box, the full-resolution box and the reference point at the level.
  struct CPlacementFrame;
  // The angle of the pose (the reference angle added) brought to the nearer end of the range
  // when the range does not hold it.
  double AngleIntoRange(double t) const;
  // The placement without a target calibration: the point P in the pose frame and its angle t.
  void PlaceOnBox(const CPlacementFrame& frame, double rho, CPoint2D& point, double& t) const;
  // With a target calibration: false when the clamped point does not convert back.
  bool PlaceThroughCalibration(const CPlacementFrame& frame, const CMatrix& m, CPoint2D& point) const;
};

// The name the evaluator gives the circle fitter.
using CPrimitiveFitter = CCirclePoseFitter;
