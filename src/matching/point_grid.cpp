/*
 * Sorts the ends of open chains into a uniform grid and searches it for the end that best
 * continues a given one. Build measures the bounds of the ends, sizes the cells and fills them
 * through AddPoint; FindLinkCandidate then scans the neighbouring cells, filters entries with
 * IsAcceptable and ranks the rest by gradient magnitude. Entries hold pointers and point indices,
 * not coordinates, so MarkUsed must run while the end still has the point it was entered with. A
 * search marks nothing itself.
 */
#include "matching/point_grid.h"

#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
// The largest cell side and coordinate offset the grid works with; far beyond any image.
constexpr double kLargestCellSide = 4611686018427387904.0;  // 2^62
// Ends farther apart than this on an axis are never partners (their squared distance would not
// fit the arithmetic of the distance test).
constexpr std::int64_t kFarthestOffset = std::int64_t{1} << 30;
constexpr double kDiagonalStepLength = 1.41421;

// a - b, saturated at the ends of the 64-bit range.
std::int64_t SaturatingDifference(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t difference = 0;
  // Overflow needs operands of opposite sign, so a < b alone tells at which end the result
  // saturates.
  if (__builtin_sub_overflow(a, b, &difference)) return a < b ? kInt64Min : kInt64Max;
  return difference;
}

std::int64_t Clamp(std::int64_t v, std::int64_t low, std::int64_t high) noexcept {
  return v < low ? low : (v > high ? high : v);
}

std::int64_t Magnitude(std::int64_t v) noexcept { return v < 0 ? (v == kInt64Min ? kInt64Max : -v) : v; }

// ceil(v) as a cell side: at least 1, at most 2^62 (0 for not a number is raised to 1 as well).
std::int64_t CellSide(double v) noexcept {
  const double side = std::ceil(v);
  if (!(side >= 1.0)) return 1;
  // The cap comes before the cast because converting a double outside the 64-bit range is
  // undefined.
  if (side >= kLargestCellSide) return static_cast<std::int64_t>(kLargestCellSide);
  return static_cast<std::int64_t>(side);
}

// Row or column of a coordinate: (v - origin) / side + 1, clamped into 0 .. count - 1.
std::int64_t CellIndex(std::int64_t v, std::int64_t origin, std::int64_t side, std::int64_t count) noexcept {
  // Division truncates toward zero, so coordinates less than one side below the origin share cell
  // 1 with those just above it. With origin 100 and side 10, 95 gives 0 and cell 1, 115 gives cell
  // 2, and 85 gives -1 and cell 0.
  const std::int64_t quotient = SaturatingDifference(v, origin) / side;
  if (quotient < -1) return 0;
  if (quotient >= count - 1) return count - 1;
  return quotient + 1;
}

// Length of a single pixel step (dx, dy) by dx + dy: 1.41421 for -2, 0 and 2, 1.0 for -1 and 1.
// Sub-pixel chains round their positions, so steps of 2 in one coordinate occur; a step whose sum
// lies outside that range takes its Euclidean length.
double StepLength(double dx, double dy) noexcept {
  // Steps (1, 0) and (2, -1) both sum to 1 and count as 1.0, (1, 1) counts as 1.41421, and (2, 1)
  // sums to 3 and takes its true 2.236.
  const double sum = dx + dy;
  if (sum == -1.0 || sum == 1.0) return 1.0;
  if (sum == -2.0 || sum == 0.0 || sum == 2.0) return kDiagonalStepLength;
  return std::sqrt(dx * dx + dy * dy);
}

// Expected direction codes of a step (dx, dy), both in -2 .. 2; row dy, column dx.
constexpr std::uint8_t kExpectedCodes[5][5] = {
    {96, 80, 64, 48, 32},
    {112, 96, 64, 32, 16},
    {128, 128, 0, 0, 0},
    {142, 160, 192, 224, 240},
    {160, 176, 192, 208, 224},
};

