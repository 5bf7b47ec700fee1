/*
 * Cuts vertex chains into straight segments and gathers consecutive ones that bend steadily one
 * way into arcs. Build walks each chain: MakeSegment forms the segment at a position,
 * AcceptsSegment and then AcceptsTurn test it against the open run, and FlushRun stores the run
 * when it breaks or the chain ends. A run with enough segments becomes an arc through FinishArc,
 * which also fits a circle in circle searches; a shorter one leaves loose segments. CShapeRunState
 * carries the measures between these steps, so the order of the two tests matters.
 */
#include "simpleshape/finder/shape_graph.h"

#include <algorithm>
#include <cmath>

#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/shape_search_setup.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

constexpr std::int64_t kPolarityAgainstTurn = -1;
constexpr std::int64_t kPolarityWithTurn = 4;
constexpr std::int64_t kCircleShape = 8;
constexpr std::int64_t kEllipseShape = 16;

bool InBox(const CShapePoint& p, const CShapeBox& box) noexcept {
  return p.x >= box.xMin && p.x <= box.xMax && p.y >= box.yMin && p.y <= box.yMax;
}

bool StrictlyInside(const CShapePoint& p, const CShapeBox& box) noexcept {
  return p.x > box.xMin && p.x < box.xMax && p.y > box.yMin && p.y < box.yMax;
}

std::int64_t SignOf(double value) noexcept { return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0); }

// R - sqrt(R^2 - chord^2 / 4) when the chord fits in the circle, else R.
double Sagitta(double radius, double chord) noexcept {
  // The guard keeps the root's argument positive. Radius 5 and chord 6 give 5 - sqrt(25 - 9) = 1;
  // a chord of 10 or more gives 5.
  return 2.0 * radius > chord ? radius - std::sqrt(radius * radius - chord * chord / 4.0) : radius;
}

}  // namespace

// Tests position, length and polarity. The first segment of a run has nothing to compare with, so
// it sets the run's polarity and length range instead.
bool CShapeGraph::AcceptsSegment(CShapeRunState& run, const CShapeSegment& segment, const CShapeSearchSetup& settings) noexcept {
  if (!InBox(segment.start, settings.outerBox) || !InBox(segment.end, settings.outerBox)) return false;
  // Borders count as outside here, so an end lying exactly on the inner box is kept, just as one
  // on the outer box is.
  if (StrictlyInside(segment.start, settings.innerBox) || StrictlyInside(segment.end, settings.innerBox)) return false;
  const double length = segment.length;
  if (length > settings.segmentLengthMax) return false;
  if (run.empty != 0) {
    run.lengthMin = length;
    run.lengthMax = length;
    run.polarity = segment.polarity;
    return true;
  }
  if (segment.polarity != run.polarity) return false;
  run.lengthMin = std::min(run.lengthMin, length);
  run.lengthMax = std::max(run.lengthMax, length);
  // The change is relative to the longer of the two: lengths 10 and 8 give 0.2. Two zero lengths
  // give NaN, which fails the comparison.
  return std::fabs(run.lastLength - length) / std::max(run.lastLength, length) < settings.lengthChangeLimit;
}

// Measures the signed angle from the run's stored direction to this segment with atan2 of cross
// and dot product, so neither vector needs normalising.
bool CShapeGraph::AcceptsTurn(CShapeRunState& run, const CShapeSegment& segment, const CShapeSearchSetup& settings) noexcept {
  if (run.empty != 0) return true;
  const double dx = segment.end.x - segment.start.x;
  const double dy = segment.end.y - segment.start.y;
  const double turn = std::atan2(run.directionX * dy - run.directionY * dx, run.directionX * dx + run.directionY * dy);
  const double size = std::fabs(turn);
  if (size < settings.turnMin || size > settings.turnMax) return false;
  // A last turn of zero means that the run has no turn yet, so this one starts the total and the
  // range instead of being compared.
  if (run.lastTurn == 0.0) {
    run.totalTurn = size;
    run.turnMin = size;
    run.turnMax = size;
    const double signedTurn = static_cast<double>(run.polarity) * turn;
    if (settings.polarityKind == kPolarityAgainstTurn && signedTurn < 0.0) return false;
    if (settings.polarityKind == kPolarityWithTurn && signedTurn > 0.0) return false;
  } else {
    if (SignOf(turn) != SignOf(run.lastTurn)) return false;
    const double total = run.totalTurn + size;
    // A closed chain that has not broken yet may pass the limit, since it can be one full ring.
    if (total > settings.accumulatedTurnMax && !(run.closed != 0 && run.failed == 0)) return false;
    // Tested before the range is widened: with turns up to 0.3 so far and a spread limit of 0.15,
    // a turn of 0.1 is refused.
    if (run.turnMax - size > settings.turnSpreadMax || size - run.turnMin > settings.turnSpreadMax) return false;
    if (std::fabs(turn - run.lastTurn) > settings.turnChangeMax) return false;
    run.turnMax = std::max(run.turnMax, size);
    run.turnMin = std::min(run.turnMin, size);
    // The cap keeps the coverage that FinishArc derives from this total at 1 or below.
    run.totalTurn = std::min(total, kTwoPi);
  }
  run.lastTurn = turn;
  return true;
}

