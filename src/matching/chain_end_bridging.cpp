#include "matching/chain_end_bridging.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using CIntPointArray = CGrowArray<CChainIntPoint>;

// Trim windows beyond this cannot matter (no chain has that many points) and keep the index
// arithmetic far from overflow.
constexpr std::int64_t kLargestTrimWindow = std::int64_t{1} << 40;
constexpr double kLargestLineGrowStep = 1048576.0;

// |a - b|, saturated at the largest 64-bit value.
std::int64_t Span(std::int64_t a, std::int64_t b) noexcept {
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  const std::uint64_t span = a >= b ? ua - ub : ub - ua;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(span > kLargest ? kLargest : span);
}

// Whether the two points differ by at most 1 in x and in y.
bool WithinOne(const CChainIntPoint& p, const CChainIntPoint& q) noexcept {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  if (__builtin_sub_overflow(p.x, q.x, &dx) || __builtin_sub_overflow(p.y, q.y, &dy)) return false;
  return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
}

bool Equal(const CChainIntPoint& p, const CChainIntPoint& q) noexcept { return p.x == q.x && p.y == q.y; }

CPoint2D ToPoint(const CChainIntPoint& p) noexcept { return CPoint2D{static_cast<double>(p.x), static_cast<double>(p.y)}; }

// Whether a point lies within 1 of any pixel of the line.
bool TouchesLine(const CChainIntPoint& p, const CIntPointArray& line) noexcept {
  for (const CChainIntPoint& pixel : line) {
    if (WithinOne(p, pixel)) return true;
  }
  return false;
}

// Whether a pixel of the line is one of the points of a bridge record.
bool CrossesRecord(const CIntPointArray& line, const CBridgeRecords& records, std::int64_t chainIndex) noexcept {
  if (chainIndex < 0 || chainIndex >= records.GetSize()) return false;
  const CPointArray& record = records[chainIndex];
  for (const CChainIntPoint& pixel : line) {
    const CPoint2D p = ToPoint(pixel);
    for (const CPoint2D& q : record) {
      if (p.x == q.x && p.y == q.y) return true;
    }
  }
  return false;
}

// Step 2 of a join: the first pass may not run through A's other end, the second not over a pixel
// a first-pass bridge added to A or B.
bool IsRefused(const CChainBridging& work, const CChainEnd& endA, const CChainEnd& endB, bool firstPass) {
  const CEdgeChain& a = *endA.chain;
  if (firstPass) {
    const std::int64_t last = a.intPoints.GetSize() - 1;
    const CChainIntPoint& otherEnd = a.intPoints[endA.pointIndex == last ? 0 : last];
    for (const CChainIntPoint& pixel : work.bridgeLine) {
      if (Equal(pixel, otherEnd)) return true;
    }
    return false;
  }
  return CrossesRecord(work.bridgeLine, work.records, a.chainIndex) ||
         CrossesRecord(work.bridgeLine, work.records, endB.chain->chainIndex);
}

// Drops the first `count` points of both point arrays.
void DropHead(CEdgeChain& chain, std::int64_t count) {
  const std::int64_t n = chain.intPoints.GetSize();
  CopyRangeOverlapSafe(chain.intPoints.GetData(), chain.intPoints.GetData() + count, n - count);
  CopyRangeOverlapSafe(chain.points.GetData(), chain.points.GetData() + count, n - count);
  chain.intPoints.SetSize(n - count, true, false);
  chain.points.SetSize(n - count, true, false);
}

void KeepHead(CEdgeChain& chain, std::int64_t count) {
  chain.intPoints.SetSize(count, true, false);
  chain.points.SetSize(count, true, false);
}

// Step 5: cuts A after the first point, scanning back from count - 2 to max(count - m, 1), that
// lies within 1 of a bridge pixel; again until a scan finds none.
void TrimTail(CEdgeChain& a, const CIntPointArray& line, std::int64_t m) {
  for (bool cut = true; cut;) {
    cut = false;
    const std::int64_t count = a.intPoints.GetSize();
    const std::int64_t low = std::max<std::int64_t>(count - m, 1);
    for (std::int64_t i = count - 2; i >= low; --i) {
      if (TouchesLine(a.intPoints[i], line)) {
        KeepHead(a, i + 1);
        cut = true;
        break;
      }
    }
  }
}

