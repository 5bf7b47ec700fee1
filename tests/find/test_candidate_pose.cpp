#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "find/pose_measures.h"
#include "matching/image_model_source.h"
#include "support/edge_results.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"

namespace {

using zkeltest::FindScene;
using zkeltest::FindSceneOptions;
using zkeltest::ScenePose;

// The tolerance within which the tests match a model point to its nearest target point.
constexpr double kMatchDistance = 1.5;

class CandidatePoseSceneTest : public zkeltest::HostTest {
 protected:
  struct Measures {
    double score, targetScore, fitError, modelCoverage, targetCoverage;
  };
  // Samples the pose with correspondences matched from the pose (or none at all).
  static Measures Measure(FindScene& scene, const ScenePose& at, bool withCorrespondences = true) {
    std::unique_ptr<CCandidatePose> pose = scene.MakePose(at);
    if (withCorrespondences) {
      scene.MatchNearest(*pose, kMatchDistance);
    } else {
      pose->correspondences.SetSize(0);
    }
    pose->SamplePose(true);
    return {pose->m_score, pose->m_targetScore, pose->m_fitError, pose->m_modelCoverage, pose->m_targetCoverage};
  }
};

TEST_F(CandidatePoseSceneTest, TheTruePoseScoresHighAndAPoseThreePixelsOffClearlyLower) {
  FindScene scene;
  ASSERT_GT(scene.modelSet.pointCount, 300);
  ASSERT_GT(scene.targetSet.allChains.GetSize(), 2);
  const Measures truth = Measure(scene, scene.TruePose());
  EXPECT_GE(truth.score, 0.95);
  EXPECT_GE(truth.targetScore, 0.95);
  EXPECT_LT(truth.fitError, 0.01);
  const Measures off = Measure(scene, scene.TruePose(3.0, 0.0));
  EXPECT_LT(off.score, truth.score - 0.2);
  EXPECT_LT(off.targetScore, truth.targetScore - 0.1);
  EXPECT_GT(off.fitError, truth.fitError);
}

TEST_F(CandidatePoseSceneTest, ImageSamplingAloneExplainsTheTruePose) {
  FindScene scene;
  const Measures truth = Measure(scene, scene.TruePose(), false);
  EXPECT_GE(truth.modelCoverage, 0.95);
  // Without a correspondence the fit error is its normaliser: the full penalty of 0.25.
  EXPECT_DOUBLE_EQ(truth.score, 0.75 * truth.modelCoverage);
  // Moved off the edges (along both axes, so that every side moves), less and less is explained.
  double previous = truth.modelCoverage;
  for (const double d : {1.0, 3.0, 6.0}) {
    const Measures off = Measure(scene, scene.TruePose(d, -d), false);
    EXPECT_LT(off.modelCoverage, previous) << d;
    previous = off.modelCoverage;
  }
  EXPECT_LT(previous, 0.3);
}

TEST_F(CandidatePoseSceneTest, ACalibratedTargetScoresAsTheUncalibratedScene) {
  FindScene plain;
  FindSceneOptions options;
  options.calibratedTarget = true;
  FindScene calibrated(options);
  ASSERT_NE(calibrated.settings.GetCalibrationCarrier(), 0);
  for (const bool withCorrespondences : {true, false}) {
    for (const double dx : {0.0, 3.0}) {
      const Measures a = Measure(plain, plain.TruePose(dx, 0.0), withCorrespondences);
      const Measures b = Measure(calibrated, calibrated.TruePose(dx, 0.0), withCorrespondences);
      EXPECT_NEAR(a.score, b.score, 0.01) << withCorrespondences << " " << dx;
      EXPECT_NEAR(a.targetScore, b.targetScore, 0.01) << withCorrespondences << " " << dx;
      EXPECT_NEAR(a.modelCoverage, b.modelCoverage, 0.01) << withCorrespondences << " " << dx;
    }
  }
}

TEST_F(CandidatePoseSceneTest, ACalibratedModelUnderAUnitCalibrationScoresAsAnUncalibratedOne) {
  FindScene scene;
  std::vector<Measures> uncalibrated;
  for (const double dx : {0.0, 3.0}) {
    for (const bool withCorrespondences : {true, false}) {
      uncalibrated.push_back(Measure(scene, scene.TruePose(dx, 0.0), withCorrespondences));
    }
  }
  zor::CalibrationInfo unit;
  const zor::ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, unit);
  ASSERT_NE(calibration, 0);
  ASSERT_NE(scene.model.GetCalibrationBuffer(), 0u);
  ASSERT_TRUE(zor::AssociateCalibrationById(scene.model.GetCalibrationBuffer(), calibration));
  scene.model.SetCalibrated(true);
  scene.model.UpdateWorldBox();  // as the context does once the models are preprocessed
  std::size_t k = 0;
  for (const double dx : {0.0, 3.0}) {
    for (const bool withCorrespondences : {true, false}) {
      const Measures m = Measure(scene, scene.TruePose(dx, 0.0), withCorrespondences);
      EXPECT_NEAR(m.score, uncalibrated[k].score, 1e-9) << dx << " " << withCorrespondences;
      EXPECT_NEAR(m.targetScore, uncalibrated[k].targetScore, 1e-9) << dx << " " << withCorrespondences;
      ++k;
    }
  }
  scene.model.SetCalibrated(false);
  zor::AssociateCalibrationById(scene.model.GetCalibrationBuffer(), 0);
  zor::ReleaseCalibration(calibration);
}

