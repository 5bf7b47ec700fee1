// Vote accumulators over value ranges: CValueBins (a row of bins over one range) and CBinGrid2D
// (a grid of bins over two ranges, columns along X and rows along Y).
//
// Life of an accumulator: configure (ranges, sizes, flags), Reset (clears the votes, maps the
// ranges onto the bins, starts the occupancy arrays in flag form), vote, Compact (turns the
// occupancy flags into lists of occupied indices), read. (Elsewhere Compact is CollectMarked,
// CopySettings CopyLayout, Accumulate AddCounts, CopyCounts AssignCounts; tracking occupancy is
// marking, occupancy in flag form the collected flag, and the prepared state the reset flag.)
//
// Votes never land on a single value: a vote adds its tolerance interval or box, clipped to the
// ranges and, on a periodic axis, wrapped round the ends (AddRange, AddBox). A value turned into a
// bin, column or row index is limited to the integer range first; a value or bound that is not a
// number adds nothing. Every setter of a range, a size or the
// occupancy switch clears the prepared state; Reset must follow before new votes.
//
// The bin position of a value v is v x scale + offset, and its bin the integer part of that;
// a range [a, b] onto n bins maps a to e and b to n - e with e = (b - a + 1) x n x 1e-9, so both
// ends fall strictly inside the outer bins. A degenerate range or a zero size is no error: Reset
// then makes the empty accumulator (minimum 1, maximum -1, scale 1, offset 0, no bins).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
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

namespace bin_grid_detail {

// floor(p) limited to [low, high]; a p that is not a number gives low.
inline std::int64_t LimitedFloor(double p, double low, double high) noexcept {
  if (!(p > low)) return static_cast<std::int64_t>(low);  // below, at the bound, or not a number
  if (p >= high) return high >= 9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::max()
                                                      : static_cast<std::int64_t>(high);
  return static_cast<std::int64_t>(std::floor(p));
}

constexpr double kInt32Low = -2147483648.0;
constexpr double kInt32High = 2147483647.0;
constexpr double kInt64Low = -9.2233720368547758e18;   // -2^63, exact
constexpr double kInt64High = 9.2233720368547758e18;   // 2^63: limited to the largest 64-bit value

inline bool IsNumber(double v) noexcept { return v == v; }

}  // namespace bin_grid_detail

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

  // Adds weight to every cell of the box [x0, x1] x [y0, y1] clipped to the ranges, and on a
  // periodic axis the part beyond one end again from the other end (at most one corner when both
  // axes wrap). Answers 1 when some part of the box lay inside the ranges, else 0 (nothing added).
  std::int32_t AddBox(double x0, double x1, double y0, double y1, std::uint32_t weight) noexcept;
  // Adds weight to the cells of a box already within the ranges (columns and rows clamped to the
  // grid), marking its columns and rows when occupancy is tracked; the total gains weight per cell.
  void AddClippedBox(double x0, double x1, double y0, double y1, std::uint32_t weight) noexcept;
  // The count of the cell of (x, y); 0 when the column or the row lies outside the grid.
  std::uint32_t CountAt(double x, double y) const noexcept {
    const std::int64_t c = ColumnOf(x);
    const std::int64_t r = RowOf(y);
    if (c < 0 || c >= m_cells.GetColumns() || r < 0 || r >= m_cells.GetRows()) return 0;
    return *m_cells.At(r, c);
  }
  // floor(x x scale + offset) along the columns (rows), limited to the 64-bit range, not clamped to
  // the grid.
  std::int64_t ColumnOf(double x) const noexcept {
    return bin_grid_detail::LimitedFloor(x * m_scaleX + m_offsetX, bin_grid_detail::kInt64Low,
                                         bin_grid_detail::kInt64High);
  }
  std::int64_t RowOf(double y) const noexcept {
    return bin_grid_detail::LimitedFloor(y * m_scaleY + m_offsetY, bin_grid_detail::kInt64Low,
                                         bin_grid_detail::kInt64High);
  }
  // Entry i of the column (row) occupancy: a flag before Compact, an index after it.
  std::int64_t IsColumnMarked(std::int64_t i) const noexcept { return (*m_columnOccupancy)[i]; }
  std::int64_t IsRowMarked(std::int64_t i) const noexcept { return (*m_rowOccupancy)[i]; }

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

  // The bin of v: the last bin for exactly the maximum, 0 for exactly the minimum, otherwise
  // floor(v x scale + offset) limited to the 32-bit range (-2147483648 for a v that is not a
  // number).
  std::int64_t BinIndex(double v) const noexcept {
    if (v == m_max) return m_counts.GetSize() - 1;
    if (v == m_min) return 0;
    return bin_grid_detail::LimitedFloor(v * m_scale + m_offset, bin_grid_detail::kInt32Low,
                                         bin_grid_detail::kInt32High);
  }
  // Adds weight to every bin from the bin of lo to the bin of hi (clamped to the bins) and to the
  // total once per bin, marking them when occupancy is tracked; nothing unless hi >= minimum and
  // lo <= maximum.
  void MarkRange(double lo, double hi, std::int64_t weight) noexcept;
  // Clips [lo, hi] to the range and, only when the clipped interval is not empty (lo < hi after
  // the clip), MarkRange; on a periodic axis the part beyond one end is added again from the other
  // end (once: an interval longer than the period is not wrapped twice).
  void AddRange(double lo, double hi, std::int64_t weight) noexcept;
  // One bin (trusted index) and the total gain weight; the bin is marked when tracked.
  void AddToBin(std::int64_t bin, std::int64_t weight) noexcept {
    if (m_trackOccupancy != 0 && m_occupancy != nullptr) (*m_occupancy)[bin] = 1;
    m_counts[bin] += static_cast<std::uint64_t>(weight);
    m_total += static_cast<std::uint64_t>(weight);
  }
  // The centre value of a bin: (bin - offset) / scale + half bin width.
  double BinCentre(std::int64_t bin) const noexcept {
    return (static_cast<double>(bin) - m_offset) / m_scale + m_halfBin;
  }
  // Entry i of the occupancy: a flag before Compact, an index after it.
  std::int64_t IsMarked(std::int64_t i) const noexcept { return (*m_occupancy)[i]; }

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

