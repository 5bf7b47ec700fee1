/*
 * Turns matched correspondences into runs of claimed chain points, then works out from such runs
 * how far segments are covered and what is left of one claim after others are cut from it.
 * BuildMatchedRuns fills a run array, the form that ComputeSegmentCoverage and CKeptRuns take as
 * input. A CKeptRuns object starts with Build, takes one Cut per competing claim, and is then read
 * as a length, as updated flags or as run lists. Segment and chain lookups use tables whose
 * entries count only when their stamp equals the current one, so nothing is cleared between calls.
 */
#include "find/matched_runs.h"

#include <algorithm>

#include "edges/chains/edge_chain.h"
#include "matching/chain_segmenter.h"

namespace {

// The run still open to joining, both ends inclusive. A null chain means that no correspondence
// has been accepted yet.
struct CPendingRun {
  const CEdgeChain* chain = nullptr;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

void Write(CPoseRunArray& runs, const CEdgeChain* chain, std::int64_t first, std::int64_t last) {
  CPoseRunRecord record;
  record.chainId = chain->chainIndex;
  record.first = first;
  record.last = last;
  runs.Append(record);
}

}  // namespace

// Keeps one pending run and writes it only when the next run cannot be joined to it or the chain
// changes. Joining looks at the pending run alone, so correspondences that return to an earlier
// stretch produce runs that overlap written ones.
void BuildMatchedRuns(const CGrowArray<CFitCorrespondence>& correspondences, const CGrowArray<std::uint8_t>& flags,
                      std::int64_t halfWidth, CPoseRunArray& runs) {
  runs.SetSize(0, true, false);
  // Each correspondence adds at most two runs, counting the one left pending, so this bound holds
  // the whole result.
  runs.Reserve(2 * correspondences.GetSize());
  CPendingRun pending;
  for (std::int64_t k = 0; k < correspondences.GetSize(); ++k) {
    const CFitCorrespondence& c = correspondences[k];
    if (c.targetChain == nullptr || (k < flags.GetSize() && flags[k] == 0)) continue;
    const CEdgeChain* chain = c.targetChain;
    const std::int64_t n = chain->GetPointCount();
    if (n <= 0) continue;
    // Capping at n / 2 means a run can pass at most one end of its chain, so a single shift by n
    // below is enough. With n = 10 and a half-width of 8, h is 5.
    const std::int64_t h = halfWidth < n / 2 ? halfWidth : n / 2;
    std::int64_t start = c.targetPointIndex - h;
    std::int64_t end = c.targetPointIndex + h;
    bool split = false;
    if (chain->closed != 1) {
      if (start < 0) start = 0;
      if (end > n - 1) end = n - 1;
    } else if (start < 0 || end > n - 1) {
      // With n = 100, h = 5 and target point 2, start goes from -3 to 97 and end is 7, giving the
      // parts [97, 99] and [0, 7].
      if (start < 0) start += n;
      if (end > n - 1) end -= n;
      // The shifted ends have met or crossed, so the run goes right round the chain. With n = 10,
      // h = 5 and point 3, start becomes 8 and end is 8, and the whole of [0, 9] is claimed.
      if (end >= start) {
        start = 0;
        end = n - 1;
      } else {
        split = true;  // upper part [start, n - 1], lower part [0, end]
      }
    }

    if (pending.chain == nullptr || pending.chain != chain) {
      if (pending.chain != nullptr) Write(runs, pending.chain, pending.start, pending.end);
      pending.chain = chain;
      if (split) {
        // The upper part is finished at once; only the lower part stays open for the following
        // correspondences.
        Write(runs, chain, start, n - 1);
        pending.start = 0;
      } else {
        pending.start = start;
      }
      pending.end = end;
      continue;
    }
    if (!split) {
      // The runs are joined only if one end of the new run lies inside the pending one. A new run
      // that encloses the pending run on both sides goes to the last branch, which writes the
      // pending run and starts afresh.
      if (start >= pending.start && start <= pending.end) {
        if (end > pending.end) pending.end = end;
      } else if (end >= pending.start && end <= pending.end) {
        if (start < pending.start) pending.start = start;
      } else {
        Write(runs, chain, pending.start, pending.end);
        pending.start = start;
        pending.end = end;
      }
      continue;
    }
    // The pending run touches both parts and so bridges the gap between them: the whole chain is
    // claimed. With n = 100, parts [97, 99] and [0, 7] and a pending [5, 98], nothing is left out.
    if (end >= pending.start && start <= pending.end) {
      pending.start = 0;
      // Here the pending run lies wholly inside the upper or the lower part, so it can be dropped
      // without losing a point.
      pending.end = n - 1;
    } else if (start <= pending.start || pending.end < end) {
      Write(runs, chain, start, n - 1);
      pending.start = 0;
      // The pending run meets only the lower part and reaches at least as far, so the two are
      // written as one run from 0 and the upper part becomes pending.
      pending.end = end;
    } else if (pending.start <= end) {
      Write(runs, chain, 0, pending.end);
      pending.start = start;
      // The mirror case: the pending run starts before the upper part and runs into it, so both
      // are written as one run up to n - 1.
      pending.end = n - 1;
    } else if (pending.end >= start) {
      Write(runs, chain, pending.start, n - 1);
      pending.start = 0;
      pending.end = end;
    } else {
      Write(runs, chain, pending.start, pending.end);
      Write(runs, chain, start, n - 1);
      pending.start = 0;
      pending.end = end;
    }
  }
  if (pending.chain != nullptr) Write(runs, pending.chain, pending.start, pending.end);
}

namespace {

// Counts the indices common to two inclusive ranges: [3, 8] and [6, 12] share 6, 7 and 8, so the
// answer is 3. Disjoint or reversed ranges give 0.
std::int64_t Overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) noexcept {
  const std::int64_t low = a0 > b0 ? a0 : b0;
  const std::int64_t high = a1 < b1 ? a1 : b1;
  return high >= low ? high - low + 1 : 0;
}

}  // namespace

