/*
 * Builds ellipse candidates from arcs that already carry fitted ellipses, and attaches free edge
 * segments that follow a candidate's outline. Regrouping splits a candidate into one-arc
 * candidates, filters the pairs with a geometric link test, scores the remaining ones by a joint
 * fit, then merges greedily and rescores the pairs of the group that grew. Collecting loose
 * segments takes the segments of a ring from the graph, tests each against the outline and keeps a
 * subset without overlaps, best fit first. The size bounds given to SetModel steer both the link
 * test and the scoring, so they must be set first. Regrouping and collecting overwrite the working
 * lists left by the previous call.
 */
#include "simpleshape/finder/shape_ellipse_candidate_builder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_graph.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfRoot2 = 0.7071067811865475;
// Lies outside the values a pair score takes (-1, 0 or positive), so a cached failure of -1 is not
// mistaken for an empty cache slot.
constexpr double kUnscored = -2.0;
constexpr std::int64_t kRingSegmentReserve = 64;

double Distance(const CShapePoint& a, const CShapePoint& b) noexcept { return std::hypot(a.x - b.x, a.y - b.y); }

CShapePoint CentreOf(const CShapeCandidate& candidate) noexcept {
  return CShapePoint{candidate.centreX, candidate.centreY};
}

template <typename T>
void EmptyKeeping(CGrowArray<T>& list) {
  list.SetSize(0, true, false);
}

CShapePoint Mix(const CShapePoint& near, const CShapePoint& far, double fraction) noexcept {
  return CShapePoint{(1.0 - fraction) * near.x + fraction * far.x, (1.0 - fraction) * near.y + fraction * far.y};
}

// The point at distance eps along the arc from its start (fromEnd clear) or from its end; segments
// marked removed are passed over. The arc's last point when the walk does not reach eps.
CShapePoint InnerPoint(const CShapeArc& arc, double eps, bool fromEnd) noexcept {
  const std::int64_t n = arc.segments.GetSize();
  double sum = 0.0;
  for (std::int64_t k = 0; k < n; ++k) {
    const CShapeSegment& s = arc.segments[fromEnd ? n - 1 - k : k].Get();
    if (s.removed != 0) continue;
    sum += s.length;
    if (sum < eps) continue;
    // Entered at `near`, left at `far`: the point lies (sum - eps) before `far`.
    const CShapePoint& near = fromEnd ? s.end : s.start;
    const CShapePoint& far = fromEnd ? s.start : s.end;
    // With eps at 0 the first segment is taken at once, even when it has no length; returning here
    // avoids the division by zero below.
    if (!(s.length > 0.0)) return far;
    // Fraction of the segment to walk back from its far end. With lengths 4 and 6 and eps 5, the
    // second segment brings sum to 10, back is 5/6, and the point lies 1 unit into that segment.
    const double back = (sum - eps) / s.length;
    return Mix(far, near, back);
  }
  // Needs at least one segment, which PairLinkTest checks before it calls. The removed mark is not
  // looked at here, so an arc whose segments are all removed still yields a point.
  const CShapeSegment& last = arc.segments[fromEnd ? 0 : n - 1].Get();
  return fromEnd ? last.start : last.end;
}

bool WithinRange(double x, double a, double b) noexcept { return x >= std::min(a, b) && x <= std::max(a, b); }

// The distance of a point from the ellipse outline along the ray from the centre, the radius of
// the outline on that ray being b / sqrt(1 - e^2 cos^2(phi - theta)).
struct CEllipseRays {
  double centreX, centreY, b, e2, theta;
  double Rho(double phi) const noexcept {
    const double c = std::cos(phi - theta);
    // With a = 10 and b = 6, e2 is 0.64: along the major axis the root is 0.6 and the radius 10,
    // across it the root is 1 and the radius 6.
    return b / std::sqrt(1.0 - e2 * c * c);
  }
  double Phi(const CShapePoint& p) const noexcept { return std::atan2(p.y - centreY, p.x - centreX); }
  // Positive outside the outline and negative inside. It is measured along the ray, so it is never
  // smaller than the shortest distance to the outline. phi and rho are handed back so that the
  // caller can rebuild the outline point on the same ray.
  double Offset(const CShapePoint& p, double& phi, double& rho) const noexcept {
    phi = Phi(p);
    rho = Rho(phi);
    return std::hypot(p.x - centreX, p.y - centreY) - rho;
  }
};

}  // namespace

