/*
 * Fits a scale, a rotation and a translation to paired data in least squares. The point-to-point
 * fit works in closed form on centred sums. The other two add each pair into NormalSums, eliminate
 * the translation in ReducedSystem, solve a 2 × 2 system for (α, γ) and recover the translation
 * from the same sums. That order is fixed: det must be set and tested before Reduce divides by it,
 * and DetH tested before SolveH. When the anisotropic optimum breaks the limits, ConstrainedSearch
 * compares candidates on the boundary, with IsScaleAngleInRange admitting those on circles and
 * rays.
 */
#include "numerics/similarity_fit.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Angle offsets are brought into [0, 2π] one turn at a time; beyond this many turns (or for an
// infinite angle) the remainder is taken at once so that the reduction always ends.
constexpr int kMaxTurnSteps = 1024;

void WriteMatrix(CMatrix* matrix, double alpha, double gamma, double tx, double ty) {
  if (matrix == nullptr) return;
  matrix->Resize(3, 3, false);
  double* r0 = matrix->Row(0);
  double* r1 = matrix->Row(1);
  double* r2 = matrix->Row(2);
  r0[0] = alpha;
  r0[1] = gamma;
  r0[2] = tx;
  r1[0] = -gamma;
  r1[1] = alpha;
  r1[2] = ty;
  r2[0] = 0.0;
  r2[1] = 0.0;
  r2[2] = 1.0;
}

// The normal equations of a cost sum over pairs of (T(p) - q)ᵀ·M·(T(p) - q) in the unknowns
// (α, γ, tx, ty), with T(p) = α·p + γ·J·p + t and J·p = (y, -x). For a pair the caller gives M,
// p, the vector M·q and the scalar qᵀ·M·q.
struct NormalSums {
  double m11 = 0.0, m12 = 0.0, m22 = 0.0;  // ΣM
  double mp1 = 0.0, mp2 = 0.0;             // ΣM·p
  double mjp1 = 0.0, mjp2 = 0.0;           // ΣM·J·p
  double mq1 = 0.0, mq2 = 0.0;             // ΣM·q
  double pmp = 0.0, jpmp = 0.0, jpmjp = 0.0;  // Σpᵀ·M·p, Σ(Jp)ᵀ·M·p, Σ(Jp)ᵀ·M·(Jp)
  double pmq = 0.0, jpmq = 0.0;               // Σpᵀ·M·q, Σ(Jp)ᵀ·M·q
  double qmq = 0.0;                           // Σqᵀ·M·q

  void Add(double a11, double a12, double a22, const CPoint2D& p, double r1, double r2, double rr) {
    const double jx = p.y;
    const double jy = -p.x;
    const double mpx = a11 * p.x + a12 * p.y;
    const double mpy = a12 * p.x + a22 * p.y;
    const double mjpx = a11 * jx + a12 * jy;
    const double mjpy = a12 * jx + a22 * jy;
    m11 += a11;
    m12 += a12;
    m22 += a22;
    mp1 += mpx;
    mp2 += mpy;
    mjp1 += mjpx;
    mjp2 += mjpy;
    mq1 += r1;
    mq2 += r2;
    pmp += p.x * mpx + p.y * mpy;
    jpmp += jx * mpx + jy * mpy;
    jpmjp += jx * mjpx + jy * mjpy;
    pmq += p.x * r1 + p.y * r2;
    jpmq += jx * r1 + jy * r2;
    qmq += rr;
  }
};

// The 2 × 2 system in u = (α, γ) left when the translation is eliminated: the cost of u is
// uᵀ·H·u - 2·gᵀ·u + c0.
struct ReducedSystem {
  double det = 0.0;  // of ΣM
  double h11 = 0.0, h12 = 0.0, h22 = 0.0;
  double g1 = 0.0, g2 = 0.0;
  double c0 = 0.0;
  double mqInvMq = 0.0;  // (ΣM·q)ᵀ·(ΣM)⁻¹·(ΣM·q)

