/*
 * Refines a pose by alternating a search for matching points with a least-squares solve, starting
 * from the pose it is given. The pose lives in the fitter's fields and its matrix, which must
 * agree, because the next search reads the angle and the matrix. After each solve the reference
 * point is pushed back into its position box, and poses that pass the range tests are copied aside
 * and restored at the end. A parameter set has to be chosen before a fit, since the mode selects
 * the search, the solver and the slack of the tests. The row arrays are filled by the search and
 * consumed by the solve of the same round.
 */
#include "find/pose_fitter.h"

#include <cfloat>
#include <cmath>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "find/angle_range.h"
#include "find/candidate_evaluator.h"
#include "matching/edge_segment.h"
#include "find/fit_steps.h"
#include "models/geo_model.h"
#include "numerics/similarity_fit.h"
#include "zor/calibration.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The position box is narrowed by this on each side before the reference point is clamped in.
constexpr double kBoxMargin = 1e-10;
// The slack of the recovery's final range test.
constexpr double kRecoverySlack = 1e-15;
// The weight along the local line of a chain (a row without a segment).
constexpr double kLocalLineWeight = 1.0 / 3.0;

// One step into [0, 2 pi): v + 2 pi when v is negative.
double WrapPositive(double v) { return v < 0.0 ? v + kTwoPi : v; }
// The same, then one turn less when above 2 pi.
double WrapPositiveTurn(double v) {
  // Each correction is a single turn, enough for differences of angles that are themselves about
  // one turn wide: 7.0 becomes 0.717, while a value below -2 pi would stay negative.
  const double w = WrapPositive(v);
  return w > kTwoPi ? w - kTwoPi : w;
}

// A value inside comes back bit for bit, which lets ConstrainReference detect a move by exact
// comparison.
double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A level coordinate from a full-resolution one, and back.
double ToLevel(double v, double ls) { return (v + 0.5) * ls - 0.5; }
// The half pixel keeps pixel centres aligned between the levels: at ls = 0.5, full-resolution 10
// is level 4.75, and 4.75 leads back to 10.
double FromLevel(double v, double ls) { return (v + 0.5) / ls - 0.5; }

// Writes the similarity as rotation times scale plus translation: s = 2 and a = 90 degrees take
// (1, 0) to (tx, ty + 2). Callers use it to bring the matrix in line with pose values changed by
// hand.
void WritePoseMatrix(CMatrix& m, double s, double a, double tx, double ty) {
  if (m.Rows() != 3 || m.Columns() != 3) m.Resize(3, 3, false);
  const double c = std::cos(a);
  const double sn = std::sin(a);
  double* r0 = m.Row(0);
  double* r1 = m.Row(1);
  double* r2 = m.Row(2);
  r0[0] = s * c;
  r0[1] = -s * sn;
  r0[2] = tx;
  r1[0] = s * sn;
  r1[1] = s * c;
  r1[2] = ty;
  r2[0] = 0.0;
  r2[1] = 0.0;
  r2[2] = 1.0;
}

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
  // The accuracy is read here and not in FitPose, so a changed setting takes effect only when the
  // fine parameters are set again.
  runAllIterations = settings != nullptr && settings->GetAccuracy() == kRunAllAccuracy ? 1 : 0;
}

// ---- Ranges -----------------------------------------------------------------------------------

CPoseFitRanges CEdgePoseFitter::ComputeRanges() const {
  CPoseFitRanges r;
  const double nominal = model->GetNominalScale();
  r.scaleMin = nominal * model->GetScaleMinFactor();
  r.scaleMax = nominal * model->GetScaleMaxFactor();
  // The search angle is wrapped but the ends are not: a = 10 degrees with a negative delta of 20
  // gives angleLo = -10. Users of the range therefore compare wrapped distances from angleLo, not
  // the raw angles.
  const double a = WrapAngleOnce(model->GetSearchAngle() - model->GetReferenceAngle());
  r.angleLo = a - model->GetAngleDeltaNegative();
  r.angleHi = a + model->GetAngleDeltaPositive();
  const CModelFindValues& values = model->FindValues();
  r.boxX1 = model->GetSearchMinX() - values.positionBoxOffsetX;
  r.boxX2 = model->GetSearchMaxX() - values.positionBoxOffsetX;
  r.boxY1 = model->GetSearchMinY() - values.positionBoxOffsetY;
  r.boxY2 = model->GetSearchMaxY() - values.positionBoxOffsetY;
  return r;
}

// ---- The fit loop ---------------------------------------------------------------------------

