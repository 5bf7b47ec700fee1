// The circle candidate builder's rules (its set-up lives with the fitting object).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "simpleshape/finder/shape_algorithm.h"
#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/finder/shape_graph.h"

namespace {

// Starting bound for the search of the smallest and largest offset in ArcFitsCircle, so that the
// first segment measured replaces both.
constexpr double kLargest = 1.7976931348623157e308;
constexpr double kHalfRoot2 = 0.7071067811865475;
constexpr double kThird = 0.3333333333333333;
constexpr std::int64_t kRingArcReserve = 32;
constexpr std::int64_t kRingSegmentReserve = 64;

// The radius is the larger semi-axis and radius / ratio the smaller; the result is their mean.
// Ratio 1 gives the radius back, while radius 10 with ratio 2 gives 0.75 * 10 = 7.5.
double MeanSemiAxis(double radius, double ratio) noexcept { return (0.5 / ratio + 0.5) * radius; }

double Distance(const CShapePoint& a, const CShapePoint& b) noexcept { return std::hypot(a.x - b.x, a.y - b.y); }

CShapePoint CentreOf(const CShapeCandidate& candidate) noexcept {
  return CShapePoint{candidate.centreX, candidate.centreY};
}

// Empties a working list, its capacity kept.
template <typename T>
void EmptyKeeping(CGrowArray<T>& list) {
  list.SetSize(0, true, false);
}

// Whether two circles agree within t (centre within t in x and y, radius within 2 t).
template <typename A, typename B>
bool CirclesAgree(const A& a, const B& b, double t) noexcept {
  // The comparisons are strict, so a tolerance of zero refuses even identical circles.
  return std::fabs(a.centreX - b.centreX) < t && std::fabs(a.centreY - b.centreY) < t &&
         std::fabs(a.radius - b.radius) < 2.0 * t;
}

// Asks Owns for every entry instead of taking the list size, because being listed does not by
// itself make an arc the candidate's own.
std::int64_t CountOwnedArcs(const CShapeCandidate& candidate) noexcept {
  std::int64_t n = 0;
  for (const CShapeArcRef& ref : candidate.arcs) {
    if (candidate.Owns(ref.Get())) ++n;
  }
  return n;
}

}  // namespace

// ---- Rules ----

void CShapeCandidateBuilder::SetModel(std::int64_t polaritySign, double value) noexcept {
  polarity = polaritySign;
  modelValue = value;
  modelSet = 1;
}

// The tolerance starts from four times the residual, capped at a share of the mean semi-axis, and
// grows as less of the turn is covered, since a short arc fixes its circle poorly. With residual
// 0.25, radius 10, ratio 1, coverage 0.25 and factor 0.2, scaled is 2, m is 1 and the result is 1
// + 3 * 0.75 = 3.25. At full coverage only m = 1 remains, and coverage above 1 cannot push it
// lower.
double CShapeCandidateBuilder::ToleranceOf(double residual, double radius, double ratio, double coverageTurns,
                                           double factor) noexcept {
  const double scaled = factor * MeanSemiAxis(radius, ratio);
  const double m = std::min(4.0 * residual, scaled);
  return m + std::max(0.0, (scaled + m) * (1.0 - coverageTurns));
}

// Single arcs get the wide factor 2, so the diameter serves as a ceiling. For radius 10, ratio 1,
// deviation 0.5 and coverage 0.1 the formula gives 2 + 22 * 0.9 = 21.8, which is cut to 20.
void CShapeCandidateBuilder::ArcTolerance(double deviation, double radius, double ratio, double coverageTurns,
                                          double& out) const noexcept {
  out = std::min(ToleranceOf(deviation, radius, ratio, coverageTurns, 2.0), 2.0 * radius);
}

double CShapeCandidateBuilder::ArcToleranceOf(const CShapeArc& arc) const noexcept {
  double t = 0.0;
  ArcTolerance(arc.fitDeviation, arc.radius, arc.axisRatio, arc.coverage, t);
  return t;
}

