// The pose fitters of the candidate evaluation, one per model: CPoseFitter (pose_fitter_base.h),
// the base with the result pose; CEdgePoseFitter, the iterated least-squares fitter of every model
// but circles, with its coarse and fine parameter sets; CCirclePoseFitter (also named
// CPrimitiveFitter, circle_pose_fitter.h), the fitter of circle models. The evaluator owns them
// and reads the result pose after a fit.
//
// The edge fit alternates the evaluator's correspondence steps (the weighted step in the coarse
// fit, the plain step in the fine fit) with a similarity solve, and keeps the pose inside the
// model's ranges: its scale range, its angle range and the position box of its reference point.
// The solvers are those of numerics/similarity_fit.h: the point fit is FitSimilarityTransform
// about the origin, the line fit FitSimilarityAnisotropic (the error across the target's local
// edge line weighed fully, the error along it with the row's tangential weight).
#pragma once

#include <cstdint>

#include "find/circle_pose_fitter.h"
#include "find/pose_fitter_base.h"
#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "numerics/geometry.h"
#include "numerics/matrix.h"
#include "numerics/vector.h"

class CEdgeChain;
class CEdgeSegment;

// The ranges a fit holds the pose in: the scale range, the angle range (radians, around the
// model's search angle less its reference angle) and the position box of the reference point
// (target pixels, the region offset taken off).
struct CPoseFitRanges {
  double scaleMin = 0.0;
  double scaleMax = 0.0;
  double angleLo = 0.0;
  double angleHi = 0.0;
  double boxX1 = 0.0;
  double boxX2 = 0.0;
  double boxY1 = 0.0;
  double boxY2 = 0.0;
};

// A line a x + b y + c = 0; (a, b) is its unit normal unless it is degenerate.
struct CTargetLine {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
};

class CEdgePoseFitter : public CPoseFitter {
 public:
  // Fit modes: the weighted step with the coarse parameters, the plain step with the fine ones.
  static constexpr std::uint32_t kFitModeFine = 1;
  static constexpr std::uint32_t kFitModeCoarse = 2;
  // The accuracy setting that makes the fine fit run all its iterations (high).
  static constexpr std::int64_t kRunAllAccuracy = 3;
  // Window half-widths of the local target line: one point on each side, or the whole chain.
  static constexpr std::int64_t kOneCorrespondence = 1;
  static constexpr std::int64_t kAllCorrespondences = 0x40000000;
  // The coarse fit's widening of the range tests: 1 degree and a factor 1.01 on the scale.
  static constexpr double kCoarseAngleTolerance = 0.017453292519943295;
  static constexpr double kCoarseScaleTolerance = 1.01;
  // The angle step of the range recovery, 5 degrees.
  static constexpr double kRecoveryStep = 0.08726646259971647;
  // A fit ends when the scale falls to this or below.
  static constexpr double kSmallestScale = 1e-8;

  // Iteration limit 10, threshold 0.1, tolerances 0.1, 0.1, 0.1 and 0.01, every correspondence,
  // solver value -1, no fit mode until a parameter set is chosen.
  CEdgePoseFitter(CGeoSearchSettings* settings, CCandidateEvaluator* owner, CGeoModel* model);
  // The work arrays and the best pose's matrix, then the base.
  ~CEdgePoseFitter() override = default;

  // Mode 2, 15 iterations, threshold 0.1, tolerances 0.5, 0.5, 0.003 and 0.02, a local line of
  // one point on each side, every iteration's convergence tested.
  void SetCoarseFitParameters() override;
  // Mode 1, 10 iterations, threshold 0.01, tolerances 0.02, 0.02, 0.001 and 0.01, whole-chain
  // lines; runs every iteration when the settings' accuracy is high (3).
  void SetFineFitParameters() override;
  // The fit loop: the pose is taken from the arguments (the aspect ratio is not used), brought
  // back into the angle range first in the fine fit, then stepped until it converges, the error
  // falls to the threshold, a step or the position constraint fails, or the iteration limit is
  // reached. The best pose found (one inside the ranges, or every one when the start was outside
  // them) is left in the pose fields. Answers the fitted flag. A fitter without model, owner or
  // settings keeps the given pose.
  bool FitPose(double x, double y, double angle, double scale, double aspect, const CPoseMatrix& matrix) override;

