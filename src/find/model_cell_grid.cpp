/*
 * Turns a model's segments into a grid that answers, for a point in group coordinates, which
 * segments can pass near it at the allowed scales. Build drives the stages in an order they depend
 * on: the band and scale bounds fix the box, the box fixes the cell mapping, its inverse and the
 * fixed-point factor fix the segment transforms, and only then are segments sampled and entered in
 * the cells around them. While the grid fills, a cell owns its small block of entries; TrimCells
 * then moves the entries into one block and has flat copies of the segment data laid out beside
 * it. Filling a packed grid further, or changing its mapping, therefore calls for the later stages
 * to be run again.
 */
#include "find/model_cell_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/edge_segment.h"
#include "models/geo_model.h"
#include "models/model_search_record.h"

void CModelCellGrid::Reset() {
  m_sources[0] = m_sources[1] = m_sources[2] = nullptr;
  // The cells must be emptied before the array shrinks: a cell has no destructor, so its own block
  // would leak once the array lets it go.
  ClearCells();
  m_cells.SetDimensions(0, 0, false);
  m_cellScale[0] = m_cellScale[1] = 1.0;
  m_cellOffset[0] = m_cellOffset[1] = 0.0;
  m_signedValue = 1;
  m_floatValue = 1.0f;
  for (double& value : box) value = 0.0;
  cellSize[0] = cellSize[1] = 0.0;
  width = height = 0;
  band = 0.0;
  sampleCount = 0;
  longestSegment = 0.0;
  inverse[0] = inverse[1] = 1.0;
  inverse[2] = inverse[3] = 0.0;
  gridShift = 16;
  gridFactor = 65536;
  scaleBounds[0] = scaleBounds[1] = 1.0;
  m_settings = nullptr;
  m_model = nullptr;
  m_record = nullptr;
  m_points.SetSize(0);
}

std::int32_t CModelCellGrid::HighestBit(std::uint64_t value) noexcept {
  // __builtin_clzll is undefined for 0, hence the separate answer. For 1000 there are 54 leading
  // zeros, which gives bit 9.
  return value == 0 ? -1 : 63 - __builtin_clzll(value);
}

// Chosen so that the larger side times 2^shift stays below 2^25. A grid of 1000 by 600 has top bit
// 9 and gets shift 15; one of 200 by 100 has top bit 7, and its 17 is cut to 16.
std::int64_t CModelCellGrid::GridShiftFor(std::int64_t w, std::int64_t h) noexcept {
  const std::int64_t shift = 24 - HighestBit(static_cast<std::uint64_t>(std::max<std::int64_t>(std::max(w, h), 0)));
  return shift < 16 ? shift : 16;
}

// The scales must not be zero, since the inverse divides by them. The segment transforms are built
// from this inverse and are not refreshed here, so ComputeSegmentTransforms has to follow before
// they agree with the new mapping.
void CModelCellGrid::SetMapping(double su, double sv, double ou, double ov) noexcept {
  m_cellScale[0] = su;
  m_cellScale[1] = sv;
  m_cellOffset[0] = ou;
  m_cellOffset[1] = ov;
  inverse[0] = 1.0 / su;
  inverse[1] = 1.0 / sv;
  inverse[2] = -ou / su;
  inverse[3] = -ov / sv;
}

void CModelCellGrid::ClearCells() noexcept {
  for (std::int64_t row = 0; row < m_cells.GetRows(); ++row) {
    for (std::int64_t column = 0; column < m_cells.GetColumns(); ++column) {
      CModelGridCell* cell = m_cells.At(row, column);
      // Shared entries lie inside m_packed and are not separate allocations, so only an own block
      // may be deleted.
      if (!cell->shared) delete[] cell->entries;
      cell->entries = nullptr;
      cell->count = 0;
      cell->shared = false;
    }
  }
  // The packed block is given up only after the loop has cleared the cells' pointers into it.
  m_packed.SetSize(0);
  m_packedCells = false;
  m_cellStarts.SetSize(0);
  m_laidOutRecord = nullptr;
  m_segmentGroups.SetSize(0);
  m_narrow.SetSize(0);
  m_wide.SetSize(0);
}

// With the usual cell size of half the band this is about 2.41 times the band: a band of 4 gives
// cells of 2 and a distance of 2 * sqrt(8) + 4 = 9.66. It grows when SizeGrid enlarges the cells.
double CModelCellGrid::SampleDistance() const noexcept {
  return 2.0 * std::sqrt(cellSize[0] * cellSize[0] + cellSize[1] * cellSize[1]) + band;
}

