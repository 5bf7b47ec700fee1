/*
 * Fits circles to weighted edge points and turns fit error and outline coverage into scores for
 * arcs and candidates. A fit scales the points into a normalised frame, builds design rows, solves
 * for the conic and maps it back; the shape is then snapped into the record, its coverage measured
 * and the score derived. The frame, matrices and point lists are members that the next fit
 * overwrites, so one object cannot run two fits at once. SetShared has to come before refits and
 * merges, which use its pointers without a null test. The last methods set up the candidate
 * builder.
 */
#include "simpleshape/finder/shape_algorithm.h"

#include <algorithm>
#include <cmath>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"

namespace {

constexpr double kSqrtTwo = 1.4142135623730951;
// A ratio within this relative distance of 1 is a circle.
constexpr double kCircleTolerance = 0.001;
// Point lists of a refit reserve this many entries.
constexpr std::int64_t kRefitReserve = 512;
// A fit needs more points than this, over more than one segment.
constexpr std::int64_t kFewestPoints = 4;

// The tolerance is relative to the larger of |k| and 1: 1.0005 counts as a circle, 1.002 does not.
bool IsCircleRatio(double k) noexcept {
  return k == 1.0 || std::fabs(k - 1.0) <= kCircleTolerance * std::max(std::fabs(k), 1.0);
}

template <typename Visit>
void ForOwnedArcs(const CShapeCandidate& candidate, Visit visit) {
  // A candidate can refer to an arc it does not own; such arcs are skipped here, so they add
  // nothing to its fits, counts or merge points.
  for (const CShapeArcRef& ref : candidate.arcs) {
    CShapeArc& arc = ref.Get();
    if (candidate.Owns(arc)) visit(arc);
  }
}

}  // namespace

CShapeAlgorithm::CShapeAlgorithm() {
  m_normalization.Fill(0.0);
  // A design row takes six doubles, so this step holds the rows of as many points as the point
  // lists grow by.
  m_rows.SetGrowStep(6 * kRefitReserve);
  m_points.SetGrowStep(kRefitReserve);
  m_pointsB.SetGrowStep(kRefitReserve);
}

// ---- Set-up ----

void CShapeAlgorithm::SetShared(CShapeCoverage* coverage, CShapeEdgeSource* edges, double sizeFactor) noexcept {
  // The pointers are borrowed, as the destructor frees neither. The deviation factor is left alone
  // and keeps its value until SetFactors is called.
  m_coverage = coverage;
  m_edges = edges;
  m_sizeFactor = sizeFactor;
}

void CShapeAlgorithm::SetFactors(double deviationFactor, double sizeFactor) noexcept {
  m_deviationFactor = deviationFactor;
  m_sizeFactor = sizeFactor;
}

// ---- Fit machinery ----

