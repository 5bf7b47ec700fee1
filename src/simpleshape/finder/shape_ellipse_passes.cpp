/*
 * Turns the arcs of a contour graph into ellipse candidates in three steps that share the graph's
 * arc array. The arcs are first split, ranked and sorted, then arcs that can lie on one ellipse
 * get a common group number, and at last the arcs of a group are merged into one candidate. The
 * steps depend on this order: the grouping stops at the first arc without rank, and group numbers
 * are stored by arc index, so the arcs must not be reordered between grouping and building.
 */
#include "simpleshape/finder/shape_ellipse_passes.h"

#include <algorithm>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/finder/shape_ellipse_arcs.h"
#include "simpleshape/finder/shape_ellipse_candidate_builder.h"
#include "simpleshape/finder/shape_ellipse_fit.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_search_setup.h"

namespace {

constexpr std::int64_t kRingReserve = 32;
constexpr double kArcThreshold = 0.0;
constexpr std::int64_t kNoGroup = -1;

void Poll(CShapeDeadline* deadline) {
  if (deadline != nullptr) deadline->Check();
}

double ArcToleranceOf(const CShapeEllipseCandidateBuilder& builder, const CShapeArc& arc) {
  double t = 0.0;
  builder.ArcTolerance(arc.fitDeviation, arc.radius, arc.axisRatio, arc.coverage, t);
  return t;
}

}  // namespace

CShapeEllipseSeeding::CShapeEllipseSeeding() {
  ring.SetGrowStep(kRingReserve);
  ring.SetGrowMultiplier(2);
  ring.Reserve(kRingReserve);
}

void EvaluateEllipseArcs(CShapeGraph& graph, CShapeEllipseAlgorithm& algorithm,
                         const CShapeEllipseCandidateBuilder& builder, CShapeEllipseArcJudge& judge,
                         const CShapeSearchSetup& setup, CShapeDeadline* deadline) {
  // The split keeps to the setup's ratio range; the models' own limits come with each model.
  algorithm.SetLimits(0.0, CShapeEllipseAlgorithm::kUnbounded, setup.ratioMin, setup.ratioMax, true);
  CShapeArcArray& arcs = graph.Arcs();
  SplitEllipseArcs(algorithm, arcs, setup.arcLengthMin, setup.arcLengthMax);
  for (std::int64_t i = 0; i < arcs.GetSize(); ++i) {
    CShapeArc& arc = arcs[i];
    // A model overwrites arc.rank with its own score, so best holds the highest score seen so far.
    // Scores of 0.6 from a model that refuses the arc and 0.4 from the next, which takes it, leave
    // a rank of 0.6.
    if (arc.rank > 0.0) {
      double best = 0.0;
      bool taken = false;
      for (std::int64_t model = 0; model < judge.ModelCount() && !taken; ++model) {
        judge.LoadModel(model);
        arc.rank = algorithm.WeightedSizeScore(arc.coverage, arc.radius, arc.axisRatio, arc.fitDeviation);
        best = std::max(best, arc.rank);
        if (!builder.AcceptsArc(arc)) continue;
        const double tolerance = ArcToleranceOf(builder, arc);
        // A short piece may fail the model's tests and still be kept, as the grouping can join it
        // to a longer arc.
        if (judge.IsArcAcceptable(arc, tolerance, 1.0) || arc.isShort != 0) {
          arc.rank = best;
          taken = true;
        }
      }
      if (!taken) arc.Reset();
    }
    Poll(deadline);
  }
  graph.SortAndPruneArcs();
  Poll(deadline);
}