namespace {

CPoint2D OuterFirst(const CEdgeSegment& segment) noexcept { return segment.chain->points[segment.outerStart]; }
CPoint2D OuterLast(const CEdgeSegment& segment) noexcept { return segment.chain->points[segment.outerEnd]; }

// Walks groups and then segments in index order and hands the indices on, because InsertSegments
// stores them as the entry's numbers. A null record gives no visits; groups and segments
// themselves must not be null.
template <typename F>
void ForEachGroupSegment(CModelSearchRecord* record, F&& visit) {
  if (record == nullptr) return;
  for (std::int64_t gi = 0; gi < record->segmentGroups.GetSize(); ++gi) {
    CModelSegmentGroup* group = record->segmentGroups[gi];
    for (std::int64_t si = 0; si < group->segments.GetSize(); ++si) visit(gi, *group, si, *group->segments[si]);
  }
}

}  // namespace

void CModelCellGrid::Build(const CGeoSearchSettings* settings, const CGeoModel* model, CModelSearchRecord* record,
                           double smin, double smax) {
  // Reset comes first because it would wipe the sources, bounds and band stored below, and because
  // SizeGrid expects cells that own nothing.
  Reset();
  m_settings = settings;
  m_model = model;
  m_record = record;
  m_sources[0] = settings;
  m_sources[1] = model;
  m_sources[2] = record;
  scaleBounds[0] = smin;
  scaleBounds[1] = smax;
  // Set before SizeGrid, which takes both the margin of the box and the cell size from it. A
  // search value of 3 gives a band of 5; without a record it is 2.
  band = (record != nullptr ? record->searchValues[1] : 0.0) + 2.0;
  MeasureSegments();
  SizeGrid();
  ComputeSegmentTransforms();
  InsertSegments();
}

void CModelCellGrid::MeasureSegments() {
  std::int64_t groups = 0;
  std::int64_t segments = 0;
  double longest = -DBL_MAX;
  if (m_record != nullptr) {
    groups = m_record->segmentGroups.GetSize();
    for (std::int64_t gi = 0; gi < groups; ++gi) {
      const CModelSegmentGroup* group = m_record->segmentGroups[gi];
      segments = std::max(segments, group->segments.GetSize());
      for (const CEdgeSegment* segment : group->segments) longest = std::max(longest, segment->length);
    }
  }
  // With no segment at all, longest would still be -DBL_MAX and would spoil the reservation in
  // InsertSegments, so 0 is stored.
  longestSegment = groups * segments == 0 ? 0.0 : longest;
}

