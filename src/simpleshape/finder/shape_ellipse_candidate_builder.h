// CShapeEllipseCandidateBuilder: the ellipse path's candidate builder. Its arcs already carry
// ellipses (from the arc splitting); it decides which pairs of arcs can belong to one ellipse,
// scores a pair by one joint ellipse fit, regroups the arcs of a candidate by merging the best
// pairs first, and collects the loose segments that lie on a candidate's ellipse.
//
// Records keep the circle builder's names: a record's radius is its major semi-axis, its axis
// ratio is major over minor and its orientation (a candidate's angle) is the direction of the
// major axis, counted modulo pi. The pair table, the labels and the working lists live in the
// object and keep their capacity from call to call.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/vector.h"
#include "simpleshape/finder/shape_algorithm.h"

// One pair of regrouped candidates.
struct CShapePairEntry {
  double score = -1.0;  // -1: not linkable, 0: linkable but not scorable, above 0: merge score
  double residual = 0.0;
  double radius = 0.0;
  double ratio = 1.0;
  double coverage = 0.0;
};
static_assert(sizeof(CShapePairEntry) == 5 * sizeof(double));

using CShapePairTable = CGrowArray<CShapePairEntry>;
using CShapeLabelList = CGrowArray<std::int64_t>;

class CShapeEllipseCandidateBuilder : public CShapeCandidateBuilder {
 public:
  // The label no group carries.
  static constexpr std::int64_t kNoLabel = -1;

  CShapeEllipseCandidateBuilder() = default;
  ~CShapeEllipseCandidateBuilder() override = default;

  using CShapeCandidateBuilder::SetModel;
  // The base model values, then the bounds of the major semi-axis.
  void SetModel(std::int64_t polaritySign, double value, double maximumSize, double minimumSize) noexcept;

  // ---- Replaced rules ----

  // The polarity test, then the pair link test of the two arcs.
  bool ArcsLinkable(const CShapeArc& a, const CShapeArc& b) const noexcept override;
  // Deals the candidate's owned arcs out into one-arc candidates appended to out and merges the
  // best-scoring pairs first; the candidate may be held by out.
  void RegroupArcs(CShapeCandidate& candidate, CShapeCandidateArray& out) override;
  void CollectLooseSegments(CShapeCandidate& candidate, CShapeGraph& graph, bool strict) override;
  // min(4 a, the tolerance formula with factor 2).
  void ArcTolerance(double deviation, double radius, double ratio, double coverage, double& out) const noexcept override;
  // Coverage-weighted ellipse of the candidate and the arc.
  void MergeArc(CShapeCandidate& candidate, const CShapeArc& arc) const noexcept override;
  // The arc's mean relative deviation is at most a quarter of the tolerance factor.
  bool AcceptsArc(const CShapeArc& arc) const noexcept override;
  // Keeps the loose segments whose two ends lie on the ellipse by the sum of focal distances.
  void CheckLooseSegments(CShapeCandidate& candidate, double tolerance) const noexcept override;
  bool ArcsCompatible(const CShapeArc& a, const CShapeArc& b) const noexcept override;

  // ---- Pair tests ----

  // Whether the arcs of two one-arc candidates may close one ellipse; gap is the smallest end
  // distance, or -1 when the pair may link but is too far apart to be scored. A candidate
  // without an arc, or with more than one, is refused.
  bool PairLinkTest(const CShapeCandidate& a, const CShapeCandidate& b, double& gap) const noexcept;
  bool PairLinkTest(const CShapeArc& a, const CShapeArc& b, double& gap) const noexcept;
  // One ellipse fitted to both candidates; true with the entry filled when it fits both.
  bool PairScore(const CShapeCandidate& a, const CShapeCandidate& b, double threshold, CShapePairEntry& entry);
  // After group g took another: pairs between g and a group that had an unlinkable pair with g
  // become unlinkable.
  void MarkUnlinkable(std::int64_t g, const CShapeLabelList& labels, CShapePairTable& pairs);
  // The scorable pairs of group g scored again, once per other group.
  void RescorePairs(std::int64_t g, const CShapeLabelList& labels, CShapePairTable& pairs,
                    const CShapeCandidateArray& candidates, std::int64_t first, double threshold);
  // Whether the record's segment lies on the candidate's ellipse; writes the record's fit
  // deviation.
  bool SegmentMatchesEllipse(const CShapeCandidate& candidate, CShapeArc& record, const CShapePoint& r0,
                             const CShapePoint& r1, double deviation, double rhoMiddle, double maximum) const noexcept;

  double MaximumSize() const noexcept { return m_maximumSize; }
  double MinimumSize() const noexcept { return m_minimumSize; }
  // The pair table and labels of the last regrouping.
  const CShapePairTable& Pairs() const noexcept { return m_pairs; }
  const CShapeLabelList& Labels() const noexcept { return m_labels; }

 private:
  // The excess of a semi-axis beyond the size range by more than the tolerance.
  double SizeExcess(double radius, double ratio, double coverageTurns, double threshold) const noexcept;

  double m_maximumSize = 0.0;
  double m_minimumSize = 0.0;

  CShapePairTable m_pairs;
  CShapeLabelList m_labels;
  CShapeLabelList m_unlinkable;
  CShapePairTable m_cache;
  CVector m_shape{6, 0.0};
  CGrowArray<CShapeSegmentRef> m_ringSegments;
  CShapeArcArray m_records;
  CGrowArray<std::int64_t> m_order;
};
