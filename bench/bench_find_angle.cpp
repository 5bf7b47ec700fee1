// Benchmark of the third search mode through the exported functions: an L-shaped plate model (the
// angle search on, a full turn) found in a 1024 x 1024 target holding 1 or 10 turned copies, on
// one worker or all, with the angle steps voted in this thread or as jobs over the task slots;
// and the preprocess (with its minimum-length trials) on its own line. Read, never asserted.
//
//   bench_find_angle [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "zor/buffers.h"
#include "zor/tasks.h"
#include "zorkel/zorkel.h"

namespace {

// Draws one synthetic plate shape both as the model and as the search target, so the two differ
// only in place and angle. MakeContext renders a single upright copy and defines the model from
// it, and Copies with Render produce the target. Preprocess times the preparation of a fresh
// context, while Find prepares its context and target before the timed loop and times only the
// search.
constexpr std::int64_t kSide = 1024;

// Shape coordinates have their origin at the copy's centre: a bar, a leg and a round hole of
// radius 6 in the leg. No point lies farther than 50 from the origin, the distance of corner (-40,
// -30).
bool InsideShape(double x, double y) {
  const bool plate = (x >= -40 && x <= 40 && y >= -30 && y <= -8) || (x >= -40 && x <= -10 && y >= -30 && y <= 30);
  const bool hole = (x + 25) * (x + 25) + (y - 12) * (y - 12) <= 36.0;
  return plate && !hole;
}

struct CCopy {
  double x, y, angleDegrees;
};

zor::ZorId Render(std::int64_t width, std::int64_t height, const std::vector<CCopy>& copies) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 40);
  for (const CCopy& c : copies) {
    const double a = c.angleDegrees * std::numbers::pi / 180.0;
    // The half-width of 60 covers the shape's reach of 50 at every angle. The whole window is
    // written, background included, so copies whose windows overlap would erase each other.
    for (std::int64_t py = static_cast<std::int64_t>(c.y) - 60; py <= static_cast<std::int64_t>(c.y) + 60; ++py) {
      for (std::int64_t px = static_cast<std::int64_t>(c.x) - 60; px <= static_cast<std::int64_t>(c.x) + 60; ++px) {
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            const double dx = px + (sx + 0.5) / 4.0 - 0.5 - c.x;
            const double dy = py + (sy + 0.5) / 4.0 - 0.5 - c.y;
            // Turns the pixel's offset back into shape coordinates instead of turning the shape.
            inside += InsideShape(dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a)) ? 1 : 0;
          }
        }
        // With 16 samples the grey value runs from 40 (none inside) to 200 (all inside); a
        // half-covered pixel gets 120.
        pixels[static_cast<std::size_t>(py * width + px)] = static_cast<std::uint8_t>(40 + inside * 10);
      }
    }
  }
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, pixels.data(), pixels.size());
  return id;
}

std::vector<CCopy> Copies(std::int64_t n) {
  std::vector<CCopy> copies;
  for (std::int64_t i = 0; i < n; ++i) {
    // Five copies to a row: index 7 lands at (460.3, 600.6), turned by 259 degrees. Spacings of
    // 180 and 400 keep the 121-pixel windows apart.
    copies.push_back({100.0 + 180.0 * static_cast<double>(i % 5) + 0.3, 200.0 + 400.0 * static_cast<double>(i / 5) + 0.6,
                      37.0 * static_cast<double>(i)});
  }
  return copies;
}

zor::ZorId MakeContext(std::int64_t number) {
  const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, nullptr);
  ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
  const zor::ZorId scene = Render(400, 400, {{200.0, 200.0, 0.0}});
  // The box spans 140 to 260 by 150 to 250, leaving 20 pixels around the upright plate.
  ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(scene), 140.0, 150.0, 120.0, 100.0);
  zor::FreeBuffer(scene);
  ZkelControlInt64(context, 0, Z_NUMBER, number);
  ZkelControlInt64(context, Z_CONTEXT, Z_FIRST_LEVEL, 1);
  ZkelControlInt64(context, Z_CONTEXT, Z_LAST_LEVEL, 0);
  return context;
}

void Preprocess(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const zor::ZorId context = MakeContext(1);
    state.ResumeTiming();
    ZkelPreprocess(context, Z_DEFAULT);
    state.PauseTiming();
    ZkelFree(context);
    state.ResumeTiming();
  }
}
BENCHMARK(Preprocess)->Unit(benchmark::kMillisecond);

// Arguments: copies, workers (0: all), parallel way (1) or serial (0).
void Find(benchmark::State& state) {
  const std::int64_t copies = state.range(0);
  zor::testing::SetWorkerCount(state.range(1));
  // A minimum of 0 is met by any amount of work, the largest integer by practically none.
  zor::testing::SetVotingMinimumWork(state.range(2) != 0 ? 0 : std::numeric_limits<std::int64_t>::max());
  const zor::ZorId context = MakeContext(copies);
  ZkelPreprocess(context, Z_DEFAULT);
  const zor::ZorId target = Render(kSide, kSide, Copies(copies));
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  for (auto _ : state) ZkelFind(context, target, result);
  ZorInt64 found = 0;
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &found);
  state.counters["found"] = static_cast<double>(found);
  ZkelFree(result);
  ZkelFree(context);
  zor::FreeBuffer(target);
  zor::testing::ResetTaskLibrary();
  zor::testing::SetWorkerCount(0);
}
BENCHMARK(Find)
    ->ArgsProduct({{1, 10}, {1, 0}, {0, 1}})
    ->ArgNames({"copies", "workers", "parallel"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
