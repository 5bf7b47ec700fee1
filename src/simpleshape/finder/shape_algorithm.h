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
class CShapeGraph;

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
  // Appends the 27 values (three rows of nine, row by row) that hold the conic's tangent line at
  // the point to the line normal to the edge direction (gx, gy); see shape_direction_rows.h.
  static void AddDirectionRows(const CShapePoint& point, double gx, double gy, CGrowArray<double>& rows);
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
  // The shape vector of a refit, six zeros; kept between fits so that no fit allocates one.
  CVector& ClearedFitShape();

  CMatrix m_scatter{4, 4};
  CMatrix m_conic{3, 3};
  CMatrix m_denormalized{3, 3};
  CMatrix m_product{3, 3};
  CVector m_eigenvalues{4, 0.0};
  CGrowArray<double> m_rows;
  CShapePointList m_points;
  CShapePointList m_pointsB;
  CVector m_fitShape{6, 0.0};
};

// The circle path's candidate builder: the rules by which arcs become circle candidates, how a
// candidate moves when an arc joins it, how a candidate whose arcs disagree is regrouped, how it is
// extended by the arcs around it and how loose segments on its circle are collected. Every rule
// rests on one tolerance formula. The working lists live in the object and keep their capacity
// from call to call.
class CShapeCandidateBuilder {
 public:
  // The polarity value that matches either sign.
  static constexpr std::int64_t kAnyPolarity = 0x11000000;

  CShapeCandidateBuilder() noexcept = default;
  virtual ~CShapeCandidateBuilder() = default;
  CShapeCandidateBuilder(const CShapeCandidateBuilder&) = delete;
  CShapeCandidateBuilder& operator=(const CShapeCandidateBuilder&) = delete;

  void Init(CShapeCoverage* coverage, CShapeAlgorithm* algorithm, CShapeDeadline* deadline) noexcept;
  void Clear() noexcept;
  void SetRange(double toleranceFactor, double coverageRequirement) noexcept;

  // ---- Replaceable rules ----

  virtual void SetModel(std::int64_t polaritySign, double value) noexcept;
  // Whether two arcs may belong to one circle: close circles, or ends that meet.
  virtual bool ArcsLinkable(const CShapeArc& a, const CShapeArc& b) const noexcept;
  // Deals the candidate's owned arcs out into one-arc candidates appended to out and merges them
  // greedily; the candidate may be held by out. Throws CSimpleShapeAlgoTimeoutException when time is up.
  virtual void RegroupArcs(CShapeCandidate& candidate, CShapeCandidateArray& out);
  virtual void CollectLooseSegments(CShapeCandidate& candidate, CShapeGraph& graph, bool strict);
  // The arc's tolerance: the formula with factor 2, at most twice the radius.
  virtual void ArcTolerance(double deviation, double radius, double ratio, double coverage, double& out) const noexcept;
  // Coverage-weighted centre and radius.
  virtual void MergeArc(CShapeCandidate& candidate, const CShapeArc& arc) const noexcept;
  virtual bool AcceptsArc(const CShapeArc& arc) const noexcept;
  virtual void CheckLooseSegments(CShapeCandidate& candidate, double tolerance) const noexcept;
  virtual bool ArcsCompatible(const CShapeArc& a, const CShapeArc& b) const noexcept;

  // ---- Tolerances ----

  // m = min(4 e, f r), tolerance = m + max(0, (f r + m)(1 - c)) with r the mean semi-axis.
  static double ToleranceOf(double residual, double radius, double ratio, double coverage, double factor) noexcept;
  void UpdateTolerance(CShapeCandidate& candidate) const noexcept;
  void ArcToleranceK(double residual, double radius, double ratio, double coverage, double& out) const noexcept;
  double ArcToleranceOf(const CShapeArc& arc) const noexcept;
  static double ScoreTolerance(double radius, double ratio, bool strict) noexcept;
  double VerificationTolerance(const CShapeCandidate& candidate, bool strict) const noexcept;

  // ---- Building ----

  // Merges the arc into the candidate when their circles agree within the smaller tolerance;
  // answers whether it did.
  bool TryAddArc(const CShapeCandidateRef& candidate, std::int64_t arcIndex, CShapeArcArray& arcs);
  bool NeedsRegrouping(const CShapeCandidate& candidate) const noexcept;
  // Takes in the arcs around the candidate that fit its circle; throws on time-out.
  void ExtendCandidate(CShapeCandidate& candidate, CShapeGraph& graph);
  // Every arc of the source goes to the target; the source is emptied and released.
  static void MergeCandidateInto(CShapeCandidate& target, CShapeCandidate& source);
  // Whether the best merge score of the two candidates beats best (then written to best).
  bool PairMergeScore(const CShapeCandidate& a, const CShapeCandidate& b, double& best) const noexcept;

  bool ArcFitsCircle(const CShapeCandidate& candidate, const CShapeArc& arc, double maximumDeviation,
                     double& meanRadius, double& deviation) const noexcept;
  // The deviation of a segment from the circle and its mean radial offset.
  static void SegmentCircleDeviation(const CShapePoint& centre, double radius, const CShapeSegment& segment,
                                     double& deviation, double& meanOffset) noexcept;
  bool SegmentPolarityMatches(const CShapePoint& centre, std::int64_t sign, const CShapeSegment& segment) const noexcept;
  bool SegmentFitsCircle(const CShapeCandidate& candidate, CShapeArc& record, double maximum) const noexcept;
  // The polarity test of two records.
  bool PolaritiesMatch(std::int64_t a, std::int64_t b) const noexcept { return polarity == kAnyPolarity || a == b; }

  std::uint8_t modelSet = 0;
  double modelValue = 0.0;
  std::int64_t polarity = 0;
  std::uint8_t rangeSet = 0;
  double toleranceFactor = 0.0;
  double coverageRequirement = 0.0;
  CShapeCoverage* coverage = nullptr;
  CShapeAlgorithm* algorithm = nullptr;
  CShapeDeadline* deadline = nullptr;

 private:
  // One arc found around a candidate being extended.
  struct ExtensionEntry {
    double coverage;
    double meanRadius;
    double score;
    double deviation;
    std::int64_t reference;
  };
  // The running values of an extension walk.
  struct ExtensionTotals {
    double coverage = 0.0;
    double deviation = 0.0;
    double largestRadius = 0.0;
    double smallestRadius = 1.7976931348623157e308;
    void Take(const ExtensionEntry& entry) noexcept;
  };
  // One walk over the entries; answers whether the walk ended in a restart (or the candidate died,
  // then finished is set).
  bool WalkEntries(CShapeCandidate& candidate, ExtensionTotals& totals, bool& finished);
  void BuildEntries(CShapeCandidate& candidate);
  void CheckDeadline();

  CGrowArray<CShapeArcRef> m_ringArcs;
  CGrowArray<std::uint8_t> m_dropped;
  CGrowArray<ExtensionEntry> m_entries;
  CGrowArray<CShapeSegmentRef> m_ringSegments;
  CShapeArcArray m_records;
  CGrowArray<std::int64_t> m_order;
};
