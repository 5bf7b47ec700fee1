// Overlap removal of drawing chains on a grid of sample cells.
#include "models/chain_overlap.h"

#include <limits>
#include <unordered_set>

#include "foundation/array_2d.h"
#include "matching/model_source.h"

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// The cells of min..max with a margin of one cell on each side, saturated (0 when max < min).
std::int64_t CellSpan(std::int64_t min, std::int64_t max) noexcept {
  if (max < min) return 0;
  const std::uint64_t difference = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
  if (difference > static_cast<std::uint64_t>(kInt64Max - 3)) return kInt64Max;
  return static_cast<std::int64_t>(difference) + 3;
}

std::int64_t Clamp(std::int64_t v, std::int64_t low, std::int64_t high) noexcept {
  return v < low ? low : (v > high ? high : v);
}

// A cell of the grid, by column (x) and row (y).
struct CCell {
  std::int64_t i;
  std::int64_t j;
};

// Which cells a run has taken: one byte per cell of the drawing's box (entry (i, j) at offset
// i x H + j), or, for a box too large for that, the set of the taken cells.
class COccupancyGrid {
 public:
  // The box of the scaled coordinates minX..maxX, minY..maxY over every point (at least one).
  COccupancyGrid(double factor, std::int64_t minX, std::int64_t maxX, std::int64_t minY, std::int64_t maxY,
                 std::int64_t denseCellLimit)
      : m_factor(factor),
        m_offsetX(static_cast<double>(minX == kInt64Min ? minX : minX - 1)),
        m_offsetY(static_cast<double>(minY == kInt64Min ? minY : minY - 1)),
        m_width(CellSpan(minX, maxX)),
        m_height(CellSpan(minY, maxY)) {
    m_dense = m_width > 0 && m_height > 0 && m_width <= kInt64Max / m_height &&
              m_width * m_height <= denseCellLimit;
    if (m_dense) {
      m_cells.SetDimensions(m_width, m_height, false);
      m_cells.Fill(0);
    }
  }

  // The point's entry: the offset is taken off before rounding. Rounding errors of huge
  // coordinates cannot leave the grid.
  CCell CellOf(const CPoint2D& p) const noexcept {
    return CCell{Clamp(RoundHalfAway(m_factor * p.x - m_offsetX), 0, m_width - 1),
                 Clamp(RoundHalfAway(m_factor * p.y - m_offsetY), 0, m_height - 1)};
  }
  bool IsTaken(const CCell& cell) const {
    if (m_dense) return *m_cells.At(cell.i, cell.j) != 0;
    return m_taken.count(cell) != 0;
  }
  void Take(const CCell& cell) {
    if (m_dense) {
      *m_cells.At(cell.i, cell.j) = 1;
    } else {
      m_taken.insert(cell);
    }
  }

 private:
  struct CCellHash {
    std::size_t operator()(const CCell& cell) const noexcept {
      std::uint64_t h = static_cast<std::uint64_t>(cell.i) * 0x9e3779b97f4a7c15u;
      h ^= static_cast<std::uint64_t>(cell.j) + 0x7f4a7c159e3779b9u + (h << 6) + (h >> 2);
      return static_cast<std::size_t>(h);
    }
  };
  struct CCellEqual {
    bool operator()(const CCell& a, const CCell& b) const noexcept { return a.i == b.i && a.j == b.j; }
  };

  double m_factor;
  double m_offsetX;
  double m_offsetY;
  std::int64_t m_width;
  std::int64_t m_height;
  bool m_dense = false;
  CArray2D<std::uint8_t> m_cells;
  std::unordered_set<CCell, CCellHash, CCellEqual> m_taken;
};

// The scaled coordinates of a point, rounded without offset.
struct CScaledPoint {
  std::int64_t x;
  std::int64_t y;
  bool operator==(const CScaledPoint&) const noexcept = default;
};

CScaledPoint Scaled(const CPoint2D& p, double factor) noexcept {
  return CScaledPoint{RoundHalfAway(factor * p.x), RoundHalfAway(factor * p.y)};
}

