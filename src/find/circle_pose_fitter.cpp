/*
 * Fits a circle to collected edge points and turns the accepted circle into a pose. The
 * constructor brings the model's centre and radius to the working scale, where the fitting is
 * done. Three circles carry the state: the current one, the saved one that convergence is measured
 * against, and the accepted one. A fitted circle says nothing about rotation, so the angle comes
 * from the model's settings. ApplyAccepted first lets PlaceReference move the accepted circle into
 * the permitted scale, angle and position, then writes the pose from it.
 */
#include "find/circle_pose_fitter.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "find/angle_range.h"
#include "models/geo_model.h"
#include "models/synthetic_models.h"
#include "zor/calibration.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDefaultRadius = 100.0;
constexpr std::int64_t kMinimumSamples = 5;
constexpr std::int64_t kRunAllAccuracy = 3;
constexpr std::int64_t kReverseTurn = 128;

// Coordinates scale about the outer edge of the first pixel, half a pixel before its centre, while
// lengths are simply multiplied by ls. At ls 0.5 the coordinate 3 becomes 1.25, and FromLevel
// takes 1.25 back to 3.
double ToLevel(double v, double ls) { return (v + 0.5) * ls - 0.5; }
double FromLevel(double v, double ls) { return (v + 0.5) / ls - 0.5; }
double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The similarity of angle a and scale s that maps `from` onto `to`.
void WriteSimilarity(CMatrix& m, double a, double s, const CPoint2D& from, const CPoint2D& to) {
  const double c = s * std::cos(a);
  const double sn = s * std::sin(a);
  // A matrix that already has the right shape is reused without resizing.
  if (m.Rows() != 3 || m.Columns() != 3) m.Resize(3, 3, false);
  double* r0 = m.Row(0);
  double* r1 = m.Row(1);
  double* r2 = m.Row(2);
  r0[0] = c;
  r0[1] = -sn;
  // The translation is what remains after turning and scaling the source point. With angle 0,
  // scale 2, from (10, 5) and to (30, 40), it is (10, 30).
  r0[2] = to.x - (c * from.x - sn * from.y);
  r1[0] = sn;
  r1[1] = c;
  r1[2] = to.y - (sn * from.x + c * from.y);
  r2[0] = 0.0;
  r2[1] = 0.0;
  r2[2] = 1.0;
}

CPoint2D Apply(const CMatrix& m, const CPoint2D& p) {
  // Reads the top two rows only, so the last row must be 0, 0, 1.
  const double* r0 = m.Row(0);
  const double* r1 = m.Row(1);
  return CPoint2D{r0[0] * p.x + r0[1] * p.y + r0[2], r1[0] * p.x + r1[1] * p.y + r1[2]};
}

std::int64_t SamplesFor(double radius, double factor) {
  // The spacing along the circle is 2 / factor whatever the radius: 8 pixels at 0.25 and 4 at 0.5.
  // A radius of 100 gives 78 and 157 samples.
  const double n = std::trunc(radius * kPi * factor);
  // The negated test also sends a NaN to the minimum, before the conversion to an integer.
  if (!(n >= static_cast<double>(kMinimumSamples))) return kMinimumSamples;
  return static_cast<std::int64_t>(n);
}

}  // namespace

// The working values of one PlaceReference call. The full-resolution box is filled first and is
// enough for InFullBox; the level box and the reference are set only when the circle has to be
// moved.
struct CCirclePoseFitter::CPlacementFrame {
  double ls = 1.0;
  // The position box at full resolution and at the level.
  double fullX1 = 0.0, fullX2 = 0.0, fullY1 = 0.0, fullY2 = 0.0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  CPoint2D reference{0.0, 0.0};  // at the level
  CPoint2D modelCentre{0.0, 0.0};
  CPoint2D centre{0.0, 0.0};  // the accepted centre

  bool InFullBox(const CPoint2D& p) const {
    return fullX1 <= p.x && p.x <= fullX2 && fullY1 <= p.y && p.y <= fullY2;
  }
};

