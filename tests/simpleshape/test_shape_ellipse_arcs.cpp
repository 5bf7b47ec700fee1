#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_ellipse_arcs.h"
#include "simpleshape/finder/shape_ellipse_fit.h"

namespace {

constexpr double kPi = 3.141592653589793;

CShapePoint OnEllipse(double cx, double cy, double a, double b, double theta, double t) {
  const double x = a * std::cos(t), y = b * std::sin(t);
  return CShapePoint{cx + x * std::cos(theta) - y * std::sin(theta), cy + x * std::sin(theta) + y * std::cos(theta)};
}

// Edge chains with a vertex every second point, their segments and one arc per chain.
struct SplitScene {
  SplitScene() {
    segments.Reserve(512);
    algorithm.SetShared(&coverage, &edges, 1.0);
  }

  // One chain of the points, one arc of all its segments (counter-clockwise).
  void AddArc(const std::vector<CShapePoint>& points) {
    CShapeChainTables& tables = edges.Tables();
    const std::int64_t chain = tables.chains.GetSize();
    const std::int64_t firstPoint = tables.points.GetSize();
    for (const CShapePoint& p : points) tables.points.Append(p);
    tables.chains.Append(CShapeChain{firstPoint, static_cast<std::int64_t>(points.size()), 0});
    CShapeArc arc;
    arc.turnSign = 1;
    arc.polaritySign = 1;
    arc.rank = 0.5;
    for (std::int64_t k = 0; 2 * k + 2 < static_cast<std::int64_t>(points.size()); ++k) {
      CShapeSegment segment(points[2 * k], points[2 * k + 2]);
      segment.chain = chain;
      segment.startPoint = 2 * k;
      segment.endPoint = 2 * k + 2;
      segment.length = std::hypot(segment.end.x - segment.start.x, segment.end.y - segment.start.y);
      segment.visited = 1;
      segments.Append(segment);
      arc.segments.Append(CShapeSegmentRef{&segments, segments.GetSize() - 1});
    }
    arcs.Append(arc);
  }

  // The points t0, t0 + dt, ... of an ellipse (count of them).
  static std::vector<CShapePoint> Sample(double cx, double cy, double a, double b, double theta, double t0, double t1,
                                         int count) {
    std::vector<CShapePoint> points;
    for (int i = 0; i < count; ++i) points.push_back(OnEllipse(cx, cy, a, b, theta, t0 + (t1 - t0) * i / (count - 1)));
    return points;
  }

  // A 40 x 20 half ellipse (vertices 0 to 12) that turns at a corner into a half circle of
  // radius 15 (vertices 12 to 24).
  void AddCornerArc() {
    std::vector<CShapePoint> points = Sample(0.0, 0.0, 40.0, 20.0, 0.0, 0.0, kPi, 25);
    const std::vector<CShapePoint> second = Sample(-40.0, 15.0, 15.0, 15.0, 0.0, -kPi / 2.0, kPi / 2.0, 25);
    points.insert(points.end(), second.begin() + 1, second.end());
    AddArc(points);
  }

