// The chains of the synthetic and drawing sources: the samples of drawing-geometry handlers turned
// into edge chains at the working level, and closed polygons with or without corner fillets.
#include <cmath>
#include <numbers>

#include "foundation/typed_value.h"
#include "matching/model_source.h"
#include "numerics/fit_workspace.h"
#include "numerics/matrix.h"
#include "persistence/cad_entity_handlers.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
// Angle codes per radian: 256 / 2 pi.
constexpr double kCodesPerRadian = 40.74366543152521;
// The magnitude of every generated point: the largest edge magnitude.
constexpr std::uint16_t kFullMagnitude = 0x7fff;
// The per-chain arrays grow in steps of this many elements while sampling.
constexpr std::int64_t kSampleGrowStep = 200;
constexpr int kSingular = 6;

// The angle code of the direction t: the low byte of the truncated code of -t (one turn added
// when negative); the conversion saturates.
std::uint8_t DirectionCode(double t) noexcept {
  double a = -t;
  if (a < 0.0) a += kTwoPi;
  const std::int64_t code = DoubleToInt64(a * kCodesPerRadian);
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(code) & 0xffu);
}

// Turns the direction t at p by pi when it points away from the centre under polarity 128, or
// towards it under polarity 256.
double OrientDirection(double t, const CPoint2D& p, const CPoint2D& centre, std::int64_t polarity) noexcept {
  const double d = (centre.x - p.x) * ((p.x + std::cos(t)) - p.x) + (centre.y - p.y) * ((p.y + std::sin(t)) - p.y);
  if ((d < 0.0 && polarity == kShapePolarityTowardsCentre) || (d > 0.0 && polarity == kShapePolarityAwayFromCentre)) {
    return t + kPi;
  }
  return t;
}

void StartSampleArrays(CEdgeChain& chain) {
  chain.points.SetSize(0);
  chain.directionCodes.SetSize(0);
  chain.magnitudes.SetSize(0);
  chain.points.SetGrowStep(kSampleGrowStep);
  chain.directionCodes.SetGrowStep(kSampleGrowStep);
  chain.magnitudes.SetGrowStep(kSampleGrowStep);
}

// The line a x + b y = c through p and q, (a, b) the left normal of q - p, normalised (by 1 when
// p = q).
struct CNormalLine {
  double a;
  double b;
  double c;
};

CNormalLine LineThrough(const CPoint2D& p, const CPoint2D& q) noexcept {
  const double a = p.y - q.y;
  const double b = q.x - p.x;
  const double c = p.x * a + b * p.y;
  double norm = std::sqrt(a * a + b * b);
  if (norm == 0.0) norm = 1.0;
  return CNormalLine{a / norm, b / norm, c / norm};
}

// The foot of o on the line.
CPoint2D Foot(const CPoint2D& o, const CNormalLine& line) noexcept {
  const double a = line.a;
  const double b = line.b;
  const double squared = a * a + b * b;
  return CPoint2D{(o.x * (b * b) + line.c * a - a * b * o.y) / squared,
                  (o.y * (a * a) + line.c * b - a * b * o.x) / squared};
}

CPoint2D Flipped(const CPoint2D& p) noexcept { return CPoint2D{p.x, -p.y}; }

// One fillet corner in the y-reversed frame: where its two sides end and start, and its arc.
struct CFilletCorner {
  CPoint2D sideEnd;    // end of the side into the corner
  CPoint2D sideStart;  // start of the side out of it
  bool hasArc;
  CPoint2D centre;
  double startAngle;  // in the unflipped frame
  double sweep;
};

// The fillet of radius r at the corner b between the sides a -> b and b -> c (all y-reversed).
CFilletCorner FilletAt(const CPoint2D& a, const CPoint2D& b, const CPoint2D& c, double r) {
  CFilletCorner corner{b, b, false, b, 0.0, 0.0};
  const CPoint2D u{a.x - b.x, a.y - b.y};
  const CPoint2D w{c.x - b.x, c.y - b.y};
  const double lengthU = std::hypot(u.x, u.y);
  const double lengthW = std::hypot(w.x, w.y);
  if (lengthU == 0.0 || lengthW == 0.0) return corner;
  double cosine = (u.x * w.x + u.y * w.y) / (lengthU * lengthW);
  if (cosine > 1.0) cosine = 1.0;
  if (cosine < -1.0) cosine = -1.0;
  const double sweep = kPi - std::acos(cosine);

  const CNormalLine first = LineThrough(a, b);
  const CNormalLine second = LineThrough(b, c);
  const double turn = (c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x);
  const double sigma = turn > 0.0 ? 1.0 : -1.0;

  CMatrix system(2);
  CMatrix rightSide(2, 1);
  CMatrix solution(2, 1);
  system.Row(0)[0] = first.a;
  system.Row(0)[1] = first.b;
  system.Row(1)[0] = second.a;
  system.Row(1)[1] = second.b;
  rightSide.Row(0)[0] = first.c + sigma * r;
  rightSide.Row(1)[0] = second.c + sigma * r;
  CFitWorkspace workspace;
  if (workspace.SolveSystem(system, rightSide, solution, false) == kSingular) return corner;
  const CPoint2D o{solution.Row(0)[0], solution.Row(1)[0]};

  const CPoint2D t1 = Foot(o, first);
  const CPoint2D t2 = Foot(o, second);
  const CPoint2D& arcStart = sigma > 0.0 ? t2 : t1;
  const CPoint2D d{arcStart.x - o.x, arcStart.y - o.y};
  double cosStart = d.x / std::hypot(d.x, d.y);
  if (cosStart > 1.0) cosStart = 1.0;
  if (cosStart < -1.0) cosStart = -1.0;
  double alpha = std::acos(cosStart);
  if (d.y > 0.0) alpha = -alpha;

  corner.sideEnd = t1;
  corner.sideStart = t2;
  corner.hasArc = true;
  corner.centre = o;
  corner.startAngle = alpha;
  corner.sweep = sweep;
  return corner;
}

}  // namespace

