// The ellipse context's finder engine.
#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/sentinel_values.h"
#include "simpleshape/finder/shape_ellipse_candidate_builder.h"
#include "simpleshape/finder/shape_ellipse_fit.h"
#include "simpleshape/finder/shape_ellipse_passes.h"
#include "simpleshape/finder/shape_ellipse_rules.h"
#include "simpleshape/finder/shape_ellipse_search_setup.h"
#include "simpleshape/finder/shape_finder.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_models.h"
#include "simpleshape/shape_occurrence.h"
#include "simpleshape/shape_result.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// The engine's per-model tests, as the passes ask them.
class CFinderJudge : public CShapeEllipseArcJudge {
 public:
  // Holds references to the engine and the setup, so a judge must not outlive the pass that makes
  // it.
  CFinderJudge(CShapeEllipseFinder& finder, CShapeSearchSetup& setup, std::int64_t models) noexcept
      : m_finder(finder), m_setup(setup), m_models(models) {}
  std::int64_t ModelCount() const override { return m_models; }
  // Switches the engine itself to the model, so the acceptance tests that follow use that model's
  // limits. Asking for the model already loaded costs little, as LoadModelSettings returns early.
  void LoadModel(std::int64_t model) override { m_finder.LoadModelSettings(model, m_setup); }
  bool IsArcAcceptable(const CShapeArc& arc, double tolerance, double factor) override {
    return m_finder.IsArcAcceptable(arc, tolerance, factor);
  }

 private:
  CShapeEllipseFinder& m_finder;
  CShapeSearchSetup& m_setup;
  std::int64_t m_models;
};

}  // namespace

CShapeEllipseFinder::~CShapeEllipseFinder() {
  // The stages go first: the algorithm, then the builder.
  m_algorithm.reset();
  m_builder.reset();
}

std::unique_ptr<CShapeSetupBase> CShapeEllipseFinder::CreateSearchSetup() {
  // A failure in any step deletes the setup and passes on.
  auto setup = std::make_unique<CShapeEllipseSearchSetup>();
  // The three steps fill the same setup from the context in this order; the caller receives it
  // only once all of them have finished.
  setup->CreateEdgeContext(GetContext());
  setup->ComputePolarityKind(GetContext());
  setup->ComputeLimits(GetContext());
  return setup;
}

void CShapeEllipseFinder::CreateStages() {
  // Later methods cast both stages to these ellipse types without a check, so an override that
  // makes other types would break them.
  m_algorithm = std::make_unique<CShapeEllipseAlgorithm>();
  m_builder = std::make_unique<CShapeEllipseCandidateBuilder>();
}

// ---- The driver ----

void CShapeEllipseFinder::RunVerificationPass(CShapeSearchSetup& /*setup*/) {
  // No verification pass: the candidates go from the settling straight to the refinement.
}

// ---- Passes A and B ----

void CShapeEllipseFinder::EvaluateArcs(CShapeSearchSetup& setup) {
  // The judge lets the pass load each model and test arcs against it without knowing the engine.
  // The pass may therefore leave a different model loaded than the one before it.
  CFinderJudge judge(*this, setup, m_context->GetModelCount());
  m_currentModel = 0;
  EvaluateEllipseArcs(m_graph, static_cast<CShapeEllipseAlgorithm&>(*m_algorithm),
                      static_cast<const CShapeEllipseCandidateBuilder&>(*m_builder), judge, setup, &m_deadline);
}

void CShapeEllipseFinder::BuildCandidates(std::int64_t model, CShapeSearchSetup& setup) {
  // Must come first: the link test used while grouping reads the polarity value and size bounds
  // that this call hands to the builder.
  LoadModelSettings(model, setup);
  CFinderJudge judge(*this, setup, m_context->GetModelCount());
  const auto& builder = static_cast<const CShapeEllipseCandidateBuilder&>(*m_builder);
  CShapeEllipseSeeding seeding;  // made once per pass
  // Grouping fills the seeding and the candidate construction below reads it, so the two calls
  // must share one object and keep this order. Both work against the same deadline.
  GroupLinkedEllipseArcs(m_graph, builder, judge, seeding, &m_deadline);
  BuildGroupedEllipseCandidates(m_graph, builder, m_coverage, seeding, m_currentModel, m_candidates, m_open,
                                &m_deadline);
}

// ---- Model settings ----

void CShapeEllipseFinder::LoadModelSettings(std::int64_t model, CShapeSearchSetup& setup) {
  // Set even when the early return follows, because the separation test and the candidate
  // construction read the current model, not the loaded one.
  m_currentModel = model;
  if (m_loadedModel == m_currentModel) return;
  CSimpleShapeFinder::LoadModelSettings(model, setup);
  CShapeModel& m = *m_context->ModelAt(model);
  if (m.GetModelType() == kShapeModelEllipse) {
    const auto& ellipse = static_cast<const CShapeEllipseModel&>(m);
    // The off mark is compared for equality later, so it must pass through unscaled; a real angle
    // is converted from degrees, 90 becoming about 1.571.
    m_separationAngle = ellipse.MinSeparationAngle() == kSeparationOff ? kSeparationOff
                                                                         : ellipse.MinSeparationAngle() * kRadiansPerDegree;
    m_separationRatio = ellipse.SeparationFactor();
  }
  auto& builder = static_cast<CShapeEllipseCandidateBuilder&>(*m_builder);
  // The builder and the algorithm keep their own copies of the model's limits, so both must be
  // given them again whenever the model changes.
  builder.SetModel(m.GetEffectivePolarity(), m_certaintyLevel, m_limits.radiusMax, m_limits.radiusMin);
  static_cast<CShapeEllipseAlgorithm&>(*m_algorithm)
      .SetLimits(m_limits.radiusMin, m_limits.radiusMax, m_limits.ratioMin, m_limits.ratioMax, m_limits.flag != 0);
  // Recorded last, once the base class, the builder and the algorithm have received the model's
  // values, since the early return above relies on all three.
  m_loadedModel = m_currentModel;
}