CCirclePoseFitter::CCirclePoseFitter(CGeoSearchSettings* settingsIn, CCandidateEvaluator* ownerIn,
                                     CGeoModel* modelIn)
    : CShapePoseFitter(settingsIn, ownerIn, modelIn) {
  // The value that FitShape also takes as the sign of a failed fit.
  fit.residual = DBL_MAX;
  double cx = 0.0;
  double cy = 0.0;
  double radius = kDefaultRadius;
  // The cast gives null for a null model as well as for another model type; both keep the default
  // radius and a centre at the origin.
  if (const auto* circle = dynamic_cast<const CGeoCircleModel*>(model); circle != nullptr) {
    cx = circle->GetCentreX();
    cy = circle->GetCentreY();
    radius = circle->GetRadius();
    foreground = circle->GetShapePolarity();
  }
  polarityTurn = foreground == kReverseForeground ? kReverseTurn : 0;
  if (model == nullptr) return;
  const bool calibrated = model->IsCalibrated();
  const double pixelScale =
      calibrated ? (settings != nullptr ? settings->GetCalibratedPixelScale() : 1.0) : model->GetPixelScale();
  // One factor takes the model's own units to full-resolution pixels, for the centre and the
  // radius alike.
  const double k = model->GetReferenceScale() * pixelScale;
  cx *= k;
  cy *= k;
  radius *= k;
  if (calibrated) {
    // The offset is added after the scaling because it must not be multiplied by k.
    cx += model->FindValues().calibrationOffsetX;
    cy += model->FindValues().calibrationOffsetY;
  }
  const double ls = settings != nullptr ? settings->GetWorkingScale() : 1.0;
  if (ls != 1.0) {
    // The radius is a length and takes the plain factor, while the centre needs the half-pixel
    // shift. At ls 0.5 a radius of 20 becomes 10 and a centre at 50 becomes 24.75.
    radius *= ls;
    cx = ToLevel(cx, ls);
    cy = ToLevel(cy, ls);
  }
  modelX = cx;
  modelY = cy;
  modelRadius = radius;
}

// Loose limits and sparse samples for the coarse fit. The thresholds are in pixels at the working
// scale, the unit of the circles HasConverged compares.
void CCirclePoseFitter::SetCoarseFitParameters() {
  thresholdX = 0.5;
  thresholdY = 0.5;
  thresholdRadius = 0.5;
  maxIterations = 15;
  runAllIterations = 0;
  sampleCount = SamplesFor(modelRadius, 0.25);
}

void CCirclePoseFitter::SetFineFitParameters() {
  thresholdX = 0.02;
  thresholdY = 0.02;
  thresholdRadius = 0.02;
  maxIterations = 10;
  // Without settings the flag stays 0.
  runAllIterations = settings != nullptr && settings->GetAccuracy() == kRunAllAccuracy ? 1 : 0;
  sampleCount = SamplesFor(modelRadius, 0.5);
}

// ---- The steps --------------------------------------------------------------------------------

void CCirclePoseFitter::SampleModel() {
  const std::int64_t n = sampleCount;
  // The samples depend only on the count and the model circle, so an equal count means they can be
  // kept. A radius of 3, for example, gives 5 samples for both the coarse and the fine fit.
  if (samplePoints.GetSize() == n) return;
  samplePoints.SetSize(n, true, false);
  sampleCodes.SetSize(n, true, false);
  const double step = kTwoPi / static_cast<double>(n);
  double theta = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    samplePoints[i] = CPoint2D{modelX + modelRadius * std::cos(theta), modelY + modelRadius * std::sin(theta)};
    // The codes count angles in the opposite sense to theta, so a quarter turn is coded as three
    // quarters. Adding a full turn keeps the value from being negative before it is scaled.
    double w = -theta;
    if (w < 0.0) w += kTwoPi;
    const auto code = static_cast<std::int64_t>(std::trunc(w * kCodesPerRadian));
    // The mask keeps the code below kDirectionCodes.
    sampleCodes[i] = static_cast<std::uint8_t>(code & (kDirectionCodes - 1));
    theta += step;
  }
}

