/*
 * Marks edge pixels in a mask from two derivative images and lists the mask addresses of the
 * strong ones as seeds. The general form computes magnitudes just ahead of the pixel it tests and
 * compares the pixel with weighted neighbours chosen by its angle code; the unit-scale form has
 * the whole magnitude image ready first and tries fixed neighbour patterns. The SSE2 entry hands
 * the work to band kernels or falls back to the scalar unit-scale form. Seeds point into the mask
 * image itself, so they are of use only while its pixels stay where they are.
 */
#include "edges/points/edge_point_extractor.h"

#include <cmath>
#include <cstdint>

#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_point_tables.h"
#include "edges/points/edge_point_unit_scale.h"
#include "edges/points/edge_point_views.h"
#include "zor/buffers.h"

CEdgePointExtractor::CEdgePointExtractor() = default;
CEdgePointExtractor::~CEdgePointExtractor() = default;

// Built at the first request, so an extractor that runs only the scalar forms carries no band
// memory; later requests answer the same object.
CEdgeBandWork& CEdgePointExtractor::GetBandWork() {
  if (!m_bandWork) m_bandWork = std::make_unique<CEdgeBandWork>();
  return *m_bandWork;
}

namespace {

// Magnitude of one pixel: (dX * dX + dY * dY) >> 6 in unsigned 32-bit arithmetic, saturated at
// 65535 so that the strongest edges keep the largest magnitude.
inline std::uint16_t GeneralMagnitude(std::int16_t dx, std::int16_t dy) {
  // Each square fits a signed int, but two squares of -32768 add up to 2^31, which only the
  // unsigned sum holds. The clamp starts to act at a sum of 4194304, where the shift gives 65536.
  const std::uint32_t sum = static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dy * dy);
  const std::uint32_t m = sum >> 6;
  return static_cast<std::uint16_t>(m > 65535u ? 65535u : m);
}

// ---- The unit-scale family ------------------------------------------------------------------------

void EmptySeedList(CEdgeSeedList& seeds) {
  seeds.SetCapacity(0, true);
  seeds.SetSize(0, true, false);
}

// Magnitude of one pixel as the scalar unit-scale form stores it: the low 16 bits of
// (dX * dX + dY * dY) >> 6, with a derivative of -32768 counted as -32767 (so the sum always
// fits in 32 bits).
inline std::uint16_t UnitScaleMagnitude(std::int16_t dx, std::int16_t dy) {
  // Two squares of 32767 add up to 2147352578, just inside the signed range. There is no clamp
  // here: dX = 2048 with dY = 0 gives 65536, which is stored as 0.
  const std::int32_t x = dx == -32768 ? -32767 : dx;
  const std::int32_t y = dy == -32768 ? -32767 : dy;
  return static_cast<std::uint16_t>((x * x + y * y) >> 6);
}

// The eight four-neighbour patterns, as neighbour indices: the neighbour X, its two ring
// neighbours and the neighbour opposite X.
enum { kW = 0, kNW, kN, kNE, kE, kSE, kS, kSW };
// A pixel passes a pattern when it is at least as large as all four neighbours named. On a
// vertical ridge the first pattern passes with lower pixels to the left and right, even if the
// ridge pixel above or below is higher. Ties pass, so adjacent pixels of a plateau can all be
// marked.
constexpr int kPatterns[8][4] = {
    {kW, kNW, kSW, kE}, {kSW, kW, kS, kNE}, {kS, kSW, kSE, kN}, {kSE, kS, kE, kNW},
    {kE, kNE, kSE, kW}, {kNE, kN, kE, kSW}, {kN, kNW, kNE, kS}, {kNW, kW, kN, kSE},
};

}  // namespace