bool CShapeGraph::IsLongRun(std::int64_t count, const CShapeSearchSetup& settings) noexcept {
  return count >= settings.segmentsPerArcMin;
}

// Intersects the perpendicular bisectors of AB and BC. For (2,0), (1,1), (0,0) the determinant is
// -2 and r1 = r2 = -1, which gives the centre (1,0).
bool CShapeGraph::CircleCentreFromChords(const CShapePoint& a, const CShapePoint& b, const CShapePoint& c,
                                         CShapePoint& centre) noexcept {
  const double d1x = b.x - a.x;
  const double d1y = b.y - a.y;
  const double d2x = c.x - b.x;
  const double d2y = c.y - b.y;
  const double determinant = d1y * d2x - d1x * d2y;
  // Collinear or coincident points give no usable centre; the output is then left untouched.
  if (std::fabs(determinant) < 1e-8) return false;
  // d1 . X = d1 . (B - d1 / 2), d2 . X = d2 . (B + d2 / 2)
  const double r1 = d1x * (b.x - d1x / 2.0) + d1y * (b.y - d1y / 2.0);
  const double r2 = d2x * (b.x + d2x / 2.0) + d2y * (b.y + d2y / 2.0);
  const double x = (r2 * d1y - r1 * d2y) / determinant;
  double y = 0.0;
  // y comes from the equation with the larger y coefficient, which avoids dividing by a value near
  // zero when one chord is almost horizontal.
  if (std::fabs(d1y) > std::fabs(d2y) && std::fabs(d1y) > 1e-13) {
    y = (r1 - d1x * x) / d1y;
  } else if (std::fabs(d2y) > 1e-13) {
    y = (r2 - d2x * x) / d2y;
  } else {
    return false;
  }
  centre = CShapePoint{x, y};
  return true;
}

bool CShapeGraph::FitCircleThroughThreePoints(CShapeArc& arc, const CShapePoint& a, const CShapePoint& b,
                                              const CShapePoint& c) noexcept {
  CShapePoint centre;
  if (!CircleCentreFromChords(a, b, c, centre)) return false;
  arc.centreX = centre.x;
  arc.centreY = centre.y;
  arc.axisRatio = 1.0;
  arc.orientation = 0.0;
  arc.radius = std::hypot(a.x - centre.x, a.y - centre.y);
  return true;
}

// Two segments have a single turn, so the spread of turns says nothing and the sagittas and length
// difference are used instead. For radius 100, lengths 60 and 60 and a turn of 0.6, the sagittas
// are about 4.6 and 4.5, so the floor wins: 0.25 * 20 = 5.
double CShapeGraph::FitDeviation(std::int64_t segmentCount, double radius, const CShapeRunState& run) noexcept {
  if (segmentCount <= 2) {
    const double d = std::fabs(run.lengthMax - run.lengthMin) / std::sqrt(radius);
    const double s1 = Sagitta(radius, run.lengthMax);
    const double chord = 2.0 * radius * std::sin(run.turnMax / 2.0);
    const double s2 = Sagitta(radius, chord);
    return 0.25 * std::max(0.2 * radius, 2.0 * (std::max(s1, s2) + d));
  }
  return 0.25 * std::max(0.1 * radius, std::sqrt(radius) * std::fabs(std::sin(run.turnMax) - std::sin(run.turnMin)));
}

