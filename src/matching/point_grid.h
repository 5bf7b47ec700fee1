// CPointGrid: the chain-end grid of the gap bridging. A uniform grid over the first and last
// integer points of the chains of a list, with cells at least as large as the link radius r, so
// that every partner within r of an end lies in the 3 x 3 cells around it. Each cell lists its
// ends (chain record, chain, point index, used flag) in the order they were entered; a list grows
// by 4 entries at a time. Ends of closed chains are never entered.
//
// The partner search reads the model source: its 16-bit gradient magnitude and its 8-bit
// direction codes (256 per turn, 0 east, 64 north, y down) at integer points, and its step word Y
// as the link mode (the direction test is skipped when it is 1). Pixels outside the source's size
// read as 0.
//
// Nothing is read outside a chain's points: chains without points are not entered, and an end of
// a chain with fewer than 2 points finds no partner. A row or column outside the table (an end
// entered after the build, beyond the bounds it measured) is clamped into it. A grid built over
// no ends has no cells and finds no partner.
//
// A grid serves one bridging call on one thread; it keeps pointers to the chains and records of
// the list it was built over, which must outlive it.
#pragma once

#include <cstdint>

#include "edges/chains/chain_list.h"
#include "foundation/array_2d.h"
#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "matching/model_source.h"

// An end of a chain, as the grid enters it.
struct CChainEnd {
  CChainList::Record* record = nullptr;  // the chain's record in its list
  CEdgeChain* chain = nullptr;
  std::int64_t pointIndex = 0;  // 0 for the first point, count - 1 for the last
  std::uint8_t used = 0;        // set by MarkUsed: the entry is no longer a candidate

  // The end of the chain of a record: its first point (index 0) or its last.
  static CChainEnd First(CChainList::Record* record);
  static CChainEnd Last(CChainList::Record* record);
};

class CPointGrid {
 public:
  // The cells grow by this many entries at a time.
  static constexpr std::int64_t kCellGrowStep = 4;

  CPointGrid() = default;
  // Constructs the grid and builds it over the list.
  CPointGrid(CChainList& chains, double radius);
  CPointGrid(const CPointGrid&) = delete;
  CPointGrid& operator=(const CPointGrid&) = delete;

  // Replaces the grid by one over the ends of the list: cell sizes from ceil(r) and the spread of
  // the ends, the origin at their smallest coordinates, one spare row and column on each side, and
  // both ends of every open chain entered in list order.
  void Build(CChainList& chains, double radius);
  // Enters an end of an open chain (with points) into its cell; ends of closed chains are ignored.
  void AddPoint(const CChainEnd& end);
  // Sets the used flag of the first entry of the end's cell with the same chain and point index
  // whose flag is still clear.
  void MarkUsed(const CChainEnd& end);
  // The partner for the end among the unused entries of the 3 x 3 cells around it: the one with
  // the strongest gradient magnitude at the midpoint of the two ends (the first of equals; a
  // magnitude of 0 is never chosen) among those that pass the distance, direction and polarity
  // tests. True, with the partner's entry copied into *partner, when there is one.
  bool FindLinkCandidate(const CModelSource& source, const CChainEnd& end, CChainEnd* partner) const;
  // On which side of the chain's direction at the end the gradient points: 1 or 2, or 3 for both
  // (the direction code measured at the end's points against the one its geometry expects). Side
  // 0 looks along the chain out of the end, side 1 into it. 3 for a chain with fewer than 2 points.
  static int EndPolarityClass(const CChainEnd& end, const CModelSource& source, int side);

  double GetRadius() const noexcept { return m_radius; }
  double GetRadiusSquared() const noexcept { return m_radiusSquared; }
  std::int64_t GetCellWidth() const noexcept { return m_cellWidth; }
  std::int64_t GetCellHeight() const noexcept { return m_cellHeight; }
  std::int64_t GetOriginX() const noexcept { return m_originX; }
  std::int64_t GetOriginY() const noexcept { return m_originY; }
  std::int64_t GetRows() const noexcept { return m_cells.GetRows(); }
  std::int64_t GetColumns() const noexcept { return m_cells.GetColumns(); }
  // The entries of a cell (row and column inside the table).
  const CGrowArray<CChainEnd>& GetCell(std::int64_t row, std::int64_t column) const {
    return *m_cells.At(row, column);
  }

 private:
  // The cell of a point, clamped into the table (the table must have cells).
  std::int64_t RowOf(std::int64_t y) const noexcept;
  std::int64_t ColumnOf(std::int64_t x) const noexcept;
  // Whether the entry passes the tests against the end (chain C, point p, count N, class c0).
  bool IsAcceptable(const CModelSource& source, const CChainEnd& end, int endClass, const CChainEnd& entry) const;

  double m_radius = 0.0;
  double m_radiusSquared = 0.0;
  std::int64_t m_cellWidth = 1;
  std::int64_t m_cellHeight = 1;
  std::int64_t m_originX = 0;
  std::int64_t m_originY = 0;
  CArray2D<CPooledArray<CChainEnd>> m_cells;  // blocks from the block pools
};