std::int64_t CEdgePointExtractor::ExtractEdgePoints(zor::ZorId derivativeX, zor::ZorId derivativeY,
                                                    const zor::ZorId* magnitude, const zor::ZorId* angle,
                                                    const zor::ZorId* mask, CEdgeSeedList& seeds, double low,
                                                    double high, std::uint8_t subPixel, std::int64_t border,
                                                    std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  // Only sub-pixel codes over the whole image exist.
  (void)subPixel;
  (void)border;

  // The negated comparison also catches a NaN, for which low >= 1.0 is false.
  if (!(low >= 1.0)) low = 1.0;

  const CEdgePointViews images = ViewEdgePointImages(derivativeX, derivativeY, *magnitude, *angle, *mask);
  const std::int64_t width = images.width;
  const std::int64_t height = images.height;
  // Below 3 x 3 no pixel has all eight neighbours. The return comes before the clears, so the
  // images keep their contents.
  if (width < 3 || height < 3) {
    seeds.SetCapacity(0, true);
    seeds.SetSize(0, true, false);
    return 0;
  }

  // The scan writes the mask only at marked pixels, so old marks must go first. Angle codes are
  // written for each pixel above the low threshold, even one rejected later; elsewhere old codes
  // stay unless clearAngle is set.
  zor::FillBuffer(*mask, 0.0);
  if (clearAngle != 0) zor::FillBuffer(*angle, 0.0);
  // The scan stores a magnitude for every pixel of the window, so this clear shows only where the
  // image is larger than the window.
  if (clearMagnitude != 0) zor::FillBuffer(*magnitude, 0.0);

  // Starts with room for about half the window and grows by a sixth of it: 101 x 101 gives 5000
  // seeds at first and a step of 1700. The smallest window, 3 x 3, still gets a step of 1.
  seeds.SetCapacity(static_cast<std::int64_t>(static_cast<double>((height - 1) * (width - 1)) * 0.5), true);
  seeds.SetGrowStep(static_cast<std::int64_t>(static_cast<double>(width * height) * 0.16666666666666666));
  seeds.SetSize(0, true, false);

  const std::int64_t lowInteger = TruncateThreshold64(low);
  const std::int64_t highInteger = TruncateThreshold64(high);
  const CEdgePointTables& tables = GetEdgePointTables();

  const auto* dxBase = images.derivativeX.data;
  const auto* dyBase = images.derivativeY.data;
  auto* magnitudeBase = images.magnitude.data;
  auto* angleBase = images.angle.data;
  auto* maskBase = images.mask.data;
  const std::int64_t dxPitch = images.derivativeX.pitch;
  const std::int64_t dyPitch = images.derivativeY.pitch;
  const std::int64_t magnitudePitch = images.magnitude.pitch;
  const std::int64_t anglePitch = images.angle.pitch;
  const std::int64_t maskPitch = images.mask.pitch;

  const auto computeMagnitude = [&](std::int64_t r, std::int64_t c) {
    magnitudeBase[r * magnitudePitch + c] = GeneralMagnitude(dxBase[r * dxPitch + c], dyBase[r * dyPitch + c]);
  };

  // Testing row r reads rows r - 1 to r + 1, so two full rows must exist before the loop; each
  // pass then adds only row r + 1.
  for (std::int64_t r = 0; r < 2; ++r) {
    for (std::int64_t c = 0; c < width; ++c) computeMagnitude(r, c);
  }

  std::int64_t count = 0;
  for (std::int64_t r = 1; r <= height - 2; ++r) {
    // The inner loop starts at column 1 and fills column c + 1, so columns 0 and 1 of the new row
    // must be filled here.
    computeMagnitude(r + 1, 0);
    computeMagnitude(r + 1, 1);
    const std::uint16_t* up = magnitudeBase + (r - 1) * magnitudePitch;
    const std::uint16_t* centre = magnitudeBase + r * magnitudePitch;
    const std::uint16_t* down = magnitudeBase + (r + 1) * magnitudePitch;
    for (std::int64_t c = 1; c <= width - 2; ++c) {
      // Has to stay ahead of every continue: the next columns and the next row need this magnitude
      // whatever becomes of the current pixel.
      computeMagnitude(r + 1, c + 1);
      const std::int32_t m = centre[c];
      // Equality is dropped here and in the seed test below, whereas the unit-scale form keeps a
      // magnitude equal to its threshold.
      if (m <= lowInteger) continue;

      const std::uint8_t code = EdgeAngleCode(tables, dxBase[r * dxPitch + c], dyBase[r * dyPitch + c]);
      angleBase[r * anglePitch + c] = code;

      const std::int32_t w0 = tables.weight0[code];
      const std::int32_t w1 = tables.weight1[code];
      const std::int32_t w2 = tables.weight2[code];
      const std::int32_t w3 = tables.weight3[code];
      std::int32_t upper = 0;
      std::int32_t lower = 0;
      // Bit 6 picks the neighbours on each side. Clear, upper blends above, right and above-right,
      // and lower blends their mirror images below, left and below-left; set, left and right
      // change places and w0 and w3 swap roles. The centre joins both sums with w2.
      if (((code >> 6) & 1) == 0) {
        upper = w0 * up[c] + w3 * centre[c + 1] + w1 * up[c + 1] + w2 * m;
        lower = w0 * down[c] + w3 * centre[c - 1] + w1 * down[c - 1] + w2 * m;
      } else {
        upper = w3 * up[c] + w0 * centre[c - 1] + w1 * up[c - 1] + w2 * m;
        lower = w3 * down[c] + w0 * centre[c + 1] + w1 * down[c + 1] + w2 * m;
      }
      // Brings the centre to the scale of the weighted sums; even 65535 gives 1073725440, which
      // fits 32 bits. The limits differ by one: for m = 100, lower may reach 1638400 and upper
      // 1638401.
      const std::int32_t centreQ14 = 16384 * m;
      if (lower > centreQ14 || upper > centreQ14 + 1) continue;

      std::uint8_t* maskByte = maskBase + r * maskPitch + c;
      *maskByte = EdgeSubPixelCode(tables, static_cast<std::uint32_t>(m), lower, upper);
      // Counts every marked pixel, so the answer can exceed the number of seeds.
      ++count;
      if (m > highInteger) seeds.Append(maskByte);
    }
  }

  seeds.SetCapacity(seeds.GetSize(), true);
  return count;
}