void CSyntheticModelSource::AppendEntityChains(CChainList& chains, CCadEntityHandler& handler, const CPoint2D* centre,
                                               std::int64_t polarity) const {
  handler.SetDensity(scale * nominalScale / pixelScaleInverse);
  if (!handler.IsValid(nominalScale) || !handler.IsUsable()) return;
  handler.Begin();
  if (!handler.NextPart()) return;
  do {
    CEdgeChain& chain = AppendNumberedChain(chains);
    StartSampleArrays(chain);
    CPoint2D p{0.0, 0.0};
    double t = 0.0;
    while (handler.NextPoint(p, t)) {
      if (centre != nullptr && polarity != kShapePolarityAny) t = OrientDirection(t, p, *centre, polarity);
      const std::int64_t count = chain.points.GetSize();
      if (count > 0 && chain.points[count - 1].x == p.x && chain.points[count - 1].y == p.y) continue;
      chain.points.Append(p);
      chain.directionCodes.Append(DirectionCode(t));
      chain.magnitudes.Append(kFullMagnitude);
    }
    const std::int64_t n = chain.points.GetSize();
    if (n == 0) {
      // A part without samples leaves no chain.
      chains.RemoveCurrent();
      continue;
    }
    chain.points.SetCapacity(n, true);
    chain.directionCodes.SetCapacity(n, true);
    chain.magnitudes.SetCapacity(n, true);
    chain.intPoints.SetSize(n);
    chain.nominalScale = nominalScale;
    for (std::int64_t i = 0; i < n; ++i) {
      CPoint2D& point = chain.points[i];
      point.x = (point.x + 0.5) * scale - 0.5;
      point.y = (point.y + 0.5) * scale - 0.5;
      chain.intPoints[i] = CChainIntPoint{RoundHalfAway(point.x), RoundHalfAway(point.y)};
    }
    chain.closed = handler.IsClosed() ? 1 : 0;
    chain.closedFixed = 1;
  } while (handler.NextPart());
}

void CSyntheticModelSource::AppendPolygonChains(const CDxfVertexArray& vertices, CChainList& chains,
                                                const CPoint2D* centre, std::int64_t polarity) const {
  const double r = cornerRadius;
  if (r == 0.0) {
    CCadPolylineHandler polygon;
    polygon.SetVertices(vertices, true);
    AppendEntityChains(chains, polygon, centre, polarity);
    return;
  }
  const std::int64_t n = vertices.GetSize();
  if (n == 0) return;
  // Side k runs along v[k] -> v[k + 1], from sideStarts[k] to sideEnds[k] (y-reversed).
  CPointArray sideStarts(n);
  CPointArray sideEnds(n);
  auto vertex = [&vertices, n](std::int64_t i) {
    const CDxfVertex& v = vertices[i % n];
    return Flipped(CPoint2D{v.x, v.y});
  };
  for (std::int64_t k = 0; k < n; ++k) {
    const CFilletCorner corner = FilletAt(vertex(k), vertex(k + 1), vertex(k + 2), r);
    sideEnds[k] = corner.sideEnd;
    sideStarts[(k + 1) % n] = corner.sideStart;
    if (!corner.hasArc) continue;
    CCadArcHandler arc;
    arc.SetArc(r, Flipped(corner.centre), corner.startAngle, corner.startAngle + corner.sweep);
    AppendEntityChains(chains, arc, centre, polarity);
  }
  for (std::int64_t k = 0; k < n; ++k) {
    CCadLineHandler side;
    side.SetLine(Flipped(sideStarts[k]), Flipped(sideEnds[k]));
    AppendEntityChains(chains, side, centre, polarity);
  }
}
