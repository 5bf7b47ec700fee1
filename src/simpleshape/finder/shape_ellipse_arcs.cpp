/*
 * Each arc is turned into a list of weighted vertices, an ellipse is fitted to a range of that
 * list, and the range is either kept whole or cut at its outliers and fitted again recursively.
 * One workspace serves the whole pass: its vertex and middle lists stay fixed for one arc, while
 * the shape, deviations and pairs are overwritten by each fit. Accepted pieces gather in a
 * separate list and join the caller's arcs only after the recursion ends, if their coverage and
 * length pass.
 */
#include "simpleshape/finder/shape_ellipse_arcs.h"

#include <algorithm>
#include <cmath>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_ellipse_fit.h"

namespace {

// The lists reserve room for arcs of this many segments.
constexpr std::int64_t kReserve = 256;
// The outlier threshold: this many times the deviation just past half the weight ...
constexpr double kMedianFactor = 3.0;
// ... and at least this share of the sum of the semi-axes, times the size factor.
constexpr double kSizeShare = 0.25 * 0.5;
// A best run this long is widened away from the worst outlier.
constexpr std::int64_t kWideRun = 6;

// The radial deviation of a point from an ellipse of semi-axes a >= b (e2 = 1 - b^2/a^2) and the
// ellipse's radius in its direction.
struct CRadialDeviation {
  double distance;
  double radius;
};

// Measured along the ray from the centre, not perpendicular to the curve. With a = 5 and b = 3, e2
// is 0.64; on the major axis the cosine is 1 and the radius 3 / 0.6 = 5, so a point 7 from the
// centre deviates by 2.
CRadialDeviation Deviation(const CShapePoint& p, double cx, double cy, double b, double e2, double theta) noexcept {
  const double x = p.x - cx, y = p.y - cy;
  const double c = std::cos(std::atan2(y, x) - theta);
  const double rho = b / std::sqrt(1.0 - e2 * c * c);
  return CRadialDeviation{std::fabs(std::hypot(x, y) - rho), rho};
}

bool IsCircleRatio(double ratio) noexcept {
  return ratio == 1.0 || std::fabs(ratio - 1.0) <= 0.001 * std::max(ratio, 1.0);
}

bool MeasureOwnEllipse(CShapeArc& arc) noexcept {
  return CShapeCoverage::MeasureArc(arc, CShapePoint{arc.centreX, arc.centreY}, arc.axisRatio, arc.orientation);
}

}  // namespace

// An arc of n segments has n + 1 vertices, hence the extra place in the vertex-sized lists.
CShapeSplitWorkspace::CShapeSplitWorkspace() : shape(6, 0.0) {
  vertices.Reserve(kReserve + 1);
  middles.Reserve(kReserve);
  deviations.Reserve(kReserve + 1);
  pairs.Reserve(kReserve + 1);
  pieces.SetGrowStep(16);
  pieces.SetGrowMultiplier(2);
}

void BuildSplitLists(const CShapeArc& arc, const CShapeEdgeSource* edges, CShapeSplitWorkspace& workspace) {
  CGrowArray<CShapePointRef>& vertices = workspace.vertices;
  CGrowArray<CShapePointRef>& middles = workspace.middles;
  vertices.SetSize(0, true, false);
  middles.SetSize(0, true, false);
  const std::int64_t n = arc.segments.GetSize();
  if (n == 0) return;
  // Every segment counts here, removed or not.
  double previous = 0.0;
  for (std::int64_t k = 0; k < n; ++k) {
    const CShapeSegment& segment = arc.segments[k].Get();
    // The references point into the arc's segments, so those must stay in place while the lists
    // are in use. Segment lengths 4 and 6 give vertex weights 2, 5 and 3, which sum to the arc's
    // length of 10.
    vertices.Append(CShapePointRef{&segment.start, (previous + segment.length) / 2.0});
    previous = segment.length;
    if (edges != nullptr) {
      middles.Append(CShapePointRef{&edges->MidPoint(segment.chain, segment.startPoint, segment.endPoint),
                                    segment.length});
    }
  }
  vertices.Append(CShapePointRef{&arc.segments[n - 1].Get().end, previous / 2.0});
}