bool CShapeGraph::FinishArc(CShapeArc& arc, const CShapeRunState& run, const CShapeSearchSetup& settings,
                            CGrowArray<CShapePointRef>& scratch) {
  arc.polaritySign = SignOf(static_cast<double>(run.polarity) * run.lastTurn);
  arc.turnSign = SignOf(run.lastTurn);
  // A total turn of pi/2 gives coverage 0.25, which is just enough not to be short.
  arc.coverage = run.totalTurn / kTwoPi;
  arc.isShort = arc.coverage < 0.25 ? 1 : 0;
  arc.rank = arc.coverage;
  if (settings.shapeKind == kEllipseShape) return true;
  if (settings.shapeKind != kCircleShape) return true;
  scratch.SetSize(0, true, false);
  arc.CollectFitPoints(scratch);
  // The list holds start, end, middle.
  if (!FitCircleThroughThreePoints(arc, *scratch[0].point, *scratch[2].point, *scratch[1].point)) {
    // The caller must not store the arc after a false return; its segments stay in the graph as
    // loose ones.
    arc.Reset();
    return false;
  }
  arc.fitDeviation = FitDeviation(arc.segments.GetSize(), arc.radius, run);
  return true;
}

// The lines are a*x + b*y + c = 0. Only an exactly zero determinant is refused, so nearly parallel
// lines yield a very distant point.
bool CShapeGraph::IntersectLines(const CShapeLine& first, const CShapeLine& second, CShapePoint& point) noexcept {
  const double determinant = first.a * second.b - second.a * first.b;
  if (determinant == 0.0) return false;
  point.x = (first.b * second.c - second.b * first.c) / determinant;
  point.y = (second.a * first.c - first.a * second.c) / determinant;
  return true;
}

void CShapeGraph::UpdateLength(CShapeSegment& segment) noexcept {
  segment.length = std::hypot(segment.end.x - segment.start.x, segment.end.y - segment.start.y);
}

void CShapeGraph::CopySegmentEnds() {
  m_segmentEnds.SetSize(m_segments.GetSize());
  for (std::int64_t i = 0; i < m_segments.GetSize(); ++i) {
    const CShapeSegment& segment = m_segments[i];
    m_segmentEnds[i] = SegmentEnds{segment.start.x, segment.start.y, segment.end.x, segment.end.y};
  }
}

// Positions wrap modulo the vertex count, so k = n - 1 is the closing segment and larger values
// run into a second lap. The count must not be zero. The stored point indices stay relative to the
// chain's first point.
CShapeSegment CShapeGraph::MakeSegment(const CShapeChainTables& tables, std::int64_t chain, std::int64_t k) noexcept {
  const CShapeChain& record = tables.chains[chain];
  const CShapeChainVertices& range = tables.chainVertices[chain];
  const std::int64_t n = range.count;
  const std::int64_t from = k % n;
  const std::int64_t to = (k + 1) % n;
  const CShapeVertex& first = tables.vertices[range.firstVertex + from];
  const CShapeVertex& second = tables.vertices[range.firstVertex + to];
  CShapeSegment segment(tables.points[record.firstPoint + first.point], tables.points[record.firstPoint + second.point]);
  UpdateLength(segment);
  segment.polarity = second.polarity;
  segment.chain = chain;
  segment.startPoint = first.point;
  segment.endPoint = second.point;
  return segment;
}

// Moves the run into the graph and empties it. With dropLast, a short run leaves out its last
// segment because Build steps back and tests that one again; storing it here would duplicate it.
void CShapeGraph::FlushRun(CShapeArc& builder, const CShapeRunState& run, const CShapeSearchSetup& settings, bool dropLast,
                           CGrowArray<CShapeSegment>& runList, CGrowArray<CShapePointRef>& scratch) {
  const std::int64_t m = runList.GetSize();
  if (!IsLongRun(m, settings)) {
    const std::int64_t kept = dropLast ? m - 1 : m;
    for (std::int64_t i = 0; i < kept; ++i) m_segments.Append(runList[i]);
  } else {
    for (std::int64_t i = 0; i < m; ++i) {
      m_segments.Append(runList[i]);
      // The reference is an array and index, so it survives the growth of m_segments.
      builder.segments.Append(CShapeSegmentRef{&m_segments, m_segments.GetSize() - 1});
    }
    if (FinishArc(builder, run, settings, scratch)) m_arcs.Append(builder);
  }
  EmptyRun(runList, builder);
}

void CShapeGraph::Build(const CShapeEdgeSource& source, const CShapeSearchSetup& settings, CShapeDeadline* deadline) {
  Build(source.Tables(), settings, deadline);
}

