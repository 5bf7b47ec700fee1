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
// Negated, this is also the lowest finite double, so the pair can seed both the maximum and the
// minimum search below.
constexpr double kLargest = std::numeric_limits<double>::max();

}  // namespace

// ---- Edge tables ----

CShapePoint CShapeChainTables::MaxXY() const noexcept {
  // The seed lies below every finite coordinate, so the first point replaces it. A NaN coordinate
  // never wins the comparison in std::max and is passed over.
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

// Averages |dx| and |dy| separately and takes the length of that mean vector, not the mean of the
// step lengths: steps (5, 0) and (0, 5) give (2.5, 2.5), hence about 3.54 rather than 5.
double CShapeChainTables::MeanStep(std::int64_t k) const noexcept {
  double sumX = 0.0;
  double sumY = 0.0;
  std::int64_t steps = 0;
  // A k of 0 would only count zero steps, and a negative k would read before the chain's first
  // point.
  if (k < 1) return 0.0;
  for (const CShapeChain& chain : chains) {
    const CShapePoint* p = points.GetData() + chain.firstPoint;
    // Steps stay within the chain and do not wrap round, even on a closed one. With k = 5 a chain
    // of 7 points gives two steps, and one of 5 points gives none.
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
  // Written as a negated test so that NaN lands in cell 0 too, together with coordinates at or
  // before the origin.
  if (!(index > 0.0)) return 0;
  const double last = static_cast<double>(cells - 1);
  if (index >= last) return cells - 1;
  return static_cast<std::int64_t>(index);
}

std::int64_t CShapeGraph::ColumnOf(double x) const noexcept { return CellIndex(x, m_grid.originX, m_grid.columns); }
std::int64_t CShapeGraph::RowOf(double y) const noexcept { return CellIndex(y, m_grid.originY, m_grid.rows); }

// Needs the segments and arcs already in place, because their counts decide whether a grid is
// made. Clearing both flags first makes the queries fall back to a plain scan until a grid is
// filled again.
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
  // Example: a 400 x 200 box gives sqrt(80000 * 0.005) = 20, hence 21 columns and 11 rows below. A
  // box without width or height gives 0 here, and the mean step then sets the size.
  double cell = std::sqrt(m_grid.width * m_grid.height * kCellAreaShare);
  const double step = tables.MeanStep(kCellStepPoints);
  if (cell < step) cell = step;
  // Points all in one place give no extent: one cell of unit size holds them.
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  m_grid.cellSize = cell;
  // The extra cell takes points on the far edge: at width 400 and cell size 20 they have index 20,
  // which needs a 21st column. It also guarantees one column when the width is 0.
  m_grid.columns = static_cast<std::int64_t>(std::floor(m_grid.width / cell)) + 1;
  m_grid.rows = static_cast<std::int64_t>(std::floor(m_grid.height / cell)) + 1;
  // Must come after the cell size, columns and rows are set, since filling the grid uses all
  // three. Above 200 arcs but not segments, only the extent is kept, for the arc grid built later.
  if (m_segments.GetSize() > kGridThreshold) {
    BuildSegmentGrid();
    m_segmentGridBuilt = 1;
  }
}

// Scales the record count by the smaller of rows per height and columns per width. For a 400 x 200
// box with 21 columns and 11 rows that is min(0.055, 0.0525), so 1000 records reserve 52 entries.
// The result is only a starting capacity and never under 2.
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
    // Cells lie row after row, the layout that SegmentCell and the queries also use. A segment is
    // filed by its start alone; that is enough because a query wants both ends in its outer box,
    // so the start's cell is among those it visits.
    const std::int64_t index = RowOf(segment.start.y) * m_grid.columns + ColumnOf(segment.start.x);
    m_segmentCells[index].Append(CShapeSegmentRef{&m_segments, i});
  }
}

// ---- Arc order and arc grid ----

namespace {

// Moves an arc record without copying its segment list.
void MoveArc(CShapeArc& to, CShapeArc& from) {
  CGrowArray<CShapeSegmentRef> list;
  list.Swap(from.segments, true);
  to = from;
  to.segments.Swap(list, true);
}

constexpr double kSqrtHalf = 0.7071067811865475;

bool InBox(const CShapePoint& p, const CShapePoint& low, const CShapePoint& high) noexcept {
  return p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y;
}
// Excludes the border, unlike InBox: a point exactly on the inner box still counts as part of the
// ring.
bool StrictlyIn(const CShapePoint& p, const CShapePoint& low, const CShapePoint& high) noexcept {
  return p.x > low.x && p.x < high.x && p.y > low.y && p.y < high.y;
}

}  // namespace