bool CShapeAlgorithm::Normalize(const CShapePointList& points, std::int64_t first, std::int64_t last) {
  // The centroid and the mean distance ignore the weights, which enter later through the design
  // rows. Bringing the coordinates near 1 keeps the squared and linear columns of a row at similar
  // size, so the eigenvalue problem stays well conditioned.
  const std::int64_t n = last - first;
  if (n <= 0) return false;
  double mx = 0.0, my = 0.0;
  for (std::int64_t i = first; i < last; ++i) {
    mx += points[i].point->x;
    my += points[i].point->y;
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double distance = 0.0;
  for (std::int64_t i = first; i < last; ++i) {
    distance += std::hypot(points[i].point->x - mx, points[i].point->y - my);
  }
  distance /= static_cast<double>(n);
  // Points all in one place give no frame.
  if (!(distance > 0.0)) return false;
  // For the points (0,0) and (4,0) the centroid is (2,0), the mean distance 2 and s about 0.707,
  // so they map to -1.414 and +1.414 on the u axis.
  const double s = kSqrtTwo / distance;
  double* const* t = m_normalization.RowTable();
  t[0][0] = s;
  t[0][1] = 0.0;
  t[0][2] = -s * mx;
  t[1][0] = 0.0;
  t[1][1] = s;
  t[1][2] = -s * my;
  t[2][0] = 0.0;
  t[2][1] = 0.0;
  t[2][2] = 1.0;
  // This frame has one scale and no rotation, which lets DenormalizeConic take its short path.
  m_anisotropic = 0;
  return true;
}

// Uses the frame left by the last Normalize call, so that call must have covered the same points.
// The weight multiplies the whole row and so counts squared in the scatter matrix: weight 2 pulls
// like four points of weight 1.
void CShapeAlgorithm::BuildDesignRows(const CShapePointList& points, std::int64_t first, std::int64_t last,
                                      CGrowArray<double>& rows) {
  const double* const* t = m_normalization.RowTable();
  rows.SetSize(6 * (last - first), false, false);
  double* row = rows.GetData();
  for (std::int64_t i = first; i < last; ++i, row += 6) {
    const double x = points[i].point->x, y = points[i].point->y, w = points[i].weight;
    const double u = t[0][0] * x + t[0][1] * y + t[0][2];
    const double v = t[1][0] * x + t[1][1] * y + t[1][2];
    row[0] = w * u * u;
    row[1] = w * u * v;
    row[2] = w * v * v;
    row[3] = w * u;
    row[4] = w * v;
    row[5] = w;
  }
}

// Sums the products of the four-column rows into a scatter matrix. Its eigenvector with the
// smallest eigenvalue is the unit vector (e0, e1, e2, e3) with the least squared error, and the
// unit length rules out the all-zero solution.
bool CShapeAlgorithm::FitCircle(const CGrowArray<double>& rows, std::int64_t n, CVector& shape) {
  m_scatter.Fill(0.0);
  double* const* s = m_scatter.RowTable();
  for (std::int64_t i = 0; i < n; ++i) {
    const double* r = rows.GetData() + 6 * i;
    // A circle has equal u^2 and v^2 coefficients and no u v term, so the two square columns are
    // added and the mixed one is left out.
    const double row[4] = {r[0] + r[2], r[3], r[4], r[5]};
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) s[a][b] += row[a] * row[b];
    }
  }
  m_scatter.SymmetricEigen(m_eigenvalues);  // the status is not read
  int smallest = 0;
  // Magnitudes are compared because rounding can push an eigenvalue that should be 0 slightly
  // below it.
  for (int k = 1; k < 4; ++k) {
    if (std::fabs(m_eigenvalues[k]) < std::fabs(m_eigenvalues[smallest])) smallest = k;
  }
  // The solver has replaced the scatter matrix by its eigenvectors, one per column, so s no longer
  // holds the sums here.
  const double e0 = s[0][smallest], e1 = s[1][smallest], e2 = s[2][smallest], e3 = s[3][smallest];
  double* const* q = m_conic.RowTable();
  q[0][0] = e0;
  q[0][1] = 0.0;
  // The matrix is symmetric and the linear terms occur twice in it, hence the halves; ConicToShape
  // adds the pairs up again.
  q[0][2] = e1 / 2.0;
  q[1][0] = 0.0;
  q[1][1] = e0;
  q[1][2] = e2 / 2.0;
  q[2][0] = e1 / 2.0;
  q[2][1] = e2 / 2.0;
  q[2][2] = e3;
  return ConicToShape(m_conic, shape);
}

void CShapeAlgorithm::DenormalizeConic(const CMatrix& conic, CMatrix& out) {
  if (m_anisotropic != 0) {
    m_normalization.ProductInto(conic, m_product);  // T^t Q
    m_product.Multiply(m_normalization, out);       // (T^t Q) T
    return;
  }
  // Here T is [s 0 tx; 0 s ty; 0 0 1], so the product is written out and the zero terms are
  // dropped.
  const double* const* t = m_normalization.RowTable();
  const double* const* q = conic.RowTable();
  double* const* o = out.RowTable();
  const double s = t[0][0], tx = t[0][2], ty = t[1][2];
  const double s2 = s * s;
  // Rows of Q T's last column: Q00 tx + Q01 ty + Q02, and so on.
  const double r0 = q[0][0] * tx + q[0][1] * ty + q[0][2];
  const double r1 = q[1][0] * tx + q[1][1] * ty + q[1][2];
  const double r2 = q[2][0] * tx + q[2][1] * ty + q[2][2];
  // The results are written while q is still being read below, so out must not be the same matrix
  // as conic.
  o[0][0] = s2 * q[0][0];
  o[0][1] = s2 * q[0][1];
  o[1][0] = s2 * q[1][0];
  o[1][1] = s2 * q[1][1];
  o[0][2] = s * r0;
  o[1][2] = s * r1;
  o[2][0] = s * (tx * q[0][0] + ty * q[1][0] + q[2][0]);
  o[2][1] = s * (tx * q[0][1] + ty * q[1][1] + q[2][1]);
  o[2][2] = tx * r0 + ty * r1 + r2;
}

