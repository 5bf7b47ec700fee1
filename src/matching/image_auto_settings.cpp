/*
 * Derives edge thresholds for an image from its derivative pixels. Estimate samples gradient
 * magnitudes, on a sparse block grid for a large enough area and at each usable pixel otherwise,
 * into a histogram plus a sum and maximum for the large ones. Analyse then reads percentile bins
 * from these counts and fits a mixture of two Rayleigh components, whose widths and weights
 * ComputeThresholds blends into the low and high thresholds and the step. The steps share their
 * results through members and must run in that order. Samples add up in the object, so one object
 * serves one estimate.
 */
#include "matching/image_auto_settings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/typed_value.h"
#include "matching/image_model_source.h"

namespace {

// Largest argument of the logistic blends' exponentials.
constexpr double kExpCap = 308.25471555;
// Largest exponent of the mixture's densities.
constexpr double kDensityCap = 400.0;
// A Rayleigh mean is sigma * sqrt(pi / 2), so sigma^2 is the squared mean times this factor.
constexpr double kTwoOverPi = 0.636619772367582;
constexpr std::int64_t kMaxIterations = 10;
constexpr double kSigmaTolerance = 0.5;
// Squared magnitudes below this go into the histogram.
constexpr std::int64_t kBinnedLimit = 10000;
// Samples below this count fit no mixture.
constexpr std::int64_t kFitMinimum = 100;
constexpr double kWeakLevel = 25.0;

// a / (exp(min(x, cap)) + 1).
double Blend(double a, double x) { return a / (std::exp(std::min(x, kExpCap)) + 1.0); }

// Entry i is the nearest integer to sqrt(i): b for b^2 - b + 1 <= i <= b^2 + b.
constexpr std::array<std::uint8_t, kBinnedLimit> MakeRootTable() {
  std::array<std::uint8_t, kBinnedLimit> table{};
  std::int64_t b = 0;
  for (std::int64_t i = 0; i < kBinnedLimit; ++i) {
    while (i > b * b + b) ++b;
    // The last entries hold 100, so the cast to a byte loses nothing.
    table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b);
  }
  return table;
}

constexpr std::array<std::uint8_t, kBinnedLimit> kRootTable = MakeRootTable();
static_assert(kRootTable[9999] == 100 && kRootTable[2] == 1 && kRootTable[3] == 2 && kRootTable[6] == 2 &&
              kRootTable[7] == 3);

}  // namespace

// ---- CRayleighMixture ------------------------------------------------------------------------------

double CRayleighMixture::TailQuantile(double percent) { return -2.0 * std::log(percent / 100.0); }

double CRayleighMixture::Sigma1() const { return std::sqrt(1.0 / m_a1); }

double CRayleighMixture::Sigma2() const { return std::sqrt(1.0 / m_a2); }

// Expectation maximisation: each pass splits every bin's count between the components by their
// densities, then sets each sigma from the mean radius of its share. m_a1 and m_a2 hold 1 /
// sigma^2, so the starting sigmas must not be 0. The weights become sample counts, not fractions;
// only their ratio affects the split.
void CRayleighMixture::Fit(double sigma1, double sigma2, double w1, double w2) {
  m_a1 = 1.0 / (sigma1 * sigma1);
  m_a2 = 1.0 / (sigma2 * sigma2);
  m_w1 = w1;
  m_w2 = w2;
  for (std::int64_t iteration = 0; iteration < kMaxIterations; ++iteration) {
    double shares1 = 0.0;
    double shares2 = 0.0;
    double moment1 = 0.0;
    double moment2 = 0.0;
    for (std::int64_t k = 0; k < m_binCount; ++k) {
      const double c = static_cast<double>(m_histogram[k]);
      if (c == 0.0) continue;  // its shares are 0
      // Bin k counts as radius k + 1, because a Rayleigh density is 0 at radius 0 and bin 0 could
      // then belong to neither component.
      const std::int64_t radius = k + 1;
      const double r = static_cast<double>(radius);
      // The halving is done in integers: radius 3 gives 9 / 2 = 4.
      const double e = static_cast<double>(radius * radius / 2);
      const double d1 = std::exp(-std::min(m_a1 * e, kDensityCap)) * m_w1 * r * m_a1;
      const double d2 = std::exp(-std::min(m_a2 * e, kDensityCap)) * m_w2 * r * m_a2;
      const double sum = d1 + d2;
      // With both densities 0 the shares come out as 0; a division by the sum would make them NaN.
      const double g = sum == 0.0 ? DBL_MAX : 1.0 / sum;
      const double s1 = c * d1 * g;
      const double s2 = c * d2 * g;
      shares1 += s1;
      shares2 += s2;
      moment1 += r * s1;
      moment2 += r * s2;
    }
    const double oldSigma1 = Sigma1();
    const double oldSigma2 = Sigma2();
    // A component without shares keeps its parameters (its update would be 0 / 0).
    if (shares1 != 0.0 && moment1 != 0.0) {
      m_w1 = shares1;
      m_a1 = shares1 * shares1 / (moment1 * moment1 * kTwoOverPi);
    }
    if (shares2 != 0.0 && moment2 != 0.0) {
      m_w2 = shares2;
      m_a2 = shares2 * shares2 / (moment2 * moment2 * kTwoOverPi);
    }
    const double moved = std::max(std::fabs(oldSigma1 - Sigma1()), std::fabs(oldSigma2 - Sigma2()));
    // At least two passes run, even if the first hardly moves the sigmas.
    if (iteration >= 1 && moved <= kSigmaTolerance) break;
  }
}