TEST_F(CandidatePoseSceneTest, ATotalWeightOfZeroScoresNothing) {
  FindScene scene;
  scene.modelSet.totalWeight = 0;
  std::unique_ptr<CCandidatePose> pose = scene.MakePose(scene.TruePose());
  scene.MatchNearest(*pose, kMatchDistance);
  pose->SamplePose(true);
  EXPECT_EQ(pose->m_score, 0.0);
  EXPECT_EQ(pose->m_targetScore, 0.0);
  EXPECT_EQ(pose->m_modelCoverage, 0.0);
  EXPECT_EQ(pose->m_targetCoverage, 0.0);
  EXPECT_EQ(pose->positiveCoverage, 0.0);
}

// The scene's model image under a synthetic model: its chains are not sampled in the target.
class SyntheticSceneModel : public CGeoImageModel {
 public:
  bool IsSynthetic() const override { return true; }
};

TEST_F(CandidatePoseSceneTest, ASyntheticModelCountsOnlyItsMatchedPoints) {
  FindScene scene;
  SyntheticSceneModel synthetic;
  synthetic.SetBox(0.0, 0.0, 128.0, 128.0);
  CCandidateRecord record;
  FindScene::SetPose(record, scene.TruePose());
  CCandidatePose pose(record, &scene.modelSet, &scene.targetSet, &synthetic, &scene.settings, 1.0);
  pose.SamplePose(true);  // no correspondence
  EXPECT_EQ(pose.m_modelCoverage, 0.0);
  EXPECT_EQ(pose.m_score, 0.0);
  // Every second correspondence matched: half the weight, whatever the image shows.
  pose.correspondences.Assign(scene.modelSet.correspondences);
  scene.MatchNearest(pose, kMatchDistance);
  std::int64_t matched = 0;
  for (std::int64_t k = 0; k < pose.correspondenceFlags.GetSize(); ++k) {
    if (k % 2 == 1) pose.correspondenceFlags[k] = 0;
    matched += pose.correspondenceFlags[k];
  }
  pose.SamplePose(true);
  EXPECT_DOUBLE_EQ(pose.m_modelCoverage,
                   static_cast<double>(matched) / static_cast<double>(scene.modelSet.totalWeight));
}

TEST_F(CandidatePoseSceneTest, ContrastMappingFromTheMatchedPairsOrTheThresholds) {
  FindScene scene;
  std::unique_ptr<CCandidatePose> pose = scene.MakePose(scene.TruePose());
  scene.MatchNearest(*pose, kMatchDistance);
  pose->SamplePose(true);
  EXPECT_GT(pose->contrastCount, 300);
  EXPECT_GT(pose->modelMeanMagnitude, 0.0);
  EXPECT_GT(pose->targetMeanMagnitude, 0.0);
  EXPECT_NEAR(pose->modelToTargetGain * pose->targetToModelGain, 1.0, 1e-12);

  // One matched pair only: the identity, the means from the sources' thresholds.
  for (std::int64_t k = 1; k < pose->correspondenceFlags.GetSize(); ++k) pose->correspondenceFlags[k] = 0;
  pose->SamplePose(true);
  EXPECT_EQ(pose->contrastCount, 1);
  EXPECT_EQ(pose->modelToTargetGain, 1.0);
  EXPECT_EQ(pose->modelToTargetOffset, 0.0);
  EXPECT_EQ(pose->targetToModelGain, 1.0);
  EXPECT_EQ(pose->targetToModelOffset, 0.0);
  EXPECT_EQ(pose->modelMeanMagnitude, MagnitudeValue(static_cast<double>(scene.modelSet.chainSource.Get()->lowThreshold)));
  EXPECT_EQ(pose->targetMeanMagnitude, MagnitudeValue(static_cast<double>(scene.targetSet.chainSource.Get()->lowThreshold)));
  EXPECT_EQ(pose->fitErrorCount, 1);
}

