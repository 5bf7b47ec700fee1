// The edge pipeline at 640 x 480 on one thread and on all: the recursive gradient X+Y (as two
// single-axis calls, and as the image model derives it, both axes in one call), the general
// edge-point extraction from its derivatives, and the gradient and the extraction in turn (image to
// edge points), each on the widest code path the processor runs. Real time per call; compare the
// allthreads row of an operation with its 1thread row for the gain from the cores.
//
//   bench_edge_pipeline_cores [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "support/bench_workloads.h"
#include "edges/recursive/recursive_gradient_filter.h"

namespace {

using bench::Threads;

constexpr bench::ImageSize kSize = bench::kImageSizes[0];  // 640 x 480

enum class Stage { Gradient, GradientXY, EdgePoints, Both, BothXY };

void RunStage(benchmark::State& state, Stage stage, Threads threads) {
  bench::ClearForcedPath();
  static const bench::HostImage scene = bench::MakeSceneImage(kSize.width, kSize.height);
  bench::GradientWork gradient(scene);
  gradient.Run();
  bench::EdgePointWork points(bench::Family::General, gradient.derivativeX(), gradient.derivativeY(), kSize.width,
                              kSize.height);
  // Configured as the image model configures its filter.
  CRecursiveGradientFilter filter(zor::kDefaultSystem, bench::kSmoothness, -1.0);
  filter.SetSmoothness(bench::kSmoothness, bench::kSmoothness, 1.0);
  filter.SetOptionWord(1);
  filter.RefreshProcessorFlags();
  bench::SetThreads(threads);
  const bool xy = stage == Stage::GradientXY || stage == Stage::BothXY;
  const bool derive = stage != Stage::EdgePoints;
  const bool extract = stage == Stage::EdgePoints || stage == Stage::Both || stage == Stage::BothXY;
  auto once = [&] {
    if (derive && xy) filter.DeriveXY(scene.id(), gradient.derivativeX(), gradient.derivativeY());
    if (derive && !xy) gradient.Run();
    if (extract) points.Run();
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
  } stages[] = {{Stage::Gradient, "Gradient"},
                {Stage::GradientXY, "GradientXY"},
                {Stage::EdgePoints, "EdgePoints"},
                {Stage::Both, "GradientAndEdgePoints"},
                {Stage::BothXY, "GradientXYAndEdgePoints"}};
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
