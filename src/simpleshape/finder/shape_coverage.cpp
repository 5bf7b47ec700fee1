/*
 * Measures how much of a circle or ellipse is covered by segments, arcs and candidates, as a
 * fraction of a full turn, and tells whether two of them claim the same part. AngularExtent turns
 * a segment into an angle interval about a centre, IntervalOverlap intersects two intervals, and
 * CoverageOfExtent converts angles to coverage. MeasureArc and SegmentCoverage store their results
 * in the segments. The methods that add coverage read these stored values, so measuring has to
 * come first. Several conflict tests measure about a centre of their own instead, with m_tolerance
 * setting the overlap they accept.
 */
#include "simpleshape/finder/shape_coverage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTurnsPerRadian = 0.15915494309189535;
// Relative distance within which an angle counts as a quarter turn, and a ratio as 1.
constexpr double kNearTolerance = 0.001;

// The arcs of a candidate's list that it owns, in list order.
template <typename Visit>
bool ForOwnedArcs(const CShapeCandidate& candidate, Visit visit) {
  // A visitor that returns true ends the walk and makes the result true, so one that only sums up
  // has to return false.
  for (const CShapeArcRef& ref : candidate.arcs) {
    const CShapeArc& arc = ref.Get();
    if (!candidate.Owns(arc)) continue;
    if (visit(arc)) return true;
  }
  return false;
}

// The segments of an arc that are not removed; stops when visit answers true.
template <typename Visit>
bool ForLiveSegments(const CShapeArc& arc, Visit visit) {
  for (const CShapeSegmentRef& ref : arc.segments) {
    const CShapeSegment& segment = ref.Get();
    if (segment.removed != 0) continue;
    if (visit(segment)) return true;
  }
  return false;
}

// Angles in radians from 0 to a full turn. An end smaller than the start means that the interval
// runs through angle zero.
struct Interval {
  double start = 0.0;
  double end = 0.0;
};

}  // namespace

// ---- Primitive measurements ----

double CShapeCoverage::AngularExtent(const CShapeSegment& segment, const CShapePoint& centre, double& start,
                                     double& end, std::int64_t direction) noexcept {
  // The signed angle between the two end directions gives sweep and sense at once. A negative
  // sweep is turned round, so the interval runs upwards whichever way the segment was drawn: 350
  // to 10 degrees and 10 to 350 degrees both give start 350, end 10 and extent 20. A sense against
  // direction returns 0 before start and end are written; direction 0 admits both.
  const double vx = segment.start.x - centre.x, vy = segment.start.y - centre.y;
  const double wx = segment.end.x - centre.x, wy = segment.end.y - centre.y;
  double theta = std::atan2(vx * wy - vy * wx, vx * wx + vy * wy);
  double s = 0.0;
  if (theta >= 0.0) {
    if (direction < 0) return 0.0;
    s = std::atan2(vy, vx);
  } else {
    if (direction > 0) return 0.0;
    theta = std::fabs(theta);
    s = std::atan2(wy, wx);
  }
  if (s < 0.0) s += kTwoPi;
  double e = s + theta;
  // Only an end beyond the full turn wraps. One at exactly two pi stays there, so the interval is
  // not mistaken for a wrapping one.
  if (e > kTwoPi) e -= kTwoPi;
  start = s;
  end = e;
  return theta;
}

// Converts a polar angle into the ellipse's parameter angle, atan(ratio * tan(angle)). Whole half
// turns are split off first, because the tangent repeats after them and atan would lose them. With
// ratio 2, 45 degrees becomes 63.4 and 225 becomes 180 + 63.4 = 243.4.
double CShapeCoverage::EllipseAngle(double angle, double ratio) noexcept {
  const double n = std::trunc(angle / kPi) * kPi;
  const double x = angle - n;
  // Near a quarter turn the tangent grows without bound, and the quarter turn maps to itself for
  // any positive ratio, so it is returned directly.
  if (x == kHalfPi || std::fabs(x - kHalfPi) <= kNearTolerance * std::max(std::fabs(x), kHalfPi)) return n + kHalfPi;
  if (x >= 0.0 && x < kHalfPi) return std::atan(ratio * std::tan(x)) + n;
  // The second quarter is mirrored into the first: with ratio 2, 135 degrees becomes 180 - 63.4 =
  // 116.6.
  return kPi - std::atan(ratio * std::tan(kPi - x)) + n;
}

