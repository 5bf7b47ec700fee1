// CShapeEdgeSource: the simple-shape finder's view of the target's edges. It extracts the edges of
// an image target with the search setup's edge context, or takes those of an edge-result target
// (through a private copy), and turns them into the tables that the rest of the finder works on:
// every edge point, the chains, the vertices of each chain's polygon with a polarity sign per
// segment, and the chain point ranges that saved target edges are made of.
//
// Ownership: the source frees its edge result when it goes, unless it is the caller's own edge
// result or it has been handed over to the shape result (GetEdges).
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_occurrence.h"
#include "zor/types.h"

class CShapeDeadline;
class CShapeSearchSetup;

// The edges a find hands to its result: the edge result and the calibrated target (or 0).
struct CShapeSavedEdges {
  zor::ZorId edgeResult = 0;
  zor::ZorId calibratedTarget = 0;
};

class CShapeEdgeSource {
 public:
  // The host object type of an edge-result target.
  static constexpr std::int64_t kEdgeResultTarget = 0x28000004;
  // The coordinate modes written to the edge result's units.
  static constexpr double kPixelMode = 4096.0;
  static constexpr double kWorldMode = 8192.0;

  CShapeEdgeSource() = default;
  virtual ~CShapeEdgeSource();
  CShapeEdgeSource(const CShapeEdgeSource&) = delete;
  CShapeEdgeSource& operator=(const CShapeEdgeSource&) = delete;

  void SetSmoothness(double smoothness, bool polarityMatters) noexcept;
  // Extracts or takes the target's edges and builds the tables. The setup gives the edge context
  // and the boxes of the search mask. Throws the invalid-edge-result error for an edge result
  // without edgel angles while polarity matters, and the time-out when the extraction ran out of
  // the time left.
  void Prepare(zor::ZorId edgeContext, zor::ZorId target, std::int64_t targetType, const CShapeSearchSetup& setup,
               CShapeDeadline& deadline);
  // The tables from the edge result.
  void BuildChains();

  // Marks the edges handed over (making the private copy of a caller's edge result first).
  const CShapeSavedEdges* GetEdges();

  // The polarity sign of the first vertex of the chain at or after the point index (else of the
  // chain's first vertex when closed, of its last when open); 0 when polarity does not matter.
  std::int64_t SegmentSign(std::int64_t chain, std::int64_t point) const noexcept;
  // The index (into the vertex table) of that vertex.
  std::int64_t VertexAt(std::int64_t chain, std::int64_t point) const noexcept;

  // Drops the arc's removed segments, then appends the points of each segment; answers the
  // number of segments.
  std::int64_t CollectArcPoints(CShapeArc& arc, CGrowArray<CShapePointRef>& list) const;
  void CollectSegmentPoints(const CShapeSegment& segment, CGrowArray<CShapePointRef>& list) const;
  void AppendMidPoint(const CShapeSegment& segment, CGrowArray<CShapePointRef>& list) const;
  // The chain point halfway from first to last (wrapping around a closed chain).
  const CShapePoint& MidPoint(std::int64_t chain, std::int64_t first, std::int64_t last) const noexcept;

  CShapePoint MaxXY() const noexcept { return m_tables.MaxXY(); }
  CShapePoint MinXY() const noexcept { return m_tables.MinXY(); }
  double MeanStep(std::int64_t k) const noexcept { return m_tables.MeanStep(k); }

  // The occurrence's chain point ranges of the candidate's owned arcs and loose segments; a
  // segment that wraps around a closed chain gives two ranges, an empty half none.
  void CopyCandidateEdges(CGrowArray<CShapeEdgeRange>& ranges, const CShapeCandidate& candidate) const;

  const CShapeChainTables& Tables() const noexcept { return m_tables; }
  CShapeChainTables& Tables() noexcept { return m_tables; }
  zor::ZorId EdgeResult() const noexcept { return m_edges.edgeResult; }
  zor::ZorId CalibratedTarget() const noexcept { return m_edges.calibratedTarget; }
  double CoordinateMode() const noexcept { return m_coordinateMode; }
  std::int64_t Orientation() const noexcept { return m_orientation; }
  bool PolarityMatters() const noexcept { return m_polarityMatters != 0; }
  bool IsCopied() const noexcept { return m_copied != 0; }
  bool IsHandedOver() const noexcept { return m_handedOver != 0; }
  double Smoothness() const noexcept { return m_smoothness; }

  // The sign of the angle from the mean edge direction of a segment's points to the segment:
  // codes below 128 and at or above 128 summed apart (360 / 255 degrees per code).
  static std::int64_t SegmentPolarity(double lowSum, std::int64_t lowCount, double highSum, std::int64_t highCount,
                                      const CShapePoint& start, const CShapePoint& end) noexcept;

 private:
  void PrepareEdgeResult(zor::ZorId edgeContext, zor::ZorId target, std::int64_t flags);
  void PrepareImage(zor::ZorId edgeContext, zor::ZorId target, std::int64_t flags, const CShapeSearchSetup& setup,
                    CShapeDeadline& deadline);
  // A copy of an edge result through a memory block, with its calibration; 0 when refused.
  static zor::ZorId CopyEdgeResult(zor::ZorId source);
  // The point range [first, last] of a chain's points (wrapping) appended as references.
  void AppendRange(std::int64_t chain, std::int64_t first, std::int64_t last, CGrowArray<CShapePointRef>& list) const;
  void ComputeSigns(const CGrowArray<double>& codes);
  void FreeOwnEdges() noexcept;

  CShapeSavedEdges m_edges;
  double m_coordinateMode = kPixelMode;
  std::uint8_t m_polarityMatters = 0;
  std::int64_t m_orientation = 1;
  CShapeChainTables m_tables;
  std::int64_t m_targetType = 0;
  std::uint8_t m_handedOver = 0;
  std::uint8_t m_copied = 0;
  double m_smoothness = 50.0;
};

// The search mask of an image target: 0 over the outer box less the inner box, 255 elsewhere;
// 0 when the setup is not bounded or the box covers 75 % or more of the image. Owned by the
// caller.
zor::ZorId MakeShapeSearchMask(zor::ZorId target, const CShapeSearchSetup& setup);
