/*
 * Turns the models and switches of a context into the limits a search works with: radius, ratio,
 * turn and length limits, and two boxes. ComputeLimits is the main path: it fills one set of
 * limits per model, merges them into the widest span, and passes the merged radii on to the
 * tolerances and the boxes. Throughout, kOpen marks a limit that is not there, so it is tested for
 * before a limit is shifted. CreateEdgeContext and ComputePolarityKind stand apart from that path,
 * and IsInvalidatedBy tells which control types make the computed state out of date.
 */
#include "simpleshape/shape_search_setup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/parameter.h"
#include "foundation/sentinel_values.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_model.h"
#include "zor/edges.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrtHalf = 0.7071067811865476;
// An arc may run 1.2 turns: 2.4 pi.
constexpr double kArcLengthPerRadius = 7.5398223686155035;
constexpr double kLengthChangeMin = 0.48999999999999994;
constexpr double kPositionNotSet = 1073741824.0;
constexpr double kDeltaOpen = -1.0;
constexpr std::int64_t kPolarityAny = 0x11000000;
constexpr std::int64_t kPolarityMixed = 5;
constexpr std::int64_t kShapeCircle = 8;

// The items of the edge-extraction context and the context's detail levels.
constexpr zor::ZorInt64 kEdgeItemPolygonTolerance = 45;
constexpr zor::ZorInt64 kEdgeItemAccuracy = 38;
constexpr zor::ZorInt64 kEdgeItemShortestChain = 44;
constexpr zor::ZorInt64 kEdgeItemPolygons = 77;
constexpr zor::ZorInt64 kEdgeItemChainFilter = 46;
constexpr zor::ZorInt64 kEdgeItemThresholdValue = 108;
constexpr zor::ZorInt64 kEdgeItemThresholdLevel = 33;
constexpr std::int64_t kDetailHigh = 3;
constexpr std::int64_t kDetailVeryHigh = 4;

constexpr double kOpen = CShapeSearchSetup::kOpen;
bool IsOpenMax(double limit) { return limit == kOpen; }
bool IsOpenMin(double limit) { return limit == -kOpen; }

// The largest (or smallest) sagitta tolerance of the models, from the start value.
double SagittaOverModels(CShapeContextBase* context, double start, bool largest) {
  double value = start;
  for (std::int64_t i = 0; i < context->GetModelCount(); ++i) {
    const double s = context->ModelAt(i)->SagittaTolerance();
    value = largest ? std::max(value, s) : std::min(value, s);
  }
  return value;
}

}  // namespace

CShapeSearchSetup::~CShapeSearchSetup() {
  if (edgeContext != 0) zor::edge::Free(edgeContext);
}

void CShapeSearchSetup::CreateEdgeContext(CShapeContextBase* context) {
  const double largestSagitta = SagittaOverModels(context, 0.0, true);
  edgeContext = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
  // The tolerance grows with the largest sagitta tolerance: 10 gives 63, and from 25 on it stays
  // at 90.
  zor::edge::ControlDouble(edgeContext, kEdgeItemPolygonTolerance, std::min(90.0, 1.8 * largestSagitta + 45.0));
  zor::edge::ControlDouble(edgeContext, kEdgeItemAccuracy, 100.0);
  zor::edge::Control(edgeContext, kEdgeItemShortestChain, 5);
  zor::edge::Control(edgeContext, kEdgeItemPolygons, kEnableSetting);
  zor::edge::Control(edgeContext, kEdgeItemChainFilter, -1);
  zor::edge::ControlDouble(edgeContext, kEdgeItemThresholdValue, context->Smoothness().value);
  const std::int64_t detail = context->DetailLevel().value;
  zor::edge::Control(edgeContext, kEdgeItemThresholdLevel,
                     detail == kDetailHigh ? 2 : detail == kDetailVeryHigh ? 1 : 3);
}

void CShapeSearchSetup::ComputePolarityKind(CShapeContextBase* context) {
  std::int64_t kind = 0;
  for (std::int64_t i = 0; i < context->GetModelCount(); ++i) {
    const std::int64_t polarity = context->ModelAt(i)->GetEffectivePolarity();
    // One model that accepts any polarity settles the answer at once, even after a mix was found.
    // Otherwise equal polarities keep their value and differing ones give 5; without models the
    // kind is 0.
    if (polarity == kPolarityAny) {
      kind = kPolarityAny;
      break;
    }
    if (i == 0) {
      kind = polarity;
    } else if (polarity != kind) {
      kind = kPolarityMixed;
    }
  }
  polarityKind = kind;
}

