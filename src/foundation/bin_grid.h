// Vote accumulators over value ranges: CValueBins (a row of bins over one range) and CBinGrid2D
// (a grid of bins over two ranges, columns along X and rows along Y).
//
// Life of an accumulator: configure (ranges, sizes, flags), Reset (clears the votes, maps the
// ranges onto the bins, starts the occupancy arrays in flag form), vote, Compact (turns the
// occupancy flags into lists of occupied indices), read. Every setter of a range, a size or the
// occupancy switch clears the prepared state; Reset must follow before new votes.
//
// The bin position of a value v is v x scale + offset, and its bin the integer part of that;
// a range [a, b] onto n bins maps a to e and b to n - e with e = (b - a + 1) x n x 1e-9, so both
// ends fall strictly inside the outer bins. A degenerate range or a zero size is no error: Reset
// then makes the empty accumulator (minimum 1, maximum -1, scale 1, offset 0, no bins).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/array_2d.h"
#include "foundation/grow_array.h"

// The range [a, b] mapped onto the bins lo .. n (lo is 0 here): scale and offset of the bin
// position v x scale + offset. A range not above 1e-9 gives scale 0 and offset lo.
void LinearMapToBins(double a, double b, std::int64_t lo, std::int64_t n, double* scale, double* offset);

// The line through (x0, y0) and (x1, y1): y = slope x x + intercept.
void LinearFit(double x0, double x1, double y0, double y1, double* slope, double* intercept);

// Turns an occupancy array in flag form (non-zero: occupied) into the list of occupied indices,
// in increasing order, in place; the entries after the list become 0. Answers the list's length.
std::int64_t CompactOccupancy(CGrowArray<std::int64_t>& occupancy);

class CBinGrid2D {
 public:
  CBinGrid2D() : CBinGrid2D(false, false) {}
  CBinGrid2D(bool periodicX, bool periodicY);
  CBinGrid2D(const CBinGrid2D& other);
  CBinGrid2D& operator=(const CBinGrid2D& other);
  virtual ~CBinGrid2D();

  // Address of cell (0, 0); null when the grid has no cells.
  virtual std::uint32_t* CellData();
  // Occupancy flags to lists: first the columns, then the rows. Nothing without occupancy.
  virtual void Compact();
  // Both ranges, the occupancy switch, both periodic flags and the grid size of another grid.
  virtual void CopySettings(const CBinGrid2D& other);
  virtual void Reset();
  // Adds the other grid's total and its cells, position by position, over the rows and columns
  // that both grids have.
  virtual void Accumulate(const CBinGrid2D& other);
  // Copies the other grid's cells over the rows and columns that both grids have; the total
  // stays.
  virtual void CopyCounts(const CBinGrid2D& other);

  void SetMinX(double value) { m_minX = value; m_prepared = 0; }
  void SetMaxX(double value) { m_maxX = value; m_prepared = 0; }
  void SetMinY(double value) { m_minY = value; m_prepared = 0; }
  void SetMaxY(double value) { m_maxY = value; m_prepared = 0; }
  // Switching occupancy on clears the prepared state; switching it off does not.
  void SetTrackOccupancy(bool on);
  // binsX columns by binsY rows; the cells' contents are not kept.
  void SetGridSize(std::int64_t binsX, std::int64_t binsY);
  // Every cell and the total become 0.
  void ClearCounts();

  double GetMinX() const noexcept { return m_minX; }
  double GetMaxX() const noexcept { return m_maxX; }
  double GetMinY() const noexcept { return m_minY; }
  double GetMaxY() const noexcept { return m_maxY; }
  double GetScaleX() const noexcept { return m_scaleX; }
  double GetOffsetX() const noexcept { return m_offsetX; }
  double GetScaleY() const noexcept { return m_scaleY; }
  double GetOffsetY() const noexcept { return m_offsetY; }
  double GetHalfBinX() const noexcept { return m_halfBinX; }
  double GetHalfBinY() const noexcept { return m_halfBinY; }
  std::uint32_t GetTotal() const noexcept { return m_total; }
  void AddToTotal(std::uint32_t votes) noexcept { m_total += votes; }
  bool IsPeriodicX() const noexcept { return m_periodicX != 0; }
  bool IsPeriodicY() const noexcept { return m_periodicY != 0; }
  bool TracksOccupancy() const noexcept { return m_trackOccupancy != 0; }
  bool IsOccupancyInFlagForm() const noexcept { return m_occupancyFlagForm != 0; }
  bool IsPrepared() const noexcept { return m_prepared != 0; }
  std::int64_t GetBinsX() const noexcept { return m_cells.GetColumns(); }
  std::int64_t GetBinsY() const noexcept { return m_cells.GetRows(); }
  std::int64_t GetOccupiedColumns() const noexcept { return m_occupiedColumns; }
  std::int64_t GetOccupiedRows() const noexcept { return m_occupiedRows; }