// On a circle the extent is simply divided by a full turn. On an ellipse the same angle counts
// differently depending on where it lies, so both ends are converted relative to the orientation.
// With ratio 2, 45 degrees from the major axis count 63.4 / 360 = 0.176 instead of 0.125.
double CShapeCoverage::CoverageOfExtent(double start, double extent, double ratio, double orientation) noexcept {
  if (extent == 0.0) return 0.0;
  if (ratio != 1.0) {
    double s = start - orientation;
    if (s < 0.0) s += kTwoPi;
    extent = EllipseAngle(s + extent, ratio) - EllipseAngle(s, ratio);
  }
  return extent * kTurnsPerRadian;
}

void CShapeCoverage::AddIntervalOverlap(double a0, double a1, double b0, double b1, double& sum,
                                        double& start) noexcept {
  // Expects intervals that do not wrap; IntervalOverlap splits those that do. The branches are a
  // inside b, a starting in b, a ending in b, and a around b. For a = [1, 3] and b = [2, 5] the
  // third applies and adds 1, starting at 2.
  double overlap = 0.0, from = 0.0;
  if (a0 >= b0 && a1 <= b1) {
    overlap = a1 - a0;
    from = a0;
  } else if (a0 >= b0 && a0 <= b1) {
    overlap = b1 - a0;
    from = a0;
  } else if (b0 <= a1 && a1 <= b1) {
    overlap = a1 - b0;
    from = b0;
  } else if (a0 <= b0 && a1 >= b1) {
    overlap = b1 - b0;
    from = b0;
  } else {
    return;
  }
  // Only the first piece of positive length fixes the start. Intervals that merely touch add 0, so
  // a later piece can still set it.
  if (sum == 0.0) start = from;
  sum += overlap;
}

// Splits an interval that passes through zero into a part up to two pi and a part from zero, and
// adds the overlaps of the parts. For 350 to 10 degrees against 0 to 20, the first part misses and
// the second gives 10. Without any overlap start keeps the caller's value.
double CShapeCoverage::IntervalOverlap(double a0, double a1, double b0, double b1, double& start) noexcept {
  double sum = 0.0;
  const bool aWraps = a1 < a0, bWraps = b1 < b0;
  if (!aWraps && !bWraps) {
    AddIntervalOverlap(a0, a1, b0, b1, sum, start);
  } else if (!aWraps) {
    AddIntervalOverlap(a0, a1, b0, kTwoPi, sum, start);
    AddIntervalOverlap(a0, a1, 0.0, b1, sum, start);
  } else if (!bWraps) {
    AddIntervalOverlap(a0, kTwoPi, b0, b1, sum, start);
    AddIntervalOverlap(0.0, a1, b0, b1, sum, start);
  } else {
    // The two upper parts come first, so an overlap that runs through zero reports its start
    // before zero.
    AddIntervalOverlap(a0, kTwoPi, b0, kTwoPi, sum, start);
    AddIntervalOverlap(0.0, a1, 0.0, b1, sum, start);
    AddIntervalOverlap(a0, kTwoPi, 0.0, b1, sum, start);
    AddIntervalOverlap(0.0, a1, b0, kTwoPi, sum, start);
  }
  return sum;
}

// Returns the shared angle as coverage. The start of the overlap matters only for an ellipse,
// where CoverageOfExtent depends on position.
double CShapeCoverage::OverlapCoverage(double a0, double a1, double b0, double b1, double ratio,
                                       double orientation) noexcept {
  double start = 0.0;
  const double overlap = IntervalOverlap(a0, a1, b0, b1, start);
  return overlap == 0.0 ? 0.0 : CoverageOfExtent(start, overlap, ratio, orientation);
}