// ---- Inline voting ------------------------------------------------------------------------------

inline void CBinGrid2D::AddClippedBox(double x0, double x1, double y0, double y1, std::uint32_t weight) noexcept {
  using bin_grid_detail::IsNumber;
  if (!IsNumber(x0) || !IsNumber(x1) || !IsNumber(y0) || !IsNumber(y1)) return;
  if (x1 < m_minX || x0 > m_maxX || y1 < m_minY || y0 > m_maxY) return;
  std::int64_t c0 = ColumnOf(x0);
  std::int64_t c1 = ColumnOf(x1);
  std::int64_t r0 = RowOf(y0);
  std::int64_t r1 = RowOf(y1);
  if (c0 < 0) c0 = 0;
  if (r0 < 0) r0 = 0;
  if (c1 > m_cells.GetColumns() - 1) c1 = m_cells.GetColumns() - 1;
  if (r1 > m_cells.GetRows() - 1) r1 = m_cells.GetRows() - 1;
  if (c0 > c1 || r0 > r1) return;
  if (m_trackOccupancy != 0 && m_columnOccupancy != nullptr && m_rowOccupancy != nullptr) {
    std::int64_t* columns = m_columnOccupancy->GetData();
    std::int64_t* rows = m_rowOccupancy->GetData();
    for (std::int64_t c = c0; c <= c1; ++c) columns[c] = 1;
    for (std::int64_t r = r0; r <= r1; ++r) rows[r] = 1;
  }
  for (std::int64_t r = r0; r <= r1; ++r) {
    std::uint32_t* row = m_cells.Row(r);
    for (std::int64_t c = c0; c <= c1; ++c) row[c] += weight;
  }
  m_total += weight * static_cast<std::uint32_t>((c1 - c0 + 1) * (r1 - r0 + 1));
}