  // xᵀ·(ΣM)⁻¹·y.
  double InverseForm(const NormalSums& s, double x1, double x2, double y1, double y2) const {
    // Multiplies by the adjugate of the symmetric ΣM and divides once by det, which must already
    // be set and non-zero.
    return (x1 * (s.m22 * y1 - s.m12 * y2) + x2 * (s.m11 * y2 - s.m12 * y1)) / det;
  }

  void Reduce(const NormalSums& s) {
    h11 = s.pmp - InverseForm(s, s.mp1, s.mp2, s.mp1, s.mp2);
    h12 = s.jpmp - InverseForm(s, s.mp1, s.mp2, s.mjp1, s.mjp2);
    h22 = s.jpmjp - InverseForm(s, s.mjp1, s.mjp2, s.mjp1, s.mjp2);
    g1 = s.pmq - InverseForm(s, s.mp1, s.mp2, s.mq1, s.mq2);
    g2 = s.jpmq - InverseForm(s, s.mjp1, s.mjp2, s.mq1, s.mq2);
    mqInvMq = InverseForm(s, s.mq1, s.mq2, s.mq1, s.mq2);
    c0 = s.qmq - mqInvMq;
  }

  double DetH() const { return h11 * h22 - h12 * h12; }

  // H⁻¹·(x1, x2).
  void SolveH(double x1, double x2, double& u1, double& u2) const {
    const double d = DetH();
    u1 = (h22 * x1 - h12 * x2) / d;
    u2 = (h11 * x2 - h12 * x1) / d;
  }

  // The translation for the final (α, γ): (ΣM)⁻¹·(ΣM·q - α·ΣM·p - γ·ΣM·J·p).
  void Translation(const NormalSums& s, double alpha, double gamma, double& tx, double& ty) const {
    // The translation is solved for whatever α and γ are passed in, so it is also the best one for
    // a constrained pose.
    const double r1 = s.mq1 - alpha * s.mp1 - gamma * s.mjp1;
    const double r2 = s.mq2 - alpha * s.mp2 - gamma * s.mjp2;
    tx = (s.m22 * r1 - s.m12 * r2) / det;
    ty = (s.m11 * r2 - s.m12 * r1) / det;
  }
};

// The constrained search of FitSimilarityAnisotropic over the boundary of the annular sector.
struct ConstrainedSearch {
  // Held by reference, so the system must outlive the search and already be reduced.
  const ReducedSystem& sys;
  double smin, smax, a0, a1;
  double uncAlpha, uncGamma;  // the unconstrained solution
  double lambda1 = 0.0, lambda2 = 0.0;
  CPoint2D e1{1.0, 0.0}, e2{0.0, 1.0};
  double g1 = 0.0, g2 = 0.0;  // g along e1 and e2
  double best;
  double scale, theta;

  ConstrainedSearch(const ReducedSystem& system, double sMin, double sMax, double aMin,
                    double aMax, double alpha, double gamma, double start, double s0, double t0)
      : sys(system), smin(sMin), smax(sMax), a0(aMin), a1(aMax), uncAlpha(alpha),
        uncGamma(gamma), best(start), scale(s0), theta(t0) {}

  // Finds the eigenvalues λ1 >= λ2 of H with orthonormal eigenvectors. For h11 = h22 = 2 and h12 =
  // 1 the trace is 4 and the determinant 3, so root = 2, λ1 = 3, λ2 = 1 and e2 is along (-1, 1).
  void Decompose() {
    const double h11 = sys.h11, h12 = sys.h12, h22 = sys.h22;
    // A negligible h12 needs its own branches: with h12 = 0 and h11 >= h22, both vx and vy would
    // be 0 and the normalisation would divide 0 by 0.
    if (std::fabs(h12) >= 1e-16) {
      const double trace = h11 + h22;
      double disc = trace * trace - 4.0 * sys.DetH();
      if (disc < 0.0) disc = 0.0;  // rounding of a nearly double eigenvalue
      const double root = std::sqrt(disc);
      lambda1 = (trace + root) / 2.0;
      lambda2 = (trace - root) / 2.0;
      const double vx = h11 - lambda1;
      const double vy = h12;
      const double norm = std::sqrt(vx * vx + vy * vy);
      e2 = CPoint2D{vx / norm, vy / norm};
      e1 = CPoint2D{-vy / norm, vx / norm};
    } else if (h11 >= h22) {
      lambda1 = h11;
      lambda2 = h22;
      e1 = CPoint2D{1.0, 0.0};
      e2 = CPoint2D{0.0, 1.0};
    } else {
      lambda1 = h22;
      lambda2 = h11;
      e1 = CPoint2D{0.0, 1.0};
      e2 = CPoint2D{1.0, 0.0};
    }
    g1 = e1.x * sys.g1 + e1.y * sys.g2;
    g2 = e2.x * sys.g1 + e2.y * sys.g2;
  }

