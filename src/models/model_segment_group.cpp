/*
 * Prepares the per-segment arrays the matching works on, all indexed like the segment list, so
 * both methods must run again when that list changes.
 */
#include "models/model_segment_group.h"

#include <algorithm>
#include <cmath>

#include "edges/chains/edge_chain.h"
#include "matching/edge_segment.h"

void CModelSegmentGroup::SizeMatchArrays(bool both) {
  const std::int64_t n = segments.GetSize();
  transforms.SetSize(n);
  visited.SetSize(n, false, true);
  visited.Fill(0);
  sameCoverage.SetSize(n, false, true);
  sameCoverage.Fill(0);
  sameTouched.SetSize(n, false, true);
  sameTouched.Fill(0);
  // With one contrast the reverse arrays are emptied, so they may not be indexed then.
  reverseCoverage.SetSize(both ? n : 0, false, true);
  reverseCoverage.Fill(0);
  reverseTouched.SetSize(both ? n : 0, false, true);
  reverseTouched.Fill(0);
}

std::int64_t CModelSegmentGroup::ComputeScaleTolerances(double r) {
  const std::int64_t n = segments.GetSize();
  extraTolerance.SetSize(n, false, true);
  std::int64_t largest = 0;
  for (std::int64_t j = 0; j < n; ++j) {
    const CEdgeSegment& segment = *segments[j];
    const CPoint2D p = ToGroupFrame(segment.chain->points[segment.outerStart]);
    const CPoint2D q = ToGroupFrame(segment.chain->points[segment.outerEnd]);
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Distance of the origin from the line through P and Q.
    const double distance = length > 0.0 ? std::fabs(p.x * dy - p.y * dx) / length : 0.0;
    // A line passing 25 pixels from the frame origin moves by 2.5 pixels at r = 1.1, which is
    // rounded up to 3. A ratio below 1 gives a negative value and ends as 0.
    const double value = (r - 1.0) * distance;
    double up = std::trunc(value);
    if (value > 0.0 && up != value) up += 1.0;
    // Limited to 255 because the tolerance is stored in one byte.
    const std::int64_t tolerance = static_cast<std::int64_t>(std::clamp(up, 0.0, 255.0));
    extraTolerance[j] = static_cast<std::uint8_t>(tolerance);
    largest = std::max(largest, tolerance);
  }
  return largest;
}