// The box starts as the extent of the segments' outer ends in their group frames, is widened for
// the bulge between those ends, stretched to cover both scale bounds, and finally widened by the
// band, so that the lines drawn around the segments find cells.
void CModelCellGrid::SizeGrid() {
  double minU = DBL_MAX;
  double minV = DBL_MAX;
  double maxU = -DBL_MAX;
  double maxV = -DBL_MAX;
  double deviation = 0.0;
  bool any = false;
  ForEachGroupSegment(m_record, [&](std::int64_t, const CModelSegmentGroup& group, std::int64_t,
                                    const CEdgeSegment& segment) {
    any = true;
    deviation = std::max(deviation, segment.maxDeviation);
    for (const CPoint2D& p : {OuterFirst(segment), OuterLast(segment)}) {
      const CPoint2D q = group.ToGroupFrame(p);
      minU = std::min(minU, q.x);
      maxU = std::max(maxU, q.x);
      minV = std::min(minV, q.y);
      maxV = std::max(maxV, q.y);
    }
  });
  cellSize[0] = cellSize[1] = band / 2.0;
  // Without segments the grid stays empty and the mapping is the identity. The zero width and
  // height make InsertSegments return at once.
  if (!any) {
    for (double& value : box) value = 0.0;
    m_cells.SetDimensions(0, 0, false);
    m_cellScale[0] = m_cellScale[1] = 1.0;
    m_cellOffset[0] = m_cellOffset[1] = 0.0;
    inverse[0] = inverse[1] = 1.0;
    inverse[2] = inverse[3] = 0.0;
    width = height = 0;
    gridShift = 16;
    gridFactor = 65536;
    m_floatValue = 1.0f / 65536.0f;
    return;
  }
  // The largest deviation enters as its root, and that one margin is applied to all four sides
  // because the segment that has it may lie at any of them.
  const double r = std::sqrt(deviation);
  minU -= r;
  minV -= r;
  maxU += r;
  maxV += r;
  const double smin = scaleBounds[0];
  const double smax = scaleBounds[1];
  // Which bound gives the extreme depends on the sign, so both are tried. With bounds 0.5 and 2, a
  // minimum of -10 becomes -20, but a minimum of 10 becomes 5.
  minU = std::min(smin * minU, smax * minU);
  minV = std::min(smin * minV, smax * minV);
  maxU = std::max(smin * maxU, smax * maxU);
  maxV = std::max(smin * maxV, smax * maxV);
  minU -= band;
  minV -= band;
  maxU += band;
  maxV += band;
  box[0] = minU;
  box[1] = minV;
  box[2] = maxU;
  box[3] = maxV;
  // A band that is not positive gives no cell size: the smallest grid instead of an unbounded one.
  const auto cellsOver = [](double extent, double size) -> std::int64_t {
    const double n = std::ceil(extent / size);
    // The test on n also turns away NaN, and the upper limit keeps the conversion in range. The 0
    // given instead is raised to the smallest grid further down.
    return size > 0.0 && n >= 0.0 && n < 1.0e9 ? static_cast<std::int64_t>(n) : 0;
  };
  width = cellsOver(maxU - minU, cellSize[0]);
  height = cellsOver(maxV - minV, cellSize[1]);
  constexpr std::int64_t kSyntheticLimit = 2048;
  // A synthetic model gets larger cells instead of more of them: an extent of 10000 with cells of
  // 2 would need 5000 columns, and gets 2048 columns of about 4.88. The band keeps its value,
  // while SampleDistance follows the larger cells.
  if (m_model != nullptr && m_model->IsSynthetic() && (width > kSyntheticLimit || height > kSyntheticLimit)) {
    width = std::min(width, kSyntheticLimit);
    height = std::min(height, kSyntheticLimit);
    cellSize[0] = (maxU - minU) / static_cast<double>(width);
    cellSize[1] = (maxV - minV) / static_cast<double>(height);
    // Recomputed with the new cell sizes; the rounding of the quotient must not add a column.
    width = std::min(static_cast<std::int64_t>(std::ceil((maxU - minU) / cellSize[0])), kSyntheticLimit);
    height = std::min(static_cast<std::int64_t>(std::ceil((maxV - minV) / cellSize[1])), kSyntheticLimit);
  }
  width = std::max<std::int64_t>(width, 3);
  height = std::max<std::int64_t>(height, 3);
  m_cells.SetDimensions(height, width, false);
  // Fill overwrites the cells without freeing their blocks, so they must own none by now; the
  // Reset in Build sees to that.
  m_cells.Fill(CModelGridCell{});
  const auto mapAxis = [](double lo, double hi, std::int64_t cells, double& scale, double& offset) {
    const double d = hi - lo;
    if (d > 1e-9) {
      // The small inset e keeps both ends of the box strictly inside the grid: lo maps to e and hi
      // to cells - e. For lengths of 99 over 50 cells e is 0.000005, so hi lands at 49.999995 and
      // truncates to column 49, not to 50, which does not exist.
      const double e = (d + 1.0) * static_cast<double>(cells) * 1e-9;
      scale = (static_cast<double>(cells) - e - e) / d;
      offset = e - lo * scale;
    } else {
      scale = 0.0;
      offset = 0.0;
    }
  };
  mapAxis(minU, maxU, width, m_cellScale[0], m_cellOffset[0]);
  mapAxis(minV, maxV, height, m_cellScale[1], m_cellOffset[1]);
  inverse[0] = 1.0 / m_cellScale[0];
  inverse[1] = 1.0 / m_cellScale[1];
  inverse[2] = -m_cellOffset[0] / m_cellScale[0];
  inverse[3] = -m_cellOffset[1] / m_cellScale[1];
  // The factor depends on the final width and height, and the segment transforms are scaled by it,
  // so it has to be settled before they are computed.
  gridShift = GridShiftFor(width, height);
  gridFactor = std::int64_t{1} << gridShift;
  m_floatValue = 1.0f / static_cast<float>(gridFactor);
}

// Combines grid to group (inv), group to model (transformFrame) and model to segment into two
// linear forms of a grid position (u, v): a*u + b*v + c is the distance along the segment from its
// first outer end, and d*u + e*v + f the signed distance across it, both times factor. For a
// segment from (10,0) to (20,0), an identity frame, inv of 2 and -40 in u and factor 65536, a is
// 131072 and c is -3276800; u = 30 gives 60 - 50 = 10, the far end.
CSegmentTransform CModelCellGrid::ComputeSegmentTransform(const CEdgeSegment& segment, const double transformFrame[4],
                                                          const double inv[4], std::int64_t factor) noexcept {
  const CPoint2D p = OuterFirst(segment);
  const CPoint2D q = OuterLast(segment);
  const double len = segment.length;
  // This is a unit direction as long as the stored length equals the distance between the outer
  // ends. A zero length yields NaN or infinity here, which toInt catches at the end.
  const double dx = (q.x - p.x) / len;
  const double dy = (q.y - p.y) / len;
  // g and h shift the origin to the first outer end: both forms become 0 there.
  const double g = p.x * dy - p.y * dx;
  const double h = -(p.x * dx) - p.y * dy;
  const double fx = transformFrame[0];
  const double fy = transformFrame[1];
  const double f1 = transformFrame[2];
  const double f2 = transformFrame[3];
  // a and b are the segment's direction turned into the group frame, so the inverse mapping can be
  // applied to them axis by axis.
  const double a = dx * fx - dy * fy;
  const double b = dy * fx + dx * fy;
  const double iu = inv[0];
  const double iv = inv[1];
  const double ju = inv[2];
  const double jv = inv[3];
  const double f = static_cast<double>(factor);
  const auto toInt = [](double value) noexcept {
    // Out-of-range or undefined values (a degenerate segment) become 0 instead of undefined.
    if (!(std::fabs(value) < 9.2e18)) return std::int64_t{0};
    // The cast drops the fraction toward zero, so -1.7 becomes -1. The limit above lies just below
    // 2^63, the end of the 64-bit range.
    return static_cast<std::int64_t>(value);
  };
  CSegmentTransform t;
  t.a = toInt(a * iu * f);
  t.b = toInt(b * iv * f);
  t.c = toInt((b * jv + a * ju + dx * f1 + dy * f2 + h) * f);
  t.d = toInt(-iu * b * f);
  t.e = toInt(a * iv * f);
  t.f = toInt((-ju * b + a * jv - dy * f1 + dx * f2 + g) * f);
  return t;
}

