/*
 * Runs one find, from the target's edges to the occurrences in the result. The edges become a
 * graph of arcs, ranked arcs seed candidates, and later passes split, extend and refit these until
 * they are accepted or dropped. The records live in m_candidates, while the open and accepted
 * lists refer to them by index, so sorting a list moves no record. The settings of the current
 * model are shared members, which the passes that run per model load first. A time-out arrives as
 * an exception that ends the passes, and the candidates whose fit is current by then can still
 * become results.
 */
#include "simpleshape/finder/shape_finder.h"

#include <algorithm>
#include <cmath>

#include "foundation/exceptions.h"
#include "foundation/sentinel_values.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_model.h"
#include "simpleshape/shape_object_factory.h"
#include "simpleshape/shape_occurrence.h"
#include "simpleshape/shape_result.h"

namespace {

constexpr double kLargest = 1.7976931348623157e308;
constexpr std::int64_t kAnyPolarity = 0x11000000;
constexpr double kOverlapTolerance = 0.1;
constexpr std::int64_t kAcceptedReserve = 16;
constexpr std::int64_t kRingArcReserve = 32;

bool IsOpenMax(double v) noexcept { return v == kLargest; }
bool IsOpenMin(double v) noexcept { return v == -kLargest; }

// Empties a working list, its capacity kept.
template <typename T>
void EmptyKeeping(T& list) {
  list.SetSize(0, true, false);
}

}  // namespace

// The growth steps of the candidate and open lists are provisional; BuildGraphAndSeed sets them
// again once the number of arcs is known.
CSimpleShapeFinder::CSimpleShapeFinder(CShapeContextBase* context) : m_context(context), m_deadline(context) {
  m_candidates.SetGrowStep(1);
  m_accepted.SetGrowStep(1);
  m_accepted.Reserve(kAcceptedReserve);
  m_open.SetGrowStep(1);
  m_acceptedCounts.SetGrowStep(1);
  m_ringArcs.SetGrowStep(kRingArcReserve);
  m_ringArcs.SetGrowMultiplier(2);
  m_pieces.SetGrowStep(1);
}

CSimpleShapeFinder::~CSimpleShapeFinder() = default;

std::unique_ptr<CShapeSetupBase> CSimpleShapeFinder::CreateSearchSetup() {
  auto setup = std::make_unique<CShapeSearchSetup>();
  setup->CreateEdgeContext(m_context);
  setup->ComputePolarityKind(m_context);
  setup->ComputeLimits(m_context);
  return setup;
}

// Runs at the start of a find, so the algorithm and the builder carry nothing over from the one
// before. Separation by angle and by ratio is switched off here, which leaves position and scale
// to tell two circles apart.
void CSimpleShapeFinder::CreateStages() {
  m_algorithm = std::make_unique<CShapeAlgorithm>();
  m_builder = std::make_unique<CShapeCandidateBuilder>();
  m_separationAngle = kSeparationOff;
  m_separationRatio = kSeparationOff;
}

CShapeSearchSetup& CSimpleShapeFinder::Setup() const {
  // A context holds the setup that its own engine made; anything else cannot be searched with.
  auto* setup = dynamic_cast<CShapeSearchSetup*>(m_context->GetSearchSetup());
  // The cast gives null both for a context without a setup and for a setup of another type, so one
  // test covers the two. The dereference below relies on the throw not returning.
  if (setup == nullptr) xSimpleShape::CNoPreprocessedForFind::Prototype().ThrowSelf();
  return *setup;
}

// ---- The find ----------------------------------------------------------------------------------

void CSimpleShapeFinder::StartFind(CShapeResult* result, zor::ZorId target, std::int64_t targetType) {
  m_deadline.SetDeadline(m_context->Timeout().value);
  CreateStages();
  Find(result, target, targetType);
  result->SetContextIdentifier(m_context->GetSearchSetup()->GetStamp());
  // With a single model CreateResults stops at the context's number itself. With several models
  // each one adds its own occurrences, so the total is sorted and cut here.
  if (m_context->GetModelCount() > 1) result->SortAndKeep(m_context->Number().value);
  if (m_deadline.AbortWordEquals(1)) result->SetTimedOut(true);
  CAlignedStopWord& stop = m_context->GetStopWord();
  // A stop request is used up by this find; left at 1, it would still be set when the next find
  // starts.
  if (stop.Load() == 1) stop.Store(0);
  m_deadline.ClearActive();
}

void CSimpleShapeFinder::Find(CShapeResult* result, zor::ZorId target, std::int64_t targetType) {
  CShapeSearchSetup& setup = Setup();
  m_edges.SetSmoothness(m_context->TargetSmoothness().value, setup.polarityKind != kAnyPolarity);
  m_contextNumber = m_context->Number().value;
  m_coverage.SetOverlapTolerance(kOverlapTolerance);
  m_builder->Init(&m_coverage, m_algorithm.get(), &m_deadline);
  m_algorithm->SetShared(&m_coverage, &m_edges, setup.sagittaFraction);

  // If the seeding times out, the passes are not started. Either failure leads to
  // FinaliseCandidates, which does no new fitting, and the results are created in all cases.
  if (!BuildGraphAndSeed(setup, target, targetType) || !RunPasses(setup)) FinaliseCandidates();

  // CreateResults stops at the first score below the acceptance level and prefers earlier
  // candidates over near duplicates, so the list has to be in score order.
  SortByScore(m_accepted);
  const std::int64_t models = m_context->GetModelCount();
  for (std::int64_t model = 0; model < models; ++model) CreateResults(model, setup, result);

  if (m_context->SaveTargetEdges().value == kEnableSetting) {
    const CShapeSavedEdges* saved = m_edges.GetEdges();
    if (saved != nullptr) result->SetSavedTargetEdges(saved->edgeResult, saved->calibratedTarget);
  }
}

