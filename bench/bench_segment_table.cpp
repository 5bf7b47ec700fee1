// Benchmark of an edge set's segment table, as every find prepares its target: the table built
// over the feature groups, numbered, and its collinear junctions merged. The chains are those of
// the 1024 x 1024 and 2048 x 2048 scenes (recursive gradient, general edge-point extraction,
// sub-pixel chain following), cut into features of 8 points (the larger scene gives about 10^4
// features); the set is prepared once, outside the timing. Counters: features and entries.
//
//   bench_segment_table [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "edges/chains/chain_follower.h"
#include "matching/edge_set.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"
#include "support/bench_workloads.h"
#include "zor/buffers.h"

namespace {

constexpr std::int64_t kFeaturePoints = 8;
// The reference length of the merge.
constexpr double kReferenceLength = 20.0;
constexpr bench::ImageSize kSizes[] = {{1024, 1024, "1024x1024"}, {2048, 2048, "2048x2048"}};

// An edge set over the chains of one scene, with its features grouped per chain.
struct SegmentInput {
  explicit SegmentInput(const bench::ImageSize& size) {
    set.chainList.Reset(new CChainList);
    bench::FollowSceneChains(size.width, size.height, *set.chainList);
    for (CEdgeChain& chain : *set.chainList) chain.UpdateBoundingBox();
    set.SizeChainArray();
    CutFeatures();
  }

  // Features of kFeaturePoints points, consecutive ones sharing their end point, each with the
  // length of its polyline.
  void CutFeatures() {
    set.featureList.Reset(new CEdgeSegmentList);
    CGrowArray<std::int64_t> counts(set.allChains.GetSize(), 0);
    for (std::int64_t c = 0; c < set.allChains.GetSize(); ++c) {
      CEdgeChain* chain = set.allChains[c];
      const std::int64_t n = chain->GetPointCount();
      for (std::int64_t s = 0; s + 1 < n; s += kFeaturePoints - 1) {
        const std::int64_t e = s + kFeaturePoints - 1 < n - 1 ? s + kFeaturePoints - 1 : n - 1;
        double length = 0.0;
        for (std::int64_t i = s; i < e; ++i) {
          length += std::hypot(chain->points[i + 1].x - chain->points[i].x, chain->points[i + 1].y - chain->points[i].y);
        }
        auto* feature = new CEdgeSegment(chain, s, e, s, e);
        feature->index = set.featureList->GetCount();
        feature->length = length;
        set.featureList->Append(feature);
        ++counts[c];
      }
    }
    set.selectedChains = set.allChains;
    set.GroupFeaturesByChain(set.selectedChains, counts);
    set.featureGroups = std::make_unique<CChainSegmentIndex>(set.chainSegments, set.selectedChains);
  }

  CEdgeSet set;
};

SegmentInput& Input(const bench::ImageSize& size) {
  static std::map<std::string, std::unique_ptr<SegmentInput>> inputs;
  auto& input = inputs[size.name];
  if (!input) {
    bench::ClearForcedPath();
    input = std::make_unique<SegmentInput>(size);
  }
  return *input;
}

void BuildSegmentTable(benchmark::State& state, const bench::ImageSize& size) {
  CEdgeSet& set = Input(size).set;
  for (auto _ : state) {
    set.BuildSegmentTable();
    set.NumberSegments();
    set.MergeCollinearJunctions(set.selectedChains, kReferenceLength);
    benchmark::DoNotOptimize(set.segmentTable.Get());
  }
  state.counters["features"] = static_cast<double>(set.featureList->GetCount());
  state.counters["entries"] = static_cast<double>(set.segmentTable->GetSize());
  state.counters["chains"] = static_cast<double>(set.allChains.GetSize());
}

// Registered before main runs, as the benchmark macros register.
const bool kRegistered = [] {
  for (const bench::ImageSize& size : kSizes) {
    const std::string name = std::string("SegmentTable/") + size.name;
    benchmark::RegisterBenchmark(name.c_str(), [size](benchmark::State& state) { BuildSegmentTable(state, size); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