bool FitAndSplitArc(CShapeEllipseAlgorithm& algorithm, CShapeArc& arc, std::int64_t first, std::int64_t end,
                    CShapeArcArray& output, CShapeSplitWorkspace& workspace) {
  const std::int64_t n = end - first;
  // 1-2. Fit the range.
  CVector& shape = workspace.shape;
  // Too short a range and a failed fit end alike: the arc is reset and nothing is appended.
  if (n < 3 || !algorithm.Fit(workspace.vertices, first, end, shape, false)) {
    arc.Reset();
    return false;
  }
  const double cx = shape[0], cy = shape[1], a = shape[2], b = shape[3], theta = shape[4];
  const double e2 = (a * a - b * b) / (a * a);

  // 3. Deviations in vertex order, and (deviation, weight) pairs.
  arc.fitDeviation = 0.0;
  arc.further = 0.0;
  double total = 0.0;
  workspace.deviations.SetSize(n, false, false);
  workspace.pairs.SetSize(n, false, false);
  double* deviations = workspace.deviations.GetData();
  CShapeDeviationPair* sorted = workspace.pairs.GetData();
  for (std::int64_t i = first; i < end; ++i) {
    const CShapePointRef& vertex = workspace.vertices[i];
    const CRadialDeviation d = Deviation(*vertex.point, cx, cy, b, e2, theta);
    arc.fitDeviation += d.distance * d.distance * vertex.weight;
    arc.further += d.distance / d.radius * vertex.weight;
    total += vertex.weight;
    deviations[i - first] = d.distance;
    sorted[i - first] = CShapeDeviationPair{d.distance, vertex.weight};
  }

  // 4. The threshold from the weighted median.
  std::sort(sorted, sorted + n, [](const CShapeDeviationPair& x, const CShapeDeviationPair& y) {
    return CompareDoublesRising(x.deviation, y.deviation) < 0;
  });
  // Weights 1, 2, 2, 1 in rising order of deviation total 6; the running sum reaches 3 at the
  // second pair, so k stops at 2 and the third deviation sets the threshold.
  std::int64_t k = 0;
  double running = 0.0;
  while (k < n) {
    running += sorted[k].weight;
    ++k;
    if (running >= total / 2.0) break;
  }
  // When half the weight is reached only at the last or last but one pair, -1 marks that there is
  // no threshold, and the range is kept whole.
  double threshold = k < n - 1 ? kMedianFactor * sorted[k].deviation : -1.0;

  // 5-8. The best run of good vertices and the worst outlier.
  std::int64_t s = first, e = end;
  if (n != 3 && threshold != -1.0) {
    // The floor keeps a close fit from being cut over tiny deviations: semi-axes summing to 80
    // with a size factor of 0.1 give at least 1.0, even if the median rule gives 0.3.
    threshold = std::max(threshold, (a + b) * algorithm.SizeFactor() * kSizeShare);
    std::int64_t bestStart = end, bestEnd = end, bestLength = 0;
    std::int64_t runStart = first;
    std::int64_t worst = -1;
    double worstDeviation = 0.0;
    for (std::int64_t i = first; i < end; ++i) {
      const double d = deviations[i - first];
      if (d < threshold) continue;
      if (worst < 0 || d > worstDeviation) {
        worst = i;
        worstDeviation = d;
      }
      // A run needs three vertices, the least a fit accepts, and on a tie the earlier run wins.
      // Good runs of 3 and 4 vertices around one outlier select the second; without a long enough
      // run, s stays at end and the arc is reset.
      const std::int64_t length = i - runStart;
      if (length > 2 && length > bestLength) {
        bestStart = runStart;
        bestEnd = i;
        bestLength = length;
      }
      runStart = i + 1;
    }
    const std::int64_t trailing = end - runStart;
    if (trailing > 2 && trailing > bestLength) {
      bestStart = runStart;
      bestEnd = end;
      bestLength = trailing;
    }
    s = bestStart;
    e = bestEnd;
    // The widened range may take in lesser outliers, which the next fit judges again. It gives up
    // one vertex next to the run's inner border: with 20 vertices and one outlier at 5, the run
    // [6, 20) becomes [7, 20). The worst outlier stays outside, so the range shrinks and the
    // recursion ends.
    if (bestLength >= kWideRun && worst >= 0) {
      if (worst < bestStart) {
        s = bestStart + 1;
        e = end;
      } else {
        s = first;
        e = bestEnd - 1;
      }
    }
  }

  // 9. Keep, reset or cut.
  if (s == end) {
    arc.Reset();
    return false;
  }
  if (s != first || e != end) {
    CShapeArc head, middle, tail;
    arc.Split(s - first, e - first - 1, head, middle, tail);
    // The recursive calls use indices into the same vertex list, so it must not be rebuilt here.
    // They do overwrite the deviations and the shape, so only s and e are relied on from this
    // point. A false result may still have appended smaller pieces.
    if (FitAndSplitArc(algorithm, middle, s, e, output, workspace)) output.Append(middle);
    if (head.segments.GetSize() != 0 && FitAndSplitArc(algorithm, head, first, s, output, workspace)) {
      output.Append(head);
    }
    if (tail.segments.GetSize() != 0 && FitAndSplitArc(algorithm, tail, e, end, output, workspace)) {
      output.Append(tail);
    }
    return false;
  }

  // 10. Keep whole: the ellipse, then the deviations of the middle points joined in.
  arc.centreX = cx;
  arc.centreY = cy;
  const double ratio = a / b;
  // A nearly round ellipse has no meaningful major axis direction, so a ratio such as 1.0005 is
  // stored as an exact circle with orientation 0.
  if (IsCircleRatio(ratio)) {
    arc.axisRatio = 1.0;
    arc.orientation = 0.0;
  } else {
    arc.axisRatio = ratio;
    arc.orientation = theta;
  }
  arc.radius = a;
  // Middle i lies between vertices i and i + 1, so the range has one middle fewer than vertices.
  // Without an edge source the list is empty and the vertices alone give the deviations.
  if (first < end - 1 && workspace.middles.GetSize() >= end - 1) {
    for (std::int64_t i = first; i < end - 1; ++i) {
      const CShapePointRef& middlePoint = workspace.middles[i];
      const CRadialDeviation d = Deviation(*middlePoint.point, cx, cy, b, e2, theta);
      arc.fitDeviation += d.distance * d.distance * middlePoint.weight;
      arc.further += d.distance / d.radius * middlePoint.weight;
      total += middlePoint.weight;
    }
  }
  // Up to here both fields hold weighted sums; dividing by the joint weight of vertices and
  // middles gives the mean relative deviation and the root mean square deviation.
  arc.further /= total;
  arc.fitDeviation = std::sqrt(arc.fitDeviation / total);
  return true;
}

