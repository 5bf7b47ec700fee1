// The segment matcher's projections over 2,000 target segments into 10 models' grids (fixed point,
// SSE2, AVX2 with FMA), and the matching pass of one model over its cell grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_segment.h"
#include "find/model_cell_grid.h"
#include "find/segment_matcher.h"
#include "find/segment_projection.h"
#include "models/model_search_record.h"

namespace {

using namespace segment_projection;

constexpr std::int64_t kTargets = 2000;
constexpr int kModels = 10;

// Target segments as four coordinate arrays, held both as integers and as floats, with output
// arrays to match. The generator's seed is fixed, so each benchmark that builds a scene of its own
// projects the same segments.
struct ProjectionScene {
  ProjectionScene() {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    for (auto& v : fixed) v.resize(kTargets);
    for (auto& v : floats) v.resize(kTargets);
    excluded.assign(kTargets, 0);
    for (std::int64_t i = 0; i < kTargets; ++i) {
      for (int c = 0; c < 4; ++c) {
        // Coordinates are whole eighths from 0 to 7999: 123.46 becomes 987. Floats hold integers
        // of this size exactly, so both forms carry equal values.
        const double eighths = std::floor(coordinate(random) * 8.0);
        fixed[c][static_cast<std::size_t>(i)] = static_cast<std::int64_t>(eighths);
        floats[c][static_cast<std::size_t>(i)] = static_cast<float>(eighths);
      }
      // Indices 0, 11, 22 up to 1991 are flagged, 182 of the 2000.
      excluded[static_cast<std::size_t>(i)] = i % 11 == 0 ? 1 : 0;
    }
    for (auto& v : out) v.resize(kTargets);
  }
  // These views point into the scene's vectors, so they hold only while the scene lives and its
  // vectors are not resized.
  CEndPoints<std::int64_t> Fixed() const { return {fixed[0].data(), fixed[1].data(), fixed[2].data(), fixed[3].data()}; }
  CEndPoints<float> Floats() const { return {floats[0].data(), floats[1].data(), floats[2].data(), floats[3].data()}; }
  CProjected Out() { return {out[0].data(), out[1].data(), out[2].data(), out[3].data()}; }
  std::vector<std::int64_t> fixed[4];
  std::vector<float> floats[4];
  std::vector<std::uint8_t> excluded;
  std::vector<std::int64_t> out[4];
};

const CFloatCoefficients kFloat{0.3f, 0.2f, 400.0f, -0.2f, 0.3f, 300.0f};
// The four factors are those of kFloat times 65536 (2 to the power 16, the last field), fraction
// dropped: 0.3 gives 19660.8, kept as 19660.
const CFixedCoefficients kFixed{19660, 13107, 3276800, -13107, 19660, 2457600, 16};

void BM_ProjectFixed(benchmark::State& state) {
  ProjectionScene scene;
  for (auto _ : state) {
    // The passes share one set of coefficients and one output, so each overwrites the results of
    // the one before.
    for (int m = 0; m < kModels; ++m) ProjectFixed(scene.Fixed(), scene.excluded.data(), kTargets, kFixed, scene.Out());
    benchmark::DoNotOptimize(scene.out[0].data());
  }
  // An item is one target for one model, excluded targets included: 2000 x 10 = 20000 per
  // iteration.
  state.SetItemsProcessed(state.iterations() * kTargets * kModels);
}

void BM_ProjectSse2(benchmark::State& state) {
  ProjectionScene scene;
  for (auto _ : state) {
    for (int m = 0; m < kModels; ++m) ProjectFloatSse2(scene.Floats(), scene.excluded.data(), kTargets, kFloat, scene.Out());
    benchmark::DoNotOptimize(scene.out[0].data());
  }
  state.SetItemsProcessed(state.iterations() * kTargets * kModels);
}

void BM_ProjectAvx2(benchmark::State& state) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    // SkipWithError does not leave the function; the return keeps the AVX2 code from running on a
    // processor without it.
    state.SkipWithError("no AVX2 with FMA");
    return;
  }
  ProjectionScene scene;
  for (auto _ : state) {
    for (int m = 0; m < kModels; ++m) ProjectFusedAvx2(scene.Floats(), scene.excluded.data(), kTargets, kFloat, scene.Out());
    benchmark::DoNotOptimize(scene.out[0].data());
  }
  state.SetItemsProcessed(state.iterations() * kTargets * kModels);
}

