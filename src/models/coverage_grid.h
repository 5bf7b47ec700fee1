// CCoverageGrid: the coverage grid of the corner feature selection, a grid of byte cells over the
// box of a model's segment vertices, about 8 cells along the model's length. A cell is marked when
// a candidate feature starts in it and unmarked when a feature starting there is selected.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/grow_array.h"

struct CCoverageGrid {
  // The largest number of columns (rows): a grid is never larger, whatever its inputs.
  static constexpr std::int64_t kMaximumSide = 4096;

  // Cells per unit length k = 8 / model length (0 for a length that is not positive and finite,
  // which gives one cell), the box from the vertex bounds (one cell when there is no vertex).
  void Configure(double modelLength, double xMin, double yMin, double xMax, double yMax) {
    k = (modelLength > 0.0 && std::isfinite(modelLength)) ? 8.0 / modelLength : 0.0;
    x0 = xMin;
    y0 = yMin;
    columns = Side((xMax - xMin) * k);
    rows = Side((yMax - yMin) * k);
    if (!(xMin <= xMax) || !(yMin <= yMax)) columns = rows = 1;
    cells.SetSize(columns * rows, false);
    cells.Fill(0);
  }

  // The cell of a point: (trunc((x - x0) k), trunc((y - y0) k)), kept inside the grid.
  std::uint8_t& CellOf(double x, double y) noexcept {
    const std::int64_t c = Clamp(Truncate((x - x0) * k), columns);
    const std::int64_t r = Clamp(Truncate((y - y0) * k), rows);
    return cells[r * columns + c];
  }

  static std::int64_t Truncate(double v) noexcept {
    if (!(v > -9.0e18)) return 0;  // below the range, or not a number
    if (v >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v);
  }
  static std::int64_t Clamp(std::int64_t i, std::int64_t n) noexcept { return i < 0 ? 0 : (i >= n ? n - 1 : i); }
  // trunc(extent) + 1, at least 1 and at most kMaximumSide.
  static std::int64_t Side(double extent) noexcept {
    const std::int64_t t = Truncate(extent);
    return t < 0 ? 1 : (t >= kMaximumSide ? kMaximumSide : t + 1);
  }

  CGrowArray<std::uint8_t> cells;
  std::int64_t columns = 1;
  std::int64_t rows = 1;
  double x0 = 0.0;
  double y0 = 0.0;
  double k = 0.0;
};