// ---- Model ----

void CShapeEllipseCandidateBuilder::SetModel(std::int64_t polaritySign, double value, double maximumSize,
                                             double minimumSize) noexcept {
  CShapeCandidateBuilder::SetModel(polaritySign, value);
  m_maximumSize = maximumSize;
  m_minimumSize = minimumSize;
}

// ---- Rules ----

bool CShapeEllipseCandidateBuilder::AcceptsArc(const CShapeArc& arc) const noexcept {
  return 0.25 * toleranceFactor >= arc.further;
}

void CShapeEllipseCandidateBuilder::ArcTolerance(double deviation, double radius, double ratio, double coverageTurns,
                                                 double& out) const noexcept {
  out = std::min(4.0 * radius, ToleranceOf(deviation, radius, ratio, coverageTurns, 2.0));
}

void CShapeEllipseCandidateBuilder::MergeArc(CShapeCandidate& candidate, const CShapeArc& arc) const noexcept {
  double wc = candidate.coverage;
  double wa = arc.coverage;
  // Two records without coverage weigh alike rather than dividing by zero.
  if (!(wc + wa > 0.0)) {
    wc = 1.0;
    wa = 1.0;
  }
  const double sum = wa + wc;
  const double a = (wa * arc.radius + wc * candidate.radius) / sum;
  // The minor semi-axes are averaged, not the ratios, and the ratio is derived again from the two
  // averaged axes. This must read candidate.radius before it is overwritten below.
  const double minor = (wa * arc.radius / arc.axisRatio + wc * candidate.radius / candidate.axisRatio) / sum;
  double arcAngle = arc.orientation;
  double candidateAngle = candidate.angle;
  // Directions repeat after half a turn, so both must be folded to neighbouring values before they
  // are subtracted or averaged. Unfolded, 1 and 179 degrees would average to 90 degrees, across
  // both axes.
  FoldAngleDifference(candidateAngle, arcAngle);
  // Disagreeing directions widen the minor axis and make the result rounder. With a = 10, minor =
  // 5 and directions 0.1 rad apart, the ratio falls from 2 to about 10 / 5.998 = 1.67. The lower
  // bound keeps the ratio at 1 or more.
  candidate.axisRatio = std::max(1.0, a / (minor + std::fabs(std::sin(candidateAngle - arcAngle)) * a));
  candidate.radius = a;
  candidate.centreX = (wa * arc.centreX + wc * candidate.centreX) / sum;
  candidate.centreY = (wa * arc.centreY + wc * candidate.centreY) / sum;
  candidate.angle = (candidateAngle * wc + arcAngle * wa) / sum;
}

bool CShapeEllipseCandidateBuilder::ArcsCompatible(const CShapeArc& a, const CShapeArc& b) const noexcept {
  if (!PolaritiesMatch(a.polaritySign, b.polaritySign)) return false;
  const double u = 4.0 * std::min(a.fitDeviation, b.fitDeviation);
  // The length tolerance u and the ratio tolerance delta both come from the smaller value of the
  // two arcs, so the better fit sets the limit. Ratio 2, deviation 0.5 and radius 50 give a delta
  // of 0.02.
  const double delta = std::min(a.axisRatio * a.fitDeviation / a.radius, b.axisRatio * b.fitDeviation / b.radius);
  const double r = std::min(std::max(1.0, a.axisRatio + delta), std::max(1.0, b.axisRatio + delta));
  const double inverse = 1.0 / r;
  // The direction counts for less the rounder the ellipses are, because a circle has no major
  // axis. A ratio r of 1 allows 90 degrees, while r = 2 allows 90 / 16 = 5.625 degrees.
  const double angleTolerance = inverse * inverse * inverse * inverse * (kPi / 2.0);
  if (std::fabs(a.centreX - b.centreX) > u || std::fabs(a.centreY - b.centreY) > u ||
      std::fabs(a.radius - b.radius) > u || std::fabs(a.axisRatio - b.axisRatio) > delta) {
    return false;
  }
  double angleA = a.orientation;
  double angleB = b.orientation;
  FoldAngleDifference(angleA, angleB);
  return std::fabs(angleA - angleB) <= angleTolerance;
}