// ---- CImageAutoSettings ----------------------------------------------------------------------------

CImageAutoSettings::CImageAutoSettings(const CImageModelSourceBase& source, std::int64_t w, std::int64_t h,
                                       std::int64_t x0, std::int64_t y0)
    : originX(x0),
      originY(y0),
      width(w),
      height(h),
      marginX(Margin(w)),
      marginY(Margin(h)),
      usableWidth(std::max<std::int64_t>(w - 2 * marginX, 1)),
      usableHeight(std::max<std::int64_t>(h - 2 * marginY, 1)),
      blocksX(usableWidth / kBlock),
      blocksY(usableHeight / kBlock),
      restX(usableWidth - kBlock * blocksX),
      restY(usableHeight - kBlock * blocksY),
      m_pixelsX(source.derivativeX.pixels),
      m_pixelsY(source.derivativeY.pixels),
      m_pitchX(source.derivativeX.pitch),
      m_pitchY(source.derivativeY.pitch) {
  tooSmall = usableWidth < kBlock || usableHeight < kBlock ? 1 : 0;
}

std::int64_t CImageAutoSettings::Margin(std::int64_t n) noexcept {
  if (n >= 640) return 20;
  if (n >= 512) return 10;
  if (n >= 256) return 8;
  if (n >= 64) return 4;
  return 2;
}

// The first bound reached decides, so kAreaBounds must be in descending order. An area below all
// of them gives 0, which makes Estimate sample every usable pixel.
std::int64_t CImageAutoSettings::OffsetsForArea(std::int64_t area) noexcept {
  for (std::size_t i = 0; i < std::size(kAreaBounds); ++i) {
    if (area >= kAreaBounds[i]) return kOffsetsForArea[i];
  }
  return 0;
}

// The index is not checked: it must lie in 0 to kBinnedLimit - 1, which AddSample tests first.
std::uint8_t CImageAutoSettings::RootOf(std::int64_t i) noexcept { return kRootTable[static_cast<std::size_t>(i)]; }

// Derivatives 3 and 4 give 25 and count in bin 5; 60 and 80 give 10000, which goes to largeSum and
// largest. Such a sample still raises sampleCount, so the bins can add up to less than that.
void CImageAutoSettings::AddSample(std::int64_t x, std::int64_t y) {
  const std::int64_t gx = m_pixelsX[y * m_pitchX + x];
  const std::int64_t gy = m_pixelsY[y * m_pitchY + x];
  const std::int64_t m2 = gx * gx + gy * gy;
  ++sampleCount;
  if (m2 < kBinnedLimit) {
    ++histogram[RootOf(m2)];
  } else {
    largeSum += static_cast<double>(m2);
    largest = std::max(largest, m2);
  }
}

void CImageAutoSettings::SamplePass(std::int64_t offsetX, std::int64_t offsetY) {
  const std::int64_t x0 = originX + marginX + offsetX;
  const std::int64_t y0 = originY + marginY + offsetY;
  // The partial block at the end is sampled only if the sample keeps at least the margin's
  // distance from the end of the usable area: with margin 4 and rest 6, offsets 0 to 2 qualify.
  const bool extraColumn = marginX + offsetX <= restX;
  const bool extraRow = marginY + offsetY <= restY;
  const std::int64_t columns = blocksX + (extraColumn ? 1 : 0);
  for (std::int64_t by = 0; by < blocksY; ++by) {
    for (std::int64_t bx = 0; bx < columns; ++bx) AddSample(x0 + kBlock * bx, y0 + kBlock * by);
  }
  if (extraRow) {
    for (std::int64_t bx = 0; bx < columns; ++bx) AddSample(x0 + kBlock * bx, y0 + kBlock * blocksY);
  }
  SettleLargest();
}