std::int64_t CEdgePointExtractor::ExtractEdgePointsUnitScale(
    zor::ZorId derivativeX, zor::ZorId derivativeY, const zor::ZorId* magnitude, const zor::ZorId* angle,
    const zor::ZorId* mask, CEdgeSeedList& seeds, double low, double high, std::int32_t sectorSuppression,
    std::int32_t writeSectors, std::int32_t computeMagnitude, std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  // Sector suppression with sub-pixel codes is not a variant of this form.
  (void)sectorSuppression;

  if (!(low >= 1.0)) low = 1.0;
  const CEdgePointViews images = ViewEdgePointImages(derivativeX, derivativeY, *magnitude, *angle, *mask);
  const std::int64_t width = images.width;
  const std::int64_t height = images.height;
  if (width < 3 || height < 3) {
    EmptySeedList(seeds);
    return 0;
  }

  zor::FillBuffer(*mask, 0.0);
  if (clearAngle != 0) zor::FillBuffer(*angle, 0.0);
  if (clearMagnitude != 0) zor::FillBuffer(*magnitude, 0.0);

  // One slot per window pixel, because the scan stores seeds through a raw pointer without a
  // capacity check.
  seeds.SetCapacity(width * height, true);
  seeds.SetGrowStep(static_cast<std::int64_t>(static_cast<double>(width * height) * 0.16666666666666666));
  seeds.SetSize(0, true, false);

  const std::int16_t lo16 = ClampThreshold16(low);
  const std::int16_t hi16 = ClampThreshold16(high);

  auto* maskBase = images.mask.data;
  auto* angleBase = images.angle.data;
  auto* magnitudeBase = images.magnitude.data;
  const auto* dxBase = images.derivativeX.data;
  const auto* dyBase = images.derivativeY.data;
  const std::int64_t maskPitch = images.mask.pitch;
  const std::int64_t anglePitch = images.angle.pitch;
  const std::int64_t magnitudePitch = images.magnitude.pitch;
  const std::int64_t dxPitch = images.derivativeX.pitch;
  const std::int64_t dyPitch = images.derivativeY.pitch;

  // With the flag at 0 the scan takes the magnitudes already in the image, so the caller must have
  // filled them and must not ask for clearMagnitude.
  if (computeMagnitude != 0) {
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        magnitudeBase[y * magnitudePitch + x] = UnitScaleMagnitude(dxBase[y * dxPitch + x], dyBase[y * dyPitch + x]);
      }
    }
  }

  // Fetched after the reserve above, which may move the storage; nothing may resize the list until
  // the scan ends.
  std::uint8_t** seedSlots = seeds.GetData();
  std::int64_t seedCount = 0;
  std::int64_t count = 0;
  for (std::int64_t y = 1; y <= height - 2; ++y) {
    const std::uint16_t* up = magnitudeBase + (y - 1) * magnitudePitch;
    const std::uint16_t* row = magnitudeBase + y * magnitudePitch;
    const std::uint16_t* down = magnitudeBase + (y + 1) * magnitudePitch;
    for (std::int64_t x = 1; x <= width - 2; ++x) {
      const std::int32_t m = row[x];
      // m is widened from unsigned 16 bits, so 40000 stays above any signed 16-bit threshold
      // instead of turning negative.
      if (m < lo16) continue;
      std::int32_t difference[8];
      difference[kW] = m - row[x - 1];
      difference[kNW] = m - up[x - 1];
      difference[kN] = m - up[x];
      difference[kNE] = m - up[x + 1];
      difference[kE] = m - row[x + 1];
      difference[kSE] = m - down[x + 1];
      difference[kS] = m - down[x];
      difference[kSW] = m - down[x - 1];
      bool passes = false;
      for (const auto& pattern : kPatterns) {
        if (difference[pattern[0]] >= 0 && difference[pattern[1]] >= 0 && difference[pattern[2]] >= 0 &&
            difference[pattern[3]] >= 0) {
          passes = true;
          break;
        }
      }
      if (!passes) continue;

      // Unlike the general form, this one writes a code only for pixels that are marked, after the
      // pattern test.
      if (writeSectors != 0) {
        angleBase[y * anglePitch + x] = UnitScaleSectorCode(dxBase[y * dxPitch + x], dyBase[y * dyPitch + x]);
      }
      std::uint8_t* maskByte = maskBase + y * maskPitch + x;
      *maskByte = 65;
      if (m >= hi16) seedSlots[seedCount++] = maskByte;
      ++count;
    }
  }

  // The slots were filled while the list's size was still 0; this makes them part of the list.
  seeds.SetSize(seedCount, true, false);
  return count;
}

