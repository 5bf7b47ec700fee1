// The automatic edge thresholds: sampling grid, histogram analysis, the Rayleigh mixture and the
// thresholds of the four modes, over derivative images that the tests own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "matching/image_auto_settings.h"
#include "matching/image_model_source.h"
#include "zor/types.h"

namespace {

// An image source whose X and Y derivative images are vectors of the test.
struct Derivatives {
  Derivatives(std::int64_t w, std::int64_t h, std::int16_t gx = 0, std::int16_t gy = 0)
      : width(w),
        height(h),
        x(static_cast<std::size_t>(w * h), gx),
        y(static_cast<std::size_t>(w * h), gy),
        source(zor::kDefaultSystem, 1) {
    source.derivativeX.pixels = x.data();
    source.derivativeY.pixels = y.data();
    source.derivativeX.pitch = w;
    source.derivativeY.pitch = w;
  }
  ~Derivatives() {
    source.derivativeX.pixels = nullptr;
    source.derivativeY.pixels = nullptr;
  }
  // Pseudo-random derivatives in [-range, range].
  void Noise(std::int64_t range, std::uint32_t seed = 7) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      x[i] = static_cast<std::int16_t>(static_cast<std::int64_t>(seed >> 16) % (2 * range + 1) - range);
      seed = seed * 1664525u + 1013904223u;
      y[i] = static_cast<std::int16_t>(static_cast<std::int64_t>(seed >> 16) % (2 * range + 1) - range);
    }
  }
  std::int64_t width;
  std::int64_t height;
  std::vector<std::int16_t> x;
  std::vector<std::int16_t> y;
  CImageModelSource source;
};

struct Thresholds {
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::int64_t step = 0;
};

Thresholds Estimate(CImageAutoSettings& settings, std::int64_t mode, std::int64_t limit = -1) {
  Thresholds t;
  EXPECT_TRUE(settings.Estimate(mode, &t.low, &t.high, &t.step, limit));
  return t;
}

TEST(ImageAutoSettings, GridOfA640By480Image) {
  Derivatives d(640, 480);
  d.Noise(60);
  CImageAutoSettings settings(d.source, 640, 480, 0, 0);
  EXPECT_EQ(settings.marginX, 20);
  EXPECT_EQ(settings.marginY, 8);
  EXPECT_EQ(settings.usableWidth, 600);
  EXPECT_EQ(settings.usableHeight, 464);
  EXPECT_EQ(settings.blocksX, 54);
  EXPECT_EQ(settings.restX, 6);
  EXPECT_EQ(settings.blocksY, 42);
  EXPECT_EQ(settings.restY, 2);
  Estimate(settings, 2);
  EXPECT_EQ(settings.offsetsUsed, 2);  // (6, 5) and (10, 9); neither reaches the rest column or row
  EXPECT_EQ(settings.sampleCount, 2 * 54 * 42);
  EXPECT_EQ(settings.tooSmall, 0);
}

TEST(ImageAutoSettings, OffsetsPerBlockByUsableArea) {
  struct Case {
    std::int64_t area;
    std::int64_t offsets;
  };
  for (const Case c : {Case{304964, 1}, Case{304963, 2}, Case{260100, 2}, Case{260099, 4}, Case{64516, 4},
                       Case{15876, 8}, Case{15875, 11}, Case{3844, 11}, Case{3843, 0}}) {
    EXPECT_EQ(CImageAutoSettings::OffsetsForArea(c.area), c.offsets) << c.area;
  }
  for (const auto& [n, margin] : {std::pair{640, 20}, {639, 10}, {512, 10}, {511, 8}, {256, 8}, {255, 4}, {64, 4},
                                  {63, 2}, {2, 2}}) {
    EXPECT_EQ(CImageAutoSettings::Margin(n), margin) << n;
  }
  EXPECT_EQ(CImageAutoSettings::RootOf(0), 0);
  EXPECT_EQ(CImageAutoSettings::RootOf(2), 1);
  EXPECT_EQ(CImageAutoSettings::RootOf(3), 2);
  EXPECT_EQ(CImageAutoSettings::RootOf(9999), 100);
}