void CShapeGraph::SortAndPruneArcs() {
  const std::int64_t n = m_arcs.GetSize();
  if (n > 1) {
    m_order.SetSize(n);
    for (std::int64_t i = 0; i < n; ++i) m_order[i] = i;
    // Sorts indices instead of the records, so each arc is moved just once afterwards. std::sort
    // is not stable, so arcs of equal rank may end up in either order.
    std::sort(m_order.begin(), m_order.end(), [this](std::int64_t a, std::int64_t b) {
      return CompareDoublesFalling(m_arcs[a].rank, m_arcs[b].rank) < 0;
    });
    CShapeArcArray sorted;
    sorted.SetGrowStep(m_arcs.GetInitialGrowStep());
    sorted.SetGrowMultiplier(m_arcs.GetGrowMultiplier());
    sorted.SetSize(n);
    // m_order[i] is the old index of the arc that belongs at place i. An arc index taken before
    // this step no longer names the same arc, which is why the arc grid is filled only after
    // sorting and pruning.
    for (std::int64_t i = 0; i < n; ++i) MoveArc(sorted[i], m_arcs[m_order[i]]);
    m_arcs.Swap(sorted, false);
    m_order.SetSize(0);
  }
  // Relies on the falling order: ranks 8, 3, 0, 0 keep two arcs, and whatever follows the first
  // zero is cut off.
  std::int64_t kept = 0;
  while (kept < m_arcs.GetSize() && m_arcs[kept].rank != 0.0) ++kept;
  m_arcs.SetSize(kept);
  m_arcGridBuilt = 0;
  // The grid extent exists above 200 segments or arcs; an arc grid needs it.
  if (kept <= kGridThreshold || m_grid.columns < 1 || m_grid.rows < 1) return;
  m_arcGridBuilt = 1;
  m_arcCells.SetSize(0);
  m_arcCells.SetSize(m_grid.columns * m_grid.rows);
  const std::int64_t reserve = CellReservation(kept);
  for (CGrowArray<CShapeArcRef>& cell : m_arcCells) {
    cell.SetGrowStep(reserve);
    cell.SetGrowMultiplier(2);
    cell.Reserve(reserve);
  }
  for (std::int64_t i = 0; i < kept; ++i) {
    const CShapeArc& arc = m_arcs[i];
    if (arc.segments.GetSize() == 0) continue;  // no segment: in no ring
    // The arc goes into a single cell, that of its first segment's start, so a grid query meets it
    // at most once.
    const CShapePoint& p = arc.segments[0].Get().start;
    m_arcCells[RowOf(p.y) * m_grid.columns + ColumnOf(p.x)].Append(CShapeArcRef{&m_arcs, i});
  }
}

// ---- Queries ----

std::int64_t CShapeGraph::QueryIndex(double coordinate, double origin, std::int64_t cells) const noexcept {
  // Unlike CellIndex, this leaves bounds outside the grid recognisable as -1 or cells. With origin
  // 0, cell size 20 and 21 cells, -50 gives -1, -10 gives 0 and 1000 gives 21. Clamping before the
  // conversion keeps far coordinates from overflowing it.
  const double index = std::trunc((coordinate - origin) * (1.0 / m_grid.cellSize));
  // std::clamp would let NaN through, and converting it to an integer is undefined.
  if (std::isnan(index)) return -1;
  return static_cast<std::int64_t>(std::clamp(index, -1.0, static_cast<double>(cells)));
}

void CShapeGraph::ConsiderArc(std::int64_t index, CGrowArray<CShapeArcRef>& out, const CShapePoint& outerMin,
                              const CShapePoint& outerMax, const CShapePoint& innerMin, const CShapePoint& innerMax,
                              bool allSegments) {
  const CShapeArc& arc = m_arcs[index];
  // The negated comparison turns away a NaN rank as well as zero and negative ones.
  if (arc.used != 0 || !(arc.rank > 0.0)) return;
  bool inRing = false;
  bool unremoved = false;
  for (const CShapeSegmentRef& ref : arc.segments) {
    const CShapeSegment& s = ref.Get();
    const bool here = InBox(s.start, outerMin, outerMax) && InBox(s.end, outerMin, outerMax) &&
                      !StrictlyIn(s.start, innerMin, innerMax) && !StrictlyIn(s.end, innerMin, innerMax);
    // The segment that is not removed need not be the one in the ring: without allSegments, a
    // removed segment inside the ring and a remaining one outside it together qualify the arc.
    if (s.removed == 0) unremoved = true;
    if (allSegments) {
      if (!here) return;
      inRing = true;
    } else {
      inRing = inRing || here;
      // Stopping early is possible only in this mode; with allSegments, a later segment outside
      // the ring must still reject the arc.
      if (inRing && unremoved) break;
    }
  }
  // An arc without segments leaves both flags false and is not taken.
  if (inRing && unremoved) out.Append(CShapeArcRef{&m_arcs, index});
}

