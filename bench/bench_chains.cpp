// Benchmarks of the chain follower: both followers (pixel and sub-pixel positions) over the edge
// masks that the recursive gradient filter and the general edge-point extraction give on the
// 1024 x 1024 and 4096 x 4096 scenes, with the extraction's seeds and the number of marked pixels
// as the capacity, as a model defined from an image follows them.
//
// The follower consumes its mask, so every iteration first restores the mask and the seeds
// (outside the timing). Counters: chains and points per run, and per_MP (seconds per megapixel).
//
//   bench_chains [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edges/chains/chain_follower.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "support/bench_workloads.h"
#include "zor/buffers.h"

namespace {

// The extraction's output on one scene: the angle image, the mask to restore and the seeds as
// offsets into the mask.
struct FollowInput {
  explicit FollowInput(const bench::ImageSize& size)
      : scene(bench::MakeSceneImage(size.width, size.height)),
        gradient(scene),
        magnitude(size.width, size.height, zor::kTypeUnsigned16),
        angle(size.width, size.height, zor::kTypeUnsigned8),
        mask(size.width, size.height, zor::kTypeUnsigned8),
        work(size.width, size.height, zor::kTypeUnsigned8) {
    gradient.Run();
    CEdgePointExtractor extractor;
    CEdgeSeedList seeds;
    const zor::ZorId magnitudeId = magnitude.id(), angleId = angle.id(), maskId = mask.id();
    marked = extractor.ExtractEdgePoints(gradient.derivativeX(), gradient.derivativeY(), &magnitudeId, &angleId,
                                         &maskId, seeds, bench::kLowThreshold, bench::kHighThreshold, 1, 0, 1, 1);
    const auto* base = static_cast<std::uint8_t*>(mask.address());
    for (std::uint8_t* seed : seeds) seedOffsets.push_back(seed - base);
  }

  // The mask as the extraction left it, in the work image, and the seeds pointing into it.
  void Restore(CEdgeSeedList& seeds) {
    zor::CopyBuffer(mask.id(), work.id());
    auto* base = static_cast<std::uint8_t*>(work.address());
    seeds.SetSize(static_cast<std::int64_t>(seedOffsets.size()));
    for (std::size_t i = 0; i < seedOffsets.size(); ++i) seeds[static_cast<std::int64_t>(i)] = base + seedOffsets[i];
  }

  bench::HostImage scene;
  bench::GradientWork gradient;
  bench::HostImage magnitude;
  bench::HostImage angle;
  bench::HostImage mask;
  bench::HostImage work;
  std::int64_t marked = 0;
  std::vector<std::ptrdiff_t> seedOffsets;
};

FollowInput& Input(const bench::ImageSize& size) {
  static std::map<std::string, std::unique_ptr<FollowInput>> inputs;
  auto& input = inputs[size.name];
  if (!input) {
    bench::ClearForcedPath();
    input = std::make_unique<FollowInput>(size);
  }
  return *input;
}

void FollowChains(benchmark::State& state, const bench::ImageSize& size, bool subpixel) {
  FollowInput& input = Input(size);
  const CChainFollower follower;
  CEdgeSeedList seeds;
  CChainList chains;
  std::int64_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    chains.Clear();
    input.Restore(seeds);
    state.ResumeTiming();
    if (subpixel) {
      follower.FollowSubpixel(seeds, input.work.id(), input.angle.id(), input.marked, chains);
    } else {
      follower.FollowPixel(seeds, input.work.id(), input.angle.id(), input.marked, chains);
    }
  }
  for (const CEdgeChain& chain : chains) points += chain.GetPointCount();
  const double megapixels = static_cast<double>(size.width) * static_cast<double>(size.height) * 1e-6;
  state.counters["chains"] = static_cast<double>(chains.GetCount());
  state.counters["points"] = static_cast<double>(points);
  state.counters["marked"] = static_cast<double>(input.marked);
  state.counters["per_MP"] =
      benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Registered before main runs, as the benchmark macros register.
const bool kRegistered = [] {
  for (const bench::ImageSize& size : bench::kImageSizes) {
    if (size.width < 1024) continue;
    for (const bool subpixel : {false, true}) {
      const std::string name = std::string(subpixel ? "FollowSubpixel/" : "FollowPixel/") + size.name;
      benchmark::RegisterBenchmark(name.c_str(), [size, subpixel](benchmark::State& state) {
        FollowChains(state, size, subpixel);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