TEST(ImageAutoSettings, ExtraColumnRowAndCornerOfTheGrid) {
  // 77 x 77: margin 4, W = H = 69, 6 blocks and a rest of 3; the area takes 11 offsets. Offsets
  // whose margin plus offset reaches at most the rest add the extra column (x), row (y) or both:
  // none of them does here, as 4 + offset <= 3 never holds.
  Derivatives d(77, 77);
  CImageAutoSettings none(d.source, 77, 77, 0, 0);
  Estimate(none, 2);
  EXPECT_EQ(none.offsetsUsed, 11);
  EXPECT_EQ(none.sampleCount, 11 * 36);
  // 80 x 83: W = 72 (6 blocks, rest 6), H = 75 (6 blocks, rest 9), area 5400: 11 offsets. The
  // offsets with x <= 2 and with y <= 5 reach the extra column and the extra row.
  Derivatives e(80, 83);
  CImageAutoSettings extra(e.source, 80, 83, 0, 0);
  Estimate(extra, 2);
  std::int64_t expected = 0;
  for (std::int64_t k = 0; k < 11; ++k) {
    const std::int64_t cols = 6 + (4 + CImageAutoSettings::kOffsets[k][0] <= 6 ? 1 : 0);
    const std::int64_t rows = 6 + (4 + CImageAutoSettings::kOffsets[k][1] <= 9 ? 1 : 0);
    expected += cols * rows;
  }
  EXPECT_EQ(extra.sampleCount, expected);
  EXPECT_GT(expected, 11 * 36);
}

TEST(ImageAutoSettings, SmallImagesAreSampledAtEveryUsablePixel) {
  // 69 x 70: W = 61, H = 62, area 3782 below 3844.
  Derivatives d(69, 70);
  CImageAutoSettings settings(d.source, 69, 70, 0, 0);
  Estimate(settings, 2);
  EXPECT_EQ(settings.tooSmall, 1);
  EXPECT_EQ(settings.sampleCount, 61 * 62);
  // A usable side below 11 pixels.
  Derivatives narrow(14, 300);
  CImageAutoSettings thin(narrow.source, 14, 300, 0, 0);
  EXPECT_EQ(thin.tooSmall, 1);
  Estimate(thin, 2);
  EXPECT_EQ(thin.sampleCount, 10 * (300 - 16));
  // A side of 2 pixels with its margin of 2 starts beyond the image: nothing is read (the vectors
  // hold exactly the image), and no sample reads as a flat image.
  Derivatives tiny(2, 30, 500, 500);
  CImageAutoSettings edge(tiny.source, 2, 30, 0, 0);
  const Thresholds t = Estimate(edge, 2);
  EXPECT_EQ(edge.sampleCount, 0);
  EXPECT_EQ(edge.weakEdges, 1);
  EXPECT_EQ(edge.strongLevel, 25.0);
  EXPECT_GE(t.low, 1);
  EXPECT_GE(t.step, 1);
}

TEST(ImageAutoSettings, FlatImageHasWeakEdges) {
  Derivatives d(200, 150);
  CImageAutoSettings settings(d.source, 200, 150, 0, 0);
  const Thresholds t = Estimate(settings, 2);
  EXPECT_EQ(settings.weakEdges, 1);
  EXPECT_EQ(settings.strongLevel, 25.0);
  EXPECT_EQ(settings.i66, 1);
  EXPECT_FALSE(std::isnan(settings.sigma1));
  EXPECT_FALSE(std::isnan(settings.sigma2));
  EXPECT_GE(t.low, 1);
  EXPECT_GE(t.high, t.low);
  EXPECT_GE(t.step, 1);
}

TEST(ImageAutoSettings, StrongMagnitudesOnlyFitNoMixture) {
  // gx = 120: m2 = 14400 for every sample, beyond the histogram.
  Derivatives d(300, 300, 120, 0);
  CImageAutoSettings settings(d.source, 300, 300, 0, 0);
  Estimate(settings, 2);
  const double n = static_cast<double>(settings.sampleCount);
  EXPECT_EQ(settings.w1, 0.33 * n);
  EXPECT_EQ(settings.w2, 0.33 * n);
  EXPECT_EQ(settings.sigma1, 100.0);
  EXPECT_EQ(settings.sigma2, 100.0);
  EXPECT_EQ(settings.strongLevel, 120.0);
  EXPECT_EQ(settings.largest, 14400);
  EXPECT_EQ(settings.weakEdges, 0);
}