bool CEdgePoseFitter::CollectCorrespondences() {
  // The coarse step delivers target chains and indices, from which SolveWeightedStep fills
  // targetPoints; the plain step fills targetPoints directly.
  if (fitMode == kFitModeCoarse) {
    return owner->PrepareFitStepWithWeights(angle, matrix, modelPoints, targetChains, targetSegments, targetIndices);
  }
  return owner->PrepareFitStep(angle, matrix, modelPoints, targetPoints);
}

// The latest accepted pose replaces the kept one; errors are not compared.
void CEdgePoseFitter::KeepBest() {
  bestX = x;
  bestY = y;
  bestAngle = angle;
  bestScale = scale;
  bestMatrix = matrix;
}

// Runs rounds of search, solve and constraint. The result says that at least one round found
// correspondences, not that the fit converged or that the pose lies inside the ranges.
bool CEdgePoseFitter::FitPose(double xIn, double yIn, double angleIn, double scaleIn, double, const CPoseMatrix& matrixIn) {
  const bool coarse = fitMode == kFitModeCoarse;
  // The slack widens the coarse tests only: a scale range of 0.8 to 1.2 is tested as about 0.792
  // to 1.212. The solvers still receive the unwidened ranges.
  const double tau = coarse ? kCoarseAngleTolerance : 0.0;
  const double q = coarse ? kCoarseScaleTolerance : 1.0;
  x = xIn;
  y = yIn;
  angle = angleIn;
  scale = scaleIn;
  matrixIn.CopyTo(matrix);
  iteration = 0;
  succeeded = 0;
  solverValue = -1.0;
  // The pose fields are set before this test, so a fitter without its partners still holds the
  // given pose.
  if (model == nullptr || owner == nullptr || settings == nullptr) return false;

  const CPoseFitRanges ranges = ComputeRanges();
  const auto inScale = [&] { return ranges.scaleMin / q <= scale && scale <= ranges.scaleMax * q; };
  if (!IsAngleWithinRange(*model, angle, tau)) RecoverAngleRange(ranges.angleLo, ranges.angleHi, kRecoveryStep);

  bool haveBest = false;
  // Tested after the recovery, so a start that was brought back into the range counts as valid.
  const bool startValid = inScale() && IsAngleWithinRange(*model, angle, tau);
  if (startValid) {
    KeepBest();
    haveBest = true;
  }

  double error = DBL_MAX;
  bool converged = false;
  // The solver's -1 for a degenerate system is below any threshold set here, so it also ends the
  // loop after its round.
  while (iteration < maxIterations && !converged && error > threshold) {
    if (!CollectCorrespondences()) break;
    succeeded = 1;
    previousX = x;
    previousY = y;
    previousAngle = angle;
    previousScale = scale;
    if (coarse) {
      error = SolveWeightedStep(ranges);
    } else {
      // The point fit about the origin, the correlation kept.
      error = FitSimilarityTransform(modelPoints, targetPoints, CPoint2D{0.0, 0.0}, ranges.scaleMin, ranges.scaleMax,
                                     ranges.angleLo, ranges.angleHi, &x, &y, &angle, &scale, &solverValue, &matrix,
                                     nullptr);
    }
    // Leaving here skips KeepBest, so a pose that could not be constrained does not replace a kept
    // one.
    if (!ConstrainReference(ranges)) break;
    // Written as a negation so that a NaN scale ends the fit too.
    if (!(scale > kSmallestScale)) break;

    // After an invalid start every pose that gets this far is kept, since there was no valid one
    // to fall back on.
    if ((inScale() && IsAngleWithinRange(*model, angle, tau)) || !startValid) {
      KeepBest();
      haveBest = true;
    }
    if (runAllIterations != 0) {
      // Putting the error back to its start value disables the threshold test, and converged stays
      // false, so only the iteration limit or a failed step ends the loop.
      error = DBL_MAX;
    } else {
      double turn = std::fabs(angle - previousAngle);
      // Takes the short way round the circle: from 6.28 to 0.01 the difference is 6.27, but the
      // turn is about 0.013.
      turn = std::fmin(turn, kTwoPi - turn);
      converged = std::fabs(x - previousX) < toleranceX && std::fabs(y - previousY) < toleranceY &&
                  turn < toleranceAngle && std::fabs(scale - previousScale) < toleranceScale;
    }
    ++iteration;
  }

  // Without a kept pose the fields stay as the last step left them.
  if (haveBest) {
    x = bestX;
    y = bestY;
    angle = bestAngle;
    scale = bestScale;
    matrix = bestMatrix;
  }
  return succeeded != 0;
}

// ---- The coarse solve -----------------------------------------------------------------------

