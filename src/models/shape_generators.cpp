// The Generate operations of the shape and drawing sources, and the synthetic branch of the
// factory of model sources.
#include <initializer_list>

#include "models/cad_model.h"
#include "models/chain_overlap.h"
#include "models/shape_sources.h"
#include "models/synthetic_models.h"
#include "persistence/cad_entity_handlers.h"

namespace {

// One full turn in radians. The ellipse source sweeps from 0 to this value, so its outline ends
// where it began.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kOneThird = 1.0 / 3.0;
// The cross's vertex array grows by one outline at a time.
constexpr std::int64_t kCrossVertexGrowStep = 12;
// Flipped direction codes: 255 - code is the mirrored direction of a truncated angle code.
constexpr std::uint8_t kMirroredCodeBase = 255;

CDxfVertex StraightVertex(double x, double y) noexcept { return CDxfVertex{x, y, 1, 0.0}; }

// The corners keep the caller's order, which is the order of the outline. Callers list each corner
// once and don't repeat the first one at the end.
void AppendVertices(CDxfVertexArray& vertices, std::initializer_list<CPoint2D> corners) {
  for (const CPoint2D& corner : corners) vertices.Append(StraightVertex(corner.x, corner.y));
}

// The polarity that faces the same region from its other side.
std::int64_t InversePolarity(std::int64_t polarity) noexcept {
  // Swapping twice gives back the first polarity. A value that is neither of the two directed ones
  // ends up as kShapePolarityAny.
  if (polarity == kShapePolarityTowardsCentre) return kShapePolarityAwayFromCentre;
  if (polarity == kShapePolarityAwayFromCentre) return kShapePolarityTowardsCentre;
  return kShapePolarityAny;
}

// The drawing kinds that are sampled: line, polyline, lightweight polyline, circle, arc, ellipse
// and insert. Block definitions are drawn through their inserts.
bool IsSampledKind(DxfEntityKind kind) noexcept {
  // A kind missing from this list is skipped by CCadModelSource::Generate without any report, so a
  // new kind has to be added here to be drawn.
  switch (kind) {
    case DxfEntityKind::kLine:
    case DxfEntityKind::kPolyline:
    case DxfEntityKind::kLwPolyline:
    case DxfEntityKind::kCircle:
    case DxfEntityKind::kArc:
    case DxfEntityKind::kEllipse:
    case DxfEntityKind::kInsert: return true;
    default: return false;
  }
}

// Working-level y of the drawing's y negated: y = (scale - 1) - y, the integer y rounded again
// and the direction mirrored.
void FlipChainsY(CChainList& chains, double scale) {
  for (CEdgeChain& chain : chains) {
    // The points set the loop count. The two parallel arrays may be shorter, hence the separate
    // index tests below.
    const std::int64_t n = chain.points.GetSize();
    for (std::int64_t i = 0; i < n; ++i) {
      CPoint2D& point = chain.points[i];
      // With scale 256, y 10.25 becomes 244.75; row 0 and row 255 change places.
      point.y = (scale - 1.0) - point.y;
      // Rounded from the flipped y, not mirrored from the old integer, because halves round away
      // from zero. With scale 256, y 10.5 had the integer 11, whose mirror is 244, while the
      // flipped 244.5 rounds to 245.
      if (i < chain.intPoints.GetSize()) chain.intPoints[i].y = RoundHalfAway(point.y);
      if (i < chain.directionCodes.GetSize()) {
        // Code 0 becomes 255 and code 64 becomes 191, and a second flip restores the code. The
        // subtraction is done in int and stays within 0 to 255, so the cast loses nothing.
        chain.directionCodes[i] = static_cast<std::uint8_t>(kMirroredCodeBase - chain.directionCodes[i]);
      }
    }
  }
}

}  // namespace

bool CCircleModelSource::Generate(CChainList& chains, zor::ZorId) {
  StartGeneration(chains);
  const CPoint2D c = Centre();
  CCadCircleHandler circle;
  circle.SetCircle(c, radius);
  // The centre is used twice: it places the circle, and its address goes along with the polarity,
  // which is stated relative to that centre.
  AppendEntityChains(chains, circle, &c, shapePolarity);
  return false;
}

