// CChainMatcher: the nearest-chain-point search of one edge set. The straight segments of the
// set's chains are registered in a coarse grid of cells; a query collects the nearby segments
// whose sampled point lies within a radius and whose edge direction fits (its candidates), walks
// along each candidate's chain to the locally nearest point and keeps the best, optionally refined
// onto the adjacent piece of the chain. The same candidate search finds facing segments: nearly
// parallel, overlapping segments close by, such as the two sides of a thin stroke.
//
// The segments of a chain come from per-chain segment lists indexed by the chain's index (see
// CChainSegmentLists); they must outlive the matcher. Registered segments are never removed.
//
// Tolerances and radii are squared distances in the owner's coordinates. Polarity modes: 0 same
// direction only, 1 reverse only, 2 and 3 either. A query's direction code must already be in the
// owner's frame. A query outside the usable cells, without candidates or beyond its tolerance ends
// unmatched; nothing is reported.
//
// A matcher serves one thread at a time: every query writes its visited marks and candidate
// storage. The storage is sized once and only grows, so queries allocate nothing once warm.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "matching/chain_segment_lists.h"
#include "matching/edge_segment.h"
#include "foundation/array_2d.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "numerics/geometry.h"

class CEdgeChain;
class CEdgeSet;

// The nearest integer of v, halves away from zero, as std::round gives it, without the library
// call: for |v| below 2^52 the fraction v - trunc(v) is exact, so the comparison with one half
// decides as the rounding does. v must be a number whose integer part fits 64 bits.
inline std::int64_t NearestChainIndex(double v) noexcept {
  std::int64_t k = static_cast<std::int64_t>(v);
  const double fraction = v - static_cast<double>(k);
  if (fraction >= 0.5) {
    ++k;
  } else if (fraction <= -0.5) {
    --k;
  }
  return k;
}

// The polarity mode that takes either direction (the mode of a model whose polarity is not known).
inline constexpr std::int64_t kEitherPolarity = 3;

// One cell of the grid: a block of segment pointers (room for 4, or the count rounded up to a power
// of 2 beyond) and the number in use. The count is 32-bit, so that a crowded cell never loses one.
// The blocks are the matcher's (carved from its chunks), never freed one by one.
struct CSegmentCell {
  CEdgeSegment** segments = nullptr;
  std::uint32_t count = 0;
};

// One entry of a candidate list: the segment (null ends the list), the chain point the query was
// tested against and its squared distance from the query.
struct CSegmentCandidate {
  CEdgeSegment* segment = nullptr;
  std::int64_t index = 0;
  double distance = 0.0;
};

// One result of FindTwoNearestSegments: the segment, the walked chain index, the refined point
// and its squared distance.
struct CSegmentHit {
  CEdgeSegment* segment = nullptr;
  std::int64_t index = 0;
  CPoint2D point{0.0, 0.0};
  double distance = 0.0;
};

// One query of the batch searches: arrays of equal length, one element per query.
struct CMatchQueries {
  const double* x = nullptr;
  const double* y = nullptr;
  const std::uint8_t* active = nullptr;  // null: every query active
  const std::uint8_t* codes = nullptr;
  std::int64_t count = 0;
};

// The outputs of the batch searches, one element per query (x and y only for the refined form).
struct CMatchResults {
  CEdgeChain** chains = nullptr;
  std::int64_t* indices = nullptr;
  double* distances = nullptr;
  double* x = nullptr;
  double* y = nullptr;
};

// The pair and overlap lists of PairSegments, indexed by segment index, each null until a pair is
// found; the overlaps are percentages of the partner covered (see PairSegments).
struct CSegmentPairLists {
  std::vector<std::unique_ptr<CGrowArray<CEdgeSegment*>>> pairs;
  std::vector<std::unique_ptr<CGrowArray<std::int64_t>>> overlaps;
};

