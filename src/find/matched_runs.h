// The target chain points that a pose claims: each matched correspondence claims the run of
// target points within a half-width of its target point, and the runs of consecutive
// correspondences on one chain are joined while they share an index. The written runs cover
// exactly the union of the correspondences' runs; two written runs may overlap. A closed chain's
// run that passes the chain's end is written as an upper part up to the last point and a lower
// part from point 0.
#pragma once

#include <cstdint>

#include "find/candidate_pose.h"
#include "matching/edge_segment.h"
#include "matching/fit_correspondence.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

// Matched correspondences are those with a target chain and a non-zero flag (flags shorter than
// the correspondences read as matched). The runs are identified by the chains' indices; the run
// array keeps its storage.
void BuildMatchedRuns(const CGrowArray<CFitCorrespondence>& correspondences, const CGrowArray<std::uint8_t>& flags,
                      std::int64_t halfWidth, CPoseRunArray& runs);

class CChainSegmentIndex;
class CEdgeSegmentList;

// The fraction of each target segment that the runs claim: for each run, the run indices inside
// the inner range of each segment of the run chain's group are counted; each segment with a
// non-zero count gets one record (its index, min(1, count / its inner length)), in order of first
// appearance. A segment's index is its position in the segment list (the feature list). The
// coverage array keeps its storage.
void ComputeSegmentCoverage(const CPoseRunArray& runs, const CChainSegmentIndex& index,
                            const CEdgeSegmentList& segments, CSegmentCoverageArray& coverage);

// The number of indices of the inclusive run [first, last] inside the segment's inner range.
std::int64_t CountSegmentRunOverlap(const CEdgeSegment& segment, std::int64_t first, std::int64_t last) noexcept;

// What one occurrence keeps of its claim once better occurrences' claims are cut out of it: one
// entry per claimed run (its chain and the run), each holding its kept runs in order. A claimed
// run [f, l] cut out of a kept run [s, e] on the same chain removes it when f <= s and e <= l,
// leaves [s, f] when s < f <= e <= l, [l, e] when f <= s <= l < e, splits it into [s, f] and
// [l, e] (the second following the first, not cut again by the same run) when s < f and l < e,
// and leaves it alone otherwise. Every storage is kept across builds: a build and its cuts take
// no heap block once the arrays have grown to the largest claim seen.
class CKeptRuns {
 public:
  struct CPiece {
    std::int64_t start = 0;
    std::int64_t end = 0;
  };

  // One entry per run of the claim, each keeping the whole run; answers the claim's length,
  // the sum of (last - first) in run order.
  double Build(const CPoseRunArray& claim);
  // Cuts every run of the claimer, in order, out of the kept runs of the entries on its chain.
  void Cut(const CPoseRunArray& claimer);
  // The sum of (end - start) over the entries in order and their kept runs in order.
  double Length() const noexcept;
  // For each correspondence (with a target chain and an index of flags) and each entry on its
  // chain whose claimed run holds its target index, in entry order: the flag becomes 1 when a kept
  // run of the entry holds the index (inclusive), else 0. Answers whether any flag took a new value.
  bool UpdateMatchedFlags(const CGrowArray<CFitCorrespondence>& correspondences, CGrowArray<std::uint8_t>& flags) const;
  // True once no entry keeps a run: no further cut changes anything.
  bool KeepsNothing() const noexcept { return m_pieceTotal == 0; }

  // The kept runs as the start lists, end lists and chains of a run-list sampling: one pair of
  // one-node lists per kept run, entries in order (the same runs, in the same order, as one pair
  // of lists per entry would give). The lists stay for the next call.
  void FillRunLists();
  const CRunIndexList* StartLists() const noexcept { return m_startLists.GetData(); }
  const CRunIndexList* EndLists() const noexcept { return m_endLists.GetData(); }
  const std::int64_t* ListChains() const noexcept { return m_listChains.GetData(); }
  std::int64_t ListCount() const noexcept { return m_listCount; }

  std::int64_t EntryCount() const noexcept { return m_entries.GetSize(); }
  std::int64_t KeptCount(std::int64_t entry) const noexcept { return m_entries[entry].count; }
  CPiece KeptAt(std::int64_t entry, std::int64_t k) const noexcept {
    return m_pieces[m_entries[entry].offset + k];
  }

 private:
  struct CEntry {
    std::int64_t chain = 0;
    std::int64_t first = 0;  // the claimed run
    std::int64_t last = 0;
    std::int64_t offset = 0;  // the kept runs: m_pieces[offset, offset + count)
    std::int64_t count = 0;
    std::int64_t capacity = 0;
    std::int64_t low = 0;  // every index of the kept runs lies in [low, high]
    std::int64_t high = 0;
  };
  // The entries on a chain: m_byChain[*begin, *end), in entry order; false when there are none.
  bool FindChain(std::int64_t chain, std::int64_t* begin, std::int64_t* end) const noexcept;
  void CutEntry(CEntry& entry, std::int64_t f, std::int64_t l);
  // Of a build whose chains the table holds and that are out of order: m_byChain and the table's
  // ranges by counting the entries of each chain.
  void PlaceByChain();

  CGrowArray<CEntry> m_entries;
  CGrowArray<CPiece> m_pieces;
  CGrowArray<CPiece> m_scratch;
  CGrowArray<std::int64_t> m_byChain;  // entry indices by chain, then by index
  // For the chain identifiers below kChainTableLimit, the range of m_byChain of each chain of the
  // last build, valid where its stamp is that build's; other identifiers are searched.
  struct CChainRange {
    std::uint64_t stamp = 0;
    std::int64_t begin = 0;
    std::int64_t end = 0;
  };
  static constexpr std::int64_t kChainTableLimit = std::int64_t{1} << 20;
  CGrowArray<CChainRange> m_chainTable;
  std::uint64_t m_stamp = 0;
  std::int64_t m_minChain = 0;
  std::int64_t m_maxChain = -1;
  std::int64_t m_pieceTotal = 0;
  CGrowArray<std::int64_t> m_chainOrder;  // the distinct chains of the last build
  CFreshObjArray<CRunIndexList> m_startLists;
  CFreshObjArray<CRunIndexList> m_endLists;
  CGrowArray<std::int64_t> m_listChains;
  std::int64_t m_listCount = 0;
};
