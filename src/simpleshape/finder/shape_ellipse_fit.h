// CShapeEllipseAlgorithm: the ellipse fitting object of the simple-shape finder. It replaces the
// circle fitter's normalisation, fit and residual by ellipse versions: every fit works on point
// coordinates normalised by the 3 x 3 matrix T (anisotropically when the spreads of the points
// differ by more than 4:1), fits an algebraic conic in the normalised frame and converts it back
// into an image-frame shape vector through the base class. On top of the free fits it enforces
// limits on the axis ratio and on the size of the major semi-axis by refitting with a fixed ratio
// and orientation.
//
// Shape vectors hold centre x, centre y, first and second semi-axis, angle and the constrained
// flag. After FitWithResidual and Fit the first semi-axis is the major one and the angle is the
// direction of the major axis. Conics are 3 x 3 symmetric matrices
// [[a, b/2, d/2], [b/2, c, e/2], [d/2, e/2, f]] of a x^2 + b x y + c y^2 + d x + e y + f = 0.
//
// Nothing throws; failure is answered by false. The matrices and the row buffer live in the object
// and are reused from fit to fit.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/grow_array.h"
#include "numerics/matrix.h"
#include "numerics/vector.h"
#include "simpleshape/finder/shape_algorithm.h"

// cos, sin, cos^2, sin^2 and sin cos of an angle.
struct CShapeRotation {
  double cosine = 1.0;
  double sine = 0.0;
  double cosine2 = 1.0;
  double sine2 = 0.0;
  double sineCosine = 0.0;

  static CShapeRotation Of(double angle) noexcept;
};

// v is near u when equal or within 0.001 of the larger magnitude.
bool IsNearValue(double v, double u) noexcept;

class CShapeEllipseAlgorithm : public CShapeAlgorithm {
 public:
  // The size or ratio that stands for no upper limit.
  static constexpr double kUnbounded = std::numeric_limits<double>::max();

  CShapeEllipseAlgorithm();
  ~CShapeEllipseAlgorithm() override = default;

  void SetLimits(double sizeMin, double sizeMax, double ratioMin, double ratioMax, bool limitsOn) noexcept;

  // ---- The replaced operations ----

  // An ellipse candidate keeps its own values: true, nothing changes.
  bool ResolveFromArcs(CShapeCandidate& candidate) override;
  // The fit without the refit flag.
  bool FitWithResidual(const CShapePointList& points, std::int64_t first, std::int64_t end, CVector& shape,
                       double& residual) override;
  // Fits [first, end) with the ratio and size limits and measures the weighted radial residual.
  // With refit set and the limits off the ratio is not clamped.
  bool FitWithResidual(const CShapePointList& points, std::int64_t first, std::int64_t end, CVector& shape,
                       double& residual, bool refit);
  bool Normalize(const CShapePointList& points, std::int64_t first, std::int64_t end) override;
  // The weighted root mean square radial distance of the points from the ellipse (first semi-axis
  // the major one, angle along it).
  void ComputeResidual(const CShapePointList& points, std::int64_t first, std::int64_t end, const CVector& shape,
                       double& residual) override;
  // The fit without the constrain flag.
  bool Fit(const CShapePointList& points, std::int64_t first, std::int64_t end, CVector& shape) override;
  // Fits [first, end); with constrain set the ratio and size limits are enforced. Fewer than five
  // points, or points that cannot carry a free ellipse under a circle's ratio limit, get a circle.
  bool Fit(const CShapePointList& points, std::int64_t first, std::int64_t end, CVector& shape, bool constrain);

  // ---- Fits in the normalised frame (rows: n rows of 6 design values) ----

  // Total least squares over the 6 x 6 scatter; true when the conic is an ellipse.
  bool FitConicAlgebraic(const CGrowArray<double>& rows, std::int64_t n, CMatrix& conic);
  // The direct least-squares ellipse fit with the quadratic and linear parts of the scatter kept
  // apart; false for a singular linear block or when no root gives an ellipse.
  bool FitEllipseDirect(const CGrowArray<double>& rows, std::int64_t n, CMatrix& conic);
  // The three eigenvalues of a 3 x 3 matrix from its characteristic cubic (one real root and two
  // zeros when the cubic has a single real root).
  static void SolveCubicEigenvalues(const CMatrix& matrix, double roots[3]);
  // The ellipse of the fixed orientation and ratio (the semi-axis along the angle is ratio times
  // the one across it) into the shape; false when it is no real ellipse.
  bool FitFixedRatio(const CGrowArray<double>& rows, std::int64_t n, CVector& shape, const CShapeRotation& rotation,
                     double ratio);
  // The free fit with the ratio and size limits (fixedRatio 0: free).
  bool FitEllipseConstrained(const CGrowArray<double>& rows, std::int64_t n, CVector& shape, double fixedRatio,
                             bool clampRatio, bool clampSize);
  // The target takes the source's centre and angle and its smaller semi-axis, the larger one made
  // ratio (or 1/ratio, whichever is at least 1) times it; constrained flag 1.0.
  static void ApplyRatio(CVector& target, const CVector& source, double ratio) noexcept;