// Returns false on a time-out and lets other exceptions pass to the caller. Candidates that were
// seeded before the time-out stay in the open list for FinaliseCandidates.
bool CSimpleShapeFinder::BuildGraphAndSeed(CShapeSearchSetup& setup, zor::ZorId target, std::int64_t targetType) {
  try {
    m_edges.Prepare(setup.edgeContext, target, targetType, setup, m_deadline);
    m_graph.Build(m_edges, setup, &m_deadline);
    // A seed needs an arc of its own, so the number of arcs is a fair first size for one model. At
    // least 1 keeps the growth step above 0 when the graph has no arcs.
    const std::int64_t n = std::max<std::int64_t>(1, m_graph.Arcs().GetSize());
    m_candidates.SetGrowStep(n);
    m_candidates.SetGrowMultiplier(2);
    m_candidates.Reserve(n);
    m_open.SetGrowStep(n);
    m_open.SetGrowMultiplier(2);
    m_open.Reserve(n);
    // The algorithm and the builder are new, so the settings must be loaded again even when the
    // model index equals the last one used.
    m_loadedModel = -1;
    EvaluateArcs(setup);
    const std::int64_t models = m_context->GetModelCount();
    for (std::int64_t model = 0; model < models; ++model) BuildCandidates(model, setup);
    SortByScore(m_open);
    m_deadline.Check();
  } catch (const CSimpleShapeAlgoTimeoutException&) {
    return false;
  }
  return true;
}

// The counts of accepted candidates start at 0 for each model, because IsSearchComplete reads them
// from the first split on. A pass goes through all models before the next pass begins, so a model
// does not use up the time on refinement while others still wait for their split.
bool CSimpleShapeFinder::RunPasses(CShapeSearchSetup& setup) {
  try {
    const std::int64_t models = m_context->GetModelCount();
    m_acceptedCounts.SetSize(models);
    m_acceptedCounts.Fill(0);
    for (std::int64_t model = 0; model < models; ++model) SplitCandidates(model, setup);
    SortByScore(m_open);
    m_deadline.Check();
    RunVerificationPass(setup);
    for (std::int64_t model = 0; model < models; ++model) RefineCandidates(model, setup);
  } catch (const CSimpleShapeAlgoTimeoutException&) {
    return false;
  }
  return true;
}

// The scores change with the refits, so the open list is sorted again after the tolerances are
// refreshed and before the refinement takes the candidates in order.
void CSimpleShapeFinder::RunVerificationPass(CShapeSearchSetup& setup) {
  const std::int64_t models = m_context->GetModelCount();
  for (std::int64_t model = 0; model < models; ++model) VerifyCandidates(model, setup);
  RefreshTolerances();
  SortByScore(m_open);
  m_deadline.Check();
}

void CSimpleShapeFinder::SortByScore(CGrowArray<CShapeCandidateRef>& list) {
  if (list.GetSize() < 2) return;
  std::sort(list.begin(), list.end(), [](const CShapeCandidateRef& a, const CShapeCandidateRef& b) {
    return CompareCandidatesByScore(a, b) < 0;
  });
}

// ---- Model settings ----------------------------------------------------------------------------

void CSimpleShapeFinder::LoadModelSettings(std::int64_t model, CShapeSearchSetup& setup) {
  m_currentModel = model;
  if (m_loadedModel == m_currentModel) return;
  CShapeModel& m = *m_context->ModelAt(model);
  m_modelNumber = m.Number();
  m_certaintyLevel = m.Certainty() * 0.01;
  m_coverageMax = std::min(1.0, m.CoverageMax() * 0.01);
  // The acceptance is relative to the largest coverage the model allows: an acceptance of 60 with
  // a maximum of 80 gives 0.6 * 0.8 = 0.48. The certainty level is not scaled in this way.
  m_acceptanceLevel = m.Acceptance() * 0.01 * m_coverageMax;
  m_fitScoreMin = m.FitScoreMin() * 0.01;
  // A separation is a percentage of the model's size, so 25 with a width of 200 gives 50. The off
  // value is passed on unscaled, since the tests compare it for equality.
  m_separationX = m.MinSeparationX() == kSeparationOff ? kSeparationOff : m.GetWidth() * m.MinSeparationX() * 0.01;
  m_separationY = m.MinSeparationY() == kSeparationOff ? kSeparationOff : m.GetHeight() * m.MinSeparationY() * 0.01;
  m_separationScale = m.MinSeparationScale();
  m_builder->Clear();
  m_algorithm->SetFactors(m.FitErrorWeightingFactor() * 0.01, m.SagittaTolerance() * 0.01);
  m_builder->SetRange(m.SagittaTolerance() * 0.01, m_coverageMax);
  setup.FillModelLimits(m, &m_limits);
  m_builder->SetModel(m.GetEffectivePolarity(), m_certaintyLevel);
  m_loadedModel = m_currentModel;
}

// ---- Pass A: arcs ------------------------------------------------------------------------------

