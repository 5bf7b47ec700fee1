// The scenes of the ellipse benchmarks, shared by the find-time program and the comparison with
// OpenCV: 1 or 10 ellipses of semi-major axes 15 to 80, axis ratios 1.2 to 3 and any orientation
// over the circle scenes' clutter, in the circle families' sizes and degradations. Also the ellipse
// find through the exported functions and the scoring of detections against the truth: a detection
// matches within max(2 px, 0.05 a) of the centre, 10 % on both axes and 5 degrees of orientation
// (modulo 180; not compared below a ratio of 1.1).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shape_scenes.h"

namespace ellipsebench {

inline constexpr double kMajorMin = 15.0;
inline constexpr double kMajorMax = 80.0;
inline constexpr ZorInt64 kAsDouble = 0x5000000000LL;

inline shapebench::Scene MakeEllipseScene(const shapebench::Family& f, std::uint32_t seed) {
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

// The orientation of a true ellipse in degrees counter-clockwise, as the results count angles.
inline double TruthDegrees(const zkeltest::ShapeTruth& t) { return -t.angle * 180.0 / shapebench::kPi; }

// The difference of two orientations in degrees, modulo 180.
inline double DegreesApart(double a, double b) {
  const double apart = std::fmod(std::fabs(a - b), 180.0);
  return std::min(apart, 180.0 - apart);
}

// Whether the detection (in a frame whose pixel centres lie shift before the canvas's) matches.
inline bool Matches(const Detected& d, const zkeltest::ShapeTruth& t, double shift = shapebench::kPixelCentreShift) {
  const double within = std::max(2.0, 0.05 * t.a);
  if (std::hypot(d.x - (t.centreX - shift), d.y - (t.centreY - shift)) > within) {
    return false;
  }
  if (std::fabs(d.width - 2.0 * t.a) > 0.2 * t.a || std::fabs(d.height - 2.0 * t.b) > 0.2 * t.b) return false;
  if (t.a / t.b < 1.1) return true;
  return DegreesApart(d.degrees, TruthDegrees(t)) <= 5.0;
}

// Scores of one method over one family.
struct Tally {
  std::int64_t truths = 0;
  std::int64_t hits = 0;
  std::int64_t falsePositives = 0;
  std::vector<double> centreErrors;
  std::vector<double> axisErrors;   // percent, both axes
  std::vector<double> angleErrors;  // degrees, ratios of 1.1 and above
  std::vector<double> timesMs;

  // Each true ellipse takes the nearest unclaimed matching detection; unclaimed detections are
  // false positives.
  void Add(const std::vector<zkeltest::ShapeTruth>& truth, const std::vector<Detected>& found, double shift) {
    std::vector<bool> claimed(found.size(), false);
    truths += static_cast<std::int64_t>(truth.size());
    for (const zkeltest::ShapeTruth& t : truth) {
      std::int64_t best = -1;
      double bestDistance = 1e300;
      for (std::size_t k = 0; k < found.size(); ++k) {
        if (claimed[k] || !Matches(found[k], t, shift)) continue;
        const double d = std::hypot(found[k].x - (t.centreX - shift), found[k].y - (t.centreY - shift));
        if (d < bestDistance) {
          bestDistance = d;
          best = static_cast<std::int64_t>(k);
        }
      }
      if (best < 0) continue;
      const Detected& d = found[static_cast<std::size_t>(best)];
      claimed[static_cast<std::size_t>(best)] = true;
      ++hits;
      centreErrors.push_back(bestDistance);
      axisErrors.push_back(100.0 * std::fabs(d.width - 2.0 * t.a) / (2.0 * t.a));
      axisErrors.push_back(100.0 * std::fabs(d.height - 2.0 * t.b) / (2.0 * t.b));
      if (t.a / t.b >= 1.1) angleErrors.push_back(DegreesApart(d.degrees, TruthDegrees(t)));
    }
    for (bool c : claimed) falsePositives += c ? 0 : 1;
  }
};

}  // namespace ellipsebench
