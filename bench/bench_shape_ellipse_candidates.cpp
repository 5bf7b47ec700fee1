// Benchmarks of the ellipse search's candidate stages on the contour graph of a 1024 x 1024 scene
// with 10 ellipses, each traced by three open pieces: the arc evaluation and the seeding of grouped candidates (with a judge that
// takes every arc), and the regrouping of the arcs of one ellipse by joint fits. The graph is made
// once, outside the timing; each run starts from a fresh copy of its arcs.
//
//   bench_shape_ellipse_candidates [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_ellipse_candidate_builder.h"
#include "simpleshape/finder/shape_ellipse_fit.h"
#include "simpleshape/finder/shape_ellipse_passes.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_search_setup.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::int64_t kEllipseKind = 16;

// Scales the unit circle by a and b, turns it by theta and moves it to the centre, so t = 0 gives
// (cx + a cos theta, cy + a sin theta). t is the ellipse's parameter, not the polar angle: equal
// steps lie closer together near the ends of the major axis.
CShapePoint OnEllipse(double cx, double cy, double a, double b, double theta, double t) {
  const double x = a * std::cos(t), y = b * std::sin(t);
  return CShapePoint{cx + x * std::cos(theta) - y * std::sin(theta), cy + x * std::sin(theta) + y * std::cos(theta)};
}

// Keeps no state and rejects nothing, so the judge drops no arc from the measured work and one
// instance can serve several stages.
class CTakeAll : public CShapeEllipseArcJudge {
 public:
  std::int64_t ModelCount() const override { return 1; }
  void LoadModel(std::int64_t) override {}
  bool IsArcAcceptable(const CShapeArc&, double, double) override { return true; }
};

struct EllipseScene {
  // The order matters: settings and chain tables are filled before graph.Build reads them, the
  // arcs are saved once built, and the algorithm gets its coverage and edges before the builder is
  // given the algorithm. The helpers are passed by address and are members of the same scene, so
  // they live as long as it does.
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
    settings.ratioMin = 1.0;
    settings.ratioMax = 10.0;
    settings.arcLengthMin = 10.0;
    settings.arcLengthMax = 1e6;
    CShapeChainTables& tables = edges.Tables();
    for (int k = 0; k < 10; ++k) {
      // Four centres to a row, 240 apart, with rows 320 apart: k = 9 lies at (390, 810). This
      // keeps the outlines apart, and RegroupOneEllipse relies on the distance to tell ellipses
      // from their centres.
      const double cx = 150.0 + 240.0 * (k % 4), cy = 170.0 + 320.0 * (k / 4);
      // The axis ratio grows from 1.2 (k = 0: 60 by 50) to 3.0 (k = 9: 132 by 44), inside the
      // range 1 to 10 set above.
      const double a = 60.0 + 8.0 * k, b = a / (1.2 + 0.2 * k), theta = 0.3 * k;
      // The approximate perimeter, cut to an integer and then down to a multiple of 6, so points
      // are about a pixel apart. For k = 0 it is about 347, which gives 342.
      const int count = static_cast<int>(2.0 * kPi * std::sqrt((a * a + b * b) / 2.0)) / 6 * 6;
      // Three open pieces of the outline, each about a quarter turn, with gaps between them.
      for (int piece = 0; piece < 3; ++piece) {
        // With count = 342 the pieces cover points 0 to 84, 114 to 198 and 228 to 312, leaving 30
        // steps between them. The span is a multiple of 6, so the last point of a piece is also a
        // vertex.
        const int from = piece * count / 3, to = from + count / 4 / 6 * 6;
        const std::int64_t first = tables.points.GetSize();
        for (int i = from; i <= to; ++i) tables.points.Append(OnEllipse(cx, cy, a, b, theta, 2.0 * kPi * i / count));
        tables.chains.Append(CShapeChain{first, to - from + 1, 0});
        // Takes the vertex table's size as the start index, so it must come before the vertices
        // are appended. A span of 84 has 84 / 6 + 1 = 15 vertices, both ends included.
        tables.chainVertices.Append(CShapeChainVertices{tables.vertices.GetSize(), (to - from) / 6 + 1});
        // Vertex positions count from the chain's own first point, so they restart at 0 for each
        // piece.
        for (int i = 0; i <= to - from; i += 6) tables.vertices.Append(CShapeVertex{i, 1});
      }
    }
    graph.Build(edges, settings, nullptr);
    saved = graph.Arcs();
    algorithm.SetShared(&coverage, &edges, 1.0);
    algorithm.SetFactors(0.25, 0.25);
    builder.Init(&coverage, &algorithm, nullptr);
    builder.SetRange(0.25, 0.5);
    builder.SetModel(CShapeCandidateBuilder::kAnyPolarity, 0.9, 200.0, 20.0);
  }
  CShapeSearchSetup settings;
  CShapeEdgeSource edges;
  CShapeGraph graph;
  CShapeArcArray saved;
  CShapeCoverage coverage;
  CShapeEllipseAlgorithm algorithm;
  CShapeEllipseCandidateBuilder builder;
};