void CShapeEllipseCandidateBuilder::CheckLooseSegments(CShapeCandidate& candidate, double tolerance) const noexcept {
  const double a = candidate.radius;
  const double b = a / candidate.axisRatio;
  // Distance of the foci from the centre: a = 5 and ratio 1.25 give b = 4 and f = 3. The clamp
  // keeps rounding on a near circle from putting a negative number under the root.
  const double f = std::sqrt(std::max(0.0, a * a - b * b));
  const double fx = f * std::cos(candidate.angle);
  const double fy = f * std::sin(candidate.angle);
  const CShapePoint f1{candidate.centreX - fx, candidate.centreY - fy};
  const CShapePoint f2{candidate.centreX + fx, candidate.centreY + fy};
  const auto off = [&](const CShapePoint& p) {
    // The sum of focal distances equals 2a on the outline and changes by up to about twice the
    // point's offset. For a = 5 and b = 4, a point 1 unit beyond the major vertex gives 9 + 3 - 10
    // = 2, which is what the tolerance is compared with.
    return std::fabs(Distance(p, f1) + Distance(p, f2) - 2.0 * a) > tolerance;
  };
  for (const CShapeSegmentRef& ref : candidate.looseSegments) {
    CShapeSegment& segment = ref.Get();
    if (off(segment.start) || off(segment.end)) {
      // One segment off the outline is enough to unsettle the candidate. The visited flag serves
      // as the keep mark for the call after the loop, so both branches have to write it.
      candidate.settled = 0;
      segment.visited = 0;
    } else {
      segment.visited = 1;
    }
  }
  candidate.KeepVisitedLooseSegments();
}

// ---- Pair tests ----

bool CShapeEllipseCandidateBuilder::ArcsLinkable(const CShapeArc& a, const CShapeArc& b) const noexcept {
  // Two one-arc records stand for the arcs; the arcs keep no owner afterwards.
  if (!PolaritiesMatch(a.polaritySign, b.polaritySign)) return false;
  // The gap is dropped: for linking, a pair that is too far apart to be scored still counts as
  // linkable.
  double gap = 0.0;
  return PairLinkTest(a, b, gap);
}

bool CShapeEllipseCandidateBuilder::PairLinkTest(const CShapeCandidate& a, const CShapeCandidate& b,
                                                 double& gap) const noexcept {
  if (a.arcs.GetSize() != 1 || b.arcs.GetSize() != 1) return false;
  return PairLinkTest(a.arcs[0].Get(), b.arcs[0].Get(), gap);
}