bool CShapeAlgorithm::ConicToShape(const CMatrix& conic, CVector& shape) {
  DenormalizeConic(conic, m_denormalized);
  const double* const* q = m_denormalized.RowTable();
  const double a = q[0][0], b = q[0][1] + q[1][0], c = q[1][1];
  const double d = q[0][2] + q[2][0], e = q[1][2] + q[2][1], f = q[2][2];
  // Only an ellipse has a positive discriminant here. Points on a straight line give e0 = 0 and
  // fail, and the negated test also turns away NaN.
  if (!(4.0 * a * c - b * b > 0.0)) return false;
  return EllipseFromConic(a, b, c, d, e, f, shape);
}

bool CShapeAlgorithm::EllipseFromConic(double a, double b, double c, double d, double e, double f,
                                       CVector& shape) noexcept {
  // This angle removes the x y term; a conic without one keeps angle 0.
  const double theta = b == 0.0 ? 0.0 : 0.5 * std::atan2(b, a - c);
  const double co = std::cos(theta), si = std::sin(theta);
  const double a1 = co * co * a + co * si * b + si * si * c;
  const double c1 = si * si * a - co * si * b + co * co * c;
  const double d1 = co * d + si * e;
  const double e1 = co * e - si * d;
  const double u = d1 / (2.0 * a1);
  const double v = e1 / (2.0 * c1);
  // After completing the squares, a1 (x + u)^2 + c1 (y + v)^2 = k in the turned frame. For x^2 +
  // y^2 - 2x - 4y + 1 = 0, u is -1, v is -2 and k is 4, which gives centre (1, 2) and both
  // semi-axes 2.
  const double k = (d1 * d1 * c1 - 4.0 * f * a1 * c1 + e1 * e1 * a1) / (4.0 * a1 * c1);
  // The first semi-axis comes from c1 and thus lies at right angles to theta; the second lies
  // along theta.
  const double first = k / c1, second = k / a1;
  if (first < 0.0 || second < 0.0) return false;
  const double values[5] = {-u * co + v * si, -u * si - v * co, std::sqrt(first), std::sqrt(second), theta};
  // A degenerate conic gives no finite shape: the shape stays as it was.
  for (const double value : values) {
    if (!std::isfinite(value)) return false;
  }
  if (shape.GetSize() < 6) shape.SetSize(6);
  // Element 5, the constrained flag, is not written here and remains the caller's to set.
  for (int i = 0; i < 5; ++i) shape[i] = values[i];
  return true;
}

// The order matters: the rows are built in the frame that Normalize sets, and FitCircle maps its
// conic back through that same frame.
bool CShapeAlgorithm::Fit(const CShapePointList& points, std::int64_t first, std::int64_t last, CVector& shape) {
  if (!Normalize(points, first, last)) return false;
  BuildDesignRows(points, first, last, m_rows);
  return FitCircle(m_rows, last - first, shape);
}

bool CShapeAlgorithm::FitWithResidual(const CShapePointList& points, std::int64_t first, std::int64_t last,
                                      CVector& shape, double& deviation) {
  if (!Fit(points, first, last, shape)) return false;
  // A plain circle fit is unconstrained, so SnapShape will store 0 in the record's flag. The
  // element exists because a successful fit leaves at least six.
  shape[5] = 0.0;
  ComputeResidual(points, first, last, shape, deviation);
  return true;
}

void CShapeAlgorithm::ComputeResidual(const CShapePointList& points, std::int64_t first, std::int64_t last,
                                      const CVector& shape, double& deviation) {
  const std::int64_t n = last - first;
  if (n <= 0) {
    deviation = 0.0;
    return;
  }
  double sum = 0.0;
  for (std::int64_t i = first; i < last; ++i) {
    // Measured in the original coordinates against the first semi-axis alone, with every point
    // counting equally whatever its weight.
    const double r = std::hypot(points[i].point->x - shape[0], points[i].point->y - shape[1]) - shape[2];
    sum += r * r;
  }
  deviation = std::sqrt(sum / static_cast<double>(n));
}

// ---- Snapping ----

namespace {

// The fitted shape (centre, radius, second axis, orientation, constrained) into a record whose
// orientation field the caller names: a ratio that counts as a circle makes it upright.
template <class Record>
void SnapInto(const CVector& shape, Record& record, double& orientation) noexcept {
  record.centreX = shape[0];
  record.centreY = shape[1];
  // The ratio is first over second semi-axis, so the second can be recovered as radius /
  // axisRatio, as the score formulas do.
  const double k = shape[2] / shape[3];
  if (IsCircleRatio(k)) {
    orientation = 0.0;
    record.axisRatio = 1.0;
  } else {
    orientation = shape[4];
    record.axisRatio = k;
  }
  record.radius = shape[2];
  record.constrained = shape[5] > 0.0 ? 1 : 0;
}

}  // namespace

