// The finder engines of the circle and ellipse contexts. An engine is built on the stack for one
// preprocess (to make the search setup) or one find, and reads its context's settings, models and
// stop word; it keeps nothing between calls.
//
// A find extracts the target's edges, builds the contour graph, ranks every arc against every
// model (pass A), grows candidates from the best arcs (pass B), settles and regroups them (pass C),
// extends and verifies them (pass D), refines them (pass E) and turns the accepted candidates into
// occurrences of the result, best score first. Every long loop polls the deadline and the stop
// request; a time-out keeps what was already accepted.
//
// CSimpleShapeFinder implements every replaceable operation for circles; the ellipse engine
// derives from it, shares the data, the driver and the acceptance steps, and replaces the shape
// operations. Candidates are reached by (array, index) references, never by address, so that
// references stay valid when the candidate array grows.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/grow_array.h"
#include "simpleshape/finder/shape_algorithm.h"
#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/finder/shape_records.h"
#include "simpleshape/shape_search_setup.h"
#include "zor/types.h"

class CShapeContextBase;
class CShapeModel;
class CShapeOccurrence;
class CShapeResult;

class CSimpleShapeFinder {
 public:
  // A number setting that keeps every occurrence.
  static constexpr std::int64_t kAllOccurrences = 0x40000000;
  // A separation setting that is off.
  static constexpr double kSeparationOff = -9999.0;
  // The slack of every comparison against a tolerance.
  static constexpr double kToleranceSlack = 1e-6;
  // The ceiling of the certainty level in the promise test (1.8 pi).
  static constexpr double kPromiseCeiling = 5.654866776461628;

  explicit CSimpleShapeFinder(CShapeContextBase* context);
  virtual ~CSimpleShapeFinder();
  CSimpleShapeFinder(const CSimpleShapeFinder&) = delete;
  CSimpleShapeFinder& operator=(const CSimpleShapeFinder&) = delete;

  // ---- Replaceable operations, in slot order ----

  // The finder's type identifier, which its setups carry.
  virtual std::int64_t GetTypeId() const noexcept { return kShapeFinderKind; }
  // A new search setup for the context, owned by the caller.
  virtual std::unique_ptr<CShapeSetupBase> CreateSearchSetup();
  // The fitting object and the candidate builder; the ellipse-only separations off.
  virtual void CreateStages();
  // The find driver: edges, graph, the passes and the occurrences (one flow for every engine; the
  // steps that differ are the replaceable operations and RunVerificationPass).
  virtual void Find(CShapeResult* result, zor::ZorId target, std::int64_t targetType);
  // Pass A: every arc ranked against the models; arcs that no model accepts are reset.
  virtual void EvaluateArcs(CShapeSearchSetup& setup);
  // Pass B for one model: candidates seeded from the best free arcs and grown by the arcs around.
  virtual void BuildCandidates(std::int64_t model, CShapeSearchSetup& setup);
  // Loads one model's thresholds (nothing when that model is loaded already).
  virtual void LoadModelSettings(std::int64_t model, CShapeSearchSetup& setup);
  // The occurrence of an accepted candidate, its fit score from the engine's fitting object.
  virtual void FillOccurrence(CShapeOccurrence& occurrence, CShapeModel& model, const CShapeCandidate& candidate);
  // How much the candidate's size moved from the old values.
  virtual double SizeChange(const CShapeCandidate& candidate, double oldRadius, double oldRatio,
                            double oldAngle) const noexcept;
  // Whether the candidate lies apart from the occurrences of the current model already created.
  virtual bool IsSeparatedFromResult(const CShapeCandidate& candidate, const CShapeResult& result) const;
  // Size and position test of an arc.
  virtual bool IsArcAcceptable(const CShapeArc& arc, double tolerance, double factor) const noexcept;
  // Coverage (with factor 0), fit score, size and position test of a candidate.
  virtual bool IsCandidateAcceptable(const CShapeCandidate& candidate, double tolerance, double factor) const noexcept;
  // Whether the reference point of a shape of this centre and size can lie in the position box.
  virtual bool IsReferenceReachable(double centreX, double centreY, double radius, double ratio, double angle,
                                    double tolerance) const noexcept;
  // Whether two results are apart by the separation settings.
  virtual bool IsOutsideTolerance(const CShapeCandidate& candidate, double referenceX, double referenceY,
                                  double radius, double angle, double ratio) const noexcept;
  // The candidate's reference point, turned about the centre into the position box when needed.
  virtual void PlaceReference(CShapeCandidate& candidate) const noexcept;