void CShapeSearchSetup::ReadContextSwitches(CShapeContextBase* context) {
  scaleRangeSwitch = context->ScaleRange().value == kEnableSetting ? 1 : 0;
}

void CShapeSearchSetup::FillModelLimits(CShapeModel& model, CShapeModelLimits* limits) const {
  const double radius = 0.5 * model.GetWidth();  // the radius of a circle
  const double scaled = radius * model.Scale();
  limits->nominalRadius = radius;
  const double rx = model.ReferenceX(), ry = model.ReferenceY();
  limits->referenceDistance = std::sqrt(rx * rx + ry * ry);
  limits->referenceDirectionX = limits->referenceDistance == 0.0 ? 0.0 : rx / limits->referenceDistance;
  limits->referenceDirectionY = limits->referenceDistance == 0.0 ? 0.0 : ry / limits->referenceDistance;
  // A radius of 50 at scale 2 gives 90 to 110 with the switch off; with it on, factors 0.5 and 2
  // give 50 to 200, and a largest factor of -1 leaves the top open.
  if (scaleRangeSwitch != 0) {
    limits->radiusMax = model.ScaleMaxFactor() == kDeltaOpen ? kOpen : model.ScaleMaxFactor() * scaled;
    limits->radiusMin = model.ScaleMinFactor() * scaled;
  } else {
    limits->radiusMax = 1.1 * scaled;
    limits->radiusMin = 0.9 * scaled;
  }
  limits->angleMin = -kTwoPi;
  limits->angleMax = kTwoPi;
  limits->ratioMax = 1.0;
  limits->ratioMin = 1.0;
  limits->flag = 1;
  auto range = [](double position, double deltaPos, double deltaNeg, double* max, double* min) {
    // Without a position the axis is open both ways. A delta of -1 opens just its own side:
    // position 100 with deltas 5 and -1 gives a maximum of 105 and no minimum.
    if (position == kPositionNotSet) {
      *max = kOpen;
      *min = -kOpen;
      return;
    }
    *max = deltaPos == kDeltaOpen ? kOpen : position + deltaPos;
    *min = deltaNeg == kDeltaOpen ? -kOpen : position - deltaNeg;
  };
  range(model.PositionX(), model.PositionDeltaPosX(), model.PositionDeltaNegX(), &limits->xMax, &limits->xMin);
  range(model.PositionY(), model.PositionDeltaPosY(), model.PositionDeltaNegY(), &limits->yMax, &limits->yMin);
}

void CShapeSearchSetup::ComputeLimits(CShapeContextBase* context) {
  segmentsPerArcMin = 2;
  bounded = 1;
  // The switch must be read before the loop, since FillModelLimits chooses the radius range by it.
  ReadContextSwitches(context);
  const double largestSagitta = SagittaOverModels(context, 0.0, true);
  sagittaFraction = SagittaOverModels(context, kOpen, false) * 0.01;

  ratioMax = 0.0;
  ratioMin = kOpen;
  outerBox = {kOpen, kOpen, -kOpen, -kOpen};
  double certainty = 0.0, radiusMax = 0.0, radiusMin = kOpen;
  for (std::int64_t i = 0; i < context->GetModelCount(); ++i) {
    CShapeModel& model = *context->ModelAt(i);
    CShapeModelLimits limits;
    FillModelLimits(model, &limits);
    certainty = std::max(certainty, model.Certainty());
    if (limits.referenceDistance > 0.0) {
      // The reference point's distance from the centre grows with the radius, so an open radius
      // opens the position on every side.
      if (IsOpenMax(limits.radiusMax)) {
        limits.xMax = limits.yMax = kOpen;
        limits.xMin = limits.yMin = -kOpen;
      } else {
        // The centre may lie up to d from the reference point.
        const double d = limits.radiusMax / limits.nominalRadius * limits.referenceDistance;
        if (!IsOpenMax(limits.xMax)) limits.xMax += d;
        if (!IsOpenMax(limits.yMax)) limits.yMax += d;
        if (!IsOpenMin(limits.xMin)) limits.xMin -= d;
        if (!IsOpenMin(limits.yMin)) limits.yMin -= d;
      }
    }
    radiusMax = std::max(radiusMax, limits.radiusMax);
    radiusMin = std::min(radiusMin, limits.radiusMin);
    ratioMax = std::max(ratioMax, limits.ratioMax);
    ratioMin = std::min(ratioMin, limits.ratioMin);
    outerBox.xMax = std::max(outerBox.xMax, limits.xMax);
    outerBox.yMax = std::max(outerBox.yMax, limits.yMax);
    outerBox.xMin = std::min(outerBox.xMin, limits.xMin);
    outerBox.yMin = std::min(outerBox.yMin, limits.yMin);
  }
  // The highest certainty counts, as a percentage of a full turn: 60 gives about 3.77 radians.
  accumulatedTurnMax = certainty * 0.01 * kTwoPi;
  ComputeTolerances(largestSagitta, radiusMin, radiusMax);
  ComputeBoxes(radiusMin, radiusMax);
}

