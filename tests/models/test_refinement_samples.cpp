// The weight census and the refinement samples of a model edge set: the census step and sums, the
// prefix of chains that the coverage target and the coverage grid choose, the step, and the
// partners on the facing edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "matching/chain_matcher.h"
#include "matching/model_edge_sets.h"
#include "find/chain_scene.h"
#include "models/model_refinement.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::CChainScene;

// A model edge set over chains of a scene, each chain one piece, with the per-chain lists the
// sampling reads.
class SampleSet {
 public:
  SampleSet() : scene(set) {}

  // A straight chain of n points from (x, y) with the given step, all weighing w, one piece.
  CEdgeChain* AddLine(double x, double y, double dx, double dy, std::int64_t n, std::int8_t w = 1) {
    std::vector<CPoint2D> points;
    for (std::int64_t i = 0; i < n; ++i) {
      points.push_back(CPoint2D{x + dx * static_cast<double>(i), y + dy * static_cast<double>(i)});
    }
    CEdgeChain* chain = scene.AddChain(points, false);
    chain->pointWeights.SetSize(n);
    for (std::int8_t& weight : chain->pointWeights) weight = w;
    scene.AddWholeSegment(chain);
    return chain;
  }
  // The lists of the pieces; with a matcher of the given cell size when asked.
  void Finish(double cellSize = 0.0) {
    BuildChainSegmentLists(scene.Segments(), set.chainSegments);
    if (cellSize > 0.0) scene.Build(cellSize);
  }
  // The chains that have a sample.
  std::vector<bool> SampledChains() const {
    std::vector<bool> sampled(static_cast<std::size_t>(set.allChains.GetSize()), false);
    for (std::int64_t k = 0; k < set.pointCount; ++k) {
      sampled[static_cast<std::size_t>(set.correspondences[k].modelChain->chainIndex)] = true;
    }
    return sampled;
  }

  CModelEdgeSet set;
  CChainScene scene;
};

TEST(WeightCensusTest, TheStepFollowsThePositiveCount) {
  struct Case {
    std::int64_t positive;
    std::int64_t step;
  };
  for (const Case& c : {Case{100, 2}, Case{450, 4}, Case{1000, 6}, Case{1, 2}}) {
    SCOPED_TRACE(c.positive);
    SampleSet s;
    s.AddLine(0.0, 0.0, 1.0, 0.0, c.positive);
    s.AddLine(0.0, 5.0, 1.0, 0.0, 7, 0);
    s.AddLine(0.0, 9.0, 1.0, 0.0, 3, -2);
    s.set.CountPointWeights();
    EXPECT_EQ(s.set.positiveCount, c.positive);
    EXPECT_EQ(s.set.zeroCount, 7);
    EXPECT_EQ(s.set.negativeCount, 3);
    EXPECT_EQ(s.set.samplingStep, c.step);
  }
}

TEST(WeightCensusTest, TheSampledSumsStrideAcrossTheChains) {
  SampleSet s;
  CEdgeChain* a = s.AddLine(0.0, 0.0, 1.0, 0.0, 5);
  CEdgeChain* b = s.AddLine(0.0, 5.0, 1.0, 0.0, 4);
  // Step 2: a's points 0, 2, 4, then b's points 1 and 3.
  const std::int8_t wa[] = {3, 100, -4, 100, 0};
  const std::int8_t wb[] = {100, 5, 100, -6};
  for (int i = 0; i < 5; ++i) a->pointWeights[i] = wa[i];
  for (int i = 0; i < 4; ++i) b->pointWeights[i] = wb[i];
  s.set.CountPointWeights();
  EXPECT_EQ(s.set.samplingStep, 2);
  EXPECT_EQ(s.set.totalWeight, 3 + 0 + 5);
  EXPECT_EQ(s.set.sampledNegativeWeight, 4 + 6);
}

TEST(RefinementSamplesTest, FewerThanThreePositivePointsFailAndKeepTheSamples) {
  SampleSet s;
  CEdgeChain* chain = s.AddLine(0.0, 0.0, 1.0, 0.0, 40, 0);
  // The step comes out at 3: the positive points lie on it.
  chain->pointWeights[9] = 5;
  chain->pointWeights[21] = 5;
  s.Finish(4.0);
  CFitCorrespondence kept;
  kept.modelChain = chain;
  kept.pointIndex = 7;
  s.set.correspondences.Append(kept);
  s.set.partners.Append(-1);
  s.set.pointCount = 1;
  s.set.status = 0;
  RefineModelFeatures(s.set, 2.0);
  EXPECT_EQ(s.set.status, kEdgeSetNoPositiveEdges);
  ASSERT_EQ(s.set.correspondences.GetSize(), 1);
  EXPECT_EQ(s.set.correspondences[0].pointIndex, 7);
  EXPECT_EQ(s.set.pointCount, 1);

  // A third positive point is enough.
  chain->pointWeights[30] = 5;
  RefineModelFeatures(s.set, 2.0);
  EXPECT_EQ(s.set.status, kEdgeSetNoPositiveEdges) << "the status is not cleared";
  EXPECT_EQ(s.set.positiveCount, 3);
  s.set.status = 0;
  RefineModelFeatures(s.set, 2.0);
  EXPECT_EQ(s.set.status, 0);
  EXPECT_EQ(s.set.pointCount, 3);
}