void CShapeGraph::Build(const CShapeChainTables& tables, const CShapeSearchSetup& settings, CShapeDeadline* deadline) {
  // A graph that already holds segments or arcs is left as it is.
  if (m_segments.GetSize() != 0 || m_arcs.GetSize() != 0) return;
  const std::int64_t chains = tables.chains.GetSize();
  const std::int64_t minimum = settings.segmentsPerArcMin < 1 ? 1 : settings.segmentsPerArcMin;
  if (chains > 0) {
    const double vertices = static_cast<double>(tables.vertices.GetSize());
    // With 1000 vertices and a minimum of 5, this is 50 arcs and 250 segments; the lower bound of
    // 1 covers tiny inputs.
    const std::int64_t arcStep = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(vertices / static_cast<double>(minimum) * 0.25)));
    const std::int64_t segmentStep = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(vertices * 0.25)));
    m_arcs.SetGrowStep(arcStep);
    m_arcs.SetGrowMultiplier(2);
    m_arcs.Reserve(arcStep);
    m_segments.SetGrowStep(segmentStep);
    m_segments.SetGrowMultiplier(2);
    m_segments.Reserve(segmentStep);
  }
  CShapeArc builder;
  CGrowArray<CShapeSegment> runList;
  runList.SetGrowStep(16);
  runList.SetGrowMultiplier(2);
  CGrowArray<CShapePointRef> scratch;
  scratch.Reserve(3);
  CShapeRunState run;
  for (std::int64_t c = 0; c < chains; ++c) {
    const std::int64_t n = tables.chainVertices[c].count;
    const bool closed = tables.chains[c].closed != 0;
    if (n >= 2) {
      run.Reset();
      run.empty = 1;
      run.closed = closed ? 1 : 0;
      run.failed = 0;
      // A closed chain has n segments, an open one n - 1.
      std::int64_t end = closed ? n - 1 : n - 2;
      bool wrapped = false;
      bool pendingBackUp = false;
      std::int64_t madeAt = -1;
      CShapeSegment current;
      std::int64_t k = 0;
      while (k <= end) {
        if (madeAt != k) {
          current = MakeSegment(tables, c, k);
          madeAt = k;
        }
        // Too few segments remain in an open chain to form an arc, so they go in loose without
        // tests. With n = 10 and a minimum of 4, that starts at k = 6, where 6, 7 and 8 are left.
        const bool untested = run.empty != 0 && !closed && k >= n - minimum;
        if (!untested) {
          if (AcceptsSegment(run, current, settings) && AcceptsTurn(run, current, settings)) {
            run.empty = 0;
            run.LoadFrom(current);
            ++run.count;
            runList.Append(current);
            ++k;
            continue;
          }
          run.failed = 1;
          run.empty = 1;
        }
        const std::int64_t m = runList.GetSize();
        if (m == 0) {
          if (closed && !wrapped) {
            wrapped = true;
          } else {
            m_segments.Append(current);
          }
          run.Reset();
          ++k;
          continue;
        }
        const bool isLong = IsLongRun(m, settings);
        bool backUp = false;
        // The last segment of a short run may begin a better run together with the current one, so
        // the walk returns to it. A run of one is not retried, which guarantees progress.
        if (!isLong && m > 1) {
          backUp = true;
          --k;
        }
        if (!closed) {
          FlushRun(builder, run, settings, backUp, runList, scratch);
        } else if (!wrapped) {
          if (k == end) {
            FlushRun(builder, run, settings, backUp, runList, scratch);
          } else {
            // The first run of a closed chain may really begin before vertex 0, so it is discarded
            // and a full lap starts at the break. With n = 10 and k = 4, the walk covers 4 to 13,
            // that is 4 to 9 and then 0 to 3.
            runList.SetSize(0, true, false);
            pendingBackUp = backUp;
            end = n - 1 + k;
            wrapped = true;
          }
        } else if (pendingBackUp && !isLong) {
          // The lap began on a stepped-back segment whose run stayed short. That segment is left
          // for one extra step at the lap's end, where it can join the run leading up to it; the
          // loop stores just the inner segments.
          ++end;
          pendingBackUp = false;
          for (std::int64_t i = 1; i + 1 < m; ++i) m_segments.Append(runList[i]);
          runList.SetSize(0, true, false);
        } else {
          FlushRun(builder, run, settings, backUp, runList, scratch);
          pendingBackUp = false;
        }
        // At the last position no new run can follow, so the breaking segment is stored loose.
        // Otherwise the decrement cancels the increment below, and position k is tested again as
        // the start of a run.
        if (k == end) {
          m_segments.Append(current);
        } else {
          --k;
        }
        run.Reset();
        ++k;
      }
      // The chain ended with a run still open, so nothing will be retried and its last segment is
      // kept.
      if (runList.GetSize() > 0) FlushRun(builder, run, settings, false, runList, scratch);
    }
    if (deadline != nullptr) deadline->Check();
  }
  ComputeGridExtent(tables);
}
