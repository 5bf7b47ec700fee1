#include "simpleshape/finder/shape_graph.h"

#include <algorithm>
#include <cmath>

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
  return 2.0 * radius > chord ? radius - std::sqrt(radius * radius - chord * chord / 4.0) : radius;
}

}  // namespace

bool CShapeGraph::AcceptsSegment(CShapeRunState& run, const CShapeSegment& segment, const CShapeSearchSetup& settings) noexcept {
  if (!InBox(segment.start, settings.outerBox) || !InBox(segment.end, settings.outerBox)) return false;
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
  return std::fabs(run.lastLength - length) / std::max(run.lastLength, length) < settings.lengthChangeLimit;
}

bool CShapeGraph::AcceptsTurn(CShapeRunState& run, const CShapeSegment& segment, const CShapeSearchSetup& settings) noexcept {
  if (run.empty != 0) return true;
  const double dx = segment.end.x - segment.start.x;
  const double dy = segment.end.y - segment.start.y;
  const double turn = std::atan2(run.directionX * dy - run.directionY * dx, run.directionX * dx + run.directionY * dy);
  const double size = std::fabs(turn);
  if (size < settings.turnMin || size > settings.turnMax) return false;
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
    if (total > settings.accumulatedTurnMax && !(run.closed != 0 && run.failed == 0)) return false;
    if (run.turnMax - size > settings.turnSpreadMax || size - run.turnMin > settings.turnSpreadMax) return false;
    if (std::fabs(turn - run.lastTurn) > settings.turnChangeMax) return false;
    run.turnMax = std::max(run.turnMax, size);
    run.turnMin = std::min(run.turnMin, size);
    run.totalTurn = std::min(total, kTwoPi);
  }
  run.lastTurn = turn;
  return true;
}

bool CShapeGraph::IsLongRun(std::int64_t count, const CShapeSearchSetup& settings) noexcept {
  return count >= settings.segmentsPerArcMin;
}

bool CShapeGraph::CircleCentreFromChords(const CShapePoint& a, const CShapePoint& b, const CShapePoint& c,
                                         CShapePoint& centre) noexcept {
  const double d1x = b.x - a.x;
  const double d1y = b.y - a.y;
  const double d2x = c.x - b.x;
  const double d2y = c.y - b.y;
  const double determinant = d1y * d2x - d1x * d2y;
  if (std::fabs(determinant) < 1e-8) return false;
  // d1 . X = d1 . (B - d1 / 2), d2 . X = d2 . (B + d2 / 2)
  const double r1 = d1x * (b.x - d1x / 2.0) + d1y * (b.y - d1y / 2.0);
  const double r2 = d2x * (b.x + d2x / 2.0) + d2y * (b.y + d2y / 2.0);
  const double x = (r2 * d1y - r1 * d2y) / determinant;
  double y = 0.0;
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
  arc.coverage = run.totalTurn / kTwoPi;
  arc.isShort = arc.coverage < 0.25 ? 1 : 0;
  arc.rank = arc.coverage;
  if (settings.shapeKind == kEllipseShape) return true;
  if (settings.shapeKind != kCircleShape) return true;
  scratch.SetSize(0, true, false);
  arc.CollectFitPoints(scratch);
  // The list holds start, end, middle.
  if (!FitCircleThroughThreePoints(arc, *scratch[0].point, *scratch[2].point, *scratch[1].point)) {
    arc.Reset();
    return false;
  }
  arc.fitDeviation = FitDeviation(arc.segments.GetSize(), arc.radius, run);
  return true;
}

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
