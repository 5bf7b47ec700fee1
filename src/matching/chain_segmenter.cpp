/*
 * Cuts edge chains into nearly straight segments by splitting and then merging. A chain is split
 * until each piece deviates little from its chord or is very short, and neighbouring pieces are
 * then joined again where the joint segment is good enough. This happens in a slot, whose finals
 * are the current pieces in chain order and whose candidates are split parents, possible joins and
 * merged parts; the slot owns both. Finished segments move to the segmenter's list, where they get
 * their index, and their polarity if it is not yet decided. Long chain lists are divided among
 * workers, and the rest is done serially through a single slot.
 */
#include "matching/chain_segmenter.h"

#include <cmath>
#include <exception>
#include <numbers>

#include "edges/chains/chain_bands.h"
#include "edges/chains/edge_chain.h"
#include "foundation/band_runner.h"
#include "foundation/multi_processing_scope.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadiansPerCode = 0.02454369260617026;  // 2 pi / 256
// The divisor for the number of parts asked for: 31 chains give 1 and stay serial, 32 give 2 and
// may go to workers.
constexpr std::int64_t kChainsPerTask = 16;

// Brings i into 0 to n - 1 for negative values too, where the remainder alone would stay negative:
// Wrap(-1, 50) is 49. n must be positive.
std::int64_t Wrap(std::int64_t i, std::int64_t n) noexcept {
  i %= n;
  return i < 0 ? i + n : i;
}

// Removes the segment from a list of pointers (searching from the back, where recent entries
// are); answers whether it was there.
bool RemoveFrom(CGrowArray<CEdgeSegment*>& list, const CEdgeSegment* segment) noexcept {
  for (std::int64_t i = list.GetSize() - 1; i >= 0; --i) {
    if (list[i] == segment) {
      // The gap is closed by shifting, which keeps the order of the rest; merging relies on
      // neighbours in the finals being neighbours on the chain.
      for (std::int64_t j = i + 1; j < list.GetSize(); ++j) list[j - 1] = list[j];
      list.SetSize(list.GetSize() - 1, true, false);
      return true;
    }
  }
  return false;
}

// Nulls the places that point to the link, so that the link can be deleted without leaving a
// dangling pointer behind.
void ClearLink(CEdgeSegment* segment, const CEdgeSegment* link) noexcept {
  if (segment == nullptr) return;
  for (CEdgeSegment*& l : segment->links) {
    if (l == link) l = nullptr;
  }
}

// Takes the first free place. With no place free nothing is recorded, so outdated links have to be
// cleared before new ones are added.
void AddLink(CEdgeSegment* segment, CEdgeSegment* link) noexcept {
  for (CEdgeSegment*& l : segment->links) {
    if (l == nullptr) {
      l = link;
      return;
    }
  }
}

}  // namespace

// ---- Lists --------------------------------------------------------------------------------------

void CSegmentSlot::Clear() noexcept {
  // A segment must stand in one of the two lists at a time, or it would be deleted twice here.
  // Entries already handed over are null, which delete ignores.
  for (std::int64_t i = 0; i < candidates.GetSize(); ++i) delete candidates[i];
  for (std::int64_t i = 0; i < finals.GetSize(); ++i) delete finals[i];
  candidates.SetSize(0, true, false);
  finals.SetSize(0, true, false);
}

// ---- The segmenter ------------------------------------------------------------------------------

CChainSegmenter::~CChainSegmenter() {
  ClearSlots();
  for (std::int64_t i = 0; i < m_held.GetSize(); ++i) delete m_held[i];
  for (std::int64_t i = 0; i < m_weightRuns.GetSize(); ++i) {
    for (std::int64_t j = 0; j < m_weightRuns[i].GetSize(); ++j) delete m_weightRuns[i][j];
  }
}

void CChainSegmenter::TakeSegments(CEdgeSegmentList& into) {
  into.TakeAll(m_segments);
}

void CChainSegmenter::PrepareSlots(std::int64_t count) {
  ClearSlots();
  m_slots.SetSize(count);
  for (std::int64_t i = 0; i < count; ++i) m_slots[i].closed = 0;
}

void CChainSegmenter::ClearSlots() noexcept {
  for (std::int64_t i = 0; i < m_slots.GetSize(); ++i) m_slots[i].Clear();
}

