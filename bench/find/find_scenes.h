// Scenes for the find's benchmarks and comparisons, the same on every run (fixed seeds), with exact
// ground truth: copies of the find tests' object (straight edges, inner and outer corners, an arc;
// no turn maps it onto itself) rendered from their geometry with 8 x 8 samples per pixel at
// sub-pixel positions, any angle and (where asked) a scale, over clutter of bars and discs; and
// the variants a matcher meets: noise, blur, lower contrast, occlusion by a foreign shape and
// uneven lighting.
//
// A copy at (x, y), turned by a degrees and scaled by s, has the object's reference (its box
// centre) at (x, y) and is turned counter-clockwise on the screen (y down), as the find reports.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/object_scene.h"

namespace findbench {

struct CPose {
  double x = 0.0;
  double y = 0.0;
  double angle = 0.0;  // degrees
  double scale = 1.0;
};

enum class Variant {
  kClean,
  kNoise5,
  kNoise15,
  kBlur,
  kNoise15Blur,
  kContrastHalf,
  kOcclusion25,
  kOcclusion50,
  kIllumination,
};

inline constexpr Variant kVariants[] = {Variant::kClean,        Variant::kNoise5,      Variant::kNoise15,
                                        Variant::kBlur,         Variant::kNoise15Blur, Variant::kContrastHalf,
                                        Variant::kOcclusion25,  Variant::kOcclusion50, Variant::kIllumination};

inline const char* VariantName(Variant v) {
  switch (v) {
    case Variant::kClean: return "clean";
    case Variant::kNoise5: return "noise sigma 5";
    case Variant::kNoise15: return "noise sigma 15";
    case Variant::kBlur: return "blur sigma 1.5";
    case Variant::kNoise15Blur: return "blur 1.5 + noise 15";
    case Variant::kContrastHalf: return "contrast x 0.5";
    case Variant::kOcclusion25: return "25 % occluded";
    case Variant::kOcclusion50: return "50 % occluded";
    case Variant::kIllumination: return "gradient of 60 levels";
  }
  return "?";
}

inline constexpr int kBackground = zkeltest::kSceneBackground;  // 40
inline constexpr int kObject = zkeltest::kSceneObject;          // 200
inline constexpr int kOccluder = 120;
inline constexpr double kReach = zkeltest::kObjectReach;  // 64 at scale 1

// The model picture and region: the object at scale 1 and angle 0 with its reference at the centre
// of the region ((W - 1) / 2, (H - 1) / 2 from the region's corner).
inline constexpr std::int64_t kModelWidth = 400;
inline constexpr std::int64_t kModelHeight = 320;
inline constexpr double kRegionX = zkeltest::CObjectModelRegion::kX;
inline constexpr double kRegionY = zkeltest::CObjectModelRegion::kY;
inline constexpr double kRegionWidth = zkeltest::CObjectModelRegion::kWidth;
inline constexpr double kRegionHeight = zkeltest::CObjectModelRegion::kHeight;
inline constexpr double kModelX = zkeltest::CObjectModelRegion::kReferenceX;
inline constexpr double kModelY = zkeltest::CObjectModelRegion::kReferenceY;

struct CScene {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<CPose> truth;
};

// Points of the object's outline in its own frame (every 0.25 px), to measure occlusion by.
inline const std::vector<std::pair<double, double>>& OutlinePoints() {
  static const std::vector<std::pair<double, double>> points = [] {
    std::vector<std::pair<double, double>> out;
    constexpr double kStep = 0.25;
    for (double y = -kReach; y <= kReach; y += kStep) {
      for (double x = -kReach; x <= kReach; x += kStep) {
        const bool in = zkeltest::InsideObject(x, y);
        if (in != zkeltest::InsideObject(x + kStep, y) || in != zkeltest::InsideObject(x, y + kStep)) {
          out.emplace_back(x, y);
        }
      }
    }
    return out;
  }();
  return points;
}

// A half-plane occluder in the copy's frame: the points p with p . (cos phi, sin phi) > offset.
struct COccluder {
  double phi = 0.0;
  double offset = 1e9;
};

// The occluder direction phi that hides the given fraction of the outline.
inline COccluder OccluderFor(double fraction, double phi) {
  std::vector<double> along;
  for (const auto& [x, y] : OutlinePoints()) along.push_back(x * std::cos(phi) + y * std::sin(phi));
  std::sort(along.begin(), along.end());
  const auto at = static_cast<std::size_t>((1.0 - fraction) * static_cast<double>(along.size() - 1));
  return {phi, along[at]};
}

// Renders a copy (and, beyond the offset, the occluder's grey disc-cut over it), 8 x 8 samples.
inline void RenderCopy(CScene& scene, const CPose& p, const COccluder& occluder) {
  constexpr int kSamples = 8;
  const double a = p.angle * std::numbers::pi / 180.0;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  const double reach = kReach * p.scale + 2.0;
  const bool occluded = occluder.offset < 1e8;
  const double occluderReach = occluded ? reach + 6.0 : reach;
  const auto x0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(p.x - occluderReach)));
  const auto y0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(p.y - occluderReach)));
  const auto x1 = std::min<std::int64_t>(scene.width - 1, static_cast<std::int64_t>(std::ceil(p.x + occluderReach)));
  const auto y1 = std::min<std::int64_t>(scene.height - 1, static_cast<std::int64_t>(std::ceil(p.y + occluderReach)));
  for (std::int64_t py = y0; py <= y1; ++py) {
    for (std::int64_t px = x0; px <= x1; ++px) {
      int object = 0;
      int cover = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double dx = static_cast<double>(px) + (sx + 0.5) / kSamples - 0.5 - p.x;
          const double dy = static_cast<double>(py) + (sy + 0.5) / kSamples - 0.5 - p.y;
          const double mx = (dx * ca - dy * sa) / p.scale;
          const double my = (dx * sa + dy * ca) / p.scale;
          if (occluded && mx * std::cos(occluder.phi) + my * std::sin(occluder.phi) > occluder.offset &&
              mx * mx + my * my < (kReach + 6.0) * (kReach + 6.0)) {
            ++cover;
          } else if (zkeltest::InsideObject(mx, my)) {
            ++object;
          }
        }
      }
      if (object == 0 && cover == 0) continue;
      std::uint8_t& pixel = scene.pixels[static_cast<std::size_t>(py * scene.width + px)];
      const int rest = kSamples * kSamples - object - cover;
      pixel = static_cast<std::uint8_t>((pixel * rest + kObject * object + kOccluder * cover + 32) / (kSamples * kSamples));
    }
  }
}