void CSimpleShapeFinder::EvaluateArcs(CShapeSearchSetup& setup) {
  CShapeArcArray& arcs = m_graph.Arcs();
  const std::int64_t models = m_context->GetModelCount();
  for (std::int64_t i = 0; i < arcs.GetSize(); ++i) {
    CShapeArc& arc = arcs[i];
    m_currentModel = 0;
    double best = 0.0;
    bool accepted = false;
    const double length = arc.TotalLength();
    if (length > setup.arcLengthMin && length < setup.arcLengthMax && models > 0) {
      for (std::int64_t model = 0; model < models; ++model) {
        LoadModelSettings(model, setup);
        m_algorithm->RankArc(arc);
        if (arc.rank > 0.0) {
          best = std::max(best, arc.rank);
          if (m_builder->AcceptsArc(arc)) {
            double tolerance = 0.0;
            m_builder->ArcTolerance(arc.fitDeviation, arc.radius, arc.axisRatio, arc.coverage, tolerance);
            if (IsArcAcceptable(arc, tolerance, 1.0)) {
              arc.rank = best;
              accepted = true;
              break;
            }
          }
        }
      }
    }
    if (!accepted) arc.Reset();
    m_deadline.Check();
  }
  // BuildCandidates stops at the first arc whose rank is too low, so the arcs have to be in rank
  // order from here on.
  m_graph.SortAndPruneArcs();
  m_deadline.Check();
}

// ---- Pass B: seeding ---------------------------------------------------------------------------

void CSimpleShapeFinder::BuildCandidates(std::int64_t model, CShapeSearchSetup& setup) {
  LoadModelSettings(model, setup);
  CShapeArcArray& arcs = m_graph.Arcs();
  EmptyKeeping(m_ringArcs);
  m_ringArcs.Reserve(kRingArcReserve);
  for (std::int64_t i = 0; i < arcs.GetSize(); ++i) {
    {
      const CShapeArc& arc = arcs[i];
      if (arc.Owner() != nullptr) continue;
      if (!(arc.rank > m_arcThreshold)) break;
      double tolerance = 0.0;
      m_builder->ArcTolerance(arc.fitDeviation, arc.radius, arc.axisRatio, arc.coverage, tolerance);
      if (!IsArcAcceptable(arc, tolerance, 1.0)) continue;
    }
    const std::int64_t index = m_candidates.GetSize();
    m_candidates.AddCount(1);
    // The reference holds the array and an index, which stay usable when the array grows; a plain
    // reference to the record might not.
    const CShapeCandidateRef ref{&m_candidates, index};
    CShapeCandidate& candidate = m_candidates[index];
    candidate.AssignOwner(index, &m_candidates);
    candidate.Start(i, &arcs);
    candidate.model = m_currentModel;
    m_builder->UpdateTolerance(candidate);
    m_open.Append(ref);

    const CShapePoint centre{candidate.centreX, candidate.centreY};
    // This is the inner radius of the ring. Radius 50, axis ratio 1 and tolerance 1.5 search from
    // 47 to 53 around the centre.
    const double radius = candidate.radius / candidate.axisRatio - 2.0 * candidate.tolerance;
    const double outer = candidate.radius + 2.0 * candidate.tolerance;
    m_graph.QueryArcsInRing(m_ringArcs, centre, radius, outer, true);
    if (m_ringArcs.GetSize() > 1) {
      std::sort(m_ringArcs.begin(), m_ringArcs.end(),
                [](const CShapeArcRef& a, const CShapeArcRef& b) { return CompareArcsByRank(a, b) < 0; });
    }
    for (const CShapeArcRef& found : m_ringArcs) {
      const CShapeArc& arc = found.Get();
      if (!(arc.rank > m_arcThreshold)) break;
      double tolerance = 0.0;
      m_builder->ArcTolerance(arc.fitDeviation, arc.radius, arc.axisRatio, arc.coverage, tolerance);
      // The owner is looked up again at this point because the loop itself hands out arcs.
      if (arc.Owner() == nullptr && IsArcAcceptable(arc, tolerance, 1.0)) {
        m_builder->TryAddArc(ref, found.index, *found.array);
      }
      m_deadline.Check();
    }
    EmptyKeeping(m_ringArcs);
  }
}

// ---- Pass C: settling --------------------------------------------------------------------------

void CSimpleShapeFinder::SplitCandidates(std::int64_t model, CShapeSearchSetup& setup) {
  LoadModelSettings(model, setup);
  if (IsSearchComplete()) return;
  // The count is fixed before the loop because SettleCandidate can append pieces to the open list.
  // They have just been fitted and tried for this model and wait for a later pass or model.
  const std::int64_t count = m_open.GetSize();
  for (std::int64_t k = 0; k < count; ++k) {
    const CShapeCandidateRef ref = m_open[k];
    CShapeCandidate& candidate = ref.Get();
    if (candidate.alive != 0 && candidate.done == 0) {
      if (!m_algorithm->ResolveFromArcs(candidate)) {
        candidate.Release();
      } else {
        SettleCandidate(ref);
        if (IsSearchComplete()) return;
      }
    }
    m_deadline.Check();
  }
}

