// Find time of the ellipse context per scene (Google Benchmark), with the hits and false positives
// of the last run as counters: 1 or 10 ellipses of semi-major axes 15 to 80, axis ratios 1.2 to 3
// and any orientation, over the circle scenes' clutter of bars and squares, as they are or with the
// circle families' noise, blur, contrast and occlusion. A detection matches within max(2 px,
// 0.05 a) of the centre, 10 % on both axes and 5 degrees of orientation (modulo 180). The figures
// are not tests; CI builds this program but never runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shape_scenes.h"
#include "support/bench_hooks.h"

namespace {

constexpr double kMajorMin = 15.0;
constexpr double kMajorMax = 80.0;
constexpr ZorInt64 kAsDouble = 0x5000000000LL;

shapebench::Scene MakeEllipseScene(const shapebench::Family& f, std::uint32_t seed) {
  std::mt19937 random(seed * 104729u + static_cast<std::uint32_t>(f.width) + 17u * static_cast<std::uint32_t>(f.circles));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  shapebench::Scene scene{zkeltest::ShapeCanvas(f.width, f.height, 128.0), {}};
  std::vector<zkeltest::ShapeTruth> placed;
  const double w = static_cast<double>(f.width), h = static_cast<double>(f.height);
  for (int attempt = 0; attempt < 4000 && static_cast<int>(placed.size()) < f.circles; ++attempt) {
    const double a = kMajorMin + (kMajorMax - kMajorMin) * unit(random);
    const double ratio = 1.2 + 1.8 * unit(random);
    const double x = a + 4.0 + (w - 2.0 * a - 8.0) * unit(random);
    const double y = a + 4.0 + (h - 2.0 * a - 8.0) * unit(random);
    bool free = true;
    for (const zkeltest::ShapeTruth& t : placed) free = free && std::hypot(x - t.centreX, y - t.centreY) > a + t.a + 12.0;
    if (!free) continue;
    zkeltest::ShapeTruth t;
    t.centreX = x;
    t.centreY = y;
    t.a = a;
    t.b = a / ratio;
    t.angle = shapebench::kPi * (2.0 * unit(random) - 1.0);
    t.level = unit(random) < 0.5 ? 40.0 : 216.0;
    placed.push_back(t);
  }
  const int clutter = static_cast<int>(w * h / 20000.0);
  for (int k = 0; k < clutter; ++k) {
    const double x0 = w * unit(random), y0 = h * unit(random);
    const bool bar = unit(random) < 0.5;
    const double sx = bar ? 4.0 + 60.0 * unit(random) : 8.0 + 20.0 * unit(random);
    const double sy = bar ? 3.0 + 4.0 * unit(random) : sx;
    const double ax = unit(random) < 0.5 ? sx : sy, ay = ax == sx ? sy : sx;
    bool free = true;
    for (const zkeltest::ShapeTruth& t : placed) {
      const double nx = std::clamp(t.centreX, x0, x0 + ax), ny = std::clamp(t.centreY, y0, y0 + ay);
      free = free && std::hypot(nx - t.centreX, ny - t.centreY) > t.a + 6.0;
    }
    if (!free) continue;
    scene.canvas.Rectangle(x0, y0, x0 + ax, y0 + ay, 60.0 + 136.0 * unit(random));
  }
  for (const zkeltest::ShapeTruth& t : placed) scene.canvas.Ellipse(t.centreX, t.centreY, t.a, t.b, t.angle, t.level);
  scene.circles = placed;
  switch (f.degradation) {
    case shapebench::Degradation::None: break;
    case shapebench::Degradation::Noise5: scene.canvas.Noise(5.0, seed + 1u); break;
    case shapebench::Degradation::Noise15: scene.canvas.Noise(15.0, seed + 1u); break;
    case shapebench::Degradation::Blur: scene.canvas.Blur(1.5); break;
    case shapebench::Degradation::LowContrast: scene.canvas.Contrast(0.5); break;
    case shapebench::Degradation::Occluded:
      for (const zkeltest::ShapeTruth& t : placed) {
        if (unit(random) < 0.5) {
          scene.canvas.Occlude(t.centreX, t.centreY - t.a - 2.0, t.centreX + t.a + 2.0, t.centreY + t.a + 2.0);
        } else {
          scene.canvas.Occlude(t.centreX - t.a - 2.0, t.centreY, t.centreX + t.a + 2.0, t.centreY + t.a + 2.0);
        }
      }
      break;
  }
  return scene;
}

struct Detected {
  double x, y, width, height, degrees;
};

// The ellipse find through the exported functions: one model for the whole size and ratio range,
// every occurrence, no time limit.
class EllipseFinder {
 public:
  EllipseFinder() {
    ZkelAlloc(zor::kDefaultSystem, 0x20000, Z_DEFAULT, &m_context);
    const double d = static_cast<double>(Z_DEFAULT);
    const double nominal = 80.0;  // the width of the model: semi-major axis 40
    ZkelDefineDouble(m_context, Z_ELLIPSE, d, nominal, nominal / 2.0, d, d);
    ZkelControlDouble(m_context, Z_CONTEXT, Z_TIMEOUT, static_cast<double>(Z_DISABLE));
    ZkelControlDouble(m_context, 0, Z_NUMBER, static_cast<double>(Z_ALL));
    ZkelControlDouble(m_context, 0, Z_SCALE_MIN_FACTOR, kMajorMin / 40.0 * 0.95);
    ZkelControlDouble(m_context, 0, Z_SCALE_MAX_FACTOR, kMajorMax / 40.0 * 1.05);
    ZkelControlDouble(m_context, 0, Z_MODEL_ASPECT_RATIO, 8216.0);
    ZkelControlDouble(m_context, 0, Z_MODEL_ASPECT_RATIO_MAX_FACTOR, 3.2);
    ZkelControlDouble(m_context, 0, Z_POLARITY, static_cast<double>(Z_ANY));
    ZkelControlDouble(m_context, 0, Z_ACCEPTANCE, shapebench::kAcceptance);
    ZkelPreprocess(m_context, Z_DEFAULT);
    ZkelAllocResult(zor::kDefaultSystem, 0x20000, &m_result);
  }
  ~EllipseFinder() {
    ZkelFree(m_result);
    ZkelFree(m_context);
  }
  EllipseFinder(const EllipseFinder&) = delete;
  EllipseFinder& operator=(const EllipseFinder&) = delete;