// Chains on one line share every cell, so the prefix alone decides which chains are sampled: it
// ends with the chain that brings the covered points to the target q.
TEST(RefinementSamplesTest, ThePrefixEndsAtTheCoverageTarget) {
  struct Case {
    std::int64_t chains;
    std::int64_t points;    // per chain
    std::int64_t prefix;    // chains sampled
    std::int64_t samples;
  };
  // 2000 points: q = 1500, 15 chains. 200 points: q = 185.8 (0.93 P), 19 chains. 4000 points of
  // short pieces: q = 2238.4, 224 chains; the estimate 448 is capped at 200, the step
  // max(10, 2240 / 200) = 11 then takes ceil(2240 / 11) = 204 samples.
  for (const Case& c : {Case{20, 100, 15, 94}, Case{20, 10, 19, 19}, Case{400, 10, 224, 204}}) {
    SCOPED_TRACE(c.chains * c.points);
    SampleSet s;
    for (std::int64_t i = 0; i < c.chains; ++i) s.AddLine(0.0, 0.0, 40.0 / static_cast<double>(c.points), 0.0, c.points);
    s.Finish();
    s.set.CountPointWeights();
    ASSERT_TRUE(s.set.BuildSamplePoints(2.0, kEitherPolarity));
    EXPECT_EQ(s.set.pointCount, c.samples);
    const std::vector<bool> sampled = s.SampledChains();
    // The stride passes over some short chains; the last chain of the prefix has a sample, and no
    // later chain has one.
    for (std::int64_t i = 0; i < c.chains; ++i) {
      if (i >= c.prefix - 1 || c.chains <= 20) {
        EXPECT_EQ(sampled[static_cast<std::size_t>(i)], i < c.prefix) << "chain " << i;
      }
    }
    EXPECT_EQ(s.set.correspondences.GetSize(), c.samples) << "no matcher, no partner";
    ASSERT_EQ(s.set.partners.GetSize(), c.samples);
    for (std::int64_t k = 0; k < c.samples; ++k) EXPECT_EQ(s.set.partners[k], -1);
  }
}

// A vertical model: every point falls into column 0, the rows alone tell the cells apart. The
// prefix (a, b) holds the target; c reaches a row that the prefix does not and joins it, d does
// not.
TEST(RefinementSamplesTest, AFlatBoxCoversByRowsAndLaterChainsJoinForNewCells) {
  SampleSet s;
  s.AddLine(5.0, 0.0, 0.0, 0.15, 300);  // a: rows 0 and 1
  s.AddLine(5.0, 0.0, 0.0, 1.0, 10);    // b: row 0; a and b reach q = 303.9 of 330
  s.AddLine(5.0, 100.0, 0.0, 1.0, 10);  // c: row 3
  s.AddLine(5.0, 0.0, 0.0, 1.0, 10);    // d: row 0
  s.Finish();
  s.set.CountPointWeights();
  ASSERT_TRUE(s.set.BuildSamplePoints(2.0, kEitherPolarity));
  EXPECT_EQ(s.set.minX, s.set.maxX);
  // 320 points over 10 estimated samples: 13 samples at step 24, raised to 14; the stride reaches
  // c at its point 2.
  ASSERT_EQ(s.set.pointCount, 14);
  EXPECT_EQ(s.set.correspondences[13].modelChain->chainIndex, 2);
  EXPECT_EQ(s.set.correspondences[13].pointIndex, 2);
  EXPECT_FALSE(s.SampledChains()[3]);
}

// 60 points: the step is 4. With every third point negative the samples skip them; with every
// second point negative the step meets none that is positive, and the sampling fails.
TEST(RefinementSamplesTest, SamplesSkipPointsThatDoNotWeighPositive) {
  struct Case {
    std::int64_t negativeEvery;
    std::int64_t samples;  // 0: fails
  };
  for (const Case& c : {Case{3, 10}, Case{2, 0}}) {
    SCOPED_TRACE(c.negativeEvery);
    SampleSet s;
    CEdgeChain* chain = s.AddLine(0.0, 0.0, 1.0, 0.0, 60);
    for (std::int64_t i = 0; i < 60; i += c.negativeEvery) chain->pointWeights[i] = -3;
    s.Finish();
    s.set.CountPointWeights();
    ASSERT_EQ(s.set.BuildSamplePoints(2.0, kEitherPolarity), c.samples > 0);
    ASSERT_EQ(s.set.pointCount, c.samples);
    for (std::int64_t k = 0; k < s.set.pointCount; ++k) {
      EXPECT_EQ(s.set.correspondences[k].pointIndex % 4, 0);
      EXPECT_GT(chain->pointWeights[s.set.correspondences[k].pointIndex], 0);
    }
  }
}