// Bars and discs of random grey, kept clear of the copies.
inline void AddClutter(CScene& scene, const std::vector<CPose>& copies, std::mt19937& random) {
  std::uniform_real_distribution<double> cx(0.0, static_cast<double>(scene.width));
  std::uniform_real_distribution<double> cy(0.0, static_cast<double>(scene.height));
  std::uniform_real_distribution<double> size(4.0, 30.0);
  std::uniform_int_distribution<int> grey(70, 170);
  const auto nearCopy = [&](double x, double y) {
    for (const CPose& c : copies) {
      if (std::hypot(x - c.x, y - c.y) < kReach * c.scale + 10.0) return true;
    }
    return false;
  };
  const auto count = static_cast<int>(400.0 * static_cast<double>(scene.width * scene.height) / (1024.0 * 1024.0));
  for (int k = 0; k < count; ++k) {
    const double x = cx(random);
    const double y = cy(random);
    const double w = size(random);
    const double h = k % 2 == 0 ? 3.0 : w;
    const auto level = static_cast<std::uint8_t>(grey(random));
    for (auto py = static_cast<std::int64_t>(y - h); py <= static_cast<std::int64_t>(y + h); ++py) {
      for (auto px = static_cast<std::int64_t>(x - w); px <= static_cast<std::int64_t>(x + w); ++px) {
        if (px < 0 || py < 0 || px >= scene.width || py >= scene.height) continue;
        if (nearCopy(static_cast<double>(px), static_cast<double>(py))) continue;
        const double dx = (static_cast<double>(px) - x) / w;
        const double dy = (static_cast<double>(py) - y) / h;
        if (k % 2 == 1 && dx * dx + dy * dy > 1.0) continue;
        scene.pixels[static_cast<std::size_t>(py * scene.width + px)] = level;
      }
    }
  }
}

// Gaussian blur of the given sigma (separable, the kernel to 3 sigma, borders repeated).
inline void Blur(CScene& scene, double sigma) {
  const int radius = static_cast<int>(std::ceil(3.0 * sigma));
  std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0.0;
  for (int i = -radius; i <= radius; ++i) sum += kernel[static_cast<std::size_t>(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& k : kernel) k /= sum;
  const std::int64_t w = scene.width;
  const std::int64_t h = scene.height;
  std::vector<double> rows(scene.pixels.size());
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      double v = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        const std::int64_t xx = std::clamp<std::int64_t>(x + i, 0, w - 1);
        v += kernel[static_cast<std::size_t>(i + radius)] * scene.pixels[static_cast<std::size_t>(y * w + xx)];
      }
      rows[static_cast<std::size_t>(y * w + x)] = v;
    }
  }
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      double v = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        const std::int64_t yy = std::clamp<std::int64_t>(y + i, 0, h - 1);
        v += kernel[static_cast<std::size_t>(i + radius)] * rows[static_cast<std::size_t>(yy * w + x)];
      }
      scene.pixels[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
}