// Maps the centre and the rim point at angle 0, and takes their distance as the radius, so the
// scale need not be extracted from the matrix. A model radius of 50 under scale 1.2 gives 60.
void CCirclePoseFitter::InitFromMatrix(const CPoseMatrix& m) {
  const CPoseRows rows = CPoseRows::FromMatrix(m);
  const CPoint2D c = rows.Apply(CPoint2D{modelX, modelY});
  const CPoint2D e = rows.Apply(CPoint2D{modelX + modelRadius, modelY});
  currentX = c.x;
  currentY = c.y;
  currentRadius = std::hypot(e.x - c.x, e.y - c.y);
}

// Reads what FitShape left in the fit object, so it belongs after a fit that succeeded.
void CCirclePoseFitter::TakeFit() {
  currentX = fit.centre.x;
  currentY = fit.centre.y;
  currentRadius = fit.radius;
}

void CCirclePoseFitter::SaveAccepted() {
  acceptedX = currentX;
  acceptedY = currentY;
  acceptedRadius = currentRadius;
  // This is the rotation relative to the reference angle, the form the range checks expect.
  // PlaceReference may still change it.
  acceptedAngle = model != nullptr ? model->GetSearchAngle() - model->GetReferenceAngle() : 0.0;
}

// The copy has to be made before TakeFit replaces the current circle; made afterwards, every
// difference in HasConverged would be 0.
void CCirclePoseFitter::SaveCurrent() {
  savedX = currentX;
  savedY = currentY;
  savedRadius = currentRadius;
}

bool CCirclePoseFitter::FitShape() {
  // Fewer than three points do not determine a circle.
  if (collectedPoints.GetSize() < 3 || model == nullptr) return false;
  // The radius bounds of the model's scale range, Z_SCALE included.
  const double nominal = model->GetNominalScale();
  // The limits go into the fit as radii. A model radius of 50 with nominal scale 1 and factors 0.8
  // and 1.25 allows 40 to 62.5.
  const double smallest = modelRadius * nominal * model->GetScaleMinFactor();
  const double largest = modelRadius * nominal * model->GetScaleMaxFactor();
  // The whole list, step 1, no constraint points.
  return fit.FitArcToChainRange(collectedPoints, 1.0, 0, -1, 1, nullptr, smallest, largest) != DBL_MAX;
}

bool CCirclePoseFitter::HasConverged() {
  // All three changes must be strictly below their thresholds; a NaN in any of them counts as not
  // converged.
  return std::fabs(currentX - savedX) < thresholdX && std::fabs(currentY - savedY) < thresholdY &&
         std::fabs(currentRadius - savedRadius) < thresholdRadius;
}

bool CCirclePoseFitter::IsScaleInRange() {
  if (model == nullptr) return false;
  // The ratio to the model radius is the scale. The limits here carry slack factors, whereas
  // PlaceReference clamps to the bare limits.
  const double ratio = currentRadius / modelRadius;
  const double nominal = model->GetNominalScale();
  return nominal * model->GetScaleMinFactor() * kScaleSlackBelow <= ratio &&
         ratio <= nominal * model->GetScaleMaxFactor() * kScaleSlackAbove;
}

void CCirclePoseFitter::ApplyAccepted() {
  aspect = 1.0;
  // Must come first: it can change the accepted radius, angle and centre, which everything below
  // reads.
  PlaceReference();
  angle = acceptedAngle;
  const double s = acceptedRadius / modelRadius;
  scale = s;
  WriteSimilarity(matrix, angle, s, CPoint2D{modelX, modelY}, CPoint2D{acceptedX, acceptedY});
  // Without a model the matrix, angle and scale are set, but x and y keep their former values.
  if (model == nullptr) return;
  const CPoint2D p = Apply(matrix, CPoint2D{model->GetReferenceX(), model->GetReferenceY()});
  x = p.x;
  y = p.y;
}

// ---- Reference placement ----------------------------------------------------------------------