  // ---- Ratios and angles between the frames ----

  // (T^-1)^t Q T^-1: an image-frame conic in the normalised frame.
  void ConicToNormalized(const CMatrix& conic, CMatrix& out);
  // Carries the ratio and rotation of u^2 + k^2 v^2 = 1 into the normalised frame.
  void RatioAngleToNormalized(double& ratio, CShapeRotation& rotation);
  // The principal angle of a conic's quadratic part and the squared ratio of its coefficients
  // across and along it (the largest double when the one along it is 0).
  static void RatioAngleFromConic(const CMatrix& conic, double& ratioSquared, CShapeRotation& rotation) noexcept;
  // The fixed ratio and rotation of a refit from a normalised-frame conic, or from a shape.
  void SetupRatioFromConic(const CMatrix& conic, double ratio);
  void SetupRatioFromShape(const CVector& shape, double ratio);

  double RatioMin() const noexcept { return m_ratioMin; }
  double RatioMax() const noexcept { return m_ratioMax; }
  double SizeMin() const noexcept { return m_sizeMin; }
  double SizeMax() const noexcept { return m_sizeMax; }
  bool IsCircleLike() const noexcept { return m_circleLike != 0; }
  bool IsAnisotropic() const noexcept { return m_anisotropic != 0; }
  bool LimitsOn() const noexcept { return m_limitsOn != 0; }
  CShapeEdgeSource* EdgeSource() const noexcept { return m_edges; }
  // The ratio and rotation the last set-up chose for a refit.
  double FixedRatio() const noexcept { return m_fixedRatio; }
  const CShapeRotation& FixedRotation() const noexcept { return m_fixedRotation; }

 private:
  // Distance of a size from the size range (negative inside).
  double SizeDistance(double size) const noexcept;
  // The middle of the size range; an open maximum counts as twice the minimum.
  double SizeMidpoint() const noexcept;
  // A ratio clamped into the ratio range the way the size refits clamp it.
  double ClampSizeRatio(double q) const noexcept;
  // The first semi-axis becomes the major one and the angle its direction.
  static void OrderAxes(CVector& shape) noexcept;
  // The eigenvector of the smallest absolute eigenvalue of a decomposed scatter (first on ties).
  static std::int64_t SmallestEigen(const CVector& eigenvalues, std::int64_t n) noexcept;

  double m_ratioMin = 1.0;
  double m_ratioMax = kUnbounded;
  double m_sizeMin = 0.0;
  double m_sizeMax = kUnbounded;
  std::uint8_t m_circleLike = 0;
  CMatrix m_inverse{3, 3};

  double m_fixedRatio = 1.0;
  CShapeRotation m_fixedRotation;

  CGrowArray<double> m_rows;
  CMatrix m_covariance{2, 2};
  CVector m_eigen2{2, 0.0};
  CMatrix m_scatter6{6, 6};
  CVector m_eigen6{6, 0.0};
  CMatrix m_scatter4{4, 4};
  CVector m_eigen4{4, 0.0};
  CMatrix m_s1{3, 3};
  CMatrix m_s2{3, 3};
  CMatrix m_s3{3, 3};
  CMatrix m_s3Inverse{3, 3};
  CMatrix m_tm{3, 3};
  CMatrix m_m{3, 3};
  CMatrix m_mPrime{3, 3};
  CMatrix m_shifted{3, 3};
  CVector m_nullVector{3, 0.0};
  CMatrix m_conicFree{3, 3};
  CMatrix m_conicDirect{3, 3};
  CMatrix m_conicFixed{3, 3};
  CMatrix m_conicWork{3, 3};
  CMatrix m_conicOut{3, 3};
  CMatrix m_product{3, 3};
  CVector m_refit{6, 0.0};
  CVector m_refit2{6, 0.0};
};
