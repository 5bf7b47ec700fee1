// Benchmark of an image model source's edge pipeline, as every image target of a find runs it:
// ExtractEdges (derivatives, automatic thresholds, edge points) then BuildChains (following and
// gap bridging) on the bench scene, per extraction variant (general scalar, SSE2, AVX2; unit-scale
// scalar and SSE2) and with one thread or all of them. The same source serves every iteration, so
// its pooled buffers and arrays are reused as a target's clone reuses them.
//
// Counters: chains, marked (edge pixels), per_MP.
//
//   bench_image_source [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "matching/image_model_source.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"

namespace {

struct Variant {
  const char* name;
  bench::Path path;
  std::int64_t step;  // the step words: 1 runs the unit-scale family
};

constexpr Variant kVariants[] = {{"general_scalar", bench::Path::kScalar, 2},
                                 {"general_SSE2", bench::Path::kSse2, 2},
                                 {"general_AVX2", bench::Path::kAvx2, 2},
                                 {"unit_scalar", bench::Path::kScalar, 1},
                                 {"unit_SSE2", bench::Path::kSse2, 1}};

void ExtractAndChain(benchmark::State& state, const bench::ImageSize& size, const Variant& variant,
                     bench::Threads threads) {
  if (!bench::ProcessorRuns(variant.path)) {
    state.SkipWithError("the processor cannot run this path");
    return;
  }
  const bench::HostImage scene = bench::MakeSceneImage(size.width, size.height);
  bench::ForcePath(variant.path);
  bench::SetThreads(threads);
  CImageModelSource source(zor::kDefaultSystem, 1);
  source.sourceId = scene.id();
  source.stepX = source.stepY = variant.step;
  CChainList chains;
  for (auto _ : state) {
    if (!source.ExtractEdges()) {
      state.SkipWithError("no edges");
      break;
    }
    source.BuildChains(chains, 0);
  }
  bench::ClearForcedPath();
  bench::SetThreads(bench::Threads::All);
  const double megapixels = static_cast<double>(size.width) * static_cast<double>(size.height) * 1e-6;
  state.counters["chains"] = static_cast<double>(chains.GetCount());
  state.counters["marked"] = static_cast<double>(source.edgePixelCount);
  state.counters["per_MP"] =
      benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Registered before main runs, as the benchmark macros register.
const bool kRegistered = [] {
  for (const bench::ImageSize& size : bench::kImageSizes) {
    for (const Variant& variant : kVariants) {
      for (const bench::Threads threads : bench::kThreadModes) {
        const std::string name = std::string("ImageSource/") + variant.name + "/" + size.name + "/" +
                                 (threads == bench::Threads::One ? "1_thread" : "all_threads");
        benchmark::RegisterBenchmark(name.c_str(), [size, &variant, threads](benchmark::State& state) {
          ExtractAndChain(state, size, variant, threads);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
      }
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