bool CEllipseModelSource::Generate(CChainList& chains, zor::ZorId) {
  // Must run before the flat-ellipse exit, so that this exit leaves an empty list and not the
  // chains of an earlier call.
  StartGeneration(chains);
  // A flat ellipse has no axis ratio; the model's size check reports it as too small.
  if (semiAxisX == 0.0 || semiAxisY == 0.0) return false;
  const CPoint2D c = Centre();
  CCadEllipseHandler ellipse;
  ellipse.SetEllipse(c, semiAxisX, semiAxisY, 0.0, 0.0, kTwoPi);
  AppendEntityChains(chains, ellipse, &c, shapePolarity);
  return false;
}

bool CRectangleModelSource::Generate(CChainList& chains, zor::ZorId) {
  StartGeneration(chains);
  const CPoint2D c = Centre();
  const double w = width;
  const double h = height;
  CDxfVertexArray vertices;
  // For width 100 and height 40 round (0, 0) the corners are (-50, -20), (50, -20), (50, 20) and
  // (-50, 20). With y pointing down this runs clockwise, as do the other polygons here.
  AppendVertices(vertices, {{c.x - w / 2, c.y - h / 2},
                            {c.x + w / 2, c.y - h / 2},
                            {c.x + w / 2, c.y + h / 2},
                            {c.x - w / 2, c.y + h / 2}});
  AppendPolygonChains(vertices, chains, &c, shapePolarity);
  return false;
}

bool CSegmentModelSource::Generate(CChainList& chains, zor::ZorId) {
  StartGeneration(chains);
  const CPoint2D c = Centre();
  CCadLineHandler line;
  line.SetLine(CPoint2D{c.x - length / 2, c.y}, CPoint2D{c.x + length / 2, c.y});
  // A segment encloses no region, so there is no centre to face and no polarity to apply.
  AppendEntityChains(chains, line, nullptr, kShapePolarityAny);
  return false;
}

bool CRingModelSource::Generate(CChainList& chains, zor::ZorId) {
  StartGeneration(chains);
  const CPoint2D c = Centre();
  CCadCircleHandler inner;
  inner.SetCircle(c, innerRadius);
  // With an outer polarity away from the centre, the inner circle gets towards the centre, so both
  // edges face out of the band; with the opposite setting both face into it. Any stays any for
  // both circles.
  AppendEntityChains(chains, inner, &c, InversePolarity(shapePolarity));
  CCadCircleHandler outer;
  outer.SetCircle(c, outerRadius);
  AppendEntityChains(chains, outer, &c, shapePolarity);
  return false;
}

bool CCrossModelSource::Generate(CChainList& chains, zor::ZorId) {
  StartGeneration(chains);
  const CPoint2D c = Centre();
  const double w = width;
  const double h = height;
  // The names cross over: horizontalThickness is measured along x and so is the thickness of the
  // vertical bar, while verticalThickness belongs to the horizontal bar. Swapping them gives a
  // wrong outline without any error.
  const double tx = horizontalThickness;
  const double ty = verticalThickness;
  CDxfVertexArray vertices;
  // Set before the append, since it governs how the array grows while the corners go in.
  vertices.SetGrowStep(kCrossVertexGrowStep);
  // For width 100, height 80, tx 10 and ty 20 round (0, 0) the outline starts (-5, -40), (5, -40),
  // (5, -10), (50, -10). It is a cross only while tx is below the width and ty below the height.
  AppendVertices(vertices, {{c.x - tx / 2, c.y - h / 2},
                            {c.x + tx / 2, c.y - h / 2},
                            {c.x + tx / 2, c.y - ty / 2},
                            {c.x + w / 2, c.y - ty / 2},
                            {c.x + w / 2, c.y + ty / 2},
                            {c.x + tx / 2, c.y + ty / 2},
                            {c.x + tx / 2, c.y + h / 2},
                            {c.x - tx / 2, c.y + h / 2},
                            {c.x - tx / 2, c.y + ty / 2},
                            {c.x - w / 2, c.y + ty / 2},
                            {c.x - w / 2, c.y - ty / 2},
                            {c.x - tx / 2, c.y - ty / 2}});
  AppendPolygonChains(vertices, chains, &c, shapePolarity);
  return false;
}