// Step 6: moves B's join index s inwards to the first point within 1 of a bridge pixel, within
// the trim window; again until a scan finds none. Answers the final s.
std::int64_t TrimHead(const CEdgeChain& b, std::int64_t s, bool atStart, const CIntPointArray& line, std::int64_t m) {
  for (bool moved = true; moved;) {
    moved = false;
    if (atStart) {
      const std::int64_t high = std::min<std::int64_t>(s + m - 1, b.intPoints.GetSize() - 2);
      for (std::int64_t i = s + 1; i <= high; ++i) {
        if (TouchesLine(b.intPoints[i], line)) {
          s = i;
          moved = true;
          break;
        }
      }
    } else {
      const std::int64_t low = std::max<std::int64_t>(s - m + 1, 1);
      for (std::int64_t i = s - 1; i >= low; --i) {
        if (TouchesLine(b.intPoints[i], line)) {
          s = i;
          moved = true;
          break;
        }
      }
    }
  }
  return s;
}

// Step 7: the range [first, last] of bridge pixels the join uses (empty when last < first).
struct CPixelRange {
  std::int64_t first = 0;
  std::int64_t last = -1;
  std::int64_t Count() const noexcept { return last < first ? 0 : last - first + 1; }
};

CPixelRange UsedBridgePixels(const CChainIntPoint& tail, const CChainIntPoint& head, const CIntPointArray& line) {
  CPixelRange range;
  const std::int64_t n = line.GetSize();
  if (WithinOne(tail, head)) return range;
  for (std::int64_t i = n - 1; i >= 1; --i) {
    if (WithinOne(line[i], tail)) {
      range.first = i;
      break;
    }
  }
  range.last = n - 1;
  for (std::int64_t i = range.first; i <= n - 2; ++i) {
    if (WithinOne(line[i], head)) {
      range.last = i;
      break;
    }
  }
  return range;
}

// Steps 8 to 10: A takes the used bridge pixels (recorded in the first pass) and then, when B is
// another chain, B's points from s to its far end.
void AppendJoin(CChainBridging& work, CEdgeChain& a, const CEdgeChain& b, bool self, std::int64_t s, bool atStart,
                const CPixelRange& used, bool firstPass) {
  const CIntPointArray& line = work.bridgeLine;
  std::int64_t from = s;
  std::int64_t partnerCount = 0;
  if (!self) partnerCount = atStart ? b.intPoints.GetSize() - s : s + 1;
  const std::int64_t extra = used.Count() + partnerCount;
  a.intPoints.Reserve(a.intPoints.GetSize() + extra);
  a.points.Reserve(a.points.GetSize() + extra);
  for (std::int64_t i = used.first; i <= used.last; ++i) {
    a.intPoints.Append(line[i]);
    a.points.Append(ToPoint(line[i]));
  }
  if (firstPass && used.Count() > 0 && a.chainIndex >= 0 && a.chainIndex < work.records.GetSize()) {
    CPointArray& record = work.records[a.chainIndex];
    record.Reserve(record.GetSize() + used.Count());
    for (std::int64_t i = used.first; i <= used.last; ++i) record.Append(ToPoint(line[i]));
  }
  if (self) {
    if (s > 0) DropHead(a, s);
    return;
  }
  const CPoint2D& last = a.points[a.points.GetSize() - 1];
  if (b.points[s].x == last.x && b.points[s].y == last.y) {
    from = atStart ? s + 1 : s - 1;
    --partnerCount;
  }
  const std::int64_t step = atStart ? 1 : -1;
  for (std::int64_t k = 0, i = from; k < partnerCount; ++k, i += step) {
    a.intPoints.Append(b.intPoints[i]);
    a.points.Append(b.points[i]);
  }
}

// Whether the end names a point of a chain whose two point arrays agree.
bool IsUsableEnd(const CChainEnd& end) noexcept {
  const CEdgeChain& chain = *end.chain;
  const std::int64_t n = chain.intPoints.GetSize();
  return n > 0 && chain.points.GetSize() == n && (end.pointIndex == 0 || end.pointIndex == n - 1);
}

std::int64_t LineGrowStep(double maximumGap) noexcept {
  const double step = std::ceil(maximumGap);
  if (!(step >= 1.0)) return 1;
  return static_cast<std::int64_t>(step < kLargestLineGrowStep ? step : kLargestLineGrowStep);
}

// One pass over the list: each open chain of at least 3 points joins at its last point (first
// pass) or first point (second pass) while the grid offers partners and the joins are made.
std::int64_t RunPass(CChainBridging& work, bool firstPass) {
  std::int64_t total = 0;
  for (CChainList::Record* record = work.chains.GetFirst(); record != work.chains.GetSentinel();
       record = record->next) {
    for (;;) {
      CEdgeChain& chain = record->payload;
      if (chain.closed == 1 || chain.intPoints.GetSize() < 3) break;
      const CChainEnd end = firstPass ? CChainEnd::Last(record) : CChainEnd::First(record);
      CChainEnd partner;
      if (!work.grid.FindLinkCandidate(work.source, end, &partner)) break;
      bool joined = false;
      total += JoinChainEnds(work, end, partner, firstPass, &joined);
      if (!joined) break;
      // A chain whose closed flag is fixed open can meet its own end again without change.
      if (partner.chain == &chain && chain.closedFixed != 0) break;
    }
  }
  return total;
}

}  // namespace

