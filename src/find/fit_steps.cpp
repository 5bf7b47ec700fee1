// The pose-fit steps of the candidate evaluator: polarity resolution, the plain step of the fine
// fit and the weighted step of the coarse fit, and the mutual matching they share. A model point
// is carried into the target by the pose and matched there (forward); the target point found is
// carried back and matched against the model (backward); the pair counts only when the back
// point lies on the point's own chain, near it along the chain.

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "matching/chain_matcher.h"
#include "find/fit_steps.h"
#include "models/geo_model.h"
#include "numerics/matrix.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Polarity modes of a candidate.
constexpr std::int64_t kPolarityUndecided = 2;
// Also the fallback of ResolvePolarity when no model can be asked.
constexpr std::int64_t kPolarityEither = 3;
// A weighted step needs at least this many rows, so that the solver gets three pairs.
constexpr std::int64_t kMinimumWeightedRows = 6;
// PrepareFitStep compares this with rows, which come two per accepted pair, so there two pairs (4
// rows) are the least that pass. The weighted step compares it with matched entries.
constexpr std::int64_t kMinimumRows = 3;

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------------

bool HasModelPoint(const CFitCorrespondence& e) noexcept {
  // Both arrays are checked because the matching reads the point and its direction code at the
  // same index, and the code array may be the shorter one.
  return e.modelChain != nullptr && e.pointIndex >= 0 && e.pointIndex < e.modelChain->GetPointCount() &&
         e.pointIndex < e.modelChain->directionCodes.GetSize();
}

// An index outside the code array yields 0, which is also an ordinary code, so a caller can't tell
// the two apart.
std::int64_t CodeAt(const CEdgeChain& chain, std::int64_t index) noexcept {
  return index >= 0 && index < chain.directionCodes.GetSize() ? chain.directionCodes[index] : 0;
}

std::int64_t RotationCode(double angle) noexcept {
  // Converting a non-finite value to an integer is undefined, so such an angle counts as no
  // rotation.
  if (!std::isfinite(angle)) return 0;
  const double a = angle < 0.0 ? angle + kTwoPi : angle;
  const double v = std::fmod(std::trunc(a * kCodesPerRadian), static_cast<double>(kDirectionCodes));
  const auto code = static_cast<std::int64_t>(v);
  // Adding one turn above does not lift angles below -2 pi to zero: -7 becomes about -0.717 and
  // can still give a negative code, which is wrapped here.
  return code < 0 ? code + kDirectionCodes : code;
}

CPoseRows CPoseRows::FromMatrix(const CMatrix& pose) noexcept {
  CPoseRows rows;
  // A matrix smaller than 2 x 3 is not read; the caller gets the rows as default-constructed.
  if (pose.Rows() < 2 || pose.Columns() < 3) return rows;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) rows.r[i][j] = *pose.ElementAddress(i, j);
  }
  return rows;
}

CPoseRows CPoseRows::FromMatrix(const CPoseMatrix& pose) noexcept {
  CPoseRows rows;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) rows.r[i][j] = pose.Row(i)[j];
  }
  return rows;
}

// Uses the transpose divided by the determinant, which is the inverse only for a rotation with
// uniform scale and a translation; a sheared or unevenly scaled pose would not come back
// correctly. For rows (0, -2, 10) and (2, 0, 0) the determinant is 4 and the result is (0, 0.5, 0)
// and (-0.5, 0, 5): the point (1, 0) goes to (10, 2) and returns to (1, 0). The determinant must
// not be zero.
CPoseRows CPoseRows::Inverse() const noexcept {
  const double d = r[0][0] * r[1][1] - r[0][1] * r[1][0];
  CPoseRows inverse;
  inverse.r[0][0] = r[0][0] / d;
  inverse.r[0][1] = r[1][0] / d;
  inverse.r[0][2] = -(r[0][0] * r[0][2] + r[1][0] * r[1][2]) / d;
  inverse.r[1][0] = -r[1][0] / d;
  inverse.r[1][1] = r[0][0] / d;
  inverse.r[1][2] = -(r[0][1] * r[0][2] + r[1][1] * r[1][2]) / d;
  return inverse;
}