void GroupLinkedEllipseArcs(CShapeGraph& graph, const CShapeEllipseCandidateBuilder& builder,
                            CShapeEllipseArcJudge& judge, CShapeEllipseSeeding& seeding, CShapeDeadline* deadline) {
  CShapeArcArray& arcs = graph.Arcs();
  const std::int64_t count = arcs.GetSize();
  seeding.groups.SetSize(count, true, false);
  seeding.groups.Fill(kNoGroup);
  seeding.groupCount = 0;
  seeding.ring.SetSize(0, true, false);
  std::int64_t* groups = seeding.groups.GetData();
  for (std::int64_t i = 0; i < count; ++i) {
    CShapeArc& arc = arcs[i];
    if (!(arc.rank > kArcThreshold)) break;
    if (judge.IsArcAcceptable(arc, ArcToleranceOf(builder, arc), 1.0)) {
      if (groups[i] == kNoGroup) groups[i] = seeding.groupCount++;
      const std::int64_t g = groups[i];
      if (arc.coverage < 1.0) {
        double d = 0.0;
        builder.ArcToleranceK(arc.fitDeviation, arc.radius, arc.axisRatio, arc.coverage, d);
        // Seen from the centre, an ellipse lies between its minor and its major semi-axis. With
        // radius 100, axis ratio 2 and d 1 the ring runs from 48 to 102.
        graph.QueryArcsInRing(seeding.ring, CShapePoint{arc.centreX, arc.centreY},
                              arc.radius / arc.axisRatio - 2.0 * d, arc.radius + 2.0 * d, false);
        std::sort(seeding.ring.begin(), seeding.ring.end(),
                  [](const CShapeArcRef& a, const CShapeArcRef& b) { return CompareArcsByRank(a, b) < 0; });
        for (const CShapeArcRef& ref : seeding.ring) {
          if (ref.array == &arcs && ref.index == i) continue;
          CShapeArc& other = ref.Get();
          if (!(other.rank > kArcThreshold)) break;
          if (ref.index >= count) continue;
          if (!(judge.IsArcAcceptable(other, ArcToleranceOf(builder, other), 1.0) || other.isShort != 0) ||
              !(other.coverage < 1.0) || !builder.ArcsLinkable(arc, other)) {
            continue;
          }
          const std::int64_t old = groups[ref.index];
          if (old == kNoGroup) {
            groups[ref.index] = g;
          } else if (old != g) {
            // Two groups meet here and the whole old one takes the number g. The old number stays
            // unused and groupCount is not lowered, so the numbers can have gaps that the building
            // step has to pass over.
            for (std::int64_t k = 0; k < count; ++k) {
              if (groups[k] == old) groups[k] = g;
            }
          }
        }
        seeding.ring.SetSize(0, true, false);
      }
    }
    Poll(deadline);
  }
}

void BuildGroupedEllipseCandidates(CShapeGraph& graph, const CShapeEllipseCandidateBuilder& builder,
                                   CShapeCoverage& coverage, const CShapeEllipseSeeding& seeding, std::int64_t model,
                                   CShapeCandidateArray& candidates, CGrowArray<CShapeCandidateRef>& open,
                                   CShapeDeadline* deadline) {
  CShapeArcArray& arcs = graph.Arcs();
  const std::int64_t count = std::min(seeding.groups.GetSize(), arcs.GetSize());
  // The last record is kept empty as the slot for the next group; a number without arcs leaves the
  // slot free for the number after it.
  candidates.AddCount(1);
  for (std::int64_t n = 0; n < seeding.groupCount; ++n) {
    const std::int64_t index = candidates.GetSize() - 1;
    for (std::int64_t k = 0; k < count; ++k) {
      if (seeding.groups[k] != n) continue;
      CShapeCandidate& record = candidates[index];
      if (record.arcs.GetSize() == 0) {
        record.AssignOwner(index, &candidates);
        record.Start(k, &arcs);
        record.model = model;
      } else {
        // The arcs are visited in rank order, so the highest ranked one starts the record and the
        // others are merged into it.
        builder.MergeArc(record, arcs[k]);
        coverage.AddArcCoverage(record, arcs[k]);
        record.AddArcAt(k, &arcs);
        record.score = record.coverage;
      }
    }
    if (candidates[index].arcs.GetSize() > 0) {
      open.Append(CShapeCandidateRef{&candidates, index});
      candidates.AddCount(1);
    }
    Poll(deadline);
  }
}
