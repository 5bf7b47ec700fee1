// The edge pipeline at 640 x 480 on one thread and on all: the recursive gradient X+Y, the general
// edge-point extraction from its derivatives, and both in turn (image to edge points), each on the
// widest code path the processor runs. Real time per call; compare the allthreads row of an
// operation with its 1thread row for the gain from the cores.
//
//   bench_edge_pipeline_cores [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "support/bench_workloads.h"

namespace {

using bench::Threads;

constexpr bench::ImageSize kSize = bench::kImageSizes[0];  // 640 x 480

enum class Stage { Gradient, EdgePoints, Both };

void RunStage(benchmark::State& state, Stage stage, Threads threads) {
  bench::ClearForcedPath();
  static const bench::HostImage scene = bench::MakeSceneImage(kSize.width, kSize.height);
  bench::GradientWork gradient(scene);
  gradient.Run();
  bench::EdgePointWork points(bench::Family::General, gradient.derivativeX(), gradient.derivativeY(), kSize.width,
                              kSize.height);
  bench::SetThreads(threads);
  auto once = [&] {
    if (stage != Stage::EdgePoints) gradient.Run();
    if (stage != Stage::Gradient) points.Run();
  };
  once();  // warm the caches and the task library's threads
  for (auto _ : state) once();
  state.SetLabel(std::string("edge points ") + points.FormName());
  bench::SetThreads(Threads::All);
}

void Configure(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", [](const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
  });
}

void RegisterAll() {
  const struct {
    Stage stage;
    const char* name;
  } stages[] = {{Stage::Gradient, "Gradient"}, {Stage::EdgePoints, "EdgePoints"}, {Stage::Both, "GradientAndEdgePoints"}};
  for (const auto& s : stages) {
    for (Threads threads : bench::kThreadModes) {
      const std::string name = std::string(s.name) + "/" + kSize.name + "/" +
                               (threads == Threads::One ? "1thread" : "allthreads");
      const Stage stage = s.stage;
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { RunStage(state, stage, threads); })
          ->Apply(Configure);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