std::int64_t CountSegmentRunOverlap(const CEdgeSegment& segment, std::int64_t first, std::int64_t last) noexcept {
  // An end at or before the start marks a segment that passes the chain's closing point, and its
  // two parts are counted separately. With n = 100, start 95 and end 4, the run [0, 10] counts 0 +
  // 5.
  if (segment.end > segment.start) return Overlap(first, last, segment.start, segment.end);
  const std::int64_t n = segment.GetChainPointCount();
  return Overlap(first, last, segment.start, n - 1) + Overlap(first, last, 0, segment.end);
}

namespace {

// Where each segment's coverage record is, by segment index: valid where its stamp is the
// current call's. One table a thread, grown to the largest segment list seen and kept.
struct CCoverageSlot {
  std::uint64_t stamp = 0;
  std::int64_t record = 0;
};
struct CCoverageTable {
  CGrowArray<CCoverageSlot> slots;
  std::uint64_t stamp = 0;

  // A fresh call over a list of count segments.
  void Begin(std::int64_t count) {
    // Growing to at least double keeps repeated growth rare. New slots get stamp 0, which no call
    // uses because the stamp is raised before the first lookup.
    if (slots.GetSize() < count) {
      const std::int64_t old = slots.GetSize();
      slots.SetSize(std::max(count, 2 * old), true, false);
      for (std::int64_t k = old; k < slots.GetSize(); ++k) slots[k] = CCoverageSlot{};
    }
    // Makes the slots of earlier calls stale in one step.
    ++stamp;
  }
};

// The position of the segment's record in the coverage array, appended (fraction 0) when it has
// none yet. An index outside the table is searched for.
std::int64_t FindCoverageRecord(CCoverageTable& table, CSegmentCoverageArray& coverage, std::int64_t segment) {
  if (segment >= 0 && segment < table.slots.GetSize()) {
    CCoverageSlot& slot = table.slots[segment];
    // First meeting with this segment in the current call: the slot still points into an earlier
    // call's coverage array and must be renewed before its record is used.
    if (slot.stamp != table.stamp) {
      slot.stamp = table.stamp;
      slot.record = coverage.GetSize();
      coverage.Append(CSegmentCoverageRecord{segment, 0.0});
    }
    return slot.record;
  }
  for (std::int64_t k = 0; k < coverage.GetSize(); ++k) {
    if (coverage[k].segmentIndex == segment) return k;
  }
  coverage.Append(CSegmentCoverageRecord{segment, 0.0});
  return coverage.GetSize() - 1;
}

}  // namespace

