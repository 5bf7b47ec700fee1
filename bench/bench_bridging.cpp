// Benchmark of the chain-end bridging of a model image source: the chains that the sub-pixel
// follower makes on the 1024 x 1024 scene (recursive gradient, general edge-point extraction) are
// bridged as an image source bridges them (maximum gap 6, trim window 10), over the extraction's
// magnitude and angle-code images.
//
// Bridging merges the chains it is given, so every iteration first restores the followed chains
// (outside the timing). Counters: chains before and after, points added, per_MP.
//
//   bench_bridging [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cstdint>

#include "edges/chains/chain_follower.h"
#include "matching/image_model_source.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "support/bench_workloads.h"
#include "zor/buffers.h"

namespace {

// The followed chains of the scene and the images the source reads.
struct BridgeInput {
  explicit BridgeInput(const bench::ImageSize& size)
      : scene(bench::MakeSceneImage(size.width, size.height)),
        gradient(scene),
        magnitude(size.width, size.height, zor::kTypeUnsigned16),
        angle(size.width, size.height, zor::kTypeUnsigned8),
        mask(size.width, size.height, zor::kTypeUnsigned8),
        source(zor::kDefaultSystem, 1) {
    gradient.Run();
    CEdgePointExtractor extractor;
    CEdgeSeedList seeds;
    const zor::ZorId magnitudeId = magnitude.id(), angleId = angle.id(), maskId = mask.id();
    const std::int64_t marked = extractor.ExtractEdgePoints(gradient.derivativeX(), gradient.derivativeY(),
                                                            &magnitudeId, &angleId, &maskId, seeds,
                                                            bench::kLowThreshold, bench::kHighThreshold, 1, 0, 1, 1);
    CChainFollower().FollowSubpixel(seeds, mask.id(), angle.id(), marked, followed);
    source.pixels16 = static_cast<std::uint16_t*>(magnitude.address());
    source.pixels8 = static_cast<std::uint8_t*>(angle.address());
    source.pitch16 = magnitude.pitch();
    source.pitch8 = angle.pitch();
    source.sizeX = size.width;
    source.sizeY = size.height;
  }
  ~BridgeInput() {
    source.pixels16 = nullptr;
    source.pixels8 = nullptr;
  }

  void Restore(CChainList& chains) const {
    chains.Clear();
    for (const CEdgeChain& chain : followed) chains.Append() = chain;
  }

  bench::HostImage scene;
  bench::GradientWork gradient;
  bench::HostImage magnitude;
  bench::HostImage angle;
  bench::HostImage mask;
  CChainList followed;
  CImageModelSource source;
};

void BridgeChains(benchmark::State& state) {
  bench::ClearForcedPath();
  static BridgeInput input(bench::kImageSizes[1]);
  CChainList chains;
  std::int64_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    input.Restore(chains);
    state.ResumeTiming();
    added = input.source.BridgeChainGaps(chains, 6.0, 10);
    benchmark::DoNotOptimize(added);
  }
  state.counters["chains_in"] = static_cast<double>(input.followed.GetCount());
  state.counters["chains_out"] = static_cast<double>(chains.GetCount());
  state.counters["added"] = static_cast<double>(added);
  state.counters["per_MP"] = benchmark::Counter(1.048576, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

BENCHMARK(BridgeChains)->Name("BridgeChainGaps/1024x1024")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
