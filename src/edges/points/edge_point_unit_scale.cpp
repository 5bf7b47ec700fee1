// The unit-scale family: the scalar form, the SSE2 form's entry and its band driver.
#include "edges/points/edge_point_unit_scale.h"

#include <cstdint>

#include "edges/points/edge_point_extractor.h"
#include "edges/points/edge_point_tables.h"
#include "edges/points/edge_point_unit_scale_sse2.h"
#include "foundation/band_runner.h"
#include "zor/buffers.h"
#include "zor/tasks.h"

namespace {

constexpr std::int64_t kUnitScaleRowsPerBand = 16;  // rows of image per band wanted

// The descriptor of a buffer (host ordinal 1301, item 5280); null when it has none.
const zor::BufferDescriptor* FetchDescriptor(zor::ZorId buffer) {
  return reinterpret_cast<const zor::BufferDescriptor*>(zor::InquireBufferDescriptor(buffer));
}

std::int64_t SizeX(const zor::BufferDescriptor* d) { return d != nullptr ? d->sizeX : 0; }
std::int64_t SizeY(const zor::BufferDescriptor* d) { return d != nullptr ? d->sizeY : 0; }
std::int64_t Pitch(const zor::BufferDescriptor* d) { return d != nullptr ? d->pitch : 0; }
std::int64_t Address(const zor::BufferDescriptor* d) { return d != nullptr ? d->hostAddress : 0; }

// The five descriptors in the order mask, angle, magnitude, X derivative, Y derivative, and the
// working size (the smallest sizes over the five).
struct UnitScaleImages {
  const zor::BufferDescriptor* descriptors[5] = {};
  std::int64_t width = 0;
  std::int64_t height = 0;
};

enum { kMask = 0, kAngle = 1, kMagnitude = 2, kDerivativeX = 3, kDerivativeY = 4 };

UnitScaleImages FetchUnitScaleImages(zor::ZorId derivativeX, zor::ZorId derivativeY, zor::ZorId magnitude,
                                     zor::ZorId angle, zor::ZorId mask) {
  UnitScaleImages images;
  const zor::ZorId ids[5] = {mask, angle, magnitude, derivativeX, derivativeY};
  for (int i = 0; i < 5; ++i) images.descriptors[i] = FetchDescriptor(ids[i]);
  images.width = SizeX(images.descriptors[0]);
  images.height = SizeY(images.descriptors[0]);
  for (const zor::BufferDescriptor* d : images.descriptors) {
    if (SizeX(d) < images.width) images.width = SizeX(d);
    if (SizeY(d) < images.height) images.height = SizeY(d);
  }
  // An image without host memory cannot be read or written.
  for (const zor::BufferDescriptor* d : images.descriptors) {
    if (Address(d) == 0) images.width = images.height = 0;
  }
  return images;
}

void EmptySeedList(CEdgeSeedList& seeds) {
  seeds.SetCapacity(0, true);
  seeds.SetSize(0, true, false);
}

// Magnitude of one pixel as the scalar unit-scale form stores it: the low 16 bits of
// (dX * dX + dY * dY) >> 6, with a derivative of -32768 counted as -32767 (so the sum always
// fits in 32 bits).
inline std::uint16_t UnitScaleMagnitude(std::int16_t dx, std::int16_t dy) {
  const std::int32_t x = dx == -32768 ? -32767 : dx;
  const std::int32_t y = dy == -32768 ? -32767 : dy;
  return static_cast<std::uint16_t>((x * x + y * y) >> 6);
}

// The eight four-neighbour patterns, as neighbour indices: the neighbour X, its two ring
// neighbours and the neighbour opposite X.
enum { kW = 0, kNW, kN, kNE, kE, kSE, kS, kSW };
constexpr int kPatterns[8][4] = {
    {kW, kNW, kSW, kE}, {kSW, kW, kS, kNE}, {kS, kSW, kSE, kN}, {kSE, kS, kE, kNW},
    {kE, kNE, kSE, kW}, {kNE, kN, kE, kSW}, {kN, kNW, kNE, kS}, {kNW, kW, kN, kSE},
};

}  // namespace