// Averages the two circles weighted by coverage, so the longer piece dominates. A candidate of
// radius 10 and coverage 0.3 that takes an arc of radius 12 and coverage 0.1 gets (1.2 + 3.0) /
// 0.4 = 10.5. The candidate's coverage is only read here; TryAddArc raises it afterwards.
void CShapeCandidateBuilder::MergeArc(CShapeCandidate& candidate, const CShapeArc& arc) const noexcept {
  double wc = candidate.coverage;
  double wa = arc.coverage;
  // Two records without coverage weigh alike rather than dividing by zero.
  if (!(wc + wa > 0.0)) {
    wc = 1.0;
    wa = 1.0;
  }
  const double sum = wa + wc;
  candidate.radius = (wa * arc.radius + wc * candidate.radius) / sum;
  candidate.centreX = (wa * arc.centreX + wc * candidate.centreX) / sum;
  candidate.centreY = (wa * arc.centreY + wc * candidate.centreY) / sum;
  // The average is kept as a circle, so an earlier ratio or angle must not survive next to the new
  // radius.
  candidate.axisRatio = 1.0;
  candidate.angle = 0.0;
}

bool CShapeCandidateBuilder::AcceptsArc(const CShapeArc& /*arc*/) const noexcept { return true; }

// Two arcs can be linked when their circles agree or when their ends nearly touch, both judged by
// the smaller of the two arc tolerances. An arc without segments has no ends, so for it only the
// circle test counts.
bool CShapeCandidateBuilder::ArcsLinkable(const CShapeArc& a, const CShapeArc& b) const noexcept {
  const double t = std::min(ArcToleranceOf(a), ArcToleranceOf(b));
  if (CirclesAgree(a, b, t)) return true;
  if (a.segments.GetSize() == 0 || b.segments.GetSize() == 0) return false;
  const CShapePoint& aStart = a.segments[0].Get().start;
  const CShapePoint& aEnd = a.segments[a.segments.GetSize() - 1].Get().end;
  const CShapePoint& bStart = b.segments[0].Get().start;
  const CShapePoint& bEnd = b.segments[b.segments.GetSize() - 1].Get().end;
  // Arcs that turn the same way continue each other from the end of one to the start of the other.
  // When they turn opposite ways one of them runs backwards along the circle, so the matching ends
  // are both ends or both starts.
  const bool same = a.turnSign == b.turnSign;
  if (same && Distance(bEnd, aStart) < t) return true;
  if (same && Distance(bStart, aEnd) < t) return true;
  if (!same && Distance(bEnd, aEnd) < t) return true;
  if (!same && Distance(bStart, aStart) < t) return true;
  return false;
}

// Stricter than ArcsLinkable: the limit is four times the smaller fit deviation, without any
// allowance for short arcs, and the radius gets no wider margin than the centre. A difference
// equal to the limit still passes, so two exact arcs with deviation 0 are compatible when their
// circles are identical.
bool CShapeCandidateBuilder::ArcsCompatible(const CShapeArc& a, const CShapeArc& b) const noexcept {
  if (!PolaritiesMatch(a.polaritySign, b.polaritySign)) return false;
  const double u = 4.0 * std::min(a.fitDeviation, b.fitDeviation);
  return !(std::fabs(a.centreX - b.centreX) > u || std::fabs(a.centreY - b.centreY) > u ||
           std::fabs(a.radius - b.radius) > u);
}

// Marks the loose segments whose two end points lie within tolerance of the circle, then lets
// KeepVisitedLooseSegments reduce the list by those marks. The visited flag is written for every
// listed segment, so marks from earlier work do not count. Losing even one segment clears settled,
// as the candidate no longer rests on the same evidence.
void CShapeCandidateBuilder::CheckLooseSegments(CShapeCandidate& candidate, double tolerance) const noexcept {
  const CShapePoint c = CentreOf(candidate);
  for (const CShapeSegmentRef& ref : candidate.looseSegments) {
    CShapeSegment& segment = ref.Get();
    if (std::fabs(Distance(segment.start, c) - candidate.radius) > tolerance ||
        std::fabs(Distance(segment.end, c) - candidate.radius) > tolerance) {
      candidate.settled = 0;
      segment.visited = 0;
    } else {
      segment.visited = 1;
    }
  }
  candidate.KeepVisitedLooseSegments();
}

// ---- Tolerances ----

void CShapeCandidateBuilder::UpdateTolerance(CShapeCandidate& candidate) const noexcept {
  // The tolerance is a stored value derived from the residual, the shape and the coverage, so it
  // has to be refreshed after each change to them. The merging and extending steps below compare
  // against the stored number.
  candidate.tolerance = ToleranceOf(candidate.fitResidual, candidate.radius, candidate.axisRatio, candidate.coverage,
                                    toleranceFactor);
}

