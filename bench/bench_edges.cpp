// Benchmarks of the edge pipeline: the recursive gradient filter, the recursive smoothing filter
// and both families of edge-point extraction, on every code path the processor runs, on one
// thread and on all, at 640 x 480, 1024 x 1024 and 4096 x 4096.
//
// Every figure is real time per call, with the time per megapixel (counter per_MP, seconds per
// megapixel) and bytes per second counted as one byte per image pixel for every operation (the
// 8-bit source of the filters; the pixels of the derivative images for the extraction), so that
// the figures of all operations compare. Each benchmark first runs its operation on one thread
// while it watches what runs, and names the path that was found in its label next to the path
// that was asked for.
//
//   bench_edges [--markdown=FILE] [Google Benchmark options]
//
// --markdown writes the results as a Markdown table as well.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "support/bench_workloads.h"
#include "zor/testing.h"

namespace {

using bench::Family;
using bench::ImageSize;
using bench::Path;
using bench::Threads;

const bench::HostImage& Scene(const ImageSize& size) {
  static std::map<std::string, std::unique_ptr<bench::HostImage>> scenes;
  auto& image = scenes[size.name];
  if (!image) image = std::make_unique<bench::HostImage>(bench::MakeSceneImage(size.width, size.height));
  return *image;
}

// Derivative images of the scene, made once per size on the widest path, as the extraction's input.
const bench::GradientWork& Derivatives(const ImageSize& size) {
  static std::map<std::string, std::unique_ptr<bench::GradientWork>> derivatives;
  auto& work = derivatives[size.name];
  if (!work) {
    bench::ClearForcedPath();
    work = std::make_unique<bench::GradientWork>(Scene(size));
    work->Run();
  }
  return *work;
}

// What each benchmark is, for the Markdown table.
struct CaseInfo {
  std::string operation;
  std::string image;
  std::string asked;
  std::string taken;
  std::string threads;
  double megapixels = 0.0;
};
std::map<std::string, CaseInfo>& Cases() {
  static std::map<std::string, CaseInfo> cases;
  return cases;
}

std::string CaseName(const std::string& operation, const ImageSize& size, Path path, Threads threads) {
  return operation + "/" + size.name + "/" + bench::PathName(path) + "/" +
         (threads == Threads::One ? "1thread" : "allthreads");
}

void SetRateCounters(benchmark::State& state, const ImageSize& size) {
  const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
  state.counters["per_MP"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels));
}

// Image allocations by the host (whole buffers and region children) so far.
std::uint64_t ImageAllocations() {
  constexpr int kAllocateBuffer = 109;
  constexpr int kAllocateBandBuffer = 110;
  constexpr int kAllocateRegionChild = 112;
  return zor::testing::CallCount(kAllocateBuffer) + zor::testing::CallCount(kAllocateBandBuffer) +
         zor::testing::CallCount(kAllocateRegionChild);
}

// Minor page faults of the process so far.
long MinorPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Runs one benchmark of an operation made by `make` (after the path is forced); counts the image
// allocations and page faults per call of the repeated call.
template <typename Work>
void RunCase(benchmark::State& state, const std::string& name, const ImageSize& size, Path path, Threads threads,
             const std::function<std::unique_ptr<Work>()>& make, const std::function<void(Work&)>& run) {
  bench::ForcePath(path);
  std::unique_ptr<Work> work = make();
  CaseInfo& info = Cases()[name];
  if (info.taken.empty()) {
    bench::SetThreads(Threads::One);
    const bench::PathObservation seen = bench::ObservePath([&] { run(*work); });
    info.taken = seen.PathTaken();
  }
  bench::SetThreads(threads);
  run(*work);  // warm the caches and the task library's threads
  const std::uint64_t allocationsBefore = ImageAllocations();
  const long faultsBefore = MinorPageFaults();
  for (auto _ : state) run(*work);
  const double calls = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["allocations"] = static_cast<double>(ImageAllocations() - allocationsBefore) / calls;
  state.counters["faults"] = static_cast<double>(MinorPageFaults() - faultsBefore) / calls;
  SetRateCounters(state, size);
  state.SetLabel(std::string("asked ") + bench::PathName(path) + ", ran " + info.taken);
  bench::SetThreads(Threads::All);
  bench::ClearForcedPath();
}

// Real time (the work runs on other threads too), in milliseconds, and with repetitions
// (--benchmark_repetitions) also the fastest repetition, which the Markdown table reports: on a
// machine shared with other work the fastest run is the one least disturbed.
void Configure(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", [](const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
  });
}