std::int64_t CEdgePointExtractor::ExtractEdgePointsUnitScaleSse2(
    zor::ZorId derivativeX, zor::ZorId derivativeY, const zor::ZorId* magnitude, const zor::ZorId* angle,
    const zor::ZorId* mask, CEdgeSeedList& seeds, double low, double high, std::int32_t sectorSuppression,
    std::int32_t writeSectors, std::int32_t computeMagnitude, std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  if (!(low >= 1.0)) low = 1.0;
  const CEdgePointViews images = ViewEdgePointImages(derivativeX, derivativeY, *magnitude, *angle, *mask);
  if (images.width <= 2 || images.height <= 2) {
    EmptySeedList(seeds);
    return 0;
  }
  // The band kernel reads 16 columns at a time and serves the image model's flags only.
  if (images.width < 16 || sectorSuppression != 0 || writeSectors == 0 || computeMagnitude == 0) {
    // Taken before the clears below, since the scalar form does its own.
    return ExtractEdgePointsUnitScale(derivativeX, derivativeY, magnitude, angle, mask, seeds, low, high,
                                      sectorSuppression, writeSectors, computeMagnitude, clearMagnitude,
                                      clearAngle);
  }

  zor::FillBuffer(*mask, 0.0);
  if (clearAngle != 0) zor::FillBuffer(*angle, 0.0);
  if (clearMagnitude != 0) zor::FillBuffer(*magnitude, 0.0);

  const std::int16_t lo16 = ClampThreshold16(low);
  const std::int16_t hi16 = ClampThreshold16(high);
  // No flags are passed on: the test above leaves only runs without sector suppression that write
  // sectors and compute magnitudes.
  return RunUnitScaleBandsSse2(images, lo16, hi16, seeds);
}