  // ---- The find ----

  // Runs the find of the context into the result (which the context has reset).
  virtual void StartFind(CShapeResult* result, zor::ZorId target, std::int64_t targetType);

  // Pass C for one model: settles the open candidates (fitting or regrouping them).
  void SplitCandidates(std::int64_t model, CShapeSearchSetup& setup);
  // Pass D for one model: extends and accepts the open candidates.
  void VerifyCandidates(std::int64_t model, CShapeSearchSetup& setup);
  // Pass E for one model: refines the open candidates and counts the accepted ones.
  void RefineCandidates(std::int64_t model, CShapeSearchSetup& setup);
  void RefreshTolerances();
  // After a time-out: the verified candidates that are still current become done and accepted.
  void FinaliseCandidates();
  // The occurrences of one model from the accepted candidates.
  void CreateResults(std::int64_t model, CShapeSearchSetup& setup, CShapeResult* result);

  // ---- Acceptance ----

  void SettleCandidate(const CShapeCandidateRef& candidate);
  bool TryAccept(const CShapeCandidateRef& candidate);
  bool IsPromising(const CShapeCandidate& candidate) const noexcept;
  bool IsSearchComplete() const noexcept;
  bool IsSeparatedFromAccepted(const CShapeCandidate& candidate, double minimumScore) const noexcept;
  // Whether the value lies in the radius range within the tolerance.
  bool IsWithinRange(double value, double tolerance) const noexcept;

  CShapeContextBase* GetContext() const noexcept { return m_context; }
  CShapeDeadline& Deadline() noexcept { return m_deadline; }
  CShapeGraph& Graph() noexcept { return m_graph; }
  CShapeCandidateArray& Candidates() noexcept { return m_candidates; }
  CGrowArray<CShapeCandidateRef>& Accepted() noexcept { return m_accepted; }
  CGrowArray<CShapeCandidateRef>& OpenCandidates() noexcept { return m_open; }
  CGrowArray<std::int64_t>& AcceptedCounts() noexcept { return m_acceptedCounts; }
  CShapeModelLimits& Limits() noexcept { return m_limits; }
  CShapeAlgorithm* Algorithm() const noexcept { return m_algorithm.get(); }
  CShapeCandidateBuilder* Builder() const noexcept { return m_builder.get(); }
  std::int64_t LoadedModel() const noexcept { return m_loadedModel; }
  std::int64_t CurrentModel() const noexcept { return m_currentModel; }

 protected:
  // Sorts by score, highest first (no order among equal scores).
  static void SortByScore(CGrowArray<CShapeCandidateRef>& list);
  // The search setup of the context, as the circle setup that every engine's derives from.
  CShapeSearchSetup& Setup() const;
  // Loose segments, a fit and the tolerance.
  void Refit(CShapeCandidate& candidate, bool strict);
  // Steps 1 to 6 of pass E for one open candidate.
  void RefineCandidate(const CShapeCandidateRef& candidate);
  // The final walk of pass E over the accepted list.
  void CountRefinedCandidates();
  // The guarded steps of the driver; false when the time-out ended them.
  bool BuildGraphAndSeed(CShapeSearchSetup& setup, zor::ZorId target, std::int64_t targetType);
  bool RunPasses(CShapeSearchSetup& setup);
  // Pass D for every model, then the tolerance refresh and the re-sort that follow it.
  virtual void RunVerificationPass(CShapeSearchSetup& setup);
  bool PositionLimitsOpen() const noexcept;
  bool StrictlyInsideBox(double x, double y) const noexcept;
  void CountAccepted() noexcept;

