// Benchmark of the edge library's detailed extraction as a simple-shape search runs it: the
// calculation of chains with closed flags and polygons on scenes of dark discs and ellipses
// (640 x 480 and 1024 x 1024), and the recompute of the polygons of an existing result.
// Counter ms_per_MP is milliseconds per megapixel of the scene.
//
//   bench_edge_shapes [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "support/bench_images.h"
#include "zor/buffers.h"
#include "zor/edges.h"

namespace {

using namespace zor::edge;

// Dark discs and ellipses on a bright ground, on a grid of cells, each pixel the mean of 4 x 4
// samples.
bench::HostImage MakeShapeScene(std::int64_t width, std::int64_t height) {
  bench::HostImage image(width, height, zor::kTypeUnsigned8);
  constexpr std::int64_t kCell = 96;
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = static_cast<std::uint8_t*>(image.address()) + y * image.pitch();
    for (std::int64_t x = 0; x < width; ++x) {
      const std::int64_t cellX = x / kCell, cellY = y / kCell;
      const double cx = static_cast<double>(cellX * kCell) + kCell / 2.0 + 0.3;
      const double cy = static_cast<double>(cellY * kCell) + kCell / 2.0 - 0.2;
      const bool disc = (cellX + cellY) % 2 == 0;
      const double rx = disc ? 12.0 + static_cast<double>((cellX * 7 + cellY * 3) % 30) : 40.0;
      const double ry = disc ? rx : 18.0 + static_cast<double>((cellX + cellY) % 15);
      int in = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double u = (static_cast<double>(x) - 0.375 + 0.25 * sx - cx) / rx;
          const double v = (static_cast<double>(y) - 0.375 + 0.25 * sy - cy) / ry;
          in += u * u + v * v <= 1.0 ? 1 : 0;
        }
      }
      row[x] = static_cast<std::uint8_t>((40 * in + 200 * (16 - in) + 8) / 16);
    }
  }
  return image;
}

// A context as the simple-shape search sets it up.
zor::ZorId ShapeContext() {
  const zor::ZorId context = AllocateContext(zor::kDefaultSystem, kKindGradient);
  ControlDouble(context, kControlPolygonTolerance, 90.0);
  Control(context, kControlShortestChain, 5);
  Control(context, kControlPolygons, zor::kEnable);
  Control(context, kControlThresholdLevel, 3);
  Control(context, kControlKeepAngles, zor::kEnable);
  return context;
}

void Run(benchmark::State& state, std::int64_t width, std::int64_t height, bool recompute) {
  const bench::HostImage image = MakeShapeScene(width, height);
  const zor::ZorId context = ShapeContext();
  const zor::ZorId result = AllocateResult(zor::kDefaultSystem);
  if (!Calculate(context, image.id(), 0, 0, 0, result, kCalculateChains)) {
    state.SkipWithError("the edge library refused the calculation");
  }
  for (auto _ : state) {
    const bool done = recompute ? Calculate(context, 0, 0, 0, 0, result, kCalculateRecompute)
                                : Calculate(context, image.id(), 0, 0, 0, result, kCalculateChains);
    benchmark::DoNotOptimize(done);
  }
  zor::ZorInt64 chains = 0;
  GetResult(result, kAllChains, kItemChainCount | kElementInt64, &chains, nullptr);
  state.counters["chains"] = static_cast<double>(chains);
  const double megapixels = static_cast<double>(width * height) / 1e6;
  state.counters["ms_per_MP"] = benchmark::Counter(megapixels / 1e3, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
  Free(result);
  Free(context);
}

const bool kRegistered = [] {
  struct Size {
    const char* name;
    std::int64_t width, height;
  };
  for (const Size& size : {Size{"640x480", 640, 480}, Size{"1024x1024", 1024, 1024}}) {
    for (const bool recompute : {false, true}) {
      const std::string name = std::string(recompute ? "EdgeShapesRecompute/" : "EdgeShapesCalculate/") + size.name;
      benchmark::RegisterBenchmark(name.c_str(), [size, recompute](benchmark::State& state) {
        Run(state, size.width, size.height, recompute);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
