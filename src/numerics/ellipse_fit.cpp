#include "numerics/ellipse_fit.h"

#include <cmath>
#include <limits>

#include "numerics/chain_range.h"
#include "numerics/conic_algebra.h"
#include "numerics/matrix.h"

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// A conic whose constant term vanishes in the frame of its axes (a point, or nothing) is not an
// ellipse that the fit can report.
constexpr double kDegenerateConstant = 1e-10;

bool ConditionTestFails(const CMatrix& m) {
  double condition = 0.0;
  if (m.ConditionNumber(condition) == kMatrixSingular) return true;
  return condition > 1e10;
}

// The geometry of the conic A·x² + 2h·x·y + C·y² + D·x + E·y + F = 0 in the frame of its axes.
struct ConicAxes {
  double lambda1, lambda2;  // eigenvalues of [[A, h], [h, C]]
  CPoint2D e1, e2;          // their eigenvectors (e2 = e1 turned by +90°)
  double theta;             // direction of e1
  double d, e;              // linear coefficients along e1 and e2
  double fPrime;            // constant term about the centre
};

bool AxesFromConic(double a, double h, double c, double d, double e, double f, double disc,
                   ConicAxes& axes) {
  axes.lambda1 = (a + c + std::sqrt(disc)) / 2.0;
  axes.lambda2 = (a + c - std::sqrt(disc)) / 2.0;
  if (!(axes.lambda1 * axes.lambda2 > 0.0)) return false;  // hyperbola or parabola
  const double norm = std::sqrt(h * h + (a - axes.lambda1) * (a - axes.lambda1));
  if (norm == 0.0) {  // a circle
    axes.e1 = CPoint2D{1.0, 0.0};
    axes.e2 = CPoint2D{0.0, 1.0};
  } else {
    axes.e1 = CPoint2D{h / norm, (axes.lambda1 - a) / norm};
    axes.e2 = CPoint2D{(a - axes.lambda1) / norm, h / norm};
  }
  axes.theta = std::atan2(axes.e1.y, axes.e1.x);
  axes.d = d * axes.e1.x + e * axes.e1.y;
  axes.e = d * axes.e2.x + e * axes.e2.y;
  axes.fPrime = f - axes.d * axes.d / (4.0 * axes.lambda1) - axes.e * axes.e / (4.0 * axes.lambda2);
  return true;
}

// Squared semi-axes along e1 and e2; false when the conic is not a real, proper ellipse.
bool SquaredSemiAxes(const ConicAxes& axes, double& alpha1, double& alpha2) {
  if (!(axes.fPrime * axes.lambda1 < 0.0)) return false;
  if (!(std::fabs(axes.fPrime) > kDegenerateConstant)) return false;
  alpha1 = -axes.fPrime / axes.lambda1;
  alpha2 = -axes.fPrime / axes.lambda2;
  return alpha1 >= 0.0 && alpha2 >= 0.0;
}

// Replaces a by its projection that vanishes on the design row of (x, y): a - ((a·v)/(v·v))·v.
void PassThrough(CVector& a, double x, double y) {
  CVector v(6);
  v[0] = x * x;
  v[1] = x * y;
  v[2] = y * y;
  v[3] = x;
  v[4] = y;
  v[5] = 1.0;
  const double coefficient = DotProduct(a, v) / DotProduct(v, v);
  for (std::int64_t i = 0; i < 6; ++i) a[i] -= coefficient * v[i];
}

}  // namespace

double CEllipseFitResult::Fail() {
  valid = 0;
  residual = kLargest;
  return kLargest;
}