// Leaves the chain's segments in slot.finals, in chain order. The caller has to move them out
// before the next chain, because splitting appends to whatever the finals hold and merging would
// then pair pieces of different chains.
void CChainSegmenter::SegmentChain(CEdgeChain* chain, CSegmentSlot& slot) {
  slot.closed = chain->closed == 1 ? 1 : 0;
  SplitChain(chain, slot);
  MergeSegments(slot);
  FinishSlot(slot);
}

// Makes the first pieces and has them split. An open chain starts as one segment; a closed one
// starts as two, the second running from the first one's end back to its start. Pieces of fewer
// than 4 points are final at once.
void CChainSegmenter::SplitChain(CEdgeChain* chain, CSegmentSlot& slot) {
  const std::int64_t n = chain->GetPointCount();
  if (chain->closed != 1) {
    auto* whole = new CEdgeSegment(chain);
    whole->Measure();
    if (whole->pointCount < 4) {
      slot.finals.Append(whole);
    } else {
      slot.candidates.Append(whole);
      SplitSegment(whole, slot);
    }
    return;
  }
  auto* first = new CEdgeSegment(chain);
  slot.candidates.Append(first);  // owned by the slot from here on
  first->InitClosedChain();
  auto* second = new CEdgeSegment(chain, first->end, first->start, first->end, first->start);
  slot.candidates.Append(second);
  for (CEdgeSegment* half : {first, second}) {
    // The two halves share both end points. On chains of at least 6 points, a half of 4 or more
    // points gives up one at each end, so that a half from 3 to 8 becomes 4 to 7.
    if (n >= 6 && half->pointCount >= 4) {
      half->SetStart(half->start + 1);
      half->SetEnd(half->end - 1);
    }
    half->Measure();
  }
  // The first half is split completely before the second, which puts the finals in chain order.
  for (CEdgeSegment* half : {first, second}) {
    if (half->pointCount < 4) {
      RemoveFrom(slot.candidates, half);
      slot.finals.Append(half);
    } else {
      SplitSegment(half, slot);
    }
  }
}

// Splits a measured segment of the candidate list at its split point for as long as its mean
// deviation reaches the threshold. Recursion handles the left piece and the loop goes on with the
// right one, so pieces arrive in the finals from left to right. Split parents remain among the
// candidates until FinishSlot deletes them.
void CChainSegmenter::SplitSegment(CEdgeSegment* segment, CSegmentSlot& slot) {
  CEdgeSegment* s = segment;
  CEdgeChain* chain = s->chain;
  const std::int64_t n = chain->GetPointCount();
  while (s->meanDeviation >= m_threshold) {
    const std::int64_t k = s->splitPoint;
    auto* left = new CEdgeSegment(chain, s->start, k, s->outerStart, k);
    slot.candidates.Append(left);
    auto* right = new CEdgeSegment(chain, k, s->end, k, s->outerEnd);
    slot.candidates.Append(right);
    // Both pieces were made to end at k; one of 3 or more points steps back from it. A split at 20
    // gives a left piece ending at 19 and a right one starting at 21. Wrap covers the seam: with k
    // = 0 on 50 points the left piece ends at 49.
    if (left->pointCount >= 3) left->SetEnd(Wrap(k - 1, n));
    if (right->pointCount >= 3) right->SetStart(Wrap(k + 1, n));
    // Measuring waits until the ends are settled, since the loop reads the mean deviation and
    // split point of these pieces.
    left->Measure();
    right->Measure();
    left->links[0] = s;
    right->links[0] = s;
    if (left->pointCount <= 3) {
      RemoveFrom(slot.candidates, left);
      slot.finals.Append(left);
    } else {
      SplitSegment(left, slot);
    }
    // With the right piece too short to split, both pieces are placed and the work ends here. The
    // parent s must not reach the finals, or its points would be covered twice.
    if (right->pointCount < 4) {
      RemoveFrom(slot.candidates, right);
      slot.finals.Append(right);
      return;
    }
    s = right;
  }
  RemoveFrom(slot.candidates, s);
  slot.finals.Append(s);
}