// The point `steps` points inside the chain from the end.
const CChainIntPoint& Inner(const CEdgeChain& chain, std::int64_t endIndex, std::int64_t steps) noexcept {
  // Any index other than 0 is taken as the last point and counted backwards, so the chain must
  // have more than `steps` points.
  return chain.intPoints[endIndex == 0 ? steps : endIndex - steps];
}

// The source's value at a point, 0 outside its size.
bool InsideSource(const CModelSource& source, const CChainIntPoint& p) {
  // The pixel getters do no bounds check of their own, so every read in the grid goes through this
  // test first.
  return p.x >= 0 && p.y >= 0 && p.x < source.GetSizeX() && p.y < source.GetSizeY();
}

std::uint8_t CodeAt(const CModelSource& source, const CChainIntPoint& p) {
  return InsideSource(source, p) ? source.GetPixel8(p.x, p.y) : 0;
}

std::uint16_t MagnitudeAt(const CModelSource& source, const CChainIntPoint& p) {
  return InsideSource(source, p) ? source.GetPixel16(p.x, p.y) : 0;
}

// floor((a + b) / 2) without overflow.
std::int64_t Midpoint(std::int64_t a, std::int64_t b) noexcept { return (a >> 1) + (b >> 1) + (a & b & 1); }

bool IsClosed(const CEdgeChain& chain) noexcept { return chain.closed == 1; }

}  // namespace

CChainEnd CChainEnd::First(CChainList::Record* record) { return CChainEnd{record, &record->payload, 0, 0}; }

CChainEnd CChainEnd::Last(CChainList::Record* record) {
  // An empty chain yields index -1, which the range checks in AddPoint, MarkUsed and
  // FindLinkCandidate reject.
  return CChainEnd{record, &record->payload, record->payload.GetPointCount() - 1, 0};
}

CPointGrid::CPointGrid(CChainList& chains, double radius) { Build(chains, radius); }

void CPointGrid::Build(CChainList& chains, double radius) {
  std::int64_t minX = 2147483647;
  std::int64_t minY = 2147483647;
  std::int64_t maxX = -2147483648LL;
  std::int64_t maxY = -2147483648LL;
  bool anyEnd = false;
  // Closed chains count towards the bounds although AddPoint later refuses them; they can widen
  // the grid but never fill it.
  for (const CEdgeChain& chain : chains) {
    const std::int64_t n = chain.intPoints.GetSize();
    if (n < 1) continue;
    for (const CChainIntPoint& p : {chain.intPoints[0], chain.intPoints[n - 1]}) {
      if (!anyEnd || p.x < minX) minX = p.x;
      if (!anyEnd || p.y < minY) minY = p.y;
      if (!anyEnd || p.x > maxX) maxX = p.x;
      if (!anyEnd || p.y > maxY) maxY = p.y;
      anyEnd = true;
    }
  }
  m_radiusSquared = radius * radius;
  m_radius = radius;
  if (!anyEnd) {
    // No ends: no cells, so no partner can be found.
    m_cellWidth = CellSide(radius);
    m_cellHeight = m_cellWidth;
    m_originX = 0;
    m_originY = 0;
    m_cells.SetDimensions(0, 0, false);
    return;
  }
  // Aims at about eight cells per chain over the spread. With 200 chains the root is 40, so a
  // spread of 1000 gives cells of 25 and 40 columns before the spare ones. The count is at least 1
  // here, because an end was found.
  const double f = 1.0 / std::sqrt(4.0 * 2.0 * static_cast<double>(chains.GetCount()));
  // Unsigned subtraction gives the true distance even where the signed difference would overflow.
  const auto spreadX = static_cast<std::uint64_t>(maxX) - static_cast<std::uint64_t>(minX);
  const auto spreadY = static_cast<std::uint64_t>(maxY) - static_cast<std::uint64_t>(minY);
  const std::int64_t side = CellSide(radius);
  const std::int64_t spreadSideX = CellSide(static_cast<double>(spreadX) * f);
  const std::int64_t spreadSideY = CellSide(static_cast<double>(spreadY) * f);
  // The radius side is a lower bound: smaller cells would let a partner within the radius fall
  // outside the 3 x 3 search.
  m_cellWidth = side > spreadSideX ? side : spreadSideX;
  m_cellHeight = side > spreadSideY ? side : spreadSideY;
  m_originX = minX;
  m_originY = minY;
  const auto cellsOver = [](std::uint64_t spread, std::int64_t cell) {
    const auto c = static_cast<std::uint64_t>(cell);
    // Rounds the division up and adds three. A spread of 20 with cells of 10 gives 5 cells; the
    // largest coordinate lands in cell 3, which leaves cells 0 and 4 spare.
    return static_cast<std::int64_t>(spread / c + (spread % c != 0 ? 1 : 0)) + 3;
  };
  const std::int64_t columns = cellsOver(spreadX, m_cellWidth);
  const std::int64_t rows = cellsOver(spreadY, m_cellHeight);
  m_cells.SetDimensions(0, 0, false);
  m_cells.SetDimensions(rows, columns, false);
  for (CGrowArray<CChainEnd>& cell : m_cells) {
    cell.SetSize(0);
    cell.SetGrowStep(kCellGrowStep);
  }
  // Ends are entered in a second pass because a cell index depends on the final origin, cell sizes
  // and table dimensions. Records are walked rather than chains, since each entry keeps its record
  // pointer.
  for (CChainList::Record* record = chains.GetFirst(); record != chains.GetSentinel(); record = record->next) {
    if (record->payload.intPoints.GetSize() < 1) continue;
    AddPoint(CChainEnd::First(record));
    AddPoint(CChainEnd::Last(record));
  }
}

