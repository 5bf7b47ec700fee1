// CModelCellGrid (also called COccurrenceSet): the per-model cell grid of the level search. Each
// cell owns a block of entries and counts them; the grid carries the transform from a point to
// its cell and the walker over its cells.
#pragma once

#include <cstdint>
#include <cstring>

#include "find/cell_grid_walker.h"
#include "models/model_segment_group.h"
#include "foundation/array_2d.h"
#include "foundation/grow_array.h"
#include "numerics/geometry.h"

class CEdgeSegment;
class CGeoModel;
class CGeoSearchSettings;
class CModelSearchRecord;
class CModelSegmentGroup;

// One entry of a cell: a segment group of the model and a segment of that group.
struct CCellEntry {
  std::uint16_t group = 0;
  std::uint16_t segment = 0;
};

// One cell: a block of entries (kEntryBytes bytes each, a CCellEntry) and their number. The block
// is the cell's own while the grid is filled; once filled, every cell's entries lie in one block
// of the grid in row order (shared), so that a walk over neighbouring cells reads nearby memory.
struct CModelGridCell {
  static constexpr std::int64_t kEntryBytes = 4;
  std::uint8_t* entries = nullptr;
  std::int64_t count = 0;
  bool shared = false;  // entries lie in the grid's packed block (not the cell's to free)
  // Inline: the level search reads every entry of every cell its pieces walk through.
  CCellEntry EntryAt(std::int64_t k) const noexcept {
    CCellEntry entry;
    std::memcpy(&entry, entries + k * kEntryBytes, sizeof(entry));
    return entry;
  }
};

// The walk of the fill from one cell to another over 4-connected cells: the axis with the larger
// difference steps first, the other whenever the error term allows; the walk ends on the step
// that reaches the end's position on that axis.
class CCellLineWalk {
 public:
  void Begin(std::int64_t row, std::int64_t column, std::int64_t endRow, std::int64_t endColumn) noexcept;
  // The next cell; false once the walk has ended.
  bool Next(std::int64_t& row, std::int64_t& column) noexcept;

 private:
  std::int64_t m_row = 0;
  std::int64_t m_column = 0;
  bool m_columnMajor = false;
  std::int64_t m_majorEnd = 0;
  std::int64_t m_majorStep = 1;
  std::int64_t m_minorStep = 1;
  std::int64_t m_majorDiff = 0;
  std::int64_t m_minorDiff = 0;
  std::int64_t m_error = 0;
  bool m_pendingMajor = true;
};

// What the matching reads of one segment of a group, copied when the grid is packed: the
// segment's transform (the group's), its along length, weight and polarity (the segment's). Two
// widths: the narrow record (32 bytes) when every value of the grid fits 32 bits, else the wide
// one; both give the matching the same 64-bit values.
template <typename Word>
struct CCellSegmentOf {
  Word a = 0;
  Word b = 0;
  Word c = 0;
  Word d = 0;
  Word e = 0;
  Word f = 0;
  Word alongLength = 0;
  std::int8_t weight = 0;
  std::uint8_t polarity = 0;
};
using CNarrowCellSegment = CCellSegmentOf<std::int32_t>;
using CWideCellSegment = CCellSegmentOf<std::int64_t>;
static_assert(sizeof(CNarrowCellSegment) == 32);
static_assert(sizeof(CWideCellSegment) == 64);

// Where a group's records lie in the packed form, and the arrays they were copied from (so that
// the matching can tell a group changed since).
struct CCellSegmentGroup {
  std::int64_t first = 0;  // the group's first record
  std::int64_t count = 0;  // records laid out: min(segments, transforms)
  const void* segments = nullptr;
  std::int64_t segmentCount = 0;
  const void* transforms = nullptr;
  std::int64_t transformCount = 0;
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
  std::int64_t GetSignedValue() const noexcept { return m_signedValue; }
  float GetFloatValue() const noexcept { return m_floatValue; }
  CCellGridWalker& Walker() noexcept { return m_walker; }

  // Builds the grid of one model for the scale bounds: empties it, stores the sources, the band
  // (the record's second search value + 2), then measures, sizes, computes the segment transforms
  // and fills the cells.
  void Build(const CGeoSearchSettings* settings, const CGeoModel* model, CModelSearchRecord* record, double smin,
             double smax);
  void MeasureSegments();
  void SizeGrid();
  void ComputeSegmentTransforms();
  static CSegmentTransform ComputeSegmentTransform(const CEdgeSegment& segment, const double transformFrame[4],
                                                   const double inverse[4], std::int64_t factor) noexcept;
  void InsertSegments();
  // The centres of ceil(|B - A| / spacing) equal pieces of A B, appended to points; answers the
  // piece length.
  static double SampleSegment(const CPoint2D& a, const CPoint2D& b, double spacing, CGrowArray<CPoint2D>& points);
  // Adds the entry to every cell of the 4-connected line from a's cell to b's cell (group
  // coordinates), never twice to one cell.
  void AddEntryAlongLine(const CPoint2D& a, const CPoint2D& b, CCellEntry entry);
  void AddEntryAcross(const CPoint2D& p1, const CPoint2D& p2, const CPoint2D& q, double halfWidth, CCellEntry entry);
  // The cells the band around the piece at q covers when the model is scaled between the bounds.
  void AddScaledEntry(const CPoint2D& p2, const CPoint2D& q, double band, double piece, CCellEntry entry);
  // Every cell's entries moved into one block of exactly their size, in row order; then the
  // packed form laid out (LayOutPackedForm).
  void TrimCells();
  // The packed form the matching walks instead of the cells: where each cell's entries start in
  // the packed block (row by row, one start more at the end), and the records of every group's
  // segments in group order. Laid out by TrimCells, and again by ComputeSegmentTransforms on a
  // packed grid. It is a copy: a cell changed through AddEntry after the packing, or a model
  // segment's along length, weight or polarity changed, is matched once the grid is packed again.
  // With allowNarrow false the records are wide whatever their values (tests).
  void LayOutPackedForm(bool allowNarrow = true);
  // Whether the packed form describes the cells as they are sized now (false after ClearCells,
  // Reset, a fill through the grid, or a change of the cell array's size).
  bool HasPackedCells() const noexcept {
    return m_packedCells && m_cells.GetRows() == height && m_cells.GetColumns() == width &&
           m_cellStarts.GetSize() == width * height + 1;
  }
  const std::uint32_t* CellStarts() const noexcept { return m_cellStarts.GetData(); }
  const CCellEntry* PackedEntries() const noexcept { return m_packed.GetData(); }
  // The record the segment records were laid out from (null: none), its groups, and the records
  // in one of the two widths (the other empty).
  const CModelSearchRecord* LaidOutRecord() const noexcept { return m_laidOutRecord; }
  const CGrowArray<CCellSegmentGroup>& SegmentGroups() const noexcept { return m_segmentGroups; }
  bool NarrowSegments() const noexcept { return m_narrowSegments; }
  const CNarrowCellSegment* NarrowSegmentRecords() const noexcept { return m_narrow.GetData(); }
  const CWideCellSegment* WideSegmentRecords() const noexcept { return m_wide.GetData(); }
  // Adds the entry unless the cell already holds it.
  static void AddEntry(CModelGridCell& cell, CCellEntry entry);

