// The sources of the synthetic shapes and drawings: the chains of each shape (counts, closure,
// polarity, positions on the outline), the drawing's kinds, overlap removal and y flip, and the
// operations every kind shares (clone, extraction, building, the factory's filling).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/cad_model.h"
#include "models/shape_sources.h"
#include "models/synthetic_models.h"
#include "persistence/cad_entity_handlers.h"
#include "support/host_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The model-unit position of a working-level point.
CPoint2D ModelPoint(const CPoint2D& p, double scale) { return {(p.x + 0.5) / scale - 0.5, (p.y + 0.5) / scale - 0.5}; }

// Projects p onto the line through a and b and clamps the parameter t to 0..1, so a point beyond
// an end is measured to that end. For p = (30, 0) and the segment (-25, 0) to (25, 0), t = 55 * 50
// / 2500 = 1.1, clamped to 1, and the distance is 5. When a equals b, t stays 0, which avoids a
// division by zero and gives the distance to a.
double SegmentDistance(const CPoint2D& p, const CPoint2D& a, const CPoint2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double squared = dx * dx + dy * dy;
  double t = squared == 0.0 ? 0.0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / squared;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The index wraps round, so the last vertex is joined to the first and the list must not repeat
// its start. An empty list returns 1e300.
double PolygonDistance(const CPoint2D& p, const std::vector<CPoint2D>& v) {
  double best = 1e300;
  for (std::size_t k = 0; k < v.size(); ++k) best = std::min(best, SegmentDistance(p, v[k], v[(k + 1) % v.size()]));
  return best;
}

// The distance to the outline of a w x h rectangle round the origin with corners of radius r.
double RoundedRectangleDistance(const CPoint2D& p, double w, double h, double r) {
  // The absolute values fold the four quadrants into one, and qx and qy are then measured from the
  // centre of that corner's arc. With w = h = 40 and r = 5 the arc centre is (15, 15); the point
  // (18, 19) gives qx = 3 and qy = 4, so outside is 5 and the distance 0.
  const double qx = std::fabs(p.x) - (w / 2 - r);
  const double qy = std::fabs(p.y) - (h / 2 - r);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  // Inside the inner rectangle both q values are negative and outside is 0, so the min term
  // supplies the depth. For the origin in the same example it is -15, and |-15 - 5| = 20 is the
  // distance to the nearest side.
  return std::fabs(outside + std::min(std::max(qx, qy), 0.0) - r);
}

// The direction of an angle code (the code of the negated angle).
CPoint2D CodeDirection(std::uint8_t code) {
  // A full turn has 256 codes. Code 64 is -90 degrees, the direction (0, -1), and code 128 is (-1,
  // 0). The code is promoted to int before the minus sign, so the negation does not wrap.
  const double t = -code * (2.0 * kPi / 256.0);
  return {std::cos(t), std::sin(t)};
}

// Pairs a way to make a model with an independent description of its outline, so that generated
// points are compared with geometry and not with stored coordinates.
struct CShapeCase {
  std::string name;
  std::function<std::unique_ptr<CGeoShapeModel>()> define;
  std::function<double(const CPoint2D&)> outlineDistance;  // model units, centre at the origin
  double samples;  // about one per pixel of the outline at scale 1 (the ellipse: of its major circle)
  int chains;
  bool closed;
};

// The define of a shape model with the polarity and dimensions.
template <typename Model, typename... Dimensions>
std::function<std::unique_ptr<CGeoShapeModel>()> Defined(std::int64_t polarity, Dimensions... dimensions) {
  // The polarity and dimensions are captured by value because the function runs long after the
  // arguments are gone. Each call makes a new model, so no two cases share one.
  return [=] {
    auto model = std::make_unique<Model>();
    model->Define(polarity, double(dimensions)...);
    return std::unique_ptr<CGeoShapeModel>(std::move(model));
  };
}

// The corner lists and distance functions repeat the dimensions given to the define in the same
// row, so both must be changed together. Polarity goes into the define alone, as it turns the
// directions and not the outline.
std::vector<CShapeCase> ShapeCases(std::int64_t polarity) {
  const std::vector<CPoint2D> rectangle{{-30, -20}, {30, -20}, {30, 20}, {-30, 20}};
  // Width 50, height 60 and thicknesses 10 and 8 give the half extents 25, 30, 5 and 4 used here.
  const std::vector<CPoint2D> cross{{-5, -30}, {5, -30}, {5, -4}, {25, -4}, {25, 4},  {5, 4},
                                    {5, 30},   {-5, 30}, {-5, 4}, {-25, 4}, {-25, -4}, {-5, -4}};
  const std::vector<CPoint2D> diamond{{-20, 0}, {0, -15}, {20, 0}, {0, 15}};
  // The y values -40, 20 and 20 sum to 0, which puts the centroid of this triangle of height 60 at
  // the origin.
  const std::vector<CPoint2D> triangle{{0, -40}, {15, 20}, {-15, 20}};
  // The returned function holds its own copy of the corners, since the parameter v ends with this
  // call.
  auto polygon = [](std::vector<CPoint2D> v) {
    return [v](const CPoint2D& p) { return PolygonDistance(p, v); };
  };
  // The sample figures are outline lengths: the cross has 2 * (50 + 60) = 220, the diamond four
  // sides of hypot(20, 15) = 25, and the ring the circles of radius 10 and 25 together. The
  // ellipse's function is a scaled radius: exactly 0 on the outline and elsewhere at most the true
  // distance.
  return {
      {"circle", Defined<CGeoCircleModel>(polarity, 30),
       [](const CPoint2D& p) { return std::fabs(std::hypot(p.x, p.y) - 30); }, 2 * kPi * 30, 1, true},
      {"ellipse",
       Defined<CGeoEllipseModel>(polarity, 60, 30),
       [](const CPoint2D& p) { return std::fabs(std::hypot(p.x / 30, p.y / 15) - 1) * 15; }, 2 * kPi * 30, 1, true},
      {"rectangle",
       Defined<CGeoRectangleModel>(polarity, 60, 40),
       polygon(rectangle), 200, 1, true},
      {"square",
       Defined<CGeoSquareModel>(polarity, 40, 40),
       [](const CPoint2D& p) { return RoundedRectangleDistance(p, 40, 40, 0); }, 160, 1, true},
      {"segment",
       Defined<CGeoSegmentModel>(polarity, 50),
       [](const CPoint2D& p) { return SegmentDistance(p, {-25, 0}, {25, 0}); }, 50, 1, false},
      {"ring",
       Defined<CGeoRingModel>(polarity, 10, 25),
       [](const CPoint2D& p) {
         const double d = std::hypot(p.x, p.y);
         // The nearer circle wins, so this distance does not tell which of the two chains a point
         // came from.
         return std::min(std::fabs(d - 10), std::fabs(d - 25));
       },
       2 * kPi * 35, 2, true},
      {"cross",
       Defined<CGeoCrossModel>(polarity, 50, 60, 10, 8),
       polygon(cross), 220, 1, true},
      {"diamond",
       Defined<CGeoDiamondModel>(polarity, 40, 30),
       polygon(diamond), 100, 1, true},
      {"triangle",
       Defined<CGeoTriangleModel>(polarity, 30, 60),
       polygon(triangle), 30 + 2 * std::hypot(15, 60), 1, true},
  };
}

// Every source made by the factory starts from templateSource, so a field set there before
// SourceFor reaches the new source. The chain list is shared by the calls within a test, and each
// Generate replaces its contents.
class ShapeSourceTest : public zkeltest::HostTest {
 protected:
  CDefaultModelSource templateSource{zor::kDefaultSystem};
  CChainList chains;

  std::unique_ptr<CSyntheticModelSource> SourceFor(const CGeoModel& model, double scale) {
    // The scale must be in the template before the factory runs, because the new source takes it
    // from there.
    templateSource.scale = scale;
    auto source = CreateSyntheticModelSource(model, zor::kDefaultSystem, templateSource, 1.0);
    EXPECT_NE(source, nullptr);
    return source;
  }
};

// Every shape through its define and the factory's filling, at two scales and the three
// polarities: the expected chains, every sub-pixel point on the outline, every integer point
// within half a pixel in x and y of it, the magnitudes full, and each direction oriented as the
// polarity asks.
TEST_F(ShapeSourceTest, EveryShapeGivesItsOutline) {
  // Three polarities, nine shapes and two scales make 54 runs; the trace names the one that
  // failed.
  for (const std::int64_t polarity : {kShapePolarityTowardsCentre, kShapePolarityAwayFromCentre, kShapePolarityAny}) {
    for (const CShapeCase& shape : ShapeCases(polarity)) {
      for (const double scale : {1.0, 0.5}) {
        SCOPED_TRACE(shape.name + " polarity " + std::to_string(polarity) + " scale " + std::to_string(scale));
        const std::unique_ptr<CGeoShapeModel> model = shape.define();
        auto source = SourceFor(*model, scale);
        ASSERT_NE(source, nullptr);
        // Generate returns false here even though it yields chains, so success has to be read from
        // the list and not from the result.
        EXPECT_FALSE(source->Generate(chains, 0));
        ASSERT_EQ(chains.GetCount(), shape.chains);
        // Summed over all chains, because the expected figure covers the whole outline. A circle
        // of radius 30 at scale 0.5 should give about 94 points, and the tolerance of 4 plus 2 per
        // chain allows 6 either way.
        std::int64_t points = 0;
        std::int64_t index = 0;
        for (const CEdgeChain& chain : chains) {
          const std::int64_t k = index++;
          EXPECT_EQ(chain.chainIndex, k);
          // The inner circle of the ring faces the centre.
          const double side = shape.name == "ring" && k == 0 ? -1.0 : 1.0;
          EXPECT_EQ(chain.closed, shape.closed ? 1 : 0);
          EXPECT_EQ(chain.closedFixed, 1);
          const std::int64_t n = chain.GetPointCount();
          // The four arrays run in parallel and the loop below indexes them all with i, so unequal
          // lengths have to end the test here.
          ASSERT_EQ(chain.intPoints.GetSize(), n);
          ASSERT_EQ(chain.directionCodes.GetSize(), n);
          ASSERT_EQ(chain.magnitudes.GetSize(), n);
          points += n;
          for (std::int64_t i = 0; i < n; ++i) {
            // Positions refer to pixel centres, hence the half-pixel shifts in the conversion.
            // Model x 30 lies at 30.5 * 0.5 - 0.5 = 14.75 at scale 0.5, and 15.25 / 0.5 - 0.5
            // gives 30 again.
            const CPoint2D p = ModelPoint(chain.points[i], scale);
            ASSERT_LT(shape.outlineDistance(p), 1e-9) << "point " << i << " at " << p.x << ", " << p.y;
            const CPoint2D q = ModelPoint({double(chain.intPoints[i].x), double(chain.intPoints[i].y)}, scale);
            // Rounding moves a point by up to half a pixel in x and in y, so by at most sqrt(0.5)
            // of a pixel along the diagonal. Divided by the scale this is about 0.71 model units
            // at scale 1 and 1.41 at scale 0.5.
            ASSERT_LT(shape.outlineDistance(q), std::sqrt(0.5) / scale + 1e-9);
            ASSERT_EQ(chain.magnitudes[i], 0x7fff);
            const CPoint2D d = CodeDirection(chain.directionCodes[i]);
            // The cosine between the position seen from the centre and the edge direction:
            // positive points away, negative towards the centre. It is not used for the segment,
            // which runs through the centre, so that away and towards have no meaning there.
            const double outward = (p.x * d.x + p.y * d.y) / std::hypot(p.x, p.y);
            if (polarity == kShapePolarityAwayFromCentre && shape.name != "segment") {
              // The bound is far below 1 because a side's normal need not be radial. On the
              // cross's side y = -4 near x = 25, the cosine is only about 4 / 25.3 = 0.16.
              ASSERT_GT(side * outward, 0.05) << "point " << i;
            } else if (polarity == kShapePolarityTowardsCentre && shape.name != "segment") {
              ASSERT_LT(side * outward, -0.05) << "point " << i;
            }
          }
        }
        // About one point per pixel of the outline.
        EXPECT_NEAR(double(points), shape.samples * scale, 4.0 + 2.0 * shape.chains);
      }
    }
  }
}

TEST_F(ShapeSourceTest, CircleSampleCountsAtTwoScales) {
  CCircleModelSource circle(zor::kDefaultSystem);
  circle.radius = 100;
  circle.shapePolarity = kShapePolarityAwayFromCentre;
  // Both counts are the circumference in pixels rounded up: 2 * pi * 100 = 628.3 gives 629, and
  // half of that, 314.2, gives 315.
  for (const auto& [scale, count] : std::vector<std::pair<double, std::int64_t>>{{1.0, 629}, {0.5, 315}}) {
    circle.scale = scale;
    EXPECT_FALSE(circle.Generate(chains, 0));
    ASSERT_EQ(chains.GetCount(), 1);
    EXPECT_EQ(chains.GetAt(0).GetPointCount(), count) << scale;
    EXPECT_EQ(chains.GetAt(0).closed, 1);
  }
}

TEST_F(ShapeSourceTest, SegmentIsOneOpenChainAlongX) {
  CSegmentModelSource segment(zor::kDefaultSystem);
  segment.length = 100;
  EXPECT_FALSE(segment.Generate(chains, 0));
  ASSERT_EQ(chains.GetCount(), 1);
  const CEdgeChain& chain = chains.GetAt(0);
  // An open chain holds both ends, so a length of 100 in steps of 1 takes 101 points, from -50 to
  // 50.
  ASSERT_EQ(chain.GetPointCount(), 101);
  EXPECT_EQ(chain.closed, 0);
  EXPECT_DOUBLE_EQ(chain.points[0].x, -50);
  EXPECT_DOUBLE_EQ(chain.points[100].x, 50);
  for (std::int64_t i = 0; i < 101; ++i) {
    // Code 192 is -270 degrees, the direction (0, 1), at right angles to the segment.
    EXPECT_EQ(chain.directionCodes[i], 192);
    EXPECT_DOUBLE_EQ(chain.points[i].y, 0.0);
    if (i > 0) {
      EXPECT_NEAR(chain.points[i].x - chain.points[i - 1].x, 1.0, 1e-6);
    }
  }
  // The list still holds the 101-point chain, so this also shows that a zero length empties it and
  // does not leave old chains behind.
  segment.length = 0;
  segment.Generate(chains, 0);
  EXPECT_TRUE(chains.IsEmpty());
}

TEST_F(ShapeSourceTest, CrossRunsRoundItsTwelveCorners) {
  CCrossModelSource cross(zor::kDefaultSystem);
  cross.width = 100;
  cross.height = 80;
  // The horizontal thickness is measured along x and belongs to the upright bar: 20 gives its
  // sides at x = -10 and 10. The vertical thickness of 10 puts the sides of the level bar at y =
  // -5 and 5.
  cross.horizontalThickness = 20;
  cross.verticalThickness = 10;
  cross.shapePolarity = kShapePolarityAwayFromCentre;
  cross.Generate(chains, 0);
  ASSERT_EQ(chains.GetCount(), 1);
  const CEdgeChain& chain = chains.GetAt(0);
  EXPECT_EQ(chain.closed, 1);
  const std::vector<CPoint2D> corners{{-10, -40}, {10, -40}, {10, -5}, {50, -5}, {50, 5},  {10, 5},
                                      {10, 40},   {-10, 40}, {-10, 5}, {-50, 5}, {-50, -5}, {-10, -5}};
  EXPECT_DOUBLE_EQ(chain.points[0].x, -10);
  EXPECT_DOUBLE_EQ(chain.points[0].y, -40);
  // The position is not reset between corners, so they must occur in the listed order. A missing
  // or misplaced corner runs it to the end of the chain, and every later corner then fails too.
  std::int64_t at = 0;
  for (const CPoint2D& corner : corners) {
    while (at < chain.GetPointCount() &&
           !(std::fabs(chain.points[at].x - corner.x) < 1e-9 && std::fabs(chain.points[at].y - corner.y) < 1e-9)) {
      ++at;
    }
    EXPECT_LT(at, chain.GetPointCount()) << corner.x << ", " << corner.y;
  }
}

TEST_F(ShapeSourceTest, TriangleCentroidAtTheCentre) {
  CTriangleModelSource triangle(zor::kDefaultSystem);
  triangle.height = 90;
  triangle.width = 60;
  triangle.Generate(chains, 0);
  ASSERT_EQ(chains.GetCount(), 1);
  double minY = 1e300;
  double maxY = -1e300;
  for (const CPoint2D& p : chains.GetAt(0).points) {
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // The centroid divides the height 2 to 1, so of 90 the tip takes 60 and the base 30. The
  // near-exact comparison also needs samples on the tip and on the base line.
  EXPECT_DOUBLE_EQ(minY, -60);
  EXPECT_DOUBLE_EQ(maxY, 30);
}

TEST_F(ShapeSourceTest, SquareCornerRadiusGivesArcsThenSides) {
  CRectangleModelSource square(zor::kDefaultSystem);
  square.width = 100;
  square.height = 100;
  square.shapePolarity = kShapePolarityAwayFromCentre;
  square.Generate(chains, 0);
  ASSERT_EQ(chains.GetCount(), 1);
  EXPECT_EQ(chains.GetAt(0).closed, 1);

  // A corner radius breaks the single closed chain into eight open ones, the four arcs at indices
  // 0 to 3 and the four straight sides after them. Code that expects one closed chain per
  // rectangle must allow for this.
  square.cornerRadius = 10;
  square.Generate(chains, 0);
  ASSERT_EQ(chains.GetCount(), 8);
  for (std::int64_t k = 0; k < 8; ++k) {
    const CEdgeChain& chain = chains.GetAt(k);
    EXPECT_EQ(chain.closed, 0);
    for (const CPoint2D& p : chain.points) {
      // The arcs are centred at 50 - 10 = 40 in |x| and |y|. The two lower bounds keep only the
      // outer quarter of each circle, as the rest of it lies inside the square.
      const bool onArc = std::fabs(std::hypot(std::fabs(p.x) - 40, std::fabs(p.y) - 40) - 10) < 1e-9 &&
                         std::fabs(p.x) >= 40 - 1e-9 && std::fabs(p.y) >= 40 - 1e-9;
      // Each side stops at 40, where the arcs begin. The joint (50, 40) satisfies both tests, so
      // either chain may include it.
      const bool onSide = (std::fabs(std::fabs(p.x) - 50) < 1e-9 && std::fabs(p.y) <= 40 + 1e-9) ||
                          (std::fabs(std::fabs(p.y) - 50) < 1e-9 && std::fabs(p.x) <= 40 + 1e-9);
      EXPECT_TRUE(k < 4 ? onArc : onSide) << "chain " << k << " at " << p.x << ", " << p.y;
    }
  }
}

TEST_F(ShapeSourceTest, RingInnerCircleTakesTheInversePolarity) {
  struct CCase {
    std::int64_t polarity;
    std::uint8_t innerCode;
    std::uint8_t outerCode;
  };
  CRingModelSource ring(zor::kDefaultSystem);
  ring.innerRadius = 10;
  ring.outerRadius = 15;
  // At (r, 0) code 0 points away from the centre and code 128 towards it. With 256 both directions
  // leave the band between the circles, and with 128 both point into it. For kShapePolarityAny
  // nothing is inverted, so both codes are 0.
  for (const CCase& c : {CCase{256, 128, 0}, CCase{128, 0, 128}, CCase{kShapePolarityAny, 0, 0}}) {
    ring.shapePolarity = c.polarity;
    ring.Generate(chains, 0);
    ASSERT_EQ(chains.GetCount(), 2);
    // Point 0 of each circle lies at angle 0: (r, 0).
    EXPECT_DOUBLE_EQ(chains.GetAt(0).points[0].x, 10);
    EXPECT_DOUBLE_EQ(chains.GetAt(1).points[0].x, 15);
    EXPECT_EQ(chains.GetAt(0).directionCodes[0], c.innerCode) << c.polarity;
    EXPECT_EQ(chains.GetAt(1).directionCodes[0], c.outerCode) << c.polarity;
  }
}

TEST_F(ShapeSourceTest, EllipseSpansItsAxesAndAFlatOneGivesNothing) {
  CEllipseModelSource ellipse(zor::kDefaultSystem);
  ellipse.semiAxisX = 20;
  ellipse.semiAxisY = 10;
  ellipse.Generate(chains, 0);
  ASSERT_EQ(chains.GetCount(), 1);
  EXPECT_EQ(chains.GetAt(0).closed, 1);
  // The box starts inside out, so the first point sets all four limits.
  double box[4] = {1e300, 1e300, -1e300, -1e300};
  for (const CPoint2D& p : chains.GetAt(0).points) {
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  EXPECT_NEAR(box[0], -20, 0.01);
  EXPECT_NEAR(box[1], -10, 0.01);
  EXPECT_NEAR(box[2], 20, 0.01);
  EXPECT_NEAR(box[3], 10, 0.01);
  ellipse.semiAxisX = 0;
  ellipse.Generate(chains, 0);
  EXPECT_TRUE(chains.IsEmpty());
  // The first axis is restored so that the zero in the second one alone must empty the list.
  ellipse.semiAxisX = 20;
  ellipse.semiAxisY = 0;
  ellipse.Generate(chains, 0);
  EXPECT_TRUE(chains.IsEmpty());
}

// A circle of radius 50 and a square of 40 with corners of 5, as the factory fills their sources.
TEST_F(ShapeSourceTest, DefinedModelsGiveTheirIdealOutline) {
  CGeoCircleModel circle;
  circle.Define(kShapePolarityAwayFromCentre, 50);
  CGeoSquareModel square;
  square.Define(kShapePolarityAwayFromCentre, 40, 40);
  square.SetCornerRadius(5);
  for (const double scale : {1.0, 0.5}) {
    auto circleSource = SourceFor(circle, scale);
    circleSource->Generate(chains, 0);
    ASSERT_EQ(chains.GetCount(), 1);
    for (const CPoint2D& p : chains.GetAt(0).points) {
      const CPoint2D q = ModelPoint(p, scale);
      // Multiplying by the scale turns model units into working-level pixels, so the limit is half
      // a pixel at either scale; at scale 0.5 that allows an error of one model unit.
      EXPECT_LT(std::fabs(std::hypot(q.x, q.y) - 50) * scale, 0.5);
    }
    auto squareSource = SourceFor(square, scale);
    // The radius was set on the model after Define, so this confirms that it reaches the source
    // before the eight chains are counted.
    EXPECT_EQ(squareSource->cornerRadius, 5);
    squareSource->Generate(chains, 0);
    ASSERT_EQ(chains.GetCount(), 8);
    for (const CEdgeChain& chain : chains) {
      for (const CPoint2D& p : chain.points) {
        EXPECT_LT(RoundedRectangleDistance(ModelPoint(p, scale), 40, 40, 5) * scale, 0.5);
      }
    }
  }
}

TEST_F(ShapeSourceTest, FactoryFillsTheFieldsFromTheModel) {
  CGeoCrossModel cross;
  cross.Define(kShapePolarityTowardsCentre, 100, 80, 20, 10);
  cross.SetNominalScale(2.0);
  cross.SetPixelScale(4.0);
  // Set on the template and not on the model; the new source has to inherit it.
  templateSource.thresholdMode = 3;
  auto source = SourceFor(cross, 0.25);
  auto* filled = dynamic_cast<CCrossModelSource*>(source.get());
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(filled->width, 100);
  EXPECT_EQ(filled->height, 80);
  EXPECT_EQ(filled->horizontalThickness, 20);
  EXPECT_EQ(filled->verticalThickness, 10);
  EXPECT_EQ(filled->shapePolarity, kShapePolarityTowardsCentre);
  EXPECT_EQ(filled->nominalScale, 2.0);
  EXPECT_EQ(filled->pixelScaleInverse, 0.25);
  EXPECT_EQ(filled->scale, 0.25);
  EXPECT_EQ(filled->thresholdMode, 3);
  // 32766 is one below 0x7fff, the magnitude the generated points carry, so each of them lies just
  // above the threshold.
  EXPECT_EQ(filled->lowThreshold, 32766);
  cross.SetCalibrated(true);
  EXPECT_EQ(CreateSyntheticModelSource(cross, zor::kDefaultSystem, templateSource, 0.5)->pixelScaleInverse, 2.0);

  CGeoEllipseModel ellipse;
  ellipse.Define(kShapePolarityAwayFromCentre, 60, 30);
  auto* halves = dynamic_cast<CEllipseModelSource*>(SourceFor(ellipse, 1.0).release());
  ASSERT_NE(halves, nullptr);
  // The model is defined by full axes of 60 and 30 and the source works with half of each.
  EXPECT_EQ(halves->semiAxisX, 30);
  EXPECT_EQ(halves->semiAxisY, 15);
  delete halves;

  CGeoCadModel cad;
  auto* drawing = dynamic_cast<CCadModelSource*>(SourceFor(cad, 1.0).release());
  ASSERT_NE(drawing, nullptr);
  // The source points at the model's own handler list and does not copy it, so the model has to
  // outlive the source.
  EXPECT_EQ(drawing->handlers, &cad.GetHandlers());
  EXPECT_EQ(drawing->flipY, 1);
  delete drawing;
}

TEST_F(ShapeSourceTest, CloneCopiesEveryField) {
  CCircleModelSource circle(zor::kDefaultSystem);
  circle.radius = 7;
  circle.shapePolarity = kShapePolarityTowardsCentre;
  circle.centreX = 1;
  circle.centreY = 2;
  circle.nominalScale = 2;
  circle.pixelScaleInverse = 0.5;
  circle.cornerRadius = 3;
  circle.scale = 0.5;
  circle.bridgeGaps = 0;
  // This value is not carried over: the clone reports 32766, the same threshold the factory's
  // sources have.
  circle.lowThreshold = 5;
  std::unique_ptr<CModelSource> copy = circle.Clone();
  auto* clone = dynamic_cast<CCircleModelSource*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->radius, 7);
  EXPECT_EQ(clone->shapePolarity, kShapePolarityTowardsCentre);
  EXPECT_EQ(clone->centreX, 1);
  EXPECT_EQ(clone->centreY, 2);
  EXPECT_EQ(clone->nominalScale, 2);
  EXPECT_EQ(clone->pixelScaleInverse, 0.5);
  EXPECT_EQ(clone->cornerRadius, 3);
  EXPECT_EQ(clone->scale, 0.5);
  EXPECT_EQ(clone->bridgeGaps, 0);
  EXPECT_EQ(clone->lowThreshold, 32766);
  EXPECT_EQ(clone->systemId, circle.systemId);

  CCadModelSource cad(zor::kDefaultSystem);
  CGrowArray<CCadEntityHandler*> handlers;
  cad.handlers = &handlers;
  cad.flipY = 0;
  std::unique_ptr<CModelSource> cadCopy = cad.Clone();
  auto* cadClone = dynamic_cast<CCadModelSource*>(cadCopy.get());
  ASSERT_NE(cadClone, nullptr);
  // The clone shares the pointer to the handler list. The list is a local of this test, so neither
  // source may free it.
  EXPECT_EQ(cadClone->handlers, &handlers);
  EXPECT_EQ(cadClone->flipY, 0);
  // A new drawing source refers to no handlers and flips y.
  CCadModelSource fresh(zor::kDefaultSystem);
  EXPECT_EQ(fresh.handlers, nullptr);
  EXPECT_EQ(fresh.flipY, 1);
}

// ExtractEdges, BuildChains and FinishChains of every kind.
TEST_F(ShapeSourceTest, EveryKindExtractsNothingAndBuildsWhatItGenerates) {
  for (const CShapeCase& shape : ShapeCases(kShapePolarityAwayFromCentre)) {
    SCOPED_TRACE(shape.name);
    const std::unique_ptr<CGeoShapeModel> model = shape.define();
    auto source = SourceFor(*model, 1.0);
    // Starting from 0 makes the write visible: ExtractEdges has no image to work on, yet returns
    // true and raises the threshold to the largest signed 32-bit value.
    source->currentThreshold = 0;
    EXPECT_TRUE(source->ExtractEdges());
    EXPECT_EQ(source->currentThreshold, 0x7fffffff);
    // Generate empties the list and clears edgesFresh.
    chains.Append();
    EXPECT_EQ(source->BuildChains(chains, 0), false);
    EXPECT_EQ(source->edgesFresh, 0);
    // An empty chain was appended before the build, so a list that was not emptied first would
    // count one too many.
    const std::int64_t count = chains.GetCount();
    EXPECT_EQ(count, shape.chains);
    // Copied out because FinishChains works on the list in place; the comparison shows that it
    // leaves the first chain's directions alone.
    const std::vector<std::uint8_t> codes(chains.GetAt(0).directionCodes.begin(),
                                          chains.GetAt(0).directionCodes.end());
    source->FinishChains(chains);
    EXPECT_EQ(std::vector<std::uint8_t>(chains.GetAt(0).directionCodes.begin(), chains.GetAt(0).directionCodes.end()),
              codes);
    std::unique_ptr<CModelSource> clone = source->Clone();
    ASSERT_NE(clone, nullptr);
    // A second list keeps the original chains for the comparison and shows that the clone can
    // build without its origin's state.
    CChainList again;
    clone->BuildChains(again, 0);
    EXPECT_EQ(again.GetCount(), count);
    EXPECT_EQ(again.GetAt(0).GetPointCount(), chains.GetAt(0).GetPointCount());
  }
}

// ---- Drawings --------------------------------------------------------------------------------------

// An entity of a kind that has no handler here.
class CKindOnlyEntity final : public CDxfEntity {
 public:
  // The kind is all this entity carries. Reading and writing do nothing, and the points come from
  // the handler.
  explicit CKindOnlyEntity(DxfEntityKind kind) : m_kind(kind) {}
  void Write(CDxfStream&) override {}
  DxfEntityKind GetKind() const override { return m_kind; }
  void ReadGroup(CDxfStream&) override {}

 private:
  DxfEntityKind m_kind;
};

// A handler that owns an entity of the kind and samples the segment (0, 0) - (10, 0).
class CKindHandler final : public CCadEntityHandler {
 public:
  explicit CKindHandler(DxfEntityKind kind) : CCadEntityHandler(new CKindOnlyEntity(kind), true) {}
  bool IsClosed() const override { return false; }
  bool IsValid(double) const override { return true; }
  // Hands out one point per call, x from 0 to 10, so eleven in all. At the end it returns false
  // and leaves both outputs untouched, so a caller must test the result before using them.
  bool NextPoint(CPoint2D& point, double& direction) override {
    if (m_next > 10) return false;
    point = CPoint2D{double(m_next++), 0.0};
    direction = 0.0;
    return true;
  }
  // Rewinds the sampling. Without it a second Generate on the same handler would find the points
  // already used up.
  void Begin() override {
    CCadEntityHandler::Begin();
    m_next = 0;
  }
  // Nothing to work out, since NextPoint advances by a fixed 1.
  void ComputeStep() override {}

 private:
  int m_next = 0;
};

// The source reads raw pointers from handlers, while owned keeps the objects alive for the whole
// test. Handlers go in through Add so that both lists stay in step.
class CadSourceTest : public zkeltest::HostTest {
 protected:
  CCadModelSource source{zor::kDefaultSystem};
  CGrowArray<CCadEntityHandler*> handlers;
  std::vector<std::unique_ptr<CCadEntityHandler>> owned;
  CChainList chains;

  void SetUp() override {
    HostTest::SetUp();
    // The source keeps a pointer to the array, so handlers added later are seen without setting it
    // again.
    source.handlers = &handlers;
  }
  template <typename Handler>
  Handler& Add(std::unique_ptr<Handler> handler) {
    // The reference and the raw pointer are taken before the move. Moving the unique_ptr does not
    // move the handler itself, so both stay valid, and the caller can go on to configure it.
    Handler& added = *handler;
    handlers.Append(handler.get());
    owned.push_back(std::move(handler));
    return added;
  }
  void AddLine(CPoint2D a, CPoint2D b) {
    Add(std::make_unique<CCadLineHandler>()).SetLine(a, b);
  }
};

TEST_F(CadSourceTest, BlockDefinitionsAndUnknownKindsGiveNoChain) {
  Add(std::make_unique<CKindHandler>(DxfEntityKind::kBlock));
  Add(std::make_unique<CKindHandler>(DxfEntityKind::kOther));
  // A null entry in the list is skipped; it stays there for the later calls as well.
  handlers.Append(nullptr);
  EXPECT_FALSE(source.Generate(chains, 0));
  EXPECT_TRUE(chains.IsEmpty());
  // An insert is sampled.
  Add(std::make_unique<CKindHandler>(DxfEntityKind::kInsert));
  source.flipY = 0;
  source.Generate(chains, 0);
  ASSERT_EQ(chains.GetCount(), 1);
  // These are the eleven points of the one kInsert handler; the block, the other kind and the null
  // entry still add nothing.
  EXPECT_EQ(chains.GetAt(0).GetPointCount(), 11);
  // With no handler list at all Generate must still clear the chain left from the call above.
  source.handlers = nullptr;
  source.Generate(chains, 0);
  EXPECT_TRUE(chains.IsEmpty());
}

TEST_F(CadSourceTest, RetracedContoursBecomeOneCover) {
  // A square polyline, a line over its top side and a circle through one corner region.
  auto& polyline = Add(std::make_unique<CCadPolylineHandler>());
  CDxfVertexArray vertices;
  for (const CPoint2D& v : {CPoint2D{0, 0}, CPoint2D{40, 0}, CPoint2D{40, 40}, CPoint2D{0, 40}}) {
    vertices.Append(CDxfVertex{v.x, v.y, 1, 0.0});
  }
  polyline.SetVertices(vertices, true);
  // The line covers the polyline's side from (0, 0) to (40, 0) exactly. Overlap removal must drop
  // it whole and leave the square closed, which gives one chain instead of two.
  AddLine({0, 0}, {40, 0});
  source.flipY = 0;
  source.Generate(chains, 0);
  ASSERT_EQ(chains.GetCount(), 1);
  EXPECT_EQ(chains.GetAt(0).closed, 1);
  EXPECT_EQ(chains.GetAt(0).chainIndex, 0);
  // Generating again gives the same chains.
  std::vector<CPoint2D> first(chains.GetAt(0).points.begin(), chains.GetAt(0).points.end());
  source.Generate(chains, 0);
  ASSERT_EQ(chains.GetCount(), 1);
  std::vector<CPoint2D> second(chains.GetAt(0).points.begin(), chains.GetAt(0).points.end());
  // The sizes must agree before the loop indexes second with first's positions. The points are
  // then compared exactly, so overlap removal may not depend on an earlier run.
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].x, second[i].x);
    EXPECT_EQ(first[i].y, second[i].y);
  }
}

