// Elliptic arc splitting: before ellipse candidates are formed, every arc of the contour graph is
// fitted with an ellipse through its vertices. An arc whose vertices stray too far from its ellipse
// is cut, recursively, into pieces where the deviations are large, and each piece is fitted again.
// Arcs and pieces outside a length range are reset; what remains carries its ellipse (centre,
// major semi-axis, axis ratio, orientation), its fit deviation, its mean relative deviation and its
// angular coverage.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/vector.h"
#include "simpleshape/finder/shape_records.h"

class CShapeEdgeSource;
class CShapeEllipseAlgorithm;

// A vertex's deviation from its ellipse and its weight.
struct CShapeDeviationPair {
  double deviation = 0.0;
  double weight = 0.0;
};

// The lists one split pass reuses from arc to arc.
struct CShapeSplitWorkspace {
  CShapeSplitWorkspace();

  // Vertices of the arc (shared end points weighted by half their segments' lengths) and the
  // chain points halfway along each segment (weighted by its length).
  CGrowArray<CShapePointRef> vertices;
  CGrowArray<CShapePointRef> middles;
  // Per vertex of the range being fitted: its deviation, and (deviation, weight) for the median.
  CGrowArray<double> deviations;
  CGrowArray<CShapeDeviationPair> pairs;
  CVector shape;
  CShapeArcArray pieces;
};

// Builds the vertex and middle lists of an arc. Without an edge source no middle list is made.
void BuildSplitLists(const CShapeArc& arc, const CShapeEdgeSource* edges, CShapeSplitWorkspace& workspace);

// Fits and splits every arc the list holds when the call starts (pieces appended during the call
// are not visited again); accepted pieces are appended with their coverage as rank.
void SplitEllipseArcs(CShapeEllipseAlgorithm& algorithm, CShapeArcArray& arcs, double lengthMin, double lengthMax);
void SplitEllipseArcs(CShapeEllipseAlgorithm& algorithm, CShapeArcArray& arcs, double lengthMin, double lengthMax,
                      CShapeSplitWorkspace& workspace);

// Fits the arc over the vertex range [first, end): true when it survives whole with its fields
// filled; false when it was cut (the accepted pieces appended to output) or reset.
bool FitAndSplitArc(CShapeEllipseAlgorithm& algorithm, CShapeArc& arc, std::int64_t first, std::int64_t end,
                    CShapeArcArray& output, CShapeSplitWorkspace& workspace);