TEST(ImageAutoSettings, FewSamplesFitNoMixture) {
  Derivatives d(13, 13);  // W = H = 9: 81 samples
  d.Noise(40);
  CImageAutoSettings settings(d.source, 13, 13, 0, 0);
  Estimate(settings, 2);
  EXPECT_EQ(settings.sampleCount, 81);
  EXPECT_EQ(settings.w1, 0.33 * 81.0);
  EXPECT_EQ(settings.w2, 0.33 * 81.0);
  EXPECT_EQ(settings.sigma1, static_cast<double>(settings.i66));
  EXPECT_EQ(settings.sigma2, static_cast<double>(settings.i66));
}

TEST(ImageAutoSettings, ModesGiveOrderedThresholds) {
  Derivatives d(256, 256);
  d.Noise(12);
  // A strong vertical edge through the middle.
  for (std::int64_t row = 0; row < 256; ++row) {
    for (std::int64_t col = 126; col < 130; ++col) d.x[static_cast<std::size_t>(row * 256 + col)] = 400;
  }
  for (std::int64_t mode = 1; mode <= 4; ++mode) {
    CImageAutoSettings settings(d.source, 256, 256, 0, 0);
    const Thresholds t = Estimate(settings, mode);
    EXPECT_GE(t.low, 1) << mode;
    EXPECT_GE(t.high, t.low) << mode;
    EXPECT_EQ(t.step, std::max<std::int64_t>(1, static_cast<std::int64_t>((t.high - t.low) * 0.25))) << mode;
    if (mode == 4) {
      EXPECT_EQ(t.low, t.high);
      EXPECT_EQ(t.step, 1);
    }
  }
  // A limit caps the high threshold of mode 2, never below the low one.
  CImageAutoSettings free(d.source, 256, 256, 0, 0);
  const Thresholds open = Estimate(free, 2);
  CImageAutoSettings capped(d.source, 256, 256, 0, 0);
  const Thresholds limited = Estimate(capped, 2, open.high - 1);
  EXPECT_EQ(limited.high, std::max(open.low, open.high - 1));
  // Another mode leaves the high threshold as the caller had it.
  CImageAutoSettings other(d.source, 256, 256, 0, 0);
  Thresholds kept;
  kept.high = 77;
  other.Estimate(9, &kept.low, &kept.high, &kept.step, -1);
  EXPECT_EQ(kept.high, 77);
}

TEST(RayleighMixture, TailQuantileAndFit) {
  EXPECT_EQ(CRayleighMixture::TailQuantile(0.01), -2.0 * std::log(0.0001));
  EXPECT_NEAR(std::sqrt(CRayleighMixture::TailQuantile(0.01)), 4.2919, 1e-4);

  // An empty histogram: no component has shares, the initial parameters stay.
  std::vector<std::int64_t> empty(101, 0);
  CRayleighMixture blank;
  blank.Attach(empty.data(), 101);
  blank.Fit(3.0, 8.0, 60.0, 30.0);
  EXPECT_EQ(blank.Sigma1(), 3.0);
  EXPECT_EQ(blank.Sigma2(), 8.0);
  EXPECT_EQ(blank.W1(), 60.0);
  EXPECT_EQ(blank.W2(), 30.0);

  // A histogram drawn from two Rayleigh components (sigma 3 and 12, 70 % and 30 %) is fitted back.
  std::vector<std::int64_t> h(101, 0);
  for (std::int64_t k = 0; k < 101; ++k) {
    const double r = static_cast<double>(k + 1);
    const auto rayleigh = [r](double s) { return r / (s * s) * std::exp(-r * r / (2 * s * s)); };
    h[static_cast<std::size_t>(k)] = std::llround(100000.0 * (0.7 * rayleigh(3.0) + 0.3 * rayleigh(12.0)));
  }
  CRayleighMixture fit;
  fit.Attach(h.data(), 101);
  fit.Fit(2.5, 10.0, 60000.0, 40000.0);
  EXPECT_NEAR(fit.Sigma1(), 3.0, 0.6);
  EXPECT_NEAR(fit.Sigma2(), 12.0, 2.0);
  EXPECT_NEAR(fit.W1() / (fit.W1() + fit.W2()), 0.7, 0.1);
}

}  // namespace