TEST_F(CandidatePoseSceneTest, SavedPairAndUsingSaved) {
  FindScene scene;
  std::unique_ptr<CCandidatePose> pose = scene.MakePose(scene.TruePose());
  scene.MatchNearest(*pose, kMatchDistance);
  pose->SamplePose(true);
  ASSERT_EQ(pose->savedValid, 1);
  ASSERT_GT(pose->savedRuns.GetSize(), 0);
  ASSERT_GT(pose->savedCoverage.GetSize(), 0);
  for (const CSegmentCoverageRecord& r : pose->savedCoverage) {
    EXPECT_GT(r.fraction, 0.0);
    EXPECT_LE(r.fraction, 1.0);
  }
  const double first = pose->savedScore;
  EXPECT_EQ(first, pose->m_score);

  // Without reset the saved pair stays; the last values follow the sampling.
  scene.SetPose(*pose, scene.TruePose(3.0, 0.0));
  scene.MatchNearest(*pose, kMatchDistance);
  pose->SamplePose(false);
  EXPECT_EQ(pose->savedScore, first);
  EXPECT_LT(pose->lastScore, first);
  EXPECT_NE(pose->savedRuns.GetSize(), pose->matchedRuns.GetSize());

  // A reset sampling replaces it.
  pose->SamplePose(true);
  EXPECT_EQ(pose->savedScore, pose->lastScore);
  EXPECT_EQ(pose->savedRuns.GetSize(), pose->matchedRuns.GetSize());

  // After UseSavedPoints a sampling without reset keeps "using saved"; with given runs it ends.
  pose->UseSavedPoints();
  pose->SamplePose(false);
  EXPECT_EQ(pose->usingSaved, 1);
  EXPECT_EQ(&pose->CurrentRuns(), &pose->matchedRuns);
  pose->UseSavedPoints();
  pose->SamplePoseWithRuns(false, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(pose->usingSaved, 0);
  EXPECT_EQ(pose->matchedRuns.GetSize(), 0);
}

TEST_F(CandidatePoseSceneTest, AnotherModelsEdgeSetAsTheTargetMeasuresAsTheTargetEdgeSet) {
  FindScene scene;
  // A second model's edge set holding what the target edge set holds: its chains, buffer and
  // source, its segments listed and grouped per chain, and a chain matcher.
  CModelEdgeSet other;
  other.buffer = scene.targetSet.buffer;
  other.chainSource = scene.targetSet.chainSource;
  other.chainList = scene.targetSet.chainList;
  other.SizeChainArray();
  other.featureList = scene.targetSet.featureList;
  CGrowArray<std::int64_t> counts;
  for (const CEdgeChain* chain : other.allChains) {
    counts.Append(scene.targetSet.chainSegments[chain->chainIndex].GetSize());
  }
  other.GroupFeaturesByChain(other.allChains, counts);
  other.featureGroups = std::make_unique<CChainSegmentIndex>(other.chainSegments, other.allChains);
  other.EnsureChainMatcher(other.allChains, FindScene::kMatcherCellSize);

  for (const double dx : {0.0, 3.0}) {
    SCOPED_TRACE(dx);
    std::unique_ptr<CCandidatePose> expected = scene.MakePose(scene.TruePose(dx, 0.0));
    CCandidateRecord record;
    FindScene::SetPose(record, scene.TruePose(dx, 0.0));
    CCandidatePose pose(record, &scene.modelSet, other, &scene.model, &scene.settings, 1.0);
    EXPECT_EQ(pose.targetEdgeSet, &other);
    pose.correspondences.Assign(scene.modelSet.correspondences);
    scene.MatchNearest(*expected, kMatchDistance);
    scene.MatchNearest(pose, kMatchDistance);
    expected->SamplePose(true);
    pose.SamplePose(true);
    EXPECT_EQ(pose.m_score, expected->m_score);
    EXPECT_EQ(pose.m_targetScore, expected->m_targetScore);
    EXPECT_EQ(pose.m_fitError, expected->m_fitError);
    EXPECT_EQ(pose.m_targetCoverage, expected->m_targetCoverage);
    ASSERT_EQ(pose.matchedRuns.GetSize(), expected->matchedRuns.GetSize());
    ASSERT_GT(pose.matchedRuns.GetSize(), 0);
    for (std::int64_t i = 0; i < pose.matchedRuns.GetSize(); ++i) {
      EXPECT_EQ(pose.matchedRuns[i].chainId, expected->matchedRuns[i].chainId);
      EXPECT_EQ(pose.matchedRuns[i].first, expected->matchedRuns[i].first);
      EXPECT_EQ(pose.matchedRuns[i].last, expected->matchedRuns[i].last);
    }
    ASSERT_EQ(pose.segmentCoverage.GetSize(), expected->segmentCoverage.GetSize());
    ASSERT_GT(pose.segmentCoverage.GetSize(), 0);
    for (std::int64_t i = 0; i < pose.segmentCoverage.GetSize(); ++i) {
      EXPECT_EQ(pose.segmentCoverage[i].segmentIndex, expected->segmentCoverage[i].segmentIndex);
      EXPECT_EQ(pose.segmentCoverage[i].fraction, expected->segmentCoverage[i].fraction);
    }
  }
}

TEST_F(CandidatePoseSceneTest, GivenRunsPairTheStartAndEndNodes) {
  FindScene scene;
  std::unique_ptr<CCandidatePose> pose = scene.MakePose(scene.TruePose());
  CRunIndexList starts[2];
  CRunIndexList ends[2];
  const std::int64_t chains[2] = {0, 1};
  for (const std::int64_t v : {0, 10, 20}) starts[0].AppendPayload(v);
  for (const std::int64_t v : {4, 12}) ends[0].AppendPayload(v);  // the third start has no end
  starts[1].AppendPayload(3);
  ends[1].AppendPayload(7);
  pose->SamplePoseWithRuns(true, starts, ends, chains, 2);
  ASSERT_EQ(pose->matchedRuns.GetSize(), 3);
  const std::int64_t expected[3][3] = {{0, 0, 4}, {0, 10, 12}, {1, 3, 7}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(pose->matchedRuns[k].chainId, expected[k][0]);
    EXPECT_EQ(pose->matchedRuns[k].first, expected[k][1]);
    EXPECT_EQ(pose->matchedRuns[k].last, expected[k][2]);
  }
  EXPECT_GT(pose->segmentCoverage.GetSize(), 0);
}

TEST_F(CandidatePoseSceneTest, ViewsOfTheModelAndTargetImages) {
  FindScene scene;
  std::unique_ptr<CCandidatePose> pose = scene.MakePose(scene.TruePose());
  EXPECT_EQ(pose->targetImageView.buffer, scene.targetImage);
  EXPECT_EQ(pose->targetImageView.image.bands, 1);
  EXPECT_EQ(pose->targetImageView.image.type, zor::kTypeUnsigned8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pose->targetImageView.image.data),
            static_cast<std::uintptr_t>(zor::InquireBuffer(scene.targetImage, zor::kBufferHostAddress)));
  EXPECT_EQ(pose->targetImageView.image.pitchBytes, zor::InquireBuffer(scene.targetImage, zor::kBufferPitchBytes));
  EXPECT_EQ(pose->modelImageView.buffer, scene.model.GetModelImage());
  EXPECT_TRUE(pose->modelImageView.GivesDirections());
  EXPECT_EQ(pose->modelMaskView.buffer, 0u);
  EXPECT_FALSE(pose->modelMaskView.HasSamples());
  EXPECT_FALSE(pose->modelCombinedMaskView.HasSamples());
  // The Sobel code of the target image across the left side of the turned square: a code of the
  // source's direction within a few codes.
  const CEdgeChain& chain = *scene.targetSet.allChains[0];
  const CChainIntPoint& q = chain.intPoints[chain.GetPointCount() / 2];
  const std::int32_t sobel = CCandidatePose::SobelDirectionCode(pose->targetImageView, q.x, q.y);
  ASSERT_GE(sobel, 0);
  EXPECT_LE(DirectionCodeDistance(sobel, scene.targetSet.chainSource.Get()->GetPixel8(q.x, q.y), 0), 8);
  EXPECT_EQ(CCandidatePose::SobelDirectionCode(pose->targetImageView, 0, q.y), -1);
}

