// A small find through the exported functions for the results tests: an L-shaped plate with a
// hole as the model, defined from a region of a rendered image, and found by a controlled context
// in a target holding turned copies.
#pragma once
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace zkeltest {

struct CPlateCopy {
  double x, y, angleDegrees;
};

inline bool InsidePlate(double x, double y) {
  const bool plate = (x >= -40 && x <= 40 && y >= -30 && y <= -8) || (x >= -40 && x <= -10 && y >= -30 && y <= 30);
  const bool hole = (x + 25) * (x + 25) + (y - 12) * (y - 12) <= 36.0;
  return plate && !hole;
}

// Bright plates on a dark ground with 4 x 4 samples per pixel, each turned counter-clockwise by
// its angle about its centre.
inline std::vector<std::uint8_t> RenderPlates(std::int64_t width, std::int64_t height,
                                              const std::vector<CPlateCopy>& copies) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 40);
  for (const CPlateCopy& c : copies) {
    const double a = c.angleDegrees * std::numbers::pi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    for (std::int64_t py = static_cast<std::int64_t>(c.y) - 60; py <= static_cast<std::int64_t>(c.y) + 60; ++py) {
      for (std::int64_t px = static_cast<std::int64_t>(c.x) - 60; px <= static_cast<std::int64_t>(c.x) + 60; ++px) {
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            const double dx = px + (sx + 0.5) / 4.0 - 0.5 - c.x;
            const double dy = py + (sy + 0.5) / 4.0 - 0.5 - c.y;
            inside += InsidePlate(dx * ca - dy * sa, dx * sa + dy * ca) ? 1 : 0;
          }
        }
        pixels[static_cast<std::size_t>(py * width + px)] = static_cast<std::uint8_t>(40 + inside * 160 / 16);
      }
    }
  }
  return pixels;
}

inline zor::ZorId PlateImage(std::int64_t width, std::int64_t height, const std::vector<CPlateCopy>& copies) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  const std::vector<std::uint8_t> pixels = RenderPlates(width, height, copies);
  EXPECT_TRUE(zor::PutBuffer(id, pixels.data(), pixels.size()));
  return id;
}

// A context with the plate model (nominal angle given) ready to find, and a result of a find of
// the copies; everything is freed with the scene.
class CPlateFind {
 public:
  CPlateFind(const std::vector<CPlateCopy>& copies, double angle, std::int64_t number) {
    context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC_CONTROLLED, Z_DEFAULT, nullptr);
    result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    modelImage = PlateImage(320, 240, {{160.0, 120.0, 0.0}});
    ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(modelImage), 100.0, 70.0, 120.0, 100.0);
    ZkelControlDouble(context, 0, Z_ANGLE, angle);
    ZkelControlInt64(context, 0, Z_NUMBER, number);
    ZkelControlInt64(context, Z_CONTEXT, Z_FIRST_LEVEL, 0);
    ZkelControlInt64(context, Z_CONTEXT, Z_LAST_LEVEL, 0);
    ZkelPreprocess(context, Z_DEFAULT);
    target = PlateImage(320, 240, copies);
    ZkelFind(context, target, result);
  }
  ~CPlateFind() {
    ZkelFree(result);
    ZkelFree(context);
    zor::FreeBuffer(target);
    zor::FreeBuffer(modelImage);
  }
  CPlateFind(const CPlateFind&) = delete;
  CPlateFind& operator=(const CPlateFind&) = delete;

  ZorInt64 Count() const {
    ZorInt64 n = 0;
    ZkelGetResult(result, 0x20000000, 0x80000003F1, &n);
    return n;
  }
  double Value(ZorInt64 index, ZorInt64 type) const {
    double v = 0.0;
    ZkelGetResult(result, index, type, &v);
    return v;
  }

  zor::ZorId context = 0, result = 0, modelImage = 0, target = 0;
};

}  // namespace zkeltest
