// Benchmark of the host buffer pool as target edge preparation uses it: one cycle allocates the
// three work buffers of a raster model source (the edge mask, the magnitude and the angle-code
// buffers, each pooled with its child over the working size) and frees them again, at 640 x 480
// and 4096 x 4096. The host's own layout is used.
//
//   bench_buffer_pool [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "matching/model_source.h"
#include "support/bench_images.h"
#include "zor/buffers.h"

namespace {

// A raster source without a pipeline of its own: only its work buffers are used.
class CBufferOnlySource final : public CRasterModelSource {
 public:
  using CRasterModelSource::CRasterModelSource;
  std::unique_ptr<CModelSource> Clone() const override { return nullptr; }
  bool ExtractEdges() override { return true; }
  bool BuildChains(CChainList&, zor::ZorId) override { return false; }
};

void AllocFreeCycle(benchmark::State& state, const bench::ImageSize& size) {
  const bench::HostImage image(size.width, size.height, zor::kTypeUnsigned8);
  CBufferOnlySource source(zor::kDefaultSystem);
  source.sourceId = image.id();
  if (!source.AllocWorkImage()) {
    state.SkipWithError("no work image");
    return;
  }
  for (auto _ : state) {
    const bool made = source.AllocEdgeWorkBuffer() && source.AllocMagnitudeBuffer() && source.AllocAngleBuffer();
    source.FreeEdgeWorkBuffer();
    source.FreeMagnitudeBuffer();
    source.FreeAngleBuffer();
    if (!made) {
      state.SkipWithError("the host refused a work buffer");
      return;
    }
  }
  source.FreeWorkImage();
}

// Registered before main runs, as the benchmark macros register.
const bool kRegistered = [] {
  for (const bench::ImageSize& size : bench::kImageSizes) {
    if (size.width != 640 && size.width != 4096) continue;
    const std::string name = std::string("WorkBufferCycle/") + size.name;
    benchmark::RegisterBenchmark(name.c_str(), [size](benchmark::State& state) { AllocFreeCycle(state, size); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
