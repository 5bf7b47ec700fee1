// The polarity vote and the stroke partners of the pose-fit steps: an undecided polarity is
// settled by the majority of the matched points, the points that disagree are matched again
// alone, and a point with a partner on the facing edge is matched together with it, so that the
// two sides of a thin stroke do not both claim one target edge. Also the correspondence search of
// the circle fitter with the same vote.

#include <cfloat>

#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "matching/chain_matcher.h"
#include "find/fit_steps.h"

namespace {

// The same codes serve the evaluator's polarity, which is handed to the matcher searches, and the
// pose's m_polarity. Undecided in the pose is what makes the matching steps judge each match's
// direction themselves.
constexpr std::int64_t kPolaritySame = 0;
constexpr std::int64_t kPolarityReverse = 1;
constexpr std::int64_t kPolarityUndecided = 2;
// The pair searches look twice as far: four times the squared tolerances.
constexpr double kPairToleranceFactor = 4.0;

}  // namespace

// Counts the matched entries by samePolarity, 1 against 0, and settles the polarity by the larger
// count. The result goes both to the evaluator's polarity, which later searches receive, and to
// the pose's m_polarity, which ends the undecided state. A tie or a list without matches gives the
// same polarity. Answers the majority count: 7 same and 5 reverse give 7.
std::int64_t CCandidateEvaluator::VotePolarity(CCorrespondenceList& list) {
  const CModelEdgeSet* modelEdgeSet = CurrentModelEdgeSet();
  const std::int64_t count = list.GetSize();
  // A stride of zero or less would never advance the loop, so it counts as 1.
  const std::int64_t stride = pointStride > 0 ? pointStride : 1;
  std::int64_t same = 0;
  std::int64_t reverse = 0;
  const auto vote = [&](const CFitCorrespondence& e) {
    if (e.targetChain == nullptr) return;
    if (e.samePolarity == 1) {
      ++same;
    } else if (e.samePolarity == 0) {
      ++reverse;
    }
  };
  for (std::int64_t i = 0; i < count; i += stride) {
    vote(list[i]);
    // A stride above 1 can step over the partner's index, so the partner votes beside its point.
    const std::int64_t p = modelEdgeSet != nullptr ? PartnerOf(*modelEdgeSet, i, count) : -1;
    if (p >= 0) vote(list[p]);
  }
  const bool reversed = same < reverse;
  polarity = reversed ? kPolarityReverse : kPolaritySame;
  if (currentPose != nullptr) currentPose->m_polarity = polarity;
  return reversed ? reverse : same;
}

// Needs the settled polarity that VotePolarity leaves, and walks the list with the same stride and
// partners, so the entries searched again are among those that voted. Answers how many of the
// searches failed; those entries end without a target chain.
std::int64_t CCandidateEvaluator::RematchDisagreeingEntries(double angle, const CPoseRows& pose,
                                                            const CPoseRows& inverse, CCorrespondenceList& list) {
  const CModelEdgeSet* modelEdgeSet = CurrentModelEdgeSet();
  const std::int64_t count = list.GetSize();
  const std::int64_t stride = pointStride > 0 ? pointStride : 1;
  // The flag of the losing side: under the reverse polarity the entries marked 1 disagree,
  // otherwise those marked 0.
  const std::uint8_t disagreeing = polarity == kPolarityReverse ? 1 : 0;
  std::int64_t failed = 0;
  const auto rematch = [&](CFitCorrespondence& e) {
    if (e.targetChain == nullptr || e.samePolarity != disagreeing) return;
    if (!RematchEntry(angle, pose, inverse, e)) ++failed;
  };
  for (std::int64_t i = 0; i < count; i += stride) {
    rematch(list[i]);
    const std::int64_t p = modelEdgeSet != nullptr ? PartnerOf(*modelEdgeSet, i, count) : -1;
    if (p >= 0) rematch(list[p]);
  }
  return failed;
}