// Uses the builder's own toleranceFactor where ArcTolerance uses 2, and applies no ceiling at the
// diameter.
void CShapeCandidateBuilder::ArcToleranceK(double residual, double radius, double ratio, double coverageTurns,
                                           double& out) const noexcept {
  out = ToleranceOf(residual, radius, ratio, coverageTurns, toleranceFactor);
}

// The strict result is 6 percent of the mean semi-axis, the other one twice that. Radius 10 with
// ratio 1 gives 2 * 0.03 * 10 = 0.6 when strict and 1.2 otherwise.
double CShapeCandidateBuilder::ScoreTolerance(double radius, double ratio, bool strict) noexcept {
  const double t = (1.0 / ratio + 1.0) * 0.03 * radius;
  return strict ? t : 2.0 * t;
}

// The strict form takes the smaller of two limits and the loose form the larger. A strict check of
// a candidate with residual 0 therefore returns 0, and CollectLooseSegments then accepts no
// segment, because its comparisons are strict.
double CShapeCandidateBuilder::VerificationTolerance(const CShapeCandidate& candidate, bool strict) const noexcept {
  const double mean = MeanSemiAxis(candidate.radius, candidate.axisRatio);
  if (strict) return std::min(0.03 * mean, 4.0 * candidate.fitResidual);
  return std::max(candidate.tolerance / 2.0, toleranceFactor * 0.1 * mean);
}

// ---- Building ----

void CShapeCandidateBuilder::CheckDeadline() {
  if (deadline != nullptr) deadline->Check();
}

// Adds the arc only if its circle agrees with the candidate's within the smaller of both
// tolerances; on false nothing has changed. On success the circle is a weighted average and not a
// new fit, and the candidate's stored tolerance stays as it was.
bool CShapeCandidateBuilder::TryAddArc(const CShapeCandidateRef& ref, std::int64_t arcIndex, CShapeArcArray& arcs) {
  CShapeCandidate& candidate = ref.Get();
  CShapeArc& arc = arcs[arcIndex];
  const double t = std::min(candidate.tolerance, ArcToleranceOf(arc));
  if (!CirclesAgree(candidate, arc, t)) return false;
  // The average must come before the coverage update: MergeArc weights the candidate by its
  // coverage without this arc, and AddArcCoverage raises that value.
  MergeArc(candidate, arc);
  coverage->AddArcCoverage(candidate, arc);
  candidate.AddArcAt(arcIndex, &arcs);
  return true;
}

// Decides whether the arcs gathered in one candidate really belong to one circle. They do not if
// they claim the same angles or if two owned arcs have incompatible circles. A single listed arc
// has nothing to disagree with. The pair loop starts at i + 1 because ArcsCompatible gives the
// same answer in either order.
bool CShapeCandidateBuilder::NeedsRegrouping(const CShapeCandidate& candidate) const noexcept {
  if (candidate.arcs.GetSize() == 1) return false;
  if (coverage->CandidateArcsConflict(candidate)) return true;
  const std::int64_t n = candidate.arcs.GetSize();
  for (std::int64_t i = 0; i < n; ++i) {
    const CShapeArc& a = candidate.arcs[i].Get();
    if (!candidate.Owns(a)) continue;
    for (std::int64_t j = i + 1; j < n; ++j) {
      const CShapeArc& b = candidate.arcs[j].Get();
      if (candidate.Owns(b) && !ArcsCompatible(a, b)) return true;
    }
  }
  return false;
}

// Moves the arcs that the source owns to the target and retires the source. No new fit is
// requested here, so a caller that relies on the target's circle or tolerance has to refresh them.
void CShapeCandidateBuilder::MergeCandidateInto(CShapeCandidate& target, CShapeCandidate& source) {
  for (const CShapeArcRef& ref : source.arcs) {
    if (source.Owns(ref.Get())) target.AddArc(ref);
  }
  // Emptied before Release, so that the release finds no listed arcs that now belong to the
  // target.
  EmptyKeeping(source.arcs);
  source.Release();
}

