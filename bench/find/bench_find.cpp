// The find through the exported functions on a cluttered 1024 x 1024 target: the first search
// mode with 1 and 10 occurrences of the find tests' object at random poses, with one thread and
// with all, for both presearch kinds; and the preprocess of the context on its own line.
//
// Counters: found (occurrences reported), score (their mean score).
//
//   bench_find [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/bench_hooks.h"
#include "support/object_scene.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

constexpr std::int64_t kSide = 1024;
constexpr std::int64_t kModelSceneWidth = 400;
constexpr std::int64_t kModelSceneHeight = 320;
// The model region and the copy at its reference point.
constexpr double kRegionX = 120.0;
constexpr double kRegionY = 110.0;
constexpr double kRegionWidth = 160.0;
constexpr double kRegionHeight = 100.0;

// Copies at random positions and angles that keep apart from each other and from the border.
std::vector<zkeltest::CObjectCopy> RandomCopies(int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> position(80.0, static_cast<double>(kSide) - 80.0);
  std::uniform_real_distribution<double> angle(0.0, 360.0);
  std::vector<zkeltest::CObjectCopy> copies;
  while (static_cast<int>(copies.size()) < count) {
    const zkeltest::CObjectCopy c{position(random), position(random), angle(random)};
    bool apart = true;
    for (const zkeltest::CObjectCopy& other : copies) apart = apart && std::hypot(c.x - other.x, c.y - other.y) > 135.0;
    if (apart) copies.push_back(c);
  }
  return copies;
}

// The copies over clutter: bars and discs of random grey between and under them.
zor::ZorId ClutteredTarget(const std::vector<zkeltest::CObjectCopy>& copies, std::uint32_t seed) {
  std::vector<std::uint8_t> pixels = zkeltest::RenderObjectPixels(kSide, kSide, copies);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coordinate(0.0, static_cast<double>(kSide));
  std::uniform_real_distribution<double> size(4.0, 30.0);
  std::uniform_int_distribution<int> grey(70, 170);
  const auto nearCopy = [&](double x, double y) {
    for (const zkeltest::CObjectCopy& c : copies) {
      if (std::hypot(x - c.x, y - c.y) < zkeltest::kObjectReach + 8.0) return true;
    }
    return false;
  };
  for (int k = 0; k < 400; ++k) {
    const double cx = coordinate(random);
    const double cy = coordinate(random);
    const double w = size(random);
    const double h = k % 2 == 0 ? 3.0 : w;
    const auto level = static_cast<std::uint8_t>(grey(random));
    if (nearCopy(cx, cy)) continue;
    for (std::int64_t y = static_cast<std::int64_t>(cy - h); y <= static_cast<std::int64_t>(cy + h); ++y) {
      for (std::int64_t x = static_cast<std::int64_t>(cx - w); x <= static_cast<std::int64_t>(cx + w); ++x) {
        if (x < 0 || y < 0 || x >= kSide || y >= kSide || nearCopy(static_cast<double>(x), static_cast<double>(y))) {
          continue;
        }
        const double dx = (static_cast<double>(x) - cx) / w;
        const double dy = (static_cast<double>(y) - cy) / h;
        if (k % 2 == 1 && dx * dx + dy * dy > 1.0) continue;
        pixels[static_cast<std::size_t>(y * kSide + x)] = level;
      }
    }
  }
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, kSide, kSide, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, pixels.data(), pixels.size());
  return id;
}

// A context with the object's model, the number of occurrences and the presearch kind.
struct CFindSetup {
  CFindSetup(std::int64_t number, std::int64_t presearch) {
    modelScene = zkeltest::RenderObjectScene(
        kModelSceneWidth, kModelSceneHeight,
        {{kRegionX + (kRegionWidth - 1.0) / 2.0, kRegionY + (kRegionHeight - 1.0) / 2.0, 0.0}});
    context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(modelScene), kRegionX, kRegionY, kRegionWidth,
                    kRegionHeight);
    ZkelControlInt64(context, 0, Z_NUMBER, number);
    ZkelControlInt64(context, Z_CONTEXT, Z_PRESEARCH, presearch);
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
    ZkelGetResult(result, i, 5120, &score);
    total += score;
  }
  state.counters["found"] = static_cast<double>(count);
  state.counters["score"] = count > 0 ? total / static_cast<double>(count) : 0.0;
}

std::string PresearchName(std::int64_t presearch) { return presearch == Z_PRESEARCH_GLOBAL ? "global" : "local"; }

void Find(benchmark::State& state, int occurrences, bench::Threads threads, std::int64_t presearch) {
  bench::SetThreads(threads);
  CFindSetup setup(occurrences, presearch);
  ZkelPreprocess(setup.context, Z_DEFAULT);
  const zor::ZorId target = ClutteredTarget(RandomCopies(occurrences, 7u + static_cast<std::uint32_t>(occurrences)), 11u);
  for (auto _ : state) ZkelFind(setup.context, target, setup.result);
  ReportFound(state, setup.result);
  state.SetLabel(std::string(bench::PathName(bench::BestPath())) + ", " + bench::ThreadsName(threads) + ", " +
                 PresearchName(presearch));
  zor::FreeBuffer(target);
  bench::SetThreads(bench::Threads::All);
}

void Preprocess(benchmark::State& state, std::int64_t presearch) {
  for (auto _ : state) {
    // A fresh context each time: a preprocessed one is not preprocessed again.
    state.PauseTiming();
    auto setup = std::make_unique<CFindSetup>(1, presearch);
    state.ResumeTiming();
    ZkelPreprocess(setup->context, Z_DEFAULT);
    state.PauseTiming();
    setup.reset();
    state.ResumeTiming();
  }
  state.SetLabel(std::string(bench::PathName(bench::BestPath())) + ", " + PresearchName(presearch));
}

void RegisterAll() {
  for (const std::int64_t presearch : {Z_PRESEARCH_LOCAL, Z_PRESEARCH_GLOBAL}) {
    benchmark::RegisterBenchmark(("preprocess/" + PresearchName(presearch)).c_str(),
                                 [presearch](benchmark::State& s) { Preprocess(s, presearch); })
        ->Unit(benchmark::kMillisecond);
    for (const int occurrences : {1, 10}) {
      for (const bench::Threads threads : bench::kThreadModes) {
        const std::string name = "find/" + PresearchName(presearch) + "/" + std::to_string(occurrences) + " occ/" +
                                 (threads == bench::Threads::One ? "1 thread" : "all threads");
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { Find(s, occurrences, threads, presearch); })
            ->Unit(benchmark::kMillisecond);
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