// The arrays only grow, so they may be longer than count and keep values of an earlier pass. Only
// the active marks and the chains are reset, hence the other arrays mean something only where
// those two say so.
void CFitSearchLane::Size(std::int64_t count) {
  const auto grow = [count](auto& array) {
    if (array.GetSize() < count) array.SetSize(count);
  };
  grow(queryX);
  grow(queryY);
  grow(active);
  grow(codes);
  grow(chains);
  grow(indices);
  grow(distances);
  grow(x);
  grow(y);
  for (std::int64_t i = 0; i < count; ++i) {
    active[i] = 0;
    chains[i] = nullptr;
  }
}

CMatchQueries CFitSearchLane::Queries() const noexcept {
  // The count is left at 0 and must be set by the caller, since the arrays may be longer than the
  // current list. The pointers hold only until a later Size call grows the arrays.
  return CMatchQueries{queryX.GetData(), queryY.GetData(), active.GetData(), codes.GetData(), 0};
}

CMatchResults CFitSearchLane::Results() noexcept {
  // The matcher writes straight into the lane, so result i belongs to query i and to list entry i.
  return CMatchResults{chains.GetData(), indices.GetData(), distances.GetData(), x.GetData(), y.GetData()};
}

// ---- Shared parts of the steps ----------------------------------------------------------------

void CCandidateEvaluator::ResolvePolarity() {
  if (currentPose == nullptr) return;
  // A polarity of -1 forces the resolution even when the pose has already decided, and the pose's
  // mode is then overwritten.
  if (currentPose->m_polarity != kPolarityUndecided && polarity != -1) return;
  std::int64_t mode = kPolarityEither;
  // For an edge-result target with the flag off the model is not asked, and either polarity is
  // accepted.
  if (!(settings->GetTargetKind() == kTargetKindEdgeResult && !settings->GetEdgeResultFlag())) {
    const bool known = models != nullptr && currentModelIndex >= 0 && currentModelIndex < models->GetCount();
    CGeoModel* model = known ? ModelAt(currentModelIndex) : nullptr;
    mode = model != nullptr ? model->GetPolarityMode() : kPolarityEither;
  }
  // The evaluator and the pose receive the same mode, because the steps below test both of them to
  // choose their path.
  polarity = mode;
  currentPose->m_polarity = mode;
}

CModelEdgeSet* CCandidateEvaluator::CurrentModelEdgeSet() const {
  // A set attached to the pose takes precedence over the one stored for the current model index.
  if (currentPose != nullptr && currentPose->modelEdgeSet != nullptr) return currentPose->modelEdgeSet;
  return EdgeSetAt(currentModelIndex);
}

std::int64_t CCandidateEvaluator::PartnerOf(const CModelEdgeSet& modelEdgeSet, std::int64_t i,
                                            std::int64_t count) const noexcept {
  // Callers use the result directly as an index into a list of count entries, so a partner beyond
  // that list is reported as -1, like a missing one.
  if (i < 0 || i >= modelEdgeSet.partners.GetSize()) return -1;
  const std::int64_t p = modelEdgeSet.partners[i];
  return p >= 0 && p < count ? p : -1;
}

bool CCandidateEvaluator::IsIndexDistanceAccepted(const CEdgeChain& chain, std::int64_t index, std::int64_t backIndex,
                                                  double forwardDistance) const noexcept {
  std::int64_t d = std::llabs(backIndex - index);
  if (chain.closed == 1) {
    // On a closed chain the shorter way round counts: with 100 points, indices 2 and 98 are 96
    // apart one way and 4 the other, so 4 is used.
    const std::int64_t around = std::llabs(chain.GetPointCount() - d);
    if (around < d) d = around;
  }
  const double dd = static_cast<double>(d);
  // Rejected only when both limits are exceeded, so the allowed distance widens with the forward
  // distance. With bounds[1] = 3, bounds[0] = 4 and forward distance 5, a step of 4 passes because
  // 16 <= 20, while 5 fails because 25 > 20.
  return !(dd > distanceBounds[1] && dd * dd > distanceBounds[0] * forwardDistance);
}