void CShapeAlgorithm::SnapShape(const CVector& shape, CShapeArc& arc) noexcept { SnapInto(shape, arc, arc.orientation); }

void CShapeAlgorithm::SnapShape(const CVector& shape, CShapeCandidate& candidate) noexcept {
  SnapInto(shape, candidate, candidate.angle);
}

// ---- Scores ----

double CShapeAlgorithm::SizeScore(double deviation, double radius, double ratio) const noexcept {
  // The term (0.5 / ratio + 0.5) * radius is the mean semi-axis. With size factor 1, radius 40,
  // ratio 1 and deviation 1 the score is 1 - 4 / 20 = 0.8; it reaches 0 at deviation 5 and is held
  // there beyond it.
  return std::max(0.0, 1.0 - 4.0 * deviation / ((0.5 / ratio + 0.5) * radius * (0.4 * m_sizeFactor + 0.1)));
}

double CShapeAlgorithm::WeightedSizeScore(double coverage, double radius, double ratio,
                                          double deviation) const noexcept {
  // With the initial deviation factor 0.25 the 4 cancels out: coverage 0.9, radius 40, ratio 1,
  // size factor 1 and deviation 1 give 0.9 * 0.95 = 0.855.
  return coverage * std::max(0.0, 1.0 - 4.0 * deviation * m_deviationFactor /
                                            ((0.5 / ratio + 0.5) * radius * (0.4 * m_sizeFactor + 0.1)));
}

// The measure must run first, as the rank reads the arc's coverage. An arc that cannot be measured
// is reset, not merely ranked low.
void CShapeAlgorithm::RankArc(CShapeArc& arc) {
  if (!CShapeCoverage::MeasureArc(arc, CShapePoint{arc.centreX, arc.centreY}, arc.axisRatio, arc.orientation)) {
    arc.Reset();
    return;
  }
  arc.rank = WeightedSizeScore(arc.coverage, arc.radius, arc.axisRatio, arc.fitDeviation);
}

// The returned reference is to a shared member, so its values last until the next refit clears
// them.
CVector& CShapeAlgorithm::ClearedFitShape() {
  m_fitShape.SetSize(6);
  for (std::int64_t i = 0; i < 6; ++i) m_fitShape[i] = 0.0;
  return m_fitShape;
}

bool CShapeAlgorithm::RefitArc(CShapeArc& arc) {
  // A fitted arc that has lost no segment keeps its shape; coverage and rank are renewed, so
  // changed score factors take effect without a new fit.
  if (arc.fitted != 0 && !arc.HasRemovedSegment()) {
    CShapeCoverage::MeasureArc(arc, CShapePoint{arc.centreX, arc.centreY}, arc.axisRatio, arc.orientation);
    arc.rank = WeightedSizeScore(arc.coverage, arc.radius, arc.axisRatio, arc.fitDeviation);
    return true;
  }
  arc.DropRemovedSegments();
  m_points.SetSize(0, true, false);
  m_points.Reserve(kRefitReserve);
  const std::int64_t segments = m_edges->CollectArcPoints(arc, m_points);
  const std::int64_t n = m_points.GetSize();
  bool fitted = false;
  // At least five points from two or more segments are needed; anything less falls through to the
  // reset below.
  if (n > kFewestPoints && segments > 1) {
    CVector& shape = ClearedFitShape();
    fitted = FitWithResidual(m_points, 0, n, shape, arc.fitDeviation);
    if (fitted) {
      SnapShape(shape, arc);
      arc.fitted = 1;
    }
  }
  if (fitted &&
      CShapeCoverage::MeasureArc(arc, CShapePoint{arc.centreX, arc.centreY}, arc.axisRatio, arc.orientation)) {
    arc.fitted = 1;
    arc.rank = WeightedSizeScore(arc.coverage, arc.radius, arc.axisRatio, arc.fitDeviation);
    return true;
  }
  // Failure destroys the arc's contents, so a caller that gets false must not go on using its old
  // shape.
  arc.Reset();
  return false;
}