// Rates a merge of two candidates and reports true only when it beats best, which it then raises;
// on a tie the earlier pair stays. Polarity, a coverage difference above 0.3 and shared angles
// rule a pair out before its distance is computed.
bool CShapeCandidateBuilder::PairMergeScore(const CShapeCandidate& a, const CShapeCandidate& b,
                                            double& best) const noexcept {
  if (!PolaritiesMatch(a.polaritySign, b.polaritySign)) return false;
  if (std::fabs(a.coverage - b.coverage) > 0.3) return false;
  if (coverage->CandidatesConflict(a, b)) return false;
  const double dx = a.centreX - b.centreX;
  const double dr = a.radius - b.radius;
  const double dy = a.centreY - b.centreY;
  const double dt = a.tolerance - b.tolerance;
  // Centre, radius and tolerance differences are combined into one distance. Differences of 3 in x
  // and 4 in y with equal radii and tolerances give 5, so both tolerances must be at least 5 for
  // the pair to go on.
  const double d = std::sqrt(dx * dx + dr * dr + dy * dy + dt * dt);
  if (d == kLargest || d > std::min(a.tolerance, b.tolerance)) return false;
  const double weights = a.coverage + b.coverage;
  // The expected radius is weighted by coverage, with the plain mean as fallback when neither
  // candidate has any coverage to divide by.
  const double r = weights > 0.0 ? (b.coverage * b.radius + a.coverage * a.radius) / weights
                                 : 0.5 * (a.radius + b.radius);
  const double score = algorithm->WeightedSizeScore(1.0, 40.0 * r, 1.0, d);
  if (!(score > best)) return false;
  best = score;
  return true;
}

// Splits the candidate into one new candidate per owned arc, appended to out, and then merges the
// best pair again and again until no pair passes PairMergeScore. Records that were in out before
// the call are not considered for merging.
void CShapeCandidateBuilder::RegroupArcs(CShapeCandidate& candidate, CShapeCandidateArray& out) {
  const std::int64_t first = out.GetSize();
  // The candidate may live in the output array itself: it is reached again after every append.
  const CShapeCandidateRef source = candidate.self;
  const bool inOutput = source.array == &out;
  const std::int64_t count = candidate.arcs.GetSize();
  for (std::int64_t k = 0; k < count; ++k) {
    const CShapeCandidate& from = inOutput ? source.Get() : candidate;
    const CShapeArcRef ref = from.arcs[k];
    if (!from.Owns(ref.Get())) continue;
    const std::int64_t index = out.GetSize();
    out.AddCount(1);
    // This reference is good only until the next append, which may move the array's storage, so it
    // is taken anew for each arc.
    CShapeCandidate& single = out[index];
    // A working array that keeps its capacity hands back a used record: it starts afresh.
    single.done = 0;
    single.settled = 0;
    single.model = 0;
    single.referenceX = single.referenceY = 0.0;
    single.looseSegments.SetSize(0, true, false);
    single.self = CShapeCandidateRef{&out, index};
    single.Start(ref.index, ref.array);
    single.settled = 1;
    // PairMergeScore compares stored tolerances, so each single needs its own before the pairing
    // starts.
    UpdateTolerance(single);
  }
  // The range is fixed from here on: merging works in place and leaves the absorbed candidate
  // behind as a record that the alive tests skip.
  const std::int64_t end = out.GetSize();
  for (;;) {
    // Scores start again from zero in each round, because the last merge and refit changed one
    // circle and with it the ratings of its pairs. A pair needs a positive score to be chosen.
    double best = 0.0;
    std::int64_t bi = -1;
    std::int64_t bj = -1;
    for (std::int64_t i = first; i < end; ++i) {
      if (out[i].alive == 0) continue;
      for (std::int64_t j = i + 1; j < end; ++j) {
        if (out[j].alive == 0) continue;
        if (PairMergeScore(out[i], out[j], best)) {
          bi = i;
          bj = j;
        }
      }
    }
    if (bi < 0) return;
    MergeCandidateInto(out[bi], out[bj]);
    // The fit comes before the tolerance, which is computed from the fitted residual, radius and
    // coverage.
    algorithm->FitCandidate(out[bi], false);
    UpdateTolerance(out[bi]);
    CheckDeadline();
  }
}

// ---- Arcs around a candidate ----

