// Benchmarks of the simple-shape finder's ellipse fitting: the fit of 50 and 500 points on an
// ellipse, and the fitting and splitting of every arc of the contour graph of a 1024 x 1024 scene
// with 10 ellipses. The points and the graph are made once, outside the timing; each split runs
// on a fresh copy of the graph's arcs.
//
//   bench_shape_ellipse_fit [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_ellipse_arcs.h"
#include "simpleshape/finder/shape_ellipse_fit.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_search_setup.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::int64_t kEllipseKind = 16;

CShapePoint OnEllipse(double cx, double cy, double a, double b, double theta, double t) {
  const double x = a * std::cos(t), y = b * std::sin(t);
  return CShapePoint{cx + x * std::cos(theta) - y * std::sin(theta), cy + x * std::sin(theta) + y * std::cos(theta)};
}

void FitPoints(benchmark::State& state, int count) {
  std::vector<CShapePoint> points;
  for (int i = 0; i < count; ++i) {
    CShapePoint p = OnEllipse(300.0, 200.0, 80.0, 35.0, 0.6, 2.0 * kPi * i / count);
    p.x += 0.3 * std::sin(7.0 * i);
    p.y += 0.3 * std::cos(11.0 * i);
    points.push_back(p);
  }
  CShapePointList list;
  for (const CShapePoint& p : points) list.Append(CShapePointRef{&p, 1.0});
  CShapeEllipseAlgorithm algorithm;
  algorithm.SetLimits(0.0, CShapeEllipseAlgorithm::kUnbounded, 1.0, 4.0, true);
  CVector shape(6, 0.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(algorithm.Fit(list, 0, count, shape, true));
  }
  state.counters["major"] = shape[2];
}

// Ten ellipses of a 1024 x 1024 scene as closed chains (a point about every pixel, a vertex every
// sixth point) and their contour graph.
struct EllipseScene {
  EllipseScene() {
    settings.outerBox = CShapeBox{-1e6, -1e6, 1e6, 1e6};
    settings.segmentLengthMax = 20.0;
    settings.lengthChangeLimit = 0.5;
    settings.turnMin = 0.01;
    settings.turnMax = 1.0;
    settings.segmentsPerArcMin = 3;
    settings.accumulatedTurnMax = 2.0;
    settings.turnSpreadMax = 0.3;
    settings.turnChangeMax = 0.3;
    settings.shapeKind = kEllipseKind;
    CShapeChainTables& tables = edges.Tables();
    for (int k = 0; k < 10; ++k) {
      const double cx = 150.0 + 240.0 * (k % 4), cy = 170.0 + 320.0 * (k / 4);
      const double a = 60.0 + 8.0 * k, b = a / (1.2 + 0.2 * k), theta = 0.3 * k;
      const int count = static_cast<int>(2.0 * kPi * std::sqrt((a * a + b * b) / 2.0)) / 6 * 6;
      const std::int64_t first = tables.points.GetSize();
      for (int i = 0; i < count; ++i) tables.points.Append(OnEllipse(cx, cy, a, b, theta, 2.0 * kPi * i / count));
      tables.chains.Append(CShapeChain{first, count, 1});
      tables.chainVertices.Append(CShapeChainVertices{tables.vertices.GetSize(), count / 6});
      for (int i = 0; i < count; i += 6) tables.vertices.Append(CShapeVertex{i, 1});
    }
    graph.Build(edges, settings, nullptr);
    algorithm.SetShared(&coverage, &edges, 1.0);
    algorithm.SetLimits(0.0, CShapeEllipseAlgorithm::kUnbounded, 1.0, 10.0, true);
  }
  CShapeSearchSetup settings;
  CShapeEdgeSource edges;
  CShapeGraph graph;
  CShapeCoverage coverage;
  CShapeEllipseAlgorithm algorithm;
};

void SplitArcs(benchmark::State& state) {
  EllipseScene scene;
  CShapeSplitWorkspace workspace;
  CShapeArcArray arcs;
  std::int64_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    arcs = scene.graph.Arcs();
    state.ResumeTiming();
    SplitEllipseArcs(scene.algorithm, arcs, 10.0, 1e6, workspace);
    kept = arcs.GetSize();
    benchmark::DoNotOptimize(kept);
  }
  state.counters["arcs"] = static_cast<double>(scene.graph.Arcs().GetSize());
  state.counters["after"] = static_cast<double>(kept);
}

const bool kRegistered = [] {
  for (const int count : {50, 500}) {
    const std::string name = std::string("ShapeEllipseFit/") + std::to_string(count) + "points";
    benchmark::RegisterBenchmark(name.c_str(), [count](benchmark::State& state) { FitPoints(state, count); });
  }
  benchmark::RegisterBenchmark("ShapeSplitEllipseArcs/10ellipses", SplitArcs);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