// A candidate whose arcs belong together is fitted and tried as it stands. Otherwise it is retired
// and its arcs are regrouped into pieces, which become candidates of their own. An accepted piece
// goes to the accepted list and another one to the open list. The inner block ends the life of the
// record reference before m_candidates can grow below.
void CSimpleShapeFinder::SettleCandidate(const CShapeCandidateRef& ref) {
  {
    CShapeCandidate& candidate = ref.Get();
    if (!m_builder->NeedsRegrouping(candidate)) {
      m_algorithm->FitCandidate(candidate, false);
      if (candidate.alive == 0) return;
      m_builder->UpdateTolerance(candidate);
      if (TryAccept(ref)) m_accepted.Append(ref);
      return;
    }
    candidate.alive = 0;
    EmptyKeeping(m_pieces);
    m_pieces.Reserve(candidate.arcs.GetSize());
    m_builder->RegroupArcs(candidate, m_pieces);
  }
  for (std::int64_t i = 0; i < m_pieces.GetSize(); ++i) {
    CShapeCandidate& piece = m_pieces[i];
    if (piece.alive == 0) continue;
    m_algorithm->FitCandidate(piece, false);
    if (piece.alive == 0) continue;
    m_builder->UpdateTolerance(piece);
    piece.model = m_currentModel;
    const std::int64_t index = m_candidates.GetSize();
    // The piece gets its future index before it is copied, so the record in m_candidates carries
    // the right owner. The index is the array's size before the new slot is added.
    piece.AssignOwner(index, &m_candidates);
    piece.settled = 1;
    m_candidates.AddCount(1);
    m_candidates[index] = m_pieces[i];
    const CShapeCandidateRef copy{&m_candidates, index};
    if (TryAccept(copy)) {
      m_accepted.Append(copy);
    } else {
      m_open.Append(copy);
    }
  }
  EmptyKeeping(m_pieces);
}

// Tries a candidate for the current model and returns whether the caller should put it on the
// accepted list. A candidate that is not promising is left untouched for later passes. The others
// get their loose segments and a strict fit, and then fall into four cases by certainty and
// acceptability. Being done keeps a candidate out of the later passes, whether it was accepted or
// not.
bool CSimpleShapeFinder::TryAccept(const CShapeCandidateRef& ref) {
  CShapeCandidate& candidate = ref.Get();
  candidate.model = m_currentModel;
  if (!IsPromising(candidate)) return false;
  m_builder->CollectLooseSegments(candidate, m_graph, false);
  m_algorithm->FitCandidate(candidate, true);
  if (candidate.alive == 0) return false;
  const bool certain = candidate.score >= m_certaintyLevel;
  const bool acceptable = IsCandidateAcceptable(candidate, candidate.tolerance, 0.0);
  if (certain && acceptable) {
    candidate.MarkDone();
    PlaceReference(candidate);
    // Candidates close to an accepted one do not count towards the wanted number, since
    // CreateResults would drop them as duplicates and the search would end too early.
    if (IsSeparatedFromAccepted(candidate, m_certaintyLevel)) CountAccepted();
    return true;
  }
  if (acceptable) {
    candidate.MarkDone();
    return true;
  }
  // Certain but outside the limits: marking it done without accepting it keeps the passes from
  // spending time on it again.
  if (certain) {
    candidate.MarkDone();
    return false;
  }
  candidate.Release();
  return false;
}

void CSimpleShapeFinder::CountAccepted() noexcept {
  if (m_currentModel >= 0 && m_currentModel < m_acceptedCounts.GetSize()) ++m_acceptedCounts[m_currentModel];
}

bool CSimpleShapeFinder::IsPromising(const CShapeCandidate& candidate) const noexcept {
  if (IsSearchComplete()) return false;
  // A certainty level above the ceiling does not raise this bar further, so a candidate below
  // certainty gets a chance to improve through the loose segments and the strict fit. The limits
  // are tested with the full tolerance for the same reason.
  return candidate.score >= std::min(m_certaintyLevel, kPromiseCeiling) &&
         IsCandidateAcceptable(candidate, candidate.tolerance, 1.0);
}

// The search ends when either number is reached: the context's, summed over the models, or the
// current model's own. With a context number of 3, counts of 2 and 1 are enough. The value for all
// occurrences switches off the limit it stands in. Since the second test depends on the current
// model, the model's settings have to be loaded before the call.
bool CSimpleShapeFinder::IsSearchComplete() const noexcept {
  if (m_contextNumber != kAllOccurrences) {
    std::int64_t sum = 0;
    for (std::int64_t count : m_acceptedCounts) sum += count;
    if (sum >= m_contextNumber) return true;
  }
  if (m_modelNumber != kAllOccurrences) {
    const std::int64_t count = m_currentModel >= 0 && m_currentModel < m_acceptedCounts.GetSize()
                                   ? m_acceptedCounts[m_currentModel]
                                   : 0;
    if (count >= m_modelNumber) return true;
  }
  return false;
}

bool CSimpleShapeFinder::IsSeparatedFromAccepted(const CShapeCandidate& candidate,
                                                 double minimumScore) const noexcept {
  if (m_separationX == kSeparationOff && m_separationY == kSeparationOff && m_separationScale == kSeparationOff &&
      m_separationAngle == kSeparationOff && m_separationRatio == kSeparationOff) {
    return true;
  }
  for (const CShapeCandidateRef& ref : m_accepted) {
    // A candidate that is on the list already is not compared with itself.
    if (ref == candidate.self) continue;
    const CShapeCandidate& other = ref.Get();
    // Only accepted candidates of the same model with a sufficient score can block this one. The
    // negated comparison also leaves out a score that is not a number.
    if (other.model != m_currentModel || !(other.score >= minimumScore)) continue;
    if (!IsOutsideTolerance(candidate, other.referenceX, other.referenceY, other.radius, other.angle,
                            other.axisRatio)) {
      return false;
    }
  }
  return true;
}