void CShapeCandidateBuilder::SegmentCircleDeviation(const CShapePoint& centre, double radius,
                                                    const CShapeSegment& segment, double& deviation,
                                                    double& meanOffset) noexcept {
  // Compares a straight segment with a circle through three distances from the centre: to both
  // ends and to the segment's line. For radius 5 about the origin and a segment from (3, 4) to (3,
  // -4), both ends are at 5 and the line is at 3. The mean offset is 13 / 3 - 5 = -0.67 and the
  // deviation is 2, which shows how a long chord is penalised although its ends lie on the circle.
  const double d0 = Distance(segment.start, centre);
  const double d1 = Distance(segment.end, centre);
  const double ux = segment.end.x - segment.start.x;
  const double uy = segment.end.y - segment.start.y;
  const double mx = 0.5 * (segment.start.x + segment.end.x) - centre.x;
  const double my = 0.5 * (segment.start.y + segment.end.y) - centre.y;
  const double toMiddle = std::hypot(mx, my);
  const double length = std::hypot(ux, uy);
  // The distance from the centre to the segment's line; a segment of no length has the distance
  // to its point.
  double h = toMiddle;
  // The cross product over the length gives the distance to the line. The condition avoids a
  // division by zero; a centre exactly on the midpoint keeps h at 0.
  if (length > 0.0 && toMiddle > 0.0) h = std::fabs((ux * my - uy * mx) / (length * toMiddle)) * toMiddle;
  // The offset keeps its sign, negative for inside the circle, while the deviation below does not;
  // ArcFitsCircle needs the sign to see the spread between segments.
  meanOffset = (d0 + d1 + h) * kThird - radius;
  const double ends = (std::fabs(d0 - radius) + std::fabs(d1 - radius)) / 2.0;
  deviation = std::sqrt(ends * ends + (h - radius) * (h - radius));
}

// Checks the live segments against the candidate's circle and stops at the first one that strays
// too far. It also fails when the signed offsets spread over more than twice the tolerance, or
// when no live segment has any length. The two outputs are written only on success.
bool CShapeCandidateBuilder::ArcFitsCircle(const CShapeCandidate& candidate, const CShapeArc& arc,
                                           double maximumDeviation, double& meanRadius,
                                           double& deviation) const noexcept {
  const CShapePoint c = CentreOf(candidate);
  double largestE = 0.0;
  double largestO = -kLargest;
  double smallestO = kLargest;
  double weighted = 0.0;
  double length = 0.0;
  bool any = false;
  for (const CShapeSegmentRef& ref : arc.segments) {
    const CShapeSegment& segment = ref.Get();
    if (segment.removed != 0) continue;
    double e = 0.0;
    double o = 0.0;
    SegmentCircleDeviation(c, candidate.radius, segment, e, o);
    if (e > maximumDeviation) return false;
    largestO = std::max(largestO, o);
    smallestO = std::min(smallestO, o);
    if (largestO - smallestO > 2.0 * candidate.tolerance) return false;
    largestE = std::max(largestE, e);
    weighted += o * segment.length;
    length += segment.length;
    any = true;
  }
  if (!any || !(length > 0.0)) return false;
  // Spread and worst deviation are added, so an arc that drifts across the circle rates worse than
  // one with a constant offset. Offsets of -0.1 and 0.3 on lengths 1 and 3 about radius 10, with a
  // largest deviation of 0.5, give a deviation of 0.4 + 0.5 = 0.9 and a mean radius of 10 + 0.8 /
  // 4 = 10.2.
  deviation = (largestO - smallestO) + largestE;
  meanRadius = weighted / length + candidate.radius;
  return true;
}

// Accumulates what an extension has added so far. WalkEntries uses the coverage sum, the radius
// range and the worst deviation to decide when the circle needs a new fit.
void CShapeCandidateBuilder::ExtensionTotals::Take(const ExtensionEntry& entry) noexcept {
  coverage += entry.coverage;
  deviation = std::max(deviation, entry.deviation);
  largestRadius = std::max(largestRadius, entry.meanRadius);
  smallestRadius = std::min(smallestRadius, entry.meanRadius);
}