CPoint2D CCirclePoseFitter::ReferencePosition(const CMatrix& m) const {
  // Carries the model's reference point through the pose: to the working scale, through m, back to
  // full resolution and, with a calibration, on to target pixels. The settings and the model must
  // exist, which PlaceReference checks before calling.
  const double ls = settings->GetWorkingScale();
  const double p = settings->GetCalibratedPixelScale();
  CPoint2D r{model->GetReferenceX(), model->GetReferenceY()};
  if (model->IsCalibrated()) {
    r = CPoint2D{r.x * p + model->FindValues().calibrationOffsetX, r.y * p + model->FindValues().calibrationOffsetY};
  }
  r = CPoint2D{ToLevel(r.x, ls), ToLevel(r.y, ls)};
  if (!model->IsCalibrated()) {
    const double factor = model->GetReferenceScale() / model->GetNominalScale();
    r = CPoint2D{r.x * factor, r.y * factor};
  }
  CPoint2D t = Apply(m, r);
  t = CPoint2D{FromLevel(t.x, ls), FromLevel(t.y, ls)};
  const zor::ZorId calibration = settings->GetCalibrationCarrier();
  if (calibration != 0) {
    // Undoes p w + o to recover world units. With p 2 and origin 10, the coordinate 50 is 20 in
    // the world.
    const double wx = (t.x - settings->GetWorldOriginX()) / p;
    const double wy = (t.y - settings->GetWorldOriginY()) / p;
    if (!zor::ConvertPoint(calibration, zor::kWorldToPixel | zor::kConvertUnconvertibleMax, wx, wy, &t.x,
                           &t.y)) {
      // DBL_MAX marks a position that cannot be converted; callers must test for it before using
      // the point.
      t = CPoint2D{DBL_MAX, DBL_MAX};
    }
  }
  return t;
}

double CCirclePoseFitter::AngleIntoRange(double t) const {
  const double reference = model->GetReferenceAngle();
  // Here t includes the reference angle, while the range check wants the angle relative to it. The
  // result includes it as well.
  if (IsAngleWithinRange(*model, t - reference, 0.0)) return t;
  // The nearer of the two ends, by the distance around the circle; the positive end on a tie.
  const double negativeEnd = WrapAngleOnce(model->GetSearchAngle() - model->GetAngleDeltaNegative());
  const double positiveEnd = WrapAngleOnce(model->GetSearchAngle() + model->GetAngleDeltaPositive());
  // The remainder lies within half a turn either way, so ends across the zero angle compare
  // correctly. From 6.2 to an end at 0.1 the distance is about 0.18, not 6.1.
  const double toNegative = std::fabs(std::remainder(t - negativeEnd, kTwoPi));
  const double toPositive = std::fabs(std::remainder(t - positiveEnd, kTwoPi));
  return toPositive <= toNegative ? positiveEnd : negativeEnd;
}