void ComputeSegmentCoverage(const CPoseRunArray& runs, const CChainSegmentIndex& index,
                            const CEdgeSegmentList& segments, CSegmentCoverageArray& coverage) {
  coverage.SetSize(0, true, false);
  thread_local CCoverageTable table;
  table.Begin(segments.GetCount());
  const CChainSegmentGroup* group = nullptr;  // the group of the last run's chain
  for (const CPoseRunRecord& run : runs) {
    // Consecutive runs on one chain reuse the group, so the index is searched only when the chain
    // changes or the last search found nothing.
    if (group == nullptr || group->chain->chainIndex != run.chainId) {
      group = index.FindChain(run.chainId);
      if (group == nullptr) continue;
    }
    for (std::int64_t k = 0; k < group->GetCount(); ++k) {
      const CEdgeSegment& segment = *(*group)[k];
      if (segment.chain != group->chain) continue;
      const std::int64_t overlap = CountSegmentRunOverlap(segment, run.first, run.last);
      if (overlap == 0) continue;
      const std::int64_t at = FindCoverageRecord(table, coverage, segment.index);
      coverage[at].fraction += static_cast<double>(overlap);  // the count until every run is summed
    }
  }
  for (CSegmentCoverageRecord& r : coverage) {
    const CEdgeSegment& segment = *segments[r.segmentIndex];
    const double fraction = r.fraction / segment.innerLength;
    // Overlapping runs count their shared indices twice, so the quotient can exceed 1 and is
    // capped.
    r.fraction = fraction < 1.0 ? fraction : 1.0;
  }
}

// ---- Kept runs ---------------------------------------------------------------------------------

double CKeptRuns::Build(const CPoseRunArray& claim) {
  // Sets up one entry per run, with room for two pieces each at offset 2 * e, so that a first
  // split needs no move.
  const std::int64_t count = claim.GetSize();
  m_entries.SetSize(count, false, false);
  m_pieces.SetSize(2 * count, false, false);
  m_byChain.SetSize(count, false, false);
  double total = 0.0;
  bool ordered = true;
  m_minChain = count > 0 ? claim[0].chainId : 0;
  // An empty claim gets the range 0 to -1, which makes FindChain refuse every chain.
  m_maxChain = count > 0 ? claim[0].chainId : -1;
  for (std::int64_t e = 0; e < count; ++e) {
    const CPoseRunRecord& run = claim[e];
    CEntry& entry = m_entries[e];
    entry.chain = run.chainId;
    entry.first = run.first;
    entry.last = run.last;
    entry.offset = 2 * e;
    entry.count = 1;
    entry.capacity = 2;
    // Minimum and maximum are taken because a run may have its first index above its last.
    entry.low = std::min(run.first, run.last);
    entry.high = std::max(run.first, run.last);
    m_pieces[2 * e] = CPiece{run.first, run.last};
    m_byChain[e] = e;
    if (e > 0 && run.chainId < claim[e - 1].chainId) ordered = false;
    m_minChain = std::min(m_minChain, run.chainId);
    m_maxChain = std::max(m_maxChain, run.chainId);
    // Length is last minus first, not a point count: [3, 8] adds 5 and a single point adds 0.
    // Length uses the same measure, so the two can be compared.
    total += static_cast<double>(run.last - run.first);
  }
  m_pieceTotal = count;
  ++m_stamp;
  // FindChain repeats this range test to choose between table and binary search; the two must stay
  // in step.
  const bool tabled = count > 0 && m_minChain >= 0 && m_maxChain < kChainTableLimit;
  if (!ordered && !tabled) {
    const CEntry* entries = m_entries.GetData();
    std::sort(m_byChain.begin(), m_byChain.end(), [entries](std::int64_t a, std::int64_t b) {
      return entries[a].chain != entries[b].chain ? entries[a].chain < entries[b].chain : a < b;
    });
  }
  if (tabled) {
    if (m_chainTable.GetSize() <= m_maxChain) {
      const std::int64_t old = m_chainTable.GetSize();
      m_chainTable.SetSize(std::max(m_maxChain + 1, 2 * old), true, false);
      for (std::int64_t c = old; c < m_chainTable.GetSize(); ++c) m_chainTable[c] = CChainRange{};
    }
    if (!ordered) {
      PlaceByChain();
      return total;
    }
    // Entries already stand in chain order, so each stretch of equal chains becomes that chain's
    // range directly.
    for (std::int64_t k = 0; k < count;) {
      const std::int64_t chain = m_entries[m_byChain[k]].chain;
      std::int64_t next = k + 1;
      while (next < count && m_entries[m_byChain[next]].chain == chain) ++next;
      m_chainTable[chain] = CChainRange{m_stamp, k, next};
      k = next;
    }
  }
  return total;
}