bool CShapeEllipseCandidateBuilder::PairLinkTest(const CShapeArc& a, const CShapeArc& b, double& gap) const noexcept {
  if (a.segments.GetSize() == 0 || b.segments.GetSize() == 0) return false;
  // 1. Inner points of a, 0.15 of its length from either end.
  const double lengthA = a.TotalLength();
  const double lengthB = b.TotalLength();
  const double epsA = 0.15 * lengthA;
  const double epsB = 0.15 * lengthB;
  const CShapePoint sa = InnerPoint(a, epsA, false);
  const CShapePoint ea = InnerPoint(a, epsA, true);
  const CShapePoint& a0 = a.segments[0].Get().start;
  const CShapePoint& a1 = a.segments[a.segments.GetSize() - 1].Get().end;
  // 2. b's ends in the roles that a's turning gives them.
  const CShapePoint sb = InnerPoint(b, epsB, false);
  const CShapePoint eb = InnerPoint(b, epsB, true);
  const CShapePoint& b0 = b.segments[0].Get().start;
  const CShapePoint& b1 = b.segments[b.segments.GetSize() - 1].Get().end;
  const bool same = a.turnSign == b.turnSign;
  // f is the end of b that is matched with a's start, and g the one matched with a's end. When the
  // arcs turn in opposite senses b is read backwards, so its ends and inner points swap roles
  // together.
  const CShapePoint& f = same ? b0 : b1;
  const CShapePoint& g = same ? b1 : b0;
  const CShapePoint& innerF = same ? sb : eb;
  const CShapePoint& innerG = same ? eb : sb;
  // 3. Ends too far apart for one ellipse.
  const double fa0 = Distance(f, a0);
  const double ga1 = Distance(g, a1);
  // No two points of an ellipse are further apart than its major axis. With a maximum semi-axis of
  // 50, matched ends more than 100 apart refuse the pair.
  if (fa0 / 2.0 > m_maximumSize || ga1 / 2.0 > m_maximumSize) return false;
  // 4. The gap.
  gap = std::min(std::min(fa0, ga1), std::min(Distance(g, a0), Distance(a1, f)));
  // Marks the pair as linkable but not scorable when the shorter arc is small against the gap:
  // lengths 10 and 40 with a gap of 50 give 10 < 12.5. RegroupArcs turns the mark into score 0,
  // which neither merges the pair nor blocks its groups.
  if (std::min(lengthA, lengthB) < 0.25 * gap) gap = -1.0;
  // 5. The inner chords meet inside both.
  const double d1x = innerF.x - sa.x, d1y = innerF.y - sa.y;
  const double d2x = innerG.x - ea.x, d2y = innerG.y - ea.y;
  // Zero when the chords are parallel or one of them has no length; the crossing point below would
  // then need a division by nearly zero.
  const double cross = d1x * d2y - d1y * d2x;
  if (std::fabs(cross) < 1e-8) return false;
  const double t = ((ea.x - sa.x) * d2y - (ea.y - sa.y) * d2x) / cross;
  CShapePoint meet{sa.x + t * d1x, 0.0};
  // y is taken from the chord with the larger extent in x, so the division uses the larger of the
  // two differences.
  if (std::fabs(d1x) >= std::fabs(d2x)) {
    if (std::fabs(d1x) <= 1e-13) return false;
    meet.y = sa.y + (meet.x - sa.x) * d1y / d1x;
  } else {
    if (std::fabs(d2x) <= 1e-13) return false;
    meet.y = ea.y + (meet.x - ea.x) * d2y / d2x;
  }
  if (!WithinRange(meet.x, sa.x, innerF.x) || !WithinRange(meet.x, ea.x, innerG.x)) return false;
  // 6. The two arcs' distances from the meeting point must be comparable to be scored.
  if (gap != -1.0) {
    const double dsa = Distance(meet, sa), dea = Distance(meet, ea);
    const double dsb = Distance(meet, sb), deb = Distance(meet, eb);
    const double maxA = std::max(dsa, dea), minA = std::min(dsa, dea);
    const double maxB = std::max(dsb, deb), minB = std::min(dsb, deb);
    // If a's inner points lie 2 and 3 from the meeting point and b's nearest lies 13 away, 0.25 *
    // 13 = 3.25 exceeds 3 and the pair is not scored.
    if (0.25 * minB > maxA || 0.25 * minA > maxB) gap = -1.0;
  }
  // 7. The arcs may not overlap in angle about the meeting point.
  if (coverage != nullptr && coverage->ArcsConflictAboutCentre(a, b, meet)) return false;
  return true;
}

double CShapeEllipseCandidateBuilder::SizeExcess(double radius, double ratio, double coverageTurns,
                                                 double threshold) const noexcept {
  // The result is positive only when the radius leaves the range by more than tau. With a maximum
  // of 100, a radius of 103 and tau 2 the excess is 1; inside the range it is negative.
  const double tau = ToleranceOf(0.0, radius, ratio, coverageTurns, threshold / 2.0);
  return std::max(radius - m_maximumSize - tau, m_minimumSize - tau - radius);
}

