// The edge pipeline at 640 x 480 on one thread and on all: the recursive gradient X+Y (as two
// single-axis calls, and as the image model derives it, both axes in one call), the general
// edge-point extraction from its derivatives, and the gradient and the extraction in turn (image to
// edge points), each on the widest code path the processor runs. Real time per call; compare the
// allthreads row of an operation with its 1thread row for the gain from the cores.
//
// The rows that measure the grain sizes of the parallel stages:
//   RoundCost/parts:N            one submission of two rounds of N parts that do nothing, waited
//                                for (what a two-pass filter pays the task library per call);
//   Crossover/<stage>/640xR/...  the recursive gradient X+Y and the edge-point extraction on a
//                                640 x R image, with the parallel path opened to every size (bands
//                                of the stage's own grain), on one thread and on all: the smallest
//                                R whose allthreads row beats its 1thread row is where the stage
//                                starts to pay for its parts.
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
#include "foundation/band_runner.h"
#include "zor/tasks.h"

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

// Two rounds of parts that do nothing, through the band runner as the filters use it.
void RunRoundCost(benchmark::State& state, std::int64_t parts) {
  bench::SetThreads(Threads::All);
  int record = 0;
  const auto nothing = [](int&, std::int64_t) {};
  const auto once = [&] {
    CBandRunner<int> runner(CRefusedSubmission::kRunBandsHere);
    if (runner.Start(parts) >= 1) runner.RunPasses(nothing, nothing, record);
  };
  once();
  for (auto _ : state) once();
  state.counters["parts"] = static_cast<double>(parts);
}

// One stage on a 640 x rows image with the stages' parallel thresholds opened to every size.
void RunCrossover(benchmark::State& state, Stage stage, std::int64_t rows, Threads threads) {
  bench::ClearForcedPath();
  const bench::HostImage scene = bench::MakeSceneImage(kSize.width, rows);
  bench::GradientWork gradient(scene);
  gradient.Run();
  bench::EdgePointWork points(bench::Family::General, gradient.derivativeX(), gradient.derivativeY(), kSize.width,
                              rows);
  CRecursiveGradientFilter filter(zor::kDefaultSystem, bench::kSmoothness, -1.0);
  filter.SetSmoothness(bench::kSmoothness, bench::kSmoothness, 1.0);
  filter.SetOptionWord(1);
  filter.RefreshProcessorFlags();
  const std::int64_t minimumSamples = zor::mp::RecursiveMinimumSamples;
  const std::int64_t minimumSide = zor::mp::EdgePointsMinimumSide;
  zor::mp::RecursiveMinimumSamples = 1;
  zor::mp::EdgePointsMinimumSide = 2;
  bench::SetThreads(threads);
  auto once = [&] {
    if (stage == Stage::GradientXY) filter.DeriveXY(scene.id(), gradient.derivativeX(), gradient.derivativeY());
    if (stage == Stage::EdgePoints) points.Run();
  };
  once();
  for (auto _ : state) once();
  bench::SetThreads(Threads::All);
  zor::mp::RecursiveMinimumSamples = minimumSamples;
  zor::mp::EdgePointsMinimumSide = minimumSide;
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
  for (const std::int64_t parts : {1, 2, 4, 8, 15}) {
    const std::string name = "RoundCost/parts:" + std::to_string(parts);
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { RunRoundCost(state, parts); })
        ->Apply(Configure);
  }
  for (const auto& s : {stages[1], stages[2]}) {
    for (const std::int64_t rows : {8, 16, 32, 64, 128, 240, 480}) {
      for (Threads threads : bench::kThreadModes) {
        const std::string name = std::string("Crossover/") + s.name + "/640x" + std::to_string(rows) + "/" +
                                 (threads == Threads::One ? "1thread" : "allthreads");
        const Stage stage = s.stage;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [=](benchmark::State& state) { RunCrossover(state, stage, rows, threads); })
            ->Apply(Configure);
      }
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