// The mutual matching shared by the plain step and the selected-entry matching: forward queries
// for the entries marked in `use`, backward queries for those matched forward; `accepted` then
// tells which entries passed. The forward lane keeps the target points, the backward lane the
// back points.
namespace {

struct CMutualPass {
  // Both matchers are borrowed from the target and the model edge set, which must outlive the
  // pass.
  CChainMatcher* targetMatcher;
  CChainMatcher* modelMatcher;
  double forwardTolerance;
  double backwardTolerance;
  std::int64_t polarity;
  // The two codes come from opposite angles, so that a direction turned into the target's frame is
  // turned back by the other.
  std::int64_t toTarget;  // rotation codes
  std::int64_t toModel;
};

void RunMutualPass(const CMutualPass& pass, const CPoseRows& pose, const CPoseRows& inverse,
                   const CGrowArray<CFitCorrespondence>& list, const std::uint8_t* use, CFitStepScratch& scratch) {
  const std::int64_t count = list.GetSize();
  CFitSearchLane& forward = scratch.forward;
  CFitSearchLane& backward = scratch.backward;
  forward.Size(count);
  backward.Size(count);
  for (std::int64_t i = 0; i < count; ++i) {
    const CFitCorrespondence& e = list[i];
    // A null `use` means every entry takes part. A skipped entry stays inactive but keeps its
    // place, so indices still agree with the list.
    if ((use != nullptr && use[i] == 0) || !HasModelPoint(e)) continue;
    const CPoint2D q = pose.Apply(e.modelChain->points[e.pointIndex]);
    forward.queryX[i] = q.x;
    forward.queryY[i] = q.y;
    // The direction must be turned along with the point, or the matcher would compare it with
    // target directions in another frame.
    forward.codes[i] = static_cast<std::uint8_t>(RotateCode(e.modelChain->directionCodes[e.pointIndex], pass.toTarget));
    forward.active[i] = 1;
  }
  CMatchQueries queries = forward.Queries();
  queries.count = count;
  pass.targetMatcher->CollectCorrespondences(queries, pass.forwardTolerance, pass.polarity, forward.Results());
  for (std::int64_t i = 0; i < count; ++i) {
    const CEdgeChain* t = forward.chains[i];
    // A backward query exists only for an entry matched forward, so callers need to test just
    // backward.active to know that the first half succeeded.
    if (forward.active[i] == 0 || t == nullptr) continue;
    const CPoint2D u = inverse.Apply(CPoint2D{forward.x[i], forward.y[i]});
    backward.queryX[i] = u.x;
    backward.queryY[i] = u.y;
    // The backward search starts from the direction found on the target, not from the model's own,
    // so it is an independent check of the pair.
    backward.codes[i] = static_cast<std::uint8_t>(RotateCode(CodeAt(*t, forward.indices[i]), pass.toModel));
    backward.active[i] = 1;
  }
  queries = backward.Queries();
  queries.count = count;
  pass.modelMatcher->CollectCorrespondences(queries, pass.backwardTolerance, pass.polarity, backward.Results());
}

}  // namespace