  CShapeContextBase* m_context;  // not owned
  CShapeDeadline m_deadline;
  CShapeGraph m_graph;
  std::unique_ptr<CShapeAlgorithm> m_algorithm;
  std::unique_ptr<CShapeCandidateBuilder> m_builder;
  CShapeCoverage m_coverage;
  CShapeEdgeSource m_edges;
  CShapeCandidateArray m_candidates;
  CGrowArray<CShapeCandidateRef> m_accepted;
  CGrowArray<CShapeCandidateRef> m_open;
  double m_arcThreshold = 0.0;
  std::int64_t m_contextNumber = kAllOccurrences;
  double m_certaintyLevel = 0.0;
  double m_acceptanceLevel = 0.0;
  double m_coverageMax = 1.0;
  double m_fitScoreMin = 0.0;
  std::int64_t m_modelNumber = kAllOccurrences;
  std::int64_t m_currentModel = 0;
  double m_separationX = kSeparationOff;
  double m_separationY = kSeparationOff;
  double m_separationScale = kSeparationOff;
  double m_separationAngle = kSeparationOff;
  double m_separationRatio = kSeparationOff;
  CShapeModelLimits m_limits;
  std::int64_t m_loadedModel = -1;
  CGrowArray<std::int64_t> m_acceptedCounts;

 private:
  // Working lists of the passes, emptied with their capacity kept.
  CGrowArray<CShapeArcRef> m_ringArcs;
  CShapeCandidateArray m_pieces;
};

// The ellipse context's engine: the circle engine's data, driver frame and acceptance steps, with
// the arcs split into elliptic pieces and grouped by their links, no verification pass, and every
// test weighing the axis ratio and the orientation (modulo pi).
class CShapeEllipseFinder : public CSimpleShapeFinder {
 public:
  explicit CShapeEllipseFinder(CShapeContextBase* context) : CSimpleShapeFinder(context) {}
  ~CShapeEllipseFinder() override;

  std::unique_ptr<CShapeSetupBase> CreateSearchSetup() override;
  // The ellipse fitting object and candidate builder; the separations come with each model.
  void CreateStages() override;
  void EvaluateArcs(CShapeSearchSetup& setup) override;
  void BuildCandidates(std::int64_t model, CShapeSearchSetup& setup) override;
  // The circle's loading, the angle and ratio separations and the fitting limits.
  void LoadModelSettings(std::int64_t model, CShapeSearchSetup& setup) override;
  double SizeChange(const CShapeCandidate& candidate, double oldRadius, double oldRatio,
                    double oldAngle) const noexcept override;
  bool IsSeparatedFromResult(const CShapeCandidate& candidate, const CShapeResult& result) const override;
  bool IsArcAcceptable(const CShapeArc& arc, double tolerance, double factor) const noexcept override;
  bool IsCandidateAcceptable(const CShapeCandidate& candidate, double tolerance, double factor) const noexcept override;
  bool IsReferenceReachable(double centreX, double centreY, double radius, double ratio, double angle,
                            double tolerance) const noexcept override;
  bool IsOutsideTolerance(const CShapeCandidate& candidate, double referenceX, double referenceY, double radius,
                          double angle, double ratio) const noexcept override;
  void PlaceReference(CShapeCandidate& candidate) const noexcept override;

  bool IsRatioWithinRange(double ratio, double tolerance) const noexcept;
  bool IsAngleWithinRange(double angle, double ratio, double tolerance) const noexcept;
  double SeparationAngle() const noexcept { return m_separationAngle; }
  double SeparationRatio() const noexcept { return m_separationRatio; }

 protected:
  // The circle driver runs without the verification pass and the tolerance refresh after it.
  void RunVerificationPass(CShapeSearchSetup& setup) override;
};