void CModelCellGrid::ComputeSegmentTransforms() {
  if (m_record == nullptr) return;
  for (CModelSegmentGroup* group : m_record->segmentGroups) {
    group->transforms.SetSize(group->segments.GetSize());
    for (std::int64_t si = 0; si < group->segments.GetSize(); ++si) {
      group->transforms[si] = ComputeSegmentTransform(*group->segments[si], group->transformFrame, inverse, gridFactor);
    }
  }
  // The packed records hold copies of the transforms, so a grid already packed must be laid out
  // again. During Build the flag is still false and TrimCells does it after the fill.
  if (m_packedCells) LayOutPackedForm();
}

double CModelCellGrid::SampleSegment(const CPoint2D& a, const CPoint2D& b, double spacing,
                                     CGrowArray<CPoint2D>& points) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  // The negated tests also catch NaN. A segment without length gets no samples and a piece length
  // of 0.
  if (!(length > 0.0) || !(spacing > 0.0)) return 0.0;
  // Rounding up makes the pieces equal and no longer than the spacing: a length of 10 with spacing
  // 4 gives 3 pieces of 3.33, with centres at 1.67, 5 and 8.33.
  const double n = std::ceil(length / spacing);
  const double h = length / n;
  const std::int64_t limit = static_cast<std::int64_t>(n) + 1;
  std::int64_t k = 0;
  // Starting at half a piece yields the centres. The count limit ends the loop even if rounding
  // keeps t from growing as it should.
  for (double t = h / 2.0; t < length && k < limit; t += h, ++k) {
    points.Append(CPoint2D{a.x + (t / length) * dx, a.y + (t / length) * dy});
  }
  return h;
}

void CModelCellGrid::AddEntry(CModelGridCell& cell, CCellEntry entry) {
  // Lines of neighbouring samples often cross the same cell, so a pair already held is left alone.
  // The scan is linear in the cell's count.
  for (std::int64_t k = 0; k < cell.count; ++k) {
    const CCellEntry held = cell.EntryAt(k);
    if (held.group == entry.group && held.segment == entry.segment) return;
  }
  // An own block has room for the count rounded up to 4; entries in the grid's packed block have
  // no room beyond their own, so the cell moves into an own block first.
  if (cell.count % 4 == 0 || cell.shared) {
    // An own block is full exactly when its count is a multiple of 4, so counts of 0, 4 and 8 move
    // to room for 4, 8 and 12. A cell with 5 packed entries moves to an own block with room for 8,
    // which restores that rule.
    const std::int64_t room = (cell.count / 4 + 1) * 4;
    auto* grown = new std::uint8_t[static_cast<std::size_t>(room * CModelGridCell::kEntryBytes)];
    if (cell.count > 0) std::memcpy(grown, cell.entries, static_cast<std::size_t>(cell.count * CModelGridCell::kEntryBytes));
    if (!cell.shared) delete[] cell.entries;
    cell.entries = grown;
    cell.shared = false;
  }
  std::memcpy(cell.entries + cell.count * CModelGridCell::kEntryBytes, &entry, sizeof(entry));
  ++cell.count;
}