TEST_F(CadSourceTest, FlipYMirrorsPointsAndCodes) {
  AddLine({0, 10}, {0, 0});   // normal 0: code 0
  AddLine({30, 5}, {20, 5});  // normal pi / 2 negated: code 64
  for (const double scale : {1.0, 0.5}) {
    SCOPED_TRACE(scale);
    source.scale = scale;
    source.flipY = 0;
    source.Generate(chains, 0);
    ASSERT_EQ(chains.GetCount(), 2);
    // Copies are needed, as the next Generate replaces the chains in the list.
    std::vector<CEdgeChain> plain{chains.GetAt(0), chains.GetAt(1)};
    EXPECT_EQ(plain[0].directionCodes[0], 0);
    EXPECT_EQ(plain[1].directionCodes[0], 64);
    source.flipY = 1;
    source.Generate(chains, 0);
    ASSERT_EQ(chains.GetCount(), 2);
    for (std::int64_t k = 0; k < 2; ++k) {
      const CEdgeChain& flipped = chains.GetAt(k);
      ASSERT_EQ(flipped.GetPointCount(), plain[k].GetPointCount());
      for (std::int64_t i = 0; i < flipped.GetPointCount(); ++i) {
        EXPECT_EQ(flipped.points[i].x, plain[k].points[i].x);
        // This is y negated in model units and brought back to the working level. At scale 0.5
        // model y 10 lies at 4.75, and -0.5 - 4.75 = -5.25 is where model y -10 lies.
        EXPECT_DOUBLE_EQ(flipped.points[i].y, (scale - 1.0) - plain[k].points[i].y);
        EXPECT_EQ(flipped.intPoints[i].x, plain[k].intPoints[i].x);
        // The integer y is rounded afresh from the flipped position. Mirroring the old integer
        // would not do at scale 0.5: 4.75 rounds to 5, and -0.5 - 5 = -5.5 is no integer.
        EXPECT_EQ(flipped.intPoints[i].y, RoundHalfAway(flipped.points[i].y));
        // The code is subtracted from 255, not 256, so the result always fits a byte: 0 becomes
        // 255 and 64 becomes 191.
        EXPECT_EQ(flipped.directionCodes[i], 255 - plain[k].directionCodes[i]);
      }
    }
    EXPECT_EQ(chains.GetAt(0).directionCodes[0], 255);
    EXPECT_EQ(chains.GetAt(1).directionCodes[0], 191);
  }
  // At scale 1 y becomes -y.
  source.scale = 1.0;
  source.Generate(chains, 0);
  // flipY is still 1 from the last pass of the loop, so the first line's start at y = 10 goes to
  // (1 - 1) - 10 = -10.
  EXPECT_DOUBLE_EQ(chains.GetAt(0).points[0].y, -10);
}

}  // namespace