// The blocks of the cells' segment pointers, carved from chunks: a grid takes a few chunks where a
// block per cell would take thousands. The chunks are freed with the object.
struct CCellBlocks {
  CCellBlocks() = default;
  ~CCellBlocks();
  CCellBlocks(const CCellBlocks&) = delete;
  CCellBlocks& operator=(const CCellBlocks&) = delete;
  // Room for capacity segment pointers from the current chunk, or from a new one.
  CEdgeSegment** Take(std::uint32_t capacity);
  // Takes the other's chunks, after its own; the other's last chunk becomes the current one.
  void TakeOver(CCellBlocks& other);

  CEdgeSegment** first = nullptr;     // the first chunk (most grids need no other)
  CGrowArray<CEdgeSegment**> chunks;  // the chunks after it
  CEdgeSegment** current = nullptr;   // the chunk blocks are carved from
  std::int64_t used = 0;              // room used in it
  std::int64_t room = 0;
};

class CChainMatcher {
 public:
  // Entries of the candidate storage per query, and the candidates a query collects at most.
  static constexpr std::int64_t kCandidatesPerQuery = 32;
  static constexpr std::int64_t kMaxCandidates = 31;
  // Squared distance of a near hit, which ends a search at once.
  static constexpr double kNearHit = 1.0;

  // Builds the grid over the owner's box of edge points (bounds computed when not yet valid) and
  // registers the segments of every chain of the list. Without segment lists nothing is
  // registered until AddChains is given some.
  CChainMatcher(CEdgeSet* owner, const CGrowArray<CEdgeChain*>& chains, double cellSize,
                const CChainSegmentLists* segments = nullptr);
  // Frees the cell blocks.
  virtual ~CChainMatcher();
  CChainMatcher(const CChainMatcher&) = delete;
  CChainMatcher& operator=(const CChainMatcher&) = delete;

  // Registers the segments of each chain of the list (from the lists given, or the matcher's own
  // when null); the visited marks then cover every registered segment index, cleared.
  void AddChains(const CGrowArray<CEdgeChain*>& chains, const CChainSegmentLists* segments = nullptr);

  // Column and row of a point; false (cells outside the grid) when it lies outside the grid.
  bool CellOf(double x, double y, std::int64_t& column, std::int64_t& row) const noexcept;
  // Registers one segment in every cell of the digital line between the cells of its points at
  // start and at end.
  void InsertSegment(CEdgeSegment* segment);
  void InsertChainSegments(const CEdgeChain* chain);

  // The direction test at chain point k, then k - 1, then k + 1 (around a closed chain).
  bool IsDirectionCompatibleNear(const CEdgeChain& chain, std::int64_t k, std::int64_t code,
                                 std::int64_t polarityMode) const;

  // The candidate list of one query at the start of the candidate storage; answers its length.
  // A segment to skip is neither tested nor collected (the facing searches skip the query's own
  // segment, whose near hit would otherwise end every search at once).
  std::int64_t FindCandidateSegments(double x, double y, double squaredRadius, std::int64_t code,
                                     std::int64_t polarityMode, const CEdgeSegment* skip = nullptr);
  // One candidate list per query: query i's at entry 32 i; inactive queries get empty lists.
  void FindCandidateSegmentsBatch(const CMatchQueries& queries, double squaredRadius, std::int64_t polarityMode);
  // The candidate list of a query of the last batch (null-terminated).
  const CSegmentCandidate* CandidatesOf(std::int64_t query) const noexcept {
    return m_candidates.GetData() + query * kCandidatesPerQuery;
  }

  // The locally nearest point of the candidate's chain within the segment's outer range.
  void WalkToNearestPoint(double x, double y, const CSegmentCandidate& candidate, std::int64_t& index,
                          double& distance) const;

