// CEdgeSegment: one straight piece of an edge chain as chain segmentation produces it, with its
// ranges, fit measures, orientation and polarity. It is also the feature record of an edge set
// (once called CChainFeature, or a piece): the set's feature list, its per-chain lists, its
// feature groups and its segment table all hold segments. The segment matcher reads target and
// model segments in this form.
//
// A segment has an inner range (the points whose deviation from the chord is measured) and an
// outer range (the piece as a line, whose ends the matcher and the segment table use). A range
// from i to j on a chain of n points runs around the end of a closed chain when j <= i; its point
// count is j - i + 1 when i < j, else j + 1 + (n - i) (so i = j counts n + 1: a range whose start
// equals its end holds every point of the chain).
#pragma once

#include <cstdint>

#include "foundation/block_pool.h"
#include "foundation/grow_array.h"
#include "numerics/geometry.h"

class CEdgeChain;

// The number of points from i to j on a chain of n points, around the end when j <= i.
inline std::int64_t RangePointCount(std::int64_t i, std::int64_t j, std::int64_t n) noexcept {
  return i < j ? j - i + 1 : j + 1 + (n - i);
}

// Segments come from a free list kept across finds (CPooledObject): a find that makes no more
// segments than an earlier one takes no heap block for them.
class CEdgeSegment : public CPooledObject<CEdgeSegment> {
 public:
  // The whole chain: both ranges from point 0 to the last point.
  explicit CEdgeSegment(CEdgeChain* chain);
  // Given inner and outer ranges.
  CEdgeSegment(CEdgeChain* chain, std::int64_t start, std::int64_t end, std::int64_t outerStart,
               std::int64_t outerEnd);
  CEdgeSegment(const CEdgeSegment&) = delete;
  CEdgeSegment& operator=(const CEdgeSegment&) = delete;

  // Links, parts and split point 0; the three deviations and the angle the largest double; index
  // -1, excluded 0, weight 1, direction and direction code -1; both point counts recomputed.
  void ResetMeasures() noexcept;
  // Chord, lengths, line, and the deviations of every second inner point from the inner chord.
  void Measure() noexcept;
  // A closed chain's first half: from the point farthest from the centroid to the point farthest
  // from that one.
  void InitClosedChain() noexcept;
  // Move one inner end (the index taken around the chain); both point counts recomputed.
  void SetStart(std::int64_t index) noexcept;
  void SetEnd(std::int64_t index) noexcept;
  // Mode 0 moves the start n points on, mode 1 the end n points back, mode 2 both, each only when
  // the inner range keeps at least two points beyond the trim.
  void TrimEnds(std::int64_t n, std::int32_t mode) noexcept;
  // Stores the polarity and the angle; an unset direction becomes the polarity and the direction
  // code is computed.
  void SetAngle(std::uint8_t polarityValue, double angleValue) noexcept;
  // Direction 0 swaps the end references, becomes 1 and turns the angle by pi; then the code of
  // the angle (256 per turn).
  void UpdateDirectionCode() noexcept;
  void ToggleDirection() noexcept;

  double GetMeanDeviation() const noexcept { return meanDeviation; }
  double GetRelativeDeviation() const noexcept { return relativeDeviation; }
  std::int64_t GetSplitPoint() const noexcept { return splitPoint; }
  CEdgeSegment* GetLink(std::int32_t i) const noexcept { return links[i]; }
  std::int64_t GetIndex() const noexcept { return index; }
  double GetMaxDistance() const noexcept { return maxDistance; }
  std::int64_t GetChainPointCount() const noexcept;
  bool IsChainClosed() const noexcept;

  CEdgeChain* chain = nullptr;  // not owned
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t outerStart = 0;
  std::int64_t outerEnd = 0;
  const CPoint2D* firstEnd = nullptr;   // the point at start (at end once the direction swapped them)
  const CPoint2D* secondEnd = nullptr;
  double innerLength = 0.0;
  double length = 0.0;
  std::int64_t alongLength = 0;  // eighths of a pixel
  std::int64_t pointCount = 0;
  std::int64_t outerPointCount = 0;
  std::int64_t splitPoint = 0;
  double angle = 0.0;
  std::int16_t directionCode = -1;
  double maxDeviation = 0.0;
  double maxDistance = 0.0;
  double meanDeviation = 0.0;
  double relativeDeviation = 0.0;
  CEdgeSegment* links[3] = {nullptr, nullptr, nullptr};  // merge candidates this segment is part of
  CEdgeSegment* parts[2] = {nullptr, nullptr};           // what a merged segment was made of
  std::int64_t index = -1;
  std::uint8_t excluded = 0;
  std::uint8_t polarity = 0;
  std::int8_t direction = -1;
  double lineA = 0.0;  // unit normal and offset of the inner chord's line: a x + b y + c = 0
  double lineB = 0.0;
  double lineC = 0.0;
  std::int8_t weight = 1;
  double chordDx = 0.0;  // the inner chord divided by its length squared
  double chordDy = 0.0;

 private:
  void UpdatePointCounts() noexcept;
  void UpdateEndReferences() noexcept;
};

// Segments owned by the list: deleted with it. An edge set's feature list is one, shared among its
// owners; pointers to its segments stay valid while it lives.
class CEdgeSegmentList {
 public:
  CEdgeSegmentList() = default;
  ~CEdgeSegmentList() { DeleteAll(); }
  CEdgeSegmentList(const CEdgeSegmentList&) = delete;
  CEdgeSegmentList& operator=(const CEdgeSegmentList&) = delete;

  std::int64_t GetCount() const noexcept { return m_segments.GetSize(); }
  CEdgeSegment* operator[](std::int64_t i) const noexcept { return m_segments[i]; }
  // Takes ownership of the segment.
  void Append(CEdgeSegment* segment) { m_segments.Append(segment); }
  // Room for count segments in all (the array's own growth rule); the segments stay.
  void Reserve(std::int64_t count) { m_segments.Reserve(count); }
  // Moves every segment of other to the end of this list; other is left empty.
  void TakeAll(CEdgeSegmentList& other);
  void DeleteAll() noexcept;

  CEdgeSegment* const* begin() const noexcept { return m_segments.begin(); }
  CEdgeSegment* const* end() const noexcept { return m_segments.end(); }

 private:
  CGrowArray<CEdgeSegment*> m_segments;
};
