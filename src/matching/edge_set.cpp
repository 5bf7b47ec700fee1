/*
 * Carries an edge set from source extraction to per-chain feature lookup, and cuts chain lists to
 * a box. ExtractChains replaces the chain list and mirrors it into an array of pointers; the
 * matcher and the cached statistics are then built on demand from such arrays and stay valid until
 * DropChainMatcher. Features are sorted into lists addressed by each chain's index, which the
 * point lookup searches later. Those indices and pointers tie everything to the current list:
 * after chains are added or removed, they must be renumbered and the array rebuilt before features
 * are grouped.
 */
#include "matching/edge_set.h"

#include <cassert>
#include <cmath>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "edges/points/edge_band_driver.h"
#include "foundation/multi_processing_scope.h"
#include "matching/chain_matcher.h"

namespace {

// The minima of the box after a reset.
constexpr double kResetBoxMinimum = 4294967295.0;
// The start values of the statistics over a non-empty array.
constexpr double kLargestDouble = 1.7976931348623157e308;
constexpr double kLengthStart = 2147483647.0;
// 1 - 0.95 as a double.
constexpr double kStepFraction = 0.050000000000000044;
constexpr double kMaxStepCount = 16.0;

}  // namespace

CEdgeSet::CEdgeSet() {
  for (std::int64_t& value : sourceSettings) value = -1;
  Reset();
}

CEdgeSet::~CEdgeSet() { Reset(); }

// The matcher and both flags go together because all three describe the same chains; clearing only
// one would leave results of an older list in use.
void CEdgeSet::DropChainMatcher() noexcept {
  chainMatcher.reset();
  boundsValid = 0;
  pointCountValid = 0;
}

void CEdgeSet::Reset() {
  settings = nullptr;
  chainSource.Reset(nullptr);
  // The matcher was built with pointers to this set and to chainSegments, so it goes before the
  // lists and chains are emptied.
  DropChainMatcher();
  featureList.Reset(nullptr);
  featureGroups.reset();
  chainList.Reset(nullptr);
  allChains.SetSize(0);
  selectedChains.SetSize(0);
  segmentTable.Reset(nullptr);
  m_numberedTable.Reset(nullptr);
  for (CSegmentTableScratch& scratch : m_tableScratch) scratch.cache.SetSize(0);
  featureJunctions.SetSize(0);
  preparationArray.SetSize(0);
  chainSegments.SetSize(0);
  maxX = 0.0;
  maxY = 0.0;
  boxDiagonal = 0.0;
  pointTotal = 0;
  minX = kResetBoxMinimum;
  minY = kResetBoxMinimum;
  cachedPointCount = 0;
  for (std::int64_t& value : sourceSettings) value = -1;
}

void CEdgeSet::Clear() {
  preparationArray.SetSize(0);
  selectedChains.SetSize(0);
  Reset();
}

// ---- Extraction ----------------------------------------------------------------------------------

std::int32_t CEdgeSet::ExtractChains(zor::ZorId maskBuffer) {
  // On results 2 and 3 allChains is not touched and may still point into the list replaced here,
  // so the caller has to empty it, as CTargetEdgeSet::Prepare does.
  chainList.Reset(new CChainList);
  CModelSource* source = chainSource.Get();
  if (source == nullptr) return 2;
  bool extracted = false;
  {
    // The inner block ends this scope before any chains are built, so the changed setting covers
    // ExtractEdges alone.
    CMultiProcessingScope multiProcessing;
    extracted = source->ExtractEdges();
  }
  if (!extracted) return 2;
  const bool chainsExist = ExtractMoreChains(maskBuffer);
  if (chainsExist) SizeChainArray();
  // Reached for result 3 as well: the flags are passed on even when extraction gave no chains.
  if (settings != nullptr) {
    for (int i = 0; i < 4; ++i) {
      if (source->processorFlags[i] != 0) settings->SetKindFlag(i);
    }
  }
  return chainsExist ? 0 : 3;
}

bool CEdgeSet::ExtractMoreChains(zor::ZorId maskBuffer) {
  CChainList* chains = chainList.Get();
  CModelSource* source = chainSource.Get();
  if (chains != nullptr && source != nullptr) {
    std::int64_t emptyCalls = 0;
    // A false answer ends the loop whatever the list holds, so the return value below is read from
    // the list and not from BuildChains.
    while (source->BuildChains(*chains, maskBuffer) && chains->IsEmpty()) {
      if (++emptyCalls >= kMaxEmptyChainCalls) {
        assert(!"a chain source keeps asking to be called without adding chains");
        break;
      }
    }
  }
  DropChainMatcher();
  return chains != nullptr && !chains->IsEmpty();
}

