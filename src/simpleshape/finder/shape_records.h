// Records of the simple-shape finder: segments of the target's edge chains, arcs that group
// consecutive segments (both held by the contour graph), and candidates that gather arcs and loose
// segments into one circle or ellipse hypothesis (held by the finder engine).
//
// Records refer to each other by (array, index) references, never by address, so references stay
// valid when the arrays grow. The candidate and arc operations keep arc ownership and the segment
// marks consistent: an arc belongs to at most one candidate, and every operation that hands an arc
// to a candidate first clears the settled byte of the arc's previous owner. The visited mark is
// transient; the removed mark is set only when a candidate is done and is never cleared during a
// find, so that the edges of a found shape cannot support another one.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

struct CShapePoint {
  double x = 0.0;
  double y = 0.0;
};

// A point of a fitter's point list: the point and its weight.
struct CShapePointRef {
  const CShapePoint* point = nullptr;
  double weight = 1.0;
};

struct CShapeSegment {
  CShapeSegment() noexcept = default;
  CShapeSegment(const CShapePoint& p0, const CShapePoint& p1) noexcept : start(p0), end(p1) {}

  double startAngle = 0.0;
  double endAngle = 0.0;
  double coverage = 0.0;
  double length = 0.0;
  CShapePoint start;  // P0
  CShapePoint end;    // P1
  std::int64_t polarity = 0;
  std::int64_t chain = 0;
  std::int64_t startPoint = 0;
  std::int64_t endPoint = 0;
  std::uint8_t visited = 0;
  std::uint8_t removed = 0;
};
static_assert(sizeof(CShapeSegment) == 13 * sizeof(double));

class CShapeArc;
class CShapeCandidate;

using CShapeSegmentArray = CGrowArray<CShapeSegment>;
using CShapeArcArray = CObjArray<CShapeArc>;
using CShapeCandidateArray = CObjArray<CShapeCandidate>;

struct CShapeSegmentRef {
  CShapeSegmentArray* array = nullptr;
  std::int64_t index = 0;
  CShapeSegment& Get() const noexcept { return (*array)[index]; }
  bool operator==(const CShapeSegmentRef&) const noexcept = default;
};

struct CShapeArcRef {
  CShapeArcArray* array = nullptr;
  std::int64_t index = 0;
  CShapeArc& Get() const noexcept;
  bool operator==(const CShapeArcRef&) const noexcept = default;
};

struct CShapeCandidateRef {
  CShapeCandidateArray* array = nullptr;
  std::int64_t index = 0;
  CShapeCandidate& Get() const noexcept;
  bool operator==(const CShapeCandidateRef&) const noexcept = default;
};
static_assert(sizeof(CShapeSegmentRef) == 16 && sizeof(CShapeArcRef) == 16 && sizeof(CShapeCandidateRef) == 16);

class CShapeArc {
 public:
  CShapeArc();
  CShapeArc(const CShapeArc&) = default;
  CShapeArc& operator=(const CShapeArc&) = default;

  // The candidate that has taken the arc, or null.
  CShapeCandidate* Owner() const noexcept;
  // The previous owner, if any, loses its settled byte; the link becomes owner.
  void SetOwner(const CShapeCandidateRef& owner) noexcept;
  void ClearOwner() noexcept;
  // Rank and coverage 0, fit deviation = radius, no owner, visited marks cleared (unless removed).
  void Reset() noexcept;
  // Sum of the lengths of the segments that are not removed.
  double TotalLength() const noexcept;
  void MarkSegments() noexcept;
  void ClearSegmentMarks() noexcept;
  bool HasRemovedSegment() const noexcept;
  void DropRemovedSegments();
  void MarkSegmentsRemoved();
  void CopyFromCandidate(const CShapeCandidate& candidate) noexcept;
  // Appends the three points of a three-point circle fit (the arc has at least two segments).
  void CollectFitPoints(CGrowArray<CShapePointRef>& points) const;
  // Segments [0, i) go to first and [j, count) to last when they hold at least two segments,
  // [i, j) to middle; this arc is emptied.
  void Split(std::int64_t i, std::int64_t j, CShapeArc& first, CShapeArc& middle, CShapeArc& last);

