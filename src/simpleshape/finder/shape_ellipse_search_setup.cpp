/*
 * Adapts the circle's search setup to ellipses. The model limits start from the circle's values
 * and gain a ratio range and an orientation range in image axes, while the graph's length and turn
 * limits are computed here from the radius range and the largest axis ratio. The member ratioMax
 * has to be set before the tolerances are computed.
 */
#include "simpleshape/finder/shape_ellipse_search_setup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/sentinel_values.h"
#include "simpleshape/shape_models.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kHalfRootHalf = 0.35355339059327373;
constexpr double kSegmentRootHalf = 1.2727922061357855;
// An arc may run 1.2 turns: 2.4 pi.
constexpr double kArcLengthPerRadius = 7.5398223686155035;
constexpr double kOpenFactor = -1.0;
constexpr double kNominal = 8216.0;

}  // namespace

double ImageAngleOf(double degrees) noexcept {
  // The sense of rotation is reversed and the result stays within half a turn: 90 degrees gives
  // -pi/2 and 270 gives pi/2.
  return (degrees > 180.0 ? 360.0 - degrees : -degrees) * kRadiansPerDegree;
}

bool CShapeEllipseSearchSetup::IsInvalidatedBy(std::int64_t controlType, double oldValue, double newValue) {
  if (CShapeSearchSetup::IsInvalidatedBy(controlType, oldValue, newValue)) return true;
  switch (controlType) {
    // The orientation range and the aspect-ratio range.
    case 512: case 1024: case 2048:
    case 2219: case 2220: case 2221:
      return true;
    default:
      return false;
  }
}

void CShapeEllipseSearchSetup::ReadContextSwitches(CShapeContextBase*) { scaleRangeSwitch = 1; }

void CShapeEllipseSearchSetup::FillModelLimits(CShapeModel& model, CShapeModelLimits* limits) const {
  // The position box, the reference and the semi-major axis range as for a circle of the width.
  CShapeSearchSetup::FillModelLimits(model, limits);
  if (model.GetModelType() != kShapeModelEllipse) return;
  const auto& ellipse = static_cast<const CShapeEllipseModel&>(model);
  const double s = model.Scale();
  const double w = model.GetWidth();
  const double h = model.GetHeight();
  limits->flag = ellipse.AspectRatioConstraint() == kEnableSetting ? 1 : 0;

  double nominal = 1.0;
  if (ellipse.AspectRatio() != kNominal) {
    // Width 200, height 100 and an aspect ratio of 1 give a nominal ratio of 2. Values below 1 are
    // raised to 1, because a ratio here is major over minor axis.
    nominal = ellipse.AspectRatio() * (s * w) / (s * h);
    if (nominal < 1.0) nominal = 1.0;
  }
  limits->ratioMax = ellipse.AspectRatioMaxFactor() == kOpenFactor ? kOpen : nominal * ellipse.AspectRatioMaxFactor();
  const double minimum = nominal * ellipse.AspectRatioMinFactor();
  limits->ratioMin = ellipse.AspectRatioMinFactor() != kNominal && minimum >= 1.0 ? minimum : 1.0;

  const double reference = ImageAngleOf(model.ReferenceAngle());
  // The image angle has the opposite sign, so the negative delta makes the upper end. Angle 30
  // with deltas 10 down and 20 up, reference 0, gives -50 to -20 degrees.
  const double hi = ImageAngleOf(ellipse.Angle()) - ImageAngleOf(ellipse.AngleDeltaNeg()) - reference;
  const double lo = ImageAngleOf(ellipse.Angle()) + ImageAngleOf(ellipse.AngleDeltaPos()) - reference;
  double mid = (lo + hi) / 2.0;
  const double half = hi - mid;
  if (mid > kPi) mid -= kTwoPi;
  if (mid < -kPi) mid += kTwoPi;
  limits->angleMin = mid - half;
  limits->angleMax = mid + half;
}

void CShapeEllipseSearchSetup::ComputeTolerances(double largestSagitta, double radiusMin, double radiusMax) {
  turnMin = 0.0;
  arcLengthMax = kOpen;
  segmentLengthMax = kOpen;
  if (radiusMax != kOpen) {
    // The sagitta term is held between two multiples of the radius. For radius 100 a sagitta of 20
    // gives 80, while one of 5 gives 20 and is raised to about 35.4.
    segmentLengthMax = std::max(kHalfRootHalf * radiusMax,
                                std::min(0.04 * largestSagitta * radiusMax, kSegmentRootHalf * radiusMax));
    arcLengthMax = kArcLengthPerRadius * radiusMax;
  }
  arcLengthMin = 0.4 * radiusMin;
  const double q = ratioMax;
  double u = 0.9;
  double v = kPi / 3.0;
  turnMax = kPi / 2.0;
  if (q != kOpen) {
    turnMax = std::min(q * kPi / 2.0, kPi / 2.0);
    u = std::min(0.7 * q, 0.9);
    v = std::min(q * kPi / 4.0, kPi / 3.0);
  }
  lengthChangeLimit = std::max(0.7 * u, std::min(0.04 * largestSagitta * u, u));
  turnSpreadMax = std::max(0.2 * v, std::min(0.04 * largestSagitta * v, v));
  // Below a ratio of about 3.3 the limit shrinks with the ratio; a ratio of 2 leaves 0.6 of
  // turnSpreadMax.
  turnChangeMax = q == kOpen ? turnSpreadMax : std::min(turnSpreadMax, 0.3 * q * turnSpreadMax);
  shapeKind = kShapeKindEllipse;
}