// Two neighbours count as joined when both link to the same candidate; the result is that
// candidate, or null. Empty places are skipped, as two nulls would otherwise look like a match.
CEdgeSegment* CChainSegmenter::FindCommonCandidate(const CEdgeSegment& a, const CEdgeSegment& b) noexcept {
  for (CEdgeSegment* link : a.links) {
    if (link == nullptr) continue;
    for (CEdgeSegment* other : b.links) {
      if (other == link) return link;
    }
  }
  return nullptr;
}

// Makes the segment from a's start to b's end: pieces 10 to 19 and 21 to 30 give 10 to 30. a must
// come before b along the chain. The links set on both are what FindCommonCandidate finds the join
// by.
void CChainSegmenter::AddMergeCandidate(CEdgeSegment* a, CEdgeSegment* b, CSegmentSlot& slot) {
  auto* candidate = new CEdgeSegment(a->chain, a->start, b->end, a->outerStart, b->outerEnd);
  slot.candidates.Append(candidate);
  candidate->Measure();
  AddLink(a, candidate);
  AddLink(b, candidate);
}

void CChainSegmenter::BuildMergeCandidates(CSegmentSlot& slot) {
  const std::int64_t count = slot.finals.GetSize();
  for (std::int64_t i = 0; i + 1 < count; ++i) {
    if (FindCommonCandidate(*slot.finals[i], *slot.finals[i + 1]) == nullptr) {
      AddMergeCandidate(slot.finals[i], slot.finals[i + 1], slot);
    }
  }
  // On a closed chain the last and first pieces are neighbours as well. With two pieces this would
  // be the same pair again, hence the minimum of 3.
  if (slot.closed != 0 && count >= 3 && FindCommonCandidate(*slot.finals[count - 1], *slot.finals[0]) == nullptr) {
    AddMergeCandidate(slot.finals[count - 1], slot.finals[0], slot);
  }
}

// Merges greedily: each round takes the acceptable join with the smallest relative deviation, the
// earliest one on a tie, and replaces its two pieces by it. It stops when no join is acceptable,
// or when one piece of an open chain or two of a closed chain are left.
void CChainSegmenter::MergeSegments(CSegmentSlot& slot) {
  // Split parents keep a link to the segment they came from; merging starts from free links.
  for (std::int64_t i = 0; i < slot.finals.GetSize(); ++i) {
    for (CEdgeSegment*& link : slot.finals[i]->links) link = nullptr;
  }
  const bool closed = slot.closed != 0;
  if (closed && slot.finals.GetSize() < 3) return;
  BuildMergeCandidates(slot);
  const std::int64_t least = closed ? 3 : 2;
  while (slot.finals.GetSize() >= least) {
    const std::int64_t count = slot.finals.GetSize();
    // Five pieces form 5 neighbouring pairs on a closed chain and 4 on an open one, so the modulo
    // below wraps on closed chains alone.
    const std::int64_t pairs = closed ? count : count - 1;
    std::int64_t best = -1;
    CEdgeSegment* bestCandidate = nullptr;
    for (std::int64_t i = 0; i < pairs; ++i) {
      const CEdgeSegment& a = *slot.finals[i];
      const CEdgeSegment& b = *slot.finals[(i + 1) % count];
      CEdgeSegment* c = FindCommonCandidate(a, b);
      if (c == nullptr) continue;
      // A join passes if its relative deviation exceeds neither piece's, or if its mean deviation
      // stays within the threshold plus that of each piece. With a threshold of 0.5 and pieces at
      // 0.2 and 0.4, a mean of up to 0.7 passes the second test.
      const bool acceptable =
          (c->relativeDeviation <= a.relativeDeviation && c->relativeDeviation <= b.relativeDeviation) ||
          (c->meanDeviation <= m_threshold + a.meanDeviation && c->meanDeviation <= m_threshold + b.meanDeviation);
      if (!acceptable) continue;
      if (bestCandidate == nullptr || c->relativeDeviation < bestCandidate->relativeDeviation) {
        best = i;
        bestCandidate = c;
      }
    }
    if (bestCandidate == nullptr) return;
    MergePair(best, bestCandidate, slot);
  }
}

