// Edge results for the tests: images with known edges, explicit contents, and reading items back.
#pragma once
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "zor/buffers.h"
#include "zor/edges.h"

namespace zkeltest {

// An 8-bit image of the size, 0 everywhere but a rectangle of `value` from (x0, y0), w x h.
inline zor::ZorId MakeRectangleImage(zor::ZorInt64 width, zor::ZorInt64 height, zor::ZorInt64 x0, zor::ZorInt64 y0,
                                     zor::ZorInt64 w, zor::ZorInt64 h, std::uint8_t value = 200) {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8,
                                               zor::kAttributeImage);
  EXPECT_NE(image, 0);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 0);
  for (zor::ZorInt64 y = y0; y < y0 + h; ++y)
    for (zor::ZorInt64 x = x0; x < x0 + w; ++x) pixels[static_cast<std::size_t>(y * width + x)] = value;
  EXPECT_TRUE(zor::PutBuffer(image, pixels.data(), pixels.size()));
  return image;
}

// A whole-result item as a 64-bit integer.
inline zor::ZorInt64 ResultInt(zor::ZorId result, zor::ZorInt64 item) {
  zor::ZorInt64 value = -12345;
  EXPECT_EQ(zor::edge::GetResult(result, zor::edge::kWholeResult, item | zor::edge::kElementInt64, &value, nullptr), 1);
  return value;
}

// The points of a chain: sub-pixel (x, y) pairs as doubles, or integer pairs.
inline std::vector<double> ChainPoints(zor::ZorId result, zor::ZorInt64 chain) {
  const zor::ZorInt64 n = zor::edge::GetResult(result, chain, zor::edge::kItemPoints, nullptr, nullptr);
  std::vector<double> points(static_cast<std::size_t>(n < 0 ? 0 : n));
  zor::edge::GetResult(result, chain, zor::edge::kItemPoints, points.data(), nullptr);
  return points;
}

// A chain of explicit contents through the points (x0, y0), (x1, y1), ...
inline zor::edge::ChainContents MakeChain(std::vector<double> points, std::vector<zor::ZorInt64> magnitudes = {},
                                          std::vector<zor::ZorInt64> codes = {}) {
  zor::edge::ChainContents chain;
  chain.points = std::move(points);
  chain.hasMagnitudes = !magnitudes.empty();
  chain.magnitudes = std::move(magnitudes);
  chain.codes = std::move(codes);
  if (chain.hasMagnitudes && chain.codes.empty()) chain.codes.assign(chain.magnitudes.size(), 0);
  return chain;
}

}  // namespace zkeltest

namespace zkeltest {

// An 8-bit image of the size, `outside` everywhere but filled ellipses of `inside` (centre, radii),
// each pixel the mean of 4 x 4 samples so that the edges lie where the ellipses do.
struct EllipseShape {
  double cx, cy, rx, ry;
};
inline zor::ZorId MakeEllipseImage(zor::ZorInt64 width, zor::ZorInt64 height, const std::vector<EllipseShape>& shapes,
                                   double inside = 40.0, double outside = 200.0) {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8,
                                               zor::kAttributeImage);
  EXPECT_NE(image, 0);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  for (zor::ZorInt64 y = 0; y < height; ++y) {
    for (zor::ZorInt64 x = 0; x < width; ++x) {
      int in = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double px = static_cast<double>(x) - 0.375 + 0.25 * sx;
          const double py = static_cast<double>(y) - 0.375 + 0.25 * sy;
          for (const EllipseShape& e : shapes) {
            const double u = (px - e.cx) / e.rx, v = (py - e.cy) / e.ry;
            if (u * u + v * v <= 1.0) {
              ++in;
              break;
            }
          }
        }
      }
      pixels[static_cast<std::size_t>(y * width + x)] =
          static_cast<std::uint8_t>((inside * in + outside * (16 - in)) / 16.0 + 0.5);
    }
  }
  EXPECT_TRUE(zor::PutBuffer(image, pixels.data(), pixels.size()));
  return image;
}

}  // namespace zkeltest
