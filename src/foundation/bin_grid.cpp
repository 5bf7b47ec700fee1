/*
 * Sets up, copies, merges and compacts vote accumulators: a two-axis grid and a single row of
 * bins. Setters store ranges and sizes and clear the prepared state; Reset then zeroes the votes,
 * derives scale, offset and half bin width through LinearMapToBins, and makes occupancy arrays
 * that match the bin counts. Voting reads that mapping and sets flags in those arrays, which
 * Compact later rewrites as index lists. Both classes follow the same order of calls, but the grid
 * empties both axes when either one is unusable.
 */
#include "foundation/bin_grid.h"

#include <algorithm>

namespace {

using COccupancy = std::unique_ptr<CGrowArray<std::int64_t>>;

// A new occupancy array of n zero entries, replacing the old one.
void ReplaceOccupancy(COccupancy& occupancy, std::int64_t n) {
  // A fresh array drops both old flags and any index list that Compact left, and takes the current
  // bin count as its size.
  occupancy = std::make_unique<CGrowArray<std::int64_t>>(n, 0);
}

COccupancy CopyOccupancy(const COccupancy& occupancy) {
  return occupancy != nullptr ? std::make_unique<CGrowArray<std::int64_t>>(*occupancy) : nullptr;
}

}  // namespace

// Here n is the end position, not a count added to lo. Example: a = 0, b = 9, lo = 0, n = 10 gives
// e = 1e-7 and scale near 1.1111, so 9 maps to 10 - 1e-7 and its floor is bin 9. Without the inset
// it would map to 10, one past the last bin.
void LinearMapToBins(double a, double b, std::int64_t lo, std::int64_t n, double* scale, double* offset) {
  *scale = 0.0;
  *offset = static_cast<double>(lo);
  const double d = b - a;
  // The negated test also catches a difference that is not a number, which d <= 1e-9 would let
  // through.
  if (!(d > 1e-9)) return;
  const double bins = static_cast<double>(n);
  const double e = (d + 1.0) * bins * 1e-9;
  const double first = static_cast<double>(lo) + e;
  *scale = (bins - e - first) / d;
  *offset = first - *scale * a;
}

// x0 and x1 must differ, since the division is not guarded. Example: (0, 1) and (2, 5) give slope
// 2 and intercept 1.
void LinearFit(double x0, double x1, double y0, double y1, double* slope, double* intercept) {
  *slope = (y1 - y0) / (x1 - x0);
  *intercept = y0 - *slope * x0;
}

// Works in place because k never passes i, so a write cannot destroy a flag still to be read.
// Example: flags 0 1 0 1 become 1 3 0 0 and the answer is 2. Index 0 is a valid entry that looks
// like the filler, so readers must stop at the returned length.
std::int64_t CompactOccupancy(CGrowArray<std::int64_t>& occupancy) {
  std::int64_t k = 0;
  const std::int64_t n = occupancy.GetSize();
  for (std::int64_t i = 0; i < n; ++i) {
    if (occupancy[i] != 0) {
      occupancy[k] = i;
      // When i equals k the slot has just received its index, and zeroing it would erase that
      // entry.
      if (i != k) occupancy[i] = 0;
      ++k;
    }
  }
  return k;
}

// ---- CBinGrid2D --------------------------------------------------------------------------------

CBinGrid2D::CBinGrid2D(bool periodicX, bool periodicY)
    : m_periodicX(periodicX ? 1 : 0), m_periodicY(periodicY ? 1 : 0) {}

CBinGrid2D::CBinGrid2D(const CBinGrid2D& other) { *this = other; }

CBinGrid2D& CBinGrid2D::operator=(const CBinGrid2D& other) {
  if (&other == this) return *this;
  m_minX = other.m_minX;
  m_maxX = other.m_maxX;
  m_minY = other.m_minY;
  m_maxY = other.m_maxY;
  m_scaleX = other.m_scaleX;
  m_offsetX = other.m_offsetX;
  m_scaleY = other.m_scaleY;
  m_offsetY = other.m_offsetY;
  m_halfBinX = other.m_halfBinX;
  m_halfBinY = other.m_halfBinY;
  m_total = other.m_total;
  m_periodicX = other.m_periodicX;
  m_periodicY = other.m_periodicY;
  m_trackOccupancy = other.m_trackOccupancy;
  m_occupiedColumns = other.m_occupiedColumns;
  m_occupiedRows = other.m_occupiedRows;
  m_cells.Assign(other.m_cells);
  m_occupancyFlagForm = other.m_occupancyFlagForm;
  m_prepared = other.m_prepared;
  // Each grid owns its arrays, so marks are cloned and later votes in one grid do not show in the
  // other.
  m_columnOccupancy = CopyOccupancy(other.m_columnOccupancy);
  m_rowOccupancy = CopyOccupancy(other.m_rowOccupancy);
  return *this;
}