// ---- Pass D: extension -------------------------------------------------------------------------

void CSimpleShapeFinder::VerifyCandidates(std::int64_t model, CShapeSearchSetup& setup) {
  LoadModelSettings(model, setup);
  if (IsSearchComplete()) return;
  for (std::int64_t k = 0; k < m_open.GetSize(); ++k) {
    const CShapeCandidateRef ref = m_open[k];
    CShapeCandidate& candidate = ref.Get();
    m_algorithm->FitCandidate(candidate, false);
    if (candidate.alive != 0 && candidate.done == 0 &&
        IsCandidateAcceptable(candidate, candidate.tolerance, 1.0)) {
      m_builder->ExtendCandidate(candidate, m_graph);
      if (candidate.alive != 0) {
        m_algorithm->FitCandidate(candidate, false);
        if (candidate.alive != 0) {
          m_builder->UpdateTolerance(candidate);
          if (TryAccept(ref)) {
            m_accepted.Append(ref);
            if (IsSearchComplete()) return;
          }
        }
      }
    }
    m_deadline.Check();
  }
}

void CSimpleShapeFinder::RefreshTolerances() {
  for (std::int64_t k = 0; k < m_open.GetSize(); ++k) {
    CShapeCandidate& candidate = m_open[k].Get();
    if (candidate.alive == 0 || candidate.done != 0) continue;
    m_algorithm->FitCandidate(candidate, false);
    if (candidate.alive != 0) m_builder->UpdateTolerance(candidate);
    m_deadline.Check();
  }
}

// ---- Pass E: refinement ------------------------------------------------------------------------

void CSimpleShapeFinder::Refit(CShapeCandidate& candidate, bool strict) {
  m_builder->CollectLooseSegments(candidate, m_graph, strict);
  m_algorithm->FitCandidate(candidate, false);
  m_builder->UpdateTolerance(candidate);
}

void CSimpleShapeFinder::RefineCandidates(std::int64_t model, CShapeSearchSetup& setup) {
  LoadModelSettings(model, setup);
  if (IsSearchComplete()) return;
  for (std::int64_t k = 0; k < m_open.GetSize(); ++k) {
    const CShapeCandidateRef ref = m_open[k];
    {
      const CShapeCandidate& candidate = ref.Get();
      if (candidate.alive == 0 || candidate.done != 0) continue;
    }
    RefineCandidate(ref);
    // Leaves the loop without returning, so that the candidates refined so far are still settled
    // below.
    if (IsSearchComplete()) break;
    m_deadline.Check();
  }
  CountRefinedCandidates();
}

// Refits one candidate until it settles, then makes a last strict test. The values r0, s0, a0, c0
// and t describe the state before the latest refit, and the change since then is compared with
// what the tolerances allow. A candidate that fails the first test is left as it is for another
// model.
void CSimpleShapeFinder::RefineCandidate(const CShapeCandidateRef& ref) {
  CShapeCandidate& c = ref.Get();
  CShapeCandidateBuilder& builder = *m_builder;
  m_algorithm->FitCandidate(c, false);
  if (c.alive == 0) return;
  builder.UpdateTolerance(c);

  double r0 = c.radius, s0 = c.axisRatio, a0 = c.angle, c0 = c.score;
  double t = builder.VerificationTolerance(c, false);
  if (!IsCandidateAcceptable(c, t, 0.25)) return;

  // A first refit, and a strict one when the size moved more than the tolerances allow.
  Refit(c, false);
  double t1 = builder.VerificationTolerance(c, true);
  double m = CShapeCandidateBuilder::ScoreTolerance(r0, s0, true);
  // The allowed change is what the old tolerance leaves after twice the new one, and at least m.
  // With t = 4, t1 = 1.5 and m = 0.5 it is 1, so a radius going from 100 to 100.8 (a change of
  // 1.6) asks for the strict refit.
  if (SizeChange(c, r0, s0, a0) > std::max(t - 2.0 * t1, m) && t > t1) Refit(c, true);
  t1 = builder.VerificationTolerance(c, false);
  m = CShapeCandidateBuilder::ScoreTolerance(r0, s0, false);

  // Tightening rounds while the candidate still moves and improves.
  double factor = 0.25;
  for (;;) {
    // The rounds end when the size has settled, the score no longer rises, the coverage has
    // reached the certainty level or the tolerance has at least doubled.
    if (SizeChange(c, r0, s0, a0) <= std::max(t - 2.0 * t1, m) || !(c.score > c0) ||
        !(c.coverage < m_certaintyLevel) || 2.0 * t <= t1) {
      break;
    }
    // The slack shrinks from round to round: the first has a factor of 0.125, which gives a
    // quarter of t1, and the next has 0.0625. A candidate near the edge of the limits has to move
    // inside to go on.
    factor *= 0.5;
    if (!IsCandidateAcceptable(c, t1, factor)) break;
    r0 = c.radius;
    s0 = c.axisRatio;
    a0 = c.angle;
    c0 = c.score;
    t = t1;
    // The loose segments were chosen for the previous shape, so they are dropped and collected
    // afresh around the current one.
    c.DropLooseSegments();
    Refit(c, false);
    t1 = builder.VerificationTolerance(c, true);
    m = CShapeCandidateBuilder::ScoreTolerance(r0, s0, true);
    if (SizeChange(c, r0, s0, a0) > std::max(t - 2.0 * t1, m) && t > t1) Refit(c, true);
    t1 = builder.VerificationTolerance(c, false);
  }

  const double t2 = builder.VerificationTolerance(c, true);
  if (IsCandidateAcceptable(c, t2, 1.0) && c.alive != 0) {
    builder.CollectLooseSegments(c, m_graph, true);
    m_algorithm->FitCandidate(c, true);
    // The last test has no slack and checks the largest coverage as well, as CreateResults does.
    if (IsCandidateAcceptable(c, c.tolerance, 0.0) && c.alive != 0) {
      c.model = m_currentModel;
      if (c.score >= m_certaintyLevel) {
        if (IsSeparatedFromAccepted(c, m_certaintyLevel)) CountAccepted();
        c.MarkDone();
      }
      // Below the certainty level a candidate is accepted without being marked done;
      // CountRefinedCandidates settles it after the loop.
      m_accepted.Append(ref);
      return;
    }
  }
  if (c.score >= m_certaintyLevel) c.MarkDone();
}

