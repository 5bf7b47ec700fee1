/*
 * Moves arcs and loose segments between circle or ellipse candidates and keeps their bookkeeping
 * consistent. Arcs pass their fitted values to a candidate through Start, and CopyFromCandidate
 * carries the geometry back. A candidate may still list an arc that another has since taken, so
 * work on listed arcs is filtered by Owns wherever a change would harm the new owner. Segment
 * marks are changed through the lists, and MarkDone turns the edges of a finished candidate into
 * removed ones. The comparison and angle helpers at the end work on plain values and share no
 * state.
 */
#include "simpleshape/finder/shape_records.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInversePi = 0.3183098861837907;

// The visited mark of every segment of the list that is not removed becomes mark.
void MarkUnremoved(CGrowArray<CShapeSegmentRef>& list, std::uint8_t mark) noexcept {
  for (const CShapeSegmentRef& ref : list) {
    CShapeSegment& segment = ref.Get();
    if (segment.removed == 0) segment.visited = mark;
  }
}

bool AnyRemoved(const CGrowArray<CShapeSegmentRef>& list) noexcept {
  for (const CShapeSegmentRef& ref : list) {
    if (ref.Get().removed != 0) return true;
  }
  return false;
}

// Rebuilds the list (order kept) with only the segments that keep answers true for.
template <typename Keep>
void FilterSegments(CGrowArray<CShapeSegmentRef>& list, Keep keep) {
  // Compacts in place: kept never runs ahead of i, so a write lands only on an entry that has
  // already been tested.
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < list.GetSize(); ++i) {
    if (keep(list[i].Get())) list[kept++] = list[i];
  }
  list.SetSize(kept);
}

// Empties a reference list and releases its storage (the grow step returns to its initial value).
template <typename T>
void EmptyList(CGrowArray<T>& list) {
  list.SetSize(0);
}

// The larger value sorts first. A not-a-number fails both tests and so compares as equal to
// everything.
int CompareFalling(double a, double b) noexcept {
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;
}

}  // namespace

// ---- CShapeArc ----

CShapeArc::CShapeArc() {
  segments.SetGrowStep(16);
  segments.SetGrowMultiplier(2);
  segments.Reserve(16);
}

CShapeCandidate* CShapeArc::Owner() const noexcept {
  if (owner.array == nullptr || ownerValid == 0) return nullptr;
  return &owner.Get();
}

void CShapeArc::SetOwner(const CShapeCandidateRef& newOwner) noexcept {
  // The old link must be read before it is overwritten. Handing an arc to the candidate that
  // already owns it also clears that candidate's settled byte. The arc stays in the previous
  // owner's list, where Owns then filters it out.
  if (CShapeCandidate* previous = Owner()) previous->settled = 0;
  owner = newOwner;
  ownerValid = 1;
}

// Leaves the settled byte of the former owner alone, unlike SetOwner.
void CShapeArc::ClearOwner() noexcept {
  owner = CShapeCandidateRef{};
  ownerValid = 0;
}

void CShapeArc::Reset() noexcept {
  // Takes the current radius, so a new radius has to be stored before the reset.
  fitDeviation = radius;
  coverage = 0.0;
  rank = 0.0;
  ClearOwner();
  MarkUnremoved(segments, 0);
}

double CShapeArc::TotalLength() const noexcept {
  double total = 0.0;
  for (const CShapeSegmentRef& ref : segments) {
    const CShapeSegment& segment = ref.Get();
    if (segment.removed == 0) total += segment.length;
  }
  return total;
}

void CShapeArc::MarkSegments() noexcept { MarkUnremoved(segments, 1); }

void CShapeArc::ClearSegmentMarks() noexcept { MarkUnremoved(segments, 0); }

bool CShapeArc::HasRemovedSegment() const noexcept { return AnyRemoved(segments); }

void CShapeArc::DropRemovedSegments() {
  if (!HasRemovedSegment()) return;
  FilterSegments(segments, [](const CShapeSegment& segment) { return segment.removed == 0; });
}

void CShapeArc::MarkSegmentsRemoved() {
  // Segments removed earlier leave the list first, so afterwards it holds just the ones this call
  // marks.
  DropRemovedSegments();
  for (const CShapeSegmentRef& ref : segments) ref.Get().removed = 1;
}

void CShapeArc::CopyFromCandidate(const CShapeCandidate& candidate) noexcept {
  orientation = candidate.angle;
  axisRatio = candidate.axisRatio;
  centreX = candidate.centreX;
  centreY = candidate.centreY;
  polaritySign = candidate.polaritySign;
  radius = candidate.radius;
}

