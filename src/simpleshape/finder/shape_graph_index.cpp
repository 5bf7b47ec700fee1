// The spatial index of the contour graph: the grid extent that the build computes, and the
// uniform grids of segments and arcs that answer the ring queries of the candidate stages.
#include <algorithm>
#include <cmath>
#include <limits>

#include "simpleshape/finder/shape_graph.h"

namespace {

// Above this many segments (arcs) the graph keeps a segment (arc) grid.
constexpr std::int64_t kGridThreshold = 200;
// A cell covers this share of the edge points' bounding box.
constexpr double kCellAreaShare = 0.005;
// The mean step between chain points this many positions apart bounds the cell size from below.
constexpr std::int64_t kCellStepPoints = 5;
constexpr double kLargest = std::numeric_limits<double>::max();

}  // namespace

// ---- Edge tables ----

CShapePoint CShapeChainTables::MaxXY() const noexcept {
  CShapePoint p{-kLargest, -kLargest};
  for (const CShapePoint& q : points) {
    p.x = std::max(p.x, q.x);
    p.y = std::max(p.y, q.y);
  }
  return p;
}

CShapePoint CShapeChainTables::MinXY() const noexcept {
  CShapePoint p{kLargest, kLargest};
  for (const CShapePoint& q : points) {
    p.x = std::min(p.x, q.x);
    p.y = std::min(p.y, q.y);
  }
  return p;
}

double CShapeChainTables::MeanStep(std::int64_t k) const noexcept {
  double sumX = 0.0;
  double sumY = 0.0;
  std::int64_t steps = 0;
  if (k < 1) return 0.0;
  for (const CShapeChain& chain : chains) {
    const CShapePoint* p = points.GetData() + chain.firstPoint;
    for (std::int64_t i = 0; i + k < chain.pointCount; ++i) {
      sumX += std::fabs(p[i + k].x - p[i].x);
      sumY += std::fabs(p[i + k].y - p[i].y);
      ++steps;
    }
  }
  if (steps == 0) return 0.0;
  const double mx = sumX / static_cast<double>(steps);
  const double my = sumY / static_cast<double>(steps);
  return std::sqrt(mx * mx + my * my);
}

// ---- Grid ----

std::int64_t CShapeGraph::CellIndex(double coordinate, double origin, std::int64_t cells) const noexcept {
  // Clamped in floating point first: a far coordinate would overflow the conversion.
  const double index = (coordinate - origin) * (1.0 / m_grid.cellSize);
  if (!(index > 0.0)) return 0;
  const double last = static_cast<double>(cells - 1);
  if (index >= last) return cells - 1;
  return static_cast<std::int64_t>(index);
}

std::int64_t CShapeGraph::ColumnOf(double x) const noexcept { return CellIndex(x, m_grid.originX, m_grid.columns); }
std::int64_t CShapeGraph::RowOf(double y) const noexcept { return CellIndex(y, m_grid.originY, m_grid.rows); }

void CShapeGraph::ComputeGridExtent(const CShapeChainTables& tables) {
  m_arcGridBuilt = 0;
  m_segmentGridBuilt = 0;
  if (m_segments.GetSize() <= kGridThreshold && m_arcs.GetSize() <= kGridThreshold) return;
  const CShapePoint low = tables.MinXY();
  const CShapePoint high = tables.MaxXY();
  m_grid.originX = low.x;
  m_grid.originY = low.y;
  m_grid.width = high.x - low.x;
  m_grid.height = high.y - low.y;
  double cell = std::sqrt(m_grid.width * m_grid.height * kCellAreaShare);
  const double step = tables.MeanStep(kCellStepPoints);
  if (cell < step) cell = step;
  // Points all in one place give no extent: one cell of unit size holds them.
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  m_grid.cellSize = cell;
  m_grid.columns = static_cast<std::int64_t>(std::floor(m_grid.width / cell)) + 1;
  m_grid.rows = static_cast<std::int64_t>(std::floor(m_grid.height / cell)) + 1;
  if (m_segments.GetSize() > kGridThreshold) {
    BuildSegmentGrid();
    m_segmentGridBuilt = 1;
  }
}

std::int64_t CShapeGraph::CellReservation(std::int64_t count) const noexcept {
  const double share = std::min(static_cast<double>(m_grid.rows) / m_grid.height,
                                static_cast<double>(m_grid.columns) / m_grid.width);
  // A cell never needs more room than every record; the bound also keeps the conversion defined
  // for a grid of no width or height.
  const double wanted = std::floor(std::min(share * static_cast<double>(count), static_cast<double>(count)));
  return std::max<std::int64_t>(2, wanted >= 2.0 ? static_cast<std::int64_t>(wanted) : 2);
}

void CShapeGraph::BuildSegmentGrid() {
  const std::int64_t cells = m_grid.columns * m_grid.rows;
  m_segmentCells.SetSize(0);
  m_segmentCells.SetSize(cells);
  const std::int64_t reserve = CellReservation(m_segments.GetSize());
  for (CGrowArray<CShapeSegmentRef>& cell : m_segmentCells) {
    cell.SetGrowStep(reserve);
    cell.SetGrowMultiplier(2);
    cell.Reserve(reserve);
  }
  for (std::int64_t i = 0; i < m_segments.GetSize(); ++i) {
    const CShapeSegment& segment = m_segments[i];
    const std::int64_t index = RowOf(segment.start.y) * m_grid.columns + ColumnOf(segment.start.x);
    m_segmentCells[index].Append(CShapeSegmentRef{&m_segments, i});
  }
}