// Settles the accepted candidates of this model that are not done yet, best score first, which is
// why the first one below the acceptance level ends the work. One whose strict fit is out of date
// is fitted again and marked done but not counted, as the fit may have moved its score out of
// order.
void CSimpleShapeFinder::CountRefinedCandidates() {
  SortByScore(m_accepted);
  for (std::int64_t k = 0; k < m_accepted.GetSize(); ++k) {
    CShapeCandidate& c = m_accepted[k].Get();
    if (c.model == m_currentModel && c.alive != 0 && c.done == 0) {
      if (c.score < m_acceptanceLevel) return;
      const bool current = m_algorithm->IsCandidateCurrent(c, true) != 0;
      if (!current) m_algorithm->FitCandidate(c, true);
      if (c.alive != 0) {
        c.MarkDone();
        if (current && IsSeparatedFromAccepted(c, m_certaintyLevel)) {
          CountAccepted();
          if (IsSearchComplete()) return;
        }
      }
    }
    m_deadline.Check();
  }
}

// ---- Time-out and occurrences ------------------------------------------------------------------

void CSimpleShapeFinder::FinaliseCandidates() {
  if (m_algorithm == nullptr) return;
  for (const CShapeCandidateRef& ref : m_accepted) {
    CShapeCandidate& c = ref.Get();
    if (c.alive != 0 && c.done == 0 && m_algorithm->IsCandidateCurrent(c, true) != 0) c.MarkDone();
  }
  const std::int64_t count = m_open.GetSize();
  for (std::int64_t k = 0; k < count; ++k) {
    const CShapeCandidateRef ref = m_open[k];
    CShapeCandidate& c = ref.Get();
    if (c.done == 0 && c.alive != 0 && m_algorithm->IsCandidateCurrent(c, true) != 0) {
      c.MarkDone();
      m_accepted.Append(ref);
    }
  }
}

// Turns accepted candidates into occurrences of one model. They come best score first, so of two
// that lie too close together the better one is kept. The tests are repeated without slack,
// because a candidate can reach the list through FinaliseCandidates without having passed them.
void CSimpleShapeFinder::CreateResults(std::int64_t model, CShapeSearchSetup& setup, CShapeResult* result) {
  LoadModelSettings(model, setup);
  CShapeModel& shapeModel = *m_context->ModelAt(model);
  const bool saveEdges = m_context->SaveTargetEdges().value == kEnableSetting;
  const bool singleModel = m_context->GetModelCount() == 1;
  std::int64_t created = 0;
  for (const CShapeCandidateRef& ref : m_accepted) {
    CShapeCandidate& c = ref.Get();
    if (c.score < m_acceptanceLevel) break;
    if (c.alive == 0 || m_algorithm->IsCandidateCurrent(c, true) == 0 || c.model != m_currentModel) continue;
    // The reference has to be placed first, since the separation test and the occurrence both use
    // its position.
    PlaceReference(c);
    if (!IsCandidateAcceptable(c, c.tolerance, 0.0) || !IsSeparatedFromResult(c, *result)) continue;
    std::unique_ptr<CShapeOccurrence> occurrence =
        CreateShapeOccurrence(shapeModel.GetModelType(), m_currentModel, result);
    FillOccurrence(*occurrence, shapeModel, c);
    if (saveEdges) m_edges.CopyCandidateEdges(occurrence->EdgeRanges(), c);
    result->AppendOccurrence(std::move(occurrence));
    ++created;
    if (m_modelNumber != kAllOccurrences && created >= m_modelNumber) break;
    // With several models the context's number cannot be applied yet, as a later model may have
    // better occurrences.
    if (singleModel && m_contextNumber != kAllOccurrences && created >= m_contextNumber) break;
  }
}

// Compares with the occurrences already created for the same model, which lets the first of a
// close pair through and stops the second. The angle and ratio passed on are fixed values that the
// circle's test does not read.
bool CSimpleShapeFinder::IsSeparatedFromResult(const CShapeCandidate& candidate, const CShapeResult& result) const {
  if (m_separationX == kSeparationOff && m_separationY == kSeparationOff && m_separationScale == kSeparationOff) {
    return true;
  }
  for (std::int64_t i = 0; i < result.GetOccurrenceCount(); ++i) {
    const CShapeOccurrence* occurrence = result.OccurrenceAt(i);
    const CShapeOccurrenceValues& v = occurrence->Values();
    if (v.modelIndex != m_currentModel) continue;
    if (!IsOutsideTolerance(candidate, v.positionX, v.positionY, occurrence->GetSemiMajorAxis(), 0.0, 1.0)) {
      return false;
    }
  }
  return true;
}