std::int64_t CPointGrid::RowOf(std::int64_t y) const noexcept {
  return CellIndex(y, m_originY, m_cellHeight, m_cells.GetRows());
}

std::int64_t CPointGrid::ColumnOf(std::int64_t x) const noexcept {
  return CellIndex(x, m_originX, m_cellWidth, m_cells.GetColumns());
}

void CPointGrid::AddPoint(const CChainEnd& end) {
  const CEdgeChain& chain = *end.chain;
  // A table without rows has no cell to clamp into, so it must be ruled out before RowOf and
  // ColumnOf are used.
  if (IsClosed(chain) || m_cells.GetRows() < 1) return;
  if (end.pointIndex < 0 || end.pointIndex >= chain.intPoints.GetSize()) return;
  const CChainIntPoint& p = chain.intPoints[end.pointIndex];
  CChainEnd entry = end;
  // The entry starts as a free candidate even if the end passed in carries a set flag.
  entry.used = 0;
  m_cells.At(RowOf(p.y), ColumnOf(p.x))->Append(entry);
}

void CPointGrid::MarkUsed(const CChainEnd& end) {
  const CEdgeChain& chain = *end.chain;
  if (m_cells.GetRows() < 1) return;
  if (end.pointIndex < 0 || end.pointIndex >= chain.intPoints.GetSize()) return;
  const CChainIntPoint& p = chain.intPoints[end.pointIndex];
  // The cell is recomputed from the point's present coordinates. If no entry matches, nothing
  // changes and the caller is not told.
  for (CChainEnd& entry : *m_cells.At(RowOf(p.y), ColumnOf(p.x))) {
    if (entry.used == 0 && entry.chain == end.chain && entry.pointIndex == end.pointIndex) {
      entry.used = 1;
      return;
    }
  }
}