void CImageAutoSettings::SampleAll() {
  // Only pixels inside the image: a short side's margin can start beyond it.
  const std::int64_t x0 = originX + marginX;
  const std::int64_t y0 = originY + marginY;
  const std::int64_t x1 = std::min(x0 + usableWidth, width);
  const std::int64_t y1 = std::min(y0 + usableHeight, height);
  for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < y1; ++y) {
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < x1; ++x) AddSample(x, y);
  }
  SettleLargest();
}

// Acts only while no sample has reached kBinnedLimit. The result is the square of a rounded root,
// so a largest value of 7 is in bin 3 and reads as 9.
void CImageAutoSettings::SettleLargest() {
  if (largest != kInitialLargest) return;
  for (std::int64_t b = kBins - 1; b >= 0; --b) {
    if (histogram[static_cast<std::size_t>(b)] != 0) {
      largest = b * b;
      return;
    }
  }
}

bool CImageAutoSettings::Estimate(std::int64_t mode, std::int64_t* low, std::int64_t* high, std::int64_t* step,
                                  std::int64_t highLimit) {
  if (tooSmall == 0) {
    offsetsUsed = OffsetsForArea(usableWidth * usableHeight);
    if (offsetsUsed == 0) tooSmall = 1;
  }
  // Without derivative pixels nothing is sampled, and Analyse goes on with its flat image.
  if (m_pixelsX != nullptr && m_pixelsY != nullptr) {
    if (tooSmall == 0) {
      for (std::int64_t k = 0; k < offsetsUsed; ++k) SamplePass(kOffsets[k][0], kOffsets[k][1]);
    } else {
      SampleAll();
    }
  }
  Analyse();
  ComputeThresholds(mode, low, high, step, highLimit);
  return true;
}

void CImageAutoSettings::Analyse() {
  // No sample at all reads as a flat image: one sample of magnitude 0.
  std::array<std::int64_t, kBins> flat{};
  flat[0] = 1;
  const std::int64_t* h = sampleCount == 0 ? flat.data() : histogram.data();
  const std::int64_t n = sampleCount == 0 ? 1 : sampleCount;
  const double count = static_cast<double>(n);

  std::int64_t c = h[0];
  i66 = 1;
  // Finds the first bin, from 1 up, at which the running count reaches 66 percent. With 50, 10 and
  // 20 samples in bins 0 to 2 out of 100, the count goes 50, 60, 80 and i66 is 2.
  for (std::int64_t i = 1; i < kBins && static_cast<double>(c) < 0.66 * count; ++i) {
    i66 = i;
    c += h[i];
  }
  // Every sample is too large for the histogram, so there is nothing to fit: i66 has run to the
  // last bin and stands in for both sigmas.
  if (c <= 0) {
    w1 = w2 = 0.33 * count;
    sigma1 = sigma2 = static_cast<double>(i66);
    strongLevel = std::sqrt(largeSum / count);
    return;
  }
  i90 = i66 + 1;
  for (std::int64_t i = i66 + 1; i < kBins && static_cast<double>(c) < 0.9 * count; ++i) {
    i90 = i;
    c += h[i];
  }
  double strong = 0.0;
  for (std::int64_t b = i90; b < kBins; ++b) strong += static_cast<double>(b * b * h[b]);
  strong += largeSum;
  // Once c has reached n, no sample is left above it and the divisor would be 0.
  if (c < n) strong /= static_cast<double>(n - c);
  strongLevel = std::sqrt(strong);

  if (n < kFitMinimum) {
    w1 = w2 = 0.33 * count;
    sigma1 = sigma2 = static_cast<double>(i66);
    return;
  }
  // i66 is at least 1, so neither starting sigma is 0. For i66 = 10 the components start at 6 and
  // 10.
  const double initial1 = 0.5 * static_cast<double>(i66) + 1.0;
  const double initial2 = static_cast<double>(i66);
  mixture.Attach(histogram.data(), kBins);
  mixture.Fit(initial1, initial2, 0.66 * count, 0.33 * count);
  sigma1 = mixture.Sigma1();
  sigma2 = mixture.Sigma2();
  // Only 0.01 percent of the first component lies beyond this reach, about 4.29 * sigma1; a reach
  // below 10 thus means sigma1 below about 2.33.
  const double reach = std::sqrt(CRayleighMixture::TailQuantile(0.01)) * sigma1;
  if (reach < 10.0 && reach < sigma2 && reach < static_cast<double>(i66)) {
    // The bins below trunc(sqrt(TailQuantile(0.1))) = 3 hold quantisation noise: fit without them.
    histogram[0] = histogram[1] = histogram[2] = 0;
    // Starts again from the initial values, not from the result of the first fit.
    mixture.Fit(initial1, initial2, 0.66 * count, 0.33 * count);
    sigma1 = mixture.Sigma1();
    sigma2 = mixture.Sigma2();
  }
  w1 = mixture.W1();
  w2 = mixture.W2();
}