  void Find(zor::ZorId image) { ZkelFind(m_context, image, m_result); }
  std::vector<Detected> Detections() const {
    double n = 0.0;
    ZkelGetResult(m_result, Z_DEFAULT, Z_NUMBER | kAsDouble, &n);
    std::vector<Detected> out(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const ZorInt64 k = static_cast<ZorInt64>(i);
      ZkelGetResult(m_result, k, Z_CENTER_X, &out[i].x);
      ZkelGetResult(m_result, k, Z_CENTER_Y, &out[i].y);
      ZkelGetResult(m_result, k, Z_WIDTH, &out[i].width);
      ZkelGetResult(m_result, k, Z_HEIGHT, &out[i].height);
      ZkelGetResult(m_result, k, Z_ANGLE, &out[i].degrees);
    }
    return out;
  }

 private:
  zor::ZorId m_context = 0;
  zor::ZorId m_result = 0;
};

bool Matches(const Detected& d, const zkeltest::ShapeTruth& t) {
  const double within = std::max(2.0, 0.05 * t.a);
  if (std::hypot(d.x - (t.centreX - shapebench::kPixelCentreShift), d.y - (t.centreY - shapebench::kPixelCentreShift)) >
      within) {
    return false;
  }
  if (std::fabs(d.width - 2.0 * t.a) > 0.2 * t.a || std::fabs(d.height - 2.0 * t.b) > 0.2 * t.b) return false;
  if (t.a / t.b < 1.1) return true;
  const double truth = -t.angle * 180.0 / shapebench::kPi;
  const double apart = std::fmod(std::fabs(d.degrees - truth), 180.0);
  return std::min(apart, 180.0 - apart) <= 5.0;
}

void FindEllipses(benchmark::State& state) {
  const std::vector<shapebench::Family> families = shapebench::AllFamilies();
  const shapebench::Family& family = families[static_cast<std::size_t>(state.range(0))];
  bench::SetThreads(bench::Threads::One);
  const shapebench::Scene scene = MakeEllipseScene(family, 1u);
  const zor::ZorId image = scene.canvas.MakeImage();
  EllipseFinder finder;
  std::vector<Detected> found;
  for (auto _ : state) {
    finder.Find(image);
    found = finder.Detections();
    benchmark::DoNotOptimize(found.size());
  }
  std::size_t hits = 0;
  for (const zkeltest::ShapeTruth& t : scene.circles) {
    hits += std::any_of(found.begin(), found.end(), [&](const Detected& d) { return Matches(d, t); }) ? 1 : 0;
  }
  std::size_t falsePositives = 0;
  for (const Detected& d : found) {
    falsePositives += std::none_of(scene.circles.begin(), scene.circles.end(),
                                   [&](const zkeltest::ShapeTruth& t) { return Matches(d, t); })
                          ? 1
                          : 0;
  }
  std::string label = family.Name();
  const std::size_t at = label.find(" circle");
  if (at != std::string::npos) label.replace(at, 7, " ellipse");
  state.SetLabel(label);
  state.counters["ellipses"] = static_cast<double>(scene.circles.size());
  state.counters["found"] = static_cast<double>(found.size());
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["false"] = static_cast<double>(falsePositives);
  zor::FreeBuffer(image);
}

void AllFamilyIndices(benchmark::internal::Benchmark* b) {
  const std::int64_t n = static_cast<std::int64_t>(shapebench::AllFamilies().size());
  for (std::int64_t i = 0; i < n; ++i) b->Arg(i);
}

BENCHMARK(FindEllipses)->Apply(AllFamilyIndices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