std::int64_t CEdgePointExtractor::ExtractEdgePointsUnitScale(
    zor::ZorId derivativeX, zor::ZorId derivativeY, const zor::ZorId* magnitude, const zor::ZorId* angle,
    const zor::ZorId* mask, CEdgeSeedList& seeds, double low, double high, std::int32_t sectorSuppression,
    std::int32_t writeSectors, std::int32_t computeMagnitude, std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  // Sector suppression with sub-pixel codes is not a variant of this form.
  (void)sectorSuppression;

  if (!(low >= 1.0)) low = 1.0;
  const UnitScaleImages images = FetchUnitScaleImages(derivativeX, derivativeY, *magnitude, *angle, *mask);
  const std::int64_t width = images.width;
  const std::int64_t height = images.height;
  if (width < 3 || height < 3) {
    EmptySeedList(seeds);
    return 0;
  }

  zor::FillBuffer(*mask, 0.0);  // host ordinal 1980
  if (clearAngle != 0) zor::FillBuffer(*angle, 0.0);
  if (clearMagnitude != 0) zor::FillBuffer(*magnitude, 0.0);

  seeds.SetCapacity(width * height, true);
  seeds.SetGrowStep(static_cast<std::int64_t>(static_cast<double>(width * height) * 0.16666666666666666));
  seeds.SetSize(0, true, false);

  const std::int16_t lo16 = ClampThreshold16(low);
  const std::int16_t hi16 = ClampThreshold16(high);

  const zor::BufferDescriptor* const* d = images.descriptors;
  auto* maskBase = reinterpret_cast<std::uint8_t*>(Address(d[kMask]));
  auto* angleBase = reinterpret_cast<std::uint8_t*>(Address(d[kAngle]));
  auto* magnitudeBase = reinterpret_cast<std::uint16_t*>(Address(d[kMagnitude]));
  const auto* dxBase = reinterpret_cast<const std::int16_t*>(Address(d[kDerivativeX]));
  const auto* dyBase = reinterpret_cast<const std::int16_t*>(Address(d[kDerivativeY]));
  const std::int64_t maskPitch = Pitch(d[kMask]);
  const std::int64_t anglePitch = Pitch(d[kAngle]);
  const std::int64_t magnitudePitch = Pitch(d[kMagnitude]);
  const std::int64_t dxPitch = Pitch(d[kDerivativeX]);
  const std::int64_t dyPitch = Pitch(d[kDerivativeY]);

  if (computeMagnitude != 0) {
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        magnitudeBase[y * magnitudePitch + x] = UnitScaleMagnitude(dxBase[y * dxPitch + x], dyBase[y * dyPitch + x]);
      }
    }
  }

  std::uint8_t** seedSlots = seeds.GetData();
  std::int64_t seedCount = 0;
  std::int64_t count = 0;
  for (std::int64_t y = 1; y <= height - 2; ++y) {
    const std::uint16_t* up = magnitudeBase + (y - 1) * magnitudePitch;
    const std::uint16_t* row = magnitudeBase + y * magnitudePitch;
    const std::uint16_t* down = magnitudeBase + (y + 1) * magnitudePitch;
    for (std::int64_t x = 1; x <= width - 2; ++x) {
      const std::int32_t m = row[x];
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

      if (writeSectors != 0) {
        angleBase[y * anglePitch + x] = UnitScaleSectorCode(dxBase[y * dxPitch + x], dyBase[y * dyPitch + x]);
      }
      std::uint8_t* maskByte = maskBase + y * maskPitch + x;
      *maskByte = 65;
      if (m >= hi16) seedSlots[seedCount++] = maskByte;
      ++count;
    }
  }

  seeds.SetSize(seedCount, true, false);
  return count;
}

std::int64_t CEdgePointExtractor::ExtractEdgePointsUnitScaleSse2(
    zor::ZorId derivativeX, zor::ZorId derivativeY, const zor::ZorId* magnitude, const zor::ZorId* angle,
    const zor::ZorId* mask, CEdgeSeedList& seeds, double low, double high, std::int32_t sectorSuppression,
    std::int32_t writeSectors, std::int32_t computeMagnitude, std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  if (!(low >= 1.0)) low = 1.0;
  const UnitScaleImages images = FetchUnitScaleImages(derivativeX, derivativeY, *magnitude, *angle, *mask);
  if (images.width <= 2 || images.height <= 2) {
    EmptySeedList(seeds);
    return 0;
  }
  // The band kernel reads 16 columns at a time and serves the image model's flags only.
  if (images.width < 16 || sectorSuppression != 0 || writeSectors == 0 || computeMagnitude == 0) {
    return ExtractEdgePointsUnitScale(derivativeX, derivativeY, magnitude, angle, mask, seeds, low, high,
                                      sectorSuppression, writeSectors, computeMagnitude, clearMagnitude,
                                      clearAngle);
  }

  zor::FillBuffer(*mask, 0.0);  // host ordinal 1980
  if (clearAngle != 0) zor::FillBuffer(*angle, 0.0);
  if (clearMagnitude != 0) zor::FillBuffer(*magnitude, 0.0);

  const std::int16_t lo16 = ClampThreshold16(low);
  const std::int16_t hi16 = ClampThreshold16(high);
  std::int64_t totalSeeds = 0;
  std::int64_t totalCount = 0;
  RunUnitScaleBandsSse2(this, sectorSuppression, writeSectors, images.descriptors, &totalSeeds, &totalCount, lo16,
                        hi16, seeds);
  return totalCount;
}