// ---- Tests ----

double CShapeEllipseFinder::SizeChange(const CShapeCandidate& candidate, double oldRadius, double oldRatio,
                                       double oldAngle) const noexcept {
  return EllipseSizeChange(candidate.radius, candidate.axisRatio, candidate.angle, oldRadius, oldRatio, oldAngle);
}

bool CShapeEllipseFinder::IsOutsideTolerance(const CShapeCandidate& candidate, double x, double y, double r,
                                             double angle, double ratio) const noexcept {
  // Being outside any one tolerance is enough to separate: the base test on position and size goes
  // first, and ratio and direction are asked only if it does not decide.
  if (CSimpleShapeFinder::IsOutsideTolerance(candidate, x, y, r, angle, ratio)) return true;
  return IsSeparatedByRatioOrAngle(candidate.axisRatio, candidate.angle, ratio, angle, m_separationRatio,
                                   m_separationAngle);
}

bool CShapeEllipseFinder::IsSeparatedFromResult(const CShapeCandidate& candidate, const CShapeResult& result) const {
  // With all five criteria off nothing can count as a duplicate, so the candidate passes without a
  // look at the results.
  if (m_separationX == kSeparationOff && m_separationY == kSeparationOff && m_separationScale == kSeparationOff &&
      m_separationAngle == kSeparationOff && m_separationRatio == kSeparationOff) {
    return true;
  }
  for (std::int64_t i = 0; i < result.GetOccurrenceCount(); ++i) {
    const CShapeOccurrence* occurrence = result.OccurrenceAt(i);
    const CShapeOccurrenceValues& v = occurrence->Values();
    // Occurrences of other models never block a candidate. Among those of the current model, a
    // single one that is within every tolerance does.
    if (v.modelIndex != m_currentModel) continue;
    const double major = occurrence->GetSemiMajorAxis();
    const double minor = occurrence->GetSemiMinorAxis();
    if (!IsOutsideTolerance(candidate, v.positionX, v.positionY, major, ImageAngleOf(v.angle), major / minor)) {
      return false;
    }
  }
  return true;
}

bool CShapeEllipseFinder::IsRatioWithinRange(double ratio, double tolerance) const noexcept {
  // The qualifier is required: inside the class the member of the same name hides the free
  // function, and the call would not compile without it.
  return ::IsRatioWithinRange(m_limits, ratio, tolerance);
}

bool CShapeEllipseFinder::IsAngleWithinRange(double angle, double ratio, double tolerance) const noexcept {
  return ::IsAngleWithinRange(m_limits, angle, ratio, tolerance);
}

bool CShapeEllipseFinder::IsArcAcceptable(const CShapeArc& arc, double tolerance, double factor) const noexcept {
  // The margin widens the size, reference, ratio and angle limits but not the score minimum. A
  // tolerance of 1.5 with factor 1 gives 3; factor 0 applies the limits exactly.
  const double t = 2.0 * tolerance * factor;
  return m_algorithm->SizeScore(arc.fitDeviation, arc.radius, arc.axisRatio) >= m_fitScoreMin &&
         IsWithinRange(arc.radius, t) &&
         IsReferenceReachable(arc.centreX, arc.centreY, arc.radius, arc.axisRatio, arc.orientation, t) &&
         IsRatioWithinRange(arc.axisRatio, t) && IsAngleWithinRange(arc.orientation, arc.axisRatio, t);
}

bool CShapeEllipseFinder::IsCandidateAcceptable(const CShapeCandidate& c, double tolerance,
                                                double factor) const noexcept {
  const double t = 2.0 * tolerance * factor;
  // The upper coverage limit holds only for the exact test with factor 0, so a candidate tested
  // with a margin is not refused for covering too much.
  if (factor == 0.0 && c.coverage > m_coverageMax) return false;
  return m_algorithm->SizeScore(c.fitResidual, c.radius, c.axisRatio) >= m_fitScoreMin &&
         IsWithinRange(c.radius, t) && IsReferenceReachable(c.centreX, c.centreY, c.radius, c.axisRatio, c.angle, t) &&
         IsRatioWithinRange(c.axisRatio, t) && IsAngleWithinRange(c.angle, c.axisRatio, t);
}

bool CShapeEllipseFinder::IsReferenceReachable(double cx, double cy, double r, double q, double angle,
                                               double t) const noexcept {
  // The ellipse's own test is used only for a true ellipse without a margin. Circles and tests
  // with a margin go to the base class, so in IsArcAcceptable a positive tolerance and factor lead
  // there.
  if (q == 1.0 || t > 0.0) return CSimpleShapeFinder::IsReferenceReachable(cx, cy, r, q, angle, t);
  return IsEllipseReferenceReachable(m_limits, CShapePoint{cx, cy}, r, angle, t);
}

void CShapeEllipseFinder::PlaceReference(CShapeCandidate& candidate) const noexcept {
  // The exact comparison works because the merge clamps ratios to 1; a ratio even slightly above 1
  // takes the ellipse placement, which uses the model limits.
  if (candidate.axisRatio == 1.0) {
    CSimpleShapeFinder::PlaceReference(candidate);
    return;
  }
  PlaceEllipseReference(m_limits, candidate);
}