// ---- Arcs and candidates ----

bool CShapeCoverage::MeasureArc(CShapeArc& arc, const CShapePoint& centre, double ratio, double orientation) noexcept {
  // Stores angles and coverage in each live segment and their sum in the arc. One segment that
  // sweeps nothing, or runs against the arc's turn sign, refuses the whole arc: its coverage
  // becomes 0, although segments measured before it keep their new values.
  arc.coverage = 0.0;
  for (const CShapeSegmentRef& ref : arc.segments) {
    CShapeSegment& segment = ref.Get();
    if (segment.removed != 0) continue;
    const double theta = AngularExtent(segment, centre, segment.startAngle, segment.endAngle, arc.turnSign);
    if (theta == 0.0) {
      segment.coverage = 0.0;
      arc.coverage = 0.0;
      return false;
    }
    segment.coverage = CoverageOfExtent(segment.startAngle, theta, ratio, orientation);
    arc.coverage += segment.coverage;
  }
  return true;
}

// Works in two rounds: all owned arcs and loose segments are measured about the candidate's centre
// first, and only then added up, because the adding step compares each one with the stored angles
// of the others. If an owned arc cannot be measured, the result is false and the coverage stays 0.
bool CShapeCoverage::MeasureCandidate(CShapeCandidate& c) noexcept {
  const CShapePoint centre{c.centreX, c.centreY};
  c.coverage = 0.0;
  for (const CShapeArcRef& ref : c.arcs) {
    CShapeArc& arc = ref.Get();
    if (c.Owns(arc) && !MeasureArc(arc, centre, c.axisRatio, c.angle)) return false;
  }
  for (const CShapeSegmentRef& ref : c.looseSegments) SegmentCoverage(ref.Get(), centre, c.axisRatio, c.angle, 0);
  ForOwnedArcs(c, [&](const CShapeArc& arc) {
    AddArcCoverage(c, arc);
    return false;
  });
  for (const CShapeSegmentRef& ref : c.looseSegments) AddSegmentCoverage(c, ref.Get());
  // Coverage above a full turn is booked as overlap: 1.05 adds 0.05 to overlap and leaves exactly
  // 1.0, the value by which the candidate builder recognises a complete circle. The order matters,
  // since the cap removes the excess.
  c.overlap += std::max(0.0, c.coverage - 1.0);
  c.coverage = std::min(c.coverage, 1.0);
  return true;
}

void CShapeCoverage::AddArcCoverage(CShapeCandidate& c, const CShapeArc& arc) noexcept {
  const double total = arc.coverage;
  const double k = c.axisRatio, phi = c.angle;
  double o = 0.0;
  ForLiveSegments(arc, [&](const CShapeSegment& s) {
    ForOwnedArcs(c, [&](const CShapeArc& other) {
      if (&other == &arc) return false;
      ForLiveSegments(other, [&](const CShapeSegment& t) {
        o += OverlapCoverage(s.startAngle, s.endAngle, t.startAngle, t.endAngle, k, phi);
        return o > total;  // leaves this arc's list
      });
      return false;
    });
    for (const CShapeSegmentRef& ref : c.looseSegments) {  // removed or not
      if (!(o < total)) break;
      const CShapeSegment& t = ref.Get();
      o += OverlapCoverage(s.startAngle, s.endAngle, t.startAngle, t.endAngle, k, phi);
      if (o > total) return true;
    }
    return o > total;
  });
  c.overlap += o;
  c.coverage += std::max(0.0, total - o);
}

