// Automatic edge thresholds of an image model source.
//
// CImageAutoSettings samples the gradient magnitude of the source's X and Y derivative images on a
// sparse grid of 11 x 11 blocks (every usable pixel of a small image), bins the squared magnitudes
// m2 = gx^2 + gy^2 into a 101-bin histogram of their rounded roots, locates its 66 % and 90 %
// points, measures the root mean square S of the strongest samples, fits a mixture of two
// Rayleigh distributions to the histogram as the noise model, and derives the low and high
// thresholds (in the units of the extraction's magnitude, m2 >> 6) and their step from logistic
// blends of these measures. It also tells whether the image's edges are weak (S below 25).
//
// The object lives on its caller's stack for one estimate; it allocates nothing (the histogram and
// the offsets are members, the root table is a constant). One thread at a time.
#pragma once

#include <array>
#include <cstdint>

class CImageModelSourceBase;

// A mixture of two Rayleigh distributions fitted by expectation-maximisation to a histogram whose
// bin k holds the samples of radius k + 1.
class CRayleighMixture {
 public:
  CRayleighMixture() noexcept = default;
  virtual ~CRayleighMixture() = default;

  // Borrows the histogram (binCount signed 64-bit bins).
  void Attach(const std::int64_t* histogram, std::int64_t binCount) noexcept {
    m_histogram = histogram;
    m_binCount = binCount;
  }
  // At most 10 iterations from the initial sigmas and weights; stops from the second iteration on
  // once neither sigma moved by more than 0.5. A component whose share sums to 0 keeps its
  // previous parameters.
  void Fit(double sigma1, double sigma2, double w1, double w2);
  // -2 ln(p / 100): the squared radius, in units of sigma^2, beyond which a Rayleigh variable lies
  // with probability p percent.
  static double TailQuantile(double percent);

  double Sigma1() const;
  double Sigma2() const;
  double W1() const noexcept { return m_w1; }
  double W2() const noexcept { return m_w2; }
  double A1() const noexcept { return m_a1; }

 private:
  const std::int64_t* m_histogram = nullptr;
  std::int64_t m_binCount = 0;
  double m_a1 = 0.0;  // 1 / sigma1^2
  double m_a2 = 0.0;
  double m_w1 = 0.0;
  double m_w2 = 0.0;
};

class CImageAutoSettings {
 public:
  static constexpr std::int64_t kBins = 101;
  static constexpr std::int64_t kBlock = 11;
  static constexpr std::int64_t kOffsetCount = 12;
  // Usable areas from which a block is sampled at 1, 2, 4, 8 or 11 of its offsets; a smaller area
  // is sampled at every usable pixel.
  static constexpr std::int64_t kAreaBounds[5] = {304964, 260100, 64516, 15876, 3844};
  static constexpr std::int64_t kOffsetsForArea[5] = {1, 2, 4, 8, 11};
  // The sample positions inside a block, in the order the passes use them.
  static constexpr std::int64_t kOffsets[kOffsetCount][2] = {{6, 5}, {10, 9}, {1, 2}, {9, 1}, {4, 8}, {4, 0},
                                                              {1, 10}, {10, 4}, {1, 6}, {6, 2}, {7, 8}, {3, 3}};
  static constexpr std::int64_t kInitialLargest = -2147483647;

  // Over the source's derivative images of width x height pixels; every sample position is
  // shifted by the region origin.
  CImageAutoSettings(const CImageModelSourceBase& source, std::int64_t width, std::int64_t height,
                     std::int64_t originX, std::int64_t originY);
  virtual ~CImageAutoSettings() = default;
  CImageAutoSettings(const CImageAutoSettings&) = delete;
  CImageAutoSettings& operator=(const CImageAutoSettings&) = delete;

  // Samples, analyses and sets low, high and step by the threshold mode 1 to 4 (another mode
  // leaves *high as it was); highLimit >= 1 caps the high threshold of mode 2. Answers true.
  bool Estimate(std::int64_t mode, std::int64_t* low, std::int64_t* high, std::int64_t* step,
                std::int64_t highLimit);

  // The margin of a side of length n: 20, 10, 8, 4 or 2.
  static std::int64_t Margin(std::int64_t n) noexcept;
  // The offsets per block for a usable area; 0 when the area is sampled at every pixel.
  static std::int64_t OffsetsForArea(std::int64_t area) noexcept;
  // The nearest integer to sqrt(i), 0 <= i < 10000.
  static std::uint8_t RootOf(std::int64_t i) noexcept;

  // Fields, readable by the tests.
  std::int64_t originX;
  std::int64_t originY;
  std::int64_t width;
  std::int64_t height;
  std::int64_t marginX;
  std::int64_t marginY;
  std::int64_t usableWidth;   // W
  std::int64_t usableHeight;  // H
  std::int64_t blocksX;       // Bx
  std::int64_t blocksY;
  std::int64_t restX;         // Rx
  std::int64_t restY;
  std::uint8_t tooSmall = 0;
  std::int64_t offsetsUsed = 0;
  std::array<std::int64_t, kBins> histogram{};
  std::int64_t sampleCount = 0;
  double largeSum = 0.0;  // sum of m2 over the samples with m2 >= 10000
  std::int64_t largest = kInitialLargest;
  std::int64_t i66 = 0;
  std::int64_t i90 = 0;
  double strongLevel = 0.0;  // S
  double sigma1 = 0.0;
  double sigma2 = 0.0;
  double w1 = 0.0;
  double w2 = 0.0;
  double noisePercent = 0.0;  // p
  double noiseQuantile = 0.0;  // q
  std::uint8_t weakEdges = 0;
  CRayleighMixture mixture;

 private:
  // The pixel's squared magnitude into the histogram or the large sum.
  void AddSample(std::int64_t x, std::int64_t y);
  // One pass of the sparse grid at one offset.
  void SamplePass(std::int64_t offsetX, std::int64_t offsetY);
  // Every usable pixel inside the image.
  void SampleAll();
  // After a pass: the largest squared magnitude from the highest non-empty bin while unset.
  void SettleLargest();
  void Analyse();
  void ComputeThresholds(std::int64_t mode, std::int64_t* low, std::int64_t* high, std::int64_t* step,
                         std::int64_t highLimit);

  const std::int16_t* m_pixelsX;
  const std::int16_t* m_pixelsY;
  std::int64_t m_pitchX;
  std::int64_t m_pitchY;
};