double CEllipseFitResult::FitEllipseToChainRange(const CPointArray& points, double k,
                                                 std::int64_t start, std::int64_t end,
                                                 std::int64_t step,
                                                 const CPointArray* passThrough) {
  vertexCount = 0.0;
  valid = 0;
  residual = kLargest;
  const std::int64_t count = CountRangePoints(points, start, end, step);
  const double n = static_cast<double>(count);

  // Scale so that the mean of (x + y) / 2 becomes 1.
  double sum = 0.0;
  ForEachRangePoint(points, start, end, step,
                    [&](std::int64_t, const CPoint2D& p) { sum += p.x + p.y; });
  const double sigma = 2.0 * n / sum;
  const double back = 1.0 / (sigma * k);

  CMatrix design(count, 6);
  std::int64_t row = 0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t, const CPoint2D& p) {
    const double x = sigma * p.x;
    const double y = sigma * p.y;
    double* r = design.Row(row++);
    r[0] = x * x;
    r[1] = x * y;
    r[2] = y * y;
    r[3] = x;
    r[4] = y;
    r[5] = 1.0;
  });
  CMatrix scatter(6, 6);
  MultiplyTransposedLeft(design, design, scatter);
  if (ConditionTestFails(scatter)) return Fail();
  CMatrix inverse(6, 6);
  InvertGaussJordan(scatter, inverse);

  // M = K·S⁻¹ with the constraint matrix K (aᵀ·K·a = B² - 4AC).
  CMatrix m(6);
  for (std::int64_t j = 0; j < 6; ++j) {
    m.Row(0)[j] = -2.0 * inverse.Row(2)[j];
    m.Row(1)[j] = inverse.Row(1)[j];
    m.Row(2)[j] = -2.0 * inverse.Row(0)[j];
  }
  CVector mus;
  CubicEigenvalues3(m, mus);
  double mu = 0.0;
  for (std::int64_t i = 0; i < 3; ++i) {
    if (mus[i] < 0.0 && std::fabs(mus[i]) > 1e-19) mu = mus[i];
  }
  CVector a;
  ConicEigenvector(m, mu, a);

  if (passThrough != nullptr) {
    const std::int64_t extra = passThrough->GetSize();
    for (std::int64_t i = 0; i < extra; ++i) {
      PassThrough(a, sigma * (*passThrough)[i].x, sigma * (*passThrough)[i].y);
    }
  }

  const double normalise = -1.0 / a[5];
  for (std::int64_t i = 0; i < 6; ++i) a[i] *= normalise;
  a[5] = -1.0;
  const double ca = a[0];
  const double h = a[1] / 2.0;
  const double cc = a[2];
  const double disc = ca * ca - 2.0 * ca * cc + 4.0 * h * h + cc * cc;
  if (!(disc >= 0.0)) return Fail();
  ConicAxes axes;
  if (!AxesFromConic(ca, h, cc, a[3], a[4], a[5], disc, axes)) return Fail();
  double alpha1 = 0.0, alpha2 = 0.0;
  if (!SquaredSemiAxes(axes, alpha1, alpha2)) return Fail();

  const double uc = -axes.d / (2.0 * axes.lambda1);
  const double vc = -axes.e / (2.0 * axes.lambda2);
  centre = CPoint2D{(uc * axes.e1.x + vc * axes.e2.x) * back,
                    (uc * axes.e1.y + vc * axes.e2.y) * back};
  if (alpha1 > alpha2) {
    semiMajor = std::sqrt(alpha1) * back;
    semiMinor = std::sqrt(alpha2) * back;
    angle = axes.theta;
  } else {
    semiMajor = std::sqrt(alpha2) * back;
    semiMinor = std::sqrt(alpha1) * back;
    angle = axes.theta + kHalfPi;
  }
  const double b = 2.0 * h;
  residual = std::sqrt(((b * b - 4.0 * ca * cc) / mu) / n) * back;
  vertexCount = static_cast<double>(CountEllipseVerticesOnRange(points, k, start, end));
  startAngle = 0.0;
  endAngle = kTwoPi;
  valid = 1;
  return residual;
}