void CModelCellGrid::AddEntryAlongLine(const CPoint2D& a, const CPoint2D& b, CCellEntry entry) {
  // The fill changes counts and may move cells out of the packed block, so the stored starts no
  // longer describe the grid until TrimCells runs again.
  m_packedCells = false;
  const auto cellOf = [this](const CPoint2D& p, std::int64_t& row, std::int64_t& column) {
    const double r = m_cellScale[1] * p.y + m_cellOffset[1];
    const double c = m_cellScale[0] * p.x + m_cellOffset[0];
    // Far outside points are pinned before the conversion; the visit skips outside cells.
    row = std::isnan(r) ? -1 : static_cast<std::int64_t>(std::clamp(r, -1.0, static_cast<double>(height)));
    // Truncation puts values between -1 and 0 into cell 0, while those at -1 or below become -1
    // and those at or beyond the width become the width, both outside the grid.
    column = std::isnan(c) ? -1 : static_cast<std::int64_t>(std::clamp(c, -1.0, static_cast<double>(width)));
  };
  std::int64_t row = 0;
  std::int64_t column = 0;
  std::int64_t endRow = 0;
  std::int64_t endColumn = 0;
  cellOf(a, row, column);
  cellOf(b, endRow, endColumn);
  CCellLineWalk walk;
  walk.Begin(row, column, endRow, endColumn);
  while (walk.Next(row, column)) {
    // Cells outside are passed over without ending the walk, because a line that starts outside
    // may still enter the grid.
    if (row >= 0 && row < height && column >= 0 && column < width) AddEntry(*m_cells.At(row, column), entry);
  }
}

// Sets the position one major step before the start, so that the first Next delivers the start
// cell itself. From (row 0, column 0) to (1, 2) the column is the major axis, and the cells come
// out as (0,0), (0,1), (1,1), (1,2).
void CCellLineWalk::Begin(std::int64_t row, std::int64_t column, std::int64_t endRow, std::int64_t endColumn) noexcept {
  const std::int64_t dc = endColumn > column ? endColumn - column : column - endColumn;
  const std::int64_t dr = endRow > row ? endRow - row : row - endRow;
  const std::int64_t stepColumn = endColumn < column ? -1 : 1;
  const std::int64_t stepRow = endRow < row ? -1 : 1;
  // Equal differences make the row the major axis. This also covers a start equal to the end,
  // where the walk yields that one cell.
  m_columnMajor = 2 * dc > 2 * dr;
  m_majorEnd = m_columnMajor ? endColumn : endRow;
  m_majorStep = m_columnMajor ? stepColumn : stepRow;
  m_minorStep = m_columnMajor ? stepRow : stepColumn;
  m_majorDiff = m_columnMajor ? dc : dr;
  m_minorDiff = m_columnMajor ? dr : dc;
  m_row = row;
  m_column = column;
  (m_columnMajor ? m_column : m_row) -= m_majorStep;
  // The error starts at minus the major difference, half of the 2 * major that a minor step takes
  // off, which centres the minor steps along the line.
  m_error = -((2 * m_majorDiff) >> 1);
  m_pendingMajor = true;
}

// A call moves along one axis only, which keeps successive cells edge to edge. A major step made
// with the error at 0 or above schedules a minor step for the next call, and that one hands the
// turn back to the major axis.
bool CCellLineWalk::Next(std::int64_t& row, std::int64_t& column) noexcept {
  std::int64_t& major = m_columnMajor ? m_column : m_row;
  std::int64_t& minor = m_columnMajor ? m_row : m_column;
  // The end is tested on the major axis alone, so a minor step still due at that point is not
  // taken.
  if (major == m_majorEnd) return false;
  if (m_pendingMajor) {
    if (m_error >= 0) m_pendingMajor = false;
    major += m_majorStep;
    m_error += 2 * m_minorDiff;
  } else {
    minor += m_minorStep;
    m_pendingMajor = true;
    m_error -= 2 * m_majorDiff;
  }
  row = m_row;
  column = m_column;
  return true;
}

void CModelCellGrid::AddEntryAcross(const CPoint2D& p1, const CPoint2D& p2, const CPoint2D& q, double halfWidth,
                                    CCellEntry entry) {
  // The normal is the direction from p1 to p2 turned by a quarter. For p1 (0,0), p2 (10,0), q
  // (5,0) and a half width of 4, the line runs from (5,4) to (5,-4). Ends that coincide have no
  // normal and add nothing.
  const double nx = p1.y - p2.y;
  const double ny = p2.x - p1.x;
  const double norm = std::sqrt(nx * nx + ny * ny);
  if (!(norm > 0.0)) return;
  const CPoint2D n{nx / norm, ny / norm};
  AddEntryAlongLine(CPoint2D{q.x + halfWidth * n.x, q.y + halfWidth * n.y},
                    CPoint2D{q.x - halfWidth * n.x, q.y - halfWidth * n.y}, entry);
}

