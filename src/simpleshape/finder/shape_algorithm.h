// CShapeAlgorithm: the simple-shape finder's fitting object. It fits a circle to weighted edge
// points (an algebraic fit of the conic e0 (u^2 + v^2) + e1 u + e2 v + e3 = 0 in a normalised
// frame), turns the fit into a shape vector (centre x, centre y, first and second semi-axis,
// orientation, constrained flag), scores arcs and candidates from coverage and fit deviation,
// and fits one shape to the points of two candidates to decide whether they may merge. The
// ellipse fitter derives from it and replaces the fit itself.
//
// Point lists and fixed-size matrices live in the object and are reused from call to call.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/matrix.h"
#include "numerics/vector.h"
#include "simpleshape/finder/shape_records.h"

class CShapeCoverage;
class CShapeDeadline;
class CShapeEdgeSource;

using CShapePointList = CGrowArray<CShapePointRef>;

class CShapeAlgorithm {
 public:
  CShapeAlgorithm();
  virtual ~CShapeAlgorithm() = default;
  CShapeAlgorithm(const CShapeAlgorithm&) = delete;
  CShapeAlgorithm& operator=(const CShapeAlgorithm&) = delete;

  // ---- Fit machinery (the ellipse fitter replaces these) ----

  // The candidate's values from its single fitted owned arc; false without one.
  virtual bool ResolveFromArcs(CShapeCandidate& candidate);
  // Fits the points [first, last) into the shape and measures the residual; false when the fit
  // fails.
  virtual bool FitWithResidual(const CShapePointList& points, std::int64_t first, std::int64_t last, CVector& shape,
                               double& deviation);
  // The normalisation of the points [first, last): centroid to 0, mean distance sqrt(2).
  virtual bool Normalize(const CShapePointList& points, std::int64_t first, std::int64_t last);
  // The root mean square distance of the points [first, last) from the shape's circle.
  virtual void ComputeResidual(const CShapePointList& points, std::int64_t first, std::int64_t last,
                               const CVector& shape, double& deviation);
  virtual bool Fit(const CShapePointList& points, std::int64_t first, std::int64_t last, CVector& shape);

  // The rows [w u^2, w u v, w v^2, w u, w v, w] of the points in the normalised frame.
  void BuildDesignRows(const CShapePointList& points, std::int64_t first, std::int64_t last, CGrowArray<double>& rows);
  // The circle of the rows (n of them) into the shape; false when it is no real circle.
  bool FitCircle(const CGrowArray<double>& rows, std::int64_t n, CVector& shape);
  // The shape of a conic given in the normalised frame; false when it is no real ellipse.
  bool ConicToShape(const CMatrix& conic, CVector& shape);
  // Q' = T^t Q T.
  void DenormalizeConic(const CMatrix& conic, CMatrix& out);
  // The ellipse of A x^2 + B x y + C y^2 + D x + E y + F = 0; false when its axes are not real.
  static bool EllipseFromConic(double a, double b, double c, double d, double e, double f, CVector& shape) noexcept;

  // ---- Set-up ----

  void SetShared(CShapeCoverage* coverage, CShapeEdgeSource* edges, double sizeFactor) noexcept;
  void SetFactors(double deviationFactor, double sizeFactor) noexcept;

  // ---- Scores ----

  double SizeScore(double deviation, double radius, double ratio) const noexcept;
  double WeightedSizeScore(double coverage, double radius, double ratio, double deviation) const noexcept;
  void RankArc(CShapeArc& arc);
  bool RefitArc(CShapeArc& arc);
  void FitCandidate(CShapeCandidate& candidate, bool constrainedRefit);
  void RescoreCandidate(CShapeCandidate& candidate);
  int IsCandidateCurrent(const CShapeCandidate& candidate, bool constrainedRefit) const noexcept;

  // ---- Merging ----

  // Fits one shape to the vertices and middle points of a's and b's owned arcs and tells whether
  // the two trace its outline without overlapping.
  bool FitMergedCandidates(const CShapeCandidate& a, const CShapeCandidate* b, CVector& shape, double& coverageA,
                           double& coverageB, double& deviationA, double& deviationB);

  // ---- Other ----

  static std::int64_t CountActiveSegments(const CShapeCandidate& candidate) noexcept;
  // Makes the matrix n x n, every element 0 when asked (else the kept elements stay).
  static void ResizeSquare(CMatrix& matrix, std::int64_t n, bool zero);
  // Records of doubles by their third double, largest first.
  static int CompareByThirdDescending(const double* a, const double* b) noexcept;
  // The shape's centre, radius, ratio (1 within 0.001), orientation and constrained byte.
  static void SnapShape(const CVector& shape, CShapeArc& arc) noexcept;
  static void SnapShape(const CVector& shape, CShapeCandidate& candidate) noexcept;

  double DeviationFactor() const noexcept { return m_deviationFactor; }
  double SizeFactor() const noexcept { return m_sizeFactor; }
  const CMatrix& Normalization() const noexcept { return m_normalization; }

 protected:
  CShapeCoverage* m_coverage = nullptr;
  CShapeEdgeSource* m_edges = nullptr;
  double m_deviationFactor = 0.25;
  double m_sizeFactor = 1.0;
  std::uint8_t m_anisotropic = 0;
  CMatrix m_normalization{3, 3};
  std::uint8_t m_limitsOn = 1;

 private:
  // Appends a candidate's arc vertices and middle points with their weights.
  void AppendMergePoints(const CShapeCandidate& candidate, CShapePointList& list) const;

  CMatrix m_scatter{4, 4};
  CMatrix m_conic{3, 3};
  CMatrix m_denormalized{3, 3};
  CMatrix m_product{3, 3};
  CVector m_eigenvalues{4, 0.0};
  CGrowArray<double> m_rows;
  CShapePointList m_points;
  CShapePointList m_pointsB;
};

// The circle path's candidate stage object: the set-up part.
class CShapeCandidateBuilder {
 public:
  CShapeCandidateBuilder() noexcept = default;
  virtual ~CShapeCandidateBuilder() = default;
  CShapeCandidateBuilder(const CShapeCandidateBuilder&) = delete;
  CShapeCandidateBuilder& operator=(const CShapeCandidateBuilder&) = delete;

  void Init(CShapeCoverage* coverage, CShapeAlgorithm* algorithm, CShapeDeadline* deadline) noexcept;
  void Clear() noexcept;
  void SetRange(double toleranceFactor, double coverageRequirement) noexcept;

  std::uint8_t modelSet = 0;
  double modelValue = 0.0;
  std::int64_t polarity = 0;
  std::uint8_t rangeSet = 0;
  double toleranceFactor = 0.0;
  double coverageRequirement = 0.0;
  CShapeCoverage* coverage = nullptr;
  CShapeAlgorithm* algorithm = nullptr;
  CShapeDeadline* deadline = nullptr;
};