// Puts the candidate in the place of the pair at the given position and renews the joins around
// it. Joins of A or B with their outer neighbours describe pieces that are no longer final, so
// they are deleted, and joins of the candidate with those neighbours are measured instead.
void CChainSegmenter::MergePair(std::int64_t pairPosition, CEdgeSegment* candidate, CSegmentSlot& slot) {
  const bool closed = slot.closed != 0;
  const std::int64_t count = slot.finals.GetSize();
  const std::int64_t ia = pairPosition;
  const std::int64_t ib = (pairPosition + 1) % count;
  CEdgeSegment* a = slot.finals[ia];
  CEdgeSegment* b = slot.finals[ib];
  CEdgeSegment* before = ia > 0 ? slot.finals[ia - 1] : (closed ? slot.finals[count - 1] : nullptr);
  CEdgeSegment* after = ib + 1 < count ? slot.finals[ib + 1] : (closed ? slot.finals[0] : nullptr);
  // On a ring of two pieces the outer neighbour would be the other half of the pair itself, which
  // has no further join to drop.
  if (before == b) before = nullptr;
  if (after == a) after = nullptr;

  // The candidates joining A and B to their other neighbours go.
  for (auto [outer, inner] : {std::pair{before, a}, std::pair{after, b}}) {
    if (outer == nullptr) continue;
    CEdgeSegment* joint = FindCommonCandidate(*outer, *inner);
    if (joint == nullptr || joint == candidate) continue;
    // Both links go before the delete, as later searches would otherwise compare against and
    // return a freed segment.
    ClearLink(outer, joint);
    ClearLink(inner, joint);
    if (RemoveFrom(slot.candidates, joint)) delete joint;
  }
  // C takes A's place; A and B become its parts and wait in the candidate list.
  RemoveFrom(slot.candidates, candidate);
  candidate->parts[0] = a;
  candidate->parts[1] = b;
  slot.finals[ia] = candidate;
  RemoveFrom(slot.finals, b);
  slot.candidates.Append(a);
  slot.candidates.Append(b);
  for (CEdgeSegment*& link : candidate->links) link = nullptr;

  const std::int64_t now = slot.finals.GetSize();
  // The position is searched for because removing B may have moved the candidate: when the last of
  // 5 pieces merges with the first, it is stored at 4 and stands at 3 after the removal.
  std::int64_t ic = 0;
  while (slot.finals[ic] != candidate) ++ic;
  CEdgeSegment* previous = ic > 0 ? slot.finals[ic - 1] : (closed ? slot.finals[now - 1] : nullptr);
  CEdgeSegment* next = ic + 1 < now ? slot.finals[ic + 1] : (closed ? slot.finals[0] : nullptr);
  if (previous == candidate) previous = nullptr;
  if (next == candidate) next = nullptr;
  if (previous != nullptr && FindCommonCandidate(*previous, *candidate) == nullptr) {
    AddMergeCandidate(previous, candidate, slot);
  }
  // When a ring is down to two pieces, previous and next are the same segment. The join just added
  // is then found here, and no second one is made.
  if (next != nullptr && FindCommonCandidate(*candidate, *next) == nullptr) {
    AddMergeCandidate(candidate, next, slot);
  }
}

// Deletes split parents, unused joins and merged parts. The finals may still point to these
// through links and parts, so both are nulled before the segments leave the slot.
void CChainSegmenter::FinishSlot(CSegmentSlot& slot) noexcept {
  for (std::int64_t i = 0; i < slot.candidates.GetSize(); ++i) delete slot.candidates[i];
  slot.candidates.SetSize(0, true, false);
  for (std::int64_t i = 0; i < slot.finals.GetSize(); ++i) {
    CEdgeSegment* s = slot.finals[i];
    for (CEdgeSegment*& link : s->links) link = nullptr;
    s->parts[0] = s->parts[1] = nullptr;
  }
}

// Moves the finals to the segmenter's list. An entry is nulled right after its append, so if a
// later append throws, each segment still has one owner.
void CChainSegmenter::AppendSlotSegments(CSegmentSlot& slot) {
  for (std::int64_t i = 0; i < slot.finals.GetSize(); ++i) {
    m_segments.Append(slot.finals[i]);
    slot.finals[i] = nullptr;
  }
  slot.finals.SetSize(0, true, false);
}