bool CShapeEllipseCandidateBuilder::PairScore(const CShapeCandidate& a, const CShapeCandidate& b, double threshold,
                                              CShapePairEntry& entry) {
  double coverageA = 0.0, coverageB = 0.0, deviationA = 0.0, deviationB = 0.0;
  if (!algorithm->FitMergedCandidates(a, &b, m_shape, coverageA, coverageB, deviationA, deviationB)) return false;
  // Entries 2 and 3 of the joint fit are read as the major and minor semi-axes. The fitted centre
  // and direction do not go into the entry.
  const double major = m_shape[2];
  const double minor = m_shape[3];
  // A coarse bound before the finer size test: a range of 20 to 100 lets semi-axes from 10 to 200
  // through. Written as a negation, it also refuses a result that is not a number.
  if (!(major / 2.0 <= m_maximumSize && m_minimumSize / 2.0 <= major)) return false;
  const double joint = coverageA + coverageB;
  if (major < m_minimumSize || major > m_maximumSize) {
    const double excess = SizeExcess(major, major / minor, joint, threshold);
    if (excess > 0.0) {
      const double own = std::min(SizeExcess(a.radius, a.axisRatio, a.coverage, threshold),
                                  SizeExcess(b.radius, b.axisRatio, b.coverage, threshold));
      // A joint ellipse outside the size range is still accepted when both candidates already
      // exceed the range by at least as much, so a merge may not make the size worse than the
      // better of the two.
      if (own < excess) return false;
    }
  }
  // The larger growth in deviation that the joint ellipse causes over each candidate's own fit.
  // Growth may reach half the threshold and the deviation itself the whole of it, both relative to
  // the mean semi-axis.
  const double delta = std::max(0.0, std::max(deviationA - a.fitResidual, deviationB - b.fitResidual));
  const double largest = std::max(deviationA, deviationB);
  const double mean = (major + minor) / 2.0;
  if (!(delta / mean < threshold / 2.0 && largest / mean < threshold)) return false;
  const double wa = a.OwnedArcLength();
  const double wb = b.OwnedArcLength();
  // With a relative deviation of 0.01, a threshold of 0.04 and a joint coverage of 0.6, the score
  // is 0.75 * 0.8 = 0.6. The test above keeps the first factor positive, so a fitted pair cannot
  // be confused with the marks 0 and -1.
  entry.score = (1.0 - largest / mean / threshold) * (joint * 0.5 + 0.5);
  entry.residual = wa + wb > 0.0
                       ? std::sqrt((deviationA * deviationA * wa + deviationB * deviationB * wb) / (wa + wb))
                       : largest;
  entry.radius = major;
  entry.ratio = major / minor;
  entry.coverage = joint;
  return true;
}

// ---- Regrouping ----

namespace {

// Whether the pair (i, j) joins group g with another group; that group's label comes out.
bool JoinsGroup(std::int64_t g, std::int64_t li, std::int64_t lj, std::int64_t& other) noexcept {
  if (li == g && lj != g) {
    other = lj;
    return true;
  }
  if (lj == g && li != g) {
    other = li;
    return true;
  }
  return false;
}

}  // namespace

void CShapeEllipseCandidateBuilder::MarkUnlinkable(std::int64_t g, const CShapeLabelList& labels,
                                                   CShapePairTable& pairs) {
  const std::int64_t n = labels.GetSize();
  EmptyKeeping(m_unlinkable);
  std::int64_t e = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = i + 1; j < n; ++j, ++e) {
      std::int64_t other = 0;
      // The labels must already be merged, so that pairs of the absorbed group count as pairs of
      // g. If group 2 went into group 0 and pair (2, 5) was at -1, group 5 is listed and pair (0,
      // 5) is closed in the second pass.
      if (pairs[e].score == -1.0 && JoinsGroup(g, labels[i], labels[j], other) && other != kNoLabel) {
        m_unlinkable.Append(other);
      }
    }
  }
  if (m_unlinkable.GetSize() == 0) return;
  // Sorted for the binary search below; a group listed several times does no harm there.
  std::sort(m_unlinkable.begin(), m_unlinkable.end());
  e = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = i + 1; j < n; ++j, ++e) {
      std::int64_t other = 0;
      if (pairs[e].score != -1.0 && JoinsGroup(g, labels[i], labels[j], other) &&
          std::binary_search(m_unlinkable.begin(), m_unlinkable.end(), other)) {
        pairs[e].score = -1.0;
      }
    }
  }
}

