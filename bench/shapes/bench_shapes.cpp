// Find time of the circle context per scene (Google Benchmark): one placement of each family of
// the circle comparison, searched through the exported functions on one thread. The figures are
// not tests; CI builds this program but never runs it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "shape_scenes.h"
#include "support/bench_hooks.h"

namespace {

void FindCircles(benchmark::State& state) {
  const std::vector<shapebench::Family> families = shapebench::AllFamilies();
  const shapebench::Family& family = families[static_cast<std::size_t>(state.range(0))];
  bench::SetThreads(bench::Threads::One);
  const shapebench::Scene scene = shapebench::MakeScene(family, 1u);
  const zor::ZorId image = scene.canvas.MakeImage();
  shapebench::CircleFinder finder;
  std::size_t found = 0;
  for (auto _ : state) {
    finder.Find(image);
    found = finder.Detections().size();
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(family.Name());
  state.counters["circles"] = static_cast<double>(scene.circles.size());
  state.counters["found"] = static_cast<double>(found);
  zor::FreeBuffer(image);
}

void AllFamilyIndices(benchmark::internal::Benchmark* b) {
  const std::int64_t n = static_cast<std::int64_t>(shapebench::AllFamilies().size());
  for (std::int64_t i = 0; i < n; ++i) b->Arg(i);
}

BENCHMARK(FindCircles)->Apply(AllFamilyIndices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
