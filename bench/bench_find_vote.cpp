// Benchmark of the second search mode's vote: the edge points of a 1024 x 1024 target (chains of
// random positions and codes, or walked as edges run) voting through the point template of a ring
// of 2000 edge points (about 200 sampled, three entries in three rows each) into a 16-bit
// accumulator, chain by chain on one thread; and the whole vote of such chains (VoteModels) with
// one thread and with all, in the bands it takes. Counters: points voted, bands.
//
//   bench_find_vote [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "find/find_job.h"
#include "models/angle_features.h"
#include "models/feature_stage.h"
#include "support/bench_hooks.h"

namespace {

constexpr std::int64_t kSide = 1024;

CFeatureStage RingTemplate() {
  CGrowArray<CPoint2D> points;
  CGrowArray<std::uint8_t> codes;
  CGrowArray<std::int8_t> weights;
  for (int i = 0; i < 2000; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 2000.0;
    points.Append(CPoint2D{100.0 * std::cos(a), 100.0 * std::sin(a)});
    codes.Append(static_cast<std::uint8_t>(static_cast<int>(a / (2.0 * std::numbers::pi) * 256.0) & 255));
    weights.Append(static_cast<std::int8_t>(1 + i % 8));
  }
  CAngleTemplateInput input;
  input.points = &points;
  input.codes = &codes;
  input.weights = &weights;
  input.rawCount = 2000;
  input.width = 200.0;
  input.height = 200.0;
  CFeatureStage stage;
  stage.Reset();
  FillAngleTemplate(stage, input);
  return stage;
}

// Chains of 100 points at random positions with random codes.
std::vector<CEdgeChain> RandomChains(std::int64_t count) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> coordinate(0, kSide - 1);
  std::uniform_int_distribution<int> code(0, 255);
  std::vector<CEdgeChain> chains(static_cast<std::size_t>(count));
  for (CEdgeChain& chain : chains) {
    for (int k = 0; k < 100; ++k) {
      chain.intPoints.Append(CChainIntPoint{coordinate(random), coordinate(random)});
      chain.directionCodes.Append(static_cast<std::uint8_t>(code(random)));
    }
  }
  return chains;
}

// Chains of 100 neighbouring points each, as edges are: a walk from a random start in a random
// direction, one cell a step (held inside the target), with the codes of that direction.
std::vector<CEdgeChain> WalkedChains(std::int64_t count) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> coordinate(0, kSide - 1);
  std::uniform_real_distribution<double> direction(0.0, 2.0 * std::numbers::pi);
  std::vector<CEdgeChain> chains(static_cast<std::size_t>(count));
  for (CEdgeChain& chain : chains) {
    const double a = direction(random);
    const double x0 = static_cast<double>(coordinate(random));
    const double y0 = static_cast<double>(coordinate(random));
    const auto code = static_cast<std::uint8_t>(static_cast<int>(a / (2.0 * std::numbers::pi) * 256.0) & 255);
    for (int k = 0; k < 100; ++k) {
      const auto x = std::clamp<std::int64_t>(std::llround(x0 + k * std::cos(a)), 0, kSide - 1);
      const auto y = std::clamp<std::int64_t>(std::llround(y0 + k * std::sin(a)), 0, kSide - 1);
      chain.intPoints.Append(CChainIntPoint{x, y});
      chain.directionCodes.Append(code);
    }
  }
  return chains;
}

void VotePointTemplate(benchmark::State& state) {
  const CFeatureStage stage = RingTemplate();
  std::vector<std::int16_t> cells(static_cast<std::size_t>(kSide * kSide), 0);
  const CImageView<std::int16_t> view(cells.data(), kSide, kSide, kSide);
  const std::vector<CEdgeChain> chains = RandomChains(state.range(0));
  for (auto _ : state) {
    for (const CEdgeChain& chain : chains) VoteChain(view, stage, chain, 0, 0, false);
    benchmark::DoNotOptimize(cells.data());
  }
  state.counters["points"] = benchmark::Counter(static_cast<double>(state.range(0)) * 100.0 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(VotePointTemplate)->Arg(100)->Arg(1000);

void VoteAllChains(benchmark::State& state, bench::Threads threads, bool walked) {
  bench::SetThreads(threads);
  const CFeatureStage stage = RingTemplate();
  std::vector<std::int16_t> cells(static_cast<std::size_t>(kSide * kSide), 0);
  const CModelVote model = MakeModelVote(CImageView<std::int16_t>(cells.data(), kSide, kSide, kSide), &stage, 0, 0);
  const std::vector<CEdgeChain> chains = walked ? WalkedChains(state.range(0)) : RandomChains(state.range(0));
  std::vector<const CEdgeChain*> list;
  for (const CEdgeChain& chain : chains) list.push_back(&chain);
  std::int64_t bands = 0;
  for (auto _ : state) {
    bands = VoteModels(&model, 1, list.data(), static_cast<std::int64_t>(list.size()), false);
    benchmark::DoNotOptimize(cells.data());
  }
  state.counters["points"] = benchmark::Counter(static_cast<double>(state.range(0)) * 100.0 * state.iterations(),
                                                benchmark::Counter::kIsRate);
  state.counters["bands"] = static_cast<double>(bands);
  state.SetLabel(bench::ThreadsName(threads));
  bench::SetThreads(bench::Threads::All);
}
BENCHMARK_CAPTURE(VoteAllChains, one, bench::Threads::One, false)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(VoteAllChains, all, bench::Threads::All, false)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(VoteAllChains, walked one, bench::Threads::One, true)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(VoteAllChains, walked all, bench::Threads::All, true)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
