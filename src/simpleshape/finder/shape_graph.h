// The contour graph: the segments of the target's edge chains and the arcs (runs of segments that
// keep turning the same way by similar amounts) from which the finder assembles circles and
// ellipses. This unit holds the graph's records, the run state of the chain segmentation, the two
// run tests, the arc's closing values and the three-point circle fit.
#pragma once

#include <cstdint>

#include "simpleshape/finder/shape_records.h"

class CShapeDeadline;
class CShapeEdgeSource;
class CShapeSearchSetup;

// The target's edge tables that the graph walks: every edge point, chain after chain; per chain
// its first point, point count and closed byte; per chain its first vertex and vertex count; per
// vertex its point index (from the chain's first point) and the polarity word of the segment that
// ends at it.
struct CShapeChain {
  std::int64_t firstPoint = 0;
  std::int64_t pointCount = 0;
  std::uint8_t closed = 0;
};
struct CShapeChainVertices {
  std::int64_t firstVertex = 0;
  std::int64_t count = 0;
};
struct CShapeVertex {
  std::int64_t point = 0;
  std::int64_t polarity = 0;
};
struct CShapeChainTables {
  CGrowArray<CShapePoint> points;
  CGrowArray<CShapeChain> chains;
  CGrowArray<CShapeChainVertices> chainVertices;
  CGrowArray<CShapeVertex> vertices;

  // The largest (smallest) x and y over all points: the negative largest double (the largest
  // double) when there are none.
  CShapePoint MaxXY() const noexcept;
  CShapePoint MinXY() const noexcept;
  // |(mean |dx|, mean |dy|)| over the steps between points k apart within each chain; 0 without
  // such steps.
  double MeanStep(std::int64_t k) const noexcept;

  std::int64_t ChainCount() const noexcept { return chains.GetSize(); }
  std::int64_t PointCount() const noexcept { return points.GetSize(); }
  bool IsClosed(std::int64_t chain) const noexcept { return chains[chain].closed != 0; }
  // Point i of the chain (counted from the chain's first point).
  const CShapePoint* PointAt(std::int64_t chain, std::int64_t i) const noexcept {
    return points.GetData() + chains[chain].firstPoint + i;
  }
  std::int64_t VertexCount(std::int64_t chain) const noexcept { return chainVertices[chain].count; }
  // Vertex k of the chain; k at or past the vertex count wraps round.
  const CShapeVertex& VertexAt(std::int64_t chain, std::int64_t k) const noexcept {
    const CShapeChainVertices& range = chainVertices[chain];
    return vertices[range.firstVertex + k % range.count];
  }
  std::int64_t VertexPolarity(std::int64_t chain, std::int64_t k) const noexcept { return VertexAt(chain, k).polarity; }
  std::int64_t VertexPoint(std::int64_t chain, std::int64_t k) const noexcept { return VertexAt(chain, k).point; }
};

// The state of one run of the segmentation.
struct CShapeRunState {
  double turnMin = 0.0;   // smallest absolute turn
  double turnMax = 0.0;   // largest absolute turn
  double lengthMin = 0.0;
  double lengthMax = 0.0;
  double totalTurn = 0.0;  // radians
  std::int64_t polarity = 0;
  double lastTurn = 0.0;  // signed; 0 until the run has turned
  double directionX = 0.0;
  double directionY = 0.0;
  double lastLength = 0.0;
  std::int64_t count = 0;
  std::uint8_t empty = 1;
  std::uint8_t closed = 0;
  std::uint8_t failed = 0;

  // Total turn, last turn and count 0.
  void Reset() noexcept {
    totalTurn = 0.0;
    lastTurn = 0.0;
    count = 0;
  }
  // The run's direction and last length from a segment.
  void LoadFrom(const CShapeSegment& segment) noexcept {
    directionX = segment.end.x - segment.start.x;
    directionY = segment.end.y - segment.start.y;
    lastLength = segment.length;
  }
};

// A line a x + b y + c = 0.
struct CShapeLine {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
};

