// The segment table of an edge set: junctions of the feature ends, numbering and the merge of
// nearly collinear junctions.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/edge_set.h"
#include "foundation/band_runner.h"
#include "foundation/multi_processing_scope.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
// Turns below this (18 degrees) are measured by their lateral deviation alone.
constexpr double kSmallTurn = 0.3141592653589793;
// The deviation allowed at a merge, as a fraction of the reference length.
constexpr double kMergeFraction = 0.15;

// A feature's ends: the points at its outer start and outer end.
const CPoint2D& StartPoint(const CEdgeSegment& f) noexcept { return f.chain->points[f.outerStart]; }
const CPoint2D& EndPoint(const CEdgeSegment& f) noexcept { return f.chain->points[f.outerEnd]; }

double SquaredDistance(const CPoint2D& a, const CPoint2D& b) noexcept {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

bool IsIntersection(const CPoint2D& p) noexcept { return !(p.x == kNoIntersection && p.y == kNoIntersection); }

}  // namespace

double CEdgeSet::DistanceTolerance() const noexcept { return settings != nullptr ? settings->GetSegmentationTolerance() : 0.0; }

std::int64_t CEdgeSet::BuildSegmentTable() {
  const std::int64_t featureCount = featureList.Get() != nullptr ? featureList->GetCount() : 0;
  featureJunctions.SetSize(featureCount);

  // Every group takes two entries a feature, in group order: its first position is twice the
  // features of the groups before it.
  const std::int64_t groups = featureGroups ? featureGroups->GetCount() : 0;
  m_groupFirstEntry.SetSize(groups + 1, false, false);
  std::int64_t grouped = 0;
  if (featureGroups) {
    featureGroups->ResetCursor();
    std::int64_t g = 0;
    while (const CChainSegmentGroup* group = featureGroups->Next()) {
      m_groupFirstEntry[g++] = 2 * grouped;
      grouped += group->GetCount();
    }
  }
  m_groupFirstEntry[groups] = 2 * grouped;

  // Two entries per feature of every group; entries are never moved once handed out.
  std::int64_t entries = 2 * featureCount;
  if (2 * grouped > entries) entries = 2 * grouped;
  segmentTable.Reset(new CSegmentTable);
  segmentTable->SetGrowStep(1);
  segmentTable->SetSize(entries);

  std::int64_t bands = 0;
  if (!BuildGroupsInBands(2 * grouped, bands)) {
    bands = 0;
    for (CFeatureJunctions& junctions : featureJunctions) junctions = CFeatureJunctions{{nullptr, nullptr}};
    for (std::int64_t g = 0; g < groups; ++g) {
      BuildGroupSegments((*featureGroups)[g], m_groupFirstEntry[g], m_tableScratch[0], false);
    }
  }
  segmentTable->SetSize(2 * grouped);
  m_numberedTable = segmentTable;
  return bands;
}

namespace {

// The band build's record: the next group that a thread takes.
struct CTableBands {
  std::atomic<std::int64_t> next{0};
  std::int64_t groups = 0;
};

}  // namespace