double CEllipseFitResult::FitEllipseToChainRangeStable(const CPointArray& points, double k,
                                                       std::int64_t start, std::int64_t end,
                                                       std::int64_t step,
                                                       const CPointArray* passThrough) {
  vertexCount = 0.0;
  valid = 0;
  residual = kLargest;
  const std::int64_t count = CountRangePoints(points, start, end, step);
  const double n = static_cast<double>(count);

  // Centre and normalise each axis by its standard deviation.
  double sx = 0.0, sy = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t, const CPoint2D& p) {
    sx += p.x;
    sy += p.y;
  });
  const double mx = sx / n;
  const double my = sy / n;
  double vx = 0.0, vy = 0.0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t, const CPoint2D& p) {
    vx += (p.x - mx) * (p.x - mx);
    vy += (p.y - my) * (p.y - my);
  });
  double deviationX = std::sqrt(vx / n);
  double deviationY = std::sqrt(vy / n);
  if (deviationX == 0.0) deviationX = 1.0;
  if (deviationY == 0.0) deviationY = 1.0;
  const double fx = deviationX / k;
  const double fy = deviationY / k;

  CMatrix quadratic(count, 3);
  CMatrix linear(count, 3);
  std::int64_t row = 0;
  ForEachRangePoint(points, start, end, step, [&](std::int64_t, const CPoint2D& p) {
    const double x = (p.x - mx) / deviationX;
    const double y = (p.y - my) / deviationY;
    double* q = quadratic.Row(row);
    double* l = linear.Row(row);
    q[0] = x * x;
    q[1] = x * y;
    q[2] = y * y;
    l[0] = x;
    l[1] = y;
    l[2] = 1.0;
    ++row;
  });
  CMatrix s1(3, 3), s2(3, 3), s3(3, 3);
  MultiplyTransposedLeft(quadratic, quadratic, s1);
  MultiplyTransposedLeft(quadratic, linear, s2);
  MultiplyTransposedLeft(linear, linear, s3);
  if (ConditionTestFails(s3)) return Fail();
  CMatrix s3Inverse(3, 3);
  InvertGaussJordan(s3, s3Inverse);
  // T = S3⁻¹·S2ᵀ: the linear part of the conic is -T times its quadratic part.
  CMatrix t(3, 3);
  MultiplyTransposedRight(s3Inverse, s2, t);
  CMatrix product(3, 3);
  MultiplyPlain(s2, t, product);
  CMatrix m(3, 3);
  for (std::int64_t i = 0; i < 3; ++i) {
    for (std::int64_t j = 0; j < 3; ++j) m.Row(i)[j] = s1.Row(i)[j] - product.Row(i)[j];
  }
  for (std::int64_t j = 0; j < 3; ++j) {
    const double old0 = m.Row(0)[j];
    m.Row(0)[j] = -0.5 * m.Row(2)[j];
    m.Row(2)[j] = -0.5 * old0;
  }

  CVector mus;
  CubicEigenvaluesScaled3(m, mus);
  double mu = 0.0;
  for (std::int64_t i = 0; i < 3; ++i) {
    if (mus[i] <= 0.0) mu = mus[i];
  }
  const double m11 = m.Row(1)[1];
  if (std::fabs(m11) < 1e-9) return Fail();
  if (std::fabs(m.Row(2)[0] - m.Row(2)[1] * m.Row(1)[0] / m11) < 1e-9) return Fail();
  CVector q;
  NullVector3(m, mu, q);
  CVector linearPart(3);
  t.MultiplyVector(q, linearPart);

  // Coefficients (A, B, C, D, E, F); the linear part is kept with its sign flipped until the
  // normalisation below.
  CVector a(6);
  for (std::int64_t i = 0; i < 3; ++i) {
    a[i] = q[i];
    a[3 + i] = linearPart[i];
  }
  if (passThrough != nullptr) {
    // The projection needs the conic's true coefficients.
    for (std::int64_t i = 3; i < 6; ++i) a[i] = -a[i];
    const std::int64_t extra = passThrough->GetSize();
    for (std::int64_t i = 0; i < extra; ++i) {
      PassThrough(a, ((*passThrough)[i].x - mx) / deviationX,
                  ((*passThrough)[i].y - my) / deviationY);
    }
    for (std::int64_t i = 3; i < 6; ++i) a[i] = -a[i];
  }

  if (a[5] == 0.0) return Fail();
  const double quadraticScale = 1.0 / a[5];
  const double linearScale = -1.0 / a[5];
  double ca = a[0] * quadraticScale;
  double h = a[1] * quadraticScale / 2.0;
  double cc = a[2] * quadraticScale;
  double cd = a[3] * linearScale;
  double ce = a[4] * linearScale;
  const double cf = -1.0;
  // The eigenvalue is the reduced scatter over the constraint (qᵀ·M·q = μ·(B² - 4AC)), so the
  // mean squared algebraic residual of the conic normalised to F = -1, in the frame of the fit,
  // is μ·(B² - 4AC)/n (0 for μ = 0).
  const double fitResidual = std::sqrt(mu * ((2.0 * h) * (2.0 * h) - 4.0 * ca * cc) / n);
  // Into the centred frame of the input divided by k.
  ca /= fx * fx;
  h /= fx * fy;
  cc /= fy * fy;
  cd /= fx;
  ce /= fy;

  double disc = ca * ca - 2.0 * ca * cc + 4.0 * h * h + cc * cc;
  if (!(disc >= -1e-10)) return Fail();
  if (disc < 0.0) disc = 0.0;
  ConicAxes axes;
  if (!AxesFromConic(ca, h, cc, cd, ce, cf, disc, axes)) return Fail();
  double alpha1 = 0.0, alpha2 = 0.0;
  if (!SquaredSemiAxes(axes, alpha1, alpha2)) return Fail();

  const double uc = -axes.d / (2.0 * axes.lambda1);
  const double vc = -axes.e / (2.0 * axes.lambda2);
  centre = CPoint2D{uc * axes.e1.x + vc * axes.e2.x + mx / k, uc * axes.e1.y + vc * axes.e2.y + my / k};
  if (alpha1 > alpha2) {
    semiMajor = std::sqrt(alpha1);
    semiMinor = std::sqrt(alpha2);
    angle = axes.theta;
  } else {
    semiMajor = std::sqrt(alpha2);
    semiMinor = std::sqrt(alpha1);
    angle = axes.theta + kHalfPi;
  }
  residual = fitResidual;
  vertexCount = static_cast<double>(CountEllipseVerticesOnRange(points, k, start, end));
  startAngle = 0.0;
  endAngle = kTwoPi;
  valid = 1;
  return residual;
}