// Each stage feeds the next: the evaluated arcs are grouped into seeding, from which the
// candidates and the list of open ones are built.
void EvaluateAndSeed(benchmark::State& state) {
  EllipseScene scene;
  CTakeAll judge;
  CShapeEllipseSeeding seeding;
  CShapeCandidateArray candidates;
  CGrowArray<CShapeCandidateRef> open;
  for (auto _ : state) {
    state.PauseTiming();
    scene.graph.Arcs() = scene.saved;
    // Emptied together with open, whose references name entries by array and index.
    candidates.SetSize(0);
    open.SetSize(0, true, false);
    state.ResumeTiming();
    EvaluateEllipseArcs(scene.graph, scene.algorithm, scene.builder, judge, scene.settings, nullptr);
    GroupLinkedEllipseArcs(scene.graph, scene.builder, judge, seeding, nullptr);
    BuildGroupedEllipseCandidates(scene.graph, scene.builder, scene.coverage, seeding, 0, candidates, open, nullptr);
    benchmark::DoNotOptimize(open.GetSize());
  }
  state.counters["arcs"] = static_cast<double>(scene.graph.Arcs().GetSize());
  state.counters["candidates"] = static_cast<double>(open.GetSize());
}

// The arcs are evaluated once, before the loop; each pass restores that result and rebuilds the
// candidate untimed, so only RegroupArcs is measured.
void RegroupOneEllipse(benchmark::State& state) {
  EllipseScene scene;
  CTakeAll judge;
  EvaluateEllipseArcs(scene.graph, scene.algorithm, scene.builder, judge, scene.settings, nullptr);
  const CShapeArcArray evaluated = scene.graph.Arcs();
  CShapeCandidateArray holder;
  CShapeCandidateArray out;
  std::int64_t arcs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.graph.Arcs() = evaluated;
    holder.SetSize(0);
    out.SetSize(0);
    holder.AddCount(1);
    CShapeCandidate& candidate = holder[0];
    candidate.self = CShapeCandidateRef{&holder, 0};
    CShapeArcArray& graphArcs = scene.graph.Arcs();
    const CShapeArc& first = graphArcs[0];
    candidate.Start(0, &graphArcs);
    for (std::int64_t k = 1; k < graphArcs.GetSize(); ++k) {
      const CShapeArc& arc = graphArcs[k];
      // Centres of different ellipses are at least 240 apart, so a distance below 5 from arc 0's
      // centre picks arcs of the same ellipse. Arc 0 itself went in through Start, hence the loop
      // from 1.
      if (std::hypot(arc.centreX - first.centreX, arc.centreY - first.centreY) < 5.0) candidate.AddArcAt(k, &graphArcs);
    }
    // Read before the regrouping, so the counter gives the size of the candidate going in.
    arcs = candidate.arcs.GetSize();
    state.ResumeTiming();
    scene.builder.RegroupArcs(candidate, out);
    benchmark::DoNotOptimize(out.GetSize());
  }
  state.counters["arcs"] = static_cast<double>(arcs);
}

// The initialiser does the registering, which puts both benchmarks in place before main runs.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("ShapeEllipseEvaluateAndSeed/10ellipses", EvaluateAndSeed);
  benchmark::RegisterBenchmark("ShapeEllipseRegroup/oneEllipse", RegroupOneEllipse);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