// Sets a finished chain's segments aside during the serial run, so that the main list can be grown
// in one step by AppendHeldSegments.
void CChainSegmenter::HoldSlotSegments(CSegmentSlot& slot) {
  for (std::int64_t i = 0; i < slot.finals.GetSize(); ++i) {
    m_held.Append(slot.finals[i]);
    slot.finals[i] = nullptr;
  }
  slot.finals.SetSize(0, true, false);
}

void CChainSegmenter::AppendHeldSegments() {
  m_segments.Reserve(m_segments.GetCount() + m_held.GetSize());
  for (std::int64_t i = 0; i < m_held.GetSize(); ++i) m_segments.Append(m_held[i]);
  m_held.SetSize(0, true, false);
}

// Compares the direction codes at sampled points with the angle of the chord from start to end,
// sets the polarity by majority and returns the angle.
double CChainSegmenter::DecidePolarity(CEdgeSegment& segment) noexcept {
  const CEdgeChain& chain = *segment.chain;
  const std::int64_t n = chain.GetPointCount();
  const CPoint2D& a = chain.points[segment.start];
  const CPoint2D& b = chain.points[segment.end];
  const double angle = std::atan2(b.y - a.y, b.x - a.x);
  // The step is a fifth of the points, rounded and at least 1: 23 points give 4.6, so step 5 and
  // samples at 0, 5, 10, 15 and 20. Short segments are sampled at every point.
  const double product = static_cast<double>(segment.pointCount) * 0.2;
  std::int64_t step = static_cast<std::int64_t>(product >= 0.0 ? product + 0.5 : product - 0.5);
  if (step < 1) step = 1;
  std::int64_t positive = 0;
  std::int64_t votes = 0;
  for (std::int64_t m = 0; m < segment.pointCount; m += step) {
    const std::int64_t i = Wrap(segment.start + m, n);
    // A chain may have fewer codes than points; samples without a code cast no vote.
    if (i >= chain.directionCodes.GetSize()) continue;
    std::int32_t code = chain.directionCodes[i];
    if (code > 128) code -= 256;
    // The negated code angle minus the chord angle, brought into -pi to pi by the loops, votes by
    // its sign. With the chord at angle 0, code 192 becomes -64 and gives +pi/2, a positive vote,
    // while code 64 gives -pi/2, a negative one.
    double d = -(code * kRadiansPerCode) - angle;
    while (d > kPi) d -= 2.0 * kPi;
    while (d < -kPi) d += 2.0 * kPi;
    if (d >= 0.0) ++positive;
    ++votes;
  }
  // A tie counts as positive, and so does a segment without any votes.
  const std::int64_t negative = votes - positive;
  segment.SetAngle(positive >= negative ? 1 : 0, angle);
  return angle;
}

// The part of finishing that needs no list position, so a worker can do it before the segments are
// put together; NumberSegments adds the index later.
void CChainSegmenter::FinishPiece(CEdgeSegment& segment) noexcept {
  (void)DecidePolarity(segment);
  segment.maxDistance = std::sqrt(segment.maxDeviation);
}

// Finishes the segments from firstPosition on, leaving earlier ones alone. The polarity has to be
// decided before the weight runs are built, because the runs take over the parent's polarity and
// angle.
void CChainSegmenter::FinishSegments(std::int64_t firstPosition, bool weightRuns) {
  const std::int64_t total = m_segments.GetCount();
  if (weightRuns && m_weightRuns.GetSize() < total) m_weightRuns.SetSize(total);
  for (std::int64_t i = firstPosition; i < total; ++i) {
    CEdgeSegment& s = *m_segments[i];
    const double angle = DecidePolarity(s);
    s.index = i;
    s.maxDistance = std::sqrt(s.maxDeviation);
    if (weightRuns) BuildWeightRuns(i, s.polarity, angle);
  }
}

void CChainSegmenter::NumberSegments(std::int64_t firstPosition) noexcept {
  const std::int64_t total = m_segments.GetCount();
  for (std::int64_t i = firstPosition; i < total; ++i) m_segments[i]->index = i;
}

