// Benchmark of chain segmentation as every target and level prepares it: the chains of the
// 1024 x 1024 scene (recursive gradient, general edge-point extraction, sub-pixel chain following)
// split into straight segments and merged, on one thread and on all threads. The chains are
// followed once, outside the timing. Counters: chains and segments.
//
//   bench_chain_segmentation [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "edges/chains/chain_follower.h"
#include "edges/chains/edge_chain.h"
#include "edges/points/edge_point_extractor.h"
#include "find/chain_segmenter.h"
#include "models/model_source.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "support/bench_workloads.h"
#include "zor/buffers.h"

namespace {

constexpr double kSplitThreshold = 0.25;

struct SegmentationInput {
  SegmentationInput() {
    bench::HostImage scene = bench::MakeSceneImage(1024, 1024);
    bench::GradientWork gradient(scene);
    gradient.Run();
    bench::HostImage magnitude(1024, 1024, zor::kTypeUnsigned16);
    bench::HostImage angle(1024, 1024, zor::kTypeUnsigned8);
    bench::HostImage mask(1024, 1024, zor::kTypeUnsigned8);
    CEdgePointExtractor extractor;
    CEdgeSeedList seeds;
    const zor::ZorId magnitudeId = magnitude.id(), angleId = angle.id(), maskId = mask.id();
    const std::int64_t marked =
        extractor.ExtractEdgePoints(gradient.derivativeX(), gradient.derivativeY(), &magnitudeId, &angleId, &maskId,
                                    seeds, bench::kLowThreshold, bench::kHighThreshold, 1, 0, 1, 1);
    CChainFollower().FollowSubpixel(seeds, mask.id(), angle.id(), marked, list);
    CModelSource::NumberChains(list);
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
