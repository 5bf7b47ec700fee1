// The pose fitters of the candidate evaluation, one per model: CPoseFitter, the base with the
// result pose; CEdgePoseFitter, the iterated least-squares fitter of every model but circles,
// with its coarse and fine parameter sets; CPrimitiveFitter (also CCirclePoseFitter), the fitter of
// circle models. The evaluator owns them and reads the result pose after a fit.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/geometry.h"
#include "numerics/matrix.h"

class CCandidateEvaluator;
class CEdgeChain;
class CEdgeSegment;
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
  // Refines the pose from the one given; true when a step succeeded. The result fields then hold
  // the pose.
  virtual bool FitPose(double x, double y, double angle, double scale, double aspect, const CMatrix& matrix) = 0;

  // Members, in order.
  CGeoSearchSettings* settings;  // not owned
  CCandidateEvaluator* owner;    // not owned
  CGeoModel* model;              // not owned
  std::uint8_t succeeded = 0;
  double x = 0.0;
  double y = 0.0;
  double angle = 0.0;
  double scale = 0.0;
  double aspect = 1.0;
  CMatrix matrix;
};

class CEdgePoseFitter : public CPoseFitter {
 public:
  // Fit modes: the weighted step with the coarse parameters, the plain step with the fine ones.
  static constexpr std::uint32_t kFitModeFine = 1;
  static constexpr std::uint32_t kFitModeCoarse = 2;
  // The settings' fit mode word that makes the fine fit run all its iterations.
  static constexpr std::int64_t kRunAllFitMode = 3;
  // Correspondence modes: one per model point, or all.
  static constexpr std::int64_t kOneCorrespondence = 1;
  static constexpr std::int64_t kAllCorrespondences = 0x40000000;

  // Iteration limit 10, threshold 0.1, tolerances 0.1, 0.1, 0.1 and 0.01, every correspondence,
  // solver value -1, no fit mode until a parameter set is chosen.
  CEdgePoseFitter(CGeoSearchSettings* settings, CCandidateEvaluator* owner, CGeoModel* model);
  // The work arrays and the best pose's matrix, then the base.
  ~CEdgePoseFitter() override = default;

  // Mode 2, 15 iterations, threshold 0.1, tolerances 0.5, 0.5, 0.003 and 0.02, one
  // correspondence per model point, every iteration's convergence tested.
  void SetCoarseFitParameters() override;
  // Mode 1, 10 iterations, threshold 0.01, tolerances 0.02, 0.02, 0.001 and 0.01, every
  // correspondence; runs every iteration when the settings' fit mode word is 3.
  void SetFineFitParameters() override;
  bool FitPose(double x, double y, double angle, double scale, double aspect, const CMatrix& matrix) override;

  // Members, in order.
  double threshold = 0.1;
  std::int64_t maxIterations = 10;
  std::uint8_t runAllIterations = 0;
  double bestX = 0.0;
  double bestY = 0.0;
  double bestAngle = 0.0;
  double bestScale = 0.0;
  CMatrix bestMatrix;
  std::int64_t correspondenceMode = 0x40000000;
  double solverValue = -1.0;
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
  // The work arrays of the steps: the model-side and target-side rows, the target chain, segment
  // (or null) and point index of each weighted row, and the solver's normals, weights and
  // residuals.
  CPointArray modelPoints;
  CPointArray targetPoints;
  CGrowArray<CEdgeChain*> targetChains;
  CGrowArray<CEdgeSegment*> targetSegments;
  CGrowArray<std::int64_t> targetIndices;
  CGrowArray<double> normalsX;
  CGrowArray<double> normalsY;
  CGrowArray<double> weights;
  CGrowArray<double> residuals;
};

class CPrimitiveFitter : public CPoseFitter {
 public:
  CPrimitiveFitter(CGeoSearchSettings* settings, CCandidateEvaluator* owner, CGeoModel* model);
  ~CPrimitiveFitter() override = default;

  void SetCoarseFitParameters() override;
  void SetFineFitParameters() override;
  bool FitPose(double x, double y, double angle, double scale, double aspect, const CMatrix& matrix) override;
};

using CCirclePoseFitter = CPrimitiveFitter;