bool CEdgeSet::BuildGroupsInBands(std::int64_t entries, std::int64_t& bands) {
  const std::int64_t grain = tableBandGrain > 0 ? tableBandGrain : 1;
  const std::int64_t groups = featureGroups ? featureGroups->GetCount() : 0;
  const std::int64_t wanted = std::min(entries / grain, kSegmentTableBands);
  if (wanted < 2 || groups < 2) return false;
  CMultiProcessingScope multiProcessing;
  CBandRunner<CTableBands> runner(CRefusedSubmission::kRunBandsHere);
  bands = runner.Start(wanted);
  if (bands < 1) return false;
  // The junctions of features in no group; every group clears those of its own range.
  for (std::int64_t i = entries / 2; i < featureJunctions.GetSize(); ++i) {
    featureJunctions[i] = CFeatureJunctions{{nullptr, nullptr}};
  }
  for (std::int64_t b = 0; b < bands; ++b) m_tableScratch[b].strayIndex = 0;
  // The groups are taken largest first, so that the last ones taken are short (where each is
  // built does not change what it gives).
  m_groupOrder.SetSize(groups, false, false);
  for (std::int64_t g = 0; g < groups; ++g) m_groupOrder[g] = g;
  const auto larger = [this](std::int64_t a, std::int64_t b) {
    const std::int64_t sizeA = m_groupFirstEntry[a + 1] - m_groupFirstEntry[a];
    const std::int64_t sizeB = m_groupFirstEntry[b + 1] - m_groupFirstEntry[b];
    return sizeA != sizeB ? sizeA > sizeB : a < b;
  };
  std::sort(m_groupOrder.begin(), m_groupOrder.end(), larger);
  CTableBands record;
  record.groups = groups;
  // Each thread takes the next group until none is left, so that a late or slow thread holds up
  // the calling thread by one group at most.
  const auto band = [this](CTableBands& r, std::int64_t b) {
    CSegmentTableScratch& scratch = m_tableScratch[b];
    for (std::int64_t i = r.next.fetch_add(1, std::memory_order_relaxed); i < r.groups;
         i = r.next.fetch_add(1, std::memory_order_relaxed)) {
      const std::int64_t g = m_groupOrder[i];
      BuildGroupSegments((*featureGroups)[g], m_groupFirstEntry[g], scratch, true);
    }
  };
  runner.Run(band, record);
  bool stray = false;
  for (std::int64_t b = 0; b < bands; ++b) stray = stray || m_tableScratch[b].strayIndex != 0;
  if (stray) {
    // A feature whose index lies outside its group's range: every group's junctions again, in
    // group order, as the calling thread alone stores them (a later group's store wins).
    CSegmentTable& table = *segmentTable;
    for (std::int64_t g = 0; g < groups; ++g) {
      const CChainSegmentGroup& group = (*featureGroups)[g];
      const std::int64_t first = m_groupFirstEntry[g];
      for (std::int64_t j = 0; j < group.GetCount(); ++j) {
        const std::int64_t featureIndex = group[j]->index;
        if (featureIndex < 0 || featureIndex >= featureJunctions.GetSize()) continue;
        featureJunctions[featureIndex] = CFeatureJunctions{{&table[first + 2 * j], &table[first + 2 * j + 1]}};
      }
    }
  }
  return true;
}

void CEdgeSet::BuildGroupSegments(const CChainSegmentGroup& group, std::int64_t first, CSegmentTableScratch& scratch,
                                  bool ownedRange) {
  const std::int64_t m = group.GetCount();
  scratch.groupSize = m;
  // Every cell of the cache storage is clear between groups: fresh storage is cleared once, and
  // each group clears the cells it set.
  const std::int64_t cells = grow_array_detail::CheckedMul(m, m);
  if (cells > scratch.cache.GetCapacity()) {
    scratch.cache.SetSize(cells, false);
    scratch.cache.Fill(CIntersectionCell{{0.0, 0.0}, 0});
  } else {
    scratch.cache.SetSize(cells, true, false);
  }
  scratch.touched.SetSize(0, true, false);
  const std::int64_t junctionCount = featureJunctions.GetSize();
  const std::int64_t ownFirst = first / 2;
  const std::int64_t ownEnd = std::min(ownFirst + m, junctionCount);
  if (ownedRange) {
    for (std::int64_t i = ownFirst; i < ownEnd; ++i) featureJunctions[i] = CFeatureJunctions{{nullptr, nullptr}};
  }
  CSegmentTable& table = *segmentTable;
  std::int64_t counter = first;
  for (std::int64_t j = 0; j < m; ++j) {
    const std::int64_t featureIndex = group[j]->index;
    bool indexed = featureIndex >= 0 && featureIndex < junctionCount;
    if (indexed && ownedRange && (featureIndex < ownFirst || featureIndex >= ownEnd)) {
      scratch.strayIndex = 1;
      indexed = false;
    }
    ScanNeighbours(group, j, true, scratch);
    CSegmentEntry& endEntry = table[counter];
    endEntry.index = counter++;
    FillSegmentEntry(group, j, true, scratch, endEntry);
    if (indexed) featureJunctions[featureIndex].entry[0] = &endEntry;
    ScanNeighbours(group, j, false, scratch);
    CSegmentEntry& startEntry = table[counter];
    startEntry.index = counter++;
    FillSegmentEntry(group, j, false, scratch, startEntry);
    if (indexed) featureJunctions[featureIndex].entry[1] = &startEntry;
  }
  for (const std::int64_t cell : scratch.touched) scratch.cache[cell].computed = 0;
  scratch.touched.SetSize(0, true, false);
}