TEST_F(CandidatePoseSceneTest, TheTargetWindowBoundsTheModelBoxUnderThePose) {
  FindScene scene;
  for (const double angle : {0.0, 0.3, 1.2, -2.5}) {
    std::unique_ptr<CCandidatePose> pose = scene.MakePose({angle, 1.25, 40.5, -7.25});
    pose->ComputeTargetWindow();
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const double x : {0.0, 128.0}) {
      for (const double y : {0.0, 128.0}) {
        const double c = 1.25 * std::cos(angle), s = 1.25 * std::sin(angle);
        const double tx = c * x - s * y + 40.5, ty = s * x + c * y - 7.25;
        minX = std::fmin(minX, tx);
        maxX = std::fmax(maxX, tx);
        minY = std::fmin(minY, ty);
        maxY = std::fmax(maxY, ty);
      }
    }
    // Box corners at level 1: (v + 0.5) - 0.5 = v.
    EXPECT_EQ(pose->targetWindow[0], static_cast<std::int64_t>(std::floor(minX))) << angle;
    EXPECT_EQ(pose->targetWindow[1], static_cast<std::int64_t>(std::floor(minY))) << angle;
    EXPECT_EQ(pose->targetWindow[2], static_cast<std::int64_t>(std::ceil(maxX))) << angle;
    EXPECT_EQ(pose->targetWindow[3], static_cast<std::int64_t>(std::ceil(maxY))) << angle;
  }
}

TEST_F(CandidatePoseSceneTest, AModelWithoutChainsScoresNothing) {
  FindScene scene;
  CModelEdgeSet empty;
  empty.totalWeight = 10;
  empty.pointCount = 10;
  CCandidateRecord record;
  FindScene::SetPose(record, scene.TruePose());
  CCandidatePose pose(record, &empty, &scene.targetSet, &scene.model, &scene.settings, 1.0);
  pose.SamplePose(true);
  EXPECT_EQ(pose.m_score, 0.0);
  EXPECT_EQ(pose.m_targetScore, 0.0);
  EXPECT_EQ(pose.m_modelCoverage, 0.0);
  EXPECT_EQ(pose.fitErrorCount, 0);
  EXPECT_EQ(pose.fitErrorMinimum, -1.7e307);
  EXPECT_EQ(pose.fitErrorMaximum, 1.7e307);
  EXPECT_EQ(pose.m_fitError, pose.fitErrorNormaliser);
}

// A model of one matched point and a target chain of one point, on sources whose magnitude and
// code images the test owns: the target point's place against the model box margins.
class TargetScoreMarginTest : public zkeltest::HostTest {
 protected:
  static constexpr std::int64_t kSize = 20;

  struct Images {
    explicit Images(std::uint16_t magnitude)
        : magnitudes(kSize * kSize, magnitude), codes(kSize * kSize, 0), source(new CImageModelSource(zor::kDefaultSystem, 1)) {
      source->pixels16 = magnitudes.data();
      source->pixels8 = codes.data();
      source->pitch16 = source->pitch8 = kSize;
      source->sizeX = source->sizeY = kSize;
      source->lowThreshold = 10;
    }
    std::vector<std::uint16_t> magnitudes;
    std::vector<std::uint8_t> codes;
    CImageModelSource* source;  // owned by its edge set
  };