// Needs the table grown to m_maxChain and the stamp already raised by Build. For entries on chains
// 7, 3, 7 the ranges become [0, 1) for 3 and [1, 3) for 7, and m_byChain becomes 1, 0, 2.
void CKeptRuns::PlaceByChain() {
  // The entries counted per chain (the distinct chains in order of first appearance), the
  // chains' ranges laid out in chain order, then each entry placed in entry order: the order of a
  // stable sort by chain.
  const std::int64_t count = m_entries.GetSize();
  m_chainOrder.SetSize(0, true, false);
  for (std::int64_t e = 0; e < count; ++e) {
    CChainRange& range = m_chainTable[m_entries[e].chain];
    if (range.stamp != m_stamp) {
      range = CChainRange{m_stamp, 0, 0};
      m_chainOrder.Append(m_entries[e].chain);
    }
    ++range.end;
  }
  std::sort(m_chainOrder.begin(), m_chainOrder.end());
  std::int64_t next = 0;
  for (const std::int64_t chain : m_chainOrder) {
    CChainRange& range = m_chainTable[chain];
    // Until here end held the chain's entry count; from now on it is the next free place, and the
    // last loop leaves it one past the range.
    const std::int64_t size = range.end;
    range.begin = next;
    range.end = next;
    next += size;
  }
  for (std::int64_t e = 0; e < count; ++e) m_byChain[m_chainTable[m_entries[e].chain].end++] = e;
}

bool CKeptRuns::FindChain(std::int64_t chain, std::int64_t* begin, std::int64_t* end) const noexcept {
  // Also keeps the table access below within the entries that Build has filled or grown.
  if (chain < m_minChain || chain > m_maxChain) return false;
  if (m_minChain >= 0 && m_maxChain < kChainTableLimit) {
    const CChainRange& range = m_chainTable[chain];
    if (range.stamp != m_stamp) return false;
    *begin = range.begin;
    *end = range.end;
    return true;
  }
  const CEntry* entries = m_entries.GetData();
  const std::int64_t* first = m_byChain.begin();
  const std::int64_t* last = m_byChain.end();
  const std::int64_t* low =
      std::lower_bound(first, last, chain, [entries](std::int64_t e, std::int64_t c) { return entries[e].chain < c; });
  const std::int64_t* high = low;
  while (high != last && entries[*high].chain == chain) ++high;
  *begin = low - first;
  *end = high - first;
  return high != low;
}

void CKeptRuns::CutEntry(CEntry& entry, std::int64_t f, std::int64_t l) {
  if (entry.count == 0) return;
  // A proper claimed run changes only the kept runs it meets.
  if (f <= l && (l < entry.low || f > entry.high)) return;
  // Each piece yields at most two. The result is built aside because a split written in place
  // would overwrite pieces not yet read.
  m_scratch.SetSize(2 * entry.count, false, false);
  CPiece* out = m_scratch.GetData();
  const CPiece* in = m_pieces.GetData() + entry.offset;
  std::int64_t n = 0;
  for (std::int64_t k = 0; k < entry.count; ++k) {
    const std::int64_t s = in[k].start;
    const std::int64_t t = in[k].end;
    if (f <= s && t <= l) continue;
    if (s < f && f <= t && t <= l) {
      out[n++] = CPiece{s, f};
    } else if (f <= s && s <= l && l < t) {
      out[n++] = CPiece{l, t};
    } else if (s < f && l < t) {
      // The cut's end points stay with the remainders: [5, 8] cut from [0, 20] leaves [0, 5] and
      // [8, 20], whose length is 17, exactly 3 less.
      out[n++] = CPiece{s, f};
      out[n++] = CPiece{l, t};
    } else {
      out[n++] = CPiece{s, t};
    }
  }
  if (n > entry.capacity) {
    // Moves to the end of the piece array with room to grow.
    entry.capacity = std::max(2 * entry.capacity, n);
    // The entry's former place stays unused until the next Build lays the pieces out again.
    entry.offset = m_pieces.GetSize();
    m_pieces.SetSize(entry.offset + entry.capacity, true, false);
  }
  // Fetched after the resize, which may move the storage; the earlier pointer into m_pieces is not
  // used beyond this point.
  CPiece* kept = m_pieces.GetData() + entry.offset;
  std::int64_t low = 0;
  std::int64_t high = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    kept[k] = out[k];
    const std::int64_t a = std::min(out[k].start, out[k].end);
    const std::int64_t b = std::max(out[k].start, out[k].end);
    low = k == 0 ? a : std::min(low, a);
    high = k == 0 ? b : std::max(high, b);
  }
  // Keeps m_pieceTotal equal to the sum of all entry counts, on which KeepsNothing, the early
  // return in Cut and the list sizes in FillRunLists rely.
  m_pieceTotal += n - entry.count;
  entry.count = n;
  entry.low = low;
  entry.high = high;
}

