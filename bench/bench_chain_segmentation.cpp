// Benchmark of chain segmentation as every target and level prepares it: the chains of the
// 1024 x 1024 scene (recursive gradient, general edge-point extraction, sub-pixel chain following)
// split into straight segments and merged, on one thread and on all threads. The chains are
// followed once, outside the timing. Counters: chains and segments.
//
//   bench_chain_segmentation [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "edges/chains/edge_chain.h"
#include "matching/chain_segmenter.h"
#include "support/bench_hooks.h"
#include "support/bench_workloads.h"

namespace {

constexpr double kSplitThreshold = 0.25;

struct SegmentationInput {
  SegmentationInput() {
    bench::FollowSceneChains(1024, 1024, list);
    for (CEdgeChain& chain : list) chains.Append(&chain);
  }
  CChainList list;
  CGrowArray<CEdgeChain*> chains;
};

SegmentationInput& Input() {
  static std::unique_ptr<SegmentationInput> input;
  if (!input) {
    bench::ClearForcedPath();
    input = std::make_unique<SegmentationInput>();
  }
  return *input;
}

void SegmentChains(benchmark::State& state, bench::Threads threads) {
  SegmentationInput& input = Input();
  bench::SetThreads(threads);
  std::int64_t segments = 0;
  CGrowArray<std::int64_t> counts;
  for (auto _ : state) {
    CChainSegmenter segmenter(kSplitThreshold);
    RunParallelEvaluation(segmenter, input.chains, counts, false);
    segments = segmenter.GetSegments().GetCount();
    benchmark::DoNotOptimize(segments);
  }
  state.counters["chains"] = static_cast<double>(input.chains.GetSize());
  state.counters["segments"] = static_cast<double>(segments);
}

const bool kRegistered = [] {
  for (const bench::Threads threads : bench::kThreadModes) {
    const std::string name = std::string("ChainSegmentation/1024x1024/") + bench::ThreadsName(threads);
    benchmark::RegisterBenchmark(name.c_str(), [threads](benchmark::State& state) { SegmentChains(state, threads); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