void DrawBridgeLine(const CChainIntPoint& p, const CChainIntPoint& q, CIntPointArray& line) {
  const std::int64_t sx = q.x < p.x ? -1 : 1;
  const std::int64_t sy = q.y < p.y ? -1 : 1;
  const std::int64_t a = Span(q.x, p.x);
  const std::int64_t b = Span(q.y, p.y);
  const std::int64_t n = (a >= b ? a : b) - 1;
  line.SetSize(n > 0 ? n : 0, false, false);
  std::int64_t x = p.x;
  std::int64_t y = p.y;
  std::int64_t e = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    if (a >= b) {
      e += b;
      x += sx;
      if (e >= a) {
        y += sy;
        e -= a;
      }
    } else {
      e += a;
      y += sy;
      if (e >= b) {
        x += sx;
        e -= b;
      }
    }
    line[k] = CChainIntPoint{x, y};
  }
}

std::int64_t JoinChainEnds(CChainBridging& work, const CChainEnd& endA, const CChainEnd& endB, bool firstPass,
                           bool* joined) {
  *joined = false;
  CEdgeChain& a = *endA.chain;
  CEdgeChain& b = *endB.chain;
  const bool self = &a == &b;
  if (!IsUsableEnd(endA) || !IsUsableEnd(endB) || (self && endA.pointIndex == endB.pointIndex)) return 0;
  const std::int64_t countA = a.intPoints.GetSize();
  const std::int64_t countB = self ? 0 : b.intPoints.GetSize();
  const std::int64_t m = std::clamp<std::int64_t>(work.trimWindow, 0, kLargestTrimWindow);

  DrawBridgeLine(a.intPoints[endA.pointIndex], b.intPoints[endB.pointIndex], work.bridgeLine);
  if (IsRefused(work, endA, endB, firstPass)) return 0;

  work.grid.MarkUsed(CChainEnd{endA.record, &a, 0, 0});
  work.grid.MarkUsed(CChainEnd{endA.record, &a, countA - 1, 0});
  if (!self) {
    work.grid.MarkUsed(CChainEnd{endB.record, &b, 0, 0});
    work.grid.MarkUsed(CChainEnd{endB.record, &b, countB - 1, 0});
  }

  // A joins at its last point.
  if (endA.pointIndex == 0) {
    std::reverse(a.intPoints.begin(), a.intPoints.end());
    std::reverse(a.points.begin(), a.points.end());
  }
  const bool atStart = self || endB.pointIndex == 0;
  std::int64_t s = self ? 0 : endB.pointIndex;

  TrimTail(a, work.bridgeLine, m);
  s = TrimHead(b, s, atStart, work.bridgeLine, m);
  const CPixelRange used =
      UsedBridgePixels(a.intPoints[a.intPoints.GetSize() - 1], b.intPoints[s], work.bridgeLine);
  AppendJoin(work, a, b, self, s, atStart, used, firstPass);

  const std::int64_t n = a.intPoints.GetSize();
  if (n >= 2 && Equal(a.intPoints[0], a.intPoints[n - 1])) KeepHead(a, n - 1);
  a.UpdateClosedFlag();
  work.grid.AddPoint(CChainEnd::First(endA.record));
  work.grid.AddPoint(CChainEnd::Last(endA.record));
  if (!self) work.chains.Remove(endB.record);
  *joined = true;
  return a.intPoints.GetSize() - countA - countB;
}

std::int64_t BridgeChainGaps(const CModelSource& source, CChainList& chains, double maximumGap,
                             std::int64_t trimWindow, CIntPointArray& bridgeLine) {
  CBridgeRecords records(chains.GetCount());
  std::int64_t index = 0;
  for (CEdgeChain& chain : chains) {
    chain.UpdateClosedFlag();
    chain.chainIndex = index++;
  }
  CPointGrid grid(chains, maximumGap);
  bridgeLine.SetGrowStep(LineGrowStep(maximumGap));
  CChainBridging work{source, chains, grid, records, bridgeLine, trimWindow};
  std::int64_t total = RunPass(work, true);
  total += RunPass(work, false);
  return total;
}
