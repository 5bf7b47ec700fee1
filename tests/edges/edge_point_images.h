// Host images for the edge-point extraction tests: two signed 16-bit derivative images and the
// magnitude, angle and mask images, with direct pixel access.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "edges/points/edge_band_points.h"
#include "edges/points/edge_point_extractor.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/tasks.h"

namespace edgetest {

template <typename T>
struct Pixels {
  T* base = nullptr;
  std::int64_t pitch = 0;
  explicit Pixels(zor::ZorId id)
      : base(reinterpret_cast<T*>(zor::InquireBuffer(id, zor::kBufferHostAddress))),
        pitch(zor::InquireBuffer(id, zor::kBufferPitch)) {}
  T& operator()(std::int64_t x, std::int64_t y) const { return base[y * pitch + x]; }
};

// Derivative, magnitude, angle and mask images; each may have its own size.
struct EdgeImages {
  std::int64_t width = 0;
  std::int64_t height = 0;
  zor::ZorId dx = 0, dy = 0, magnitude = 0, angle = 0, mask = 0;

  EdgeImages(std::int64_t w, std::int64_t h) : EdgeImages(w, h, w, h, w, h) {}
  // Derivatives of w x h; magnitude of mw x mh; angle and mask of kw x kh.
  EdgeImages(std::int64_t w, std::int64_t h, std::int64_t mw, std::int64_t mh, std::int64_t kw, std::int64_t kh)
      : width(w), height(h) {
    dx = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeSigned16, zor::kAttributeImage);
    dy = zor::AllocateBuffer(zor::kDefaultSystem, w, h, zor::kTypeSigned16, zor::kAttributeImage);
    magnitude = zor::AllocateBuffer(zor::kDefaultSystem, mw, mh, zor::kTypeUnsigned16, zor::kAttributeImage);
    angle = zor::AllocateBuffer(zor::kDefaultSystem, kw, kh, zor::kTypeUnsigned8, zor::kAttributeImage);
    mask = zor::AllocateBuffer(zor::kDefaultSystem, kw, kh, zor::kTypeUnsigned8, zor::kAttributeImage);
  }
  ~EdgeImages() {
    for (zor::ZorId id : {dx, dy, magnitude, angle, mask}) zor::FreeBuffer(id);
  }
  EdgeImages(const EdgeImages&) = delete;
  EdgeImages& operator=(const EdgeImages&) = delete;

  void SetGradient(std::int64_t x, std::int64_t y, int gx, int gy) const {
    const Pixels<std::int16_t> px(dx);
    const Pixels<std::int16_t> py(dy);
    px(x, y) = static_cast<std::int16_t>(gx);
    py(x, y) = static_cast<std::int16_t>(gy);
  }
  // A gradient pointing right (code 0) whose magnitude (dX * dX) >> 6 is m; m must allow it.
  void SetRightwardMagnitude(std::int64_t x, std::int64_t y, int m) const {
    const int d = static_cast<int>(std::ceil(std::sqrt(64.0 * m)));
    ASSERT_EQ((d * d) >> 6, m) << "no rightward derivative for " << m;
    SetGradient(x, y, d, 0);
  }
  std::uint16_t Magnitude(std::int64_t x, std::int64_t y) const { return Pixels<std::uint16_t>(magnitude)(x, y); }
  std::uint8_t Angle(std::int64_t x, std::int64_t y) const { return Pixels<std::uint8_t>(angle)(x, y); }
  std::uint8_t Mask(std::int64_t x, std::int64_t y) const { return Pixels<std::uint8_t>(mask)(x, y); }

  // Position of the pixel whose mask byte a seed addresses.
  std::pair<std::int64_t, std::int64_t> SeedPosition(const std::uint8_t* address) const {
    const Pixels<std::uint8_t> pixels(mask);
    const std::int64_t offset = address - pixels.base;
    return {offset % pixels.pitch, offset / pixels.pitch};
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> SeedPositions(const CEdgeSeedList& seeds) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> positions;
    for (std::int64_t i = 0; i < seeds.GetSize(); ++i) positions.push_back(SeedPosition(seeds[i]));
    return positions;
  }

  std::int64_t General(CEdgeSeedList& seeds, double low, double high) const {
    CEdgePointExtractor extractor;
    return extractor.ExtractEdgePoints(dx, dy, &magnitude, &angle, &mask, seeds, low, high, 1, 0, 0, 1);
  }
  std::int64_t UnitScale(CEdgeSeedList& seeds, double low, double high) const {
    CEdgePointExtractor extractor;
    return extractor.ExtractEdgePointsUnitScale(dx, dy, &magnitude, &angle, &mask, seeds, low, high, 0, 1, 1, 0, 1);
  }
  std::int64_t UnitScaleSse2(CEdgeSeedList& seeds, double low, double high) const {
    CEdgePointExtractor extractor;
    return extractor.ExtractEdgePointsUnitScaleSse2(dx, dy, &magnitude, &angle, &mask, seeds, low, high, 0, 1, 1, 0,
                                                    1);
  }
};

// Starts every test from the host's start state, the task library's included.
class EdgeTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ResetTaskLibrary();
  }
  void TearDown() override {
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }
};

}  // namespace edgetest