  // The cell of column x in row y; no bounds test.
  std::uint32_t* At(std::int64_t x, std::int64_t y) noexcept { return m_cells.At(y, x); }
  const std::uint32_t* At(std::int64_t x, std::int64_t y) const noexcept { return m_cells.At(y, x); }
  CArray2D<std::uint32_t>& Cells() noexcept { return m_cells; }
  // One entry per column (per row); null when occupancy is not tracked.
  CGrowArray<std::int64_t>* ColumnOccupancy() noexcept { return m_columnOccupancy.get(); }
  CGrowArray<std::int64_t>* RowOccupancy() noexcept { return m_rowOccupancy.get(); }

 private:
  double m_minX = 0.0;
  double m_maxX = 0.0;
  double m_minY = 0.0;
  double m_maxY = 0.0;
  double m_scaleX = 1.0;
  double m_offsetX = 0.0;
  double m_scaleY = 1.0;
  double m_offsetY = 0.0;
  double m_halfBinX = 0.0;
  double m_halfBinY = 0.0;
  std::uint32_t m_total = 0;
  std::uint8_t m_periodicX = 0;
  std::uint8_t m_periodicY = 0;
  std::uint8_t m_trackOccupancy = 0;
  std::int64_t m_occupiedColumns = 0;
  std::int64_t m_occupiedRows = 0;
  CArray2D<std::uint32_t> m_cells;
  std::uint8_t m_occupancyFlagForm = 0;
  std::uint8_t m_prepared = 0;
  std::unique_ptr<CGrowArray<std::int64_t>> m_columnOccupancy;
  std::unique_ptr<CGrowArray<std::int64_t>> m_rowOccupancy;
};

class CValueBins {
 public:
  CValueBins() : CValueBins(false) {}
  explicit CValueBins(bool periodic);
  CValueBins(const CValueBins& other);
  CValueBins& operator=(const CValueBins& other);
  virtual ~CValueBins();

  // Occupancy flags to the list of occupied bins; nothing without occupancy.
  virtual void Compact();
  // The range and the number of bins of another row of bins (not its periodic and occupancy
  // flags).
  virtual void CopySettings(const CValueBins& other);
  virtual void Reset();
  // Adds the other's total and its counts, bin by bin, over the bins that both have.
  virtual void Accumulate(const CValueBins& other);
  // Takes the other's counts (the whole array) and its total.
  virtual void CopyCounts(const CValueBins& other);

  void SetMin(double value) { m_min = value; m_prepared = 0; }
  void SetMax(double value) { m_max = value; m_prepared = 0; }
  void SetTrackOccupancy(bool on);
  // The number of bins; the storage is kept when it grows and released at 0.
  void SetBinCount(std::int64_t bins);
  // Every count and the total become 0.
  void ClearCounts();

  double GetMin() const noexcept { return m_min; }
  double GetMax() const noexcept { return m_max; }
  double GetScale() const noexcept { return m_scale; }
  double GetOffset() const noexcept { return m_offset; }
  double GetHalfBin() const noexcept { return m_halfBin; }
  std::uint64_t GetTotal() const noexcept { return m_total; }
  void AddToTotal(std::uint64_t votes) noexcept { m_total += votes; }
  bool IsPeriodic() const noexcept { return m_periodic != 0; }
  bool TracksOccupancy() const noexcept { return m_trackOccupancy != 0; }
  bool IsPrepared() const noexcept { return m_prepared != 0; }
  std::int64_t GetBinCount() const noexcept { return m_counts.GetSize(); }
  std::int64_t GetOccupiedBins() const noexcept { return m_occupiedBins; }

  CGrowArray<std::uint64_t>& Counts() noexcept { return m_counts; }
  const CGrowArray<std::uint64_t>& Counts() const noexcept { return m_counts; }
  // One entry per bin; null when occupancy is not tracked.
  CGrowArray<std::int64_t>* Occupancy() noexcept { return m_occupancy.get(); }

 private:
  double m_min = 0.0;
  double m_max = 0.0;
  std::uint8_t m_periodic = 0;
  double m_scale = 1.0;
  double m_offset = 0.0;
  double m_halfBin = 0.0;
  std::uint8_t m_trackOccupancy = 0;
  std::int64_t m_occupiedBins = 0;
  std::uint64_t m_total = 0;
  CGrowArray<std::uint64_t> m_counts;
  std::uint8_t m_prepared = 0;
  std::unique_ptr<CGrowArray<std::int64_t>> m_occupancy;
};
