// Benchmark of the chain matcher's batch search as every fit step of every candidate runs it: the
// target is the 1024 x 1024 scene (recursive gradient, general edge-point extraction, sub-pixel
// chain following, chain segmentation) with its matcher; the queries are the edge points of a
// 256 x 256 window of the same scene shifted by (0.6, 0.3) pixels, as the model points of a typical
// candidate under a nearly right pose. Everything but the search is prepared once. Counters:
// queries and matched queries.
//
//   bench_chain_matcher [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <memory>

#include "edges/chains/edge_chain.h"
#include "matching/edge_set.h"
#include "matching/chain_matcher.h"
#include "matching/chain_segmenter.h"
#include "support/bench_hooks.h"
#include "support/bench_workloads.h"

namespace {

constexpr double kSplitThreshold = 0.25;
constexpr double kCellSize = 8.0;
constexpr double kTolerance = 4.0;  // squared pixels
constexpr double kWindow[4] = {384.0, 384.0, 640.0, 640.0};
constexpr std::int64_t kEitherDirection = 3;

struct MatcherInput {
  MatcherInput() {
    set.chainList.Reset(new CChainList);
    bench::FollowSceneChains(1024, 1024, *set.chainList);
    std::int64_t index = 0;
    for (CEdgeChain& chain : *set.chainList) {
      chain.UpdateBoundingBox();
      if (chain.directionCodes.GetSize() < chain.GetPointCount()) chain.ComputeDirectionCodesUnsigned();
      chain.chainIndex = index++;
    }
    set.SizeChainArray();
    CGrowArray<std::int64_t> counts;
    RunParallelEvaluation(segmenter, set.allChains, counts, false);
    BuildChainSegmentLists(segmenter.GetSegments(), lists);
    set.ComputeBounds(set.allChains);
    matcher = std::make_unique<CChainMatcher>(&set, set.allChains, kCellSize, &lists);
    for (const CEdgeChain* chain : set.allChains) {
      for (std::int64_t i = 0; i < chain->GetPointCount(); ++i) {
        const CPoint2D& p = chain->points[i];
        if (p.x < kWindow[0] || p.y < kWindow[1] || p.x >= kWindow[2] || p.y >= kWindow[3]) continue;
        x.Append(p.x + 0.6);
        y.Append(p.y + 0.3);
        codes.Append(chain->directionCodes[i]);
      }
    }
    const std::int64_t n = x.GetSize();
    chains.SetSize(n);
    indices.SetSize(n);
    distances.SetSize(n);
  }
  CEdgeSet set;
  CChainSegmenter segmenter{kSplitThreshold};
  CChainSegmentLists lists;
  std::unique_ptr<CChainMatcher> matcher;
  CGrowArray<double> x;
  CGrowArray<double> y;
  CGrowArray<std::uint8_t> codes;
  CGrowArray<CEdgeChain*> chains;
  CGrowArray<std::int64_t> indices;
  CGrowArray<double> distances;
};

MatcherInput& Input() {
  static std::unique_ptr<MatcherInput> input;
  if (!input) {
    bench::ClearForcedPath();
    input = std::make_unique<MatcherInput>();
  }
  return *input;
}

void FindNearestPoints(benchmark::State& state) {
  MatcherInput& input = Input();
  const CMatchQueries queries{input.x.GetData(), input.y.GetData(), nullptr, input.codes.GetData(), input.x.GetSize()};
  const CMatchResults results{input.chains.GetData(), input.indices.GetData(), input.distances.GetData(), nullptr,
                              nullptr};
  for (auto _ : state) {
    input.matcher->FindNearestPoints(queries, kTolerance, kEitherDirection, results);
    benchmark::DoNotOptimize(input.chains.GetData());
  }
  std::int64_t matched = 0;
  for (const CEdgeChain* chain : input.chains) matched += chain != nullptr ? 1 : 0;
  state.counters["queries"] = static_cast<double>(queries.count);
  state.counters["matched"] = static_cast<double>(matched);
}

BENCHMARK(FindNearestPoints)->Name("ChainMatcher/FindNearestPoints/1024x1024")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