// Thresholds are squared magnitudes divided by 64, hence the shifts by 6. The caller must set
// *high beforehand, since a mode other than 1 to 4 hands it back unchanged. The step is a quarter
// of the gap between the thresholds, but at least 1.
void CImageAutoSettings::ComputeThresholds(std::int64_t mode, std::int64_t* low, std::int64_t* high,
                                           std::int64_t* step, std::int64_t highLimit) {
  // The flag must be set before the level is raised to kWeakLevel, or it could never be 1.
  weakEdges = strongLevel < kWeakLevel ? 1 : 0;
  const double s = std::max(strongLevel, kWeakLevel);
  strongLevel = s;

  const double noiseShare = 100.0 * w1 / (w1 + w2);
  // The larger the first component's share, the closer sigma comes to sigma1. Where i66 <= sigma2,
  // a share of 25 percent gives x = 0 and the midpoint of both sigmas; 50 percent gives x = 5 and
  // almost sigma1.
  const double x = std::min((static_cast<double>(i66) <= sigma2 ? 25.0 - noiseShare : 5.0 - noiseShare) * -0.2,
                            kExpCap);
  const double sigma = (sigma2 - sigma1) / (std::exp(x) + 1.0) + sigma1;
  // Falls from about 5 to 0.1 percent as the strong level rises above the noise. A difference of
  // 150 gives 2.55 percent and a quantile of about 7.34; with sigma 10 the low threshold is then
  // 11.
  noisePercent = Blend(4.9, (150.0 - (s - sigma)) * -0.04) + 0.1;
  noiseQuantile = CRayleighMixture::TailQuantile(noisePercent);
  std::int64_t lo = std::max<std::int64_t>(DoubleToInt64(noiseQuantile * sigma * sigma) >> 6, 1);
  std::int64_t hi = *high;

  const double root66 = static_cast<double>(i66);
  const std::int64_t e = DoubleToInt64(s * s - static_cast<double>(i66 * i66)) >> 6;
  // Rises from about 0.1 to 0.5 with the distance of the strong level from i66, and is 0.3 at a
  // distance of 120.
  const double f2 = 0.5 - Blend(0.4, (120.0 - (s - root66)) * -0.04);
  switch (mode) {
    case 1: {
      const std::int64_t d = DoubleToInt64(static_cast<double>(largest) - s * s) >> 6;
      const double dd = static_cast<double>(d);
      // The share of the gap up to the largest sample grows from nearly 0 to 0.5; a gap of 8000
      // takes a quarter and adds 2000.
      const double blend = 0.5 - Blend(0.5, (8000.0 - dd) * -0.001);
      hi = std::max(lo, DoubleToInt64(dd * blend) + (DoubleToInt64(s * s) >> 6));
      break;
    }
    case 2: {
      const double f1 = 1.0 - Blend(1.5, root66 / 4.0);
      const std::int64_t t =
          DoubleToInt64(static_cast<double>(DoubleToInt64(f1 * static_cast<double>(e))) * f2 + static_cast<double>(lo));
      // A highLimit below 1 means no limit. Otherwise the low threshold wins over a smaller limit:
      // low 11 with limit 8 gives 11.
      hi = highLimit < 1 ? t : std::max(lo, std::min(highLimit, t));
      break;
    }
    case 3: {
      // Replaces the stored percentage with one between 5 and 10; the low threshold keeps the
      // value from the earlier quantile.
      noisePercent = Blend(5.0, (150.0 - (s - sigma)) * -0.04) + 5.0;
      noiseQuantile = CRayleighMixture::TailQuantile(noisePercent);
      const std::int64_t h0 = std::max(lo, DoubleToInt64(sigma2 * sigma2 * noiseQuantile) >> 6);
      hi = std::min(h0, DoubleToInt64(static_cast<double>(e) * f2 + static_cast<double>(lo)));
      break;
    }
    case 4:
      // Both thresholds become equal and can drop to 0, since an i66 below 8 has a square under
      // 64.
      lo = hi = std::min(lo, (i66 * i66) >> 6);
      break;
    default:
      break;
  }
  *low = lo;
  *high = hi;
  *step = DoubleToInt64(std::max(static_cast<double>(hi - lo) * 0.25, 1.0));
}