  CShapeEdgeSource edges;
  CShapeCoverage coverage;
  CShapeEllipseAlgorithm algorithm;
  CShapeSegmentArray segments;
  CShapeArcArray arcs;
};

TEST(ShapeEllipseArcsTest, ListsOfVerticesAndMiddles) {
  SplitScene scene;
  scene.AddArc(SplitScene::Sample(0.0, 0.0, 10.0, 5.0, 0.0, 0.0, 2.0, 7));
  scene.segments[1].removed = 1;
  CShapeSplitWorkspace workspace;
  BuildSplitLists(scene.arcs[0], &scene.edges, workspace);
  ASSERT_EQ(workspace.vertices.GetSize(), 4);
  ASSERT_EQ(workspace.middles.GetSize(), 3);
  const double l0 = scene.segments[0].length, l1 = scene.segments[1].length, l2 = scene.segments[2].length;
  EXPECT_EQ(workspace.vertices[0].weight, l0 / 2.0);
  EXPECT_EQ(workspace.vertices[1].weight, (l0 + l1) / 2.0) << "removed segments count";
  EXPECT_EQ(workspace.vertices[3].weight, l2 / 2.0);
  EXPECT_EQ(workspace.vertices[3].point, &scene.segments[2].end);
  EXPECT_EQ(workspace.middles[1].point, scene.edges.Tables().PointAt(0, 3));
  EXPECT_EQ(workspace.middles[1].weight, l1);
}

TEST(ShapeEllipseArcsTest, AnArcOnOneEllipseKeepsIt) {
  SplitScene scene;
  scene.AddArc(SplitScene::Sample(60.0, 50.0, 30.0, 12.0, 0.5, -1.0, 3.5, 49));
  SplitEllipseArcs(scene.algorithm, scene.arcs, 10.0, 1e9);
  ASSERT_EQ(scene.arcs.GetSize(), 1);
  const CShapeArc& arc = scene.arcs[0];
  EXPECT_NEAR(arc.centreX, 60.0, 1e-6);
  EXPECT_NEAR(arc.centreY, 50.0, 1e-6);
  EXPECT_NEAR(arc.radius, 30.0, 1e-6);
  EXPECT_NEAR(arc.axisRatio, 2.5, 1e-6);
  const double turn = std::fmod(std::fabs(arc.orientation - 0.5), kPi);
  EXPECT_NEAR(std::min(turn, kPi - turn), 0.0, 1e-6);
  EXPECT_NEAR(arc.fitDeviation, 0.0, 1e-9);
  EXPECT_NEAR(arc.further, 0.0, 1e-9);
  EXPECT_GT(arc.coverage, 0.6);
  EXPECT_EQ(arc.rank, arc.coverage);
}

TEST(ShapeEllipseArcsTest, ShortArcsAndCircles) {
  SplitScene scene;
  // Two segments meeting at a sharp corner: fitted whole, never cut.
  scene.AddArc({{0.0, 0.0}, {5.0, 1.0}, {10.0, 0.0}, {9.0, 5.0}, {10.0, 10.0}});
  // A circle arc: stored as a circle.
  scene.AddArc(SplitScene::Sample(-5.0, 7.0, 20.0, 20.0, 0.0, 0.2, 2.8, 31));
  CShapeSplitWorkspace workspace;
  CShapeArcArray output;
  BuildSplitLists(scene.arcs[0], &scene.edges, workspace);
  EXPECT_TRUE(FitAndSplitArc(scene.algorithm, scene.arcs[0], 0, 3, output, workspace));
  EXPECT_EQ(scene.arcs[0].segments.GetSize(), 2);
  EXPECT_EQ(output.GetSize(), 0);
  EXPECT_FALSE(FitAndSplitArc(scene.algorithm, scene.arcs[0], 0, 2, output, workspace)) << "too few vertices";
  EXPECT_EQ(scene.arcs[0].rank, 0.0);
  EXPECT_EQ(scene.segments[0].visited, 0);

  SplitEllipseArcs(scene.algorithm, scene.arcs, 1.0, 1e9);
  ASSERT_EQ(scene.arcs.GetSize(), 2);
  const CShapeArc& circle = scene.arcs[1];
  EXPECT_EQ(circle.axisRatio, 1.0);
  EXPECT_EQ(circle.orientation, 0.0);
  EXPECT_NEAR(circle.radius, 20.0, 1e-6);
  EXPECT_GT(circle.rank, 0.0);

  // Arcs not longer than the minimum are reset.
  SplitScene shortScene;
  shortScene.AddArc(SplitScene::Sample(0.0, 0.0, 20.0, 20.0, 0.0, 0.0, 1.0, 9));
  const double length = shortScene.arcs[0].TotalLength();
  SplitEllipseArcs(shortScene.algorithm, shortScene.arcs, length, 1e9);
  EXPECT_EQ(shortScene.arcs[0].rank, 0.0);
  EXPECT_EQ(shortScene.segments[0].visited, 0);
}

TEST(ShapeEllipseArcsTest, TwoEllipsesAreCutAtTheCorner) {
  SplitScene scene;
  scene.AddCornerArc();
  SplitEllipseArcs(scene.algorithm, scene.arcs, 1.0, 1e9);
  const CShapeArc& original = scene.arcs[0];
  EXPECT_EQ(original.segments.GetSize(), 0);
  EXPECT_EQ(original.rank, 0.0);
  // The half ellipse comes out whole; the rest, refitted with a segment of the half ellipse, does
  // not turn one way about its own centre and is reset. Only accepted pieces are appended.
  ASSERT_EQ(scene.arcs.GetSize(), 2);
  const CShapeArc& piece = scene.arcs[1];
  const std::int64_t lastVertex = piece.segments[piece.segments.GetSize() - 1].index + 1;
  EXPECT_EQ(piece.segments[0].index, 0);
  EXPECT_LE(std::llabs(lastVertex - 12), 2);
  EXPECT_NEAR(piece.radius, 40.0, 1e-6);
  EXPECT_NEAR(piece.axisRatio, 2.0, 1e-6);
  EXPECT_NEAR(piece.fitDeviation, 0.0, 1e-9);
  EXPECT_GT(piece.rank, 0.0);
  EXPECT_EQ(piece.rank, piece.coverage);
  const double length = piece.TotalLength();

  // A minimum above the piece's length resets it.
  SplitScene longOnly;
  longOnly.AddCornerArc();
  SplitEllipseArcs(longOnly.algorithm, longOnly.arcs, length + 1.0, 1e9);
  EXPECT_EQ(longOnly.arcs.GetSize(), 1);
  EXPECT_EQ(longOnly.segments[0].visited, 0);

  // A piece exactly as long as the maximum survives, and is not visited again (a whole arc of
  // that length would be reset).
  SplitScene bounded;
  bounded.AddCornerArc();
  SplitEllipseArcs(bounded.algorithm, bounded.arcs, 1.0, length);
  ASSERT_EQ(bounded.arcs.GetSize(), 2);
  EXPECT_EQ(bounded.arcs[1].TotalLength(), length);
  EXPECT_GT(bounded.arcs[1].rank, 0.0);
}

TEST(ShapeEllipseArcsTest, AWholeArcAsLongAsTheMaximumIsReset) {
  for (const bool atMaximum : {true, false}) {
    SplitScene scene;
    scene.AddArc(SplitScene::Sample(0.0, 0.0, 25.0, 10.0, 1.0, 0.0, 3.0, 33));
    const double length = scene.arcs[0].TotalLength();
    SplitEllipseArcs(scene.algorithm, scene.arcs, 1.0, atMaximum ? length : 2.0 * length);
    ASSERT_EQ(scene.arcs.GetSize(), 1);
    EXPECT_EQ(scene.arcs[0].rank > 0.0, !atMaximum);
    EXPECT_EQ(scene.arcs[0].coverage > 0.0, !atMaximum);
  }
}

}  // namespace