UnitScaleBandRows GetUnitScaleBandRows(std::int64_t height, std::int64_t bandCount, std::int64_t band) {
  UnitScaleBandRows rows;
  if (bandCount <= 1) {
    rows.rowCount = height;
    return rows;
  }
  std::int64_t h = height / bandCount;
  if ((h & 1) != 0) --h;
  if (band == 0) {
    rows.rowCount = h;
  } else {
    rows.firstRow = band * h - 2;
    rows.rowCount = band == bandCount - 1 ? height - band * h + 2 : h + 2;
  }
  return rows;
}

void RunUnitScaleBandsSse2(CEdgePointExtractor* extractor, std::int32_t sectorSuppression, std::int32_t writeSectors,
                           const zor::BufferDescriptor* const descriptors[5], std::int64_t* totalSeeds,
                           std::int64_t* totalCount, std::int16_t lo16, std::int16_t hi16, CEdgeSeedList& seeds) {
  (void)extractor;
  (void)sectorSuppression;
  (void)writeSectors;

  UnitScaleBandTask task;
  task.bandCount = 1;
  task.maskPixels = reinterpret_cast<std::uint8_t*>(Address(descriptors[kMask]));
  task.anglePixels = reinterpret_cast<std::uint8_t*>(Address(descriptors[kAngle]));
  task.magnitudePixels = reinterpret_cast<std::uint16_t*>(Address(descriptors[kMagnitude]));
  task.derivativeXPixels = reinterpret_cast<const std::int16_t*>(Address(descriptors[kDerivativeX]));
  task.derivativeYPixels = reinterpret_cast<const std::int16_t*>(Address(descriptors[kDerivativeY]));
  task.maskPitch = Pitch(descriptors[kMask]);
  task.anglePitch = Pitch(descriptors[kAngle]);
  task.magnitudePitch = Pitch(descriptors[kMagnitude]);
  task.derivativeXPitch = Pitch(descriptors[kDerivativeX]);
  task.derivativeYPitch = Pitch(descriptors[kDerivativeY]);
  task.width = SizeX(descriptors[0]);
  task.height = SizeY(descriptors[0]);
  for (int i = 1; i < 5; ++i) {
    if (SizeX(descriptors[i]) < task.width) task.width = SizeX(descriptors[i]);
    if (SizeY(descriptors[i]) < task.height) task.height = SizeY(descriptors[i]);
  }
  task.lo16 = lo16;
  task.hi16 = hi16;

  // Band seed lists of a parallel run, owned here until the merge.
  CEdgeBandSeedLists bandLists;
  bool ranInParallel = false;
  const std::int64_t minimumSide = zor::mp::Value_10006720;
  if (task.width > minimumSide && task.height > minimumSide) {
    // A refused submission runs one band here, straight into the caller's seed list.
    CBandRunner<UnitScaleBandTask> runner(CRefusedSubmission::kLeaveToCaller);
    const std::int64_t bands = runner.Start(task.height / kUnitScaleRowsPerBand);
    if (bands >= 1) {
      task.bandCount = bands;
      bandLists.CreateFor(task.arrays, bands);
      ranInParallel = runner.Run(UnitScaleBandSse2, task);
    }
  }

  if (ranInParallel) {
    std::int64_t count = 0;
    for (std::int64_t b = 0; b < task.bandCount; ++b) count += task.arrays.bandCounts[b];
    *totalSeeds = bandLists.MergeInto(seeds);
    *totalCount = count;
    return;
  }

  // One band on the calling thread, straight into the caller's seed list.
  bandLists.Destroy();
  task.bandCount = 1;
  task.arrays.UseOneList(seeds);
  UnitScaleBandSse2(task, 0);
  *totalCount = task.arrays.bandCounts[0];
  *totalSeeds = seeds.GetSize();
}