  // The target coverage of a pose with the target point at (x, 10).
  double TargetCoverageAt(double x) {
    zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, kSize, kSize, zor::kTypeUnsigned8, zor::kAttributeImage);
    CGeoImageModel model;
    model.SetBox(0.0, 0.0, static_cast<double>(kSize), static_cast<double>(kSize));
    CGeoSearchSettings settings(zor::kDefaultSystem);
    CModelEdgeSet modelSet;
    CTargetEdgeSet targetSet;
    Images modelImages(100), targetImages(100);
    modelSet.chainSource.Reset(modelImages.source);
    targetSet.chainSource.Reset(targetImages.source);
    targetSet.buffer = image;
    CEdgeChain modelChain, targetChain;
    for (CEdgeChain* chain : {&modelChain, &targetChain}) {
      chain->points.Append(CPoint2D{x, 10.0});
      chain->intPoints.Append(CChainIntPoint{static_cast<std::int64_t>(x), 10});
      chain->directionCodes.Append(0);
      chain->magnitudes.Append(100);
      chain->UpdateBoundingBox();
      chain->chainIndex = 0;
    }
    // The model point far from the target point keeps the target point unclaimed: the model's
    // point is matched to a second target chain.
    CEdgeChain claimed = targetChain;
    claimed.points[0] = CPoint2D{15.0, 15.0};
    claimed.chainIndex = 1;
    claimed.UpdateBoundingBox();
    modelSet.allChains.Append(&modelChain);
    targetSet.allChains.Append(&targetChain);
    targetSet.allChains.Append(&claimed);
    modelSet.totalWeight = 1;
    modelSet.pointCount = 1;
    CCandidateRecord record;
    CCandidatePose pose(record, &modelSet, &targetSet, &model, &settings, 1.0);
    CFitCorrespondence c;
    c.modelChain = &modelChain;
    c.targetChain = &claimed;
    pose.correspondences.Append(c);
    pose.SamplePose(true);
    const double coverage = pose.m_targetCoverage;
    targetSet.allChains.SetSize(0);
    modelSet.allChains.SetSize(0);
    zor::FreeBuffer(image);
    return coverage;
  }
};

TEST_F(TargetScoreMarginTest, APointOnTheBoxMarginIsFullyUnexplained) {
  // bx0 = 0: ix = 1 lies on the margin, ix = 2 inside.
  EXPECT_DOUBLE_EQ(TargetCoverageAt(1.0), 0.5);  // N = 1, U = 1
  EXPECT_DOUBLE_EQ(TargetCoverageAt(2.0), 1.0);  // same code, same magnitude: explained
}


class EdgeResultViewTest : public zkeltest::HostTest {};

TEST_F(EdgeResultViewTest, AnEdgeResultTargetIsSeenThroughItsSourceImage) {
  const zor::ZorId image = zkeltest::MakeRectangleImage(64, 48, 20, 10, 20, 20);
  const zor::ZorId context = zor::edge::AllocateContext(zor::kDefaultSystem, zor::edge::kKindGradient);
  const zor::ZorId result = zor::edge::AllocateResult(zor::kDefaultSystem);
  ASSERT_TRUE(zor::edge::Calculate(context, image, 0, 0, 0, result, zor::kDefault));
  const zor::ZorId copy = zkeltest::ResultInt(result, zor::edge::kItemSourceImage);
  ASSERT_NE(copy, 0);
  CGeoSearchSettings settings(zor::kDefaultSystem);
  CTargetEdgeSet targetSet;
  targetSet.buffer = result;
  CCandidateRecord record;
  {
    CCandidatePose pose(record, nullptr, &targetSet, nullptr, &settings, 1.0);
    EXPECT_EQ(pose.targetImageView.buffer, 0u) << "an image target kind takes no edge result";
  }
  settings.SetTargetKind(kTargetKindEdgeResult);
  CCandidatePose pose(record, nullptr, &targetSet, nullptr, &settings, 1.0);
  EXPECT_EQ(pose.targetImageView.buffer, static_cast<std::uint64_t>(copy));
  EXPECT_TRUE(pose.targetImageView.GivesDirections());
  EXPECT_TRUE(pose.targetImageView.HasSamples());
  zor::edge::Free(context);
  zor::edge::Free(result);
  zor::FreeBuffer(image);
}


// ---- The target score's chain boxes and runs by chain ---------------------------------------------