CBinGrid2D::~CBinGrid2D() = default;

std::uint32_t* CBinGrid2D::CellData() { return m_cells.GetRows() > 0 ? m_cells.Row(0) : nullptr; }

void CBinGrid2D::SetTrackOccupancy(bool on) {
  m_trackOccupancy = on ? 1 : 0;
  // The occupancy arrays are created only in Reset, so switching on requires another one.
  if (on) m_prepared = 0;
}

// The cell array takes rows first, hence the swapped arguments. Occupancy arrays keep their old
// size until Reset.
void CBinGrid2D::SetGridSize(std::int64_t binsX, std::int64_t binsY) {
  m_prepared = 0;
  m_cells.SetDimensions(binsY, binsX, false);
}

void CBinGrid2D::ClearCounts() {
  m_cells.Fill(0);
  m_total = 0;
}

// Needs the ranges and the size set beforehand; it can be called again to start a new round of
// votes.
void CBinGrid2D::Reset() {
  m_occupancyFlagForm = 1;
  ClearCounts();
  const std::int64_t columns = m_cells.GetColumns();
  const std::int64_t rows = m_cells.GetRows();
  if (columns >= 1 && m_minX < m_maxX && rows >= 1 && m_maxY > m_minY) {
    LinearMapToBins(m_minX, m_maxX, 0, columns, &m_scaleX, &m_offsetX);
    LinearMapToBins(m_minY, m_maxY, 0, rows, &m_scaleY, &m_offsetY);
    // Scale is bins per unit of value, so this is half a bin in value units: a scale of 2 gives
    // 0.25.
    m_halfBinX = 1.0 / (2.0 * m_scaleX);
    m_halfBinY = 1.0 / (2.0 * m_scaleY);
  } else {
    // One bad axis discards the ranges and size of both, so they must be set again before the next
    // Reset. With minimum 1 above maximum -1, clipping in AddBox always leaves a lower bound above
    // the upper one, and nothing is added.
    m_minX = m_minY = 1.0;
    m_maxX = m_maxY = -1.0;
    m_scaleX = m_scaleY = 1.0;
    m_offsetX = m_offsetY = 0.0;
    m_halfBinX = m_halfBinY = 0.0;
    m_total = 0;
    m_cells.SetDimensions(0, 0, false);
  }
  // Comes after the branch above so that the arrays also match a grid just reduced to no cells.
  if (m_trackOccupancy != 0) {
    ReplaceOccupancy(m_columnOccupancy, m_cells.GetColumns());
    ReplaceOccupancy(m_rowOccupancy, m_cells.GetRows());
  }
  m_prepared = 1;
}

// Run it once per Reset: a second pass would read the index list as flags and produce wrong
// indices.
void CBinGrid2D::Compact() {
  if (m_trackOccupancy == 0) return;
  m_occupancyFlagForm = 0;
  if (m_columnOccupancy != nullptr) m_occupiedColumns = CompactOccupancy(*m_columnOccupancy);
  if (m_rowOccupancy != nullptr) m_occupiedRows = CompactOccupancy(*m_rowOccupancy);
}

// Takes neither votes nor the derived mapping, so Reset must follow before voting.
void CBinGrid2D::CopySettings(const CBinGrid2D& other) {
  m_minX = other.m_minX;
  m_maxX = other.m_maxX;
  m_minY = other.m_minY;
  m_maxY = other.m_maxY;
  m_trackOccupancy = other.m_trackOccupancy;
  m_periodicX = other.m_periodicX;
  m_periodicY = other.m_periodicY;
  SetGridSize(other.m_cells.GetColumns(), other.m_cells.GetRows());
  m_prepared = 0;
}

