// The pose-fit steps: rotated codes and the inverse pose, polarity resolution, the plain step's
// row rules and back-pairing tests, the plain step alternated with the similarity fit on a square
// under a known pose, and the weighted step's rows and its polarity vote.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "settings/search_settings.h"
#include "find/fit_step_fixture.h"
#include "find/fit_steps.h"
#include "find/similarity_round.h"

namespace {

using zkeltest::CTestPose;
using zkeltest::FitStepFixture;
using zkeltest::kScenePi;
using zkeltest::PolygonPoints;

constexpr double kDegree = kScenePi / 180.0;

TEST(FitStepCodesTest, RotationCodesAndTheSamePolarityFlag) {
  EXPECT_EQ(RotateCode(250, 10), 4);
  EXPECT_EQ(RotationCode(10.5 / kCodesPerRadian), 10);
  EXPECT_EQ(RotationCode(0.0), 0);
  // A negative angle is taken a turn up: -10.5 codes is 245.5, truncated.
  EXPECT_EQ(RotationCode(-10.5 / kCodesPerRadian), 245);
  EXPECT_EQ(RotationCode(2.0 * kScenePi + 3.5 / kCodesPerRadian), 3);
  EXPECT_EQ(RotationCode(std::nan("")), 0);
  // The flag test is one code wider than the circular one: 255 - 32 = 223 apart counts as same.
  EXPECT_TRUE(IsSamePolarityCode(0, 32, 32));
  EXPECT_FALSE(IsSamePolarityCode(0, 33, 32));
  EXPECT_TRUE(IsSamePolarityCode(0, 223, 32));
  EXPECT_FALSE(IsSamePolarityCode(0, 222, 32));
}

TEST(FitStepCodesTest, InversePoseUndoesASimilarity) {
  const CTestPose p{0.7, 12.0, -5.0};
  CMatrix m = p.Matrix();
  for (int k = 0; k < 6; ++k) m.Data()[k] *= k % 3 == 2 ? 1.0 : 1.5;  // scale 1.5
  const CPoseRows rows = CPoseRows::FromMatrix(m);
  const CPoseRows inverse = rows.Inverse();
  const CPoint2D q = inverse.Apply(rows.Apply(CPoint2D{3.0, 4.0}));
  EXPECT_NEAR(q.x, 3.0, 1e-12);
  EXPECT_NEAR(q.y, 4.0, 1e-12);
  EXPECT_EQ(CPoseRows::FromMatrix(CMatrix()).r[0][0], 1.0);
}

class FitStepTest : public FitStepFixture {
 protected:
  // A 40 x 40 square about (50, 50) in the model, and its image under the true pose in the
  // target; the model points' correspondences; matchers of cell size 8.
  void BuildSquareScene(const CTestPose& truth, bool reverseSomeSides = false) {
    const std::vector<CPoint2D> corners = {{30, 30}, {70, 30}, {70, 70}, {30, 70}};
    const std::vector<CPoint2D> points = PolygonPoints(corners);
    modelChain = modelScene->AddChain(points, true);
    AddSides(*modelScene, modelChain, {0, 40, 80, 120});
    modelScene->Build(8.0);
    AddCorrespondences(modelChain);

    std::vector<CPoint2D> moved;
    for (const CPoint2D& p : points) moved.push_back(truth.Apply(p));
    targetChain = targetScene->AddChain(moved, true);
    if (reverseSomeSides) {
      // Three sides reversed, the last one as in the model.
      for (std::int64_t i = 0; i < 120; ++i) {
        targetChain->directionCodes[i] = static_cast<std::uint8_t>((targetChain->directionCodes[i] + 128) & 255);
      }
    }
    AddSides(*targetScene, targetChain, {0, 40, 80, 120});
    targetScene->Build(8.0);
    truePose = truth;
  }

  // Distance of a target point from the true target square's outline.
  double DistanceFromTarget(const CPoint2D& t) const {
    const double c = std::cos(-truePose.angle);
    const double s = std::sin(-truePose.angle);
    const double x = c * (t.x - truePose.tx) - s * (t.y - truePose.ty);
    const double y = s * (t.x - truePose.tx) + c * (t.y - truePose.ty);
    const double dx = std::fabs(x - 50.0) - 20.0;
    const double dy = std::fabs(y - 50.0) - 20.0;
    if (dx <= 0.0 && dy <= 0.0) return -std::max(dx, dy);
    return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
  }