// Lists the ring arcs that fit the candidate's present circle, best score first. It is run again
// after each refit, because fit, coverage and score all depend on that circle. Each entry keeps
// its index into m_ringArcs, so that list must not change while entries are in use.
void CShapeCandidateBuilder::BuildEntries(CShapeCandidate& candidate) {
  EmptyKeeping(m_entries);
  for (std::int64_t k = 0; k < m_ringArcs.GetSize(); ++k) {
    if (m_dropped[k] != 0) continue;
    CShapeArc& arc = m_ringArcs[k].Get();
    if (candidate.Owns(arc)) continue;
    double arcCoverage = 0.0;
    if (!PolaritiesMatch(arc.polaritySign, candidate.polaritySign) ||
        coverage->ArcOverlapsCandidate(candidate, arc, arcCoverage, true)) {
      // A wrong polarity or an overlap excludes the arc for the rest of this extension. A poor fit
      // below only skips it for this pass, since a refitted circle may suit it better.
      m_dropped[k] = 1;
      continue;
    }
    double meanRadius = 0.0;
    double deviation = 0.0;
    if (!ArcFitsCircle(candidate, arc, candidate.tolerance, meanRadius, deviation)) continue;
    const double score = algorithm->WeightedSizeScore(1.0, 40.0 * candidate.radius, 1.0, deviation);
    m_entries.Append(ExtensionEntry{arcCoverage, meanRadius, score, deviation, k});
  }
  if (m_entries.GetSize() > 1)
    std::qsort(m_entries.GetData(), static_cast<std::size_t>(m_entries.GetSize()), sizeof(ExtensionEntry),
             [](const void* a, const void* b) {
               const double sa = static_cast<const ExtensionEntry*>(a)->score;
               const double sb = static_cast<const ExtensionEntry*>(b)->score;
               return sa > sb ? -1 : (sa < sb ? 1 : 0);
             });
}

// Tries the entries in score order, taking free arcs, whole rival candidates or single arcs from
// rivals. True means that the circle was refitted and the entries are out of date. False means
// that the list is used up or, with finished set, that the candidate did not survive its fit.
bool CShapeCandidateBuilder::WalkEntries(CShapeCandidate& candidate, ExtensionTotals& totals, bool& finished) {
  const std::int64_t n = m_entries.GetSize();
  for (std::int64_t e = 0; e < n; ++e) {
    const ExtensionEntry entry = m_entries[e];
    const CShapeArcRef ref = m_ringArcs[entry.reference];
    CShapeArc& arc = ref.Get();
    // An arc listed as foreign may have joined the candidate earlier in this walk, together with
    // the rest of its owner's arcs.
    if (candidate.Owns(arc)) continue;
    double overlapCoverage = 0.0;
    bool added = false;
    CShapeCandidate* owner = arc.Owner();
    if (owner != nullptr) {
      // The owner is refitted first, so that the tolerance, score and residual compared below
      // describe its present arcs.
      algorithm->FitCandidate(*owner, false);
      UpdateTolerance(*owner);
      // A refit that dissolved the owner leaves the arc free.
      if (owner->alive == 0 || !owner->Owns(arc)) owner = nullptr;
    }
    if (owner == nullptr) {
      // The overlap is tested again although BuildEntries did so, because the candidate may have
      // gained arcs since then.
      if (entry.deviation < ArcToleranceOf(arc) &&
          !coverage->ArcOverlapsCandidate(candidate, arc, overlapCoverage, true)) {
        candidate.AddArc(ref);
        totals.Take(entry);
        added = true;
      }
    } else {
      bool movedOwner = false;
      if (entry.deviation < owner->tolerance) {
        // The whole owner is taken only if each arc it owns appears among the entries and none
        // overlaps the candidate. An arc of a third candidate at or after the current position
        // ends the search early, which leaves found below owned and so refuses the takeover.
        const std::int64_t owned = CountOwnedArcs(*owner);
        std::int64_t found = 0;
        bool overlaps = false;
        for (std::int64_t k = 0; k < n && found < owned; ++k) {
          const CShapeArc& other = m_ringArcs[m_entries[k].reference].Get();
          if (owner->Owns(other)) {
            ++found;
            if (coverage->ArcOverlapsCandidate(candidate, other, overlapCoverage, true)) overlaps = true;
          } else if (other.Owner() != nullptr && !candidate.Owns(other) && k >= e) {
            break;
          }
        }
        if (found == owned && !overlaps) {
          // The totals are collected before the merge, because afterwards the owner no longer
          // identifies its arcs.
          for (std::int64_t k = 0; k < n; ++k) {
            if (owner->Owns(m_ringArcs[m_entries[k].reference].Get())) totals.Take(m_entries[k]);
          }
          MergeCandidateInto(candidate, *owner);
          movedOwner = true;
          added = true;
        }
      }
      // If the owner as a whole stays, this one arc may still change sides. The owner's score
      // without the arc's share must fall below the candidate's score, and the expected residual
      // must beat the owner's. With owner score 5, share 2 and candidate score 4, 3 < 4 passes. An
      // arc of coverage 0.1 and deviation 0.4 joining coverage 0.3 with residual 0.2 gives 0.1 /
      // 0.4 = 0.25.
      if (!movedOwner && !coverage->ArcOverlapsCandidate(candidate, arc, overlapCoverage, true)) {
        const double share = algorithm->WeightedSizeScore(entry.coverage, owner->radius, owner->axisRatio,
                                                          owner->fitResidual);
        const double weights = entry.coverage + candidate.coverage;
        const double residual = weights > 0.0 ? (entry.coverage * entry.deviation +
                                                 candidate.coverage * candidate.fitResidual) / weights
                                              : entry.deviation;
        if (owner->score - share < candidate.score && residual < owner->fitResidual) {
          candidate.AddArc(ref);
          totals.Take(entry);
          added = true;
        }
      }
    }
    if (!added) continue;
    // A new fit is made only when the additions outweigh the present error. Residual 0.2 at
    // coverage 0.5 counts 0.1; added radii from 9.9 to 10.1 with deviation 0.3 at coverage 0.3
    // count 0.5 * 0.3 = 0.15, so the circle is fitted again. Below that, the walk goes on with the
    // old circle.
    if (candidate.fitResidual * candidate.coverage <
        (totals.largestRadius + totals.deviation - totals.smallestRadius) * totals.coverage) {
      algorithm->FitCandidate(candidate, false);
      if (candidate.alive == 0) {
        finished = true;
        return false;
      }
      UpdateTolerance(candidate);
      return true;
    }
    CheckDeadline();
  }
  return false;
}

