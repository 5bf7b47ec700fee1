// Benchmark of the edge-result model source as an edge-result target uses it: BuildChains reads
// every chain of a 1024 x 1024 edge result (the edge library's calculation over the benchmark
// scene), at working scales 1.0 and 0.5.
//
//   bench_edge_result_source [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <string>

#include "matching/edge_result_model_source.h"
#include "support/bench_images.h"
#include "zor/edges.h"

namespace {

constexpr std::int64_t kSide = 1024;

void BuildChains(benchmark::State& state, double scale) {
  const bench::HostImage image = bench::MakeSceneImage(kSide, kSide);
  const zor::ZorId context = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
  const zor::ZorId result = zor::edge::AllocateResult(zor::kDefaultSystem);
  if (!zor::edge::Calculate(context, image.id(), 0, 0, 0, result, zor::kDefault)) {
    state.SkipWithError("the edge library refused the calculation");
  }
  CChainList chains;
  std::int64_t points = 0;
  for (auto _ : state) {
    CEdgeResultModelSource source(zor::kDefaultSystem);
    source.sourceId = result;
    source.scale = scale;
    source.BuildChains(chains, 0);
    points = 0;
    for (const CEdgeChain& chain : chains) points += chain.GetPointCount();
    benchmark::DoNotOptimize(points);
  }
  state.counters["chains"] = static_cast<double>(chains.GetCount());
  state.counters["points"] = static_cast<double>(points);
  zor::edge::Free(result);
  zor::edge::Free(context);
}

const bool kRegistered = [] {
  for (const double scale : {1.0, 0.5}) {
    const std::string name = "EdgeResultBuildChains/1024/scale:" + std::string(scale == 1.0 ? "1.0" : "0.5");
    benchmark::RegisterBenchmark(name.c_str(), [scale](benchmark::State& state) { BuildChains(state, scale); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