  // The nearest chain point: true when within the tolerance; the outputs hold the best found
  // either way (chain null when there was no candidate).
  bool FindNearestPoint(double x, double y, double tolerance, std::int64_t code, std::int64_t polarityMode,
                        CEdgeChain*& chain, std::int64_t& index, double& distance);
  // As FindNearestPoint, then the point refined onto an adjacent piece of the chain.
  bool FindNearestPointRefined(double x, double y, double tolerance, std::int64_t code, std::int64_t polarityMode,
                               CEdgeChain*& chain, std::int64_t& index, double& distance, CPoint2D& point);
  // Batch form of FindNearestPoint: a query has a chain exactly when its best lies within t.
  void FindNearestPoints(const CMatchQueries& queries, double tolerance, std::int64_t polarityMode,
                         const CMatchResults& results);
  // Batch form of FindNearestPointRefined (results.x and .y required; written for the queries
  // that keep a chain).
  void CollectCorrespondences(const CMatchQueries& queries, double tolerance, std::int64_t polarityMode,
                              const CMatchResults& results);
  // The two best segments of one query, refined, nearest first; answers how many are kept (0:
  // none within the tolerance).
  std::int64_t FindTwoNearestSegments(double x, double y, double tolerance, std::int64_t code,
                                      std::int64_t polarityMode, CSegmentHit hits[2]);

  // ---- Facing segments -------------------------------------------------------------------------

  // Whether A (at chain index ia) and B (at ib) face each other: sine of their angle at most the
  // maximum, and each given point projects into the other's inner chord.
  static bool AreSegmentsFacing(const CEdgeSegment& a, std::int64_t ia, const CEdgeSegment& b, std::int64_t ib,
                                double maxSine) noexcept;
  // The fraction of B covered by A's projection, with the two projected points on B.
  static double SegmentOverlap(const CEdgeSegment& a, const CEdgeSegment& b, CPoint2D& first,
                               CPoint2D& second) noexcept;
  // The nearest point on another segment that faces the query segment at the query index.
  bool MatchPointToChain(const CEdgeSegment& segment, std::int64_t index, double tolerance, std::int64_t polarityMode,
                         CEdgeSegment*& facing, std::int64_t& facingIndex);
  // For each segment of the list every facing segment, with the overlaps (appends only).
  void PairSegments(const CGrowArray<CEdgeSegment*>& segments, CSegmentPairLists& lists);

  // ---- Access ---------------------------------------------------------------------------------

  void SetDirectionTolerance(std::int64_t tolerance) noexcept { m_directionTolerance = tolerance; }
  std::int64_t GetDirectionTolerance() const noexcept { return m_directionTolerance; }
  std::int64_t GetCellSize() const noexcept { return m_cellSize; }
  std::int64_t GetRows() const noexcept { return m_rows; }
  std::int64_t GetColumns() const noexcept { return m_columns; }
  const CSegmentCell& Cell(std::int64_t row, std::int64_t column) const noexcept { return *m_cells.At(row, column); }
  // The segments of a chain as registered (null when the matcher has none for it).
  const CGrowArray<CEdgeSegment*>* SegmentsOf(const CEdgeChain* chain) const noexcept;
  // The segment of the chain whose inner range holds the index (a range whose start is not below
  // its end wraps), or null.
  CEdgeSegment* SegmentHolding(const CEdgeChain* chain, std::int64_t index) const noexcept;
  // Segments tested by the last single-point candidate search.
  std::int64_t GetVisitedCount() const noexcept { return m_visitedCount; }
  std::int64_t GetStorageSize() const noexcept { return m_candidates.GetSize(); }
  CEdgeSet* GetOwner() const noexcept { return m_owner; }

  std::int64_t ownerIndex = 0;  // written by the edge set (SetOwnerIndex)

 private:
  // Bands of a registration in parallel, at most.
  static constexpr std::int64_t kMaxRegistrationBands = 32;
  struct CRegistration;
  struct CRegistrationScratch;
  static CRegistrationScratch& RegistrationScratch();

