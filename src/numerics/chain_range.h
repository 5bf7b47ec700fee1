// Chain ranges: a stretch of a point chain given by a start index, an end index (-1 for the last
// point) and a step (at least 1).
//
// - start < end: the points start, start + step, ... while the index is <= end.
// - start >= end: a closed chain entered at start and left at end: the points start,
//   start + step, ... while the index is below the size, then 0, step, 2·step, ... while the
//   index is <= end (the second pass starts at 0 whatever the phase of the first). start = end
//   takes the whole chain and counts the start point twice.
//
// The end points of a range are the points at the indices start and end themselves; with a step
// above 1 the last visited point may lie before end. A step below 1 is taken as an empty range.
// The indices must lie inside the array (they are not checked).
#pragma once

#include <cstdint>

#include "numerics/geometry.h"

// The end index with -1 replaced by the last index.
inline std::int64_t ResolveRangeEnd(const CPointArray& points, std::int64_t end) {
  return end == -1 ? points.GetSize() - 1 : end;
}

// The number of points of a range (end already resolved or -1), computed in double precision and
// truncated: (end - start) / step + 1, or (size - 1 - start) / step + end / step + 2 when the
// range wraps.
inline std::int64_t CountRangePoints(const CPointArray& points, std::int64_t start,
                                     std::int64_t end, std::int64_t step) {
  if (step < 1) return 0;
  end = ResolveRangeEnd(points, end);
  const double s = static_cast<double>(step);
  if (start < end) return static_cast<std::int64_t>(static_cast<double>(end - start) / s) + 1;
  const double first = static_cast<double>(points.GetSize() - 1 - start) / s;
  const double second = static_cast<double>(end) / s;
  return static_cast<std::int64_t>(first) + static_cast<std::int64_t>(second) + 2;
}

// The index of the middle point of a range (end resolved): (start + end) / 2 when start < end,
// else end / 2 (integer division).
inline std::int64_t RangeMiddleIndex(std::int64_t start, std::int64_t end) {
  return start < end ? (start + end) / 2 : end / 2;
}

// Calls visit(index, point) for every point of the range, in range order.
template <typename Visit>
void ForEachRangePoint(const CPointArray& points, std::int64_t start, std::int64_t end,
                       std::int64_t step, Visit&& visit) {
  if (step < 1) return;
  end = ResolveRangeEnd(points, end);
  if (start < end) {
    for (std::int64_t i = start; i <= end; i += step) visit(i, points[i]);
    return;
  }
  const std::int64_t size = points.GetSize();
  for (std::int64_t i = start; i < size; i += step) visit(i, points[i]);
  for (std::int64_t i = 0; i <= end; i += step) visit(i, points[i]);
}