void CCandidateEvaluator::CollectMutualCorrespondences(double angle, const CPoseRows& pose, const CPoseRows& inverse,
                                                       CCorrespondenceList& list, CPointArray& modelSide,
                                                       CPointArray& targetSide) {
  CModelEdgeSet* modelEdgeSet = CurrentModelEdgeSet();
  const std::int64_t count = list.GetSize();
  // Sized for the worst case of two rows per entry and cut to the rows written at the end; with
  // missing matchers or no pose both arrays therefore end empty.
  modelSide.SetSize(2 * count, true, false);
  targetSide.SetSize(2 * count, true, false);
  std::int64_t rows = 0;
  if (modelEdgeSet != nullptr && modelEdgeSet->chainMatcher && target != nullptr && target->chainMatcher &&
      currentPose != nullptr) {
    const CMutualPass pass{target->chainMatcher.get(), modelEdgeSet->chainMatcher.get(),
                           currentPose->squaredTolerances[0], currentPose->squaredTolerances[1],
                           polarity, RotationCode(-angle), RotationCode(angle)};
    RunMutualPass(pass, pose, inverse, list, nullptr, fitScratch);
    const CFitSearchLane& forward = fitScratch.forward;
    const CFitSearchLane& backward = fitScratch.backward;
    for (std::int64_t i = 0; i < count; ++i) {
      const CFitCorrespondence& e = list[i];
      // The chains are compared by address: landing on another chain fails the pair, however near
      // the back point is.
      if (backward.active[i] == 0 || backward.chains[i] != e.modelChain) continue;
      if (!IsIndexDistanceAccepted(*e.modelChain, e.pointIndex, backward.indices[i], forward.distances[i])) continue;
      const CPoint2D t{forward.x[i], forward.y[i]};
      // Each pair gives two rows against one target point: the model point itself and the back
      // point found on the model. Ten entries with four accepted give 8 rows.
      modelSide[rows] = e.modelChain->points[e.pointIndex];
      modelSide[rows + 1] = CPoint2D{backward.x[i], backward.y[i]};
      targetSide[rows] = t;
      targetSide[rows + 1] = t;
      rows += 2;
    }
  }
  modelSide.SetSize(rows, true, false);
  targetSide.SetSize(rows, true, false);
}

void CCandidateEvaluator::MatchSelectedEntries(CModelEdgeSet* modelEdgeSet, double angle, const CPoseRows& pose,
                                               const CPoseRows& inverse, CCorrespondenceList& list,
                                               CGrowArray<std::uint8_t>& selection, bool compact) {
  const std::int64_t count = list.GetSize();
  // Cleared for every entry, selected or not, so that afterwards a non-null targetChain means
  // accepted in this call and nothing is left from an earlier pose.
  for (CFitCorrespondence& e : list) e.targetChain = nullptr;
  if (modelEdgeSet == nullptr || !modelEdgeSet->chainMatcher || target == nullptr || !target->chainMatcher ||
      currentPose == nullptr || selection.GetSize() < count) {
    // Nothing can be matched, so a compacted list has to be empty; otherwise the entries stay, all
    // unmatched.
    if (compact) list.SetSize(0, true, false);
    return;
  }
  const CMutualPass pass{target->chainMatcher.get(), modelEdgeSet->chainMatcher.get(),
                         currentPose->squaredTolerances[0], currentPose->squaredTolerances[1],
                         polarity, RotationCode(-angle), RotationCode(angle)};
  RunMutualPass(pass, pose, inverse, list, selection.GetData(), fitScratch);
  const CFitSearchLane& forward = fitScratch.forward;
  const CFitSearchLane& backward = fitScratch.backward;
  const bool undecided = currentPose->m_polarity == kPolarityUndecided;
  // Never runs ahead of i, so compacting in place overwrites only entries that were already
  // examined.
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    // Only a failed forward match clears the mark. An entry that matched forward but failed on the
    // way back stays selected with a null targetChain.
    if (selection[i] != 0 && forward.chains[i] == nullptr) selection[i] = 0;
    CFitCorrespondence& e = list[i];
    if (selection[i] == 0 || backward.active[i] == 0 || backward.chains[i] != e.modelChain) continue;
    if (!IsIndexDistanceAccepted(*e.modelChain, e.pointIndex, backward.indices[i], forward.distances[i])) continue;
    e.targetChain = forward.chains[i];
    e.targetPointIndex = forward.indices[i];
    e.backX = backward.x[i];
    e.backY = backward.y[i];
    e.forwardDistance = forward.distances[i];
    // While the polarity is undecided, each accepted entry records whether the target's direction
    // agrees with the model's, already turned into the target by the forward pass. In the other
    // modes samePolarity keeps its earlier value.
    if (undecided) {
      e.samePolarity = IsSamePolarityCode(CodeAt(*e.targetChain, e.targetPointIndex), forward.codes[i],
                                          directionTolerance)
                           ? 1
                           : 0;
    }
    // Compacting copies the whole accepted entry, so that every field of a kept entry belongs to it.
    if (compact) list[kept++] = e;
  }
  // After compacting, positions in the list no longer correspond to positions in selection.
  if (compact) list.SetSize(kept, true, false);
}