void SplitEllipseArcs(CShapeEllipseAlgorithm& algorithm, CShapeArcArray& arcs, double lengthMin, double lengthMax) {
  CShapeSplitWorkspace workspace;
  SplitEllipseArcs(algorithm, arcs, lengthMin, lengthMax, workspace);
}

void SplitEllipseArcs(CShapeEllipseAlgorithm& algorithm, CShapeArcArray& arcs, double lengthMin, double lengthMax,
                      CShapeSplitWorkspace& workspace) {
  const std::int64_t count = arcs.GetSize();
  CShapeArcArray& pieces = workspace.pieces;
  // The count is taken beforehand, so pieces appended below, already fitted and measured, are not
  // split again.
  for (std::int64_t index = 0; index < count; ++index) {
    CShapeArc& arc = arcs[index];
    const double length = arc.TotalLength();
    if (length <= lengthMin) {
      arc.Reset();
      continue;
    }
    BuildSplitLists(arc, algorithm.EdgeSource(), workspace);
    pieces.SetSize(0, true, false);
    if (!FitAndSplitArc(algorithm, arc, 0, workspace.vertices.GetSize(), pieces, workspace)) {
      // The arc may move when the list grows: it is not touched again.
      for (CShapeArc& piece : pieces) {
        const double pieceLength = piece.TotalLength();
        // The measurement must come first, since the rank is taken from the coverage it leaves in
        // the piece.
        if (MeasureOwnEllipse(piece) && lengthMin <= pieceLength && pieceLength <= lengthMax) {
          piece.rank = piece.coverage;
          arcs.Append(piece);
        } else {
          piece.Reset();
        }
      }
      pieces.SetSize(0, true, false);
      continue;
    }
    // An arc that survives whole with a rank of zero or less keeps its fitted ellipse but skips
    // the coverage measurement and the upper length limit.
    if (arc.rank > 0.0) {
      if (length < lengthMax && MeasureOwnEllipse(arc)) {
        arc.rank = arc.coverage;
      } else {
        arc.Reset();
      }
    }
  }
}