void CEdgeSet::ScanNeighbours(const CChainSegmentGroup& group, std::int64_t j, bool forward,
                              CSegmentTableScratch& scratch) const {
  const CGrowArray<CEdgeSegment*>& g = *group.segments;
  const std::int64_t m = g.GetSize();
  const bool closed = group.closed != 0;
  const CEdgeSegment& a = *g[j];
  const CJunctionSide sideA = forward ? CJunctionSide{EndPoint(a), StartPoint(a), a.length}
                                      : CJunctionSide{StartPoint(a), EndPoint(a), a.length};
  const auto step = [m, closed, forward](std::int64_t k) {
    k += forward ? 1 : -1;
    if (closed && k == m) k = 0;
    if (closed && k < 0) k = m - 1;
    return k;
  };
  CPooledArray<std::int64_t>& neighbours = scratch.neighbours;
  neighbours.SetSize(0, true, false);
  double scanned = 0.0;
  double accepted = 0.0;
  const double limit = kJunctionScanFraction * a.length;
  // A closed group comes back to j itself after m steps, which ends the scan for lengths of 0
  // or more; the step bound only guards against negative lengths.
  std::int64_t k = step(j);
  for (std::int64_t steps = 0; scanned < limit && steps <= m; ++steps) {
    if (neighbours.GetSize() == m - 1 || k >= m || k < 0) break;
    const CEdgeSegment& b = *g[k];
    const CPoint2D& p = Intersection(group, j, k, scratch);
    const CJunctionSide sideB = forward ? CJunctionSide{StartPoint(b), EndPoint(b), b.length}
                                        : CJunctionSide{EndPoint(b), StartPoint(b), b.length};
    if (IsIntersection(p) && AcceptIntersection(p, sideA, sideB, accepted)) {
      neighbours.Append(k);
      accepted += b.length;
    }
    scanned += b.length;
    k = step(k);
  }
}

const CPoint2D& CEdgeSet::Intersection(const CChainSegmentGroup& group, std::int64_t j, std::int64_t k,
                                       CSegmentTableScratch& scratch) {
  const std::int64_t m = scratch.groupSize;
  CIntersectionCell& cell = scratch.cache[j * m + k];
  if (cell.computed == 0) {
    const CEdgeSegment& a = *group[j];
    const CEdgeSegment& b = *group[k];
    CPoint2D p{kNoIntersection, kNoIntersection};
    if (IntersectLines(StartPoint(a), EndPoint(a), StartPoint(b), EndPoint(b), p) == 0) {
      p = CPoint2D{kNoIntersection, kNoIntersection};
    }
    cell = CIntersectionCell{p, 1};
    CIntersectionCell& mirror = scratch.cache[k * m + j];
    mirror = CIntersectionCell{p, 1};
    scratch.touched.Append(j * m + k);
    scratch.touched.Append(k * m + j);
  }
  return cell.point;
}

bool CEdgeSet::AcceptIntersection(const CPoint2D& p, const CJunctionSide& a, const CJunctionSide& b,
                                  double accepted) const {
  const double q = kJunctionScanFraction;
  const double t = 2.0 * DistanceTolerance() + accepted;
  const double t2 = t * t;
  const double aNear = SquaredDistance(p, a.nearEnd);
  const double aFar = SquaredDistance(p, a.farEnd);
  const double bNear = SquaredDistance(p, b.nearEnd);
  const double bFar = SquaredDistance(p, b.farEnd);
  const double aReach = q * (a.length * a.length);
  const double bReach = q * (b.length * b.length);
  const double bLength = b.length + accepted;
  return aNear <= aFar && aFar >= aReach && (aNear <= aReach || aNear <= t2) && bNear <= bFar && bFar >= bReach &&
         (bNear <= q * (bLength * bLength) || bNear <= t2);
}