// Searches one entry there and back: the model point is carried into the target, the nearest
// target point is carried back into the model, and the match stands only if it returns to the
// starting chain near the starting index. The entry is cleared first, so every failing exit leaves
// it unmatched.
bool CCandidateEvaluator::RematchEntry(double angle, const CPoseRows& pose, const CPoseRows& inverse,
                                       CFitCorrespondence& entry) {
  entry.forwardDistance = DBL_MAX;
  entry.targetChain = nullptr;
  CModelEdgeSet* modelEdgeSet = CurrentModelEdgeSet();
  if (!HasModelPoint(entry) || modelEdgeSet == nullptr || !modelEdgeSet->chainMatcher || target == nullptr ||
      !target->chainMatcher || currentPose == nullptr) {
    return false;
  }
  const CPoint2D q = pose.Apply(entry.modelChain->points[entry.pointIndex]);
  // The direction code turns with the point, by -angle towards the target and by +angle on the way
  // back; otherwise the matcher would compare directions of two different frames.
  const std::int64_t carried = RotateCode(entry.modelChain->directionCodes[entry.pointIndex], RotationCode(-angle));
  CEdgeChain* chain = nullptr;
  std::int64_t index = 0;
  double distance = 0.0;
  CPoint2D point{0.0, 0.0};
  if (!target->chainMatcher->FindNearestPointRefined(q.x, q.y, currentPose->squaredTolerances[0], carried, polarity,
                                                     chain, index, distance, point)) {
    return false;
  }
  const CPoint2D u = inverse.Apply(point);
  const std::int64_t back = RotateCode(CodeAt(*chain, index), RotationCode(angle));
  CEdgeChain* backChain = nullptr;
  std::int64_t backIndex = 0;
  double backDistance = 0.0;
  CPoint2D backPoint{0.0, 0.0};
  const bool found = modelEdgeSet->chainMatcher->FindNearestPointRefined(
      u.x, u.y, currentPose->squaredTolerances[1], back, polarity, backChain, backIndex, backDistance, backPoint);
  if (!found) return false;
  // The back point is stored before the acceptance test, so a refused entry holds it too;
  // targetChain tells whether the match counts.
  entry.backX = backPoint.x;
  entry.backY = backPoint.y;
  if (backChain != entry.modelChain || !IsIndexDistanceAccepted(*entry.modelChain, entry.pointIndex, backIndex, distance)) {
    return false;
  }
  entry.forwardDistance = distance;
  entry.targetChain = chain;
  entry.targetPointIndex = index;
  // Once the pose's polarity is settled, the flag keeps its earlier value.
  if (currentPose->m_polarity == kPolarityUndecided) {
    entry.samePolarity = IsSamePolarityCode(CodeAt(*chain, index), carried, directionTolerance) ? 1 : 0;
  }
  return true;
}

// Matches two partners in three passes: both forward searches, then the back searches of each
// forward candidate, then the choice. The choice comes last because it compares the two sides, and
// a back hit on one side is judged by the model segments of both.
void CCandidateEvaluator::MatchPartnerPair(double angle, const CPoseRows& pose, const CPoseRows& inverse,
                                           CFitCorrespondence& a, CFitCorrespondence& b) {
  // Of the entry's fields only the chain is cleared, so a null chain alone marks an unmatched
  // entry.
  a.targetChain = nullptr;
  b.targetChain = nullptr;
  CModelEdgeSet* modelEdgeSet = CurrentModelEdgeSet();
  if (modelEdgeSet == nullptr || !modelEdgeSet->chainMatcher || target == nullptr || !target->chainMatcher ||
      currentPose == nullptr) {
    return;
  }
  CChainMatcher& targetMatcher = *target->chainMatcher;
  CChainMatcher& modelMatcher = *modelEdgeSet->chainMatcher;
  const std::int64_t toTarget = RotationCode(-angle);
  const std::int64_t toModel = RotationCode(angle);
  const double forwardTolerance = kPairToleranceFactor * currentPose->squaredTolerances[0];
  const double backwardTolerance = kPairToleranceFactor * currentPose->squaredTolerances[1];

  // Per side: the carried code, the forward candidates and, per forward candidate, the back ones.
  struct CSide {
    CFitCorrespondence* entry = nullptr;
    std::int64_t carried = 0;
    CSegmentHit forward[2] = {};
    std::int64_t forwardCount = 0;
    CSegmentHit back[2][2] = {};
    std::int64_t backCount[2] = {0, 0};
  };
  CSide sides[2];
  sides[0].entry = &a;
  sides[1].entry = &b;
  for (CSide& side : sides) {
    const CFitCorrespondence& e = *side.entry;
    // An entry without a model point keeps forwardCount 0, which makes all its candidates unusable
    // below.
    if (!HasModelPoint(e)) continue;
    const CPoint2D q = pose.Apply(e.modelChain->points[e.pointIndex]);
    side.carried = RotateCode(e.modelChain->directionCodes[e.pointIndex], toTarget);
    side.forwardCount =
        targetMatcher.FindTwoNearestSegments(q.x, q.y, forwardTolerance, side.carried, polarity, side.forward);
  }
  if (sides[0].forwardCount == 0 && sides[1].forwardCount == 0) return;
  for (CSide& side : sides) {
    for (std::int64_t c = 0; c < side.forwardCount; ++c) {
      const CSegmentHit& f = side.forward[c];
      const CPoint2D u = inverse.Apply(f.point);
      const std::int64_t code = RotateCode(CodeAt(*f.segment->chain, f.index), toModel);
      // Row c of back belongs to forward candidate c, and backCount[c] says how many of its two
      // hits are filled.
      side.backCount[c] = modelMatcher.FindTwoNearestSegments(u.x, u.y, backwardTolerance, code, polarity, side.back[c]);
    }
  }
  // The back choice with which forward candidate c of side s is usable, or -1.
  const auto usable = [&sides](int s, std::int64_t c) -> int {
    const CSide& side = sides[s];
    const CSide& other = sides[1 - s];
    if (c >= side.forwardCount || side.backCount[c] == 0) return -1;
    const CSegmentHit* g = side.back[c];
    // A back hit on the entry's own model segment confirms the candidate. When the nearest hit is
    // the partner's segment, the second may still confirm it, since the two edges of a thin stroke
    // lie close together; any other segment in first place refuses it.
    if (g[0].segment == side.entry->modelSegment) return 0;
    if (side.backCount[c] == 2 && g[0].segment == other.entry->modelSegment &&
        g[1].segment == side.entry->modelSegment) {
      return 1;
    }
    return -1;
  };
  const auto take = [&](int s, std::int64_t c, int j) {
    CSide& side = sides[s];
    CFitCorrespondence& e = *side.entry;
    const CSegmentHit& f = side.forward[c];
    e.targetChain = f.segment->chain;
    e.targetPointIndex = f.index;
    e.forwardDistance = f.distance;
    e.backX = side.back[c][j].point.x;
    e.backY = side.back[c][j].point.y;
    // With a settled polarity the search was already given it, so the flag is simply 1; only an
    // undecided pose needs the codes compared.
    const bool disagrees = currentPose->m_polarity == kPolarityUndecided &&
                           !IsSamePolarityCode(CodeAt(*e.targetChain, f.index), side.carried, directionTolerance);
    e.samePolarity = disagrees ? 0 : 1;
  };
  // Both sides claim one target segment. Only the first candidates are compared, as a second one
  // is taken solely to resolve this conflict.
  if (sides[0].forwardCount > 0 && sides[1].forwardCount > 0 &&
      sides[0].forward[0].segment == sides[1].forward[0].segment) {
    // The side w is the nearer one, side 0 on a tie. It is the one asked to move on: with model
    // edges at 0 and 2 and target edges at 2.2 and 4.2, both find 2.2 first, the edge at 2 being
    // nearer. Sending that edge to 4.2 and leaving 2.2 to the edge at 0 gives both the same shift
    // of 2.2.
    const int w = sides[1].forward[0].distance < sides[0].forward[0].distance ? 1 : 0;
    const int o = 1 - w;
    const int wSecond = usable(w, 1);
    const int oFirst = usable(o, 0);
    if (wSecond >= 0 && oFirst >= 0) {
      take(w, 1, wSecond);
      take(o, 0, oFirst);
    } else if (const int wFirst = usable(w, 0); wFirst >= 0) {
      // Without a usable assignment for both, one side at most is matched and the other stays
      // empty, so the segment is not claimed twice.
      take(w, 0, wFirst);
    } else if (wSecond >= 0) {
      take(w, 1, wSecond);
    }
    return;
  }
  for (int s = 0; s < 2; ++s) {
    const int j = usable(s, 0);
    if (j >= 0) take(s, 0, j);
  }
}