void CKeptRuns::Cut(const CPoseRunArray& claimer) {
  std::int64_t chain = 0;
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool known = false;
  for (const CPoseRunRecord& run : claimer) {
    if (m_pieceTotal == 0) return;
    if (!known || run.chainId != chain) {
      chain = run.chainId;
      known = true;
      // An unknown chain gets an empty range, so its runs cut nothing. The range can be kept
      // across runs because cutting never alters the entries' order.
      if (!FindChain(chain, &begin, &end)) end = begin;
    }
    for (std::int64_t k = begin; k < end; ++k) CutEntry(m_entries[m_byChain[k]], run.first, run.last);
  }
}

double CKeptRuns::Length() const noexcept {
  double kept = 0.0;
  for (const CEntry& entry : m_entries) {
    const CPiece* pieces = m_pieces.GetData() + entry.offset;
    for (std::int64_t k = 0; k < entry.count; ++k) kept += static_cast<double>(pieces[k].end - pieces[k].start);
  }
  return kept;
}

bool CKeptRuns::UpdateMatchedFlags(const CGrowArray<CFitCorrespondence>& correspondences,
                                   CGrowArray<std::uint8_t>& flags) const {
  bool changed = false;
  const std::int64_t n = std::min(correspondences.GetSize(), flags.GetSize());
  std::int64_t chain = 0;
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool known = false;
  for (std::int64_t k = 0; k < n; ++k) {
    const CFitCorrespondence& c = correspondences[k];
    if (c.targetChain == nullptr) continue;
    if (!known || c.targetChain->chainIndex != chain) {
      chain = c.targetChain->chainIndex;
      known = true;
      if (!FindChain(chain, &begin, &end)) end = begin;
    }
    const std::int64_t index = c.targetPointIndex;
    for (std::int64_t b = begin; b < end; ++b) {
      const CEntry& entry = m_entries[m_byChain[b]];
      // Tests the run as claimed, not the shrunken bounds: a point that has been cut away must
      // still be reached here so that its flag drops to 0. Points outside the claimed run keep
      // their flag.
      if (index < entry.first || index > entry.last) continue;
      const CPiece* pieces = m_pieces.GetData() + entry.offset;
      std::uint8_t kept = 0;
      for (std::int64_t p = 0; p < entry.count && kept == 0; ++p) {
        if (pieces[p].start <= index && index <= pieces[p].end) kept = 1;
      }
      if (flags[k] != kept) changed = true;
      // Where claimed runs overlap, the last entry holding the index decides. A flag that was 0
      // can also become 1.
      flags[k] = kept;
    }
  }
  return changed;
}

void CKeptRuns::FillRunLists() {
  const std::int64_t count = m_pieceTotal;
  if (m_startLists.GetCapacity() < count) {
    const std::int64_t capacity = std::max(count, 2 * m_startLists.GetCapacity());
    m_startLists.SetCapacity(capacity, false);
    m_endLists.SetCapacity(capacity, false);
  }
  m_startLists.SetSize(count, true, false);
  m_endLists.SetSize(count, true, false);
  m_listChains.SetSize(count, false, false);
  std::int64_t i = 0;
  for (const CEntry& entry : m_entries) {
    const CPiece* pieces = m_pieces.GetData() + entry.offset;
    for (std::int64_t k = 0; k < entry.count; ++k, ++i) {
      CRunIndexList& starts = m_startLists[i];
      CRunIndexList& ends = m_endLists[i];
      // A list keeps its single node between calls, so a node is added only to an empty list and
      // otherwise just gets a new payload.
      if (starts.IsEmpty()) starts.AppendPayload(0);
      if (ends.IsEmpty()) ends.AppendPayload(0);
      starts.GetFirst()->payload = pieces[k].start;
      ends.GetFirst()->payload = pieces[k].end;
      m_listChains[i] = entry.chain;
    }
  }
  m_listCount = count;
}
