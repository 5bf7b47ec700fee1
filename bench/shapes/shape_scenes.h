// The scenes of the circle benchmarks, shared by the find-time program and the comparison with
// OpenCV: circles of radii 10 to 80 on a cluttered background, in families that differ in size,
// circle count and degradation, each placement made from its own seed so that every program sees
// the same images. Also the circle find through the exported functions and the scoring of
// detections against the truth.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/shapes.h"
#include "zor/buffers.h"
#include "zor/host.h"
#include "zorkel/zorkel.h"

namespace shapebench {

inline constexpr double kRadiusMin = 10.0;
inline constexpr double kRadiusMax = 80.0;
inline constexpr double kPi = 3.141592653589793;
// The acceptance of our find in the benchmarks (percent).
inline constexpr double kAcceptance = 40.0;
// The fit score minimum of our find in the benchmarks (percent).
inline constexpr double kFitScoreMin = 60.0;

enum class Degradation { None, Noise5, Noise15, Blur, LowContrast, Occluded };

inline const char* DegradationName(Degradation d) {
  switch (d) {
    case Degradation::None: return "clutter";
    case Degradation::Noise5: return "noise 5";
    case Degradation::Noise15: return "noise 15";
    case Degradation::Blur: return "blur 1.5";
    case Degradation::LowContrast: return "contrast x 0.5";
    case Degradation::Occluded: return "50 % occluded";
  }
  return "?";
}

struct Family {
  std::int64_t width;
  std::int64_t height;
  int circles;
  Degradation degradation;