// The same rule for one loose segment, which skips its own entry in the list. SegmentCoverage must
// have stored its angles and coverage beforehand.
void CShapeCoverage::AddSegmentCoverage(CShapeCandidate& c, const CShapeSegment& s) noexcept {
  const double total = s.coverage;
  const double k = c.axisRatio, phi = c.angle;
  double o = 0.0;
  ForOwnedArcs(c, [&](const CShapeArc& arc) {
    ForLiveSegments(arc, [&](const CShapeSegment& t) {
      o += OverlapCoverage(s.startAngle, s.endAngle, t.startAngle, t.endAngle, k, phi);
      return o > total;
    });
    return false;
  });
  for (const CShapeSegmentRef& ref : c.looseSegments) {
    if (!(o < total)) break;
    const CShapeSegment& t = ref.Get();
    if (&t == &s) continue;
    o += OverlapCoverage(s.startAngle, s.endAngle, t.startAngle, t.endAngle, k, phi);
    if (o > total) break;
  }
  c.overlap += o;
  c.coverage += std::max(0.0, total - o);
}

// ---- Conflicts ----

bool CShapeCoverage::ArcConflictsWithCandidate(const CShapeCandidate& c, CShapeArc& arc, bool relative) const noexcept {
  const double k = c.axisRatio, phi = c.angle;
  // Measuring writes the angles and coverage into the arc, about the candidate's centre;
  // SegmentFitsCircle builds on that. An arc that cannot be measured counts as a conflict.
  if (!MeasureArc(arc, CShapePoint{c.centreX, c.centreY}, k, phi)) return true;
  // The relative limit is a share of the arc's own coverage: with m_tolerance 0.1, an arc covering
  // 0.2 may share 0.02. Without it any positive overlap is a conflict. The sum runs over all
  // segment pairs, so many small overlaps add up.
  const double limit = relative ? arc.coverage * m_tolerance : 0.0;
  double sum = 0.0;
  auto against = [&](const CShapeSegment& t) {
    return ForLiveSegments(arc, [&](const CShapeSegment& s) {
      sum += OverlapCoverage(t.startAngle, t.endAngle, s.startAngle, s.endAngle, k, phi);
      return sum > limit;
    });
  };
  if (ForOwnedArcs(c, [&](const CShapeArc& owned) { return ForLiveSegments(owned, against); })) return true;
  for (const CShapeSegmentRef& ref : c.looseSegments) {
    const CShapeSegment& t = ref.Get();
    if (t.removed == 0 && against(t)) return true;
  }
  return false;
}

// Measures the arc about the candidate's centre without writing to it, and compares it with the
// stored angles of the owned arcs; loose segments play no part. arcCoverage is complete only when
// the result is false, since a conflict ends the walk early. An arc without segments gives false
// and 0.
bool CShapeCoverage::ArcOverlapsCandidate(const CShapeCandidate& c, const CShapeArc& arc, double& arcCoverage,
                                          bool relative) const noexcept {
  arcCoverage = 0.0;
  const double limit = relative ? c.coverage * m_tolerance : 0.0;
  if (arc.segments.GetSize() == 0) return false;
  const CShapePoint centre{c.centreX, c.centreY};
  const double k = c.axisRatio, phi = c.angle;
  double sum = 0.0;
  const bool conflict = ForLiveSegments(arc, [&](const CShapeSegment& s) {
    Interval i;
    const double theta = AngularExtent(s, centre, i.start, i.end, arc.turnSign);
    if (theta == 0.0) return true;
    arcCoverage += CoverageOfExtent(i.start, theta, k, phi);
    return ForOwnedArcs(c, [&](const CShapeArc& owned) {
      return ForLiveSegments(owned, [&](const CShapeSegment& t) {
        sum += OverlapCoverage(i.start, i.end, t.startAngle, t.endAngle, k, phi);
        return sum > limit;
      });
    });
  });
  if (conflict) return true;
  // The arc's own coverage is known only after the walk, so this limit comes last. With
  // m_tolerance 0.1, candidate coverage 0.5 and arc coverage 0.2, an overlap of 0.03 passes the
  // first limit of 0.05 but exceeds 0.02 here.
  return sum > arcCoverage * m_tolerance;
}