bool CDiamondModelSource::Generate(CChainList& chains, zor::ZorId) {
  StartGeneration(chains);
  const CPoint2D c = Centre();
  const double w = width;
  const double h = height;
  CDxfVertexArray vertices;
  AppendVertices(vertices, {{c.x - w / 2, c.y}, {c.x, c.y - h / 2}, {c.x + w / 2, c.y}, {c.x, c.y + h / 2}});
  AppendPolygonChains(vertices, chains, &c, shapePolarity);
  return false;
}

bool CTriangleModelSource::Generate(CChainList& chains, zor::ZorId) {
  StartGeneration(chains);
  const CPoint2D c = Centre();
  const double w = width;
  const double h = height;
  // The centroid lies two thirds of the height below the apex.
  const double apex = h * 2.0 * kOneThird;
  // A height of 90 puts the apex 60 above the centre and the base 30 below it, the same split that
  // CGeoTriangleModel::UpdateExtent uses for the extent.
  const double base = h * kOneThird;
  CDxfVertexArray vertices;
  AppendVertices(vertices, {{c.x, c.y - apex}, {c.x + w / 2, c.y + base}, {c.x - w / 2, c.y + base}});
  AppendPolygonChains(vertices, chains, &c, shapePolarity);
  return false;
}

bool CCadModelSource::Generate(CChainList& chains, zor::ZorId) {
  StartGeneration(chains);
  // Without handlers the list stays empty, and the two steps after the loop have nothing to work
  // on.
  if (handlers != nullptr) {
    const std::int64_t count = handlers->GetSize();
    for (std::int64_t i = 0; i < count; ++i) {
      CCadEntityHandler* handler = (*handlers)[i];
      // The order of the tests matters: each pointer is checked before the next test reads through
      // it.
      if (handler == nullptr || handler->entity == nullptr || !IsSampledKind(handler->entity->GetKind())) continue;
      AppendEntityChains(chains, *handler, nullptr, kShapePolarityAny);
    }
  }
  // Works on the whole list, so it has to wait until the entities have all been sampled; overlaps
  // between different entities would otherwise stay.
  RemoveOverlaps(chains);
  // The mirror line depends on scale, so scale must hold its working value before Generate is
  // called.
  if (flipY != 0) FlipChainsY(chains, scale);
  return false;
}

void CCadModelSource::RemoveOverlaps(CChainList& chains) const {
  // pixelScaleInverse is a reciprocal, so dividing by it multiplies by the pixel scale: nominal
  // scale 1 and inverse 0.5 give cells of 2. It must not be 0.
  RemoveChainOverlaps(chains, nominalScale / pixelScaleInverse);
}

// ---- The factory's synthetic branch ------------------------------------------------------------------