// ---- The plain step ---------------------------------------------------------------------------

bool CCandidateEvaluator::PrepareFitStep(double angle, const CMatrix& pose, CPointArray& modelSide,
                                         CPointArray& targetSide) {
  // Emptied before the checks, so a step that can't run leaves no rows of an earlier one.
  modelSide.SetSize(0, true, false);
  targetSide.SetSize(0, true, false);
  CModelEdgeSet* modelEdgeSet = CurrentModelEdgeSet();
  if (modelEdgeSet == nullptr || currentPose == nullptr || target == nullptr || !target->chainMatcher ||
      !modelEdgeSet->chainMatcher) {
    return false;
  }
  const std::int64_t stride = pointStride > 0 ? pointStride : 1;
  const double n = static_cast<double>(modelEdgeSet->correspondences.GetSize());
  // Two rows for each sampled entry and one entry to spare: 100 entries with stride 4 give 2 * (25
  // + 1) = 52. The spare entry also keeps the divisor at 2 for an empty set.
  const double expected = std::ceil(2.0 * (n / static_cast<double>(stride) + 1.0));
  // Must precede the matching, which passes the resolved polarity to both matchers.
  ResolvePolarity();
  // Target and model get the same direction tolerance, so that the forward and backward searches
  // judge directions alike.
  target->SetDirectionTolerance(directionTolerance);
  modelEdgeSet->SetDirectionTolerance(directionTolerance);
  const CPoseRows rows = CPoseRows::FromMatrix(pose);
  CollectMutualCorrespondences(angle, rows, rows.Inverse(), modelEdgeSet->correspondences, modelSide, targetSide);
  const auto written = static_cast<double>(modelSide.GetSize());
  return modelSide.GetSize() >= kMinimumRows && written / expected >= weightThreshold;
}

// ---- The weighted step ------------------------------------------------------------------------