// Grows a candidate with arcs found near its circle. The exact comparison with 1.0 works because
// MeasureCandidate caps full coverage at exactly that value. The ring is queried once, and its
// list, the dropped flags and the totals stay in use over all passes, while the entries are
// rebuilt for each refitted circle.
void CShapeCandidateBuilder::ExtendCandidate(CShapeCandidate& candidate, CShapeGraph& graph) {
  if (candidate.coverage == 1.0) return;
  UpdateTolerance(candidate);
  const double t = candidate.tolerance;
  EmptyKeeping(m_ringArcs);
  if (m_ringArcs.GetCapacity() < kRingArcReserve) {
    m_ringArcs.SetGrowStep(kRingArcReserve);
    m_ringArcs.SetGrowMultiplier(2);
    m_ringArcs.Reserve(kRingArcReserve);
  }
  // The ring reaches two tolerances beyond both semi-axes: radius 10, ratio 1 and tolerance 0.5
  // search from 9 to 11.
  graph.QueryArcsInRing(m_ringArcs, CentreOf(candidate), candidate.radius / candidate.axisRatio - 2.0 * t,
                        candidate.radius + 2.0 * t, true);
  m_dropped.SetSize(m_ringArcs.GetSize(), true, false);
  m_dropped.Fill(0);
  ExtensionTotals totals;
  bool finished = false;
  for (;;) {
    BuildEntries(candidate);
    if (!WalkEntries(candidate, totals, finished) || finished) return;
  }
}

// ---- Loose segments ----

bool CShapeCandidateBuilder::SegmentPolarityMatches(const CShapePoint& centre, std::int64_t sign,
                                                    const CShapeSegment& segment) const noexcept {
  // Finds the segment's polarity as seen from the centre: the sign of the angle it sweeps times
  // its own polarity. A positive sweep with polarity -1 gives -1 and matches only a candidate of
  // sign -1. A segment that points straight at the centre sweeps nothing and gives 0.
  if (polarity == kAnyPolarity) return true;
  const double ax = segment.start.x - centre.x;
  const double ay = segment.start.y - centre.y;
  const double bx = segment.end.x - centre.x;
  const double by = segment.end.y - centre.y;
  const double swept = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
  const std::int64_t s = swept > 0.0 ? 1 : (swept < 0.0 ? -1 : 0);
  const std::int64_t p = s * segment.polarity;
  const std::int64_t value = p < 0 ? -1 : (p > 0 ? 1 : 0);
  return value == sign;
}