void CShapeEllipseCandidateBuilder::RescorePairs(std::int64_t g, const CShapeLabelList& labels,
                                                 CShapePairTable& pairs, const CShapeCandidateArray& candidates,
                                                 std::int64_t first, double threshold) {
  const std::int64_t n = labels.GetSize();
  // Slots are addressed by group label, and labels stay below n, so n slots are enough.
  m_cache.SetSize(n, true, false);
  for (CShapePairEntry& cached : m_cache) cached = CShapePairEntry{kUnscored, 0.0, 0.0, 1.0, 0.0};
  std::int64_t e = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = i + 1; j < n; ++j, ++e) {
      std::int64_t other = 0;
      // Pairs at 0 or -1 keep their mark, so a pair found unscorable at the start never becomes a
      // merge choice of its own.
      if (!(pairs[e].score > 0.0) || !JoinsGroup(g, labels[i], labels[j], other)) continue;
      if (m_cache[other].score != kUnscored) {
        pairs[e] = m_cache[other];
        continue;
      }
      CShapePairEntry entry;
      if (!PairScore(candidates[first + g], candidates[first + other], threshold, entry)) entry.score = -1.0;
      // Scores belong to whole groups, so each pair between the same two groups gets the same
      // entry from a single fit. A failed fit leaves -1, which the next MarkUnlinkable call
      // spreads to other pairs of these groups.
      pairs[e] = entry;
      m_cache[other] = entry;
    }
  }
}

void CShapeEllipseCandidateBuilder::RegroupArcs(CShapeCandidate& candidate, CShapeCandidateArray& out) {
  const double t = 0.25 * toleranceFactor;
  const std::int64_t first = out.GetSize();
  // The candidate may live in the output array itself: it is reached again after every append.
  const CShapeCandidateRef source = candidate.self;
  const bool inOutput = source.array == &out;
  const std::int64_t count = candidate.arcs.GetSize();
  EmptyKeeping(m_labels);
  for (std::int64_t k = 0; k < count; ++k) {
    const CShapeCandidate& from = inOutput ? source.Get() : candidate;
    const CShapeArcRef ref = from.arcs[k];
    if (!from.Owns(ref.Get())) continue;
    const std::int64_t index = out.GetSize();
    out.AddCount(1);
    CShapeCandidate& single = out[index];
    single.self = CShapeCandidateRef{&out, index};
    single.Start(ref.index, ref.array);
    single.settled = 1;
    UpdateTolerance(single);
    // The label is the single's offset from first, so out[first + label] is the group's candidate.
    // The merge loop relies on these slots staying in place.
    m_labels.Append(index - first);
  }
  const std::int64_t n = m_labels.GetSize();

  // The pair table, i-major.
  m_pairs.SetSize(n * (n - 1) / 2, false, false);
  std::int64_t e = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = i + 1; j < n; ++j, ++e) {
      CShapePairEntry& entry = m_pairs[e];
      entry = CShapePairEntry{};
      const CShapeCandidate& ci = out[first + i];
      const CShapeCandidate& cj = out[first + j];
      double gap = 0.0;
      if (ci.further < t && cj.further < t && std::fabs(ci.further - cj.further) < t &&
          PolaritiesMatch(ci.polaritySign, cj.polaritySign) && PairLinkTest(ci, cj, gap)) {
        if (gap == -1.0) {
          entry.score = 0.0;
        } else if (!PairScore(ci, cj, t, entry)) {
          entry = CShapePairEntry{};
        }
      }
    }
  }

  // Best pair first until no positive score joins two groups.
  for (;;) {
    double best = 0.0;
    std::int64_t bi = -1, bj = -1, be = -1;
    e = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::int64_t j = i + 1; j < n; ++j, ++e) {
        // The strict comparison gives ties to the earliest pair and, with best starting at 0,
        // leaves out unscorable and unlinkable pairs. Each round removes one label, so there are
        // at most n - 1 merges.
        if (m_labels[i] != m_labels[j] && m_pairs[e].score > best) {
          best = m_pairs[e].score;
          bi = i;
          bj = j;
          be = e;
        }
      }
    }
    if (be < 0) return;
    const CShapePairEntry chosen = m_pairs[be];
    const std::int64_t g = std::min(m_labels[bi], m_labels[bj]);
    const std::int64_t h = std::max(m_labels[bi], m_labels[bj]);
    for (std::int64_t& label : m_labels) {
      if (label == h) label = g;
    }
    // Runs after the relabelling, which it depends on, and before the rescoring, which then skips
    // the pairs closed here and saves their fits.
    MarkUnlinkable(g, m_labels, m_pairs);
    CShapeCandidate& target = out[first + g];
    MergeCandidateInto(target, out[first + h]);
    // The joint fit's values replace those left by the merge. They must be in place before
    // RescorePairs, whose scoring compares against the target's residual, size and coverage.
    target.fitResidual = chosen.residual;
    target.radius = chosen.radius;
    target.axisRatio = chosen.ratio;
    target.coverage = chosen.coverage;
    RescorePairs(g, m_labels, m_pairs, out, first, t);
  }
}

