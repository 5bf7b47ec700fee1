// The direction-binned point template of the second search mode: quota, water filling, the rows
// a point writes, the polarity fold, the totals, and the build on the shared scene's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <tuple>
#include <vector>

#include "matching/model_edge_sets.h"
#include "foundation/search_record.h"
#include "models/angle_features.h"
#include "models/feature_stage.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

struct CTemplatePoints {
  CGrowArray<CPoint2D> points;
  CGrowArray<std::uint8_t> codes;
  CGrowArray<std::int8_t> weights;

  void Add(double x, double y, std::uint8_t code, std::int8_t weight) {
    points.Append(CPoint2D{x, y});
    codes.Append(code);
    weights.Append(weight);
  }
  CAngleTemplateInput Input(std::int64_t polarity = 0) const {
    CAngleTemplateInput in;
    in.points = &points;
    in.codes = &codes;
    in.weights = &weights;
    in.rawCount = points.GetSize();
    in.polarity = polarity;
    in.width = 30.0;
    in.height = 30.0;
    return in;
  }
};

std::int64_t RowSize(const CFeatureStage& stage, std::int64_t row) { return stage.pointBins.At(row, 0)->GetSize(); }

std::vector<std::int64_t> FilledRows(const CFeatureStage& stage) {
  std::vector<std::int64_t> rows;
  for (std::int64_t r = 0; r < 64; ++r) {
    if (RowSize(stage, r) != 0) rows.push_back(r);
  }
  return rows;
}

TEST(AngleTemplateTest, QuotaFollowsPositiveAndNegativeCounts) {
  struct Case {
    std::int64_t p, q, m, total;
  } cases[] = {{1000, 500, 200, 300}, {60, 0, 100, 100}, {600, 0, 120, 120}, {2000, 2000, 200, 400}, {3, 1, 100, 133}};
  for (const Case& c : cases) {
    const CAngleQuota quota = ComputeAngleQuota(c.p, c.q);
    EXPECT_EQ(quota.perModel, c.m) << c.p << " " << c.q;
    EXPECT_EQ(quota.total, c.total) << c.p << " " << c.q;
  }
}

TEST(AngleTemplateTest, RotationCodeOfOrientation) {
  EXPECT_EQ(ComputeRotationCode(0.0, 0.0), 0);
  // The code turns the model back: -1 rad is 215.3 codes, +1 rad 40.7.
  EXPECT_EQ(ComputeRotationCode(1.0, 0.0), 215);
  EXPECT_EQ(ComputeRotationCode(-1.0, 0.0), 40);
  // The reference angle counts against the angle.
  EXPECT_EQ(ComputeRotationCode(0.0, 0.3), 12);
  EXPECT_EQ(ComputeRotationCode(1.3, 0.3), 215);
}

TEST(AngleTemplateTest, WaterFillingSpreadsTheQuota) {
  std::int64_t counts[64] = {};
  std::int64_t allocation[64];
  // 60 classes of one point: every class of a point gets one.
  for (int k = 0; k < 60; ++k) counts[k] = 1;
  ShareQuota(counts, 100, allocation);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(allocation[k], k < 60 ? 1 : 0) << k;
  // One crowded class takes what the small ones leave.
  std::fill(counts, counts + 64, 0);
  counts[3] = 1000;
  counts[7] = 2;
  ShareQuota(counts, 100, allocation);
  EXPECT_EQ(allocation[7], 2);
  EXPECT_EQ(allocation[3], 98);
  EXPECT_EQ(allocation[0], 0);
}