namespace {

double Norm2(const CPoint2D& p) noexcept { return p.x * p.x + p.y * p.y; }

// The parameter of x along a to b.
double ParameterAlong(const CPoint2D& x, const CPoint2D& a, const CPoint2D& b) noexcept {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double d2 = dx * dx + dy * dy;
  // An edge without length answers 0, which IntersectEdge takes as a hit inside the edge.
  return d2 > 0.0 ? ((x.x - a.x) * dx + (x.y - a.y) * dy) / d2 : 0.0;
}

// The line through q with direction n against the edge a b, or the side edge (lowSide for t < 0,
// highSide for t > 1) when the point falls outside the edge. False when a line is parallel.
bool IntersectEdge(const CPoint2D& q, const CPoint2D& n, const CPoint2D& a, const CPoint2D& b,
                   const CPoint2D& low0, const CPoint2D& low1, const CPoint2D& high0, const CPoint2D& high1,
                   CPoint2D& x, double& t) noexcept {
  const CPoint2D q2{q.x + n.x, q.y + n.y};
  if (IntersectLines(q, q2, a, b, x) == 0) return false;
  t = ParameterAlong(x, a, b);
  // Only x moves to the side edge; t keeps its value outside 0 to 1. AddScaledEntry relies on this
  // to see that the line left the swept area before it reached the edge.
  if (t < 0.0) return IntersectLines(q, q2, low0, low1, x) != 0;
  if (t > 1.0) return IntersectLines(q, q2, high0, high1, x) != 0;
  return true;
}

double Sign(double value) noexcept { return value > 0.0 ? 1.0 : (value < 0.0 ? -1.0 : 0.0); }

}  // namespace

// Between the two scale bounds the piece around q sweeps a four-sided area whose sides lie on rays
// from the origin. The line through q along the normal is cut to that area and lengthened by b at
// both ends; where it leaves through a side, further lines are drawn from scaled positions of q.
void CModelCellGrid::AddScaledEntry(const CPoint2D& p2, const CPoint2D& q, double b, double piece, CCellEntry entry) {
  const CPoint2D d{p2.x - q.x, p2.y - q.y};
  const double dl = std::sqrt(Norm2(d));
  // When q lies almost on p2 there is no dependable direction, so nothing is added.
  if (!(dl >= 0.001)) return;
  const CPoint2D u{d.x / dl, d.y / dl};
  const CPoint2D n{-u.y, u.x};
  // A long piece is shortened by up to b at each end. With b = 4, a piece of 6 keeps its half of
  // 3, one of 10 uses 4 instead of 5, and one of 20 uses 6 instead of 10.
  const double w = std::min(std::max(piece / 2.0 - b, 0.0), b);
  const double m = piece / 2.0 - w;
  const CPoint2D aMinus{q.x - m * u.x, q.y - m * u.y};
  const CPoint2D aPlus{q.x + m * u.x, q.y + m * u.y};
  const double smin = scaleBounds[0];
  const double smax = scaleBounds[1];
  // s1 and s2 are the piece's ends at the lower bound, s3 and s4 the same ends at the upper one,
  // so s1 to s3 and s2 to s4 are the sides of the area.
  const CPoint2D s1{smin * aMinus.x, smin * aMinus.y};
  const CPoint2D s2{smin * aPlus.x, smin * aPlus.y};
  const CPoint2D s3{smax * aMinus.x, smax * aMinus.y};
  const CPoint2D s4{smax * aPlus.x, smax * aPlus.y};
  CPoint2D x1{};
  CPoint2D x2{};
  double t1 = 0.0;
  double t2 = 0.0;
  if (!IntersectEdge(q, n, s1, s2, s3, s1, s2, s4, x1, t1)) return;
  if (!IntersectEdge(q, n, s3, s4, s1, s3, s4, s2, x2, t2)) return;
  CPoint2D s = n;
  const CPoint2D span{x2.x - x1.x, x2.y - x1.y};
  // Gives the normal the signs of the span from x1 to x2, so that adding b lengthens the line at
  // both ends instead of shortening it. For a horizontal piece at q (0,10), bounds 0.9 and 1.1 and
  // b = 4, the line runs from (0,5) to (0,15). With hardly any span the sign is free and n is
  // kept.
  if (std::sqrt(Norm2(span)) >= 0.0001 * b) s = CPoint2D{std::fabs(n.x) * Sign(span.x), std::fabs(n.y) * Sign(span.y)};
  AddEntryAlongLine(CPoint2D{x1.x - b * s.x, x1.y - b * s.y}, CPoint2D{x2.x + b * s.x, x2.y + b * s.y}, entry);
  const double minus2 = Norm2(aMinus);
  const double plus2 = Norm2(aPlus);
  constexpr int kRounds = 64;
  // While t2 is outside 0 to 1, the line ended on a side, short of the upper edge. The fixed
  // number of rounds bounds the loop when the steps become tiny.
  for (int round = 0; round < kRounds && (t2 < 0.0 || t2 > 1.0); ++round) {
    // x2 lies on the ray through one end of the piece, so its distance from the origin over that
    // end's distance is the scale reached there. An end at 10 and x2 at 12 give 1.2, and the next
    // line starts from 1.2 * q.
    const double k = Norm2(x2) / (t2 < 0.0 ? minus2 : plus2);
    const double root = std::sqrt(k);
    const CPoint2D q2{root * q.x, root * q.y};
    if (!IntersectEdge(q2, n, s3, s4, s1, s3, s4, s2, x2, t2)) break;
    AddEntryAlongLine(CPoint2D{q2.x - b * s.x, q2.y - b * s.y}, CPoint2D{x2.x + b * s.x, x2.y + b * s.y}, entry);
  }
  // The same stepping toward the lower bound; here the new centre is the far end of the line and
  // x1 the near one.
  for (int round = 0; round < kRounds && (t1 < 0.0 || t1 > 1.0); ++round) {
    const double k = Norm2(x1) / (t1 < 0.0 ? minus2 : plus2);
    const double root = std::sqrt(k);
    const CPoint2D q2{root * q.x, root * q.y};
    if (!IntersectEdge(q2, n, s1, s2, s3, s1, s2, s4, x1, t1)) break;
    AddEntryAlongLine(CPoint2D{x1.x - b * s.x, x1.y - b * s.y}, CPoint2D{q2.x + b * s.x, q2.y + b * s.y}, entry);
  }
}

