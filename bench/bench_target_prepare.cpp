// Benchmark of the target edge preparation of a find: a target edge set bound to default search
// settings prepares the scene image of each size (extraction, matching chains, segmentation,
// chain matcher and segment index), with one thread and with all; and a pass that reuses the
// edges of an earlier preparation beside it (segmentation, matcher and index only).
//
// Counters: chains, segments, per_MP.
//
//   bench_target_prepare [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <string>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "zor/types.h"

namespace {

void PrepareTarget(benchmark::State& state, const bench::ImageSize& size, bench::Threads threads, bool reuse) {
  bench::ClearForcedPath();
  bench::SetThreads(threads);
  const bench::HostImage image = bench::MakeSceneImage(size.width, size.height);
  CGeoSearchSettings settings(zor::kDefaultSystem);
  CTargetEdgeSet kept;
  kept.Bind(&settings, nullptr, nullptr);
  if (reuse && kept.Prepare(image.id(), true) != 0) state.SkipWithError("no target edges");
  CTargetEdgeSet set;
  std::int64_t chains = 0;
  std::int64_t segments = 0;
  for (auto _ : state) {
    set.Bind(&settings, nullptr, nullptr);
    if (reuse) set.AttachEdges(&kept.chainSource, &kept.chainList);
    const std::int32_t status = set.Prepare(image.id(), true);
    benchmark::DoNotOptimize(status);
    chains = set.allChains.GetSize();
    segments = set.featureList.Get() != nullptr ? set.featureList->GetCount() : 0;
  }
  state.counters["chains"] = static_cast<double>(chains);
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["per_MP"] = benchmark::Counter(static_cast<double>(size.width * size.height) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

const bool kRegistered = [] {
  for (const bench::ImageSize& size : bench::kImageSizes) {
    for (const bench::Threads threads : bench::kThreadModes) {
      for (const bool reuse : {false, true}) {
        const std::string name = std::string("TargetPrepare/") + size.name + "/" + bench::ThreadsName(threads) +
                                 (reuse ? "/reused edges" : "/fresh edges");
        benchmark::RegisterBenchmark(name.c_str(), [size, threads, reuse](benchmark::State& state) {
          PrepareTarget(state, size, threads, reuse);
        })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