// Two parallel edges, 3 pixels apart, and a lone line far away: the samples of the pair find
// each other, the lone line's keep -1 and add no partner.
TEST(RefinementSamplesTest, PartnersLieOnTheFacingEdge) {
  SampleSet s;
  s.scene.AddLine({10.0, 10.0}, {60.0, 10.0}, 64);
  s.scene.AddLine({10.0, 13.0}, {60.0, 13.0}, 64 + 128);
  s.scene.AddLine({10.0, 60.0}, {60.0, 60.0}, 64);
  for (CEdgeChain* chain : s.set.allChains) {
    chain->pointWeights.SetSize(chain->GetPointCount());
    for (std::int8_t& w : chain->pointWeights) w = 1;
  }
  s.Finish(10.0);
  s.set.CountPointWeights();
  ASSERT_TRUE(s.set.BuildSamplePoints(0.0, kEitherPolarity));  // within 4 pixels
  const std::int64_t n = s.set.pointCount;
  ASSERT_EQ(s.set.partners.GetSize(), s.set.correspondences.GetSize());
  std::int64_t paired = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const CFitCorrespondence& sample = s.set.correspondences[k];
    const double y = sample.modelChain->points[sample.pointIndex].y;
    const std::int64_t p = s.set.partners[k];
    if (y > 50.0) {
      EXPECT_EQ(p, -1);
      EXPECT_EQ(sample.modelSegment, nullptr);
      continue;
    }
    if (p < 0) continue;
    ++paired;
    ASSERT_GE(p, n);
    const CFitCorrespondence& partner = s.set.correspondences[p];
    EXPECT_EQ(s.set.partners[p], 0);
    EXPECT_NE(sample.modelSegment, nullptr);
    EXPECT_EQ(partner.modelSegment->chain, partner.modelChain);
    EXPECT_NEAR(partner.modelChain->points[partner.pointIndex].y, y < 11.5 ? 13.0 : 10.0, 1e-9);
  }
  EXPECT_GT(paired, n / 2);
  EXPECT_EQ(s.set.correspondences.GetSize(), n + paired);
}

class SceneSamplesTest : public zkeltest::HostTest {};

// The scene's stroke is 3 pixels wide, narrower than the tolerance: each sample along it finds its
// partner on the stroke's other edge.
TEST_F(SceneSamplesTest, AStrokeSamplesPairAcrossIt) {
  zkeltest::FindScene scene;
  CModelEdgeSet& set = scene.modelSet;
  // The stroke from (72, 84) to (112, 108): signed distance across and position along it.
  const double ux = 40.0 / std::hypot(40.0, 24.0);
  const double uy = 24.0 / std::hypot(40.0, 24.0);
  const auto across = [&](const CPoint2D& p) { return (p.x - 72.0) * uy - (p.y - 84.0) * ux; };
  const auto along = [&](const CPoint2D& p) { return ((p.x - 72.0) * ux + (p.y - 84.0) * uy) / std::hypot(40.0, 24.0); };
  const auto onStroke = [&](const CPoint2D& p) { return std::fabs(across(p)) < 2.5 && along(p) > 0.2 && along(p) < 0.8; };
  // The stroke's chains first, so that the prefix holds them.
  CGrowArray<CEdgeChain*> order;
  for (int pass = 0; pass < 2; ++pass) {
    for (CEdgeChain* chain : set.allChains) {
      bool stroke = false;
      for (const CPoint2D& p : chain->points) stroke = stroke || onStroke(p);
      if (stroke == (pass == 0)) order.Append(chain);
    }
  }
  set.allChains.Assign(order);
  // The stroke's two edges run opposite ways: a model of either polarity pairs them (one of the
  // same polarity would not).
  scene.model.SetPolarityKnown(false);
  set.CountPointWeights();
  ASSERT_TRUE(set.BuildSamplePoints(2.0, scene.model.GetPolarityMode()));
  std::int64_t checked = 0;
  for (std::int64_t k = 0; k < set.pointCount; ++k) {
    const CFitCorrespondence& sample = set.correspondences[k];
    const CPoint2D& p = sample.modelChain->points[sample.pointIndex];
    if (!onStroke(p)) continue;
    ++checked;
    const std::int64_t partner = set.partners[k];
    ASSERT_GE(partner, set.pointCount) << "sample " << k;
    const CFitCorrespondence& e = set.correspondences[partner];
    const CPoint2D& q = e.modelChain->points[e.pointIndex];
    EXPECT_LT(across(p) * across(q), 0.0) << "sample " << k;
    EXPECT_LT(std::fabs(across(q)), 2.5);
  }
  EXPECT_GE(checked, 4);
}

}  // namespace