// Works on plain angles about the given centre and uses no stored values, so neither arc has to be
// measured beforehand. The limit is a share of the full turn, whatever the arcs cover: m_tolerance
// 0.1 allows about 0.63 radians. A segment that does not follow its arc's turn sign counts as a
// conflict.
bool CShapeCoverage::ArcsConflictAboutCentre(const CShapeArc& a, const CShapeArc& b,
                                             const CShapePoint& centre) const noexcept {
  const double limit = m_tolerance * kTwoPi;
  double raw = 0.0;
  return ForLiveSegments(a, [&](const CShapeSegment& s) {
    Interval i;
    if (AngularExtent(s, centre, i.start, i.end, a.turnSign) == 0.0) return true;
    return ForLiveSegments(b, [&](const CShapeSegment& t) {
      Interval j;
      if (AngularExtent(t, centre, j.start, j.end, b.turnSign) == 0.0) return true;
      double from = 0.0;
      raw += IntervalOverlap(i.start, i.end, j.start, j.end, from);
      return raw > limit;
    });
  });
}

// The limit follows the smaller candidate and is converted to radians: coverages 0.3 and 0.5 with
// m_tolerance 0.1 allow 0.03 of a turn, about 0.19.
bool CShapeCoverage::CandidatesConflict(const CShapeCandidate& a, const CShapeCandidate& b) const noexcept {
  return CandidatesConflictWithin(a, b, std::min(a.coverage, b.coverage) * m_tolerance * kTwoPi);
}

// Measures both candidates about one common centre, the mean of their centres weighted by
// coverage, because angles about two different centres cannot be compared. The overlap is summed
// over all segment pairs and the walk stops as soon as it passes the limit.
bool CShapeCoverage::CandidatesConflictWithin(const CShapeCandidate& a, const CShapeCandidate& b,
                                              double limit) const noexcept {
  const double weight = a.coverage + b.coverage;
  const CShapePoint centre{(a.coverage * a.centreX + b.coverage * b.centreX) / weight,
                           (a.coverage * a.centreY + b.coverage * b.centreY) / weight};
  double raw = 0.0;
  return ForOwnedArcs(a, [&](const CShapeArc& arcA) {
    return ForLiveSegments(arcA, [&](const CShapeSegment& s) {
      Interval i;
      if (AngularExtent(s, centre, i.start, i.end, arcA.turnSign) == 0.0) return true;
      return ForOwnedArcs(b, [&](const CShapeArc& arcB) {
        return ForLiveSegments(arcB, [&](const CShapeSegment& t) {
          Interval j;
          if (AngularExtent(t, centre, j.start, j.end, arcB.turnSign) == 0.0) return true;
          double from = 0.0;
          raw += IntervalOverlap(i.start, i.end, j.start, j.end, from);
          return raw > limit;
        });
      });
    });
  });
}

// When each owned arc is a circle, one common centre serves them all. Otherwise each arc in turn
// provides the centre, ratio and orientation in which the others are measured, so a pair is tested
// both ways round: the two views can differ.
bool CShapeCoverage::CandidateArcsConflict(const CShapeCandidate& c) const noexcept {
  const bool circles = !ForOwnedArcs(c, [](const CShapeArc& arc) { return arc.axisRatio != 1.0; });
  if (circles) return CircleCandidateArcsConflict(c);
  return ForOwnedArcs(c, [&](const CShapeArc& a) {
    const double limit = a.coverage * m_tolerance;
    const CShapePoint centre{a.centreX, a.centreY};
    const double k = a.axisRatio, phi = a.orientation;
    return ForLiveSegments(a, [&](const CShapeSegment& s) {
      return ForOwnedArcs(c, [&](const CShapeArc& b) {
        if (&b == &a) return false;
        double coverageB = 0.0, o = 0.0;
        const bool over = ForLiveSegments(b, [&](const CShapeSegment& t) {
          Interval j;
          const double theta = AngularExtent(t, centre, j.start, j.end, b.turnSign);
          if (theta == 0.0) return true;
          coverageB += CoverageOfExtent(j.start, theta, k, phi);
          o += OverlapCoverage(s.startAngle, s.endAngle, j.start, j.end, k, phi);
          return o > limit;
        });
        // The overlap is also held against the coverage of b, which is known only after its
        // segments have been walked. A short b can thus conflict although the limit taken from a
        // was kept.
        return over || coverageB * m_tolerance < o;
      });
    });
  });
}

