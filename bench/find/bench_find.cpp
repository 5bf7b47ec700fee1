// The find through the exported functions on the clean scenes of find_scenes.h: each search mode
// (the first with its local presearch) in targets of 640 x 480, 1024 x 1024 and 2048 x 2048 with 1
// and 10 copies at random poses over clutter, with one thread and with all; and each mode's
// preprocess of the context on its own line.
//
// Counters: found (occurrences reported), score (their mean score).
//
// The split rows run the second mode's find (one occurrence) at each size with one thread and
// with all while the calling thread's stack is sampled (support/stage_sampler.h), and count the
// milliseconds a find spends in each of its stages (each stage's share of the samples times the
// wall time a find took): the coarse target image, the rest of the target's edges (both
// levels), the vote, the peaks, the evaluation, and the rest.
//
//   bench_find [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "find/find_scenes.h"
#include "support/bench_hooks.h"
#include "support/stage_sampler.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

// The first mode with the local presearch (voting) and with the global one.
enum class Mode { kVoting, kGlobalPresearch, kAngleFeatures, kAngleSteps };
constexpr Mode kModes[] = {Mode::kVoting, Mode::kGlobalPresearch, Mode::kAngleFeatures, Mode::kAngleSteps};

bool FirstMode(Mode m) { return m == Mode::kVoting || m == Mode::kGlobalPresearch; }

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kVoting: return "voting";
    case Mode::kGlobalPresearch: return "global presearch";
    case Mode::kAngleFeatures: return "angle features";
    case Mode::kAngleSteps: return "angle steps";
  }
  return "?";
}

zor::ZorId ImageOf(const findbench::CScene& scene) {
  const zor::ZorId id =
      zor::AllocateBuffer(zor::kDefaultSystem, scene.width, scene.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, scene.pixels.data(), scene.pixels.size());
  return id;
}

// A context of the mode with the object's model over the full turn, the number of occurrences
// and no deadline.
struct CFindSetup {
  CFindSetup(Mode mode, std::int64_t number) {
    modelScene = ImageOf(findbench::ModelPicture());
    context = ZkelAlloc(zor::kDefaultSystem, FirstMode(mode) ? Z_GEOMETRIC : Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, nullptr);
    result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    if (mode == Mode::kAngleSteps) ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
    if (mode == Mode::kGlobalPresearch) ZkelControlInt64(context, Z_CONTEXT, Z_PRESEARCH, Z_PRESEARCH_GLOBAL);
    ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(modelScene), findbench::kRegionX, findbench::kRegionY,
                    findbench::kRegionWidth, findbench::kRegionHeight);
    ZkelControlInt64(context, 0, Z_NUMBER, number);
    ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 180.0);
    ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 180.0);
  }
  ~CFindSetup() {
    ZkelFree(result);
    ZkelFree(context);
    zor::FreeBuffer(modelScene);
  }
  CFindSetup(const CFindSetup&) = delete;
  CFindSetup& operator=(const CFindSetup&) = delete;

  zor::ZorId modelScene = 0;
  zor::ZorId context = 0;
  zor::ZorId result = 0;
};

void ReportFound(benchmark::State& state, zor::ZorId result) {
  ZorInt64 count = 0;
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
  double total = 0.0;
  for (std::int64_t i = 0; i < count; ++i) {
    double score = 0.0;
    ZkelGetResult(result, i, Z_SCORE, &score);
    total += score;
  }
  state.counters["found"] = static_cast<double>(count);
  state.counters["score"] = count > 0 ? total / static_cast<double>(count) : 0.0;
}

void Find(benchmark::State& state, Mode mode, std::int64_t width, std::int64_t height, int copies,
          bench::Threads threads) {
  bench::SetThreads(threads);
  CFindSetup setup(mode, copies);
  ZkelPreprocess(setup.context, Z_DEFAULT);
  const zor::ZorId target =
      ImageOf(findbench::MakeScene(width, height, copies, 1.0, 1.0, findbench::Variant::kClean, 99u));
  for (auto _ : state) ZkelFind(setup.context, target, setup.result);
  ReportFound(state, setup.result);
  state.SetLabel(std::string(bench::PathName(bench::BestPath())) + ", " + bench::ThreadsName(threads) + ", " +
                 ModeName(mode));
  zor::FreeBuffer(target);
  bench::SetThreads(bench::Threads::All);
}