  // (λ1 - μ)²·(λ2 - μ)² times the secular function |u(μ)|² - r².
  double Secular(double mu, double r) const {
    const double d1 = lambda1 - mu;
    const double d2 = lambda2 - mu;
    // Clearing the denominators removes the poles at λ1 and λ2 and keeps the sign of |u(μ)|² - r²
    // elsewhere.
    return d2 * d2 * g1 * g1 + d1 * d1 * g2 * g2 - d1 * d1 * d2 * d2 * r * r;
  }

  // The minimiser on the circle |u| = r: u = (H - μI)⁻¹·g with μ below λ2. Returns whether the
  // candidate is admissible.
  bool CircleCandidate(double r) {
    // Start where |u(μ)| >= r, moving halfway towards λ2 from 0. A halving that no longer
    // changes μ lands on λ2 itself; the bound only ends the loop for non-finite values.
    double mu = 0.0;
    // Below λ2 the function |u(μ)|² - r² rises and is convex, so Newton steps begun where it is
    // positive descend to the root without crossing λ2. With λ2 = 1 the trial values are 0, 0.5,
    // 0.75 and so on.
    for (int steps = 0; steps < 4096 && !(Secular(mu, r) > 0.0) && mu != lambda2; ++steps) {
      const double next = mu + 0.5 * (lambda2 - mu);
      mu = next == mu ? lambda2 : next;
    }
    for (int step = 0; step < 20; ++step) {
      if (mu == lambda2) break;
      const double d1 = lambda1 - mu;
      const double d2 = lambda2 - mu;
      const double phi = g1 * g1 / (d1 * d1) + g2 * g2 / (d2 * d2) - r * r;
      if (std::fabs(phi) <= 1e-10) break;
      // This is the Newton step for phi, with its value and derivative both multiplied out by
      // powers of d1 and d2.
      mu += -Secular(mu, r) * d1 * d2 / (2.0 * (d2 * d2 * d2 * g1 * g1 + d1 * d1 * d1 * g2 * g2));
    }
    const double c1 = g1 / (lambda1 - mu);
    // At μ = λ2 the divisor is zero, so the e2 part is taken as 0.
    const double c2 = mu == lambda2 ? 0.0 : g2 / (lambda2 - mu);
    const double alpha = c1 * e1.x + c2 * e2.x;
    const double gamma = c1 * e1.y + c2 * e2.y;
    const double angle = std::atan2(-gamma, alpha);
    if (!IsScaleAngleInRange(r, angle, smin, smax, a0, a1)) return false;
    // From (H - μI)·u = g follows uᵀ·H·u = gᵀ·u + μ·r², which shortens the cost to this form.
    const double cost = sys.c0 - (sys.g1 * alpha + sys.g2 * gamma) + mu * r * r;
    if (cost < best) {
      scale = r;
      theta = angle;
      best = cost;
    }
    // The result reports admissibility, not improvement: a costlier candidate still returns true
    // and so can keep Run from trying a corner.
    return true;
  }

  // The minimiser on the line through the ray of angle a. Returns whether it is admissible.
  bool RayCandidate(double a) {
    const double m1 = std::sin(a);
    const double m2 = std::cos(a);
    double v1 = 0.0, v2 = 0.0;
    sys.SolveH(m1, m2, v1, v2);
    const double k = (m1 * uncAlpha + m2 * uncGamma) / (m1 * v1 + m2 * v2);
    const double alpha = uncAlpha - k * v1;
    const double gamma = uncGamma - k * v2;
    const double s = std::sqrt(alpha * alpha + gamma * gamma);
    if (!IsScaleAngleInRange(s, a, smin, smax, a0, a1)) return false;
    // On the line uᵀ·H·u equals gᵀ·u, since the multiplier term k·m·u vanishes, so the quadratic
    // term need not be evaluated.
    const double cost = sys.c0 - (sys.g1 * alpha + sys.g2 * gamma);
    if (cost < best) {
      scale = s;
      theta = a;
      best = cost;
    }
    return true;
  }