  const CModelGridCell* CellAt(std::int64_t row, std::int64_t column) const noexcept { return m_cells.At(row, column); }
  // 2 sqrt(cu^2 + cv^2) + b: the sample spacing floor of the fill.
  double SampleDistance() const noexcept;
  // Sets the mapping of group coordinates into grid units (and its inverse) by hand, for a grid
  // whose cells are then refilled; the build computes it in SizeGrid.
  void SetMapping(double su, double sv, double ou, double ov) noexcept;
  // Every cell emptied; the sizes and the mapping stay.
  void ClearCells() noexcept;
  // The fixed-point shift for a grid of width by height cells: 24 - msb(max), at most 16.
  static std::int64_t GridShiftFor(std::int64_t width, std::int64_t height) noexcept;
  // Index of the highest set bit (-1 for 0).
  static std::int32_t HighestBit(std::uint64_t value) noexcept;

  // The grid as built.
  double box[4] = {0.0, 0.0, 0.0, 0.0};  // minU, minV, maxU, maxV in group coordinates
  double cellSize[2] = {0.0, 0.0};
  std::int64_t width = 0;   // columns (U)
  std::int64_t height = 0;  // rows (V)
  double band = 0.0;
  std::int64_t sampleCount = 0;
  double longestSegment = 0.0;
  double inverse[4] = {1.0, 1.0, 0.0, 0.0};  // 1/su, 1/sv, -ou/su, -ov/sv
  std::int64_t gridShift = 16;
  std::int64_t gridFactor = 65536;
  double scaleBounds[2] = {1.0, 1.0};
  // Scale and offset of U and V: grid coordinate = scale x group coordinate + offset.
  double GetScaleU() const noexcept { return m_cellScale[0]; }
  double GetScaleV() const noexcept { return m_cellScale[1]; }
  double GetOffsetU() const noexcept { return m_cellOffset[0]; }
  double GetOffsetV() const noexcept { return m_cellOffset[1]; }
  std::int64_t* KeptValues() noexcept { return m_keptValues; }

 private:
  const void* m_sources[3] = {nullptr, nullptr, nullptr};  // not owned
  CArray2D<CModelGridCell> m_cells;
  std::int64_t m_keptValues[4] = {0, 0, 0, 0};  // Reset leaves them
  double m_cellScale[2] = {1.0, 1.0};
  double m_cellOffset[2] = {0.0, 0.0};
  std::int64_t m_signedValue = 1;
  float m_floatValue = 1.0f;
  CCellGridWalker m_walker;
  const CGeoSearchSettings* m_settings = nullptr;
  const CGeoModel* m_model = nullptr;
  CModelSearchRecord* m_record = nullptr;
  CGrowArray<CPoint2D> m_points;  // the sample points of one segment
  CGrowArray<CCellEntry> m_packed;  // every cell's entries once filled (TrimCells)
  // The packed form (LayOutPackedForm).
  bool m_packedCells = false;
  CGrowArray<std::uint32_t> m_cellStarts;
  const CModelSearchRecord* m_laidOutRecord = nullptr;
  CGrowArray<CCellSegmentGroup> m_segmentGroups;
  bool m_narrowSegments = true;
  CAlignedArray<CNarrowCellSegment> m_narrow;
  CAlignedArray<CWideCellSegment> m_wide;
};

using COccurrenceSet = CModelCellGrid;

inline bool CCellGridWalker::NextOccupiedCell(const CModelCellGrid& grid, const CModelGridCell*& cell) noexcept {
  while (Step()) {
    const CModelGridCell* here = grid.CellAt(startV, startU);
    if (here->count != 0) {
      cell = here;
      return true;
    }
  }
  return false;
}

inline bool CCellGridWalker::NextOccupiedRange(const std::uint32_t* starts, std::int64_t width, std::uint32_t& first,
                                               std::uint32_t& last) noexcept {
  while (Step()) {
    const std::uint32_t* at = starts + (startV * width + startU);
    if (at[1] != at[0]) {
      first = at[0];
      last = at[1];
      return true;
    }
  }
  return false;
}
