// Test images of the benchmarks: 8-bit scenes with shapes, shading and noise, made the same way on
// every run, and the host buffers that hold them.
#pragma once

#include <cstdint>
#include <vector>

#include "zor/types.h"

namespace bench {

// The image sizes that every benchmark runs on.
struct ImageSize {
  std::int64_t width;
  std::int64_t height;
  const char* name;  // "640x480"
};
inline constexpr ImageSize kImageSizes[] = {
    {640, 480, "640x480"}, {1024, 1024, "1024x1024"}, {4096, 4096, "4096x4096"}};

// A scene of the size, row after row (pitch = width): a shaded background, filled rectangles
// (upright and turned), discs, ellipses and triangles of many grey levels and sizes with
// anti-aliased borders, some of them overlapping, and additive noise (standard deviation about 5
// grey levels). The shapes keep one density per megapixel, so every size has the same kind of
// content. The same size always gives the same samples.
std::vector<std::uint8_t> MakeScene(std::int64_t width, std::int64_t height);

// Host buffers that free themselves.
class HostImage {
 public:
  HostImage() = default;
  // A buffer of the size and pixel type on the host's default system, samples 0.
  HostImage(std::int64_t width, std::int64_t height, zor::ZorInt64 type);
  ~HostImage();
  HostImage(HostImage&& other) noexcept;
  HostImage& operator=(HostImage&& other) noexcept;
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;

  zor::ZorId id() const noexcept { return m_id; }
  // Address of pixel (0, 0) and the pitch in samples.
  void* address() const;
  std::int64_t pitch() const;

 private:
  zor::ZorId m_id = 0;
};

// An unsigned 8-bit host image holding the scene of the size.
HostImage MakeSceneImage(std::int64_t width, std::int64_t height);

}  // namespace bench