// Occupancy marks are not merged; the arrays still describe only the votes cast in this grid.
void CBinGrid2D::Accumulate(const CBinGrid2D& other) {
  m_total += other.m_total;
  const std::int64_t rows = std::min(m_cells.GetRows(), other.m_cells.GetRows());
  const std::int64_t columns = std::min(m_cells.GetColumns(), other.m_cells.GetColumns());
  // Goes row by row because the two grids may differ in column count.
  for (std::int64_t r = 0; r < rows; ++r) {
    std::uint32_t* to = m_cells.Row(r);
    const std::uint32_t* from = other.m_cells.Row(r);
    for (std::int64_t c = 0; c < columns; ++c) to[c] += from[c];
  }
}

void CBinGrid2D::CopyCounts(const CBinGrid2D& other) {
  if (&other == this) return;
  const std::int64_t rows = std::min(m_cells.GetRows(), other.m_cells.GetRows());
  const std::int64_t columns = std::min(m_cells.GetColumns(), other.m_cells.GetColumns());
  for (std::int64_t r = 0; r < rows; ++r) CopyRange(m_cells.Row(r), other.m_cells.Row(r), columns);
}

// ---- CValueBins --------------------------------------------------------------------------------

CValueBins::CValueBins(bool periodic) : m_periodic(periodic ? 1 : 0) {}

CValueBins::CValueBins(const CValueBins& other) { *this = other; }

CValueBins& CValueBins::operator=(const CValueBins& other) {
  if (&other == this) return *this;
  m_min = other.m_min;
  m_max = other.m_max;
  m_periodic = other.m_periodic;
  m_scale = other.m_scale;
  m_offset = other.m_offset;
  m_halfBin = other.m_halfBin;
  m_trackOccupancy = other.m_trackOccupancy;
  m_occupiedBins = other.m_occupiedBins;
  m_total = other.m_total;
  m_counts.Assign(other.m_counts);
  m_prepared = other.m_prepared;
  m_occupancy = CopyOccupancy(other.m_occupancy);
  return *this;
}

CValueBins::~CValueBins() = default;

void CValueBins::SetTrackOccupancy(bool on) {
  m_trackOccupancy = on ? 1 : 0;
  if (on) m_prepared = 0;
}

void CValueBins::SetBinCount(std::int64_t bins) {
  m_prepared = 0;
  m_counts.SetSize(bins, true, true);
}

void CValueBins::ClearCounts() {
  m_counts.Fill(0);
  m_total = 0;
}

void CValueBins::Reset() {
  ClearCounts();
  const std::int64_t bins = m_counts.GetSize();
  // A bound that is not a number fails this comparison too, and so leads to the empty accumulator.
  if (bins >= 1 && m_min < m_max) {
    LinearMapToBins(m_min, m_max, 0, bins, &m_scale, &m_offset);
    m_halfBin = 1.0 / (2.0 * m_scale);
  } else {
    m_min = 1.0;
    m_max = -1.0;
    m_scale = 1.0;
    m_offset = 0.0;
    m_halfBin = 0.0;
    m_total = 0;
    m_counts.SetSize(0, true, true);
  }
  if (m_trackOccupancy != 0) ReplaceOccupancy(m_occupancy, m_counts.GetSize());
  m_prepared = 1;
}

// As for the grid, a second call without a Reset would take indices for flags.
void CValueBins::Compact() {
  if (m_trackOccupancy == 0 || m_occupancy == nullptr) return;
  m_occupiedBins = CompactOccupancy(*m_occupancy);
}

void CValueBins::CopySettings(const CValueBins& other) {
  m_min = other.m_min;
  m_max = other.m_max;
  SetBinCount(other.m_counts.GetSize());
  m_prepared = 0;
}

void CValueBins::Accumulate(const CValueBins& other) {
  m_total += other.m_total;
  const std::int64_t bins = std::min(m_counts.GetSize(), other.m_counts.GetSize());
  for (std::int64_t i = 0; i < bins; ++i) m_counts[i] += other.m_counts[i];
}

// Range, mapping and occupancy remain this object's own, so both should share a layout for a bin
// to mean the same values.
void CValueBins::CopyCounts(const CValueBins& other) {
  m_counts.Assign(other.m_counts);
  m_total = other.m_total;
}