int CPointGrid::EndPolarityClass(const CChainEnd& end, const CModelSource& source, int side) {
  const CEdgeChain& chain = *end.chain;
  const std::int64_t n = chain.intPoints.GetSize();
  const std::int64_t i = end.pointIndex;
  // Class 3 has both bits set, so an end whose direction cannot be measured is compatible with
  // either side.
  if (n < 2 || (i != 0 && i != n - 1)) return 3;
  const CChainIntPoint& p = chain.intPoints[i];
  std::int64_t deltaX = 0;
  std::int64_t deltaY = 0;
  int measured = 0;
  if (n == 2) {
    const CChainIntPoint& o = chain.intPoints[i == 0 ? 1 : 0];
    // A two-point chain has one step, doubled to match the two-step distance used for longer
    // chains: (1, -1) becomes (2, -2). Clamping before doubling prevents overflow.
    deltaX = 2 * Clamp(SaturatingDifference(p.x, o.x), -2, 2);
    deltaY = 2 * Clamp(SaturatingDifference(p.y, o.y), -2, 2);
    measured = (CodeAt(source, o) + CodeAt(source, p)) >> 1;
  } else {
    const CChainIntPoint& o1 = Inner(chain, i, 1);
    const CChainIntPoint& o2 = Inner(chain, i, 2);
    deltaX = SaturatingDifference(p.x, o2.x);
    deltaY = SaturatingDifference(p.y, o2.y);
    // The middle point weighs double: codes 60, 64 and 68 give (60 + 128 + 68) / 4 = 64.
    measured = (CodeAt(source, o2) + 2 * CodeAt(source, o1) + CodeAt(source, p)) >> 2;
  }
  // Side 1 reverses the step, so that both ends of a gap are judged in the same direction of
  // travel across it. The smallest 64-bit value has no negation and becomes the largest.
  if (side != 0) {
    deltaX = deltaX == kInt64Min ? kInt64Max : -deltaX;
    deltaY = deltaY == kInt64Min ? kInt64Max : -deltaY;
  }
  // Rounded sub-pixel positions can step by more than one pixel: the table's range bounds the step.
  deltaX = Clamp(deltaX, -2, 2);
  deltaY = Clamp(deltaY, -2, 2);
  // The table holds the code of the step itself: (1, 0) gives 0, (0, -1) gives 64 and (0, 1) gives
  // 192.
  const int expected = kExpectedCodes[deltaY + 2][deltaX + 2];
  const int d = expected - measured;
  // Equal or opposite codes favour neither side, hence 3. Otherwise the difference is taken modulo
  // 256 and its half turn selects the class: expected 0 against measured 64 gives -64, then 192,
  // then class 2; against measured 192 it gives 64 and class 1.
  if (d == 0 || d == 128 || d == -128) return 3;
  return d < 0 ? ((d + 256) >> 7) + 1 : (d >> 7) + 1;
}