void CEdgeSet::SizeChainArray() {
  CChainList* chains = chainList.Get();
  const std::int64_t count = chains != nullptr ? chains->GetCount() : 0;
  allChains.SetSize(count);
  if (count == 0) return;
  // The index has to be built before its array is read. The copied pointers lead into the list's
  // own chains, so each later removal from the list calls for another SizeChainArray.
  chains->BuildIndex();
  CEdgeChain* const* index = chains->GetIndexArray();
  for (std::int64_t i = 0; i < count; ++i) allChains[i] = index[i];
}

// ---- Statistics ----------------------------------------------------------------------------------

void CEdgeSet::ComputeBounds(const CGrowArray<CEdgeChain*>& chains) {
  // The flag does not record which array was measured: a second call with another array keeps the
  // first one's numbers until the flag is cleared.
  if (boundsValid != 0) return;
  if (chains.IsEmpty()) {
    minX = minY = maxX = maxY = 0.0;
    boxDiagonal = 0.0;
    pointTotal = 0;
    shortestLength = longestLength = 0.0;
  } else {
    minX = minY = kLargestDouble;
    maxX = maxY = -kLargestDouble;
    shortestLength = kLengthStart;
    longestLength = -kLengthStart;
    pointTotal = 0;
    for (const CEdgeChain* chain : chains) {
      if (chain->minX < minX) minX = chain->minX;
      if (chain->minY < minY) minY = chain->minY;
      if (chain->maxX > maxX) maxX = chain->maxX;
      if (chain->maxY > maxY) maxY = chain->maxY;
      pointTotal += chain->GetPointCount();
      if (chain->length < shortestLength) shortestLength = chain->length;
      if (chain->length > longestLength) longestLength = chain->length;
    }
    const double dy = maxY - minY;
    const double dx = maxX - minX;
    boxDiagonal = std::sqrt(dy * dy + dx * dx);
  }
  boundsValid = 1;
}

// Counts over allChains, whereas pointTotal covers whichever array ComputeBounds was given; the
// two can differ.
std::int64_t CEdgeSet::TotalPointCount() {
  if (pointCountValid == 0) {
    std::int64_t total = 0;
    for (const CEdgeChain* chain : allChains) total += chain->GetPointCount();
    cachedPointCount = total;
    pointCountValid = 1;
  }
  return cachedPointCount;
}

void CEdgeSet::EnsureChainMatcher(const CGrowArray<CEdgeChain*>& chains, double threshold) {
  // With a matcher present, a new array or threshold is ignored; drop the old matcher first to
  // have them take effect.
  if (chainMatcher) return;
  ComputeBounds(allChains);
  // The matcher receives the address of chainSegments, so GroupFeaturesByChain has to run
  // beforehand.
  chainMatcher = std::make_unique<CChainMatcher>(this, chains, threshold, &chainSegments);
}

void CEdgeSet::SetOwnerIndex(std::int64_t value) {
  // Without a matcher the value is lost, not kept for a later one, so call this after
  // EnsureChainMatcher.
  if (chainMatcher) chainMatcher->ownerIndex = value;
}

void CEdgeSet::SetDirectionTolerance(std::int64_t tolerance) noexcept {
  if (chainMatcher) chainMatcher->SetDirectionTolerance(tolerance);
}

std::int64_t CEdgeSet::ClampedStepCount(double v) {
  // The factor lies just above 0.05, which shows at whole results: v = 100 gives slightly more
  // than 5 and rounds up to 6, while v = 50 gives 2.5 and then 3.
  double t = v * kStepFraction;
  // Written as a negation so that not-a-number also lands on 1; converting it to an integer would
  // be undefined.
  if (!(t > 1.0)) {
    t = 1.0;
  } else if (t > kMaxStepCount) {
    t = kMaxStepCount;
  }
  return static_cast<std::int64_t>(std::ceil(t));
}