// Uses the mean of the arc centres weighted by coverage, so long arcs decide where the angles are
// measured. In this common frame each pair needs only one visit, hence the inner loop from ia + 1.
// The overlap starts anew for each segment of a against each arc b.
bool CShapeCoverage::CircleCandidateArcsConflict(const CShapeCandidate& c) const noexcept {
  double sx = 0.0, sy = 0.0, weight = 0.0;
  ForOwnedArcs(c, [&](const CShapeArc& arc) {
    sx += arc.coverage * arc.centreX;
    sy += arc.coverage * arc.centreY;
    weight += arc.coverage;
    return false;
  });
  const CShapePoint centre{sx / weight, sy / weight};
  for (std::int64_t ia = 0; ia < c.arcs.GetSize(); ++ia) {
    const CShapeArc& a = c.arcs[ia].Get();
    if (!c.Owns(a)) continue;
    const bool conflict = ForLiveSegments(a, [&](const CShapeSegment& s) {
      Interval i;
      if (AngularExtent(s, centre, i.start, i.end, a.turnSign) == 0.0) return true;
      for (std::int64_t ib = ia + 1; ib < c.arcs.GetSize(); ++ib) {
        const CShapeArc& b = c.arcs[ib].Get();
        if (!c.Owns(b)) continue;
        const double limit = std::min(a.coverage, b.coverage) * m_tolerance * kTwoPi;
        double o = 0.0;
        const bool over = ForLiveSegments(b, [&](const CShapeSegment& t) {
          Interval j;
          if (AngularExtent(t, centre, j.start, j.end, b.turnSign) == 0.0) return true;
          double from = 0.0;
          o += IntervalOverlap(i.start, i.end, j.start, j.end, from);
          return o > limit;
        });
        if (over) return true;
      }
      return false;
    });
    if (conflict) return true;
  }
  return false;
}

// Compares only the first segments, using their stored angles and the ratio and orientation of b,
// so both must have been measured about the same centre. CollectLooseSegments meets this by
// measuring its records of one segment each against the same candidate.
bool CShapeCoverage::FirstSegmentsOverlap(const CShapeArc& a, const CShapeArc& b, bool relative) const noexcept {
  if (a.segments.GetSize() == 0 || b.segments.GetSize() == 0) return false;
  const double limit = relative ? std::min(a.coverage, b.coverage) * m_tolerance : 0.0;
  const CShapeSegment& s = a.segments[0].Get();
  const CShapeSegment& t = b.segments[0].Get();
  return OverlapCoverage(s.startAngle, s.endAngle, t.startAngle, t.endAngle, b.axisRatio, b.orientation) > limit;
}

// ---- Merging ----