namespace {

// Creates the source and fills the fields the kinds share. The cast guards against a type code
// that disagrees with the model's class; then both the result and shape are null. On success shape
// points into the caller's model and is not owned.
template <typename Source, typename Model>
std::unique_ptr<Source> MakeShapeSource(const CGeoModel& model, zor::ZorId system, const Model*& shape) {
  shape = dynamic_cast<const Model*>(&model);
  if (shape == nullptr) return nullptr;
  auto source = std::make_unique<Source>(system);
  if constexpr (requires { source->centreX; }) {
    source->centreX = shape->GetCentreX();
    source->centreY = shape->GetCentreY();
  }
  // The segment's shape has no polarity field, so this copy is left out for it at compile time.
  if constexpr (requires { source->shapePolarity; }) source->shapePolarity = shape->GetShapePolarity();
  return source;
}

// The box shapes: rectangle, square, diamond and triangle.
template <typename Source, typename Model>
std::unique_ptr<CSyntheticModelSource> MakeBoxSource(const CGeoModel& model, zor::ZorId system) {
  const Model* shape = nullptr;
  auto source = MakeShapeSource<Source>(model, system, shape);
  // A null source means shape is null too, so this test also protects the reads below.
  if (source == nullptr) return nullptr;
  source->height = shape->GetShapeHeight();
  source->width = shape->GetShapeWidth();
  return source;
}

std::unique_ptr<CSyntheticModelSource> MakeSourceOfKind(const CGeoModel& model, zor::ZorId system) {
  switch (model.GetType()) {
    case kModelTypeCircle: {
      const CGeoCircleModel* circle = nullptr;
      auto source = MakeShapeSource<CCircleModelSource>(model, system, circle);
      if (source != nullptr) source->radius = circle->GetRadius();
      return source;
    }
    case kModelTypeEllipse: {
      const CGeoEllipseModel* ellipse = nullptr;
      auto source = MakeShapeSource<CEllipseModelSource>(model, system, ellipse);
      if (source == nullptr) return nullptr;
      // The model holds full axis lengths and the source half ones: a height of 40 gives a
      // semiAxisY of 20.
      source->semiAxisY = ellipse->GetShapeHeight() / 2;
      source->semiAxisX = ellipse->GetShapeWidth() / 2;
      return source;
    }
    // A square needs no source of its own: its model derives from the rectangle model, so the cast
    // succeeds and width and height are read in the same way.
    case kModelTypeSquare:
    case kModelTypeRectangle: return MakeBoxSource<CRectangleModelSource, CGeoRectangleModel>(model, system);
    case kModelTypeSegment: {
      const CGeoSegmentModel* segment = nullptr;
      auto source = MakeShapeSource<CSegmentModelSource>(model, system, segment);
      if (source != nullptr) source->length = segment->GetLength();
      return source;
    }
    case kModelTypeRing: {
      const CGeoRingModel* ring = nullptr;
      auto source = MakeShapeSource<CRingModelSource>(model, system, ring);
      if (source == nullptr) return nullptr;
      source->innerRadius = ring->GetInnerRadius();
      source->outerRadius = ring->GetOuterRadius();
      return source;
    }
    case kModelTypeCad: {
      const CGeoCadModel* cad = dynamic_cast<const CGeoCadModel*>(&model);
      if (cad == nullptr) return nullptr;
      auto source = std::make_unique<CCadModelSource>(system);
      // Only the address is taken, and Clone copies that address too. The drawing model must
      // therefore outlive this source and its clones, and its handler array must stay in place.
      source->handlers = &cad->GetHandlers();
      source->flipY = cad->IsYAxisFlipped() ? 1 : 0;
      return source;
    }
    case kModelTypeCross: {
      const CGeoCrossModel* cross = nullptr;
      auto source = MakeShapeSource<CCrossModelSource>(model, system, cross);
      if (source == nullptr) return nullptr;
      source->height = cross->GetShapeHeight();
      source->width = cross->GetShapeWidth();
      source->verticalThickness = cross->GetVerticalThickness();
      source->horizontalThickness = cross->GetHorizontalThickness();
      return source;
    }
    case kModelTypeDiamond: return MakeBoxSource<CDiamondModelSource, CGeoDiamondModel>(model, system);
    case kModelTypeTriangle: return MakeBoxSource<CTriangleModelSource, CGeoTriangleModel>(model, system);
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<CSyntheticModelSource> CreateSyntheticModelSource(const CGeoModel& model, zor::ZorId system,
                                                                  const CModelSource& templateSource,
                                                                  double calibratedPixelFactor) {
  std::unique_ptr<CSyntheticModelSource> source = MakeSourceOfKind(model, system);
  if (source == nullptr) return nullptr;
  // An unchecked cast: it relies on each kind that MakeSourceOfKind accepts being a
  // CGeoSyntheticModel.
  const CGeoSyntheticModel& synthetic = static_cast<const CGeoSyntheticModel&>(model);
  // Comes before the assignments below, so the model's own values win over whatever the template
  // brings.
  source->CopySettingsFrom(templateSource);
  // A pixel scale of 2 gives 0.5. For a calibrated model the caller's factor replaces the model's
  // pixel scale altogether. The chosen divisor must not be 0.
  source->pixelScaleInverse = 1.0 / (model.IsCalibrated() ? calibratedPixelFactor : model.GetPixelScale());
  source->nominalScale = model.GetNominalScale();
  source->cornerRadius = synthetic.GetCornerRadius();
  return source;
}