void CShapeArc::CollectFitPoints(CGrowArray<CShapePointRef>& points) const {
  const std::int64_t count = segments.GetSize();
  points.Append(CShapePointRef{&segments[0].Get().start, 1.0});
  std::int64_t n = count;
  // Up to a coverage of 0.6 the arc's two ends are used. Beyond that the second point moves back
  // to about 0.6 of coverage: with coverage 0.8 and 10 segments, k is 7 (from 7.5), and the points
  // are the starts of segments 0, 7 and 3.
  if (coverage <= 0.6 || count == 2) {
    points.Append(CShapePointRef{&segments[count - 1].Get().end, 1.0});
  } else {
    std::int64_t k = static_cast<std::int64_t>(0.6 / coverage * static_cast<double>(count));
    // With k below 2, n / 2 would be 0 and the middle point would repeat the first one.
    if (k < 2) k = 2;
    points.Append(CShapePointRef{&segments[k].Get().start, 1.0});
    n = k;
  }
  points.Append(CShapePointRef{&segments[n / 2].Get().start, 1.0});
}

void CShapeArc::Split(std::int64_t i, std::int64_t j, CShapeArc& first, CShapeArc& middle, CShapeArc& last) {
  const std::int64_t count = segments.GetSize();
  // Hands [from, to) to the receiving arc, or, with fewer than two segments and not forced,
  // clears their visited marks.
  const auto hand = [&](std::int64_t from, std::int64_t to, CShapeArc& receiver, bool always) {
    // With i = 1, j = 5 and 7 segments, first gets nothing and segment 0 loses its visited mark,
    // middle gets four segments and last gets two. Receivers must be other arcs than this one,
    // whose list is emptied below, and they receive the two signs but no geometry.
    if (always || to - from >= 2) {
      for (std::int64_t s = from; s < to; ++s) receiver.segments.Append(segments[s]);
      receiver.turnSign = turnSign;
      receiver.polaritySign = polaritySign;
    } else {
      for (std::int64_t s = from; s < to; ++s) {
        CShapeSegment& segment = segments[s].Get();
        if (segment.removed == 0) segment.visited = 0;
      }
    }
  };
  hand(0, i, first, false);
  hand(i, j, middle, true);
  hand(j, count, last, false);
  EmptyList(segments);
  rank = 0.0;
  coverage = 0.0;
  ClearOwner();
  fitDeviation = radius;
}

// ---- CShapeCandidate ----

CShapeCandidate::CShapeCandidate() {
  arcs.SetGrowStep(16);
  arcs.SetGrowMultiplier(2);
  arcs.Reserve(16);
}

void CShapeCandidate::Start(std::int64_t arcIndex, CShapeArcArray* arcArray) {
  alive = 1;
  arcs.SetSize(0, true, false);
  arcs.Append(CShapeArcRef{arcArray, arcIndex});
  CShapeArc& arc = (*arcArray)[arcIndex];
  // Stores self in the arc, so a candidate that later gets another place needs AssignOwner to
  // rewrite the links.
  arc.SetOwner(self);
  radius = arc.radius;
  axisRatio = arc.axisRatio;
  angle = arc.orientation;
  centreX = arc.centreX;
  centreY = arc.centreY;
  coverage = arc.coverage;
  fitResidual = arc.fitDeviation;
  further = arc.further;
  score = arc.rank;
  polaritySign = arc.polaritySign;
  constrained = arc.constrained;
  overlap = 0.0;
}

void CShapeCandidate::AddArc(const CShapeArcRef& arc) {
  bool present = false;
  for (const CShapeArcRef& ref : arcs) {
    if (ref == arc) {
      present = true;
      break;
    }
  }
  if (!present) arcs.Append(arc);
  // Runs for an arc already listed too, because another candidate may have taken it in the
  // meantime.
  arc.Get().SetOwner(self);
  settled = 0;
}

void CShapeCandidate::AddLooseSegment(const CShapeSegmentRef& segment) {
  looseSegments.Append(segment);
  settled = 0;
}

// Also takes back listed arcs that another candidate owns by now. SetOwner reaches the previous
// owner through its old reference, so that slot must still exist.
void CShapeCandidate::AssignOwner(std::int64_t index, CShapeCandidateArray* array) noexcept {
  self = CShapeCandidateRef{array, index};
  for (const CShapeArcRef& ref : arcs) ref.Get().SetOwner(self);
}

void CShapeCandidate::Release() {
  alive = 0;
  score = 0.0;
  coverage = 0.0;
  fitResidual = radius;
  for (const CShapeArcRef& ref : arcs) {
    CShapeArc& arc = ref.Get();
    // An arc that has passed to another candidate keeps its link, rank and marks.
    if (Owns(arc)) arc.Reset();
  }
  for (const CShapeSegmentRef& ref : looseSegments) ref.Get().visited = 0;
  EmptyList(arcs);
  EmptyList(looseSegments);
}

void CShapeCandidate::MarkDone() {
  // A second pass would find the arcs' segments already removed, and MarkSegmentsRemoved would
  // then drop them all from their arcs.
  if (done != 0) return;
  done = 1;
  ConsumeEdges();
}