double CEdgePoseFitter::SolveWeightedStep(const CPoseFitRanges& ranges) {
  const std::int64_t n = modelPoints.GetSize();
  targetPoints.SetSize(n, true, false);
  normalsX.SetSize(n, true, false);
  normalsY.SetSize(n, true, false);
  lineOffsets.SetSize(n, true, false);
  weights.SetSize(n, true, false);
  for (std::int64_t k = 0; k < n; ++k) {
    CEdgeChain* chain = targetChains[k];
    const std::int64_t index = targetIndices[k];
    // Only the row directly before is compared, so repeats are saved when they are neighbours; a
    // repeated row takes that row's line and weight without looking at its own segment.
    if (k > 0 && chain == targetChains[k - 1] && index == targetIndices[k - 1]) {
      targetPoints[k] = targetPoints[k - 1];
      normalsX[k] = normalsX[k - 1];
      normalsY[k] = normalsY[k - 1];
      lineOffsets[k] = lineOffsets[k - 1];
      weights[k] = weights[k - 1];
      continue;
    }
    targetPoints[k] = chain->points[index];
    CTargetLine line;
    if (const CEdgeSegment* segment = targetSegments[k]; segment != nullptr) {
      line = CTargetLine{segment->lineA, segment->lineB, segment->lineC};
      // The weight acts along the line: a segment with maxDistance 0 gets 1, so both directions
      // count alike, and one with 3 gets 0.25, so the point may slide more freely along it.
      weights[k] = 1.0 / (segment->maxDistance + 1.0);
    } else {
      line = LocalTargetLine(*chain, index, correspondenceMode);
      weights[k] = kLocalLineWeight;
    }
    normalsX[k] = line.a;
    normalsY[k] = line.b;
    lineOffsets[k] = line.c;
  }
  return FitSimilarityAnisotropic(modelPoints, targetPoints, normalsX, normalsY, weights, ranges.scaleMin,
                                  ranges.scaleMax, ranges.angleLo, ranges.angleHi, scale, angle, x, y, &matrix);
}

// Estimates the direction from the sum of the points after the centre less the sum of those before
// it, and turns it by 90 degrees into the normal. With too few points, or when the whole chain is
// asked for, the chord between the ends is used.
CTargetLine CEdgePoseFitter::LocalTargetLine(const CEdgeChain& chain, std::int64_t i, std::int64_t h) {
  const std::int64_t m = chain.GetPointCount();
  CTargetLine line;
  if (m <= 0) return line;
  const CPoint2D* p = chain.points.GetData();
  if (i < 0) i = 0;
  if (i > m - 1) i = m - 1;
  if (m >= 3 && h != kAllCorrespondences) {
    // The cap keeps the window of 2 * half + 1 points within the chain: 4 points allow a
    // half-width of 1, whatever h asks for.
    const std::int64_t half = h < (m - 1) / 2 ? h : (m - 1) / 2;
    std::int64_t centre = i;
    const bool closed = chain.closed == 1;
    if (!closed && (i - half < 0 || i + half > m - 1)) {
      // An open chain's window is moved inside it.
      centre = i < half ? half : (i > m - 1 - half ? m - 1 - half : i);
    }
    double sMinusX = 0.0;
    double sMinusY = 0.0;
    double sPlusX = 0.0;
    double sPlusY = 0.0;
    for (std::int64_t j = 1; j <= half; ++j) {
      std::int64_t before = centre - j;
      std::int64_t after = centre + j;
      if (closed) {
        // The remainder of a negative number is negative in C++, so m is added before the second
        // one: -1 in a chain of 10 becomes 9.
        before = ((before % m) + m) % m;
        after = ((after % m) + m) % m;
      }
      sMinusX += p[before].x;
      sMinusY += p[before].y;
      sPlusX += p[after].x;
      sPlusY += p[after].y;
    }
    // Dividing the sums by half is unnecessary because the normal is scaled to length 1: before
    // (0, 0) and after (2, 0) give (0, 2), then (0, 1).
    line.a = sMinusY - sPlusY;
    line.b = sPlusX - sMinusX;
    const double length = std::sqrt(line.a * line.a + line.b * line.b);
    // Equal sums give no direction; the zero normal is returned before the division.
    if (length == 0.0) {
      line.c = 0.0;
      return line;
    }
    line.a /= length;
    line.b /= length;
    // The offset uses point i itself, not the centre, so a moved window changes the direction but
    // not the point the line goes through.
    line.c = -(line.a * p[i].x + line.b * p[i].y);
    return line;
  }
  // The chord of the whole chain.
  const CPoint2D& first = p[0];
  const CPoint2D& last = p[m - 1];
  double a = first.y - last.y;
  double b = last.x - first.x;
  const double length = std::sqrt(a * a + b * b);
  // A single point, or ends that coincide, has a zero chord; the factor 1 avoids the division and
  // leaves a zero normal.
  const double factor = length == 0.0 ? 1.0 : 1.0 / length;
  a *= factor;
  b *= factor;
  line.a = a;
  line.b = b;
  line.c = -(a * first.x + b * first.y);
  return line;
}

