// Benchmarks of the simple-shape finder's per-candidate work: ring queries of the contour graph's
// arcs (below 200 arcs by a scan, above through the arc grid), and the coverage measurement and
// the circle fit of a candidate of 20 arcs. The graphs and candidates are made once, outside the
// timing.
//
//   bench_shape_queries [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "simpleshape/finder/shape_algorithm.h"
#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_search_setup.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A graph of closed 12-gons of radius 3 on a lattice of spacing 10, one arc each.
struct QueryGraph {
  // Writes the chain tables directly, with no image or edge extraction, so the number and place of
  // the polygons are exact.
  explicit QueryGraph(int polygons) {
    settings.outerBox = CShapeBox{-1e6, -1e6, 1e6, 1e6};
    settings.segmentLengthMax = 20.0;
    settings.lengthChangeLimit = 0.5;
    settings.turnMin = 0.01;
    settings.turnMax = 1.0;
    settings.segmentsPerArcMin = 3;
    settings.accumulatedTurnMax = 2.0;
    settings.turnSpreadMax = 0.3;
    settings.turnChangeMax = 0.3;
    settings.shapeKind = 8;
    for (int k = 0; k < polygons; ++k) {
      // 25 polygons to a row: k = 26 is centred at (15, 15). 150 polygons fill 6 rows and 400 fill
      // 16.
      const CShapePoint centre{10.0 * (k % 25) + 5.0, 10.0 * (k / 25) + 5.0};
      const std::int64_t first = tables.points.GetSize();
      // Sides are about 1.55 long and each corner turns by 30 degrees, 0.52 radians, which lies
      // within the segment length and turn limits above.
      for (int i = 0; i < 12; ++i) tables.points.Append(PointOnCircle(centre, 3.0, 2.0 * kPi * i / 12));
      tables.chains.Append(CShapeChain{first, 12, 1});
      tables.chainVertices.Append(CShapeChainVertices{tables.vertices.GetSize(), 12});
      // Each point is a vertex, so a polygon's sides are not merged into longer steps.
      for (int i = 0; i < 12; ++i) tables.vertices.Append(CShapeVertex{i, 1});
    }
    graph.Build(tables, settings, nullptr);
    // Follows Build, whose arcs it works on, and precedes all queries, so the reported arc count
    // is the one after this step.
    graph.SortAndPruneArcs();
  }
  CShapeSearchSetup settings;
  CShapeChainTables tables;
  CShapeGraph graph;
};

void QueryRings(benchmark::State& state, int polygons) {
  QueryGraph input(polygons);
  CGrowArray<CShapeArcRef> found;
  // A ring from 14 to 30 covers about 22 lattice cells of 100 square units, so 256 leaves ample
  // room and is set aside before the timing.
  found.Reserve(256);
  std::int64_t total = 0;
  std::int64_t step = 0;
  for (auto _ : state) {
    // Walks through 200 centres, 20 across and 10 down, each at a lattice position: step 0 asks at
    // (25, 25), step 21 at (35, 35), and step 200 starts over. Varying the centre keeps one
    // favourable spot from deciding the time.
    const CShapePoint centre{25.0 + (step % 20) * 10.0, 25.0 + (step / 20 % 10) * 10.0};
    ++step;
    found.SetSize(0, true, false);
    input.graph.QueryArcsInRing(found, centre, 14.0, 30.0, false);
    total += found.GetSize();
    benchmark::DoNotOptimize(total);
  }
  state.counters["arcs"] = static_cast<double>(input.graph.Arcs().GetSize());
  // Shows whether the grid was built, and so which kind of query the time belongs to.
  state.counters["grid"] = input.graph.ArcGridBuilt() ? 1.0 : 0.0;
}

// A candidate of 20 arcs of 3 segments each on the outline of a circle of radius 60.
struct TwentyArcs {
  // Puts the candidate together by hand, without a graph: points first, then segments that index
  // them, arcs that refer to the segments, and last the candidate that refers to the arcs.
  TwentyArcs() {
    CShapeChainTables& t = edges.Tables();
    const CShapePoint centre{100.0, 100.0};
    for (int i = 0; i < 400; ++i) t.points.Append(PointOnCircle(centre, 60.0, 2.0 * kPi * i / 400.0));
    t.chains.Append(CShapeChain{0, 400, 1});
    segments.Reserve(64);
    arcs.SetSize(20);
    for (int a = 0; a < 20; ++a) {
      arcs[a].turnSign = 1;
      for (int s = 0; s < 3; ++s) {
        // Arc a starts at point 20a and its three segments span 5 points each: arc 19 ends with
        // the segment from 390 to 395. An arc thus takes 15 of its 20 steps, and the arcs together
        // cover three quarters of the outline.
        const std::int64_t p0 = 20 * a + 5 * s, p1 = p0 + 5;
        CShapeSegment segment(t.points[p0], t.points[p1 % 400]);
        segment.length = std::hypot(segment.end.x - segment.start.x, segment.end.y - segment.start.y);
        segment.startPoint = p0;
        segment.endPoint = p1 % 400;
        segments.Append(segment);
        // A reference is an array and an index, so the segment has to be appended first; its index
        // is then the size less one.
        arcs[a].segments.Append(CShapeSegmentRef{&segments, segments.GetSize() - 1});
      }
    }
    candidates.SetSize(1);
    CShapeCandidate& c = candidates[0];
    for (int a = 0; a < 20; ++a) c.arcs.Append(CShapeArcRef{&arcs, a});
    c.AssignOwner(0, &candidates);
    // The exact circle the points were made from, so the first fit starts at the solution.
    c.centreX = centre.x;
    c.centreY = centre.y;
    c.radius = 60.0;
    algorithm.SetShared(&coverage, &edges, 1.0);
  }
  CShapeEdgeSource edges;
  CShapeCoverage coverage;
  CShapeAlgorithm algorithm;
  CShapeSegmentArray segments;
  CShapeArcArray arcs;
  CShapeCandidateArray candidates;
};

void MeasureCandidate(benchmark::State& state) {
  TwentyArcs input;
  CShapeCandidate& c = input.candidates[0];
  for (auto _ : state) {
    // Reset so that each pass starts from the same overlap.
    c.overlap = 0.0;
    benchmark::DoNotOptimize(input.coverage.MeasureCandidate(c));
  }
  state.counters["coverage"] = c.coverage;
}

// Before each pass only settled and overlap are put back; centre and radius keep what the previous
// pass left.
void FitCandidate(benchmark::State& state) {
  TwentyArcs input;
  CShapeCandidate& c = input.candidates[0];
  for (auto _ : state) {
    c.settled = 0;
    c.overlap = 0.0;
    input.algorithm.FitCandidate(c, false);
    benchmark::DoNotOptimize(c.score);
  }
  state.counters["radius"] = c.radius;
}

const bool kRegistered = [] {
  // One size on each side of the 200 arcs at which queries change from the scan to the grid.
  for (const int polygons : {150, 400}) {
    const std::string name = std::string("ShapeQueryArcsInRing/") + std::to_string(polygons) + "arcs";
    benchmark::RegisterBenchmark(name.c_str(), [polygons](benchmark::State& state) { QueryRings(state, polygons); });
  }
  benchmark::RegisterBenchmark("ShapeMeasureCandidate/20arcs", MeasureCandidate);
  benchmark::RegisterBenchmark("ShapeFitCandidate/20arcs", FitCandidate);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