// ---- Loose segments ----

bool CShapeEllipseCandidateBuilder::SegmentMatchesEllipse(const CShapeCandidate& candidate, CShapeArc& record,
                                                          const CShapePoint& r0, const CShapePoint& r1,
                                                          double deviation, double rhoMiddle,
                                                          double maximum) const noexcept {
  if (coverage->ArcConflictsWithCandidate(candidate, record, true)) return false;
  const CShapeSegment& segment = record.segments[0].Get();
  const double ux = r1.x - r0.x, uy = r1.y - r0.y;
  const double vx = segment.end.x - segment.start.x, vy = segment.end.y - segment.start.y;
  const double norms = std::hypot(ux, uy) * std::hypot(vx, vy);
  // Sine of the angle between the segment and the outline chord, whatever their senses; the limit
  // of 0.4 is about 23.6 degrees. A chord or segment without length counts as aligned.
  const double s = norms > 0.0 ? std::fabs(ux * vy - uy * vx) / norms : 0.0;
  if (s > 0.4) return false;
  const double along = s * rhoMiddle;
  // A sine of 0.1 at radius 20 gives along = 2; with a deviation of 1.5 the root is 2.5 and the
  // fit deviation 0.75, which must stay below maximum.
  record.fitDeviation = std::sqrt(along * along + deviation * deviation) * 0.3;
  return maximum > record.fitDeviation;
}