void CShapeSearchSetup::ComputeTolerances(double largestSagitta, double radiusMin, double radiusMax) {
  turnMin = 0.0;
  arcLengthMax = kOpen;
  segmentLengthMax = kOpen;
  if (!IsOpenMax(radiusMax)) {
    // In multiples of the largest radius this is 0.04 times the sagitta tolerance, held between
    // about 0.354 and 2: a tolerance of 25 gives one radius.
    segmentLengthMax =
        std::max(0.5 * kSqrtHalf * radiusMax, std::min(0.04 * largestSagitta * radiusMax, 2.0 * radiusMax));
    arcLengthMax = kArcLengthPerRadius * radiusMax;
  }
  turnMax = kPi / 2.0;
  arcLengthMin = 0.15 * radiusMin;
  const double lengthChange = 0.04 * largestSagitta * 0.7;
  // The limit follows the tolerance only between 17.5 and 25, where it runs from 0.49 to 0.7;
  // outside it stays at the nearer end.
  lengthChangeLimit = lengthChange >= 0.7 ? 0.7 : std::max(kLengthChangeMin, lengthChange);
  const double turnSpread = 0.04 * largestSagitta * (kPi / 4.0);
  turnSpreadMax = turnSpread >= kPi / 4.0 ? kPi / 4.0 : std::max(kPi / 20.0, turnSpread);
  shapeKind = kShapeCircle;
  turnChangeMax = turnSpreadMax / 2.0;
}

void CShapeSearchSetup::ComputeBoxes(double radiusMin, double radiusMax) {
  CShapeBox& box = outerBox;
  innerBox = {};
  const bool finite = !IsOpenMax(box.xMax) && !IsOpenMax(box.yMax) && !IsOpenMin(box.xMin) && !IsOpenMin(box.yMin);
  // The box still holds centre positions here, so this must run before it is grown. The inner box
  // is what squares of half side h around all the centres share: x from 95 to 105 with a smallest
  // radius of 100 gives about 34.3 to 165.7.
  if (finite && box.xMax - box.xMin < radiusMin && box.yMax - box.yMin < radiusMin) {
    const double h = radiusMin * kSqrtHalf;
    innerBox = {box.xMax - h, box.yMax - h, box.xMin + h, box.yMin + h};
    if (!(box.xMin + h > box.xMax - h && box.yMin + h > box.yMax - h)) innerBox = {};
  }
  // One closed side is enough to count as bounded. This is settled before the growing, which can
  // open the remaining sides.
  bounded = IsOpenMax(box.xMax) && IsOpenMax(box.yMax) && IsOpenMin(box.xMin) && IsOpenMin(box.yMin) ? 0 : 1;
  const bool open = IsOpenMax(radiusMax);
  auto grow = [&](double* limit, bool isMax) {
    // An open side stays open, as adding a radius would make it look like a real limit. A closed
    // side moves out by the largest radius, so the box covers whole circles and not just their
    // centres.
    if (isMax ? IsOpenMax(*limit) : IsOpenMin(*limit)) return;
    if (open) {
      *limit = isMax ? kOpen : -kOpen;
    } else {
      *limit = isMax ? *limit + radiusMax : *limit - radiusMax;
    }
  };
  grow(&box.xMax, true);
  grow(&box.yMax, true);
  grow(&box.xMin, false);
  grow(&box.yMin, false);
}

bool CShapeSearchSetup::IsInvalidatedBy(std::int64_t controlType, double, double) {
  switch (controlType) {
    // Certainty, sagitta tolerance, polarity, the position deltas, the position, the scale; the
    // context's smoothness, detail level and scale-range switch.
    case 202: case 1969: case 16384:
    case 127: case 128: case 129: case 130:
    case 13312: case 17408: case 32784:
    case 108: case 111: case 114:
      return true;
    // The reference point and the model's box values.
    case 100: case 101: case 143: case 145:
      // The reference distance can only widen limits, so it changes nothing in a box that is open
      // on all sides.
      return bounded != 0;
    // The scale factors.
    case 210: case 211:
      // FillModelLimits reads the factors only while the switch is on.
      return scaleRangeSwitch != 0;
    default:
      return false;
  }
}