bool CPointGrid::IsAcceptable(const CModelSource& source, const CChainEnd& end, int endClass,
                              const CChainEnd& entry) const {
  const CEdgeChain& chain = *end.chain;
  const CEdgeChain& other = *entry.chain;
  const std::int64_t n = chain.intPoints.GetSize();
  const std::int64_t otherCount = other.intPoints.GetSize();
  if (entry.chain == end.chain && entry.pointIndex == end.pointIndex) return false;
  // A chain may link to its own other end only when it has more than twice the radius in points,
  // so that short pieces do not close on themselves. With radius 3 it needs at least 7 points.
  if (entry.chain == end.chain && static_cast<double>(otherCount) <= 2.0 * m_radius) return false;
  // The direction test reads one point inside the other chain, so a single point cannot be a
  // partner.
  if (entry.chain != end.chain && otherCount < 2) return false;
  if (entry.pointIndex < 0 || entry.pointIndex >= otherCount) return false;

  const CChainIntPoint& p = chain.intPoints[end.pointIndex];
  const CChainIntPoint& q = other.intPoints[entry.pointIndex];
  const std::int64_t dx = SaturatingDifference(q.x, p.x);
  const std::int64_t dy = SaturatingDifference(q.y, p.y);
  const std::int64_t ax = Magnitude(dx);
  const std::int64_t ay = Magnitude(dy);
  // Offsets up to 2^30 keep the sum of squares at or below 2^61.
  if (ax > kFarthestOffset || ay > kFarthestOffset) return false;
  const std::int64_t d2 = dx * dx + dy * dy;
  const std::int64_t m = ax > ay ? ax : ay;
  const std::int64_t fewer = n < otherCount ? n : otherCount;
  // Offsets up to (2, 1) pass whatever the radius and the chain lengths. Wider gaps must also be
  // short against the shorter chain: an offset of (4, 3) has squared length 25, needs a radius of
  // at least 5, and needs 6 or more points in both chains.
  const bool close = d2 <= 5 || (static_cast<double>(d2) <= m_radiusSquared && m + 1 < fewer);
  if (!close) return false;

  if (source.stepY != 1) {
    // The direction leaving the chain at p against the direction entering the other at q.
    const CChainIntPoint& a = Inner(chain, end.pointIndex, 1);
    const CChainIntPoint& b = Inner(other, entry.pointIndex, 1);
    const auto ux = static_cast<double>(SaturatingDifference(p.x, a.x));
    const auto uy = static_cast<double>(SaturatingDifference(p.y, a.y));
    const auto wx = static_cast<double>(SaturatingDifference(b.x, q.x));
    const auto wy = static_cast<double>(SaturatingDifference(b.y, q.y));
    // Half the product of the lengths is the dot product at 60 degrees, so sharper turns are
    // refused. Step (1, 0) followed by (1, 1) gives 1 against 0.707 and passes; followed by (0, 1)
    // it gives 0 against 0.5 and fails.
    if (ux * wx + uy * wy < 0.5 * StepLength(ux, uy) * StepLength(wx, wy)) return false;
  }
  // The classes act as bit sets: 1 and 2 share no bit and are refused, while 3 matches either. The
  // end is classed looking outwards and the entry looking inwards.
  return (endClass & EndPolarityClass(entry, source, 1)) != 0;
}

bool CPointGrid::FindLinkCandidate(const CModelSource& source, const CChainEnd& end, CChainEnd* partner) const {
  const CEdgeChain& chain = *end.chain;
  const std::int64_t n = chain.intPoints.GetSize();
  if (IsClosed(chain) || n < 2 || m_cells.GetRows() < 1) return false;
  if (end.pointIndex < 0 || end.pointIndex >= n) return false;
  // The end's own class does not depend on the candidate, so it is computed once before the scan.
  const int endClass = EndPolarityClass(end, source, 0);
  const CChainIntPoint& p = chain.intPoints[end.pointIndex];
  const std::int64_t row = RowOf(p.y);
  const std::int64_t column = ColumnOf(p.x);
  const std::int64_t lastRow = m_cells.GetRows() - 1;
  const std::int64_t lastColumn = m_cells.GetColumns() - 1;
  std::uint16_t best = 0;
  bool found = false;
  // The loop limits cut the neighbourhood at the table's edges, so an end clamped into a border
  // cell is still searched without leaving the table.
  for (std::int64_t r = row > 0 ? row - 1 : 0; r <= (row < lastRow ? row + 1 : lastRow); ++r) {
    for (std::int64_t c = column > 0 ? column - 1 : 0; c <= (column < lastColumn ? column + 1 : lastColumn); ++c) {
      for (const CChainEnd& entry : *m_cells.At(r, c)) {
        if (entry.used != 0 || !IsAcceptable(source, end, endClass, entry)) continue;
        const CChainIntPoint& q = entry.chain->intPoints[entry.pointIndex];
        const std::uint16_t strength = MagnitudeAt(source, CChainIntPoint{Midpoint(p.x, q.x), Midpoint(p.y, q.y)});
        if (strength > best) {
          // The copied entry stays a candidate in the grid until MarkUsed is called for it. When
          // nothing qualifies, *partner keeps its previous content.
          best = strength;
          *partner = entry;
          found = true;
        }
      }
    }
  }
  return found;
}