  // A corner is no stationary point, so neither shortcut holds and the full quadratic cost is
  // evaluated.
  void CornerCandidate(double s, double a) {
    const double alpha = s * std::cos(a);
    const double gamma = -s * std::sin(a);
    const double quadratic =
        sys.h11 * alpha * alpha + 2.0 * sys.h12 * alpha * gamma + sys.h22 * gamma * gamma;
    const double cost = sys.c0 - 2.0 * (sys.g1 * alpha + sys.g2 * gamma) + quadratic;
    if (cost < best) {
      scale = s;
      theta = a;
      best = cost;
    }
  }

  // Decompose must run first, because the circle candidates read the eigenvalues, the eigenvectors
  // and the components of g.
  void Run() {
    Decompose();
    const bool circleMin = CircleCandidate(smin);
    const bool circleMax = CircleCandidate(smax);
    const bool rayStart = RayCandidate(a0);
    const bool rayEnd = RayCandidate(a1);
    if (!circleMin && !rayStart) CornerCandidate(smin, a0);
    if (!circleMax && !rayStart) CornerCandidate(smax, a0);
    if (!circleMin && !rayEnd) CornerCandidate(smin, a1);
    if (!circleMax && !rayEnd) CornerCandidate(smax, a1);
  }
};

}  // namespace

double FitSimilarityTransform(const CPointArray& source, const CPointArray& target,
                              const CPoint2D& pivot, const double& smin, const double& smax,
                              const double& a0, const double& a1, double* tx, double* ty,
                              double* theta, double* scale, double* correlation, CMatrix* matrix,
                              CPointArray* transformed) {
  const std::int64_t count = source.GetSize();
  const double n = static_cast<double>(count);
  const double inverseCount = 1.0 / n;
  double spx = 0.0, spy = 0.0, sqx = 0.0, sqy = 0.0;
  for (std::int64_t i = 0; i < count; ++i) {
    spx += source[i].x;
    spy += source[i].y;
    sqx += target[i].x;
    sqy += target[i].y;
  }
  const CPoint2D mp{spx * inverseCount, spy * inverseCount};
  const CPoint2D mq{sqx * inverseCount, sqy * inverseCount};
  double dot = 0.0, cross = 0.0, spp = 0.0, sqq = 0.0;
  for (std::int64_t i = 0; i < count; ++i) {
    const double px = source[i].x - mp.x;
    const double py = source[i].y - mp.y;
    const double qx = target[i].x - mq.x;
    const double qy = target[i].y - mq.y;
    // These sums give the best angle as atan2(cross, dot). For centred pairs ±(1, 0) and ±(0, 2):
    // dot = 0, cross = 4, spp = 2 and sqq = 8, hence angle π/2, scale 4 / 2 = 2, correlation 1 and
    // residual 0.
    dot += px * qx + py * qy;
    cross += px * qy - py * qx;
    spp += px * px + py * py;
    sqq += qx * qx + qy * qy;
  }

  double angle = a0;
  double s = smin;
  double corr = 1.0;
  if (spp >= 1e-20 && sqq >= 1e-20) {
    angle = std::atan2(cross, dot);
    // Outside the range, the nearer end (a tie goes to a1).
    double width = a1 - a0;
    // A range may pass through the ±π seam: a0 = 3 and a1 = -3 give a width of about 0.283.
    if (width < 0.0) width += kTwoPi;
    double offset = angle - a0;
    if (offset < 0.0) offset += kTwoPi;
    if (offset > kTwoPi) offset -= kTwoPi;
    // The gap outside the range is 2π - width, and its midpoint separates the two ends. For the
    // range [0, 1], angle -0.5 has offset 5.783, and 4.783 exceeds 2.642, so a0 is taken; angle 2
    // gives 1 and takes a1.
    if (offset > width) angle = offset - width > (kTwoPi - width) / 2.0 ? a0 : a1;
    // The sums are projected on the angle chosen above, so a limited angle gets its own best
    // scale.
    const double best = std::fabs(std::cos(angle) * dot + std::sin(angle) * cross) / spp;
    s = best > smax ? smax : best;
    if (!(s >= smin)) s = smin;  // also a best scale that is not a number
    corr = std::sqrt((dot * dot + cross * cross) / (sqq * spp));
  }
  const double c = std::cos(angle);
  const double sn = std::sin(angle);
  const double ox = mp.x - pivot.x;
  const double oy = mp.y - pivot.y;
  // This translation carries the source mean exactly onto the target mean, whatever angle and
  // scale were chosen.
  const double transX = (mq.x - pivot.x) - s * (ox * c - oy * sn);
  const double transY = (mq.y - pivot.y) - s * (oy * c + ox * sn);

  if (tx != nullptr) *tx = transX;
  if (ty != nullptr) *ty = transY;
  if (theta != nullptr) *theta = angle;
  if (scale != nullptr) *scale = s;
  if (correlation != nullptr) *correlation = corr;
  if (matrix != nullptr || transformed != nullptr) {
    CMatrix local;
    CMatrix* m = matrix != nullptr ? matrix : &local;
    WriteMatrix(m, s * c, -s * sn, transX, transY);
    if (transformed != nullptr) {
      transformed->SetSize(count);
      const double* r0 = m->Row(0);
      const double* r1 = m->Row(1);
      for (std::int64_t i = 0; i < count; ++i) {
        const CPoint2D p = source[i];
        (*transformed)[i] = CPoint2D{r0[0] * p.x + r0[1] * p.y + r0[2],
                                     r1[0] * p.x + r1[1] * p.y + r1[2]};
      }
    }
  }
  const double projected = std::fabs(c * dot + sn * cross);
  // Expands Σ|s·R·p - q|² over the centred points, which spares another pass over the data; the
  // means add nothing because the translation matches them.
  return (s * s * spp + sqq - 2.0 * s * projected) / n;
}

