// CCellGridWalker: the Bresenham walking state over the cells of a model's cell grid (start and end
// cells, doubled deltas, step signs, error term, major-axis flag).
#pragma once

#include <cstdint>

class CCellGridWalker {
 public:
  CCellGridWalker() noexcept = default;
  virtual ~CCellGridWalker() = default;
  CCellGridWalker(const CCellGridWalker&) noexcept = default;
  CCellGridWalker& operator=(const CCellGridWalker&) noexcept = default;

  std::int64_t startU = 0;
  std::int64_t startV = 0;
  std::int64_t endU = 0;
  std::int64_t endV = 0;
  std::int64_t doubledDeltaU = 0;
  std::int64_t doubledDeltaV = 0;
  std::int64_t stepU = 0;
  std::int64_t stepV = 0;
  std::int64_t error = 0;
  std::uint8_t majorAxisU = 1;
  std::uint8_t active = 1;
};