  CEdgeChain* modelChain = nullptr;
  CEdgeChain* targetChain = nullptr;
  CTestPose truePose;
};

TEST_F(FitStepTest, PolarityResolution) {
  struct Case {
    const char* name;
    std::int64_t targetKind;
    bool edgeResultPolarity;
    std::int64_t modelMode;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"image target keeps the model's", kTargetKindImage, false, 1, 1},
      {"edge result with a clear byte", kTargetKindEdgeResult, false, 0, 3},
      {"edge result keeping polarity", kTargetKindEdgeResult, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings->SetTargetKind(c.targetKind);
    settings->SetEdgeResultFlag(c.edgeResultPolarity);
    SetModelPolarity(c.modelMode);
    StartPose(4.0, 4.0);
    pose->m_polarity = 0;
    evaluator->ResolvePolarity();
    EXPECT_EQ(evaluator->polarity, c.expected);
    EXPECT_EQ(pose->m_polarity, c.expected);
    // Resolved once: a decided mode stays.
    SetModelPolarity(0);
    evaluator->ResolvePolarity();
    EXPECT_EQ(evaluator->polarity, c.expected);
  }
}

TEST_F(FitStepTest, IndexDistanceAroundAClosedChain) {
  CEdgeChain* closed = modelScene->AddChain(PolygonPoints({{0, 0}, {25, 0}, {25, 25}, {0, 25}}), true);
  CEdgeChain* open = modelScene->AddChain(PolygonPoints({{0, 40}, {50, 40}}), false);
  ASSERT_EQ(closed->GetPointCount(), 100);
  StartPose(4.0, 4.0);
  // Limit 5, factor 1: back index 98 for index 1 is 3 apart on the closed chain.
  EXPECT_TRUE(evaluator->IsIndexDistanceAccepted(*closed, 1, 98, 0.0));
  EXPECT_FALSE(evaluator->IsIndexDistanceAccepted(*open, 1, 98, 0.0));
  // Beyond the limit it still passes when its square is within factor x forward distance.
  EXPECT_FALSE(evaluator->IsIndexDistanceAccepted(*open, 1, 8, 48.0));
  EXPECT_TRUE(evaluator->IsIndexDistanceAccepted(*open, 1, 8, 49.0));
}

TEST_F(FitStepTest, PlainStepNeedsThreeRows) {
  struct Case {
    std::int64_t entries;
    bool succeeds;
  };
  // One matched entry writes 2 rows (fraction 2 / 4); two write 4 (4 / 6).
  const Case cases[] = {{1, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    ResetScenes();
    zkeltest::CChainScene& m = *modelScene;
    zkeltest::CChainScene& t = *targetScene;
    CEdgeChain* chain = m.AddSegment(m.AddChain({{10, 10}, {11, 10}, {12, 10}, {40, 40}}, false), 0, 2)->chain;
    m.Build(4.0);
    t.AddSegment(t.AddChain({{10, 10}, {11, 10}, {12, 10}, {40, 40}}, false), 0, 2);
    t.Build(4.0);
    for (std::int64_t i = 0; i < c.entries; ++i) {
      CFitCorrespondence e;
      e.modelChain = chain;
      e.pointIndex = i;
      modelSet->correspondences.Append(e);
    }
    SetModelPolarity(0);
    StartPose(4.0, 4.0);
    CPointArray modelSide;
    CPointArray targetSide;
    EXPECT_EQ(evaluator->PrepareFitStep(0.0, CTestPose{}.Matrix(), modelSide, targetSide), c.succeeds);
    EXPECT_EQ(modelSide.GetSize(), 2 * c.entries);
    EXPECT_EQ(targetSide.GetSize(), 2 * c.entries);
  }
}

TEST_F(FitStepTest, BackPairingOntoAnotherModelChainIsRejected) {
  // Two model lines 1.5 px apart; the target holds only the second. Points of the first line find
  // the target, but pair back onto the second line.
  CEdgeSegment* first = modelScene->AddLine({0.0, 10.0}, {20.0, 10.0});
  CEdgeSegment* second = modelScene->AddLine({0.0, 11.5}, {20.0, 11.5});
  modelScene->AddLine({0.0, 40.0}, {20.0, 40.0});  // widens the box
  modelScene->Build(5.0);
  AddCorrespondences(first->chain);
  AddCorrespondences(second->chain);
  targetScene->AddLine({0.0, 11.5}, {20.0, 11.5});
  targetScene->AddLine({0.0, 40.0}, {20.0, 40.0});
  targetScene->Build(5.0);
  SetModelPolarity(0);
  StartPose(4.0, 4.0);
  CPointArray modelSide;
  CPointArray targetSide;
  ASSERT_TRUE(evaluator->PrepareFitStep(0.0, CTestPose{}.Matrix(), modelSide, targetSide));
  EXPECT_EQ(modelSide.GetSize(), 2 * second->chain->GetPointCount());
  for (std::int64_t r = 0; r < modelSide.GetSize(); r += 2) EXPECT_EQ(modelSide[r].y, 11.5);
}

TEST_F(FitStepTest, PlainStepPairsThePointsAndConvergesWithTheSimilarityFit) {
  const CTestPose truth{0.3, 20.0, 10.0};
  BuildSquareScene(truth);
  SetModelPolarity(0);
  StartPose(16.0, 16.0);
  evaluator->distanceBounds[1] = 4.0;
  CTestPose current{truth.angle + 2.0 * kDegree, truth.tx + 2.0, truth.ty};
  CPointArray modelSide;
  CPointArray targetSide;
  ASSERT_TRUE(evaluator->PrepareFitStep(current.angle, current.Matrix(), modelSide, targetSide));
  const std::int64_t n = modelSet->correspondences.GetSize();
  EXPECT_GE(modelSide.GetSize() / 2, n * 9 / 10);
  for (const CPoint2D& t : targetSide) EXPECT_LT(DistanceFromTarget(t), 0.5);

  CMatrix matrix = current.Matrix();
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(evaluator->PrepareFitStep(current.angle, matrix, modelSide, targetSide)) << round;
    const zkeltest::CSimilarityRound fit = zkeltest::FitSimilarityRound(modelSide, targetSide, matrix);
    current = CTestPose{fit.theta, fit.tx, fit.ty};
  }
  EXPECT_NEAR(current.angle, truth.angle, 0.1 * kDegree);
  const CPoint2D centre = current.Apply(CPoint2D{50.0, 50.0});
  const CPoint2D trueCentre = truth.Apply(CPoint2D{50.0, 50.0});
  EXPECT_LT(std::hypot(centre.x - trueCentre.x, centre.y - trueCentre.y), 0.1);
}

TEST_F(FitStepTest, WeightedStepRowsNameTheSegmentsHoldingTheirIndices) {
  const CTestPose truth{-0.2, 5.0, 15.0};
  BuildSquareScene(truth);
  SetModelPolarity(0);
  StartPose(16.0, 16.0, 2);
  const CTestPose start{truth.angle + 2.0 * kDegree, truth.tx + 2.0, truth.ty};
  CPointArray modelSide;
  CGrowArray<CEdgeChain*> chains;
  CGrowArray<CEdgeSegment*> segments;
  CGrowArray<std::int64_t> indices;
  ASSERT_TRUE(evaluator->PrepareFitStepWithWeights(start.angle, start.Matrix(), modelSide, chains, segments, indices));
  EXPECT_EQ(evaluator->stepCount, 1);
  ASSERT_EQ(chains.GetSize(), modelSide.GetSize());
  ASSERT_EQ(segments.GetSize(), modelSide.GetSize());
  ASSERT_EQ(indices.GetSize(), modelSide.GetSize());
  const std::int64_t sampled = modelSet->correspondences.GetSize() / 2;
  EXPECT_GE(modelSide.GetSize() / 2, sampled * 9 / 10);
  std::int64_t named = 0;
  for (std::int64_t r = 0; r < modelSide.GetSize(); ++r) {
    EXPECT_EQ(chains[r], targetChain);
    if (segments[r] == nullptr) continue;
    ++named;
    EXPECT_EQ(segments[r]->chain, targetChain);
    const CEdgeSegment& s = *segments[r];
    const std::int64_t i = indices[r];
    EXPECT_TRUE(s.start < s.end ? (i >= s.start && i <= s.end) : (i >= s.start || i <= s.end)) << i;
  }
  EXPECT_EQ(named, modelSide.GetSize());
  // The first weighted step worked on the evaluator's copy of the correspondences, the second on
  // the edge set's own list.
  EXPECT_NE(evaluator->segmentWork[0][0].targetChain, nullptr);
  EXPECT_EQ(modelSet->correspondences[0].targetChain, nullptr);
  ASSERT_TRUE(evaluator->PrepareFitStepWithWeights(start.angle, start.Matrix(), modelSide, chains, segments, indices));
  EXPECT_NE(modelSet->correspondences[0].targetChain, nullptr);
}

TEST_F(FitStepTest, VoteDecidesAReversedTargetAndRematchesTheRest) {
  const CTestPose truth{0.1, 3.0, -4.0};
  BuildSquareScene(truth, true);
  SetModelPolarity(2);
  StartPose(16.0, 16.0, 2);
  pose->m_polarity = 2;
  CPointArray modelSide;
  CGrowArray<CEdgeChain*> chains;
  CGrowArray<CEdgeSegment*> segments;
  CGrowArray<std::int64_t> indices;
  const bool ok = evaluator->PrepareFitStepWithWeights(truth.angle, truth.Matrix(), modelSide, chains, segments, indices);
  EXPECT_TRUE(ok);
  EXPECT_EQ(evaluator->polarity, 1);
  EXPECT_EQ(pose->m_polarity, 1);
  // The same-direction side failed its re-match under mode 1; the reversed sides stay.
  const CCandidateEvaluator::CCorrespondenceList& list = evaluator->segmentWork[0];
  std::int64_t matched = 0;
  for (std::int64_t i = 0; i < list.GetSize(); i += 2) {
    if (list[i].targetChain == nullptr) continue;
    ++matched;
    EXPECT_LT(list[i].targetPointIndex, 122) << i;
  }
  EXPECT_GE(matched, 55);
  EXPECT_EQ(modelSide.GetSize(), 2 * matched);
}

TEST_F(FitStepTest, WeightedStepMatchesStrokePartnersTogether) {
  // A stroke: sides 4 px apart, each point partnered with the point across; the target stroke is
  // the same, 1 px lower. Either polarity: every sampled point is matched with its partner, each
  // side onto its own target side.
  CEdgeSegment* upper = modelScene->AddLine({0.0, 10.0}, {30.0, 10.0});
  CEdgeSegment* lower = modelScene->AddLine({0.0, 14.0}, {30.0, 14.0}, 192);
  modelScene->AddLine({0.0, 50.0}, {30.0, 50.0});  // widens the box
  modelScene->Build(5.0);
  AddCorrespondences(upper->chain);
  AddCorrespondences(lower->chain);
  const std::int64_t side = upper->chain->GetPointCount();
  modelSet->partners.SetSize(2 * side);
  for (std::int64_t i = 0; i < side; ++i) {
    modelSet->partners[i] = side + i;
    modelSet->partners[side + i] = -1;  // the lower points are reached through their partners
  }
  CEdgeSegment* targetUpper = targetScene->AddLine({0.0, 11.0}, {30.0, 11.0});
  CEdgeSegment* targetLower = targetScene->AddLine({0.0, 15.0}, {30.0, 15.0}, 192);
  targetScene->AddLine({0.0, 50.0}, {30.0, 50.0});
  targetScene->Build(5.0);
  SetModelPolarity(3);
  StartPose(4.0, 4.0, 2);
  CPointArray modelSide;
  CGrowArray<CEdgeChain*> chains;
  CGrowArray<CEdgeSegment*> segments;
  CGrowArray<std::int64_t> indices;
  ASSERT_TRUE(evaluator->PrepareFitStepWithWeights(0.0, CTestPose{}.Matrix(), modelSide, chains, segments, indices));
  EXPECT_EQ(evaluator->polarity, 3);
  // Every sampled upper point (0, 2, ..., 30) with its partner, and the sampled lower points
  // (32, ..., 60) alone: two rows each.
  ASSERT_EQ(modelSide.GetSize(), (16 + 16 + 15) * 2);
  for (std::int64_t r = 0; r < modelSide.GetSize(); ++r) {
    const bool onUpper = modelSide[r].y < 12.0;
    EXPECT_EQ(chains[r], onUpper ? targetUpper->chain : targetLower->chain) << r;
    EXPECT_EQ(segments[r], onUpper ? targetUpper : targetLower) << r;
  }
}

TEST_F(FitStepTest, VoteTieDecidesSameDirection) {
  StartPose(4.0, 4.0);
  pose->m_polarity = 2;
  evaluator->polarity = 2;
  CEdgeChain someChain;
  CCandidateEvaluator::CCorrespondenceList list;
  const std::uint8_t flags[] = {1, 0, 1, 0, 0};
  for (int i = 0; i < 5; ++i) {
    CFitCorrespondence e;
    e.targetChain = i < 4 ? &someChain : nullptr;  // the last is not matched
    e.samePolarity = flags[i];
    list.Append(e);
  }
  EXPECT_EQ(evaluator->VotePolarity(list), 2);
  EXPECT_EQ(evaluator->polarity, 0);
  EXPECT_EQ(pose->m_polarity, 0);
  list[0].samePolarity = 0;
  pose->m_polarity = 2;
  EXPECT_EQ(evaluator->VotePolarity(list), 3);
  EXPECT_EQ(evaluator->polarity, 1);
}

TEST_F(FitStepTest, CircleSearchWithoutMatchesDecidesSameDirection) {
  targetScene->AddLine({0.0, 0.0}, {20.0, 0.0});
  targetScene->AddLine({0.0, 40.0}, {20.0, 40.0});
  targetScene->Build(5.0);
  SetModelPolarity(2);
  StartPose(4.0, 4.0);
  pose->m_polarity = 2;
  const double x[] = {10.0, 12.0};
  const double y[] = {20.0, 20.0};
  const std::uint8_t codes[] = {0, 0};
  CEdgeChain* chains[2] = {nullptr, nullptr};
  std::int64_t indices[2] = {0, 0};
  double distances[2] = {0.0, 0.0};
  double outX[2] = {0.0, 0.0};
  double outY[2] = {0.0, 0.0};
  evaluator->CollectChainCorrespondences(CMatchQueries{x, y, nullptr, codes, 2},
                                         CMatchResults{chains, indices, distances, outX, outY});
  EXPECT_EQ(chains[0], nullptr);
  EXPECT_EQ(chains[1], nullptr);
  EXPECT_EQ(evaluator->polarity, 0);
  EXPECT_EQ(pose->m_polarity, 0);
}

TEST_F(FitStepTest, CircleSearchVoteSearchesTheMinorityAgain) {
  // Target points 0 to 2 in the queries' direction, 3 to 9 reversed: the vote decides reversed
  // and the three same-direction queries are searched again under it. The direction test looks
  // at the sampled point and its neighbours: query 2 samples point 2, next to reversed point 3.
  CEdgeSegment* line = targetScene->AddLine({0.0, 0.0}, {9.0, 0.0}, 192);
  for (std::int64_t i = 0; i < 3; ++i) line->chain->directionCodes[i] = 64;
  targetScene->AddLine({0.0, 40.0}, {9.0, 40.0}, 0);
  targetScene->Build(5.0);
  SetModelPolarity(2);
  StartPose(4.0, 4.0);
  pose->m_polarity = 2;
  double x[10];
  double y[10];
  std::uint8_t codes[10];
  for (int i = 0; i < 10; ++i) {
    x[i] = i;
    y[i] = 0.5;
    codes[i] = 64;
  }
  CEdgeChain* chains[10] = {};
  std::int64_t indices[10] = {};
  double distances[10] = {};
  double outX[10] = {};
  double outY[10] = {};
  evaluator->CollectChainCorrespondences(CMatchQueries{x, y, nullptr, codes, 10},
                                         CMatchResults{chains, indices, distances, outX, outY});
  EXPECT_EQ(evaluator->polarity, 1);
  EXPECT_EQ(pose->m_polarity, 1);
  EXPECT_EQ(chains[0], nullptr);
  EXPECT_EQ(chains[1], nullptr);
  EXPECT_EQ(chains[2], line->chain);
  for (int i = 3; i < 10; ++i) {
    EXPECT_EQ(chains[i], line->chain) << i;
    EXPECT_EQ(indices[i], i);
    EXPECT_DOUBLE_EQ(outY[i], 0.0);
  }
}

}  // namespace