bool CShapeCoverage::CandidatesMergeable(const CShapeCandidate& a, const CShapeCandidate* b, CVector& shape,
                                         double& coverageA, double& coverageB) const noexcept {
  // The shape holds the centre in 0 and 1, the semi-axes in 2 and 3 and the angle in 4. A nearly
  // round shape is made a circle in the caller's vector as well: axes 100 and 99.95 differ by a
  // ratio of 1.0005 and become 100 and 100 with angle 0.
  double k = shape[2] / shape[3];
  if (k == 1.0 || std::fabs(k - 1.0) <= kNearTolerance * std::max(std::fabs(k), 1.0)) {
    shape[3] = shape[2];
    shape[4] = 0.0;
    k = 1.0;
  }
  coverageA = 0.0;
  coverageB = 0.0;
  double o = 0.0;
  const CShapePoint centre{shape[0], shape[1]};
  const double phi = shape[4];
  bool first = true;
  bool refused = false;
  ForOwnedArcs(a, [&](const CShapeArc& arcA) {
    return ForLiveSegments(arcA, [&](const CShapeSegment& s) {
      Interval i;
      const double theta = AngularExtent(s, centre, i.start, i.end, arcA.turnSign);
      if (theta == 0.0) return refused = true;
      coverageA += CoverageOfExtent(i.start, theta, k, phi);
      if (b != nullptr) {
        const bool stop = ForOwnedArcs(*b, [&](const CShapeArc& arcB) {
          return ForLiveSegments(arcB, [&](const CShapeSegment& t) {
            Interval j;
            const double thetaB = AngularExtent(t, centre, j.start, j.end, arcB.turnSign);
            if (thetaB == 0.0) return true;
            // Candidate b is walked once for each segment of a, so its coverage is added only
            // during the first walk; otherwise it would be counted several times.
            if (first) coverageB += CoverageOfExtent(j.start, thetaB, k, phi);
            o += OverlapCoverage(i.start, i.end, j.start, j.end, k, phi);
            // A coarse stop while the coverages are still incomplete. The finer limit, a share of
            // the smaller coverage, is applied at the end.
            return o > m_tolerance;
          });
        });
        if (stop) return refused = true;
      }
      first = false;
      return false;
    });
  });
  // With no second candidate coverageB stays 0 and the result is false, though the first
  // candidate's coverage has been measured. A first candidate that already covers the full turn
  // has nothing to gain.
  if (refused || coverageB == 0.0 || coverageA == 1.0) return false;
  return o <= std::min(coverageA, coverageB) * m_tolerance;
}

// ---- Offered helpers ----

double CShapeCoverage::ChainCoverage(const CShapeArc& arc, const CShapePoint& centre) noexcept {
  // Adds signed turns, so a stretch running back cancels part of the way: 90 degrees forward and
  // 30 back give 60 / 360 = 0.167. Removed segments count too, which keeps the chain unbroken.
  double turn = 0.0;
  for (const CShapeSegmentRef& ref : arc.segments) {
    const CShapeSegment& s = ref.Get();
    const double vx = s.start.x - centre.x, vy = s.start.y - centre.y;
    const double wx = s.end.x - centre.x, wy = s.end.y - centre.y;
    turn += std::atan2(vx * wy - vy * wx, vx * wx + vy * wy);
  }
  return std::fabs(turn) * kTurnsPerRadian;
}

// Relies on coverages stored by an earlier measurement. Segments that overlap are counted in full,
// so the sum can exceed the part really covered.
double CShapeCoverage::SegmentCoverageSum(const CShapeArc& arc) noexcept {
  double sum = 0.0;
  ForLiveSegments(arc, [&](const CShapeSegment& s) {
    sum += s.coverage;
    return false;
  });
  return sum;
}

// Shifts the negative half of the atan2 range up by a full turn, the same convention that
// AngularExtent uses for its interval starts.
double CShapeCoverage::PolarAngle(const CShapePoint& point, const CShapePoint& centre) noexcept {
  const double angle = std::atan2(point.y - centre.y, point.x - centre.x);
  return angle < 0.0 ? angle + kTwoPi : angle;
}

// Measures one segment and stores the result in it. If the direction does not fit, the coverage
// becomes 0 while the stored angles keep their earlier values.
double CShapeCoverage::SegmentCoverage(CShapeSegment& segment, const CShapePoint& centre, double ratio,
                                       double orientation, std::int64_t direction) noexcept {
  const double theta = AngularExtent(segment, centre, segment.startAngle, segment.endAngle, direction);
  segment.coverage = theta == 0.0 ? 0.0 : CoverageOfExtent(segment.startAngle, theta, ratio, orientation);
  return segment.coverage;
}

// Three-way comparison by magnitude, so -3 ranks above 2 and equals 3.
int CShapeCoverage::CompareAbsolute(double a, double b) noexcept {
  const double x = std::fabs(a), y = std::fabs(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}
