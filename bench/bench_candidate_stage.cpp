// Benchmark of the candidate stage's steps on the scene image of 1024 x 1024 against four model
// search records, with one thread and with all: the segment records of the prepared target, the
// chain correspondences of the global presearch, and those of the local presearch (parallel
// chunks where the chain count allows).
//
// Counters: chains, records.
//
//   bench_candidate_stage [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <string>

#include "api/search_settings.h"
#include "edges/model_edge_sets.h"
#include "find/candidate_stage.h"
#include "models/model_search_record.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "zor/types.h"

namespace {

constexpr std::int64_t kModels = 4;

enum class Step { kRecords, kCorrespondences, kParallelCorrespondences };

const char* StepName(Step step) {
  switch (step) {
    case Step::kRecords:
      return "PrepareTargetSegments";
    case Step::kCorrespondences:
      return "BuildChainCorrespondences";
    case Step::kParallelCorrespondences:
      return "BuildChainCorrespondencesParallel";
  }
  return "";
}

void RunStep(benchmark::State& state, Step step, bench::Threads threads) {
  bench::ClearForcedPath();
  bench::SetThreads(threads);
  const bench::HostImage image = bench::MakeSceneImage(1024, 1024);
  CGeoSearchSettings settings(zor::kDefaultSystem);
  CTargetEdgeSet set;
  set.Bind(&settings, nullptr, nullptr);
  if (set.Prepare(image.id(), true) != 0) {
    state.SkipWithError("no target edges");
    return;
  }
  CModelSearchList list;
  for (std::int64_t m = 0; m < kModels; ++m) {
    list.SetCursor(list.GetLast());
    CModelSearchRecord& record = list.InsertAfterCursor()->payload;
    record.modelIndex = m;
    record.largestChainItemCount = 3 + m;
  }
  PrepareTargetSegments(set, list);
  for (auto _ : state) {
    switch (step) {
      case Step::kRecords:
        PrepareTargetSegments(set, list);
        break;
      case Step::kCorrespondences:
        BuildChainCorrespondences(set, list);
        break;
      case Step::kParallelCorrespondences:
        set.correspondences.SetSize(0);
        benchmark::DoNotOptimize(BuildChainCorrespondencesParallel(set, list));
        break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["chains"] = static_cast<double>(set.selectedChains.GetSize());
  state.counters["records"] = static_cast<double>(set.modelRecords->GetSize());
}

const bool kRegistered = [] {
  for (const Step step : {Step::kRecords, Step::kCorrespondences, Step::kParallelCorrespondences}) {
    for (const bench::Threads threads : bench::kThreadModes) {
      const std::string name = std::string("CandidateStage/") + StepName(step) + "/1024x1024/" +
                               bench::ThreadsName(threads);
      benchmark::RegisterBenchmark(name.c_str(), [step, threads](benchmark::State& state) {
        RunStep(state, step, threads);
      })->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