inline void AddNoise(CScene& scene, double sigma, std::mt19937& random) {
  std::normal_distribution<double> noise(0.0, sigma);
  for (std::uint8_t& p : scene.pixels) p = static_cast<std::uint8_t>(std::clamp(std::lround(p + noise(random)), 0L, 255L));
}

// Random copies that keep apart from each other and from the border (scales from the range; angles
// over [0, angleSpan) degrees, the same draws for every span, so a span of 0 puts every copy at the
// model's angle).
inline std::vector<CPose> RandomPoses(std::int64_t width, std::int64_t height, int count, double minScale,
                                      double maxScale, std::mt19937& random, double angleSpan = 360.0) {
  const double margin = kReach * maxScale + 4.0;
  std::uniform_real_distribution<double> px(margin, static_cast<double>(width) - margin);
  std::uniform_real_distribution<double> py(margin, static_cast<double>(height) - margin);
  std::uniform_real_distribution<double> angle(0.0, 360.0);
  std::uniform_real_distribution<double> scale(minScale, maxScale);
  std::vector<CPose> poses;
  for (int tries = 0; static_cast<int>(poses.size()) < count && tries < 100000; ++tries) {
    const double x = px(random);
    const double y = py(random);
    const double a = angle(random) * angleSpan / 360.0;
    CPose p{x, y, a, minScale == maxScale ? minScale : scale(random)};
    bool apart = true;
    for (const CPose& o : poses) apart = apart && std::hypot(p.x - o.x, p.y - o.y) > kReach * (p.scale + o.scale) + 14.0;
    if (apart) poses.push_back(p);
  }
  return poses;
}

// A scene of the family: size, copies, scale range, variant, angle span (RandomPoses); seed numbers
// the scene in its family.
inline CScene MakeScene(std::int64_t width, std::int64_t height, int copies, double minScale, double maxScale,
                        Variant variant, std::uint32_t seed, double angleSpan = 360.0) {
  std::mt19937 random(seed * 7919u + static_cast<std::uint32_t>(variant) * 104729u + static_cast<std::uint32_t>(width));
  CScene scene;
  scene.width = width;
  scene.height = height;
  scene.pixels.assign(static_cast<std::size_t>(width * height), static_cast<std::uint8_t>(kBackground));
  scene.truth = RandomPoses(width, height, copies, minScale, maxScale, random, angleSpan);
  AddClutter(scene, scene.truth, random);
  std::uniform_real_distribution<double> direction(0.0, 2.0 * std::numbers::pi);
  for (const CPose& p : scene.truth) {
    COccluder occluder;
    if (variant == Variant::kOcclusion25) occluder = OccluderFor(0.25, direction(random));
    if (variant == Variant::kOcclusion50) occluder = OccluderFor(0.50, direction(random));
    RenderCopy(scene, p, occluder);
  }
  switch (variant) {
    case Variant::kNoise5: AddNoise(scene, 5.0, random); break;
    case Variant::kNoise15: AddNoise(scene, 15.0, random); break;
    case Variant::kBlur: Blur(scene, 1.5); break;
    case Variant::kNoise15Blur:
      Blur(scene, 1.5);
      AddNoise(scene, 15.0, random);
      break;
    case Variant::kContrastHalf:
      for (std::uint8_t& p : scene.pixels) p = static_cast<std::uint8_t>(60 + p / 2);
      break;
    case Variant::kIllumination: {
      // A ramp of 60 grey levels across the picture in a random direction, darker to brighter.
      const double phi = direction(random);
      const double c = std::cos(phi);
      const double s = std::sin(phi);
      const double span = std::abs(c) * static_cast<double>(width) + std::abs(s) * static_cast<double>(height);
      const double low = std::min(0.0, c * static_cast<double>(width)) + std::min(0.0, s * static_cast<double>(height));
      for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
          std::uint8_t& p = scene.pixels[static_cast<std::size_t>(y * width + x)];
          const double ramp = 60.0 * ((c * static_cast<double>(x) + s * static_cast<double>(y)) - low) / span - 30.0;
          p = static_cast<std::uint8_t>(std::clamp(std::lround(p + ramp), 0L, 255L));
        }
      }
      break;
    }
    default: break;
  }
  return scene;
}

// The model picture: one copy at scale 1 and angle 0 on the background.
inline CScene ModelPicture() {
  CScene scene;
  scene.width = kModelWidth;
  scene.height = kModelHeight;
  scene.pixels.assign(static_cast<std::size_t>(kModelWidth * kModelHeight), static_cast<std::uint8_t>(kBackground));
  scene.truth = {{kModelX, kModelY, 0.0, 1.0}};
  RenderCopy(scene, scene.truth[0], {});
  return scene;
}

inline double AngleError(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

}  // namespace findbench