void CModelCellGrid::InsertSegments() {
  if (m_record == nullptr || width == 0 || height == 0) return;
  const double distance = SampleDistance();
  m_points.SetSize(0);
  // Reserved once from the longest segment and the smallest spacing, since the same buffer serves
  // each segment in turn.
  m_points.Reserve(static_cast<std::int64_t>(std::ceil(longestSegment / distance + 1.0)));
  sampleCount = 0;
  const bool scaleSteps = m_settings != nullptr && m_settings->GetScaleRange();
  ForEachGroupSegment(m_record, [&](std::int64_t gi, const CModelSegmentGroup& group, std::int64_t si,
                                    const CEdgeSegment& segment) {
    const CPoint2D p1 = group.ToGroupFrame(OuterFirst(segment));
    const CPoint2D p2 = group.ToGroupFrame(OuterLast(segment));
    // Heavier groups are sampled more coarsely, but not more densely than the floor: with a
    // distance of 9.66, a total weight of 8000 gives a spacing of 30, while 800 gives 3 and is
    // raised to 9.66.
    const double spacing = std::max(0.03 * static_cast<double>(group.totalWeight) / 8.0, distance);
    m_points.SetSize(0, true, false);
    const double piece = SampleSegment(p1, p2, spacing, m_points);
    sampleCount += m_points.GetSize();
    // An entry has 16 bits for each number, so group and segment indices must stay below 65536.
    const CCellEntry entry{static_cast<std::uint16_t>(gi), static_cast<std::uint16_t>(si)};
    for (const CPoint2D& q : m_points) {
      // With a scale range the segment's distance from the origin varies, so the cells between
      // both bounds are needed; otherwise a line of one band to each side is enough.
      if (scaleSteps) {
        AddScaledEntry(p2, q, band, piece, entry);
      } else {
        AddEntryAcross(p1, p2, q, band, entry);
      }
    }
  });
  TrimCells();
}

void CModelCellGrid::TrimCells() {
  std::int64_t count = 0;
  for (std::int64_t row = 0; row < m_cells.GetRows(); ++row) {
    for (std::int64_t column = 0; column < m_cells.GetColumns(); ++column) count += m_cells.At(row, column)->count;
  }
  // A grid filled before keeps its packed block only while no cell points into it.
  CGrowArray<CCellEntry> packed;
  // Sized in full before any cell points into it, because growing it later could move the block
  // under those pointers.
  packed.SetSize(count);
  std::int64_t used = 0;
  for (std::int64_t row = 0; row < m_cells.GetRows(); ++row) {
    for (std::int64_t column = 0; column < m_cells.GetColumns(); ++column) {
      CModelGridCell* cell = m_cells.At(row, column);
      if (cell->count == 0) continue;
      auto* at = reinterpret_cast<std::uint8_t*>(packed.GetData() + used);
      // On a grid packed before, shared entries are still read from the old m_packed here, which
      // is why the new block is built apart from it.
      std::memcpy(at, cell->entries, static_cast<std::size_t>(cell->count * CModelGridCell::kEntryBytes));
      if (!cell->shared) delete[] cell->entries;
      cell->entries = at;
      cell->shared = true;
      used += cell->count;
    }
  }
  // By now no cell points to the old block, so it can go with the local array when the method
  // ends.
  m_packed.Swap(packed, false);
  LayOutPackedForm();
}