  double rank = 0.0;
  double coverage = 0.0;
  std::int64_t turnSign = 0;
  std::int64_t polaritySign = 0;
  double fitDeviation = 0.0;
  double further = 0.0;
  std::uint8_t fitted = 0;
  std::uint8_t used = 0;
  std::uint8_t constrained = 0;
  std::uint8_t isShort = 0;
  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 0.0;
  double axisRatio = 1.0;
  double orientation = 0.0;
  CGrowArray<CShapeSegmentRef> segments;
  CShapeCandidateRef owner;
  std::uint8_t ownerValid = 0;
};

class CShapeCandidate {
 public:
  CShapeCandidate();
  CShapeCandidate(const CShapeCandidate&) = default;
  CShapeCandidate& operator=(const CShapeCandidate&) = default;

  // Starts the candidate from the arc at index of arcs.
  void Start(std::int64_t arcIndex, CShapeArcArray* arcs);
  void AddArc(const CShapeArcRef& arc);
  void AddArcAt(std::int64_t index, CShapeArcArray* arcs) { AddArc(CShapeArcRef{arcs, index}); }
  void AddLooseSegment(const CShapeSegmentRef& segment);
  // The own reference becomes (array, index) and every arc of the list is handed to it.
  void AssignOwner(std::int64_t index, CShapeCandidateArray* array) noexcept;
  void Release();
  // Once only: done, then the edges are consumed.
  void MarkDone();
  void ConsumeEdges();
  void DetachArcs();
  void DropLooseSegments();
  void MarkSegments() noexcept;
  void ClearMarks() noexcept;
  bool HasRemovedSegment() const noexcept;
  void DropRemovedLooseSegments();
  void KeepVisitedLooseSegments();
  double OwnedArcLength() const noexcept;
  // Whether this candidate owns the arc.
  bool Owns(const CShapeArc& arc) const noexcept { return arc.ownerValid != 0 && arc.owner == self; }

  CShapeCandidateRef self;
  std::uint8_t settled = 0;
  std::uint8_t alive = 0;
  std::uint8_t done = 0;
  std::uint8_t constrained = 0;
  std::int64_t polaritySign = 0;
  std::int64_t model = 0;
  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 0.0;
  double coverage = 0.0;
  double fitResidual = 0.0;
  double further = 0.0;
  double score = 0.0;
  double overlap = 0.0;
  double angle = 0.0;
  double axisRatio = 1.0;
  double tolerance = 0.0;
  double referenceX = 0.0;
  double referenceY = 0.0;
  CGrowArray<CShapeArcRef> arcs;
  CGrowArray<CShapeSegmentRef> looseSegments;
};

inline CShapeArc& CShapeArcRef::Get() const noexcept { return (*array)[index]; }
inline CShapeCandidate& CShapeCandidateRef::Get() const noexcept { return (*array)[index]; }

// Three-way orderings: -1 when a comes first, 1 when b does, 0 for equal keys.
int CompareCandidatesByScore(const CShapeCandidateRef& a, const CShapeCandidateRef& b) noexcept;
int CompareArcsByRank(const CShapeArcRef& a, const CShapeArcRef& b) noexcept;
int CompareDoublesFalling(double a, double b) noexcept;
int CompareDoublesRising(double a, double b) noexcept;
// Records of doubles by their fifth double, lowest first.
int CompareByFifthValue(const double* a, const double* b) noexcept;

// a becomes a +- pi when that is nearer to the reference, which is first folded into
// [-pi/2, pi/2] and stored back.
void FoldAngleDifference(double& a, double& reference) noexcept;
// a = a + trunc((b - a) / pi) * pi.
void AlignAngleTo(double& a, double b) noexcept;
CShapePoint PointOnCircle(const CShapePoint& centre, double r, double angle) noexcept;
// Every entry equal to old becomes replacement (nothing when they are the same).
template <typename T>
void ReplaceInList(T* old, T* replacement, CGrowArray<T*>& list) noexcept {
  if (old == replacement) return;
  for (T*& entry : list) {
    if (entry == old) entry = replacement;
  }
}