// Cuts a segment into runs of equal point weight, replacing those made earlier for this position.
// Neighbouring runs share the point where the weight changes: weights 1 1 1 2 2 at points 10 to 14
// give a run from 10 to 13 and one from 13 to 14.
void CChainSegmenter::BuildWeightRuns(std::int64_t position, std::uint8_t polarity, double angle) {
  CEdgeSegment& parent = *m_segments[position];
  CGrowArray<CEdgeSegment*>& runs = m_weightRuns[position];
  for (std::int64_t j = 0; j < runs.GetSize(); ++j) delete runs[j];
  runs.SetSize(0, true, false);
  CEdgeChain* chain = parent.chain;
  const std::int64_t n = chain->GetPointCount();
  // Points beyond the stored weights count as weight 1.
  const auto label = [&](std::int64_t i) -> std::int8_t {
    return i < chain->pointWeights.GetSize() ? chain->pointWeights[i] : std::int8_t{1};
  };
  const auto close = [&](std::int64_t start, std::int64_t end, std::int64_t outerStart, std::int64_t outerEnd,
                         std::int8_t weight) {
    auto* run = new CEdgeSegment(chain, start, end, outerStart, outerEnd);
    // Appended before it is measured, so that the run has an owner if measuring throws.
    runs.Append(run);
    run->Measure();
    run->SetAngle(polarity, angle);
    run->weight = weight;
  };
  std::int64_t runStart = parent.start;
  std::int64_t runOuterStart = parent.outerStart;
  std::int8_t runLabel = label(parent.start);
  for (std::int64_t m = 1; m < parent.pointCount; ++m) {
    const std::int64_t i = Wrap(parent.start + m, n);
    const std::int8_t l = label(i);
    if (l == runLabel) continue;
    close(runStart, i, runOuterStart, i, runLabel);
    runStart = runOuterStart = i;
    runLabel = l;
  }
  // The loop closes a run just at a change of weight, so the last one is closed here with the
  // parent's own ends. Without any change this single run covers the whole parent.
  close(runStart, parent.end, runOuterStart, parent.outerEnd, runLabel);
}

// ---- The run ------------------------------------------------------------------------------------

