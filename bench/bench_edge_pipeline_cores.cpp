// The edge pipeline at 640 x 480 on one thread and on all: the recursive gradient X+Y (as two
// single-axis calls, and as the image model derives it, both axes in one call), the general
// edge-point extraction from its derivatives, and the gradient and the extraction in turn (image to
// edge points; the last also as the image model runs the two, one pipeline of one submission),
// each on the widest code path the processor runs. Real time per call; compare the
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
//   bench_edge_pipeline_cores --trace=N        N traced calls of the pipeline on all threads (TracePipeline)
//   bench_edge_pipeline_cores --percentiles=N  percentiles of N calls of both forms taken in turn
//                                              (PipelinePercentiles)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

enum class Stage { Gradient, GradientXY, EdgePoints, Both, BothXY, Pipeline };

// The derivatives of a scene, the general edge-point work over them, and a gradient filter
// configured as the image model configures its own.
struct CPipelineWork {
  explicit CPipelineWork(const bench::HostImage& scene)
      : gradient(scene),
        points(bench::Family::General, gradient.derivativeX(), gradient.derivativeY(), gradient.width(),
               gradient.height()),
        filter(zor::kDefaultSystem, bench::kSmoothness, -1.0) {
    gradient.Run();
    filter.SetSmoothness(bench::kSmoothness, bench::kSmoothness, 1.0);
    filter.SetOptionWord(1);
    filter.RefreshProcessorFlags();
  }
  bench::GradientWork gradient;
  bench::EdgePointWork points;
  CRecursiveGradientFilter filter;
};

void RunStage(benchmark::State& state, Stage stage, Threads threads) {
  bench::ClearForcedPath();
  static const bench::HostImage scene = bench::MakeSceneImage(kSize.width, kSize.height);
  CPipelineWork work(scene);
  bench::GradientWork& gradient = work.gradient;
  bench::EdgePointWork& points = work.points;
  CRecursiveGradientFilter& filter = work.filter;
  bench::SetThreads(threads);
  const bool xy = stage == Stage::GradientXY || stage == Stage::BothXY;
  const bool derive = stage != Stage::EdgePoints && stage != Stage::Pipeline;
  const bool extract = stage == Stage::EdgePoints || stage == Stage::Both || stage == Stage::BothXY;
  auto once = [&] {
    if (stage == Stage::Pipeline) points.RunAfterGradient(filter, scene.id());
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
  CPipelineWork work(scene);
  bench::GradientWork& gradient = work.gradient;
  bench::EdgePointWork& points = work.points;
  CRecursiveGradientFilter& filter = work.filter;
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
                {Stage::BothXY, "GradientXYAndEdgePoints"},
                {Stage::Pipeline, "GradientXYAndEdgePointsPipeline"}};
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

// ---- Trace ------------------------------------------------------------------------------------------

std::uint64_t NowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

double Us(std::uint64_t from, std::uint64_t to) { return to >= from ? static_cast<double>(to - from) / 1000.0 : 0.0; }

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// --trace=N: N calls of the image model's pipeline at 640 x 480 on all threads, each part of each
// call traced; prints per call the whole time, when the workers took their first part, how many
// parts the calling thread ran, and per round when it ended and its shortest and longest part, then
// the medians over the calls. Times in microseconds from the call's start.
int TracePipeline(int calls) {
  bench::ClearForcedPath();
  const bench::HostImage scene = bench::MakeSceneImage(kSize.width, kSize.height);
  CPipelineWork work(scene);
  bench::EdgePointWork& points = work.points;
  CRecursiveGradientFilter& filter = work.filter;
  bench::SetThreads(Threads::All);
  for (int i = 0; i < 20; ++i) points.RunAfterGradient(filter, scene.id());
  constexpr int kRounds = 3;
  std::vector<double> whole, firstWorker, lastWorker, callerParts, roundEnd[kRounds], longest[kRounds];
  std::printf("call  whole  submit  1st-take  last-take  caller  | round end (shortest..longest part) ...\n");
  for (int call = 0; call < calls; ++call) {
    zor::testing::StartTaskTrace(4096);
    const std::uint64_t start = NowNs();
    points.RunAfterGradient(filter, scene.id());
    const std::uint64_t end = NowNs();
    std::vector<zor::testing::TaskTraceEntry> entries = zor::testing::StopTaskTrace();
    // The submission's own marks (parts -1 and -2) apart from its parts.
    std::vector<zor::testing::TaskTraceEntry> marks;
    for (const auto& e : entries) {
      if (e.part < 0) marks.push_back(e);
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& e) { return e.part < 0; }),
                  entries.end());
    if (entries.empty()) continue;
    const std::int64_t parts = static_cast<std::int64_t>(entries.size()) / kRounds;
    std::uint64_t first = ~std::uint64_t{0};
    std::uint64_t last = 0;
    int byCaller = 0;
    for (const auto& e : entries) {
      if (e.thread == 0) {
        ++byCaller;
      } else {
        first = std::min(first, e.taken);
        last = std::max(last, e.taken);
      }
    }
    whole.push_back(Us(start, end));
    firstWorker.push_back(first == ~std::uint64_t{0} ? 0.0 : Us(start, first));
    lastWorker.push_back(Us(start, last));
    callerParts.push_back(byCaller);
    std::printf("%4d %6.1f %6.1f %8.1f %9.1f %5d/%zu |", call, Us(start, end), Us(start, entries[0].submitted),
                firstWorker.back(), lastWorker.back(), byCaller, entries.size());
    for (int round = 0; round < kRounds; ++round) {
      std::uint64_t roundLast = 0;
      double shortest = 1e9;
      double longestPart = 0.0;
      for (const auto& e : entries) {
        if (parts < 1 || e.part / parts != round) continue;
        roundLast = std::max(roundLast, e.returned);
        shortest = std::min(shortest, Us(e.started, e.returned));
        longestPart = std::max(longestPart, Us(e.started, e.returned));
      }
      roundEnd[round].push_back(Us(start, roundLast));
      longest[round].push_back(longestPart);
      std::printf(" %6.1f (%5.1f..%5.1f)", Us(start, roundLast), shortest, longestPart);
    }
    std::printf("\n");
    if (std::getenv("ZKEL_TRACE_PARTS") != nullptr) {
      for (const auto& m : marks) {
        if (m.part == -1) std::printf("     queued and woken %7.1f .. %7.1f\n", Us(start, m.started), Us(start, m.returned));
        if (m.part == -2) {
          std::printf("     caller's wait from %7.1f, ran parts until %7.1f, spun until %7.1f, returned %7.1f\n",
                      Us(start, m.submitted), Us(start, m.woken), Us(start, m.taken), Us(start, m.returned));
        }
      }
      for (const auto& e : entries) {
        std::printf("     round %d band %2d thread %2d woken %7.1f taken %7.1f started %7.1f returned %7.1f\n",
                    parts > 0 ? static_cast<int>(e.part / parts) : 0, parts > 0 ? static_cast<int>(e.part % parts) : 0,
                    e.thread, e.woken != 0 ? Us(start, e.woken) : -1.0, Us(start, e.taken), Us(start, e.started),
                    Us(start, e.returned));
      }
    }
  }
  std::printf("median %6.1f         %8.1f %9.1f %5.1f   |", Median(whole), Median(firstWorker), Median(lastWorker),
              Median(callerParts));
  for (int round = 0; round < kRounds; ++round) {
    std::printf(" %6.1f (  ..%5.1f)", Median(roundEnd[round]), Median(longest[round]));
  }
  std::printf("\n");
  return 0;
}