// The stages of the second mode's find, by the functions that name them (innermost first).
enum SplitStage { kCoarseImage, kTargetEdges, kVote, kPeaks, kEvaluation, kOther, kSplitStages };
const char* const kSplitNames[kSplitStages] = {"coarse image ms", "edges ms", "vote ms",
                                               "peaks ms",        "evaluation ms", "other ms"};
constexpr bench::CStagePattern kSplitPatterns[] = {
    {"ResizeBilinearU8", kCoarseImage},
    {"VoteTarget", kVote},
    {"CModelSearchState::ExtractPeaks", kPeaks},
    {"CCandidateEvaluator::", kEvaluation},
    {"CTargetEdgeSet::Prepare", kTargetEdges},
};

void SplitFind(benchmark::State& state, std::int64_t width, std::int64_t height, bench::Threads threads) {
  bench::SetThreads(threads);
  CFindSetup setup(Mode::kAngleFeatures, 1);
  ZkelPreprocess(setup.context, Z_DEFAULT);
  const zor::ZorId target =
      ImageOf(findbench::MakeScene(width, height, 1, 1.0, 1.0, findbench::Variant::kClean, 99u));
  ZkelFind(setup.context, target, setup.result);  // the buffers a find keeps, before the samples
  static bench::CStageSampler sampler(kSplitPatterns, std::size(kSplitPatterns), kOther);
  double stages[kSplitStages] = {};
  const auto start = std::chrono::steady_clock::now();
  sampler.Start();
  for (auto _ : state) ZkelFind(setup.context, target, setup.result);
  sampler.Stop(stages);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  // The samples' shares of the wall time (a late wake-up of the sampling thread weighs the same).
  double sampled = 0.0;
  for (const double t : stages) sampled += t;
  const double perFind = elapsed.count() / static_cast<double>(state.iterations());
  for (int i = 0; i < kSplitStages; ++i) {
    state.counters[kSplitNames[i]] = sampled > 0.0 ? stages[i] / sampled * perFind : 0.0;
  }
  state.SetLabel(bench::ThreadsName(threads));
  zor::FreeBuffer(target);
  bench::SetThreads(bench::Threads::All);
}

void Preprocess(benchmark::State& state, Mode mode) {
  for (auto _ : state) {
    // A fresh context each time: a preprocessed one is not preprocessed again.
    state.PauseTiming();
    auto setup = std::make_unique<CFindSetup>(mode, 1);
    state.ResumeTiming();
    ZkelPreprocess(setup->context, Z_DEFAULT);
    state.PauseTiming();
    setup.reset();
    state.ResumeTiming();
  }
  state.SetLabel(std::string(bench::PathName(bench::BestPath())) + ", " + ModeName(mode));
}

void RegisterAll() {
  struct CSize {
    std::int64_t width, height;
  };
  constexpr CSize kSizes[] = {{640, 480}, {1024, 1024}, {2048, 2048}};
  for (const CSize size : kSizes) {
    for (const bench::Threads threads : bench::kThreadModes) {
      const std::string name = std::string("split/angle features/") + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + "/" +
                               (threads == bench::Threads::One ? "1 thread" : "all threads");
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
        SplitFind(s, size.width, size.height, threads);
      })->Unit(benchmark::kMillisecond);
    }
  }
  for (const Mode mode : kModes) {
    benchmark::RegisterBenchmark((std::string("preprocess/") + ModeName(mode)).c_str(),
                                 [mode](benchmark::State& s) { Preprocess(s, mode); })
        ->Unit(benchmark::kMillisecond);
    for (const CSize size : kSizes) {
      for (const int copies : {1, 10}) {
        // Ten copies do not fit apart at 640 x 480.
        if (size.width == 640 && copies == 10) continue;
        for (const bench::Threads threads : bench::kThreadModes) {
          const std::string name = std::string("find/") + ModeName(mode) + "/" + std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + "/" + std::to_string(copies) + " occ/" +
                                   (threads == bench::Threads::One ? "1 thread" : "all threads");
          benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
            Find(s, mode, size.width, size.height, copies, threads);
          })->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
