// Benchmarks of the voting of the controlled search modes: segment votes into a 1024 x 1024
// accumulator (lines of random direction and length, band width 3), the accumulator peak scan
// of a 1024 x 1024 vote buffer (random counts with blurred blobs) in each form the processor runs,
// and the preparation of a 1024 x 1024 vote image from an accumulator view whose counts pass
// 65535 (the rescaling path). Counters: lines (cells voted) and peaks.
//
//   bench_vote_accumulation [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <random>
#include <vector>

#include "find/accumulator_scan.h"
#include "find/vote_accumulation.h"
#include "find/vote_accumulator.h"
#include "support/bench_hooks.h"

namespace {

constexpr std::int64_t kSide = 1024;
// 1034 = 8 * 129 + 2, so each row has 10 cells beyond the 1024 in use, and cell (x, y) is at y *
// 1034 + x.
constexpr std::int64_t kPitch = 1034;  // 8k + 2 cells, as accumulators are allocated

struct CLine {
  CCellPosition a;
  CCellPosition b;
  std::int16_t extentA;
  std::int16_t extentB;
};

// The lines are drawn before the timing from a fixed seed, so each pass votes the same 4096
// segments.
void VoteSegments(benchmark::State& state) {
  std::vector<std::int32_t> cells(static_cast<std::size_t>(kPitch * kSide), 0);
  const CImageView<std::int32_t> view(cells.data(), kSide, kSide, kPitch);
  std::mt19937 random(11);
  // Keeps both ends of a line at least 2 cells from the border.
  std::uniform_int_distribution<std::int64_t> coordinate(2, kSide - 3);
  std::uniform_int_distribution<int> extent(1, 60);
  std::vector<CLine> lines(4096);
  for (CLine& line : lines) {
    // A braced list is evaluated from left to right, so the draws go to the fields in a fixed
    // order.
    line = {{coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)},
            static_cast<std::int16_t>(extent(random)), static_cast<std::int16_t>(extent(random))};
  }
  std::int64_t cellCount = 0;
  for (const CLine& line : lines) {
    // The cells along the longer axis, both ends included: a line from (2, 5) to (12, 9) counts
    // 11. The band width and the extents are not counted.
    cellCount += std::max(std::abs(line.b.x - line.a.x), std::abs(line.b.y - line.a.y)) + 1;
  }
  // Votes pile up from pass to pass; clearing the buffer of about 4 MB would otherwise be part of
  // the time.
  for (auto _ : state) {
    for (const CLine& line : lines) {
      AccumulateSegmentVotes(line.a, line.b, 0, 0, line.extentA, line.extentB, 1, view, 3);
    }
    benchmark::DoNotOptimize(cells.data());
    // Makes the compiler treat the votes as read, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  // The library multiplies such a counter by the iterations and divides by the time, so it reads
  // as lines per second.
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cells"] = benchmark::Counter(static_cast<double>(cellCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(VoteSegments)->Unit(benchmark::kMillisecond);

// Filled at the first call and kept, so the scalar, SSE2 and AVX2 scans all read identical cells
// and their times and peak counts can be compared.
const std::vector<std::uint16_t>& VoteBuffer() {
  static const std::vector<std::uint16_t> buffer = [] {
    std::vector<std::uint16_t> cells(static_cast<std::size_t>(kPitch * kSide), 0);
    std::mt19937 random(5);
    // Background counts of 0 to 7, written to the spare cells of each row too.
    for (std::uint16_t& c : cells) c = static_cast<std::uint16_t>(random() % 8);
    for (int blob = 0; blob < 400; ++blob) {
      // Centres run from 4 to 1019, so a blob reaching 3 cells each way stays between 1 and 1022.
      const std::int64_t cx = 4 + static_cast<std::int64_t>(random() % (kSide - 8));
      const std::int64_t cy = 4 + static_cast<std::int64_t>(random() % (kSide - 8));
      for (std::int64_t dy = -3; dy <= 3; ++dy) {
        for (std::int64_t dx = -3; dx <= 3; ++dx) {
          cells[static_cast<std::size_t>((cy + dy) * kPitch + cx + dx)] += static_cast<std::uint16_t>(200 - 20 * (dx * dx + dy * dy));
        }
      }
    }
    return cells;
  }();
  return buffer;
}

void ScanPeaks(benchmark::State& state, bench::Path path) {
  // Checked before the loop, because running instructions the processor lacks would end the whole
  // program.
  if (!bench::ProcessorRuns(path)) {
    state.SkipWithError("the processor cannot run this path");
    return;
  }
  // The width is 1024 and the pitch 1034, so the spare cells are stepped over.
  const CImageView<const std::uint16_t> view(VoteBuffer().data(), kSide, kSide, kPitch);
  CPeakList list(12);
  std::int64_t largest = 0;
  for (auto _ : state) {
    // Chosen inside the loop, at the cost of one branch per scan of about a million cells.
    switch (path) {
      case bench::Path::kScalar: ScanAccumulatorPeaksScalar(view, list, largest); break;
      case bench::Path::kSse2: ScanAccumulatorPeaksSse2(view, list, largest); break;
      case bench::Path::kAvx2: ScanAccumulatorPeaksAvx2(view, list, largest); break;
    }
    benchmark::DoNotOptimize(largest);
  }
  state.counters["peaks"] = static_cast<double>(list.GetSize());
}
BENCHMARK_CAPTURE(ScanPeaks, scalar, bench::Path::kScalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanPeaks, sse2, bench::Path::kSse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScanPeaks, avx2, bench::Path::kAvx2)->Unit(benchmark::kMillisecond);

// The cells are filled through the view the accumulator hands out, taken after the views are set
// to the full area, and the loop then times the preparation alone.
void PrepareVoteImage(benchmark::State& state) {
  CVoteAccumulator accumulator;
  accumulator.Allocate(3, kSide, kSide, 4);
  accumulator.MoveAccumulatorViews(0, 0, kSide, kSide);
  const CImageView<std::int32_t> cells = accumulator.AccumulatorCells();
  std::mt19937 random(13);
  for (std::int64_t y = 0; y < kSide; ++y)
    for (std::int64_t x = 0; x < kSide; ++x) cells.At(x, y) = static_cast<std::int32_t>(random() % 70000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(accumulator.PrepareVoteImage(0));
    state.PauseTiming();
    // One count above 65535 is enough to need rescaling, so a single cell is set again, untimed,
    // instead of refilling the whole buffer.
    cells.At(7, 7) = 70000;  // the rescaling path again
    state.ResumeTiming();
  }
}
BENCHMARK(PrepareVoteImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
