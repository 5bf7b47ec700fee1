// CModelSegmentGroup: a straight line of a model's search data (first search mode) that carries
// model segments. The preprocessing builds the groups of each model search record; the segment
// matcher scores them against the current target segment and the candidate queue turns the best
// scores into pose candidates. Here: what the candidate queue reads of a group.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/geometry.h"

class CModelSearchRecord;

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
};