// --percentiles=N: N calls each of the gradient X+Y then the edge points (two submissions) and of
// the pipeline (one), on one thread and on all, the four taken in turn call by call so that they
// meet the same load; prints the 10th, 25th and 50th percentile of each in microseconds. On a
// shared machine the low percentiles show what the work costs when the scheduler gives it the cores.
int PipelinePercentiles(int calls) {
  bench::ClearForcedPath();
  const bench::HostImage scene = bench::MakeSceneImage(kSize.width, kSize.height);
  CPipelineWork work(scene);
  const struct {
    const char* name;
    bool pipeline;
    Threads threads;
  } rows[] = {{"GradientXYAndEdgePoints 1thread", false, Threads::One},
              {"GradientXYAndEdgePoints allthreads", false, Threads::All},
              {"GradientXYAndEdgePointsPipeline 1thread", true, Threads::One},
              {"GradientXYAndEdgePointsPipeline allthreads", true, Threads::All}};
  constexpr int kRows = 4;
  std::vector<double> times[kRows];
  for (int call = -5; call < calls; ++call) {
    for (int r = 0; r < kRows; ++r) {
      bench::SetThreads(rows[r].threads);
      const std::uint64_t start = NowNs();
      if (rows[r].pipeline) {
        work.points.RunAfterGradient(work.filter, scene.id());
      } else {
        work.filter.DeriveXY(scene.id(), work.gradient.derivativeX(), work.gradient.derivativeY());
        work.points.Run();
      }
      if (call >= 0) times[r].push_back(Us(start, NowNs()));
    }
  }
  bench::SetThreads(Threads::All);
  for (int r = 0; r < kRows; ++r) {
    std::sort(times[r].begin(), times[r].end());
    const auto at = [&](double q) { return times[r][static_cast<std::size_t>(q * static_cast<double>(calls - 1))]; };
    std::printf("%-44s p10 %7.1f  p25 %7.1f  p50 %7.1f us\n", rows[r].name, at(0.10), at(0.25), at(0.50));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--trace=", 8) == 0) return TracePipeline(std::atoi(argv[i] + 8));
    if (std::strncmp(argv[i], "--percentiles=", 14) == 0) {
      const int calls = std::atoi(argv[i] + 14);
      return calls >= 1 ? PipelinePercentiles(calls) : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
