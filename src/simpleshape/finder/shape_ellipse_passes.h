// The two passes in which the ellipse search differs from the circle search before its candidates
// are accepted: the evaluation of the arcs (each arc of the contour graph is cut into pieces that
// one ellipse fits, and each piece is ranked for the models) and the seeding (arcs that link to
// each other are gathered into connected groups, one candidate per group). The engine supplies
// the per-model tests through CShapeEllipseArcJudge.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "simpleshape/finder/shape_records.h"

class CShapeDeadline;
class CShapeCoverage;
class CShapeEllipseAlgorithm;
class CShapeEllipseCandidateBuilder;
class CShapeGraph;
class CShapeSearchSetup;

// What the passes ask of the engine about the models.
class CShapeEllipseArcJudge {
 public:
  virtual ~CShapeEllipseArcJudge() = default;
  virtual std::int64_t ModelCount() const = 0;
  // The model's settings become the current ones (the fitting limits and the builder's model
  // values among them).
  virtual void LoadModel(std::int64_t model) = 0;
  // The fit, size, reference, ratio and orientation tests of an arc against the current model.
  virtual bool IsArcAcceptable(const CShapeArc& arc, double tolerance, double factor) = 0;
};

// The lists of the seeding, kept from pass to pass: the group number of every arc and the arcs
// of one ring query.
struct CShapeEllipseSeeding {
  CShapeEllipseSeeding();

  CGrowArray<std::int64_t> groups;
  CGrowArray<CShapeArcRef> ring;
  std::int64_t groupCount = 0;
};

// Splits the graph's arcs into elliptic pieces with the setup's ratio range, ranks every arc for
// the models (an arc no model takes is reset), then sorts the arcs by rank and drops those of rank
// 0. Polls after every arc and at the end.
void EvaluateEllipseArcs(CShapeGraph& graph, CShapeEllipseAlgorithm& algorithm,
                         const CShapeEllipseCandidateBuilder& builder, CShapeEllipseArcJudge& judge,
                         const CShapeSearchSetup& setup, CShapeDeadline* deadline);

// Gives every acceptable arc of rank above 0 a group number, the arcs it links to joining its
// group (their whole group when they have one). Polls after every arc.
void GroupLinkedEllipseArcs(CShapeGraph& graph, const CShapeEllipseCandidateBuilder& builder,
                            CShapeEllipseArcJudge& judge, CShapeEllipseSeeding& seeding, CShapeDeadline* deadline);

// One candidate of the model per group that kept arcs, appended to candidates and to open; one
// empty record is left at the end of candidates. Polls after every group.
void BuildGroupedEllipseCandidates(CShapeGraph& graph, const CShapeEllipseCandidateBuilder& builder,
                                   CShapeCoverage& coverage, const CShapeEllipseSeeding& seeding, std::int64_t model,
                                   CShapeCandidateArray& candidates, CGrowArray<CShapeCandidateRef>& open,
                                   CShapeDeadline* deadline);