namespace {

// The weight of a chain in the balance of the parts: its points, and one for the chain itself.
std::int64_t ChainWork(const CEdgeChain& chain) noexcept { return chain.GetPointCount() + 1; }

// Part p segments its run of chains in slot 2p and keeps their segments, chain after chain, in
// the finals of slot 2p + 1: two slots a part rather than one a chain. The runs are cut so that
// each holds about as many points; unless weight runs are asked for, the parts also decide the
// polarities of their segments.
struct CSegmentationTask {
  const CGrowArray<CEdgeChain*>* chains = nullptr;
  std::int64_t parts = 0;
  std::int64_t total = 0;  // the work of all chains
  CChainSegmenter* segmenter = nullptr;
  CGrowArray<std::int64_t>* counts = nullptr;       // per chain, written only by its part
  CObjArray<std::exception_ptr>* errors = nullptr;  // one per part, written only by its part
  bool finish = false;
};

// The first chain of a part (of `parts`, whose chains weigh `total` together): the end of the
// list for p = parts.
std::int64_t PartStart(const CGrowArray<CEdgeChain*>& chains, std::int64_t total, std::int64_t parts,
                       std::int64_t p) noexcept {
  return WeightedChainStart(chains.GetData(), chains.GetSize(), total, parts, p, ChainWork);
}

void SegmentationPart(CSegmentationTask& task, std::int64_t part) {
  // An exception is stored for its part rather than let out of the worker; the calling thread
  // rethrows it once the parts are done.
  try {
    // A part ends where the next one's start is computed to be, so the parts neither overlap nor
    // leave a chain out.
    const std::int64_t first = PartStart(*task.chains, task.total, task.parts, part);
    const std::int64_t last = PartStart(*task.chains, task.total, task.parts, part + 1);
    CSegmentSlot& work = task.segmenter->GetSlot(2 * part);
    CGrowArray<CEdgeSegment*>& kept = task.segmenter->GetSlot(2 * part + 1).finals;
    kept.SetGrowMultiplier(2);
    for (std::int64_t i = first; i < last; ++i) {
      CEdgeChain* chain = (*task.chains)[i];
      (*task.counts)[i] = 0;
      if (chain->GetPointCount() <= 1) continue;
      task.segmenter->SegmentChain(chain, work);
      (*task.counts)[i] = work.finals.GetSize();
      // Each segment passes from the work slot to the kept list and is nulled there, so that
      // clearing the slots after a failure deletes it once.
      for (CEdgeSegment*& segment : work.finals) {
        if (task.finish) CChainSegmenter::FinishPiece(*segment);
        kept.Append(segment);
        segment = nullptr;
      }
      work.finals.SetSize(0, true, false);
    }
  } catch (...) {
    (*task.errors)[part] = std::current_exception();
  }
}

// Parallel run; answers false when it did not happen (nothing was changed then).
bool RunOnWorkers(CChainSegmenter& segmenter, const CGrowArray<CEdgeChain*>& chains, CGrowArray<std::int64_t>& counts,
                  bool finish) {
  const std::int64_t n = chains.GetSize();
  if (n / kChainsPerTask < 2) return false;
  CMultiProcessingScope multiProcessing;
  CBandRunner<CSegmentationTask> runner(CRefusedSubmission::kLeaveToCaller);
  const std::int64_t parts = runner.Start(n / kChainsPerTask);
  if (parts < 1) return false;
  // The slots are sized before the parts start, because the workers hold references into them.
  segmenter.PrepareSlots(2 * parts);
  std::int64_t total = 0;
  for (const CEdgeChain* chain : chains) total += ChainWork(*chain);
  CObjArray<std::exception_ptr> errors(parts);
  CSegmentationTask task{&chains, parts, total, &segmenter, &counts, &errors, finish};
  if (!runner.Run(&SegmentationPart, task)) return false;
  // Errors are looked at before anything is appended, so a failed run leaves the segment list as
  // it was. The error of the lowest part is the one rethrown.
  for (std::int64_t p = 0; p < parts; ++p) {
    if (errors[p]) {
      segmenter.ClearSlots();
      std::rethrow_exception(errors[p]);
    }
  }
  std::int64_t segments = 0;
  for (std::int64_t p = 0; p < parts; ++p) segments += segmenter.GetSlot(2 * p + 1).finals.GetSize();
  segmenter.ReserveSegments(segments);
  // Parts hold consecutive chains, so appending them in order gives the same sequence as the
  // serial run.
  for (std::int64_t p = 0; p < parts; ++p) segmenter.AppendSlotSegments(segmenter.GetSlot(2 * p + 1));
  return true;
}

}  // namespace

// Appends the segments of all chains to the segmenter's list in chain order and sets counts[i] to
// the number from chain i, which is 0 for a chain of at most one point. The serial path is taken
// when the workers did not run.
void RunParallelEvaluation(CChainSegmenter& segmenter, const CGrowArray<CEdgeChain*>& chains,
                           CGrowArray<std::int64_t>& counts, bool weightRuns) {
  const std::int64_t n = chains.GetSize();
  const std::int64_t firstPosition = segmenter.GetSegments().GetCount();
  counts.SetSize(n);
  if (RunOnWorkers(segmenter, chains, counts, !weightRuns)) {
    // With weight runs the workers left the polarity open, because the runs need the angle found
    // along with it. Otherwise just the indices remain to be set.
    if (weightRuns) {
      segmenter.FinishSegments(firstPosition, true);
    } else {
      segmenter.NumberSegments(firstPosition);
    }
    return;
  }
  segmenter.PrepareSlots(1);
  CSegmentSlot& slot = segmenter.GetSlot(0);
  try {
    for (std::int64_t i = 0; i < n; ++i) {
      CEdgeChain* chain = chains[i];
      if (chain->GetPointCount() <= 1) {
        counts[i] = 0;
        continue;
      }
      segmenter.SegmentChain(chain, slot);
      counts[i] = slot.finals.GetSize();
      segmenter.HoldSlotSegments(slot);
    }
  } catch (...) {
    // Segments of the chains completed before the exception still go to the list, though
    // unfinished and without an index; those of the interrupted chain are deleted with the slot.
    segmenter.AppendHeldSegments();
    segmenter.ClearSlots();
    throw;
  }
  segmenter.AppendHeldSegments();
  segmenter.FinishSegments(firstPosition, weightRuns);
}
