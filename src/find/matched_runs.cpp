#include "find/matched_runs.h"

#include "edges/chains/edge_chain.h"
#include "matching/chain_segmenter.h"

namespace {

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

void BuildMatchedRuns(const CGrowArray<CFitCorrespondence>& correspondences, const CGrowArray<std::uint8_t>& flags,
                      std::int64_t halfWidth, CPoseRunArray& runs) {
  runs.SetSize(0, true, false);
  runs.Reserve(2 * correspondences.GetSize());
  CPendingRun pending;
  for (std::int64_t k = 0; k < correspondences.GetSize(); ++k) {
    const CFitCorrespondence& c = correspondences[k];
    if (c.targetChain == nullptr || (k < flags.GetSize() && flags[k] == 0)) continue;
    const CEdgeChain* chain = c.targetChain;
    const std::int64_t n = chain->GetPointCount();
    if (n <= 0) continue;
    const std::int64_t h = halfWidth < n / 2 ? halfWidth : n / 2;
    std::int64_t start = c.targetPointIndex - h;
    std::int64_t end = c.targetPointIndex + h;
    bool split = false;
    if (chain->closed != 1) {
      if (start < 0) start = 0;
      if (end > n - 1) end = n - 1;
    } else if (start < 0 || end > n - 1) {
      if (start < 0) start += n;
      if (end > n - 1) end -= n;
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
        Write(runs, chain, start, n - 1);
        pending.start = 0;
      } else {
        pending.start = start;
      }
      pending.end = end;
      continue;
    }
    if (!split) {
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
    if (end >= pending.start && start <= pending.end) {
      pending.start = 0;
      pending.end = n - 1;
    } else if (start <= pending.start || pending.end < end) {
      Write(runs, chain, start, n - 1);
      pending.start = 0;
      pending.end = end;
    } else if (pending.start <= end) {
      Write(runs, chain, 0, pending.end);
      pending.start = start;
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

std::int64_t Overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) noexcept {
  const std::int64_t low = a0 > b0 ? a0 : b0;
  const std::int64_t high = a1 < b1 ? a1 : b1;
  return high >= low ? high - low + 1 : 0;
}

}  // namespace

std::int64_t CountSegmentRunOverlap(const CEdgeSegment& segment, std::int64_t first, std::int64_t last) noexcept {
  if (segment.end > segment.start) return Overlap(first, last, segment.start, segment.end);
  const std::int64_t n = segment.GetChainPointCount();
  return Overlap(first, last, segment.start, n - 1) + Overlap(first, last, 0, segment.end);
}

void ComputeSegmentCoverage(const CPoseRunArray& runs, const CChainSegmentIndex& index,
                            const CEdgeSegmentList& segments, CSegmentCoverageArray& coverage) {
  coverage.SetSize(0, true, false);
  const CChainSegmentGroup* group = nullptr;  // the group of the last run's chain
  for (const CPoseRunRecord& run : runs) {
    if (group == nullptr || group->chain->chainIndex != run.chainId) {
      group = index.FindChain(run.chainId);
      if (group == nullptr) continue;
    }
    for (std::int64_t k = 0; k < group->GetCount(); ++k) {
      const CEdgeSegment& segment = *(*group)[k];
      if (segment.chain != group->chain) continue;
      const std::int64_t overlap = CountSegmentRunOverlap(segment, run.first, run.last);
      if (overlap == 0) continue;
      CSegmentCoverageRecord* record = nullptr;
      for (CSegmentCoverageRecord& r : coverage) {
        if (r.segmentIndex == segment.index) record = &r;
      }
      if (record == nullptr) {
        CSegmentCoverageRecord fresh;
        fresh.segmentIndex = segment.index;
        coverage.Append(fresh);
        record = &coverage[coverage.GetSize() - 1];
      }
      record->fraction += static_cast<double>(overlap);  // the count until every run is summed
    }
  }
  for (CSegmentCoverageRecord& r : coverage) {
    const CEdgeSegment& segment = *segments[r.segmentIndex];
    const double fraction = r.fraction / segment.innerLength;
    r.fraction = fraction < 1.0 ? fraction : 1.0;
  }
}
