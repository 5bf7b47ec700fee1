// CSegmentSet: a reference segment of a model and the segments it becomes under the poses of
// candidates, with which a new candidate is recognised as landing where an earlier one already
// is. The stored segments are those already known; the result list holds the segments added since
// the last take, merged into the stored ones at the next.
//
// Poses are similarities (the first row (a, b, tx) of a pose matrix and the translation ty of its
// second): a point (x, y) maps to (a x + b y + tx, a y - b x + ty).
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/linked_list.h"

class COccurrenceRecord;

// One mapped reference segment: its two end points, the polarity word of its candidate and the
// candidate (a record or a pose; not owned).
struct CMappedSegment {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  std::int64_t polarity = 0;
  COccurrenceRecord* owner = nullptr;
};

// A list of mapped segments with its lazily built index (the node list of the segment set).
using CNodeList = CLinkedList<CMappedSegment>;

class CSegmentSet {
 public:
  CSegmentSet() = default;
  virtual ~CSegmentSet() = default;
  CSegmentSet(const CSegmentSet&) = delete;
  CSegmentSet& operator=(const CSegmentSet&) = delete;

  void SetReferenceSegment(double x0, double y0, double x1, double y1) noexcept;
  void SetTolerance(double squaredTolerance) noexcept { m_tolerance = squaredTolerance; }

  // Appends the reference segment mapped by the pose to the stored segments.
  void AddTransformedSegment(const COccurrenceRecord& pose, std::int64_t polarity, COccurrenceRecord* owner);
  // Appends the reference segment mapped by the pose to the result list.
  void AddPoseSegment(const COccurrenceRecord& pose, std::int64_t polarity, COccurrenceRecord* owner);
  // Moves every entry of the result list to the end of the stored segments.
  void MergeResults();
  // One owner and one distance per stored entry, in list order: the sum of the squared distances
  // of the two end points from those of the mapped reference segment, over twice the tolerance.
  void ComputeSegmentDistances(const COccurrenceRecord& pose, CGrowArray<COccurrenceRecord*>& owners,
                               CGrowArray<double>& distances);
  // The distinct owners, in list order, of the stored entries that match the mapped reference
  // segment; answers their number.
  std::int64_t FindMatchingSegments(const COccurrenceRecord& pose, std::int64_t polarity,
                                    CGrowArray<COccurrenceRecord*>& owners);
  // Whether some stored entry matches the mapped reference segment.
  bool HasMatchingSegment(const COccurrenceRecord& pose, std::int64_t polarity) const;
  // Empties both lists.
  void ClearAll() noexcept;
  // The first result-list entry of the owner takes the polarity word.
  void SetResultPolarity(const COccurrenceRecord* owner, std::int64_t polarity) noexcept;

  const double* GetReferenceSegment() const noexcept { return m_reference; }
  double GetTolerance() const noexcept { return m_tolerance; }
  CNodeList& GetStored() noexcept { return m_stored; }
  CNodeList& GetResults() noexcept { return m_results; }

  // The reference segment mapped by the pose.
  CMappedSegment MapReference(const COccurrenceRecord& pose, std::int64_t polarity,
                              COccurrenceRecord* owner) const;
  // Whether the entry matches the query: polarities that do not exclude each other, and both end
  // points within the tolerance.
  bool Matches(const CMappedSegment& entry, const CMappedSegment& query) const noexcept;
  // The distance of ComputeSegmentDistances between an entry and the query.
  double NormalisedDistance(const CMappedSegment& entry, const CMappedSegment& query) const noexcept;

 private:

  double m_reference[4] = {0.0, 0.0, 0.0, 0.0};  // X1, Y1, X2, Y2
  double m_tolerance = -1.0;                     // squared distance
  CNodeList m_stored;
  CNodeList m_results;
};