// Tests a record whose first segment is the one in question. The conflict test comes first and
// also has a lasting effect: it stores the segment's angles and the record's coverage, which
// FirstSegmentsOverlap reads later. The deviation stored here becomes the sort key in
// CollectLooseSegments.
bool CShapeCandidateBuilder::SegmentFitsCircle(const CShapeCandidate& candidate, CShapeArc& record,
                                               double maximum) const noexcept {
  if (coverage->ArcConflictsWithCandidate(candidate, record, true)) return false;
  double e = 0.0;
  double o = 0.0;
  SegmentCircleDeviation(CentreOf(candidate), candidate.radius, record.segments[0].Get(), e, o);
  record.fitDeviation = e;
  record.radius = o + candidate.radius;
  return e < maximum;
}

// Replaces the candidate's loose segments with the best fitting ones near its circle that do not
// overlap each other. Segments are first accepted one by one, each in a record of its own, then
// sorted by deviation and thinned out. The old ones are dropped first, because the conflict test
// would count them as occupied angles.
void CShapeCandidateBuilder::CollectLooseSegments(CShapeCandidate& candidate, CShapeGraph& graph, bool strict) {
  if (candidate.coverage == 1.0) return;
  candidate.DropLooseSegments();
  const double t = VerificationTolerance(candidate, strict);
  const CShapePoint c = CentreOf(candidate);
  EmptyKeeping(m_ringSegments);
  if (m_ringSegments.GetCapacity() < kRingSegmentReserve) {
    m_ringSegments.SetGrowStep(kRingSegmentReserve);
    m_ringSegments.SetGrowMultiplier(2);
    m_ringSegments.Reserve(kRingSegmentReserve);
  }
  // The inner limit is lowered by half the root of 2 because a chord dips inside its circle: the
  // midpoint of one spanning a quarter turn lies at 0.707 of the radius, so at about 7.07 for
  // radius 10.
  graph.QuerySegmentsInRing(m_ringSegments, (candidate.radius / candidate.axisRatio - t) * kHalfRoot2,
                            candidate.radius + t, c);

  // The records are reused from find to find: only their segment lists and values are reset.
  std::int64_t used = 0;
  const auto startRecord = [&]() -> CShapeArc& {
    // Growing may move the records, so the loop below fetches its record by index for each segment
    // and holds no reference across startRecord.
    if (used == m_records.GetSize()) m_records.AddCount(1);
    CShapeArc& record = m_records[used++];
    EmptyKeeping(record.segments);
    record.coverage = 0.0;
    record.fitDeviation = 0.0;
    record.turnSign = 0;
    record.ClearOwner();
    record.CopyFromCandidate(candidate);
    return record;
  };
  startRecord();
  for (const CShapeSegmentRef& ref : m_ringSegments) {
    CShapeSegment& segment = ref.Get();
    // The mean distance of the two ends must stay below t. SegmentCircleDeviation never returns
    // less than this mean, so the cheap test discards nothing that the full one would accept.
    if (!(std::fabs(Distance(segment.end, c) - candidate.radius) + std::fabs(Distance(segment.start, c) - candidate.radius) <
          2.0 * t) ||
        !SegmentPolarityMatches(c, candidate.polaritySign, segment)) {
      continue;
    }
    CShapeArc& record = m_records[used - 1];
    // After a refusal the same record is used again, so the refused segment has to go first.
    EmptyKeeping(record.segments);
    record.segments.Append(ref);
    if (SegmentFitsCircle(candidate, record, t)) {
      segment.visited = 1;
      startRecord();
    }
  }
  --used;  // the last record holds no accepted segment

  // Indices are sorted instead of the records, which saves moving records with their segment
  // lists.
  m_order.SetSize(used, true, false);
  for (std::int64_t i = 0; i < used; ++i) m_order[i] = i;
  std::sort(m_order.begin(), m_order.end(),
            [&](std::int64_t a, std::int64_t b) { return m_records[a].fitDeviation < m_records[b].fitDeviation; });
  for (std::int64_t i = 0; i < used; ++i) {
    const CShapeArc& first = m_records[m_order[i]];
    const CShapeSegmentRef ref = first.segments[0];
    if (ref.Get().visited == 0) continue;
    for (std::int64_t j = i + 1; j < used; ++j) {
      const CShapeArc& later = m_records[m_order[j]];
      CShapeSegment& other = later.segments[0].Get();
      // The better fitting segment wins and the overlapping one loses its mark. A segment that
      // lost its mark is skipped when its turn comes, so it cannot push out others in turn.
      if (other.visited != 0 && coverage->FirstSegmentsOverlap(first, later, true)) other.visited = 0;
    }
    candidate.AddLooseSegment(ref);
  }
  candidate.ClearMarks();
}