double FitSimilarityAnisotropic(const CPointArray& source, const CPointArray& target,
                                const CVector& normalX, const CVector& normalY,
                                const CVector& tangentialWeights, const double& smin,
                                const double& smax, const double& a0, const double& a1,
                                double& scale, double& theta, double& tx, double& ty,
                                CMatrix* matrix) {
  const std::int64_t count = source.GetSize();
  const double n = static_cast<double>(count);
  NormalSums sums;
  for (std::int64_t i = 0; i < count; ++i) {
    const double a = normalX[i];
    const double b = normalY[i];
    const double w2 = tangentialWeights[i] * tangentialWeights[i];
    // n·nᵀ + w²·t·tᵀ with t = (-b, a).
    const double m11 = a * a + w2 * b * b;
    const double m22 = b * b + w2 * a * a;
    // For the normal (0.6, 0.8) and weight 0.5, w2 = 0.25 and M has m11 = 0.52, m22 = 0.73 and m12
    // = 0.48 · 0.75 = 0.36.
    const double m12 = a * b * (1.0 - w2);
    const CPoint2D& q = target[i];
    const double mq1 = m11 * q.x + m12 * q.y;
    const double mq2 = m12 * q.x + m22 * q.y;
    sums.Add(m11, m12, m22, source[i], mq1, mq2, q.x * mq1 + q.y * mq2);
  }

  ReducedSystem sys;
  sys.det = sums.m11 * sums.m22 - sums.m12 * sums.m12;
  // Parallel normals with zero tangential weights end here: nothing then fixes the translation
  // along the edges. The outputs are assigned only after the last of these early returns.
  if (std::fabs(sys.det) < 1e-16) return -1.0;
  sys.Reduce(sums);
  if (std::fabs(sys.DetH()) <= 1e-16) return -1.0;
  // A vanishing g would give α = γ = 0, a zero scale with no meaningful angle.
  if (sys.g1 * sys.g1 + sys.g2 * sys.g2 <= 1e-16) return -1.0;

  double alpha = 0.0, gamma = 0.0;
  sys.SolveH(sys.g1, sys.g2, alpha, gamma);
  double s = std::sqrt(alpha * alpha + gamma * gamma);
  double angle = std::atan2(-gamma, alpha);
  // At the free optimum H·u = g, so uᵀ·H·u cancels one of the two gᵀ·u terms.
  double cost = sys.c0 - (sys.g1 * alpha + sys.g2 * gamma);
  if (!IsScaleAngleInRange(s, angle, smin, smax, a0, a1)) {
    ConstrainedSearch search(sys, smin, smax, a0, a1, alpha, gamma, n * 10000.0, s, angle);
    search.Run();
    s = search.scale;
    angle = search.theta;
    cost = search.best;
  }

  // α and γ are rebuilt from the final scale and angle because the search may have replaced the
  // free solution.
  const double fa = s * std::cos(angle);
  const double fg = -s * std::sin(angle);
  double transX = 0.0, transY = 0.0;
  sys.Translation(sums, fa, fg, transX, transY);
  scale = s;
  theta = angle;
  tx = transX;
  ty = transY;
  WriteMatrix(matrix, fa, fg, transX, transY);
  return cost / n;
}