void CEdgeSet::FillSegmentEntry(const CChainSegmentGroup& group, std::int64_t j, bool endSide,
                                const CSegmentTableScratch& scratch, CSegmentEntry& entry) {
  const CGrowArray<CEdgeSegment*>& g = *group.segments;
  const CEdgeSegment& f = *g[j];
  entry.feature = &f;
  const CPooledArray<std::int64_t>& neighbours = scratch.neighbours;
  const CPooledArray<CIntersectionCell>& cache = scratch.cache;
  if (neighbours.IsEmpty()) {
    const CPoint2D& own = endSide ? EndPoint(f) : StartPoint(f);
    entry.junctionX = own.x;
    entry.junctionY = own.y;
    entry.angle = 0.0;
    entry.neighbourLength = 0.0;
    return;
  }
  const std::int64_t m = scratch.groupSize;
  double w = 0.0;
  double x = 0.0;
  double y = 0.0;
  double sx = 0.0;
  double sy = 0.0;
  for (const std::int64_t k : neighbours) {
    const CEdgeSegment& b = *g[k];
    const CPoint2D& p = cache[j * m + k].point;
    w += b.length;
    x += b.length * p.x;
    y += b.length * p.y;
    sx += EndPoint(b).x - StartPoint(b).x;
    sy += EndPoint(b).y - StartPoint(b).y;
  }
  double ux = 0.0;
  double uy = 0.0;
  if (endSide) {
    ux = StartPoint(f).x - EndPoint(f).x;
    uy = StartPoint(f).y - EndPoint(f).y;
  } else {
    ux = EndPoint(f).x - StartPoint(f).x;
    uy = EndPoint(f).y - StartPoint(f).y;
    sx = -sx;
    sy = -sy;
  }
  if (w > 0.0) {
    entry.junctionX = x / w;
    entry.junctionY = y / w;
  } else {
    // Neighbours without length: the plain mean of their crossings.
    double mx = 0.0;
    double my = 0.0;
    for (const std::int64_t k : neighbours) {
      mx += cache[j * m + k].point.x;
      my += cache[j * m + k].point.y;
    }
    const double count = static_cast<double>(neighbours.GetSize());
    entry.junctionX = mx / count;
    entry.junctionY = my / count;
  }
  entry.angle = std::atan2(ux * sy - uy * sx, ux * sx + uy * sy);
  entry.neighbourLength = w;
}

void CEdgeSet::NumberSegments() {
  // The table this set built last is numbered already (by the threads that filled its entries,
  // whose caches hold them).
  if (segmentTable.Get() == nullptr || segmentTable.Get() == m_numberedTable.Get()) return;
  CSegmentTable& table = *segmentTable;
  for (std::int64_t i = 0; i < table.GetSize(); ++i) table[i].index = i;
}

void CEdgeSet::MergeCollinearJunctions(const CGrowArray<CEdgeChain*>& chains, double referenceLength) {
  const double limit = kMergeFraction * referenceLength;
  const auto junctionsOf = [this](const CEdgeSegment* f) -> CFeatureJunctions* {
    if (f->index < 0 || f->index >= featureJunctions.GetSize()) return nullptr;
    CFeatureJunctions& junctions = featureJunctions[f->index];
    return junctions.entry[0] != nullptr && junctions.entry[1] != nullptr ? &junctions : nullptr;
  };
  for (const CEdgeChain* chain : chains) {
    const std::int64_t index = chain->chainIndex;
    if (index < 0 || index >= chainSegments.GetSize()) continue;
    CFeatureJunctions* reference = nullptr;
    double psi = 0.0;
    double w = 0.0;
    for (const CEdgeSegment* f : chainSegments[index]) {
      CFeatureJunctions* junctions = junctionsOf(f);
      if (junctions == nullptr) {
        reference = nullptr;  // a feature outside the table ends the run
        continue;
      }
      if (reference != nullptr) {
        const double dx = reference->entry[1]->junctionX - junctions->entry[0]->junctionX;
        const double dy = reference->entry[1]->junctionY - junctions->entry[0]->junctionY;
        double turn = std::atan2(dy, dx) - psi;
        if (turn > kPi) {
          turn -= kTwoPi;
        } else if (turn <= -kPi) {
          turn += kTwoPi;
        }
        const double l = std::sqrt(dx * dx + dy * dy) * w;
        const double s = std::sin(turn);
        const bool merge = std::fabs(turn) < kSmallTurn ? std::fabs(l * s) < limit : (std::fabs(s) + 1.0) * l < limit;
        if (merge) {
          reference->entry[0] = junctions->entry[0];
          junctions->entry[1] = junctions->entry[0];
          continue;
        }
      }
      reference = junctions;
      psi = std::atan2(junctions->entry[1]->junctionY - junctions->entry[0]->junctionY,
                       junctions->entry[1]->junctionX - junctions->entry[0]->junctionX);
      w = f->length;
    }
  }
}