  // The grid's mapping and cells (cleared unless the registration's bands clear them).
  void InitGrid(double cellSize, bool clearCells = true);
  void AddToCell(CCellBlocks& blocks, std::int64_t row, std::int64_t column, CEdgeSegment* segment);
  // The clamped end cells (column, row, column, row) of a segment that is registered; false for
  // one that is not (null, invalid, or without an index).
  bool SegmentEndCells(const CEdgeSegment* segment, std::int64_t ends[4]) const noexcept;
  // Counts the segments of the chains' lists into the calling thread's scratch and decides
  // whether their registration goes in bands (m_registrationBands).
  bool RegistrationInBandsWanted(const CGrowArray<CEdgeChain*>& chains);
  // The registration of the chains' segments in bands on the task library, bit for bit the
  // serial one (the cells' order included); false when it stays serial (the cells cleared then).
  bool RegisterInBands(const CGrowArray<CEdgeChain*>& chains);
  void RegistrationBand(CRegistration& task, std::int64_t round, std::int64_t band);
  void SizeVisitedMarks();
  // Room in the visited marks for every segment of the chains that InsertSegment registers, so
  // that registering them does not grow the marks one segment at a time.
  void ReserveVisitedMarks(const CGrowArray<CEdgeChain*>& chains);
  // The direction test of every code difference for a polarity mode at the current tolerance.
  void FillCompatibleCodes(std::int64_t polarityMode) const;
  void ClearVisited() noexcept;
  void MarkVisited(const CEdgeSegment* segment) noexcept;
  bool IsVisited(const CEdgeSegment* segment) const noexcept;
  // Tests one segment: its sampled point (the rounded projection of the query) and its squared
  // distance; true when within the radius and the direction fits.
  bool TestSegment(const CEdgeSegment& segment, double x, double y, double squaredRadius, std::int64_t code,
                   std::int64_t polarityMode, CSegmentCandidate& candidate) const;
  // The grid search of one query into list from count on; answers the new count; nearHit tells
  // whether the last appended candidate is a near hit.
  std::int64_t SearchCells(std::int64_t row, std::int64_t column, double x, double y, double squaredRadius,
                           std::int64_t code, std::int64_t polarityMode, CSegmentCandidate* list,
                           std::int64_t count, bool& nearHit);
  // Sorts the pointers to a list's candidates into the work array by distance (stable).
  void SortCandidates(CSegmentCandidate* list, std::int64_t count);
  // The sorted walk over the work array's candidates with the early stops; best and its chain
  // and index.
  void WalkSorted(double x, double y, std::int64_t count, double& best, CEdgeChain*& chain, std::int64_t& index) const;
  // The refinement of a found point k of chain onto an adjacent piece: the point and distance.
  static void RefinePoint(const CEdgeChain& chain, std::int64_t k, double x, double y, double walked,
                          CPoint2D& point, double& distance) noexcept;

  double m_scaleX = 0.0;
  double m_scaleY = 0.0;
  double m_offsetX = 0.0;
  double m_offsetY = 0.0;
  std::int64_t m_cellSize = 1;
  std::int64_t m_cellSizeCopy = 1;
  std::int64_t m_rows = 0;
  std::int64_t m_columns = 0;
  CArray2D<CSegmentCell> m_cells;
  CCellBlocks m_blocks;
  std::int64_t m_registrationBands = 0;                   // bands wanted by the construction
  CRegistrationScratch* m_registrationScratch = nullptr;  // the caller's, while bands run
  CEdgeSet* m_owner;                             // not owned
  std::int64_t m_directionTolerance = 32;
  // The direction test by code difference (query code subtracted, modulo 256) for the polarity
  // mode and tolerance it was filled for; refilled when either changes.
  mutable std::uint8_t m_compatibleCodes[256] = {};
  mutable std::int64_t m_compatibleMode = INT64_MIN;
  mutable std::int64_t m_compatibleTolerance = INT64_MIN;
  CGrowArray<std::uint8_t> m_visitedMarks;       // per segment index
  CGrowArray<std::int64_t> m_visitedList;
  std::int64_t m_visitedCount = 0;
  CGrowArray<CSegmentCandidate> m_candidates;
  CGrowArray<CSegmentCandidate*> m_work;
  const CChainSegmentLists* m_segments;          // not owned
  std::int64_t m_segmentSlots = 0;               // largest registered segment index + 1
};
