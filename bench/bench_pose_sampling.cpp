// Benchmark of the sampling of a typical candidate pose, as the candidate evaluation runs it after
// every pose change: a model cut from the 640 x 480 scene (a 176 x 160 region) at its true pose in
// the scene, every model point matched to the nearest target point, sampled with and without a
// reset (the reset also takes the target window and the contrast mapping anew). The edge sets and
// the correspondences are built once, outside the timing. Counters: model points, matched points,
// target chains and the score.
//
//   bench_pose_sampling [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <memory>

#include "matching/target_source_factory.h"
#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_pose.h"
#include "find/candidate_source.h"
#include "models/model_edge_set_builder.h"
#include "models/model_kinds.h"
#include "support/bench_images.h"

namespace {

constexpr std::int64_t kSceneWidth = 640;
constexpr std::int64_t kSceneHeight = 480;
constexpr std::int64_t kRegion[4] = {300, 310, 176, 160};  // x, y, width, height: several shapes
constexpr double kMatchDistance = 1.5;
// The margin of the region that the model's chains keep clear of (the region's own border).
constexpr double kRegionMargin = 4.0;
constexpr double kSplitThreshold = 0.25;

struct PoseInput {
  PoseInput() : scene(bench::MakeSceneImage(kSceneWidth, kSceneHeight)), settings(zor::kDefaultSystem) {
    model.BuildModelImage(scene.id(), kRegion[0], kRegion[1], kRegion[2], kRegion[3]);
    BuildModelEdgeSet(modelSet, model, settings);
    modelSet.definitionKind = model.GetType();
    modelSet.definitionImage = model.GetModelImage();
    modelSet.samplingStep = 1;

    targetSet.Bind(&settings, nullptr, nullptr);
    targetSet.buffer = scene.id();
    std::unique_ptr<CModelSource> source = MakeEdgeSource(settings);
    source->sourceId = scene.id();
    targetSet.chainSource.Reset(source.release());
    targetSet.ExtractChains(0);
    targetSet.SizeChainArray();
    for (CEdgeChain* chain : targetSet.allChains) chain->UpdateBoundingBox();
    CutModelChains();
    CChainSegmenter segmenter(kSplitThreshold);
    CGrowArray<std::int64_t> counts;
    RunParallelEvaluation(segmenter, targetSet.allChains, counts, false);
    targetSet.featureList.Reset(new CEdgeSegmentList);
    segmenter.TakeSegments(*targetSet.featureList);
    targetSet.GroupFeaturesByChain(targetSet.allChains, counts);
    targetSet.featureGroups = std::make_unique<CChainSegmentIndex>(targetSet.chainSegments, targetSet.allChains);

    for (CEdgeChain* chain : modelSet.allChains) {
      for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
        CFitCorrespondence c;
        c.modelChain = chain;
        c.pointIndex = i;
        modelSet.correspondences.Append(c);
      }
    }
    modelSet.pointCount = modelSet.totalWeight = modelSet.correspondences.GetSize();

    CCandidateRecord record;
    record.m_forward.Row(0)[2] = static_cast<double>(kRegion[0]);
    record.m_forward.Row(1)[2] = static_cast<double>(kRegion[1]);
    pose = std::make_unique<CCandidatePose>(record, &modelSet, &targetSet, &model, &settings, 1.0);
    pose->correspondences.Assign(modelSet.correspondences);
    MatchNearest();
  }
  ~PoseInput() {
    pose.reset();
    targetSet.Clear();
    modelSet.ResetForModel();
  }

  // The model's chains: the target chains' runs inside the region (clear of its border, where
  // the model image's own extraction sees the cut), moved into the model image.
  void CutModelChains() {
    modelSet.chainList->Clear();
    const double x0 = static_cast<double>(kRegion[0]), y0 = static_cast<double>(kRegion[1]);
    const auto inside = [&](const CPoint2D& p) {
      return p.x >= x0 + kRegionMargin && p.y >= y0 + kRegionMargin &&
             p.x <= x0 + static_cast<double>(kRegion[2]) - kRegionMargin &&
             p.y <= y0 + static_cast<double>(kRegion[3]) - kRegionMargin;
    };
    for (const CEdgeChain* chain : targetSet.allChains) {
      CEdgeChain* piece = nullptr;
      for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
        if (!inside(chain->points[i])) {
          piece = nullptr;
          continue;
        }
        if (piece == nullptr) {
          piece = &modelSet.chainList->Append();
          piece->closed = 0;
          piece->closedFixed = 1;
        }
        piece->points.Append(CPoint2D{chain->points[i].x - x0, chain->points[i].y - y0});
        piece->intPoints.Append(CChainIntPoint{chain->intPoints[i].x - kRegion[0], chain->intPoints[i].y - kRegion[1]});
        piece->directionCodes.Append(chain->directionCodes[i]);
        piece->magnitudes.Append(chain->magnitudes[i]);
      }
    }
    CModelSource::NumberChains(*modelSet.chainList);
    modelSet.SizeChainArray();
    for (CEdgeChain* chain : modelSet.allChains) chain->UpdateBoundingBox();
  }

  // Each model point to the nearest target point within kMatchDistance of its place in the scene.
  void MatchNearest() {
    pose->correspondenceFlags.SetSize(pose->correspondences.GetSize());
    for (std::int64_t k = 0; k < pose->correspondences.GetSize(); ++k) {
      CFitCorrespondence& c = pose->correspondences[k];
      const CPoint2D& m = c.modelChain->points[c.pointIndex];
      const double x = m.x + static_cast<double>(kRegion[0]), y = m.y + static_cast<double>(kRegion[1]);
      double best = kMatchDistance * kMatchDistance;
      for (CEdgeChain* chain : targetSet.allChains) {
        if (chain->maxX < x - kMatchDistance || chain->minX > x + kMatchDistance ||
            chain->maxY < y - kMatchDistance || chain->minY > y + kMatchDistance) {
          continue;
        }
        for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
          const double dx = chain->points[i].x - x, dy = chain->points[i].y - y;
          if (dx * dx + dy * dy > best) continue;
          best = dx * dx + dy * dy;
          c.targetChain = chain;
          c.targetPointIndex = i;
          c.forwardDistance = best;
        }
      }
      pose->correspondenceFlags[k] = c.targetChain != nullptr ? 1 : 0;
      matched += c.targetChain != nullptr ? 1 : 0;
    }
  }

  bench::HostImage scene;
  CGeoSearchSettings settings;
  CGeoImageModel model;
  CModelEdgeSet modelSet;
  CTargetEdgeSet targetSet;
  std::unique_ptr<CCandidatePose> pose;
  std::int64_t matched = 0;
};

PoseInput& Input() {
  static std::unique_ptr<PoseInput> input;
  if (!input) input = std::make_unique<PoseInput>();
  return *input;
}

void SamplePose(benchmark::State& state, bool reset) {
  PoseInput& input = Input();
  input.pose->SamplePose(true);
  for (auto _ : state) {
    input.pose->SamplePose(reset);
    benchmark::DoNotOptimize(input.pose->m_score);
  }
  state.counters["model points"] = static_cast<double>(input.modelSet.pointCount);
  state.counters["matched"] = static_cast<double>(input.matched);
  state.counters["target chains"] = static_cast<double>(input.targetSet.allChains.GetSize());
  state.counters["score"] = input.pose->m_score;
  state.counters["target score"] = input.pose->m_targetScore;
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("SamplePose/176x160 in 640x480/reset", [](benchmark::State& s) { SamplePose(s, true); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SamplePose/176x160 in 640x480/no reset",
                               [](benchmark::State& s) { SamplePose(s, false); })
      ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