TEST(AngleTemplateTest, PointWritesItsRowAndBothNeighbours) {
  struct Case {
    std::uint8_t code;
    std::int64_t polarity;
    std::vector<std::int64_t> rows;
  } cases[] = {
      {0, 0, {0, 1, 63}}, {62 * 4, 0, {61, 62, 63}}, {63 * 4 + 3, 0, {0, 62, 63}}, {5 * 4, 1, {36, 37, 38}},
  };
  for (const Case& c : cases) {
    CTemplatePoints pts;
    pts.Add(10.0, 12.0, c.code, 6);
    CFeatureStage stage;
    stage.Reset();
    FillAngleTemplate(stage, pts.Input(c.polarity));
    EXPECT_EQ(FilledRows(stage), c.rows) << int(c.code);
    const std::int64_t own = c.polarity == 1 ? ((c.code >> 2) + 32) & 63 : c.code >> 2;
    const CGrowArray<CPointBinEntry>& row = *stage.pointBins.At(own, 0);
    ASSERT_EQ(row.GetSize(), 3);
    // The centre is the point itself: the middle entry has the full weight at no offset.
    EXPECT_EQ(row[1].x, 0);
    EXPECT_EQ(row[1].y, 0);
    EXPECT_EQ(row[1].weight, 6);
    EXPECT_EQ(row[0].weight, 3);
    EXPECT_EQ(row[2].weight, 3);
    EXPECT_EQ(stage.positiveBinWeights[own], 6);
    EXPECT_TRUE(stage.IsValid());
  }
}

TEST(AngleTemplateTest, SixtyPointsInSixtyClassesAreAllTaken) {
  CTemplatePoints pts;
  for (int k = 0; k < 60; ++k) pts.Add(std::cos(k * 0.1) * 20.0, std::sin(k * 0.1) * 20.0, std::uint8_t(k * 4 + 1), 4);
  CFeatureStage stage;
  stage.Reset();
  FillAngleTemplate(stage, pts.Input());
  std::int64_t entries = 0;
  std::int64_t positive = 0;
  for (std::int64_t r = 0; r < 64; ++r) {
    entries += RowSize(stage, r);
    positive += stage.positiveBinWeights[r];
  }
  EXPECT_EQ(entries, 60 * 9);
  EXPECT_EQ(positive, 60 * 4);
  // Kept ratio 0: the feature count is ceil(P x 1.5).
  EXPECT_EQ(stage.featureCount, 360);
  EXPECT_EQ(stage.negativeWeightTotal, 0);
  EXPECT_EQ(stage.built, 1);
  EXPECT_EQ(stage.featuresPresent, 1);
  // Hash array: trunc(30 x 30 x 4 / 9 + 1) elements in pages of 4096.
  EXPECT_EQ(stage.hashArray.GetSize(), 401);
  EXPECT_EQ(stage.hashArray.GetMask(), 4095);
  for (int b = 0; b < 2; ++b) EXPECT_LE(stage.entryBounds[b], stage.entryBounds[b + 2]);
}

TEST(AngleTemplateTest, SamplingThinsACrowdedClass) {
  CTemplatePoints pts;
  for (int i = 0; i < 1000; ++i) pts.Add(i * 0.01, 0.0, 8, 2);
  for (int i = 0; i < 500; ++i) pts.Add(i * 0.01, 5.0, 100, -2);
  CFeatureStage stage;
  stage.Reset();
  FillAngleTemplate(stage, pts.Input());
  // Q = 300 shared by the two classes, 150 each: steps 1000 / 150 and 500 / 150, each next index
  // rounded up, take every 7th and every 4th point (143 and 125 points).
  EXPECT_EQ(stage.positiveBinWeights[2], 143 * 2);
  EXPECT_EQ(stage.negativeBinWeights[25], 125 * 2);
  EXPECT_EQ(RowSize(stage, 2), 143 * 3);
  EXPECT_EQ(stage.featureCount, 429);
  EXPECT_EQ(stage.negativeWeightTotal, 375);
}

TEST(AngleTemplateTest, EitherPolarityFoldsOppositeRows) {
  CTemplatePoints pts;
  pts.Add(0.0, 0.0, 4 * 4, 8);
  pts.Add(6.0, 2.0, 40 * 4, 8);
  for (std::int64_t polarity : {2, 3}) {
    CFeatureStage stage;
    stage.Reset();
    FillAngleTemplate(stage, pts.Input(polarity));
    for (std::int64_t j = 0; j < 32; ++j) {
      const CGrowArray<CPointBinEntry>& low = *stage.pointBins.At(j, 0);
      const CGrowArray<CPointBinEntry>& high = *stage.pointBins.At(j + 32, 0);
      ASSERT_EQ(low.GetSize(), high.GetSize()) << j;
      auto key = [](const CPointBinEntry& e) { return std::tuple(e.x, e.y, e.weight); };
      std::vector<std::tuple<std::int16_t, std::int16_t, std::int16_t>> a, b;
      for (std::int64_t e = 0; e < low.GetSize(); ++e) {
        a.push_back(key(low[e]));
        b.push_back(key(high[e]));
      }
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << j;
    }
    // Each point's own row and its opposite row hold its three entries.
    for (std::int64_t r : {4, 36, 8, 40}) EXPECT_EQ(RowSize(stage, r), 3) << r;
  }
}