// Makes two sweeps over all points after finding their mean. For points at x = 0, 1 and 5 on a
// line the mean is 2, the first result is 5 (squared distance 9) and the second is 0 (squared
// distance 25, above 9). Without points both results are (0, 0).
void CEdgeSet::ComputeEndPoints(CPoint2D& first, CPoint2D& second) const {
  double sumX = 0.0;
  double sumY = 0.0;
  std::int64_t count = 0;
  for (const CEdgeChain* chain : allChains) {
    for (const CPoint2D& p : chain->points) {
      sumX += p.x;
      sumY += p.y;
    }
    count += chain->GetPointCount();
  }
  CPoint2D centre{0.0, 0.0};
  if (count > 0) centre = {sumX / static_cast<double>(count), sumY / static_cast<double>(count)};
  // The point farthest from `from`, beyond the squared distance r (which follows it), or keep.
  const auto farthest = [this](const CPoint2D& from, double& r, CPoint2D& point) {
    for (const CEdgeChain* chain : allChains) {
      for (const CPoint2D& p : chain->points) {
        const double dx = p.x - from.x;
        const double dy = p.y - from.y;
        const double d = dx * dx + dy * dy;
        if (d > r) {
          point = p;
          r = d;
        }
      }
    }
  };
  double r = 0.0;
  first = centre;
  farthest(centre, r, first);
  second = centre;
  farthest(CPoint2D(first), r, second);
}

// ---- Features per chain --------------------------------------------------------------------------

void CEdgeSet::GroupFeaturesByChain(const CGrowArray<CEdgeChain*>& chains, const CGrowArray<std::int64_t>& counts) {
  // The lists are addressed by chainIndex, so the chain list must be numbered 0 to count - 1 at
  // this point; chains with an index outside that range are skipped.
  const std::int64_t chainCount = chainList.Get() != nullptr ? chainList->GetCount() : 0;
  chainSegments.SetSize(chainCount);
  for (CGrowArray<CEdgeSegment*>& list : chainSegments) list.SetSize(0, true, false);
  // Per chain index: the next free position of a marked chain's list, -1 for a chain not marked.
  CGrowArray<std::int64_t> fill(chainCount, -1);
  for (std::int64_t i = 0; i < chains.GetSize(); ++i) {
    const std::int64_t index = chains[i]->chainIndex;
    if (index < 0 || index >= chainCount) continue;
    // A missing or negative count is taken as 0, which leaves the chain with an empty list.
    const std::int64_t count = i < counts.GetSize() && counts[i] > 0 ? counts[i] : 0;
    chainSegments[index].SetSize(count);
    fill[index] = 0;
  }
  if (featureList.Get() != nullptr) {
    for (CEdgeSegment* feature : *featureList) {
      if (feature->chain == nullptr) continue;
      const std::int64_t index = feature->chain->chainIndex;
      if (index < 0 || index >= chainCount || fill[index] < 0) continue;
      CGrowArray<CEdgeSegment*>& list = chainSegments[index];
      // Keeps the write below inside the list: with a count of 2, a third feature stops a debug
      // build and is left out otherwise.
      if (fill[index] >= list.GetSize()) {
        assert(!"a chain has more features than its count");
        continue;
      }
      list[fill[index]++] = feature;
    }
  }
  // A list never keeps positions that no feature filled.
  for (std::int64_t index = 0; index < chainCount; ++index) {
    // With a count of 3 and only two features found, the list is cut to 2. FindFeatureAtPoint
    // dereferences every entry it tests, so an unfilled position must not remain.
    if (fill[index] >= 0 && fill[index] < chainSegments[index].GetSize()) {
      chainSegments[index].SetSize(fill[index], true, false);
    }
  }
}

CEdgeSegment* CEdgeSet::FindFeatureAtPoint(const CEdgeChain& chain, std::int64_t point, std::int64_t& cursor) const {
  const std::int64_t index = chain.chainIndex;
  if (index < 0 || index >= chainSegments.GetSize()) return nullptr;
  const CGrowArray<CEdgeSegment*>& list = chainSegments[index];
  const std::int64_t size = list.GetSize();
  const std::int64_t n = chain.GetPointCount();
  const auto covers = [point, n](const CEdgeSegment* f) {
    const std::int64_t s = f->outerStart;
    const std::int64_t e = f->outerEnd;
    // Both ends are inclusive, so a point shared by two features goes to the one met first from
    // the cursor. In a chain of 100 points, a range from 90 to 5 covers 90 to 99 and 0 to 5.
    if (s < e) return s <= point && point <= e;
    return (0 <= point && point <= e) || (s <= point && point <= n - 1);
  };
  const std::int64_t start = cursor < 0 ? 0 : cursor;
  for (std::int64_t i = start; i < size; ++i) {
    if (covers(list[i])) {
      cursor = i;
      return list[i];
    }
  }
  // Limits the second pass to positions the first did not test. With cursor 2 and four features
  // the order is 2, 3, 0, 1; a cursor past the end makes this pass search the whole list.
  const std::int64_t stop = cursor < size ? cursor : size;
  for (std::int64_t i = 0; i < stop; ++i) {
    if (covers(list[i])) {
      cursor = i;
      return list[i];
    }
  }
  return nullptr;
}