  std::string Name() const {
    return std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(circles) +
           (circles == 1 ? " circle, " : " circles, ") + DegradationName(degradation);
  }
};

inline std::vector<Family> AllFamilies() {
  std::vector<Family> out;
  const std::pair<std::int64_t, std::int64_t> sizes[] = {{640, 480}, {1024, 1024}};
  const Degradation degradations[] = {Degradation::None,   Degradation::Noise5,      Degradation::Noise15,
                                      Degradation::Blur,   Degradation::LowContrast, Degradation::Occluded};
  for (const auto& [w, h] : sizes) {
    for (int n : {1, 10}) {
      for (Degradation d : degradations) out.push_back(Family{w, h, n, d});
    }
  }
  return out;
}

// One placement of a family: the canvas with its truth (the circles only, not the clutter).
struct Scene {
  zkeltest::ShapeCanvas canvas;
  std::vector<zkeltest::ShapeTruth> circles;
};

// Circles that do not overlap (with a margin) and lie inside the image, over clutter of bars and
// blobs of other levels that never touch a circle; dark and bright circles alike.
inline Scene MakeScene(const Family& f, std::uint32_t seed) {
  std::mt19937 random(seed * 7919u + static_cast<std::uint32_t>(f.width) + 31u * static_cast<std::uint32_t>(f.circles));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Scene scene{zkeltest::ShapeCanvas(f.width, f.height, 128.0), {}};
  std::vector<zkeltest::ShapeTruth> placed;
  const double w = static_cast<double>(f.width), h = static_cast<double>(f.height);
  for (int attempt = 0; attempt < 2000 && static_cast<int>(placed.size()) < f.circles; ++attempt) {
    const double r = kRadiusMin + (kRadiusMax - kRadiusMin) * unit(random);
    const double x = r + 4.0 + (w - 2.0 * r - 8.0) * unit(random);
    const double y = r + 4.0 + (h - 2.0 * r - 8.0) * unit(random);
    bool free = true;
    for (const zkeltest::ShapeTruth& t : placed) free = free && std::hypot(x - t.centreX, y - t.centreY) > r + t.a + 12.0;
    if (!free) continue;
    zkeltest::ShapeTruth t;
    t.centreX = x;
    t.centreY = y;
    t.a = t.b = r;
    t.level = unit(random) < 0.5 ? 40.0 : 216.0;
    placed.push_back(t);
  }
  // Clutter: straight bars and squares away from every circle.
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
    const double level = 60.0 + 136.0 * unit(random);
    scene.canvas.Rectangle(x0, y0, x0 + ax, y0 + ay, level);
  }
  for (const zkeltest::ShapeTruth& t : placed) scene.canvas.Disc(t.centreX, t.centreY, t.a, t.level);
  scene.circles = placed;
  switch (f.degradation) {
    case Degradation::None: break;
    case Degradation::Noise5: scene.canvas.Noise(5.0, seed + 1u); break;
    case Degradation::Noise15: scene.canvas.Noise(15.0, seed + 1u); break;
    case Degradation::Blur: scene.canvas.Blur(1.5); break;
    case Degradation::LowContrast: scene.canvas.Contrast(0.5); break;
    case Degradation::Occluded:
      // Half of each outline: the half-plane beyond a random line through the centre, here the
      // side of the circle's box right of (or below) its centre.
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

// A detected circle.
struct Circle {
  double x, y, r;
};

// The circle find through the exported functions: one context of one model for the whole radius
// range, every occurrence, no time limit.
class CircleFinder {
 public:
  CircleFinder() {
    ZkelAlloc(zor::kDefaultSystem, 0x10000, Z_DEFAULT, &m_context);
    const double nominal = 40.0;
    const double d = static_cast<double>(Z_DEFAULT);
    ZkelDefineDouble(m_context, Z_CIRCLE, d, nominal, d, d, d);
    ZkelControlDouble(m_context, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, static_cast<double>(Z_ENABLE));
    ZkelControlDouble(m_context, Z_CONTEXT, Z_TIMEOUT, static_cast<double>(Z_DISABLE));
    ZkelControlDouble(m_context, 0, Z_NUMBER, static_cast<double>(Z_ALL));
    ZkelControlDouble(m_context, 0, Z_SCALE_MIN_FACTOR, kRadiusMin / nominal * 0.95);
    ZkelControlDouble(m_context, 0, Z_SCALE_MAX_FACTOR, kRadiusMax / nominal * 1.05);
    ZkelControlDouble(m_context, 0, Z_POLARITY, static_cast<double>(Z_ANY));
    // A circle half hidden covers half its outline: the default acceptance of 60 would refuse it.
    ZkelControlDouble(m_context, 0, Z_ACCEPTANCE, kAcceptance);
    // The lower acceptance would let small squares of the clutter pass: their fits are poor.
    ZkelControlDouble(m_context, 0, Z_FIT_SCORE_MIN, kFitScoreMin);
    ZkelPreprocess(m_context, Z_DEFAULT);
    ZkelAllocResult(zor::kDefaultSystem, 0x10000, &m_result);
  }
  ~CircleFinder() {
    ZkelFree(m_result);
    ZkelFree(m_context);
  }
  CircleFinder(const CircleFinder&) = delete;
  CircleFinder& operator=(const CircleFinder&) = delete;

  void Find(zor::ZorId image) { ZkelFind(m_context, image, m_result); }
  std::vector<Circle> Detections() const {
    double n = 0.0;  // a value read without a type word comes as a double
    ZkelGetResult(m_result, Z_DEFAULT, Z_NUMBER, &n);
    std::vector<Circle> out(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const ZorInt64 k = static_cast<ZorInt64>(i);
      ZkelGetResult(m_result, k, Z_CENTER_X, &out[i].x);
      ZkelGetResult(m_result, k, Z_CENTER_Y, &out[i].y);
      ZkelGetResult(m_result, k, Z_RADIUS, &out[i].r);
    }
    return out;
  }

 private:
  zor::ZorId m_context = 0;
  zor::ZorId m_result = 0;
};

// The truth in the frame of the detectors: the canvas puts pixel (i, j) over [i, i + 1), so a
// detector that reports pixel centres at integers sees the centre half a pixel earlier.
inline constexpr double kPixelCentreShift = 0.5;

// Scores of one method over one family.
struct Tally {
  std::int64_t truths = 0;
  std::int64_t hits = 0;
  std::int64_t falsePositives = 0;
  std::vector<double> centreErrors;
  std::vector<double> radiusErrors;
  std::vector<double> timesMs;

  // Each true circle takes the nearest unclaimed detection within max(2, 0.05 r) of its centre and
  // 10 % of its radius; unclaimed detections are false positives.
  void Add(const std::vector<zkeltest::ShapeTruth>& truth, const std::vector<Circle>& found, double shift) {
    std::vector<bool> claimed(found.size(), false);
    truths += static_cast<std::int64_t>(truth.size());
    for (const zkeltest::ShapeTruth& t : truth) {
      const double tx = t.centreX - shift, ty = t.centreY - shift;
      std::int64_t best = -1;
      double bestDistance = 1e300;
      for (std::size_t k = 0; k < found.size(); ++k) {
        const double d = std::hypot(found[k].x - tx, found[k].y - ty);
        if (claimed[k] || d > std::max(2.0, 0.05 * t.a) || std::fabs(found[k].r - t.a) > 0.1 * t.a) continue;
        if (d < bestDistance) {
          bestDistance = d;
          best = static_cast<std::int64_t>(k);
        }
      }
      if (best < 0) continue;
      claimed[static_cast<std::size_t>(best)] = true;
      ++hits;
      centreErrors.push_back(bestDistance);
      radiusErrors.push_back(std::fabs(found[static_cast<std::size_t>(best)].r - t.a));
    }
    for (bool c : claimed) falsePositives += c ? 0 : 1;
  }
};

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
inline double Mean(const std::vector<double>& v) {
  if (v.empty()) return 0.0;
  double s = 0.0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}
inline double Percentile95(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size()))) - 1)];
}

}  // namespace shapebench
