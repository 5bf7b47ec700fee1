// Benchmarks of the second search mode's coarse image, the module's bilinear resize of an 8-bit
// image, on all threads: at one half (the means of four bytes) and at 0.37 (interpolations in
// doubles), for the coarse images of 640 x 480, 1024 x 1024, 2048 x 2048 and 4096 x 4096 targets,
// written in 1, 2, 4, 8 and 15 bands of rows (the arguments are the source side and the bands)
// and in the bands the resize chooses itself (0). The crossover between one band and more sets
// the resize's samples a band. Counter: samples (destination samples a resize).
//
//   bench_coarse_resize [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "matching/coarse_resize.h"
#include "support/bench_hooks.h"
#include "zor/buffers.h"

namespace {

void Resize(benchmark::State& state, double factor) {
  bench::SetThreads(bench::Threads::All);
  const std::int64_t width = state.range(0);
  const std::int64_t height = width == 640 ? 480 : width;
  const std::int64_t bands = state.range(1);
  const zor::ZorId source =
      zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  std::mt19937 random(7);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
  zor::PutBuffer(source, pixels.data(), pixels.size());
  const auto w = static_cast<std::int64_t>(static_cast<double>(width) * factor);
  const auto h = static_cast<std::int64_t>(static_cast<double>(height) * factor);
  const zor::ZorId destination =
      zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeUnsigned8, zor::kAttributeImage);
  for (auto _ : state) {
    if (!ResizeBilinearU8(source, destination, factor, factor, CResizeRowForm::kChosen, bands)) {
      state.SkipWithError("the resize refused the buffers");
      break;
    }
  }
  state.counters["samples"] = static_cast<double>(w * h);
  zor::FreeBuffer(destination);
  zor::FreeBuffer(source);
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (const std::int64_t side : {640, 1024, 2048, 4096}) {
    for (const std::int64_t bands : {1, 2, 4, 8, 15, 0}) b->Args({side, bands});
  }
  b->ArgNames({"side", "bands"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(Resize, half, 0.5)->Apply(Arguments);
BENCHMARK_CAPTURE(Resize, other, 0.37)->Apply(Arguments);

}  // namespace

BENCHMARK_MAIN();