double FitSimilarityToLines(const CPointArray& source, const CVector& a, const CVector& b,
                            const CVector& c, const double&, const double&, const double&,
                            const double&, double& scale, double& theta, double& tx, double& ty,
                            CMatrix* matrix) {
  const std::int64_t count = source.GetSize();
  const double n = static_cast<double>(count);
  NormalSums sums;
  for (std::int64_t i = 0; i < count; ++i) {
    const double ai = a[i];
    const double bi = b[i];
    const double ci = c[i];
    // Any point q on the line has a·x + b·y = c, so M·q = c·(a, b) and qᵀ·M·q = c² without
    // choosing q. The line (0.6, 0.8, 2) adds (1.2, 1.6) and 4. Coefficients are not normalised
    // here: doubling all three makes a pair count four times.
    sums.Add(ai * ai, ai * bi, bi * bi, source[i], ci * ai, ci * bi, ci * ci);
  }
  ReducedSystem sys;
  sys.det = sums.m11 * sums.m22 - sums.m12 * sums.m12;
  // Each M has rank one, so lines that are all parallel leave ΣM singular.
  if (sys.det == 0.0) return -1.0;
  sys.Reduce(sums);
  if (sys.DetH() == 0.0) return -1.0;
  double alpha = 0.0, gamma = 0.0;
  sys.SolveH(sys.g1, sys.g2, alpha, gamma);
  const double s = std::sqrt(alpha * alpha + gamma * gamma);
  const double angle = std::atan2(-gamma, alpha);
  double transX = 0.0, transY = 0.0;
  sys.Translation(sums, alpha, gamma, transX, transY);
  scale = s;
  theta = angle;
  tx = transX;
  ty = transY;
  WriteMatrix(matrix, alpha, gamma, transX, transY);
  return (sums.qmq - (sys.g1 * alpha + sys.g2 * gamma) - sys.mqInvMq) / n;
}

bool IsScaleAngleInRange(double s, double theta, double smin, double smax, double a0, double a1) {
  // The negated test also rejects a scale that is not a number.
  if (!(smin <= s && s <= smax)) return false;
  if (a1 - a0 >= kTwoPi) return true;
  // The angle is measured counter-clockwise from a0. For a0 = 3, a1 = 3.5 and theta = -3, d = -6
  // becomes 0.283 after one turn, which is within 0.5.
  double d = theta - a0;
  int steps = 0;
  while (d < 0.0) {
    if (++steps > kMaxTurnSteps) {
      // fmod keeps the sign of d, so a turn is added to make it non-negative.
      d = std::fmod(d, kTwoPi) + kTwoPi;
      break;
    }
    d += kTwoPi;
  }
  while (d > kTwoPi) {
    if (++steps > kMaxTurnSteps) {
      d = std::fmod(d, kTwoPi);
      break;
    }
    d -= kTwoPi;
  }
  // An infinite angle has become not a number by now, and this comparison is then false.
  return d <= a1 - a0;
}