void RegisterAll() {
  for (const ImageSize& size : bench::kImageSizes) {
    for (Path path : bench::kPaths) {
      if (!bench::ProcessorRuns(path)) {
        std::fprintf(stderr, "note: this processor has no %s; its benchmarks are left out\n", bench::PathName(path));
        continue;
      }
      for (Threads threads : bench::kThreadModes) {
        const double mp = static_cast<double>(size.width * size.height) / 1e6;
        const std::string threadsName = bench::ThreadsName(threads);

        // The gradient filter: X and Y derivatives.
        {
          const std::string name = CaseName("RecursiveGradientXY", size, path, threads);
          Cases()[name] = {"recursive gradient X+Y", size.name, bench::PathName(path), "", threadsName, mp};
          benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            RunCase<bench::GradientWork>(
                state, name, size, path, threads, [&] { return std::make_unique<bench::GradientWork>(Scene(size)); },
                [](bench::GradientWork& work) { work.Run(); });
          })->Apply(Configure);
        }

        // The smoothing filter.
        {
          const std::string name = CaseName("RecursiveSmoothing", size, path, threads);
          Cases()[name] = {"recursive smoothing", size.name, bench::PathName(path), "", threadsName, mp};
          benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            RunCase<bench::SmoothingWork>(
                state, name, size, path, threads, [&] { return std::make_unique<bench::SmoothingWork>(Scene(size)); },
                [](bench::SmoothingWork& work) { work.Run(); });
          })->Apply(Configure);
        }

        // Edge points from the derivative images, both families; the unit-scale family has no AVX2 form.
        for (Family family : {Family::General, Family::UnitScale}) {
          if (family == Family::UnitScale && path == Path::kAvx2) continue;
          const std::string operation = std::string("edge points, ") + bench::FamilyName(family);
          const std::string name =
              CaseName(family == Family::General ? "EdgePointsGeneral" : "EdgePointsUnitScale", size, path, threads);
          Cases()[name] = {operation, size.name, bench::PathName(path), "", threadsName, mp};
          benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            const bench::GradientWork& derivatives = Derivatives(size);
            bench::ForcePath(path);
            bench::EdgePointWork work(family, derivatives.derivativeX(), derivatives.derivativeY(), size.width,
                                      size.height);
            Cases()[name].taken = work.FormName();  // called by name: no observation needed
            bench::SetThreads(threads);
            work.Run();
            for (auto _ : state) work.Run();
            SetRateCounters(state, size);
            state.counters["candidates"] = static_cast<double>(work.Run());
            state.counters["seeds"] = static_cast<double>(work.seeds());
            state.SetLabel(std::string("asked ") + bench::PathName(path) + ", ran " + work.FormName());
            bench::SetThreads(Threads::All);
            bench::ClearForcedPath();
          })->Apply(Configure);
        }
      }
    }
  }
}

// Shows the runs on the console as usual and keeps them for the Markdown table.
class MarkdownReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  explicit MarkdownReporter(std::string path)
      : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular), m_path(std::move(path)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        if (m_runs.find(name) == m_runs.end()) {
          m_order.push_back(name);
          m_runs.emplace(name, run);
        }
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        if (m_runs.find(name) == m_runs.end()) m_order.push_back(name);
        m_runs.insert_or_assign(name, run);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (m_path.empty()) return;
    std::ofstream out(m_path);
    char settings[512];
    std::snprintf(settings, sizeof settings,
                  "Smoothness %.0f (pole 0.5), scale 1. Edge points: candidates above %.0f, seeds above %.0f, in "
                  "units of the magnitude (dX^2 + dY^2) / 64, from the derivative images of the same scene. "
                  "Real time per call (the fastest repetition when there are several); MB/s counts one "
                  "byte per image pixel.\n\n",
                  bench::kSmoothness, bench::kLowThreshold, bench::kHighThreshold);
    out << settings;
    out << "| operation | image | path asked | path ran | threads | ms per call | ms per MP | MB/s (10^6 bytes) "
           "| notes |\n";
    out << "|---|---|---|---|---|---:|---:|---:|---|\n";
    for (const std::string& name : m_order) {
      const Run& run = m_runs.at(name);
      const auto found = Cases().find(name);
      if (found == Cases().end()) continue;
      const CaseInfo& info = found->second;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const double msPerMp = seconds * 1e3 / info.megapixels;
      const double mbPerSecond = info.megapixels / seconds;
      std::string notes;
      const auto allocations = run.counters.find("allocations");
      if (allocations != run.counters.end()) {
        char perCall[128];
        std::snprintf(perCall, sizeof perCall, "%.2f image allocations, %.0f page faults per call",
                      allocations->second.value, run.counters.at("faults").value);
        notes = perCall;
      }
      const auto candidates = run.counters.find("candidates");
      if (candidates != run.counters.end()) {
        notes = std::to_string(static_cast<long long>(candidates->second.value)) + " candidates, " +
                std::to_string(static_cast<long long>(run.counters.at("seeds").value)) + " seeds";
      }
      char line[512];
      std::snprintf(line, sizeof line, "| %s | %s | %s | %s | %s | %.3f | %.3f | %.1f | %s |\n", info.operation.c_str(),
                    info.image.c_str(), info.asked.c_str(), info.taken.c_str(),
                    info.threads.c_str(), seconds * 1e3, msPerMp, mbPerSecond, notes.c_str());
      out << line;
    }
  }

 private:
  std::string m_path;
  std::vector<std::string> m_order;   // benchmarks in the order they ran
  std::map<std::string, Run> m_runs;  // the fastest repetition of each, or its only run
};

}  // namespace

int main(int argc, char** argv) {
  std::string markdown;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--markdown=", 11) == 0) {
      markdown = argv[i] + 11;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RegisterAll();
  MarkdownReporter reporter(markdown);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