  // The ranges of the model's search, from its settings and the region offset.
  CPoseFitRanges ComputeRanges() const;
  // The coarse solve over the rows of the weighted step (modelPoints, targetChains,
  // targetSegments, targetIndices): per row the target point, its line and tangential weight (a
  // row naming the same chain point as the row before copies them; a segment's line weighs
  // 1 / (d + 1) with d its largest distance; the local line of the chain weighs 1/3), then the
  // line fit within the ranges, which updates the pose and the matrix. Answers the fit error, or
  // -1 (pose unchanged) for a degenerate system.
  double SolveWeightedStep(const CPoseFitRanges& ranges);
  // The local edge line of a chain at point i from the h points on each side (the whole chain's
  // chord for fewer than 3 points or h = kAllCorrespondences). A closed chain's window wraps
  // around, an open chain's is moved inside it; sums that cancel give (a, b, 0) as computed. The
  // line passes through point i (an index beyond the chain is taken at its nearer end).
  static CTargetLine LocalTargetLine(const CEdgeChain& chain, std::int64_t i, std::int64_t h);
  // Keeps the reference point's image inside the position box: when it lies outside, the pose is
  // turned and scaled about the image of the model point farthest from the reference so that the
  // image moves onto the box, the angle held in its range and the scale in its own. False (pose
  // unchanged) when the point does not convert through a target calibration, or when the pivot's
  // image is the reference's image.
  bool ConstrainReference(const CPoseFitRanges& ranges);
  // Fine fit only: turns an angle outside [lo, hi] towards the nearer end by steps, fitting the
  // other pose values at each fixed angle, until the angle is in range; a failed step, or more
  // rounds than a whole turn of steps and two, leave the fitter unchanged.
  void RecoverAngleRange(double lo, double hi, double step);

  // Members, in order.
  double threshold = 0.1;
  std::int64_t maxIterations = 10;
  std::uint8_t runAllIterations = 0;
  double bestX = 0.0;
  double bestY = 0.0;
  double bestAngle = 0.0;
  double bestScale = 0.0;
  CMatrix bestMatrix;
  std::int64_t correspondenceMode = 0x40000000;  // the local line's window half-width
  double solverValue = -1.0;                     // the correlation of the last point fit
  std::int64_t iteration = 0;
  double previousX = 0.0;
  double previousY = 0.0;
  double previousAngle = 0.0;
  double previousScale = 0.0;
  double toleranceX = 0.1;
  double toleranceY = 0.1;
  double toleranceAngle = 0.1;
  double toleranceScale = 0.01;
  std::uint32_t fitMode = 0;
  // The work arrays of the steps, kept across fits: the model-side and target-side rows, the
  // target chain, segment (or null) and point index of each weighted row, and per row the line's
  // normal (a, b), its offset c and the tangential weight. The rows' blocks come from the block
  // pools, so that the fitters of a later find grow them without heap blocks.
  CPooledArray<CPoint2D> modelPoints;
  CPooledArray<CPoint2D> targetPoints;
  CPooledArray<CEdgeChain*> targetChains;
  CPooledArray<CEdgeSegment*> targetSegments;
  CPooledArray<std::int64_t> targetIndices;
  CVector normalsX;
  CVector normalsY;
  CVector weights;
  CVector lineOffsets;
  // The copy of the matrix that the range recovery works on.
  CMatrix recoveryMatrix;

 private:
  // The evaluator's correspondence step of the mode for the current pose.
  bool CollectCorrespondences();
  void KeepBest();
};
