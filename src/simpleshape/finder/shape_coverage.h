// CShapeCoverage: how much of a circle's or ellipse's outline the target's contour traces, in
// turns (1.0 = the whole outline), and the conflicts between primitives that trace one part of an
// outline twice or turn the wrong way about a centre. Every measurement works on the angular
// intervals [start, end] (radians in [0, 2 pi), end < start when the interval passes angle 0)
// that segments subtend about a centre; for an ellipse the angles are taken through its axis
// ratio first.
#pragma once

#include <cstdint>

#include "numerics/vector.h"
#include "simpleshape/finder/shape_records.h"

class CShapeCoverage {
 public:
  CShapeCoverage() = default;
  virtual ~CShapeCoverage() = default;

  void SetOverlapTolerance(double tolerance) noexcept { m_tolerance = tolerance; }
  double OverlapTolerance() const noexcept { return m_tolerance; }

  // ---- Primitive measurements ----

  // The angle the segment subtends about the centre (0: refused, the segment turns against the
  // direction, or its ends lie on one ray); the interval is written counter-clockwise. Direction
  // 0 accepts both senses.
  static double AngularExtent(const CShapeSegment& segment, const CShapePoint& centre, double& start, double& end,
                              std::int64_t direction) noexcept;
  // The angle of an ellipse of axis ratio k that corresponds to the circle's angle.
  static double EllipseAngle(double angle, double ratio) noexcept;
  // The turns that an extent from start counts on the outline of ratio k turned by the orientation.
  static double CoverageOfExtent(double start, double extent, double ratio, double orientation) noexcept;
  // Adds the overlap of two intervals that do not wrap to sum; start is written while sum is 0.
  static void AddIntervalOverlap(double a0, double a1, double b0, double b1, double& sum, double& start) noexcept;
  // The overlap of two intervals (radians) and where it starts.
  static double IntervalOverlap(double a0, double a1, double b0, double b1, double& start) noexcept;
  // The overlap of two segments' intervals as coverage about (ratio, orientation).
  static double OverlapCoverage(double a0, double a1, double b0, double b1, double ratio, double orientation) noexcept;

  // ---- Arcs and candidates ----

  // Measures every segment of the arc that is not removed about the centre with the arc's turning
  // sign; false (the arc's coverage 0) at the first one refused.
  static bool MeasureArc(CShapeArc& arc, const CShapePoint& centre, double ratio, double orientation) noexcept;
  // The candidate's coverage about its centre from its owned arcs and loose segments; what passes
  // one turn goes to its overlap.
  bool MeasureCandidate(CShapeCandidate& candidate) noexcept;
  void AddArcCoverage(CShapeCandidate& candidate, const CShapeArc& arc) noexcept;
  void AddSegmentCoverage(CShapeCandidate& candidate, const CShapeSegment& segment) noexcept;

  // ---- Conflicts (true: conflict) ----

  bool ArcConflictsWithCandidate(const CShapeCandidate& candidate, CShapeArc& arc, bool relative) const noexcept;
  bool ArcOverlapsCandidate(const CShapeCandidate& candidate, const CShapeArc& arc, double& arcCoverage,
                            bool relative) const noexcept;
  bool ArcsConflictAboutCentre(const CShapeArc& a, const CShapeArc& b, const CShapePoint& centre) const noexcept;
  bool CandidatesConflict(const CShapeCandidate& a, const CShapeCandidate& b) const noexcept;
  bool CandidatesConflictWithin(const CShapeCandidate& a, const CShapeCandidate& b, double limit) const noexcept;
  bool CandidateArcsConflict(const CShapeCandidate& candidate) const noexcept;
  bool CircleCandidateArcsConflict(const CShapeCandidate& candidate) const noexcept;
  bool FirstSegmentsOverlap(const CShapeArc& a, const CShapeArc& b, bool relative) const noexcept;

  // ---- Merging ----

  // Whether a and b trace one outline of the shape (centre x, centre y, first and second
  // semi-axis, orientation, constrained flag) without overlapping; a shape of ratio within 0.001
  // of 1 becomes a circle in place. The coverages of a and b about the shape come out.
  bool CandidatesMergeable(const CShapeCandidate& a, const CShapeCandidate* b, CVector& shape, double& coverageA,
                           double& coverageB) const noexcept;

  // ---- Offered helpers ----

  // The coverage of an arc from the turning of its segments about the centre (the sum of the
  // signed angles its segments subtend, in turns).
  static double ChainCoverage(const CShapeArc& arc, const CShapePoint& centre) noexcept;
  // The sum of the coverages of the arc's segments that are not removed.
  static double SegmentCoverageSum(const CShapeArc& arc) noexcept;
  // The polar angle of a point about a centre, in [0, 2 pi).
  static double PolarAngle(const CShapePoint& point, const CShapePoint& centre) noexcept;
  // The interval and coverage of one segment about a centre (coverage 0 when refused).
  static double SegmentCoverage(CShapeSegment& segment, const CShapePoint& centre, double ratio, double orientation,
                                std::int64_t direction) noexcept;
  // Three-way comparison of absolute values, smaller first.
  static int CompareAbsolute(double a, double b) noexcept;

 private:
  double m_tolerance = 0.1;
};