// ---- Clipping ------------------------------------------------------------------------------------

namespace {

bool InsideBox(const CPoint2D& p, const double box[4]) noexcept {
  return box[0] <= p.x && p.x <= box[2] && box[1] <= p.y && p.y <= box[3];
}

// Copies the elements first .. end - 1 of a per-point array that reaches that far (a shorter one
// gives what it holds of the range).
template <typename T>
void CopyRun(const CGrowArray<T>& from, CGrowArray<T>& to, std::int64_t first, std::int64_t end) {
  // The parallel arrays may be shorter than the points: asking for 3 to 7 from an array of five
  // copies elements 3 and 4, and an array ending before the range gives an empty result.
  const std::int64_t stop = end < from.GetSize() ? end : from.GetSize();
  const std::int64_t count = stop - first;
  to.SetSize(count > 0 ? count : 0);
  if (count > 0) CopyRange(to.GetData(), from.GetData() + first, count);
}

// Appends one chain per run of at least two consecutive points of the chain inside the box. The
// list's current record is its last, so the new chains come after every other.
void SplitChain(const CEdgeChain& chain, const double box[4], CChainList& chains) {
  const std::int64_t n = chain.GetPointCount();
  std::int64_t i = 0;
  while (i < n) {
    if (!InsideBox(chain.points[i], box)) {
      ++i;
      continue;
    }
    const std::int64_t first = i;
    while (i < n && InsideBox(chain.points[i], box)) ++i;
    // Drops lone points. If points 1 to 3 and point 5 of six are inside, one piece with points 1
    // to 3 results.
    if (i - first < 2) continue;
    // The source chain sits in this same list and is read again below, so Append must leave
    // existing records in place.
    CEdgeChain& piece = chains.Append();
    CopyRun(chain.points, piece.points, first, i);
    CopyRun(chain.intPoints, piece.intPoints, first, i);
    CopyRun(chain.directionCodes, piece.directionCodes, first, i);
    CopyRun(chain.magnitudes, piece.magnitudes, first, i);
    if (!chain.pointWeights.IsEmpty()) CopyRun(chain.pointWeights, piece.pointWeights, first, i);
    piece.UpdateBoundingBox();
  }
}

}  // namespace

void ClipChainsToBox(double box[4], CChainList& chains, double levelScale) {
  if (levelScale != 1.0) {
    // Scales about pixel edges, not centres: at scale 0.5 a bound of 99.5 becomes 49.5 and -0.5
    // stays. The caller's box is overwritten, so passing it in again would scale it twice.
    for (int i = 0; i < 4; ++i) box[i] = (box[i] + 0.5) * levelScale - 0.5;
  }
  // The chains present at the start; pieces appended meanwhile come after them.
  const std::int64_t count = chains.GetCount();
  CChainList::Record* record = chains.GetFirst();
  for (std::int64_t i = 0; i < count; ++i) {
    // Read before the record can be removed. The loop ends by count, so the value taken from the
    // last original record is not followed.
    CChainList::Record* next = record->next;
    CEdgeChain& chain = record->payload;
    bool keep = false;
    if (chain.GetPointCount() > 0) {
      chain.UpdateBoundingBox();
      if (chain.minX >= box[0] && chain.maxX <= box[2] && chain.minY >= box[1] && chain.maxY <= box[3]) {
        keep = true;
      } else if (!(chain.minX > box[2] || chain.maxX < box[0] || chain.minY > box[3] || chain.maxY < box[1])) {
        // An overlapping bounding box does not promise a run inside; a chain that yields no piece
        // simply disappears.
        SplitChain(chain, box, chains);
      }
    }
    // Removal comes after the split because SplitChain still reads the chain's points.
    if (!keep) chains.Remove(record);
    record = next;
  }
  // Removals and appended pieces leave the old indices out of step with the list. Pointer arrays
  // such as allChains are not updated here, so the caller rebuilds them.
  CModelSource::NumberChains(chains);
}
