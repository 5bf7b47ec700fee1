// CChainSegmenter: turns edge chains into straight segments. Each chain is split at its point of
// largest deviation until every piece is straight enough (mean squared deviation below the split
// threshold), neighbouring pieces are merged again where the merged piece stays as good, and every
// resulting segment gets its polarity from the chain's direction codes.
//
// RunParallelEvaluation segments a list of chains on the host's task library when there are at
// least 32 chains and the host grants workers (the chains cut into runs of about as many points,
// two slots a run), else in one slot on the calling thread; both give the same segments in the
// same order. The segmenter owns the segments it
// produced (and their weight runs) until an edge set takes them (TakeSegments).
//
// The callers group the segments by chain afterwards (CChainSegmentIndex, chain_segment_lists.h).
#pragma once

#include <cstdint>

#include "matching/chain_segment_lists.h"
#include "matching/edge_segment.h"
#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

class CEdgeChain;

// The working lists of one chain's segmentation: the candidates (split parents and merge
// candidates, deleted when the chain is finished) and the final pieces in chain order. The
// segmenter that holds the slot deletes what it still holds (Clear). The lists, like the
// segmenter's own, take their blocks from the block pools: a find makes a segmenter and its slots
// afresh.
struct CSegmentSlot {
  void Clear() noexcept;

  CPooledArray<CEdgeSegment*> candidates;
  CPooledArray<CEdgeSegment*> finals;
  std::uint8_t closed = 0;
};

class CChainSegmenter {
 public:
  explicit CChainSegmenter(double splitThreshold) : m_threshold(splitThreshold) { m_held.SetGrowMultiplier(2); }
  // Deletes every segment of the segment list and every weight run.
  ~CChainSegmenter();
  CChainSegmenter(const CChainSegmenter&) = delete;
  CChainSegmenter& operator=(const CChainSegmenter&) = delete;

  double GetSplitThreshold() const noexcept { return m_threshold; }
  const CEdgeSegmentList& GetSegments() const noexcept { return m_segments; }
  // The weight runs of the segment at a position of the segment list (empty unless asked for).
  const CGrowArray<CEdgeSegment*>& GetWeightRuns(std::int64_t position) const noexcept {
    return m_weightRuns[position];
  }
  // The number of segment positions that have weight runs (0 unless a run asked for them).
  std::int64_t GetWeightRunCount() const noexcept { return m_weightRuns.GetSize(); }
  // Hands every segment produced so far to the caller's list.
  void TakeSegments(CEdgeSegmentList& into);

  // Split then merge one chain of more than one point in a slot, then finish the slot.
  void SegmentChain(CEdgeChain* chain, CSegmentSlot& slot);
  void SplitChain(CEdgeChain* chain, CSegmentSlot& slot);
  void SplitSegment(CEdgeSegment* segment, CSegmentSlot& slot);
  void BuildMergeCandidates(CSegmentSlot& slot);
  void AddMergeCandidate(CEdgeSegment* a, CEdgeSegment* b, CSegmentSlot& slot);
  void MergeSegments(CSegmentSlot& slot);
  void MergePair(std::int64_t pairPosition, CEdgeSegment* candidate, CSegmentSlot& slot);
  void FinishSlot(CSegmentSlot& slot) noexcept;
  // The vote: answers the angle of the inner chord and stores it with the polarity.
  static double DecidePolarity(CEdgeSegment& segment) noexcept;
  // The polarity and the max distance of one final piece (what FinishSegments gives a segment
  // besides its index and weight runs); safe to call for different segments at once.
  static void FinishPiece(CEdgeSegment& segment) noexcept;
  // Moves the slot's final pieces to the end of the segment list.
  void AppendSlotSegments(CSegmentSlot& slot);
  // Moves the slot's final pieces behind those held back so far; AppendHeldSegments moves every
  // held piece to the end of the segment list at once, so that the list grows in one step.
  void HoldSlotSegments(CSegmentSlot& slot);
  void AppendHeldSegments();
  // Room in the segment list for count more pieces (the list's own growth rule).
  void ReserveSegments(std::int64_t count) { m_segments.Reserve(m_segments.GetCount() + count); }
  static CEdgeSegment* FindCommonCandidate(const CEdgeSegment& a, const CEdgeSegment& b) noexcept;

  // The slots of a run: count fresh empty slots.
  void PrepareSlots(std::int64_t count);
  CSegmentSlot& GetSlot(std::int64_t i) noexcept { return m_slots[i]; }
  void ClearSlots() noexcept;
  // Polarity, index, max distance and (when asked) weight runs of the segments from position on.
  void FinishSegments(std::int64_t firstPosition, bool weightRuns);
  // Only the index of the segments from position on (their pieces were finished one by one).
  void NumberSegments(std::int64_t firstPosition) noexcept;

 private:
  void BuildWeightRuns(std::int64_t position, std::uint8_t polarity, double angle);

  double m_threshold;
  CEdgeSegmentList m_segments;
  CObjArray<CSegmentSlot> m_slots;
  CPooledArray<CEdgeSegment*> m_held;  // final pieces not yet in the segment list
  CObjArray<CPooledArray<CEdgeSegment*>> m_weightRuns;
};

// Segments every chain of the list: the new segments are appended to the segmenter's list in
// chain order, counts[i] (sized to the chains) gets the number of segments of chain i, and the
// new segments are finished. A worker's exception is rethrown on the calling thread once all
// workers returned.
void RunParallelEvaluation(CChainSegmenter& segmenter, const CGrowArray<CEdgeChain*>& chains,
                           CGrowArray<std::int64_t>& counts, bool weightRuns);