bool CCandidateEvaluator::PrepareFitStepWithWeights(double angle, const CMatrix& pose, CPointArray& modelSide,
                                                    CGrowArray<CEdgeChain*>& targetChains,
                                                    CGrowArray<CEdgeSegment*>& targetSegments,
                                                    CGrowArray<std::int64_t>& targetIndices) {
  modelSide.SetSize(0, true, false);
  targetChains.SetSize(0, true, false);
  targetSegments.SetSize(0, true, false);
  targetIndices.SetSize(0, true, false);
  // Counted before the checks, so a step that returns early also uses up the first step.
  ++stepCount;
  CModelEdgeSet* modelEdgeSet = CurrentModelEdgeSet();
  if (modelEdgeSet == nullptr || currentPose == nullptr || target == nullptr || !target->chainMatcher ||
      !modelEdgeSet->chainMatcher) {
    return false;
  }
  // Only the first step works on the model's entry in segmentWork; later ones use the edge set's
  // own correspondences. The two lists may differ in length, so everything below goes by the count
  // of the chosen list.
  const bool first = stepCount == 1 && currentModelIndex >= 0 && currentModelIndex < segmentWork.GetSize();
  CCorrespondenceList& list = first ? segmentWork[currentModelIndex] : modelEdgeSet->correspondences;
  const std::int64_t count = list.GetSize();
  const std::int64_t stride = pointStride > 0 ? pointStride : 1;

  ResolvePolarity();
  CChainMatcher& targetMatcher = *target->chainMatcher;
  target->SetDirectionTolerance(directionTolerance);
  modelEdgeSet->SetDirectionTolerance(directionTolerance);
  const CPoseRows rows = CPoseRows::FromMatrix(pose);
  const CPoseRows inverse = rows.Inverse();

  CGrowArray<std::uint8_t>& selection = fitScratch.selection;
  if (selection.GetSize() < count) selection.SetSize(count);
  // The scratch array is reused and may hold marks from another step; unsampled entries must read
  // 0 or they would be matched too.
  for (std::int64_t i = 0; i < count; ++i) selection[i] = 0;

  std::int64_t n = 0;
  // With the polarity settled, the sampled entries are matched directly and n counts those
  // accepted; MatchPartnerPair is not needed.
  if (currentPose->m_polarity != kPolarityUndecided && polarity != kPolarityEither) {
    for (std::int64_t i = 0; i < count; i += stride) {
      selection[i] = 1;
      const std::int64_t p = PartnerOf(*modelEdgeSet, i, count);
      if (p >= 0) list[p].targetChain = nullptr;
    }
    MatchSelectedEntries(modelEdgeSet, angle, rows, inverse, list, selection, false);
    for (std::int64_t i = 0; i < count; i += stride) {
      if (list[i].targetChain != nullptr) ++n;
    }
  } else {
    for (std::int64_t i = 0; i < count; i += stride) {
      // Entries with a partner are left out here, because they are matched together with it in the
      // loop below.
      if (PartnerOf(*modelEdgeSet, i, count) < 0) selection[i] = 1;
    }
    MatchSelectedEntries(modelEdgeSet, angle, rows, inverse, list, selection, false);
    for (std::int64_t i = 0; i < count; i += stride) {
      const std::int64_t p = PartnerOf(*modelEdgeSet, i, count);
      if (p >= 0) {
        // Has to follow MatchSelectedEntries, which clears every targetChain in the list and would
        // wipe out the pair's matches.
        MatchPartnerPair(angle, rows, inverse, list[i], list[p]);
        if (list[p].targetChain != nullptr) ++n;
      }
      if (list[i].targetChain != nullptr) ++n;
    }
  }
  // The vote runs only while both the pose and the evaluator are undecided; mode 3 accepts either
  // polarity and needs none.
  if (currentPose->m_polarity == kPolarityUndecided && polarity == kPolarityUndecided) {
    const std::int64_t agreeing = VotePolarity(list);
    // When fewer entries agree than were matched, the value returned by the rematch is taken off
    // n, so the acceptance test below uses the reduced count.
    if (agreeing < n) n -= RematchDisagreeingEntries(angle, rows, inverse, list);
  }

  // Writes two rows per matched entry. Chain, segment and index are appended twice to keep the
  // three target arrays parallel to modelSide, whose second row is the back point.
  const auto writeRows = [&](const CFitCorrespondence& e) {
    CEdgeSegment* segment = targetMatcher.SegmentHolding(e.targetChain, e.targetPointIndex);
    modelSide.Append(e.modelChain->points[e.pointIndex]);
    modelSide.Append(CPoint2D{e.backX, e.backY});
    for (int k = 0; k < 2; ++k) {
      targetChains.Append(e.targetChain);
      targetSegments.Append(segment);
      targetIndices.Append(e.targetPointIndex);
    }
  };
  // Rows are written only after the vote and the rematch, since those can still change which
  // entries count as matched.
  for (std::int64_t i = 0; i < count; i += stride) {
    if (list[i].targetChain != nullptr && HasModelPoint(list[i])) writeRows(list[i]);
    const std::int64_t p = PartnerOf(*modelEdgeSet, i, count);
    if (p >= 0 && list[p].targetChain != nullptr && HasModelPoint(list[p])) writeRows(list[p]);
  }
  const double sampled = static_cast<double>(count) / static_cast<double>(stride);
  // The order of the tests matters: for an empty list sampled is 0, but n >= 3 fails before the
  // division. With 90 entries and stride 3, sampled is 30, and 18 matches give a share of 0.6 to
  // hold against weightThreshold.
  return modelSide.GetSize() >= kMinimumWeightedRows && n >= kMinimumRows &&
         static_cast<double>(n) / sampled >= weightThreshold;
}