inline std::int32_t CBinGrid2D::AddBox(double x0, double x1, double y0, double y1, std::uint32_t weight) noexcept {
  using bin_grid_detail::IsNumber;
  if (!IsNumber(x0) || !IsNumber(x1) || !IsNumber(y0) || !IsNumber(y1)) return 0;
  const double lo1 = m_minX;
  const double hi1 = m_maxX;
  const double lo2 = m_minY;
  const double hi2 = m_maxY;
  const double cx0 = x0 > lo1 ? x0 : lo1;
  const double cx1 = x1 < hi1 ? x1 : hi1;
  const double cy0 = y0 > lo2 ? y0 : lo2;
  const double cy1 = y1 < hi2 ? y1 : hi2;
  if (cx0 > cx1 || cy0 > cy1) return 0;
  AddClippedBox(cx0, cx1, cy0, cy1, weight);
  const double p1 = hi1 - lo1;
  const double p2 = hi2 - lo2;
  if (m_periodicX != 0) {
    if (x0 >= lo1 && x1 > hi1) {
      AddClippedBox(lo1, x1 - p1, cy0, cy1, weight);
    } else if (x0 < lo1) {
      AddClippedBox(x0 + p1, hi1, cy0, cy1, weight);
    }
  }
  if (m_periodicY != 0) {
    if (y0 >= lo2 && y1 > hi2) {
      AddClippedBox(cx0, cx1, lo2, y1 - p2, weight);
    } else if (y0 < lo2) {
      AddClippedBox(cx0, cx1, y0 + p2, hi2, weight);
    }
  }
  if (m_periodicX != 0 && m_periodicY != 0) {
    if (x0 < lo1 && y0 < lo2) {
      AddClippedBox(x0 + p1, hi1, y0 + p2, hi2, weight);
    } else if (x0 < lo1 && y1 > hi2) {
      AddClippedBox(x0 + p1, hi1, lo2, y1 - p2, weight);
    } else if (x1 > hi1 && y0 < lo2) {
      AddClippedBox(lo1, x1 - p1, y0 + p2, hi2, weight);
    } else if (x1 > hi1 && y1 > hi2) {
      AddClippedBox(lo1, x1 - p1, lo2, y1 - p2, weight);
    }
  }
  return 1;
}

inline void CValueBins::MarkRange(double lo, double hi, std::int64_t weight) noexcept {
  if (!(hi >= m_min) || !(lo <= m_max)) return;
  std::int64_t i0 = BinIndex(lo);
  std::int64_t i1 = BinIndex(hi);
  if (i0 < 0) i0 = 0;
  if (i1 > m_counts.GetSize() - 1) i1 = m_counts.GetSize() - 1;
  if (i0 > i1) return;
  std::uint64_t* counts = m_counts.GetData();
  const std::uint64_t w = static_cast<std::uint64_t>(weight);
  for (std::int64_t i = i0; i <= i1; ++i) counts[i] += w;
  m_total += w * static_cast<std::uint64_t>(i1 - i0 + 1);
  if (m_trackOccupancy != 0 && m_occupancy != nullptr) {
    std::int64_t* marks = m_occupancy->GetData();
    for (std::int64_t i = i0; i <= i1; ++i) marks[i] = 1;
  }
}

inline void CValueBins::AddRange(double lo, double hi, std::int64_t weight) noexcept {
  using bin_grid_detail::IsNumber;
  if (!IsNumber(lo) || !IsNumber(hi)) return;
  const double a = lo > m_min ? lo : m_min;
  const double b = hi < m_max ? hi : m_max;
  if (!(a < b)) return;
  MarkRange(a, b, weight);
  if (m_periodic == 0) return;
  const double period = m_max - m_min;
  if (lo >= m_min) {
    if (hi > m_max) MarkRange(m_min, hi - period, weight);
  } else {
    MarkRange(lo + period, m_max, weight);
  }
}
