// CCellGridWalker: the Bresenham walking state over the cells of a model's cell grid (start and end
// cells, doubled deltas, step signs, error term, major-axis flag). Coordinates are in eighths of a
// cell: a coordinate c lies in cell c >> 3. The walk clips its segment to the grid first, in place,
// and then hands back the occupied cells of the line in order.
#pragma once

#include <cstdint>

class CModelCellGrid;
struct CModelGridCell;

class CCellGridWalker {
 public:
  CCellGridWalker() noexcept = default;
  virtual ~CCellGridWalker() = default;
  CCellGridWalker(const CCellGridWalker&) noexcept = default;
  CCellGridWalker& operator=(const CCellGridWalker&) noexcept = default;

  // Outcode bits of a point against the grid's limits.
  static constexpr std::int32_t kBelow = 1;   // V < 0
  static constexpr std::int32_t kAbove = 2;   // V >= 8 H
  static constexpr std::int32_t kLeft = 4;    // U < 0
  static constexpr std::int32_t kRight = 8;   // U >= 8 W

  // Clips the segment to the grid (writing the clipped end points back) and prepares the walk from
  // the first end point's cell to the second's. False when the segment misses the grid.
  bool Begin(const CModelCellGrid& grid, std::int64_t& u1, std::int64_t& v1, std::int64_t& u2,
             std::int64_t& v2) noexcept;
  // The next cell of the line whose count is not 0; the first call after Begin looks at the start
  // cell itself. False once the end cell has been passed. Inline (model_cell_grid.h): the level
  // search calls it for every cell its pieces walk through.
  inline bool NextOccupiedCell(const CModelCellGrid& grid, const CModelGridCell*& cell) noexcept;
  // The same walk over the grid's packed form (the starts of its cells' entries, row by row, the
  // grid width cells a row): the next cell holding entries, as the range [first, last) of the
  // packed block.
  inline bool NextOccupiedRange(const std::uint32_t* starts, std::int64_t width, std::uint32_t& first,
                                std::uint32_t& last) noexcept;

  static bool ClipToGrid(const CModelCellGrid& grid, std::int64_t& u1, std::int64_t& v1, std::int64_t& u2,
                         std::int64_t& v2) noexcept;
  static bool ClipEndpoint(const CModelCellGrid& grid, std::int32_t outcode, std::int64_t& u, std::int64_t& v,
                           std::int64_t otherU, std::int64_t otherV, std::int64_t maxU, std::int64_t maxV) noexcept;
  static std::int32_t ComputeOutcode(std::int64_t u, std::int64_t v, std::int64_t limitU,
                                     std::int64_t limitV) noexcept;

  // Current column and row, end column and row (cells).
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

 private:
  // One cell on along the line; false once the end cell has been passed.
  bool Step() noexcept {
    if (majorAxisU) {
      if (startU == endU) return false;
      if (error >= 0) {
        startV += stepV;
        error -= doubledDeltaU;
      }
      error += doubledDeltaV;
      startU += stepU;
    } else {
      if (startV == endV) return false;
      if (error >= 0) {
        startU += stepU;
        error -= doubledDeltaV;
      }
      error += doubledDeltaU;
      startV += stepV;
    }
    return true;
  }
};
