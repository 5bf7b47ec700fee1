// CModelCellGrid (also called COccurrenceSet): the per-model cell grid of the level search. Each
// cell owns a block of entries and counts them; the grid carries the transform from a point to
// its cell and the walker over its cells.
#pragma once

#include <cstdint>

#include "find/cell_grid_walker.h"
#include "foundation/array_2d.h"

// One cell: an owned block of entries (two bytes each) and the number of entries.
struct CModelGridCell {
  std::uint8_t* entries = nullptr;
  std::int64_t count = 0;
};

class CModelCellGrid {
 public:
  CModelCellGrid() { Reset(); }
  // Reset, then the walker's and the grid's own destruction.
  ~CModelCellGrid() { Reset(); }
  CModelCellGrid(const CModelCellGrid&) = delete;
  CModelCellGrid& operator=(const CModelCellGrid&) = delete;

  // Releases every cell's block and the grid, clears the sources and puts the values back to
  // their start; the four values after the grid and the walker are not touched.
  void Reset();

  // Column and row of a point's cell (truncated toward zero).
  std::int64_t CellColumn(double x) const noexcept { return static_cast<std::int64_t>(m_cellScale[0] * x + m_cellOffset[0]); }
  std::int64_t CellRow(double y) const noexcept { return static_cast<std::int64_t>(m_cellScale[1] * y + m_cellOffset[1]); }

  CArray2D<CModelGridCell>& Cells() noexcept { return m_cells; }
  const void* const* Sources() const noexcept { return m_sources; }
  const double* CellScale() const noexcept { return m_cellScale; }
  const double* CellOffset() const noexcept { return m_cellOffset; }
  const double* FiveValues() const noexcept { return m_fiveValues; }
  const double* Scales() const noexcept { return m_scales; }
  std::int64_t GetSignedValue() const noexcept { return m_signedValue; }
  float GetFloatValue() const noexcept { return m_floatValue; }
  CCellGridWalker& Walker() noexcept { return m_walker; }
  std::int64_t* KeptValues() noexcept { return m_keptValues; }
  double* PairA() noexcept { return m_pairA; }
  double* PairB() noexcept { return m_pairB; }
  std::int64_t* ValuesB() noexcept { return m_valuesB; }

 private:
  const void* m_sources[3] = {nullptr, nullptr, nullptr};  // not owned
  CArray2D<CModelGridCell> m_cells;
  std::int64_t m_keptValues[4] = {0, 0, 0, 0};  // Reset leaves them
  double m_pairA[2] = {1.0, 1.0};
  std::int64_t m_valueA = 0;
  double m_fiveValues[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  double m_cellScale[2] = {1.0, 1.0};
  double m_cellOffset[2] = {0.0, 0.0};
  double m_pairB[2] = {1.0, 1.0};
  std::int64_t m_valuesB[3] = {0, 0, 0};
  std::int64_t m_signedValue = 1;
  float m_floatValue = 1.0f;
  double m_scales[2] = {1.0, 1.0};
  CCellGridWalker m_walker;
};

using COccurrenceSet = CModelCellGrid;