// ---- The position constraint ----------------------------------------------------------------

bool CEdgePoseFitter::ConstrainReference(const CPoseFitRanges& ranges) {
  const double ls = settings->GetWorkingScale();
  const double p = settings->GetCalibratedPixelScale();
  const double ox = settings->GetWorldOriginX();
  const double oy = settings->GetWorldOriginY();

  // The reference point at the level.
  CPoint2D r{model->GetReferenceX(), model->GetReferenceY()};
  // A calibrated model's points are scaled world units plus an offset, so its reference goes
  // through the same conversion before it is taken to the level.
  if (model->IsCalibrated()) {
    CPoint2D w = r;
    model->ConvertPoint(zor::kPixelToWorld, r.x, r.y, &w.x, &w.y);
    const CModelFindValues& values = model->FindValues();
    r = CPoint2D{w.x * p + values.calibrationOffsetX, w.y * p + values.calibrationOffsetY};
  }
  r = CPoint2D{ToLevel(r.x, ls), ToLevel(r.y, ls)};
  const CPoseRows rows = CPoseRows::FromMatrix(matrix);
  const CPoint2D t = rows.Apply(r);

  // The box and the image in one frame: level pixels, or target pixels through the calibration
  // (the target was prepared from world units w as p w + o).
  const zor::ZorId calibration = settings->GetCalibrationCarrier();
  double x1 = ranges.boxX1;
  double x2 = ranges.boxX2;
  double y1 = ranges.boxY1;
  double y2 = ranges.boxY2;
  CPoint2D inBox = t;
  if (calibration == 0) {
    x1 = ToLevel(x1, ls);
    x2 = ToLevel(x2, ls);
    y1 = ToLevel(y1, ls);
    y2 = ToLevel(y2, ls);
  } else {
    // Undoes the target's preparation: with p = 10 and ox = 5, a full-resolution coordinate of 25
    // is world 2. The move back below applies the same steps in reverse order.
    const double wx = (FromLevel(t.x, ls) - ox) / p;
    const double wy = (FromLevel(t.y, ls) - oy) / p;
    if (!zor::ConvertPoint(calibration, zor::kWorldToPixel, wx, wy, &inBox.x, &inBox.y)) return false;
  }
  const CPoint2D clamped{Clamp(inBox.x, x1 + kBoxMargin, x2 - kBoxMargin),
                         Clamp(inBox.y, y1 + kBoxMargin, y2 - kBoxMargin)};
  if (clamped.x == inBox.x && clamped.y == inBox.y) return true;

  CPoint2D moved = clamped;
  if (calibration != 0) {
    // Starting from the unconvertible mark makes a failed conversion visible in w, whether or not
    // the call writes to it.
    CPoint2D w{zor::kUnconvertible, zor::kUnconvertible};
    zor::ConvertPoint(calibration, zor::kPixelToWorld | zor::kConvertUnconvertibleMax, clamped.x, clamped.y, &w.x,
                      &w.y);
    if (w.x == zor::kUnconvertible || w.y == zor::kUnconvertible) return false;
    moved = CPoint2D{ToLevel(p * w.x + ox, ls), ToLevel(p * w.y + oy, ls)};
  }

  // The pivot: the image of the model point farthest from the reference (the first on a tie).
  if (modelPoints.IsEmpty()) return false;
  // The farthest point gives the longest lever, so the needed shift of the reference costs the
  // smallest turn and scale change.
  std::int64_t far = 0;
  double farthest = -1.0;
  for (std::int64_t k = 0; k < modelPoints.GetSize(); ++k) {
    const double dx = modelPoints[k].x - r.x;
    const double dy = modelPoints[k].y - r.y;
    const double d = dx * dx + dy * dy;
    if (d > farthest) {
      farthest = d;
      far = k;
    }
  }
  const CPoint2D pivot = rows.Apply(modelPoints[far]);
  const double d0x = t.x - pivot.x;
  const double d0y = t.y - pivot.y;
  const double d1x = moved.x - pivot.x;
  const double d1y = moved.y - pivot.y;
  const double length0 = std::sqrt(d0x * d0x + d0y * d0y);
  // The pivot's image on the reference's: no turn or scale about it moves the reference.
  if (length0 == 0.0) return false;
  const double length1 = std::sqrt(d1x * d1x + d1y * d1y);
  // From the pivot, (100, 0) moved to (100, 10) gives f = 1.005 and a turn of 0.0997 radians.
  double f = length1 / length0;
  const double turn = std::atan2(d0x * d1y - d0y * d1x, d0x * d1x + d0y * d1y);

  // The angle: a turn that would leave the range stops at its nearer end, and the scale keeps
  // only the part of the move that the applied turn makes. A range of a whole turn holds every
  // angle.
  const double lo = ranges.angleLo;
  const double width = WrapPositive(ranges.angleHi - lo);
  double applied = turn;
  if (ranges.angleHi - lo < kTwoPi) {
    const double turned = WrapPositive(angle + turn - lo);
    // The turn is cut only if the angle was inside the range before; an angle already outside is
    // not forced in here.
    if (WrapPositive(angle - lo) <= width && turned > width) {
      // Outside the range lies a gap of 2 pi - width. For a width of 40 degrees its half is 160: a
      // turned value of 50 is 10 past the upper end and stops there, while 350 is 310 past it and
      // so nearer the lower end.
      const double end = (kTwoPi - width) / 2.0 < turned - width ? lo : ranges.angleHi;
      applied = end - angle;
      // The cosine projects the move onto the direction actually reached: with 60 degrees of the
      // turn left over, the factor is halved.
      f = std::fabs(std::cos(turn - applied)) * length1 / length0;
    }
  }
  angle += applied;
  if (ranges.scaleMin <= scale && scale <= ranges.scaleMax) scale = Clamp(scale * f, ranges.scaleMin, ranges.scaleMax);

  // The translation turned and scaled about the pivot.
  const double c = std::cos(applied);
  const double s = std::sin(applied);
  const double ux = x - pivot.x;
  const double uy = y - pivot.y;
  x = pivot.x + f * (c * ux - s * uy);
  y = pivot.y + f * (s * ux + c * uy);
  WritePoseMatrix(matrix, scale, angle, x, y);
  return true;
}

