/*
 * Sorts the segments of edge chains into a uniform grid over the edge set's bounds and answers
 * nearest-point queries from it. Construction lays out the grid, registers the segments serially
 * or in bands, and sizes the visited marks last. A query tests the segments of nine cells with a
 * rough projection, sorts the survivors, walks each along its chain to a local minimum and, where
 * asked, refines the result between chain points. Distances and tolerances are squared. Searches
 * share the candidate storage, the sorted pointers and the visited marks, so a new search
 * overwrites the previous one's results.
 */
#include "matching/chain_matcher.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "edges/chains/edge_chain.h"
#include "matching/edge_set.h"
#include "matching/chain_segmenter.h"
#include "matching/edge_direction.h"
#include "foundation/band_runner.h"
#include "foundation/multi_processing_scope.h"

namespace {

// The start value of the sorted walks' best distance.
constexpr double kNoDistance = 2147483647.0;
// Margins of the grid mapping, relative to the box and the cell count.
constexpr double kGridMargin = 1e-9;
// The line-distance rule of the sorted walk: beyond this distance from a walked segment's line
// the remaining candidates are skipped once the best is nearer than that line allows.
constexpr double kLineSlack = 3.0;
// Cells kept around the box on every side, so that each point of it has a full ring of
// neighbours; queries in the outermost ring find nothing.
constexpr std::int64_t kRing = 2;
// Cell-block growth: the first block's room (and the grow step of the pair lists).
constexpr std::uint32_t kCellBlock = 4;
// Segment pointers in a chunk of cell blocks.
constexpr std::int64_t kCellChunk = 8192;
// Candidate storage after construction, its grow step and the work array's capacity.
constexpr std::int64_t kInitialStorage = 16384;
constexpr std::int64_t kStorageGrowStep = 4096;
// The facing searches: the largest sine between facing segments, and the squared radius of the
// segment pairing.
constexpr double kFacingSine = 0.1;
// Compared with squared distances, so it admits points up to about 6.3 units apart.
constexpr double kPairRadius = 40.0;

// Direction codes per turn.
constexpr std::int64_t kCodesPerTurn = 256;

// The nine cells of a search, as (row, column) offsets.
constexpr std::int64_t kNeighbourCells[9][2] = {{0, 0},  {0, -1}, {-1, 0}, {1, 0},  {0, 1},
                                                 {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

// Leaves the root out; whatever is compared with the result must be squared as well.
double SquaredDistance(double x, double y, const CPoint2D& p) noexcept {
  const double dx = x - p.x;
  const double dy = y - p.y;
  return dx * dx + dy * dy;
}

// The value 1 alone means closed; with another value the neighbour searches stop at the chain's
// ends.
bool IsClosed(const CEdgeChain& chain) noexcept { return chain.closed == 1; }

// A grid coordinate of a double: -1 below the grid, limit above it (also for not a number).
std::int64_t GridCoordinate(double v, std::int64_t limit) noexcept {
  // Written as a negated comparison so that a value that is not a number also leaves here, before
  // the cast, whose result would be undefined for it.
  if (!(v < static_cast<double>(limit))) return limit;
  // Must come before the cast, which truncates toward zero and would put -0.5 into cell 0.
  if (v < 0.0) return -1;
  return static_cast<std::int64_t>(v);
}

// The early stop of the sorted walks after a candidate: a near hit, or a query so far from the
// line of the segment just walked (beyond its max distance) that no later candidate can be nearer.
bool IsWalkDone(const CEdgeSegment& s, double x, double y, double best) noexcept {
  // A near hit ends the walk whatever candidates remain.
  if (best <= CChainMatcher::kNearHit) return true;
  const double line = std::fabs(s.lineA * x + s.lineB * y + s.lineC);
  const double reach = line - (s.maxDistance + kLineSlack);
  // The best distance is squared, so the reach is squared too. With a line distance of 10 and a
  // maximum distance of 1, the reach is 10 - (1 + 3) = 6, and the walk stops once the best is
  // below 36.
  return line > kLineSlack && best < reach * reach;
}

// Checks the ranges but not the order of start and end, because a segment of a closed chain may
// run past the last point and have its start behind its end. Code that reads the chain's points at
// a segment's ends relies on this test.
bool ValidSegment(const CEdgeSegment& s) noexcept {
  if (s.chain == nullptr) return false;
  const std::int64_t n = s.chain->GetPointCount();
  return n > 0 && s.start >= 0 && s.start < n && s.end >= 0 && s.end < n;
}

}  // namespace

// ---- Construction and registration ------------------------------------------------------------

namespace {

// Registrations in bands: from kMinSegmentsInBands segments on, one band a kSegmentsPerBand, at
// most kMaxRegistrationBands. Measured with bench_find_timeline on all 15 threads (Release, load
// 5-7), the stage's time on the calling thread a find, serial against banded: 1024 x 1024 (2,549
// segments) 0.59-0.70 ms serial; 1024, 512, 256, 160 segments a band 0.54-0.60, 0.45, 0.39-0.40,
// 0.36-0.39 ms; 640 x 640 (950 segments) 0.27-0.32 against 0.26 ms; 400 x 400 (333 segments, two
// bands) 0.09-0.10 against 0.11-0.12 ms.
constexpr std::int64_t kMinSegmentsInBands = 768;
// The division rounds down: the smallest banded total, 768, asks for 4 bands, and 2,549 segments
// ask for 15 before the cap applies.
constexpr std::int64_t kSegmentsPerBand = 160;

// The cells of the digital line from (c0, r0) to (c1, r1), in order: visit(row, column).
template <typename Visit>
inline void ForEachLineCell(const std::int64_t ends[4], Visit&& visit) {
  // The ends come as column, row, column, row, whereas the visitor receives the row first.
  const std::int64_t c0 = ends[0];
  const std::int64_t r0 = ends[1];
  const std::int64_t c1 = ends[2];
  const std::int64_t r1 = ends[3];
  const std::int64_t dc = std::llabs(c1 - c0);
  const std::int64_t dr = std::llabs(r1 - r0);
  const std::int64_t sc = c1 >= c0 ? 1 : -1;
  const std::int64_t sr = r1 >= r0 ? 1 : -1;
  std::int64_t c = c0;
  std::int64_t r = r0;
  // Steps along the longer axis, so a cell is visited once and both end cells are included; equal
  // ends give a single visit. From column 0, row 0 to column 4, row 2 the error starts at 0, and
  // the (row, column) cells are (0,0), (0,1), (1,2), (1,3), (2,4).
  if (dc >= dr) {
    std::int64_t error = 2 * dr - dc;
    for (std::int64_t i = 0; i <= dc; ++i) {
      visit(r, c);
      if (error > 0) {
        r += sr;
        error -= 2 * dc;
      }
      error += 2 * dr;
      c += sc;
    }
  } else {
    // The same walk with the axes exchanged: the row moves at each step and the column follows
    // when the error turns positive.
    std::int64_t error = 2 * dc - dr;
    for (std::int64_t i = 0; i <= dr; ++i) {
      visit(r, c);
      if (error > 0) {
        c += sc;
        error -= 2 * dr;
      }
      error += 2 * dc;
      r += sr;
    }
  }
}

// One segment of a registration in bands: its end cells (column, row, column, row), null when it
// is not registered.
struct CSegmentEnds {
  // Has no initial value: round 0 writes it for its position before round 1 reads it. The end
  // cells mean something only when it is not null.
  CEdgeSegment* segment;
  std::int64_t ends[4];
};

}  // namespace

// The work arrays of registrations in bands, kept per calling thread from one matcher to the next.
struct CChainMatcher::CRegistrationScratch {
  CGrowArray<std::int64_t> starts;  // per chain, the position of its first segment; the total last
  // One entry per segment position, counted through the chains in order; starts translates between
  // a chain and its positions.
  CGrowArray<CSegmentEnds> segments;
};

// Gives a different instance on each thread. Bands therefore reach the calling thread's arrays
// through m_registrationScratch and must not call this themselves.
CChainMatcher::CRegistrationScratch& CChainMatcher::RegistrationScratch() {
  thread_local CRegistrationScratch scratch;
  return scratch;
}

// A set emptied by TakeOver holds a null first chunk and an empty list, so a chunk that changed
// hands is not freed twice.
CCellBlocks::~CCellBlocks() {
  delete[] first;
  for (CEdgeSegment** chunk : chunks) delete[] chunk;
}

// Hands out consecutive stretches of the current chunk, uninitialised. Blocks are not returned
// singly: they live until the set is destroyed, and chunks do not move, so cell pointers stay
// valid. With 8190 of 8192 slots used, a request for 4 opens a new chunk and leaves the last two
// slots unused; a request above 8192 gets a chunk of its own size.
CEdgeSegment** CCellBlocks::Take(std::uint32_t capacity) {
  if (current == nullptr || used + capacity > room) {
    const std::int64_t size = std::max<std::int64_t>(kCellChunk, capacity);
    CEdgeSegment** chunk = new CEdgeSegment*[static_cast<std::size_t>(size)];
    if (first == nullptr) {
      first = chunk;
    } else {
      // Until the list holds the chunk nothing else owns it, so a failing append has to free it
      // here.
      try {
        chunks.Append(chunk);
      } catch (...) {
        delete[] chunk;
        throw;
      }
    }
    // Changed after ownership is settled: if the allocation or the append throws, the previous
    // chunk is still current and usable.
    current = chunk;
    room = size;
    used = 0;
  }
  CEdgeSegment** block = current + used;
  used += capacity;
  return block;
}

// Moves ownership of the chunks without copying their contents, so cells that point into them need
// no update. Later Takes continue in the other set's current chunk; what was left of this set's
// own stays unused.
void CCellBlocks::TakeOver(CCellBlocks& other) {
  if (other.first == nullptr) return;
  // One for the other set's first chunk, which is held outside its list. It needs no list room
  // when it becomes this set's first.
  const std::int64_t more = 1 + other.chunks.GetSize();
  if (first == nullptr) {
    first = other.first;
    chunks.Reserve(chunks.GetSize() + more - 1);
  } else {
    chunks.Reserve(chunks.GetSize() + more);
    chunks.Append(other.first);
  }
  for (CEdgeSegment** chunk : other.chunks) chunks.Append(chunk);
  // From here the other set must let go of everything, or its destructor would free chunks that
  // cells still point into.
  other.first = nullptr;
  other.chunks.SetSize(0);
  current = other.current;
  used = other.used;
  room = other.room;
  other.current = nullptr;
  other.used = other.room = 0;
}

// The owner is dereferenced while the grid is laid out and must not be null. The segment lists may
// be null, which registers nothing; otherwise the caller has to keep them alive, as later lookups
// read them through the stored pointer.
CChainMatcher::CChainMatcher(CEdgeSet* owner, const CGrowArray<CEdgeChain*>& chains, double cellSize,
                             const CChainSegmentLists* segments)
    : m_owner(owner), m_segments(segments) {
  m_candidates.SetGrowStep(kStorageGrowStep);
  m_candidates.SetSize(kInitialStorage);
  m_work.Reserve(kCandidatesPerQuery);
  // The decision about bands comes first, because it tells whether the cells are cleared here or
  // by the bands, and it leaves the start positions that RegisterInBands reads.
  InitGrid(cellSize, !RegistrationInBandsWanted(chains));
  if (!RegisterInBands(chains)) {
    // Makes room for the marks up front; InsertSegment otherwise extends them whenever a larger
    // segment index turns up.
    ReserveVisitedMarks(chains);
    for (const CEdgeChain* chain : chains) InsertChainSegments(chain);
  }
  // Needs the final slot count, so it follows both ways of registering.
  SizeVisitedMarks();
}

CChainMatcher::~CChainMatcher() = default;

// Turns the list sizes into running start positions: lists of 3, 0 and 5 segments give 0, 3, 3, 8.
// A chain without a list counts as empty. Below the minimum the band count stays 0, which makes
// RegisterInBands decline.
bool CChainMatcher::RegistrationInBandsWanted(const CGrowArray<CEdgeChain*>& chains) {
  CRegistrationScratch& scratch = RegistrationScratch();
  scratch.starts.SetSize(0, true, false);
  m_registrationBands = 0;
  if (m_segments == nullptr) return false;
  const std::int64_t n = chains.GetSize();
  scratch.starts.SetSize(n + 1, true, false);
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    scratch.starts[i] = total;
    const CGrowArray<CEdgeSegment*>* list = SegmentsOf(chains[i]);
    if (list != nullptr) total += list->GetSize();
  }
  scratch.starts[n] = total;
  if (total < kMinSegmentsInBands) return false;
  std::int64_t wanted = total / kSegmentsPerBand;
  if (wanted > kMaxRegistrationBands) wanted = kMaxRegistrationBands;
  m_registrationBands = wanted;
  return true;
}

// Round 0: band b takes the segment positions [b S / bands, (b + 1) S / bands) and finds each
// segment's end cells and the largest index registered. Round 1: band b takes the grid rows
// [b R / bands, (b + 1) R / bands), clears their cells, then walks every segment in order and adds
// it to the cells of its line within those rows, from blocks of its own. Each cell thus gets its
// segments in the order of the serial registration.
struct CChainMatcher::CRegistration {
  const CGrowArray<CEdgeChain*>* chains = nullptr;
  std::int64_t total = 0;
  std::int64_t bands = 0;
  std::int64_t slots[kMaxRegistrationBands] = {};
  CCellBlocks blocks[kMaxRegistrationBands];
  std::exception_ptr errors[kMaxRegistrationBands];
};

// Runs at the same time as other bands, so it writes nothing they write: its own stretch of
// segment entries in round 0, its own rows and blocks in round 1, and its own elements of the
// task's arrays.
void CChainMatcher::RegistrationBand(CRegistration& task, std::int64_t round, std::int64_t band) {
  try {
    CRegistrationScratch& scratch = *m_registrationScratch;
    if (round == 0) {
      // Neighbouring bands compute the same boundary, so no position is lost or taken twice. With
      // 1000 positions and 6 bands, band 1 takes 166 to 332 and band 2 starts at 333.
      const std::int64_t first = task.total * band / task.bands;
      const std::int64_t last = task.total * (band + 1) / task.bands;
      if (first >= last) return;
      // The search passes over empty chains. With starts 0, 3, 3 and a total of 8, position 3
      // gives chain 2, not the empty chain 1 that shares its start.
      const std::int64_t* starts = scratch.starts.GetData();
      const std::int64_t n = task.chains->GetSize();
      // The chain that holds position first: the last whose start is not beyond it.
      std::int64_t c = std::upper_bound(starts, starts + n, first) - starts - 1;
      std::int64_t slots = 0;
      for (std::int64_t p = first; p < last; ++c) {
        const CGrowArray<CEdgeSegment*>* list = SegmentsOf((*task.chains)[c]);
        if (list == nullptr) continue;
        // The offset is nonzero only in the first chain, when the band begins in the middle of its
        // list; for later chains the position equals the chain's start.
        for (std::int64_t k = p - starts[c]; k < list->GetSize() && p < last; ++k, ++p) {
          CSegmentEnds& out = scratch.segments[p];
          out.segment = (*list)[k];
          if (!SegmentEndCells(out.segment, out.ends)) {
            // The position is kept but marked, so that round 1 passes over it and the positions of
            // the others do not shift.
            out.segment = nullptr;
          } else if (out.segment->index >= slots) {
            slots = out.segment->index + 1;
          }
        }
      }
      task.slots[band] = slots;
      return;
    }
    const std::int64_t rowBegin = m_rows * band / task.bands;
    const std::int64_t rowEnd = m_rows * (band + 1) / task.bands;
    if (rowBegin >= rowEnd) return;
    // Has to happen before this band adds anything: InitGrid left the cells unfilled, and
    // AddToCell decides from the count whether a block exists.
    std::fill(m_cells.At(rowBegin, 0), m_cells.At(rowEnd - 1, 0) + m_columns, CSegmentCell{});
    CCellBlocks& blocks = task.blocks[band];
    const CSegmentEnds* segments = scratch.segments.GetData();
    // All bands read the whole list and filter by rows, which needs no locks and keeps the
    // segments of a cell in registration order.
    for (std::int64_t p = 0; p < task.total; ++p) {
      const CSegmentEnds& s = segments[p];
      if (s.segment == nullptr) continue;
      const std::int64_t low = std::min(s.ends[1], s.ends[3]);
      const std::int64_t high = std::max(s.ends[1], s.ends[3]);
      if (high < rowBegin || low >= rowEnd) continue;
      // The line is walked from its real end even when it starts outside the band's rows. Starting
      // at the band's edge would lose the error term and could choose other cells than the serial
      // registration.
      ForEachLineCell(s.ends, [&](std::int64_t r, std::int64_t column) {
        if (r >= rowBegin && r < rowEnd) AddToCell(blocks, r, column, s.segment);
      });
    }
  } catch (...) {
    // An exception must not leave the band; RegisterInBands rethrows it on the calling thread.
    task.errors[band] = std::current_exception();
  }
}

// Answers false when the caller still has to register the segments serially. On true they are in
// the cells, and the chunks of the bands belong to the matcher.
bool CChainMatcher::RegisterInBands(const CGrowArray<CEdgeChain*>& chains) {
  if (m_registrationBands < 2) return false;
  CRegistrationScratch& scratch = RegistrationScratch();
  const std::int64_t total = scratch.starts[chains.GetSize()];
  CMultiProcessingScope multiProcessing;
  CBandRunner<CRegistration> runner(CRefusedSubmission::kRunBandsHere);
  // The runner's answer, not the wanted number, divides the work, since both rounds compute their
  // ranges from it.
  const std::int64_t bands = runner.Start(m_registrationBands);
  if (bands < 1) {
    // The cells were left for the bands to clear.
    m_cells.Fill(CSegmentCell{});
    return false;
  }
  // Sized before the bands start, because they write into it concurrently and it must not move
  // then.
  scratch.segments.SetSize(total, true, false);
  m_registrationScratch = &scratch;
  CRegistration task;
  task.chains = &chains;
  task.total = total;
  task.bands = bands;
  const auto body = [this](CRegistration& t, std::int64_t round, std::int64_t band) { RegistrationBand(t, round, band); };
  // Round 1 reads the segment entries of all bands, so it depends on round 0 having ended
  // everywhere.
  runner.RunRounds(2, body, task);
  m_registrationScratch = nullptr;
  // Thrown before the chunks change hands. The exception leaves the constructor, so cells that
  // point into the task's blocks are not read again.
  for (std::int64_t b = 0; b < bands; ++b) {
    if (task.errors[b]) std::rethrow_exception(task.errors[b]);
  }
  std::int64_t chunkCount = m_blocks.chunks.GetSize();
  for (std::int64_t b = 0; b < bands; ++b) {
    chunkCount += (task.blocks[b].first != nullptr ? 1 : 0) + task.blocks[b].chunks.GetSize();
  }
  // The first band's first chunk becomes the matcher's first when it has none.
  if (m_blocks.first == nullptr && chunkCount > m_blocks.chunks.GetSize()) --chunkCount;
  // Room for all chunks is made at once, so that the transfers below need no further list storage.
  m_blocks.chunks.Reserve(chunkCount);
  std::int64_t slots = m_segmentSlots;
  for (std::int64_t b = 0; b < bands; ++b) {
    // The slot count is one more than the largest registered index, so the bands' values combine
    // by taking the largest.
    if (task.slots[b] > slots) slots = task.slots[b];
    m_blocks.TakeOver(task.blocks[b]);
  }
  m_segmentSlots = slots;
  m_visitedMarks.Reserve(slots);
  return true;
}

// Fixes the mapping from coordinates to cells for the life of the grid. Bounds are computed when
// the owner has none yet; one unit is added on each side so that the outermost points do not lie
// on the edge of the mapped box.
void CChainMatcher::InitGrid(double cellSize, bool clearCells) {
  if (!m_owner->boundsValid) m_owner->ComputeBounds(m_owner->allChains);
  const double x0 = m_owner->minX - 1.0;
  const double x1 = m_owner->maxX + 1.0;
  const double y0 = m_owner->minY - 1.0;
  const double y1 = m_owner->maxY + 1.0;
  double c = std::ceil(cellSize);
  // Also catches a size that is not a number. The size ends up a whole number from 1 to 1e9; 7.2
  // becomes 8.
  if (!(c >= 1.0)) c = 1.0;
  m_cellSize = m_cellSizeCopy = static_cast<std::int64_t>(c < 1e9 ? c : 1e9);
  const auto cells = [&](double extent) {
    // For an extent of 100 and a cell size of 8 this gives 13 cells, plus two at each side: 17.
    double k = std::ceil(extent / static_cast<double>(m_cellSize));
    if (!(k >= 3.0)) k = 3.0;
    return static_cast<std::int64_t>(k) + 2 * kRing;
  };
  m_columns = cells(x1 - x0);
  m_rows = cells(y1 - y0);
  const auto mapping = [](double lo, double hi, std::int64_t count, double& scale, double& offset) {
    const double w = hi - lo;
    const double m = static_cast<double>(count - kRing);
    if (w > kGridMargin) {
      // Keeps the box's edges just inside the cells they border despite rounding. With 17 cells
      // and a width of 100, the low edge maps slightly above 2 and the high edge slightly below
      // 15. The 13 cells between are thus about 7.69 wide, a little less than the cell size.
      const double e = (w + 1.0) * m * kGridMargin;
      const double o = e + static_cast<double>(kRing);
      scale = (m - e - o) / w;
      offset = o - scale * lo;
    } else {
      // Without a usable width a division would blow up, so the coordinates all map to the first
      // cell inside the ring.
      scale = 0.0;
      offset = static_cast<double>(kRing);
    }
  };
  mapping(x0, x1, m_columns, m_scaleX, m_offsetX);
  mapping(y0, y1, m_rows, m_scaleY, m_offsetY);
  m_cells.SetDimensions(m_rows, m_columns, false);
  if (clearCells) m_cells.Fill(CSegmentCell{});
}

// Writes both coordinates even when it answers false, with -1 or the limit for a place outside.
// Some callers ignore the answer and work with these values.
bool CChainMatcher::CellOf(double x, double y, std::int64_t& column, std::int64_t& row) const noexcept {
  column = GridCoordinate(x * m_scaleX + m_offsetX, m_columns);
  row = GridCoordinate(y * m_scaleY + m_offsetY, m_rows);
  return column >= 0 && column < m_columns && row >= 0 && row < m_rows;
}

// The capacity is not stored but follows from the count, so segments may enter a cell only through
// here, one at a time.
inline void CChainMatcher::AddToCell(CCellBlocks& blocks, std::int64_t row, std::int64_t column,
                                     CEdgeSegment* segment) {
  CSegmentCell& cell = *m_cells.At(row, column);
  // Full at 0, at 4 and at each power of 2 beyond.
  if (cell.count == 0 || (cell.count >= kCellBlock && (cell.count & (cell.count - 1)) == 0)) {
    // The room goes from 4 to 8 to 16 and so on. At a count of 4 a block of 8 is taken and the
    // four pointers are copied; the old block stays in its chunk unused.
    CEdgeSegment** block = blocks.Take(cell.count == 0 ? kCellBlock : 2 * cell.count);
    for (std::uint32_t i = 0; i < cell.count; ++i) block[i] = cell.segments[i];
    cell.segments = block;
  }
  cell.segments[cell.count++] = segment;
}

// Refuses a null or invalid segment and one with a negative index, since the index addresses its
// visited mark.
bool CChainMatcher::SegmentEndCells(const CEdgeSegment* segment, std::int64_t ends[4]) const noexcept {
  if (segment == nullptr || !ValidSegment(*segment) || segment->index < 0) return false;
  const CPoint2D& a = segment->chain->points[segment->start];
  const CPoint2D& b = segment->chain->points[segment->end];
  CellOf(a.x, a.y, ends[0], ends[1]);
  CellOf(b.x, b.y, ends[2], ends[3]);
  // Points of chains added after the grid was built may lie beyond it: their cells are kept on
  // the grid's border, where no query reaches.
  const auto clamp = [](std::int64_t v, std::int64_t limit) { return v < 0 ? 0 : (v >= limit ? limit - 1 : v); };
  // A coordinate of -1 becomes 0 and one at the limit becomes the last cell, so the line walk
  // cannot leave the grid.
  ends[0] = clamp(ends[0], m_columns);
  ends[2] = clamp(ends[2], m_columns);
  ends[1] = clamp(ends[1], m_rows);
  ends[3] = clamp(ends[3], m_rows);
  return true;
}

// Registering a segment twice puts it into its cells twice; queries still test it once, because
// the mark goes by index.
void CChainMatcher::InsertSegment(CEdgeSegment* segment) {
  std::int64_t ends[4];
  if (!SegmentEndCells(segment, ends)) return;
  ForEachLineCell(ends, [&](std::int64_t r, std::int64_t c) { AddToCell(m_blocks, r, c, segment); });
  if (segment->index >= m_segmentSlots) m_segmentSlots = segment->index + 1;
  // Every registered segment has its mark, also when registered alone.
  const std::int64_t marks = m_visitedMarks.GetSize();
  // Only the new marks need clearing here. The visited list is not extended, as MarkVisited grows
  // it on demand.
  if (m_segmentSlots > marks) {
    m_visitedMarks.SetSize(m_segmentSlots);
    for (std::int64_t i = marks; i < m_segmentSlots; ++i) m_visitedMarks[i] = 0;
  }
}

// The chain's own index selects the list, so chain indices must match the lists in use. A null
// chain or an index outside them yields null, which callers treat as no segments.
const CGrowArray<CEdgeSegment*>* CChainMatcher::SegmentsOf(const CEdgeChain* chain) const noexcept {
  if (m_segments == nullptr || chain == nullptr) return nullptr;
  if (chain->chainIndex < 0 || chain->chainIndex >= m_segments->GetSize()) return nullptr;
  return &(*m_segments)[chain->chainIndex];
}

void CChainMatcher::InsertChainSegments(const CEdgeChain* chain) {
  const CGrowArray<CEdgeSegment*>* list = SegmentsOf(chain);
  if (list == nullptr) return;
  for (CEdgeSegment* segment : *list) InsertSegment(segment);
}

// Adds to the existing grid without laying it out again. New lists replace the old ones for later
// lookups, while segments registered earlier stay in their cells; null keeps the current lists.
void CChainMatcher::AddChains(const CGrowArray<CEdgeChain*>& chains, const CChainSegmentLists* segments) {
  if (segments != nullptr) m_segments = segments;
  ReserveVisitedMarks(chains);
  for (const CEdgeChain* chain : chains) InsertChainSegments(chain);
  SizeVisitedMarks();
}

// Applies the same conditions as SegmentEndCells, so the room matches the slots that registration
// will arrive at.
void CChainMatcher::ReserveVisitedMarks(const CGrowArray<CEdgeChain*>& chains) {
  std::int64_t slots = m_segmentSlots;
  for (const CEdgeChain* chain : chains) {
    const CGrowArray<CEdgeSegment*>* list = SegmentsOf(chain);
    if (list == nullptr) continue;
    for (const CEdgeSegment* segment : *list) {
      if (segment == nullptr || !ValidSegment(*segment) || segment->index < 0) continue;
      if (segment->index >= slots) slots = segment->index + 1;
    }
  }
  m_visitedMarks.Reserve(slots);
}

// Sets marks, list and count together. They must agree, because ClearVisited resets only the marks
// that the list names.
void CChainMatcher::SizeVisitedMarks() {
  m_visitedMarks.SetSize(m_segmentSlots);
  m_visitedMarks.Fill(0);
  m_visitedList.Reserve(m_segmentSlots);
  m_visitedList.SetSize(0, true, false);
  m_visitedCount = 0;
}

// Answers the first match in list order, which decides when neighbouring segments share an end
// point. A start behind the end means a wrap: a segment from 90 to 5 holds 95 and 3 but not 50.
CEdgeSegment* CChainMatcher::SegmentHolding(const CEdgeChain* chain, std::int64_t index) const noexcept {
  const CGrowArray<CEdgeSegment*>* list = SegmentsOf(chain);
  if (list == nullptr) return nullptr;
  for (CEdgeSegment* s : *list) {
    const bool holds = s->start < s->end ? index >= s->start && index <= s->end
                                         : index >= s->start || index <= s->end;
    if (holds) return s;
  }
  return nullptr;
}

// ---- Visited marks ----------------------------------------------------------------------------

inline void CChainMatcher::ClearVisited() noexcept {
  // Costs as much as the previous query visited, not as much as there are segments.
  for (std::int64_t i = 0; i < m_visitedCount; ++i) m_visitedMarks[m_visitedList[i]] = 0;
  m_visitedCount = 0;
}

// The index is not checked: the segment must be registered or otherwise known to lie within the
// marks.
inline void CChainMatcher::MarkVisited(const CEdgeSegment* segment) noexcept {
  m_visitedMarks[segment->index] = 1;
  if (m_visitedCount >= m_visitedList.GetSize()) m_visitedList.SetSize(m_visitedCount + 1);
  m_visitedList[m_visitedCount++] = segment->index;
}

inline bool CChainMatcher::IsVisited(const CEdgeSegment* segment) const noexcept {
  return m_visitedMarks[segment->index] != 0;
}

// ---- Candidate searches -----------------------------------------------------------------------

void CChainMatcher::FillCompatibleCodes(std::int64_t polarityMode) const {
  // The test of code d against code 0, for every d: whether two codes agree depends only on their
  // difference around the circle of 256.
  static const CEdgeChain everyCode = [] {
    // Point d carries code d, so testing the chain at index d answers for that code difference.
    CEdgeChain chain;
    for (std::int64_t d = 0; d < kCodesPerTurn; ++d) {
      chain.points.Append(CPoint2D{0.0, 0.0});
      chain.directionCodes.Append(static_cast<std::uint8_t>(d));
    }
    return chain;
  }();
  for (std::int64_t d = 0; d < kCodesPerTurn; ++d) {
    m_compatibleCodes[d] = IsEdgeDirectionCompatible(everyCode, d, 0, polarityMode, m_directionTolerance) ? 1 : 0;
  }
  // Mode and tolerance are the key of the table; IsDirectionCompatibleNear refills it when either
  // differs. The table changes inside a const method, so even const queries write to the matcher.
  m_compatibleMode = polarityMode;
  m_compatibleTolerance = m_directionTolerance;
}

// Accepts the point when its own code or that of a direct neighbour agrees, which tolerates a
// single deviating code. On a closed chain the neighbours wrap around; on an open one a missing
// neighbour is left out.
bool CChainMatcher::IsDirectionCompatibleNear(const CEdgeChain& chain, std::int64_t k, std::int64_t code,
                                              std::int64_t polarityMode) const {
  const std::int64_t n = chain.GetPointCount();
  // A chain without a code for each of its points matches nothing.
  if (k < 0 || k >= n || chain.directionCodes.GetSize() < n) return false;
  if (code >= 0 && code < kCodesPerTurn) {
    // A query code on the circle: the table of the mode and tolerance answers each point.
    if (polarityMode != m_compatibleMode || m_directionTolerance != m_compatibleTolerance) {
      FillCompatibleCodes(polarityMode);
    }
    const std::uint8_t* codes = chain.directionCodes.GetData();
    const auto agrees = [&](std::int64_t i) {
      // The mask brings negative differences back onto the circle: code 10 against query code 250
      // is -240, which becomes 16.
      return m_compatibleCodes[(static_cast<std::int64_t>(codes[i]) - code) & (kCodesPerTurn - 1)] != 0;
    };
    if (agrees(k)) return true;
    const bool closed = IsClosed(chain);
    const std::int64_t previous = k > 0 ? k - 1 : (closed ? n - 1 : -1);
    if (previous >= 0 && agrees(previous)) return true;
    const std::int64_t next = k + 1 < n ? k + 1 : (closed ? 0 : -1);
    return next >= 0 && agrees(next);
  }
  // A query code outside 0 to 255 has no place in the table, so the same three points are put to
  // the direct test.
  if (IsEdgeDirectionCompatible(chain, k, code, polarityMode, m_directionTolerance)) return true;
  const bool closed = IsClosed(chain);
  std::int64_t previous = k - 1;
  if (previous < 0) previous = closed ? n - 1 : -1;
  if (previous >= 0 && IsEdgeDirectionCompatible(chain, previous, code, polarityMode, m_directionTolerance)) {
    return true;
  }
  std::int64_t next = k + 1;
  if (next >= n) next = closed ? 0 : -1;
  return next >= 0 && IsEdgeDirectionCompatible(chain, next, code, polarityMode, m_directionTolerance);
}

// Estimates the chain point nearest to the query from its position along the chord, without
// searching. The candidate is written on success only, so the caller can offer the same slot again
// after a failure.
inline bool CChainMatcher::TestSegment(const CEdgeSegment& segment, double x, double y, double squaredRadius,
                                std::int64_t code, std::int64_t polarityMode, CSegmentCandidate& candidate) const {
  const CEdgeChain& chain = *segment.chain;
  const std::int64_t n = chain.GetPointCount();
  const CPoint2D& start = chain.points[segment.start];
  // The result is used as a fraction of the chord, which requires the stored chord vector to be
  // divided by its squared length already.
  double t = (x - start.x) * segment.chordDx + (y - start.y) * segment.chordDy;
  if (!(t > 0.0)) t = 0.0;
  if (t > 1.0) t = 1.0;
  // Assumes evenly spaced points, so the index is a starting place for WalkToNearestPoint rather
  // than the nearest point. With start 90, 21 points and t = 0.5 it is 100, which on a closed
  // chain of 100 points becomes 0 below.
  std::int64_t k = NearestChainIndex(static_cast<double>(segment.start) +
                                 static_cast<double>(segment.pointCount - 1) * t);
  if (IsClosed(chain) && k > n - 1) k -= n;
  if (k < 0 || k >= n) return false;
  const double d2 = SquaredDistance(x, y, chain.points[k]);
  if (!(d2 <= squaredRadius) || !IsDirectionCompatibleNear(chain, k, code, polarityMode)) return false;
  candidate.segment = const_cast<CEdgeSegment*>(&segment);
  candidate.index = k;
  candidate.distance = d2;
  return true;
}

// The row and column must lie at least one cell inside the grid, because all eight neighbours are
// read unchecked. The list needs room for kMaxCandidates entries and the null entry that callers
// put behind them. After a near hit, that candidate is the last one.
std::int64_t CChainMatcher::SearchCells(std::int64_t row, std::int64_t column, double x, double y,
                                        double squaredRadius, std::int64_t code, std::int64_t polarityMode,
                                        CSegmentCandidate* list, std::int64_t count, bool& nearHit) {
  for (const auto& offset : kNeighbourCells) {
    const CSegmentCell& cell = *m_cells.At(row + offset[0], column + offset[1]);
    CEdgeSegment* const* const segments = cell.segments;
    const std::uint32_t cellCount = cell.count;
    for (std::uint32_t i = 0; i < cellCount; ++i) {
      // The segments of a cell lie apart in memory: ask for the index and exclusion of the one
      // after next while this one is tested.
      if (i + 2 < cellCount) __builtin_prefetch(&segments[i + 2]->index);
      const CEdgeSegment* segment = segments[i];
      // The exclusion is read at query time, so a segment can be excluded or readmitted without
      // registering it again.
      if (IsVisited(segment) || segment->excluded != 0) continue;
      // Marked before the test, so a segment that crosses several of the nine cells is tested once
      // even when it fails.
      MarkVisited(segment);
      if (!TestSegment(*segment, x, y, squaredRadius, code, polarityMode, list[count])) continue;
      nearHit = list[count].distance <= kNearHit;
      ++count;
      if (nearHit || count >= kMaxCandidates) return count;
    }
  }
  return count;
}

// Leaves the candidates unsorted at the front of m_candidates, closed by a null segment; they last
// until the next search. The radius is squared.
std::int64_t CChainMatcher::FindCandidateSegments(double x, double y, double squaredRadius, std::int64_t code,
                                                  std::int64_t polarityMode, const CEdgeSegment* skip) {
  if (m_candidates.GetSize() < kCandidatesPerQuery) m_candidates.SetSize(kCandidatesPerQuery);
  CSegmentCandidate* list = m_candidates.GetData();
  list[0].segment = nullptr;
  std::int64_t column = 0;
  std::int64_t row = 0;
  CellOf(x, y, column, row);
  // Rejects the outermost cells too, not just places off the grid, so that the full set of
  // neighbours exists.
  if (column < 1 || column >= m_columns - 1 || row < 1 || row >= m_rows - 1) return 0;
  ClearVisited();
  // Marking it in advance keeps it out of the results without a comparison for each segment.
  if (skip != nullptr && skip->index >= 0 && skip->index < m_visitedMarks.GetSize()) MarkVisited(skip);
  bool nearHit = false;
  const std::int64_t count = SearchCells(row, column, x, y, squaredRadius, code, polarityMode, list, 0, nearHit);
  list[count].segment = nullptr;
  return count;
}

void CChainMatcher::FindCandidateSegmentsBatch(const CMatchQueries& queries, double squaredRadius,
                                               std::int64_t polarityMode) {
  // Each query owns a fixed stretch of the storage, so its candidates start at q *
  // kCandidatesPerQuery, however many the others found.
  const std::int64_t needed = queries.count * kCandidatesPerQuery;
  if (m_candidates.GetSize() < needed) m_candidates.SetSize(needed);
  const CEdgeSegment* lastNearHit = nullptr;
  for (std::int64_t q = 0; q < queries.count; ++q) {
    CSegmentCandidate* list = m_candidates.GetData() + q * kCandidatesPerQuery;
    list[0].segment = nullptr;
    // An inactive query keeps its empty list and leaves the remembered near hit for the next one.
    if (queries.active != nullptr && queries.active[q] == 0) continue;
    const double x = queries.x[q];
    const double y = queries.y[q];
    const std::int64_t code = queries.codes[q];
    ClearVisited();
    std::int64_t count = 0;
    if (lastNearHit != nullptr) {
      // The segment of the last near hit is tried before the grid. Its mark stops SearchCells from
      // testing it again and listing it twice.
      MarkVisited(lastNearHit);
      if (TestSegment(*lastNearHit, x, y, squaredRadius, code, polarityMode, list[0])) {
        count = 1;
        if (list[0].distance <= kNearHit) {
          list[1].segment = nullptr;
          continue;  // the near hit stands: lastNearHit stays
        }
      }
    }
    // This query missed a near hit on that segment, so only one found in its own grid search may
    // be passed on.
    lastNearHit = nullptr;
    std::int64_t column = 0;
    std::int64_t row = 0;
    CellOf(x, y, column, row);
    if (column < 1 || column >= m_columns - 1 || row < 1 || row >= m_rows - 1) {
      // Drops a candidate that the remembered segment may have supplied, so a query at the border
      // finds nothing here, as in the single search.
      list[0].segment = nullptr;
      continue;
    }
    bool nearHit = false;
    count = SearchCells(row, column, x, y, squaredRadius, code, polarityMode, list, count, nearHit);
    list[count].segment = nullptr;
    // The search returns at a near hit, so that candidate is the last in the list.
    if (nearHit) lastNearHit = list[count - 1].segment;
  }
}

// ---- Walks ------------------------------------------------------------------------------------

void CChainMatcher::WalkToNearestPoint(double x, double y, const CSegmentCandidate& candidate, std::int64_t& index,
                                       double& distance) const {
  // Moves from the estimated index outward in both directions while the distance falls, and so
  // finds a local minimum within the segment's outer range. Both directions share one best value:
  // the backward walk has to beat what the forward walk reached.
  const CEdgeSegment& segment = *candidate.segment;
  const CEdgeChain& chain = *segment.chain;
  const std::int64_t n = chain.GetPointCount();
  const CPoint2D* p = chain.points.GetData();
  const std::int64_t k = candidate.index;
  std::int64_t a = segment.outerStart;
  std::int64_t b = segment.outerEnd;
  a = a < 0 ? 0 : (a > n - 1 ? n - 1 : a);
  b = b < 0 ? 0 : (b > n - 1 ? n - 1 : b);
  double best = candidate.distance;
  std::int64_t bestIndex = k;
  // Steps from `from` to `to` (inclusive, by step); false when a point was not nearer.
  const auto run = [&](std::int64_t from, std::int64_t to, std::int64_t step) {
    // An empty range counts as completed. With k at the last point, the wrapped branch below thus
    // goes straight on to index 0.
    for (std::int64_t i = from; step > 0 ? i <= to : i >= to; i += step) {
      const double d = SquaredDistance(x, y, p[i]);
      if (!(d < best)) return false;
      best = d;
      bestIndex = i;
    }
    return true;
  };
  if (a < b) {
    run(k + 1, b, 1);
    run(k - 1, a, -1);
  } else if (k > b) {
    // The range wraps and k lies before the seam. With 100 points, a range from 90 to 5 and k =
    // 97, it tries 98, 99, 0 to 5, then 96 down to 90. The seam is crossed only if each point up
    // to it was nearer.
    if (run(k + 1, n - 1, 1)) run(0, b, 1);
    run(k - 1, a, -1);
  } else {
    // Here k lies behind the seam: k = 3 tries 4 and 5, then 2, 1, 0 and on from 99 down to 90.
    run(k + 1, b, 1);
    if (run(k - 1, 0, -1)) run(n - 1, a, -1);
  }
  index = bestIndex;
  distance = best;
}

// An insertion sort of pointers, suited to the short lists of a query. The candidates themselves
// stay in place, so m_work is valid only until the storage is resized or searched into again.
void CChainMatcher::SortCandidates(CSegmentCandidate* list, std::int64_t count) {
  m_work.SetSize(count, true, false);
  for (std::int64_t i = 0; i < count; ++i) {
    CSegmentCandidate* c = list + i;
    std::int64_t j = i;
    // The strict comparison leaves equally distant candidates in the order they were found.
    while (j > 0 && c->distance < m_work[j - 1]->distance) {
      m_work[j] = m_work[j - 1];
      --j;
    }
    m_work[j] = c;
  }
}

// Expects SortCandidates to have filled m_work. Chain and index are written only when a candidate
// improves the best, so callers give them a start value.
void CChainMatcher::WalkSorted(double x, double y, std::int64_t count, double& best, CEdgeChain*& chain,
                               std::int64_t& index) const {
  best = kNoDistance;
  for (std::int64_t j = 0; j < count; ++j) {
    const CSegmentCandidate& c = *m_work[j];
    std::int64_t k = 0;
    double d = 0.0;
    WalkToNearestPoint(x, y, c, k, d);
    if (d < best) {
      best = d;
      chain = c.segment->chain;
      index = k;
    }
    // Checked after the walk, since the candidate just walked may have set the best that makes the
    // rest pointless.
    if (j + 1 < count && IsWalkDone(*c.segment, x, y, best)) break;
  }
}

// The true answer, not a non-null chain, means success: with candidates but none within tolerance,
// the chain is set all the same. Without candidates, index and distance stay untouched.
bool CChainMatcher::FindNearestPoint(double x, double y, double tolerance, std::int64_t code,
                                     std::int64_t polarityMode, CEdgeChain*& chain, std::int64_t& index,
                                     double& distance) {
  chain = nullptr;
  // The candidate test measures to an estimated point, which may lie farther away than the one the
  // walk finds, hence the wider radius: a squared tolerance of 9 searches with 11.
  const std::int64_t count = FindCandidateSegments(x, y, tolerance + 2.0, code, polarityMode);
  if (count == 0) return false;
  SortCandidates(m_candidates.GetData(), count);
  WalkSorted(x, y, count, distance, chain, index);
  return distance <= tolerance;
}

// Projects the query onto the two chain edges that meet at point k and takes the nearer foot. For
// k at (0,0), neighbours at (2,0) and (-2,0) and a query at (0.5,1), the feet are (0.5,0) at
// squared distance 1 and (0,0) at 1.25, so (0.5,0) is chosen.
void CChainMatcher::RefinePoint(const CEdgeChain& chain, std::int64_t k, double x, double y, double walked,
                                CPoint2D& point, double& distance) noexcept {
  const std::int64_t n = chain.GetPointCount();
  const CPoint2D& pk = chain.points[k];
  const bool closed = IsClosed(chain);
  const std::int64_t next = k + 1 < n ? k + 1 : (closed ? 0 : -1);
  const std::int64_t previous = k > 0 ? k - 1 : (closed ? n - 1 : -1);
  const auto project = [&](std::int64_t neighbour, CPoint2D& onto) {
    // A missing neighbour loses against a real one; if both are missing, the tie below keeps point
    // k.
    if (neighbour < 0) return DBL_MAX;
    const CPoint2D& q = chain.points[neighbour];
    const double vx = q.x - pk.x;
    const double vy = q.y - pk.y;
    const double length2 = vx * vx + vy * vy;
    // Stays in use for a neighbour that coincides with point k, where dividing by the length would
    // fail; the foot is then that same point.
    double t = 1.0;
    if (length2 > 0.0) {
      t = ((x - pk.x) * vx + (y - pk.y) * vy) / length2;
      if (t < 0.0) t = 0.0;
      if (t > 1.0) t = 1.0;
    }
    onto = CPoint2D{pk.x + t * vx, pk.y + t * vy};
    return SquaredDistance(x, y, onto);
  };
  CPoint2D towardNext{0.0, 0.0};
  CPoint2D towardPrevious{0.0, 0.0};
  const double dNext = project(next, towardNext);
  const double dPrevious = project(previous, towardPrevious);
  if (dNext < dPrevious) {
    point = towardNext;
    distance = dNext;
  } else if (dPrevious < dNext) {
    point = towardPrevious;
    distance = dPrevious;
  } else {
    // A tie arises, for instance, when both projections are clamped to point k itself.
    point = pk;
    distance = walked;
  }
}

bool CChainMatcher::FindNearestPointRefined(double x, double y, double tolerance, std::int64_t code,
                                            std::int64_t polarityMode, CEdgeChain*& chain, std::int64_t& index,
                                            double& distance, CPoint2D& point) {
  // The tolerance applies to the chain point before refining, so a query whose nearest chain point
  // is too far is refused even if an edge passes closer.
  if (!FindNearestPoint(x, y, tolerance, code, polarityMode, chain, index, distance)) return false;
  RefinePoint(*chain, index, x, y, distance, point, distance);
  return distance <= tolerance;
}

// A null chain marks a query without a match. Its index and distance may still be written when
// candidates existed beyond the tolerance, so readers must look at the chain first.
void CChainMatcher::FindNearestPoints(const CMatchQueries& queries, double tolerance, std::int64_t polarityMode,
                                      const CMatchResults& results) {
  // The margin is added to the plain distance here, not to the squared one: a squared tolerance of
  // 9 becomes (3 + 2)^2 = 25.
  const double root = std::sqrt(tolerance) + 2.0;
  FindCandidateSegmentsBatch(queries, root * root, polarityMode);
  for (std::int64_t q = 0; q < queries.count; ++q) {
    results.chains[q] = nullptr;
    CSegmentCandidate* list = m_candidates.GetData() + q * kCandidatesPerQuery;
    std::int64_t count = 0;
    while (count < kCandidatesPerQuery && list[count].segment != nullptr) ++count;
    if (count == 0) continue;
    // Sorts pointers into this query's stretch; m_work is filled afresh for each query.
    SortCandidates(list, count);
    CEdgeChain* chain = nullptr;
    std::int64_t index = 0;
    double best = kNoDistance;
    WalkSorted(queries.x[q], queries.y[q], count, best, chain, index);
    results.indices[q] = index;
    results.distances[q] = best;
    if (best <= tolerance) results.chains[q] = chain;
  }
}

// Refines the matches in place. Coordinates are written for queries that matched before refining;
// the others keep whatever their slots held.
void CChainMatcher::CollectCorrespondences(const CMatchQueries& queries, double tolerance,
                                           std::int64_t polarityMode, const CMatchResults& results) {
  FindNearestPoints(queries, tolerance, polarityMode, results);
  for (std::int64_t q = 0; q < queries.count; ++q) {
    if (results.chains[q] == nullptr) continue;
    CPoint2D point{0.0, 0.0};
    double distance = results.distances[q];
    RefinePoint(*results.chains[q], results.indices[q], queries.x[q], queries.y[q], distance, point, distance);
    results.x[q] = point.x;
    results.y[q] = point.y;
    results.distances[q] = distance;
    if (distance > tolerance) results.chains[q] = nullptr;
  }
}

// Answers how many hits are filled. The two come from different segments, as a search lists a
// segment once, but they may lie on the same chain.
std::int64_t CChainMatcher::FindTwoNearestSegments(double x, double y, double tolerance, std::int64_t code,
                                                   std::int64_t polarityMode, CSegmentHit hits[2]) {
  hits[0] = CSegmentHit{};
  hits[1] = CSegmentHit{};
  const std::int64_t count = FindCandidateSegments(x, y, tolerance + 2.0, code, polarityMode);
  if (count == 0) return 0;
  SortCandidates(m_candidates.GetData(), count);
  hits[0].distance = hits[1].distance = kNoDistance;
  for (std::int64_t j = 0; j < count; ++j) {
    const CSegmentCandidate& c = *m_work[j];
    std::int64_t k = 0;
    double d = 0.0;
    WalkToNearestPoint(x, y, c, k, d);
    if (d < hits[0].distance) {
      // The former best moves down before it is replaced, so it remains as the second.
      hits[1] = hits[0];
      hits[0] = CSegmentHit{c.segment, k, CPoint2D{0.0, 0.0}, d};
    } else if (d < hits[1].distance) {
      hits[1] = CSegmentHit{c.segment, k, CPoint2D{0.0, 0.0}, d};
    }
    // Uses the second distance: stopping on the first would end the walk while a nearer second hit
    // could still follow.
    if (j + 1 < count && IsWalkDone(*c.segment, x, y, hits[1].distance)) break;
  }
  // The hits were ranked by walked distance and keep that order after refining.
  for (CSegmentHit* hit = hits; hit != hits + 2; ++hit) {
    if (hit->segment != nullptr) {
      RefinePoint(*hit->segment->chain, hit->index, x, y, hit->distance, hit->point, hit->distance);
    }
  }
  if (!(tolerance >= hits[0].distance)) {
    hits[0] = CSegmentHit{};
    hits[1] = CSegmentHit{};
    return 0;
  }
  // A second hit that was not found still has the start distance and is normally dropped here.
  if (tolerance < hits[1].distance) {
    hits[1] = CSegmentHit{};
    return 1;
  }
  return 2;
}

// ---- Facing segments --------------------------------------------------------------------------

bool CChainMatcher::AreSegmentsFacing(const CEdgeSegment& a, std::int64_t ia, const CEdgeSegment& b,
                                      std::int64_t ib, double maxSine) noexcept {
  // Two segments face each other when their chords are nearly parallel and each given point
  // projects onto the other's chord. Opposite directions count as parallel, because the sign of
  // the sine is dropped; a limit of 0.1 allows about 5.7 degrees.
  if (!ValidSegment(a) || !ValidSegment(b)) return false;
  if (ia < 0 || ia >= a.chain->GetPointCount() || ib < 0 || ib >= b.chain->GetPointCount()) return false;
  const CPoint2D& a0 = a.chain->points[a.start];
  const CPoint2D& a1 = a.chain->points[a.end];
  const CPoint2D& b0 = b.chain->points[b.start];
  const CPoint2D& b1 = b.chain->points[b.end];
  const double ax = a1.x - a0.x;
  const double ay = a1.y - a0.y;
  const double bx = b1.x - b0.x;
  const double by = b1.y - b0.y;
  const double lengths = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
  if (!(lengths > 0.0)) return false;
  const double sine = std::fabs(ax * by - bx * ay) / lengths;
  if (sine > maxSine) return false;
  const CPoint2D& p = b.chain->points[ib];
  // Position along the chord as a fraction: for a chord from (0,0) to (10,0) with inner length 10,
  // the point (4,1) gives 40 / 100 = 0.4. The negated test below also refuses a value that is not
  // a number.
  const double t = ((p.x - a0.x) * ax + (p.y - a0.y) * ay) / (a.innerLength * a.innerLength);
  if (!(t >= 0.0 && t <= 1.0)) return false;
  const CPoint2D& q = a.chain->points[ia];
  const double u = ((q.x - b0.x) * bx + (q.y - b0.y) * by) / (b.innerLength * b.innerLength);
  return u >= 0.0 && u <= 1.0;
}

double CChainMatcher::SegmentOverlap(const CEdgeSegment& a, const CEdgeSegment& b, CPoint2D& first,
                                     CPoint2D& second) noexcept {
  // Projects the ends of a onto the chord of b, clamped to it, and answers the covered share of b,
  // so exchanging the arguments changes the result. With b from (0,0) to (10,0), inner length 10,
  // and a from (4,1) to (14,1), the positions are 0.4 and 1 and the share is 0.6.
  first = second = CPoint2D{0.0, 0.0};
  if (!ValidSegment(a) || !ValidSegment(b) || !(b.innerLength > 0.0)) return 0.0;
  const CPoint2D& b0 = b.chain->points[b.start];
  const CPoint2D& b1 = b.chain->points[b.end];
  const double bx = b1.x - b0.x;
  const double by = b1.y - b0.y;
  const double squared = b.innerLength * b.innerLength;
  const auto along = [&](const CPoint2D& q) {
    double t = ((q.x - b0.x) * bx + (q.y - b0.y) * by) / squared;
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    return t;
  };
  const double t1 = along(a.chain->points[a.start]);
  const double t2 = along(a.chain->points[a.end]);
  first = CPoint2D{b0.x + t1 * bx, b0.y + t1 * by};
  second = CPoint2D{b0.x + t2 * bx, b0.y + t2 * by};
  return std::fabs(t2 - t1);
}

bool CChainMatcher::MatchPointToChain(const CEdgeSegment& segment, std::int64_t index, double tolerance,
                                      std::int64_t polarityMode, CEdgeSegment*& facing, std::int64_t& facingIndex) {
  // The facing index is written only with a match, so callers must rely on the answer or on the
  // facing pointer.
  facing = nullptr;
  if (!ValidSegment(segment) || index < 0 || index >= segment.chain->GetPointCount() ||
      segment.chain->directionCodes.GetSize() <= index) {
    return false;
  }
  const CPoint2D& q = segment.chain->points[index];
  const std::int64_t code = segment.chain->directionCodes[index];
  const std::int64_t count = FindCandidateSegments(q.x, q.y, tolerance + 2.0, code, polarityMode, &segment);
  // Starting from the tolerance with a strict comparison means that a point exactly at the
  // tolerance does not match.
  double best = tolerance;
  // Each candidate is walked, without sorting or early stop, because the nearest one may fail the
  // facing test and a farther one pass.
  for (std::int64_t j = 0; j < count; ++j) {
    const CSegmentCandidate& c = m_candidates[j];
    if (c.segment == &segment) continue;
    std::int64_t k = 0;
    double d = 0.0;
    WalkToNearestPoint(q.x, q.y, c, k, d);
    if (d < best && AreSegmentsFacing(segment, index, *c.segment, k, kFacingSine)) {
      facing = c.segment;
      facingIndex = k;
      best = d;
    }
  }
  return facing != nullptr;
}

void CChainMatcher::PairSegments(const CGrowArray<CEdgeSegment*>& segments, CSegmentPairLists& lists) {
  // Lists are addressed by segment index and created when a pair first needs them, so entries of
  // unpaired segments may be null or absent. It must run before the appends below.
  const auto ensure = [&lists](std::int64_t i) {
    const auto slot = static_cast<std::size_t>(i);
    if (lists.pairs.size() <= slot) lists.pairs.resize(slot + 1);
    if (lists.overlaps.size() <= slot) lists.overlaps.resize(slot + 1);
    if (!lists.pairs[slot]) {
      lists.pairs[slot] = std::make_unique<CGrowArray<CEdgeSegment*>>();
      lists.pairs[slot]->SetGrowStep(kCellBlock);
    }
    if (!lists.overlaps[slot]) {
      lists.overlaps[slot] = std::make_unique<CGrowArray<std::int64_t>>();
      lists.overlaps[slot]->SetGrowStep(kCellBlock);
    }
  };
  // Pairs are entered on both sides, so looking in one segment's list is enough to recognise a
  // pair found earlier, also from the other side or by a previous call with the same lists.
  const auto holds = [&lists](std::int64_t i, const CEdgeSegment* s) {
    const auto slot = static_cast<std::size_t>(i);
    if (slot >= lists.pairs.size() || !lists.pairs[slot]) return false;
    for (const CEdgeSegment* p : *lists.pairs[slot]) {
      if (p == s) return true;
    }
    return false;
  };
  for (CEdgeSegment* r : segments) {
    if (r == nullptr || !ValidSegment(*r) || r->index < 0) continue;
    const CEdgeChain& chain = *r->chain;
    const std::int64_t n = chain.GetPointCount();
    const CPoint2D& p0 = chain.points[r->start];
    const CPoint2D& p1 = chain.points[r->end];
    std::int64_t c0 = 0;
    std::int64_t r0 = 0;
    std::int64_t c1 = 0;
    std::int64_t r1 = 0;
    CellOf(p0.x, p0.y, c0, r0);
    CellOf(p1.x, p1.y, c1, r1);
    const std::int64_t dc = std::llabs(c1 - c0);
    const std::int64_t dr = std::llabs(r1 - r0);
    const std::int64_t m = dc > dr ? dc : dr;
    // About one probe for every two cells the segment spans: 7 cells give 3 probes, and 31 points
    // then give a step of 10, so the offsets from the start are 0, 10 and 20.
    const std::int64_t probes = m < 2 ? 1 : m / 2;
    const std::int64_t step = r->pointCount / probes;
    for (std::int64_t j = 0; j < probes; ++j) {
      std::int64_t index = r->start + j * step;
      if (index > n - 1) {
        // Beyond the last point the probe wraps on a closed chain and is left out on an open one.
        if (!IsClosed(chain)) continue;
        index -= n;
        if (index > n - 1) continue;
      }
      if (chain.directionCodes.GetSize() <= index) continue;
      const CPoint2D& q = chain.points[index];
      const std::int64_t count =
          FindCandidateSegments(q.x, q.y, kPairRadius, chain.directionCodes[index], kEitherPolarity, r);
      for (std::int64_t c = 0; c < count; ++c) {
        const CSegmentCandidate candidate = m_candidates[c];
        CEdgeSegment* s = candidate.segment;
        if (s == r || holds(r->index, s)) continue;
        if (!(candidate.distance <= kPairRadius) ||
            !AreSegmentsFacing(*r, index, *s, candidate.index, kFacingSine)) {
          continue;
        }
        ensure(r->index);
        // Both calls come before the appends, because either may resize the outer vectors.
        ensure(s->index);
        lists.pairs[static_cast<std::size_t>(r->index)]->Append(s);
        lists.pairs[static_cast<std::size_t>(s->index)]->Append(r);
        CPoint2D first{0.0, 0.0};
        CPoint2D second{0.0, 0.0};
        // Pairs and overlaps run in parallel: an entry is the percentage of the list's own segment
        // that its partner at the same position covers. A share of 0.6 is stored as 60, and the
        // two sides of a pair can differ.
        lists.overlaps[static_cast<std::size_t>(s->index)]->Append(
            static_cast<std::int64_t>(std::round(100.0 * SegmentOverlap(*r, *s, first, second))));
        lists.overlaps[static_cast<std::size_t>(r->index)]->Append(
            static_cast<std::int64_t>(std::round(100.0 * SegmentOverlap(*s, *r, first, second))));
      }
    }
  }
}