void CShapeGraph::QueryArcsInBoxes(CGrowArray<CShapeArcRef>& out, const CShapePoint& outerMin,
                                   const CShapePoint& outerMax, const CShapePoint& innerMin,
                                   const CShapePoint& innerMax, bool allSegments) {
  if (m_arcGridBuilt == 0) {
    for (std::int64_t i = 0; i < m_arcs.GetSize(); ++i) {
      ConsiderArc(i, out, outerMin, outerMax, innerMin, innerMax, allSegments);
    }
    return;
  }
  const std::int64_t columns = m_grid.columns, rows = m_grid.rows;
  // A box wholly beyond the last column gives x0 = columns and x1 = columns - 1, so the loop does
  // not run.
  const std::int64_t x0 = std::max<std::int64_t>(0, QueryIndex(outerMin.x, m_grid.originX, columns));
  const std::int64_t x1 = std::min(columns - 1, QueryIndex(outerMax.x, m_grid.originX, columns));
  const std::int64_t y0 = std::max<std::int64_t>(0, QueryIndex(outerMin.y, m_grid.originY, rows));
  const std::int64_t y1 = std::min(rows - 1, QueryIndex(outerMax.y, m_grid.originY, rows));
  const std::int64_t ix0 = QueryIndex(innerMin.x, m_grid.originX, columns);
  const std::int64_t ix1 = QueryIndex(innerMax.x, m_grid.originX, columns);
  const std::int64_t iy0 = QueryIndex(innerMin.y, m_grid.originY, rows);
  const std::int64_t iy1 = QueryIndex(innerMax.y, m_grid.originY, rows);
  // Hits arrive column by column here, but in array order in the scan above, so the order of the
  // output depends on whether the grid exists.
  for (std::int64_t ix = x0; ix <= x1; ++ix) {
    for (std::int64_t iy = y0; iy <= y1; ++iy) {
      // Cells holding an inner bound are still visited, as the border may cross them. With ix0 = 3
      // and ix1 = 7, only columns 4 to 6 can be skipped, and only where the row is inside too.
      if (ix0 < ix && ix < ix1 && iy0 < iy && iy < iy1) continue;
      for (const CShapeArcRef& ref : m_arcCells[iy * columns + ix]) {
        ConsiderArc(ref.index, out, outerMin, outerMax, innerMin, innerMax, allSegments);
      }
    }
  }
}

void CShapeGraph::QueryArcsInRing(CGrowArray<CShapeArcRef>& out, const CShapePoint& centre, double radius,
                                  double outerHalf, bool allSegments) {
  // Half the side of the square inscribed in the circle, about 70.7 for radius 100. Its corners
  // lie on the circle, so the inner box leaves out only points within the circle.
  const double inner = radius * kSqrtHalf;
  QueryArcsInBoxes(out, CShapePoint{centre.x - outerHalf, centre.y - outerHalf},
                   CShapePoint{centre.x + outerHalf, centre.y + outerHalf}, CShapePoint{centre.x - inner, centre.y - inner},
                   CShapePoint{centre.x + inner, centre.y + inner}, allSegments);
}

void CShapeGraph::QuerySegmentsInRing(CGrowArray<CShapeSegmentRef>& out, double innerHalf, double outerHalf,
                                      const CShapePoint& centre) {
  // One axis is enough: with innerHalf 10 about the origin, (3, 10) is far and (3, 9) is not.
  auto far = [&](const CShapePoint& p) {
    return std::fabs(p.x - centre.x) >= innerHalf || std::fabs(p.y - centre.y) >= innerHalf;
  };
  auto near = [&](const CShapePoint& p) {
    return std::fabs(p.x - centre.x) <= outerHalf && std::fabs(p.y - centre.y) <= outerHalf;
  };
  auto consider = [&](std::int64_t i) {
    const CShapeSegment& s = m_segments[i];
    // The flags are only read here; the query marks nothing, so repeating it returns the same
    // segments until they are changed elsewhere.
    if (s.visited != 0 || s.removed != 0) return;
    if (near(s.start) && near(s.end) && far(s.start) && far(s.end)) out.Append(CShapeSegmentRef{&m_segments, i});
  };
  if (m_segmentGridBuilt == 0) {
    for (std::int64_t i = 0; i < m_segments.GetSize(); ++i) consider(i);
    return;
  }
  const std::int64_t columns = m_grid.columns, rows = m_grid.rows;
  const std::int64_t x0 = std::max<std::int64_t>(0, QueryIndex(centre.x - outerHalf, m_grid.originX, columns));
  const std::int64_t x1 = std::min(columns - 1, QueryIndex(centre.x + outerHalf, m_grid.originX, columns));
  const std::int64_t y0 = std::max<std::int64_t>(0, QueryIndex(centre.y - outerHalf, m_grid.originY, rows));
  const std::int64_t y1 = std::min(rows - 1, QueryIndex(centre.y + outerHalf, m_grid.originY, rows));
  const std::int64_t ix0 = QueryIndex(centre.x - innerHalf, m_grid.originX, columns);
  const std::int64_t ix1 = QueryIndex(centre.x + innerHalf, m_grid.originX, columns);
  const std::int64_t iy0 = QueryIndex(centre.y - innerHalf, m_grid.originY, rows);
  const std::int64_t iy1 = QueryIndex(centre.y + innerHalf, m_grid.originY, rows);
  for (std::int64_t ix = x0; ix <= x1; ++ix) {
    for (std::int64_t iy = y0; iy <= y1; ++iy) {
      // Nothing is lost by skipping: a segment filed here starts closer than innerHalf to the
      // centre in both x and y, so the far test would reject it anyway.
      if (ix0 < ix && ix < ix1 && iy0 < iy && iy < iy1) continue;
      for (const CShapeSegmentRef& ref : m_segmentCells[iy * columns + ix]) consider(ref.index);
    }
  }
}