// The indices of the points of a chain that stay: no point in the cell of the point kept before
// it, and, for a closed chain, no trailing point in the cell of point 0.
void KeptPoints(const CEdgeChain& chain, double factor, CGrowArray<std::int64_t>& kept) {
  kept.SetSize(0, true, false);
  const std::int64_t n = chain.points.GetSize();
  CScaledPoint last = Scaled(chain.points[0], factor);
  kept.Append(0);
  for (std::int64_t i = 1; i < n; ++i) {
    const CScaledPoint here = Scaled(chain.points[i], factor);
    if (here == last) continue;
    kept.Append(i);
    last = here;
  }
  if (chain.closed != 1) return;
  const CScaledPoint first = Scaled(chain.points[0], factor);
  while (kept.GetSize() > 1 && Scaled(chain.points[kept[kept.GetSize() - 1]], factor) == first) {
    kept.RemoveTail(1);
  }
}

// Copies the kept points first..last of the chain (each array as far as the chain holds it).
template <typename T>
void CopyKept(const CGrowArray<T>& from, const CGrowArray<std::int64_t>& kept, std::int64_t first,
              std::int64_t last, CGrowArray<T>& to) {
  to.SetCapacity(last - first + 1, false);
  to.SetSize(0, true, false);
  for (std::int64_t k = first; k <= last; ++k) {
    if (kept[k] < from.GetSize()) to.Append(from[kept[k]]);
  }
}

// Cuts the chain at record into its runs of free cells, each inserted before the record.
void CutIntoRuns(CChainList& chains, CChainList::Record* record, const CGrowArray<std::int64_t>& kept,
                 COccupancyGrid& grid) {
  const CEdgeChain& chain = record->payload;
  const std::int64_t m = kept.GetSize();
  auto cell = [&](std::int64_t k) { return grid.CellOf(chain.points[kept[k]]); };
  std::int64_t s = 0;
  while (s < m - 1) {
    while (s < m - 1 && grid.IsTaken(cell(s))) ++s;
    std::int64_t e = s;
    while (e < m - 1 && !grid.IsTaken(cell(e + 1))) {
      ++e;
      grid.Take(cell(e));
    }
    if (e > s) {
      grid.Take(cell(s));
      CEdgeChain& run = chains.InsertBefore(record);
      CopyKept(chain.points, kept, s, e, run.points);
      CopyKept(chain.intPoints, kept, s, e, run.intPoints);
      CopyKept(chain.magnitudes, kept, s, e, run.magnitudes);
      CopyKept(chain.directionCodes, kept, s, e, run.directionCodes);
      const bool whole = s == 0 && e == m - 1;
      run.closed = whole && chain.closed == 1 ? 1 : 0;
      run.closedFixed = 1;
    }
    s = e + 1;
  }
}

}  // namespace

void RemoveChainOverlaps(CChainList& chains, double gridFactor, std::int64_t denseCellLimit) {
  if (chains.IsEmpty()) return;
  const double firstNominalScale = chains.GetFirst()->payload.nominalScale;

  std::int64_t minX = 0x7fffffff;
  std::int64_t minY = 0x7fffffff;
  std::int64_t maxX = -0x80000000LL;
  std::int64_t maxY = -0x80000000LL;
  bool anyPoint = false;
  for (const CEdgeChain& chain : chains) {
    for (const CPoint2D& p : chain.points) {
      const CScaledPoint q = Scaled(p, gridFactor);
      if (q.x < minX) minX = q.x;
      if (q.x > maxX) maxX = q.x;
      if (q.y < minY) minY = q.y;
      if (q.y > maxY) maxY = q.y;
      anyPoint = true;
    }
  }

  if (anyPoint) {
    COccupancyGrid grid(gridFactor, minX, maxX, minY, maxY, denseCellLimit);
    CGrowArray<std::int64_t> kept;
    CChainList::Record* record = chains.GetFirst();
    while (record != chains.GetSentinel()) {
      CChainList::Record* const next = record->next;
      if (record->payload.points.GetSize() > 0) {
        KeptPoints(record->payload, gridFactor, kept);
        CutIntoRuns(chains, record, kept, grid);
      }
      chains.Remove(record);
      record = next;
    }
  } else {
    // Only chains without points: none gives a run.
    chains.Clear();
  }

  std::int64_t index = 0;
  for (CEdgeChain& chain : chains) {
    chain.chainIndex = index++;
    chain.nominalScale = firstNominalScale;
  }
}