void CShapeEllipseCandidateBuilder::CollectLooseSegments(CShapeCandidate& candidate, CShapeGraph& graph,
                                                         bool strict) {
  // A closed outline has no gap to fill. The return comes before the drop, so loose segments
  // already held stay.
  if (candidate.coverage == 1.0) return;
  candidate.DropLooseSegments();
  const double a = candidate.radius;
  const double q = candidate.axisRatio;
  const double b = a / q;
  const CEllipseRays rays{candidate.centreX, candidate.centreY, b, (a * a - b * b) / (a * a), candidate.angle};
  const CShapePoint c = CentreOf(candidate);

  // 1. The tolerances.
  const double t0 = VerificationTolerance(candidate, strict);
  double m = std::min((q - 1.0) * a, t0);
  const double required = std::min(coverageRequirement, 0.75);
  const double deficit = std::max(0.0, required - candidate.coverage);
  // The extra margin shrinks as coverage nears the requirement. At 0.5 covered of 0.75 required
  // the deficit is 0.25 and m is halved; once the requirement is met m is 0 and tol equals t0. A
  // deficit above 0.5 leaves m as it is.
  if (2.0 * deficit * m <= m) m = 2.0 * deficit * m;
  const double tol = m + t0;

  // 2. The free segments of the ring.
  EmptyKeeping(m_ringSegments);
  if (m_ringSegments.GetCapacity() < kRingSegmentReserve) {
    m_ringSegments.SetGrowStep(kRingSegmentReserve);
    m_ringSegments.SetGrowMultiplier(2);
    m_ringSegments.Reserve(kRingSegmentReserve);
  }
  graph.QuerySegmentsInRing(m_ringSegments, (a / q - tol) * kHalfRoot2, a + tol, c);

  std::int64_t used = 0;
  const auto startRecord = [&]() -> CShapeArc& {
    // Growing the array may move the records, so a reference taken earlier must not be used after
    // this call; the loop below fetches the current record anew for each segment.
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

  // 3. Each segment near the outline, with its middle and its direction along it.
  double weights = 0.0;
  double weighted = 0.0;
  for (const CShapeSegmentRef& ref : m_ringSegments) {
    CShapeSegment& segment = ref.Get();
    double phi0 = 0.0, phi1 = 0.0, rho0 = 0.0, rho1 = 0.0;
    const double d0 = rays.Offset(segment.start, phi0, rho0);
    const double d1 = rays.Offset(segment.end, phi1, rho1);
    const double mu = (d0 + d1) / 2.0;
    const double delta = std::fabs(d0 - d1);
    // The mean offset and the spread between the ends share one allowance. With tol 1 and t0 0.5,
    // end offsets of 0.2 and 0.6 give 0.4 + 0.4 = 0.8 and pass.
    if (!(std::fabs(mu) < tol && delta < t0 && std::fabs(mu) + delta < tol) ||
        !SegmentPolarityMatches(c, candidate.polaritySign, segment)) {
      continue;
    }
    CShapeArc& record = m_records[used - 1];
    EmptyKeeping(record.segments);
    record.segments.Append(ref);
    record.radius = mu + a;
    const CShapePoint middle{0.5 * (segment.start.x + segment.end.x), 0.5 * (segment.start.y + segment.end.y)};
    double phiM = 0.0, rhoM = 0.0;
    // How far the middle departs from the mean offset of the ends, which shows how much the
    // straight segment cuts across the curved outline.
    const double eM = rays.Offset(middle, phiM, rhoM) - mu;
    if (!(std::fabs(eM) < 1.5 * tol)) continue;
    // Outline points relative to the centre; adding the centre is unnecessary because only their
    // difference is used.
    const CShapePoint r0{rho0 * std::cos(phi0), rho0 * std::sin(phi0)};
    const CShapePoint r1{rho1 * std::cos(phi1), rho1 * std::sin(phi1)};
    if (!SegmentMatchesEllipse(candidate, record, r0, r1, std::fabs(eM) + delta, rhoM, t0)) continue;
    if (strict && !(std::fabs(record.radius - a) < t0)) continue;
    // Positive, because the match required a fit deviation below t0. A positive sum of weights
    // therefore means that at least one record was accepted.
    const double w = t0 - record.fitDeviation;
    weights += w;
    weighted += w * record.radius;
    segment.visited = 1;
    startRecord();
  }
  --used;  // the last record holds no accepted segment

  // 4. The best records first; overlapping or stray ones give way.
  if (weights > 0.0) {
    const double mean = strict ? a : weighted / weights;
    m_order.SetSize(used, true, false);
    for (std::int64_t i = 0; i < used; ++i) m_order[i] = i;
    std::sort(m_order.begin(), m_order.end(),
              [&](std::int64_t x, std::int64_t y) { return m_records[x].fitDeviation < m_records[y].fitDeviation; });
    for (std::int64_t i = 0; i < used; ++i) {
      const CShapeArc& record = m_records[m_order[i]];
      const CShapeSegmentRef ref = record.segments[0];
      CShapeSegment& segment = ref.Get();
      if (segment.visited == 0) continue;
      if (std::fabs(record.radius - mean) >= tol) {
        segment.visited = 0;
        continue;
      }
      // Only worse-fitting records are unmarked, and an unmarked one is skipped when its turn
      // comes, so it cannot push out others in turn.
      for (std::int64_t j = i + 1; j < used; ++j) {
        const CShapeArc& later = m_records[m_order[j]];
        CShapeSegment& other = later.segments[0].Get();
        if (other.visited == 0) continue;
        if (coverage->FirstSegmentsOverlap(record, later, true) ||
            (!strict && std::fabs(later.radius - record.radius) > t0)) {
          other.visited = 0;
        }
      }
      candidate.AddLooseSegment(ref);
    }
  }
  // 5. No mark stays behind.
  candidate.ClearMarks();
}