void CShapeCandidate::ConsumeEdges() {
  for (const CShapeArcRef& ref : arcs) {
    CShapeArc& arc = ref.Get();
    if (!Owns(arc)) continue;
    arc.used = 1;
    arc.MarkSegmentsRemoved();
  }
  for (const CShapeSegmentRef& ref : looseSegments) ref.Get().removed = 1;
}

// Milder than Release: the arcs keep rank, coverage and visited marks, and the loose segments stay
// with the candidate.
void CShapeCandidate::DetachArcs() {
  for (const CShapeArcRef& ref : arcs) {
    CShapeArc& arc = ref.Get();
    if (Owns(arc)) arc.ClearOwner();
  }
  EmptyList(arcs);
}

void CShapeCandidate::DropLooseSegments() {
  // Has to be tested before the list is emptied; dropping nothing leaves the candidate settled.
  if (looseSegments.GetSize() > 0) settled = 0;
  for (const CShapeSegmentRef& ref : looseSegments) ref.Get().visited = 0;
  EmptyList(looseSegments);
}

void CShapeCandidate::MarkSegments() noexcept {
  for (const CShapeArcRef& ref : arcs) {
    CShapeArc& arc = ref.Get();
    if (Owns(arc)) arc.MarkSegments();
  }
  for (const CShapeSegmentRef& ref : looseSegments) ref.Get().visited = 1;
}

void CShapeCandidate::ClearMarks() noexcept {
  for (const CShapeArcRef& ref : arcs) {
    CShapeArc& arc = ref.Get();
    if (Owns(arc)) arc.ClearSegmentMarks();
  }
  // Removed loose segments keep their visited mark here, whereas Release and DropLooseSegments
  // clear it regardless.
  MarkUnremoved(looseSegments, 0);
}

bool CShapeCandidate::HasRemovedSegment() const noexcept {
  for (const CShapeArcRef& ref : arcs) {
    const CShapeArc& arc = ref.Get();
    if (Owns(arc) && arc.HasRemovedSegment()) return true;
  }
  return AnyRemoved(looseSegments);
}

void CShapeCandidate::DropRemovedLooseSegments() {
  if (!AnyRemoved(looseSegments)) return;
  FilterSegments(looseSegments, [](const CShapeSegment& segment) { return segment.removed == 0; });
}

// Relies on the caller having set the visited marks beforehand; the list is rebuilt only if some
// segment lacks one.
void CShapeCandidate::KeepVisitedLooseSegments() {
  bool anyUnvisited = false;
  for (const CShapeSegmentRef& ref : looseSegments) {
    if (ref.Get().visited == 0) {
      anyUnvisited = true;
      break;
    }
  }
  if (!anyUnvisited) return;
  FilterSegments(looseSegments, [](const CShapeSegment& segment) { return segment.visited != 0; });
}

double CShapeCandidate::OwnedArcLength() const noexcept {
  double total = 0.0;
  for (const CShapeArcRef& ref : arcs) {
    const CShapeArc& arc = ref.Get();
    if (Owns(arc)) total += arc.TotalLength();
  }
  return total;
}

// ---- Orderings ----

int CompareCandidatesByScore(const CShapeCandidateRef& a, const CShapeCandidateRef& b) noexcept {
  return CompareFalling(a.Get().score, b.Get().score);
}

int CompareArcsByRank(const CShapeArcRef& a, const CShapeArcRef& b) noexcept {
  return CompareFalling(a.Get().rank, b.Get().rank);
}

int CompareDoublesFalling(double a, double b) noexcept { return CompareFalling(a, b); }

int CompareDoublesRising(double a, double b) noexcept { return CompareFalling(b, a); }

int CompareByFifthValue(const double* a, const double* b) noexcept { return CompareFalling(b[4], a[4]); }

// ---- Angles ----

void FoldAngleDifference(double& a, double& reference) noexcept {
  // For a = 1.5 and reference = -1.5, flipped is about -1.64, only 0.14 from the reference instead
  // of 3.0, so a takes it. On a tie a stays. The reference moves by pi once at most, so it must
  // start within 3 pi / 2 of zero to end up in the folded range.
  const double flipped = a <= 0.0 ? a + kPi : a - kPi;
  if (reference < -kPi / 2.0) {
    reference += kPi;
  } else if (reference > kPi / 2.0) {
    reference -= kPi;
  }
  if (std::fabs(flipped - reference) < std::fabs(a - reference)) a = flipped;
}

// Truncation leaves a gap below pi, not the smallest one: from a = 0, b = 4 gives pi, while b = 3
// leaves a at 0.
void AlignAngleTo(double& a, double b) noexcept { a = a + std::trunc((b - a) * kInversePi) * kPi; }

CShapePoint PointOnCircle(const CShapePoint& centre, double r, double angle) noexcept {
  return CShapePoint{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
}