// Fills the result rows of the queries, then, for an undecided pose, votes over the matched rows
// and searches the minority again under the winning polarity. A null chain marks a row without a
// match; its other values must not be read.
void CCandidateEvaluator::CollectChainCorrespondences(const CMatchQueries& queries, const CMatchResults& results) {
  // Cleared before the early return, so that a missing target or pose yields no matches instead of
  // old ones.
  for (std::int64_t q = 0; q < queries.count; ++q) results.chains[q] = nullptr;
  ResolvePolarity();
  if (target == nullptr || !target->chainMatcher || currentPose == nullptr) return;
  CChainMatcher& matcher = *target->chainMatcher;
  const double tolerance = currentPose->squaredTolerances[1];
  matcher.CollectCorrespondences(queries, tolerance, polarity, results);
  if (currentPose->m_polarity != kPolarityUndecided) return;
  // Same direction: within the tolerance or at least 255 - tolerance apart, else reverse.
  const auto isSame = [&](std::int64_t q) {
    return IsSamePolarityCode(CodeAt(*results.chains[q], results.indices[q]), queries.codes[q], directionTolerance);
  };
  std::int64_t same = 0;
  std::int64_t reverse = 0;
  for (std::int64_t q = 0; q < queries.count; ++q) {
    if (results.chains[q] == nullptr) continue;
    if (isSame(q)) {
      ++same;
    } else {
      ++reverse;
    }
  }
  polarity = same < reverse ? kPolarityReverse : kPolaritySame;
  currentPose->m_polarity = polarity;
  // With 3 same and 9 reverse the reverse polarity wins and the 3 same rows are searched again.
  // The rows of the majority keep their first match.
  const bool minorityIsSame = polarity == kPolarityReverse;
  for (std::int64_t q = 0; q < queries.count; ++q) {
    if (results.chains[q] == nullptr || isSame(q) != minorityIsSame) continue;
    CEdgeChain* chain = nullptr;
    std::int64_t index = 0;
    double distance = 0.0;
    CPoint2D point{0.0, 0.0};
    if (!matcher.FindNearestPointRefined(queries.x[q], queries.y[q], tolerance, queries.codes[q], polarity, chain,
                                         index, distance, point)) {
      // A row with no point of the winning polarity within the tolerance is dropped, not left with
      // its disagreeing match.
      results.chains[q] = nullptr;
      continue;
    }
    results.chains[q] = chain;
    results.indices[q] = index;
    results.distances[q] = distance;
    results.x[q] = point.x;
    results.y[q] = point.y;
  }
}
