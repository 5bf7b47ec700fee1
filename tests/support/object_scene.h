// An asymmetric object for the find tests and benchmarks that go through the exported functions:
// a plate with straight edges, a notch with inner and outer corners and a round end (one arc),
// rendered from its exact geometry with 8 x 8 samples per pixel at any sub-pixel pose, never
// resampled. A copy at (x, y) turned by a degrees has its reference (the plate's box centre) at
// (x, y) and is turned counter-clockwise on the screen (y down), so that the find reports the
// angle a.
//
//   zor::ZorId image = zkeltest::RenderObjectScene(640, 480, {{170.3, 130.6, 37.5}});
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace zkeltest {

struct CObjectCopy {
  double x = 0.0;
  double y = 0.0;
  double angleDegrees = 0.0;
  double scale = 1.0;  // of the object about its reference point
};

// The object in its own frame, centred on its box: a 100 x 50 plate whose left end is a half
// disc of radius 25, with a 22 x 18 notch cut from its top right.
inline bool InsideObject(double x, double y) {
  constexpr double kHalfLength = 60.0;  // box from -60 to 60
  constexpr double kRadius = 25.0;
  constexpr double kDiscX = -kHalfLength + kRadius;
  const bool plate = x >= kDiscX && x <= kHalfLength && y >= -kRadius && y <= kRadius;
  const bool disc = (x - kDiscX) * (x - kDiscX) + y * y <= kRadius * kRadius;
  const bool notch = x >= kHalfLength - 22.0 && y <= -kRadius + 18.0;
  return (plate || disc) && !notch;
}

// Background and object grey levels.
inline constexpr int kSceneBackground = 40;
inline constexpr int kSceneObject = 200;
// How far a copy reaches from its reference point, in pixels.
inline constexpr double kObjectReach = 64.0;

// The pixels of a scene of copies (row-major, width x height), 8 x 8 samples per pixel.
inline std::vector<std::uint8_t> RenderObjectPixels(std::int64_t width, std::int64_t height,
                                                    const std::vector<CObjectCopy>& copies) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), kSceneBackground);
  constexpr int kSamples = 8;
  for (const CObjectCopy& c : copies) {
    const double a = c.angleDegrees * std::numbers::pi / 180.0;
    const double ca = std::cos(a);
    const double sa = std::sin(a);
    const double reach = kObjectReach * c.scale;
    const auto x0 = static_cast<std::int64_t>(std::floor(c.x - reach));
    const auto y0 = static_cast<std::int64_t>(std::floor(c.y - reach));
    const auto x1 = static_cast<std::int64_t>(std::ceil(c.x + reach));
    const auto y1 = static_cast<std::int64_t>(std::ceil(c.y + reach));
    for (std::int64_t py = std::max<std::int64_t>(y0, 0); py <= y1 && py < height; ++py) {
      for (std::int64_t px = std::max<std::int64_t>(x0, 0); px <= x1 && px < width; ++px) {
        int inside = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            // Pixel centres at integer coordinates.
            const double dx = static_cast<double>(px) + (sx + 0.5) / kSamples - 0.5 - c.x;
            const double dy = static_cast<double>(py) + (sy + 0.5) / kSamples - 0.5 - c.y;
            const double mx = (dx * ca - dy * sa) / c.scale;
            const double my = (dx * sa + dy * ca) / c.scale;
            inside += InsideObject(mx, my) ? 1 : 0;
          }
        }
        if (inside == 0) continue;
        const int level = kSceneBackground + (kSceneObject - kSceneBackground) * inside / (kSamples * kSamples);
        pixels[static_cast<std::size_t>(py * width + px)] = static_cast<std::uint8_t>(level);
      }
    }
  }
  return pixels;
}

// A host image of the scene (the caller frees it).
inline zor::ZorId RenderObjectScene(std::int64_t width, std::int64_t height, const std::vector<CObjectCopy>& copies) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  const std::vector<std::uint8_t> pixels = RenderObjectPixels(width, height, copies);
  zor::PutBuffer(id, pixels.data(), pixels.size());
  return id;
}

// The model picture of the find tests: one upright copy at the centre of a 160 x 100 region at
// (120, 110), which is the region model's reference point ((width - 1) / 2, (height - 1) / 2 from
// its first pixel), so that every occurrence's position is its copy's centre.
struct CObjectModelRegion {
  static constexpr double kX = 120.0;
  static constexpr double kY = 110.0;
  static constexpr double kWidth = 160.0;
  static constexpr double kHeight = 100.0;
  static constexpr double kReferenceX = kX + (kWidth - 1.0) / 2.0;
  static constexpr double kReferenceY = kY + (kHeight - 1.0) / 2.0;
};

}  // namespace zkeltest