// The target score over windows that take every, some or none of the target chains, read with the
// chains' boxes side by side and from the chains themselves, and with the working runs reordered
// or on chain identifiers beyond the run table: every reading gives the same bits.
TEST_F(CandidatePoseSceneTest, TheTargetScoreReadsTheSameThroughTheBoxTableAndTheRunTable) {
  FindScene scene;
  std::unique_ptr<CCandidatePose> pose = scene.MakePose(scene.TruePose(0.4, -0.3));
  scene.MatchNearest(*pose, kMatchDistance);
  // Four matches of every eight dropped: the claim leaves target points unexplained.
  for (std::int64_t k = 0; k < pose->correspondenceFlags.GetSize(); ++k) {
    if (k % 8 < 4) pose->correspondenceFlags[k] = 0;
  }
  pose->SamplePose(true);
  ASSERT_GE(pose->matchedRuns.GetSize(), 3);
  ASSERT_LT(pose->m_targetCoverage, 1.0);
  const CGrowArray<CEdgeChain*>& chains = scene.targetSet.allChains;
  ASSERT_GE(chains.GetSize(), 3);

  CChainBoxTable boxes;
  boxes.Fill(&scene.targetSet);
  ASSERT_TRUE(boxes.Describes(&scene.targetSet, chains.GetSize()));
  FindScene other;
  CChainBoxTable otherBoxes;
  otherBoxes.Fill(&other.targetSet);
  EXPECT_FALSE(otherBoxes.Describes(&scene.targetSet, chains.GetSize()));

  // A window over the first chain's box only: the others are passed over by their boxes.
  const CEdgeChain& first = *chains[0];
  const std::int64_t whole[4] = {pose->targetWindow[0], pose->targetWindow[1], pose->targetWindow[2],
                                 pose->targetWindow[3]};
  const std::int64_t around[4] = {static_cast<std::int64_t>(std::floor(first.minX)),
                                  static_cast<std::int64_t>(std::floor(first.minY)),
                                  static_cast<std::int64_t>(std::ceil(first.maxX)),
                                  static_cast<std::int64_t>(std::ceil(first.maxY))};
  std::int64_t outside = 0;
  for (const CEdgeChain* chain : chains) {
    if (chain->maxX < around[0] || chain->minX > around[2] || chain->maxY < around[1] || chain->minY > around[3]) {
      ++outside;
    }
  }
  ASSERT_GT(outside, 0);
  const std::int64_t left[4] = {whole[0], whole[1], (whole[0] + whole[2]) / 2, whole[3]};
  const std::int64_t top[4] = {whole[0], whole[1], whole[2], (whole[1] + whole[3]) / 2};
  const std::int64_t right[4] = {(whole[0] + whole[2]) / 2, whole[1], whole[2], whole[3]};
  const std::int64_t bottom[4] = {whole[0], (whole[1] + whole[3]) / 2, whole[2], whole[3]};
  const std::int64_t none[4] = {-100, -100, -90, -90};
  std::vector<std::array<std::int64_t, 4>> windows;
  for (const std::int64_t* window : {whole, around, left, top, right, bottom, none}) {
    windows.push_back({window[0], window[1], window[2], window[3]});
  }
  // Windows whose sides cut each chain's box through its middle.
  for (const CEdgeChain* chain : chains) {
    const auto x = static_cast<std::int64_t>(std::floor((chain->minX + chain->maxX) / 2));
    const auto y = static_cast<std::int64_t>(std::floor((chain->minY + chain->maxY) / 2));
    windows.push_back({x, whole[1], whole[2], whole[3]});
    windows.push_back({whole[0], y, whole[2], whole[3]});
    windows.push_back({whole[0], whole[1], x, whole[3]});
    windows.push_back({whole[0], whole[1], whole[2], y});
  }

  const auto measure = [&](const std::int64_t* window, const CChainBoxTable* table) {
    for (int k = 0; k < 4; ++k) pose->targetWindow[k] = window[k];
    pose->targetChainBoxes = table;
    pose->ComputeTargetScore();
    return std::pair{std::bit_cast<std::uint64_t>(pose->m_targetScore), std::bit_cast<std::uint64_t>(pose->m_targetCoverage)};
  };
  for (std::size_t w = 0; w < windows.size(); ++w) {
    SCOPED_TRACE(w);
    const std::int64_t* window = windows[w].data();
    const auto plain = measure(window, nullptr);
    EXPECT_EQ(measure(window, &boxes), plain);
    EXPECT_EQ(measure(window, &otherBoxes), plain);

    // The runs in reverse order: each chain's runs are no longer next to each other.
    CPoseRunArray kept;
    kept.Assign(pose->matchedRuns);
    const std::int64_t count = kept.GetSize();
    for (std::int64_t r = 0; r < count; ++r) pose->matchedRuns[r] = kept[count - 1 - r];
    EXPECT_EQ(measure(window, &boxes), plain);

    // Chain identifiers past any table: the chains and the runs moved alike.
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    for (CEdgeChain* chain : chains) chain->chainIndex += kFar;
    for (CPoseRunRecord& run : pose->matchedRuns) run.chainId += kFar;
    EXPECT_EQ(measure(window, &boxes), plain);
    EXPECT_EQ(measure(window, nullptr), plain);
    for (CEdgeChain* chain : chains) chain->chainIndex -= kFar;
    pose->matchedRuns.Assign(kept);
    EXPECT_EQ(measure(window, &boxes), plain);
  }
}

// ---- A repeated run-list sampling ------------------------------------------------------------

// Everything a run-list sampling writes, as it stands on a pose.
struct SampledOutputs {
  double values[15];
  std::int64_t fitErrorCount;
  std::uint8_t usingSaved;
  bool onWorkingPair;
  std::vector<CPoseRunRecord> runs;
  std::vector<CSegmentCoverageRecord> coverage;

  explicit SampledOutputs(const CCandidatePose& p)
      : values{p.m_score,          p.m_targetScore,     p.m_fitError,        p.m_modelCoverage,
               p.m_targetCoverage, p.positiveCoverage,  p.negativeCoverage,  p.fitErrorNormaliser,
               p.fitErrorMean,     p.fitErrorSum,       p.fitErrorMinimum,   p.fitErrorMaximum,
               p.lastScore,        p.lastTargetScore,   p.savedScore},
        fitErrorCount(p.fitErrorCount),
        usingSaved(p.usingSaved),
        onWorkingPair(p.currentRuns == &p.matchedRuns && p.currentCoverage == &p.segmentCoverage),
        runs(p.matchedRuns.begin(), p.matchedRuns.end()),
        coverage(p.segmentCoverage.begin(), p.segmentCoverage.end()) {}
  // Bit for bit.
  friend void ExpectSame(const SampledOutputs& a, const SampledOutputs& b) {
    for (int k = 0; k < 15; ++k) EXPECT_EQ(std::bit_cast<std::uint64_t>(a.values[k]), std::bit_cast<std::uint64_t>(b.values[k])) << k;
    EXPECT_EQ(a.fitErrorCount, b.fitErrorCount);
    EXPECT_EQ(a.usingSaved, b.usingSaved);
    EXPECT_EQ(a.onWorkingPair, b.onWorkingPair);
    ASSERT_EQ(a.runs.size(), b.runs.size());
    for (std::size_t k = 0; k < a.runs.size(); ++k) {
      EXPECT_EQ(a.runs[k].chainId, b.runs[k].chainId);
      EXPECT_EQ(a.runs[k].first, b.runs[k].first);
      EXPECT_EQ(a.runs[k].last, b.runs[k].last);
    }
    ASSERT_EQ(a.coverage.size(), b.coverage.size());
    for (std::size_t k = 0; k < a.coverage.size(); ++k) {
      EXPECT_EQ(a.coverage[k].segmentIndex, b.coverage[k].segmentIndex);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.coverage[k].fraction), std::bit_cast<std::uint64_t>(b.coverage[k].fraction));
    }
  }
};

