// Synthetic images of circles and ellipses with exact ground truth, for the simple-shape finder's
// tests and benchmarks. Shapes are drawn anti-aliased by 4 x 4 supersampling of each pixel (pixel
// (i, j) covers [i, i + 1) x [j, j + 1), so a shape's centre is given in that frame); later shapes
// paint over earlier ones. Occlusions paint a rectangle in the background level; noise and blur
// use a fixed seed, so the same calls give the same image.
//
//   zkeltest::ShapeCanvas canvas(256, 256, 200.0);
//   canvas.Disc(100.3, 120.7, 30.0, 40.0);
//   canvas.Noise(10.0, 1);
//   zor::ZorId image = canvas.MakeImage();   // an 8-bit host image (the caller frees it)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "zor/host.h"

namespace zkeltest {

// One drawn shape: an ellipse of semi-axes a >= b turned by angle (radians); a circle has a == b.
struct ShapeTruth {
  double centreX = 0.0;
  double centreY = 0.0;
  double a = 0.0;
  double b = 0.0;
  double angle = 0.0;
  double level = 0.0;
  bool ring = false;
  double inner = 0.0;  // a ring's inner radius
};

class ShapeCanvas {
 public:
  ShapeCanvas(std::int64_t width, std::int64_t height, double background)
      : m_width(width), m_height(height), m_background(background),
        m_samples(static_cast<std::size_t>(width * height), background) {}

  std::int64_t Width() const noexcept { return m_width; }
  std::int64_t Height() const noexcept { return m_height; }
  double Background() const noexcept { return m_background; }
  const std::vector<ShapeTruth>& Truth() const noexcept { return m_truth; }
  double At(std::int64_t x, std::int64_t y) const noexcept { return m_samples[Index(x, y)]; }

  void Disc(double cx, double cy, double r, double level) { Ellipse(cx, cy, r, r, 0.0, level); }

  void Ellipse(double cx, double cy, double a, double b, double angle, double level) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Paint(cx, cy, a, level, [&](double dx, double dy) {
      const double u = c * dx + s * dy;
      const double v = -s * dx + c * dy;
      return (u * u) / (a * a) + (v * v) / (b * b) <= 1.0;
    });
    m_truth.push_back(ShapeTruth{cx, cy, a, b, angle, level, false, 0.0});
  }

  // The annulus between the inner and outer radius.
  void Ring(double cx, double cy, double inner, double outer, double level) {
    Paint(cx, cy, outer, level, [&](double dx, double dy) {
      const double d2 = dx * dx + dy * dy;
      return d2 <= outer * outer && d2 >= inner * inner;
    });
    m_truth.push_back(ShapeTruth{cx, cy, outer, outer, 0.0, level, true, inner});
  }

  // Paints [x0, x1) x [y0, y1) in the background level.
  void Occlude(double x0, double y0, double x1, double y1) { Rectangle(x0, y0, x1, y1, m_background); }

  // Paints [x0, x1) x [y0, y1) in the level, edge pixels by their covered fraction (clutter).
  void Rectangle(double x0, double y0, double x1, double y1, double level) {
    const std::int64_t i0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(x0)), 0, m_width);
    const std::int64_t i1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(x1)), 0, m_width);
    const std::int64_t j0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(y0)), 0, m_height);
    const std::int64_t j1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(y1)), 0, m_height);
    for (std::int64_t j = j0; j < j1; ++j) {
      for (std::int64_t i = i0; i < i1; ++i) {
        const double cover = Overlap(i, i + 1.0, x0, x1) * Overlap(j, j + 1.0, y0, y1);
        double& v = m_samples[Index(i, j)];
        v = v * (1.0 - cover) + level * cover;
      }
    }
  }

  // Gaussian noise of the given standard deviation, the same for the same seed.
  void Noise(double sigma, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, sigma);
    for (double& v : m_samples) v += normal(random);
  }

  // A separable Gaussian blur of the given standard deviation (edges repeat the border).
  void Blur(double sigma) {
    const int half = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * half + 1));
    double sum = 0.0;
    for (int k = -half; k <= half; ++k) sum += kernel[static_cast<std::size_t>(k + half)] = std::exp(-0.5 * k * k / (sigma * sigma));
    for (double& w : kernel) w /= sum;
    std::vector<double> tmp(m_samples.size());
    for (int pass = 0; pass < 2; ++pass) {
      for (std::int64_t j = 0; j < m_height; ++j) {
        for (std::int64_t i = 0; i < m_width; ++i) {
          double acc = 0.0;
          for (int k = -half; k <= half; ++k) {
            const std::int64_t x = pass == 0 ? std::clamp<std::int64_t>(i + k, 0, m_width - 1) : i;
            const std::int64_t y = pass == 1 ? std::clamp<std::int64_t>(j + k, 0, m_height - 1) : j;
            acc += kernel[static_cast<std::size_t>(k + half)] * m_samples[Index(x, y)];
          }
          tmp[Index(i, j)] = acc;
        }
      }
      m_samples.swap(tmp);
    }
  }

  // The contrast about the background scaled by factor.
  void Contrast(double factor) {
    for (double& v : m_samples) v = m_background + (v - m_background) * factor;
  }

  // The samples rounded and saturated to 8 bits, row after row.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out(m_samples.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      out[k] = static_cast<std::uint8_t>(std::clamp(std::lround(m_samples[k]), 0L, 255L));
    }
    return out;
  }

  // An 8-bit host image of the samples (0 when the host refuses it).
  zor::ZorId MakeImage() const {
    const zor::ZorId image =
        zor::AllocateBandBuffer(zor::kDefaultSystem, 1, m_width, m_height, zor::kTypeUnsigned8, zor::kAttributeImage);
    if (image == 0) return 0;
    const std::vector<std::uint8_t> bytes = Bytes();
    zor::PutBuffer(image, bytes.data(), bytes.size());
    return image;
  }

 private:
  std::size_t Index(std::int64_t x, std::int64_t y) const noexcept {
    return static_cast<std::size_t>(y * m_width + x);
  }
  static double Overlap(double a0, double a1, double b0, double b1) noexcept {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
  }
  // Blends level into every pixel of the shape's bounding square by its 4 x 4 inside fraction.
  template <typename Inside>
  void Paint(double cx, double cy, double reach, double level, Inside inside) {
    const std::int64_t i0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(cx - reach)) - 1, 0, m_width);
    const std::int64_t i1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(cx + reach)) + 1, 0, m_width);
    const std::int64_t j0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(cy - reach)) - 1, 0, m_height);
    const std::int64_t j1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(cy + reach)) + 1, 0, m_height);
    for (std::int64_t j = j0; j < j1; ++j) {
      for (std::int64_t i = i0; i < i1; ++i) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            if (inside(i + (sx + 0.5) / 4.0 - cx, j + (sy + 0.5) / 4.0 - cy)) ++hits;
          }
        }
        if (hits == 0) continue;
        const double cover = hits / 16.0;
        double& v = m_samples[Index(i, j)];
        v = v * (1.0 - cover) + level * cover;
      }
    }
  }

  std::int64_t m_width;
  std::int64_t m_height;
  double m_background;
  std::vector<double> m_samples;
  std::vector<ShapeTruth> m_truth;
};

}  // namespace zkeltest
