// The pose-fit steps on the shared find scene: the target is the model under a known pose, the
// fit starts 2 px and 2 degrees off. The plain step pairs the model points with points on the
// corresponding target edges; alternated with the similarity fit it ends at the true pose; the
// weighted step's rows name the target segments that hold their indices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "edges/chains/edge_chain.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "matching/chain_matcher.h"
#include "find/similarity_round.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::FindScene;
using zkeltest::ScenePose;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

CMatrix PoseMatrix(const ScenePose& p) {
  CMatrix m(3, 3);
  const double c = p.scale * std::cos(p.angle);
  const double s = p.scale * std::sin(p.angle);
  const double values[9] = {c, -s, p.tx, s, c, p.ty, 0.0, 0.0, 1.0};
  for (int k = 0; k < 9; ++k) m.Data()[k] = values[k];
  return m;
}

// Distance of a point from the polyline of a chain (closed chains around).
double DistanceFromChain(const CEdgeChain& chain, const CPoint2D& q) {
  const std::int64_t n = chain.GetPointCount();
  double best = 1e300;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t j = i + 1 < n ? i + 1 : (chain.closed == 1 ? 0 : i);
    const CPoint2D& a = chain.points[i];
    const CPoint2D& b = chain.points[j];
    const double vx = b.x - a.x;
    const double vy = b.y - a.y;
    const double l2 = vx * vx + vy * vy;
    double t = l2 > 0.0 ? ((q.x - a.x) * vx + (q.y - a.y) * vy) / l2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    best = std::min(best, std::hypot(q.x - (a.x + t * vx), q.y - (a.y + t * vy)));
  }
  return best;
}

class FitStepSceneTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    zkeltest::HostTest::SetUp();
    scene = std::make_unique<FindScene>();
    models.AppendPayload(&scene->model);
    edgeSets.SetCursor(edgeSets.GetLast());
    edgeSets.InsertAfterCursor();
  }
  void TearDown() override {
    evaluator.reset();
    pose.reset();
    scene.reset();
    zkeltest::HostTest::TearDown();
  }

  // An evaluator over the scene's target; the pose names the scene's model edge set, whose
  // correspondences the first weighted step takes from the evaluator's copy.
  void StartPose(const ScenePose& start, std::int64_t stride) {
    pose = scene->MakePose(start);
    pose->squaredTolerances[0] = 16.0;
    pose->squaredTolerances[1] = 16.0;
    evaluator = std::make_unique<CCandidateEvaluator>(&scene->settings, &models, &edgeSets, &scene->targetSet, nullptr);
    evaluator->segmentWork[0].Assign(scene->modelSet.correspondences);
    evaluator->currentPose = pose.get();
    evaluator->currentModel = &scene->model;
    evaluator->currentModelIndex = 0;
    evaluator->polarity = -1;
    evaluator->pointStride = stride;
    evaluator->stepCount = 0;
  }

  std::unique_ptr<FindScene> scene;
  CLinkedList<CGeoModel*> models;
  CLinkedList<CModelEdgeSet> edgeSets;
  std::unique_ptr<CCandidatePose> pose;
  std::unique_ptr<CCandidateEvaluator> evaluator;
};

TEST_F(FitStepSceneTest, PlainStepPairsAndConvergesFromTwoPixelsAndTwoDegreesOff) {
  const ScenePose truth = scene->TruePose();
  ScenePose current{truth.angle + 2.0 * kDegree, truth.scale, truth.tx + 2.0, truth.ty};
  StartPose(current, 1);
  CModelEdgeSet& modelSet = scene->modelSet;
  const std::int64_t n = modelSet.correspondences.GetSize();
  ASSERT_GT(n, 100);
  CPointArray modelSide;
  CPointArray targetSide;
  ASSERT_TRUE(evaluator->PrepareFitStep(current.angle, PoseMatrix(current), modelSide, targetSide));
  EXPECT_GE(modelSide.GetSize() / 2, n * 9 / 10);
  // Each target point lies on the target edge that the true pose puts its model point's edge on:
  // carried back by the true pose it is within 0.5 px of the model point's chain.
  const CPoseRows trueInverse = CPoseRows::FromMatrix(PoseMatrix(truth)).Inverse();
  std::int64_t onEdge = 0;
  for (std::int64_t r = 0; r < modelSide.GetSize(); r += 2) {
    const CPoint2D back = trueInverse.Apply(targetSide[r]);
    for (const CEdgeChain* chain : modelSet.allChains) {
      if (DistanceFromChain(*chain, back) <= 0.5) {
        ++onEdge;
        break;
      }
    }
  }
  EXPECT_GE(onEdge, n * 9 / 10);

  CMatrix matrix = PoseMatrix(current);
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(evaluator->PrepareFitStep(current.angle, matrix, modelSide, targetSide)) << round;
    const zkeltest::CSimilarityRound fit = zkeltest::FitSimilarityRound(modelSide, targetSide, matrix);
    current = ScenePose{fit.theta, fit.scale, fit.tx, fit.ty};
  }
  EXPECT_NEAR(current.angle, truth.angle, 0.1 * kDegree);
  const double cx = 0.5 * static_cast<double>(scene->options.modelWidth - 1);
  const double cy = 0.5 * static_cast<double>(scene->options.modelHeight - 1);
  const CPoint2D fitted = CPoseRows::FromMatrix(PoseMatrix(current)).Apply(CPoint2D{cx, cy});
  const CPoint2D expected = CPoseRows::FromMatrix(PoseMatrix(truth)).Apply(CPoint2D{cx, cy});
  EXPECT_LT(std::hypot(fitted.x - expected.x, fitted.y - expected.y), 0.1);
}

TEST_F(FitStepSceneTest, WeightedRowsNameTheSegmentsHoldingTheirIndices) {
  const ScenePose truth = scene->TruePose();
  const ScenePose start{truth.angle + 2.0 * kDegree, truth.scale, truth.tx + 2.0, truth.ty};
  StartPose(start, 2);
  CPointArray modelSide;
  CGrowArray<CEdgeChain*> chains;
  CGrowArray<CEdgeSegment*> segments;
  CGrowArray<std::int64_t> indices;
  ASSERT_TRUE(evaluator->PrepareFitStepWithWeights(start.angle, PoseMatrix(start), modelSide, chains, segments,
                                                   indices));
  ASSERT_GT(modelSide.GetSize(), 0);
  std::int64_t named = 0;
  for (std::int64_t r = 0; r < modelSide.GetSize(); ++r) {
    ASSERT_NE(chains[r], nullptr);
    if (segments[r] == nullptr) continue;
    ++named;
    const CEdgeSegment& s = *segments[r];
    EXPECT_EQ(s.chain, chains[r]);
    const std::int64_t i = indices[r];
    EXPECT_TRUE(s.start < s.end ? (i >= s.start && i <= s.end) : (i >= s.start || i <= s.end)) << i;
  }
  EXPECT_GE(named, modelSide.GetSize() * 9 / 10);
}

}  // namespace