// Expects the reference point to be placed already. The contrast sign is reduced to -1, 0 or 1,
// and the size score is computed again from the final fit. The model's width serves as its major
// axis and its height as the minor one.
void CSimpleShapeFinder::FillOccurrence(CShapeOccurrence& occurrence, CShapeModel& model,
                                        const CShapeCandidate& candidate) {
  CShapeOccurrenceInput in;
  in.centreX = candidate.centreX;
  in.centreY = candidate.centreY;
  in.radius = candidate.radius;
  in.axisRatio = candidate.axisRatio;
  in.orientation = candidate.angle;
  in.coverage = candidate.coverage;
  in.residual = candidate.fitResidual;
  in.rawScore = candidate.score;
  in.sizeScore = m_algorithm->SizeScore(candidate.fitResidual, candidate.radius, candidate.axisRatio);
  in.pointX = candidate.referenceX;
  in.pointY = candidate.referenceY;
  in.contrastSign = candidate.polaritySign < 0 ? -1 : (candidate.polaritySign > 0 ? 1 : 0);
  in.modelWidth = model.GetWidth();
  in.modelHeight = model.GetHeight();
  in.modelRadius = 0.5 * in.modelWidth;
  in.modelMajorAxis = in.modelWidth;
  in.modelMinorAxis = in.modelHeight;
  in.foreground = model.Foreground();
  in.userLabel = model.UserLabel().value;
  in.referenceAngle = model.ReferenceAngle();
  in.coverageMax = model.CoverageMax();
  occurrence.Fill(in);
}

// ---- Tests of the circle finder ----------------------------------------------------------------

double CSimpleShapeFinder::SizeChange(const CShapeCandidate& candidate, double oldRadius, double /*oldRatio*/,
                                      double /*oldAngle*/) const noexcept {
  return 2.0 * std::fabs(oldRadius - candidate.radius);
}

// The value is a radius. Limits of 40 and 60 with a tolerance of 2 admit about 38 to 62, and an
// open maximum leaves the upper side unchecked.
bool CSimpleShapeFinder::IsWithinRange(double value, double tolerance) const noexcept {
  return m_limits.radiusMin - value <= tolerance + kToleranceSlack &&
         (IsOpenMax(m_limits.radiusMax) || value - m_limits.radiusMax <= tolerance + kToleranceSlack);
}

bool CSimpleShapeFinder::IsArcAcceptable(const CShapeArc& arc, double tolerance, double factor) const noexcept {
  // The factor scales the slack of the limits: 1 for a first look at an arc or candidate, smaller
  // values as the refinement proceeds and 0 for the last test. A tolerance of 1.5 with a factor of
  // 0.25 gives a slack of 0.75.
  const double t = 2.0 * tolerance * factor;
  if (!IsWithinRange(arc.radius, t)) return false;
  return IsReferenceReachable(arc.centreX, arc.centreY, arc.radius, arc.axisRatio, arc.orientation, t);
}

bool CSimpleShapeFinder::IsCandidateAcceptable(const CShapeCandidate& candidate, double tolerance,
                                               double factor) const noexcept {
  const double t = 2.0 * tolerance * factor;
  // Too much coverage rules a candidate out only in the final test, when no slack is given;
  // earlier it may still change.
  if (factor == 0.0 && candidate.coverage > m_coverageMax) return false;
  if (m_algorithm->SizeScore(candidate.fitResidual, candidate.radius, candidate.axisRatio) < m_fitScoreMin) {
    return false;
  }
  if (!IsWithinRange(candidate.radius, t)) return false;
  return IsReferenceReachable(candidate.centreX, candidate.centreY, candidate.radius, candidate.axisRatio,
                              candidate.angle, t);
}

bool CSimpleShapeFinder::PositionLimitsOpen() const noexcept {
  return IsOpenMax(m_limits.xMax) && IsOpenMax(m_limits.yMax) && IsOpenMin(m_limits.xMin) &&
         IsOpenMin(m_limits.yMin);
}

bool CSimpleShapeFinder::StrictlyInsideBox(double x, double y) const noexcept {
  return x > m_limits.xMin && x < m_limits.xMax && y > m_limits.yMin && y < m_limits.yMax;
}