// Refits owned arcs that have no shape yet, which may reset some of them, and then counts those
// that are fitted.
bool CShapeAlgorithm::ResolveFromArcs(CShapeCandidate& c) {
  std::int64_t count = 0;
  CShapeArc* single = nullptr;
  ForOwnedArcs(c, [&](CShapeArc& arc) {
    if (arc.fitted != 0 || RefitArc(arc)) {
      ++count;
      single = &arc;
    }
  });
  if (count == 0) return false;
  // With several fitted arcs the answer is true but the candidate is left unfilled: no single arc
  // speaks for it, and FitCandidate has to fit their points together.
  if (count > 1) return true;
  c.centreX = single->centreX;
  c.centreY = single->centreY;
  c.radius = single->radius;
  c.axisRatio = single->axisRatio;
  c.angle = single->orientation;
  c.fitResidual = single->fitDeviation;
  c.coverage = single->coverage;
  c.polaritySign = single->polaritySign;
  c.constrained = single->constrained;
  c.score = single->rank;
  c.overlap = 0.0;
  // Marks the copied values as valid, so that a later FitCandidate can rescore them instead of
  // fitting again.
  c.settled = 1;
  return true;
}

// A done candidate is current even if it has lost segments. Otherwise a constrained refit forces
// new work only on a constrained candidate while m_limitsOn is 0; a removed segment forces it in
// any case.
int CShapeAlgorithm::IsCandidateCurrent(const CShapeCandidate& c, bool constrainedRefit) const noexcept {
  if (c.done != 0) return 1;
  if (c.settled != 0 && (!constrainedRefit || m_limitsOn != 0 || c.constrained == 0)) {
    return c.HasRemovedSegment() ? 0 : 1;
  }
  return 0;
}

// Leaves a done candidate alone, rescores a current one and fits the rest from the points of owned
// arcs and loose segments together.
void CShapeAlgorithm::FitCandidate(CShapeCandidate& c, bool constrainedRefit) {
  if (c.done != 0) return;
  if (c.settled != 0 && IsCandidateCurrent(c, constrainedRefit) != 0) {
    RescoreCandidate(c);
    return;
  }
  m_points.SetSize(0, true, false);
  m_points.Reserve(kRefitReserve);
  // Counts contributing segments, not points, since several points on one segment are not enough
  // for a circle.
  std::int64_t count = 0;
  ForOwnedArcs(c, [&](CShapeArc& arc) { count += m_edges->CollectArcPoints(arc, m_points); });
  c.DropRemovedLooseSegments();
  for (const CShapeSegmentRef& ref : c.looseSegments) {
    m_edges->CollectSegmentPoints(ref.Get(), m_points);
    ++count;
  }
  const std::int64_t n = m_points.GetSize();
  if (n > kFewestPoints && count > 1) {
    CVector& shape = ClearedFitShape();
    if (FitWithResidual(m_points, 0, n, shape, c.fitResidual)) {
      SnapShape(shape, c);
      // The coverage has to be measured on the snapped shape before the score, which multiplies by
      // it.
      if (m_coverage->MeasureCandidate(c)) {
        c.score = c.coverage * std::max(0.0, 1.0 - 4.0 * c.fitResidual * m_deviationFactor /
                                                      ((0.4 * m_sizeFactor + 0.1) * (0.5 / c.axisRatio + 0.5) *
                                                       c.radius));
        c.settled = 1;
        return;
      }
    }
  }
  // Too few points, a failed fit and a failed measure all end here, so callers must expect the
  // candidate to come back released.
  c.Release();
}

void CShapeAlgorithm::RescoreCandidate(CShapeCandidate& c) {
  m_coverage->MeasureCandidate(c);  // the score uses the coverage it leaves
  c.score = c.coverage * std::max(0.0, 1.0 - 4.0 * c.fitResidual * m_deviationFactor /
                                                ((0.5 / c.axisRatio + 0.5) * c.radius * (0.4 * m_sizeFactor + 0.1)));
}

// ---- Merging ----