class CShapeGraph {
 public:
  CShapeGraph() = default;
  virtual ~CShapeGraph() = default;
  CShapeGraph(const CShapeGraph&) = delete;
  CShapeGraph& operator=(const CShapeGraph&) = delete;

  // Segments every chain of an empty graph into plain segments and arcs; the deadline (when
  // given) is checked after each chain and throws CSimpleShapeAlgoTimeoutException with the graph
  // built so far kept.
  void Build(const CShapeChainTables& tables, const CShapeSearchSetup& settings, CShapeDeadline* deadline);
  // The same over the target edge source's tables.
  void Build(const CShapeEdgeSource& source, const CShapeSearchSetup& settings, CShapeDeadline* deadline);
  // The segment from vertex k to vertex k + 1 of the chain (k >= n wraps on a closed chain).
  static CShapeSegment MakeSegment(const CShapeChainTables& tables, std::int64_t chain, std::int64_t k) noexcept;
  // Moves the run into the graph as plain segments (the last one left out with dropLast) or as an arc.
  void FlushRun(CShapeArc& builder, const CShapeRunState& run, const CShapeSearchSetup& settings, bool dropLast,
                CGrowArray<CShapeSegment>& runList, CGrowArray<CShapePointRef>& scratch);

  // The run tests: true when the segment may join the run (AcceptsSegment also keeps the run's
  // polarity and length bounds).
  static bool AcceptsSegment(CShapeRunState& run, const CShapeSegment& segment, const CShapeSearchSetup& settings) noexcept;
  static bool AcceptsTurn(CShapeRunState& run, const CShapeSegment& segment, const CShapeSearchSetup& settings) noexcept;
  static bool AcceptsBoth(CShapeRunState& run, const CShapeSegment& segment, const CShapeSearchSetup& settings) noexcept {
    return AcceptsSegment(run, segment, settings) && AcceptsTurn(run, segment, settings);
  }
  // Whether a run is long enough for an arc.
  static bool IsLongRun(std::int64_t count, const CShapeSearchSetup& settings) noexcept;
  // Empties the run list and the builder arc's segment references.
  static void EmptyRun(CGrowArray<CShapeSegment>& runList, CShapeArc& builder) noexcept {
    runList.SetSize(0, true, false);
    builder.segments.SetSize(0, true, false);
  }

  // Sets the arc's turning values, fits its circle (circle kind) and its fit deviation; true when
  // the arc goes into the graph. A failed fit resets the arc.
  static bool FinishArc(CShapeArc& arc, const CShapeRunState& run, const CShapeSearchSetup& settings,
                        CGrowArray<CShapePointRef>& scratch);
  // The circle through the start, middle and end point (in list order: start, end, middle as the
  // arc collects them). False when the points are collinear.
  static bool FitCircleThroughThreePoints(CShapeArc& arc, const CShapePoint& a, const CShapePoint& b, const CShapePoint& c) noexcept;
  // The centre equidistant from A, B and C through the chords d1 = B - A and d2 = C - B.
  static bool CircleCentreFromChords(const CShapePoint& a, const CShapePoint& b, const CShapePoint& c, CShapePoint& centre) noexcept;
  // The fit deviation of a fitted circle arc from its run.
  static double FitDeviation(std::int64_t segmentCount, double radius, const CShapeRunState& run) noexcept;
  // The intersection of two lines; false when they are parallel.
  static bool IntersectLines(const CShapeLine& first, const CShapeLine& second, CShapePoint& point) noexcept;
  // |P1 - P0| into the segment's length.
  static void UpdateLength(CShapeSegment& segment) noexcept;

  // Fills the segment ends, one record per segment, in segment order.
  void CopySegmentEnds();