// The reference of a circle can lie anywhere at distance d from its centre, so the test asks
// whether that circle comes within the slack of the box. It fails when d does not reach the
// nearest point of the box or goes beyond the farthest corner. For a box from 0 to 100 on both
// axes and the centre (130, 50), near is 30, and d = 20 falls short by 10.
bool CSimpleShapeFinder::IsReferenceReachable(double cx, double cy, double r, double q, double /*angle*/,
                                              double t) const noexcept {
  if (PositionLimitsOpen()) return true;
  const CShapeModelLimits& l = m_limits;
  double far = kLargest;
  // A farthest corner exists only when the box is closed on four sides; otherwise far stays at the
  // largest value and no d is too long.
  if (!IsOpenMax(l.xMax) && !IsOpenMax(l.yMax) && !IsOpenMin(l.xMin) && !IsOpenMin(l.yMin)) {
    const double fx = std::max(std::fabs(l.xMax - cx), std::fabs(l.xMin - cx));
    const double fy = std::max(std::fabs(l.yMax - cy), std::fabs(l.yMin - cy));
    far = std::sqrt(fx * fx + fy * fy);
  }
  double near = 0.0;
  if (!StrictlyInsideBox(cx, cy)) {
    const double dx = cx - std::clamp(cx, l.xMin, l.xMax);
    const double dy = cy - std::clamp(cy, l.yMin, l.yMax);
    near = std::sqrt(dx * dx + dy * dy);
  }
  const double d = l.referenceDistance * r / l.nominalRadius;
  // The centre and radius of an elongated shape say less about a circle, so the slack grows with
  // the ratio: at q = 2 it gains twice d.
  if (q > 1.0) t += (1.0 - 1.0 / q) * r * 4.0 * l.referenceDistance / l.nominalRadius;
  return !(near - d >= t + kToleranceSlack || d - far >= t + kToleranceSlack);
}

// One active criterion that is met is enough to count as separate. The scale test is symmetric:
// radii of 50 and 60 give 1.2 whichever comes first. With all three switched off the answer is
// false, so the callers handle that case beforehand.
bool CSimpleShapeFinder::IsOutsideTolerance(const CShapeCandidate& candidate, double x, double y, double r,
                                            double /*angle*/, double /*ratio*/) const noexcept {
  if (m_separationX != kSeparationOff && std::fabs(candidate.referenceX - x) >= m_separationX) return true;
  if (m_separationY != kSeparationOff && std::fabs(candidate.referenceY - y) >= m_separationY) return true;
  if (m_separationScale != kSeparationOff &&
      std::max(candidate.radius, r) / std::min(candidate.radius, r) >= m_separationScale) {
    return true;
  }
  return false;
}

// Puts the reference at the model's offset, scaled to the radius, and keeps it there when it falls
// inside the box, leaving the angle as it is. Otherwise it looks for another point at distance k
// from the centre that lies in the box, and stores the turn that leads to it.
void CSimpleShapeFinder::PlaceReference(CShapeCandidate& c) const noexcept {
  const CShapeModelLimits& l = m_limits;
  const double k = c.radius * l.referenceDistance / l.nominalRadius;
  const double firstX = c.centreX + k * l.referenceDirectionX;
  const double firstY = c.centreY + k * l.referenceDirectionY;
  c.referenceX = firstX;
  c.referenceY = firstY;
  if (StrictlyInsideBox(firstX, firstY)) return;

  // Turn the reference about the centre into the box: from the centre (or the point of the box
  // nearest to it) towards the open side or the far corner.
  double px = c.centreX, py = c.centreY;
  if (!StrictlyInsideBox(px, py)) {
    px = std::clamp(px, l.xMin, l.xMax);
    py = std::clamp(py, l.yMin, l.yMax);
  }
  double vx = 0.0, vy = 0.0;
  if (IsOpenMax(l.xMax) || IsOpenMax(l.yMax) || IsOpenMin(l.xMin) || IsOpenMin(l.yMin)) {
    vx = IsOpenMax(l.xMax) ? 1.0 : (IsOpenMin(l.xMin) ? -1.0 : 0.0);
    vy = IsOpenMax(l.yMax) ? 1.0 : (IsOpenMin(l.yMin) ? -1.0 : 0.0);
  } else {
    const double farX = std::fabs(l.xMax - c.centreX) > std::fabs(l.xMin - c.centreX) ? l.xMax : l.xMin;
    const double farY = std::fabs(l.yMax - c.centreY) >= std::fabs(l.yMin - c.centreY) ? l.yMax : l.yMin;
    vx = farX - px;
    vy = farY - py;
  }
  // Solves for u where the line p + u * v meets the circle of radius k around the centre. For a
  // box from 0 to 100, centre (90, 50), k = 20 and direction (1, 0), the first point (110, 50) is
  // outside. Then v is (-90, 50), u is about 0.194, and the reference becomes about (72.5, 59.7).
  const double a = vx * vx + vy * vy;
  const double b = 2.0 * ((px - c.centreX) * vx + (py - c.centreY) * vy);
  const double cc = px * px + py * py + c.centreX * c.centreX + c.centreY * c.centreY -
                    2.0 * (c.centreX * px + c.centreY * py) - k * k;
  const double discriminant = b * b - 4.0 * a * cc;
  // Without a direction there is no line to meet the circle: the reference stays.
  if (!(discriminant > 0.0) || !(a > 0.0)) return;
  const double root = std::sqrt(discriminant);
  double u = (-b + root) / (2.0 * a);
  // The line meets the circle twice; the second point is used when the first, further along v, is
  // not inside the box.
  if (!StrictlyInsideBox(px + u * vx, py + u * vy)) u = (-b - root) / (2.0 * a);
  const double qx = px + u * vx, qy = py + u * vy;
  const double ux = firstX - c.centreX, uy = firstY - c.centreY;
  const double wx = qx - c.centreX, wy = qy - c.centreY;
  c.referenceX = qx;
  c.referenceY = qy;
  // The signed turn from the first offset to the new one, from their cross and dot products. It is
  // measured from the model's own direction and not from the old angle, so repeated calls do not
  // add up. In the example above it is about 2.63.
  c.angle = std::atan2(ux * wy - uy * wx, ux * wx + uy * wy);
}
