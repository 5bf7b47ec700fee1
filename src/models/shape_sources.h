// The model sources of the synthetic shapes and of drawings: each describes its shape with drawing
// primitives, samples them into edge chains at the working scale (AppendEntityChains,
// AppendPolygonChains) and leaves the chains in the list. There is nothing to extract and nothing
// to annotate: ExtractEdges only sets the seed threshold, FinishChains does nothing, and Generate
// answers false (no further pass). Generate empties the list first and clears edgesFresh; the
// handlers and primitives it makes live only for the call.
//
// The shape fields are filled by the factory of model sources from the model (see
// CreateSyntheticModelSource), or by whoever constructs a source directly. Clone copies the common
// settings, the synthetic fields and the shape fields.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/grow_array.h"
#include "matching/model_source.h"

class CCadEntityHandler;
class CGeoModel;

// The shape fields of each kind, in their order.
struct CCircleShape {
  double radius = 0.0;
  std::int64_t shapePolarity = kShapePolarityAny;
  double centreX = 0.0;
  double centreY = 0.0;
};

struct CEllipseShape {
  double semiAxisY = 0.0;  // half the model's height
  double semiAxisX = 0.0;  // half the model's width
  std::int64_t shapePolarity = kShapePolarityAny;
  double centreX = 0.0;
  double centreY = 0.0;
};

// Height and width of a rectangle, diamond or triangle (the triangle's width is its base).
struct CBoxShape {
  double height = 0.0;
  double width = 0.0;
  std::int64_t shapePolarity = kShapePolarityAny;
  double centreX = 0.0;
  double centreY = 0.0;
};

struct CSegmentShape {
  double length = 0.0;
  double centreX = 0.0;
  double centreY = 0.0;
};

struct CRingShape {
  double innerRadius = 0.0;
  double outerRadius = 0.0;
  std::int64_t shapePolarity = kShapePolarityAny;
  double centreX = 0.0;
  double centreY = 0.0;
};

struct CCadShape {
  // The CAD model's handlers (one per drawing entity; entries may be null), owned by the model.
  const CGrowArray<CCadEntityHandler*>* handlers = nullptr;
  std::uint8_t flipY = 1;
};

struct CCrossShape {
  double height = 0.0;
  double width = 0.0;
  double verticalThickness = 0.0;    // the y extent of the horizontal bar
  double horizontalThickness = 0.0;  // the x extent of the vertical bar
  std::int64_t shapePolarity = kShapePolarityAny;
  double centreX = 0.0;
  double centreY = 0.0;
};

// The operations every generating kind shares, around its shape fields.
template <typename Kind, typename Shape>
class CShapeModelSource : public CSyntheticModelSource, public Shape {
 public:
  explicit CShapeModelSource(zor::ZorId system) : CSyntheticModelSource(system) {}

  // A new source of the kind on the same system with the common settings, the synthetic fields and
  // the shape fields of this one.
  std::unique_ptr<CModelSource> Clone() const override {
    auto copy = std::make_unique<Kind>(systemId);
    copy->CopySettingsFrom(*this);
    copy->nominalScale = nominalScale;
    copy->pixelScaleInverse = pixelScaleInverse;
    copy->cornerRadius = cornerRadius;
    static_cast<Shape&>(*copy) = static_cast<const Shape&>(*this);
    return copy;
  }
  // Nothing to extract: the seed threshold becomes 0x7fffffff.
  bool ExtractEdges() override {
    currentThreshold = 0x7fffffff;
    return true;
  }
  void FinishChains(CChainList&) override {}

 protected:
  // The common start of every Generate: the list emptied, edgesFresh cleared.
  void StartGeneration(CChainList& chains) {
    chains.Clear();
    edgesFresh = 0;
  }
  CPoint2D Centre() const noexcept
    requires requires(const Shape& shape) { shape.centreX; }
  {
    return CPoint2D{this->centreX, this->centreY};
  }
};

// One closed chain: the circle of the radius round the centre.
class CCircleModelSource final : public CShapeModelSource<CCircleModelSource, CCircleShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
};

// One closed chain: the full ellipse with its x and y semi-axes; none when either is 0.
class CEllipseModelSource final : public CShapeModelSource<CEllipseModelSource, CEllipseShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
};

// The rectangle and the square: the polygon from the top-left corner round the four corners.
class CRectangleModelSource final : public CShapeModelSource<CRectangleModelSource, CBoxShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
};

// One open chain along x through the centre; its directions keep the line's normal whatever the
// model's polarity.
class CSegmentModelSource final : public CShapeModelSource<CSegmentModelSource, CSegmentShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
};

// Two closed chains: the inner circle with the inverse polarity (its region lies outside it), then
// the outer circle with the shape polarity.
class CRingModelSource final : public CShapeModelSource<CRingModelSource, CRingShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
};

// The drawing: one chain per piece of every line, polyline, circle, arc, ellipse and insert
// handler (block definitions and other kinds are skipped), overlaps removed, then, with flip y,
// mirrored into the image's y direction.
class CCadModelSource final : public CShapeModelSource<CCadModelSource, CCadShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
  // RemoveChainOverlaps on cells of the sample step, nominalScale / pixelScaleInverse.
  void RemoveOverlaps(CChainList& chains) const;
};

// The twelve corners from the top-left corner of the vertical bar, clockwise in the image.
class CCrossModelSource final : public CShapeModelSource<CCrossModelSource, CCrossShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
};

// The polygon of the four axis ends, from the left one.
class CDiamondModelSource final : public CShapeModelSource<CDiamondModelSource, CBoxShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
};

// The isosceles triangle with its apex up (towards negative y) and its centroid at the centre.
class CTriangleModelSource final : public CShapeModelSource<CTriangleModelSource, CBoxShape> {
 public:
  using CShapeModelSource::CShapeModelSource;
  bool Generate(CChainList& chains, zor::ZorId maskBufferId) override;
};

// The synthetic branch of the factory of model sources: the source of the model's kind (types 8,
// 16, 32, 64, 128, 256, 512, 8192, 32768, 0x10000) on the system, its shape fields from the model,
// then CopySettingsFrom(the template source), then pixelScaleInverse (1 / calibratedPixelFactor
// when the model is calibrated, else 1 / the model's pixel scale), nominalScale and cornerRadius
// from the model. Null for any other model. The caller sets scale and bridgeGaps afterwards.
std::unique_ptr<CSyntheticModelSource> CreateSyntheticModelSource(const CGeoModel& model, zor::ZorId system,
                                                                  const CModelSource& templateSource,
                                                                  double calibratedPixelFactor);