TEST(AngleTemplateTest, NoPositivePointFailsWithCodeThree) {
  CTemplatePoints pts;
  pts.Add(1.0, 1.0, 0, -3);
  pts.Add(2.0, 1.0, 0, -3);
  CFeatureStage stage;
  stage.Reset();
  FillAngleTemplate(stage, pts.Input());
  EXPECT_FALSE(stage.IsValid());
  EXPECT_EQ(stage.GetErrorCode(), kRecordNoUsableItem);
  EXPECT_EQ(stage.pointBins.GetRows(), 0);
  EXPECT_EQ(stage.featureCount, -1);
  EXPECT_EQ(stage.built, 0);
}

TEST(AngleTemplateTest, OffsetsAreTurnedAndScaled) {
  CTemplatePoints pts;
  pts.Add(0.0, 0.0, 0, 8);
  pts.Add(20.0, 0.0, 0, 8);
  CAngleTemplateInput in = pts.Input();
  in.angle = std::numbers::pi / 2 + 0.01;
  in.scale = 2.0;
  CFeatureStage stage;
  stage.Reset();
  FillAngleTemplate(stage, in);
  EXPECT_EQ(stage.centre[0], 10);
  EXPECT_EQ(stage.centre[1], 0);
  // dx = +-10 turned by a quarter turn and doubled: y offsets +-20, x 0.
  const std::int64_t row = ComputeRotationCode(in.angle, 0.0) >> 2;
  const CGrowArray<CPointBinEntry>& own = *stage.pointBins.At(row, 0);
  ASSERT_EQ(own.GetSize(), 6);
  EXPECT_EQ(own[1].x, 0);
  EXPECT_EQ(std::abs(own[1].y), 20);
  EXPECT_EQ(own[4].y, -own[1].y);
}

TEST(AngleTemplateTest, KeptRatioScalesTheTotals) {
  CFeatureStage stage;
  stage.positiveBinWeights.SetSize(64);
  stage.negativeBinWeights.SetSize(64);
  stage.positiveBinWeights.Fill(0);
  stage.negativeBinWeights.Fill(0);
  stage.positiveBinWeights[3] = 7;
  stage.negativeBinWeights[9] = 5;
  stage.keptRatio = 0.5;
  stage.ComputeWeightTotals();
  EXPECT_EQ(stage.featureCount, 6);         // ceil(7 x 0.75)
  EXPECT_EQ(stage.negativeWeightTotal, 4);  // ceil(5 x 0.75)
}

class AngleFeaturesSceneTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(AngleFeaturesSceneTest, SceneModelBuildsAValidTemplate) {
  zkeltest::FindScene scene;
  scene.settings.SetWorkingFirstLevel(0);
  scene.settings.SetWorkingLastLevel(0);
  scene.settings.SetWorkingLevel(0);
  CFeatureStage stage;
  BuildModelAngleFeatures(scene.modelSet, stage);
  EXPECT_TRUE(stage.IsValid());
  EXPECT_EQ(stage.collectionLevel, 0);
  EXPECT_EQ(stage.pointBins.GetRows(), 64);
  EXPECT_GT(stage.featureCount, 0);
  EXPECT_EQ(scene.settings.GetWorkingLevel(), 0);
  std::int64_t entries = 0;
  for (std::int64_t r = 0; r < 64; ++r) entries += RowSize(stage, r);
  // About the quota of 100 to 200 points, three entries in three rows each.
  EXPECT_GE(entries, 9 * 50);
  EXPECT_LE(entries, 9 * 260);
}

}  // namespace