namespace {

bool FitsNarrow(std::int64_t value) noexcept { return value >= INT32_MIN && value <= INT32_MAX; }

template <typename Record>
void CopySegments(const CModelSearchRecord& record, const CGrowArray<CCellSegmentGroup>& groups, Record* out) {
  using Word = decltype(out->a);
  for (std::int64_t g = 0; g < groups.GetSize(); ++g) {
    const CModelSegmentGroup& group = *record.segmentGroups[g];
    for (std::int64_t j = 0; j < groups[g].count; ++j) {
      const CSegmentTransform& t = group.transforms[j];
      const CEdgeSegment* segment = group.segments[j];
      Record& r = out[groups[g].first + j];
      // The casts lose nothing in the narrow form, because LayOutPackedForm picks it only after
      // testing these same values.
      r.a = static_cast<Word>(t.a);
      r.b = static_cast<Word>(t.b);
      r.c = static_cast<Word>(t.c);
      r.d = static_cast<Word>(t.d);
      r.e = static_cast<Word>(t.e);
      r.f = static_cast<Word>(t.f);
      r.alongLength = segment != nullptr ? static_cast<Word>(segment->alongLength) : 0;
      r.weight = segment != nullptr ? segment->weight : std::int8_t{0};
      r.polarity = segment != nullptr ? segment->polarity : std::uint8_t{0};
    }
  }
}

}  // namespace

void CModelCellGrid::LayOutPackedForm(bool allowNarrow) {
  // The cells: where each one's entries start in the packed block. A cell outside the block, or
  // out of its row order, leaves the grid without packed cells.
  const std::int64_t rows = m_cells.GetRows();
  const std::int64_t columns = m_cells.GetColumns();
  // The starts are 32-bit numbers, so a larger block cannot be described. The array must also
  // still have the size that width and height state, since readers index the starts by row * width
  // + column.
  bool packed = rows == height && columns == width && m_packed.GetSize() <= std::int64_t{UINT32_MAX};
  m_cellStarts.SetSize(packed ? rows * columns + 1 : 0);
  std::int64_t at = 0;
  for (std::int64_t row = 0; packed && row < rows; ++row) {
    for (std::int64_t column = 0; packed && column < columns; ++column) {
      const CModelGridCell* cell = m_cells.At(row, column);
      // A filled cell must begin exactly where the ones before it end. Counts of 2, 0 and 3 give
      // starts 0, 2, 2 and 5, where two equal neighbours mark the empty cell.
      if (cell->count != 0 && (!cell->shared || cell->entries != reinterpret_cast<const std::uint8_t*>(m_packed.GetData() + at))) {
        packed = false;
      }
      m_cellStarts[row * columns + column] = static_cast<std::uint32_t>(at);
      at += cell->count;
    }
  }
  // The extra start closes the last cell, so its end is read in the same way as that of the
  // others.
  if (packed) m_cellStarts[rows * columns] = static_cast<std::uint32_t>(at);
  if (!packed) m_cellStarts.SetSize(0);
  m_packedCells = packed;

  // The segments: every group's in group order, the narrow records when every value fits.
  m_laidOutRecord = m_record;
  m_segmentGroups.SetSize(0);
  m_narrow.SetSize(0);
  m_wide.SetSize(0);
  if (m_record == nullptr) return;
  m_segmentGroups.SetSize(m_record->segmentGroups.GetSize());
  std::int64_t total = 0;
  // One value beyond 32 bits makes the whole grid wide, so a reader needs to choose the width only
  // once. With factor 65536, an offset of 40000 becomes about 2.6e9 and no longer fits.
  bool narrow = allowNarrow;
  for (std::int64_t g = 0; g < m_segmentGroups.GetSize(); ++g) {
    const CModelSegmentGroup* group = m_record->segmentGroups[g];
    CCellSegmentGroup& laid = m_segmentGroups[g];
    laid = CCellSegmentGroup{};
    laid.first = total;
    if (group == nullptr) continue;
    // The smaller count keeps the copy inside both arrays when the transforms have not been
    // brought up to the number of segments.
    laid.count = std::min(group->segments.GetSize(), group->transforms.GetSize());
    laid.segments = group->segments.GetData();
    laid.segmentCount = group->segments.GetSize();
    laid.transforms = group->transforms.GetData();
    laid.transformCount = group->transforms.GetSize();
    // The running total places the next group: groups of 3 and 2 segments start at records 0 and
    // 3, and 5 records are allocated.
    total += laid.count;
    for (std::int64_t j = 0; narrow && j < laid.count; ++j) {
      const CSegmentTransform& t = group->transforms[j];
      const CEdgeSegment* segment = group->segments[j];
      narrow = FitsNarrow(t.a) && FitsNarrow(t.b) && FitsNarrow(t.c) && FitsNarrow(t.d) && FitsNarrow(t.e) &&
               FitsNarrow(t.f) && (segment == nullptr || FitsNarrow(segment->alongLength));
    }
  }
  m_narrowSegments = narrow;
  if (narrow) {
    m_narrow.SetSize(total);
    CopySegments(*m_record, m_segmentGroups, m_narrow.GetData());
  } else {
    m_wide.SetSize(total);
    CopySegments(*m_record, m_segmentGroups, m_wide.GetData());
  }
}