// The claim of a pose as one-node run lists (as the overlap resolution hands them), every
// second run left out and the last one shortened: a claim that differs from the fit's own.
struct RunLists {
  std::vector<CRunIndexList> starts;
  std::vector<CRunIndexList> ends;
  std::vector<std::int64_t> chains;

  explicit RunLists(const CPoseRunArray& runs, std::int64_t shorten = 1) {
    for (std::int64_t k = 0; k < runs.GetSize(); k += 2) {
      starts.emplace_back();
      ends.emplace_back();
      starts.back().AppendPayload(runs[k].first);
      ends.back().AppendPayload(runs[k].last - (k + 2 >= runs.GetSize() ? shorten : 0));
      chains.push_back(runs[k].chainId);
    }
  }
  bool Sample(CCandidatePose& pose) const {
    return pose.SamplePoseWithRuns(false, starts.data(), ends.data(), chains.data(),
                                   static_cast<std::int64_t>(chains.size()));
  }
};

class RepeatedSamplingTest : public CandidatePoseSceneTest {
 protected:
  // A fitted pose (correspondences matched, a reset sampling) sampled once on the claim.
  std::unique_ptr<CCandidatePose> Fitted(FindScene& scene) {
    std::unique_ptr<CCandidatePose> pose = scene.MakePose(scene.TruePose(0.4, -0.3));
    scene.MatchNearest(*pose, kMatchDistance);
    pose->SamplePose(true);
    return pose;
  }
  // The outputs of a sampling on the claim that cannot take an earlier one's.
  static SampledOutputs Fresh(CCandidatePose& pose, const RunLists& claim) {
    pose.resample.valid = 0;
    EXPECT_FALSE(claim.Sample(pose));
    return SampledOutputs(pose);
  }
};

TEST_F(RepeatedSamplingTest, ARepeatedSamplingTakesThePreviousOutputsAsAFreshOneWouldWriteThem) {
  FindScene scene;
  std::unique_ptr<CCandidatePose> pose = Fitted(scene);
  const RunLists claim(pose->matchedRuns);
  ASSERT_GE(claim.chains.size(), 2u);
  pose->correspondenceFlags[0] = 0;
  EXPECT_FALSE(claim.Sample(*pose));
  const SampledOutputs first(*pose);
  EXPECT_LT(first.values[0], pose->savedScore);

  // Between the two, the scan moves to the saved pair and back, and copies the saved pair over
  // the working one: the taken sampling writes every output again.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) pose->UseSavedPoints();
    if (round == 2) pose->CopySavedPointsToCurrent();
    EXPECT_TRUE(claim.Sample(*pose));
    ExpectSame(SampledOutputs(*pose), first);
  }
  ExpectSame(Fresh(*pose, claim), first);
}

// A sampling with the previous one's key but other flags (or runs) measures again and takes only
// what it sampled of the target image under the model points and of the model image under the
// target points: every output as a fresh one.
TEST_F(RepeatedSamplingTest, OtherFlagsUnderTheSameKeyMeasureAsAFreshSampling) {
  using Change = void (*)(CGrowArray<std::uint8_t>&);
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"one flag cleared", [](CGrowArray<std::uint8_t>& f) { f[3] = 0; }},
      {"every flag cleared", [](CGrowArray<std::uint8_t>& f) { for (std::uint8_t& v : f) v = 0; }},
      {"every third flag cleared", [](CGrowArray<std::uint8_t>& f) { for (std::int64_t k = 0; k < f.GetSize(); k += 3) f[k] = 0; }},
      {"the last half cleared", [](CGrowArray<std::uint8_t>& f) { for (std::int64_t k = f.GetSize() / 2; k < f.GetSize(); ++k) f[k] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FindScene scene;
    std::unique_ptr<CCandidatePose> pose = Fitted(scene);
    const RunLists claim(pose->matchedRuns);
    EXPECT_FALSE(claim.Sample(*pose));
    const SampledOutputs before(*pose);
    const CResampleKey key = pose->ResampleKey();
    c.change(pose->correspondenceFlags);
    ASSERT_TRUE(pose->ResampleKey() == key);
    EXPECT_FALSE(claim.Sample(*pose));
    const SampledOutputs changed(*pose);
    EXPECT_NE(std::bit_cast<std::uint64_t>(changed.values[0]), std::bit_cast<std::uint64_t>(before.values[0]));
    ExpectSame(Fresh(*pose, claim), changed);
    // Other runs as well, and back to the first claim: the target score from the samples kept
    // under the key.
    const RunLists shorter(pose->matchedRuns, 2);
    EXPECT_FALSE(shorter.Sample(*pose));
    const SampledOutputs both(*pose);
    // A pose that explains no target point at all (no flag left) samples nothing of the target.
    const bool scored = both.values[1] > 0.0;
    EXPECT_EQ(pose->targetSamples.valid != 0, scored);
    EXPECT_FALSE(claim.Sample(*pose));
    const SampledOutputs back(*pose);
    if (scored) {
      EXPECT_NE(std::bit_cast<std::uint64_t>(back.values[1]), std::bit_cast<std::uint64_t>(both.values[1]));
    }
    ExpectSame(Fresh(*pose, shorter), both);
    ExpectSame(Fresh(*pose, claim), back);

    // A new key (the pose moved by a pixel and a half) drops what was kept under the old one.
    EXPECT_TRUE(claim.Sample(*pose));
    EXPECT_FALSE(shorter.Sample(*pose));
    pose->m_forward.Row(0)[2] += 1.5;
    EXPECT_FALSE(shorter.Sample(*pose));
    EXPECT_FALSE(claim.Sample(*pose));
    const SampledOutputs moved(*pose);
    ExpectSame(Fresh(*pose, claim), moved);
  }
}