// ---- The angle recovery ---------------------------------------------------------------------

void CEdgePoseFitter::RecoverAngleRange(double lo, double hi, double step) {
  // The step divides a whole turn below, so zero, infinite and NaN steps are refused.
  if (fitMode != kFitModeFine || model == nullptr || owner == nullptr || !(step != 0.0) || !std::isfinite(step)) {
    return;
  }
  const double width = WrapPositive(hi - lo);
  const double offset = WrapPositiveTurn(angle - lo);
  const double end = (kTwoPi - width) / 2.0 < offset - width ? lo : hi;
  const double size = std::fabs(step);
  const double signedStep = end <= angle ? -size : size;

  const CPoseFitRanges ranges = ComputeRanges();
  double cx = x;
  double cy = y;
  double ca = angle;
  double cs = scale;
  double correlation = solverValue;
  recoveryMatrix = matrix;
  double fixed = angle;
  // A whole turn of steps and two more reach any end; past that the end is out of reach.
  const auto rounds = static_cast<std::int64_t>(std::ceil(kTwoPi / size)) + 2;
  bool reached = false;
  for (std::int64_t round = 0; round < rounds; ++round) {
    if (!owner->PrepareFitStep(ca, recoveryMatrix, modelPoints, targetPoints)) return;
    // Distances are taken upwards from the end. Coming down from 42 degrees to an end of 30 by 5,
    // the angle is held at 37, then 32, then exactly 30. Coming from below, the distance wraps to
    // nearly a whole turn, so full steps go on until the end is reached or passed.
    if (WrapPositiveTurn(ca - end) > size) {
      fixed += signedStep;
    } else {
      fixed = end;
    }
    // Equal lower and upper angle limits hold the angle at fixed while the other values are
    // solved.
    FitSimilarityTransform(modelPoints, targetPoints, CPoint2D{0.0, 0.0}, ranges.scaleMin, ranges.scaleMax, fixed,
                           fixed, &cx, &cy, &ca, &cs, &correlation, &recoveryMatrix, nullptr);
    // The slack accepts an angle placed on the end that rounding leaves a hair outside.
    if (IsAngleWithinRange(*model, ca, kRecoverySlack)) {
      reached = true;
      break;
    }
  }
  if (!reached) return;
  x = cx;
  y = cy;
  angle = ca;
  scale = cs;
  solverValue = correlation;
  matrix = recoveryMatrix;
}