  // Fills the segment grid: every segment, in order, in the cell of its P0.
  void BuildSegmentGrid();
  // Orders the arcs by rank (largest first), drops those of rank 0 and, above 200 arcs, builds
  // the arc grid.
  void SortAndPruneArcs();
  // Appends the arcs that lie in the ring between the square of half-size outerHalf and the
  // square of half-size radius * sqrt(1/2) about the centre.
  void QueryArcsInRing(CGrowArray<CShapeArcRef>& out, const CShapePoint& centre, double radius, double outerHalf,
                       bool allSegments);
  // The same with explicit boxes. An arc is taken when it is not used, its rank is above 0, one of
  // its segments is not removed, and one (with allSegments: every one) of its segments lies in
  // the ring: both ends in the outer box, neither strictly inside the inner box.
  void QueryArcsInBoxes(CGrowArray<CShapeArcRef>& out, const CShapePoint& outerMin, const CShapePoint& outerMax,
                        const CShapePoint& innerMin, const CShapePoint& innerMax, bool allSegments);
  // Appends the segments neither visited nor removed whose ends lie within outerHalf of the
  // centre in x and y and at least innerHalf away in x or in y.
  void QuerySegmentsInRing(CGrowArray<CShapeSegmentRef>& out, double innerHalf, double outerHalf,
                           const CShapePoint& centre);

  CShapeSegmentArray& Segments() noexcept { return m_segments; }
  CShapeArcArray& Arcs() noexcept { return m_arcs; }
  const CShapeSegmentArray& Segments() const noexcept { return m_segments; }
  const CShapeArcArray& Arcs() const noexcept { return m_arcs; }

  // The grid that both spatial indexes share, set by the build above 200 segments or arcs.
  struct GridExtent {
    double width = 0.0;
    double height = 0.0;
    double originX = 0.0;
    double originY = 0.0;
    double cellSize = 0.0;
    std::int64_t columns = 0;
    std::int64_t rows = 0;
  };
  const GridExtent& Grid() const noexcept { return m_grid; }
  bool SegmentGridBuilt() const noexcept { return m_segmentGridBuilt != 0; }
  bool ArcGridBuilt() const noexcept { return m_arcGridBuilt != 0; }
  // The column (row) of a coordinate: (coordinate - origin) / cell size, truncated toward zero and
  // kept inside the grid.
  std::int64_t ColumnOf(double x) const noexcept;
  std::int64_t RowOf(double y) const noexcept;
  const CGrowArray<CShapeSegmentRef>& SegmentCell(std::int64_t column, std::int64_t row) const noexcept {
    return m_segmentCells[row * m_grid.columns + column];
  }
  const CGrowArray<CShapeArcRef>& ArcCell(std::int64_t column, std::int64_t row) const noexcept {
    return m_arcCells[row * m_grid.columns + column];
  }

  struct SegmentEnds {
    double startX, startY, endX, endY;
  };
  const CGrowArray<SegmentEnds>& GetSegmentEnds() const noexcept { return m_segmentEnds; }

 private:
  CShapeSegmentArray m_segments;
  CShapeArcArray m_arcs;
  CGrowArray<SegmentEnds> m_segmentEnds;
  CObjArray<CGrowArray<CShapeSegmentRef>> m_segmentCells;
  CObjArray<CGrowArray<CShapeArcRef>> m_arcCells;
  std::uint8_t m_arcGridBuilt = 0;
  std::uint8_t m_segmentGridBuilt = 0;
  GridExtent m_grid;

  // Step 3 of the build: the grid extent above 200 segments or arcs, and the segment grid.
  void ComputeGridExtent(const CShapeChainTables& tables);
  // Entries a grid cell reserves for count records.
  std::int64_t CellReservation(std::int64_t count) const noexcept;
  // The cell index of a coordinate along an axis of the given number of cells.
  std::int64_t CellIndex(double coordinate, double origin, std::int64_t cells) const noexcept;
  // The cell index of a query bound: truncated toward zero, kept within [-1, cells].
  std::int64_t QueryIndex(double coordinate, double origin, std::int64_t cells) const noexcept;
  // Takes the arc at index into out when it passes the query's tests.
  void ConsiderArc(std::int64_t index, CGrowArray<CShapeArcRef>& out, const CShapePoint& outerMin,
                   const CShapePoint& outerMax, const CShapePoint& innerMin, const CShapePoint& innerMax,
                   bool allSegments);
  CGrowArray<std::int64_t> m_order;  // scratch of the arc sort
};