TEST_F(RepeatedSamplingTest, EveryInputThatChangesMakesTheSamplingMeasureAgain) {
  using Change = void (*)(FindScene&, CCandidatePose&);
  struct Case {
    const char* name;
    Change change;
    Change undo;  // for the shared objects
  };
  const auto none = [](FindScene&, CCandidatePose&) {};
  const Case cases[] = {
      {"a flag", [](FindScene&, CCandidatePose& p) { p.correspondenceFlags[1] ^= 1; }, none},
      {"the flags' size", [](FindScene&, CCandidatePose& p) { p.correspondenceFlags.SetSize(p.correspondenceFlags.GetSize() - 1); }, none},
      {"a correspondence rewritten",
       [](FindScene&, CCandidatePose& p) {
         p.correspondences[2].forwardDistance += 0.25;
         p.NoteFitChanged();
       },
       none},
      {"the correspondences' size", [](FindScene&, CCandidatePose& p) { p.correspondences.SetSize(p.correspondences.GetSize() - 1); }, none},
      {"a reset sampling", [](FindScene&, CCandidatePose& p) { p.SamplePose(true); }, none},
      {"the saved pair not valid", [](FindScene&, CCandidatePose& p) { p.savedValid = 0; }, none},
      {"the pose matrix", [](FindScene&, CCandidatePose& p) { p.m_forward.Row(0)[2] = std::nextafter(p.m_forward.Row(0)[2], 1e9); }, none},
      {"the angle", [](FindScene&, CCandidatePose& p) { p.m_angle += 0.01; }, none},
      {"the scale", [](FindScene&, CCandidatePose& p) { p.m_scale *= 1.01; }, none},
      {"the polarity", [](FindScene&, CCandidatePose& p) { p.m_polarity ^= 1; }, none},
      {"the fit tolerance", [](FindScene&, CCandidatePose& p) { p.fitTolerance += 1.0; }, none},
      {"the sampling step", [](FindScene&, CCandidatePose& p) { p.samplingStep += 1; }, none},
      {"the target window", [](FindScene&, CCandidatePose& p) { p.targetWindow[2] -= 20; }, none},
      {"the contrast mapping", [](FindScene&, CCandidatePose& p) { p.targetToModelGain *= 1.5; }, none},
      {"the mean magnitude", [](FindScene&, CCandidatePose& p) { p.modelMeanMagnitude += 1.0; }, none},
      {"a view", [](FindScene&, CCandidatePose& p) { p.targetImageView.directionSource ^= 1; }, none},
      {"the working scale", [](FindScene& s, CCandidatePose&) { s.settings.SetWorkingScale(0.5); },
       [](FindScene& s, CCandidatePose&) { s.settings.SetWorkingScale(1.0); }},
      {"the model edge set's weight", [](FindScene& s, CCandidatePose&) { s.modelSet.totalWeight += 7; },
       [](FindScene& s, CCandidatePose&) { s.modelSet.totalWeight -= 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FindScene scene;
    ASSERT_EQ(scene.settings.GetWorkingScale(), 1.0);
    std::unique_ptr<CCandidatePose> pose = Fitted(scene);
    const RunLists claim(pose->matchedRuns);
    EXPECT_FALSE(claim.Sample(*pose));
    EXPECT_TRUE(claim.Sample(*pose));
    c.change(scene, *pose);
    EXPECT_FALSE(claim.Sample(*pose));
    const SampledOutputs changed(*pose);
    ExpectSame(Fresh(*pose, claim), changed);
    // And now it holds again.
    EXPECT_TRUE(claim.Sample(*pose));
    ExpectSame(SampledOutputs(*pose), changed);
    c.undo(scene, *pose);
  }

  // Other runs measure again; the first runs once more are not the last sampling's either.
  FindScene scene;
  std::unique_ptr<CCandidatePose> pose = Fitted(scene);
  const RunLists claim(pose->matchedRuns);
  const RunLists shorter(pose->matchedRuns, 2);
  EXPECT_FALSE(claim.Sample(*pose));
  EXPECT_FALSE(shorter.Sample(*pose));
  const SampledOutputs other(*pose);
  ExpectSame(Fresh(*pose, shorter), other);
  EXPECT_FALSE(claim.Sample(*pose));
}

}  // namespace
