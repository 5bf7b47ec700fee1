#include "edges/points/edge_point_extractor.h"

#include <cmath>
#include <cstdint>

#include "edges/points/edge_point_tables.h"
#include "zor/buffers.h"

CEdgePointExtractor::~CEdgePointExtractor() = default;

namespace {

// Geometry of one host image as the buffer inquiry answers it. An image without a host address
// counts as size 0, so its pixels are never touched.
struct ImageGeometry {
  std::int64_t sizeX = 0;
  std::int64_t sizeY = 0;
  std::int64_t pitch = 0;
  std::int64_t address = 0;
};

// Magnitude of one pixel: (dX * dX + dY * dY) >> 6 in unsigned 32-bit arithmetic, saturated at
// 65535 so that the strongest edges keep the largest magnitude.
inline std::uint16_t GeneralMagnitude(std::int16_t dx, std::int16_t dy) {
  const std::uint32_t sum = static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dy * dy);
  const std::uint32_t m = sum >> 6;
  return static_cast<std::uint16_t>(m > 65535u ? 65535u : m);
}

}  // namespace

std::int64_t CEdgePointExtractor::ExtractEdgePoints(zor::ZorId derivativeX, zor::ZorId derivativeY,
                                                    const zor::ZorId* magnitude, const zor::ZorId* angle,
                                                    const zor::ZorId* mask, CEdgeSeedList& seeds, double low,
                                                    double high, std::uint8_t subPixel, std::int64_t border,
                                                    std::uint8_t clearMagnitude, std::uint8_t clearAngle) {
  // Only sub-pixel codes over the whole image exist.
  (void)subPixel;
  (void)border;

  if (!(low >= 1.0)) low = 1.0;

  const zor::ZorId ids[5] = {derivativeX, derivativeY, *magnitude, *angle, *mask};
  ImageGeometry images[5];
  for (int i = 0; i < 5; ++i) {
    images[i].sizeX = zor::InquireBuffer(ids[i], zor::kBufferSizeX);  // host ordinal 129
    images[i].sizeY = zor::InquireBuffer(ids[i], zor::kBufferSizeY);
  }
  for (int i = 0; i < 5; ++i) {
    images[i].pitch = zor::InquireBuffer(ids[i], zor::kBufferPitch);
    images[i].address = zor::InquireBuffer(ids[i], zor::kBufferHostAddress);
    if (images[i].address == 0) images[i].sizeX = images[i].sizeY = 0;
  }
  std::int64_t width = images[0].sizeX;
  std::int64_t height = images[0].sizeY;
  for (const ImageGeometry& image : images) {
    if (image.sizeX < width) width = image.sizeX;
    if (image.sizeY < height) height = image.sizeY;
  }
  if (width < 3 || height < 3) {
    seeds.SetCapacity(0, true);
    seeds.SetSize(0, true, false);
    return 0;
  }

  zor::FillBuffer(*mask, 0.0);  // host ordinal 1980
  if (clearAngle != 0) zor::FillBuffer(*angle, 0.0);
  if (clearMagnitude != 0) zor::FillBuffer(*magnitude, 0.0);

  seeds.SetCapacity(static_cast<std::int64_t>(static_cast<double>((height - 1) * (width - 1)) * 0.5), true);
  seeds.SetGrowStep(static_cast<std::int64_t>(static_cast<double>(width * height) * 0.16666666666666666));
  seeds.SetSize(0, true, false);

  const std::int64_t lowInteger = TruncateThreshold64(low);
  const std::int64_t highInteger = TruncateThreshold64(high);
  const CEdgePointTables& tables = GetEdgePointTables();

  const auto* dxBase = reinterpret_cast<const std::int16_t*>(images[0].address);
  const auto* dyBase = reinterpret_cast<const std::int16_t*>(images[1].address);
  auto* magnitudeBase = reinterpret_cast<std::uint16_t*>(images[2].address);
  auto* angleBase = reinterpret_cast<std::uint8_t*>(images[3].address);
  auto* maskBase = reinterpret_cast<std::uint8_t*>(images[4].address);
  const std::int64_t dxPitch = images[0].pitch;
  const std::int64_t dyPitch = images[1].pitch;
  const std::int64_t magnitudePitch = images[2].pitch;
  const std::int64_t anglePitch = images[3].pitch;
  const std::int64_t maskPitch = images[4].pitch;

  const auto computeMagnitude = [&](std::int64_t r, std::int64_t c) {
    magnitudeBase[r * magnitudePitch + c] = GeneralMagnitude(dxBase[r * dxPitch + c], dyBase[r * dyPitch + c]);
  };

  for (std::int64_t r = 0; r < 2; ++r) {
    for (std::int64_t c = 0; c < width; ++c) computeMagnitude(r, c);
  }

  std::int64_t count = 0;
  for (std::int64_t r = 1; r <= height - 2; ++r) {
    computeMagnitude(r + 1, 0);
    computeMagnitude(r + 1, 1);
    const std::uint16_t* up = magnitudeBase + (r - 1) * magnitudePitch;
    const std::uint16_t* centre = magnitudeBase + r * magnitudePitch;
    const std::uint16_t* down = magnitudeBase + (r + 1) * magnitudePitch;
    for (std::int64_t c = 1; c <= width - 2; ++c) {
      computeMagnitude(r + 1, c + 1);
      const std::int32_t m = centre[c];
      if (m <= lowInteger) continue;

      const std::uint8_t code = EdgeAngleCode(tables, dxBase[r * dxPitch + c], dyBase[r * dyPitch + c]);
      angleBase[r * anglePitch + c] = code;

      const std::int32_t w0 = tables.weight0[code];
      const std::int32_t w1 = tables.weight1[code];
      const std::int32_t w2 = tables.weight2[code];
      const std::int32_t w3 = tables.weight3[code];
      std::int32_t upper = 0;
      std::int32_t lower = 0;
      if (((code >> 6) & 1) == 0) {
        upper = w0 * up[c] + w3 * centre[c + 1] + w1 * up[c + 1] + w2 * m;
        lower = w0 * down[c] + w3 * centre[c - 1] + w1 * down[c - 1] + w2 * m;
      } else {
        upper = w3 * up[c] + w0 * centre[c - 1] + w1 * up[c - 1] + w2 * m;
        lower = w3 * down[c] + w0 * centre[c + 1] + w1 * down[c + 1] + w2 * m;
      }
      const std::int32_t centreQ14 = 16384 * m;
      if (lower > centreQ14 || upper > centreQ14 + 1) continue;

      std::uint8_t* maskByte = maskBase + r * maskPitch + c;
      *maskByte = EdgeSubPixelCode(tables, static_cast<std::uint32_t>(m), lower, upper);
      ++count;
      if (m > highInteger) seeds.Append(maskByte);
    }
  }

  seeds.SetCapacity(seeds.GetSize(), true);
  return count;
}