void CCirclePoseFitter::PlaceOnBox(const CPlacementFrame& frame, double rho, CPoint2D& point, double& t) const {
  // Seeks a place for the reference point on the box outline. At this scale it lies rho from the
  // centre, so the candidates are the crossings of the box sides with that circle. The first
  // crossing with a permitted angle wins, then the first crossing at all with its angle brought
  // into range, and last a point of the outline itself.
  const CPoint2D& c = frame.centre;
  const double beta =
      std::atan2(frame.reference.y - frame.modelCentre.y, frame.reference.x - frame.modelCentre.x);
  const double reference = model->GetReferenceAngle();
  bool recorded = false;
  CPoint2D firstPoint{0.0, 0.0};
  double firstAngle = 0.0;

  // The four sides x = X1, x = X2, y = Y1, y = Y2; on the first two the point with the larger y
  // comes first, on the others the one with the smaller x.
  struct CSide {
    double a, b, c;
    bool vertical;
  };
  const CSide sides[4] = {{1.0, 0.0, frame.x1, true},
                          {1.0, 0.0, frame.x2, true},
                          {0.0, 1.0, frame.y1, false},
                          {0.0, 1.0, frame.y2, false}};
  for (const CSide& side : sides) {
    CPoint2D hits[2] = {{0.0, 0.0}, {0.0, 0.0}};
    const int count = IntersectLineCircle(side.a, side.b, side.c, c, rho, hits[0], hits[1], true);
    if (count == 2) {
      // The order matters because the search stops at the first hit that qualifies and remembers
      // the first one inside the box as a fallback.
      const bool swap = side.vertical ? hits[1].y > hits[0].y : hits[1].x < hits[0].x;
      if (swap) {
        const CPoint2D h = hits[0];
        hits[0] = hits[1];
        hits[1] = h;
      }
    }
    for (int k = 0; k < count; ++k) {
      const CPoint2D& hit = hits[k];
      // The sides are intersected as endless lines, so hits beyond the corners have to be dropped
      // here.
      if (!frame.InFullBox(CPoint2D{FromLevel(hit.x, frame.ls), FromLevel(hit.y, frame.ls)})) continue;
      // Beta is the reference point's direction in the unturned model, so subtracting it leaves
      // the rotation. A hit at 1.0 with beta 0.3 means a turn of 0.7.
      const double angleHere = std::atan2(hit.y - c.y, hit.x - c.x) - beta;
      if (!recorded) {
        recorded = true;
        firstPoint = hit;
        firstAngle = angleHere;
      }
      if (IsAngleWithinRange(*model, angleHere - reference, 0.0)) {
        point = hit;
        t = angleHere;
        return;
      }
    }
  }

  if (recorded) {
    point = firstPoint;
    t = AngleIntoRange(firstAngle);
    return;
  }
  // The outline point nearest to the circle: per side the projection of the centre clamped to it.
  const CPoint2D corners[5] = {
      {frame.x1, frame.y1}, {frame.x2, frame.y1}, {frame.x2, frame.y2}, {frame.x1, frame.y2}, {frame.x1, frame.y1}};
  double best = DBL_MAX;
  CPoint2D nearest = corners[0];
  for (int k = 0; k < 4; ++k) {
    const CPoint2D& a = corners[k];
    const CPoint2D& b = corners[k + 1];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // The fraction along the side, held to its ends. On a side from (0, 0) to (10, 0), a centre at
    // (4, 7) gives 0.4, and one at (14, 7) gives 1.4, cut to 1. A side of no length uses its first
    // corner.
    const double u = length2 > 0.0 ? Clamp(((c.x - a.x) * dx + (c.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    const CPoint2D onSide{a.x + u * dx, a.y + u * dy};
    const double gap = std::hypot(c.x - onSide.x, c.y - onSide.y) - rho;
    if (gap < best) {
      best = gap;
      nearest = onSide;
    }
  }
  point = nearest;
  t = AngleIntoRange(std::atan2(nearest.y - c.y, nearest.x - c.x) - beta);
}

bool CCirclePoseFitter::PlaceThroughCalibration(const CPlacementFrame& frame, const CMatrix& m,
                                                CPoint2D& point) const {
  // Clamps the reference position to the box in target pixels, where the box is defined, then
  // converts it back for the pose. False means the clamped point has no world position.
  const CPoint2D position = ReferencePosition(m);
  // Used when the reference position cannot be converted: the corner with the box's second limits.
  CPoint2D level{frame.x2, frame.y2};
  if (position.x != DBL_MAX && position.y != DBL_MAX) {
    level = CPoint2D{Clamp(ToLevel(position.x, frame.ls), frame.x1, frame.x2),
                     Clamp(ToLevel(position.y, frame.ls), frame.y1, frame.y2)};
  }
  // Back into the pose frame: target pixels to world units, then the target preparation's p w + o.
  CPoint2D w{zor::kUnconvertible, zor::kUnconvertible};
  // Failure is read from the coordinates rather than from the return value, which is why both
  // start out as unconvertible.
  zor::ConvertPoint(settings->GetCalibrationCarrier(), zor::kPixelToWorld | zor::kConvertUnconvertibleMax,
                    FromLevel(level.x, frame.ls), FromLevel(level.y, frame.ls), &w.x, &w.y);
  if (w.x == zor::kUnconvertible || w.y == zor::kUnconvertible) return false;
  const double p = settings->GetCalibratedPixelScale();
  // The inverse of the step in ReferencePosition: with p 2 and origin 10, the world value 20
  // returns to 50.
  point = CPoint2D{ToLevel(p * w.x + settings->GetWorldOriginX(), frame.ls),
                   ToLevel(p * w.y + settings->GetWorldOriginY(), frame.ls)};
  return true;
}

void CCirclePoseFitter::PlaceReference() {
  // Without a model or settings the accepted circle stays as it is.
  if (model == nullptr || settings == nullptr) return;
  const double nominal = model->GetNominalScale();
  const double minFactor = model->GetScaleMinFactor();
  const double maxFactor = model->GetScaleMaxFactor();

  // The radius into the scale range.
  const double s0 = acceptedRadius / modelRadius;
  // The radius is settled first because the scale drawn from it enters every later step. With a
  // model radius of 50, nominal scale 1 and a largest factor of 1.2, an accepted radius of 65
  // becomes 60.
  if (s0 < nominal * minFactor || s0 > nominal * maxFactor) {
    acceptedRadius = modelRadius * nominal * (s0 > nominal * maxFactor ? maxFactor : minFactor);
  }
  const double s = acceptedRadius / modelRadius;

  CPlacementFrame frame;
  frame.ls = settings->GetWorkingScale();
  frame.modelCentre = CPoint2D{modelX, modelY};
  frame.centre = CPoint2D{acceptedX, acceptedY};
  const CModelFindValues& values = model->FindValues();
  frame.fullX1 = model->GetSearchMinX() - values.positionBoxOffsetX;
  frame.fullX2 = model->GetSearchMaxX() - values.positionBoxOffsetX;
  frame.fullY1 = model->GetSearchMinY() - values.positionBoxOffsetY;
  frame.fullY2 = model->GetSearchMaxY() - values.positionBoxOffsetY;

  CMatrix& m = placement;
  WriteSimilarity(m, acceptedAngle, s, frame.modelCentre, frame.centre);
  // Nothing more is changed when both the angle and the reference position are already permitted.
  // A position that cannot be converted counts as not permitted.
  if (IsAngleWithinRange(*model, acceptedAngle, 0.0)) {
    const CPoint2D position = ReferencePosition(m);
    if (position.x != DBL_MAX && position.y != DBL_MAX && frame.InFullBox(position)) return;
  }

  frame.reference = CPoint2D{model->GetReferenceX(), model->GetReferenceY()};
  if (frame.ls != 1.0) frame.reference = CPoint2D{ToLevel(frame.reference.x, frame.ls), ToLevel(frame.reference.y, frame.ls)};
  // The distance from centre to reference grows with the scale: 30 in the model is 36 at scale
  // 1.2.
  const double rho =
      std::hypot(frame.reference.x - frame.modelCentre.x, frame.reference.y - frame.modelCentre.y) * s;
  frame.x1 = ToLevel(frame.fullX1, frame.ls);
  frame.x2 = ToLevel(frame.fullX2, frame.ls);
  frame.y1 = ToLevel(frame.fullY1, frame.ls);
  frame.y2 = ToLevel(frame.fullY2, frame.ls);

  const double reference = model->GetReferenceAngle();
  CPoint2D point{0.0, 0.0};
  double a = acceptedAngle;
  // Without a calibration the box sides are straight in the pose frame and can be intersected
  // directly; otherwise the point has to pass through the calibration.
  if (settings->GetCalibrationCarrier() == 0) {
    double t = 0.0;
    PlaceOnBox(frame, rho, point, t);
    a = t - reference;
  } else {
    // An unconvertible point keeps the accepted angle and centre.
    if (!PlaceThroughCalibration(frame, m, point)) return;
    // AngleIntoRange works with the reference angle included, so it is added before the call and
    // taken off after.
    a = AngleIntoRange(acceptedAngle + reference) - reference;
  }
  // The pose is rebuilt to put the reference exactly on the chosen point. The centre is then read
  // back from it, so the matrix ApplyAccepted writes from the accepted values describes the same
  // placement.
  WriteSimilarity(m, a, s, frame.reference, point);
  acceptedAngle = a;
  const CPoint2D centre = Apply(m, frame.modelCentre);
  acceptedX = centre.x;
  acceptedY = centre.y;
}