void CShapeAlgorithm::AppendMergePoints(const CShapeCandidate& candidate, CShapePointList& list) const {
  // Each kept segment gives half its length to either end and its full length to its middle point,
  // and joined segments share a vertex. Lengths 10 and 6 in a row give the weights 5, 10, 8, 6 and
  // 3. The list holds pointers to the points, so the segments must outlive its use.
  ForOwnedArcs(candidate, [&](CShapeArc& arc) {
    const CShapePoint* pending = nullptr;
    double pendingWeight = 0.0;
    for (const CShapeSegmentRef& ref : arc.segments) {
      const CShapeSegment& s = ref.Get();
      if (s.removed != 0) {
        // A removed segment breaks the chain: the open vertex is closed with the weight it has,
        // and the next kept segment begins at its own start.
        if (pending != nullptr) list.Append(CShapePointRef{pending, pendingWeight});
        pending = nullptr;
        pendingWeight = 0.0;
        continue;
      }
      const double half = s.length / 2.0;
      if (pending == nullptr) pending = &s.start;
      list.Append(CShapePointRef{pending, pendingWeight + half});
      list.Append(CShapePointRef{&m_edges->MidPoint(s.chain, s.startPoint, s.endPoint), s.length});
      pending = &s.end;
      pendingWeight = half;
    }
    if (pending != nullptr) list.Append(CShapePointRef{pending, pendingWeight});
  });
}

bool CShapeAlgorithm::FitMergedCandidates(const CShapeCandidate& a, const CShapeCandidate* b, CVector& shape,
                                          double& coverageA, double& coverageB, double& deviationA,
                                          double& deviationB) {
  // An unbroken arc of n segments yields 2n + 1 points, so twice the count plus a margin covers
  // the usual case.
  const std::int64_t reserve =
      2 * (CountActiveSegments(a) + (b != nullptr ? CountActiveSegments(*b) : 0) + 2);
  m_points.SetSize(0, true, false);
  m_points.Reserve(reserve);
  m_pointsB.SetSize(0, true, false);
  m_pointsB.Reserve(reserve);
  AppendMergePoints(a, m_points);
  // Marks where a's points end in the joint list, so that the residuals can be taken apart again
  // after the common fit.
  const std::int64_t fromA = m_points.GetSize();
  if (fromA == 0) return false;
  if (b != nullptr) {
    AppendMergePoints(*b, m_pointsB);
    if (m_pointsB.GetSize() == 0) return false;
    for (const CShapePointRef& p : m_pointsB) m_points.Append(p);
  }
  if (shape.GetSize() < 6) shape.SetSize(6);
  // Fit is called rather than FitWithResidual because the error is wanted for each candidate
  // separately, not over the joint list.
  if (!Fit(m_points, 0, m_points.GetSize(), shape)) return false;
  const bool mergeable = m_coverage->CandidatesMergeable(a, b, shape, coverageA, coverageB);
  if (mergeable) {
    ComputeResidual(m_points, 0, fromA, shape, deviationA);
    // Without b this range is empty and the deviation becomes 0. When the two are not mergeable,
    // neither deviation is written.
    ComputeResidual(m_points, fromA, m_points.GetSize(), shape, deviationB);
  }
  return mergeable;
}

// ---- Other ----

std::int64_t CShapeAlgorithm::CountActiveSegments(const CShapeCandidate& candidate) noexcept {
  std::int64_t count = 0;
  ForOwnedArcs(candidate, [&](CShapeArc& arc) {
    for (const CShapeSegmentRef& ref : arc.segments) count += ref.Get().removed == 0 ? 1 : 0;
  });
  return count;
}

void CShapeAlgorithm::ResizeSquare(CMatrix& matrix, std::int64_t n, bool zero) {
  matrix.Resize(n, n, !zero);
  if (zero) matrix.Fill(0.0);
}

// A negative answer puts a first. Each record must hold at least three doubles, and equal third
// values compare as 0, whatever the other values are.
int CShapeAlgorithm::CompareByThirdDescending(const double* a, const double* b) noexcept {
  if (a[2] > b[2]) return -1;
  if (a[2] < b[2]) return 1;
  return 0;
}

// ---- Candidate builder set-up ----

void CShapeCandidateBuilder::Init(CShapeCoverage* coverageCalculator, CShapeAlgorithm* fitting,
                                  CShapeDeadline* deadlineBlock) noexcept {
  // Dropping both flags makes earlier model and range values count as unset, though the numbers
  // themselves remain. The three pointers are borrowed, not owned.
  modelSet = 0;
  rangeSet = 0;
  coverage = coverageCalculator;
  algorithm = fitting;
  deadline = deadlineBlock;
}

void CShapeCandidateBuilder::Clear() noexcept {
  // The pointers stay, so the builder can take a new model and range without another Init.
  modelSet = 0;
  rangeSet = 0;
}

void CShapeCandidateBuilder::SetRange(double factor, double requirement) noexcept {
  toleranceFactor = factor;
  coverageRequirement = requirement;
  rangeSet = 1;
}