// One model of 40 segments around a square of 400 pixels; 2,000 short target segments near it.
void BM_MatchLargeModel(benchmark::State& state) {
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  std::vector<std::unique_ptr<CEdgeSegment>> segments;
  // Makes a two-point chain and a segment over it. Both are heap objects owned by the vectors
  // above, so the raw pointers handed out stay valid as the vectors grow, until the function ends.
  const auto make = [&](CPoint2D p, CPoint2D q) {
    chains.push_back(std::make_unique<CEdgeChain>());
    chains.back()->points.Append(p);
    chains.back()->points.Append(q);
    segments.push_back(std::make_unique<CEdgeSegment>(chains.back().get(), 0, 1, 0, 1));
    CEdgeSegment& s = *segments.back();
    s.length = std::hypot(q.x - p.x, q.y - p.y);
    // Length in whole eighths, fraction dropped: a model segment of 10 gives 80.
    s.alongLength = static_cast<std::int64_t>(s.length * 8.0);
    return &s;
  };
  CLinkedList<CGeoModel*> models;
  CLinkedList<CModelEdgeSet> levels;
  CLinkedList<CModelSearchRecord> records;
  records.InsertAfterCursor();
  CModelSearchRecord& record = records.PayloadAtIndex(0);
  auto* group = new CModelSegmentGroup();
  record.segmentGroups.Append(group);
  // The segments lie end to end on the line y = 0, from x = 0 to 400; the last one starts at 390.
  for (int k = 0; k < 40; ++k) {
    const double x = 10.0 * k;
    CEdgeSegment* s = make({x, 0.0}, {x + 10.0, 0.0});
    // The group and the record's match list share the same segment objects.
    group->segments.Append(s);
    record.matchSegments.Append(s);
  }
  models.AppendPayload(nullptr);
  CSegmentMatcher matcher(nullptr, &models, &levels, &records);
  matcher.cellGrids.SetSize(1);
  matcher.scaleSteps.SetSize(1);
  // The grid is built from the record, so this comes after the loop that fills it.
  matcher.cellGrids[0].Build(nullptr, nullptr, &record, 1.0, 1.0);
  matcher.TotalModelSegmentWeights(0, 1.0);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> along(0.0, 400.0);
  std::uniform_real_distribution<double> across(-3.0, 3.0);
  for (std::int64_t i = 0; i < kTargets; ++i) {
    const double x = along(random);
    const double y = across(random);
    // Targets run parallel to the model's line, at most 3 from it, and may pass its end: x = 396
    // reaches 404.
    matcher.targetSegments.Append(make({x, y}, {x + 8.0, y}));
  }
  matcher.SetCurrentFrame(0.0, 0.0, 400.0, 0.0, 400.0, 0.0);
  matcher.AllocateModelTables();
  for (auto _ : state) {
    // The score and the coverage lists carry over between iterations unless cleared, so this reset
    // is part of the timed work, as is the projection that precedes the matching.
    group->sameScore = 0;
    matcher.ClearCoverageLists();
    matcher.ProjectSegmentToModels();
    matcher.MatchLargeModel(0, 0, 0);
    benchmark::DoNotOptimize(group->sameScore);
  }
  // There is one model here, so an item is simply one target segment.
  state.SetItemsProcessed(state.iterations() * kTargets);
}

BENCHMARK(BM_ProjectFixed);
BENCHMARK(BM_ProjectSse2);
BENCHMARK(BM_ProjectAvx2);
BENCHMARK(BM_MatchLargeModel);

}  // namespace

BENCHMARK_MAIN();
