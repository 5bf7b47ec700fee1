// Find time of the ellipse context per scene (Google Benchmark), with the hits and false positives
// of the last run as counters: 1 or 10 ellipses of semi-major axes 15 to 80, axis ratios 1.2 to 3
// and any orientation, over the circle scenes' clutter of bars and squares, as they are or with the
// circle families' noise, blur, contrast and occlusion. A detection matches within max(2 px,
// 0.05 a) of the centre, 10 % on both axes and 5 degrees of orientation (modulo 180). The figures
// are not tests; CI builds this program but never runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ellipse_scenes.h"
#include "support/bench_hooks.h"

namespace {

using namespace ellipsebench;

void FindEllipses(benchmark::State& state) {
  const std::vector<shapebench::Family> families = shapebench::AllFamilies();
  const shapebench::Family& family = families[static_cast<std::size_t>(state.range(0))];
  bench::SetThreads(bench::Threads::One);
  const shapebench::Scene scene = MakeEllipseScene(family, 1u);
  const zor::ZorId image = scene.canvas.MakeImage();
  EllipseFinder finder;
  std::vector<Detected> found;
  for (auto _ : state) {
    finder.Find(image);
    found = finder.Detections();
    benchmark::DoNotOptimize(found.size());
  }
  std::size_t hits = 0;
  for (const zkeltest::ShapeTruth& t : scene.circles) {
    hits += std::any_of(found.begin(), found.end(), [&](const Detected& d) { return Matches(d, t); }) ? 1 : 0;
  }
  std::size_t falsePositives = 0;
  for (const Detected& d : found) {
    falsePositives += std::none_of(scene.circles.begin(), scene.circles.end(),
                                   [&](const zkeltest::ShapeTruth& t) { return Matches(d, t); })
                          ? 1
                          : 0;
  }
  std::string label = family.Name();
  const std::size_t at = label.find(" circle");
  if (at != std::string::npos) label.replace(at, 7, " ellipse");
  state.SetLabel(label);
  state.counters["ellipses"] = static_cast<double>(scene.circles.size());
  state.counters["found"] = static_cast<double>(found.size());
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["false"] = static_cast<double>(falsePositives);
  zor::FreeBuffer(image);
}

void AllFamilyIndices(benchmark::internal::Benchmark* b) {
  const std::int64_t n = static_cast<std::int64_t>(shapebench::AllFamilies().size());
  for (std::int64_t i = 0; i < n; ++i) b->Arg(i);
}

BENCHMARK(FindEllipses)->Apply(AllFamilyIndices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