int CEllipseFitResult::CountEllipseVerticesOnRange(const CPointArray& points, double k,
                                                   std::int64_t start, std::int64_t end) {
  const std::int64_t last = ResolveRangeEnd(points, end);
  const CPoint2D& rawStart = points[start];
  const CPoint2D& rawEnd = points[last];
  const CPoint2D& rawMiddle = points[RangeMiddleIndex(start, last)];
  const CPoint2D first{rawStart.x / k, rawStart.y / k};
  const CPoint2D second{rawEnd.x / k, rawEnd.y / k};
  const CPoint2D middle{rawMiddle.x / k, rawMiddle.y / k};
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // Signed distance to the major-axis line, times a.
  auto side = [&](const CPoint2D& p) {
    return semiMajor * (s * (p.x - centre.x) - c * (p.y - centre.y));
  };
  const double sideFirst = side(first);
  if (sideFirst * side(second) <= 0.0) {
    // The stretch crosses the major axis once: the vertex on the middle point's side.
    const double along = (middle.x - centre.x) * c + (middle.y - centre.y) * s;
    if (along >= 0.0) {
      vertexX = centre.x + semiMajor * c;
      vertexY = centre.y + semiMajor * s;
    } else {
      vertexX = centre.x - semiMajor * c;
      vertexY = centre.y - semiMajor * s;
    }
    return 1;
  }
  if (side(middle) * sideFirst > 0.0) return 0;  // the stretch stays on one side
  vertexX = centre.x + semiMajor * c;
  vertexY = centre.y + semiMajor * s;
  secondVertexY = centre.y - semiMajor * s;
  secondVertexX = centre.x - semiMajor * c;
  return 2;
}
