// CModelSegmentGroup: a straight line of a model's search data (first search mode) that carries
// model segments. The preprocessing builds the groups of each model search record; the segment
// matcher scores them against the current target segment and the candidate queue turns the best
// scores into pose candidates. Here: what the candidate queue reads of a group.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/geometry.h"

class CEdgeSegment;
class CModelSearchRecord;

// The fixed-point transform of one model segment from grid coordinates (eighths) into the
// segment's own frame: along = a U + b V + c, across = d U + e V + f.
struct CSegmentTransform {
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::int64_t c = 0;
  std::int64_t d = 0;
  std::int64_t e = 0;
  std::int64_t f = 0;
};

class CModelSegmentGroup {
 public:
  CModelSegmentGroup() {
    sameScores.SetGrowStep(1);
    reverseScores.SetGrowStep(1);
  }
  virtual ~CModelSegmentGroup() = default;
  CModelSegmentGroup(const CModelSegmentGroup&) = delete;
  CModelSegmentGroup& operator=(const CModelSegmentGroup&) = delete;

  // The line's two end points and its length in pixels.
  CPoint2D ends[2] = {{0.0, 0.0}, {0.0, 0.0}};
  double length = 0.0;
  CModelSearchRecord* owner = nullptr;  // the record that lists the group; not owned
  // Eight times the summed weight x length of the model's positively weighted segments.
  std::uint64_t totalWeight = 0;
  // The scores of the current target segment, for the same and for the reverse contrast: one
  // each at a fixed scale, one per scale step of the model in the scale-step form.
  std::int64_t sameScore = 0;
  std::int64_t reverseScore = 0;
  CGrowArray<std::int64_t> sameScores;
  CGrowArray<std::int64_t> reverseScores;

  // The line's frame: a point (x, y) has u = ux x + uy y + c1 and v = ux y - uy x + c2. The
  // transform frame is the frame the segment transforms are combined with.
  double frame[4] = {1.0, 0.0, 0.0, 0.0};
  double transformFrame[4] = {1.0, 0.0, 0.0, 0.0};
  double angle = 0.0;
  // The model segments the group is matched with (not owned; the preprocessing lists them).
  CGrowArray<CEdgeSegment*> segments;
  // Per segment: its transform, the visited byte of the matching, the coverage of the same and of
  // the reverse contrast with their touched bytes, and the extra band tolerance of the scale steps.
  CGrowArray<CSegmentTransform> transforms;
  CGrowArray<std::uint8_t> visited;
  CGrowArray<std::int64_t> sameCoverage;
  CGrowArray<std::uint8_t> sameTouched;
  CGrowArray<std::int64_t> reverseCoverage;
  CGrowArray<std::uint8_t> reverseTouched;
  CGrowArray<std::uint8_t> extraTolerance;

  // A point in the line's frame.
  CPoint2D ToGroupFrame(const CPoint2D& p) const noexcept {
    return {frame[0] * p.x + frame[1] * p.y + frame[2], frame[0] * p.y - frame[1] * p.x + frame[3]};
  }
  // Sizes the per-segment arrays (zeroed) to the number of segments; the reverse coverages only
  // when both contrasts are matched.
  void SizeMatchArrays(bool both);
  // The extra band tolerance of every segment for the scale ratio r (the segment line's distance
  // from the frame origin times r - 1, rounded up); answers the largest.
  std::int64_t ComputeScaleTolerances(double r);
};
